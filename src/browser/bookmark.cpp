/*
 * Keeps a set of bookmarks in step in three places: the groups and marks in a memory pool, two
 * Athena List widgets, and a file on disk. A button callback receives the store as its closure,
 * asks Writable, changes the groups, refreshes the lists and calls BookmarkSave, which rewrites
 * the whole file. For the add buttons a pop-up stands between the check and the change. The
 * selection is never stored: it is the highlight of the List widgets, turned back into a group or
 * mark by counting. The lists therefore have to be refreshed after a change to the groups, before
 * the selection is read again.
 */
#include "browser/bookmark.h"

#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xaw/Command.h>
#include <X11/Xaw/Form.h>
#include <X11/Xaw/List.h>
#include <X11/Xaw/Viewport.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "browser/head.h"
#include "browser/savefile.h"
#include "browser/stack.h"
#include "browser/state.h"
#include "foundation/context.h"
#include "foundation/list.h"
#include "foundation/mempool.h"
#include "foundation/resource.h"
#include "pipeline/request.h"
#include "view/render.h"
#include "widgets/PromptDialog.h"

// ---------------------------------------------------------------------------
// Messages.

static void Say(BookmarkStore *store, const std::string &text) {
  BrowserContext *ctx = store->context;
  Head *head = ctx->browser->bookmark_head;
  if (head == nullptr && !ctx->browser->heads.Empty()) head = ctx->browser->heads.Front();
  if (head != nullptr)
    HeadPrintMessage(head, text.c_str());
  else
    std::fprintf(stderr, "%s\n", text.c_str());
}

static void SayReadOnly(BookmarkStore *store) {
  Say(store, std::string("Bookmarks are read-only: could not read ") + store->filename + " (" +
                 store->read_error + ").");
}

// ---------------------------------------------------------------------------
// The store.

static BookmarkGroup *AddGroup(BookmarkStore *store, const char *name, bool at_front) {
  return BookmarkFileAddGroup(store->pool, store->groups, name, at_front);
}

static void AddMark(BookmarkStore *store, BookmarkGroup *group, const char *name, const char *url) {
  BookmarkFileAddMark(store->pool, group, name, url);
}

// Walks the list, since it has no indexing. An index below zero or past the end gives null, so
// callers can pass on whatever CurrentIndex returns.
template <typename T> static T *NthItem(const PoolList<T *> &list, int index) {
  if (index < 0) return nullptr;
  int i = 0;
  for (T *it : list)
    if (i++ == index) return it;
  return nullptr;
}

// The List reports its highlight in a structure the caller must free; XtFree accepts null. With
// nothing highlighted the result is XAW_LIST_NONE, which is -1 and which NthItem turns into null.
static int CurrentIndex(Widget list) {
  XawListReturnStruct *current = XawListShowCurrent(list);
  int index = current != nullptr ? current->list_index : XAW_LIST_NONE;
  XtFree(reinterpret_cast<char *>(current));
  return index;
}

static BookmarkGroup *SelectedGroup(BookmarkStore *store) {
  return NthItem(*store->groups, CurrentIndex(store->grouplist));
}

// In an empty group the widget still shows one entry, at index 0. The group has no mark number 0,
// so the result is null and a click on that entry does nothing.
static BookmarkMark *SelectedMark(BookmarkStore *store) {
  BookmarkGroup *group = SelectedGroup(store);
  if (group == nullptr) return nullptr;
  return NthItem(group->marks, CurrentIndex(store->marklist));
}

// ---------------------------------------------------------------------------
// The two lists. The List widget keeps the array it is given, so each array
// lives in the store until the next change.

static const char **FillNames(const char **names, size_t *capacity, size_t count) {
  // One slot more than the names is needed for the closing null: 3 names with a capacity of 3 grow
  // the array to 4. Growing can move the array while the widget still points at the old one, so
  // the caller must reach XawListChange before the widget is used again.
  if (count + 1 > *capacity) {
    *capacity = count + 1;
    names = static_cast<const char **>(MemRealloc(names, *capacity * sizeof *names));
  }
  // XawListChange is called with a count of 0, which makes the List count entries up to this null.
  names[count] = nullptr;
  return names;
}

// The List draws an entry in one X request: a name too long for one (a
// page's title, say) is shown cut.
static const char *ShownName(BookmarkStore *store, const char *name) {
  // The limit counts bytes. A name of 5000 bytes is shown as its first 4096, while the mark
  // itself, and so the file, keeps all of it.
  constexpr size_t kMaxShown = 4096;
  return std::strlen(name) <= kMaxShown ? name : MPStrNDup(store->pool, name, kMaxShown);
}

// Depends on the group list's highlight, so that must be set first. With no group selected the old
// marks stay on display.
static void UpdateMarkList(BookmarkStore *store) {
  BookmarkGroup *group = SelectedGroup(store);
  if (group == nullptr) return;
  size_t count = group->marks.Size();
  // An empty group shows one empty entry: the List widget has no empty state.
  store->mark_names = FillNames(store->mark_names, &store->mark_names_capacity, count > 0 ? count : 1);
  size_t i = 0;
  for (BookmarkMark *mark : group->marks) store->mark_names[i++] = ShownName(store, mark->name);
  if (count == 0) store->mark_names[0] = "";
  // The two zeros let the widget work out the number of entries and the widest one itself. The
  // change also drops the highlight.
  XawListChange(store->marklist, store->mark_names, 0, 0, True);
  // Highlighting from code does not run the list's callback, so this opens no page. After an
  // addition the first mark is highlighted, not the new one.
  if (count > 0) XawListHighlight(store->marklist, 0);
}

// The first group becomes the selected one after each refresh. A group just added at the front is
// therefore selected at once, and the next mark goes into it.
static void UpdateGroupList(BookmarkStore *store) {
  size_t count = store->groups->Size();
  store->group_names = FillNames(store->group_names, &store->group_names_capacity, count);
  size_t i = 0;
  for (BookmarkGroup *group : *store->groups) store->group_names[i++] = ShownName(store, group->name);
  XawListChange(store->grouplist, store->group_names, 0, 0, True);
  // Must come before UpdateMarkList, which finds its group through this highlight; the change
  // above has just cleared it.
  if (count > 0) XawListHighlight(store->grouplist, 0);
  UpdateMarkList(store);
}

// ---------------------------------------------------------------------------
// Reading the file.

enum class ReadResult { read, missing, failed };

// The whole file, or why not. It is read to its end rather than to the size
// stat gave, so a file that changes meanwhile is never taken in part.
static ReadResult ReadWholeFile(const char *path, std::string *bytes, int *error) {
  FILE *f = std::fopen(path, "r");
  if (f == nullptr) {
    *error = errno;
    // A missing file is no failure: the store stays writable and the first save creates the file.
    return errno == ENOENT ? ReadResult::missing : ReadResult::failed;
  }
  char buffer[8192];
  size_t n;
  // Cleared so that an old value is not reported as the cause of a read error. If the read fails
  // and errno is still 0, EIO stands in, because an error of 0 would count as success below.
  errno = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes->append(buffer, n);
  *error = std::ferror(f) ? (errno != 0 ? errno : EIO) : 0;
  // The error is already noted by now, as fclose may change errno.
  std::fclose(f);
  return *error == 0 ? ReadResult::read : ReadResult::failed;
}

// Fills the (empty) store from the file. A file that is there but cannot be
// read leaves the store read-only, so the next change does not replace every
// bookmark in it with nothing.
static void ReadFile(BookmarkStore *store) {
  std::string bytes;
  int error = 0;
  ReadResult result = ReadWholeFile(store->filename, &bytes, &error);
  store->read_only = result == ReadResult::failed;
  // Copied because a later strerror call may overwrite the text it returned.
  store->read_error = store->read_only ? MPStrDup(store->pool, std::strerror(error)) : nullptr;
  if (result == ReadResult::read)
    BookmarkFileRead(store->pool, store->groups, bytes.data(), bytes.size());
}

// Keeps the rule that there is at least one group, whether the file was missing, unreadable or
// without bookmarks, or the last group was just removed.
static void EnsureGroup(BookmarkStore *store) {
  if (store->groups->Empty()) AddGroup(store, "default", true);
}

// A read-only store reads its file again; true when the store may change.
static bool Writable(BookmarkStore *store) {
  // Once writable, a store stays so: ReadFile runs again only from here, and only while read_only
  // is set. That is why AcceptGroup and AcceptMark need no check of their own after their buttons
  // have passed this one.
  if (!store->read_only) return true;
  // Nothing is lost here, since a read-only store has refused all changes. Groups and marks looked
  // up earlier are no longer in the list, however, so callers must ask Writable before they look
  // up the selection.
  store->groups->Clear();
  ReadFile(store);
  EnsureGroup(store);
  UpdateGroupList(store);
  if (store->read_only) SayReadOnly(store);
  return !store->read_only;
}

// ---------------------------------------------------------------------------
// Writing the file.

bool BookmarkSave(BookmarkStore *store) {
  if (store->read_only) {
    SayReadOnly(store);
    return false;
  }
  // The text is built completely in memory before the file is touched.
  std::string text = BookmarkFileText(store->groups, store->header, store->footer);
  int error = SaveFileReplace(store->filename, text.data(), text.size(), true);
  if (error == 0) return true;
  // The change stays in the store after a failed write, so the next save that succeeds writes it
  // too.
  Say(store, std::string("Could not write the bookmark file ") + store->filename + " (" +
                 SaveFileErrorText(error) + "); it is unchanged.");
  return false;
}

// ---------------------------------------------------------------------------
// The pop-ups.

static Widget DialogOf(Widget popup) { return XtNameToWidget(popup, "dialog"); }

// Any way a pop-up goes down (Dismiss, an accepted name, the window
// manager's close box) lets its button open it again.
static void PopupWentDown(Widget, XtPointer closure, XtPointer) {
  *static_cast<bool *>(closure) = false;
}

static void PopDown(Widget popup, bool shown) {
  if (popup != nullptr && shown) XtPopdown(popup);
}

// Climbs from the widget that was pressed to its nearest shell, so one callback serves both
// pop-ups. XtPopdown then runs PopupWentDown, which clears the shown flag.
static void DismissPopup(Widget w, XtPointer, XtPointer) {
  while (w != nullptr && !XtIsShell(w)) w = XtParent(w);
  if (w != nullptr) XtPopdown(w);
}

// The callback keeps the pointer shown, so it must point at a flag in the store and not at a local
// variable.
static Widget MakePopup(BookmarkStore *store, const char *name, XtCallbackProc accept, bool *shown) {
  Widget popup = HeadCreatePopup(store->shell, name, accept, DismissPopup, accept, store);
  XtAddCallback(popup, XtNpopdownCallback, PopupWentDown, shown);
  return popup;
}

// XtGrabNone leaves the other windows usable while the pop-up is up, so the selection and the page
// can change before the name is accepted.
static void ShowPopup(Widget popup, bool *shown, const char *value) {
  PromptDialogSetValue(DialogOf(popup), value);
  XtPopup(popup, XtGrabNone);
  *shown = true;
}

static void AcceptGroup(Widget, XtPointer closure, XtPointer) {
  auto *store = static_cast<BookmarkStore *>(closure);
  char *name = PromptDialogGetValue(DialogOf(store->agpop));
  // An empty name is not accepted and leaves the pop-up open.
  if (name != nullptr && *name != '\0') {
    AddGroup(store, name, true);
    XtPopdown(store->agpop);
    UpdateGroupList(store);
    BookmarkSave(store);
  }
  XtFree(name);
}

static void AcceptMark(Widget, XtPointer closure, XtPointer) {
  auto *store = static_cast<BookmarkStore *>(closure);
  char *name = PromptDialogGetValue(DialogOf(store->ampop));
  if (name != nullptr && *name != '\0') {
    // The page and the group are looked up at the moment of accepting, and either can be absent.
    // In that case no mark is added, but the pop-up still closes.
    Head *head = store->context->browser->bookmark_head;
    const char *url = head != nullptr ? StackGetCurrentURL(head->stack) : nullptr;
    BookmarkGroup *group = SelectedGroup(store);
    if (url != nullptr && group != nullptr) {
      AddMark(store, group, name, url);
      UpdateMarkList(store);
    }
    XtPopdown(store->ampop);
    BookmarkSave(store);
  }
  XtFree(name);
}

// ---------------------------------------------------------------------------
// The window's buttons and lists.

static void GroupSelected(Widget, XtPointer closure, XtPointer) {
  // The List moves its highlight before it calls back, so SelectedGroup already finds the group
  // that was clicked.
  UpdateMarkList(static_cast<BookmarkStore *>(closure));
}

static void MarkSelected(Widget, XtPointer closure, XtPointer) {
  auto *store = static_cast<BookmarkStore *>(closure);
  BookmarkMark *mark = SelectedMark(store);
  Head *head = store->context->browser->bookmark_head;
  if (mark == nullptr || head == nullptr) return;
  Request *request = RequestCreate(store->context, mark->url, nullptr);
  if (request != nullptr) request->user_action = true;
  StackOpen(head->stack, request);
}

static void AddGroupButton(Widget, XtPointer closure, XtPointer) {
  auto *store = static_cast<BookmarkStore *>(closure);
  // The flag is tested first: a second press while the pop-up is up must not wipe the text typed
  // so far.
  if (store->agpop_shown || !Writable(store)) return;
  if (store->agpop == nullptr)
    store->agpop = MakePopup(store, "agpop", AcceptGroup, &store->agpop_shown);
  ShowPopup(store->agpop, &store->agpop_shown, "");
}

static void RemoveGroupButton(Widget, XtPointer closure, XtPointer) {
  auto *store = static_cast<BookmarkStore *>(closure);
  if (!Writable(store)) return;
  BookmarkGroup *group = SelectedGroup(store);
  if (group != nullptr) store->groups->Remove(group);
  // Removing the only group puts a new, empty "default" in its place, which is then selected and
  // saved.
  EnsureGroup(store);
  UpdateGroupList(store);
  BookmarkSave(store);
}

static void AddMarkButton(Widget, XtPointer closure, XtPointer) {
  auto *store = static_cast<BookmarkStore *>(closure);
  Head *head = store->context->browser->bookmark_head;
  if (store->ampop_shown || head == nullptr || !Writable(store)) return;
  Render *render = StackGetRender(head->stack);
  const char *proposal = render != nullptr ? RenderTitle(render) : nullptr;
  // The proposal is the page's title, else its URL, else a fixed word, so the dialog is never
  // given null.
  if (proposal == nullptr) proposal = StackGetCurrentURL(head->stack);
  if (proposal == nullptr) proposal = "unknown";
  if (store->ampop == nullptr)
    store->ampop = MakePopup(store, "ampop", AcceptMark, &store->ampop_shown);
  ShowPopup(store->ampop, &store->ampop_shown, proposal);
}

static void RemoveMarkButton(Widget, XtPointer closure, XtPointer) {
  auto *store = static_cast<BookmarkStore *>(closure);
  if (!Writable(store)) return;
  BookmarkGroup *group = SelectedGroup(store);
  BookmarkMark *mark = SelectedMark(store);
  // The mark is found by position and removed by pointer, so of two marks with the same name the
  // highlighted one goes.
  if (group != nullptr && mark != nullptr) group->marks.Remove(mark);
  UpdateMarkList(store);
  BookmarkSave(store);
}

// Runs for the button and for the window manager's close box. The window is only unmapped, so
// BookmarkShow can map it again with its lists intact.
static void DismissButton(Widget, XtPointer closure, XtPointer) {
  auto *store = static_cast<BookmarkStore *>(closure);
  PopDown(store->agpop, store->agpop_shown);
  PopDown(store->ampop, store->ampop_shown);
  XUnmapWindow(XtDisplay(store->shell), XtWindow(store->shell));
}

static Widget Button(BookmarkStore *store, Widget form, const char *name, Widget above, Widget left,
                     XtCallbackProc callback) {
  Widget w = XtVaCreateManagedWidget(name, commandWidgetClass, form, XtNfromVert, above,
                                     XtNfromHoriz, left, nullptr);
  XtAddCallback(w, XtNcallback, callback, store);
  return w;
}

// Returns the viewport and hands the List back through the last parameter. The viewport is the
// form's child, and a form can only place widgets relative to its own children.
static Widget ListIn(BookmarkStore *store, Widget form, const char *view_name, const char *list_name,
                     Widget above, XtCallbackProc callback, Widget *list) {
  Widget view = XtVaCreateManagedWidget(view_name, viewportWidgetClass, form, XtNfromVert, above,
                                        nullptr);
  // The resources ask for one column; without forcing it the List spreads
  // short names over as many columns as the viewport's width holds.
  *list = XtVaCreateManagedWidget(list_name, listWidgetClass, view, XtNforceColumns, True, nullptr);
  XtAddCallback(*list, XtNcallback, callback, store);
  return view;
}

// Runs from top to bottom, because a widget has to exist before another can be placed below it or
// to its right.
static void BuildWindow(BookmarkStore *store) {
  store->shell = HeadCreateShell(store->context, "bookmark", "Bookmark", 0);
  Widget form = XtVaCreateManagedWidget("form", formWidgetClass, store->shell, nullptr);
  Widget groupview =
      ListIn(store, form, "groupview", "grouplist", nullptr, GroupSelected, &store->grouplist);
  Widget addgroup = Button(store, form, "addgroup", groupview, nullptr, AddGroupButton);
  Widget rmgroup = Button(store, form, "rmgroup", groupview, addgroup, RemoveGroupButton);
  Widget markview =
      ListIn(store, form, "markview", "marklist", rmgroup, MarkSelected, &store->marklist);
  Widget addmark = Button(store, form, "addmark", markview, nullptr, AddMarkButton);
  Widget rmmark = Button(store, form, "rmmark", markview, addmark, RemoveMarkButton);
  Button(store, form, "dismiss", markview, rmmark, DismissButton);
}

// ---------------------------------------------------------------------------
// Life cycle.

BookmarkStore *BookmarkCreate(BrowserContext *ctx) {
  // The pool comes first because the file name is allocated in it; destroying it on the early
  // return frees that too.
  MemPool *pool = MPCreate();
  char *filename = ResourceGetFilename(ctx, pool, "bookmark.filename");
  if (filename == nullptr || ctx->display == nullptr) {
    MPDestroy(pool);
    return nullptr;
  }
  auto *store = MPNew<BookmarkStore>(pool);
  store->pool = pool;
  store->context = ctx;
  store->filename = filename;
  store->groups = MPNew<BookmarkGroups>(pool);
  store->groups->Init(pool);
  const char *header = ResourceGetString(ctx, "bookmark.header");
  const char *footer = ResourceGetString(ctx, "bookmark.footer");
  store->header = MPStrDup(pool, header != nullptr ? header : "");
  store->footer = MPStrDup(pool, footer != nullptr ? footer : "");

  BuildWindow(store);
  ReadFile(store);
  if (store->read_only)
    std::fprintf(stderr, "Could not read the bookmark file %s (%s); bookmarks are read-only.\n",
                 store->filename, store->read_error);
  EnsureGroup(store);
  // Has to precede realizing, which would otherwise map the window at start-up. BookmarkShow maps
  // it explicitly instead.
  XtSetMappedWhenManaged(store->shell, False);
  XtRealizeWidget(store->shell);
  HeadHandleDelete(pool, store->shell, DismissButton, store);
  // Needs both the widgets and at least one group, so it runs after all of the steps above.
  UpdateGroupList(store);
  return store;
}

void BookmarkDestroy(BookmarkStore *store) {
  if (store == nullptr) return;
  // The widgets go first, as they point at the name arrays and at the store. The pool goes last,
  // because the store that holds these pointers lives in it.
  XtDestroyWidget(store->shell);
  MemFree(store->group_names);
  MemFree(store->mark_names);
  MPDestroy(store->pool);
}

void BookmarkShow(BookmarkStore *store) {
  Writable(store);  // a read-only store tries its file again, or says why not
  XMapRaised(XtDisplay(store->shell), XtWindow(store->shell));
}

void BookmarkAdd(BookmarkStore *store, const char *name, const char *url) {
  if (!Writable(store)) return;
  // Looked up only after Writable, which may have replaced the groups and moved the selection to
  // the first one.
  BookmarkGroup *group = SelectedGroup(store);
  if (group == nullptr) return;
  AddMark(store, group, name, url);
  UpdateMarkList(store);
  BookmarkSave(store);
}

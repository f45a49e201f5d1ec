#include "browser/download.h"

#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "browser/head.h"
#include "browser/savefile.h"
#include "foundation/context.h"
#include "foundation/mempool.h"
#include "foundation/url.h"
#include "pipeline/request.h"
#include "pipeline/source.h"
#include "pipeline/task.h"
#include "widgets/PromptDialog.h"

char *DownloadProposedName(MemPool *pool, const char *url) {
  std::string path = url;
  // The fragment goes first, so that a slash inside it is not taken for the last one:
  // "dir/b.txt#x/y" gives "b.txt", not "y". A query stays in the name.
  size_t hash = path.find('#');
  if (hash != std::string::npos) path.erase(hash);
  size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // Names from the server must not make dot files or reach into a home
  // directory when the user just presses OK.
  size_t start = name.find_first_not_of(".~");
  // "..~notes" gives "notes", and a name of nothing but dots and tildes gives "".
  return MPStrDup(pool, start == std::string::npos ? "" : name.c_str() + start);
}

static void Say(Download *download, const std::string &text) {
  if (download->dialog != nullptr) PromptDialogSetMessage(download->dialog, text.c_str());
}

// A name that cannot be used: the user hears and reads why, and can try
// another one with the data already fetched.
static void Fail(Download *download, const std::string &text) {
  XBell(XtDisplay(download->shell), 100);
  Say(download, text);
  XtSetSensitive(download->ok_button, True);
  download->save_requested = false;
  download->save_task = nullptr;
  download->replace_ok = nullptr;
  PromptDialogSetValue(download->dialog, download->default_name);
}

static void SaveTask(void *closure) {
  auto *download = static_cast<Download *>(closure);
  download->save_task = nullptr;
  const char *bytes = nullptr;
  size_t length = 0;
  FetchWindowBytes(&download->fetch, &bytes, &length);
  int error = SaveFileReplace(download->target, bytes != nullptr ? bytes : "", length, false);
  if (error != 0) {
    Fail(download, std::string("Could not save ") + download->target + ": " +
                       SaveFileErrorText(error) + ".");
    return;
  }
  DownloadDestroy(download);
}

static void ScheduleSave(Download *download) {
  download->save_task = TaskSchedule(download->context, SaveTask, download);
}

static void OkPressed(Widget, XtPointer closure, XtPointer) {
  auto *download = static_cast<Download *>(closure);
  if (download->save_requested || download->save_task != nullptr) return;
  char *typed = PromptDialogGetValue(download->dialog);
  std::string name = typed != nullptr ? typed : "";
  XtFree(typed);
  if (name.empty()) {
    Fail(download, "Give the name of the file to save to.");
    return;
  }
  char *path = ExpandHome(download->pool, name.c_str());
  if (path == nullptr) {
    Fail(download, "Cannot expand " + name + " (no such user, or HOME unset).");
    return;
  }
  struct stat st;
  if (lstat(path, &st) == 0) {
    if (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
      Fail(download, name + " is a directory.");
      return;
    }
    // A link is replaced itself (SaveFileReplace); anything else that is no
    // regular file (a device, a FIFO) is never replaced.
    if (lstat(path, &st) == 0 && !S_ISLNK(st.st_mode) && !S_ISREG(st.st_mode)) {
      Fail(download, name + " is not a regular file.");
      return;
    }
    if (download->replace_ok == nullptr || std::strcmp(download->replace_ok, path) != 0) {
      download->replace_ok = path;
      Say(download, name + " exists: press OK again to replace it.");
      return;
    }
  }
  download->target = path;
  if (download->fetch.complete) {
    ScheduleSave(download);
  } else {
    download->save_requested = true;
    XtSetSensitive(download->ok_button, False);
  }
}

static void ClearPressed(Widget, XtPointer closure, XtPointer) {
  auto *download = static_cast<Download *>(closure);
  PromptDialogSetValue(download->dialog, "");
  XtSetSensitive(download->ok_button, True);
  download->save_requested = false;
}

static void DismissPressed(Widget, XtPointer closure, XtPointer) {
  DownloadDestroy(static_cast<Download *>(closure));
}

// ---------------------------------------------------------------------------
// The fetch.

static void FetchEnded(void *owner) {
  auto *download = static_cast<Download *>(owner);
  if (download->save_requested) {
    download->save_requested = false;
    ScheduleSave(download);
  }
}

// A failed fetch's reason stays on the message line; OK can never succeed now.
static void FetchSays(void *owner, const char *text) { Say(static_cast<Download *>(owner), text); }

static const FetchWindowCallbacks kFetchCallbacks = {
    .init = nullptr,
    .end = FetchEnded,
    .say = FetchSays,
};

// ---------------------------------------------------------------------------
// Life cycle.

static void BuildWindow(Download *download) {
  download->shell = HeadCreateShell(download->context, "download", "Download", 2);
  download->dialog = XtVaCreateManagedWidget("dialog", promptDialogWidgetClass, download->shell, nullptr);
  download->ok_button = PromptDialogAddButton(download->dialog, "ok", OkPressed, download);
  PromptDialogAddButton(download->dialog, "Clear", ClearPressed, download);
  PromptDialogAddButton(download->dialog, "dismiss", DismissPressed, download);
  XtAddCallback(download->dialog, XtNcallback, OkPressed, download);
  XtRealizeWidget(download->shell);
  HeadHandleDelete(download->pool, download->shell, DismissPressed, download);
  PromptDialogSetValue(download->dialog, download->default_name);
}

void DownloadStart(BrowserContext *ctx, Request *request) {
  CheckOrAbort(request != nullptr, "NULL request not allowed.");
  // What is saved is the server's document as it is now: a stored copy is
  // checked with the server first, as a reload does.
  RequestSetReload(request, true);
  MemPool *pool = MPCreate();
  auto *download = MPNew<Download>(pool);
  download->pool = pool;
  download->context = ctx;
  download->default_name = DownloadProposedName(pool, RequestGetURL(request));
  // Callbacks come from the task queue, so the window is there for them.
  if (!FetchWindowOpen(&download->fetch, ctx, request, &kFetchCallbacks, download)) {
    DownloadDestroy(download);
    return;
  }
  BuildWindow(download);
}

void DownloadDestroy(Download *download) {
  TaskRemove(download->context, download->save_task);
  if (download->shell != nullptr) XtDestroyWidget(download->shell);
  FetchWindowClose(&download->fetch);
  MPDestroy(download->pool);
}

#include "app/main.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "browser/bookmark.h"
#include "browser/head.h"
#include "foundation/list.h"
#include "foundation/mempool.h"
#include "foundation/resource.h"
#include "foundation/url.h"
#include "html/html.h"
#include "pipeline/cache.h"
#include "pipeline/cmisc.h"
#include "pipeline/request.h"
#include "image/renderer.h"
#include "plain/plain.h"
#include "protocols/file.h"
#include "protocols/ftp.h"
#include "protocols/http.h"
#include "view/render.h"

// Widget resources for the Toolkit's database when no application defaults
// are installed for class "Vorlane".
static String g_fallback_resources[] = {
    const_cast<char *>("*background: moccasin"),
    const_cast<char *>("*showGrip: false"),
    const_cast<char *>("*Scrollbar.background: burlywood2"),
    const_cast<char *>("*Command.background: burlywood2"),
    const_cast<char *>("*Toggle.background: burlywood2"),
    const_cast<char *>("*MenuButton.background: burlywood2"),
    const_cast<char *>("*SimpleMenu.background: burlywood2"),
    const_cast<char *>("*SmeBSB.background: burlywood2"),
    const_cast<char *>("*Box.orientation: horizontal"),
    const_cast<char *>("*Label.borderWidth: 0"),
    const_cast<char *>("*allowHoriz: true"),
    const_cast<char *>("*allowVert: true"),
    const_cast<char *>("*open.label: Open"),
    const_cast<char *>("*quit.label: Quit"),
    const_cast<char *>("*reload.label: Reload"),
    const_cast<char *>("*help.label: Help"),
    const_cast<char *>("*home.label: Home"),
    const_cast<char *>("*back.label: Back"),
    const_cast<char *>("*cancel.label: Cancel"),
    const_cast<char *>("*dup.label: Clone"),
    const_cast<char *>("*addmark.label: Add Mark"),
    const_cast<char *>("*viewmark.label: View Mark"),
    const_cast<char *>("*bookmark.label: Bookmark"),
    const_cast<char *>("*save.label: Save"),
    const_cast<char *>("*source.label: Source"),
    const_cast<char *>("*addgroup.label: Add Group"),
    const_cast<char *>("*rmgroup.label: Remove Group"),
    const_cast<char *>("*rmmark.label: Remove Mark"),
    const_cast<char *>("*mlabel.label: Mark"),
    const_cast<char *>("*glabel.label: Groups"),
    const_cast<char *>("*dismiss.label: Dismiss"),
    const_cast<char *>("*www_toplevel.height: 600"),
    const_cast<char *>("*www_toplevel.width: 650"),
    const_cast<char *>("*message.width: 600"),
    const_cast<char *>("*message.editable: false"),
    const_cast<char *>("*message.displayCaret: false"),
    const_cast<char *>("*message.borderWidth: 0"),
    const_cast<char *>("*grouplist.defaultColumns: 1"),
    const_cast<char *>("*grouplist.verticalList: true"),
    const_cast<char *>("*groupview.width: 400"),
    const_cast<char *>("*groupview.height: 100"),
    const_cast<char *>("*groupview.allowVert: true"),
    const_cast<char *>("*marklist.defaultColumns: 1"),
    const_cast<char *>("*marklist.verticalList: true"),
    const_cast<char *>("*markview.width: 400"),
    const_cast<char *>("*markview.height: 100"),
    const_cast<char *>("*markview.allowVert: true"),
    const_cast<char *>("*dialog.ok.label: OK"),
    const_cast<char *>("*dialog.clear.label: Clear"),
    const_cast<char *>("*dialog.dismiss.label: Dismiss"),
    const_cast<char *>("*dialog.value.length: 80"),
    const_cast<char *>("*openpop.dialog.label: Enter URL"),
    const_cast<char *>("*savepop.dialog.label: Enter Filename"),
    const_cast<char *>("*download.dialog.label: Enter Filename"),
    const_cast<char *>("*agpop.dialog.label: Enter Group Name"),
    const_cast<char *>("*ampop.dialog.label: Enter Mark Name"),
    const_cast<char *>("*urllabel.label: URL:"),
    const_cast<char *>("*urllabel.left: ChainLeft"),
    const_cast<char *>("*urllabel.right: ChainLeft"),
    const_cast<char *>("*url.left: ChainLeft"),
    const_cast<char *>("*url.right: ChainRight"),
    const_cast<char *>("*url.fromHoriz: urllabel"),
    const_cast<char *>("*Label.font: -*-lucidatypewriter-medium-r-normal-*-*-120-*-*-*-*-iso8859-1"),
    const_cast<char *>("*Text.font: -*-lucidatypewriter-medium-r-normal-*-*-120-*-*-*-*-iso8859-1"),
    const_cast<char *>("*Command.font: -*-lucida-bold-r-normal-sans-*-120-*-*-*-*-iso8859-1"),
    const_cast<char *>("*Toggle.font: -*-lucida-bold-r-normal-sans-*-120-*-*-*-*-iso8859-1"),
    nullptr,
};
static_assert(sizeof g_fallback_resources / sizeof g_fallback_resources[0] == 66 + 1);

static void IgnoreSignal(int) {}

// Never blocks: SIGCHLD also arrives for a child that stopped or continued,
// or whose exit someone else (pclose) already collected, and a blocking wait()
// here would freeze the whole program until some other child ended. Signals
// that arrive together are merged into one, so every finished child is taken.
static void ReapChild(int) {
  int saved = errno;
  int status;
  while (waitpid(-1, &status, WNOHANG) > 0) {
  }
  signal(SIGCHLD, ReapChild);
  errno = saved;
}

void ContextInstallSignals() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = IgnoreSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int s : {SIGINT, SIGQUIT, SIGHUP, SIGTERM}) sigaction(s, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  signal(SIGCHLD, ReapChild);
}

// The handler only notes the signal; the Toolkit calls EndOnSignal from the
// event loop, where shutting down is safe.
static XtSignalId g_end_signal_id;
static volatile sig_atomic_t g_end_signal;

static void NoteEndSignal(int signo) {
  if (g_end_signal == 0) g_end_signal = signo;
  XtNoticeSignal(g_end_signal_id);
}

static void EndOnSignal(XtPointer closure, XtSignalId *) {
  ContextExit(static_cast<BrowserContext *>(closure), g_end_signal == SIGINT ? 130 : 0);
}

void ContextWatchSignals(BrowserContext *ctx) {
  g_end_signal = 0;
  g_end_signal_id = XtAppAddSignal(ctx->app, EndOnSignal, ctx);
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = NoteEndSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int s : {SIGINT, SIGHUP, SIGTERM}) sigaction(s, &sa, nullptr);
}

static int PrintXError(Display *, XErrorEvent *) {
  std::fputs("X error\n", stderr);
  std::fflush(stderr);
  return 0;
}

static void ToolkitMessageHandler(String message) {
  std::fprintf(stderr, "%s\n", message);
  std::fflush(stderr);
}

// Return in a head's URL field.
static void ReturnAction(Widget w, XEvent *, String *, Cardinal *);
// The window manager's delete request on a head: the whole program ends.
static void DeleteAction(Widget, XEvent *, String *, Cardinal *) { ContextExit(g_context); }

static XtActionsRec g_actions[] = {
    {const_cast<char *>("ReturnAction"), ReturnAction},
    {const_cast<char *>("DeleteAction"), DeleteAction},
};

static void ReturnAction(Widget w, XEvent *, String *, Cardinal *) {
  HeadReturnAction(g_context, w);
}

// Each module builds its hook table and hands it to its registry, in this
// order: plain text, image, HTML, HTTP, FTP, file, mailto (mailto takes its
// place here when it arrives).
static void RegisterModules(BrowserContext *ctx) {
  PlainRegister(ctx);
  ImageRegister(ctx);
  HTMLRegister(ctx);
  HTTPRegister(ctx);
  FTPRegister(ctx);
  FileRegister(ctx);
}

static void ReadSettings(BrowserContext *ctx) {
  int max = 4;
  if (ResourceGetInt(ctx, "vorlane.maxDownloads", &max) != nullptr && max <= 1) max = 1;
  ctx->max_downloads = max;
  bool trace = false;
  ResourceGetBool(ctx, "vorlane.printLoadMessages", &trace);
  ctx->print_load_messages = trace;
  // Megabytes, so that the limit fits the resource's int; 0 or less keeps the default.
  int megabytes = 512;
  if (ResourceGetInt(ctx, "vorlane.maxDocumentMegabytes", &megabytes) != nullptr && megabytes <= 0)
    megabytes = 512;
  ctx->max_document_size = static_cast<size_t>(megabytes) << 20;
}

static void MergeResourceFiles(BrowserContext *ctx) {
  ResourceAddString(ctx, "cache.directory: /tmp");
  ResourceAddString(ctx, "http.userAgent: Vorlane/2.0alpha");
  ResourceAddString(ctx, "mailto.newhead: true");
  const char *files = std::getenv("VORLANE_DBFILES");
  if (files == nullptr) files = "~/.vorlane/resources";
  // NextToken's buffer is static and ResourceAddFile uses none of its own, so
  // each token is used before the next call.
  const char *rest = files;
  while (rest != nullptr) {
    char *name = NextToken(rest, ':', &rest);
    if (name == nullptr) break;
    if (*name != '\0') ResourceAddFile(ctx, name);
  }
}

static void OpenURLLog(BrowserContext *ctx) {
  MemPool *scratch = MPCreate();
  char *path = ResourceGetFilename(ctx, scratch, "vorlane.urlLogFile");
  if (path != nullptr) ctx->url_log = std::fopen(path, "a");
  MPDestroy(scratch);
}

// The shutdown steps above the foundation, in their order: bookmarks, disk
// cache, every renderer's and every protocol's class teardown.
static void Teardown(BrowserContext *ctx) {
  BookmarkDestroy(ctx->bookmarks);
  ctx->bookmarks = nullptr;
  CacheClose(ctx->cache);
  ctx->cache = nullptr;
  for (auto *r = static_cast<RenderHooks *>(ListGetFirst(ctx->renderers)); r;
       r = static_cast<RenderHooks *>(ListGetNext(ctx->renderers))) {
    if (r->class_destroy) r->class_destroy(r->closure);
  }
  for (auto *p = static_cast<SourceHooks *>(ListGetFirst(ctx->protocols)); p;
       p = static_cast<SourceHooks *>(ListGetNext(ctx->protocols))) {
    if (p->class_destroy) p->class_destroy(p->closure);
  }
}

BrowserContext *ContextCreate(int *argc, char **argv, bool open_display) {
  BrowserContext *ctx = ContextNew();
  ctx->teardown = Teardown;

  MergeResourceFiles(ctx);
  // Before every protocol: the cache registers "x-cache" first.
  ctx->cache = CacheCreate(ctx);
  ReadSettings(ctx);

  XtToolkitInitialize();
  ctx->app = XtCreateApplicationContext();
  XSetErrorHandler(PrintXError);
  XtAppSetErrorHandler(ctx->app, ToolkitMessageHandler);
  XtAppSetWarningHandler(ctx->app, ToolkitMessageHandler);
  XtAppSetFallbackResources(ctx->app, g_fallback_resources);

  if (open_display) {
    ctx->display = XtOpenDisplay(ctx->app, nullptr, nullptr, "Vorlane", nullptr, 0, argc, argv);
    if (ctx->display == nullptr) {
      std::fputs("Could not open display.\n", stderr);
      return nullptr;
    }
  }
  XtAppAddActions(ctx->app, g_actions, XtNumber(g_actions));

  ctx->bookmarks = BookmarkCreate(ctx);
  RegisterModules(ctx);
  OpenURLLog(ctx);
  ctx->text_renderer = RenderFind(ctx, "text/plain");
  return ctx;
}

// The request a command-line word names: a URL, resolved against the
// working directory. The user asked for it.
static Request *WordRequest(BrowserContext *ctx, const char *word) {
  char base[256];
  ContextBaseURL(base, sizeof base);
  Request *request = RequestCreate(ctx, word, base);
  if (request != nullptr) request->user_action = true;
  return request;
}

Head *OpenFirstHead(BrowserContext *ctx, const char *word) {
  if (word == nullptr) return HeadCreate(ctx, nullptr, nullptr);
  Request *first = WordRequest(ctx, word);
  if (first != nullptr) return HeadCreate(ctx, first, nullptr);
  // Opening the head's own choice instead would look as if the word had
  // been understood.
  Head *head = HeadCreateEmpty(ctx);
  HeadPrintURL(head, word);
  HeadPrintMessage(head, "Invalid URL");
  return head;
}

int VorlaneMain(int argc, char **argv) {
  int original_argc = argc;
  ContextInstallSignals();
  BrowserContext *ctx = ContextCreate(&argc, argv, true);
  if (ctx == nullptr) return 1;
  ContextWatchSignals(ctx);
  // The last word of the command line is the first URL. When the Toolkit took
  // every word after the program name as its own options, none is left.
  OpenFirstHead(ctx, original_argc >= 2 && argc >= 2 ? argv[argc - 1] : nullptr);
  XtAppMainLoop(ctx->app);
  return 0;
}

#include "browser/viewer.h"

#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xaw/Box.h>
#include <X11/Xaw/Command.h>
#include <X11/Xaw/Paned.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "browser/download.h"
#include "browser/head.h"
#include "browser/mailcap.h"
#include "foundation/context.h"
#include "foundation/mempool.h"
#include "foundation/resource.h"
#include "pipeline/request.h"
#include "pipeline/source.h"
#include "pipeline/task.h"
#include "widgets/TextField.h"

// ---------------------------------------------------------------------------
// The shell line.

// text inside single quotes: literal but for the quote itself.
static void AppendInSingleQuotes(std::string *out, std::string_view text) {
  for (char c : text) {
    if (c == '\'')
      *out += "'\\''";
    else
      *out += c;
  }
}

// text as one shell word: as it is when it holds nothing the shell treats
// specially ("=" would make a first word an assignment), else in single
// quotes.
static void AppendWord(std::string *out, std::string_view text) {
  static constexpr std::string_view kPlain =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_./:,+@%-";
  if (text.find_first_not_of(kPlain) == std::string_view::npos) {
    out->append(text);
    return;
  }
  *out += '\'';
  AppendInSingleQuotes(out, text);
  *out += '\'';
}

enum class Quoting { none, single, dbl };

// The file name where a %s stands in the command, so that it stays exactly
// the characters of the name inside the word the entry's author wrote.
static void AppendFileName(std::string *out, Quoting quoting, std::string_view file) {
  switch (quoting) {
    case Quoting::none:
      AppendWord(out, file);
      break;
    case Quoting::single:
      AppendInSingleQuotes(out, file);
      break;
    case Quoting::dbl:
      for (char c : file) {
        if (c == '"' || c == '\\' || c == '$' || c == '`') *out += '\\';
        *out += c;
      }
      break;
  }
}

char *ViewerShellLine(MemPool *pool, const char *path, const char *command, const char *file) {
  std::string line = "(PATH=";
  AppendWord(&line, path != nullptr ? path : "");
  line += ' ';
  Quoting quoting = Quoting::none;
  for (const char *p = command; *p != '\0'; p++) {
    if (p[0] == '%' && p[1] == 's') {
      AppendFileName(&line, quoting, file);
      p++;
      continue;
    }
    line += *p;
    char c = *p;
    if (quoting == Quoting::single) {
      if (c == '\'') quoting = Quoting::none;
    } else if (c == '\\' && p[1] != '\0') {
      line += *++p;  // an escaped character changes no quoting
    } else if (c == '"') {
      quoting = quoting == Quoting::dbl ? Quoting::none : Quoting::dbl;
    } else if (c == '\'' && quoting == Quoting::none) {
      quoting = Quoting::single;
    }
  }
  line += "; rm ";
  AppendWord(&line, file);
  line += ") &";
  return MPStrDup(pool, line.c_str());
}

// ---------------------------------------------------------------------------
// The status window.

static void Say(ViewerWindow *view, const std::string &text) {
  if (view->message != nullptr) TextFieldSetString(view->message, text.c_str());
}

static void DestroyTask(void *closure) {
  auto *view = static_cast<ViewerWindow *>(closure);
  XtDestroyWidget(view->shell);
  FetchWindowClose(&view->fetch);
  MPDestroy(view->pool);
}

void ViewerDestroy(ViewerWindow *view) {
  if (view->destroy_task == nullptr)
    view->destroy_task = TaskSchedule(view->context, DestroyTask, view);
}

static void StopPressed(Widget, XtPointer closure, XtPointer) {
  ViewerDestroy(static_cast<ViewerWindow *>(closure));
}

static void BuildWindow(ViewerWindow *view) {
  view->shell = HeadCreateShell(view->context, "view", "View", 2);
  Widget paned = XtVaCreateManagedWidget("paned", panedWidgetClass, view->shell, nullptr);
  Widget box = XtVaCreateManagedWidget("box", boxWidgetClass, paned, nullptr);
  view->message = XtVaCreateManagedWidget("message", textFieldWidgetClass, box, nullptr);
  Widget box2 = XtVaCreateManagedWidget("box2", boxWidgetClass, paned, nullptr);
  Widget stop = XtVaCreateManagedWidget("stop", commandWidgetClass, box2, nullptr);
  XtAddCallback(stop, XtNcallback, StopPressed, view);
  XtRealizeWidget(view->shell);
  HeadHandleDelete(view->pool, view->shell, StopPressed, view);
}

// ---------------------------------------------------------------------------
// Launching.

// A new temporary file holding the bytes, its name in pool; NULL (nothing
// left behind) with the reason said in the window.
static char *WriteTempFile(ViewerWindow *view, const char *bytes, size_t length) {
  const char *dir = std::getenv("TMPDIR");
  if (dir == nullptr || *dir == '\0') dir = "/tmp";
  std::string name = dir;
  // A name the viewer or rm could take for an option.
  if (name[0] == '-') name = "./" + name;
  name += "/vorlaneXXXXXX";
  int fd = mkstemp(name.data());
  int error = fd < 0 ? errno : 0;
  while (error == 0 && length > 0) {
    ssize_t n = write(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      break;
    }
    bytes += n;
    length -= static_cast<size_t>(n);
  }
  if (fd >= 0 && close(fd) != 0 && error == 0) error = errno;
  if (error == 0) return MPStrDup(view->pool, name.c_str());
  if (fd >= 0) unlink(name.c_str());
  Say(view, "Could not write the temporary file " + name + ": " + std::strerror(error) + ".");
  return nullptr;
}

static void Launch(ViewerWindow *view) {
  view->done = true;
  const char *bytes = nullptr;
  size_t length = 0;
  FetchWindowBytes(&view->fetch, &bytes, &length);
  if (bytes == nullptr || length == 0) {
    ViewerDestroy(view);
    return;
  }
  char *file = WriteTempFile(view, bytes, length);
  if (file == nullptr) return;
  const char *path = ResourceGetString(view->context, "view.path");
  if (path == nullptr) path = std::getenv("PATH");
  char *line = ViewerShellLine(view->pool, path, view->command, file);
  // The line ends in "&": the shell returns at once and the viewer runs on.
  if (std::system(line) == -1) {
    unlink(file);
    Say(view, std::string("Could not run the shell: ") + std::strerror(errno) + ".");
    return;
  }
  ViewerDestroy(view);
}

// ---------------------------------------------------------------------------
// The fetch.

static void FetchStarted(void *owner, Data *data) {
  auto *view = static_cast<ViewerWindow *>(owner);
  BrowserContext *ctx = view->context;
  const char *files = ResourceGetString(ctx, "view.capFiles");
  if (files == nullptr) files = "~/.mailcap";
  const char *type = DataGetField(data, "content-type");
  view->command = MailcapFind(view->pool, files, type);
  if (view->command != nullptr) return;
  // No viewer: the document is offered for saving, and this fetch goes with
  // the view (a download of the same URL shares it while it lives).
  view->done = true;
  ViewerDestroy(view);
  const char *url = DataGetField(data, "x-url");
  Request *request = url != nullptr ? RequestCreate(ctx, url, nullptr) : nullptr;
  if (request == nullptr) return;
  request->user_action = true;
  DownloadStart(ctx, request);
}

static void FetchEnded(void *owner) {
  auto *view = static_cast<ViewerWindow *>(owner);
  // Without an entry there is no command line to build.
  if (view->done || view->command == nullptr) return;
  Launch(view);
}

static void FetchSays(void *owner, const char *text) { Say(static_cast<ViewerWindow *>(owner), text); }

static const FetchWindowCallbacks kFetchCallbacks = {
    .init = FetchStarted,
    .end = FetchEnded,
    .say = FetchSays,
};

void ViewerStart(BrowserContext *ctx, Request *request) {
  CheckOrAbort(request != nullptr, "Request cannot be NULL.");
  MemPool *pool = MPCreate();
  auto *view = MPNew<ViewerWindow>(pool);
  view->pool = pool;
  view->context = ctx;
  std::string url = RequestGetURL(request);
  // The window comes first, so that whatever happens to the fetch has a
  // place to be told.
  BuildWindow(view);
  if (!FetchWindowOpen(&view->fetch, ctx, request, &kFetchCallbacks, view))
    Say(view, "Could not load " + url + ".");
}

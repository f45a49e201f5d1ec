// External viewers: documents the browser does not show itself, handed to
// a program named in a mailcap file. A launch fetches the whole document
// (browser/fetchwindow.h) while a small status window (shell "view", class
// "View": a Paned "paned" with a Box "box" holding the TextField "message" and a Box "box2" holding
// the Command "stop") shows its progress. When the headers arrive the
// content type is looked up (MailcapFind, mailcap.h, over the files of
// "view.capFiles", default "~/.mailcap"); with no entry the document is
// offered in a download window instead. When the last byte has arrived it is
// written to a new temporary file (mkstemp, mode 0600, in $TMPDIR or /tmp)
// and the shell runs, in the background,
//
//   (PATH=<path> <command with each %s replaced by the file name>; rm <file>) &
//
// with <path> from "view.path", else $PATH, else empty. The file name is
// quoted for where each %s stands in the command (outside quotes, inside
// '...' or "..."), so whatever it holds reaches the viewer as the one
// argument the entry meant; the file is removed when the viewer ends.
//
// Failures the user should hear of stay in the status window until "stop":
// a fetch that cannot start or fails, a temporary file that cannot be
// written, a shell that cannot be run. An empty document launches nothing.
//
// Each status window counts among the program's windows.
#pragma once

#include <X11/Intrinsic.h>

#include "browser/fetchwindow.h"

struct BrowserContext;
struct MemPool;
struct Request;
struct Task;

struct ViewerWindow {
  MemPool *pool;     // owns the view and its strings
  FetchWindow fetch;
  char *command;     // the mailcap command found for the document, or NULL
  Task *destroy_task;  // the scheduled destruction, or NULL
  BrowserContext *context;
  Widget shell;
  Widget message;    // the status line
  bool done;         // launched, or handed to a download: nothing more to do
};

// Opens the status window and starts the fetch (request must not be NULL:
// "Request cannot be NULL."). Takes ownership of request.
void ViewerStart(BrowserContext *ctx, Request *request);
// Schedules the view's destruction (window, fetch, pool; the window is
// uncounted) from the task queue; a second call while one is scheduled does
// nothing.
void ViewerDestroy(ViewerWindow *view);

// The shell line that runs command on file with the viewer's PATH (see
// above), in pool.
char *ViewerShellLine(MemPool *pool, const char *path, const char *command, const char *file);

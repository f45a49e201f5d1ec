// Start-up and the root object. There is exactly one BrowserContext per
// process; main keeps it in a process-wide variable for the two Toolkit
// actions and the shutdown, every other module receives it as an argument.
#pragma once

#include <X11/Intrinsic.h>
#include <X11/Xresource.h>
#include <cstdio>

struct MemPool;
struct List;
struct Cache;
struct RenderHooks;
struct Head;
struct Bookmarks;
struct Request;

struct BrowserContext {
  int max_downloads;           // sources fetching at once ("vorlane.maxDownloads", default 4, at least 1)
  bool print_load_messages;    // source/data trace lines ("vorlane.printLoadMessages")
  MemPool *pool;               // owns the context and everything allocated in it
  XrmDatabase resource_db;     // the program's own settings; NULL until the first merge
  Cache *cache;                // disk cache, NULL when caching is off
  List *protocols;             // SourceHooks registry
  List *renderers;             // RenderHooks registry
  List *sources;               // every live Source
  List *timeouts, *spare_timeouts;
  List *heads;                 // open head windows
  List *stacks;                // every navigation stack, of heads and of frames
  Head *bookmark_head;         // the head bookmarks open into, or NULL
  List *tasks, *spare_tasks;
  XtWorkProcId work_proc_id;   // 0 when no work procedure is registered
  XtAppContext app;
  Display *display;
  const RenderHooks *text_renderer;  // the "text/plain" hooks, for source views
  Bookmarks *bookmarks;
  FILE *url_log;               // opened for appending when "vorlane.urlLogFile" is set
  int window_count;            // heads, download windows and viewer windows
};

// The process-wide context (NULL before ContextCreate).
extern BrowserContext *g_context;

// Builds the context in the start-up order: resource database (built-in
// lines, then VORLANE_DBFILES or ~/.vorlane/resources), disk cache, Toolkit
// with its error handlers and fallback resources, display, the two actions,
// bookmarks, the modules, the URL log. With open_display false the Toolkit
// application context is made but no display is opened (and no module that
// needs one is touched): enough for pipelines driven by tasks and timers.
// Returns NULL when the display cannot be opened (after printing "Could not
// open display." on standard error).
BrowserContext *ContextCreate(int *argc, char **argv, bool open_display = true);

// window_count + 1; called by every top-level counted window when created.
void ContextAddWindow(BrowserContext *ctx);
// window_count - 1; at 0 the program ends through ContextExit.
void ContextRemoveWindow(BrowserContext *ctx);
// Orderly shutdown (bookmarks, disk cache, class teardowns, URL log, resource
// database, pool), then exit status 0.
[[noreturn]] void ContextExit(BrowserContext *ctx);
// The shutdown steps of ContextExit without the exit, for tests.
void ContextDestroy(BrowserContext *ctx);

// Signal dispositions of the program: interrupt, quit, hang-up and terminate
// caught and ignored, broken pipes ignored, finished children reaped.
void ContextInstallSignals();

// The program: signals, context, first head, Toolkit main loop.
int VorlaneMain(int argc, char **argv);

// Builds the base URL for command-line arguments: "file:" + cwd + "/".
// Writes at most size bytes (256 in the program). Returns false when the
// working directory cannot be obtained (then buf is "file:/").
bool ContextBaseURL(char *buf, size_t size);

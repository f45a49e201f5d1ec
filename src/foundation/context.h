// The root object. There is exactly one BrowserContext per process; start-up
// keeps it in a process-wide variable for the Toolkit actions and the
// shutdown, every other module receives it as an argument.
//
// The record is built by start-up (app/main.h), which also installs the
// teardown that closes the modules registered in it; this unit only knows the
// record, the window count and the last steps of the shutdown.
#pragma once

#include <X11/Intrinsic.h>
#include <X11/Xresource.h>
#include <cstddef>
#include <cstdio>

struct MemPool;
struct List;
struct Cache;
struct RenderHooks;
struct Head;
struct BookmarkStore;
struct Resolver;
struct SourceIndex;
struct CookieJarRecord;

struct BrowserContext {
  int max_downloads;           // sources fetching at once ("vorlane.maxDownloads", default 4, at least 1)
  bool print_load_messages;    // source/data trace lines ("vorlane.printLoadMessages")
  // The most bytes one document may hold in memory ("vorlane.maxDocumentMegabytes",
  // default 512); a handler stops a longer one with a message.
  size_t max_document_size;
  MemPool *pool;               // owns the context and everything allocated in it
  XrmDatabase resource_db;     // the program's own settings; NULL until the first merge
  Cache *cache;                // disk cache, NULL when caching is off
  List *protocols;             // SourceHooks registry
  List *renderers;             // RenderHooks registry
  List *sources;               // every live Source
  // The pipeline's index of the live sources (by URL, blocked ones, how many
  // fetch); NULL while none lives. Only pipeline/source.cpp knows the record;
  // the teardown frees it.
  SourceIndex *source_index;
  // The cookie jar (pipeline/cookie.h), made at the first HTTP request;
  // the teardown writes and frees it.
  CookieJarRecord *cookie_jar;
  List *timeouts, *spare_timeouts;
  List *heads;                 // open head windows
  List *stacks;                // every navigation stack, of heads and of frames
  Head *bookmark_head;         // the head bookmarks open into, or NULL
  List *tasks, *spare_tasks;
  List *spare_streams;         // records of destroyed streams, for reuse
  Resolver *resolver;          // name lookups (pipeline/resolve.h); NULL until the first
  XtWorkProcId work_proc_id;   // 0 when no work procedure is registered
  XtIntervalId task_timer_id;  // the timer running starved tasks, 0 when none
  XtAppContext app;
  Display *display;
  const RenderHooks *text_renderer;  // the "text/plain" hooks, for source views
  BookmarkStore *bookmarks;    // NULL when "bookmark.filename" is unset
  FILE *url_log;               // opened for appending when "vorlane.urlLogFile" is set
  int window_count;            // heads, download windows and viewer windows
  // When the latest download and viewer windows were opened for the user
  // (monotonic milliseconds, oldest overwritten first): no more than this
  // many open in any one second.
  long long window_starts[3];
  int next_window_start;
  // Closes what the higher layers registered (bookmarks, disk cache, every
  // renderer's and protocol's class teardown), first thing in ContextDestroy.
  // Installed by start-up; NULL closes nothing.
  void (*teardown)(BrowserContext *ctx);
};

// The process-wide context (NULL before it is made and after ContextDestroy).
extern BrowserContext *g_context;

// A zero-filled record in a pool of its own with every list made, set as
// g_context. Start-up fills in the rest in its order.
BrowserContext *ContextNew();

// window_count + 1; called by every top-level counted window when created.
void ContextAddWindow(BrowserContext *ctx);
// window_count - 1; at 0 the program ends through ContextExit.
void ContextRemoveWindow(BrowserContext *ctx);
// Orderly shutdown (ContextDestroy), then exit with status.
[[noreturn]] void ContextExit(BrowserContext *ctx, int status = 0);
// The shutdown steps of ContextExit without the exit: teardown, URL log,
// resource database, pool.
void ContextDestroy(BrowserContext *ctx);

// Builds the base URL for command-line arguments and the cut buffer: "file:"
// + cwd + "/". Writes at most size bytes (256 in the program). Returns false
// when the working directory cannot be obtained (then buf is "file:/").
bool ContextBaseURL(char *buf, size_t size);

// The root object. There is exactly one BrowserContext per process; start-up
// keeps it in a process-wide variable for the window manager's delete action
// and the shutdown, every other module receives it as an argument.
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
// The state records of the layers above, each defined and read by its own
// folder (pipeline/state.h, view/state.h, browser/state.h).
struct PipelineState;
struct ViewState;
struct BrowserState;

struct BrowserContext {
  MemPool *pool;               // owns the context and everything allocated in it
  XrmDatabase resource_db;     // the program's own settings; NULL until the first merge
  XtAppContext app;
  Display *display;
  FILE *url_log;               // opened for appending when "vorlane.urlLogFile" is set
  int window_count;            // heads, download windows and viewer windows
  // Made and wired by start-up (app/main.h), in this order; NULL in a bare
  // record from ContextNew.
  PipelineState *pipeline;
  ViewState *view;
  BrowserState *browser;
  // Closes what the higher layers registered (bookmarks, disk cache, every
  // renderer's and protocol's class teardown), first thing in ContextDestroy.
  // Installed by start-up; NULL closes nothing.
  void (*teardown)(BrowserContext *ctx);
};

// The process-wide context (NULL before it is made and after ContextDestroy).
extern BrowserContext *g_context;

// A zero-filled record in a pool of its own, set as g_context. Start-up
// wires the layers' state records and fills in the rest in its order.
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

// Start-up and the main loop: signal dispositions, the browser context built
// in its fixed order with every module registered, the first head, and the
// Toolkit event loop for the rest of the program's life.
#pragma once

#include "foundation/context.h"

// Builds the context in the start-up order: resource database (built-in
// lines, then VORLANE_DBFILES or ~/.vorlane/resources), disk cache, Toolkit
// with its error handlers and fallback resources, display, the two actions,
// bookmarks, the modules, the URL log; and installs the teardown that closes
// them again. With open_display false the Toolkit application context is made
// but no display is opened (and no module that needs one is touched): enough
// for pipelines driven by tasks and timers. Returns NULL when the display
// cannot be opened (after printing "Could not open display." on standard
// error).
BrowserContext *ContextCreate(int *argc, char **argv, bool open_display = true);

// Signal dispositions before the context exists: quit caught and ignored,
// interrupt, hang-up and terminate ignored until ContextWatchSignals, broken
// pipes ignored, finished children reaped.
void ContextInstallSignals();
// From now on interrupt, hang-up and terminate end the program as closing the
// last window does, from the event loop (never inside the signal handler):
// exit status 130 for an interrupt, 0 for the other two.
void ContextWatchSignals(BrowserContext *ctx);

struct Head;

// The first head, for the last word of the command line (NULL: none given).
// A word that makes a request (a URL, resolved against the working
// directory) is the head's first document; without a word the head chooses
// its own. A word that makes none opens no document: the head shows the word
// in its URL field and "Invalid URL" in its message line.
Head *OpenFirstHead(BrowserContext *ctx, const char *word);

// The program: signals, context, first head, Toolkit main loop.
int VorlaneMain(int argc, char **argv);

// Start-up and the main loop: signal dispositions, the browser context built
// in its fixed order with every module registered, the first head, and the
// Toolkit event loop for the rest of the program's life.
#pragma once

#include "foundation/context.h"

// Builds the context in the start-up order: the layers' state records,
// resource database (built-in lines, then VORLANE_DBFILES or
// ~/.vorlane/resources), disk cache, Toolkit with its error handlers and
// fallback resources, display, the window manager's delete action,
// bookmarks, the modules, the URL log; and installs the teardown that closes
// them again. With open_display false the Toolkit application context is made
// but no display is opened (and no module that needs one is touched): enough
// for pipelines driven by tasks and timers. Returns NULL when the display
// cannot be opened (after printing "Could not open display." on standard
// error).
BrowserContext *ContextCreate(int *argc, char **argv, bool open_display = true);
// The first step of ContextCreate: a context (ContextNew) with the state
// record of every layer made and wired and the teardown installed, nothing
// read or opened. Enough for a program that drives one module by hand.
BrowserContext *ContextAssemble();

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
// The word is read as an address typed on the command line (browser/address.h:
// a URL, a file name relative to the working directory, a host name); the
// request it makes is the head's first document, and the URL field shows its
// URL from the start. Without a word the head chooses its own. A word that
// makes no request opens no document: the head shows the word in its URL field
// and "Invalid URL" in its message line.
Head *OpenFirstHead(BrowserContext *ctx, const char *word);

// The program: the command line read (-help and -version print and return
// 0 without a display; an option neither the program's nor the Toolkit's
// prints the usage on standard error and returns 2), signals, context, first
// head, Toolkit main loop.
int VorlaneMain(int argc, char **argv);

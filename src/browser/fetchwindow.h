// The fetch behind a window of its own that takes one whole document (a
// download window, an external viewer's status window): the document is
// fetched in the background as an ordinary consumer (sharing a live source,
// waiting its turn among the fetches), its status texts and the reason a
// fetch fails go to the window's status line, and the window counts among
// the program's windows from FetchWindowOpen to FetchWindowClose (the
// program ends with its last window).
#pragma once

#include <cstddef>

struct BrowserContext;
struct Data;
struct Request;

// What the window hears of its fetch; owner is handed to each.
struct FetchWindowCallbacks {
  void (*init)(void *owner, Data *data);       // optional: the headers are known
  void (*end)(void *owner);                     // required: every byte has arrived
  void (*say)(void *owner, const char *text);  // required: a line for the status line
};

struct FetchWindow {
  BrowserContext *context;
  Data *data;     // the fetch, or NULL when none could start
  const FetchWindowCallbacks *callbacks;
  void *owner;
  bool complete;  // every byte has arrived
};

// Counts the window and starts the fetch of request (owned from the call
// on). False when no fetch could start: the window stays counted, and
// FetchWindowClose still uncounts it.
bool FetchWindowOpen(FetchWindow *fetch, BrowserContext *ctx, Request *request,
                     const FetchWindowCallbacks *callbacks, void *owner);
// Releases the fetch (stopping it unless something else shares it) and
// uncounts the window. Call once, last.
void FetchWindowClose(FetchWindow *fetch);
// The bytes that have arrived so far (NULL and 0 before any).
void FetchWindowBytes(const FetchWindow *fetch, const char **bytes, size_t *length);

/*
 * Turns the data layer's callbacks into those of a window that wants one whole document.
 * FetchWindowOpen passes the FetchWindow itself to DataCreate as the closure, so the struct must
 * stay at its address until FetchWindowClose; the static functions cast it back and tell owner.
 * Arriving bytes are not forwarded: FetchWindowBytes reads them from the Data on demand.
 */
#include "browser/fetchwindow.h"

#include "foundation/context.h"
#include "pipeline/source.h"

static FetchWindow *Of(void *closure) { return static_cast<FetchWindow *>(closure); }

static void DataInit(Data *data, void *closure) {
  FetchWindow *fetch = Of(closure);
  if (fetch->callbacks->init != nullptr) fetch->callbacks->init(fetch->owner, data);
}

static void DataAdd(void *) {}

static void DataEnd(void *closure) {
  FetchWindow *fetch = Of(closure);
  // Set before the callback, so that an owner that looks at complete from its end function already
  // finds it true.
  fetch->complete = true;
  fetch->callbacks->end(fetch->owner);
}

// The handler's reason stays on the status line; the document will never
// be complete now.
static void DataStop(void *closure, const char *message) {
  FetchWindow *fetch = Of(closure);
  fetch->callbacks->say(fetch->owner, message != nullptr && *message != '\0'
                                          ? message
                                          : "Could not load the document.");
}

static void DataMessage(void *closure, const char *text) {
  FetchWindow *fetch = Of(closure);
  if (text != nullptr) fetch->callbacks->say(fetch->owner, text);
}

static const DataCallbacks kFetchCallbacks = {
    .reserved = nullptr,
    .init = DataInit,
    .add = DataAdd,
    .end = DataEnd,
    .stop = DataStop,
    .message = DataMessage,
};

bool FetchWindowOpen(FetchWindow *fetch, BrowserContext *ctx, Request *request,
                     const FetchWindowCallbacks *callbacks, void *owner) {
  *fetch = FetchWindow{ctx, nullptr, callbacks, owner, false};
  ContextAddWindow(ctx);
  // The callbacks come from the task queue, never from inside this call.
  fetch->data = DataCreate(ctx, request, &kFetchCallbacks, fetch);
  return fetch->data != nullptr;
}

void FetchWindowClose(FetchWindow *fetch) {
  if (fetch->data != nullptr) DataDestroy(fetch->data);
  fetch->data = nullptr;
  ContextRemoveWindow(fetch->context);
}

void FetchWindowBytes(const FetchWindow *fetch, const char **bytes, size_t *length) {
  *bytes = nullptr;
  *length = 0;
  // There is no Data after a failed open or after a close; the caller then gets the NULL and 0 set
  // above.
  if (fetch->data == nullptr) return;
  MIMEHeader *mime = nullptr;
  DataGetData(fetch->data, bytes, length, &mime);
}

// The protocol and content-type registry: the table every protocol handler
// fills (SourceHooks), the protocol registry kept in the pipeline's state,
// and the fixed suffix table that guesses a content type from a file name.
// (The renderer registry is part of render dispatch, view/render.h.)
//
// Registration copies the caller's table into the context's pool, so callers
// fill a local or file-scope table. New entries go to the head of their list:
// the most recently registered entry is found first.
#pragma once

#include <cstddef>

struct BrowserContext;
struct MemPool;
struct MIMEHeader;
struct Source;
struct Request;

// One protocol handler (failure messages call this table "data hooks").
struct SourceHooks {
  // Required: the URL scheme served ("http", "file", "x-cache", ...).
  const char *name;
  // The handler's class data, handed back to init and class_destroy.
  void *closure;
  // Required: begins fetching request for source; returns the per-fetch
  // instance, or NULL when the fetch cannot start (the source then fails).
  // While fetching the instance reports through SourceInit, SourceAdd,
  // SourceEnd, SourceStop and SourceSendMessage (source.h); by SourceInit its
  // MIME header holds "x-url" and "content-type".
  void *(*init)(Source *source, Request *request, void *closure);
  // Required: stops network or file activity; the instance stays valid until
  // destroy. May be called more than once.
  void (*stop)(void *instance);
  // Required: releases everything of the instance.
  void (*destroy)(void *instance);
  // Optional: releases the class data at shutdown.
  void (*class_destroy)(void *closure);
  // Required: the document bytes received so far (a pointer into the
  // handler's own buffer, valid until the handler next changes it), their
  // length, and the handler's MIME header describing the document.
  void (*getdata)(void *instance, const char **bytes, size_t *length, MIMEHeader **mime);
  // Optional: replaces URL resolution for this scheme in RequestCreate.
  // Returns the URL to use (allocated in pool), or NULL to reject the URL.
  // base may be NULL.
  char *(*fix_url)(MemPool *pool, const char *url, const char *base);
};

// Fatal checks for the required slots, in this order: "Protocol not set in
// data hooks.", "Init function is NULL", "Stop function is NULL", "Destroy
// function is NULL", "Getdata function is NULL". Copies hooks and adds the copy
// at the head of ctx->pipeline->protocols.
void ProtocolRegister(BrowserContext *ctx, const SourceHooks *hooks);
// The handler whose name equals scheme ignoring case (same length), or NULL.
// scheme must not be NULL (fatal check).
const SourceHooks *ProtocolFind(BrowserContext *ctx, const char *scheme);

// The content type of the first suffix-table row whose suffix ends filename
// (ignoring case; no "." needed before it), or NULL. A NULL filename gives NULL.
const char *ContentTypeFromName(BrowserContext *ctx, const char *filename);

// What every network fetch of the protocol handlers shares (HTTP, https,
// FTP): the fetch record each handler's own record begins with, the end of
// the fetch that gives the source's fetch slot back exactly once, and the
// two time limits, "PROTOCOL.connectTimeout" (seconds each address may take
// to open, default 30) and "PROTOCOL.idleTimeout" (seconds the fetch may
// wait for its server once connected, default 120).
//
// A handler's record derives from NetFetch and sets halt, which closes what
// the protocol holds open (connections, the authorization prompt). Every way
// a fetch ends goes through NetFetchFail or NetFetchEnd, so the source hears
// of its end once and its consumers see the reason as a status line first
// (document views show status lines only).
#pragma once

#include <cstddef>

struct BrowserContext;
struct MemPool;
struct Request;
struct Source;
struct Timeout;
struct VorlaneStream;

// The time limits of one protocol, read once when it registers.
struct NetFetchTimes {
  int connect_seconds;
  int idle_seconds;
};

struct NetFetch {
  MemPool *pool;          // the record and what it keeps
  Source *source;
  BrowserContext *ctx;
  Request *request;
  const char *protocol;   // "HTTP", "FTP": names the fetch in messages
  NetFetchTimes times;
  void (*halt)(NetFetch *fetch);  // closes the protocol's connections and prompt
  Timeout *timer;         // the idle limit while the fetch waits, or NULL
  char message[1024];     // the text of the last status line or failure
  bool stopped;           // halted: no stream activity and no reports any more
  bool finished;          // the source was told the end (SourceEnd or SourceStop)
};

// Fills the shared part of a record made in pool.
void NetFetchSetUp(NetFetch *fetch, MemPool *pool, Source *source, Request *request,
                   const char *protocol, const NetFetchTimes &times, void (*halt)(NetFetch *));

// The limits under the resources connect_key and idle_key
// ("PROTOCOL.connectTimeout", "PROTOCOL.idleTimeout"); an absent, unreadable
// or non-positive value keeps the default.
NetFetchTimes NetFetchReadTimes(BrowserContext *ctx, const char *connect_key, const char *idle_key);
// The resource key as a string in pool, or fallback.
const char *NetFetchText(BrowserContext *ctx, MemPool *pool, const char *key, const char *fallback);

// A connection to host and port with the fetch's connect limit; NULL as
// StreamConnect gives it.
VorlaneStream *NetFetchConnect(NetFetch *fetch, const char *host, int port);

// A status line (printf format) for every consumer, kept in fetch->message.
void NetFetchSend(NetFetch *fetch, const char *format, ...) __attribute__((format(printf, 2, 3)));
// "COUNT TEXT" as a status line (the progress lines of the handlers).
void NetFetchSendCount(NetFetch *fetch, size_t count, const char *text);

// (Re)starts the idle limit: when it runs out before the next call (or a
// cancel), the fetch fails with "PROTOCOL transfer stalled: nothing
// received for N s". Call it whenever the fetch starts to wait for its server.
void NetFetchWatch(NetFetch *fetch);
void NetFetchCancelTimer(NetFetch *fetch);

// Closes everything the fetch holds (halt) and marks it stopped; no more
// reports follow from it.
void NetFetchHalt(NetFetch *fetch);
// Halts the fetch and, unless the source already heard its end, stops the
// source with message (also sent as a status line first). message may be
// fetch->message.
void NetFetchFail(NetFetch *fetch, const char *message);
// The text a stream that failed gives, for a fetch: the connect limit that
// ran out ("PROTOCOL connection to HOST:PORT timed out after N s"), else the
// stream's own words; NULL when the stream failed on an open connection.
const char *NetFetchConnectFailure(NetFetch *fetch, const VorlaneStream *stream);
// All bytes are in: the source hears so once.
void NetFetchEnd(NetFetch *fetch);
// For a fetch that never got a record: the message as a status line, then
// the stop.
void NetFetchReportFailure(Source *source, const char *message);

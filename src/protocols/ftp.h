// The "ftp" protocol: an FTP client on VorlaneStream. Each fetch logs in over
// a control connection, fetches the file in binary mode over a passive data
// connection (USER, PASS, TYPE I, SIZE, PASV or over IPv6 EPSV, RETR), and
// when the server refuses RETR, changes into the path as a directory and turns its name list
// (CWD, NLST) into an HTML page of links. Exactly one command is in flight at
// a time; every step is a stream callback.
//
// Login: "anonymous" with the password from the environment variable "EMAIL"
// or a placeholder address when the URL has no user name; the URL's user and
// password when it has both; with a user name alone, a password the same
// user gave for the same host and port earlier in the run (once a login with
// it succeeded), else the authorization prompt. A document fetched with a
// password from the prompt or from that store is not cacheable.
//
// Resources: "ftp.dirheader" (default "<html><body><h2>FTP Directory</h2><ul>",
// with up to three "%s": path, site, path), "ftp.dirtrailer" (default
// "</ul></body></html>"), "ftp.open" ("Connecting to "), "ftp.read_unknown"
// (" bytes read so far."), "ftp.read_known" (" bytes remaining."), "ftp.done"
// ("FTP read finished."), "ftp.send" ("Sending request..."),
// "ftp.connectTimeout" (seconds each address of the control or data
// connection may take to open, default 30) and "ftp.idleTimeout" (seconds
// the fetch may wait with nothing arriving on either connection, default
// 120; not while the prompt is open). A fetch that runs out of either time
// ends with a message saying so.
//
// Safety rules of this client:
// - the user name, password, path and "EMAIL" are %-decoded and refused when
//   they hold CR, LF or NUL, and a command line longer than kFTPMaxCommand is
//   refused, so nothing from a URL can add a command;
// - the data connection goes only to the control connection's own address: a
//   PASV reply naming another host fails the fetch (over IPv6, EPSV names a
//   port only);
// - a SIZE that is negative or beyond the document limit is ignored, and the
//   document buffer grows with the data, never sized from the server's word;
// - a transfer ends well only when the data connection ended with at least
//   SIZE bytes and the end-of-transfer reply is not an error (a 426 or 451
//   fails it), so a cut-off document is never shown as complete or cached;
// - a reply is limited to kFTPMaxReply bytes and a listing or file to the
//   document limit (ctx->pipeline->max_document_size);
// - listing entries are percent-encoded in the links and escaped in the text;
// - Dismiss in the prompt stops the fetch with "FTP authorization cancelled",
//   so the source gives up its fetch slot.
// Failures stop the source with "ftp failure: " and the reason (the server's
// reply line when it refused a command), also sent as a status line first;
// a connection that never opened stops it with the stream's reason ("Could
// not find host NAME", "Could not connect to HOST:PORT: REASON").
#pragma once

#include <cstddef>
#include <string_view>

#include "foundation/list.h"
#include "protocols/netfetch.h"

struct BrowserContext;
struct MemPool;
struct MIMEHeader;
struct Source;
struct Request;
struct VorlaneStream;
struct AuthPrompt;

// A command line, CR LF included.
inline constexpr size_t kFTPMaxCommand = 2048;
// A reply (all lines of a multi-line one) from the control connection.
inline constexpr size_t kFTPMaxReply = 64 * 1024;

// One login given during the run (class pool; lives until exit).
struct FTPCredentials {
  char *user;
  char *password;  // "" when none
  char *host;
  int port;        // 21 when the URL had none
  bool confirmed;  // a login with it succeeded
};

// Class data, made once by FTPRegister.
struct FTPClass {
  MemPool *pool;  // the record, the texts and the credentials
  BrowserContext *ctx;
  const char *dir_header;
  const char *dir_trailer;
  const char *open_text;
  const char *read_unknown_text;
  const char *read_known_text;
  const char *done_text;
  const char *send_text;
  NetFetchTimes times;  // "ftp.connectTimeout", "ftp.idleTimeout"
  PoolList<FTPCredentials *> credentials;  // newest first
};

// Where the end of a control-connection reply is, found a few bytes at a
// time: each call examines only bytes it has not seen before.
struct FTPReplyScan {
  size_t line_start;  // start of the line being read
  size_t searched;    // bytes already searched for a line feed
  int code;           // of the first line; -1 until it is complete
};

enum class FTPReplyStatus { incomplete, complete, malformed };

struct FTPInfo;
// What to do with the reply to the command in flight.
using FTPStep = void (*)(FTPInfo *info, int code);

// One fetch; its pool holds the record, the decoded URL parts, commands and
// reply lines.
struct FTPInfo : NetFetch {
  FTPClass *klass;
  const char *host;
  int port;              // 21 when the URL has none
  const char *user;      // %-decoded; NULL when the URL has none
  const char *password;  // %-decoded; NULL when the URL has none
  const char *path;      // %-decoded; "/" when the URL has none

  FTPStep next_step;
  bool accept_errors;    // the reply goes to next_step whatever its code
  const char *command;   // the command in flight
  size_t command_length;
  const char *last_reply;  // first line of the last reply, for messages
  FTPCredentials *credentials;  // the stored login in use, or NULL
  AuthPrompt *prompt;

  VorlaneStream *control;
  char *reply;           // reply bytes not yet used (heap)
  size_t reply_length, reply_capacity;
  FTPReplyScan scan;

  VorlaneStream *data_stream;
  char *data;            // the document, or the name list and then the page (heap)
  size_t length, capacity;
  size_t expected;       // from SIZE, 0 when not known
  int data_reads;
  bool listing;          // NLST rather than RETR
  bool data_done;        // the data connection ended
  bool final_reply;      // the end-of-transfer reply came and was no error
  MIMEHeader *mime;
};

// Builds the class data and registers the "ftp" hooks.
void FTPRegister(BrowserContext *ctx);

// Scans buffer[0, length) for the end of the reply it starts with, going on
// from where the last call on scan stopped (scan zeroed with code -1 for a
// new reply; length only grows between calls). complete: *end is the length
// of the reply and scan->code its code. A reply is three digits and a blank
// (or a line end) on its first line, or, when a hyphen follows the digits,
// every line up to one that starts with the same digits and a blank.
// malformed: the first line is not of that form.
FTPReplyStatus FTPScanReply(FTPReplyScan *scan, const char *buffer, size_t length, size_t *end);

// The address and port of a 227 reply's text: the first six comma-separated
// numbers 0 to 255 after the code (port = fifth * 256 + sixth). False when
// there are none.
bool FTPParsePassive(std::string_view reply, unsigned char address[4], int *port);
// The port of a 229 reply's text (RFC 2428): "(", three delimiters, the port
// (1 to 65535), a fourth delimiter and ")"; the delimiter is one printable
// character, the same four times, not a digit. False otherwise.
bool FTPParseExtendedPassive(std::string_view reply, int *port);

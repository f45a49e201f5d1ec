#include "protocols/ftp.h"

#include <X11/Intrinsic.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "browser/auth.h"
#include "foundation/context.h"
#include "foundation/list.h"
#include "foundation/mempool.h"
#include "foundation/mime.h"
#include "foundation/resource.h"
#include "foundation/url.h"
#include "markup/ml.h"
#include "pipeline/registry.h"
#include "pipeline/io.h"
#include "pipeline/request.h"
#include "pipeline/source.h"
#include "pipeline/state.h"

static const char kCancelled[] = "FTP authorization cancelled";
// The anonymous password when "EMAIL" is not set; the hyphen asks servers
// to keep their replies short.
static const char kPlaceholderAddress[] = "-vorlane@example.net";
static constexpr size_t kChunk = 5120;
static constexpr size_t kReplyLineShown = 200;

static void ExpectReply(FTPInfo *info, FTPStep next, bool accept_errors);
static void Login(FTPInfo *info);
static void ReadData(FTPInfo *info);

// ---- small helpers -------------------------------------------------------

static bool HasLineBreakOrNul(const char *text, size_t length) {
  for (size_t i = 0; i < length; i++) {
    if (text[i] == '\r' || text[i] == '\n' || text[i] == '\0') return true;
  }
  return false;
}

static void Send(FTPInfo *info, const char *text) { SourceSendMessage(info->source, text); }

static void SendCount(FTPInfo *info, size_t count, const char *text) { NetFetchSendCount(info, count, text); }

// ---- records -------------------------------------------------------------

static void CloseStream(VorlaneStream **stream) {
  if (*stream) {
    VorlaneStream *s = *stream;
    *stream = nullptr;
    StreamDestroy(s);
  }
}

// The halt of the shared fetch record: the prompt and both connections go.
static void Halt(NetFetch *fetch) {
  auto *info = static_cast<FTPInfo *>(fetch);
  if (info->prompt) {
    AuthPrompt *prompt = info->prompt;
    info->prompt = nullptr;
    AuthDestroy(prompt);
  }
  CloseStream(&info->control);
  CloseStream(&info->data_stream);
}

static void StopInfo(FTPInfo *info) { NetFetchHalt(info); }

static void FreeInfo(FTPInfo *info) {
  StopInfo(info);
  std::free(info->reply);
  std::free(info->data);
  MIMEDestroy(info->mime);
  MPDestroy(info->pool);
}

// Ends the fetch with message (once). The message goes out as a status line
// too: document views show status lines, not the reason a fetch stopped.
static void Finish(FTPInfo *info, const char *message) { NetFetchFail(info, message); }

static void Fail(FTPInfo *info, const char *reason) {
  std::snprintf(info->message, sizeof info->message, "ftp failure: %s", reason);
  Finish(info, info->message);
}

// A heap buffer of the fetch grown to capacity bytes; when memory runs out
// the fetch fails.
static bool Grow(FTPInfo *info, char **buffer, size_t *capacity, size_t size) {
  auto *grown = static_cast<char *>(std::realloc(*buffer, size));
  if (grown == nullptr) {
    Fail(info, "out of memory");
    return false;
  }
  *buffer = grown;
  *capacity = size;
  return true;
}

// ---- control connection --------------------------------------------------

FTPReplyStatus FTPScanReply(FTPReplyScan *scan, const char *buffer, size_t length, size_t *end) {
  while (scan->searched < length) {
    const void *lf = std::memchr(buffer + scan->searched, '\n', length - scan->searched);
    if (lf == nullptr) {
      scan->searched = length;
      return FTPReplyStatus::incomplete;
    }
    size_t line_end = static_cast<size_t>(static_cast<const char *>(lf) - buffer) + 1;
    std::string_view line(buffer + scan->line_start, line_end - scan->line_start);
    scan->line_start = scan->searched = line_end;
    auto digits = [](std::string_view l) {
      return l.size() >= 4 && l[0] >= '0' && l[0] <= '9' && l[1] >= '0' && l[1] <= '9' && l[2] >= '0' &&
             l[2] <= '9';
    };
    auto last = [](char c) { return c == ' ' || c == '\r' || c == '\n'; };
    if (scan->code < 0) {
      if (!digits(line) || !(last(line[3]) || line[3] == '-')) return FTPReplyStatus::malformed;
      scan->code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
      if (line[3] == '-') continue;
      *end = line_end;
      return FTPReplyStatus::complete;
    }
    // Lines inside a multi-line reply may say anything, even start with
    // digits and a blank; only the first line's code and a blank end it.
    if (digits(line) && last(line[3]) &&
        (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0') == scan->code) {
      *end = line_end;
      return FTPReplyStatus::complete;
    }
  }
  return FTPReplyStatus::incomplete;
}

bool FTPParseExtendedPassive(std::string_view reply, int *port) {
  size_t open = reply.find('(');
  if (open == std::string_view::npos || reply.size() - open < 6) return false;
  std::string_view rest = reply.substr(open + 1);
  // Three delimiters, the port, a fourth delimiter; the delimiter is any
  // printable character but a digit.
  char d = rest[0];
  if (d < 33 || d > 126 || (d >= '0' && d <= '9') || rest[1] != d || rest[2] != d) return false;
  size_t i = 3;
  int value = 0, digits = 0;
  while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9' && digits < 6) {
    value = value * 10 + (rest[i++] - '0');
    digits++;
  }
  if (digits == 0 || digits > 5 || value < 1 || value > 65535) return false;
  if (i + 1 >= rest.size() || rest[i] != d || rest[i + 1] != ')') return false;
  *port = value;
  return true;
}

bool FTPParsePassive(std::string_view reply, unsigned char address[4], int *port) {
  size_t i = std::min<size_t>(3, reply.size());
  while (i < reply.size() && !(reply[i] >= '0' && reply[i] <= '9')) i++;
  int numbers[6];
  for (int k = 0; k < 6; k++) {
    if (k > 0) {
      if (i >= reply.size() || reply[i] != ',') return false;
      i++;
    }
    int v = 0, count = 0;
    while (i < reply.size() && reply[i] >= '0' && reply[i] <= '9' && count < 4) {
      v = v * 10 + (reply[i++] - '0');
      count++;
    }
    if (count == 0 || count > 3 || v > 255) return false;
    numbers[k] = v;
  }
  for (int k = 0; k < 4; k++) address[k] = static_cast<unsigned char>(numbers[k]);
  *port = numbers[4] * 256 + numbers[5];
  return true;
}

// The first line of the reply in [0, end), for messages: printable bytes only.
static const char *ReplyLine(FTPInfo *info, size_t end) {
  std::string line;
  for (size_t i = 0; i < end && line.size() < kReplyLineShown; i++) {
    char c = info->reply[i];
    if (c == '\r' || c == '\n') break;
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) line += c;
  }
  return MPStrDup(info->pool, line.c_str());
}

static void ReplyRead(VorlaneStream *stream, int n, void *closure);

// Hands the complete reply at the start of the buffer to its step, or reads
// on. Bytes after a reply (a server may send the next one at once) stay for
// the next.
static void TakeReply(FTPInfo *info) {
  size_t end = 0;
  FTPReplyStatus status = FTPScanReply(&info->scan, info->reply, info->reply_length, &end);
  if (status == FTPReplyStatus::malformed) {
    Fail(info, "malformed reply");
    return;
  }
  if (status == FTPReplyStatus::incomplete) {
    if (info->reply_length >= kFTPMaxReply) {
      Fail(info, "reply too long");
      return;
    }
    if (info->reply_capacity - info->reply_length < kChunk &&
        !Grow(info, &info->reply, &info->reply_capacity, info->reply_capacity + kChunk))
      return;
    NetFetchWatch(info);
    StreamRead(info->control, info->reply + info->reply_length, kChunk, ReplyRead, info);
    return;
  }
  int code = info->scan.code;
  info->last_reply = ReplyLine(info, end);
  // The reply is used up before its step runs: the step may wait for the
  // next one at once.
  FTPStep step = info->next_step;
  bool accept_errors = info->accept_errors;
  std::memmove(info->reply, info->reply + end, info->reply_length - end);
  info->reply_length -= end;
  info->scan = FTPReplyScan{0, 0, -1};
  info->next_step = nullptr;
  if (code >= 400 && !accept_errors) {
    Fail(info, info->last_reply);
    return;
  }
  step(info, code);
}

// A connection that never opened says why in the stream's own words
// ("Could not find host NAME"), or that it ran out of the connect time; a
// broken one is a read error.
static void ConnectionFailed(FTPInfo *info, VorlaneStream *stream, const char *otherwise) {
  if (const char *why = NetFetchConnectFailure(info, stream))
    Finish(info, MPStrDup(info->pool, why));
  else
    Fail(info, otherwise);
}

static void ReplyRead(VorlaneStream *stream, int n, void *closure) {
  auto *info = static_cast<FTPInfo *>(closure);
  if (n < 0) {
    ConnectionFailed(info, stream, "read error");
    return;
  }
  if (n == 0) {
    Fail(info, "the server closed the connection");
    return;
  }
  info->reply_length += static_cast<size_t>(n);
  TakeReply(info);
}

static void ExpectReply(FTPInfo *info, FTPStep next, bool accept_errors) {
  info->next_step = next;
  info->accept_errors = accept_errors;
  TakeReply(info);
}

static void CommandWritten(VorlaneStream *stream, int n, void *closure) {
  auto *info = static_cast<FTPInfo *>(closure);
  if (n < 0) {
    ConnectionFailed(info, stream, "write error");
    return;
  }
  ExpectReply(info, info->next_step, info->accept_errors);
}

// Sends "verb argument" and hands the reply to next. The argument may hold
// no line break (it would end the command and start another one), and the
// line must fit kFTPMaxCommand.
static void Command(FTPInfo *info, const char *verb, const char *argument, FTPStep next,
                    bool accept_errors) {
  std::string line = verb;
  if (argument != nullptr) {
    if (HasLineBreakOrNul(argument, std::strlen(argument))) {
      Fail(info, "line break in a command");
      return;
    }
    line += ' ';
    line += argument;
  }
  line += "\r\n";
  if (line.size() > kFTPMaxCommand) {
    Fail(info, "command too long");
    return;
  }
  info->command = MPStrNDup(info->pool, line.data(), line.size());
  info->command_length = line.size();
  info->next_step = next;
  info->accept_errors = accept_errors;
  Send(info, info->klass->send_text);
  if (info->stopped) return;
  NetFetchWatch(info);
  StreamWrite(info->control, info->command, info->command_length, CommandWritten, info);
}

// ---- the listing page ----------------------------------------------------

// The header resource is a format with up to three "%s" (path, site, path);
// any other directive is copied as it stands rather than given to printf.
static void AppendHeader(std::string &out, const char *format, const char *path, const char *site) {
  const char *args[] = {path, site, path};
  size_t next = 0;
  for (const char *p = format; *p; p++) {
    if (p[0] == '%' && p[1] == '%') {
      out += '%';
      p++;
    } else if (p[0] == '%' && p[1] == 's' && next < 3) {
      MLAppendEscaped(out, args[next++]);
      p++;
    } else {
      out += *p;
    }
  }
}

static void BuildListing(FTPInfo *info) {
  std::vector<std::string_view> names;
  std::string_view text(info->data ? info->data : "", info->length);
  size_t start = 0;
  for (size_t lf = text.find('\n'); lf != std::string_view::npos; lf = text.find('\n', start)) {
    std::string_view name = text.substr(start, lf - start);
    // Name lists come with CR LF line ends; the CR is no part of the name.
    if (!name.empty() && name.back() == '\r') name.remove_suffix(1);
    if (!name.empty()) names.push_back(name);
    start = lf + 1;
  }
  std::sort(names.begin(), names.end());

  MemPool *scratch = MPCreate();
  std::string site = info->user ? std::string(info->user) + "@" + info->host : info->host;
  // An IPv6 address goes in brackets, its colons as they are.
  const char *host_link = std::strchr(info->host, ':') ? URLHostForm(scratch, info->host)
                                                       : URLEscape(scratch, info->host, false);
  std::string site_link =
      info->user ? std::string(URLEscape(scratch, info->user, false)) + "@" + host_link : host_link;
  std::string prefix = "ftp://" + site_link + ":" + std::to_string(info->port);
  std::string_view path(info->path);
  size_t segment = 0;
  while (segment < path.size()) {
    size_t slash = path.find('/', segment);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > segment) {
      prefix += '/';
      prefix += URLEscape(scratch, std::string(path.substr(segment, slash - segment)).c_str(), false);
    }
    segment = slash + 1;
  }

  std::string page;
  AppendHeader(page, info->klass->dir_header, info->path, site.c_str());
  for (std::string_view name : names) {
    std::string plain(name);
    // Quoted: an unquoted value ends at the first blank or ">", and "--" in
    // it would open a comment.
    std::string href = prefix + '/' + URLEscape(scratch, plain.c_str(), false);
    page += "<li><a href=\"";
    MLAppendEscaped(page, href);
    page += "\">";
    MLAppendEscaped(page, name);
    page += "</a>\n";
  }
  page += info->klass->dir_trailer;
  MPDestroy(scratch);

  std::free(info->data);
  info->data = static_cast<char *>(MemAlloc(page.size() + 1));
  std::memcpy(info->data, page.c_str(), page.size() + 1);
  info->length = page.size();
  info->capacity = page.size() + 1;
}

// ---- transfer ------------------------------------------------------------

static bool Cacheable(const FTPInfo *info) { return info->credentials == nullptr; }

// Both halves of the end are in: the data connection ended and the server
// said the transfer went well.
static void MaybeFinish(FTPInfo *info) {
  if (!info->data_done || !info->final_reply) return;
  CloseStream(&info->control);
  NetFetchCancelTimer(info);
  info->finished = true;
  if (info->listing) {
    BuildListing(info);
    MIMEAddField(info->mime, "content-type", "text/html");
    MIMEAddField(info->mime, "x-url", RequestGetURL(info->request));
    SourceInit(info->source, Cacheable(info));
    if (!info->stopped) NetFetchEnd(info);
    return;
  }
  Send(info, info->klass->done_text);
  if (!info->stopped) NetFetchEnd(info);
}

static void TransferReply(FTPInfo *info, int code) {
  if (code >= 400) {
    Fail(info, info->last_reply);
    return;
  }
  if (code < 200) {
    ExpectReply(info, TransferReply, true);
    return;
  }
  info->final_reply = true;
  MaybeFinish(info);
}

static void DataRead(VorlaneStream *stream, int n, void *closure) {
  auto *info = static_cast<FTPInfo *>(closure);
  if (n < 0) {
    ConnectionFailed(info, stream, "data read error");
    return;
  }
  if (n == 0) {
    CloseStream(&info->data_stream);
    if (info->expected > 0 && info->length < info->expected) {
      std::snprintf(info->message, sizeof info->message, "transfer ended after %ld of %ld bytes",
                    static_cast<long>(info->length), static_cast<long>(info->expected));
      Fail(info, MPStrDup(info->pool, info->message));
      return;
    }
    info->data_done = true;
    MaybeFinish(info);
    return;
  }
  info->length += static_cast<size_t>(n);
  if (!info->listing) {
    if (info->data_reads % 10 == 0) {
      if (info->expected == 0)
        SendCount(info, info->length, info->klass->read_unknown_text);
      else
        SendCount(info, info->expected > info->length ? info->expected - info->length : 0,
                  info->klass->read_known_text);
      if (info->stopped) return;
    }
    // Without a size the consumers see the document at its end.
    if (info->expected > 0) {
      SourceAdd(info->source);
      if (info->stopped) return;
    }
  }
  info->data_reads++;
  ReadData(info);
}

static void ReadData(FTPInfo *info) {
  // One byte beyond the limit is asked for, so that a document of exactly
  // the limit still ends well and a longer one is noticed.
  size_t limit = info->ctx->pipeline->max_document_size;
  if (info->length > limit) {
    Fail(info, "document too large");
    return;
  }
  if (info->capacity - info->length < kChunk &&
      !Grow(info, &info->data, &info->capacity,
            std::min(std::max(info->capacity * 2, info->length + kChunk), limit + 1)))
    return;
  size_t room = std::min(kChunk, info->capacity - info->length);
  NetFetchWatch(info);
  StreamRead(info->data_stream, info->data + info->length, room, DataRead, info);
}

// RETR or NLST accepted: the data flows, and the end-of-transfer reply follows
// unless this reply was already it.
static void StartTransfer(FTPInfo *info, bool listing, int code) {
  info->listing = listing;
  if (!listing) {
    const char *type = ContentTypeFromName(info->ctx, info->path);
    MIMEAddField(info->mime, "content-type", type ? type : "text/plain");
    MIMEAddField(info->mime, "x-url", RequestGetURL(info->request));
    SourceInit(info->source, Cacheable(info));
    if (info->stopped) return;
  }
  if (code < 200) {
    ExpectReply(info, TransferReply, true);
    if (info->stopped) return;
  } else {
    info->final_reply = true;
  }
  ReadData(info);
}

// ---- login and commands ----------------------------------------------------

static void ListReply(FTPInfo *info, int code) { StartTransfer(info, true, code); }

static void DirectoryReply(FTPInfo *info, int) { Command(info, "NLST", nullptr, ListReply, false); }

static void RetrieveReply(FTPInfo *info, int code) {
  if (code < 400) {
    StartTransfer(info, false, code);
    return;
  }
  // A size the server gave for the path says nothing about its name list.
  info->expected = 0;
  Command(info, "CWD", info->path, DirectoryReply, false);
}

static void OpenData(FTPInfo *info, const char *host, int port) {
  info->data_stream = NetFetchConnect(info, host, port);
  if (info->data_stream == nullptr) {
    Fail(info, "no data connection");
    return;
  }
  Command(info, "RETR", info->path, RetrieveReply, true);
}

// The data connection goes to the address of the control connection's peer
// and nowhere else: a reply naming another host would make this client
// connect wherever the server (or whoever forged its reply) chose.
static void PassiveReply(FTPInfo *info, int code) {
  unsigned char a[4];
  int port = 0;
  if (code != 227 || !FTPParsePassive(info->last_reply, a, &port)) {
    Fail(info, "passive mode refused");
    return;
  }
  sockaddr_in peer{};
  socklen_t peer_length = sizeof peer;
  uint32_t named = (uint32_t{a[0]} << 24) | (uint32_t{a[1]} << 16) | (uint32_t{a[2]} << 8) | a[3];
  if (getpeername(info->control->fd, reinterpret_cast<sockaddr *>(&peer), &peer_length) != 0 ||
      peer.sin_family != AF_INET || ntohl(peer.sin_addr.s_addr) != named) {
    Fail(info, "passive address is not the server's");
    return;
  }
  char host[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &peer.sin_addr, host, sizeof host);
  OpenData(info, host, port);
}

// The same over IPv6 (RFC 2428): the reply names only a port, and the data
// connection goes to the control connection's peer by construction.
static void ExtendedPassiveReply(FTPInfo *info, int code) {
  int port = 0;
  if (code != 229 || !FTPParseExtendedPassive(info->last_reply, &port)) {
    Fail(info, "passive mode refused");
    return;
  }
  sockaddr_in6 peer{};
  socklen_t peer_length = sizeof peer;
  if (getpeername(info->control->fd, reinterpret_cast<sockaddr *>(&peer), &peer_length) != 0 ||
      peer.sin6_family != AF_INET6) {
    Fail(info, "no peer address");
    return;
  }
  char host[INET6_ADDRSTRLEN];
  inet_ntop(AF_INET6, &peer.sin6_addr, host, sizeof host);
  OpenData(info, host, port);
}

// PASV speaks of IPv4 addresses only; over IPv6 EPSV asks for a port.
static void Passive(FTPInfo *info) {
  sockaddr_storage peer{};
  socklen_t peer_length = sizeof peer;
  bool six = getpeername(info->control->fd, reinterpret_cast<sockaddr *>(&peer), &peer_length) == 0 &&
             peer.ss_family == AF_INET6;
  if (six)
    Command(info, "EPSV", nullptr, ExtendedPassiveReply, true);
  else
    Command(info, "PASV", nullptr, PassiveReply, true);
}

static void SizeReply(FTPInfo *info, int code) {
  info->expected = 0;
  if (code < 400) {
    const char *text = info->last_reply + 3;
    char *end = nullptr;
    long long size = std::strtoll(text, &end, 10);
    // A size the server cannot mean is no size.
    if (end != text && size > 0 && static_cast<unsigned long long>(size) <= info->ctx->pipeline->max_document_size)
      info->expected = static_cast<size_t>(size);
  }
  Passive(info);
}

static void TypeReply(FTPInfo *info, int) {
  if (info->credentials) info->credentials->confirmed = true;
  Command(info, "SIZE", info->path, SizeReply, true);
}

static void LoggedIn(FTPInfo *info, int) { Command(info, "TYPE", "I", TypeReply, false); }

static void UserReply(FTPInfo *info, int code) {
  // 230: logged in without a password; a PASS now would be refused.
  if (code == 230) {
    LoggedIn(info, code);
    return;
  }
  const char *password = nullptr;
  if (info->credentials) {
    password = info->credentials->password;
  } else if (info->password) {
    password = info->password;
  } else if (const char *email = std::getenv("EMAIL")) {
    password = email;
  } else {
    password = kPlaceholderAddress;
  }
  Command(info, "PASS", password, LoggedIn, false);
}

static void PromptAnswer(void *closure, char *user, char *password) {
  auto *info = static_cast<FTPInfo *>(closure);
  if (!user || !password) {
    XtFree(user);
    XtFree(password);
    // Left without a word, the source would keep its fetch slot and its
    // viewers would wait for a document that never comes.
    Finish(info, kCancelled);
    return;
  }
  FTPClass *klass = info->klass;
  auto *entry = MPNew<FTPCredentials>(klass->pool);
  entry->user = MPStrDup(klass->pool, user);
  entry->password = MPStrDup(klass->pool, password);
  // The typed password lives only in the store now.
  std::memset(password, 0, std::strlen(password));
  XtFree(user);
  XtFree(password);
  entry->host = MPStrDup(klass->pool, info->host);
  entry->port = info->port;
  klass->credentials.PushFront(entry);
  info->credentials = entry;
  AuthPrompt *prompt = info->prompt;
  info->prompt = nullptr;
  AuthDestroy(prompt);
  Login(info);
}

static FTPCredentials *FindConfirmed(FTPInfo *info) {
  for (FTPCredentials *entry : info->klass->credentials) {
    if (entry->confirmed && std::strcmp(entry->user, info->user) == 0 &&
        strcasecmp(entry->host, info->host) == 0 && entry->port == info->port)
      return entry;
  }
  return nullptr;
}

static void Login(FTPInfo *info) {
  const char *user = "anonymous";
  if (info->credentials) {
    user = info->credentials->user;
  } else if (info->user) {
    user = info->user;
    if (!info->password) {
      info->credentials = FindConfirmed(info);
      if (!info->credentials) {
        // Nothing is sent while the prompt is open, and the user may take
        // as long as they like.
        info->prompt = AuthCreate(info->ctx, "Enter password", info->user, PromptAnswer, info);
        if (info->prompt) {
          NetFetchCancelTimer(info);
          return;
        }
      }
    }
  }
  Command(info, "USER", user, UserReply, false);
}

static void Greeting(FTPInfo *info, int) { Login(info); }

// ---- hooks -----------------------------------------------------------------

// The decoded text of a URL part, or NULL (with *bad set) when it holds a
// byte no command may carry or could never fit one.
static const char *Decoded(MemPool *pool, const char *text, bool *bad) {
  if (text == nullptr) return nullptr;
  size_t length = 0;
  char *decoded = URLDecodePart(pool, text, &length);
  if (HasLineBreakOrNul(decoded, length) || length > kFTPMaxCommand) *bad = true;
  return decoded;
}

static void *FTPInit(Source *source, Request *request, void *closure) {
  auto *klass = static_cast<FTPClass *>(closure);
  const URLParts *url = RequestGetParts(request);
  MemPool *pool = MPCreate();
  auto *info = MPNew<FTPInfo>(pool);
  NetFetchSetUp(info, pool, source, request, "FTP", klass->times, Halt);
  info->klass = klass;
  info->mime = MIMECreate();
  info->scan = FTPReplyScan{0, 0, -1};
  info->host = MPStrDup(pool, url->hostname ? url->hostname : "");
  info->port = url->port ? url->port : 21;
  bool bad = false;
  info->user = Decoded(pool, url->username, &bad);
  info->password = Decoded(pool, url->password, &bad);
  info->path = Decoded(pool, url->filename ? url->filename : "/", &bad);
  if (bad || *info->host == '\0') {
    // Nothing of such a URL reaches a server.
    const char *reason = bad ? "ftp failure: URL not usable in an FTP command" : "ftp failure: no host";
    NetFetchReportFailure(source, reason);
    FreeInfo(info);
    return nullptr;
  }

  std::snprintf(info->message, sizeof info->message, "%s %s", klass->open_text, info->host);
  Send(info, info->message);
  info->control = NetFetchConnect(info, info->host, info->port);
  if (info->control == nullptr) {
    // A port that cannot exist: nothing to connect to.
    NetFetchReportFailure(source, "ftp failure: no connection");
    FreeInfo(info);
    return nullptr;
  }
  ExpectReply(info, Greeting, false);
  return info;
}

static void FTPStop(void *instance) { StopInfo(static_cast<FTPInfo *>(instance)); }

static void FTPDestroy(void *instance) { FreeInfo(static_cast<FTPInfo *>(instance)); }

static void FTPClassDestroy(void *closure) {
  auto *klass = static_cast<FTPClass *>(closure);
  // Passwords do not outlive the program in freed memory either.
  for (FTPCredentials *entry : klass->credentials) {
    std::memset(entry->password, 0, std::strlen(entry->password));
  }
  MPDestroy(klass->pool);
}

static void FTPGetData(void *instance, const char **data, size_t *length, MIMEHeader **mime) {
  auto *info = static_cast<FTPInfo *>(instance);
  *data = info->data ? info->data : "";
  *length = info->length;
  *mime = info->mime;
}

static const SourceHooks kFTPHooks = {
    .name = "ftp",
    .closure = nullptr,
    .init = FTPInit,
    .stop = FTPStop,
    .destroy = FTPDestroy,
    .class_destroy = FTPClassDestroy,
    .getdata = FTPGetData,
    .fix_url = nullptr,
};

static const char *Text(BrowserContext *ctx, MemPool *pool, const char *key, const char *fallback) {
  return NetFetchText(ctx, pool, key, fallback);
}

void FTPRegister(BrowserContext *ctx) {
  MemPool *pool = MPCreate();
  auto *klass = MPNew<FTPClass>(pool);
  klass->pool = pool;
  klass->ctx = ctx;
  klass->dir_header = Text(ctx, pool, "ftp.dirheader", "<html><body><h2>FTP Directory</h2><ul>");
  klass->dir_trailer = Text(ctx, pool, "ftp.dirtrailer", "</ul></body></html>");
  klass->open_text = Text(ctx, pool, "ftp.open", "Connecting to ");
  klass->read_unknown_text = Text(ctx, pool, "ftp.read_unknown", " bytes read so far.");
  klass->read_known_text = Text(ctx, pool, "ftp.read_known", " bytes remaining.");
  klass->done_text = Text(ctx, pool, "ftp.done", "FTP read finished.");
  klass->send_text = Text(ctx, pool, "ftp.send", "Sending request...");
  klass->times = NetFetchReadTimes(ctx, "ftp.connectTimeout", "ftp.idleTimeout");
  klass->credentials.Init(pool);
  SourceHooks hooks = kFTPHooks;
  hooks.closure = klass;
  ProtocolRegister(ctx, &hooks);
}

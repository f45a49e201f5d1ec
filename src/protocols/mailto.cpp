#include "protocols/mailto.h"

#include <X11/Intrinsic.h>
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "foundation/context.h"
#include "foundation/list.h"
#include "foundation/mempool.h"
#include "foundation/mime.h"
#include "foundation/resource.h"
#include "foundation/url.h"
#include "markup/ml.h"
#include "pipeline/registry.h"
#include "pipeline/request.h"
#include "pipeline/source.h"
#include "pipeline/task.h"

namespace {

constexpr const char *kDefaultMailer = "sendmail -t -i";
constexpr const char *kFormAction = "x-mailtoaction:void";
constexpr const char *kKeyField = "MailKey";
constexpr size_t kKeyBytes = 16;

// The form's fields, in the order of the page and of the mail's lines.
struct MailField {
  const char *name;
  const char *element;
};
constexpr MailField kFields[] = {
    {"From", "INPUT size=64"},
    {"To", "INPUT size=64"},
    {"Cc", "INPUT size=64"},
    {"Subject", "INPUT size=64"},
    {"Message", "TEXTAREA rows=20 cols=64"},
};
constexpr size_t kFieldCount = std::size(kFields);
static_assert(kFieldCount == kMailtoFieldCount);
enum FieldIndex : size_t { kFrom, kTo, kCc, kSubject, kMessage };

}  // namespace

struct MailSend;
struct MailtoInfo;

struct MailtoClass {
  MemPool *pool;
  BrowserContext *ctx;
  PoolList<MailtoInfo *> pages;  // every live page, whose keys a submission may carry
  PoolList<MailSend *> sends;    // every send whose mailer has not finished
};

// What the instances of both handlers begin with: one document, made in one
// piece by one task.
struct MailtoDocument {
  MemPool *pool;
  Source *source;
  BrowserContext *ctx;
  Request *request;
  MailtoClass *klass;  // of a form page: NULL once the class is gone
  Task *task;
  char *data;
  size_t length;
  MIMEHeader *mime;
};

struct MailtoInfo {
  MailtoDocument doc;
  const char *url;
  // The fields' values as the page was made (From, To, Cc, Subject,
  // Message), each with its length (a decoded URL may hold NUL bytes).
  const char *values[kFieldCount];
  size_t lengths[kFieldCount];
  char key[2 * kKeyBytes + 1];  // "" when no random key could be made
};

struct MailtoActionInfo {
  MailtoDocument doc;
  MailSend *send;  // the mailer run whose result this document shows, or NULL
};

// One run of the mailer. It has a life of its own: a mail whose sending has
// begun is not cut short when the user closes its result document.
struct MailSend {
  MemPool *pool;
  MailtoClass *klass;
  MailtoActionInfo *info;  // NULL once nobody waits for the result
  const char *command;
  const char *message;
  size_t length, written;
  int input_fd;   // the mailer's standard input, -1 once closed
  int status_fd;  // where the waiting process reports, -1 once closed
  XtInputId input_id, status_id;
  int write_error;  // errno of the write that failed, 0 without one
  // {0, wait status} or {1, errno of a fork that failed}.
  int report[2];
  size_t report_length;
};

// ------------------------------------------------------------ documents

template <typename T>
static T *DocumentCreate(Source *source, Request *request, MailtoClass *klass, const char *type) {
  MemPool *pool = MPCreate();
  auto *info = MPNew<T>(pool);
  MailtoDocument &doc = info->doc;
  doc.pool = pool;
  doc.source = source;
  doc.ctx = SourceGetContext(source);
  doc.request = request;
  doc.klass = klass;
  doc.mime = MIMECreate();
  MIMEAddField(doc.mime, "content-type", type);
  MIMEAddField(doc.mime, "x-url", RequestGetURL(request));
  return info;
}

static void DocumentAnswer(MailtoDocument *doc, std::string_view text) {
  doc->data = MPStrNDup(doc->pool, text.data(), text.size());
  doc->length = text.size();
  SourceInit(doc->source, false);
  SourceEnd(doc->source);
}

static void DocumentStop(MailtoDocument *doc) {
  TaskRemove(doc->ctx, doc->task);
  doc->task = nullptr;
}

static void DocumentDestroy(MailtoDocument *doc) {
  DocumentStop(doc);
  MIMEDestroy(doc->mime);
  MPDestroy(doc->pool);
}

static void DocumentGetData(MailtoDocument *doc, const char **data, size_t *length, MIMEHeader **mime) {
  *data = doc->data;
  *length = doc->length;
  *mime = doc->mime;
}

// ---------------------------------------------------------------- the form

static void MakeKey(char *key) {
  unsigned char bytes[kKeyBytes];
  key[0] = '\0';
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return;
  for (size_t i = 0; i < kKeyBytes; i++) std::snprintf(key + 2 * i, 3, "%02x", bytes[i]);
}

static void AppendAttribute(std::string &out, const char *name, std::string_view value) {
  out += name;
  out += "=\"";
  MLAppendEscaped(out, value);
  out += '"';
}

static std::string BuildForm(const MailtoInfo *info) {
  std::string out =
      "<HTML>\n<HEAD>\n<TITLE>Vorlane Mail</TITLE>\n</HEAD>\n"
      "<BODY>\n<H1>Vorlane Mail</H1>\n<HR>\n"
      "<FORM action=\"";
  out += kFormAction;
  out += "\">\n<TABLE>\n";
  for (size_t i = 0; i < kFieldCount; i++) {
    out += "<TR><TD>\n<P>";
    out += kFields[i].name;
    out += ":</TD><TD>\n<";
    out += kFields[i].element;
    out += ' ';
    AppendAttribute(out, "name", kFields[i].name);
    out += ' ';
    AppendAttribute(out, "type", "text");
    out += ' ';
    AppendAttribute(out, "value", std::string_view(info->values[i], info->lengths[i]));
    out += ">";
    // The text area's content runs to its end tag: without one the rest of
    // the page, buttons included, would become its text.
    if (i == kMessage) out += "</TEXTAREA>";
    out += "\n</TD></TR>\n";
  }
  out += "</TABLE>\n";
  // Outside the table, whose first layout pass would record a hidden field
  // a second time.
  out += "<INPUT type=hidden name=";
  out += kKeyField;
  out += ' ';
  AppendAttribute(out, "value", info->key);
  out += ">\n";
  out += "<INPUT type=submit name=SendMail value=\"Send mail\">\n";
  out += "<INPUT type=submit name=Cancel value=\"Cancel\">\n";
  out += "</FORM>\n</BODY>\n</HTML>\n";
  return out;
}

static void FormStep(void *closure) {
  auto *info = static_cast<MailtoInfo *>(closure);
  info->doc.task = nullptr;
  DocumentAnswer(&info->doc, BuildForm(info));
}

static void SetValue(MailtoInfo *info, size_t field, std::string_view value) {
  info->values[field] = MPStrNDup(info->doc.pool, value.data(), value.size());
  info->lengths[field] = value.size();
}

static MailtoInfo *MailtoInit(Source *source, Request *request, MailtoClass *klass) {
  const char *url = RequestGetURL(request);
  if (std::strchr(url, ':') == nullptr) return nullptr;
  auto *info = DocumentCreate<MailtoInfo>(source, request, klass, "text/html");
  info->url = url;
  const MailtoURL mail = MailtoParseURL(url);
  const char *from = ResourceGetString(info->doc.ctx, "user.email");
  const char *base = request->base;
  SetValue(info, kFrom, from != nullptr ? from : "");
  SetValue(info, kTo, mail.to);
  SetValue(info, kCc, mail.cc);
  SetValue(info, kSubject, mail.has_subject ? std::string_view(mail.subject) : base != nullptr ? base : "");
  SetValue(info, kMessage, mail.body);
  MakeKey(info->key);
  klass->pages.PushBack(info);
  info->doc.task = TaskSchedule(info->doc.ctx, FormStep, info);
  return info;
}

static void MailtoDestroy(MailtoInfo *info) {
  if (info->doc.klass != nullptr) info->doc.klass->pages.Remove(info);
  DocumentDestroy(&info->doc);
}

// ------------------------------------------------------------- submissions

// Percent-decoding of a mailto URL's parts: "+" is a plus sign there.
static std::string URLDecode(MemPool *pool, std::string_view text) {
  size_t length = 0;
  char *decoded = URLDecodePart(pool, std::string(text).c_str(), &length);
  return std::string(decoded, length);
}

static void AppendAddresses(std::string &list, const std::string &addresses) {
  if (addresses.empty()) return;
  if (!list.empty()) list += ", ";
  list += addresses;
}

MailtoURL MailtoParseURL(std::string_view url) {
  MemPool *pool = MPCreate();
  MailtoURL mail;
  if (size_t colon = url.find(':'); colon != std::string_view::npos) url.remove_prefix(colon + 1);
  url = url.substr(0, url.find('#'));
  const size_t question = url.find('?');
  mail.to = URLDecode(pool, url.substr(0, question));
  std::string_view fields = question == std::string_view::npos ? std::string_view() : url.substr(question + 1);
  bool has_body = false;
  while (!fields.empty()) {
    const size_t amp = fields.find('&');
    const std::string_view field = fields.substr(0, amp);
    fields = amp == std::string_view::npos ? std::string_view() : fields.substr(amp + 1);
    const size_t eq = field.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string name = URLDecode(pool, field.substr(0, eq));
    const std::string value = URLDecode(pool, field.substr(eq + 1));
    if (strcasecmp(name.c_str(), "to") == 0) {
      AppendAddresses(mail.to, value);
    } else if (strcasecmp(name.c_str(), "cc") == 0) {
      AppendAddresses(mail.cc, value);
    } else if (strcasecmp(name.c_str(), "subject") == 0 && !mail.has_subject) {
      mail.subject = value;
      mail.has_subject = true;
    } else if (strcasecmp(name.c_str(), "body") == 0 && !has_body) {
      mail.body = value;
      has_body = true;
    }
  }
  MPDestroy(pool);
  return mail;
}

// "+" is a blank in form data; the value may hold any byte, NUL included.
static std::string FormDecode(MemPool *pool, std::string_view text) {
  std::string spaced;
  for (char c : text) {
    if (c == '+') spaced += "%20";
    else spaced += c;
  }
  size_t length = 0;
  char *decoded = URLDecodePart(pool, spaced.c_str(), &length);
  return std::string(decoded, length);
}

MailtoSubmission MailtoParseSubmission(std::string_view data) {
  MemPool *pool = MPCreate();
  MailtoSubmission form;
  bool key_seen = false;
  while (!data.empty()) {
    size_t amp = data.find('&');
    std::string_view pair = data.substr(0, amp);
    data = amp == std::string_view::npos ? std::string_view() : data.substr(amp + 1);
    size_t eq = pair.find('=');
    std::string name = FormDecode(pool, pair.substr(0, eq));
    std::string value = eq == std::string_view::npos ? "" : FormDecode(pool, pair.substr(eq + 1));
    if (name == "SendMail") {
      form.send = true;
    } else if (name == "Cancel") {
      form.cancel = true;
    } else if (name == kKeyField) {
      if (!key_seen) form.key = value;
      key_seen = true;
    } else {
      for (size_t i = 0; i < kFieldCount; i++) {
        if (name != kFields[i].name || form.seen[i]) continue;
        form.values[i] = value;
        form.seen[i] = true;
      }
    }
  }
  MPDestroy(pool);
  return form;
}

// The live form page a submission names through its base and key, or NULL.
static MailtoInfo *FromLivePage(MailtoClass *klass, const char *base, const std::string &key) {
  if (key.empty()) return nullptr;
  for (MailtoInfo *page : klass->pages) {
    if (std::strcmp(page->url, base) == 0 && key == page->key) return page;
  }
  return nullptr;
}

static std::string WithoutBlanks(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') out += c;
  }
  return out;
}

// A header value the page was made with that held a line break, and that the
// user left as it was: a one-line field may have joined its lines, which
// would hide the break from MailtoRefusal. "" when there is none.
static std::string PageRefusal(const MailtoInfo *page, const MailtoSubmission &form) {
  for (size_t i = 0; i < kFieldCount; i++) {
    const std::string_view initial(page->values[i], page->lengths[i]);
    if (i == kMessage || initial.find_first_of("\r\n") == std::string_view::npos) continue;
    if (WithoutBlanks(initial) == WithoutBlanks(form.values[i]))
      return std::string("mail not sent: the ") + kFields[i].name + " field holds a line break";
  }
  return "";
}

// The page of a submission the user made on one of the pages generated here,
// with all of its fields and one of its buttons; NULL for anything else.
static MailtoInfo *FromMailForm(MailtoActionInfo *info, MailtoSubmission *form) {
  const Request *request = info->doc.request;
  if (!request->user_action || request->base == nullptr || request->body == nullptr ||
      request->body_length < 0 || strncasecmp(request->base, "mailto:", 7) != 0) {
    return nullptr;
  }
  *form = MailtoParseSubmission(std::string_view(request->body, static_cast<size_t>(request->body_length)));
  if (!form->send && !form->cancel) return nullptr;
  for (bool seen : form->seen) {
    if (!seen) return nullptr;
  }
  return FromLivePage(info->doc.klass, request->base, form->key);
}

// A line break in a header value would start a header line of its own (a
// hidden Bcc, say).
std::string MailtoRefusal(const MailtoSubmission &form) {
  for (size_t i = 0; i < kFieldCount; i++) {
    if (i == kMessage) continue;
    if (form.values[i].find_first_of("\r\n") != std::string::npos)
      return std::string("mail not sent: the ") + kFields[i].name + " field holds a line break";
  }
  return "";
}

// A text area's lines may come with CR LF; a mail handed to a local mailer
// has plain line feeds.
std::string MailtoCompose(const MailtoSubmission &form) {
  std::string out;
  for (size_t i = 0; i < kFieldCount; i++) {
    if (i == kMessage || form.values[i].empty()) continue;
    out += kFields[i].name;
    out += ": ";
    out += form.values[i];
    out += '\n';
  }
  out += "X-Mailer: Vorlane\n\n";
  const std::string &text = form.values[kMessage];
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  out += '\n';
  return out;
}

// ------------------------------------------------------------ the mailer

// Runs in a child of the program. The program's SIGCHLD handler reaps every
// child of its own, and would take the mailer's exit status with it: so this
// child starts the mailer as its own child, waits for it and writes how it
// ended to report_fd.
[[noreturn]] static void RunMailer(const char *command, int mail_fd, int report_fd) {
  signal(SIGCHLD, SIG_DFL);
  int report[2] = {0, 0};
  pid_t pid = fork();
  if (pid == 0) {
    if (mail_fd != STDIN_FILENO) dup2(mail_fd, STDIN_FILENO);
    else fcntl(STDIN_FILENO, F_SETFD, 0);
    close_range(3, ~0U, 0);
    signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execl("/bin/sh", "sh", "-c", command, static_cast<char *>(nullptr));
    _exit(127);
  }
  if (pid < 0) {
    report[0] = 1;
    report[1] = errno;
  } else {
    close(mail_fd);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    report[1] = status;
  }
  ssize_t ignored = write(report_fd, report, sizeof report);
  (void)ignored;
  _exit(0);
}

static std::string Outcome(const MailSend *send) {
  char text[512];
  const int status = send->report[1];
  if (send->report_length < sizeof send->report) {
    return "mail may not have been sent: the mailer's exit status was lost";
  } else if (send->report[0] == 1) {
    return "popen() failed";
  } else if (WIFSIGNALED(status)) {
    std::snprintf(text, sizeof text, "mail not sent: the mailer \"%s\" was killed by signal %d", send->command,
                  WTERMSIG(status));
  } else if (!WIFEXITED(status)) {
    std::snprintf(text, sizeof text, "mail not sent: the mailer \"%s\" ended with status %d", send->command,
                  status);
  } else if (WEXITSTATUS(status) == 126 || WEXITSTATUS(status) == 127) {
    // What the shell answers for a command it cannot find or run.
    std::snprintf(text, sizeof text, "mail not sent: the mailer \"%s\" could not be started (exit status %d)",
                  send->command, WEXITSTATUS(status));
  } else if (WEXITSTATUS(status) > 128 && WEXITSTATUS(status) < 128 + NSIG) {
    // The shell's way of saying that the command it ran was killed.
    std::snprintf(text, sizeof text, "mail not sent: the mailer \"%s\" exited with status %d (killed by signal %d)",
                  send->command, WEXITSTATUS(status), WEXITSTATUS(status) - 128);
  } else if (WEXITSTATUS(status) != 0) {
    std::snprintf(text, sizeof text, "mail not sent: the mailer \"%s\" exited with status %d", send->command,
                  WEXITSTATUS(status));
  } else if (send->write_error != 0) {
    std::snprintf(text, sizeof text, "mail not sent: the mailer \"%s\" stopped reading the message (%s)",
                  send->command, std::strerror(send->write_error));
  } else {
    return "mail sent";
  }
  return text;
}

static void CloseInput(MailSend *send) {
  if (send->input_fd < 0) return;
  XtRemoveInput(send->input_id);
  close(send->input_fd);
  send->input_fd = -1;
}

static void CloseStatus(MailSend *send) {
  if (send->status_fd < 0) return;
  XtRemoveInput(send->status_id);
  close(send->status_fd);
  send->status_fd = -1;
}

static void SendDestroy(MailSend *send) {
  CloseInput(send);
  CloseStatus(send);
  if (send->info != nullptr) send->info->send = nullptr;
  send->klass->sends.Remove(send);
  MPDestroy(send->pool);
}

static void SendFinish(MailSend *send) {
  std::string outcome = Outcome(send);
  MailtoActionInfo *info = send->info;
  SendDestroy(send);
  if (info != nullptr) DocumentAnswer(&info->doc, outcome);
}

// The pipe takes what it can; the rest waits for the next readiness.
static void InputReady(XtPointer closure, int *, XtInputId *) {
  auto *send = static_cast<MailSend *>(closure);
  while (send->written < send->length) {
    ssize_t n = write(send->input_fd, send->message + send->written, send->length - send->written);
    if (n > 0) {
      send->written += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return;
    } else {
      send->write_error = n < 0 ? errno : EIO;
      break;
    }
  }
  // End of input: the mailer may deliver now.
  CloseInput(send);
}

static void StatusReady(XtPointer closure, int *, XtInputId *) {
  auto *send = static_cast<MailSend *>(closure);
  auto *report = reinterpret_cast<char *>(send->report);
  ssize_t n = read(send->status_fd, report + send->report_length, sizeof send->report - send->report_length);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n > 0) {
    send->report_length += static_cast<size_t>(n);
    if (send->report_length < sizeof send->report) return;
  }
  // The mailer is gone: what it did not take it never will.
  if (send->input_fd >= 0) {
    send->write_error = EPIPE;
    CloseInput(send);
  }
  SendFinish(send);
}

// Starts the mailer with message waiting for its standard input. NULL when no
// process could be made.
static MailSend *SendStart(MailtoClass *klass, const char *command, const std::string &message) {
  int mail[2], report[2];
  if (pipe2(mail, O_CLOEXEC) != 0) return nullptr;
  if (pipe2(report, O_CLOEXEC) != 0) {
    close(mail[0]);
    close(mail[1]);
    return nullptr;
  }
  pid_t pid = fork();
  if (pid == 0) {
    close(mail[1]);
    close(report[0]);
    RunMailer(command, mail[0], report[1]);
  }
  close(mail[0]);
  close(report[1]);
  if (pid < 0) {
    close(mail[1]);
    close(report[0]);
    return nullptr;
  }
  fcntl(mail[1], F_SETFL, fcntl(mail[1], F_GETFL) | O_NONBLOCK);
  fcntl(report[0], F_SETFL, fcntl(report[0], F_GETFL) | O_NONBLOCK);
  MemPool *pool = MPCreate();
  auto *send = MPNew<MailSend>(pool);
  send->pool = pool;
  send->klass = klass;
  send->command = MPStrDup(pool, command);
  send->message = MPStrNDup(pool, message.data(), message.size());
  send->length = message.size();
  send->input_fd = mail[1];
  send->status_fd = report[0];
  XtAppContext app = klass->ctx->app;
  send->input_id = XtAppAddInput(app, send->input_fd, reinterpret_cast<XtPointer>(XtInputWriteMask), InputReady, send);
  send->status_id = XtAppAddInput(app, send->status_fd, reinterpret_cast<XtPointer>(XtInputReadMask), StatusReady, send);
  klass->sends.PushBack(send);
  return send;
}

// ------------------------------------------------------------- the action

static void ActionStep(void *closure) {
  auto *info = static_cast<MailtoActionInfo *>(closure);
  MailtoDocument *doc = &info->doc;
  doc->task = nullptr;
  MailtoSubmission form;
  const MailtoInfo *page = FromMailForm(info, &form);
  if (page == nullptr) return DocumentAnswer(doc, "unexpected input_data");
  if (form.cancel) return DocumentAnswer(doc, "mail cancelled by the user");
  if (std::string refusal = MailtoRefusal(form); !refusal.empty()) return DocumentAnswer(doc, refusal);
  if (std::string refusal = PageRefusal(page, form); !refusal.empty()) return DocumentAnswer(doc, refusal);
  const char *command = ResourceGetString(doc->ctx, "mailto.mailer");
  if (command == nullptr) command = kDefaultMailer;
  if (command[std::strspn(command, " \t")] == '\0')
    return DocumentAnswer(doc, "mail not sent: no mail program is set (mailto.mailer is empty)");
  MailSend *send = SendStart(doc->klass, command, MailtoCompose(form));
  if (send == nullptr) return DocumentAnswer(doc, "popen() failed");
  send->info = info;
  info->send = send;
}

static MailtoActionInfo *ActionInit(Source *source, Request *request, MailtoClass *klass) {
  auto *info = DocumentCreate<MailtoActionInfo>(source, request, klass, "text/plain");
  info->doc.task = TaskSchedule(info->doc.ctx, ActionStep, info);
  return info;
}

// A mail being sent goes on; only its result has nobody to go to.
static void ActionStop(MailtoActionInfo *info) {
  DocumentStop(&info->doc);
  if (info->send != nullptr) {
    info->send->info = nullptr;
    info->send = nullptr;
  }
}

static void ActionDestroy(MailtoActionInfo *info) {
  ActionStop(info);
  DocumentDestroy(&info->doc);
}

// ------------------------------------------------------------------ hooks

static void *InitHook(Source *source, Request *request, void *closure) {
  return MailtoInit(source, request, static_cast<MailtoClass *>(closure));
}
static void StopHook(void *instance) { DocumentStop(&static_cast<MailtoInfo *>(instance)->doc); }
static void DestroyHook(void *instance) { MailtoDestroy(static_cast<MailtoInfo *>(instance)); }
static void GetDataHook(void *instance, const char **data, size_t *length, MIMEHeader **mime) {
  DocumentGetData(&static_cast<MailtoInfo *>(instance)->doc, data, length, mime);
}

static void *ActionInitHook(Source *source, Request *request, void *closure) {
  return ActionInit(source, request, static_cast<MailtoClass *>(closure));
}
static void ActionStopHook(void *instance) { ActionStop(static_cast<MailtoActionInfo *>(instance)); }
static void ActionDestroyHook(void *instance) { ActionDestroy(static_cast<MailtoActionInfo *>(instance)); }
static void ActionGetDataHook(void *instance, const char **data, size_t *length, MIMEHeader **mime) {
  DocumentGetData(&static_cast<MailtoActionInfo *>(instance)->doc, data, length, mime);
}

// Mails still being sent lose their watchers (the mailers run on by
// themselves); pages still alive forget the class.
static void ClassDestroy(void *closure) {
  auto *klass = static_cast<MailtoClass *>(closure);
  while (!klass->sends.Empty()) SendDestroy(klass->sends.Front());
  for (MailtoInfo *page : klass->pages) page->doc.klass = nullptr;
  MPDestroy(klass->pool);
}

static const SourceHooks kMailtoHooks = {
    .name = "mailto",
    .closure = nullptr,
    .init = InitHook,
    .stop = StopHook,
    .destroy = DestroyHook,
    .class_destroy = ClassDestroy,
    .getdata = GetDataHook,
    .fix_url = nullptr,
};

static const SourceHooks kActionHooks = {
    .name = "x-mailtoaction",
    .closure = nullptr,
    .init = ActionInitHook,
    .stop = ActionStopHook,
    .destroy = ActionDestroyHook,
    .class_destroy = nullptr,
    .getdata = ActionGetDataHook,
    .fix_url = nullptr,
};

void MailtoRegister(BrowserContext *ctx) {
  MemPool *pool = MPCreate();
  auto *klass = MPNew<MailtoClass>(pool);
  klass->pool = pool;
  klass->ctx = ctx;
  klass->pages.Init(pool);
  klass->sends.Init(pool);
  SourceHooks hooks = kMailtoHooks;
  hooks.closure = klass;
  ProtocolRegister(ctx, &hooks);
  hooks = kActionHooks;
  hooks.closure = klass;
  ProtocolRegister(ctx, &hooks);
}

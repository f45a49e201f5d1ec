#include "protocols/mailto.h"

#include <strings.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/mempool.h"
#include "foundation/url.h"
#include "html/html.h"
#include "html/dump.h"
#include "markup/ml.h"
#include "html/html_helpers.h"
#include "protocols/fetch_helpers.h"

namespace {

constexpr const char *kPage = "http://example.org/page.html";
constexpr const char *kAddress = "mailto:someone@example.org";

// The five fields of the mail form, in its order.
struct Fields {
  std::string from = "", to = "someone@example.org", cc = "", subject = kPage, message = "line one\nline two";
};

// The form's data as a submission encodes it (names as they are, values in
// form mode), with the pressed button last.
std::string Encode(const Fields &f, const std::string &key, const std::string &button = "SendMail") {
  MemPool *pool = MPCreate();
  std::string out;
  const std::pair<const char *, const std::string *> pairs[] = {
      {"From", &f.from}, {"To", &f.to}, {"Cc", &f.cc}, {"Subject", &f.subject}, {"Message", &f.message}};
  for (const auto &[name, value] : pairs) {
    out += std::string(name) + "=" + URLEscape(pool, value->c_str(), true) + "&";
  }
  out += "MailKey=" + key;
  if (button == "SendMail") out += "&SendMail=Send+mail";
  if (button == "Cancel") out += "&Cancel=Cancel";
  MPDestroy(pool);
  return out;
}

// The value of the hidden key field of a generated page.
std::string KeyOf(const std::string &page) {
  const std::string start = "<INPUT type=hidden name=MailKey value=\"";
  size_t at = page.find(start);
  if (at == std::string::npos) return "";
  at += start.size();
  return page.substr(at, page.find('"', at) - at);
}

class MailtoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = TestTempDir();
    // Records its standard input, then exits with the status written in
    // dir/status (0 without it).
    Script("mailer", "cat > " + dir + "/mail\nexit $(cat " + dir + "/status 2>/dev/null || echo 0)\n");
  }
  void TearDown() override {
    fetches.Clear();
    if (ctx != nullptr) TestContextDestroy(ctx);
  }
  void Script(const std::string &name, const std::string &body) {
    std::string path = dir + "/" + name;
    TestWriteFile(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
  }
  // A context whose resources are the given lines (by default: the recording
  // mailer), in place of the one before.
  void Start(const std::string &resources = "") {
    fetches.Clear();
    if (ctx != nullptr) TestContextDestroy(ctx);
    ctx = TestContext(false, resources.empty() ? "mailto.mailer: " + dir + "/mailer\n" : resources);
  }
  // Starts a fetch of url with base; the request is changed by adjust first.
  fh::Fetch *Open(const std::string &url, const char *base, const std::function<void(Request *)> &adjust = {}) {
    Request *request = RequestCreate(ctx, url.c_str(), base);
    EXPECT_NE(request, nullptr) << url;
    if (request == nullptr) return nullptr;
    if (adjust) adjust(request);
    fetches.list.push_back(std::make_unique<fh::Fetch>());
    fh::Fetch *f = fetches.list.back().get();
    f->data = DataCreate(ctx, request, &fh::kCallbacks, f);
    return f;
  }
  bool Wait(fh::Fetch *f, int ms = 10000) {
    return TestRunUntil(ctx->app, [&] { return f->ended || f->stopped; }, ms);
  }
  // The generated form of url, opened from a link on base; the page stays
  // shown until the test ends.
  std::string Page(const std::string &url = kAddress, const char *base = kPage) {
    fh::Fetch *f = Open(url, base);
    EXPECT_TRUE(f != nullptr && Wait(f)) << url;
    EXPECT_EQ(f->content_type, "text/html");
    return f != nullptr ? f->body : "";
  }
  // Starts a submission of data to "x-mailtoaction:void".
  fh::Fetch *Post(const std::string &data, const char *base = kAddress, bool user = true) {
    return Open("x-mailtoaction:void", base, [&](Request *r) {
      r->body = MPStrNDup(r->pool, data.data(), data.size());
      r->body_length = static_cast<int>(data.size());
      r->body_type = MPStrDup(r->pool, "application/x-www-form-urlencoded");
      r->user_action = user;
    });
  }
  // Submits and returns the result document's text.
  std::string Submit(const std::string &data, const char *base = kAddress, bool user = true) {
    fh::Fetch *f = Post(data, base, user);
    EXPECT_TRUE(f != nullptr && Wait(f));
    if (f == nullptr) return "";
    EXPECT_EQ(f->content_type, "text/plain");
    return f->stopped ? "stopped: " + f->stop_message : f->body;
  }
  // What the mailer read, or "(no mail)".
  std::string Mail() {
    std::string path = dir + "/mail";
    std::string text = access(path.c_str(), F_OK) == 0 ? TestReadFile(path) : "(no mail)";
    unlink(path.c_str());
    return text;
  }

  // The documents a test opened, released before its context.
  struct Opened {
    std::vector<std::unique_ptr<fh::Fetch>> list;
    void Clear() {
      for (auto &f : list) {
        if (f->data != nullptr) DataDestroy(f->data);
      }
      list.clear();
    }
  };

  std::string dir;
  BrowserContext *ctx = nullptr;
  Opened fetches;
};

// The page is built exactly as it stands here, with a key of its own.
TEST_F(MailtoTest, GeneratedFormPage) {
  Start("mailto.mailer: " + dir + "/mailer\nuser.email: me@example.org\n");
  const std::string page = Page();
  const std::string key = KeyOf(page);
  EXPECT_EQ(key.size(), 32u);
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos) << key;
  const std::string row = "<TR><TD>\n<P>";
  EXPECT_EQ(page,
            "<HTML>\n<HEAD>\n<TITLE>Vorlane Mail</TITLE>\n</HEAD>\n"
            "<BODY>\n<H1>Vorlane Mail</H1>\n<HR>\n"
            "<FORM action=\"x-mailtoaction:void\">\n<TABLE>\n" +
                row + "From:</TD><TD>\n<INPUT size=64 name=\"From\" type=\"text\" value=\"me@example.org\">\n</TD></TR>\n" +
                row + "To:</TD><TD>\n<INPUT size=64 name=\"To\" type=\"text\" value=\"someone@example.org\">\n</TD></TR>\n" +
                row + "Cc:</TD><TD>\n<INPUT size=64 name=\"Cc\" type=\"text\" value=\"\">\n</TD></TR>\n" +
                row + "Subject:</TD><TD>\n<INPUT size=64 name=\"Subject\" type=\"text\" value=\"" + kPage +
                "\">\n</TD></TR>\n" + row +
                "Message:</TD><TD>\n<TEXTAREA rows=20 cols=64 name=\"Message\" type=\"text\" value=\"\"></TEXTAREA>\n"
                "</TD></TR>\n"
                "</TABLE>\n"
                "<INPUT type=hidden name=MailKey value=\"" + key + "\">\n"
                "<INPUT type=submit name=SendMail value=\"Send mail\">\n"
                "<INPUT type=submit name=Cancel value=\"Cancel\">\n"
                "</FORM>\n</BODY>\n</HTML>\n");
  // Every page its own key; without "user.email" From is empty, and a typed
  // address (no page it came from) gives an empty Subject.
  const std::string typed = Page("mailto:other@example.org", nullptr);
  EXPECT_NE(KeyOf(typed), key);
  Start();
  const std::string plain = Page("mailto:other@example.org", nullptr);
  EXPECT_NE(plain.find("name=\"From\" type=\"text\" value=\"\">"), std::string::npos) << plain;
  EXPECT_NE(plain.find("name=\"Subject\" type=\"text\" value=\"\">"), std::string::npos) << plain;
}

// The HTML renderer reads the page as a form with five fields and both
// buttons: the text area ends where its row ends.
TEST_F(MailtoTest, PageReadsAsOneFormWithItsButtons) {
  Start();
  const std::string page = Page();
  HTMLClass *klass = HTMLClassCreate(ctx);
  HTMLInfo *info = HTMLDocumentCreate(klass, ctx, kAddress);
  HTMLFeed(info, page.data(), page.size(), true);
  const std::string dump = HTMLDumpTree(info);
  HTMLDocumentDestroy(info);
  HTMLClassDestroy(klass);
  EXPECT_NE(dump.find("textarea"), std::string::npos) << dump;
  EXPECT_EQ(dump.find("text \"\\n</TD>"), std::string::npos) << dump;
  EXPECT_NE(dump.find("begin <TEXTAREA rows=20 cols=64 name=\"Message\" type=\"text\" value=\"\">\n"
                      "            end </TEXTAREA>\n"),
            std::string::npos)
      << dump;
  for (const char *button : {"lone <INPUT type=submit name=SendMail value=\"Send mail\">",
                             "lone <INPUT type=submit name=Cancel value=\"Cancel\">"}) {
    EXPECT_NE(dump.find(button), std::string::npos) << button << "\n" << dump;
  }
  EXPECT_NE(dump.find("    end </FORM>\n"), std::string::npos) << dump;
}

// The INPUT and TEXTAREA tags of a page: each one's name and value as the
// lexer reads them back.
std::vector<std::pair<std::string, std::string>> Controls(const std::string &page) {
  std::vector<std::pair<std::string, std::string>> out;
  MLState *ml = MLCreate(
      [](void *closure, MLToken *token) {
        if (MLGetType(token) != ML_BEGINTAG) return;
        const char *tag = MLGetTagName(token);
        if (strcasecmp(tag, "input") != 0 && strcasecmp(tag, "textarea") != 0) return;
        const char *name = MLGetAttribute(token, "name");
        const char *value = MLGetAttribute(token, "value");
        static_cast<decltype(out) *>(closure)->emplace_back(name ? name : "(none)", value ? value : "(none)");
      },
      &out);
  MLEndData(ml, page.data(), page.size());
  MLDestroy(ml);
  return out;
}

// A quote or "<" in the address or in the page's URL stays inside its value.
TEST_F(MailtoTest, ValuesAreEscapedInThePage) {
  Start("mailto.mailer: " + dir + "/mailer\nuser.email: \"Me\" <me@example.org>\n");
  const char *base = "http://example.org/q?a=\"><b>x&y";
  const std::string page = Page("mailto:a\"b<c@example.org", base);
  EXPECT_NE(page.find("value=\"a&quot;b&lt;c@example.org\""), std::string::npos) << page;
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"From", "\"Me\" <me@example.org>"},
      {"To", "a\"b<c@example.org"},
      {"Cc", ""},
      {"Subject", base},
      {"Message", ""},
      {"MailKey", KeyOf(page)},
      {"SendMail", "Send mail"},
      {"Cancel", "Cancel"},
  };
  EXPECT_EQ(Controls(page), expected) << page;
}

// Send mail: the header lines given, X-Mailer, an empty line, the message.
TEST_F(MailtoTest, SendMailWritesTheMessage) {
  Start();
  const std::string key = KeyOf(Page());
  const struct {
    const char *what;
    Fields fields;
    std::string mail;
  } cases[] = {
      {"To, Subject and two lines", {},
       "To: someone@example.org\nSubject: http://example.org/page.html\nX-Mailer: Vorlane\n\nline one\nline two\n"},
      {"every header", {.from = "me@example.org", .cc = "c@example.org", .subject = "Hi & <bye>"},
       "From: me@example.org\nTo: someone@example.org\nCc: c@example.org\nSubject: Hi & <bye>\n"
       "X-Mailer: Vorlane\n\nline one\nline two\n"},
      {"the word Cancel in the message", {.subject = "", .message = "Cancel my order"},
       "To: someone@example.org\nX-Mailer: Vorlane\n\nCancel my order\n"},
      {"a line holding only a dot", {.subject = "", .message = "a\n.\nb"},
       "To: someone@example.org\nX-Mailer: Vorlane\n\na\n.\nb\n"},
      {"CR LF line ends", {.subject = "", .message = "one\r\ntwo\r\n"},
       "To: someone@example.org\nX-Mailer: Vorlane\n\none\ntwo\n\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Submit(Encode(c.fields, key)), "mail sent");
    EXPECT_EQ(Mail(), c.mail);
  }
}

TEST_F(MailtoTest, CancelSendsNothing) {
  Start();
  const std::string key = KeyOf(Page());
  EXPECT_EQ(Submit(Encode({}, key, "Cancel")), "mail cancelled by the user");
  EXPECT_EQ(Mail(), "(no mail)");
}

// Only the user's own submission of a live generated form sends mail.
TEST_F(MailtoTest, OnlyTheGeneratedFormSends) {
  Start();
  const std::string key = KeyOf(Page());
  const std::string other_key = KeyOf(Page("mailto:other@example.org"));
  const std::string good = Encode({}, key);
  const struct {
    const char *what;
    std::string data;
    const char *base;
    bool user;
  } cases[] = {
      {"a form of another page", good, "http://evil.example/form.html", true},
      {"not asked for by the user", good, kAddress, false},
      {"no page it came from", good, nullptr, true},
      {"a page declaring a mailto base", Encode({}, ""), kAddress, true},
      {"a wrong key", Encode({}, "00112233445566778899aabbccddeeff"), kAddress, true},
      {"the key of another form", Encode({}, other_key), kAddress, true},
      {"a mailto page never generated", good, "mailto:nobody@example.org", true},
      {"no button", Encode({}, key, ""), kAddress, true},
      {"a field missing", "To=someone%40example.org&MailKey=" + key + "&SendMail=Send+mail", kAddress, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Submit(c.data, c.base, c.user), "unexpected input_data");
    EXPECT_EQ(Mail(), "(no mail)");
  }
  // A link to the action carries no data.
  fh::Fetch *link = Open("x-mailtoaction:void", kAddress, [](Request *r) { r->user_action = true; });
  ASSERT_TRUE(link != nullptr && Wait(link));
  EXPECT_EQ(link->body, "unexpected input_data");
  EXPECT_EQ(Mail(), "(no mail)");
  // The form itself still sends.
  EXPECT_EQ(Submit(good), "mail sent");
  EXPECT_NE(Mail(), "(no mail)");
}

// A line break in a header value would add header lines of its own.
TEST_F(MailtoTest, LineBreaksInHeadersAreRefused) {
  Start();
  const std::string key = KeyOf(Page());
  const struct {
    Fields fields;
    const char *result;
  } cases[] = {
      {{.to = "someone@example.org\r\nBcc: spy@example.org"}, "mail not sent: the To field holds a line break"},
      {{.from = "me\nBcc: spy@example.org"}, "mail not sent: the From field holds a line break"},
      {{.cc = "c\r"}, "mail not sent: the Cc field holds a line break"},
      {{.subject = "Hi\nBcc: spy@example.org"}, "mail not sent: the Subject field holds a line break"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.result);
    EXPECT_EQ(Submit(Encode(c.fields, key)), c.result);
    EXPECT_EQ(Mail(), "(no mail)");
  }
}

// A mailto URL as RFC 6068 reads it: addresses and header fields split
// first, then percent-decoded; only To, Cc, Subject and Body count.
TEST(MailtoURLTest, FieldsOfTheURL) {
  const struct {
    const char *url, *to, *cc, *subject, *body;
    bool has_subject;
  } cases[] = {
      {"mailto:bob@example.org?subject=Hi&body=Text", "bob@example.org", "", "Hi", "Text", true},
      {"mailto:someone@example.org", "someone@example.org", "", "", "", false},
      {"mailto:a%40b.org,c@d.org?to=e@f.org&TO=g@h.org", "a@b.org,c@d.org, e@f.org, g@h.org", "", "", "", false},
      {"mailto:?to=x%26y@example.org&cc=c@example.org&Cc=d@example.org", "x&y@example.org",
       "c@example.org, d@example.org", "", "", false},
      {"mailto:x@y?Subject=a%20b+c%3D&subject=second&body=line%0D%0Atwo", "x@y", "", "a b+c=", "line\r\ntwo",
       true},
      {"mailto:x@y?bcc=spy@example.org&in-reply-to=%3C1@x%3E&keywords", "x@y", "", "", "", false},
      {"mailto:x@y?subject=%GG%4G%", "x@y", "", "%GG%4G%", "", true},
      {"mailto:x@y#frag?subject=no", "x@y", "", "", "", false},
      {"mailto:x@y?subject=", "x@y", "", "", "", true},
      {"MAILTO:%E9@example.org", "\xe9@example.org", "", "", "", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.url);
    const MailtoURL mail = MailtoParseURL(c.url);
    EXPECT_EQ(mail.to, c.to);
    EXPECT_EQ(mail.cc, c.cc);
    EXPECT_EQ(mail.subject, c.subject);
    EXPECT_EQ(mail.body, c.body);
    EXPECT_EQ(mail.has_subject, c.has_subject);
  }
}

// The URL's fields fill the form; without a subject it is the page's URL.
TEST_F(MailtoTest, URLFieldsFillTheForm) {
  Start();
  const std::string page = Page("mailto:bob@example.org?subject=Hi%20there&body=Text%0Aline&cc=c@example.org");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"From", ""},
      {"To", "bob@example.org"},
      {"Cc", "c@example.org"},
      {"Subject", "Hi there"},
      {"Message", "Text\nline"},
      {"MailKey", KeyOf(page)},
      {"SendMail", "Send mail"},
      {"Cancel", "Cancel"},
  };
  EXPECT_EQ(Controls(page), expected) << page;
  Fields f{.to = "bob@example.org", .cc = "c@example.org", .subject = "Hi there", .message = "Text\nline"};
  EXPECT_EQ(Submit(Encode(f, KeyOf(page)), "mailto:bob@example.org?subject=Hi%20there&body=Text%0Aline&cc=c@example.org"),
            "mail sent");
  EXPECT_EQ(Mail(), "To: bob@example.org\nCc: c@example.org\nSubject: Hi there\nX-Mailer: Vorlane\n\nText\nline\n");
}

// A line break the page was made with (in "user.email" or a field of the
// URL) refuses the mail even when the one-line field joined the lines; a
// value the user typed anew is sent.
TEST_F(MailtoTest, LineBreaksThePageWasMadeWithAreRefused) {
  Start("mailto.mailer: " + dir + "/mailer\nuser.email: me@example.org\\nBcc: spy@example.org\n");
  const std::string key = KeyOf(Page());
  const struct {
    Fields fields;
    const char *result;
  } cases[] = {
      {{.from = "me@example.orgBcc: spy@example.org"}, "mail not sent: the From field holds a line break"},
      {{.from = "me@example.org Bcc: spy@example.org"}, "mail not sent: the From field holds a line break"},
      {{.from = "me@example.org\nBcc: spy@example.org"}, "mail not sent: the From field holds a line break"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.fields.from);
    EXPECT_EQ(Submit(Encode(c.fields, key)), c.result);
    EXPECT_EQ(Mail(), "(no mail)");
  }
  EXPECT_EQ(Submit(Encode({.from = "me@example.org"}, key)), "mail sent");
  EXPECT_NE(Mail(), "(no mail)");

  Start();
  const char *url = "mailto:x@example.org?subject=Hi%0D%0ABcc:%20spy@example.org";
  const std::string page = Page(url);
  EXPECT_EQ(Submit(Encode({.to = "x@example.org", .subject = "HiBcc: spy@example.org"}, KeyOf(page)), url),
            "mail not sent: the Subject field holds a line break");
  EXPECT_EQ(Mail(), "(no mail)");
}

// A mailer that fails is not reported as sent.
TEST_F(MailtoTest, MailerFailuresAreReported) {
  Script("killed", "cat > /dev/null\nkill -9 $$\n");
  // Closes its input at once and exits 0: a long message never gets through.
  Script("deaf", "exec 0<&-\nsleep 0.3\nexit 0\n");
  const std::string mailer = dir + "/mailer";
  const struct {
    std::string command, status;
    std::string message;
    std::string result;
  } cases[] = {
      {mailer, "1", "x", "mail not sent: the mailer \"" + mailer + "\" exited with status 1"},
      {dir + "/missing -t", "", "x",
       "mail not sent: the mailer \"" + dir + "/missing -t\" could not be started (exit status 127)"},
      {dir + "/killed", "", "x", "mail not sent: the mailer \"" + dir + "/killed\" exited with status 137 (killed by signal 9)"},
      {dir + "/deaf", "", std::string(1 << 20, 'x'),
       "mail not sent: the mailer \"" + dir + "/deaf\" stopped reading the message (Broken pipe)"},
      {"   ", "", "x", "mail not sent: no mail program is set (mailto.mailer is empty)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.command);
    TestWriteFile(dir + "/status", c.status.empty() ? "0" : c.status);
    Start("mailto.mailer: " + c.command + "\n");
    const std::string key = KeyOf(Page());
    EXPECT_EQ(Submit(Encode({.message = c.message}, key)), c.result);
  }
}

// No process can be made: every descriptor is taken.
TEST_F(MailtoTest, NoProcessGivesPopenFailed) {
  Start();
  const std::string key = KeyOf(Page());
  fh::Fetch *f = Post(Encode({}, key));
  ASSERT_NE(f, nullptr);
  rlimit saved;
  getrlimit(RLIMIT_NOFILE, &saved);
  int lowest = dup(0);
  close(lowest);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(lowest);
  setrlimit(RLIMIT_NOFILE, &tight);
  bool done = Wait(f);
  setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_TRUE(done);
  EXPECT_EQ(f->body, "popen() failed");
  EXPECT_EQ(Mail(), "(no mail)");
}

// Without "mailto.mailer", "sendmail -t -i" from PATH; a value the user sets
// is kept as it is.
TEST_F(MailtoTest, DefaultMailerIsSendmailWithDotsKept) {
  Script("sendmail", "echo \"$@\" > " + dir + "/args\ncat > " + dir + "/mail\n");
  std::string path = std::getenv("PATH");
  setenv("PATH", (dir + ":" + path).c_str(), 1);
  const struct {
    std::string resources, args;
  } cases[] = {{"", "-t -i"}, {"mailto.mailer: sendmail -t\n", "-t"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args);
    Start(c.resources.empty() ? "\n" : c.resources);
    const std::string key = KeyOf(Page());
    EXPECT_EQ(Submit(Encode({.subject = "", .message = "a\n.\nb"}, key)), "mail sent");
    EXPECT_EQ(TestReadFile(dir + "/args"), c.args + "\n");
    EXPECT_EQ(Mail(), "To: someone@example.org\nX-Mailer: Vorlane\n\na\n.\nb\n");
  }
  setenv("PATH", path.c_str(), 1);
}

// The mailer runs beside the event loop, and a mail on its way is finished
// when its result document is closed meanwhile.
TEST_F(MailtoTest, SlowMailerBlocksNothing) {
  Script("slow", "sleep 1\ncat > " + dir + "/mail\n");
  Start("mailto.mailer: " + dir + "/slow\n");
  const std::string key = KeyOf(Page());
  fh::Fetch *f = Post(Encode({}, key));
  ASSERT_NE(f, nullptr);
  auto begin = std::chrono::steady_clock::now();
  // Another page is made while the mailer sleeps.
  Page("mailto:other@example.org");
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(800));
  EXPECT_FALSE(f->ended);
  DataDestroy(f->data);
  f->data = nullptr;
  std::string path = dir + "/mail";
  EXPECT_TRUE(TestRunUntil(ctx->app, [&] { return access(path.c_str(), F_OK) == 0; }, 10000));
  TestRunFor(ctx->app, 200);
  EXPECT_EQ(Mail(), "To: someone@example.org\nSubject: http://example.org/page.html\nX-Mailer: Vorlane\n\n"
                    "line one\nline two\n");
}

// The whole way: a mailto link opens the form in a head, the user types a
// message with real key events and clicks Send mail.
class MailtoHeadTest : public HTMLDocumentTest {};

TEST_F(MailtoHeadTest, TypedMessageIsSentByTheButton) {
  const std::string mail_dir = TestTempDir();
  const std::string script = mail_dir + "/mailer";
  TestWriteFile(script, "#!/bin/sh\ncat > " + mail_dir + "/mail.part && mv " + mail_dir + "/mail.part " +
                            mail_dir + "/mail\n");
  chmod(script.c_str(), 0755);
  Start({}, "mailto.mailer: " + script + "\n");
  Request *request = RequestCreate(ctx_, kAddress, kPage);
  ASSERT_NE(request, nullptr);
  request->user_action = true;
  Head *head = HeadCreate(ctx_, request, nullptr);
  Wait([&] { return Showing(head, kAddress) && Shown(head) != nullptr && Shown(head)->ended; });
  Settle(100);
  const std::vector<HTMLForm *> forms = Forms(Shown(head));
  ASSERT_EQ(forms.size(), 1u);
  HTMLInput *message = InputNamed(forms[0], "Message");
  HTMLInput *send = InputNamed(forms[0], "SendMail");
  ASSERT_TRUE(message != nullptr && send != nullptr);
  hh::PointAt(ctx_->app, HTMLInputWidget(message));
  hh::TypeText(dpy_, "Hello there");
  Settle(30);
  hh::Click(ctx_->app, HTMLInputWidget(send));
  const std::string path = mail_dir + "/mail";
  Wait([&] { return access(path.c_str(), F_OK) == 0 && Showing(head, "x-mailtoaction:void"); });
  EXPECT_EQ(TestReadFile(path),
            "To: someone@example.org\nSubject: http://example.org/page.html\nX-Mailer: Vorlane\n\nHello there\n");
}

// Another page cannot pass for the form by declaring the form's URL its
// base, even while the form is open in another head: it lacks the key.
TEST_F(MailtoHeadTest, AnotherPageWithAMailtoBaseSendsNothing) {
  const std::string mail_dir = TestTempDir();
  const std::string script = mail_dir + "/mailer";
  TestWriteFile(script, "#!/bin/sh\ncat > " + mail_dir + "/mail\n");
  chmod(script.c_str(), 0755);
  Start({}, "mailto.mailer: " + script + "\n");
  OpenHead(kAddress);
  Head *page = Page("evil.html", std::string("<base href=\"") + kAddress +
                                     "\"><form action=\"x-mailtoaction:void\" method=post>"
                                     "<input type=hidden name=From value=\"\"><input type=hidden name=To value=spy>"
                                     "<input type=hidden name=Cc value=\"\"><input type=hidden name=Subject value=x>"
                                     "<input type=hidden name=Message value=x>"
                                     "<input type=submit name=SendMail value=Continue></form>");
  const std::vector<HTMLForm *> forms = Forms(Shown(page));
  ASSERT_EQ(forms.size(), 1u);
  HTMLInput *send = InputNamed(forms[0], "SendMail");
  ASSERT_NE(send, nullptr);
  hh::Click(ctx_->app, HTMLInputWidget(send));
  Wait([&] { return Showing(page, "x-mailtoaction:void"); });
  TestRunFor(ctx_->app, 200);
  EXPECT_NE(access((mail_dir + "/mail").c_str(), F_OK), 0);
}

}  // namespace

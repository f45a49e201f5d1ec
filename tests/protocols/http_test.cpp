// The HTTP handler through the real pipeline, against servers on loopback
// started by this program: a scripted Python server for exact bytes, and
// nginx for a real server.
// gtest comes before the X headers, whose macros clash with its names.
#include <gtest/gtest.h>

#include "browser/state.h"
#include "pipeline/state.h"
#include "protocols/http.h"
#include "protocols/http_auth.h"
#include "protocols/http_request.h"
#include "protocols/http_response.h"

#include <X11/StringDefs.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/list.h"
#include "foundation/mempool.h"
#include "foundation/mime.h"
#include "foundation/url.h"
#include "pipeline/request.h"
#include "pipeline/source.h"
#include "testutil.h"
#include "pipeline/dns_helpers.h"
#include "protocols/fetch_helpers.h"
#include "browser/auth.h"
#include "browser/head.h"
#include "browser/head_helpers.h"
#include "browser/stack.h"
#include "widgets/TextField.h"

namespace {

// The recording consumer and the child processes are the protocol tests'
// shared ones (fetch_helpers.h).
using fh::Child;
using fh::Fetch;
using fh::FreePort;
using fh::kCallbacks;
using fh::Spawn;

class HTTPFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *name : {"http_proxy", "https_proxy", "all_proxy", "all_proxy_list", "no_proxy", "ftp_proxy"})
      unsetenv(name);
  }
  void TearDown() override {
    for (auto &f : fetches_) {
      if (f->data) DataDestroy(f->data);
    }
    fetches_.clear();
    if (ctx) TestContextDestroy(ctx);
    unsetenv("http_proxy");
  }

  void MakeContext(const std::string &lines = "") {
    ctx = TestContext(true, lines);
    ASSERT_NE(ctx, nullptr);
  }

  // Starts a fetch; setup may fill the request's form fields.
  Fetch *Start(const std::string &url, const std::function<void(Request *)> &setup = {}) {
    Request *request = RequestCreate(ctx, url.c_str(), nullptr);
    EXPECT_NE(request, nullptr) << url;
    if (!request) return nullptr;
    if (setup) setup(request);
    fetches_.push_back(std::make_unique<Fetch>());
    Fetch *f = fetches_.back().get();
    f->data = DataCreate(ctx, request, &kCallbacks, f);
    return f;
  }

  bool Wait(Fetch *f, int ms = 10000) {
    return TestRunUntil(ctx->app, [&] { return f->ended || f->stopped; }, ms);
  }

  Fetch *Get(const std::string &url, const std::function<void(Request *)> &setup = {}) {
    Fetch *f = Start(url, setup);
    if (f && f->data) {
      EXPECT_TRUE(Wait(f)) << url;
    }
    return f;
  }

  // The open prompt of a fetch, once the handler has made one.
  AuthPrompt *WaitForPrompt(Fetch *f) {
    AuthPrompt *prompt = nullptr;
    TestRunUntil(ctx->app, [&] {
      auto *holder = static_cast<HTTPHolder *>(f->data->source->instance);
      prompt = holder && holder->info ? holder->info->prompt : nullptr;
      return prompt != nullptr || f->ended || f->stopped;
    });
    return prompt;
  }

  // Types the answer into the prompt's fields and presses Return in the
  // password field, as a user would.
  void Answer(AuthPrompt *prompt, const std::string &user, const std::string &password) {
    fh::AnswerPrompt(ctx, prompt, user, password);
  }

  static std::string PromptLabel(AuthPrompt *prompt) {
    Widget dialog = XtNameToWidget(prompt->shell, "dialog");
    char *label = nullptr;
    XtVaGetValues(dialog, XtNlabel, &label, nullptr);
    return label ? label : "";
  }

  BrowserContext *ctx = nullptr;
  std::vector<std::unique_ptr<Fetch>> fetches_;
};

// ---- the scripted server -------------------------------------------------------

class HTTPTest : public HTTPFixture {
 protected:
  static void SetUpTestSuite() {
    log_dir_ = new std::string(TestTempDir());
    int out = Spawn(&server_, {"python3", std::string(VORLANE_SOURCE_DIR) + "/tests/protocols/http_server.py",
                               *log_dir_});
    ASSERT_GE(out, 0);
    FILE *f = fdopen(out, "r");
    char line[64] = "";
    if (fgets(line, sizeof(line), f)) std::sscanf(line, "PORT %d", &port_);
    fclose(f);
    ASSERT_GT(port_, 0) << "the scripted server did not start";
  }
  static void TearDownTestSuite() {
    server_.Stop();
    delete log_dir_;
  }

  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // A URL whose answer is exactly bytes; with hold the server keeps the
  // connection open for a while afterwards.
  std::string Raw(const std::string &bytes, bool hold = false) {
    return Base() + "/raw?data=" + URLEscape(ctx->pool, bytes.c_str(), true) + (hold ? "&hold=1" : "");
  }

  // The first line of an echoed request.
  static std::string RequestLine(const Fetch *f) { return f->body.substr(0, f->body.find("\r\n")); }

  // Every request the server has logged, in arrival order.
  static std::vector<std::string> Logged() {
    std::vector<std::string> names;
    if (DIR *d = opendir(log_dir_->c_str())) {
      while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() > 4 && n.substr(n.size() - 4) == ".req") names.push_back(n);
      }
      closedir(d);
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> out;
    for (auto &n : names) out.push_back(TestReadFile(*log_dir_ + "/" + n));
    return out;
  }
  // Requests logged after the first `mark`, once there are `count` of them.
  std::vector<std::string> LoggedSince(size_t mark, size_t count) {
    TestRunUntil(ctx->app, [&] { return Logged().size() >= mark + count; }, 5000);
    TestRunFor(ctx->app, 50);
    auto all = Logged();
    return std::vector<std::string>(all.begin() + static_cast<long>(std::min(mark, all.size())), all.end());
  }

  static Child server_;
  static int port_;
  static std::string *log_dir_;
};

Child HTTPTest::server_;
int HTTPTest::port_ = 0;
std::string *HTTPTest::log_dir_ = nullptr;

void SetBody(Request *r, const char *method, const char *body, const char *type) {
  r->method = MPStrDup(r->pool, method);
  r->body = MPStrDup(r->pool, body);
  r->body_length = body ? static_cast<int>(std::strlen(body)) : 0;
  r->body_type = MPStrDup(r->pool, type);
}

TEST_F(HTTPTest, RequestBytes) {
  MakeContext("http.acceptLanguage: de, en");
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\nConnection: keep-alive\r\n";
  const std::string agent = "User-agent: Vorlane/2.0alpha\r\n";
  struct Case {
    const char *name;
    std::string path;
    std::function<void(Request *)> setup;
    std::string expected;
  } cases[] = {
      {"no path", "", {}, "GET / HTTP/1.1\r\n" + host + agent + "Accept: */*\r\nAccept-Encoding: gzip, deflate, br\r\nAccept-Language: de, en\r\n\r\n"},
      {"accept list and reload", "/page.html",
       [](Request *r) {
         RequestAddAccept(r, "text/html");
         RequestAddAccept(r, "*/*");
         RequestSetReload(r, true);
       },
       "GET /page.html HTTP/1.1\r\n" + host + agent +
           "Accept: text/html,*/*\r\nAccept-Encoding: gzip, deflate, br\r\nAccept-Language: de, en\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n\r\n"},
      {"form GET", "/form", [](Request *r) { SetBody(r, nullptr, "a=1", nullptr); },
       "GET /form?a=1 HTTP/1.1\r\n" + host + agent + "Accept: */*\r\nAccept-Encoding: gzip, deflate, br\r\nAccept-Language: de, en\r\n\r\n"},
      {"POST with body", "/post",
       [](Request *r) { SetBody(r, "post", "a=1&b=%20", "application/x-www-form-urlencoded"); },
       "POST /post HTTP/1.1\r\n" + host + agent +
           "Accept: */*\r\nAccept-Encoding: gzip, deflate, br\r\nAccept-Language: de, en\r\n"
           "Content-type: application/x-www-form-urlencoded\r\nContent-length: 9\r\n\r\na=1&b=%20"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    Fetch *f = Get(Base() + c.path, c.setup);
    ASSERT_TRUE(f && f->ended) << f->stop_message;
    EXPECT_EQ(f->body, c.expected);
    EXPECT_EQ(f->content_type, "text/plain");
    EXPECT_EQ(f->x_url, Base() + (c.path.empty() ? "/" : c.path));
  }
}

TEST_F(HTTPTest, ProxyGetsAbsoluteURLAndHostWithoutPort) {
  MakeContext();
  setenv("http_proxy", (Base() + "/").c_str(), 1);
  Fetch *f = Get("http://example.invalid/doc.html#part");
  ASSERT_TRUE(f && f->ended) << f->stop_message;
  EXPECT_EQ(f->body,
            "GET http://example.invalid/doc.html HTTP/1.1\r\nHost: example.invalid\r\nConnection: keep-alive\r\n"
            "User-agent: Vorlane/2.0alpha\r\nAccept: */*\r\nAccept-Encoding: gzip, deflate, br\r\n\r\n");
  EXPECT_EQ(f->x_url, "http://example.invalid/doc.html#part");
}

TEST_F(HTTPTest, PutIsRefusedBeforeAnyByteIsWritten) {
  MakeContext();
  size_t mark = Logged().size();
  Fetch *f = Get(Base() + "/put", [](Request *r) { SetBody(r, "PUT", "x", "text/plain"); });
  ASSERT_TRUE(f->stopped);
  EXPECT_EQ(f->stop_message, "Read error during HTTP transfer");
  EXPECT_FALSE(f->inited);
  auto logged = LoggedSince(mark, 1);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0], "") << "the server received bytes of a PUT";
}

TEST_F(HTTPTest, ControlBytesInURLNeverReachTheWire) {
  MakeContext();
  size_t mark = Logged().size();
  // Directly: the fetch cannot start, and no connection is made.
  Request *r = RequestCreate(ctx, (Base() + "/a\r\nX-Injected: 1").c_str(), nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(DataCreate(ctx, r, &kCallbacks, nullptr), nullptr);
  // Form data that goes into the request line is held to the same rule.
  Fetch *form = Get(Base() + "/form", [](Request *q) { SetBody(q, "GET", "a=1\r\nX-Injected: 1", nullptr); });
  EXPECT_EQ(form->data, nullptr);
  // Through a redirection: refused as a location that cannot be followed,
  // and nothing is requested.
  Fetch *f = Get(Base() + "/redirect?to=/a%09X-Injected:%201");
  ASSERT_TRUE(f->stopped);
  EXPECT_EQ(f->stop_message, "Cannot follow HTTP redirection to /a\tX-Injected: 1");
  auto logged = LoggedSince(mark, 1);
  ASSERT_EQ(logged.size(), 1u) << "only the redirecting request may arrive";
  EXPECT_EQ(logged[0].find("\tX-Injected"), std::string::npos);
  EXPECT_EQ(logged[0].find("\nX-Injected"), std::string::npos);
}

TEST_F(HTTPTest, ResponsesWithoutStatusLine) {
  MakeContext();
  struct Case {
    const char *path, *type, *body;
  } cases[] = {
      {"/nostatus.txt", "text/plain", "no status line here"},
      {"/nostatus/", "text/html", "no status line here"},
      {"/short", "text/html", "abc"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.path);
    Fetch *f = Get(Base() + c.path);
    ASSERT_TRUE(f->ended) << f->stop_message;
    EXPECT_EQ(f->body, c.body);
    EXPECT_EQ(f->content_type, c.type);
    EXPECT_TRUE(f->cacheable);
  }
}

TEST_F(HTTPTest, BrokenResponsesAreReadErrors) {
  MakeContext();
  for (const char *path : {"/empty", "/badstatus"}) {
    SCOPED_TRACE(path);
    Fetch *f = Get(Base() + path);
    ASSERT_TRUE(f->stopped);
    EXPECT_EQ(f->stop_message, "Read error during HTTP transfer");
    // Views show status lines only: the failure is the last one.
    ASSERT_FALSE(f->messages.empty());
    EXPECT_EQ(f->messages.back(), f->stop_message);
  }
  // Nothing listens on the port: the connection is refused, and said so,
  // before anything is written.
  int port = FreePort();
  Fetch *f = Get("http://127.0.0.1:" + std::to_string(port) + "/");
  ASSERT_TRUE(f->stopped);
  EXPECT_EQ(f->stop_message, "Could not connect to 127.0.0.1:" + std::to_string(port) + ": Connection refused");
}

TEST_F(HTTPTest, UnresolvableHostIsNamed) {
  dh::DNSServer dns({});
  MakeContext(dns.Resources() + "vorlane.maxDownloads: 1");
  // The second source waits for the first, and starts (and fails) from
  // the queue when the first ends.
  Fetch *first = Start(Base() + "/big?n=50000");
  Fetch *second = Start("http://no-such-host.test/");
  ASSERT_TRUE(first->data && second->data);
  ASSERT_TRUE(Wait(second));
  EXPECT_TRUE(second->stopped);
  EXPECT_EQ(second->stop_message, "Could not find host no-such-host.test");
  ASSERT_FALSE(second->messages.empty());
  EXPECT_EQ(second->messages.back(), second->stop_message);
  // A port that does not exist is no connection at all.
  Fetch *bad = Start("http://127.0.0.1:70000/");
  EXPECT_EQ(bad->data, nullptr);
}

// A host name with letters outside ASCII is looked up and named on the Host
// line as its A-label, while the URL keeps it as typed; its path goes as the
// UTF-8 bytes percent-encoded. A name the conversion refuses is no lookup.
TEST_F(HTTPTest, NonASCIIHostGoesAsItsALabel) {
  dh::DNSServer dns({"xn--mnchen-3ya.test=127.0.0.1"});
  MakeContext(dns.Resources());
  std::string typed = "http://M\xC3\xBCnchen.test:" + std::to_string(port_) + "/stra\xC3\x9F" "e";
  Fetch *f = Get(typed);
  ASSERT_TRUE(f->ended) << f->stop_message;
  EXPECT_EQ(RequestLine(f), "GET /stra%C3%9Fe HTTP/1.1");
  EXPECT_NE(f->body.find("\r\nHost: xn--mnchen-3ya.test:" + std::to_string(port_) + "\r\n"),
            std::string::npos) << f->body;
  EXPECT_EQ(f->x_url, typed);
  // A name with no address is said to be missing as typed.
  Fetch *missing = Get("http://b\xC3\xBC" "cher.test/");
  ASSERT_TRUE(missing->stopped);
  EXPECT_EQ(missing->stop_message, "Could not find host b\xC3\xBC" "cher.test");
  auto questions = dns.Questions();
  std::vector<std::string> names;
  for (const std::string &q : questions) names.push_back(q.substr(0, q.find(' ')));
  EXPECT_NE(std::find(names.begin(), names.end(), "xn--mnchen-3ya.test"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "xn--bcher-kva.test"), names.end());
  for (const std::string &n : names) EXPECT_EQ(n.substr(0, 4), "xn--") << n;
  for (const std::string bad : {"xn--zz.\xC3\xBC", "\xFF.test"}) {
    SCOPED_TRACE(bad);
    Fetch *refused = Get("http://" + bad + "/");
    ASSERT_TRUE(refused->stopped);
    EXPECT_EQ(refused->stop_message, "Invalid host name " + bad);
    ASSERT_FALSE(refused->messages.empty());
    EXPECT_EQ(refused->messages.back(), refused->stop_message);
  }
  EXPECT_EQ(dns.Questions().size(), questions.size());
}

// 307 and 308 repeat a POST with its body at the new URL; 303, and 301 or
// 302 after a POST, fetch the new URL with a plain GET. A GET's form data is
// not added to a location, which is a URL of its own.
TEST_F(HTTPTest, RedirectionsKeepOrDropMethodAndDataAndSetTheNewURL) {
  MakeContext();
  struct Case {
    int code;
    const char *method;
    bool kept;
  } cases[] = {
      {307, "POST", true}, {308, "POST", true}, {301, "POST", false}, {302, "POST", false},
      {303, "POST", false}, {303, nullptr, false}, {307, nullptr, false}, {302, nullptr, false},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + (c.method ? " after POST" : " after GET"));
    // A GET carries the redirection's own query as its form data.
    std::string query = "code=" + std::to_string(c.code) + "&to=target%3Fq%3D1";
    std::string url = Base() + "/dir/redirect" + (c.method ? "?" + query : "");
    std::string data = c.method ? "a=1" : query;
    Fetch *f = Get(url, [&](Request *r) { SetBody(r, c.method, data.c_str(), "application/x-www-form-urlencoded"); });
    // The relative location resolves against /dir/redirect.
    ASSERT_TRUE(f->ended) << f->stop_message;
    EXPECT_EQ(f->x_url, Base() + "/dir/target?q=1");
    if (c.kept) {
      EXPECT_EQ(RequestLine(f), "POST /dir/target?q=1 HTTP/1.1");
      EXPECT_EQ(f->body.substr(f->body.size() - 5), "\r\na=1");
    } else {
      EXPECT_EQ(RequestLine(f), "GET /dir/target?q=1 HTTP/1.1");
      EXPECT_EQ(f->body.find("Content-length"), std::string::npos) << f->body;
      EXPECT_EQ(f->body.find(data), std::string::npos) << f->body;
    }
    EXPECT_TRUE(f->cacheable);
  }
}

TEST_F(HTTPTest, UseProxyGoesThroughTheLocation) {
  MakeContext();
  std::string url = Base() + "/redirect?code=305&to=" + Base();
  Fetch *f = Get(url);
  ASSERT_TRUE(f->ended) << f->stop_message;
  // The same URL again, now as an absolute URL to the proxy.
  EXPECT_EQ(f->body.substr(0, f->body.find("\r\n")), "GET " + url + " HTTP/1.1");
  EXPECT_EQ(f->x_url, url);
}

// A location this handler cannot serve ends the fetch with a message naming
// it, and nothing is sent anywhere: a remote server must not reach local
// files, nor send the request to an FTP server.
TEST_F(HTTPTest, RedirectionsOnlyToWhatThisHandlerServes) {
  MakeContext();
  const std::string port = std::to_string(port_);
  struct Case {
    std::string to;
    int code;
  } cases[] = {
      {"file:/etc/passwd", 302},
      {"ftp://127.0.0.1:" + port + "/pub/x", 302},
      {"nosuchscheme:thing", 302},
      {"ftp://127.0.0.1:" + port + "/", 305},  // a proxy must be an HTTP server
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.to);
    size_t mark = Logged().size();
    char *to = URLEscape(ctx->pool, c.to.c_str(), true);
    Fetch *f = Get(Base() + "/redirect?code=" + std::to_string(c.code) + "&to=" + to);
    ASSERT_TRUE(f->stopped);
    EXPECT_FALSE(f->inited);
    EXPECT_EQ(f->stop_message, "Cannot follow HTTP redirection to " + c.to);
    ASSERT_FALSE(f->messages.empty());
    EXPECT_EQ(f->messages.back(), f->stop_message);
    // What the target would look like on the wire (an earlier test's request
    // may be logged late, so only these count).
    for (auto &r : LoggedSince(mark, 1))
      for (const char *line : {"GET /secure ", "GET /pub/x ", "GET http:"})
        EXPECT_NE(r.rfind(line, 0), 0u) << "the location was requested: " << r;
  }
}

// The new location gets its proxy as any request would: an ftp: location is
// followed through an HTTP ftp_proxy, which gets the absolute URL.
TEST_F(HTTPTest, RedirectionToFTPThroughAnHTTPProxy) {
  MakeContext();
  setenv("ftp_proxy", (Base() + "/").c_str(), 1);
  const std::string target = "ftp://files.invalid/pub/x.txt";
  char *to = URLEscape(ctx->pool, target.c_str(), true);
  Fetch *f = Get(Base() + "/redirect?to=" + to);
  unsetenv("ftp_proxy");
  ASSERT_TRUE(f->ended) << f->stop_message;
  EXPECT_EQ(f->x_url, target);
  EXPECT_EQ(f->body.substr(0, f->body.find("\r\n")), "GET " + target + " HTTP/1.1");
}

TEST_F(HTTPTest, ResponseHeaderSizeIsBounded) {
  MakeContext();
  Fetch *large = Get(Base() + "/header?kib=200");
  ASSERT_TRUE(large->ended) << large->stop_message;
  EXPECT_EQ(large->body, "ok");
  Fetch *endless = Get(Base() + "/header?endless=1");
  ASSERT_TRUE(endless->stopped);
  EXPECT_EQ(endless->stop_message, "HTTP response header too long");
  // Status line and header block of exactly the cap pass, one byte more
  // fails, also when the end arrives in the read that crosses the cap.
  for (size_t total : {kHTTPMaxHeader - 1, kHTTPMaxHeader, kHTTPMaxHeader + 1, kHTTPMaxHeader + 9000}) {
    SCOPED_TRACE(total);
    Fetch *f = Get(Base() + "/header?total=" + std::to_string(total));
    if (total <= kHTTPMaxHeader) {
      ASSERT_TRUE(f->ended) << f->stop_message;
      EXPECT_EQ(f->body, "ok");
    } else {
      ASSERT_TRUE(f->stopped);
      EXPECT_EQ(f->stop_message, "HTTP response header too long");
    }
  }
}

TEST_F(HTTPTest, RedirectionLoopEndsAfterTwentyHops) {
  MakeContext();
  size_t mark = Logged().size();
  Fetch *f = Get(Base() + "/loop");
  ASSERT_TRUE(f->stopped);
  EXPECT_EQ(f->stop_message, "Too many HTTP redirections");
  // A connection an earlier test left behind may be logged after the mark:
  // count only the requests for the loop.
  auto logged = LoggedSince(mark, 21);
  auto loops = std::count_if(logged.begin(), logged.end(), [](const std::string &r) {
    return r.rfind("GET /loop HTTP/1.1\r\n", 0) == 0;
  });
  EXPECT_EQ(loops, 21);
}

TEST_F(HTTPTest, CacheabilityAndOwnURL) {
  MakeContext();
  struct Case {
    const char *path;
    bool cacheable;
  } cases[] = {{"/status?code=200", true},
               {"/pragma", false},
               {"/status?code=300", false},
               {"/status?code=404", false},
               {"/status?code=302", false}};  // a 3xx without location is shown
  for (auto &c : cases) {
    SCOPED_TRACE(c.path);
    Fetch *f = Get(Base() + c.path);
    ASSERT_TRUE(f->ended) << f->stop_message;
    EXPECT_EQ(f->cacheable, c.cacheable);
  }
  // An empty content type counts as none: the type comes from the name.
  for (const char *path : {"/emptytype", "/emptytype?value=%3B", "/emptytype.txt"}) {
    SCOPED_TRACE(path);
    Fetch *f = Get(Base() + path);
    ASSERT_TRUE(f->ended) << f->stop_message;
    EXPECT_EQ(f->content_type, std::string(path) == "/emptytype.txt" ? "text/plain" : "text/html");
    EXPECT_EQ(f->body, "typed?");
  }
  // A server cannot choose the document's URL.
  Fetch *f = Get(Base() + "/xurl");
  ASSERT_TRUE(f->ended);
  EXPECT_EQ(f->x_url, Base() + "/xurl");
}

TEST_F(HTTPTest, ContentLengthRules) {
  MakeContext();
  // Smaller than the first read: the announced bytes are the document, what
  // follows them is not.
  Fetch *small = Get(Base() + "/smalllength");
  ASSERT_TRUE(small->ended);
  EXPECT_EQ(small->body, "01234");

  std::string pattern;
  for (int i = 0; i < 100000; i++) pattern += static_cast<char>('a' + i % 26);
  // Known length: consumers hear of every piece, progress counts down.
  // The server pauses between pieces so the consumer is active before the end.
  Fetch *known = Get(Base() + "/big?n=100000&slow=1");
  ASSERT_TRUE(known->ended);
  EXPECT_TRUE(known->body == pattern);
  EXPECT_GT(known->adds, 0);
  ASSERT_FALSE(known->messages.empty());
  EXPECT_EQ(known->messages.back(), "HTTP read finished.");
  EXPECT_TRUE(std::any_of(known->messages.begin(), known->messages.end(), [](const std::string &m) {
    return m.find("  bytes remaining.") != std::string::npos;
  }));
  // Unknown length: everything at the end.
  Fetch *unknown = Get(Base() + "/big?n=100000&nolength=1");
  ASSERT_TRUE(unknown->ended);
  EXPECT_TRUE(unknown->body == pattern);
  EXPECT_EQ(unknown->adds, 0);
  EXPECT_TRUE(std::any_of(unknown->messages.begin(), unknown->messages.end(), [](const std::string &m) {
    return m.find("  bytes read so far.") != std::string::npos;
  }));
}

TEST_F(HTTPTest, BodyShorterThanItsLengthFails) {
  MakeContext();
  Fetch *f = Get(Base() + "/truncated");
  ASSERT_TRUE(f->stopped);
  EXPECT_FALSE(f->ended);
  EXPECT_EQ(f->stop_message, "HTTP transfer ended before the announced length");
}

// Every valid Content-Length is where the document ends: a connection that
// ends before it fails, one that stays open after it does not keep the page
// from showing, and bytes beyond it are not part of the document.
TEST_F(HTTPTest, EveryContentLengthIsHonoured) {
  MakeContext();
  const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n";
  struct Case {
    const char *name;
    std::string response;
    bool hold, ends;
    std::string body;
  } cases[] = {
      {"short body, then the end", head + "Content-Length: 1000\r\n\r\nonly ten!", false, false, ""},
      {"all bytes, connection kept open", head + "Content-Length: 6\r\n\r\nonly6!", true, true, "only6!"},
      {"more than announced, kept open", head + "Content-Length: 3\r\n\r\nabcdef", true, true, "abc"},
      {"zero, kept open", head + "Content-Length: 0\r\n\r\n", true, true, ""},
      {"blanks around the number", head + "Content-Length:  4 \r\n\r\nabcdefgh", false, true, "abcd"},
      {"unreadable: to the end", head + "Content-Length: 4x\r\n\r\nabcdefgh", false, true, "abcdefgh"},
      {"negative: to the end", head + "Content-Length: -4\r\n\r\nabcdefgh", false, true, "abcdefgh"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    Fetch *f = Get(Raw(c.response, c.hold));
    if (!c.ends) {
      ASSERT_TRUE(f->stopped);
      EXPECT_EQ(f->stop_message, "HTTP transfer ended before the announced length");
      continue;
    }
    ASSERT_TRUE(f->ended) << f->stop_message;
    EXPECT_EQ(f->body, c.body);
    EXPECT_EQ(f->content_type, "text/plain");
    auto *holder = static_cast<HTTPHolder *>(f->data->source->instance);
    EXPECT_EQ(holder->info->stream, nullptr) << "the connection stays open after the document";
  }
}

// The buffer grows with the bytes that came, not with the bytes announced.
TEST_F(HTTPTest, AnnouncedLengthReservesNothing) {
  MakeContext();
  Fetch *f = Start(Raw("HTTP/1.0 200 OK\r\nContent-Length: 400000000\r\n\r\n" + std::string(64, 'x'), true));
  ASSERT_NE(f->data, nullptr);
  HTTPInfo *info = nullptr;
  ASSERT_TRUE(TestRunUntil(ctx->app, [&] {
    auto *holder = static_cast<HTTPHolder *>(f->data->source->instance);
    info = holder ? holder->info : nullptr;
    return info && info->header_length && info->received >= info->header_length + 64;
  }));
  EXPECT_LE(info->buffer.capacity, size_t{64} << 10);
  EXPECT_FALSE(f->ended || f->stopped);
}

// A document may not grow beyond vorlane.maxDocumentMegabytes: exactly the
// limit is shown, one byte more stops with a message naming the limit,
// whether the length was announced or not; an announced length beyond the
// limit stops before the body is read.
TEST_F(HTTPTest, DocumentSizeIsLimited) {
  MakeContext("vorlane.maxDocumentMegabytes: 1");
  const std::string limit = std::to_string(1 << 20), over = std::to_string((1 << 20) + 1);
  const std::string message = "Document too large (the limit is 1 MB)";
  struct Case {
    std::string path;
    bool ends;
  } cases[] = {
      {"/big?n=" + limit, true},
      {"/big?n=" + limit + "&nolength=1", true},
      {"/big?n=" + over, false},
      {"/big?n=" + over + "&nolength=1", false},
      {"/nostatus", true},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.path);
    Fetch *f = Get(Base() + c.path);
    if (c.ends) {
      EXPECT_TRUE(f->ended) << f->stop_message;
      continue;
    }
    ASSERT_TRUE(f->stopped);
    EXPECT_EQ(f->stop_message, message);
    EXPECT_EQ(f->messages.back(), message);
  }
  Fetch *huge = Start(Raw("HTTP/1.0 200 OK\r\nContent-Length: 4294967000\r\n\r\n" + std::string(64, 'x'), true));
  ASSERT_TRUE(Wait(huge, 3000));
  ASSERT_TRUE(huge->stopped);
  EXPECT_FALSE(huge->inited);
  EXPECT_EQ(huge->stop_message, message);
}

// Blanks and other bytes a request target may not hold go out
// percent-encoded, wherever the path came from; "%" and the characters a
// target may hold stay as they are.
TEST_F(HTTPTest, RequestTargetsArePercentEncoded) {
  MakeContext();
  struct Case {
    std::string path, line;
  } cases[] = {
      {"/a b c", "GET /a%20b%20c HTTP/1.1"},
      {"/caf\xc3\xa9?q=\"<x>\"{|}", "GET /caf%C3%A9?q=%22%3Cx%3E%22%7B%7C%7D HTTP/1.1"},
      {"/kept-._~!$&'()*+,;=:@/?%41", "GET /kept-._~!$&'()*+,;=:@/?%41 HTTP/1.1"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.path);
    Fetch *f = Get(Base() + c.path);
    ASSERT_TRUE(f->ended) << f->stop_message;
    EXPECT_EQ(RequestLine(f), c.line);
  }
  // A location holding what looks like the end of a request line.
  Fetch *moved = Get(Base() + "/redirect?to=" + URLEscape(ctx->pool, "/a b HTTP/1.0", true));
  ASSERT_TRUE(moved->ended) << moved->stop_message;
  EXPECT_EQ(RequestLine(moved), "GET /a%20b%20HTTP/1.0 HTTP/1.1");
  // A form GET's data, and the absolute URL a proxy gets.
  Fetch *form = Get(Base() + "/form", [](Request *r) { SetBody(r, nullptr, "q=a b", nullptr); });
  ASSERT_TRUE(form->ended) << form->stop_message;
  EXPECT_EQ(RequestLine(form), "GET /form?q=a%20b HTTP/1.1");
  setenv("http_proxy", (Base() + "/").c_str(), 1);
  Fetch *proxied = Get("http://example.invalid/a b");
  ASSERT_TRUE(proxied->ended) << proxied->stop_message;
  EXPECT_EQ(RequestLine(proxied), "GET http://example.invalid/a%20b HTTP/1.1");
}

// Only fields with parameters lose what follows a ";".
TEST_F(HTTPTest, LocationAndChallengeKeepTheirSemicolons) {
  MakeContext();
  const std::string to = Base() + "/target;jsessionid=42";
  Fetch *f = Get(Base() + "/redirect?to=" + URLEscape(ctx->pool, to.c_str(), true));
  ASSERT_TRUE(f->ended) << f->stop_message;
  EXPECT_EQ(f->x_url, to);
  EXPECT_EQ(RequestLine(f), "GET /target;jsessionid=42 HTTP/1.1");
  Fetch *challenged = Start(Base() + "/auth?realm=%22a%3Bb%22&user=u&pass=p");
  AuthPrompt *prompt = WaitForPrompt(challenged);
  ASSERT_NE(prompt, nullptr) << challenged->stop_message;
  EXPECT_EQ(PromptLabel(prompt), "Enter password for \"a;b\" on 127.0.0.1:" + std::to_string(port_));
}

TEST_F(HTTPTest, HeaderEndingInLFCRLF) {
  MakeContext();
  Fetch *f = Get(Raw("HTTP/1.0 200 OK\nContent-Type: text/plain\n\r\nbody"));
  ASSERT_TRUE(f->ended) << f->stop_message;
  EXPECT_EQ(f->body, "body");
  EXPECT_EQ(f->content_type, "text/plain");
}

// A location without a host, with a port that cannot exist or with a control
// byte is named as one that cannot be followed, and nothing is sent for it.
TEST_F(HTTPTest, UnusableLocationsAreNamed) {
  MakeContext();
  for (const std::string to : {"http://127.0.0.1:99999/x", "http://127.0.0.1:-1/x", "http://",
                                "http://:80/x", "/a\rb", "/a\x7f"}) {
    SCOPED_TRACE(to);
    size_t mark = Logged().size();
    Fetch *f = Get(Base() + "/redirect?to=" + URLEscape(ctx->pool, to.c_str(), true));
    ASSERT_TRUE(f->stopped);
    EXPECT_FALSE(f->inited);
    EXPECT_EQ(f->stop_message, "Cannot follow HTTP redirection to " + to);
    for (auto &r : LoggedSince(mark, 1)) EXPECT_NE(r.rfind("GET /a", 0), 0u) << r;
  }
}

// A 305 names a proxy the user never chose: the request goes there without
// the credentials, and a challenge from there is shown, not answered (though
// the cache and the URL hold credentials for the URL's host and realm).
TEST_F(HTTPTest, UseProxyCarriesNoCredentials) {
  MakeContext();
  const std::string port = std::to_string(port_);
  const std::string proxy = "http://localhost:" + port + "/";
  const std::string url = "http://ann:pw@127.0.0.1:" + port + "/auth?realm=r&user=ann&pass=pw&code=305&to=" +
                          URLEscape(ctx->pool, proxy.c_str(), true);
  Fetch *f = Get(url);
  ASSERT_TRUE(f->ended) << f->stop_message;
  EXPECT_EQ(RequestLine(f).rfind("GET http://127.0.0.1:" + port + "/auth?", 0), 0u) << f->body;
  EXPECT_EQ(f->body.find("Authorization:"), std::string::npos) << f->body;
  size_t mark = Logged().size();
  Fetch *challenged = Get(url + "&challenge=1");
  ASSERT_TRUE(challenged->ended) << challenged->stop_message;
  EXPECT_EQ(challenged->body, "denied");
  for (auto &r : LoggedSince(mark, 3)) {
    if (r.rfind("GET http:", 0) == 0) {
      EXPECT_EQ(r.find("Authorization:"), std::string::npos) << r;
    }
  }
}

// A server that never completes the connection, never answers, or stops in
// the middle gives its fetch slot back after the time limits, with a message.
TEST_F(HTTPTest, ConnectAndIdleTimeLimits) {
  MakeContext("http.connectTimeout: 1\nhttp.idleTimeout: 1\nvorlane.maxDownloads: 1");
  fh::DeafListener deaf;
  const std::string idle = "HTTP transfer stalled: nothing received for 1 s";
  struct Case {
    std::string url, message;
  } cases[] = {
      {"http://127.0.0.1:" + std::to_string(deaf.port) + "/",
       "HTTP connection to 127.0.0.1:" + std::to_string(deaf.port) + " timed out after 1 s"},
      {Base() + "/stall", idle},
      {Base() + "/stall?data=" + URLEscape(ctx->pool, "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nhalf", true),
       idle},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.url);
    Fetch *f = Start(c.url);
    Fetch *next = Start(Base() + "/after-the-limit");
    ASSERT_TRUE(f->data && next->data);
    ASSERT_TRUE(Wait(f, 5000));
    ASSERT_TRUE(f->stopped);
    EXPECT_EQ(f->stop_message, c.message);
    EXPECT_EQ(f->messages.back(), c.message);
    ASSERT_TRUE(Wait(next));
    EXPECT_TRUE(next->ended) << next->stop_message;
  }
}

// Cancelling a waiting fetch takes its time limit with it.
TEST_F(HTTPTest, CancelEndsTheTimeLimit) {
  MakeContext("http.idleTimeout: 1");
  for (bool keep_source : {false, true}) {
    SCOPED_TRACE(keep_source);
    Fetch *f = Start(Base() + "/stall");
    ASSERT_NE(f->data, nullptr);
    TestRunFor(ctx->app, 300);
    EXPECT_FALSE(ctx->pipeline->timeouts.Empty());
    DataCancel(f->data, keep_source);
    TestRunFor(ctx->app, 50);
    if (!keep_source) {
      EXPECT_TRUE(ctx->pipeline->timeouts.Empty());
    }
    DataDestroy(f->data);
    f->data = nullptr;
    TestRunFor(ctx->app, 50);
    EXPECT_TRUE(ctx->pipeline->timeouts.Empty());
  }
  // Past the limit nothing fires into the fetches that are gone.
  TestRunFor(ctx->app, 1300);
}

// The page that asked for a document is named to its own site in full and
// to another by its origin; a resource turns it off.
TEST_F(HTTPTest, RefererNamesThePageThatAsked) {
  for (bool off : {false, true}) {
    SCOPED_TRACE(off);
    MakeContext(off ? "http.sendReferer: false" : "");
    std::string page = Base() + "/dir/page.html?x=1#top";
    Fetch *same = Get(Base() + "/echo", [&](Request *r) { r->base = MPStrDup(r->pool, page.c_str()); });
    Fetch *other = Get("http://localhost:" + std::to_string(port_) + "/echo",
                       [&](Request *r) { r->base = MPStrDup(r->pool, page.c_str()); });
    ASSERT_TRUE(same->ended && other->ended);
    if (off) {
      EXPECT_EQ(same->body.find("Referer:"), std::string::npos) << same->body;
      EXPECT_EQ(other->body.find("Referer:"), std::string::npos) << other->body;
    } else {
      EXPECT_NE(same->body.find("\r\nReferer: " + Base() + "/dir/page.html?x=1\r\n"), std::string::npos) << same->body;
      EXPECT_NE(other->body.find("\r\nReferer: " + Base() + "/\r\n"), std::string::npos) << other->body;
    }
    for (auto &f : fetches_) {
      if (f->data) DataDestroy(f->data);
    }
    fetches_.clear();
    TestContextDestroy(ctx);
    ctx = nullptr;
  }
}

// A higher layer adds lines to every request of a fetch (each attempt asks
// anew) and sees every field of every response, a redirection's too.
TEST_F(HTTPTest, ExtensionsAddLinesAndSeeEveryField) {
  MakeContext();
  struct Seen {
    int requests = 0;
    std::vector<std::string> fields, urls;
  } seen;
  HTTPExtension extension{
      [](void *closure, const HTTPInfo *info, std::string *lines) {
        auto *s = static_cast<Seen *>(closure);
        s->requests++;
        s->urls.push_back(info->url_string);
        *lines += "X-Extra: " + std::to_string(s->requests) + "\r\n";
      },
      [](void *closure, const HTTPInfo *, const char *name, const char *value) {
        std::string field = std::string(name) + ": " + value;
        for (char &c : field) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        static_cast<Seen *>(closure)->fields.push_back(field);
      },
      &seen};
  ASSERT_TRUE(HTTPAddExtension(ctx, extension));
  std::string target = Base() + "/echo";
  Fetch *f = Get(Raw("HTTP/1.0 302 Found\r\nLocation: " + target + "\r\nX-Seen: on the way\r\n\r\n"));
  ASSERT_TRUE(f->ended) << f->stop_message;
  EXPECT_EQ(RequestLine(f), "GET /echo HTTP/1.1");
  EXPECT_NE(f->body.find("\r\nX-Extra: 2\r\n"), std::string::npos) << f->body;
  EXPECT_EQ(seen.requests, 2);
  ASSERT_EQ(seen.urls.size(), 2u);
  EXPECT_EQ(seen.urls[1], target);
  EXPECT_NE(std::find(seen.fields.begin(), seen.fields.end(), "x-seen: on the way"), seen.fields.end());
  EXPECT_NE(std::find(seen.fields.begin(), seen.fields.end(), "content-type: text/plain"), seen.fields.end());
}

// Whatever the server sends, the fetch ends (or waits for a prompt) and
// nothing crashes; the sanitizer build checks the memory side.
TEST_F(HTTPTest, RandomResponsesNeverCrash) {
  MakeContext();
  for (int seed = 0; seed < 150; seed++) {
    SCOPED_TRACE(seed);
    Fetch *f = Start(Base() + "/garbage?seed=" + std::to_string(seed));
    ASSERT_NE(f->data, nullptr);
    // A response that leaves the fetch hanging is a fault too: each one has
    // to end well within the wait.
    EXPECT_TRUE(TestRunUntil(ctx->app, [&] {
      auto *holder = static_cast<HTTPHolder *>(f->data->source->instance);
      bool prompting = holder && holder->info && holder->info->prompt;
      return f->ended || f->stopped || prompting;
    }));
    DataDestroy(f->data);
    f->data = nullptr;
  }
}

// How often bytes occur in the writable memory of this process outside the
// stack (read through /proc/self/mem, which sees freed blocks too). Huge
// reservations (sanitizer shadow) are skipped; the heap never comes near.
size_t CountInMemory(const char *bytes, size_t length) {
  static char chunk[1 << 20];
  size_t count = 0;
  FILE *maps = std::fopen("/proc/self/maps", "r");
  int mem = open("/proc/self/mem", O_RDONLY);
  char line[512];
  while (maps && mem >= 0 && std::fgets(line, sizeof(line), maps)) {
    unsigned long start = 0, end = 0;
    char perms[8] = "";
    if (std::sscanf(line, "%lx-%lx %7s", &start, &end, perms) != 3) continue;
    if (perms[0] != 'r' || perms[1] != 'w' || std::strstr(line, "[stack]")) continue;
    if (end - start > (256ul << 20)) continue;
    for (unsigned long at = start; at < end; at += sizeof(chunk) - length) {
      size_t want = std::min<unsigned long>(sizeof(chunk), end - at);
      ssize_t got = pread(mem, chunk, want, static_cast<off_t>(at));
      if (got <= 0) break;
      for (const char *p = chunk; (p = static_cast<const char *>(
               memmem(p, static_cast<size_t>(got) - static_cast<size_t>(p - chunk), bytes, length)));
           p++)
        count++;
      if (static_cast<size_t>(got) < sizeof(chunk)) break;
    }
  }
  if (maps) std::fclose(maps);
  if (mem >= 0) close(mem);
  return count;
}

// Once a fetch with credentials is gone, the name and password joined for
// the Authorization line and their base64 (texts only this handler makes)
// are nowhere in memory, freed blocks included. The patterns live on the
// stack, which the scan skips.
TEST_F(HTTPTest, FreedCredentialCopiesAreWiped) {
  MakeContext();
  char joined[] = "wipe-user:Wq7-unique-pw";  // with its terminator: the URL holds it before "@"
  char encoded[64];
  Base64Encode(reinterpret_cast<const unsigned char *>(joined), std::strlen(joined), encoded);
  Fetch *f = Get("http://wipe-user:Wq7-unique-pw@127.0.0.1:" + std::to_string(port_) +
                 "/auth?realm=w&user=wipe-user&pass=Wq7-unique-pw&quiet=1");
  ASSERT_TRUE(f->ended) << f->stop_message;
  EXPECT_EQ(f->body, "ok");
  DataDestroy(f->data);
  f->data = nullptr;
  TestRunFor(ctx->app, 50);
  EXPECT_EQ(CountInMemory(joined, sizeof(joined)), 0u);
  EXPECT_EQ(CountInMemory(encoded, std::strlen(encoded)), 0u);
}

// ---- the response parser without a network -------------------------------------

// Whole and byte by byte (as small reads bring it), a response gives the same.
HTTPHeadResult ParseHead(const std::string &bytes, bool bytewise, HTTPHead *head) {
  MIMEHeader *mime = MIMECreate();
  HTTPHeadResult result = HTTPHeadResult::incomplete;
  for (size_t n = bytewise ? 1 : bytes.size(); n <= bytes.size() && result == HTTPHeadResult::incomplete; n++)
    result = HTTPParseHead(mime, bytes.data(), n, head);
  MIMEDestroy(mime);
  return result;
}

TEST(HTTPParser, StatusLinesAndHeaderBlocks) {
  using R = HTTPHeadResult;
  struct Case {
    std::string bytes;
    R result;
    int major, minor, status;
    size_t length;
  } cases[] = {
      {"HTTP/1.0 200 OK\r\nA: b\r\n\r\nbody", R::complete, 1, 0, 200, 25},
      {"HTTP/1.1 404\n\nbody", R::complete, 1, 1, 404, 14},
      {"HTTP/1.0 200 OK\n\r\n", R::complete, 1, 0, 200, 18},
      {"HTTP/ 1. 0  301 x\r\n\r\n", R::complete, 1, 0, 301, 21},
      {"HTTP/1.0 99999999999 x\r\n\r\n", R::complete, 1, 0, INT_MAX, 26},
      {"HTTP/1.0 -1 x\r\n\r\n", R::bad_status, 0, 0, 0, 0},
      {"HTTP/x.y zzz\r\n\r\n", R::bad_status, 0, 0, 0, 0},
      {"HTTP/1 200\r\n\r\n", R::bad_status, 0, 0, 0, 0},
      {"HTTP/1.1\r\n\r\n", R::bad_status, 0, 0, 0, 0},
      {"HTTP/1.0 200 OK\r\nA: b\r\n", R::incomplete, 0, 0, 0, 0},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.bytes);
    for (bool bytewise : {false, true}) {
      HTTPHead head{};
      ASSERT_EQ(ParseHead(c.bytes, bytewise, &head), c.result);
      if (c.result != R::complete) continue;
      EXPECT_EQ(head.major, c.major);
      EXPECT_EQ(head.minor, c.minor);
      EXPECT_EQ(head.status, c.status);
      EXPECT_EQ(head.length, c.length);
    }
  }
}

// The cap counts the status line and the whole header block: exactly the cap
// passes, one byte more fails, and so do that many bytes without an end.
TEST(HTTPParser, HeaderCapIsExact) {
  const std::string status = "HTTP/1.0 200 OK\r\n", end = "\r\n\r\n";
  auto block = [&](size_t total) {
    return status + "X: " + std::string(total - status.size() - 3 - end.size(), 'x') + end;
  };
  HTTPHead head{};
  MIMEHeader *mime = MIMECreate();
  std::string at_cap = block(kHTTPMaxHeader);
  EXPECT_EQ(HTTPParseHead(mime, at_cap.data(), at_cap.size(), &head), HTTPHeadResult::complete);
  EXPECT_EQ(head.length, kHTTPMaxHeader);
  MIMEDestroy(mime);
  mime = MIMECreate();
  std::string over = block(kHTTPMaxHeader + 1);
  EXPECT_EQ(HTTPParseHead(mime, over.data(), over.size(), &head), HTTPHeadResult::too_long);
  MIMEDestroy(mime);
  std::string endless = status + std::string(kHTTPMaxHeader, 'x');
  mime = MIMECreate();
  EXPECT_EQ(HTTPParseHead(mime, endless.data(), kHTTPMaxHeader - 1, &head), HTTPHeadResult::incomplete);
  EXPECT_EQ(HTTPParseHead(mime, endless.data(), kHTTPMaxHeader, &head), HTTPHeadResult::too_long);
  MIMEDestroy(mime);
}

TEST(HTTPParser, ContentLengths) {
  struct Case {
    const char *value;
    bool valid;
    size_t length;
  } cases[] = {
      {"0", true, 0},
      {"17", true, 17},
      {" 17 ", true, 17},
      {"\t5", true, 5},
      {"4294967000", true, 4294967000u},
      {"18446744073709551616", true, SIZE_MAX},
      {"99999999999999999999999", true, SIZE_MAX},
      {"+5", false, 0},
      {"-5", false, 0},
      {"5x", false, 0},
      {"5 5", false, 0},
      {"1,1", false, 0},
      {"", false, 0},
      {"  ", false, 0},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.value);
    size_t length = 12345;
    EXPECT_EQ(HTTPParseContentLength(c.value, &length), c.valid);
    if (c.valid) {
      EXPECT_EQ(length, c.length);
    }
  }
  size_t length = 0;
  EXPECT_FALSE(HTTPParseContentLength(nullptr, &length));
}

TEST(HTTPParser, Challenges) {
  struct Case {
    const char *value, *scheme, *realm;
  } cases[] = {
      {"Basic realm=\"check\"", "Basic", "check"},
      {"basic realm=x", "basic", "x"},
      {"realm=x Basic", "Basic", "x"},
      {"Digest realm=\"d\", nonce=1, Basic realm=\"b\"", "Basic", "b"},
      {"Basic realm=\"Private Zone\"", "Basic", "Private Zone"},
      {"Basic realm=\"a \\\"q\\\" b\"", "Basic", "a \"q\" b"},
      {"Basic realm=\"a;b\"", "Basic", "a;b"},
      {"Basic realm=\"open", "Basic", "open"},
      {"Basic realm=", "Basic", ""},
      {"Basic", "Basic", nullptr},
      {"Bearer realm=x", nullptr, "x"},
      {"Basicx realm=x", nullptr, "x"},
      {"", nullptr, nullptr},
  };
  MemPool *pool = MPCreate();
  for (auto &c : cases) {
    SCOPED_TRACE(c.value);
    char *scheme = nullptr, *realm = nullptr;
    HTTPParseChallenge(pool, c.value, &scheme, &realm);
    EXPECT_EQ(scheme ? std::string(scheme) : "(null)", c.scheme ? c.scheme : "(null)");
    EXPECT_EQ(realm ? std::string(realm) : "(null)", c.realm ? c.realm : "(null)");
  }
  MPDestroy(pool);
}

TEST(HTTPParser, RequestTargets) {
  struct Case {
    const char *text, *target;
  } cases[] = {
      {"/a b", "/a%20b"},
      {"/a b HTTP/1.1", "/a%20b%20HTTP/1.1"},
      {"/caf\xc3\xa9", "/caf%C3%A9"},
      {"/\"<>`{|}\\^#[]", "/%22%3C%3E%60%7B%7C%7D%5C%5E%23%5B%5D"},
      {"/kept-._~!$&'()*+,;=:@/?%41", "/kept-._~!$&'()*+,;=:@/?%41"},
      {"http://h:1/x?y=z", "http://h:1/x?y=z"},
      {"", ""},
  };
  MemPool *pool = MPCreate();
  for (auto &c : cases) EXPECT_STREQ(HTTPEncodeTarget(pool, c.text), c.target) << c.text;
  MPDestroy(pool);
}

TEST(HTTPBase64, Encodes) {
  struct Case {
    const char *in, *out;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
               {"user:", "dXNlcjo="}, {"Aladdin:open sesame", "QWxhZGRpbjpvcGVuIHNlc2FtZQ=="}};
  for (auto &c : cases) {
    char out[64];
    size_t n = Base64Encode(reinterpret_cast<const unsigned char *>(c.in), std::strlen(c.in), out);
    EXPECT_STREQ(out, c.out);
    EXPECT_EQ(n, std::strlen(c.out));
  }
  const unsigned char high[] = {0xff, 0xfe, 0x00};
  char out[8];
  Base64Encode(high, 3, out);
  EXPECT_STREQ(out, "//4A");
}

std::string AuthLine(const std::string &user, const std::string &password) {
  std::string plain = user + ":" + password;
  char out[256];
  Base64Encode(reinterpret_cast<const unsigned char *>(plain.data()), plain.size(), out);
  return std::string("Authorization: Basic ") + out + "\r\n";
}

TEST_F(HTTPTest, BasicAuthorizationThroughThePromptThenFromTheCache) {
  MakeContext();
  size_t mark = Logged().size();
  Fetch *f = Start(Base() + "/auth?realm=x&user=anna&pass=s3cret");
  AuthPrompt *prompt = WaitForPrompt(f);
  ASSERT_NE(prompt, nullptr) << "no prompt: " << f->stop_message;
  EXPECT_EQ(PromptLabel(prompt), "Enter password for \"x\" on 127.0.0.1:" + std::to_string(port_));
  Answer(prompt, "anna", "s3cret");
  ASSERT_TRUE(Wait(f));
  ASSERT_TRUE(f->ended) << f->stop_message;
  EXPECT_NE(f->body.find(AuthLine("anna", "s3cret")), std::string::npos) << f->body;
  EXPECT_FALSE(f->cacheable) << "a document fetched with credentials is not cacheable";
  EXPECT_EQ(LoggedSince(mark, 2).size(), 2u);

  // Same realm, host and port: the cached entry answers, no prompt opens.
  mark = Logged().size();
  Fetch *again = Get(Base() + "/auth?realm=x&user=anna&pass=s3cret&other=1");
  ASSERT_TRUE(again->ended) << again->stop_message;
  EXPECT_NE(again->body.find(AuthLine("anna", "s3cret")), std::string::npos);
  EXPECT_EQ(LoggedSince(mark, 2).size(), 2u);

  // The server now wants another password: the refused cached entry opens the
  // prompt once more; a refused typed answer ends the fetch.
  Fetch *changed = Start(Base() + "/auth?realm=x&user=anna&pass=new");
  prompt = WaitForPrompt(changed);
  ASSERT_NE(prompt, nullptr) << changed->stop_message;
  Answer(prompt, "anna", "wrong");
  ASSERT_TRUE(Wait(changed));
  EXPECT_TRUE(changed->stopped);
  EXPECT_EQ(changed->stop_message, "HTTP authorization refused");
}

// Dismiss ends the fetch with a message; the fetch slot it held goes to the
// fetch waiting behind it.
TEST_F(HTTPTest, PromptDismissStopsTheFetchAndFreesItsSlot) {
  MakeContext("vorlane.maxDownloads: 1");
  Fetch *f = Start(Base() + "/auth?realm=y&user=u&pass=p");
  AuthPrompt *prompt = WaitForPrompt(f);
  ASSERT_NE(prompt, nullptr);
  Fetch *waiting = Start(Base() + "/after-dismiss");
  ASSERT_NE(waiting->data, nullptr);
  TestRunFor(ctx->app, 100);
  ASSERT_FALSE(waiting->ended || waiting->stopped) << "the second fetch did not wait for a slot";
  Widget dismiss = XtNameToWidget(XtNameToWidget(prompt->shell, "dialog"), "dismiss");
  ASSERT_NE(dismiss, nullptr);
  hh::ClickWindow(ctx->display, XtWindow(dismiss));
  ASSERT_TRUE(Wait(f));
  EXPECT_TRUE(f->stopped);
  EXPECT_FALSE(f->inited);
  EXPECT_EQ(f->stop_message, "HTTP authorization cancelled");
  EXPECT_EQ(f->messages.back(), f->stop_message);
  auto *holder = static_cast<HTTPHolder *>(f->data->source->instance);
  EXPECT_EQ(holder->info->prompt, nullptr);
  EXPECT_EQ(holder->info->stream, nullptr);
  ASSERT_TRUE(Wait(waiting));
  EXPECT_TRUE(waiting->ended) << waiting->stop_message;
}

// With entries for two realms of one server cached, a server that keeps
// switching between them gets each cached answer once and then the prompt,
// not an endless series of requests.
TEST_F(HTTPTest, SwitchingRealmsEndsAtThePrompt) {
  MakeContext();
  const std::string hostport = "127.0.0.1:" + std::to_string(port_);
  Fetch *a = Get("http://ua:pa@" + hostport + "/auth?realm=ra&user=ua&pass=pa");
  ASSERT_TRUE(a->ended) << a->stop_message;
  Fetch *b = Get("http://ub:pb@" + hostport + "/auth?realm=rb&user=ub&pass=pb");
  ASSERT_TRUE(b->ended) << b->stop_message;
  size_t mark = Logged().size();
  Fetch *f = Start(Base() + "/realms");
  AuthPrompt *prompt = WaitForPrompt(f);
  ASSERT_NE(prompt, nullptr) << f->stop_message;
  TestRunFor(ctx->app, 200);
  // Only this fetch's requests: an earlier test's may be logged late.
  std::vector<std::string> logged;
  for (auto &r : LoggedSince(mark, 2))
    if (r.rfind("GET /realms ", 0) == 0) logged.push_back(r);
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0].find("Authorization:"), std::string::npos);
  EXPECT_NE(logged[1].find(AuthLine("ua", "pa")), std::string::npos);
}

TEST_F(HTTPTest, URLCredentialsAndEmptyPassword) {
  MakeContext();
  // Credentials in the URL answer the challenge without a prompt.
  Fetch *f = Get("http://anna:pw@127.0.0.1:" + std::to_string(port_) + "/auth?realm=z&user=anna&pass=pw");
  ASSERT_TRUE(f->ended) << f->stop_message;
  EXPECT_NE(f->body.find(AuthLine("anna", "pw")), std::string::npos);
  // An empty typed password still sends the name and the colon.
  Fetch *e = Start(Base() + "/auth?realm=w&user=bob&pass=");
  AuthPrompt *prompt = WaitForPrompt(e);
  ASSERT_NE(prompt, nullptr);
  Answer(prompt, "bob", "");
  ASSERT_TRUE(Wait(e));
  ASSERT_TRUE(e->ended) << e->stop_message;
  EXPECT_NE(e->body.find("Authorization: Basic Ym9iOg==\r\n"), std::string::npos);
}

TEST_F(HTTPTest, CredentialsStayWithTheirHostAcrossRedirections) {
  MakeContext();
  const std::string port = std::to_string(port_);
  struct Case {
    const char *name;
    std::string target;
    bool keeps;
  } cases[] = {
      {"same host and port", "http://127.0.0.1:" + port + "/echo", true},
      {"other host name", "http://localhost:" + port + "/echo", false},
      {"other port", "http://127.0.0.1:" + std::to_string(FreePort()) + "/echo", false},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    char *to = URLEscape(ctx->pool, c.target.c_str(), true);
    Fetch *f = Get("http://ann:pw@127.0.0.1:" + port + "/auth?realm=r&user=ann&pass=pw&to=" + to);
    if (std::string(c.name) == "other port") {
      // Nobody listens there; what matters is that nothing was sent.
      EXPECT_TRUE(f->stopped);
      continue;
    }
    ASSERT_TRUE(f->ended) << f->stop_message;
    EXPECT_EQ(f->x_url, c.target);
    EXPECT_EQ(f->body.find("Authorization:") != std::string::npos, c.keeps) << f->body;
  }
}

// ---- name lookups in a window -------------------------------------------------------

// A head loading from a host whose name server (the test's own) is slow or
// never answers. Nothing waits for the lookup: the window keeps handling
// what the X server sends it.
class HTTPLookupTest : public HTTPTest {
 protected:
  void TearDown() override {
    if (ctx) {
      while (!ctx->browser->heads.Empty()) HeadDestroy(ctx->browser->heads.Front());
      TestRunFor(ctx->app, 20);
    }
    HTTPTest::TearDown();
  }
  Head *OpenHead(const dh::DNSServer &dns, int dns_seconds, const std::string &url) {
    MakeContext(dns.Resources(dns_seconds));
    if (!ctx) return nullptr;
    // One window more than the heads, so that closing them ends nothing.
    ContextAddWindow(ctx);
    return HeadCreate(ctx, RequestCreate(ctx, url.c_str(), nullptr), nullptr);
  }
  std::string Message(Head *head) {
    return TestFieldText(head->message);
  }
};

// A ClientMessage sent by another client while the name is looked up.
struct ClientMessages {
  int seen = 0;
};

void CountClientMessage(Widget, XtPointer closure, XEvent *event, Boolean *) {
  if (event->type == ClientMessage) static_cast<ClientMessages *>(closure)->seen++;
}

TEST_F(HTTPLookupTest, WindowAnswersWhileTheNameServerIsSlow) {
  dh::DNSServer dns({"slow.test=127.0.0.1@3"});
  MemPool *scratch = MPCreate();
  std::string page = "http://slow.test:" + std::to_string(port_) + "/raw?data=" +
                     URLEscape(scratch, "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nhello", true);
  MPDestroy(scratch);
  auto start = std::chrono::steady_clock::now();
  Head *head = OpenHead(dns, 5, page);
  ASSERT_NE(head, nullptr);
  ClientMessages messages;
  XtAddEventHandler(head->shell, NoEventMask, True, CountClientMessage, &messages);
  ASSERT_TRUE(TestRunUntil(ctx->app, [&] { return XtIsRealized(head->shell); }));
  TestRunFor(ctx->app, 300);

  Display *other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = XtWindow(head->shell);
  event.xclient.message_type = XInternAtom(other, "VORLANE_TEST_PING", False);
  event.xclient.format = 32;
  XSendEvent(other, XtWindow(head->shell), False, NoEventMask, &event);
  XFlush(other);
  ASSERT_TRUE(TestRunUntil(ctx->app, [&] { return messages.seen > 0; }, 1000));
  double answered = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(answered, 2.5) << "the message was handled only after the lookup";
  XCloseDisplay(other);

  // The page is shown once the stack has taken it from the task queue.
  ASSERT_TRUE(TestRunUntil(ctx->app, [&] {
    return Message(head) == "HTTP read finished." && head->stack->pending == nullptr &&
           StackGetCurrentURL(head->stack) != nullptr;
  }, 8000)) << Message(head);
  double loaded = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(loaded, 2.9);
  EXPECT_EQ(std::string(StackGetCurrentURL(head->stack)), page);
}

// The window's URL field shows a host name with letters outside ASCII as
// typed, while it was looked up and asked for as its A-label.
TEST_F(HTTPLookupTest, URLFieldShowsTheHostAsTyped) {
  dh::DNSServer dns({"xn--mnchen-3ya.test=127.0.0.1"});
  std::string page = "http://m\xC3\xBCnchen.test:" + std::to_string(port_) + "/echo";
  Head *head = OpenHead(dns, 1, page);
  ASSERT_NE(head, nullptr);
  ASSERT_TRUE(TestRunUntil(ctx->app, [&] {
    return Message(head) == "HTTP read finished." && head->stack->pending == nullptr &&
           StackGetCurrentURL(head->stack) != nullptr;
  }, 8000)) << Message(head);
  EXPECT_EQ(std::string(StackGetCurrentURL(head->stack)), page);
  EXPECT_EQ(TestFieldText(head->url), page);
  ASSERT_FALSE(dns.Questions().empty());
  EXPECT_EQ(dns.Questions().front().substr(0, dns.Questions().front().find(' ')), "xn--mnchen-3ya.test");
}

// No answer at all: the message line says so after the name server's time;
// Cancel before then ends the lookup, and nothing is said or loaded later.
TEST_F(HTTPLookupTest, DeadNameServerAndCancel) {
  dh::DNSServer dns({"dead.test=never"});
  for (bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled" : "waited");
    Head *head = OpenHead(dns, 1, "http://dead.test:" + std::to_string(port_) + "/");
    ASSERT_NE(head, nullptr);
    if (cancel) {
      TestRunFor(ctx->app, 300);
      EXPECT_NE(head->stack->pending, nullptr);
      XtCallCallbacks(head->cancel, XtNcallback, nullptr);
      EXPECT_EQ(head->stack->pending, nullptr);
      TestRunFor(ctx->app, 2000);
      EXPECT_EQ(Message(head).find("Could not find host"), std::string::npos) << Message(head);
      EXPECT_EQ(StackGetCurrentURL(head->stack), nullptr);
    } else {
      ASSERT_TRUE(TestRunUntil(ctx->app, [&] { return Message(head) == "Could not find host dead.test"; }, 5000))
          << Message(head);
    }
    TearDown();
    ctx = nullptr;
  }
}

// ---- nginx ----------------------------------------------------------------------

class NginxTest : public HTTPFixture {
 protected:
  static void SetUpTestSuite() {
    if (fh::FindNginx().empty()) return;
    dir_ = new std::string(TestTempDir());
    const std::string &d = *dir_;
    mkdir((d + "/html").c_str(), 0755);
    mkdir((d + "/html/private").c_str(), 0755);
    big_ = new std::string();
    for (int i = 0; i < 70000; i++) *big_ += static_cast<char>('A' + i % 23);
    TestWriteFile(d + "/html/file.txt", "static text\n");
    TestWriteFile(d + "/html/big.bin", *big_);
    TestWriteFile(d + "/html/private/secret.txt", "only for anna\n");
    TestWriteFile(d + "/htpasswd", "anna:{PLAIN}s3cret\n");
    port_ = FreePort();
    started_ = nginx_.Start(
        d,
        "  server {\n    listen 127.0.0.1:" + std::to_string(port_) + ";\n    root " + d + "/html;\n"
        "    location = /old { return 301 /file.txt; }\n"
        "    location /private/ { auth_basic \"Private Zone\"; auth_basic_user_file " + d + "/htpasswd; }\n"
        "  }\n",
        port_);
  }
  static void TearDownTestSuite() {
    nginx_.Stop();
    delete dir_;
    delete big_;
    dir_ = big_ = nullptr;
  }
  void SetUp() override {
    HTTPFixture::SetUp();
    if (fh::FindNginx().empty()) GTEST_SKIP() << "nginx is not installed (Debian package nginx-light)";
    ASSERT_TRUE(started_) << "nginx did not start: " << nginx_.Log();
    MakeContext();
  }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  static std::string *dir_, *big_;
  static int port_;
  static bool started_;
  static fh::Nginx nginx_;
};

std::string *NginxTest::dir_ = nullptr;
std::string *NginxTest::big_ = nullptr;
int NginxTest::port_ = 0;
bool NginxTest::started_ = false;
fh::Nginx NginxTest::nginx_;

TEST_F(NginxTest, StaticFiles) {
  Fetch *f = Get(Base() + "/file.txt");
  ASSERT_TRUE(f->ended) << f->stop_message;
  EXPECT_EQ(f->body, "static text\n");
  EXPECT_EQ(f->content_type, "text/plain");
  EXPECT_TRUE(f->cacheable);
  Fetch *big = Get(Base() + "/big.bin");
  ASSERT_TRUE(big->ended) << big->stop_message;
  EXPECT_TRUE(big->body == *big_);
  Fetch *missing = Get(Base() + "/missing.html");
  ASSERT_TRUE(missing->ended);
  EXPECT_FALSE(missing->cacheable);
}

TEST_F(NginxTest, MovedPermanently) {
  Fetch *f = Get(Base() + "/old");
  ASSERT_TRUE(f->ended) << f->stop_message;
  EXPECT_EQ(f->x_url, Base() + "/file.txt");
  EXPECT_EQ(f->body, "static text\n");
}

TEST_F(NginxTest, AuthBasic) {
  // Refused credentials from the URL: the prompt gets one chance.
  Fetch *f = Start("http://anna:wrong@127.0.0.1:" + std::to_string(port_) + "/private/secret.txt");
  AuthPrompt *prompt = WaitForPrompt(f);
  ASSERT_NE(prompt, nullptr) << f->stop_message;
  // The quoted realm is named whole, blank and all.
  EXPECT_EQ(PromptLabel(prompt), "Enter password for \"Private Zone\" on 127.0.0.1:" + std::to_string(port_));
  Answer(prompt, "anna", "s3cret");
  ASSERT_TRUE(Wait(f));
  ASSERT_TRUE(f->ended) << f->stop_message;
  EXPECT_EQ(f->body, "only for anna\n");
  EXPECT_FALSE(f->cacheable);
  // The realm's entry now serves the next fetch without a prompt.
  Fetch *again = Get(Base() + "/private/secret.txt");
  ASSERT_TRUE(again->ended) << again->stop_message;
  EXPECT_EQ(again->body, "only for anna\n");
}

}  // namespace

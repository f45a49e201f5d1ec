// Cookies and Accept-Language over real HTTP: the scripted server
// tests/html/cookie_server.py on loopback, reached directly and as a proxy
// (so that requests can name hosts such as www.example.co.uk), cookie jars in
// temporary files and contexts made and torn down as the program's runs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "fetch_helpers.h"
#include "foundation/mempool.h"
#include "foundation/url.h"
#include "pipeline/cookie.h"
#include "pipeline/language.h"

namespace {

using fh::Child;
using fh::Fetch;

class CookieHTTPTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new std::string(TestTempDir());
    port_ = fh::SpawnServer(&server_, {"python3", std::string(VORLANE_SOURCE_DIR) + "/tests/html/cookie_server.py",
                                       *dir_});
    ASSERT_GT(port_, 0) << "the scripted server did not start";
  }
  static void TearDownTestSuite() {
    server_.Stop();
    delete dir_;
  }
  void TearDown() override {
    Close();
    unsetenv("http_proxy");
  }

  // A context as one run of the program, its jar in file (none: the
  // resource is not set).
  void Open(const std::string &file, const std::string &lines = "", bool named = true) {
    Close();
    if (named) {
      ctx_ = TestContext(false, "http.cookieFile: " + file + "\n" + lines);
    } else {
      // TestContext names a jar of its own: this one is the program's alone.
      const std::string resources = TestTempDir() + "/resources";
      TestWriteFile(resources, "cache.directory: " + TestTempDir() + "\n" + lines);
      setenv("VORLANE_DBFILES", resources.c_str(), 1);
      static char name[] = "vorlane-test";
      static char *argv[] = {name, nullptr};
      int argc = 1;
      ctx_ = ContextCreate(&argc, argv, false);
    }
    ASSERT_NE(ctx_, nullptr);
  }
  void Close() {
    fetches_.clear();
    if (ctx_) TestContextDestroy(ctx_);
    ctx_ = nullptr;
  }

  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // The fetch of url (a POST of body when given), once it has ended. The
  // caches are bypassed and the document let go at once: each answer is the
  // server's to the request made here.
  Fetch *Get(const std::string &url, const char *post = nullptr) {
    Request *request = RequestCreate(ctx_, url.c_str(), nullptr);
    if (request) RequestSetReload(request, true);
    EXPECT_NE(request, nullptr) << url;
    fetches_.push_back(std::make_unique<Fetch>());
    Fetch *f = fetches_.back().get();
    if (!request) return f;
    if (post) {
      request->method = MPStrDup(request->pool, "POST");
      request->body = MPStrDup(request->pool, post);
      request->body_length = static_cast<int>(std::strlen(post));
      request->body_type = MPStrDup(request->pool, "application/x-www-form-urlencoded");
    }
    f->data = DataCreate(ctx_, request, &fh::kCallbacks, f);
    EXPECT_TRUE(TestRunUntil(ctx_->app, [&] { return f->ended || f->stopped; }, 10000)) << url;
    EXPECT_TRUE(f->ended) << url << ": " << f->stop_message;
    DataDestroy(f->data);
    f->data = nullptr;
    return f;
  }
  std::string Who(const std::string &base) { return Get(base + "/whoami")->body; }

  static Child server_;
  static int port_;
  static std::string *dir_;
  BrowserContext *ctx_ = nullptr;
  std::vector<std::unique_ptr<Fetch>> fetches_;
};

Child CookieHTTPTest::server_;
int CookieHTTPTest::port_ = 0;
std::string *CookieHTTPTest::dir_ = nullptr;

// A log-in: the POST's answer sets a session cookie, the next GET carries it.
TEST_F(CookieHTTPTest, LoginFlow) {
  Open(TestTempDir() + "/jar");
  EXPECT_EQ(Who(Base()), "-");
  EXPECT_EQ(Get(Base() + "/login", "user=me&password=pw")->body, "welcome");
  EXPECT_EQ(Who(Base()), "session=s3cret; keep=1");
  // Another host (localhost is not 127.0.0.1) gets none of them.
  EXPECT_EQ(Who("http://localhost:" + std::to_string(port_)), "-");
}

// The jar outlives the run: persistent cookies only, in a file of mode 0600
// that curl can read, written while the program runs and at its end.
TEST_F(CookieHTTPTest, PersistenceAcrossRuns) {
  const std::string file = TestTempDir() + "/cookies.txt";
  Open(file);
  Get(Base() + "/login", "user=me");
  ASSERT_TRUE(TestRunUntil(ctx_->app, [&] { return access(file.c_str(), F_OK) == 0; }, 5000))
      << "written while the program runs";
  Get(Base() + "/set?c=" + std::string("late%3D2%3B%20Max-Age%3D600"));
  Close();
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string text = TestReadFile(file);
  EXPECT_EQ(text.find("s3cret"), std::string::npos) << "a session cookie was written:\n" << text;
  EXPECT_NE(text.find("\tkeep\t1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\tlate\t2\n"), std::string::npos) << "the last change is written at the end:\n" << text;

  Open(file);
  EXPECT_EQ(Who(Base()), "keep=1; late=2");

  // curl reads the same file and sends the same cookies.
  const std::string out = TestTempDir() + "/curl.out";
  const std::string cmd = "curl -s -b '" + file + "' -o '" + out + "' " + Base() + "/whoami";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const std::string sent = TestReadFile(out);
  EXPECT_TRUE(sent == "keep=1; late=2" || sent == "late=2; keep=1") << sent;
}

// Cookies for a public suffix or another site, and Secure ones over plain
// HTTP, are refused; a cookie for the site itself covers its hosts.
TEST_F(CookieHTTPTest, DomainsAndSecure) {
  Open(TestTempDir() + "/jar");
  setenv("http_proxy", (Base() + "/").c_str(), 1);
  const std::string site = "http://www.example.co.uk";
  auto set = [&](const std::string &host, const std::string &cookie) {
    Get(host + "/set?c=" + URLEscape(ctx_->pool, cookie.c_str(), true));
  };
  set(site, "suffix=1; Domain=co.uk");
  set(site, "dotted=1; Domain=.co.uk");
  set(site, "other=1; Domain=example.org");
  set(site, "secure=1; Secure");
  set(site, "__Secure-p=1");
  set(site, "mine=1; Domain=example.co.uk");
  set("http://www.example.com", "tld=1; Domain=com");
  EXPECT_EQ(Who("http://shop.example.co.uk"), "mine=1");
  EXPECT_EQ(Who(site), "mine=1");
  EXPECT_EQ(Who("http://other.co.uk"), "-");
  EXPECT_EQ(Who("http://example.org"), "-");
  EXPECT_EQ(Who("http://other.com"), "-");
  EXPECT_EQ(Who("http://www.example.com"), "-");
  // A Secure cookie would not be sent over http anyway: the jar must not
  // hold it either, for an https request to find.
  ASSERT_EQ(CookieJarOf(ctx_)->cookies().size(), 1u);
  EXPECT_EQ(CookieJarOf(ctx_)->cookies()[0].name, "mine");
}

// Without the resource the jar is ~/.vorlane/cookies, in a folder of the
// user's own; an empty one keeps cookies for the run only.
TEST_F(CookieHTTPTest, WhereTheJarIs) {
  const std::string home = TestTempDir();
  const std::string saved = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", home.c_str(), 1);
  Open("", "http.cookieFile:\n", false);
  Get(Base() + "/login", "user=me");
  Close();
  EXPECT_NE(access((home + "/.vorlane").c_str(), F_OK), 0) << "an empty name wrote a jar";
  Open("", "", false);
  Get(Base() + "/whoami");
  EXPECT_NE(access((home + "/.vorlane").c_str(), F_OK), 0) << "made before there was a cookie to keep";
  Get(Base() + "/login", "user=me");
  Close();
  struct stat st {};
  ASSERT_EQ(stat((home + "/.vorlane").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((home + "/.vorlane/cookies").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(TestReadFile(home + "/.vorlane/cookies").find("\tkeep\t1\n"), std::string::npos);
  setenv("HOME", saved.c_str(), 1);
}

TEST_F(CookieHTTPTest, PolicyNone) {
  Open(TestTempDir() + "/jar", "http.cookies: none\n");
  Get(Base() + "/login", "user=me");
  EXPECT_EQ(Who(Base()), "-");
}

// A jar file that is not one is left as it was, whatever the run does.
TEST_F(CookieHTTPTest, UnreadableJarIsNotOverwritten) {
  const std::string file = TestTempDir() + "/notes";
  const std::string notes = "my own notes\nnot a cookie file\n";
  TestWriteFile(file, notes);
  Open(file);
  Get(Base() + "/login", "user=me");
  EXPECT_EQ(Who(Base()), "session=s3cret; keep=1") << "the run still keeps its cookies";
  TestRunFor(ctx_->app, 100);
  Close();
  EXPECT_EQ(TestReadFile(file), notes);
}

TEST_F(CookieHTTPTest, AcceptLanguageFromTheLocale) {
  const char *saved[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  std::vector<std::pair<std::string, std::string>> restore;
  for (const char *name : saved) {
    if (const char *v = std::getenv(name)) restore.emplace_back(name, v);
    unsetenv(name);
  }
  setenv("LANG", "de_CH.UTF-8", 1);
  Open(TestTempDir() + "/jar");
  EXPECT_NE(Get(Base() + "/headers")->body.find("Accept-Language: de-CH, de;q=0.9\n"), std::string::npos)
      << fetches_.back()->body;
  Open(TestTempDir() + "/jar", "http.acceptLanguage: fr\n");
  EXPECT_NE(Get(Base() + "/headers")->body.find("Accept-Language: fr\n"), std::string::npos) << "the resource wins";
  Open(TestTempDir() + "/jar", "http.acceptLanguage:\n");
  EXPECT_EQ(Get(Base() + "/headers")->body.find("Accept-Language"), std::string::npos) << "empty: none";
  setenv("LANG", "C.UTF-8", 1);
  Open(TestTempDir() + "/jar");
  EXPECT_EQ(Get(Base() + "/headers")->body.find("Accept-Language"), std::string::npos) << "C names no language";
  unsetenv("LANG");
  for (auto &[name, value] : restore) setenv(name.c_str(), value.c_str(), 1);
}

TEST(AcceptLanguage, FromLocaleValues) {
  struct Case {
    const char *language, *lc_all, *lc_messages, *lang;
    const char *value;
  } cases[] = {
      {nullptr, nullptr, nullptr, nullptr, ""},
      {nullptr, nullptr, nullptr, "C", ""},
      {nullptr, nullptr, nullptr, "POSIX", ""},
      {"de:en", nullptr, nullptr, "C.UTF-8", ""},  // LANGUAGE counts only beside a language
      {nullptr, nullptr, nullptr, "en_US.UTF-8", "en-US, en;q=0.9"},
      {nullptr, nullptr, nullptr, "fr", "fr"},
      {nullptr, "pt_BR.utf8@euro", "de_DE", "en_US", "pt-BR, pt;q=0.9"},  // LC_ALL first
      {nullptr, "", "de_DE", "en_US", "de-DE, de;q=0.9"},
      {"fr_CA:fr:en_GB:en", nullptr, nullptr, "fr_CA.UTF-8", "fr-CA, fr;q=0.9, en-GB;q=0.8, en;q=0.7"},
      {"sr@latin:C", nullptr, nullptr, "sr_RS", "sr"},
      {nullptr, nullptr, nullptr, "es_419.UTF-8", "es-419, es;q=0.9"},
      {nullptr, nullptr, nullptr, "x\r\nEvil: 1", ""},
      {"a1:en", nullptr, nullptr, "en_US", "en"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.language ? c.language : "-") + " " + (c.lang ? c.lang : "-"));
    EXPECT_EQ(AcceptLanguageFromLocale(c.language, c.lc_all, c.lc_messages, c.lang), c.value);
  }
}

}  // namespace

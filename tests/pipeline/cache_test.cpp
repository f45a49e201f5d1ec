// The disk cache through the real pipeline: a scripted protocol handler
// ("vcache") serves documents the test describes and counts its fetches; the
// cache files, the index and the directory are read back from disk. An HTTP
// server started by this program serves the runs that need a real one.
#include "protocols/fetch_helpers.h"  // gtest before the X headers

#include "browser/window_helpers.h"

#include "pipeline/cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "foundation/context.h"
#include "foundation/list.h"
#include "foundation/mempool.h"
#include "foundation/mime.h"
#include "pipeline/task.h"
#include "pipeline/state.h"

namespace {

using fh::Fetch;

// ---- the scripted handler ----------------------------------------------------------

using Fields = std::vector<std::pair<std::string, std::string>>;

// Describes one answer of the scripted server. The defaults give a cacheable document that ends
// normally; a test changes only the member it is about.
struct Doc {
  std::string body;
  // Fields after content-type and x-url; a value of "\x01" stands for none.
  Fields fields;
  // Handed to SourceInit, so it stands for the protocol's own verdict on caching, apart from what
  // header fields say.
  bool cacheable = true;
  // Makes Run stop the source right after its init, so the document neither gets data nor ends.
  bool stop = false;
  std::string x_url;  // "" for the request's URL
};

Doc Page(const std::string &body, const Fields &fields = {}) {
  Doc doc;
  doc.body = body;
  doc.fields = fields;
  return doc;
}

// The state of one request, created in ServeInit and freed in ServeDestroy. It holds its own copy
// of the Doc, so a test may change g_docs while a fetch is under way. The data member stays empty
// until Run fills it, and task is null whenever nothing is scheduled.
struct Served {
  Source *source;
  BrowserContext *ctx;
  MIMEHeader *mime;
  Doc doc;
  std::string data;
  Task *task;
};

// Keyed by the full URL, compared exactly, case included. It outlives Close and Open within a test
// and is emptied by SetUp.
std::map<std::string, Doc> g_docs;
// Goes up before the lookup in ServeInit, so a request for an unknown URL counts too. An unchanged
// count therefore shows that the handler was not asked at all.
int g_fetches = 0;

// The deferred half of a request: init, then either stop or the whole body at once and the end.
void Run(void *closure) {
  auto *s = static_cast<Served *>(closure);
  // The task is running now, so it is forgotten first; a stop or destroy from here on must not
  // remove a task that has already fired.
  s->task = nullptr;
  SourceInit(s->source, s->doc.cacheable);
  if (s->doc.stop) {
    SourceStop(s->source, "stopped");
    return;
  }
  // The body must be in place before SourceEnd, as readers told of the end fetch it through
  // ServeGetData.
  s->data = s->doc.body;
  SourceEnd(s->source);
}

// Prepares the header and leaves the rest to a task, so that the source's init and end happen
// after this function has returned its instance. An unknown URL returns null, which means no
// source.
void *ServeInit(Source *source, Request *request, void *) {
  g_fetches++;
  auto it = g_docs.find(RequestGetURL(request));
  if (it == g_docs.end()) return nullptr;
  auto *s = new Served{source, SourceGetContext(source), MIMECreate(), it->second, "", nullptr};
  // content-type and x-url go in first and the test's own fields after them. The tests that
  // compare whole cache files rely on this order.
  MIMEAddField(s->mime, "content-type", "text/html");
  MIMEAddField(s->mime, "x-url", s->doc.x_url.empty() ? RequestGetURL(request) : s->doc.x_url.c_str());
  for (auto &[name, value] : s->doc.fields)
    MIMEAddField(s->mime, name.c_str(), value == "\x01" ? nullptr : value.c_str());
  s->task = TaskSchedule(s->ctx, Run, s);
  return s;
}

// Can come before Run, which then no longer happens, or after it, when task is already null.
// Clearing the pointer lets ServeDestroy call this again.
void ServeStop(void *instance) {
  auto *s = static_cast<Served *>(instance);
  TaskRemove(s->ctx, s->task);
  s->task = nullptr;
}

// The pending task is removed first, because Run would otherwise be left with a pointer to a freed
// Served.
void ServeDestroy(void *instance) {
  auto *s = static_cast<Served *>(instance);
  ServeStop(s);
  MIMEDestroy(s->mime);
  delete s;
}

// Lends pointers into the instance, so they hold until ServeDestroy. Before Run the length is 0
// while the header is already complete.
void ServeGetData(void *instance, const char **bytes, size_t *length, MIMEHeader **mime) {
  auto *s = static_cast<Served *>(instance);
  *bytes = s->data.data();
  *length = s->data.size();
  *mime = s->mime;
}

// The name is the URL scheme that routes requests here. The table is a constant with static
// lifetime, so its address can be registered again with each new context.
const SourceHooks kServeHooks = {
    .name = "vcache", .closure = nullptr, .init = ServeInit, .stop = ServeStop,
    .destroy = ServeDestroy, .class_destroy = nullptr, .getdata = ServeGetData, .fix_url = nullptr};

// ---- the fixture -------------------------------------------------------------------------

class CacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_docs.clear();
    g_fetches = 0;
    // A fresh directory per test, made here and not in Open, so that several runs within one test
    // share the same cache.
    parent_ = TestTempDir();
  }
  void TearDown() override { Close(); }

  // A run of the program on the cache directory of this test.
  void Open(const std::string &lines = "") {
    // Ends the previous run first; calling Open twice thus acts as a restart of the program.
    Close();
    // The extra lines come after the directory line, one setting per line, and reach the cache as
    // its configuration.
    ctx = TestContext(false, "cache.directory: " + parent_ + "\n" + lines);
    ASSERT_NE(ctx, nullptr);
    ProtocolRegister(ctx, &kServeHooks);
  }
  void Close() {
    // The fetches belong to the context, so they have to be released before it is destroyed.
    // Setting ctx to null afterwards lets tests, Open and TearDown all call this without keeping
    // count.
    fetches_.Clear();
    if (ctx) TestContextDestroy(ctx);
    ctx = nullptr;
  }

  // The cache does not use the configured directory itself but one below it, named with the
  // effective user id, so users sharing a parent directory get separate caches.
  std::string Dir() const { return parent_ + "/vorlane-cache-" + std::to_string(geteuid()); }
  std::string Index() const { return Dir() + "/ccfindex.html"; }
  std::vector<std::string> Files() const { return wh::DirEntries(Dir()); }
  static std::string Url(const std::string &name) { return "vcache://h/" + name; }
  // Fetches url to its end; the fetch is released again at once, so that the
  // next request for it is not served by the live source.
  Fetch Get(const std::string &url, bool reload = false) {
    Fetch *f = fetches_.Get(url, reload);
    // Copied before Clear releases the original. The copy's recorded results, such as body and
    // from_cache, remain good, but its data handle no longer refers to a live fetch.
    Fetch copy = *f;
    fetches_.Clear();
    return copy;
  }
  // Needs an open run with a working cache. Null means that the URL has no entry, which the tests
  // use as proof that nothing was stored.
  CacheEntry *Entry(const std::string &url) { return CacheFindEntry(ctx->pipeline->cache, url.c_str()); }

  BrowserContext *ctx = nullptr;
  // Holds the address of ctx, not its value, so it follows each new context that Open installs.
  fh::Fetches fetches_{&ctx};
  std::string parent_;
};

// lstat looks at a link itself, not at its target. The mask leaves only the permission bits, so a
// directory open to its owner alone reads "700".
std::string Mode(const std::string &path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return "none";
  char text[8];
  std::snprintf(text, sizeof text, "%o", st.st_mode & 0777);
  return text;
}

// ---- files and the index --------------------------------------------------------------

TEST_F(CacheTest, FilesAreNumberedAndRemovedAtCloseWithoutPersist) {
  g_docs[Url("a")] = Page("first");
  g_docs[Url("b")] = Page("second", {{"x-empty", "\x01"}});
  Open();
  ASSERT_NE(ctx->pipeline->cache, nullptr);
  EXPECT_EQ(Get(Url("a")).body, "first");
  EXPECT_EQ(Get(Url("b")).body, "second");
  // Numbers are handed out in the order the documents were stored, starting at 0.
  EXPECT_EQ(Files(), (std::vector<std::string>{"0.ccf", "1.ccf"}));
  EXPECT_EQ(TestReadFile(Dir() + "/0.ccf"), "content-type: text/html\nx-url: vcache://h/a\n\nfirst");
  // A field without a value is written with its colon and blank.
  EXPECT_EQ(TestReadFile(Dir() + "/1.ccf"),
            "content-type: text/html\nx-url: vcache://h/b\nx-empty: \n\nsecond");
  EXPECT_EQ(Mode(Dir()), "700");
  EXPECT_EQ(Mode(Dir() + "/0.ccf"), "600");
  // Served from the disk the second time.
  Fetch again = Get(Url("a"));
  EXPECT_TRUE(again.from_cache);
  EXPECT_EQ(again.body, "first");
  EXPECT_EQ(again.x_url, Url("a"));
  // Three requests but two fetches: the repeated one was answered from the disk.
  EXPECT_EQ(g_fetches, 2);
  Close();
  // Without cache.persist the files last for one run only, and Close takes them away.
  EXPECT_TRUE(Files().empty());
}

TEST_F(CacheTest, DefaultDirectoryIsTheUsersOwnInsideTmp) {
  std::string lines = "cache.directory: /tmp\n";
  // Bypasses Open, which would put the test's own directory into the configuration. No protocol
  // handler is registered here, as nothing is fetched; TearDown still closes the context.
  ctx = TestContext(false, lines);
  ASSERT_NE(ctx->pipeline->cache, nullptr);
  EXPECT_EQ(std::string(ctx->pipeline->cache->directory), "/tmp/vorlane-cache-" + std::to_string(geteuid()));
  EXPECT_EQ(Mode(ctx->pipeline->cache->directory), "700");
}

// The index lists the newest entry first; the next run serves the same URLs,
// numbers new files after the highest id, and keeps the order.
TEST_F(CacheTest, PersistWritesTheIndexAndTheNextRunUsesIt) {
  for (const char *name : {"a", "b", "c", "d"}) g_docs[Url(name)] = Page(std::string("body ") + name);
  Open("cache.persist: true");
  for (const char *name : {"a", "b", "c"}) Get(Url(name));
  // One size serves for all three, because their names and bodies are equally long: 24 bytes of
  // content-type line, 20 of x-url line, a blank line of 1 and a body of 6 make 51. The size in
  // the index thus covers header and body.
  size_t size = TestReadFile(Dir() + "/0.ccf").size();
  Close();
  std::string s = std::to_string(size);
  std::vector<std::string> expected = {
      "<html>", "<head><title>Vorlane Cache Index</title></head>", "<body>", "<ul>",
      "<li><a size=" + s + " cid=2 href=\"vcache://h/c\">vcache://h/c</a>",
      "<li><a size=" + s + " cid=1 href=\"vcache://h/b\">vcache://h/b</a>",
      "<li><a size=" + s + " cid=0 href=\"vcache://h/a\">vcache://h/a</a>",
      "</ul>", "</body>", "</html>"};
  EXPECT_EQ(TestReadLines(Index()), expected);
  EXPECT_EQ(Files(), (std::vector<std::string>{"0.ccf", "1.ccf", "2.ccf", "ccfindex.html"}));
  EXPECT_EQ(Mode(Index()), "600");

  Open("cache.persist: true");
  // The counter goes on from the first run, so the comparison is with its value now and not with
  // 0.
  int fetched = g_fetches;
  for (const char *name : {"a", "b", "c"}) {
    Fetch f = Get(Url(name));
    EXPECT_TRUE(f.from_cache) << name;
    EXPECT_EQ(f.body, std::string("body ") + name);
  }
  EXPECT_EQ(g_fetches, fetched);
  Get(Url("d"));
  EXPECT_EQ(Entry(Url("d"))->id, 3);
  Close();
  auto lines = TestReadLines(Index());
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_NE(lines[4].find("cid=3 "), std::string::npos);
  // The three old lines moved down by one but kept their order, although they were all requested
  // again: being served does not make an entry newer.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 5, lines.begin() + 8),
            std::vector<std::string>(expected.begin() + 4, expected.begin() + 7));
}

// A quote in a URL must not let the index map another URL at the next start.
TEST_F(CacheTest, IndexRoundTripOfAURLWithQuotes) {
  // Written unescaped, the quote would end the href early and the rest would read as further
  // attributes, a second cid and a second href among them.
  const std::string url = "vcache://h/a\" cid=3 href=\"vcache://bank/&amp;<x>\tend";
  g_docs[url] = Page("mine");
  Open("cache.persist: true");
  Get(url);
  Close();
  std::string index = TestReadFile(Index());
  // Ampersands are escaped as well, so the &amp; that is part of this URL becomes &amp;amp; and
  // decodes back to itself. The tab is written as a numeric entity.
  EXPECT_NE(index.find("href=\"vcache://h/a&quot; cid=3 href=&quot;vcache://bank/&amp;amp;&lt;x&gt;&#9;end\""),
            std::string::npos)
      << index;
  Open("cache.persist: true");
  ASSERT_NE(Entry(url), nullptr);
  // The number the file really has, not the 3 that appears inside the URL.
  EXPECT_EQ(Entry(url)->id, 0);
  EXPECT_EQ(Entry("vcache://bank/"), nullptr);
  Fetch f = Get(url);
  EXPECT_TRUE(f.from_cache);
  EXPECT_EQ(f.body, "mine");
  // The whole URL, though header values end at a ";".
  EXPECT_EQ(f.x_url, url);
  // One fetch over both runs, so the second was served by the entry read back from the index.
  EXPECT_EQ(g_fetches, 1);
}

TEST(CacheIndex, EntriesThatAreDropped) {
  // Three entries survive. Capitals and single quotes are accepted; a repeated id loses to the
  // first one. The upper limit for an id is 2^30 - 1 = 1073741823, so the next number up is
  // dropped, as is one too long for an int. A size must be a plain number above 0, and an entry
  // cut off before its tag ends does not count.
  const std::string page =
      "<ul>\n"
      "<li><a size=10 cid=4 href=\"u:good\">x</a>\n"
      "<li><A SIZE=11 CID=5 HREF='u:capitals'>x</A>\n"
      "<li><a size=10 cid=-1 href=\"u:negative\">x</a>\n"
      "<li><a size=10 cid=4 href=\"u:same-id\">x</a>\n"
      "<li><a size=10 cid=1073741824 href=\"u:too-big\">x</a>\n"
      "<li><a size=10 cid=99999999999999999999 href=\"u:overflow\">x</a>\n"
      "<li><a size=0 cid=6 href=\"u:empty\">x</a>\n"
      "<li><a size=1x cid=7 href=\"u:bad-size\">x</a>\n"
      "<li><a size=10 href=\"u:no-cid\">x</a>\n"
      "<li><a size=10 cid=8>no href</a>\n"
      "<li><b size=10 cid=9 href=\"u:not-a\">x</b>\n"
      "<li><a size=12 cid=1073741823 href=\"u:largest\">x</a>\n"
      "<li><a size=10 cid=10 href=\"u:unterminated";
  std::vector<std::string> found;
  // Needs no context or directory: the parser reports each accepted entry through the callback, in
  // the order of the page, and the closure carries the vector.
  CacheParseIndex(
      page,
      [](void *closure, const char *url, int id, size_t size) {
        static_cast<std::vector<std::string> *>(closure)->push_back(
            std::string(url) + " " + std::to_string(id) + " " + std::to_string(size));
      },
      &found);
  EXPECT_EQ(found, (std::vector<std::string>{"u:good 4 10", "u:capitals 5 11", "u:largest 1073741823 12"}));
}

// Entries whose file is missing, of another size, or that repeat a URL are
// not loaded.
TEST_F(CacheTest, IndexEntriesWithoutTheirFileAreNotLoaded) {
  // An empty run, made only so that the cache creates its directory for the files planted below.
  Open();
  Close();
  TestWriteFile(Dir() + "/0.ccf", "content-type: text/plain\nx-url: vcache://h/a\n\nA");
  TestWriteFile(Dir() + "/1.ccf", "content-type: text/plain\nx-url: vcache://h/b\n\nB");
  TestWriteFile(Dir() + "/2.ccf", "content-type: text/plain\nx-url: vcache://h/a\n\nA");
  // All three files are equally long, so this size is right for 0 and 2, and one more than it is
  // wrong for 1.
  size_t size = TestReadFile(Dir() + "/0.ccf").size();
  std::string s = std::to_string(size);
  TestWriteFile(Index(), "<li><a size=" + s + " cid=0 href=\"vcache://h/a\">a</a>\n"
                         "<li><a size=" + std::to_string(size + 1) + " cid=1 href=\"vcache://h/b\">b</a>\n"
                         "<li><a size=" + s + " cid=2 href=\"VCACHE://H/a\">again</a>\n"
                         "<li><a size=" + s + " cid=3 href=\"vcache://h/c\">no file</a>\n");
  Open("cache.persist: true");
  // One entry is left. The line for file 2 names the same URL as the first, since scheme and host
  // are compared without case, and the earlier line wins.
  EXPECT_EQ(ctx->pipeline->cache->entries.Front(), Entry("vcache://h/a"));
  ASSERT_NE(Entry("vcache://h/a"), nullptr);
  EXPECT_EQ(Entry("vcache://h/a")->id, 0);
  EXPECT_EQ(Entry("vcache://h/b"), nullptr);
  EXPECT_EQ(Entry("vcache://h/c"), nullptr);
  // Only the loaded entry counts towards the total, and the next number follows the highest loaded
  // id, 0 + 1 = 1, whatever files or dropped lines carry higher ones.
  EXPECT_EQ(ctx->pipeline->cache->total_size, size);
  EXPECT_EQ(ctx->pipeline->cache->next_id, 1);
}

// ---- what is served ---------------------------------------------------------------------

TEST_F(CacheTest, SecondStoreReplacesAndReloadBypasses) {
  g_docs[Url("a")] = Page("old");
  Open();
  Get(Url("a"));
  // Changes only what the server would answer; the cache is not told, which lets the body show who
  // served the request.
  g_docs[Url("a")].body = "new";
  // Without reload the cached copy answers; with it the network does, and
  // its copy replaces the cached one under a new number.
  EXPECT_EQ(Get(Url("a")).body, "old");
  EXPECT_EQ(g_fetches, 1);
  Fetch reloaded = Get(Url("a"), true);
  EXPECT_FALSE(reloaded.from_cache);
  EXPECT_EQ(reloaded.body, "new");
  EXPECT_EQ(g_fetches, 2);
  // The reloaded copy was stored as number 1 and the file of the replaced entry is gone.
  EXPECT_EQ(Files(), std::vector<std::string>{"1.ccf"});
  EXPECT_EQ(Get(Url("a")).body, "new");
}

// Scheme and host name the same place in any case; the path and query are
// the server's to read, so another case there is another document.
TEST_F(CacheTest, URLsMatchInTheirOwnCaseButSchemeAndHost) {
  g_docs[Url("Page")] = Page("page");
  g_docs[Url("PAGE")] = Page("another page");
  g_docs["vcache://h/p?Q=1"] = Page("query");
  g_docs["vcache://h/p?q=1"] = Page("another query");
  Open();
  for (const char *url : {"vcache://h/Page", "vcache://h/p?Q=1"}) Get(url);
  EXPECT_EQ(g_fetches, 2);

  // g_docs has no key in this spelling, so a request that reached the handler would find no
  // document. Only the cache can answer it.
  Fetch upper_host = Get("VCACHE://H/Page");
  EXPECT_TRUE(upper_host.from_cache);
  EXPECT_EQ(upper_host.body, "page");
  EXPECT_EQ(g_fetches, 2);

  struct Case {
    const char *url, *body;
  } others[] = {
      {"vcache://h/PAGE", "another page"},
      {"VCACHE://H/PAGE", "another page"},
      {"vcache://h/p?q=1", "another query"},
  };
  // The order of the rows matters: the first fetches and stores the page, and the second, with
  // scheme and host in capitals, has to find that copy. The third needs a fetch again, so two come
  // on top of the earlier two.
  for (const auto &c : others) {
    SCOPED_TRACE(c.url);
    Fetch f = Get(c.url);
    EXPECT_EQ(f.body, c.body);
  }
  EXPECT_EQ(g_fetches, 4);
}

TEST_F(CacheTest, XCacheURLsServeOnlyFromTheCache) {
  g_docs[Url("a")] = Page("cached a");
  Open();
  Get(Url("a"));
  Fetch f = Get("x-cache:" + Url("a"));
  EXPECT_TRUE(f.ended);
  EXPECT_EQ(f.body, "cached a");
  EXPECT_EQ(f.x_url, Url("a"));
  // Start is used in place of Get because there will be no end to wait for: a miss gives no data
  // handle at all, and the unchanged count shows that the network was not tried instead.
  Fetch *missing = fetches_.Start("x-cache:" + Url("not-cached"));
  EXPECT_EQ(missing->data, nullptr);
  EXPECT_EQ(g_fetches, 1);
}

TEST_F(CacheTest, WhatIsNeverStored) {
  // Takes the document by value, applies the change and returns the result, so that each table row
  // can alter a few members in one expression.
  auto with = [](Doc doc, auto change) {
    change(doc);
    return doc;
  };
  struct Case {
    const char *name;
    Doc doc;
    bool post;
  } cases[] = {
      {"not cacheable", with(Page("x"), [](Doc &d) { d.cacheable = false; }), false},
      {"stopped", with(Page("x"), [](Doc &d) { d.stop = true; }), false},
      {"short of its length", Page("12345", {{"content-length", "10"}}), false},
      {"empty", Page(""), false},
      {"password in its URL", with(Page("x"), [](Doc &d) { d.x_url = "vcache://user:secret@h/pw"; }), false},
      {"answer to a form", Page("x"), true},
      // What came over https stays off the disk unless its server lets any
      // cache keep it.
      {"https", with(Page("x"), [](Doc &d) { d.x_url = "https://h/plain"; }), false},
      {"https, private", with(Page("x", {{"cache-control", "public, private"}}),
                              [](Doc &d) { d.x_url = "https://h/private"; }), false},
      {"https, no-store", with(Page("x", {{"Cache-Control", "no-store,public"}}),
                               [](Doc &d) { d.x_url = "HTTPS://h/no-store"; }), false},
      // A server's word against keeping a copy counts everywhere.
      {"no-store", Page("x", {{"cache-control", "max-age=60, no-store"}}), false},
      {"no-cache", Page("x", {{"Cache-Control", "public,No-Cache"}}), false},
  };
  Open();
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string url = Url(c.name);
    g_docs[url] = c.doc;
    // Built by hand, not through Get, because the row for a form needs a method and a body. The
    // strings are duplicated into the request's pool, so they live as long as the request does.
    Request *request = RequestCreate(ctx, url.c_str(), nullptr);
    if (c.post) {
      request->method = MPStrDup(request->pool, "POST");
      request->body = MPStrDup(request->pool, "a=1");
      request->body_length = 3;
    }
    Fetch f;
    f.data = DataCreate(ctx, request, &fh::kCallbacks, &f);
    // Waits for either outcome, since the stopped document never ends; waiting for the end alone
    // would hang on that row.
    TestRunUntil(ctx->app, [&] { return f.ended || f.stopped; });
    DataDestroy(f.data);
    EXPECT_EQ(Entry(url), nullptr);
    // An entry goes under the URL the header reports, as the public https document below shows, so
    // both names have to be checked where they differ.
    if (!c.doc.x_url.empty()) {
      EXPECT_EQ(Entry(c.doc.x_url), nullptr);
    }
  }
  // Looks at the directory as well as the entries, so a file left behind without an entry would
  // also be noticed.
  EXPECT_TRUE(Files().empty());
  // A document of exactly its length is stored.
  g_docs[Url("whole")] = Page("12345", {{"content-length", "5"}});
  Get(Url("whole"));
  EXPECT_NE(Entry(Url("whole")), nullptr);
  // So is a public https document.
  Doc shared = Page("x", {{"cache-control", "max-age=60, Public"}});
  shared.x_url = "https://h/public";
  g_docs[Url("public")] = shared;
  Get(Url("public"));
  EXPECT_NE(Entry("https://h/public"), nullptr);
}

// A cache file that is not what was stored is dropped and the document
// fetched again, never trusted for its size or its header.
TEST_F(CacheTest, DamagedFilesAreFetchedAgain) {
  // Each row spoils the stored file in its own way. The strings swapped in for the header name and
  // the host are exactly as long as those they replace, 12 and 11 bytes, so the size still matches
  // and the header itself has to give the damage away.
  struct Case {
    const char *name;
    void (*damage)(const std::string &file);
  } cases[] = {
      {"truncated", [](const std::string &f) { truncate(f.c_str(), 30); }},
      {"grown", [](const std::string &f) { TestWriteFile(f, TestReadFile(f) + "more"); }},
      {"emptied", [](const std::string &f) { truncate(f.c_str(), 0); }},
      {"header without end",
       [](const std::string &f) {
         // As many bytes as before, but no blank line anywhere, so the header never comes to an
         // end.
         std::string s(TestReadFile(f).size(), 'x');
         TestWriteFile(f, s);
       }},
      {"no content-type",
       [](const std::string &f) {
         std::string s = TestReadFile(f);
         s.replace(0, 12, "content-typo");
         TestWriteFile(f, s);
       }},
      {"another URL",
       [](const std::string &f) {
         std::string s = TestReadFile(f);
         s.replace(s.find("vcache://h/"), 11, "vcache://x/");
         TestWriteFile(f, s);
       }},
      {"a link", [](const std::string &f) {
         std::string target = f + ".target";
         // The link leads to the very same bytes, so being a link is the only thing wrong with the
         // file.
         TestWriteFile(target, TestReadFile(f));
         unlink(f.c_str());
         symlink(target.c_str(), f.c_str());
       }},
      {"removed", [](const std::string &f) { unlink(f.c_str()); }},
  };
  Open();
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string url = Url(c.name);
    g_docs[url] = Page(std::string("the document called ") + c.name);
    Get(url);
    ASSERT_NE(Entry(url), nullptr);
    // The name is taken from the entry because the numbers go up with each copy stored in this
    // loop.
    c.damage(Entry(url)->filename);
    // Exactly one more fetch is expected: the damaged copy causes it, and the last check is served
    // from the disk again.
    int fetched = g_fetches;
    Fetch f = Get(url);
    EXPECT_FALSE(f.from_cache);
    EXPECT_EQ(f.body, g_docs[url].body);
    EXPECT_EQ(g_fetches, fetched + 1);
    ASSERT_NE(Entry(url), nullptr);
    EXPECT_TRUE(Get(url).from_cache) << "the fresh copy is stored again";
  }
}

TEST_F(CacheTest, FilesOfAnotherUserAreNotServed) {
  // Changing the owner of a file takes root's rights, so for other users the situation cannot be
  // set up.
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
  g_docs[Url("a")] = Page("a");
  Open();
  Get(Url("a"));
  ASSERT_EQ(chown(Entry(Url("a"))->filename, 65534, 65534), 0);
  EXPECT_FALSE(Get(Url("a")).from_cache);
  EXPECT_EQ(g_fetches, 2);
}

// ---- files others may plant ---------------------------------------------------------

TEST_F(CacheTest, PlantedLinksAreNeitherFollowedNorReplaced) {
  g_docs[Url("a")] = Page("a");
  Open("cache.persist: true");
  const std::string target = parent_ + "/target";
  TestWriteFile(target, "original");
  // Occupies the name the first document would get. The cache must pass over it and use number 1,
  // leaving both the link and its target as they are.
  ASSERT_EQ(symlink(target.c_str(), (Dir() + "/0.ccf").c_str()), 0);
  // A second link waits at the index's name with .new added, so closing must not write through
  // that one either.
  ASSERT_EQ(symlink(target.c_str(), (Index() + ".new").c_str()), 0);
  Get(Url("a"));
  ASSERT_NE(Entry(Url("a")), nullptr);
  EXPECT_EQ(Entry(Url("a"))->id, 1);
  Close();
  EXPECT_EQ(TestReadFile(target), "original");
  struct stat st;
  ASSERT_EQ(lstat((Dir() + "/0.ccf").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(lstat(Index().c_str(), &st), 0);
  // The index was written all the same, as a regular file and not as a link.
  EXPECT_TRUE(S_ISREG(st.st_mode));

  // An index that is a link is not read.
  const std::string planted = parent_ + "/planted-index";
  // A copy of the genuine index, so its content would be acceptable and only the link can be the
  // reason for not reading it.
  TestWriteFile(planted, TestReadFile(Index()));
  unlink(Index().c_str());
  ASSERT_EQ(symlink(planted.c_str(), Index().c_str()), 0);
  Open("cache.persist: true");
  EXPECT_TRUE(ctx->pipeline->cache->entries.Empty());
}

TEST_F(CacheTest, IndexOfAnotherUserIsNotRead) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
  g_docs[Url("a")] = Page("a");
  Open("cache.persist: true");
  Get(Url("a"));
  Close();
  // The index is otherwise the one this cache just wrote, so the owner alone decides that it is
  // not read.
  ASSERT_EQ(chown(Index().c_str(), 65534, 65534), 0);
  Open("cache.persist: true");
  EXPECT_TRUE(ctx->pipeline->cache->entries.Empty());
}

// Each case puts something at the cache's path before the cache first opens. Only a real directory
// owned by the user is accepted; one with loose permissions is kept and tightened to 700, while
// the others turn caching off with a message.
TEST_F(CacheTest, DirectoryMustBeTheUsersOwn) {
  struct Case {
    const char *name;
    void (*prepare)(const std::string &dir, const std::string &parent);
    bool usable;
  } cases[] = {
      {"a link to a directory",
       [](const std::string &dir, const std::string &parent) {
         mkdir((parent + "/elsewhere").c_str(), 0700);
         symlink((parent + "/elsewhere").c_str(), dir.c_str());
       },
       false},
      {"a plain file", [](const std::string &dir, const std::string &) { TestWriteFile(dir, ""); }, false},
      {"open to everyone",
       [](const std::string &dir, const std::string &) {
         mkdir(dir.c_str(), 0700);
         // A separate chmod, because the mode given to mkdir is reduced by the umask.
         chmod(dir.c_str(), 0777);
       },
       true},
      {"another user's",
       [](const std::string &dir, const std::string &) {
         mkdir(dir.c_str(), 0700);
         // Only root can give it away; for anyone else it stays theirs.
         [[maybe_unused]] int given = chown(dir.c_str(), 65534, 65534);
       },
       geteuid() != 0},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    // A new parent for each case; Dir() is derived from it, so nothing prepared by an earlier case
    // is in the way.
    parent_ = TestTempDir();
    c.prepare(Dir(), parent_);
    testing::internal::CaptureStderr();
    Open();
    std::string err = testing::internal::GetCapturedStderr();
    // An unusable directory does not keep the program from starting: the context exists and only
    // its cache is null.
    EXPECT_EQ(ctx->pipeline->cache != nullptr, c.usable);
    if (c.usable) {
      EXPECT_EQ(Mode(Dir()), "700");
    } else {
      EXPECT_EQ(err, "Cache directory in " + parent_ + " is not the user's own.  Not caching.\n");
    }
    Close();
  }
  // A missing parent is not created, and it is reported with a message of its own.
  parent_ = "/nonexistent/cache";
  testing::internal::CaptureStderr();
  Open();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cache directory not found.  Not caching.\n");
  EXPECT_EQ(ctx->pipeline->cache, nullptr);
}

// ---- the size limit ------------------------------------------------------------------

TEST_F(CacheTest, SizeLimitRemovesTheOldestFirst) {
  // 400 KiB is 409600 bytes. Two such documents, 819200, fit under the limit of 1048576, but
  // three, 1228800, do not, so storing c has to push out exactly one.
  const std::string kib400(400 << 10, 'x');
  for (const char *name : {"a", "b", "c"}) g_docs[Url(name)] = Page(kib400);
  g_docs[Url("huge")] = Page(std::string(2 << 20, 'h'));
  Open("cache.maxMegabytes: 1");
  EXPECT_EQ(ctx->pipeline->cache->max_size, 1u << 20);
  Get(Url("a"));
  Get(Url("b"));
  // Using a keeps it no younger: entries age by when they were stored.
  Get(Url("a"));
  Get(Url("c"));
  EXPECT_EQ(Entry(Url("a")), nullptr);
  EXPECT_NE(Entry(Url("b")), nullptr);
  EXPECT_NE(Entry(Url("c")), nullptr);
  EXPECT_EQ(Files(), (std::vector<std::string>{"1.ccf", "2.ccf"}));
  EXPECT_LE(ctx->pipeline->cache->total_size, 1u << 20);
  // 2 MiB can never fit. It has to be turned away before room is made for it, or b and c would be
  // lost for nothing.
  Get(Url("huge"));
  EXPECT_EQ(Entry(Url("huge")), nullptr);
  EXPECT_EQ(Files(), (std::vector<std::string>{"1.ccf", "2.ccf"})) << "a document beyond the limit is not stored";
}

TEST_F(CacheTest, DefaultSizeLimit) {
  // Zero does not mean an unlimited or an empty cache; it selects the default size.
  Open("cache.maxMegabytes: 0");
  EXPECT_EQ(ctx->pipeline->cache->max_size, kCacheDefaultMegabytes << 20);
}

// An HTTP date (IMF-fixdate) for the time t.
std::string HTTPDate(time_t t) {
  // The time is taken in UTC, as the fixed GMT at the end requires. Day and month names come from
  // the current locale and are the English ones in the C locale.
  char text[64];
  struct tm tm;
  gmtime_r(&t, &tm);
  strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return text;
}

// ---- a real HTTP server ---------------------------------------------------------------

class CacheHTTPTest : public CacheTest {
 protected:
  void SetUp() override {
    CacheTest::SetUp();
    root_ = TestTempDir();
    TestWriteFile(root_ + "/page.html", "<p>served once</p>");
    // Two days old: by its Last-Modified the page stays fresh for a while.
    struct timespec old[2] = {{time(nullptr) - 2 * 86400, 0}, {time(nullptr) - 2 * 86400, 0}};
    // Sets access and modification time together; the second element is the one that counts for
    // Last-Modified.
    utimensat(AT_FDCWD, (root_ + "/page.html").c_str(), old, 0);
    // Starts the server on the test's own directory and returns its port, which Base() puts into
    // the URLs. A port of 0 or less means that it did not start.
    port_ = fh::SpawnServer(&server_, {"/usr/bin/python3",
                                       std::string(VORLANE_SOURCE_DIR) + "/tests/pipeline/cache_http_server.py",
                                       root_});
    ASSERT_GT(port_, 0) << "the HTTP server did not start";
    // Proxy settings from the environment could send the requests elsewhere, so they are removed
    // before a context is opened.
    for (const char *name : {"http_proxy", "all_proxy", "all_proxy_list", "no_proxy"}) unsetenv(name);
  }
  void TearDown() override {
    // The cache and its fetches are closed first, while the server they may be connected to is
    // still running.
    CacheTest::TearDown();
    server_.Stop();
  }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string Doc(const std::string &name) const { return Base() + "/doc/" + name; }
  // What /doc/name answers from now on (cache_http_server.py): a JSON text.
  void Script(const std::string &name, const std::string &json) {
    TestWriteFile(root_ + "/" + name + ".json", json);
  }
  // The requests /doc/name received, one JSON line each.
  std::vector<std::string> Requests(const std::string &name) const {
    std::vector<std::string> lines;
    // No log means that no request has come in yet and gives an empty list, so a test can count
    // requests without caring whether the file exists.
    std::string log = access((root_ + "/" + name + ".log").c_str(), F_OK) == 0 ? TestReadFile(root_ + "/" + name + ".log") : "";
    size_t start = 0;
    // Takes only lines that are ended by a newline; a rest without one is left out.
    for (size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(log.substr(start, end - start));
    return lines;
  }

  std::string root_;
  int port_ = 0;
  fh::Child server_;
};

// With persist a page fetched in one run is there in the next, even when its
// server is gone.
TEST_F(CacheHTTPTest, NextRunServesWhileTheServerIsStopped) {
  Open("cache.persist: true");
  Fetch first = Get(Base() + "/page.html");
  ASSERT_TRUE(first.ended) << first.stop_message;
  ASSERT_TRUE(first.cacheable);
  Close();
  // Stopped between the two runs, so that the second has nothing but the disk to answer from.
  server_.Stop();
  Open("cache.persist: true");
  Fetch second = Get(Base() + "/page.html");
  ASSERT_TRUE(second.ended) << second.stop_message;
  EXPECT_TRUE(second.from_cache);
  EXPECT_EQ(second.body, "<p>served once</p>");
  EXPECT_EQ(second.content_type, "text/html");
}

// An answer to a request that carried a password stays off the disk, also
// when the server sends it without a status line.
TEST_F(CacheHTTPTest, AnswerToCredentialsIsNotStored) {
  Open();
  Fetch f = Get("http://u:p@127.0.0.1:" + std::to_string(port_) + "/raw-auth");
  ASSERT_TRUE(f.ended) << f.stop_message;
  EXPECT_EQ(f.body, "secret page");
  EXPECT_FALSE(f.cacheable);
  // Looked up without the name and password, the form under which a stored copy would be found by
  // an ordinary request. The empty directory rules out any other name.
  EXPECT_EQ(Entry(Base() + "/raw-auth"), nullptr);
  EXPECT_TRUE(Files().empty());
}


// ---- HTTP's rules ----------------------------------------------------------------------

bool Has(const std::string &request, const std::string &text) {
  return request.find(text) != std::string::npos;
}

// Freshness by the response's own fields: a fresh copy is served without a
// request; any other is revalidated (If-None-Match from the ETag) and the
// 304 served from the copy.
TEST_F(CacheHTTPTest, FreshCopiesServeUnaskedOthersAreRevalidated) {
  // Each row becomes a document of its own on the server, named after the row. The fields are JSON
  // pasted into the script as they stand, so quotes have to be escaped for both C++ and JSON.
  struct Case {
    const char *name;
    std::string fields;  // JSON list of header fields
    bool fresh;
  };
  // The Expires rows need a Date to be measured against: Expires 3600 seconds after it leaves an
  // hour of life, 60 seconds before it leaves none. The row with Age works the same way, as 3600 -
  // 3600 leaves nothing.
  const std::string now = "\"Date\", \"" + HTTPDate(time(nullptr)) + "\"";
  const Case cases[] = {
      {"maxage", "[[\"Cache-Control\", \"max-age=3600\"]]", true},
      {"private", "[[\"Cache-Control\", \"private, max-age=3600\"]]", true},
      {"immutable", "[[\"Cache-Control\", \"max-age=3600, immutable\"]]", true},
      {"expires", ("[[" + now + "], [\"Expires\", \"" + HTTPDate(time(nullptr) + 3600) + "\"]]"), true},
      {"lastmod", ("[[\"Last-Modified\", \"" + HTTPDate(time(nullptr) - 10 * 86400) + "\"]]"), true},
      {"maxage0", "[[\"Cache-Control\", \"max-age=0\"]]", false},
      {"nocache", "[[\"Cache-Control\", \"no-cache, max-age=3600\"]]", false},
      {"revalidate", "[[\"Cache-Control\", \"max-age=0, must-revalidate\"]]", false},
      {"smaxage", "[[\"Cache-Control\", \"s-maxage=3600\"]]", false},
      {"aged", "[[\"Cache-Control\", \"max-age=3600\"], [\"Age\", \"3600\"]]", false},
      {"expired", ("[[" + now + "], [\"Expires\", \"" + HTTPDate(time(nullptr) - 60) + "\"]]"), false},
      {"badexpires", "[[\"Expires\", \"0\"]]", false},
      {"nothing", "[]", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Script(c.name, std::string("{\"body\": \"v1\", \"etag\": \"\\\"e1\\\"\", \"headers\": ") + c.fields + "}");
  }
  Open();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Fetch first = Get(Doc(c.name));
    ASSERT_TRUE(first.ended) << first.stop_message;
    EXPECT_EQ(first.body, "v1");
    // Stale documents are stored as well; without the copy there would be nothing to revalidate.
    ASSERT_NE(Entry(Doc(c.name)), nullptr);
    Fetch second = Get(Doc(c.name));
    ASSERT_TRUE(second.ended) << second.stop_message;
    EXPECT_EQ(second.body, "v1");
    std::vector<std::string> requests = Requests(c.name);
    if (c.fresh) {
      EXPECT_TRUE(second.from_cache);
      EXPECT_EQ(requests.size(), 1u);
    } else {
      // The body is the stored one, yet from_cache is false, because the server was asked and its
      // answer let the copy stand.
      EXPECT_FALSE(second.from_cache);
      ASSERT_EQ(requests.size(), 2u);
      // The log is JSON, so the quotes that belong to the ETag appear with backslashes in it. The
      // first request must lack the field, since there was no copy then.
      EXPECT_TRUE(Has(requests[1], "\"if-none-match\": \"\\\"e1\\\"\"")) << requests[1];
      EXPECT_FALSE(Has(requests[0], "if-none-match")) << requests[0];
    }
  }
}

// A stale copy revalidated by the server comes from the disk copy with the
// 304's fields, and stays stored; the next run revalidates it too.
TEST_F(CacheHTTPTest, NotModifiedIsServedFromTheDiskCopy) {
  // The script gives no ETag, so the date is the only thing the copy can be checked by.
  const std::string modified = HTTPDate(time(nullptr) - 60);
  Script("page", "{\"body\": \"the stored page\", \"last_modified\": \"" + modified +
                     "\", \"headers\": [[\"Cache-Control\", \"max-age=0\"], [\"X-Note\", \"first\"]]}");
  Open("cache.persist: true");
  ASSERT_TRUE(Get(Doc("page")).ended);
  Close();
  // The server would now send another body, but says the copy is current.
  Script("page", "{\"body\": \"a new page\", \"last_modified\": \"" + modified +
                     "\", \"headers\": [[\"Cache-Control\", \"max-age=0\"], [\"X-Note\", \"second\"]]}");
  Open("cache.persist: true");
  Fetch again = Get(Doc("page"));
  ASSERT_TRUE(again.ended) << again.stop_message;
  // The server's body has changed but its date has not, so the old text proves that the document
  // came from the disk.
  EXPECT_EQ(again.body, "the stored page");
  EXPECT_EQ(again.content_type, "text/html");
  std::vector<std::string> requests = Requests("page");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(Has(requests[1], "\"if-modified-since\": \"" + modified + "\"")) << requests[1];
  // The copy now carries the 304's fields.
  CacheEntry *entry = Entry(Doc("page"));
  ASSERT_NE(entry, nullptr);
  // The file was rewritten with the new X-Note in place of the old one, while the body after the
  // header stayed the same.
  std::string file = TestReadFile(entry->filename);
  EXPECT_TRUE(Has(file, "X-Note: second")) << file;
  EXPECT_FALSE(Has(file, "X-Note: first")) << file;
  EXPECT_TRUE(Has(file, "the stored page"));
}

// A changed document (a 200 to the conditional request) replaces the copy.
TEST_F(CacheHTTPTest, ChangedDocumentReplacesTheCopy) {
  // no-cache allows storing but asks for a check before each use, so all three requests reach the
  // server.
  Script("page", "{\"body\": \"old\", \"etag\": \"\\\"1\\\"\", \"headers\": [[\"Cache-Control\", \"no-cache\"]]}");
  Open();
  EXPECT_EQ(Get(Doc("page")).body, "old");
  Script("page", "{\"body\": \"new\", \"etag\": \"\\\"2\\\"\", \"headers\": [[\"Cache-Control\", \"no-cache\"]]}");
  EXPECT_EQ(Get(Doc("page")).body, "new");
  EXPECT_EQ(Get(Doc("page")).body, "new");
  std::vector<std::string> requests = Requests("page");
  ASSERT_EQ(requests.size(), 3u);
  // The tags show which copy each request spoke for: the second carries 1 and gets the new
  // document, and the third carries 2, so the replacement was stored together with its own tag.
  EXPECT_TRUE(Has(requests[1], "\"if-none-match\": \"\\\"1\\\"\"")) << requests[1];
  EXPECT_TRUE(Has(requests[2], "\"if-none-match\": \"\\\"2\\\"\"")) << requests[2];
}

// no-store is never stored, and takes the older copy with it.
TEST_F(CacheHTTPTest, NoStoreIsNeverStored) {
  Script("page", "{\"body\": \"kept\", \"etag\": \"\\\"1\\\"\", \"headers\": [[\"Cache-Control\", \"max-age=0\"]]}");
  Open();
  ASSERT_TRUE(Get(Doc("page")).ended);
  ASSERT_NE(Entry(Doc("page")), nullptr);
  Script("page", "{\"body\": \"secret\", \"etag\": \"\\\"2\\\"\", \"headers\": [[\"Cache-Control\", \"no-store\"]]}");
  EXPECT_EQ(Get(Doc("page")).body, "secret");
  // The new answer was not stored, and the older copy under the same URL was dropped too, so an
  // outdated page cannot come back.
  EXPECT_EQ(Entry(Doc("page")), nullptr);
  Fetch third = Get(Doc("page"));
  EXPECT_EQ(third.body, "secret");
  std::vector<std::string> requests = Requests("page");
  ASSERT_EQ(requests.size(), 3u);
  // With no copy left there is nothing to compare, so the third request is a plain one.
  EXPECT_FALSE(Has(requests[2], "if-none-match")) << requests[2];
}

// A copy stands only for a request that sent what its Vary names as the
// first one did.
TEST_F(CacheHTTPTest, VaryNamesTheFieldsThatMustMatch) {
  Script("lang", "{\"body\": \"page\", \"etag\": \"\\\"1\\\"\", \"vary_body\": \"Accept-Language\", "
                 "\"headers\": [[\"Cache-Control\", \"max-age=3600\"], [\"Vary\", \"Accept-Language\"]]}");
  Script("coding", "{\"body\": \"page\", \"etag\": \"\\\"1\\\"\", "
                   "\"headers\": [[\"Cache-Control\", \"max-age=3600\"], [\"Vary\", \"accept-encoding\"]]}");
  Script("star", "{\"body\": \"page\", \"etag\": \"\\\"1\\\"\", "
                 "\"headers\": [[\"Cache-Control\", \"max-age=3600\"], [\"Vary\", \"*\"]]}");
  // The language is part of each request and the scripted server adds it to the body, so "page fr"
  // shows what was sent.
  Open("http.acceptLanguage: fr");
  EXPECT_EQ(Get(Doc("lang")).body, "page fr");
  EXPECT_EQ(Get(Doc("lang")).body, "page fr");
  ASSERT_TRUE(Get(Doc("coding")).ended);
  ASSERT_TRUE(Get(Doc("coding")).ended);
  ASSERT_TRUE(Get(Doc("star")).ended);
  ASSERT_TRUE(Get(Doc("star")).ended);
  Close();
  Open("http.acceptLanguage: de");
  EXPECT_EQ(Get(Doc("lang")).body, "page de");
  std::vector<std::string> lang = Requests("lang");
  ASSERT_EQ(lang.size(), 3u);
  // Same language: revalidated; another: fetched whole.
  EXPECT_TRUE(Has(lang[1], "if-none-match")) << lang[1];
  EXPECT_FALSE(Has(lang[2], "if-none-match")) << lang[2];
  std::vector<std::string> coding = Requests("coding");
  // The copy would be fresh for an hour, yet the second request still went out, with the tag: a
  // copy that varies is checked with the server, not served unasked.
  ASSERT_EQ(coding.size(), 2u);
  EXPECT_TRUE(Has(coding[1], "if-none-match")) << coding[1];
  std::vector<std::string> star = Requests("star");
  ASSERT_EQ(star.size(), 2u);
  // An asterisk matches no request, so the second one goes out without a tag, as if there were no
  // copy.
  EXPECT_FALSE(Has(star[1], "if-none-match")) << star[1];
  // What the request sent is stored with the copy.
  CacheEntry *entry = Entry(Doc("lang"));
  ASSERT_NE(entry, nullptr);
  // The value sits in the cache file's header under the field's name with x-vary- before it, so a
  // later run can compare it too.
  EXPECT_TRUE(Has(TestReadFile(entry->filename), "x-vary-accept-language: de"));
}

// Reload asks the server even for a fresh copy, conditionally.
TEST_F(CacheHTTPTest, ReloadSendsAConditionalRequest) {
  // Fresh for an hour, so without the reload flag the second Get would cause no request at all.
  Script("page", "{\"body\": \"v1\", \"etag\": \"\\\"1\\\"\", \"headers\": [[\"Cache-Control\", \"max-age=3600\"]]}");
  Open();
  ASSERT_TRUE(Get(Doc("page")).ended);
  Fetch reloaded = Get(Doc("page"), true);
  ASSERT_TRUE(reloaded.ended) << reloaded.stop_message;
  EXPECT_EQ(reloaded.body, "v1");
  std::vector<std::string> requests = Requests("page");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(Has(requests[1], "\"if-none-match\": \"\\\"1\\\"\"")) << requests[1];
  // Both fields go out together: the tag lets the server answer that the copy is still good, and
  // no-cache asks caches on the way to check as well.
  EXPECT_TRUE(Has(requests[1], "\"cache-control\": \"no-cache\"")) << requests[1];
}
}  // namespace

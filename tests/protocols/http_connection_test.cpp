// HTTP/1.1 over real sockets: connections kept and used again (counted on
// the server's side), a kept connection the server closed, bodies in chunks
// dripped a byte at a time, hostile chunk sizes, compressed bodies and a
// compression bomb, interim responses; against a scripted server that sends
// exactly the bytes a test wrote, and against nginx with keep-alive and gzip.
#include "protocols/fetch_helpers.h"  // gtest before the X headers

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/context.h"
#include "foundation/mime.h"
#include "protocols/coding_helpers.h"
#include "protocols/http.h"

namespace {

using fh::Fetch;

const char kPython[] = "python3";
const std::string kServer = std::string(VORLANE_SOURCE_DIR) + "/tests/protocols/body_server.py";

// A whole response with a length.
std::string Response(const std::string &body, const std::string &fields = "") {
  // The extra fields go right before the empty line that ends the header, so they must be empty or
  // whole lines, each with its own CR LF.
  return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n" + fields + "\r\n" + body;
}

// Cuts body into chunks of at most chunk bytes, which must not be 0 or the loop would not advance.
// Chunked("one", 2) gives a chunk of size 2 with "on", one of size 1 with "e", then the last
// chunk. An empty body gives the last chunk alone.
std::string Chunked(const std::string &body, size_t chunk, const std::string &fields = "") {
  std::string out = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n" + fields + "\r\n";
  for (size_t i = 0; i < body.size(); i += chunk) {
    std::string piece = body.substr(i, chunk);
    char size[32];
    std::snprintf(size, sizeof size, "%zx", piece.size());
    // Chunks that start at an odd offset get an extension: with a chunk size of 7 that is every
    // second one, with an even size none.
    out += std::string(size) + (i % 2 ? ";ext=\"x\"" : "") + "\r\n" + piece + "\r\n";
  }
  // A trailer follows the last chunk, so a client has to read past it before the connection is fit
  // for another request.
  return out + "0\r\nX-Trailer: yes\r\n\r\n";
}

// One scripted server runs for the whole suite, while each test makes its own context. Test and
// server meet in dir_: Serve puts the responses there, and the tests read the server's logs of
// connections and requests from it.
class ConnectionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new std::string(TestTempDir());
    port_ = fh::SpawnServer(&server_, {kPython, kServer, *dir_});
  }
  static void TearDownTestSuite() {
    server_.Stop();
    delete dir_;
  }
  void SetUp() override {
    // A fatal failure here keeps the test body from running, so no test fetches from a port that
    // was never opened.
    ASSERT_GT(port_, 0) << "the scripted server did not start";
    // A proxy set in the environment of whoever runs the tests would take the requests elsewhere
    // and spoil the connection counts.
    for (const char *name : {"http_proxy", "all_proxy", "no_proxy"}) unsetenv(name);
    // The logs outlive a test because the server does, so each test starts by removing them. Tests
    // that count per case remove connections.log again in their loops.
    unlink((*dir_ + "/connections.log").c_str());
    unlink((*dir_ + "/requests.log").c_str());
  }
  void TearDown() override {
    // The fetches go before the context they were started in. ctx is null here if SetUp failed or
    // if the test destroyed its last context itself.
    fetches_.Clear();
    if (ctx) TestContextDestroy(ctx);
  }
  void MakeContext(const std::string &lines = "") {
    ctx = TestContext(true, lines);
    ASSERT_NE(ctx, nullptr);
  }
  // A document the server answers with exactly bytes.
  std::string Serve(const std::string &name, const std::string &bytes) {
    // The response is on disk before the URL is handed out, so it is there whenever a fetch asks
    // for it.
    TestWriteFile(*dir_ + "/" + name, bytes);
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + name;
  }

  BrowserContext *ctx = nullptr;
  // Takes the address of ctx, not its value: the context is made later, and some tests replace it
  // several times.
  fh::Fetches fetches_{&ctx};
  static fh::Child server_;
  static int port_;
  static std::string *dir_;
};

fh::Child ConnectionTest::server_;
int ConnectionTest::port_ = 0;
std::string *ConnectionTest::dir_ = nullptr;

// A page and its 50 pictures, fetched one after another, need one
// connection; started together (as a page starts them) no more than the
// fetches that run at once.
TEST_F(ConnectionTest, OneConnectionServesAPageAndItsPictures) {
  for (int parallel : {1, 4}) {
    SCOPED_TRACE(parallel);
    MakeContext("vorlane.maxDownloads: " + std::to_string(parallel));
    unlink((*dir_ + "/connections.log").c_str());
    std::string page = Serve("page.html", Response("<p>fifty pictures</p>", "Content-Type: text/html\r\n"));
    std::vector<std::string> pictures;
    for (int i = 0; i < 50; i++)
      pictures.push_back(Serve("p" + std::to_string(i) + ".gif", Response("GIF89a picture " + std::to_string(i))));
    Fetch *f = fetches_.Get(page);
    ASSERT_TRUE(f->ended) << f->stop_message;
    std::vector<Fetch *> all;
    // All pictures are started before any is waited for, so they compete for the download slots:
    // with a maximum of 1 they go one by one, with 4 up to four run together.
    for (auto &url : pictures) all.push_back(fetches_.Start(url));
    for (size_t i = 0; i < all.size(); i++) {
      ASSERT_TRUE(fetches_.Wait(all[i]));
      ASSERT_TRUE(all[i]->ended) << all[i]->stop_message;
      // The number in each body ties it to its URL, which would show an answer handed to the wrong
      // fetch on a shared connection.
      EXPECT_EQ(all[i]->body, "GIF89a picture " + std::to_string(i));
    }
    size_t connections = TestReadLines(*dir_ + "/connections.log").size();
    EXPECT_GE(connections, 1u);
    // How many of the four possible connections get opened depends on timing, so only the range is
    // fixed. With one download at a time the two bounds leave exactly one connection for all 51
    // requests.
    EXPECT_LE(connections, static_cast<size_t>(parallel));
    fetches_.Clear();
    TestContextDestroy(ctx);
    // Without this TearDown would destroy the last context a second time.
    ctx = nullptr;
  }
}

// What the server says of the connection counts: Connection: close, an
// HTTP/1.0 answer, a body the end of the connection delimits, bytes beyond
// the length, and the idle limit each leave the next request a connection
// of its own.
TEST_F(ConnectionTest, ConnectionsKeptOnlyWhereTheServerAllows) {
  // connections is the count after two fetches: 1 if the second used the first one's connection, 2
  // if it needed a new one. The bytes beyond the length look like the start of another response;
  // on a kept connection they would be taken for the answer to the second request.
  struct Case {
    const char *name;
    std::string first;
    size_t connections;
  } cases[] = {
      {"kept", Response("one"), 1},
      {"Connection: close", Response("one", "Connection: close\r\n"), 2},
      {"HTTP/1.0", "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\none", 2},
      {"HTTP/1.0 keep-alive", "HTTP/1.0 200 OK\r\nContent-Length: 3\r\nConnection: Keep-Alive\r\n\r\none", 1},
      {"chunked", Chunked("one", 2), 1},
      {"bytes beyond the length", Response("one") + "HTTP/1.1 200 OK\r\n", 2},
      {"no body for 204", "HTTP/1.1 204 No Content\r\n\r\n", 1},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    // A new context for each case, so that no connection kept from the case before can serve this
    // one and lower the count.
    MakeContext();
    unlink((*dir_ + "/connections.log").c_str());
    Fetch *f = fetches_.Get(Serve("first", c.first));
    ASSERT_TRUE(f->ended) << f->stop_message;
    Fetch *g = fetches_.Get(Serve("second", Response("two")));
    ASSERT_TRUE(g->ended) << g->stop_message;
    EXPECT_EQ(g->body, "two");
    EXPECT_EQ(TestReadLines(*dir_ + "/connections.log").size(), c.connections);
    fetches_.Clear();
    TestContextDestroy(ctx);
    ctx = nullptr;
  }
  // Past the idle limit the kept connection is closed.
  MakeContext("http.keepAliveTimeout: 1");
  unlink((*dir_ + "/connections.log").c_str());
  ASSERT_TRUE(fetches_.Get(Serve("first", Response("one")))->ended);
  // The wait has to outlast the timeout set above. Otherwise the second fetch could still use the
  // first connection and the count would be 1.
  TestRunFor(ctx->app, 1300);
  ASSERT_TRUE(fetches_.Get(Serve("second", Response("two")))->ended);
  EXPECT_EQ(TestReadLines(*dir_ + "/connections.log").size(), 2u);
}

// The server closes a kept connection between two requests without a word:
// the next GET finds it dead and is sent once more on a new connection.
TEST_F(ConnectionTest, KeptConnectionClosedByTheServerIsRetried) {
  MakeContext();
  std::string first = Serve("first", Response("one"));
  // The response has a length and no Connection: close, so nothing in it tells the client that the
  // connection will not last.
  Fetch *f = fetches_.Get(first + "?close=1");
  ASSERT_TRUE(f->ended) << f->stop_message;
  // Gives the close time to arrive, so that the second request meets a dead connection and does
  // not race the close.
  TestRunFor(ctx->app, 100);
  Fetch *g = fetches_.Get(Serve("second", Response("two")));
  ASSERT_TRUE(g->ended) << g->stop_message;
  EXPECT_EQ(g->body, "two");
  EXPECT_EQ(TestReadLines(*dir_ + "/connections.log").size(), 2u);
  auto requests = TestReadLines(*dir_ + "/requests.log");
  // The first attempt went to a closed connection and must not show up in the server's log. A
  // count of 2 would mean that the server received the request twice.
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "GET /second HTTP/1.1"), 1);
}

// Chunked and compressed bodies arrive a byte at a time: every split of the
// framing and of the codings.
TEST_F(ConnectionTest, BodiesDrippedAByteAtATime) {
  MakeContext();
  std::string text;
  for (int i = 0; i < 40; i++) text += "line " + std::to_string(i) + "\n";
  // In the last case an interim response comes first. It has no body and no type, so the text and
  // the text/plain checked below can only come from the response after it.
  struct Case {
    const char *name;
    std::string response;
  } cases[] = {
      {"chunked", Chunked(text, 7)},
      {"gzip", Response(ch::Gzip(text), "Content-Encoding: gzip\r\n")},
      {"deflate", Response(ch::Deflate(text, 15), "Content-Encoding: deflate\r\n")},
      {"br", Response(ch::Brotli(text), "Content-Encoding: br\r\n")},
      {"chunked gzip", Chunked(ch::Gzip(text), 5, "Content-Encoding: gzip\r\n")},
      {"after 100 Continue", "HTTP/1.1 100 Continue\r\n\r\n" + Response(text)},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    Fetch *f = fetches_.Get(Serve("dripped", c.response) + "?drip=1");
    ASSERT_TRUE(f->ended) << f->stop_message;
    EXPECT_EQ(f->body, text);
    EXPECT_EQ(f->content_type, "text/plain");
    // The document is the decoded one: no coding is left to undo.
    EXPECT_EQ(DataGetField(f->data, "content-encoding"), nullptr);
  }
}

// Framing and codings that are not what they say stop the fetch with a
// message; nothing is kept of them.
TEST_F(ConnectionTest, BrokenBodiesStopTheFetch) {
  MakeContext("vorlane.maxDocumentMegabytes: 1");
  // 20 MB of zeros shrink to less than 25000 bytes, far below the 1 MB limit set above, so a check
  // of the received bytes alone would let the document through.
  std::string bomb = ch::Gzip(std::string(20 << 20, '\0'));
  ASSERT_LT(bomb.size(), 25000u);
  // A chunked header without any chunks, so that the cases can write broken framing by hand, which
  // Chunked does not produce.
  std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n";
  // The two cut off cases fail at different layers. In the chunked one the framing itself ends
  // early, 3 bytes into a chunk of 5. In the gzip one Content-Length is the 100 bytes really sent,
  // so the transfer is complete and only the decoder can notice that the data stops short.
  struct Case {
    const char *name;
    std::string response, message;
  } cases[] = {
      {"overflowing chunk size", head + "1000000000000000000\r\nx", "Bad HTTP response body: chunk size too large"},
      {"negative chunk size", head + "-1\r\nx\r\n0\r\n\r\n", "Bad HTTP response body: no chunk size"},
      {"garbage chunk size", head + "hello\r\n", "Bad HTTP response body: no chunk size"},
      {"chunks cut off", head + "5\r\nhel", "HTTP transfer ended before the announced length"},
      {"not gzip", Response("plain words", "Content-Encoding: gzip\r\n"), "Bad HTTP response body: broken gzip data"},
      {"not br", Response("plain words", "Content-Encoding: br\r\n"), "Bad HTTP response body: broken br data"},
      {"gzip cut off", Response(bomb.substr(0, 100), "Content-Encoding: gzip\r\n"),
       "Bad HTTP response body: compressed document cut off"},
      {"a bomb", Response(bomb, "Content-Encoding: gzip\r\n"), "Document too large (the limit is 1 MB)"},
      {"a chunked bomb", Chunked(bomb, 4096, "Content-Encoding: gzip\r\n"), "Document too large (the limit is 1 MB)"},
      {"unknown transfer coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: zip\r\n\r\nx",
       "Unknown HTTP transfer coding: zip"},
  };
  // All cases share one context, so a broken response must not disturb the fetch that follows it.
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The server closes after its bytes. The case with the chunks cut off needs this: without an
    // end of the connection the client would go on waiting for the rest.
    Fetch *f = fetches_.Get(Serve("broken", c.response) + "?close=1");
    ASSERT_TRUE(f->stopped);
    EXPECT_FALSE(f->ended);
    EXPECT_EQ(f->stop_message, c.message);
    // The reason must also be the last message reported, not just the one the stop carries.
    EXPECT_EQ(f->messages.back(), c.message);
  }
}

// ---- nginx -----------------------------------------------------------------------

class NginxConnectionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Without nginx the pointers stay null and SetUp skips each test; TearDownTestSuite then
    // deletes null pointers, which does nothing.
    if (fh::FindNginx().empty()) return;
    dir_ = new std::string(TestTempDir());
    const std::string &d = *dir_;
    mkdir((d + "/html").c_str(), 0755);
    std::string page = "<html><body>";
    for (int i = 0; i < 50; i++) {
      TestWriteFile(d + "/html/p" + std::to_string(i) + ".gif", "GIF89a picture " + std::to_string(i));
      page += "<img src=\"p" + std::to_string(i) + ".gif\">";
    }
    TestWriteFile(d + "/html/page.html", page + "</body></html>");
    text_ = new std::string();
    // 20000 lines of 36 bytes each plus 88890 digits make 808890 bytes of text.
    for (int i = 0; i < 20000; i++) *text_ += "a line of compressible text number " + std::to_string(i) + "\n";
    TestWriteFile(d + "/html/text.txt", *text_);
    port_ = fh::FreePort();
    // The log format puts nginx's serial number of the connection first on each line, where
    // ConnectionsSince looks for it. keepalive_requests is far above the 51 requests of a test, so
    // nginx does not end the connection by itself. As nginx compresses text.txt while sending, it
    // cannot announce a length, and the body comes in chunks as well.
    started_ = nginx_.Start(
        d,
        "  log_format conn '$connection $request';\n"
        "  server {\n    listen 127.0.0.1:" + std::to_string(port_) + ";\n    root " + d + "/html;\n"
        "    access_log " + d + "/access.log conn;\n"
        "    keepalive_timeout 30s;\n    keepalive_requests 1000;\n"
        "    gzip on;\n    gzip_min_length 1;\n    gzip_types text/plain;\n"
        "    types { text/html html; text/plain txt; image/gif gif; }\n"
        "  }\n",
        port_);
  }
  static void TearDownTestSuite() {
    nginx_.Stop();
    delete dir_;
    delete text_;
  }
  void SetUp() override {
    // Skipping is for a missing program only. An nginx that is installed but does not start fails
    // the test and shows its log.
    if (fh::FindNginx().empty()) GTEST_SKIP() << "nginx is not installed (Debian package nginx-light)";
    ASSERT_TRUE(started_) << "nginx did not start: " << nginx_.Log();
  }
  void TearDown() override {
    fetches_.Clear();
    // TearDown also runs after a skipped SetUp, when no context was made.
    if (ctx) TestContextDestroy(ctx);
  }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The connection numbers of the requests logged since mark.
  static std::vector<std::string> ConnectionsSince(size_t mark) {
    std::vector<std::string> ids;
    auto lines = TestReadLines(*dir_ + "/access.log");
    for (size_t i = mark; i < lines.size(); i++) ids.push_back(lines[i].substr(0, lines[i].find(' ')));
    // unique removes only equal neighbours, hence the sort. Requests logged on connections 7, 8
    // and 7 give two entries. The numbers are sorted as text, which is enough for counting
    // distinct ones.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
  }

  BrowserContext *ctx = nullptr;
  fh::Fetches fetches_{&ctx};
  static std::string *dir_, *text_;
  static int port_;
  static bool started_;
  static fh::Nginx nginx_;
};

std::string *NginxConnectionTest::dir_ = nullptr;
std::string *NginxConnectionTest::text_ = nullptr;
int NginxConnectionTest::port_ = 0;
bool NginxConnectionTest::started_ = false;
fh::Nginx NginxConnectionTest::nginx_;

TEST_F(NginxConnectionTest, OneConnectionServesAPageAndItsFiftyPictures) {
  ctx = TestContext(true, "vorlane.maxDownloads: 1");
  ASSERT_NE(ctx, nullptr);
  // The log is shared by the suite and nginx holds it open, so removing it would not start a new
  // one. Each test notes its length instead and looks only at the lines added since.
  size_t mark = TestReadLines(*dir_ + "/access.log").size();
  Fetch *page = fetches_.Get(Base() + "/page.html");
  ASSERT_TRUE(page->ended) << page->stop_message;
  std::vector<Fetch *> pictures;
  for (int i = 0; i < 50; i++) pictures.push_back(fetches_.Start(Base() + "/p" + std::to_string(i) + ".gif"));
  for (int i = 0; i < 50; i++) {
    ASSERT_TRUE(fetches_.Wait(pictures[i]));
    ASSERT_TRUE(pictures[i]->ended) << pictures[i]->stop_message;
    EXPECT_EQ(pictures[i]->body, "GIF89a picture " + std::to_string(i));
  }
  // nginx writes the log line when it is finished with a request, which can be after the client
  // has the whole body. Without the wait the last line might be missing from the counts.
  TestRunFor(ctx->app, 100);
  // The page and its 50 pictures. The check also keeps the next one honest: a single connection
  // means little if some requests never reached nginx.
  EXPECT_EQ(TestReadLines(*dir_ + "/access.log").size() - mark, 51u);
  EXPECT_EQ(ConnectionsSince(mark).size(), 1u);
}

TEST_F(NginxConnectionTest, GzipBodiesAreDecodedAndTheConnectionKept) {
  ctx = TestContext(true);
  ASSERT_NE(ctx, nullptr);
  size_t mark = TestReadLines(*dir_ + "/access.log").size();
  // A single request could never need more than one connection, so it takes a second round for the
  // count below to show anything. The connection is reusable only once the compressed body has
  // been read to the end of its framing.
  for (int round = 0; round < 2; round++) {
    Fetch *f = fetches_.Get(Base() + "/text.txt", round == 1);
    ASSERT_TRUE(f->ended) << f->stop_message;
    EXPECT_TRUE(f->body == *text_) << f->body.size() << " bytes";
    // The text is already decoded, so the field must be gone, or a later reader of the document
    // would try to decompress it again.
    EXPECT_EQ(DataGetField(f->data, "content-encoding"), nullptr);
  }
  TestRunFor(ctx->app, 100);
  EXPECT_EQ(ConnectionsSince(mark).size(), 1u);
}

}  // namespace

// Pages from the network in real head windows, served by
// tests/html/cookie_server.py: data: pictures drawn (pixels read back),
// another site's pictures kept out of cookies, and refreshes (META and
// header): after their time, only while the page is shown, only from the
// network, and a loop stopped.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "browser/refresh.h"
#include "html/fetch.h"
#include "html/inline.h"
#include "html_helpers.h"
#include "image/image_helpers.h"
#include "pipeline/cookie.h"
#include "protocols/http_request.h"

namespace {

bool Contains(const std::string &s, const std::string &part) { return s.find(part) != std::string::npos; }

bool CollectImages(HTMLInfo *info, HTMLBox *b, void *closure) {
  if (b->kind->children != nullptr) return HTMLBoxChildren(info, b, nullptr, CollectImages, closure);
  if (std::strcmp(b->kind->name, "image") == 0) static_cast<std::vector<HTMLBox> *>(closure)->push_back(*b);
  return true;
}

std::string Base64(const std::string &bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  out.resize(Base64Encode(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), out.data()));
  return out;
}

// Every byte as %XY.
std::string Percent(const std::string &bytes) {
  std::string out;
  char hex[4];
  for (unsigned char c : bytes) {
    std::snprintf(hex, sizeof hex, "%%%02X", c);
    out += hex;
  }
  return out;
}

class NetPageTest : public HTMLDocumentTest {
 protected:
  void StartServing(const std::string &resource_lines = "") {
    Start({}, "http.cookieFile: " + TestTempDir() + "/jar\n" + resource_lines);
    base_ = ServePython("cookie_server.py");
    port_ = base_.substr(std::string("http://127.0.0.1:").size());
    port_.pop_back();
  }
  std::string Gif(const std::string &args) {
    const std::string path = dir_ + "/made.gif";
    const std::string cmd = std::string(kConvert) + " " + args + " '" + path + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return TestReadFile(path);
  }
  std::vector<std::string> Requests() { return TestReadLines(dir_ + "/requests.log"); }
  HTMLInfo *Finished(Head *head) {
    Wait([&] {
      HTMLInfo *info = Shown(head);
      return info != nullptr && info->ended && info->delay_count == 0 && HTMLInlinesSettled(info);
    });
    Settle(100);
    return Shown(head);
  }
  static std::vector<HTMLBox> Images(HTMLInfo *info) {
    std::vector<HTMLBox> found;
    HTMLBoxChildren(info, info->layout.root_box, nullptr, CollectImages, &found);
    return found;
  }
  // Showing url, reached within ms, for a test that waits for a refresh.
  bool Reaches(Head *head, const std::string &url, int ms) {
    return TestRunUntil(ctx_->app, [&] { return Showing(head, url); }, ms);
  }

  std::string base_;  // "http://127.0.0.1:PORT/"
  std::string port_;
  Head *head_ = nullptr;
};

// Pictures in data: URLs, base64 and percent-encoded, are drawn on a page
// from the network as any picture is.
TEST_F(NetPageTest, DataPicturesAreDrawn) {
  StartServing();
  const std::string lime = Gif("-size 20x20 xc:'#00ff00'");
  const std::string blue = Gif("-size 20x20 xc:'#0000ff'");
  TestWriteFile(dir_ + "/data.html", "<img src=\"data:image/gif;base64," + Base64(lime) +
                                         "\"> <img src=\"data:image/gif," + Percent(blue) + "\"> <img src=\"data:image/gif;base64,@@\">");
  head_ = OpenHead(base_ + "data.html");
  HTMLInfo *info = Finished(head_);
  std::vector<HTMLBox> boxes = Images(info);
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].width, 20) << "the picture's own size";
  EXPECT_EQ(Pixels(info->gui, boxes[0].x + 10, boxes[0].y + 10, 1, 1)[0], Named("#00ff00"));
  EXPECT_EQ(Pixels(info->gui, boxes[1].x + 10, boxes[1].y + 10, 1, 1)[0], Named("#0000ff"));
  EXPECT_EQ(Pixels(info->gui, boxes[2].x, boxes[2].y, 1, 1)[0], Named("black")) << "a bad one is outlined";
}

// By default another site's picture neither gets the cookies of its site nor
// sets any; the page's own pictures do both. Hosts 127.0.0.1 and localhost
// are two sites of one server.
TEST_F(NetPageTest, AnotherSitesPictureGetsAndSetsNoCookies) {
  StartServing();
  const std::string other = "http://localhost:" + port_ + "/";
  TestWriteFile(dir_ + "/pic.gif", Gif("-size 8x8 xc:red"));
  TestWriteFile(dir_ + "/page.html", "<img src=\"" + other + "pic.gif?cookie=1&other\"> <img src=\"" + base_ +
                                         "pic.gif?cookie=1&own\">");
  CookieJar *jar = CookieJarOf(ctx_);
  const int64_t now = std::time(nullptr);
  CookieTarget local;
  local.host = "localhost";
  local.path = "/";
  CookieTarget own = local;
  own.host = "127.0.0.1";
  ASSERT_EQ(jar->Set(local, "theirs=1", now), CookieResult::stored);
  ASSERT_EQ(jar->Set(own, "mine=1", now), CookieResult::stored);
  head_ = OpenHead(base_ + "page.html");
  Finished(head_);
  std::vector<std::string> lines = Requests();
  std::string other_line, own_line;
  for (const std::string &l : lines) {
    if (Contains(l, "&other")) other_line = l;
    if (Contains(l, "&own")) own_line = l;
  }
  EXPECT_EQ(other_line, "/pic.gif?cookie=1&other\t-") << "another site's picture got cookies";
  EXPECT_EQ(own_line, "/pic.gif?cookie=1&own\tmine=1");
  EXPECT_EQ(jar->Header(local, now), "theirs=1") << "another site's picture set a cookie";
  EXPECT_EQ(jar->Header(own, now), "mine=1; pic.gif=1");
}

// A frame is for the page that holds it, and so is everything the frame's
// document loads: another site's frame gets no cookies, nor does a picture
// of the frame's own site inside it; the page's own site's picture in
// another site's frame does get them.
TEST_F(NetPageTest, AFrameAndItsPicturesAreForThePage) {
  StartServing();
  const std::string other = "http://localhost:" + port_ + "/";
  TestWriteFile(dir_ + "/pic.gif", Gif("-size 8x8 xc:red"));
  TestWriteFile(dir_ + "/inner.html", "<img src=\"" + other + "pic.gif?theirs\"> <img src=\"" + base_ +
                                          "pic.gif?mine\">");
  TestWriteFile(dir_ + "/frames.html", "<frameset cols=*,*><frame src=\"" + other +
                                           "inner.html?frame\"><frame src=\"" + base_ + "pic.gif?own\"></frameset>");
  CookieJar *jar = CookieJarOf(ctx_);
  const int64_t now = std::time(nullptr);
  CookieTarget local;
  local.host = "localhost";
  local.path = "/";
  CookieTarget own = local;
  own.host = "127.0.0.1";
  ASSERT_EQ(jar->Set(local, "theirs=1", now), CookieResult::stored);
  ASSERT_EQ(jar->Set(own, "mine=1", now), CookieResult::stored);
  head_ = OpenHead(base_ + "frames.html");
  ASSERT_TRUE(TestRunUntil(ctx_->app, [&] {
    int seen = 0;
    for (const std::string &l : Requests()) seen += Contains(l, "?theirs") || Contains(l, "?mine") || Contains(l, "?own");
    return seen == 3;
  }, 10000));
  std::vector<std::string> expected = {"/inner.html?frame\t-", "/pic.gif?theirs\t-", "/pic.gif?mine\tmine=1",
                                       "/pic.gif?own\tmine=1"};
  for (const std::string &line : expected) {
    bool found = false;
    for (const std::string &l : Requests()) found = found || l == line;
    EXPECT_TRUE(found) << line;
  }
}

// A META refresh after 1 s: the page stays until then, the message line
// says where it goes, and then the stack shows the target.
TEST_F(NetPageTest, MetaRefreshAfterOneSecond) {
  StartServing();
  TestWriteFile(dir_ + "/a.html", "<html><head><meta http-equiv=Refresh content=\"1; URL='b.html'\"></head>page a");
  TestWriteFile(dir_ + "/b.html", "page b");
  const auto start = std::chrono::steady_clock::now();
  head_ = OpenHead(base_ + "a.html");
  ASSERT_TRUE(TestRunUntil(ctx_->app, [&] { return Contains(Message(head_), "moves on to"); }, 2000)) << Message(head_);
  EXPECT_EQ(Message(head_), "This page moves on to " + base_ + "b.html in 1 s");
  EXPECT_TRUE(Reaches(head_, base_ + "b.html", 5000));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(1000)) << "moved on before its time";
}

TEST_F(NetPageTest, RefreshHeaderAtOnce) {
  StartServing();
  TestWriteFile(dir_ + "/h.html", "page h");
  TestWriteFile(dir_ + "/b.html", "page b");
  head_ = OpenHead(base_ + "b.html");
  StackOpen(head_->stack, RequestCreate(ctx_, (base_ + "h.html?refresh=0;url=b.html%3Fagain").c_str(), nullptr));
  EXPECT_TRUE(Reaches(head_, base_ + "b.html?again", 5000));
}

// A page left before its time, a local page and a target that is not http
// move nowhere.
TEST_F(NetPageTest, RefreshesThatDoNotHappen) {
  StartServing();
  TestWriteFile(dir_ + "/a.html", "<meta http-equiv=refresh content=\"1;url=b.html\">page a");
  TestWriteFile(dir_ + "/b.html", "page b");
  TestWriteFile(dir_ + "/c.html", "page c");
  TestWriteFile(dir_ + "/f.html", "<meta http-equiv=refresh content=\"0;url=" + base_ + "b.html\">page f");
  TestWriteFile(dir_ + "/local.html", "<meta http-equiv=refresh content=\"0;url=" + FileURL("c.html") + "\">page l");
  head_ = OpenHead(base_ + "a.html");
  Load(head_, base_ + "c.html");
  EXPECT_FALSE(Reaches(head_, base_ + "b.html", 1800)) << "a page no longer shown refreshed";

  Load(head_, FileURL("f.html"));
  EXPECT_FALSE(Reaches(head_, base_ + "b.html", 600)) << "a local page refreshed";
  Load(head_, base_ + "local.html");
  EXPECT_FALSE(Reaches(head_, FileURL("c.html"), 600)) << "a network page refreshed to a local file";
}

// A page that refreshes to a page that refreshes, and so on: the chain stops
// after 20, with a message.
TEST_F(NetPageTest, ARefreshLoopStops) {
  StartServing();
  // Not waited for: it is gone at once.
  head_ = HeadCreate(ctx_, RequestCreate(ctx_, (base_ + "loop?n=0").c_str(), nullptr), nullptr);
  const std::string last = base_ + "loop?n=" + std::to_string(kRefreshMaxChain);
  ASSERT_TRUE(Reaches(head_, last, 10000));
  TestRunFor(ctx_->app, 600);
  EXPECT_TRUE(Showing(head_, last));
  EXPECT_EQ(Message(head_), "Refresh stopped: 20 refreshes in a row");
  int loops = 0;
  for (const std::string &l : Requests()) loops += Contains(l, "/loop?n=");
  EXPECT_EQ(loops, kRefreshMaxChain + 1);
}

TEST(RefreshParse, Values) {
  struct Case {
    const char *value;
    bool ok;
    int seconds;
    const char *url;
  } cases[] = {
      {"5", true, 5, ""},
      {"0; url=http://a.example/", true, 0, "http://a.example/"},
      {" 3 , URL = 'b.html' ", true, 3, "b.html"},
      {"1;URL=\"c.html\"junk", true, 1, "c.html"},
      {"2.5; d.html", true, 2, "d.html"},
      {".5;e.html", true, 0, "e.html"},
      {"1; urlx.html", true, 1, "urlx.html"},
      {"99999999999999", true, 2147483647, ""},
      {"", false, 0, ""},
      {"soon; url=x", false, 0, ""},
      {"-1; url=x", false, 0, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    int seconds = -1;
    std::string url;
    ASSERT_EQ(RefreshParse(c.value, &seconds, &url), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(seconds, c.seconds);
    EXPECT_EQ(url, c.url);
  }
}

}  // namespace

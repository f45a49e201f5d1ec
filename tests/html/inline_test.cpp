// Inline images: their boxes in dumps of documents without a view; the
// network rule and reload once of the requests a page makes by itself; then
// pages in real head windows with GIFs made by ImageMagick, served from files
// and by tests/html/image_server.py: pixels read back against ImageMagick's
// own decode, the same boxes with and without sizes, the layout delay and
// what ends it (the size, a failure, the time-out, a cancel), fetches started
// while the page arrives, the pixel budget, clicks on ISMAP images, and
// reloads.
#include <gtest/gtest.h>

#include "html/inline.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "browser/head.h"
#include "browser/stack.h"
#include "html/dump.h"
#include "html/fetch.h"
#include "html/html.h"
#include "html/layout.h"
#include "html/module.h"
#include "html_helpers.h"
#include "image/image_helpers.h"
#include "pipeline/request.h"
#include "pipeline/state.h"
#include "testutil.h"
#include "view/gui.h"
#include "view/render.h"
#include "widgets/TextField.h"

namespace {

bool Contains(const std::string &s, const std::string &part) { return s.find(part) != std::string::npos; }

// The lines of a box dump that are image boxes, without their indent.
std::string ImageLines(const std::string &dump) {
  std::string out;
  size_t at = 0;
  while (at < dump.size()) {
    size_t end = dump.find('\n', at);
    if (end == std::string::npos) end = dump.size();
    std::string line = dump.substr(at, end - at);
    line.erase(0, line.find_first_not_of(' '));
    if (line.rfind("image ", 0) == 0) out += line + "\n";
    at = end + 1;
  }
  return out;
}

// ---------------------------------------------------------------------------
// Boxes, without a view: nothing is fetched, so a side not given is the
// placeholder's.

struct BoxCase {
  const char *name;
  std::string input;
  std::string images;
};

TEST(InlineBoxes, SizesSpacesAndAlignment) {
  const std::vector<BoxCase> cases = {
      {"a reserved box: the size and twice the spaces", "<img src=a.gif width=10 height=20 hspace=3 vspace=2>",
       "image 20 20 16 24 20\n"},
      {"middle: the baseline at half the height", "<img src=a.gif width=10 height=20 align=middle>",
       "image 20 20 10 20 10\n"},
      {"top: the baseline at the top", "<img src=a.gif width=10 height=20 align=TOP>",
       "image 20 20 10 20 0\n"},
      {"bottom, or anything else: at the picture's height", "<img src=a.gif width=10 height=20 align=bogus>",
       "image 20 20 10 20 20\n"},
      {"left: a float at the left edge", "<img src=a.gif width=10 height=20 align=left>",
       "image 20 20 10 20 0 float-left\n"},
      {"right: a float at the right edge", "<img src=a.gif width=10 height=20 align=right>",
       "image 770 20 10 20 0 float-right\n"},
      {"no size: the placeholder", "<img src=a.gif>", "image 20 20 16 16 16\n"},
      {"one side given: the other the placeholder's", "<img src=a.gif width=30 vspace=1>",
       "image 20 20 30 18 16\n"},
      {"negative numbers count as absent", "<img src=a.gif width=-5 height=-1 hspace=-3>",
       "image 20 20 16 16 16\n"},
      {"sizes stay within the attribute limit", "<img src=a.gif width=99999 height=1>",
       "image 20 20 32767 1 1\n"},
      {"no src: nothing at all", "<img width=10 height=10>", ""},
      {"inside a list item", "<ul><li><img src=a.gif width=8 height=9></ul>", "image 60 26 8 9 9\n"},
  };
  for (const BoxCase &c : cases) EXPECT_EQ(ImageLines(NoViewBoxes(c.input)), c.images) << c.name;
}

TEST(InlineBoxes, TextFlowsAroundTheBox) {
  EXPECT_EQ(NoViewBoxes("a<img src=x width=10 height=30>b"),
            "flow 20 20 22 32 0 root\n"
            "  text 20 20 6 16 14 \"a\"\n"
            "  image 26 20 10 30 30\n"
            "  text 36 20 6 16 14 \"b\"\n");
}

// ---------------------------------------------------------------------------
// What a page loads by itself.

struct RuleCase {
  const char *page;
  const char *base;  // a BASE, or NULL
  const char *url;
  bool allowed;
};

class ByItself : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ctx_ = TestContext(false);
    klass_ = HTMLClassCreate(ctx_);
  }
  static void TearDownTestSuite() {
    HTMLClassDestroy(klass_);
    TestContextDestroy(ctx_);
  }
  static BrowserContext *ctx_;
  static HTMLClass *klass_;
};
BrowserContext *ByItself::ctx_ = nullptr;
HTMLClass *ByItself::klass_ = nullptr;

TEST_F(ByItself, OnlyALocalPageLoadsLocalContent) {
  const std::vector<RuleCase> cases = {
      {"file:/tmp/p.html", nullptr, "file:/tmp/x.gif", true},
      {"file:/tmp/p.html", nullptr, "x-cache:http://h/a.gif", true},
      {"file:/tmp/p.html", nullptr, "http://h/a.gif", true},
      {"http://h/p.html", nullptr, "http://h/a.gif", true},
      {"http://h/p.html", nullptr, "a.gif", true},
      {"http://h/p.html", nullptr, "//other/a.gif", true},
      {"http://h/p.html", nullptr, "ftp://h/a.gif", true},
      {"http://h/p.html", nullptr, "file:/etc/passwd", false},
      {"http://h/p.html", nullptr, "FILE:///etc/passwd", false},
      {"http://h/p.html", nullptr, "file://localhost/etc/passwd", false},
      {"http://h/p.html", nullptr, "x-cache:http://h/a.gif", false},
      {"http://h/p.html", "file:/etc/", "passwd", false},
      {"ftp://h/p.html", nullptr, "file:/etc/passwd", false},
      {"x-cache:http://h/p.html", nullptr, "x-cache:http://h/a.gif", false},
  };
  for (const RuleCase &c : cases) {
    HTMLInfo *info = HTMLDocumentCreate(klass_, ctx_, c.page);
    if (c.base != nullptr) info->base_url = c.base;
    bool refused = false;
    Request *r = HTMLRequestByItself(info, c.url, &refused);
    EXPECT_EQ(r != nullptr, c.allowed) << c.page << " " << c.url;
    EXPECT_EQ(refused, !c.allowed) << c.page << " " << c.url;
    if (r != nullptr) RequestDestroy(r);
    HTMLDocumentDestroy(info);
  }
}

TEST_F(ByItself, AURLThatCannotBeRequestedIsNotARefusal) {
  HTMLInfo *info = HTMLDocumentCreate(klass_, ctx_, "http://h/p.html");
  bool refused = true;
  EXPECT_EQ(HTMLRequestByItself(info, "nosuchscheme:x", &refused), nullptr);
  EXPECT_FALSE(refused);
  EXPECT_EQ(HTMLRequestByItself(info, nullptr, &refused), nullptr);
  HTMLDocumentDestroy(info);
}

TEST_F(ByItself, AReloadedPageReloadsEachURLOnce) {
  for (bool reload : {false, true}) {
    HTMLInfo *info = HTMLDocumentCreate(klass_, ctx_, "http://h/dir/p.html");
    info->reload = reload;
    std::vector<bool> flags;
    for (const char *url : {"a.gif", "http://h/dir/a.gif", "b.gif", "a.gif", "b.gif#x", "../dir/b.gif"}) {
      Request *r = HTMLRequestByItself(info, url);
      ASSERT_NE(r, nullptr) << url;
      flags.push_back(r->reload);
      RequestDestroy(r);
    }
    const std::vector<bool> expected =
        reload ? std::vector<bool>{true, false, true, false, true, false} : std::vector<bool>(6, false);
    EXPECT_EQ(flags, expected) << (reload ? "reloaded" : "loaded");
    HTMLDocumentDestroy(info);
  }
}

// ---------------------------------------------------------------------------
// Pages in head windows.

bool CollectImages(HTMLInfo *info, HTMLBox *b, void *closure) {
  if (b->kind->children != nullptr) return HTMLBoxChildren(info, b, nullptr, CollectImages, closure);
  if (std::strcmp(b->kind->name, "image") == 0) static_cast<std::vector<HTMLBox> *>(closure)->push_back(*b);
  return true;
}

class InlineTest : public HTMLDocumentTest {
 protected:


  // A GIF made by ImageMagick from its arguments ("-size 40x30 gradient:red-blue").
  std::string Gif(const std::string &name, const std::string &args) {
    const std::string path = dir_ + "/" + name;
    const std::string cmd = std::string(kConvert) + " " + args + " '" + path + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return path;
  }

  // image_server.py on dir_; its base URL.
  std::string Serve() { return ServePython("image_server.py"); }

  void Release() { TestWriteFile(dir_ + "/release", ""); }
  std::string Requests() { return TestReadFile(dir_ + "/requests.log"); }
  // The requests, sorted (the server answers each in a thread of its own).
  std::vector<std::string> SortedRequests() {
    std::vector<std::string> lines = TestReadLines(dir_ + "/requests.log");
    std::sort(lines.begin(), lines.end());
    return lines;
  }

  static bool LaidOut(const HTMLInfo *info) {
    return info != nullptr && info->ended && info->root != nullptr && info->root->phase == HTMLPhase::Done &&
           info->delay_count == 0;
  }
  static bool Settled(Head *head) {
    HTMLInfo *info = Shown(head);
    return LaidOut(info) && HTMLInlinesSettled(info);
  }
  // The head's page, once laid out and all its images are done.
  HTMLInfo *Finished(Head *head) {
    Wait([&] { return Settled(head); });
    Settle(100);
    return Shown(head);
  }

  static std::vector<HTMLBox> Images(HTMLInfo *info) {
    std::vector<HTMLBox> found;
    HTMLBoxChildren(info, info->layout.root_box, nullptr, CollectImages, &found);
    return found;
  }

  // The RGB of the w x h area at document point (x, y) of the document.
  RGBImage Area(HTMLInfo *info, int x, int y, int w, int h) {
    RGBImage img;
    img.width = w;
    img.height = h;
    Visual *v = DefaultVisual(dpy_, DefaultScreen(dpy_));
    for (unsigned long p : Pixels(info->gui, x, y, w, h)) {
      img.rgb.push_back(static_cast<unsigned char>((p & v->red_mask) >> 16));
      img.rgb.push_back(static_cast<unsigned char>((p & v->green_mask) >> 8));
      img.rgb.push_back(static_cast<unsigned char>(p & v->blue_mask));
    }
    return img;
  }
  std::vector<unsigned char> RGBAt(HTMLInfo *info, int x, int y) { return Area(info, x, y, 1, 1).rgb; }
  RGBImage Reference(const std::string &path) {
    return ReferenceDecode(TestReadFile(path), "#" + BackgroundHex());
  }
  std::string BackgroundHex() {
    XColor c;
    c.pixel = GUIGetBackground(Shown(head_)->gui);
    XQueryColor(dpy_, DefaultColormap(dpy_, DefaultScreen(dpy_)), &c);
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02x%02x%02x", c.red >> 8, c.green >> 8, c.blue >> 8);
    return hex;
  }

  // The pointer at document point (x, y) of the document's view, moved
  // there for real.
  void PointerAt(HTMLInfo *info, int x, int y) {
    int ox, oy, rx, ry;
    Window child;
    GUIGetDrawOrigin(info->gui, &ox, &oy);
    XTranslateCoordinates(dpy_, GUIGetWindow(info->gui), DefaultRootWindow(dpy_), x - ox, y - oy, &rx, &ry,
                          &child);
    XTestFakeMotionEvent(dpy_, -1, rx, ry, CurrentTime);
    XSync(dpy_, False);
  }
  // A real click of button 1 there.
  void Click(HTMLInfo *info, int x, int y) {
    PointerAt(info, x, y);
    XTestFakeButtonEvent(dpy_, 1, True, CurrentTime);
    XTestFakeButtonEvent(dpy_, 1, False, CurrentTime);
    XSync(dpy_, False);
  }

  Head *head_ = nullptr;
};

const std::vector<unsigned char> kGreen = {0, 128, 0};

// The pictures of a page drawn at their boxes are ImageMagick's decode of
// their files; a page giving no sizes lays out the same boxes once they have
// arrived.
TEST_F(InlineTest, SizedAndUnsizedPagesShowTheSame) {
  Start();
  const std::string a = Gif("a.gif", "-size 40x30 gradient:red-blue");
  const std::string b = Gif("b.gif", "-size 25x20 xc:green");
  const std::string c = Gif("c.gif", "-size 12x34 gradient:yellow-navy");
  const std::string body =
      "<h1>Pictures</h1><p>one <img src=a.gif%A> two <img src=b.gif%B hspace=4 vspace=3 align=middle> "
      "three<p><img src=c.gif%C align=left>beside the float<br clear=left>below "
      "<ul><li>item <img src=b.gif%B align=top></ul>end";
  auto page = [&](bool sized) {
    std::string html = body;
    const std::pair<const char *, const char *> sizes[] = {
        {"%A", " width=40 height=30"}, {"%B", " width=25 height=20"}, {"%C", " width=12 height=34"}};
    for (const auto &[key, value] : sizes)
      for (size_t at; (at = html.find(key)) != std::string::npos;) html.replace(at, 2, sized ? value : "");
    return html;
  };
  head_ = OpenHead(File("sized.html", page(true)));
  HTMLInfo *sized = Finished(head_);
  const std::string sized_boxes = HTMLDumpBoxes(sized);
  const std::vector<HTMLBox> boxes = Images(sized);
  ASSERT_EQ(boxes.size(), 4u) << sized_boxes;
  // Known by their boxes' sizes (a flow visits its floats first).
  const struct {
    int box_width;
    const std::string *path;
    int hspace, vspace;
  } pictures[] = {{40, &a, 0, 0}, {33, &b, 4, 3}, {12, &c, 0, 0}, {25, &b, 0, 0}};
  for (const auto &p : pictures) {
    const auto box = std::find_if(boxes.begin(), boxes.end(), [&](const HTMLBox &x) { return x.width == p.box_width; });
    ASSERT_NE(box, boxes.end()) << p.box_width;
    const RGBImage ref = Reference(*p.path);
    const RGBImage shown = Area(sized, box->x + p.hspace, box->y + p.vspace, ref.width, ref.height);
    EXPECT_EQ(MaxDifference(shown, ref), 0) << *p.path << " in a box " << p.box_width << " wide";
  }

  Load(head_, File("unsized.html", page(false)));
  HTMLInfo *unsized = Finished(head_);
  EXPECT_EQ(HTMLDumpBoxes(unsized), sized_boxes);
}

// A picture that is missing holds no layout: what follows it comes in order,
// and its box stays, outlined.
TEST_F(InlineTest, AMissingImageDoesNotStopTheLayout) {
  Start({}, "html.inlineTimeOut: 60000\n");
  head_ = OpenHead(File("missing.html", "<p><img src=missing.gif> a</p><p>b<img src=gone.gif width=30 height=10>"));
  HTMLInfo *info = Finished(head_);
  HTMLBox a, b;
  ASSERT_TRUE(FindBox(info, "a", &a));
  ASSERT_TRUE(FindBox(info, "b", &b));
  EXPECT_LT(a.y, b.y) << "a comes before b";
  const std::vector<HTMLBox> boxes = Images(info);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].width, kHTMLImagePlaceholder);
  EXPECT_EQ(boxes[0].height, kHTMLImagePlaceholder);
  EXPECT_GT(a.x, boxes[0].x + boxes[0].width) << "a after the placeholder";
  EXPECT_EQ(boxes[1].width, 30);
  EXPECT_EQ(boxes[1].height, 10);
  const unsigned long black = Named("black");
  for (const HTMLBox &box : boxes) {
    EXPECT_EQ(Pixels(info->gui, box.x, box.y, 1, 1)[0], black) << "outlined";
    EXPECT_EQ(Pixels(info->gui, box.x + box.width - 1, box.y + box.height - 1, 1, 1)[0], black);
    EXPECT_NE(Pixels(info->gui, box.x + box.width / 2, box.y + box.height / 2, 1, 1)[0], black);
  }
}

// Pictures cost the pipeline only while they are fetched: a page of many
// pictures has at most kHTMLMaxPictureFetches fetches in it at once (the
// rest wait as URLs and all come in the end), and a picture that cannot be
// shown keeps nothing of its fetch.
TEST_F(InlineTest, APageOfManyPicturesHoldsFewFetches) {
  Start({}, "html.inlineTimeOut: 60000\n");
  auto live = [&] {
    return static_cast<int>(ctx_->pipeline->sources.Size());
  };
  constexpr int kPictures = 100;
  std::string missing;
  for (int i = 0; i < kPictures; i++)
    missing += "<img src=missing" + std::to_string(i) + ".gif align=" + (i % 2 ? "left" : "right") + ">w ";
  head_ = OpenHead(File("missing.html", missing));
  HTMLInfo *info = Finished(head_);
  EXPECT_EQ(Images(info).size(), static_cast<size_t>(kPictures));
  EXPECT_EQ(live(), 1) << "only the page's own source";

  Gif("a.gif", "-size 4x4 xc:green");
  const std::string base = Serve();
  std::string held;
  for (int i = 0; i < kPictures; i++)
    held += "<img src=\"" + base + "hold/a.gif?" + std::to_string(i) + "\" width=4 height=4>";
  Load(head_, File("held.html", held));
  Wait([&] { return Shown(head_)->ended; });
  TestRunFor(ctx_->app, 300);
  EXPECT_LE(live(), static_cast<int>(kHTMLMaxPictureFetches) + 1);
  EXPECT_GE(live(), 2) << "the first fetches are on their way";
  Release();
  Finished(head_);
  EXPECT_EQ(SortedRequests().size(), static_cast<size_t>(kPictures)) << "every picture is fetched";
}

// A picture that cannot be shown shows its ALT text: inside its box when
// the tag gives its size, else as words in the line.
TEST_F(InlineTest, AMissingPictureShowsItsAltText) {
  Start({}, "html.inlineTimeOut: 60000\n");
  head_ = OpenHead(File("alt.html", "<p><img src=lost.gif alt=\"Lost\" width=60 height=30> "
                                     "<img src=nowhere.gif width=60 height=30> <img src=gone.gif alt=\"gone words\">end"));
  HTMLInfo *info = Finished(head_);
  const std::vector<HTMLBox> boxes = Images(info);
  ASSERT_EQ(boxes.size(), 2u) << HTMLDumpBoxes(info);
  const unsigned long black = Named("black");
  // Inside the outline: the text in the one with ALT, nothing in the other.
  EXPECT_GT(Count(Pixels(info->gui, boxes[0].x + 1, boxes[0].y + 1, 58, 28), black), 10);
  EXPECT_EQ(Count(Pixels(info->gui, boxes[1].x + 1, boxes[1].y + 1, 58, 28), black), 0);
  HTMLBox gone, words, end;
  ASSERT_TRUE(FindBox(info, "gone", &gone));
  ASSERT_TRUE(FindBox(info, "words", &words));
  ASSERT_TRUE(FindBox(info, "end", &end));
  EXPECT_GT(words.x, gone.x);
  EXPECT_GT(Count(Pixels(info->gui, gone.x, gone.y, gone.width, gone.height), black), 10) << "drawn";
}

// Every way a picture can fail keeps its box and lets the page finish.
TEST_F(InlineTest, PicturesThatCannotBeShownKeepTheirBoxes) {
  Start({}, "html.inlineTimeOut: 60000\n");
  TestWriteFile(dir_ + "/text.txt", "not a picture\n");
  TestWriteFile(dir_ + "/damaged.gif", std::string("GIF89a\x0a\x00\x0a\x00\x80\x00\x00", 13) + "garbage");
  TestWriteFile(dir_ + "/empty.gif", "");
  const std::string base = Serve();
  const char *sources[] = {"missing.gif", "text.txt", "damaged.gif", "empty.gif"};
  std::string html;
  for (const char *src : sources)
    html += std::string("<img src=\"") + base + src + "\"> <img src=\"" + base + src + "\" width=21 height=9> ";
  html += "end";
  head_ = OpenHead(File("failing.html", html));
  HTMLInfo *info = Finished(head_);
  const std::vector<HTMLBox> boxes = Images(info);
  ASSERT_EQ(boxes.size(), 8u) << HTMLDumpBoxes(info);
  for (size_t i = 0; i < boxes.size(); i++) {
    const bool sized = i % 2 == 1;
    EXPECT_EQ(boxes[i].width, sized ? 21 : kHTMLImagePlaceholder) << sources[i / 2];
    EXPECT_EQ(boxes[i].height, sized ? 9 : kHTMLImagePlaceholder) << sources[i / 2];
    EXPECT_EQ(Pixels(info->gui, boxes[i].x, boxes[i].y, 1, 1)[0], Named("black")) << sources[i / 2];
  }
  HTMLBox end;
  EXPECT_TRUE(FindBox(info, "end", &end));
}

// Layout stops at a picture without a size until its size is known, then
// goes on where it stopped.
TEST_F(InlineTest, LayoutWaitsForTheSizeOfAnUnsizedImage) {
  Start({}, "html.inlineTimeOut: 60000\n");
  Gif("a.gif", "-size 40x30 xc:green");
  const std::string base = Serve();
  head_ = OpenHead(File("wait.html", "before <img src=\"" + base + "hold/a.gif\"> after"));
  Wait([&] { return Shown(head_) != nullptr && Shown(head_)->ended; });
  TestRunFor(ctx_->app, 300);
  HTMLInfo *info = Shown(head_);
  HTMLBox box;
  EXPECT_EQ(info->delay_count, 1);
  EXPECT_TRUE(FindBox(info, "before", &box));
  EXPECT_FALSE(FindBox(info, "after", &box)) << "nothing after the picture yet";
  EXPECT_TRUE(Images(info).empty());
  Release();
  info = Finished(head_);
  ASSERT_EQ(Images(info).size(), 1u);
  const HTMLBox image = Images(info)[0];
  EXPECT_EQ(image.width, 40);
  EXPECT_EQ(image.height, 30);
  ASSERT_TRUE(FindBox(info, "after", &box));
  EXPECT_GT(box.x, image.x + 40);
  EXPECT_EQ(RGBAt(info, image.x + 20, image.y + 15), kGreen);
}

// One picture trickling in holds layout for "html.inlineTimeOut"
// milliseconds at most; it then arrives into a placeholder box.
TEST_F(InlineTest, TheTimeOutEndsTheWait) {
  Start({}, "html.inlineTimeOut: 300\n");
  Gif("a.gif", "-size 40x30 xc:green");
  const std::string base = Serve();
  head_ = OpenHead(File("stall.html", "before <img src=\"" + base + "stall/a.gif\"> after"));
  Wait([&] { return LaidOut(Shown(head_)); });
  HTMLInfo *info = Shown(head_);
  HTMLBox box;
  EXPECT_TRUE(FindBox(info, "after", &box));
  ASSERT_EQ(Images(info).size(), 1u);
  EXPECT_EQ(Images(info)[0].width, kHTMLImagePlaceholder);
  EXPECT_FALSE(HTMLInlinesSettled(info)) << "the picture is still on its way";
}

// Stop (the head's Cancel) ends the wait as well: the page is laid out with
// what it has.
TEST_F(InlineTest, CancelEndsTheWait) {
  Start({}, "html.inlineTimeOut: 60000\n");
  Gif("a.gif", "-size 40x30 xc:green");
  const std::string base = Serve();
  head_ = OpenHead(File("stall.html", "before <img src=\"" + base + "stall/a.gif\"> after"));
  Wait([&] { return Shown(head_) != nullptr && Shown(head_)->ended; });
  TestRunFor(ctx_->app, 200);
  ASSERT_EQ(Shown(head_)->delay_count, 1);
  StackCancel(head_->stack);
  HTMLInfo *info = Finished(head_);
  HTMLBox box;
  EXPECT_TRUE(FindBox(info, "after", &box));
  ASSERT_EQ(Images(info).size(), 1u);
  EXPECT_EQ(Images(info)[0].width, kHTMLImagePlaceholder);
}

// A page left while a picture holds its layout goes without laying out
// again: neither the time-out it had nor the end of its picture's fetch
// lays it out. Every finished layout prints its boxes ("html.dumpTree"), so
// what was laid out while the page was left is on standard output.
TEST_F(InlineTest, LeavingAPageThatWaitsForAPicture) {
  Start({}, "html.inlineTimeOut: 500\nhtml.dumpTree: true\n");
  Gif("a.gif", "-size 40x30 xc:green");
  const std::string base = Serve();
  testing::internal::CaptureStdout();
  head_ = OpenHead(File("stall.html", "before <img src=\"" + base + "stall/a.gif\"> after"));
  Wait([&] { return Shown(head_) != nullptr && Shown(head_)->ended; });
  ASSERT_EQ(Shown(head_)->delay_count, 1);
  TestRunFor(ctx_->app, 50);
  const std::string before = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(Contains(before, "\"after\"")) << "held at the picture";
  testing::internal::CaptureStdout();
  Load(head_, File("next.html", "next page"));
  TestRunFor(ctx_->app, 800);  // past the time-out the old page had
  const std::string laid_out = testing::internal::GetCapturedStdout();
  HTMLBox box;
  EXPECT_TRUE(FindBox(Shown(head_), "next", &box));
  EXPECT_TRUE(Contains(laid_out, "\"next\"")) << "the next page's layout is seen:\n" << laid_out;
  EXPECT_FALSE(Contains(laid_out, "\"after\"")) << "the old page was laid out:\n" << laid_out;
}

// A page left for one that never comes (its connection is refused) stays,
// and is laid out after all.
TEST_F(InlineTest, APageLeftForOneThatFailsStaysAndLaysOut) {
  Start({}, "html.inlineTimeOut: 60000\n");
  Gif("a.gif", "-size 40x30 xc:green");
  const std::string base = Serve();
  head_ = OpenHead(File("stall.html", "before <img src=\"" + base + "stall/a.gif\"> after"));
  Wait([&] { return Shown(head_) != nullptr && Shown(head_)->ended; });
  HTMLInfo *info = Shown(head_);
  ASSERT_EQ(info->delay_count, 1);
  const std::string refused = "http://127.0.0.1:" + std::to_string(TestClosedPort()) + "/next.html";
  StackOpen(head_->stack, RequestCreate(ctx_, refused.c_str(), nullptr));
  ASSERT_NE(head_->stack->pending, nullptr) << "the load is on its way";
  Wait([&] { return head_->stack->pending == nullptr; });
  ASSERT_EQ(Shown(head_), info) << "the page stays";
  HTMLBox box;
  Wait([&] { return FindBox(info, "after", &box); });
}

// The pictures are requested while the page is still arriving.
TEST_F(InlineTest, FetchesStartWhileThePageArrives) {
  Start();
  Gif("a.gif", "-size 10x10 xc:green");
  Gif("b.gif", "-size 10x10 xc:red");
  TestWriteFile(dir_ + "/page.html", "<img src=a.gif> text <img src=b.gif width=10 height=10><!--hold--> rest");
  const std::string base = Serve();
  Head *head = HeadCreate(ctx_, RequestCreate(ctx_, (base + "split/page.html").c_str(), nullptr), nullptr);
  ASSERT_TRUE(TestRunUntil(ctx_->app, [&] {
    return Contains(Requests(), "/a.gif\t") && Contains(Requests(), "/b.gif\t");
  }, 10000)) << Requests();
  EXPECT_TRUE(Shown(head) == nullptr || !Shown(head)->ended) << "the page has not ended";
  Release();
  HTMLInfo *info = Finished(head);
  EXPECT_EQ(Images(info).size(), 2u);
}

// A page from the network loads no local file and nothing of the disk
// cache by itself, however it names them (a BASE included); a local page
// may. A click may go anywhere.
TEST_F(InlineTest, ANetworkPageLoadsNoLocalContent) {
  Start();
  const std::string green = Gif("g.gif", "-size 20x20 xc:green");
  TestWriteFile(dir_ + "/target.html", "the target");
  const std::string base = Serve();
  const std::string page = "<img src=\"file:" + green + "\" width=20 height=20> <img src=\"x-cache:" + base +
                           "g.gif\" width=20 height=20> <a href=\"file:" + dir_ + "/target.html\"><img src=\"" +
                           base + "g.gif\" width=20 height=20></a> <base href=\"file:" + dir_ +
                           "/\"><img src=g.gif width=20 height=20>";
  TestWriteFile(dir_ + "/net.html", page);
  // The disk cache holds the picture first, so that x-cache: could serve it.
  head_ = OpenHead(base + "g.gif");
  Load(head_, base + "net.html");
  HTMLInfo *info = Finished(head_);
  std::vector<HTMLBox> boxes = Images(info);
  ASSERT_EQ(boxes.size(), 4u);
  for (size_t i : {0, 1, 3}) {
    EXPECT_NE(RGBAt(info, boxes[i].x + 10, boxes[i].y + 10), kGreen) << i << " is not loaded";
    EXPECT_EQ(Pixels(info->gui, boxes[i].x, boxes[i].y, 1, 1)[0], Named("black")) << i << " is outlined";
  }
  EXPECT_EQ(RGBAt(info, boxes[2].x + 10, boxes[2].y + 10), kGreen) << "the page's own picture";
  // The user's click on the picture in the link is followed.
  Click(info, boxes[2].x + 10, boxes[2].y + 10);
  Wait([&] { return Showing(head_, "file://localhost" + dir_ + "/target.html"); });

  Load(head_, "file:" + dir_ + "/net.html");
  info = Finished(head_);
  boxes = Images(info);
  ASSERT_EQ(boxes.size(), 4u);
  for (const HTMLBox &box : boxes) EXPECT_EQ(RGBAt(info, box.x + 10, box.y + 10), kGreen) << "loaded";
}

// A click on an ISMAP picture inside a link asks for the link with the
// click's position in the picture; the pointer over it shows that URL.
TEST_F(InlineTest, ServerSideMapsGetTheClickPosition) {
  Start();
  Gif("g.gif", "-size 30x20 xc:green");
  TestWriteFile(dir_ + "/map.html", "<p>x <a href=\"/cgi/map#m\"><img src=g.gif ismap width=30 height=20 hspace=2 "
                                    "vspace=1></a> <a href=\"plain.txt\"><img src=g.gif width=30 height=20></a>");
  TestWriteFile(dir_ + "/plain.txt", "plain\n");
  const std::string base = Serve();
  head_ = OpenHead(base + "map.html");
  HTMLInfo *info = Finished(head_);
  const std::vector<HTMLBox> boxes = Images(info);
  ASSERT_EQ(boxes.size(), 2u);
  PointerAt(info, boxes[0].x + 2 + 12, boxes[0].y + 1 + 7);
  Settle();
  EXPECT_EQ(Message(head_), base + "cgi/map?12,7#m") << "the position goes before the fragment";
  PointerAt(info, boxes[1].x + 5, boxes[1].y + 5);
  Settle();
  EXPECT_EQ(Message(head_), base + "plain.txt") << "no position without ISMAP";
  Click(info, boxes[0].x + 2 + 12, boxes[0].y + 1 + 7);
  ASSERT_TRUE(TestRunUntil(ctx_->app, [&] { return Contains(Requests(), "/cgi/map?12,7\t"); }, 10000))
      << Requests();
}

// The pictures of one page hold at most "html.maxImagePixels" pixels: the
// rest are shown as their boxes, and one without a size gives up its wait.
// (A picture without a size is decoded at once, for its size; one with a
// size when it comes into view.)
TEST_F(InlineTest, ThePixelBudgetOfAPage) {
  Start({}, "html.maxImagePixels: 1000\nhtml.inlineTimeOut: 60000\n");
  Gif("g.gif", "-size 30x30 xc:green");
  Gif("h.gif", "-size 30x30 xc:green");
  Gif("i.gif", "-size 30x30 xc:green");
  head_ = OpenHead(File("budget.html", "<img src=g.gif> <img src=h.gif width=30 height=30> <img src=i.gif> end"));
  HTMLInfo *info = Finished(head_);
  const std::vector<HTMLBox> boxes = Images(info);
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].width, 30);
  EXPECT_EQ(RGBAt(info, boxes[0].x + 15, boxes[0].y + 15), kGreen);
  EXPECT_NE(RGBAt(info, boxes[1].x + 15, boxes[1].y + 15), kGreen);
  EXPECT_EQ(Pixels(info->gui, boxes[1].x, boxes[1].y, 1, 1)[0], Named("black"));
  EXPECT_EQ(boxes[2].width, kHTMLImagePlaceholder);
  EXPECT_EQ(RenderPixelsHeld(info->render), 900);
}

// A picture larger than the size the page gives is cut to it: its top-left
// part fills the box, with no scroll bars.
TEST_F(InlineTest, APictureIsCutToItsBox) {
  Start();
  const std::string big = Gif("big.gif", "-size 60x50 gradient:white-black -rotate 90");
  head_ = OpenHead(File("cut.html", "<img src=big.gif width=40 height=30>"));
  HTMLInfo *info = Finished(head_);
  ASSERT_EQ(Images(info).size(), 1u);
  const HTMLBox box = Images(info)[0];
  RGBImage ref = Reference(big);
  RGBImage corner;
  corner.width = 40;
  corner.height = 30;
  for (int y = 0; y < 30; y++)
    for (int x = 0; x < 40; x++)
      for (int c = 0; c < 3; c++)
        corner.rgb.push_back(ref.rgb[static_cast<size_t>(3 * (y * ref.width + x) + c)]);
  EXPECT_EQ(MaxDifference(Area(info, box.x, box.y, 40, 30), corner), 0);
}

// Pictures far down a long page are placed in document coordinates and
// decoded when the reader gets there.
TEST_F(InlineTest, PicturesFarDownALongPage) {
  Start();
  Gif("spacer.gif", "-size 1x1 xc:white");
  Gif("g.gif", "-size 20x20 xc:green");
  std::string html = "top";
  for (int i = 0; i < 3; i++) html += "<br><img src=spacer.gif width=10 height=30000>";
  html += "<br><img src=g.gif width=20 height=20> bottom";
  head_ = OpenHead(File("long.html", html));
  HTMLInfo *info = Finished(head_);
  const std::vector<HTMLBox> boxes = Images(info);
  ASSERT_EQ(boxes.size(), 4u);
  const HTMLBox far = boxes[3];
  EXPECT_GT(far.y, 90000);
  EXPECT_EQ(RenderPixelsHeld(info->render), 1) << "only the first spacer is in view";
  GUISetScrollPosition(info->gui, 0, -(far.y - 50));
  Wait([&] { return HTMLInlinesSettled(info); });
  Settle(200);
  EXPECT_EQ(RGBAt(info, far.x + 10, far.y + 10), kGreen);
  EXPECT_EQ(RenderPixelsHeld(info->render), 402)
      << "the first and the last spacer and the picture: the second was never in view";
}

// A reloaded page reloads its pictures too, each URL once: the second use of
// an image takes the disk cache's copy.
TEST_F(InlineTest, AReloadReachesThePictures) {
  Start();
  Gif("g.gif", "-size 10x10 xc:green");
  Gif("h.gif", "-size 10x10 xc:red");
  TestWriteFile(dir_ + "/page.html", "<img src=g.gif width=10 height=10> <img src=h.gif width=10 height=10> "
                                     "<img src=g.gif width=10 height=10>");
  const std::string base = Serve();
  head_ = OpenHead(base + "page.html");
  Finished(head_);
  for (const std::string &line : SortedRequests()) EXPECT_EQ(line.substr(line.find('\t')), "\t-") << line;
  TestWriteFile(dir_ + "/requests.log", "");
  StackReload(head_->stack);
  Wait([&] { return Contains(Requests(), "/page.html\tno-cache"); });
  Finished(head_);
  EXPECT_EQ(SortedRequests(),
            (std::vector<std::string>{"/g.gif\tno-cache", "/h.gif\tno-cache", "/page.html\tno-cache"}));
}

}  // namespace

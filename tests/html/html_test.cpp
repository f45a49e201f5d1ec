// HTML documents in real head windows: over the file handler and over HTTP
// from a server started by the test; pages that stop half-way or are
// cancelled, the window title, saved view states, the empty document.
#include <gtest/gtest.h>

#include "html/html.h"

#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "browser/head.h"
#include "browser/stack.h"
#include "foundation/list.h"
#include "html/dump.h"
#include "html/module.h"
#include "pipeline/request.h"
#include "html_helpers.h"
#include "testutil.h"
#include "view/gui.h"
#include "view/render.h"

namespace {

bool Contains(const std::string &s, const std::string &part) { return s.find(part) != std::string::npos; }

// tests/html/html_server.py serving the given routes, one connection each.
struct PageServer {
  explicit PageServer(const std::string &routes) {
    const std::string command =
        "python3 " + std::string(VORLANE_SOURCE_DIR) + "/tests/html/html_server.py " + routes;
    pipe = popen(command.c_str(), "r");
    char line[64] = "";
    if (pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr)
      std::sscanf(line, "PORT %d", &port);
  }
  ~PageServer() {
    if (pipe != nullptr) pclose(pipe);
  }
  std::string URL(const std::string &route) const {
    return "http://127.0.0.1:" + std::to_string(port) + "/" + route;
  }
  FILE *pipe = nullptr;
  int port = 0;
};

// A server that promises more than it sends and closes: the page is laid out
// as far as it got, its title shows, and the failure is reported.
TEST_F(HTMLDocumentTest, PageStoppedHalfWayIsLaidOut) {
  Start();
  PageServer server("early");
  ASSERT_GT(server.port, 0);
  const std::string url = server.URL("early");
  Head *head = OpenHead(url);
  Wait([&] { return Shown(head) != nullptr && Shown(head)->ended; });
  ASSERT_NE(Shown(head), nullptr);
  const std::string dump = HTMLDumpTree(Shown(head));
  EXPECT_TRUE(Contains(dump, "    text \"first paragraph\"\n")) << dump;
  EXPECT_TRUE(Contains(dump, "      text \"bold\"\n")) << dump;
  EXPECT_TRUE(Contains(dump, "  end </xxx-document> (implied)\n")) << dump;
  EXPECT_TRUE(Contains(dump, "p {size 2}")) << "laid out: " << dump;
  EXPECT_EQ(WindowName(head), "Partial page");
}

TEST_F(HTMLDocumentTest, CancelLaysOutWhatArrived) {
  Start();
  PageServer server("slow");
  ASSERT_GT(server.port, 0);
  Head *head = HeadCreate(ctx_, RequestCreate(ctx_, server.URL("slow").c_str(), nullptr), nullptr);
  Wait([&] { return Shown(head) != nullptr; });
  TestRunFor(ctx_->app, 100);
  ASSERT_NE(Shown(head), nullptr);
  ASSERT_FALSE(Shown(head)->ended);
  StackCancel(head->stack);
  HTMLInfo *info = Shown(head);
  ASSERT_NE(info, nullptr) << "the page stays";
  EXPECT_TRUE(info->ended);
  EXPECT_TRUE(info->stopped);
  const std::string dump = HTMLDumpTree(info);
  EXPECT_TRUE(Contains(dump, "    text \"first paragraph\"\n")) << dump;
  EXPECT_TRUE(Contains(dump, "  end </xxx-document> (implied)\n")) << dump;
}

// The page came with its header, before the renderer was made: the renderer
// takes it in at once, so the title shows while the transfer stays open.
TEST_F(HTMLDocumentTest, BytesThatCameWithTheHeaderAreTakenAtOnce) {
  Start();
  PageServer server("slow");
  ASSERT_GT(server.port, 0);
  Head *head = HeadCreate(ctx_, RequestCreate(ctx_, server.URL("slow").c_str(), nullptr), nullptr);
  Wait([&] { return Shown(head) != nullptr; });
  // While it loads, the title says so.
  Wait([&] { return WindowName(head) == "Loading: Partial page"; });
  ASSERT_NE(Shown(head), nullptr);
  EXPECT_FALSE(Shown(head)->ended) << "the transfer is still open";
  StackCancel(head->stack);
}

// The window and its icon are named after the document: its title, or its
// URL without one.
TEST_F(HTMLDocumentTest, WindowTitleFollowsTheDocument) {
  Start();
  const std::string titled = File("t.html", "<title>\n  Caf&eacute;\tmenu  </title><p>x");
  const std::string untitled = File("u.html", "<p>no title");
  const std::string plain = File("p.txt", "<title>not a title</title>\n");
  Head *head = OpenHead(titled);
  EXPECT_EQ(WindowName(head), "Caf\xe9 menu");
  EXPECT_EQ(WindowName(head, true), "Caf\xe9 menu");
  Load(head, untitled);
  EXPECT_EQ(WindowName(head), untitled);
  Load(head, plain);
  EXPECT_EQ(WindowName(head), StackGetCurrentURL(head->stack));
  EXPECT_EQ(WindowName(head, true), StackGetCurrentURL(head->stack));
}

TEST_F(HTMLDocumentTest, TheUsersTitleWins) {
  Start({"vorlane.title: My browser"});
  Head *head = OpenHead(File("t.html", "<title>Page</title>"));
  EXPECT_EQ(WindowName(head), "My browser");
  EXPECT_EQ(WindowName(head, true), "Page") << "the icon name was not set by the user";
}

// Each page leaving a view keeps a record of its own. The record a page was
// handed back (Back) stays in its history entry, where Reload takes it again,
// so it is never given to another page, here in a second window.
TEST_F(HTMLDocumentTest, SavedStatesAreNotShared) {
  Start();
  const std::string a = File("a.html", "<p>a"), b = File("b.html", "<p>b");
  const std::string c = File("c.html", "<p>c"), d = File("d.html", "<p>d");
  Head *first = OpenHead(a);
  Load(first, b);
  StackBack(first->stack);
  Wait([&] { return Showing(first, a) && StackHistoryLength(first->stack) == 1; });
  void *kept = first->stack->history->state.data;
  ASSERT_NE(kept, nullptr);
  Head *second = OpenHead(c);
  Load(second, d);
  void *saved = second->stack->history->next->state.data;
  EXPECT_NE(saved, nullptr);
  EXPECT_NE(saved, kept);
}

// No data at all: no end-of-document token, so no layout; the canvas keeps
// its size.
TEST_F(HTMLDocumentTest, EmptyDocumentIsNeverLaidOut) {
  Start();
  Head *head = OpenHead(File("empty.html", ""));
  Wait([&] { return Shown(head) != nullptr; });
  HTMLInfo *info = Shown(head);
  ASSERT_NE(info, nullptr);
  EXPECT_NE(HTMLInnermost(info), nullptr) << "the root stays open";
  int width = 0, height = 0;
  ASSERT_TRUE(GUIGetDimensions(head->stack->gui, &width, &height));
  EXPECT_EQ(width, info->layout.viewport_width);
  EXPECT_EQ(height, info->layout.viewport_height);
}

}  // namespace

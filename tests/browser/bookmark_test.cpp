// Bookmarks: the store read from real files, the window driven with real
// clicks and typing, and the file's bytes after each change; failed writes
// on a full disk or into a read-only directory, and a file that cannot be
// read, leave the file as it was.
#include <gtest/gtest.h>

#include "browser/bookmark.h"

#include <X11/Xaw/List.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "browser/head.h"
#include "browser/stack.h"
#include "browser/state.h"
#include "foundation/list.h"
#include "testutil.h"
#include "window_helpers.h"

namespace {

class BookmarkTest : public wh::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    file_ = dir_ + "/marks.html";
    TestWriteFile(dir_ + "/a.txt", "first document\n");
    TestWriteFile(dir_ + "/b.txt", "second document\n");
  }

  void StartMarks(const std::string &extra = "") {
    Start("bookmark.filename: " + file_ + "\n" + extra, {"*button1Box: quit, bookmark, addmark"});
    store_ = ctx_ ? ctx_->browser->bookmarks : nullptr;
    ASSERT_NE(store_, nullptr);
  }

  // "group[name=url,...] group[...]" for the whole store.
  std::string Structure() {
    std::string out;
    for (BookmarkGroup *group : *store_->groups) {
      if (!out.empty()) out += " ";
      out += std::string(group->name) + "[";
      bool first = true;
      for (BookmarkMark *mark : group->marks) {
        out += std::string(first ? "" : ",") + mark->name + "=" + mark->url;
        first = false;
      }
      out += "]";
    }
    return out;
  }

  std::vector<std::string> ListEntries(Widget list) {
    String *items = nullptr;
    int n = 0;
    XtVaGetValues(list, XtNlist, &items, XtNnumberStrings, &n, nullptr);
    std::vector<std::string> v;
    for (int i = 0; i < n; i++) v.push_back(items[i]);
    return v;
  }

  // A click on entry index of an Athena List (one column).
  void ClickEntry(Widget list, int index) {
    XFontStruct *font = nullptr;
    Dimension spacing = 0, internal_height = 0, internal_width = 0;
    XtVaGetValues(list, XtNfont, &font, XtNrowSpacing, &spacing, XtNinternalHeight,
                  &internal_height, XtNinternalWidth, &internal_width, nullptr);
    int row = font->max_bounds.ascent + font->max_bounds.descent + spacing;
    hh::MoveToWindow(dpy_, XtWindow(list), internal_width + 4, internal_height + index * row + row / 2);
    XTestFakeButtonEvent(dpy_, 1, True, CurrentTime);
    XTestFakeButtonEvent(dpy_, 1, False, CurrentTime);
    hh::Pump(ctx_->app, dpy_);
  }

  Widget Button(const char *name) { return XtNameToWidget(store_->shell, (std::string("form.") + name).c_str()); }

  void Press(const char *name) {
    Widget w = Button(name);
    ASSERT_NE(w, nullptr) << name;
    hh::Click(ctx_->app, w);
  }

  Widget DialogOf(Widget popup) { return XtNameToWidget(popup, "dialog"); }

  std::string Written() { return TestReadFile(file_); }

  std::string file_;
  BookmarkStore *store_ = nullptr;
};

struct ReadCase {
  const char *what;
  const char *file;
  const char *structure;
};

TEST_F(BookmarkTest, ReadingTheFile) {
  const ReadCase cases[] = {
      {"one heading, two anchors",
       "<h3>Work</h3>\n<ul>\n<li><a href=\"http://a/\">A</a>\n<li><a href=\"http://b/\">B</a>\n</ul>\n",
       "Work[A=http://a/,B=http://b/]"},
      {"anchors before any heading go to a default group at the front",
       "<a href=x>X</a>\n<h3>G</h3>\n<a href=y>Y</a>\n", "default[X=x] G[Y=y]"},
      {"an anchor without href is dropped, an empty text takes the href",
       "<h3>G</h3><a name=n>N</a><a href=u></a>", "G[u=u]"},
      {"tag names in capitals", "<H3>G</H3><A HREF=u>U</A>", "G[U=u]"},
      {"any other HTML around and inside",
       "<html><title>T</title><h1>H1</h1><h3>G <b>bold</b></h3><p>x<a href=u><i>I</i></a></html>",
       "G bold[I=u]"},
      {"entities", "<h3>a &amp; b</h3><a href=\"u?x=1&amp;y=2\">&lt;c&gt;</a>",
       "a & b[<c>=u?x=1&y=2]"},
      {"an empty file gives the default group", "", "default[]"},
  };
  for (const ReadCase &c : cases) {
    SCOPED_TRACE(c.what);
    TestWriteFile(file_, c.file);
    StartMarks();
    EXPECT_EQ(Structure(), c.structure);
    EXPECT_FALSE(store_->read_only);
    TearDown();
  }
  // A missing file: one empty group, and nothing is written until a change.
  unlink(file_.c_str());
  StartMarks();
  EXPECT_EQ(Structure(), "default[]");
  EXPECT_FALSE(store_->read_only);
  struct stat st;
  EXPECT_NE(stat(file_.c_str(), &st), 0);
}

TEST_F(BookmarkTest, SavingWritesTheFormat) {
  TestWriteFile(file_,
                "junk<h3>Work</h3>\n<a href=\"http://a/\">A</a> <a href=\"http://b/\">B</a>\n");
  StartMarks("bookmark.header: <html><body>\nbookmark.footer: </body></html>\n");
  ASSERT_TRUE(BookmarkSave(store_));
  EXPECT_EQ(Written(),
            "<html><body>\n<h3>Work</h3>\n<ul>\n<li><a href=\"http://a/\">A</a>\n"
            "<li><a href=\"http://b/\">B</a>\n</ul>\n</body></html>\n");
  TearDown();
  // Without header and footer the file starts and ends with an empty line.
  StartMarks();
  EXPECT_EQ(Structure(), "Work[A=http://a/,B=http://b/]");
  ASSERT_TRUE(BookmarkSave(store_));
  EXPECT_EQ(Written(),
            "\n<h3>Work</h3>\n<ul>\n<li><a href=\"http://a/\">A</a>\n"
            "<li><a href=\"http://b/\">B</a>\n</ul>\n\n");
}

TEST_F(BookmarkTest, NamesAndURLsWithMarkupReadBackAsThemselves) {
  StartMarks();
  Head *head = OpenHead("a.txt");
  hh::Click(ctx_->app, head->bookmark);
  Press("addgroup");
  Answer(DialogOf(store_->agpop), "x</h3><h3>y & z");
  const std::string name = "</a> <b>\"bold\"</b> &amp; more";
  const std::string url = "http://h/?a=1&b=\"2\"><a href=x>";
  BookmarkAdd(store_, name.c_str(), url.c_str());
  const std::string expected = "x</h3><h3>y & z[" + name + "=" + url + "] default[]";
  EXPECT_EQ(Structure(), expected);
  // Read back by a new store from the file it wrote.
  BookmarkDestroy(store_);
  ctx_->browser->bookmarks = store_ = BookmarkCreate(ctx_);
  ASSERT_NE(store_, nullptr);
  EXPECT_EQ(Structure(), expected);
}

TEST_F(BookmarkTest, TheWindowEditsAndRewritesTheFile) {
  StartMarks();
  Head *head = OpenHead("a.txt");
  const std::string a = File("a.txt"), b = File("b.txt");
  hh::Click(ctx_->app, head->bookmark);
  EXPECT_EQ(ctx_->browser->bookmark_head, head);
  ASSERT_TRUE(wh::Viewable(store_->shell));
  EXPECT_EQ(ListEntries(store_->grouplist), (std::vector<std::string>{"default"}));
  EXPECT_EQ(ListEntries(store_->marklist), (std::vector<std::string>{""}));

  // A new group goes to the top and is selected.
  Press("addgroup");
  ASSERT_NE(store_->agpop, nullptr);
  ASSERT_TRUE(wh::Viewable(store_->agpop));
  Answer(DialogOf(store_->agpop), "Work");
  EXPECT_FALSE(wh::Viewable(store_->agpop));
  EXPECT_EQ(Written(), "\n<h3>Work</h3>\n<ul>\n</ul>\n<h3>default</h3>\n<ul>\n</ul>\n\n");
  EXPECT_EQ(ListEntries(store_->grouplist), (std::vector<std::string>{"Work", "default"}));

  // Add Mark proposes the page's URL (plain text has no title).
  Press("addmark");
  ASSERT_NE(store_->ampop, nullptr);
  EXPECT_EQ(wh::Text(XtNameToWidget(DialogOf(store_->ampop), "mydialog_value")), a);
  Answer(DialogOf(store_->ampop), "First page");
  EXPECT_EQ(Written(), "\n<h3>Work</h3>\n<ul>\n<li><a href=\"" + a +
                           "\">First page</a>\n</ul>\n<h3>default</h3>\n<ul>\n</ul>\n\n");

  // A mark opens in the bookmark head. (The head comes to the front for the
  // typing, the bookmark window with its button.)
  XRaiseWindow(dpy_, XtWindow(head->shell));
  hh::Click(ctx_->app, head->url);
  hh::ReplaceText(dpy_, b);
  hh::SendKey(dpy_, XK_Return);
  WaitLoaded(head, "b.txt");
  hh::Click(ctx_->app, head->bookmark);
  ClickEntry(store_->marklist, 0);
  WaitLoaded(head, "a.txt");

  // Selecting the other group shows its (empty) marks; an empty entry opens nothing.
  ClickEntry(store_->grouplist, 1);
  EXPECT_EQ(ListEntries(store_->marklist), (std::vector<std::string>{""}));
  ClickEntry(store_->marklist, 0);
  Settle();
  EXPECT_EQ(head->stack->pending, nullptr);
  EXPECT_EQ(StackHistoryLength(head->stack), 3);

  // Remove Mark, then Remove Group, each rewriting the file.
  ClickEntry(store_->grouplist, 0);
  EXPECT_EQ(ListEntries(store_->marklist), (std::vector<std::string>{"First page"}));
  Press("rmmark");
  EXPECT_EQ(Written(), "\n<h3>Work</h3>\n<ul>\n</ul>\n<h3>default</h3>\n<ul>\n</ul>\n\n");
  Press("rmgroup");
  EXPECT_EQ(Written(), "\n<h3>default</h3>\n<ul>\n</ul>\n\n");
  // Removing the last group leaves a new empty "default".
  Press("rmgroup");
  EXPECT_EQ(Structure(), "default[]");
  EXPECT_EQ(Written(), "\n<h3>default</h3>\n<ul>\n</ul>\n\n");

  Press("dismiss");
  EXPECT_FALSE(wh::Viewable(store_->shell));
}

TEST_F(BookmarkTest, TheHeadsAddMarkButtonWritesAtOnce) {
  StartMarks();
  Head *head = OpenHead("a.txt");
  ASSERT_NE(head->addmark, nullptr);
  hh::Click(ctx_->app, head->addmark);
  // Named after its URL: plain text has no title.
  const std::string a = File("a.txt");
  EXPECT_EQ(Written(), "\n<h3>default</h3>\n<ul>\n<li><a href=\"" + a + "\">" + a + "</a>\n</ul>\n\n");
}

TEST_F(BookmarkTest, EachPopupOpensOnce) {
  StartMarks();
  Head *head = OpenHead("a.txt");
  hh::Click(ctx_->app, head->bookmark);
  Press("addgroup");
  Widget first = store_->agpop;
  Press("addgroup");
  EXPECT_EQ(store_->agpop, first);
  EXPECT_TRUE(wh::Viewable(first));
  // Dismiss takes the pop-ups down with the window; Add Group works again.
  Press("dismiss");
  EXPECT_FALSE(wh::Viewable(first));
  hh::Click(ctx_->app, head->bookmark);
  Press("addgroup");
  EXPECT_TRUE(wh::Viewable(first));
  // So it does after the window manager closed the pop-up.
  hh::SendDelete(dpy_, XtWindow(first));
  hh::Pump(ctx_->app, dpy_);
  EXPECT_FALSE(wh::Viewable(first));
  Press("addgroup");
  EXPECT_TRUE(wh::Viewable(first));
  // The window manager's close box on the window hides it and keeps the program.
  hh::SendDelete(dpy_, XtWindow(store_->shell));
  hh::Pump(ctx_->app, dpy_);
  EXPECT_FALSE(wh::Viewable(store_->shell));
}

const char kOldFile[] = "<h3>Old</h3>\n<ul>\n<li><a href=\"http://old/\">kept</a>\n</ul>\n";

TEST_F(BookmarkTest, AFullDiskKeepsTheOldFile) {
  wh::FullDisk disk;
  file_ = disk.Dir() + "/marks.html";
  TestWriteFile(file_, kOldFile);
  StartMarks();
  Head *head = OpenHead("a.txt");
  disk.Fill();
  BookmarkAdd(store_, "new", "http://new/");
  disk.Empty();
  EXPECT_EQ(Written(), kOldFile);
  EXPECT_EQ(wh::Text(head->message).rfind("Could not write the bookmark file " + file_, 0), 0u)
      << wh::Text(head->message);
  EXPECT_EQ(wh::DirEntries(disk.Dir()), (std::vector<std::string>{"marks.html"}));
  // The change stayed in memory and goes out with the next one.
  BookmarkAdd(store_, "newer", "http://newer/");
  EXPECT_EQ(Written(),
            "\n<h3>Old</h3>\n<ul>\n<li><a href=\"http://old/\">kept</a>\n<li><a href=\"http://new/\">new</a>\n"
            "<li><a href=\"http://newer/\">newer</a>\n</ul>\n\n");
}

TEST_F(BookmarkTest, AReadOnlyDirectoryKeepsTheOldFile) {
  std::string marks = dir_ + "/marks";
  mkdir(marks.c_str(), 0755);
  file_ = marks + "/marks.html";
  TestWriteFile(file_, kOldFile);
  wh::RunUnprivileged({dir_, marks, file_}, [&] {
    chmod(marks.c_str(), 0555);
    StartMarks();
    Head *head = OpenHead("a.txt");
    hh::Click(ctx_->app, head->addmark);
    EXPECT_EQ(Written(), kOldFile);
    EXPECT_NE(wh::Text(head->message).find("it is unchanged"), std::string::npos);
    chmod(marks.c_str(), 0755);
    TearDown();
  });
  EXPECT_EQ(TestReadFile(file_), kOldFile);
}

TEST_F(BookmarkTest, AnUnreadableFileIsLeftByteForByte) {
  TestWriteFile(file_, kOldFile);
  wh::RunUnprivileged({dir_, file_}, [&] {
    chmod(file_.c_str(), 0);
    StartMarks();
    EXPECT_TRUE(store_->read_only);
    EXPECT_EQ(Structure(), "default[]");
    Head *head = OpenHead("a.txt");
    hh::Click(ctx_->app, head->bookmark);
    EXPECT_NE(wh::Text(head->message).find("read-only"), std::string::npos) << wh::Text(head->message);
    // Add Group, Remove Group and the head's Add Mark change nothing.
    Press("addgroup");
    if (store_->agpop != nullptr) Answer(DialogOf(store_->agpop), "New");
    Press("rmgroup");
    hh::Click(ctx_->app, head->addmark);
    struct stat st;
    ASSERT_EQ(stat(file_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0u);
    chmod(file_.c_str(), 0644);
    EXPECT_EQ(Written(), kOldFile);
    // Once the file can be read, the next change reads it first and keeps it.
    Press("addgroup");
    ASSERT_NE(store_->agpop, nullptr);
    Answer(DialogOf(store_->agpop), "New");
    EXPECT_FALSE(store_->read_only);
    EXPECT_EQ(Written(),
              "\n<h3>New</h3>\n<ul>\n</ul>\n<h3>Old</h3>\n<ul>\n<li><a href=\"http://old/\">kept</a>\n"
              "</ul>\n\n");
    TearDown();
  });
}

// The program made with bookmarks ends in order and writes nothing at exit.
TEST(BookmarkProgramTest, ExitLeavesTheFileAlone) {
  Display *dpy = XOpenDisplay(nullptr);
  ASSERT_NE(dpy, nullptr);
  XStoreBytes(dpy, nullptr, 0);
  std::string dir = TestTempDir();
  std::string marks = dir + "/marks.html";
  TestWriteFile(marks, kOldFile);
  TestWriteFile(dir + "/resources", "bookmark.filename: " + marks + "\n");
  hh::Program program = hh::StartProgram({std::string(VORLANE_SOURCE_DIR) + "/share/start.txt"},
                                         {"VORLANE_DBFILES=" + dir + "/resources"});
  std::vector<Window> windows = hh::WaitForWindows(dpy, 1);
  ASSERT_EQ(windows.size(), 1u);
  hh::Sleep(300);
  hh::SendDelete(dpy, windows[0]);
  ASSERT_TRUE(hh::WaitExit(&program));
  ASSERT_TRUE(WIFEXITED(program.status));
  EXPECT_EQ(WEXITSTATUS(program.status), 0);
  EXPECT_EQ(TestReadFile(marks), kOldFile);
  XCloseDisplay(dpy);
}

}  // namespace

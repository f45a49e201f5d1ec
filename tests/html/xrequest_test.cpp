// Documents and text that would make X requests longer than the server takes
// (a request beyond its maximum length breaks the connection or is refused
// whole): a text area of one very long line, very long labels, a very long
// title and a bookmark named after it, a very long line in a text field and
// its selection, a password prompt for a very long realm, a big picture.
// Each page leaves the program drawing and answering: the test then does
// something more and checks that it worked.
#include <gtest/gtest.h>

#include <X11/IntrinsicP.h>
#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include <X11/Xaw/List.h>

#include "browser/bookmark.h"
#include "browser/head_helpers.h"
#include "browser/state.h"
#include "html/form.h"
#include "html/inline.h"
#include "html_helpers.h"
#include "image/image_helpers.h"
#include "widgets/TextField.h"

namespace {

class XRequestTest : public HTMLDocumentTest {
 protected:
  void SetUp() override {
    marks_ = TestTempDir() + "/bookmarks";
    Start({}, "bookmark.filename: " + marks_ + "\n");
    // Any X error fails the test (the program's own handler only prints).
    XSetErrorHandler([](Display *, XErrorEvent *e) {
      ADD_FAILURE() << "X error " << static_cast<int>(e->error_code) << " on request "
                    << static_cast<int>(e->request_code);
      return 0;
    });
    head_ = Page("first.html", "<title>first</title>first");
  }

  // Opens the page in the head and waits until it is laid out and drawn.
  HTMLInfo *Open(const std::string &name, const std::string &html) {
    Load(head_, File(name, html));
    Wait([&] { return Shown(head_) != nullptr && Shown(head_)->ended; });
    Settle(100);
    return Shown(head_);
  }

  // The program still answers: another page opens and is drawn.
  void StillAnswers() {
    Load(head_, File("after.html", "<title>after</title><h1>after</h1>"));
    Wait([&] { return Shown(head_) != nullptr && Shown(head_)->ended; });
    Settle();
    EXPECT_EQ(WindowName(head_), "after");
    EXPECT_GT(Count(Visible(head_->stack->gui), Named("black")), 20) << "the next page is drawn";
  }

  std::string FormData(HTMLInfo *info) {
    const std::vector<HTMLForm *> forms = Forms(info);
    std::string data;
    if (forms.empty() || !HTMLFormData(forms[0], nullptr, &data)) return "(none)";
    return data;
  }

  // The pixels of the first 300 x 100 of widget w's window.
  std::vector<unsigned long> WidgetPixels(Widget w) {
    XSync(dpy_, False);
    std::vector<unsigned long> px;
    XImage *img = XGetImage(dpy_, XtWindow(w), 0, 0, std::min<unsigned>(w->core.width, 300),
                            std::min<unsigned>(w->core.height, 100), AllPlanes, ZPixmap);
    if (img == nullptr) return px;
    for (int y = 0; y < img->height; y++)
      for (int x = 0; x < img->width; x++) px.push_back(XGetPixel(img, x, y));
    XDestroyImage(img);
    return px;
  }

  Head *head_ = nullptr;
  std::string marks_;
};

// One line of 300 000 characters: drawn (wrapped at the area's edge),
// typed into, submitted whole.
TEST_F(XRequestTest, TextAreaOfOneVeryLongLine) {
  const std::string line(300000, 'x');
  HTMLInfo *info = Open("area.html", "<form action=x><textarea name=t cols=40 rows=4>" + line + "</textarea></form>");
  ASSERT_NE(info, nullptr);
  HTMLInput *input = InputNamed(Forms(info)[0], "t");
  Widget area = HTMLInputWidget(input);
  ASSERT_NE(area, nullptr);
  EXPECT_GT(Count(WidgetPixels(area), Named("black")), 200) << "the text is drawn";
  hh::PointAt(ctx_->app, area);
  hh::TypeText(dpy_, "ab");
  Settle();
  EXPECT_EQ(FormData(info), "t=ab" + line);
  StillAnswers();
}

// A button's value, an option's text and a select of such options, 300 000
// characters each: their labels are cut, what they submit is not.
TEST_F(XRequestTest, VeryLongLabels) {
  const std::string value(300000, 'v');
  HTMLInfo *info = Open("labels.html", "<form action=x><input type=submit name=go value=" + value +
                                           "><br><select name=s><option>" + value + "</select></form>");
  ASSERT_NE(info, nullptr);
  HTMLForm *form = Forms(info)[0];
  Widget select = HTMLInputWidget(InputNamed(form, "s"));
  ASSERT_NE(select, nullptr);
  String label = nullptr;
  XtVaGetValues(select, XtNlabel, &label, nullptr);
  EXPECT_EQ(std::string(label), value.substr(0, 4096));
  std::string data;
  ASSERT_TRUE(HTMLFormData(form, InputNamed(form, "go"), &data));
  EXPECT_EQ(data, "s=" + value + "&go=" + value);
  EXPECT_GT(Count(WidgetPixels(select), Named("black")), 20) << "the select's label is drawn";
  StillAnswers();
}

// A title of 300 000 characters names the window by its beginning.
TEST_F(XRequestTest, VeryLongTitle) {
  const std::string title(300000, 't');
  Open("title.html", "<title>" + title + "</title>text");
  const std::string name = WindowName(head_);
  EXPECT_GT(name.size(), 10u);
  EXPECT_LT(name.size(), 1000u);
  EXPECT_EQ(name, title.substr(0, name.size()));
  StillAnswers();
}

// A title of 300 000 characters taken as a bookmark's name: the bookmark
// window shows its beginning, and the file keeps all of it.
TEST_F(XRequestTest, BookmarkOfAVeryLongTitle) {
  const std::string title(300000, 'b');
  BookmarkStore *store = ctx_->browser->bookmarks;
  ASSERT_NE(store, nullptr);
  BookmarkAdd(store, title.c_str(), "http://example.invalid/");
  BookmarkShow(store);
  Settle(200);
  String *items = nullptr;
  int n = 0;
  XtVaGetValues(store->marklist, XtNlist, &items, XtNnumberStrings, &n, nullptr);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(std::string(items[0]), title.substr(0, 4096));
  EXPECT_GT(Count(WidgetPixels(store->marklist), Named("black")), 20) << "the list is drawn";
  EXPECT_NE(TestReadFile(marks_).find(title), std::string::npos);
  StillAnswers();
}

// PRIMARY as another client gets it: converted into a property of a window
// of its own, read whole or, when the owner answers INCR, piece by piece.
std::string FetchPrimary(XtAppContext app, Display *other) {
  Window win = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(other, win, PropertyChangeMask);
  const Atom prop = XInternAtom(other, "VORLANE_TEST_PASTE", False), incr = XInternAtom(other, "INCR", False);
  XConvertSelection(other, XA_PRIMARY, XA_STRING, prop, win, CurrentTime);
  XFlush(other);
  XEvent ev;
  auto next = [&](int type) {
    return TestRunUntil(app, [&] { return XCheckTypedWindowEvent(other, win, type, &ev) == True; }, 10000);
  };
  // Reads and deletes the property; its bytes, or false when it holds none.
  std::string out;
  auto take = [&](bool *was_incr) {
    Atom type;
    int format;
    unsigned long n = 0, after = 0;
    unsigned char *data = nullptr;
    XGetWindowProperty(other, win, prop, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format, &n, &after,
                       &data);
    *was_incr = type == incr;
    if (!*was_incr && data != nullptr) out.append(reinterpret_cast<char *>(data), n);
    if (data != nullptr) XFree(data);
    XFlush(other);
    return n > 0;
  };
  bool was_incr = false;
  if (!next(SelectionNotify) || ev.xselection.property == None) return "(refused)";
  take(&was_incr);
  // The owner answers the deletion of INCR (it runs only while app is
  // pumped): what came before that is old news.
  XSync(other, False);
  while (XCheckTypedWindowEvent(other, win, PropertyNotify, &ev)) {
  }
  while (was_incr) {
    if (!next(PropertyNotify)) return "(stalled)";
    if (ev.xproperty.atom != prop || ev.xproperty.state != PropertyNewValue) continue;
    bool piece_incr;
    if (!take(&piece_incr)) break;
  }
  XDestroyWindow(other, win);
  return out;
}

// A line longer than the longest request the server takes, in the URL
// field, selected whole: another client gets all of it as PRIMARY, and cut
// buffer 0 holds all of it.
TEST_F(XRequestTest, SelectingAVeryLongLineInATextField) {
  long words = XExtendedMaxRequestSize(dpy_);
  if (words == 0) words = XMaxRequestSize(dpy_);
  std::string line(static_cast<size_t>(words) * 4 + 4096, 'u');
  for (size_t i = 0; i < line.size(); i += 1000) line[i] = static_cast<char>('a' + i / 1000 % 26);
  Widget field = head_->url;
  TextFieldSetString(field, line.c_str());
  // Press at the start, then drag past the right edge with the view at the
  // end: the whole line is selected and exported on release.
  XtVaSetValues(field, XtNinsertPosition, 0, nullptr);
  const Time now = XtLastTimestampProcessed(dpy_);
  XEvent press{};
  press.xbutton.type = ButtonPress;
  press.xbutton.display = dpy_;
  press.xbutton.window = XtWindow(field);
  press.xbutton.x = 1;
  press.xbutton.time = now;
  XtCallActionProc(field, "select-start", &press, nullptr, 0);
  XtVaSetValues(field, XtNinsertPosition, static_cast<int>(line.size()) - 1, nullptr);
  XEvent motion = press;
  motion.xmotion.type = MotionNotify;
  motion.xmotion.x = field->core.width + 50;
  XtCallActionProc(field, "extend-adjust", &motion, nullptr, 0);
  XEvent release = press;
  release.xbutton.type = ButtonRelease;
  XtCallActionProc(field, "extend-end", &release, nullptr, 0);
  Settle();

  int n = 0;
  char *bytes = XFetchBytes(dpy_, &n);
  const std::string cut = bytes != nullptr ? std::string(bytes, static_cast<size_t>(n)) : "";
  if (bytes != nullptr) XFree(bytes);
  EXPECT_EQ(cut.size(), line.size());
  EXPECT_TRUE(cut == line) << "cut buffer 0 holds the whole line";

  Display *other = XOpenDisplay(DisplayString(dpy_));
  ASSERT_NE(other, nullptr);
  const std::string primary = FetchPrimary(ctx_->app, other);
  XCloseDisplay(other);
  EXPECT_EQ(primary.size(), line.size());
  EXPECT_TRUE(primary == line) << "PRIMARY gives the whole line";

  // The field still draws and takes keys.
  TextFieldSetString(field, "");
  hh::PointAt(ctx_->app, field);
  hh::TypeText(dpy_, "abc");
  Settle();
  char *now_text = TextFieldGetString(field);
  EXPECT_STREQ(now_text, "abc");
  XtFree(now_text);
  StillAnswers();
}

// The viewable top-level window named name, or 0.
Window TopLevelNamed(Display *dpy, const char *name) {
  Window found = 0, root, parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n)) return 0;
  for (unsigned i = 0; i < n; i++) {
    char *title = nullptr;
    XWindowAttributes attrs;
    if (XFetchName(dpy, children[i], &title) && title != nullptr && std::strcmp(title, name) == 0 &&
        XGetWindowAttributes(dpy, children[i], &attrs) && attrs.map_state == IsViewable)
      found = children[i];
    if (title != nullptr) XFree(title);
  }
  if (children != nullptr) XFree(children);
  return found;
}

// A server asking for a password in a realm as long as a response header may
// be: the prompt comes up with the beginning of it and is drawn; dismissed,
// it says so.
TEST_F(XRequestTest, VeryLongRealm) {
  const std::string base = ServePython("realm_server.py");
  StackOpen(head_->stack, RequestCreate(ctx_, (base + "realm/261800").c_str(), nullptr));
  Window prompt = 0;
  Wait([&] { return (prompt = TopLevelNamed(dpy_, "authorization")) != 0; });
  ASSERT_NE(prompt, 0u) << Message(head_);
  Settle(100);
  XWindowAttributes attrs;
  ASSERT_TRUE(XGetWindowAttributes(dpy_, prompt, &attrs));
  XImage *img = XGetImage(dpy_, prompt, 0, 0, std::min(attrs.width, 300), std::min(attrs.height, 60), AllPlanes,
                          ZPixmap);
  ASSERT_NE(img, nullptr);
  int dark = 0;
  for (int y = 0; y < img->height; y++)
    for (int x = 0; x < img->width; x++) dark += XGetPixel(img, x, y) == Named("black");
  XDestroyImage(img);
  EXPECT_GT(dark, 50) << "the prompt's label is drawn";
  hh::SendDelete(dpy_, prompt);
  Wait([&] { return TopLevelNamed(dpy_, "authorization") == 0; });
  Wait([&] { return Message(head_) == "HTTP authorization cancelled"; });
  StillAnswers();
}

// A picture of 3000 x 3000 pixels, larger than any request, shown as a page
// and inline.
TEST_F(XRequestTest, BigPicture) {
  const std::string png = dir_ + "/big.png";
  ASSERT_EQ(std::system((std::string(kConvert) + " -size 3000x3000 xc:blue '" + png + "'").c_str()), 0);
  Load(head_, "file:" + png);
  Settle(300);
  GUI *gui = head_->stack->gui;
  // The top-left 200 x 200 of the view (the document is wider than it).
  auto in_view = [&] {
    int x, y, width, height;
    GUIGetViewport(gui, &x, &y, &width, &height);
    return Pixels(gui, x, y, 200, 200);
  };
  const std::vector<unsigned long> shown = in_view();
  EXPECT_GT(Count(shown, Named("blue")), static_cast<int>(shown.size()) * 9 / 10) << "the picture fills the view";
  HTMLInfo *info = Open("img.html", "<img src=big.png>");
  ASSERT_NE(info, nullptr);
  Wait([&] { return HTMLInlinesSettled(info); });
  Settle(200);
  const std::vector<unsigned long> page = in_view();
  EXPECT_GT(Count(page, Named("blue")), static_cast<int>(page.size()) / 2) << "the inline picture is drawn";
  StillAnswers();
}

}  // namespace

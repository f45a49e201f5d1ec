// Forms: the data a form submits and the boxes of its controls, in documents
// without a view; then forms in real head windows, filled in with real key
// events and clicks, submitted to tests/html/form_server.py, which records
// what arrives on the wire.
#include <gtest/gtest.h>

#include "browser/state.h"
#include "html/form.h"

#include <X11/IntrinsicP.h>
#include <X11/Xaw/Toggle.h>
#include <X11/extensions/XTest.h>
#include <signal.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "browser/head_helpers.h"
#include "foundation/mempool.h"
#include "html/inline.h"
#include "html/module.h"
#include "html_helpers.h"
#include "image/image_helpers.h"
#include "pipeline/registry.h"
#include "pipeline/source.h"
#include "widgets/TextField.h"

namespace {

// Checks what a form submits, first in documents without a view, where DataOf and NoViewBoxes give
// the data and the control boxes, then in head windows with real input. FormTest serves pages and
// records requests: Serve starts the server, Open shows a page, TypeInto and ClickOn act on its
// widgets, and Submissions waits for the server's log. Open has to run before the helpers that
// read head_, and Serve before a page that names the server in its action. The internal action
// scheme stores its request in one global record.
bool Contains(const std::string &s, const std::string &part) { return s.find(part) != std::string::npos; }

// ---------------------------------------------------------------------------
// Without a view: the data as the form was made, submitted by the input
// named by (NULL: Return in a text field).

std::string DataOf(const std::string &doc, const char *by = nullptr) {
  HTMLInfo *info = HTMLDocumentCreate(NoViewClass(), NoViewContext(), "http://h/p.html");
  HTMLFeed(info, doc.data(), doc.size(), true);
  const std::vector<HTMLForm *> forms = Forms(info);
  // The marks in parentheses tell the ways of getting no data apart. They cannot be taken for form
  // data in these cases, none of which expects parentheses.
  std::string data = "(no form)";
  if (!forms.empty()) {
    // A null activator stands for Return in a text field. A name that finds no input is caught
    // below, so that a typing mistake in a case does not pass as Return.
    HTMLInput *activator = by != nullptr ? InputNamed(forms[0], by) : nullptr;
    if (by != nullptr && activator == nullptr) {
      data = "(no input " + std::string(by) + ")";
    } else if (!HTMLFormData(forms[0], activator, &data)) {
      data = "(refused)";
    }
  }
  // The forms and inputs go with the document; data is a string of its own and outlives it.
  HTMLDocumentDestroy(info);
  return data;
}

// One document and the exact string it must submit. A null "by" means that no submit button was
// used, so no button's pair may appear.
struct DataCase {
  const char *name;
  std::string doc;
  const char *by;
  std::string data;
};

TEST(FormData, PairsInDocumentOrder) {
  // Longer than the 500 bytes a field keeps, to show the cut.
  const std::string long_value(600, 'v');
  // Forty groups of two, met in turn; the second of every third checked.
  std::string groups = "<form>", groups_data;
  // The first buttons of all forty groups come before any second one, so the two members of a
  // group are always forty controls apart.
  for (int round = 0; round < 2; round++) {
    for (int g = 0; g < 40; g++) {
      // Groups 0, 3, 6 and so on up to 39 have their second button checked. The others have none
      // checked and fall back on their first.
      const bool checked = round == 1 && g % 3 == 0;
      groups += "<input type=radio name=G" + std::to_string(g) + " value=" + std::to_string(round) +
                (checked ? " checked>" : ">");
    }
  }
  for (int round = 0; round < 2; round++) {
    for (int g = 0; g < 40; g++) {
      // Keeps the round whose button is on: round 0 for groups that 3 does not divide, round 1 for
      // the rest. The data thus starts G1=0&G2=0&G4=0 and ends with G39=1, in document order and
      // not by group.
      if ((round == 1) != (g % 3 == 0)) continue;
      groups_data += (groups_data.empty() ? "" : "&") + ("G" + std::to_string(g)) + "=" + std::to_string(round);
    }
  }
  // Pairs are expected in document order, except that the activating button's pair comes last even
  // when the button stands first. The radio cases also fix that group names ignore case, since "r"
  // and "R" make one group.
  const std::vector<DataCase> cases = {
      {"a space in a value is a plus; an unnamed submit adds nothing",
       "<form action=x><input name=q value=\"a b\"><input type=submit></form>", nullptr, "q=a+b"},
      {"a named submit adds its pair after the others",
       "<form action=x><input type=submit name=go value=Go><input name=q value=1></form>", "go", "q=1&go=Go"},
      {"only the activating submit counts",
       "<form><input type=submit name=a value=A><input type=submit name=b value=B></form>", "b", "b=B"},
      {"checkboxes: off gives nothing, on without value gives name=",
       "<form><input type=checkbox name=c1 value=x><input type=checkbox name=c2 checked>"
       "<input type=checkbox name=c3 value=y checked></form>",
       nullptr, "c2=&c3=y"},
      {"radio: the first of a group starts on when none is checked",
       "<form><input type=radio name=r value=a><input type=radio name=R value=b></form>", nullptr, "r=a"},
      {"radio: a later checked one is the only one on",
       "<form><input type=radio name=r value=a><input type=radio name=r value=b checked>"
       "<input type=radio name=r value=c></form>",
       nullptr, "r=b"},
      {"radio: of two checked the last is on; groups are separate; no name is bozo",
       "<form><input type=radio name=r value=a checked><input type=radio name=r value=b checked>"
       "<input type=radio name=s value=c><input type=radio value=d></form>",
       nullptr, "r=b&s=c"},
      {"radio: many groups, each with one on", groups + "</form>", nullptr, groups_data},
      {"select without end tags: document order, the first by default",
       "<form><select name=s><option>A<option>B<option>C</select></form>", nullptr, "s=A"},
      {"select: the selected one; value before text; text without blanks around it",
       "<form><select name=s><option value=1>A<option selected> B  b </select>"
       "<select name=t><option>x<option value=v selected>y</select></form>",
       nullptr, "s=B+b&t=v"},
      {"a single select keeps only the first of its selected options",
       "<form><select name=s><option>A<option selected>B<option selected>C</select></form>", nullptr, "s=B"},
      {"a multiple select gives one pair per selected option",
       "<form><select name=m multiple><option selected>A</option><option>B</option>"
       "<option selected>C</option></select></form>",
       nullptr, "m=A&m=C"},
      {"names are escaped with %20, values with + and %2B",
       "<form><input type=hidden name=\"a b\" value=\"a b+c&d\"></form>", nullptr, "a%20b=a+b%2Bc%26d"},
      {"a hidden input in a table is submitted once",
       "<form><table><tr><td><input type=hidden name=h value=1><td><input name=t value=2></table></form>", nullptr,
       "h=1&t=2"},
      {"controls in tables nested in tables are submitted once",
       "<form><table><tr><td><table><tr><td><input type=hidden name=h value=1><input type=checkbox name=c checked>"
       "</table></table><input type=hidden name=z value=2></form>",
       nullptr, "h=1&c=&z=2"},
      {"a form in a table cell", "<table><tr><td><form><input type=hidden name=h value=1></form></table>", nullptr,
       "h=1"},
      {"a value is cut to the field's length", "<form><input name=t maxlength=3 value=abcdef></form>", nullptr,
       "t=abc"},
      {"and to 500 bytes at most", "<form><input name=t value=" + long_value + "></form>", nullptr,
       "t=" + long_value.substr(0, 500)},
      {"blanks in a value become spaces", "<form><input name=t value=\"a\tb\nc\"></form>", nullptr, "t=a+b+c"},
      {"a text area's text, without the line break after its tag",
       "<form><textarea name=ta>\nline 1\nline &amp; 2</textarea></form>", nullptr, "ta=line+1%0Aline+%26+2"},
      {"passwords are submitted like text", "<form><input type=password name=p value=s3></form>", nullptr, "p=s3"},
      {"unknown types, unnamed controls and reset make nothing",
       "<form><input type=bogus name=b value=1><input value=2><input type=reset name=r value=R></form>", nullptr,
       ""},
      {"a reset cannot submit", "<form><input type=reset name=r></form>", "r", "(refused)"},
      {"a hidden input without a value gives name=", "<form><input type=hidden name=h></form>", nullptr, "h="},
  };
  for (const DataCase &c : cases) EXPECT_EQ(DataOf(c.doc, c.by), c.data) << c.name;
}

TEST(FormData, ControlsOutsideAFormMakeNothing) {
  // An empty root flow shows that no control left a box behind.
  EXPECT_EQ(NoViewBoxes("<input name=q><select name=s><option>A</select><textarea>x</textarea>"),
            "flow 20 20 0 0 0 root\n");
}

TEST(FormBoxes, ControlSizes) {
  // Without fonts: characters 8 x 20 pixels; a box is its control plus 10 by
  // plus 5, the baseline at the control's height.
  const struct {
    // A default text field is 25 * 8 + 10 = 210 wide and 20 + 5 = 25 high; size 500 is cut to 200,
    // which gives 1610. The text area is 20 * 8 + 10 = 170 by 5 * 20 + 5 = 105. The huge one stops
    // at a control of 32765 pixels each way, so its box is 32775 by 32770.
    const char *name;
    const char *doc;
    const char *box;
  } cases[] = {
      {"a text field 25 characters wide by default", "<form><input></form>", "input 20 20 210 25 20"},
      {"size above 200 is 200", "<form><input size=500></form>", "input 20 20 1610 25 20"},
      {"size below 1 is 25", "<form><input size=0></form>", "input 20 20 210 25 20"},
      {"a checkbox is 15 x 15", "<form><input type=checkbox></form>", "input 20 20 25 20 15"},
      {"a button without a font is 50 x 20", "<form><input type=submit></form>", "input 20 20 60 25 20"},
      {"a text area is 20 x 5 characters by default", "<form><textarea></textarea></form>",
       "input 20 20 170 105 100"},
      {"a huge text area stays within what X can make", "<form><textarea rows=100000 cols=100000></textarea></form>",
       "input 20 20 32775 32770 32765"},
      {"a select as wide as its widest option", "<form><select><option>ab<option>abcd</select></form>",
       "input 20 20 52 25 20"},
  };
  // Looks for the control's line within the dump, as the flow around it is printed too.
  for (const auto &c : cases) EXPECT_TRUE(Contains(NoViewBoxes(c.doc), c.box)) << c.name << "\n" << NoViewBoxes(c.doc);
}

TEST(FormBoxes, FormsBreakLinesAndHiddenInputsHaveNoBox) {
  const std::string boxes = NoViewBoxes("a<form><input type=hidden name=h value=1>b</form>c");
  EXPECT_FALSE(Contains(boxes, "input")) << boxes;
  HTMLBox dummy;
  HTMLInfo *info = HTMLDocumentCreate(NoViewClass(), NoViewContext(), nullptr);
  const std::string doc = "a<form>b</form>c";
  HTMLFeed(info, doc.data(), doc.size(), true);
  HTMLBox a, b, c;
  ASSERT_TRUE(FindBox(info, "a", &a) && FindBox(info, "b", &b) && FindBox(info, "c", &c));
  // Strictly growing tops mean that the form starts a new line and that the text after it starts
  // another.
  EXPECT_LT(a.y, b.y);
  EXPECT_LT(b.y, c.y);
  HTMLDocumentDestroy(info);
  (void)dummy;
}

// ---------------------------------------------------------------------------
// In head windows.

// An internal action scheme whose handler records the request it gets, as
// the mail form's action handler reads it.
struct Recorded {
  // Copies, not the request's own pointers, so a test can read them after the request is gone.
  std::string url, base, body, method;
  bool user_action = false;
  int count = 0;
};
// Global because the hooks are plain functions and their closure is null. A test must reset it
// before it submits.
Recorded recorded;

// Null fields are stored as empty strings, since a std::string cannot be built from a null
// pointer. It returns null because the recorder keeps no state for a single request.
void *RecordInit(Source *, Request *request, void *) {
  recorded.url = request->url;
  recorded.base = request->base != nullptr ? request->base : "";
  // The length comes from the request, so the body needs no terminating zero and may contain one.
  recorded.body = request->body != nullptr ? std::string(request->body, request->body_length) : "";
  recorded.method = request->method != nullptr ? request->method : "";
  recorded.user_action = request->user_action;
  recorded.count++;
  return nullptr;
}
// Nothing to stop or destroy, as RecordInit creates nothing.
void RecordStop(void *) {}
void RecordDestroy(void *) {}
// Answers with an empty body and no MIME header; the tests look only at the request.
void RecordGetData(void *, const char **bytes, size_t *length, MIMEHeader **mime) {
  *bytes = "";
  *length = 0;
  *mime = nullptr;
}
// The name is the scheme that a form's action has to use to reach these hooks.
const SourceHooks kRecordHooks = {.name = "x-formtest", .closure = nullptr, .init = RecordInit, .stop = RecordStop,
                                  .destroy = RecordDestroy, .class_destroy = nullptr, .getdata = RecordGetData,
                                  .fix_url = nullptr};

class FormTest : public HTMLDocumentTest {
 protected:


  // form_server.py on dir_; its base URL.
  std::string Serve() { return ServePython("form_server.py"); }

  std::string Requests() { return TestReadFile(dir_ + "/requests.log"); }
  // The records of the server once n have arrived.
  std::string Submissions(size_t n = 1) {
    // The server ends each record with an empty line. Stepping 2 past a match keeps three newlines
    // in a row from counting as two records.
    auto count = [&] {
      const std::string log = Requests();
      size_t records = 0;
      for (size_t at = 0; (at = log.find("\n\n", at)) != std::string::npos; at += 2) records++;
      return records;
    };
    // Without the wait the log could be read before the request has arrived.
    Wait([&] { return count() >= n; });
    return Requests();
  }

  // The page, served (so its controls are laid out), and its only form.
  HTMLForm *Open(const std::string &html) {
    head_ = Page("form.html", html);
    Wait([&] { return Shown(head_)->root->phase == HTMLPhase::Done && Shown(head_)->delay_count == 0; });
    Settle(100);
    const std::vector<HTMLForm *> forms = Forms(Shown(head_));
    EXPECT_EQ(forms.size(), 1u);
    return forms.empty() ? nullptr : forms[0];
  }
  Widget WidgetOf(HTMLForm *form, const char *name) {
    HTMLInput *input = InputNamed(form, name);
    EXPECT_NE(input, nullptr) << name;
    return input != nullptr ? HTMLInputWidget(input) : nullptr;
  }
  void ClickOn(Widget w) {
    ASSERT_NE(w, nullptr);
    hh::Click(ctx_->app, w);
    Settle(30);
  }
  // Types text into the widget with real key events (the pointer over it,
  // the server's focus following the pointer).
  void TypeInto(Widget w, const std::string &text) {
    ASSERT_NE(w, nullptr);
    hh::PointAt(ctx_->app, w);
    hh::TypeText(dpy_, text);
    Settle(30);
  }
  static std::string Text(Widget w) {
    return TestFieldText(w);
  }

 public:
  std::string Message() {
    return TestFieldText(head_->message);
  }

  // Null until Open has run.
  Head *head_ = nullptr;
  // Points at a local string of the password test, so it is good only while that test runs.
  std::string *said_ = nullptr;
};

// Typed text and the controls' defaults reach the server; a GET's data
// replaces the action's query and is the URL the head then shows.
TEST_F(FormTest, TypedTextGoesOutWithGet) {
  Start();
  const std::string base = Serve();
  // The action has both a query and a fragment. The query is expected to vanish from the request,
  // while the fragment is never sent but shows in the head's URL.
  HTMLForm *form = Open("<form action=\"" + base + "find?old=1#top\">"
                        "<input name=q value=\"a \"><input type=checkbox name=c value=on checked>"
                        "<input type=checkbox name=off value=1><input type=radio name=r value=x>"
                        "<input type=radio name=r value=y checked>"
                        "<select name=s><option>A<option>B<option>C</select>"
                        "<input type=submit name=go value=Go></form>");
  ASSERT_NE(form, nullptr);
  hh::PointAt(ctx_->app, WidgetOf(form, "q"));
  // Control-E moves the cursor to the end of the line, so "a " and "b c" join to "a b c". Without
  // it the new text would land in front.
  hh::SendKey(dpy_, XK_e, XK_Control_L);
  TypeInto(WidgetOf(form, "q"), "b c");
  EXPECT_EQ(Text(WidgetOf(form, "q")), "a b c");
  ClickOn(WidgetOf(form, "go"));
  const std::string log = Submissions();
  // The unchecked box gives no pair, and the select gives its first option though nobody chose
  // one.
  EXPECT_EQ(log, "GET /find?q=a+b+c&c=on&r=y&s=A&go=Go\n\n");
  const std::string expected = base + "find?q=a+b+c&c=on&r=y&s=A&go=Go#top";
  Wait([&] { return Showing(head_, expected); });
}

// POST sends the data as the body with its content lines; the request's
// URL keeps the action's query.
TEST_F(FormTest, PostSendsABody) {
  Start();
  const std::string base = Serve();
  // The hidden input's name and value both need escaping, and in different ways: the blank in the
  // name becomes %20 and the plus in the value %2B.
  HTMLForm *form = Open("<form method=post action=\"" + base + "post?k=1\">"
                        "<input type=hidden name=\"a b\" value=\"1+1\"><textarea name=t>x</textarea>"
                        "<input type=submit name=go value=Go></form>");
  ASSERT_NE(form, nullptr);
  hh::PointAt(ctx_->app, WidgetOf(form, "t"));
  // Control-End goes to the end of the whole text, so "yz" follows the "x" that the page supplied.
  hh::SendKey(dpy_, XK_End, XK_Control_L);
  hh::TypeText(dpy_, "yz");
  Settle(30);
  ClickOn(WidgetOf(form, "go"));
  // The length counts the escaped data: a%20b=1%2B1 has 11 bytes, t=xyz and go=Go have 5 each, and
  // two ampersands make 23.
  EXPECT_EQ(Submissions(),
            "POST /post?k=1\ncontent-type: application/x-www-form-urlencoded\ncontent-length: 23\n"
            "body: a%20b=1%2B1&t=xyz&go=Go\n\n");
}

// Reset gives every control its first value back, whatever was typed or
// clicked; Return in a field then submits what reset restored.
TEST_F(FormTest, ResetAfterTypingRestoresTheFirstValues) {
  Start();
  const std::string base = Serve();
  HTMLForm *form = Open("<form action=\"" + base + "r\"><input name=q value=first>"
                        "<input type=checkbox name=c value=1><input type=radio name=r value=a>"
                        "<input type=radio name=r value=b><textarea name=t>text</textarea>"
                        "<input type=reset></form>");
  ASSERT_NE(form, nullptr);
  TypeInto(WidgetOf(form, "q"), "more");
  TypeInto(WidgetOf(form, "t"), "typed");
  ClickOn(WidgetOf(form, "c"));
  HTMLInput *second = InputNamed(form, "r");
  // Both buttons are named "r" and InputNamed finds the first, so the second is reached as the
  // next input in the form.
  second = HTMLFormNextInput(second);
  ClickOn(HTMLInputWidget(second));
  std::string changed;
  ASSERT_TRUE(HTMLFormData(form, nullptr, &changed));
  // Proves that the form really changed; otherwise the check after the reset would pass even if
  // reset did nothing.
  EXPECT_NE(changed, "q=first&r=a&t=text") << "typing and clicking changed the form";
  EXPECT_TRUE(Contains(changed, "r=b") && Contains(changed, "c=1")) << changed;
  HTMLInput *reset = nullptr;
  // The reset button has no name to search for, but it is the form's last input, so the walk ends
  // with it.
  for (HTMLInput *i = HTMLFormFirstInput(form); i != nullptr; i = HTMLFormNextInput(i)) reset = i;
  ClickOn(HTMLInputWidget(reset));
  std::string data;
  ASSERT_TRUE(HTMLFormData(form, nullptr, &data));
  // The checkbox starts off and so gives no pair. Neither radio button is checked in the page, so
  // the first one comes back on.
  EXPECT_EQ(data, "q=first&r=a&t=text");
  hh::PointAt(ctx_->app, WidgetOf(form, "q"));
  // Return submits without an activating button, so the request holds the same data as the check
  // above.
  hh::SendKey(dpy_, XK_Return);
  EXPECT_EQ(Submissions(), "GET /r?q=first&r=a&t=text\n\n");
}

// A click at (12, 34) in an image input submits its position.
TEST_F(FormTest, ImageInputSubmitsTheClick) {
  Start();
  const std::string base = Serve();
  const std::string gif = dir_ + "/map.gif";
  // The picture must exist before the page asks for it, and be larger than (12, 34) so that the
  // click falls inside.
  ASSERT_EQ(std::system((std::string(kConvert) + " -size 60x50 xc:green '" + gif + "'").c_str()), 0);
  Open("<form action=\"" + base + "img\"><input type=hidden name=h value=1>"
       "<input type=image name=map src=\"" + base + "map.gif\"></form>");
  HTMLInfo *info = Shown(head_);
  // Waits until the image has settled, because the position read next has to be the final one.
  Wait([&] { return HTMLInlinesSettled(info); });
  const std::string boxes = HTMLDumpBoxes(info);
  const size_t at = boxes.find("image ");
  ASSERT_NE(at, std::string::npos) << boxes;
  int x = 0, y = 0;
  // The dump gives the box's place in page coordinates, which saves searching the box tree for the
  // image.
  ASSERT_EQ(std::sscanf(boxes.c_str() + at, "image %d %d", &x, &y), 2);
  int ox, oy, rx, ry;
  Window child;
  GUIGetDrawOrigin(info->gui, &ox, &oy);
  // Subtracting the draw origin turns page coordinates into window ones, and the server then turns
  // those into root coordinates, which the fake pointer motion needs.
  XTranslateCoordinates(dpy_, GUIGetWindow(info->gui), DefaultRootWindow(dpy_), x + 12 - ox, y + 34 - oy, &rx,
                        &ry, &child);
  XTestFakeMotionEvent(dpy_, -1, rx, ry, CurrentTime);
  XTestFakeButtonEvent(dpy_, 1, True, CurrentTime);
  XTestFakeButtonEvent(dpy_, 1, False, CurrentTime);
  // Makes sure that the server has taken the fake events before the test starts to wait for their
  // effect.
  XSync(dpy_, False);
  // The position counts from the image's top left corner and comes as two pairs named after the
  // input.
  EXPECT_EQ(Submissions(), "GET /img?h=1&map.x=12&map.y=34\n\n");
}

// A choice in the menu of a select changes what it submits.
TEST_F(FormTest, ChoosingFromASelect) {
  Start();
  const std::string base = Serve();
  HTMLForm *form = Open("<form action=\"" + base + "sel\"><select name=s><option>A<option>B<option>C</select>"
                        "<select name=m multiple><option selected>x<option>y<option>z</select>"
                        "<input type=submit></form>");
  ASSERT_NE(form, nullptr);
  // Press on the menu button, let go over an entry.
  auto choose = [&](const char *name, int entry) {
    Widget button = WidgetOf(form, name);
    ASSERT_NE(button, nullptr);
    hh::PointAt(ctx_->app, button);
    // Only the press is sent here. The menu stays up while the button is held, and the release
    // comes after the pointer has moved.
    XTestFakeButtonEvent(dpy_, 1, True, CurrentTime);
    Settle(60);
    Widget menu = XtNameToWidget(button, "simplemenu");
    ASSERT_NE(menu, nullptr);
    WidgetList children;
    Cardinal n;
    // The list belongs to the menu and must not be freed.
    XtVaGetValues(menu, XtNchildren, &children, XtNnumChildren, &n, nullptr);
    ASSERT_LT(static_cast<Cardinal>(entry), n);
    Widget e = children[entry];
    int rx, ry;
    Window child;
    // The entry's place is relative to the menu's window. The point is 5 pixels in from the left
    // and halfway down the entry.
    XTranslateCoordinates(dpy_, XtWindow(menu), DefaultRootWindow(dpy_), e->core.x + 5,
                          e->core.y + e->core.height / 2, &rx, &ry, &child);
    XTestFakeMotionEvent(dpy_, -1, rx, ry, CurrentTime);
    Settle(30);
    // Letting go over the entry is what chooses it. The pauses give the menu time to follow each
    // step.
    XTestFakeButtonEvent(dpy_, 1, False, CurrentTime);
    Settle(60);
  };
  // Entry 2 is the third option. In the single select C replaces A; in the multiple one z joins x,
  // which the page had already selected.
  choose("s", 2);
  choose("m", 2);
  std::string data;
  ASSERT_TRUE(HTMLFormData(form, nullptr, &data));
  EXPECT_EQ(data, "s=C&m=x&m=z");
  // Taken from the widget and not to be freed. It shows that the button's label follows the
  // choice.
  String label = nullptr;
  XtVaGetValues(WidgetOf(form, "s"), XtNlabel, &label, nullptr);
  EXPECT_STREQ(label, "C");
  // Entry 0 is x, which is already selected, so choosing it again turns it off and leaves z.
  choose("m", 0);
  ASSERT_TRUE(HTMLFormData(form, nullptr, &data));
  EXPECT_EQ(data, "s=C&m=z") << "a multiple select deselects a chosen selected option";
}

// A password is typed and submitted, but never drawn, never in the URL the
// browser shows or logs, and an http: action says that it goes unencrypted.
TEST_F(FormTest, PasswordsStayOutOfSight) {
  Start({}, "vorlane.urlLogFile: " + TestTempDir() + "/urls.log\n");
  const std::string base = Serve();
  HTMLForm *form = Open("<form action=\"" + base + "login?x=1\"><input name=u value=me>"
                        "<input type=password name=p><input type=submit name=go value=Go></form>");
  ASSERT_NE(form, nullptr);
  Widget field = WidgetOf(form, "p");
  ASSERT_NE(field, nullptr);
  XSync(dpy_, False);
  Settle(30);
  // Reads every pixel of the field's window, so that even a moved cursor would count as a
  // difference.
  auto pixels = [&] {
    XImage *img = XGetImage(dpy_, XtWindow(field), 0, 0, field->core.width, field->core.height, AllPlanes, ZPixmap);
    std::vector<unsigned long> px;
    for (int y = 0; y < img->height; y++)
      for (int x = 0; x < img->width; x++) px.push_back(XGetPixel(img, x, y));
    XDestroyImage(img);
    return px;
  };
  // The pointer is moved in before the first picture is taken, so that a change caused by its
  // arrival is not mistaken for drawn text.
  hh::PointAt(ctx_->app, field);
  Settle(30);
  const std::vector<unsigned long> before = pixels();
  TypeInto(field, "secret");
  EXPECT_EQ(pixels(), before) << "nothing of the password is drawn";
  // What the message line says as the click is handled (the fetch's own
  // messages follow).
  std::string said;
  // Xt runs callbacks in the order they were added, so this one comes after those already on the
  // button and sees the message they left.
  XtAddCallback(
      WidgetOf(form, "go"), XtNcallback,
      [](Widget, XtPointer closure, XtPointer) {
        // An Xt callback is a plain function, so the lambda captures nothing and gets the test
        // through the closure.
        auto *t = static_cast<FormTest *>(closure);
        *t->said_ = t->Message();
      },
      this);
  // Has to be set before the click, since the callback writes through it.
  said_ = &said;
  ClickOn(WidgetOf(form, "go"));
  EXPECT_EQ(said, "Sending a password unencrypted");
  // The password does go to the server; only what the browser shows is cut.
  EXPECT_EQ(Submissions(), "GET /login?u=me&p=secret&go=Go\n\n");
  // The shown URL ends before the query, so the user name is gone from it as well as the password.
  Wait([&] { return Showing(head_, base + "login"); });
  EXPECT_FALSE(Contains(StackGetCurrentURL(head_->stack), "secret"));
}

// An internal action gets the data as its body, whatever the method, with
// the page's URL as the base and the user's click behind it.
TEST_F(FormTest, AnInternalActionGetsABody) {
  Start();
  // The scheme has to be known before the form's action is used.
  ProtocolRegister(ctx_, &kRecordHooks);
  recorded = Recorded();
  // No method is given, which for a web action would put the data into the URL; here it has to
  // arrive as a body.
  HTMLForm *form = Open("<form action=x-formtest:void><input name=To value=\"a@b\">"
                        "<textarea name=Message>hi</textarea><input type=submit name=SendMail value=\"Send mail\">"
                        "</form>");
  ASSERT_NE(form, nullptr);
  ClickOn(WidgetOf(form, "SendMail"));
  Wait([&] { return recorded.count > 0; });
  // The URL arrives just as the action was written, with no query added to it.
  EXPECT_EQ(recorded.url, "x-formtest:void");
  EXPECT_EQ(recorded.body, "To=a%40b&Message=hi&SendMail=Send+mail");
  EXPECT_EQ(recorded.base, "file:" + dir_ + "/form.html");
  EXPECT_TRUE(recorded.user_action);
}

// The head's own Close button takes the page with it while its click is
// being dispatched, so the controls' widgets go after the document.
TEST_F(FormTest, ClosingTheHeadByItsButton) {
  Start();
  HTMLForm *form = Open("<form action=x><input name=q><input type=checkbox name=c><select name=s><option>A</select>"
                        "<textarea name=t></textarea><input type=submit></form>");
  ASSERT_NE(form, nullptr);
  ClickOn(head_->quit);
  Settle();
  EXPECT_TRUE(ctx_->browser->heads.Empty());
}

// The X windows on the document's canvas.
int CanvasWindows(Display *dpy, GUI *gui) {
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(dpy, GUIGetWindow(gui), &root, &parent, &children, &n)) return -1;
  if (children != nullptr) XFree(children);
  return static_cast<int>(n);
}

// A page of 2 000 text fields: only the controls near the view have widgets
// (and so X windows). One scrolled into view takes typing; a field typed into
// and scrolled far away keeps its text, a changed password keeps its widget,
// a radio button clicked far from its group's checked one turns that off;
// all of it reaches the server.
TEST_F(FormTest, ManyFieldsMakeWindowsOnlyNearTheView) {
  Start();
  const std::string base = Serve();
  constexpr int kFields = 2000;
  std::string page = "<form method=post action=\"" + base + "many\">"
                     "<input type=password name=p><input type=radio name=r value=a checked><br>";
  for (int i = 0; i < kFields; i++)
    page += "<input name=f" + std::to_string(i) + " value=v" + std::to_string(i) + "><br>\n";
  page += "<input type=radio name=r value=b><input type=submit name=go value=Go></form>";
  HTMLForm *form = Open(page);
  ASSERT_NE(form, nullptr);
  GUI *gui = Shown(head_)->gui;
  const int at_top = CanvasWindows(dpy_, gui);
  EXPECT_GT(at_top, 5);
  EXPECT_LT(at_top, 150) << "windows for controls far below the view";
  EXPECT_EQ(HTMLInputWidget(InputNamed(form, "f1999")), nullptr);
  TypeInto(WidgetOf(form, "f0"), "top");
  TypeInto(WidgetOf(form, "p"), "pw");

  // Down the page in ten jumps, more controls shown on the way than have
  // widgets at a time.
  int width = 0, height = 0;
  ASSERT_TRUE(GUIGetDimensions(gui, &width, &height));
  for (int k = 1; k <= 10; k++) {
    GUISetScrollPosition(gui, 0, -k * (height / 10));
    Settle(20);
  }
  Wait([&] { return HTMLInputWidget(InputNamed(form, "f1999")) != nullptr; });
  Settle();
  EXPECT_LT(CanvasWindows(dpy_, gui), 150) << "the controls left behind keep their windows";
  EXPECT_EQ(HTMLInputWidget(InputNamed(form, "f0")), nullptr) << "a field far above keeps its widget";
  EXPECT_NE(HTMLInputWidget(InputNamed(form, "p")), nullptr) << "a changed password is kept in its widget only";
  TypeInto(WidgetOf(form, "f1999"), "end");
  EXPECT_EQ(Text(WidgetOf(form, "f1999")), "endv1999");
  ClickOn(HTMLInputWidget(HTMLFormNextInput(InputNamed(form, "f1999"))));
  std::string data;
  ASSERT_TRUE(HTMLFormData(form, nullptr, &data));
  EXPECT_TRUE(Contains(data, "p=pw&f0=topv0&f1=v1&")) << data.substr(0, 200);
  EXPECT_TRUE(Contains(data, "&f1998=v1998&f1999=endv1999&r=b")) << data.substr(data.size() - 200);
  EXPECT_FALSE(Contains(data, "r=a"));

  // Back at the top the field shows what was typed into it.
  GUISetScrollPosition(gui, 0, 0);
  Wait([&] { return HTMLInputWidget(InputNamed(form, "f0")) != nullptr; });
  EXPECT_EQ(Text(WidgetOf(form, "f0")), "topv0");

  // Laid out anew for a resized window, the page keeps what was typed into
  // fields with widgets and without (the password is not kept).
  GUISetScrollPosition(gui, 0, -INT_MAX / 2);
  Settle();
  HTMLInfo *before = Shown(head_);
  XtVaSetValues(head_->shell, XtNwidth, 700, XtNheight, 500, nullptr);
  Wait([&] { return Shown(head_) != nullptr && Shown(head_) != before && Shown(head_)->ended; });
  Settle();
  ASSERT_EQ(Forms(Shown(head_)).size(), 1u);
  form = Forms(Shown(head_))[0];
  gui = Shown(head_)->gui;
  ASSERT_TRUE(HTMLFormData(form, nullptr, &data));
  EXPECT_TRUE(Contains(data, "p=&f0=topv0&f1=v1&")) << data.substr(0, 200);
  EXPECT_TRUE(Contains(data, "&f1999=endv1999&r=b")) << data.substr(data.size() - 200);
  GUISetScrollPosition(gui, 0, 0);
  Wait([&] { return HTMLInputWidget(InputNamed(form, "p")) != nullptr; });
  Settle();
  TypeInto(WidgetOf(form, "p"), "pw");
  GUISetScrollPosition(gui, 0, -INT_MAX / 2);
  Wait([&] { return HTMLInputWidget(InputNamed(form, "go")) != nullptr; });
  Settle();
  ClickOn(WidgetOf(form, "go"));
  const std::string log = Submissions();
  EXPECT_TRUE(Contains(log, "body: p=pw&f0=topv0&f1=v1&")) << log.substr(0, 300);
  EXPECT_TRUE(Contains(log, "&f1999=endv1999&r=b&go=Go\n")) << log.substr(log.size() - 300);
}

// Back to a page of a form gives its controls what the user had given them,
// whether they get their widgets at once or only once scrolled into view.
TEST_F(FormTest, BackKeepsWhatWasTyped) {
  Start();
  std::string page = "<form action=x><input name=top value=a><input type=checkbox name=c value=1><br>";
  for (int i = 0; i < 300; i++) page += "<input type=hidden name=h value=" + std::to_string(i) + ">line<br>\n";
  page += "<textarea name=t>b</textarea></form>";
  HTMLForm *form = Open(page);
  ASSERT_NE(form, nullptr);
  TypeInto(WidgetOf(form, "top"), "typed");
  ClickOn(WidgetOf(form, "c"));
  GUI *gui = Shown(head_)->gui;
  GUISetScrollPosition(gui, 0, -INT_MAX / 2);
  Wait([&] { return HTMLInputWidget(InputNamed(form, "t")) != nullptr; });
  TypeInto(WidgetOf(form, "t"), "more");
  GUISetScrollPosition(gui, 0, 0);
  Settle();
  Load(head_, File("other.html", "<title>other</title>other"));
  StackBack(head_->stack);
  Wait([&] { return Shown(head_) != nullptr && Forms(Shown(head_)).size() == 1 && Shown(head_)->ended; });
  Settle();
  form = Forms(Shown(head_))[0];
  ASSERT_NE(HTMLInputWidget(InputNamed(form, "top")), nullptr);
  EXPECT_EQ(Text(WidgetOf(form, "top")), "typeda");
  EXPECT_EQ(HTMLInputWidget(InputNamed(form, "t")), nullptr) << "the text area far below has no widget yet";
  std::string data;
  ASSERT_TRUE(HTMLFormData(form, nullptr, &data));
  EXPECT_TRUE(Contains(data, "top=typeda&c=1&h=0&")) << data.substr(0, 100);
  EXPECT_TRUE(Contains(data, "&h=299&t=moreb")) << data.substr(data.size() - 100);
}

// What the history keeps of a page (its scroll place and form values) is
// the entry's own: going back and forth between two pages many times grows
// no pool of the renderer, and each return still brings the typed text back.
TEST_F(FormTest, BackAndForthKeepsTypedTextWithoutGrowingTheClassPool) {
  Start();
  std::string page = "<form action=x><input name=top value=a><br>";
  for (int i = 0; i < 60; i++) page += "<input name=f" + std::to_string(i) + " value=v><br>\n";
  page += "</form>";
  HTMLForm *form = Open(page);
  ASSERT_NE(form, nullptr);
  TypeInto(WidgetOf(form, "top"), "typed");
  const std::string form_url = StackGetCurrentURL(head_->stack);
  const std::string other = File("other.html", "<title>other</title>other");
  Load(head_, other);
  MemPool *class_pool = Shown(head_)->klass->pool;
  auto back_to_form = [&] {
    StackBack(head_->stack);
    Wait([&] { return Showing(head_, form_url) && Shown(head_) != nullptr && Shown(head_)->ended &&
                      Forms(Shown(head_)).size() == 1; });
    Settle(30);
    return Forms(Shown(head_))[0];
  };
  size_t after_first = 0;
  for (int round = 0; round < 25; round++) {
    form = back_to_form();
    ASSERT_EQ(Text(WidgetOf(form, "top")), "typeda") << "round " << round;
    StackForward(head_->stack);
    Wait([&] { return Showing(head_, other) && Shown(head_) != nullptr && Shown(head_)->ended; });
    if (round == 0) after_first = MPTotalBytes(class_pool);
  }
  EXPECT_EQ(MPTotalBytes(class_pool), after_first);
  form = back_to_form();
  EXPECT_EQ(Text(WidgetOf(form, "top")), "typeda");
}

// The source view switched on and off brings the page back as the user
// left it: its saved state is lent to the new page, which keeps a copy of
// its own (the history frees the one it lent once the page has started).
TEST_F(FormTest, SourceViewOnAndOffKeepsTypedText) {
  Start();
  HTMLForm *form = Open("<form action=x><input name=q value=first></form>");
  ASSERT_NE(form, nullptr);
  TypeInto(WidgetOf(form, "q"), "typed");
  const RenderHooks *plain = RenderFind(ctx_, "text/plain");
  ASSERT_NE(plain, nullptr);
  StackSetRenderHooks(head_->stack, plain);
  StackRedisplay(head_->stack);
  Wait([&] { return head_->stack->pending == nullptr && StackGetRender(head_->stack) != nullptr &&
                    Shown(head_) == nullptr; });
  StackSetRenderHooks(head_->stack, nullptr);
  StackRedisplay(head_->stack);
  Wait([&] { return head_->stack->pending == nullptr && Shown(head_) != nullptr && Shown(head_)->ended &&
                    Forms(Shown(head_)).size() == 1; });
  Settle();
  EXPECT_EQ(Text(WidgetOf(Forms(Shown(head_))[0], "q")), "typedfirst");
}

// A resized window lays its page out anew: what the user typed and clicked
// stays, apart from a password, which is not kept.
TEST_F(FormTest, ResizeKeepsWhatWasTyped) {
  Start();
  // The first field sits in a table cell, so restoring has to reach controls in nested layouts
  // too.
  HTMLForm *form = Open("<form action=x><table><tr><td><input name=q value=first></table>"
                        "<textarea name=t>text</textarea><input type=checkbox name=c value=1>"
                        "<input type=radio name=r value=a><input type=radio name=r value=b>"
                        "<input type=password name=p></form>");
  ASSERT_NE(form, nullptr);
  // Kept only to be compared with later; the document it points at is replaced by the resize.
  HTMLInfo *before = Shown(head_);
  TypeInto(WidgetOf(form, "q"), "typed");
  TypeInto(WidgetOf(form, "t"), "more");
  TypeInto(WidgetOf(form, "p"), "secret");
  ClickOn(WidgetOf(form, "c"));
  ClickOn(HTMLInputWidget(HTMLFormNextInput(InputNamed(form, "r"))));
  std::string typed;
  ASSERT_TRUE(HTMLFormData(form, nullptr, &typed));
  // The password is present before the resize, so its absence afterwards comes from the new
  // layout.
  EXPECT_EQ(typed, "q=typedfirst&t=moretext&c=1&r=b&p=secret");
  XtVaSetValues(head_->shell, XtNwidth, 700, XtNheight, 500, nullptr);
  // A different pointer shows that the page was laid out anew, and "ended" that all of it has been
  // read.
  Wait([&] { return Shown(head_) != nullptr && Shown(head_) != before && Shown(head_)->ended; });
  Settle();
  // The form has to be looked up again, because the old pointer belongs to the replaced document.
  const std::vector<HTMLForm *> forms = Forms(Shown(head_));
  ASSERT_EQ(forms.size(), 1u);
  std::string data;
  ASSERT_TRUE(HTMLFormData(forms[0], nullptr, &data));
  // The password's pair is still there, but empty; every other control has kept its changed state.
  EXPECT_EQ(data, "q=typedfirst&t=moretext&c=1&r=b&p=");
}

}  // namespace

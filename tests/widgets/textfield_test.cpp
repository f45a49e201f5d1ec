/*
 * Drives text fields on a live X display with typed keys, clicks, drags and pastes, then compares
 * their text, insertion point, layout and window pixels with expected values. Make creates a field
 * in a shell of its own and waits until it is exposed; MakeFocused also gives it the keyboard.
 * Shells stay in shells_ until TearDown, unless DropLast removes the newest one early. The
 * selection tests also play a second X client from the same thread, so they poll its connection
 * inside TestRunUntil while the application's own loop keeps running.
 */
#include "widgets/textfield_helpers.h"

#include <X11/Xmu/Atoms.h>

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "widgets/TextField.h"

using namespace tfh;

namespace {

XtAppContext g_app;
Display *g_dpy;
// Loaded once for the suite and used twice over: the fields draw with it, and the tests measure
// with it to work out where glyphs, clicks and drags must land.
XFontStruct *g_font;

class TextFieldTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_dpy = TestOpenDisplay(&g_app, "tftest", "TFTest");
    ASSERT_NE(g_dpy, nullptr);
    g_font = XLoadQueryFont(g_dpy, "fixed");
    ASSERT_NE(g_font, nullptr);
  }

  void TearDown() override {
    for (Widget s : shells_) XtDestroyWidget(s);
    Pump(g_app, g_dpy);
  }

  // A realized, exposed field in a shell of its own at (10, y).
  Widget Make(int y, std::vector<Arg> args = {}) {
    Widget shell = XtVaAppCreateShell("tftest", "TFTest", applicationShellWidgetClass, g_dpy,
                                      XtNx, 10, XtNy, y, nullptr);
    shells_.push_back(shell);
    Arg font;
    XtSetArg(font, XtNfont, g_font);
    // The default font goes in front, so that a caller's own XtNfont comes later in the list and
    // takes effect, as CaretFollowsEditsInAProportionalFont needs.
    args.insert(args.begin(), font);
    Widget field = XtCreateManagedWidget("field", textFieldWidgetClass, shell, args.data(),
                                         static_cast<Cardinal>(args.size()));
    // EXPECT and not ASSERT, because gtest's fatal assertions return without a value and cannot be
    // used in a function that returns a Widget.
    EXPECT_TRUE(RealizeAndWait(g_app, shell, field));
    Pump(g_app, g_dpy);
    return field;
  }

  // Destroys the shell made last.
  void DropLast() {
    XtDestroyWidget(shells_.back());
    shells_.pop_back();
    Pump(g_app, g_dpy);
  }

  Widget MakeFocused(std::vector<Arg> args = {}) {
    Widget field = Make(10, std::move(args));
    Focus(g_app, g_dpy, XtWindow(field));
    return field;
  }

  static std::string Text(Widget w) {
    return TestFieldText(w);
  }

  static int Insert(Widget w) {
    int pos = -1;
    XtVaGetValues(w, XtNinsertPosition, &pos, nullptr);
    return pos;
  }

  // The field's geometry and selection as they are now.
  static TextFieldLayout Layout(Widget w) {
    // Zeroed first, so a failed query yields zeros and not stray values. The result is a copy:
    // after an edit it is out of date and Layout must be called again. Its buffer member is the
    // address of the field's own text, which the password tests depend on.
    TextFieldLayout layout{};
    EXPECT_TRUE(TextFieldGetLayout(w, &layout));
    return layout;
  }

  // Window x of text coordinate x' (the field is not scrolled).
  static int At(Widget w, int text_x) { return Layout(w).margin + text_x; }
  static int Y(Widget w) { return w->core.height / 2; }

  std::vector<Widget> shells_;
};

// An Arg holds only the value given, so a string passed through here is just a pointer and must
// live until the widget has been created. The literals used in these tests do. The cast is there
// because XtSetArg stores the name as a non-const String.
Arg A(const char *name, XtArgVal value) {
  Arg a;
  XtSetArg(a, const_cast<String>(name), value);
  return a;
}

TEST_F(TextFieldTest, TypedTextIsInsertedAtTheCaret) {
  Widget f = MakeFocused();
  Type(g_app, g_dpy, "hello world");
  EXPECT_EQ(Text(f), "hello world");
  EXPECT_EQ(Insert(f), 11);
  // From the start of the line, "x" gives "xhello world"; Right steps over the "h" and BackSpace
  // removes it. Control-D then deletes the "e" and Control-K everything after the caret, which
  // leaves "x" for Control-U to clear.
  Ctrl(g_app, g_dpy, XK_a);
  Type(g_app, g_dpy, "x");
  Key(g_app, g_dpy, XK_Right);
  Key(g_app, g_dpy, XK_BackSpace);
  EXPECT_EQ(Text(f), "xello world");
  Ctrl(g_app, g_dpy, XK_d);
  Ctrl(g_app, g_dpy, XK_k);
  EXPECT_EQ(Text(f), "x");
  Ctrl(g_app, g_dpy, XK_u);
  EXPECT_EQ(Text(f), "");
  EXPECT_EQ(Insert(f), 0);
}

TEST_F(TextFieldTest, LimitedLengthDropsWhatDoesNotFit) {
  Widget f = MakeFocused({A(XtNlength, 5), A(XtNstring, reinterpret_cast<XtArgVal>("abcde"))});
  // An initial string leaves the caret at 0, whereas TextFieldSetString puts it at the end. Typing
  // at the front of a full field therefore shifts the text and drops its last byte, while typing
  // at its end has no room and changes nothing.
  EXPECT_EQ(Insert(f), 0);
  Type(g_app, g_dpy, "x");
  EXPECT_EQ(Text(f), "xabcd");
  EXPECT_EQ(Insert(f), 1);
  Ctrl(g_app, g_dpy, XK_e);
  Type(g_app, g_dpy, "yz");
  EXPECT_EQ(Text(f), "xabcd");
  Key(g_app, g_dpy, XK_BackSpace);
  Key(g_app, g_dpy, XK_BackSpace);
  // Two BackSpaces have left "xab", so there is room for two bytes: "1" and "2" give "12xab", and
  // "3" then pushes out the "b".
  Ctrl(g_app, g_dpy, XK_a);
  Type(g_app, g_dpy, "123");  // the third pushes the last byte out
  EXPECT_EQ(Text(f), "123xa");
  EXPECT_EQ(Insert(f), 3);
  TextFieldSetString(f, "0123456789");
  EXPECT_EQ(Text(f), "01234");
}

TEST_F(TextFieldTest, LongerInitialStringRaisesTheLimit) {
  Widget f = MakeFocused(
      {A(XtNlength, 5), A(XtNstring, reinterpret_cast<XtArgVal>("0123456789"))});
  int length = 0;
  XtVaGetValues(f, XtNlength, &length, nullptr);
  // The limit was given as 5, but the ten initial bytes are kept whole and the resource reads back
  // as 10. That is the limit from then on, so the "x" typed at the end is dropped.
  EXPECT_EQ(length, 10);
  EXPECT_EQ(Text(f), "0123456789");
  Ctrl(g_app, g_dpy, XK_e);
  Type(g_app, g_dpy, "x");
  EXPECT_EQ(Text(f), "0123456789");
}

// A limit far beyond what is typed (a form's maximum length comes from the
// document) neither reserves it up front nor overflows.
TEST_F(TextFieldTest, HugeLimitsCostNothingUntilUsed) {
  // INT_MAX plus one for a terminator overflows an int, and so does twice 1 << 30, so these limits
  // probe the buffer arithmetic at its edges. The third is an ordinary large value.
  for (int limit : {INT_MAX, 1 << 30, 100000}) {
    Widget f = MakeFocused({A(XtNlength, limit)});
    EXPECT_LE(Layout(f).buffer_size, 4097) << limit;
    Type(g_app, g_dpy, "abc");
    std::string big(10000, 'z');
    TextFieldSetString(f, big.c_str());
    EXPECT_EQ(Text(f), big) << limit;
    Ctrl(g_app, g_dpy, XK_a);
    Type(g_app, g_dpy, "x");
    EXPECT_EQ(Text(f), "x" + big) << limit;
    EXPECT_LE(Layout(f).buffer_size, 2 * 10001) << limit;  // grown by doubling, not to the limit
    DropLast();
  }
  // The limit itself still holds once the buffer has grown towards it.
  Widget f = MakeFocused({A(XtNlength, 5000)});
  // TextFieldSetString cuts the 6000 bytes to the limit of 5000 and leaves the caret at the end,
  // so the "q" typed next finds no room.
  TextFieldSetString(f, std::string(6000, 'y').c_str());
  EXPECT_EQ(Text(f), std::string(5000, 'y'));
  Type(g_app, g_dpy, "q");
  EXPECT_EQ(Text(f), std::string(5000, 'y'));
}

TEST_F(TextFieldTest, TransposeChars) {
  // Control-T swaps the bytes on either side of the caret and moves the caret past both: "abc" at
  // 2 becomes "acb" at 3. With no byte on one side, as at 0 or at the end of the text, neither
  // text nor caret changes.
  struct Case {
    const char *text;
    int caret;
    const char *after;
    int caret_after;
  } cases[] = {
      {"ab", 1, "ba", 2}, {"ab", 0, "ab", 0}, {"ab", 2, "ab", 2},
      {"abc", 1, "bac", 2}, {"abc", 2, "acb", 3}, {"a", 1, "a", 1},
  };
  Widget f = MakeFocused();
  for (const Case &c : cases) {
    TextFieldSetString(f, c.text);
    XtVaSetValues(f, XtNinsertPosition, c.caret, nullptr);
    Ctrl(g_app, g_dpy, XK_t);
    EXPECT_EQ(Text(f), c.after) << c.text << " at " << c.caret;
    EXPECT_EQ(Insert(f), c.caret_after) << c.text << " at " << c.caret;
  }
}

TEST_F(TextFieldTest, ClickOnTheRightHalfOfAGlyphPlacesTheCaretAfterIt) {
  Widget f = Make(10, {A(XtNstring, reinterpret_cast<XtArgVal>("abcd"))});
  int cw = XTextWidth(g_font, "a", 1);
  // At four pixels or more, cw / 2 - 1 is at least 1, so the second case differs from the first.
  // For a width of 6 the table reads: 2 gives index 0, 3 and 8 give 1, 9 gives 2, and 23 and 44
  // give 4. A click beyond the text lands at its end.
  ASSERT_GE(cw, 4);
  struct Case {
    int x;
    int index;
  } cases[] = {
      {0, 0},          {cw / 2 - 1, 0},     {cw / 2, 1},          {cw + cw / 2 - 1, 1},
      {cw + cw / 2, 2}, {4 * cw - 1, 4},    {4 * cw + 20, 4},
  };
  for (const Case &c : cases) {
    Click(g_app, f, At(f, c.x), Y(f));
    EXPECT_EQ(Insert(f), c.index) << "x' = " << c.x;
  }
}

TEST_F(TextFieldTest, ControlBytesAreDroppedAndLatin1IsAccepted) {
  Widget f = MakeFocused();
  Key(g_app, g_dpy, XK_Escape);
  Ctrl(g_app, g_dpy, XK_z);
  Key(g_app, g_dpy, XK_Tab);
  EXPECT_EQ(Text(f), "");
  // Give a spare key code the keysym eacute, as an ISO 8859-1 keyboard would.
  int min_code, max_code;
  XDisplayKeycodes(g_dpy, &min_code, &max_code);
  int spare = 0;
  // Searches downwards for a key code with no keysym in any of its columns and stops at the first
  // one. X key codes start at 8, so 0 can stand for "none found".
  for (int code = max_code; code >= min_code && !spare; code--) {
    int per = 0;
    KeySym *syms = XGetKeyboardMapping(g_dpy, static_cast<KeyCode>(code), 1, &per);
    bool empty = true;
    for (int i = 0; i < per; i++) empty = empty && syms[i] == NoSymbol;
    XFree(syms);
    if (empty) spare = code;
  }
  ASSERT_NE(spare, 0);
  KeySym eacute = XK_eacute;
  XChangeKeyboardMapping(g_dpy, spare, 1, &eacute, 1);
  // The new mapping reaches this client as an event. It has to be handled before the key is sent,
  // or the press would be looked up in the old table.
  Pump(g_app, g_dpy);
  TestRunFor(g_app, 100);
  Key(g_app, g_dpy, XK_eacute);
  EXPECT_EQ(Text(f), "\xe9");
}

TEST_F(TextFieldTest, DeleteHighlightedNeedsPendingDelete) {
  int cw = XTextWidth(g_font, "a", 1);
  for (bool pending : {true, false}) {
    Widget f = MakeFocused({A(XtNpendingDelete, pending)});
    TextFieldSetString(f, "abcdef");
    Drag(g_app, f, At(f, cw), At(f, 4 * cw), Y(f));  // bytes 1..3: "bcd"
    // The selection is a half-open range: sel_start is the first selected byte and sel_end is one
    // past the last, so 1 and 4 cover "bcd".
    EXPECT_EQ(Layout(f).sel_start, 1);
    EXPECT_EQ(Layout(f).sel_end, 4);
    Ctrl(g_app, g_dpy, XK_w);
    if (pending) {
      EXPECT_EQ(Text(f), "aef");
      EXPECT_EQ(Insert(f), 1);
    } else {
      EXPECT_EQ(Text(f), "abcdef");
    }
    DropLast();
  }
}

TEST_F(TextFieldTest, TypingReplacesTheSelectionOnlyWithPendingDelete) {
  int cw = XTextWidth(g_font, "a", 1);
  struct Case {
    bool pending;
    const char *after;
  } cases[] = {{true, "axef"}, {false, "abcdxef"}};
  // With pending delete the "x" takes the place of "bcd". Without it the caret stands where the
  // drag ended, at 4, so "abcd" stays in front of the "x". The highlight goes in both cases, which
  // a negative sel_start shows.
  for (const Case &c : cases) {
    Widget f = MakeFocused({A(XtNpendingDelete, c.pending)});
    TextFieldSetString(f, "abcdef");
    Drag(g_app, f, At(f, cw), At(f, 4 * cw), Y(f));
    Type(g_app, g_dpy, "x");
    EXPECT_EQ(Text(f), c.after);
    EXPECT_LT(Layout(f).sel_start, 0);
    DropLast();
  }
}

Atom g_targets_type;
std::vector<Atom> g_targets;
bool g_targets_done;
// Copies the answer into globals, because the value belongs to the receiver of a selection and is
// released here with XtFree. A failed conversion brings a null value, which leaves g_targets
// empty. The done flag is set last, as the test waits on it.
void TargetsArrived(Widget, XtPointer, Atom *, Atom *type, XtPointer value, unsigned long *length,
                    int *) {
  g_targets_type = *type;
  g_targets.clear();
  if (value)
    for (unsigned long i = 0; i < *length; i++) g_targets.push_back(static_cast<Atom *>(value)[i]);
  XtFree(static_cast<char *>(value));
  g_targets_done = true;
}

TEST_F(TextFieldTest, SelectionGoesToPrimaryAndCutBufferAndPastesElsewhere) {
  int cw = XTextWidth(g_font, "a", 1);
  Widget source = Make(10, {A(XtNstring, reinterpret_cast<XtArgVal>("http://example.org/"))});
  Widget target = Make(80, {A(XtNstring, reinterpret_cast<XtArgVal>("[]"))});
  Drag(g_app, source, At(source, 0), At(source, 7 * cw), Y(source));
  EXPECT_EQ(CutBuffer0(g_dpy), "http://");
  EXPECT_EQ(XGetSelectionOwner(g_dpy, XA_PRIMARY), XtWindow(source));

  // Cleared before the request, since the answer comes through a callback whose timing the test
  // does not control.
  g_targets_done = false;
  XtGetSelectionValue(target, XA_PRIMARY, XA_TARGETS(g_dpy), TargetsArrived, nullptr,
                      XtLastTimestampProcessed(g_dpy));
  ASSERT_TRUE(TestRunUntil(g_app, [] { return g_targets_done; }));
  EXPECT_EQ(g_targets_type, XA_ATOM);
  EXPECT_NE(std::find(g_targets.begin(), g_targets.end(), XA_STRING), g_targets.end());
  EXPECT_NE(std::find(g_targets.begin(), g_targets.end(), XA_TIMESTAMP(g_dpy)), g_targets.end());

  // Button 2 between the brackets pastes there.
  Click(g_app, target, At(target, cw), Y(target), 2);
  // The pasted text arrives through the event loop some time after the click, so the test waits
  // for a change before comparing. Seven bytes go in at 1, which puts the caret at 8.
  ASSERT_TRUE(TestRunUntil(g_app, [&] { return Text(target) != "[]"; }));
  EXPECT_EQ(Text(target), "[http://]");
  EXPECT_EQ(Insert(target), 8);

  // Losing PRIMARY to the other field clears the first one's highlight.
  Drag(g_app, target, At(target, 0), At(target, 2 * cw), Y(target));
  EXPECT_EQ(XGetSelectionOwner(g_dpy, XA_PRIMARY), XtWindow(target));
  EXPECT_EQ(CutBuffer0(g_dpy), "[h");
  EXPECT_LT(Layout(source).sel_start, 0);
}

// What another client gets when it converts PRIMARY to target over the wire.
struct Converted {
  bool done = false;
  Atom type = None;
  int format = 0;
  std::vector<unsigned long> items;  // format 32
  std::string bytes;                 // format 8
};
Converted ConvertFromAnotherClient(const char *target) {
  Converted c;
  Display *dpy = XOpenDisplay(nullptr);
  Window win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
  Atom prop = XInternAtom(dpy, "RVWID_VALUE", False);
  XConvertSelection(dpy, XA_PRIMARY, XInternAtom(dpy, target, False), prop, win, CurrentTime);
  XFlush(dpy);
  // The requester and the field share one thread: the field can answer only while the
  // application's loop runs, so the private connection is polled from inside TestRunUntil. A
  // SelectionNotify whose property is None is a refusal and ends the wait with no data.
  TestRunUntil(g_app, [&] {
    XEvent ev;
    while (XPending(dpy)) {
      XNextEvent(dpy, &ev);
      if (ev.type != SelectionNotify) continue;
      c.done = true;
      if (ev.xselection.property == None) return true;
      unsigned long n = 0, after = 0;
      unsigned char *data = nullptr;
      // The length is counted in 32-bit units, so up to 4 MiB is fetched in one go, and True
      // deletes the property once it has been read.
      XGetWindowProperty(dpy, win, prop, 0, 1 << 20, True, AnyPropertyType, &c.type, &c.format,
                         &n, &after, &data);
      if (c.format == 8) c.bytes.assign(reinterpret_cast<char *>(data), n);
      // Xlib returns format-32 items as an array of long, even where a long has 64 bits, so they
      // are read as unsigned long and not as 32-bit integers.
      if (c.format == 32)
        for (unsigned long i = 0; i < n; i++)
          c.items.push_back(reinterpret_cast<unsigned long *>(data)[i]);
      if (data) XFree(data);
    }
    return c.done;
  });
  XCloseDisplay(dpy);
  return c;
}

// Besides STRING the field answers the standard targets through Xmu, with the
// time it took PRIMARY, and refuses what it cannot convert.
TEST_F(TextFieldTest, SelectionConvertsTheStandardTargets) {
  int cw = XTextWidth(g_font, "a", 1);
  Widget source = Make(10, {A(XtNstring, reinterpret_cast<XtArgVal>("abcdef"))});
  Drag(g_app, source, At(source, 0), At(source, 3 * cw), Y(source));
  ASSERT_EQ(XGetSelectionOwner(g_dpy, XA_PRIMARY), XtWindow(source));
  // The time at which the field took PRIMARY. It must be a real server time and not CurrentTime,
  // since the TIMESTAMP answers below are compared with it.
  Time taken = Layout(source).sel_time;
  ASSERT_NE(taken, static_cast<Time>(CurrentTime));

  Converted str = ConvertFromAnotherClient("STRING");
  EXPECT_EQ(str.type, XA_STRING);
  EXPECT_EQ(str.bytes, "abc");
  Converted stamp = ConvertFromAnotherClient("TIMESTAMP");
  EXPECT_EQ(stamp.type, XA_INTEGER);
  ASSERT_EQ(stamp.items.size(), 1u);
  EXPECT_EQ(stamp.items[0], taken);
  Converted targets = ConvertFromAnotherClient("TARGETS");
  EXPECT_EQ(targets.type, XA_ATOM);
  EXPECT_GE(targets.items.size(), 3u);
  // The answer carries the class name given when the shell was created, so finding "TFTest" in it
  // shows that it describes the field's own shell.
  Converted klass = ConvertFromAnotherClient("CLASS");
  EXPECT_EQ(klass.format, 8);
  EXPECT_NE(klass.bytes.find("TFTest"), std::string::npos);
  Converted refused = ConvertFromAnotherClient("UTF8_STRING");
  EXPECT_TRUE(refused.done);
  EXPECT_TRUE(refused.bytes.empty());

  // Inside the program Xt hands the converted value over directly: format-32
  // data must be longs here too.
  Widget other = Make(80);
  struct Local {
    bool done = false;
    int format = 0;
    unsigned long length = 0;
    long when = 0;
  } local;
  // The lambda captures nothing, as Xt takes a plain function pointer, so the results travel
  // through the closure. They land in local, on this stack frame, which is why the test waits for
  // done. The value is read as a long only once its format and length are known to fit.
  XtGetSelectionValue(
      other, XA_PRIMARY, XA_TIMESTAMP(g_dpy),
      [](Widget, XtPointer closure, Atom *, Atom *, XtPointer value, unsigned long *length,
         int *format) {
        auto *l = static_cast<Local *>(closure);
        l->format = *format;
        l->length = *length;
        if (value && *format == 32 && *length == 1) l->when = *static_cast<long *>(value);
        XtFree(static_cast<char *>(value));
        l->done = true;
      },
      &local, XtLastTimestampProcessed(g_dpy));
  ASSERT_TRUE(TestRunUntil(g_app, [&] { return local.done; }));
  EXPECT_EQ(local.format, 32);
  EXPECT_EQ(local.length, 1u);
  EXPECT_EQ(static_cast<Time>(local.when), taken);
}

int g_activations;
std::string g_activated_text;
int g_activated_reason;
// The text is copied into a std::string so that it can be checked after the callback has returned.
// The event must be present, because here activation comes from a key press.
void Activated(Widget, XtPointer, XtPointer call) {
  auto *ret = static_cast<TextFieldReturnStruct *>(call);
  g_activations++;
  g_activated_text = ret->string;
  g_activated_reason = ret->reason;
  EXPECT_NE(ret->event, nullptr);
}

TEST_F(TextFieldTest, ReadOnlyFieldStillSelectsAndActivates) {
  int cw = XTextWidth(g_font, "a", 1);
  // Gives PRIMARY a real value, "paste", so the button 2 click on the read-only field below has
  // something to insert. Without it the unchanged text would prove nothing about pasting.
  Widget source = Make(80, {A(XtNstring, reinterpret_cast<XtArgVal>("paste me"))});
  Drag(g_app, source, At(source, 0), At(source, 5 * cw), Y(source));
  ASSERT_EQ(CutBuffer0(g_dpy), "paste");

  Widget f = MakeFocused({A(XtNeditable, False), A(XtNdisplayCaret, False),
                          A(XtNstring, reinterpret_cast<XtArgVal>("hello"))});
  XtAddCallback(f, XtNactivateCallback, Activated, nullptr);
  g_activations = 0;
  Type(g_app, g_dpy, "x");
  Key(g_app, g_dpy, XK_BackSpace);
  Ctrl(g_app, g_dpy, XK_k);
  Ctrl(g_app, g_dpy, XK_t);
  Click(g_app, f, At(f, 2 * cw), Y(f), 2);
  // A paste would arrive only after the click has been handled, so the loop runs for a while
  // before the text is declared unchanged.
  TestRunFor(g_app, 100);
  EXPECT_EQ(Text(f), "hello");
  Key(g_app, g_dpy, XK_Return);
  EXPECT_EQ(g_activations, 1);
  EXPECT_EQ(g_activated_text, "hello");
  EXPECT_EQ(g_activated_reason, 0);
  Drag(g_app, f, At(f, cw), At(f, 4 * cw), Y(f));
  EXPECT_EQ(CutBuffer0(g_dpy), "ell");
  EXPECT_EQ(XGetSelectionOwner(g_dpy, XA_PRIMARY), XtWindow(f));
}

TEST_F(TextFieldTest, SelectionCanBeSwitchedOff) {
  int cw = XTextWidth(g_font, "a", 1);
  Widget f = Make(10, {A(XtNallowSelection, False), A(XtNstring, reinterpret_cast<XtArgVal>("abc"))});
  // Puts a known value in the cut buffer; if it is still there after the drag, the drag exported
  // nothing.
  XStoreBytes(g_dpy, "before", 6);
  Drag(g_app, f, At(f, 0), At(f, 3 * cw), Y(f));
  EXPECT_LT(Layout(f).sel_start, 0);
  EXPECT_EQ(CutBuffer0(g_dpy), "before");
}

TEST_F(TextFieldTest, PasswordFieldDrawsNoTextAndExportsNothing) {
  int cw = XTextWidth(g_font, "a", 1);
  unsigned long black = BlackPixel(g_dpy, DefaultScreen(g_dpy));
  // The same typing in an echoing field does draw: the read-back works.
  Widget shown = Make(80, {A(XtNdisplayCaret, False)});
  Focus(g_app, g_dpy, XtWindow(shown));
  Type(g_app, g_dpy, "secret");
  EXPECT_GT(CountPixels(shown, black, 0, 0, shown->core.width, shown->core.height), 20);

  Widget f = MakeFocused({A(XtNecho, False), A(XtNdisplayCaret, False)});
  Type(g_app, g_dpy, "secret");
  EXPECT_EQ(Text(f), "secret");
  // A width and height of 0 mean the whole window, and True asks for an Expose event, so the field
  // must repaint itself from scratch.
  XClearArea(g_dpy, XtWindow(f), 0, 0, 0, 0, True);  // a fresh exposure redraws too
  Pump(g_app, g_dpy);
  EXPECT_EQ(CountPixels(f, black, 0, 0, f->core.width, f->core.height), 0);

  XStoreBytes(g_dpy, "before", 6);
  // An earlier field may or may not have left PRIMARY owned, so the owner is noted here and only
  // has to be the same after the drag.
  Window owner = XGetSelectionOwner(g_dpy, XA_PRIMARY);
  Drag(g_app, f, At(f, 0), At(f, 4 * cw), Y(f));
  EXPECT_EQ(CutBuffer0(g_dpy), "before");
  EXPECT_EQ(XGetSelectionOwner(g_dpy, XA_PRIMARY), owner);
  EXPECT_EQ(CountPixels(f, black, 0, 0, f->core.width, f->core.height), 0);
}

TEST_F(TextFieldTest, LongTextScrollsToKeepTheCaretVisible) {
  int cw = XTextWidth(g_font, "a", 1);
  Widget f = MakeFocused();
  auto t = [f] { return Layout(f); };  // read afresh at every use
  std::string text(40, 'm');
  Type(g_app, g_dpy, text);
  int total = 40 * cw;
  ASSERT_GT(total, t().view_width);
  // The offset is zero or negative and is added to text positions. With 40 glyphs of 6 pixels and
  // a view of 150, it is 150 - 240 = -90, which brings the end of the text to the right edge of
  // the view.
  EXPECT_EQ(t().offset, t().view_width - total);
  Ctrl(g_app, g_dpy, XK_a);
  EXPECT_EQ(t().offset, 0);
  Ctrl(g_app, g_dpy, XK_e);
  EXPECT_EQ(t().offset, t().view_width - total);
  TextFieldSetString(f, "short");
  EXPECT_EQ(t().offset, 0);
  EXPECT_EQ(Insert(f), 5);
}

TEST_F(TextFieldTest, DraggingPastTheEdgeScrollsAndSelects) {
  Widget f = MakeFocused();
  auto t = [f] { return Layout(f); };  // read afresh at every use
  std::string text;
  for (int i = 0; i < 50; i++) text += static_cast<char>('a' + i % 26);
  TextFieldSetString(f, text.c_str());
  Ctrl(g_app, g_dpy, XK_a);
  ASSERT_EQ(t().offset, 0);
  MoveTo(g_app, f, At(f, 1), Y(f));
  Button(g_app, g_dpy, 1, true);
  // One motion beyond the right edge with the button held. No more events follow, so the rest of
  // the scrolling up to byte 50 must come from the field's timer, and releasing the button must
  // stop that timer.
  MoveTo(g_app, f, f->core.width + 15, Y(f));
  EXPECT_TRUE(TestRunUntil(g_app, [&] { return t().sel_end == 50; }, 10000));
  EXPECT_EQ(t().offset, t().view_width - XTextWidth(g_font, text.c_str(), 50));
  Button(g_app, g_dpy, 1, false);
  EXPECT_EQ(t().timer, static_cast<XtIntervalId>(0));
  EXPECT_EQ(CutBuffer0(g_dpy), text);
}

// Every incremental redraw must leave the same pixels a full redraw makes.
std::vector<unsigned long> Snapshot(Widget w) {
  XImage *image = XGetImage(XtDisplay(w), XtWindow(w), 0, 0, w->core.width, w->core.height,
                            AllPlanes, ZPixmap);
  std::vector<unsigned long> pixels;
  for (int y = 0; y < image->height; y++)
    for (int x = 0; x < image->width; x++) pixels.push_back(XGetPixel(image, x, y));
  XDestroyImage(image);
  return pixels;
}

TEST_F(TextFieldTest, IncrementalDrawingMatchesAFullRedraw) {
  int cw = XTextWidth(g_font, "a", 1);
  // The steps run in order on one field, each starting from what the previous one left. After
  // "hello worl", two Lefts and "xy" give "hello woxyrl" with the caret at 10; the transpose makes
  // it "hello woxryl" with the caret at 11, and Control-D removes the last "l". Moving or dropping
  // a step changes what the later ones draw.
  struct Step {
    const char *name;
    std::function<void(Widget)> run;
  } steps[] = {
      {"type", [](Widget) { Type(g_app, g_dpy, "hello world"); }},
      {"backspace", [](Widget) { Key(g_app, g_dpy, XK_BackSpace); }},
      {"left", [](Widget) { Key(g_app, g_dpy, XK_Left); Key(g_app, g_dpy, XK_Left); }},
      {"insert inside", [](Widget) { Type(g_app, g_dpy, "xy"); }},
      {"transpose", [](Widget) { Ctrl(g_app, g_dpy, XK_t); }},
      {"delete next", [](Widget) { Ctrl(g_app, g_dpy, XK_d); }},
      {"select", [cw](Widget f) { Drag(g_app, f, At(f, cw), At(f, 5 * cw), Y(f)); }},
      {"replace selection", [](Widget) { Type(g_app, g_dpy, "z"); }},
      {"select again", [cw](Widget f) { Drag(g_app, f, At(f, 2 * cw), At(f, 4 * cw), Y(f)); }},
      {"extend", [cw](Widget f) {
         MoveTo(g_app, f, At(f, 7 * cw), Y(f));
         Button(g_app, g_dpy, 3, true);
         Button(g_app, g_dpy, 3, false);
       }},
      {"clear selection", [](Widget) { Key(g_app, g_dpy, XK_Right); }},
      {"long text", [](Widget) { Type(g_app, g_dpy, std::string(45, 'w')); }},
      {"home", [](Widget) { Ctrl(g_app, g_dpy, XK_a); }},
      {"end", [](Widget) { Ctrl(g_app, g_dpy, XK_e); }},
      {"delete to start", [](Widget) { Ctrl(g_app, g_dpy, XK_u); }},
      {"set string", [](Widget f) { TextFieldSetString(f, "abc"); }},
      {"delete to end", [](Widget) { Ctrl(g_app, g_dpy, XK_a); Ctrl(g_app, g_dpy, XK_k); }},
  };
  Widget f = MakeFocused();
  for (const Step &step : steps) {
    step.run(f);
    Pump(g_app, g_dpy);
    // Taken before the window is cleared, as the Expose below makes the field paint everything
    // anew and would hide a stale pixel.
    std::vector<unsigned long> incremental = Snapshot(f);
    XClearArea(g_dpy, XtWindow(f), 0, 0, 0, 0, True);
    Pump(g_app, g_dpy);
    EXPECT_EQ(incremental, Snapshot(f)) << "after " << step.name;
  }
}

// A password field shows the same pixels whatever has been typed and wherever
// its insertion point is: a caret at the hidden text's width would tell its
// length (and, in a proportional font, something of its letters).
TEST_F(TextFieldTest, PasswordCaretTellsNothingOfTheText) {
  unsigned long black = BlackPixel(g_dpy, DefaultScreen(g_dpy));
  Widget f = MakeFocused({A(XtNecho, False)});
  std::vector<unsigned long> empty = Snapshot(f);
  // Only the I-beam is drawn: its stem and two five-pixel bars.
  int stem = CountPixels(f, black, At(f, 0), 0, 1, f->core.height);
  EXPECT_GT(stem, 5);
  // Each five-pixel bar shares one pixel with the stem, so the two bars add four each: stem + 8
  // black pixels and nothing else.
  EXPECT_EQ(CountPixels(f, black, 0, 0, f->core.width, f->core.height), stem + 8);
  const struct {
    const char *name;
    std::function<void()> run;
  } steps[] = {
      {"one letter", [] { Type(g_app, g_dpy, "a"); }},
      {"a word", [] { Type(g_app, g_dpy, "secret"); }},
      {"wider than the view", [] { Type(g_app, g_dpy, std::string(60, 'w')); }},
      {"left", [] { Key(g_app, g_dpy, XK_Left); }},
      {"start", [] { Ctrl(g_app, g_dpy, XK_a); }},
      {"forward", [] { Key(g_app, g_dpy, XK_Right); Key(g_app, g_dpy, XK_Right); }},
      {"set string", [f] { TextFieldSetString(f, "mmmmmmmmmm"); }},
  };
  for (const auto &step : steps) {
    step.run();
    Pump(g_app, g_dpy);
    EXPECT_EQ(Snapshot(f), empty) << "after " << step.name;
  }
  // Confirms that the field did receive the input, so the equal snapshots are not those of a field
  // that stayed empty.
  EXPECT_EQ(Text(f), "mmmmmmmmmm");
}

// What the process's memory holds at addr now, read as a file: a freed block
// can be looked at without touching it (nor upsetting the sanitizer).
std::string Peek(const char *addr, size_t n) {
  std::string bytes(n, '\0');
  int fd = open("/proc/self/mem", O_RDONLY);
  // In /proc/self/mem the file offset is the address itself. The result is then cut to what was
  // really read and is empty if the read failed.
  ssize_t got = pread(fd, bytes.data(), n, static_cast<off_t>(reinterpret_cast<uintptr_t>(addr)));
  close(fd);
  bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return bytes;
}

// No block the field lets go of still holds the password: not the buffer it
// outgrew, not the bytes a deletion vacated, not the buffer it had when it
// was destroyed.
TEST_F(TextFieldTest, PasswordCopiesAreWipedBeforeTheyAreFreed) {
  // The allocator may keep its own records in the first bytes of a freed
  // block; the rest must not be the password.
  constexpr size_t kSkip = 32;
  std::string secret;
  // Steps of 7 through the 26 letters visit each one before repeating ("ahovcjq..."), which makes
  // a pattern unlikely to turn up in memory by chance.
  for (int i = 0; i < 250; i++) secret += static_cast<char>('a' + i * 7 % 26);
  std::string tail = secret.substr(kSkip);
  Widget f = MakeFocused({A(XtNecho, False)});
  TextFieldSetString(f, secret.c_str());
  const char *outgrown = Layout(f).buffer;
  // The 250 bytes, the ten typed next and a terminator need 261, so a smaller buffer now means the
  // typing must move the text to a new one. The pointer kept in outgrown then refers to the block
  // that was given up.
  ASSERT_LT(Layout(f).buffer_size, 261);
  Type(g_app, g_dpy, "0123456789");
  ASSERT_NE(Layout(f).buffer, outgrown);
  EXPECT_NE(Peek(outgrown + kSkip, tail.size()), tail) << "the outgrown buffer";

  Ctrl(g_app, g_dpy, XK_u);
  EXPECT_EQ(Text(f), "");
  // This buffer still belongs to the field, so it can be read directly. All 260 bytes that held
  // text must be zero, not just the first one, which would be enough to make the string empty.
  EXPECT_EQ(std::string(Layout(f).buffer, secret.size() + 10), std::string(secret.size() + 10, '\0'))
      << "the deleted bytes";

  TextFieldSetString(f, secret.c_str());
  // Noted while the field exists. Once DropLast has run the pointer dangles, so it is read only
  // through Peek.
  const char *last = Layout(f).buffer;
  DropLast();
  EXPECT_NE(Peek(last + kSkip, tail.size()), tail) << "the buffer of the destroyed field";
}

// Texts far wider than the 16-bit coordinates of the protocol: what shows at
// either end, and after a click in a scrolled view, must match a short text
// with the same visible bytes.
TEST_F(TextFieldTest, VeryLongTextScrollsLikeAShortOne) {
  int cw = XTextWidth(g_font, "a", 1);
  std::string tail = "the end";
  std::string lead = "begin";
  std::string filler;
  for (int i = 0; i < 12000; i++) filler += static_cast<char>('a' + i % 26);
  // With six-pixel glyphs the filler alone is 72000 pixels wide, beyond both the signed and the
  // unsigned 16-bit range, so a position cut to 16 bits would draw the wrong part of the text.
  ASSERT_GT(static_cast<int>(filler.size()) * cw, 70000);
  std::string long_text = lead + filler + tail;
  std::string short_text = lead + filler.substr(0, 60) + tail;

  Widget longf = Make(10, {A(XtNdisplayCaret, False)});
  Widget shortf = Make(80, {A(XtNdisplayCaret, False)});
  // Sixty glyphs are wider than the view, so the short field is scrolled as well and everything
  // visible in it lies within the last 60 filler bytes and the tail, just as in the long one.
  ASSERT_GT(60 * cw, Layout(shortf).view_width);
  TextFieldSetString(longf, long_text.c_str());
  TextFieldSetString(shortf, (filler.substr(filler.size() - 60) + tail).c_str());
  Pump(g_app, g_dpy);
  EXPECT_EQ(Layout(longf).offset, Layout(longf).view_width - Layout(longf).text_width);
  EXPECT_EQ(Snapshot(longf), Snapshot(shortf)) << "at the end";

  // A click near the left edge of the scrolled view hits the byte shown there.
  Click(g_app, longf, At(longf, cw + cw / 2), Y(longf));
  Click(g_app, shortf, At(shortf, cw + cw / 2), Y(shortf));
  // The long text has 5 + 12000 + 7 = 12012 bytes and the short one holds its last 67, so byte
  // 11945 of the long text is byte 0 of the short. Subtracting that start must give the same caret
  // index in both.
  EXPECT_EQ(Insert(longf) - (long_text.size() - tail.size() - 60),
            static_cast<size_t>(Insert(shortf)));

  // The short field now begins with the same 65 bytes as the long one, so the two views must also
  // agree when scrolled to the start. Control keys go to the focused window, which is why each
  // field gets the focus in turn.
  TextFieldSetString(shortf, short_text.c_str());
  Focus(g_app, g_dpy, XtWindow(longf));
  Ctrl(g_app, g_dpy, XK_a);
  Focus(g_app, g_dpy, XtWindow(shortf));
  Ctrl(g_app, g_dpy, XK_a);
  EXPECT_EQ(Layout(longf).offset, 0);
  EXPECT_EQ(Snapshot(longf), Snapshot(shortf)) << "at the start";
  Focus(g_app, g_dpy, XtWindow(longf));
  Ctrl(g_app, g_dpy, XK_e);
  Key(g_app, g_dpy, XK_BackSpace);
  EXPECT_EQ(Text(longf), long_text.substr(0, long_text.size() - 1));
}

// Where the caret's top bar is drawn (the middle of its five pixels), or -1.
// That row lies above every glyph, so nothing else is drawn there.
int CaretBarX(Widget w, int row) {
  unsigned long black = BlackPixel(XtDisplay(w), DefaultScreen(XtDisplay(w)));
  XImage *image = XGetImage(XtDisplay(w), XtWindow(w), 0, row, w->core.width, 1, AllPlanes, ZPixmap);
  int first = -1, count = 0;
  for (int x = 0; x < image->width; x++) {
    if (XGetPixel(image, x, 0) != black) continue;
    if (first < 0) first = x;
    count++;
  }
  XDestroyImage(image);
  // Anything but five black pixels means that the bar is missing or cut off, which gives -1. A bar
  // covering pixels 10 to 14 gives 12.
  return count == 5 ? first + 2 : -1;
}

// Positions are kept from edit to edit rather than measured from the start
// each time: in a proportional font every edit must leave the text's width,
// the scroll offset and the caret where measuring afresh puts them. After a
// run of caret movements (or typing) in one direction the offset follows the
// caret rule: a caret beyond an edge of the view scrolls it to that edge.
TEST_F(TextFieldTest, CaretFollowsEditsInAProportionalFont) {
  XFontStruct *font = XLoadQueryFont(g_dpy, "-adobe-helvetica-medium-r-normal--12-*-75-75-*-iso8859-1");
  ASSERT_NE(font, nullptr) << "xfonts-75dpi is needed";
  ASSERT_NE(XTextWidth(font, "i", 1), XTextWidth(font, "W", 1));
  Widget f = MakeFocused({A(XtNfont, reinterpret_cast<XtArgVal>(font))});
  auto t = [f] { return Layout(f); };  // read afresh at every use
  std::string wide;
  // Builds ten runs of "mliiWiW", 70 bytes in all. With the caret at the end, 59 Lefts bring it to
  // 11, the fifth place in the second run, which is between an "i" and a "W".
  for (int i = 0; i < 30; i++) wide += i % 3 ? "iW" : "mli";
  auto keys = [](KeySym sym, int n) {
    return [sym, n] {
      for (int i = 0; i < n; i++) Key(g_app, g_dpy, sym);
    };
  };
  const struct {
    const char *name;
    std::function<void()> run;
    bool caret_rule;
  } steps[] = {
      {"type", [] { Type(g_app, g_dpy, "willow wim"); }, true},
      {"left", keys(XK_Left, 4), true},
      {"insert", [] { Type(g_app, g_dpy, "mw"); }, true},
      {"transpose", [] { Ctrl(g_app, g_dpy, XK_t); }, true},
      {"backspace", keys(XK_BackSpace, 1), true},
      {"delete next", [] { Ctrl(g_app, g_dpy, XK_d); }, true},
      {"select and replace", [f] { Drag(g_app, f, At(f, 2), At(f, 30), Y(f)); Type(g_app, g_dpy, "i"); }, false},
      {"set a long string", [f, &wide] { TextFieldSetString(f, wide.c_str()); }, false},
      // Stops between an "i" and a "W": the byte deleted next and the one
      // after it differ in width.
      {"left past the view's left edge", keys(XK_Left, 59), true},
      {"backspace at the left edge", keys(XK_BackSpace, 1), true},
      {"start", [] { Ctrl(g_app, g_dpy, XK_a); }, true},
      {"right past the view's right edge", keys(XK_Right, 40), true},
      {"transpose at the right edge", [] { Ctrl(g_app, g_dpy, XK_t); }, true},
      {"type at the right edge", [] { Type(g_app, g_dpy, "wm"); }, true},
      {"end", [] { Ctrl(g_app, g_dpy, XK_e); }, true},
      {"delete to start", [] { Key(g_app, g_dpy, XK_Left); Ctrl(g_app, g_dpy, XK_u); }, true},
      {"other font", [f] { XtVaSetValues(f, XtNfont, g_font, nullptr); }, false},
  };
  for (const auto &step : steps) {
    // Read before the step, because the caret rule works out the new offset from the old one.
    // Steps marked false also change the offset in other ways, so for them only the text width and
    // the drawn caret are checked.
    int offset = t().offset;
    step.run();
    Pump(g_app, g_dpy);
    std::string text = Text(f);
    XFontStruct *now = t().font;
    EXPECT_EQ(t().text_width, XTextWidth(now, text.c_str(), static_cast<int>(text.size()))) << step.name;
    int x = XTextWidth(now, text.c_str(), Insert(f));
    if (step.caret_rule) {
      // The visible part of the text runs from -offset to view_width - offset. With a view of 100
      // and an offset of -50 that is 50 to 150: a caret at 30 moves the offset to -30, one at 170
      // moves it to -70, and one at 90 leaves it alone.
      if (x < -offset) offset = -x;
      else if (x > t().view_width - offset) offset = t().view_width - x;
      EXPECT_EQ(t().offset, offset) << step.name;
    }
    // Looks for the caret's top bar in the row just above the tallest glyph of the current font,
    // at the position measured afresh from the text. A drifted caret or a stale offset shows up
    // here as a different x.
    EXPECT_EQ(CaretBarX(f, t().baseline_y - now->max_bounds.ascent - 1), t().margin + t().offset + x) << step.name;
  }
  // The field was created with this font, so it is destroyed before the font is freed.
  DropLast();
  XFreeFont(g_dpy, font);
}

// Everything a field acquires over its life goes with it: run under the
// sanitizer build, a leaked GC record, text or selection copy is reported,
// and an auto-scroll timer left behind would fire on freed memory.
TEST_F(TextFieldTest, DestroyReleasesWhatTheFieldAcquired) {
  XFontStruct *other = XLoadQueryFont(g_dpy, "-misc-fixed-medium-r-normal--10-*");
  // Without a second font the test still runs with the shared one, which must then not be freed at
  // the end; hence the comparison there.
  if (!other) other = g_font;
  unsigned long white = WhitePixel(g_dpy, DefaultScreen(g_dpy));
  unsigned long black = BlackPixel(g_dpy, DefaultScreen(g_dpy));
  for (int round = 0; round < 3; round++) {
    Widget f = MakeFocused({A(XtNstring, reinterpret_cast<XtArgVal>("initial text"))});
    XtVaSetValues(f, XtNforeground, white, XtNbackground, black, nullptr);
    XtVaSetValues(f, XtNfont, other, nullptr);
    // The temporary string lives until the end of this full expression, so its pointer stays valid
    // throughout the call.
    XtVaSetValues(f, XtNfont, g_font, XtNstring, std::string(300, 'q').c_str(), nullptr);
    Ctrl(g_app, g_dpy, XK_a);
    Drag(g_app, f, At(f, 0), At(f, 40), Y(f));  // a selection copy, PRIMARY owned
    EXPECT_EQ(XGetSelectionOwner(g_dpy, XA_PRIMARY), XtWindow(f));
    // Destroyed in the middle of a drag past the edge, with the timer running.
    MoveTo(g_app, f, At(f, 10), Y(f));
    Button(g_app, g_dpy, 1, true);
    MoveTo(g_app, f, f->core.width + 20, Y(f));
    EXPECT_NE(Layout(f).timer, static_cast<XtIntervalId>(0));
    DropLast();
    // The server still counts button 1 as down after the field has gone, so it is released here to
    // let the next round begin with a clean press. The run that follows gives a leftover timer
    // time to fire.
    Button(g_app, g_dpy, 1, false);
    TestRunFor(g_app, 300);
    EXPECT_EQ(XGetSelectionOwner(g_dpy, XA_PRIMARY), static_cast<Window>(None));
  }
  if (other != g_font) XFreeFont(g_dpy, other);
}

TEST_F(TextFieldTest, SelectedBytesAreDrawnInverted) {
  int cw = XTextWidth(g_font, "a", 1);
  unsigned long black = BlackPixel(g_dpy, DefaultScreen(g_dpy));
  Widget f = Make(10, {A(XtNdisplayCaret, False), A(XtNstring, reinterpret_cast<XtArgVal>("mmmmmm"))});
  // Covers the font's height without its top row: with an ascent of 11 and a descent of 2, that is
  // 12 rows starting 10 above the baseline.
  int top = Layout(f).baseline_y - g_font->ascent + 1, height = g_font->ascent + g_font->descent - 1;
  int area = 3 * cw * height;
  int before = CountPixels(f, black, At(f, 0), top, 3 * cw, height);
  EXPECT_LT(before, area / 2);
  Drag(g_app, f, At(f, 0), At(f, 3 * cw), Y(f));
  // Inversion swaps text and background, so black pixels become the complement: with an area of
  // 216 and 60 black before, 156 after. The earlier check that fewer than half were black keeps
  // the two counts apart. The three glyphs beyond the selection must not change.
  EXPECT_EQ(CountPixels(f, black, At(f, 0), top, 3 * cw, height), area - before);
  EXPECT_EQ(CountPixels(f, black, At(f, 3 * cw), top, 3 * cw, height), before);
}

TEST_F(TextFieldTest, ResizeRecomputesTheView) {
  Widget f = Make(10, {A(XtNstring, reinterpret_cast<XtArgVal>("abc"))});
  auto t = [f] { return Layout(f); };  // read afresh at every use
  // The size is set on the shell and the field follows it, which the assertion on the width
  // confirms before the layout is checked.
  XtVaSetValues(XtParent(f), XtNwidth, 100, XtNheight, 40, nullptr);
  Pump(g_app, g_dpy);
  ASSERT_EQ(f->core.width, 100);
  EXPECT_EQ(t().view_width, 100 - 2 * t().margin);
  int ascent = g_font->max_bounds.ascent, descent = g_font->max_bounds.descent;
  // The text is centred vertically: with a height of 40, an ascent of 11 and a descent of 2, the
  // baseline is at (40 - 13) / 2 + 11 = 24, with the half pixel dropped.
  EXPECT_EQ(t().baseline_y, (40 - ascent - descent) / 2 + ascent);
}

TEST_F(TextFieldTest, OperationsIgnoreOtherWidgets) {
  Widget f = Make(10, {A(XtNstring, reinterpret_cast<XtArgVal>("kept"))});
  Widget shell = XtParent(f);
  TextFieldSetString(shell, "x");
  char *s = TextFieldGetString(shell);
  EXPECT_STREQ(s, "");
  XtFree(s);
  s = TextFieldGetString(nullptr);
  EXPECT_STREQ(s, "");
  XtFree(s);
  // A null string is ignored and does not clear the field; the text stays "kept".
  TextFieldSetString(f, nullptr);
  EXPECT_EQ(Text(f), "kept");
  XtVaSetValues(f, XtNstring, "replaced", nullptr);
  EXPECT_EQ(Text(f), "replaced");
  // Setting XtNstring on an existing field puts the caret at the end, unlike the same resource at
  // creation, which leaves it at 0.
  EXPECT_EQ(Insert(f), 8);
  String internal = nullptr;
  XtVaGetValues(f, XtNstring, &internal, nullptr);
  EXPECT_STREQ(internal, "replaced");
}

// A PRIMARY owner on a connection of its own, answering STRING requests with
// fixed bytes when asked to (Serve), so pastes can carry any bytes and
// answers can come late or never.
struct RawOwner {
  Display *dpy;
  Window win;
  std::string bytes;
  // Requests received but not yet answered. They pile up while Serve(false) is called and are sent
  // off together by the next answering call.
  std::vector<XSelectionRequestEvent> waiting;
  int answered = 0;

  explicit RawOwner(std::string b) : bytes(std::move(b)) {
    dpy = XOpenDisplay(nullptr);
    win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(dpy, XA_PRIMARY, win, CurrentTime);
    // Waits until the server has processed the ownership change. The click that asks for PRIMARY
    // goes over another connection, and the server promises no order between two connections.
    XSync(dpy, False);
  }
  ~RawOwner() { XCloseDisplay(dpy); }

  // Collects requests; answers them all when answer is true.
  void Serve(bool answer = true) {
    while (XPending(dpy)) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      if (ev.type == SelectionRequest) waiting.push_back(ev.xselectionrequest);
    }
    if (!answer) return;
    for (const XSelectionRequestEvent &r : waiting) {
      XEvent reply = {};
      reply.xselection.type = SelectionNotify;
      reply.xselection.requestor = r.requestor;
      reply.xselection.selection = r.selection;
      reply.xselection.target = r.target;
      reply.xselection.time = r.time;
      reply.xselection.property = r.property;
      // The data must be in the property before the SelectionNotify goes out, because the
      // requester reads the property as soon as that event arrives. The reply repeats the
      // request's selection, target, time and property so that it can be matched to it.
      XChangeProperty(dpy, r.requestor, r.property, XA_STRING, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char *>(bytes.data()),
                      static_cast<int>(bytes.size()));
      XSendEvent(dpy, r.requestor, False, NoEventMask, &reply);
      answered++;
    }
    waiting.clear();
    XSync(dpy, False);
  }
};

TEST_F(TextFieldTest, PastedControlBytesAreDroppedLikeTypedOnes) {
  struct Case {
    // A std::string because some cases contain a zero byte: built with an explicit length of 3,
    // "a\0b" keeps all three bytes, where a plain C string would end after the "a".
    std::string pasted;
    const char *after;
  } cases[] = {
      {std::string("a\0b", 3), "[ab]"},
      {"http://a/\r\nX-Evil: 1", "[http://a/X-Evil: 1]"},
      {"tab\there\x7f!", "[tabhere!]"},
      {"caf\xe9", "[caf\xe9]"},
      {std::string("\n\0\x1b", 3), "[]"},  // nothing printable: nothing changes
  };
  int cw = XTextWidth(g_font, "a", 1);
  for (const Case &c : cases) {
    Widget f = Make(10, {A(XtNstring, reinterpret_cast<XtArgVal>("[]"))});
    RawOwner owner(c.pasted);
    Click(g_app, f, At(f, cw), Y(f), 2);
    ASSERT_TRUE(TestRunUntil(g_app, [&] {
      owner.Serve();
      return owner.answered > 0;
    }));
    // The answered count says only that the reply was sent. The field still has to read it, and a
    // paste with nothing printable leaves no change to wait for, so a fixed time is allowed.
    TestRunFor(g_app, 50);
    EXPECT_EQ(Text(f), c.after);
    // If a zero byte had slipped into the buffer, strlen would stop early and disagree with the
    // recorded length.
    EXPECT_EQ(static_cast<size_t>(Layout(f).text_len), std::strlen(Layout(f).buffer));
    DropLast();
  }
}

TEST_F(TextFieldTest, FieldDestroyedWhilePasteIsPending) {
  // Shortened so that a request nobody answers expires within the 600 ms run below. The setting
  // belongs to the application context that the other tests share, so it is put back to 5000 after
  // the loop.
  XtAppSetSelectionTimeout(g_app, 300);
  for (bool answers_late : {false, true}) {
    Widget f = Make(10, {A(XtNstring, reinterpret_cast<XtArgVal>("[]"))});
    RawOwner owner("late");
    Click(g_app, f, At(f, 5), Y(f), 2);
    // Waits until the owner holds the request but has not answered it, so the field is destroyed
    // with its paste truly pending. The first round never answers and leaves the end to the
    // timeout; the second answers after the field has gone.
    ASSERT_TRUE(TestRunUntil(g_app, [&] {
      owner.Serve(false);
      return !owner.waiting.empty();
    }));
    DropLast();
    if (answers_late) owner.Serve();
    // Past the selection timeout: the request ends without the field.
    TestRunFor(g_app, 600);
  }
  XtAppSetSelectionTimeout(g_app, 5000);
  // Pasting still works afterwards.
  Widget f = Make(10, {A(XtNstring, reinterpret_cast<XtArgVal>("[]"))});
  RawOwner owner("ok");
  Click(g_app, f, At(f, XTextWidth(g_font, "[", 1)), Y(f), 2);
  // Serve runs inside the condition because owner and field share a thread: each turn answers what
  // has arrived and then lets the application's loop deliver it.
  EXPECT_TRUE(TestRunUntil(g_app, [&] {
    owner.Serve();
    return Text(f) == "[ok]";
  }));
}

}  // namespace

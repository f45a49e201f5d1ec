/*
 * Exercises a prompt dialog with a read-only message line, an editable value and a row of buttons,
 * using real events on a live X display. SetUp builds the dialog unrealized for each test, so
 * buttons can be added before Show maps it and gives its shell the keyboard. Return in the value
 * runs Count, which adds to returns_, while a button runs Pressed, which stores its closure in
 * g_pressed.
 */
#include "widgets/textfield_helpers.h"

#include <string>

#include "widgets/PromptDialog.h"
#include "widgets/TextField.h"

using namespace tfh;

namespace {

XtAppContext g_app;
Display *g_dpy;

class PromptDialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_dpy = TestOpenDisplay(&g_app, "mdtest", "MDTest");
    ASSERT_NE(g_dpy, nullptr);
  }

  void SetUp() override {
    shell_ = XtVaAppCreateShell("mdtest", "MDTest", applicationShellWidgetClass, g_dpy, XtNx, 20,
                                XtNy, 20, nullptr);
    dialog_ = XtVaCreateManagedWidget("dialog", promptDialogWidgetClass, shell_, XtNlabel,
                                      "Open URL:", nullptr);
    XtAddCallback(dialog_, XtNcallback, Count, &returns_);
  }

  void TearDown() override {
    XtDestroyWidget(shell_);
    Pump(g_app, g_dpy);
  }

  void Show() {
    ASSERT_TRUE(RealizeAndWait(g_app, shell_, Child("mydialog_value")));
    Pump(g_app, g_dpy);
    // Keys reach the dialog through its shell, as under a window manager.
    Focus(g_app, g_dpy, XtWindow(shell_));
    MoveTo(g_app, Child("mydialog_message"), 5, 5);
  }

  Widget Child(const char *name) { return XtNameToWidget(dialog_, name); }

  static void Count(Widget, XtPointer closure, XtPointer call) {
    EXPECT_EQ(call, nullptr);
    ++*static_cast<int *>(closure);
  }

  // PromptDialogGetValue hands over a string the caller owns, so it is copied into a std::string
  // and released with XtFree.
  std::string Value() {
    char *s = PromptDialogGetValue(dialog_);
    std::string r = s;
    XtFree(s);
    return r;
  }

  Widget shell_ = nullptr, dialog_ = nullptr;
  int returns_ = 0;
};

TEST_F(PromptDialogTest, ReturnInTheValueRunsTheCallbacks) {
  Show();
  Type(g_app, g_dpy, "abc");
  EXPECT_EQ(Value(), "abc");
  EXPECT_EQ(returns_, 0);
  Key(g_app, g_dpy, XK_Return);
  EXPECT_EQ(returns_, 1);
  // Control-M must count as Return: the callbacks run a second time and no byte enters the value,
  // which still reads "abc".
  Ctrl(g_app, g_dpy, XK_m);
  EXPECT_EQ(returns_, 2);
  EXPECT_EQ(Value(), "abc");
}

TEST_F(PromptDialogTest, MessageLineIsReadOnlyAndFollowsTheLabel) {
  Widget message = Child("mydialog_message");
  ASSERT_NE(message, nullptr);
  char *s = TextFieldGetString(message);
  EXPECT_STREQ(s, "Open URL:");
  XtFree(s);
  // Both start as True, so the checks below pass only if XtVaGetValues really stored False in
  // them.
  Boolean editable = True, caret = True;
  XtVaGetValues(message, XtNeditable, &editable, XtNdisplayCaret, &caret, nullptr);
  EXPECT_FALSE(editable);
  EXPECT_FALSE(caret);
  XtVaSetValues(dialog_, XtNlabel, "Find:", nullptr);
  s = TextFieldGetString(message);
  EXPECT_STREQ(s, "Find:");
  XtFree(s);
  PromptDialogSetMessage(dialog_, "Saving...");
  s = TextFieldGetString(message);
  EXPECT_STREQ(s, "Saving...");
  XtFree(s);
  PromptDialogSetValue(dialog_, "http://a/");
  EXPECT_EQ(Value(), "http://a/");
}

int g_pressed;
// The closure carries a small integer in place of a pointer, so one callback serves several
// buttons: 1 for ok and 2 for clear.
void Pressed(Widget, XtPointer closure, XtPointer) { g_pressed = static_cast<int>(reinterpret_cast<intptr_t>(closure)); }

TEST_F(PromptDialogTest, ButtonsFormOneRowUnderTheValue) {
  Widget ok = PromptDialogAddButton(dialog_, "ok", Pressed, reinterpret_cast<XtPointer>(1));
  Widget clear = PromptDialogAddButton(dialog_, "clear", Pressed, reinterpret_cast<XtPointer>(2));
  Widget dismiss = PromptDialogAddButton(dialog_, "dismiss", nullptr, nullptr);
  ASSERT_TRUE(ok && clear && dismiss);
  EXPECT_TRUE(XtIsManaged(ok));
  Show();
  Widget value = Child("mydialog_value");
  // Strictly greater, so at least one pixel separates the value from the buttons. The same holds
  // between neighbours in the row, while equal y values make it a single row.
  EXPECT_GT(ok->core.y, value->core.y + value->core.height);
  EXPECT_EQ(ok->core.y, clear->core.y);
  EXPECT_EQ(clear->core.y, dismiss->core.y);
  EXPECT_LT(ok->core.x + ok->core.width, clear->core.x);
  EXPECT_LT(clear->core.x + clear->core.width, dismiss->core.x);
  g_pressed = 0;
  Click(g_app, clear, 3, 3);
  EXPECT_EQ(g_pressed, 2);
  Click(g_app, dismiss, 3, 3);  // no callback: nothing happens
  EXPECT_EQ(g_pressed, 2);
  EXPECT_EQ(PromptDialogAddButton(shell_, "x", nullptr, nullptr), nullptr);
}

}  // namespace

/*
 * Drives an authentication dialog with real key and pointer events on a live X display and checks
 * its user name and password fields, buttons, icon and Return handling. A test first calls Build,
 * which creates the shell and the dialog but puts nothing on screen; buttons are added next, and
 * Show then realizes the tree, focuses the shell and parks the pointer on the label. Typed keys
 * need that order, since they travel through the realized shell. TearDown destroys whatever shell_
 * still points to.
 */
#include "widgets/textfield_helpers.h"

#include <string>

#include "widgets/AuthDialog.h"
#include "widgets/TextField.h"

using namespace tfh;

namespace {

XtAppContext g_app;
Display *g_dpy;

class AuthDialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_dpy = TestOpenDisplay(&g_app, "adtest", "ADTest");
    ASSERT_NE(g_dpy, nullptr);
  }

  void Build(const char *username, Pixmap icon = None) {
    shell_ = XtVaAppCreateShell("adtest", "ADTest", applicationShellWidgetClass, g_dpy, XtNx, 20,
                                XtNy, 20, nullptr);
    dialog_ = XtVaCreateManagedWidget("dialog", authDialogWidgetClass, shell_, XtNlabel,
                                      "Enter password", XtNusername, username, XtNicon, icon,
                                      nullptr);
    // The closure is the address of a fixture member, so the dialog must be gone before the
    // fixture is; TearDown destroys the shell while returns_ still exists.
    XtAddCallback(dialog_, XtNcallback, Count, &returns_);
  }

  void Show() {
    ASSERT_TRUE(RealizeAndWait(g_app, shell_, Child("password")));
    Pump(g_app, g_dpy);
    // Focus goes to the shell and not to a field, so the dialog itself decides which field gets
    // the keys. The tests rely on the user name being first.
    Focus(g_app, g_dpy, XtWindow(shell_));
    MoveTo(g_app, Child("label"), 2, 2);
  }

  void TearDown() override {
    if (shell_) XtDestroyWidget(shell_);
    Pump(g_app, g_dpy);
  }

  Widget Child(const char *name) { return XtNameToWidget(dialog_, name); }

  static void Count(Widget, XtPointer closure, XtPointer call) {
    EXPECT_EQ(call, nullptr);
    ++*static_cast<int *>(closure);
  }

  // Copies a getter's result and releases it with XtFree. The argument must not be null, because
  // std::string is built straight from it.
  static std::string Take(char *s) {
    std::string r = s;
    XtFree(s);
    return r;
  }

  Widget shell_ = nullptr, dialog_ = nullptr;
  int returns_ = 0;
};

TEST_F(AuthDialogTest, ReturnMovesFromUserNameToPasswordThenAnswers) {
  Build(nullptr);
  Show();
  Type(g_app, g_dpy, "user");
  EXPECT_EQ(Take(AuthDialogGetUsername(dialog_)), "user");
  Key(g_app, g_dpy, XK_Return);
  EXPECT_EQ(returns_, 0);
  Type(g_app, g_dpy, "pw");
  EXPECT_EQ(Take(AuthDialogGetUsername(dialog_)), "user");
  EXPECT_EQ(Take(AuthDialogGetPassword(dialog_)), "pw");
  Key(g_app, g_dpy, XK_Return);
  // The first Return only moved the keyboard to the password; this second one answers. The count
  // goes on to 2 below, so answering neither closes nor disarms the dialog.
  EXPECT_EQ(returns_, 1);
  Key(g_app, g_dpy, XK_Return);
  EXPECT_EQ(returns_, 2);
}

TEST_F(AuthDialogTest, UserNameIsPrefilledAndFieldsStack) {
  Build("alice");
  Widget ok = PromptDialogAddButton(dialog_, "ok", nullptr, nullptr);
  Widget dismiss = PromptDialogAddButton(dialog_, "dismiss", nullptr, nullptr);
  Show();
  EXPECT_EQ(Take(AuthDialogGetUsername(dialog_)), "alice");
  EXPECT_EQ(Take(AuthDialogGetPassword(dialog_)), "");
  Widget label = Child("label"), user = Child("username"), password = Child("password");
  EXPECT_GE(user->core.y, label->core.y + label->core.height);
  EXPECT_GE(password->core.y, user->core.y + user->core.height);
  EXPECT_GE(ok->core.y, password->core.y + password->core.height);
  EXPECT_EQ(ok->core.y, dismiss->core.y);
  EXPECT_LT(ok->core.x + ok->core.width, dismiss->core.x);
  Boolean echo = True;
  XtVaGetValues(password, XtNecho, &echo, nullptr);
  EXPECT_FALSE(echo);
  XtVaSetValues(dialog_, XtNusername, "bob", nullptr);
  EXPECT_EQ(Take(AuthDialogGetUsername(dialog_)), "bob");
  // A prompt dialog whose value is the password and whose message the label.
  EXPECT_TRUE(XtIsSubclass(dialog_, promptDialogWidgetClass));
  PromptDialogSetValue(dialog_, "secret");
  EXPECT_EQ(Take(AuthDialogGetPassword(dialog_)), "secret");
  XtVaSetValues(dialog_, XtNlabel, "Another realm", nullptr);
  String shown = nullptr;
  XtVaGetValues(label, XtNlabel, &shown, nullptr);
  EXPECT_STREQ(shown, "Another realm");
}

TEST_F(AuthDialogTest, ClickingAFieldGivesItTheKeyboard) {
  Build("alice");
  Show();
  Click(g_app, Child("password"), 5, 5);
  MoveTo(g_app, Child("label"), 2, 2);
  Type(g_app, g_dpy, "pw");
  EXPECT_EQ(Take(AuthDialogGetPassword(dialog_)), "pw");
  EXPECT_EQ(Take(AuthDialogGetUsername(dialog_)), "alice");
  Click(g_app, Child("username"), 5, 5);
  MoveTo(g_app, Child("label"), 2, 2);
  Ctrl(g_app, g_dpy, XK_e);
  Type(g_app, g_dpy, "x");
  EXPECT_EQ(Take(AuthDialogGetUsername(dialog_)), "alicex");
}

TEST_F(AuthDialogTest, IconSitsBesideATallEnoughLabel) {
  // One bit per pixel: 32 pixels make 4 bytes a row, and 40 rows make 160 bytes.
  static const unsigned char bits[32 * 40 / 8] = {0xff};
  Window root = DefaultRootWindow(g_dpy);
  Pixmap icon = XCreateBitmapFromData(g_dpy, root, reinterpret_cast<const char *>(bits), 32, 40);
  Build(nullptr, icon);
  Show();
  Widget icon_w = Child("icon"), label = Child("label");
  ASSERT_NE(icon_w, nullptr);
  EXPECT_GE(label->core.height, icon_w->core.height);
  EXPECT_GE(label->core.x, icon_w->core.x + icon_w->core.width);
  XtVaSetValues(dialog_, XtNicon, None, nullptr);
  Pump(g_app, g_dpy);
  EXPECT_EQ(Child("icon"), nullptr);
  XtVaSetValues(dialog_, XtNicon, icon, nullptr);
  Pump(g_app, g_dpy);
  EXPECT_NE(Child("icon"), nullptr);
  // The dialog goes before the pixmap it shows is freed. Clearing shell_ keeps TearDown from
  // destroying the same shell twice.
  XtDestroyWidget(shell_);
  shell_ = nullptr;
  Pump(g_app, g_dpy);
  XFreePixmap(g_dpy, icon);
}

TEST_F(AuthDialogTest, OperationsOnOtherWidgetsAnswerEmpty) {
  Build(nullptr);
  // The shell is a live widget of another class, and the next call passes no widget; both must
  // yield an allocated empty string that Take can copy and free.
  EXPECT_EQ(Take(AuthDialogGetUsername(shell_)), "");
  EXPECT_EQ(Take(AuthDialogGetPassword(nullptr)), "");
  EXPECT_EQ(PromptDialogAddButton(shell_, "x", nullptr, nullptr), nullptr);
}

}  // namespace

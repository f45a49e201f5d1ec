/*
 * Drives the password prompt on a live X display with synthetic pointer, key and window manager
 * events, and checks what reaches its callback. Open() creates the prompt with Record as the
 * callback and the fixture's rec_ as its closure, so each answer lands in rec_.answers, which the
 * tests read once the events have been handled. The browser context is made once for the suite,
 * while the prompt and the recorder are new for each test. Open() has to run before W(), which
 * looks widgets up below the prompt's shell.
 */
#include "widgets/textfield_helpers.h"

#include <optional>
#include <string>
#include <vector>

#include "foundation/context.h"
#include "browser/auth.h"
#include "widgets/AuthDialog.h"

using namespace tfh;

namespace {

// Optionals keep a null pointer apart from an empty string: dismissing gives two nulls, while OK
// with a blank password gives "".
struct Answer {
  std::optional<std::string> username, password;
};

struct Recorder {
  std::vector<Answer> answers;
  AuthPrompt **destroy_on_answer = nullptr;
};

// The callback owns both strings, so they are copied before XtFree, which accepts null. The answer
// is stored before any destruction, so a test can still read it afterwards.
void Record(void *closure, char *username, char *password) {
  auto *r = static_cast<Recorder *>(closure);
  Answer a;
  if (username) a.username = username;
  if (password) a.password = password;
  XtFree(username);
  XtFree(password);
  r->answers.push_back(a);
  if (r->destroy_on_answer) {
    AuthDestroy(*r->destroy_on_answer);
    *r->destroy_on_answer = nullptr;
  }
}

class AuthTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ctx_ = TestContext(true);
    ASSERT_NE(ctx_, nullptr);
    ASSERT_NE(ctx_->display, nullptr);
  }

  void TearDown() override {
    // prompt_ is already null here when the callback destroyed the prompt, because Record clears
    // it through destroy_on_answer.
    AuthDestroy(prompt_);
    Pump(ctx_->app, ctx_->display);
  }

  // Opens the prompt with the pointer at (300, 200) and waits for it.
  void Open(const char *username) {
    Display *dpy = ctx_->display;
    XTestFakeMotionEvent(dpy, -1, 300, 200, CurrentTime);
    XSync(dpy, False);
    prompt_ = AuthCreate(ctx_, "Enter password", username, Record, &rec_);
    ASSERT_NE(prompt_, nullptr);
    EXPECT_TRUE(rec_.answers.empty());  // never answers from inside AuthCreate
    // Static because a lambda converted to a plain Xt handler cannot capture a local; it is reset
    // since its value outlives each call.
    static bool exposed;
    exposed = false;
    XtAddEventHandler(W("dialog.password"), ExposureMask, False,
                      [](Widget, XtPointer, XEvent *, Boolean *) { exposed = true; }, nullptr);
    ASSERT_TRUE(TestRunUntil(ctx_->app, [] { return exposed; }));
    Pump(ctx_->app, dpy);
    Focus(ctx_->app, dpy, XtWindow(prompt_->shell));
    MoveTo(ctx_->app, W("dialog.label"), 2, 2);
  }

  Widget W(const char *path) { return XtNameToWidget(prompt_->shell, path); }
  Display *Dpy() { return ctx_->display; }
  XtAppContext App() { return ctx_->app; }

  static BrowserContext *ctx_;
  AuthPrompt *prompt_ = nullptr;
  Recorder rec_;
};

BrowserContext *AuthTest::ctx_ = nullptr;

TEST_F(AuthTest, OkAnswersWithCopiesAndTheWindowStays) {
  int windows = ctx_->window_count;
  Open("alice");
  EXPECT_EQ(ctx_->window_count, windows);
  Window child;
  int x = 0, y = 0;
  XTranslateCoordinates(Dpy(), XtWindow(prompt_->shell), DefaultRootWindow(Dpy()), 0, 0, &x, &y,
                        &child);
  int border = prompt_->shell->core.border_width;
  // The translated origin lies inside the border, so the border is subtracted to get the outer
  // corner: 2 pixels left of and above the pointer at (300, 200).
  EXPECT_EQ(x - border, 298);
  EXPECT_EQ(y - border, 198);

  Click(App(), W("dialog.ok"), 3, 3);
  ASSERT_EQ(rec_.answers.size(), 1u);
  EXPECT_EQ(rec_.answers[0].username, "alice");
  EXPECT_EQ(rec_.answers[0].password, "");  // empty, not null
  EXPECT_TRUE(XtIsRealized(prompt_->shell));

  Click(App(), W("dialog.password"), 5, 5);
  Type(App(), Dpy(), "pw");
  Click(App(), W("dialog.ok"), 3, 3);
  ASSERT_EQ(rec_.answers.size(), 2u);
  EXPECT_EQ(rec_.answers[1].username, "alice");
  EXPECT_EQ(rec_.answers[1].password, "pw");
}

TEST_F(AuthTest, DismissAnswersWithTwoNulls) {
  Open("");
  Type(App(), Dpy(), "bob");
  Click(App(), W("dialog.dismiss"), 3, 3);
  ASSERT_EQ(rec_.answers.size(), 1u);
  EXPECT_FALSE(rec_.answers[0].username.has_value());
  EXPECT_FALSE(rec_.answers[0].password.has_value());
}

TEST_F(AuthTest, ReturnAnswersOnlyFromThePasswordField) {
  Open(nullptr);
  Type(App(), Dpy(), "bob");
  Key(App(), Dpy(), XK_Return);
  // Return in the user name field only moves on: the text typed next arrives as the password.
  EXPECT_TRUE(rec_.answers.empty());
  Type(App(), Dpy(), "secret");
  Key(App(), Dpy(), XK_Return);
  ASSERT_EQ(rec_.answers.size(), 1u);
  EXPECT_EQ(rec_.answers[0].username, "bob");
  EXPECT_EQ(rec_.answers[0].password, "secret");
}

TEST_F(AuthTest, TypedPasswordIsNeverDrawn) {
  Open("alice");
  Widget password = W("dialog.password");
  Pixel fg = 0, bg = 0;
  XtVaGetValues(password, XtNforeground, &fg, XtNbackground, &bg, nullptr);
  ASSERT_NE(fg, bg);
  auto ink = [&] {
    return CountPixels(password, fg, 0, 0, password->core.width, password->core.height);
  };
  Key(App(), Dpy(), XK_Return);
  int caret_only = ink();
  Type(App(), Dpy(), "mmmmmmmm");
  // Zero width and height clear the whole window, and True requests an Expose, so the field
  // repaints with the typed text in it.
  XClearArea(Dpy(), XtWindow(password), 0, 0, 0, 0, True);
  Pump(App(), Dpy());
  // The caret moved but is still all that is drawn.
  EXPECT_EQ(ink(), caret_only);
  Widget user = W("dialog.username");
  // The control: a visible "alice" must give more foreground pixels than a caret, or the equality
  // above would prove nothing.
  EXPECT_GT(CountPixels(user, fg, 0, 0, user->core.width, user->core.height), caret_only);
}

TEST_F(AuthTest, CallbackMayDestroyThePrompt) {
  Open("alice");
  rec_.destroy_on_answer = &prompt_;
  Click(App(), W("dialog.ok"), 3, 3);
  ASSERT_EQ(rec_.answers.size(), 1u);
  EXPECT_EQ(prompt_, nullptr);
  // Xt may defer part of a widget's destruction, so events are run once more after the prompt is
  // gone.
  Pump(App(), Dpy());
}

TEST_F(AuthTest, WindowManagerCloseAnswersLikeDismiss) {
  Open("alice");
  XEvent ev = {};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = XtWindow(prompt_->shell);
  ev.xclient.message_type = XInternAtom(Dpy(), "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(Dpy(), "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(Dpy(), XtWindow(prompt_->shell), False, NoEventMask, &ev);
  ASSERT_TRUE(TestRunUntil(App(), [&] { return !rec_.answers.empty(); }));
  EXPECT_FALSE(rec_.answers[0].username.has_value());
  // Closing only reports an answer; the prompt stays allocated until its owner calls AuthDestroy.
  EXPECT_NE(prompt_, nullptr);
}

}  // namespace

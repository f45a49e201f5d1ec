/*
 * Drives a render through its public calls and checks which hook runs, on which instance and with
 * what arguments. The stub hooks append one line per call to a shared log, and each test compares
 * that log, or the value a call returns, with what dispatch should give. Tests build a hook table
 * by copying a base table and changing a few slots, then create, exercise and destroy a render.
 * Later tests need a live X display: they provoke real exposures and clicks and run the event loop
 * until the log shows them. The log and the other globals outlive a test, so they must be emptied
 * or set before use.
 */
#include <gtest/gtest.h>

#include "view/render.h"

#include <string>
#include <vector>

#include "foundation/mempool.h"
#include "pipeline/registry.h"
#include "pipeline/request.h"
#include "view/gui_helpers.h"

#include <X11/extensions/XTest.h>

namespace {

// The order of lines is the order of hook calls. Tests also clear it partway, mostly to drop the
// "init" line, so that a comparison covers just the calls that follow.
std::vector<std::string> g_log;

// What the hooks get as their instance pointer. The name is what lets a log line tell an embedded
// render's own instance from its parent's.
struct Inst {
  const char *name;
};
Inst g_own{"own"}, g_parent{"parent"};

// Both pointers are read as C strings, so a test using this hook must pass null or text: closure
// "class" with state "state" logs "init class state", and two nulls log "init - -". The instance
// is a static object, which is why Destroy frees nothing.
void *InitOwn(Render *, void *closure, void *state) {
  g_log.push_back("init " + std::string(closure ? static_cast<const char *>(closure) : "-") +
                  " " + (state ? static_cast<const char *>(state) : "-"));
  return &g_own;
}
// A null instance is how a renderer refuses; RenderCreate then returns null as well.
void *InitNull(Render *, void *, void *) {
  g_log.push_back("init-null");
  return nullptr;
}
void Add(void *i) { g_log.push_back(std::string("add ") + static_cast<Inst *>(i)->name); }
void End(void *i) { g_log.push_back(std::string("end ") + static_cast<Inst *>(i)->name); }
void Destroy(void *i) { g_log.push_back(std::string("destroy ") + static_cast<Inst *>(i)->name); }
void Cancel(void *i) { g_log.push_back(std::string("cancel ") + static_cast<Inst *>(i)->name); }
void DoExpose(void *i, int x, int y, int w, int h) {
  g_log.push_back(std::string("expose ") + static_cast<Inst *>(i)->name + " " +
                  std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," +
                  std::to_string(h));
}
// The 7 is distinct from the 0 that RenderSelect gives when no select slot is set, so a test can
// see that the hook's own result came back. The suffix appears only when by_user is set.
int Select(void *i, int x, int y, RenderClick click) {
  g_log.push_back(std::string("select ") + static_cast<Inst *>(i)->name + " " +
                  std::to_string(x) + "," + std::to_string(y) + " " + VerbName(click.verb) +
                  (click.by_user ? " by the user" : ""));
  return 7;
}
int Motion(void *i, int x, int y) {
  g_log.push_back(std::string("motion ") + static_cast<Inst *>(i)->name + " " +
                  std::to_string(x) + "," + std::to_string(y));
  return 1;
}
// The cast is there just to fit the void pointer; nothing may write through it. Being a literal,
// the text stays valid after the render that gave it is destroyed, which the saved-state test
// relies on.
void *GetState(void *) { return const_cast<char *>("saved"); }
const char *Title(void *) { return "The Title"; }
long long PixelsHeld(void *) { return 1234; }
// Answers 99 for the parent instance alone. If dispatch passed the embedded render's own instance,
// the result would be 0 and the test would fail.
long long PixelsLeft(void *i) { return static_cast<Inst *>(i) == &g_parent ? 99 : 0; }
bool Search(void *, const char *text, int) { return std::string(text) == "hit"; }

// The base table: a content type and the five required hooks, with every optional slot null. Tests
// copy it and alter single fields, so it must stay registrable as it stands.
const RenderHooks kMinimal = {
    .content = "test/minimal",
    .closure = nullptr,
    .init = InitOwn,
    .add = Add,
    .end = End,
    .destroy = Destroy,
    .expose = DoExpose,
    .cancel = nullptr,
    .getstate = nullptr,
    .class_destroy = nullptr,
    .title = nullptr,
    .search = nullptr,
    .select = nullptr,
    .motion = nullptr,
    .pixels_held = nullptr,
    .pixels_left = nullptr,
    .freestate = nullptr,
};

// Leaves pixels_left, class_destroy and freestate null. The embedding test depends on that: with
// this table as parent, the pixel limit is still -1.
RenderHooks Full() {
  RenderHooks h = kMinimal;
  h.content = "test/full";
  h.cancel = Cancel;
  h.getstate = GetState;
  h.title = Title;
  h.pixels_held = PixelsHeld;
  h.search = Search;
  h.select = Select;
  h.motion = Motion;
  return h;
}

struct ActionLog {
  Render *render = nullptr;
  Request *request = nullptr;
  std::string action;
  int calls = 0;
};
// Stores the request pointer without reading through it or releasing it, so a caller may pass one
// that isn't a real Request.
void RecordAction(void *closure, Render *render, Request *request, RenderVerb verb) {
  auto *log = static_cast<ActionLog *>(closure);
  log->calls++;
  log->render = render;
  log->request = request;
  log->action = VerbName(verb);
}

class RenderTest : public ::testing::Test {
 protected:
  // Without this, lines left by an earlier test would break the comparisons that expect the whole
  // log.
  void SetUp() override { g_log.clear(); }
};

TEST_F(RenderTest, FiveRequiredHooksAreEnough) {
  Render *r = RenderCreate(nullptr, nullptr, nullptr, &kMinimal, nullptr, nullptr, nullptr,
                           nullptr, nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->instance, &g_own);
  EXPECT_EQ(RenderGetState(r).data, nullptr);
  EXPECT_EQ(RenderGetState(r).owner, nullptr);
  EXPECT_EQ(RenderTitle(r), nullptr);
  EXPECT_EQ(RenderPixelsHeld(r), 0);
  EXPECT_EQ(RenderPixelsLeft(r), -1) << "no limit";
  EXPECT_FALSE(RenderSearch(r, "anything", 0));
  // With no select slot and no parent, the call gives 0 and logs nothing. The same goes for the
  // motion and cancel calls below, which is why the final log has no line for them.
  EXPECT_EQ(RenderSelect(r, 1, 2, {RenderVerb::open, true}), 0);
  RenderMotion(r, 1, 2);
  RenderAdd(r);
  RenderEnd(r);
  RenderCancel(r);
  RenderExpose(r, 1, 2, 3, 4);
  RenderDestroy(r);
  EXPECT_EQ(g_log, (std::vector<std::string>{"init - -", "add own", "end own",
                                              "expose own 1,2,3,4", "destroy own"}));
}

TEST_F(RenderTest, OptionalSlotsAndFieldsArePassedThrough) {
  RenderHooks h = Full();
  h.closure = const_cast<char *>("class");
  // A state is paired with the init function of the renderer that made it. Here the owner equals
  // h.init, so the data is handed on and shows up in the "init" line.
  const RenderState state{InitOwn, const_cast<char *>("state")};
  Render *r = RenderCreate(nullptr, nullptr, nullptr, &h, nullptr, nullptr, &state, nullptr,
                           nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(g_log.at(0), "init class state");
  EXPECT_STREQ(static_cast<const char *>(RenderGetState(r).data), "saved");
  EXPECT_EQ(RenderGetState(r).owner, InitOwn);
  EXPECT_STREQ(RenderTitle(r), "The Title");
  EXPECT_EQ(RenderPixelsHeld(r), 1234);
  RenderCancel(r);
  EXPECT_EQ(g_log.back(), "cancel own");
  EXPECT_TRUE(RenderSearch(r, "hit", 0));
  EXPECT_FALSE(RenderSearch(r, "miss", 0));
  EXPECT_EQ(RenderSelect(r, 3, 4, {RenderVerb::download, false}), 7);
  EXPECT_EQ(g_log.back(), "select own 3,4 download");
  EXPECT_EQ(RenderGetGUI(r), nullptr);
  EXPECT_EQ(RenderGetData(r), nullptr);
  // No message function was given at creation, so the text has nowhere to go; the call must simply
  // return.
  RenderSendMessage(r, "dropped without an owner");
  RenderDestroy(r);
}

// A saved state is read only by the renderer that saved it: the history may
// show one document through another renderer (the source view).
TEST_F(RenderTest, SavedStateReachesOnlyTheRendererThatMadeIt) {
  RenderHooks h = Full();
  Render *first = RenderCreate(nullptr, nullptr, nullptr, &h, nullptr, nullptr, nullptr, nullptr,
                               nullptr);
  ASSERT_NE(first, nullptr);
  const RenderState saved = RenderGetState(first);
  RenderDestroy(first);
  EXPECT_TRUE(RenderStateIsFor(saved, &h));

  RenderHooks other = Full();
  // Both tables have the content "test/full", so the differing init function is what sets them
  // apart. A state owned by InitOwn is therefore withheld from this one, which logs "init other
  // -".
  other.init = [](Render *, void *, void *state) -> void * {
    g_log.push_back(std::string("init other ") + (state ? static_cast<const char *>(state) : "-"));
    return &g_own;
  };
  EXPECT_FALSE(RenderStateIsFor(saved, &other));
  // The same saved state is offered to both in turn: the foreign renderer sees null, and the one
  // that saved it still gets "saved" afterwards.
  for (const RenderHooks *hooks : {&other, &h}) {
    g_log.clear();
    Render *r = RenderCreate(nullptr, nullptr, nullptr, hooks, nullptr, nullptr, &saved, nullptr,
                             nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(g_log.at(0), hooks == &h ? "init - saved" : "init other -");
    RenderDestroy(r);
  }
  // An empty state has a null owner, which matches no renderer that has an init hook.
  EXPECT_FALSE(RenderStateIsFor(RenderState{}, &h));
}

TEST_F(RenderTest, MessagesGoToTheOwner) {
  struct Owner {
    std::vector<std::string> lines;
  } owner;
  // Captures nothing, so it converts to a plain function pointer; the owner arrives through the
  // closure. A null text is passed on as null, and is replaced here because a std::string can't be
  // built from it.
  auto message = [](void *closure, const char *text) {
    static_cast<Owner *>(closure)->lines.push_back(text ? text : "(null)");
  };
  Render *r = RenderCreate(nullptr, nullptr, nullptr, &kMinimal, nullptr, nullptr, nullptr, nullptr,
                           &owner, message);
  ASSERT_NE(r, nullptr);
  RenderSendMessage(r, "Read 10 bytes");
  RenderSendMessage(r, nullptr);
  EXPECT_EQ(owner.lines, (std::vector<std::string>{"Read 10 bytes", "(null)"}));
  RenderDestroy(r);
}

TEST_F(RenderTest, EmbeddedRendererSendsSelectToTheParentOnly) {
  // The two calls differ. A select is handed to the parent in place of the embedded render, while
  // a motion goes to the parent first and then to the render's own hook.
  RenderHooks parent = Full();
  parent.content = "text/html";
  RenderHooks own = Full();
  own.content = "image/gif";
  Render *r = RenderCreate(nullptr, nullptr, nullptr, &own, &parent, &g_parent, nullptr, nullptr,
                           nullptr);
  ASSERT_NE(r, nullptr);
  g_log.clear();
  EXPECT_EQ(RenderSelect(r, 11, 12, {RenderVerb::external, true}), 7);
  RenderMotion(r, 5, 6);
  EXPECT_EQ(g_log, (std::vector<std::string>{"select parent 11,12 external by the user",
                                              "motion parent 5,6", "motion own 5,6"}));
  EXPECT_EQ(RenderPixelsLeft(r), -1) << "the parent's hooks set no limit";
  RenderDestroy(r);

  // A parent without select/motion slots leaves the embedded renderer's own.
  g_log.clear();
  // With no select or motion slot in the parent's table, both calls fall back to the embedded
  // render's own hooks and log "own" lines.
  r = RenderCreate(nullptr, nullptr, nullptr, &own, &kMinimal, &g_parent, nullptr, nullptr,
                   nullptr);
  g_log.clear();
  RenderSelect(r, 1, 1, {RenderVerb::open, true});
  RenderMotion(r, 2, 2);
  EXPECT_EQ(g_log, (std::vector<std::string>{"select own 1,1 open by the user", "motion own 2,2"}));
  RenderDestroy(r);

  // The parent's allowance for pixels is asked of the parent instance.
  RenderHooks limiting = kMinimal;
  limiting.pixels_left = PixelsLeft;
  r = RenderCreate(nullptr, nullptr, nullptr, &own, &limiting, &g_parent, nullptr, nullptr, nullptr);
  EXPECT_EQ(RenderPixelsLeft(r), 99);
  RenderDestroy(r);
}

TEST_F(RenderTest, ActionGoesToTheHandler) {
  ActionLog log;
  Render *r = RenderCreate(nullptr, nullptr, nullptr, &kMinimal, nullptr, nullptr, nullptr,
                           RecordAction, &log);
  // Just an address to compare: RenderAction must hand the pointer to the handler untouched, since
  // reading through it as a Request would be wrong.
  auto *fake = reinterpret_cast<Request *>(&log);
  RenderAction(r, fake, RenderVerb::download);
  EXPECT_EQ(log.calls, 1);
  EXPECT_EQ(log.render, r);
  EXPECT_EQ(log.request, fake);
  EXPECT_EQ(log.action, "download");
  RenderDestroy(r);
}

TEST_F(RenderTest, ActionWithoutHandlerIsABug) {
  Render *r = RenderCreate(nullptr, nullptr, nullptr, &kMinimal, nullptr, nullptr, nullptr,
                           nullptr, nullptr);
  g_log.clear();
  testing::internal::CaptureStderr();
  RenderAction(r, nullptr, RenderVerb::open);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Action cannot be taken.  Bug.\n");
  // The complaint goes to stderr alone; no renderer hook runs.
  EXPECT_TRUE(g_log.empty());
  RenderDestroy(r);
}

void *DummyInit(Source *, Request *, void *) { return nullptr; }
void DummyStop(void *) {}
void DummyGetData(void *, const char **, size_t *, MIMEHeader **) {}
// Gives "x-dummy:" addresses a registered protocol, so that requests can be created without a real
// source. DummyStop fills both stop and destroy.
const SourceHooks kDummyProtocol = {
    .name = "x-dummy",
    .closure = nullptr,
    .init = DummyInit,
    .stop = DummyStop,
    .destroy = DummyStop,
    .class_destroy = nullptr,
    .getdata = DummyGetData,
    .fix_url = nullptr,
};

TEST_F(RenderTest, DownloadAndExternalWithoutHandlerAreNoBug) {
  BrowserContext *ctx = GuiTestContext();
  ASSERT_NE(ctx, nullptr);
  // Another test registers the same protocol in the shared test context, and either may run first,
  // hence the lookup.
  if (!ProtocolFind(ctx, "x-dummy")) ProtocolRegister(ctx, &kDummyProtocol);
  Render *r = RenderCreate(nullptr, nullptr, nullptr, &kMinimal, nullptr, nullptr, nullptr,
                           nullptr, nullptr);
  for (RenderVerb verb : {RenderVerb::download, RenderVerb::external}) {
    Request *request = RequestCreate(ctx, "x-dummy:thing", nullptr);
    ASSERT_NE(request, nullptr);
    testing::internal::CaptureStderr();
    RenderAction(r, request, verb);  // the request is released (leak checks see it)
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << VerbName(verb);
  }
  // The same render and the same missing handler, but the verb is open, so the complaint is
  // printed. The verb decides, not the request.
  Request *request = RequestCreate(ctx, "x-dummy:thing", nullptr);
  testing::internal::CaptureStderr();
  RenderAction(r, request, RenderVerb::open);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Action cannot be taken.  Bug.\n");
  RenderDestroy(r);
}

TEST_F(RenderTest, CreationAttachesTheViewAndFailedInitLeavesIt) {
  BrowserContext *ctx = GuiTestContext();
  ASSERT_NE(ctx, nullptr);
  Widget shell;
  GUI *gui = GuiTestToplevel(ctx, &shell);
  Render *r = RenderCreate(nullptr, gui, nullptr, &kMinimal, nullptr, nullptr, nullptr, nullptr,
                           nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(gui->renderer, r);
  EXPECT_EQ(RenderGetGUI(r), gui);
  EXPECT_EQ(RenderGetContext(r), ctx);

  RenderHooks refusing = kMinimal;
  // The view already shows r. A refused creation must give null and leave that attachment alone,
  // so gui->renderer is still r afterwards.
  refusing.init = InitNull;
  EXPECT_EQ(RenderCreate(nullptr, gui, nullptr, &refusing, nullptr, nullptr, nullptr, nullptr,
                         nullptr),
            nullptr);
  EXPECT_EQ(gui->renderer, r);

  // Exposure of the canvas reaches the attached render.
  g_log.clear();
  // The last argument asks the server for an Expose event over the cleared area, here 30 wide and
  // 40 high at 10,20. The event comes back asynchronously, so the loop has to run before the log
  // is read.
  XClearArea(ctx->display, GUIGetWindow(gui), 10, 20, 30, 40, True);
  EXPECT_TRUE(TestRunUntil(ctx->app, [] { return !g_log.empty(); }));
  EXPECT_EQ(g_log.at(0), "expose own 10,20,30,40");

  GUIReset(gui);
  RenderDestroy(r);
  GUIDestroy(gui);
  XtDestroyWidget(shell);
}

TEST_F(RenderTest, ClickOverAnEmbeddedViewReachesTheParentRenderer) {
  BrowserContext *ctx = GuiTestContext();
  ASSERT_NE(ctx, nullptr);
  Display *dpy = ctx->display;
  Widget shell;
  GUI *page = GuiTestToplevel(ctx, &shell);
  RenderHooks html = Full();
  html.content = "text/html";
  Render *page_render = RenderCreate(nullptr, page, nullptr, &html, nullptr, nullptr, nullptr,
                                     nullptr, nullptr);
  GUI *inline_view = GUICreate(nullptr, page, nullptr, nullptr);
  GUISetInitialDimensions(inline_view, 60, 40);
  GUIMap(inline_view, 100, 120);
  RenderHooks image = Full();
  image.content = "image/gif";
  // The parent instance is g_parent, although the page's render itself holds g_own from InitOwn.
  // That keeps "parent" and "own" lines apart in the log.
  Render *image_render = RenderCreate(nullptr, inline_view, nullptr, &image, &html, &g_parent,
                                      nullptr, nullptr, nullptr);
  // The window has to be viewable before a click can land on it. The short run after it lets
  // leftover events through, so that clearing the log drops their lines too.
  TestRunUntil(ctx->app, [&] { return GuiTestViewable(dpy, GUIGetWindow(inline_view)); });
  TestRunFor(ctx->app, 30);
  g_log.clear();

  int rx, ry;
  Window child;
  // XTest motion takes root window coordinates, so the point 5,6 inside the embedded view is
  // translated first.
  XTranslateCoordinates(dpy, GUIGetWindow(inline_view), DefaultRootWindow(dpy), 5, 6, &rx, &ry,
                        &child);
  XTestFakeMotionEvent(dpy, DefaultScreen(dpy), rx, ry, 0);
  XTestFakeButtonEvent(dpy, 1, True, 0);
  XTestFakeButtonEvent(dpy, 1, False, 0);
  // Xlib buffers requests; the flush sends the faked events to the server.
  XFlush(dpy);
  auto has_select = [] {
    for (auto &line : g_log)
      if (line.rfind("select", 0) == 0) return true;
    return false;
  };
  ASSERT_TRUE(TestRunUntil(ctx->app, has_select));
  std::vector<std::string> selects, motions;
  for (auto &line : g_log) {
    if (line.rfind("select", 0) == 0) selects.push_back(line);
    if (line.rfind("motion", 0) == 0) motions.push_back(line);
  }
  // Press and release together give exactly one select. The view is mapped at 100,120, yet the
  // parent is told 5,6: the coordinates are those of the embedded view.
  EXPECT_EQ(selects, std::vector<std::string>{"select parent 5,6 open by the user"});
  // Further motion events may be logged, so just the first pair is checked, parent before own.
  ASSERT_GE(motions.size(), 2u);
  EXPECT_EQ(motions[0], "motion parent 5,6");
  EXPECT_EQ(motions[1], "motion own 5,6");

  // The embedded view and its render go before the page that holds them, and the shell goes last.
  GUIReset(inline_view);
  RenderDestroy(image_render);
  GUIDestroy(inline_view);
  GUIReset(page);
  RenderDestroy(page_render);
  GUIDestroy(page);
  XtDestroyWidget(shell);
}

using RenderDeathTest = RenderTest;

// The required hooks are checked once, when a renderer registers.
TEST_F(RenderDeathTest, MissingRequiredHookIsFatalAtRegistration) {
  // In this style the child process runs the test again from its start instead of carrying on from
  // a fork, so it opens its own context and X connection.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  BrowserContext *ctx = GuiTestContext();
  ASSERT_NE(ctx, nullptr);
  // These three hooks share one signature, so one array of member pointers covers them. The init
  // and expose hooks have other signatures and are tested one by one below.
  void (*RenderHooks::*fields[])(void *) = {&RenderHooks::add, &RenderHooks::end,
                                           &RenderHooks::destroy};
  for (auto field : fields) {
    RenderHooks h = kMinimal;
    h.*field = nullptr;
    EXPECT_DEATH(RenderRegister(ctx, &h), "Renderer for test/minimal lacks a required hook.");
  }
  RenderHooks h = kMinimal;
  h.init = nullptr;
  EXPECT_DEATH(RenderRegister(ctx, &h), "lacks a required hook");
  // Starting afresh from the base table keeps exactly one field missing in each check.
  h = kMinimal;
  h.expose = nullptr;
  EXPECT_DEATH(RenderRegister(ctx, &h), "lacks a required hook");
  h = kMinimal;
  h.content = nullptr;
  // The expected text is a regular expression, so the parentheses are escaped. A null content type
  // must still give a readable message.
  EXPECT_DEATH(RenderRegister(ctx, &h), "Renderer for \\(no content type\\) lacks");
}

// A renderer for a whole major type serves what no exact entry does.
TEST_F(RenderTest, FindTriesTheExactTypeThenTheMajorType) {
  BrowserContext *ctx = GuiTestContext();
  ASSERT_NE(ctx, nullptr);
  RenderHooks gif = kMinimal, any_image = kMinimal, any_model = kMinimal;
  gif.content = "test-image/gif";
  any_image.content = "test-image/*";
  any_model.content = "test-model/*";
  // The wildcard is registered before the exact type, so finding "test-image/gif" for itself shows
  // that exactness wins, not registration order.
  RenderRegister(ctx, &any_image);
  RenderRegister(ctx, &gif);
  RenderRegister(ctx, &any_model);
  const struct {
    const char *type;
    const char *found;  // the content of the hooks found, or NULL
  } cases[] = {
      {"test-image/gif", "test-image/gif"}, {"TEST-IMAGE/GIF", "test-image/gif"},
      {"test-image/bmp", "test-image/*"},   {"test-image/*", "test-image/*"},
      {"test-model/vrml", "test-model/*"},  {"test-text/plain", nullptr},
      {"test-image", nullptr},              {"test-imagex/gif", nullptr},
  };
  for (const auto &c : cases) {
    const RenderHooks *h = RenderFind(ctx, c.type);
    EXPECT_STREQ(h != nullptr ? h->content : nullptr, c.found) << c.type;
  }
  EXPECT_EQ(RenderFind(ctx, nullptr), nullptr);
}


// Whether a request is the user's is the click's to say, passed along the
// click path to the select that runs (the parent's for an embedded render):
// render dispatch itself marks no request, inside a select or out of one.
Render *g_selecting = nullptr;
// Needs a new request before each select, because RecordUser destroys the one it is given.
Request *g_select_request = nullptr;
std::vector<bool> g_clicks;
// The hook gets an instance, not a Render, so the render to act on comes from g_selecting. Only
// the verb is passed on to RenderAction; by_user is recorded and goes no further.
int SelectAsks(void *, int, int, RenderClick click) {
  g_clicks.push_back(click.by_user);
  RenderAction(g_selecting, g_select_request, click.verb);
  return 1;
}
struct UserLog {
  std::vector<bool> user;
};
// Reads the flag before destroying the request, which this handler takes over.
void RecordUser(void *closure, Render *, Request *request, RenderVerb) {
  static_cast<UserLog *>(closure)->user.push_back(request->user_action);
  RequestDestroy(request);
}

TEST_F(RenderTest, TheClickSaysWhetherTheUserAsked) {
  BrowserContext *ctx = GuiTestContext();
  ASSERT_NE(ctx, nullptr);
  if (!ProtocolFind(ctx, "x-dummy")) ProtocolRegister(ctx, &kDummyProtocol);
  RenderHooks asking = kMinimal;
  asking.select = SelectAsks;
  UserLog log;
  g_clicks.clear();
  Render *page = RenderCreate(nullptr, nullptr, nullptr, &asking, nullptr, nullptr, nullptr,
                              RecordUser, &log);
  // An embedded render's release goes to the page, which asks for itself.
  Render *inline_image = RenderCreate(nullptr, nullptr, nullptr, &kMinimal, &asking, &g_own,
                                      nullptr, RecordUser, &log);
  // Stays the page for both renders: the embedded one has no select of its own, so its clicks run
  // the parent's hook, which acts for the page.
  g_selecting = page;
  for (Render *r : {page, inline_image}) {
    for (bool by_user : {true, false}) {
      g_select_request = RequestCreate(ctx, "x-dummy:link", nullptr);
      RenderSelect(r, 1, 1, {RenderVerb::external, by_user});
    }
  }
  EXPECT_EQ(g_clicks, (std::vector<bool>{true, false, true, false}));
  // Two of the four clicks were the user's, yet no request is marked: RenderAction doesn't carry
  // the click's flag over to user_action.
  EXPECT_EQ(log.user, (std::vector<bool>{false, false, false, false}));
  RenderDestroy(inline_image);
  RenderDestroy(page);
}

}  // namespace

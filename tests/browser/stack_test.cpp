// Navigation stack, driven through a protocol that serves documents from a
// table in memory (from the task queue, as a real handler does) and a
// renderer that records what it is given and hands out one view state per
// URL, so the history rules can be watched exactly.
#include <gtest/gtest.h>

#include "browser/stack.h"

#include <X11/Shell.h>
#include <X11/StringDefs.h>

#include <map>
#include <string>
#include <vector>

#include "browser/state.h"
#include "foundation/list.h"
#include "foundation/mempool.h"
#include "foundation/mime.h"
#include "pipeline/registry.h"
#include "view/render.h"
#include "pipeline/request.h"
#include "pipeline/source.h"
#include "pipeline/task.h"
#include "testutil.h"
#include "view/gui.h"
#include "browser/head.h"
#include "widgets/TextField.h"

namespace {

// The script for one URL. By default the headers come in one task and the whole body in the next.
// The flags end that sequence early: silent schedules no task at all, so it wins over fail and
// hold, and fail is looked at before hold.
struct MemDoc {
  std::string type;
  std::string body;
  bool hold = false;  // headers only: the fetch never ends by itself
  bool silent = false;  // not even headers: the fetch waits for ever
  // NULL means no failure. An empty string is still a failure, one that gives no words for the
  // message line.
  const char *fail = nullptr;  // the fetch stops with this reason instead of headers
};

// Recorded when a handler starts on a URL of the table, so an unknown URL leaves no entry and a
// test can wait for the count to rise.
struct Fetch {
  std::string url;
  bool reload;
};

// A running fetch points into its entry. Adding others to the map leaves that pointer valid, but
// the entry must not be erased before the fetch is destroyed.
std::map<std::string, MemDoc> g_docs;
std::vector<Fetch> g_fetches;
int g_stops = 0;

// One fetch in progress. task is non-null just while a MemStep is scheduled, which is what stop
// and destroy go by. length stays 0 until the body is delivered, so data asked for after the
// headers is empty.
struct MemInstance {
  BrowserContext *ctx;
  Source *source;
  MIMEHeader *mime;
  const MemDoc *doc;
  Task *task;
  int step;
  size_t length;
};

// Runs at most twice for a fetch. The first run stops the source or announces the headers, and the
// second hands over the body and ends it. With hold set there is no second run, so the load stays
// open until someone stops it.
void MemStep(void *closure) {
  auto *m = static_cast<MemInstance *>(closure);
  // This task has already been taken to run, so it must be forgotten before any call that could
  // lead to MemStop or MemDestroy, which would remove it again.
  m->task = nullptr;
  if (m->step++ == 0) {
    if (m->doc->fail != nullptr) {
      SourceStop(m->source, m->doc->fail);
      return;
    }
    SourceInit(m->source, false);
    if (!m->doc->hold) m->task = TaskSchedule(m->ctx, MemStep, m);
    return;
  }
  // The length is set before the source is told, so that whoever reads the data during SourceAdd
  // sees all of it: for "body" it goes from 0 to 4.
  m->length = m->doc->body.size();
  SourceAdd(m->source);
  SourceEnd(m->source);
}

// Returning NULL is how a handler says that it cannot start. That happens before anything is
// recorded or allocated.
void *MemInit(Source *source, Request *request, void *) {
  auto it = g_docs.find(request->url);
  if (it == g_docs.end()) return nullptr;
  g_fetches.push_back({request->url, request->reload});
  auto *m = new MemInstance{SourceGetContext(source), source, MIMECreate(), &it->second,
                            nullptr, 0, 0};
  // The content type decides which renderer is picked, and "x-url" carries the URL to RecInit,
  // which has no other way to learn it here.
  MIMEAddField(m->mime, "content-type", it->second.type.c_str());
  MIMEAddField(m->mime, "x-url", request->url);
  // Nothing is delivered from inside init. The caller gets its instance back first and the headers
  // follow from the task queue.
  if (!it->second.silent) m->task = TaskSchedule(m->ctx, MemStep, m);
  return m;
}

// Ends the activity but keeps the instance, since its data can still be asked for until
// MemDestroy.
void MemStop(void *instance) {
  auto *m = static_cast<MemInstance *>(instance);
  g_stops++;
  if (m->task != nullptr) TaskRemove(m->ctx, m->task);
  m->task = nullptr;
}

void MemDestroy(void *instance) {
  auto *m = static_cast<MemInstance *>(instance);
  // The instance may go while a step is still waiting, and that step would then run on freed
  // memory.
  if (m->task != nullptr) TaskRemove(m->ctx, m->task);
  MIMEDestroy(m->mime);
  delete m;
}

void MemGetData(void *instance, const char **bytes, size_t *length, MIMEHeader **mime) {
  auto *m = static_cast<MemInstance *>(instance);
  *bytes = m->doc->body.data();
  *length = m->length;
  *mime = m->mime;
}

// URLs pass through unchanged, so the history can be compared with the keys of g_docs.
char *MemFixURL(MemPool *pool, const char *url, const char *) { return MPStrDup(pool, url); }

const SourceHooks kMemHooks = {
    .name = "mem",
    .closure = nullptr,
    .init = MemInit,
    .stop = MemStop,
    .destroy = MemDestroy,
    .class_destroy = nullptr,
    .getdata = MemGetData,
    .fix_url = MemFixURL,
};

// The recording renderer.
struct Shown {
  // The name given to RecHooks, "a" or "b", which tells which of the two renderers was used.
  std::string renderer;
  std::string url;
  // The saved view state passed in, NULL when the document is opened afresh.
  void *state;
  bool reload;
};
std::vector<Shown> g_shown;
// Taking the address of an element creates it on first use, and a map never moves its elements.
// Comparing pointers is therefore enough to tell whose state came back.
std::map<std::string, int> g_states;  // one view state object per URL
int g_ends = 0;
int g_cancels = 0;

struct View {
  Render *render;
  std::string url;
};

void *RecInit(Render *render, void *closure, void *state) {
  Data *data = RenderGetData(render);
  std::string url = DataGetField(data, "x-url");
  g_shown.push_back({static_cast<const char *>(closure), url, state, DataReloadRequested(data)});
  if (url.find("refuse") != std::string::npos) return nullptr;
  return new View{render, url};
}
// The same with an identity of its own: its states are not a's or b's.
void *RecInitOther(Render *render, void *closure, void *state) { return RecInit(render, closure, state); }
void RecAdd(void *) {}
void RecEnd(void *) { g_ends++; }
void RecDestroy(void *v) { delete static_cast<View *>(v); }
void RecCancel(void *) { g_cancels++; }
// The states handed out and not yet freed, per state object (one object may
// be in several entries at once: B twice in the history).
std::map<void *, int> g_live;
int LiveStates() {
  int n = 0;
  for (const auto &[state, count] : g_live) n += count;
  return n;
}
void *RecGetState(void *v) {
  void *state = &g_states[static_cast<View *>(v)->url];
  g_live[state]++;
  return state;
}
void RecFreeState(void *state) {
  EXPECT_GT(g_live[state], 0) << "a state freed twice, or one never handed out";
  g_live[state]--;
}
void RecExpose(void *, int, int, int, int) {}

RenderHooks RecHooks(const char *type, const char *name) {
  RenderHooks h{};
  h.content = type;
  h.closure = const_cast<char *>(name);
  h.init = RecInit;
  h.add = RecAdd;
  h.end = RecEnd;
  h.destroy = RecDestroy;
  h.cancel = RecCancel;
  h.getstate = RecGetState;
  h.freestate = RecFreeState;
  h.expose = RecExpose;
  return h;
}

class StackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = TestTempDir();
    log_ = dir_ + "/url.log";
    ctx_ = TestContext(true, "vorlane.urlLogFile: " + log_ + "\nmem.newhead: false\n");
    ASSERT_NE(ctx_, nullptr);
    ProtocolRegister(ctx_, &kMemHooks);
    RenderHooks a = RecHooks("text/x-a", "a");
    RenderHooks b = RecHooks("text/x-b", "b");
    RenderRegister(ctx_, &a);
    RenderRegister(ctx_, &b);
    g_docs.clear();
    g_fetches.clear();
    g_shown.clear();
    g_states.clear();
    g_live.clear();
    g_stops = g_ends = g_cancels = 0;
    for (const char *name : {"A", "B", "C", "D", "refuse"}) g_docs[std::string("mem:") + name] = {"text/x-a", "body", false};
    g_docs["mem:dvi"] = {"application/x-dvi", "dvi", false};
    g_docs["mem:slow"] = {"text/x-a", "", true};
    g_docs["mem:wait"] = {"text/x-a", "", false, true};
    g_docs["mem:gone"] = {"text/x-a", "", false, false, "Gone away."};
    g_docs["mem:mute"] = {"text/x-a", "", false, false, ""};

    head_ = MPNew<Head>(ctx_->pool);
    head_->context = ctx_;
    shell_ = XtVaAppCreateShell("stacktest", "StackTest", applicationShellWidgetClass,
                                ctx_->display, XtNwidth, 300, XtNheight, 200, nullptr);
    stack_ = StackCreate(head_, shell_);
    XtRealizeWidget(shell_);
    // The message line the stack writes to.
    message_shell_ = XtVaAppCreateShell("stackmessage", "StackTest", applicationShellWidgetClass,
                                        ctx_->display, nullptr);
    head_->message = XtVaCreateManagedWidget("message", textFieldWidgetClass, message_shell_, nullptr);
    TestRunFor(ctx_->app, 50);
  }
  void TearDown() override {
    if (stack_ != nullptr) StackDestroy(stack_);
    EXPECT_EQ(LiveStates(), 0) << "the destroyed stack kept saved states";
    XtDestroyWidget(shell_);
    XtDestroyWidget(message_shell_);
    TestRunFor(ctx_->app, 20);
    TestContextDestroy(ctx_);
  }

  Request *Req(const std::string &url) { return RequestCreate(ctx_, url.c_str(), nullptr); }
  bool Idle() { return stack_->pending == nullptr; }
  // Loads and waits until nothing is pending, then runs the loop a little longer for work that
  // follows the load. The assertion leaves just this helper, so a test goes on after a timeout.
  void Open(const std::string &url) {
    StackOpen(stack_, Req(url));
    ASSERT_TRUE(TestRunUntil(ctx_->app, [&] { return Idle(); }));
    TestRunFor(ctx_->app, 10);
  }
  // The waiting half of Open, for loads started by Back, Reload and the like.
  void Settle() {
    ASSERT_TRUE(TestRunUntil(ctx_->app, [&] { return Idle(); }));
    TestRunFor(ctx_->app, 10);
  }
  // Newest first: the shown document is at the front and Home's target is at the end.
  std::vector<std::string> History() {
    std::vector<std::string> v;
    for (StackHistory *e = stack_->history; e != nullptr; e = e->next) v.push_back(e->url);
    return v;
  }
  std::vector<std::string> LogLines() { return TestReadLines(log_); }

  std::string dir_, log_;
  BrowserContext *ctx_ = nullptr;
  Head *head_ = nullptr;
  Widget shell_ = nullptr;
  Widget message_shell_ = nullptr;
  Stack *stack_ = nullptr;
  std::string Message() {
    return TestFieldText(head_->message);
  }
};

using V = std::vector<std::string>;

TEST_F(StackTest, BackAndHomeRestoreSavedStates) {
  Open("mem:A");
  Open("mem:B");
  Open("mem:C");
  EXPECT_EQ(History(), (V{"mem:C", "mem:B", "mem:A"}));
  ASSERT_EQ(g_shown.size(), 3u);
  EXPECT_EQ(g_shown[0].state, nullptr);
  EXPECT_EQ(g_shown[2].state, nullptr);

  StackBack(stack_);
  Settle();
  EXPECT_EQ(History(), (V{"mem:B", "mem:A"}));
  ASSERT_EQ(g_shown.size(), 4u);
  EXPECT_EQ(g_shown.back().url, "mem:B");
  // The state is the one that B's view handed out when C replaced it, not a new one.
  EXPECT_EQ(g_shown.back().state, &g_states["mem:B"]);
  EXPECT_STREQ(StackGetCurrentURL(stack_), "mem:B");

  // Home drops everything above the oldest entry. With B and A in the history that leaves A, the
  // same as one more Back would, so the log below has five lines for five loads.
  StackHome(stack_);
  Settle();
  EXPECT_EQ(History(), (V{"mem:A"}));
  EXPECT_EQ(g_shown.back().url, "mem:A");
  EXPECT_EQ(g_shown.back().state, &g_states["mem:A"]);

  // Every load, Back and Home included, wrote one log line.
  EXPECT_EQ(LogLines(), (V{"mem:A", "mem:B", "mem:C", "mem:B", "mem:A"}));
}

TEST_F(StackTest, SingleEntryBackAndHomeDoNothing) {
  Open("mem:A");
  StackBack(stack_);
  StackHome(stack_);
  // Checked before the loop runs, so a load that was merely queued would be caught here too.
  EXPECT_EQ(stack_->pending, nullptr);
  TestRunFor(ctx_->app, 30);
  EXPECT_EQ(g_shown.size(), 1u);
  EXPECT_EQ(LogLines(), (V{"mem:A"}));
  EXPECT_EQ(History(), (V{"mem:A"}));
}

TEST_F(StackTest, ReloadFetchesAgainWithTheReloadFlag) {
  Open("mem:A");
  Open("mem:B");
  StackReload(stack_);
  Settle();
  ASSERT_EQ(g_fetches.size(), 3u);
  EXPECT_FALSE(g_fetches[1].reload);
  EXPECT_EQ(g_fetches[2].url, "mem:B");
  EXPECT_TRUE(g_fetches[2].reload);
  EXPECT_TRUE(g_shown.back().reload);
  EXPECT_EQ(History(), (V{"mem:B", "mem:A"}));
  StackRedisplay(stack_);
  Settle();
  // The last fetch before the redisplay had the flag set. Finding it clear shows both that the
  // redisplay fetched again and that the flag does not stick to the entry.
  EXPECT_FALSE(g_fetches.back().reload);
  EXPECT_EQ(History(), (V{"mem:B", "mem:A"}));
  EXPECT_EQ(LogLines(), (V{"mem:A", "mem:B", "mem:B", "mem:B"}));
}

TEST_F(StackTest, NoRendererLeavesPageAndHistory) {
  Open("mem:A");
  Render *shown = StackGetRender(stack_);
  Data *current = stack_->current;
  StackOpen(stack_, Req("mem:dvi"));
  Settle();
  // The pointers are compared, not the URLs: an identical page built anew would fail here.
  EXPECT_EQ(StackGetRender(stack_), shown);
  EXPECT_EQ(stack_->current, current);
  EXPECT_EQ(History(), (V{"mem:A"}));
  EXPECT_EQ(g_shown.size(), 1u);
}

TEST_F(StackTest, InvalidRequestChangesNothing) {
  Open("mem:A");
  StackOpen(stack_, nullptr);
  EXPECT_EQ(stack_->pending, nullptr);
  EXPECT_EQ(History(), (V{"mem:A"}));
  EXPECT_EQ(LogLines(), (V{"mem:A"}));
}

TEST_F(StackTest, RefusedDocumentKeepsEntryButShowsNothing) {
  Open("mem:A");
  Open("mem:refuse");
  // Unlike a type without a renderer, a refusal comes after the new document has replaced the old
  // one. Its data is current and has an entry, but there is no render.
  EXPECT_EQ(StackGetRender(stack_), nullptr);
  EXPECT_NE(stack_->current, nullptr);
  EXPECT_EQ(History(), (V{"mem:refuse", "mem:A"}));
  // Back still works from a view without render.
  StackBack(stack_);
  Settle();
  EXPECT_EQ(History(), (V{"mem:A"}));
  EXPECT_NE(StackGetRender(stack_), nullptr);
}

TEST_F(StackTest, ForcedHooksShowEveryDocumentThroughThem) {
  Open("mem:A");
  EXPECT_EQ(g_shown.back().renderer, "a");
  // The hooks are looked up by the type of "b" but from now on apply to documents of any type.
  StackSetRenderHooks(stack_, RenderFind(ctx_, "text/x-b"));
  StackRedisplay(stack_);
  Settle();
  EXPECT_EQ(g_shown.back().renderer, "b");
  // Forced hooks also show types that have no renderer of their own.
  Open("mem:dvi");
  EXPECT_EQ(g_shown.back().url, "mem:dvi");
  // NULL goes back to choosing by content type, so A is shown by "a" again although it was last
  // shown by "b".
  StackSetRenderHooks(stack_, nullptr);
  StackBack(stack_);
  Settle();
  EXPECT_EQ(g_shown.back().renderer, "a");
  EXPECT_EQ(History(), (V{"mem:A"}));
}

TEST_F(StackTest, CancelStopsTheLoadAndKeepsTheShownDocument) {
  Open("mem:A");
  StackOpen(stack_, Req("mem:slow"));
  // Wait for the fetch to start (its headers not yet delivered to us).
  ASSERT_TRUE(TestRunUntil(ctx_->app, [&] { return g_fetches.size() == 2; }));
  // Taken after the new fetch has started, so that only a stop caused by the cancel can raise it.
  // How many times stop is called is left open.
  int stops = g_stops;
  StackCancel(stack_);
  EXPECT_GT(g_stops, stops);
  EXPECT_GE(g_cancels, 1);
  // The cancelled load is let go: the view is idle with the old document.
  EXPECT_EQ(stack_->pending, nullptr);
  // Gives a late delivery the chance to arrive. None may show up in g_shown or in the history.
  TestRunFor(ctx_->app, 50);
  EXPECT_EQ(g_shown.size(), 1u);
  EXPECT_EQ(History(), (V{"mem:A"}));
  // A new load releases the cancelled one and proceeds.
  Open("mem:B");
  EXPECT_EQ(History(), (V{"mem:B", "mem:A"}));
}

TEST_F(StackTest, ANewLoadReplacesTheOneInProgress) {
  Open("mem:A");
  StackOpen(stack_, Req("mem:B"));
  // The loop has not run since B was opened, so B's headers cannot have arrived. B must leave no
  // entry, and the two views shown are A and C.
  StackOpen(stack_, Req("mem:C"));
  Settle();
  EXPECT_EQ(History(), (V{"mem:C", "mem:A"}));
  EXPECT_EQ(g_shown.back().url, "mem:C");
  EXPECT_EQ(g_shown.size(), 2u);
}

TEST_F(StackTest, ActionsOpenHere) {
  Open("mem:A");
  StackAction(stack_, Req("mem:B"), RenderVerb::open);
  Settle();
  EXPECT_EQ(History(), (V{"mem:B", "mem:A"}));
  testing::internal::CaptureStderr();
  StackAction(stack_, nullptr, RenderVerb::open);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Links from a renderer arrive through RenderAction.
  RenderAction(StackGetRender(stack_), Req("mem:C"), RenderVerb::open);
  Settle();
  EXPECT_EQ(History(), (V{"mem:C", "mem:B", "mem:A"}));
  // A download the user did not ask for opens nothing and changes nothing here.
  StackAction(stack_, Req("mem:D"), RenderVerb::download);
  TestRunFor(ctx_->app, 20);
  EXPECT_EQ(History(), (V{"mem:C", "mem:B", "mem:A"}));
  EXPECT_EQ(Message(), "Not opened (the page asked for it, not you): mem:D");
  EXPECT_EQ(ctx_->window_count, 0);
}

TEST_F(StackTest, ChildStacksAreFoundByTheirView) {
  Open("mem:A");
  Stack *child = StackCreateChild(stack_, 10, 10, 100, 80);
  EXPECT_EQ(StackGetParent(child), stack_);
  EXPECT_EQ(StackGetParent(stack_), nullptr);
  EXPECT_FALSE(child->toplevel);
  EXPECT_EQ(StackFromGUI(ctx_, stack_->gui), stack_);
  EXPECT_EQ(StackFromGUI(ctx_, child->gui), child);
  EXPECT_EQ(StackFromGUI(ctx_, nullptr), nullptr);
  int width = 0, height = 0;
  EXPECT_TRUE(GUIGetDimensions(child->gui, &width, &height));
  StackOpen(child, Req("mem:B"));
  ASSERT_TRUE(TestRunUntil(ctx_->app, [&] { return child->pending == nullptr; }));
  EXPECT_STREQ(StackGetCurrentURL(child), "mem:B");
  EXPECT_STREQ(StackGetCurrentURL(stack_), "mem:A");
  StackDestroy(child);
  EXPECT_EQ(StackFromGUI(ctx_, stack_->gui), stack_);
  EXPECT_EQ(ctx_->browser->stacks.Empty(), false);
}

TEST_F(StackTest, SteadyBrowsingRecyclesHistoryEntries) {
  Open("mem:A");
  Open("mem:B");
  // Measured once the history has held two entries. Each round drops B, opens it again and reloads
  // it, so it never needs more than that: 120 loads in all, and any entry or URL not reused would
  // make a pool grow.
  size_t before = MPTotalBytes(stack_->pool);
  size_t urls_before = MPTotalBytes(stack_->url_pool);
  for (int i = 0; i < 40; i++) {
    StackBack(stack_);
    Settle();
    Open("mem:B");
    StackReload(stack_);
    Settle();
  }
  EXPECT_EQ(MPTotalBytes(stack_->pool), before);
  EXPECT_EQ(MPTotalBytes(stack_->url_pool), urls_before);
  EXPECT_EQ(StackHistoryLength(stack_), 2);
}

// Every saved view state belongs to one history entry and is freed when the
// entry leaves the history (Forward dropped by a new page, Home, Reload) or
// gets a newer state: the states alive are those the entries hold.
TEST_F(StackTest, SavedStatesGoWithTheirEntries) {
  auto held = [&] {
    int n = 0;
    for (StackHistory *e = stack_->history; e != nullptr; e = e->next) n += e->state.data != nullptr;
    for (StackHistory *e = stack_->forward; e != nullptr; e = e->next) n += e->state.data != nullptr;
    return n;
  };
  RenderHooks other = RecHooks("text/x-other", "other");
  other.init = RecInitOther;
  RenderRegister(ctx_, &other);
  const RenderHooks *source_view = RenderFind(ctx_, "text/x-other");
  ASSERT_NE(source_view, nullptr);
  Open("mem:A");
  for (int i = 0; i < 30; i++) {
    Open("mem:B");
    Open("mem:C");
    StackBack(stack_);
    Settle();
    StackForward(stack_);
    Settle();
    StackBack(stack_);
    Settle();
    Open("mem:D");  // drops C, ahead
    StackReload(stack_);
    Settle();
    // The source view on and off: the page's state from the other renderer
    // stands in and is freed once read.
    StackSetRenderHooks(stack_, source_view);
    StackRedisplay(stack_);
    Settle();
    EXPECT_EQ(g_shown.back().renderer, "other");
    StackSetRenderHooks(stack_, nullptr);
    StackRedisplay(stack_);
    Settle();
    EXPECT_EQ(g_shown.back().renderer, "a");
    EXPECT_EQ(g_shown.back().state, &g_states["mem:D"]);
    EXPECT_EQ(LiveStates(), held()) << "round " << i;
    StackHome(stack_);
    Settle();
    ASSERT_EQ(LiveStates(), held()) << "round " << i;
  }
  EXPECT_EQ(History(), (V{"mem:A"}));
  EXPECT_LE(LiveStates(), 1);
  // Back and Forward still bring the states back.
  Open("mem:B");
  StackBack(stack_);
  Settle();
  EXPECT_EQ(g_shown.back().state, &g_states["mem:A"]);
  StackForward(stack_);
  Settle();
  EXPECT_EQ(g_shown.back().state, &g_states["mem:B"]);
  StackDestroy(stack_);
  stack_ = nullptr;
  EXPECT_EQ(LiveStates(), 0);
}

// Loads that come to nothing: the shown document, its history and its
// render stay, the view is idle again and the message line says why.
TEST_F(StackTest, FailedLoadsAreReportedAndLeaveTheShownDocument) {
  struct Case {
    const char *url;
    const char *message;
  };
  const Case cases[] = {
      {"mem:nosuch", "Could not load mem:nosuch."},    // the handler cannot start
      {"mem:gone", "Gone away."},                      // it stops with a reason
      {"mem:mute", "Could not load the document."},    // it stops without one
  };
  Open("mem:A");
  Render *shown = StackGetRender(stack_);
  Data *current = stack_->current;
  // The cases run on the same stack without a good load in between, so something left behind by
  // one failure would disturb the next.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.url);
    StackOpen(stack_, Req(c.url));
    Settle();
    EXPECT_EQ(Message(), c.message);
    EXPECT_EQ(stack_->pending, nullptr);
    EXPECT_EQ(StackGetRender(stack_), shown);
    EXPECT_EQ(stack_->current, current);
    EXPECT_EQ(History(), (V{"mem:A"}));
  }
  // Still the one view of A: no failure reached a renderer or caused A to be drawn anew.
  EXPECT_EQ(g_shown.size(), 1u);
  // The view still works.
  Open("mem:B");
  EXPECT_EQ(History(), (V{"mem:B", "mem:A"}));
}

// A resize while another document is on its way keeps that load (it is laid
// out at the new size when it arrives); once nothing is loading, a resize
// lays the shown document out anew.
TEST_F(StackTest, ResizeWhileLoadingKeepsTheLoad) {
  Open("mem:A");
  StackOpen(stack_, Req("mem:wait"));
  ASSERT_TRUE(TestRunUntil(ctx_->app, [&] { return g_fetches.size() == 2; }));
  // Kept to tell the same load from a new one for the same URL.
  Data *loading = stack_->pending;
  int stops = g_stops;
  XtVaSetValues(shell_, XtNwidth, 260, XtNheight, 180, nullptr);
  TestRunFor(ctx_->app, 50);
  EXPECT_EQ(stack_->pending, loading);
  EXPECT_EQ(g_stops, stops);
  // A new layout of A would have written its URL to the log a third time over.
  EXPECT_EQ(LogLines(), (V{"mem:A", "mem:wait"}));

  StackCancel(stack_);
  // The size really changes, from 260x180 back to 300x200, so the view is told of a resize while
  // nothing is loading.
  XtVaSetValues(shell_, XtNwidth, 300, XtNheight, 200, nullptr);
  Settle();
  EXPECT_EQ(LogLines(), (V{"mem:A", "mem:wait", "mem:A"}));
  // The new layout goes through a load and is logged, but it reuses the entry instead of adding a
  // second one for A.
  EXPECT_EQ(History(), (V{"mem:A"}));
  EXPECT_EQ(g_shown.back().url, "mem:A");
}

}  // namespace

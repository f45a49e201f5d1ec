#include "pipeline/source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "foundation/mime.h"
#include "pipeline/request.h"
#include "pipeline/state.h"
#include "pipeline/task.h"
#include "testutil.h"

namespace {

// A scripted protocol handler for the scheme "vtest". The test queues what the
// handler reports (headers, bytes, end, stop, messages) as tasks, so reports
// reach the source from the event loop as a real handler's do.
struct Fetch {
  Source *source;
  std::string url;
  MIMEHeader *mime;
  std::string data;
  bool stopped = false;
};

enum class InitMode { ok, fail_silently, fail_with_stop };

struct Script {
  InitMode init_mode = InitMode::ok;
  std::string stop_url;  // this URL's start fails with a stop, whatever init_mode says
  std::vector<Fetch *> live;
  std::vector<std::string> started;  // URLs, in start order
  int destroyed = 0;
  int stops = 0;
};

Script *g_script;

void *ScriptInit(Source *source, Request *request, void *) {
  g_script->started.push_back(RequestGetURL(request));
  if (g_script->init_mode == InitMode::fail_silently) return nullptr;
  if (g_script->init_mode == InitMode::fail_with_stop || g_script->stop_url == RequestGetURL(request)) {
    SourceStop(source, "cannot start");
    return nullptr;
  }
  auto *f = new Fetch{source, RequestGetURL(request), MIMECreate(), "", false};
  g_script->live.push_back(f);
  return f;
}

void ScriptStop(void *instance) {
  static_cast<Fetch *>(instance)->stopped = true;
  g_script->stops++;
}

void ScriptDestroy(void *instance) {
  auto *f = static_cast<Fetch *>(instance);
  auto &live = g_script->live;
  live.erase(std::find(live.begin(), live.end(), f));
  MIMEDestroy(f->mime);
  delete f;
  g_script->destroyed++;
}

void ScriptGetData(void *instance, const char **bytes, size_t *length, MIMEHeader **mime) {
  auto *f = static_cast<Fetch *>(instance);
  *bytes = f->data.data();
  *length = f->data.size();
  *mime = f->mime;
}

const SourceHooks kScriptHooks = {
    .name = "vtest", .closure = nullptr, .init = ScriptInit, .stop = ScriptStop,
    .destroy = ScriptDestroy, .class_destroy = nullptr, .getdata = ScriptGetData,
    .fix_url = nullptr};

// One queued handler report.
struct Report {
  std::function<void()> run;
};

void RunReport(void *p) {
  auto *r = static_cast<Report *>(p);
  r->run();
  delete r;
}

// The consumer side: every callback is written to one shared log.
struct Consumer {
  std::string name;
  std::vector<std::string> *log;
  Data *data = nullptr;
  std::function<void(Consumer &, const std::string &)> on_event;  // runs inside callbacks
};

void Note(Consumer *c, const std::string &event) {
  c->log->push_back(c->name + ":" + event);
  if (c->on_event) c->on_event(*c, event);
}

const DataCallbacks kCallbacks = {
    .reserved = nullptr,
    .init = [](Data *, void *p) { Note(static_cast<Consumer *>(p), "init"); },
    .add =
        [](void *p) {
          auto *c = static_cast<Consumer *>(p);
          size_t n = 0;
          DataGetData(c->data, nullptr, &n, nullptr);
          Note(c, "add" + std::to_string(n));
        },
    .end = [](void *p) { Note(static_cast<Consumer *>(p), "end"); },
    .stop = [](void *p, const char *m) { Note(static_cast<Consumer *>(p), std::string("stop(") + m + ")"); },
    .message = [](void *p, const char *t) { Note(static_cast<Consumer *>(p), std::string("msg(") + t + ")"); },
};

class SourceTest : public ::testing::Test {
 public:
  void SetUp() override {
    g_script = &script;
    testing::internal::CaptureStderr();
  }
  void TearDown() override {
    for (Consumer *c : consumers) {
      if (c->data != nullptr) DataDestroy(c->data);
      delete c;
    }
    if (ctx != nullptr) {
      RunIdle();
      EXPECT_TRUE(script.live.empty()) << "handler instances left behind";
      TestContextDestroy(ctx);
    }
    testing::internal::GetCapturedStderr();
    g_script = nullptr;
  }
  void Start(const std::string &extra = "") {
    ctx = TestContext(false, "vorlane.printLoadMessages: true\n" + extra);
    ProtocolRegister(ctx, &kScriptHooks);
  }
  Request *Req(const std::string &url, const char *accept = nullptr) {
    Request *r = RequestCreate(ctx, url.c_str(), nullptr);
    if (accept != nullptr) RequestAddAccept(r, accept);
    return r;
  }
  Consumer *Open(const std::string &name, Request *request) {
    auto *c = new Consumer{name, &log, nullptr, nullptr};
    consumers.push_back(c);
    c->data = DataCreate(ctx, request, &kCallbacks, c);
    return c;
  }
  void Release(Consumer *c) {
    DataDestroy(c->data);
    c->data = nullptr;
  }
  void Queue(std::function<void()> fn) { TaskSchedule(ctx, RunReport, new Report{std::move(fn)}); }
  void Headers(Fetch *f, bool cacheable, const char *type = "text/html") {
    Queue([f, cacheable, type] {
      MIMEAddField(f->mime, "content-type", type);
      MIMEAddField(f->mime, "x-url", f->url.c_str());
      SourceInit(f->source, cacheable);
    });
  }
  void Add(Fetch *f, const std::string &bytes) {
    Queue([f, bytes] {
      f->data += bytes;
      SourceAdd(f->source);
    });
  }
  void End(Fetch *f) { Queue([f] { SourceEnd(f->source); }); }
  void RunIdle() { ASSERT_TRUE(TestRunUntil(ctx->app, [&] { return ctx->pipeline->work_proc_id == 0; })); }
  // Everything written to standard error since the last call.
  std::string Trace() {
    std::string s = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    return s;
  }
  std::string Log() {
    std::string s;
    for (auto &e : log) s += e + " ";
    log.clear();
    return s;
  }

  Script script;
  BrowserContext *ctx = nullptr;
  std::vector<std::string> log;
  std::vector<Consumer *> consumers;
};

TEST_F(SourceTest, CacheableSourceIsSharedOnceHeadersAreKnown) {
  Start();
  Consumer *a = Open("A", Req("vtest://h/page"));
  ASSERT_NE(a->data, nullptr);
  ASSERT_EQ(script.live.size(), 1u);
  Fetch *f = script.live[0];
  Headers(f, true);
  RunIdle();
  Add(f, "hello");
  RunIdle();
  EXPECT_EQ(Log(), "A:init A:add5 ");
  EXPECT_EQ(Trace(), "Source StartSuccess vtest://h/page\n");

  Consumer *b = Open("B", Req("vtest://h/page"));
  EXPECT_EQ(Log(), "");  // never called back from inside DataCreate
  EXPECT_EQ(script.live.size(), 1u);
  EXPECT_EQ(Trace(), "Data MemCached vtest://h/page\n");
  RunIdle();
  EXPECT_EQ(Log(), "B:init ");
  Add(f, " world");
  End(f);
  RunIdle();
  EXPECT_EQ(Log(), "A:add11 B:add11 A:end B:end ");
  (void)b;
}

TEST_F(SourceTest, UnshareableSourcesAreNotShared) {
  struct Case {
    const char *what;
    std::function<void(SourceTest &, Fetch *)> prepare;  // leaves the first source in some state
  } cases[] = {
      {"before headers", [](SourceTest &, Fetch *) {}},
      {"not cacheable", [](SourceTest &t, Fetch *f) { t.Headers(f, false); }},
      {"stopped",
       [](SourceTest &t, Fetch *f) {
         t.Headers(f, true);
         t.Queue([f] { SourceStop(f->source, "gone"); });
       }},
  };
  Start();
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string url = "vtest://h/" + std::to_string(n++);
    Consumer *a = Open("A", Req(url));
    Fetch *f = script.live.back();
    c.prepare(*this, f);
    RunIdle();
    Log();
    Trace();
    size_t before = script.live.size();
    Consumer *b = Open("B", Req(url));
    ASSERT_NE(b->data, nullptr);
    EXPECT_EQ(script.live.size(), before + 1);
    EXPECT_EQ(Trace(), "Data StateBad " + url + "\nSource StartSuccess " + url + "\n");
    Release(a);
    Release(b);
    Trace();
  }
}

// Several live sources of one URL: the newest shareable one is taken, and the
// older ones stay findable while sources of the URL come and go.
TEST_F(SourceTest, NewestShareableSourceOfAURLIsShared) {
  Start();
  const std::string x = "vtest://h/x";
  Consumer *a = Open("A", Req(x));
  Consumer *b = Open("B", Req(x));  // before headers: sources of their own
  Open("C", Req(x));
  ASSERT_EQ(script.live.size(), 3u);
  Fetch *f2 = script.live[1];
  Headers(script.live[0], true);
  Headers(f2, true);
  Headers(script.live[2], false);
  RunIdle();
  EXPECT_EQ(Log(), "A:init B:init C:init ");
  Trace();

  Consumer *d = Open("D", Req(x));
  EXPECT_EQ(Trace(), "Data StateBad " + x + "\nData MemCached " + x + "\n");
  RunIdle();
  Add(f2, "bb");
  RunIdle();
  EXPECT_EQ(Log(), "D:init B:add2 D:add2 ");

  Release(a);  // the oldest source of the URL goes
  Consumer *e = Open("E", Req(x));
  RunIdle();
  Add(f2, "c");
  RunIdle();
  EXPECT_EQ(Log(), "E:init B:add3 D:add3 E:add3 ");

  Release(b);
  Release(d);
  Release(e);  // the shared source goes; only the unshareable one is left
  Trace();
  Open("F", Req(x));
  EXPECT_EQ(Trace(), "Data StateBad " + x + "\nSource StartSuccess " + x + "\n");
}

TEST_F(SourceTest, StopReachesConsumersWithTheHandlersMessage) {
  Start();
  Consumer *a = Open("A", Req("vtest://h/x"));
  Fetch *f = script.live[0];
  Queue([f] { SourceSendMessage(f->source, "connecting"); });
  Headers(f, true);
  RunIdle();
  Queue([f] { SourceSendMessage(f->source, "50%"); });
  Queue([f] { SourceStop(f->source, "connection reset"); });
  RunIdle();
  EXPECT_EQ(Log(), "A:msg(connecting) A:init A:msg(50%) A:stop(connection reset) ");
  (void)a;
}

TEST_F(SourceTest, StopBeforeTheQueuedInitIsFinal) {
  Start();
  Open("A", Req("vtest://h/x"));
  Fetch *f = script.live[0];
  Queue([f] {
    MIMEAddField(f->mime, "content-type", "text/html");
    MIMEAddField(f->mime, "x-url", f->url.c_str());
    SourceInit(f->source, true);
    SourceStop(f->source, "late failure");  // before the init task has run
  });
  RunIdle();
  EXPECT_EQ(Log(), "A:stop(late failure) ");
}

TEST_F(SourceTest, MostRecentlyBlockedStartsFirst) {
  Start("vorlane.maxDownloads: 1\n");
  Open("A", Req("vtest://h/a"));
  Open("B", Req("vtest://h/b"));
  Open("C", Req("vtest://h/c"));
  EXPECT_EQ(Trace(),
            "Source StartSuccess vtest://h/a\nSource Block vtest://h/b\nSource Block vtest://h/c\n");
  ASSERT_EQ(script.live.size(), 1u);
  Fetch *fa = script.live[0];
  Headers(fa, true);
  End(fa);
  RunIdle();
  EXPECT_EQ(Trace(), "Source StartBlocked vtest://h/c\nSource StartSuccess vtest://h/c\n");
  ASSERT_EQ(script.started, (std::vector<std::string>{"vtest://h/a", "vtest://h/c"}));
  Fetch *fc = script.live[1];
  Headers(fc, false);
  End(fc);
  RunIdle();
  EXPECT_EQ(script.started.back(), "vtest://h/b");
  EXPECT_EQ(Log(), "A:init A:end C:init C:end ");
}

TEST_F(SourceTest, ReleasingAFetchingSourceStartsABlockedOne) {
  Start("vorlane.maxDownloads: 1\n");
  Consumer *a = Open("A", Req("vtest://h/a"));
  Open("B", Req("vtest://h/b"));
  Trace();
  Release(a);
  EXPECT_EQ(Trace(),
            "Data Unload vtest://h/a\nSource Destroy vtest://h/a\n"
            "Source StartBlocked vtest://h/b\nSource StartSuccess vtest://h/b\n");
  EXPECT_EQ(script.started.back(), "vtest://h/b");
}

TEST_F(SourceTest, ReleasedBlockedSourceNeverStarts) {
  Start("vorlane.maxDownloads: 1\n");
  Open("A", Req("vtest://h/a"));
  Open("B", Req("vtest://h/b"));
  Consumer *c = Open("C", Req("vtest://h/c"));
  Open("D", Req("vtest://h/d"));
  Trace();
  Release(c);
  EXPECT_EQ(Trace(), "Data Unload vtest://h/c\nSource Destroy vtest://h/c\n");
  for (size_t i = 0; i < 2; i++) {
    Fetch *f = script.live.back();
    Headers(f, false);
    End(f);
    RunIdle();
  }
  EXPECT_EQ(script.started, (std::vector<std::string>{"vtest://h/a", "vtest://h/d", "vtest://h/b"}));
}

// Fetches that end, stop or are cancelled from inside consumer callbacks each
// give back their slot exactly once.
TEST_F(SourceTest, SlotsFreedFromInsideCallbacks) {
  Start("vorlane.maxDownloads: 2\n");
  Consumer *a = Open("A", Req("vtest://h/a"));
  Consumer *b = Open("B", Req("vtest://h/b"));
  Open("C", Req("vtest://h/c"));
  Open("D", Req("vtest://h/d"));
  Consumer *e = Open("E", Req("vtest://h/e"));
  ASSERT_EQ(script.live.size(), 2u);
  Fetch *fa = script.live[0], *fb = script.live[1];
  a->on_event = [](Consumer &self, const std::string &ev) {
    if (ev == "add1") DataCancel(self.data, false);
  };
  Headers(fa, true);
  RunIdle();
  Add(fa, "x");
  RunIdle();
  EXPECT_EQ(script.started.back(), "vtest://h/e");

  e->on_event = [this](Consumer &self, const std::string &ev) {
    if (ev == "end") Release(&self);
  };
  Fetch *fe = script.live.back();
  Headers(fe, true);
  RunIdle();
  End(fe);
  RunIdle();
  EXPECT_EQ(script.started.back(), "vtest://h/d");

  b->on_event = [this](Consumer &self, const std::string &ev) {
    if (ev == "stop(gone)") Release(&self);
  };
  Queue([fb] { SourceStop(fb->source, "gone"); });
  RunIdle();
  EXPECT_EQ(script.started.back(), "vtest://h/c");
  EXPECT_EQ(script.started.size(), 5u);

  // D and C fetch: a sixth waits, and starts when D ends.
  Trace();
  Open("F", Req("vtest://h/f"));
  EXPECT_EQ(Trace(), "Source Block vtest://h/f\n");
  auto fd = std::find_if(script.live.begin(), script.live.end(),
                         [](Fetch *f) { return f->url == "vtest://h/d"; });
  ASSERT_NE(fd, script.live.end());
  Headers(*fd, false);
  End(*fd);
  RunIdle();
  EXPECT_EQ(script.started.back(), "vtest://h/f");
  Trace();
  Open("G", Req("vtest://h/g"));
  EXPECT_EQ(Trace(), "Source Block vtest://h/g\n");
}

TEST_F(SourceTest, BlockedSourceThatCannotStartStopsItsConsumers) {
  Start("vorlane.maxDownloads: 1\n");
  Open("A", Req("vtest://h/a"));
  Open("B", Req("vtest://h/b"));
  Open("C", Req("vtest://h/c"));
  Fetch *fa = script.live[0];
  script.init_mode = InitMode::fail_silently;
  Headers(fa, false);
  End(fa);
  RunIdle();
  // C fails; the search goes on with B, which fails as well.
  EXPECT_EQ(script.started, (std::vector<std::string>{"vtest://h/a", "vtest://h/c", "vtest://h/b"}));
  EXPECT_EQ(Log(), "C:stop() B:stop() A:init A:end ");
}

// The stop a failing handler reports from inside its init frees the slot and
// starts the next blocked source; the search that was under way must then not
// start one more on top of it.
TEST_F(SourceTest, FailedStartFromTheQueueStillStartsOnlyOne) {
  Start("vorlane.maxDownloads: 1\n");
  Open("A", Req("vtest://h/a"));
  Open("B", Req("vtest://h/b"));
  Open("C", Req("vtest://h/c"));
  Open("D", Req("vtest://h/d"));
  script.stop_url = "vtest://h/d";
  Fetch *fa = script.live[0];
  Headers(fa, false);
  End(fa);
  RunIdle();
  EXPECT_EQ(script.started,
            (std::vector<std::string>{"vtest://h/a", "vtest://h/d", "vtest://h/c"}));
  EXPECT_EQ(Log(), "D:stop(cannot start) A:init A:end ");
  // B waits for C.
  ASSERT_EQ(script.live.size(), 2u);
  Fetch *fc = script.live[1];
  Headers(fc, false);
  End(fc);
  RunIdle();
  EXPECT_EQ(script.started.back(), "vtest://h/b");
  EXPECT_EQ(Log(), "C:init C:end ");
}

TEST_F(SourceTest, FreshSourceThatCannotStartGivesNoHandle) {
  Start();
  script.init_mode = InitMode::fail_with_stop;
  Consumer *a = Open("A", Req("vtest://h/a"));
  EXPECT_EQ(a->data, nullptr);
  EXPECT_EQ(Trace(), "Source StartFailed vtest://h/a\nSource Destroy vtest://h/a\n");
  RunIdle();
  EXPECT_EQ(Log(), "");
}

TEST_F(SourceTest, LateConsumerGetsInitThenEndFromTheQueue) {
  Start();
  Open("A", Req("vtest://h/x"));
  Fetch *f = script.live[0];
  Headers(f, true);
  Add(f, "abc");
  End(f);
  RunIdle();
  Log();
  Open("B", Req("vtest://h/x"));
  EXPECT_EQ(Log(), "");
  RunIdle();
  EXPECT_EQ(Log(), "B:init B:end ");
}

TEST_F(SourceTest, LastUnloadDestroysAtOnceOtherwiseOthersKeepTheirCallbacks) {
  Start();
  Consumer *a = Open("A", Req("vtest://h/x"));
  Fetch *f = script.live[0];
  Headers(f, true);
  End(f);
  RunIdle();
  Consumer *b = Open("B", Req("vtest://h/x"));  // its init is queued
  Trace();
  Release(a);
  EXPECT_EQ(script.destroyed, 0);
  RunIdle();
  EXPECT_EQ(Log(), "A:init A:end B:init B:end ");
  Release(b);
  EXPECT_EQ(script.destroyed, 1);
  EXPECT_EQ(Trace(), "Data Unload vtest://h/x\nData Unload vtest://h/x\nSource Destroy vtest://h/x\n");
}

TEST_F(SourceTest, RejectedContentTypeStopsWithEmptyMessage) {
  Start();
  Open("A", Req("vtest://h/x", "image/*"));
  Fetch *f = script.live[0];
  Headers(f, true, "text/html");
  Add(f, "<p>");
  End(f);
  RunIdle();
  EXPECT_EQ(Log(), "A:stop() ");
}

TEST_F(SourceTest, ContentAndAcceptDifferences) {
  Start();
  Open("A", Req("vtest://h/x", "text/*"));
  Fetch *f = script.live[0];
  Headers(f, true, "text/html");
  RunIdle();
  Trace();
  // The source's own request accepts its type, so anyone may share it.
  Open("B", Req("vtest://h/x", "image/*"));
  EXPECT_EQ(Trace(), "Data MemCached vtest://h/x\n");
  RunIdle();
  EXPECT_EQ(Log(), "A:init B:init ");
}

TEST_F(SourceTest, ReleaseInsideAnAddCallbackDefersDestruction) {
  Start();
  Consumer *a = Open("A", Req("vtest://h/x"));
  a->on_event = [this](Consumer &c, const std::string &e) {
    if (e.rfind("add", 0) == 0) {
      DataDestroy(c.data);  // inside the callback: carried out when it returns
      c.data = nullptr;
      EXPECT_EQ(script.destroyed, 0);
    }
  };
  Fetch *f = script.live[0];
  Headers(f, true);
  RunIdle();
  Queue([this, f] {
    f->data = "abc";
    SourceAdd(f->source);
    // The handler is still running: its instance must still be there, and
    // has been told to stop.
    EXPECT_EQ(script.destroyed, 0);
    EXPECT_TRUE(f->stopped);
    SourceEnd(f->source);  // ignored: the fetch is over
  });
  RunIdle();
  EXPECT_EQ(Log(), "A:init A:add3 ");
  EXPECT_EQ(script.destroyed, 1);
  // A stopped source is never shared again.
  Trace();
  Open("B", Req("vtest://h/x"));
  EXPECT_EQ(Trace().find("Data MemCached"), std::string::npos);
}

TEST_F(SourceTest, ReleaseInsideInitCallbackFromTheQueue) {
  Start();
  Consumer *a = Open("A", Req("vtest://h/x"));
  a->on_event = [](Consumer &c, const std::string &e) {
    if (e == "init") {
      DataDestroy(c.data);
      DataDestroy(c.data);  // a second request inside the callback changes nothing
      c.data = nullptr;
    }
  };
  Fetch *f = script.live[0];
  Headers(f, true);
  RunIdle();
  EXPECT_EQ(Log(), "A:init ");
  EXPECT_EQ(script.destroyed, 1);
}

// A consumer that releases another consumer of the same source, and then
// itself, from inside each kind of callback: the other hears nothing more,
// the source outlives the notification, and goes once it is over.
TEST_F(SourceTest, ReleasingAnotherConsumerInsideACallback) {
  struct Case {
    const char *event;  // the callback of A that releases B, then A
    std::function<void(SourceTest &, Fetch *)> report;
    const char *log;
  } cases[] = {
      {"add3", [](SourceTest &t, Fetch *f) { t.Add(f, "abc"); }, "A:add3 "},
      {"end", [](SourceTest &t, Fetch *f) { t.End(f); }, "A:end "},
      {"msg(m)", [](SourceTest &t, Fetch *f) { t.Queue([f] { SourceSendMessage(f->source, "m"); }); },
       "A:msg(m) "},
      {"stop(s)", [](SourceTest &t, Fetch *f) { t.Queue([f] { SourceStop(f->source, "s"); }); },
       "A:stop(s) "},
  };
  Start();
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.event);
    std::string url = "vtest://h/r" + std::to_string(n++);
    Consumer *a = Open("A", Req(url));
    Fetch *f = script.live.back();
    Headers(f, true);
    RunIdle();
    Consumer *b = Open("B", Req(url));
    RunIdle();
    EXPECT_EQ(Log(), "A:init B:init ");
    int destroyed = script.destroyed;
    a->on_event = [b, &c, this, destroyed](Consumer &self, const std::string &e) {
      if (e != c.event) return;
      Release(b);
      Release(&self);
      EXPECT_EQ(script.destroyed, destroyed);  // not while A's callback runs
    };
    c.report(*this, f);
    // Further reports of the handler under way change nothing.
    Queue([f] { SourceSendMessage(f->source, "late"); });
    RunIdle();
    EXPECT_EQ(Log(), c.log);
    EXPECT_EQ(script.destroyed, destroyed + 1);
    Trace();
  }
}

TEST_F(SourceTest, ReleasingAnotherConsumerWhoseInitIsQueued) {
  Start();
  Consumer *a = Open("A", Req("vtest://h/x"));
  Fetch *f = script.live[0];
  Headers(f, true);
  RunIdle();
  Consumer *b = Open("B", Req("vtest://h/x"));  // its init is queued
  Consumer *c = Open("C", Req("vtest://h/x"));
  // B's queued init runs first; from it B lets go of C, then of itself.
  b->on_event = [this, c](Consumer &self, const std::string &e) {
    if (e != "init") return;
    Release(c);
    Release(&self);
  };
  RunIdle();
  EXPECT_EQ(Log(), "A:init B:init ");
  EXPECT_EQ(script.destroyed, 0);
  End(f);
  RunIdle();
  EXPECT_EQ(Log(), "A:end ");
  Release(a);
  EXPECT_EQ(script.destroyed, 1);
}

TEST_F(SourceTest, CancelStopsTheWholeFetchOrOnlyTheHandle) {
  Start();
  Consumer *a = Open("A", Req("vtest://h/x"));
  Consumer *b = Open("B", Req("vtest://h/x"));  // before headers: a source of its own
  ASSERT_EQ(script.live.size(), 2u);
  Fetch *fa = script.live[0], *fb = script.live[1];
  DataCancel(b->data, true);
  EXPECT_FALSE(fb->stopped);
  Headers(fa, true);
  Headers(fb, true);
  RunIdle();
  EXPECT_EQ(Log(), "A:init ");  // B was cancelled
  Release(b);
  Consumer *c = Open("C", Req("vtest://h/x"));  // shares A's source
  // C still wants the document: cancelling A lets go of A's handle only.
  DataCancel(a->data, false);
  EXPECT_FALSE(fa->stopped);
  RunIdle();
  EXPECT_EQ(Log(), "C:init ");
  // The last live consumer's cancel stops the whole fetch.
  DataCancel(c->data, false);
  EXPECT_TRUE(fa->stopped);
  Add(fa, "x");  // a handler already under way: ignored
  RunIdle();
  EXPECT_EQ(Log(), "");
  Trace();
  Open("D", Req("vtest://h/x"));
  std::string trace = Trace();
  EXPECT_NE(trace.find("Data StateBad"), std::string::npos);
}

// Death tests run without the trace capture of the fixture.
TEST(SourceDeathTest, WrongReportOrderIsFatal) {
  Script script;
  g_script = &script;
  BrowserContext *ctx = TestContext(false);
  ProtocolRegister(ctx, &kScriptHooks);
  Consumer a{"A", nullptr, nullptr, nullptr};
  a.data = DataCreate(ctx, RequestCreate(ctx, "vtest://h/x", nullptr), &kCallbacks, &a);
  Fetch *f = script.live[0];
  EXPECT_DEATH(SourceAdd(f->source), "Add source in wrong state");
  EXPECT_DEATH(SourceEnd(f->source), "End source in wrong state");
  EXPECT_DEATH(SourceInit(f->source, true), "URL is NULL");
  MIMEAddField(f->mime, "x-url", f->url.c_str());
  EXPECT_DEATH(SourceInit(f->source, true), "Content-type is NULL");
  MIMEAddField(f->mime, "content-type", "text/plain");
  SourceInit(f->source, true);
  EXPECT_DEATH(SourceInit(f->source, true), "Init source in wrong state\\.");
  DataCallbacks missing = kCallbacks;
  missing.message = nullptr;
  EXPECT_DEATH(DataCreate(ctx, RequestCreate(ctx, "vtest://h/y", nullptr), &missing, nullptr),
               "Message function is NULL\\.");
  DataDestroy(a.data);
  EXPECT_TRUE(script.live.empty());
  TestContextDestroy(ctx);
  g_script = nullptr;
}

}  // namespace

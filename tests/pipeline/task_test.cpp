#include "pipeline/task.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "foundation/mempool.h"
#include "pipeline/timeout.h"
#include "testutil.h"
#include "pipeline/state.h"

namespace {

class SchedulerTest : public ::testing::Test {
 protected:
  void SetUp() override { ctx = TestContext(false); }
  void TearDown() override { TestContextDestroy(ctx); }
  bool Idle() const { return ctx->pipeline->work_proc_id == 0; }
  BrowserContext *ctx = nullptr;
};

struct Recorder {
  BrowserContext *ctx;
  std::string log;
};

struct Named {
  Recorder *rec;
  char name;
};

void Record(void *closure) {
  auto *n = static_cast<Named *>(closure);
  n->rec->log += n->name;
}

TEST_F(SchedulerTest, FifoIncludingTasksQueuedWhileRunning) {
  Recorder rec{ctx, ""};
  Named a{&rec, 'A'}, c{&rec, 'C'}, d{&rec, 'D'};
  struct BQueuesD {
    Named self;
    Named *d;
  } b{{&rec, 'B'}, &d};
  TaskSchedule(ctx, Record, &a);
  TaskSchedule(ctx, [](void *p) {
    auto *bq = static_cast<BQueuesD *>(p);
    Record(&bq->self);
    TaskSchedule(bq->self.rec->ctx, Record, bq->d);
  }, &b);
  TaskSchedule(ctx, Record, &c);
  EXPECT_EQ(rec.log, "");  // nothing runs inside the scheduling call
  ASSERT_TRUE(TestRunUntil(ctx->app, [&] { return rec.log.size() == 4; }));
  EXPECT_EQ(rec.log, "ABCD");
  EXPECT_TRUE(Idle());  // the work procedure unregistered itself
}

TEST_F(SchedulerTest, RemovedTaskNeverRuns) {
  Recorder rec{ctx, ""};
  Named a{&rec, 'A'}, b{&rec, 'B'}, c{&rec, 'C'};
  TaskSchedule(ctx, Record, &a);
  Task *tb = TaskSchedule(ctx, Record, &b);
  TaskSchedule(ctx, Record, &c);
  TaskRemove(ctx, tb);
  TaskRemove(ctx, tb);       // twice changes nothing
  TaskRemove(ctx, nullptr);  // nor does no task
  ASSERT_TRUE(TestRunUntil(ctx->app, [&] { return Idle(); }));
  EXPECT_EQ(rec.log, "AC");
}

// Records are recycled as soon as their task runs or is removed, but a handle
// names one scheduling only: one kept too long must not reach the task that
// reuses its record.
TEST_F(SchedulerTest, StaleHandleRemovesNothing) {
  Recorder rec{ctx, ""};
  Named a{&rec, 'A'}, b{&rec, 'B'}, c{&rec, 'C'}, d{&rec, 'D'};
  Task *ran = TaskSchedule(ctx, Record, &a);
  ASSERT_TRUE(TestRunUntil(ctx->app, [&] { return Idle(); }));
  Task *removed = TaskSchedule(ctx, Record, &b);
  TaskRemove(ctx, removed);
  TaskSchedule(ctx, Record, &c);  // on the record A ran in, or the one B left
  TaskSchedule(ctx, Record, &d);
  TaskRemove(ctx, ran);
  TaskRemove(ctx, removed);
  ASSERT_TRUE(TestRunUntil(ctx->app, [&] { return Idle(); }));
  EXPECT_EQ(rec.log, "ACD");
}

TEST_F(SchedulerTest, StaleTimeoutHandleDestroysNothing) {
  int fired = 0;
  auto count = [](Timeout *, void *p) { ++*static_cast<int *>(p); };
  Timeout *old = TimeoutCreate(ctx, 100000, count, &fired);
  TimeoutDestroy(ctx, old);
  Timeout *fresh = TimeoutCreate(ctx, 5, count, &fired);  // reuses the record
  EXPECT_NE(fresh, old);
  TimeoutDestroy(ctx, old);
  TimeoutDestroy(ctx, nullptr);
  ASSERT_TRUE(TestRunUntil(ctx->app, [&] { return fired == 1; }));
  TimeoutDestroy(ctx, fresh);
  TimeoutDestroy(ctx, fresh);  // a second destroy after the fire changes nothing either
  int other = 0;
  Timeout *next = TimeoutCreate(ctx, 5, count, &other);
  TimeoutDestroy(ctx, fresh);
  EXPECT_TRUE(TestRunUntil(ctx->app, [&] { return other == 1; }));
  TimeoutDestroy(ctx, next);
}

TEST_F(SchedulerTest, TaskMayRemoveALaterTask) {
  Recorder rec{ctx, ""};
  Named b{&rec, 'B'};
  struct Remover {
    Recorder *rec;
    Task *victim;
  } r{&rec, nullptr};
  TaskSchedule(ctx, [](void *p) {
    auto *rm = static_cast<Remover *>(p);
    rm->rec->log += 'A';
    TaskRemove(rm->rec->ctx, rm->victim);
  }, &r);
  r.victim = TaskSchedule(ctx, Record, &b);
  ASSERT_TRUE(TestRunUntil(ctx->app, [&] { return Idle(); }));
  EXPECT_EQ(rec.log, "A");
}

// A handler working in small steps queues its next step from each step. The
// event loop must still get its turns while the chain runs: here a timer due
// after 5 ms fires long before 300 steps of 0.2 ms each are done.
struct Chain {
  BrowserContext *ctx;
  int steps_left;
  int steps_done;
  int done_when_timer_fired;
};

void Spin(std::chrono::microseconds d) {
  auto until = std::chrono::steady_clock::now() + d;
  while (std::chrono::steady_clock::now() < until) {
  }
}

void ChainStep(void *p) {
  auto *c = static_cast<Chain *>(p);
  Spin(std::chrono::microseconds(200));
  c->steps_done++;
  if (--c->steps_left > 0) TaskSchedule(c->ctx, ChainStep, c);
}

TEST_F(SchedulerTest, LongChainsYieldToTheEventLoop) {
  Chain chain{ctx, 300, 0, -1};
  TaskSchedule(ctx, ChainStep, &chain);
  Timeout *t = TimeoutCreate(ctx, 5, [](Timeout *, void *p) {
    auto *c = static_cast<Chain *>(p);
    c->done_when_timer_fired = c->steps_done;
  }, &chain);
  ASSERT_TRUE(TestRunUntil(ctx->app, [&] { return chain.steps_left == 0; }, 10000));
  ASSERT_NE(chain.done_when_timer_fired, -1);
  EXPECT_LT(chain.done_when_timer_fired, 200);
  EXPECT_EQ(chain.steps_done, 300);
  TimeoutDestroy(ctx, t);
  EXPECT_TRUE(TestRunUntil(ctx->app, [&] { return Idle(); }));
}

// X input that arrives while a chain runs is served within a few steps, long
// before the time slice would end the work procedure's turn.
struct InputChain {
  BrowserContext *ctx;
  Window window;
  int steps_done = 0;
  int done_when_dispatched = -1;
};
InputChain *g_input_chain;

void InputChainStep(void *p) {
  auto *c = static_cast<InputChain *>(p);
  c->steps_done++;
  if (c->steps_done == 100) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = c->window;
    ev.xclient.format = 32;
    XSendEvent(c->ctx->display, c->window, False, NoEventMask, &ev);
    XSync(c->ctx->display, False);
  }
  if (c->steps_done < 2000) TaskSchedule(c->ctx, InputChainStep, c);
}

Boolean DispatchClientMessage(XEvent *) {
  if (g_input_chain->done_when_dispatched < 0) {
    g_input_chain->done_when_dispatched = g_input_chain->steps_done;
  }
  return True;
}

TEST(SchedulerInputTest, PendingXInputEndsTheWorkProceduresTurn) {
  BrowserContext *ctx = TestContext(true);
  ASSERT_NE(ctx, nullptr);
  Display *dpy = ctx->display;
  InputChain chain{ctx, XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 10, 10, 0, 0, 0)};
  g_input_chain = &chain;
  XtSetEventDispatcher(dpy, ClientMessage, DispatchClientMessage);
  XSync(dpy, False);
  TaskSchedule(ctx, InputChainStep, &chain);
  ASSERT_TRUE(TestRunUntil(ctx->app, [&] { return chain.steps_done == 2000; }));
  ASSERT_TRUE(TestRunUntil(ctx->app, [&] { return chain.done_when_dispatched >= 0; }, 1000));
  EXPECT_LT(chain.done_when_dispatched, 200);
  XtSetEventDispatcher(dpy, ClientMessage, nullptr);
  XDestroyWindow(dpy, chain.window);
  TestContextDestroy(ctx);
}

// A socket that is always readable (a pipe nobody drains, here) keeps the
// Toolkit from ever calling work procedures; queued tasks still run soon.
TEST_F(SchedulerTest, TasksRunWhileInputIsAlwaysReady) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  int inputs = 0;
  XtInputId id = XtAppAddInput(
      ctx->app, fds[0], reinterpret_cast<XtPointer>(XtInputReadMask),
      [](XtPointer closure, int *, XtInputId *) { ++*static_cast<int *>(closure); }, &inputs);
  bool ran = false;
  TaskSchedule(ctx, [](void *closure) { *static_cast<bool *>(closure) = true; }, &ran);
  auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  };
  while (!ran && elapsed() < 1000) XtAppProcessEvent(ctx->app, XtIMAll);
  EXPECT_TRUE(ran);
  EXPECT_LT(elapsed(), 100);
  EXPECT_GT(inputs, 10) << "the input was not busy enough to hold the work procedure back";
  XtRemoveInput(id);
  close(fds[0]);
  close(fds[1]);
  EXPECT_TRUE(TestRunUntil(ctx->app, [&] { return Idle(); }));
}

TEST_F(SchedulerTest, TimeoutsFireOnceInDelayOrder) {
  std::string log;
  struct Item {
    std::string *log;
    char name;
    Timeout *self;
  } a{&log, 'a', nullptr}, b{&log, 'b', nullptr}, c{&log, 'c', nullptr};
  auto fn = [](Timeout *t, void *p) {
    auto *it = static_cast<Item *>(p);
    EXPECT_EQ(t, it->self);
    *it->log += it->name;
  };
  a.self = TimeoutCreate(ctx, 30, fn, &a);
  b.self = TimeoutCreate(ctx, 10, fn, &b);
  c.self = TimeoutCreate(ctx, 20, fn, &c);
  ASSERT_TRUE(TestRunUntil(ctx->app, [&] { return log.size() == 3; }));
  EXPECT_EQ(log, "bca");
  TestRunFor(ctx->app, 40);
  EXPECT_EQ(log, "bca");
  // Fired timeouts are still destroyed, exactly once each.
  TimeoutDestroy(ctx, a.self);
  TimeoutDestroy(ctx, b.self);
  TimeoutDestroy(ctx, c.self);
}

TEST_F(SchedulerTest, DestroyedTimeoutNeverFires) {
  int fired = 0;
  Timeout *t = TimeoutCreate(ctx, 10, [](Timeout *, void *p) { ++*static_cast<int *>(p); }, &fired);
  Timeout *keep = TimeoutCreate(ctx, 30, [](Timeout *, void *p) { *static_cast<int *>(p) += 10; }, &fired);
  TimeoutDestroy(ctx, t);
  ASSERT_TRUE(TestRunUntil(ctx->app, [&] { return fired != 0; }));
  TestRunFor(ctx->app, 30);
  EXPECT_EQ(fired, 10);
  TimeoutDestroy(ctx, keep);
}

TEST_F(SchedulerTest, TimeoutCallbackDestroysItselfAndQueuesATask) {
  struct State {
    BrowserContext *ctx;
    bool task_ran = false;
  } st{ctx};
  TimeoutCreate(ctx, 1, [](Timeout *t, void *p) {
    auto *s = static_cast<State *>(p);
    TimeoutDestroy(s->ctx, t);
    TaskSchedule(s->ctx, [](void *q) { static_cast<State *>(q)->task_ran = true; }, s);
  }, &st);
  EXPECT_TRUE(TestRunUntil(ctx->app, [&] { return st.task_ran; }));
}

// Records come back from the spare chains: a steady stream of tasks and
// timeouts takes nothing more from the context's pool.
TEST_F(SchedulerTest, SteadyStateAllocatesNothing) {
  int runs = 0;
  auto cycle = [&] {
    for (int i = 0; i < 8; i++) TaskSchedule(ctx, [](void *p) { ++*static_cast<int *>(p); }, &runs);
    Timeout *t1 = TimeoutCreate(ctx, 100000, [](Timeout *, void *) {}, nullptr);
    Timeout *t2 = TimeoutCreate(ctx, 100000, [](Timeout *, void *) {}, nullptr);
    TimeoutDestroy(ctx, t1);
    TimeoutDestroy(ctx, t2);
    ASSERT_TRUE(TestRunUntil(ctx->app, [&] { return Idle(); }));
  };
  cycle();
  size_t before = MPTotalBytes(ctx->pool);
  size_t used_before = MPCurrentBlockUsed(ctx->pool);
  for (int i = 0; i < 100; i++) cycle();
  EXPECT_EQ(MPTotalBytes(ctx->pool), before);
  EXPECT_EQ(MPCurrentBlockUsed(ctx->pool), used_before);
  EXPECT_EQ(runs, 8 * 101);
}

}  // namespace

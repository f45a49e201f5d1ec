// Open, Reload and Back of a 5 MB local text file in a head window, 20 rounds,
// through the file handler and the plain text renderer. Prints the time of
// each step and the peak and current resident size after the second round and
// after the last: history entries, tasks and sources are recycled, so only
// the pools of the shown document may differ.
//
// Needs an X display (run it under scripts/with-xvfb).
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/list.h"
#include "app/main.h"
#include "foundation/mempool.h"
#include "pipeline/registry.h"
#include "pipeline/request.h"
#include "pipeline/source.h"
#include "browser/stack.h"
#include "protocols/file.h"
#include "browser/head.h"
#include "memory.h"

namespace {

using Clock = std::chrono::steady_clock;

void Wake(XtPointer, XtIntervalId *) {}

// Runs the event loop until the stack shows the whole document at url_tail.
double RunUntilShown(BrowserContext *ctx, Stack *stack, const std::string &tail) {
  auto start = Clock::now();
  for (;;) {
    const char *url = StackGetCurrentURL(stack);
    if (stack->pending == nullptr && url != nullptr && stack->current != nullptr &&
        stack->current->state == DataState::complete) {
      std::string u = url;
      if (u.size() >= tail.size() && u.compare(u.size() - tail.size(), tail.size(), tail) == 0) break;
    }
    if (Clock::now() - start > std::chrono::seconds(60)) {
      std::fprintf(stderr, "timed out waiting for %s\n", tail.c_str());
      std::exit(1);
    }
    XtIntervalId id = XtAppAddTimeOut(ctx->app, 5, Wake, nullptr);
    XtAppProcessEvent(ctx->app, XtIMAll);
    XtRemoveTimeOut(id);
  }
  // Let the expose events of the new document be drawn too.
  while (XtAppPending(ctx->app)) XtAppProcessEvent(ctx->app, XtIMAll);
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main() {
  char dir_template[] = "/tmp/vorlane-bench-XXXXXX";
  const char *dir = mkdtemp(dir_template);
  if (dir == nullptr) return 1;
  std::string small = std::string(dir) + "/small.txt";
  std::string big = std::string(dir) + "/big.txt";
  std::string resources = std::string(dir) + "/resources";
  {
    FILE *f = std::fopen(small.c_str(), "w");
    std::fputs("small\n", f);
    std::fclose(f);
    f = std::fopen(big.c_str(), "w");
    std::string line = "The quick brown fox jumps over the lazy dog, line ";
    size_t written = 0;
    for (int i = 0; written < 5 * 1024 * 1024; i++) {
      std::string l = line + std::to_string(i) + "\n";
      std::fputs(l.c_str(), f);
      written += l.size();
    }
    std::fclose(f);
    f = std::fopen(resources.c_str(), "w");
    std::fclose(f);
  }
  setenv("VORLANE_DBFILES", resources.c_str(), 1);

  static char name[] = "stack_bench";
  static char *argv[] = {name, nullptr};
  int argc = 1;
  BrowserContext *ctx = ContextCreate(&argc, argv, true);
  if (ctx == nullptr) return 1;
  if (ProtocolFind(ctx, "file") == nullptr) FileRegister(ctx);
  ContextAddWindow(ctx);  // the head's quit must not end the benchmark

  Head *head = HeadCreate(ctx, RequestCreate(ctx, ("file:" + small).c_str(), nullptr), nullptr);
  Stack *stack = head->stack;
  RunUntilShown(ctx, stack, "/small.txt");

  constexpr int kRounds = 20;
  double open_ms = 0, reload_ms = 0, back_ms = 0;
  long peak_first = 0, current_first = 0;
  size_t stack_first = 0, url_first = 0, ctx_first = 0;
  for (int round = 0; round < kRounds; round++) {
    StackOpen(stack, RequestCreate(ctx, ("file:" + big).c_str(), nullptr));
    double o = RunUntilShown(ctx, stack, "/big.txt");
    StackReload(stack);
    double r = RunUntilShown(ctx, stack, "/big.txt");
    StackBack(stack);
    double b = RunUntilShown(ctx, stack, "/small.txt");
    std::printf("round %2d: open %6.1f ms  reload %6.1f ms  back %5.1f ms  peak RSS %ld kB\n",
                round + 1, o, r, b, PeakKB());
    open_ms += o;
    reload_ms += r;
    back_ms += b;
    // The C library raises its mmap threshold once the first large buffer is
    // freed, so the second round settles where the heap stays: it is the
    // baseline.
    if (round == 1) {
      peak_first = PeakKB();
      current_first = CurrentKB();
      stack_first = MPTotalBytes(stack->pool);
      url_first = MPTotalBytes(stack->url_pool);
      ctx_first = MPTotalBytes(ctx->pool);
    }
  }
  std::printf("mean: open %.1f ms, reload %.1f ms, back %.1f ms\n", open_ms / kRounds,
              reload_ms / kRounds, back_ms / kRounds);
  std::printf("peak RSS after round 2: %ld kB, after round %d: %ld kB (growth %ld kB)\n", peak_first,
              kRounds, PeakKB(), PeakKB() - peak_first);
  std::printf("current RSS after round 2: %ld kB, after round %d: %ld kB\n", current_first, kRounds,
              CurrentKB());
  std::printf("stack pool %zu -> %zu bytes, url pool %zu -> %zu bytes, context pool %zu -> %zu bytes\n",
              stack_first, MPTotalBytes(stack->pool), url_first, MPTotalBytes(stack->url_pool),
              ctx_first, MPTotalBytes(ctx->pool));
  std::printf("history entries: %d\n", StackHistoryLength(stack));

  HeadDestroy(head);
  ContextDestroy(ctx);
  std::remove(small.c_str());
  std::remove(big.c_str());
  std::remove(resources.c_str());
  rmdir(dir);
  return 0;
}

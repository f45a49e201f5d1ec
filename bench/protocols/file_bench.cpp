// Reading a 200 MB file through the pipeline, next to cat of the same file.
//
// Prints the time from DataCreate to the consumer's end callback, the time
// of `cat file > /dev/null` (run before and after, the page cache warm for
// both), and the longest gap between two turns of the event loop while the
// file loads, measured with a 1 ms heartbeat timer: a timer can only fire
// when the work procedure has handed control back to the Toolkit.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/main.h"
#include "pipeline/request.h"
#include "pipeline/source.h"

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

struct Load {
  Data *data = nullptr;
  bool done = false;
  bool failed = false;
  size_t adds = 0;
  size_t length = 0;
};

const DataCallbacks kConsumer = {
    .reserved = nullptr,
    .init = [](Data *, void *) {},
    .add = [](void *p) { static_cast<Load *>(p)->adds++; },
    .end =
        [](void *p) {
          auto *l = static_cast<Load *>(p);
          DataGetData(l->data, nullptr, &l->length, nullptr);
          l->done = true;
        },
    .stop =
        [](void *p, const char *) {
          static_cast<Load *>(p)->failed = true;
          static_cast<Load *>(p)->done = true;
        },
    .message = [](void *, const char *) {},
};

struct Heartbeat {
  XtAppContext app;
  Clock::time_point last;
  std::vector<double> gaps;
  XtIntervalId id = 0;
};

void Beat(XtPointer p, XtIntervalId *) {
  auto *h = static_cast<Heartbeat *>(p);
  auto now = Clock::now();
  h->gaps.push_back(Milliseconds(now - h->last));
  h->last = now;
  h->id = XtAppAddTimeOut(h->app, 1, Beat, h);
}

double TimeCat(const std::string &path) {
  std::string command = "cat '" + path + "' > /dev/null";
  auto t0 = Clock::now();
  int rc = std::system(command.c_str());
  auto t1 = Clock::now();
  if (rc != 0) std::printf("cat failed (%d)\n", rc);
  return Milliseconds(t1 - t0);
}

}  // namespace

int main(int argc, char **argv) {
  constexpr size_t kSize = 200u * 1024 * 1024;
  char dir_template[] = "/tmp/vorlane-file-bench-XXXXXX";
  const char *dir = mkdtemp(dir_template);
  if (dir == nullptr) return 1;
  std::string path = std::string(dir) + "/big.bin";
  {
    FILE *f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return 1;
    std::vector<char> block(1 << 20);
    for (size_t i = 0; i < block.size(); i++) block[i] = static_cast<char>('a' + i % 26);
    for (size_t written = 0; written < kSize; written += block.size()) std::fwrite(block.data(), 1, block.size(), f);
    std::fclose(f);
  }

  BrowserContext *ctx = ContextCreate(&argc, argv, false);
  if (ctx == nullptr) return 1;

  double cat_before = TimeCat(path);

  Load load;
  Heartbeat heart;
  heart.app = ctx->app;
  heart.id = XtAppAddTimeOut(ctx->app, 1, Beat, &heart);
  auto t0 = Clock::now();
  heart.last = t0;
  load.data = DataCreate(ctx, RequestCreate(ctx, ("file:" + path).c_str(), nullptr), &kConsumer, &load);
  if (load.data == nullptr) {
    std::printf("the file did not start loading\n");
    return 1;
  }
  while (!load.done) XtAppProcessEvent(ctx->app, XtIMAll);
  auto t1 = Clock::now();
  XtRemoveTimeOut(heart.id);

  double cat_after = TimeCat(path);

  std::sort(heart.gaps.begin(), heart.gaps.end());
  double median = heart.gaps.empty() ? 0 : heart.gaps[heart.gaps.size() / 2];
  double longest = heart.gaps.empty() ? 0 : heart.gaps.back();
  std::printf("file_bench: %zu MB file%s\n", kSize >> 20, load.failed ? " (LOAD FAILED)" : "");
  std::printf("  pipeline to SourceEnd   %8.1f ms  (%zu bytes, %zu add callbacks)\n",
              Milliseconds(t1 - t0), load.length, load.adds);
  std::printf("  cat > /dev/null         %8.1f ms before, %.1f ms after\n", cat_before, cat_after);
  std::printf("  event-loop turns        %zu heartbeats of 1 ms; longest gap %.2f ms, median %.2f ms\n",
              heart.gaps.size(), longest, median);

  DataDestroy(load.data);
  ContextDestroy(ctx);
  unlink(path.c_str());
  rmdir(dir);
  return 0;
}

#include "browser/refresh.h"

#include <strings.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

#include "browser/head.h"
#include "browser/stack.h"
#include "browser/state.h"
#include "foundation/context.h"
#include "foundation/list.h"
#include "foundation/mempool.h"
#include "foundation/url.h"
#include "pipeline/request.h"
#include "pipeline/task.h"
#include "pipeline/timeout.h"

// A day: a longer wait is a page that means never.
static constexpr int kMaxSeconds = 24 * 60 * 60;

namespace {

// One refresh waiting for its time.
struct Pending {
  BrowserContext *ctx;
  Stack *stack;
  Data *document;  // the page that asked; the refresh goes only while it is shown
  std::string target;
  int seconds;
  int chain;  // refreshes in a row that led to the page
  Timeout *timer = nullptr;
  Task *announce = nullptr;
};

// The document a refresh loaded into a stack, and how many in a row led there.
struct Chain {
  Stack *stack;
  Data *loaded;
  int count;
};

// The refreshes of the run, and the last chain of each stack. Few: at most
// one pending refresh per stack.
std::vector<std::unique_ptr<Pending>> g_pending;
std::vector<Chain> g_chains;

}  // namespace

static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool RefreshParse(std::string_view value, int *seconds, std::string *url) {
  size_t i = 0;
  while (i < value.size() && IsBlank(value[i])) i++;
  size_t digits = i;
  long long n = 0;
  while (i < value.size() && value[i] >= '0' && value[i] <= '9') n = std::min<long long>(n * 10 + (value[i++] - '0'), INT_MAX);
  if (i == digits && (i >= value.size() || value[i] != '.')) return false;
  while (i < value.size() && ((value[i] >= '0' && value[i] <= '9') || value[i] == '.')) i++;
  while (i < value.size() && IsBlank(value[i])) i++;
  if (i < value.size() && (value[i] == ';' || value[i] == ',')) i++;
  while (i < value.size() && IsBlank(value[i])) i++;
  std::string_view rest = value.substr(i);
  if (rest.size() >= 3 && strncasecmp(rest.data(), "url", 3) == 0) {
    size_t j = 3;
    while (j < rest.size() && IsBlank(rest[j])) j++;
    if (j < rest.size() && rest[j] == '=') {
      j++;
      while (j < rest.size() && IsBlank(rest[j])) j++;
      rest.remove_prefix(j);
    }
  }
  if (!rest.empty() && (rest.front() == '\'' || rest.front() == '"')) {
    char quote = rest.front();
    rest.remove_prefix(1);
    rest = rest.substr(0, rest.find(quote));
  }
  while (!rest.empty() && IsBlank(rest.back())) rest.remove_suffix(1);
  *seconds = static_cast<int>(n);
  url->assign(rest);
  return true;
}

static bool IsWeb(const char *url) {
  return url != nullptr && (strncasecmp(url, "http:", 5) == 0 || strncasecmp(url, "https:", 6) == 0);
}

static bool StackLives(BrowserContext *ctx, Stack *stack) {
  for (Stack *s : ctx->browser->stacks)
    if (s == stack) return true;
  return false;
}

static void Forget(Pending *pending) {
  TimeoutDestroy(pending->ctx, pending->timer);
  TaskRemove(pending->ctx, pending->announce);
  auto it = std::find_if(g_pending.begin(), g_pending.end(), [&](auto &p) { return p.get() == pending; });
  if (it != g_pending.end()) g_pending.erase(it);
}

static bool StillShown(const Pending *pending) {
  return StackLives(pending->ctx, pending->stack) && pending->stack->current == pending->document;
}

static void Announce(void *closure) {
  auto *pending = static_cast<Pending *>(closure);
  pending->announce = nullptr;
  if (!StillShown(pending)) return;
  std::string text = "This page moves on to " + pending->target;
  text += pending->seconds == 0 ? " now" : " in " + std::to_string(pending->seconds) + " s";
  HeadPrintMessage(pending->stack->head, text.c_str());
}

static void Fire(Timeout *, void *closure) {
  auto *pending = static_cast<Pending *>(closure);
  if (!StillShown(pending)) {
    Forget(pending);
    return;
  }
  Stack *stack = pending->stack;
  BrowserContext *ctx = pending->ctx;
  const std::string target = pending->target;
  const int chain = pending->chain + 1;
  const char *current = StackGetCurrentURL(stack);
  const bool same = current != nullptr && target == current;
  Forget(pending);
  Request *request = RequestCreate(ctx, target.c_str(), nullptr);
  if (request == nullptr) return;
  // The page itself again is fetched anew, as a page that refreshes means.
  if (same) RequestSetReload(request, true);
  HeadPrintMessage(stack->head, ("Refresh: loading " + target).c_str());
  StackOpen(stack, request);
  std::erase_if(g_chains, [&](const Chain &c) { return c.stack == stack || !StackLives(ctx, c.stack); });
  if (stack->pending != nullptr) g_chains.push_back({stack, stack->pending, chain});
}

void RefreshStart(Stack *stack, Data *document, const char *page_url, const char *base, const char *value) {
  if (stack == nullptr || document == nullptr || value == nullptr || !IsWeb(page_url)) return;
  int seconds = 0;
  std::string url;
  if (!RefreshParse(value, &seconds, &url)) return;
  BrowserContext *ctx = stack->ctx;
  // What belonged to stacks that are gone (or to an earlier context) goes.
  // Timer and task handles are never given out twice, so letting go of an
  // earlier context's is harmless.
  std::erase_if(g_pending, [&](auto &p) {
    if (p->ctx == ctx && StackLives(ctx, p->stack)) return false;
    TimeoutDestroy(ctx, p->timer);
    TaskRemove(ctx, p->announce);
    return true;
  });
  std::erase_if(g_chains, [&](const Chain &c) { return !StackLives(ctx, c.stack); });
  for (auto &p : g_pending) {
    if (p->stack != stack) continue;
    if (p->document == document) return;  // the same page, laid out again
    Forget(p.get());  // a page no longer shown
    break;
  }
  Request *request = RequestCreate(ctx, url.empty() ? page_url : url.c_str(), base != nullptr ? base : page_url);
  if (request == nullptr) return;
  std::string target = RequestGetURL(request);
  RequestDestroy(request);
  if (!IsWeb(target.c_str())) return;

  int chain = 0;
  for (const Chain &c : g_chains)
    if (c.stack == stack && c.loaded == document) chain = c.count;
  if (chain >= kRefreshMaxChain) {
    HeadPrintMessage(stack->head, ("Refresh stopped: " + std::to_string(kRefreshMaxChain) +
                                   " refreshes in a row")
                                      .c_str());
    return;
  }
  auto pending = std::make_unique<Pending>(Pending{ctx, stack, document, target, std::min(seconds, kMaxSeconds), chain});
  Pending *p = pending.get();
  g_pending.push_back(std::move(pending));
  // Said once the page's own status lines are out.
  p->announce = TaskSchedule(ctx, Announce, p);
  p->timer = TimeoutCreate(ctx, static_cast<unsigned long>(p->seconds) * 1000, Fire, p);
}

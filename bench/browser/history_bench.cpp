// Memory of the history's saved page states: 1 000 navigations between
// three local HTML pages with forms, in a head window, text typed into each
// page before it is left (so every history entry keeps form values). Each
// round is Open B, Open C, Back, Open C (dropping what Back left ahead) and
// Home (cutting the history to A). Prints the peak and current resident size
// and the HTML renderer's class pool and the stack's pools after the first
// 10 rounds and after the last: the states go with their entries, so only
// the shown document's pools may differ.
//
// Needs an X display (run it under scripts/with-xvfb).
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/main.h"
#include "browser/head.h"
#include "browser/stack.h"
#include "foundation/mempool.h"
#include "html/form.h"
#include "html/html.h"
#include "html/module.h"
#include "pipeline/registry.h"
#include "pipeline/request.h"
#include "pipeline/source.h"
#include "protocols/file.h"
#include "view/render.h"
#include "widgets/TextField.h"
#include "memory.h"

namespace {

using Clock = std::chrono::steady_clock;

void Wake(XtPointer, XtIntervalId *) {}

HTMLInfo *Shown(Stack *stack) {
  Render *r = StackGetRender(stack);
  if (r == nullptr || std::strcmp(r->hooks.content, "text/html") != 0) return nullptr;
  return static_cast<HTMLInfo *>(r->instance);
}

// Runs the event loop until the stack shows the page ending in tail, laid
// out with its controls.
void RunUntilShown(BrowserContext *ctx, Stack *stack, const std::string &tail) {
  const auto start = Clock::now();
  for (;;) {
    const char *url = StackGetCurrentURL(stack);
    const HTMLInfo *info = Shown(stack);
    if (stack->pending == nullptr && url != nullptr && info != nullptr && info->ended &&
        info->root != nullptr && info->root->phase == HTMLPhase::Done && info->delay_count == 0) {
      const std::string u = url;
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
  while (XtAppPending(ctx->app)) XtAppProcessEvent(ctx->app, XtIMAll);
}

void FindForm(void *closure, HTMLVisit visit, HTMLEnv *element, HTMLItem *, int) {
  auto **form = static_cast<HTMLForm **>(closure);
  if (visit == HTMLVisit::Enter && element->tag->id == HTMLTagId::Form && element->data != nullptr &&
      *form == nullptr)
    *form = HTMLFormOf(element);
}

// Gives the text fields of the shown page's form new text, as typing would.
void Type(Stack *stack, int n) {
  HTMLForm *form = nullptr;
  HTMLWalkTree(Shown(stack)->root, FindForm, &form);
  if (form == nullptr) return;
  for (HTMLInput *input = HTMLFormFirstInput(form); input != nullptr; input = HTMLFormNextInput(input))
    if (Widget w = HTMLInputWidget(input); w != nullptr && XtIsSubclass(w, textFieldWidgetClass)) {
      const std::string text = "typed text " + std::to_string(n);
      TextFieldSetString(w, text.c_str());
    }
}

std::string Page(const char *name, const char *next) {
  std::string page = "<title>" + std::string(name) + "</title><h1>Page " + name + "</h1>\n";
  page += "<form action=\"/search\"><input name=q value=\"start\"> <input type=checkbox name=c>";
  page += "<select name=s><option>one<option>two<option>three</select><br>\n";
  for (int i = 0; i < 20; i++) page += "<input name=f" + std::to_string(i) + " value=v><br>\n";
  page += "<textarea name=t>Some text</textarea></form>\n";
  for (int i = 0; i < 40; i++) page += "<p>A paragraph of plain words to lay out, number " + std::to_string(i) + ".\n";
  page += "<a href=\"" + std::string(next) + "\">next</a>\n";
  return page;
}

}  // namespace

int main() {
  char dir_template[] = "/tmp/vorlane-bench-XXXXXX";
  const char *dir = mkdtemp(dir_template);
  if (dir == nullptr) return 1;
  const std::string base = dir;
  const char *names[] = {"a", "b", "c"};
  for (int i = 0; i < 3; i++) {
    FILE *f = std::fopen((base + "/" + names[i] + ".html").c_str(), "w");
    if (f == nullptr) return 1;
    std::fputs(Page(names[i], names[(i + 1) % 3]).c_str(), f);
    std::fclose(f);
  }
  const std::string resources = base + "/resources";
  std::fclose(std::fopen(resources.c_str(), "w"));
  setenv("VORLANE_DBFILES", resources.c_str(), 1);

  static char name[] = "history_bench";
  static char *argv[] = {name, nullptr};
  int argc = 1;
  BrowserContext *ctx = ContextCreate(&argc, argv, true);
  if (ctx == nullptr) return 1;
  if (ProtocolFind(ctx, "file") == nullptr) FileRegister(ctx);
  ContextAddWindow(ctx);  // the head's quit must not end the benchmark

  auto url = [&](const char *page) { return "file:" + base + "/" + page + ".html"; };
  Head *head = HeadCreate(ctx, RequestCreate(ctx, url("a").c_str(), nullptr), nullptr);
  Stack *stack = head->stack;
  RunUntilShown(ctx, stack, "/a.html");
  MemPool *class_pool = Shown(stack)->klass->pool;

  constexpr int kRounds = 200, kBaseline = 10;
  int navigations = 0;
  long peak_first = 0, current_first = 0;
  size_t class_first = 0, stack_first = 0, url_first = 0;
  const auto start = Clock::now();
  for (int round = 0; round < kRounds; round++) {
    auto step = [&](const char *page) {
      RunUntilShown(ctx, stack, std::string("/") + page + ".html");
      Type(stack, navigations++);
    };
    Type(stack, navigations);
    StackOpen(stack, RequestCreate(ctx, url("b").c_str(), nullptr));
    step("b");
    StackOpen(stack, RequestCreate(ctx, url("c").c_str(), nullptr));
    step("c");
    StackBack(stack);
    step("b");
    StackOpen(stack, RequestCreate(ctx, url("c").c_str(), nullptr));
    step("c");
    StackHome(stack);
    step("a");
    if (round + 1 == kBaseline) {
      peak_first = PeakKB();
      current_first = CurrentKB();
      class_first = MPTotalBytes(class_pool);
      stack_first = MPTotalBytes(stack->pool);
      url_first = MPTotalBytes(stack->url_pool);
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("%d navigations in %.1f s\n", navigations, seconds);
  std::printf("after %d / %d navigations:\n", kBaseline * 5, navigations);
  std::printf("  peak RSS       %8ld / %8ld kB\n", peak_first, PeakKB());
  std::printf("  current RSS    %8ld / %8ld kB\n", current_first, CurrentKB());
  std::printf("  HTML class pool %7zu / %8zu bytes\n", class_first, MPTotalBytes(class_pool));
  std::printf("  stack pool     %8zu / %8zu bytes\n", stack_first, MPTotalBytes(stack->pool));
  std::printf("  url pool       %8zu / %8zu bytes\n", url_first, MPTotalBytes(stack->url_pool));
  std::printf("history entries: %d, ahead: %d\n", StackHistoryLength(stack), StackForwardLength(stack));

  HeadDestroy(head);
  ContextDestroy(ctx);
  for (const char *n : names) std::remove((base + "/" + n + ".html").c_str());
  std::remove(resources.c_str());
  rmdir(dir);
  return 0;
}

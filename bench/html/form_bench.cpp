// Forms with very many controls: pages of 10 000, 20 000 and 40 000 controls
// of one kind each, laid out without a view (so what is measured is the
// form's own bookkeeping, not the server's windows), then their data built
// once as for a submission. Prints the CPU time of each, in all and per
// control, and the document pool's bytes per control: with work per control
// that does not grow with the form the per-control figures stay flat.
#include <cstdio>
#include <ctime>
#include <string>

#include "app/main.h"
#include "foundation/context.h"
#include "foundation/mempool.h"
#include "html/form.h"
#include "html/html.h"
#include "html/module.h"

namespace {

double CpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Kind {
  const char *name;
  const char *control;  // one control; %d is its number
};

constexpr Kind kKinds[] = {
    {"text fields", "<input name=q%d value=v>"},
    {"checkboxes", "<input type=checkbox name=c value=%d checked>"},
    {"radio buttons, one group", "<input type=radio name=r value=%d>"},
    {"radio buttons, one group, each checked", "<input type=radio name=r value=%d checked>"},
    {"radio buttons, each its own group", "<input type=radio name=r%d>"},
    {"hidden inputs", "<input type=hidden name=h value=%d>"},
    {"options of one select", "<option value=%d>o"},
};

void FindForm(void *closure, HTMLVisit visit, HTMLEnv *element, HTMLItem *, int) {
  auto **form = static_cast<HTMLForm **>(closure);
  if (*form == nullptr && visit == HTMLVisit::Enter && element->tag->id == HTMLTagId::Form)
    *form = HTMLFormOf(element);
}

}  // namespace

int main() {
  BrowserContext *ctx = ContextAssemble();
  HTMLClass *klass = HTMLClassCreate(ctx);
  std::printf("%-40s %8s %10s %12s %12s %10s\n", "controls", "count", "layout s", "us/control", "data us/ctl",
              "pool B/ctl");
  for (const Kind &kind : kKinds) {
    const bool options = std::string(kind.control).rfind("<option", 0) == 0;
    for (int n : {10000, 20000, 40000}) {
      std::string doc = options ? "<form action=x><select name=s>" : "<form action=x>";
      char piece[96];
      for (int i = 0; i < n; i++) {
        std::snprintf(piece, sizeof piece, kind.control, i);
        doc += piece;
      }
      doc += options ? "</select></form>" : "</form>";
      const double t0 = CpuSeconds();
      HTMLInfo *info = HTMLDocumentCreate(klass, ctx, "http://bench/form.html");
      HTMLFeed(info, doc.data(), doc.size(), true);
      const double t1 = CpuSeconds();
      std::string data;
      HTMLForm *form = nullptr;
      HTMLWalkTree(info->root, FindForm, &form);
      if (form != nullptr) HTMLFormData(form, nullptr, &data);
      const double t2 = CpuSeconds();
      std::printf("%-40s %8d %10.3f %12.2f %12.2f %10.0f\n", kind.name, n, t1 - t0, 1e6 * (t1 - t0) / n,
                  1e6 * (t2 - t1) / n, static_cast<double>(MPTotalBytes(info->pool)) / n);
      HTMLDocumentDestroy(info);
    }
  }
  HTMLClassDestroy(klass);
  return 0;
}

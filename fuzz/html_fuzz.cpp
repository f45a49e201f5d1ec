// libFuzzer target for the HTML module: bytes to element tree and boxes. The
// first four bytes choose how the rest is cut into deliveries; the document
// is built whole and in those deliveries (each a fresh copy of the document
// so far, as a growing buffer moves), laid out (without a view, in the
// nominal face), and dumped: the tree and every box. The dumps must be
// identical, the tree must close completely, finding text, the box and the
// link at a point, the URLs links make, jumps to named targets, image map
// lookups and frame rectangles must work on any layout, every form's data
// must build as submitted by each of its controls, and nothing may fault or
// abort.
// Seeds: tests/html/html_cases
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "app/main.h"
#include "foundation/context.h"
#include "html/dump.h"
#include "html/find.h"
#include "html/form.h"
#include "html/frame.h"
#include "html/html.h"
#include "html/layout.h"
#include "html/load.h"
#include "html/map.h"
#include "html/module.h"
#include "markup/ml.h"

namespace {

void Fail(const char *what) {
  std::fprintf(stderr, "html_fuzz: %s\n", what);
  std::abort();
}

uint32_t Next(uint32_t &x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

HTMLClass *Class(BrowserContext **ctx) {
  static BrowserContext *context = ContextAssemble();
  static HTMLClass *klass = HTMLClassCreate(context);
  *ctx = context;
  return klass;
}

void EachForm(void *, HTMLVisit visit, HTMLEnv *element, HTMLItem *, int) {
  if (visit != HTMLVisit::Enter || element->tag->id != HTMLTagId::Form || element->data == nullptr) return;
  HTMLForm *form = HTMLFormOf(element);
  std::string data;
  (void)HTMLFormData(form, nullptr, &data);
  for (HTMLInput *input = HTMLFormFirstInput(form); input != nullptr; input = HTMLFormNextInput(input))
    (void)HTMLFormData(form, input, &data);
  HTMLFormReset(form);
}

std::string Build(const char *doc, size_t size, const std::vector<size_t> &ends) {
  BrowserContext *ctx = nullptr;
  HTMLClass *klass = Class(&ctx);
  HTMLInfo *info = HTMLDocumentCreate(klass, ctx, "http://fuzz/page.html#frag");
  for (size_t n : ends) {
    std::string so_far(doc, n);
    HTMLFeed(info, so_far.data(), so_far.size(), false);
  }
  std::string all(doc, size);
  HTMLFeed(info, all.data(), all.size(), true);
  if (size > 0 && (HTMLInnermost(info) != nullptr || info->tree.open_elements != 0)) Fail("elements left open");
  (void)HTMLTitle(info);
  std::string dump = HTMLDumpTree(info) + HTMLDumpBoxes(info);
  // Searching twice goes on from the first match; the text searched is a
  // piece of the document itself.
  if (size > 0) {
    const std::string piece(doc + size / 2, std::min<size_t>(size - size / 2, 3));
    if (piece.find('\0') == std::string::npos) {
      (void)HTMLSearch(info, piece.c_str(), 0);
      (void)HTMLSearch(info, piece.c_str(), 0);
    }
  }
  if (info->root != nullptr) HTMLWalkTree(info->root, EachForm, nullptr);
  HTMLBox scratch;
  for (int y = 0; y < 400; y += 37) {
    (void)HTMLBoxAt(info, 20 + y, 20 + y, &scratch);
    if (const MLToken *link = HTMLLinkAt(info, 20 + y, 20 + y)) {
      const char *href = MLGetAttribute(link, "href");
      if (href == nullptr) Fail("a link without href");
      (void)HTMLReferenceURL(info, href);
      (void)HTMLMapURL(href, y, -y);
      if (href[0] == '#') (void)HTMLGoToAnchor(info, href + 1);
    }
    for (const char *usemap : {"#m", "#nav"}) (void)HTMLMapLookup(info, usemap, y * 13 - 100, y);
  }
  (void)HTMLMapLookup(info, "#m", INT32_MIN, INT32_MAX);
  for (const HTMLFrame *f = HTMLFirstFrame(info); f != nullptr; f = f->next)
    if (f->width < 0 || f->height < 0 || f->x < 0 || f->y < 0) Fail("a frame of negative size or place");
  HTMLDocumentDestroy(info);
  return dump;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  uint32_t seed = 0x9e3779b9u;
  if (size >= 4) {
    std::memcpy(&seed, data, 4);
    seed |= 1u;
    data += 4;
    size -= 4;
  }
  const char *doc = reinterpret_cast<const char *>(data);
  const std::string whole = Build(doc, size, {});
  std::vector<size_t> ends;
  for (size_t at = 0; at < size;) {
    uint32_t r = Next(seed);
    size_t step = 1 + (r >> 3) % ((r & 8u) ? 3u : 64u);
    at = at + step < size ? at + step : size;
    ends.push_back(at);
  }
  if (Build(doc, size, ends) != whole) Fail("split deliveries give another tree");
  return 0;
}

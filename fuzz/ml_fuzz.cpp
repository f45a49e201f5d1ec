// libFuzzer target for the markup lexer. The first four bytes choose how the
// rest is cut into deliveries; the document is lexed whole and in those
// deliveries (each in a freshly allocated buffer, the previous one freed, as
// a growing document buffer behaves) and in stable-buffer mode, and the token
// sequences must be identical. Any fault or difference aborts.
// Seeds: tests/markup/ml_cases
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <strings.h>

#include "markup/ml.h"

namespace {

struct Run {
  std::vector<MLToken *> tokens;
  MLState *ml = nullptr;
};

// Begin tags switch to raw text as the HTML module has them do, so the raw
// mode's end-tag search is split across deliveries too.
void Collect(void *closure, MLToken *token) {
  auto *run = static_cast<Run *>(closure);
  run->tokens.push_back(token);
  const char *name = MLGetTagName(token);
  if (MLGetType(token) != ML_BEGINTAG || name == nullptr) return;
  if (strcasecmp(name, "script") == 0 || strcasecmp(name, "style") == 0) MLSetRawText(run->ml, name, false);
  if (strcasecmp(name, "title") == 0 || strcasecmp(name, "textarea") == 0) MLSetRawText(run->ml, name, true);
}

void Fail(const char *what) {
  std::fprintf(stderr, "ml_fuzz: %s\n", what);
  std::abort();
}

std::string Serialize(const std::vector<MLToken *> &tokens) {
  std::string s;
  for (const MLToken *t : tokens) {
    const char *text;
    size_t len;
    MLGetText(t, &text, &len);
    s += static_cast<char>('0' + static_cast<int>(MLGetType(t)));
    s += std::to_string(len) + ":";
    if (text) s.append(text, len);
    for (const MLAttribute *a = t->attributes; a; a = a->next) {
      s += "|";
      s += a->name;
      if (a->value) s += std::string("=") + a->value;
    }
    // The accessors must agree with the records and never fault.
    const char *name = MLGetTagName(t);
    if (name != nullptr) {
      if (t->attributes == nullptr || name != t->attributes->name) Fail("tag name is not the first attribute");
      if (MLGetAttribute(t, name) == nullptr) Fail("tag name not found as an attribute");
      (void)MLGetAttributeInt(t, name);
    }
    s += "\n";
  }
  return s;
}

void CheckShape(const std::vector<MLToken *> &tokens, size_t doc_size) {
  if (doc_size == 0) {
    if (!tokens.empty()) Fail("tokens for an empty document");
    return;
  }
  if (tokens.empty() || MLGetType(tokens.back()) != ML_EOF) Fail("missing final EOF");
  for (size_t i = 0; i + 1 < tokens.size(); i++) {
    const MLToken *t = tokens[i];
    if (MLGetType(t) == ML_EOF) Fail("EOF before the end");
    if (MLGetType(t) != ML_TEXT && (t->length == 0 || t->text[0] != '<')) Fail("tag token not starting at <");
    if (MLGetType(t) == ML_TEXT && t->length == 0) {
      // Only entity decoding can shrink a run; an empty run is never emitted.
      Fail("empty text token");
    }
  }
}

uint32_t Next(uint32_t &x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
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

  // Whole, in one stable buffer.
  Run whole;
  MLState *a = MLCreate(Collect, &whole);
  whole.ml = a;
  MLSetStableBuffer(a, true);
  MLEndData(a, doc, size);
  CheckShape(whole.tokens, size);
  const std::string expect = Serialize(whole.tokens);

  // Split deliveries into moving buffers. Some calls repeat a length, hand in
  // zero bytes or a shorter prefix: all of those must change nothing.
  Run split;
  MLState *b = MLCreate(Collect, &split);
  split.ml = b;
  std::vector<size_t> ends;
  size_t at = 0;
  while (at < size) {
    uint32_t r = Next(seed);
    switch (r & 7u) {
      case 0: ends.push_back(0); break;
      case 1: ends.push_back(at / 2); break;
      case 2: ends.push_back(at); break;
      default: {
        size_t step = 1 + (r >> 3) % ((r & 8u) ? 3u : 64u);
        at = at + step < size ? at + step : size;
        ends.push_back(at);
      }
    }
  }
  char *prev = nullptr;
  for (size_t k = 0; k < ends.size(); k++) {
    size_t n = ends[k];
    char *buf = static_cast<char *>(std::malloc(n ? n : 1));
    std::memcpy(buf, doc, n);
    MLAddData(b, buf, n);
    std::free(prev);
    prev = buf;
  }
  char *last = static_cast<char *>(std::malloc(size ? size : 1));
  std::memcpy(last, doc, size);
  MLEndData(b, last, size);
  std::free(prev);
  std::free(last);
  if (Serialize(split.tokens) != expect) Fail("split deliveries differ from the whole document");

  // Stable mode over the same splits (only growing lengths into one buffer).
  Run stable;
  MLState *c = MLCreate(Collect, &stable);
  stable.ml = c;
  MLSetStableBuffer(c, true);
  for (size_t n : ends) MLAddData(c, doc, n);
  MLEndData(c, doc, size);
  if (Serialize(stable.tokens) != expect) Fail("stable split deliveries differ");

  // Synthesized tags from arbitrary bytes must not fault either.
  MLToken *t = MLCreateTag(c, doc, size < 64 ? size : 64);
  (void)MLGetTagName(t);
  (void)MLGetAttributeInt(t, "width");

  MLDestroy(a);
  MLDestroy(b);
  MLDestroy(c);
  return 0;
}

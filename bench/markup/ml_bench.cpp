// Markup lexer throughput and token-pool size on generated documents:
// text-heavy prose with few tags, a tag-heavy table, and entity-heavy text,
// each at 1 MB and 20 MB. The document is delivered the way the HTML module
// delivers it (the whole document so far, growing by 16 KB per call), once in
// the default copying mode and once with a stable buffer, which shows what
// copying token bytes into the pool costs. A memchr pass over the same bytes
// gives the floor for any scanner that must look at every byte.
//
//   bench_ml_bench [kind [MB [mode]]]   kind: prose|table|entity, mode: copy|stable
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/mempool.h"
#include "markup/ml.h"

namespace {

struct Rng {
  unsigned long long s = 88172645463325252ull;
  unsigned Next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<unsigned>(s >> 16);
  }
};

const char *const kWords[] = {"the",  "browser", "fetches", "documents", "over",    "a",       "network",
                              "and",  "shows",   "them",    "in",        "windows", "with",    "proportional",
                              "text", "of",      "several", "fonts",     "while",   "images",  "arrive", "later"};
constexpr size_t kWordCount = sizeof(kWords) / sizeof(kWords[0]);

// Paragraphs of about a kilobyte, with an occasional bold word or link.
std::string Prose(size_t size) {
  Rng r;
  std::string s = "<html><head><title>Prose</title></head><body>\n";
  while (s.size() < size) {
    s += "<p>";
    for (int w = 0; w < 160; w++) {
      unsigned x = r.Next();
      if (x % 97 == 0) {
        s += "<b>" + std::string(kWords[x % kWordCount]) + "</b> ";
      } else if (x % 131 == 0) {
        s += "<a href=\"doc" + std::to_string(x % 1000) + ".html\">link</a> ";
      } else {
        s += kWords[x % kWordCount];
        s += (x % 23 == 0) ? ". " : " ";
      }
    }
    s += "</p>\n";
  }
  return s;
}

// A big table: every cell a tag pair with attributes around a short value.
std::string Table(size_t size) {
  Rng r;
  std::string s = "<html><body><table border=1 cellpadding=2>\n";
  while (s.size() < size) {
    s += "<tr>";
    for (int c = 0; c < 6; c++) {
      unsigned x = r.Next();
      if (c == 0) {
        s += "<td align=right width=40>" + std::to_string(x % 100000) + "</td>";
      } else if (c == 5) {
        s += "<td><a href=\"item" + std::to_string(x % 10000) + ".html\">" + kWords[x % kWordCount] + "</a></td>";
      } else {
        s += "<td class=\"c" + std::to_string(c) + "\" valign=top>" + kWords[x % kWordCount] + "</td>";
      }
    }
    s += "</tr>\n";
  }
  return s;
}

// Running text in which about one word in three carries an entity.
std::string EntityText(size_t size) {
  const char *const ents[] = {"&amp;", "&lt;", "&gt;", "&eacute;", "&uuml;", "&copy;", "&nbsp;", "&#233;", "&quot;",
                              "&szlig;"};
  Rng r;
  std::string s = "<html><body><p>\n";
  size_t since_tag = 0;
  while (s.size() < size) {
    unsigned x = r.Next();
    s += kWords[x % kWordCount];
    if (x % 3 == 0) s += ents[(x >> 4) % 10];
    s += ' ';
    if (++since_tag == 200) {
      s += "</p>\n<p>";
      since_tag = 0;
    }
  }
  return s;
}

struct Counts {
  size_t tokens = 0;
};

void Count(void *closure, MLToken *) { static_cast<Counts *>(closure)->tokens++; }

struct Result {
  double seconds;
  size_t pool_bytes;
  size_t tokens;
};

constexpr size_t kDelivery = 16 * 1024;

Result LexOnce(const std::string &doc, bool stable) {
  Counts counts;
  auto t0 = std::chrono::steady_clock::now();
  MLState *ml = MLCreate(Count, &counts);
  MLSetStableBuffer(ml, stable);
  for (size_t n = kDelivery; n < doc.size(); n += kDelivery) MLAddData(ml, doc.data(), n);
  MLEndData(ml, doc.data(), doc.size());
  auto t1 = std::chrono::steady_clock::now();
  Result r{std::chrono::duration<double>(t1 - t0).count(), MPTotalBytes(MLTokenPool(ml)), counts.tokens};
  MLDestroy(ml);
  return r;
}

Result Best(const std::string &doc, bool stable, int runs) {
  Result best = LexOnce(doc, stable);
  for (int i = 1; i < runs; i++) {
    Result r = LexOnce(doc, stable);
    if (r.seconds < best.seconds) best = r;
  }
  return best;
}

double MemchrSeconds(const std::string &doc) {
  auto t0 = std::chrono::steady_clock::now();
  size_t hits = 0;
  const char *p = doc.data(), *end = p + doc.size();
  while (p < end) {
    const void *q = std::memchr(p, '<', static_cast<size_t>(end - p));
    if (!q) break;
    hits++;
    p = static_cast<const char *>(q) + 1;
  }
  auto t1 = std::chrono::steady_clock::now();
  if (hits == 0) std::puts("");
  return std::chrono::duration<double>(t1 - t0).count();
}

std::string Make(const std::string &kind, size_t size) {
  if (kind == "table") return Table(size);
  if (kind == "entity") return EntityText(size);
  return Prose(size);
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> kinds = {"prose", "table", "entity"};
  std::vector<size_t> sizes = {1, 20};
  int mode = -1;  // both
  if (argc > 1) kinds = {argv[1]};
  if (argc > 2) sizes = {static_cast<size_t>(std::atoi(argv[2]))};
  if (argc > 3) mode = std::strcmp(argv[3], "stable") == 0 ? 1 : 0;

  std::printf("%-7s %5s %-7s %10s %10s %12s %14s %12s\n", "input", "MB", "mode", "MB/s", "tokens", "pool MB",
              "pool B/in B", "memchr MB/s");
  for (const std::string &kind : kinds) {
    for (size_t mb : sizes) {
      const std::string doc = Make(kind, mb << 20);
      const double in_mb = static_cast<double>(doc.size()) / (1 << 20);
      const int runs = mb <= 1 ? 20 : 3;
      const double floor = in_mb / MemchrSeconds(doc);
      for (int stable = 0; stable < 2; stable++) {
        if (mode >= 0 && mode != stable) continue;
        Result r = Best(doc, stable != 0, runs);
        std::printf("%-7s %5zu %-7s %10.0f %10zu %12.1f %14.2f %12.0f\n", kind.c_str(), mb,
                    stable ? "stable" : "copy", in_mb / r.seconds, r.tokens,
                    static_cast<double>(r.pool_bytes) / (1 << 20),
                    static_cast<double>(r.pool_bytes) / static_cast<double>(doc.size()), floor);
      }
    }
  }
  return 0;
}

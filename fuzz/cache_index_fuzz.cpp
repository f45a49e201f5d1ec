// libFuzzer target for the disk cache's index reader. The bytes are read as
// an index page, whose entries must keep the rules (a size above 0, ids in
// range and unique); and they are cut at line feeds into URLs that are
// written as index lines the way the cache writes them, which must read back
// as exactly those URLs, ids and sizes. Any fault or difference aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "markup/ml.h"
#include "pipeline/cache.h"

namespace {

struct Found {
  int id;
  size_t size;
  std::string url;
};

void Fail(const char *what) {
  std::fprintf(stderr, "cache_index_fuzz: %s\n", what);
  std::abort();
}

void Collect(void *closure, const char *url, int id, size_t size) {
  if (url == nullptr) Fail("entry without a URL");
  static_cast<std::vector<Found> *>(closure)->push_back({id, size, url});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char *>(data), size);

  std::vector<Found> found;
  CacheParseIndex(bytes, Collect, &found);
  std::set<int> ids;
  for (auto &f : found) {
    if (f.size == 0) Fail("entry of size 0");
    if (f.id < 0 || f.id >= kCacheMaxId) Fail("id out of range");
    if (!ids.insert(f.id).second) Fail("id given twice");
  }

  // URLs are C strings: a NUL cannot be part of one.
  std::vector<std::string> urls;
  size_t start = 0;
  while (start <= bytes.size() && urls.size() < 64) {
    size_t lf = bytes.find('\n', start);
    if (lf == std::string_view::npos) lf = bytes.size();
    std::string url;
    for (char c : bytes.substr(start, lf - start)) {
      if (c != '\0') url += c;
    }
    urls.push_back(url);
    start = lf + 1;
  }
  std::string page = "<html>\n<head><title>Vorlane Cache Index</title></head>\n<body>\n<ul>\n";
  for (size_t i = 0; i < urls.size(); i++) {
    page += "<li><a size=" + std::to_string(i + 1) + " cid=" + std::to_string(i) + " href=\"";
    MLAppendEscaped(page, urls[i]);
    page += "\">";
    MLAppendEscaped(page, urls[i]);
    page += "</a>\n";
  }
  page += "</ul>\n</body>\n</html>\n";
  std::vector<Found> back;
  CacheParseIndex(page, Collect, &back);
  if (back.size() != urls.size()) Fail("written entries lost or added");
  for (size_t i = 0; i < urls.size(); i++) {
    if (back[i].id != static_cast<int>(i) || back[i].size != i + 1) Fail("id or size changed");
    if (back[i].url != urls[i]) Fail("URL changed on its way through the index");
  }
  return 0;
}

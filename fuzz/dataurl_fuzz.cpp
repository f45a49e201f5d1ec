// libFuzzer target for data: URLs: the bytes after "data:" are decoded under
// a small document limit and as they are. A decoded document must keep the
// limit, and its type must be "type/subtype" in lower case without blanks.
// Any fault or breach aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "protocols/data.h"

namespace {

void Fail(const char *what) {
  std::fprintf(stderr, "dataurl_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string bytes(reinterpret_cast<const char *>(data), size);
  for (const std::string &url : {"data:" + bytes, bytes}) {
    for (size_t limit : {size_t{64}, size_t{1} << 20}) {
      DataURLContent content;
      if (DataURLDecode(url, limit, &content) != DataURLResult::ok) continue;
      if (content.bytes.size() > limit) Fail("a document over the limit");
      if (content.bytes.size() > url.size()) Fail("a document longer than its URL");
      const std::string &type = content.type;
      if (type.find('/') == std::string::npos || type.find_first_of(" \t\r\n") != std::string::npos)
        Fail("a type that is not type/subtype");
      for (char c : type)
        if (c >= 'A' && c <= 'Z') Fail("a type not in lower case");
    }
  }
  return 0;
}

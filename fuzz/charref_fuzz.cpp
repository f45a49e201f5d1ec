// libFuzzer target for character references. The bytes are text with
// references, decoded as text and as an attribute value: every match must
// lie within the text and give valid UTF-8, and text without "&" must come
// out as it went in. Any fault or broken rule aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "foundation/encoding.h"
#include "markup/charref.h"

namespace {

void Fail(const char *what) {
  std::fprintf(stderr, "charref_fuzz: %s\n", what);
  std::abort();
}

// The UTF-8 decoder gives valid UTF-8 back unchanged.
bool ValidUTF8(std::string_view s) {
  TextDecoder d(Encoding::UTF8);
  std::string out;
  d.Decode(s, out);
  d.Finish(out);
  return out == s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(bytes), size);
  for (bool attribute : {false, true}) {
    for (size_t at = text.find('&'); at != std::string_view::npos; at = text.find('&', at + 1)) {
      const std::optional<CharRef> ref = MatchCharRef(text.substr(at), attribute);
      if (!ref) continue;
      if (ref->length < 2 || at + ref->length > size) Fail("a reference beyond its text");
      if (ref->utf8_length == 0 || ref->utf8_length > sizeof ref->utf8 || !ValidUTF8(ref->text()))
        Fail("a reference that is not valid UTF-8");
    }
    std::string out;
    AppendCharRefsDecoded(out, text, attribute);
    if (text.find('&') == std::string_view::npos && out != text) Fail("text without references changed");
  }
  return 0;
}

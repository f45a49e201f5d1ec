// libFuzzer target for finding a document's encoding. The bytes up to the
// first newline are a Content-Type, the rest the start of a document. The
// prescan must never answer UTF-16 or x-user-defined, must not see past its
// 1024 bytes, and a charset taken from a Content-Type is a piece of it. Any
// fault or broken rule aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "markup/charset.h"

namespace {

void Fail(const char *what) {
  std::fprintf(stderr, "charset_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
  std::string_view data(reinterpret_cast<const char *>(bytes), size);
  const size_t newline = data.find('\n');
  const std::string_view content_type = data.substr(0, newline);
  const std::string_view head = newline == std::string_view::npos ? data : data.substr(newline + 1);

  const std::optional<Encoding> found = CharsetPrescan(head);
  if (found == Encoding::UTF16BE || found == Encoding::UTF16LE || found == Encoding::XUserDefined)
    Fail("the prescan answered an encoding it must turn into another");
  if (head.size() > kCharsetPrescanBytes) {
    std::string other(head.substr(0, kCharsetPrescanBytes));
    other += "<meta charset=utf-8>";
    if (CharsetPrescan(other) != found) Fail("the prescan read past its bytes");
  }
  if (const std::optional<std::string_view> label = CharsetFromContentType(content_type)) {
    if (label->data() < content_type.data() || label->data() + label->size() > content_type.data() + content_type.size())
      Fail("the charset is not a piece of the Content-Type");
  }
  const DocumentEncoding d = FindDocumentEncoding(head, content_type, true);
  if (d.bom_length > head.size()) Fail("a byte order mark longer than the bytes");
  if (d.source == DocumentEncoding::Source::Meta && d.encoding != *found) Fail("META not as the prescan says");
  return 0;
}

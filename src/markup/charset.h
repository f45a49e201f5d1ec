// The encoding of a document, found as the HTML standard finds it before
// parsing: a byte order mark wins; else the charset of the Content-Type; else,
// for HTML, a prescan of the first 1024 bytes for <meta charset> or
// <meta http-equiv="Content-Type" content="...charset=...">; else the default.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "foundation/encoding.h"

// How many bytes the prescan looks at.
inline constexpr size_t kCharsetPrescanBytes = 1024;

// The standard's prescan of the start of an HTML document: comments are
// skipped, tags and their attributes are read with their quoting rules, and
// the first META whose charset (or http-equiv Content-Type with a content
// holding charset=) names a known encoding gives it. A UTF-16 label gives
// UTF-8 (bytes that could be read this far are not UTF-16) and
// "x-user-defined" windows-1252. Only the first kCharsetPrescanBytes of bytes
// are read; nullopt without an answer there.
std::optional<Encoding> CharsetPrescan(std::string_view bytes);

// The label after "charset" in a META content value or a Content-Type
// ("text/html; charset=utf-8", charset='x', charset="x"), as the standard
// extracts it; nullopt without one, or for an unclosed quote.
std::optional<std::string_view> CharsetFromContentType(std::string_view content);

struct DocumentEncoding {
  enum class Source : unsigned char { BOM, ContentType, Meta, Default };
  Encoding encoding;
  Source source;
  size_t bom_length;  // bytes of the byte order mark to skip; 0 without one
};

// The encoding of a document whose first bytes are head (the first
// kCharsetPrescanBytes, or all when the document is shorter) and whose
// Content-Type is content_type (the whole value, "" when none came). The
// prescan is for HTML only; a label the table does not know counts as none.
DocumentEncoding FindDocumentEncoding(std::string_view head, std::string_view content_type, bool html,
                                      Encoding fallback = Encoding::Windows1252);

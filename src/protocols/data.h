// The "data" protocol: documents carried in the URL itself,
// "data:[<type>][;charset=<set>][;base64],<bytes>". The bytes are
// percent-decoded and then, with ";base64", decoded from base64 (blanks and
// line breaks between its letters ignored). A URL without a type is
// "text/plain" in US-ASCII. The document's header holds "content-type" (the
// type alone, lower case) and "x-charset" when the URL names one.
//
// A data: URL holds nothing of this machine, so a page from the network may
// use one for a picture, a frame or a link. Its document is never stored in
// the disk cache. A URL whose bytes are not valid base64, or whose type is
// not "type/subtype", stops with a message; so does one whose document is
// longer than ctx->pipeline->max_document_size.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct BrowserContext;

// Registers the "data" handler (called once at start-up).
void DataURLRegister(BrowserContext *ctx);

// What a data: URL holds.
struct DataURLContent {
  std::string type;     // "text/plain" when the URL names none
  std::string charset;  // as written; "" when none ("US-ASCII" for a URL without type)
  std::string bytes;
};

enum class DataURLResult { ok, not_data, bad_type, bad_base64, too_large };

// Decodes url (its "data:" scheme any case; a fragment is left out). The
// decoded bytes may be at most limit long.
DataURLResult DataURLDecode(std::string_view url, size_t limit, DataURLContent *content);

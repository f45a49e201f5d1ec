// libFuzzer target for the HTTP body decoders. The first byte picks a piece
// size and a content coding; the rest is a body read as chunked framing, fed
// whole and in pieces, which must give the same outcome and the same data
// (no more data than input, a done body ending within the input); the data
// then goes through the chosen coding's decoder with a sink limit, which
// may fail on any bytes but never crash or give more than the limit. Any
// fault or broken rule aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "protocols/http_body.h"

namespace {

void Fail(const char *what) {
  std::fprintf(stderr, "http_chunked_fuzz: %s\n", what);
  std::abort();
}

struct Out {
  std::string bytes;
  size_t limit;
};

bool Sink(void *closure, const char *bytes, size_t length) {
  auto *out = static_cast<Out *>(closure);
  if (out->bytes.size() + length > out->limit) return false;
  out->bytes.append(bytes, length);
  return true;
}

struct Result {
  HTTPBodyStatus status = HTTPBodyStatus::more;
  std::string data;
  size_t used = 0;
};

Result Chunked(const char *input, size_t length, size_t piece) {
  HTTPChunked chunked{};
  Out out{"", SIZE_MAX};
  Result r;
  while (r.used < length) {
    size_t n = length - r.used < piece ? length - r.used : piece;
    size_t used = 0;
    const char *error = nullptr;
    r.status = HTTPChunkedFeed(&chunked, input + r.used, n, &used, Sink, &out, &error);
    if (used > n) Fail("more input used than given");
    if (r.status == HTTPBodyStatus::bad && !error) Fail("bad framing without a reason");
    r.used += used;
    if (r.status != HTTPBodyStatus::more) break;
    if (used != n) Fail("input left over while more is wanted");
  }
  r.data = out.bytes;
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  size_t piece = (data[0] & 15) + 1;
  static const char *const kCodings[] = {"gzip", "deflate", "br", "gzip, br"};
  const char *coding = kCodings[(data[0] >> 4) & 3];
  const char *body = reinterpret_cast<const char *>(data + 1);
  size_t length = size - 1;

  Result whole = Chunked(body, length, length ? length : 1);
  Result pieces = Chunked(body, length, piece);
  if (whole.status != pieces.status) Fail("the outcome depends on the split");
  if (whole.status != HTTPBodyStatus::bad && whole.data != pieces.data) Fail("the data depends on the split");
  if (whole.data.size() > length) Fail("more data than input");
  if (whole.status == HTTPBodyStatus::done && whole.used != pieces.used) Fail("the body ends in two places");

  HTTPContentDecoder decoder;
  const char *error = nullptr;
  if (!decoder.SetUp(coding, &error)) Fail("a known coding refused");
  Out out{"", 1 << 20};
  // The decoder gets the chunks' data, or the whole body when the framing
  // is broken: either way any bytes.
  const std::string &coded = whole.status == HTTPBodyStatus::bad ? std::string(body, length) : whole.data;
  HTTPBodyStatus status = decoder.Feed(coded.data(), coded.size(), Sink, &out, &error);
  if (status == HTTPBodyStatus::more) decoder.Finish(&error);
  if (out.bytes.size() > out.limit) Fail("the sink's limit passed");
  return 0;
}

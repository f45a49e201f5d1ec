/*
 * Takes the wire form off a response body in two independent parts that share a sink type and a
 * status. The chunk reader is a resumable state machine: its place lives in the caller's
 * HTTPChunked, so input may be split at any byte. The content decoder is a chain of stages, where
 * each stage's output is fed at once to the next index and the index past the last stage is the
 * sink. A refusal or an error from deeper in the chain stops the stages above it. SetUp comes
 * first, then Feed per piece, and Finish last, since Feed alone doesn't report a truncated stream.
 */
#include "protocols/http_body.h"

#include <brotli/decode.h>
#include <strings.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

// ---- chunked framing ---------------------------------------------------------------

static int HexValue(char c) {
  // Gives 0 to 15, or -1 for any other byte; the size state takes -1 as the end of the digits.
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Framing is read byte by byte, but chunk data goes to the sink in whole runs. On bad framing
// *used is the index of the offending byte, and on a refusal the start of the run that was
// refused.
HTTPBodyStatus HTTPChunkedFeed(HTTPChunked *c, const char *input, size_t length, size_t *used,
                               HTTPBodySink sink, void *closure, const char **error) {
  using State = HTTPChunked::State;
  size_t i = 0;
  auto bad = [&](const char *why) {
    *used = i;
    *error = why;
    return HTTPBodyStatus::bad;
  };
  while (i < length) {
    char ch = input[i];
    switch (c->state) {
      case State::size: {
        int v = HexValue(ch);
        if (v >= 0) {
          // Fifteen hex digits are far beyond any document limit; more are
          // an attempt to overflow the count.
          if (c->digits == 15) return bad("chunk size too large");
          // "1a" gives 1, then 1 * 16 + 10 = 26. Fifteen digits stay below 2^60, so the sum can't
          // overflow. No reset is needed between chunks, because the data state leaves remaining
          // at 0.
          c->remaining = c->remaining * 16 + static_cast<uint64_t>(v);
          c->digits++;
          i++;
          break;
        }
        // An empty size line, or one that starts with an extension, is refused here; otherwise it
        // would read as size 0 and end the body early.
        if (c->digits == 0) return bad("no chunk size");
        if (ch == ';' || ch == ' ' || ch == '\t') {
          c->state = State::extension;
        } else if (ch == '\r') {
          c->state = State::size_lf;
        } else if (ch == '\n') {
          // Size 0 marks the last chunk, so trailer lines follow instead of data. The line
          // counters are cleared because the trailer state uses them next.
          c->state = c->remaining ? State::data : State::trailer;
          c->line = 0;
          c->trailer_text = false;
        } else {
          return bad("bad chunk size");
        }
        i++;
        break;
      }
      case State::extension:
        // The count is 0 on entry, as each earlier size line cleared it, so the limit holds per
        // line and across calls.
        if (++c->line > kHTTPChunkLineMax) return bad("chunk line too long");
        if (ch == '\n') {
          c->state = c->remaining ? State::data : State::trailer;
          c->line = 0;
          c->trailer_text = false;
        } else if (ch != '\r' && (static_cast<unsigned char>(ch) < 0x20 && ch != '\t')) {
          return bad("bad chunk extension");
        }
        i++;
        break;
      case State::size_lf:
        if (ch != '\n') return bad("bad chunk size line");
        c->state = c->remaining ? State::data : State::trailer;
        c->line = 0;
        c->trailer_text = false;
        i++;
        break;
      case State::data: {
        // The minimum is taken in 64 bits, so a large remaining isn't cut down before the
        // comparison. Both sides are above 0 here, so n is at least 1.
        size_t n = static_cast<size_t>(std::min<uint64_t>(c->remaining, length - i));
        if (!sink(closure, input + i, n)) {
          *used = i;
          return HTTPBodyStatus::refused;
        }
        c->remaining -= n;
        i += n;
        if (c->remaining == 0) c->state = State::data_cr;
        break;
      }
      case State::data_cr:
        // A chunk ends with CR LF (a bare LF passes, as with every line).
        if (ch == '\r') {
          c->state = State::data_lf;
        } else if (ch == '\n') {
          c->state = State::size;
          c->digits = 0;
        } else {
          return bad("chunk longer than its size");
        }
        i++;
        break;
      case State::data_lf:
        if (ch != '\n') return bad("chunk longer than its size");
        c->state = State::size;
        c->digits = 0;
        i++;
        break;
      case State::trailer:
        if (ch == '\n') {
          // A line without text ends the body. For "0\r\n\r\n" the second CR is skipped without
          // setting trailer_text, and the last LF returns done with *used 5.
          if (!c->trailer_text) {
            c->state = State::done;
            *used = i + 1;
            return HTTPBodyStatus::done;
          }
          c->line = 0;
          c->trailer_text = false;
        } else if (ch != '\r') {
          c->trailer_text = true;
          if (++c->line > kHTTPChunkLineMax) return bad("trailer line too long");
        }
        i++;
        break;
      case State::trailer_lf:
      case State::done:
        *used = i;
        return HTTPBodyStatus::done;
    }
  }
  *used = i;
  // Input that runs out in mid-framing is not an error here; the caller has to notice a body that
  // ends while the status is still more.
  return c->state == State::done ? HTTPBodyStatus::done : HTTPBodyStatus::more;
}

// ---- content codings ---------------------------------------------------------------

static constexpr size_t kOutChunk = 32768;

// The state of one coding. z starts zeroed so that inflateEnd is harmless on a deflate stage
// destroyed before its form was known.
struct HTTPDecoderStage {
  enum class Kind { gzip, deflate, br } kind;
  z_stream z{};
  BrotliDecoderState *brotli = nullptr;
  bool started = false;   // deflate: the first bytes told zlib from raw
  unsigned char head[2] = {};
  int head_length = 0;
  bool ended = false;     // the coding's stream is complete
  ~HTTPDecoderStage() {
    if (kind == Kind::br) {
      if (brotli) BrotliDecoderDestroyInstance(brotli);
    } else {
      inflateEnd(&z);
    }
  }
};

HTTPContentDecoder::~HTTPContentDecoder() {
  for (int i = 0; i < count_; i++) delete stages_[i];
}

bool HTTPContentDecoder::SetUp(std::string_view value, const char **error) {
  HTTPDecoderStage::Kind kinds[kMaxStages];
  int n = 0;
  while (!value.empty()) {
    size_t comma = value.find(',');
    std::string_view word = value.substr(0, comma);
    value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
    while (!word.empty() && (word.front() == ' ' || word.front() == '\t')) word.remove_prefix(1);
    while (!word.empty() && (word.back() == ' ' || word.back() == '\t')) word.remove_suffix(1);
    std::string lower(word);
    for (char &ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    HTTPDecoderStage::Kind kind;
    // Empty words, as from a trailing comma, and identity take no place in kinds, so they don't
    // count toward kMaxStages.
    if (lower.empty() || lower == "identity") continue;
    if (lower == "gzip" || lower == "x-gzip")
      kind = HTTPDecoderStage::Kind::gzip;
    else if (lower == "deflate")
      kind = HTTPDecoderStage::Kind::deflate;
    else if (lower == "br")
      kind = HTTPDecoderStage::Kind::br;
    else {
      *error = "unknown content encoding";
      return false;
    }
    if (n == kMaxStages) {
      *error = "too many content encodings";
      return false;
    }
    // Only kinds are collected in this loop; an unknown coding late in the list therefore returns
    // before any stage exists.
    kinds[n++] = kind;
  }
  // The server applied them in the order listed: the last comes off first.
  for (int i = 0; i < n; i++) {
    auto *stage = new HTTPDecoderStage{};
    // For "gzip, br" stage 0 becomes br and stage 1 gzip.
    stage->kind = kinds[n - 1 - i];
    bool ok = true;
    if (stage->kind == HTTPDecoderStage::Kind::br) {
      stage->brotli = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
      ok = stage->brotli != nullptr;
    } else if (stage->kind == HTTPDecoderStage::Kind::gzip) {
      // Adding 16 to the window bits makes zlib expect a gzip header and trailer. A deflate stage
      // isn't initialised here, as its form depends on the first bytes.
      ok = inflateInit2(&stage->z, 16 + MAX_WBITS) == Z_OK;
    }
    if (!ok) {
      delete stage;
      *error = "out of memory";
      return false;
    }
    // count_ grows only after a stage is ready, so the destructor never meets the one deleted
    // above.
    stages_[count_++] = stage;
  }
  return true;
}

// "deflate" is meant as zlib data, but servers also send raw deflate: the
// first two bytes tell (a zlib header is a multiple of 31 with method 8).
static bool StartDeflate(HTTPDecoderStage *stage, const unsigned char *bytes) {
  // 78 9c passes: the low four bits are 8 and 0x789c is 30876, or 31 * 996. Negative window bits
  // tell zlib to expect no header.
  bool zlib = (bytes[0] & 0x0f) == 8 && ((bytes[0] << 8) | bytes[1]) % 31 == 0;
  return inflateInit2(&stage->z, zlib ? MAX_WBITS : -MAX_WBITS) == Z_OK;
}

// Feeds one stage and recurses with what it produces. Each nested stage keeps its own 32768-byte
// buffer on the stack, so four stages need at least 128 KB there.
HTTPBodyStatus HTTPContentDecoder::Run(int index, const char *input, size_t length, HTTPBodySink sink,
                                       void *closure, const char **error) {
  if (index == count_) return sink(closure, input, length) ? HTTPBodyStatus::more : HTTPBodyStatus::refused;
  HTTPDecoderStage *stage = stages_[index];
  // Tested before ended, so an empty piece after the stream's end is accepted.
  if (length == 0) return HTTPBodyStatus::more;
  if (stage->ended) {
    *error = "data after the end of the compressed document";
    return HTTPBodyStatus::bad;
  }
  if (stage->kind == HTTPDecoderStage::Kind::br) {
    char out[kOutChunk];
    size_t in_left = length;
    auto *in = reinterpret_cast<const uint8_t *>(input);
    while (true) {
      size_t out_left = sizeof out;
      auto *next_out = reinterpret_cast<uint8_t *>(out);
      BrotliDecoderResult result =
          BrotliDecoderDecompressStream(stage->brotli, &in_left, &in, &out_left, &next_out, nullptr);
      size_t produced = sizeof out - out_left;
      if (result == BROTLI_DECODER_RESULT_ERROR) {
        *error = "broken br data";
        return HTTPBodyStatus::bad;
      }
      // Output is passed on before the result is examined, so the last bytes aren't lost when the
      // stream ends in this call.
      if (produced) {
        HTTPBodyStatus status = Run(index + 1, out, produced, sink, closure, error);
        if (status != HTTPBodyStatus::more) return status;
      }
      if (result == BROTLI_DECODER_RESULT_SUCCESS) {
        stage->ended = true;
        if (in_left) {
          *error = "data after the end of the compressed document";
          return HTTPBodyStatus::bad;
        }
        return HTTPBodyStatus::more;
      }
      // The remaining result, more output needed, loops with an emptied buffer and the input left
      // over.
      if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return HTTPBodyStatus::more;
    }
  }
  if (stage->kind == HTTPDecoderStage::Kind::deflate && !stage->started) {
    // Two bytes are needed to tell the form; a first piece of one byte waits.
    while (stage->head_length < 2 && length > 0) {
      stage->head[stage->head_length++] = static_cast<unsigned char>(*input++);
      length--;
    }
    if (stage->head_length < 2) return HTTPBodyStatus::more;
    if (!StartDeflate(stage, stage->head)) {
      *error = "out of memory";
      return HTTPBodyStatus::bad;
    }
    stage->started = true;
    // The two held bytes belong to the stream and are decoded first, even when they arrived in
    // separate pieces.
    HTTPBodyStatus status =
        Inflate(index, reinterpret_cast<const char *>(stage->head), 2, sink, closure, error);
    if (status != HTTPBodyStatus::more || length == 0) return status;
  }
  return Inflate(index, input, length, sink, closure, error);
}

HTTPBodyStatus HTTPContentDecoder::Inflate(int index, const char *input, size_t length, HTTPBodySink sink,
                                           void *closure, const char **error) {
  HTTPDecoderStage *stage = stages_[index];
  // Needed besides the test in Run: the raw stream 03 00 is complete within the two head bytes,
  // and further input of the same piece then arrives here.
  if (stage->ended) {
    *error = "data after the end of the compressed document";
    return HTTPBodyStatus::bad;
  }
  char out[kOutChunk];
  stage->z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input));
  stage->z.avail_in = static_cast<uInt>(length);
  while (true) {
    stage->z.next_out = reinterpret_cast<Bytef *>(out);
    stage->z.avail_out = sizeof out;
    int result = inflate(&stage->z, Z_NO_FLUSH);
    size_t produced = sizeof out - stage->z.avail_out;
    // Z_BUF_ERROR is left out on purpose of this list: it only means no progress was possible, and
    // the test at the loop's end then returns more.
    if (result == Z_NEED_DICT || result == Z_DATA_ERROR || result == Z_MEM_ERROR || result == Z_STREAM_ERROR) {
      *error = stage->kind == HTTPDecoderStage::Kind::gzip ? "broken gzip data" : "broken deflate data";
      return HTTPBodyStatus::bad;
    }
    if (produced) {
      HTTPBodyStatus status = Run(index + 1, out, produced, sink, closure, error);
      if (status != HTTPBodyStatus::more) return status;
    }
    if (result == Z_STREAM_END) {
      stage->ended = true;
      if (stage->z.avail_in) {
        *error = "data after the end of the compressed document";
        return HTTPBodyStatus::bad;
      }
      return HTTPBodyStatus::more;
    }
    // A full output buffer may mean zlib still holds decoded bytes, so the loop goes on even with
    // no input left.
    if (stage->z.avail_in == 0 && stage->z.avail_out != 0) return HTTPBodyStatus::more;
  }
}

HTTPBodyStatus HTTPContentDecoder::Feed(const char *input, size_t length, HTTPBodySink sink, void *closure,
                                        const char **error) {
  return Run(0, input, length, sink, closure, error);
}

HTTPBodyStatus HTTPContentDecoder::Finish(const char **error) {
  for (int i = 0; i < count_; i++) {
    // An empty body fails too when a coding was set up, since no stage has reached its end;
    // without stages the result is done.
    if (!stages_[i]->ended) {
      *error = "compressed document cut off";
      return HTTPBodyStatus::bad;
    }
  }
  return HTTPBodyStatus::done;
}

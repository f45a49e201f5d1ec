// The body of an HTTP response as it arrives: the framing of
// "Transfer-Encoding: chunked" taken off, then each "Content-Encoding"
// (gzip, x-gzip, deflate, br) undone, in the reverse of the order the server
// applied them, all as bytes come, so a document shows while it loads. Every
// decoded byte goes to a sink, which may refuse more (the document limit):
// the decoders never hold a whole document, so a small body that would
// inflate without end stops where the sink says.
//
// A chunk size is hex digits (no sign, at most 15 of them: more would not
// fit the document limit anyway), then optional extensions after ";" to the
// end of its line; the last chunk (size 0) is followed by trailer lines and
// an empty line. Anything else where a size belongs, a line longer than
// kHTTPChunkLineMax, or a chunk not ended by CR LF, is bad framing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr size_t kHTTPChunkLineMax = 4096;

enum class HTTPBodyStatus {
  more,     // all input used; more may come
  done,     // the body is complete (the last chunk and its trailers read)
  bad,      // the framing or an encoding is broken: *error says how
  refused,  // the sink took no more
};

// Where decoded bytes go; false refuses them (and all after).
using HTTPBodySink = bool (*)(void *closure, const char *bytes, size_t length);

// ---- chunked framing ---------------------------------------------------------------

// The reader's place in the framing; all zero is the start of a body.
struct HTTPChunked {
  enum class State { size, extension, size_lf, data, data_cr, data_lf, trailer, trailer_lf, done };
  State state;
  uint64_t remaining;   // of the chunk being read
  int digits;           // of its size so far
  size_t line;          // bytes of the current extension or trailer line
  bool trailer_text;    // the trailer line being read holds a byte
};

// Reads the framing in input; hands each run of data bytes to sink. done
// leaves *used at the first byte after the body; otherwise all input is used.
HTTPBodyStatus HTTPChunkedFeed(HTTPChunked *chunked, const char *input, size_t length, size_t *used,
                               HTTPBodySink sink, void *closure, const char **error);

// ---- content codings ---------------------------------------------------------------

struct HTTPDecoderStage;

// Undoes the codings of a Content-Encoding value, fed in pieces.
class HTTPContentDecoder {
 public:
  HTTPContentDecoder() = default;
  HTTPContentDecoder(const HTTPContentDecoder &) = delete;
  HTTPContentDecoder &operator=(const HTTPContentDecoder &) = delete;
  ~HTTPContentDecoder();

  // Takes the codings of value ("gzip", "deflate, br", "identity"...). False
  // for a coding this client cannot undo; *error names it (nothing is set up
  // then). An absent value or only "identity" sets up no stage.
  bool SetUp(std::string_view value, const char **error);
  bool active() const { return count_ > 0; }
  // Decodes input into sink.
  HTTPBodyStatus Feed(const char *input, size_t length, HTTPBodySink sink, void *closure, const char **error);
  // The body ended: bad when a coding's stream is not complete.
  HTTPBodyStatus Finish(const char **error);

 private:
  static constexpr int kMaxStages = 4;
  HTTPBodyStatus Run(int stage, const char *input, size_t length, HTTPBodySink sink, void *closure,
                     const char **error);
  HTTPBodyStatus Inflate(int stage, const char *input, size_t length, HTTPBodySink sink, void *closure,
                         const char **error);
  HTTPDecoderStage *stages_[kMaxStages] = {};  // in decoding order
  int count_ = 0;
};

// Compressed bodies for the tests of the HTTP body decoders: zlib's deflate
// in its three wrappings and Brotli, made with the libraries' encoders.
#pragma once

#include <brotli/encode.h>
#include <zlib.h>

#include <cstdint>
#include <string>

namespace ch {

// text deflated at level 9: window_bits 16 + 15 makes gzip, 15 zlib data,
// -15 raw deflate.
inline std::string Deflate(const std::string &text, int window_bits) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, window_bits, 9, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, text.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef *>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

inline std::string Gzip(const std::string &text) { return Deflate(text, 16 + 15); }

inline std::string Brotli(const std::string &text) {
  size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
  std::string out(size, '\0');
  BrotliEncoderCompress(5, 22, BROTLI_MODE_TEXT, text.size(), reinterpret_cast<const uint8_t *>(text.data()),
                        &size, reinterpret_cast<uint8_t *>(out.data()));
  out.resize(size);
  return out;
}

}  // namespace ch

// Character encodings of the web: the encodings a document may come in, the
// labels that name them, the byte order marks, and decoders that turn bytes
// in any of them into UTF-8 piece by piece.
//
// The set of encodings, their names and labels are those of the WHATWG
// Encoding Standard. Decoding goes through glibc's iconv, with the standard's
// rules kept where glibc reads bytes otherwise:
//  - every byte or sequence that is not valid becomes one U+FFFD, and the
//    bytes after it are read as the standard's decoders read them (in the
//    multi-byte encodings an ASCII byte after a bad lead byte is itself);
//  - single-byte encodings are read through a table made once from iconv,
//    byte by byte, so glibc's composing decoders (windows-1255, windows-1258)
//    never hold a character back, and the standard's own mappings are put in
//    (the C1 holes of the windows-125x and windows-874 tables, KOI8-U's
//    U+045E and U+040E, macintosh's and x-mac-cyrillic's euro sign);
//  - UTF-8 is validated here (maximal subparts become one U+FFFD each),
//    x-user-defined and the "replacement" encoding follow the standard's own
//    rules, and GBK is read by the gb18030 decoder as the standard says;
//  - Shift_JIS is glibc's WINDOWS-31J (the NEC and IBM rows included) with
//    the six pairs the standard reads as JIS X 0208 does (0x8160 is U+301C
//    WAVE DASH, not U+FF5E), and its bytes 0x80 and 0xA1 to 0xDF alone;
//    gb18030 is glibc's (with GB18030-2022's mappings) less six pairs glibc
//    puts beyond the BMP, plus 0x80 (the euro sign) and the four-byte forms
//    of U+9FB4 to U+9FBB; Big5 is glibc's BIG5-HKSCS with three pairs it
//    lacks.
// A decoder that iconv cannot open (a system without the conversion module)
// reads ASCII as ASCII and every other byte as U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum class Encoding : unsigned char {
  UTF8,
  IBM866,
  ISO8859_2,
  ISO8859_3,
  ISO8859_4,
  ISO8859_5,
  ISO8859_6,
  ISO8859_7,
  ISO8859_8,
  ISO8859_8I,
  ISO8859_10,
  ISO8859_13,
  ISO8859_14,
  ISO8859_15,
  ISO8859_16,
  KOI8R,
  KOI8U,
  Macintosh,
  Windows874,
  Windows1250,
  Windows1251,
  Windows1252,
  Windows1253,
  Windows1254,
  Windows1255,
  Windows1256,
  Windows1257,
  Windows1258,
  XMacCyrillic,
  GBK,
  GB18030,
  Big5,
  EUCJP,
  ISO2022JP,
  ShiftJIS,
  EUCKR,
  Replacement,
  UTF16BE,
  UTF16LE,
  XUserDefined,
};
inline constexpr size_t kEncodingCount = static_cast<size_t>(Encoding::XUserDefined) + 1;

// The standard's name of the encoding: "UTF-8", "windows-1252", "Shift_JIS".
std::string_view EncodingName(Encoding encoding);

// The encoding a label names ("latin1", " UTF8 ", "x-sjis"), matched as the
// standard's table has it: ASCII case and leading and trailing ASCII white
// space do not count. nullopt for a label the table lacks.
std::optional<Encoding> EncodingForLabel(std::string_view label);

// The encoding of a byte order mark at the start of bytes (UTF-8, UTF-16LE or
// UTF-16BE) and *length its size; nullopt without one (also when bytes may
// be the start of a mark but are too short to tell).
std::optional<Encoding> EncodingFromBOM(std::string_view bytes, size_t *length);

// Whether the encoding reads every ASCII byte as that character (all but
// UTF-16, ISO-2022-JP and "replacement"): the bytes of markup can then be
// read before the text is decoded.
bool EncodingIsASCIICompatible(Encoding encoding);

// Writes the UTF-8 of a code point (at most U+10FFFF) to out, which has room
// for four bytes; returns how many it wrote.
size_t EncodeUTF8(uint32_t code_point, char *out);

// An incremental decoder to UTF-8: bytes may be handed in any pieces, and a
// sequence split between two pieces decodes as if it had come whole. Nothing
// is dropped: every byte is part of a character or of a U+FFFD.
class TextDecoder {
 public:
  explicit TextDecoder(Encoding encoding);
  ~TextDecoder();
  TextDecoder(const TextDecoder &) = delete;
  TextDecoder &operator=(const TextDecoder &) = delete;

  Encoding encoding() const { return encoding_; }

  // Appends the UTF-8 of bytes to out. The end of a sequence that has not
  // arrived yet is kept for the next call.
  void Decode(std::string_view bytes, std::string &out);
  // End of the bytes: what is kept of an unfinished sequence becomes U+FFFD.
  // The decoder can then start on a new stream.
  void Finish(std::string &out);

 private:
  void DecodeUTF8(std::string_view bytes, std::string &out);
  void DecodeTable(std::string_view bytes, std::string &out) const;
  void DecodeIconv(std::string_view bytes, std::string &out, bool last);
  // One run of bytes through iconv; with last, a sequence cut off at the
  // end is U+FFFD instead of kept.
  void Convert(std::string_view bytes, std::string &out, bool last);

  Encoding encoding_;
  enum class Kind : unsigned char { UTF8, Table, Iconv, Replacement } kind_;
  void *iconv_ = nullptr;  // iconv_t, for Kind::Iconv
  // Kind::Table: the UTF-8 of every byte, up to three bytes each (length in
  // the fourth).
  struct TableEntry {
    char bytes[3];
    unsigned char length;
  };
  TableEntry *table_ = nullptr;
  std::string pending_;  // bytes of a sequence still to complete
  // UTF-8: the sequence under way, as the standard's decoder tracks it.
  uint32_t utf8_needed_ = 0;
  unsigned char utf8_lower_ = 0x80, utf8_upper_ = 0xBF;
  bool replaced_ = false;  // "replacement": its one U+FFFD is out
};

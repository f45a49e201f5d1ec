// Encodings: the label table, byte order marks, and every decoder against
// Python's codecs (the reference bytes and text are made by python3 when the
// test runs), fed whole, one byte at a time and in random pieces; invalid
// bytes as the standard's decoders read them.
#include "foundation/encoding.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

// Two lower-case digits for each byte, high half first, so 0xEF gives "ef". Failure messages use
// it because raw decoder bytes may be unprintable.
std::string Hex(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // The loop variable is unsigned on purpose: as a signed char 0xEF would be -17, and shifting it
  // would index before the start of the digit table.
  for (unsigned char c : s) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// Undoes Hex, two digits to a byte. An odd digit at the end is dropped, an empty string gives an
// empty string, and a pair such as "zz" makes std::stoi throw.
std::string Unhex(std::string_view s) {
  std::string out;
  for (size_t i = 0; i + 1 < s.size(); i += 2) out += static_cast<char>(std::stoi(std::string(s.substr(i, 2)), nullptr, 16));
  return out;
}

// Decoded in pieces ending at the given offsets, then finished.
std::string DecodeSplit(Encoding e, std::string_view bytes, const std::vector<size_t> &ends) {
  // The offsets must ascend and stay within bytes. One smaller than its predecessor would make the
  // unsigned end - at wrap, and the piece would run on to the end of the input; an offset past the
  // end makes a later substr throw.
  TextDecoder d(e);
  std::string out;
  size_t at = 0;
  for (size_t end : ends) {
    d.Decode(bytes.substr(at, end - at), out);
    at = end;
  }
  // The rest after the last offset, so callers need not list bytes.size() itself. With no offsets
  // this is the whole input in one call.
  d.Decode(bytes.substr(at), out);
  // A character still incomplete here comes out as U+FFFD. Before this call the output could lack
  // it, so only now can it be compared.
  d.Finish(out);
  return out;
}

std::string DecodeWhole(Encoding e, std::string_view bytes) { return DecodeSplit(e, bytes, {}); }

// Offsets 1 to size - 1: "abc" gives 1 and 2, hence the pieces a, b and c, the last one from the
// tail call in DecodeSplit. Every multi-byte character is thus cut at each of its inner
// boundaries, which tests the state a decoder carries between calls. Empty input gives no offsets.
std::string DecodeBytewise(Encoding e, std::string_view bytes) {
  std::vector<size_t> ends;
  for (size_t i = 1; i < bytes.size(); i++) ends.push_back(i);
  return DecodeSplit(e, bytes, ends);
}

// Cuts for DecodeSplit, ascending and below size. The generator is taken by reference, so
// successive calls go on in its sequence and cut differently.
std::vector<size_t> RandomEnds(std::mt19937 &rng, size_t size) {
  std::vector<size_t> ends;
  std::uniform_int_distribution<size_t> step(1, 9);
  // Steps are at least 1, so no piece is empty and the loop ends; they are at most 9, so the last
  // piece too has no more than 9 bytes.
  for (size_t at = step(rng); at < size; at += step(rng)) ends.push_back(at);
  return ends;
}

// Uses the UTF-8 decoder as the checker: an invalid sequence comes out as U+FFFD and so no longer
// equals the input, while a U+FFFD properly encoded in the input passes. The answer is as good as
// that decoder, which the reference and invalid-byte tests check by themselves.
bool ValidUTF8(std::string_view s) {
  TextDecoder d(Encoding::UTF8);
  std::string out;
  d.Decode(s, out);
  d.Finish(out);
  return out == s;
}

// The first difference of two UTF-8 strings, for a readable failure.
std::string FirstDifference(const std::string &a, const std::string &b) {
  // Ends at the first unequal byte, or at the shorter length when one string begins the other.
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) i++;
  // Tested before subtracting, since an unsigned i - 12 would wrap for a difference near the
  // start.
  const size_t from = i >= 12 ? i - 12 : 0;
  // Up to 12 bytes before the difference and 12 from it on: a difference at byte 30 shows bytes 18
  // to 41 of both. The cut counts bytes, so an excerpt may begin inside a character.
  return "at byte " + std::to_string(i) + ": " + Hex(a.substr(from, 24)) + " vs " + Hex(b.substr(from, 24));
}

TEST(EncodingTest, LabelTable) {
  // The rows cover letter case, white space around a label, and several labels that lead to one
  // encoding; std::nullopt stands for text that must not be taken as a label.
  const struct {
    const char *label;
    std::optional<Encoding> encoding;
  } cases[] = {
      {"latin1", Encoding::Windows1252},
      {"iso-8859-1", Encoding::Windows1252},
      {"ISO_8859-1:1987", Encoding::Windows1252},
      {"ascii", Encoding::Windows1252},
      {"us-ascii", Encoding::Windows1252},
      {"utf8", Encoding::UTF8},
      {"unicode-1-1-utf-8", Encoding::UTF8},
      {" \t\nUTF-8\f\r ", Encoding::UTF8},
      {"sjis", Encoding::ShiftJIS},
      {"x-sjis", Encoding::ShiftJIS},
      {"Windows-31J", Encoding::ShiftJIS},
      {"gb2312", Encoding::GBK},
      {"GB18030", Encoding::GB18030},
      {"big5-hkscs", Encoding::Big5},
      {"ks_c_5601-1987", Encoding::EUCKR},
      {"iso-8859-9", Encoding::Windows1254},
      {"tis-620", Encoding::Windows874},
      {"iso-8859-11", Encoding::Windows874},
      {"koi8-ru", Encoding::KOI8U},
      {"logical", Encoding::ISO8859_8I},
      {"visual", Encoding::ISO8859_8},
      {"utf-16", Encoding::UTF16LE},
      {"unicodefffe", Encoding::UTF16BE},
      {"iso-2022-kr", Encoding::Replacement},
      {"hz-gb-2312", Encoding::Replacement},
      {"x-user-defined", Encoding::XUserDefined},
      {"x-mac-ukrainian", Encoding::XMacCyrillic},
      // Not labels: close misses, other white space, nothing.
      {"latin-1", std::nullopt},
      {"utf-7", std::nullopt},
      {"utf 8", std::nullopt},
      {"\vutf-8", std::nullopt},
      {"utf-8\xc2\xa0", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"iso-8859-1-and-then-some-more-text-beyond-any-label", std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(EncodingForLabel(c.label), c.encoding);
  }
  // Every encoding's name is one of its labels.
  for (size_t i = 0; i < kEncodingCount; i++) {
    // The cast needs the enumerators to run from 0 to kEncodingCount - 1 without gaps; the other
    // loops over all encodings rest on the same rule.
    const auto e = static_cast<Encoding>(i);
    EXPECT_EQ(EncodingForLabel(EncodingName(e)), e) << EncodingName(e);
  }
}

TEST(EncodingTest, ByteOrderMarks) {
  // Starts at a value no mark has, so a call that finds a mark but leaves the length unset fails
  // the check below.
  size_t length = 99;
  EXPECT_EQ(EncodingFromBOM("\xEF\xBB\xBFx", &length), Encoding::UTF8);
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(EncodingFromBOM("\xFE\xFF", &length), Encoding::UTF16BE);
  EXPECT_EQ(length, 2u);
  EXPECT_EQ(EncodingFromBOM("\xFF\xFE\x00\x00", &length), Encoding::UTF16LE);
  EXPECT_EQ(length, 2u);
  // Two of the three bytes of the UTF-8 mark are no mark. The length is not checked where none is
  // found, so the test settles nothing about its value then.
  EXPECT_EQ(EncodingFromBOM("\xEF\xBB", &length), std::nullopt);
  EXPECT_EQ(EncodingFromBOM("<html>", &length), std::nullopt);
  EXPECT_EQ(EncodingFromBOM("", &length), std::nullopt);
}

// What Python's codec of each encoding makes of a reference text: the text
// holds every character of a wide sample that the codec can write.
struct Reference {
  // utf8 is what Python reads back from bytes, not the text the script started from.
  std::string bytes, utf8;
};

// The script runs once, at the first call; later calls return the same map, which lives until the
// process ends. The keys are the names the script prints and must match EncodingName exactly,
// letter case included.
const std::map<std::string, Reference> &References() {
  static const std::map<std::string, Reference> refs = [] {
    const std::string dir = TestTempDir();
    const std::string script = dir + "/references.py";
    TestWriteFile(script, R"PY(
import sys
codecs = {
    "UTF-8": "utf-8", "IBM866": "cp866", "KOI8-R": "koi8_r", "KOI8-U": "koi8_u",
    "macintosh": "mac_roman", "windows-874": "cp874", "x-mac-cyrillic": "mac_cyrillic",
    "GBK": "gbk", "gb18030": "gb18030", "Big5": "big5hkscs", "EUC-JP": "euc_jp",
    "ISO-2022-JP": "iso2022_jp", "Shift_JIS": "cp932", "EUC-KR": "cp949",
    "UTF-16BE": "utf-16-be", "UTF-16LE": "utf-16-le",
}
for n in (2, 3, 4, 5, 6, 7, 8, 10, 13, 14, 15, 16):
    codecs["ISO-8859-%d" % n] = "iso8859_%d" % n
codecs["ISO-8859-8-I"] = "iso8859_8"
for n in range(1250, 1259):
    codecs["windows-%d" % n] = "cp%d" % n
# Where the standard reads bytes otherwise than Python: left out here, the
# standard's readings are checked by a table of their own. Python's cp932
# has single bytes for U+F8F0 to U+F8F3, its gb18030 and gbk are those of
# 2005 (U+1E3F and U+E7C7 the other way round; the 2022 mappings of the
# vertical forms and of U+9FB4 to U+9FBB, which glibc has, not yet).
gb_2022 = "".join(chr(c) for c in range(0xfe10, 0xfe1a)) + "".join(chr(c) for c in range(0x9fb4, 0x9fbc))
gb_2022 += "".join(chr(c) for c in (0xe78d, 0xe78e, 0xe78f, 0xe790, 0xe791, 0xe792, 0xe793, 0xe794, 0xe795,
                                    0xe796, 0xe81e, 0xe826, 0xe82b, 0xe82c, 0xe832, 0xe843, 0xe854, 0xe864))
skip = {"KOI8-U": "\u255d\u256c", "macintosh": "\u00a4\u0394",
        "Shift_JIS": "\uff5e\u2225\uff0d\uffe0\uffe1\uffe2\uf8f0\uf8f1\uf8f2\uf8f3",
        "gb18030": "\u1e3f\ue7c7" + gb_2022, "GBK": "\u1e3f\ue7c7" + gb_2022}
sample = [chr(c) for c in range(0x20, 0x7f)] + ["\n", "\t"]
sample += [chr(c) for c in range(0xa0, 0x250)]
sample += [chr(c) for c in range(0x370, 0x530)]
sample += [chr(c) for c in range(0x590, 0x700)]
sample += [chr(c) for c in range(0xe00, 0xe80)]
sample += [chr(c) for c in range(0x1e00, 0x1f00)]
sample += [chr(c) for c in range(0x2000, 0x2700)]
sample += [chr(c) for c in range(0x3000, 0x3100)]
sample += [chr(c) for c in range(0x3130, 0x3190)]
sample += [chr(c) for c in range(0x4e00, 0x9fa6, 3)]
sample += [chr(c) for c in range(0xac00, 0xd7a4, 5)]
sample += [chr(c) for c in range(0xe000, 0xe800, 7)]
sample += [chr(c) for c in range(0xf900, 0xfb00)]
sample += [chr(c) for c in range(0xfe30, 0xfffe)]
sample += [chr(c) for c in range(0x10000, 0x10100)]
sample += [chr(c) for c in range(0x1f300, 0x1f700, 3)]
sample += [chr(c) for c in range(0x20000, 0x2a6d6, 97)]
for name, codec in sorted(codecs.items()):
    keep = []
    for ch in sample:
        if ch in skip.get(name, ""):
            continue
        try:
            b = ch.encode(codec)
        except UnicodeEncodeError:
            continue
        if name == "Shift_JIS" and b in (b"\x81\x60", b"\x81\x61", b"\x81\x7c", b"\x81\x91", b"\x81\x92", b"\x81\xca"):
            continue
        # A character that does not come back as itself is read otherwise
        # than written (a codec's one-way mappings).
        if b.decode(codec) != ch:
            continue
        keep.append(ch)
    text = "".join(keep)
    data = text.encode(codec)
    sys.stdout.write("%s %s %s\n" % (name, data.hex(), data.decode(codec).encode("utf-8").hex()))
)PY");
    std::map<std::string, Reference> out;
    // A null here means that the command could not be started. A python3 that is absent or fails
    // shows up instead as missing lines, which the caller notices by counting entries.
    FILE *p = popen(("python3 " + script).c_str(), "r");
    if (p == nullptr) return out;
    std::string text;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
    pclose(p);
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      // Accepts a last line without a newline; at then passes the end of the text and the loop
      // stops.
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(at, end - at);
      at = end + 1;
      // If the first space is missing, a + 1 wraps to 0 and the second search finds nothing
      // either, so the check below skips the line.
      const size_t a = line.find(' '), b = line.find(' ', a + 1);
      if (a == std::string::npos || b == std::string::npos) continue;
      // For "KOI8-R 41 41" a is 6 and b is 9: the name is the first 6 characters, the bytes are
      // the 2 from position 7, and the text starts at 10.
      out[line.substr(0, a)] = {Unhex(line.substr(a + 1, b - a - 1)), Unhex(line.substr(b + 1))};
    }
    return out;
  }();
  return refs;
}

// Every encoding read by a codec of Python's decodes its reference as
// Python does, whole, byte by byte and in random pieces.
TEST(EncodingTest, DecodersAgreeWithPython) {
  const auto &refs = References();
  // The script lists 38 encodings: 16 by name, twelve ISO-8859 parts, ISO-8859-8-I and nine of
  // windows-125x. A python3 that made nothing stops the test here with one message; a single
  // missing encoding is named in the loop.
  ASSERT_GE(refs.size(), 37u) << "python3 made no references";
  // A fixed seed, so that a failing cut comes again when the test is rerun.
  std::mt19937 rng(33);
  for (size_t i = 0; i < kEncodingCount; i++) {
    const auto e = static_cast<Encoding>(i);
    const std::string name(EncodingName(e));
    // The script has no codec for these two; their expected output is in the table of invalid
    // bytes.
    if (e == Encoding::Replacement || e == Encoding::XUserDefined) continue;
    SCOPED_TRACE(name);
    auto it = refs.find(name);
    ASSERT_NE(it, refs.end()) << "no reference for " << name;
    const Reference &ref = it->second;
    // Keeps a nearly empty reference from passing as agreement.
    EXPECT_GT(ref.bytes.size(), 100u);
    const std::string whole = DecodeWhole(e, ref.bytes);
    EXPECT_EQ(whole.size(), ref.utf8.size());
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both long texts; the message shows
    // just the bytes around the first difference.
    EXPECT_TRUE(whole == ref.utf8) << FirstDifference(whole, ref.utf8);
    const std::string bytewise = DecodeBytewise(e, ref.bytes);
    EXPECT_TRUE(bytewise == ref.utf8) << "byte by byte " << FirstDifference(bytewise, ref.utf8);
    for (int k = 0; k < 3; k++) {
      const std::string split = DecodeSplit(e, ref.bytes, RandomEnds(rng, ref.bytes.size()));
      EXPECT_TRUE(split == ref.utf8) << "in pieces " << FirstDifference(split, ref.utf8);
    }
  }
}

// Any bytes in any encoding: valid UTF-8 comes out, the same whole and in
// pieces, and nothing vanishes (every byte gives at least part of a
// character, or a U+FFFD).
TEST(EncodingTest, AnyBytesDecodeTheSameInPieces) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> byte(0, 255);
  for (size_t i = 0; i < kEncodingCount; i++) {
    const auto e = static_cast<Encoding>(i);
    SCOPED_TRACE(std::string(EncodingName(e)));
    for (int round = 0; round < 20; round++) {
      std::string bytes;
      for (int k = 0; k < 400; k++) {
        // Mostly high bytes, with ASCII and escapes among them.
        int b = byte(rng);
        // About one byte in six (40 of 256) becomes one of eight characters, each equally likely:
        // 8 gives the escape, 9 the dollar sign. They are the parts of ISO-2022-JP escape
        // sequences, which uniformly random bytes would seldom form.
        if (b < 40) b = "\x1b$B(J@A\n"[b % 8];
        bytes += static_cast<char>(b);
      }
      // The decoding in one call is the yardstick; the two cut ones must equal it, whatever it
      // makes of the bytes.
      const std::string whole = DecodeWhole(e, bytes);
      EXPECT_TRUE(ValidUTF8(whole)) << Hex(bytes);
      EXPECT_TRUE(DecodeBytewise(e, bytes) == whole) << Hex(bytes);
      EXPECT_TRUE(DecodeSplit(e, bytes, RandomEnds(rng, bytes.size())) == whole) << Hex(bytes);
      if (e != Encoding::Replacement) {
        EXPECT_FALSE(whole.empty());
      }
    }
  }
}

// Bytes that are not valid, and the standard's own readings where glibc's
// tables differ: as the standard's decoders give them.
TEST(EncodingTest, InvalidBytesAsTheStandardReadsThem) {
  using namespace std::string_literals;
  // U+FFFD in UTF-8. The number of them in a row matters: E0 80 80 gives three, because 80 cannot
  // follow E0, while E2 82 cut off by the end gives one.
  const std::string R = "\xEF\xBF\xBD";
  const struct {
    Encoding encoding;
    // std::string with the s suffix keeps zero bytes, with which some UTF-16 rows begin. Some
    // literals are split, as in "\x98" "A", because a hex escape takes in every hex digit that
    // follows it.
    std::string bytes, utf8;
  } cases[] = {
      {Encoding::UTF8, "\x80"s, R},
      {Encoding::UTF8, "a\xC3"s, "a" + R},
      {Encoding::UTF8, "\xC3("s, R + "("s},
      {Encoding::UTF8, "\xE0\x80\x80"s, R + R + R},
      {Encoding::UTF8, "\xED\xA0\x80"s, R + R + R},
      {Encoding::UTF8, "\xF0\x9F\x98" "A"s, R + "A"s},
      {Encoding::UTF8, "\xF0\x9F\x98\x80"s, "\xF0\x9F\x98\x80"s},
      {Encoding::UTF8, "\xF4\x90\x80\x80"s, R + R + R + R},
      {Encoding::UTF8, "\xC0\xAF"s, R + R},
      {Encoding::UTF8, "\xF5\xFF"s, R + R},
      {Encoding::UTF8, "\xE2\x82"s, R},
      {Encoding::UTF8, "\xE2\x82\xE2\x82\xAC"s, R + "\xE2\x82\xAC"s},

      {Encoding::ShiftJIS, "\x81"s, R},
      {Encoding::ShiftJIS, "\x81 "s, R + " "s},
      {Encoding::ShiftJIS, "\x81\xFD"s, R},
      {Encoding::ShiftJIS, "\xA0\xFD\xFE\xFF"s, R + R + R + R},
      {Encoding::ShiftJIS, "\x80\xA1\xDF"s, "\xC2\x80\xEF\xBD\xA1\xEF\xBE\x9F"s},
      {Encoding::ShiftJIS, "\x85\x40"s, R + "@"s},
      {Encoding::ShiftJIS, "\xF0\x40"s, "\xEE\x80\x80"s},
      {Encoding::ShiftJIS, "\x81\x60\x81\x61\x81\x7C"s, "\xE3\x80\x9C\xE2\x80\x96\xE2\x88\x92"s},
      {Encoding::ShiftJIS, "\x81\x91\x81\x92\x81\xCA"s, "\xC2\xA2\xC2\xA3\xC2\xAC"s},
      {Encoding::ShiftJIS, "\x81\x81\x60"s, "\xEF\xBC\x9D" "`"s},
      {Encoding::ShiftJIS, "\\~"s, "\\~"s},

      {Encoding::EUCJP, "\xA1"s, R},
      {Encoding::EUCJP, "\xA1" "A"s, R + "A"s},
      {Encoding::EUCJP, "\x8E\xE0"s, R},
      {Encoding::EUCJP, "\x8E\xA1"s, "\xEF\xBD\xA1"s},
      {Encoding::EUCJP, "\x80\xFF"s, R + R},
      {Encoding::EUCJP, "\x8F\xA2" "A"s, R + "A"s},
      {Encoding::EUCJP, "\xA1\xA1"s, "\xE3\x80\x80"s},

      {Encoding::GB18030, "\x80"s, "\xE2\x82\xAC"s},
      {Encoding::GBK, "\x80"s, "\xE2\x82\xAC"s},
      {Encoding::GB18030, "\xFF"s, R},
      {Encoding::GB18030, "\x81"s, R},
      {Encoding::GB18030, "\x81 "s, R + " "s},
      {Encoding::GB18030, "\x81\x7F"s, R + "\x7F"s},
      {Encoding::GB18030, "\x81\x30\x81\x30"s, "\xC2\x80"s},
      {Encoding::GB18030, "\x81\x30 "s, R + "0 "s},
      {Encoding::GB18030, "\x84\x31\xA5\x30"s, R},
      {Encoding::GB18030, "\x90\x30\x81\x30"s, "\xF0\x90\x80\x80"s},
      {Encoding::GB18030, "\xE3\x32\x9A\x35"s, "\xF4\x8F\xBF\xBF"s},
      {Encoding::GB18030, "\xFE\x39\xFE\x39"s, R},
      {Encoding::GBK, "\xA1\xA1"s, "\xE3\x80\x80"s},
      {Encoding::GB18030, "\xA8\xBC"s, "\xE1\xB8\xBF"s},
      {Encoding::GB18030, "\x81\x35\xF4\x37"s, "\xEE\x9F\x87"s},
      {Encoding::GB18030, "\xFE\x51\xFE\x91"s, "\xEE\xA0\x96\xEE\xA1\x95"s},
      {Encoding::GB18030, "\x82\x35\x90\x37\x82\x35\x91\x34"s, "\xE9\xBE\xB4\xE9\xBE\xBB"s},
      {Encoding::Big5, "\xA1\x5A\xA1\xC3\xA1\xC5"s, "\xE2\x95\xB4\xEF\xBF\xA3\xCB\x8D"s},

      {Encoding::Big5, "\x80\xFF"s, R + R},
      {Encoding::Big5, "\xA1"s, R},
      {Encoding::Big5, "\xA1 "s, R + " "s},
      {Encoding::Big5, "\xA1\x80"s, R},
      {Encoding::Big5, "\xA4\x40"s, "\xE4\xB8\x80"s},
      {Encoding::Big5, "\x88\x62\x88\x64"s, "\xC3\x8A\xCC\x84\xC3\x8A\xCC\x8C"s},
      {Encoding::Big5, "\x88\xA3\x88\xA5"s, "\xC3\xAA\xCC\x84\xC3\xAA\xCC\x8C"s},

      {Encoding::EUCKR, "\x80\xFF"s, R + R},
      {Encoding::EUCKR, "\x81"s, R},
      {Encoding::EUCKR, "\x81\x41"s, "\xEA\xB0\x82"s},
      {Encoding::EUCKR, "\x81 "s, R + " "s},
      {Encoding::EUCKR, "\x81["s, R + "["s},
      {Encoding::EUCKR, "\xA1\xA1"s, "\xE3\x80\x80"s},

      {Encoding::UTF16LE, "\x00\xD8" "A\x00"s, R + "A"s},
      {Encoding::UTF16LE, "\x00\xDC"s, R},
      {Encoding::UTF16LE, "A\x00" "B"s, "A" + R},
      {Encoding::UTF16LE, "\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80"s},
      {Encoding::UTF16BE, "\xD8\x3D\xDE\x00"s, "\xF0\x9F\x98\x80"s},
      {Encoding::UTF16BE, "\xD8\x3D"s, R},

      {Encoding::Windows1252, "\x80\x81\x8D\x8F\x90\x9D\x9F"s, "\xE2\x82\xAC\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D\xC5\xB8"s},
      {Encoding::Windows1253, "\x81\xAA"s, "\xC2\x81" + R},
      {Encoding::KOI8U, "\xAE\xBE"s, "\xD1\x9E\xD0\x8E"s},
      {Encoding::Macintosh, "\xDB\xC6\xF0"s, "\xE2\x82\xAC\xE2\x88\x86\xEF\xA3\xBF"s},
      {Encoding::XMacCyrillic, "\xFF"s, "\xE2\x82\xAC"s},
      {Encoding::Windows1255, "\xE0\xC4"s, "\xD7\x90\xD6\xB4"s},
      {Encoding::XUserDefined, "a\x80\xFF"s, "a\xEF\x9E\x80\xEF\x9F\xBF"s},
      {Encoding::Replacement, "abc"s, R},
      {Encoding::Replacement, ""s, ""s},
      {Encoding::ISO2022JP, "\x1B$B$\"\x1B(BA"s, "\xE3\x81\x82" "A"s},
  };
  // Each row runs whole and byte by byte against the same expected text, so an error must give the
  // same number of U+FFFD wherever the input is cut.
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(EncodingName(c.encoding)) + " " + Hex(c.bytes));
    const std::string whole = DecodeWhole(c.encoding, c.bytes);
    // Compared as hex, so that a failure shows the exact bytes even where they are control
    // characters.
    EXPECT_EQ(Hex(whole), Hex(c.utf8));
    EXPECT_EQ(Hex(DecodeBytewise(c.encoding, c.bytes)), Hex(c.utf8)) << "byte by byte";
  }
}

// A decoder starts again after Finish: nothing of the last stream stays.
TEST(EncodingTest, FinishEndsTheStream) {
  // In Shift_JIS 82 A0 is one character, U+3042. Were the lead byte 82 kept past Finish, the
  // second Decode would complete it; apart, each byte gives a U+FFFD of its own.
  TextDecoder d(Encoding::ShiftJIS);
  std::string out;
  d.Decode("\x82", out);
  d.Finish(out);
  d.Decode("\xA0", out);
  d.Finish(out);
  EXPECT_EQ(Hex(out), Hex("\xEF\xBF\xBD\xEF\xBF\xBD"));
  // This decoder gives one U+FFFD for a whole stream, however long ("abc" gives one), so the
  // second can appear only if Finish also resets that state. Output is appended, hence both are
  // found in the one string.
  TextDecoder r(Encoding::Replacement);
  std::string twice;
  r.Decode("a", twice);
  r.Finish(twice);
  r.Decode("b", twice);
  r.Finish(twice);
  EXPECT_EQ(twice, "\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace

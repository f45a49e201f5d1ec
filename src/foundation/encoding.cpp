#include "foundation/encoding.h"

#include <errno.h>
#include <iconv.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

struct EncodingInfo {
  std::string_view name;
  const char *iconv;  // glibc's name for it; nullptr where it is not read by iconv
  bool single_byte;
};

// In the order of enum class Encoding.
constexpr EncodingInfo kEncodings[] = {
    {"UTF-8", nullptr, false},
    {"IBM866", "IBM866", true},
    {"ISO-8859-2", "ISO-8859-2", true},
    {"ISO-8859-3", "ISO-8859-3", true},
    {"ISO-8859-4", "ISO-8859-4", true},
    {"ISO-8859-5", "ISO-8859-5", true},
    {"ISO-8859-6", "ISO-8859-6", true},
    {"ISO-8859-7", "ISO-8859-7", true},
    {"ISO-8859-8", "ISO-8859-8", true},
    {"ISO-8859-8-I", "ISO-8859-8", true},
    {"ISO-8859-10", "ISO-8859-10", true},
    {"ISO-8859-13", "ISO-8859-13", true},
    {"ISO-8859-14", "ISO-8859-14", true},
    {"ISO-8859-15", "ISO-8859-15", true},
    {"ISO-8859-16", "ISO-8859-16", true},
    {"KOI8-R", "KOI8-R", true},
    {"KOI8-U", "KOI8-U", true},
    {"macintosh", "MACINTOSH", true},
    {"windows-874", "WINDOWS-874", true},
    {"windows-1250", "WINDOWS-1250", true},
    {"windows-1251", "WINDOWS-1251", true},
    {"windows-1252", "WINDOWS-1252", true},
    {"windows-1253", "WINDOWS-1253", true},
    {"windows-1254", "WINDOWS-1254", true},
    {"windows-1255", "WINDOWS-1255", true},
    {"windows-1256", "WINDOWS-1256", true},
    {"windows-1257", "WINDOWS-1257", true},
    {"windows-1258", "WINDOWS-1258", true},
    {"x-mac-cyrillic", "MAC-CYRILLIC", true},
    {"GBK", "GB18030", false},
    {"gb18030", "GB18030", false},
    {"Big5", "BIG5-HKSCS", false},
    {"EUC-JP", "EUC-JP", false},
    {"ISO-2022-JP", "ISO-2022-JP", false},
    {"Shift_JIS", "WINDOWS-31J", false},
    {"EUC-KR", "CP949", false},
    {"replacement", nullptr, false},
    {"UTF-16BE", "UTF-16BE", false},
    {"UTF-16LE", "UTF-16LE", false},
    {"x-user-defined", nullptr, true},
};
static_assert(std::size(kEncodings) == kEncodingCount);

constexpr const EncodingInfo &Info(Encoding e) { return kEncodings[static_cast<size_t>(e)]; }

struct Label {
  std::string_view label;
  Encoding encoding;
};

using E = Encoding;
// The standard's table of labels, lower case.
constexpr Label kLabels[] = {
    {"unicode-1-1-utf-8", E::UTF8}, {"unicode11utf8", E::UTF8}, {"unicode20utf8", E::UTF8},
    {"utf-8", E::UTF8}, {"utf8", E::UTF8}, {"x-unicode20utf8", E::UTF8},
    {"866", E::IBM866}, {"cp866", E::IBM866}, {"csibm866", E::IBM866}, {"ibm866", E::IBM866},
    {"csisolatin2", E::ISO8859_2}, {"iso-8859-2", E::ISO8859_2}, {"iso-ir-101", E::ISO8859_2},
    {"iso8859-2", E::ISO8859_2}, {"iso88592", E::ISO8859_2}, {"iso_8859-2", E::ISO8859_2},
    {"iso_8859-2:1987", E::ISO8859_2}, {"l2", E::ISO8859_2}, {"latin2", E::ISO8859_2},
    {"csisolatin3", E::ISO8859_3}, {"iso-8859-3", E::ISO8859_3}, {"iso-ir-109", E::ISO8859_3},
    {"iso8859-3", E::ISO8859_3}, {"iso88593", E::ISO8859_3}, {"iso_8859-3", E::ISO8859_3},
    {"iso_8859-3:1988", E::ISO8859_3}, {"l3", E::ISO8859_3}, {"latin3", E::ISO8859_3},
    {"csisolatin4", E::ISO8859_4}, {"iso-8859-4", E::ISO8859_4}, {"iso-ir-110", E::ISO8859_4},
    {"iso8859-4", E::ISO8859_4}, {"iso88594", E::ISO8859_4}, {"iso_8859-4", E::ISO8859_4},
    {"iso_8859-4:1988", E::ISO8859_4}, {"l4", E::ISO8859_4}, {"latin4", E::ISO8859_4},
    {"csisolatincyrillic", E::ISO8859_5}, {"cyrillic", E::ISO8859_5}, {"iso-8859-5", E::ISO8859_5},
    {"iso-ir-144", E::ISO8859_5}, {"iso8859-5", E::ISO8859_5}, {"iso88595", E::ISO8859_5},
    {"iso_8859-5", E::ISO8859_5}, {"iso_8859-5:1988", E::ISO8859_5},
    {"arabic", E::ISO8859_6}, {"asmo-708", E::ISO8859_6}, {"csiso88596e", E::ISO8859_6},
    {"csiso88596i", E::ISO8859_6}, {"csisolatinarabic", E::ISO8859_6}, {"ecma-114", E::ISO8859_6},
    {"iso-8859-6", E::ISO8859_6}, {"iso-8859-6-e", E::ISO8859_6}, {"iso-8859-6-i", E::ISO8859_6},
    {"iso-ir-127", E::ISO8859_6}, {"iso8859-6", E::ISO8859_6}, {"iso88596", E::ISO8859_6},
    {"iso_8859-6", E::ISO8859_6}, {"iso_8859-6:1987", E::ISO8859_6},
    {"csisolatingreek", E::ISO8859_7}, {"ecma-118", E::ISO8859_7}, {"elot_928", E::ISO8859_7},
    {"greek", E::ISO8859_7}, {"greek8", E::ISO8859_7}, {"iso-8859-7", E::ISO8859_7},
    {"iso-ir-126", E::ISO8859_7}, {"iso8859-7", E::ISO8859_7}, {"iso88597", E::ISO8859_7},
    {"iso_8859-7", E::ISO8859_7}, {"iso_8859-7:1987", E::ISO8859_7}, {"sun_eu_greek", E::ISO8859_7},
    {"csiso88598e", E::ISO8859_8}, {"csisolatinhebrew", E::ISO8859_8}, {"hebrew", E::ISO8859_8},
    {"iso-8859-8", E::ISO8859_8}, {"iso-8859-8-e", E::ISO8859_8}, {"iso-ir-138", E::ISO8859_8},
    {"iso8859-8", E::ISO8859_8}, {"iso88598", E::ISO8859_8}, {"iso_8859-8", E::ISO8859_8},
    {"iso_8859-8:1988", E::ISO8859_8}, {"visual", E::ISO8859_8},
    {"csiso88598i", E::ISO8859_8I}, {"iso-8859-8-i", E::ISO8859_8I}, {"logical", E::ISO8859_8I},
    {"csisolatin6", E::ISO8859_10}, {"iso-8859-10", E::ISO8859_10}, {"iso-ir-157", E::ISO8859_10},
    {"iso8859-10", E::ISO8859_10}, {"iso885910", E::ISO8859_10}, {"l6", E::ISO8859_10},
    {"latin6", E::ISO8859_10},
    {"iso-8859-13", E::ISO8859_13}, {"iso8859-13", E::ISO8859_13}, {"iso885913", E::ISO8859_13},
    {"iso-8859-14", E::ISO8859_14}, {"iso8859-14", E::ISO8859_14}, {"iso885914", E::ISO8859_14},
    {"csisolatin9", E::ISO8859_15}, {"iso-8859-15", E::ISO8859_15}, {"iso8859-15", E::ISO8859_15},
    {"iso885915", E::ISO8859_15}, {"iso_8859-15", E::ISO8859_15}, {"l9", E::ISO8859_15},
    {"iso-8859-16", E::ISO8859_16},
    {"cskoi8r", E::KOI8R}, {"koi", E::KOI8R}, {"koi8", E::KOI8R}, {"koi8-r", E::KOI8R},
    {"koi8_r", E::KOI8R},
    {"koi8-ru", E::KOI8U}, {"koi8-u", E::KOI8U},
    {"csmacintosh", E::Macintosh}, {"mac", E::Macintosh}, {"macintosh", E::Macintosh},
    {"x-mac-roman", E::Macintosh},
    {"dos-874", E::Windows874}, {"iso-8859-11", E::Windows874}, {"iso8859-11", E::Windows874},
    {"iso885911", E::Windows874}, {"tis-620", E::Windows874}, {"windows-874", E::Windows874},
    {"cp1250", E::Windows1250}, {"windows-1250", E::Windows1250}, {"x-cp1250", E::Windows1250},
    {"cp1251", E::Windows1251}, {"windows-1251", E::Windows1251}, {"x-cp1251", E::Windows1251},
    {"ansi_x3.4-1968", E::Windows1252}, {"ascii", E::Windows1252}, {"cp1252", E::Windows1252},
    {"cp819", E::Windows1252}, {"csisolatin1", E::Windows1252}, {"ibm819", E::Windows1252},
    {"iso-8859-1", E::Windows1252}, {"iso-ir-100", E::Windows1252}, {"iso8859-1", E::Windows1252},
    {"iso88591", E::Windows1252}, {"iso_8859-1", E::Windows1252}, {"iso_8859-1:1987", E::Windows1252},
    {"l1", E::Windows1252}, {"latin1", E::Windows1252}, {"us-ascii", E::Windows1252},
    {"windows-1252", E::Windows1252}, {"x-cp1252", E::Windows1252},
    {"cp1253", E::Windows1253}, {"windows-1253", E::Windows1253}, {"x-cp1253", E::Windows1253},
    {"cp1254", E::Windows1254}, {"csisolatin5", E::Windows1254}, {"iso-8859-9", E::Windows1254},
    {"iso-ir-148", E::Windows1254}, {"iso8859-9", E::Windows1254}, {"iso88599", E::Windows1254},
    {"iso_8859-9", E::Windows1254}, {"iso_8859-9:1989", E::Windows1254}, {"l5", E::Windows1254},
    {"latin5", E::Windows1254}, {"windows-1254", E::Windows1254}, {"x-cp1254", E::Windows1254},
    {"cp1255", E::Windows1255}, {"windows-1255", E::Windows1255}, {"x-cp1255", E::Windows1255},
    {"cp1256", E::Windows1256}, {"windows-1256", E::Windows1256}, {"x-cp1256", E::Windows1256},
    {"cp1257", E::Windows1257}, {"windows-1257", E::Windows1257}, {"x-cp1257", E::Windows1257},
    {"cp1258", E::Windows1258}, {"windows-1258", E::Windows1258}, {"x-cp1258", E::Windows1258},
    {"x-mac-cyrillic", E::XMacCyrillic}, {"x-mac-ukrainian", E::XMacCyrillic},
    {"chinese", E::GBK}, {"csgb2312", E::GBK}, {"csiso58gb231280", E::GBK}, {"gb2312", E::GBK},
    {"gb_2312", E::GBK}, {"gb_2312-80", E::GBK}, {"gbk", E::GBK}, {"iso-ir-58", E::GBK},
    {"x-gbk", E::GBK},
    {"gb18030", E::GB18030},
    {"big5", E::Big5}, {"big5-hkscs", E::Big5}, {"cn-big5", E::Big5}, {"csbig5", E::Big5},
    {"x-x-big5", E::Big5},
    {"cseucpkdfmtjapanese", E::EUCJP}, {"euc-jp", E::EUCJP}, {"x-euc-jp", E::EUCJP},
    {"csiso2022jp", E::ISO2022JP}, {"iso-2022-jp", E::ISO2022JP},
    {"csshiftjis", E::ShiftJIS}, {"ms932", E::ShiftJIS}, {"ms_kanji", E::ShiftJIS},
    {"shift-jis", E::ShiftJIS}, {"shift_jis", E::ShiftJIS}, {"sjis", E::ShiftJIS},
    {"windows-31j", E::ShiftJIS}, {"x-sjis", E::ShiftJIS},
    {"cseuckr", E::EUCKR}, {"csksc56011987", E::EUCKR}, {"euc-kr", E::EUCKR}, {"iso-ir-149", E::EUCKR},
    {"korean", E::EUCKR}, {"ks_c_5601-1987", E::EUCKR}, {"ks_c_5601-1989", E::EUCKR},
    {"ksc5601", E::EUCKR}, {"ksc_5601", E::EUCKR}, {"windows-949", E::EUCKR},
    {"csiso2022kr", E::Replacement}, {"hz-gb-2312", E::Replacement}, {"iso-2022-cn", E::Replacement},
    {"iso-2022-cn-ext", E::Replacement}, {"iso-2022-kr", E::Replacement}, {"replacement", E::Replacement},
    {"unicodefffe", E::UTF16BE}, {"utf-16be", E::UTF16BE},
    {"csunicode", E::UTF16LE}, {"iso-10646-ucs-2", E::UTF16LE}, {"ucs-2", E::UTF16LE},
    {"unicode", E::UTF16LE}, {"unicodefeff", E::UTF16LE}, {"utf-16", E::UTF16LE}, {"utf-16le", E::UTF16LE},
    {"x-user-defined", E::XUserDefined},
};

constexpr bool IsASCIIWhite(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
constexpr char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

void AppendUTF8(std::string &out, uint32_t cp) {
  char bytes[4];
  out.append(bytes, EncodeUTF8(cp, bytes));
}

// Where the standard's single-byte index differs from glibc's table.
struct TableFix {
  Encoding encoding;
  unsigned char byte;
  uint32_t code_point;
};
constexpr TableFix kTableFixes[] = {
    {E::KOI8U, 0xAE, 0x045E},
    {E::KOI8U, 0xBE, 0x040E},
    {E::Macintosh, 0xC6, 0x2206},
    {E::Macintosh, 0xDB, 0x20AC},
    {E::Macintosh, 0xF0, 0xF8FF},
    {E::XMacCyrillic, 0xFF, 0x20AC},
};

// The encodings whose bytes 0x80 to 0x9F that glibc leaves unmapped are the
// C1 controls of the same number, as the standard's indexes have them.
constexpr bool HasC1Holes(Encoding e) { return e == E::Windows874 || (e >= E::Windows1250 && e <= E::Windows1258); }

constexpr bool In(unsigned char c, unsigned char lo, unsigned char hi) { return c >= lo && c <= hi; }

// After iconv refused the bytes at b (n of them, n >= 1): how many of them
// make the one U+FFFD, and the character to give instead of U+FFFD where the
// standard maps what glibc does not. The rules are the standard decoders':
// a lead byte whose following byte is ASCII is an error alone, and the ASCII
// byte is read again. Where that depends on bytes not there yet, length is 0
// (wait for them), unless last says that none will come: then what is there
// is the one error.
struct Recovery {
  size_t length;
  uint32_t code_point;
};
Recovery Recover(Encoding e, const unsigned char *b, size_t n, bool last) {
  const unsigned char lead = b[0];
  // The error takes have bytes when n >= have, else wait for them.
  auto take = [&](size_t have) -> Recovery { return {n >= have ? have : last ? n : 0, 0xFFFD}; };
  switch (e) {
    case E::ShiftJIS:
      if (lead == 0x80) return {1, 0x80};
      if (In(lead, 0xA1, 0xDF)) return {1, 0xFF61u + lead - 0xA1};
      if (!In(lead, 0x81, 0x9F) && !In(lead, 0xE0, 0xFC)) return {1, 0xFFFD};
      if (n < 2) return take(2);
      return {b[1] < 0x80 ? 1u : 2u, 0xFFFD};
    case E::EUCKR:
    case E::Big5:
      if (!In(lead, 0x81, 0xFE)) return {1, 0xFFFD};
      if (n < 2) return take(2);
      return {b[1] < 0x80 ? 1u : 2u, 0xFFFD};
    case E::EUCJP:
      if (lead != 0x8E && lead != 0x8F && !In(lead, 0xA1, 0xFE)) return {1, 0xFFFD};
      if (n < 2) return take(2);
      if (lead == 0x8F && In(b[1], 0xA1, 0xFE)) {
        if (n < 3) return take(3);
        return {b[2] < 0x80 ? 2u : 3u, 0xFFFD};
      }
      return {b[1] < 0x80 ? 1u : 2u, 0xFFFD};
    case E::GBK:
    case E::GB18030:
      if (lead == 0x80) return {1, 0x20AC};
      if (!In(lead, 0x81, 0xFE)) return {1, 0xFFFD};
      if (n < 2) return take(2);
      if (In(b[1], 0x30, 0x39)) {
        // A four-byte sequence: whole when its shape is right, else only its
        // first byte is the error.
        if (n < 3) return take(3);
        if (!In(b[2], 0x81, 0xFE)) return {1, 0xFFFD};
        if (n < 4) return take(4);
        return {In(b[3], 0x30, 0x39) ? 4u : 1u, 0xFFFD};
      }
      return {b[1] < 0x80 ? 1u : 2u, 0xFFFD};
    case E::UTF16BE:
    case E::UTF16LE:
      if (n < 2) return take(2);
      return {2, 0xFFFD};
    default:
      return {1, 0xFFFD};
  }
}

// One character's bytes in a multi-byte encoding whose glibc table differs
// from the standard's in places: its length (1 for a byte that starts no
// whole sequence), and the standard's code point for it where glibc reads it
// otherwise (0 elsewhere).
struct Unit {
  size_t length;
  uint32_t fix;
};

constexpr uint32_t Pair(unsigned char lead, unsigned char trail) { return (uint32_t{lead} << 8) | trail; }

struct PairFix {
  uint32_t pair;
  uint32_t code_point;
};

// Shift_JIS: six pairs the standard reads as JIS X 0208 has them where
// Microsoft's table (glibc's WINDOWS-31J) has fullwidth forms.
constexpr PairFix kShiftJISFixes[] = {
    {Pair(0x81, 0x60), 0x301C},  // WAVE DASH, not FULLWIDTH TILDE
    {Pair(0x81, 0x61), 0x2016},  // DOUBLE VERTICAL LINE, not PARALLEL TO
    {Pair(0x81, 0x7C), 0x2212},  // MINUS SIGN, not FULLWIDTH HYPHEN-MINUS
    {Pair(0x81, 0x91), 0x00A2},  // CENT SIGN
    {Pair(0x81, 0x92), 0x00A3},  // POUND SIGN
    {Pair(0x81, 0xCA), 0x00AC},  // NOT SIGN
};
// gb18030: glibc reads six pairs as characters beyond the BMP that the
// standard's index keeps in the private use area.
constexpr PairFix kGB18030Fixes[] = {
    {Pair(0xFE, 0x51), 0xE816}, {Pair(0xFE, 0x52), 0xE817}, {Pair(0xFE, 0x53), 0xE818},
    {Pair(0xFE, 0x6C), 0xE831}, {Pair(0xFE, 0x76), 0xE83B}, {Pair(0xFE, 0x91), 0xE855},
};
// Big5: pairs of the standard's index that glibc's BIG5-HKSCS lacks.
constexpr PairFix kBig5Fixes[] = {
    {Pair(0xA1, 0x5A), 0x2574},
    {Pair(0xA1, 0xC3), 0xFFE3},
    {Pair(0xA1, 0xC5), 0x02CD},
};

template <size_t N>
constexpr uint32_t FindFix(const PairFix (&fixes)[N], uint32_t pair) {
  // Every table's pairs share their lead byte: most pairs are turned away
  // by it.
  if ((pair >> 8) != (fixes[0].pair >> 8)) return 0;
  for (const PairFix &f : fixes) {
    if (f.pair == pair) return f.code_point;
  }
  return 0;
}

// The four-byte gb18030 sequences 82 35 90 37 to 82 35 91 34, which glibc
// refuses, are U+9FB4 to U+9FBB by the standard's ranges.
constexpr uint32_t GB18030Pointer(const unsigned char *b) {
  return ((b[0] - 0x81u) * 10 + (b[1] - 0x30u)) * 1260 + (b[2] - 0x81u) * 10 + (b[3] - 0x30u);
}
constexpr unsigned char kFirst9FB4[] = {0x82, 0x35, 0x90, 0x37};

Unit NextUnit(Encoding e, const unsigned char *b, size_t n) {
  const unsigned char lead = b[0];
  if (n < 2) {
    const bool dead = (e == E::EUCJP && (In(lead, 0x80, 0x8D) || In(lead, 0x90, 0xA0) || lead == 0xFF)) ||
                      (e == E::Big5 && lead == 0x80);
    return {1, dead ? 0xFFFDu : 0u};
  }
  switch (e) {
    case E::ShiftJIS:
      if ((In(lead, 0x81, 0x9F) || In(lead, 0xE0, 0xFC)) && (In(b[1], 0x40, 0x7E) || In(b[1], 0x80, 0xFC)))
        return {2, FindFix(kShiftJISFixes, Pair(lead, b[1]))};
      return {1, 0};
    case E::Big5:
      if (lead == 0x80) return {1, 0xFFFD};  // glibc reads it as U+0080
      // A lead takes the byte after it unless that one is ASCII.
      if (In(lead, 0x81, 0xFE) && (b[1] >= 0x80 || In(b[1], 0x40, 0x7E)))
        return {2, FindFix(kBig5Fixes, Pair(lead, b[1]))};
      return {1, 0};
    case E::GBK:
    case E::GB18030:
      if (!In(lead, 0x81, 0xFE)) return {1, 0};
      if (In(b[1], 0x30, 0x39)) {
        if (n < 4 || !In(b[2], 0x81, 0xFE) || !In(b[3], 0x30, 0x39)) return {1, 0};
        const uint32_t offset = GB18030Pointer(b) - GB18030Pointer(kFirst9FB4);
        return {4, offset < 8 ? 0x9FB4 + offset : 0};
      }
      if (In(b[1], 0x40, 0x7E) || In(b[1], 0x80, 0xFE)) return {2, FindFix(kGB18030Fixes, Pair(lead, b[1]))};
      return {1, 0};
    case E::EUCJP:
      // Bytes that start nothing: glibc reads them as C1 controls.
      if (In(lead, 0x80, 0x8D) || In(lead, 0x90, 0xA0) || lead == 0xFF) return {1, 0xFFFD};
      // A lead takes the byte after it unless that one is ASCII.
      if (b[1] < 0x80) return {1, 0};
      if (lead == 0x8F && In(b[1], 0xA1, 0xFE) && n >= 3 && b[2] >= 0x80) return {3, 0};
      return {2, 0};
    default:
      return {1, 0};
  }
}

constexpr bool HasUnitFixes(Encoding e) {
  return e == E::ShiftJIS || e == E::Big5 || e == E::GBK || e == E::GB18030 || e == E::EUCJP;
}

// glibc's CP949 steps over some pairs it cannot read (0xA2 0xE8) before it
// reports them, its input pointer then past the pair instead of on it:
// whether the pair before at, read since begin, is one that fails alone. The
// last character read before at is that pair whenever the byte before at is
// not ASCII.
bool SkippedPair(iconv_t cd, const char *begin, const char *at) {
  if (at - begin < 2 || static_cast<unsigned char>(at[-1]) < 0x80 || static_cast<unsigned char>(at[-2]) < 0x81)
    return false;
  char pair[2] = {at[-2], at[-1]}, buffer[8];
  char *inp = pair, *outp = buffer;
  size_t inleft = 2, outleft = sizeof buffer;
  return iconv(cd, &inp, &inleft, &outp, &outleft) == static_cast<size_t>(-1) && errno == EILSEQ;
}

}  // namespace

size_t EncodeUTF8(uint32_t cp, char *out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

std::string_view EncodingName(Encoding encoding) { return Info(encoding).name; }

std::optional<Encoding> EncodingForLabel(std::string_view label) {
  while (!label.empty() && IsASCIIWhite(label.front())) label.remove_prefix(1);
  while (!label.empty() && IsASCIIWhite(label.back())) label.remove_suffix(1);
  if (label.empty() || label.size() > 32) return std::nullopt;
  char lower[32];
  for (size_t i = 0; i < label.size(); i++) lower[i] = Lower(label[i]);
  const std::string_view key(lower, label.size());
  for (const Label &l : kLabels) {
    if (l.label == key) return l.encoding;
  }
  return std::nullopt;
}

std::optional<Encoding> EncodingFromBOM(std::string_view bytes, size_t *length) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    *length = 3;
    return E::UTF8;
  }
  if (bytes.substr(0, 2) == "\xFE\xFF") {
    *length = 2;
    return E::UTF16BE;
  }
  if (bytes.substr(0, 2) == "\xFF\xFE") {
    *length = 2;
    return E::UTF16LE;
  }
  return std::nullopt;
}

bool EncodingIsASCIICompatible(Encoding encoding) {
  return encoding != E::UTF16BE && encoding != E::UTF16LE && encoding != E::ISO2022JP &&
         encoding != E::Replacement;
}

// ------------------------------------------------------------------ decoder

TextDecoder::TextDecoder(Encoding encoding) : encoding_(encoding) {
  const EncodingInfo &info = Info(encoding);
  if (encoding == E::UTF8) {
    kind_ = Kind::UTF8;
    return;
  }
  if (encoding == E::Replacement) {
    kind_ = Kind::Replacement;
    return;
  }
  kind_ = info.single_byte ? Kind::Table : Kind::Iconv;
  iconv_t cd = info.iconv != nullptr ? iconv_open("UTF-8", info.iconv) : reinterpret_cast<iconv_t>(-1);
  if (!info.single_byte) {
    if (cd != reinterpret_cast<iconv_t>(-1)) {
      iconv_ = cd;
      return;
    }
    // Without the module: a table that keeps ASCII (below).
    kind_ = Kind::Table;
  }
  table_ = new TableEntry[256];
  for (unsigned b = 0; b < 256; b++) {
    std::string utf8;
    if (b < 0x80) {
      utf8 = static_cast<char>(b);
    } else if (encoding == E::XUserDefined) {
      AppendUTF8(utf8, 0xF780 + b - 0x80);
    } else if (cd != reinterpret_cast<iconv_t>(-1)) {
      // One byte alone, then a flush: a composing decoder gives what it
      // holds back.
      char in = static_cast<char>(b), buffer[16];
      char *inp = &in, *outp = buffer;
      size_t inleft = 1, outleft = sizeof buffer;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      if (iconv(cd, &inp, &inleft, &outp, &outleft) != static_cast<size_t>(-1) && inleft == 0 &&
          iconv(cd, nullptr, nullptr, &outp, &outleft) != static_cast<size_t>(-1) && outp - buffer <= 3 &&
          outp > buffer) {
        utf8.assign(buffer, static_cast<size_t>(outp - buffer));
      } else if (HasC1Holes(encoding) && b < 0xA0) {
        AppendUTF8(utf8, b);
      } else {
        utf8 = kReplacement;
      }
    } else {
      utf8 = kReplacement;
    }
    for (const TableFix &fix : kTableFixes) {
      if (fix.encoding == encoding && fix.byte == b) {
        utf8.clear();
        AppendUTF8(utf8, fix.code_point);
      }
    }
    TableEntry &entry = table_[b];
    std::memcpy(entry.bytes, utf8.data(), utf8.size());
    entry.length = static_cast<unsigned char>(utf8.size());
  }
  if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
}

TextDecoder::~TextDecoder() {
  if (iconv_ != nullptr) iconv_close(static_cast<iconv_t>(iconv_));
  delete[] table_;
}

void TextDecoder::Decode(std::string_view bytes, std::string &out) {
  switch (kind_) {
    case Kind::UTF8:
      DecodeUTF8(bytes, out);
      break;
    case Kind::Table:
      DecodeTable(bytes, out);
      break;
    case Kind::Iconv:
      DecodeIconv(bytes, out, false);
      break;
    case Kind::Replacement:
      // The whole stream, when it holds anything, is one U+FFFD.
      if (!bytes.empty() && !replaced_) out += kReplacement;
      replaced_ = replaced_ || !bytes.empty();
      break;
  }
}

void TextDecoder::Finish(std::string &out) {
  if (kind_ == Kind::Iconv) {
    DecodeIconv({}, out, true);
    iconv(static_cast<iconv_t>(iconv_), nullptr, nullptr, nullptr, nullptr);
  } else if (kind_ == Kind::UTF8 && utf8_needed_ != 0) {
    out += kReplacement;
  }
  pending_.clear();
  utf8_needed_ = 0;
  utf8_lower_ = 0x80;
  utf8_upper_ = 0xBF;
  replaced_ = false;
}

void TextDecoder::DecodeTable(std::string_view bytes, std::string &out) const {
  // Written in place: every byte gives at most three, and each entry is
  // copied whole (four bytes) before the end moves on by its length.
  const size_t start = out.size();
  out.resize(start + 3 * bytes.size() + 1);
  char *o = out.data() + start;
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      *o++ = static_cast<char>(c);
    } else {
      const TableEntry &e = table_[c];
      std::memcpy(o, &e, sizeof e);
      o += e.length;
    }
  }
  out.resize(static_cast<size_t>(o - out.data()));
}

// The standard's UTF-8 decoder: a sequence is copied once it is complete and
// valid; a byte that cannot continue it ends it with one U+FFFD and is read
// again on its own.
void TextDecoder::DecodeUTF8(std::string_view bytes, std::string &out) {
  const auto *b = reinterpret_cast<const unsigned char *>(bytes.data());
  const size_t n = bytes.size();
  size_t i = 0;
  out.reserve(out.size() + n);
  while (i < n) {
    if (utf8_needed_ == 0) {
      size_t j = i;
      while (j < n && b[j] < 0x80) j++;
      out.append(bytes.data() + i, j - i);
      i = j;
      if (i == n) break;
      // A whole valid sequence in the bytes is copied at once; anything else
      // goes through the states below, one byte at a time.
      const unsigned char c = b[i];
      const size_t len = In(c, 0xC2, 0xDF) ? 2 : In(c, 0xE0, 0xEF) ? 3 : In(c, 0xF0, 0xF4) ? 4 : 0;
      if (len != 0 && i + len <= n) {
        const unsigned char lo = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
        const unsigned char hi = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
        bool valid = In(b[i + 1], lo, hi);
        for (size_t k = 2; k < len && valid; k++) valid = In(b[k + i], 0x80, 0xBF);
        if (valid) {
          out.append(bytes.data() + i, len);
          i += len;
          continue;
        }
      }
      i++;
      if (In(c, 0xC2, 0xDF)) {
        utf8_needed_ = 1;
      } else if (In(c, 0xE0, 0xEF)) {
        if (c == 0xE0) utf8_lower_ = 0xA0;
        if (c == 0xED) utf8_upper_ = 0x9F;
        utf8_needed_ = 2;
      } else if (In(c, 0xF0, 0xF4)) {
        if (c == 0xF0) utf8_lower_ = 0x90;
        if (c == 0xF4) utf8_upper_ = 0x8F;
        utf8_needed_ = 3;
      } else {
        out += kReplacement;
        continue;
      }
      pending_.assign(1, static_cast<char>(c));
      continue;
    }
    const unsigned char c = b[i];
    if (!In(c, utf8_lower_, utf8_upper_)) {
      out += kReplacement;
      pending_.clear();
      utf8_needed_ = 0;
      utf8_lower_ = 0x80;
      utf8_upper_ = 0xBF;
      continue;  // the byte is read again
    }
    i++;
    utf8_lower_ = 0x80;
    utf8_upper_ = 0xBF;
    pending_ += static_cast<char>(c);
    if (pending_.size() == utf8_needed_ + 1) {
      out += pending_;
      pending_.clear();
      utf8_needed_ = 0;
    }
  }
}

void TextDecoder::DecodeIconv(std::string_view bytes, std::string &out, bool last) {
  std::string joined;
  if (!pending_.empty()) {
    joined = pending_;
    joined.append(bytes);
    bytes = joined;
    pending_.clear();
  }
  if (!HasUnitFixes(encoding_)) return Convert(bytes, out, last);
  // The sequences whose reading differs are taken out, found as the
  // decoder walks the bytes one character at a time.
  const auto *b = reinterpret_cast<const unsigned char *>(bytes.data());
  size_t start = 0;
  for (size_t i = 0; i < bytes.size();) {
    if (b[i] < 0x80) {
      i++;
      continue;
    }
    const Unit unit = NextUnit(encoding_, b + i, bytes.size() - i);
    if (unit.fix != 0) {
      Convert(bytes.substr(start, i - start), out, true);
      AppendUTF8(out, unit.fix);
      start = i + unit.length;
    }
    i += unit.length;
  }
  Convert(bytes.substr(start), out, last);
}

void TextDecoder::Convert(std::string_view bytes, std::string &out, bool last) {
  auto cd = static_cast<iconv_t>(iconv_);
  char *inp = const_cast<char *>(bytes.data());
  size_t inleft = bytes.size();
  const char *resumed = inp;  // where reading went on after the last error
  while (inleft > 0) {
    const size_t start = out.size();
    const size_t room = inleft * 3 + 16;
    out.resize(start + room);
    char *outp = out.data() + start;
    size_t outleft = room;
    const size_t r = iconv(cd, &inp, &inleft, &outp, &outleft);
    const int error = r == static_cast<size_t>(-1) ? errno : 0;
    out.resize(start + (room - outleft));
    if (error == 0 || error == E2BIG) continue;
    if (error == EINVAL && !last) {
      pending_.assign(inp, inleft);  // the rest of a sequence may come
      return;
    }
    if (error == EINVAL && (encoding_ == E::UTF16BE || encoding_ == E::UTF16LE)) {
      // A code unit or surrogate pair cut off by the end: one U+FFFD.
      out += kReplacement;
      return;
    }
    // Cut off by the end, or refused: glibc may call a tail incomplete that
    // the standard reads as an error and more ("\x81\x30 "), so both go by
    // the standard's rules.
    if (encoding_ == E::EUCKR && SkippedPair(cd, resumed, inp)) {
      out += kReplacement;  // glibc passed over the bad pair already
      resumed = inp;
      continue;
    }
    const Recovery rec = Recover(encoding_, reinterpret_cast<const unsigned char *>(inp), inleft, last);
    if (rec.length == 0) {
      pending_.assign(inp, inleft);
      return;
    }
    AppendUTF8(out, rec.code_point);
    inp += rec.length;
    inleft -= rec.length;
    resumed = inp;
  }
}

/*
 * Replaces the character references in a piece of HTML text by their UTF-8. AppendCharRefsDecoded
 * copies the text and calls MatchCharRef at each "&"; that sends "&#" to MatchNumeric and looks up
 * everything else in a sorted table of names. NamedCharRef searches the same table for one whole
 * name. The constant table is the only thing they share, and its order is checked at compile time
 * because the binary searches depend on it.
 */
#include "markup/charref.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "foundation/encoding.h"

namespace {

struct NamedRef {
  std::string_view name;
  std::string_view utf8;
};

#include "markup/charref_table.inc"

// The strict "<" also rejects duplicate names.
constexpr bool SortedByName() {
  for (size_t i = 1; i < kNamedCharRefCount; i++) {
    if (!(kNamedCharRefs[i - 1].name < kNamedCharRefs[i].name)) return false;
  }
  return true;
}
static_assert(SortedByName(), "regenerate the table with scripts/gen-charrefs");

constexpr size_t LongestName() {
  size_t n = 0;
  for (const NamedRef &r : kNamedCharRefs) n = std::max(n, r.name.size());
  return n;
}
constexpr size_t kLongestName = LongestName();

constexpr bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool IsAlnum(unsigned char c) { return IsDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }
constexpr int HexDigit(unsigned char c) {
  if (IsDigit(c)) return c - '0';
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') return (c | 0x20) - 'a' + 10;
  return -1;
}

// What windows-1252 has at 0x80 to 0x9F; 0 where it has nothing (the code
// point then stays).
constexpr uint16_t kC1[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// The caller has already seen "&#". For "&#x80;" the loop gives 128, kC1[0] turns that into
// U+20AC, and length is 6 with the ";".
std::optional<CharRef> MatchNumeric(std::string_view text) {
  size_t p = 2;  // after "&#"
  const bool hex = p < text.size() && (text[p] == 'x' || text[p] == 'X');
  if (hex) p++;
  const size_t digits = p;
  // The clamp below keeps each step at or under 0x110000 * 16 + 15, which fits 32 bits, so a long
  // run of digits cannot wrap round to a valid code point.
  uint32_t value = 0;
  for (; p < text.size(); p++) {
    const auto c = static_cast<unsigned char>(text[p]);
    const int d = hex ? HexDigit(c) : IsDigit(c) ? c - '0' : -1;
    if (d < 0) break;
    // Past U+10FFFF the value only needs to stay past it.
    value = std::min<uint32_t>(value * (hex ? 16 : 10) + static_cast<uint32_t>(d), 0x110000);
  }
  if (p == digits) return std::nullopt;  // "&#" or "&#x" without digits stays
  if (p < text.size() && text[p] == ';') p++;
  uint32_t cp = value;
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    cp = 0xFFFD;
  } else if (cp >= 0x80 && cp <= 0x9F && kC1[cp - 0x80] != 0) {
    cp = kC1[cp - 0x80];
  }
  CharRef ref{};
  ref.length = p;
  ref.utf8_length = EncodeUTF8(cp, ref.utf8);
  return ref;
}

}  // namespace

std::optional<std::string_view> NamedCharRef(std::string_view name) {
  const NamedRef *end = kNamedCharRefs + kNamedCharRefCount;
  const NamedRef *it =
      std::lower_bound(kNamedCharRefs, end, name, [](const NamedRef &r, std::string_view n) { return r.name < n; });
  if (it == end || it->name != name) return std::nullopt;
  return it->utf8;
}

std::optional<CharRef> MatchCharRef(std::string_view text, bool in_attribute) {
  if (text.size() < 2 || text[0] != '&') return std::nullopt;
  if (text[1] == '#') return MatchNumeric(text);
  // Narrow the range of names that start with the bytes read so far, one
  // byte at a time; the last whole name met is the longest match.
  const std::string_view rest = text.substr(1, kLongestName);
  const NamedRef *lo = kNamedCharRefs, *hi = kNamedCharRefs + kNamedCharRefCount;
  const NamedRef *match = nullptr;
  // For "&notit;", "not" is a whole name at k = 3 and is remembered; "noti" still leaves names
  // such as "notin;", and "notit" empties the range, so the match is "not" with length 4.
  for (size_t k = 1; k <= rest.size() && lo < hi; k++) {
    const std::string_view prefix = rest.substr(0, k);
    lo = std::lower_bound(lo, hi, prefix, [k](const NamedRef &r, std::string_view p) {
      return r.name.substr(0, k) < p;
    });
    hi = std::upper_bound(lo, hi, prefix, [k](std::string_view p, const NamedRef &r) {
      return p < r.name.substr(0, k);
    });
    // A name equal to the prefix sorts before every longer name that starts with it, so looking at
    // lo is enough.
    if (lo < hi && lo->name.size() == k) match = lo;
  }
  if (match == nullptr) return std::nullopt;
  const size_t length = 1 + match->name.size();
  if (in_attribute && match->name.back() != ';' && length < text.size() &&
      (text[length] == '=' || IsAlnum(static_cast<unsigned char>(text[length])))) {
    return std::nullopt;
  }
  CharRef ref{};
  ref.length = length;
  ref.utf8_length = match->utf8.size();
  // Needs every UTF-8 value in the table to fit the eight bytes of CharRef::utf8.
  std::memcpy(ref.utf8, match->utf8.data(), match->utf8.size());
  return ref;
}

// Decoded output is not scanned again: "&amp;lt;" appends "&", moves i to 5 and then copies "lt;",
// giving "&lt;".
void AppendCharRefsDecoded(std::string &out, std::string_view text, bool in_attribute) {
  size_t i = 0;
  while (i < text.size()) {
    const size_t amp = text.find('&', i);
    if (amp == std::string_view::npos) break;
    out.append(text.data() + i, amp - i);
    if (std::optional<CharRef> ref = MatchCharRef(text.substr(amp), in_attribute)) {
      out.append(ref->text());
      i = amp + ref->length;
    } else {
      // Stepping over just the "&" lets a reference right behind it still be found, as in
      // "&&amp;".
      out += '&';
      i = amp + 1;
    }
  }
  out.append(text.data() + i, text.size() - i);
}

// HTML's character references, with UTF-8 output: the named references of
// the HTML standard (all 2 231 names, the legacy ones also without ";") and
// the numeric ones with the standard's replacements.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The UTF-8 a whole name stands for ("amp;", "eacute", "NotNestedLessLess;"),
// or nullopt when the table has no such name.
std::optional<std::string_view> NamedCharRef(std::string_view name);

// A character reference at the start of text, which begins with "&": how
// many bytes of text it takes and the UTF-8 it stands for (up to eight
// bytes; two characters for some names).
//  - Named: the longest name of the table that text continues with; a
//    legacy name may come without ";" ("&copy 2024", "&notit;" is "¬it;").
//    In an attribute value, a match that does not end in ";" and is followed
//    by "=" or an ASCII letter or digit is no reference ("?a=1&copy=2").
//  - Numeric: "&#" decimal digits or "&#x" hex digits, and ";" when it
//    follows. 0, surrogates and values beyond U+10FFFF become U+FFFD, and
//    0x80 to 0x9F the characters windows-1252 has for those bytes.
// nullopt when the "&" stands for itself.
struct CharRef {
  size_t length;
  char utf8[8];
  size_t utf8_length;
  std::string_view text() const { return {utf8, utf8_length}; }
};
std::optional<CharRef> MatchCharRef(std::string_view text, bool in_attribute);

// Appends text to out with every character reference replaced by its UTF-8.
void AppendCharRefsDecoded(std::string &out, std::string_view text, bool in_attribute);

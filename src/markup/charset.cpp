/*
 * Decides which encoding a document's bytes are in. FindDocumentEncoding asks the sources in order
 * of precedence: byte order mark, content type, "<meta>" tags if the document is HTML, then the
 * caller's fallback. For the tags, CharsetPrescan runs a Prescan over the first bytes: Run finds
 * the markup, Meta judges one "<meta" tag and GetAttribute reads its attributes, all moving the
 * one cursor p_. CharsetFromContentType extracts the label both from the content type passed in
 * and from a tag's content attribute.
 */
#include "markup/charset.h"

#include <string>

namespace {

constexpr bool IsSpace(unsigned char c) { return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20; }
constexpr bool IsLetter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
constexpr char Lower(unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); }

// word must be in lower case already, and at must not exceed s.size(), or the unsigned subtraction
// would wrap.
bool StartsWithNoCase(std::string_view s, size_t at, std::string_view word) {
  if (s.size() - at < word.size()) return false;
  for (size_t i = 0; i < word.size(); i++) {
    if (Lower(static_cast<unsigned char>(s[at + i])) != word[i]) return false;
  }
  return true;
}

// The prescan over the bytes; every read checks the end, which ends the scan
// without an answer.
class Prescan {
 public:
  explicit Prescan(std::string_view bytes) : b_(bytes) {}
  std::optional<Encoding> Run();

 private:
  struct Attribute {
    std::string name, value;
  };
  bool AtEnd() const { return p_ >= b_.size(); }
  // Does not check the end itself, so AtEnd() has to be tested first.
  unsigned char At() const { return static_cast<unsigned char>(b_[p_]); }
  // The next attribute of a tag, lower-cased; false at ">" or the end.
  bool GetAttribute(Attribute *a);
  std::optional<Encoding> Meta();

  std::string_view b_;
  size_t p_ = 0;
};

// On true the cursor is behind the value, or on the byte that ended the attribute. A ">" is never
// consumed, so the next call stops there and returns false. An attribute cut off by the end of the
// bytes is dropped, also with false.
bool Prescan::GetAttribute(Attribute *a) {
  while (!AtEnd() && (IsSpace(At()) || At() == '/')) p_++;
  if (AtEnd() || At() == '>') return false;
  a->name.clear();
  a->value.clear();
  for (;;) {
    if (AtEnd()) return false;
    const unsigned char c = At();
    // A "=" in first place is part of the name: "=a=b" gives the name "=a" and the value "b".
    if (c == '=' && !a->name.empty()) {
      p_++;
      break;
    }
    if (IsSpace(c)) {
      while (!AtEnd() && IsSpace(At())) p_++;
      if (AtEnd()) return false;
      // No "=" after the blanks: the attribute has an empty value and the cursor is already on the
      // next one or on the tag's end.
      if (At() != '=') return true;
      p_++;
      break;
    }
    if (c == '/' || c == '>') return true;
    a->name += Lower(c);
    p_++;
  }
  while (!AtEnd() && IsSpace(At())) p_++;
  if (AtEnd()) return false;
  const unsigned char q = At();
  if (q == '"' || q == '\'') {
    for (p_++;; p_++) {
      if (AtEnd()) return false;
      if (At() == q) {
        p_++;
        return true;
      }
      a->value += Lower(At());
    }
  }
  if (q == '>') return true;
  for (;;) {
    if (AtEnd()) return false;
    // Unlike in a name, "/" does not end an unquoted value, so content=text/html is read whole.
    if (IsSpace(At()) || At() == '>') return true;
    a->value += Lower(At());
    p_++;
  }
}

// At the blank or "/" after "<meta".
std::optional<Encoding> Prescan::Meta() {
  bool got_pragma = false, seen_http_equiv = false, seen_content = false, seen_charset = false;
  // Records which attribute supplied the charset. One from content counts only if the same tag
  // also has http-equiv="content-type", before or after it, which is why the decision waits until
  // all attributes are read.
  enum class Need { Unknown, Pragma, NoPragma } need = Need::Unknown;
  std::optional<Encoding> charset;
  Attribute a;
  while (GetAttribute(&a)) {
    // Only an attribute's first occurrence counts.
    if (a.name == "http-equiv" && !seen_http_equiv) {
      seen_http_equiv = true;
      if (a.value == "content-type") got_pragma = true;
    } else if (a.name == "content" && !seen_content) {
      seen_content = true;
      if (!charset) {
        if (std::optional<std::string_view> label = CharsetFromContentType(a.value)) {
          charset = EncodingForLabel(*label);
          need = Need::Pragma;
        }
      }
    } else if (a.name == "charset" && !seen_charset) {
      seen_charset = true;
      // Replaces whatever an earlier content attribute gave and lifts the need for http-equiv.
      charset = EncodingForLabel(a.value);
      need = Need::NoPragma;
    }
  }
  if (need == Need::Unknown || (need == Need::Pragma && !got_pragma) || !charset) return std::nullopt;
  // The tag was just read as single ASCII bytes, so the document cannot really be in UTF-16.
  if (*charset == Encoding::UTF16BE || *charset == Encoding::UTF16LE) return Encoding::UTF8;
  if (*charset == Encoding::XUserDefined) return Encoding::Windows1252;
  return charset;
}

// The loop steps p_ once after each construct, so every branch leaves it on the last byte
// consumed, normally the ">". The first "<meta" tag that yields an encoding ends the scan.
std::optional<Encoding> Prescan::Run() {
  for (; !AtEnd(); p_++) {
    if (At() != '<') continue;
    if (b_.compare(p_, 4, "<!--") == 0) {
      // To the first ">" after two dashes, which may be those of "<!--".
      size_t end = b_.find("-->", p_ + 2);
      if (end == std::string_view::npos) return std::nullopt;
      // For "<!-->" at 0 the search from 2 finds "-->" at 2, and p_ becomes 4, the ">".
      p_ = end + 2;
    } else if (StartsWithNoCase(b_, p_, "<meta") && p_ + 5 < b_.size() &&
               (IsSpace(static_cast<unsigned char>(b_[p_ + 5])) || b_[p_ + 5] == '/')) {
      // Now on the blank or "/" that Meta expects. "<metadata" lacks one and is read as any other
      // tag.
      p_ += 5;
      if (std::optional<Encoding> e = Meta()) return e;
      if (AtEnd()) return std::nullopt;
    } else if (p_ + 1 < b_.size() &&
               (IsLetter(static_cast<unsigned char>(b_[p_ + 1])) ||
                (b_[p_ + 1] == '/' && p_ + 2 < b_.size() && IsLetter(static_cast<unsigned char>(b_[p_ + 2]))))) {
      // Any other tag: its attributes are read so that a quoted ">" or
      // "<meta" inside one is not taken for markup.
      while (!AtEnd() && !IsSpace(At()) && At() != '>') p_++;
      Attribute a;
      while (GetAttribute(&a)) {
      }
      if (AtEnd()) return std::nullopt;
    } else if (p_ + 1 < b_.size() && (b_[p_ + 1] == '!' || b_[p_ + 1] == '/' || b_[p_ + 1] == '?')) {
      size_t end = b_.find('>', p_ + 1);
      if (end == std::string_view::npos) return std::nullopt;
      p_ = end;
    }
  }
  return std::nullopt;
}

}  // namespace

// A tag that crosses the limit gives no answer, just as one cut off by the end of the bytes does.
std::optional<Encoding> CharsetPrescan(std::string_view bytes) {
  return Prescan(bytes.substr(0, kCharsetPrescanBytes)).Run();
}

// The result is a view into s and is not checked against the known labels. In "text/html;
// charset=utf-8" the word is found at 11, the "=" at 18, and the label runs from 19 to the end.
std::optional<std::string_view> CharsetFromContentType(std::string_view s) {
  size_t p = 0;
  for (;;) {
    // The next "charset", in any case.
    size_t at = std::string_view::npos;
    for (size_t i = p; i + 7 <= s.size(); i++) {
      if (StartsWithNoCase(s, i, "charset")) {
        at = i;
        break;
      }
    }
    if (at == std::string_view::npos) return std::nullopt;
    p = at + 7;
    while (p < s.size() && IsSpace(static_cast<unsigned char>(s[p]))) p++;
    if (p >= s.size() || s[p] != '=') continue;  // look again from here
    p++;
    while (p < s.size() && IsSpace(static_cast<unsigned char>(s[p]))) p++;
    if (p >= s.size()) return std::nullopt;
    const char q = s[p];
    if (q == '"' || q == '\'') {
      const size_t close = s.find(q, p + 1);
      if (close == std::string_view::npos) return std::nullopt;
      return s.substr(p + 1, close - p - 1);
    }
    // An unquoted label stops at a blank or ";", so further parameters stay out of it.
    size_t end = p;
    while (end < s.size() && !IsSpace(static_cast<unsigned char>(s[end])) && s[end] != ';') end++;
    return s.substr(p, end - p);
  }
}

DocumentEncoding FindDocumentEncoding(std::string_view head, std::string_view content_type, bool html,
                                      Encoding fallback) {
  size_t bom = 0;
  if (std::optional<Encoding> e = EncodingFromBOM(head, &bom)) return {*e, DocumentEncoding::Source::BOM, bom};
  if (std::optional<std::string_view> label = CharsetFromContentType(content_type)) {
    // A label that EncodingForLabel does not know counts as no answer, and the search goes on with
    // the next source.
    if (std::optional<Encoding> e = EncodingForLabel(*label)) return {*e, DocumentEncoding::Source::ContentType, 0};
  }
  if (html) {
    if (std::optional<Encoding> e = CharsetPrescan(head)) return {*e, DocumentEncoding::Source::Meta, 0};
  }
  return {fallback, DocumentEncoding::Source::Default, 0};
}

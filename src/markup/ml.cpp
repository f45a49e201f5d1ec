#include "markup/ml.h"

#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <strings.h>

#include "foundation/mempool.h"

namespace {

// The states of markup all share the one frame pushed at the "<" (its start
// is that "<"); moving between them changes the frame's state in place.
//   Open         the "<" itself: "<!" and "<?" are declarations, else a tag
//   Bang         after "<!": waiting to see whether "--" follows
//   Comment      after "<!--": ends at the first "-->" or "--!>"
//   Bogus        "<!" without "--", or "<?": ends at the first ">"
//   Tag          names and the blanks between attributes
//   BeforeValue  after "=": blanks, then a quote or an unquoted value
//   Unquoted     an unquoted value: runs to a blank or ">"
//   SQuote, DQuote  a quoted value: runs to its closing quote, ">" included
// Raw is text that only its end tag ends (MLSetRawText); its frame's start is
// the first byte of that text.
enum class Lex : unsigned char {
  Bottom, Text, Open, Bang, Comment, Bogus, Tag, BeforeValue, Unquoted, SQuote, DQuote, Raw
};

constexpr bool IsMarkup(Lex s) { return s >= Lex::Open && s <= Lex::DQuote; }
constexpr bool IsDeclaration(Lex s) { return s == Lex::Bang || s == Lex::Comment || s == Lex::Bogus; }

struct Frame {
  Lex state;
  size_t start;  // offset at the moment the frame was pushed
  Frame *next;
};

// Where one attribute sits inside the tag bytes, found before the token is
// allocated so that the token, its attribute records and every string come
// from a single pool request.
struct AttrSpan {
  size_t name_off, name_len;
  size_t value_off, value_len;
  bool has_value;
};

struct Entity {
  std::string_view name;
  unsigned char value;
};

// Order matters only for documentation: no name is a prefix of another, so
// at most one entry can match a given "&name".
constexpr Entity kEntities[] = {
    {"amp", 38},     {"lt", 60},      {"gt", 62},      {"copy", 169},   {"AElig", 198},
    {"Aacute", 193}, {"Acirc", 194},  {"Agrave", 192}, {"Aring", 197},  {"Atilde", 195},
    {"Auml", 196},   {"Ccedil", 199}, {"ETH", 208},    {"Eacute", 201}, {"Ecirc", 202},
    {"Egrave", 200}, {"Euml", 203},   {"Iacute", 205}, {"Icirc", 206},  {"Igrave", 204},
    {"Iuml", 207},   {"Ntilde", 209}, {"Oacute", 211}, {"Ocirc", 212},  {"Ograve", 210},
    {"Oslash", 216}, {"Otilde", 213}, {"Ouml", 214},   {"THORN", 222},  {"Uacute", 218},
    {"Ucirc", 219},  {"Ugrave", 217}, {"Uuml", 220},   {"Yacute", 221}, {"aacute", 225},
    {"acirc", 226},  {"aelig", 230},  {"agrave", 224}, {"aring", 229},  {"atilde", 227},
    {"auml", 228},   {"ccedil", 231}, {"eacute", 233}, {"ecirc", 234},  {"egrave", 232},
    {"eth", 240},    {"euml", 235},   {"iacute", 237}, {"icirc", 238},  {"igrave", 236},
    {"iuml", 239},   {"ntilde", 241}, {"oacute", 243}, {"ocirc", 244},  {"ograve", 242},
    {"oslash", 248}, {"otilde", 245}, {"ouml", 246},   {"szlig", 223},  {"thorn", 254},
    {"uacute", 250}, {"ucirc", 251},  {"ugrave", 249}, {"uuml", 252},   {"yacute", 253},
    {"yuml", 255},   {"reg", 174},    {"comma", 44},   {"colon", 58},   {"quot", 34},
    {"nbsp", 32},
};
constexpr size_t kEntityCount = std::size(kEntities);
static_assert(kEntityCount == 71);

// Entities grouped by first letter, so a lookup compares at most a handful of
// names instead of walking the whole table.
constexpr size_t kMaxPerLetter = 10;
struct EntityIndex {
  std::array<std::array<unsigned char, kMaxPerLetter>, 128> entries{};
  std::array<unsigned char, 128> count{};
};
constexpr EntityIndex BuildEntityIndex() {
  EntityIndex index;
  for (size_t i = 0; i < kEntityCount; i++) {
    auto c = static_cast<unsigned char>(kEntities[i].name[0]);
    index.entries[c][index.count[c]++] = static_cast<unsigned char>(i);
  }
  return index;
}
constexpr EntityIndex kEntityIndex = BuildEntityIndex();

constexpr bool IsBlank(unsigned char c) { return c <= 32; }
constexpr bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr unsigned char Lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

enum class EndTagMatch { No, Maybe, Yes };

// Room for the distinct attribute-less tags of a document; beyond it tags
// are simply not shared.
constexpr size_t kInternSlots = 128;
constexpr size_t kInternMaxMarkup = 16;

// Bytes that change the state among the names of a tag ("<" and quotes are
// part of a name there), and those that end an unquoted value.
constexpr std::array<bool, 256> BuildTagSpecial() {
  std::array<bool, 256> t{};
  t['>'] = t['='] = true;
  return t;
}
constexpr std::array<bool, 256> kTagSpecial = BuildTagSpecial();
constexpr std::array<bool, 256> BuildValueEnd() {
  std::array<bool, 256> t{};
  for (int c = 0; c <= 32; c++) t[c] = true;
  t['>'] = true;
  return t;
}
constexpr std::array<bool, 256> kValueEnd = BuildValueEnd();

}  // namespace

struct MLState {
  MemPool *frame_pool;
  MemPool *token_pool;
  const char *buffer;
  size_t length;
  size_t position;
  MLCallback callback;
  void *closure;
  Frame *stack;
  Frame *spare;  // popped frames, reused so the frame pool does not grow per tag
  bool stable;
  bool transient_text;
  MLToken text_token;  // the one text token while text is transient
  bool started;
  bool ended;
  bool in_begin_tag;  // inside the callback of a begin tag token
  // Raw text: asked for by the begin tag being delivered (raw_pending), or
  // under way (a Raw frame on top); its end tag's name and whether entities
  // are decoded in it.
  bool raw_pending;
  bool raw_decode;
  unsigned char raw_name_length;
  char raw_name[15];
  // Scratch space reused across tokens: attribute spans and decoded text.
  AttrSpan *spans;
  size_t span_cap;
  char *scratch;
  size_t scratch_cap;
  // Copied tags without attributes ("<p>", "</b>"), one token per distinct
  // markup: a document repeats a few dozen of them thousands of times.
  MLToken *interned[kInternSlots];
  size_t interned_count;
};

static void Push(MLState *ml, Lex state, size_t start) {
  Frame *f = ml->spare;
  if (f != nullptr) {
    ml->spare = f->next;
  } else {
    f = MPNew<Frame>(ml->frame_pool);
  }
  f->state = state;
  f->start = start;
  f->next = ml->stack;
  ml->stack = f;
}

static size_t Pop(MLState *ml) {
  Frame *f = ml->stack;
  CheckOrAbort(f != nullptr && f->state != Lex::Bottom, "MLState stack underflow");
  ml->stack = f->next;
  f->next = ml->spare;
  ml->spare = f;
  return f->start;
}

// Entity decoding of b[0..n-1] into out (room for n bytes); returns the
// decoded length. Never reads outside the range.
static size_t DecodeEntities(const unsigned char *b, size_t n, char *out) {
  size_t o = 0;
  size_t i = 0;
  // The first ';' or blank at or after some index. When several "&" share a
  // terminator (or all lack one) it is found once, which keeps a run of
  // unterminated "&" linear instead of quadratic.
  size_t term = 0;
  bool term_known = false;
  while (i < n) {
    const void *amp = std::memchr(b + i, '&', n - i);
    size_t a = amp ? static_cast<size_t>(static_cast<const unsigned char *>(amp) - b) : n;
    std::memcpy(out + o, b + i, a - i);
    o += a - i;
    i = a;
    if (i >= n) break;

    if (!term_known || term < i) {
      term = i;
      while (term < n && b[term] != ';' && !IsBlank(b[term])) term++;
      term_known = true;
    }
    if (term >= n) {  // no terminator before the end: the "&" is literal
      out[o++] = '&';
      i++;
      continue;
    }
    size_t j = term;
    size_t name_len = j - i - 1;
    // "\r\n" after an entity is consumed as a pair; a bare "\r" alone.
    if (b[j] == '\r' && j + 1 < n && b[j + 1] == '\n') j++;

    if (name_len > 0 && b[i + 1] == '#') {
      size_t k = i + 2;
      bool negative = false;
      if (k < term && (b[k] == '+' || b[k] == '-')) {
        negative = b[k] == '-';
        k++;
      }
      // Unsigned arithmetic wraps, and the low eight bits of a wrapped sum
      // are those of the exact number, so huge digit strings are harmless.
      uint32_t v = 0;
      while (k < term && IsDigit(b[k])) v = v * 10u + (b[k++] - '0');
      if (negative) v = 0u - v;
      out[o++] = static_cast<char>(v & 0xffu);
      i = j + 1;
      continue;
    }

    unsigned char first = b[i + 1];
    bool matched = false;
    if (name_len > 0 && first < 128) {
      for (unsigned char e = 0; e < kEntityIndex.count[first]; e++) {
        const Entity &ent = kEntities[kEntityIndex.entries[first][e]];
        if (ent.name.size() <= name_len && std::memcmp(ent.name.data(), b + i + 1, ent.name.size()) == 0) {
          out[o++] = static_cast<char>(ent.value);
          matched = true;
          break;
        }
      }
    }
    if (matched) {
      i = j + 1;
    } else {
      out[o++] = '&';
      i++;
    }
  }
  return o;
}

static void GrowSpans(MLState *ml) {
  size_t cap = ml->span_cap ? ml->span_cap * 2 : 16;
  auto *p = static_cast<AttrSpan *>(MemRealloc(ml->spans, cap * sizeof(AttrSpan)));
  CheckOrAbort(p != nullptr, "MLState: out of memory for attributes");
  ml->spans = p;
  ml->span_cap = cap;
}

static char *Scratch(MLState *ml, size_t n) {
  if (n > ml->scratch_cap) {
    size_t cap = ml->scratch_cap ? ml->scratch_cap : 4096;
    while (cap < n) cap *= 2;
    auto *p = static_cast<char *>(MemRealloc(ml->scratch, cap));
    CheckOrAbort(p != nullptr, "MLState: out of memory for text");
    ml->scratch = p;
    ml->scratch_cap = cap;
  }
  return ml->scratch;
}

// Splits b[from..to-1] into attribute spans (offsets relative to b).
static size_t ScanAttributes(MLState *ml, const unsigned char *b, size_t from, size_t to) {
  size_t count = 0;
  size_t p = from;
  for (;;) {
    while (p < to && IsBlank(b[p])) p++;
    if (p >= to) break;
    AttrSpan span{};
    span.name_off = p;
    while (p < to && !IsBlank(b[p]) && b[p] != '=') p++;
    span.name_len = p - span.name_off;
    while (p < to && IsBlank(b[p])) p++;
    if (p < to && b[p] == '=') {
      p++;
      span.has_value = true;
      while (p < to && IsBlank(b[p])) p++;
      if (p < to) {
        unsigned char q = b[p];
        if (q == '"' || q == '\'') {
          p++;
          span.value_off = p;
          while (p < to && b[p] != q) p++;
          span.value_len = p - span.value_off;
          if (p < to) p++;  // the closing quote
        } else {
          span.value_off = p;
          while (p < to && !IsBlank(b[p])) p++;
          span.value_len = p - span.value_off;
        }
      } else {
        span.value_off = p;
      }
    }
    if (count == ml->span_cap) GrowSpans(ml);
    ml->spans[count++] = span;
  }
  return count;
}

static size_t InternSlot(const char *bytes, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; i++) h = (h ^ static_cast<unsigned char>(bytes[i])) * 16777619u;
  return h % kInternSlots;
}

// The shared token for markup, or where it goes (*slot); NULL when none is
// kept yet.
static MLToken *FindInterned(MLState *ml, const char *bytes, size_t n, size_t *slot) {
  for (size_t at = InternSlot(bytes, n);; at = (at + 1) % kInternSlots) {
    MLToken *t = ml->interned[at];
    if (t == nullptr || (t->length == n && std::memcmp(t->text, bytes, n) == 0)) {
      *slot = at;
      return t;
    }
  }
}

// The one attribute of a comment or other declaration: its name, "!--" for
// a comment and the word after "<" for the rest ("!DOCTYPE", "?xml"). What
// such markup holds is no attributes.
static size_t DeclarationName(MLState *ml, const unsigned char *b, size_t n) {
  if (ml->span_cap == 0) GrowSpans(ml);
  AttrSpan &span = ml->spans[0];
  span = AttrSpan{};
  span.name_off = 1;
  if (n >= 4 && b[2] == '-' && b[3] == '-') {
    span.name_len = 3;
  } else {
    size_t p = 1;
    while (p < n && !IsBlank(b[p]) && b[p] != '>') p++;
    span.name_len = p - 1;
  }
  return 1;
}

// A tag token for the markup bytes (from "<" through ">", or to the end of
// data for an unterminated tag). With copy, the markup itself is copied too,
// and a tag of nothing but its name shares one token with every other
// occurrence of the same markup (share). A declaration (a comment, "<!...>"
// or "<?...>") gets its name as its only attribute.
static MLToken *BuildTag(MLState *ml, const char *bytes, size_t n, bool copy, bool share = false,
                         bool declaration = false) {
  auto *b = reinterpret_cast<const unsigned char *>(bytes);
  size_t count = declaration ? DeclarationName(ml, b, n) : n >= 2 ? ScanAttributes(ml, b, 1, n - 1) : 0;
  size_t slot = 0;
  // Only "<name>" and "</name>" exactly: the name runs from after the "<"
  // to before the ">".
  share = share && copy && count == 1 && n <= kInternMaxMarkup && b[n - 1] == '>' &&
          !ml->spans[0].has_value && ml->spans[0].name_off == 1 && ml->spans[0].name_len == n - 2 &&
          ml->interned_count + 1 < kInternSlots;
  if (share) {
    if (MLToken *t = FindInterned(ml, bytes, n, &slot)) return t;
  }

  size_t size = sizeof(MLToken) + count * sizeof(MLAttribute);
  if (copy) size += n + 1;
  for (size_t k = 0; k < count; k++) {
    size += ml->spans[k].name_len + 1;
    if (ml->spans[k].has_value) size += ml->spans[k].value_len + 1;
  }
  static_assert(sizeof(MLToken) == 24 && sizeof(MLToken) % alignof(MLAttribute) == 0);
  auto *block = static_cast<char *>(MPGet(ml->token_pool, size));
  auto *token = reinterpret_cast<MLToken *>(block);
  auto *attrs = reinterpret_cast<MLAttribute *>(block + sizeof(MLToken));
  char *strings = block + sizeof(MLToken) + count * sizeof(MLAttribute);

  const char *text = bytes;
  if (copy) {
    std::memcpy(strings, bytes, n);
    strings[n] = '\0';
    text = strings;
    strings += n + 1;
  }

  for (size_t k = 0; k < count; k++) {
    const AttrSpan &s = ml->spans[k];
    MLAttribute *a = &attrs[k];
    std::memcpy(strings, bytes + s.name_off, s.name_len);
    strings[s.name_len] = '\0';
    a->name = strings;
    strings += s.name_len + 1;
    if (s.has_value) {
      size_t len = DecodeEntities(b + s.value_off, s.value_len, strings);
      strings[len] = '\0';
      a->value = strings;
      strings += s.value_len + 1;
    } else {
      a->value = nullptr;
    }
    a->next = k + 1 < count ? &attrs[k + 1] : nullptr;
  }
  MLTokenType type = ML_BEGINTAG;
  if (count > 0 && attrs[0].name[0] == '/') {
    attrs[0].name++;
    type = ML_ENDTAG;
  }
  // One whole-record store: setting the packed length and type one by one
  // would first load the word from freshly allocated (uncached) memory.
  *token = MLToken{text, count ? attrs : nullptr, n, type};
  if (share) {
    ml->interned[slot] = token;
    ml->interned_count++;
  }
  return token;
}

static void EmitTag(MLState *ml, size_t start, size_t end, bool declaration) {
  MLToken *token = BuildTag(ml, ml->buffer + start, end - start, !ml->stable, true, declaration);
  ml->in_begin_tag = token->type == ML_BEGINTAG;
  ml->callback(ml->closure, token);
  ml->in_begin_tag = false;
}

// With decode false the bytes are kept as they are, entities included.
static void EmitText(MLState *ml, size_t start, size_t end, bool decode = true) {
  const char *bytes = ml->buffer + start;
  size_t n = end - start;
  bool decoded = decode && std::memchr(bytes, '&', n) != nullptr;
  if (decoded) {
    // Decode into scratch first so the pool holds only the decoded length.
    char *tmp = Scratch(ml, n);
    n = DecodeEntities(reinterpret_cast<const unsigned char *>(bytes), n, tmp);
    bytes = tmp;
  }
  MLToken *token;
  const char *text;
  if (ml->transient_text) {
    token = &ml->text_token;
    text = bytes;
  } else if (ml->stable && !decoded) {
    token = static_cast<MLToken *>(MPGet(ml->token_pool, sizeof(MLToken)));
    text = bytes;
  } else {
    auto *block = static_cast<char *>(MPGet(ml->token_pool, sizeof(MLToken) + n + 1));
    token = reinterpret_cast<MLToken *>(block);
    char *copy = block + sizeof(MLToken);
    std::memcpy(copy, bytes, n);
    copy[n] = '\0';
    text = copy;
  }
  *token = MLToken{text, nullptr, n, ML_TEXT};
  ml->callback(ml->closure, token);
}

// A ">" that ends the markup whose frame is on top of the stack.
static void CloseTag(MLState *ml, size_t p) {
  const bool declaration = IsDeclaration(ml->stack->state);
  size_t s = Pop(ml);
  EmitTag(ml, s, p + 1, declaration);
  Push(ml, ml->raw_pending ? Lex::Raw : Lex::Text, p + 1);
  ml->raw_pending = false;
}

// Whether the n bytes at b begin the raw text's end tag: "</", the name in
// any case, then a blank, "/" or ">". Maybe: they agree as far as they go.
static EndTagMatch MatchRawEnd(const MLState *ml, const unsigned char *b, size_t n) {
  const size_t name = ml->raw_name_length;
  const size_t whole = 2 + name + 1;
  for (size_t i = 1; i < whole; i++) {
    if (i >= n) return EndTagMatch::Maybe;
    const unsigned char c = b[i];
    bool ok;
    if (i == 1) {
      ok = c == '/';
    } else if (i < 2 + name) {
      ok = Lower(c) == static_cast<unsigned char>(ml->raw_name[i - 2]);
    } else {
      ok = IsBlank(c) || c == '/' || c == '>';
    }
    if (!ok) return EndTagMatch::No;
  }
  return EndTagMatch::Yes;
}

// Raw text from p on: finds its end tag, emits the text before it and goes
// back to markup at the "<". Returns the offset to go on from; when the bytes
// so far end inside what may be the end tag, that is its "<", and the caller
// waits there for more data.
static size_t RunRaw(MLState *ml, size_t p) {
  const char *buf = ml->buffer;
  const size_t len = ml->length;
  for (;;) {
    const void *lt = std::memchr(buf + p, '<', len - p);
    if (lt == nullptr) return len;
    const size_t q = static_cast<size_t>(static_cast<const char *>(lt) - buf);
    switch (MatchRawEnd(ml, reinterpret_cast<const unsigned char *>(buf + q), len - q)) {
      case EndTagMatch::No:
        p = q + 1;
        continue;
      case EndTagMatch::Maybe:
        return q;
      case EndTagMatch::Yes: {
        size_t s = Pop(ml);
        if (s != q) EmitText(ml, s, q, ml->raw_decode);
        Push(ml, Lex::Open, q);
        return q + 1;
      }
    }
  }
}

static void Run(MLState *ml) {
  const char *buf = ml->buffer;
  const size_t len = ml->length;
  size_t p = ml->position;
  while (p < len) {
    auto c = static_cast<unsigned char>(buf[p]);
    switch (ml->stack->state) {
      case Lex::Text: {
        const void *lt = std::memchr(buf + p, '<', len - p);
        if (lt == nullptr) {
          p = len;
          break;
        }
        p = static_cast<size_t>(static_cast<const char *>(lt) - buf);
        size_t s = Pop(ml);
        if (s != p) EmitText(ml, s, p);
        Push(ml, Lex::Open, p);
        p++;
        break;
      }
      case Lex::Open:
        // The byte after "<" decides; it is examined again as part of a tag.
        ml->stack->state = c == '!' ? Lex::Bang : c == '?' ? Lex::Bogus : Lex::Tag;
        if (c == '!' || c == '?') p++;
        break;
      case Lex::Bang:
        if (c != '-') {
          ml->stack->state = Lex::Bogus;
        } else if (p + 1 >= len) {
          ml->position = p;  // "<!-" so far: a comment or not, the next byte says
          return;
        } else if (buf[p + 1] == '-') {
          ml->stack->state = Lex::Comment;
          p += 2;
        } else {
          ml->stack->state = Lex::Bogus;
        }
        break;
      case Lex::Comment: {
        // Every ">" is looked at once, with the bytes before it, so a long
        // comment arriving in pieces costs one pass. The dashes of "<!--"
        // count for "-->", which makes "<!-->" and "<!--->" empty comments.
        const size_t s = ml->stack->start;
        const void *gt = std::memchr(buf + p, '>', len - p);
        if (gt == nullptr) {
          p = len;
          break;
        }
        p = static_cast<size_t>(static_cast<const char *>(gt) - buf);
        if ((p >= s + 4 && buf[p - 1] == '-' && buf[p - 2] == '-') ||
            (p >= s + 7 && buf[p - 1] == '!' && buf[p - 2] == '-' && buf[p - 3] == '-')) {
          CloseTag(ml, p);
        }
        p++;
        break;
      }
      case Lex::Bogus: {
        const void *gt = std::memchr(buf + p, '>', len - p);
        if (gt == nullptr) {
          p = len;
          break;
        }
        p = static_cast<size_t>(static_cast<const char *>(gt) - buf);
        CloseTag(ml, p);
        p++;
        break;
      }
      case Lex::Tag: {
        while (p < len && !kTagSpecial[static_cast<unsigned char>(buf[p])]) p++;
        if (p == len) break;
        if (buf[p] == '>') {
          CloseTag(ml, p);
        } else {
          ml->stack->state = Lex::BeforeValue;
        }
        p++;
        break;
      }
      case Lex::BeforeValue:
        if (IsBlank(c)) {
          p++;
        } else if (c == '>') {
          CloseTag(ml, p);
          p++;
        } else if (c == '"' || c == '\'') {
          ml->stack->state = c == '"' ? Lex::DQuote : Lex::SQuote;
          p++;
        } else {
          ml->stack->state = Lex::Unquoted;
        }
        break;
      case Lex::Unquoted:
        while (p < len && !kValueEnd[static_cast<unsigned char>(buf[p])]) p++;
        if (p == len) break;
        if (buf[p] == '>') {
          CloseTag(ml, p);
        } else {
          ml->stack->state = Lex::Tag;
        }
        p++;
        break;
      case Lex::SQuote:
      case Lex::DQuote: {
        // A quoted value runs to its closing quote, whatever it holds.
        const char q = ml->stack->state == Lex::SQuote ? '\'' : '"';
        const void *end = std::memchr(buf + p, q, len - p);
        if (end == nullptr) {
          p = len;
          break;
        }
        p = static_cast<size_t>(static_cast<const char *>(end) - buf) + 1;
        ml->stack->state = Lex::Tag;
        break;
      }
      case Lex::Raw: {
        const size_t next = RunRaw(ml, p);
        if (next < len && ml->stack->state == Lex::Raw) {
          ml->position = next;  // a possible end tag is cut off: wait for more
          return;
        }
        p = next;
        break;
      }
      default:
        std::fputs("Invalid markup parser state.\n", stderr);
        p++;
        break;
    }
  }
  ml->position = p;
}

MLState *MLCreate(MLCallback callback, void *closure) {
  CheckOrAbort(callback != nullptr, "MLCreate: callback is NULL");
  MemPool *token_pool = MPCreate();
  auto *ml = MPNew<MLState>(token_pool);
  ml->token_pool = token_pool;
  ml->frame_pool = MPCreate();
  ml->callback = callback;
  ml->closure = closure;
  Push(ml, Lex::Bottom, 0);
  Push(ml, Lex::Text, 0);
  return ml;
}

void MLSetStableBuffer(MLState *ml, bool stable) {
  CheckOrAbort(!ml->started, "MLSetStableBuffer: data already delivered");
  ml->stable = stable;
}

void MLSetTransientText(MLState *ml, bool transient) {
  CheckOrAbort(!ml->started, "MLSetTransientText: data already delivered");
  ml->transient_text = transient;
}

// Records the caller's buffer; false when the call must do nothing.
static bool Accept(MLState *ml, const char *buffer, size_t length) {
  if (buffer == nullptr || length == 0 || ml->ended) return false;
  if (ml->stable && ml->started) {
    CheckOrAbort(buffer == ml->buffer, "MLAddData: stable document buffer moved");
  }
  ml->started = true;
  ml->buffer = buffer;
  ml->length = length;
  return true;
}

void MLAddData(MLState *ml, const char *buffer, size_t length) {
  if (!Accept(ml, buffer, length)) return;
  Run(ml);
}

void MLEndData(MLState *ml, const char *buffer, size_t length) {
  if (ml->position > length || !Accept(ml, buffer, length)) return;
  Run(ml);

  // What is pending is text, or markup cut off by the end (a tag, a quoted
  // value, a comment), which becomes a token as if it were complete.
  const Lex state = ml->stack->state;
  size_t s = Pop(ml);
  if (s != length) {
    if (IsMarkup(state)) {
      EmitTag(ml, s, length, IsDeclaration(state));
    } else {
      EmitText(ml, s, length, state == Lex::Text || ml->raw_decode);
    }
  }
  ml->ended = true;
  ml->stack = nullptr;
  ml->spare = nullptr;
  MPDestroy(ml->frame_pool);
  ml->frame_pool = nullptr;

  auto *eof = MPNew<MLToken>(ml->token_pool);
  eof->type = ML_EOF;
  ml->callback(ml->closure, eof);
}

void MLDestroy(MLState *ml) {
  if (ml == nullptr) return;
  MemFree(ml->spans);
  MemFree(ml->scratch);
  if (ml->frame_pool != nullptr) MPDestroy(ml->frame_pool);
  MPDestroy(ml->token_pool);  // holds ml itself
}

void MLSetRawText(MLState *ml, const char *end_name, bool decode) {
  CheckOrAbort(ml->in_begin_tag, "MLSetRawText outside a begin tag");
  const size_t n = std::strlen(end_name);
  CheckOrAbort(n <= sizeof ml->raw_name, "MLSetRawText: end tag name too long");
  for (size_t i = 0; i < n; i++)
    ml->raw_name[i] = static_cast<char>(Lower(static_cast<unsigned char>(end_name[i])));
  ml->raw_name_length = static_cast<unsigned char>(n);
  ml->raw_decode = decode;
  ml->raw_pending = true;
}

MLToken *MLCreateTag(MLState *ml, const char *text, size_t length) {
  return BuildTag(ml, text ? text : "", text ? length : 0, true);
}

MLToken *MLCreateTag(MLState *ml, const char *text) {
  return MLCreateTag(ml, text, text ? std::strlen(text) : 0);
}

MLTokenType MLGetType(const MLToken *token) { return token->type; }

void MLGetText(const MLToken *token, const char **text, size_t *length) {
  *text = token->text;
  *length = token->length;
}

const char *MLGetTagName(const MLToken *token) {
  if (token->type != ML_BEGINTAG && token->type != ML_ENDTAG) return nullptr;
  return token->attributes ? token->attributes->name : nullptr;
}

const char *MLGetAttribute(const MLToken *token, const char *name) {
  if (token == nullptr || name == nullptr) return nullptr;
  for (const MLAttribute *a = token->attributes; a != nullptr; a = a->next) {
    if (strcasecmp(a->name, name) == 0) return a->value ? a->value : "";
  }
  return nullptr;
}

int MLGetAttributeInt(const MLToken *token, const char *name) {
  const char *v = MLGetAttribute(token, name);
  if (v == nullptr) return -1;
  auto *p = reinterpret_cast<const unsigned char *>(v);
  while (*p != '\0' && IsBlank(*p)) p++;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  long long n = 0;
  while (IsDigit(*p)) {
    n = n * 10 + (*p++ - '0');
    if (n > static_cast<long long>(INT_MAX) + 1) n = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) n = -n;
  if (n > INT_MAX) n = INT_MAX;
  if (n < INT_MIN) n = INT_MIN;
  return static_cast<int>(n);
}

void MLAppendEscaped(std::string &out, std::string_view text) {
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        // Tabs and line ends are kept as numbers so that a value spanning
        // lines, or a reader that folds white space, still gets them back.
        if (u < 0x20 || u == 0x7f) {
          out += "&#";
          out += std::to_string(u);
          out += ';';
        } else {
          out += c;
        }
    }
  }
}

const MemPool *MLTokenPool(const MLState *ml) { return ml->token_pool; }

// Markup lexer: turns the bytes of an HTML document into begin tags, end tags,
// runs of character data and one end-of-document token, delivered through a
// callback the moment each token is complete. It knows no HTML elements: it
// finds markup delimiters, quoted attribute values (which run to their
// closing quote, ">" included) and comments, splits tags into attributes and
// replaces character entities. A comment runs from "<!--" to the first "-->"
// or "--!>" ("<!-->" and "<!--->" are empty ones); other "<!" markup and "<?"
// run to the first ">". Each is delivered as a begin tag token whose only
// attribute is its name: "!--" for a comment, else its first word
// ("!DOCTYPE").
//
// The lexer is incremental. The caller hands in the whole document received so
// far on every call; the lexer keeps an offset (not a pointer) into it, so a
// tag or comment may be split across any number of deliveries and the buffer
// may live at a different address on each call.
//
// Token lifetime: every token, attribute and string the lexer hands out lives
// in its token pool and stays valid until MLDestroy (but see
// MLSetTransientText). By default the bytes of
// each token are copied into that pool, so the caller may grow (realloc) or
// free its document buffer between calls; then tags written as nothing but
// their name ("<p>", "</b>") repeat one token per distinct markup, as tokens
// are never changed. A caller whose buffer never moves once bytes are in it
// may call MLSetStableBuffer to let tag tokens and entity-free text tokens
// point straight into the buffer instead.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct MemPool;

enum class MLTokenType : unsigned char { BeginTag, EndTag, Text, Eof };

inline constexpr MLTokenType ML_BEGINTAG = MLTokenType::BeginTag;
inline constexpr MLTokenType ML_ENDTAG = MLTokenType::EndTag;
inline constexpr MLTokenType ML_TEXT = MLTokenType::Text;
inline constexpr MLTokenType ML_EOF = MLTokenType::Eof;

// One attribute of a tag. The first attribute of a tag token is the tag name
// itself (case as written, without the "/" of an end tag); the others follow
// in source order.
struct MLAttribute {
  const char *name;   // NUL-terminated copy
  const char *value;  // NUL-terminated, entity-decoded copy; nullptr without "="
  MLAttribute *next;
};

struct MLToken {
  // Tags: the whole markup from "<" to ">" inclusive. Text: the bytes after
  // entity replacement. Not guaranteed NUL-terminated (in stable-buffer mode
  // it points into the caller's buffer); nullptr for ML_EOF.
  const char *text;
  MLAttribute *attributes;  // first attribute of a tag token, or nullptr
  // Length and type share one word so the record stays at 24 bytes, which
  // the pool's rounding turns into 32 per token instead of 40.
  size_t length : 56;
  MLTokenType type : 8;
};

struct MLState;

// Called once per token, in document order. It may call MLCreateTag and the
// accessors; it may destroy the lexer only from the ML_EOF call, which is the
// last thing MLEndData does.
using MLCallback = void (*)(void *closure, MLToken *token);

// A new lexer in text state at offset 0. callback receives every token.
MLState *MLCreate(MLCallback callback, void *closure);

// Declares that the caller's document buffer stays at one address, with its
// bytes unchanged, until MLDestroy; token bytes are then not copied. Must be
// called before the first data arrives (fatal check otherwise); handing in a
// different buffer address afterwards is a fatal programming error.
void MLSetStableBuffer(MLState *ml, bool stable);

// Declares that the caller keeps what it needs of a text token during the
// callback: the record and its bytes are then valid only until the callback
// returns, and the token pool holds nothing for text (tag tokens are not
// affected). Must be called before the first data arrives.
void MLSetTransientText(MLState *ml, bool transient);

// buffer holds the whole document so far and length its size. Runs the state
// machine from the saved offset to length, calling the callback for every
// completed token before returning. Nothing happens when buffer is nullptr,
// length is 0, or the data has already ended.
void MLAddData(MLState *ml, const char *buffer, size_t length);

// End of data: lexes the final buffer, emits what is pending (text as a text
// token, an unterminated tag as a tag token), then the ML_EOF token, and frees
// the state stack. Does nothing at all, not even ML_EOF, when buffer is
// nullptr, length is 0, the saved offset is beyond length, or the data has
// already ended. After it, further data calls are ignored.
void MLEndData(MLState *ml, const char *buffer, size_t length);

// Frees every token, attribute and decoded string, and the lexer itself.
void MLDestroy(MLState *ml);

// Raw text, for elements whose content is not markup (scripts, style sheets,
// titles, text areas). Called from the callback of a begin tag token: from the
// byte after that tag on, everything up to the end tag "</" end_name
// (compared ignoring case, and followed by a blank, "/" or ">") is one text
// token, whatever it holds: a "<" there starts no tag and no comment. The end
// tag itself is markup again and ends the mode; without one, the rest of the
// document is the text. With decode the text's entities are replaced (titles,
// text areas), without it the bytes stay as written (scripts, style sheets).
// end_name has at most 15 bytes. Only from the callback of a begin tag (fatal
// check otherwise); for a tag completed only by the end of data it does
// nothing, as nothing follows.
void MLSetRawText(MLState *ml, const char *end_name, bool decode);

// Builds a tag token (without calling the callback) from markup such as
// "<b>", "</b>" or "<xxx-document>", exactly as the state machine would. The
// bytes are always copied. The second form takes a NUL-terminated string.
MLToken *MLCreateTag(MLState *ml, const char *text, size_t length);
MLToken *MLCreateTag(MLState *ml, const char *text);

MLTokenType MLGetType(const MLToken *token);
// Sets *text and *length to the token's bytes (nullptr and 0 for ML_EOF).
void MLGetText(const MLToken *token, const char **text, size_t *length);
// The tag name (first attribute's name) of a begin or end tag that has at
// least one attribute; nullptr otherwise (text, ML_EOF, "<>").
const char *MLGetTagName(const MLToken *token);
// Value of the first attribute (the tag name included) whose name equals name
// ignoring case; "" for an attribute written without "="; nullptr when none
// matches.
const char *MLGetAttribute(const MLToken *token, const char *name);
// Decimal value of the attribute (optional blanks and sign, then the leading
// digits; "" gives 0; saturates at the int range), or -1 when it is absent.
int MLGetAttributeInt(const MLToken *token, const char *name);

// Appends text to out so that the lexer gives it back unchanged, as character
// data or as a quoted attribute value: "&", "<", ">" and '"' become named
// entities, control bytes numeric ones; everything else is copied.
void MLAppendEscaped(std::string &out, std::string_view text);

// Introspection for tests and benchmarks: the token pool.
const MemPool *MLTokenPool(const MLState *ml);

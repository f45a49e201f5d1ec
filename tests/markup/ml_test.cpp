// Markup lexer: token sequences for split deliveries, entities, attributes,
// end-of-data rules, token lifetime across moving buffers, and the crash
// inputs kept from fuzzing (tests/markup/ml_cases/).
#include "markup/ml.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include <strings.h>

#include "foundation/mempool.h"
#include "testutil.h"

namespace {

// Bytes 32 to 126 are kept and the others become a backslash, an x and two hex digits, so expected
// strings can be written in plain ASCII: byte 0xe9 gives \xe9 and a NUL gives \x00. A backslash in
// the input is not doubled, so a document holding the four characters \x00 would describe the same
// as one NUL.
std::string Escape(const char *p, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; i++) {
    // Plain char is signed on some platforms; without the cast, byte 0xe9 would be negative there
    // and print as ffffffe9, cut off by the small buffer below.
    auto c = static_cast<unsigned char>(p[i]);
    if (c < 32 || c >= 127) {
      char tmp[8];
      std::snprintf(tmp, sizeof tmp, "\\x%02x", c);
      out += tmp;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// "T:bytes", "B:<markup> [name attr=value valueless]", "E:...", "EOF".
std::string Describe(const MLToken *t) {
  const char *text;
  size_t len;
  // The end-of-data token takes this call too and gets a null text of length 0; its case below
  // returns without reading either.
  MLGetText(t, &text, &len);
  switch (MLGetType(t)) {
    case ML_TEXT:
      return "T:" + Escape(text, len);
    case ML_EOF:
      return "EOF";
    default:
      break;
  }
  // Whatever is not text, end of data or a begin tag is labelled E here, so a further token type
  // would need its own case in the switch above.
  std::string s = MLGetType(t) == ML_BEGINTAG ? "B:" : "E:";
  s += Escape(text, len) + " [";
  // The tag name is the first entry of the list, which is why <b> prints as [b]. Names and values
  // are read as NUL-terminated strings, so their lengths come from strlen.
  for (const MLAttribute *a = t->attributes; a; a = a->next) {
    if (a != t->attributes) s += ' ';
    s += Escape(a->name, std::strlen(a->name));
    // A null value means the name stood alone, an empty one that an equals sign followed it: align
    // prints bare, but g= keeps its sign. Without this test the two would look alike in the tables
    // and a null pointer would be read.
    if (a->value) s += "=" + Escape(a->value, std::strlen(a->value));
  }
  return s + "]";
}

// The two vectors grow together, one entry per callback. The token pointers belong to the lexer
// and are read only before MLDestroy; the strings are copies, so they can be returned after it.
struct Collector {
  std::vector<MLToken *> tokens;
  std::vector<std::string> at_callback;  // described while the buffer was live
  // With raw set, the begin tags script and style switch to raw text, title
  // and textarea to raw text with entities, as the HTML module does.
  MLState *ml = nullptr;
  // Needs ml to be set before the first delivery, since Collect hands it on to MLSetRawText.
  bool raw = false;
};

// Given to MLCreate with a Collector as the closure. It records the token first and then, in raw
// mode, switches the lexer while still inside the begin tag's callback, because the request aborts
// when made from a text token. The tag name is compared without regard to case, so SCRIPT switches
// as well, but the lexer is handed the lower-case literal.
void Collect(void *closure, MLToken *token) {
  auto *c = static_cast<Collector *>(closure);
  c->tokens.push_back(token);
  c->at_callback.push_back(Describe(token));
  const char *name = MLGetTagName(token);
  // A begin tag can lack a name, as empty markup does, so the null test must come before the
  // string comparisons.
  if (!c->raw || MLGetType(token) != ML_BEGINTAG || name == nullptr) return;
  for (const char *raw : {"script", "style"})
    if (strcasecmp(name, raw) == 0) MLSetRawText(c->ml, raw, false);
  for (const char *decoded : {"title", "textarea"})
    if (strcasecmp(name, decoded) == 0) MLSetRawText(c->ml, decoded, true);
}

// Feeds the document in deliveries ending at the given offsets (the last one
// through MLEndData). Each delivery gets a freshly allocated copy of the
// document so far and the previous copy is freed, as a growing realloc'd
// buffer would behave; the tokens are described again afterwards, so any
// token still pointing into a freed copy shows up under AddressSanitizer or
// as a difference.
std::vector<std::string> LexMoving(const std::string &doc, const std::vector<size_t> &ends,
                                   bool raw = false) {
  Collector c;
  MLState *ml = MLCreate(Collect, &c);
  // The collector has to exist before the state, as its address is the closure, so the state
  // pointer is filled in afterwards but still ahead of the first callback.
  c.ml = ml;
  c.raw = raw;
  char *prev = nullptr;
  // The offsets are cumulative: {2, 5} delivers bytes 0 to 1 and then bytes 0 to 4, not just the
  // new part. None may exceed the document size. The last entry ends the data, so an empty list
  // makes no delivery and yields no tokens.
  for (size_t k = 0; k < ends.size(); k++) {
    size_t n = ends[k];
    // malloc(0) may return null, and null data is something the lexer ignores, so an empty
    // delivery still gets a block of one byte.
    char *buf = static_cast<char *>(std::malloc(n ? n : 1));
    std::memcpy(buf, doc.data(), n);
    if (k + 1 == ends.size()) {
      MLEndData(ml, buf, n);
    } else {
      MLAddData(ml, buf, n);
    }
    // The old copy is freed only after the new one was allocated and delivered. The two are alive
    // together, so they cannot share an address and each delivery really moves the data.
    std::free(prev);
    prev = buf;
  }
  // The final copy goes as well before the tokens are described again; otherwise a token pointing
  // into the last delivery would pass unnoticed.
  std::free(prev);
  std::vector<std::string> out;
  for (MLToken *t : c.tokens) out.push_back(Describe(t));
  EXPECT_EQ(out, c.at_callback) << "token bytes changed after the buffer moved";
  MLDestroy(ml);
  return out;
}

// The same over one buffer that never moves, with the lexer told so.
std::vector<std::string> LexStable(const std::string &doc, const std::vector<size_t> &ends,
                                   bool raw = false) {
  Collector c;
  MLState *ml = MLCreate(Collect, &c);
  c.ml = ml;
  c.raw = raw;
  // Set ahead of the first delivery. The loop then keeps the promise by passing the same
  // doc.data() each time with a growing length; a second address would abort, as
  // StableBufferMustNotMove shows.
  MLSetStableBuffer(ml, true);
  for (size_t k = 0; k < ends.size(); k++) {
    if (k + 1 == ends.size()) {
      MLEndData(ml, doc.data(), ends[k]);
    } else {
      MLAddData(ml, doc.data(), ends[k]);
    }
  }
  // Nothing moves here, so the descriptions taken during the callbacks are the result and no
  // second pass over the tokens is made.
  std::vector<std::string> out = c.at_callback;
  MLDestroy(ml);
  return out;
}

// An empty document gives {0}, one delivery of no bytes, whereas Bytewise gives an empty list and
// so no delivery at all.
std::vector<size_t> Whole(const std::string &doc) { return {doc.size()}; }
// Three bytes give {1, 2, 3}. The last offset equals the document size, so the run finishes with
// MLEndData over the complete document.
std::vector<size_t> Bytewise(const std::string &doc) {
  std::vector<size_t> ends;
  for (size_t i = 1; i <= doc.size(); i++) ends.push_back(i);
  return ends;
}

// One token per line, so that googletest reports a mismatch as a line diff instead of printing two
// long vectors.
std::string Join(const std::vector<std::string> &v) {
  std::string s;
  for (const auto &x : v) s += x + "\n";
  return s;
}

// Whole, byte by byte, at every two-way split, and in stable mode: all equal.
void ExpectSplitInvariant(const std::string &doc, const std::vector<std::string> &whole,
                          bool raw = false) {
  // A moving run over the undivided document is not made here; ExpectCase does that itself.
  EXPECT_EQ(Join(LexMoving(doc, Bytewise(doc), raw)), Join(whole)) << "byte by byte";
  EXPECT_EQ(Join(LexStable(doc, Whole(doc), raw)), Join(whole)) << "stable, whole";
  EXPECT_EQ(Join(LexStable(doc, Bytewise(doc), raw)), Join(whole)) << "stable, byte by byte";
  // Offsets 0 and the full size are left out, as they would put everything into one delivery. A
  // document of n bytes is lexed n - 1 times here, so the work grows with the square of its
  // length; keep table documents short.
  for (size_t k = 1; k < doc.size(); k++) {
    EXPECT_EQ(Join(LexMoving(doc, {k, doc.size()}, raw)), Join(whole)) << "split at " << k;
  }
}

// The deliveries are the pieces themselves, not offsets. The expected list is the complete output
// in the notation of Describe, the closing EOF included.
struct Case {
  const char *name;
  std::vector<std::string> deliveries;
  std::vector<std::string> expected;
};

// Rows that need working out: a numeric entity keeps its low eight bits, so 321 - 256 = 65 and
// -191 + 256 = 65 both give A, and the twenty-digit number ends as \xff. One blank after an
// unterminated entity is consumed with it, which is why "&amp x" loses its space, and CR LF counts
// as a single blank there.
const std::vector<Case> &Cases() {
  static const std::vector<Case> cases = {
      {"tag split across deliveries", {"a<", "b>c"}, {"T:a", "B:<b> [b]", "T:c", "EOF"}},
      {"comment with > inside",
       {"<!-- a > b -->after"},
       {"B:<!-- a > b --> [!--]", "T:after", "EOF"}},
      {"-> does not end a comment",
       {"<!-- x ->y", " more -->z"},
       {"B:<!-- x ->y more --> [!--]", "T:z", "EOF"}},
      {"quoted value followed by name",
       {"<IMG SRC=\"a.gif\"WIDTH=10>"},
       {"B:<IMG SRC=\"a.gif\"WIDTH=10> [IMG SRC=a.gif WIDTH=10]", "EOF"}},
      {"valueless attribute", {"<p align>"}, {"B:<p align> [p align]", "EOF"}},
      {"end tag with blank after slash", {"</ a>"}, {"E:</ a> [ a]", "EOF"}},
      {"end tag with blank before slash", {"< /a>"}, {"E:< /a> [a]", "EOF"}},
      {"&amp;", {"&amp;"}, {"T:&", "EOF"}},
      {"&amp with blank terminator", {"&amp x"}, {"T:&x", "EOF"}},
      {"trailing AT&T", {"AT&T"}, {"T:AT&T", "EOF"}},
      {"AT&T before a tag", {"AT&T <b>"}, {"T:AT&T ", "B:<b> [b]", "EOF"}},
      {"numeric entity", {"&#65;"}, {"T:A", "EOF"}},
      {"empty numeric entity", {"&#;"}, {"T:\\x00", "EOF"}},
      {"numeric entity wraps to eight bits", {"&#321;&#-191;&#99999999999999999999;"},
       {"T:AA\\xff", "EOF"}},
      {"numeric entity stops at non-digit", {"&#65x; y"}, {"T:A y", "EOF"}},
      {"&nbsp; is a plain space", {"a&nbsp;b"}, {"T:a b", "EOF"}},
      {"entity names are case-sensitive", {"&Amp;"}, {"T:&Amp;", "EOF"}},
      {"prefix match drops the rest", {"&ltfoo;x"}, {"T:<x", "EOF"}},
      {"Latin-1 entity", {"caf&eacute; &copy;"}, {"T:caf\\xe9 \\xa9", "EOF"}},
      {"capital, special and punctuation entities",
       {"&AElig;&THORN;&szlig;&yuml;&reg;&comma;&colon;&quot;&gt;"},
       {"T:\\xc6\\xde\\xdf\\xff\\xae,:\">", "EOF"}},
      {"& with nothing after it", {"a & b &; c"}, {"T:a & b &; c", "EOF"}},
      {"CR LF after an entity is one terminator", {"x&amp\r\ny"}, {"T:x&y", "EOF"}},
      {"bare CR after an entity", {"x&amp\ry"}, {"T:x&y", "EOF"}},
      {"entity in attribute value",
       {"<a title=\"a&lt;b\" v=&amp;x>"},
       {"B:<a title=\"a&lt;b\" v=&amp;x> [a title=a<b v=&x]", "EOF"}},
      {"final text before EOF", {"text"}, {"T:text", "EOF"}},
      {"no text after a final tag", {"<b>"}, {"B:<b> [b]", "EOF"}},
      {"quotes protect --", {"<a title='x--y'>z"}, {"B:<a title='x--y'> [a title=x--y]", "T:z", "EOF"}},
      {"> inside a quoted value stays in it",
       {"<a title=\"x>y\">"},
       {"B:<a title=\"x>y\"> [a title=x>y]", "EOF"}},
      {"< inside a tag is ignored", {"<a<b>c"}, {"B:<a<b> [a<b]", "T:c", "EOF"}},
      {"dashes and a quote in a name are plain bytes",
       {"<a -\"-->x-->y"},
       {"B:<a -\"--> [a -\"--]", "T:x-->y", "EOF"}},
      {"dash then >", {"<a->b"}, {"B:<a-> [a-]", "T:b", "EOF"}},
      {"empty comment", {"<!---->x"}, {"B:<!----> [!--]", "T:x", "EOF"}},
      {"empty markup", {"<>x"}, {"B:<> []", "T:x", "EOF"}},
      {"blanks around =", {"<a b = \"c d\" e =f g=>"}, {"B:<a b = \"c d\" e =f g=> [a b=c d e=f g=]", "EOF"}},
      {"= after blanks belongs to the name before", {"<a =x>"}, {"B:<a =x> [a=x]", "EOF"}},
      {"attribute with empty name", {"<a b=1 =y>"}, {"B:<a b=1 =y> [a b=1 =y]", "EOF"}},
      {"NUL is a blank, high bytes are not",
       {std::string("<a\0b \xa0x>", 8)},
       {"B:<a\\x00b \\xa0x> [a b \\xa0x]", "EOF"}},
      {"unterminated tag at end of data", {"a<b c"}, {"T:a", "B:<b c [b]", "EOF"}},
      {"unterminated tag inside a quote", {"x<a href=\"foo"}, {"T:x", "B:<a href=\"foo [a href=fo]", "EOF"}},
      {"unterminated comment swallows the rest",
       {"<!-- a <p> b"},
       {"B:<!-- a <p> b [!--]", "EOF"}},
      {"lone < at end", {"x<"}, {"T:x", "B:< []", "EOF"}},
      {"text around several tags",
       {"<html><body>Hello, <b>world</b>!</body>"},
       {"B:<html> [html]", "B:<body> [body]", "T:Hello, ", "B:<b> [b]", "T:world", "E:</b> [b]", "T:!",
        "E:</body> [body]", "EOF"}},
  };
  return cases;
}

// The case in its own deliveries, whole, and split every other way.
void ExpectCase(const Case &c, bool raw = false) {
  // Names the table row in each failure below, which would otherwise show only a line of this
  // shared helper.
  SCOPED_TRACE(c.name);
  std::string doc;
  std::vector<size_t> ends;
  // Turns the pieces into cumulative offsets: "a<" and "b>c" become the document "a<b>c" with ends
  // {2, 5}.
  for (const auto &d : c.deliveries) {
    doc += d;
    ends.push_back(doc.size());
  }
  // For a row with one delivery this is the same run as the next; they differ only where the row
  // splits its document itself.
  EXPECT_EQ(Join(LexMoving(doc, ends, raw)), Join(c.expected));
  EXPECT_EQ(Join(LexMoving(doc, Whole(doc), raw)), Join(c.expected)) << "whole";
  ExpectSplitInvariant(doc, c.expected, raw);
}

// Raw text stays off, so these rows see the plain markup rules. A row that depends on raw text
// belongs in RawTextUpToItsEndTag, which passes true.
TEST(MLLexer, TableOfCases) {
  for (const Case &c : Cases()) ExpectCase(c);
}

// Attribute values as HTML reads them: a quote opens a value only right after
// "=", and the value then runs to its closing quote, ">" and "<" included.
TEST(MLLexer, QuotedValuesRunToTheirClosingQuote) {
  // In the first row the value ends with a bracket of its own, so the description closes with two:
  // one from the value, one from Describe. The stray-quote row shows the other half of the rule:
  // the extra quote does not follow an equals sign, so it starts a new attribute whose name is the
  // quote itself.
  const std::vector<Case> cases = {
      {"markup inside a quoted value",
       {"<div data-x=\"a <p>Una foto</p> end]\">hello</div>"},
       {"B:<div data-x=\"a <p>Una foto</p> end]\"> [div data-x=a <p>Una foto</p> end]]", "T:hello",
        "E:</div> [div]", "EOF"}},
      {"single quotes and blanks before the value",
       {"<a title = '1 > 0' b=2>x"},
       {"B:<a title = '1 > 0' b=2> [a title=1 > 0 b=2]", "T:x", "EOF"}},
      {"the other quote inside a value", {"<a t=\"it's\">x"}, {"B:<a t=\"it's\"> [a t=it's]", "T:x", "EOF"}},
      {"a quote inside an unquoted value is part of it",
       {"<img alt=don't src=x>y"},
       {"B:<img alt=don't src=x> [img alt=don't src=x]", "T:y", "EOF"}},
      {"a stray quote after a value is a name",
       {"<p class=\"a\"\">x"},
       {"B:<p class=\"a\"\"> [p class=a \"]", "T:x", "EOF"}},
      {"a value that is only >", {"<a b=>x"}, {"B:<a b=> [a b=]", "T:x", "EOF"}},
      {"entities in a quoted value with >",
       {"<a t=\"&lt;b&gt; >\">"},
       {"B:<a t=\"&lt;b&gt; >\"> [a t=<b> >]", "EOF"}},
  };
  for (const Case &c : cases) ExpectCase(c);
}

// Comments and other declarations as HTML has them: a comment ends at the
// first "-->" or "--!>" whatever dashes it holds; "<!-->" and "<!--->" are
// empty; "<!" without "--", and "<?", end at the first ">". Each is one
// token named "!--" (a comment) or by its first word.
TEST(MLLexer, CommentsAndDeclarations) {
  // The opening dashes may double as closing ones only in the two short empty forms. For the end
  // with an exclamation mark they may not: "<!--!>x-->" runs on to the "-->", while "<!----!>"
  // brings two more dashes and ends there. The name of another declaration runs to the first blank
  // or to its end, so the CDATA row is named "![CDATA[a" and what follows the first ">" is text.
  const std::vector<Case> cases = {
      {"conditional comments",
       {"<!--[if IE]><body class=\"device--feature\"><![endif]--><!--[if !IE]>-->x<!--<![endif]-->"},
       {"B:<!--[if IE]><body class=\"device--feature\"><![endif]--> [!--]", "B:<!--[if !IE]>--> [!--]", "T:x",
        "B:<!--<![endif]--> [!--]", "EOF"}},
      {"-- inside a comment", {"<!-- a -- b -- c -->x"}, {"B:<!-- a -- b -- c --> [!--]", "T:x", "EOF"}},
      {"<!--> is empty", {"<!-->x-->y"}, {"B:<!--> [!--]", "T:x-->y", "EOF"}},
      {"<!---> is empty", {"<!--->x"}, {"B:<!---> [!--]", "T:x", "EOF"}},
      {"--!> ends a comment", {"<!-- a --!>x"}, {"B:<!-- a --!> [!--]", "T:x", "EOF"}},
      {"empty comment ended by --!>", {"<!----!>x"}, {"B:<!----!> [!--]", "T:x", "EOF"}},
      {"<!--!> is no end", {"<!--!>x-->y"}, {"B:<!--!>x--> [!--]", "T:y", "EOF"}},
      {"dashes before the end", {"<!-- a --->x"}, {"B:<!-- a ---> [!--]", "T:x", "EOF"}},
      {"quotes mean nothing in a comment",
       {"<!-- \"a --> b\" -->x"},
       {"B:<!-- \"a --> [!--]", "T: b\" -->x", "EOF"}},
      {"doctype", {"<!DOCTYPE html>x"}, {"B:<!DOCTYPE html> [!DOCTYPE]", "T:x", "EOF"}},
      {"doctype with quoted identifiers ends at >",
       {"<!DOCTYPE html PUBLIC \"a>b\">x"},
       {"B:<!DOCTYPE html PUBLIC \"a> [!DOCTYPE]", "T:b\">x", "EOF"}},
      {"<!- is a bogus comment", {"<!-x>y"}, {"B:<!-x> [!-x]", "T:y", "EOF"}},
      {"CDATA outside foreign content", {"<![CDATA[a>b]]>"}, {"B:<![CDATA[a> [![CDATA[a]", "T:b]]>", "EOF"}},
      {"processing instruction",
       {"<?xml version=\"1.0\"?>x"},
       {"B:<?xml version=\"1.0\"?> [?xml]", "T:x", "EOF"}},
      {"<!> is empty", {"<!>x"}, {"B:<!> [!]", "T:x", "EOF"}},
      {"<!- cut off by the end", {"a<!-"}, {"T:a", "B:<!- [!-]", "EOF"}},
      {"<!-- cut off by the end", {"a<!--"}, {"T:a", "B:<!-- [!--]", "EOF"}},
  };
  for (const Case &c : cases) ExpectCase(c);
}

// Raw text as the HTML module asks for it after script, style, title and
// textarea begin tags.
TEST(MLLexer, RawTextUpToItsEndTag) {
  // An end tag closes raw text if its name matches in any case and a blank, a slash or ">"
  // follows, so "</scripts>" does not end a script. In the row whose begin tag is finished by the
  // end of data, the markup keeps all its bytes but the attributes are read without the last one,
  // so src=ab yields a.
  const std::vector<Case> cases = {
      {"markup and a lone < inside a script",
       {"<script>if (a < b) w(\"<b>x</b>\")</script>after"},
       {"B:<script> [script]", "T:if (a < b) w(\"<b>x</b>\")", "E:</script> [script]", "T:after",
        "EOF"}},
      {"end tag split across deliveries",
       {"<script>a</scr", "ipt>b"},
       {"B:<script> [script]", "T:a", "E:</script> [script]", "T:b", "EOF"}},
      {"end tag in any case, with attributes",
       {"<SCRIPT>x</ScRiPt foo>y"},
       {"B:<SCRIPT> [SCRIPT]", "T:x", "E:</ScRiPt foo> [ScRiPt foo]", "T:y", "EOF"}},
      {"end tag followed by a slash",
       {"<style>x</style/>"},
       {"B:<style> [style]", "T:x", "E:</style/> [style/]", "EOF"}},
      {"a longer name is not the end tag",
       {"<script>a</scripts>b</script>"},
       {"B:<script> [script]", "T:a</scripts>b", "E:</script> [script]", "EOF"}},
      {"comments and entities stay as written",
       {"<script><!-- &amp; </script> -->"},
       {"B:<script> [script]", "T:<!-- &amp; ", "E:</script> [script]", "T: -->", "EOF"}},
      {"style is raw too",
       {"<style>p > b {}</style>"},
       {"B:<style> [style]", "T:p > b {}", "E:</style> [style]", "EOF"}},
      {"title decodes entities, keeps tags",
       {"<title>a &amp; <b>b</b></title>c"},
       {"B:<title> [title]", "T:a & <b>b</b>", "E:</title> [title]", "T:c", "EOF"}},
      {"textarea",
       {"<textarea>x<p>&lt;</textarea>"},
       {"B:<textarea> [textarea]", "T:x<p><", "E:</textarea> [textarea]", "EOF"}},
      {"empty raw text",
       {"<script></script>x"},
       {"B:<script> [script]", "E:</script> [script]", "T:x", "EOF"}},
      {"unterminated script runs to the end", {"<script>a<b>"}, {"B:<script> [script]", "T:a<b>", "EOF"}},
      {"cut-off end tag at the end is text",
       {"<script>a</scr"},
       {"B:<script> [script]", "T:a</scr", "EOF"}},
      {"begin tag finished by the end of data",
       {"<script src=ab"},
       {"B:<script src=ab [script src=a]", "EOF"}},
      {"other tags are markup",
       {"<b>a</script>"},
       {"B:<b> [b]", "T:a", "E:</script> [script]", "EOF"}},
  };
  // True makes Collect ask for raw text; without it the script contents in these rows would be
  // lexed as markup.
  for (const Case &c : cases) ExpectCase(c, true);
}

TEST(MLLexerDeathTest, RawTextOnlyFromABeginTag) {
  // The threadsafe style starts the test program afresh for the child and runs it up to the death
  // statement, rather than only forking at that point.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto run = [] {
    // The callback needs the state pointer, which exists only once MLCreate has returned, so it
    // travels in a struct that is filled in afterwards.
    struct Local {
      MLState *ml;
      static void Cb(void *closure, MLToken *) {
        MLSetRawText(static_cast<Local *>(closure)->ml, "script", false);
      }
    } local{};
    local.ml = MLCreate(Local::Cb, &local);
    // Plain text makes a text token the first callback, so the request comes from a token that is
    // not a begin tag and must abort.
    MLEndData(local.ml, "text", 4);
  };
  EXPECT_DEATH(run(), "MLSetRawText outside a begin tag");
}

TEST(MLLexer, EmptyDocumentProducesNothing) {
  Collector c;
  MLState *ml = MLCreate(Collect, &c);
  // A document of no bytes has no tokens, not even an EOF, and null data is ignored whatever
  // length comes with it.
  MLEndData(ml, "", 0);
  MLEndData(ml, nullptr, 5);
  EXPECT_TRUE(c.tokens.empty());
  MLDestroy(ml);
}

TEST(MLLexer, ZeroLengthAndAbsentDataDoNothing) {
  Collector c;
  MLState *ml = MLCreate(Collect, &c);
  const char *doc = "ab<i>cd";
  MLAddData(ml, doc, 0);
  MLAddData(ml, nullptr, 7);
  // Three bytes reach the "<", which completes the text before it, so ab is delivered now. Text
  // with nothing after it is held back, since more of it could follow.
  MLAddData(ml, doc, 3);
  // An empty delivery in mid-document must leave the saved position alone: the final call goes on
  // with the tag and does not repeat ab.
  MLAddData(ml, doc, 0);
  EXPECT_EQ(c.at_callback, std::vector<std::string>{"T:ab"});
  MLEndData(ml, doc, 7);
  EXPECT_EQ(c.at_callback, (std::vector<std::string>{"T:ab", "B:<i> [i]", "T:cd", "EOF"}));
  MLDestroy(ml);
}

TEST(MLLexer, EndBeforeSavedPositionDoesNothing) {
  Collector c;
  MLState *ml = MLCreate(Collect, &c);
  const char *doc = "<b>hello";
  // All eight bytes have been seen, but hello stays pending because nothing has ended it yet, so
  // only the tag is out.
  MLAddData(ml, doc, 8);
  ASSERT_EQ(c.tokens.size(), 1u);
  MLEndData(ml, doc, 4);
  EXPECT_EQ(c.tokens.size(), 1u) << "no EOF when the saved position is beyond the length";
  // The ignored call did not close the document, so ending it again with the full length still
  // delivers the pending text and the EOF.
  MLEndData(ml, doc, 8);
  EXPECT_EQ(c.at_callback, (std::vector<std::string>{"B:<b> [b]", "T:hello", "EOF"}));
  // Data after the end is ignored, and there is only ever one EOF.
  MLAddData(ml, "<b>hello<i>", 11);
  MLEndData(ml, "<b>hello<i>", 11);
  EXPECT_EQ(c.tokens.size(), 3u);
  MLDestroy(ml);
}

TEST(MLLexer, AttributeAccessors) {
  Collector c;
  MLState *ml = MLCreate(Collect, &c);
  const std::string doc =
      "<IMG SRC=\"a.gif\"WIDTH=10><p align><td Width=12px height=-5 colspan=99999999999 src=x src=y>text";
  MLEndData(ml, doc.data(), doc.size());
  ASSERT_EQ(c.tokens.size(), 5u);
  MLToken *img = c.tokens[0], *p = c.tokens[1], *td = c.tokens[2], *text = c.tokens[3], *eof = c.tokens[4];

  EXPECT_STREQ(MLGetTagName(img), "IMG");
  EXPECT_STREQ(MLGetAttribute(img, "width"), "10");
  EXPECT_STREQ(MLGetAttribute(img, "src"), "a.gif");
  // The tag name is stored as an attribute without a value, so looking it up succeeds with an
  // empty string, just as a valueless attribute does.
  EXPECT_STREQ(MLGetAttribute(img, "img"), "") << "the tag name is the first attribute";
  EXPECT_EQ(MLGetAttribute(img, "alt"), nullptr);
  EXPECT_EQ(MLGetAttributeInt(img, "WIDTH"), 10);

  EXPECT_STREQ(MLGetAttribute(p, "align"), "");
  // An attribute without a value counts as 0 and a missing one as -1. Negative numbers pass
  // through, as height shows, so code that must tell absence from a real number should ask
  // MLGetAttribute for null.
  EXPECT_EQ(MLGetAttributeInt(p, "align"), 0);
  EXPECT_EQ(MLGetAttributeInt(p, "absent"), -1);

  // Reading stops at the first character that is no digit, so 12px is 12. A number too large for
  // int is held at INT_MAX instead of wrapping.
  EXPECT_EQ(MLGetAttributeInt(td, "width"), 12);
  EXPECT_EQ(MLGetAttributeInt(td, "height"), -5);
  EXPECT_EQ(MLGetAttributeInt(td, "colspan"), INT_MAX);
  EXPECT_STREQ(MLGetAttribute(td, "SRC"), "x") << "first match wins";

  EXPECT_EQ(MLGetTagName(text), nullptr);
  EXPECT_EQ(MLGetAttribute(text, "x"), nullptr);
  EXPECT_EQ(MLGetTagName(eof), nullptr);
  // Junk goes in first, so the checks prove that MLGetText writes both outputs for EOF and does
  // not merely leave them alone.
  const char *bytes = "junk";
  size_t len = 99;
  MLGetText(eof, &bytes, &len);
  EXPECT_EQ(bytes, nullptr);
  EXPECT_EQ(len, 0u);
  MLDestroy(ml);
}

TEST(MLLexer, CreateTagSynthesizesWithoutCallback) {
  Collector c;
  MLState *ml = MLCreate(Collect, &c);
  std::string markup = "</b>";
  MLToken *end = MLCreateTag(ml, markup.data(), markup.size());
  MLToken *root = MLCreateTag(ml, "<xxx-document>");
  // The new content is as long as the old, so it overwrites the same bytes, and a token that
  // merely pointed at them would now read XXXX.
  markup.assign("XXXX");  // the token keeps its own copy
  EXPECT_TRUE(c.tokens.empty());
  EXPECT_EQ(Describe(end), "E:</b> [b]");
  EXPECT_EQ(Describe(root), "B:<xxx-document> [xxx-document]");
  EXPECT_EQ(MLGetTagName(MLCreateTag(ml, "<>")), nullptr);

  MLEndData(ml, "x", 1);  // still usable after the state stack is gone
  EXPECT_EQ(Describe(MLCreateTag(ml, "<p>")), "B:<p> [p]");
  MLDestroy(ml);
}

TEST(MLLexer, StableBufferTokensPointIntoIt) {
  Collector c;
  MLState *ml = MLCreate(Collect, &c);
  MLSetStableBuffer(ml, true);
  const std::string doc = "ab<i x=1>c&amp;d";
  // Five bytes end inside the tag. Its token must still start at offset 2 of the buffer although
  // only the next delivery completes it.
  MLAddData(ml, doc.data(), 5);
  MLEndData(ml, doc.data(), doc.size());
  ASSERT_EQ(c.tokens.size(), 4u);
  EXPECT_EQ(c.tokens[0]->text, doc.data());
  EXPECT_EQ(c.tokens[1]->text, doc.data() + 2);
  EXPECT_EQ(c.at_callback[2], "T:c&d");
  // This text starts at offset 9, but decoding shortens it to three characters that appear nowhere
  // in the document as one slice.
  EXPECT_NE(c.tokens[2]->text, doc.data() + 9) << "decoded text is a copy";
  MLDestroy(ml);
}

// Transient text: the same token record for every text, holding the right
// bytes during its callback, and nothing of the text in the token pool; tags
// are kept as ever.
TEST(MLLexer, TransientTextLastsForItsCallback) {
  Collector c;
  MLState *ml = MLCreate(Collect, &c);
  MLSetTransientText(ml, true);
  std::string doc = "<p>" + std::string(100000, 'a') + "<b>c&amp;d</b>";
  MLEndData(ml, doc.data(), doc.size());
  ASSERT_EQ(c.tokens.size(), 6u);
  // Checked through the string, not the token: the record has since been reused for the later
  // text, so describing tokens[1] now would not give the long run.
  EXPECT_EQ(c.at_callback[1], "T:" + std::string(100000, 'a'));
  EXPECT_EQ(c.at_callback[3], "T:c&d");
  EXPECT_EQ(c.tokens[1], c.tokens[3]) << "one record";
  EXPECT_EQ(Describe(c.tokens[2]), c.at_callback[2]) << "tags stay valid";
  // The limit equals the length of the long text, so a single kept copy of it would already break
  // it.
  EXPECT_LT(MPTotalBytes(MLTokenPool(ml)), 100000u) << "the text was not kept";
  MLDestroy(ml);
}

TEST(MLLexerDeathTest, StableBufferMustNotMove) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto run = [] {
    Collector c;
    MLState *ml = MLCreate(Collect, &c);
    MLSetStableBuffer(ml, true);
    // Equal bytes at two addresses. Both strings are alive at once, so the lexer can object only
    // to the pointer, not to the content.
    std::string a = "<b>x", b = a;
    MLAddData(ml, a.data(), a.size());
    MLAddData(ml, b.data(), b.size());
  };
  EXPECT_DEATH(run(), "stable document buffer moved");
}

TEST(MLLexer, CopiedTokensAreNulTerminated) {
  Collector c;
  MLState *ml = MLCreate(Collect, &c);
  MLEndData(ml, "ab<i>c", 6);
  for (MLToken *t : c.tokens) {
    // EOF has a null text and is skipped. The rule is for this default mode, where token bytes are
    // copies; a token of a stable buffer points into the document and has no terminator of its
    // own.
    if (MLGetType(t) != ML_EOF) {
      EXPECT_EQ(t->text[t->length], '\0');
    }
  }
  MLDestroy(ml);
}

TEST(MLLexer, LongRunOfUnterminatedAmpersands) {
  // Every "&" looks for a terminator; a long run without one stays literal.
  const std::string doc(1 << 16, '&');
  // 65536 / 3 is 21845, so the cut falls between two ampersands, and the run must still come out
  // as one text and an EOF.
  std::vector<std::string> out = LexMoving(doc, {doc.size() / 3, doc.size()});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], "T:" + doc);
}

TEST(MLLexer, ManyAttributes) {
  std::string doc = "<t";
  for (int i = 0; i < 100; i++) doc += " a" + std::to_string(i) + "=" + std::to_string(i);
  doc += ">";
  Collector c;
  MLState *ml = MLCreate(Collect, &c);
  MLEndData(ml, doc.data(), doc.size());
  ASSERT_EQ(c.tokens.size(), 2u);
  EXPECT_EQ(MLGetAttributeInt(c.tokens[0], "a0"), 0);
  EXPECT_EQ(MLGetAttributeInt(c.tokens[0], "a99"), 99);
  int count = 0;
  for (MLAttribute *a = c.tokens[0]->attributes; a; a = a->next) count++;
  // The tag name plus the hundred pairs a0 to a99, so nothing was dropped or merged.
  EXPECT_EQ(count, 101);
  MLDestroy(ml);
}

// Inputs found by fuzzing, kept as files: each must lex the same whole and
// split, without faults.
TEST(MLLexer, FuzzRegressionInputs) {
  for (const TestCase &c : TestCaseFiles("tests/markup/ml_cases")) {
    SCOPED_TRACE(c.name);
    const std::string &doc = c.bytes;
    // These files have no recorded tokens, so the undivided run is the reference. The test catches
    // faults and results that depend on the split, but not a reading that is wrong in the same way
    // each time.
    std::vector<std::string> whole = LexMoving(doc, Whole(doc));
    EXPECT_EQ(Join(LexMoving(doc, Bytewise(doc))), Join(whole));
    EXPECT_EQ(Join(LexStable(doc, Bytewise(doc))), Join(whole));
  }
}

}  // namespace

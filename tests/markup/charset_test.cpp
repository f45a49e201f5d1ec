// The document's encoding: the prescan of the first 1024 bytes, the charset
// of a Content-Type or META content, and the order BOM, Content-Type, META,
// default.
#include "markup/charset.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs the prescan on its own, without a BOM or a Content-Type. Several rows pair a charset that
// must be ignored with a different one that must be found, so the result tells which tag was read.
// In the comment row, for instance, utf-8 stands inside the comment and big5 after it, and only
// Big5 is right.
TEST(CharsetTest, PrescanTable) {
  // Longer than the 1024 bytes examined, so a tag placed after it is never reached.
  const std::string filler(1100, 'x');
  // A tag placed after this begins at byte 1000, inside the limit. Its name value starts at 1011
  // and runs for 100 bytes, so the limit cuts the tag in two before its charset, and an incomplete
  // tag must give nothing.
  const std::string near_end(1000, 'x');
  const struct {
    const char *what;
    std::string bytes;
    // The encoding the label stands for, which need not bear the same name: gb2312 gives GBK and
    // utf-16 gives UTF8. No value means that nothing usable was found.
    std::optional<Encoding> encoding;
  } cases[] = {
      {"meta charset", "<meta charset=\"utf-8\">", Encoding::UTF8},
      {"unquoted, in a whole page", "<!DOCTYPE html><html lang=\"en\"><head><meta charset=shift_jis>",
       Encoding::ShiftJIS},
      {"upper case, single quotes", "<META CHARSET='ISO-8859-2'>", Encoding::ISO8859_2},
      {"blanks around the label", "<meta charset=\" utf-8 \">", Encoding::UTF8},
      {"a slash after meta", "<meta/charset=koi8-r>", Encoding::KOI8R},
      {"other attributes first", "<meta name=\"viewport\" content=\"width=device-width\" charset=\"big5\">",
       Encoding::Big5},
      {"http-equiv and content", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=euc-jp\">",
       Encoding::EUCJP},
      {"content before http-equiv", "<meta content=\"text/html; charset=koi8-r\" http-equiv=\"content-type\">",
       Encoding::KOI8R},
      {"unquoted http-equiv and content", "<meta http-equiv=Content-Type content=text/html;charset=gb2312>",
       Encoding::GBK},
      {"content without http-equiv", "<meta content=\"text/html; charset=koi8-r\">", std::nullopt},
      {"another http-equiv", "<meta http-equiv=\"refresh\" content=\"0; charset=utf-8\">", std::nullopt},
      // charset= in odd quoting inside content.
      {"content: single quotes inside", "<meta http-equiv=content-type content=\"text/html; charset='windows-1251'\">",
       Encoding::Windows1251},
      {"content: double quotes inside", "<meta http-equiv=content-type content='text/html;charset=\"iso-8859-7\"'>",
       Encoding::ISO8859_7},
      {"content: blanks around =", "<meta http-equiv=content-type content=\"text/html; charset = utf-8 ; x\">",
       Encoding::UTF8},
      {"content: unclosed quote", "<meta http-equiv=content-type content=\"text/html; charset='utf-8\">",
       std::nullopt},
      {"content: charset not followed by =",
       "<meta http-equiv=content-type content=\"text/html; charsetx; charset=big5\">", Encoding::Big5},
      {"content: upper case", "<meta http-equiv=CONTENT-TYPE content=\"TEXT/HTML; CHARSET=EUC-KR\">",
       Encoding::EUCKR},
      // Labels that the prescan turns into others.
      {"a UTF-16 label is UTF-8", "<meta charset=\"utf-16\">", Encoding::UTF8},
      {"UTF-16BE too", "<meta charset=utf-16be>", Encoding::UTF8},
      {"x-user-defined is windows-1252", "<meta charset=x-user-defined>", Encoding::Windows1252},
      {"an unknown label", "<meta charset=\"no-such-thing\">", std::nullopt},
      {"an unknown label, then a known one", "<meta charset=\"foo\"><meta charset=\"utf-8\">", Encoding::UTF8},
      {"only the first of an attribute counts", "<meta charset=\"foo\" charset=\"utf-8\">", std::nullopt},
      // Where the prescan must not look.
      {"after 1024 bytes", filler + "<meta charset=utf-8>", std::nullopt},
      {"begun before 1024 bytes, ended after", near_end + "<meta name=" + std::string(100, 'n') + " charset=utf-8>",
       std::nullopt},
      {"inside a comment", "<!-- <meta charset=\"utf-8\"> --><meta charset=\"big5\">", Encoding::Big5},
      {"after an empty comment", "<!--><meta charset=utf-8>", Encoding::UTF8},
      {"an unterminated comment", "<!-- <meta charset=utf-8>", std::nullopt},
      {"in a quoted attribute", "<div title='<meta charset=\"utf-8\">'><meta charset=\"gbk\">", Encoding::GBK},
      {"in an unquoted attribute value", "<a href=x<meta charset=utf-8>", std::nullopt},
      {"an end tag's attributes", "</meta charset=utf-8>", std::nullopt},
      {"not a meta tag", "<metacharset=utf-8><meta-x charset=utf-8>", std::nullopt},
      {"a processing instruction", "<?xml version=\"1.0\" encoding=\"iso-8859-2\"?><meta charset=windows-1250>",
       Encoding::Windows1250},
      {"a declaration ends at its first >", "<!DOCTYPE x [<meta charset=utf-8>]><meta charset=big5>", Encoding::Big5},
      {"script is not known to the prescan", "<script>s = \"<meta charset=koi8-r>\";</script>", Encoding::KOI8R},
      {"nothing at all", "<html><head><title>x</title></head>", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Comparing the optionals checks both whether a result exists and which one it is.
    EXPECT_EQ(CharsetPrescan(c.bytes), c.encoding);
  }
}

// Tests only how the label is cut out of the string. Quotes and surrounding blanks go, but the
// spelling stays, so Shift_JIS keeps its capitals although the word charset itself matches in any
// case. A word such as charsetutf-8, with no equals sign after it, is passed over and the search
// goes on to the next charset.
TEST(CharsetTest, CharsetOfAContentType) {
  const struct {
    const char *content;
    // No value is expected for an empty label and for a quote that is never closed, as well as
    // where charset is missing.
    std::optional<std::string_view> label;
  } cases[] = {
      {"text/html; charset=utf-8", "utf-8"},
      {"text/html;charset=\"Shift_JIS\"", "Shift_JIS"},
      {"text/html; charset='koi8-r'; x=y", "koi8-r"},
      {"text/html; CharSet = latin1 ;", "latin1"},
      {"text/plain", std::nullopt},
      {"text/html; charset=", std::nullopt},
      {"text/html; charset=\"utf-8", std::nullopt},
      {"text/html; charsetutf-8; charset=big5", "big5"},
      {"", std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.content);
    EXPECT_EQ(CharsetFromContentType(c.content), c.label);
  }
}

// Each source can name a different encoding, so the answer shows which one won. It also shows that
// utf-16 and x-user-defined keep their meaning in a Content-Type, while the prescan turns them
// into UTF-8 and windows-1252.
TEST(CharsetTest, OrderOfTheSources) {
  using S = DocumentEncoding::Source;
  // No other source in the table names koi8-r, so KOI8R in a result can come only from this tag.
  const std::string meta = "<meta charset=koi8-r>";
  const struct {
    const char *what;
    // In the UTF-16LE row the second byte escape ends at the letter x, which is no hexadecimal
    // digit, so the text is the two bytes of the mark and one more.
    std::string head;
    const char *content_type;
    // False keeps the prescan from running, so the META tag in a plain text document is mere text
    // and the default applies.
    bool html;
    Encoding encoding;
    // Checked beside the encoding because the same encoding could be reached in more than one way,
    // for example Windows1252 by default or by a label.
    S source;
    // The number of bytes the mark takes up at the start: 3 for UTF-8, 2 for UTF-16LE, and 0 when
    // another source decided.
    size_t bom;
  } cases[] = {
      {"a BOM beats everything", "\xEF\xBB\xBF" + meta, "text/html; charset=big5", true, Encoding::UTF8, S::BOM, 3},
      {"a UTF-16LE BOM", "\xFF\xFEx", "text/html; charset=utf-8", true, Encoding::UTF16LE, S::BOM, 2},
      {"Content-Type beats META", meta, "text/html; charset=big5", true, Encoding::Big5, S::ContentType, 0},
      {"a UTF-16 Content-Type is kept", meta, "text/html; charset=utf-16", true, Encoding::UTF16LE, S::ContentType,
       0},
      {"x-user-defined from Content-Type is kept", "", "text/html; charset=x-user-defined", true,
       Encoding::XUserDefined, S::ContentType, 0},
      {"an unknown Content-Type label counts as none", meta, "text/html; charset=bogus", true, Encoding::KOI8R,
       S::Meta, 0},
      {"META for HTML", meta, "text/html", true, Encoding::KOI8R, S::Meta, 0},
      {"no prescan for plain text", meta, "text/plain", false, Encoding::Windows1252, S::Default, 0},
      {"the default", "<p>hello", "", true, Encoding::Windows1252, S::Default, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const DocumentEncoding d = FindDocumentEncoding(c.head, c.content_type, c.html);
    EXPECT_EQ(d.encoding, c.encoding);
    EXPECT_EQ(d.source, c.source);
    EXPECT_EQ(d.bom_length, c.bom);
  }
  // The optional fourth argument replaces Windows1252 as the last resort. Here neither a mark, a
  // Content-Type nor a META tag is present, so it decides.
  EXPECT_EQ(FindDocumentEncoding("<p>", "", true, Encoding::UTF8).encoding, Encoding::UTF8) << "another default";
}

}  // namespace

// Character references: every name of HTML's table (read from Python's
// html.entities.html5 when the test runs, the source the committed table was
// generated from), longest matches and legacy names, the attribute rule, and
// numeric references with their replacements.
#include "markup/charref.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Unhex(std::string_view s) {
  std::string out;
  for (size_t i = 0; i + 1 < s.size(); i += 2) out += static_cast<char>(std::stoi(std::string(s.substr(i, 2)), nullptr, 16));
  return out;
}

TEST(CharRefTest, EveryNameOfTheTableResolves) {
  FILE *p = popen("python3 -c 'import html.entities as h\n"
                  "for k, v in h.html5.items(): print(k, v.encode(\"utf-8\").hex())'",
                  "r");
  ASSERT_NE(p, nullptr);
  std::vector<std::pair<std::string, std::string>> names;
  char line[256];
  while (std::fgets(line, sizeof line, p) != nullptr) {
    std::string s(line);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    const size_t space = s.find(' ');
    if (space != std::string::npos) names.emplace_back(s.substr(0, space), Unhex(s.substr(space + 1)));
  }
  pclose(p);
  ASSERT_EQ(names.size(), 2231u);
  for (const auto &[name, utf8] : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(NamedCharRef(name), std::optional<std::string_view>(utf8));
    // Followed by a blank, the whole name is the longest match, in text
    // and in attribute values alike.
    for (bool attribute : {false, true}) {
      const std::optional<CharRef> ref = MatchCharRef("&" + name + " ", attribute);
      ASSERT_TRUE(ref.has_value());
      EXPECT_EQ(ref->length, name.size() + 1);
      EXPECT_EQ(ref->text(), utf8);
    }
  }
  EXPECT_EQ(NamedCharRef("no-such-name;"), std::nullopt);
  EXPECT_EQ(NamedCharRef(""), std::nullopt);
}

TEST(CharRefTest, MatchTable) {
  const struct {
    const char *text;
    bool attribute;
    size_t length;  // 0: no reference
    const char *utf8;
  } cases[] = {
      {"&amp;", false, 5, "&"},
      {"&AMP", false, 4, "&"},
      {"&lt", false, 3, "<"},
      {"&nbsp;", false, 6, "\xC2\xA0"},
      {"&eacute;", false, 8, "\xC3\xA9"},
      // The longest name wins; a legacy name needs no ";".
      {"&notin;", false, 7, "\xE2\x88\x89"},
      {"&notit;", false, 4, "\xC2\xAC"},
      {"&copy 2024", false, 5, "\xC2\xA9"},
      {"&ampx", false, 4, "&"},
      {"&NotNestedLessLess;", false, 19, "\xE2\xAA\xA1\xCC\xB8"},
      {"&fjlig;", false, 7, "fj"},
      // Names of the table need their ";" unless they are legacy ones.
      {"&hellip", false, 0, ""},
      {"&nosuch;", false, 0, ""},
      {"&", false, 0, ""},
      {"& x", false, 0, ""},
      {"&Amp;", false, 0, ""},
      // In attribute values a legacy name followed by "=" or a letter or
      // digit stays as written.
      {"&copy=2", true, 0, ""},
      {"&copy2", true, 0, ""},
      {"&ampx", true, 0, ""},
      {"&amp=", true, 0, ""},
      {"&amp;=", true, 5, "&"},
      {"&amp-", true, 4, "&"},
      {"&amp", true, 4, "&"},
      {"&copy=2", false, 5, "\xC2\xA9"},
      // Numeric references.
      {"&#65;", false, 5, "A"},
      {"&#65", false, 4, "A"},
      {"&#x41;", false, 6, "A"},
      {"&#X41z", false, 5, "A"},
      {"&#233;", false, 6, "\xC3\xA9"},
      {"&#x1F600;", false, 9, "\xF0\x9F\x98\x80"},
      {"&#0;", false, 4, "\xEF\xBF\xBD"},
      {"&#xD800;", false, 8, "\xEF\xBF\xBD"},
      {"&#xDFFF;", false, 8, "\xEF\xBF\xBD"},
      {"&#x110000;", false, 10, "\xEF\xBF\xBD"},
      {"&#99999999999999999999;", false, 23, "\xEF\xBF\xBD"},
      {"&#x10FFFF;", false, 10, "\xF4\x8F\xBF\xBF"},
      {"&#128;", false, 6, "\xE2\x82\xAC"},
      {"&#x9F;", false, 6, "\xC5\xB8"},
      {"&#x81;", false, 6, "\xC2\x81"},
      {"&#150;", false, 6, "\xE2\x80\x93"},
      {"&#;", false, 0, ""},
      {"&#x;", false, 0, ""},
      {"&#xG", false, 0, ""},
      {"&#", false, 0, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.text) + (c.attribute ? " (attribute)" : ""));
    const std::optional<CharRef> ref = MatchCharRef(c.text, c.attribute);
    if (c.length == 0) {
      EXPECT_FALSE(ref.has_value());
      continue;
    }
    ASSERT_TRUE(ref.has_value());
    EXPECT_EQ(ref->length, c.length);
    EXPECT_EQ(ref->text(), c.utf8);
  }
}

TEST(CharRefTest, DecodingText) {
  std::string out;
  AppendCharRefsDecoded(out, "a &amp; b &lt;c&gt; &nosuch; AT&T &#233;t&eacute &", false);
  EXPECT_EQ(out, "a & b <c> &nosuch; AT&T \xC3\xA9t\xC3\xA9 &");
  out.clear();
  AppendCharRefsDecoded(out, "?a=1&copy=2&amp;x&lang=en&lang;", true);
  EXPECT_EQ(out, "?a=1&copy=2&x&lang=en\xE2\x9F\xA8");
  out = "kept ";
  AppendCharRefsDecoded(out, "", false);
  EXPECT_EQ(out, "kept ");
}

}  // namespace

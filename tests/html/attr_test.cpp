// Attribute numbers and alignment words as every tag handler reads them.
#include <gtest/gtest.h>

#include "html/attr.h"

#include <climits>
#include <string>

#include "markup/ml.h"

namespace {

void Ignore(void *, MLToken *) {}

class Attributes : public ::testing::Test {
 protected:
  void SetUp() override { ml = MLCreate(Ignore, nullptr); }
  void TearDown() override { MLDestroy(ml); }
  MLToken *Tag(const std::string &markup) { return MLCreateTag(ml, markup.c_str()); }
  MLState *ml = nullptr;
};

// Whatever a document writes, the number stays within the limit, so the sums
// and products layout forms from it stay within an int.
TEST_F(Attributes, NumbersAreClamped) {
  struct Case {
    const char *markup;
    int expected;
  } cases[] = {
      {"<img width=120>", 120},
      {"<img width=\" 42px\">", 42},
      {"<img width=-5>", -5},
      {"<img width=>", 0},
      {"<img width>", 0},
      {"<img width=abc>", 0},
      {"<img width=2147483647>", kHTMLNumberLimit},
      {"<img width=99999999999999999999>", kHTMLNumberLimit},
      {"<img width=-2147483648>", -kHTMLNumberLimit},
      {"<img width=32767>", 32767},
      {"<img height=1>", -7},  // absent: the caller's value
  };
  for (const Case &c : cases) EXPECT_EQ(HTMLGetNumber(Tag(c.markup), "width", -7), c.expected) << c.markup;
  EXPECT_EQ(HTMLGetNumber(nullptr, "width", 3), 3);
  // A product and a sum of two extreme values stay in range.
  const int n = HTMLGetNumber(Tag("<td width=2147483647>"), "width", 0);
  EXPECT_LE(static_cast<long long>(n) * n, INT_MAX);
  EXPECT_LE(2LL * n + n, INT_MAX);
}

TEST_F(Attributes, AlignmentWords) {
  struct Case {
    const char *markup;
    HTMLAlign expected;
  } cases[] = {
      {"<p align=left>", HTMLAlign::Left},     {"<p align=RIGHT>", HTMLAlign::Right},
      {"<p align=Center>", HTMLAlign::Center}, {"<p align=top>", HTMLAlign::Top},
      {"<p align=bottom>", HTMLAlign::Bottom}, {"<p align=middle>", HTMLAlign::Middle},
      {"<p align=all>", HTMLAlign::All},       {"<p align=centre>", HTMLAlign::Unset},
      {"<p align>", HTMLAlign::Unset},         {"<p>", HTMLAlign::Unset},
  };
  for (const Case &c : cases) EXPECT_EQ(HTMLGetAlign(Tag(c.markup), "align"), c.expected) << c.markup;
  EXPECT_EQ(static_cast<int>(HTMLAlign::Center), 5);
}

}  // namespace

// data: URLs: the decoder's cases, and documents fetched through the
// pipeline as any consumer fetches them.
#include <gtest/gtest.h>

#include <string>

#include "fetch_helpers.h"
#include "protocols/data.h"

namespace {

// Each row gives a URL, the expected result and what the decoder should hand back. The bytes are a
// std::string so that a row can contain a NUL: "a%00b%zz%4" decodes only its valid escape, leaving
// 8 bytes, which the row spells out with an explicit length.
TEST(DataURL, Decoding) {
  struct Case {
    const char *url;
    DataURLResult result;
    const char *type, *charset;
    std::string bytes;
  } cases[] = {
      {"data:,Hello%2C%20World!", DataURLResult::ok, "text/plain", "US-ASCII", "Hello, World!"},
      {"data:text/plain;base64,SGVsbG8sIFdvcmxkIQ==", DataURLResult::ok, "text/plain", "", "Hello, World!"},
      {"DATA:Text/HTML;charset=UTF-8,<b>x</b>", DataURLResult::ok, "text/html", "UTF-8", "<b>x</b>"},
      {"data:text/html;charset=\"iso-8859-1\";base64,w6k=", DataURLResult::ok, "text/html", "iso-8859-1", "\xc3\xa9"},
      {"data:;charset=utf-8,abc", DataURLResult::ok, "text/plain", "utf-8", "abc"},
      {"data:image/gif;base64,R0lG%0AODlh", DataURLResult::ok, "image/gif", "", "GIF89a"},  // a line break
      {"data:image/gif;base64, R0lG ODlh ", DataURLResult::ok, "image/gif", "", "GIF89a"},
      {"data:;base64,YQ", DataURLResult::ok, "text/plain", "US-ASCII", "a"},   // no padding
      {"data:;base64,YWI", DataURLResult::ok, "text/plain", "US-ASCII", "ab"},
      {"data:,a%00b%zz%4", DataURLResult::ok, "text/plain", "US-ASCII", std::string("a\0b%zz%4", 8)},
      {"data:,text#fragment", DataURLResult::ok, "text/plain", "US-ASCII", "text"},
      {"data:text/plain;base64;x=y,abc", DataURLResult::ok, "text/plain", "", "abc"},  // base64 not last
      {"data:,", DataURLResult::ok, "text/plain", "US-ASCII", ""},
      {"data:;base64,Y", DataURLResult::bad_base64, "", "", ""},
      {"data:;base64,YQ=a", DataURLResult::bad_base64, "", "", ""},
      {"data:;base64,YQ===", DataURLResult::bad_base64, "", "", ""},
      {"data:;base64,Y*Q=", DataURLResult::bad_base64, "", "", ""},
      {"data:text,abc", DataURLResult::bad_type, "", "", ""},
      {"data:text/ht ml,abc", DataURLResult::bad_type, "", "", ""},
      {"data:text/html", DataURLResult::bad_type, "", "", ""},  // no comma
      {"http:,abc", DataURLResult::not_data, "", "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.url);
    // A fresh content for each row, so nothing left by an earlier URL can satisfy a later one.
    DataURLContent content;
    ASSERT_EQ(DataURLDecode(c.url, 1000, &content), c.result);
    // For refused URLs only the result is compared; the empty strings in those rows are never
    // checked.
    if (c.result != DataURLResult::ok) continue;
    EXPECT_EQ(content.type, c.type);
    EXPECT_EQ(content.charset, c.charset);
    EXPECT_EQ(content.bytes, c.bytes);
  }
  // The limit counts decoded bytes and is inclusive: "12345" just fits in 5, while the eight
  // base64 characters MTIzNDU2 decode to the six bytes "123456" and do not.
  DataURLContent content;
  EXPECT_EQ(DataURLDecode("data:,12345", 5, &content), DataURLResult::ok);
  EXPECT_EQ(DataURLDecode("data:,123456", 5, &content), DataURLResult::too_large);
  EXPECT_EQ(DataURLDecode("data:;base64,MTIzNDU2", 5, &content), DataURLResult::too_large);
}

class DataFetch : public ::testing::Test {
 protected:
  // Must run before the first fetch, which reads the context through ctx_.
  void Open(const std::string &lines = "") { ctx_ = TestContext(false, lines); }
  void TearDown() override {
    // The data handles go while their context still exists. The destructor of fetches_ runs after
    // TearDown and then finds an empty list.
    fetches_.Clear();
    if (ctx_) TestContextDestroy(ctx_);
  }
  BrowserContext *ctx_ = nullptr;
  // Holds the address of ctx_, not its value, because the context is made only later, in Open.
  fh::Fetches fetches_{&ctx_};
};

TEST_F(DataFetch, ADocumentFromItsURL) {
  Open();
  const std::string url = "data:text/html;charset=utf-8,%3Ch1%3Ehi%3C/h1%3E#top";
  fh::Fetch *f = fetches_.Get(url);
  ASSERT_TRUE(f->ended) << f->stop_message;
  EXPECT_EQ(f->body, "<h1>hi</h1>");
  EXPECT_EQ(f->content_type, "text/html");
  EXPECT_EQ(f->x_url, url) << "the URL stays as written";
  // The handle stays open until TearDown, so its fields can still be read after the end.
  EXPECT_STREQ(DataGetField(f->data, "x-charset"), "utf-8");
  EXPECT_FALSE(f->cacheable) << "kept out of the disk cache";
}

TEST_F(DataFetch, BadURLsAndTheDocumentLimit) {
  Open("vorlane.maxDocumentMegabytes: 1\n");
  fh::Fetch *f = fetches_.Get("data:;base64,@@@@");
  EXPECT_TRUE(f->stopped);
  EXPECT_EQ(f->stop_message, "Invalid data: URL (the base64 bytes are garbled)");
  // One byte over the limit: 1 MB is 1 << 20 = 1048576 bytes.
  const std::string big = "data:," + std::string((1 << 20) + 1, 'x');
  f = fetches_.Get(big);
  EXPECT_TRUE(f->stopped);
  EXPECT_EQ(f->stop_message, "Document too large (the limit is 1 MB)");
  // Exactly at the limit. The "data:," prefix makes the URL itself six characters longer, but only
  // the document's bytes count.
  f = fetches_.Get("data:," + std::string(1 << 20, 'x'));
  EXPECT_TRUE(f->ended) << f->stop_message;
  EXPECT_EQ(f->body.size(), size_t{1} << 20);
}

}  // namespace

// The bookmark file format on its own: every input the fuzzer kept
// (tests/browser/bookmarkfile_cases) reads, writes and reads back to the
// same text, and names and URLs holding markup come back as themselves.
#include <gtest/gtest.h>

#include "browser/bookmarkfile.h"

#include <filesystem>
#include <string>

#include "foundation/list.h"
#include "foundation/mempool.h"
#include "testutil.h"

namespace {

// The header and footer are not empty, so a second pass meets "H" and "F" as stray text outside
// the groups and has to drop them to give the same bytes. The text is a string of its own and
// outlives the pool.
std::string ReadAndWrite(const std::string &bytes) {
  MemPool *pool = MPCreate();
  auto *groups = MPNew<BookmarkGroups>(pool);
  groups->Init(pool);
  BookmarkFileRead(pool, groups, bytes.data(), bytes.size());
  std::string text = BookmarkFileText(groups, "H", "F");
  MPDestroy(pool);
  return text;
}

TEST(BookmarkFileTest, KeptInputsSettleAfterOneRoundTrip) {
  std::filesystem::path dir = std::filesystem::path(VORLANE_SOURCE_DIR) / "tests/browser/bookmarkfile_cases";
  int seen = 0;
  for (const auto &entry : std::filesystem::directory_iterator(dir)) {
    SCOPED_TRACE(entry.path().string());
    // The first pass may change the input, as it puts any HTML into the written format; only the
    // second has to change nothing.
    std::string once = ReadAndWrite(TestReadFile(entry.path().string()));
    EXPECT_EQ(ReadAndWrite(once), once);
    seen++;
  }
  // An empty directory would run the loop no times and pass without testing anything.
  EXPECT_GT(seen, 0);
}

TEST(BookmarkFileTest, MarkupInNamesAndURLsReadsBackAsItself) {
  MemPool *pool = MPCreate();
  auto *groups = MPNew<BookmarkGroups>(pool);
  groups->Init(pool);
  BookmarkGroup *group = BookmarkFileAddGroup(pool, groups, "a</h3><h3>b & \"c\"", false);
  BookmarkFileAddMark(pool, group, "</a><a href=x>&amp;", "http://h/?a=1&b=\"<2>\"");
  // A mark without a name takes its URL as the name, which the second entry of the expected text
  // shows.
  BookmarkFileAddMark(pool, group, nullptr, "http://h/named-after-its-url");
  std::string text = BookmarkFileText(groups, "", "");
  // The name's own "&amp;" is written as "&amp;amp;", so that decoding it once on reading gives
  // "&amp;" and not "&".
  EXPECT_EQ(text,
            "\n<h3>a&lt;/h3&gt;&lt;h3&gt;b &amp; &quot;c&quot;</h3>\n<ul>\n"
            "<li><a href=\"http://h/?a=1&amp;b=&quot;&lt;2&gt;&quot;\">&lt;/a&gt;&lt;a href=x&gt;&amp;amp;</a>\n"
            "<li><a href=\"http://h/named-after-its-url\">http://h/named-after-its-url</a>\n</ul>\n\n");
  auto *back = MPNew<BookmarkGroups>(pool);
  back->Init(pool);
  BookmarkFileRead(pool, back, text.data(), text.size());
  ASSERT_FALSE(back->Empty());
  BookmarkGroup *read = back->Front();
  EXPECT_STREQ(read->name, group->name);
  ASSERT_FALSE(read->marks.Empty());
  BookmarkMark *mark = read->marks.Front();
  EXPECT_STREQ(mark->name, "</a><a href=x>&amp;");
  EXPECT_STREQ(mark->url, "http://h/?a=1&b=\"<2>\"");
  MPDestroy(pool);
}

}  // namespace

#include "foundation/mime.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/list.h"

namespace {

std::string Get(MIMEHeader *mh, const char *name) {
  const char *v = nullptr;
  if (!MIMEGetField(mh, name, &v)) return "(absent)";
  return v ? v : "(null)";
}

TEST(MIME, TerminatorSplitAcrossReads) {
  MIMEHeader *mh = MIMECreate();
  std::string buf = "HTTP/1.0 200 OK\r\nA: 1\r\n\r";
  size_t len = 0;
  EXPECT_FALSE(MIMEFindData(mh, buf.data(), buf.size(), &len));
  buf += "\nbody";
  ASSERT_TRUE(MIMEFindData(mh, buf.data(), buf.size(), &len));
  EXPECT_EQ(len, buf.size() - 4);
  MIMEParseBuffer(mh, buf.data(), len);
  EXPECT_EQ(Get(mh, "a"), "1");
  // The status line has no colon... but "HTTP/1.0 200 OK" has none: dropped.
  EXPECT_EQ(mh->fields.Size(), 1u);
  MIMEDestroy(mh);
}

TEST(MIME, ManySmallReadsFindTheEnd) {
  std::string text = "A: 1\nB: 2\n\nbody";
  MIMEHeader *mh = MIMECreate();
  size_t len = 0;
  bool found = false;
  size_t i = 1;
  for (; i <= text.size() && !found; i++) found = MIMEFindData(mh, text.data(), i, &len);
  EXPECT_TRUE(found);
  EXPECT_EQ(len, 11u);
  MIMEDestroy(mh);
}

TEST(MIME, ParseTable) {
  struct Case {
    const char *block, *name, *value;
  } cases[] = {
      {"A: 1\n\nbody", "A", "1"},
      {"Content-Type: text/html; charset=utf-8\n\n", "content-type", "text/html"},
      {"Content-Type: text/html ;x\n\n", "content-type", "text/html "},
      {"Content-Type : text/html\n\n", "content-type", "(absent)"},
      {"Content-Type : text/html\n\n", "Content-Type ", "text/html"},
      {"X-Long: a\n b\n\n", "x-long", "ab"},
      {"X-Long: a\r\n\tb\r\n\r\n", "X-LONG", "ab"},
      {"Empty:\n\n", "empty", "(null)"},
      {"Content-Type: \"a;b\";c\n\n", "content-type", "\"a;b\""},
      {"content-type: ;; v\n\n", "content-type", "v"},
      {"Content-Disposition: attachment; filename=x\n\n", "content-disposition", "attachment"},
      {"Content-Type: ;\n\n", "content-type", "(null)"},
      // Only fields with parameters are cut at ";": the rest keep it all.
      {"Location: http://host/target;jsessionid=42\n\n", "location", "http://host/target;jsessionid=42"},
      {"WWW-Authenticate: Basic realm=\"a;b\"; x\n\n", "www-authenticate", "Basic realm=\"a;b\"; x"},
      {"S: ;; v \n\n", "s", ";; v "},
      {"Content-Type-X: a;b\n\n", "content-type-x", "a;b"},
      {"D: 1\nD: 2\n\n", "d", "1"},
      {"\xe9t\xe9: x\n\n", "\xe9t\xe9", "x"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.block);
    MIMEHeader *mh = MIMECreate();
    std::string b = c.block;
    size_t len = 0;
    ASSERT_TRUE(MIMEFindData(mh, b.data(), b.size(), &len));
    MIMEParseBuffer(mh, b.data(), len);
    EXPECT_EQ(Get(mh, c.name), c.value);
    MIMEDestroy(mh);
  }
}

TEST(MIME, HeaderLengthCountsLFOnlyTerminator) {
  MIMEHeader *mh = MIMECreate();
  std::string b = "A: 1\n\nbody";
  size_t len = 0;
  ASSERT_TRUE(MIMEFindData(mh, b.data(), b.size(), &len));
  EXPECT_EQ(len, 6u);
  MIMEDestroy(mh);
}

// Every way of ending the lines and the empty line: the block ends at the
// empty line's LF, read at once or byte by byte.
TEST(MIME, TerminatorForms) {
  struct Case {
    const char *block;
    size_t length;
  } cases[] = {
      {"A: 1\n\nbody", 6},
      {"A: 1\r\n\r\nbody", 8},
      {"A: 1\n\r\nbody", 7},
      {"A: 1\r\n\nbody", 7},
      {"HTTP/1.0 200 OK\n\r\n", 18},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.block);
    std::string b = c.block;
    for (bool bytewise : {false, true}) {
      MIMEHeader *mh = MIMECreate();
      size_t len = 0;
      bool found = false;
      for (size_t n = bytewise ? 1 : b.size(); n <= b.size() && !found; n++)
        found = MIMEFindData(mh, b.data(), n, &len);
      ASSERT_TRUE(found);
      EXPECT_EQ(len, c.length);
      MIMEParseBuffer(mh, b.data(), len);
      if (b[0] == 'A') {
        EXPECT_EQ(Get(mh, "a"), "1");
      }
      MIMEDestroy(mh);
    }
  }
  // A lone CR line inside a field line is not an empty line.
  MIMEHeader *mh = MIMECreate();
  size_t len = 0;
  const std::string lone_cr = "A: 1\rB: 2\r\n";
  EXPECT_FALSE(MIMEFindData(mh, lone_cr.data(), lone_cr.size(), &len));
  MIMEDestroy(mh);
}

TEST(MIME, LongFoldedFieldGrowsTheWorkingBuffer) {
  std::string b = "Big: " + std::string(6000, 'x') + "\n " + std::string(6000, 'y') + "\n\n";
  MIMEHeader *mh = MIMECreate();
  size_t len = 0;
  ASSERT_TRUE(MIMEFindData(mh, b.data(), b.size(), &len));
  MIMEParseBuffer(mh, b.data(), len);
  EXPECT_EQ(Get(mh, "big"), std::string(6000, 'x') + std::string(6000, 'y'));
  MIMEDestroy(mh);
}

TEST(MIME, AddAndWrite) {
  MIMEHeader *mh = MIMECreate();
  MIMEAddField(mh, "content-type", "text/plain");
  MIMEAddField(mh, "x-url", "file:/x");
  char *out = nullptr;
  size_t size = 0;
  FILE *f = open_memstream(&out, &size);
  MIMEWriteHeader(mh, f);
  // open_memstream brings out and size up to date on a flush or close, so out is read only after
  // this, and the caller frees it.
  fclose(f);
  EXPECT_STREQ(out, "content-type: text/plain\nx-url: file:/x\n\n");
  free(out);
  MIMEDestroy(mh);
}

TEST(MIMEDeathTest, OutOfOrderCallsAreFatal) {
  EXPECT_DEATH(
      {
        MIMEHeader *mh = MIMECreate();
        MIMEParseBuffer(mh, "A: 1\n\n", 6);
      },
      "Must call MIMEFindData before MIMEParseBuffer");
  // The second call offers no new bytes, and a size that has not grown is fatal.
  EXPECT_DEATH(
      {
        MIMEHeader *mh = MIMECreate();
        size_t len;
        MIMEFindData(mh, "A", 1, &len);
        MIMEFindData(mh, "A", 1, &len);
      },
      "MIMEFindData: Inconsistent buffer sizes");
}

}  // namespace

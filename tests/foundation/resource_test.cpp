#include "foundation/resource.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/main.h"
#include "foundation/mempool.h"
#include "pipeline/state.h"
#include "testutil.h"

namespace {

// Builds the database as start-up does, from VORLANE_DBFILES.
BrowserContext *WithFiles(const std::string &files) {
  setenv("VORLANE_DBFILES", files.c_str(), 1);
  // These are static so that they outlive this call, as the returned context does.
  static char name[] = "t";
  static char *argv[] = {name, nullptr};
  int argc = 1;
  return ContextCreate(&argc, argv, false);
}

TEST(Resource, BuiltInLinesWithoutFiles) {
  BrowserContext *ctx = WithFiles("/nonexistent/file");
  EXPECT_STREQ(ResourceGetString(ctx, "http.userAgent"), "Vorlane/2.0alpha");
  EXPECT_STREQ(ResourceGetString(ctx, "cache.directory"), "/tmp");
  bool b = false;
  EXPECT_TRUE(ResourceGetBool(ctx, "mailto.newhead", &b));
  EXPECT_TRUE(b);
  EXPECT_EQ(ResourceGetString(ctx, "no.such"), nullptr);
  EXPECT_EQ(ctx->pipeline->max_downloads, 4);
  EXPECT_FALSE(ctx->pipeline->print_load_messages);
  ContextDestroy(ctx);
}

TEST(Resource, LaterFilesOverrideEarlierAndBuiltIns) {
  std::string d = TestTempDir();
  TestWriteFile(d + "/one", "html.leftMargin: 5\nmailto.newhead: false\n");
  TestWriteFile(d + "/two", "html.leftMargin: 9\n*printTags: true\n");
  BrowserContext *ctx = WithFiles(d + "/one::" + d + "/missing:" + d + "/two");
  int m = 0;
  EXPECT_TRUE(ResourceGetInt(ctx, "html.leftMargin", &m));
  EXPECT_EQ(m, 9);
  bool b = true;
  ResourceGetBool(ctx, "mailto.newhead", &b);
  EXPECT_FALSE(b);
  // Loose bindings apply to the program's own lookups.
  b = false;
  EXPECT_TRUE(ResourceGetBool(ctx, "html.printTags", &b));
  EXPECT_TRUE(b);
  ContextDestroy(ctx);
}

TEST(Resource, TildeFileWithoutHomeIsSkipped) {
  std::string d = TestTempDir();
  TestWriteFile(d + "/r", "x.y: 1\n");
  const char *home = getenv("HOME");
  std::string saved = home ? home : "";
  unsetenv("HOME");
  BrowserContext *ctx = WithFiles("~/r:" + d + "/r");
  EXPECT_STREQ(ResourceGetString(ctx, "x.y"), "1");
  EXPECT_FALSE(ResourceAddFile(ctx, "~/r"));  // expansion fails: nothing merged
  EXPECT_STREQ(ResourceGetString(ctx, "x.y"), "1");
  EXPECT_FALSE(ResourceAddFile(ctx, nullptr));
  ContextDestroy(ctx);
  if (home) setenv("HOME", saved.c_str(), 1);
}

TEST(Resource, TypedGetters) {
  std::string d = TestTempDir();
  TestWriteFile(d + "/r",
                "b.yes: yes\nb.True: True\nb.one: 1\nb.truex: truex\nb.zero: 0\nb.neg: -1\nb.two: 2\n"
                "u.neg: -5\ni.word: abc\nf.home: ~/log\n");
  BrowserContext *ctx = WithFiles(d + "/r");
  struct Case {
    const char *key;
    bool value;
  } cases[] = {{"b.yes", false}, {"b.True", true}, {"b.one", true}, {"b.truex", true},
               {"b.zero", false}, {"b.neg", false}, {"b.two", true}};
  for (auto c : cases) {
    bool b = !c.value;
    EXPECT_TRUE(ResourceGetBool(ctx, c.key, &b));
    EXPECT_EQ(b, c.value) << c.key;
  }
  unsigned u = 7;
  EXPECT_TRUE(ResourceGetUInt(ctx, "u.neg", &u));
  EXPECT_EQ(u, 0u);
  int i = 7;
  EXPECT_TRUE(ResourceGetInt(ctx, "i.word", &i));
  EXPECT_EQ(i, 0);
  i = 7;
  EXPECT_FALSE(ResourceGetInt(ctx, "i.absent", &i));
  EXPECT_EQ(i, 7);
  setenv("HOME", "/home/u", 1);
  MemPool *pool = MPCreate();
  EXPECT_STREQ(ResourceGetFilename(ctx, pool, "f.home"), "/home/u/log");
  EXPECT_EQ(ResourceGetFilename(ctx, pool, "f.absent"), nullptr);
  MPDestroy(pool);
  ContextDestroy(ctx);
}

TEST(Resource, NamesOfManyComponents) {
  std::string d = TestTempDir();
  TestWriteFile(d + "/r", "a.b.c: tight\n*d.e: loose\nx-cache.newhead: on\n");
  BrowserContext *ctx = WithFiles(d + "/r");
  EXPECT_STREQ(ResourceGetString(ctx, "a.b.c"), "tight");
  EXPECT_EQ(ResourceGetString(ctx, "a.b"), nullptr);
  EXPECT_STREQ(ResourceGetString(ctx, "p.q.r.d.e"), "loose");
  EXPECT_STREQ(ResourceGetString(ctx, "x-cache.newhead"), "on");
  // A key built from a scheme full of dots is simply absent.
  std::string deep;
  for (int i = 0; i < 300; i++) deep += "s.";
  EXPECT_EQ(ResourceGetString(ctx, (deep + "newhead").c_str()), nullptr);
  // The loose entry "*d.e" needs a "d" just before the "e", and here that component is "s".
  EXPECT_EQ(ResourceGetString(ctx, (deep + "e").c_str()), nullptr);
  ContextDestroy(ctx);
}

TEST(Resource, MaxDownloadsRule) {
  struct Case {
    const char *line;
    int expect;
  } cases[] = {{"", 4}, {"vorlane.maxDownloads: 0\n", 1}, {"vorlane.maxDownloads: -3\n", 1},
               {"vorlane.maxDownloads: 1\n", 1}, {"vorlane.maxDownloads: 7\n", 7}};
  for (auto c : cases) {
    std::string d = TestTempDir();
    TestWriteFile(d + "/r", std::string(c.line) + "vorlane.printLoadMessages: on\n");
    BrowserContext *ctx = WithFiles(d + "/r");
    EXPECT_EQ(ctx->pipeline->max_downloads, c.expect) << c.line;
    EXPECT_FALSE(ctx->pipeline->print_load_messages);  // "on" is neither true... nor a positive number
    ContextDestroy(ctx);
  }
}

}  // namespace

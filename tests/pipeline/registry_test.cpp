/*
 * Checks the lookups that turn a name into a content type, a protocol handler or a renderer. The
 * suffix table needs no context and runs as a plain test, while the registration tests use a
 * fixture that builds a context before each test and destroys it after. They fill a hook record on
 * the stack, register it and look it up again. The stub functions do nothing, because only the
 * stored names and pointers are compared.
 */
#include "pipeline/registry.h"

#include <gtest/gtest.h>

#include <string>

#include "view/render.h"
#include "view/render_helpers.h"
#include "testutil.h"

namespace {

void *NullInit(Source *, Request *, void *) { return nullptr; }
void *OtherInit(Source *, Request *, void *) { return nullptr; }
void NoStop(void *) {}
void NoDestroy(void *) {}
void NoData(void *, const char **, size_t *, MIMEHeader **) {}

// Fills the slots that registration insists on with stubs and leaves class_destroy and fix_url
// null, which registration accepts. Tests then change single slots to get the variant they need.
SourceHooks Hooks(const char *name) {
  return SourceHooks{.name = name, .closure = nullptr, .init = NullInit, .stop = NoStop,
                     .destroy = NoDestroy, .class_destroy = nullptr, .getdata = NoData,
                     .fix_url = nullptr};
}

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { ctx = TestContext(false); }
  void TearDown() override { TestContextDestroy(ctx); }
  BrowserContext *ctx = nullptr;
};

// Matching goes by the ending and ignores case. The suffix need not follow a dot: guitar ends in
// tar, so it gets the tar type.
TEST(ContentTypeFromName, SuffixTable) {
  struct Case {
    const char *name;
    const char *type;
  } cases[] = {
      {"page.HTML", "text/html"},
      {"doc.html.gz", "text/x-gzip-html"},  // row 24 before row 27
      {"archive.tar.gz", "application/x-gzip"},
      {"quiz", "application/x-compress"},  // suffix Z matches z, no dot needed
      {"guitar", "application/x-tar"},
      {"README", nullptr},
      {"picture.png", "image/png"},
      {"photo.JPEG", "image/jpeg"},
      {"index.htm", "text/html"},
      {"sound.snd", "audio/basic"},
      {"movie.mpg", "video/mpeg"},
      {"tar", "application/x-tar"},
      {"ar", nullptr},  // shorter than every suffix it could end with
      {"", nullptr},
  };
  for (const Case &c : cases) {
    const char *got = ContentTypeFromName(nullptr, c.name);
    if (c.type == nullptr) {
      EXPECT_EQ(got, nullptr) << c.name;
    } else {
      ASSERT_NE(got, nullptr) << c.name;
      EXPECT_STREQ(got, c.type) << c.name;
    }
  }
  EXPECT_EQ(ContentTypeFromName(nullptr, nullptr), nullptr);
}

TEST_F(RegistryTest, ProtocolFindIgnoresCaseButNotLength) {
  SourceHooks h = Hooks("http");
  ProtocolRegister(ctx, &h);
  h.name = "changed after registering";  // the registry holds its own copy
  const SourceHooks *found = ProtocolFind(ctx, "HTTP");
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found->name, "http");
  EXPECT_EQ(ProtocolFind(ctx, "htt"), nullptr);
  EXPECT_EQ(ProtocolFind(ctx, "httpx"), nullptr);
}

TEST_F(RegistryTest, LatestRegistrationWins) {
  SourceHooks first = Hooks("vtest");
  SourceHooks second = Hooks("vtest");
  second.init = OtherInit;
  ProtocolRegister(ctx, &first);
  ProtocolRegister(ctx, &second);
  EXPECT_EQ(ProtocolFind(ctx, "vtest")->init, &OtherInit);
}

TEST_F(RegistryTest, MissingRequiredSlotIsFatal) {
  struct Case {
    void (*clear)(SourceHooks &);
    const char *message;
  } cases[] = {
      {[](SourceHooks &h) { h.name = nullptr; }, "Protocol not set in data hooks\\."},
      {[](SourceHooks &h) { h.init = nullptr; }, "Init function is NULL"},
      {[](SourceHooks &h) { h.stop = nullptr; }, "Stop function is NULL"},
      {[](SourceHooks &h) { h.destroy = nullptr; }, "Destroy function is NULL"},
      {[](SourceHooks &h) { h.getdata = nullptr; }, "Getdata function is NULL"},
  };
  for (const Case &c : cases) {
    // A fresh record for each case leaves exactly one slot empty, so the message must come from
    // that slot. EXPECT_DEATH runs the registration in a child process, so the fatal exit does not
    // end this one.
    SourceHooks h = Hooks("vtest");
    c.clear(h);
    EXPECT_DEATH(ProtocolRegister(ctx, &h), c.message);
  }
}

// The whole type must match, apart from case: parameters after a semicolon, wildcards and prefixes
// all miss, and a null type finds nothing.
TEST_F(RegistryTest, RenderFindExactTypeOnly) {
  RenderHooks html = TestRenderHooks("text/html");
  RenderHooks gif = TestRenderHooks("image/gif");
  RenderRegister(ctx, &html);
  RenderRegister(ctx, &gif);
  const RenderHooks *found = RenderFind(ctx, "Text/HTML");
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found->content, "text/html");
  EXPECT_NE(found, &html);  // a copy
  EXPECT_EQ(RenderFind(ctx, "text/html; charset=utf-8"), nullptr);
  EXPECT_EQ(RenderFind(ctx, "image/*"), nullptr);
  EXPECT_EQ(RenderFind(ctx, "image/gi"), nullptr);
  EXPECT_EQ(RenderFind(ctx, nullptr), nullptr);
}

}  // namespace

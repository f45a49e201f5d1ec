// The wire form of host names: A-labels for names with letters outside
// ASCII, ASCII names untouched, and the names the conversion refuses.
#include <gtest/gtest.h>

#include <string>

#include "foundation/idna.h"
#include "foundation/mempool.h"

TEST(IDNATest, HostConversions) {
  struct Case {
    const char *host;
    IDNAResult result;
    const char *wire;  // NULL when refused
  } cases[] = {
      {"m\xC3\xBCnchen.example", IDNAResult::converted, "xn--mnchen-3ya.example"},
      {"M\xC3\x9CNCHEN.EXAMPLE", IDNAResult::converted, "xn--mnchen-3ya.example"},
      {"M\xC3\xBCnChen.Example", IDNAResult::converted, "xn--mnchen-3ya.example"},
      // Nontransitional: the sharp s stays itself instead of becoming "ss".
      {"fa\xC3\x9F.de", IDNAResult::converted, "xn--fa-hia.de"},
      // Decomposed input is composed first: u and a combining diaeresis.
      {"mu\xCC\x88nchen.example", IDNAResult::converted, "xn--mnchen-3ya.example"},
      {"example.com", IDNAResult::ascii, "example.com"},
      {"Example.COM", IDNAResult::ascii, "Example.COM"},
      {"127.0.0.1", IDNAResult::ascii, "127.0.0.1"},
      {"::1", IDNAResult::ascii, "::1"},
      {"under_score.test", IDNAResult::ascii, "under_score.test"},
      {"xn--zz.\xC3\xBC", IDNAResult::refused, nullptr},    // a broken A-label beside a U-label
      {"\xFF.example", IDNAResult::refused, nullptr},       // not UTF-8
      {"\xC3.example", IDNAResult::refused, nullptr},       // a cut sequence
  };
  MemPool *pool = MPCreate();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.host);
    char *wire = reinterpret_cast<char *>(1);
    EXPECT_EQ(IDNAHostToASCII(pool, c.host, &wire), c.result);
    if (c.wire) {
      ASSERT_NE(wire, nullptr);
      EXPECT_EQ(std::string(wire), c.wire);
    } else {
      EXPECT_EQ(wire, nullptr);
    }
  }
  MPDestroy(pool);
}

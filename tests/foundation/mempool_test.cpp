#include "foundation/mempool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

TEST(MemPool, RoundingAndBlockSizes) {
  MemPool *pool = MPCreate();
  EXPECT_EQ(MPCurrentBlockSize(pool), 5120u);
  // 16 reserved bytes plus the 16-byte pool header.
  EXPECT_EQ(MPCurrentBlockUsed(pool), 32u);
  // Rounding goes strictly above n, so a multiple of 8 costs 8 bytes more: 7 takes 8, but 8 takes
  // 16.
  struct Case {
    size_t n, consumed;
  } cases[] = {{1, 8}, {7, 8}, {8, 16}, {10, 16}, {12, 16}, {16, 24}};
  for (auto c : cases) {
    size_t before = MPCurrentBlockUsed(pool);
    MPGet(pool, c.n);
    EXPECT_EQ(MPCurrentBlockUsed(pool) - before, c.consumed) << "n=" << c.n;
  }
  MPDestroy(pool);
}

TEST(MemPool, FreshPoolHoldsExactlyItsRoomThenChains) {
  MemPool *pool = MPCreate();
  // 5120 - 16 - 16 = 5088 bytes of room: 318 requests of 8 bytes (16 each).
  for (int i = 0; i < 318; i++) MPGet(pool, 8);
  EXPECT_EQ(MPBlockCount(pool), 1u);
  EXPECT_EQ(MPCurrentBlockUsed(pool), 5120u);
  MPGet(pool, 8);
  EXPECT_EQ(MPBlockCount(pool), 2u);
  EXPECT_EQ(MPCurrentBlockSize(pool), 5120u);
  MPDestroy(pool);
}

TEST(MemPool, NewBlocksAreSizedForTheRequest) {
  // With 16 reserved bytes, 5095 needs 5096 + 16 = 5112 and gets 5120, while 5096 needs 5104 + 16
  // = 5120, and an exact fit already moves up to 10240.
  struct Case {
    size_t n, block;
  } cases[] = {{100, 5120}, {5095, 5120}, {5096, 10240}, {6000, 10240}, {20000, 20480}};
  for (auto c : cases) {
    MemPool *pool = MPCreate();
    MPGet(pool, 5000);  // 80 bytes of room left in the first block
    void *p = MPGet(pool, c.n);
    EXPECT_EQ(MPBlockCount(pool), 2u) << "n=" << c.n;
    EXPECT_EQ(MPCurrentBlockSize(pool), c.block) << "n=" << c.n;
    std::memset(p, 0xAB, c.n);
    // The first block's leftover room is never used again.
    MPGet(pool, 8);
    // The 8-byte request takes 16. Only n=5095 leaves less than that, 5120 - 16 - 5096 = 8, and so
    // needs a third block.
    EXPECT_EQ(MPBlockCount(pool), c.block - 16 - 8 * (c.n / 8 + 1) >= 16 ? 2u : 3u) << "n=" << c.n;
    MPDestroy(pool);
  }
}

TEST(MemPool, AlignmentAndZeroFill) {
  MemPool *pool = MPCreate();
  for (size_t n : {1, 3, 5, 9, 13, 100}) {
    auto *p = static_cast<unsigned char *>(MPCGet(pool, n));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
    for (size_t i = 0; i < n; i++) EXPECT_EQ(p[i], 0);
  }
  MPDestroy(pool);
}

TEST(MemPool, StrDup) {
  MemPool *pool = MPCreate();
  EXPECT_EQ(MPStrDup(pool, nullptr), nullptr);
  char *a = MPStrDup(pool, "");
  char *b = MPStrDup(pool, "");
  EXPECT_STREQ(a, "");
  EXPECT_NE(a, b);
  EXPECT_STREQ(MPStrDup(pool, "hello"), "hello");
  MPDestroy(pool);
}

TEST(MemPoolDeathTest, ZeroSizeAbortsWithFileLineAndMessage) {
  EXPECT_DEATH(
      {
        MemPool *pool = MPCreate();
        MPGet(pool, 0);
      },
      "mempool.cpp: [0-9]+\nMPGet: must allocate sizes greater than zero!");
}

TEST(MemPoolDeathTest, CheckOrAbortNamesTheCallSite) {
  EXPECT_DEATH(CheckOrAbort(false, "boom"), "^mempool_test.cpp: [0-9]+\nboom\n");
  CheckOrAbort(true, "never printed");
}

TEST(MemPoolDeathTest, RequestsNoAllocatorCanMeetAreFatal) {
  // Sizes whose rounding would wrap around to a few bytes.
  for (size_t n : {SIZE_MAX, SIZE_MAX - 20, SIZE_MAX / 2}) {
    EXPECT_DEATH(
        {
          MemPool *pool = MPCreate();
          MPGet(pool, n);
        },
        "mempool.cpp: [0-9]+\nMPGet: request larger than any pool block can be")
        << n;
  }
}

// Memory the system cannot give ends the program with a message and status
// 1 (no abort: it is no programming error) instead of handing NULL to code
// that would write through it; the fallible allocation for document-sized
// buffers gives NULL. AddressSanitizer's allocator refuses such requests
// with a report of its own, so the sanitizer build skips this.
TEST(MemPoolDeathTest, TheSystemOutOfMemoryIsACleanExit) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reports impossible allocations itself";
#else
  const size_t impossible = SIZE_MAX / 2;
  EXPECT_EXIT(MemAlloc(impossible), ::testing::ExitedWithCode(1), "^vorlane: out of memory \\([0-9]+ bytes wanted\\)\n");
  EXPECT_EXIT(MemCalloc(impossible, 1), ::testing::ExitedWithCode(1), "out of memory");
  EXPECT_EXIT(
      {
        void *p = MemAlloc(16);
        MemRealloc(p, impossible);
      },
      ::testing::ExitedWithCode(1), "out of memory");
  EXPECT_EQ(MemTryAlloc(impossible), nullptr);
  void *p = MemTryAlloc(64);
  EXPECT_NE(p, nullptr);
  MemFree(p);
#endif
}

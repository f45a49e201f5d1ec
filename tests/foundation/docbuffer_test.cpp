#include "foundation/docbuffer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

// The block grows in place up to its limit, keeps every byte written, and
// refuses to pass the limit; trimmed, it still holds its bytes.
TEST(DocBuffer, GrowsInPlaceUpToItsLimit) {
  constexpr size_t kLimit = 64u << 20;
  DocBuffer b{};
  ASSERT_TRUE(DocBufferGrow(&b, 100, kLimit));
  char *start = b.data;
  ASSERT_NE(start, nullptr);
  EXPECT_GE(b.capacity, 100u);
  size_t filled = 0;
  for (size_t size : {size_t{5000}, size_t{70000}, size_t{3} << 20, size_t{40} << 20, kLimit}) {
    SCOPED_TRACE(size);
    ASSERT_TRUE(DocBufferGrow(&b, size, kLimit));
    EXPECT_EQ(b.data, start) << "the block moved";
    EXPECT_GE(b.capacity, size);
    for (; filled < size; filled++) b.data[filled] = static_cast<char>(filled % 251);
  }
  EXPECT_FALSE(DocBufferGrow(&b, kLimit + 1, kLimit));
  EXPECT_EQ(b.data, start);
  DocBufferTrim(&b);
  EXPECT_EQ(b.data, start);
  bool same = true;
  for (size_t i = 0; i < filled; i++) same = same && b.data[i] == static_cast<char>(i % 251);
  EXPECT_TRUE(same);
  DocBufferFree(&b);
  EXPECT_EQ(b.data, nullptr);
  EXPECT_EQ(b.capacity, 0u);
}

// Growth doubles, so a long document needs few steps.
TEST(DocBuffer, GrowthIsGeometric) {
  DocBuffer b{};
  int steps = 0;
  size_t last = 0;
  for (size_t size = 1; size <= (size_t{100} << 20); size += 16384) {
    ASSERT_TRUE(DocBufferGrow(&b, size, size_t{512} << 20));
    if (b.capacity != last) steps++;
    last = b.capacity;
  }
  EXPECT_LE(steps, 14);
  DocBufferFree(&b);
}

// Without address space to reserve (a process limit on it), the block is an
// ordinary heap block and still grows.
TEST(DocBuffer, HeapBlockWhenNoAddressSpace) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's own reservations do not fit an address-space limit";
#endif
  pid_t child = fork();
  if (child == 0) {
    rlimit limit{size_t{256} << 20, size_t{256} << 20};
    rlimit now{};
    getrlimit(RLIMIT_AS, &now);
    // Room for the heap block, none for a reservation of 4 GiB.
    limit.rlim_cur = limit.rlim_max = std::min<rlim_t>(now.rlim_cur, size_t{2} << 30);
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    DocBuffer b{};
    if (!DocBufferGrow(&b, 1000, size_t{4} << 30)) _exit(1);
    if (b.reserved != 0) _exit(2);
    std::memset(b.data, 'x', 1000);
    if (!DocBufferGrow(&b, 1 << 20, size_t{4} << 30) || b.data[999] != 'x') _exit(1);
    DocBufferTrim(&b);
    DocBufferFree(&b);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "the address-space limit cannot be set here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace

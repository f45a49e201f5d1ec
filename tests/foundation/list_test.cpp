/*
 * Exercises a list of untyped pointers that carries its own iteration cursor and takes its memory
 * from a pool. Each test gets a fresh pool and list, changes the list, then reads it back as a
 * string of one-letter items. The checks centre on where the cursor stands after each operation,
 * since a null result from a read means both "no item" and "end of list".
 */
#include "foundation/list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/mempool.h"

class ListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pool = MPCreate();
    list = ListCreate(pool);
  }
  void TearDown() override { MPDestroy(pool); }
  // Moves the list's own cursor and leaves it past the end, so cursor checks after a walk start
  // from null.
  std::string Walk() {
    std::string s;
    for (auto *it = static_cast<char *>(ListGetFirst(list)); it; it = static_cast<char *>(ListGetNext(list))) s += *it;
    return s;
  }
  MemPool *pool;
  List *list;
  char a = 'a', b = 'b', c = 'c';
};

TEST_F(ListTest, EmptyListAndGetFirstKeepsCursor) {
  EXPECT_TRUE(ListEmpty(nullptr));
  EXPECT_TRUE(ListEmpty(list));
  EXPECT_EQ(ListGetFirst(list), nullptr);
  EXPECT_EQ(ListGetLast(list), nullptr);
  EXPECT_EQ(ListGetNext(list), nullptr);
  EXPECT_EQ(ListPopHead(list), nullptr);
}

TEST_F(ListTest, AddHeadTailOrderAndCursor) {
  ListAddTail(list, &b);
  ListAddHead(list, &a);
  ListAddTail(list, &c);
  EXPECT_EQ(Walk(), "abc");
  EXPECT_EQ(ListGetLast(list), &c);
  // ListGetLast above moved the cursor to the last item, so the next step runs off the end.
  EXPECT_EQ(ListGetCurrent(list), &c);
  EXPECT_EQ(ListGetNext(list), nullptr);
  EXPECT_EQ(ListGetCurrent(list), nullptr);
}

TEST_F(ListTest, DeletingTheCurrentItemEndsTheIteration) {
  ListAddTail(list, &a);
  ListAddTail(list, &b);
  ListAddTail(list, &c);
  ListGetFirst(list);
  EXPECT_EQ(ListGetNext(list), &b);
  // The cursor stands on b here; c is still in the list but can only be reached by starting again
  // from the first item.
  ListDelete(list, &b);
  EXPECT_EQ(ListGetCurrent(list), nullptr);
  EXPECT_EQ(ListGetNext(list), nullptr);
  EXPECT_EQ(Walk(), "ac");
}

TEST_F(ListTest, DeleteRemovesEveryCopyAndNullItemEndsIteration) {
  ListAddTail(list, &a);
  ListAddTail(list, &b);
  ListAddTail(list, &a);
  ListDelete(list, &a);
  EXPECT_EQ(Walk(), "b");
  ListAddTail(list, nullptr);
  ListAddTail(list, &c);
  EXPECT_EQ(Walk(), "b");  // the NULL item looks like the end
}

TEST_F(ListTest, PopHeadOnOneElementThenRebuild) {
  ListAddTail(list, &a);
  EXPECT_EQ(ListPopHead(list), &a);
  EXPECT_TRUE(ListEmpty(list));
  EXPECT_EQ(ListGetCurrent(list), nullptr);
  EXPECT_EQ(ListGetLast(list), nullptr);
  ListAddHead(list, &b);
  ListAddTail(list, &c);
  EXPECT_EQ(Walk(), "bc");
  EXPECT_EQ(ListPopHead(list), &b);
  EXPECT_EQ(ListGetCurrent(list), &c);  // cursor moves to the new first node
  ListClear(list);
  EXPECT_TRUE(ListEmpty(list));
  EXPECT_EQ(ListGetCurrent(list), nullptr);
}

TEST_F(ListTest, RemovedNodesAreReusedWithoutGrowingThePool) {
  for (int i = 0; i < 10; i++) ListAddTail(list, &a);
  ListClear(list);
  // Measured after ten nodes were added and released; a round holds at most two items and ends
  // empty, so the spare nodes suffice.
  size_t blocks = MPBlockCount(pool), used = MPCurrentBlockUsed(pool);
  for (int round = 0; round < 1000; round++) {
    ListAddTail(list, &a);
    ListAddHead(list, &b);
    ListDelete(list, &a);
    ListPopHead(list);
  }
  EXPECT_EQ(MPBlockCount(pool), blocks);
  EXPECT_EQ(MPCurrentBlockUsed(pool), used);
  ListAddTail(list, &c);
  ListAddTail(list, &a);
  EXPECT_EQ(Walk(), "ca");
}

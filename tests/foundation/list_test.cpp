#include "foundation/list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/mempool.h"

class PoolListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pool = MPCreate();
    list.Init(pool);
  }
  void TearDown() override { MPDestroy(pool); }
  std::string Walk() {
    std::string s;
    for (char *it : list) s += *it;
    return s;
  }
  MemPool *pool;
  PoolList<char *> list{};
  char a = 'a', b = 'b', c = 'c', d = 'd';
};

TEST_F(PoolListTest, OrderFrontBackPopAndRemove) {
  EXPECT_TRUE(list.Empty());
  EXPECT_EQ(Walk(), "");
  list.PushBack(&b);
  list.PushFront(&a);
  list.PushBack(&c);
  list.PushBack(&a);
  EXPECT_EQ(Walk(), "abca");
  EXPECT_EQ(list.Size(), 4u);
  EXPECT_EQ(list.Front(), &a);
  EXPECT_EQ(list.Back(), &a);
  EXPECT_TRUE(list.Remove(&a));  // every copy
  EXPECT_FALSE(list.Remove(&d));
  EXPECT_EQ(Walk(), "bc");
  EXPECT_TRUE(list.Contains(&c));
  EXPECT_FALSE(list.Contains(&a));
  EXPECT_EQ(list.PopFront(), &b);
  EXPECT_EQ(list.PopFront(), &c);
  EXPECT_TRUE(list.Empty());
  list.PushBack(&d);
  list.Clear();
  EXPECT_TRUE(list.Empty());
  EXPECT_EQ(Walk(), "");
}

TEST_F(PoolListTest, NullItemsDoNotEndAWalk) {
  PoolList<char *> with_null{};
  with_null.Init(pool);
  with_null.PushBack(&a);
  with_null.PushBack(nullptr);
  with_null.PushBack(&b);
  int seen = 0;
  for (char *it : with_null) seen += it == nullptr ? 10 : 1;
  EXPECT_EQ(seen, 12);
}

// What a callback reached from inside a walk may do: walk the same list
// again, remove the current item, the next one or any other, add items.
TEST_F(PoolListTest, WalksNestAndSurviveRemovalFromInside) {
  list.PushBack(&a);
  list.PushBack(&b);
  list.PushBack(&c);
  list.PushBack(&d);
  std::string outer, inner;
  for (char *it : list) {
    outer += *it;
    if (it == &a) {
      for (char *jt : list) inner += *jt;  // nested: a full walk of its own
      list.Remove(&a);                     // the current item
      list.Remove(&b);                     // the next one
    }
    if (it == &c) {
      list.PushBack(&b);   // reached by this walk
      list.PushFront(&d);  // not reached
      list.Remove(&d);     // both copies of d
    }
  }
  EXPECT_EQ(inner, "abcd");
  EXPECT_EQ(outer, "acb");
  EXPECT_EQ(Walk(), "cb");
  EXPECT_EQ(list.Size(), 2u);
}

TEST_F(PoolListTest, RemovedNodesAreReusedWithoutGrowingThePool) {
  for (int i = 0; i < 100; i++) {
    list.PushBack(&a);
    list.PushBack(&b);
    list.Remove(&a);
    list.PopFront();
  }
  size_t used = MPCurrentBlockUsed(pool);
  for (int i = 0; i < 10000; i++) {
    list.PushBack(&a);
    list.PushBack(&b);
    for (char *it : list)
      if (it == &a) list.Remove(&a);  // marked, unlinked after the walk
    list.PopFront();
  }
  EXPECT_EQ(MPCurrentBlockUsed(pool), used);
  EXPECT_EQ(MPBlockCount(pool), 1u);
}

TEST(PoolListDeathTest, EmptyListHasNoFrontAndNoPoolMeansNoAdditions) {
  PoolList<int> list{};
  EXPECT_DEATH(list.Front(), "PoolList: first or last item of an empty list");
  EXPECT_DEATH(list.PushBack(1), "PoolList: item added before Init gave the list a pool");
}

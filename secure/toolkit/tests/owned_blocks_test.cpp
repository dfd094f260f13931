/*
 * Checks a list that owns heap blocks: how it grows, when it wipes, and what it keeps when memory
 * runs out. RecordingAllocator counts live blocks, notes whether freed ones were wiped, and makes
 * a chosen allocation fail. Each test creates it before the list and ends by expecting no live
 * block.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "memory.h"
#include "owned_blocks.h"
#include "recording_allocator.h"

using namespace qxcrypto;
using qxcrypto_test::RecordingAllocator;

namespace {

// Global because a release function receives only the block.
int released = 0;
void CountingRelease(void *block) {
  ++released;
  MemFree(block);
}

TEST(OwnedBlocks, GrowsByTenAndReleasesTwiceHarmlessly) {
  RecordingAllocator rec;
  OwnedBlockList *list = nullptr;
  ASSERT_EQ(OwnedBlockListCreate(&list), 0);
  EXPECT_EQ(list->capacity, 0u);
  for (int i = 0; i < 11; ++i) {
    void *block = nullptr;
    ASSERT_EQ(OwnedBlockListAllocCopy(list, 4, "abcd", &block), 0);
    EXPECT_EQ(std::memcmp(block, "abcd", 4), 0);
    // The first entry brings ten places, the eleventh ten more.
    EXPECT_EQ(list->capacity, i < 10 ? 10u : 20u);
  }
  OwnedBlockListReleaseAll(list, true);
  EXPECT_EQ(list->count, 0u);
  EXPECT_EQ(list->capacity, 20u);
  size_t wipedBlocks = 0;
  // The size of 4 picks out the copied blocks among everything freed.
  for (auto &f : rec.freed()) wipedBlocks += f.userBytes == 4 && f.wiped;
  EXPECT_EQ(wipedBlocks, 11u);
  OwnedBlockListReleaseAll(list, true);  // nothing left to release
  EXPECT_EQ(OwnedBlockListDestroy(&list), 0);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(rec.live(), 0u);
}

TEST(OwnedBlocks, DestroyDoesNotWipeAndReleaseFunctionsOwnTheirBlocks) {
  RecordingAllocator rec;
  OwnedBlockList *list = nullptr;
  ASSERT_EQ(OwnedBlockListCreate(&list), 0);
  void *plain = nullptr;
  ASSERT_EQ(OwnedBlockListAlloc(list, 8, &plain), 0);
  // Nonzero contents let an unwiped block be told from a wiped one.
  std::memset(plain, 0x5A, 8);
  void *own = MemAlloc(6);
  std::memset(own, 0x11, 6);
  ASSERT_EQ(OwnedBlockListAddWithRelease(list, 6, own, CountingRelease), 0);
  released = 0;
  OwnedBlockListDestroy(&list);
  // Only the block added with CountingRelease counts; the plain one is freed without it.
  EXPECT_EQ(released, 1);
  for (auto &f : rec.freed()) {
    if (f.userBytes == 8 || f.userBytes == 6) {
      EXPECT_FALSE(f.wiped) << f.userBytes;
    }
  }
  EXPECT_EQ(rec.live(), 0u);
}

TEST(OwnedBlocks, FailuresGive600AndLeaveTheListConsistent) {
  RecordingAllocator rec;
  OwnedBlockList *list = nullptr;
  rec.failAfter(1);
  EXPECT_EQ(OwnedBlockListCreate(&list), kOwnedBlockNoMemory);
  EXPECT_EQ(list, nullptr);
  // The forced failure happens once, so the same call now succeeds.
  ASSERT_EQ(OwnedBlockListCreate(&list), 0);
  void *block = nullptr;
  rec.failAfter(1);
  EXPECT_EQ(OwnedBlockListAlloc(list, 8, &block), kOwnedBlockNoMemory);
  // The block is allocated but the entry array cannot be: the block is freed.
  rec.failAfter(2);
  EXPECT_EQ(OwnedBlockListAlloc(list, 8, &block), kOwnedBlockNoMemory);
  EXPECT_EQ(list->count, 0u);
  // A foreign block that cannot be recorded stays with its owner.
  void *foreign = MemAlloc(3);
  rec.failAfter(1);
  EXPECT_EQ(OwnedBlockListAdd(list, 3, foreign), kOwnedBlockNoMemory);
  EXPECT_EQ(list->count, 0u);
  // The retry relies on the failed add having left the block alone; from here the list frees it.
  ASSERT_EQ(OwnedBlockListAdd(list, 3, foreign), 0);
  OwnedBlockListDestroy(&list);
  EXPECT_EQ(rec.live(), 0u);
}

} // namespace

/*
 * Runs the object pool, the secure buffers and the memory hooks under a recorder that logs freed
 * blocks and can make a chosen allocation fail. Each test creates the recorder first, so that it
 * sees the allocations that follow; it looks freed blocks up by address, so a block must be
 * allocated and freed under the same recorder. The checks then compare the structure's own fields
 * with the recorder's live count and wiped flags.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "codes.h"
#include "memory.h"
#include "pools.h"
#include "recording_allocator.h"

using namespace qxcrypto;
using qxcrypto_test::RecordingAllocator;

namespace {

// True for an empty log as well, so a caller that needs proof of a free must also check a count or
// the live blocks.
bool AllFreedWiped(const RecordingAllocator &rec) {
  for (auto &f : rec.freed())
    if (!f.wiped) return false;
  return true;
}

TEST(Pools, EntryArrayGrowsByTenAndReleaseWipesEveryBlock) {
  RecordingAllocator rec;
  ObjectPool pool{};
  for (int i = 0; i < 11; ++i) {
    void *block = nullptr;
    ASSERT_EQ(PoolAlloc(&pool, &block, 32), kOk);
    // Non-zero filler makes the wiped flag meaningful: the recorder reports a block as wiped only
    // if its bytes are zero when freed.
    std::memset(block, 0xA5, 32);
    // Allocations 1 to 10 fit the first array of 10 entries; the 11th (i = 10) forces growth to
    // 20.
    EXPECT_EQ(pool.capacity, i < 10 ? 10u : 20u) << "after allocation " << i + 1;
  }
  EXPECT_EQ(pool.count, 11u);
  PoolReleaseAll(&pool);
  EXPECT_EQ(pool.count, 0u);
  // Releasing the blocks keeps the entry array for reuse; PoolDestroy below is what gives it up.
  EXPECT_EQ(pool.capacity, 20u);
  // 11 blocks of 32 bytes plus the first entry array, all wiped when freed.
  size_t blocks = 0;
  for (auto &f : rec.freed()) blocks += f.userBytes == 32;
  EXPECT_EQ(blocks, 11u);
  EXPECT_TRUE(AllFreedWiped(rec));
  PoolDestroy(&pool);
  EXPECT_EQ(rec.live(), 0u);
  EXPECT_EQ(pool.entries, nullptr);
}

int releasedCount = 0;
void CountingRelease(void *block) {
  ++releasedCount;
  MemFree(block);  // hands the bytes back unwiped: the pool must not wipe them
}

TEST(Pools, BlockWithReleaseFunctionGoesToItUnwiped) {
  RecordingAllocator rec;
  ObjectPool pool{};
  void *block = MemAlloc(8);
  std::memset(block, 0x11, 8);
  ASSERT_EQ(PoolAdd(&pool, block, 8, CountingRelease), kOk);
  releasedCount = 0;
  PoolDestroy(&pool);
  EXPECT_EQ(releasedCount, 1);
  ASSERT_FALSE(rec.freed().empty());
  // The front of the log is the first block freed, so this also needs the caller's block to go
  // before the pool's entry array.
  EXPECT_FALSE(rec.freed().front().wiped);
  EXPECT_EQ(rec.live(), 0u);
}

TEST(Pools, FailedAllocationsLeaveThePoolConsistent) {
  RecordingAllocator rec;
  ObjectPool pool{};
  // A non-null start value shows that a failed call itself sets the pointer to null.
  void *block = reinterpret_cast<void *>(1);
  rec.failAfter(1);
  EXPECT_EQ(PoolAlloc(&pool, &block, 16), kErrNoMemory);
  EXPECT_EQ(block, nullptr);
  // The block is allocated but the entry array cannot be: wiped and freed at once.
  rec.failAfter(2);
  EXPECT_EQ(PoolAlloc(&pool, &block, 16), kErrNoMemory);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(pool.count, 0u);
  EXPECT_EQ(rec.live(), 0u);
  EXPECT_TRUE(AllFreedWiped(rec));
  PoolDestroy(&pool);
}

TEST(Pools, ReallocCopiesWipesAndRecords) {
  RecordingAllocator rec;
  ObjectPool pool{};
  void *block = nullptr;
  ASSERT_EQ(PoolRealloc(&pool, &block, 8), kOk);  // NULL: a new entry
  EXPECT_EQ(pool.count, 1u);
  std::memcpy(block, "secret!", 8);
  ASSERT_EQ(PoolRealloc(&pool, &block, 24), kOk);  // same entry, new block
  EXPECT_EQ(pool.count, 1u);
  EXPECT_EQ(pool.entries[0].block, block);
  EXPECT_EQ(pool.entries[0].size, 24u);
  EXPECT_STREQ(static_cast<char *>(block), "secret!");
  EXPECT_TRUE(AllFreedWiped(rec));  // the old 8-byte block went out wiped

  rec.failAfter(1);
  EXPECT_EQ(PoolRealloc(&pool, &block, 48), kErrNoMemory);
  EXPECT_EQ(block, nullptr);
  // The entry must not keep the address of the freed block, or PoolDestroy would free it a second
  // time.
  EXPECT_EQ(pool.entries[0].block, nullptr);
  EXPECT_TRUE(AllFreedWiped(rec));  // the old block is gone, wiped
  PoolDestroy(&pool);
  EXPECT_EQ(rec.live(), 0u);
}

TEST(SecureBuffers, ResizeKeepsSameSizeAndWipesOnChange) {
  RecordingAllocator rec;
  SecureBuffer buffer{};
  ASSERT_EQ(SecureBufferResize(&buffer, 16), kOk);
  std::memset(buffer.block, 0x77, 16);
  void *first = buffer.block;
  ASSERT_EQ(SecureBufferResize(&buffer, 16), kOk);
  // An equal size must keep the block in place along with its contents, so callers may repeat a
  // resize without losing data.
  EXPECT_EQ(buffer.block, first);
  EXPECT_EQ(static_cast<unsigned char *>(buffer.block)[15], 0x77);

  ASSERT_EQ(SecureBufferResize(&buffer, 32), kOk);
  EXPECT_EQ(buffer.size, 32u);
  // The recorder hands out plain malloc memory, which promises no zeros, so the toolkit has to
  // supply them.
  EXPECT_EQ(static_cast<unsigned char *>(buffer.block)[0], 0);  // old contents wiped first
  std::memset(buffer.block, 0x55, 32);

  rec.failAfter(1);
  // A failed resize does not keep the old 32 bytes: the buffer ends up empty, with a null block
  // and size 0.
  EXPECT_EQ(SecureBufferResize(&buffer, 64), kErrNoMemory);
  EXPECT_EQ(buffer.block, nullptr);
  EXPECT_EQ(buffer.size, 0u);
  EXPECT_EQ(rec.live(), 0u);
  EXPECT_TRUE(AllFreedWiped(rec));
}

TEST(SecureBuffers, ReleaseWipesAndEmpties) {
  RecordingAllocator rec;
  SecureBuffer buffer{};
  ASSERT_EQ(SecureBufferResize(&buffer, 100), kOk);
  std::memset(buffer.block, 0xEE, 100);
  SecureBufferRelease(&buffer);
  EXPECT_EQ(buffer.block, nullptr);
  EXPECT_EQ(buffer.size, 0u);
  ASSERT_EQ(rec.freed().size(), 1u);
  EXPECT_EQ(rec.freed()[0].userBytes, 100u);
  EXPECT_TRUE(rec.freed()[0].wiped);
}

TEST(MemoryHooks, AllocationRulesAndCompare) {
  RecordingAllocator rec;
  void *zero = MemAlloc(0);  // 0 bytes allocate 1
  ASSERT_NE(zero, nullptr);
  MemFree(zero);
  EXPECT_EQ(rec.freed().back().userBytes, 1u);
  MemFree(nullptr);

  const unsigned char a[] = {1, 2, 0x80}, b[] = {1, 2, 0x7F};
  EXPECT_EQ(MemCompare(a, b, 0), 0);
  EXPECT_EQ(MemCompare(a, b, 2), 0);
  EXPECT_EQ(MemCompare(a, b, 3), 1);  // unsigned: 0x80 > 0x7F
  EXPECT_EQ(MemCompare(b, a, 3), -1);

  char text[8];
  // The result counts the terminator: three characters plus one, whereas StrLength below gives 3.
  EXPECT_EQ(StrCopy(text, "abc"), 4u);
  EXPECT_EQ(StrLength(text), 3u);
  char overlap[] = "abcdef";
  // Source and target overlap by three bytes. A plain forward copy would smear the first letter
  // into "aaaaaf"; the right result needs "abcd" read before it is overwritten.
  MemMove(overlap + 1, overlap, 4);
  EXPECT_STREQ(overlap, "aabcdf");
}

TEST(MemoryHooks, ReallocKeepsBytesOrLeavesNothing) {
  RecordingAllocator rec;
  auto *block = static_cast<unsigned char *>(MemRealloc(nullptr, 4));  // NULL: fresh
  ASSERT_NE(block, nullptr);
  std::memcpy(block, "\x01\x02\x03\x04", 4);
  // Shrinking also moves to a new block, so the old pointer is dead afterwards and only the first
  // two bytes carry over.
  block = static_cast<unsigned char *>(MemRealloc(block, 2));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block[0], 1);
  EXPECT_EQ(block[1], 2);
  EXPECT_TRUE(rec.freed().back().wiped);  // the old 4 bytes
  EXPECT_EQ(rec.live(), 1u);

  rec.failAfter(1);
  EXPECT_EQ(MemRealloc(block, 64), nullptr);
  EXPECT_EQ(rec.live(), 0u);  // the old block is gone too
  EXPECT_EQ(rec.freed().back().userBytes, 2u);
  EXPECT_TRUE(rec.freed().back().wiped);
}

} // namespace

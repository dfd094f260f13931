/*
 * Exercises the Windows global, local and heap allocation calls and the memory block macros. The
 * movable-block cases follow one handle through locks, reallocations and unlocks, checking handle,
 * address and lock count along the way. Where an error code matters, a known value is usually
 * planted with SetLastError first, so the check shows that the call itself wrote the code. Other
 * cases use the Plat switches to cap allocation sizes, fail a chosen allocation or report fixed
 * memory figures, and they undo the setting before they end.
 */
#include <gtest/gtest.h>
#include "machine_root.h"
#include <cstring>

namespace {

class Memory : public qxtest::MachineRootTest {};

TEST_F(Memory, MovableBlockMovesWhileUnlockedOnly) {
  HGLOBAL h = GlobalAlloc(GHND, 32);
  ASSERT_NE(h, nullptr);
  auto *p = static_cast<BYTE *>(GlobalLock(h));
  ASSERT_NE(p, nullptr);
  EXPECT_NE(static_cast<void *>(p), h); // the handle is not the pointer
  for (int i = 0; i < 32; ++i) EXPECT_EQ(p[i], 0) << i;
  std::memset(p, 0xA5, 32);
  EXPECT_EQ(GlobalHandle(p), h);

  // Locked: a reallocation without GMEM_MOVEABLE stays in place or fails.
  EXPECT_EQ(GlobalReAlloc(h, 24, 0), h);
  // This second lock leaves the count at 2, which is why two unlocks are needed below before the
  // block counts as unlocked.
  EXPECT_EQ(GlobalLock(h), p);
  EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 2u);
  SetLastError(0);
  EXPECT_EQ(GlobalReAlloc(h, 4096, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  // The refused growth must leave the block as it was, at the 24 bytes of the earlier shrink.
  EXPECT_EQ(GlobalSize(h), 24u);
  EXPECT_TRUE(GlobalUnlock(h));  // still locked once
  // GlobalUnlock returns FALSE both when the count drops to zero and when the block was not locked
  // at all. The last error tells the two apart, so 1234 is planted to show that the successful
  // call overwrites it with NO_ERROR.
  SetLastError(1234);
  EXPECT_FALSE(GlobalUnlock(h)); // now unlocked
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));
  EXPECT_FALSE(GlobalUnlock(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_LOCKED));

  // Unlocked: the data really moves, the handle stays, the contents follow
  // and the growth is zeroed on request.
  EXPECT_EQ(GlobalReAlloc(h, 64, GMEM_MOVEABLE | GMEM_ZEROINIT), h);
  auto *q = static_cast<BYTE *>(GlobalLock(h));
  EXPECT_NE(q, p);
  EXPECT_EQ(GlobalHandle(q), h);
  EXPECT_EQ(GlobalHandle(p), nullptr);
  EXPECT_EQ(GlobalSize(h), 64u);
  // The shrink to 24 cut off the last 8 of the 32 filled bytes. Bytes 24 to 63 therefore count as
  // growth and must read 0, even where 0xA5 once stood.
  for (int i = 0; i < 24; ++i) EXPECT_EQ(q[i], 0xA5) << i;
  for (int i = 24; i < 64; ++i) EXPECT_EQ(q[i], 0) << i;
  GlobalUnlock(h);

  // Even a shrinking reallocation of an unlocked block moves it.
  EXPECT_EQ(GlobalReAlloc(h, 8, 0), h);
  auto *r = static_cast<BYTE *>(GlobalLock(h));
  EXPECT_NE(r, q);
  EXPECT_EQ(r[7], 0xA5);
  GlobalUnlock(h);
  EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST_F(Memory, LockedBlockMovesWhenAllowed) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 16);
  auto *p = static_cast<char *>(GlobalLock(h));
  std::strcpy(p, "locked");
  // The block is still locked here, but GMEM_MOVEABLE permits the move from 16 to 65536 bytes, so
  // the address in p is stale afterwards and the test locks again.
  EXPECT_EQ(GlobalReAlloc(h, 1 << 16, GMEM_MOVEABLE), h);
  auto *q = static_cast<char *>(GlobalLock(h));
  EXPECT_NE(p, q);
  EXPECT_STREQ(q, "locked");
  EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 2u); // the lock count survives the move
  GlobalFree(h);
}

TEST_F(Memory, FixedBlocks) {
  HGLOBAL h = GlobalAlloc(GPTR, 10);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GlobalLock(h), h); // a fixed block's handle is its pointer
  EXPECT_EQ(GlobalHandle(h), h);
  // The lock above left no trace: a fixed block keeps no lock count.
  EXPECT_EQ(GlobalFlags(h), 0u);
  EXPECT_TRUE(GlobalUnlock(h));
  // Nine letters and the terminator fill the 10 bytes exactly.
  std::memcpy(h, "abcdefghi", 10);
  // In place only, unless allowed to move: then the handle changes.
  EXPECT_EQ(GlobalReAlloc(h, 4000, 0), nullptr);
  HGLOBAL moved = GlobalReAlloc(h, 4000, GMEM_MOVEABLE | GMEM_ZEROINIT);
  ASSERT_NE(moved, nullptr);
  EXPECT_NE(moved, h);
  EXPECT_STREQ(static_cast<char *>(moved), "abcdefghi");
  EXPECT_EQ(static_cast<BYTE *>(moved)[3999], 0);
  // GMEM_MODIFY turns it into a movable block with a handle of its own.
  HGLOBAL mv = GlobalReAlloc(moved, 0, GMEM_MODIFY | GMEM_MOVEABLE);
  ASSERT_NE(mv, nullptr);
  EXPECT_NE(mv, moved);
  // Locking the new handle yields the old pointer, so the conversion left the data in place and
  // changed just the handle.
  EXPECT_EQ(GlobalLock(mv), moved);
  EXPECT_EQ(GlobalFlags(mv) & GMEM_LOCKCOUNT, 1u);
  GlobalUnlock(mv);
  EXPECT_EQ(GlobalFree(mv), nullptr);
}

TEST_F(Memory, DiscardedAndInvalidHandles) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 0); // starts discarded
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GlobalFlags(h) & GMEM_DISCARDED, static_cast<UINT>(GMEM_DISCARDED));
  EXPECT_EQ(GlobalLock(h), nullptr);
  EXPECT_EQ(GlobalSize(h), 0u);
  EXPECT_EQ(GlobalReAlloc(h, 20, GMEM_ZEROINIT), h); // brought back
  // This lock is held on purpose, so that the discard on the next line has to fail.
  EXPECT_NE(GlobalLock(h), nullptr);
  EXPECT_EQ(GlobalReAlloc(h, 0, GMEM_MOVEABLE), nullptr); // locked: cannot discard
  GlobalUnlock(h);
  // Size 0 with GMEM_MOVEABLE discards the contents but keeps the handle, which still has to be
  // freed.
  EXPECT_EQ(GlobalReAlloc(h, 0, GMEM_MOVEABLE), h);
  EXPECT_EQ(GlobalFlags(h) & GMEM_DISCARDED, static_cast<UINT>(GMEM_DISCARDED));
  EXPECT_EQ(GlobalFree(h), nullptr);

  // A freed handle or foreign pointer is refused, not trusted.
  SetLastError(0);
  // GlobalFree reports failure by returning the handle it was given, and success by returning
  // null.
  EXPECT_EQ(GlobalFree(h), h);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  int local = 0;
  EXPECT_EQ(GlobalLock(&local), nullptr);
  EXPECT_EQ(GlobalFlags(&local), static_cast<UINT>(GMEM_INVALID_HANDLE));
  EXPECT_EQ(GlobalSize(&local), 0u);
  EXPECT_EQ(GlobalFree(nullptr), nullptr);
}

TEST_F(Memory, LocalFamilyMatches) {
  HLOCAL fixed = LocalAlloc(LPTR, 12);
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(static_cast<BYTE *>(fixed)[11], 0);
  EXPECT_EQ(LocalSize(fixed), 12u);
  EXPECT_EQ(LocalFree(fixed), nullptr);
  EXPECT_EQ(LocalFree(nullptr), nullptr);

  HLOCAL h = LocalAlloc(LHND | LMEM_DISCARDABLE, 8);
  void *p = LocalLock(h);
  EXPECT_NE(p, h);
  EXPECT_EQ(LocalHandle(p), h);
  // The low byte of the flags holds the lock count, so the 1 stands for the single LocalLock
  // above.
  EXPECT_EQ(LocalFlags(h), static_cast<UINT>(LMEM_DISCARDABLE | 1));
  LocalUnlock(h);
  // With the block unlocked again, the reallocation gives it a new address, which the next lock
  // compares with p.
  EXPECT_EQ(LocalReAlloc(h, 100, LMEM_MOVEABLE), h);
  EXPECT_NE(LocalLock(h), p);
  LocalUnlock(h);
  EXPECT_EQ(LocalFree(h), nullptr);
}

TEST_F(Memory, MemoryLimitMakesLargeAllocationsFail) {
  PlatSetMemoryLimit(1000);
  // The limit is inclusive: 1000 bytes still succeed and 1001 fail. It covers the process heap as
  // well as the global calls.
  HGLOBAL ok = GlobalAlloc(GMEM_FIXED, 1000);
  EXPECT_NE(ok, nullptr);
  GlobalFree(ok);
  SetLastError(0);
  EXPECT_EQ(GlobalAlloc(GHND, 1001), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_EQ(HeapAlloc(GetProcessHeap(), 0, 5000), nullptr);
  // Resetting lifts the limit, so the 5000 bytes refused before are now granted.
  PlatResetState();
  HGLOBAL big = GlobalAlloc(GMEM_FIXED, 5000);
  EXPECT_NE(big, nullptr);
  GlobalFree(big);
  // Absurd sizes fail cleanly instead of aborting.
  EXPECT_EQ(GlobalAlloc(GMEM_FIXED, SIZE_T(-16)), nullptr);
}

TEST_F(Memory, PrivateHeaps) {
  HANDLE heap = HeapCreate(0, 0, 4096);
  ASSERT_NE(heap, nullptr);
  auto *p = static_cast<BYTE *>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 100));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[99], 0);
  EXPECT_EQ(HeapSize(heap, 0, p), 100u);
  EXPECT_TRUE(HeapValidate(heap, 0, p));
  EXPECT_TRUE(HeapValidate(heap, 0, nullptr));
  EXPECT_FALSE(HeapValidate(GetProcessHeap(), 0, p)); // another heap's block
  int local = 0;
  EXPECT_FALSE(HeapValidate(heap, 0, &local));
  EXPECT_EQ(HeapAlloc(heap, 0, 5000), nullptr); // beyond the heap's maximum
  std::memset(p, 7, 100);
  // The failed in-place growth must leave p valid, because the next call reallocates the same
  // block.
  EXPECT_EQ(HeapReAlloc(heap, HEAP_REALLOC_IN_PLACE_ONLY, p, 200), nullptr);
  auto *q = static_cast<BYTE *>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, p, 200));
  ASSERT_NE(q, nullptr);
  // Byte 99 is the last one copied from the old block and byte 100 the first of the zeroed growth.
  EXPECT_EQ(q[99], 7);
  EXPECT_EQ(q[100], 0);
  // The block has moved, so the heap no longer knows p and answers with the error value
  // SIZE_T(-1).
  EXPECT_EQ(HeapSize(heap, 0, p), SIZE_T(-1));
  EXPECT_TRUE(HeapFree(heap, 0, q));
  EXPECT_FALSE(HeapFree(heap, 0, q)); // double free refused
  EXPECT_TRUE(HeapFree(heap, 0, nullptr));
  EXPECT_NE(HeapAlloc(heap, 0, 10), nullptr); // freed with the heap
  EXPECT_TRUE(HeapDestroy(heap));
  EXPECT_FALSE(HeapValidate(heap, 0, nullptr));
  EXPECT_FALSE(HeapDestroy(GetProcessHeap()));
}

TEST_F(Memory, HeapCanRaiseOnFailure) {
  HANDLE heap = HeapCreate(HEAP_GENERATE_EXCEPTIONS, 0, 64);
  try {
    // The call passes no flags of its own, so the exception comes from the flag given to
    // HeapCreate. One byte over the 64-byte maximum is enough to cause it.
    HeapAlloc(heap, 0, 65);
    ADD_FAILURE() << "no exception";
  } catch (PlatException &e) {
    EXPECT_EQ(e.Code(), static_cast<DWORD>(STATUS_NO_MEMORY));
  }
  HeapDestroy(heap);
}

TEST(MemoryMacros, FillZeroCopyMove) {
  char buf[8] = "abcdefg";
  // Source and destination overlap: "abcd" lands on positions 1 to 4 and must be read before it is
  // overwritten, giving "aabcdfg".
  MoveMemory(buf + 1, buf, 4);
  EXPECT_STREQ(buf, "aabcdfg");
  FillMemory(buf, 3, 'x');
  EXPECT_STREQ(buf, "xxxcdfg");
  // Two characters are copied without a terminator, so the rest of the string survives.
  CopyMemory(buf, "12", 2);
  EXPECT_STREQ(buf, "12xcdfg");
  ZeroMemory(buf + 4, 4);
  EXPECT_STREQ(buf, "12xc");
  SecureZeroMemory(buf, sizeof buf);
  for (char c : buf) EXPECT_EQ(c, 0);
}

} // namespace

// The allocation-failure switch fails exactly the nth global, local or heap
// allocation from the switch, once, and counts every allocation since.
TEST_F(Memory, NthAllocationFails) {
  for (DWORD nth = 1; nth <= 4; ++nth) {
    SCOPED_TRACE(nth);
    PlatFailAllocation(nth);
    HGLOBAL g = GlobalAlloc(GMEM_FIXED, 16);
    HLOCAL l = LocalAlloc(LMEM_MOVEABLE, 16);
    void *h = HeapAlloc(GetProcessHeap(), 0, 16);
    // If g is null there is nothing to grow, so the round with nth 1 makes three allocations
    // instead of four.
    HGLOBAL grown = g ? GlobalReAlloc(g, 4096, GMEM_MOVEABLE) : nullptr;  // needs new storage
    EXPECT_EQ(g == nullptr, nth == 1);
    EXPECT_EQ(l == nullptr, nth == 2);
    EXPECT_EQ(h == nullptr, nth == 3);
    if (nth != 1) {
      EXPECT_EQ(grown == nullptr, nth == 4);
    }
    EXPECT_EQ(PlatAllocationCount(), nth == 1 ? 3u : 4u);
    // A failed growth leaves the old block alive, so g is replaced only when there is a new
    // handle; either way one block is freed.
    if (grown) g = grown;
    if (g) GlobalFree(g);
    if (l) LocalFree(l);
    if (h) HeapFree(GetProcessHeap(), 0, h);
  }
  // Zero makes no allocation fail and restarts the count, hence the 1 below.
  PlatFailAllocation(0);
  HGLOBAL g = GlobalAlloc(GMEM_FIXED, 16);
  EXPECT_NE(g, nullptr);
  GlobalFree(g);
  EXPECT_EQ(PlatAllocationCount(), 1u);
}

TEST_F(Memory, StatusSetByATest) {
  MEMORYSTATUS host{};
  GlobalMemoryStatus(&host);
  // The shifts turn mebibytes into bytes: 300 MiB of physical memory and 200 MiB of page file
  // available.
  PlatSetMemoryStatus(300ull << 20, 200ull << 20);
  MEMORYSTATUS st{};
  GlobalMemoryStatus(&st);
  EXPECT_EQ(st.dwLength, DWORD(sizeof st));
  EXPECT_EQ(ULONGLONG(st.dwAvailPhys), 300ull << 20);
  EXPECT_EQ(ULONGLONG(st.dwAvailPageFile), 200ull << 20);
  EXPECT_GE(st.dwTotalPhys, st.dwAvailPhys);
  EXPECT_GE(st.dwTotalPageFile, st.dwAvailPageFile);
  PlatUseHostMemoryStatus();
  GlobalMemoryStatus(&st);
  // The totals are compared because the available figure of a running host can change between two
  // calls.
  EXPECT_EQ(st.dwTotalPhys, host.dwTotalPhys);
  EXPECT_NE(ULONGLONG(st.dwAvailPhys), 300ull << 20);
}

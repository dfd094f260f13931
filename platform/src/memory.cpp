// Global and local memory with really movable blocks, private heaps.
#include "internal.h"
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <sys/sysinfo.h>

namespace {

// Requests above this never succeed (the sanitizers abort on absurd sizes
// instead of failing them).
constexpr SIZE_T kHardLimit = SIZE_T(1) << 39;
std::atomic<SIZE_T> g_limit{0}; // largest single block a test allows, 0 = any
plat::ResetHook g_resetLimit([] { g_limit = 0; });

// Memory figures a test set for GlobalMemoryStatus in place of the host's.
struct MemoryFigures {
  // Tells figures that were set from the initial zeros, so that 0 bytes available can be set too.
  bool set;
  ULONGLONG availPhys, availPageFile;
};
std::mutex g_memoryFiguresLock;
MemoryFigures g_memoryFigures{};
plat::ResetHook g_resetMemoryFigures([] {
  std::lock_guard<std::mutex> g(g_memoryFiguresLock);
  g_memoryFigures = MemoryFigures{};
});

// The allocation a test made fail (1-based from the switch, 0 = none) and
// the allocations counted since the switch was set.
std::atomic<DWORD> g_failAt{0};
std::atomic<DWORD> g_allocations{0};
plat::ResetHook g_resetFailAt([] {
  g_failAt = 0;
  g_allocations = 0;
});

using plat::FailThisAllocation;

// The fixed limit also keeps the rounding in Capacity and the added owner word from overflowing.
bool TooBig(SIZE_T n) {
  SIZE_T lim = g_limit.load();
  return n > kHardLimit || (lim != 0 && n > lim);
}

// Room kept behind a block, so that a locked block can grow a little in place.
SIZE_T Capacity(SIZE_T n) { return (n + 15) & ~SIZE_T(15); }

// One global/local block. A fixed block's handle is its data pointer; a
// movable block's handle is the address of its Block, so handle and pointer
// differ and the data may move while the handle stays.
struct Block {
  void *data = nullptr; // nullptr when discarded
  SIZE_T size = 0;
  // Size rounded up to a multiple of 16 when the data was allocated: 20 bytes give 32. Resize may
  // grow the block up to here without moving it.
  SIZE_T capacity = 0;
  bool movable = false;
  bool discardable = false;
  UINT locks = 0;
  // The result changes when a fixed block becomes movable or a fixed block's data moves, so
  // g_byHandle must be re-keyed at both points.
  HGLOBAL Handle() { return movable ? static_cast<HGLOBAL>(this) : data; }
};

// Guards both maps and the fields of each Block in them. Find, Move and Resize expect it to be
// held.
std::mutex g_lock;
std::unordered_map<const void *, Block *> g_byHandle;
// Holds blocks that have data; a discarded block is in g_byHandle only. A fixed block has the same
// key in both maps.
std::unordered_map<const void *, Block *> g_byData;

// Each data block starts with a word that points back at its Block, so that a
// program holding only the data pointer of a block still reaches the Block:
// a leak checker then sees a block as leaked only when the program has lost
// both its handle and its data.
constexpr SIZE_T kOwnerWord = 16;

void *NewData(SIZE_T size, bool zero) {
  // An oversized request is refused before FailThisAllocation, so it does not count toward the nth
  // allocation.
  if (TooBig(size) || FailThisAllocation()) return nullptr;
  SIZE_T cap = Capacity(size);
  void *p = zero ? std::calloc(1, kOwnerWord + cap) : std::malloc(kOwnerWord + cap);
  return p ? static_cast<BYTE *>(p) + kOwnerWord : nullptr;
}

void FreeData(void *data) {
  if (data) std::free(static_cast<BYTE *>(data) - kOwnerWord);
}

void SetData(Block *b, void *data) {
  b->data = data;
  if (data) std::memcpy(static_cast<BYTE *>(data) - kOwnerWord, &b, sizeof b);
}

Block *Find(HGLOBAL h) {
  auto it = g_byHandle.find(h);
  if (it == g_byHandle.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return it->second;
}

// A heap call answers a failure for memory; it throws none and keeps nothing.
HGLOBAL Alloc(UINT flags, SIZE_T bytes) try {
  bool zero = flags & GMEM_ZEROINIT;
  auto b = std::make_unique<Block>();
  b->movable = flags & GMEM_MOVEABLE;
  b->discardable = b->movable && (flags & GMEM_DISCARDABLE);
  if (!(b->movable && bytes == 0)) { // a movable block of size 0 starts discarded
    SetData(b.get(), NewData(bytes, zero));
    if (!b->data) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    b->size = bytes;
    b->capacity = Capacity(bytes);
  }
  std::lock_guard<std::mutex> g(g_lock);
  try {
    g_byHandle[b->Handle()] = b.get();
    if (b->data) g_byData[b->data] = b.get();
  } catch (const std::bad_alloc &) {
    // Either insertion may fail, so the handle entry goes and the data is freed here; the
    // unique_ptr deletes the Block, and the outer handler reports the error.
    g_byHandle.erase(b->Handle());
    FreeData(b->data);
    throw;
  }
  return b.release()->Handle();
} catch (const std::bad_alloc &) {
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return nullptr;
}

// Gives the block new storage of `bytes`, copying what fits.
bool Move(Block *b, SIZE_T bytes, bool zero) {
  // The old data stays untouched until the new storage exists, so a failed allocation leaves the
  // block as it was. Zeroing is left to the memset below, which clears only the new tail: from 10
  // to 40 bytes, 10 are copied and 30 cleared.
  void *fresh = NewData(bytes, false);
  if (!fresh) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  SIZE_T keep = b->data ? std::min(b->size, bytes) : 0;
  if (keep) std::memcpy(fresh, b->data, keep);
  if (zero && bytes > keep) std::memset(static_cast<BYTE *>(fresh) + keep, 0, bytes - keep);
  if (b->data) {
    g_byData.erase(b->data);
    FreeData(b->data);
  }
  SetData(b, fresh);
  b->size = bytes;
  b->capacity = Capacity(bytes);
  g_byData[b->data] = b;
  return true;
}

// Changes the size in place and leaves the capacity alone. With a capacity of 32 a block can go
// from 20 to 30 bytes, but 33 fails and keeps the old size. The limit of PlatSetMemoryLimit
// applies even though nothing is allocated.
bool Resize(Block *b, SIZE_T bytes, bool zero) {
  if (bytes > b->capacity || TooBig(bytes)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  if (zero && bytes > b->size) std::memset(static_cast<BYTE *>(b->data) + b->size, 0, bytes - b->size);
  b->size = bytes;
  return true;
}

HGLOBAL ReAlloc(HGLOBAL h, SIZE_T bytes, UINT flags) {
  std::lock_guard<std::mutex> g(g_lock);
  Block *b = Find(h);
  if (!b) return nullptr;
  bool zero = flags & GMEM_ZEROINIT;
  if (flags & GMEM_MODIFY) {
    if (!b->movable && (flags & GMEM_MOVEABLE)) { // a fixed block becomes movable
      // The handle was the data pointer and becomes the address of the Block, so the entry moves
      // to the new key. The caller must go on with the returned handle; the data stays where it
      // is.
      g_byHandle.erase(h);
      b->movable = true;
      g_byHandle[b->Handle()] = b;
    }
    if (b->movable && (flags & GMEM_DISCARDABLE)) b->discardable = true;
    return b->Handle();
  }
  if (b->movable) {
    if (bytes == 0 && (flags & GMEM_MOVEABLE)) { // discard
      // Discarding frees data that a lock holder may still point to, so a locked block is refused.
      if (b->locks) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
      }
      if (b->data) {
        g_byData.erase(b->data);
        FreeData(b->data);
      }
      // The Block and its handle stay usable: Lock answers ERROR_DISCARDED until a later call
      // gives the block data through Move.
      b->data = nullptr;
      b->size = b->capacity = 0;
      return h;
    }
    // Unlocked, or allowed to move while locked: the data moves.
    if (!b->data || b->locks == 0 || (flags & GMEM_MOVEABLE)) return Move(b, bytes, zero) ? h : nullptr;
    return Resize(b, bytes, zero) ? h : nullptr;
  }
  if (flags & GMEM_MOVEABLE) {
    // The handle of a fixed block is its data address, so a move changes it. If Move returns false
    // the address is still valid, and the old handle is entered again.
    g_byHandle.erase(h);
    if (!Move(b, bytes, zero)) {
      g_byHandle[b->Handle()] = b;
      return nullptr;
    }
    g_byHandle[b->Handle()] = b;
    return b->Handle();
  }
  return Resize(b, bytes, zero) ? h : nullptr;
}

LPVOID Lock(HGLOBAL h) {
  std::lock_guard<std::mutex> g(g_lock);
  Block *b = Find(h);
  if (!b) return nullptr;
  // Fixed blocks keep no lock count, so Lock and Unlock change nothing for them.
  if (!b->movable) return b->data;
  if (!b->data) {
    SetLastError(ERROR_DISCARDED);
    return nullptr;
  }
  // The count stops at GMEM_LOCKCOUNT, because Flags returns it in the low bits, beneath the flag
  // bits.
  if (b->locks < GMEM_LOCKCOUNT) ++b->locks;
  return b->data;
}

BOOL Unlock(HGLOBAL h) {
  std::lock_guard<std::mutex> g(g_lock);
  Block *b = Find(h);
  if (!b) return FALSE;
  if (!b->movable) return TRUE;
  if (b->locks == 0) {
    SetLastError(ERROR_NOT_LOCKED);
    return FALSE;
  }
  // FALSE has two meanings, told apart by the last error. After two locks, the first unlock gives
  // TRUE, the second FALSE with NO_ERROR, and a third FALSE with ERROR_NOT_LOCKED.
  if (--b->locks == 0) {
    SetLastError(NO_ERROR);
    return FALSE;
  }
  return TRUE;
}

// Gives the size asked for, not the capacity. 0 stands for a discarded or empty block as well as a
// bad handle, and only the bad handle sets an error.
SIZE_T Size(HGLOBAL h) {
  std::lock_guard<std::mutex> g(g_lock);
  Block *b = Find(h);
  return b ? b->size : 0;
}

UINT Flags(HGLOBAL h, UINT discardableFlag) {
  std::lock_guard<std::mutex> g(g_lock);
  Block *b = Find(h);
  if (!b) return GMEM_INVALID_HANDLE;
  UINT f = b->locks;
  if (b->discardable) f |= discardableFlag;
  if (b->movable && !b->data) f |= GMEM_DISCARDED;
  return f;
}

HGLOBAL HandleOf(LPCVOID p) {
  std::lock_guard<std::mutex> g(g_lock);
  // Only the start of the data is a key; a pointer into the middle of a block is not found.
  auto it = g_byData.find(p);
  if (it == g_byData.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return it->second->Handle();
}

// Returns null on success and the handle itself on failure. The lock count is not looked at, so a
// locked block is freed too.
HGLOBAL Free(HGLOBAL h) {
  if (!h) return nullptr;
  std::lock_guard<std::mutex> g(g_lock);
  Block *b = Find(h);
  if (!b) return h;
  g_byHandle.erase(h);
  if (b->data) {
    g_byData.erase(b->data);
    FreeData(b->data);
  }
  delete b;
  return nullptr;
}

// Local flags share the global values except LMEM_DISCARDABLE.
UINT LocalToGlobal(UINT f) {
  UINT g = f & ~UINT(LMEM_DISCARDABLE);
  if (f & LMEM_DISCARDABLE) g |= GMEM_DISCARDABLE;
  return g;
}

// Private heaps: every block remembered, so that validation and double frees
// are answered instead of corrupting memory.
struct Heap {
  std::mutex lock;
  std::unordered_map<void *, SIZE_T> blocks;
  SIZE_T maximum = 0;
  SIZE_T used = 0;
  DWORD options = 0;
};

std::mutex g_heapLock;
std::unordered_set<Heap *> &Heaps() {
  static std::unordered_set<Heap *> s;
  return s;
}
Heap *ProcessHeap() {
  // Created on first use and entered under g_heapLock, so this must not be called with that lock
  // held; HeapDestroy compares against it before locking.
  static Heap *h = [] {
    auto *p = new Heap;
    std::lock_guard<std::mutex> g(g_heapLock);
    Heaps().insert(p);
    return p;
  }();
  return h;
}

Heap *FindHeap(HANDLE h) {
  std::lock_guard<std::mutex> g(g_heapLock);
  auto *heap = static_cast<Heap *>(h);
  if (!Heaps().count(heap)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return heap;
}

void *HeapFailure(Heap *heap, DWORD flags) {
  // The flag counts whether given in this call or to HeapCreate. Without it the caller gets
  // nullptr and no last error is set here.
  if ((flags | heap->options) & HEAP_GENERATE_EXCEPTIONS) PlatRaiseException(STATUS_NO_MEMORY, 0);
  return nullptr;
}

} // namespace

namespace plat {

bool FailThisAllocation() {
  // Counts every call, armed or not. After PlatFailAllocation(3) the third call finds n equal to 3
  // and fails; the exchange puts the switch back to 0, so one allocation fails per setting.
  const DWORD n = ++g_allocations;
  DWORD at = g_failAt.load();
  return at != 0 && n == at && g_failAt.compare_exchange_strong(at, 0);
}

} // namespace plat

extern "C" {

HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes) { return Alloc(uFlags, dwBytes); }
HGLOBAL WINAPI GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags) { return ReAlloc(hMem, dwBytes, uFlags); }
LPVOID WINAPI GlobalLock(HGLOBAL hMem) { return Lock(hMem); }
BOOL WINAPI GlobalUnlock(HGLOBAL hMem) { return Unlock(hMem); }
SIZE_T WINAPI GlobalSize(HGLOBAL hMem) { return Size(hMem); }
UINT WINAPI GlobalFlags(HGLOBAL hMem) { return Flags(hMem, GMEM_DISCARDABLE); }
HGLOBAL WINAPI GlobalHandle(LPCVOID pMem) { return HandleOf(pMem); }
HGLOBAL WINAPI GlobalFree(HGLOBAL hMem) { return Free(hMem); }

void WINAPI GlobalMemoryStatus(LPMEMORYSTATUS st) {
  if (!st) return;
  struct sysinfo si {};
  sysinfo(&si);
  SIZE_T unit = si.mem_unit ? si.mem_unit : 1;
  st->dwLength = sizeof(MEMORYSTATUS);
  st->dwTotalPhys = SIZE_T(si.totalram) * unit;
  st->dwAvailPhys = SIZE_T(si.freeram + si.bufferram) * unit;
  st->dwTotalPageFile = SIZE_T(si.totalram + si.totalswap) * unit;
  st->dwAvailPageFile = SIZE_T(si.freeram + si.bufferram + si.freeswap) * unit;
  st->dwTotalVirtual = SIZE_T(0x7FFFFFFE0000ULL);
  st->dwAvailVirtual = SIZE_T(0x7FFFFFFE0000ULL) - SIZE_T(si.totalram - si.freeram) * unit / 4;
  {
    std::lock_guard<std::mutex> g(g_memoryFiguresLock);
    if (g_memoryFigures.set) {
      st->dwAvailPhys = SIZE_T(g_memoryFigures.availPhys);
      st->dwAvailPageFile = SIZE_T(g_memoryFigures.availPageFile);
      // Set figures may exceed the host's totals; raising the totals keeps the load percentage
      // below from going under 0.
      st->dwTotalPhys = std::max(st->dwTotalPhys, st->dwAvailPhys);
      st->dwTotalPageFile = std::max(st->dwTotalPageFile, st->dwAvailPageFile);
    }
  }
  st->dwMemoryLoad =
      st->dwTotalPhys ? DWORD(100 - (st->dwAvailPhys * 100) / st->dwTotalPhys) : 0;
}

void PlatSetMemoryStatus(ULONGLONG availablePhysical, ULONGLONG availablePageFile) {
  std::lock_guard<std::mutex> g(g_memoryFiguresLock);
  g_memoryFigures = MemoryFigures{true, availablePhysical, availablePageFile};
}

void PlatUseHostMemoryStatus(void) {
  std::lock_guard<std::mutex> g(g_memoryFiguresLock);
  g_memoryFigures = MemoryFigures{};
}

HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes) { return Alloc(LocalToGlobal(uFlags), uBytes); }
HLOCAL WINAPI LocalReAlloc(HLOCAL hMem, SIZE_T uBytes, UINT uFlags) {
  return ReAlloc(hMem, uBytes, LocalToGlobal(uFlags));
}
LPVOID WINAPI LocalLock(HLOCAL hMem) { return Lock(hMem); }
BOOL WINAPI LocalUnlock(HLOCAL hMem) { return Unlock(hMem); }
SIZE_T WINAPI LocalSize(HLOCAL hMem) { return Size(hMem); }
UINT WINAPI LocalFlags(HLOCAL hMem) { return Flags(hMem, LMEM_DISCARDABLE); }
HLOCAL WINAPI LocalHandle(LPCVOID pMem) { return HandleOf(pMem); }
HLOCAL WINAPI LocalFree(HLOCAL hMem) { return Free(hMem); }

HANDLE WINAPI HeapCreate(DWORD flOptions, SIZE_T, SIZE_T dwMaximumSize) {
  auto *heap = new Heap;
  heap->options = flOptions;
  heap->maximum = dwMaximumSize;
  std::lock_guard<std::mutex> g(g_heapLock);
  Heaps().insert(heap);
  return heap;
}

BOOL WINAPI HeapDestroy(HANDLE hHeap) {
  Heap *heap = FindHeap(hHeap);
  if (!heap) return FALSE;
  if (heap == ProcessHeap()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  {
    std::lock_guard<std::mutex> g(g_heapLock);
    // Once out of the set the heap is no longer found by later calls; its remaining blocks are
    // freed with it.
    Heaps().erase(heap);
  }
  for (auto &kv : heap->blocks) std::free(kv.first);
  delete heap;
  return TRUE;
}

HANDLE WINAPI GetProcessHeap(void) { return ProcessHeap(); }

LPVOID WINAPI HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes) {
  Heap *heap = FindHeap(hHeap);
  if (!heap) return nullptr;
  std::lock_guard<std::mutex> g(heap->lock);
  if (TooBig(dwBytes) || (heap->maximum && heap->used + dwBytes > heap->maximum) || FailThisAllocation())
    return HeapFailure(heap, dwFlags);
  // A request for 0 bytes allocates 1, so the caller gets a unique pointer, while the recorded
  // size stays 0.
  void *p = (dwFlags & HEAP_ZERO_MEMORY) ? std::calloc(1, dwBytes ? dwBytes : 1) : std::malloc(dwBytes ? dwBytes : 1);
  if (!p) return HeapFailure(heap, dwFlags);
  heap->blocks[p] = dwBytes;
  heap->used += dwBytes;
  return p;
}

LPVOID WINAPI HeapReAlloc(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem, SIZE_T dwBytes) {
  Heap *heap = FindHeap(hHeap);
  if (!heap) return nullptr;
  std::lock_guard<std::mutex> g(heap->lock);
  auto it = heap->blocks.find(lpMem);
  if (it == heap->blocks.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  SIZE_T old = it->second;
  if (dwFlags & HEAP_REALLOC_IN_PLACE_ONLY) {
    if (dwBytes > old) return HeapFailure(heap, dwFlags);
    heap->used -= old - dwBytes;
    it->second = dwBytes;
    return lpMem;
  }
  // The old size is taken off first: with a maximum of 100, 90 in use and a block of 40, growing
  // to 50 fits exactly and 60 is refused. On failure the old block stays valid.
  if (TooBig(dwBytes) || (heap->maximum && heap->used - old + dwBytes > heap->maximum) || FailThisAllocation())
    return HeapFailure(heap, dwFlags);
  void *p = std::malloc(dwBytes ? dwBytes : 1);
  if (!p) return HeapFailure(heap, dwFlags);
  std::memcpy(p, lpMem, std::min(old, dwBytes));
  if (dwBytes > old && (dwFlags & HEAP_ZERO_MEMORY)) std::memset(static_cast<BYTE *>(p) + old, 0, dwBytes - old);
  heap->blocks.erase(it);
  std::free(lpMem);
  heap->blocks[p] = dwBytes;
  heap->used = heap->used - old + dwBytes;
  return p;
}

SIZE_T WINAPI HeapSize(HANDLE hHeap, DWORD, LPCVOID lpMem) {
  Heap *heap = FindHeap(hHeap);
  if (!heap) return SIZE_T(-1);
  std::lock_guard<std::mutex> g(heap->lock);
  auto it = heap->blocks.find(const_cast<void *>(lpMem));
  return it == heap->blocks.end() ? SIZE_T(-1) : it->second;
}

BOOL WINAPI HeapValidate(HANDLE hHeap, DWORD, LPCVOID lpMem) {
  Heap *heap = FindHeap(hHeap);
  if (!heap) return FALSE;
  // Without a pointer only the handle is checked, not each block.
  if (!lpMem) return TRUE;
  std::lock_guard<std::mutex> g(heap->lock);
  return heap->blocks.count(const_cast<void *>(lpMem)) ? TRUE : FALSE;
}

BOOL WINAPI HeapFree(HANDLE hHeap, DWORD, LPVOID lpMem) {
  Heap *heap = FindHeap(hHeap);
  if (!heap) return FALSE;
  if (!lpMem) return TRUE;
  std::lock_guard<std::mutex> g(heap->lock);
  auto it = heap->blocks.find(lpMem);
  // A second free of the same pointer ends here, as its entry is gone.
  if (it == heap->blocks.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  heap->used -= it->second;
  heap->blocks.erase(it);
  std::free(lpMem);
  return TRUE;
}

void PlatSetMemoryLimit(SIZE_T maxBlockBytes) { g_limit = maxBlockBytes; }

void PlatFailAllocation(DWORD nth) {
  // The count is cleared before the switch is set; otherwise an old count could match nth too
  // early.
  g_allocations = 0;
  g_failAt = nth;
}

DWORD PlatAllocationCount(void) { return g_allocations.load(); }

// Calls made here share the count with global, local and heap allocations, and TRUE means the
// allocation is to fail.
BOOL PlatFailNothrowNew(void) { return FailThisAllocation(); }

} // extern "C"

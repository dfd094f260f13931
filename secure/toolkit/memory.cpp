// The toolkit's memory and string hooks.
#include "memory.h"

#include <cstdlib>
#include <cstring>

namespace qxcrypto {
namespace {

// Hands out heap blocks from a replaceable allocator pair and offers small copy, compare, wipe and
// string helpers. A header in front of each block records its size; MemSize, MemRealloc and
// MemFree step back to it, so they accept only pointers that came from MemAlloc or MemRealloc.
void *HeapAllocate(size_t bytes) { return std::malloc(bytes); }
void HeapRelease(void *raw) { std::free(raw); }

ToolkitAllocator activeAllocator = {HeapAllocate, HeapRelease};

struct BlockHeader {
  uint32_t size;
};
static_assert(sizeof(BlockHeader) <= kMemBlockHeader);

BlockHeader *HeaderOf(void *block) {
  return reinterpret_cast<BlockHeader *>(static_cast<unsigned char *>(block) - kMemBlockHeader);
}

} // namespace

ToolkitAllocator ToolkitSetAllocator(ToolkitAllocator allocator) {
  ToolkitAllocator previous = activeAllocator;
  // The pair is taken only when complete; otherwise the heap pair returns. Blocks still live at a
  // switch will be released through the new pair.
  if (allocator.allocate && allocator.release) activeAllocator = allocator;
  else activeAllocator = {HeapAllocate, HeapRelease};
  return previous;
}

void MemFill(void *block, int value, uint32_t count) {
  if (count) std::memset(block, value, count);
}

uint32_t MemCopy(void *to, const void *from, uint32_t count) {
  if (count) std::memcpy(to, from, count);
  return count;
}

void MemMove(void *to, const void *from, uint32_t count) {
  if (count) std::memmove(to, from, count);
}

int MemCompare(const void *a, const void *b, uint32_t count) {
  const unsigned char *x = static_cast<const unsigned char *>(a);
  const unsigned char *y = static_cast<const unsigned char *>(b);
  for (uint32_t i = 0; i < count; ++i) {
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  }
  return 0;
}

void *MemAlloc(uint32_t count) {
  // A request for 0 bytes becomes a 1-byte block, and MemSize then reports 1.
  if (count == 0) count = 1;
  void *raw = activeAllocator.allocate(kMemBlockHeader + size_t(count));
  if (!raw) return nullptr;
  void *block = static_cast<unsigned char *>(raw) + kMemBlockHeader;
  HeaderOf(block)->size = count;
  return block;
}

void *MemRealloc(void *block, uint32_t count) {
  if (!block) return MemAlloc(count);
  uint32_t oldSize = HeaderOf(block)->size;
  void *fresh = MemAlloc(count);
  if (fresh) std::memcpy(fresh, block, oldSize < count ? oldSize : count);
  // The old block is wiped and freed even when the new allocation failed, so the caller must drop
  // the old pointer either way.
  MemWipeFree(block, oldSize);
  return fresh;
}

void MemFree(void *block) {
  if (!block) return;
  void *raw = HeaderOf(block);
  // Only the header is wiped here; secret contents need MemWipeFree.
  MemWipe(raw, kMemBlockHeader);
  activeAllocator.release(raw);
}

uint32_t MemSize(const void *block) {
  return HeaderOf(const_cast<void *>(block))->size;
}

void MemWipe(void *block, size_t count) {
  if (!block || !count) return;
  std::memset(block, 0, count);
  // Keeps the stores: the block is about to be freed or reused.
  __asm__ __volatile__("" : : "r"(block) : "memory");
}

void MemWipeFree(void *block, uint32_t count) {
  if (!block) return;
  MemWipe(block, count);
  MemFree(block);
}

uint32_t StrLength(const char *text) { return static_cast<uint32_t>(std::strlen(text)); }

uint32_t StrCopy(char *to, const char *text) {
  // Counts the terminator: "abc" copies and returns 4, and the destination needs that room.
  uint32_t n = StrLength(text) + 1;
  std::memcpy(to, text, n);
  return n;
}

} // namespace qxcrypto

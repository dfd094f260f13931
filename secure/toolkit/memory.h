// Memory and string hooks that the whole toolkit calls. Blocks come from a
// replaceable allocator; every block carries its size so that a reallocation
// can copy and wipe the old contents before freeing them.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qxcrypto {

// The allocator behind the hooks. release receives exactly what allocate
// returned; the toolkit has wiped the whole raw block when it held secrets.
struct ToolkitAllocator {
  void *(*allocate)(size_t bytes);
  void (*release)(void *raw);
};

// Installs an allocator ({nullptr, nullptr}: the standard heap) and returns
// the one installed before. For tests that watch what is freed.
ToolkitAllocator ToolkitSetAllocator(ToolkitAllocator allocator);

// Bytes the toolkit keeps in front of each block it hands out.
inline constexpr size_t kMemBlockHeader = 16;

void MemFill(void *block, int value, uint32_t count);
uint32_t MemCopy(void *to, const void *from, uint32_t count);
void MemMove(void *to, const void *from, uint32_t count);
// 0 when equal (or count 0), else -1 or 1 by the first differing byte (unsigned).
int MemCompare(const void *a, const void *b, uint32_t count);
// count bytes (1 when count is 0); NULL when memory is short.
void *MemAlloc(uint32_t count);
// NULL block: a fresh allocation. Otherwise allocates count bytes (1 when 0),
// copies what fits, wipes and frees the old block. On failure the old block is
// wiped and freed and NULL returned.
void *MemRealloc(void *block, uint32_t count);
// Frees a block of MemAlloc/MemRealloc; NULL is ignored. Does not wipe the
// caller's bytes: wipe first what held secrets.
void MemFree(void *block);
// Bytes of a block of MemAlloc/MemRealloc.
uint32_t MemSize(const void *block);
// Zero-fills in a way the compiler keeps.
void MemWipe(void *block, size_t count);
// Wipes count bytes, then frees.
void MemWipeFree(void *block, uint32_t count);

uint32_t StrLength(const char *text);
// Copies text with its terminator; returns its length plus 1.
uint32_t StrCopy(char *to, const char *text);

} // namespace qxcrypto

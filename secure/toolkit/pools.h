// Object pools and secure buffers: the memory an algorithm or key object owns,
// wiped and freed in one step when the object goes.
#pragma once
#include <cstdint>

namespace qxcrypto {

// Takes a block whose owner installed it; releases it completely (the pool
// neither wipes nor frees such a block).
using ReleaseFunction = void (*)(void *block);

// One pool entry. 12 bytes with 32-bit pointers; 24 here.
struct PoolEntry {
  void *block;              // NULL once released
  uint32_t size;            // bytes
  ReleaseFunction release;  // NULL for plain blocks
};

// The first field of AlgorithmObject and KeyObject.
struct ObjectPool {
  uint32_t count;       // entries in use
  uint32_t capacity;    // entries allocated
  PoolEntry *entries;   // heap array of capacity entries
};

// A method context: one block owned by a handler.
struct SecureBuffer {
  void *block;
  uint32_t size;
  ReleaseFunction release;  // called before the block is wiped, or NULL
};

// Allocates size bytes and records them. 0; 0x206 when the allocation fails;
// when recording fails the block is wiped and freed, *out is NULL and the
// recording's code is returned.
int32_t PoolAlloc(ObjectPool *pool, void **out, uint32_t size);
// PoolAlloc, then copies size bytes from source.
int32_t PoolAllocCopy(ObjectPool *pool, void **out, const void *source, uint32_t size);
// Records a block; the entry array grows by 10 entries when full.
int32_t PoolAdd(ObjectPool *pool, void *block, uint32_t size, ReleaseFunction release);
// Reallocates *block (recorded or not) to size bytes and records the result.
// On failure the old block is gone (wiped and freed), *block is NULL: 0x206.
int32_t PoolRealloc(ObjectPool *pool, void **block, uint32_t size);
// Hands blocks with a release function to it; wipes and frees the others.
// count := 0, the entry array stays.
void PoolReleaseAll(ObjectPool *pool);
// PoolReleaseAll, then frees the entry array.
void PoolDestroy(ObjectPool *pool);

// Calls the release function when there is one, wipes, frees; an empty buffer after.
void SecureBufferRelease(SecureBuffer *buffer);
// Calls the release function when there is one; a different size wipes the
// old contents and reallocates. 0; 0x206 when reallocation fails (empty buffer).
int32_t SecureBufferResize(SecureBuffer *buffer, uint32_t size);

} // namespace qxcrypto

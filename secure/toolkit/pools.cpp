// Object pools and secure buffers.
#include "pools.h"

#include "codes.h"
#include "memory.h"

namespace qxcrypto {

// On success the pool owns the block and PoolReleaseAll wipes and frees it; the caller only
// borrows the pointer.
int32_t PoolAlloc(ObjectPool *pool, void **out, uint32_t size) {
  *out = nullptr;
  void *block = MemAlloc(size);
  if (!block) return kErrNoMemory;
  int32_t rc = PoolAdd(pool, block, size, nullptr);
  if (rc != kOk) {
    // No entry records the block, so it must be freed here or it would leak.
    MemWipeFree(block, size);
    return rc;
  }
  *out = block;
  return kOk;
}

int32_t PoolAllocCopy(ObjectPool *pool, void **out, const void *source, uint32_t size) {
  int32_t rc = PoolAlloc(pool, out, size);
  if (rc == kOk) MemCopy(*out, source, size);
  return rc;
}

int32_t PoolAdd(ObjectPool *pool, void *block, uint32_t size, ReleaseFunction release) {
  // A full array grows to count + 10: an empty pool gets 10 entries, the eleventh block makes it
  // 20. Growth moves the array, so a pointer to a PoolEntry does not survive it.
  if (pool->count + 1 > pool->capacity) {
    uint32_t capacity = pool->count + 10;
    auto *entries = static_cast<PoolEntry *>(MemAlloc(capacity * sizeof(PoolEntry)));
    // The pool is unchanged here and the block stays with the caller, which is why PoolAlloc and
    // PoolRealloc free it themselves.
    if (!entries) return kErrNoMemory;
    uint32_t oldBytes = pool->capacity * uint32_t(sizeof(PoolEntry));
    MemCopy(entries, pool->entries, pool->count * uint32_t(sizeof(PoolEntry)));
    MemWipeFree(pool->entries, oldBytes);
    pool->entries = entries;
    pool->capacity = capacity;
  }
  pool->entries[pool->count++] = PoolEntry{block, size, release};
  return kOk;
}

int32_t PoolRealloc(ObjectPool *pool, void **block, uint32_t size) {
  PoolEntry *entry = nullptr;
  // A failed reallocation leaves an entry with a null block, so a null *block must not be searched
  // for; its new block gets an entry of its own.
  if (*block) {
    for (uint32_t i = 0; i < pool->count; ++i) {
      if (pool->entries[i].block == *block) {
        entry = &pool->entries[i];
        break;
      }
    }
  }
  void *fresh = MemRealloc(*block, size);
  *block = fresh;
  if (!fresh) {
    // The slot stays but is emptied, so PoolReleaseAll skips it instead of freeing a block that is
    // gone.
    if (entry) entry->block = nullptr;
    return kErrNoMemory;
  }
  if (entry) {
    entry->block = fresh;
    entry->size = size;
    return kOk;
  }
  int32_t rc = PoolAdd(pool, fresh, size, nullptr);
  if (rc != kOk) {
    MemWipeFree(fresh, size);
    *block = nullptr;
  }
  return rc;
}

void PoolReleaseAll(ObjectPool *pool) {
  for (uint32_t i = 0; i < pool->count; ++i) {
    PoolEntry &entry = pool->entries[i];
    if (!entry.block) continue;
    if (entry.release) entry.release(entry.block);
    else MemWipeFree(entry.block, entry.size);
    entry.block = nullptr;
  }
  pool->count = 0;
}

void PoolDestroy(ObjectPool *pool) {
  PoolReleaseAll(pool);
  MemWipeFree(pool->entries, pool->capacity * uint32_t(sizeof(PoolEntry)));
  pool->entries = nullptr;
  pool->capacity = 0;
}

void SecureBufferRelease(SecureBuffer *buffer) {
  // This runs before the wipe because a release function may follow pointers stored in the block,
  // as RandomStateRelease does.
  if (buffer->release && buffer->block) buffer->release(buffer->block);
  MemWipeFree(buffer->block, buffer->size);
  buffer->block = nullptr;
  buffer->size = 0;
}

int32_t SecureBufferResize(SecureBuffer *buffer, uint32_t size) {
  if (buffer->release && buffer->block) buffer->release(buffer->block);
  if (buffer->block && buffer->size == size) return kOk;
  // Wiped first, since reallocation may move the block and give up the old place with its
  // contents.
  MemWipe(buffer->block, buffer->size);
  buffer->block = MemRealloc(buffer->block, size);
  if (!buffer->block) {
    buffer->size = 0;
    return kErrNoMemory;
  }
  buffer->size = size;
  return kOk;
}

} // namespace qxcrypto

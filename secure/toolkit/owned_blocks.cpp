// The owned-block list.
#include "owned_blocks.h"

#include <cstddef>

#include "memory.h"

namespace qxcrypto {
namespace {

// The header has the layout of an object pool, whose growth it shares.
ObjectPool *AsPool(OwnedBlockList *list) { return reinterpret_cast<ObjectPool *>(list); }
// These checks guard the cast above: if either structure changes in size or moves its entries, the
// build stops instead of PoolAdd writing through a wrong layout.
static_assert(sizeof(OwnedBlockList) == sizeof(ObjectPool));
static_assert(offsetof(OwnedBlockList, entries) == offsetof(ObjectPool, entries));

} // namespace

int32_t OwnedBlockListCreate(OwnedBlockList **holder) {
  auto *list = static_cast<OwnedBlockList *>(MemAlloc(sizeof(OwnedBlockList)));
  if (!list) return kOwnedBlockNoMemory;
  *list = OwnedBlockList{};
  *holder = list;
  return 0;
}

int32_t OwnedBlockListDestroy(OwnedBlockList **holder) {
  OwnedBlockList *list = *holder;
  if (!list) return 0;
  // The blocks go first, because the entry array freed next holds the only pointers the list has
  // to them.
  OwnedBlockListReleaseAll(list, false);
  MemFree(list->entries);
  MemFree(list);
  *holder = nullptr;
  return 0;
}

void OwnedBlockListReleaseAll(OwnedBlockList *list, bool wipe) {
  for (uint32_t i = 0; i < list->count; ++i) {
    PoolEntry &entry = list->entries[i];
    if (!entry.block) continue;
    // A release function gets just the block, so wipe has no effect on such entries.
    if (entry.release) {
      entry.release(entry.block);
    } else {
      if (wipe) MemWipe(entry.block, entry.size);
      MemFree(entry.block);
    }
    entry.block = nullptr;
  }
  list->count = 0;
}

int32_t OwnedBlockListAlloc(OwnedBlockList *list, uint32_t size, void **out) {
  void *block = MemAlloc(size);
  if (!block) return kOwnedBlockNoMemory;
  int32_t rc = OwnedBlockListAdd(list, size, block);
  // The list did not take the block, so it is freed here; *out keeps its old value.
  if (rc != 0) {
    MemFree(block);
    return rc;
  }
  *out = block;
  return 0;
}

int32_t OwnedBlockListAllocCopy(OwnedBlockList *list, uint32_t size, const void *source, void **out) {
  int32_t rc = OwnedBlockListAlloc(list, size, out);
  if (rc == 0) MemCopy(*out, source, size);
  return rc;
}

int32_t OwnedBlockListAdd(OwnedBlockList *list, uint32_t size, void *block) {
  return OwnedBlockListAddWithRelease(list, size, block, nullptr);
}

int32_t OwnedBlockListAddWithRelease(OwnedBlockList *list, uint32_t size, void *block, ReleaseFunction release) {
  // Every PoolAdd failure is reported as 600, whatever code it returned. A null release marks a
  // plain block, which OwnedBlockListReleaseAll frees with MemFree.
  return PoolAdd(AsPool(list), block, size, release) == 0 ? 0 : kOwnedBlockNoMemory;
}

} // namespace qxcrypto

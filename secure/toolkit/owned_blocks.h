// The owned-block list: small blocks allocated while an encoding is built
// and released all at once when it has been written out.
#pragma once
#include <cstdint>

#include "pools.h"

namespace qxcrypto {

// The list's only error: the header, a block or a larger entry array could
// not be allocated.
inline constexpr int32_t kOwnedBlockNoMemory = 600;

// Allocated on its own and reached through the holder's pointer. The entries
// have the layout of the object pools' (12 bytes with 32-bit pointers).
struct OwnedBlockList {
  uint32_t count;      // entries in use
  uint32_t capacity;   // entries allocated
  PoolEntry *entries;  // NULL blocks are released entries
};

// Allocates a zeroed header into *holder. 0 or 600.
int32_t OwnedBlockListCreate(OwnedBlockList **holder);
// Releases every entry without wiping, frees the array and the header;
// *holder := NULL. 0.
int32_t OwnedBlockListDestroy(OwnedBlockList **holder);
// Releases every entry (wiping the plain blocks first when wipe is set);
// count := 0, the entry array stays.
void OwnedBlockListReleaseAll(OwnedBlockList *list, bool wipe);
// Allocates size bytes into *out and records them. 0; 600 when the
// allocation fails; when recording fails the block is freed.
int32_t OwnedBlockListAlloc(OwnedBlockList *list, uint32_t size, void **out);
int32_t OwnedBlockListAllocCopy(OwnedBlockList *list, uint32_t size, const void *source, void **out);
// Records a block allocated elsewhere. 0; 600 when the array cannot grow (the
// block is then neither recorded nor freed).
int32_t OwnedBlockListAdd(OwnedBlockList *list, uint32_t size, void *block);
int32_t OwnedBlockListAddWithRelease(OwnedBlockList *list, uint32_t size, void *block, ReleaseFunction release);

} // namespace qxcrypto

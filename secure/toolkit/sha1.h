// SHA-1: the context, the engine, its compression forms and the method table.
#pragma once
#include <cstddef>
#include <cstdint>

#include "framework.h"

namespace qxcrypto {

// Compression forms; the context keeps the chosen one as an index.
enum Sha1Form : uint32_t {
  kSha1FormNone = 0,        // not chosen (exported state): chosen again on use
  kSha1FormRotate = 1,      // byte order by rotations and masks
  kSha1FormInterleaved = 2, // byte-swapped loads inside the first sixteen rounds
  kSha1FormExpanded = 3,    // whole 80-word schedule first; by length in bytes
  kSha1FormScheduled = 4,   // sixteen words swapped into a schedule first
};

// The method context (100 bytes; also the exported state layout).
struct Sha1Context {
  uint32_t h[5];
  uint32_t countHigh;  // bytes absorbed, upper word
  uint32_t countLow;   // bytes absorbed, lower word
  uint8_t block[64];   // partial block
  uint32_t compress;   // Sha1Form index (never a code address: it is exported)
  uint32_t reserved;   // passed to the compression, unused
};
static_assert(sizeof(Sha1Context) == 100);
static_assert(offsetof(Sha1Context, h) == 0);
static_assert(offsetof(Sha1Context, countHigh) == 20);
static_assert(offsetof(Sha1Context, countLow) == 24);
static_assert(offsetof(Sha1Context, block) == 28);
static_assert(offsetof(Sha1Context, compress) == 92);
static_assert(offsetof(Sha1Context, reserved) == 96);

inline constexpr uint32_t kSha1ContextSize = 100;
inline constexpr uint32_t kSha1DigestSize = 20;

// The form for a processor class.
Sha1Form Sha1FormForClass(uint32_t cpuClass);
// Processes the 64-byte blocks from first to last (address of the last
// block's first byte) with the given form.
void Sha1Compress(Sha1Form form, Sha1Context *context, const uint8_t *first, const uint8_t *last);

void Sha1Init(Sha1Context *context);
void Sha1Update(Sha1Context *context, const uint8_t *data, uint32_t length);
// Writes 20 bytes and starts the context again.
void Sha1Final(Sha1Context *context, uint8_t out[20]);

// The SHA-1 method (direction 0, no key) and its function table.
extern const DigestMethodTable Sha1MethodTable;
extern const AlgorithmMethod Sha1Method;

} // namespace qxcrypto

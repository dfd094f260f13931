// Primitives of the SHA-1 based random generator: the function G, the seed
// part of the generator's state with its seeding step, and big-endian words.
#pragma once
#include <cstddef>
#include <cstdint>

#include "sha1.h"

namespace qxcrypto {

struct RngSeedPart;

// Hash operations over the generator's SHA-1 context.
struct RngHashOps {
  void (*update)(RngSeedPart *state, const uint8_t *data, uint32_t length);
  void (*final)(RngSeedPart *state, uint8_t *out);
};

inline constexpr int32_t kRngBlockLength = 20;

// The first fields of the generator's state. 92 bytes with 32-bit pointers.
struct RngSeedPart {
  int32_t newSeed;          // 1 after a seeding step, until the generator takes it
  uint32_t countdown;       // 2 after init; decremented by each seeding step
  int32_t blockLength;      // 20
  uint8_t *key;             // XKEY: the first area
  uint8_t *third;           // the third area (read by nothing)
  uint8_t *second;          // the second area (read by nothing)
  uint32_t reserved;        // cleared with newSeed
  const RngHashOps *hash;
  uint8_t areas[3][kRngBlockLength];
};

void RngStateInit(RngSeedPart *state, int32_t blockLength, uint8_t *area);
// Mixes data into the pending seed; the key in use goes first once a seed has
// been consumed. Returns 0.
int32_t RngSeedMix(RngSeedPart *state, const uint8_t *data, uint32_t length);
// G(t, c): the SHA-1 compression of c (b <= 64 bytes, zero-padded to 64) from
// the chaining value t (NULL: the standard initial value). The context is left
// initialised. Method code 5 when b exceeds 64.
int32_t RngG(Sha1Context *context, const uint8_t *t, const uint8_t *c, uint32_t b, uint8_t out[20]);

void LoadBigEndianWord(uint32_t *out, const uint8_t *bytes);
void StoreBigEndianWords(uint8_t *out, const uint32_t *words, uint32_t count);

} // namespace qxcrypto

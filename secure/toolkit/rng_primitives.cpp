// The function G of the random generator and its seeding step.
#include "rng_primitives.h"

#include "codes.h"
#include "memory.h"

namespace qxcrypto {

// The area must hold three blocks: with length 20 the key is at 0, third at 20 and second at 40.
// Only the key is cleared.
void RngStateInit(RngSeedPart *state, int32_t blockLength, uint8_t *area) {
  state->reserved = 0;
  state->countdown = 2;
  state->blockLength = blockLength;
  state->newSeed = 0;
  state->key = area;
  state->second = area + 2 * blockLength;
  state->third = area + blockLength;
  MemFill(state->key, 0, uint32_t(blockLength));
}

int32_t RngSeedMix(RngSeedPart *state, const uint8_t *data, uint32_t length) {
  // The countdown reaches 0 at the second seeding, so the first never mixes in the all-zero key.
  // Seed, generate, seed mixes the key in; two seedings in a row do not, as newSeed is still 1.
  if (state->countdown > 0) --state->countdown;
  // Once a seed has been turned into the key, the key goes into the next one.
  if (state->countdown == 0 && state->newSeed == 0) state->hash->update(state, state->key, uint32_t(state->blockLength));
  state->hash->update(state, data, length);
  state->newSeed = 1;
  return kOk;
}

int32_t RngG(Sha1Context *context, const uint8_t *t, const uint8_t *c, uint32_t b, uint8_t out[20]) {
  if (b > 64) return kMethodBadData;
  Sha1Init(context);
  if (t) {
    for (int k = 0; k < 5; ++k) LoadBigEndianWord(&context->h[k], t + 4 * k);
  }
  uint8_t block[64] = {};
  MemCopy(block, c, b);
  // Exactly 64 bytes make one full block, so it is compressed at once and h holds the result
  // without SHA-1's padding or length.
  Sha1Update(context, block, 64);
  StoreBigEndianWords(out, context->h, 5);
  MemWipe(block, sizeof block);
  // Drops the chaining value and leaves the shared context ready for new seed material.
  Sha1Init(context);
  return kOk;
}

void LoadBigEndianWord(uint32_t *out, const uint8_t *bytes) {
  *out = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

void StoreBigEndianWords(uint8_t *out, const uint32_t *words, uint32_t count) {
  for (uint32_t k = 0; k < count; ++k) {
    out[4 * k] = uint8_t(words[k] >> 24);
    out[4 * k + 1] = uint8_t(words[k] >> 16);
    out[4 * k + 2] = uint8_t(words[k] >> 8);
    out[4 * k + 3] = uint8_t(words[k]);
  }
}

} // namespace qxcrypto

// The toolkit's random generator: the FIPS 186-2 construction over SHA-1,
// its info type, handler, method and chooser, and the making of a generator
// seeded from the operating system's random source.
#pragma once
#include <cstddef>
#include <cstdint>

#include "framework.h"
#include "mp.h"
#include "rng_primitives.h"
#include "sha1.h"

namespace qxcrypto {

// Parameter of the random info type (NULL: the plain generator). Four 32-bit
// words with 32-bit pointers.
struct RandomParams {
  const uint8_t *modulus;   // q, big-endian; outputs then lie in 1..q-1
  uint32_t modulusLength;
  const uint8_t *xseed;     // optional XSEED, 20 to 64 bytes
  uint32_t xseedLength;     // 0 or 20 to 64
};

// The method context (212 bytes with 32-bit pointers; larger here).
struct RandomState {
  RngSeedPart seed;
  Sha1Context hash;      // accumulates seed material
  MpInt modulus;         // empty without a modulus
  uint8_t *xseed;        // heap copy, wiped before it is freed
  uint32_t xseedLength;
};

inline constexpr uint32_t kXseedMin = 20;
inline constexpr uint32_t kXseedMax = 64;

// Info type of the generator (parameter: RandomParams or NULL).
extern const AlgorithmInfoType RandomInfoTypeRecord;
int32_t RandomInfoType(const AlgorithmInfoType **out);

// Method functions.
int32_t RandomInit(RandomState *state, const RandomParams *parameters);
int32_t RandomGenerate(RandomState *state, uint8_t *out, uint32_t length);
void RandomStateRelease(void *state);

extern const RandomMethodTable RandomMethodTableSha1;
extern const AlgorithmMethod RandomMethod;
// Chooser of random objects: the SHA-1 generator alone.
extern const AlgorithmMethod *const RandomChooser[];

// Bytes taken from the operating system's random source for each seeding.
inline constexpr uint32_t kSystemSeedBytes = 32;

// Mixes kSystemSeedBytes bytes of the operating system's random source into
// an initialised random object. 0x208 when the source fails.
int32_t RandomObjectSeedFromSystem(AlgorithmObject *object, void *pollContext);
// Makes a random object with parameters (NULL: the plain generator), binds
// the generator of RandomChooser and seeds it from the operating system. On
// any failure (also of the random source) *out is NULL and nothing is kept.
int32_t RandomObjectMake(AlgorithmObject **out, const RandomParams *parameters, void *pollContext);

} // namespace qxcrypto

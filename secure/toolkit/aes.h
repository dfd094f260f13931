// AES block cipher (FIPS 197): key contexts, the two block-function forms and
// the streaming CBC context of the AES-CBC methods.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qxcrypto {

struct AesKeyContext;

// (key context, output block, input block) -> method-level result; output and
// input may be the same 16 bytes.
using AesBlockFunction = int32_t (*)(AesKeyContext* key, uint8_t* out, const uint8_t* in);

inline constexpr size_t kAesBlockSize = 16;
inline constexpr int32_t kAesMaxRounds = 14;

// One keyed direction. The MMX form records its table addresses in the two
// table fields on every call; the table form never reads them. The layout
// carries pointers, so it is larger than the 32-bit record it mirrors.
struct AesKeyContext {
  int32_t rounds;               // Nr: 10, 12 or 14
  int32_t keyLength;            // key length in bytes as given to AesSetKey
  const void* mmxRoundTable;
  const void* mmxLastRoundTable;
  uint8_t roundKeys[kAesMaxRounds + 1][kAesBlockSize];  // FIPS 197 words, MSB first
  AesBlockFunction encryptBlock;
  AesBlockFunction decryptBlock;
};
static_assert(offsetof(AesKeyContext, rounds) == 0);
static_assert(offsetof(AesKeyContext, keyLength) == 4);
static_assert(offsetof(AesKeyContext, mmxRoundTable) == 8);
static_assert(offsetof(AesKeyContext, mmxLastRoundTable) == 8 + sizeof(void*));
static_assert(offsetof(AesKeyContext, roundKeys) == 8 + 2 * sizeof(void*));
static_assert(offsetof(AesKeyContext, encryptBlock) == 8 + 2 * sizeof(void*) + 240);
static_assert(offsetof(AesKeyContext, decryptBlock) == 8 + 3 * sizeof(void*) + 240);
static_assert(sizeof(AesKeyContext) == 8 + 4 * sizeof(void*) + 240);

// Method context of the AES-CBC methods. Its size is what those methods
// report; with 8-byte pointers in the key context it differs from the size of
// the 32-bit build.
struct AesCbcContext {
  uint8_t iv[kAesBlockSize];       // restored into chain at every reset
  uint8_t chain[kAesBlockSize];    // last ciphertext block
  uint8_t pending[kAesBlockSize];  // input not yet processed
  uint32_t pendingCount;           // 0-15, or 16 while a block is held back
  int32_t paddingMode;             // hold-back rule of the decryption loop
  AesKeyContext key;
};
static_assert(offsetof(AesCbcContext, iv) == 0);
static_assert(offsetof(AesCbcContext, chain) == 16);
static_assert(offsetof(AesCbcContext, pending) == 32);
static_assert(offsetof(AesCbcContext, pendingCount) == 48);
static_assert(offsetof(AesCbcContext, paddingMode) == 52);
static_assert(offsetof(AesCbcContext, key) == 56);
static_assert(sizeof(AesCbcContext) == 56 + sizeof(AesKeyContext));

// Keys one direction (0 encrypt, 1 decrypt) with the form the processor
// class selects. Returns 0, or 12 when the key length is refused.
int32_t AesSetKey(AesKeyContext* key, const uint8_t* keyBytes, uint32_t keyLength,
                  int32_t direction);
// The same with the processor class given, so either form can be chosen.
int32_t AesSetKeyForClass(AesKeyContext* key, const uint8_t* keyBytes, uint32_t keyLength,
                          int32_t direction, uint32_t cpuClass);

int32_t AesEncryptBlockTable(AesKeyContext* key, uint8_t* out, const uint8_t* in);
int32_t AesDecryptBlockTable(AesKeyContext* key, uint8_t* out, const uint8_t* in);
int32_t AesEncryptBlockMmx(AesKeyContext* key, uint8_t* out, const uint8_t* in);
int32_t AesDecryptBlockMmx(AesKeyContext* key, uint8_t* out, const uint8_t* in);
// Stands in for a direction that holds no usable key: writes nothing, 11.
int32_t AesBlockUnkeyed(AesKeyContext* key, uint8_t* out, const uint8_t* in);

void AesCbcInit(AesCbcContext* cbc, const uint8_t* iv, int32_t paddingMode);
void AesCbcReset(AesCbcContext* cbc);
int32_t AesCbcEncryptUpdate(AesCbcContext* cbc, AesKeyContext* key, AesBlockFunction block,
                            uint8_t* out, uint32_t* outLength, uint32_t outCapacity,
                            const uint8_t* in, uint32_t inLength);
int32_t AesCbcEncryptFinal(AesCbcContext* cbc);
int32_t AesCbcDecryptUpdate(AesCbcContext* cbc, AesKeyContext* key, AesBlockFunction block,
                            uint8_t* out, uint32_t* outLength, uint32_t outCapacity,
                            const uint8_t* in, uint32_t inLength);
int32_t AesCbcDecryptFinal(AesCbcContext* cbc, AesKeyContext* key, AesBlockFunction block,
                           uint8_t* out, uint32_t* outLength, uint32_t outCapacity);

}  // namespace qxcrypto

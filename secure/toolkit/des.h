// DES (FIPS 46-3) as the building block of three-key Triple-DES EDE, the
// odd-parity helpers and the streaming CBC context of the Triple-DES methods.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qxcrypto {

inline constexpr size_t kDesBlockSize = 8;

// The 16 round subkeys of one key in the order the rounds use them. Each
// subkey is two words holding its eight 6-bit groups a byte apart: word 0
// groups 1, 7, 5, 3 and word 1 groups 8, 6, 4, 2 from the low byte up.
struct DesKeySchedule {
  uint32_t subkeys[16][2];
};
static_assert(sizeof(DesKeySchedule) == 128);

// Three schedules, run one after the other by TripleDesBlock.
struct TripleDesSchedules {
  DesKeySchedule schedule[3];
};
static_assert(sizeof(TripleDesSchedules) == 384);

// Method context of the Triple-DES-CBC methods; its size is what those
// methods report (an internal record, free of pointers: the same on every build).
struct TripleDesCbcContext {
  uint8_t iv[kDesBlockSize];
  uint8_t chain[kDesBlockSize];
  uint8_t pending[kDesBlockSize];
  uint32_t pendingCount;
  int32_t paddingMode;
  TripleDesSchedules schedules;
};
static_assert(offsetof(TripleDesCbcContext, iv) == 0);
static_assert(offsetof(TripleDesCbcContext, chain) == 8);
static_assert(offsetof(TripleDesCbcContext, pending) == 16);
static_assert(offsetof(TripleDesCbcContext, pendingCount) == 24);
static_assert(offsetof(TripleDesCbcContext, paddingMode) == 28);
static_assert(offsetof(TripleDesCbcContext, schedules) == 32);
static_assert(sizeof(TripleDesCbcContext) == 416);

// One block through the three schedules; output and input may be the same.
using TripleDesBlockFunction = void (*)(const TripleDesSchedules* schedules, uint8_t* out,
                                        const uint8_t* in);

// Key schedules of one 8-byte key; the low bit of every key byte is ignored.
void DesEncryptKeySchedule(DesKeySchedule* schedule, const uint8_t* key);
void DesDecryptKeySchedule(DesKeySchedule* schedule, const uint8_t* key);

// Keys the three schedules from a 24-byte key K1 | K2 | K3 for encryption
// (E K1, D K2, E K3) or decryption (D K3, E K2, D K1).
void TripleDesEncryptSchedules(TripleDesSchedules* schedules, const uint8_t* key24);
void TripleDesDecryptSchedules(TripleDesSchedules* schedules, const uint8_t* key24);

void TripleDesBlock(const TripleDesSchedules* schedules, uint8_t* out, const uint8_t* in);

// Flips the low bit of every byte with even parity.
void DesSetOddParity(uint8_t* key);
// 1 when all eight bytes have odd parity, else 0.
int32_t DesCheckOddParity(const uint8_t* key);

void DesCbcInit(TripleDesCbcContext* cbc, const uint8_t* iv, int32_t paddingMode);
void DesCbcReset(TripleDesCbcContext* cbc);
int32_t DesCbcEncryptUpdate(TripleDesCbcContext* cbc, const TripleDesSchedules* schedules,
                            TripleDesBlockFunction block, uint8_t* out, uint32_t* outLength,
                            uint32_t outCapacity, const uint8_t* in, uint32_t inLength);
int32_t DesCbcEncryptFinal(TripleDesCbcContext* cbc);
int32_t DesCbcDecryptUpdate(TripleDesCbcContext* cbc, const TripleDesSchedules* schedules,
                            TripleDesBlockFunction block, uint8_t* out, uint32_t* outLength,
                            uint32_t outCapacity, const uint8_t* in, uint32_t inLength);
int32_t DesCbcDecryptFinal(TripleDesCbcContext* cbc, const TripleDesSchedules* schedules,
                           TripleDesBlockFunction block, uint8_t* out, uint32_t* outLength,
                           uint32_t outCapacity);

}  // namespace qxcrypto

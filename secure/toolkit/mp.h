// Unsigned multiprecision integers: the record, its memory discipline, byte
// conversions, comparison, addition, subtraction, shifts, long division and
// the multiply-accumulate row that products and reductions are built on.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qxcrypto {

// Plain record embedded by its users; the words are owned and wiped before
// they are freed. Normal form: length >= 1 and a non-zero top word, except
// zero (length 1, word 0). MpInit leaves an empty record (no words), valid
// only as a destination.
struct MpInt {
  int32_t capacity;  // words allocated
  int32_t length;    // words in use
  uint32_t *words;   // least significant first; NULL when capacity is 0
};
static_assert(offsetof(MpInt, capacity) == 0);
static_assert(offsetof(MpInt, length) == 4);
static_assert(offsetof(MpInt, words) == 8);

// Result codes of the multiprecision layer (0 is success).
enum MpCode : int32_t {
  MpErrNoMemory = 0x100,
  MpErrEmptyInput = 0x102,
  MpErrNotNormalized = 0x104,
  MpErrBufferTooSmall = 0x105,
  MpErrDivideByZero = 0x106,
  MpErrBadModulus = 0x107,
  MpErrNotReduced = 0x108,
  MpErrNegative = 0x109,
  MpErrZeroNotInvertible = 0x10A,
  MpErrNotInvertible = 0x10B,
  MpErrLengthTooSmall = 0x10C,
};

void MpInit(MpInt *a);
void MpFree(MpInt *a);
// Growth to n words: Keep keeps the value, Discard empties the length. Both
// do nothing when capacity >= n; on allocation failure a is left empty.
int32_t MpGrowKeep(int32_t n, MpInt *a);
int32_t MpGrowDiscard(int32_t n, MpInt *a);

// a := the big-endian unsigned value of count bytes (leading zeros allowed).
int32_t MpFromBytes(const uint8_t *bytes, uint32_t count, MpInt *a);
// Shortest big-endian form (zero is one 0x00 byte). *outLength is set before
// the room check, so a first call with too small a buffer reports the size.
int32_t MpToBytes(const MpInt *a, uint32_t bufferSize, uint32_t *outLength, uint8_t *buffer);
// Exactly wanted bytes, zero bytes in front.
int32_t MpToBytesFixed(const MpInt *a, uint32_t wanted, uint32_t bufferSize, uint32_t *outLength,
                       uint8_t *buffer);
int32_t MpSetWord(uint32_t w, MpInt *a);
int32_t MpCopy(const MpInt *src, MpInt *dst);

int MpCompare(const MpInt *a, const MpInt *b);
// 32 (length-1) + bits of the top word; zero and one give 1; empty gives 0.
int32_t MpBitLength(const MpInt *a);
int32_t MpTestBit(int32_t i, const MpInt *a, int32_t *out);
int MpIsEven(const MpInt *a);

// Destinations differ from the sources except in the in-place forms.
int32_t MpAdd(const MpInt *a, const MpInt *b, MpInt *r);
int32_t MpAddInPlace(const MpInt *a, MpInt *r);
int32_t MpAddWord(uint32_t w, MpInt *a);
int32_t MpSub(const MpInt *a, const MpInt *b, MpInt *r);
int32_t MpSubInPlace(const MpInt *a, MpInt *r);
int32_t MpSubWord(uint32_t w, MpInt *a);

int32_t MpShiftLeftWords(int32_t k, MpInt *a);
int32_t MpShiftLeftBits(int32_t s, MpInt *a);
int32_t MpShiftRightWords(int32_t k, MpInt *a);
int32_t MpShiftRightBits(int32_t s, MpInt *a);
int32_t MpHalve(MpInt *a);
// length := 1 + the highest index j <= i with a non-zero word (1 when none).
int32_t MpNormalize(int32_t i, MpInt *a);

// q := floor(a / m), r := a mod m; q, r, a and m are four different records.
int32_t MpDivMod(const MpInt *a, const MpInt *m, MpInt *q, MpInt *r);
int32_t MpMod(const MpInt *a, const MpInt *m, MpInt *r);

// acc[j..j+n-1] += w * a[i..i+n-1]; the final carry goes into acc[j+n] and
// ripples upward. The caller provides the room; lengths are not touched.
void MpMulAddRow(uint32_t w, const MpInt *a, int32_t i, int32_t n, MpInt *acc, int32_t j);

// Method-level code for a multiprecision or public-key code.
int32_t MpMapError(int32_t code);

} // namespace qxcrypto

// Multiprecision products: the general product and the fixed-size product,
// squaring and Montgomery reduction kernels for 4, 6, 8, 11 and 16 words.
#pragma once
#include <cstdint>

#include "mp.h"

namespace qxcrypto {

// r := a * b; r differs from a and b. r is grown without keeping its value to
// length(a) + length(b) words. 0 or MpErrNoMemory.
int32_t MpMul(const MpInt *a, const MpInt *b, MpInt *r);

// Kernels on bare word arrays (least significant first); they neither
// allocate nor normalise. Products and squares write 2n words.
void MpMul4(uint32_t *r, const uint32_t *x, const uint32_t *y);
void MpMul6(uint32_t *r, const uint32_t *x, const uint32_t *y);
void MpMul8(uint32_t *r, const uint32_t *x, const uint32_t *y);
void MpMul11(uint32_t *r, const uint32_t *x, const uint32_t *y);
void MpMul16(uint32_t *r, const uint32_t *x, const uint32_t *y);
void MpSqr4(uint32_t *r, const uint32_t *x);
void MpSqr6(uint32_t *r, const uint32_t *x);
void MpSqr8(uint32_t *r, const uint32_t *x);
void MpSqr11(uint32_t *r, const uint32_t *x);
void MpSqr16(uint32_t *r, const uint32_t *x);
// r (n words) := t (2n words) * 2^(-32n) mod m with one final subtraction,
// mPrime = -m^-1 mod 2^32. Returns the carry out of the top word before that
// subtraction. A result equal to m is left as m.
uint32_t MpRedc4(uint32_t *r, const uint32_t *t, const uint32_t *m, uint32_t unused, uint32_t mPrime);
uint32_t MpRedc6(uint32_t *r, const uint32_t *t, const uint32_t *m, uint32_t unused, uint32_t mPrime);
uint32_t MpRedc8(uint32_t *r, const uint32_t *t, const uint32_t *m, uint32_t unused, uint32_t mPrime);
uint32_t MpRedc11(uint32_t *r, const uint32_t *t, const uint32_t *m, uint32_t unused, uint32_t mPrime);
uint32_t MpRedc16(uint32_t *r, const uint32_t *t, const uint32_t *m, uint32_t unused, uint32_t mPrime);

} // namespace qxcrypto

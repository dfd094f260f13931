// Arithmetic modulo m on multiprecision integers: Montgomery form, product
// and square, modular addition, subtraction and multiplication, inversion and
// the extended Euclidean algorithm. Result records differ from the operands.
#pragma once
#include <cstdint>

#include "mp.h"

namespace qxcrypto {

// out := -m^-1 mod 2^32 from the lowest word of m; MpErrBadModulus for even m.
int32_t MontFactor(const MpInt *m, uint32_t *out);
// r := a R mod m (R = 2^(32n), n the words of m); MpErrNotReduced unless a < m.
int32_t MontToForm(const MpInt *a, const MpInt *m, MpInt *r);
// r := a R^-1 mod m.
int32_t MontFromForm(const MpInt *a, const MpInt *m, uint32_t mPrime, MpInt *r);
// r := a b R^-1 mod m (one final subtraction). Operands of more words than m
// are refused with MpErrNotReduced before r is touched.
int32_t MontMul(const MpInt *b, const MpInt *a, const MpInt *m, uint32_t mPrime, MpInt *r);
// r := a^2 R^-1 mod m; the same operand rule.
int32_t MontSqr(const MpInt *a, const MpInt *m, uint32_t mPrime, MpInt *r);

// (a + b), (a - b) and x y mod m for operands of any size.
int32_t ModAdd(const MpInt *a, const MpInt *b, const MpInt *m, MpInt *r);
int32_t ModSub(const MpInt *a, const MpInt *b, const MpInt *m, MpInt *r);
int32_t ModMul(const MpInt *x, const MpInt *y, const MpInt *m, MpInt *r);

// r := a^-1 mod m: the binary algorithm for odd m, else (and whenever it does
// not end at 1) ModInverseGeneral.
int32_t ModInverse(const MpInt *a, const MpInt *m, MpInt *r);
// Extended-Euclid inverse: MpErrNotInvertible, or for a >= m MpErrNotReduced
// (MpErrBadModulus when m is zero).
int32_t ModInverseGeneral(const MpInt *a, const MpInt *m, MpInt *r);
// G := gcd(A, B); X in 0..B-1 with A X = G (mod B); Y in 0..A-1 with
// B Y = G (mod A). MpErrZeroNotInvertible when both are zero.
int32_t MpExtGcd(const MpInt *A, const MpInt *B, MpInt *X, MpInt *Y, MpInt *G);
// r := |a - b|, sign := -1 when a < b, else +1.
int32_t MpAbsDiff(const MpInt *a, const MpInt *b, int32_t *sign, MpInt *r);

} // namespace qxcrypto

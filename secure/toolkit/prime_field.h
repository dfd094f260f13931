// The prime-field method table: the integer, modular and Montgomery
// operations and the elliptic-curve point operations, in fixed slot order,
// attached to every curve over a prime field.
#pragma once
#include <cstddef>
#include <cstdint>

#include "mp.h"

namespace qxcrypto {

struct EcBytes;
struct EcCurve;
struct EcScratch;
// Declared ahead because the two types refer to each other: EcDoublingTerm takes a pointer to the
// table, and the table's chooseDoubling slot hands out an EcDoublingTerm.
struct PrimeFieldMethodTable;

// M := the doubling term of the point (X, Y, Z).
using EcDoublingTerm = int32_t (*)(EcScratch *scratch, const MpInt *X, const MpInt *Z, MpInt *M,
                                   const PrimeFieldMethodTable *methods);

// Callers reach each operation through its slot, so the order of the fields is part of the
// contract. Several neighbours share one signature, for example add and sub or modSub and modAdd;
// exchanging their initialisers would still compile and silently swap the operations.
struct PrimeFieldMethodTable {
  void (*init)(MpInt *a);                                                                   // 0
  void (*free)(MpInt *a);                                                                   // 1
  int32_t (*fromBytes)(const uint8_t *bytes, uint32_t count, MpInt *a);                     // 2
  // Unlike fromBytes, this takes the buffer's capacity and reports the number of bytes through
  // outLength, with the buffer itself last.
  int32_t (*toBytes)(const MpInt *a, uint32_t bufferSize, uint32_t *outLength, uint8_t *buffer);
  int32_t (*copy)(const MpInt *src, MpInt *dst);                                            // 4
  int (*compare)(const MpInt *a, const MpInt *b);                                           // 5
  int32_t (*bitLength)(const MpInt *a);                                                     // 6
  int32_t (*testBit)(int32_t i, const MpInt *a, int32_t *out);                              // 7
  int32_t (*shiftRightBits)(int32_t s, MpInt *a);                                           // 8
  int32_t (*add)(const MpInt *a, const MpInt *b, MpInt *r);                                 // 9
  // The second operand is also the result: r := r + a. The order differs from add, where r is only
  // written.
  int32_t (*addInPlace)(const MpInt *a, MpInt *r);                                          // 10
  int32_t (*sub)(const MpInt *a, const MpInt *b, MpInt *r);                                 // 11
  // r := r - a, so the value being reduced is the last argument, not the first.
  int32_t (*subInPlace)(const MpInt *a, MpInt *r);                                          // 12
  // Derives from the modulus alone the one-word factor that the Montgomery slots below take as
  // mPrime. It depends on m, so a new modulus needs a new factor.
  int32_t (*montFactor)(const MpInt *m, uint32_t *out);                                     // 13
  int32_t (*montToForm)(const MpInt *a, const MpInt *m, MpInt *r);                          // 14
  int32_t (*montFromForm)(const MpInt *a, const MpInt *m, uint32_t mPrime, MpInt *r);       // 15
  int32_t (*montSqr)(const MpInt *a, const MpInt *m, uint32_t mPrime, MpInt *r);            // 16
  // Operands and result are in Montgomery form, unlike modMul, which takes ordinary integers and
  // needs no mPrime.
  int32_t (*montMul)(const MpInt *b, const MpInt *a, const MpInt *m, uint32_t mPrime, MpInt *r);
  int32_t (*modMul)(const MpInt *x, const MpInt *y, const MpInt *m, MpInt *r);              // 18
  int32_t (*modMulAgain)(const MpInt *x, const MpInt *y, const MpInt *m, MpInt *r);         // 19
  int32_t (*modInverse)(const MpInt *a, const MpInt *m, MpInt *r);                          // 20
  int32_t (*mod)(const MpInt *a, const MpInt *m, MpInt *r);                                 // 21
  int32_t (*modSub)(const MpInt *a, const MpInt *b, const MpInt *m, MpInt *r);              // 22
  int32_t (*modAdd)(const MpInt *a, const MpInt *b, const MpInt *m, MpInt *r);              // 23
  // Point operations in Jacobian coordinates held in Montgomery form.
  int32_t (*scratchCreate)(EcScratch **holder, const PrimeFieldMethodTable *methods);          // 24
  // Takes the holder's address, like scratchCreate, and the same table, since the scratch integers
  // are managed through its slots.
  void (*scratchDestroy)(EcScratch **holder, const PrimeFieldMethodTable *methods);            // 25
  int32_t (*setup)(EcScratch *scratch, const PrimeFieldMethodTable *methods, const EcCurve *curve, const EcBytes *k,
                   const EcBytes *point, const EcBytes *table);                             // 26
  // Works on a and p as byte strings with explicit lengths. The function stored in *term has the
  // type that computes M in a doubling.
  int32_t (*chooseDoubling)(const uint8_t *a, uint32_t aLength, const uint8_t *p, uint32_t pLength,
                            int32_t *kind, EcDoublingTerm *term);                           // 27
  // Doubles in place: X, Y, Z and *finite are both input and output. The finite flag travels
  // beside the coordinates to tell a finite point from the point at infinity.
  int32_t (*pointDouble)(EcScratch *scratch, MpInt *X, MpInt *Y, MpInt *Z, int32_t *finite,
                         const PrimeFieldMethodTable *methods);                                 // 28
  // Adds the second point, which is const, into the first, which is overwritten. affine2 describes
  // the form of the second point only.
  int32_t (*pointAdd)(EcScratch *scratch, const MpInt *X2, const MpInt *Y2, const MpInt *Z2, int32_t finite2,
                      int32_t affine2, MpInt *X1, MpInt *Y1, MpInt *Z1, int32_t *finite1,
                      const PrimeFieldMethodTable *methods);                                    // 29
  int32_t (*toAffine)(EcScratch *scratch, const MpInt *X, const MpInt *Y, const MpInt *Z, int32_t finite,
                      MpInt *x, MpInt *y, const PrimeFieldMethodTable *methods);               // 30
};
// Holds only with 31 pointer-sized slots and no padding, so adding or dropping a slot stops the
// build. With 8-byte pointers the table is 248 bytes.
static_assert(sizeof(PrimeFieldMethodTable) == 31 * sizeof(void *));
// Pins the end of the integer and modular group: 23 * 8 = 184 bytes in with 8-byte pointers. The
// point operations start right after it.
static_assert(offsetof(PrimeFieldMethodTable, modAdd) == 23 * sizeof(void *));
static_assert(offsetof(PrimeFieldMethodTable, toAffine) == 30 * sizeof(void *));

extern const PrimeFieldMethodTable PrimeFieldMethods;

} // namespace qxcrypto

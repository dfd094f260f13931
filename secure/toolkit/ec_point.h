// Elliptic-curve point arithmetic over prime fields: Jacobian coordinates in
// Montgomery form, scalar multiplication by the binary method or by signed
// windows over a table of precomputed multiples, and the table itself.
#pragma once
#include <cstdint>

#include "ec_curve.h"
#include "mp.h"
#include "prime_field.h"

namespace qxcrypto {

// Working state of one multiplication. 340 bytes with 32-bit pointers;
// larger here. The integer fields point into ints.
struct EcScratch {
  uint32_t fb;            // field length in bytes
  uint32_t outputLength;
  MpInt *k;               // the scalar
  MpInt *h;               // 3k (binary method), -y (windowed method)
  MpInt *p;
  MpInt *Px, *Py, *Pz;    // P, later the affine result
  MpInt *Nx, *Ny, *Nz;    // -P, 2B or the first pass's sum
  MpInt *Qx, *Qy, *Qz;    // the accumulator
  int32_t finite;         // Q is not the point at infinity
  uint32_t mPrime;
  MpInt *a;               // a in Montgomery form (generic doubling only)
  EcDoublingTerm doublingTerm;
  MpInt *t[6];
  MpInt *one;             // R mod p
  MpInt *product;         // receives each product before it takes its place
  MpInt ints[21];
};

// Doubling kinds by the coefficient a.
inline constexpr int32_t kEcDoublingGeneric = -1;
inline constexpr int32_t kEcDoublingZero = 0;
inline constexpr int32_t kEcDoublingOne = 1;
inline constexpr int32_t kEcDoublingMinus3 = -3;

// A table's shape.
struct EcTableShape {
  uint32_t w;            // window width
  uint32_t c;            // entries per group
  uint32_t d;            // groups
  uint32_t pointBytes;   // 2 fb
  uint32_t total;        // header, groups and last base
};

// One signed window.
struct EcDigit {
  int32_t entry;  // -1: none
  int32_t sign;   // +1 or -1
  int32_t pass;   // 1: added in the first pass (counted twice), 2: once
};

// 0; 5 for a point of the wrong length, off the curve or with a coordinate
// not below p (the all-zero point is the point at infinity); 10 when out is
// too small; 16 without memory; multiprecision codes unchanged.
int32_t EcScalarMultiply(const EcBytes *k, const EcBytes *point, const EcBytes *table, uint8_t *out,
                         uint32_t *outLength, uint32_t outSize, const EcCurve *curve);

// Slots 24 to 30 of the prime-field method table.
int32_t EcScratchCreate(EcScratch **holder, const PrimeFieldMethodTable *methods);
void EcScratchDestroy(EcScratch **holder, const PrimeFieldMethodTable *methods);
// 0; 1 when the table does not start with P or cannot be read; 5 for a bad P.
int32_t EcSetup(EcScratch *scratch, const PrimeFieldMethodTable *methods, const EcCurve *curve, const EcBytes *k,
                const EcBytes *point, const EcBytes *table);
int32_t EcChooseDoubling(const uint8_t *a, uint32_t aLength, const uint8_t *p, uint32_t pLength, int32_t *kind,
                         EcDoublingTerm *term);
int32_t EcDouble(EcScratch *scratch, MpInt *X, MpInt *Y, MpInt *Z, int32_t *finite,
                 const PrimeFieldMethodTable *methods);
// Q1 := Q1 + Q2; affine2: Z2 is one and not read.
int32_t EcAdd(EcScratch *scratch, const MpInt *X2, const MpInt *Y2, const MpInt *Z2, int32_t finite2,
              int32_t affine2, MpInt *X1, MpInt *Y1, MpInt *Z1, int32_t *finite1,
              const PrimeFieldMethodTable *methods);
// Ordinary affine x and y of a finite point.
int32_t EcToAffine(EcScratch *scratch, const MpInt *X, const MpInt *Y, const MpInt *Z, int32_t finite, MpInt *x,
                   MpInt *y, const PrimeFieldMethodTable *methods);

int32_t EcMulBinary(const PrimeFieldMethodTable *methods, EcScratch *scratch);
// 1 when the table cannot serve this scalar (header, length, too many windows).
int32_t EcMulWindowed(const PrimeFieldMethodTable *methods, EcScratch *scratch, const EcBytes *table,
                      const EcCurve *curve);
// digits receives ceil(scalarBits / w) + 1 records.
int32_t EcRecodeScalar(const PrimeFieldMethodTable *methods, EcScratch *scratch, const EcTableShape *layout,
                       int32_t scalarBits, uint32_t ignored, EcDigit *digits);

uint32_t EcWindowWidth(const EcCurve *curve);
// From the header byte of a table (NULL or an unlisted byte: 1).
int32_t EcTableLayout(const EcCurve *curve, EcTableShape *layout, const uint8_t *table);
// Bytes of a table of the form (1: with the form byte, 2: width 2 without).
uint32_t EcTableSize(const EcCurve *curve, EcTableShape *layout, int32_t form);
// Writes the table of multiples of the encoded point B. 0; 5 for a form
// other than 1 or 2 (nothing written) or a bad B; 10 when out is too small.
int32_t EcPrecomputeTable(const EcCurve *curve, const EcBytes *B, int32_t form, uint8_t *out, uint32_t *outLength,
                          uint32_t outSize);

} // namespace qxcrypto

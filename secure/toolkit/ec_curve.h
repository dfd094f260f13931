// Elliptic-curve domain parameters: the caller's parameter record, the curve
// record kept in an algorithm object's pool, the info type that sets it, and
// the built-in named curves.
#pragma once
#include <cstddef>
#include <cstdint>

#include "framework.h"
#include "prime_field.h"

namespace qxcrypto {

// A read-only byte string.
struct EcBytes {
  const uint8_t *data;
  uint32_t length;
};

inline constexpr uint32_t kEcFieldPrime = 0;
inline constexpr uint32_t kEcFieldNormalBasis = 1;   // characteristic two, optimal normal basis
inline constexpr uint32_t kEcFieldPolynomial = 2;    // characteristic two, polynomial basis
inline constexpr uint32_t kEcFirstNamedCurve = 4096;
inline constexpr uint32_t kEcLastNamedCurve = 4124;
inline constexpr uint32_t kEcExplicitCurve = 12203;

// The caller's parameters. 64 bytes with 32-bit pointers; larger here.
struct EcCurveParams {
  uint32_t firstWord;
  uint32_t fieldTypeOrCurve;  // 4096..4124: a named curve; else the field type
  EcBytes field;              // p; the reduction polynomial as m+1 bits; or m in 4 bytes
  EcBytes a;
  EcBytes b;
  EcBytes basePoint;          // format byte, x and y of fb bytes each
  EcBytes order;
  EcBytes cofactor;
  uint32_t flagWord;
  uint32_t fieldBits;
};
static_assert(offsetof(EcCurveParams, field) == 8);
static_assert(offsetof(EcCurveParams, flagWord) == 8 + 6 * sizeof(EcBytes));

// k P for a big-endian scalar k and an encoded point P; the result is encoded
// with format byte 4. table (or NULL) starts at its header byte.
using EcScalarMultiplyFunction = int32_t (*)(const EcBytes *k, const EcBytes *point, const EcBytes *table,
                                             uint8_t *out, uint32_t *outLength, uint32_t outSize,
                                             const struct EcCurve *curve);

// The record pushed on the object's info stack; its strings live in the pool.
struct EcCurve {
  uint32_t firstWord;
  uint32_t fieldType;
  EcBytes field;
  EcBytes a;
  EcBytes b;
  EcBytes basePoint;
  EcBytes order;
  EcBytes cofactor;
  uint32_t flagWord;
  uint32_t fieldBits;
  const uint8_t *precomputedTable;                // NULL here
  EcScalarMultiplyFunction scalarMultiply;        // prime fields only
  const PrimeFieldMethodTable *arithmetic;        // prime fields only
  uint32_t reserved[4];
  uint32_t curveNumber;                           // 4096..4124, or 12203 for explicit parameters
};

// Info type operations: set builds and pushes the EcCurve (0x201 for missing
// or malformed parameters); make gives a handler head without operations;
// derivation is refused.
int32_t EcCurveInfoSet(const AlgorithmInfoType *type, AlgorithmObject *object, const void *parameter);
AlgorithmHandler *EcCurveInfoMake(const AlgorithmInfoType *type, AlgorithmObject *object);
extern const AlgorithmInfoType EcCurveInfoTypeRecord;
int32_t EcCurveInfoType(const AlgorithmInfoType **out);

// Copies the built-in record of a number 4096..4124 into out: 0, else 1.
int32_t EcNamedCurveLookup(uint32_t number, EcCurveParams *out);
// Stores the scalar multiplication and the prime-field arithmetic; 0.
int32_t EcAttachPrimeField(EcCurve *curve);

// The built-in records in number order; a NULL field marks a curve whose
// parameters the table does not carry.
extern const EcCurveParams kEcNamedCurves[kEcLastNamedCurve - kEcFirstNamedCurve + 1];

} // namespace qxcrypto

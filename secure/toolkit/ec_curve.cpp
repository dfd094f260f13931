// The elliptic-curve parameter info type.
#include "ec_curve.h"

#include <initializer_list>

#include "codes.h"
#include "ec_point.h"
#include "memory.h"

namespace qxcrypto {
namespace {

// Turns curve parameters, given by number or spelled out, into an EcCurve record in the object's
// pool. EcCurveInfoSet tries the named curves first, puts anything else through Acceptable, copies
// the byte strings and pushes the finished record onto the object. Prime-field curves also get
// their arithmetic attached. Field elements are big-endian, and leading zero bytes do not affect
// comparisons.
bool Present(const EcBytes &s) { return s.data && s.length; }

// Skips leading zero bytes.
EcBytes Significant(const EcBytes &s) {
  EcBytes out = s;
  // Stops at one byte, so zero stays a single zero byte. The result points into the original
  // bytes.
  while (out.length > 1 && out.data[0] == 0) {
    ++out.data;
    --out.length;
  }
  return out;
}

int CompareBigEndian(const EcBytes &x, const EcBytes &y) {
  const EcBytes a = Significant(x), b = Significant(y);
  // Once leading zeros are gone, the longer number is the larger: 01 00 beats FF.
  if (a.length != b.length) return a.length < b.length ? -1 : 1;
  return MemCompare(a.data, b.data, a.length);
}

uint32_t BitLength(const EcBytes &s) {
  const EcBytes v = Significant(s);
  // Needs at least one byte. For 00 01 FF the zero is skipped, leaving 8 * 1 bits plus 1 for the
  // top byte, so 9.
  uint32_t bits = 8 * (v.length - 1);
  for (uint8_t top = v.data[0]; top; top >>= 1) ++bits;
  return bits;
}

// Explicit parameters must describe a curve the arithmetic can work on.
bool Acceptable(const EcCurveParams &in) {
  if (in.fieldTypeOrCurve > kEcFieldPolynomial || in.fieldBits == 0) return false;
  for (const EcBytes *s : {&in.field, &in.a, &in.b, &in.basePoint, &in.order, &in.cofactor})
    if (!Present(*s)) return false;
  const uint32_t fb = (in.fieldBits + 7) / 8;
  // Only an uncompressed point fits: one form byte and two full coordinates. A 521-bit field gives
  // fb = 66 and a length of 133.
  if (in.basePoint.length != 2 * fb + 1) return false;
  if (in.fieldTypeOrCurve != kEcFieldPrime) return true;
  // An odd modulus of exactly the stated size is required, with a and b already reduced below it.
  return (in.field.data[in.field.length - 1] & 1) && BitLength(in.field) == in.fieldBits &&
         CompareBigEndian(in.a, in.field) < 0 && CompareBigEndian(in.b, in.field) < 0;
}

int32_t CopyInto(ObjectPool *pool, const EcBytes &from, EcBytes *to) {
  void *copy = nullptr;
  const int32_t rc = PoolAllocCopy(pool, &copy, from.data, from.length);
  if (rc != kOk) return rc;
  to->data = static_cast<const uint8_t *>(copy);
  to->length = from.length;
  return kOk;
}

// The handler owns nothing besides its record; the curve lives in the object's pool.
void ReleaseNothing(AlgorithmHandler *) {}

const InfoTypeOps kEcCurveOps = {EcCurveInfoSet, EcCurveInfoMake, DeriveInfoRefused};

} // namespace

const AlgorithmInfoType EcCurveInfoTypeRecord = {&kEcCurveOps};

int32_t EcCurveInfoType(const AlgorithmInfoType **out) {
  *out = &EcCurveInfoTypeRecord;
  return kOk;
}

int32_t EcNamedCurveLookup(uint32_t number, EcCurveParams *out) {
  if (number < kEcFirstNamedCurve || number > kEcLastNamedCurve) return 1;
  const EcCurveParams &named = kEcNamedCurves[number - kEcFirstNamedCurve];
  // A number within the range can still have an empty table entry, which counts as unknown.
  if (!named.field.data) return 1;
  *out = named;
  return kOk;
}

int32_t EcAttachPrimeField(EcCurve *curve) {
  curve->scalarMultiply = EcScalarMultiply;
  curve->arithmetic = &PrimeFieldMethods;
  return kOk;
}

int32_t EcCurveInfoSet(const AlgorithmInfoType *type, AlgorithmObject *object, const void *parameter) {
  if (!parameter) return kErrBadInfo;
  const auto *given = static_cast<const EcCurveParams *>(parameter);
  void *block = nullptr;
  int32_t rc = PoolAlloc(&object->pool, &block, sizeof(EcCurve));
  if (rc != kOk) return rc;
  auto *curve = static_cast<EcCurve *>(block);
  *curve = EcCurve{};
  curve->curveNumber = given->fieldTypeOrCurve;
  EcCurveParams in{};
  // One input field carries either a curve number or a field type. If the lookup fails, the value
  // is taken as a field type and the caller's own parameters are used.
  if (EcNamedCurveLookup(given->fieldTypeOrCurve, &in) != kOk) {
    curve->curveNumber = kEcExplicitCurve;
    in = *given;
    if (!Acceptable(in)) return kErrBadInfo;
  }
  // The two arrays are paired by index, so their order must stay the same.
  const EcBytes *from[] = {&in.field, &in.a, &in.b, &in.basePoint, &in.order, &in.cofactor};
  EcBytes *to[] = {&curve->field, &curve->a, &curve->b, &curve->basePoint, &curve->order, &curve->cofactor};
  for (int i = 0; i < 6; ++i) {
    rc = CopyInto(&object->pool, *from[i], to[i]);
    if (rc != kOk) return rc;
  }
  curve->firstWord = in.firstWord;
  // Read from in and not from given, because for a named curve given holds the curve number.
  curve->fieldType = in.fieldTypeOrCurve;
  curve->flagWord = in.flagWord;
  curve->fieldBits = in.fieldBits;
  if (curve->fieldType == kEcFieldPrime) EcAttachPrimeField(curve);
  // Pushed last, so a failed check or copy never leaves a partly filled curve attached to the
  // object.
  return PushInfo(object, type, curve);
}

AlgorithmHandler *EcCurveInfoMake(const AlgorithmInfoType *, AlgorithmObject *object) {
  auto *handler = static_cast<AlgorithmHandler *>(MemAlloc(sizeof(AlgorithmHandler)));
  if (!handler) return nullptr;
  *handler = AlgorithmHandler{};
  handler->release = ReleaseNothing;
  handler->owner = &object->owner;
  return handler;
}

} // namespace qxcrypto

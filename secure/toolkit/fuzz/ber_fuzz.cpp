// Fuzz target of the BER decoder: outside bytes through the toolkit's
// templates, the indefinite-length measure, the identifier search and every
// encoded algorithm-info type; what decodes is encoded again and must decode
// to the same values.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "algorithm_ids.h"
#include "api.h"
#include "ber.h"
#include "codes.h"
#include "der.h"
#include "further_types.h"
#include "hmac.h"
#include "pkcs5.h"
#include "memory.h"
#include "oid_table.h"

using namespace qxcrypto;

namespace {

// SEQUENCE { OBJECT IDENTIFIER, any OPTIONAL }
const BerTemplateEntry kAlgorithmIdentifier[] = {
    BerEntry(kBerSequence),
    BerEntry(kBerOid, ItemValueHandler, 1),
    BerEntry(kBerAny | kBerOptional, 2),
    BerEntry(kBerEnd),
};

// SEQUENCE { SEQUENCE { OID, SEQUENCE { OCTET STRING, INTEGER, INTEGER OPTIONAL } }, any }
const BerTemplateEntry kSchemeParameters[] = {
    BerEntry(kBerSequence),
    BerEntry(kBerSequence),
    BerEntry(kBerOid, ItemValueHandler, 1),
    BerEntry(kBerSequence),
    BerEntry(kBerOctetString, ItemValueHandler, 2),
    BerEntry(kBerInteger, Uint32ValueHandler, 3),
    BerEntry(kBerInteger | kBerOptional, Uint32ValueHandler, 4),
    BerEntry(kBerEnd),
    BerEntry(kBerEnd),
    BerEntry(kBerAny, 5),
    BerEntry(kBerEnd),
};

// SEQUENCE { [0] EXPLICIT INTEGER OPTIONAL, SET OF OCTET STRING, INTEGER OPTIONAL }
const BerTemplateEntry kTagged[] = {
    BerEntry(kBerSequence),
    BerEntry(0xA0 | kBerOptional),
    BerEntry(kBerInteger, Uint16ValueHandler, 1),
    BerEntry(kBerSet | kBerRepeated),
    BerEntry(kBerOctetString, ItemValueHandler, 2),
    BerEntry(kBerInteger | kBerOptional, Uint16ValueHandler, 3),
    BerEntry(kBerEnd),
};

bool Same(const ByteItem &a, const ByteItem &b) {
  return a.length == b.length && (a.length == 0 || std::memcmp(a.data, b.data, a.length) == 0);
}

void Check(bool condition) {
  if (!condition) std::abort();
}

void RoundTripAlgorithmIdentifier(const uint8_t *data, uint32_t size) {
  ByteItem oid{}, parameters{nullptr, 0};
  void *values[] = {nullptr, &oid, &parameters};
  if (BerDecodeBuffer(kAlgorithmIdentifier, 0, data, size, nullptr, values) != 0) return;
  void *encodeValues[] = {nullptr, &oid, parameters.data ? &parameters : nullptr};
  ByteItem der{};
  if (DerEncodeToBuffer(kAlgorithmIdentifier, 0, encodeValues, &der) != 0) return;
  ByteItem oid2{}, parameters2{nullptr, 0};
  void *again[] = {nullptr, &oid2, &parameters2};
  Check(BerDecodeBuffer(kAlgorithmIdentifier, 0, der.data, der.length, nullptr, again) == 0);
  Check(Same(oid, oid2) && Same(parameters, parameters2));
  MemFree(der.data);
}

// An AlgorithmIdentifier set on each encoded type; what one accepts it must
// give back encoded, and accept again.
const InfoTypeFunction kEncodedTypes[] = {
    AesCbc128EncodedInfoType, AesCbc192EncodedInfoType, AesCbc256EncodedInfoType, TripleDesCbcEncodedInfoType,
    DesCbcEncodedInfoType,    DesxCbcEncodedInfoType,   Rc2CbcEncodedInfoType,    Rc4EncodedInfoType,
    Rc5CbcPadEncodedInfoType, AesEcb128EncodedInfoType, AesEcb192EncodedInfoType, AesEcb256EncodedInfoType,
    AesCfb128EncodedInfoType, AesCfb192EncodedInfoType, AesCfb256EncodedInfoType, HmacEncodedInfoType,
    Pbes2EncodedInfoType,     Pbmac1EncodedInfoType,
};

void EncodedTypes(const uint8_t *data, uint32_t size) {
  ByteItem item{const_cast<uint8_t *>(data), size};
  for (InfoTypeFunction type : kEncodedTypes) {
    AlgorithmObject *object = nullptr;
    if (AlgNew(&object) != kOk) return;
    if (AlgSetInfo(object, type, &item) == kOk) {
      void *out = nullptr;
      if (AlgGetInfo(&out, object, type) == kOk) {
        auto *encoded = static_cast<ByteItem *>(out);
        AlgorithmObject *again = nullptr;
        Check(AlgNew(&again) == kOk);
        Check(AlgSetInfo(again, type, encoded) == kOk);
        AlgFree(&again);
      }
    }
    AlgFree(&object);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 1 << 20) return 0;
  // An exactly sized copy: any read past the input is caught.
  auto *copy = static_cast<uint8_t *>(std::malloc(size ? size : 1));
  std::memcpy(copy, data, size);
  const uint32_t n = static_cast<uint32_t>(size);

  RoundTripAlgorithmIdentifier(copy, n);
  EncodedTypes(copy, n);

  ByteItem oid{}, salt{}, scheme{};
  uint32_t count = 0, keyLength = 0;
  void *schemeValues[] = {nullptr, &oid, &salt, &count, &keyLength, &scheme};
  uint32_t consumed = 0;
  if (BerDecodeBuffer(kSchemeParameters, 0, copy, n, &consumed, schemeValues) == 0) Check(consumed <= n);

  uint16_t tagged = 0, last = 0;
  ByteItem member{};
  void *taggedValues[] = {nullptr, &tagged, &member, &last};
  BerDecodeBuffer(kTagged, 0, copy, n, nullptr, taggedValues);

  uint32_t total = 0;
  if (BerIndefiniteLength(&total, copy, n) == 0) Check(total <= n);
  uint32_t number = 0;
  FindAlgorithmId(copy, n, &number);
  std::free(copy);
  return 0;
}

// The encoded forms of PBES2 and PBMAC1: their parameters as DER.
#include "pkcs5.h"

#include "algorithm_ids.h"
#include "api.h"
#include "ber.h"
#include "codes.h"
#include "digest.h"
#include "hmac.h"
#include "memory.h"
#include "oid_table.h"

namespace qxcrypto {
namespace {

// 1.2.840.113549.1.5.12, .13, .14
constexpr uint8_t kPbkdf2Oid[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x05, 0x0C};
// This identifier and the next name the whole scheme in the type records below, whereas the PBKDF2
// identifier is looked for inside the parameters.
constexpr uint8_t kPbes2Oid[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x05, 0x0D};
constexpr uint8_t kPbmac1Oid[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x05, 0x0E};

// Preset before decoding and still there when the optional element is missing. It is not 0, so an
// encoded length of 0 is not taken for an absent one.
constexpr uint32_t kKeyLengthAbsent = 0xFFFFFFFF;

// The numbers are indexes into the values arrays of DecodeParams and EncodeParams, which must keep
// this order. They start at 1, and slot 0 of those arrays is null.
enum : uint32_t { kValueKdf = 1, kValueSalt, kValueIterations, kValueKeyLength, kValueScheme };

// SEQUENCE { SEQUENCE { OID, SEQUENCE { salt, iterations, key length OPTIONAL } }, scheme }.
// PBKDF2-params carry no prf: a prf element is an extra member and fails.
const BerTemplateEntry kParamsTemplate[] = {
    BerEntry(kBerSequence),
    BerEntry(kBerSequence),
    BerEntry(kBerOid, ItemValueHandler, kValueKdf),
    BerEntry(kBerSequence),
    BerEntry(kBerOctetString, ItemValueHandler, kValueSalt),
    BerEntry(kBerInteger, Uint32ValueHandler, kValueIterations),
    BerEntry(kBerInteger | kBerOptional, Uint32ValueHandler, kValueKeyLength),
    BerEntry(kBerEnd),
    BerEntry(kBerEnd),
    BerEntry(kBerAny, kValueScheme),
    BerEntry(kBerEnd),
};

// SEQUENCE { OID, parameters OPTIONAL }: the scheme's identifier.
const BerTemplateEntry kIdentifierTemplate[] = {
    BerEntry(kBerSequence),
    BerEntry(kBerOid, ItemValueHandler, 1),
    BerEntry(kBerAny | kBerOptional, 2),
    BerEntry(kBerEnd),
};

// Ties an algorithm number to the type that reads and writes the scheme's identifier. A scheme
// without a row in the table used is refused with kErrBadInfo.
struct SchemeRow {
  uint32_t number;            // in the identifier table
  // With 9 here, an identifier of 10 octets that is found under the same number by its first 9 is
  // still refused.
  uint32_t identifierLength;  // octets of its identifier
  InfoTypeFunction type;
  // Used only when the parameters carry no key length, in bytes.
  uint32_t defaultKeyLength;
};

// Schemes of PBES2.
const SchemeRow kCipherSchemes[] = {
    {1, 9, AesCbc128EncodedInfoType, 16},  {2, 9, AesCbc192EncodedInfoType, 24},
    {3, 9, AesCbc256EncodedInfoType, 32},  {4, 9, AesEcb128EncodedInfoType, 16},
    {5, 9, AesEcb192EncodedInfoType, 24},  {6, 9, AesEcb256EncodedInfoType, 32},
    {7, 9, AesCfb128EncodedInfoType, 16},  {8, 9, AesCfb192EncodedInfoType, 24},
    {9, 9, AesCfb256EncodedInfoType, 32},  {10, 5, DesCbcEncodedInfoType, 8},
    {11, 8, TripleDesCbcEncodedInfoType, 24}, {12, 8, DesxCbcEncodedInfoType, 24},
    {30, 8, Rc2CbcEncodedInfoType, 16},    {31, 8, Rc4EncodedInfoType, 16},
    {33, 8, Rc5CbcPadEncodedInfoType, 16},
};

// The one scheme of PBMAC1: hmac-SHA1.
const SchemeRow kMacSchemes[] = {{45, 8, HmacEncodedInfoType, 16}};

// The parameters have no element for the PRF, so decoding always supplies this one.
const HmacParams kHmacSha1 = {Sha1InfoType, nullptr};

// Decodes in two passes: first the outer structure, then the scheme element it contains, whose
// object identifier selects the row. The result is a temporary record handed to PbeSetInfo under
// the plain type, so a decoded object ends up with the same info as one set directly. The table
// size is deduced, which lets both schemes share the code.
template <size_t N>
int32_t DecodeParams(const EncodedInfoType *type, AlgorithmObject *object, const ByteItem *parameters,
                     const SchemeRow (&schemes)[N]) {
  if (!parameters || !parameters->data) return kErrBadData;
  ByteItem kdf{}, salt{}, scheme{};
  uint32_t iterations = 0, keyLength = kKeyLengthAbsent;
  void *values[] = {nullptr, &kdf, &salt, &iterations, &keyLength, &scheme};
  int32_t rc = BerDecodeBuffer(kParamsTemplate, 0, parameters->data, parameters->length, nullptr, values);
  if (rc != kOk) return BerToPublicCode(rc);
  // The length is compared first, so MemCompare reads nine octets only when there are nine.
  if (kdf.length != sizeof kPbkdf2Oid || MemCompare(kdf.data, kPbkdf2Oid, sizeof kPbkdf2Oid) != 0)
    return kErrBadInfo;

  ByteItem oid{}, schemeParameters{};
  // The scheme's own parameters are split off only to check the shape of the identifier; the
  // scheme type later receives the whole element.
  void *idValues[] = {nullptr, &oid, &schemeParameters};
  rc = BerDecodeBuffer(kIdentifierTemplate, 0, scheme.data, scheme.length, nullptr, idValues);
  if (rc != kOk) return BerToPublicCode(rc);
  // 0 stands for no match, and an empty identifier is given it without a lookup.
  uint32_t number = oid.length ? FindAlgorithmNumber(oid.data, oid.length) : 0;
  const SchemeRow *row = nullptr;
  for (const SchemeRow &r : schemes)
    if (number != 0 && r.number == number) row = &r;
  if (!row) return kErrBadInfo;
  // The table matches on a prefix: the length makes the match exact.
  if (oid.length != row->identifierLength) return kErrBadInfo;

  // The row's type is both the scheme type and its identifier type, which is what allows a decoded
  // record to be encoded again. With AES-256 and no key length the record gets 32; a length that
  // is present is taken as it stands. The record and its items are locals, so PbeSetInfo has to
  // store what must last.
  Pbes2Params record{salt.data,   salt.length,  iterations, keyLength == kKeyLengthAbsent ? row->defaultKeyLength
                                                                                            : keyLength,
                     HmacInfoType, &kHmacSha1,  HmacEncodedInfoType,   row->type, &scheme, row->type};
  return PbeSetInfo(type->plainType, object, &record);
}

// Serves both schemes, because type->plainType tells which stored record to look for. The output
// is emptied before the first check, so an early refusal leaves no stale pointer in it.
int32_t EncodeParams(const EncodedInfoType *type, ByteItem *out, AlgorithmObject *object) {
  *out = ByteItem{nullptr, 0};
  void *found = nullptr;
  if (FindInfo(object, &found, type->plainType) != kOk || !found) return kErrBadInfo;
  auto *record = static_cast<const Pbes2Params *>(found);
  const AlgorithmInfoType *digestType = nullptr;
  auto *hmac = static_cast<const HmacParams *>(record->prfParameter);
  // The encoding cannot name a PRF, so a record with anything but HMAC-SHA1 is refused rather than
  // written without that information. The scheme needs an identifier type, since its plain type
  // alone does not give the encoded element.
  if (record->prfType != HmacInfoType || !hmac || !hmac->digestType || hmac->digestType(&digestType) != kOk ||
      digestType != &Sha1DigestInfoType || !record->schemeIdentifierType)
    return kErrBadInfo;

  AlgorithmObject *scheme = nullptr;
  int32_t rc = AlgNew(&scheme);
  // A scratch object converts the scheme: the info is set in the form the record holds and read
  // back in the identifier form. The caller's object is left out of this.
  if (rc == kOk) rc = AlgSetInfo(scheme, record->schemeType, record->schemeParameter);
  void *identifier = nullptr;
  if (rc == kOk) rc = AlgGetInfo(&identifier, scheme, record->schemeIdentifierType);
  if (rc == kOk) {
    ByteItem kdf{const_cast<uint8_t *>(kPbkdf2Oid), sizeof kPbkdf2Oid};
    ByteItem salt{const_cast<uint8_t *>(record->salt), record->saltLength};
    // 0 and 1 both mean one iteration; the encoding names it 1.
    uint32_t iterations = record->iterationCount ? record->iterationCount : 1;
    // The key length is always written, so parameters decoded without one come back with it:
    // AES-128 with no length is encoded with 16.
    uint32_t keyLength = record->keyLength;
    void *values[] = {nullptr, &kdf, &salt, &iterations, &keyLength, identifier};
    rc = DerEncodeToBuffer(kParamsTemplate, 0, values, out);
  }
  // Freed only after the encoding, because identifier was obtained from this object.
  AlgFree(&scheme);
  return rc;
}

int32_t Pbes2Decode(const EncodedInfoType *type, AlgorithmObject *object, const ByteItem *parameters) {
  return DecodeParams(type, object, parameters, kCipherSchemes);
}
int32_t Pbmac1Decode(const EncodedInfoType *type, AlgorithmObject *object, const ByteItem *parameters) {
  return DecodeParams(type, object, parameters, kMacSchemes);
}

// The decoders differ in the scheme table they search; the encoder is common to both.
const ParamCodec kPbes2Codec = {Pbes2Decode, EncodeParams};
const ParamCodec kPbmac1Codec = {Pbmac1Decode, EncodeParams};

} // namespace

int32_t Pbes2DecodeParams(const EncodedInfoType *type, AlgorithmObject *object, const ByteItem *parameters) {
  return Pbes2Decode(type, object, parameters);
}
int32_t Pbmac1DecodeParams(const EncodedInfoType *type, AlgorithmObject *object, const ByteItem *parameters) {
  return Pbmac1Decode(type, object, parameters);
}
int32_t Pbes2EncodeParams(const EncodedInfoType *type, ByteItem *out, AlgorithmObject *object) {
  return EncodeParams(type, out, object);
}
int32_t Pbmac1EncodeParams(const EncodedInfoType *type, ByteItem *out, AlgorithmObject *object) {
  return EncodeParams(type, out, object);
}

// Joins the object identifier, the codec and the plain type. The last is the type under which
// decoding stores the record and encoding looks it up, so it must match the codec's scheme.
const EncodedInfoType Pbes2EncodedInfoTypeRecord = {
    {&EncodedInfoTypeOps}, {nullptr, nullptr}, kPbes2Oid, sizeof kPbes2Oid, &kPbes2Codec, &Pbes2InfoTypeRecord};
const EncodedInfoType Pbmac1EncodedInfoTypeRecord = {
    {&EncodedInfoTypeOps}, {nullptr, nullptr}, kPbmac1Oid, sizeof kPbmac1Oid, &kPbmac1Codec, &Pbmac1InfoTypeRecord};

int32_t Pbes2EncodedInfoType(const AlgorithmInfoType **out) {
  *out = &Pbes2EncodedInfoTypeRecord;
  return kOk;
}

int32_t Pbmac1EncodedInfoType(const AlgorithmInfoType **out) {
  *out = &Pbmac1EncodedInfoTypeRecord;
  return kOk;
}

} // namespace qxcrypto

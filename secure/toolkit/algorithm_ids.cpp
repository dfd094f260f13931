// The shared encoded-form operations, the parameter codecs of AES-CBC,
// 8-byte IVs, RC2 and RC5, and the encoded types of the library.
#include "algorithm_ids.h"

#include "cipher_handlers.h"
#include "codes.h"
#include "der.h"
#include "further_types.h"
#include "memory.h"
#include "padded_cbc.h"

namespace qxcrypto {
namespace {

// Converts between a DER AlgorithmIdentifier and the info of a plain cipher type. On the way in,
// EncodedSetInfo splits the SEQUENCE, checks the identifier and passes the raw parameter element
// to the type's codec, which parses it and sets the plain type's info on the object. On the way
// out, EncodedDeriveInfo has the codec encode that plain info and wraps the result with the
// identifier. Handlers come from the plain type. Each cipher is one constant record joining
// identifier, codec and plain type, reached through a small function or by algorithm number.
const EncodedInfoType *AsEncoded(const AlgorithmInfoType *type) { return static_cast<const EncodedInfoType *>(type); }

// The last argument of an entry is the index of its target in the values array given to the coder.
// Numbering starts at 1, which is why the values arrays below begin with a nullptr.
const BerTemplateEntry kOctetStringTemplate[] = {BerEntry(kBerOctetString, ItemValueHandler, 1)};

// SEQUENCE { INTEGER version, OCTET STRING iv }
const BerTemplateEntry kRc2Template[] = {
    BerEntry(kBerSequence),
    BerEntry(kBerInteger, Uint16ValueHandler, 1),
    BerEntry(kBerOctetString, ItemValueHandler, 2),
    BerEntry(kBerEnd),
};

// SEQUENCE { INTEGER version, INTEGER rounds, INTEGER block size in bits,
// OCTET STRING iv OPTIONAL }
const BerTemplateEntry kRc5Template[] = {
    BerEntry(kBerSequence),
    BerEntry(kBerInteger, Uint16ValueHandler, 1),
    BerEntry(kBerInteger, Uint16ValueHandler, 2),
    BerEntry(kBerInteger, Uint16ValueHandler, 3),
    BerEntry(kBerOctetString | kBerOptional, ItemValueHandler, 4),
    BerEntry(kBerEnd),
};

// Effective key bits that the short RC2 form, a bare OCTET STRING with no version, stands for.
// Rc2Decode and Rc2Encode must agree on it, or an IV written alone would be read back with another
// key strength.
constexpr uint32_t kRc2BareIvBits = 32;
// Upper limit that Rc2Encode accepts. It also keeps the cast of the bit count to the 16-bit
// version field lossless.
constexpr uint32_t kMaxRc2Bits = 1024;

// Calls the plain type's own setInfo with the plain type, not the encoded one. What record points
// to depends on that type: the bare IV bytes for AES-CBC and the 8-byte IV ciphers, an Rc2Params
// or Rc5Params for the other two. The codecs pass pointers to their own locals, so setInfo must
// take what it needs before it returns.
int32_t SetPlain(const EncodedInfoType *type, AlgorithmObject *object, const void *record) {
  return type->plainType->ops->setInfo(type->plainType, object, record);
}

// Fetches the info in the plain type's form. Success with a null info becomes kErrBadInfo, so the
// encoders can use the pointer without a check of their own.
int32_t ObtainPlain(const EncodedInfoType *type, AlgorithmObject *object, void **info) {
  const int32_t rc = ObtainInfo(object, info, type->plainType);
  if (rc == kOk && !*info) return kErrBadInfo;
  return rc;
}

int32_t AesIvDecode(const EncodedInfoType *type, AlgorithmObject *object, const ByteItem *parameters) {
  ByteItem iv{};
  void *values[] = {nullptr, &iv};
  const int32_t rc = BerDecodeBuffer(kOctetStringTemplate, 0, parameters->data, parameters->length, nullptr, values);
  if (rc != kOk) return BerToPublicCode(rc);
  // Only the pointer goes on to the plain type, so the length has to be settled here; a shorter IV
  // would be read past its end.
  if (iv.length != 16) return kErrBadData;
  return SetPlain(type, object, iv.data);
}

int32_t AesIvEncode(const EncodedInfoType *type, ByteItem *out, AlgorithmObject *object) {
  void *info = nullptr;
  const int32_t rc = ObtainPlain(type, object, &info);
  if (rc != kOk) return rc;
  // The plain AES-CBC info is the IV itself without a length, so the block size of 16 is supplied
  // here.
  ByteItem iv{static_cast<uint8_t *>(info), 16};
  void *values[] = {nullptr, &iv};
  return DerEncodeToBuffer(kOctetStringTemplate, 0, values, out);
}

// Does for 8-byte block ciphers what AesIvDecode does for AES, but parses the single OCTET STRING
// directly instead of through a template.
int32_t Iv8Decode(const EncodedInfoType *type, AlgorithmObject *object, const ByteItem *parameters) {
  ByteItem iv{};
  const int32_t rc = BerParsePrimitive(kBerOctetString, parameters->data, parameters->length, &iv);
  if (rc != kOk) return BerToPublicCode(rc);
  if (iv.length != 8) return kErrBadData;
  return SetPlain(type, object, iv.data);
}

// Shared by Iv8Encode and the short form of Rc2Encode; iv must point to at least 8 bytes.
int32_t EncodeOctets8(const uint8_t *iv, ByteItem *out) {
  uint32_t length = 0;
  return BerToPublicCode(DerEncodePrimitive(kBerOctetString, iv, 8, out, &length));
}

int32_t Iv8Encode(const EncodedInfoType *type, ByteItem *out, AlgorithmObject *object) {
  void *info = nullptr;
  const int32_t rc = ObtainPlain(type, object, &info);
  if (rc != kOk) return rc;
  return EncodeOctets8(static_cast<const uint8_t *>(info), out);
}

// Accepts both RC2 parameter forms, told apart by the first tag byte: a bare OCTET STRING is just
// the IV and keeps the preset 32 effective bits, while anything else is decoded as SEQUENCE {
// version, iv }.
int32_t Rc2Decode(const EncodedInfoType *type, AlgorithmObject *object, const ByteItem *parameters) {
  ByteItem iv{};
  Rc2Params record{kRc2BareIvBits, nullptr};
  // The length test comes first because absent parameters arrive as a null pointer with length 0.
  if (parameters->length > 0 && parameters->data[0] == kBerOctetString) {
    const int32_t rc = BerParsePrimitive(kBerOctetString, parameters->data, parameters->length, &iv);
    if (rc != kOk) return BerToPublicCode(rc);
  } else {
    uint16_t version = 0;
    void *values[] = {nullptr, &version, &iv};
    const int32_t rc = BerDecodeBuffer(kRc2Template, 0, parameters->data, parameters->length, nullptr, values);
    if (rc != kOk) return BerToPublicCode(rc);
    // Versions from 256 up are the bit count itself. Smaller ones are table values and are
    // searched for in Rc2VersionTable, the index found being the bit count: version 58 (0x3A) is
    // found at index 128, so it means 128 effective bits.
    if (version >= 256) {
      record.effectiveKeyBits = version;
    } else {
      uint32_t bits = 0;
      while (bits < 256 && Rc2VersionTable[bits] != version) ++bits;
      if (bits == 256) return kErrBadData;
      record.effectiveKeyBits = bits;
    }
  }
  // Checked once for both forms, since the record carries the IV without a length.
  if (iv.length != 8) return kErrBadData;
  record.iv = iv.data;
  return SetPlain(type, object, &record);
}

int32_t Rc2Encode(const EncodedInfoType *type, ByteItem *out, AlgorithmObject *object) {
  void *info = nullptr;
  const int32_t rc = ObtainPlain(type, object, &info);
  if (rc != kOk) return rc;
  const auto *record = static_cast<const Rc2Params *>(info);
  // 32 bits always takes the short form, so this encoder never writes the equivalent version 65
  // (0x41, table entry 32).
  if (record->effectiveKeyBits == kRc2BareIvBits) return EncodeOctets8(record->iv, out);
  if (record->effectiveKeyBits > kMaxRc2Bits) return kErrBadInfo;
  // The reverse of the search in Rc2Decode: 64 bits gives table entry 64, which is 0x78 or version
  // 120, while 256 bits and above are written unchanged. The table is indexed only below 256.
  uint16_t version = record->effectiveKeyBits < 256 ? Rc2VersionTable[record->effectiveKeyBits]
                                                    : static_cast<uint16_t>(record->effectiveKeyBits);
  ByteItem iv{record->iv, 8};
  void *values[] = {nullptr, &version, &iv};
  return DerEncodeToBuffer(kRc2Template, 0, values, out);
}

int32_t Rc5Decode(const EncodedInfoType *type, AlgorithmObject *object, const ByteItem *parameters) {
  // Preset IV for parameters that leave out the optional field. The item points at this local
  // array, so it is valid only until this function returns.
  uint8_t zeros[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  uint16_t version = 0, rounds = 0, blockBits = 0;
  ByteItem iv{zeros, 8};
  void *values[] = {nullptr, &version, &rounds, &blockBits, &iv};
  const int32_t rc = BerDecodeBuffer(kRc5Template, 0, parameters->data, parameters->length, nullptr, values);
  if (rc != kOk) return BerToPublicCode(rc);
  // A wrong IV length is reported as kErrBadInfo here, where the AES, 8-byte IV and RC2 decoders
  // return kErrBadData.
  if (iv.length != 8) return kErrBadInfo;
  // The encoding holds the block size in bits, the record the word size, and an RC5 block is two
  // words: 64 becomes a word size of 32.
  const Rc5Params record{version, rounds, static_cast<uint32_t>(blockBits / 2), iv.data};
  return SetPlain(type, object, &record);
}

int32_t Rc5Encode(const EncodedInfoType *type, ByteItem *out, AlgorithmObject *object) {
  void *info = nullptr;
  const int32_t rc = ObtainPlain(type, object, &info);
  if (rc != kOk) return rc;
  const auto *record = static_cast<const Rc5Params *>(info);
  // The three numbers are encoded from 16-bit variables, so larger values are refused rather than
  // cut off. The word size is limited to 0x7FFF because it is doubled below: 0x7FFF * 2 = 0xFFFE
  // still fits.
  if (record->version > 0xFFFF || record->rounds > 0xFFFF || record->wordSize > 0x7FFF) return kErrBadInfo;
  uint16_t version = static_cast<uint16_t>(record->version);
  uint16_t rounds = static_cast<uint16_t>(record->rounds);
  uint16_t blockBits = static_cast<uint16_t>(record->wordSize * 2);
  // The IV is always written, even though the template marks it optional.
  ByteItem iv{record->iv, 8};
  void *values[] = {nullptr, &version, &rounds, &blockBits, &iv};
  return DerEncodeToBuffer(kRc5Template, 0, values, out);
}

// Object identifiers (contents octets).
constexpr uint8_t kAesPrefix[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01};
// The nine-byte AES identifiers differ only in the last byte. In each mode the 192-bit value is
// the 128-bit one plus 0x14 and the 256-bit value is that plus 0x28, as in 0x02, 0x16 and 0x2A for
// CBC.
#define QX_AES_OID(last) {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, last}
constexpr uint8_t kAes128Cbc[] = QX_AES_OID(0x02);
constexpr uint8_t kAes192Cbc[] = QX_AES_OID(0x16);
constexpr uint8_t kAes256Cbc[] = QX_AES_OID(0x2A);
constexpr uint8_t kAes128Ecb[] = QX_AES_OID(0x01);
constexpr uint8_t kAes192Ecb[] = QX_AES_OID(0x15);
constexpr uint8_t kAes256Ecb[] = QX_AES_OID(0x29);
constexpr uint8_t kAes128Cfb[] = QX_AES_OID(0x04);
constexpr uint8_t kAes192Cfb[] = QX_AES_OID(0x18);
constexpr uint8_t kAes256Cfb[] = QX_AES_OID(0x2C);
#undef QX_AES_OID
static_assert(sizeof kAesPrefix == 8);
constexpr uint8_t kTripleDesCbc[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x03, 0x07};
constexpr uint8_t kDesCbc[] = {0x2B, 0x0E, 0x03, 0x02, 0x07};
constexpr uint8_t kDesxCbc[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x03, 0x06};
constexpr uint8_t kRc2Cbc[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x03, 0x02};
constexpr uint8_t kRc4[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x03, 0x04};
constexpr uint8_t kRc5CbcPad[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x03, 0x09};

// Builds one record of the tables below. The length is passed by hand and must equal the size of
// the oid array, because EncodedSetInfo compares that many bytes and EncodedDeriveInfo encodes
// that many.
constexpr EncodedInfoType Encoded(const uint8_t *oid, uint32_t length, const ParamCodec *codec,
                                  const AlgorithmInfoType *plain) {
  EncodedInfoType t{};
  t.ops = &EncodedInfoTypeOps;
  t.identifier = oid;
  t.identifierLength = length;
  t.codec = codec;
  t.plainType = plain;
  return t;
}

// Common body of the type functions below. It hands out the address of a constant record, so the
// caller has nothing to free.
int32_t HandOut(const AlgorithmInfoType **out, const EncodedInfoType *type) {
  *out = type;
  return kOk;
}

} // namespace

// The parameters are taken as ANY, so value 2 is the whole element including its tag and length.
// Each codec therefore parses it again, and Rc2Decode can look at its first byte to pick the form.
const BerTemplateEntry AlgorithmIdentifierTemplate[4] = {
    BerEntry(kBerSequence),
    BerEntry(kBerOid, ItemValueHandler, 1),
    BerEntry(kBerAny | kBerOptional, 2),
    BerEntry(kBerEnd),
};

// These operations cast the type they are given to EncodedInfoType, so this table may be installed
// only in records of that type.
const InfoTypeOps EncodedInfoTypeOps = {EncodedSetInfo, EncodedMakeHandler, EncodedDeriveInfo};

const ParamCodec AesCbcIvCodec = {AesIvDecode, AesIvEncode};
const ParamCodec Iv8Codec = {Iv8Decode, Iv8Encode};
const ParamCodec Rc2Codec = {Rc2Decode, Rc2Encode};
const ParamCodec Rc5Codec = {Rc5Decode, Rc5Encode};
const ParamCodec NullCodec = {NullParamsDecode, NullParamsEncode};
const ParamCodec AesCfbCodec = {AesCfbParamsDecode, AesCfbParamsEncode};

int32_t EncodedSetInfo(const AlgorithmInfoType *type, AlgorithmObject *object, const void *parameter) {
  const EncodedInfoType *encoded = AsEncoded(type);
  const auto *in = static_cast<const ByteItem *>(parameter);
  // Null data is accepted here only together with length 0; such an item goes on to the decoder.
  if (!in || (!in->data && in->length)) return kErrBadInfo;
  ByteItem oid{};
  // Preset to empty so that a codec can recognise an identifier that came without parameters.
  ByteItem parameters{nullptr, 0};
  void *values[] = {nullptr, &oid, &parameters};
  const int32_t rc = BerDecodeBuffer(AlgorithmIdentifierTemplate, 0, in->data, in->length, nullptr, values);
  if (rc != kOk) return BerToPublicCode(rc);
  // Lengths are compared first, so the byte comparison stays within both identifiers. A
  // well-formed identifier of another algorithm gets its own code, distinct from a decoding error,
  // and the object has not been given any info at this point.
  if (oid.length != encoded->identifierLength || MemCompare(oid.data, encoded->identifier, oid.length) != 0)
    return kErrInfoNotDerivable;
  return encoded->codec->decode(encoded, object, &parameters);
}

// The handler belongs to the plain type and is made with the plain type's record. The result is
// null when that type has no makeHandler.
AlgorithmHandler *EncodedMakeHandler(const AlgorithmInfoType *type, AlgorithmObject *object) {
  const AlgorithmInfoType *plain = AsEncoded(type)->plainType;
  return plain->ops->makeHandler ? plain->ops->makeHandler(plain, object) : nullptr;
}

// Builds the encoding in steps with different owners: the parameters are a temporary buffer, the
// ByteItem comes from the object's pool, and the finished DER is a separate buffer that the pool
// takes over last. The caller gets a pointer into the pool and must not free it; out is written
// only on success.
int32_t EncodedDeriveInfo(const AlgorithmInfoType *type, void **out, AlgorithmObject *object) {
  const EncodedInfoType *encoded = AsEncoded(type);
  ByteItem parameters{nullptr, 0};
  int32_t rc = encoded->codec->encode(encoded, &parameters, object);
  if (rc != kOk) return rc;
  void *item = nullptr;
  rc = PoolAlloc(&object->pool, &item, sizeof(ByteItem));
  ByteItem der{nullptr, 0};
  if (rc == kOk) {
    ByteItem oid{const_cast<uint8_t *>(encoded->identifier), encoded->identifierLength};
    // A null entry leaves the optional element out, which is what happens when the codec produced
    // no parameters.
    void *values[] = {nullptr, &oid, parameters.data ? &parameters : nullptr};
    rc = DerEncodeToBuffer(AlgorithmIdentifierTemplate, 0, values, &der);
  }
  if (rc == kOk) {
    // Once added, the DER buffer belongs to the pool. If adding fails it is still owned here and
    // has to be freed, or it would leak.
    rc = PoolAdd(&object->pool, der.data, der.length, nullptr);
    if (rc != kOk) MemFree(der.data);
  }
  // Runs on success and on failure alike, because the encoded parameters have already been copied
  // into the DER or are no longer needed.
  MemWipeFree(parameters.data, parameters.length);
  if (rc != kOk) return rc;
  *static_cast<ByteItem *>(item) = der;
  *out = item;
  return kOk;
}

// RFC 2268 section 6.
const uint8_t Rc2VersionTable[256] = {
    0xBD, 0x56, 0xEA, 0xF2, 0xA2, 0xF1, 0xAC, 0x2A, 0xB0, 0x93, 0xD1, 0x9C, 0x1B, 0x33, 0xFD, 0xD0,
    0x30, 0x04, 0xB6, 0xDC, 0x7D, 0xDF, 0x32, 0x4B, 0xF7, 0xCB, 0x45, 0x9B, 0x31, 0xBB, 0x21, 0x5A,
    0x41, 0x9F, 0xE1, 0xD9, 0x4A, 0x4D, 0x9E, 0xDA, 0xA0, 0x68, 0x2C, 0xC3, 0x27, 0x5F, 0x80, 0x36,
    0x3E, 0xEE, 0xFB, 0x95, 0x1A, 0xFE, 0xCE, 0xA8, 0x34, 0xA9, 0x13, 0xF0, 0xA6, 0x3F, 0xD8, 0x0C,
    0x78, 0x24, 0xAF, 0x23, 0x52, 0xC1, 0x67, 0x17, 0xF5, 0x66, 0x90, 0xE7, 0xE8, 0x07, 0xB8, 0x60,
    0x48, 0xE6, 0x1E, 0x53, 0xF3, 0x92, 0xA4, 0x72, 0x8C, 0x08, 0x15, 0x6E, 0x86, 0x00, 0x84, 0xFA,
    0xF4, 0x7F, 0x8A, 0x42, 0x19, 0xF6, 0xDB, 0xCD, 0x14, 0x8D, 0x50, 0x12, 0xBA, 0x3C, 0x06, 0x4E,
    0xEC, 0xB3, 0x35, 0x11, 0xA1, 0x88, 0x8E, 0x2B, 0x94, 0x99, 0xB7, 0x71, 0x74, 0xD3, 0xE4, 0xBF,
    0x3A, 0xDE, 0x96, 0x0E, 0xBC, 0x0A, 0xED, 0x77, 0xFC, 0x37, 0x6B, 0x03, 0x79, 0x89, 0x62, 0xC6,
    0xD7, 0xC0, 0xD2, 0x7C, 0x6A, 0x8B, 0x22, 0xA3, 0x5B, 0x05, 0x5D, 0x02, 0x75, 0xD5, 0x61, 0xE3,
    0x18, 0x8F, 0x55, 0x51, 0xAD, 0x1F, 0x0B, 0x5E, 0x85, 0xE5, 0xC2, 0x57, 0x63, 0xCA, 0x3D, 0x6C,
    0xB4, 0xC5, 0xCC, 0x70, 0xB2, 0x91, 0x59, 0x0D, 0x47, 0x20, 0xC8, 0x4F, 0x58, 0xE0, 0x01, 0xE2,
    0x16, 0x38, 0xC4, 0x6F, 0x3B, 0x0F, 0x65, 0x46, 0xBE, 0x7E, 0x2D, 0x7B, 0x82, 0xF9, 0x40, 0xB5,
    0x1D, 0x73, 0xF8, 0xEB, 0x26, 0xC7, 0x87, 0x97, 0x25, 0x54, 0xB1, 0x28, 0xAA, 0x98, 0x9D, 0xA5,
    0x64, 0x6D, 0x7A, 0xD4, 0x10, 0x81, 0x44, 0xEF, 0x49, 0xD6, 0xAE, 0x2E, 0xDD, 0x76, 0x5C, 0x2F,
    0xA7, 0x1C, 0xC9, 0x09, 0x69, 0x9A, 0x83, 0xCF, 0x29, 0x39, 0xB9, 0xE9, 0x4C, 0xFF, 0x43, 0xAB,
};

// The three key sizes share one codec because the IV is 16 bytes for each; key size is carried by
// the identifier and the plain type.
const EncodedInfoType AesCbc128EncodedType = Encoded(kAes128Cbc, 9, &AesCbcIvCodec, &AesCbcPad128Type);
const EncodedInfoType AesCbc192EncodedType = Encoded(kAes192Cbc, 9, &AesCbcIvCodec, &AesCbcPad192Type);
const EncodedInfoType AesCbc256EncodedType = Encoded(kAes256Cbc, 9, &AesCbcIvCodec, &AesCbcPad256Type);
const EncodedInfoType TripleDesCbcEncodedType = Encoded(kTripleDesCbc, 8, &Iv8Codec, &TripleDesCbcPadType);
const EncodedInfoType DesCbcEncodedType = Encoded(kDesCbc, 5, &Iv8Codec, &DesCbcPadType);
const EncodedInfoType DesxCbcEncodedType = Encoded(kDesxCbc, 8, &Iv8Codec, &DesxCbcPadType);
const EncodedInfoType Rc2CbcEncodedType = Encoded(kRc2Cbc, 8, &Rc2Codec, &Rc2CbcPadType);
// RC4, like the ECB types below, has no IV to carry, hence the codec for absent or NULL
// parameters.
const EncodedInfoType Rc4EncodedType = Encoded(kRc4, 8, &NullCodec, &Rc4Type);
const EncodedInfoType Rc5CbcPadEncodedType = Encoded(kRc5CbcPad, 8, &Rc5Codec, &Rc5CbcPadType);
const EncodedInfoType AesEcb128EncodedType = Encoded(kAes128Ecb, 9, &NullCodec, &AesEcb128Type);
const EncodedInfoType AesEcb192EncodedType = Encoded(kAes192Ecb, 9, &NullCodec, &AesEcb192Type);
const EncodedInfoType AesEcb256EncodedType = Encoded(kAes256Ecb, 9, &NullCodec, &AesEcb256Type);
const EncodedInfoType AesCfb128EncodedType = Encoded(kAes128Cfb, 9, &AesCfbCodec, &AesCfb128Type);
const EncodedInfoType AesCfb192EncodedType = Encoded(kAes192Cfb, 9, &AesCfbCodec, &AesCfb192Type);
const EncodedInfoType AesCfb256EncodedType = Encoded(kAes256Cfb, 9, &AesCfbCodec, &AesCfb256Type);

int32_t AesCbc128EncodedInfoType(const AlgorithmInfoType **out) { return HandOut(out, &AesCbc128EncodedType); }
int32_t AesCbc192EncodedInfoType(const AlgorithmInfoType **out) { return HandOut(out, &AesCbc192EncodedType); }
int32_t AesCbc256EncodedInfoType(const AlgorithmInfoType **out) { return HandOut(out, &AesCbc256EncodedType); }
int32_t TripleDesCbcEncodedInfoType(const AlgorithmInfoType **out) { return HandOut(out, &TripleDesCbcEncodedType); }
int32_t DesCbcEncodedInfoType(const AlgorithmInfoType **out) { return HandOut(out, &DesCbcEncodedType); }
int32_t DesxCbcEncodedInfoType(const AlgorithmInfoType **out) { return HandOut(out, &DesxCbcEncodedType); }
int32_t Rc2CbcEncodedInfoType(const AlgorithmInfoType **out) { return HandOut(out, &Rc2CbcEncodedType); }
int32_t Rc4EncodedInfoType(const AlgorithmInfoType **out) { return HandOut(out, &Rc4EncodedType); }
int32_t Rc5CbcPadEncodedInfoType(const AlgorithmInfoType **out) { return HandOut(out, &Rc5CbcPadEncodedType); }
int32_t AesEcb128EncodedInfoType(const AlgorithmInfoType **out) { return HandOut(out, &AesEcb128EncodedType); }
int32_t AesEcb192EncodedInfoType(const AlgorithmInfoType **out) { return HandOut(out, &AesEcb192EncodedType); }
int32_t AesEcb256EncodedInfoType(const AlgorithmInfoType **out) { return HandOut(out, &AesEcb256EncodedType); }
int32_t AesCfb128EncodedInfoType(const AlgorithmInfoType **out) { return HandOut(out, &AesCfb128EncodedType); }
int32_t AesCfb192EncodedInfoType(const AlgorithmInfoType **out) { return HandOut(out, &AesCfb192EncodedType); }
int32_t AesCfb256EncodedInfoType(const AlgorithmInfoType **out) { return HandOut(out, &AesCfb256EncodedType); }

// Returns the function that yields the type, not the type itself. The numbering has gaps: 13 to 29
// and 32, for instance, give nullptr, so callers must test the result before calling it. A new
// encoded cipher needs a case here to be found by number.
InfoTypeFunction EncodedCipherTypeByNumber(uint32_t number) {
  switch (number) {
    case 1: return AesCbc128EncodedInfoType;
    case 2: return AesCbc192EncodedInfoType;
    case 3: return AesCbc256EncodedInfoType;
    case 4: return AesEcb128EncodedInfoType;
    case 5: return AesEcb192EncodedInfoType;
    case 6: return AesEcb256EncodedInfoType;
    case 7: return AesCfb128EncodedInfoType;
    case 8: return AesCfb192EncodedInfoType;
    case 9: return AesCfb256EncodedInfoType;
    case 10: return DesCbcEncodedInfoType;
    case 11: return TripleDesCbcEncodedInfoType;
    case 12: return DesxCbcEncodedInfoType;
    case 30: return Rc2CbcEncodedInfoType;
    case 31: return Rc4EncodedInfoType;
    case 33: return Rc5CbcPadEncodedInfoType;
    default: return nullptr;
  }
}

} // namespace qxcrypto

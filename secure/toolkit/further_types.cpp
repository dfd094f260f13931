// RC2, RC5, DES, DESX, RC4, AES-CFB and AES-ECB info types.
#include "further_types.h"

#include "api.h"
#include "ber.h"
#include "cipher_stage.h"
#include "codes.h"
#include "der.h"
#include "memory.h"
#include "padded_cbc.h"

namespace qxcrypto {
namespace {

// Each cipher here pairs a parameter setter with a handler builder in one operations record. On
// attach, the setter checks the caller's parameters and pushes a pool copy under the type, then
// the builder finds that copy again and wraps it in a plain, padded or chained cipher handler.
// Codecs for encoded algorithm identifiers reach the same records through the plain type's setInfo
// and through ObtainInfo. RC4 carries no parameters, but its running context can be saved to a
// byte item and loaded into another object.
constexpr uint32_t kMaxRc2Bits = 1024;
// Put in front of a saved RC4 state and compared on restore, so that bytes of another origin are
// refused.
constexpr uint8_t kRc4Identifier[8] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x03, 0x04};
constexpr uint8_t kNullParameters[2] = {0x05, 0x00};

// Copies an 8-byte vector and the record into the pool, admits the 8-byte
// IV update and pushes the record.
template <typename Record>
int32_t PushWithVector(const AlgorithmInfoType *type, AlgorithmObject *object, const Record *in) {
  void *record = nullptr;
  // The record is copied whole, so until its iv field is replaced below the copy still points at
  // the caller's vector. Exactly 8 bytes are read from that vector, which the setters have checked
  // for null.
  int32_t rc = PoolAllocCopy(&object->pool, &record, in, sizeof(Record));
  if (rc != kOk) return rc;
  void *iv = nullptr;
  rc = PoolAllocCopy(&object->pool, &iv, in->iv, 8);
  if (rc != kOk) return rc;
  static_cast<Record *>(record)->iv = static_cast<uint8_t *>(iv);
  // Without this bit, AttachInfo would refuse a later IvUpdate8InfoType, because the object by
  // then holds info and a handler.
  object->state |= kStateIv8;
  return PushInfo(object, type, record);
}

// Looks up the record under the type being attached and gives it to the maker. It relies on
// setInfo having run first; a missing record yields null, which AttachInfo reports as
// kErrNoMemory.
template <typename Make>
AlgorithmHandler *WithRecord(const AlgorithmInfoType *type, AlgorithmObject *object, Make make) {
  void *record = nullptr;
  if (FindInfo(object, &record, type) != kOk || !record) return nullptr;
  return make(record);
}

AlgorithmHandler *Plain64(const AlgorithmInfoType *type, AlgorithmObject *object, int32_t form) {
  return WithRecord(type, object, [&](void *record) -> AlgorithmHandler * {
    CipherHandler64 *h = CipherHandler64Create(nullptr, &object->owner, type, record, form, type);
    // The pointer is tested before the address of its nested head is taken, so a failed creation
    // comes out as a true null.
    return h ? &h->base.head : nullptr;
  });
}

// The record lies on the stack under the padded type, while served names the unpadded one. Both go
// to the create call: a lookup of the record under served would find nothing.
AlgorithmHandler *Padded64(const AlgorithmInfoType *type, AlgorithmObject *object, const AlgorithmInfoType *served,
                           int32_t form) {
  return WithRecord(type, object, [&](void *record) -> AlgorithmHandler * {
    PaddedCipher64 *h = PaddedCipher64Create(nullptr, &object->owner, served, record, form, type);
    return h ? &h->base.base.head : nullptr;
  });
}

// Picks the ECB type with the same key size, since the CFB handler is built over a block cipher
// type. AesCfb192Type gives AesEcb192Type; AesCfbAnyType and whatever else is passed fall through
// to AesEcbAnyType.
const AlgorithmInfoType *EcbFor(const AlgorithmInfoType *cfb) {
  if (cfb == &AesCfb128Type) return &AesEcb128Type;
  if (cfb == &AesCfb192Type) return &AesEcb192Type;
  if (cfb == &AesCfb256Type) return &AesEcb256Type;
  return &AesEcbAnyType;
}

// SEQUENCE { OCTET STRING vector, INTEGER feedback bits }
const BerTemplateEntry kAesCfbTemplate[] = {
    BerEntry(kBerSequence),
    BerEntry(kBerOctetString, ItemValueHandler, 1),
    BerEntry(kBerInteger, Uint16ValueHandler, 2),
    BerEntry(kBerEnd),
};

int32_t ChainedIvSet(const AlgorithmInfoType *type, AlgorithmObject *object, const void *parameter) {
  // The null test is made here, before the shared setter receives the parameter.
  if (!parameter) return kErrBadInfo;
  return ChainedIvInfoSet(type, object, parameter);
}
int32_t WordSet(const AlgorithmInfoType *type, AlgorithmObject *object, const void *parameter) {
  if (!parameter) return kErrBadInfo;
  return WordInfoSet(type, object, parameter);
}

const InfoTypeOps kChainedIvOps = {ChainedIvSet, nullptr, DeriveInfoRefused};
const InfoTypeOps kWordOps = {WordSet, nullptr, DeriveInfoRefused};
const InfoTypeOps kRc2Ops = {Rc2ParamsSet, Rc2CbcMakeHandler, DeriveInfoRefused};
const InfoTypeOps kRc2PadOps = {Rc2ParamsSet, Rc2CbcPadMakeHandler, DeriveInfoRefused};
const InfoTypeOps kRc5Ops = {Rc5ParamsSet, Rc5CbcMakeHandler, DeriveInfoRefused};
const InfoTypeOps kRc5PadOps = {Rc5ParamsSet, Rc5CbcPadMakeHandler, DeriveInfoRefused};
// DES and DESX take only a vector, so the padded forms share the Iv8InfoSet setter and differ in
// the handler they build.
const InfoTypeOps kDesPadOps = {Iv8InfoSet, DesCbcPadMakeHandler, DeriveInfoRefused};
const InfoTypeOps kDesxPadOps = {Iv8InfoSet, DesxCbcPadMakeHandler, DeriveInfoRefused};
const InfoTypeOps kRc4Ops = {SetInfoNoParameters, StreamCipherMake, DeriveInfoRefused};
const InfoTypeOps kAesCfbOps = {AesCfbParamsSet, AesCfbMakeHandler, DeriveInfoRefused};
const InfoTypeOps kAesEcbOps = {AesEcbParamsSet, AesEcbMakeHandler, DeriveInfoRefused};
// The key under which the RC4 state record is kept: no info type has it.
const AlgorithmInfoType kRc4StateTag = {&kWordOps};

int32_t HandOut(const AlgorithmInfoType **out, const AlgorithmInfoType *type) {
  *out = type;
  return kOk;
}

} // namespace

// The address of each record below is its identity, so none of them may be copied or merged, even
// where several hold the same operations pointer.
const AlgorithmInfoType ChainedIvInfoTypeRecord = {&kChainedIvOps};
const AlgorithmInfoType WordInfoTypeRecord = {&kWordOps};
const AlgorithmInfoType Rc2CbcType = {&kRc2Ops};
const AlgorithmInfoType Rc2CbcPadType = {&kRc2PadOps};
const AlgorithmInfoType Rc5CbcType = {&kRc5Ops};
const AlgorithmInfoType Rc5CbcPadType = {&kRc5PadOps};
// The plain DES and DESX types have the unpadded Triple-DES-CBC operations.
const AlgorithmInfoType DesCbcType = {TripleDesCbcType.ops};
const AlgorithmInfoType DesCbcPadType = {&kDesPadOps};
const AlgorithmInfoType DesxCbcType = {TripleDesCbcType.ops};
const AlgorithmInfoType DesxCbcPadType = {&kDesxPadOps};
const Rc4InfoTypeRecord Rc4Type = {{&kRc4Ops}, Rc4StateSave, Rc4StateRestore};
// The four CFB records are equal in content. EcbFor tells them apart by address, and so does
// method resolution for the ECB records below.
const AlgorithmInfoType AesCfbAnyType = {&kAesCfbOps};
const AlgorithmInfoType AesCfb128Type = {&kAesCfbOps};
const AlgorithmInfoType AesCfb192Type = {&kAesCfbOps};
const AlgorithmInfoType AesCfb256Type = {&kAesCfbOps};
const AlgorithmInfoType AesEcbAnyType = {&kAesEcbOps};
const AlgorithmInfoType AesEcb128Type = {&kAesEcbOps};
const AlgorithmInfoType AesEcb192Type = {&kAesEcbOps};
const AlgorithmInfoType AesEcb256Type = {&kAesEcbOps};

int32_t Rc2CbcPadInfoType(const AlgorithmInfoType **out) { return HandOut(out, &Rc2CbcPadType); }
int32_t Rc5CbcPadInfoType(const AlgorithmInfoType **out) { return HandOut(out, &Rc5CbcPadType); }
int32_t DesCbcPadInfoType(const AlgorithmInfoType **out) { return HandOut(out, &DesCbcPadType); }
int32_t DesxCbcPadInfoType(const AlgorithmInfoType **out) { return HandOut(out, &DesxCbcPadType); }
int32_t Rc4InfoType(const AlgorithmInfoType **out) { return HandOut(out, &Rc4Type); }
int32_t AesCfb128InfoType(const AlgorithmInfoType **out) { return HandOut(out, &AesCfb128Type); }
int32_t AesCfb192InfoType(const AlgorithmInfoType **out) { return HandOut(out, &AesCfb192Type); }
int32_t AesCfb256InfoType(const AlgorithmInfoType **out) { return HandOut(out, &AesCfb256Type); }
int32_t AesEcb128InfoType(const AlgorithmInfoType **out) { return HandOut(out, &AesEcb128Type); }
int32_t AesEcb192InfoType(const AlgorithmInfoType **out) { return HandOut(out, &AesEcb192Type); }
int32_t AesEcb256InfoType(const AlgorithmInfoType **out) { return HandOut(out, &AesEcb256Type); }

int32_t Rc2ParamsSet(const AlgorithmInfoType *type, AlgorithmObject *object, const void *parameter) {
  const auto *in = static_cast<const Rc2Params *>(parameter);
  // The limit is inclusive: 1024 effective bits pass and 1025 are refused.
  if (!in || !in->iv || in->effectiveKeyBits > kMaxRc2Bits) return kErrBadInfo;
  return PushWithVector(type, object, in);
}

int32_t Rc5ParamsSet(const AlgorithmInfoType *type, AlgorithmObject *object, const void *parameter) {
  const auto *in = static_cast<const Rc5Params *>(parameter);
  if (!in || !in->iv) return kErrBadInfo;
  // Values outside the supported range get a different code from a missing record or vector.
  // Version 16 with 255 rounds passes, 256 rounds do not. The word size must be 32, which makes
  // the RC5 block two words, or 64 bits, and fits the 8-byte vector copied next.
  if (in->version > 16 || in->rounds > 255 || in->wordSize != 32) return kErrInfoNotDerivable;
  return PushWithVector(type, object, in);
}

int32_t AesCfbParamsSet(const AlgorithmInfoType *type, AlgorithmObject *object, const void *parameter) {
  const auto *in = static_cast<const AesCfbParams *>(parameter);
  // A null vector is accepted only together with length 0.
  if (!in || (!in->iv && in->ivLength)) return kErrBadInfo;
  void *record = nullptr;
  int32_t rc = PoolAllocCopy(&object->pool, &record, in, sizeof(AesCfbParams));
  if (rc != kOk) return rc;
  void *iv = nullptr;
  // Unlike the 8-byte ciphers, the vector's length comes from the record, so ivLength must match
  // the buffer the caller supplies.
  rc = PoolAllocCopy(&object->pool, &iv, in->iv, in->ivLength);
  if (rc != kOk) return rc;
  static_cast<AesCfbParams *>(record)->iv = static_cast<uint8_t *>(iv);
  // Admits IvHookUpdateInfoType later on. SetIvHookUpdate also needs a hook record under
  // IvHookKeyInfoType, which is not pushed here.
  object->state |= kStateIvHook;
  return PushInfo(object, type, record);
}

int32_t AesEcbParamsSet(const AlgorithmInfoType *type, AlgorithmObject *object, const void *) {
  void *record = nullptr;
  const int32_t rc = PoolAlloc(&object->pool, &record, sizeof(AesEcbParams));
  if (rc != kOk) return rc;
  // The caller's parameter is ignored, so null will do; the record always states the 16-byte AES
  // block.
  static_cast<AesEcbParams *>(record)->blockBytes = 16;
  return PushInfo(object, type, record);
}

AlgorithmHandler *Rc2CbcMakeHandler(const AlgorithmInfoType *type, AlgorithmObject *object) {
  return Plain64(type, object, kParameterFormRc2);
}
AlgorithmHandler *Rc2CbcPadMakeHandler(const AlgorithmInfoType *type, AlgorithmObject *object) {
  // The record is in the same form as for the plain type, so only the wrapper and the served type
  // differ from Rc2CbcMakeHandler.
  return Padded64(type, object, &Rc2CbcType, kParameterFormRc2);
}
AlgorithmHandler *Rc5CbcMakeHandler(const AlgorithmInfoType *type, AlgorithmObject *object) {
  return Plain64(type, object, kParameterFormRc5);
}
AlgorithmHandler *Rc5CbcPadMakeHandler(const AlgorithmInfoType *type, AlgorithmObject *object) {
  return Padded64(type, object, &Rc5CbcType, kParameterFormRc5);
}
AlgorithmHandler *DesxCbcPadMakeHandler(const AlgorithmInfoType *type, AlgorithmObject *object) {
  return Padded64(type, object, &DesxCbcType, kParameterFormIv);
}
// Serves DesCbcType, a record apart from TripleDesCbcType although both have the same operations,
// so methods for single DES are matched separately.
AlgorithmHandler *DesCbcPadMakeHandler(const AlgorithmInfoType *type, AlgorithmObject *object) {
  return Padded64(type, object, &DesCbcType, kParameterFormIv);
}

AlgorithmHandler *AesCfbMakeHandler(const AlgorithmInfoType *type, AlgorithmObject *object) {
  return WithRecord(type, object, [&](void *record) -> AlgorithmHandler * {
    // Chaining is built on top of the ECB type of the matching key size, and the vector goes in as
    // info of ChainedIvInfoTypeRecord. The pass-through mode is chosen here, where the ECB handler
    // below asks for no padding.
    ChainedCipher *h = ChainedCipherCreate(nullptr, &object->owner, EcbFor(type), nullptr, &ChainedIvInfoTypeRecord,
                                           record, kChainedPassThrough, 6);
    return h ? &h->head : nullptr;
  });
}

AlgorithmHandler *AesEcbMakeHandler(const AlgorithmInfoType *type, AlgorithmObject *object) {
  return WithRecord(type, object, [&](void *record) -> AlgorithmHandler * {
    // The attached type is used directly, because an ECB type already stands for its key size and
    // needs no mapping as CFB does.
    ChainedCipher *h = ChainedCipherCreate(nullptr, &object->owner, type, nullptr, &WordInfoTypeRecord, record,
                                           kChainedPaddingNone, 3);
    return h ? &h->head : nullptr;
  });
}

int32_t NullParamsDecode(const EncodedInfoType *type, AlgorithmObject *object, const ByteItem *parameters) {
  // A null item, null data and length 0 all count as absent, so identifiers written with or
  // without a parameters element are both accepted.
  const bool absent = !parameters || !parameters->data || parameters->length == 0;
  // Present parameters must be exactly the two bytes 05 00. A third byte, or 05 01, gives
  // kErrBadData.
  if (!absent && !(parameters->length == 2 && MemCompare(parameters->data, kNullParameters, 2) == 0))
    return kErrBadData;
  // Calls setInfo directly and not AttachInfo, so the info lands under the plain type but no
  // handler is built at this point.
  return type->plainType->ops->setInfo(type->plainType, object, nullptr);
}

int32_t NullParamsEncode(const EncodedInfoType *type, ByteItem *out, AlgorithmObject *object) {
  void *info = nullptr;
  // The info itself is not used; the call only confirms that the object carries the plain type, so
  // nothing is encoded for an object of another algorithm.
  const int32_t rc = ObtainInfo(object, &info, type->plainType);
  if (rc != kOk) return rc;
  auto *block = static_cast<uint8_t *>(MemAlloc(2));
  if (!block) return kErrNoMemory;
  MemCopy(block, kNullParameters, 2);
  *out = ByteItem{block, 2};
  return kOk;
}

int32_t AesCfbParamsDecode(const EncodedInfoType *type, AlgorithmObject *object, const ByteItem *parameters) {
  ByteItem iv{};
  uint16_t bits = 0;
  // Positions follow the numbers in the template: entry 1 receives the vector and entry 2 the
  // feedback bits. Position 0 is unused.
  void *values[] = {nullptr, &iv, &bits};
  const int32_t rc = BerDecodeBuffer(kAesCfbTemplate, 0, parameters->data, parameters->length, nullptr, values);
  if (rc != kOk) return BerToPublicCode(rc);
  // A vector of 16 bytes with 8 feedback bits is accepted; 12 bits or a 15-byte vector is refused.
  if (iv.length != 16 || (bits != 1 && bits != 8 && bits != 64 && bits != 128)) return kErrBadData;
  // The local record and the decoded vector need to last only until setInfo returns, because
  // AesCfbParamsSet copies both into the pool.
  const AesCfbParams record{iv.data, 16, bits};
  return type->plainType->ops->setInfo(type->plainType, object, &record);
}

int32_t AesCfbParamsEncode(const EncodedInfoType *type, ByteItem *out, AlgorithmObject *object) {
  void *info = nullptr;
  const int32_t rc = ObtainInfo(object, &info, type->plainType);
  if (rc != kOk) return rc;
  const auto *record = static_cast<const AesCfbParams *>(info);
  // Must come before the narrowing below: 0x10008 would otherwise be cut to 8 and encoded as a
  // valid but different feedback size.
  if (record->feedbackBits > 0xFFFF) return kErrBadInfo;
  ByteItem iv{record->iv, record->ivLength};
  uint16_t bits = static_cast<uint16_t>(record->feedbackBits);
  void *values[] = {nullptr, &iv, &bits};
  return DerEncodeToBuffer(kAesCfbTemplate, 0, values, out);
}

// The item handed back points at a record held by the object, so the caller must not free it and
// has to copy the bytes if they should outlive the object or a further save, which may write over
// them.
int32_t Rc4StateSave(AlgorithmObject *object, ByteItem *saved) {
  if (!object->handler) return kErrNoInfo;
  // Relies on the handler being a CipherHandler, whose slot holds the context. The family is not
  // tested here, so the object must be an RC4 one.
  const auto *h = reinterpret_cast<const CipherHandler *>(object->handler);
  const uint32_t contextSize = h->slot.context.size;
  // The identifier takes the first 8 bytes and the raw context the rest: a 256-byte context would
  // make a 264-byte record.
  const uint32_t n = contextSize + 8;
  void *record = nullptr;
  int32_t rc = FindInfo(object, &record, &kRc4StateTag);
  // A record kept from before a new init may be too small for the context.
  if (rc == kOk && MemSize(record) < n) rc = kErrInfoNotFound;
  if (rc != kOk) {
    rc = PoolAlloc(&object->pool, &record, n);
    if (rc != kOk) return rc;
    rc = PushInfo(object, &kRc4StateTag, record);
    if (rc != kOk) return rc;
  }
  auto *bytes = static_cast<uint8_t *>(record);
  MemCopy(bytes, kRc4Identifier, 8);
  // Copies the context as it stands in memory, so a saved state suits only a method with the same
  // context size and layout.
  MemCopy(bytes + 8, h->slot.context.block, contextSize);
  *saved = ByteItem{bytes, n};
  return kOk;
}

int32_t Rc4StateRestore(AlgorithmObject *object, const void *, const ByteItem *saved, MethodChooser chooser) {
  KeyObject *key = nullptr;
  // Init cannot run without a key, so a temporary one is made to get a handler, a bound method and
  // a context of the right size. The key stream it sets up is discarded when the saved context is
  // copied in.
  int32_t rc = KeyNew(&key);
  if (rc != kOk) return rc;
  uint8_t zeros[4] = {0, 0, 0, 0};
  const ByteItem keyItem{zeros, 4};
  rc = AttachKeyInfo(key, KeyItemInfoType, &keyItem);
  // The object must be fresh: AttachInfo returns kErrInfoAlreadySet if it already has info or a
  // handler.
  if (rc == kOk) rc = AttachInfo(object, &Rc4Type, nullptr);
  // RC4 applies the same key stream both ways, so the encrypt direction serves for restoring
  // either use.
  if (rc == kOk) rc = RoutedCipherInit(object, kDirectionEncrypt, key, chooser, nullptr);
  if (rc == kOk) {
    auto *h = reinterpret_cast<CipherHandler *>(object->handler);
    const uint32_t contextSize = h->slot.context.size;
    // The check has to wait until after init, since only the bound method fixes the context size.
    // The length is tested before the compare, so a short item is never read past its end.
    if (!saved || !saved->data || saved->length != contextSize + 8 ||
        MemCompare(saved->data, kRc4Identifier, 8) != 0) {
      rc = kErrBadInfo;
    } else {
      MemCopy(h->slot.context.block, saved->data + 8, contextSize);
    }
  }
  // Reached on success and on each failure after KeyNew, so the temporary key is released on all
  // those paths while rc keeps the first error.
  KeyFree(&key);
  return rc;
}

} // namespace qxcrypto

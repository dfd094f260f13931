// HMAC (RFC 2104) over a bound digest method, and the HMAC info types.
#include "hmac.h"

#include <cstring>

#include "codes.h"
#include "digest.h"
#include "memory.h"

namespace qxcrypto {
namespace {

// Computes HMAC by running the inner and outer passes through one bound digest context, and ties
// that to info types an algorithm object can carry. Setting the info stores the digest's record
// before the HMAC record; making a handler looks both up again and puts the HMAC operations on a
// digest handler. Init copies the key and absorbs the inner block, update adds data, and final
// closes the inner digest and runs the outer pass. The key stays in the handler, so an update or
// final after a finished MAC starts another one with it.
constexpr uint32_t kBlock = 64;
constexpr uint32_t kDigestRoom = 32;
constexpr uint8_t kInnerPad = 0x36, kOuterPad = 0x5C;
constexpr uint8_t kHmacSha1Identifier[14] = {0x30, 0x0C, 0x06, 0x08, 0x2B, 0x06, 0x01,
                                             0x05, 0x05, 0x08, 0x01, 0x02, 0x05, 0x00};

// The cast relies on the generic handler head lying at the very start of HmacHandler, which is why
// digest must stay its first member.
HmacHandler *AsHmac(AlgorithmHandler *handler) { return reinterpret_cast<HmacHandler *>(handler); }

// A null table means no method is bound yet; update and final turn that into kErrNotInitialised.
const DigestMethodTable *Bound(HmacHandler *h) {
  return static_cast<const DigestMethodTable *>(h->digest.slot.boundTable);
}
void *Context(HmacHandler *h) { return h->digest.slot.context.block; }

// Method-level result of starting a MAC: key hashed when longer than a
// block, inner pad absorbed.
int32_t InnerStart(HmacHandler *h, void *pollContext) {
  const DigestMethodTable *t = Bound(h);
  auto *scratch = static_cast<uint8_t *>(MemAlloc(kBlock));
  if (!scratch) return kMethodNoMemory;
  int32_t rc = kMethodOk;
  // A 64-byte key is used as it is; a 100-byte key under SHA-1 shrinks in place to its 20-byte
  // digest, the other 80 bytes are wiped and keyLength becomes 20. A later restart therefore skips
  // this branch instead of hashing the key twice.
  if (h->keyLength > kBlock) {
    uint32_t d = 0;
    rc = t->update(Context(h), h->key, h->keyLength, pollContext);
    if (rc == kMethodOk) rc = t->final(Context(h), scratch, &d, kDigestRoom, pollContext);
    if (rc == kMethodOk) {
      std::memcpy(h->key, scratch, d);
      MemWipe(h->key + d, h->keyLength - d);
      h->keyLength = d;
    }
  }
  if (rc == kMethodOk) {
    std::memset(scratch, kInnerPad, kBlock);
    // keyLength is at most 64 by now, so the loop stays inside scratch. Bytes beyond the key keep
    // the plain pad value, the same as XOR with a zero-padded key.
    for (uint32_t i = 0; i < h->keyLength; ++i) scratch[i] ^= h->key[i];
    rc = t->update(Context(h), scratch, kBlock, pollContext);
    if (rc == kMethodOk) h->state = kHmacInnerStarted;
  }
  // Wiped because scratch holds the key XORed with a constant.
  MemWipeFree(scratch, kBlock);
  return rc;
}

void HmacRelease(AlgorithmHandler *handler) {
  HmacHandler *h = AsHmac(handler);
  // MemSize reads the header before the block, so null must be tested first. It gives the
  // allocated size, whereas keyLength may have shrunk when the key was hashed.
  MemWipeFree(h->key, h->key ? MemSize(h->key) : 0);
  h->key = nullptr;
  h->keyLength = 0;
  SecureBufferRelease(&h->digest.slot.context);
}

int32_t HmacInit(AlgorithmHandler *handler, KeyObject *key, MethodChooser chooser, void *pollContext) {
  HmacHandler *h = AsHmac(handler);
  void *found = nullptr;
  int32_t rc = ObtainKeyInfo(key, &found, &KeyItemTable);
  if (rc != kOk) return rc;
  auto *item = static_cast<const ByteItem *>(found);
  // An empty key is refused before the handler's present key is touched.
  if (item->length == 0) return kErrKeyRefused;
  // The key block keeps its allocated size: a hashed key is shorter.
  MemWipeFree(h->key, h->key ? MemSize(h->key) : 0);
  // Cleared before the allocation, so that a failure leaves a null key with length 0 and not a
  // stale length.
  h->keyLength = 0;
  h->key = static_cast<uint8_t *>(MemAlloc(item->length));
  if (!h->key) return kErrNoMemory;
  std::memcpy(h->key, item->data, item->length);
  h->keyLength = item->length;
  // Must come before InnerStart, which calls through the table and context bound here.
  rc = ResolveMethod(handler, &h->digest.slot, kDirectionDecrypt, key, nullptr, chooser, pollContext);
  if (rc != kOk) return rc;
  rc = InnerStart(h, pollContext);
  // InnerStart returns method-level codes, unlike ResolveMethod, so only this result needs
  // translating.
  return rc == kMethodOk ? kOk : TranslateMethodCode(rc);
}

int32_t HmacUpdate(AlgorithmHandler *handler, const uint8_t *data, uint32_t length, void *pollContext) {
  HmacHandler *h = AsHmac(handler);
  if (!Bound(h)) return kErrNotInitialised;
  // After a finished MAC the context holds no inner pad, so it is absorbed again before the new
  // data.
  if (h->state == kHmacFinished) {
    int32_t rc = InnerStart(h, pollContext);
    if (rc != kMethodOk) return TranslateMethodCode(rc);
  }
  int32_t rc = Bound(h)->update(Context(h), data, length, pollContext);
  if (rc != kMethodOk) return TranslateMethodCode(rc);
  h->state = kHmacData;
  return kOk;
}

int32_t HmacFinal(AlgorithmHandler *handler, uint8_t *out, uint32_t *outLength, uint32_t outSize,
                  void *pollContext) {
  HmacHandler *h = AsHmac(handler);
  const DigestMethodTable *t = Bound(h);
  if (!t) return kErrNotInitialised;
  // A MAC that cannot fit is refused before the running digest is touched,
  // so the caller may ask again with more room.
  uint32_t macSize = 0;
  // outputSize is optional; without it, or when it fails, only the digest's own final gets to
  // judge outSize.
  if (t->outputSize && t->outputSize(&macSize) == kMethodOk && outSize < macSize) return kErrOutputTooSmall;
  // A final straight after another final yields the MAC of an empty message under the same key.
  if (h->state == kHmacFinished) {
    int32_t rc = InnerStart(h, pollContext);
    if (rc != kMethodOk) return TranslateMethodCode(rc);
  }
  auto *inner = static_cast<uint8_t *>(MemAlloc(kBlock));
  auto *outer = static_cast<uint8_t *>(MemAlloc(kBlock));
  int32_t rc = kMethodNoMemory;
  if (inner && outer) {
    std::memset(outer, kOuterPad, kBlock);
    for (uint32_t i = 0; i < h->keyLength; ++i) outer[i] ^= h->key[i];
    uint32_t u = 0;
    // Both passes share one context, so the inner digest has to be taken out before the outer pad
    // goes in. With SHA-1, u is 20 and the outer pass absorbs 64 + 20 bytes.
    rc = t->final(Context(h), inner, &u, kDigestRoom, pollContext);
    if (rc == kMethodOk) rc = t->update(Context(h), outer, kBlock, pollContext);
    if (rc == kMethodOk) rc = t->update(Context(h), inner, u, pollContext);
    if (rc == kMethodOk) rc = t->final(Context(h), out, outLength, outSize, pollContext);
    h->state = kHmacFinished;
  }
  MemWipeFree(inner, kBlock);
  MemWipeFree(outer, kBlock);
  return rc == kMethodOk ? kOk : TranslateMethodCode(rc);
}

const DigestHandlerOps kHmacOps = {HmacRelease, HmacInit, HmacUpdate, HmacFinal};

// ------------------------------------------------------------ info types

int32_t SetHmac(const AlgorithmInfoType *type, AlgorithmObject *object, const void *parameter) {
  auto *params = static_cast<const HmacParams *>(parameter);
  if (!params || !params->digestType) return kErrBadInfo;
  const AlgorithmInfoType *digestType = nullptr;
  if (params->digestType(&digestType) != kOk || !AsDigestInfoType(digestType)) return kErrBadInfo;
  // The digest's info goes on the object first, because MakeHmac later looks it up by the digest
  // type.
  int32_t rc = digestType->ops->setInfo(digestType, object, params->digestParameters);
  if (rc != kOk) return rc;
  void *copy = nullptr;
  // The copy is shallow: digestParameters still points at the caller's data.
  rc = PoolAllocCopy(&object->pool, &copy, params, sizeof(HmacParams));
  if (rc != kOk) return rc;
  return PushInfo(object, type, copy);
}

AlgorithmHandler *MakeHmac(const AlgorithmInfoType *, AlgorithmObject *object) {
  void *found = nullptr;
  // Looks for the plain record whichever type was passed in; SetHmacEncoded stores one too, so
  // this function serves both types.
  if (FindInfo(object, &found, &HmacInfoTypeRecord) != kOk || !found) return nullptr;
  const AlgorithmInfoType *digestType = nullptr;
  static_cast<const HmacParams *>(found)->digestType(&digestType);
  void *digestInfo = nullptr;
  if (!digestType || FindInfo(object, &digestInfo, digestType) != kOk) return nullptr;
  HmacHandler *h = HmacHandlerCreate(nullptr, &object->owner, digestType, digestInfo);
  return h ? &h->digest.head : nullptr;
}

int32_t SetHmacEncoded(const AlgorithmInfoType *type, AlgorithmObject *object, const void *parameter) {
  auto *item = static_cast<const ByteItem *>(parameter);
  if (!item || !item->data || item->length != sizeof kHmacSha1Identifier ||
      std::memcmp(item->data, kHmacSha1Identifier, sizeof kHmacSha1Identifier) != 0)
    return kErrBadInfo;
  const HmacParams params = {Sha1InfoType, nullptr};
  // Stores the plain HMAC record with SHA-1, which MakeHmac needs, before the encoded record is
  // pushed.
  int32_t rc = SetHmac(&HmacInfoTypeRecord, object, &params);
  if (rc != kOk) return rc;
  void *copy = nullptr;
  rc = PoolAllocCopy(&object->pool, &copy, item, sizeof(ByteItem));
  if (rc != kOk) return rc;
  // Points the stored item at the constant, whose bytes were just found equal, so it does not
  // depend on the caller's buffer.
  static_cast<ByteItem *>(copy)->data = const_cast<uint8_t *>(kHmacSha1Identifier);
  return PushInfo(object, type, copy);
}

int32_t DeriveHmacEncoded(const AlgorithmInfoType *, void **out, AlgorithmObject *object) {
  void *found = nullptr;
  if (FindInfo(object, &found, &HmacInfoTypeRecord) != kOk || !found) return kErrBadInfo;
  const AlgorithmInfoType *digestType = nullptr;
  static_cast<const HmacParams *>(found)->digestType(&digestType);
  // The fixed identifier names hmac-SHA1 only, so HMAC over another digest has no encoded form
  // here.
  if (digestType != &Sha1DigestInfoType) return kErrBadInfo;
  void *copy = nullptr;
  // The item comes from the object's pool and its bytes are static, so the caller frees neither.
  int32_t rc = PoolAlloc(&object->pool, &copy, sizeof(ByteItem));
  if (rc != kOk) return rc;
  *static_cast<ByteItem *>(copy) = ByteItem{const_cast<uint8_t *>(kHmacSha1Identifier), sizeof kHmacSha1Identifier};
  *out = copy;
  return kOk;
}

const InfoTypeOps kHmacTypeOps = {SetHmac, MakeHmac, DeriveInfoRefused};
const InfoTypeOps kHmacEncodedOps = {SetHmacEncoded, MakeHmac, DeriveHmacEncoded};

} // namespace

const AlgorithmInfoType HmacInfoTypeRecord = {&kHmacTypeOps};
const AlgorithmInfoType HmacEncodedInfoTypeRecord = {&kHmacEncodedOps};

int32_t HmacInfoType(const AlgorithmInfoType **out) {
  *out = &HmacInfoTypeRecord;
  return kOk;
}

int32_t HmacEncodedInfoType(const AlgorithmInfoType **out) {
  *out = &HmacEncodedInfoTypeRecord;
  return kOk;
}

HmacHandler *HmacHandlerCreate(HmacHandler *record, OwnerArea *owner, const AlgorithmInfoType *digestType,
                               const void *digestInfo) {
  // A null record is allocated here; a supplied one is overwritten without release, so it must not
  // still own a key.
  if (!record) {
    record = static_cast<HmacHandler *>(MemAlloc(sizeof(HmacHandler)));
    if (!record) return nullptr;
  }
  *record = HmacHandler{};
  DigestHandlerCreate(&record->digest, owner, digestType, digestInfo);
  // Set after DigestHandlerCreate so that the HMAC operations are the ones left in place.
  record->digest.head.operations = &kHmacOps;
  return record;
}

} // namespace qxcrypto

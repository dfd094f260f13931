// Info stacks, info and key attachment, method resolution, the handler
// families' release entries and the routed calls.
#include "framework.h"

#include "codes.h"
#include "memory.h"

namespace qxcrypto {
namespace {

// Info attached to an object lives as typed entries on a stack whose memory comes from the
// object's pool, and a type's makeHandler may then build the handler that serves the object. A
// routed init passes through that handler; ResolveMethod walks the chooser, obtains key data in
// the form each candidate asks for and binds the first method whose try function succeeds. Later
// update, final, seed and generate calls check the handler's family and the initialised bit before
// they dispatch. A fatal code, as judged here, ends the search for a method, while other failures
// let the next candidate be tried.
bool IsFatalResolution(int32_t rc) { return rc == kErrNoMemory || rc == kErrMethod18 || rc == kErrMethod1; }

// True only when the type, compared by address, is one of the four late ones and its own state bit
// is set. With just kStateIv8 set, the 8-byte update is admitted and the 16-byte one is not.
bool AdmittedLate(const AlgorithmObject *object, const AlgorithmInfoType *type) {
  uint32_t s = object->state;
  return (type == &IvUpdate8InfoType && (s & kStateIv8)) || (type == &IvUpdate16InfoType && (s & kStateIv16)) ||
         (type == &IvHookUpdateInfoType && (s & kStateIvHook)) ||
         (type == &DataAttachmentInfoType && (s & kStateAttachment));
}

// Checks the self pointer before the tag, and accepts a null object as simply invalid. A state of
// 0x14000001 passes, since the mask leaves 0x14000000 and ignores the low flag bits.
bool ObjectValid(const AlgorithmObject *object) {
  return object && object->self == object && (object->state & kAlgorithmTagMask) == kAlgorithmTag;
}

// The handler checks every routed call makes.
int32_t CheckHandler(const AlgorithmObject *object, HandlerReleaseEntry family, bool needInit,
                     int32_t notInitialised) {
  // The order fixes which error the caller sees: no handler, then a handler of another family,
  // then a missing init. The release pointer is compared before anything casts the operations
  // table, because that cast depends on the family.
  if (!object->handler) return kErrNoInfo;
  if (object->handler->release != family) return kErrWrongFamily;
  // Init calls pass needInit as false, so an object can be initialised again after a failure;
  // their last argument is then never returned.
  if (needInit && !(object->state & kStateInitialised)) return notInitialised;
  return kOk;
}

// Run after each routed init with its result, so the bit that CheckHandler tests follows the
// latest init and not an earlier success.
void MarkInit(AlgorithmObject *object, int32_t rc) {
  // A failed init leaves a half-made context: the object is not usable until
  // an init succeeds.
  if (rc == kOk) object->state |= kStateInitialised;
  else object->state &= ~kStateInitialised;
}

// The operations pointer is untyped. This cast holds only for a handler whose release entry is
// DigestFamilyRelease, and the same goes for the two casts below with their own families.
const DigestHandlerOps *DigestOps(const AlgorithmHandler *h) {
  return static_cast<const DigestHandlerOps *>(h->operations);
}
const CipherHandlerOps *CipherOps(const AlgorithmHandler *h) {
  return static_cast<const CipherHandlerOps *>(h->operations);
}
const RandomHandlerOps *RandomOps(const AlgorithmHandler *h) {
  return static_cast<const RandomHandlerOps *>(h->operations);
}

// ------------------------------------------------------------ late info types

int32_t SetIvUpdate8(const AlgorithmInfoType *, AlgorithmObject *object, const void *parameter) {
  // The bit is tested again here because AttachInfo also lets a late type through on an object
  // that has no info and no handler yet; such a call ends with kErrNoInfo.
  if (!(object->state & kStateIv8)) return kErrNoInfo;
  if (!parameter) return kErrBadInfo;
  return CipherHandlerQueueIv(object, static_cast<const uint8_t *>(parameter), 8);
}

int32_t SetIvUpdate16(const AlgorithmInfoType *, AlgorithmObject *object, const void *parameter) {
  if (!(object->state & kStateIv16)) return kErrNoInfo;
  if (!parameter) return kErrBadInfo;
  return CipherHandlerQueueIv(object, static_cast<const uint8_t *>(parameter), 16);
}

int32_t SetIvHookUpdate(const AlgorithmInfoType *, AlgorithmObject *object, const void *parameter) {
  if (!(object->state & kStateIvHook)) return kErrNoInfo;
  void *found = nullptr;
  // An entry with null data counts as missing, since the hook is called through the record.
  if (FindInfo(object, &found, &IvHookKeyInfoType) != kOk || !found) return kErrInfoNotFound;
  auto *record = static_cast<IvHookRecord *>(found);
  return record->hook(object->handler, record->stored, parameter);
}

// Needs a companion entry that no info type of the library pushes, so it can
// only confirm an attachment already present.
int32_t SetDataAttachment(const AlgorithmInfoType *type, AlgorithmObject *object, const void *) {
  if (!(object->state & kStateAttachment)) return kErrNoInfo;
  void *found = nullptr;
  if (FindInfo(object, &found, type) == kOk) return kOk;
  return kErrNoInfo;
}

// The null makeHandler and the refused derivation make these types act only through setInfo:
// attaching one leaves the object's present handler in place.
const InfoTypeOps kIvUpdate8Ops = {SetIvUpdate8, nullptr, DeriveInfoRefused};
const InfoTypeOps kIvUpdate16Ops = {SetIvUpdate16, nullptr, DeriveInfoRefused};
const InfoTypeOps kIvHookUpdateOps = {SetIvHookUpdate, nullptr, DeriveInfoRefused};
const InfoTypeOps kDataAttachmentOps = {SetDataAttachment, nullptr, DeriveInfoRefused};
const InfoTypeOps kDataOnlyOps = {SetInfoNoParameters, nullptr, DeriveInfoRefused};

// ------------------------------------------------------------ generic key item

int32_t SetKeyItem(KeyObject *key, const void *parameter) {
  auto *item = static_cast<const ByteItem *>(parameter);
  // Null data is accepted only with length 0, which makes an empty key item.
  if (!item || (!item->data && item->length)) return kErrBadInfo;
  void *copy = nullptr;
  // Both the bytes and the ByteItem describing them are placed in the key's pool, so the entry
  // does not depend on the caller's buffer or on the caller's item.
  int32_t rc = PoolAllocCopy(&key->pool, &copy, item->data, item->length);
  if (rc != kOk) return rc;
  void *record = nullptr;
  rc = PoolAlloc(&key->pool, &record, sizeof(ByteItem));
  if (rc != kOk) return rc;
  *static_cast<ByteItem *>(record) = ByteItem{static_cast<uint8_t *>(copy), item->length};
  return PushInfo(&key->pool, &key->info, &KeyItemTable, record);
}

int32_t DeriveKeyItem(void **, KeyObject *) { return kErrKeyFormUnavailable; }

} // namespace

const KeyInfoTypeTable KeyItemTable = {SetKeyItem, DeriveKeyItem};

int32_t KeyItemInfoType(const KeyInfoTypeTable **out) {
  *out = &KeyItemTable;
  // This is the key kind, not an error code. AttachKeyInfo accepts only 1 and stores it in the low
  // byte of the key's tag.
  return 1;
}

const AlgorithmInfoType IvUpdate8InfoType = {&kIvUpdate8Ops};
const AlgorithmInfoType IvUpdate16InfoType = {&kIvUpdate16Ops};
const AlgorithmInfoType IvHookUpdateInfoType = {&kIvHookUpdateOps};
const AlgorithmInfoType DataAttachmentInfoType = {&kDataAttachmentOps};
// Serves as a lookup key for hook records. Attaching it directly would push null data, which
// SetIvHookUpdate treats as not found.
const AlgorithmInfoType IvHookKeyInfoType = {&kDataOnlyOps};

// ------------------------------------------------------------ info stack

int32_t FindInfo(const InfoStack *stack, void **out, const void *type) {
  // Scans from the oldest entry, so if a type was pushed twice the first one is returned. The out
  // pointer is left untouched when nothing matches.
  for (uint32_t i = 0; i < stack->count; ++i) {
    if (stack->entries[i].type == type) {
      *out = stack->entries[i].data;
      return kOk;
    }
  }
  return kErrInfoNotFound;
}

int32_t PushInfo(ObjectPool *pool, InfoStack *stack, const void *type, void *data) {
  void *entries = stack->entries;
  // Grows by exactly one entry: with 16-byte entries, a stack of 2 asks for 3 * 16 = 48 bytes. The
  // block may move, so pointers into the entries array must not be kept across a push; the data
  // pointers inside the entries stay the same.
  int32_t rc = PoolRealloc(pool, &entries, (stack->count + 1) * uint32_t(sizeof(InfoEntry)));
  if (rc != kOk) {
    // The old array went with the failed reallocation.
    stack->entries = nullptr;
    stack->count = 0;
    return rc;
  }
  stack->entries = static_cast<InfoEntry *>(entries);
  stack->entries[stack->count++] = InfoEntry{type, data};
  return kOk;
}

void ObjectReset(AlgorithmObject *object) {
  // The entries array is itself a pool block, so the count and pointer must be cleared together
  // with the release. The handler and the state word are not touched here.
  PoolReleaseAll(&object->pool);
  object->info.count = 0;
  object->info.entries = nullptr;
}

int32_t SetInfoNoParameters(const AlgorithmInfoType *type, AlgorithmObject *object, const void *) {
  return PushInfo(object, type, nullptr);
}

int32_t DeriveInfoRefused(const AlgorithmInfoType *, void **, AlgorithmObject *) { return kErrInfoNotDerivable; }

int32_t AttachInfo(AlgorithmObject *object, const AlgorithmInfoType *type, const void *parameter) {
  bool late = AdmittedLate(object, type);
  // Ordinary info is accepted once, on an object with neither info nor handler. A late type passes
  // this test because it changes an object that is already set up.
  if ((object->info.count != 0 || object->handler) && !late) return kErrInfoAlreadySet;
  int32_t rc = type->ops->setInfo(type, object, parameter);
  if (rc != kOk) return rc;
  // The handler is built after setInfo because makeHandler can look up the record that setInfo has
  // just pushed. Late types skip this, which keeps the existing handler and its bound method.
  if (type->ops->makeHandler && !late) {
    AlgorithmHandler *handler = type->ops->makeHandler(type, object);
    if (!handler) return kErrNoMemory;
    object->handler = handler;
  }
  return kOk;
}

int32_t ObtainInfo(AlgorithmObject *object, void **out, const AlgorithmInfoType *type) {
  // An empty stack gives kErrNoInfo at once, which keeps it apart from a type that is absent and
  // refuses derivation.
  if (object->info.count == 0) return kErrNoInfo;
  if (FindInfo(object, out, type) == kOk) return kOk;
  void *derived = nullptr;
  int32_t rc = type->ops->deriveInfo(type, &derived, object);
  if (rc != kOk) return rc;
  // The derived form is pushed under its type, so the next request finds it on the stack and does
  // not derive it again. The out pointer is set only after the push succeeded.
  rc = PushInfo(object, type, derived);
  if (rc != kOk) return rc;
  *out = derived;
  return kOk;
}

int32_t ObtainKeyInfo(KeyObject *key, void **out, const KeyInfoTypeTable *table) {
  if (!key) return kErrBadKeyObject;
  // Derivation works from info the key already holds, so a key that was never set is refused
  // before the table is asked.
  if (key->info.count == 0) return kErrNoKeyInfo;
  if (FindInfo(&key->info, out, table) == kOk) return kOk;
  void *derived = nullptr;
  int32_t rc = table->deriveKeyInfo(&derived, key);
  if (rc != kOk) return rc;
  // Derived key forms are kept on the key's own stack and pool, so several methods or objects
  // using the same key share one derivation.
  rc = PushInfo(&key->pool, &key->info, table, derived);
  if (rc != kOk) return rc;
  *out = derived;
  return kOk;
}

int32_t AttachKeyInfo(KeyObject *key, KeyInfoTypeFunction typeFunction, const void *parameter) {
  const KeyInfoTypeTable *table = nullptr;
  // The table is the test of success here, not the return value, which is the key kind. A null
  // function leaves the table null and ends in kErrInfoTypeFailed.
  int32_t kind = typeFunction ? typeFunction(&table) : 0;
  if (!table) return kErrInfoTypeFailed;
  // A key is set once: a second set would leave the first key in force.
  if (key->info.count != 0 || (key->tag & kKeyKindMask) != 0) return kErrKeyAlreadySet;
  if (kind != 1) return kErrWrongFamily;
  int32_t rc = table->setKeyInfo(key, parameter);
  if (rc != kOk) return rc;
  // The kind is written only after setKeyInfo succeeded: a tag of 0x150000 becomes 0x150001. A set
  // that fails before pushing anything therefore leaves the key open for another try.
  key->tag = (key->tag & ~kKeyKindMask) | uint32_t(kind);
  return kOk;
}

// ------------------------------------------------------------ resolution

int32_t ResolveMethod(AlgorithmHandler *handler, MethodSlot *slot, uint32_t direction, KeyObject *key,
                      const void *extra, MethodChooser chooser, void *pollContext) {
  // Stays the answer when the chooser is null, empty or holds no method for this served type and
  // direction. Otherwise the caller gets the code of the last candidate that failed.
  int32_t result = kErrNoMethod;
  for (uint32_t i = 0; chooser && chooser[i]; ++i) {
    const AlgorithmMethod *method = chooser[i];
    // Served types are matched by address, so two types with equal operations still select
    // different methods.
    if (method->servedType != slot->servedType || method->direction != direction) continue;
    void *keyData = nullptr;
    // A method without a key form is tried with null key data, and the key object is then not
    // looked at, so it may be null.
    if (method->keyInfoType) {
      int32_t rc = ObtainKeyInfo(key, &keyData, method->keyInfoType);
      if (IsFatalResolution(rc)) return rc;
      // A key that cannot take this method's form rules out only this method; a later one may want
      // a form the key has.
      if (rc != kOk) {
        result = rc;
        continue;
      }
    }
    // A failed try may leave the slot's context sized for that candidate. The next try resizes it,
    // and the bound table is set only on success.
    int32_t rc = slot->tryFunction(slot, keyData, extra, method, handler->owner, pollContext);
    if (rc == kOk) {
      slot->boundTable = method->table;
      handler->boundSlot = slot;
      return kOk;
    }
    if (IsFatalResolution(rc)) return rc;
    result = rc;
  }
  return result;
}

namespace {

// Sizes the context, resizes the slot's buffer, lets the method install its
// release function when it has one, initialises.
template <typename Table>
int32_t SizeAndInit(MethodSlot *slot, const AlgorithmMethod *method, OwnerArea *owner, void *pollContext,
                    void (*releaseHook)(SecureBuffer *)) {
  auto *table = static_cast<const Table *>(method->table);
  uint32_t size = 0;
  int32_t rc = table->contextSize(&size, slot->parameters, method, owner);
  // Method functions have codes of their own, so theirs are translated; the resize below already
  // returns a toolkit code. IsFatalResolution judges the translated value.
  if (rc != kOk) return TranslateMethodCode(rc);
  rc = SecureBufferResize(&slot->context, size);
  if (rc != kOk) return rc;
  // The hook needs the resized buffer, and it runs before init so that the release function is in
  // place even if init fails partway.
  if (releaseHook) releaseHook(&slot->context);
  rc = table->init(slot->context.block, slot->parameters, method, owner, pollContext);
  return rc == kOk ? kOk : TranslateMethodCode(rc);
}

} // namespace

int32_t DigestSlotTry(MethodSlot *slot, const void *, const void *, const AlgorithmMethod *method,
                      OwnerArea *owner, void *pollContext) {
  return SizeAndInit<DigestMethodTable>(slot, method, owner, pollContext, nullptr);
}

int32_t RandomSlotTry(MethodSlot *slot, const void *, const void *, const AlgorithmMethod *method,
                      OwnerArea *owner, void *pollContext) {
  return SizeAndInit<RandomMethodTable>(slot, method, owner, pollContext,
                                        static_cast<const RandomMethodTable *>(method->table)->releaseHook);
}

// ------------------------------------------------------------ families

void DigestFamilyRelease(AlgorithmHandler *handler) { DigestOps(handler)->release(handler); }
// The bodies differ only in the cast, yet each family needs its own function, because its address
// is what CheckHandler compares.
void CipherFamilyRelease(AlgorithmHandler *handler) { CipherOps(handler)->release(handler); }
void RandomFamilyRelease(AlgorithmHandler *handler) { RandomOps(handler)->release(handler); }

int32_t RoutedDigestInit(AlgorithmObject *object, KeyObject *key, MethodChooser chooser, void *pollContext) {
  int32_t rc = CheckHandler(object, DigestFamilyRelease, false, 0);
  if (rc != kOk) return rc;
  rc = DigestOps(object->handler)->init(object->handler, key, chooser, pollContext);
  MarkInit(object, rc);
  return rc;
}

int32_t RoutedDigestUpdate(AlgorithmObject *object, const uint8_t *data, uint32_t length, void *pollContext) {
  int32_t rc = CheckHandler(object, DigestFamilyRelease, true, kErrNotInitialised);
  if (rc != kOk) return rc;
  // Null data is refused here even with length 0, before the handler sees the call.
  if (!data) return kErrNullData;
  return DigestOps(object->handler)->update(object->handler, data, length, pollContext);
}

int32_t RoutedDigestFinal(AlgorithmObject *object, uint8_t *out, uint32_t *outLength, uint32_t outSize,
                          void *pollContext) {
  int32_t rc = CheckHandler(object, DigestFamilyRelease, true, kErrNotInitialised);
  if (rc != kOk) return rc;
  return DigestOps(object->handler)->final(object->handler, out, outLength, outSize, pollContext);
}

int32_t RoutedCipherInit(AlgorithmObject *object, uint32_t direction, KeyObject *key, MethodChooser chooser,
                         void *pollContext) {
  int32_t rc = CheckHandler(object, CipherFamilyRelease, false, 0);
  if (rc != kOk) return rc;
  const CipherHandlerOps *ops = CipherOps(object->handler);
  // Every direction other than kDirectionEncrypt is taken as decryption.
  rc = (direction == kDirectionEncrypt ? ops->encryptInit : ops->decryptInit)(object->handler, key, chooser,
                                                                              pollContext);
  MarkInit(object, rc);
  return rc;
}

int32_t RoutedCipherUpdate(AlgorithmObject *object, uint32_t direction, uint8_t *out, uint32_t *outLength,
                           uint32_t outSize, const uint8_t *in, uint32_t inLength, AlgorithmObject *aux,
                           void *pollContext) {
  int32_t rc = CheckHandler(object, CipherFamilyRelease, true, kErrNotInitialised);
  if (rc != kOk) return rc;
  const CipherHandlerOps *ops = CipherOps(object->handler);
  // The direction comes from the caller on each call and is not read from the object, so it has to
  // match the one given to init.
  return (direction == kDirectionEncrypt ? ops->encryptUpdate : ops->decryptUpdate)(
      object->handler, out, outLength, outSize, in, inLength, aux, pollContext);
}

int32_t RoutedCipherFinal(AlgorithmObject *object, uint32_t direction, uint8_t *out, uint32_t *outLength,
                          uint32_t outSize, AlgorithmObject *aux, void *pollContext) {
  int32_t rc = CheckHandler(object, CipherFamilyRelease, true, kErrNotInitialised);
  if (rc != kOk) return rc;
  const CipherHandlerOps *ops = CipherOps(object->handler);
  return (direction == kDirectionEncrypt ? ops->encryptFinal : ops->decryptFinal)(object->handler, out, outLength,
                                                                                  outSize, aux, pollContext);
}

int32_t RoutedCipherBlockSize(AlgorithmObject *object, uint32_t *out) {
  int32_t rc = CheckHandler(object, CipherFamilyRelease, true, kErrNotInitialised);
  if (rc != kOk) return rc;
  return CipherOps(object->handler)->blockSize(object->handler, out);
}

int32_t RandomObjectInit(AlgorithmObject *object, MethodChooser chooser, void *pollContext) {
  // The random entry points validate the object themselves, since CheckHandler already reads its
  // handler field.
  if (!ObjectValid(object)) return kErrBadRandomObject;
  int32_t rc = CheckHandler(object, RandomFamilyRelease, false, 0);
  if (rc != kOk) return rc;
  rc = RandomOps(object->handler)->init(object->handler, chooser, pollContext);
  MarkInit(object, rc);
  return rc;
}

int32_t RandomObjectSeed(AlgorithmObject *object, const uint8_t *data, uint32_t length, void *pollContext) {
  if (!ObjectValid(object)) return kErrBadRandomObject;
  int32_t rc = CheckHandler(object, RandomFamilyRelease, true, kErrRandomNotInitialised);
  if (rc != kOk) return rc;
  return RandomOps(object->handler)->seed(object->handler, data, length, pollContext);
}

int32_t RandomObjectGenerate(AlgorithmObject *object, uint8_t *out, uint32_t length, void *pollContext) {
  if (!ObjectValid(object)) return kErrBadRandomObject;
  int32_t rc = CheckHandler(object, RandomFamilyRelease, true, kErrRandomNotInitialised);
  if (rc != kOk) return rc;
  return RandomOps(object->handler)->generate(object->handler, out, length, pollContext);
}

} // namespace qxcrypto

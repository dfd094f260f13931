// Algorithm and key handles, info, and the routed digest and cipher calls.
#include "api.h"

#include "codes.h"
#include "digest.h"
#include "memory.h"

namespace qxcrypto {
namespace {

// Creates, checks and destroys the algorithm and key objects, and checks arguments in front of the
// digest and cipher routines. An object counts as valid while its self field holds its own address
// and its tag bits match; creation sets both, and freeing clears self before the contents are torn
// down. The calls check their handles first and return that error at once, then continue in an
// info record's function or a Routed function. A digest init without a key also leaves a bit in
// state that sends later updates straight to the handler.
bool RefersToItself(const AlgorithmObject *handle) { return handle && handle->self == handle; }

// The release function runs while the handler's block is still allocated, and only then is the
// block wiped and freed. Its size is asked of the allocator, because a handler can be a larger
// structure that merely starts with the common part, as DigestHandler does.
void ReleaseHandler(AlgorithmObject *object) {
  AlgorithmHandler *handler = object->handler;
  if (!handler) return;
  handler->release(handler);
  MemWipeFree(handler, MemSize(handler));
  object->handler = nullptr;
}

} // namespace

int32_t AlgNew(AlgorithmObject **out) {
  *out = nullptr;
  auto *object = static_cast<AlgorithmObject *>(MemAlloc(sizeof(AlgorithmObject)));
  if (!object) return kErrNoMemory;
  *object = AlgorithmObject{};
  // Both marks must follow the value initialisation above, which would erase them. AlgCheck
  // refuses an object that lacks either.
  object->state = kAlgorithmTag;
  object->self = object;
  *out = object;
  return kOk;
}

// The caller's pointer is cleared even when the check then fails, and an object that fails the
// check is not freed. A pointer to null is accepted because AlgCheck refuses null.
void AlgFree(AlgorithmObject **handle) {
  AlgorithmObject *object = *handle;
  *handle = nullptr;
  if (AlgCheck(object) != kOk) return;
  // From here on AlgCheck refuses the object, so a copy of the pointer used during the teardown
  // gets an error.
  object->self = nullptr;
  ReleaseHandler(object);
  SecureBufferRelease(&object->owner.buffer);
  PoolDestroy(&object->pool);
  MemWipeFree(object, sizeof(AlgorithmObject));
}

// The tag is compared under a mask because state also carries the direct-digest bits, which change
// during the object's life. Null fails here, unlike in KeyCheck.
int32_t AlgCheck(const AlgorithmObject *handle) {
  if (RefersToItself(handle) && (handle->state & kAlgorithmTagMask) == kAlgorithmTag) return kOk;
  return kErrBadAlgObject;
}

// Null means that no second object was given. A bad one gets its own code, so the caller can tell
// it from a bad main handle.
int32_t AlgCheckOptional(const AlgorithmObject *handle) {
  if (!handle || AlgCheck(handle) == kOk) return kOk;
  return kErrBadRandomObject;
}

int32_t KeyNew(KeyObject **out) {
  *out = nullptr;
  auto *key = static_cast<KeyObject *>(MemAlloc(sizeof(KeyObject)));
  if (!key) return kErrNoMemory;
  *key = KeyObject{};
  key->tag = kKeyTag;
  key->self = key;
  *out = key;
  return kOk;
}

void KeyFree(KeyObject **handle) {
  KeyObject *key = *handle;
  // Null has to leave here: KeyCheck accepts it, and the next steps would write through it.
  if (!key) return;
  *handle = nullptr;
  if (KeyCheck(key) != kOk) return;
  key->self = nullptr;
  PoolDestroy(&key->pool);
  MemWipeFree(key, sizeof(KeyObject));
}

// Null passes as "no key", which lets the init calls take an optional key. A caller that needs a
// key must test for null itself, as KeySetInfo does.
int32_t KeyCheck(const KeyObject *handle) {
  if (!handle) return kOk;
  if (handle->self == handle && (handle->tag & kKeyTagMask) == kKeyTag) return kOk;
  return kErrBadKeyObject;
}

int32_t AlgSetInfo(AlgorithmObject *handle, InfoTypeFunction type, const void *data) {
  int32_t rc = AlgCheck(handle);
  if (rc != kOk) return rc;
  const AlgorithmInfoType *record = nullptr;
  // A null function, a failing one and one that yields no record all end in the same code. The
  // order matters, since the function is called only once it is known not to be null.
  if (!type || type(&record) != kOk || !record) return kErrInfoTypeFailed;
  return AttachInfo(handle, record, data);
}

int32_t AlgGetInfo(void **out, AlgorithmObject *handle, InfoTypeFunction type) {
  int32_t rc = AlgCheck(handle);
  if (rc != kOk) return rc;
  const AlgorithmInfoType *record = nullptr;
  if (!type || type(&record) != kOk || !record) return kErrInfoTypeFailed;
  return ObtainInfo(handle, out, record);
}

// The type function is handed on uncalled, whereas AlgSetInfo resolves it to a record first.
int32_t KeySetInfo(KeyObject *handle, KeyInfoTypeFunction type, const void *data) {
  if (!handle) return kErrBadKeyObject;
  int32_t rc = KeyCheck(handle);
  if (rc != kOk) return rc;
  return AttachKeyInfo(handle, type, data);
}

int32_t AlgGetDigestState(AlgorithmObject *handle, ByteItem *out) {
  int32_t rc = AlgCheck(handle);
  if (rc != kOk) return rc;
  if (!handle->handler) return kErrNoInfo;
  // The release function's address identifies the handler's family. This test must come before the
  // cast below, which is valid only for a DigestHandler.
  if (handle->handler->release != DigestFamilyRelease) return kErrWrongFamily;
  auto *h = reinterpret_cast<DigestHandler *>(handle->handler);
  const DigestInfoType *type = AsDigestInfoType(h->slot.servedType);
  if (!type) return kErrWrongFamily;
  return type->exportState(handle, out);
}

// Needs no handler on the object: the digest type comes from the caller, while the export reads it
// from the handler in place.
int32_t AlgSetDigestState(AlgorithmObject *handle, InfoTypeFunction digestType, const ByteItem *state,
                          MethodChooser chooser, void *pollContext) {
  int32_t rc = AlgCheck(handle);
  if (rc != kOk) return rc;
  const AlgorithmInfoType *record = nullptr;
  if (!digestType || digestType(&record) != kOk || !record) return kErrInfoTypeFailed;
  const DigestInfoType *type = AsDigestInfoType(record);
  if (!type) return kErrBadInfo;
  return type->importState(handle, state, chooser, pollContext);
}

int32_t AlgDigestInit(AlgorithmObject *handle, KeyObject *key, MethodChooser chooser, void *pollContext) {
  int32_t rc = AlgCheck(handle);
  if (rc == kOk) rc = KeyCheck(key);
  if (rc != kOk) return rc;
  rc = RoutedDigestInit(handle, key, chooser, pollContext);
  // The bits are cleared after a failed init too, so an update cannot take the direct path on the
  // strength of an earlier init. A keyed digest stays on the routed path.
  handle->state &= ~kStateDirectDigestMask;
  if (rc == kOk && !key) handle->state |= kStateDirectDigest;
  return rc;
}

int32_t AlgDigestUpdate(AlgorithmObject *handle, const uint8_t *data, uint32_t count, void *pollContext) {
  if (!RefersToItself(handle)) return kErrBadAlgObject;
  if ((handle->state & kStateDirectDigestMask) == kStateDirectDigest) {
    // A plain digest that init has bound: straight to the handler's update.
    if (!data) return kErrNullData;
    // The handler is used without a null test, relying on AlgDigestInit having set the bit after
    // an init that returned kOk.
    auto *ops = static_cast<const DigestHandlerOps *>(handle->handler->operations);
    return ops->update(handle->handler, data, count, pollContext);
  }
  return RoutedDigestUpdate(handle, data, count, pollContext);
}

// There is no direct path here: the final step is routed even when the updates went straight to
// the handler.
int32_t AlgDigestFinal(AlgorithmObject *handle, uint8_t *out, uint32_t *outCount, uint32_t room,
                       void *pollContext) {
  int32_t rc = AlgCheck(handle);
  if (rc != kOk) return rc;
  return RoutedDigestFinal(handle, out, outCount, room, pollContext);
}

namespace {

int32_t CipherInit(uint32_t direction, AlgorithmObject *handle, KeyObject *key, MethodChooser chooser,
                   void *pollContext) {
  int32_t rc = AlgCheck(handle);
  if (rc == kOk) rc = KeyCheck(key);
  if (rc != kOk) return rc;
  return RoutedCipherInit(handle, direction, key, chooser, pollContext);
}

// Shared by both directions. The main handle is checked before aux, so its error wins when both
// are bad; aux may be null.
int32_t CipherUpdate(uint32_t direction, AlgorithmObject *handle, uint8_t *out, uint32_t *outCount, uint32_t room,
                     const uint8_t *in, uint32_t inCount, AlgorithmObject *aux, void *pollContext) {
  int32_t rc = AlgCheck(handle);
  if (rc == kOk) rc = AlgCheckOptional(aux);
  if (rc != kOk) return rc;
  return RoutedCipherUpdate(handle, direction, out, outCount, room, in, inCount, aux, pollContext);
}

int32_t CipherFinal(uint32_t direction, AlgorithmObject *handle, uint8_t *out, uint32_t *outCount, uint32_t room,
                    AlgorithmObject *aux, void *pollContext) {
  int32_t rc = AlgCheck(handle);
  if (rc == kOk) rc = AlgCheckOptional(aux);
  if (rc != kOk) return rc;
  return RoutedCipherFinal(handle, direction, out, outCount, room, aux, pollContext);
}

} // namespace

int32_t AlgEncryptInit(AlgorithmObject *handle, KeyObject *key, MethodChooser chooser, void *pollContext) {
  return CipherInit(kDirectionEncrypt, handle, key, chooser, pollContext);
}
int32_t AlgDecryptInit(AlgorithmObject *handle, KeyObject *key, MethodChooser chooser, void *pollContext) {
  return CipherInit(kDirectionDecrypt, handle, key, chooser, pollContext);
}
int32_t AlgEncryptUpdate(AlgorithmObject *handle, uint8_t *out, uint32_t *outCount, uint32_t room,
                         const uint8_t *in, uint32_t inCount, AlgorithmObject *aux, void *pollContext) {
  return CipherUpdate(kDirectionEncrypt, handle, out, outCount, room, in, inCount, aux, pollContext);
}
int32_t AlgDecryptUpdate(AlgorithmObject *handle, uint8_t *out, uint32_t *outCount, uint32_t room,
                         const uint8_t *in, uint32_t inCount, AlgorithmObject *aux, void *pollContext) {
  return CipherUpdate(kDirectionDecrypt, handle, out, outCount, room, in, inCount, aux, pollContext);
}
int32_t AlgEncryptFinal(AlgorithmObject *handle, uint8_t *out, uint32_t *outCount, uint32_t room,
                        AlgorithmObject *aux, void *pollContext) {
  return CipherFinal(kDirectionEncrypt, handle, out, outCount, room, aux, pollContext);
}
int32_t AlgDecryptFinal(AlgorithmObject *handle, uint8_t *out, uint32_t *outCount, uint32_t room,
                        AlgorithmObject *aux, void *pollContext) {
  return CipherFinal(kDirectionDecrypt, handle, out, outCount, room, aux, pollContext);
}

} // namespace qxcrypto

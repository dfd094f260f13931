// Digest info types, the digest handler and the transfer of running state.
#include "digest.h"

#include <cstring>

#include "codes.h"
#include "memory.h"
#include "processor.h"
#include "sha1.h"

namespace qxcrypto {
namespace {

// Drives a digest through the method bound to its handler and moves a running SHA-1 state in and
// out of an object. DigestInit resolves a method into the handler's slot, and DigestUpdate and
// DigestFinal then call through the table bound there. An exported state is an eight-byte
// identifier followed by the context bytes; import checks that layout, initialises the object and
// overwrites its fresh context. Both digest types share the handler code and differ in their
// identifier.
constexpr uint8_t kSha1StateId[8] = {0x2B, 0x0E, 0x03, 0x02, 0x1A, 0x00, 0x00, 0x00};
constexpr uint8_t kMd5StateId[8] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x02, 0x05};
constexpr uint32_t kStateIdSize = 8;

// Relies on head lying at the start of DigestHandler: MakeDigestHandler hands out the address of
// head, and this cast turns it back into the full record.
DigestHandler *AsDigestHandler(AlgorithmHandler *handler) { return reinterpret_cast<DigestHandler *>(handler); }

void DigestRelease(AlgorithmHandler *handler) { SecureBufferRelease(&AsDigestHandler(handler)->slot.context); }

int32_t DigestInit(AlgorithmHandler *handler, KeyObject *key, MethodChooser chooser, void *pollContext) {
  DigestHandler *h = AsDigestHandler(handler);
  return ResolveMethod(handler, &h->slot, kDirectionDecrypt, key, nullptr, chooser, pollContext);
}

int32_t DigestUpdate(AlgorithmHandler *handler, const uint8_t *data, uint32_t length, void *pollContext) {
  DigestHandler *h = AsDigestHandler(handler);
  auto *table = static_cast<const DigestMethodTable *>(h->slot.boundTable);
  // Without a bound table there is no method to call and no context to feed, so init has to come
  // first.
  if (!table) return kErrNotInitialised;
  int32_t rc = table->update(h->slot.context.block, data, length, pollContext);
  // Methods report in their own set of codes, so a failure is translated before it reaches the
  // framework's callers.
  return rc == kOk ? kOk : TranslateMethodCode(rc);
}

int32_t DigestFinal(AlgorithmHandler *handler, uint8_t *out, uint32_t *outLength, uint32_t outSize,
                    void *pollContext) {
  DigestHandler *h = AsDigestHandler(handler);
  auto *table = static_cast<const DigestMethodTable *>(h->slot.boundTable);
  if (!table) return kErrNotInitialised;
  int32_t rc = table->final(h->slot.context.block, out, outLength, outSize, pollContext);
  return rc == kOk ? kOk : TranslateMethodCode(rc);
}

AlgorithmHandler *MakeDigestHandler(const AlgorithmInfoType *type, AlgorithmObject *object) {
  void *info = nullptr;
  // Only the presence of the info matters here, its value is not used. The caller gets NULL both
  // when it is absent and when the allocation fails.
  if (FindInfo(object, &info, type) != kOk) return nullptr;
  DigestHandler *h = DigestHandlerCreate(nullptr, &object->owner, type, nullptr);
  return h ? &h->head : nullptr;
}

const InfoTypeOps kDigestTypeOps = {SetInfoNoParameters, MakeDigestHandler, DeriveInfoRefused};

// The bound SHA-1 context of a digest object, or a code.
int32_t BoundSha1Context(AlgorithmObject *object, Sha1Context **out) {
  AlgorithmHandler *handler = object->handler;
  if (!handler) return kErrNoInfo;
  // Plain digests only: an HMAC's inner state stands in for its key.
  if (handler->release != DigestFamilyRelease || handler->operations != &DigestHandlerOperations)
    return kErrWrongFamily;
  // A handler may exist before any init, so its presence alone does not mean there is a running
  // state.
  if (!(object->state & kStateInitialised)) return kErrNotInitialised;
  DigestHandler *h = AsDigestHandler(handler);
  // Table and size are both compared before the block is read as a Sha1Context, because another
  // method's context could be laid out differently.
  if (h->slot.boundTable != &Sha1MethodTable || h->slot.context.size != kSha1ContextSize) return kErrBadInfo;
  *out = static_cast<Sha1Context *>(h->slot.context.block);
  return kOk;
}

int32_t ExportState(AlgorithmObject *object, ByteItem *out, const uint8_t *id) {
  Sha1Context *context = nullptr;
  int32_t rc = BoundSha1Context(object, &context);
  if (rc != kOk) return rc;
  void *bytes = nullptr;
  // The bytes come from the object's pool, so the exported item belongs to the object and the
  // caller must not free it.
  rc = PoolAlloc(&object->pool, &bytes, kStateIdSize + kSha1ContextSize);
  if (rc != kOk) return rc;
  auto *p = static_cast<uint8_t *>(bytes);
  std::memcpy(p, id, kStateIdSize);
  std::memcpy(p + kStateIdSize, context, kSha1ContextSize);
  // The form index is this process's choice, not part of the state.
  std::memset(p + kStateIdSize + offsetof(Sha1Context, compress), 0, sizeof(uint32_t));
  *out = ByteItem{p, kStateIdSize + kSha1ContextSize};
  return kOk;
}

int32_t ImportState(const DigestInfoType *type, AlgorithmObject *object, const ByteItem *item, const uint8_t *id,
                    MethodChooser chooser, void *pollContext) {
  // The item is checked before anything changes on the object.
  if (!item || !item->data || item->length != kStateIdSize + kSha1ContextSize ||
      std::memcmp(item->data, id, kStateIdSize) != 0)
    return kErrBadInfo;
  int32_t rc = AttachInfo(object, type, nullptr);
  if (rc != kOk) return rc;
  // Init has to precede the copy, since it binds the method and provides the context that the
  // imported bytes replace.
  rc = RoutedDigestInit(object, nullptr, chooser, pollContext);
  if (rc != kOk) return rc;
  Sha1Context *context = nullptr;
  // The chooser decides which method was bound, so the slot is checked again before a SHA-1 state
  // is written into it.
  rc = BoundSha1Context(object, &context);
  if (rc != kOk) return rc;
  // This overwrites the compress field too, so the assignment that follows must stay after the
  // copy.
  std::memcpy(context, item->data + kStateIdSize, kSha1ContextSize);
  // Never run a form index that came from outside: choose again.
  context->compress = Sha1FormForClass(CpuClass());
  return kOk;
}

int32_t Sha1Export(AlgorithmObject *object, ByteItem *out) { return ExportState(object, out, kSha1StateId); }
int32_t Sha1Import(AlgorithmObject *object, const ByteItem *item, MethodChooser chooser, void *pollContext) {
  return ImportState(&Sha1DigestInfoType, object, item, kSha1StateId, chooser, pollContext);
}
// Uses the same context layout as the SHA-1 pair. Only the identifier tells the items apart, so
// each import refuses the other type's export.
int32_t Md5IdExport(AlgorithmObject *object, ByteItem *out) { return ExportState(object, out, kMd5StateId); }
int32_t Md5IdImport(AlgorithmObject *object, const ByteItem *item, MethodChooser chooser, void *pollContext) {
  return ImportState(&Md5IdDigestInfoType, object, item, kMd5StateId, chooser, pollContext);
}

} // namespace

const DigestInfoType Sha1DigestInfoType = {{&kDigestTypeOps}, Sha1Export, Sha1Import};
const DigestInfoType Md5IdDigestInfoType = {{&kDigestTypeOps}, Md5IdExport, Md5IdImport};

int32_t Sha1InfoType(const AlgorithmInfoType **out) {
  *out = &Sha1DigestInfoType;
  return kOk;
}

int32_t Md5IdInfoType(const AlgorithmInfoType **out) {
  *out = &Md5IdDigestInfoType;
  return kOk;
}

// Types are recognised by the address of their record, so a copy with equal contents is not
// accepted. NULL gives NULL.
const DigestInfoType *AsDigestInfoType(const AlgorithmInfoType *type) {
  if (type == &Sha1DigestInfoType) return &Sha1DigestInfoType;
  if (type == &Md5IdDigestInfoType) return &Md5IdDigestInfoType;
  return nullptr;
}

const DigestHandlerOps DigestHandlerOperations = {DigestRelease, DigestInit, DigestUpdate, DigestFinal};

// Fills the record given by the caller, or allocates one when record is NULL. An existing record
// is reset without releasing what it held, so it must not own a live context. Owner and parameters
// are stored as pointers and not copied.
DigestHandler *DigestHandlerCreate(DigestHandler *record, OwnerArea *owner, const AlgorithmInfoType *digestType,
                                   const void *parameters) {
  if (!record) {
    record = static_cast<DigestHandler *>(MemAlloc(sizeof(DigestHandler)));
    if (!record) return nullptr;
  }
  *record = DigestHandler{};
  // BoundSha1Context compares this pointer and the operations pointer below to recognise a plain
  // digest; changing either here would make state export and import fail.
  record->head.release = DigestFamilyRelease;
  record->head.owner = owner;
  record->head.operations = &DigestHandlerOperations;
  record->slot.servedType = digestType;
  record->slot.parameters = parameters;
  record->slot.tryFunction = DigestSlotTry;
  return record;
}

// The null pointer marks the end of the list.
const AlgorithmMethod *const MacChooser[] = {&Sha1Method, nullptr};

} // namespace qxcrypto

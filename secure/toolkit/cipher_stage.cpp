// Binding cipher methods into method slots, and the chained cipher layer.
#include "cipher_stage.h"

#include <cstring>

#include "cipher_handlers.h"
#include "codes.h"
#include "memory.h"

namespace qxcrypto {
namespace {

// Binds cipher methods into slots and builds a chained cipher from two of them, a kernel for the
// single block and a feedback stage that drives it. SlotTry sizes, prepares and initialises a
// method context. ChainedInit binds the kernel first, then the feedback stage, and allocates the
// block buffer last, so a missing buffer means the handler is not initialised. Updates cut the
// input into whole blocks and keep the rest in that buffer; the finals add or check padding and
// finish the feedback stage. A new vector is written into the stored record by ChainedIvUpdate and
// taken up at the next successful final.
int32_t Translated(int32_t methodResult) {
  return methodResult == kMethodOk ? kOk : TranslateMethodCode(methodResult);
}

// Function slot `index` of a method table whose slots are all pointer-sized.
template <class Fn>
Fn SlotFunction(const void *table, size_t index) {
  Fn fn;
  static_assert(sizeof fn == sizeof(void *));
  // The offset counts in pointers, so slot 6 lies at byte 48 where pointers have 8 bytes. Copying
  // the bytes avoids reading the table through an unrelated struct type.
  std::memcpy(&fn, static_cast<const uint8_t *>(table) + index * sizeof(void *), sizeof fn);
  return fn;
}

// Slots 0 and 1, context size and init, sit at the same place in cipher and kernel tables. The
// optional prepare hook does not, so its index is passed in.
int32_t SlotTry(MethodSlot *slot, const void *keyData, const void *extra, const AlgorithmMethod *method,
                OwnerArea *owner, void *pollContext, size_t hookIndex) {
  const void *table = method->table;
  uint32_t size = 0;
  // The size may depend on the key data and parameters, so it is asked for on each try before the
  // context is resized.
  int32_t rc = SlotFunction<MethodContextSizeFn>(table, 0)(&size, keyData, slot->parameters, method, owner);
  if (rc != kMethodOk) return TranslateMethodCode(rc);
  rc = SecureBufferResize(&slot->context, size);
  if (rc != kOk) return rc;
  // An empty hook slot is skipped. The hook gets the whole buffer record and must run before init,
  // which is why context.block is read only afterwards.
  if (auto hook = SlotFunction<MethodPrepareFn>(table, hookIndex)) {
    rc = hook(&slot->context);
    if (rc != kMethodOk) return TranslateMethodCode(rc);
  }
  rc = SlotFunction<MethodInitFn>(table, 1)(slot->context.block, keyData, slot->parameters, extra, method, owner,
                                            pollContext);
  return Translated(rc);
}

// ------------------------------------------------------------ chained layer

ChainedCipher *AsChained(AlgorithmHandler *handler) {
  return reinterpret_cast<ChainedCipher *>(handler);
}

const FeedbackMethodTable *FeedbackTable(const ChainedCipher *c) {
  return static_cast<const FeedbackMethodTable *>(c->feedback.stage.slot.boundTable);
}

const KernelMethodTable *KernelTable(const ChainedCipher *c) {
  return static_cast<const KernelMethodTable *>(c->kernel.slot.boundTable);
}

// Overwrites the slot without releasing a context, so it suits fresh records only. The stage heads
// have no release or operations of their own; ChainedRelease frees both contexts.
void InitStage(CipherStage *stage, OwnerArea *owner, const AlgorithmInfoType *type, const void *parameters,
               SlotTryFunction tryFunction) {
  stage->head = AlgorithmHandler{nullptr, owner, nullptr, nullptr};
  stage->slot = MethodSlot{nullptr, type, parameters, tryFunction, SecureBuffer{nullptr, 0, nullptr}};
}

// The length is derived from blockSize, which must still be the value the buffer was allocated
// with.
void FreeBuffer(ChainedCipher *c) {
  if (c->buffer) MemWipeFree(c->buffer, 2 * c->blockSize);
  c->buffer = nullptr;
  c->buffered = 0;
}

void ChainedRelease(AlgorithmHandler *handler) {
  ChainedCipher *c = AsChained(handler);
  SecureBufferRelease(&c->feedback.stage.slot.context);
  SecureBufferRelease(&c->kernel.slot.context);
  FreeBuffer(c);
}

// Reports 0 before the first successful init, since creation zeroes the record; unlike
// CipherBlockSize it returns no error then.
int32_t ChainedBlockSize(AlgorithmHandler *handler, uint32_t *out) {
  *out = AsChained(handler)->blockSize;
  return kOk;
}

int32_t ChainedInit(AlgorithmHandler *handler, uint32_t direction, KeyObject *key, MethodChooser chooser,
                    void *pollContext) {
  ChainedCipher *c = AsChained(handler);
  // For feedback kinds 4 to 7 the kernel runs forward even when the chain decrypts. Decrypting
  // with kind 5 binds an encrypting kernel, with kind 3 a decrypting one. The feedback stage is
  // given the real direction in both cases.
  const bool kernelEncrypts = direction == kDirectionEncrypt || (c->feedbackKind >= 4 && c->feedbackKind <= 7);
  CipherStage &kernel = c->kernel;
  int32_t rc = ResolveMethod(&kernel.head, &kernel.slot, kernelEncrypts ? kDirectionEncrypt : kDirectionDecrypt,
                             key, nullptr, chooser, pollContext);
  if (rc != kOk) return rc;
  uint32_t kernelBlock = 0;
  rc = KernelTable(c)->blockSize(kernel.slot.context.block, &kernelBlock);
  if (rc != kMethodOk) return TranslateMethodCode(rc);
  CipherStage &feedback = c->feedback.stage;
  // The key goes to the kernel alone; the feedback stage is resolved without one.
  rc = ResolveMethod(&feedback.head, &feedback.slot, direction, nullptr, nullptr, chooser, pollContext);
  if (rc != kOk) return rc;
  uint32_t feedbackBlock = 0;
  rc = FeedbackTable(c)->blockSize(feedback.slot.context.block, &feedbackBlock);
  if (rc != kMethodOk) return TranslateMethodCode(rc);
  // Both stages must work on the same block size, and 0 is refused because ChainedUpdate divides
  // by it.
  if (kernelBlock != feedbackBlock || kernelBlock == 0) return kErrBadData;
  // Must come before blockSize changes, as FreeBuffer computes the old buffer's length from it.
  // This also drops input left over from an earlier message.
  FreeBuffer(c);
  c->buffer = static_cast<uint8_t *>(MemAlloc(2 * kernelBlock));
  if (!c->buffer) return kErrNoMemory;
  c->blockSize = kernelBlock;
  return kOk;
}

int32_t ChainedEncryptInit(AlgorithmHandler *handler, KeyObject *key, MethodChooser chooser, void *pollContext) {
  return ChainedInit(handler, kDirectionEncrypt, key, chooser, pollContext);
}

int32_t ChainedDecryptInit(AlgorithmHandler *handler, KeyObject *key, MethodChooser chooser, void *pollContext) {
  return ChainedInit(handler, kDirectionDecrypt, key, chooser, pollContext);
}

// Whole blocks through the feedback stage into out.
int32_t Process(ChainedCipher *c, uint8_t *out, uint32_t *produced, const uint8_t *in, uint32_t length,
                void *pollContext) {
  *produced = 0;
  // The feedback method calls the kernel itself, through the table and context passed here.
  return Translated(FeedbackTable(c)->process(c->feedback.stage.slot.context.block, KernelTable(c),
                                              c->kernel.slot.context.block, out, produced, in, length,
                                              pollContext));
}

// Outputs as many whole blocks as it can and buffers the rest. With 16-byte blocks, 5 bytes
// buffered and 40 coming in, total is 45 and full is 32: 11 bytes complete the buffered block, 16
// are processed straight from the input, and 13 are kept.
int32_t ChainedUpdate(AlgorithmHandler *handler, bool decrypt, uint8_t *out, uint32_t *outLength, uint32_t outSize,
                      const uint8_t *in, uint32_t inLength, void *pollContext) {
  ChainedCipher *c = AsChained(handler);
  *outLength = 0;
  if (!c->buffer) return kErrNotInitialised;
  // Pass-through never touches the buffer; the input goes to the feedback method at whatever
  // length the caller gave.
  if (c->paddingMode == kChainedPassThrough) {
    if (inLength > outSize) return kErrOutputTooSmall;
    return Process(c, out, outLength, in, inLength, pollContext);
  }
  const uint32_t bs = c->blockSize;
  // When decrypting with padding, one more byte than a whole block must be present before a block
  // is released, because the last block has to stay for the final to strip.
  const uint64_t h = decrypt && c->paddingMode != kChainedPaddingNone ? 1 : 0;
  // Added in 64 bits, since buffered plus a length near the 32-bit limit would wrap and look like
  // a short input.
  const uint64_t total = uint64_t{c->buffered} + inLength;
  // With 16-byte blocks, 16 input bytes are processed at once when encrypting, but with h of 1
  // they are below 17 and are all kept.
  if (total < bs + h) {
    if (inLength != 0) std::memcpy(c->buffer + c->buffered, in, inLength);
    c->buffered = static_cast<uint32_t>(total);
    return kOk;
  }
  const uint64_t full = (total - h) / bs * bs;
  // Checked before any state changes, so the caller can repeat the call with the same input and a
  // larger output.
  if (full > outSize) return kErrOutputTooSmall;
  uint32_t produced = 0;
  int32_t rc = kOk;
  if (c->buffered > 0) {
    // The input always covers fill, because total is at least one block here. When a padded
    // decrypt already holds a full block, fill is 0 and the buffered block goes out as it is.
    const uint32_t fill = bs - c->buffered;
    std::memcpy(c->buffer + c->buffered, in, fill);
    rc = Process(c, out, &produced, c->buffer, bs, pollContext);
    if (rc != kOk) return rc;
    in += fill;
    inLength -= fill;
    out += produced;
    *outLength = produced;
    c->buffered = 0;
  }
  if (full > *outLength) {
    const uint32_t direct = static_cast<uint32_t>(full) - *outLength;
    rc = Process(c, out, &produced, in, direct, pollContext);
    if (rc != kOk) return rc;
    *outLength += produced;
    in += direct;
    inLength -= direct;
  }
  // The remainder is shorter than a block, except in padded decryption, where it is 1 to blockSize
  // bytes: a total of 32 with 16-byte blocks leaves 16.
  if (inLength != 0) std::memcpy(c->buffer, in, inLength);
  c->buffered = inLength;
  return kOk;
}

int32_t ChainedEncryptUpdate(AlgorithmHandler *handler, uint8_t *out, uint32_t *outLength, uint32_t outSize,
                             const uint8_t *in, uint32_t inLength, AlgorithmObject *, void *pollContext) {
  return ChainedUpdate(handler, false, out, outLength, outSize, in, inLength, pollContext);
}

int32_t ChainedDecryptUpdate(AlgorithmHandler *handler, uint8_t *out, uint32_t *outLength, uint32_t outSize,
                             const uint8_t *in, uint32_t inLength, AlgorithmObject *, void *pollContext) {
  return ChainedUpdate(handler, true, out, outLength, outSize, in, inLength, pollContext);
}

// The feedback stage's finish, after a restart with a new IV when one waits.
int32_t FinishFeedback(ChainedCipher *c) {
  const FeedbackMethodTable *table = FeedbackTable(c);
  void *context = c->feedback.stage.slot.context.block;
  if (c->feedback.ivPending) {
    // The restart uses the parameters the stage holds now and must precede finish, so that the
    // next message starts from the new vector.
    const int32_t rc = table->restart(context, c->feedback.stage.slot.parameters);
    if (rc != kMethodOk) return TranslateMethodCode(rc);
    // Cleared only after a successful restart; on an error the vector still counts as waiting.
    c->feedback.ivPending = 0;
  }
  return Translated(table->finish(context, KernelTable(c), c->kernel.slot.context.block));
}

// Modes 0 and 2 and unknown modes, the same both ways.
int32_t UnpaddedFinal(ChainedCipher *c, uint32_t *outLength) {
  *outLength = 0;
  if (c->paddingMode == kChainedPaddingNone) {
    // Without padding a leftover partial block cannot be processed, so the message is refused and
    // nothing is output.
    if (c->buffered != 0) return kErrNotWholeBlocks;
  } else if (c->paddingMode != kChainedPassThrough) {
    return kErrInfoNotFound;
  }
  return FinishFeedback(c);
}

int32_t ChainedEncryptFinal(AlgorithmHandler *handler, uint8_t *out, uint32_t *outLength, uint32_t outSize,
                            AlgorithmObject *, void *pollContext) {
  ChainedCipher *c = AsChained(handler);
  if (!c->buffer) return kErrNotInitialised;
  if (c->paddingMode != kChainedPaddingBlock) return UnpaddedFinal(c, outLength);
  *outLength = 0;
  const uint32_t bs = c->blockSize;
  if (bs > outSize) return kErrNotWholeBlocks;
  // The fill byte equals the number of bytes added: 13 bytes in a 16-byte block get three bytes of
  // 3. An empty buffer gets a whole block of 16s, so that the decrypting side always finds padding
  // to remove.
  std::memset(c->buffer + c->buffered, static_cast<int>(bs - c->buffered), bs - c->buffered);
  const int32_t rc = Process(c, out, outLength, c->buffer, bs, pollContext);
  if (rc != kOk) return rc;
  c->buffered = 0;
  return FinishFeedback(c);
}

int32_t ChainedDecryptFinal(AlgorithmHandler *handler, uint8_t *out, uint32_t *outLength, uint32_t outSize,
                            AlgorithmObject *, void *pollContext) {
  ChainedCipher *c = AsChained(handler);
  if (!c->buffer) return kErrNotInitialised;
  if (c->paddingMode != kChainedPaddingBlock) return UnpaddedFinal(c, outLength);
  *outLength = 0;
  const uint32_t bs = c->blockSize;
  // ChainedUpdate holds back the last block, so a well-formed message leaves exactly one here. An
  // empty message leaves 0 bytes and one of 20 bytes leaves 4, and both are refused.
  if (c->buffered != bs) return kErrNotWholeBlocks;
  // Room for the whole block is needed even though the reported length will be shorter, because
  // the padding is decrypted into out as well.
  if (bs > outSize) return kErrOutputTooSmall;
  uint32_t produced = 0;
  const int32_t rc = Process(c, out, &produced, c->buffer, bs, pollContext);
  if (rc != kOk) return rc;
  // Guards the read of out[produced - 1] below.
  if (produced == 0) return kErrBadData;
  // The last byte tells how many bytes to drop, and all of those must have the same value. A
  // 16-byte block ending in four bytes of 4 gives an output length of 12; one ending in 0 or 17 is
  // rejected.
  const uint8_t d = out[produced - 1];
  if (d == 0 || d > bs || d > produced) return kErrBadData;
  for (uint32_t i = produced - d; i < produced; ++i) {
    if (out[i] != d) return kErrBadData;
  }
  *outLength = produced - d;
  c->buffered = 0;
  return FinishFeedback(c);
}

// Update and final have separate functions for each direction here, since only decryption holds
// back a block and strips padding.
const CipherHandlerOps kChainedOps = {
    ChainedRelease,       ChainedBlockSize,     ChainedEncryptInit,  ChainedDecryptInit,
    ChainedEncryptUpdate, ChainedDecryptUpdate, ChainedEncryptFinal, ChainedDecryptFinal,
};

}  // namespace

// Cipher method tables, which the feedback stage uses as well, have the prepare hook in slot 6;
// kernel tables have it in slot 5.
int32_t CipherSlotTry(MethodSlot *slot, const void *keyData, const void *extra, const AlgorithmMethod *method,
                      OwnerArea *owner, void *pollContext) {
  return SlotTry(slot, keyData, extra, method, owner, pollContext, 6);
}

int32_t KernelSlotTry(MethodSlot *slot, const void *keyData, const void *extra, const AlgorithmMethod *method,
                      OwnerArea *owner, void *pollContext) {
  return SlotTry(slot, keyData, extra, method, owner, pollContext, 5);
}

ChainedCipher *ChainedCipherCreate(ChainedCipher *record, OwnerArea *owner, const AlgorithmInfoType *kernelType,
                                   const void *kernelParameters, const AlgorithmInfoType *feedbackType,
                                   const void *feedbackParameters, int32_t paddingMode, int32_t feedbackKind) {
  if (!record) {
    record = static_cast<ChainedCipher *>(MemAlloc(sizeof(ChainedCipher)));
    if (!record) return nullptr;
  }
  // A record passed in is zeroed too, unlike in CipherHandlerCreate, so it must not still hold
  // contexts or a buffer that need releasing.
  std::memset(record, 0, sizeof *record);
  record->head = AlgorithmHandler{CipherFamilyRelease, owner, nullptr, &kChainedOps};
  InitStage(&record->feedback.stage, owner, feedbackType, feedbackParameters, CipherSlotTry);
  record->feedback.ivPending = 0;
  InitStage(&record->kernel, owner, kernelType, kernelParameters, KernelSlotTry);
  record->paddingMode = paddingMode;
  record->feedbackKind = feedbackKind;
  return record;
}

int32_t ChainedIvInfoSet(const AlgorithmInfoType *type, AlgorithmObject *object, const void *parameter) {
  const auto *given = static_cast<const ChainedIvRecord *>(parameter);
  // A missing vector is accepted only together with a length of 0.
  if (!given || (!given->iv && given->length)) return kErrBadInfo;
  void *record = nullptr;
  int32_t rc = PoolAlloc(&object->pool, &record, sizeof(ChainedIvRecord));
  if (rc != kOk) return rc;
  void *iv = nullptr;
  // Record and vector are both copied into the object's pool, so the caller's memory need not
  // outlive the call.
  rc = PoolAllocCopy(&object->pool, &iv, given->iv, given->length);
  if (rc != kOk) return rc;
  *static_cast<ChainedIvRecord *>(record) =
      ChainedIvRecord{static_cast<uint8_t *>(iv), given->length, given->feedbackBits};
  void *hook = nullptr;
  rc = PoolAlloc(&object->pool, &hook, sizeof(IvHookRecord));
  if (rc != kOk) return rc;
  *static_cast<IvHookRecord *>(hook) = IvHookRecord{record, ChainedIvUpdate};
  // The hook refers to the same record that is pushed under type next, so an update through it
  // changes the stored parameters in place.
  rc = PushInfo(object, &IvHookKeyInfoType, hook);
  if (rc != kOk) return rc;
  return PushInfo(object, type, record);
}

int32_t ChainedIvUpdate(AlgorithmHandler *handler, void *storedRecord, const void *item) {
  auto *stored = static_cast<ChainedIvRecord *>(storedRecord);
  const auto *given = static_cast<const ByteItem *>(item);
  if (!given || !given->data) return kErrBadInfo;
  // The stored vector was allocated at its original length and is overwritten in place, so only an
  // equal length is taken: 8 bytes for a stored 16 are refused.
  if (given->length != stored->length) return kErrNotWholeBlocks;
  std::memcpy(stored->iv, given->data, given->length);
  // Only a handler with the chained table has this flag. For a NULL or other handler just the
  // stored record changes.
  if (handler && handler->operations == &kChainedOps) AsChained(handler)->feedback.ivPending = 1;
  return kOk;
}

// Keeps a pool copy of the 32-bit word, so parameter may point at a caller's local variable.
int32_t WordInfoSet(const AlgorithmInfoType *type, AlgorithmObject *object, const void *parameter) {
  if (!parameter) return kErrBadInfo;
  void *word = nullptr;
  const int32_t rc = PoolAllocCopy(&object->pool, &word, parameter, sizeof(uint32_t));
  if (rc != kOk) return rc;
  return PushInfo(object, type, word);
}

// NULL stands for both a missing info and a failed allocation. The new handler refers to the
// parameters found on the object and does not copy them.
AlgorithmHandler *StreamCipherMake(const AlgorithmInfoType *type, AlgorithmObject *object) {
  void *parameters = nullptr;
  if (FindInfo(object, &parameters, type) != kOk) return nullptr;
  CipherHandler *h = CipherHandlerCreate(nullptr, &object->owner, type, parameters);
  return h ? &h->head : nullptr;
}

}  // namespace qxcrypto

// Block-cipher handlers: method binding at init, routed updates and finals,
// and the waiting initial vector of the 16- and 8-byte-IV handlers.
#include "cipher_handlers.h"

#include <cstring>

#include "cipher_stage.h"
#include "codes.h"
#include "memory.h"
#include "padded_cbc.h"

namespace qxcrypto {
namespace {

// Serves block-cipher objects through tables of handler operations. An init resolves a method into
// the handler's slot, and the update, final and block-size calls then run the table bound there on
// the slot's context, with method codes translated to toolkit codes. The 16- and 8-byte-IV
// handlers add a queued vector: CipherHandlerQueueIv stores it with its owner object, and the next
// init or final applies it. CipherIvRefresh does this by resetting the owner and setting a rebuilt
// parameter record on it. The casts from AlgorithmHandler need the head to stay the first field of
// every handler type.
CipherHandler *AsCipher(AlgorithmHandler *handler) {
  return reinterpret_cast<CipherHandler *>(handler);
}

template <uint32_t N>
CipherHandlerIv<N> *AsCipherIv(AlgorithmHandler *handler) {
  return reinterpret_cast<CipherHandlerIv<N> *>(handler);
}

// NULL until an init has bound a method; the block-size, update and final calls test for that and
// return kErrNotInitialised.
const CipherMethodTable *BoundTable(const CipherHandler *h) {
  return static_cast<const CipherMethodTable *>(h->slot.boundTable);
}

int32_t Translated(int32_t methodResult) {
  return methodResult == kMethodOk ? kOk : TranslateMethodCode(methodResult);
}

// Only a record allocated here is zeroed. One passed in by the caller keeps its old bytes, so the
// create functions must assign every field that is read later.
template <class Record>
Record *Allocated(Record *record) {
  if (record) return record;
  record = static_cast<Record *>(MemAlloc(sizeof(Record)));
  if (record) std::memset(record, 0, sizeof(Record));
  return record;
}

// paddingMode goes along by address as the extra argument, so a value set after creation but
// before the init is the one the method sees.
int32_t CipherInit(AlgorithmHandler *handler, uint32_t direction, KeyObject *key, MethodChooser chooser,
                   void *pollContext) {
  CipherHandler *h = AsCipher(handler);
  return ResolveMethod(handler, &h->slot, direction, key, &h->paddingMode, chooser, pollContext);
}

// pendingIv is left unset, because it has meaning only while pendingOwner is not NULL.
template <uint32_t N>
CipherHandlerIv<N> *CipherIvCreate(CipherHandlerIv<N> *record, OwnerArea *owner,
                                   const AlgorithmInfoType *servedType, const void *parameters,
                                   int32_t parameterForm, const AlgorithmInfoType *parameterType,
                                   const CipherHandlerOps *ops) {
  record = Allocated(record);
  if (!record) return nullptr;
  CipherHandlerCreate(&record->base, owner, servedType, parameters);
  // CipherHandlerCreate has just installed the plain table, so the IV handler's own table must be
  // stored after that call.
  record->base.head.operations = ops;
  record->pendingOwner = nullptr;
  record->parameterType = parameterType;
  record->parameterForm = parameterForm;
  return record;
}

// The new parameter record of a refresh, by form; false for a form the
// handler does not know.
template <uint32_t N>
bool BuildParameters(CipherHandlerIv<N> *h, Rc2Params *rc2, Rc5Params *rc5, const void **record) {
  const int32_t form = h->parameterForm;
  if (form == kParameterFormIv) {
    *record = h->pendingIv;
    return true;
  }
  // The RC2 and RC5 records carry an 8-byte vector, so a 16-byte handler with one of these forms
  // falls through to false.
  if constexpr (N == 8) {
    if (form == kParameterFormRc2) {
      // The other settings are copied by value out of the current record, which has to happen
      // before CipherIvRefresh resets the owner and that record goes away. The new record's iv
      // points into the handler and is not a copy. With no current record the settings become 0.
      const auto *current = static_cast<const Rc2Params *>(h->base.slot.parameters);
      *rc2 = Rc2Params{current ? current->effectiveKeyBits : 0, h->pendingIv};
      *record = rc2;
      return true;
    }
    if (form == kParameterFormRc5) {
      const auto *current = static_cast<const Rc5Params *>(h->base.slot.parameters);
      *rc5 = current ? Rc5Params{current->version, current->rounds, current->wordSize, h->pendingIv}
                     : Rc5Params{0, 0, 0, h->pendingIv};
      *record = rc5;
      return true;
    }
  }
  return false;
}

}  // namespace

CipherHandler *CipherHandlerCreate(CipherHandler *record, OwnerArea *owner, const AlgorithmInfoType *servedType,
                                   const void *parameters) {
  record = Allocated(record);
  if (!record) return nullptr;
  record->head = AlgorithmHandler{CipherFamilyRelease, owner, nullptr, &CipherHandlerPlainOps};
  // The slot starts with no bound table and an empty context; CipherSlotTry is the function that
  // later sizes and initialises that context for a candidate method.
  record->slot = MethodSlot{nullptr, servedType, parameters, CipherSlotTry, SecureBuffer{nullptr, 0, nullptr}};
  record->paddingMode = 0;
  return record;
}

CipherHandler128 *CipherHandler128Create(CipherHandler128 *record, OwnerArea *owner,
                                         const AlgorithmInfoType *servedType, const void *parameters,
                                         int32_t parameterForm, const AlgorithmInfoType *parameterType) {
  return CipherIvCreate<16>(record, owner, servedType, parameters, parameterForm, parameterType,
                            &CipherHandler128Ops);
}

CipherHandler64 *CipherHandler64Create(CipherHandler64 *record, OwnerArea *owner,
                                       const AlgorithmInfoType *servedType, const void *parameters,
                                       int32_t parameterForm, const AlgorithmInfoType *parameterType) {
  return CipherIvCreate<8>(record, owner, servedType, parameters, parameterForm, parameterType,
                           &CipherHandler64Ops);
}

// Frees the method context only. The parameters are borrowed and stay with their owner.
void CipherRelease(AlgorithmHandler *handler) {
  SecureBufferRelease(&AsCipher(handler)->slot.context);
}

int32_t CipherBlockSize(AlgorithmHandler *handler, uint32_t *out) {
  CipherHandler *h = AsCipher(handler);
  const CipherMethodTable *table = BoundTable(h);
  if (!table) return kErrNotInitialised;
  return Translated(table->blockSize(h->slot.context.block, out));
}

int32_t CipherEncryptInit(AlgorithmHandler *handler, KeyObject *key, MethodChooser chooser, void *pollContext) {
  return CipherInit(handler, kDirectionEncrypt, key, chooser, pollContext);
}

int32_t CipherDecryptInit(AlgorithmHandler *handler, KeyObject *key, MethodChooser chooser, void *pollContext) {
  return CipherInit(handler, kDirectionDecrypt, key, chooser, pollContext);
}

// Serves both directions, since the method bound at init already fixes whether data is encrypted
// or decrypted.
int32_t CipherUpdate(AlgorithmHandler *handler, uint8_t *out, uint32_t *outLength, uint32_t outSize,
                     const uint8_t *in, uint32_t inLength, AlgorithmObject *aux, void *pollContext) {
  CipherHandler *h = AsCipher(handler);
  const CipherMethodTable *table = BoundTable(h);
  if (!table) return kErrNotInitialised;
  return Translated(table->update(h->slot.context.block, out, outLength, outSize, in, inLength, aux, pollContext));
}

int32_t CipherFinal(AlgorithmHandler *handler, uint8_t *out, uint32_t *outLength, uint32_t outSize,
                    AlgorithmObject *aux, void *pollContext) {
  CipherHandler *h = AsCipher(handler);
  const CipherMethodTable *table = BoundTable(h);
  if (!table) return kErrNotInitialised;
  return Translated(table->final(h->slot.context.block, out, outLength, outSize, aux, pollContext));
}

template <uint32_t N>
int32_t CipherIvRefresh(CipherHandlerIv<N> *h) {
  // With kParameterFormNone there is no record to rebuild, so pendingOwner stays set and
  // CipherIvFinal clears it after its own copy.
  if (!h->pendingOwner || h->parameterForm == kParameterFormNone) return kOk;
  // These live on this stack frame because record may point at one of them until setInfo has
  // returned.
  Rc2Params rc2{};
  Rc5Params rc5{};
  const void *record = nullptr;
  if (!BuildParameters(h, &rc2, &rc5, &record)) return kOk;  // the vector keeps waiting
  AlgorithmObject *owner = h->pendingOwner;
  ObjectReset(owner);
  h->base.slot.parameters = nullptr;  // released with the owner's pool
  int32_t rc = h->parameterType->ops->setInfo(h->parameterType, owner, record);
  if (rc != kOk) return rc;
  void *parameters = nullptr;
  // Looks the record up again because the slot must point at what the owner now holds, not at the
  // local record handed to setInfo.
  rc = FindInfo(owner, &parameters, h->parameterType);
  if (rc != kOk) return rc;
  h->base.slot.parameters = parameters;
  // Cleared only after every step has succeeded, so a failing setInfo or FindInfo leaves the
  // vector waiting.
  h->pendingOwner = nullptr;
  return kOk;
}

// The refresh must come before the method is bound: binding passes the slot's parameters to the
// method's size and init functions, which would otherwise see the old vector. A failed refresh
// stops the init.
template <uint32_t N>
int32_t CipherIvEncryptInit(AlgorithmHandler *handler, KeyObject *key, MethodChooser chooser, void *pollContext) {
  const int32_t rc = CipherIvRefresh(AsCipherIv<N>(handler));
  if (rc != kOk) return rc;
  return CipherEncryptInit(handler, key, chooser, pollContext);
}

template <uint32_t N>
int32_t CipherIvDecryptInit(AlgorithmHandler *handler, KeyObject *key, MethodChooser chooser, void *pollContext) {
  const int32_t rc = CipherIvRefresh(AsCipherIv<N>(handler));
  if (rc != kOk) return rc;
  return CipherDecryptInit(handler, key, chooser, pollContext);
}

template <uint32_t N>
int32_t CipherIvFinal(AlgorithmHandler *handler, uint8_t *out, uint32_t *outLength, uint32_t outSize,
                      AlgorithmObject *aux, void *pollContext) {
  CipherHandlerIv<N> *h = AsCipherIv<N>(handler);
  // Read before the final so that the later steps act on the state at entry.
  const bool waiting = h->pendingOwner != nullptr;
  // The method context begins with its iv field: the final's reset makes the
  // waiting vector the chaining value of the next message.
  if (waiting && h->base.slot.context.block && h->base.slot.context.size >= N) {
    std::memcpy(h->base.slot.context.block, h->pendingIv, N);
  }
  const int32_t rc = CipherFinal(handler, out, outLength, outSize, aux, pollContext);
  // After a failed final the vector stays queued and the parameter record is not rebuilt.
  if (rc != kOk) return rc;
  if (!waiting) return kOk;
  if (h->parameterForm == kParameterFormNone) {
    // Nothing to rebuild: the copy above applied the vector.
    h->pendingOwner = nullptr;
    return kOk;
  }
  // The context already has the vector; this brings the owner's parameter record in line, so that
  // a later init starts from the new vector too.
  return CipherIvRefresh(h);
}

// The header only declares these templates, so other source files link against the instantiations
// listed here. A further vector size needs its own lines.
template int32_t CipherIvRefresh<16>(CipherHandlerIv<16> *);
template int32_t CipherIvRefresh<8>(CipherHandlerIv<8> *);
template int32_t CipherIvEncryptInit<16>(AlgorithmHandler *, KeyObject *, MethodChooser, void *);
template int32_t CipherIvEncryptInit<8>(AlgorithmHandler *, KeyObject *, MethodChooser, void *);
template int32_t CipherIvDecryptInit<16>(AlgorithmHandler *, KeyObject *, MethodChooser, void *);
template int32_t CipherIvDecryptInit<8>(AlgorithmHandler *, KeyObject *, MethodChooser, void *);
template int32_t CipherIvFinal<16>(AlgorithmHandler *, uint8_t *, uint32_t *, uint32_t, AlgorithmObject *, void *);
template int32_t CipherIvFinal<8>(AlgorithmHandler *, uint8_t *, uint32_t *, uint32_t, AlgorithmObject *, void *);

int32_t CipherFinal128(AlgorithmHandler *handler, uint8_t *out, uint32_t *outLength, uint32_t outSize,
                       AlgorithmObject *aux, void *pollContext) {
  return CipherIvFinal<16>(handler, out, outLength, outSize, aux, pollContext);
}

int32_t CipherFinal64(AlgorithmHandler *handler, uint8_t *out, uint32_t *outLength, uint32_t outSize,
                      AlgorithmObject *aux, void *pollContext) {
  return CipherIvFinal<8>(handler, out, outLength, outSize, aux, pollContext);
}

// Slots come in encrypt and decrypt pairs after release and block size. Update and final repeat
// the same function in both, as the direction was settled at init.
const CipherHandlerOps CipherHandlerPlainOps = {
    CipherRelease, CipherBlockSize, CipherEncryptInit, CipherDecryptInit,
    CipherUpdate,  CipherUpdate,    CipherFinal,       CipherFinal,
};

const CipherHandlerOps CipherHandler128Ops = {
    CipherRelease, CipherBlockSize, CipherIvEncryptInit<16>, CipherIvDecryptInit<16>,
    CipherUpdate,  CipherUpdate,    CipherFinal128,          CipherFinal128,
};

const CipherHandlerOps CipherHandler64Ops = {
    CipherRelease, CipherBlockSize, CipherIvEncryptInit<8>, CipherIvDecryptInit<8>,
    CipherUpdate,  CipherUpdate,    CipherFinal64,          CipherFinal64,
};

// Lets a new vector wait in the object's 16- or 8-byte-IV handler (the
// padded handlers extend those), to be applied at the next final or init.
int32_t CipherHandlerQueueIv(AlgorithmObject *object, const uint8_t *iv, uint32_t length) {
  AlgorithmHandler *handler = object->handler;
  // The release function marks the handler family. It is compared first, and the operations table
  // then tells which record layout the cast may assume.
  if (!handler || handler->release != CipherFamilyRelease) return kErrNoInfo;
  const void *ops = handler->operations;
  // Length and table must match together: 8 bytes offered to a 16-byte handler match neither
  // branch and give kErrNoInfo.
  if (length == 16 && (ops == &CipherHandler128Ops || ops == &PaddedCipher128Ops)) {
    CipherHandler128 *h = AsCipherIv<16>(handler);
    std::memcpy(h->pendingIv, iv, 16);
    // Setting the owner is what marks the vector as waiting. A second call before the next final
    // or init overwrites the first vector.
    h->pendingOwner = object;
    return kOk;
  }
  if (length == 8 && (ops == &CipherHandler64Ops || ops == &PaddedCipher64Ops)) {
    CipherHandler64 *h = AsCipherIv<8>(handler);
    std::memcpy(h->pendingIv, iv, 8);
    h->pendingOwner = object;
    return kOk;
  }
  return kErrNoInfo;
}

}  // namespace qxcrypto

// Cipher method tables, the try functions that bind a cipher method into a
// method slot, and the chained cipher layer: a cipher handler made of a
// feedback stage and a kernel stage with its own buffering and padding.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework.h"

namespace qxcrypto {

// Slots 0 and 1 of every table a cipher try function binds.
using MethodContextSizeFn = int32_t (*)(uint32_t *out, const void *keyData, const void *parameters,
                                        const AlgorithmMethod *method, OwnerArea *owner);
using MethodInitFn = int32_t (*)(void *context, const void *keyData, const void *parameters, const void *extra,
                                 const AlgorithmMethod *method, OwnerArea *owner, void *pollContext);
// Optional preparation hook, given the context buffer before the init.
using MethodPrepareFn = int32_t (*)(SecureBuffer *context);
using MethodBlockSizeFn = int32_t (*)(const void *context, uint32_t *out);

// Function table of a cipher method (AES-CBC, Triple-DES-CBC ...).
struct CipherMethodTable {
  MethodContextSizeFn contextSize;
  MethodInitFn init;
  int32_t (*update)(void *context, uint8_t *out, uint32_t *outLength, uint32_t outSize, const uint8_t *in,
                    uint32_t inLength, AlgorithmObject *aux, void *pollContext);
  int32_t (*final)(void *context, uint8_t *out, uint32_t *outLength, uint32_t outSize, AlgorithmObject *aux,
                   void *pollContext);
  // A length rounded up to whole blocks.
  int32_t (*outputBound)(uint32_t *out, uint32_t length);
  MethodBlockSizeFn blockSize;
  MethodPrepareFn prepare;  // NULL: none
  uint32_t variant;         // AES methods: 10 to 13
};

struct KernelMethodTable;

// Function table of a feedback stage's method.
struct FeedbackMethodTable {
  MethodContextSizeFn contextSize;
  MethodInitFn init;
  // Starts again from the stage's IV record.
  int32_t (*restart)(void *context, const void *parameters);
  // Whole blocks through the feedback mode and the kernel.
  int32_t (*process)(void *context, const KernelMethodTable *kernel, void *kernelContext, uint8_t *out,
                     uint32_t *outLength, const uint8_t *in, uint32_t inLength, void *pollContext);
  int32_t (*finish)(void *context, const KernelMethodTable *kernel, void *kernelContext);
  MethodBlockSizeFn blockSize;
  MethodPrepareFn prepare;
};

// Function table of a kernel stage's method. Slots 2 and 3 belong to the
// feedback methods that drive the kernel; the layer itself never calls them.
struct KernelMethodTable {
  MethodContextSizeFn contextSize;
  MethodInitFn init;
  int32_t (*processBlocks)(void *context, uint8_t *out, const uint8_t *in, uint32_t length);
  const void *reserved;
  MethodBlockSizeFn blockSize;
  MethodPrepareFn prepare;
};

// The try functions read the preparation hook by its slot: 6 in cipher and
// feedback tables, 5 in kernel tables.
static_assert(offsetof(CipherMethodTable, prepare) == 6 * sizeof(void *));
static_assert(offsetof(CipherMethodTable, variant) == 7 * sizeof(void *));
static_assert(offsetof(FeedbackMethodTable, prepare) == 6 * sizeof(void *));
static_assert(offsetof(KernelMethodTable, blockSize) == 4 * sizeof(void *));
static_assert(offsetof(KernelMethodTable, prepare) == 5 * sizeof(void *));

// Size the method's context, resize the slot's buffer, run the optional
// hook, initialise. Method results are translated; a failed resize (0x206)
// is returned as it is.
int32_t CipherSlotTry(MethodSlot *slot, const void *keyData, const void *extra, const AlgorithmMethod *method,
                      OwnerArea *owner, void *pollContext);
int32_t KernelSlotTry(MethodSlot *slot, const void *keyData, const void *extra, const AlgorithmMethod *method,
                      OwnerArea *owner, void *pollContext);

// ------------------------------------------------------------ chained layer

// A handler head without operations followed by a method slot. With 8-byte
// pointers the records below are larger than the 40/44/120 bytes of the
// 32-bit build.
struct CipherStage {
  AlgorithmHandler head;  // release entry 0, owner area, bound slot; operations 0
  MethodSlot slot;
};

struct FeedbackStage {
  CipherStage stage;
  int32_t ivPending;  // 1: restart with the IV record before the next finish
};

inline constexpr int32_t kChainedPaddingNone = 0;     // input fills whole blocks
inline constexpr int32_t kChainedPaddingBlock = 1;    // block padding
inline constexpr int32_t kChainedPassThrough = 2;     // no buffering at all

struct ChainedCipher {
  AlgorithmHandler head;
  FeedbackStage feedback;
  CipherStage kernel;
  int32_t paddingMode;
  int32_t feedbackKind;  // decryption with kinds 4 to 7 runs the kernel encrypting
  uint32_t buffered;
  uint8_t *buffer;       // 2 x block size, wiped before it is freed
  uint32_t blockSize;
};

// Fills record (allocated when NULL; NULL result when that fails).
ChainedCipher *ChainedCipherCreate(ChainedCipher *record, OwnerArea *owner, const AlgorithmInfoType *kernelType,
                                   const void *kernelParameters, const AlgorithmInfoType *feedbackType,
                                   const void *feedbackParameters, int32_t paddingMode, int32_t feedbackKind);

// The IV record of the chained layer's IV info type: {data, length, third
// word} (for AES-CFB the feedback size in bits).
struct ChainedIvRecord {
  uint8_t *iv;
  uint32_t length;
  uint32_t feedbackBits;
};

// Set operation of the chained layer's IV info type: keeps a copy of the
// record and its IV in the object's pool, pushes a hook record under the
// IV-update key and then the copy under the type.
int32_t ChainedIvInfoSet(const AlgorithmInfoType *type, AlgorithmObject *object, const void *parameter);
// The hook behind the hook IV update: a new IV of the stored length
// replaces the stored one and is applied at the next final.
int32_t ChainedIvUpdate(AlgorithmHandler *handler, void *storedRecord, const void *item);
// Set operation of a type whose parameter is one 32-bit word.
int32_t WordInfoSet(const AlgorithmInfoType *type, AlgorithmObject *object, const void *parameter);
// Make operation of a stream cipher type: a plain cipher handler serving the
// type with the parameters pushed under it.
AlgorithmHandler *StreamCipherMake(const AlgorithmInfoType *type, AlgorithmObject *object);

}  // namespace qxcrypto

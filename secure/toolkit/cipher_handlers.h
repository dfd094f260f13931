// Block-cipher handlers: the plain handler binding a cipher method at init,
// and the 16- and 8-byte-IV handlers that take a new initial vector between
// two messages.
#pragma once

#include <cstdint>

#include "framework.h"

namespace qxcrypto {

struct CipherHandler {
  AlgorithmHandler head;
  MethodSlot slot;
  int32_t paddingMode;  // handed to every method init
};

// How the parameter record is rebuilt when a waiting vector is applied.
inline constexpr int32_t kParameterFormNone = 0;  // only copied into the method context
inline constexpr int32_t kParameterFormIv = 1;    // the bare initial vector
inline constexpr int32_t kParameterFormRc2 = 2;   // Rc2Params with the new vector
inline constexpr int32_t kParameterFormRc5 = 3;   // Rc5Params with the new vector

struct Rc2Params {
  uint32_t effectiveKeyBits;
  uint8_t *iv;  // 8 bytes
};

struct Rc5Params {
  uint32_t version;
  uint32_t rounds;
  uint32_t wordSize;
  uint8_t *iv;  // 8 bytes
};

// A cipher handler with a waiting initial vector of N bytes.
template <uint32_t N>
struct CipherHandlerIv {
  CipherHandler base;
  AlgorithmObject *pendingOwner;  // set while a new vector waits
  uint8_t pendingIv[N];
  const AlgorithmInfoType *parameterType;  // the parameters' type on the owner's info stack
  int32_t parameterForm;
};
using CipherHandler128 = CipherHandlerIv<16>;
using CipherHandler64 = CipherHandlerIv<8>;

// Each fills record, or allocates one when it is NULL (NULL result when that
// fails), and returns it.
CipherHandler *CipherHandlerCreate(CipherHandler *record, OwnerArea *owner, const AlgorithmInfoType *servedType,
                                   const void *parameters);
CipherHandler128 *CipherHandler128Create(CipherHandler128 *record, OwnerArea *owner,
                                         const AlgorithmInfoType *servedType, const void *parameters,
                                         int32_t parameterForm, const AlgorithmInfoType *parameterType);
CipherHandler64 *CipherHandler64Create(CipherHandler64 *record, OwnerArea *owner,
                                       const AlgorithmInfoType *servedType, const void *parameters,
                                       int32_t parameterForm, const AlgorithmInfoType *parameterType);

// The handler operations, for handlers that extend these.
void CipherRelease(AlgorithmHandler *handler);
int32_t CipherBlockSize(AlgorithmHandler *handler, uint32_t *out);
int32_t CipherEncryptInit(AlgorithmHandler *handler, KeyObject *key, MethodChooser chooser, void *pollContext);
int32_t CipherDecryptInit(AlgorithmHandler *handler, KeyObject *key, MethodChooser chooser, void *pollContext);
int32_t CipherUpdate(AlgorithmHandler *handler, uint8_t *out, uint32_t *outLength, uint32_t outSize,
                     const uint8_t *in, uint32_t inLength, AlgorithmObject *aux, void *pollContext);
int32_t CipherFinal(AlgorithmHandler *handler, uint8_t *out, uint32_t *outLength, uint32_t outSize,
                    AlgorithmObject *aux, void *pollContext);
// Operations of the 16- and 8-byte-IV handlers (instantiated for 16 and 8).
// Applies a waiting vector: rebuilds the parameter record, resets the owner
// and sets the record on it again. 0 when nothing waits.
template <uint32_t N>
int32_t CipherIvRefresh(CipherHandlerIv<N> *handler);
template <uint32_t N>
int32_t CipherIvEncryptInit(AlgorithmHandler *handler, KeyObject *key, MethodChooser chooser, void *pollContext);
template <uint32_t N>
int32_t CipherIvDecryptInit(AlgorithmHandler *handler, KeyObject *key, MethodChooser chooser, void *pollContext);
// CipherFinal128 and CipherFinal64.
template <uint32_t N>
int32_t CipherIvFinal(AlgorithmHandler *handler, uint8_t *out, uint32_t *outLength, uint32_t outSize,
                      AlgorithmObject *aux, void *pollContext);

// The operations tables of the three kinds.
extern const CipherHandlerOps CipherHandlerPlainOps;
extern const CipherHandlerOps CipherHandler128Ops;
extern const CipherHandlerOps CipherHandler64Ops;

}  // namespace qxcrypto

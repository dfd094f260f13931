// The toolkit's outer layer: algorithm and key handles, info, and the
// digest, encrypt and decrypt calls.
#pragma once
#include <cstdint>

#include "framework.h"

namespace qxcrypto {

// Algorithm handles.
int32_t AlgNew(AlgorithmObject **out);
void AlgFree(AlgorithmObject **handle);
int32_t AlgCheck(const AlgorithmObject *handle);
int32_t AlgCheckOptional(const AlgorithmObject *handle);

// Key handles.
int32_t KeyNew(KeyObject **out);
void KeyFree(KeyObject **handle);
int32_t KeyCheck(const KeyObject *handle);

// Information.
int32_t AlgSetInfo(AlgorithmObject *handle, InfoTypeFunction type, const void *data);
int32_t AlgGetInfo(void **out, AlgorithmObject *handle, InfoTypeFunction type);
int32_t KeySetInfo(KeyObject *handle, KeyInfoTypeFunction type, const void *data);

// Running state of a digest object: an item {8-byte identifier, context}
// that belongs to the object; import onto a fresh object.
int32_t AlgGetDigestState(AlgorithmObject *handle, ByteItem *out);
int32_t AlgSetDigestState(AlgorithmObject *handle, InfoTypeFunction digestType, const ByteItem *state,
                          MethodChooser chooser, void *pollContext);

// Digests and MACs. key may be NULL for a plain digest.
int32_t AlgDigestInit(AlgorithmObject *handle, KeyObject *key, MethodChooser chooser, void *pollContext);
int32_t AlgDigestUpdate(AlgorithmObject *handle, const uint8_t *data, uint32_t count, void *pollContext);
int32_t AlgDigestFinal(AlgorithmObject *handle, uint8_t *out, uint32_t *outCount, uint32_t room,
                       void *pollContext);

// Ciphers. aux is an optional second algorithm object (NULL here).
int32_t AlgEncryptInit(AlgorithmObject *handle, KeyObject *key, MethodChooser chooser, void *pollContext);
int32_t AlgEncryptUpdate(AlgorithmObject *handle, uint8_t *out, uint32_t *outCount, uint32_t room,
                         const uint8_t *in, uint32_t inCount, AlgorithmObject *aux, void *pollContext);
int32_t AlgEncryptFinal(AlgorithmObject *handle, uint8_t *out, uint32_t *outCount, uint32_t room,
                        AlgorithmObject *aux, void *pollContext);
int32_t AlgDecryptInit(AlgorithmObject *handle, KeyObject *key, MethodChooser chooser, void *pollContext);
int32_t AlgDecryptUpdate(AlgorithmObject *handle, uint8_t *out, uint32_t *outCount, uint32_t room,
                         const uint8_t *in, uint32_t inCount, AlgorithmObject *aux, void *pollContext);
int32_t AlgDecryptFinal(AlgorithmObject *handle, uint8_t *out, uint32_t *outCount, uint32_t room,
                        AlgorithmObject *aux, void *pollContext);

} // namespace qxcrypto

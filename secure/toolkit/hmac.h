// HMAC over the toolkit's digest methods, its info types and handler.
#pragma once
#include <cstdint>

#include "framework.h"

namespace qxcrypto {

// Parameter and info data of the HMAC info type.
struct HmacParams {
  InfoTypeFunction digestType;    // SHA-1's, or the second digest type
  const void *digestParameters;   // that digest's parameters (NULL for both)
};

// The digest handler followed by the key and the MAC's state.
struct HmacHandler {
  DigestHandler digest;
  uint8_t *key;        // heap copy (hashed when longer than a block), wiped before freed
  uint32_t keyLength;
  int32_t state;       // 0 before init, 1 inner pad absorbed, 2 data absorbed, 4 finished
};

inline constexpr int32_t kHmacInnerStarted = 1;
inline constexpr int32_t kHmacData = 2;
inline constexpr int32_t kHmacFinished = 4;

HmacHandler *HmacHandlerCreate(HmacHandler *record, OwnerArea *owner, const AlgorithmInfoType *digestType,
                               const void *digestInfo);

// HMAC (parameter: HmacParams) and its encoded form (parameter: ByteItem of
// the 14-byte AlgorithmIdentifier of hmac-SHA1; getting yields those bytes).
extern const AlgorithmInfoType HmacInfoTypeRecord;
extern const AlgorithmInfoType HmacEncodedInfoTypeRecord;
int32_t HmacInfoType(const AlgorithmInfoType **out);
int32_t HmacEncodedInfoType(const AlgorithmInfoType **out);

} // namespace qxcrypto

// Digest info types and the digest handler that binds a digest method to an
// algorithm object.
#pragma once
#include <cstdint>

#include "framework.h"

namespace qxcrypto {

// SHA-1 (no parameters) and the second digest type that HMAC accepts, whose
// state identifier is that of MD5; no method of the library serves it.
extern const DigestInfoType Sha1DigestInfoType;
extern const DigestInfoType Md5IdDigestInfoType;
int32_t Sha1InfoType(const AlgorithmInfoType **out);
int32_t Md5IdInfoType(const AlgorithmInfoType **out);

// The digest info type record behind type, or NULL when type is no digest.
const DigestInfoType *AsDigestInfoType(const AlgorithmInfoType *type);

// Operations of the digest handler (HMAC reuses release).
extern const DigestHandlerOps DigestHandlerOperations;

// Chooser of HMAC-SHA1 objects and SHA-1 digests: SHA-1 alone.
extern const AlgorithmMethod *const MacChooser[];

} // namespace qxcrypto

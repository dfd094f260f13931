// Encryption of a fixed-size record under a caller's key wrapped by the
// library's wrapping key, with a SHA-1 digest of the padded record.
#pragma once
#include "winapi.h"

namespace qxsec {

inline constexpr DWORD kEmbeddedRecordLength = 89;
inline constexpr DWORD kEmbeddedKeyLength = 16;
inline constexpr DWORD kEmbeddedOutputLength = 96;  // the record and 7 zero bytes
inline constexpr DWORD kEmbeddedDigestLength = 20;

// The fixed IV of both encryptions.
inline constexpr BYTE kEmbeddedIv[16] = {0xa7, 0xc9, 0x5e, 0x08, 0xfb, 0x3d, 0x6e, 0x41,
                                         0xc8, 0x2f, 0x90, 0x7d, 0x5b, 0xa3, 0xe6, 0x19};

// The working key is the caller's key encrypted under the wrapping key
// (AES-128-CBC without padding); the record and 7 zero bytes are encrypted
// under the working key; the digest is SHA-1 of the same 96 bytes.
// reserved must be 0, the lengths 89 and 16, the capacities 96 and 20;
// otherwise false and nothing is written. After the checks any failure
// zeroes both buffers and both lengths.
bool EncryptEmbeddedRecord(DWORD reserved, const BYTE *record, DWORD recordLength, const BYTE *key,
                           DWORD keyLength, BYTE *out, DWORD *outLength, BYTE *digest, DWORD *digestLength);

} // namespace qxsec

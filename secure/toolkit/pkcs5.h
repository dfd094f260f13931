// PKCS #5 password-based schemes: PBES2 (a cipher) and PBMAC1 (a MAC) over
// PBKDF2 with HMAC-SHA1, their parameter record, info types and handlers.
#pragma once
#include <cstdint>

#include "framework.h"

namespace qxcrypto {

// Parameters of PBES2 and PBMAC1 (ten 32-bit words with 32-bit pointers).
struct Pbes2Params {
  const uint8_t *salt;
  uint32_t saltLength;
  uint32_t iterationCount;              // 0 and 1 both mean one iteration
  uint32_t keyLength;                   // bytes PBKDF2 derives
  InfoTypeFunction prfType;             // must yield HMAC
  const void *prfParameter;             // HmacParams; the digest must be SHA-1
  InfoTypeFunction prfIdentifierType;   // encoded type of the PRF (hmac-SHA1)
  InfoTypeFunction schemeType;          // cipher (PBES2) or MAC (PBMAC1), plain or encoded
  const void *schemeParameter;          // that type's parameter
  InfoTypeFunction schemeIdentifierType;  // encoded type of the scheme, for encoding
};

// Copies the record into the object (salt included), sets the PRF's and the
// scheme's info on the object and pushes the stored record under type. The
// stored record's PRF parameter and scheme parameter point to the info as it
// is held on the object's stack. 0x201 for a missing record, a PRF other than
// HMAC-SHA1 or a failing scheme type function.
int32_t PbeSetInfo(const AlgorithmInfoType *type, AlgorithmObject *object, const void *record);

// PBKDF2 (HMAC of prf keyed by the password) into derived as a generic key
// item of record->keyLength bytes. prf is destroyed in every case.
int32_t Pbkdf2Derive(const Pbes2Params *record, AlgorithmObject *prf, KeyObject *password, MethodChooser chooser,
                     KeyObject *derived, void *pollContext);

// Cipher family: the inner cipher object lives from an init to the next init
// or the release.
struct Pbes2Handler {
  AlgorithmHandler head;
  AlgorithmObject *prf;
  AlgorithmObject *cipher;
  const Pbes2Params *params;  // the stored record
};

// Digest and MAC family.
struct Pbmac1Handler {
  AlgorithmHandler head;
  AlgorithmObject *prf;
  AlgorithmObject *mac;
  const Pbes2Params *params;
};

extern const AlgorithmInfoType Pbes2InfoTypeRecord;
extern const AlgorithmInfoType Pbmac1InfoTypeRecord;
int32_t Pbes2InfoType(const AlgorithmInfoType **out);
int32_t Pbmac1InfoType(const AlgorithmInfoType **out);

// Encoded forms (1.2.840.113549.1.5.13 and .14): the parameter element is
// PBES2-params / PBMAC1-params with PBKDF2 (no prf element: HMAC-SHA1 only).
// Decoding takes an absent key length as the scheme's default; encoding
// always writes the key length and needs the record's scheme identifier type.
extern const EncodedInfoType Pbes2EncodedInfoTypeRecord;
extern const EncodedInfoType Pbmac1EncodedInfoTypeRecord;
int32_t Pbes2EncodedInfoType(const AlgorithmInfoType **out);
int32_t Pbmac1EncodedInfoType(const AlgorithmInfoType **out);
int32_t Pbes2DecodeParams(const EncodedInfoType *type, AlgorithmObject *object, const ByteItem *parameters);
int32_t Pbmac1DecodeParams(const EncodedInfoType *type, AlgorithmObject *object, const ByteItem *parameters);
int32_t Pbes2EncodeParams(const EncodedInfoType *type, ByteItem *out, AlgorithmObject *object);
int32_t Pbmac1EncodeParams(const EncodedInfoType *type, ByteItem *out, AlgorithmObject *object);

// Choosers of PBES2 cipher objects (SHA-1 for the PRF; Triple-DES, AES-128
// and AES-256 CBC) and of PBMAC1 objects (SHA-1).
extern const AlgorithmMethod *const PasswordCipherChooser[];
extern const AlgorithmMethod *const PasswordMacChooser[];

} // namespace qxcrypto

// AES-CBC and Triple-DES-CBC through the framework: the padded (PKCS #5) and
// unpadded info types with their IV parameters, the padded handlers, the
// fixed-length key forms and the method tables.
#pragma once

#include <cstdint>

#include "cipher_handlers.h"
#include "cipher_stage.h"
#include "framework.h"

namespace qxcrypto {

// A 16- or 8-byte-IV handler that adds PKCS #5 padding when encrypting and
// checks and strips it when decrypting.
template <uint32_t N>
struct PaddedCipher {
  CipherHandlerIv<N> base;
  uint32_t padCount;  // bytes given to encrypt updates since the init, modulo N
};
using PaddedCipher128 = PaddedCipher<16>;
using PaddedCipher64 = PaddedCipher<8>;

// Fill record (allocated when NULL; NULL result when that fails): padding
// mode 3 (128) or 1 (64), the given parameter form and type.
PaddedCipher128 *PaddedCipher128Create(PaddedCipher128 *record, OwnerArea *owner,
                                       const AlgorithmInfoType *servedType, const void *parameters,
                                       int32_t parameterForm, const AlgorithmInfoType *parameterType);
PaddedCipher64 *PaddedCipher64Create(PaddedCipher64 *record, OwnerArea *owner, const AlgorithmInfoType *servedType,
                                     const void *parameters, int32_t parameterForm,
                                     const AlgorithmInfoType *parameterType);

extern const CipherHandlerOps PaddedCipher128Ops;
extern const CipherHandlerOps PaddedCipher64Ops;

// IV set operations: copy the 16 (8) bytes into the object's pool, set state
// bit 0x10 (0x02) and push the copy under the type.
int32_t Iv16InfoSet(const AlgorithmInfoType *type, AlgorithmObject *object, const void *parameter);
int32_t Iv8InfoSet(const AlgorithmInfoType *type, AlgorithmObject *object, const void *parameter);

// Info types. Parameter of every one: the initial vector (16 bytes for AES,
// 8 for Triple-DES).
extern const AlgorithmInfoType AesCbcAnyType;   // unpadded, any key length
extern const AlgorithmInfoType AesCbc128Type;   // unpadded
extern const AlgorithmInfoType AesCbc192Type;
extern const AlgorithmInfoType AesCbc256Type;
extern const AlgorithmInfoType TripleDesCbcType;
extern const AlgorithmInfoType AesCbcPadAnyType;  // padded, any key length
extern const AlgorithmInfoType AesCbcPad128Type;
extern const AlgorithmInfoType AesCbcPad192Type;
extern const AlgorithmInfoType AesCbcPad256Type;
extern const AlgorithmInfoType TripleDesCbcPadType;

int32_t AesCbc128InfoType(const AlgorithmInfoType **out);
int32_t AesCbcPad128InfoType(const AlgorithmInfoType **out);
int32_t AesCbcPad192InfoType(const AlgorithmInfoType **out);
int32_t AesCbcPad256InfoType(const AlgorithmInfoType **out);
int32_t TripleDesCbcPadInfoType(const AlgorithmInfoType **out);

// Fixed-length key forms: set with a pointer to the key bytes; their info
// data is a pointer to the key bytes. Derived from the generic key item of
// the same length only (else 0x21E).
extern const KeyInfoTypeTable KeyBytes16Table;
extern const KeyInfoTypeTable KeyBytes24Table;
extern const KeyInfoTypeTable KeyBytes32Table;
int32_t KeyBytes16InfoType(const KeyInfoTypeTable **out);
int32_t KeyBytes24InfoType(const KeyInfoTypeTable **out);
int32_t KeyBytes32InfoType(const KeyInfoTypeTable **out);

// Methods (direction 1 encrypt, 0 decrypt), serving the unpadded types.
extern const AlgorithmMethod AesCbcAnyEncryptMethod;
extern const AlgorithmMethod AesCbcAnyDecryptMethod;
extern const AlgorithmMethod AesCbc128EncryptMethod;
extern const AlgorithmMethod AesCbc128DecryptMethod;
extern const AlgorithmMethod AesCbc192EncryptMethod;
extern const AlgorithmMethod AesCbc192DecryptMethod;
extern const AlgorithmMethod AesCbc256EncryptMethod;
extern const AlgorithmMethod AesCbc256DecryptMethod;
extern const AlgorithmMethod TripleDesCbcEncryptMethod;
extern const AlgorithmMethod TripleDesCbcDecryptMethod;

}  // namespace qxcrypto

// Algorithm identifiers: encoded info types that take an algorithm as a DER
// AlgorithmIdentifier (SEQUENCE { OBJECT IDENTIFIER, parameters OPTIONAL }),
// turn its parameters into the plain type's info and encode them back.
#pragma once
#include <cstdint>

#include "ber.h"
#include "framework.h"

namespace qxcrypto {

// SEQUENCE { OBJECT IDENTIFIER (value 1), any element OPTIONAL (value 2) }.
extern const BerTemplateEntry AlgorithmIdentifierTemplate[4];

// The operations every encoded type shares.
// parameter: ByteItem of the AlgorithmIdentifier. A foreign identifier: 0x21D.
int32_t EncodedSetInfo(const AlgorithmInfoType *type, AlgorithmObject *object, const void *parameter);
AlgorithmHandler *EncodedMakeHandler(const AlgorithmInfoType *type, AlgorithmObject *object);
// out := ByteItem of the AlgorithmIdentifier, both kept in the object's pool.
int32_t EncodedDeriveInfo(const AlgorithmInfoType *type, void **out, AlgorithmObject *object);
extern const InfoTypeOps EncodedInfoTypeOps;

// Parameter codecs.
extern const ParamCodec AesCbcIvCodec;  // OCTET STRING of a 16-byte IV
extern const ParamCodec Iv8Codec;       // OCTET STRING of an 8-byte IV
extern const ParamCodec Rc2Codec;       // RC2-CBC parameters of RFC 2268
extern const ParamCodec Rc5Codec;       // RC5-CBC-Pad parameters of RFC 2040
extern const ParamCodec NullCodec;      // absent or NULL
extern const ParamCodec AesCfbCodec;

// RFC 2268: the RC2 version number of effective key bits below 256.
extern const uint8_t Rc2VersionTable[256];

extern const EncodedInfoType AesCbc128EncodedType;
extern const EncodedInfoType AesCbc192EncodedType;
extern const EncodedInfoType AesCbc256EncodedType;
extern const EncodedInfoType TripleDesCbcEncodedType;
extern const EncodedInfoType DesCbcEncodedType;
extern const EncodedInfoType DesxCbcEncodedType;
extern const EncodedInfoType Rc2CbcEncodedType;
extern const EncodedInfoType Rc4EncodedType;
extern const EncodedInfoType Rc5CbcPadEncodedType;
extern const EncodedInfoType AesEcb128EncodedType;
extern const EncodedInfoType AesEcb192EncodedType;
extern const EncodedInfoType AesEcb256EncodedType;
extern const EncodedInfoType AesCfb128EncodedType;
extern const EncodedInfoType AesCfb192EncodedType;
extern const EncodedInfoType AesCfb256EncodedType;

int32_t AesCbc128EncodedInfoType(const AlgorithmInfoType **out);
int32_t AesCbc192EncodedInfoType(const AlgorithmInfoType **out);
int32_t AesCbc256EncodedInfoType(const AlgorithmInfoType **out);
int32_t TripleDesCbcEncodedInfoType(const AlgorithmInfoType **out);
int32_t DesCbcEncodedInfoType(const AlgorithmInfoType **out);
int32_t DesxCbcEncodedInfoType(const AlgorithmInfoType **out);
int32_t Rc2CbcEncodedInfoType(const AlgorithmInfoType **out);
int32_t Rc4EncodedInfoType(const AlgorithmInfoType **out);
int32_t Rc5CbcPadEncodedInfoType(const AlgorithmInfoType **out);
int32_t AesEcb128EncodedInfoType(const AlgorithmInfoType **out);
int32_t AesEcb192EncodedInfoType(const AlgorithmInfoType **out);
int32_t AesEcb256EncodedInfoType(const AlgorithmInfoType **out);
int32_t AesCfb128EncodedInfoType(const AlgorithmInfoType **out);
int32_t AesCfb192EncodedInfoType(const AlgorithmInfoType **out);
int32_t AesCfb256EncodedInfoType(const AlgorithmInfoType **out);

// The encoded type function of a cipher's algorithm number (FindAlgorithmId):
// 1-12, 30, 31 and 33; NULL for any other number.
InfoTypeFunction EncodedCipherTypeByNumber(uint32_t number);

} // namespace qxcrypto

// Info types of the further ciphers the toolkit can identify and whose
// parameters it holds and re-encodes: RC2-CBC, RC5-CBC, DES-CBC and DESX-CBC
// (with PKCS #5 padding), RC4, AES-CFB and AES-ECB. No chooser of the
// toolkit has a method for them: an init ends with 0x221.
#pragma once
#include <cstdint>

#include "cipher_handlers.h"
#include "framework.h"

namespace qxcrypto {

struct AesCfbParams {
  uint8_t *iv;
  uint32_t ivLength;
  uint32_t feedbackBits;  // 16 bits wide in the BER form
};

struct AesEcbParams {
  uint32_t blockBytes;  // always 16
};

// Set operations.
int32_t Rc2ParamsSet(const AlgorithmInfoType *type, AlgorithmObject *object, const void *parameter);
int32_t Rc5ParamsSet(const AlgorithmInfoType *type, AlgorithmObject *object, const void *parameter);
int32_t AesCfbParamsSet(const AlgorithmInfoType *type, AlgorithmObject *object, const void *parameter);
int32_t AesEcbParamsSet(const AlgorithmInfoType *type, AlgorithmObject *object, const void *parameter);

// Make operations: NULL when the object holds no record of the type.
AlgorithmHandler *Rc2CbcMakeHandler(const AlgorithmInfoType *type, AlgorithmObject *object);
AlgorithmHandler *Rc2CbcPadMakeHandler(const AlgorithmInfoType *type, AlgorithmObject *object);
AlgorithmHandler *Rc5CbcMakeHandler(const AlgorithmInfoType *type, AlgorithmObject *object);
AlgorithmHandler *Rc5CbcPadMakeHandler(const AlgorithmInfoType *type, AlgorithmObject *object);
AlgorithmHandler *DesxCbcPadMakeHandler(const AlgorithmInfoType *type, AlgorithmObject *object);
AlgorithmHandler *DesCbcPadMakeHandler(const AlgorithmInfoType *type, AlgorithmObject *object);
AlgorithmHandler *AesCfbMakeHandler(const AlgorithmInfoType *type, AlgorithmObject *object);
AlgorithmHandler *AesEcbMakeHandler(const AlgorithmInfoType *type, AlgorithmObject *object);

// Parameter codecs of the encoded types.
int32_t NullParamsDecode(const EncodedInfoType *type, AlgorithmObject *object, const ByteItem *parameters);
int32_t NullParamsEncode(const EncodedInfoType *type, ByteItem *out, AlgorithmObject *object);
int32_t AesCfbParamsDecode(const EncodedInfoType *type, AlgorithmObject *object, const ByteItem *parameters);
int32_t AesCfbParamsEncode(const EncodedInfoType *type, ByteItem *out, AlgorithmObject *object);

// RC4: the plain info type with the save and restore of its handler's state.
struct Rc4InfoTypeRecord : AlgorithmInfoType {
  int32_t (*saveState)(AlgorithmObject *object, ByteItem *saved);
  int32_t (*restoreState)(AlgorithmObject *object, const void *ignored, const ByteItem *saved,
                          MethodChooser chooser);
};
// saved := {pool record of the 8 identifier octets and the method context}.
int32_t Rc4StateSave(AlgorithmObject *object, ByteItem *saved);
// On a fresh object: sets RC4, inits it with a zero key and the chooser and
// loads the saved context (0x201 when the bytes do not fit).
int32_t Rc4StateRestore(AlgorithmObject *object, const void *ignored, const ByteItem *saved, MethodChooser chooser);

// The chained layer's IV type (parameter ChainedIvRecord) and one-word type.
extern const AlgorithmInfoType ChainedIvInfoTypeRecord;
extern const AlgorithmInfoType WordInfoTypeRecord;

extern const AlgorithmInfoType Rc2CbcType;     // serves itself
extern const AlgorithmInfoType Rc2CbcPadType;  // parameter Rc2Params
extern const AlgorithmInfoType Rc5CbcType;
extern const AlgorithmInfoType Rc5CbcPadType;  // parameter Rc5Params
extern const AlgorithmInfoType DesCbcType;     // what the padded types' handlers serve
extern const AlgorithmInfoType DesCbcPadType;  // parameter: 8-byte IV
extern const AlgorithmInfoType DesxCbcType;
extern const AlgorithmInfoType DesxCbcPadType;
extern const Rc4InfoTypeRecord Rc4Type;        // no parameter
extern const AlgorithmInfoType AesCfbAnyType;  // parameter AesCfbParams
extern const AlgorithmInfoType AesCfb128Type;
extern const AlgorithmInfoType AesCfb192Type;
extern const AlgorithmInfoType AesCfb256Type;
extern const AlgorithmInfoType AesEcbAnyType;  // parameter ignored
extern const AlgorithmInfoType AesEcb128Type;
extern const AlgorithmInfoType AesEcb192Type;
extern const AlgorithmInfoType AesEcb256Type;

int32_t Rc2CbcPadInfoType(const AlgorithmInfoType **out);
int32_t Rc5CbcPadInfoType(const AlgorithmInfoType **out);
int32_t DesCbcPadInfoType(const AlgorithmInfoType **out);
int32_t DesxCbcPadInfoType(const AlgorithmInfoType **out);
int32_t Rc4InfoType(const AlgorithmInfoType **out);
int32_t AesCfb128InfoType(const AlgorithmInfoType **out);
int32_t AesCfb192InfoType(const AlgorithmInfoType **out);
int32_t AesCfb256InfoType(const AlgorithmInfoType **out);
int32_t AesEcb128InfoType(const AlgorithmInfoType **out);
int32_t AesEcb192InfoType(const AlgorithmInfoType **out);
int32_t AesEcb256InfoType(const AlgorithmInfoType **out);

} // namespace qxcrypto

/*
 * Puts classes over a toolkit of plain functions: SetParams hands parameters to the owned toolkit
 * object, Init starts it with a key, and Update and Final pass data through, with mode_ choosing
 * among the encrypt, decrypt and digest calls. A derived class supplies its own SetParams and
 * GetParams and the Chooser that Init passes on. Plain parameters are gathered in a stack record,
 * while encoded ones go through the shared SetEncoded and GetEncoded. The factory turns a type
 * number or a DER identifier into a wrapper with its mode set but no parameters or key yet.
 */
#include "toolkit_wrappers.h"

#include <new>

#include "algorithm_ids.h"
#include "allocation.h"
#include "api.h"
#include "codes.h"
#include "digest.h"
#include "hmac.h"
#include "oid_table.h"
#include "padded_cbc.h"
#include "pkcs5.h"
#include "random_generator.h"

using namespace qxcrypto;

namespace qxsec {
namespace {

// The records below hold its address rather than a copy, so it must live longer than any stack
// frame that builds one.
const HmacParams kHmacOverSha1 = {Sha1InfoType, nullptr};

// Algorithm numbers of the identifier table that the factory maps.
constexpr uint32_t kNumberPbes2 = 43;
constexpr uint32_t kNumberPbmac1 = 44;
constexpr uint32_t kNumberHmacSha1 = 45;

// ByteItem has a non-const pointer, hence the cast. The item borrows the bytes and must not
// outlive them.
ByteItem Item(const BYTE *bytes, DWORD count) { return ByteItem{const_cast<uint8_t *>(bytes), count}; }

// Fills the PBKDF2 part of the toolkit's record from a PbeParam.
Pbes2Params PbkdfRecord(const PbeParam &pbe) {
  // The braces zero the scheme fields, which SetParams of the cipher or the MAC has to fill before
  // the record goes to the toolkit. The salt stays in the caller's memory.
  Pbes2Params record{};
  DWORD saltLength = 0;
  pbe.GetSalt(&record.salt, &saltLength);
  record.saltLength = saltLength;
  record.iterationCount = pbe.GetIterations();
  record.keyLength = pbe.GetKeyLength();
  record.prfType = HmacInfoType;
  record.prfParameter = &kHmacOverSha1;
  record.prfIdentifierType = HmacEncodedInfoType;
  return record;
}

// The toolkit counts in uint32_t; the wrappers' callers in DWORD, which is
// another type of the same width on Windows.
class Count32 {
 public:
  // Starts from the caller's count, because the destructor writes the value back even when a call
  // leaves it alone, as the digest branch of Update does. A null count stays null through get().
  explicit Count32(DWORD *count) : count_(count), value_(count ? *count : 0) {}
  ~Count32() {
    // Runs after the return expression of Update or Final is evaluated, so the count reaches the
    // caller on failure as well as on success.
    if (count_) *count_ = value_;
  }
  Count32(const Count32 &) = delete;
  Count32 &operator=(const Count32 &) = delete;
  uint32_t *get() { return count_ ? &value_ : nullptr; }

 private:
  DWORD *count_;
  uint32_t value_;
};

} // namespace

// ------------------------------------------------------------ keys

SecretKey::SecretKey() { KeyNew(&key_); }

SecretKey::~SecretKey() { KeyFree(&key_); }

INT SecretKey::SetKey(const BYTE *bytes, DWORD count) {
  ByteItem item = Item(bytes, count);
  return KeySetInfo(key_, KeyItemInfoType, &item);
}

// ------------------------------------------------------------ algorithms

AlgorithmWrapper::AlgorithmWrapper() { AlgNew(&object_); }

AlgorithmWrapper::~AlgorithmWrapper() { AlgFree(&object_); }

// The virtual Chooser supplies the derived class's methods. A null wrapper is passed on as a null
// key object. Until SetMode is called mode_ is 0, which ends in the default branch.
INT AlgorithmWrapper::Init(KeyWrapper *key) {
  KeyObject *k = key ? key->Key() : nullptr;
  switch (mode_) {
    case kModeEncrypt: return AlgEncryptInit(object_, k, Chooser(), nullptr);
    case kModeDecrypt: return AlgDecryptInit(object_, k, Chooser(), nullptr);
    case kModeDigest: return AlgDigestInit(object_, k, Chooser(), nullptr);
    default: return -1;
  }
}

INT AlgorithmWrapper::Update(BYTE *out, DWORD *outCount, DWORD room, const BYTE *in, DWORD inCount) {
  Count32 count(outCount);
  switch (mode_) {
    case kModeEncrypt: return AlgEncryptUpdate(object_, out, count.get(), room, in, inCount, nullptr, nullptr);
    case kModeDecrypt: return AlgDecryptUpdate(object_, out, count.get(), room, in, inCount, nullptr, nullptr);
    case kModeDigest: return AlgDigestUpdate(object_, in, inCount, nullptr);
    default: return -1;
  }
}

INT AlgorithmWrapper::Final(BYTE *out, DWORD *outCount, DWORD room) {
  Count32 count(outCount);
  switch (mode_) {
    case kModeEncrypt: return AlgEncryptFinal(object_, out, count.get(), room, nullptr, nullptr);
    case kModeDecrypt: return AlgDecryptFinal(object_, out, count.get(), room, nullptr, nullptr);
    case kModeDigest: return AlgDigestFinal(object_, out, count.get(), room, nullptr);
    default: return -1;
  }
}

INT AlgorithmWrapper::GetEncoded(AlgParam *param, InfoTypeFunction type) {
  if (!param || param->Type() != kParamBytes) return -1;
  void *info = nullptr;
  INT rc = AlgGetInfo(&info, object_, type);
  if (rc != kOk) return rc;
  const auto *item = static_cast<const ByteItem *>(info);
  if (!item) return -1;
  // The ByteParam gets the toolkit's pointer, not a copy, so its bytes last no longer than the
  // memory AlgGetInfo returned.
  static_cast<ByteParam *>(param)->Set(item->data, item->length);
  return 0;
}

INT AlgorithmWrapper::SetEncoded(AlgParam *param, InfoTypeFunction type) {
  const BYTE *bytes = nullptr;
  DWORD count = 0;
  // The cast is unchecked: both callers test for kParamBytes first, and a new caller must do the
  // same.
  static_cast<ByteParam *>(param)->Get(&bytes, &count);
  ByteItem item = Item(bytes, count);
  return AlgSetInfo(object_, type, &item);
}

// Encoded parameters describe the cipher themselves, so cipherType_ plays no part for them. A
// PbeParam needs it to choose the scheme, and is refused with type 4, which names no cipher.
INT PbeCipher::SetParams(AlgParam *param) {
  if (!param) return -1;
  if (param->Type() == kParamBytes) return SetEncoded(param, Pbes2EncodedInfoType);
  if (param->Type() != kParamPbe) return -1;
  auto *pbe = static_cast<PbeParam *>(param);
  DWORD ivLength = 0;
  Pbes2Params record = PbkdfRecord(*pbe);
  switch (cipherType_) {
    case kTypeTripleDes:
      ivLength = 8;
      record.schemeType = TripleDesCbcPadInfoType;
      record.schemeIdentifierType = TripleDesCbcEncodedInfoType;
      break;
    case kTypeAes128:
      ivLength = 16;
      record.schemeType = AesCbcPad128InfoType;
      record.schemeIdentifierType = AesCbc128EncodedInfoType;
      break;
    case kTypeAes256:
      ivLength = 16;
      record.schemeType = AesCbcPad256InfoType;
      record.schemeIdentifierType = AesCbc256EncodedInfoType;
      break;
    default: return -1;
  }
  AlgParam *ivParam = pbe->GetIv();
  if (!ivParam || ivParam->Type() != kParamIv) return -1;
  const BYTE *iv = nullptr;
  DWORD ivCount = 0;
  static_cast<IvParam *>(ivParam)->Get(&iv, &ivCount);
  // The record takes only the IV's pointer, so the length is checked here: an 8-byte IV for
  // AES-128 fails, as 8 < 16. A longer IV passes.
  if (!iv || ivCount < ivLength) return -1;
  record.schemeParameter = iv;
  return AlgSetInfo(object_, Pbes2InfoType, &record);
}

INT PbeCipher::GetParams(AlgParam *param) { return GetEncoded(param, Pbes2EncodedInfoType); }

MethodChooser PbeCipher::Chooser() const { return PasswordCipherChooser; }

INT Pbmac1Mac::SetParams(AlgParam *param) {
  if (!param) return -1;
  if (param->Type() == kParamBytes) return SetEncoded(param, Pbmac1EncodedInfoType);
  if (param->Type() != kParamPbe) return -1;
  Pbes2Params record = PbkdfRecord(*static_cast<PbeParam *>(param));
  // The scheme is a MAC rather than a cipher, so no IV is read from the PbeParam. The same HMAC
  // record serves as PRF and as MAC.
  record.schemeType = HmacInfoType;
  record.schemeParameter = &kHmacOverSha1;
  record.schemeIdentifierType = HmacEncodedInfoType;
  return AlgSetInfo(object_, Pbmac1InfoType, &record);
}

INT Pbmac1Mac::GetParams(AlgParam *param) { return GetEncoded(param, Pbmac1EncodedInfoType); }

MethodChooser Pbmac1Mac::Chooser() const { return PasswordMacChooser; }

INT HmacSha1::SetParams(AlgParam *) { return AlgSetInfo(object_, HmacInfoType, &kHmacOverSha1); }

INT HmacSha1::GetParams(AlgParam *param) { return GetEncoded(param, HmacEncodedInfoType); }

MethodChooser HmacSha1::Chooser() const { return MacChooser; }

// ------------------------------------------------------------ random

RandomSource *RandomSource::Create() {
  AlgorithmObject *object = nullptr;
  if (RandomObjectMake(&object, nullptr, nullptr) != kOk || !object) return nullptr;
  RandomSource *source = Made(new (std::nothrow) RandomSource(object));
  // Without a wrapper nobody owns the generator object, so it is freed here; otherwise the
  // wrapper's destructor does it.
  if (!source) AlgFree(&object);
  return source;
}

RandomSource::~RandomSource() { AlgFree(&object_); }

INT RandomSource::Seed(const BYTE *bytes, DWORD count) { return RandomObjectSeed(object_, bytes, count, nullptr); }

INT RandomSource::Generate(BYTE *destination, DWORD count) {
  return RandomObjectGenerate(object_, destination, count, nullptr);
}

// ------------------------------------------------------------ factory

AlgorithmWrapper *CryptoFactory::Create(INT type, INT mode) {
  AlgorithmWrapper *made = nullptr;
  // Relies on the types 1 to 4 being consecutive. The number also becomes the cipher type: 3 gives
  // a PbeCipher for AES-256, 4 one that takes encoded parameters alone.
  if (type >= kTypeTripleDes && type <= kTypePbes2Encoded) {
    PbeCipher *cipher = Made(new (std::nothrow) PbeCipher);
    if (cipher) cipher->SetCipherType(type);
    made = cipher;
  } else if (type == kTypePbmac1) {
    made = Made(new (std::nothrow) Pbmac1Mac);
  } else if (type == kTypeHmacSha1) {
    made = Made(new (std::nothrow) HmacSha1);
  }
  // The mode is stored unchecked; a value outside 1 to 3 shows up later as -1 from Init, Update
  // and Final.
  if (made) made->SetMode(mode);
  return made;
}

AlgorithmWrapper *CryptoFactory::CreateFromAlgorithmId(const BYTE *der, DWORD count, INT mode) {
  uint32_t number = 0;
  // The DER bytes only identify the algorithm: number 43, for instance, leads to Create with type
  // 4. Parameters inside them are not applied; that takes a SetParams call on the result.
  if (!der || FindAlgorithmId(der, count, &number) != kOk) return nullptr;
  switch (number) {
    case kNumberPbes2: return Create(kTypePbes2Encoded, mode);
    case kNumberPbmac1: return Create(kTypePbmac1, mode);
    case kNumberHmacSha1: return Create(kTypeHmacSha1, mode);
    default: return nullptr;
  }
}

KeyWrapper *CryptoFactory::CreateKey(INT type) {
  if (type != 1 && type != 2) return nullptr;
  return Made(new (std::nothrow) SecretKey);
}

RandomSource *CryptoFactory::CreateRandom() { return RandomSource::Create(); }

} // namespace qxsec

// Thin classes over the cryptographic toolkit: each owns one toolkit object,
// fills the toolkit's parameter records from simple parameter objects, and
// gives every algorithm the same init / update / final shape. A factory makes
// them by a small type number.
#pragma once
#include "winapi.h"

#include "framework.h"

namespace qxsec {

// ------------------------------------------------------------ parameters
// None of them copies the bytes it is given: they point to the caller's
// memory, which must outlive the call that uses them.

class AlgParam {
public:
  virtual INT Type() const = 0;
  virtual ~AlgParam() = default;
};

inline constexpr INT kParamPbe = 1;
inline constexpr INT kParamIv = 2;
inline constexpr INT kParamBytes = 10;

// DER bytes of an algorithm's parameters, in either direction.
class ByteParam : public AlgParam {
public:
  INT Type() const override { return kParamBytes; }
  virtual void Get(const BYTE **bytes, DWORD *count) const {
    *bytes = bytes_;
    *count = count_;
  }
  virtual void Set(const BYTE *bytes, DWORD count) {
    bytes_ = bytes;
    count_ = count;
  }

private:
  const BYTE *bytes_ = nullptr;
  DWORD count_ = 0;
};

class IvParam : public AlgParam {
public:
  INT Type() const override { return kParamIv; }
  virtual void Set(const BYTE *iv, DWORD count) {
    iv_ = iv;
    count_ = count;
  }
  virtual void Get(const BYTE **iv, DWORD *count) const {
    *iv = iv_;
    *count = count_;
  }

private:
  const BYTE *iv_ = nullptr;
  DWORD count_ = 0;
};

inline constexpr DWORD kDefaultIterations = 1000;

// Salt, iteration count and key length of PBKDF2, and the scheme's IV.
class PbeParam : public AlgParam {
public:
  ~PbeParam() override { delete iv_; }
  INT Type() const override { return kParamPbe; }
  virtual void SetSalt(const BYTE *salt, DWORD count) {
    salt_ = salt;
    saltCount_ = count;
  }
  virtual void GetSalt(const BYTE **salt, DWORD *count) const {
    *salt = salt_;
    *count = saltCount_;
  }
  virtual void SetIterations(DWORD n) { iterations_ = n; }
  virtual DWORD GetIterations() const { return iterations_; }
  // Takes ownership, destroying the previous one.
  virtual void SetIv(AlgParam *iv) {
    if (iv != iv_) delete iv_;
    iv_ = iv;
  }
  virtual AlgParam *GetIv() const { return iv_; }
  virtual DWORD GetKeyLength() const { return keyLength_; }
  virtual void SetKeyLength(DWORD n) { keyLength_ = n; }

private:
  const BYTE *salt_ = nullptr;
  DWORD saltCount_ = 0;
  DWORD iterations_ = kDefaultIterations;
  DWORD keyLength_ = 0;
  AlgParam *iv_ = nullptr;
};

// ------------------------------------------------------------ keys

class KeyWrapper {
public:
  KeyWrapper() = default;
  KeyWrapper(const KeyWrapper &) = delete;
  KeyWrapper &operator=(const KeyWrapper &) = delete;
  virtual INT SetKey(const BYTE *bytes, DWORD count) = 0;
  virtual ~KeyWrapper() = default;
  virtual void Reserved() {}
  virtual qxcrypto::KeyObject *Key() const = 0;
};

// Key material as raw bytes; the toolkit keeps its own (wiped) copy.
class SecretKey : public KeyWrapper {
public:
  SecretKey();
  ~SecretKey() override;
  INT SetKey(const BYTE *bytes, DWORD count) override;
  qxcrypto::KeyObject *Key() const override { return key_; }

private:
  qxcrypto::KeyObject *key_ = nullptr;
};

// ------------------------------------------------------------ algorithms

inline constexpr INT kModeEncrypt = 1;
inline constexpr INT kModeDecrypt = 2;
inline constexpr INT kModeDigest = 3;

// Results: 0, -1 for a misuse caught here, or the toolkit's code.
class AlgorithmWrapper {
public:
  AlgorithmWrapper();
  AlgorithmWrapper(const AlgorithmWrapper &) = delete;
  AlgorithmWrapper &operator=(const AlgorithmWrapper &) = delete;
  virtual INT SetParams(AlgParam *param) = 0;
  virtual INT GetParams(AlgParam *param) = 0;
  virtual INT Init(KeyWrapper *key);
  // Cipher modes write output; the digest mode takes the input alone.
  virtual INT Update(BYTE *out, DWORD *outCount, DWORD room, const BYTE *in, DWORD inCount);
  virtual INT Final(BYTE *out, DWORD *outCount, DWORD room);
  virtual ~AlgorithmWrapper();
  virtual INT GetMode() const { return mode_; }
  virtual void SetMode(INT mode) { mode_ = mode; }
  virtual qxcrypto::MethodChooser Chooser() const = 0;

protected:
  // The toolkit's AlgorithmIdentifier of an encoded info type into a ByteParam.
  INT GetEncoded(AlgParam *param, qxcrypto::InfoTypeFunction type);
  // A ByteParam's AlgorithmIdentifier set with an encoded info type.
  INT SetEncoded(AlgParam *param, qxcrypto::InfoTypeFunction type);

  qxcrypto::AlgorithmObject *object_ = nullptr;
  INT mode_ = 0;
};

// PBES2 over PBKDF2 with HMAC-SHA1. Cipher types: 1 Triple-DES, 2 AES-128,
// 3 AES-256 (CBC with PKCS #5 padding), 4 whatever the encoded parameters say.
class PbeCipher : public AlgorithmWrapper {
public:
  INT SetParams(AlgParam *param) override;
  INT GetParams(AlgParam *param) override;
  qxcrypto::MethodChooser Chooser() const override;
  virtual void SetCipherType(INT type) { cipherType_ = type; }

private:
  INT cipherType_ = 0;
};

// PBMAC1: HMAC-SHA1 keyed by PBKDF2 with HMAC-SHA1.
class Pbmac1Mac : public AlgorithmWrapper {
public:
  INT SetParams(AlgParam *param) override;
  INT GetParams(AlgParam *param) override;
  qxcrypto::MethodChooser Chooser() const override;
};

class HmacSha1 : public AlgorithmWrapper {
public:
  // Ignores its argument: HMAC with SHA-1.
  INT SetParams(AlgParam *param) override;
  // The 14-byte AlgorithmIdentifier of hmac-SHA1.
  INT GetParams(AlgParam *param) override;
  qxcrypto::MethodChooser Chooser() const override;
};

// The toolkit's random generator, seeded from the operating system.
class RandomSource {
public:
  // Null when the generator cannot be made or the system's source fails.
  static RandomSource *Create();
  RandomSource(const RandomSource &) = delete;
  RandomSource &operator=(const RandomSource &) = delete;
  virtual INT Seed(const BYTE *bytes, DWORD count);
  virtual INT Generate(BYTE *destination, DWORD count);
  virtual ~RandomSource();

private:
  explicit RandomSource(qxcrypto::AlgorithmObject *object) : object_(object) {}
  qxcrypto::AlgorithmObject *object_ = nullptr;
};

// Factory types of Create.
inline constexpr INT kTypeTripleDes = 1;
inline constexpr INT kTypeAes128 = 2;
inline constexpr INT kTypeAes256 = 3;
inline constexpr INT kTypePbes2Encoded = 4;
inline constexpr INT kTypePbmac1 = 5;
inline constexpr INT kTypeHmacSha1 = 6;

class CryptoFactory {
public:
  CryptoFactory() = default;
  CryptoFactory(const CryptoFactory &) = delete;
  CryptoFactory &operator=(const CryptoFactory &) = delete;
  // The wrapper for the first algorithm identifier in the DER bytes (PBES2,
  // PBMAC1 or hmac-SHA1); null for any other.
  virtual AlgorithmWrapper *CreateFromAlgorithmId(const BYTE *der, DWORD count, INT mode);
  // Null for an unknown type or without memory.
  virtual AlgorithmWrapper *Create(INT type, INT mode);
  // Types 1 and 2: a SecretKey; null otherwise.
  virtual KeyWrapper *CreateKey(INT type);
  virtual RandomSource *CreateRandom();
  virtual ~CryptoFactory() = default;
};

} // namespace qxsec

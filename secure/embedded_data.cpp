/*
 * Encrypts one fixed-size record in two stages: the caller's key is encrypted into a working key,
 * and that key encrypts the record with its zero padding. The same padded plaintext is then
 * hashed. The public function checks the arguments, lets Run do the work with objects that clean
 * up after themselves, and clears the outputs if any step failed.
 */
#include "embedded_data.h"

#include "api.h"
#include "codes.h"
#include "digest.h"
#include "library_settings.h"
#include "memory.h"
#include "padded_cbc.h"
#include "pkcs5.h"

using namespace qxcrypto;

namespace qxsec {
namespace {

// 96 - 89 = 7 bytes, which fill the record up to six whole AES blocks.
constexpr DWORD kPadding = kEmbeddedOutputLength - kEmbeddedRecordLength;
const BYTE kZeros[kPadding] = {};

// The toolkit objects of one call, freed whatever the outcome.
struct Objects {
  // The members start out null, so the destructor can run after a failure at any step.
  AlgorithmObject *wrap = nullptr, *cipher = nullptr, *hash = nullptr;
  KeyObject *wrapKey = nullptr, *workKey = nullptr;
  BYTE *wrapping = nullptr;
  BYTE working[kEmbeddedKeyLength] = {};
  ~Objects() {
    DropWrappingKey();
    MemWipe(working, sizeof working);
    AlgFree(&wrap);
    AlgFree(&cipher);
    AlgFree(&hash);
    KeyFree(&wrapKey);
    KeyFree(&workKey);
  }
  // Runs once early in Run and again from the destructor; the null pointer makes the second call
  // do nothing.
  void DropWrappingKey() {
    if (wrapping) MemWipeFree(wrapping, kEmbeddedDataKeyLength);
    wrapping = nullptr;
  }
};

// An AES-128-CBC object with the fixed IV, keyed and started for encryption.
bool StartCipher(AlgorithmObject **object, KeyObject **key, const BYTE *keyBytes) {
  ByteItem item{const_cast<BYTE *>(keyBytes), kEmbeddedKeyLength};
  return AlgNew(object) == kOk && AlgSetInfo(*object, AesCbc128InfoType, kEmbeddedIv) == kOk &&
         KeyNew(key) == kOk && KeySetInfo(*key, KeyItemInfoType, &item) == kOk &&
         AlgEncryptInit(*object, *key, PasswordCipherChooser, nullptr) == kOk;
}

bool Run(Objects &o, const BYTE *record, const BYTE *key, BYTE *out, BYTE *digest, DWORD *digestLength) {
  // Working key: the caller's key under the wrapping key.
  o.wrapping = ReadEmbeddedDataKey();
  if (!o.wrapping) return false;
  bool started = StartCipher(&o.wrap, &o.wrapKey, o.wrapping);
  // Dropped before the result is looked at, so the wrapping key is gone on both paths and is not
  // held during the record's encryption.
  o.DropWrappingKey();
  uint32_t a = 0, b = 0, c = 0;
  // The two counts must add up to 16: the output is used directly as an AES-128 key, so a short or
  // padded result is refused.
  if (!started || AlgEncryptUpdate(o.wrap, o.working, &a, kEmbeddedKeyLength, key, kEmbeddedKeyLength, nullptr,
                                   nullptr) != kOk ||
      AlgEncryptFinal(o.wrap, o.working + a, &b, kEmbeddedKeyLength - a, nullptr, nullptr) != kOk ||
      a + b != kEmbeddedKeyLength)
    return false;
  // The record and its padding under the working key.
  a = b = 0;
  // Two updates feed one CBC stream, so the padding need not be copied behind the record. 89 bytes
  // are five blocks and 9 bytes over; the 7 zeros complete the sixth.
  if (!StartCipher(&o.cipher, &o.workKey, o.working) ||
      AlgEncryptUpdate(o.cipher, out, &a, kEmbeddedOutputLength, record, kEmbeddedRecordLength, nullptr,
                       nullptr) != kOk ||
      AlgEncryptUpdate(o.cipher, out + a, &b, kEmbeddedOutputLength - a, kZeros, kPadding, nullptr, nullptr) !=
          kOk ||
      AlgEncryptFinal(o.cipher, out + a + b, &c, kEmbeddedOutputLength - a - b, nullptr, nullptr) != kOk ||
      a + b + c != kEmbeddedOutputLength)
    return false;
  // Digest of the same padded record.
  uint32_t n = 0;
  // Hashes plaintext, not ciphertext, in the same two pieces as above; both must use the same
  // padding for the digest to match the encrypted bytes.
  if (AlgNew(&o.hash) != kOk || AlgSetInfo(o.hash, Sha1InfoType, nullptr) != kOk ||
      AlgDigestInit(o.hash, nullptr, MacChooser, nullptr) != kOk ||
      AlgDigestUpdate(o.hash, record, kEmbeddedRecordLength, nullptr) != kOk ||
      AlgDigestUpdate(o.hash, kZeros, kPadding, nullptr) != kOk ||
      AlgDigestFinal(o.hash, digest, &n, kEmbeddedDigestLength, nullptr) != kOk || n != kEmbeddedDigestLength)
    return false;
  *digestLength = n;
  return true;
}

} // namespace

bool EncryptEmbeddedRecord(DWORD reserved, const BYTE *record, DWORD recordLength, const BYTE *key,
                           DWORD keyLength, BYTE *out, DWORD *outLength, BYTE *digest, DWORD *digestLength) {
  // The capacities must match exactly; a larger buffer is refused too. The wipes below rely on
  // this, since they clear the full 96 and 20 bytes.
  if (reserved != 0 || !record || recordLength != kEmbeddedRecordLength || !key ||
      keyLength != kEmbeddedKeyLength || !out || !outLength || *outLength != kEmbeddedOutputLength || !digest ||
      !digestLength || *digestLength != kEmbeddedDigestLength)
    return false;
  bool ok = false;
  {
    // The inner scope ends the life of the keys and toolkit objects before the result is reported.
    Objects objects;
    ok = Run(objects, record, key, out, digest, digestLength);
  }
  if (ok) {
    *outLength = kEmbeddedOutputLength;
    return true;
  }
  // A late failure, such as one in the digest, can leave finished ciphertext in out.
  MemWipe(out, kEmbeddedOutputLength);
  MemWipe(digest, kEmbeddedDigestLength);
  *outLength = 0;
  *digestLength = 0;
  return false;
}

} // namespace qxsec

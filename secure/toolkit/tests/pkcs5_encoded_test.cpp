// PBES2 and PBMAC1 parameters as DER: OpenSSL makes and reads them too.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/x509.h>

#include <string>

#include "algorithm_ids.h"
#include "api.h"
#include "codes.h"
#include "digest.h"
#include "hmac.h"
#include "oid_table.h"
#include "padded_cbc.h"
#include "pkcs5.h"
#include "test_bytes.h"

using namespace qxcrypto;
using qxcrypto::test::Bytes;
using qxcrypto::test::Hex;

namespace {

// Takes the characters alone, without a terminating zero, so sizes are exact password and message
// lengths.
Bytes Text(const std::string &s) { return Bytes(s.begin(), s.end()); }

const HmacParams kHmacSha1 = {Sha1InfoType, nullptr};

// Owns one key object from construction to scope end. It must not be copied, because both copies
// would free the same object.
struct Key {
  KeyObject *key = nullptr;
  explicit Key(const Bytes &bytes) {
    EXPECT_EQ(KeyNew(&key), kOk);
    // ByteItem has a non-const data pointer, so the cast is needed to hand over the const bytes.
    ByteItem item{const_cast<uint8_t *>(bytes.data()), uint32_t(bytes.size())};
    EXPECT_EQ(KeySetInfo(key, KeyItemInfoType, &item), kOk);
  }
  ~Key() { KeyFree(&key); }
};

// An algorithm object that frees itself.
struct Alg {
  AlgorithmObject *o = nullptr;
  Alg() { EXPECT_EQ(AlgNew(&o), kOk); }
  ~Alg() { AlgFree(&o); }
  // Returns the code instead of expecting success, so the refusal tests can compare it with the
  // error they want.
  int32_t SetEncoded(InfoTypeFunction type, const Bytes &der) {
    ByteItem item{const_cast<uint8_t *>(der.data()), uint32_t(der.size())};
    return AlgSetInfo(o, type, &item);
  }
  // Copies the encoding out of the item that AlgGetInfo points to, so the result outlives the
  // object. If the query leaves the pointer null, the test is marked failed and the result is
  // empty instead of a crash.
  Bytes Encoded(InfoTypeFunction type) {
    void *info = nullptr;
    EXPECT_EQ(AlgGetInfo(&info, o, type), kOk);
    if (!info) return {};
    auto *item = static_cast<ByteItem *>(info);
    return Bytes(item->data, item->data + item->length);
  }
  // The caller gets a pointer into what AlgGetInfo returned, not a copy, and the tests neither
  // free it nor use it after the Alg has gone.
  const Pbes2Params *Stored(InfoTypeFunction plain) {
    void *info = nullptr;
    EXPECT_EQ(AlgGetInfo(&info, o, plain), kOk);
    return static_cast<const Pbes2Params *>(info);
  }
  // Runs one whole message through init, update and final, each step skipped once an earlier one
  // has failed. A caller that passes rc takes over the checking; without it any failure fails the
  // test.
  Bytes Crypt(bool encrypt, KeyObject *password, const Bytes &in, int32_t *rc = nullptr) {
    int32_t r = encrypt ? AlgEncryptInit(o, password, PasswordCipherChooser, nullptr)
                        : AlgDecryptInit(o, password, PasswordCipherChooser, nullptr);
    // The 32 spare bytes leave room for padding, which adds at most one 16-byte block. A 53-byte
    // text pads to 64 bytes in a buffer of 85.
    Bytes out(in.size() + 32);
    uint32_t n = 0, m = 0;
    if (r == kOk)
      r = (encrypt ? AlgEncryptUpdate : AlgDecryptUpdate)(o, out.data(), &n, uint32_t(out.size()), in.data(),
                                                           uint32_t(in.size()), nullptr, nullptr);
    if (r == kOk)
      r = (encrypt ? AlgEncryptFinal : AlgDecryptFinal)(o, out.data() + n, &m, uint32_t(out.size() - n), nullptr,
                                                         nullptr);
    if (rc) *rc = r;
    else EXPECT_EQ(r, kOk);
    // Update wrote n bytes and final m more behind them, so the message is n + m long. After a
    // failure the result is empty, and no partial output can be compared by mistake.
    out.resize(r == kOk ? n + m : 0);
    return out;
  }
};

// OpenSSL's PBES2 AlgorithmIdentifier (it leaves out the key length of
// fixed-length ciphers, and the prf for HMAC-SHA1).
Bytes OpenSslPbes2(const EVP_CIPHER *cipher, int iterations, const Bytes &salt, const Bytes &iv,
                   int prf = NID_hmacWithSHA1) {
  X509_ALGOR *alg = PKCS5_pbe2_set_iv(cipher, iterations, const_cast<uint8_t *>(salt.data()), int(salt.size()),
                                      const_cast<uint8_t *>(iv.data()), prf);
  EXPECT_NE(alg, nullptr);
  // A null pointer here makes i2d_X509_ALGOR allocate the buffer itself, which is why it is
  // released with OPENSSL_free after the copy.
  unsigned char *der = nullptr;
  int n = i2d_X509_ALGOR(alg, &der);
  Bytes out(der, der + n);
  OPENSSL_free(der);
  X509_ALGOR_free(alg);
  return out;
}

// Runs OpenSSL's PBE cipher named by an AlgorithmIdentifier.
Bytes OpenSslPbeCrypt(const Bytes &identifier, const Bytes &password, const Bytes &in, bool encrypt) {
  // d2i_X509_ALGOR moves the pointer it is given past what it parsed, so it gets a separate
  // variable.
  const unsigned char *p = identifier.data();
  X509_ALGOR *alg = d2i_X509_ALGOR(nullptr, &p, long(identifier.size()));
  EXPECT_NE(alg, nullptr);
  if (!alg) return {};
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  Bytes out(in.size() + 32);
  int n = 0, m = 0;
  // OpenSSL takes the salt, count, key length and IV from the parameter alone and derives the key
  // itself. Nothing but the DER and the password passes between the two implementations.
  EXPECT_EQ(EVP_PBE_CipherInit_ex(alg->algorithm, reinterpret_cast<const char *>(password.data()),
                                  int(password.size()), alg->parameter, ctx, encrypt ? 1 : 0, nullptr, nullptr),
            1);
  EXPECT_EQ(EVP_CipherUpdate(ctx, out.data(), &n, in.data(), int(in.size())), 1);
  EXPECT_EQ(EVP_CipherFinal_ex(ctx, out.data() + n, &m), 1);
  EVP_CIPHER_CTX_free(ctx);
  X509_ALGOR_free(alg);
  out.resize(size_t(n + m));
  return out;
}

const Bytes kSalt = Hex("0102030405060708");
// Sixteen bytes fit the AES block; the triple DES case takes the first eight.
const Bytes kIv = Hex("A0A1A2A3A4A5A6A7A8A9AAABACADAEAF");
const Bytes kPassword = Text("job password");

TEST(Pbes2Encoded, OurParametersAreWrittenAsDocumentedAndOpenSslDecrypts) {
  Alg pbe;
  // The 2048 iterations and key length 16 appear below as 0202 0800 and 0201 10. The final field
  // gives the cipher's identifier type, which writing DER needs.
  Pbes2Params params{kSalt.data(), 8,          2048,    16, HmacInfoType, &kHmacSha1, HmacEncodedInfoType,
                     AesCbcPad128InfoType, kIv.data(), AesCbc128EncodedInfoType};
  ASSERT_EQ(AlgSetInfo(pbe.o, Pbes2InfoType, &params), kOk);
  Bytes der = pbe.Encoded(Pbes2EncodedInfoType);
  // The lengths nest: the PBKDF2 parameters hold 10 + 4 + 3 = 17 bytes (11), their identifier 11 +
  // 19 = 30 (1E), and the cipher's 11 + 18 = 29 (1D). Both with headers make 63 (3F), and the
  // whole is 11 + 65 = 76 (4C). No prf element appears, since HMAC-SHA1 is the default.
  Bytes expected = Hex("304C 0609 2A864886F70D01050D 303F"
                       "301E 0609 2A864886F70D01050C 3011 0408 0102030405060708 0202 0800 0201 10"
                       "301D 0609 608648016503040102 0410 A0A1A2A3A4A5A6A7A8A9AAABACADAEAF");
  EXPECT_EQ(der, expected);
  uint32_t number = 0;
  // The lookup gets the full identifier, parameters included, not just the OID.
  EXPECT_EQ(FindAlgorithmId(der.data(), uint32_t(der.size()), &number), kOk);
  EXPECT_EQ(number, 43u);

  Key key(kPassword);
  Bytes plain = Text("Secure job bytes for the printer, three blocks or so.");
  Bytes cipher = pbe.Crypt(true, key.key, plain);
  // OpenSSL works from the DER written above, so this also proves that the encoding describes what
  // the object really did.
  EXPECT_EQ(OpenSslPbeCrypt(der, kPassword, cipher, false), plain);
}

TEST(Pbes2Encoded, OpenSslParametersDecodeWithDefaultKeyLengths) {
  struct Case {
    const char *name;
    const EVP_CIPHER *(*cipher)();
    // The length expected after decoding, which has to come from the cipher because OpenSSL's DER
    // names none.
    uint32_t keyLength;
    size_t ivLength;
  } cases[] = {
      {"aes128", EVP_aes_128_cbc, 16, 16},
      {"aes256", EVP_aes_256_cbc, 32, 16},
      {"tdes", EVP_des_ede3_cbc, 24, 8},
  };
  Key key(kPassword);
  Bytes plain = Text("from the other side");
  for (auto &c : cases) {
    // A CBC IV is one cipher block, so triple DES gets A0 to A7 and AES all sixteen bytes.
    Bytes iv(kIv.begin(), kIv.begin() + long(c.ivLength));
    Bytes der = OpenSslPbes2(c.cipher(), 1000, kSalt, iv);
    Bytes cipher = OpenSslPbeCrypt(der, kPassword, plain, true);
    Alg pbe;
    ASSERT_EQ(pbe.SetEncoded(Pbes2EncodedInfoType, der), kOk) << c.name;
    const Pbes2Params *stored = pbe.Stored(Pbes2InfoType);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->keyLength, c.keyLength) << c.name;
    EXPECT_EQ(stored->iterationCount, 1000u);
    EXPECT_EQ(Bytes(stored->salt, stored->salt + stored->saltLength), kSalt);
    EXPECT_EQ(pbe.Crypt(false, key.key, cipher), plain) << c.name;
    // Encoding again always writes the key length, which OpenSSL reads back.
    Bytes again = pbe.Encoded(Pbes2EncodedInfoType);
    // The added INTEGER is tag, length and one value byte, as in 02 01 10 for 16. The enclosing
    // lengths stay below 128 and keep their one-byte form, so the total grows by exactly 3.
    EXPECT_EQ(again.size(), der.size() + 3) << c.name;
    EXPECT_EQ(OpenSslPbeCrypt(again, kPassword, cipher, false), plain) << c.name;
  }
}

TEST(Pbes2Encoded, ExplicitKeyLengthIsKept) {
  // AES-256-CBC with a key length of 16.
  Bytes der = Hex("304C 0609 2A864886F70D01050D 303F"
                  "301E 0609 2A864886F70D01050C 3011 0408 0102030405060708 0202 0800 0201 10"
                  "301D 0609 60864801650304012A 0410 A0A1A2A3A4A5A6A7A8A9AAABACADAEAF");
  Alg pbe;
  // Decoding accepts the mismatch between cipher and key length; it shows up when the object is
  // used.
  ASSERT_EQ(pbe.SetEncoded(Pbes2EncodedInfoType, der), kOk);
  EXPECT_EQ(pbe.Stored(Pbes2InfoType)->keyLength, 16u);
  // The AES-256 method needs 32 key bytes.
  Key key(kPassword);
  // Passing rc tells Crypt that a failure is expected here.
  int32_t rc = 0;
  pbe.Crypt(true, key.key, Bytes(1), &rc);
  EXPECT_EQ(rc, kErrKeyFormUnavailable);
}

TEST(Pbes2Encoded, RefusedEncodings) {
  // The cases below that damage an encoding start from a copy of this one, which differs from an
  // accepted encoding in nothing but the change made.
  Bytes good = OpenSslPbes2(EVP_aes_128_cbc(), 1000, kSalt, kIv);
  {
    Alg pbe;
    // HMAC-SHA256 is not the default, so OpenSSL must write the prf out. That element gets
    // kErrBadData, where an unsuitable identifier below gets kErrBadInfo.
    EXPECT_EQ(pbe.SetEncoded(Pbes2EncodedInfoType, OpenSslPbes2(EVP_aes_128_cbc(), 1000, kSalt, kIv,
                                                                NID_hmacWithSHA256)),
              kErrBadData)
        << "a prf element";
  }
  {
    // PBKDF2's identifier 1.2.840.113549.1.5.12 turned into .11.
    Bytes bad = good;
    // Zero can stand for not found, because offset 0 holds the outer SEQUENCE tag. PBES2's own
    // identifier ends in 0D and does not match, so the search lands on offset 19.
    size_t at = 0;
    const Bytes pbkdf2 = Hex("2A864886F70D01050C");
    for (size_t i = 0; i + pbkdf2.size() <= bad.size(); ++i)
      if (std::equal(pbkdf2.begin(), pbkdf2.end(), bad.begin() + long(i))) at = i;
    ASSERT_NE(at, 0u);
    // The pattern is nine octets long, so offset 8 is its last one, the 0C.
    bad[at + 8] = 0x0B;
    Alg pbe;
    EXPECT_EQ(pbe.SetEncoded(Pbes2EncodedInfoType, bad), kErrBadInfo) << "not PBKDF2";
  }
  {
    // The scheme is SHA-1 (1.3.14.3.2.26), in the table but no cipher.
    Bytes der = Hex("3035 0609 2A864886F70D01050D 3028"
                    "301B 0609 2A864886F70D01050C 300E 0408 0102030405060708 0202 0800"
                    "3009 0605 2B0E03021A 0500");
    Alg pbe;
    EXPECT_EQ(pbe.SetEncoded(Pbes2EncodedInfoType, der), kErrBadInfo) << "no cipher";
  }
  {
    // AES-128-CBC's identifier cut short by its last octet.
    Bytes der = Hex("3048 0609 2A864886F70D01050D 303B"
                    "301B 0609 2A864886F70D01050C 300E 0408 0102030405060708 0202 0800"
                    "301C 0608 6086480165030401 0410 A0A1A2A3A4A5A6A7A8A9AAABACADAEAF");
    // The enclosing lengths were shortened to fit, so the DER is well formed and the refusal has
    // to come from the identifier, which must match in full and not as a prefix.
    Alg pbe;
    EXPECT_EQ(pbe.SetEncoded(Pbes2EncodedInfoType, der), kErrBadInfo) << "identifier prefix";
  }
  {
    // Three bytes of the IV are gone while the lengths still count them. The test asks for a
    // failure without fixing which code.
    Bytes truncated(good.begin(), good.end() - 3);
    Alg pbe;
    EXPECT_NE(pbe.SetEncoded(Pbes2EncodedInfoType, truncated), kOk);
  }
  {
    // The PBMAC1 identifier given to the PBES2 type.
    Bytes other = good;
    // Offsets 4 to 12 hold the outer identifier, after two headers of two bytes each. Changing its
    // last octet from 0D to 0E names PBMAC1, which gets a different code from a bad inner part.
    other[12] = 0x0E;
    Alg pbe;
    EXPECT_EQ(pbe.SetEncoded(Pbes2EncodedInfoType, other), kErrInfoNotDerivable);
  }
}

TEST(Pbmac1Encoded, DefaultKeyLengthIs16AndEncodingRoundTrips) {
  // PBMAC1 { PBKDF2 { salt, 500 }, hmac-SHA1 } without a key length.
  Bytes der = Hex("3038 0609 2A864886F70D01050E 302B"
                  "301B 0609 2A864886F70D01050C 300E 0408 0102030405060708 0202 01F4"
                  "300C 0608 2B06010505080102 0500");
  Alg mac;
  ASSERT_EQ(mac.SetEncoded(Pbmac1EncodedInfoType, der), kOk);
  // The DER gives no length, and 16 is the default expected for the HMAC scheme.
  EXPECT_EQ(mac.Stored(Pbmac1InfoType)->keyLength, 16u);
  Key key(kPassword);
  Bytes data = Text("authenticated bytes");
  ASSERT_EQ(AlgDigestInit(mac.o, key.key, PasswordMacChooser, nullptr), kOk);
  ASSERT_EQ(AlgDigestUpdate(mac.o, data.data(), uint32_t(data.size()), nullptr), kOk);
  Bytes out(20);
  uint32_t n = 0;
  ASSERT_EQ(AlgDigestFinal(mac.o, out.data(), &n, 20, nullptr), kOk);
  // The expected MAC is built in two steps with OpenSSL: PBKDF2 with 500 iterations gives a
  // 16-byte key, and HMAC-SHA1 under that key gives 20 bytes.
  Bytes macKey(16), expect(20);
  PKCS5_PBKDF2_HMAC_SHA1(reinterpret_cast<const char *>(kPassword.data()), int(kPassword.size()), kSalt.data(), 8,
                         500, 16, macKey.data());
  unsigned m = 0;
  HMAC(EVP_sha1(), macKey.data(), 16, data.data(), data.size(), expect.data(), &m);
  EXPECT_EQ(out, expect);
  // Encoded again: the same with the key length 16 written.
  Bytes again = mac.Encoded(Pbmac1EncodedInfoType);
  // Three more bytes in the innermost SEQUENCE raise each enclosing length by 3: 0E to 11, 1B to
  // 1E, 2B to 2E and 38 to 3B.
  EXPECT_EQ(again, Hex("303B 0609 2A864886F70D01050E 302E"
                       "301E 0609 2A864886F70D01050C 3011 0408 0102030405060708 0202 01F4 0201 10"
                       "300C 0608 2B06010505080102 0500"));
  uint32_t number = 0;
  EXPECT_EQ(FindAlgorithmId(again.data(), uint32_t(again.size()), &number), kOk);
  EXPECT_EQ(number, 44u);
  // Only hmac-SHA1 is a MAC scheme.
  Bytes aes = Hex("304C 0609 2A864886F70D01050E 303F"
                  "301E 0609 2A864886F70D01050C 3011 0408 0102030405060708 0202 0800 0201 10"
                  "301D 0609 608648016503040102 0410 A0A1A2A3A4A5A6A7A8A9AAABACADAEAF");
  // The DER is the one from the first test with the outer identifier ending in 0E, so AES-128-CBC
  // stands where the MAC scheme belongs.
  Alg wrong;
  EXPECT_EQ(wrong.SetEncoded(Pbmac1EncodedInfoType, aes), kErrBadInfo);
}

TEST(Pbes2Encoded, EncodingRefusesRecordsWithoutIdentifierType) {
  Alg pbe;
  // The last field is null. The plain record is accepted without it, but no DER can be written
  // because nothing names the cipher's identifier.
  Pbes2Params params{kSalt.data(), 8, 1, 16, HmacInfoType, &kHmacSha1, HmacEncodedInfoType, AesCbcPad128InfoType,
                     kIv.data(), nullptr};
  ASSERT_EQ(AlgSetInfo(pbe.o, Pbes2InfoType, &params), kOk);
  void *info = nullptr;
  // AlgGetInfo is called directly because Encoded would record the expected error as a test
  // failure.
  EXPECT_EQ(AlgGetInfo(&info, pbe.o, Pbes2EncodedInfoType), kErrBadInfo);
}

} // namespace

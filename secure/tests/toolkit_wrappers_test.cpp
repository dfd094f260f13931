// Toolkit wrappers: parameter objects, the factory's types, the ciphers and
// MACs they make, checked against OpenSSL.
#include <gtest/gtest.h>

#include <memory>

#include "codes.h"
#include "machine_root.h"
#include "openssl_oracle.h"
#include "toolkit_wrappers.h"

using namespace qxsec;
using namespace qxsectest;

namespace {

// Checks the wrappers made by CryptoFactory against OpenSSL and against hand-built DER. The usual
// path is to create a wrapper by type or algorithm identifier, give it parameters, Init it with a
// KeyWrapper, then call Update and Final. Crypt, Key and Params shorten those steps for the tests,
// and Params reads a wrapper's parameters back as encoded bytes. Other tests cover refused types,
// parameter kinds and modes, and the random source with a fixed or failing system source.
const Bytes kHmacSha1Id = Hex("300C 0608 2B06010505080102 0500");

// rc is the first nonzero return code, or 0. If Init fails, out stays empty.
struct CryptRun {
  INT rc = 0;
  Bytes out;
};

// Init, one update and the final of a cipher wrapper.
CryptRun Crypt(AlgorithmWrapper &w, KeyWrapper &key, const Bytes &in) {
  CryptRun r;
  r.rc = w.Init(&key);
  if (r.rc) return r;
  // The 32 spare bytes leave room for the padding that Final may add.
  r.out.resize(in.size() + 32);
  DWORD n = 0, m = 0;
  r.rc = w.Update(r.out.data(), &n, DWORD(r.out.size()), in.data(), DWORD(in.size()));
  if (r.rc) return r;
  // Final continues where Update stopped, so it gets the offset n and only the remaining capacity.
  r.rc = w.Final(r.out.data() + n, &m, DWORD(r.out.size() - n));
  r.out.resize(n + m);
  return r;
}

// The caller owns the key. If creation fails, the expectation is recorded and a null pointer is
// returned, so the test carries on to its next use of it.
std::unique_ptr<KeyWrapper> Key(CryptoFactory &f, const Bytes &bytes) {
  std::unique_ptr<KeyWrapper> k(f.CreateKey(1));
  EXPECT_TRUE(k);
  if (k) {
    EXPECT_EQ(k->SetKey(bytes.data(), DWORD(bytes.size())), 0);
  }
  return k;
}

Bytes Params(AlgorithmWrapper &w) {
  ByteParam p;
  EXPECT_EQ(w.GetParams(&p), 0);
  const BYTE *b = nullptr;
  DWORD n = 0;
  p.Get(&b, &n);
  // The bytes are copied while p is still alive; a null pointer from Get becomes an empty result.
  return b ? Bytes(b, b + n) : Bytes();
}

} // namespace

TEST(ToolkitWrappers, FreshParameterObjects) {
  PbeParam pbe;
  EXPECT_EQ(pbe.Type(), 1);
  EXPECT_EQ(pbe.GetIterations(), 1000u);
  EXPECT_EQ(pbe.GetKeyLength(), 0u);
  EXPECT_EQ(pbe.GetIv(), nullptr);
  EXPECT_EQ(IvParam().Type(), 2);
  EXPECT_EQ(ByteParam().Type(), 10);
  // The IV is owned: replacing it destroys the old one (ASan watches).
  pbe.SetIv(new IvParam);
  pbe.SetIv(new IvParam);
}

TEST(ToolkitWrappers, FactoryTypes) {
  CryptoFactory f;
  // Types 1 to 6 are the whole valid range; 0 and 7 below test both of its edges and must give
  // null.
  for (INT type = 1; type <= 6; ++type) {
    std::unique_ptr<AlgorithmWrapper> w(f.Create(type, kModeEncrypt));
    ASSERT_TRUE(w) << type;
    EXPECT_EQ(w->GetMode(), kModeEncrypt);
  }
  EXPECT_EQ(f.Create(0, 1), nullptr);
  EXPECT_EQ(f.Create(7, 1), nullptr);
  std::unique_ptr<KeyWrapper> k1(f.CreateKey(1)), k2(f.CreateKey(2));
  EXPECT_TRUE(k1 && k2);
  EXPECT_EQ(f.CreateKey(3), nullptr);
  EXPECT_EQ(f.CreateKey(0), nullptr);
}

TEST(ToolkitWrappers, FactoryByAlgorithmIdentifier) {
  CryptoFactory f;
  std::unique_ptr<AlgorithmWrapper> hmac(f.CreateFromAlgorithmId(kHmacSha1Id.data(), DWORD(kHmacSha1Id.size()), 3));
  ASSERT_TRUE(hmac);
  EXPECT_EQ(hmac->GetMode(), 3);
  // The HMAC wrapper accepts null parameters, unlike the AES wrapper in the next test, which
  // refuses them.
  ASSERT_EQ(hmac->SetParams(nullptr), 0);
  EXPECT_EQ(Params(*hmac), kHmacSha1Id);

  // PBES2 with an 8-byte salt, 0x0800 = 2048 iterations, a 16-byte key and a 16-byte AES-128-CBC
  // IV. The nested lengths must add up: 0x1E + 2 and 0x1D + 2 give 0x3F, and 11 + 2 + 0x3F gives
  // 0x4C.
  Bytes pbes2 = Hex("304C 0609 2A864886F70D01050D 303F"
                    "301E 0609 2A864886F70D01050C 3011 0408 0102030405060708 0202 0800 0201 10"
                    "301D 0609 608648016503040102 0410 A0A1A2A3A4A5A6A7A8A9AAABACADAEAF");
  std::unique_ptr<AlgorithmWrapper> cipher(f.CreateFromAlgorithmId(pbes2.data(), DWORD(pbes2.size()), 2));
  ASSERT_TRUE(cipher);
  PbeParam pbe;  // type 4 takes only encoded parameters
  EXPECT_EQ(cipher->SetParams(&pbe), -1);
  ByteParam bytes;
  bytes.Set(pbes2.data(), DWORD(pbes2.size()));
  EXPECT_EQ(cipher->SetParams(&bytes), 0);
  // Encoded parameters must come back byte for byte.
  EXPECT_EQ(Params(*cipher), pbes2);

  // The parameters hold just one integer, so this checks that the object identifier is enough to
  // create the wrapper. The unique_ptr frees it at once.
  Bytes pbmac1 = Hex("3010 0609 2A864886F70D01050E 3003 020100");
  EXPECT_TRUE(std::unique_ptr<AlgorithmWrapper>(f.CreateFromAlgorithmId(pbmac1.data(), DWORD(pbmac1.size()), 3)));
  // Well-formed, but it names a bare hash, for which the factory makes no wrapper.
  Bytes sha1 = Hex("3009 0605 2B0E03021A 0500");
  EXPECT_EQ(f.CreateFromAlgorithmId(sha1.data(), DWORD(sha1.size()), 3), nullptr);
  // An octet string where a sequence with an object identifier is expected.
  Bytes noOid = Hex("0402 0000");
  EXPECT_EQ(f.CreateFromAlgorithmId(noOid.data(), DWORD(noOid.size()), 3), nullptr);
}

TEST(ToolkitWrappers, WrongParameterKindsAndModes) {
  CryptoFactory f;
  std::unique_ptr<AlgorithmWrapper> hmac(f.Create(kTypeHmacSha1, kModeDigest));
  IvParam iv;
  EXPECT_EQ(hmac->GetParams(&iv), -1);
  EXPECT_EQ(hmac->GetParams(nullptr), -1);

  std::unique_ptr<AlgorithmWrapper> aes(f.Create(kTypeAes128, kModeEncrypt));
  EXPECT_EQ(aes->SetParams(&iv), -1);
  EXPECT_EQ(aes->SetParams(nullptr), -1);
  ByteParam out;
  EXPECT_EQ(aes->GetParams(&iv), -1);

  // Mode 0: every operation is refused.
  aes->SetMode(0);
  auto key = Key(f, Text("pw"));
  BYTE buf[32];
  DWORD n = 0;
  EXPECT_EQ(aes->Init(key.get()), -1);
  EXPECT_EQ(aes->Update(buf, &n, 32, buf, 16), -1);
  EXPECT_EQ(aes->Final(buf, &n, 32), -1);
}

// The three ciphers with PbeParam: an 8-byte IV is too short for AES; the
// encoded parameters are PBES2's; OpenSSL decrypts with the derived key.
TEST(ToolkitWrappers, PbeCiphersAgreeWithOpenSsl) {
  struct Case {
    INT type;
    // keyLength also sets the salt length below, so each case encodes a salt of a different size.
    DWORD keyLength, ivLength;
    const EVP_CIPHER *(*cipher)();
    Bytes oid;
  } cases[] = {
      {kTypeTripleDes, 24, 8, EVP_des_ede3_cbc, Hex("06082A864886F70D0307")},
      {kTypeAes128, 16, 16, EVP_aes_128_cbc, Hex("0609608648016503040102")},
      {kTypeAes256, 32, 16, EVP_aes_256_cbc, Hex("060960864801650304012A")},
  };
  CryptoFactory f;
  Bytes password = Text("4pin");
  // 48 bytes is a multiple of both the 8-byte and the 16-byte block, so the input ends exactly on
  // a block boundary.
  Bytes plain = Text("\x01" "secure job text of some length, past two blocks");
  for (const auto &c : cases) {
    std::unique_ptr<AlgorithmWrapper> w(f.Create(c.type, kModeEncrypt));
    Bytes salt(c.keyLength), ivBytes(16);
    // Salt and IV count up from different starting values, so swapped or shifted fields would show
    // in the encoding.
    for (size_t i = 0; i < salt.size(); ++i) salt[i] = BYTE(0x30 + i);
    for (size_t i = 0; i < ivBytes.size(); ++i) ivBytes[i] = BYTE(0xA0 + i);
    PbeParam pbe;
    pbe.SetSalt(salt.data(), DWORD(salt.size()));
    // 1024 is 0x0400, which gives the bytes 02 02 04 00 in the expected encoding.
    pbe.SetIterations(1024);
    pbe.SetKeyLength(c.keyLength);
    auto *iv = new IvParam;
    // One step too short: 16 - 8 = 8 bytes for AES and 8 - 1 = 7 for triple DES.
    iv->Set(ivBytes.data(), c.ivLength - (c.ivLength == 16 ? 8 : 1));
    // pbe owns the IV from here on. The raw pointer stays usable because the IV is not replaced
    // while the loop body still needs it.
    pbe.SetIv(iv);
    EXPECT_EQ(w->SetParams(&pbe), -1) << c.type;
    iv->Set(ivBytes.data(), c.ivLength);
    // The corrected IV is passed in by a second SetParams, which also shows that a refused call
    // does not spoil the wrapper.
    ASSERT_EQ(w->SetParams(&pbe), 0) << c.type;

    Bytes der = Params(*w);
    // 30 L  06 09 PBES2  30 L  30 L 06 09 PBKDF2 30 L 04 L salt 02 02 04 00 02 01 k  30 L OID 04 L IV
    Bytes pbkdf2 = Hex("06092A864886F70D01050C");
    Bytes params = {0x04, BYTE(c.keyLength)};
    params.insert(params.end(), salt.begin(), salt.end());
    for (BYTE b : {0x02, 0x02, 0x04, 0x00, 0x02, 0x01}) params.push_back(b);
    params.push_back(BYTE(c.keyLength));
    // Lengths are built from the inside out. For AES-128 the parameters take 2 + 16 + 7 = 25
    // bytes, so this length is 11 + 2 + 25 = 38.
    Bytes kdf = {0x30, BYTE(pbkdf2.size() + 2 + params.size())};
    kdf.insert(kdf.end(), pbkdf2.begin(), pbkdf2.end());
    kdf.push_back(0x30);
    kdf.push_back(BYTE(params.size()));
    kdf.insert(kdf.end(), params.begin(), params.end());
    Bytes scheme = {0x30, BYTE(c.oid.size() + 2 + c.ivLength)};
    scheme.insert(scheme.end(), c.oid.begin(), c.oid.end());
    scheme.push_back(0x04);
    scheme.push_back(BYTE(c.ivLength));
    scheme.insert(scheme.end(), ivBytes.begin(), ivBytes.begin() + c.ivLength);
    Bytes inner = {0x30, BYTE(kdf.size() + scheme.size())};
    inner.insert(inner.end(), kdf.begin(), kdf.end());
    inner.insert(inner.end(), scheme.begin(), scheme.end());
    Bytes expected = Hex("06092A864886F70D01050D");
    expected.insert(expected.end(), inner.begin(), inner.end());
    // The size is taken before the two header bytes go in. The longest case, AES-256, comes to
    // 100, below 128, so a single length byte is enough throughout.
    expected.insert(expected.begin(), {0x30, BYTE(expected.size())});
    EXPECT_EQ(der, expected) << c.type;

    // The key wrapper holds the password, not the cipher key; the wrapper has to derive that key
    // from the salt and iteration count it was given.
    auto key = Key(f, password);
    CryptRun r = Crypt(*w, *key, plain);
    ASSERT_EQ(r.rc, 0) << c.type;
    Bytes derived = Pbkdf2Sha1(password, salt, 1024, c.keyLength);
    Bytes iv16(ivBytes.begin(), ivBytes.begin() + c.ivLength);
    // Decrypting with a key derived separately by OpenSSL checks the derivation, the IV and the
    // padding together.
    EXPECT_EQ(Cbc(c.cipher(), derived, iv16, r.out, false), plain) << c.type;
  }
}

TEST(ToolkitWrappers, PbeCipherTypeFourRefusesPbeParam) {
  CryptoFactory f;
  std::unique_ptr<AlgorithmWrapper> w(f.Create(kTypePbes2Encoded, kModeEncrypt));
  Bytes iv(16);
  PbeParam pbe;
  auto *ivp = new IvParam;
  // A full 16-byte IV, so the refusal cannot be put down to a short one.
  ivp->Set(iv.data(), 16);
  pbe.SetIv(ivp);
  EXPECT_EQ(w->SetParams(&pbe), -1);
}

TEST(ToolkitWrappers, HmacSha1AndPbmac1AgreeWithOpenSsl) {
  CryptoFactory f;
  Bytes data = Text("header bytes and ciphertext");
  Bytes keyBytes = Hex("000102030405060708090A0B0C0D0E0F10111213");
  std::unique_ptr<AlgorithmWrapper> hmac(f.Create(kTypeHmacSha1, kModeDigest));
  ASSERT_EQ(hmac->SetParams(nullptr), 0);
  EXPECT_EQ(Params(*hmac), kHmacSha1Id);
  auto key = Key(f, keyBytes);
  ASSERT_EQ(hmac->Init(key.get()), 0);
  // A MAC produces no output during Update, so the output arguments are null. Splitting after 5
  // bytes checks that state carries over between calls.
  ASSERT_EQ(hmac->Update(nullptr, nullptr, 0, data.data(), 5), 0);
  ASSERT_EQ(hmac->Update(nullptr, nullptr, 0, data.data() + 5, DWORD(data.size() - 5)), 0);
  Bytes mac(20);
  DWORD n = 0;
  ASSERT_EQ(hmac->Final(mac.data(), &n, 20), 0);
  EXPECT_EQ(n, 20u);
  EXPECT_EQ(mac, qxsectest::HmacSha1(keyBytes, data));

  std::unique_ptr<AlgorithmWrapper> pbmac(f.Create(kTypePbmac1, kModeDigest));
  Bytes salt = Text("saltsalt");
  PbeParam pbe;
  pbe.SetSalt(salt.data(), DWORD(salt.size()));
  // No iteration count is set, so the default of 1000 applies, and the expected MAC below is
  // derived with it.
  pbe.SetKeyLength(20);
  ASSERT_EQ(pbmac->SetParams(&pbe), 0);
  Bytes der = Params(*pbmac);
  // 13 is the 2-byte sequence header plus the 11-byte object identifier compared next.
  ASSERT_GE(der.size(), 13u);
  EXPECT_EQ(Bytes(der.begin() + 2, der.begin() + 13), Hex("06092A864886F70D01050E"));
  Bytes password = Text("password");
  auto pw = Key(f, password);
  ASSERT_EQ(pbmac->Init(pw.get()), 0);
  ASSERT_EQ(pbmac->Update(nullptr, nullptr, 0, data.data(), DWORD(data.size())), 0);
  ASSERT_EQ(pbmac->Final(mac.data(), &n, 20), 0);
  EXPECT_EQ(mac, qxsectest::HmacSha1(Pbkdf2Sha1(password, salt, 1000, 20), data));
}

TEST(ToolkitWrappers, EmptyHmacKeyIsRefusedByTheToolkit) {
  CryptoFactory f;
  std::unique_ptr<AlgorithmWrapper> hmac(f.Create(kTypeHmacSha1, kModeDigest));
  ASSERT_EQ(hmac->SetParams(nullptr), 0);
  // Setting an empty key succeeds; the refusal comes only at Init, with the toolkit's own code and
  // not the wrappers' -1.
  auto key = Key(f, Bytes());
  EXPECT_EQ(hmac->Init(key.get()), qxcrypto::kErrKeyRefused);
}

class RandomSourceTest : public qxtest::MachineRootTest {};

TEST_F(RandomSourceTest, GeneratesAndIsAbsentWithoutTheSystemSource) {
  CryptoFactory f;
  std::unique_ptr<RandomSource> a(f.CreateRandom()), b(f.CreateRandom());
  ASSERT_TRUE(a && b);
  Bytes x(40), y(40);
  ASSERT_EQ(a->Generate(x.data(), 40), 0);
  ASSERT_EQ(b->Generate(y.data(), 40), 0);
  // Two sources made one after the other must not repeat each other, and the output must not be
  // left as zeros.
  EXPECT_NE(x, y);
  EXPECT_NE(x, Bytes(40));

  // The same system bytes give the same generator; seeding changes it.
  const BYTE pattern[] = {1, 2, 3, 4, 5};
  PlatSetRandomPattern(pattern, sizeof pattern);
  std::unique_ptr<RandomSource> c(f.CreateRandom());
  // Set again so that d is created from the same system bytes as c.
  PlatSetRandomPattern(pattern, sizeof pattern);
  std::unique_ptr<RandomSource> d(f.CreateRandom());
  ASSERT_TRUE(c && d);
  ASSERT_EQ(c->Generate(x.data(), 40), 0);
  ASSERT_EQ(d->Generate(y.data(), 40), 0);
  EXPECT_EQ(x, y);
  // Both generators have produced the same 40 bytes so far, so the seed given to d alone accounts
  // for the difference that follows.
  ASSERT_EQ(d->Seed(pattern, 3), 0);
  ASSERT_EQ(c->Generate(x.data(), 40), 0);
  ASSERT_EQ(d->Generate(y.data(), 40), 0);
  EXPECT_NE(x, y);

  PlatSetRandomFailure(TRUE);
  // Without system randomness the factory returns null, so callers must check for it.
  EXPECT_EQ(f.CreateRandom(), nullptr);
}

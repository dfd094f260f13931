// PBKDF2, PBES2 and PBMAC1: published vectors and OpenSSL as the oracle.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <string>

#include "api.h"
#include "cbc_driver.h"
#include "codes.h"
#include "digest.h"
#include "hmac.h"
#include "padded_cbc.h"
#include "pkcs5.h"
#include "recording_allocator.h"
#include "test_bytes.h"

using namespace qxcrypto;
using qxcrypto::test::Bytes;
using qxcrypto::test::Hex;

namespace {

// Lengths come from the string, so no terminating zero gets into a password or salt.
Bytes Text(const std::string &s) { return Bytes(s.begin(), s.end()); }

// Records and PRF objects in these tests point at this one constant, which outlives them all.
const HmacParams kHmacSha1 = {Sha1InfoType, nullptr};

// Gives the reference key for PBKDF2 with HMAC-SHA1. The other tests also use it to work out the
// key that PBES2 or PBMAC1 should have derived.
Bytes OpenSslPbkdf2(const Bytes &password, const Bytes &salt, int iterations, size_t length) {
  Bytes out(length);
  EXPECT_EQ(PKCS5_PBKDF2_HMAC_SHA1(reinterpret_cast<const char *>(password.data()), int(password.size()),
                                   salt.data(), int(salt.size()), iterations, int(length), out.data()),
            1);
  return out;
}

// Owns a key object holding bytes.
struct Key {
  // One owner per object: the destructor frees it, so a Key must not be copied.
  KeyObject *key = nullptr;
  explicit Key(const Bytes &bytes) {
    EXPECT_EQ(KeyNew(&key), kOk);
    ByteItem item{const_cast<uint8_t *>(bytes.data()), uint32_t(bytes.size())};
    EXPECT_EQ(KeySetInfo(key, KeyItemInfoType, &item), kOk);
  }
  ~Key() { KeyFree(&key); }
};

// PBKDF2 through Pbkdf2Derive; the derived key's bytes, or empty on failure.
int32_t Derive(const Bytes &password, const Bytes &salt, uint32_t iterations, uint32_t length, Bytes *out) {
  // The four scheme fields stay null, because deriving a key needs just the salt, count, length
  // and PRF.
  Pbes2Params record{salt.data(), uint32_t(salt.size()), iterations, length, HmacInfoType, &kHmacSha1,
                     nullptr,     nullptr,                 nullptr,    nullptr};
  // The PRF is passed as an algorithm object of its own besides being named in the record, and
  // both use the same HMAC parameters.
  AlgorithmObject *prf = nullptr;
  EXPECT_EQ(AlgNew(&prf), kOk);
  EXPECT_EQ(AlgSetInfo(prf, HmacInfoType, &kHmacSha1), kOk);
  Key pass(password);
  KeyObject *derived = nullptr;
  EXPECT_EQ(KeyNew(&derived), kOk);
  int32_t rc = Pbkdf2Derive(&record, prf, pass.key, MacChooser, derived, nullptr);
  // Cleared before the result is checked, so a failed call cannot leave the bytes of an earlier
  // one in a reused buffer.
  out->clear();
  if (rc == kOk) {
    void *found = nullptr;
    // The item found belongs to the derived key, so its bytes are copied out before KeyFree below.
    EXPECT_EQ(ObtainKeyInfo(derived, &found, &KeyItemTable), kOk);
    auto *item = static_cast<ByteItem *>(found);
    out->assign(item->data, item->data + item->length);
  }
  KeyFree(&derived);
  return rc;
}

struct Vector {
  const char *name;
  Bytes password, salt;
  uint32_t iterations;
  // Its size also sets how many bytes are derived, so a vector needs no separate length.
  Bytes expected;
};

// The vectors with 25 and 32 bytes of output need a second 20-byte SHA-1 block, of which 5 and 12
// bytes are used. The embedded zero shows that lengths count, not terminators.
TEST(Pbkdf2, PublishedVectors) {
  const Vector vectors[] = {
      // RFC 6070.
      {"c1", Text("password"), Text("salt"), 1, Hex("0c0420aeb2698345cf5eac70bf2d83c965ad8ee6")},
      {"c2", Text("password"), Text("salt"), 2, Hex("ea600e44311f192490414fa62d3027f05da0c066")},
      {"c4096", Text("password"), Text("salt"), 4096, Hex("4b26e5f19ecd8cad1b1bff6b7839d8b12183b633")},
      {"25 bytes", Text("passwordPASSWORDpassword"), Text("saltSALTsaltSALTsaltSALTsaltSALTsalt"), 4096,
       Hex("3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038")},
      {"embedded zero", Bytes{'p', 'a', 's', 's', 0, 'w', 'o', 'r', 'd'}, Bytes{'s', 'a', 0, 'l', 't'}, 4096,
       Hex("56fa6aa75548099dcc37d7f03425e0c3")},
      // RFC 3962: passwords of one block and one block plus a byte.
      {"64-byte password", Bytes(64, 'X'), Text("pass phrase equals block size"), 1200,
       Hex("139c30c0966bc32ba55fdbf212530ac9c5ec59f1a452f5cc9ad940fea0598ed1")},
      {"65-byte password", Bytes(65, 'X'), Text("pass phrase exceeds block size"), 1200,
       Hex("9ccad6d468770cd51b10e6a68721be611a8b4d282601db3b36be9246915ec82a")},
  };
  for (const Vector &v : vectors) {
    Bytes out;
    ASSERT_EQ(Derive(v.password, v.salt, v.iterations, uint32_t(v.expected.size()), &out), kOk) << v.name;
    EXPECT_EQ(out, v.expected) << v.name;
    // Comparing with OpenSSL as well tells a mistyped vector from a wrong derivation: in the first
    // case just the check above fails.
    EXPECT_EQ(out, OpenSslPbkdf2(v.password, v.salt, int(v.iterations), v.expected.size())) << v.name;
  }
}

TEST(Pbkdf2, LengthsCountsAndRefusals) {
  Bytes out;
  // Lengths across block boundaries, against OpenSSL.
  for (uint32_t length : {1u, 19u, 20u, 21u, 40u, 41u, 64u}) {
    // SHA-1 gives 20 bytes a block, so 19, 20 and 21 lie around the first boundary and 40 and 41
    // around the second. A length of 64 takes three full blocks and 4 bytes of a fourth.
    ASSERT_EQ(Derive(Text("pw"), Text("NaCl"), 3, length, &out), kOk);
    EXPECT_EQ(out, OpenSslPbkdf2(Text("pw"), Text("NaCl"), 3, length)) << length;
  }
  // An iteration count of 0 is one iteration.
  Bytes zero, one;
  ASSERT_EQ(Derive(Text("password"), Text("salt"), 0, 20, &zero), kOk);
  ASSERT_EQ(Derive(Text("password"), Text("salt"), 1, 20, &one), kOk);
  EXPECT_EQ(zero, one);
  // An empty salt is allowed; an empty password is not an HMAC key.
  ASSERT_EQ(Derive(Text("password"), Bytes(), 2, 20, &out), kOk);
  EXPECT_EQ(out, OpenSslPbkdf2(Text("password"), Bytes(), 2, 20));
  // The refusal comes back from Pbkdf2Derive itself; Derive expects the setup calls before it to
  // succeed even with no password bytes.
  EXPECT_EQ(Derive(Bytes(), Text("salt"), 1, 20, &out), kErrKeyRefused);
}

// The DISABLED_ prefix makes GoogleTest skip this test unless disabled tests are asked for. With
// 2^24 iterations of HMAC it takes far longer than the rest.
TEST(Pbkdf2, DISABLED_SixteenMillionIterations) {
  Bytes out;
  ASSERT_EQ(Derive(Text("password"), Text("salt"), 16777216, 20, &out), kOk);
  EXPECT_EQ(out, Hex("eefe3d61cd4da4e4e9945b3d6ba2158c2634e984"));
}

// ------------------------------------------------------------ PBES2

struct Scheme {
  const char *name;
  InfoTypeFunction type;
  // ivLength is also the cipher's block size, which the tests compare with RoutedCipherBlockSize.
  uint32_t keyLength, ivLength;
  const EVP_CIPHER *(*oracle)();
};

// Entry 0, AES-128, serves the tests that need just one scheme, so its place matters.
const Scheme kSchemes[] = {
    {"aes128", AesCbcPad128InfoType, 16, 16, EVP_aes_128_cbc},
    {"aes256", AesCbcPad256InfoType, 32, 16, EVP_aes_256_cbc},
    {"tdes", TripleDesCbcPadInfoType, 24, 8, EVP_des_ede3_cbc},
};

// A PBES2 object over a plain padded cipher.
struct Pbes2 {
  AlgorithmObject *object = nullptr;
  // The record points into these two buffers, so they are members and live as long as the object.
  // Triple DES uses the first 8 bytes of the IV.
  Bytes salt = Hex("0102030405060708"), iv = Hex("A0A1A2A3A4A5A6A7A8A9AAABACADAEAF");
  Pbes2Params params{};
  Pbes2(const Scheme &s, uint32_t iterations = 2048) {
    // The last field, the cipher's identifier type, is null, which is enough here because these
    // tests never ask for the DER form.
    params = Pbes2Params{salt.data(), uint32_t(salt.size()), iterations, s.keyLength, HmacInfoType,
                         &kHmacSha1,  HmacEncodedInfoType,   s.type,     iv.data(),   nullptr};
    EXPECT_EQ(AlgNew(&object), kOk);
    EXPECT_EQ(AlgSetInfo(object, Pbes2InfoType, &params), kOk);
  }
  ~Pbes2() { AlgFree(&object); }
  // Puts one message through init, update and final and stops at the first error. With rc given
  // the caller judges the result; otherwise a failure is recorded here.
  Bytes Run(bool encrypt, KeyObject *password, const Bytes &in, int32_t *rc = nullptr) {
    int32_t r = encrypt ? AlgEncryptInit(object, password, PasswordCipherChooser, nullptr)
                        : AlgDecryptInit(object, password, PasswordCipherChooser, nullptr);
    // Padding adds up to one block, 16 bytes at most, so 32 spare bytes are enough in both
    // directions.
    Bytes out(in.size() + 32);
    uint32_t n = 0, m = 0;
    if (r == kOk)
      r = encrypt ? AlgEncryptUpdate(object, out.data(), &n, uint32_t(out.size()), in.data(), uint32_t(in.size()),
                                     nullptr, nullptr)
                  : AlgDecryptUpdate(object, out.data(), &n, uint32_t(out.size()), in.data(), uint32_t(in.size()),
                                     nullptr, nullptr);
    // Final continues where update stopped: it writes at offset n and is told how much room is
    // left after it.
    if (r == kOk)
      r = encrypt ? AlgEncryptFinal(object, out.data() + n, &m, uint32_t(out.size() - n), nullptr, nullptr)
                  : AlgDecryptFinal(object, out.data() + n, &m, uint32_t(out.size() - n), nullptr, nullptr);
    if (rc) *rc = r;
    else EXPECT_EQ(r, kOk);
    // A failed run returns no bytes, even if update had already produced some.
    out.resize(r == kOk ? n + m : 0);
    return out;
  }
};

TEST(Pbes2, EncryptsAsOpenSslAndDecryptsBack) {
  Bytes password = Text("my secret"), plain = Text("The job's bytes, a little more than two blocks.");
  Key key(password);
  for (const Scheme &s : kSchemes) {
    Pbes2 pbe(s);
    // The reference takes the two halves of PBES2 apart: PBKDF2 makes a key of the cipher's
    // length, then plain CBC encrypts under it.
    Bytes derived = OpenSslPbkdf2(password, pbe.salt, 2048, s.keyLength);
    Bytes iv(pbe.iv.begin(), pbe.iv.begin() + s.ivLength);
    Bytes cipher = pbe.Run(true, key.key, plain);
    EXPECT_EQ(cipher, test::OpenSslCbc(s.oracle(), derived, iv, plain, true, true)) << s.name;
    // Every init derives afresh: a second message comes out the same.
    EXPECT_EQ(pbe.Run(true, key.key, plain), cipher) << s.name;
    // The same object switches from encrypting to decrypting with nothing but a new init.
    EXPECT_EQ(pbe.Run(false, key.key, cipher), plain) << s.name;
    uint32_t block = 0;
    // The block size reported is that of the scheme inside, 16 for AES and 8 for triple DES.
    EXPECT_EQ(RoutedCipherBlockSize(pbe.object, &block), kOk);
    EXPECT_EQ(block, s.ivLength);
  }
}

TEST(Pbes2, IterationCountZeroIsOne) {
  Key key(Text("pw"));
  // The record with count 0 is accepted as it stands, and both objects share salt, IV and scheme,
  // so equal output means equal keys.
  Pbes2 zero(kSchemes[0], 0), one(kSchemes[0], 1);
  Bytes plain = Text("abc");
  EXPECT_EQ(zero.Run(true, key.key, plain), one.Run(true, key.key, plain));
}

TEST(Pbes2, FailuresAtInitAndBefore) {
  Pbes2 pbe(kSchemes[0]);
  Bytes out(32);
  uint32_t n = 0;
  const uint8_t in[4] = {};
  // The record is set but no password has been given, so there is no key yet to encrypt with.
  EXPECT_EQ(AlgEncryptUpdate(pbe.object, out.data(), &n, 32, in, 4, nullptr, nullptr), kErrNotInitialised);
  Key empty(Bytes{});
  int32_t rc = 0;
  // An empty password fails here as it does in PBKDF2 alone, and the code reaches the caller
  // unchanged.
  pbe.Run(true, empty.key, Bytes(3), &rc);
  EXPECT_EQ(rc, kErrKeyRefused);
  // A chooser with the PRF's digest but not the scheme's cipher.
  Key key(Text("pw"));
  EXPECT_EQ(AlgEncryptInit(pbe.object, key.key, MacChooser, nullptr), kErrNoMethod);
  // The failed init must not leave a half-ready object behind, so update still answers as if init
  // had never been called.
  EXPECT_EQ(AlgEncryptUpdate(pbe.object, out.data(), &n, 32, in, 4, nullptr, nullptr), kErrNotInitialised);
  // After failures a good init still works.
  EXPECT_EQ(pbe.Run(false, key.key, pbe.Run(true, key.key, Text("x"))), Text("x"));
}

TEST(Pbes2, RecordsRefused) {
  Bytes salt = Hex("0102"), iv(16, 1);
  // HMAC itself is fine as the PRF, but this record gives it a digest type other than SHA-1's.
  const HmacParams md5Id = {Md5IdInfoType, nullptr};
  // A type function reports failure by a non-zero return. The lambda captures nothing, so it
  // converts to the plain function pointer the record holds.
  auto failing = [](const AlgorithmInfoType **) -> int32_t { return 1; };
  struct Case {
    const char *name;
    Pbes2Params params;
    // Set to pass a null pointer instead of the record, a case that params cannot express.
    bool null;
  } cases[] = {
      {"no record", {}, true},
      {"PRF not HMAC", {salt.data(), 2, 1, 16, Sha1InfoType, nullptr, nullptr, AesCbcPad128InfoType, iv.data(), nullptr},
       false},
      {"HMAC over another digest",
       {salt.data(), 2, 1, 16, HmacInfoType, &md5Id, nullptr, AesCbcPad128InfoType, iv.data(), nullptr},
       false},
      {"failing PRF type", {salt.data(), 2, 1, 16, failing, &kHmacSha1, nullptr, AesCbcPad128InfoType, iv.data(), nullptr},
       false},
      {"no scheme", {salt.data(), 2, 1, 16, HmacInfoType, &kHmacSha1, nullptr, nullptr, iv.data(), nullptr}, false},
      {"failing scheme", {salt.data(), 2, 1, 16, HmacInfoType, &kHmacSha1, nullptr, failing, iv.data(), nullptr}, false},
      {"salt missing", {nullptr, 2, 1, 16, HmacInfoType, &kHmacSha1, nullptr, AesCbcPad128InfoType, iv.data(), nullptr},
       false},
  };
  for (auto &c : cases) {
    AlgorithmObject *o = nullptr;
    ASSERT_EQ(AlgNew(&o), kOk);
    // All of these must be caught when the record is set, before a password or chooser is
    // involved.
    EXPECT_EQ(AlgSetInfo(o, Pbes2InfoType, c.null ? nullptr : &c.params), kErrBadInfo) << c.name;
    AlgFree(&o);
  }
}

TEST(Pbes2, StoredRecordOwnsItsCopies) {
  Bytes salt = Hex("0102030405060708"), iv(16, 0x11);
  Pbes2Params params{salt.data(), 8, 5, 16, HmacInfoType, &kHmacSha1, nullptr, AesCbcPad128InfoType, iv.data(),
                     nullptr};
  AlgorithmObject *o = nullptr;
  ASSERT_EQ(AlgNew(&o), kOk);
  ASSERT_EQ(AlgSetInfo(o, Pbes2InfoType, &params), kOk);
  void *info = nullptr;
  ASSERT_EQ(AlgGetInfo(&info, o, Pbes2InfoType), kOk);
  auto *stored = static_cast<const Pbes2Params *>(info);
  // Different addresses with equal bytes show a copy; comparing the contents alone would also pass
  // for a borrowed pointer.
  EXPECT_NE(stored->salt, salt.data());
  EXPECT_EQ(Bytes(stored->salt, stored->salt + 8), salt);
  EXPECT_EQ(stored->prfType, HmacInfoType);
  // The PRF parameter is read back as HmacParams, which shows that the nested record can still be
  // used after storing.
  EXPECT_EQ(static_cast<const HmacParams *>(stored->prfParameter)->digestType, Sha1InfoType);
  EXPECT_NE(stored->schemeParameter, iv.data());
  EXPECT_EQ(Bytes(static_cast<const uint8_t *>(stored->schemeParameter),
                  static_cast<const uint8_t *>(stored->schemeParameter) + 16),
            iv);
  // The caller's buffers may go: the object encrypts from its copies.
  std::fill(salt.begin(), salt.end(), 0);
  std::fill(iv.begin(), iv.end(), 0);
  Key key(Text("pw"));
  ASSERT_EQ(AlgEncryptInit(o, key.key, PasswordCipherChooser, nullptr), kOk);
  Bytes out(16);
  uint32_t n = 0;
  // Final without an update encrypts the empty message, which padding turns into one full block of
  // 16 bytes.
  ASSERT_EQ(AlgEncryptFinal(o, out.data(), &n, 16, nullptr, nullptr), kOk);
  // The salt and IV are written out again because the local buffers now hold zeros. Had the object
  // read those, the key and the ciphertext would differ.
  Bytes derived = OpenSslPbkdf2(Text("pw"), Hex("0102030405060708"), 5, 16);
  EXPECT_EQ(out, test::OpenSslCbc(EVP_aes_128_cbc(), derived, Bytes(16, 0x11), Bytes(), true, true));
  AlgFree(&o);
}

// ------------------------------------------------------------ PBMAC1

TEST(Pbmac1, MacsWithTheDerivedKey) {
  Bytes salt = Text("saltsalt"), data = Text("message to authenticate");
  // Key lengths below, at and above the 20-byte SHA-1 output; 32 takes a second PBKDF2 block.
  for (uint32_t keyLength : {16u, 20u, 32u}) {
    Pbes2Params params{salt.data(), uint32_t(salt.size()), 100, keyLength, HmacInfoType, &kHmacSha1,
                       HmacEncodedInfoType, HmacInfoType, &kHmacSha1, HmacEncodedInfoType};
    AlgorithmObject *o = nullptr;
    ASSERT_EQ(AlgNew(&o), kOk);
    ASSERT_EQ(AlgSetInfo(o, Pbmac1InfoType, &params), kOk);
    Key key(Text("password"));
    ASSERT_EQ(AlgDigestInit(o, key.key, PasswordMacChooser, nullptr), kOk);
    // The 23-byte message goes in as 10 and 13 bytes, while OpenSSL gets it whole, so the split
    // must not affect the MAC.
    ASSERT_EQ(AlgDigestUpdate(o, data.data(), 10, nullptr), kOk);
    ASSERT_EQ(AlgDigestUpdate(o, data.data() + 10, uint32_t(data.size() - 10), nullptr), kOk);
    Bytes mac(20);
    uint32_t n = 0;
    ASSERT_EQ(AlgDigestFinal(o, mac.data(), &n, 20, nullptr), kOk);
    Bytes macKey = OpenSslPbkdf2(Text("password"), salt, 100, keyLength);
    Bytes expect(20);
    unsigned m = 0;
    HMAC(EVP_sha1(), macKey.data(), int(macKey.size()), data.data(), data.size(), expect.data(), &m);
    EXPECT_EQ(mac, expect) << keyLength;
    // The MAC is 20 bytes, so room for 19 is refused rather than filled with a shortened one.
    EXPECT_EQ(AlgDigestFinal(o, mac.data(), &n, 19, nullptr), kErrOutputTooSmall);
    AlgFree(&o);
  }
}

TEST(Pbmac1, UpdateBeforeInitAndWrongFamily) {
  Bytes salt = Text("s");
  Pbes2Params params{salt.data(), 1, 1, 16, HmacInfoType, &kHmacSha1, nullptr, HmacInfoType, &kHmacSha1, nullptr};
  AlgorithmObject *o = nullptr;
  ASSERT_EQ(AlgNew(&o), kOk);
  ASSERT_EQ(AlgSetInfo(o, Pbmac1InfoType, &params), kOk);
  EXPECT_EQ(AlgDigestUpdate(o, salt.data(), 1, nullptr), kErrNotInitialised);
  Key key(Text("pw"));
  // A PBMAC1 object does digest operations; asking it to encrypt fails by its family, although
  // both the key and the chooser would suit PBES2.
  EXPECT_EQ(AlgEncryptInit(o, key.key, PasswordCipherChooser, nullptr), kErrWrongFamily);
  AlgFree(&o);
}

// The derived key, the password copies and the inner objects are wiped when
// they go; an allocation failure at any point loses no block.
TEST(Pbes2, BlocksAreWipedAndFreed) {
  Bytes plain = Text("twenty bytes of text"), salt = Hex("0102"), iv(16, 1);
  {
    // The recorder is declared outside the inner block, so the key and the cipher object are gone
    // before live and freed blocks are checked.
    qxcrypto_test::RecordingAllocator rec;
    {
      Key key(Text("pw"));
      Pbes2 pbe(kSchemes[0], 3);
      Bytes cipher = pbe.Run(true, key.key, plain);
      EXPECT_EQ(pbe.Run(false, key.key, cipher), plain);
    }
    EXPECT_EQ(rec.live(), 0u);
    for (auto &f : rec.freed()) EXPECT_TRUE(f.wiped) << f.userBytes;
  }
  // Each round moves the failure to a later allocation, so set-up, storing the record and init are
  // each interrupted at different points.
  for (int n = 1; n < 120; ++n) {
    qxcrypto_test::RecordingAllocator rec;
    {
      Key key(Text("pw"));
      // Armed after the key exists, because Key expects its own allocations to succeed.
      rec.failAfter(n);
      AlgorithmObject *o = nullptr;
      if (AlgNew(&o) == kOk) {
        Pbes2Params params{salt.data(), 2, 3, 16, HmacInfoType, &kHmacSha1, nullptr, AesCbcPad128InfoType,
                           iv.data(), nullptr};
        if (AlgSetInfo(o, Pbes2InfoType, &params) == kOk) {
          int32_t rc = AlgEncryptInit(o, key.key, PasswordCipherChooser, nullptr);
          // Init may succeed or report lack of memory. Another code would mean that the allocation
          // failure was mistaken for something else.
          EXPECT_TRUE(rc == kOk || rc == kErrNoMemory) << n << " " << rc;
        }
        // Runs whether or not the record or init succeeded, so it must also release what a
        // broken-off call left in the object.
        AlgFree(&o);
      }
    }
    // Checked in each round, with n in the message to show which failure point lost a block.
    EXPECT_EQ(rec.live(), 0u) << n;
  }
}

} // namespace

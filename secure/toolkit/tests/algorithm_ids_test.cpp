/*
 * Checks the conversion between DER algorithm identifiers and the parameter forms of the ciphers.
 * Most tests put an encoded identifier on an algorithm object, read it back as an IV or a
 * parameter record, and then ask for the encoding again to compare octets. Malformed input is tied
 * to exact error codes, and each such case gets a fresh object so that nothing set earlier can
 * answer for it. Separate tests cover the RC2 version table, failing allocations and the lookup of
 * encoded types by number.
 */
#include <gtest/gtest.h>

#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <set>

#include "algorithm_ids.h"
#include "api.h"
#include "codes.h"
#include "further_types.h"
#include "memory.h"
#include "padded_cbc.h"
#include "recording_allocator.h"
#include "test_bytes.h"

using namespace qxcrypto;
using qxcrypto::test::Bytes;
using qxcrypto::test::Hex;
using qxcrypto_test::RecordingAllocator;

namespace {

// A complete OBJECT IDENTIFIER element with tag 06 and length 09, so tests can append the
// parameters directly.
const char *kAes128Oid = "06 09 60 86 48 01 65 03 04 01 02";
const char *kIv16 = "000102030405060708090a0b0c0d0e0f";

// Gives each test its own algorithm object and releases it afterwards. Tests that need several
// objects replace or swap object_, because Set and Get work only on that one.
class EncodedTypes : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_EQ(AlgNew(&object_), kOk); }
  void TearDown() override { AlgFree(&object_); }
  // Keeps the octets in held_, so they outlive the call until the next Set. Trimming the spare
  // capacity makes reads past the end easier for a memory checker to notice, and empty input is
  // passed as a null pointer with length 0.
  int32_t Set(InfoTypeFunction type, const Bytes &der) {
    held_ = der;
    held_.shrink_to_fit();
    ByteItem item{held_.empty() ? nullptr : held_.data(), uint32_t(held_.size())};
    return AlgSetInfo(object_, type, &item);
  }
  // Copies the octets out, so the result stays valid after the object is freed. Without rc a
  // failure shows up as an empty result.
  Bytes Get(InfoTypeFunction type, int32_t *rc = nullptr) {
    void *out = nullptr;
    int32_t r = AlgGetInfo(&out, object_, type);
    if (rc) *rc = r;
    if (r != kOk) return {};
    auto *item = static_cast<ByteItem *>(out);
    return Bytes(item->data, item->data + item->length);
  }
  AlgorithmObject *object_ = nullptr;
  Bytes held_;
};

// Writes the length as a single octet, so the body must stay below 128 octets. A body of 29 octets
// gives 30 1d.
Bytes Seq(const std::string &hexBody) {
  Bytes body = Hex(hexBody);
  Bytes out = {0x30, uint8_t(body.size())};
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Covers both directions and then lets OpenSSL parse the result as an independent reader. The 31
// octets are 11 for the identifier, 18 for the IV and 2 for the SEQUENCE header.
TEST_F(EncodedTypes, Aes128IdentifierGivesThePaddedTypeAndEncodesBackIn31Octets) {
  ASSERT_EQ(Set(AesCbc128EncodedInfoType, Seq(std::string(kAes128Oid) + " 04 10" + kIv16)), kOk);
  void *iv = nullptr;
  // This form returns a bare pointer to 16 IV octets and no length, so the size must be known from
  // the type.
  ASSERT_EQ(AlgGetInfo(&iv, object_, AesCbcPad128InfoType), kOk);
  EXPECT_EQ(Bytes(static_cast<uint8_t *>(iv), static_cast<uint8_t *>(iv) + 16), Hex(kIv16));
  ASSERT_NE(object_->handler, nullptr);

  // From the plain form on a fresh object.
  AlgorithmObject *plain = nullptr;
  ASSERT_EQ(AlgNew(&plain), kOk);
  Bytes ivBytes = Hex(kIv16);
  ASSERT_EQ(AlgSetInfo(plain, AesCbcPad128InfoType, ivBytes.data()), kOk);
  void *out = nullptr;
  ASSERT_EQ(AlgGetInfo(&out, plain, AesCbc128EncodedInfoType), kOk);
  auto *item = static_cast<ByteItem *>(out);
  Bytes der(item->data, item->data + item->length);
  EXPECT_EQ(der, Hex(std::string("30 1d ") + kAes128Oid + " 04 10" + kIv16));
  EXPECT_EQ(der.size(), 31u);
  // A second request finds the same item.
  void *again = nullptr;
  ASSERT_EQ(AlgGetInfo(&again, plain, AesCbc128EncodedInfoType), kOk);
  // Comparing pointers and not contents shows that the second request did not encode again.
  EXPECT_EQ(again, out);
  // OpenSSL reads the identifier and its OCTET STRING parameter.
  const unsigned char *p = der.data();
  X509_ALGOR *alg = d2i_X509_ALGOR(nullptr, &p, long(der.size()));
  ASSERT_NE(alg, nullptr);
  const ASN1_OBJECT *obj = nullptr;
  int ptype = 0;
  const void *pval = nullptr;
  // The get0 call lends pointers into alg, so they must be read before alg is freed.
  X509_ALGOR_get0(&obj, &ptype, &pval, alg);
  EXPECT_EQ(OBJ_obj2nid(obj), NID_aes_128_cbc);
  ASSERT_EQ(ptype, V_ASN1_OCTET_STRING);
  EXPECT_EQ(ASN1_STRING_length(static_cast<const ASN1_STRING *>(pval)), 16);
  X509_ALGOR_free(alg);
  AlgFree(&plain);
}

// Input that ends too early, including missing parameters, gives kErrNotWholeBlocks. A well-formed
// identifier of another algorithm gives kErrInfoNotDerivable, and a wrong tag or IV length gives
// kErrBadData.
TEST_F(EncodedTypes, Aes128IdentifierErrors) {
  struct Case {
    const char *name;
    Bytes der;
    int32_t code;
  } cases[] = {
      {"15-octet IV", Seq(std::string(kAes128Oid) + " 04 0f 000102030405060708090a0b0c0d0e"), kErrBadData},
      {"no parameters", Seq(kAes128Oid), kErrNotWholeBlocks},
      {"identifier of AES-256", Seq(std::string("06 09 60 86 48 01 65 03 04 01 2a 04 10") + kIv16),
       kErrInfoNotDerivable},
      {"identifier cut short", Seq(std::string("06 08 60 86 48 01 65 03 04 01 04 10") + kIv16), kErrInfoNotDerivable},
      {"not a SEQUENCE", Hex("31 00"), kErrBadData},
      {"truncated", Hex("30 1d 06 09 60 86 48"), kErrNotWholeBlocks},
      {"empty", Bytes(), kErrNotWholeBlocks},
  };
  for (Case &c : cases) {
    AlgorithmObject *o = nullptr;
    ASSERT_EQ(AlgNew(&o), kOk);
    // Set works on object_, so the fresh object is swapped in for the call and out again, leaving
    // the fixture's own object for TearDown.
    std::swap(o, object_);
    EXPECT_EQ(Set(AesCbc128EncodedInfoType, c.der), c.code) << c.name;
    std::swap(o, object_);
    AlgFree(&o);
  }
}

// Runs the three ciphers with an 8-octet IV through the same steps: decode, read the IV, encode
// back to identical octets, then refuse an IV of 7 octets.
TEST_F(EncodedTypes, EightByteIvTypes) {
  struct Case {
    InfoTypeFunction encoded;
    InfoTypeFunction plain;
    const char *oid;
  } cases[] = {{TripleDesCbcEncodedInfoType, TripleDesCbcPadInfoType, "06 08 2a 86 48 86 f7 0d 03 07"},
               {DesCbcEncodedInfoType, DesCbcPadInfoType, "06 05 2b 0e 03 02 07"},
               {DesxCbcEncodedInfoType, DesxCbcPadInfoType, "06 08 2a 86 48 86 f7 0d 03 06"}};
  for (const Case &c : cases) {
    AlgorithmObject *o = nullptr;
    ASSERT_EQ(AlgNew(&o), kOk);
    std::swap(o, object_);
    Bytes der = Seq(std::string(c.oid) + " 04 08 0102030405060708");
    ASSERT_EQ(Set(c.encoded, der), kOk) << c.oid;
    EXPECT_NE(object_->handler, nullptr);
    void *iv = nullptr;
    ASSERT_EQ(AlgGetInfo(&iv, object_, c.plain), kOk);
    EXPECT_EQ(Bytes(static_cast<uint8_t *>(iv), static_cast<uint8_t *>(iv) + 8), Hex("0102030405060708"));
    EXPECT_EQ(Get(c.encoded), der);
    std::swap(o, object_);
    AlgFree(&o);
    // The refusal is tried on a new object, as the previous one already holds a valid IV.
    ASSERT_EQ(AlgNew(&o), kOk);
    std::swap(o, object_);
    EXPECT_EQ(Set(c.encoded, Seq(std::string(c.oid) + " 04 07 01020304050607")), kErrBadData);
    std::swap(o, object_);
    AlgFree(&o);
  }
}

TEST(Rc2Versions, TableIsAPermutationWithTheKnownVersions) {
  // 256 entries with 256 distinct values mean that no version stands for two key sizes, so a
  // version can be turned back into bits without doubt.
  std::set<uint8_t> seen(Rc2VersionTable, Rc2VersionTable + 256);
  EXPECT_EQ(seen.size(), 256u);
  // The three versions OpenSSL knows for RC2-CBC parameters.
  EXPECT_EQ(Rc2VersionTable[40], 160);
  EXPECT_EQ(Rc2VersionTable[64], 120);
  EXPECT_EQ(Rc2VersionTable[128], 58);
}

TEST_F(EncodedTypes, Rc2Parameters) {
  const std::string oid = "06 08 2a 86 48 86 f7 0d 03 02";
  // Version 3a is 58, which the table holds at index 128, hence the 128 effective bits expected
  // below.
  ASSERT_EQ(Set(Rc2CbcEncodedInfoType, Seq(oid + " 30 0d 02 01 3a 04 08 0102030405060708")), kOk);
  void *info = nullptr;
  ASSERT_EQ(AlgGetInfo(&info, object_, Rc2CbcPadInfoType), kOk);
  EXPECT_EQ(static_cast<Rc2Params *>(info)->effectiveKeyBits, 128u);
  // The state also has to record that the IV is 8 octets long.
  EXPECT_EQ(object_->state & kStateIv8, kStateIv8);
  // It encodes back to the same version.
  EXPECT_EQ(Get(Rc2CbcEncodedInfoType), Seq(oid + " 30 0d 02 01 3a 04 08 0102030405060708"));

  struct Case {
    // Covers the bare IV without a version, which means 32 bits; 256, which is taken as the bit
    // count itself; and a0 or 160, which the table maps to 40 bits. The 00 before a0 keeps the
    // INTEGER positive.
    std::string params;
    int32_t code;
    uint32_t bits;
    // Expected encoding. The 32-bit case must return to the bare IV form and not gain a version.
    std::string back;
  } cases[] = {
      {"04 08 0102030405060708", kOk, 32, "04 08 0102030405060708"},
      {"30 0e 02 02 01 00 04 08 0102030405060708", kOk, 256, "30 0e 02 02 01 00 04 08 0102030405060708"},
      {"30 0e 02 02 00 a0 04 08 0102030405060708", kOk, 40, "30 0e 02 02 00 a0 04 08 0102030405060708"},
      {"30 0e 02 02 04 01 04 08 0102030405060708", kErrBadInfo, 0, ""},  // 1025 bits
      {"04 07 01020304050607", kErrBadData, 0, ""},
      {"30 0c 02 01 3a 04 07 01020304050607", kErrBadData, 0, ""},
  };
  for (const Case &c : cases) {
    AlgFree(&object_);
    ASSERT_EQ(AlgNew(&object_), kOk);
    ASSERT_EQ(Set(Rc2CbcEncodedInfoType, Seq(oid + " " + c.params)), c.code) << c.params;
    // Refused parameters leave nothing to read back, so bits and back are not used for those
    // cases.
    if (c.code != kOk) continue;
    // Fetched anew for each case, since the object behind the earlier pointer has been freed.
    ASSERT_EQ(AlgGetInfo(&info, object_, Rc2CbcPadInfoType), kOk);
    EXPECT_EQ(static_cast<Rc2Params *>(info)->effectiveKeyBits, c.bits) << c.params;
    EXPECT_EQ(Get(Rc2CbcEncodedInfoType), Seq(oid + " " + c.back)) << c.params;
  }
}

TEST_F(EncodedTypes, Rc5ParametersWithoutIvGiveAZeroIv) {
  const std::string oid = "06 08 2a 86 48 86 f7 0d 03 09";
  // The three INTEGERs are version 16, 12 rounds and a block of 64 bits; the record keeps the word
  // size, half the block, so 32.
  ASSERT_EQ(Set(Rc5CbcPadEncodedInfoType, Seq(oid + " 30 09 02 01 10 02 01 0c 02 01 40")), kOk);
  void *info = nullptr;
  ASSERT_EQ(AlgGetInfo(&info, object_, Rc5CbcPadInfoType), kOk);
  auto *record = static_cast<Rc5Params *>(info);
  EXPECT_EQ(record->version, 16u);
  EXPECT_EQ(record->rounds, 12u);
  EXPECT_EQ(record->wordSize, 32u);
  EXPECT_EQ(Bytes(record->iv, record->iv + 8), Bytes(8, 0));
  // The IV is always written back.
  EXPECT_EQ(Get(Rc5CbcPadEncodedInfoType),
            Seq(oid + " 30 13 02 01 10 02 01 0c 02 01 40 04 08 0000000000000000"));
  AlgFree(&object_);
  ASSERT_EQ(AlgNew(&object_), kOk);
  // An IV may be left out, but one that is present with 3 octets is refused.
  EXPECT_EQ(Set(Rc5CbcPadEncodedInfoType, Seq(oid + " 30 0e 02 01 10 02 01 0c 02 01 40 04 03 010203")),
            kErrBadInfo);
  AlgFree(&object_);
  ASSERT_EQ(AlgNew(&object_), kOk);
  // A 128-bit block is a 64-bit word, which the RC5 type refuses.
  EXPECT_EQ(Set(Rc5CbcPadEncodedInfoType, Seq(oid + " 30 0a 02 01 10 02 01 0c 02 02 00 80")),
            kErrInfoNotDerivable);
}

// Leaving out the parameters is accepted for RC4 on input, while the output always carries an
// explicit NULL.
TEST_F(EncodedTypes, NullParameterTypesAndCfb) {
  const std::string rc4 = "06 08 2a 86 48 86 f7 0d 03 04";
  ASSERT_EQ(Set(Rc4EncodedInfoType, Seq(rc4)), kOk);
  EXPECT_NE(object_->handler, nullptr);
  EXPECT_EQ(Get(Rc4EncodedInfoType), Seq(rc4 + " 05 00"));
  AlgFree(&object_);
  ASSERT_EQ(AlgNew(&object_), kOk);
  EXPECT_EQ(Set(AesEcb256EncodedInfoType, Seq("06 09 60 86 48 01 65 03 04 01 29 05 00")), kOk);
  EXPECT_EQ(Get(AesEcb256EncodedInfoType), Seq("06 09 60 86 48 01 65 03 04 01 29 05 00"));
  AlgFree(&object_);
  ASSERT_EQ(AlgNew(&object_), kOk);
  // A NULL must have length 0; one content octet makes it malformed.
  EXPECT_EQ(Set(Rc4EncodedInfoType, Seq(rc4 + " 05 01 00")), kErrBadData);
  AlgFree(&object_);
  ASSERT_EQ(AlgNew(&object_), kOk);
  const std::string cfb = "06 09 60 86 48 01 65 03 04 01 04";
  // The inner SEQUENCE holds 18 octets of IV and 3 of feedback size, 21 or 15 in hex.
  Bytes der = Seq(cfb + " 30 15 04 10" + kIv16 + " 02 01 08");
  ASSERT_EQ(Set(AesCfb128EncodedInfoType, der), kOk);
  void *info = nullptr;
  ASSERT_EQ(AlgGetInfo(&info, object_, AesCfb128InfoType), kOk);
  EXPECT_EQ(static_cast<AesCfbParams *>(info)->feedbackBits, 8u);
  EXPECT_EQ(Get(AesCfb128EncodedInfoType), der);
  // No method serves the further types: an init finds none.
  KeyObject *key = nullptr;
  ASSERT_EQ(KeyNew(&key), kOk);
  Bytes keyBytes(16, 1);
  ByteItem keyItem{keyBytes.data(), 16};
  ASSERT_EQ(KeySetInfo(key, KeyItemInfoType, &keyItem), kOk);
  // The list ends with a null pointer and offers a single method of another type, so the search
  // has to run to the end and fail.
  const AlgorithmMethod *const none[] = {&AesCbc128EncryptMethod, nullptr};
  EXPECT_EQ(AlgEncryptInit(object_, key, none, nullptr), kErrNoMethod);
  KeyFree(&key);
}

// Lets the encoding fail at a later allocation on each pass and checks that freeing the object
// returns everything, including half-built results.
TEST_F(EncodedTypes, DecodeFailuresAllocateNothingThatOutlivesTheObject) {
  RecordingAllocator rec;
  AlgorithmObject *o = nullptr;
  for (int k = 1; k < 30; ++k) {
    ASSERT_EQ(AlgNew(&o), kOk);
    Bytes iv = Hex(kIv16);
    ASSERT_EQ(AlgSetInfo(o, AesCbcPad128InfoType, iv.data()), kOk);
    // Armed after the plain IV is set, so only allocations made by the encoding are made to fail.
    rec.failAfter(k);
    void *out = nullptr;
    int32_t rc = AlgGetInfo(&out, o, AesCbc128EncodedInfoType);
    rec.failAfter(0);
    AlgFree(&o);
    // The fixture's own object was created before rec, so it does not count here.
    EXPECT_EQ(rec.live(), 0u) << k;
    // Success means the failure point now lies beyond the last allocation, so there are no further
    // steps to try.
    if (rc == kOk) break;
    EXPECT_EQ(rc, kErrNoMemory) << k;
  }
}

// Checks both ends of the number range: 1 and 33 give a type, while 0 and 34 give a null function
// and not a read outside the table.
TEST(EncodedCipherTypes, ByAlgorithmNumber) {
  const AlgorithmInfoType *t = nullptr;
  ASSERT_NE(EncodedCipherTypeByNumber(1), nullptr);
  // The lookup returns a function that stores the type's address through its argument, so it is
  // called before the comparison.
  EncodedCipherTypeByNumber(1)(&t);
  EXPECT_EQ(t, &AesCbc128EncodedType);
  EncodedCipherTypeByNumber(33)(&t);
  EXPECT_EQ(t, &Rc5CbcPadEncodedType);
  EXPECT_EQ(EncodedCipherTypeByNumber(34), nullptr);
  EXPECT_EQ(EncodedCipherTypeByNumber(0), nullptr);
}

} // namespace

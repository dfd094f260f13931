// The random generator against an independent model of FIPS 186-2 built on
// OpenSSL's SHA-1 and its compression function.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstring>

#include "api.h"
#include "codes.h"
#include "platform_control.h"
#include "recording_allocator.h"
#include "random_generator.h"
#include "rng_primitives.h"
#include "test_bytes.h"

using namespace qxcrypto;
using qxcrypto::test::Bytes;
using qxcrypto::test::Hex;

namespace {

Bytes Concat(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes Sha1(const Bytes &data) {
  Bytes out(20);
  SHA1(data.data(), data.size(), out.data());
  return out;
}

// G(c): one compression of c padded with zeros, from the standard start.
Bytes ModelG(const Bytes &c) {
  SHA_CTX ctx;
  SHA1_Init(&ctx);
  uint8_t block[64] = {};
  std::memcpy(block, c.data(), c.size());
  SHA1_Transform(&ctx, block);
  uint32_t h[5] = {ctx.h0, ctx.h1, ctx.h2, ctx.h3, ctx.h4};
  Bytes out;
  for (uint32_t w : h)
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(w >> s));
  return out;
}

// value := (value + x + 1) mod 2^(8 size), x at the low end.
void ModelAdvance(Bytes &value, const Bytes &x) {
  unsigned carry = 1;
  for (size_t k = 0; k < value.size(); ++k) {
    size_t i = value.size() - 1 - k;
    unsigned sum = value[i] + carry + (k < x.size() ? x[x.size() - 1 - k] : 0);
    value[i] = uint8_t(sum);
    carry = sum >> 8;
  }
}

Bytes ModelBlocks(Bytes &xval, size_t length) {
  Bytes out;
  while (out.size() < length) {
    Bytes x = ModelG(xval);
    out.insert(out.end(), x.begin(), x.begin() + std::min<size_t>(20, length - out.size()));
    ModelAdvance(xval, x);
  }
  return out;
}

class RandomGenerator : public ::testing::Test {
protected:
  void TearDown() override {
    AlgFree(&object_);
    PlatResetState();
  }
  // A generator seeded from a known system pattern.
  void Make(const Bytes &systemSeed, const RandomParams *params = nullptr) {
    PlatSetRandomPattern(systemSeed.data(), DWORD(systemSeed.size()));
    ASSERT_EQ(RandomObjectMake(&object_, params, nullptr), kOk);
  }
  Bytes Generate(uint32_t n) {
    Bytes out(n);
    EXPECT_EQ(RandomObjectGenerate(object_, out.data(), n, nullptr), kOk);
    return out;
  }
  AlgorithmObject *object_ = nullptr;
  const Bytes seed_ = Hex("000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F");
};

TEST(RngPrimitives, GOfTheZeroBlock) {
  Sha1Context context;
  uint8_t zero[20] = {}, out[20];
  ASSERT_EQ(RngG(&context, nullptr, zero, 20, out), 0);
  EXPECT_EQ(Bytes(out, out + 20), Hex("92b404e556588ced6c1acd4ebf053f6809f73a93"));
  // The context is left ready for a fresh message.
  Sha1Update(&context, reinterpret_cast<const uint8_t *>("abc"), 3);
  Sha1Final(&context, out);
  EXPECT_EQ(Bytes(out, out + 20), Hex("a9993e364706816aba3e25717850c26c9cd0d89d"));
  // With a chaining value t: two compressions chained equal SHA-1's own chain.
  Bytes c = Hex("6162638000000000000000000000000000000000");
  ASSERT_EQ(RngG(&context, Hex("67452301EFCDAB8998BADCFE10325476C3D2E1F0").data(), c.data(), 20, out), 0);
  EXPECT_EQ(Bytes(out, out + 20), ModelG(c));
  EXPECT_EQ(RngG(&context, nullptr, zero, 65, out), kMethodBadData);
}

TEST(RngPrimitives, BigEndianWords) {
  uint32_t w = 0;
  const uint8_t bytes[4] = {0x12, 0x34, 0x56, 0x78};
  LoadBigEndianWord(&w, bytes);
  EXPECT_EQ(w, 0x12345678u);
  uint32_t words[2] = {0x01020304, 0xA0B0C0D0};
  uint8_t out[8];
  StoreBigEndianWords(out, words, 2);
  EXPECT_EQ(Bytes(out, out + 8), Hex("01020304A0B0C0D0"));
}

TEST_F(RandomGenerator, SequenceMatchesTheModel) {
  Make(seed_);
  Bytes xkey = Sha1(seed_);
  // 45 bytes: three blocks, 45 bytes of them; the next request starts a block.
  Bytes first = Generate(45);
  Bytes expect = ModelBlocks(xkey, 60);
  EXPECT_EQ(first, Bytes(expect.begin(), expect.begin() + 45));
  EXPECT_EQ(Generate(20), ModelBlocks(xkey, 20));
  // Seeding after a generate puts the key in use in front of the new bytes.
  Bytes more = Hex("DEADBEEF");
  ASSERT_EQ(RandomObjectSeed(object_, more.data(), uint32_t(more.size()), nullptr), kOk);
  xkey = Sha1(Concat(xkey, more));
  EXPECT_EQ(Generate(33), ModelBlocks(xkey, 33));
  // A seed of no bytes still replaces the key by the hash of what was fed.
  ASSERT_EQ(RandomObjectSeed(object_, more.data(), 0, nullptr), kOk);
  xkey = Sha1(xkey);
  EXPECT_EQ(Generate(20), ModelBlocks(xkey, 20));
  Bytes none(0);
  EXPECT_EQ(RandomObjectGenerate(object_, none.data(), 0, nullptr), kOk);
}

TEST_F(RandomGenerator, SeedsBeforeTheFirstGenerateAreHashedTogether) {
  Make(seed_);
  Bytes extra = Hex("0102030405");
  ASSERT_EQ(RandomObjectSeed(object_, extra.data(), uint32_t(extra.size()), nullptr), kOk);
  Bytes xkey = Sha1(Concat(seed_, extra));
  EXPECT_EQ(Generate(40), ModelBlocks(xkey, 40));
}

TEST_F(RandomGenerator, SameSeedSameOutputOtherSeedOtherOutput) {
  Make(seed_);
  Bytes a = Generate(20);
  AlgorithmObject *second = nullptr;
  PlatSetRandomPattern(seed_.data(), DWORD(seed_.size()));
  ASSERT_EQ(RandomObjectMake(&second, nullptr, nullptr), kOk);
  Bytes b(20);
  ASSERT_EQ(RandomObjectGenerate(second, b.data(), 20, nullptr), kOk);
  EXPECT_EQ(a, b);
  AlgFree(&second);
  Bytes other = seed_;
  other[31] ^= 1;
  PlatSetRandomPattern(other.data(), DWORD(other.size()));
  ASSERT_EQ(RandomObjectMake(&second, nullptr, nullptr), kOk);
  ASSERT_EQ(RandomObjectGenerate(second, b.data(), 20, nullptr), kOk);
  EXPECT_NE(a, b);
  AlgFree(&second);
}

TEST_F(RandomGenerator, HostSeededGeneratorsDiffer) {
  AlgorithmObject *a = nullptr, *b = nullptr;
  ASSERT_EQ(RandomObjectMake(&a, nullptr, nullptr), kOk);
  ASSERT_EQ(RandomObjectMake(&b, nullptr, nullptr), kOk);
  Bytes x(32), y(32);
  ASSERT_EQ(RandomObjectGenerate(a, x.data(), 32, nullptr), kOk);
  ASSERT_EQ(RandomObjectGenerate(b, y.data(), 32, nullptr), kOk);
  EXPECT_NE(x, y);
  AlgFree(&a);
  AlgFree(&b);
}

TEST_F(RandomGenerator, FailingSystemSourceMakesNoGenerator) {
  PlatSetRandomFailure(TRUE);
  object_ = reinterpret_cast<AlgorithmObject *>(&object_);
  EXPECT_EQ(RandomObjectMake(&object_, nullptr, nullptr), kErrMethodFailed);
  EXPECT_EQ(object_, nullptr);
}

TEST_F(RandomGenerator, XseedDrivesTheOutput) {
  Bytes xseed(33);
  for (size_t i = 0; i < xseed.size(); ++i) xseed[i] = uint8_t(0xA0 + i);
  RandomParams params{nullptr, 0, xseed.data(), uint32_t(xseed.size())};
  Make(seed_, &params);
  Bytes xkey = Sha1(seed_);
  Bytes xval = xseed;
  for (int i = 0; i < 20; ++i) xval[i] ^= xkey[i];
  EXPECT_EQ(Generate(50), ModelBlocks(xval, 50));
  // Each request folds the unchanged key into the stored XSEED again.
  for (int i = 0; i < 20; ++i) xval[i] ^= xkey[i];
  EXPECT_EQ(Generate(20), ModelBlocks(xval, 20));
}

TEST_F(RandomGenerator, RefusedParametersAndMisuse) {
  uint8_t bytes[65] = {};
  for (uint32_t length : {19u, 65u, 1u}) {
    AlgorithmObject *o = nullptr;
    ASSERT_EQ(AlgNew(&o), kOk);
    RandomParams params{nullptr, 0, bytes, length};
    EXPECT_EQ(AlgSetInfo(o, RandomInfoType, &params), kErrBadInfo) << length;
    AlgFree(&o);
  }
  AlgorithmObject *o = nullptr;
  ASSERT_EQ(AlgNew(&o), kOk);
  ASSERT_EQ(AlgSetInfo(o, RandomInfoType, nullptr), kOk);
  uint8_t out[4];
  EXPECT_EQ(RandomObjectSeed(o, out, 4, nullptr), kErrRandomNotInitialised);
  EXPECT_EQ(RandomObjectGenerate(o, out, 4, nullptr), kErrRandomNotInitialised);
  const AlgorithmMethod *const empty[] = {nullptr};
  EXPECT_EQ(RandomObjectInit(o, empty, nullptr), kErrNoMethod);
  // Without any seed the key is zero: G of the zero block comes first.
  ASSERT_EQ(RandomObjectInit(o, RandomChooser, nullptr), kOk);
  Bytes first(20);
  ASSERT_EQ(RandomObjectGenerate(o, first.data(), 20, nullptr), kOk);
  EXPECT_EQ(first, Hex("92b404e556588ced6c1acd4ebf053f6809f73a93"));
  AlgFree(&o);
  AlgorithmObject forged{};
  forged.state = kAlgorithmTag;  // but no self reference
  EXPECT_EQ(RandomObjectGenerate(&forged, out, 4, nullptr), kErrBadRandomObject);
  EXPECT_EQ(RandomObjectInit(nullptr, RandomChooser, nullptr), kErrBadRandomObject);
}

TEST_F(RandomGenerator, ModulusKeepsOutputsInRange) {
  // q = 2^80 + 13 (11 bytes), outputs of 11 bytes; and a one-byte q = 7.
  Bytes q = Hex("010000000000000000000D");
  RandomParams params{q.data(), uint32_t(q.size()), nullptr, 0};
  Make(seed_, &params);
  Bytes xkey = Sha1(seed_);
  for (int i = 0; i < 50; ++i) {
    Bytes raw = ModelBlocks(xkey, 11);
    Bytes out = Generate(11);
    ASSERT_EQ(out.size(), 11u);
    // Expected: (raw mod (q - 1)) + 1, computed on 128-bit integers.
    unsigned __int128 w = 0, qm1 = 0;
    for (uint8_t b : raw) w = (w << 8) | b;
    for (uint8_t b : q) qm1 = (qm1 << 8) | b;
    qm1 -= 1;
    unsigned __int128 expect = w % qm1 + 1, got = 0;
    for (uint8_t b : out) got = (got << 8) | b;
    EXPECT_EQ(got, expect);
    EXPECT_GE(got, 1u);
    EXPECT_LE(got, qm1);
  }
  AlgFree(&object_);
  Bytes seven{7};
  RandomParams small{seven.data(), 1, nullptr, 0};
  Make(seed_, &small);
  for (int i = 0; i < 50; ++i) {
    Bytes out = Generate(3);  // leading zero bytes kept: exactly 3 bytes
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    EXPECT_GE(out[2], 1);
    EXPECT_LE(out[2], 6);
  }
  AlgFree(&object_);
  Bytes one{1};
  RandomParams bad{one.data(), 1, nullptr, 0};
  Make(seed_, &bad);
  Bytes out(4);
  EXPECT_EQ(RandomObjectGenerate(object_, out.data(), 4, nullptr), kErrMethodFailed);
}

// Every block of a generator with modulus and XSEED is wiped and freed, also
// across a second init, and an allocation failure anywhere leaves no block.
TEST_F(RandomGenerator, BlocksAreWipedAndFreed) {
  Bytes q = Hex("0100000000000000000000000000000001"), xseed(24, 0x5A);
  RandomParams params{q.data(), uint32_t(q.size()), xseed.data(), uint32_t(xseed.size())};
  PlatSetRandomPattern(seed_.data(), DWORD(seed_.size()));
  {
    qxcrypto_test::RecordingAllocator rec;
    ASSERT_EQ(RandomObjectMake(&object_, &params, nullptr), kOk);
    Generate(40);
    ASSERT_EQ(RandomObjectInit(object_, RandomChooser, nullptr), kOk);
    Generate(40);
    AlgFree(&object_);
    EXPECT_EQ(rec.live(), 0u);
    for (auto &f : rec.freed()) EXPECT_TRUE(f.wiped) << f.userBytes;
  }
  for (int n = 1; n < 40; ++n) {
    qxcrypto_test::RecordingAllocator rec;
    rec.failAfter(n);
    AlgorithmObject *o = nullptr;
    int32_t rc = RandomObjectMake(&o, &params, nullptr);
    if (rc == kOk) {
      Bytes out(40);
      rc = RandomObjectGenerate(o, out.data(), 40, nullptr);
      EXPECT_TRUE(rc == kOk || rc == kErrNoMemory || rc == kErrMethodFailed) << n << " " << rc;
      AlgFree(&o);
    } else {
      EXPECT_EQ(rc, kErrNoMemory) << n;
      EXPECT_EQ(o, nullptr);
    }
    EXPECT_EQ(rec.live(), 0u) << n;
  }
}

} // namespace

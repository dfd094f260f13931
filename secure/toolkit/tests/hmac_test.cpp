/*
 * Tests HMAC-SHA1 through the general digest calls: an algorithm object gets its HMAC parameters,
 * a key object gets its bytes, and init, update and final then produce the MAC. The Mac helper
 * ties these two objects together and hands back return codes, so tests can follow both good and
 * refused paths. Results are compared with fixed vectors and with OpenSSL. Further tests cover the
 * encoded algorithm identifier, the refusal to export the inner digest state, and the wiping of
 * memory when objects are freed.
 */
#include <gtest/gtest.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <string>
#include <vector>

#include "api.h"
#include "codes.h"
#include "digest.h"
#include "hmac.h"
#include "recording_allocator.h"

using namespace qxcrypto;

namespace {

using Bytes = std::vector<uint8_t>;

// Takes two characters at a time, so the text must be plain hex without spaces; a single digit
// left at the end is dropped.
Bytes FromHex(const std::string &hex) {
  Bytes b;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) b.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return b;
}
Bytes FromText(const std::string &s) { return Bytes(s.begin(), s.end()); }

// One HMAC-SHA1 object with its key.
class Mac {
public:
  // Uses EXPECT because the ASSERT macros return from the function and cannot be used in a
  // constructor. The digest can be replaced to build an object whose parameters are accepted but
  // whose init fails.
  explicit Mac(const Bytes &key, InfoTypeFunction digest = Sha1InfoType) {
    EXPECT_EQ(AlgNew(&alg_), kOk);
    EXPECT_EQ(KeyNew(&key_), kOk);
    ByteItem item{const_cast<uint8_t *>(key.data()), uint32_t(key.size())};
    EXPECT_EQ(KeySetInfo(key_, KeyItemInfoType, &item), kOk);
    HmacParams params{digest, nullptr};
    EXPECT_EQ(AlgSetInfo(alg_, HmacInfoType, &params), kOk);
  }
  ~Mac() {
    AlgFree(&alg_);
    KeyFree(&key_);
  }
  // Returns the code unchecked, since some tests expect init to be refused.
  int32_t Init() { return AlgDigestInit(alg_, key_, MacChooser, nullptr); }
  int32_t Update(const Bytes &data) { return AlgDigestUpdate(alg_, data.data(), uint32_t(data.size()), nullptr); }
  // The buffer has exactly the room announced to the library. Afterwards it is cut to the reported
  // length, or emptied on failure, so a refused final never leaves zero bytes that look like a
  // MAC.
  int32_t Final(Bytes &out, uint32_t room = 20) {
    out.assign(room, 0);
    uint32_t n = 0;
    int32_t rc = AlgDigestFinal(alg_, out.data(), &n, room, nullptr);
    out.resize(rc == kOk ? n : 0);
    return rc;
  }
  // Runs a full init, update and final cycle.
  Bytes Compute(const Bytes &data) {
    Bytes out;
    EXPECT_EQ(Init(), kOk);
    EXPECT_EQ(Update(data), kOk);
    EXPECT_EQ(Final(out), kOk);
    return out;
  }
  AlgorithmObject *alg_ = nullptr;
  KeyObject *key_ = nullptr;
};

// Independent reference value. 20 bytes is the SHA-1 output size, and HMAC reports the length it
// wrote in n.
Bytes OpenSslHmac(const Bytes &key, const Bytes &data) {
  unsigned char out[20];
  unsigned int n = 0;
  HMAC(EVP_sha1(), key.data(), int(key.size()), data.data(), data.size(), out, &n);
  return Bytes(out, out + n);
}

TEST(Hmac, Rfc2202Cases) {
  // Key lengths are 20, 4, 20, 25, 20, 80 and 80 bytes. The last two exceed the 64-byte SHA-1
  // block, so the key itself is hashed before use.
  struct Case { Bytes key, data; std::string mac; };
  const Case cases[] = {
      {Bytes(20, 0x0b), FromText("Hi There"), "b617318655057264e28bc0b6fb378c8ef146be00"},
      {FromText("Jefe"), FromText("what do ya want for nothing?"), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {Bytes(20, 0xaa), Bytes(50, 0xdd), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      {FromHex("0102030405060708090a0b0c0d0e0f10111213141516171819"), Bytes(50, 0xcd),
       "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
      {Bytes(20, 0x0c), FromText("Test With Truncation"), "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
      {Bytes(80, 0xaa), FromText("Test Using Larger Than Block-Size Key - Hash Key First"),
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {Bytes(80, 0xaa), FromText("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"),
       "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
  };
  int number = 1;
  for (const Case &c : cases) {
    Mac mac(c.key);
    EXPECT_EQ(mac.Compute(c.data), FromHex(c.mac)) << "case " << number++;
  }
}

TEST(Hmac, BlockSizedKeysAndOpenSsl) {
  Bytes data = FromText("message over which the code is computed");
  Bytes key64(64), key65(65);
  // 64 bytes is the longest key used without hashing; 65 is the shortest that is hashed. The two
  // lengths together fix the boundary.
  for (size_t i = 0; i < 64; ++i) key64[i] = uint8_t(i * 3 + 1);
  for (size_t i = 0; i < 65; ++i) key65[i] = uint8_t(i * 5);
  Mac a(key64);
  EXPECT_EQ(a.Compute(data), OpenSslHmac(key64, data));
  // A 65-byte key is hashed first: same MAC as with its SHA-1 digest as key.
  Bytes hashed(20);
  SHA1(key65.data(), key65.size(), hashed.data());
  Mac b(key65), c(hashed);
  Bytes viaLong = b.Compute(data);
  EXPECT_EQ(viaLong, c.Compute(data));
  EXPECT_EQ(viaLong, OpenSslHmac(key65, data));
}

TEST(Hmac, UpdateAfterFinalStartsANewMac) {
  Bytes key = FromText("key"), one = FromText("first part"), two = FromText("second part");
  Mac mac(key);
  Bytes out;
  ASSERT_EQ(mac.Init(), kOk);
  ASSERT_EQ(mac.Update(one), kOk);
  ASSERT_EQ(mac.Final(out), kOk);
  EXPECT_EQ(out, OpenSslHmac(key, one));
  // No init in between: a final leaves the object ready for another message under the same key,
  // and nothing of the first message may enter the second MAC.
  ASSERT_EQ(mac.Update(two), kOk);
  ASSERT_EQ(mac.Final(out), kOk);
  EXPECT_EQ(out, OpenSslHmac(key, two));
  // A final straight after a final is the MAC of the empty message.
  ASSERT_EQ(mac.Final(out), kOk);
  EXPECT_EQ(out, OpenSslHmac(key, {}));
}

TEST(Hmac, SmallRoomIsRefusedAndTheMacSurvives) {
  Bytes key = FromText("Jefe"), data = FromText("what do ya want for nothing?");
  Mac mac(key);
  Bytes out;
  ASSERT_EQ(mac.Init(), kOk);
  ASSERT_EQ(mac.Update(data), kOk);
  // 19 is one byte short of the MAC. The next final gives the right value without a new update, so
  // the refusal must come before the running state is consumed.
  EXPECT_EQ(mac.Final(out, 19), kErrOutputTooSmall);
  ASSERT_EQ(mac.Final(out, 20), kOk);
  EXPECT_EQ(out, FromHex("effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"));
}

TEST(Hmac, RefusedKeysDigestsAndObjects) {
  {
    // The constructor still expects KeySetInfo to succeed with zero bytes; the empty key is
    // refused only at init.
    Mac empty(Bytes{});
    EXPECT_EQ(empty.Init(), kErrKeyRefused);
  }
  {
    Mac second(FromText("k"), Md5IdInfoType);  // accepted as HMAC digest, no method serves it
    EXPECT_EQ(second.Init(), kErrNoMethod);
  }
  AlgorithmObject *alg = nullptr;
  ASSERT_EQ(AlgNew(&alg), kOk);
  // HMAC cannot serve as its own digest. Unlike the MD5 case above, this is refused when the
  // parameters are set.
  HmacParams notADigest{HmacInfoType, nullptr};
  EXPECT_EQ(AlgSetInfo(alg, HmacInfoType, &notADigest), kErrBadInfo);
  AlgFree(&alg);
  ASSERT_EQ(AlgNew(&alg), kOk);
  HmacParams sha1{Sha1InfoType, nullptr};
  ASSERT_EQ(AlgSetInfo(alg, HmacInfoType, &sha1), kOk);
  // No key object and a key object without key bytes are told apart by different codes.
  EXPECT_EQ(AlgDigestInit(alg, nullptr, MacChooser, nullptr), kErrBadKeyObject);
  KeyObject *key = nullptr;
  ASSERT_EQ(KeyNew(&key), kOk);
  EXPECT_EQ(AlgDigestInit(alg, key, MacChooser, nullptr), kErrNoKeyInfo);
  KeyFree(&key);
  AlgFree(&alg);
}

TEST(Hmac, EncodedIdentifier) {
  // 14 bytes in all: a SEQUENCE header with length 12, a 10-byte object identifier element and the
  // two-byte NULL.
  const Bytes identifier = FromHex("300c06082b06010505080102" "0500");
  AlgorithmObject *alg = nullptr;
  ASSERT_EQ(AlgNew(&alg), kOk);
  Bytes wrong = identifier;
  // Index 11 is the last byte of the object identifier, changed from 02 to 03. The structure stays
  // well formed, so the refusal must come from comparing the identifier.
  wrong[11] = 0x03;
  ByteItem bad{wrong.data(), uint32_t(wrong.size())};
  EXPECT_EQ(AlgSetInfo(alg, HmacEncodedInfoType, &bad), kErrBadInfo);
  ByteItem good{const_cast<uint8_t *>(identifier.data()), uint32_t(identifier.size())};
  // Set on the object that has just refused the wrong bytes, so a failed attempt must leave it
  // usable.
  ASSERT_EQ(AlgSetInfo(alg, HmacEncodedInfoType, &good), kOk);
  KeyObject *key = nullptr;
  ASSERT_EQ(KeyNew(&key), kOk);
  Bytes k = FromText("Jefe"), data = FromText("what do ya want for nothing?");
  ByteItem item{k.data(), uint32_t(k.size())};
  ASSERT_EQ(KeySetInfo(key, KeyItemInfoType, &item), kOk);
  ASSERT_EQ(AlgDigestInit(alg, key, MacChooser, nullptr), kOk);
  ASSERT_EQ(AlgDigestUpdate(alg, data.data(), uint32_t(data.size()), nullptr), kOk);
  uint8_t out[20];
  uint32_t n = 0;
  ASSERT_EQ(AlgDigestFinal(alg, out, &n, 20, nullptr), kOk);
  EXPECT_EQ(Bytes(out, out + n), FromHex("effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"));
  KeyFree(&key);
  AlgFree(&alg);

  // Getting the encoded form of an HMAC object yields the 14 bytes; over the
  // second digest it is refused.
  for (InfoTypeFunction digest : {Sha1InfoType, Md5IdInfoType}) {
    ASSERT_EQ(AlgNew(&alg), kOk);
    HmacParams params{digest, nullptr};
    ASSERT_EQ(AlgSetInfo(alg, HmacInfoType, &params), kOk);
    void *got = nullptr;
    int32_t rc = AlgGetInfo(&got, alg, HmacEncodedInfoType);
    if (digest == Sha1InfoType) {
      ASSERT_EQ(rc, kOk);
      auto *bytes = static_cast<ByteItem *>(got);
      // Compared while the object still exists, before AlgFree below.
      EXPECT_EQ(Bytes(bytes->data, bytes->data + bytes->length), identifier);
    } else {
      EXPECT_EQ(rc, kErrBadInfo);
    }
    AlgFree(&alg);
  }
}

TEST(Hmac, InnerDigestStateIsNotExported) {
  Mac mac(FromText("secret key"));
  ASSERT_EQ(mac.Init(), kOk);
  ASSERT_EQ(mac.Update(FromText("data")), kOk);
  ByteItem state{};
  // The digest state inside a running HMAC depends on the key. The call must refuse and leave the
  // caller's item untouched.
  EXPECT_EQ(AlgGetDigestState(mac.alg_, &state), kErrWrongFamily);
  EXPECT_EQ(state.data, nullptr);
}

TEST(Hmac, KeyAndContextsAreWipedWhenFreed) {
  qxcrypto_test::RecordingAllocator rec;
  {
    // An 80-byte key takes the path that hashes the key first, so the blocks used there are
    // checked too. The inner scope frees both objects before the counts are read.
    Mac mac(Bytes(80, 0xaa));
    EXPECT_EQ(mac.Compute(FromText("data")).size(), 20u);
  }
  EXPECT_EQ(rec.live(), 0u);
  for (auto &f : rec.freed()) EXPECT_TRUE(f.wiped) << f.userBytes << "-byte block freed unwiped";
}

} // namespace

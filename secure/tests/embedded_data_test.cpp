// Embedded-data encryption: the argument checks, the wrapping-key setting,
// the bytes against OpenSSL, and the toolkit's blocks on every failure path.
#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <cstring>
#include <vector>

#include "../toolkit/tests/recording_allocator.h"
#include "embedded_data.h"
#include "machine_root.h"
#include "openssl_oracle.h"
#include "secdat_module.h"

namespace {

using qxsectest::Bytes;
using qxsectest::Hex;

// Encrypts fixed-size records and compares the result with the same steps done by OpenSSL. A
// record of 89 bytes is padded with zeros to 96; the 16-byte key, encrypted under the wrapping key
// from the registry, gives the working key that encrypts the padded record, and SHA-1 of the
// padded clear record is the digest. EmbeddedDataTest goes through the loaded library's export,
// while EmbeddedDataCoreTest calls the core function directly so that the recording allocator sees
// its blocks. SetWrappingKey has to run before the call that should find the key.
const Bytes kIv = Hex("a7c95e08fb3d6e41c82f907d5ba3e619");
const Bytes kWrapping = Hex("000102030405060708090a0b0c0d0e0f");

// Writes the setting "EmbeddedDataKey" with a type and bytes.
void SetWrappingKey(DWORD type, const Bytes &bytes) {
  HKEY key = nullptr;
  // A failed ASSERT leaves only this helper; the calling test records the failure but runs on.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, TEXT("SOFTWARE\\Varnoth\\qxsecdat"), 0, nullptr, 0, KEY_WRITE,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, TEXT("EmbeddedDataKey"), 0, type, bytes.data(), DWORD(bytes.size())),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  // Values wrap at 256 and step by 7: seed 1 gives 1, 8, 15. Different seeds keep the record and
  // the key apart.
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 7);
  return b;
}

// Output of one call: result, buffers and lengths.
struct Call {
  BOOL result = 0;
  // The 0xEE fill tells an untouched buffer from one that was cleared to zero.
  Bytes out = Bytes(96, 0xEE), digest = Bytes(20, 0xEE);
  DWORD outLength = 96, digestLength = 20;
};

class EmbeddedDataTest : public qxsectest::SecDatTest {
protected:
  Call Run(const Bytes &record, const Bytes &key, DWORD reserved = 0) {
    Call c;
    c.result = embedded(reserved, record.data(), DWORD(record.size()), key.data(), DWORD(key.size()),
                        c.out.data(), &c.outLength, c.digest.data(), &c.digestLength);
    return c;
  }
};

TEST_F(EmbeddedDataTest, BadArgumentsWriteNothing) {
  // A usable wrapping key is in place, so a refusal can come only from the argument under test.
  SetWrappingKey(REG_BINARY, kWrapping);
  // One byte longer than the accepted 89 and 16, so the cases with 90 and 17 still point at real
  // memory.
  const Bytes record = Pattern(90, 1), key = Pattern(17, 2);
  struct Case {
    const char *name;
    DWORD reserved, recordLength, keyLength, outCapacity, digestCapacity;
  };
  // Each row departs in one value from the accepted set of 0, 89, 16, 96 and 20, and tries lengths
  // one below and one above.
  const Case cases[] = {{"record 88", 0, 88, 16, 96, 20},  {"record 90", 0, 90, 16, 96, 20},
                        {"key 15", 0, 89, 15, 96, 20},     {"key 17", 0, 89, 17, 96, 20},
                        {"output 95", 0, 89, 16, 95, 20},  {"output 97", 0, 89, 16, 97, 20},
                        {"digest 19", 0, 89, 16, 96, 19},  {"digest 21", 0, 89, 16, 96, 21},
                        {"reserved 1", 1, 89, 16, 96, 20}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Sized for the largest capacity claimed, 97 and 21, so a stray write would land inside the
    // vectors and be seen.
    Bytes out(97, 0xEE), digest(21, 0xEE);
    DWORD outLength = c.outCapacity, digestLength = c.digestCapacity;
    EXPECT_EQ(embedded(c.reserved, record.data(), c.recordLength, key.data(), c.keyLength, out.data(), &outLength,
                       digest.data(), &digestLength),
              0);
    EXPECT_EQ(out, Bytes(97, 0xEE));
    EXPECT_EQ(digest, Bytes(21, 0xEE));
    EXPECT_EQ(outLength, c.outCapacity);
    EXPECT_EQ(digestLength, c.digestCapacity);
  }
  DWORD outLength = 96, digestLength = 20;
  Bytes out(96), digest(20);
  EXPECT_EQ(embedded(0, nullptr, 89, key.data(), 16, out.data(), &outLength, digest.data(), &digestLength), 0);
  EXPECT_EQ(embedded(0, record.data(), 89, key.data(), 16, out.data(), nullptr, digest.data(), &digestLength), 0);
}

TEST_F(EmbeddedDataTest, WithoutAUsableWrappingKeyNothingIsEncrypted) {
  const Bytes record = Pattern(89, 3), key = Pattern(16, 4);
  struct Case {
    const char *name;
    DWORD type;
    Bytes value;  // empty: no value
  };
  // The order matters: the row without a value must come first, since later rows leave theirs in
  // the registry and only overwrite it. The REG_SZ row holds exactly 16 bytes, so its type alone
  // gets it refused.
  const Case cases[] = {{"no value", 0, {}},
                        {"15 bytes", REG_BINARY, Pattern(15, 5)},
                        {"17 bytes", REG_BINARY, Pattern(17, 5)},
                        {"REG_SZ", REG_SZ, Bytes{'a', 0, 'b', 0, 'c', 0, 'd', 0, 'e', 0, 'f', 0, 'g', 0, 0, 0}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.value.empty()) SetWrappingKey(c.type, c.value);
    Call call = Run(record, key);
    EXPECT_EQ(call.result, 0);
    // Unlike a bad argument, a failure past the argument checks clears both buffers and sets both
    // lengths to 0.
    EXPECT_EQ(call.out, Bytes(96, 0));
    EXPECT_EQ(call.digest, Bytes(20, 0));
    EXPECT_EQ(call.outLength, 0u);
    EXPECT_EQ(call.digestLength, 0u);
  }
}

TEST_F(EmbeddedDataTest, MatchesOpenSsl) {
  SetWrappingKey(REG_BINARY, kWrapping);
  const EVP_CIPHER *aes = EVP_aes_128_cbc();
  for (uint8_t seed : {uint8_t(0x10), uint8_t(0xA0)}) {
    SCOPED_TRACE(int(seed));
    const Bytes record = Pattern(89, seed), key = Pattern(16, uint8_t(seed + 1));
    Bytes padded = record;
    // 89 bytes plus 7 zeros fill six AES blocks, so no further padding is needed.
    padded.resize(96, 0);
    // The last argument turns the cipher's own padding off; with it on, the 16-byte key would come
    // out as 32 bytes and could not serve as an AES-128 key.
    Bytes working = qxsectest::Cbc(aes, kWrapping, kIv, key, true, false);
    ASSERT_EQ(working.size(), 16u);
    Bytes cipher = qxsectest::Cbc(aes, working, kIv, padded, true, false);
    Bytes digest(20);
    // The digest covers the clear record with its zero padding, not the ciphertext.
    SHA1(padded.data(), padded.size(), digest.data());

    Call call = Run(record, key);
    ASSERT_EQ(call.result, 1);
    EXPECT_EQ(call.outLength, 96u);
    EXPECT_EQ(call.digestLength, 20u);
    EXPECT_EQ(call.out, cipher);
    EXPECT_EQ(call.digest, digest);
    EXPECT_EQ(qxsectest::Cbc(aes, working, kIv, call.out, false, false), padded);
    // Nothing random goes in and the IV is fixed, so equal input must give equal output.
    Call again = Run(record, key);
    EXPECT_EQ(again.out, call.out);
    EXPECT_EQ(again.digest, call.digest);
  }
}

// Run in the library's core under the toolkit's recording allocator: every
// block is wiped and freed, and a failed allocation at any point gives a
// failure with zeroed buffers.
class EmbeddedDataCoreTest : public qxtest::MachineRootTest {};

TEST_F(EmbeddedDataCoreTest, EveryAllocationFailureLeavesNothingBehind) {
  SetWrappingKey(REG_BINARY, kWrapping);
  const Bytes record = Pattern(89, 6), key = Pattern(16, 7);
  auto run = [&](Call &c) {
    c.result = qxsec::EncryptEmbeddedRecord(0, record.data(), 89, key.data(), 16, c.out.data(), &c.outLength,
                                            c.digest.data(), &c.digestLength);
  };
  Call good;
  size_t allocations = 0;
  {
    // The recorder lives in its own block so that it is gone before the loop below sets up the
    // next one.
    qxcrypto_test::RecordingAllocator rec;
    run(good);
    ASSERT_TRUE(good.result);
    EXPECT_EQ(rec.live(), 0u);
    for (const auto &f : rec.freed()) EXPECT_TRUE(f.wiped) << f.userBytes;
    // No block is live here, so the number freed is also the number allocated, and it bounds the
    // failure loop.
    allocations = rec.freed().size();
  }
  // Guards the loop below: with a count of 0 it would check nothing and still pass.
  ASSERT_GT(allocations, 5u);
  for (size_t n = 1; n <= allocations; ++n) {
    SCOPED_TRACE(n);
    qxcrypto_test::RecordingAllocator rec;
    // Refuses the nth allocation. The last n must fail as well, so the core may not ignore even
    // its final allocation.
    rec.failAfter(int(n));
    Call c;
    run(c);
    EXPECT_FALSE(c.result);
    EXPECT_EQ(c.out, Bytes(96, 0));
    EXPECT_EQ(c.digest, Bytes(20, 0));
    EXPECT_EQ(c.outLength, 0u);
    EXPECT_EQ(c.digestLength, 0u);
    // Blocks obtained before the refused one must be released, and the loop below checks that they
    // were wiped first.
    EXPECT_EQ(rec.live(), 0u);
    for (const auto &f : rec.freed()) EXPECT_TRUE(f.wiped) << f.userBytes;
  }
}

} // namespace

// AES key set-up, both block forms and the CBC loops, against the published
// vectors and OpenSSL.
#include "aes.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <random>

#include "codes.h"
#include "processor.h"
#include "cbc_driver.h"
#include "test_bytes.h"

namespace qxcrypto {
namespace {

using test::Bytes;
using test::Hex;

// Ties a processor class to the block functions that key set-up is expected to choose for it; name
// only labels failure traces.
struct Form {
  const char* name;
  uint32_t cpuClass;
  AesBlockFunction encrypt;
  AesBlockFunction decrypt;
};

// Four classes but two implementations: the base class shares the table functions with Intel
// family 6, and both AMD classes use the MMX pair. The random test relies on there being exactly
// four entries.
const Form kForms[] = {
    {"table", CpuClassIntelFamily6, AesEncryptBlockTable, AesDecryptBlockTable},
    {"mmx", CpuClassAmdFamily6, AesEncryptBlockMmx, AesDecryptBlockMmx},
    {"mmx15", CpuClassAmdFamily15, AesEncryptBlockMmx, AesDecryptBlockMmx},
    {"base", CpuClassBase, AesEncryptBlockTable, AesDecryptBlockTable},
};

// Builds a key context for one direction, 0 to encrypt and 1 to decrypt, with the form forced by
// cpuClass and not by the machine running the test.
AesKeyContext Keyed(const Bytes& key, int32_t direction, uint32_t cpuClass) {
  AesKeyContext k;
  // A non-zero fill keeps a field that set-up forgets from passing as a valid zero.
  std::memset(&k, 0xA5, sizeof k);
  // EXPECT and not ASSERT, because a fatal assertion needs a function returning void.
  EXPECT_EQ(AesSetKeyForClass(&k, key.data(), static_cast<uint32_t>(key.size()), direction,
                              cpuClass),
            kMethodOk);
  return k;
}

// One AES-CBC method context as the method glue sets it up.
struct Cbc : test::CbcDriver {
  // Holds both the key schedule and the chaining state; the lambdas below refer to it through
  // this.
  AesCbcContext ctx;
  Cbc(const Bytes& key, const Bytes& iv, bool decrypting, int32_t mode, uint32_t cpuClass) {
    // Filled with a pattern so that the tests depend on what key set-up and AesCbcInit write, not
    // on memory that happens to be zero.
    std::memset(&ctx, 0x5A, sizeof ctx);
    EXPECT_EQ(AesSetKeyForClass(&ctx.key, key.data(), static_cast<uint32_t>(key.size()),
                                decrypting ? 1 : 0, cpuClass),
              kMethodOk);
    AesCbcInit(&ctx, iv.data(), mode);
    if (decrypting) {
      // The base driver calls update and final without knowing the direction; the constructor
      // binds them to the decrypting or encrypting functions here.
      update = [this](uint8_t* out, uint32_t* n, uint32_t cap, const uint8_t* in, uint32_t len) {
        return AesCbcDecryptUpdate(&ctx, &ctx.key, ctx.key.decryptBlock, out, n, cap, in, len);
      };
      final = [this](uint8_t* out, uint32_t* n, uint32_t cap) {
        return AesCbcDecryptFinal(&ctx, &ctx.key, ctx.key.decryptBlock, out, n, cap);
      };
    } else {
      update = [this](uint8_t* out, uint32_t* n, uint32_t cap, const uint8_t* in, uint32_t len) {
        return AesCbcEncryptUpdate(&ctx, &ctx.key, ctx.key.encryptBlock, out, n, cap, in, len);
      };
      // Encryption has no output at the end, so the buffer is ignored and the length is set to 0
      // here. The result still tells whether a partial block was left.
      final = [this](uint8_t*, uint32_t* n, uint32_t) {
        *n = 0;
        return AesCbcEncryptFinal(&ctx);
      };
    }
  }
  // update and final capture this, so in a copy they would go on working on the context of the
  // original object.
  Cbc(const Cbc&) = delete;
};

// Reference result for the CBC tests. A key that is neither 16 nor 24 bytes long is taken as
// AES-256, so callers must pass one of the three real sizes.
Bytes OpenSslCbc(const Bytes& key, const Bytes& iv, const Bytes& in, bool encrypt) {
  const EVP_CIPHER* cipher = key.size() == 16   ? EVP_aes_128_cbc()
                             : key.size() == 24 ? EVP_aes_192_cbc()
                                                : EVP_aes_256_cbc();
  return test::OpenSslCbc(cipher, key, iv, in, encrypt);
}

// FIPS 197 appendix C.
struct BlockVector {
  const char* key;
  const char* plain;
  const char* cipher;
};
// One vector for each key size. Entry 0, with the 128-bit key, is also used by the schedule and
// processor class tests.
const BlockVector kFips197[] = {
    {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
     "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
};

// Crosses each form with each key size, first through the bare block functions and then through
// CBC, so a failure in the second part alone points at the chaining code.
TEST(AesBlock, Fips197VectorsThroughEveryForm) {
  for (const Form& form : kForms) {
    for (const BlockVector& v : kFips197) {
      SCOPED_TRACE(std::string(form.name) + " key " + v.key);
      const Bytes key = Hex(v.key), plain = Hex(v.plain), cipher = Hex(v.cipher);
      AesKeyContext enc = Keyed(key, 0, form.cpuClass);
      AesKeyContext dec = Keyed(key, 1, form.cpuClass);
      // Checked first and fatally: if set-up chose another function, the results below would be
      // credited to the wrong form.
      ASSERT_EQ(enc.encryptBlock, form.encrypt);
      ASSERT_EQ(dec.decryptBlock, form.decrypt);
      // A context is keyed for one direction only; the other slot must hold the refusing function
      // and not a leftover pointer.
      EXPECT_EQ(enc.decryptBlock, AesBlockUnkeyed);
      EXPECT_EQ(dec.encryptBlock, AesBlockUnkeyed);

      Bytes out(16);
      EXPECT_EQ(enc.encryptBlock(&enc, out.data(), plain.data()), kMethodOk);
      EXPECT_EQ(out, cipher);
      EXPECT_EQ(dec.decryptBlock(&dec, out.data(), out.data()), kMethodOk);  // in place
      EXPECT_EQ(out, plain);

      // One block of CBC with an all-zero vector is the plain block cipher.
      const Bytes zero(16, 0);
      // With a zero vector the first XOR changes nothing, and mode 0 holds no block back on
      // decryption, so one update already yields the whole result.
      Cbc e(key, zero, false, 0, form.cpuClass);
      Bytes ct;
      ASSERT_EQ(e.Update(plain, ct), kMethodOk);
      EXPECT_EQ(e.Final(ct), kMethodOk);
      EXPECT_EQ(ct, cipher);
      Cbc d(key, zero, true, 0, form.cpuClass);
      Bytes pt;
      ASSERT_EQ(d.Update(cipher, pt), kMethodOk);
      EXPECT_EQ(d.Final(pt), kMethodOk);
      EXPECT_EQ(pt, plain);
    }
  }
}

// Compares the decryption schedules of the two forms, checks both ends of the encryption schedule,
// and then checks which fields the MMX block function fills in.
TEST(AesBlock, MmxFormRecordsItsTablesAndWalksAReversedSchedule) {
  const Bytes key = Hex(kFips197[0].key);
  AesKeyContext table = Keyed(key, 1, CpuClassIntelFamily6);
  AesKeyContext mmx = Keyed(key, 1, CpuClassAmdFamily15);
  // Ten rounds use eleven round keys. Both forms hold the same 16-byte keys in opposite order, so
  // key 0 of one is key 10 of the other.
  for (int r = 0; r <= 10; ++r) {
    EXPECT_EQ(0, std::memcmp(table.roundKeys[r], mmx.roundKeys[10 - r], 16)) << "round " << r;
  }
  // Round key 0 of the encryption schedule is the key itself, MSB-first words.
  AesKeyContext enc = Keyed(key, 0, CpuClassAmdFamily6);
  EXPECT_EQ(0, std::memcmp(enc.roundKeys[0], key.data(), 16));
  // The last FIPS 197 round key of the 128-bit example (w[40..43]).
  EXPECT_EQ(Bytes(enc.roundKeys[10], enc.roundKeys[10] + 16),
            Hex("13111d7fe3944a17f307a78b4d2b30c5"));
  Bytes out(16);
  // Cleared after key set-up, so non-null values afterwards can only come from the block call
  // itself.
  enc.mmxRoundTable = enc.mmxLastRoundTable = nullptr;
  enc.encryptBlock(&enc, out.data(), Hex(kFips197[0].plain).data());
  EXPECT_NE(enc.mmxRoundTable, nullptr);
  EXPECT_NE(enc.mmxLastRoundTable, nullptr);
  EXPECT_NE(enc.mmxRoundTable, enc.mmxLastRoundTable);
}

// Separates three outcomes: a usable key, a length that is accepted with a round count but leaves
// the block functions refusing, and a length that set-up itself refuses.
TEST(AesKeySetup, KeyLengthTable) {
  struct Case {
    uint32_t length;
    int32_t result;
    int32_t rounds;
    // True for 16, 24 and 32 only. Length 15 still returns kMethodOk with 10 rounds, so the result
    // of set-up alone does not prove that the key works.
    bool usable;
  };
  const Case cases[] = {
      {16, kMethodOk, 10, true},         {24, kMethodOk, 12, true},
      {32, kMethodOk, 14, true},         {15, kMethodOk, 10, false},
      {13, kMethodOk, 10, false},        {21, kMethodOk, 12, false},
      {31, kMethodOk, 14, false},        {20, kMethodKeyRefused, 0, false},
      {33, kMethodKeyRefused, 0, false}, {0, kMethodKeyRefused, 0, false},
      {12, kMethodKeyRefused, 0, false}, {1, kMethodKeyRefused, 0, false},
      {28, kMethodKeyRefused, 0, false},
  };
  // Longer than the largest length tested, 33, so each case can cut its key from the front.
  const Bytes material(40, 0x3C);
  for (const Form& form : kForms) {
    for (const Case& c : cases) {
      for (int32_t direction : {0, 1}) {
        SCOPED_TRACE(std::string(form.name) + " length " + std::to_string(c.length) +
                     " direction " + std::to_string(direction));
        AesKeyContext k;
        // Starts with null function pointers, so the check for a non-null fn shows that even a
        // refused set-up fills them in.
        std::memset(&k, 0, sizeof k);
        // The key sits at the end of a buffer: nothing past its length is read.
        Bytes exact(material.begin(), material.begin() + c.length);
        ASSERT_EQ(AesSetKeyForClass(&k, exact.data(), c.length, direction, form.cpuClass),
                  c.result);
        const uint8_t in[16] = {};
        uint8_t out[16] = {};
        const AesBlockFunction fn = direction == 0 ? k.encryptBlock : k.decryptBlock;
        ASSERT_NE(fn, nullptr);
        // Rounds and length are compared only for accepted keys; the zeros listed for refused ones
        // are placeholders.
        if (c.result == kMethodOk) {
          EXPECT_EQ(k.rounds, c.rounds);
          EXPECT_EQ(k.keyLength, static_cast<int32_t>(c.length));
        }
        // The unusable cases are called on purpose: the function must answer with an error, which
        // makes a caller that ignored the set-up result fail cleanly.
        EXPECT_EQ(fn(&k, out, in), c.usable ? kMethodOk : kMethodBadMode);
        // A refused or partial key never leaves a usable direction.
        if (!c.usable) {
          EXPECT_EQ(k.encryptBlock, AesBlockUnkeyed);
          EXPECT_EQ(k.decryptBlock, AesBlockUnkeyed);
        }
      }
    }
  }
}

// Uses AesSetKey, which finds the processor class by itself, and feeds it made-up CPUID answers
// through a probe.
TEST(AesKeySetup, FormFollowsTheProcessorClass) {
  struct Probe {
    static uint32_t AmdFamily6(uint32_t leaf, uint32_t out[4]) {
      // Answered before out is written, so this query leaves the array untouched.
      if (leaf == 0xFFFFFFFFu) return 5;
      out[0] = out[1] = out[2] = out[3] = 0;
      if (leaf == 0) {
        out[0] = 1;
        out[3] = 0x69746E65u;  // "enti"
      } else if (leaf == 1) {
        // Family 6 sits in bits 8 to 11 of the leaf 1 signature.
        out[0] = 0x600;
      }
      return leaf;
    }
    static uint32_t IntelFamily6(uint32_t leaf, uint32_t out[4]) {
      // Reuses the other probe and changes a single vendor word, so the vendor is the only
      // difference between the two runs.
      const uint32_t r = AmdFamily6(leaf, out);
      if (leaf == 0) out[3] = 0x49656E69u;  // "ineI"
      return r;
    }
  };
  const Bytes key = Hex(kFips197[0].key);
  for (auto [probe, encrypt] : {std::pair{&Probe::AmdFamily6, &AesEncryptBlockMmx},
                                std::pair{&Probe::IntelFamily6, &AesEncryptBlockTable}}) {
    // Must come before AesSetKey, which chooses the block function during set-up.
    CpuSetProbe(probe);
    AesKeyContext k;
    ASSERT_EQ(AesSetKey(&k, key.data(), 16, 0), kMethodOk);
    EXPECT_EQ(k.encryptBlock, encrypt);
  }
  // Takes the made-up probe out again, since it is set globally and would otherwise stay for later
  // tests.
  CpuSetProbe(nullptr);
}

// SP 800-38A F.2.1, F.2.3 and F.2.5.
struct CbcVector {
  const char* key;
  const char* cipher;
};
const char* const kSp38aIv = "000102030405060708090a0b0c0d0e0f";
// Four blocks shared by all three key sizes; the spaces only separate blocks for the reader.
const char* const kSp38aPlain =
    "6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52ef f69f2445df4f9b17ad2b417be66c3710";
const CbcVector kSp38a[] = {
    {"2b7e151628aed2a6abf7158809cf4f3c",
     "7649abac8119b246cee98e9b12e9197d 5086cb9b507219ee95db113a917678b2"
     "73bed6b8e3c1743b7116e69e22229516 3ff1caa1681fac09120eca307586e1a7"},
    {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
     "4f021db243bc633d7178183a9fa071e8 b4d9ada9ad7dedf4e5e738763f69145a"
     "571b242012fb7ae07fa9baac3df102e0 08b0e27988598881d920a9e64f5615cd"},
    {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     "f58c4c04d6e5f1ba779eabfb5f7bfbd6 9cfc4e967edb808d679f777bc6702c7d"
     "39f23369a9d9bacfa530e26304231461 b2eb05e2c39be9fcda6c19078c6a9d1b"},
};

// Runs each form, key size and padding mode 0, 1 and 3 through pieces that do not line up with
// blocks, then repeats the message on the same contexts.
TEST(AesCbc, Sp80038aVectorsInUnevenPieces) {
  const Bytes iv = Hex(kSp38aIv), plain = Hex(kSp38aPlain);
  for (const Form& form : kForms) {
    for (const CbcVector& v : kSp38a) {
      SCOPED_TRACE(std::string(form.name) + " key " + v.key);
      const Bytes key = Hex(v.key), cipher = Hex(v.cipher);
      // The expected ciphertext is the same for all three modes, so on encryption the mode must
      // not alter or pad the data.
      for (int32_t mode : {0, 1, 3}) {
        Cbc e(key, iv, false, mode, form.cpuClass);
        // The running totals are 5, 21, 48 and 49, so block boundaries fall inside pieces as well
        // as between them.
        EXPECT_EQ(e.Stream(plain, {5, 16, 27, 1}), cipher);
        Cbc d(key, iv, true, mode, form.cpuClass);
        EXPECT_EQ(d.Stream(cipher, {7, 33, 16, 0, 3}), plain);
        // The final restarted the chain from the vector: the same again.
        EXPECT_EQ(e.Stream(plain, {64}), cipher);
        EXPECT_EQ(d.Stream(cipher, {64}), plain);
      }
    }
  }
}

// Follows the count of pending bytes through an exact fill, an overrun by one byte and the restart
// after the error.
TEST(AesCbc, EncryptUpdateBuffersPartialBlocks) {
  const Bytes key(16, 7), iv(16, 9), data(17, 0x42);
  Cbc c(key, iv, false, 0, CpuClassIntelFamily6);
  Bytes out;
  ASSERT_EQ(c.Update(Bytes(data.begin(), data.begin() + 10), out), kMethodOk);
  // Ten bytes are less than a block, so they are only stored. The next six complete it and all 16
  // bytes come out at once.
  EXPECT_EQ(c.lastLength, 0u);
  ASSERT_EQ(c.Update(Bytes(data.begin() + 10, data.begin() + 16), out), kMethodOk);
  EXPECT_EQ(c.lastLength, 16u);
  EXPECT_EQ(out, OpenSslCbc(key, iv, Bytes(data.begin(), data.begin() + 16), true));
  EXPECT_EQ(c.Final(out), kMethodOk);

  // The driver appends to out, so it is emptied before a new message is compared.
  out.clear();
  ASSERT_EQ(c.Update(data, out), kMethodOk);
  // Of 17 bytes one block is written and a single byte stays pending, which the final then reports
  // as an error.
  EXPECT_EQ(out.size(), 16u);
  EXPECT_EQ(c.Final(out), kMethodNotWholeBlocks);
  // Reset anyway: the next message starts from the vector with nothing pending.
  out.clear();
  ASSERT_EQ(c.Update(Bytes(data.begin(), data.begin() + 16), out), kMethodOk);
  EXPECT_EQ(out, OpenSslCbc(key, iv, Bytes(data.begin(), data.begin() + 16), true));
}

TEST(AesCbc, EncryptUpdateIntoSmallBufferChangesNothing) {
  const Bytes key(32, 1), iv(16, 2);
  std::mt19937 rng(5);
  const Bytes data = test::RandomBytes(rng, 40);
  Cbc c(key, iv, false, 0, CpuClassAmdFamily6);
  Bytes out;
  // Seven bytes are left pending so that the next call has to count them in.
  ASSERT_EQ(c.Update(Bytes(data.begin(), data.begin() + 7), out), kMethodOk);
  const AesCbcContext before = c.ctx;
  // 7 pending and 33 new bytes make 40, that is two whole blocks or 32 bytes of output; 31 is one
  // too few.
  EXPECT_EQ(c.Update(Bytes(data.begin() + 7, data.end()), out, 31), kMethodOutputTooSmall);
  EXPECT_EQ(c.lastLength, 32u);  // the size needed
  EXPECT_EQ(0, std::memcmp(&before, &c.ctx, sizeof before));
  // The same input is passed again, and the result must match a run in which the failed call never
  // took place.
  ASSERT_EQ(c.Update(Bytes(data.begin() + 7, data.end()), out, 32), kMethodOk);
  EXPECT_EQ(out, OpenSslCbc(key, iv, Bytes(data.begin(), data.begin() + 32), true));
}

// Modes 1 and 3 keep the last whole block until the final, while mode 0 releases it at once.
TEST(AesCbc, DecryptHoldBackByPaddingMode) {
  const Bytes key(16, 3), iv(16, 4);
  std::mt19937 rng(6);
  const Bytes plain = test::RandomBytes(rng, 32);
  const Bytes cipher = OpenSslCbc(key, iv, plain, true);
  struct Case {
    int32_t mode;
    size_t input;
    // Bytes expected from the update and then from the final; together they equal input, since no
    // block is lost or shortened.
    uint32_t atUpdate;
    uint32_t atFinal;
  };
  const Case cases[] = {
      {0, 16, 16, 0}, {1, 16, 0, 16}, {3, 16, 0, 16},
      {0, 32, 32, 0}, {1, 32, 16, 16}, {3, 32, 16, 16},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE("mode " + std::to_string(t.mode) + " input " + std::to_string(t.input));
    Cbc d(key, iv, true, t.mode, CpuClassIntelFamily6);
    Bytes out;
    ASSERT_EQ(d.Update(Bytes(cipher.begin(), cipher.begin() + t.input), out), kMethodOk);
    EXPECT_EQ(d.lastLength, t.atUpdate);
    // A held-back block counts as pending data, so the count must equal what the final later
    // writes.
    EXPECT_EQ(d.ctx.pendingCount, t.atFinal);
    ASSERT_EQ(d.Final(out), kMethodOk);
    EXPECT_EQ(d.lastLength, t.atFinal);
    // The plaintext is random and comes back whole, so the final hands over the held block without
    // stripping padding in any of these modes.
    EXPECT_EQ(out, Bytes(plain.begin(), plain.begin() + t.input));
  }
}

TEST(AesCbc, DecryptErrors) {
  const Bytes key(24, 8), iv(16, 0);
  Bytes out;
  {
    Cbc d(key, iv, true, 4, CpuClassIntelFamily6);
    // The constructor accepts mode 4 without complaint; the error appears only with the first
    // update.
    EXPECT_EQ(d.Update(Bytes(32, 1), out), kMethodBadMode);
    EXPECT_EQ(d.lastLength, 0u);
  }
  {
    // Five pending bytes at the final: 6, and the context is reset.
    Cbc d(key, iv, true, 0, CpuClassAmdFamily15);
    ASSERT_EQ(d.Update(Bytes(5, 1), out), kMethodOk);
    EXPECT_EQ(d.Final(out, 16), kMethodNotWholeBlocks);
    EXPECT_EQ(d.lastLength, 0u);
    EXPECT_EQ(d.ctx.pendingCount, 0u);
    // After the reset the chain equals the stored vector again, ready for a new message under the
    // same key.
    EXPECT_EQ(0, std::memcmp(d.ctx.chain, d.ctx.iv, 16));
  }
  {
    // A held-back block that does not fit the final's area: 10, reset.
    Cbc d(key, iv, true, 1, CpuClassIntelFamily6);
    ASSERT_EQ(d.Update(Bytes(16, 1), out), kMethodOk);
    // Unlike an update that lacks room, a final that lacks room drops the held block, so it cannot
    // be repeated with a larger buffer.
    EXPECT_EQ(d.Final(out, 15), kMethodOutputTooSmall);
    EXPECT_EQ(d.ctx.pendingCount, 0u);
  }
  {
    // An update whose output does not fit: 10, length 0, context unchanged.
    Cbc d(key, iv, true, 0, CpuClassIntelFamily6);
    ASSERT_EQ(d.Update(Bytes(3, 1), out), kMethodOk);
    const AesCbcContext before = d.ctx;
    // 3 pending and 29 new bytes make 32, one more than the room given. Decryption reports length
    // 0 here, where the encrypting update reports the size needed.
    EXPECT_EQ(d.Update(Bytes(29, 1), out, 31), kMethodOutputTooSmall);
    EXPECT_EQ(d.lastLength, 0u);
    EXPECT_EQ(0, std::memcmp(&before, &d.ctx, sizeof before));
  }
  {
    // A key the set-up took but cannot use: every block operation gives 11.
    const Bytes shortKey(15, 1);
    // Set-up returns kMethodOk for 15 bytes, so the constructor's check passes and the refusal
    // comes from the block function during the update.
    Cbc e(shortKey, iv, false, 0, CpuClassIntelFamily6);
    EXPECT_EQ(e.Update(Bytes(16, 0), out), kMethodBadMode);
    Cbc d(shortKey, iv, true, 0, CpuClassAmdFamily6);
    EXPECT_EQ(d.Update(Bytes(16, 0), out), kMethodBadMode);
  }
}

TEST(AesCbc, RandomMessagesAgainstOpenSsl) {
  // The fixed seed makes each run produce the same messages, so a failing round can be repeated.
  std::mt19937 rng(20261214);
  for (int round = 0; round < 120; ++round) {
    // Forms repeat every 4 rounds and modes every 3, so each pairing comes up once in 12 rounds
    // and ten times in all.
    const Form& form = kForms[round % 4];
    const size_t keyLength = 16 + 8 * (rng() % 3);
    const Bytes key = test::RandomBytes(rng, keyLength);
    const Bytes iv = test::RandomBytes(rng, 16);
    // Between 0 and 39 whole blocks, so the empty message can occur too.
    const Bytes plain = test::RandomBytes(rng, 16 * (rng() % 40));
    // Maps 0, 1, 2 to the modes 0, 1, 3.
    const int32_t mode = round % 3 == 2 ? 3 : round % 3;
    SCOPED_TRACE("round " + std::to_string(round));
    const Bytes expected = OpenSslCbc(key, iv, plain, true);
    // Piece sizes run from 1 to 40. Decryption uses them in reverse order so that its boundaries
    // differ from those of encryption.
    const size_t a = 1 + rng() % 40, b = 1 + rng() % 40;
    Cbc e(key, iv, false, mode, form.cpuClass);
    EXPECT_EQ(e.Stream(plain, {a, b}), expected);
    Cbc d(key, iv, true, mode, form.cpuClass);
    EXPECT_EQ(d.Stream(expected, {b, a}), plain);
  }
}

}  // namespace
}  // namespace qxcrypto

// DES key schedules, the Triple-DES block routine, parity helpers and the CBC
// loops, against the published vectors and OpenSSL.
#include "des.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <random>

#include "cbc_driver.h"
#include "codes.h"
#include "test_bytes.h"

namespace qxcrypto {
namespace {

using test::Bytes;
using test::Hex;

// With three equal keys the middle decryption undoes the first encryption, so Triple-DES comes
// down to single DES and the single-DES vectors apply.
Bytes Tripled(const Bytes& key8) {
  Bytes k = key8;
  k.insert(k.end(), key8.begin(), key8.end());
  k.insert(k.end(), key8.begin(), key8.end());
  return k;
}

// The direction lies in the schedules alone; the same block routine runs both ways.
Bytes Block(const TripleDesSchedules& s, const Bytes& in) {
  Bytes out(8);
  TripleDesBlock(&s, out.data(), in.data());
  return out;
}

// Classic single-DES known answers (key, plaintext, ciphertext).
struct DesVector {
  const char* key;
  const char* plain;
  const char* cipher;
};
const DesVector kDes[] = {
    {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
    {"0000000000000000", "0000000000000000", "8CA64DE9C1B123A7"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "7359B2163E4EDC58"},
    {"3000000000000000", "1000000000000001", "958E6E627A05557B"},
    {"1111111111111111", "1111111111111111", "F40379AB9E0EC533"},
    {"0123456789ABCDEF", "1111111111111111", "17668DFC7292532D"},
    {"1111111111111111", "0123456789ABCDEF", "8A5AE1F81AB8F2DD"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "ED39D950FA74BCC4"},
    {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
    {"0E329232EA6D0D73", "8787878787878787", "0000000000000000"},
    {"0101010101010101", "95F8A5E5DD31D900", "8000000000000000"},
};

TEST(DesBlock, SingleDesVectorsWithThreeEqualKeys) {
  for (const DesVector& v : kDes) {
    SCOPED_TRACE(v.key);
    const Bytes key = Tripled(Hex(v.key));
    TripleDesSchedules enc, dec;
    TripleDesEncryptSchedules(&enc, key.data());
    TripleDesDecryptSchedules(&dec, key.data());
    EXPECT_EQ(Block(enc, Hex(v.plain)), Hex(v.cipher));
    EXPECT_EQ(Block(dec, Hex(v.cipher)), Hex(v.plain));
    // The routine must also work with output and input in one buffer.
    Bytes inPlace = Hex(v.plain);
    TripleDesBlock(&enc, inPlace.data(), inPlace.data());
    EXPECT_EQ(inPlace, Hex(v.cipher));
  }
}

TEST(DesBlock, ThreeKeyExample) {
  const Bytes key = Hex("0123456789ABCDEF 23456789ABCDEF01 456789ABCDEF0123");
  const Bytes plain = Hex("5468652071756663 6B2062726F776E20 666F78206A756D70");
  const Bytes cipher = Hex("A826FD8CE53B855F CCE21C8112256FE6 68D5C05DD9B6B900");
  TripleDesSchedules enc, dec;
  TripleDesEncryptSchedules(&enc, key.data());
  TripleDesDecryptSchedules(&dec, key.data());
  // The expected blocks are enciphered independently, without chaining, so each one is checked by
  // itself.
  for (size_t at = 0; at < 24; at += 8) {
    const Bytes p(plain.begin() + at, plain.begin() + at + 8);
    const Bytes c(cipher.begin() + at, cipher.begin() + at + 8);
    EXPECT_EQ(Block(enc, p), c) << "block " << at / 8;
    EXPECT_EQ(Block(dec, c), p) << "block " << at / 8;
  }
}

TEST(DesKeySchedule, ParityBitsAreIgnoredAndDecryptionIsReversed) {
  const Bytes key = Hex("133457799BBCDFF1");
  Bytes flipped = key;
  // The low bit of each key byte is its parity bit and doesn't enter the schedule. Both structs
  // start uninitialised, so the memcmp also relies on the schedule writing every byte of them.
  for (size_t i : {0, 3, 4, 7}) flipped[i] ^= 1;
  DesKeySchedule a, b, d;
  DesEncryptKeySchedule(&a, key.data());
  DesEncryptKeySchedule(&b, flipped.data());
  EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a));
  DesDecryptKeySchedule(&d, key.data());
  for (int i = 0; i < 16; ++i) {
    // The decrypting schedule is the encrypting one in reverse: subkey 0 here equals subkey 15
    // there.
    EXPECT_EQ(0, std::memcmp(d.subkeys[i], a.subkeys[15 - i], 8)) << "subkey " << i;
  }
  // Round 1 subkey of the key above is 000110 110000 001011 101111 111111
  // 000111 000001 110010 (groups 1 to 8).
  const uint32_t g[8] = {0x06, 0x30, 0x0B, 0x2F, 0x3F, 0x07, 0x01, 0x32};
  // Each subkey is two words with one 6-bit group per byte: groups 1, 7, 5, 3 from the low byte up
  // in the first, 8, 6, 4, 2 in the second. Here that gives 0x0B3F0106 and 0x302F0732.
  EXPECT_EQ(a.subkeys[0][0], g[0] | g[6] << 8 | g[4] << 16 | g[2] << 24);
  EXPECT_EQ(a.subkeys[0][1], g[7] | g[5] << 8 | g[3] << 16 | g[1] << 24);
}

TEST(DesParity, CheckAndSet) {
  EXPECT_EQ(DesCheckOddParity(Hex("133457799BBCDFF1").data()), 1);
  EXPECT_EQ(DesCheckOddParity(Hex("0101010101010101").data()), 1);
  // 00 has no set bit and 03 has two, so a single even byte at either end is enough to fail.
  EXPECT_EQ(DesCheckOddParity(Hex("0101010101010100").data()), 0);
  EXPECT_EQ(DesCheckOddParity(Hex("0301010101010101").data()), 0);

  Bytes zero(8, 0);
  DesSetOddParity(zero.data());
  EXPECT_EQ(zero, Hex("0101010101010101"));
  Bytes odd = Hex("133457799BBCDFF1");
  DesSetOddParity(odd.data());
  EXPECT_EQ(odd, Hex("133457799BBCDFF1"));
  Bytes mixed = Hex("1234567890ABCDEF");
  // Only the low bit changes, and only in bytes with an even count of ones: 12 becomes 13, 56
  // becomes 57, while 34 with three ones stays.
  DesSetOddParity(mixed.data());
  EXPECT_EQ(mixed, Hex("1334577991ABCDEF"));
  EXPECT_EQ(DesCheckOddParity(mixed.data()), 1);
}

// One Triple-DES-CBC method context as the method glue sets it up.
struct Cbc : test::CbcDriver {
  TripleDesCbcContext ctx;
  Cbc(const Bytes& key24, const Bytes& iv, bool decrypting, int32_t mode) {
    // With this fill, a field that DesCbcInit left unset would not pass as zero by luck.
    std::memset(&ctx, 0x5A, sizeof ctx);
    if (decrypting) {
      TripleDesDecryptSchedules(&ctx.schedules, key24.data());
      update = [this](uint8_t* out, uint32_t* n, uint32_t cap, const uint8_t* in, uint32_t len) {
        return DesCbcDecryptUpdate(&ctx, &ctx.schedules, TripleDesBlock, out, n, cap, in, len);
      };
      final = [this](uint8_t* out, uint32_t* n, uint32_t cap) {
        return DesCbcDecryptFinal(&ctx, &ctx.schedules, TripleDesBlock, out, n, cap);
      };
    } else {
      TripleDesEncryptSchedules(&ctx.schedules, key24.data());
      update = [this](uint8_t* out, uint32_t* n, uint32_t cap, const uint8_t* in, uint32_t len) {
        return DesCbcEncryptUpdate(&ctx, &ctx.schedules, TripleDesBlock, out, n, cap, in, len);
      };
      // Encryption adds no padding, so its final gives no bytes and only reports whether whole
      // blocks came in.
      final = [this](uint8_t*, uint32_t* n, uint32_t) {
        *n = 0;
        return DesCbcEncryptFinal(&ctx);
      };
    }
    // Init comes after the schedules are written, so it must leave them as they are.
    DesCbcInit(&ctx, iv.data(), mode);
  }
  // The lambdas capture this; a copy would go on working on the original's context.
  Cbc(const Cbc&) = delete;
};

Bytes OpenSslTripleDesCbc(const Bytes& key, const Bytes& iv, const Bytes& in, bool encrypt) {
  return test::OpenSslCbc(EVP_des_ede3_cbc(), key, iv, in, encrypt);
}

TEST(DesCbc, RandomMessagesAgainstOpenSsl) {
  std::mt19937 rng(31);
  for (int round = 0; round < 80; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Every fourth key is single DES: three equal keys.
    const Bytes k1 = test::RandomBytes(rng, 8);
    const Bytes key = round % 4 == 0 ? Tripled(k1) : test::RandomBytes(rng, 24);
    const Bytes iv = test::RandomBytes(rng, 8);
    // Whole blocks only, 0 to 29 of them, since neither mode used here pads; the empty message can
    // occur.
    const Bytes plain = test::RandomBytes(rng, 8 * (rng() % 30));
    const int32_t mode = round % 2;
    // Pieces of 1 to 20 bytes often end inside an 8-byte block, so bytes have to be carried over
    // between updates.
    const size_t a = 1 + rng() % 20, b = 1 + rng() % 20;
    const Bytes expected = OpenSslTripleDesCbc(key, iv, plain, true);
    Cbc e(key, iv, false, mode);
    EXPECT_EQ(e.Stream(plain, {a, b}), expected);
    EXPECT_EQ(e.Stream(plain, {b}), expected);  // the final restarted the chain
    Cbc d(key, iv, true, mode);
    EXPECT_EQ(d.Stream(expected, {b, a}), plain);
  }
}

TEST(DesCbc, LoopBehaviour) {
  const Bytes key = Hex("0123456789ABCDEF 23456789ABCDEF01 456789ABCDEF0123");
  const Bytes iv = Hex("F0E1D2C3B4A59687");
  const Bytes plain = Hex("5468652071756663 6B2062726F776E20");
  const Bytes cipher = OpenSslTripleDesCbc(key, iv, plain, true);
  Bytes out;
  {
    // Mode 1 holds the last block back for the final; mode 0 releases it.
    Cbc held(key, iv, true, 1);
    ASSERT_EQ(held.Update(Bytes(cipher.begin(), cipher.begin() + 8), out), kMethodOk);
    EXPECT_EQ(held.lastLength, 0u);
    ASSERT_EQ(held.Final(out, 8), kMethodOk);
    EXPECT_EQ(held.lastLength, 8u);
    Cbc direct(key, iv, true, 0);
    ASSERT_EQ(direct.Update(Bytes(cipher.begin(), cipher.begin() + 8), out), kMethodOk);
    EXPECT_EQ(direct.lastLength, 8u);
    ASSERT_EQ(direct.Final(out, 8), kMethodOk);
    EXPECT_EQ(direct.lastLength, 0u);
    // out was not cleared in between, so it holds the block from held's final followed by the one
    // from direct's update.
    Bytes twice(plain.begin(), plain.begin() + 8);
    twice.insert(twice.end(), plain.begin(), plain.begin() + 8);
    EXPECT_EQ(out, twice);
  }
  {
    Cbc d(key, iv, true, 0);
    ASSERT_EQ(d.Update(Bytes(5, 1), out), kMethodOk);
    // A failing final still resets the context: the five pending bytes are dropped and the chain
    // goes back to the IV.
    EXPECT_EQ(d.Final(out, 8), kMethodNotWholeBlocks);
    EXPECT_EQ(d.ctx.pendingCount, 0u);
    EXPECT_EQ(0, std::memcmp(d.ctx.chain, d.ctx.iv, 8));
  }
  {
    // Padding mode 3 is an AES mode only.
    Cbc d(key, iv, true, 3);
    // The mode error shows up at the first update, and nothing is put out.
    EXPECT_EQ(d.Update(cipher, out), kMethodBadMode);
    EXPECT_EQ(d.lastLength, 0u);
  }
  {
    Cbc e(key, iv, false, 0);
    out.clear();
    ASSERT_EQ(e.Update(Bytes(plain.begin(), plain.begin() + 3), out), kMethodOk);
    const TripleDesCbcContext before = e.ctx;
    // 3 pending bytes and 13 new ones make two blocks, 16 bytes, so a capacity of 15 is refused.
    // The needed length is reported and the context stays byte for byte as before, which allows a
    // retry.
    EXPECT_EQ(e.Update(Bytes(plain.begin() + 3, plain.end()), out, 15), kMethodOutputTooSmall);
    EXPECT_EQ(e.lastLength, 16u);
    EXPECT_EQ(0, std::memcmp(&before, &e.ctx, sizeof before));
    // One byte less, 3 + 12 = 15, completes a single block, so its 8 bytes fit; the 7 left pending
    // make the final fail.
    ASSERT_EQ(e.Update(Bytes(plain.begin() + 3, plain.end() - 1), out, 15), kMethodOk);
    EXPECT_EQ(out, Bytes(cipher.begin(), cipher.begin() + 8));
    EXPECT_EQ(e.Final(out), kMethodNotWholeBlocks);
  }
}

}  // namespace
}  // namespace qxcrypto

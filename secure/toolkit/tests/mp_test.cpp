// Multiprecision integers: edge cases, and random tables against GMP.
#include <gmp.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codes.h"
#include "mp.h"
#include "mp_oracle.h"
#include "recording_allocator.h"
#include "test_bytes.h"

using namespace qxcrypto;
using qxcrypto::test::Bytes;
using qxcrypto::test::Hex;
using qxcrypto::test::Mp;
using qxcrypto::test::RandomValue;
using qxcrypto::test::Z;

namespace {

// Zero is stored as one word and counts as one bit, while an integer that was only initialised has
// length 0 and zero bits. The cases below keep these two states apart.
TEST(MpConvert, EdgeCases) {
  {
    Mp z(Bytes{0x00});
    EXPECT_EQ(z.Words(), (std::vector<uint32_t>{0}));
    EXPECT_EQ(MpBitLength(&z.v), 1);
    EXPECT_EQ(z.ToBytes(), Bytes{0x00});
    // Filled with 9s so that the four zero bytes must have been written by the call.
    uint8_t fixed[4] = {9, 9, 9, 9};
    uint32_t n = 0;
    EXPECT_EQ(MpToBytesFixed(&z.v, 4, 4, &n, fixed), 0);
    EXPECT_EQ(Bytes(fixed, fixed + 4), Hex("00000000"));
    EXPECT_EQ(n, 4u);
  }
  {
    // Five bytes would spread over two words; the zero top word has to be dropped, leaving {1}.
    Mp one(Hex("0000000001"));
    EXPECT_EQ(one.Words(), (std::vector<uint32_t>{1}));
    EXPECT_EQ(MpBitLength(&one.v), 1);
  }
  {
    // 2^32: words are stored least significant first, so the value is {0, 1} and its top bit is
    // number 32, giving 33 bits.
    Mp five(Hex("0100000000"));
    EXPECT_EQ(five.Words(), (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(MpBitLength(&five.v), 33);
    uint8_t fixed[8];
    uint32_t n = 0;
    // The value needs 5 bytes. The buffer of 8 would do, so it is the requested length of 4 that
    // is refused.
    EXPECT_EQ(MpToBytesFixed(&five.v, 4, 8, &n, fixed), MpErrLengthTooSmall);
    EXPECT_EQ(MpToBytesFixed(&five.v, 6, 5, &n, fixed), MpErrLengthTooSmall);  // buffer below L
  }
  {
    Mp v(Hex("0100"));
    EXPECT_EQ(v.ToBytes(), Hex("0100"));
    uint8_t out[1];
    uint32_t n = 0;
    EXPECT_EQ(MpToBytes(&v.v, 1, &n, out), MpErrBufferTooSmall);
    EXPECT_EQ(n, 2u);  // the size a second call needs
  }
  Mp empty;
  EXPECT_EQ(MpFromBytes(nullptr, 0, &empty.v), MpErrEmptyInput);
  EXPECT_EQ(MpBitLength(&empty.v), 0);
  uint8_t out[1];
  uint32_t n = 0;
  Mp zero(Bytes{0});
  // Zero still takes one output byte, so a capacity of 0 is refused.
  EXPECT_EQ(MpToBytes(&zero.v, 0, &n, out), MpErrBufferTooSmall);
  // A zero top word above length 1 is not a normal form.
  Mp bad(Hex("0100000000"));
  // The length stays 2 and the words become {0, 0}. The error wanted is the one for the form of
  // the number, although out has room for only one byte.
  bad.v.words[1] = 0;
  EXPECT_EQ(MpToBytes(&bad.v, 1, &n, out), MpErrNotNormalized);
}

// The generator has a fixed seed, so a failing round comes back on the next run. GMP gets the same
// bytes as the toolkit, and each property is compared on both sides.
TEST(MpConvert, RandomRoundTripsAgreeWithGmp) {
  std::mt19937 rng(11);
  for (int i = 0; i < 500; ++i) {
    Bytes b = RandomValue(rng, 70);
    Mp a(b);
    Z z(b);
    EXPECT_EQ(a.ToBytes(), z.ToBytes());
    EXPECT_EQ(MpBitLength(&a.v), mpz_sgn(z.z) ? int32_t(mpz_sizeinbase(z.z, 2)) : 1);
    int32_t bit = 0;
    // Reaches up to 40 positions past the last input bit, where both sides must read 0.
    int32_t index = int32_t(rng() % (8 * b.size() + 40));
    EXPECT_EQ(MpTestBit(index, &a.v, &bit), 0);
    EXPECT_EQ(bit, mpz_tstbit(z.z, index));
    EXPECT_EQ(MpIsEven(&a.v), mpz_even_p(z.z) ? 1 : 0);
    // Fixed length: zero bytes in front, exactly L bytes.
    uint32_t wanted = uint32_t(z.ToBytes().size() + rng() % 5);
    // Three bytes longer than asked for, so that n has to be the requested length and not the
    // capacity. The 0xEE filler shows up if a leading zero is not written.
    Bytes fixed(wanted + 3, 0xEE);
    uint32_t n = 0;
    ASSERT_EQ(MpToBytesFixed(&a.v, wanted, uint32_t(fixed.size()), &n, fixed.data()), 0);
    ASSERT_EQ(n, wanted);
    // The expected form is the shortest one with zeros in front: 0x0100 with a wanted length of 4
    // becomes 00 00 01 00.
    Bytes expect(wanted - z.ToBytes().size(), 0);
    Bytes zb = z.ToBytes();
    expect.insert(expect.end(), zb.begin(), zb.end());
    EXPECT_EQ(Bytes(fixed.begin(), fixed.begin() + wanted), expect);
  }
}

// Carries and borrows that cross a word border, and results that must shrink back to normal form.
// The integers have no sign, so a difference below zero is an error.
TEST(MpArith, AddSubEdgeCases) {
  Mp one(Bytes{1}), two(Bytes{2}), r;
  EXPECT_EQ(MpSub(&one.v, &two.v, &r.v), MpErrNegative);
  Mp zero(Bytes{0});
  EXPECT_EQ(MpSubWord(1, &zero.v), MpErrNegative);
  Mp big(Hex("0100000000"));
  // The borrow empties the top word of 2^32, so the length must fall from 2 to 1.
  EXPECT_EQ(MpSubWord(1, &big.v), 0);
  EXPECT_EQ(big.Words(), (std::vector<uint32_t>{0xFFFFFFFF}));

  Mp ones(Hex("FFFFFFFF")), sum;
  EXPECT_EQ(MpAdd(&ones.v, &one.v, &sum.v), 0);
  EXPECT_EQ(sum.Words(), (std::vector<uint32_t>{0, 1}));
  Mp all(Hex("FFFFFFFFFFFFFFFFFFFFFFFF"));
  // The carry runs through three full words and needs a fourth, so the integer has to grow in
  // place.
  EXPECT_EQ(MpAddWord(1, &all.v), 0);
  EXPECT_EQ(all.Words(), (std::vector<uint32_t>{0, 0, 0, 1}));

  // Subtracting a value from itself leaves zero in normal form.
  Mp x(Hex("123456789ABCDEF0")), y(Hex("123456789ABCDEF0")), d;
  EXPECT_EQ(MpSub(&x.v, &y.v, &d.v), 0);
  EXPECT_EQ(d.Words(), (std::vector<uint32_t>{0}));
  // The first argument is subtracted from the second: x becomes x - y and y is only read.
  EXPECT_EQ(MpSubInPlace(&y.v, &x.v), 0);
  EXPECT_EQ(x.Words(), (std::vector<uint32_t>{0}));
  Mp small(Bytes{5}), larger(Hex("0100000000"));
  EXPECT_EQ(MpSubInPlace(&larger.v, &small.v), MpErrNegative);
}

TEST(MpArith, RandomAddSubAgreeWithGmp) {
  std::mt19937 rng(12);
  for (int i = 0; i < 500; ++i) {
    Bytes ab = RandomValue(rng, 60), bb = RandomValue(rng, 60);
    Z za(ab), zb(bb), zr;
    {
      // Each block builds its own integers from the same bytes because the in-place calls
      // overwrite their operand.
      Mp a(ab), b(bb), r;
      ASSERT_EQ(MpAdd(&a.v, &b.v, &r.v), 0);
      mpz_add(zr.z, za.z, zb.z);
      EXPECT_EQ(r.ToBytes(), zr.ToBytes());
      ASSERT_EQ(MpAddInPlace(&b.v, &a.v), 0);
      EXPECT_EQ(a.ToBytes(), zr.ToBytes());
    }
    {
      Mp a(ab), b(bb), r;
      int sign = mpz_cmp(za.z, zb.z);
      // mpz_cmp promises only the sign of its result, so both sides are reduced to -1, 0 or 1
      // before they are compared.
      EXPECT_EQ((MpCompare(&a.v, &b.v) > 0) - (MpCompare(&a.v, &b.v) < 0), (sign > 0) - (sign < 0));
      if (sign >= 0) {
        ASSERT_EQ(MpSub(&a.v, &b.v, &r.v), 0);
        mpz_sub(zr.z, za.z, zb.z);
        EXPECT_EQ(r.ToBytes(), zr.ToBytes());
        ASSERT_EQ(MpSubInPlace(&b.v, &a.v), 0);
        EXPECT_EQ(a.ToBytes(), zr.ToBytes());
      } else {
        EXPECT_EQ(MpSub(&a.v, &b.v, &r.v), MpErrNegative);
      }
    }
    {
      Mp a(ab);
      // A word of all ones, used a third of the time, carries out of the lowest word whenever that
      // word is not zero.
      uint32_t w = rng() % 3 == 0 ? 0xFFFFFFFF : rng();
      ASSERT_EQ(MpAddWord(w, &a.v), 0);
      mpz_add_ui(zr.z, za.z, w);
      EXPECT_EQ(a.ToBytes(), zr.ToBytes());
      // A fresh copy, since a now holds the sum.
      Mp s(ab);
      if (mpz_cmp_ui(za.z, w) >= 0) {
        ASSERT_EQ(MpSubWord(w, &s.v), 0);
        mpz_sub_ui(zr.z, za.z, w);
        EXPECT_EQ(s.ToBytes(), zr.ToBytes());
      } else {
        EXPECT_EQ(MpSubWord(w, &s.v), MpErrNegative);
      }
    }
  }
}

TEST(MpShift, EdgeCases) {
  Mp a(Hex("0102030405060708"));
  // Shifting out exactly all words, and below more words than there are, must give the one-word
  // zero and not an empty integer.
  EXPECT_EQ(MpShiftRightWords(2, &a.v), 0);
  EXPECT_EQ(a.Words(), (std::vector<uint32_t>{0}));
  Mp b(Hex("0102030405060708"));
  EXPECT_EQ(MpShiftRightWords(7, &b.v), 0);
  EXPECT_EQ(b.Words(), (std::vector<uint32_t>{0}));
  Mp c(Hex("8102030405060708"));
  // A count of zero or less succeeds and changes nothing, in both directions; the value is
  // compared after the three calls.
  EXPECT_EQ(MpShiftLeftBits(0, &c.v), 0);
  EXPECT_EQ(MpShiftLeftBits(-5, &c.v), 0);
  EXPECT_EQ(MpShiftRightBits(-5, &c.v), 0);
  EXPECT_EQ(c.ToBytes(), Hex("8102030405060708"));
  // The low bit of each byte moves into the next one: 0x8102 at the top becomes 0x4081.
  EXPECT_EQ(MpHalve(&c.v), 0);
  EXPECT_EQ(c.ToBytes(), Hex("4081018202830384"));
}

TEST(MpShift, RandomShiftsAgreeWithGmp) {
  std::mt19937 rng(13);
  for (int i = 0; i < 600; ++i) {
    Bytes ab = RandomValue(rng, 50);
    // Counts run from 0 to 199, so they mix whole-word and partial-word shifts, and for short
    // values a right shift removes every bit.
    int32_t s = int32_t(rng() % 200);
    Z za(ab), zr;
    Mp l(ab), r(ab), lw(ab), rw(ab);
    ASSERT_EQ(MpShiftLeftBits(s, &l.v), 0);
    mpz_mul_2exp(zr.z, za.z, s);
    EXPECT_EQ(l.ToBytes(), zr.ToBytes()) << s;
    ASSERT_EQ(MpShiftRightBits(s, &r.v), 0);
    mpz_fdiv_q_2exp(zr.z, za.z, s);
    EXPECT_EQ(r.ToBytes(), zr.ToBytes()) << s;
    // The whole-word part of the same count, 0 to 6; a shift of 199 bits gives 6 words.
    int32_t k = s / 32;
    ASSERT_EQ(MpShiftLeftWords(k, &lw.v), 0);
    mpz_mul_2exp(zr.z, za.z, 32 * k);
    EXPECT_EQ(lw.ToBytes(), zr.ToBytes());
    ASSERT_EQ(MpShiftRightWords(k, &rw.v), 0);
    mpz_fdiv_q_2exp(zr.z, za.z, 32 * k);
    EXPECT_EQ(rw.ToBytes(), zr.ToBytes());
  }
}

TEST(MpDivide, EdgeCases) {
  Mp a(Hex("0102030405060708090A")), one(Bytes{1}), zero(Bytes{0}), q, r;
  EXPECT_EQ(MpDivMod(&a.v, &one.v, &q.v, &r.v), 0);
  EXPECT_EQ(q.ToBytes(), a.ToBytes());
  EXPECT_EQ(r.Words(), (std::vector<uint32_t>{0}));
  EXPECT_EQ(MpDivMod(&a.v, &zero.v, &q.v, &r.v), MpErrDivideByZero);
  // An integer of length 0 counts as a zero divisor too.
  Mp empty;
  EXPECT_EQ(MpMod(&a.v, &empty.v, &r.v), MpErrDivideByZero);

  // 2^64 = (2^32 - 1)(2^32 + 1) + 1, so the quotient is 0xFFFFFFFF in a single word and the
  // remainder is 1.
  Mp p64(Hex("010000000000000000")), m(Hex("0100000001"));
  EXPECT_EQ(MpDivMod(&p64.v, &m.v, &q.v, &r.v), 0);
  EXPECT_EQ(q.Words(), (std::vector<uint32_t>{0xFFFFFFFF}));
  EXPECT_EQ(r.Words(), (std::vector<uint32_t>{1}));

  Mp same(Hex("0102030405060708090A"));
  EXPECT_EQ(MpDivMod(&a.v, &same.v, &q.v, &r.v), 0);
  EXPECT_EQ(q.Words(), (std::vector<uint32_t>{1}));
  EXPECT_EQ(r.Words(), (std::vector<uint32_t>{0}));
  // With a dividend below the divisor the quotient is zero and the remainder is the dividend. q
  // and r still hold the previous results here, so the call must replace them fully.
  EXPECT_EQ(MpDivMod(&one.v, &a.v, &q.v, &r.v), 0);
  EXPECT_EQ(q.Words(), (std::vector<uint32_t>{0}));
  EXPECT_EQ(r.Words(), (std::vector<uint32_t>{1}));
}

TEST(MpDivide, RandomDivisionsAgreeWithGmp) {
  std::mt19937 rng(14);
  for (int i = 0; i < 2000; ++i) {
    // The divisor's size limit is itself random, from 1 to 40 bytes, so one-word divisors and
    // divisors longer than the dividend both turn up.
    Bytes ab = RandomValue(rng, 80), mb = RandomValue(rng, 1 + rng() % 40);
    Z za(ab), zm(mb), zq, zr;
    // A random value can be all zero bytes, and GMP aborts on a division by zero.
    if (mpz_sgn(zm.z) == 0) continue;
    Mp a(ab), m(mb), q, r;
    ASSERT_EQ(MpDivMod(&a.v, &m.v, &q.v, &r.v), 0);
    mpz_fdiv_qr(zq.z, zr.z, za.z, zm.z);
    ASSERT_EQ(q.ToBytes(), zq.ToBytes()) << i;
    ASSERT_EQ(r.ToBytes(), zr.ToBytes()) << i;
    Mp r2;
    ASSERT_EQ(MpMod(&a.v, &m.v, &r2.v), 0);
    EXPECT_EQ(r2.ToBytes(), zr.ToBytes());
  }
}

// Divisors whose top word is just below the dividend's make the digit
// estimate too large; the correction loop must bring it back.
TEST(MpDivide, EstimateCorrections) {
  // Each row is dividend, then divisor. In the second row the top words alone suggest 0x80000000 /
  // 0x80000000 = 1, but 0x8000000000000000 is below 0x80000000FFFFFFFF, so that digit is really 0.
  const char *cases[][2] = {
      {"FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF", "FFFFFFFF 00000001"},
      {"80000000 00000000 00000000 00000000", "80000000 FFFFFFFF"},
      {"7FFFFFFF 80000000 00000000 00000000 00000000", "80000000 00000000 00000001"},
      {"FFFFFFFE 00000000 00000000 00000001", "FFFFFFFF FFFFFFFF"},
  };
  for (auto &c : cases) {
    Bytes ab = Hex(c[0]), mb = Hex(c[1]);
    Z za(ab), zm(mb), zq, zr;
    Mp a(ab), m(mb), q, r;
    ASSERT_EQ(MpDivMod(&a.v, &m.v, &q.v, &r.v), 0);
    mpz_fdiv_qr(zq.z, zr.z, za.z, zm.z);
    EXPECT_EQ(q.ToBytes(), zq.ToBytes()) << c[0];
    EXPECT_EQ(r.ToBytes(), zr.ToBytes()) << c[0];
  }
}

TEST(MpRow, MultiplyAccumulate) {
  Mp a(Hex("FFFFFFFF FFFFFFFF")), acc;
  // MpGrowDiscard gives room but leaves the length at 0, so the words are written directly and the
  // length is set by hand afterwards.
  ASSERT_EQ(MpGrowDiscard(5, &acc.v), 0);
  uint32_t init[5] = {1, 2, 0xFFFFFFFF, 0xFFFFFFFF, 7};
  std::copy(init, init + 5, acc.v.words);
  acc.v.length = 5;
  // A row of zero words must leave the accumulator alone, whatever the multiplier.
  MpMulAddRow(0x12345, &a.v, 0, 0, &acc.v, 0);
  EXPECT_EQ(acc.Words(), (std::vector<uint32_t>{1, 2, 0xFFFFFFFF, 0xFFFFFFFF, 7}));
  // 1 * (2^64 - 1) added at words 0..1 carries into word 2 (0xFFFFFFFF),
  // which ripples through word 3 into word 4.
  MpMulAddRow(1, &a.v, 0, 2, &acc.v, 0);
  // Word 0 is 1 + 0xFFFFFFFF = 0 with a carry; word 1 is 2 + 0xFFFFFFFF + 1 = 2 with a carry;
  // words 2 and 3 wrap to 0 and word 4 goes from 7 to 8.
  EXPECT_EQ(acc.Words(), (std::vector<uint32_t>{0, 2, 0, 0, 8}));

  // Against GMP: w * a added at word offset j.
  std::mt19937 rng(15);
  for (int i = 0; i < 200; ++i) {
    Bytes ab = RandomValue(rng, 300);
    Mp x(ab), sum;
    uint32_t w = rng();
    int32_t j = int32_t(rng() % 4), n = x.v.length;
    ASSERT_EQ(MpGrowDiscard(j + n + 2, &sum.v), 0);
    // The lower j + n words are random and the two above are zero. The row's carry can reach word
    // j + n, and the total stays below 2^(32(j + n + 1)).
    for (int32_t k = 0; k < j + n + 2; ++k) sum.v.words[k] = k < j + n ? rng() : 0;
    sum.v.length = j + n + 2;
    MpNormalize(j + n + 1, &sum.v);
    Z before(sum.ToBytes()), zx(ab), expect;
    MpMulAddRow(w, &x.v, 0, n, &sum.v, j);
    // The first MpNormalize may have shortened the length, and the row can fill a word above it.
    // The search for the top word therefore starts again from the highest index in use.
    MpNormalize(j + n + 1, &sum.v);
    mpz_mul_ui(expect.z, zx.z, w);
    mpz_mul_2exp(expect.z, expect.z, 32 * j);
    mpz_add(expect.z, expect.z, before.z);
    EXPECT_EQ(sum.ToBytes(), expect.ToBytes());
  }
}

TEST(MpMemory, GrowthAndErrors) {
  Mp a(Hex("01020304 05060708"));
  ASSERT_EQ(MpGrowKeep(10, &a.v), 0);
  EXPECT_EQ(a.v.capacity, 10);
  EXPECT_EQ(a.ToBytes(), Hex("0102030405060708"));
  ASSERT_EQ(MpGrowKeep(3, &a.v), 0);  // no shrinking
  EXPECT_EQ(a.v.capacity, 10);
  // Unlike MpGrowKeep, this drops the value: the length is 0 afterwards.
  ASSERT_EQ(MpGrowDiscard(12, &a.v), 0);
  EXPECT_EQ(a.v.length, 0);
  Mp b;
  ASSERT_EQ(MpSetWord(7, &b.v), 0);
  // One word is stored, but the block has room for two.
  EXPECT_EQ(b.v.capacity, 2);
  Mp c;
  // a is empty at this point, so this copies an integer of length 0.
  ASSERT_EQ(MpCopy(&a.v, &c.v), 0);
  // The fields are reset, so the destructor's second MpFree meets an empty integer.
  MpFree(&a.v);
  EXPECT_EQ(a.v.words, nullptr);
  EXPECT_EQ(a.v.capacity, 0);

  struct Case {
    int32_t in, out;
  } table[] = {{0, 0},       {0x100, 16}, {1001, 16}, {0x107, 7},  {0x10C, 10}, {505, 10},
               {1008, 10},   {100, 5},    {0x101, 5}, {0x106, 5},  {0x108, 5},  {0x10B, 5},
               {507, 5},     {1203, 5},   {502, 502}, {0x10D, 0x10D}, {3, 3}};
  // Most codes fold into a few results, but 0, 502, 0x10D and 3 must come back unchanged.
  for (auto &c2 : table) EXPECT_EQ(MpMapError(c2.in), c2.out) << c2.in;
}

// Word arrays are wiped when they go; a failed growth leaves an empty integer
// and no block behind.
TEST(MpMemory, WipedAndNothingLeftAfterFailures) {
  const Bytes ab = Hex("0123456789ABCDEF0123456789ABCDEF0123456789"), mb = Hex("FEDCBA9876543211");
  {
    qxcrypto_test::RecordingAllocator rec;
    {
      Mp a(ab), m(mb), q, r;
      ASSERT_EQ(MpDivMod(&a.v, &m.v, &q.v, &r.v), 0);
      // Forces a larger block, so the one given up during growth is checked for wiping as well.
      ASSERT_EQ(MpGrowKeep(40, &a.v), 0);
    }
    // Read after the inner scope, when the destructors have given back their blocks.
    EXPECT_EQ(rec.live(), 0u);
    for (auto &f : rec.freed()) EXPECT_TRUE(f.wiped) << f.userBytes;
  }
  Z za(ab), zm(mb), zq, zr;
  mpz_fdiv_qr(zq.z, zr.z, za.z, zm.z);
  for (int n = 1; n < 12; ++n) {
    qxcrypto_test::RecordingAllocator rec;
    {
      Mp a(ab), m(mb), q, r;
      // Armed only once a and m exist, so the n-th allocation counted from here falls within the
      // division.
      rec.failAfter(n);
      int32_t rc = MpDivMod(&a.v, &m.v, &q.v, &r.v);
      // A large n may never be reached; the division then has to succeed with the right result.
      if (rc == 0) {
        EXPECT_EQ(q.ToBytes(), zq.ToBytes());
        EXPECT_EQ(r.ToBytes(), zr.ToBytes());
      } else {
        EXPECT_EQ(rc, MpErrNoMemory) << n;
      }
    }
    EXPECT_EQ(rec.live(), 0u) << n;
  }
  qxcrypto_test::RecordingAllocator rec;
  Mp a(ab);
  rec.failAfter(1);
  // A failed MpGrowKeep does not keep the old value, so a caller cannot go on using the integer
  // after this error.
  EXPECT_EQ(MpGrowKeep(100, &a.v), MpErrNoMemory);
  EXPECT_EQ(a.v.words, nullptr);
  EXPECT_EQ(a.v.capacity, 0);
  EXPECT_EQ(a.v.length, 0);
}

} // namespace

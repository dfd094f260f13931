// Products, Montgomery and modular arithmetic against GMP; the modular
// operations are reached through the prime-field method table.
#include <gmp.h>
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "codes.h"
#include "modular.h"
#include "mp_oracle.h"
#include "mp_products.h"
#include "prime_field.h"
#include "recording_allocator.h"

using namespace qxcrypto;
using namespace qxcrypto::test;

namespace {

// Calls through M check that the table entries point at the right operations; other tests call the
// functions directly.
const PrimeFieldMethodTable &M = PrimeFieldMethods;

// GMP value of 2^(32 n).
void SetR(mpz_t r, int n) {
  // One shifted left by 32 bits per word: n = 4 gives 2^128. This is the Montgomery radix R for an
  // n-word modulus.
  mpz_set_ui(r, 1);
  mpz_mul_2exp(r, r, 32 * n);
}

// A random odd modulus of exactly n words.
Bytes RandomOddModulus(std::mt19937 &rng, size_t n) {
  std::vector<uint32_t> w = FullWords(rng, n);
  // Words are stored lowest first, so this sets the lowest bit of the whole number. Montgomery
  // reduction needs a modulus that is invertible modulo a power of two, which means odd.
  w[0] |= 1;
  return WordsToBytes(w);
}

// A random value below m (as bytes), of the shapes of the other tests.
Bytes Below(std::mt19937 &rng, const Z &m) {
  // Rounds the bit length of m up to bytes, 33 bits giving 5, and the value is then reduced. m
  // must not be zero, since GMP cannot divide by it.
  Bytes b = RandomValue(rng, (mpz_sizeinbase(m.z, 2) + 7) / 8);
  Z v(b), r;
  mpz_mod(r.z, v.z, m.z);
  return r.ToBytes();
}

TEST(MpProducts, EveryLengthPairAgreesWithGmp) {
  std::mt19937 rng(21);
  for (int la = 1; la <= 20; ++la) {
    for (int lb = 1; lb <= 20; ++lb) {
      for (int rep = 0; rep < 2; ++rep) {
        Bytes ab = WordsToBytes(FullWords(rng, la)), bb = WordsToBytes(FullWords(rng, lb));
        Mp a(ab), b(bb), r;
        // Makes sure the operand really has la words, so that the pair under test is the one
        // intended.
        ASSERT_EQ(a.v.length, la);
        ASSERT_EQ(MpMul(&a.v, &b.v, &r.v), 0);
        Z za(ab), zb(bb), zr;
        mpz_mul(zr.z, za.z, zb.z);
        ASSERT_EQ(r.ToBytes(), zr.ToBytes()) << la << "x" << lb;
        // A product of la and lb full words takes la + lb words or one fewer. Rounding the bit
        // length up gives the exact count, for example 65 bits give 3, so a leading zero word left
        // in the length would be caught.
        EXPECT_EQ(r.v.length, int32_t((mpz_sizeinbase(zr.z, 2) + 31) / 32));  // 32-bit words
      }
    }
  }
}

TEST(MpProducts, EdgeCases) {
  // (2^128 - 1)^2 through the 4-word kernel.
  Mp ones(Hex("FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF")), r;
  ASSERT_EQ(MpMul(&ones.v, &ones.v, &r.v), 0);
  // The value is 2^256 - 2^129 + 1, listed lowest word first.
  EXPECT_EQ(r.Words(), (std::vector<uint32_t>{1, 0, 0, 0, 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}));
  // Two 4-word operands whose product needs 7 words.
  Mp small(Hex("00000001 00000000 00000000 00000002")), r7;
  ASSERT_EQ(MpMul(&small.v, &small.v, &r7.v), 0);
  // (2^96 + 2)^2 = 2^192 + 2^98 + 4 has 193 bits, so the eighth word a 4 by 4 product can fill is
  // zero and must not be counted.
  EXPECT_EQ(r7.v.length, 7);
  EXPECT_EQ(r7.ToBytes(), Hex("01 00000000 00000000 00000004 00000000 00000000 00000004"));
  // A 4-word and a 5-word operand: the general rows.
  Mp five(Hex("00000001 FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF")), r9;
  ASSERT_EQ(MpMul(&ones.v, &five.v, &r9.v), 0);
  Z z4(ones.ToBytes()), z5(five.ToBytes()), zr;
  mpz_mul(zr.z, z4.z, z5.z);
  EXPECT_EQ(r9.ToBytes(), zr.ToBytes());
  // A zero operand gives zero of length 1, also from a kernel size.
  Mp zero(Bytes{0}), rz;
  ASSERT_EQ(MpMul(&ones.v, &zero.v, &rz.v), 0);
  EXPECT_EQ(rz.Words(), (std::vector<uint32_t>{0}));
}

// The fixed-size routines for one operand length. They work on bare word arrays and know no
// lengths, so the caller must supply n words per operand and 2n for a product.
struct Kernel {
  int n;
  void (*mul)(uint32_t *, const uint32_t *, const uint32_t *);
  void (*sqr)(uint32_t *, const uint32_t *);
  uint32_t (*redc)(uint32_t *, const uint32_t *, const uint32_t *, uint32_t, uint32_t);
};
const Kernel kKernels[] = {
    {4, MpMul4, MpSqr4, MpRedc4},     {6, MpMul6, MpSqr6, MpRedc6},     {8, MpMul8, MpSqr8, MpRedc8},
    {11, MpMul11, MpSqr11, MpRedc11}, {16, MpMul16, MpSqr16, MpRedc16},
};

Bytes KernelOut(const std::vector<uint32_t> &w) {
  // Drops leading zero words but keeps at least one, so zero stays a valid number. Passing through
  // Z then gives the same byte form as the GMP results.
  std::vector<uint32_t> t = w;
  while (t.size() > 1 && t.back() == 0) t.pop_back();
  Z z(WordsToBytes(t));
  return z.ToBytes();
}

TEST(MpKernels, ProductsSquaresAndReductionsAgreeWithGmp) {
  std::mt19937 rng(22);
  for (const Kernel &k : kKernels) {
    const int n = k.n;
    Z R;
    SetR(R.z, n);
    for (int rep = 0; rep < 20; ++rep) {
      // The output starts with a fill pattern, and a different one is used before the square, so a
      // word the kernel fails to write shows up as a wrong result.
      std::vector<uint32_t> x = FullWords(rng, n), y = FullWords(rng, n), out(2 * n, 0xA5A5A5A5);
      Z zx(WordsToBytes(x)), zy(WordsToBytes(y)), zr;
      k.mul(out.data(), x.data(), y.data());
      mpz_mul(zr.z, zx.z, zy.z);
      EXPECT_EQ(KernelOut(out), zr.ToBytes()) << n;
      std::fill(out.begin(), out.end(), 0x5A5A5A5A);
      k.sqr(out.data(), x.data());
      mpz_mul(zr.z, zx.z, zx.z);
      EXPECT_EQ(KernelOut(out), zr.ToBytes()) << n;

      // Reduction of t < m R against t R^-1 mod m, and its carry.
      Bytes mb = RandomOddModulus(rng, n);
      Mp m(mb);
      uint32_t mPrime = 0;
      ASSERT_EQ(MontFactor(&m.v, &mPrime), 0);
      Z zm(mb), zt, zmR, expect, Rinv, u, pre;
      mpz_mul(zmR.z, zm.z, R.z);
      // 8n bytes are 2n words, the size of a product. Reducing modulo m R brings the value into
      // the range the reduction accepts.
      Bytes tb = RandomBytes(rng, 8 * n);
      Z raw(tb);
      mpz_mod(zt.z, raw.z, zmR.z);
      // mpz_export writes only the significant words, so the array has to be zero beforehand for
      // the upper words to be right when t is short.
      std::vector<uint32_t> t(2 * n, 0);
      mpz_export(t.data(), nullptr, -1, 4, 0, 0, zt.z);
      std::vector<uint32_t> r(n, 0xFFFFFFFF);
      // The fourth argument is 0xDEAD here and 0 in the t = m check below; the expected results do
      // not depend on it.
      uint32_t carry = k.redc(r.data(), t.data(), m.Words().data(), 0xDEAD, mPrime);
      // The inverse of R exists because m is odd.
      ASSERT_NE(mpz_invert(Rinv.z, R.z, zm.z), 0);
      mpz_mul(expect.z, zt.z, Rinv.z);
      mpz_mod(expect.z, expect.z, zm.z);
      Z got(KernelOut(r));
      // The kernel may answer m where the residue is 0, so that case is compared separately and
      // not byte for byte.
      if (mpz_cmp(got.z, zm.z) == 0) {
        EXPECT_EQ(mpz_sgn(expect.z), 0);  // m stands for 0
      } else {
        EXPECT_EQ(got.ToBytes(), expect.ToBytes()) << n;
      }
      // The carry is that of (t + u m) / R before the subtraction.
      mpz_neg(u.z, zt.z);
      mpz_mul_ui(u.z, u.z, 1);
      Z mInv;
      mpz_invert(mInv.z, zm.z, R.z);
      mpz_mul(u.z, u.z, mInv.z);
      // u is -t / m modulo R, and mpz_mod returns a value from 0 to R - 1 even though the product
      // is negative. With this u, t + u m is a multiple of R.
      mpz_mod(u.z, u.z, R.z);
      mpz_mul(pre.z, u.z, zm.z);
      mpz_add(pre.z, pre.z, zt.z);
      // The first division by R is exact and gives the unreduced result. The second leaves what
      // does not fit in n words. As t < m R and u < R, the unreduced result is below 2m, so the
      // carry is 0 or 1.
      mpz_fdiv_q(pre.z, pre.z, R.z);
      mpz_fdiv_q(pre.z, pre.z, R.z);
      EXPECT_EQ(carry, mpz_get_ui(pre.z)) << n;
    }
    // t = m: the reduced value is m itself, which the kernel keeps.
    Bytes mb = RandomOddModulus(rng, n);
    Mp m(mb);
    uint32_t mPrime = 0;
    ASSERT_EQ(MontFactor(&m.v, &mPrime), 0);
    // With t = m, u is R - 1 and (m + (R - 1) m) / R = m. This is the boundary where the kernel
    // does not subtract, and there is no carry.
    std::vector<uint32_t> t = m.Words(), r(n);
    t.resize(2 * n, 0);
    EXPECT_EQ(k.redc(r.data(), t.data(), m.Words().data(), 0, mPrime), 0u);
    EXPECT_EQ(r, m.Words()) << n;
  }
}

TEST(Montgomery, FactorCases) {
  // The factor is -1 / m modulo 2^32. For m = 3 it is 0x55555555, since 3 times that is
  // 0xFFFFFFFF. The last row is a two-word even modulus, which has no such inverse.
  struct Case {
    const char *m;
    int32_t rc;
    uint32_t out;
  } cases[] = {{"01", 0, 0xFFFFFFFF}, {"03", 0, 0x55555555}, {"0100000002", MpErrBadModulus, 0}};
  for (auto &c : cases) {
    Mp m(Hex(c.m));
    uint32_t out = 0;
    EXPECT_EQ(MontFactor(&m.v, &out), c.rc) << c.m;
    if (c.rc == 0) {
      EXPECT_EQ(out, c.out) << c.m;
    }
  }
  std::mt19937 rng(23);
  for (int i = 0; i < 200; ++i) {
    Mp m(RandomOddModulus(rng, 1 + rng() % 3));
    uint32_t out = 0;
    ASSERT_EQ(M.montFactor(&m.v, &out), 0);
    // The lowest modulus word times the factor must be -1 modulo 2^32, whatever the higher words
    // hold.
    EXPECT_EQ(uint32_t(m.v.words[0] * out), 0xFFFFFFFFu);
  }
}

TEST(Montgomery, AgreesWithGmpForModuliOfOneToTwentyWords) {
  std::mt19937 rng(24);
  // The lengths include those with kernels (4, 6, 8, 11 and 16 words) and the ones between, which
  // must give the same kind of result.
  for (int n = 1; n <= 20; ++n) {
    Z R;
    SetR(R.z, n);
    for (int rep = 0; rep < 6; ++rep) {
      Bytes mb = RandomOddModulus(rng, n);
      Mp m(mb);
      Z zm(mb), Rinv;
      ASSERT_NE(mpz_invert(Rinv.z, R.z, zm.z), 0);
      uint32_t mPrime = 0;
      ASSERT_EQ(M.montFactor(&m.v, &mPrime), 0);
      Bytes ab = Below(rng, zm), bb = Below(rng, zm);
      Mp a(ab), b(bb), prod, sq, form, back, plain;
      Z za(ab), zb(bb), e;
      // The expected value is a b / R modulo m, with R taken from the word length of the modulus
      // and not from the operands.
      ASSERT_EQ(M.montMul(&b.v, &a.v, &m.v, mPrime, &prod.v), 0);
      mpz_mul(e.z, za.z, zb.z);
      mpz_mul(e.z, e.z, Rinv.z);
      mpz_mod(e.z, e.z, zm.z);
      EXPECT_EQ(prod.ToBytes(), e.ToBytes()) << n;
      ASSERT_EQ(M.montSqr(&a.v, &m.v, mPrime, &sq.v), 0);
      mpz_mul(e.z, za.z, za.z);
      mpz_mul(e.z, e.z, Rinv.z);
      mpz_mod(e.z, e.z, zm.z);
      EXPECT_EQ(sq.ToBytes(), e.ToBytes()) << n;
      // Into the form multiplies by R and out of it divides by R, so going there and back must
      // return a.
      ASSERT_EQ(M.montToForm(&a.v, &m.v, &form.v), 0);
      mpz_mul(e.z, za.z, R.z);
      mpz_mod(e.z, e.z, zm.z);
      EXPECT_EQ(form.ToBytes(), e.ToBytes()) << n;
      ASSERT_EQ(M.montFromForm(&form.v, &m.v, mPrime, &back.v), 0);
      EXPECT_EQ(back.ToBytes(), a.ToBytes()) << n;
      // Here the operand was never brought into the form, which checks the division by R by
      // itself.
      ASSERT_EQ(M.montFromForm(&a.v, &m.v, mPrime, &plain.v), 0);
      mpz_mul(e.z, za.z, Rinv.z);
      mpz_mod(e.z, e.z, zm.z);
      EXPECT_EQ(plain.ToBytes(), e.ToBytes()) << n;
    }
  }
}

TEST(Montgomery, EdgeCases) {
  std::mt19937 rng(25);
  // 4 has a fixed-size kernel; 1 and 7 have none.
  for (int n : {1, 4, 7}) {
    Bytes mb = RandomOddModulus(rng, n);
    Mp m(mb), one(Bytes{1}), r;
    uint32_t mPrime = 0;
    ASSERT_EQ(MontFactor(&m.v, &mPrime), 0);
    // m times 1 reduces to the value m itself, which gives 0.
    ASSERT_EQ(MontMul(&one.v, &m.v, &m.v, mPrime, &r.v), 0);
    // The kernels keep m in this situation, so MontMul has to turn it into 0. That gives callers
    // one representation of zero.
    EXPECT_EQ(r.Words(), (std::vector<uint32_t>{0}));
    // An operand equal to the modulus already counts as not reduced.
    EXPECT_EQ(MontToForm(&m.v, &m.v, &r.v), MpErrNotReduced);
  }
  // An operand longer than the modulus is refused before the result is touched.
  Mp m(Hex("FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF")), r(Hex("07"));
  uint32_t mPrime = 0;
  ASSERT_EQ(MontFactor(&m.v, &mPrime), 0);
  Mp longer(Hex("01 FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF")), small(Hex("05"));
  // Together with the value 7 in r, the capacity shows whether a refused call has resized or
  // overwritten its result. The long operand has nine words against eight in the modulus and is
  // tried in both positions.
  const int32_t capacity = r.v.capacity;
  EXPECT_EQ(MontMul(&longer.v, &small.v, &m.v, mPrime, &r.v), MpErrNotReduced);
  EXPECT_EQ(MontMul(&small.v, &longer.v, &m.v, mPrime, &r.v), MpErrNotReduced);
  EXPECT_EQ(MontSqr(&longer.v, &m.v, mPrime, &r.v), MpErrNotReduced);
  EXPECT_EQ(MontFromForm(&longer.v, &m.v, mPrime, &r.v), MpErrNotReduced);
  EXPECT_EQ(r.v.capacity, capacity);
  EXPECT_EQ(r.Words(), (std::vector<uint32_t>{7}));
}

TEST(ModularOps, AgreeWithGmpThroughTheMethodTable) {
  std::mt19937 rng(26);
  for (int i = 0; i < 400; ++i) {
    Bytes mb = RandomValue(rng, 40);
    Z zm(mb);
    // GMP cannot reduce modulo zero; the library's own answer to a zero modulus is checked after
    // the loop.
    if (mpz_sgn(zm.z) == 0) continue;
    // Operands below m, or of any size.
    Bytes ab = rng() % 2 ? Below(rng, zm) : RandomValue(rng, 60);
    Bytes bb = rng() % 2 ? Below(rng, zm) : RandomValue(rng, 60);
    Mp m(mb), a(ab), b(bb);
    Z za(ab), zb(bb), e;
    Mp sum, diff, prod, prod2, rem;
    ASSERT_EQ(M.modAdd(&a.v, &b.v, &m.v, &sum.v), 0);
    mpz_add(e.z, za.z, zb.z);
    mpz_mod(e.z, e.z, zm.z);
    EXPECT_EQ(sum.ToBytes(), e.ToBytes());
    ASSERT_EQ(M.modSub(&a.v, &b.v, &m.v, &diff.v), 0);
    mpz_sub(e.z, za.z, zb.z);
    // mpz_mod never returns a negative value, so when a is below b the expected difference is
    // already wrapped into 0 to m - 1.
    mpz_mod(e.z, e.z, zm.z);
    EXPECT_EQ(diff.ToBytes(), e.ToBytes());
    ASSERT_EQ(M.modMul(&a.v, &b.v, &m.v, &prod.v), 0);
    ASSERT_EQ(M.modMulAgain(&a.v, &b.v, &m.v, &prod2.v), 0);
    mpz_mul(e.z, za.z, zb.z);
    mpz_mod(e.z, e.z, zm.z);
    EXPECT_EQ(prod.ToBytes(), e.ToBytes());
    EXPECT_EQ(prod2.ToBytes(), e.ToBytes());
    ASSERT_EQ(M.mod(&a.v, &m.v, &rem.v), 0);
    mpz_mod(e.z, za.z, zm.z);
    EXPECT_EQ(rem.ToBytes(), e.ToBytes());
  }
  Mp x(Bytes{5}), zero(Bytes{0}), r;
  EXPECT_EQ(M.modMul(&x.v, &x.v, &zero.v, &r.v), MpErrDivideByZero);
}

TEST(ModularOps, SmallTable) {
  // Subtraction must wrap as often as needed: 2 - 20 = -18, and adding 21 gives 3. 2 - 16 = -14 is
  // an exact multiple and must give 0, not 7. For the sums, 50 - 49 = 1.
  struct Case {
    bool add;
    uint8_t a, b, m, r;
  } cases[] = {{false, 2, 5, 7, 4}, {false, 2, 20, 7, 3}, {false, 2, 16, 7, 0},
               {true, 6, 6, 7, 5},  {true, 20, 30, 7, 1}};
  for (auto &c : cases) {
    Mp a(Bytes{c.a}), b(Bytes{c.b}), m(Bytes{c.m}), r;
    ASSERT_EQ((c.add ? M.modAdd : M.modSub)(&a.v, &b.v, &m.v, &r.v), 0);
    EXPECT_EQ(r.Words(), (std::vector<uint32_t>{c.r})) << int(c.a) << (c.add ? "+" : "-") << int(c.b);
  }
}

TEST(Inversion, Table) {
  // Checks by hand: 3 * 5 = 15 is 1 modulo 7, 3 * 3 = 9 is 1 modulo 8, and 9 is 2 modulo 7 with 2
  // * 4 = 8. The error code for an operand above the modulus differs from the one for a reduced
  // operand without an inverse. Modulo 1 the only residue is 0, so that is the inverse.
  struct Case {
    const char *a, *m;
    int32_t rc;
    uint32_t r;
  } cases[] = {
      {"03", "07", 0, 5},
      {"02", "04", MpErrNotInvertible, 0},
      {"03", "08", 0, 3},
      {"00", "07", MpErrNotInvertible, 0},
      {"09", "07", 0, 4},                     // unreduced but invertible: the binary path
      {"0E", "07", MpErrNotReduced, 0},       // unreduced, not invertible
      {"09", "08", MpErrNotReduced, 0},       // unreduced, even modulus
      {"00", "00", MpErrBadModulus, 0},
      {"05", "01", 0, 0},
  };
  for (auto &c : cases) {
    Mp a(Hex(c.a)), m(Hex(c.m)), r;
    EXPECT_EQ(M.modInverse(&a.v, &m.v, &r.v), c.rc) << c.a << "/" << c.m;
    if (c.rc == 0) {
      EXPECT_EQ(r.Words(), (std::vector<uint32_t>{c.r})) << c.a << "/" << c.m;
    }
  }
}

TEST(Inversion, AgreesWithGmpForOddAndEvenModuli) {
  std::mt19937 rng(27);
  int inverted = 0;
  for (int i = 0; i < 300; ++i) {
    Bytes mb = RandomValue(rng, 40);
    Z zm(mb);
    // Moduli 0 and 1 are left to the table above.
    if (mpz_cmp_ui(zm.z, 2) < 0) continue;
    Bytes ab = Below(rng, zm);
    Mp a(ab), m(mb), r;
    Z za(ab), e;
    const int32_t rc = ModInverse(&a.v, &m.v, &r.v);
    // mpz_invert returns zero when there is no inverse, so GMP decides which of the two outcomes
    // is expected.
    if (mpz_invert(e.z, za.z, zm.z)) {
      ASSERT_EQ(rc, 0);
      EXPECT_EQ(r.ToBytes(), e.ToBytes());
      ++inverted;
    } else {
      EXPECT_EQ(rc, MpErrNotInvertible);
    }
  }
  // Guards against a run in which nearly all pairs lack an inverse and the successful path is
  // hardly tested.
  EXPECT_GT(inverted, 100);
}

TEST(ExtGcd, Table) {
  // X and Y are separate nonnegative residues, not the signed pair of A X + B Y = G. 17 * 2753 =
  // 46801 = 15 * 3120 + 1, so A X is 1 modulo B; 3120 * 2 = 6240 = 367 * 17 + 1, so B Y is 1
  // modulo A. Only two zeros are refused; one zero operand gives the other as G.
  struct Case {
    uint32_t A, B;
    int32_t rc;
    uint32_t G, X, Y;
  } cases[] = {{17, 3120, 0, 1, 2753, 2}, {3120, 17, 0, 1, 2, 2753}, {0, 7, 0, 7, 1, 0},
               {0, 0, MpErrZeroNotInvertible, 0, 0, 0}};
  for (auto &c : cases) {
    Mp A, B, X, Y, G;
    ASSERT_EQ(MpSetWord(c.A, &A.v), 0);
    ASSERT_EQ(MpSetWord(c.B, &B.v), 0);
    EXPECT_EQ(MpExtGcd(&A.v, &B.v, &X.v, &Y.v, &G.v), c.rc);
    if (c.rc != 0) continue;
    EXPECT_EQ(G.Words(), (std::vector<uint32_t>{c.G}));
    EXPECT_EQ(X.Words(), (std::vector<uint32_t>{c.X}));
    EXPECT_EQ(Y.Words(), (std::vector<uint32_t>{c.Y}));
  }
}

TEST(ExtGcd, AgreesWithGmp) {
  std::mt19937 rng(28);
  for (int i = 0; i < 300; ++i) {
    // Every third pair uses the same value twice, so the gcd equals both operands, which random
    // pairs would hardly ever produce.
    Bytes ab = RandomValue(rng, 30), bb = i % 3 ? RandomValue(rng, 30) : ab;
    Z zA(ab), zB(bb), g, s, t, e;
    if (mpz_sgn(zA.z) == 0 || mpz_sgn(zB.z) == 0) continue;
    Mp A(ab), B(bb), X, Y, G;
    ASSERT_EQ(MpExtGcd(&A.v, &B.v, &X.v, &Y.v, &G.v), 0);
    mpz_gcdext(g.z, s.z, t.z, zA.z, zB.z);
    EXPECT_EQ(G.ToBytes(), g.ToBytes());
    Z zX(X.ToBytes()), zY(Y.ToBytes());
    // Ranges 0..B-1 and 0..A-1 (0 when the modulus is 1), and the congruences.
    EXPECT_LT(mpz_cmp(zX.z, zB.z), 0);
    EXPECT_LT(mpz_cmp(zY.z, zA.z), 0);
    // A X - G must be a multiple of B, and below B Y - G a multiple of A. This holds for any gcd,
    // also where several coefficients would be valid.
    mpz_mul(e.z, zA.z, zX.z);
    mpz_sub(e.z, e.z, g.z);
    EXPECT_TRUE(mpz_divisible_p(e.z, zB.z));
    mpz_mul(e.z, zB.z, zY.z);
    mpz_sub(e.z, e.z, g.z);
    EXPECT_TRUE(mpz_divisible_p(e.z, zA.z));
    if (mpz_cmp_ui(g.z, 1) == 0) {  // unique then: GMP's coefficients brought into range
      // GMP may return negative coefficients, so they are reduced modulo the other operand before
      // comparing.
      mpz_mod(s.z, s.z, zB.z);
      mpz_mod(t.z, t.z, zA.z);
      EXPECT_EQ(X.ToBytes(), Z(s.ToBytes()).ToBytes());
      EXPECT_EQ(zX.ToBytes(), s.ToBytes());
      EXPECT_EQ(zY.ToBytes(), t.ToBytes());
    }
  }
  Mp a(Bytes{6}), b(Bytes{4}), r;
  int32_t sign = 0;
  // The sign belongs to first minus second: 4 - 6 gives -1 with magnitude 2, and the swapped order
  // gives 1 with the same magnitude.
  EXPECT_EQ(MpAbsDiff(&b.v, &a.v, &sign, &r.v), 0);
  EXPECT_EQ(sign, -1);
  EXPECT_EQ(r.Words(), (std::vector<uint32_t>{2}));
  EXPECT_EQ(MpAbsDiff(&a.v, &b.v, &sign, &r.v), 0);
  EXPECT_EQ(sign, 1);
  EXPECT_EQ(r.Words(), (std::vector<uint32_t>{2}));
}

// Every allocation failing in turn: the operation answers MpErrNoMemory (or,
// where a fallback recovers, the right value) and leaves no block behind and
// none unwiped.
TEST(ModularMemory, EveryAllocationFailingInTurn) {
  const Bytes mb = Hex("F1234567 89ABCDEF 01234567 89ABCDEF 01234567"), evenb = Hex("F1234567 89ABCDEF 01234567 89ABCDEE");
  // Both operands are four words long, so they are below the five-word odd modulus. The first is
  // also used with the even modulus, where it must be invertible for the undisturbed run to
  // succeed.
  const Bytes ab = Hex("1234 56789ABC DEF01234 56789ABD"), bb = Hex("0FEDCBA9 87654321 0FEDCBA9 87654321");
  using Op = std::function<int32_t(const MpInt *, const MpInt *, const MpInt *, const MpInt *, MpInt *, MpInt *)>;
  // Wraps every operation in one signature: two operands, the modulus, an unused place, the result
  // and a second result. The flag selects the even modulus.
  struct Case {
    const char *name;
    Op op;
    bool even;
  } cases[] = {
      {"mul", [](auto a, auto b, auto, auto, MpInt *r, MpInt *) { return MpMul(a, b, r); }, false},
      {"toForm", [](auto a, auto, auto m, auto, MpInt *r, MpInt *) { return MontToForm(a, m, r); }, false},
      {"montMul", [](auto a, auto b, auto m, auto, MpInt *r, MpInt *) {
         uint32_t f = 0;
         MontFactor(m, &f);
         return MontMul(b, a, m, f, r);
       }, false},
      {"montSqr", [](auto a, auto, auto m, auto, MpInt *r, MpInt *) {
         uint32_t f = 0;
         MontFactor(m, &f);
         return MontSqr(a, m, f, r);
       }, false},
      {"fromForm", [](auto a, auto, auto m, auto, MpInt *r, MpInt *) {
         uint32_t f = 0;
         MontFactor(m, &f);
         return MontFromForm(a, m, f, r);
       }, false},
      {"add", [](auto a, auto b, auto m, auto, MpInt *r, MpInt *) { const int32_t rc = ModAdd(b, b, m, r);
         return rc ? rc : ModAdd(a, b, m, r); }, false},
      {"sub", [](auto a, auto b, auto m, auto, MpInt *r, MpInt *) { return ModSub(a, b, m, r); }, false},
      {"modMul", [](auto a, auto b, auto m, auto, MpInt *r, MpInt *) { return ModMul(a, b, m, r); }, false},
      {"inverse", [](auto a, auto, auto m, auto, MpInt *r, MpInt *) { return ModInverse(a, m, r); }, false},
      {"inverseEven", [](auto a, auto, auto m, auto, MpInt *r, MpInt *) { return ModInverse(a, m, r); }, true},
      {"extGcd", [](auto a, auto, auto m, auto, MpInt *r, MpInt *y) {
         // The gcd is local to the call and is released on return, so its blocks are part of the
         // leak and wipe checks although its value is not compared.
         Mp g;
         return MpExtGcd(a, m, r, y, &g.v);
       }, true},
  };
  for (auto &c : cases) {
    // The undisturbed answer first.
    Bytes expect, expectY;
    {
      Mp a(ab), b(bb), m(c.even ? evenb : mb), r, y;
      ASSERT_EQ(c.op(&a.v, &b.v, &m.v, nullptr, &r.v, &y.v), 0) << c.name;
      expect = r.ToBytes();
      // Most operations never write y, which leaves its length 0 and expectY empty; the later
      // comparison is then skipped.
      if (y.v.length) expectY = y.ToBytes();
    }
    bool finished = false;
    // Moves the failure one allocation further in each round until the operation succeeds. The
    // limit of 200 keeps the loop finite, and the check after it reports an operation that never
    // got through.
    for (int n = 1; !finished && n < 200; ++n) {
      qxcrypto_test::RecordingAllocator rec;
      {
        Mp a(ab), b(bb), m(c.even ? evenb : mb), r, y;
        // Switched on only after the operands are built, so the failures hit the operation and not
        // the setup.
        rec.failAfter(n);
        const int32_t rc = c.op(&a.v, &b.v, &m.v, nullptr, &r.v, &y.v);
        if (rc == 0) {
          EXPECT_EQ(r.ToBytes(), expect) << c.name << " " << n;
          if (!expectY.empty()) {
            EXPECT_EQ(y.ToBytes(), expectY) << c.name << " " << n;
          }
          rec.failAfter(0);
          finished = true;
        } else {
          EXPECT_EQ(rc, MpErrNoMemory) << c.name << " " << n;
        }
      }
      // The inner scope has ended, so operands and results are gone too. A block still live was
      // lost by the operation on its error path.
      EXPECT_EQ(rec.live(), 0u) << c.name << " " << n;
      for (auto &f : rec.freed()) EXPECT_TRUE(f.wiped) << c.name << " " << n;
    }
    EXPECT_TRUE(finished) << c.name;
  }
}

} // namespace

// Modular and Montgomery arithmetic.
#include "modular.h"

#include "codes.h"
#include "memory.h"
#include "mp_products.h"

namespace qxcrypto {
namespace {

// Scratch integers that are wiped and freed however the routine leaves.
template <int N>
struct Scratch {
  MpInt v[N];
  // Starts each record empty, so the destructor can free it even when a routine leaves before
  // giving it any words.
  Scratch() {
    for (auto &x : v) MpInit(&x);
  }
  ~Scratch() {
    for (auto &x : v) MpFree(&x);
  }
  // A copied Scratch would own the same word arrays and free them a second time.
  Scratch(const Scratch &) = delete;
  Scratch &operator=(const Scratch &) = delete;
};

bool IsZero(const MpInt *a) { return a->length == 1 && a->words[0] == 0; }
bool IsOne(const MpInt *a) { return a->length == 1 && a->words[0] == 1; }

// Clears 2n+3 words of r for a Montgomery product or square.
int32_t MontStart(const MpInt *m, MpInt *r) {
  const int32_t words = 2 * m->length + 3;
  int32_t rc = MpGrowDiscard(words, r);
  if (rc != kOk) return rc;
  // MpGrowDiscard does not clear words and MpMulAddRow adds to what it finds, so the room must
  // start at zero. This also erases r before the rows read the operands, which is why r cannot be
  // one of them.
  MemFill(r->words, 0, uint32_t(words) * 4);
  r->length = 1;
  return kOk;
}

// Divides by R and brings the result below m with one subtraction; a value
// equal to m becomes 0.
int32_t MontFinish(const MpInt *m, MpInt *r) {
  const int32_t n = m->length;
  // The rows leave lengths alone, so the length is set by hand to take in word 2n, where the last
  // carry can land. The low n words are zero by now, so the shift divides exactly. One subtraction
  // is enough when the product of the operands is below m R, as with both below m: the value is
  // then under 2m.
  r->length = 2 * n + 1;
  MpShiftRightWords(n, r);
  MpNormalize(r->length - 1, r);
  const int cmp = MpCompare(m, r);
  if (cmp == 0) return MpSetWord(0, r);
  if (cmp < 0) return MpSubInPlace(m, r);
  return kOk;
}

} // namespace

int32_t MontFactor(const MpInt *m, uint32_t *out) {
  const uint32_t w = m->words[0];
  if ((w & 1) == 0) return MpErrBadModulus;
  // An odd w is its own inverse modulo 4. Each round below makes one more bit right, since adding
  // half to x also adds half to w x modulo 2^k. For w = 7, x starts at 3; at k = 3, 21 mod 8 is 5,
  // above 4, so x becomes 7 and 49 mod 8 is 1.
  uint32_t x = (w & 3) == 3 ? 3 : 1;
  for (int k = 3; k <= 32; ++k) {
    // The low k-1 bits of w x are already 1: the test finds bit k-1 set.
    const uint64_t mask = (uint64_t(1) << k) - 1;
    const uint64_t half = uint64_t(1) << (k - 1);
    if ((uint64_t(w * x) & mask) > half) x += uint32_t(half);
  }
  *out = uint32_t(0) - x;
  return kOk;
}

int32_t MontToForm(const MpInt *a, const MpInt *m, MpInt *r) {
  if (MpCompare(a, m) >= 0) return MpErrNotReduced;
  Scratch<1> s;
  MpInt *t = &s.v[0];
  // Room for the shifted value is taken first, so neither the copy nor the shift has to
  // reallocate.
  int32_t rc = MpGrowDiscard(2 * m->length + 1, t);
  if (rc == kOk) rc = MpCopy(a, t);
  if (rc == kOk) rc = MpShiftLeftWords(m->length, t);
  if (rc == kOk) rc = MpMod(t, m, r);
  return rc;
}

int32_t MontFromForm(const MpInt *a, const MpInt *m, uint32_t mPrime, MpInt *r) {
  uint32_t oneWord = 1;
  // This record borrows a stack word and must not reach MpFree; MontMul just reads it. Multiplying
  // by plain 1 leaves the factor R^-1 as the whole effect.
  const MpInt one = {1, 1, &oneWord};
  return MontMul(a, &one, m, mPrime, r);
}

int32_t MontMul(const MpInt *b, const MpInt *a, const MpInt *m, uint32_t mPrime, MpInt *r) {
  const int32_t n = m->length;
  if (a->length > n || b->length > n) return MpErrNotReduced;
  int32_t rc = MontStart(m, r);
  if (rc != kOk) return rc;
  for (int32_t i = 0; i < b->length; ++i) {
    MpMulAddRow(b->words[i], a, 0, a->length, r, i);
    // Adds the multiple of m that turns word i into zero, which works because mPrime is -m^-1
    // modulo 2^32. With r[i] = 1 and a lowest modulus word of 0xFFFFFFFF, mPrime is 1 and the sum
    // 2^32 leaves 0 with a carry of 1.
    MpMulAddRow(r->words[i] * mPrime, m, 0, n, r, i);
  }
  // A b shorter than m still needs all n reduction rounds, or the low words dropped by MontFinish
  // would not be zero.
  for (int32_t i = b->length; i < n; ++i) MpMulAddRow(r->words[i] * mPrime, m, 0, n, r, i);
  return MontFinish(m, r);
}

int32_t MontSqr(const MpInt *a, const MpInt *m, uint32_t mPrime, MpInt *r) {
  const int32_t n = m->length;
  if (a->length > n) return MpErrNotReduced;
  int32_t rc = MontStart(m, r);
  if (rc != kOk) return rc;
  if (a->length > 1) {
    // Each product of two different words is added once and then doubled by the one-bit shift; the
    // squares follow separately. For words {3, 2} the cross product 6 becomes 12 in word 1, and 9
    // and 4 go to words 0 and 2.
    for (int32_t i = 0; i + 1 < a->length; ++i) MpMulAddRow(a->words[i], a, i + 1, a->length - i - 1, r, 2 * i + 1);
    // The shift works on the words within the length, so the length must first cover what the rows
    // wrote.
    MpNormalize(2 * n, r);
    rc = MpShiftLeftBits(1, r);
    if (rc != kOk) return rc;
  }
  for (int32_t i = 0; i < a->length; ++i) {
    const uint64_t sq = uint64_t(a->words[i]) * a->words[i];
    uint64_t low = uint64_t(r->words[2 * i]) + uint32_t(sq);
    r->words[2 * i] = uint32_t(low);
    uint64_t carry = (sq >> 32) + (low >> 32);
    for (int32_t k = 2 * i + 1; carry && k < r->capacity; ++k) {
      const uint64_t t = uint64_t(r->words[k]) + carry;
      r->words[k] = uint32_t(t);
      carry = t >> 32;
    }
  }
  for (int32_t i = 0; i < n; ++i) MpMulAddRow(r->words[i] * mPrime, m, 0, n, r, i);
  return MontFinish(m, r);
}

int32_t ModAdd(const MpInt *a, const MpInt *b, const MpInt *m, MpInt *r) {
  int32_t rc = MpAdd(a, b, r);
  if (rc != kOk || MpCompare(r, m) < 0) return rc;
  // For operands below m one subtraction finishes the job; larger ones go on to a division, which
  // needs a separate result record.
  rc = MpSubInPlace(m, r);
  if (rc != kOk || MpCompare(r, m) < 0) return rc;
  Scratch<1> s;
  rc = MpMod(r, m, &s.v[0]);
  return rc != kOk ? rc : MpCopy(&s.v[0], r);
}

int32_t ModSub(const MpInt *a, const MpInt *b, const MpInt *m, MpInt *r) {
  Scratch<1> s;
  MpInt *t = &s.v[0];
  if (MpCompare(a, b) >= 0) {
    int32_t rc = MpSub(a, b, t);
    if (rc != kOk) return rc;
    return MpCompare(t, m) >= 0 ? MpMod(t, m, r) : MpCopy(t, r);
  }
  int32_t rc = MpSub(b, a, t);
  if (rc != kOk) return rc;
  // Here a < b, so the answer is m minus the difference. With a = 2, b = 5, m = 7 that is 7 - 3 =
  // 4. A larger difference is reduced first, and a multiple of m must give 0 instead of m.
  if (MpCompare(t, m) <= 0) return MpSub(m, t, r);
  Scratch<1> u;
  rc = MpMod(t, m, &u.v[0]);
  if (rc != kOk) return rc;
  if (IsZero(&u.v[0])) return MpSetWord(0, r);
  return MpSub(m, &u.v[0], r);
}

int32_t ModMul(const MpInt *x, const MpInt *y, const MpInt *m, MpInt *r) {
  Scratch<1> s;
  int32_t rc = MpMul(x, y, &s.v[0]);
  return rc != kOk ? rc : MpMod(&s.v[0], m, r);
}

int32_t ModInverse(const MpInt *a, const MpInt *m, MpInt *r) {
  if (MpIsEven(m)) return ModInverseGeneral(a, m, r);
  Scratch<4> s;
  MpInt *u = &s.v[0], *v = &s.v[1], *x1 = &s.v[2], *x2 = &s.v[3];
  // Throughout, a x1 = u and a x2 = v modulo m. For a = 3, m = 7 the loop ends with v = 1 and x2 =
  // 5, and 15 mod 7 is 1.
  int32_t rc = MpCopy(a, u);
  if (rc == kOk) rc = MpCopy(m, v);
  if (rc == kOk) rc = MpSetWord(1, x1);
  if (rc == kOk) rc = MpSetWord(0, x2);
  // Halves u (or v) while even, keeping x (x1 or x2) times a congruent to it.
  auto halve = [&](MpInt *w, MpInt *x) -> int32_t {
    // Zero counts as even and halves to itself, so without the second test this loop would not
    // end.
    while (MpIsEven(w) && !IsZero(w)) {
      MpHalve(w);
      // Adding the odd m makes an odd x even without changing it modulo m; an even modulus could
      // not do this.
      if (!MpIsEven(x)) {
        const int32_t code = MpAddInPlace(m, x);
        if (code != kOk) return code;
      }
      MpHalve(x);
    }
    return kOk;
  };
  // d := d - e modulo m for d, e below m.
  auto subtract = [&](MpInt *d, const MpInt *e) -> int32_t {
    if (MpCompare(d, e) < 0) {
      const int32_t code = MpAddInPlace(m, d);
      if (code != kOk) return code;
    }
    return MpSubInPlace(e, d);
  };
  while (rc == kOk && !IsZero(u)) {
    rc = halve(u, x1);
    if (rc == kOk) rc = halve(v, x2);
    if (rc != kOk) break;
    // Both are odd here, so the difference is even and the next round can halve it. When u reaches
    // 0, v holds the gcd.
    if (MpCompare(u, v) < 0) {
      rc = MpSubInPlace(u, v);
      if (rc == kOk) rc = subtract(x2, x1);
    } else {
      rc = MpSubInPlace(v, u);
      if (rc == kOk) rc = subtract(x1, x2);
    }
  }
  if (rc == kOk) rc = MpMod(x2, m, r);
  if (v->length < 1 || !IsOne(v)) return ModInverseGeneral(a, m, r);
  return rc;
}

int32_t ModInverseGeneral(const MpInt *a, const MpInt *m, MpInt *r) {
  if (MpCompare(a, m) >= 0) return m->words[m->length - 1] != 0 ? MpErrNotReduced : MpErrBadModulus;
  Scratch<2> s;
  int32_t rc = MpExtGcd(a, m, r, &s.v[0], &s.v[1]);
  // X is an inverse just when the gcd is 1; otherwise r already holds a coefficient that must not
  // be used.
  if (rc == kOk && !IsOne(&s.v[1])) return MpErrNotInvertible;
  return rc;
}

int32_t MpAbsDiff(const MpInt *a, const MpInt *b, int32_t *sign, MpInt *r) {
  if (MpCompare(a, b) < 0) {
    *sign = -1;
    return MpSub(b, a, r);
  }
  *sign = 1;
  return MpSub(a, b, r);
}

int32_t MpExtGcd(const MpInt *A, const MpInt *B, MpInt *X, MpInt *Y, MpInt *G) {
  const bool swapped = MpCompare(A, B) < 0;
  const MpInt *L = swapped ? B : A;
  const MpInt *S = swapped ? A : B;
  Scratch<6> s;
  MpInt *p = &s.v[0], *rPrev = &s.v[1], *rCur = &s.v[2], *rNext = &s.v[3], *t = &s.v[4], *q = &s.v[5];
  int32_t signP = 1, signC = 1;
  int32_t rc = MpSetWord(1, p);
  if (rc == kOk) rc = MpSetWord(0, X);
  if (rc != kOk) return rc;
  if (IsZero(S)) {
    if (IsZero(L)) return MpErrZeroNotInvertible;
    rc = MpCopy(L, G);
    if (rc == kOk) rc = MpSetWord(1, Y);
  } else {
    rc = MpDivMod(L, S, Y, G);
    if (rc != kOk) return rc;
    if (IsZero(G)) {
      rc = MpSetWord(1, Y);
      if (rc == kOk) rc = MpCopy(S, G);
    } else {
      // Remainders r_prev = S, r_cur = L mod S; q (held in Y) the first quotient.
      rc = MpCopy(S, rPrev);
      if (rc == kOk) rc = MpCopy(G, rCur);
      if (rc == kOk) rc = MpCopy(Y, q);
      while (rc == kOk) {
        // new := p - q c in sign-magnitude form.
        rc = MpMul(q, X, t);
        if (rc != kOk) break;
        int32_t signNew = 0;
        if (signP == signC) {
          int32_t diffSign = 1;
          rc = MpAbsDiff(p, t, &diffSign, rNext);
          signNew = signC * diffSign;
        } else {
          rc = MpAdd(p, t, rNext);
          signNew = -signC;
        }
        if (rc == kOk) rc = MpCopy(X, p);
        if (rc == kOk) rc = MpCopy(rNext, X);
        if (rc != kOk) break;
        signP = signC;
        signC = signNew;
        rc = MpDivMod(rPrev, rCur, q, rNext);
        if (rc != kOk || IsZero(rNext)) break;
        // Rotates the records by moving their word pointers; each array keeps one owner, and the
        // oldest becomes the buffer for the next remainder.
        MpInt held = *rPrev;
        *rPrev = *rCur;
        *rCur = *rNext;
        *rNext = held;
      }
      if (rc == kOk) rc = MpCopy(rCur, G);
      // Y from G = c L + y S: the magnitude of y is (|c| L -+ G) / S.
      if (rc == kOk) rc = MpMul(X, L, t);
      // A positive c makes y negative, so L is added to it; a negative c is itself raised by S.
      // For L = 7, S = 3: c = 1, (7 - 1) / 3 = 2, and Y = 7 - 2 = 5.
      if (rc == kOk && signC > 0) {
        rc = MpSubInPlace(G, t);
        if (rc == kOk) rc = MpDivMod(t, S, q, rNext);
        if (rc == kOk) rc = MpSub(L, q, Y);
      } else if (rc == kOk) {
        rc = MpAddInPlace(G, t);
        if (rc == kOk) rc = MpDivMod(t, S, Y, rNext);
        if (rc == kOk) {
          rc = MpSub(S, X, t);
          if (rc == kOk) rc = MpCopy(t, X);
        }
      }
    }
  }
  // The work was done for the larger and smaller operand, so the coefficients trade places when A
  // was the smaller.
  if (rc == kOk && swapped) {
    MpInt held = *X;
    *X = *Y;
    *Y = held;
  }
  return rc;
}

} // namespace qxcrypto

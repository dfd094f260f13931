// Products of multiprecision integers. The kernels are templates over the
// word count whose loops have compile-time bounds, so the compiler unrolls
// them into straight-line multiply and add-with-carry chains.
#include "mp_products.h"

#include "codes.h"
#include "memory.h"

namespace qxcrypto {
namespace {

// Three-word column accumulator.
struct Accumulator {
  uint32_t w0 = 0, w1 = 0, w2 = 0;

  void Add(uint64_t product) {
    uint64_t low = uint64_t(w0) + uint32_t(product);
    w0 = uint32_t(low);
    uint64_t high = uint64_t(w1) + uint32_t(product >> 32) + (low >> 32);
    w1 = uint32_t(high);
    w2 += uint32_t(high >> 32);
  }
  void AddWord(uint32_t w) { Add(w); }
  // Returns the low word and shifts the accumulator down one word.
  uint32_t Shift() {
    uint32_t out = w0;
    w0 = w1;
    w1 = w2;
    w2 = 0;
    return out;
  }
};

template <int N>
void MulKernel(uint32_t *r, const uint32_t *x, const uint32_t *y) {
  Accumulator acc;
  for (int c = 0; c < 2 * N - 1; ++c) {
    const int lo = c < N ? 0 : c - N + 1;
    const int hi = c < N ? c : N - 1;
    for (int i = lo; i <= hi; ++i) acc.Add(uint64_t(x[i]) * y[c - i]);
    r[c] = acc.Shift();
  }
  r[2 * N - 1] = acc.w0;
}

template <int N>
void SqrKernel(uint32_t *r, const uint32_t *x) {
  // Cross products x_i x_j (i < j) by columns into r[1 .. 2N-2].
  Accumulator acc;
  for (int c = 1; c <= 2 * N - 3; ++c) {
    const int lo = c < N ? 0 : c - N + 1;
    for (int i = lo; 2 * i < c; ++i) acc.Add(uint64_t(x[i]) * x[c - i]);
    r[c] = acc.Shift();
  }
  r[2 * N - 2] = acc.w0;
  // Double the cross products and add the squares, one word pair at a time.
  uint64_t carry = 0;  // at most 2 fits in the carry of a pair
  uint32_t prevTop = 0;  // bit shifted out of the previous pair
  for (int i = 0; i < N; ++i) {
    const uint32_t lowCross = i == 0 ? 0 : r[2 * i];
    const uint32_t highCross = i == N - 1 ? 0 : r[2 * i + 1];
    const uint32_t lowDoubled = (lowCross << 1) | prevTop;
    const uint32_t highDoubled = (highCross << 1) | (lowCross >> 31);
    prevTop = highCross >> 31;
    const uint64_t square = uint64_t(x[i]) * x[i];
    uint64_t low = uint64_t(lowDoubled) + uint32_t(square) + carry;
    uint64_t high = uint64_t(highDoubled) + uint32_t(square >> 32) + (low >> 32);
    r[2 * i] = uint32_t(low);
    r[2 * i + 1] = uint32_t(high);
    carry = high >> 32;
  }
}

// u_c is kept in r[c]; column c >= N reads u_i for i > c-N only, so its
// output may take the place of u_(c-N).
template <int N>
uint32_t RedcKernel(uint32_t *r, const uint32_t *t, const uint32_t *m, uint32_t mPrime) {
  Accumulator acc;
  for (int c = 0; c < N; ++c) {
    acc.AddWord(t[c]);
    for (int i = 0; i < c; ++i) acc.Add(uint64_t(r[i]) * m[c - i]);
    const uint32_t u = acc.w0 * mPrime;
    r[c] = u;
    acc.Add(uint64_t(u) * m[0]);
    acc.Shift();
  }
  for (int c = N; c < 2 * N; ++c) {
    acc.AddWord(t[c]);
    for (int i = c - N + 1; i < N; ++i) acc.Add(uint64_t(r[i]) * m[c - i]);
    r[c - N] = acc.Shift();
  }
  const uint32_t carry = acc.w0;
  // One subtraction when the carry is set or r > m; r = m stays.
  bool greater = false;
  for (int k = N - 1; k >= 0; --k) {
    if (r[k] != m[k]) {
      greater = r[k] > m[k];
      break;
    }
  }
  if (carry || greater) {
    uint32_t borrow = 0;
    for (int k = 0; k < N; ++k) {
      const uint64_t d = uint64_t(r[k]) - m[k] - borrow;
      r[k] = uint32_t(d);
      borrow = uint32_t(d >> 63);
    }
  }
  return carry;
}

} // namespace

void MpMul4(uint32_t *r, const uint32_t *x, const uint32_t *y) { MulKernel<4>(r, x, y); }
void MpMul6(uint32_t *r, const uint32_t *x, const uint32_t *y) { MulKernel<6>(r, x, y); }
void MpMul8(uint32_t *r, const uint32_t *x, const uint32_t *y) { MulKernel<8>(r, x, y); }
void MpMul11(uint32_t *r, const uint32_t *x, const uint32_t *y) { MulKernel<11>(r, x, y); }
void MpMul16(uint32_t *r, const uint32_t *x, const uint32_t *y) { MulKernel<16>(r, x, y); }
void MpSqr4(uint32_t *r, const uint32_t *x) { SqrKernel<4>(r, x); }
void MpSqr6(uint32_t *r, const uint32_t *x) { SqrKernel<6>(r, x); }
void MpSqr8(uint32_t *r, const uint32_t *x) { SqrKernel<8>(r, x); }
void MpSqr11(uint32_t *r, const uint32_t *x) { SqrKernel<11>(r, x); }
void MpSqr16(uint32_t *r, const uint32_t *x) { SqrKernel<16>(r, x); }
uint32_t MpRedc4(uint32_t *r, const uint32_t *t, const uint32_t *m, uint32_t, uint32_t mPrime) {
  return RedcKernel<4>(r, t, m, mPrime);
}
uint32_t MpRedc6(uint32_t *r, const uint32_t *t, const uint32_t *m, uint32_t, uint32_t mPrime) {
  return RedcKernel<6>(r, t, m, mPrime);
}
uint32_t MpRedc8(uint32_t *r, const uint32_t *t, const uint32_t *m, uint32_t, uint32_t mPrime) {
  return RedcKernel<8>(r, t, m, mPrime);
}
uint32_t MpRedc11(uint32_t *r, const uint32_t *t, const uint32_t *m, uint32_t, uint32_t mPrime) {
  return RedcKernel<11>(r, t, m, mPrime);
}
uint32_t MpRedc16(uint32_t *r, const uint32_t *t, const uint32_t *m, uint32_t, uint32_t mPrime) {
  return RedcKernel<16>(r, t, m, mPrime);
}

int32_t MpMul(const MpInt *a, const MpInt *b, MpInt *r) {
  const int32_t k = a->length + b->length;
  int32_t rc = MpGrowDiscard(k, r);
  if (rc != kOk) return rc;
  const int32_t n = a->length;
  if (n == b->length && (n == 4 || n == 6 || n == 8 || n == 11 || n == 16)) {
    switch (n) {
    case 4: MpMul4(r->words, a->words, b->words); break;
    case 6: MpMul6(r->words, a->words, b->words); break;
    case 8: MpMul8(r->words, a->words, b->words); break;
    case 11: MpMul11(r->words, a->words, b->words); break;
    default: MpMul16(r->words, a->words, b->words); break;
    }
  } else {
    MemFill(r->words, 0, uint32_t(k) * 4);
    for (int32_t i = 0; i < a->length; ++i) MpMulAddRow(a->words[i], b, 0, b->length, r, i);
  }
  return MpNormalize(k - 1, r);
}

} // namespace qxcrypto

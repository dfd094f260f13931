// Multiprecision test helpers: self-freeing integers of the toolkit and of
// GMP (the oracle), and random values of the shapes that reach carries.
#pragma once
#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "mp.h"
#include "test_bytes.h"

namespace qxcrypto::test {

// An MpInt that frees itself.
struct Mp {
  MpInt v;
  Mp() { MpInit(&v); }
  explicit Mp(const Bytes &b) {
    MpInit(&v);
    EXPECT_EQ(MpFromBytes(b.data(), uint32_t(b.size()), &v), 0);
  }
  ~Mp() { MpFree(&v); }
  Mp(const Mp &) = delete;
  Bytes ToBytes() const {
    uint32_t n = 0;
    Bytes out(4 * size_t(v.length) + 1);
    EXPECT_EQ(MpToBytes(&v, uint32_t(out.size()), &n, out.data()), 0);
    out.resize(n);
    return out;
  }
  std::vector<uint32_t> Words() const { return {v.words, v.words + v.length}; }
};

// A GMP integer that frees itself.
struct Z {
  mpz_t z;
  Z() { mpz_init(z); }
  explicit Z(const Bytes &b) {
    mpz_init(z);
    mpz_import(z, b.size(), 1, 1, 1, 0, b.data());
  }
  ~Z() { mpz_clear(z); }
  Bytes ToBytes() const {
    if (mpz_sgn(z) == 0) return {0};
    Bytes out((mpz_sizeinbase(z, 2) + 7) / 8);
    size_t n = 0;
    mpz_export(out.data(), &n, 1, 1, 1, 0, z);
    out.resize(n);
    return out;
  }
};

// Random values of 1 to maxBytes bytes, sometimes with leading zeros, all-one
// words or a single bit, to reach the carry and normalisation paths.
inline Bytes RandomValue(std::mt19937 &rng, size_t maxBytes) {
  size_t n = 1 + rng() % maxBytes;
  Bytes b = RandomBytes(rng, n);
  switch (rng() % 6) {
  case 0: std::fill(b.begin(), b.end(), 0xFF); break;
  case 1: std::fill(b.begin(), b.end(), 0); b[0] = 0x80; break;
  case 2: b[0] = 0; break;
  default: break;
  }
  return b;
}

// n words of one of the shapes above (the top words may be zero).
inline Bytes RandomWords(std::mt19937 &rng, size_t n) {
  Bytes b = RandomBytes(rng, 4 * n);
  switch (rng() % 6) {
  case 0: std::fill(b.begin(), b.end(), 0xFF); break;
  case 1: std::fill(b.begin(), b.end(), 0); b[rng() % b.size()] = uint8_t(1u << (rng() % 8)); break;
  case 2: std::fill(b.begin(), b.begin() + 4, 0); break;
  default: break;
  }
  return b;
}

// Words of a value of exactly n words, least significant first.
inline std::vector<uint32_t> FullWords(std::mt19937 &rng, size_t n) {
  std::vector<uint32_t> w(n);
  for (auto &x : w) x = rng();
  if (rng() % 4 == 0) std::fill(w.begin(), w.end(), 0xFFFFFFFF);
  if (w[n - 1] == 0) w[n - 1] = 1;
  return w;
}

inline Bytes WordsToBytes(const std::vector<uint32_t> &w) {
  Bytes b;
  for (size_t i = w.size(); i-- > 0;)
    for (int k = 3; k >= 0; --k) b.push_back(uint8_t(w[i] >> (8 * k)));
  return b;
}

} // namespace qxcrypto::test

// Constant tables of the AES code, built at compile time from GF(2^8)
// arithmetic. Words are little-endian column words: byte i of a column sits in
// bits 8*i .. 8*i+7.
#pragma once

#include <array>
#include <cstdint>

namespace qxcrypto::aes_tables {

constexpr uint8_t Xtime(uint8_t a) {
  return static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1B : 0));
}

constexpr uint8_t GfMul(uint8_t a, uint8_t b) {
  uint8_t r = 0;
  while (b != 0) {
    if (b & 1) r ^= a;
    a = Xtime(a);
    b >>= 1;
  }
  return r;
}

constexpr uint32_t Rotl(uint32_t w, int bits) {
  return bits == 0 ? w : (w << bits) | (w >> (32 - bits));
}

constexpr uint32_t Column(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
  return uint32_t{b0} | uint32_t{b1} << 8 | uint32_t{b2} << 16 | uint32_t{b3} << 24;
}

constexpr std::array<uint8_t, 256> MakeSbox() {
  // Multiplicative inverse through powers of the generator 3, then the affine map.
  std::array<uint8_t, 256> exp{}, log{};
  uint8_t x = 1;
  for (int i = 0; i < 255; ++i) {
    exp[i] = x;
    log[x] = static_cast<uint8_t>(i);
    x = GfMul(x, 3);
  }
  std::array<uint8_t, 256> s{};
  for (int v = 0; v < 256; ++v) {
    const uint8_t inv = v == 0 ? 0 : exp[(255 - log[v]) % 255];
    uint8_t b = inv;
    uint8_t r = 0x63;
    for (int k = 0; k < 5; ++k) {
      r ^= b;
      b = static_cast<uint8_t>((b << 1) | (b >> 7));
    }
    s[v] = r;
  }
  return s;
}

inline constexpr std::array<uint8_t, 256> kSbox = MakeSbox();

constexpr std::array<uint8_t, 256> MakeInverse(const std::array<uint8_t, 256>& s) {
  std::array<uint8_t, 256> inv{};
  for (int v = 0; v < 256; ++v) inv[s[v]] = static_cast<uint8_t>(v);
  return inv;
}

inline constexpr std::array<uint8_t, 256> kInvSbox = MakeInverse(kSbox);

// Round constants x^(i) for i = 0..29, in the first byte of the word.
constexpr std::array<uint32_t, 30> MakeRcon() {
  std::array<uint32_t, 30> r{};
  uint8_t x = 1;
  for (auto& w : r) {
    w = x;
    x = Xtime(x);
  }
  return r;
}

inline constexpr std::array<uint32_t, 30> kRcon = MakeRcon();

using Tables = std::array<std::array<uint32_t, 256>, 4>;

// Four rotations of the column a byte value contributes, one per row.
template <class F>
constexpr Tables MakeRotations(F column) {
  Tables t{};
  for (int x = 0; x < 256; ++x) {
    const uint32_t c = column(static_cast<uint8_t>(x));
    for (int r = 0; r < 4; ++r) t[r][x] = Rotl(c, 8 * r);
  }
  return t;
}

// SubBytes, ShiftRows and MixColumns for one byte position.
inline constexpr Tables kEncRound = MakeRotations([](uint8_t x) {
  const uint8_t s = kSbox[x];
  return Column(GfMul(s, 2), s, s, GfMul(s, 3));
});
// InvSubBytes, InvShiftRows and InvMixColumns for one byte position.
inline constexpr Tables kDecRound = MakeRotations([](uint8_t x) {
  const uint8_t s = kInvSbox[x];
  return Column(GfMul(s, 14), GfMul(s, 9), GfMul(s, 13), GfMul(s, 11));
});
inline constexpr Tables kEncLast = MakeRotations([](uint8_t x) { return uint32_t{kSbox[x]}; });
inline constexpr Tables kDecLast = MakeRotations([](uint8_t x) { return uint32_t{kInvSbox[x]}; });
// InvMixColumns alone, for the decryption key schedule.
inline constexpr Tables kInvMix = MakeRotations([](uint8_t x) {
  return Column(GfMul(x, 14), GfMul(x, 9), GfMul(x, 13), GfMul(x, 11));
});

// The 64-bit form: entry x of the first half holds rotations 0 and 1 of byte
// x, entry x of the second half rotations 2 and 3 (low word first).
using PairTable = std::array<uint64_t, 512>;

constexpr PairTable MakePairs(const Tables& t) {
  PairTable p{};
  for (int x = 0; x < 256; ++x) {
    p[x] = uint64_t{t[0][x]} | uint64_t{t[1][x]} << 32;
    p[256 + x] = uint64_t{t[2][x]} | uint64_t{t[3][x]} << 32;
  }
  return p;
}

}  // namespace qxcrypto::aes_tables

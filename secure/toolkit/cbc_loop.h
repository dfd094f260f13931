// Streaming CBC loops shared by the AES and Triple-DES method contexts.
//
// A context type Ctx has the members iv[B], chain[B], pending[B], pendingCount
// and paddingMode. The cipher argument is a callable (out, in) -> int32_t that
// runs one block through the keyed cipher; out and in may be the same block.
#pragma once

#include <cstdint>
#include <cstring>

#include "codes.h"

namespace qxcrypto::cbc {

template <std::size_t B>
inline void XorBlock(uint8_t* dst, const uint8_t* a, const uint8_t* b) {
  for (std::size_t i = 0; i < B; ++i) dst[i] = static_cast<uint8_t>(a[i] ^ b[i]);
}

// Lengths above what a 32-bit count holds are reported as the largest whole
// number of blocks that fits.
template <std::size_t B>
inline uint32_t ClampLength(uint64_t n) {
  constexpr uint64_t kMax = UINT32_MAX - (UINT32_MAX % B);
  return static_cast<uint32_t>(n > kMax ? kMax : n);
}

template <std::size_t B, class Ctx>
inline void Init(Ctx& c, const uint8_t* iv, int32_t paddingMode) {
  std::memcpy(c.iv, iv, B);
  std::memcpy(c.chain, iv, B);
  c.pendingCount = 0;
  c.paddingMode = paddingMode;
}

template <std::size_t B, class Ctx>
inline void Reset(Ctx& c) {
  std::memcpy(c.chain, c.iv, B);
  c.pendingCount = 0;
}

template <std::size_t B, class Ctx, class Cipher>
int32_t EncryptUpdate(Ctx& c, Cipher&& cipher, uint8_t* out, uint32_t* outLen,
             uint32_t outCapacity, const uint8_t* in, uint32_t inLen) {
  const uint64_t total = uint64_t{c.pendingCount} + inLen;
  const uint64_t produced = total - total % B;
  *outLen = ClampLength<B>(produced);
  if (produced > outCapacity) return kMethodOutputTooSmall;
  if (total < B) {
    if (inLen != 0) std::memcpy(c.pending + c.pendingCount, in, inLen);
    c.pendingCount += inLen;
    return kMethodOk;
  }
  uint8_t block[B];
  // First block: the pending bytes completed from the input.
  const uint32_t fill = static_cast<uint32_t>(B) - c.pendingCount;
  std::memcpy(block, c.pending, c.pendingCount);
  std::memcpy(block + c.pendingCount, in, fill);
  XorBlock<B>(block, block, c.chain);
  if (int32_t r = cipher(out, block); r != kMethodOk) return r;
  std::memcpy(c.chain, out, B);
  c.pendingCount = 0;
  in += fill;
  inLen -= fill;
  out += B;
  while (inLen >= B) {
    XorBlock<B>(block, in, c.chain);
    if (int32_t r = cipher(out, block); r != kMethodOk) return r;
    std::memcpy(c.chain, out, B);
    in += B;
    inLen -= B;
    out += B;
  }
  if (inLen != 0) std::memcpy(c.pending, in, inLen);
  c.pendingCount = inLen;
  return kMethodOk;
}

// Writes nothing; 6 when a partial block was left over. Resets in both cases.
template <std::size_t B, class Ctx>
int32_t EncryptFinal(Ctx& c) {
  const int32_t r = c.pendingCount != 0 ? kMethodNotWholeBlocks : kMethodOk;
  Reset<B>(c);
  return r;
}

// Decrypts one ciphertext block with chaining; out may alias the ciphertext.
template <std::size_t B, class Ctx, class Cipher>
int32_t DecryptChained(Ctx& c, Cipher& cipher, uint8_t* out, const uint8_t* cipherText) {
  uint8_t saved[B];
  uint8_t plain[B];
  std::memcpy(saved, cipherText, B);
  if (int32_t r = cipher(plain, saved); r != kMethodOk) return r;
  XorBlock<B>(out, plain, c.chain);
  std::memcpy(c.chain, saved, B);
  return kMethodOk;
}

// holdBack is what the padding mode keeps back (0 or 1), or negative for a
// mode the loop does not know.
template <std::size_t B, class Ctx, class Cipher>
int32_t DecryptUpdate(Ctx& c, int32_t holdBack, Cipher&& cipher, uint8_t* out,
             uint32_t* outLen, uint32_t outCapacity, const uint8_t* in,
             uint32_t inLen) {
  if (holdBack < 0) {
    *outLen = 0;
    return kMethodBadMode;
  }
  const uint64_t h = static_cast<uint64_t>(holdBack);
  const uint64_t total = uint64_t{c.pendingCount} + inLen;
  const uint64_t produced = total >= h ? (total - h) - (total - h) % B : 0;
  if (produced > outCapacity) {
    *outLen = 0;
    return kMethodOutputTooSmall;
  }
  *outLen = static_cast<uint32_t>(produced);
  if (inLen == 0) return kMethodOk;
  // The pending block (at most one) goes first when more than the hold-back
  // follows it.
  if (c.pendingCount > 0 && uint64_t{c.pendingCount} + inLen > h + (B - 1)) {
    uint8_t block[B];
    const uint32_t taken = static_cast<uint32_t>(B) - c.pendingCount;
    std::memcpy(block, c.pending, c.pendingCount);
    std::memcpy(block + c.pendingCount, in, taken);
    if (int32_t r = DecryptChained<B>(c, cipher, out, block); r != kMethodOk) return r;
    c.pendingCount = 0;
    out += B;
    in += taken;
    inLen -= taken;
  }
  while (uint64_t{inLen} > h + (B - 1)) {
    if (int32_t r = DecryptChained<B>(c, cipher, out, in); r != kMethodOk) return r;
    out += B;
    in += B;
    inLen -= B;
  }
  std::memcpy(c.pending + c.pendingCount, in, inLen);
  c.pendingCount += inLen;
  return kMethodOk;
}

template <std::size_t B, class Ctx, class Cipher>
int32_t DecryptFinal(Ctx& c, Cipher&& cipher, uint8_t* out, uint32_t* outLen,
             uint32_t outCapacity) {
  *outLen = 0;
  int32_t r = kMethodOk;
  if (c.pendingCount == 0) {
    r = kMethodOk;
  } else if (c.pendingCount > outCapacity) {
    r = kMethodOutputTooSmall;
  } else if (c.pendingCount != B) {
    r = kMethodNotWholeBlocks;
  } else {
    r = DecryptChained<B>(c, cipher, out, c.pending);
    if (r == kMethodOk) *outLen = static_cast<uint32_t>(B);
  }
  Reset<B>(c);
  return r;
}

}  // namespace qxcrypto::cbc

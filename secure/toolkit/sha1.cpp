// SHA-1 engine: four equivalent, fully unrolled compression forms chosen by
// processor class, the buffered update and the padding final.
#include "sha1.h"

#include <cstring>

#include "codes.h"
#include "digest.h"
#include "memory.h"
#include "processor.h"

namespace qxcrypto {
namespace {

// Sha1Init copies these five words into h as the chaining value before the first block.
constexpr uint32_t kInitial[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
constexpr uint32_t K1 = 0x5A827999u, K2 = 0x6ED9EBA1u, K3 = 0x8F1BBCDCu, K4 = 0xCA62C1D6u;

// n must lie in 1..31: with n = 0 the right shift would be by 32, which is undefined for a 32-bit
// value.
inline uint32_t Rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
// Takes each bit from c where b has a 1 and from d where b has a 0, without needing a complement.
inline uint32_t F1(uint32_t b, uint32_t c, uint32_t d) { return ((c ^ d) & b) ^ d; }
inline uint32_t F2(uint32_t b, uint32_t c, uint32_t d) { return b ^ c ^ d; }
// Bitwise majority: a result bit is 1 when at least two of the three inputs have it set.
inline uint32_t F3(uint32_t b, uint32_t c, uint32_t d) { return ((b | c) & d) | (b & c); }

// Copying through memcpy keeps the load legal for any alignment of p, such as a block inside a
// caller's buffer.
inline uint32_t LoadNative(const uint8_t *p) {
  uint32_t x;
  std::memcpy(&x, p, 4);
  return x;
}

// Big-endian word by rotations and masks (no byte-swap instruction).
inline uint32_t LoadRotate(const uint8_t *p) {
  uint32_t x = LoadNative(p);
  // Bytes 11 22 33 44 load as 0x44332211 on a little-endian machine; the masked rotations give
  // 0x00220044 and 0x11003300, which join to 0x11223344.
  if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__)
    return (Rol(x, 8) & 0x00FF00FFu) | (Rol(x, 24) & 0xFF00FF00u);
  return x;
}

// Big-endian word by the byte-swap instruction.
inline uint32_t LoadSwap(const uint8_t *p) {
  uint32_t x = LoadNative(p);
  if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) return __builtin_bswap32(x);
  return x;
}

// Word sources of the forms. Word(i) is called with constant i in round order.
// Loads inside the first sixteen rounds: the rotation form and the
// interleaved byte-swap form differ only in how a word is loaded.
template <uint32_t (*Load)(const uint8_t *)>
struct StreamedWords {
  uint32_t w[16];
  const uint8_t *p;
  void Start(const uint8_t *block) { p = block; }
  // Must be called once for each i, in rising order, because every call overwrites a slot that
  // later rounds read.
  uint32_t Word(int i) {
    if (i < 16) return w[i] = Load(p + 4 * i);
    // The slot being replaced still holds the word from sixteen rounds back. For i = 16 this reads
    // slots 13, 8, 2 and 0 and stores into slot 0.
    return w[i & 15] = Rol(w[(i - 3) & 15] ^ w[(i - 8) & 15] ^ w[(i - 14) & 15] ^ w[i & 15], 1);
  }
};
using RotateWords = StreamedWords<LoadRotate>;
using InterleavedWords = StreamedWords<LoadSwap>;

struct ScheduledWords {  // sixteen words swapped first, then the rounds
  uint32_t w[16];
  void Start(const uint8_t *block) {
    for (int i = 0; i < 16; ++i) w[i] = LoadSwap(block + 4 * i);
  }
  uint32_t Word(int i) {
    if (i < 16) return w[i];
    return w[i & 15] = Rol(w[(i - 3) & 15] ^ w[(i - 8) & 15] ^ w[(i - 14) & 15] ^ w[i & 15], 1);
  }
};

// Takes 320 bytes of stack where the other sources keep a 64-byte ring, but Word becomes a plain
// lookup without masking.
struct ExpandedWords {  // the whole 80-word schedule first
  uint32_t w[80];
  void Start(const uint8_t *block) {
    for (int i = 0; i < 16; ++i) w[i] = LoadSwap(block + 4 * i);
    for (int i = 16; i < 80; ++i) w[i] = Rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  }
  uint32_t Word(int i) { return w[i]; }
};

// Updates only e and b. The caller renames the variables for the next round instead of moving five
// values along.
#define QX_SHA1_ROUND(a, b, c, d, e, F, K, i) \
  e += Rol(a, 5) + F(b, c, d) + K + words.Word(i); \
  b = Rol(b, 30);
// After five rounds each variable is back in its first role, so groups can follow each other with
// the same argument order. The names a to e must exist where the macro is used.
#define QX_SHA1_FIVE(F, K, i)                \
  QX_SHA1_ROUND(a, b, c, d, e, F, K, i)     \
  QX_SHA1_ROUND(e, a, b, c, d, F, K, i + 1) \
  QX_SHA1_ROUND(d, e, a, b, c, F, K, i + 2) \
  QX_SHA1_ROUND(c, d, e, a, b, F, K, i + 3) \
  QX_SHA1_ROUND(b, c, d, e, a, F, K, i + 4)

// Runs 80 rounds on copies of the chaining words and then adds the results into h, so h stays
// unchanged until the block is done.
template <typename Words>
void CompressOne(uint32_t h[5], Words &words, const uint8_t *block) {
  words.Start(block);
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
  // Each line covers twenty rounds with one function and constant; F2 serves both rounds 20 to 39
  // and 60 to 79.
  QX_SHA1_FIVE(F1, K1, 0) QX_SHA1_FIVE(F1, K1, 5) QX_SHA1_FIVE(F1, K1, 10) QX_SHA1_FIVE(F1, K1, 15)
  QX_SHA1_FIVE(F2, K2, 20) QX_SHA1_FIVE(F2, K2, 25) QX_SHA1_FIVE(F2, K2, 30) QX_SHA1_FIVE(F2, K2, 35)
  QX_SHA1_FIVE(F3, K3, 40) QX_SHA1_FIVE(F3, K3, 45) QX_SHA1_FIVE(F3, K3, 50) QX_SHA1_FIVE(F3, K3, 55)
  QX_SHA1_FIVE(F2, K4, 60) QX_SHA1_FIVE(F2, K4, 65) QX_SHA1_FIVE(F2, K4, 70) QX_SHA1_FIVE(F2, K4, 75)
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
}

#undef QX_SHA1_FIVE
#undef QX_SHA1_ROUND

template <typename Words>
void CompressRange(Sha1Context *context, const uint8_t *first, const uint8_t *last) {
  Words words;
  // last is the start of the final block, not the end of the data, hence <=. With first equal to
  // last exactly one block is processed.
  for (const uint8_t *p = first; p <= last; p += 64) CompressOne(context->h, words, p);
  // The schedule is derived from the message, so it is wiped once after the last block and not
  // left on the stack.
  MemWipe(&words, sizeof words);
}

// The expanded form takes a length in bytes; the others reach it through
// an adapter from the block range.
void CompressExpanded(Sha1Context *context, const uint8_t *data, size_t length) {
  ExpandedWords words;
  // Only whole blocks are taken; a tail shorter than 64 bytes would be ignored.
  for (size_t done = 0; done + 64 <= length; done += 64) CompressOne(context->h, words, data + done);
  MemWipe(&words, sizeof words);
}

// Accepts forms 1 to 4 as they are. Zero or any other number, as an imported context may hold, is
// replaced by the form for the current processor.
Sha1Form ValidForm(uint32_t form) {
  if (form >= kSha1FormRotate && form <= kSha1FormScheduled) return static_cast<Sha1Form>(form);
  return Sha1FormForClass(CpuClass());
}

void CompressBlocks(Sha1Context *context, const uint8_t *first, size_t blocks) {
  // The guard is needed because an inclusive range cannot express zero blocks. Three blocks give
  // last = first + 128.
  if (blocks) Sha1Compress(ValidForm(context->compress), context, first, first + 64 * (blocks - 1));
}

} // namespace

Sha1Form Sha1FormForClass(uint32_t cpuClass) {
  switch (cpuClass) {
    case CpuClassBase: return kSha1FormRotate;
    case CpuClassIntelFamily6:
    case CpuClassIntelFamily15: return kSha1FormInterleaved;
    case CpuClassAmdFamily6:
    case CpuClassAmdFamily15: return kSha1FormExpanded;
    default: return kSha1FormScheduled;
  }
}

void Sha1Compress(Sha1Form form, Sha1Context *context, const uint8_t *first, const uint8_t *last) {
  switch (ValidForm(form)) {
    case kSha1FormRotate: CompressRange<RotateWords>(context, first, last); break;
    case kSha1FormInterleaved: CompressRange<InterleavedWords>(context, first, last); break;
    // Turns the inclusive range into a byte count: a single block has last - first = 0 and so a
    // length of 64.
    case kSha1FormExpanded: CompressExpanded(context, first, size_t(last - first) + 64); break;
    default: CompressRange<ScheduledWords>(context, first, last); break;
  }
}

void Sha1Init(Sha1Context *context) {
  context->compress = Sha1FormForClass(CpuClass());
  std::memcpy(context->h, kInitial, sizeof kInitial);
  context->countHigh = 0;
  context->countLow = 0;
}

void Sha1Update(Sha1Context *context, const uint8_t *data, uint32_t length) {
  // The fill level of block is not stored but derived from the byte count, so it has to be read
  // before the count changes.
  uint32_t used = context->countLow % 64;
  context->countLow += length;
  // An unsigned sum smaller than the addend means the lower word wrapped, so one is carried into
  // the upper word.
  if (context->countLow < length) context->countHigh += 1;
  if (used > 0) {
    if (used + length < 64) {
      std::memcpy(context->block + used, data, length);
      return;
    }
    // With 50 bytes held and 100 arriving, 14 complete the block, 64 are compressed directly and
    // 22 are kept.
    uint32_t fill = 64 - used;
    std::memcpy(context->block + used, data, fill);
    CompressBlocks(context, context->block, 1);
    data += fill;
    length -= fill;
  }
  size_t blocks = length / 64;
  if (reinterpret_cast<uintptr_t>(data) % 4 == 0) {
    CompressBlocks(context, data, blocks);
  } else {
    for (size_t i = 0; i < blocks; ++i) {
      // block is free for this use: earlier pending bytes were compressed above, or there were
      // none.
      std::memcpy(context->block, data + 64 * i, 64);
      CompressBlocks(context, context->block, 1);
    }
  }
  data += 64 * blocks;
  length -= uint32_t(64 * blocks);
  // The rest goes to the start of block, which matches countLow % 64 now being equal to length.
  if (length) std::memcpy(context->block, data, length);
}

void Sha1Final(Sha1Context *context, uint8_t out[20]) {
  alignas(8) uint8_t pad[72] = {};
  // The padding needs at least nine bytes, one for 0x80 and eight for the length. With 55 bytes
  // pending p is 9; with 56 it would be 8 and grows to 72, the size of pad.
  uint32_t p = 64 - (context->countLow % 64);
  if (p <= 8) p += 64;
  pad[0] = 0x80;
  // The length is written in bits, so the 64-bit byte count is shifted left by 3 across both
  // words. This must happen before Sha1Update, which adds the padding to the count.
  uint32_t high = (context->countHigh << 3) | (context->countLow >> 29);
  uint32_t low = context->countLow << 3;
  for (int i = 0; i < 4; ++i) {
    pad[p - 8 + i] = uint8_t(high >> (24 - 8 * i));
    pad[p - 4 + i] = uint8_t(low >> (24 - 8 * i));
  }
  // The pending bytes plus p are a multiple of 64, so this call compresses everything and leaves
  // no partial block.
  Sha1Update(context, pad, p);
  for (int i = 0; i < 5; ++i) {
    out[4 * i] = uint8_t(context->h[i] >> 24);
    out[4 * i + 1] = uint8_t(context->h[i] >> 16);
    out[4 * i + 2] = uint8_t(context->h[i] >> 8);
    out[4 * i + 3] = uint8_t(context->h[i]);
  }
  MemWipe(context->block, sizeof context->block);
  // Restores the starting words and a zero count, and chooses the compression form anew.
  Sha1Init(context);
}

// ------------------------------------------------------------ method

namespace {

int32_t Sha1ContextSize(uint32_t *out, const void *, const AlgorithmMethod *, void *) {
  *out = kSha1ContextSize;
  return kMethodOk;
}

int32_t Sha1MethodInit(void *context, const void *, const AlgorithmMethod *, void *, void *) {
  Sha1Init(static_cast<Sha1Context *>(context));
  return kMethodOk;
}

int32_t Sha1MethodUpdate(void *context, const uint8_t *data, uint32_t length, void *) {
  Sha1Update(static_cast<Sha1Context *>(context), data, length);
  return kMethodOk;
}

int32_t Sha1MethodFinal(void *context, uint8_t *out, uint32_t *outLength, uint32_t outSize, void *) {
  // Checked before anything is touched, so the digest state survives and the caller can ask again
  // with a larger buffer.
  if (outSize < kSha1DigestSize) return kMethodOutputTooSmall;
  *outLength = kSha1DigestSize;
  Sha1Final(static_cast<Sha1Context *>(context), out);
  return kMethodOk;
}

int32_t Sha1OutputSize(uint32_t *out) {
  *out = kSha1DigestSize;
  return kMethodOk;
}

} // namespace

const DigestMethodTable Sha1MethodTable = {Sha1ContextSize, Sha1MethodInit, Sha1MethodUpdate, Sha1MethodFinal,
                                           Sha1OutputSize};
const AlgorithmMethod Sha1Method = {&Sha1DigestInfoType, kDirectionDecrypt, nullptr, &Sha1MethodTable};

} // namespace qxcrypto

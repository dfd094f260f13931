// AES key set-up, the two block-function forms and the CBC loops.
#include "aes.h"

#include <cstring>

#include "aes_tables.h"
#include "cbc_loop.h"
#include "codes.h"
#include "memory.h"
#include "processor.h"

namespace qxcrypto {
namespace {

using namespace aes_tables;

// Implements AES key set-up, single-block encryption and decryption, and CBC on top of them. Key
// set-up expands the key, then picks one of two block forms by processor class: one looks up
// 32-bit tables, the other packs the same tables in pairs into 64-bit entries. The two forms
// expect the decryption round keys in opposite orders, so a context must be used with the block
// function that suits its set-up. The CBC functions pass the chosen block function to the shared
// loops in cbc_loop.h.
inline constexpr PairTable kEncRoundPairs = MakePairs(kEncRound);
inline constexpr PairTable kEncLastPairs = MakePairs(kEncLast);
inline constexpr PairTable kDecRoundPairs = MakePairs(kDecRound);
inline constexpr PairTable kDecLastPairs = MakePairs(kDecLast);

uint32_t Load32(const uint8_t* p) {
  return Column(p[0], p[1], p[2], p[3]);
}

void Store32(uint8_t* p, uint32_t w) {
  // Lowest byte first on any host: 0x04030201 is stored as 01 02 03 04.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(w >> (8 * i));
}

uint64_t Load64(const uint8_t* p) {
  return uint64_t{Load32(p)} | uint64_t{Load32(p + 4)} << 32;
}

void Store64(uint8_t* p, uint64_t v) {
  Store32(p, static_cast<uint32_t>(v));
  Store32(p + 4, static_cast<uint32_t>(v >> 32));
}

uint32_t SubWord(uint32_t w) {
  return Column(kSbox[w & 0xFF], kSbox[(w >> 8) & 0xFF], kSbox[(w >> 16) & 0xFF], kSbox[w >> 24]);
}

// Each table holds the contribution of one byte position, so the four lookups XORed together give
// the whole transformed column.
uint32_t InvMixColumn(uint32_t w) {
  return kInvMix[0][w & 0xFF] ^ kInvMix[1][(w >> 8) & 0xFF] ^ kInvMix[2][(w >> 16) & 0xFF] ^
         kInvMix[3][w >> 24];
}

// Key set-up asks this twice, for the round key order and for the block function; both answers
// must agree or decryption gives wrong output.
bool IsMmxClass(uint32_t cpuClass) {
  return cpuClass == CpuClassAmdFamily6 || cpuClass == CpuClassAmdFamily15;
}

// Byte r of the next column c comes from column c + r (encryption, Step 1) or
// c - r (decryption, Step 3).
template <int Step, class Lookup>
void NextState(const Lookup& t, const uint32_t s[4], uint32_t n[4]) {
  // For c = 3, Step 1 reads columns 3, 0, 1, 2 and Step 3 reads 3, 2, 1, 0. n must not alias s,
  // because later columns still need the old state.
  for (int c = 0; c < 4; ++c) {
    n[c] = t(0, s[c] & 0xFF) ^ t(1, (s[(c + Step) & 3] >> 8) & 0xFF) ^
           t(2, (s[(c + 2 * Step) & 3] >> 16) & 0xFF) ^ t(3, s[(c + 3 * Step) & 3] >> 24);
  }
}

struct WordTables {
  const Tables& t;
  uint32_t operator()(int row, uint32_t x) const { return t[row][x]; }
};

// One 64-bit entry serves two rows: rows 0 and 1 share the first 256 entries, rows 2 and 3 the
// next 256, with the odd row in the high half. Row 3 with x = 5 reads the high half of entry 261.
struct PairTables {
  const PairTable& t;
  uint32_t operator()(int row, uint32_t x) const {
    const uint64_t e = t[(row >> 1) * 256 + x];
    return static_cast<uint32_t>((row & 1) ? e >> 32 : e);
  }
};

// The table form: round keys from roundKeys[first], stepping by keyStep.
template <int Step>
void TableRounds(const AesKeyContext* key, const Tables& round, const Tables& last, int first,
                 int keyStep, uint8_t* out, const uint8_t* in) {
  uint32_t s[4], n[4];
  const uint8_t* rk = key->roundKeys[first];
  // The whole input is loaded before anything is written, so out may be the same buffer as in.
  for (int c = 0; c < 4; ++c) s[c] = Load32(in + 4 * c) ^ Load32(rk + 4 * c);
  for (int r = 1; r <= key->rounds; ++r) {
    // The final round has its own table because AES leaves out the column mixing there.
    NextState<Step>(WordTables{r < key->rounds ? round : last}, s, n);
    rk = key->roundKeys[first + r * keyStep];
    for (int c = 0; c < 4; ++c) s[c] = n[c] ^ Load32(rk + 4 * c);
  }
  for (int c = 0; c < 4; ++c) Store32(out + 4 * c, s[c]);
}

// The 64-bit form: works in place on the output block, two columns per
// 64-bit word, round keys always upward.
template <int Step>
void PairRounds(AesKeyContext* key, const PairTable& round, const PairTable& last, uint8_t* out,
                const uint8_t* in) {
  // The rounds below use the parameters, not these two fields. Storing them is why key is not
  // const here, and each call writes to the context.
  key->mmxRoundTable = round.data();
  key->mmxLastRoundTable = last.data();
  // In-place use skips the copy; buffers that overlap only in part are not allowed, as memcpy
  // requires.
  if (out != in) std::memcpy(out, in, kAesBlockSize);
  uint64_t lo = Load64(out) ^ Load64(key->roundKeys[0]);
  uint64_t hi = Load64(out + 8) ^ Load64(key->roundKeys[0] + 8);
  for (int r = 1; r <= key->rounds; ++r) {
    const uint32_t s[4] = {static_cast<uint32_t>(lo), static_cast<uint32_t>(lo >> 32),
                           static_cast<uint32_t>(hi), static_cast<uint32_t>(hi >> 32)};
    uint32_t n[4];
    NextState<Step>(PairTables{r < key->rounds ? round : last}, s, n);
    lo = (uint64_t{n[0]} | uint64_t{n[1]} << 32) ^ Load64(key->roundKeys[r]);
    hi = (uint64_t{n[2]} | uint64_t{n[3]} << 32) ^ Load64(key->roundKeys[r] + 8);
  }
  Store64(out, lo);
  Store64(out + 8, hi);
}

}  // namespace

int32_t AesEncryptBlockTable(AesKeyContext* key, uint8_t* out, const uint8_t* in) {
  TableRounds<1>(key, kEncRound, kEncLast, 0, 1, out, in);
  return kMethodOk;
}

int32_t AesDecryptBlockTable(AesKeyContext* key, uint8_t* out, const uint8_t* in) {
  // Walks the schedule downward: with 10 rounds it starts at roundKeys[10] and ends at
  // roundKeys[0].
  TableRounds<3>(key, kDecRound, kDecLast, key->rounds, -1, out, in);
  return kMethodOk;
}

int32_t AesEncryptBlockMmx(AesKeyContext* key, uint8_t* out, const uint8_t* in) {
  PairRounds<1>(key, kEncRoundPairs, kEncLastPairs, out, in);
  return kMethodOk;
}

int32_t AesDecryptBlockMmx(AesKeyContext* key, uint8_t* out, const uint8_t* in) {
  // Needs a decryption key set up for an MMX class, since PairRounds starts at slot 0 and expects
  // the last round key there.
  PairRounds<3>(key, kDecRoundPairs, kDecLastPairs, out, in);
  return kMethodOk;
}

// Stands in until a key is accepted, so a call returns an error and leaves the output untouched.
int32_t AesBlockUnkeyed(AesKeyContext*, uint8_t*, const uint8_t*) {
  return kMethodBadMode;
}

int32_t AesSetKeyForClass(AesKeyContext* key, const uint8_t* keyBytes, uint32_t keyLength,
                          int32_t direction, uint32_t cpuClass) {
  // A refused key leaves no usable direction behind.
  key->encryptBlock = AesBlockUnkeyed;
  key->decryptBlock = AesBlockUnkeyed;
  if (direction != 0 && direction != 1) return kMethodBadMode;
  // A null pointer passes only with length 0, which the word count check then refuses, so the copy
  // below never sees it.
  if (keyLength > 32 || (keyLength != 0 && keyBytes == nullptr)) return kMethodKeyRefused;
  // Rounds up to whole words: 13 to 16 bytes give 4, while 17 to 20 give 5 and are refused.
  const uint32_t nk = (keyLength + 3) / 4;
  if (nk != 4 && nk != 6 && nk != 8) return kMethodKeyRefused;
  // 4, 6 or 8 key words give 10, 12 or 14 rounds.
  const int rounds = static_cast<int>(nk) + 6;
  key->rounds = rounds;

  // Expansion over little-endian column words; a key that ends inside its
  // last word is completed with zeros and never read beyond its length.
  uint8_t material[32] = {};
  std::memcpy(material, keyBytes, keyLength);
  uint32_t w[4 * (kAesMaxRounds + 1)];
  const uint32_t total = 4 * static_cast<uint32_t>(rounds + 1);
  for (uint32_t i = 0; i < nk; ++i) w[i] = Load32(material + 4 * i);
  for (uint32_t i = nk; i < total; ++i) {
    uint32_t t = w[i - 1];
    if (i % nk == 0) {
      // With the low byte first, rotating left by 24 moves each byte down one place, which is the
      // AES word rotation. For a 4-word key, i = 4 uses kRcon[0].
      t = SubWord(Rotl(t, 24)) ^ kRcon[i / nk - 1];
    } else if (nk > 6 && i % nk == 4) {
      // Applies to 8-word keys only, halfway through each group of eight.
      t = SubWord(t);
    }
    w[i] = w[i - nk] ^ t;
  }
  if (direction == 1) {
    // Equivalent inverse cipher: InvMixColumns on the inner round keys.
    for (uint32_t i = 4; i < total - 4; ++i) w[i] = InvMixColumn(w[i]);
  }
  for (int r = 0; r <= rounds; ++r) {
    // The 64-bit form walks the decryption schedule upward: store it reversed.
    const int slot = (direction == 1 && IsMmxClass(cpuClass)) ? rounds - r : r;
    for (int c = 0; c < 4; ++c) Store32(key->roundKeys[slot] + 4 * c, w[4 * r + c]);
  }
  // Both stack buffers hold key material, so they are cleared before returning.
  MemWipe(material, sizeof material);
  MemWipe(w, sizeof w);
  key->keyLength = static_cast<int32_t>(keyLength);

  // Only exact lengths of 16, 24 or 32 get a working block function. A 13-byte key is expanded and
  // reported as kMethodOk, but its block calls return kMethodBadMode.
  AesBlockFunction chosen = AesBlockUnkeyed;
  if (keyLength == 16 || keyLength == 24 || keyLength == 32) {
    if (IsMmxClass(cpuClass)) {
      chosen = direction == 0 ? AesEncryptBlockMmx : AesDecryptBlockMmx;
    } else {
      chosen = direction == 0 ? AesEncryptBlockTable : AesDecryptBlockTable;
    }
  }
  (direction == 0 ? key->encryptBlock : key->decryptBlock) = chosen;
  // Only the requested direction was set; the other still refuses calls, so using both needs two
  // contexts.
  return kMethodOk;
}

int32_t AesSetKey(AesKeyContext* key, const uint8_t* keyBytes, uint32_t keyLength,
                  int32_t direction) {
  return AesSetKeyForClass(key, keyBytes, keyLength, direction, CpuClass());
}

void AesCbcInit(AesCbcContext* cbc, const uint8_t* iv, int32_t paddingMode) {
  cbc::Init<kAesBlockSize>(*cbc, iv, paddingMode);
}

void AesCbcReset(AesCbcContext* cbc) {
  cbc::Reset<kAesBlockSize>(*cbc);
}

namespace {

// Adapts a block function and its key to the callable the CBC loops take, and hands its return
// code back to them.
struct KeyedBlock {
  AesKeyContext* key;
  AesBlockFunction block;
  int32_t operator()(uint8_t* out, const uint8_t* in) const { return block(key, out, in); }
};

// Hold-back of the decryption loop by padding mode; -1 for an unknown mode.
int32_t AesHoldBack(int32_t paddingMode) {
  // An unknown mode is not rejected here; -1 goes on to cbc::DecryptUpdate as it is.
  switch (paddingMode) {
    case 0: return 0;
    case 1:
    case 3: return 1;
    default: return -1;
  }
}

}  // namespace

// The caller passes the block function itself, so it must match the direction and processor class
// the key was set up for.
int32_t AesCbcEncryptUpdate(AesCbcContext* cbc, AesKeyContext* key, AesBlockFunction block,
                            uint8_t* out, uint32_t* outLength, uint32_t outCapacity,
                            const uint8_t* in, uint32_t inLength) {
  return cbc::EncryptUpdate<kAesBlockSize>(*cbc, KeyedBlock{key, block}, out, outLength,
                                           outCapacity, in, inLength);
}

// Takes neither a key nor an output buffer, so it cannot deliver ciphertext; all of that has to
// come from the update calls.
int32_t AesCbcEncryptFinal(AesCbcContext* cbc) {
  return cbc::EncryptFinal<kAesBlockSize>(*cbc);
}

int32_t AesCbcDecryptUpdate(AesCbcContext* cbc, AesKeyContext* key, AesBlockFunction block,
                            uint8_t* out, uint32_t* outLength, uint32_t outCapacity,
                            const uint8_t* in, uint32_t inLength) {
  return cbc::DecryptUpdate<kAesBlockSize>(*cbc, AesHoldBack(cbc->paddingMode),
                                           KeyedBlock{key, block}, out, outLength, outCapacity,
                                           in, inLength);
}

// Unlike the encrypting counterpart, this gets the key and an output buffer, so it can still
// deliver plaintext after the last update.
int32_t AesCbcDecryptFinal(AesCbcContext* cbc, AesKeyContext* key, AesBlockFunction block,
                           uint8_t* out, uint32_t* outLength, uint32_t outCapacity) {
  return cbc::DecryptFinal<kAesBlockSize>(*cbc, KeyedBlock{key, block}, out, outLength,
                                          outCapacity);
}

}  // namespace qxcrypto

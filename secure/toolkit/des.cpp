// DES key schedules, the Triple-DES block routine, parity helpers and the
// Triple-DES CBC loops.
//
// Bit numbering follows the DES standard: bit 1 is the most significant bit
// of byte 0. Blocks are handled as 64-bit and 32-bit values with bit 1 on top.
#include "des.h"

#include <array>

#include "cbc_loop.h"
#include "codes.h"
#include "memory.h"

namespace qxcrypto {
namespace {

using Sbox = std::array<std::array<uint8_t, 16>, 4>;

// Expands the bit-level DES tables into lookup tables at compile time, then runs keys and blocks
// through them. KeySchedule turns a key into sixteen subkeys, TripleDesBlock runs three such
// schedules between one initial and one final permutation, and the CBC functions pass a block
// routine to the loops of cbc_loop.h. Schedules must be filled before a block is processed.
// Whether a block is encrypted or decrypted depends only on how they were filled, since the rounds
// are the same both ways.
constexpr std::array<Sbox, 8> kSboxes = {{
    {{{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
      {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
      {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
      {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}}},
    {{{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
      {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
      {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
      {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}}},
    {{{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
      {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
      {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
      {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}}},
    {{{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
      {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
      {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
      {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}}},
    {{{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
      {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
      {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
      {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}}},
    {{{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
      {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
      {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
      {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}}},
    {{{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
      {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
      {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
      {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}}},
    {{{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
      {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
      {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
      {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}}},
}};

// Checks the S-box rows at build time: sixteen distinct values from 0 to 15 leave seen at exactly
// 0xFFFF. A repeated value leaves a bit clear and stops the build, but two values swapped within a
// row would still pass.
constexpr bool EveryRowIsAPermutation() {
  for (const Sbox& s : kSboxes) {
    for (const auto& row : s) {
      unsigned seen = 0;
      for (uint8_t v : row) seen |= 1u << v;
      if (seen != 0xFFFF) return false;
    }
  }
  return true;
}
static_assert(EveryRowIsAPermutation());

constexpr std::array<uint8_t, 32> kP = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23,
                                        26, 5, 18, 31, 10, 2,  8,  24, 14, 32, 27,
                                        3,  9, 19, 13, 30, 6,  22, 11, 4,  25};

constexpr std::array<uint8_t, 64> kIp = {
    58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
    62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
    57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

// The first 28 entries make up half C and the last 28 half D. No multiple of 8 occurs, which is
// why the low bit of each key byte has no effect on the subkeys.
constexpr std::array<uint8_t, 56> kPc1 = {
    57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
    35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
    46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

constexpr std::array<uint8_t, 48> kPc2 = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
    26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
    51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

// The shifts add up to 28, so the halves are back at their starting position after round sixteen.
constexpr std::array<uint8_t, 16> kShifts = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// Selects bits of a width-bit value: output bit i (1 = top) is input bit table[i].
template <size_t N>
constexpr uint64_t Select(uint64_t in, int inWidth, const std::array<uint8_t, N>& table) {
  uint64_t out = 0;
  // Table entries count from 1 at the top: entry 58 of a 64-bit value is fetched by a right shift
  // of 6. The N selected bits end up in the low N bits of the result.
  for (size_t i = 0; i < N; ++i) out = (out << 1) | ((in >> (inWidth - table[i])) & 1);
  return out;
}

// S-box i followed by P, indexed by the six key-mixed input bits.
using SpTables = std::array<std::array<uint32_t, 64>, 8>;

constexpr SpTables MakeSp() {
  SpTables t{};
  for (int j = 0; j < 8; ++j) {
    for (int x = 0; x < 64; ++x) {
      // The outer two bits select the row and the middle four the column. For x = 27 (011011) that
      // is row 1, column 13, which in the first S-box gives 5.
      const int row = ((x >> 4) & 2) | (x & 1);
      const uint32_t s = kSboxes[j][row][(x >> 1) & 0xF];
      // S-box j fills the j-th nibble from the top before P spreads it. The eight tables therefore
      // set disjoint bits, and XORing their entries gives the whole round output.
      t[j][x] = static_cast<uint32_t>(Select(uint64_t{s} << (28 - 4 * j), 32, kP));
    }
  }
  return t;
}

constexpr SpTables kSp = MakeSp();

// A 64-bit permutation as eight tables indexed by one byte of the input.
using ByteTables = std::array<std::array<uint64_t, 256>, 8>;

constexpr ByteTables MakeByteTables(const std::array<uint8_t, 64>& table) {
  ByteTables t{};
  for (int j = 0; j < 8; ++j) {
    // A permutation moves each bit independently of the others, so the image of a 64-bit value is
    // the OR of the images of its eight bytes, each taken in its own position.
    for (int v = 0; v < 256; ++v) t[j][v] = Select(uint64_t(v) << (56 - 8 * j), 64, table);
  }
  return t;
}

constexpr std::array<uint8_t, 64> Inverse(const std::array<uint8_t, 64>& table) {
  std::array<uint8_t, 64> inv{};
  // Entry i sends input bit table[i] to output bit i + 1, so the inverse stores i + 1 at that
  // input position. With kIp[0] = 58, inv[57] becomes 1.
  for (int i = 0; i < 64; ++i) inv[table[i] - 1] = static_cast<uint8_t>(i + 1);
  return inv;
}

constexpr ByteTables kIpTables = MakeByteTables(kIp);
constexpr ByteTables kFpTables = MakeByteTables(Inverse(kIp));

// Bit i set when the byte value i has an even number of one bits.
constexpr std::array<uint8_t, 32> MakeEvenParity() {
  std::array<uint8_t, 32> t{};
  for (int v = 0; v < 256; ++v) {
    int ones = 0;
    for (int b = v; b != 0; b >>= 1) ones += b & 1;
    if (ones % 2 == 0) t[v >> 3] |= static_cast<uint8_t>(1 << (v & 7));
  }
  return t;
}

constexpr std::array<uint8_t, 32> kEvenParity = MakeEvenParity();

bool HasEvenParity(uint8_t v) {
  return (kEvenParity[v >> 3] >> (v & 7)) & 1;
}

uint64_t Permute(const ByteTables& t, uint64_t v) {
  uint64_t out = 0;
  for (int j = 0; j < 8; ++j) out |= t[j][(v >> (56 - 8 * j)) & 0xFF];
  return out;
}

// bits must lie between 1 and 31, because a count of 0 would shift right by the full word width,
// which is undefined.
uint32_t Rotl(uint32_t w, int bits) {
  return (w << bits) | (w >> (32 - bits));
}

// The round function: group g of E(r) is the low six bits of r rotated left
// by 4g + 1, which puts groups 1, 7, 5, 3 a byte apart in rotl(r, 5) and
// groups 8, 6, 4, 2 in rotl(r, 1).
uint32_t Feistel(uint32_t r, const uint32_t* k) {
  const uint32_t x = Rotl(r, 5) ^ k[0];
  const uint32_t y = Rotl(r, 1) ^ k[1];
  // Byte n of x or y holds one six-bit group, and the mask drops the two neighbouring bits above
  // it. The table order 0, 6, 4, 2 and 7, 5, 3, 1 must match the group order that KeySchedule
  // packs into the two subkey words.
  return kSp[0][x & 0x3F] ^ kSp[6][(x >> 8) & 0x3F] ^ kSp[4][(x >> 16) & 0x3F] ^
         kSp[2][(x >> 24) & 0x3F] ^ kSp[7][y & 0x3F] ^ kSp[5][(y >> 8) & 0x3F] ^
         kSp[3][(y >> 16) & 0x3F] ^ kSp[1][(y >> 24) & 0x3F];
}

// Sixteen rounds; the halves alternate roles instead of being swapped.
void Pass(uint32_t& a, uint32_t& b, const DesKeySchedule& s) {
  for (int i = 0; i < 16; i += 2) {
    // The second round of each pair reads the half just updated by the first, so these two lines
    // cannot be reordered or run in parallel.
    a ^= Feistel(b, s.subkeys[i]);
    b ^= Feistel(a, s.subkeys[i + 1]);
  }
}

uint64_t LoadBig(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}

void StoreBig(uint8_t* p, uint64_t v) {
  for (int i = 7; i >= 0; --i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

// v must fit in 28 bits; the mask removes the bits that the left shift pushes above them.
uint32_t Rotate28(uint32_t v, int bits) {
  return ((v << bits) | (v >> (28 - bits))) & 0x0FFFFFFF;
}

void KeySchedule(DesKeySchedule* schedule, const uint8_t* key, bool reversed) {
  const uint64_t cd = Select(LoadBig(key), 64, kPc1);
  uint32_t c = static_cast<uint32_t>(cd >> 28);
  uint32_t d = static_cast<uint32_t>(cd & 0x0FFFFFFF);
  for (int round = 0; round < 16; ++round) {
    c = Rotate28(c, kShifts[round]);
    d = Rotate28(d, kShifts[round]);
    // C and D are joined again as 56 bits, C on top, because kPc2 numbers its input bits across
    // both halves.
    const uint64_t k = Select((uint64_t{c} << 28) | d, 56, kPc2);
    auto group = [k](int g) { return static_cast<uint32_t>((k >> (48 - 6 * g)) & 0x3F); };
    // Decryption uses the same rounds with the subkeys in reverse, so round 0 goes to slot 15 and
    // Pass needs no direction of its own.
    uint32_t* out = schedule->subkeys[reversed ? 15 - round : round];
    // Group 1 is the top six bits of k and group 8 the lowest. The byte positions mirror the two
    // rotations in Feistel and must change together with them.
    out[0] = group(1) | group(7) << 8 | group(5) << 16 | group(3) << 24;
    out[1] = group(8) | group(6) << 8 | group(4) << 16 | group(2) << 24;
  }
}

}  // namespace

void DesEncryptKeySchedule(DesKeySchedule* schedule, const uint8_t* key) {
  KeySchedule(schedule, key, false);
}

void DesDecryptKeySchedule(DesKeySchedule* schedule, const uint8_t* key) {
  KeySchedule(schedule, key, true);
}

// The middle schedule decrypts, so with K1 equal to K2 the first two passes cancel and the result
// is single DES under K3.
void TripleDesEncryptSchedules(TripleDesSchedules* schedules, const uint8_t* key24) {
  DesEncryptKeySchedule(&schedules->schedule[0], key24);
  DesDecryptKeySchedule(&schedules->schedule[1], key24 + 8);
  DesEncryptKeySchedule(&schedules->schedule[2], key24 + 16);
}

// Undoes the encryption by reversing both the key order and the direction of each pass;
// TripleDesBlock itself stays the same.
void TripleDesDecryptSchedules(TripleDesSchedules* schedules, const uint8_t* key24) {
  DesDecryptKeySchedule(&schedules->schedule[0], key24 + 16);
  DesEncryptKeySchedule(&schedules->schedule[1], key24 + 8);
  DesDecryptKeySchedule(&schedules->schedule[2], key24);
}

void TripleDesBlock(const TripleDesSchedules* schedules, uint8_t* out, const uint8_t* in) {
  // The whole input is loaded before anything is stored, which is what lets out and in be the same
  // buffer.
  const uint64_t v = Permute(kIpTables, LoadBig(in));
  uint32_t l = static_cast<uint32_t>(v >> 32);
  uint32_t r = static_cast<uint32_t>(v);
  Pass(l, r, schedules->schedule[0]);
  // The final permutation of one DES and the initial permutation of the next cancel out, leaving
  // only the exchange of halves. Swapping the arguments does that exchange without moving data.
  Pass(r, l, schedules->schedule[1]);
  Pass(l, r, schedules->schedule[2]);
  // The halves are joined with r on top because DES leaves out the swap after its last round.
  StoreBig(out, Permute(kFpTables, (uint64_t{r} << 32) | l));
}

void DesSetOddParity(uint8_t* key) {
  for (int i = 0; i < 8; ++i) {
    // Flipping the low bit turns 0x00 into 0x01 and leaves 0x01 alone. The key schedule ignores
    // that bit, so the subkeys stay the same.
    if (HasEvenParity(key[i])) key[i] ^= 1;
  }
}

int32_t DesCheckOddParity(const uint8_t* key) {
  for (int i = 0; i < 8; ++i) {
    if (HasEvenParity(key[i])) return 0;
  }
  return 1;
}

void DesCbcInit(TripleDesCbcContext* cbc, const uint8_t* iv, int32_t paddingMode) {
  cbc::Init<kDesBlockSize>(*cbc, iv, paddingMode);
}

void DesCbcReset(TripleDesCbcContext* cbc) {
  cbc::Reset<kDesBlockSize>(*cbc);
}

namespace {

// Binds the schedules to the block routine so that the CBC loops can call it with just output and
// input. The routine returns void, hence the constant kMethodOk. Both pointers are borrowed and
// must outlive the call.
struct ScheduledBlock {
  const TripleDesSchedules* schedules;
  TripleDesBlockFunction block;
  int32_t operator()(uint8_t* out, const uint8_t* in) const {
    block(schedules, out, in);
    return kMethodOk;
  }
};

// Hold-back of the decryption loop by padding mode; -1 for an unknown mode.
int32_t DesHoldBack(int32_t paddingMode) {
  return paddingMode == 0 ? 0 : paddingMode == 1 ? 1 : -1;
}

}  // namespace

// The schedules must come from TripleDesEncryptSchedules or an equivalent, since the direction
// lies in them. The caller also chooses the block routine, which has to understand the same subkey
// layout.
int32_t DesCbcEncryptUpdate(TripleDesCbcContext* cbc, const TripleDesSchedules* schedules,
                            TripleDesBlockFunction block, uint8_t* out, uint32_t* outLength,
                            uint32_t outCapacity, const uint8_t* in, uint32_t inLength) {
  return cbc::EncryptUpdate<kDesBlockSize>(*cbc, ScheduledBlock{schedules, block}, out,
                                           outLength, outCapacity, in, inLength);
}

// Takes neither an output buffer nor a block routine, so ciphertext can only come out of the
// update calls.
int32_t DesCbcEncryptFinal(TripleDesCbcContext* cbc) {
  return cbc::EncryptFinal<kDesBlockSize>(*cbc);
}

// Needs schedules keyed for decryption. The padding mode stored in the context decides the
// hold-back: 0 for mode 0, 1 for mode 1, and -1 for other modes.
int32_t DesCbcDecryptUpdate(TripleDesCbcContext* cbc, const TripleDesSchedules* schedules,
                            TripleDesBlockFunction block, uint8_t* out, uint32_t* outLength,
                            uint32_t outCapacity, const uint8_t* in, uint32_t inLength) {
  return cbc::DecryptUpdate<kDesBlockSize>(*cbc, DesHoldBack(cbc->paddingMode),
                                           ScheduledBlock{schedules, block}, out, outLength,
                                           outCapacity, in, inLength);
}

// Unlike its encryption counterpart this can still deliver output, so it needs the same schedules
// and block routine as the updates before it.
int32_t DesCbcDecryptFinal(TripleDesCbcContext* cbc, const TripleDesSchedules* schedules,
                           TripleDesBlockFunction block, uint8_t* out, uint32_t* outLength,
                           uint32_t outCapacity) {
  return cbc::DecryptFinal<kDesBlockSize>(*cbc, ScheduledBlock{schedules, block}, out,
                                          outLength, outCapacity);
}

}  // namespace qxcrypto

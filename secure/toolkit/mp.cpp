// Unsigned multiprecision arithmetic on 32-bit words.
#include "mp.h"

#include "codes.h"
#include "memory.h"

namespace qxcrypto {
namespace {

constexpr uint32_t kWordBytes = 4;

void WipeFreeWords(MpInt *a) {
  // Wipes the full capacity, not just the length, because shrinking a value leaves old words above
  // its length.
  if (a->words) MemWipeFree(a->words, uint32_t(a->capacity) * kWordBytes);
  a->words = nullptr;
  a->capacity = 0;
  a->length = 0;
}

// Allocates n words; on failure the old array is gone too.
int32_t Reallocate(int32_t n, MpInt *a, bool keep) {
  auto *fresh = static_cast<uint32_t *>(MemAlloc(uint32_t(n) * kWordBytes));
  if (!fresh) {
    WipeFreeWords(a);
    return MpErrNoMemory;
  }
  int32_t length = 0;
  if (keep && a->words) {
    length = a->length;
    MemCopy(fresh, a->words, uint32_t(length) * kWordBytes);
  }
  // Must come after the copy, since it destroys the old array. Words of the new array above the
  // length stay unset.
  WipeFreeWords(a);
  a->words = fresh;
  a->capacity = n;
  a->length = length;
  return kOk;
}

// Drops zero top words, never below length 1.
void Trim(MpInt *a) {
  while (a->length > 1 && a->words[a->length - 1] == 0) --a->length;
}

// The builtin is undefined for 0, hence the separate case.
int BitCount(uint32_t w) { return w ? 32 - __builtin_clz(w) : 0; }

bool IsZero(const MpInt *a) { return a->length == 1 && a->words[0] == 0; }

// Compares n words of x with n words of y, from the top.
int CompareWords(const uint32_t *x, const uint32_t *y, int32_t n) {
  for (int32_t k = n - 1; k >= 0; --k) {
    if (x[k] != y[k]) return x[k] < y[k] ? -1 : 1;
  }
  return 0;
}

// x[0..n-1] -= y[0..n-1]; returns the borrow out of the top.
uint32_t SubWords(uint32_t *x, const uint32_t *y, int32_t n) {
  uint32_t borrow = 0;
  for (int32_t k = 0; k < n; ++k) {
    // A negative difference wraps around in 64 bits and sets bit 63, which becomes the borrow: 0 -
    // 1 stores 0xFFFFFFFF and borrows 1.
    uint64_t d = uint64_t(x[k]) - y[k] - borrow;
    x[k] = uint32_t(d);
    borrow = uint32_t(d >> 63);
  }
  return borrow;
}

// Takes a borrow into word k of a; false when it leaves the top.
bool RippleBorrow(MpInt *a, int32_t k) {
  while (k < a->length && a->words[k] == 0) a->words[k++] = 0xFFFFFFFF;
  // By now the zero words have been turned into 0xFFFFFFFF, so a caller that gets false is left
  // with a wrapped value.
  if (k == a->length) return false;
  --a->words[k];
  return true;
}

} // namespace

// A new record must pass through here before any other call, because growth reads the capacity and
// frees the old words.
void MpInit(MpInt *a) {
  a->capacity = 0;
  a->length = 0;
  a->words = nullptr;
}

void MpFree(MpInt *a) { WipeFreeWords(a); }

int32_t MpGrowKeep(int32_t n, MpInt *a) { return n > a->capacity ? Reallocate(n, a, true) : kOk; }

int32_t MpGrowDiscard(int32_t n, MpInt *a) { return n > a->capacity ? Reallocate(n, a, false) : kOk; }

int32_t MpFromBytes(const uint8_t *bytes, uint32_t count, MpInt *a) {
  if (count == 0) return MpErrEmptyInput;
  // The sum is taken in 64 bits so that a count near 2^32 cannot wrap.
  int32_t w = int32_t((uint64_t(count) + 3) / 4);
  if (a->capacity < w) {
    int32_t rc = MpGrowDiscard(w + 1, a);
    if (rc != kOk) return rc;
  }
  a->length = w;
  uint32_t end = count;
  for (int32_t k = 0; k < w; ++k) {
    uint32_t word = 0;
    uint32_t take = end >= 4 ? 4 : end;
    // Words are filled from the end of the input, so just the last one can take fewer than four
    // bytes. Bytes 01 02 03 04 05 give word 0 = 0x02030405 and word 1 = 0x01.
    for (uint32_t b = end - take; b < end; ++b) word = (word << 8) | bytes[b];
    a->words[k] = word;
    end -= take;
  }
  Trim(a);
  return kOk;
}

int32_t MpToBytes(const MpInt *a, uint32_t bufferSize, uint32_t *outLength, uint8_t *buffer) {
  if (a->length < 1) {
    *outLength = 0;
    return MpErrNotNormalized;
  }
  uint32_t top = a->words[a->length - 1];
  // Only the top word can be partly used: with length 2 and top word 0x1FF, 9 bits need 2 bytes,
  // so the count is 4 + 2 = 6.
  uint32_t count = uint32_t(a->length - 1) * kWordBytes + uint32_t(BitCount(top) + 7) / 8;
  if (top == 0) {
    if (a->length > 1) {
      *outLength = 0;
      return MpErrNotNormalized;
    }
    *outLength = 1;
    if (bufferSize < 1) return MpErrBufferTooSmall;
    buffer[0] = 0;
    return kOk;
  }
  *outLength = count;
  if (count > bufferSize) return MpErrBufferTooSmall;
  for (uint32_t b = 0; b < count; ++b) {
    uint32_t fromEnd = count - 1 - b;
    buffer[b] = uint8_t(a->words[fromEnd / 4] >> (8 * (fromEnd % 4)));
  }
  return kOk;
}

int32_t MpToBytesFixed(const MpInt *a, uint32_t wanted, uint32_t bufferSize, uint32_t *outLength,
                       uint8_t *buffer) {
  // Zero has a bit length of 1 and so needs one byte; asking for 0 bytes is refused.
  uint32_t need = (uint32_t(MpBitLength(a)) + 7) / 8;
  if (bufferSize < wanted || need > wanted || a->length < 1) return MpErrLengthTooSmall;
  uint32_t written = 0;
  // The value is written against the end of the field and the gap in front cleared afterwards:
  // 0x1234 in 4 bytes goes to offset 2 and gives 00 00 12 34.
  int32_t rc = MpToBytes(a, need, &written, buffer + (wanted - need));
  if (rc != kOk) return rc;
  MemFill(buffer, 0, wanted - need);
  *outLength = wanted;
  return kOk;
}

int32_t MpSetWord(uint32_t w, MpInt *a) {
  if (a->capacity == 0) {
    int32_t rc = MpGrowDiscard(2, a);
    if (rc != kOk) return rc;
  }
  a->words[0] = w;
  a->length = 1;
  return kOk;
}

int32_t MpCopy(const MpInt *src, MpInt *dst) {
  if (src == dst) return kOk;
  // The second test gives dst an array even when src is empty.
  if (dst->capacity < src->length || dst->capacity == 0) {
    int32_t rc = MpGrowDiscard(src->length > 0 ? src->length : 1, dst);
    if (rc != kOk) return rc;
  }
  MemCopy(dst->words, src->words, uint32_t(src->length) * kWordBytes);
  dst->length = src->length;
  return kOk;
}

int MpCompare(const MpInt *a, const MpInt *b) {
  // Comparing lengths first is right only for normal forms; a value with zero top words would
  // count as larger.
  if (a->length != b->length) return a->length < b->length ? -1 : 1;
  return CompareWords(a->words, b->words, a->length);
}

int32_t MpBitLength(const MpInt *a) {
  if (!a->words || a->length < 1) return 0;
  int top = BitCount(a->words[a->length - 1]);
  return 32 * (a->length - 1) + (top ? top : 1);
}

// A bit outside the number, or a negative index, reads as 0 instead of failing.
int32_t MpTestBit(int32_t i, const MpInt *a, int32_t *out) {
  *out = (i >= 0 && i / 32 < a->length) ? int32_t((a->words[i / 32] >> (i % 32)) & 1) : 0;
  return kOk;
}

int MpIsEven(const MpInt *a) { return a->length < 1 || (a->words[0] & 1) == 0 ? 1 : 0; }

int32_t MpAdd(const MpInt *a, const MpInt *b, MpInt *r) {
  const MpInt *longer = a->length >= b->length ? a : b;
  const MpInt *shorter = longer == a ? b : a;
  int32_t n = longer->length;
  if (r->capacity < n || r->capacity == 0) {
    int32_t rc = MpGrowDiscard(n + 1, r);
    if (rc != kOk) return rc;
  }
  uint32_t carry = 0;
  for (int32_t k = 0; k < n; ++k) {
    uint64_t s = uint64_t(longer->words[k]) + (k < shorter->length ? shorter->words[k] : 0) + carry;
    r->words[k] = uint32_t(s);
    carry = uint32_t(s >> 32);
  }
  r->length = n;
  if (carry) {
    // The sum is already in r, so this growth must keep the contents. The carry out of an addition
    // is at most 1.
    int32_t rc = MpGrowKeep(n + 1, r);
    if (rc != kOk) return rc;
    r->words[r->length++] = 1;
  }
  if (r->length == 0) return MpSetWord(0, r);
  return kOk;
}

int32_t MpAddInPlace(const MpInt *a, MpInt *r) {
  if (r->length < a->length) {
    int32_t rc = MpGrowKeep(a->length + 1, r);
    if (rc != kOk) return rc;
    // Words above the old length may hold leftovers of an earlier value and would otherwise be
    // added in.
    for (int32_t k = r->length; k < a->length; ++k) r->words[k] = 0;
    r->length = a->length;
  }
  uint32_t carry = 0;
  for (int32_t k = 0; k < r->length; ++k) {
    if (k >= a->length && !carry) break;
    uint64_t s = uint64_t(r->words[k]) + (k < a->length ? a->words[k] : 0) + carry;
    r->words[k] = uint32_t(s);
    carry = uint32_t(s >> 32);
  }
  if (carry) {
    int32_t rc = MpGrowKeep(r->length + 1, r);
    if (rc != kOk) return rc;
    r->words[r->length++] = 1;
  }
  return kOk;
}

int32_t MpAddWord(uint32_t w, MpInt *a) {
  if (a->length < 1) return MpSetWord(w, a);
  // The word enters as the first carry; from word 1 on the carry is at most 1. Adding 2 to
  // 0xFFFFFFFF leaves 1 in word 0 and appends a 1.
  uint32_t carry = w;
  for (int32_t k = 0; k < a->length && carry; ++k) {
    uint64_t s = uint64_t(a->words[k]) + carry;
    a->words[k] = uint32_t(s);
    carry = uint32_t(s >> 32);
  }
  if (carry) {
    if (a->capacity < a->length + 1) {
      int32_t rc = MpGrowKeep(a->length + 2, a);
      if (rc != kOk) return rc;
    }
    a->words[a->length++] = 1;
  }
  return kOk;
}

int32_t MpSub(const MpInt *a, const MpInt *b, MpInt *r) {
  if (a->length < b->length) return MpErrNegative;
  if (r->capacity < a->length || r->capacity == 0) {
    int32_t rc = MpGrowDiscard(a->length + 1, r);
    if (rc != kOk) return rc;
  }
  uint32_t borrow = 0;
  for (int32_t k = 0; k < a->length; ++k) {
    uint64_t d = uint64_t(a->words[k]) - (k < b->length ? b->words[k] : 0) - borrow;
    r->words[k] = uint32_t(d);
    borrow = uint32_t(d >> 63);
  }
  // r's words have been overwritten by this point while its length has not been updated, so after
  // a failure r holds no usable value.
  if (borrow) return MpErrNegative;
  r->length = a->length;
  Trim(r);
  return kOk;
}

int32_t MpSubInPlace(const MpInt *a, MpInt *r) {
  if (r->length < a->length) return MpErrNegative;
  // Subtracts the words both share, then carries the borrow into the rest. 2^32 - 1 gives
  // 0xFFFFFFFF in word 0, clears word 1, and Trim shortens it to one word. On failure r is left
  // wrapped.
  if (SubWords(r->words, a->words, a->length) && !RippleBorrow(r, a->length)) return MpErrNegative;
  Trim(r);
  return kOk;
}

int32_t MpSubWord(uint32_t w, MpInt *a) {
  if (a->length < 1) return MpErrNegative;
  uint32_t old = a->words[0];
  a->words[0] = old - w;
  if (old < w && !RippleBorrow(a, 1)) return MpErrNegative;
  Trim(a);
  return kOk;
}

int32_t MpShiftLeftWords(int32_t k, MpInt *a) {
  // Zero must remain a single word; shifting it would only add zero words on top.
  if (k <= 0 || a->length < 1 || IsZero(a)) return kOk;
  if (a->capacity < a->length + k) {
    int32_t rc = MpGrowKeep(a->length + k + 1, a);
    if (rc != kOk) return rc;
  }
  // The ranges can overlap, and the low words must be moved before they are cleared.
  MemMove(a->words + k, a->words, uint32_t(a->length) * kWordBytes);
  MemFill(a->words, 0, uint32_t(k) * kWordBytes);
  a->length += k;
  Trim(a);
  return kOk;
}

int32_t MpShiftLeftBits(int32_t s, MpInt *a) {
  if (s <= 0 || a->length < 1) return kOk;
  if (s >= 32) {
    int32_t rc = MpShiftLeftWords(s / 32, a);
    if (rc != kOk) return rc;
    s %= 32;
    // A remaining shift of 0 has to leave here, because the code below would shift a 32-bit word
    // by 32, which is undefined.
    if (s == 0) return kOk;
  }
  uint32_t out = a->words[a->length - 1] >> (32 - s);
  if (out) {
    if (a->capacity < a->length + 1) {
      int32_t rc = MpGrowKeep(a->length + 2, a);
      if (rc != kOk) return rc;
    }
    a->words[a->length] = out;
  }
  // Runs from the top down so that each word takes bits from a lower neighbour that is not yet
  // shifted. The bits leaving the top word were saved before this.
  for (int32_t k = a->length - 1; k > 0; --k) a->words[k] = (a->words[k] << s) | (a->words[k - 1] >> (32 - s));
  a->words[0] <<= s;
  if (out) ++a->length;
  return kOk;
}

int32_t MpShiftRightWords(int32_t k, MpInt *a) {
  if (k <= 0 || a->length < 1) return kOk;
  if (k >= a->length) {
    a->words[0] = 0;
    a->length = 1;
    return kOk;
  }
  MemMove(a->words, a->words + k, uint32_t(a->length - k) * kWordBytes);
  a->length -= k;
  Trim(a);
  return kOk;
}

int32_t MpShiftRightBits(int32_t s, MpInt *a) {
  if (s <= 0 || a->length < 1) return kOk;
  if (s >= 32) {
    MpShiftRightWords(s / 32, a);
    s %= 32;
    if (s == 0) return kOk;
  }
  // Runs upward, the reverse of the left shift, so that the higher neighbour is still unshifted
  // when its low bits are taken.
  for (int32_t k = 0; k + 1 < a->length; ++k) a->words[k] = (a->words[k] >> s) | (a->words[k + 1] << (32 - s));
  a->words[a->length - 1] >>= s;
  Trim(a);
  return kOk;
}

int32_t MpHalve(MpInt *a) { return MpShiftRightBits(1, a); }

// For callers that wrote words without keeping the length, such as the Montgomery routines. Words
// 0 to i must be allocated and set.
int32_t MpNormalize(int32_t i, MpInt *a) {
  int32_t j = i;
  while (j > 0 && a->words[j] == 0) --j;
  a->length = j + 1;
  return kOk;
}

int32_t MpDivMod(const MpInt *a, const MpInt *m, MpInt *q, MpInt *r) {
  if (m->length < 1 || IsZero(m)) return MpErrDivideByZero;
  if (a->length < 1) return MpErrNotNormalized;
  if (m->length == 1 && m->words[0] == 1) {
    int32_t rc = MpCopy(a, q);
    return rc != kOk ? rc : MpSetWord(0, r);
  }
  int cmp = MpCompare(a, m);
  if (cmp <= 0) {
    int32_t rc = MpSetWord(cmp == 0 ? 1 : 0, q);
    if (rc != kOk) return rc;
    return cmp == 0 ? MpSetWord(0, r) : MpCopy(a, r);
  }

  // Shifts both numbers so that the divisor's top bit is set, which keeps each digit estimate at
  // most 2 too high. The quotient is unchanged and the remainder is scaled by 2^s. For m = 3, s is
  // 30 and the divisor becomes 0xC0000000.
  int32_t s = MpBitLength(m) % 32;
  if (s) s = 32 - s;
  MpInt d, t;
  MpInit(&d);
  MpInit(&t);
  int32_t rc = MpCopy(m, &d);
  if (rc == kOk) rc = MpShiftLeftBits(s, &d);
  if (rc == kOk) rc = MpCopy(a, r);
  if (rc == kOk) rc = MpShiftLeftBits(s, r);
  const int32_t n = d.length;
  const int32_t top = r->length - n;
  if (rc == kOk) rc = MpGrowDiscard(top + 1, q);
  if (rc == kOk) rc = MpGrowDiscard(n + 1, &t);
  if (rc != kOk) {
    MpFree(&d);
    MpFree(&t);
    return rc;
  }
  // Clears the whole capacity: skipped positions must read as 0, and the closing MpNormalize scans
  // down from the last allocated word.
  MemFill(q->words, 0, uint32_t(q->capacity) * kWordBytes);
  q->length = top + 1;
  const uint32_t dTop = d.words[n - 1];

  int32_t j = top;
  while (j >= 0) {
    // The remainder is too short to hold the divisor at this position, so the digit stays as it
    // is.
    if (r->length - j < n) {
      --j;
      continue;
    }
    // Here the remainder is below D * 2^(32 (j+1)): its words from j hold n words.
    if (r->length - j == n && CompareWords(r->words + j, d.words, n) >= 0) {
      // With the divisor's top bit set, it fits at most once into n words, so a single subtraction
      // is enough.
      ++q->words[j];
      SubWords(r->words + j, d.words, n);
      Trim(r);
      continue;
    }
    if (--j < 0) break;
    // The window r[j..j+n]: the remainder was below D at position j+1, so
    // its top word is the remainder's top word.
    const int32_t hi = j + n;
    const uint32_t rTop = r->words[hi];
    const uint32_t rNext = r->words[hi - 1];
    // rTop cannot exceed dTop. When they are equal the quotient would not fit 32 bits, so the
    // largest digit is taken. For 10 / 3, scaled by 2^30, this computes 0x280000000 / 0xC0000000 =
    // 3.
    uint32_t digit = rTop == dTop ? 0xFFFFFFFFu : uint32_t(((uint64_t(rTop) << 32) | rNext) / dTop);
    MemFill(t.words, 0, uint32_t(n + 1) * kWordBytes);
    MpMulAddRow(digit, &d, 0, n, &t, 0);
    // The estimate can be too high but not too low, so it is lowered until digit times divisor
    // fits the window. The subtraction after the loop then cannot borrow.
    while (CompareWords(t.words, r->words + j, n + 1) > 0) {
      uint32_t borrow = SubWords(t.words, d.words, n);
      t.words[n] -= borrow;
      --digit;
    }
    q->words[j] = digit;
    SubWords(r->words + j, t.words, n + 1);
    Trim(r);
  }
  // Undoes the scaling of the remainder; in the 10 / 3 case 0x40000000 becomes 1.
  MpShiftRightBits(s, r);
  MpNormalize(q->capacity - 1, q);
  MpFree(&d);
  MpFree(&t);
  return kOk;
}

int32_t MpMod(const MpInt *a, const MpInt *m, MpInt *r) {
  MpInt q;
  MpInit(&q);
  int32_t rc = MpDivMod(a, m, &q, r);
  MpFree(&q);
  return rc;
}

void MpMulAddRow(uint32_t w, const MpInt *a, int32_t i, int32_t n, MpInt *acc, int32_t j) {
  if (n <= 0) return;
  uint32_t carry = 0;
  for (int32_t k = 0; k < n; ++k) {
    // This cannot overflow: (2^32 - 1)^2 plus two more values of 2^32 - 1 is exactly 2^64 - 1.
    uint64_t t = uint64_t(w) * a->words[i + k] + acc->words[j + k] + carry;
    acc->words[j + k] = uint32_t(t);
    carry = uint32_t(t >> 32);
  }
  // The caller's room ends at the capacity: the ripple never writes past it.
  for (int32_t k = j + n; carry && k < acc->capacity; ++k) {
    uint64_t t = uint64_t(acc->words[k]) + carry;
    acc->words[k] = uint32_t(t);
    carry = uint32_t(t >> 32);
  }
}

int32_t MpMapError(int32_t code) {
  switch (code) {
  case 0:
    return kMethodOk;
  case 0x100:
  case 1001:
    return kMethodNoMemory;
  case 0x107:
    return kMethodCode7;
  case 0x10C:
  case 505:
  case 1008:
    return kMethodOutputTooSmall;
  case 100:
  case 101:
  case 0x101:
  case 0x102:
  case 0x103:
  case 0x104:
  case 0x105:
  case 0x106:
  case 0x108:
  case 0x109:
  case 0x10A:
  case 0x10B:
  case 500:
  case 501:
  case 503:
  case 504:
  case 507:
  case 1002:
  case 1007:
  case 1009:
  case 1010:
  case 1011:
  case 1012:
  case 1201:
  case 1202:
  case 1203:
    return kMethodBadData;
  // A code not listed above goes back to the caller unchanged.
  default:
    return code;
  }
}

} // namespace qxcrypto

// The algorithm-identifier table and its lookups.
#include "oid_table.h"

#include "codes.h"
#include "memory.h"

namespace qxcrypto {
namespace {

// Turns DER-encoded object identifiers into small algorithm numbers. FindAlgorithmId hands the
// bytes to Walk, which reads each element's tag and length (through ReadDerLength), descends into
// SEQUENCEs and SETs, and gives the contents of the first OBJECT IDENTIFIER to
// FindAlgorithmNumber. That lookup is a linear scan of a constant table up to its zero row, so row
// order decides between equal identifiers.
#define QX_AES(n) 9, {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, n}
#define QX_PKCS(a, b) 9, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, a, b}
// The leading count becomes the row's length, so it must equal the number of octets in the braces.
#define QX_RSADSI(a, b) 8, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, a, b}
#define QX_OIW(n) 5, {0x2B, 0x0E, 0x03, 0x02, n}
#define QX_X957(n) 7, {0x2A, 0x86, 0x48, 0xCE, 0x38, 0x04, n}

int32_t Walk(const uint8_t *p, uint32_t n, uint32_t depth, uint32_t *number) {
  uint32_t pos = 0;
  while (pos < n) {
    const uint8_t tag = p[pos++];
    int64_t length = -1;
    // With no octets left after the tag, nothing is read and length stays -1, which ends the walk.
    pos += ReadDerLength(p + pos, n - pos, &length);
    if (length < 0) return kErrBadDerLength;
    // An indefinite length runs to the end of the enclosing bytes.
    const uint32_t contents = length == 0 ? n - pos : static_cast<uint32_t>(length);
    // Comparing with what remains, instead of adding contents to pos, cannot wrap for lengths near
    // 2^32.
    if (contents > n - pos) return kErrBadDerLength;
    if (tag == 0x06) {
      *number = FindAlgorithmNumber(p + pos, contents);
      // The first identifier settles the search even when unknown; parameters after it are not
      // read.
      return *number ? kOk : kErrUnknownOid;
    }
    if (tag == 0x30 || tag == 0x31) {
      // The outermost elements have depth 0, so 32 nested levels are entered and a 33rd is an
      // error.
      if (depth >= kAlgorithmIdMaxDepth) return kErrBadDerLength;
      const int32_t rc = Walk(p + pos, contents, depth + 1, number);
      // Only "none found" lets the search go on with the next sibling.
      if (rc != kErrNoOid) return rc;
    }
    pos += contents;
  }
  return kErrNoOid;
}

} // namespace

// Some identifiers stand in several rows and the first one wins: QX_PKCS(0x01, 0x07) gives 24, not
// 27, 28 or 47. Number 14 is reached from two identifiers.
const AlgorithmIdRow AlgorithmIdTable[49] = {
    {1, QX_AES(0x02)},          {2, QX_AES(0x16)},          {3, QX_AES(0x2A)},
    {4, QX_AES(0x01)},          {5, QX_AES(0x15)},          {6, QX_AES(0x29)},
    {7, QX_AES(0x04)},          {8, QX_AES(0x18)},          {9, QX_AES(0x2C)},
    {10, QX_OIW(0x07)},         {11, QX_RSADSI(0x03, 0x07)}, {12, QX_RSADSI(0x03, 0x06)},
    {13, QX_PKCS(0x03, 0x01)},  {14, QX_OIW(0x1B)},         {14, QX_X957(0x03)},
    {15, QX_RSADSI(0x02, 0x02)}, {16, QX_PKCS(0x05, 0x01)}, {17, QX_PKCS(0x05, 0x04)},
    {18, QX_PKCS(0x01, 0x02)},  {19, QX_RSADSI(0x02, 0x05)}, {20, QX_PKCS(0x05, 0x03)},
    {21, QX_PKCS(0x05, 0x06)},  {22, QX_PKCS(0x01, 0x04)},  {23, QX_PKCS(0x05, 0x09)},
    {43, QX_PKCS(0x05, 0x0D)},  {44, QX_PKCS(0x05, 0x0E)},  {24, QX_PKCS(0x01, 0x07)},
    {25, QX_PKCS(0x01, 0x08)},  {26, QX_PKCS(0x01, 0x09)},  {27, QX_PKCS(0x01, 0x07)},
    {28, QX_PKCS(0x01, 0x07)},  {29, QX_PKCS(0x01, 0x01)},  {30, QX_RSADSI(0x03, 0x02)},
    {31, QX_RSADSI(0x03, 0x04)}, {32, QX_RSADSI(0x03, 0x05)}, {33, QX_RSADSI(0x03, 0x09)},
    {45, 8, {0x2B, 0x06, 0x01, 0x05, 0x05, 0x08, 0x01, 0x02}},
    {34, QX_OIW(0x1A)},         {35, QX_PKCS(0x05, 0x0A)},  {36, QX_PKCS(0x01, 0x05)},
    {46, QX_PKCS(0x01, 0x0A)},  {37, QX_OIW(0x0C)},         {39, QX_OIW(0x0C)},
    {38, QX_X957(0x01)},        {40, QX_X957(0x01)},        {41, QX_PKCS(0x01, 0x01)},
    {42, QX_PKCS(0x01, 0x01)},  {47, QX_PKCS(0x01, 0x07)},  {0, 0, {}},
};

#undef QX_AES
#undef QX_PKCS
#undef QX_RSADSI
#undef QX_OIW
#undef QX_X957

uint32_t FindAlgorithmNumber(const uint8_t *oid, uint32_t count) {
  if (!oid) return 0;
  for (const AlgorithmIdRow *row = AlgorithmIdTable; row->number != 0; ++row) {
    // Whole identifiers only: an identifier that is the beginning of a longer
    // one names another algorithm.
    if (row->length == count && MemCompare(row->oid, oid, count) == 0) return row->number;
  }
  return 0;
}

uint32_t ReadDerLength(const uint8_t *bytes, uint32_t available, int64_t *value) {
  *value = -1;
  if (available == 0) return 0;
  const uint8_t first = bytes[0];
  if (first == 0 || first > 0x84) return 1;
  if (first < 0x80) {
    *value = first;
    return 1;
  }
  // 82 01 0A gives n = 2, the value 266 and 3 octets taken. At most four octets follow, so the
  // value fits an int64_t.
  const uint32_t n = first & 0x7F;
  if (n == 0) {
    *value = 0;
    return 1;
  }
  if (available - 1 < n) return 1;
  int64_t v = 0;
  for (uint32_t i = 1; i <= n; ++i) v = v << 8 | bytes[i];
  *value = v;
  return n + 1;
}

int32_t FindAlgorithmId(const uint8_t *der, uint32_t count, uint32_t *number) {
  *number = 0;
  if (!der) return kErrNoOid;
  return Walk(der, count, 0, number);
}

} // namespace qxcrypto

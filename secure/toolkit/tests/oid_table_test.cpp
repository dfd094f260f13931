/*
 * Runs hand-written DER through FindAlgorithmId and ReadDerLength, then holds AlgorithmIdTable
 * against identifiers that OpenSSL encodes from their dotted form. FindAlgorithmId walks the
 * encoding to an object identifier and reports the number of its table row, or an error with
 * number 0. Several rows share an identifier under different numbers, so the order of the rows
 * decides which number a lookup gives. A change to the table has to be matched in the expected
 * list here, row by row.
 */
#include <gtest/gtest.h>

#include <openssl/asn1.h>
#include <openssl/objects.h>

#include <string>

#include "codes.h"
#include "oid_table.h"
#include "test_bytes.h"

using namespace qxcrypto;
using qxcrypto::test::Bytes;
using qxcrypto::test::Hex;

namespace {

// The first input shows the layout: 30 0d opens a SEQUENCE of 13 bytes, made of 06 09 with nine
// identifier bytes and the two bytes 05 00. A bare identifier without a SEQUENCE is accepted as
// well.
TEST(AlgorithmIds, FindAlgorithmIdTable) {
  struct Case {
    const char *hex;
    int32_t code;
    // Zero whenever the lookup fails.
    uint32_t number;
  } cases[] = {
      {"30 0d 06 09 2a 86 48 86 f7 0d 01 05 0d 05 00", kOk, 43},
      {"30 0c 06 08 2b 06 01 05 05 08 01 02 05 00", kOk, 45},
      {"04 02 00 00", kErrNoOid, 0},
      {"30 00", kErrBadDerLength, 0},
      {"", kErrNoOid, 0},
      // Searched inside a SET after a skipped element; indefinite lengths.
      {"04 01 aa 31 0b 02 01 01 06 06 2a 86 48 ce 38 04", kErrUnknownOid, 0},
      {"04 01 aa 31 0c 02 01 01 06 07 2a 86 48 ce 38 04 01", kOk, 38},
      {"30 80 30 80 06 05 2b 0e 03 02 1a 00 00 00 00", kOk, 34},
      {"30 0b 06 09 60 86 48 01 65 03 04 01 2a", kOk, 3},
      {"06 05 2b 0e 03 02 1b", kOk, 14},
      {"06 07 2a 86 48 ce 38 04 03", kOk, 14},
      {"30 0d 06 09 2a 86 48 86 f7 0d 01 01 07 05 00", kOk, 24},
      {"30 0d 06 09 2a 86 48 86 f7 0d 01 01 01 05 00", kOk, 29},
      // Lengths that run past the bytes, a cut length field, a 0x85 length.
      {"30 0d 06 09 2a 86 48", kErrBadDerLength, 0},
      {"30 05 06 09 2a 86 48", kErrBadDerLength, 0},
      {"30 82 01", kErrBadDerLength, 0},
      {"30 85 00 00 00 00 01 06", kErrBadDerLength, 0},
      // The beginning of a known identifier is not that identifier.
      {"06 08 2a 86 48 86 f7 0d 01 05", kErrUnknownOid, 0},
  };
  for (const Case &c : cases) {
    Bytes in = Hex(c.hex);
    // Asks for a block of exactly the input's size, so that a memory checker can notice a read
    // past the end.
    in.shrink_to_fit();
    // 99 is not an expected number, so a call that leaves the output untouched is caught on
    // failures too.
    uint32_t number = 99;
    EXPECT_EQ(FindAlgorithmId(in.empty() ? nullptr : in.data(), uint32_t(in.size()), &number), c.code) << c.hex;
    EXPECT_EQ(number, c.number) << c.hex;
  }
  // 200 nested SEQUENCEs of indefinite length with nothing inside; the search must end with an
  // error when the bytes run out.
  Bytes deep;
  for (int i = 0; i < 200; ++i) deep.insert(deep.end(), {0x30, 0x80});
  uint32_t number = 0;
  EXPECT_EQ(FindAlgorithmId(deep.data(), uint32_t(deep.size()), &number), kErrBadDerLength);
}

TEST(AlgorithmIds, ReadDerLength) {
  struct Case {
    const char *hex;
    int64_t value;
    // Bytes used by the length field. It is 1 on failure as well, so only the value -1 tells a
    // failure apart.
    uint32_t took;
  } cases[] = {{"00", -1, 1},         {"01", 1, 1},          {"7f", 127, 1},    {"80", 0, 1},
               {"81 80", 128, 2},     {"82 01 00", 256, 3},  {"83 01 00 00", 65536, 4},
               {"84 ff ff ff ff", 0xFFFFFFFFLL, 5}, {"85 01 01 01 01 01", -1, 1}, {"82 01", -1, 1}};
  for (const Case &c : cases) {
    Bytes in = Hex(c.hex);
    int64_t v = 7;
    EXPECT_EQ(ReadDerLength(in.data(), uint32_t(in.size()), &v), c.took) << c.hex;
    EXPECT_EQ(v, c.value) << c.hex;
  }
}

TEST(AlgorithmIds, TableRowsMatchOpenSslsIdentifiers) {
  // Every row's identifier against OpenSSL's dotted form of it.
  const std::pair<uint32_t, const char *> expected[] = {
      {1, "2.16.840.1.101.3.4.1.2"}, {2, "2.16.840.1.101.3.4.1.22"}, {3, "2.16.840.1.101.3.4.1.42"},
      {4, "2.16.840.1.101.3.4.1.1"}, {5, "2.16.840.1.101.3.4.1.21"}, {6, "2.16.840.1.101.3.4.1.41"},
      {7, "2.16.840.1.101.3.4.1.4"}, {8, "2.16.840.1.101.3.4.1.24"}, {9, "2.16.840.1.101.3.4.1.44"},
      {10, "1.3.14.3.2.7"},          {11, "1.2.840.113549.3.7"},     {12, "1.2.840.113549.3.6"},
      {13, "1.2.840.113549.1.3.1"},  {14, "1.3.14.3.2.27"},          {14, "1.2.840.10040.4.3"},
      {15, "1.2.840.113549.2.2"},    {16, "1.2.840.113549.1.5.1"},   {17, "1.2.840.113549.1.5.4"},
      {18, "1.2.840.113549.1.1.2"},  {19, "1.2.840.113549.2.5"},     {20, "1.2.840.113549.1.5.3"},
      {21, "1.2.840.113549.1.5.6"},  {22, "1.2.840.113549.1.1.4"},   {23, "1.2.840.113549.1.5.9"},
      {43, "1.2.840.113549.1.5.13"}, {44, "1.2.840.113549.1.5.14"},  {24, "1.2.840.113549.1.1.7"},
      {25, "1.2.840.113549.1.1.8"},  {26, "1.2.840.113549.1.1.9"},   {27, "1.2.840.113549.1.1.7"},
      {28, "1.2.840.113549.1.1.7"},  {29, "1.2.840.113549.1.1.1"},   {30, "1.2.840.113549.3.2"},
      {31, "1.2.840.113549.3.4"},    {32, "1.2.840.113549.3.5"},     {33, "1.2.840.113549.3.9"},
      {45, "1.3.6.1.5.5.8.1.2"},     {34, "1.3.14.3.2.26"},          {35, "1.2.840.113549.1.5.10"},
      {36, "1.2.840.113549.1.1.5"},  {46, "1.2.840.113549.1.1.10"},  {37, "1.3.14.3.2.12"},
      {39, "1.3.14.3.2.12"},         {38, "1.2.840.10040.4.1"},      {40, "1.2.840.10040.4.1"},
      {41, "1.2.840.113549.1.1.1"},  {42, "1.2.840.113549.1.1.1"},   {47, "1.2.840.113549.1.1.7"},
  };
  // Ties the list to the loop bound below and to the index of the closing row.
  static_assert(sizeof expected / sizeof expected[0] == 48);
  for (size_t i = 0; i < 48; ++i) {
    const AlgorithmIdRow &row = AlgorithmIdTable[i];
    EXPECT_EQ(row.number, expected[i].first) << i;
    // The 1 makes OpenSSL accept only the dotted form, not names.
    ASN1_OBJECT *obj = OBJ_txt2obj(expected[i].second, 1);
    ASSERT_NE(obj, nullptr);
    // The bytes belong to obj, so they are used before it is freed at the end of the round.
    const unsigned char *der = OBJ_get0_data(obj);
    const size_t n = OBJ_length(obj);
    EXPECT_EQ(Bytes(row.oid, row.oid + row.length), Bytes(der, der + n)) << expected[i].second;
    // The lookup gives the first row of the identifier.
    uint32_t first = 0;
    // The search includes row i itself, so it always finds a number; for row 47's identifier it
    // stops at 24.
    for (size_t j = 0; j <= i; ++j)
      if (std::string(expected[j].second) == expected[i].second) {
        first = expected[j].first;
        break;
      }
    EXPECT_EQ(FindAlgorithmNumber(der, uint32_t(n)), first) << expected[i].second;
    ASN1_OBJECT_free(obj);
  }
  // The row after the last has number 0 and closes the table.
  EXPECT_EQ(AlgorithmIdTable[48].number, 0u);
}

} // namespace

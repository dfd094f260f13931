// The toolkit's table of algorithm identifiers: algorithm numbers by object
// identifier, and the search for the first identifier in DER bytes.
#pragma once
#include <cstdint>

namespace qxcrypto {

struct AlgorithmIdRow {
  uint32_t number;   // 0 ends the table
  uint8_t length;    // identifier octets in use
  uint8_t oid[12];   // contents octets, zero-padded
};

// 48 rows and the end row, in lookup order.
extern const AlgorithmIdRow AlgorithmIdTable[49];

// The number of the first row whose identifier is exactly the count given
// octets; 0 when none is.
uint32_t FindAlgorithmNumber(const uint8_t *oid, uint32_t count);

// Reads a DER length field of at most available octets and returns the
// octets it took. value: the length; 0 for the indefinite form (0x80); -1
// for a first octet of 0, 0x85 and above, or a field cut short.
uint32_t ReadDerLength(const uint8_t *bytes, uint32_t available, int64_t *value);

// Deepest SEQUENCE or SET nesting the search follows.
inline constexpr uint32_t kAlgorithmIdMaxDepth = 32;

// Walks the elements of der (searching SEQUENCEs and SETs) to the first
// OBJECT IDENTIFIER and looks it up: 0 and *number; 0x229 when the table
// lacks it; 0x228 when the bytes hold none; 0x22A for an invalid length,
// an element longer than the bytes around it or nesting too deep.
int32_t FindAlgorithmId(const uint8_t *der, uint32_t count, uint32_t *number);

} // namespace qxcrypto

// ASN.1 templates and the BER decoder: constant arrays of entries that
// describe a structure once for both directions, the decoder that fills a
// caller's value slots from BER bytes, the direct header parsers, the value
// handlers the templates name and the front ends of both directions.
#pragma once
#include <cstdint>

#include "framework.h"

namespace qxcrypto {

// Codes of the decoder and the encoder.
enum BerCode : int32_t {
  kBerShortInput = 0x800,      // input ends inside an element
  kBerMalformed = 0x801,       // length form not allowed, bad INTEGER, unexpected tag, nesting too deep
  kBerOutputTooSmall = 0x802,  // encoder's output area too small, a length sum wraps round
  kBerNoMemory = 0x803,
  kBerInconsistent = 0x804,    // output written twice, an inconsistent encoder state
  kBerMissingMember = 0x805,   // a required member of a group is missing
  kBerGroupLength = 0x806,     // the members of a definite-length group do not fill it exactly
  kBerUnexpectedTag = 0x807,   // an unexpected identifier where no optional entry allows it
  kBerNoStream = 0x808,        // a streamed element without a stream
  kBerNoValue = 0x809,         // a required element without value while encoding
};

// Maps a decoder, encoder or owned-block code to a public code; other codes
// pass unchanged.
int32_t BerToPublicCode(int32_t code);

// Flag word of a template entry.
inline constexpr uint32_t kBerTagMask = 0xFF;        // expected first identifier octet
inline constexpr uint32_t kBerConstructed = 0x20;
inline constexpr uint32_t kBerClassMask = 0xC0;
inline constexpr uint32_t kBerAny = 0x102;           // whatever element stands here, taken whole
inline constexpr uint32_t kBerEnd = 0x103;           // end of a group's member list
inline constexpr uint32_t kBerOptional = 0x200;
inline constexpr uint32_t kBerRepeated = 0x400;      // SEQUENCE OF / SET OF: the next entry is one repetition
inline constexpr uint32_t kBerStreamedValue = 0x800; // the value may arrive in pieces
inline constexpr uint32_t kBerGroup = 0x1000;        // tagged constructed element with its own member list
inline constexpr uint32_t kBerSetOrder = 0x2000;     // with kBerGroup: members in DER set order
inline constexpr uint32_t kBerStreamed = 0x4000;     // encoder: written with indefinite length;
                                                     // decoder with 0x420: a lone primitive accepted
inline constexpr uint32_t kBerStreamedInput = 0x8000;

inline constexpr uint32_t kBerSequence = 0x30;
inline constexpr uint32_t kBerSet = 0x31;
inline constexpr uint32_t kBerInteger = 0x02;
inline constexpr uint32_t kBerOctetString = 0x04;
inline constexpr uint32_t kBerNull = 0x05;
inline constexpr uint32_t kBerOid = 0x06;

struct DerEncoder;
struct StreamSource;

// What a decode handler receives about the element.
struct BerValueContext {
  uint32_t identifier;             // first identifier octet
  const uint8_t *afterIdentifier;  // the element's second octet
  uint32_t contextWord;            // the caller's context word
  const uint8_t *contents;
  uint32_t contentsLength;
  const uint8_t *element;          // first identifier octet
  uint32_t elementLength;          // whole element
  void *scratch;                   // MemAlloc block a handler may leave; the decoder frees it
};

// Converts the element into the value slot.
using BerDecodeHandler = int32_t (*)(BerValueContext *context, void *slot);
// Queues the element for the value (tag: the entry's flag word's low 9
// bits; extra: the tag-number bytes of a high tag number or NULL).
using BerEncodeHandler = int32_t (*)(DerEncoder *encoder, uint32_t tag, const uint8_t *extra, void *value);

// 20 bytes with 32-bit pointers.
struct BerTemplateEntry {
  uint32_t flags;
  BerDecodeHandler decode;   // NULL: the slot is a ByteItem receiving the whole element
  BerEncodeHandler encode;   // NULL: the slot is a ByteItem holding a complete encoding
  uint32_t valueIndex;       // 0: no value
  const char *name;          // failure path text; NULL in the library's templates
};

// The two halves of a value handler, named together in template entries.
struct BerValueHandler {
  BerDecodeHandler decode;
  BerEncodeHandler encode;
};

// Wrappers around the encoder's value halves; results go through
// BerToPublicCode.
int32_t ItemValueDecode(BerValueContext *context, void *slot);
int32_t ItemValueEncode(DerEncoder *encoder, uint32_t tag, const uint8_t *extra, void *value);
int32_t Uint16ValueDecode(BerValueContext *context, void *slot);
int32_t Uint16ValueEncode(DerEncoder *encoder, uint32_t tag, const uint8_t *extra, void *value);
int32_t Uint32ValueDecode(BerValueContext *context, void *slot);
int32_t Uint32ValueEncode(DerEncoder *encoder, uint32_t tag, const uint8_t *extra, void *value);

// Slot ByteItem: the contents (OCTET STRING, OBJECT IDENTIFIER).
inline constexpr BerValueHandler ItemValueHandler = {ItemValueDecode, ItemValueEncode};
// Slot uint16_t / uint32_t: a non-negative INTEGER.
inline constexpr BerValueHandler Uint16ValueHandler = {Uint16ValueDecode, Uint16ValueEncode};
inline constexpr BerValueHandler Uint32ValueHandler = {Uint32ValueDecode, Uint32ValueEncode};

constexpr BerTemplateEntry BerEntry(uint32_t flags, uint32_t valueIndex = 0) {
  return BerTemplateEntry{flags, nullptr, nullptr, valueIndex, nullptr};
}
constexpr BerTemplateEntry BerEntry(uint32_t flags, BerValueHandler handler, uint32_t valueIndex) {
  return BerTemplateEntry{flags, handler.decode, handler.encode, valueIndex, nullptr};
}

// A slot holding this marker declares its entry absent: nothing is consumed.
extern void *const kBerSkipMarker;

// Deepest nesting of elements the decoder follows in the input.
inline constexpr uint32_t kBerMaxDepth = 64;

// One element header. total: header plus contents, 0 for an indefinite
// length; extraOctets: identifier octets after the first; contents: the
// contents (length 0 when indefinite).
int32_t BerParseHeader(uint32_t *total, uint32_t *identifier, uint32_t *extraOctets, ByteItem *contents,
                       const uint8_t *data, uint32_t length);
// One header whose identifier must be tag with a definite length (else
// 0x801); the octets after the element are not examined.
int32_t BerParsePrimitive(uint32_t tag, const uint8_t *data, uint32_t length, ByteItem *contents);

// The recursive decoder: decodes the element at data with entry (and its
// subtree). consumed: the element's octets, 0 for an absent optional one.
// failurePath: a MemAlloc text or NULL, for the caller to free.
int32_t BerDecodeTemplate(const BerTemplateEntry *entry, uint32_t contextWord, const uint8_t *data, uint32_t length,
                          StreamSource *stream, uint32_t *consumed, void *const *values, char **failurePath);
// Front end: decodes data with the template's first entry; consumed may be NULL.
int32_t BerDecodeBuffer(const BerTemplateEntry *entry, uint32_t contextWord, const uint8_t *data, uint32_t length,
                        uint32_t *consumed, void *const *values);
// Front end of the encoder: out := {MemAlloc block, length}, owned by the
// caller. Returns the translated code.
int32_t DerEncodeToBuffer(const BerTemplateEntry *entry, uint32_t ignored, void *const *values, ByteItem *out);

// Puts name (with "[index]" when index >= 0) and a dot in front of *path.
// Failures to allocate leave the path as it was.
void BerPathPrepend(char **path, const char *name, int32_t index);

} // namespace qxcrypto

// The DER encoder that walks the BER templates: an item queue written back
// to front into definite-length DER (SET members in DER order), indefinite
// lengths for streamed elements, the single-element writer and the value
// halves of the template handlers. Also the decoder's template span, the
// length measure of indefinite elements and the streamed input source.
#pragma once
#include <cstdint>

#include "ber.h"
#include "owned_blocks.h"

namespace qxcrypto {

// Receives the encoding; write returns 0 when done.
struct DerSink {
  int32_t (*write)(DerSink *sink, const uint8_t *bytes, uint32_t length);
};

// Item types besides the pieces' tag bytes.
inline constexpr uint32_t kDerPieceContinues = 0x800;  // further pieces of the same element follow
inline constexpr uint32_t kDerRaw = 0x100;             // a complete element copied as it is
inline constexpr uint32_t kDerEnd = 0x103;             // closes the innermost open constructed element

// 16 bytes with 32-bit pointers.
struct DerItem {
  const uint8_t *data;   // bytes; the start marker; NULL or the set marker on an end item
  uint32_t length;
  uint32_t type;
  const uint8_t *extra;  // tag-number bytes of a high tag number, else NULL
};

// The start and set markers: constant addresses that are never data.
extern const uint8_t *const kDerStartMarker;
extern const uint8_t *const kDerSetMarker;

struct DerEncoder {
  OwnedBlockList *pool;    // copies of value bytes; wiped and released at every flush
  uint32_t itemCount;
  uint32_t itemCapacity;   // grows by 10 records
  DerItem **items;
  uint32_t outputCapacity;
  uint8_t *output;         // flush buffer, wiped before it is released or regrown
  char *failurePath;
  DerSink *sink;
};

int32_t DerEncoderInit(DerEncoder *encoder, DerSink *sink);
void DerEncoderFree(DerEncoder *encoder);
// Encodes one element with its children; when called with an empty queue,
// delivers the result to the sink. failurePath: MemAlloc text or NULL.
int32_t DerEncodeTemplate(DerEncoder *encoder, const BerTemplateEntry *entry, void *const *values,
                          char **failurePath);

// Size of one element: its header, plus contentLength when content is given.
// With a destination also writes it (0x802 when capacity is smaller).
int32_t DerWriteElement(uint8_t *destination, uint32_t *total, uint32_t capacity, uint32_t type,
                        const uint8_t *tagNumberBytes, const uint8_t *content, uint32_t contentLength);
// One primitive element in a new MemAlloc block the caller owns (0x803).
int32_t DerEncodePrimitive(uint32_t type, const uint8_t *content, uint32_t contentLength, ByteItem *element,
                           uint32_t *length);

int32_t DerAddItem(DerEncoder *encoder, uint32_t type, const uint8_t *extra, const uint8_t *data, uint32_t length);
// Copies non-empty bytes into the pool first.
int32_t DerAddBytes(DerEncoder *encoder, uint32_t type, const uint8_t *extra, const uint8_t *bytes, uint32_t length);
// A non-negative INTEGER from a big-endian magnitude.
int32_t DerAddUnsignedInteger(DerEncoder *encoder, uint32_t tag, const uint8_t *extra, const ByteItem *magnitude);

// Value halves. Puts: a NULL value queues nothing. Gets: slot receives the
// decoded element's value.
int32_t ItemValuePut(DerEncoder *encoder, uint32_t tag, const uint8_t *extra, void *value);
int32_t ItemValueGet(BerValueContext *context, void *slot);
int32_t Uint16ValuePut(DerEncoder *encoder, uint32_t tag, const uint8_t *extra, void *value);
int32_t Uint16ValueGet(BerValueContext *context, void *slot);
int32_t Uint32ValuePut(DerEncoder *encoder, uint32_t tag, const uint8_t *extra, void *value);
int32_t Uint32ValueGet(BerValueContext *context, void *slot);

// Entries from entry to the end of its subtree.
void TemplateSpan(uint32_t *count, const BerTemplateEntry *entry);
// Total octets of the element at data, walking the nested elements of an
// indefinite length to its end-of-contents octets (at most kBerMaxDepth deep).
int32_t BerIndefiniteLength(uint32_t *total, const uint8_t *element, uint32_t available);

// Streamed input.
struct StreamReader {
  int32_t (*read)(StreamReader *reader, uint8_t *destination, uint32_t *bytesRead, uint32_t maximum);
};

inline constexpr uint32_t kStreamFirstCapacity = 32000;

struct StreamSource {
  int32_t (*fill)(StreamSource *source, const uint8_t **data, uint32_t *length);
  uint8_t *buffer;
  uint32_t endReached;
  uint32_t capacity;
  uint32_t held;      // bytes in the buffer
  uint32_t consumed;  // of those, bytes the decoder is done with
  StreamReader *reader;
};

// Moves the unconsumed bytes to the front and reads up to the capacity
// (allocating 32000 bytes on first use). data/length: the unconsumed bytes.
int32_t StreamRefill(StreamSource *source, const uint8_t **data, uint32_t *length);
// Makes room for an element of needed octets (capacity := needed + 50) and
// reads more.
int32_t StreamGrow(StreamSource *source, const uint8_t **data, uint32_t *length, uint32_t needed);
// Frees the buffer (wiped).
void StreamRelease(StreamSource *source);

} // namespace qxcrypto

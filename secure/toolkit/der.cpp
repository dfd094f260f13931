// The DER encoder, the single-element writer, the value halves of the
// template handlers, the template span, the indefinite-length measure and
// the streamed input source.
#include "der.h"

#include <algorithm>

#include "codes.h"
#include "memory.h"

namespace qxcrypto {
namespace {

// The encoder recognises its markers by address, not by content, so these three zero bytes must
// stay separate objects. If zeroByte shared an address with the start marker, the leading zero of
// an integer would be taken for the start of a constructed element.
const uint8_t startMarkerByte = 0;
const uint8_t setMarkerByte = 0;
const uint8_t zeroByte = 0;

// Index 0 means that the entry has no value; values[0] is never read.
void *SlotOf(void *const *values, uint32_t index) { return index == 0 ? nullptr : values[index]; }

bool IsEndEntry(const BerTemplateEntry *e) { return (e->flags & 0x1FF) == kBerEnd; }

bool IsEndItem(const DerItem *item) { return item->type == kDerEnd; }
bool IsStartItem(const DerItem *item) { return !IsEndItem(item) && item->data == kDerStartMarker; }
bool IsRawItem(const DerItem *item) { return item->type == kDerRaw; }
// What is left once end, start and raw items are ruled out: content bytes of a primitive element,
// which may be spread over several items in a row.
bool IsPiece(const DerItem *item) { return !IsEndItem(item) && !IsStartItem(item) && !IsRawItem(item); }

// Extra tag bytes exist only when the low five bits of the type are all set. Their high bit says
// that another byte follows, so the last byte must have it clear or the loop runs past the array.
uint32_t TagNumberLength(uint32_t type, const uint8_t *tagNumberBytes) {
  if ((type & 0x1F) != 0x1F || !tagNumberBytes) return 0;
  uint32_t n = 1;
  while (tagNumberBytes[n - 1] & 0x80) ++n;
  return n;
}

// Lengths below 0x80 fit in the single length byte; longer ones need a count byte in front of the
// length bytes. Length 200 therefore takes two bytes and length 300 three.
uint32_t LengthFieldSize(uint32_t length) {
  if (length < 0x80) return 1;
  if (length <= 0xFF) return 2;
  if (length <= 0xFFFF) return 3;
  if (length <= 0xFFFFFF) return 4;
  return 5;
}

// Header size of an element with the given content length; 0 when the sum
// with the content wraps round.
bool ElementSize(uint32_t *total, uint32_t type, const uint8_t *extra, uint32_t contentLength) {
  // The sum is formed in 64 bits because content near UINT32_MAX plus its header would wrap in 32.
  // With a one-byte tag, 200 content bytes give 1 + 0 + 2 + 200 = 203.
  const uint64_t sum = uint64_t{1} + TagNumberLength(type, extra) + LengthFieldSize(contentLength) + contentLength;
  if (sum > UINT32_MAX) return false;
  *total = static_cast<uint32_t>(sum);
  return true;
}

// Tests before it adds, so the sum keeps its old value when the result would not fit.
bool AddChecked(uint32_t *sum, uint32_t add) {
  if (*sum > UINT32_MAX - add) return false;
  *sum += add;
  return true;
}

// Size of the element whose first item is items[i]; next: the item after it.
int32_t Measure(const DerEncoder *enc, uint32_t i, uint32_t *size, uint32_t *next) {
  // Running off the queue means that an element was opened and not completed.
  if (i >= enc->itemCount) return kBerInconsistent;
  const DerItem *item = enc->items[i];
  if (IsRawItem(item)) {
    *size = item->length;
    *next = i + 1;
    return kOk;
  }
  if (IsEndItem(item)) return kBerInconsistent;
  uint32_t sum = 0;
  uint32_t j = i;
  if (IsStartItem(item)) {
    j = i + 1;
    // The recursive call moves j past each whole child, so the end item that stops this loop is
    // the one belonging to this start and not one of a nested element.
    while (j < enc->itemCount && !IsEndItem(enc->items[j])) {
      uint32_t child = 0;
      const int32_t rc = Measure(enc, j, &child, &j);
      if (rc != kOk) return rc;
      if (!AddChecked(&sum, child)) return kBerOutputTooSmall;
    }
    if (j >= enc->itemCount) return kBerInconsistent;
  } else {
    // Pieces with the continue flag and the first one without it form a single primitive element,
    // so their lengths share one header.
    for (;; ++j) {
      if (j >= enc->itemCount || !IsPiece(enc->items[j])) return kBerInconsistent;
      if (!AddChecked(&sum, enc->items[j]->length)) return kBerOutputTooSmall;
      if (!(enc->items[j]->type & kDerPieceContinues)) break;
    }
    // The last piece supplies the tag for the header, as it does in WriteBack. Both must choose
    // the same item, or the measured size and the written size differ.
    item = enc->items[j];
  }
  if (!ElementSize(size, item->type, item->extra, sum)) return kBerOutputTooSmall;
  *next = j + 1;
  return kOk;
}

// When one string is a prefix of the other, the shorter one sorts first.
int MemCompareOrdered(const uint8_t *a, uint32_t aLength, const uint8_t *b, uint32_t bLength) {
  const int c = MemCompare(a, b, aLength < bLength ? aLength : bLength);
  if (c != 0) return c;
  return aLength < bLength ? -1 : aLength > bLength ? 1 : 0;
}

// The component just written at [from, to) goes into DER set order among
// the components already written at [to, end): those sorting before it move
// in front of it.
int32_t PlaceInSetOrder(uint8_t *buffer, uint32_t from, uint32_t to, uint32_t end) {
  uint32_t q = to;
  while (q < end) {
    uint32_t total = 0, identifier = 0, extra = 0;
    ByteItem contents{};
    // A total of 0 marks an indefinite length, which gives no way to step to the next component,
    // so such a component cannot be sorted.
    if (BerParseHeader(&total, &identifier, &extra, &contents, buffer + q, end - q) != kOk || total == 0)
      return kBerInconsistent;
    if (MemCompareOrdered(buffer + q, total, buffer + from, to - from) >= 0) break;
    q += total;
  }
  // Swaps the new component with the smaller ones behind it, in place. With from 10, to 13 and q
  // 17, the four bytes at 13 move to 10 and the new three-byte component ends up at 14.
  std::rotate(buffer + from, buffer + to, buffer + q);
  return kOk;
}

// The first call only measures the header, the second writes it directly in front of the content
// already in the buffer. Passing no content leaves the content out of the total, while
// contentLength still goes into the length field.
void WriteHeaderBefore(uint8_t *buffer, uint32_t *pos, uint32_t type, const uint8_t *extra, uint32_t contentLength) {
  uint32_t total = 0;
  DerWriteElement(nullptr, &total, 0, type, extra, nullptr, contentLength);
  *pos -= total;
  DerWriteElement(buffer + *pos, &total, total, type, extra, nullptr, contentLength);
}

// Writes the element whose last item is items[j] so that it ends at *pos;
// first: the index of its first item. The sizes were measured before.
int32_t WriteBack(const DerEncoder *enc, uint32_t j, uint8_t *buffer, uint32_t *pos, uint32_t *first) {
  const DerItem *item = enc->items[j];
  if (IsRawItem(item)) {
    *pos -= item->length;
    MemCopy(buffer + *pos, item->data, item->length);
    *first = j;
    return kOk;
  }
  if (IsEndItem(item)) {
    // The marker on the end item, not the tag, decides whether the components are sorted.
    const bool setOrder = item->data == kDerSetMarker;
    const uint32_t end = *pos;
    uint32_t k = j;
    // Components are written last to first. Each call reports the index of its first item, and the
    // item before that ends the preceding component, until the start item is reached.
    while (k > 0 && !IsStartItem(enc->items[k - 1])) {
      const uint32_t before = *pos;
      uint32_t childFirst = 0;
      int32_t rc = WriteBack(enc, k - 1, buffer, pos, &childFirst);
      if (rc != kOk) return rc;
      if (setOrder) {
        // The components from before to end are already in order, so inserting each new one as it
        // is written keeps the whole range sorted.
        rc = PlaceInSetOrder(buffer, *pos, before, end);
        if (rc != kOk) return rc;
      }
      k = childFirst;
    }
    if (k == 0) return kBerInconsistent;
    const DerItem *start = enc->items[k - 1];
    // Everything between *pos and end is now content, so the length needs no separate bookkeeping.
    // This is the reason for writing from the back.
    WriteHeaderBefore(buffer, pos, start->type, start->extra, end - *pos);
    *first = k - 1;
    return kOk;
  }
  if (IsStartItem(item)) return kBerInconsistent;
  const uint32_t end = *pos;
  uint32_t k = j;
  // Collects the pieces backwards for as long as the item in front is a piece that says it
  // continues. A piece without the flag ends an earlier element and must not be taken in.
  for (;;) {
    *pos -= enc->items[k]->length;
    MemCopy(buffer + *pos, enc->items[k]->data, enc->items[k]->length);
    if (k == 0 || !IsPiece(enc->items[k - 1]) || !(enc->items[k - 1]->type & kDerPieceContinues)) break;
    --k;
  }
  WriteHeaderBefore(buffer, pos, item->type, item->extra, end - *pos);
  *first = k;
  return kOk;
}

// Turns the queue into bytes and hands them to the sink in one write. The queue must hold exactly
// one complete element; an empty queue is a success and writes nothing.
int32_t Flush(DerEncoder *enc) {
  if (enc->itemCount == 0) return kOk;
  uint32_t size = 0, next = 0;
  int32_t rc = Measure(enc, 0, &size, &next);
  if (rc != kOk) return rc;
  if (next != enc->itemCount) return kBerInconsistent;
  // The output buffer is kept between flushes and replaced only when it is too small. The capacity
  // is cleared before the allocation, so a failure leaves a null buffer with capacity 0 that can
  // still be freed.
  if (enc->outputCapacity < size) {
    MemWipeFree(enc->output, enc->outputCapacity);
    enc->outputCapacity = 0;
    enc->output = static_cast<uint8_t *>(MemAlloc(size));
    if (!enc->output) return kBerNoMemory;
    enc->outputCapacity = size;
  }
  uint32_t pos = size, first = 0;
  rc = WriteBack(enc, enc->itemCount - 1, enc->output, &pos, &first);
  // Writing backwards must use up exactly the measured size and all items; any remainder means
  // that Measure and WriteBack disagree about the structure.
  if (rc == kOk && (pos != 0 || first != 0)) rc = kBerInconsistent;
  // The items may point to copies in the pool, so the pool can be emptied only after WriteBack has
  // copied their bytes. The item records themselves stay allocated for reuse.
  OwnedBlockListReleaseAll(enc->pool, true);
  enc->itemCount = 0;
  if (rc != kOk) return rc;
  return enc->sink->write(enc->sink, enc->output, size);
}

// Looks at the nested entries too: if an inner element is streamed, the length of the outer one is
// not known in advance either.
bool SpanIsStreamed(const BerTemplateEntry *e) {
  uint32_t span = 0;
  TemplateSpan(&span, e);
  for (uint32_t i = 0; i < span; ++i) {
    if (!IsEndEntry(&e[i]) && (e[i].flags & kBerStreamed)) return true;
  }
  return false;
}

// Opens a constructed element with E's tag: a start item, or for a streamed
// element the tag and an indefinite length straight to the sink.
int32_t Open(DerEncoder *enc, const BerTemplateEntry *e, uint32_t tag) {
  if (SpanIsStreamed(e)) {
    // Queued items would come out after the header: the template cannot be
    // streamed in this position.
    if (enc->itemCount != 0 || (tag & 0x1F) == 0x1F) return kBerInconsistent;
    // The length byte 0x80 announces an indefinite length, which Finish later closes with two zero
    // bytes.
    const uint8_t header[2] = {static_cast<uint8_t>(tag), 0x80};
    return enc->sink->write(enc->sink, header, 2);
  }
  return DerAddItem(enc, tag, nullptr, kDerStartMarker, 0);
}

// q0 is the number of items queued before this entry. If it is not 0, an enclosing element is
// still being collected and must be flushed as a whole later. A lone end item means that the start
// went straight to the sink, so only the end-of-contents bytes are due.
int32_t Finish(DerEncoder *enc, uint32_t q0) {
  if (q0 != 0) return kOk;
  if (enc->itemCount == 1 && IsEndItem(enc->items[0])) {
    enc->itemCount = 0;
    static const uint8_t endOfContents[2] = {0, 0};
    return enc->sink->write(enc->sink, endOfContents, 2);
  }
  return Flush(enc);
}

bool SetOrdered(uint32_t f) { return f == 0x431 || f == kBerSet || (f & 0x3020) == 0x3020; }

int32_t Encode(DerEncoder *enc, const BerTemplateEntry *e, void *const *values, char **path);

// The body of a constructed element (steps after its handler, if any).
int32_t EncodeConstructed(DerEncoder *enc, const BerTemplateEntry *e, void *value, void *const *values,
                          char **path, bool optional) {
  const uint32_t f = e->flags & ~kBerOptional;
  const uint32_t tag = f & 0x1FF;
  int32_t rc = kOk;
  // A wrapper with a tag of its own: the next entry is encoded as its content, between a start and
  // an end item.
  if ((f & kBerClassMask) && !(f & kBerGroup)) {
    rc = Open(enc, e, tag);
    if (rc == kOk) rc = Encode(enc, e + 1, values, path);
    if (rc == kOk) rc = DerAddItem(enc, kDerEnd, nullptr, nullptr, 0);
    return rc;
  }
  if (IsEndEntry(e + 1)) return optional ? int32_t{kOk} : int32_t{kBerNoValue};
  // The handler has already run once in Encode without queuing anything. From here the element
  // template and the handler take turns, and the handler ends the repetition by queuing an end
  // item.
  if (f & kBerRepeated) {
    if (!e->encode) return kBerInconsistent;
    rc = Open(enc, e, tag);
    for (int32_t index = 0; rc == kOk; ++index) {
      rc = Encode(enc, e + 1, values, path);
      if (rc != kOk) {
        BerPathPrepend(path, e->name, index);
        return rc;
      }
      // Counted after Encode, because a streamed element may have been flushed in the meantime and
      // the queue may have shrunk.
      const uint32_t before = enc->itemCount;
      rc = e->encode(enc, tag, nullptr, value);
      if (rc == kOk && enc->itemCount > before && IsEndItem(enc->items[enc->itemCount - 1])) {
        // The handler's end item gets its marker here, since WriteBack sorts only when it finds
        // the set marker there.
        enc->items[enc->itemCount - 1]->data = SetOrdered(f) ? kDerSetMarker : nullptr;
        break;
      }
    }
    return rc;
  }
  if ((f & 0xFF) == kBerSequence || (f & 0xFF) == kBerSet || (f & kBerGroup)) {
    rc = Open(enc, e, tag);
    for (const BerTemplateEntry *m = e + 1; rc == kOk && !IsEndEntry(m);) {
      rc = Encode(enc, m, values, path);
      uint32_t span = 0;
      TemplateSpan(&span, m);
      // Steps over the member with all its nested entries, which Encode has dealt with already.
      m += span;
    }
    if (rc == kOk) rc = DerAddItem(enc, kDerEnd, nullptr, SetOrdered(f) ? kDerSetMarker : nullptr, 0);
    return rc;
  }
  return kOk;
}

int32_t Encode(DerEncoder *enc, const BerTemplateEntry *e, void *const *values, char **path) {
  const uint32_t f = e->flags & ~kBerOptional;
  const bool optional = (e->flags & kBerOptional) != 0;
  const uint32_t tag = f & 0x1FF;
  void *value = SlotOf(values, e->valueIndex);
  const uint32_t q0 = enc->itemCount;
  int32_t rc = kOk;
  bool queued = false;
  // A handler goes first and may queue the element or nothing. Without a handler, a value counts
  // as a finished element and is queued raw, tag and all. If nothing was queued, a constructed
  // entry is built from its template and a primitive one counts as absent.
  if (e->encode) {
    rc = e->encode(enc, tag, nullptr, value);
    if (rc == kOk && enc->itemCount > q0) {
      queued = true;
      if (IsEndItem(enc->items[enc->itemCount - 1])) {
        // The handler built the children: put the start in front of them.
        --enc->itemCount;
        // The header of a streamed element must reach the sink before its content, which is
        // impossible once the children are queued.
        if (SpanIsStreamed(e)) {
          rc = kBerInconsistent;
        } else {
          rc = DerAddItem(enc, tag, nullptr, kDerStartMarker, 0);
          if (rc == kOk) {
            DerItem *start = enc->items[enc->itemCount - 1];
            // Only pointers move. With q0 = 2, children at 2 and 3 and the end at 4, the end is
            // dropped, the start is added at 4 and moved to 2, the children shift to 3 and 4, and
            // a new end goes to 5. Without children the result is an empty element.
            for (uint32_t i = enc->itemCount - 1; i > q0; --i) enc->items[i] = enc->items[i - 1];
            enc->items[q0] = start;
            rc = DerAddItem(enc, kDerEnd, nullptr, nullptr, 0);
          }
        }
      }
    }
  } else if (value) {
    const auto *item = static_cast<const ByteItem *>(value);
    rc = DerAddItem(enc, kDerRaw, nullptr, item->data, item->length);
    queued = true;
  }
  if (rc == kOk && !queued) {
    if (!(f & kBerConstructed)) return optional ? int32_t{kOk} : int32_t{kBerNoValue};
    rc = EncodeConstructed(enc, e, value, values, path, optional);
  }
  // The names are put in front while the recursion unwinds, so the path reads from the outermost
  // entry to the one that failed.
  if (rc != kOk) {
    // A repeated element named itself with the repetition's index.
    if (queued || !(f & kBerRepeated)) BerPathPrepend(path, e->name, -1);
    return rc;
  }
  return Finish(enc, q0);
}

// Lays the value out with the high byte first at a fixed width; DerAddUnsignedInteger strips the
// leading zeros. The local array is good enough because the bytes are copied into the pool.
int32_t UintPut(DerEncoder *enc, uint32_t tag, const uint8_t *extra, uint32_t value, uint32_t bytes) {
  uint8_t magnitude[4];
  for (uint32_t i = 0; i < bytes; ++i) magnitude[i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
  const ByteItem item{magnitude, bytes};
  return DerAddUnsignedInteger(enc, tag, extra, &item);
}

int32_t UintGet(const BerValueContext *context, uint32_t *value, uint32_t maxBytes) {
  const uint8_t *p = context->contents;
  uint32_t n = context->contentsLength;
  // Empty contents are not a valid integer, and a set top bit means a negative number.
  if (n == 0 || (p[0] & 0x80)) return kBerMalformed;
  while (n && *p == 0) {
    ++p;
    --n;
  }
  // The size is checked after the zeros are skipped, so the three bytes 00 FF FF still fit a
  // 16-bit value. The output is untouched on failure.
  if (n > maxBytes) return kBerMalformed;
  uint32_t v = 0;
  for (uint32_t i = 0; i < n; ++i) v = v << 8 | p[i];
  *value = v;
  return kOk;
}

// Fills the free part of the buffer with one read. Getting less than was asked for counts as the
// end of the input, after which the reader is not called again.
int32_t ReadMore(StreamSource *source) {
  const uint32_t room = source->capacity - source->held;
  if (source->endReached || room == 0) return kOk;
  uint32_t got = 0;
  const int32_t rc = source->reader->read(source->reader, source->buffer + source->held, &got, room);
  if (rc != kOk) return rc;
  if (got > room) return kBerMalformed;
  source->held += got;
  if (got < room) source->endReached = 1;
  return kOk;
}

// A definite length is answered from the header alone. Otherwise the nested elements are stepped
// over until two zero bytes appear: for 30 80 02 01 05 00 00, pos goes from 2 to 5 and the total
// is 7.
int32_t IndefiniteLength(uint32_t *total, const uint8_t *element, uint32_t available, uint32_t depth) {
  // Limits the recursion, since the nesting depth is dictated by the input.
  if (depth > kBerMaxDepth) return kBerMalformed;
  uint32_t t = 0, identifier = 0, extra = 0;
  ByteItem contents{};
  int32_t rc = BerParseHeader(&t, &identifier, &extra, &contents, element, available);
  if (rc != kOk) return rc;
  if (t != 0) {
    *total = t;
    return kOk;
  }
  uint32_t pos = static_cast<uint32_t>(contents.data - element);
  for (;;) {
    if (available - pos < 2) return kBerShortInput;
    if (element[pos] == 0 && element[pos + 1] == 0) {
      *total = pos + 2;
      return kOk;
    }
    uint32_t nested = 0;
    rc = IndefiniteLength(&nested, element + pos, available - pos, depth + 1);
    if (rc != kOk) return rc;
    pos += nested;
  }
}

} // namespace

const uint8_t *const kDerStartMarker = &startMarkerByte;
const uint8_t *const kDerSetMarker = &setMarkerByte;

// Overwrites the record without freeing anything, so an encoder in use must go through
// DerEncoderFree first. The sink is only referenced and has to outlive the encoding.
int32_t DerEncoderInit(DerEncoder *encoder, DerSink *sink) {
  *encoder = DerEncoder{};
  const int32_t rc = OwnedBlockListCreate(&encoder->pool);
  if (rc != kOk) return rc;
  encoder->sink = sink;
  return kOk;
}

void DerEncoderFree(DerEncoder *encoder) {
  MemWipeFree(encoder->output, encoder->outputCapacity);
  encoder->output = nullptr;
  encoder->outputCapacity = 0;
  // Runs to the capacity and not to the count, because the item records are allocated ahead of
  // use.
  for (uint32_t i = 0; i < encoder->itemCapacity; ++i) MemFree(encoder->items[i]);
  MemFree(encoder->items);
  encoder->items = nullptr;
  encoder->itemCount = encoder->itemCapacity = 0;
  OwnedBlockListDestroy(&encoder->pool);
}

// The bytes arrive at the sink and not in a result here. A streamed template causes several
// writes, so part of the encoding may already be out when a later entry fails.
int32_t DerEncodeTemplate(DerEncoder *encoder, const BerTemplateEntry *entry, void *const *values,
                          char **failurePath) {
  *failurePath = nullptr;
  return Encode(encoder, entry, values, failurePath);
}

int32_t DerWriteElement(uint8_t *destination, uint32_t *total, uint32_t capacity, uint32_t type,
                        const uint8_t *tagNumberBytes, const uint8_t *content, uint32_t contentLength) {
  uint32_t size = 0;
  if (!ElementSize(&size, type, tagNumberBytes, contentLength)) return kBerOutputTooSmall;
  // Without content only the header is counted and written, although its length field still
  // describes contentLength bytes.
  if (!content) size -= contentLength;
  *total = size;
  if (!destination) return kOk;
  // The total is set before this check, so a caller whose area is too small learns the size it
  // needs.
  if (capacity < size) return kBerOutputTooSmall;
  uint32_t at = 0;
  destination[at++] = static_cast<uint8_t>(type);
  at += MemCopy(destination + at, tagNumberBytes, TagNumberLength(type, tagNumberBytes));
  const uint32_t lengthBytes = LengthFieldSize(contentLength) - 1;
  if (lengthBytes == 0) {
    destination[at++] = static_cast<uint8_t>(contentLength);
  } else {
    destination[at++] = static_cast<uint8_t>(0x80 | lengthBytes);
    // Writes the length with the high byte first: 300 becomes 82 01 2C.
    for (uint32_t i = lengthBytes; i > 0; --i) destination[at++] = static_cast<uint8_t>(contentLength >> (8 * (i - 1)));
  }
  if (content) MemCopy(destination + at, content, contentLength);
  return kOk;
}

// Measures, allocates and then writes. On success the block belongs to the caller through element;
// on failure element and length are left alone.
int32_t DerEncodePrimitive(uint32_t type, const uint8_t *content, uint32_t contentLength, ByteItem *element,
                           uint32_t *length) {
  uint32_t total = 0;
  int32_t rc = DerWriteElement(nullptr, &total, 0, type, nullptr, content, contentLength);
  if (rc != kOk) return rc;
  auto *block = static_cast<uint8_t *>(MemAlloc(total));
  if (!block) return kBerNoMemory;
  DerWriteElement(block, &total, total, type, nullptr, content, contentLength);
  *element = ByteItem{block, total};
  *length = total;
  return kOk;
}

// Only the pointers are stored, so data and extra must stay valid until the queue is flushed.
// DerAddBytes is the variant that copies the content.
int32_t DerAddItem(DerEncoder *encoder, uint32_t type, const uint8_t *extra, const uint8_t *data, uint32_t length) {
  if (type != kDerEnd && (type & 0x1F) == 0x1F && !extra)
    return kBerInconsistent;
  if (encoder->itemCount == encoder->itemCapacity) {
    const uint64_t capacity = uint64_t{encoder->itemCapacity} + 10;
    const uint64_t bytes = capacity * sizeof(DerItem *);
    if (bytes > UINT32_MAX) return kBerNoMemory;
    auto **items = static_cast<DerItem **>(MemAlloc(static_cast<uint32_t>(bytes)));
    if (!items) return kBerNoMemory;
    uint32_t i = encoder->itemCapacity;
    // New records are allocated only for the added slots; the old pointers are copied over
    // afterwards. If an allocation fails, just the new records are freed and the encoder keeps its
    // old array unchanged.
    for (; i < capacity; ++i) {
      items[i] = static_cast<DerItem *>(MemAlloc(sizeof(DerItem)));
      if (!items[i]) break;
    }
    if (i < capacity) {
      while (i > encoder->itemCapacity) MemFree(items[--i]);
      MemFree(items);
      return kBerNoMemory;
    }
    MemCopy(items, encoder->items, encoder->itemCapacity * uint32_t(sizeof(DerItem *)));
    MemFree(encoder->items);
    encoder->items = items;
    encoder->itemCapacity = static_cast<uint32_t>(capacity);
  }
  *encoder->items[encoder->itemCount++] = DerItem{data, length, type, extra};
  return kOk;
}

// The copy lives in the encoder's pool until the next flush, so the caller may reuse its bytes at
// once.
int32_t DerAddBytes(DerEncoder *encoder, uint32_t type, const uint8_t *extra, const uint8_t *bytes, uint32_t length) {
  void *copy = nullptr;
  if (bytes && length) {
    const int32_t rc = OwnedBlockListAllocCopy(encoder->pool, length, bytes, &copy);
    if (rc != kOk) return rc;
  }
  return DerAddItem(encoder, type, extra, static_cast<const uint8_t *>(copy), length);
}

int32_t DerAddUnsignedInteger(DerEncoder *encoder, uint32_t tag, const uint8_t *extra, const ByteItem *magnitude) {
  const uint8_t *p = magnitude->data;
  uint32_t n = magnitude->length;
  while (n && *p == 0) {
    ++p;
    --n;
  }
  // A leading zero keeps a magnitude with its top bit set from reading as negative: 80 becomes 00
  // 80. For the value zero this byte is the whole content, and the piece added below is empty but
  // still carries the tag.
  if (n == 0 || (p[0] & 0x80)) {
    const int32_t rc = DerAddItem(encoder, tag | kDerPieceContinues, extra, &zeroByte, 1);
    if (rc != kOk) return rc;
  }
  return DerAddBytes(encoder, tag, extra, p, n);
}

int32_t ItemValuePut(DerEncoder *encoder, uint32_t tag, const uint8_t *extra, void *value) {
  const auto *item = static_cast<const ByteItem *>(value);
  // Queuing nothing reports the value as absent, which Encode accepts for an optional entry and
  // otherwise answers with kBerNoValue.
  if (!item || !item->data) return kOk;
  return DerAddItem(encoder, tag, extra, item->data, item->length);
}

// The slot points into the input and owns nothing, so it is valid only as long as the decoded
// bytes are.
int32_t ItemValueGet(BerValueContext *context, void *slot) {
  *static_cast<ByteItem *>(slot) = ByteItem{const_cast<uint8_t *>(context->contents), context->contentsLength};
  return kOk;
}

int32_t Uint16ValuePut(DerEncoder *encoder, uint32_t tag, const uint8_t *extra, void *value) {
  if (!value) return kOk;
  return UintPut(encoder, tag, extra, *static_cast<const uint16_t *>(value), 2);
}

// Decodes into a local first, so the 16-bit slot is written only when the value fits.
int32_t Uint16ValueGet(BerValueContext *context, void *slot) {
  uint32_t v = 0;
  const int32_t rc = UintGet(context, &v, 2);
  if (rc == kOk) *static_cast<uint16_t *>(slot) = static_cast<uint16_t>(v);
  return rc;
}

int32_t Uint32ValuePut(DerEncoder *encoder, uint32_t tag, const uint8_t *extra, void *value) {
  if (!value) return kOk;
  return UintPut(encoder, tag, extra, *static_cast<const uint32_t *>(value), 4);
}

int32_t Uint32ValueGet(BerValueContext *context, void *slot) {
  return UintGet(context, static_cast<uint32_t *>(slot), 4);
}

// Counts the entries of one element, end entries included. A sequence holding an integer and a
// wrapped integer gives 1 + 1 + 2 + 1 = 5; a lone primitive gives 1.
void TemplateSpan(uint32_t *count, const BerTemplateEntry *entry) {
  uint32_t n = 0;
  int32_t depth = 0;
  for (const BerTemplateEntry *p = entry;; ++p) {
    const uint32_t f = p->flags;
    ++n;
    const uint32_t tag = f & ~(kBerStreamedInput | kBerStreamedValue | kBerOptional);
    if ((f & 0x1FF) == kBerEnd) {
      --depth;
    } else if (f & kBerConstructed) {
      if (tag == kBerSequence || tag == kBerSet || ((f & kBerGroup) && !(f & kBerRepeated))) {
        ++depth;
      } else {
        // Skips the depth test below, which at depth 0 would end the span before the wrapped entry
        // is counted.
        continue;  // a wrapper or repeated element takes the next entry along
      }
    }
    if (depth <= 0) break;
  }
  *count = n;
}

int32_t BerIndefiniteLength(uint32_t *total, const uint8_t *element, uint32_t available) {
  return IndefiniteLength(total, element, available, 0);
}

// Moves the unconsumed bytes to the front and fills the space gained. With 100 bytes held and 80
// consumed, 20 remain and the rest of the buffer is free. Pointers into the buffer from earlier
// calls no longer fit its contents.
int32_t StreamRefill(StreamSource *source, const uint8_t **data, uint32_t *length) {
  if (!source->buffer) {
    source->buffer = static_cast<uint8_t *>(MemAlloc(kStreamFirstCapacity));
    if (!source->buffer) return kBerNoMemory;
    source->capacity = kStreamFirstCapacity;
    source->held = source->consumed = 0;
  }
  const uint32_t unconsumed = source->held - source->consumed;
  MemMove(source->buffer, source->buffer + source->consumed, unconsumed);
  source->held = unconsumed;
  source->consumed = 0;
  const int32_t rc = ReadMore(source);
  *data = source->buffer;
  *length = source->held;
  return rc;
}

// Moves the held bytes to a larger buffer and reads on. The consumed part is kept, so offsets stay
// the same, but pointers into the old buffer are dead because it is wiped and freed.
int32_t StreamGrow(StreamSource *source, const uint8_t **data, uint32_t *length, uint32_t needed) {
  const uint64_t capacity = uint64_t{needed} + 50;
  if (capacity < source->held) return kBerMalformed;
  if (capacity > UINT32_MAX) return kBerNoMemory;
  auto *buffer = static_cast<uint8_t *>(MemAlloc(static_cast<uint32_t>(capacity)));
  if (!buffer) return kBerNoMemory;
  MemCopy(buffer, source->buffer, source->held);
  MemWipeFree(source->buffer, source->capacity);
  source->buffer = buffer;
  source->capacity = static_cast<uint32_t>(capacity);
  const int32_t rc = ReadMore(source);
  *data = source->buffer + source->consumed;
  *length = source->held - source->consumed;
  return rc;
}

// The end-of-input flag is not reset, so a later StreamRefill allocates a new buffer but reads
// nothing more once the end was seen.
void StreamRelease(StreamSource *source) {
  MemWipeFree(source->buffer, source->capacity);
  source->buffer = nullptr;
  source->capacity = source->held = source->consumed = 0;
}

} // namespace qxcrypto

// The BER decoder, the direct header parsers, the template value handler
// wrappers and the front ends.
#include "ber.h"

#include "codes.h"
#include "der.h"
#include "memory.h"

namespace qxcrypto {
namespace {

// Walks BER input alongside an array of template entries and stores what it finds in the caller's
// value slots. Decode reads one header, matches it to its entry and lets DecodeMembers call it
// again for the members; afterwards the element goes to the entry's handler or is stored as a
// ByteItem. An outermost primitive that is cut short can be fed to its handler in pieces from a
// stream. On failure the returning calls build a path of entry names. The encoding front end
// collects the encoder's output in one allocated block.
uint8_t skipMarkerByte;

// Index 0 means "no value", so element 0 of values is never read.
void *SlotOf(void *const *values, uint32_t index) { return index == 0 ? nullptr : values[index]; }

// Bit 0x100 keeps the special entries apart from real identifiers: an INTEGER is 0x02, kBerAny is
// 0x102. Higher flags are masked off, so an optional kBerAny, 0x302, still matches.
bool IsEnd(const BerTemplateEntry *e) { return (e->flags & 0x1FF) == kBerEnd; }
bool IsAny(const BerTemplateEntry *e) { return (e->flags & 0x1FF) == kBerAny; }

// Counts the entry together with its subtree, so adding the result to an entry pointer leads to
// the next sibling.
uint32_t SpanOf(const BerTemplateEntry *e) {
  uint32_t n = 0;
  TemplateSpan(&n, e);
  return n;
}

// The header fields of one element, without checking its contents against
// the input.
struct Header {
  // The first octet only, even when a high tag number follows in further octets.
  uint32_t identifier;
  uint32_t extraOctets;
  uint32_t headerLength;
  uint32_t contentsLength;  // 0 when indefinite
  bool indefinite;
};

// For 30 82 01 00 the length octet 0x82 announces two more, giving contentsLength 256 and
// headerLength 4. On failure the header may be partly filled.
int32_t ParseHeader(Header *h, const uint8_t *data, uint32_t length) {
  if (length == 0) return kBerShortInput;
  *h = Header{data[0], 0, 1, 0, false};
  uint32_t pos = 1;
  if ((data[0] & 0x1F) == 0x1F) {
    // Tag-number octets follow while bit 7 is set; each needs room for
    // itself and the octet after it.
    for (;;) {
      if (length - pos < 2) return kBerShortInput;
      const uint8_t b = data[pos++];
      ++h->extraOctets;
      if (!(b & 0x80)) break;
    }
  }
  if (pos >= length) return kBerShortInput;
  const uint8_t l = data[pos++];
  if (l < 0x80) {
    h->contentsLength = l;
  } else if (l == 0x80) {
    // Only a constructed element can have an indefinite length: in a primitive, two zero octets
    // could just as well be data.
    if (!(data[0] & kBerConstructed)) return kBerMalformed;
    h->indefinite = true;
  } else if (l <= 0x84) {
    // At most four length octets are taken, so the value fits 32 bits. Leading zeros are accepted:
    // 82 00 05 gives 5.
    const uint32_t n = l & 0x7F;
    if (length - pos < n) return kBerShortInput;
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i) v = v << 8 | data[pos++];
    h->contentsLength = v;
  } else {
    return kBerMalformed;
  }
  h->headerLength = pos;
  return kOk;
}

// pos must not exceed available, or the unsigned difference wraps round.
bool AtEndOfContents(const uint8_t *body, uint32_t available, uint32_t pos) {
  return available - pos >= 2 && body[pos] == 0 && body[pos + 1] == 0;
}

// Starts at 1 to leave out the entry's own slot. When nothing below is wanted, Decode does not
// descend, so the members are not checked against the template either. A skip marker counts as a
// wanted value.
bool AllMembersNull(const BerTemplateEntry *e, uint32_t span, void *const *values) {
  for (uint32_t i = 1; i < span; ++i) {
    if (!IsEnd(&e[i]) && SlotOf(values, e[i].valueIndex) != nullptr) return false;
  }
  return true;
}

// Hands a primitive streamed value to the handler in the pieces the stream
// supplies. Only the outermost element can be fed this way: the input the
// caller holds is the stream's buffer, which the refills move.
int32_t DecodeStreamedValue(const BerTemplateEntry *e, uint32_t contextWord, const uint8_t *data, uint32_t length,
                            StreamSource *stream, uint32_t *consumed, void *slot) {
  // The pointer and length must match the stream's unconsumed bytes exactly; this is how the
  // outermost element is recognised. Reading data[0] relies on Decode having ruled out an empty
  // input.
  if (!stream || !e->decode || (data[0] & kBerConstructed) ||
      data != stream->buffer + stream->consumed || length != stream->held - stream->consumed)
    return kBerNoStream;
  Header h{};
  int32_t rc = ParseHeader(&h, data, length);
  while (rc == kBerShortInput && !stream->endReached) {
    const uint32_t before = length;
    rc = StreamRefill(stream, &data, &length);
    if (rc != kOk) return rc;
    // The stream has ended without adding a byte, so the header can never be completed.
    if (length == before && stream->endReached) return kBerShortInput;
    rc = ParseHeader(&h, data, length);
  }
  if (rc != kOk) return rc;
  if (h.identifier != (e->flags & kBerTagMask)) return kBerUnexpectedTag;
  const uint64_t total = uint64_t{h.headerLength} + h.contentsLength;
  if (total > UINT32_MAX) return kBerShortInput;
  uint32_t remaining = h.contentsLength;
  uint32_t offset = h.headerLength;
  while (true) {
    // With a 4-octet header, 1000 octets of contents and 300 bytes held, the first piece is 296
    // and 704 remain. Empty contents still give one handler call, with a piece of 0.
    const uint32_t piece = length - offset < remaining ? length - offset : remaining;
    // The element pointer is null because the whole encoding is not in memory at once;
    // elementLength still gives its full size. The same slot is passed for every piece.
    BerValueContext ctx{h.identifier, data + 1, contextWord, data + offset, piece, nullptr,
                        static_cast<uint32_t>(total), nullptr};
    rc = e->decode(&ctx, slot);
    MemFree(ctx.scratch);
    if (rc != kOk) return rc;
    // On the first round offset is the header length, so the header is counted as consumed too;
    // later rounds have offset 0.
    stream->consumed += offset + piece;
    remaining -= piece;
    if (remaining == 0) break;
    rc = StreamRefill(stream, &data, &length);
    if (rc != kOk) return rc;
    if (length == 0) return kBerShortInput;
    offset = 0;
  }
  *consumed = static_cast<uint32_t>(total);
  return kOk;
}

int32_t Decode(const BerTemplateEntry *e, uint32_t contextWord, const uint8_t *data, uint32_t length,
               StreamSource *stream, uint32_t *consumed, void *const *values, char **path);

// The members of a constructed element: a wrapper's one entry, every
// repetition, or the group's member entries in order. pos: octets used.
int32_t DecodeMembers(const BerTemplateEntry *e, uint32_t contextWord, const uint8_t *body, uint32_t available,
                      bool indefinite, uint32_t *pos, void *const *values, char **path) {
  // An indefinite length ends at two zero octets, a definite one when its octets are used up. The
  // position is read afresh at every call.
  auto atStop = [&] {
    return indefinite ? AtEndOfContents(body, available, *pos) : *pos >= available;
  };
  uint32_t c = 0;
  const uint32_t flags = e->flags;
  // Class bits without kBerGroup mark an explicit tag around a single entry. Octets left over
  // after it are caught by Decode.
  if ((flags & kBerClassMask) && !(flags & kBerGroup)) {
    const int32_t rc = Decode(e + 1, contextWord, body, available, nullptr, &c, values, path);
    if (rc == kOk) *pos = c;
    return rc;
  }
  if (flags & kBerRepeated) {
    for (int32_t index = 0; !atStop(); ++index) {
      int32_t rc = Decode(e + 1, contextWord, body + *pos, available - *pos, nullptr, &c, values, path);
      // An optional or skipped repetition can consume nothing; without this test the loop would
      // never advance.
      if (rc == kOk && c == 0) rc = kBerUnexpectedTag;
      if (rc != kOk) {
        BerPathPrepend(path, e->name, index);
        return rc;
      }
      *pos += c;
    }
    return kOk;
  }
  const BerTemplateEntry *m = e + 1;
  // An absent optional member consumes 0 octets, so the same octets are offered to the next entry.
  for (; !IsEnd(m) && !atStop(); m += SpanOf(m)) {
    const int32_t rc = Decode(m, contextWord, body + *pos, available - *pos, nullptr, &c, values, path);
    if (rc != kOk) return rc;
    *pos += c;
  }
  // Octets remain that no entry took. For an indefinite length, Decode makes the matching test by
  // looking for the end marker.
  if (!indefinite && *pos != available) return kBerGroupLength;
  // The input ended before these entries were reached, which is allowed only if they are optional
  // or marked as skipped.
  for (; !IsEnd(m); m += SpanOf(m)) {
    if (!(m->flags & kBerOptional) && SlotOf(values, m->valueIndex) != kBerSkipMarker) return kBerMissingMember;
  }
  return kOk;
}

int32_t Decode(const BerTemplateEntry *e, uint32_t contextWord, const uint8_t *data, uint32_t length,
               StreamSource *stream, uint32_t *consumed, void *const *values, char **path) {
  *consumed = 0;
  void *slot = SlotOf(values, e->valueIndex);
  // Tested before the header is parsed, so a skipped entry succeeds even on empty or malformed
  // input.
  if (slot == kBerSkipMarker) return kOk;
  Header h{};
  int32_t rc = ParseHeader(&h, data, length);
  uint64_t total = uint64_t{h.headerLength} + h.contentsLength;
  if (rc == kOk && !h.indefinite && total > length) rc = kBerShortInput;
  if (rc == kBerShortInput && (e->flags & kBerStreamedValue) && length != 0)
    return DecodeStreamedValue(e, contextWord, data, length, stream, consumed, slot);
  if (rc != kOk) return rc;
  const uint8_t *contents = data + h.headerLength;
  uint32_t contentsLength = h.contentsLength;

  if (!IsAny(e)) {
    const uint32_t tag = e->flags & kBerTagMask;
    if (h.identifier != tag) {
      // 0x4420 combines kBerStreamed, kBerRepeated and kBerConstructed. With an entry of 0x4424
      // and an input identifier of 0x04, the lone primitive is decoded as if it were the single
      // repetition.
      if ((e->flags & 0x4420) == 0x4420 && !(e[1].flags & kBerConstructed) &&
          h.identifier == (tag & ~kBerConstructed))
        return Decode(e + 1, contextWord, data, length, nullptr, consumed, values, path);
      // consumed is still 0, which tells DecodeMembers that the element was not taken.
      if (e->flags & kBerOptional) return kOk;
      return kBerUnexpectedTag;
    }
  }
  if ((h.identifier & kBerConstructed) && !IsAny(e) && !AllMembersNull(e, SpanOf(e), values)) {
    // The end of an indefinite element is not known yet, so its members may use all remaining
    // input; pos then shows where they stopped.
    const uint32_t available = h.indefinite ? length - h.headerLength : h.contentsLength;
    uint32_t pos = 0;
    rc = DecodeMembers(e, contextWord, contents, available, h.indefinite, &pos, values, path);
    if (rc == kOk && !h.indefinite && pos != available) rc = kBerGroupLength;
    if (rc == kOk && h.indefinite && !AtEndOfContents(contents, available, pos))
      rc = available - pos < 2 ? kBerShortInput : kBerGroupLength;
    if (rc != kOk) {
      // A repeated element named itself with the repetition's index.
      if (!(e->flags & kBerRepeated)) BerPathPrepend(path, e->name, -1);
      return rc;
    }
    if (h.indefinite) {
      contentsLength = pos;
      // The 2 is for the end marker: a 2-octet header and 5 octets of members make 9 in total.
      total = uint64_t{h.headerLength} + pos + 2;
    }
  } else if (h.indefinite) {
    // Taken whole or skipped: find the end of the element.
    uint32_t t = 0;
    rc = BerIndefiniteLength(&t, data, length);
    if (rc != kOk) return rc;
    total = t;
    contentsLength = t - h.headerLength - 2;
  }

  *consumed = static_cast<uint32_t>(total);
  // Without a slot the element has still been matched and counted; only its value is dropped.
  if (!slot) return kOk;
  // Without a handler the slot receives a pointer into the input, not a copy, so the input must
  // outlive the value.
  if (e->decode) {
    BerValueContext ctx{h.identifier, data + 1, contextWord, contents, contentsLength, data, *consumed, nullptr};
    rc = e->decode(&ctx, slot);
    MemFree(ctx.scratch);
    if (rc != kOk) {
      BerPathPrepend(path, e->name, -1);
      return rc;
    }
  } else {
    *static_cast<ByteItem *>(slot) = ByteItem{const_cast<uint8_t *>(data), *consumed};
  }
  return kOk;
}

} // namespace

// Only the address matters: it differs from null and from every caller's own slot.
void *const kBerSkipMarker = &skipMarkerByte;

// kOk and codes that a value handler has already translated leave through the default case.
int32_t BerToPublicCode(int32_t code) {
  switch (code) {
    case kBerShortInput: return kErrNotWholeBlocks;
    case kBerMalformed:
    case kBerMissingMember:
    case kBerGroupLength:
    case kBerUnexpectedTag:
    case kBerNoStream: return kErrBadData;
    case kBerOutputTooSmall: return kErrOutputTooSmall;
    case kBerNoMemory:
    case kOwnedBlockNoMemory: return kErrNoMemory;
    case kBerInconsistent:
    case kBerNoValue: return kErrMethodFailed;
    default: return code;
  }
}

int32_t BerParseHeader(uint32_t *total, uint32_t *identifier, uint32_t *extraOctets, ByteItem *contents,
                       const uint8_t *data, uint32_t length) {
  Header h{};
  const int32_t rc = ParseHeader(&h, data, length);
  if (rc != kOk) return rc;
  // The sum is taken in 64 bits: a length near 2^32 cannot wrap round.
  const uint64_t sum = uint64_t{h.headerLength} + h.contentsLength;
  // An indefinite length is reported as total 0 and is not checked against the input here.
  if (!h.indefinite && sum > length) return kBerShortInput;
  *total = h.indefinite ? 0 : static_cast<uint32_t>(sum);
  *identifier = h.identifier;
  *extraOctets = h.extraOctets;
  *contents = ByteItem{const_cast<uint8_t *>(data + h.headerLength), h.contentsLength};
  return kOk;
}

int32_t BerParsePrimitive(uint32_t tag, const uint8_t *data, uint32_t length, ByteItem *contents) {
  uint32_t total = 0, identifier = 0, extra = 0;
  const int32_t rc = BerParseHeader(&total, &identifier, &extra, contents, data, length);
  if (rc != kOk) return rc;
  // A total of 0 can only mean an indefinite length, since a definite element has at least two
  // octets. On this failure contents has already been written.
  if (identifier != tag || total == 0) return kBerMalformed;
  return kOk;
}

int32_t BerDecodeTemplate(const BerTemplateEntry *entry, uint32_t contextWord, const uint8_t *data, uint32_t length,
                          StreamSource *stream, uint32_t *consumed, void *const *values, char **failurePath) {
  *failurePath = nullptr;
  return Decode(entry, contextWord, data, length, stream, consumed, values, failurePath);
}

// The failure path is discarded, and the decoder's own code is returned without translation.
// consumed is written only on success.
int32_t BerDecodeBuffer(const BerTemplateEntry *entry, uint32_t contextWord, const uint8_t *data, uint32_t length,
                        uint32_t *consumed, void *const *values) {
  uint32_t used = 0;
  char *path = nullptr;
  const int32_t rc = BerDecodeTemplate(entry, contextWord, data, length, nullptr, &used, values, &path);
  MemFree(path);
  if (rc == kOk && consumed) *consumed = used;
  return rc;
}

// Called from the innermost level outwards, so each level puts its name in front: "id" becomes
// "list[3].id".
void BerPathPrepend(char **path, const char *name, int32_t index) {
  if (!name) return;
  // The largest index has ten digits, which with the brackets makes 12 characters.
  char digits[16];
  uint32_t d = 0;
  if (index >= 0) {
    char reversed[12];
    uint32_t r = 0;
    uint32_t v = static_cast<uint32_t>(index);
    do {
      reversed[r++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v);
    digits[d++] = '[';
    while (r) digits[d++] = reversed[--r];
    digits[d++] = ']';
  }
  const uint32_t nameLength = StrLength(name);
  const uint32_t oldLength = *path ? StrLength(*path) : 0;
  // For "list", index 3 and the old path "id" this is 4 + 3 + 3 + 1 = 11: ten characters and the
  // terminator.
  const uint32_t size = nameLength + d + (oldLength ? oldLength + 1 : 0) + 1;
  auto *text = static_cast<char *>(MemAlloc(size));
  if (!text) return;
  uint32_t at = MemCopy(text, name, nameLength);
  at += MemCopy(text + at, digits, d);
  if (oldLength) {
    text[at++] = '.';
    at += MemCopy(text + at, *path, oldLength);
  }
  text[at] = '\0';
  // The old text is freed only after it has been copied into the new one.
  MemFree(*path);
  *path = text;
}

// ------------------------------------------------------------ value handlers

int32_t ItemValueDecode(BerValueContext *context, void *slot) { return BerToPublicCode(ItemValueGet(context, slot)); }
int32_t ItemValueEncode(DerEncoder *encoder, uint32_t tag, const uint8_t *extra, void *value) {
  return BerToPublicCode(ItemValuePut(encoder, tag, extra, value));
}
int32_t Uint16ValueDecode(BerValueContext *context, void *slot) {
  return BerToPublicCode(Uint16ValueGet(context, slot));
}
int32_t Uint16ValueEncode(DerEncoder *encoder, uint32_t tag, const uint8_t *extra, void *value) {
  return BerToPublicCode(Uint16ValuePut(encoder, tag, extra, value));
}
int32_t Uint32ValueDecode(BerValueContext *context, void *slot) {
  return BerToPublicCode(Uint32ValueGet(context, slot));
}
int32_t Uint32ValueEncode(DerEncoder *encoder, uint32_t tag, const uint8_t *extra, void *value) {
  return BerToPublicCode(Uint32ValuePut(encoder, tag, extra, value));
}

// ------------------------------------------------------------ encoding front end

namespace {

struct SingleShotSink {
  // Must stay the first member, because SingleShotWrite casts the DerSink pointer back to the
  // whole structure.
  DerSink head;
  ByteItem *out;
  bool written;
};

int32_t SingleShotWrite(DerSink *sink, const uint8_t *bytes, uint32_t length) {
  auto *s = reinterpret_cast<SingleShotSink *>(sink);
  // A second write would overwrite the only pointer to the first block, so it is refused.
  if (s->written) return kBerInconsistent;
  auto *block = static_cast<uint8_t *>(MemAlloc(length));
  if (!block) return kBerNoMemory;
  MemCopy(block, bytes, length);
  *s->out = ByteItem{block, length};
  s->written = true;
  return kOk;
}

} // namespace

int32_t DerEncodeToBuffer(const BerTemplateEntry *entry, uint32_t, void *const *values, ByteItem *out) {
  *out = ByteItem{nullptr, 0};
  SingleShotSink sink{{SingleShotWrite}, out, false};
  DerEncoder encoder{};
  int32_t rc = DerEncoderInit(&encoder, &sink.head);
  char *path = nullptr;
  if (rc == kOk) rc = DerEncodeTemplate(&encoder, entry, values, &path);
  MemFree(path);
  DerEncoderFree(&encoder);
  if (rc != kOk) {
    // The encoder may fail after the sink has delivered its block, so the block is freed and the
    // caller gets an empty item with every error.
    MemFree(out->data);
    *out = ByteItem{nullptr, 0};
  }
  return BerToPublicCode(rc);
}

} // namespace qxcrypto

/*
 * Checks a template-driven BER decoder and the stream buffer that feeds it. A test pairs a flat
 * table of entries with an array of slot pointers; the number in an entry picks the slot handed to
 * its handler. Many tests go through Decode, which holds the copy that decoded items point into,
 * while others call the header parser, the integer getters or the stream functions directly.
 * Stream tests refill the source once for the first bytes, decode, then release it. The repetition
 * counter and the collected text are globals, reset before a test relies on them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ber.h"
#include "codes.h"
#include "der.h"
#include "memory.h"
#include "test_bytes.h"

using namespace qxcrypto;
using qxcrypto::test::Bytes;
using qxcrypto::test::Hex;

namespace {

// Decodes from an exactly sized heap copy, so that any read past the input
// is caught by the address sanitizer.
int32_t Decode(const BerTemplateEntry *t, const Bytes &in, void *const *values, uint32_t *consumed = nullptr,
               Bytes *keep = nullptr) {
  // Decoded items point into the copy, so it must outlive this call. Without keep they stay valid
  // only until the next Decode that also passes no keep.
  static Bytes held;
  Bytes &copy = keep ? *keep : held;
  copy = in;
  copy.shrink_to_fit();
  // A sentinel: a decoder that leaves the count unwritten shows up as 0xDEAD, not as a plausible
  // zero.
  uint32_t used = 0xDEAD;
  // Empty input goes in as a null pointer with length zero, so that case is exercised too.
  int32_t rc = BerDecodeBuffer(t, 0, copy.empty() ? nullptr : copy.data(), uint32_t(copy.size()), &used, values);
  if (consumed) *consumed = used;
  return rc;
}

const BerTemplateEntry kOctets[] = {BerEntry(kBerOctetString, ItemValueHandler, 1)};

TEST(BerDecoder, OctetStringGivesItsContentsAndAnotherTagIsRefused) {
  Bytes in = Hex("04 10 000102030405060708090a0b0c0d0e0f");
  Bytes keep;
  ByteItem item{};
  void *values[] = {nullptr, &item};
  uint32_t used = 0;
  ASSERT_EQ(Decode(kOctets, in, values, &used, &keep), kOk);
  // The item is a view into the input, not a copy. It starts after the two header octets 04 10 and
  // runs for 0x10 = 16 octets, so 2 + 16 = 18 are consumed.
  EXPECT_EQ(item.data, keep.data() + 2);
  EXPECT_EQ(item.length, 16u);
  EXPECT_EQ(used, 18u);
  // 0x24 is 0x04 with the constructed bit 0x20 set. The tag number is unchanged, yet the entry
  // must not match.
  in[0] = 0x24;
  EXPECT_EQ(Decode(kOctets, in, values), kBerUnexpectedTag);
  EXPECT_EQ(BerToPublicCode(kBerUnexpectedTag), kErrBadData);
}

// SEQUENCE { INTEGER a, OCTET STRING b, INTEGER c OPTIONAL }
const BerTemplateEntry kRecord[] = {
    BerEntry(kBerSequence),
    BerEntry(kBerInteger, Uint32ValueHandler, 1),
    BerEntry(kBerOctetString, ItemValueHandler, 2),
    BerEntry(kBerInteger | kBerOptional, Uint16ValueHandler, 3),
    BerEntry(kBerEnd),
};

// The position in slots equals the slot number in kRecord, and slot 0 stays null because no value
// entry uses it. The pointers refer to this object's own fields, so a copied RecordValues would
// still write into the original.
struct RecordValues {
  uint32_t a = 0;
  ByteItem b{};
  uint16_t c = 0xBEEF;
  void *slots[4] = {nullptr, &a, &b, &c};
};

// One template is run against many encodings to fix which code each kind of damage gives. In the
// row near 2^32, the length 0xfffffffe plus its six header octets would wrap to 4 in 32 bits,
// which is less than the nine octets present, so a bounds check by plain addition would let it
// pass.
TEST(BerDecoder, CodeTable) {
  struct Case {
    const char *name;
    const char *hex;
    int32_t code;
  } cases[] = {
      {"complete", "30 09 02 01 07 04 01 aa 02 01 05", kOk},
      {"optional absent", "30 06 02 01 07 04 01 aa", kOk},
      {"trailing extra member", "30 0b 02 01 07 04 01 aa 02 01 05 05 00", kBerGroupLength},
      {"required member missing", "30 03 02 01 07", kBerMissingMember},
      {"wrong member tag", "30 06 02 01 07 05 01 aa", kBerUnexpectedTag},
      {"length octet 0x85", "30 85 00 00 00 00 06", kBerMalformed},
      {"primitive with indefinite length", "30 07 02 80 07 04 01 aa 00", kBerMalformed},
      {"definite length past the input", "30 09 02 01 07 04 01 aa 02 01", kBerShortInput},
      {"member length past its group", "30 06 02 01 07 04 05 aa", kBerShortInput},
      {"four-octet length near 2^32", "30 84 ff ff ff fe 02 01 07", kBerShortInput},
      {"empty input", "", kBerShortInput},
      {"length octets missing", "30 82 00", kBerShortInput},
      {"indefinite group", "30 80 02 01 07 04 01 aa 00 00", kOk},
      {"indefinite group without its end", "30 80 02 01 07 04 01 aa", kBerShortInput},
      {"indefinite group with an extra member", "30 80 02 01 07 04 01 aa 02 01 05 05 00 00 00", kBerGroupLength},
      // The integer handler's own failure comes back as a public code.
      {"integer of five octets", "30 0a 02 05 01 00 00 00 00 04 01 aa", kErrBadData},
      {"negative integer", "30 06 02 01 80 04 01 aa", kErrBadData},
  };
  for (const Case &c : cases) {
    // Fresh values for each row keep a result of one case from showing up in the next.
    RecordValues v;
    EXPECT_EQ(Decode(kRecord, Hex(c.hex), v.slots), c.code) << c.name;
  }
}

TEST(BerDecoder, OptionalAbsentLeavesSlotAndLeadingZerosAreSkipped) {
  RecordValues v;
  Bytes keep;
  uint32_t used = 0;
  ASSERT_EQ(Decode(kRecord, Hex("30 0a 02 04 00 00 00 01 04 02 aa bb"), v.slots, &used, &keep), kOk);
  EXPECT_EQ(v.a, 1u);
  // An absent optional member leaves its slot untouched, so callers put their default there before
  // decoding.
  EXPECT_EQ(v.c, 0xBEEF);
  EXPECT_EQ(v.b.length, 2u);
  // The offset is 2 for the sequence header, 6 for the padded integer and 2 for the octet string's
  // own header, which makes 10.
  EXPECT_EQ(v.b.data, keep.data() + 10);
  EXPECT_EQ(used, 12u);
  // Octets after the element are not part of it.
  ASSERT_EQ(Decode(kRecord, Hex("30 09 02 01 07 04 01 aa 02 01 05 ff ff"), v.slots, &used), kOk);
  EXPECT_EQ(v.c, 5);
  EXPECT_EQ(used, 11u);
}

// Calls the getters without a template, so their own kBerMalformed is visible; through a template
// the same failure becomes kErrBadData. The bytes column picks the 16-bit or the 32-bit getter. A
// leading zero does not count towards the width: 00 ff ff ff ff still fits 32 bits, while 01 00 00
// 00 00 does not.
TEST(BerDecoder, IntegerGets) {
  struct Case {
    const char *hex;
    int32_t code;
    uint32_t value;
    uint32_t bytes;
  } cases[] = {
      {"02 00", kBerMalformed, 0, 2},           {"02 01 80", kBerMalformed, 0, 2},
      {"02 03 00 01 00", kOk, 256, 2},          {"02 03 01 00 00", kBerMalformed, 0, 2},
      {"02 03 00 ff ff", kOk, 0xFFFF, 2},       {"02 04 00 00 00 01", kOk, 1, 4},
      {"02 05 01 00 00 00 00", kBerMalformed, 0, 4}, {"02 05 00 ff ff ff ff", kOk, 0xFFFFFFFF, 4},
  };
  for (const Case &c : cases) {
    Bytes in = Hex(c.hex);
    ByteItem contents{};
    ASSERT_EQ(BerParsePrimitive(0x02, in.data(), uint32_t(in.size()), &contents), kOk);
    // Built by hand in the order of the context's fields: the tag, the address just past it, then
    // the contents and the whole element as the parser found them.
    BerValueContext ctx{0x02, in.data() + 1, 0, contents.data, contents.length, in.data(), uint32_t(in.size()),
                        nullptr};
    if (c.bytes == 2) {
      uint16_t v = 0;
      EXPECT_EQ(Uint16ValueGet(&ctx, &v), c.code) << c.hex;
      // The value is compared on success only; the 0 in a failing row is just a filler.
      if (c.code == kOk) {
        EXPECT_EQ(v, c.value) << c.hex;
      }
    } else {
      uint32_t v = 0;
      EXPECT_EQ(Uint32ValueGet(&ctx, &v), c.code) << c.hex;
      if (c.code == kOk) {
        EXPECT_EQ(v, c.value) << c.hex;
      }
    }
  }
}

// In the first input the low five bits of 0xBF are all ones, so the tag number continues: 0x81
// gives 1 with more to come, 0x02 ends it, and 1 * 128 + 2 = 130. The two octets after the first
// are the extra count, and 3 identifier, 1 length and 3 content octets total 7.
TEST(BerDecoder, HeaderParser) {
  uint32_t total = 0, id = 0, extra = 0;
  ByteItem contents{};
  Bytes high = Hex("bf 81 02 03 01 02 03");  // [APPLICATION-ish] high tag number 130
  ASSERT_EQ(BerParseHeader(&total, &id, &extra, &contents, high.data(), uint32_t(high.size())), kOk);
  EXPECT_EQ(id, 0xBFu);
  EXPECT_EQ(extra, 2u);
  EXPECT_EQ(total, 7u);
  EXPECT_EQ(contents.data, high.data() + 4);
  Bytes cut = Hex("bf 81");
  // The last octet has its continuation bit set, so the tag number itself is cut off.
  EXPECT_EQ(BerParseHeader(&total, &id, &extra, &contents, cut.data(), 2), kBerShortInput);
  Bytes indefinite = Hex("30 80 00 00");
  ASSERT_EQ(BerParseHeader(&total, &id, &extra, &contents, indefinite.data(), 4), kOk);
  // A total of zero stands for the indefinite length. A caller must test for it before using the
  // total to step forward, or it would never advance.
  EXPECT_EQ(total, 0u);
  EXPECT_EQ(contents.data, indefinite.data() + 2);
  EXPECT_EQ(contents.length, 0u);
  Bytes longForm = Hex("04 82 01 00");
  // The length octets 82 01 00 say 256, and with four header octets the element takes 260. One
  // octet less must be refused, as checked below.
  longForm.resize(260);
  ASSERT_EQ(BerParseHeader(&total, &id, &extra, &contents, longForm.data(), 260), kOk);
  EXPECT_EQ(total, 260u);
  EXPECT_EQ(BerParseHeader(&total, &id, &extra, &contents, longForm.data(), 259), kBerShortInput);
  EXPECT_EQ(BerParsePrimitive(0x04, indefinite.data(), 4, &contents), kBerMalformed);
  // This parser reports a wrong tag as kBerMalformed, unlike the template decoder, which has
  // kBerUnexpectedTag for it.
  EXPECT_EQ(BerParsePrimitive(0x02, longForm.data(), 260, &contents), kBerMalformed);
}

const BerTemplateEntry kAny[] = {BerEntry(kBerAny, 1)};

// The item covers the header and the end marker as well: 2 for the opening, 3 for the octet
// string, 4 for the empty inner group and 2 for the outer end make 11, and the ff stays unread.
// The closing octets of the inner group must not be taken for those of the outer one.
TEST(BerDecoder, AnyElementWithIndefiniteLengthIsTakenWholeAndDepthIsBounded) {
  Bytes in = Hex("30 80 04 01 aa 30 80 00 00 00 00 ff");
  Bytes keep;
  ByteItem item{};
  void *values[] = {nullptr, &item};
  uint32_t used = 0;
  ASSERT_EQ(Decode(kAny, in, values, &used, &keep), kOk);
  EXPECT_EQ(item.data, keep.data());
  EXPECT_EQ(item.length, 11u);
  EXPECT_EQ(used, 11u);
  // Writes all openings first and then as many end markers, so the input is well formed at any
  // depth and only the depth limit can refuse it.
  auto nested = [](uint32_t depth) {
    Bytes b;
    for (uint32_t i = 0; i < depth; ++i) b.insert(b.end(), {0x30, 0x80});
    for (uint32_t i = 0; i < depth; ++i) b.insert(b.end(), {0x00, 0x00});
    return b;
  };
  EXPECT_EQ(Decode(kAny, nested(kBerMaxDepth), values), kOk);
  EXPECT_EQ(Decode(kAny, nested(kBerMaxDepth + 2), values), kBerMalformed);
  EXPECT_EQ(Decode(kAny, nested(5000), values), kBerMalformed);
  // Each prefix of an indefinite element ends inside it.
  for (size_t n = 1; n < 11; ++n) {
    EXPECT_EQ(Decode(kAny, Bytes(in.begin(), in.begin() + n), values), kBerShortInput) << n;
  }
}

// [0] EXPLICIT INTEGER, then SEQUENCE OF INTEGER counted by its handler.
uint32_t repetitions = 0;
// Counts before decoding, so a repetition that fails is counted too. Each repetition writes to the
// same slot, which leaves the last value there.
int32_t CountInteger(BerValueContext *ctx, void *slot) {
  ++repetitions;
  return Uint32ValueDecode(ctx, slot);
}
// The 0xA0 wrapper and the repeated sequence each govern just the one entry after them, so the
// single end entry closes the outer sequence.
const BerTemplateEntry kWrapped[] = {
    BerEntry(kBerSequence),
    BerEntry(0xA0),
    BerEntry(kBerInteger, Uint32ValueHandler, 1),
    BerEntry(kBerSequence | kBerRepeated),
    {kBerInteger, CountInteger, nullptr, 2, nullptr},
    BerEntry(kBerEnd),
};

TEST(BerDecoder, ExplicitWrapperAndRepetitions) {
  uint32_t wrapped = 0, last = 0;
  void *values[] = {nullptr, &wrapped, &last};
  repetitions = 0;
  // The contents take 5 + 2 + 6 + 2 = 15 octets. A length of 0x0e cuts the inner end marker in
  // half, and the octet lying beyond the group must not be borrowed to complete it.
  ASSERT_EQ(Decode(kWrapped, Hex("30 0e a0 03 02 01 2a 30 80 02 01 01 02 01 09 00 00"), values), kBerShortInput);
  repetitions = 0;
  ASSERT_EQ(Decode(kWrapped, Hex("30 0f a0 03 02 01 2a 30 80 02 01 01 02 01 09 00 00"), values), kOk);
  EXPECT_EQ(wrapped, 42u);
  EXPECT_EQ(last, 9u);
  EXPECT_EQ(repetitions, 2u);
  repetitions = 0;
  // An empty repetition is valid and never calls the handler.
  ASSERT_EQ(Decode(kWrapped, Hex("30 07 a0 03 02 01 2a 30 00"), values), kOk);
  EXPECT_EQ(repetitions, 0u);
  EXPECT_EQ(Decode(kWrapped, Hex("30 0a a0 03 02 01 2a 30 03 04 01 00"), values), kBerUnexpectedTag);
  // The wrapper holds two integers where it may hold one; the surplus is an error, not something
  // to skip.
  EXPECT_EQ(Decode(kWrapped, Hex("30 0a a0 06 02 01 2a 02 01 01 30 00"), values), kBerGroupLength);
}

const BerTemplateEntry kLonePrimitive[] = {
    BerEntry(0x4420 | 0x11),  // SET OF (as tag 0x31) that also takes a lone primitive 0x11
    BerEntry(0x11, ItemValueHandler, 1),
};

TEST(BerDecoder, LonePrimitiveInPlaceOfRepetition) {
  ByteItem item{};
  void *values[] = {nullptr, &item};
  uint32_t used = 0;
  ASSERT_EQ(Decode(kLonePrimitive, Hex("11 02 ab cd"), values, &used), kOk);
  EXPECT_EQ(item.length, 2u);
  EXPECT_EQ(used, 4u);
  // Two members of four octets follow a two-octet header, so 10 are consumed, against 4 for the
  // lone form above.
  ASSERT_EQ(Decode(kLonePrimitive, Hex("31 08 11 02 ab cd 11 02 01 02"), values, &used), kOk);
  EXPECT_EQ(used, 10u);
  EXPECT_EQ(Decode(kLonePrimitive, Hex("12 02 ab cd"), values), kBerUnexpectedTag);
}

// When no slot asks for a value, the group is passed over as a single element. With a definite
// length, 2 + 6 = 8 octets go by; an indefinite one has to be followed to its end marker, which
// makes 2 + 6 + 2 = 10.
TEST(BerDecoder, NullSlotsSkipAGroupWithoutParsingItsMembers) {
  RecordValues v;
  void *none[4] = {nullptr, nullptr, nullptr, nullptr};
  uint32_t used = 0;
  // The members would not decode (an integer where the octets belong).
  EXPECT_EQ(Decode(kRecord, Hex("30 06 02 01 07 02 01 aa"), none, &used), kOk);
  EXPECT_EQ(used, 8u);
  EXPECT_EQ(Decode(kRecord, Hex("30 80 02 01 07 02 01 aa 00 00"), none, &used), kOk);
  EXPECT_EQ(used, 10u);
  // A skip-marked member counts as absent and consumes nothing.
  void *skip[4] = {nullptr, &v.a, kBerSkipMarker, &v.c};
  EXPECT_EQ(Decode(kRecord, Hex("30 06 02 01 07 02 01 05"), skip, &used), kOk);
  // With the octet string skipped, the second integer is matched against the next entry and lands
  // in c.
  EXPECT_EQ(v.c, 5);
}

// The path joins entry names with dots and adds a zero-based index for a repetition. Here the
// second list item is 01 00 00 = 65536, one more than 16 bits can hold, which gives list[1].
TEST(BerDecoder, FailurePathNamesTheFailingMember) {
  const BerTemplateEntry named[] = {
      {kBerSequence, nullptr, nullptr, 0, "outer"},
      {kBerInteger, Uint32ValueDecode, nullptr, 1, "count"},
      {kBerSequence | kBerRepeated, nullptr, nullptr, 0, "list"},
      {kBerInteger, Uint16ValueDecode, nullptr, 2, "item"},
      BerEntry(kBerEnd),
  };
  uint32_t a = 0;
  uint16_t b = 0;
  void *values[] = {nullptr, &a, &b};
  Bytes in = Hex("30 0d 02 01 01 30 08 02 01 01 02 03 01 00 00");
  uint32_t used = 0;
  char *path = nullptr;
  EXPECT_EQ(BerDecodeTemplate(named, 0, in.data(), uint32_t(in.size()), nullptr, &used, values, &path), kErrBadData);
  ASSERT_NE(path, nullptr);
  EXPECT_STREQ(path, "outer.list[1].item");
  // The caller owns the path and frees it. The pointer is then stale, so the later null check
  // shows that a successful decode overwrites it.
  MemFree(path);
  Bytes good = Hex("30 08 02 01 01 30 03 02 01 01");
  EXPECT_EQ(BerDecodeTemplate(named, 0, good.data(), uint32_t(good.size()), nullptr, &used, values, &path), kOk);
  EXPECT_EQ(path, nullptr);
}

// Both groups are indefinite, so no outer length can give a cut away early; the loss is found
// wherever it falls. Length zero is included and reaches the decoder as a null pointer.
TEST(BerDecoder, EveryTruncationOfAValidInputFailsCleanly) {
  const Bytes full = Hex("30 80 a0 03 02 01 2a 30 80 02 01 01 02 01 09 00 00 00 00");
  uint32_t wrapped = 0, last = 0;
  void *values[] = {nullptr, &wrapped, &last};
  ASSERT_EQ(Decode(kWrapped, full, values), kOk);
  for (size_t n = 0; n < full.size(); ++n)
    EXPECT_EQ(Decode(kWrapped, Bytes(full.begin(), full.begin() + n), values), kBerShortInput) << n;
}

// A reader handing out a fixed string in small reads.
struct ChunkReader {
  // Must stay the first member, because ChunkRead casts the StreamReader pointer back to the whole
  // ChunkReader.
  StreamReader head;
  Bytes data;
  size_t at = 0;
  uint32_t chunk;
};
int32_t ChunkRead(StreamReader *reader, uint8_t *to, uint32_t *got, uint32_t maximum) {
  auto *r = reinterpret_cast<ChunkReader *>(reader);
  // Limited by what is left, by the caller's room and by the chunk size. At the end of the data
  // this gives zero with kOk, so the end shows as a short read and not as an error.
  uint32_t n = uint32_t(std::min<size_t>({r->data.size() - r->at, maximum, r->chunk}));
  std::memcpy(to, r->data.data() + r->at, n);
  r->at += n;
  *got = n;
  return kOk;
}

std::string collected;
// Ends every piece with a bar, which cannot occur among the letters fed in, so counting bars
// counts calls. The slot is ignored.
int32_t CollectPiece(BerValueContext *ctx, void *) {
  collected.append(reinterpret_cast<const char *>(ctx->contents), ctx->contentsLength);
  collected += '|';
  return kOk;
}

TEST(BerDecoder, StreamedValueArrivesInPieces) {
  const BerTemplateEntry streamed[] = {{kBerOctetString | kBerStreamedValue, CollectPiece, nullptr, 1, nullptr}};
  // Never written; its address only makes the slot non-null, so that the value is not skipped.
  int slot = 0;
  void *values[] = {nullptr, &slot};
  // Without a stream a value that runs past the input is refused.
  Bytes cut = Hex("04 05 61 62");
  EXPECT_EQ(Decode(streamed, cut, values), kBerNoStream);

  ChunkReader reader{{ChunkRead}, Hex("04 05 61 62 63 64 65 ff"), 0, 3};
  StreamSource source{StreamRefill, nullptr, 0, 0, 0, 0, &reader.head};
  const uint8_t *data = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(StreamRefill(&source, &data, &length), kOk);
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(source.endReached, 1u);  // a short read marks the end
  // The first read came back short: the source keeps only what it has.
  collected.clear();
  uint32_t used = 0;
  char *path = nullptr;
  // The first read delivered 04 05 61, one of five content octets, and marked the end. With a
  // source present the cut is therefore kBerShortInput, not kBerNoStream.
  EXPECT_EQ(BerDecodeTemplate(streamed, 0, data, length, &source, &used, values, &path), kBerShortInput);
  StreamRelease(&source);

  // A reader that fills every read: pieces come as the buffer is refilled.
  ChunkReader big{{ChunkRead}, Bytes(), 0, kStreamFirstCapacity};
  // The length 01 00 00 is 65536; with the five header octets the element ends at 0x10005.
  big.data = Hex("04 83 01 00 00");
  for (uint32_t i = 0; i < 0x10000; ++i) big.data.push_back(uint8_t('a' + i % 26));
  StreamSource s2{StreamRefill, nullptr, 0, 0, 0, 0, &big.head};
  ASSERT_EQ(StreamRefill(&s2, &data, &length), kOk);
  EXPECT_EQ(length, kStreamFirstCapacity);
  collected.clear();
  ASSERT_EQ(BerDecodeTemplate(streamed, 0, data, length, &s2, &used, values, &path), kOk);
  EXPECT_EQ(used, 0x10005u);
  size_t pieces = 0, letters = 0;
  for (char ch : collected) ch == '|' ? ++pieces : ++letters;
  EXPECT_EQ(letters, 0x10000u);
  // The number of pieces follows from the buffer size, so a change of kStreamFirstCapacity can
  // alter it.
  EXPECT_EQ(pieces, 3u);
  EXPECT_EQ(collected.substr(0, 3), "abc");
  StreamRelease(&s2);
}

TEST(BerStream, GrowKeepsHeldBytesAndRefusesToShrink) {
  ChunkReader reader{{ChunkRead}, Bytes(40000, 0x33), 0, 100000};
  StreamSource source{StreamRefill, nullptr, 0, 0, 0, 0, &reader.head};
  const uint8_t *data = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(StreamRefill(&source, &data, &length), kOk);
  EXPECT_EQ(length, kStreamFirstCapacity);
  // A request below what is already held is refused, and the source stays usable for the next
  // call.
  EXPECT_EQ(StreamGrow(&source, &data, &length, 100), kBerMalformed);
  ASSERT_EQ(StreamGrow(&source, &data, &length, 45000), kOk);
  // The capacity ends up 50 above the 45000 asked for. That is more than the reader's 40000 bytes,
  // so the refill comes back short and sets endReached.
  EXPECT_EQ(source.capacity, 45050u);
  EXPECT_EQ(length, 40000u);
  EXPECT_EQ(source.endReached, 1u);
  StreamRelease(&source);
}

} // namespace

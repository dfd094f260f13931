/*
 * Encodes small BER templates with the DER encoder and compares the bytes with hand-written hex,
 * with OpenSSL's reading and re-encoding, and with what the decoder gives back. A template is an
 * array of entries, and an entry that carries a value names its index in a values array whose slot
 * 0 stays null. Encode runs a template into one buffer; the streaming and error tests also drive a
 * DerEncoder and its sink directly, in the order init, encode, free.
 */
#include <gtest/gtest.h>

#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <algorithm>
#include <random>
#include <vector>

#include "ber.h"
#include "codes.h"
#include "der.h"
#include "memory.h"
#include "recording_allocator.h"
#include "test_bytes.h"

using namespace qxcrypto;
using qxcrypto::test::Bytes;
using qxcrypto::test::Hex;
using qxcrypto_test::RecordingAllocator;

namespace {

// Returns a copy of the encoding and frees the buffer that DerEncodeToBuffer allocated. Because
// out starts zeroed, a failed run that leaves it so gives an empty vector, which the failure tests
// check together with rc.
Bytes Encode(const BerTemplateEntry *t, void *const *values, int32_t *rc = nullptr) {
  ByteItem out{};
  int32_t r = DerEncodeToBuffer(t, 0, values, &out);
  if (rc) *rc = r;
  Bytes b(out.data, out.data + out.length);
  MemFree(out.data);
  return b;
}

// SEQUENCE { OBJECT IDENTIFIER, any OPTIONAL }
const BerTemplateEntry kAlgorithmIdentifier[] = {
    BerEntry(kBerSequence),
    BerEntry(kBerOid, ItemValueHandler, 1),
    BerEntry(kBerAny | kBerOptional, 2),
    BerEntry(kBerEnd),
};

// The optional element is dropped when its slot is null and copied as it stands when set: 11 bytes
// of OBJECT IDENTIFIER give length 0b, and the two bytes 05 00 raise it to 0d with no tag added.
TEST(DerEncoder, AlgorithmIdentifierWithAndWithoutParameters) {
  Bytes oid = Hex("60 86 48 01 65 03 04 01 02");
  ByteItem oidItem{oid.data(), uint32_t(oid.size())};
  void *values[] = {nullptr, &oidItem, nullptr};
  EXPECT_EQ(Encode(kAlgorithmIdentifier, values), Hex("30 0b 06 09 60 86 48 01 65 03 04 01 02"));
  Bytes params = Hex("05 00");
  ByteItem paramItem{params.data(), 2};
  values[2] = &paramItem;
  Bytes der = Encode(kAlgorithmIdentifier, values);
  EXPECT_EQ(der, Hex("30 0d 06 09 60 86 48 01 65 03 04 01 02 05 00"));
  // OpenSSL reads it as an AlgorithmIdentifier with a NULL parameter.
  const unsigned char *p = der.data();
  // d2i moves p past what it has read, so the later comparison of p with the end shows that no
  // byte was left over.
  X509_ALGOR *alg = d2i_X509_ALGOR(nullptr, &p, long(der.size()));
  ASSERT_NE(alg, nullptr);
  const ASN1_OBJECT *obj = nullptr;
  int ptype = 0;
  X509_ALGOR_get0(&obj, &ptype, nullptr, alg);
  char text[64];
  // The last argument 1 asks for dotted numbers. The first byte 60 is 96 = 2 * 40 + 16, giving
  // 2.16, and 86 48 is 6 * 128 + 72 = 840.
  OBJ_obj2txt(text, sizeof text, obj, 1);
  EXPECT_STREQ(text, "2.16.840.1.101.3.4.1.2");
  EXPECT_EQ(ptype, V_ASN1_NULL);
  EXPECT_EQ(p, der.data() + der.size());
  X509_ALGOR_free(alg);
}

const BerTemplateEntry kOctets[] = {BerEntry(kBerOctetString, ItemValueHandler, 1)};

// The cases sit on both sides of each change of length form: 127 still fits the single byte, 128
// needs 81 80, 256 needs 82 and two bytes, 65536 needs 83 and three.
TEST(DerEncoder, LengthForms) {
  struct Case {
    uint32_t n;
    const char *header;
  } cases[] = {{0, "04 00"}, {127, "04 7f"}, {128, "04 81 80"}, {255, "04 81 ff"}, {256, "04 82 01 00"},
               {65535, "04 82 ff ff"}, {65536, "04 83 01 00 00"}};
  for (const Case &c : cases) {
    Bytes content(c.n, 0x5A);
    // data() of an empty vector may be null, so for n = 0 the item borrows the address of the
    // vector object to have a non-null pointer.
    ByteItem item{content.empty() ? reinterpret_cast<uint8_t *>(&content) : content.data(), c.n};
    void *values[] = {nullptr, &item};
    Bytes expected = Hex(c.header);
    expected.insert(expected.end(), content.begin(), content.end());
    EXPECT_EQ(Encode(kOctets, values), expected) << c.n;
  }
  uint32_t total = 0;
  // A null output buffer only measures. With null content the total counts the header alone, 1 + 1
  // + 4 = 6; with three content bytes it is 1 + 1 + 3 = 5.
  EXPECT_EQ(DerWriteElement(nullptr, &total, 0, 0x04, nullptr, nullptr, 0x1000000), kOk);
  EXPECT_EQ(total, 6u);  // 04 84 01 00 00 00
  const uint8_t some[3] = {1, 2, 3};
  EXPECT_EQ(DerWriteElement(nullptr, &total, 0, 0x04, nullptr, some, 3), kOk);
  EXPECT_EQ(total, 5u);
  uint8_t small[4];
  EXPECT_EQ(DerWriteElement(small, &total, sizeof small, 0x04, nullptr, some, 3), kBerOutputTooSmall);
  const uint8_t tagNumber[2] = {0x81, 0x02};
  uint8_t out[8];
  // The tag number is passed without a length: its bytes run up to the first one with the top bit
  // clear, so 81 02 is taken whole. The total is 1 + 2 + 1 + 3 = 7.
  ASSERT_EQ(DerWriteElement(out, &total, sizeof out, 0x9F, tagNumber, some, 3), kOk);
  EXPECT_EQ(Bytes(out, out + total), Hex("9f 81 02 03 01 02 03"));
}

const BerTemplateEntry kSet[] = {
    BerEntry(kBerSet),
    BerEntry(kBerOctetString, ItemValueHandler, 1),
    BerEntry(kBerInteger, ItemValueHandler, 2),
    BerEntry(kBerEnd),
};

// The template lists the octet string first, but tag 02 sorts before 04. With equal tags the
// content decides, so 02 from the second slot comes out before 03 from the first.
TEST(DerEncoder, SetComponentsComeOutInDerOrder) {
  uint8_t two = 2, one = 1, three = 3;
  ByteItem a{&two, 1}, b{&one, 1};
  void *values[] = {nullptr, &a, &b};
  EXPECT_EQ(Encode(kSet, values), Hex("31 06 02 01 01 04 01 02"));
  const BerTemplateEntry twoOctets[] = {
      BerEntry(kBerSet), BerEntry(kBerOctetString, ItemValueHandler, 1),
      BerEntry(kBerOctetString, ItemValueHandler, 2), BerEntry(kBerEnd)};
  ByteItem c{&three, 1}, d{&two, 1};
  void *values2[] = {nullptr, &c, &d};
  EXPECT_EQ(Encode(twoOctets, values2), Hex("31 06 04 01 02 04 01 03"));
}

// Unsigned values are written as the shortest non-negative INTEGER. A set top bit would read as a
// minus sign, so 128 becomes 00 80 and 0xFFFF takes three bytes, while 127 and 256 need no extra
// zero.
TEST(DerEncoder, IntegerPuts) {
  const BerTemplateEntry t16[] = {BerEntry(kBerInteger, Uint16ValueHandler, 1)};
  const BerTemplateEntry t32[] = {BerEntry(kBerInteger, Uint32ValueHandler, 1)};
  struct Case {
    uint32_t v;
    bool wide;
    const char *hex;
  } cases[] = {{0, false, "02 01 00"},         {127, false, "02 01 7f"},
               {128, false, "02 02 00 80"},    {0xFFFF, false, "02 03 00 ff ff"},
               {256, false, "02 02 01 00"},    {0, true, "02 01 00"},
               {0x80000000u, true, "02 05 00 80 00 00 00"}, {0x12345678, true, "02 04 12 34 56 78"}};
  for (const Case &c : cases) {
    uint16_t v16 = uint16_t(c.v);
    uint32_t v32 = c.v;
    void *values[] = {nullptr, c.wide ? static_cast<void *>(&v32) : &v16};
    EXPECT_EQ(Encode(c.wide ? t32 : t16, values), Hex(c.hex)) << c.v;
  }
}

TEST(DerEncoder, MissingValuesAndBadTags) {
  // A mandatory element without value fails; an optional one is left out.
  const BerTemplateEntry required[] = {BerEntry(kBerSequence), BerEntry(kBerOctetString, ItemValueHandler, 1),
                                       BerEntry(kBerEnd)};
  const BerTemplateEntry optional[] = {BerEntry(kBerSequence),
                                       BerEntry(kBerOctetString | kBerOptional, ItemValueHandler, 1),
                                       BerEntry(kBerEnd)};
  void *values[] = {nullptr, nullptr};
  RecordingAllocator rec;
  DerSink nowhere{[](DerSink *, const uint8_t *, uint32_t) { return int32_t{0}; }};
  DerEncoder enc{};
  ASSERT_EQ(DerEncoderInit(&enc, &nowhere), kOk);
  char *path = nullptr;
  // Driven directly, the encoder reports kBerNoValue; DerEncodeToBuffer turns the same failure
  // into kErrMethodFailed.
  EXPECT_EQ(DerEncodeTemplate(&enc, required, values, &path), kBerNoValue);
  DerEncoderFree(&enc);
  int32_t rc = 0;
  EXPECT_TRUE(Encode(required, values, &rc).empty());
  EXPECT_EQ(rc, kErrMethodFailed);
  EXPECT_EQ(Encode(optional, values), Hex("30 00"));
  EXPECT_EQ(rec.live(), 0u);

  ASSERT_EQ(DerEncoderInit(&enc, &nowhere), kOk);
  // Low five tag bits all set announce a tag number in the following bytes, so 0x1F without one is
  // refused; the single byte 0x21 completes it.
  EXPECT_EQ(DerAddItem(&enc, 0x1F, nullptr, nullptr, 0), kBerInconsistent);
  const uint8_t tagNumber = 0x21;
  EXPECT_EQ(DerAddItem(&enc, 0x1F, &tagNumber, nullptr, 0), kOk);
  DerEncoderFree(&enc);
  // A repeated element needs its iterator.
  const BerTemplateEntry repeated[] = {BerEntry(kBerSequence | kBerRepeated),
                                       BerEntry(kBerInteger, Uint16ValueHandler, 1)};
  uint16_t v = 1;
  void *one[] = {nullptr, &v};
  EXPECT_TRUE(Encode(repeated, one, &rc).empty());
  EXPECT_EQ(rc, kErrMethodFailed);
  EXPECT_EQ(rec.live(), 0u);
}

// An iterator over a list of 16-bit numbers: each call moves the child's
// slot to the next number or closes the list.
struct NumberList {
  std::vector<uint16_t> numbers;
  size_t next = 0;
  // Not owned. It must be the same variable that the child's slot in values points at, or the
  // child would go on encoding the old number.
  uint16_t *slot;
};
int32_t NextNumber(DerEncoder *enc, uint32_t, const uint8_t *, void *value) {
  auto *list = static_cast<NumberList *>(value);
  if (list->next >= list->numbers.size()) return DerAddItem(enc, kDerEnd, nullptr, nullptr, 0);
  *list->slot = list->numbers[list->next++];
  return kOk;
}

TEST(DerEncoder, SetOfIsSortedAsOpenSslSortsIt) {
  const BerTemplateEntry setOf[] = {{0x431, nullptr, NextNumber, 1, nullptr},
                                    BerEntry(kBerInteger, Uint16ValueHandler, 2)};
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    uint16_t current = 0;
    NumberList list{{}, 0, &current};
    // Odd rounds draw below 300, which mixes one-byte and two-byte integers and makes repeats
    // likelier; even rounds use the full 16 bits, where values from 0x8000 up take three bytes.
    for (int i = 0; i < 1 + round % 9; ++i) list.numbers.push_back(uint16_t(rng() % (round % 2 ? 300 : 0x10000)));
    // The handler's first call sets the first number up.
    void *values[] = {nullptr, &list, &current};
    Bytes der = Encode(setOf, values);
    ASSERT_FALSE(der.empty());
    // OpenSSL re-encodes a SET OF in DER order: the same bytes.
    const unsigned char *p = der.data();
    ASN1_SEQUENCE_ANY *set = d2i_ASN1_SET_ANY(nullptr, &p, long(der.size()));
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(sk_ASN1_TYPE_num(set), int(list.numbers.size()));
    unsigned char *again = nullptr;
    int n = i2d_ASN1_SET_ANY(set, &again);
    ASSERT_GT(n, 0);
    EXPECT_EQ(Bytes(again, again + n), der) << round;
    OPENSSL_free(again);
    sk_ASN1_TYPE_pop_free(set, ASN1_TYPE_free);
  }
  // An empty list: the handler closes it at once.
  uint16_t current = 0;
  NumberList empty{{}, 0, &current};
  void *values[] = {nullptr, &empty, &current};
  EXPECT_EQ(Encode(setOf, values), Hex("31 00"));
}

// Records every write of the sink.
struct RecordingSink {
  // Has to stay the first member, because Write receives the address of head and casts it back to
  // the whole RecordingSink.
  DerSink head{Write};
  std::vector<Bytes> writes;
  static int32_t Write(DerSink *sink, const uint8_t *bytes, uint32_t length) {
    reinterpret_cast<RecordingSink *>(sink)->writes.emplace_back(bytes, bytes + length);
    return 0;
  }
};

// The header goes out as 30 80, before the length is known, and 00 00 closes it. The inner
// SEQUENCE isn't streamed and is gathered into one write with its definite length 3.
TEST(DerEncoder, StreamedChildGivesIndefiniteLengthAndFlushesEachChild) {
  const BerTemplateEntry streamed[] = {
      BerEntry(kBerSequence),
      BerEntry(kBerOctetString | kBerStreamed, ItemValueHandler, 1),
      BerEntry(kBerSequence),
      BerEntry(kBerInteger, Uint16ValueHandler, 2),
      BerEntry(kBerEnd),
      BerEntry(kBerEnd),
  };
  Bytes data = Hex("aa bb cc");
  ByteItem item{data.data(), 3};
  uint16_t n = 5;
  void *values[] = {nullptr, &item, &n};
  RecordingSink sink;
  DerEncoder enc{};
  ASSERT_EQ(DerEncoderInit(&enc, &sink.head), kOk);
  char *path = nullptr;
  ASSERT_EQ(DerEncodeTemplate(&enc, streamed, values, &path), kOk);
  DerEncoderFree(&enc);
  std::vector<Bytes> expected = {Hex("30 80"), Hex("04 03 aa bb cc"), Hex("30 03 02 01 05"), Hex("00 00")};
  EXPECT_EQ(sink.writes, expected);
  // The single-shot sink takes one write only.
  int32_t rc = 0;
  EXPECT_TRUE(Encode(streamed, values, &rc).empty());
  EXPECT_EQ(rc, kErrMethodFailed);
}

// 0xA1 wraps exactly the one element after it, so the last kBerEnd belongs to the outer SEQUENCE.
TEST(DerEncoder, RoundTripThroughTheDecoder) {
  const BerTemplateEntry t[] = {
      BerEntry(kBerSequence),
      BerEntry(kBerOid, ItemValueHandler, 1),
      BerEntry(kBerSequence),
      BerEntry(kBerOctetString, ItemValueHandler, 2),
      BerEntry(kBerInteger, Uint32ValueHandler, 3),
      BerEntry(kBerInteger | kBerOptional, Uint32ValueHandler, 4),
      BerEntry(kBerEnd),
      BerEntry(0xA1),
      BerEntry(kBerInteger, Uint16ValueHandler, 5),
      BerEntry(kBerEnd),
  };
  std::mt19937 rng(11);
  for (int round = 0; round < 50; ++round) {
    Bytes oid = qxcrypto::test::RandomBytes(rng, 1 + rng() % 12);
    Bytes salt = qxcrypto::test::RandomBytes(rng, 1 + rng() % 300);
    uint32_t count = rng() >> (rng() % 32), keyLength = rng() % 64;
    uint16_t tagged = uint16_t(rng());
    ByteItem oidItem{oid.data(), uint32_t(oid.size())}, saltItem{salt.data(), uint32_t(salt.size())};
    void *in[] = {nullptr, &oidItem, &saltItem, &count, round % 3 ? &keyLength : nullptr, &tagged};
    Bytes der = Encode(t, in);
    ASSERT_FALSE(der.empty());
    ByteItem oidOut{}, saltOut{};
    // keyLength stays below 64, so 0xFFFFFFFF can only mean that the decoder left the slot alone,
    // as it must in every third round, where the optional element is missing.
    uint32_t countOut = 0, keyOut = 0xFFFFFFFF;
    uint16_t taggedOut = 0;
    void *out[] = {nullptr, &oidOut, &saltOut, &countOut, &keyOut, &taggedOut};
    uint32_t used = 0;
    ASSERT_EQ(BerDecodeBuffer(t, 0, der.data(), uint32_t(der.size()), &used, out), kOk);
    EXPECT_EQ(used, der.size());
    EXPECT_EQ(Bytes(oidOut.data, oidOut.data + oidOut.length), oid);
    EXPECT_EQ(Bytes(saltOut.data, saltOut.data + saltOut.length), salt);
    EXPECT_EQ(countOut, count);
    EXPECT_EQ(keyOut, round % 3 ? keyLength : 0xFFFFFFFF);
    EXPECT_EQ(taggedOut, tagged);
  }
}

TEST(DerEncoder, PrimitiveElementAndSpan) {
  ByteItem element{};
  uint32_t length = 0;
  const uint8_t iv[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(DerEncodePrimitive(0x04, iv, 8, &element, &length), kOk);
  EXPECT_EQ(Bytes(element.data, element.data + length), Hex("04 08 01 02 03 04 05 06 07 08"));
  MemFree(element.data);
  const BerTemplateEntry t[] = {
      BerEntry(kBerSequence),                            // 0: spans 9
      BerEntry(0xA0),                                    // 1: wrapper, spans 2
      BerEntry(kBerInteger, Uint16ValueHandler, 1),      // 2
      BerEntry(kBerSequence | kBerRepeated),             // 3: repeated group member spans 4
      BerEntry(kBerSequence),                            // 4
      BerEntry(kBerNull),                                // 5
      BerEntry(kBerEnd),                                 // 6
      BerEntry(kBerOctetString | kBerOptional, 2),       // 7
      BerEntry(kBerEnd),                                 // 8
  };
  uint32_t span = 0;
  // The span counts entries up to where the next sibling starts. A SEQUENCE runs through its
  // matching kBerEnd, a wrapper adds 1 to the element it wraps, and the repeated entry adds 1 to
  // its group of 3, giving 4.
  TemplateSpan(&span, &t[0]);
  EXPECT_EQ(span, 9u);
  TemplateSpan(&span, &t[1]);
  EXPECT_EQ(span, 2u);
  TemplateSpan(&span, &t[3]);
  EXPECT_EQ(span, 4u);
  TemplateSpan(&span, &t[7]);
  EXPECT_EQ(span, 1u);
}

TEST(DerEncoder, AllocationFailuresAreReportedAndLeakNothing) {
  const BerTemplateEntry t[] = {BerEntry(kBerSequence), BerEntry(kBerInteger, Uint32ValueHandler, 1),
                                BerEntry(kBerOctetString, ItemValueHandler, 2), BerEntry(kBerEnd)};
  uint32_t n = 0x01020304;
  Bytes data(40, 7);
  ByteItem item{data.data(), 40};
  void *values[] = {nullptr, &n, &item};
  RecordingAllocator rec;
  int failures = 0;
  // Each round lets the failing allocation come one later, until an encode gets through and the
  // loop stops. Out of memory keeps its own code here instead of becoming kErrMethodFailed.
  for (int k = 1; k < 40; ++k) {
    rec.failAfter(k);
    ByteItem out{};
    int32_t rc = DerEncodeToBuffer(t, 0, values, &out);
    if (rc == kOk) {
      MemFree(out.data);
      break;
    }
    ++failures;
    EXPECT_EQ(rc, kErrNoMemory) << k;
    EXPECT_EQ(out.data, nullptr);
    EXPECT_EQ(rec.live(), 0u) << k;
  }
  rec.failAfter(0);
  EXPECT_GT(failures, 3);
  EXPECT_EQ(rec.live(), 0u);
}

} // namespace

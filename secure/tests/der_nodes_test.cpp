// DER node trees: length encodings from the DER rules, elements, lists with
// empty slots, and trees written in pieces.
#include <gtest/gtest.h>

#include <vector>

#include "der_nodes.h"
#include "platform_control.h"

using namespace qxsec;
using Bytes = std::vector<BYTE>;

namespace {

// Builds DER node trees, drains them and compares the bytes with encodings worked out by hand.
// DerBytes runs are the leaves, a DerList holds children in slots, and a DerElement puts a tag and
// a length before its content. WriteAll sizes its buffer from Length before the first WriteTo,
// then asks for at most room bytes per call until IsDone. Writing uses a tree up, so each
// comparison needs a freshly built one.
Bytes WriteAll(DerNode &node, DWORD room) {
  Bytes out(node.Length() + 16, 0xEE);
  DWORD at = 0;
  while (!node.IsDone()) {
    DWORD n = node.WriteTo(out.data() + at, room);
    // An empty list can write nothing and still not have been done before the call, so a zero
    // count ends the loop instead of repeating it.
    if (n == 0) break;
    at += n;
  }
  out.resize(at);
  return out;
}

// With true the node keeps its own copy, so the vector may be a temporary that dies at the end of
// the calling statement.
DerBytes *Owned(const Bytes &b) { return new DerBytes(b.data(), DWORD(b.size()), true); }

} // namespace

// The values sit on both sides of each change of form: 127 is its own single byte, 128 needs 81
// 80, and 256 needs 82 01 00, where the low bits of the first byte count the big-endian bytes that
// follow.
TEST(DerNodes, LengthEncodings) {
  struct Case {
    DWORD n;
    Bytes bytes;
  } cases[] = {
      {0, {0x00}},
      {127, {0x7F}},
      {128, {0x81, 0x80}},
      {255, {0x81, 0xFF}},
      {256, {0x82, 0x01, 0x00}},
      {65535, {0x82, 0xFF, 0xFF}},
      {65536, {0x83, 0x01, 0x00, 0x00}},
      {16777216, {0x84, 0x01, 0x00, 0x00, 0x00}},
      {4294967295u, {0x84, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const auto &c : cases) {
    DerBytes *node = EncodeDerLength(c.n);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->Length(), c.bytes.size()) << c.n;
    EXPECT_EQ(WriteAll(*node, 100), c.bytes) << c.n;
    delete node;
  }
}

TEST(DerNodes, ElementOfAnOctetString) {
  Bytes content(20);
  for (size_t i = 0; i < content.size(); ++i) content[i] = BYTE(i * 7);
  DerElement e;
  ASSERT_TRUE(e.SetTag(0x04));
  ASSERT_TRUE(e.SetContent(Owned(content)));
  // One tag byte, one length byte (0x14 is 20) and 20 bytes of content.
  EXPECT_EQ(e.Length(), 22u);
  Bytes expected = {0x04, 0x14};
  expected.insert(expected.end(), content.begin(), content.end());
  EXPECT_EQ(WriteAll(e, 1000), expected);
  EXPECT_TRUE(e.IsDone());
  // A finished element has nothing left to write, so the null buffer is not touched.
  EXPECT_EQ(e.WriteTo(nullptr, 10), 0u);
}

TEST(DerNodes, TagSetAfterContentAndLongLength) {
  // 200 bytes of children: the length is written 81 C8.
  auto *list = new DerList(4);
  Bytes part(50, 0x5A);
  for (DWORD i = 0; i < 4; ++i) ASSERT_TRUE(list->SetChild(Owned(part), i));
  DerElement e;
  ASSERT_TRUE(e.SetContent(list));
  ASSERT_TRUE(e.SetTag(0x30));
  Bytes out = WriteAll(e, 1000);
  // 1 tag byte, 2 length bytes and 200 of content; the length is right although the tag came last.
  ASSERT_EQ(out.size(), 203u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 3), (Bytes{0x30, 0x81, 0xC8}));
}

TEST(DerNodes, EmptySlots) {
  DerList empty(3);
  // Three empty slots count as unfinished until a WriteTo has passed over them, while a list of no
  // slots or one empty slot is done from the start.
  EXPECT_FALSE(empty.IsDone());
  BYTE b[4];
  EXPECT_EQ(empty.WriteTo(b, 4), 0u);
  EXPECT_TRUE(empty.IsDone());
  DerList none(0), one(1);
  EXPECT_TRUE(none.IsDone());
  EXPECT_TRUE(one.IsDone());
  EXPECT_EQ(one.Length(), 0u);

  DerList gap(3);
  ASSERT_TRUE(gap.SetChild(Owned({1, 2}), 0));
  ASSERT_TRUE(gap.SetChild(Owned({3}), 2));
  EXPECT_EQ(gap.Length(), 3u);
  EXPECT_EQ(WriteAll(gap, 10), (Bytes{1, 2, 3}));
}

TEST(DerNodes, SetChildOutOfRangeAndReplacement) {
  DerList list(2);
  DerBytes *stray = Owned({9});
  // Slot 2 of a two-slot list is refused and the node stays with the caller, who must delete it;
  // an accepted child belongs to the list.
  EXPECT_FALSE(list.SetChild(stray, 2));
  delete stray;
  EXPECT_EQ(list.Length(), 0u);
  ASSERT_TRUE(list.SetChild(Owned({1, 1, 1}), 1));
  ASSERT_TRUE(list.SetChild(Owned({2}), 1));  // the first child is destroyed
  EXPECT_EQ(WriteAll(list, 10), (Bytes{2}));
}

TEST(DerNodes, BorrowedBytesAndPiecewiseWriting) {
  static const BYTE kOid[] = {0x06, 0x03, 0x2A, 0x03, 0x04};
  auto build = [] {
    auto *inner = new DerList(3);
    // With false the bytes are borrowed, so they must outlive the tree; kOid is static for that
    // reason. Slot 1 stays empty and must add nothing.
    inner->SetChild(new DerBytes(kOid, sizeof kOid, false), 0);
    auto *octets = new DerElement;
    octets->SetTag(0x04);
    Bytes payload(130);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = BYTE(i);
    octets->SetContent(Owned(payload));
    inner->SetChild(octets, 2);
    auto *root = new DerElement;
    root->SetTag(0x30);
    root->SetContent(inner);
    return root;
  };
  DerElement *whole = build();
  DWORD length = whole->Length();
  EXPECT_EQ(length, 1u + 2 + 5 + 1 + 2 + 130);
  Bytes one = WriteAll(*whole, length);
  ASSERT_EQ(one.size(), length);
  // 0x8A is 138, the 5 borrowed bytes plus the inner element's 133; 0x82 is the 130 payload bytes.
  EXPECT_EQ(Bytes(one.begin(), one.begin() + 11),
            (Bytes{0x30, 0x81, 0x8A, 0x06, 0x03, 0x2A, 0x03, 0x04, 0x04, 0x81, 0x82}));
  // Small rooms stop inside a tag, a length or a run, so each node has to remember its place
  // between calls. With room 1 even the pair 81 8A is split.
  for (DWORD room : {1u, 2u, 3u, 7u, 64u}) {
    DerElement *tree = build();
    EXPECT_EQ(WriteAll(*tree, room), one) << room;
    delete tree;
  }
  delete whole;
}

// A copy, a length or a tag that could not be allocated is refused with
// ERROR_NOT_ENOUGH_MEMORY: the tree is never written with an empty run in
// place of the real bytes.
TEST(DerNodes, RunsWithoutMemoryAreRefused) {
  const Bytes content = {0x01, 0x02, 0x03};
  // The argument picks which coming allocation fails, counted from this call: 1 is the next one, 2
  // the one after it, and 0 switches the failure off.
  PlatFailAllocation(1);
  SetLastError(0);
  DerBytes copy(content.data(), DWORD(content.size()), true);
  EXPECT_FALSE(copy.Valid());
  EXPECT_EQ(copy.Length(), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
  PlatFailAllocation(1);
  // Even a copy of no bytes allocates, so its failure must show in Valid, as the length of 0 looks
  // the same either way.
  DerBytes empty(nullptr, 0, true);
  EXPECT_FALSE(empty.Valid());
  PlatFailAllocation(2);  // the node is made, its copy is not
  EXPECT_EQ(EncodeDerLength(300), nullptr);
  // Made before the failure is armed, so that its construction cannot use up the count meant for
  // SetTag.
  DerElement element;
  PlatFailAllocation(2);
  EXPECT_FALSE(element.SetTag(0x04));
  PlatFailAllocation(0);
  DerBytes whole(content.data(), DWORD(content.size()), true);
  EXPECT_TRUE(whole.Valid());
  EXPECT_EQ(WriteAll(whole, 8), content);
}

// Chunk framing: headers written by hand from the frame's table, chunk
// boundaries under every way of cutting the input, growth failures.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "block_stream.h"
#include "machine_root.h"

using namespace qxblock;
using Bytes = std::vector<BYTE>;

namespace {

// The fixed seed makes each run use the same bytes, and a shorter pattern is a prefix of a longer
// one with the same seed.
Bytes Pattern(size_t n, unsigned seed = 1) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto &v : b) v = BYTE(rng());
  return b;
}

struct Chunk {
  DWORD type;
  Bytes payload;
};

// Splits a framed stream; fails the test on a malformed header.
std::vector<Chunk> Split(const Bytes &stream) {
  std::vector<Chunk> chunks;
  size_t at = 0;
  while (at < stream.size()) {
    EXPECT_GE(stream.size() - at, 8u);
    // EXPECT only records a failure and goes on, so the break is needed to keep the header reads
    // inside the stream.
    if (stream.size() - at < 8) break;
    EXPECT_EQ(stream[at], 0x00);
    EXPECT_EQ(stream[at + 1], 0x08);
    DWORD type = DWORD(stream[at + 2]) << 8 | stream[at + 3];
    DWORD length = DWORD(stream[at + 4]) << 24 | DWORD(stream[at + 5]) << 16 | DWORD(stream[at + 6]) << 8 |
                   stream[at + 7];
    EXPECT_LE(length, stream.size() - at - 8);
    // Same here: a length running past the end must not reach the iterators below.
    if (length > stream.size() - at - 8) break;
    chunks.push_back({type, Bytes(stream.begin() + long(at) + 8, stream.begin() + long(at + 8 + length))});
    at += 8 + length;
  }
  return chunks;
}

// Drives a writer as a consumer would and joins all that it hands out in stream, so that tests can
// compare whole streams; lastCount shows what the latest call alone gave.
class Collector {
public:
  ChunkWriter writer;
  Bytes stream;
  DWORD lastCount = 0;

  void Start() { ASSERT_EQ(Call([&](BYTE **o, DWORD *n) { return writer.Start(o, n); }), 0); }
  INT Write(const BYTE *data, DWORD n) {
    return Call([&](BYTE **o, DWORD *c) { return writer.Write(data, n, o, c); });
  }
  INT Write(const Bytes &data) { return Write(data.data(), DWORD(data.size())); }
  INT Flush() { return Call([&](BYTE **o, DWORD *c) { return writer.Flush(o, c); }); }

private:
  template <class F> INT Call(F f) {
    BYTE *out = nullptr;
    // A start value that no test expects shows that the writer sets the count itself, even when it
    // hands out nothing.
    DWORD count = 0xDEAD;
    INT rc = f(&out, &count);
    lastCount = count;
    // Copied at once, because the next call on the writer overwrites or moves these bytes.
    if (count) stream.insert(stream.end(), out, out + count);
    return rc;
  }
};

} // namespace

TEST(ChunkHeader, BytesAndNullDestination) {
  BYTE h[8];
  // This length is above the payload limit: the function writes the 32 bits it is given and checks
  // no limit.
  ASSERT_EQ(WriteChunkHeader(0x0080, 0x0001FFF8, h), 0);
  EXPECT_EQ(Bytes(h, h + 8), (Bytes{0x00, 0x08, 0x00, 0x80, 0x00, 0x01, 0xFF, 0xF8}));
  // Six different bytes, so that a swapped or dropped one shows.
  ASSERT_EQ(WriteChunkHeader(0xABCD, 0x12345678, h), 0);
  EXPECT_EQ(Bytes(h, h + 8), (Bytes{0x00, 0x08, 0xAB, 0xCD, 0x12, 0x34, 0x56, 0x78}));
  EXPECT_EQ(WriteChunkHeader(1, 0, nullptr), -1);
}

TEST(ChunkWriter, OneFullChunkIsHandedOutAtOnce) {
  Collector c;
  c.writer.SetType(kChunkEncryptedContent);
  c.Start();
  EXPECT_EQ(c.lastCount, 0u);
  Bytes data = Pattern(65528);
  ASSERT_EQ(c.Write(data), 0);
  ASSERT_EQ(c.lastCount, 65536u);
  EXPECT_EQ(Bytes(c.stream.begin(), c.stream.begin() + 8), (Bytes{0x00, 0x08, 0x00, 0x80, 0x00, 0x00, 0xFF, 0xF8}));
  EXPECT_EQ(Bytes(c.stream.begin() + 8, c.stream.end()), data);
  // The chunk was completed by Write, so Flush has no rest and adds no empty chunk.
  ASSERT_EQ(c.Flush(), 0);
  EXPECT_EQ(c.lastCount, 0u);
}

TEST(ChunkWriter, RestGoesOutAtFlush) {
  Collector c;
  c.writer.SetType(kChunkEncryptedContent);
  c.Start();
  Bytes data = Pattern(65538);
  ASSERT_EQ(c.Write(data.data(), 65528), 0);
  EXPECT_EQ(c.lastCount, 65536u);
  ASSERT_EQ(c.Write(data.data() + 65528, 10), 0);
  EXPECT_EQ(c.lastCount, 0u);
  ASSERT_EQ(c.Flush(), 0);
  // 8 header bytes and the 10 bytes of rest; the header carries 0x0A, not the limit.
  ASSERT_EQ(c.lastCount, 18u);
  EXPECT_EQ(Bytes(c.stream.end() - 18, c.stream.end() - 10), (Bytes{0x00, 0x08, 0x00, 0x80, 0x00, 0x00, 0x00, 0x0A}));
  auto chunks = Split(c.stream);
  ASSERT_EQ(chunks.size(), 2u);
  Bytes joined = chunks[0].payload;
  joined.insert(joined.end(), chunks[1].payload.begin(), chunks[1].payload.end());
  EXPECT_EQ(joined, data);
}

TEST(ChunkWriter, LargeWriteGivesFullChunksAndTheRestAtFlush) {
  Collector c;
  c.writer.SetType(0x0081);
  c.Start();
  Bytes data = Pattern(200000);
  ASSERT_EQ(c.Write(data), 0);
  // 200000 bytes hold three payloads of 65528 (196584), handed out with their headers as 3 * 65536
  // = 196608; 3416 bytes stay behind.
  EXPECT_EQ(c.lastCount, 196608u);
  ASSERT_EQ(c.Flush(), 0);
  EXPECT_EQ(c.lastCount, 3416u + 8);
  auto chunks = Split(c.stream);
  ASSERT_EQ(chunks.size(), 4u);
  Bytes joined;
  for (size_t i = 0; i < chunks.size(); ++i) {
    EXPECT_EQ(chunks[i].type, 0x0081u);
    EXPECT_EQ(chunks[i].payload.size(), i < 3 ? 65528u : 3416u);
    joined.insert(joined.end(), chunks[i].payload.begin(), chunks[i].payload.end());
  }
  EXPECT_EQ(joined, data);
}

TEST(ChunkWriter, SingleBytesFillOneChunk) {
  Collector c;
  c.writer.SetType(0x0080);
  c.Start();
  Bytes data = Pattern(65529);
  // One byte short of a full payload: each call must keep its byte and hand out nothing.
  for (size_t i = 0; i < 65527; ++i) {
    ASSERT_EQ(c.Write(&data[i], 1), 0);
    ASSERT_EQ(c.lastCount, 0u) << i;
  }
  ASSERT_EQ(c.Write(&data[65527], 1), 0);
  EXPECT_EQ(c.lastCount, 65536u);
  // The first byte after a full chunk opens a new one, which Flush closes as 8 + 1 = 9 bytes.
  ASSERT_EQ(c.Write(&data[65528], 1), 0);
  EXPECT_EQ(c.lastCount, 0u);
  ASSERT_EQ(c.Flush(), 0);
  EXPECT_EQ(c.lastCount, 9u);
  auto chunks = Split(c.stream);
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[1].payload, Bytes{data[65528]});
}

TEST(ChunkWriter, FlushAfterStartGivesNothing) {
  Collector c;
  c.Start();
  ASSERT_EQ(c.Flush(), 0);
  EXPECT_EQ(c.lastCount, 0u);
  // Nothing started at all: no buffer, nothing handed out.
  ChunkWriter fresh;
  BYTE *out = nullptr;
  // Any value but 0, so that the 0 below must come from Flush.
  DWORD n = 7;
  EXPECT_EQ(fresh.Flush(&out, &n), 0);
  EXPECT_EQ(n, 0u);
}

TEST(ChunkWriter, PayloadLimit) {
  ChunkWriter w;
  EXPECT_EQ(w.GetMaxPayload(), 65528u);
  w.SetMaxPayload(100000);
  EXPECT_EQ(w.GetMaxPayload(), 65528u);
  w.SetMaxPayload(0);
  EXPECT_EQ(w.GetMaxPayload(), 1u);
  EXPECT_EQ(w.GetType(), 0u);

  Collector c;
  c.writer.SetMaxPayload(5);
  c.writer.SetType(9);
  c.Start();
  ASSERT_EQ(c.Write(Pattern(12)), 0);
  // With a payload of 5, 12 bytes complete two chunks of 13 bytes each, 26 in all, and leave 2 for
  // Flush.
  EXPECT_EQ(c.lastCount, 26u);
  ASSERT_EQ(c.Flush(), 0);
  auto chunks = Split(c.stream);
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[2].payload.size(), 2u);
}

// However the input is cut, the stream is the same; a type changed between
// Flush and Start opens a run of the new type in the same buffer.
TEST(ChunkWriter, RandomCutsGiveTheSameStream) {
  Bytes data = Pattern(300000, 7);
  Bytes reference;
  {
    // The reference comes from one Write for the whole input, the simplest way through the writer.
    Collector c;
    c.writer.SetType(0x80);
    c.Start();
    ASSERT_EQ(c.Write(data), 0);
    ASSERT_EQ(c.Flush(), 0);
    // The type goes into a header when its chunk is completed, not when it is begun. Changed
    // before Flush, it would relabel the unfinished chunk.
    c.writer.SetType(0x81);
    c.Start();
    ASSERT_EQ(c.Write(data.data(), 70000), 0);
    ASSERT_EQ(c.Flush(), 0);
    reference = c.stream;
  }
  std::mt19937 rng(3);
  for (int round = 0; round < 5; ++round) {
    Collector c;
    c.writer.SetType(0x80);
    c.Start();
    for (size_t at = 0; at < data.size();) {
      // The first two rounds cut below 300 bytes, so that most calls complete nothing; the others
      // reach 139999, enough for one call to complete two chunks. A cut can also be 0 bytes long.
      size_t n = std::min<size_t>(data.size() - at, rng() % (round < 2 ? 300 : 140000));
      ASSERT_EQ(c.Write(data.data() + at, DWORD(n)), 0);
      at += n;
    }
    ASSERT_EQ(c.Flush(), 0);
    c.writer.SetType(0x81);
    c.Start();
    ASSERT_EQ(c.Write(data.data(), 70000), 0);
    ASSERT_EQ(c.Flush(), 0);
    ASSERT_EQ(c.stream, reference) << round;
  }
  auto chunks = Split(reference);
  // 300000 bytes give four full chunks and one of 37888, the 70000 after them one full chunk and
  // one of 4472.
  ASSERT_EQ(chunks.size(), 7u);
  for (size_t i = 0; i < chunks.size(); ++i) EXPECT_EQ(chunks[i].type, i < 5 ? 0x80u : 0x81u);
  EXPECT_EQ(chunks[4].payload.size(), 300000u - 4 * 65528u);
  EXPECT_EQ(chunks[6].payload.size(), 70000u - 65528u);
}

// Tests that limit the memory to be had; each sets the limit back to 0 before it ends, so that
// later allocations succeed.
class ChunkWriterMemory : public qxtest::MachineRootTest {};

TEST_F(ChunkWriterMemory, GrowthFailureStillHandsOutCompletedChunks) {
  Collector c;
  c.writer.SetType(0x80);
  c.Start();
  // The buffer holds one chunk (and a little); a second cannot be had.
  PlatSetMemoryLimit(100000);
  Bytes data = Pattern(65528 * 2 + 5);
  // Start reserved 65528 + 16 = 65544 bytes, enough for the first chunk. The second needs 131072,
  // for which Reserve asks double the capacity, 131088, and is refused. The first chunk must come
  // out in spite of the -1.
  EXPECT_EQ(c.Write(data), -1);
  EXPECT_EQ(c.lastCount, 65536u);
  PlatSetMemoryLimit(0);
  // The writer goes on from where it stopped.
  ASSERT_EQ(c.Write(data.data() + 65528, 65528 + 5), 0);
  ASSERT_EQ(c.Flush(), 0);
  auto chunks = Split(c.stream);
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[2].payload.size(), 5u);
}

TEST_F(ChunkWriterMemory, StartWithoutMemoryFails) {
  ChunkWriter w;
  PlatSetMemoryLimit(1000);
  BYTE *out = nullptr;
  DWORD n = 5;
  // Cleared first, so that the error read below is the one that Start left.
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(w.Start(&out, &n), -1);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_EQ(n, 0u);
  BYTE one = 1;
  // Write reserves for itself and does not rely on Start having succeeded, so it fails in the same
  // way instead of writing to a null buffer.
  EXPECT_EQ(w.Write(&one, 1, &out, &n), -1);
  EXPECT_EQ(n, 0u);
  PlatSetMemoryLimit(0);
}

TEST(StreamStage, ReserveKeepsContentAndDoubles) {
  // Derives from the base to read its protected capacity; no writer is involved.
  struct Probe : StreamStage {
    DWORD Capacity() const { return capacity_; }
  } s;
  BYTE *p = s.Reserve(0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(s.Capacity(), 1u);
  p = s.Reserve(10);
  // Doubled from 1 until 10 fits: 2, 4, 8, 16.
  EXPECT_EQ(s.Capacity(), 16u);
  std::memcpy(p, "0123456789", 10);
  p = s.Reserve(100);
  // From 16 by way of 32 and 64 to 128; the ten bytes must have moved along.
  EXPECT_EQ(s.Capacity(), 128u);
  EXPECT_EQ(std::memcmp(p, "0123456789", 10), 0);
  // A request that already fits gives the same buffer back, so pointers into it stay good.
  EXPECT_EQ(s.Reserve(50), p);
}

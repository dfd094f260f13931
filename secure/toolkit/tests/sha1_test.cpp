/*
 * Checks the SHA-1 code against published digests and OpenSSL, first on the context directly, then
 * through the method table and the algorithm object API. The Digest helper forces one of the
 * compression forms and cuts the input into pieces, so that the forms and the buffering between
 * updates are tested together. Other tests inject a processor probe to see which form is chosen,
 * and move a half-finished digest from one object to another.
 */
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "api.h"
#include "codes.h"
#include "digest.h"
#include "processor.h"
#include "sha1.h"

using namespace qxcrypto;

namespace {

std::string Hex(const uint8_t *p, size_t n) {
  static const char *digits = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

std::string OpenSslSha1(const uint8_t *p, size_t n) {
  uint8_t d[20];
  SHA1(p, n, d);
  return Hex(d, 20);
}

// RandomLengthsAndCutsMatchOpenSsl indexes this with round % 4, so a change in the number of
// entries must be carried over there.
const Sha1Form kForms[] = {kSha1FormRotate, kSha1FormInterleaved, kSha1FormExpanded, kSha1FormScheduled};

// Digest of data fed in pieces of the given sizes (cycled), with one form.
std::string Digest(Sha1Form form, const uint8_t *data, size_t n, std::vector<size_t> pieces = {}) {
  Sha1Context c;
  Sha1Init(&c);
  // Must come after Sha1Init, which sets the form from the processor class and would overwrite
  // this choice.
  c.compress = form;
  size_t done = 0, k = 0;
  while (done < n) {
    // Without pieces the data goes in as one update. With {130, 3} and 1000 bytes, seven rounds of
    // 133 take 931 bytes and the last step is cut from 130 to 69. At least one piece must be
    // non-zero, or the loop would not end.
    size_t step = pieces.empty() ? n - done : std::min(pieces[k++ % pieces.size()], n - done);
    Sha1Update(&c, data + done, uint32_t(step));
    done += step;
  }
  uint8_t out[20];
  Sha1Final(&c, out);
  return Hex(out, 20);
}

std::string Digest(Sha1Form form, const std::string &s, std::vector<size_t> pieces = {}) {
  return Digest(form, reinterpret_cast<const uint8_t *>(s.data()), s.size(), pieces);
}

TEST(Sha1, PublishedVectorsThroughEveryForm) {
  const std::string million(1000000, 'a');
  for (Sha1Form form : kForms) {
    SCOPED_TRACE(form);
    EXPECT_EQ(Digest(form, "abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Digest(form, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    // With no data the loop in Digest makes no update, so this covers a final straight after the
    // init.
    EXPECT_EQ(Digest(form, ""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(Digest(form, million, {1, 7, 63, 64, 65, 1000, 4093}), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
  }
}

TEST(Sha1, PaddingBoundariesMatchOpenSsl) {
  std::vector<uint8_t> data(200);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + 3);
  // Padding needs one marker byte and eight length bytes. 55 bytes still fit one block (55 + 9 =
  // 64) while 56 spill into a second; 119 and 120 are the same edge one block later.
  for (size_t n : {54, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129}) {
    for (Sha1Form form : kForms)
      EXPECT_EQ(Digest(form, data.data(), n), OpenSslSha1(data.data(), n)) << n << " bytes, form " << form;
  }
}

TEST(Sha1, UnalignedInputGivesTheSameDigest) {
  std::vector<uint8_t> buffer(1000 + 8);
  for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = uint8_t(i ^ (i >> 3));
  for (Sha1Form form : kForms) {
    std::vector<uint8_t> aligned(buffer.begin() + 1, buffer.begin() + 1 + 1000);
    // Taken anew for each form, because the loop below overwrites the buffer and the next form
    // therefore starts from shifted bytes.
    std::string expected = OpenSslSha1(aligned.data(), 1000);
    for (size_t offset = 0; offset < 4; ++offset) {
      // Offsets 0 to 3 cover the positions within a 32-bit word; the eight spare bytes in the
      // buffer leave room for the shift.
      std::memmove(buffer.data() + offset, aligned.data(), 1000);
      EXPECT_EQ(Digest(form, buffer.data() + offset, 1000, {130, 3}), expected) << "offset " << offset;
    }
  }
}

TEST(Sha1, RandomLengthsAndCutsMatchOpenSsl) {
  // The fixed seed repeats the same lengths, data and cuts on each run, so a failure can be
  // reproduced.
  std::mt19937 rng(1234);
  for (int round = 0; round < 60; ++round) {
    size_t n = rng() % 3000;
    std::vector<uint8_t> data(n);
    for (auto &b : data) b = uint8_t(rng());
    // The added 1 keeps the pieces non-zero, which Digest needs in order to advance.
    std::vector<size_t> pieces = {1 + rng() % 100, 1 + rng() % 200, 1 + rng() % 7};
    Sha1Form form = kForms[round % 4];
    EXPECT_EQ(Digest(form, data.data(), n, pieces), OpenSslSha1(data.data(), n)) << n << " bytes";
  }
}

TEST(Sha1, ContextStartsAgainAfterFinal) {
  Sha1Context c;
  Sha1Init(&c);
  uint8_t out[20];
  Sha1Update(&c, reinterpret_cast<const uint8_t *>("garbage before"), 14);
  Sha1Final(&c, out);
  // There is no Sha1Init before this update: Sha1Final has to leave the context ready for a new
  // message, with nothing of the first one left in it.
  Sha1Update(&c, reinterpret_cast<const uint8_t *>("abc"), 3);
  Sha1Final(&c, out);
  EXPECT_EQ(Hex(out, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

// Injected processor answering one family of one vendor.
uint32_t fakeFamilyEax = 0, fakeVendorEdx = 0;
// A zero family stands for a processor without CPUID and answers 3. Otherwise the highest leaf is
// 1 and the extended leaves read as zero, so the class depends on family and vendor alone.
uint32_t FamilyProbe(uint32_t leaf, uint32_t out[4]) {
  if (leaf == 0xFFFFFFFFu) return fakeFamilyEax ? 5 : 3;
  out[0] = out[1] = out[2] = out[3] = 0;
  if (leaf == 0) { out[0] = 1; out[3] = fakeVendorEdx; }
  if (leaf == 1) out[0] = fakeFamilyEax;
  return leaf;
}

TEST(Sha1, FormChosenByProcessorClass) {
  struct Case { uint32_t eax, vendor; Sha1Form form; };
  const uint32_t amd = 0x69746E65u, intel = 0x49656E69u;
  const Case cases[] = {{0, 0, kSha1FormRotate},                 // AC fixed: class 3
                        {6u << 8, intel, kSha1FormInterleaved},  // class 6
                        {15u << 8, intel, kSha1FormInterleaved}, // class 7
                        {6u << 8, amd, kSha1FormExpanded},       // 0x17
                        {15u << 8, amd, kSha1FormExpanded},      // 0x28
                        {5u << 8, intel, kSha1FormScheduled}};   // class 5
  for (const Case &c : cases) {
    fakeFamilyEax = c.eax;
    fakeVendorEdx = c.vendor;
    // Has to follow the two assignments and precede Sha1Init: it drops the class kept from the
    // previous case, which would otherwise decide the form again.
    CpuSetProbe(FamilyProbe);
    Sha1Context ctx;
    Sha1Init(&ctx);
    EXPECT_EQ(ctx.compress, uint32_t(c.form)) << "class " << CpuClass();
    Sha1Update(&ctx, reinterpret_cast<const uint8_t *>("abc"), 3);
    uint8_t out[20];
    Sha1Final(&ctx, out);
    EXPECT_EQ(Hex(out, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
  }
  // The probe is global, so it is reset here for the tests that run later in the same process.
  CpuSetProbe(nullptr);
}

TEST(Sha1, MethodFinalRefusesSmallRoom) {
  Sha1Context c;
  Sha1MethodTable.init(&c, nullptr, &Sha1Method, nullptr, nullptr);
  Sha1MethodTable.update(&c, reinterpret_cast<const uint8_t *>("abc"), 3, nullptr);
  uint8_t out[20];
  std::memset(out, 0xCC, sizeof out);
  // An arbitrary value that is no digest length, so the check below can tell that a refused final
  // did not write it.
  uint32_t n = 77;
  // One byte short of the 20 needed. The refusal must come before the padding is added, or the
  // second final could not give the right digest.
  EXPECT_EQ(Sha1MethodTable.final(&c, out, &n, 19, nullptr), 10);
  EXPECT_EQ(n, 77u);
  EXPECT_EQ(out[0], 0xCC);
  // Nothing was lost: the running digest finishes with enough room.
  EXPECT_EQ(Sha1MethodTable.final(&c, out, &n, 20, nullptr), 0);
  EXPECT_EQ(n, 20u);
  EXPECT_EQ(Hex(out, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

// ------------------------------------------------------------ through the API

struct Object {
  AlgorithmObject *alg = nullptr;
  // EXPECT rather than ASSERT, because a fatal assertion returns from the function and cannot be
  // used in a constructor.
  Object() { EXPECT_EQ(AlgNew(&alg), kOk); }
  ~Object() { AlgFree(&alg); }
};

TEST(Sha1Api, DigestObjectAndSmallRoom) {
  Object o;
  ASSERT_EQ(AlgSetInfo(o.alg, Sha1InfoType, nullptr), kOk);
  ASSERT_EQ(AlgDigestInit(o.alg, nullptr, MacChooser, nullptr), kOk);
  EXPECT_EQ(o.alg->state & kStateDirectDigestMask, kStateDirectDigest);
  ASSERT_EQ(AlgDigestUpdate(o.alg, reinterpret_cast<const uint8_t *>("ab"), 2, nullptr), kOk);
  ASSERT_EQ(AlgDigestUpdate(o.alg, reinterpret_cast<const uint8_t *>("c"), 1, nullptr), kOk);
  // A null pointer with a non-zero length is refused without disturbing the digest, which still
  // ends as that of "abc".
  EXPECT_EQ(AlgDigestUpdate(o.alg, nullptr, 1, nullptr), kErrNullData);
  uint8_t out[20];
  uint32_t n = 0;
  // The API has its own code for small room, where the method table returns 10, and the final can
  // likewise be repeated.
  EXPECT_EQ(AlgDigestFinal(o.alg, out, &n, 19, nullptr), kErrOutputTooSmall);
  ASSERT_EQ(AlgDigestFinal(o.alg, out, &n, 20, nullptr), kOk);
  EXPECT_EQ(n, 20u);
  EXPECT_EQ(Hex(out, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(Sha1Api, SecondDigestTypeHasNoMethod) {
  Object o;
  ASSERT_EQ(AlgSetInfo(o.alg, Md5IdInfoType, nullptr), kOk);
  // The type itself is accepted by AlgSetInfo; the failure appears only here, when MacChooser
  // offers no method for it.
  EXPECT_EQ(AlgDigestInit(o.alg, nullptr, MacChooser, nullptr), kErrNoMethod);
}

TEST(Sha1Api, StateExportAndImportContinueTheDigest) {
  const std::string message(300, 'q');
  const uint8_t *m = reinterpret_cast<const uint8_t *>(message.data());
  Object first;
  ASSERT_EQ(AlgSetInfo(first.alg, Sha1InfoType, nullptr), kOk);
  ASSERT_EQ(AlgDigestInit(first.alg, nullptr, MacChooser, nullptr), kOk);
  // 100 bytes are one full block and 36 left over, so the exported state has to carry a partly
  // filled block too.
  ASSERT_EQ(AlgDigestUpdate(first.alg, m, 100, nullptr), kOk);
  ByteItem state{};
  ASSERT_EQ(AlgGetDigestState(first.alg, &state), kOk);
  // Eight identifier bytes followed by 100 bytes of context, which is why the offsets below start
  // at 8.
  ASSERT_EQ(state.length, 108u);
  const uint8_t id[8] = {0x2B, 0x0E, 0x03, 0x02, 0x1A, 0, 0, 0};
  EXPECT_EQ(std::memcmp(state.data, id, 8), 0);
  uint32_t index;
  std::memcpy(&index, state.data + 8 + 92, 4);
  EXPECT_EQ(index, 0u);  // no form index leaves the object
  uint32_t countLow;
  std::memcpy(&countLow, state.data + 8 + 24, 4);
  // The count is in bytes, not bits: 100, not 800.
  EXPECT_EQ(countLow, 100u);

  // The index is altered in a copy, which leaves the first object's exported bytes as they were.
  std::vector<uint8_t> copy(state.data, state.data + state.length);
  uint32_t hostile = 0xFFFFFFF0u;  // an index from outside is never run
  std::memcpy(copy.data() + 8 + 92, &hostile, 4);
  ByteItem imported{copy.data(), uint32_t(copy.size())};
  Object second;
  // The second object needs no AlgSetInfo or AlgDigestInit: this call takes the type and the
  // chooser and leaves it ready for updates.
  ASSERT_EQ(AlgSetDigestState(second.alg, Sha1InfoType, &imported, MacChooser, nullptr), kOk);
  ASSERT_EQ(AlgDigestUpdate(second.alg, m + 100, 200, nullptr), kOk);
  uint8_t out[20];
  uint32_t n = 0;
  ASSERT_EQ(AlgDigestFinal(second.alg, out, &n, 20, nullptr), kOk);
  EXPECT_EQ(Hex(out, 20), OpenSslSha1(m, 300));
}

TEST(Sha1Api, StateImportRefusesForeignItems) {
  std::vector<uint8_t> item(108, 0);
  const uint8_t sha1Id[8] = {0x2B, 0x0E, 0x03, 0x02, 0x1A, 0, 0, 0};
  std::memcpy(item.data(), sha1Id, 8);
  struct Case { InfoTypeFunction type; size_t length; };
  // The identifier is right for SHA-1, so each case breaks one condition: a different type at the
  // right length, then one byte too few and one too many.
  for (Case c : {Case{Md5IdInfoType, 108}, Case{Sha1InfoType, 107}, Case{Sha1InfoType, 109}}) {
    Object o;
    std::vector<uint8_t> bytes = item;
    bytes.resize(c.length);
    ByteItem in{bytes.data(), uint32_t(bytes.size())};
    EXPECT_EQ(AlgSetDigestState(o.alg, c.type, &in, MacChooser, nullptr), kErrBadInfo);
    EXPECT_EQ(o.alg->info.count, 0u);  // nothing attached on a refused item
  }
}

} // namespace

// The encrypted job stream through the library's exports, read back by the
// OpenSSL verifier.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "codes.h"
#include "secdat_module.h"
#include "stream_verifier.h"
#include "toolkit_wrappers.h"

using namespace qxsectest;

namespace {

// Encrypts jobs through the exported functions and has VerifyStream decrypt and check the result
// with the password and algorithm used. A handle goes through create, init, any number of updates,
// end and destroy, and may start another stream with a new init. Each of init, update and end can
// hand back output through a pointer and a count, which the tests append before the next call. The
// decrypted text is one mode byte, a 16-byte check string and the job; kDefaultCheck is the check
// string expected when no valid setting replaces it.
const Bytes kDefaultCheck = Text("VarnothSecureJob");

CryptoSetting Setting(DWORD algorithm, DWORD mode, const char *password) {
  CryptoSetting s{};
  s.Algorithm = algorithm;
  s.Mode = mode;
  // At most the field's 16 bytes are copied. A shorter password is ended by the zeros set above;
  // one of 16 characters would have no terminator.
  std::memcpy(s.Password, password, strnlen(password, sizeof s.Password));
  return s;
}

Bytes Job(size_t n, unsigned seed) {
  // A fixed seed makes the job repeatable, so tests can compare streams made from the same bytes.
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto &v : b) v = uint8_t(rng());
  return b;
}

class JobStreamTest : public SecDatTest {
protected:
  // One job through the exports, its data cut at random (maxCut 0: one piece).
  Bytes Encrypt(CryptoSetting setting, const Bytes &job, unsigned seed = 1, size_t maxCut = 0) {
    void *h = create();
    EXPECT_NE(h, nullptr);
    Bytes stream;
    BYTE *out = nullptr;
    DWORD n = 0;
    EXPECT_EQ(init(h, &setting, &out, &n), 0);
    Append(stream, out, n);
    std::mt19937 rng(seed);
    // With maxCut 0 an empty job still gets one update of 0 bytes; with a positive maxCut it gets
    // none, and end follows init directly.
    for (size_t at = 0; at < job.size() || (at == 0 && maxCut == 0);) {
      // A random piece may be 0 bytes long, so empty updates in the middle of a job are covered
      // too.
      size_t piece = maxCut ? std::min<size_t>(job.size() - at, rng() % (maxCut + 1)) : job.size();
      EXPECT_EQ(update(h, job.data() + at, DWORD(piece), &out, &n), 0);
      Append(stream, out, n);
      at += piece;
      // Without this an empty job in one piece would loop for ever, as its position stays at 0.
      if (maxCut == 0) break;
    }
    EXPECT_EQ(end(h, &out, &n), 0);
    Append(stream, out, n);
    EXPECT_EQ(destroy(h), 1);
    return stream;
  }
  static void Append(Bytes &stream, const BYTE *out, DWORD n) {
    // With a count of 0 the pointer is not looked at.
    if (n) stream.insert(stream.end(), out, out + n);
  }
  static void SetCheckString(const WCHAR *value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, TEXT("SOFTWARE\\Varnoth\\qxsecdat"), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size is in bytes and includes the terminator: 16 two-byte characters give 34.
    DWORD bytes = DWORD((std::char_traits<WCHAR>::length(value) + 1) * sizeof(WCHAR));
    ASSERT_EQ(RegSetValueExW(key, TEXT("CheckString"), 0, REG_SZ, reinterpret_cast<const BYTE *>(value), bytes),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
};

} // namespace

// Every algorithm and the sizes around block and chunk edges, with the job
// cut at random: the verifier reads it all back.
TEST_F(JobStreamTest, EveryAlgorithmAndSizeVerifies) {
  // Indexed by algorithm minus 1; the lengths differ with the block and key sizes.
  const size_t headerSize[] = {116, 117, 134}, trailerSize[] = {174, 183, 199};
  Bytes password = Text("4x9k2m");
  for (int alg = 1; alg <= 3; ++alg) {
    const CipherShape &shape = ShapeOf(alg);
    // The job follows 17 bytes of mode and check string. 6 and 7 bytes make 23 and 24, on either
    // side of an 8-byte block edge, and 65511 makes 65528, the payload of one full chunk.
    for (size_t size : {0u, 6u, 7u, 65511u, 200000u}) {
      SCOPED_TRACE(testing::Message() << "algorithm " << alg << ", " << size << " bytes");
      Bytes job = Job(size, unsigned(size + alg));
      Bytes stream = Encrypt(Setting(alg, 2, "4x9k2m"), job, unsigned(size), size > 100 ? 40000 : 3);
      DecodedStream d = VerifyStream(stream, password, alg);
      ASSERT_TRUE(d.ok);
      EXPECT_EQ(d.header.size(), headerSize[alg - 1]);
      EXPECT_EQ(d.trailer.size(), trailerSize[alg - 1]);
      EXPECT_EQ(d.trailerChunks, 1u);
      // Padding adds at least one byte, so a text that already fits gains a whole block: with
      // 8-byte blocks 23 becomes 24, but 24 becomes 32.
      EXPECT_EQ(d.ciphertext.size(), (17 + size) / shape.block * shape.block + shape.block);
      // Header and ciphertext share the content chunks, so their sum is divided by 65528 and
      // rounded up. 200000 bytes under algorithm 2 give 117 + 200032 = 200149, which takes 4
      // chunks.
      EXPECT_EQ(d.contentChunks, (d.header.size() + d.ciphertext.size() + 65527) / 65528);
      ASSERT_EQ(d.plaintext.size(), 17 + size);
      EXPECT_EQ(d.plaintext[0], 2);
      EXPECT_EQ(Bytes(d.plaintext.begin() + 1, d.plaintext.begin() + 17), kDefaultCheck);
      EXPECT_TRUE(Bytes(d.plaintext.begin() + 17, d.plaintext.end()) == job);
    }
  }
}

// The verifier is not blind: one flipped bit in a chunk header, the header,
// the ciphertext, the MAC or the end chunk is caught.
Bytes g_tampered;
TEST_F(JobStreamTest, VerifierCatchesTampering) {
  Bytes stream = Encrypt(Setting(2, 1, "pw"), Job(100, 1));
  // The unchanged stream must pass first, so that each later failure can be put down to the
  // flipped bit.
  ASSERT_TRUE(VerifyStream(stream, Text("pw"), 2).ok);
  // The first chunk header is 8 bytes, so 1 lies in it and 9 in the 117-byte header behind it; 8 +
  // 117 + 5 lies in the ciphertext. The end chunk is the last 8 bytes: size - 3 falls in it and
  // size - 10 just before it.
  for (size_t at : {size_t(1), size_t(9), size_t(8 + 117 + 5), stream.size() - 10, stream.size() - 3}) {
    g_tampered = stream;
    g_tampered[at] ^= 0x01;
    // Passes only if the verifier reports exactly one failure and its text contains "stream: ", so
    // it has to stop at the first thing it finds.
    EXPECT_NONFATAL_FAILURE(VerifyStream(g_tampered, Text("pw"), 2), "stream: ");
  }
}

TEST_F(JobStreamTest, EmptyAes128JobHasItsDocumentedSize) {
  Bytes stream = Encrypt(Setting(2, 1, "abcd"), {});
  // Three chunk headers of 8 bytes, 149 of content (117 of header and 32 of ciphertext for the 17
  // bytes) and a trailer of 183: 24 + 149 + 183 = 356.
  EXPECT_EQ(stream.size(), 356u);
  ASSERT_GE(stream.size(), 8u + 149);
  EXPECT_EQ(Bytes(stream.begin(), stream.begin() + 8), Hex("0008 0080 00000095"));
  // The trailer chunk starts at 8 + 149 = 157, and its length 0xB7 is 183.
  EXPECT_EQ(Bytes(stream.begin() + 157, stream.begin() + 165), Hex("0008 0081 000000B7"));
  EXPECT_EQ(Bytes(stream.end() - 8, stream.end()), Hex("0008 0001 00000000"));
  // AES-256: the outer length in the long form.
  Bytes wide = Encrypt(Setting(3, 1, "abcd"), {});
  // 0x83 is 131, which with these three bytes makes up the 134-byte AES-256 header.
  EXPECT_EQ(Bytes(wide.begin() + 8, wide.begin() + 11), Hex("308183"));
  // Triple-DES: 6 bytes fit the pad of 23, 7 take a whole pad block.
  EXPECT_EQ(VerifyStream(Encrypt(Setting(1, 0, "abcd"), Job(6, 1)), Text("abcd"), 1).ciphertext.size(), 24u);
  EXPECT_EQ(VerifyStream(Encrypt(Setting(1, 0, "abcd"), Job(7, 1)), Text("abcd"), 1).ciphertext.size(), 32u);
}

// With the system's random bytes fixed, the stream does not depend on how
// the job was cut; the random values are drawn salt, IV, MAC key, recipient
// salt, recipient IV.
TEST_F(JobStreamTest, CutsChangeNothingAndRandomValuesComeInOrder) {
  const BYTE pattern[] = {0x13, 0x57, 0x9B, 0xDF, 0x02, 0x46, 0x8A};
  Bytes job = Job(150000, 9);
  PlatSetRandomPattern(pattern, sizeof pattern);
  Bytes whole = Encrypt(Setting(3, 3, "pw"), job);
  for (unsigned seed : {1u, 2u}) {
    // The pattern is set again before each run so that every encryption draws the same bytes from
    // the start.
    PlatSetRandomPattern(pattern, sizeof pattern);
    // Seed 1 cuts pieces of at most 100 bytes; seed 2 allows up to 70000, so one update can span
    // more than a chunk.
    EXPECT_TRUE(Encrypt(Setting(3, 3, "pw"), job, seed, seed == 1 ? 100 : 70000) == whole) << seed;
  }
  DecodedStream d = VerifyStream(whole, Text("pw"), 3);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.contentChunks, 3u);
  // Starts the pattern over, so the reference source below draws what the stream drew.
  PlatSetRandomPattern(pattern, sizeof pattern);
  std::unique_ptr<qxsec::RandomSource> reference(qxsec::RandomSource::Create());
  ASSERT_TRUE(reference);
  auto next = [&](size_t n) {
    Bytes b(n);
    EXPECT_EQ(reference->Generate(b.data(), DWORD(n)), 0);
    return b;
  };
  // Each call moves the reference on, so the order and sizes of these five calls are themselves
  // the expectation; swapping two would compare the wrong bytes.
  EXPECT_EQ(next(32), d.contentSalt);
  EXPECT_EQ(next(16), d.contentIv);
  EXPECT_EQ(next(20), d.macKey);
  EXPECT_EQ(next(32), d.recipientSalt);
  EXPECT_EQ(next(16), d.recipientIv);
}

TEST_F(JobStreamTest, TwoJobsGetFreshRandomValues) {
  DecodedStream a = VerifyStream(Encrypt(Setting(2, 1, "samepw"), Job(10, 1)), Text("samepw"), 2);
  DecodedStream b = VerifyStream(Encrypt(Setting(2, 1, "samepw"), Job(10, 1)), Text("samepw"), 2);
  ASSERT_TRUE(a.ok && b.ok);
  EXPECT_NE(a.contentSalt, b.contentSalt);
  EXPECT_NE(a.contentIv, b.contentIv);
  EXPECT_NE(a.macKey, b.macKey);
  EXPECT_NE(a.recipientSalt, b.recipientSalt);
  EXPECT_NE(a.recipientIv, b.recipientIv);
  // Within one job the two salts must differ too, so one draw may not serve for both.
  EXPECT_NE(a.contentSalt, a.recipientSalt);
}

TEST_F(JobStreamTest, CheckStringIsASetting) {
  // The fixture has already loaded the library, so the setting has to be read after loading, and
  // again for later jobs as the values below change.
  SetCheckString(TEXT("0123456789abcdef"));
  DecodedStream d = VerifyStream(Encrypt(Setting(1, 0, "pw12"), Job(3, 1)), Text("pw12"), 1);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.plaintext[0], 0);
  EXPECT_EQ(Bytes(d.plaintext.begin() + 1, d.plaintext.begin() + 17), Text("0123456789abcdef"));
  // A value that is not 16 printable characters is ignored.
  for (const WCHAR *bad : {TEXT("0123456789abcde"), TEXT("0123456789abcdefg"), TEXT("0123456789abcd\u00e9f")}) {
    SetCheckString(bad);
    d = VerifyStream(Encrypt(Setting(1, 0, "pw12"), Job(3, 1)), Text("pw12"), 1);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(Bytes(d.plaintext.begin() + 1, d.plaintext.begin() + 17), kDefaultCheck);
  }
}

TEST_F(JobStreamTest, PasswordForms) {
  // InitEncryptionEx: exactly the given bytes, no terminator needed.
  CryptoSetting s = Setting(2, 1, "");
  // All 16 bytes of the field are filled, so only the length 12 passed below says where the
  // password ends.
  std::memcpy(s.Password, "abcdefghijklmnop", 16);
  s.AskPassword = 0x41414141;
  void *h = create();
  BYTE *out = nullptr;
  DWORD n = 0;
  Bytes stream;
  ASSERT_EQ(initEx(h, &s, 12, &out, &n), 0);
  Append(stream, out, n);
  ASSERT_EQ(end(h, &out, &n), 0);
  Append(stream, out, n);
  EXPECT_TRUE(VerifyStream(stream, Text("abcdefghijkl"), 2).ok);
  // A zero byte is part of the password too.
  std::memcpy(s.Password, "ab\0cd", 5);
  stream.clear();
  // The same handle starts a second stream after end, without being created again.
  ASSERT_EQ(initEx(h, &s, 5, &out, &n), 0);
  Append(stream, out, n);
  ASSERT_EQ(end(h, &out, &n), 0);
  Append(stream, out, n);
  EXPECT_TRUE(VerifyStream(stream, Bytes{'a', 'b', 0, 'c', 'd'}, 2).ok);
  destroy(h);

  // The longest password fills its field but for the terminator.
  s = Setting(2, 1, "");
  // Copies 15 characters and the terminator, which is where init stops reading.
  std::memcpy(s.Password, "0123456789abcde", 16);
  h = create();
  stream.clear();
  ASSERT_EQ(init(h, &s, &out, &n), 0);
  Append(stream, out, n);
  ASSERT_EQ(end(h, &out, &n), 0);
  Append(stream, out, n);
  destroy(h);
  EXPECT_TRUE(VerifyStream(stream, Text("0123456789abcde"), 2).ok);
}

// A password is read within its 16-byte field only: one without a
// terminator there, or a longer length, is refused and nothing behind the
// field is read (the record ends at the field's end, under the sanitizer).
TEST_F(JobStreamTest, PasswordOutsideItsFieldIsRefused) {
  // The allocation ends with the password field, so the members behind it do not exist here and
  // may not be touched through the pointer.
  constexpr size_t kToField = offsetof(CryptoSetting, Password) + 16;
  auto record = std::make_unique<BYTE[]>(kToField);
  std::memset(record.get(), 'x', kToField);
  auto *cut = reinterpret_cast<CryptoSetting *>(record.get());
  cut->Algorithm = 2;
  cut->Mode = 1;
  void *h = create();
  BYTE *out = nullptr;
  DWORD n = 0;
  EXPECT_EQ(init(h, cut, &out, &n), QXSEC_FAILED);
  EXPECT_EQ(initEx(h, cut, 17, &out, &n), QXSEC_FAILED);
  // 16 is the largest length accepted, and no terminator is needed as the count is given. The two
  // refusals before it leave the handle usable.
  EXPECT_EQ(initEx(h, cut, 16, &out, &n), 0);
  destroy(h);
}

TEST_F(JobStreamTest, ErrorTable) {
  CryptoSetting s = Setting(2, 1, "pw");
  BYTE *out = nullptr;
  DWORD n = 0;
  BYTE data[4] = {};
  // A null handle gives 1, while a live handle in the wrong state gives -1; destroy reports a null
  // handle with 0.
  EXPECT_EQ(init(nullptr, &s, &out, &n), 1);
  EXPECT_EQ(initEx(nullptr, &s, 2, &out, &n), 1);
  EXPECT_EQ(update(nullptr, data, 4, &out, &n), 1);
  EXPECT_EQ(end(nullptr, &out, &n), 1);
  EXPECT_EQ(destroy(nullptr), 0);

  void *h = create();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(update(h, data, 4, &out, &n), -1) << "before any init";
  EXPECT_EQ(end(h, &out, &n), -1);
  struct Case {
    DWORD algorithm, mode;
    const char *password;
    INT rc;
  } cases[] = {
      {2, 4, "pw", -1}, {0, 1, "pw", -1}, {4, 1, "pw", -1}, {2, 0xFFFFFFFF, "pw", -1},
      {2, 1, "", qxcrypto::kErrKeyRefused},  // HMAC with a key of length 0
  };
  // Algorithms outside 1 to 3 and modes above 3 fail with -1. The empty password gets past those
  // checks and fails later with the key error, so its code differs.
  for (const auto &c : cases) {
    CryptoSetting bad = Setting(c.algorithm, c.mode, c.password);
    EXPECT_EQ(init(h, &bad, &out, &n), c.rc) << c.algorithm << "/" << c.mode << "/" << c.password;
    // A failed init must leave no stream that update could write to.
    EXPECT_EQ(update(h, data, 4, &out, &n), -1) << "after a failed init";
  }
  // A good init; then a stream is ended once.
  ASSERT_EQ(init(h, &s, &out, &n), 0);
  // The init succeeds without giving any output yet; the header comes out with later calls.
  EXPECT_EQ(n, 0u);
  ASSERT_EQ(update(h, data, 4, &out, &n), 0);
  ASSERT_EQ(end(h, &out, &n), 0);
  EXPECT_EQ(end(h, &out, &n), -1);
  EXPECT_EQ(update(h, data, 4, &out, &n), -1);
  // A count that would wrap the reserve is refused without reading.
  ASSERT_EQ(init(h, &s, &out, &n), 0);
  // Adding 16 to this count already gives 0 in 32 bits. Only 4 bytes stand behind data, so the
  // refusal has to come before any read.
  EXPECT_EQ(update(h, data, 0xFFFFFFF0u, &out, &n), -1);
  EXPECT_EQ(destroy(h), 1);
}

TEST_F(JobStreamTest, SecondInitStartsAFreshStream) {
  CryptoSetting s = Setting(2, 1, "again");
  void *h = create();
  BYTE *out = nullptr;
  DWORD n = 0;
  Bytes first(70000, 0x11);
  ASSERT_EQ(init(h, &s, &out, &n), 0);
  ASSERT_EQ(update(h, first.data(), DWORD(first.size()), &out, &n), 0);
  // One full chunk comes out, 8 bytes of chunk header and 65528 of payload. The rest stays in the
  // handle, and the second init must drop it.
  EXPECT_EQ(n, 65536u);
  Bytes stream, job = Job(1000, 4);
  // Changing the algorithm means keys or buffered bytes left over from the first stream would make
  // the verification fail.
  s.Algorithm = 1;
  ASSERT_EQ(init(h, &s, &out, &n), 0);
  Append(stream, out, n);
  ASSERT_EQ(update(h, job.data(), DWORD(job.size()), &out, &n), 0);
  Append(stream, out, n);
  ASSERT_EQ(end(h, &out, &n), 0);
  Append(stream, out, n);
  destroy(h);
  DecodedStream d = VerifyStream(stream, Text("again"), 1);
  ASSERT_TRUE(d.ok);
  EXPECT_TRUE(Bytes(d.plaintext.begin() + 17, d.plaintext.end()) == job);
}

TEST_F(JobStreamTest, WithoutTheSystemRandomSourceNoStreamStarts) {
  PlatSetRandomFailure(TRUE);
  void *h = create();
  ASSERT_NE(h, nullptr);
  // The source works again before init runs, so the refusal below shows that init depends on what
  // create could obtain and does not try again.
  PlatSetRandomFailure(FALSE);
  CryptoSetting s = Setting(2, 1, "pw");
  BYTE *out = nullptr;
  DWORD n = 0;
  EXPECT_EQ(init(h, &s, &out, &n), -1);
  EXPECT_EQ(destroy(h), 1);
}

TEST_F(JobStreamTest, MemoryShortageEndsTheStream) {
  CryptoSetting s = Setting(2, 1, "pw");
  void *h = create();
  BYTE *out = nullptr;
  DWORD n = 0;
  ASSERT_EQ(init(h, &s, &out, &n), 0);
  Bytes job(300000, 0x22);
  // Set after init, so that the shortage strikes in update: the job of 300000 bytes cannot fit in
  // 100000.
  PlatSetMemoryLimit(100000);
  // Cleared first so that the error checked below must have been set by the update.
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(update(h, job.data(), DWORD(job.size()), &out, &n), -1);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_EQ(n, 0u);
  // Memory is available again, so the refusal by end comes from the stream's state and not from
  // another failed allocation.
  PlatSetMemoryLimit(0);
  EXPECT_EQ(end(h, &out, &n), -1);
  EXPECT_EQ(destroy(h), 1);
}

TEST_F(JobStreamTest, DefaultSettings) {
  CryptoSetting s;
  // The fill shows which members a call leaves alone: 0 as second argument sets the algorithm,
  // mode and password only, and 1 sets the others as well.
  std::memset(&s, 0x5A, sizeof s);
  ASSERT_EQ(defaults(&s, 0), 1);
  EXPECT_EQ(s.Algorithm, 2u);
  EXPECT_EQ(s.Mode, 1u);
  EXPECT_EQ(s.Password[0], 0);
  EXPECT_EQ(s.AskPassword, 0x5A5A5A5A);
  EXPECT_EQ(s.KeepingTime, 0x5A5A5A5Au);
  EXPECT_EQ(s.UiFlags, 0x5A5A5A5Au);
  ASSERT_EQ(defaults(&s, 1), 1);
  EXPECT_EQ(s.AskPassword, 0);
  // Hours stand in the upper 16 bits and minutes in the lower, so this is 2:00.
  EXPECT_EQ(s.KeepingTime, 0x00020000u);
  EXPECT_EQ(s.UiFlags, 0u);
  CryptoSetting before = s;
  // Moves the algorithm off its default of 2 in both records, so that writing defaults on the
  // refused call would show in the comparison.
  s.Algorithm = 3;
  before.Algorithm = 3;
  EXPECT_EQ(defaults(&s, 2), 0);
  EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);
}

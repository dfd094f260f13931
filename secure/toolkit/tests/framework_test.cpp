/*
 * Exercises the object framework behind the qxcrypto calls with small fake algorithms, key forms
 * and digest methods instead of real ciphers. Setting info on an algorithm object stores a word
 * and builds a digest handler; an init call then walks a null-terminated method list and binds the
 * first candidate that fits. Each fake method leaves a letter in its context, and the final writes
 * that letter out, so a test can see which method was chosen. The fixture owns one algorithm
 * object and one key, and after every test checks that no memory is left and that freed blocks
 * were wiped.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "api.h"
#include "codes.h"
#include "digest.h"
#include "framework.h"
#include "memory.h"
#include "recording_allocator.h"

using namespace qxcrypto;

namespace {

// ---------------------------------------------------------------- fakes

// A digest-family algorithm whose info is one 32-bit word.
int32_t SetWord(const AlgorithmInfoType *type, AlgorithmObject *object, const void *parameter) {
  // The word is copied into the object's pool because callers pass the address of a local. The
  // copy belongs to the pool before it is pushed, so a failed push needs no cleanup here.
  if (!parameter) return kErrBadInfo;
  void *copy = nullptr;
  int32_t rc = PoolAllocCopy(&object->pool, &copy, parameter, 4);
  if (rc != kOk) return rc;
  return PushInfo(object, type, copy);
}
// Builds the handler from info already stored on the object, so SetWord has to run first. A null
// return covers both missing info and a failed creation; AlgSetInfo reports the latter as
// kErrNoMemory in the allocation test.
AlgorithmHandler *MakeFakeDigest(const AlgorithmInfoType *type, AlgorithmObject *object) {
  void *info = nullptr;
  if (FindInfo(object, &info, type) != kOk) return nullptr;
  DigestHandler *h = DigestHandlerCreate(nullptr, &object->owner, type, info);
  return h ? &h->head : nullptr;
}
const InfoTypeOps kFakeOps = {SetWord, MakeFakeDigest, DeriveInfoRefused};
const AlgorithmInfoType FakeAlg = {&kFakeOps};
int32_t FakeAlgType(const AlgorithmInfoType **out) {
  *out = &FakeAlg;
  return kOk;
}

// A type that only carries data, and one derived from FakeAlg's word.
const InfoTypeOps kDataOps = {SetWord, nullptr, DeriveInfoRefused};
// With no handler maker in its ops, this type leaves an object that has info but no handler, which
// routed calls answer with kErrNoInfo.
const AlgorithmInfoType DataOnly = {&kDataOps};
int32_t DataOnlyType(const AlgorithmInfoType **out) {
  *out = &DataOnly;
  return kOk;
}
int deriveCalls = 0;
// Computes its result from the FakeAlg word, so 21 gives 42, and refuses when that word is absent.
// It hands the pool block back without pushing it; the counter lets a test prove that a second
// request is served without deriving again.
int32_t DeriveDouble(const AlgorithmInfoType *, void **out, AlgorithmObject *object) {
  ++deriveCalls;
  void *word = nullptr;
  if (FindInfo(object, &word, &FakeAlg) != kOk) return kErrInfoNotDerivable;
  void *copy = nullptr;
  int32_t rc = PoolAlloc(&object->pool, &copy, 4);
  if (rc != kOk) return rc;
  *static_cast<uint32_t *>(copy) = 2 * *static_cast<uint32_t *>(word);
  *out = copy;
  return kOk;
}
const InfoTypeOps kDerivedOps = {SetWord, nullptr, DeriveDouble};
const AlgorithmInfoType Derived = {&kDerivedOps};
int32_t DerivedType(const AlgorithmInfoType **out) {
  *out = &Derived;
  return kOk;
}
// Returns 1 and leaves the out pointer unwritten, standing for a type getter that fails.
int32_t FailingType(const AlgorithmInfoType **) { return 1; }

// Methods: each records its name in its 16-byte context; the final writes
// the name and the word parameter.
struct FakeContext {
  char name[12];
  uint32_t absorbed;
};
int32_t FakeSize(uint32_t *out, const void *, const AlgorithmMethod *, void *) {
  *out = sizeof(FakeContext);
  return 0;
}
// Letter identifies the method and InitResult is the code its init returns, so one template yields
// both working and failing methods. The context is cleared first because FakeUpdate adds to a
// running total.
template <char Letter, int InitResult>
int32_t FakeInit(void *context, const void *, const AlgorithmMethod *, void *, void *) {
  auto *c = static_cast<FakeContext *>(context);
  std::memset(c, 0, sizeof *c);
  c->name[0] = Letter;
  return InitResult;
}
int32_t FakeUpdate(void *context, const uint8_t *, uint32_t length, void *) {
  static_cast<FakeContext *>(context)->absorbed += length;
  return 0;
}
int32_t FakeFinal(void *context, uint8_t *out, uint32_t *outLength, uint32_t outSize, void *) {
  // The size is checked before the write, so a zero-size buffer is left untouched and the code 10
  // surfaces as kErrOutputTooSmall.
  if (outSize < 1) return 10;
  out[0] = uint8_t(static_cast<FakeContext *>(context)->name[0]);
  *outLength = 1;
  return 0;
}
const DigestMethodTable kTableA = {FakeSize, FakeInit<'A', 0>, FakeUpdate, FakeFinal, nullptr};
const DigestMethodTable kTableB = {FakeSize, FakeInit<'B', 0>, FakeUpdate, FakeFinal, nullptr};
const DigestMethodTable kTableFails = {FakeSize, FakeInit<'F', 3>, FakeUpdate, FakeFinal, nullptr};
const DigestMethodTable kTableFatal = {FakeSize, FakeInit<'X', 18>, FakeUpdate, FakeFinal, nullptr};

// A 16-byte key form derived from the generic key item.
int32_t SetKey16(KeyObject *, const void *) { return kErrBadInfo; }
// Asks the key for its generic item and accepts exactly 16 bytes. The result points into that
// item's data and is not a copy, so it is valid only as long as the item.
int32_t DeriveKey16(void **out, KeyObject *key) {
  void *item = nullptr;
  int32_t rc = ObtainKeyInfo(key, &item, &KeyItemTable);
  if (rc != kOk) return rc;
  auto *bytes = static_cast<ByteItem *>(item);
  if (bytes->length != 16) return kErrKeyFormUnavailable;
  *out = bytes->data;
  return kOk;
}
const KeyInfoTypeTable kKey16 = {SetKey16, DeriveKey16};
// Supplies a valid table but returns kind 2, which KeySetInfo rejects with kErrWrongFamily.
int32_t Kind2KeyType(const KeyInfoTypeTable **out) {
  *out = &kKey16;
  return 2;
}

// The fields are the info type the method serves, a direction flag, an optional key form and the
// method table. Entries sharing kTableB differ only in those selection fields, so a wrong choice
// shows up as an unexpected 'B'.
const AlgorithmMethod MethodA = {&FakeAlg, 0, nullptr, &kTableA};
const AlgorithmMethod MethodB = {&FakeAlg, 0, nullptr, &kTableB};
const AlgorithmMethod MethodEncrypting = {&FakeAlg, 1, nullptr, &kTableB};
const AlgorithmMethod MethodKeyed = {&FakeAlg, 0, &kKey16, &kTableB};
const AlgorithmMethod MethodFails = {&FakeAlg, 0, nullptr, &kTableFails};
const AlgorithmMethod MethodFatal = {&FakeAlg, 0, nullptr, &kTableFatal};
const AlgorithmMethod MethodOther = {&Sha1DigestInfoType, 0, nullptr, &kTableA};

// ---------------------------------------------------------------- fixture

class FrameworkTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(AlgNew(&alg), kOk);
    ASSERT_EQ(KeyNew(&key), kOk);
  }
  // Both objects are freed before the counts are read. AlgFree does not release an object whose
  // check fails, so a test that damages a handle must restore it first or the live count will not
  // be zero.
  void TearDown() override {
    AlgFree(&alg);
    KeyFree(&key);
    EXPECT_EQ(rec.live(), 0u);
    for (auto &f : rec.freed()) EXPECT_TRUE(f.wiped) << f.userBytes << "-byte block freed unwiped";
  }
  // The item points at a local string, which works because the key stores its own copy. A key
  // takes one such set, so call this at most once per test.
  void SetKeyBytes(uint32_t n) {
    std::string bytes(n, 'k');
    ByteItem item{reinterpret_cast<uint8_t *>(bytes.data()), n};
    ASSERT_EQ(KeySetInfo(key, KeyItemInfoType, &item), kOk);
  }
  // An ASSERT inside a helper returns from the helper only, so the calling test continues after a
  // failure here.
  void SetFake(uint32_t word = 7) { ASSERT_EQ(AlgSetInfo(alg, FakeAlgType, &word), kOk); }
  // The trailing null ends the list, so an empty argument still gives a valid array with no
  // candidates. The array is a member and stays alive until the next Init or the end of the test.
  int32_t Init(std::initializer_list<const AlgorithmMethod *> methods) {
    chooser.assign(methods.begin(), methods.end());
    chooser.push_back(nullptr);
    return AlgDigestInit(alg, key, chooser.data(), nullptr);
  }
  // Finalises the digest to read the bound method's letter, so it needs a successful Init. EXPECT
  // is used because ASSERT cannot appear in a function that returns a value; a failed final
  // normally yields a zero character.
  char Bound() {
    uint8_t out = 0;
    uint32_t n = 0;
    EXPECT_EQ(AlgDigestFinal(alg, &out, &n, 1, nullptr), kOk);
    return char(out);
  }

  qxcrypto_test::RecordingAllocator rec;
  AlgorithmObject *alg = nullptr;
  KeyObject *key = nullptr;
  std::vector<const AlgorithmMethod *> chooser;
};

// MethodEncrypting is passed over for its direction and MethodOther for its info type, so list
// order decides between A and B. A list with no fitting entry, an empty list and a null list give
// the same error.
TEST_F(FrameworkTest, ChooserOrderAndDirection) {
  SetFake();
  ASSERT_EQ(Init({&MethodEncrypting, &MethodOther, &MethodA, &MethodB}), kOk);
  EXPECT_EQ(Bound(), 'A');
  ASSERT_EQ(Init({&MethodB, &MethodA}), kOk);
  EXPECT_EQ(Bound(), 'B');
  EXPECT_EQ(Init({&MethodEncrypting, &MethodOther}), kErrNoMethod);
  EXPECT_EQ(Init({}), kErrNoMethod);
  EXPECT_EQ(AlgDigestInit(alg, key, nullptr, nullptr), kErrNoMethod);
}

// The 10-byte key makes DeriveKey16 refuse MethodKeyed, so each later list shows how one kind of
// failure affects the search.
TEST_F(FrameworkTest, FailingCandidatesAndKeyForms) {
  SetFake();
  SetKeyBytes(10);
  // The only candidate needs a 16-byte key form: its failure is the result.
  EXPECT_EQ(Init({&MethodKeyed}), kErrKeyFormUnavailable);
  // A refused key form or a failing method init moves on to the next method.
  ASSERT_EQ(Init({&MethodKeyed, &MethodFails, &MethodA}), kOk);
  EXPECT_EQ(Bound(), 'A');
  EXPECT_EQ(Init({&MethodFails}), 0x209);  // method code 3, translated
  // Method code 18 (0x20B) ends the resolution at once.
  EXPECT_EQ(Init({&MethodFatal, &MethodA}), 0x20B);
  // A failed init leaves the object not initialised.
  EXPECT_EQ(AlgDigestUpdate(alg, reinterpret_cast<const uint8_t *>("x"), 1, nullptr), kErrNotInitialised);
}

TEST_F(FrameworkTest, KeyFormFromAMatchingKey) {
  SetFake();
  SetKeyBytes(16);
  ASSERT_EQ(Init({&MethodKeyed}), kOk);
  EXPECT_EQ(Bound(), 'B');
  // The derived form was pushed on the key once.
  EXPECT_EQ(key->info.count, 2u);
  // The second init finds the 16-byte form already on the key, so the count stays at two: the
  // generic item and the derived form.
  ASSERT_EQ(Init({&MethodKeyed}), kOk);
  EXPECT_EQ(key->info.count, 2u);
}

TEST_F(FrameworkTest, RoutedCallChecks) {
  uint8_t out[4];
  uint32_t n = 0;
  EXPECT_EQ(Init({&MethodA}), kErrNoInfo);  // no info, no handler
  SetFake();
  uint32_t other = 1;
  EXPECT_EQ(AlgSetInfo(alg, FakeAlgType, &other), kErrInfoAlreadySet);
  EXPECT_EQ(AlgSetInfo(alg, DataOnlyType, &other), kErrInfoAlreadySet);
  // Info is already set here, yet the getter's failure is what gets reported, so its result is
  // examined before the already-set rule.
  EXPECT_EQ(AlgSetInfo(alg, FailingType, &other), kErrInfoTypeFailed);
  // The handler exists since SetFake, but no method is bound until Init, so update and final are
  // refused.
  EXPECT_EQ(AlgDigestUpdate(alg, out, 1, nullptr), kErrNotInitialised);
  EXPECT_EQ(AlgDigestFinal(alg, out, &n, 4, nullptr), kErrNotInitialised);
  EXPECT_EQ(AlgEncryptInit(alg, key, MacChooser, nullptr), kErrWrongFamily);
  EXPECT_EQ(RandomObjectInit(alg, MacChooser, nullptr), kErrWrongFamily);
  ASSERT_EQ(Init({&MethodA}), kOk);
  EXPECT_EQ(AlgDigestUpdate(alg, nullptr, 1, nullptr), kErrNullData);
  EXPECT_EQ(AlgDigestUpdate(alg, out, 3, nullptr), kOk);
  EXPECT_EQ(AlgDigestFinal(alg, out, &n, 0, nullptr), kErrOutputTooSmall);  // method code 10
  EXPECT_EQ(AlgEncryptUpdate(alg, out, &n, 4, out, 1, nullptr, nullptr), kErrWrongFamily);

  AlgorithmObject *dataOnly = nullptr;
  ASSERT_EQ(AlgNew(&dataOnly), kOk);
  ASSERT_EQ(AlgSetInfo(dataOnly, DataOnlyType, &other), kOk);
  EXPECT_EQ(AlgDigestInit(dataOnly, key, MacChooser, nullptr), kErrNoInfo);
  EXPECT_EQ(RandomObjectSeed(dataOnly, out, 1, nullptr), kErrNoInfo);
  AlgFree(&dataOnly);
  // AlgFree has set the pointer to null, so this checks a null handle; the random call reports its
  // own error code, unlike AlgCheck.
  EXPECT_EQ(RandomObjectSeed(dataOnly, out, 1, nullptr), kErrBadRandomObject);
}

TEST_F(FrameworkTest, GetInfoFindsDerivesOnceOrRefuses) {
  void *got = nullptr;
  EXPECT_EQ(AlgGetInfo(&got, alg, FakeAlgType), kErrNoInfo);  // empty stack
  SetFake(21);
  ASSERT_EQ(AlgGetInfo(&got, alg, FakeAlgType), kOk);
  EXPECT_EQ(*static_cast<uint32_t *>(got), 21u);
  // The counter is global, so it is reset to make the later count of one belong to this test.
  deriveCalls = 0;
  void *first = nullptr, *second = nullptr;
  ASSERT_EQ(AlgGetInfo(&first, alg, DerivedType), kOk);
  ASSERT_EQ(AlgGetInfo(&second, alg, DerivedType), kOk);
  EXPECT_EQ(first, second);
  EXPECT_EQ(*static_cast<uint32_t *>(first), 42u);
  EXPECT_EQ(deriveCalls, 1);
  EXPECT_EQ(AlgGetInfo(&got, alg, DataOnlyType), kErrInfoNotDerivable);
}

TEST_F(FrameworkTest, LateInfoTypesFollowTheirBits) {
  SetFake();
  const uint8_t iv[16] = {};
  EXPECT_EQ(AttachInfo(alg, &IvUpdate16InfoType, iv), kErrInfoAlreadySet);
  EXPECT_EQ(AttachInfo(alg, &IvHookUpdateInfoType, iv), kErrInfoAlreadySet);
  // The bit alone changes the answer: the type is now admitted, and the search for a hook record
  // is what fails.
  alg->state |= kStateIvHook;
  EXPECT_EQ(AttachInfo(alg, &IvHookUpdateInfoType, iv), kErrInfoNotFound);  // no hook pushed

  struct Seen { const void *stored = nullptr, *item = nullptr; AlgorithmHandler *handler = nullptr; };
  // The hook must convert to a plain function pointer and so cannot capture; static storage lets
  // it record its arguments for the checks below.
  static Seen seen;
  static int storedRecord = 0;
  auto hook = [](AlgorithmHandler *handler, void *stored, const void *item) -> int32_t {
    seen = {stored, item, handler};
    return 0x20D;
  };
  // The record comes from the object's pool, so it is released with the object and TearDown still
  // finds nothing live.
  void *record = nullptr;
  ASSERT_EQ(PoolAlloc(&alg->pool, &record, sizeof(IvHookRecord)), kOk);
  *static_cast<IvHookRecord *>(record) = IvHookRecord{&storedRecord, hook};
  ASSERT_EQ(PushInfo(alg, &IvHookKeyInfoType, record), kOk);
  // The hook's own return code comes back unchanged, which shows that it was called and not
  // bypassed.
  EXPECT_EQ(AttachInfo(alg, &IvHookUpdateInfoType, iv), 0x20D);
  EXPECT_EQ(seen.stored, &storedRecord);
  EXPECT_EQ(seen.item, iv);
  EXPECT_EQ(seen.handler, alg->handler);

  // On an empty object a late type is not admitted by its bit.
  AlgorithmObject *fresh = nullptr;
  ASSERT_EQ(AlgNew(&fresh), kOk);
  EXPECT_EQ(AttachInfo(fresh, &IvUpdate8InfoType, iv), kErrNoInfo);
  EXPECT_EQ(AttachInfo(fresh, &DataAttachmentInfoType, iv), kErrNoInfo);
  AlgFree(&fresh);
}

TEST_F(FrameworkTest, KeysTakeOneSetOfKind1) {
  KeyObject *nullKey = nullptr;
  ByteItem item{reinterpret_cast<uint8_t *>(const_cast<char *>("abc")), 3};
  EXPECT_EQ(KeySetInfo(nullKey, KeyItemInfoType, &item), kErrBadKeyObject);
  // The refusal happens before anything is stored: the key is still empty for the next lookups and
  // accepts a proper set afterwards.
  EXPECT_EQ(KeySetInfo(key, Kind2KeyType, &item), kErrWrongFamily);
  void *got = nullptr;
  EXPECT_EQ(ObtainKeyInfo(key, &got, &KeyItemTable), kErrNoKeyInfo);
  EXPECT_EQ(ObtainKeyInfo(nullptr, &got, &KeyItemTable), kErrBadKeyObject);
  ASSERT_EQ(KeySetInfo(key, KeyItemInfoType, &item), kOk);
  EXPECT_EQ(key->tag, 0x150001u);
  EXPECT_EQ(KeySetInfo(key, KeyItemInfoType, &item), kErrKeyAlreadySet);
  ASSERT_EQ(ObtainKeyInfo(key, &got, &KeyItemTable), kOk);
  auto *stored = static_cast<ByteItem *>(got);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(stored->data), stored->length), "abc");
  EXPECT_NE(stored->data, item.data);  // the key owns a copy
  // The stored key has 3 bytes, so DeriveKey16 refuses the 16-byte form.
  EXPECT_EQ(ObtainKeyInfo(key, &got, &kKey16), kErrKeyFormUnavailable);
}

TEST_F(FrameworkTest, HandleChecks) {
  EXPECT_EQ(AlgCheck(nullptr), kErrBadAlgObject);
  EXPECT_EQ(AlgCheck(alg), kOk);
  EXPECT_EQ(AlgCheckOptional(nullptr), kOk);
  EXPECT_EQ(alg->state, 0x14000000u);
  // One altered state value makes both checks fail, each with its own error code. The original
  // value is put back further down so that TearDown can free the object.
  alg->state = 0x15000000u;
  EXPECT_EQ(AlgCheck(alg), kErrBadAlgObject);
  EXPECT_EQ(AlgCheckOptional(alg), kErrBadRandomObject);
  uint32_t n;
  uint8_t out[4];
  EXPECT_EQ(AlgDecryptFinal(alg, out, &n, 4, nullptr, nullptr), kErrBadAlgObject);
  // An invalid handle is not freed, but the caller's copy becomes null.
  AlgorithmObject *copy = alg;
  size_t live = rec.live();
  AlgFree(&copy);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(rec.live(), live);
  alg->state = 0x14000000u;

  EXPECT_EQ(KeyCheck(nullptr), kOk);
  EXPECT_EQ(KeyCheck(key), kOk);
  key->tag = 0x140000u;
  EXPECT_EQ(KeyCheck(key), kErrBadKeyObject);
  // This object has no info either, yet the key error is returned, so the key is checked before
  // the handler is looked up.
  EXPECT_EQ(AlgDigestInit(alg, key, MacChooser, nullptr), kErrBadKeyObject);
  key->tag = kKeyTag;

  // A freed object has its self reference cleared.
  alg->self = nullptr;
  EXPECT_EQ(AlgCheck(alg), kErrBadAlgObject);
  EXPECT_EQ(AlgDigestUpdate(alg, out, 1, nullptr), kErrBadAlgObject);
  alg->self = alg;
}

TEST_F(FrameworkTest, AllocationFailuresAreReported) {
  // Starts as a non-null dummy so the null check proves that a failed AlgNew overwrites the
  // caller's pointer.
  AlgorithmObject *none = reinterpret_cast<AlgorithmObject *>(1);
  rec.failAfter(1);
  EXPECT_EQ(AlgNew(&none), kErrNoMemory);
  EXPECT_EQ(none, nullptr);
  // Info stored, then the handler cannot be made.
  rec.failAfter(3);  // word copy, entry array, handler
  uint32_t word = 5;
  EXPECT_EQ(AlgSetInfo(alg, FakeAlgType, &word), kErrNoMemory);
  // The stored word remains with the object although no handler was made, and TearDown confirms
  // that freeing the object still releases it.
  EXPECT_EQ(alg->handler, nullptr);
}

} // namespace

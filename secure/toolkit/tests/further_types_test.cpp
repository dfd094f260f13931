/*
 * Checks how algorithm objects take in parameters for RC2, RC5, AES and RC4 and how they refuse
 * bad ones. Parameters enter either as plain structures through AlgSetInfo or as encoded bytes
 * through the decode functions, and the tests then look at the return code, the object's info
 * count and its handler. The handler makers are also called on an object that holds no parameters
 * yet. The last test carries an RC4 context from one object to another as saved bytes, using a
 * fake method with a visible context and an allocator that counts live blocks.
 */
#include <gtest/gtest.h>

#include "algorithm_ids.h"
#include "api.h"
#include "cipher_stage.h"
#include "codes.h"
#include "further_types.h"
#include "memory.h"
#include "recording_allocator.h"
#include "test_bytes.h"

using namespace qxcrypto;
using qxcrypto::test::Bytes;
using qxcrypto::test::Hex;
using qxcrypto_test::RecordingAllocator;

namespace {

// Owns one empty algorithm object for a scope. A test may call AlgFree on the member itself before
// the scope ends; the destructor then calls it again on the same pointer variable.
struct Fresh {
  AlgorithmObject *o = nullptr;
  Fresh() { AlgNew(&o); }
  ~Fresh() { AlgFree(&o); }
};

TEST(FurtherTypes, Rc2AndRc5ParameterChecks) {
  uint8_t iv[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  {
    Fresh f;
    // 1024 is the largest accepted value of the first field; 1025 in the next block is refused and
    // must leave the info list empty.
    Rc2Params p{1024, iv};
    ASSERT_EQ(AlgSetInfo(f.o, Rc2CbcPadInfoType, &p), kOk);
    void *info = nullptr;
    ASSERT_EQ(AlgGetInfo(&info, f.o, Rc2CbcPadInfoType), kOk);
    auto *kept = static_cast<Rc2Params *>(info);
    EXPECT_NE(kept->iv, iv);  // a copy in the object's pool
    EXPECT_EQ(Bytes(kept->iv, kept->iv + 8), Bytes(iv, iv + 8));
    EXPECT_NE(f.o->handler, nullptr);
  }
  {
    Fresh f;
    Rc2Params p{1025, iv};
    EXPECT_EQ(AlgSetInfo(f.o, Rc2CbcPadInfoType, &p), kErrBadInfo);
    EXPECT_EQ(f.o->info.count, 0u);
  }
  // Row one is the only accepted one. Each later row has one value out of place: 17 for 16, 256
  // just above the accepted 255, 64 for 32, and a first field of all ones.
  struct Case {
    Rc5Params p;
    int32_t code;
  } cases[] = {{{16, 255, 32, iv}, kOk},
               {{17, 12, 32, iv}, kErrInfoNotDerivable},
               {{16, 256, 32, iv}, kErrInfoNotDerivable},
               {{16, 12, 64, iv}, kErrInfoNotDerivable},
               {{0xFFFFFFFF, 12, 32, iv}, kErrInfoNotDerivable}};
  for (const Case &c : cases) {
    Fresh f;
    EXPECT_EQ(AlgSetInfo(f.o, Rc5CbcPadInfoType, &c.p), c.code) << c.p.version << " " << c.p.rounds;
    EXPECT_EQ(f.o->info.count, c.code == kOk ? 1u : 0u);
  }
}

TEST(FurtherTypes, NullParametersDecode) {
  const Bytes nul = Hex("05 00"), bad = Hex("05 01 00");
  // Absent parameters are accepted in two forms, a null pointer and a non-null pointer with length
  // 0, as is the full two-byte NULL.
  const ByteItem cases[] = {{nullptr, 0}, {const_cast<uint8_t *>(nul.data()), 0},
                            {const_cast<uint8_t *>(nul.data()), 2}};
  for (const ByteItem &c : cases) {
    Fresh f;
    EXPECT_EQ(NullParamsDecode(&Rc4EncodedType, f.o, &c), kOk) << c.length;
    // Starts as a non-null value, so the null seen afterwards must have been written by FindInfo.
    void *info = reinterpret_cast<void *>(1);
    EXPECT_EQ(FindInfo(f.o, &info, &Rc4Type), kOk);
    EXPECT_EQ(info, nullptr);
  }
  Fresh f;
  // A DER NULL has no content, so a length byte of 1 is refused even though the three bytes are
  // complete.
  const ByteItem refused{const_cast<uint8_t *>(bad.data()), 3};
  EXPECT_EQ(NullParamsDecode(&Rc4EncodedType, f.o, &refused), kErrBadData);
}

TEST(FurtherTypes, AesCfbParameterDecode) {
  // Each input is a SEQUENCE of a 16-byte IV and an INTEGER feedback size: 0x15 = 21 content
  // bytes, 18 for the IV element and 3 for the integer. DER integers are signed, so 128 needs the
  // leading zero of 02 02 00 80.
  struct Case {
    const char *hex;
    int32_t code;
  } cases[] = {
      {"30 15 04 10 000102030405060708090a0b0c0d0e0f 02 01 80", kErrBadData},  // negative: 0x20C from the handler
      {"30 16 04 10 000102030405060708090a0b0c0d0e0f 02 02 00 80", kOk},
      {"30 15 04 10 000102030405060708090a0b0c0d0e0f 02 01 40", kOk},
      {"30 15 04 10 000102030405060708090a0b0c0d0e0f 02 01 10", kErrBadData},
      {"30 14 04 0f 000102030405060708090a0b0c0d0e 02 01 08", kErrBadData},
      {"30 12 04 10 000102030405060708090a0b0c0d0e0f", kErrBadData},         // feedback size missing
      {"30 15 04 10 000102030405060708090a0b0c0d0e0f", kErrNotWholeBlocks},  // input ends inside
  };
  for (const Case &c : cases) {
    Fresh f;
    Bytes in = Hex(c.hex);
    ByteItem item{in.data(), uint32_t(in.size())};
    EXPECT_EQ(AesCfbParamsDecode(&AesCfb256EncodedType, f.o, &item), c.code) << c.hex;
  }
}

TEST(FurtherTypes, MakeWithoutARecordGivesNoHandler) {
  Fresh f;
  // The object is still empty here, so each maker has nothing to build from and answers null. The
  // same object is then given AES-ECB parameters.
  EXPECT_EQ(Rc2CbcMakeHandler(&Rc2CbcType, f.o), nullptr);
  EXPECT_EQ(Rc5CbcPadMakeHandler(&Rc5CbcPadType, f.o), nullptr);
  EXPECT_EQ(DesCbcPadMakeHandler(&DesCbcPadType, f.o), nullptr);
  EXPECT_EQ(AesCfbMakeHandler(&AesCfb128Type, f.o), nullptr);
  EXPECT_EQ(AesEcbMakeHandler(&AesEcb128Type, f.o), nullptr);
  // AES-ECB ignores its parameter and keeps one word, 16.
  ASSERT_EQ(AlgSetInfo(f.o, AesEcb128InfoType, nullptr), kOk);
  void *info = nullptr;
  ASSERT_EQ(AlgGetInfo(&info, f.o, AesEcb128InfoType), kOk);
  EXPECT_EQ(static_cast<AesEcbParams *>(info)->blockBytes, 16u);
  EXPECT_NE(f.o->handler, nullptr);
}

// A fake RC4 method: its context is 12 bytes that the test can see.
int32_t FakeSize(uint32_t *out, const void *, const void *, const AlgorithmMethod *, OwnerArea *) {
  *out = 12;
  return 0;
}
// Fills the context with 0x77, a pattern different from the 0x3C the test writes later, so a
// restored context can be told from a newly initialised one.
int32_t FakeInit(void *context, const void *, const void *, const void *, const AlgorithmMethod *, OwnerArea *,
                 void *) {
  MemFill(context, 0x77, 12);
  return 0;
}
const CipherMethodTable kFakeRc4Table = {FakeSize, FakeInit, nullptr, nullptr, nullptr, nullptr, nullptr, 0};
const AlgorithmMethod kFakeRc4 = {&Rc4Type, kDirectionEncrypt, &KeyItemTable, &kFakeRc4Table};
// A chooser is a list of methods closed by a null pointer.
const AlgorithmMethod *const kFakeChooser[] = {&kFakeRc4, nullptr};

TEST(FurtherTypes, Rc4StateSaveAndRestore) {
  RecordingAllocator rec;
  {
    Fresh source;
    // A null saved item is refused, and the live count after the scope shows that nothing stays
    // allocated.
    ASSERT_EQ(Rc4StateRestore(source.o, nullptr, nullptr, kFakeChooser), kErrBadInfo);
  }
  EXPECT_EQ(rec.live(), 0u);
  Fresh source;
  ASSERT_EQ(AlgSetInfo(source.o, Rc4InfoType, nullptr), kOk);
  KeyObject *key = nullptr;
  ASSERT_EQ(KeyNew(&key), kOk);
  uint8_t k[5] = {1, 2, 3, 4, 5};
  ByteItem keyItem{k, 5};
  ASSERT_EQ(KeySetInfo(key, KeyItemInfoType, &keyItem), kOk);
  ASSERT_EQ(AlgEncryptInit(source.o, key, kFakeChooser, nullptr), kOk);
  KeyFree(&key);
  auto *h = reinterpret_cast<CipherHandler *>(source.o->handler);
  // Writes into the context behind the handler, so the saved bytes can only match if they come
  // from the live context and not from the key.
  MemFill(h->slot.context.block, 0x3C, 12);
  ByteItem saved{};
  ASSERT_EQ(Rc4StateSave(source.o, &saved), kOk);
  // 8 identifying bytes followed by the 12 context bytes.
  ASSERT_EQ(saved.length, 20u);
  EXPECT_EQ(Bytes(saved.data, saved.data + 8), Hex("2a 86 48 86 f7 0d 03 04"));

  Fresh target;
  // The target has had no info or key set; the restore call supplies both from the saved bytes and
  // the chooser.
  ASSERT_EQ(Rc4StateRestore(target.o, nullptr, &saved, kFakeChooser), kOk);
  auto *t = reinterpret_cast<CipherHandler *>(target.o->handler);
  auto *context = static_cast<uint8_t *>(t->slot.context.block);
  EXPECT_EQ(Bytes(context, context + 12), Bytes(12, 0x3C));

  const size_t live = rec.live();
  // One copy is a byte short, 19 instead of 20; the other has the right length but its first byte
  // changed from 2a to 2b.
  Bytes shorter(saved.data, saved.data + 19), other(saved.data, saved.data + 20);
  other[0] ^= 1;
  for (Bytes *b : {&shorter, &other}) {
    Fresh f;
    // Taken after f is built, so it includes the block of f.o. Freeing that object must therefore
    // leave exactly one block fewer.
    const size_t before = rec.live();
    ByteItem item{b->data(), uint32_t(b->size())};
    EXPECT_EQ(Rc4StateRestore(f.o, nullptr, &item, kFakeChooser), kErrBadInfo);
    // No temporary key object is left behind.
    AlgFree(&f.o);
    EXPECT_EQ(rec.live(), before - 1);
  }
  EXPECT_EQ(rec.live(), live);
  // Without an RC4 method in the chooser the init fails and is returned.
  Fresh none;
  const AlgorithmMethod *const empty[] = {nullptr};
  EXPECT_EQ(Rc4StateRestore(none.o, nullptr, &saved, empty), kErrNoMethod);
}

} // namespace

// AES-CBC and Triple-DES-CBC through the framework: padded and unpadded info
// types, the block-cipher handlers, key forms and methods, against OpenSSL.
#include "padded_cbc.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <random>

#include "aes.h"
#include "api.h"
#include "cbc_driver.h"
#include "codes.h"
#include "memory.h"
#include "test_bytes.h"

namespace qxcrypto {
namespace {

using test::Bytes;
using test::Hex;

// The closing nullptr ends the list, since no count is passed with it.
const AlgorithmMethod *const kAllMethods[] = {
    &AesCbc128EncryptMethod, &AesCbc128DecryptMethod, &AesCbc192EncryptMethod, &AesCbc192DecryptMethod,
    &AesCbc256EncryptMethod, &AesCbc256DecryptMethod, &AesCbcAnyEncryptMethod, &AesCbcAnyDecryptMethod,
    &TripleDesCbcEncryptMethod, &TripleDesCbcDecryptMethod, nullptr,
};

// One algorithm object with its key object, freed at the end.
struct Session {
  AlgorithmObject *alg = nullptr;
  KeyObject *key = nullptr;
  // The first failure of the set-up is kept here for the test to judge, because some tests expect
  // one.
  int32_t setUp = kOk;

  // The parameters go in before the key, and if they are refused the key is never set. Only the
  // address of the vector is passed, so iv must have the length that the type implies.
  Session(const AlgorithmInfoType *type, const Bytes &iv, KeyInfoTypeFunction keyForm, const Bytes &keyBytes) {
    EXPECT_EQ(AlgNew(&alg), kOk);
    EXPECT_EQ(KeyNew(&key), kOk);
    setUp = AttachInfo(alg, type, iv.data());
    if (setUp != kOk) return;
    // This form carries its own length in a ByteItem. The others take a bare address, and the form
    // itself fixes how many bytes are read.
    if (keyForm == KeyItemInfoType) {
      ByteItem item{const_cast<uint8_t *>(keyBytes.data()), static_cast<uint32_t>(keyBytes.size())};
      setUp = KeySetInfo(key, keyForm, &item);
    } else {
      setUp = KeySetInfo(key, keyForm, keyBytes.data());
    }
  }
  ~Session() {
    AlgFree(&alg);
    KeyFree(&key);
  }
  Session(const Session &) = delete;

  // Wraps the update and final calls so that CbcDriver can run any session. The functions hold the
  // bare object pointer, so a driver must not be used after its Session is gone, but it stays
  // usable across a new Init.
  test::CbcDriver Driver(bool encrypt) {
    test::CbcDriver d;
    AlgorithmObject *a = alg;
    if (encrypt) {
      d.update = [a](uint8_t *out, uint32_t *n, uint32_t cap, const uint8_t *in, uint32_t len) {
        return AlgEncryptUpdate(a, out, n, cap, in, len, nullptr, nullptr);
      };
      d.final = [a](uint8_t *out, uint32_t *n, uint32_t cap) {
        return AlgEncryptFinal(a, out, n, cap, nullptr, nullptr);
      };
    } else {
      d.update = [a](uint8_t *out, uint32_t *n, uint32_t cap, const uint8_t *in, uint32_t len) {
        return AlgDecryptUpdate(a, out, n, cap, in, len, nullptr, nullptr);
      };
      d.final = [a](uint8_t *out, uint32_t *n, uint32_t cap) {
        return AlgDecryptFinal(a, out, n, cap, nullptr, nullptr);
      };
    }
    return d;
  }
  // May be called again on the same session; that is how a waiting vector is applied between
  // messages. A test can pass a shorter chooser to take methods away.
  int32_t Init(bool encrypt, MethodChooser chooser = kAllMethods) {
    return encrypt ? AlgEncryptInit(alg, key, chooser, nullptr) : AlgDecryptInit(alg, key, chooser, nullptr);
  }
};

// The last argument asks for padding; the comparisons with unpadded types leave it out.
Bytes OpenSslPadded(const EVP_CIPHER *cipher, const Bytes &key, const Bytes &iv, const Bytes &in) {
  return test::OpenSslCbc(cipher, key, iv, in, true, true);
}

struct PaddedCase {
  const char *name;
  const AlgorithmInfoType *type;
  KeyInfoTypeFunction keyForm;
  size_t keyLength;
  size_t ivLength;
  // Kept as a function and called once per row to get the OpenSSL cipher that must agree.
  const EVP_CIPHER *(*oracle)();
};
// The any-length type learns the key size from the item, so with 24 bytes it has to match AES-192.
const PaddedCase kPadded[] = {
    {"aes128", &AesCbcPad128Type, KeyBytes16InfoType, 16, 16, EVP_aes_128_cbc},
    {"aes192", &AesCbcPad192Type, KeyBytes24InfoType, 24, 16, EVP_aes_192_cbc},
    {"aes256", &AesCbcPad256Type, KeyBytes32InfoType, 32, 16, EVP_aes_256_cbc},
    {"aesAny", &AesCbcPadAnyType, KeyItemInfoType, 24, 16, EVP_aes_192_cbc},
    {"tdes", &TripleDesCbcPadType, KeyBytes24InfoType, 24, 8, EVP_des_ede3_cbc},
};

TEST(PaddedCbc, RandomMessagesAgainstOpenSsl) {
  std::mt19937 rng(128);
  for (const PaddedCase &c : kPadded) {
    for (int round = 0; round < 12; ++round) {
      SCOPED_TRACE(std::string(c.name) + " round " + std::to_string(round));
      const Bytes key = test::RandomBytes(rng, c.keyLength);
      const Bytes iv = test::RandomBytes(rng, c.ivLength);
      // The first four rounds use exactly 0, 1, 2 and 3 blocks, where padding adds a full block;
      // later ones use 0 to 199 bytes.
      const Bytes plain = test::RandomBytes(rng, round < 4 ? round * c.ivLength : rng() % 200);
      const Bytes expected = OpenSslPadded(c.oracle(), key, iv, plain);
      // Piece sizes from 1 to 37 bytes, so updates end inside blocks and also cover several at
      // once.
      const size_t a = 1 + rng() % 37, b = 1 + rng() % 37;

      Session enc(c.type, iv, c.keyForm, key);
      ASSERT_EQ(enc.setUp, kOk);
      ASSERT_EQ(enc.Init(true), kOk);
      EXPECT_EQ(enc.Driver(true).Stream(plain, {a, b}), expected);

      Session dec(c.type, iv, c.keyForm, key);
      ASSERT_EQ(dec.Init(false), kOk);
      // The piece sizes are swapped, so decryption is cut at other places than encryption was.
      EXPECT_EQ(dec.Driver(false).Stream(expected, {b, a}), plain);
    }
  }
}

TEST(PaddedCbc, WholeBlockGainsAPaddingBlockAndEmptyInputGivesOne) {
  // SP 800-38A F.2.1: the whole-block part of the padded ciphertext.
  const Bytes key = Hex("2b7e151628aed2a6abf7158809cf4f3c"), iv = Hex("000102030405060708090a0b0c0d0e0f");
  const Bytes plain = Hex("6bc1bee22e409f96e93d7e117393172a");
  Session s(&AesCbcPad128Type, iv, KeyBytes16InfoType, key);
  ASSERT_EQ(s.Init(true), kOk);
  test::CbcDriver e = s.Driver(true);
  const Bytes cipher = e.Stream(plain, {16});
  // A message that already fills its block gets 16 more bytes of padding, so 16 in gives 32 out.
  ASSERT_EQ(cipher.size(), 32u);
  EXPECT_EQ(Bytes(cipher.begin(), cipher.begin() + 16), Hex("7649abac8119b246cee98e9b12e9197d"));

  // Nothing in: one block of sixteen 0x10.
  const Bytes empty = e.Stream(Bytes(), {1});
  EXPECT_EQ(empty, OpenSslPadded(EVP_aes_128_cbc(), key, iv, Bytes()));
  ASSERT_EQ(empty.size(), 16u);

  Session d(&AesCbcPad128Type, iv, KeyBytes16InfoType, key);
  ASSERT_EQ(d.Init(false), kOk);
  test::CbcDriver dd = d.Driver(false);
  EXPECT_EQ(dd.Stream(cipher, {32}), plain);
  EXPECT_EQ(dd.Stream(empty, {16}), Bytes());
}

// Ciphertext whose decrypted last block is the given 16 (or 8) bytes.
Bytes CipherOfBlocks(const AlgorithmInfoType *unpadded, KeyInfoTypeFunction form, const Bytes &key,
                     const Bytes &iv, const Bytes &plain) {
  // An unpadded type encrypts the chosen bytes as they are, which allows last blocks that the
  // padded type would never produce.
  Session s(unpadded, iv, form, key);
  EXPECT_EQ(s.setUp, kOk);
  EXPECT_EQ(s.Init(true), kOk);
  return s.Driver(true).Stream(plain, {plain.size()});
}

TEST(PaddedCbc, BadPaddingAndPartialBlocks) {
  const Bytes key16(16, 0x11), key24(24, 0x22), iv16(16, 3), iv8(8, 4);
  // A last byte of 0 or one above the block size (17, or 9 for Triple-DES) can't be a padding
  // count. In the rows named "pad differs" the count is plausible but the bytes disagree: the AES
  // block ends in 03 04 03 where three 03 are needed.
  struct Case {
    const char *name;
    bool aes;
    Bytes lastBlock;
  };
  const Case cases[] = {
      {"aes last 0", true, Hex("000102030405060708090a0b0c0d0e00")},
      {"aes last 17", true, Hex("11111111111111111111111111111111")},
      {"aes pad differs", true, Hex("00000000000000000000000003030403")},
      {"tdes last 9", false, Hex("0909090909090909")},
      {"tdes last 0", false, Hex("0102030405060700")},
      {"tdes pad differs", false, Hex("0000000002020102")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes &key = c.aes ? key16 : key24;
    const Bytes &iv = c.aes ? iv16 : iv8;
    // A good block comes first, so the bad padding sits in the second one.
    Bytes plain(c.aes ? 16 : 8, 0x55);
    plain.insert(plain.end(), c.lastBlock.begin(), c.lastBlock.end());
    const Bytes cipher = c.aes ? CipherOfBlocks(&AesCbc128Type, KeyBytes16InfoType, key, iv, plain)
                               : CipherOfBlocks(&TripleDesCbcType, KeyBytes24InfoType, key, iv, plain);
    Session d(c.aes ? &AesCbcPad128Type : &TripleDesCbcPadType, iv,
              c.aes ? KeyBytes16InfoType : KeyBytes24InfoType, key);
    ASSERT_EQ(d.Init(false), kOk);
    test::CbcDriver dd = d.Driver(false);
    Bytes out;
    // The update must succeed: padding can be judged only once the final call tells which block
    // was the last.
    ASSERT_EQ(dd.Update(cipher, out), kOk);
    EXPECT_EQ(dd.Final(out), kErrBadData);
  }
  {
    // Not a whole number of blocks: 0x20D at the final.
    Session d(&AesCbcPad128Type, iv16, KeyBytes16InfoType, key16);
    ASSERT_EQ(d.Init(false), kOk);
    test::CbcDriver dd = d.Driver(false);
    Bytes out;
    // 20 bytes are one block and four bytes over.
    ASSERT_EQ(dd.Update(Bytes(20, 1), out), kOk);
    EXPECT_EQ(dd.Final(out), kErrNotWholeBlocks);
    // The object accepts a new message after the failed final without another Init. Since padding
    // always adds at least a byte, valid ciphertext is never empty.
    ASSERT_EQ(dd.Update(Bytes(), out), kOk);
    EXPECT_EQ(dd.Final(out), kErrNotWholeBlocks);  // nothing at all
  }
  {
    // A final that cannot take the plaintext reports the size it needs.
    const Bytes cipher = OpenSslPadded(EVP_aes_128_cbc(), key16, iv16, Bytes(5, 7));
    Session d(&AesCbcPad128Type, iv16, KeyBytes16InfoType, key16);
    ASSERT_EQ(d.Init(false), kOk);
    test::CbcDriver dd = d.Driver(false);
    Bytes out;
    ASSERT_EQ(dd.Update(cipher, out), kOk);
    // The plaintext has 5 bytes and the room is 4.
    EXPECT_EQ(dd.Final(out, 4), kErrOutputTooSmall);
    EXPECT_EQ(dd.lastLength, 5u);
  }
}

TEST(PaddedCbc, KeyFormsAndMethodChoice) {
  const Bytes iv(16, 0);
  {
    // A 16-byte key through the 32-byte form of AES-256.
    Session s(&AesCbcPad256Type, iv, KeyItemInfoType, Bytes(16, 1));
    // The item form takes the 16 bytes without complaint; the mismatch with AES-256 comes out only
    // at Init, when the method asks for the key.
    ASSERT_EQ(s.setUp, kOk);
    EXPECT_EQ(s.Init(true), kErrKeyFormUnavailable);
  }
  {
    // The same key set through the 16-byte form serves AES-128.
    Session s(&AesCbcPad128Type, iv, KeyBytes16InfoType, Bytes(16, 1));
    ASSERT_EQ(s.Init(true), kOk);
  }
  {
    // No method for the type in the chooser.
    const AlgorithmMethod *const only256[] = {&AesCbc256EncryptMethod, &AesCbc256DecryptMethod, nullptr};
    Session s(&AesCbcPad128Type, iv, KeyBytes16InfoType, Bytes(16, 1));
    // Both directions are tried, because the chooser holds separate methods for encryption and
    // decryption.
    EXPECT_EQ(s.Init(true, only256), kErrNoMethod);
    EXPECT_EQ(s.Init(false, only256), kErrNoMethod);
  }
  {
    // The any-length methods: a refused length is 0x210, one the set-up takes
    // but cannot use fails at the first block with 0x216.
    Session refused(&AesCbcPadAnyType, iv, KeyItemInfoType, Bytes(20, 1));
    // Both lengths pass the key set-up. 20 is refused by Init, while 15 gets through it and fails
    // only when data arrives.
    EXPECT_EQ(refused.Init(true), kErrKeyRefused);
    Session partial(&AesCbcPadAnyType, iv, KeyItemInfoType, Bytes(15, 1));
    ASSERT_EQ(partial.Init(false), kOk);
    Bytes out;
    // 33 bytes hold two whole blocks and one more byte, so at least one block must go through the
    // engine during the update itself.
    EXPECT_EQ(partial.Driver(false).Update(Bytes(33, 0), out), kErrBadMode);
  }
  {
    // Method contexts are the engines' records, block sizes 16 and 8.
    Session aes(&AesCbcPad256Type, iv, KeyBytes32InfoType, Bytes(32, 9));
    ASSERT_EQ(aes.Init(true), kOk);
    uint32_t block = 0;
    EXPECT_EQ(RoutedCipherBlockSize(aes.alg, &block), kOk);
    EXPECT_EQ(block, 16u);
    // The object points to the handler's head; the cast goes from there to the whole
    // CipherHandler, which works only while the head is its first member.
    auto *h = reinterpret_cast<CipherHandler *>(aes.alg->handler);
    EXPECT_EQ(h->slot.context.size, sizeof(AesCbcContext));
    EXPECT_EQ(static_cast<const CipherMethodTable *>(h->slot.boundTable)->variant, 13u);
    // Triple-DES is started for decryption, so the block size is checked in the other direction
    // too.
    Session des(&TripleDesCbcPadType, Bytes(8, 0), KeyBytes24InfoType, Bytes(24, 9));
    ASSERT_EQ(des.Init(false), kOk);
    EXPECT_EQ(RoutedCipherBlockSize(des.alg, &block), kOk);
    EXPECT_EQ(block, 8u);
  }
}

TEST(PaddedCbc, UnpaddedAes128) {
  const Bytes key = Hex("2b7e151628aed2a6abf7158809cf4f3c"), iv = Hex("000102030405060708090a0b0c0d0e0f");
  const AlgorithmInfoType *type = nullptr;
  // The type is fetched through its accessor here instead of being named directly.
  ASSERT_EQ(AesCbc128InfoType(&type), 0);
  Session s(type, iv, KeyBytes16InfoType, key);
  ASSERT_EQ(s.Init(true), kOk);
  test::CbcDriver e = s.Driver(true);
  // Pieces of 7 bytes never line up with the 16-byte blocks until the message ends.
  EXPECT_EQ(e.Stream(Hex("6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51"), {7}),
            Hex("7649abac8119b246cee98e9b12e9197d 5086cb9b507219ee95db113a917678b2"));
  Bytes out;
  // One byte more than a block. Without padding nothing can complete it, so the final refuses.
  ASSERT_EQ(e.Update(Bytes(17, 0), out), kOk);
  EXPECT_EQ(e.Final(out), kErrNotWholeBlocks);
}

// Encrypts one message of plain on a session already initialised.
Bytes Message(Session &s, const Bytes &plain, const Bytes *newIvBeforeFinal = nullptr) {
  test::CbcDriver e = s.Driver(true);
  Bytes out;
  EXPECT_EQ(e.Update(plain, out), kOk);
  // Attached between update and final, while the message is still open, to show that its last
  // block is not affected.
  if (newIvBeforeFinal) {
    EXPECT_EQ(AttachInfo(s.alg, &IvUpdate16InfoType, newIvBeforeFinal->data()), kOk);
  }
  // Room for two blocks, enough for whatever the final still has to write.
  EXPECT_EQ(e.Final(out, 32), kOk);
  return out;
}

TEST(PaddedCbc, NewIvAppliesToTheNextMessageOnly) {
  const Bytes key(16, 0x42), iv1(16, 1), iv2(16, 2), iv3(16, 3);
  // 18 bytes: one whole block plus two bytes that wait for the final, so encryption is still
  // unfinished when the new vector arrives.
  const Bytes plain = Hex("00112233445566778899aabbccddeeff 0011");
  Session s(&AesCbcPad128Type, iv1, KeyBytes16InfoType, key);
  ASSERT_EQ(s.Init(true), kOk);

  // Set during the first message: that message keeps the old vector.
  EXPECT_EQ(Message(s, plain, &iv2), OpenSslPadded(EVP_aes_128_cbc(), key, iv1, plain));
  // No Init comes in between: the waiting vector is taken up when the next message starts.
  EXPECT_EQ(Message(s, plain), OpenSslPadded(EVP_aes_128_cbc(), key, iv2, plain));
  // Applied once: the vector stays for the messages after.
  EXPECT_EQ(Message(s, plain), OpenSslPadded(EVP_aes_128_cbc(), key, iv2, plain));
  // The owner holds only the new parameter record.
  ASSERT_EQ(s.alg->info.count, 1u);
  // The entry keeps the AES type. The update is merged into the original parameters and doesn't
  // stay as an entry of its own type.
  EXPECT_EQ(s.alg->info.entries[0].type, &AesCbcPad128Type);
  EXPECT_EQ(0, std::memcmp(s.alg->info.entries[0].data, iv2.data(), 16));

  // Set between messages and followed by an init: the init applies it.
  ASSERT_EQ(AttachInfo(s.alg, &IvUpdate16InfoType, iv3.data()), kOk);
  // With no message open, this Init is the point where the vector takes effect.
  ASSERT_EQ(s.Init(true), kOk);
  EXPECT_EQ(Message(s, plain), OpenSslPadded(EVP_aes_128_cbc(), key, iv3, plain));

  // An 8-byte vector update is not admitted on an AES object.
  EXPECT_EQ(AttachInfo(s.alg, &IvUpdate8InfoType, iv3.data()), kErrInfoAlreadySet);
  // Nor is a second ordinary info type.
  EXPECT_EQ(AttachInfo(s.alg, &AesCbcPad128Type, iv3.data()), kErrInfoAlreadySet);
}

// The same rules with 8-byte vectors and in the decrypting direction. OpenSSL supplies a
// ciphertext for each vector, so a stale vector shows as a wrong first block.
TEST(PaddedCbc, NewIvForTripleDesAndDecryption) {
  const Bytes key(24, 0x42), iv1(8, 1), iv2(8, 2);
  const Bytes plain = Hex("0011223344556677 8899");
  const Bytes c1 = OpenSslPadded(EVP_des_ede3_cbc(), key, iv1, plain);
  const Bytes c2 = OpenSslPadded(EVP_des_ede3_cbc(), key, iv2, plain);
  Session s(&TripleDesCbcPadType, iv1, KeyBytes24InfoType, key);
  ASSERT_EQ(s.Init(false), kOk);
  test::CbcDriver d = s.Driver(false);
  EXPECT_EQ(d.Stream(c1, {c1.size()}), plain);
  // The object admits only updates of its own vector size, so the 16-byte one is refused here just
  // as the 8-byte one is for AES.
  EXPECT_EQ(AttachInfo(s.alg, &IvUpdate16InfoType, Bytes(16, 2).data()), kErrInfoAlreadySet);
  ASSERT_EQ(AttachInfo(s.alg, &IvUpdate8InfoType, iv2.data()), kOk);
  ASSERT_EQ(s.Init(false), kOk);
  // The driver made before the second Init still works, because it refers to the object and not to
  // its state at the time.
  EXPECT_EQ(d.Stream(c2, {5}), plain);
}

TEST(PaddedCbc, UpdateRefusedForRoomCanBeRepeated) {
  const Bytes key(16, 5), iv(16, 6), plain(21, 0x61);
  // Three bytes are held back first. The next 18 make 21, which yields one block of 16 and leaves
  // 5, so a room of 15 is one byte short. The refused call must neither consume its input nor lose
  // the three waiting bytes, or the repeated call would give different ciphertext.
  Session s(&AesCbcPad128Type, iv, KeyBytes16InfoType, key);
  ASSERT_EQ(s.Init(true), kOk);
  test::CbcDriver e = s.Driver(true);
  Bytes out;
  ASSERT_EQ(e.Update(Bytes(plain.begin(), plain.begin() + 3), out), kOk);
  EXPECT_EQ(e.Update(Bytes(plain.begin() + 3, plain.end()), out, 15), kErrOutputTooSmall);
  ASSERT_EQ(e.Update(Bytes(plain.begin() + 3, plain.end()), out, 16), kOk);
  ASSERT_EQ(e.Final(out), kOk);
  EXPECT_EQ(out, OpenSslPadded(EVP_aes_128_cbc(), key, iv, plain));
}

TEST(CipherHandler128, WithoutAWaitingVectorActsAsThePlainHandler) {
  const Bytes key(16, 0x21), iv(16, 0x43);
  std::mt19937 rng(142);
  const Bytes a = test::RandomBytes(rng, 48), b = test::RandomBytes(rng, 32);
  Bytes results[2];
  // Round 0 keeps the handler that the type installed; round 1 runs the same messages through a
  // plain one.
  for (int plain = 0; plain < 2; ++plain) {
    Session s(&AesCbc128Type, iv, KeyBytes16InfoType, key);
    if (plain) {
      // Replace the 16-byte-IV handler by a plain one over the same parameters.
      void *parameters = nullptr;
      ASSERT_EQ(FindInfo(s.alg, &parameters, &AesCbc128Type), kOk);
      // The old handler gives up what it holds before its own memory is wiped and freed. The new
      // one is stored in the object at once, so that the session's destructor finds a valid
      // handler.
      AlgorithmHandler *old = s.alg->handler;
      old->release(old);
      MemWipeFree(old, MemSize(old));
      s.alg->handler = &CipherHandlerCreate(nullptr, &s.alg->owner, &AesCbc128Type, parameters)->head;
      // Makes sure that the second round really runs on the plain operations.
      ASSERT_EQ(s.alg->handler->operations, &CipherHandlerPlainOps);
    }
    ASSERT_EQ(s.Init(true), kOk);
    test::CbcDriver e = s.Driver(true);
    results[plain] = e.Stream(a, {20});
    // A second message on the same session, so the return to the starting vector is compared
    // between the handlers as well.
    const Bytes second = e.Stream(b, {32});
    results[plain].insert(results[plain].end(), second.begin(), second.end());
  }
  EXPECT_EQ(results[0], results[1]);
  // Each message is encrypted separately from the same vector, because chaining must not continue
  // from the first into the second.
  Bytes expected = test::OpenSslCbc(EVP_aes_128_cbc(), key, iv, a, true);
  const Bytes second = test::OpenSslCbc(EVP_aes_128_cbc(), key, iv, b, true);
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(results[0], expected);
}

// ------------------------------------------------------------ parameter forms

// RC2- and RC5-like parameter types: records holding words and the address
// of an 8-byte vector, copied into the owner's pool.
template <class Record>
int32_t SetRecord(const AlgorithmInfoType *type, AlgorithmObject *object, const void *parameter) {
  const auto *given = static_cast<const Record *>(parameter);
  void *iv = nullptr;
  // The vector is copied before the record, since the record refers to it by address.
  int32_t rc = PoolAllocCopy(&object->pool, &iv, given->iv, 8);
  if (rc != kOk) return rc;
  void *copy = nullptr;
  rc = PoolAllocCopy(&object->pool, &copy, given, sizeof(Record));
  if (rc != kOk) return rc;
  // The copied record still holds the caller's address; it is redirected to the pool's copy so
  // that the object does not depend on the caller's memory.
  static_cast<Record *>(copy)->iv = static_cast<uint8_t *>(iv);
  // Marks the object as one with an 8-byte vector, which the test below needs for its
  // IvUpdate8InfoType.
  object->state |= kStateIv8;
  return PushInfo(object, type, copy);
}
const InfoTypeOps kRc2Ops = {SetRecord<Rc2Params>, nullptr, DeriveInfoRefused};
const InfoTypeOps kRc5Ops = {SetRecord<Rc5Params>, nullptr, DeriveInfoRefused};
// Entries are found by the address of their type, so each form needs an object of its own.
const AlgorithmInfoType FakeRc2 = {&kRc2Ops};
const AlgorithmInfoType FakeRc5 = {&kRc5Ops};

// Refreshing the vector replaces the whole parameter record. The other words have to be carried
// over, and which ones there are depends on the form given to the handler.
TEST(CipherHandler64, RefreshKeepsTheWordsOfForms2And3) {
  uint8_t oldIv[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  const uint8_t newIv[8] = {9, 8, 7, 6, 5, 4, 3, 2};
  Rc2Params rc2{40, oldIv};
  Rc5Params rc5{16, 12, 32, oldIv};
  for (int form : {kParameterFormRc2, kParameterFormRc5}) {
    SCOPED_TRACE(form);
    const AlgorithmInfoType *type = form == kParameterFormRc2 ? &FakeRc2 : &FakeRc5;
    AlgorithmObject *alg = nullptr;
    ASSERT_EQ(AlgNew(&alg), kOk);
    ASSERT_EQ(AttachInfo(alg, type, form == kParameterFormRc2 ? static_cast<void *>(&rc2) : &rc5), kOk);
    void *record = nullptr;
    ASSERT_EQ(FindInfo(alg, &record, type), kOk);
    // Built by hand because these types install no handler. Once stored in alg it is reached by
    // AttachInfo, and AlgFree at the end of the round disposes of it.
    CipherHandler64 *h = CipherHandler64Create(nullptr, &alg->owner, type, record, form, type);
    ASSERT_NE(h, nullptr);
    alg->handler = &h->base.head;

    EXPECT_EQ(CipherIvRefresh(h), kOk);  // nothing waits
    EXPECT_EQ(h->base.slot.parameters, record);
    ASSERT_EQ(AttachInfo(alg, &IvUpdate8InfoType, newIv), kOk);
    // Attaching only notes that a vector waits; the handler's parameters change at the refresh.
    EXPECT_EQ(h->pendingOwner, alg);
    ASSERT_EQ(CipherIvRefresh(h), kOk);
    EXPECT_EQ(h->pendingOwner, nullptr);
    ASSERT_EQ(alg->info.count, 1u);
    // The handler must follow the object to its new record, as the earlier one is no longer in the
    // list.
    EXPECT_EQ(h->base.slot.parameters, alg->info.entries[0].data);
    if (form == kParameterFormRc2) {
      const auto *p = static_cast<const Rc2Params *>(h->base.slot.parameters);
      // Only the vector was given in the update, so the 40 must come from the earlier record.
      EXPECT_EQ(p->effectiveKeyBits, 40u);
      EXPECT_EQ(0, std::memcmp(p->iv, newIv, 8));
    } else {
      const auto *p = static_cast<const Rc5Params *>(h->base.slot.parameters);
      EXPECT_EQ(p->version, 16u);
      EXPECT_EQ(p->rounds, 12u);
      EXPECT_EQ(p->wordSize, 32u);
      EXPECT_EQ(0, std::memcmp(p->iv, newIv, 8));
    }
    AlgFree(&alg);
  }
}

}  // namespace
}  // namespace qxcrypto

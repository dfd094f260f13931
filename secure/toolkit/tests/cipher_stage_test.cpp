// The slot try functions and the chained cipher layer, driven with fake
// feedback and kernel methods.
#include "cipher_stage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "api.h"
#include "cipher_handlers.h"
#include "codes.h"
#include "test_bytes.h"

namespace qxcrypto {
namespace {

using test::Bytes;

// ------------------------------------------------------------ fakes

// The kernel: exclusive-or with one key byte; its block size is the first
// byte of its parameters. Encrypt and decrypt kernels add different bits so
// that the bound direction shows in the output.
struct KernelContext {
  uint8_t key;
  uint8_t block;
  // Zero when encrypting and 0x80 when decrypting, so output bytes reveal which kernel was bound.
  uint8_t directionBit;
};

// Tells the caller how large a context to allocate before KernelInit fills it.
int32_t KernelSize(uint32_t *out, const void *, const void *, const AlgorithmMethod *, OwnerArea *) {
  *out = sizeof(KernelContext);
  return kMethodOk;
}
int32_t KernelInit(void *context, const void *keyData, const void *parameters, const void *,
                   const AlgorithmMethod *method, OwnerArea *, void *) {
  auto *k = static_cast<KernelContext *>(context);
  k->key = static_cast<const ByteItem *>(keyData)->data[0];
  // The parameter is pushed as a 32-bit word and read here as one byte, which is its low byte on a
  // little-endian host. Block sizes used with this kernel must stay below 256.
  k->block = *static_cast<const uint8_t *>(parameters);
  k->directionBit = method->direction == kDirectionEncrypt ? 0x00 : 0x80;
  return kMethodOk;
}
// Works byte by byte and is its own inverse under the same context. With key 0x0F the mask is 0x0F
// when encrypting and 0x0F ^ 0x80 = 0x8F when decrypting, the two masks the tests expect.
int32_t KernelProcess(void *context, uint8_t *out, const uint8_t *in, uint32_t length) {
  const auto *k = static_cast<const KernelContext *>(context);
  for (uint32_t i = 0; i < length; ++i) out[i] = static_cast<uint8_t>(in[i] ^ k->key ^ k->directionBit);
  return kMethodOk;
}
int32_t KernelBlock(const void *context, uint32_t *out) {
  *out = static_cast<const KernelContext *>(context)->block;
  return kMethodOk;
}
int kernelHookCalls = 0;
// Runs between sizing and initialising, so it can check only that the context exists and has the
// size KernelSize asked for, not what is in it.
int32_t KernelHook(SecureBuffer *context) {
  ++kernelHookCalls;
  return context->block && context->size == sizeof(KernelContext) ? kMethodOk : 2;
}
const KernelMethodTable kKernel = {KernelSize, KernelInit, KernelProcess, nullptr, KernelBlock, KernelHook};

// The feedback stage: passes blocks through the kernel (an ECB), block size
// from its parameters, and records restarts and finishes.
struct FeedbackContext {
  uint32_t block;
  // Counted per initialisation, since FeedbackInit clears the whole context.
  uint32_t restarts;
  uint32_t finishes;
  uint8_t restartedWith[16];
};
std::vector<std::pair<const uint8_t *, uint32_t>> processed;

int32_t FeedbackSize(uint32_t *out, const void *, const void *, const AlgorithmMethod *, OwnerArea *) {
  *out = sizeof(FeedbackContext);
  return kMethodOk;
}
// Clearing the context first makes the counters start at zero after each Init. The feedbackBits
// field serves this fake as a block size in bytes and must not be zero, because FeedbackProcess
// divides by it.
int32_t FeedbackInit(void *context, const void *, const void *parameters, const void *, const AlgorithmMethod *,
                     OwnerArea *, void *) {
  auto *f = static_cast<FeedbackContext *>(context);
  std::memset(f, 0, sizeof *f);
  f->block = static_cast<const ChainedIvRecord *>(parameters)->feedbackBits;
  return kMethodOk;
}
// Copies as many bytes as the record states into a 16-byte array, so a test may not use a longer
// IV; the fixture's has 4.
int32_t FeedbackRestart(void *context, const void *parameters) {
  auto *f = static_cast<FeedbackContext *>(context);
  const auto *iv = static_cast<const ChainedIvRecord *>(parameters);
  ++f->restarts;
  std::memcpy(f->restartedWith, iv->iv, iv->length);
  return kMethodOk;
}
int32_t FeedbackProcess(void *context, const KernelMethodTable *kernel, void *kernelContext, uint8_t *out,
                        uint32_t *outLength, const uint8_t *in, uint32_t inLength, void *) {
  const auto *f = static_cast<const FeedbackContext *>(context);
  // Guards the layer's duty to pass on whole blocks only. A partial block fails here instead of
  // slipping through the bytewise kernel unnoticed.
  if (inLength % f->block != 0) return 6;
  processed.emplace_back(in, inLength);
  *outLength = inLength;
  return kernel->processBlocks(kernelContext, out, in, inLength);
}
// The count lets tests tell a completed final from one refused before it reached this stage.
int32_t FeedbackFinish(void *context, const KernelMethodTable *, void *) {
  ++static_cast<FeedbackContext *>(context)->finishes;
  return kMethodOk;
}
int32_t FeedbackBlock(const void *context, uint32_t *out) {
  *out = static_cast<const FeedbackContext *>(context)->block;
  return kMethodOk;
}
const FeedbackMethodTable kFeedback = {FeedbackSize,   FeedbackInit,  FeedbackRestart, FeedbackProcess,
                                       FeedbackFinish, FeedbackBlock, nullptr};

// Info types: the kernel's parameter is one word (its block size); the
// feedback stage's is the chained IV record.
const InfoTypeOps kKernelTypeOps = {WordInfoSet, nullptr, DeriveInfoRefused};
const InfoTypeOps kIvTypeOps = {ChainedIvInfoSet, nullptr, DeriveInfoRefused};
// The object's address is what ties things together: the methods, the pushed parameters and the
// FindInfo calls must all name this same one.
const AlgorithmInfoType KernelType = {&kKernelTypeOps};
const AlgorithmInfoType FeedbackType = {&kIvTypeOps};

// Only the kernels name a key table; the feedback stage takes no key and has null there.
const AlgorithmMethod kKernelEncrypt = {&KernelType, kDirectionEncrypt, &KeyItemTable, &kKernel};
const AlgorithmMethod kKernelDecrypt = {&KernelType, kDirectionDecrypt, &KeyItemTable, &kKernel};
const AlgorithmMethod kFeedbackEncrypt = {&FeedbackType, kDirectionEncrypt, nullptr, &kFeedback};
const AlgorithmMethod kFeedbackDecrypt = {&FeedbackType, kDirectionDecrypt, nullptr, &kFeedback};
// Both directions of both stages are listed, because decrypting can bind an encrypting kernel, as
// feedback kind 6 does. The null entry ends the list.
const AlgorithmMethod *const kChooser[] = {&kKernelEncrypt, &kKernelDecrypt, &kFeedbackEncrypt,
                                           &kFeedbackDecrypt, nullptr};

// An object whose handler is a chained layer over the fakes.
struct Chained {
  AlgorithmObject *alg = nullptr;
  KeyObject *key = nullptr;
  ChainedCipher *layer = nullptr;
  uint8_t ivBytes[4] = {1, 2, 3, 4};

  // The order matters: both parameter sets are pushed first, then looked up, and the stored
  // pointers are what the layer is created with. The padding mode and the feedback kind are passed
  // on unchecked, so a test can build an unknown mode on purpose.
  Chained(int32_t paddingMode, int32_t feedbackKind, uint32_t kernelBlock, uint32_t feedbackBlock,
          uint8_t keyByte = 0x0F) {
    EXPECT_EQ(AlgNew(&alg), kOk);
    EXPECT_EQ(KeyNew(&key), kOk);
    uint8_t k = keyByte;
    ByteItem item{&k, 1};
    EXPECT_EQ(KeySetInfo(key, KeyItemInfoType, &item), kOk);
    const uint32_t word = kernelBlock;
    EXPECT_EQ(WordInfoSet(&KernelType, alg, &word), kOk);
    ChainedIvRecord iv{ivBytes, 4, feedbackBlock};
    EXPECT_EQ(ChainedIvInfoSet(&FeedbackType, alg, &iv), kOk);
    void *kernelParameters = nullptr, *ivRecord = nullptr;
    EXPECT_EQ(FindInfo(alg, &kernelParameters, &KernelType), kOk);
    EXPECT_EQ(FindInfo(alg, &ivRecord, &FeedbackType), kOk);
    layer = ChainedCipherCreate(nullptr, &alg->owner, &KernelType, kernelParameters, &FeedbackType, ivRecord,
                                paddingMode, feedbackKind);
    // Hooks the layer into the algorithm object, so that the public init, update and final calls
    // reach it.
    alg->handler = &layer->head;
    alg->state |= kStateIvHook;
  }
  // The layer is not released by itself here; it hangs on the algorithm object as its handler and
  // goes with it.
  ~Chained() {
    AlgFree(&alg);
    KeyFree(&key);
  }
  // May be called again on the same object, which the tests do to start over after a failed final.
  int32_t Init(bool encrypt) {
    processed.clear();
    return encrypt ? AlgEncryptInit(alg, key, kChooser, nullptr) : AlgDecryptInit(alg, key, kChooser, nullptr);
  }
  // The room passed in is the limit under test, while the buffer has one byte more. Output is
  // appended whatever the result, so a failing call must also set a length within the room.
  int32_t Update(bool encrypt, const Bytes &in, Bytes &out, uint32_t room = 256) {
    Bytes buffer(room + 1);
    // A poison value above every room used here: a call that forgets to write its length fails the
    // check below.
    uint32_t n = 0xDEAD;
    const int32_t rc =
        encrypt ? AlgEncryptUpdate(alg, buffer.data(), &n, room, in.data(), uint32_t(in.size()), nullptr, nullptr)
                : AlgDecryptUpdate(alg, buffer.data(), &n, room, in.data(), uint32_t(in.size()), nullptr, nullptr);
    EXPECT_LE(n, room);
    out.insert(out.end(), buffer.begin(), buffer.begin() + n);
    return rc;
  }
  int32_t Final(bool encrypt, Bytes &out, uint32_t room = 256) {
    Bytes buffer(room + 1);
    uint32_t n = 0xDEAD;
    const int32_t rc = encrypt ? AlgEncryptFinal(alg, buffer.data(), &n, room, nullptr, nullptr)
                               : AlgDecryptFinal(alg, buffer.data(), &n, room, nullptr, nullptr);
    EXPECT_LE(n, room);
    out.insert(out.end(), buffer.begin(), buffer.begin() + n);
    return rc;
  }
  // Looks into the context that Init allocated, so it may be used only after an Init has bound the
  // feedback stage.
  const FeedbackContext &Feedback() const {
    return *static_cast<const FeedbackContext *>(layer->feedback.stage.slot.context.block);
  }
};

Bytes Xor(const Bytes &in, uint8_t key) {
  Bytes out = in;
  for (auto &b : out) b ^= key;
  return out;
}

// When encrypting, a completed block leaves at once: 5 bytes give nothing, and the next 11 release
// all 16. Because the data ends on a block boundary, the final adds a whole block of sixteen 0x10
// bytes, so that the padding can always be removed again.
TEST(ChainedCipher, EncryptWithBlockPadding) {
  Chained c(kChainedPaddingBlock, 6, 16, 16);
  ASSERT_EQ(c.Init(true), kOk);
  uint32_t block = 0;
  EXPECT_EQ(RoutedCipherBlockSize(c.alg, &block), kOk);
  EXPECT_EQ(block, 16u);
  const Bytes data(16, 0x30);
  Bytes out;
  ASSERT_EQ(c.Update(true, Bytes(data.begin(), data.begin() + 5), out), kOk);
  EXPECT_TRUE(out.empty());
  ASSERT_EQ(c.Update(true, Bytes(data.begin() + 5, data.end()), out), kOk);
  EXPECT_EQ(out, Xor(data, 0x0F));
  ASSERT_EQ(c.Final(true, out, 15), kErrNotWholeBlocks);  // padding needs a whole block of room
  // The refused final changed nothing: the same call with enough room still yields the padding,
  // and the finish count below is 1, not 2.
  ASSERT_EQ(c.Final(true, out), kOk);
  Bytes expected = Xor(data, 0x0F);
  const Bytes pad = Xor(Bytes(16, 0x10), 0x0F);
  expected.insert(expected.end(), pad.begin(), pad.end());
  EXPECT_EQ(out, expected);
  EXPECT_EQ(c.Feedback().finishes, 1u);

  // A partial block is padded with its missing count.
  out.clear();
  // A new message starts right after the final, without another Init. Of its 20 bytes, 4 remain
  // for the last block, so 16 - 4 = 12 bytes of value 12 follow.
  ASSERT_EQ(c.Update(true, Bytes(20, 0x31), out), kOk);
  ASSERT_EQ(c.Final(true, out), kOk);
  ASSERT_EQ(out.size(), 32u);
  EXPECT_EQ(Bytes(out.begin() + 16, out.end()),
            Xor(Bytes{0x31, 0x31, 0x31, 0x31, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12}, 0x0F));
}

TEST(ChainedCipher, DecryptHoldsTheLastBlockAndChecksPadding) {
  // Feedback kind 3 binds the kernel decrypting (bit 0x80 added), kind 6
  // encrypting.
  for (int kind : {3, 6}) {
    SCOPED_TRACE(kind);
    // The mask shows the kernel's direction: 0x0F ^ 0x80 = 0x8F for the decrypting one, the bare
    // key for the encrypting one.
    const uint8_t k = kind == 3 ? 0x8F : 0x0F;
    Chained c(kChainedPaddingBlock, kind, 8, 8);
    ASSERT_EQ(c.Init(false), kOk);
    const Bytes plain = {1, 2, 3, 4, 5, 3, 3, 3};
    Bytes out;
    // The only block may be the last and hold the padding, so nothing can be released before the
    // final.
    ASSERT_EQ(c.Update(false, Xor(plain, k), out), kOk);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(c.layer->buffered, 8u);
    // Room is demanded for a full block even though five bytes will come out, and the held block
    // survives the refusal.
    ASSERT_EQ(c.Final(false, out, 7), kErrOutputTooSmall);
    ASSERT_EQ(c.Final(false, out), kOk);
    EXPECT_EQ(out, Bytes({1, 2, 3, 4, 5}));
  }
  Chained c(kChainedPaddingBlock, 3, 8, 8);
  struct Case {
    const char *name;
    Bytes last;
    int32_t result;
  };
  // The last byte gives the pad length, which must lie between 1 and the block size, and that many
  // bytes at the end must equal it. In the third row the last byte 4 requires four fours, but the
  // bytes are 4, 3, 4, 4. A block made only of padding is valid and adds no data.
  const Case cases[] = {
      {"pad 0", {1, 2, 3, 4, 5, 6, 7, 0}, kErrBadData},
      {"pad 9", {9, 9, 9, 9, 9, 9, 9, 9}, kErrBadData},
      {"pad differs", {1, 2, 3, 4, 4, 3, 4, 4}, kErrBadData},
      {"whole pad block", {8, 8, 8, 8, 8, 8, 8, 8}, kOk},
  };
  for (const Case &t : cases) {
    SCOPED_TRACE(t.name);
    ASSERT_EQ(c.Init(false), kOk);
    Bytes in(8, 0x8F);  // one data block of zeros first
    const Bytes last = Xor(t.last, 0x8F);
    in.insert(in.end(), last.begin(), last.end());
    Bytes out;
    ASSERT_EQ(c.Update(false, in, out), kOk);
    // The first block can go out because another follows it; the second is still held when the
    // update returns.
    EXPECT_EQ(out, Bytes(8, 0));
    EXPECT_EQ(c.Final(false, out), t.result);
  }
  // Buffered bytes that are not a whole block.
  ASSERT_EQ(c.Init(false), kOk);
  Bytes out;
  // 11 bytes are one block of 8 and 3 over, so the total cannot be a valid padded message.
  ASSERT_EQ(c.Update(false, Bytes(11, 0), out), kOk);
  EXPECT_EQ(c.Final(false, out), kErrNotWholeBlocks);
}

TEST(ChainedCipher, UnpaddedPassThroughAndUnknownModes) {
  {
    Chained c(kChainedPaddingNone, 3, 4, 4);
    ASSERT_EQ(c.Init(true), kOk);
    Bytes out;
    // Of 13 bytes, three blocks of 4 go out and one byte stays behind. Without padding the final
    // has no way to complete it and reports an error, so the byte is not lost silently.
    ASSERT_EQ(c.Update(true, Bytes(13, 0), out), kOk);
    EXPECT_EQ(out.size(), 12u);
    EXPECT_EQ(c.Final(true, out), kErrNotWholeBlocks);
    // An update whose whole blocks do not fit.
    ASSERT_EQ(c.Init(true), kOk);
    // Nine bytes hold two whole blocks, which need 8 bytes of room against the 7 given.
    EXPECT_EQ(c.Update(true, Bytes(9, 0), out, 7), kErrOutputTooSmall);
  }
  {
    Chained c(kChainedPassThrough, 3, 1, 1);
    ASSERT_EQ(c.Init(false), kOk);
    Bytes out;
    ASSERT_EQ(c.Update(false, Bytes(7, 0), out), kOk);
    // Nothing is held back in this mode, even when decrypting: all seven bytes come out of the
    // update, each zero turned into the mask.
    EXPECT_EQ(out, Bytes(7, 0x8F));
    EXPECT_EQ(c.Update(false, Bytes(9, 0), out, 8), kErrOutputTooSmall);
    EXPECT_EQ(c.Final(false, out), kOk);
  }
  {
    Chained c(5, 3, 4, 4);
    // An unknown padding mode passes Init and is reported only when the final has to act on it.
    ASSERT_EQ(c.Init(true), kOk);
    Bytes out;
    EXPECT_EQ(c.Final(true, out), kErrInfoNotFound);
  }
  {
    Chained c(kChainedPaddingBlock, 3, 16, 8);
    EXPECT_EQ(c.Init(true), kErrBadData);  // the stages disagree on the block size
  }
}

// A new IV is stored at once but reaches the feedback stage later: the update sets a pending mark,
// and the next final restarts the stage and clears it.
TEST(ChainedCipher, IvUpdateRestartsTheFeedbackStageAtTheNextFinal) {
  Chained c(kChainedPaddingNone, 6, 4, 4);
  ASSERT_EQ(c.Init(true), kOk);
  uint8_t shorter[3] = {7, 7, 7};
  ByteItem wrong{shorter, 3};
  // An IV of another length than the current four bytes is refused before anything is overwritten,
  // as the comparison with the old bytes shows.
  EXPECT_EQ(AttachInfo(c.alg, &IvHookUpdateInfoType, &wrong), kErrNotWholeBlocks);
  void *record = nullptr;
  ASSERT_EQ(FindInfo(c.alg, &record, &FeedbackType), kOk);
  EXPECT_EQ(0, std::memcmp(static_cast<ChainedIvRecord *>(record)->iv, "\x01\x02\x03\x04", 4));

  uint8_t fresh[4] = {9, 8, 7, 6};
  ByteItem item{fresh, 4};
  ASSERT_EQ(AttachInfo(c.alg, &IvHookUpdateInfoType, &item), kOk);
  // The record pointer fetched earlier sees the new bytes, so the update writes into the existing
  // record and does not push another.
  EXPECT_EQ(0, std::memcmp(static_cast<ChainedIvRecord *>(record)->iv, fresh, 4));
  EXPECT_EQ(c.layer->feedback.ivPending, 1);
  Bytes out;
  // No data was passed in, so this unpadded final has nothing left over and succeeds.
  ASSERT_EQ(c.Final(true, out), kOk);
  EXPECT_EQ(c.Feedback().restarts, 1u);
  EXPECT_EQ(0, std::memcmp(c.Feedback().restartedWith, fresh, 4));
  EXPECT_EQ(c.layer->feedback.ivPending, 0);
  ASSERT_EQ(c.Final(true, out), kOk);
  EXPECT_EQ(c.Feedback().restarts, 1u);  // applied once
  EXPECT_EQ(c.Feedback().finishes, 2u);
}

// ------------------------------------------------------------ try functions

int contextSizeResult = kMethodOk;
// Results the fakes return, set anew for each row before the try function runs.
int initResult = kMethodOk;
int hookResult = kMethodOk;
// Logs the order of the fakes' calls. Its address also serves as the slot's parameter pointer,
// which TryInit checks.
std::vector<std::string> calls;

// The size is written even when a failure is returned, so only the result tells the caller to
// stop.
int32_t TrySize(uint32_t *out, const void *, const void *, const AlgorithmMethod *, OwnerArea *) {
  calls.push_back("size");
  *out = 24;
  return contextSizeResult;
}
// Checks that the slot's parameters and the caller's extra pointer arrive unchanged, the latter by
// the mode value 3 behind it.
int32_t TryInit(void *context, const void *, const void *parameters, const void *extra, const AlgorithmMethod *,
                OwnerArea *, void *) {
  calls.push_back("init");
  EXPECT_NE(context, nullptr);
  EXPECT_EQ(parameters, &calls);
  EXPECT_EQ(*static_cast<const int32_t *>(extra), 3);
  return initResult;
}
int32_t TryHook(SecureBuffer *context) {
  calls.push_back("hook " + std::to_string(context->size));
  return hookResult;
}
// Both tables share the same three fakes, so the two try functions can be held to the same
// sequence of calls.
const CipherMethodTable kTryCipher = {TrySize, TryInit, nullptr, nullptr, nullptr, nullptr, TryHook, 0};
const KernelMethodTable kTryKernel = {TrySize, TryInit, nullptr, nullptr, nullptr, TryHook};

// Sizing, hook and init run in that order and the first failure ends the sequence, so a row that
// fails while sizing logs one call. Method results are translated to public codes on the way out;
// 21 comes back as the general kErrMethodFailed.
TEST(CipherSlotTry, SizesHooksAndInitialisesWithTranslatedResults) {
  const AlgorithmMethod cipher = {nullptr, 1, nullptr, &kTryCipher};
  const AlgorithmMethod kernel = {nullptr, 1, nullptr, &kTryKernel};
  const int32_t mode = 3;
  struct Case {
    const AlgorithmMethod *method;
    SlotTryFunction tryFunction;
    int size, hook, init;
    int32_t result;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {&cipher, CipherSlotTry, 0, 0, 0, kOk, {"size", "hook 24", "init"}},
      {&kernel, KernelSlotTry, 0, 0, 0, kOk, {"size", "hook 24", "init"}},
      {&cipher, CipherSlotTry, 12, 0, 0, kErrKeyRefused, {"size"}},
      {&cipher, CipherSlotTry, 0, 11, 0, kErrBadMode, {"size", "hook 24"}},
      {&kernel, KernelSlotTry, 0, 0, 6, kErrNotWholeBlocks, {"size", "hook 24", "init"}},
      {&cipher, CipherSlotTry, 0, 0, 21, kErrMethodFailed, {"size", "hook 24", "init"}},
  };
  for (const Case &t : cases) {
    calls.clear();
    contextSizeResult = t.size;
    hookResult = t.hook;
    initResult = t.init;
    // Each row starts from an empty context buffer, so nothing allocated for an earlier row can be
    // reused.
    MethodSlot slot{nullptr, nullptr, &calls, t.tryFunction, SecureBuffer{nullptr, 0, nullptr}};
    EXPECT_EQ(t.tryFunction(&slot, nullptr, &mode, t.method, nullptr, nullptr), t.result);
    EXPECT_EQ(calls, t.calls);
    // The context belongs to the slot, which has no owner here, so the test releases it after
    // failing rows as well.
    SecureBufferRelease(&slot.context);
  }
}

TEST(StreamCipherMake, PlainHandlerWithTheTypesParameters) {
  AlgorithmObject *alg = nullptr;
  ASSERT_EQ(AlgNew(&alg), kOk);
  EXPECT_EQ(StreamCipherMake(&KernelType, alg), nullptr);  // nothing pushed under the type
  const uint32_t word = 77;
  ASSERT_EQ(WordInfoSet(&KernelType, alg, &word), kOk);
  void *stored = nullptr;
  ASSERT_EQ(FindInfo(alg, &stored, &KernelType), kOk);
  EXPECT_EQ(*static_cast<uint32_t *>(stored), 77u);
  AlgorithmHandler *h = StreamCipherMake(&KernelType, alg);
  ASSERT_NE(h, nullptr);
  // Attaching the handler lets the AlgFree at the end release it along with the object.
  alg->handler = h;
  EXPECT_EQ(h->operations, &CipherHandlerPlainOps);
  EXPECT_EQ(h->release, CipherFamilyRelease);
  // This cast requires the AlgorithmHandler part to lie at the very start of CipherHandler.
  const auto *plain = reinterpret_cast<const CipherHandler *>(h);
  EXPECT_EQ(plain->slot.servedType, &KernelType);
  // The handler keeps the stored pointer itself and not a copy, so the pushed parameters must live
  // as long as the handler does.
  EXPECT_EQ(plain->slot.parameters, stored);
  EXPECT_EQ(plain->paddingMode, 0);
  AlgFree(&alg);
}

}  // namespace
}  // namespace qxcrypto

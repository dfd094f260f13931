// The random generator: info type, handler, method and system seeding.
#include "random_generator.h"

#include "api.h"
#include "codes.h"
#include "memory.h"
#include "winapi.h"

namespace qxcrypto {
namespace {

// ------------------------------------------------------------ method

RandomState *StateOf(RngSeedPart *seed) { return reinterpret_cast<RandomState *>(seed); }

// StateOf's cast holds only while seed is the first field of RandomState; that is how the hash
// beside it is reached.
void HashUpdate(RngSeedPart *seed, const uint8_t *data, uint32_t length) {
  if (length) Sha1Update(&StateOf(seed)->hash, data, length);
}
void HashFinal(RngSeedPart *seed, uint8_t *out) { Sha1Final(&StateOf(seed)->hash, out); }

// Lets RngSeedMix feed the SHA-1 context while knowing nothing of RandomState.
const RngHashOps kHashOps = {HashUpdate, HashFinal};

// xval := (xval + x + 1) mod 2^(8b), x aligned to the least significant end.
void AdvanceValue(uint8_t *xval, uint32_t b, const uint8_t x[20]) {
  // The starting carry supplies the + 1 of the formula.
  uint32_t carry = 1;
  for (uint32_t k = 0; k < b; ++k) {
    uint32_t i = b - 1 - k;
    // From the 21st byte on, only the carry is added. Example for the last byte: 0xFF + 1 + 0x01 =
    // 257 stores 0x01 and carries 1. A carry out of the first byte is dropped, which gives the
    // reduction mod 2^(8b).
    uint32_t sum = xval[i] + carry + (k < 20 ? x[19 - k] : 0);
    xval[i] = uint8_t(sum);
    carry = sum >> 8;
  }
}

// out := (out as an integer mod (q - 1)) + 1, exactly length bytes.
int32_t ReduceIntoRange(const MpInt *q, uint8_t *out, uint32_t length) {
  MpInt w, qm1, r;
  // All three are initialised before anything can fail, because the single exit frees all three
  // whatever rc says.
  MpInit(&w);
  MpInit(&qm1);
  MpInit(&r);
  uint32_t written = 0;
  int32_t rc = MpFromBytes(out, length, &w);
  if (rc == kOk) rc = MpCopy(q, &qm1);
  if (rc == kOk) rc = MpSubWord(1, &qm1);
  // The remainder lies in 0..q-2, so adding 1 gives 1..q-1. With q = 7, an input of 20 gives 20
  // mod 6 = 2 and then 3; an input of 18 gives 0 and then 1.
  if (rc == kOk) rc = MpMod(&w, &qm1, &r);
  if (rc == kOk) rc = MpAddWord(1, &r);
  if (rc == kOk) rc = MpToBytesFixed(&r, length, length, &written, out);
  MpFree(&w);
  MpFree(&qm1);
  MpFree(&r);
  return rc;
}

int32_t ContextSize(uint32_t *out, const void *, const AlgorithmMethod *, void *) {
  *out = sizeof(RandomState);
  return kOk;
}

int32_t MethodInit(void *context, const void *parameters, const AlgorithmMethod *, void *, void *) {
  return RandomInit(static_cast<RandomState *>(context), static_cast<const RandomParams *>(parameters));
}

int32_t MethodSeed(void *context, const uint8_t *data, uint32_t length, void *) {
  return RngSeedMix(&static_cast<RandomState *>(context)->seed, data, length);
}

int32_t MethodGenerate(void *context, uint8_t *out, uint32_t length, void *) {
  return RandomGenerate(static_cast<RandomState *>(context), out, length);
}

// Wiping the context block alone would leak the modulus and XSEED it points to, so the buffer gets
// the function that frees them first.
void InstallRelease(SecureBuffer *context) { context->release = RandomStateRelease; }

// ------------------------------------------------------------ info type

int32_t SetRandomInfo(const AlgorithmInfoType *type, AlgorithmObject *object, const void *parameter) {
  // Null is a legal parameter: the type is recorded without a record, and RandomInit takes null as
  // the plain generator.
  if (!parameter) return PushInfo(object, type, nullptr);
  auto *given = static_cast<const RandomParams *>(parameter);
  // Both bounds are relied on later: RandomGenerate XORs 20 key bytes into the XSEED, and RngG
  // refuses more than 64 bytes.
  if (given->xseedLength != 0 && (given->xseedLength < kXseedMin || given->xseedLength > kXseedMax))
    return kErrBadInfo;
  if ((given->modulusLength && !given->modulus) || (given->xseedLength && !given->xseed)) return kErrBadInfo;
  void *record = nullptr;
  // The record and both byte strings are copied into the object's pool, so the caller's buffers
  // need not outlive the call. On a later failure the copies already made stay in the pool and go
  // with it.
  int32_t rc = PoolAlloc(&object->pool, &record, sizeof(RandomParams));
  if (rc != kOk) return rc;
  auto *copy = static_cast<RandomParams *>(record);
  *copy = RandomParams{nullptr, given->modulusLength, nullptr, given->xseedLength};
  void *bytes = nullptr;
  if (given->modulusLength) {
    rc = PoolAllocCopy(&object->pool, &bytes, given->modulus, given->modulusLength);
    if (rc != kOk) return rc;
    copy->modulus = static_cast<const uint8_t *>(bytes);
  }
  if (given->xseedLength) {
    rc = PoolAllocCopy(&object->pool, &bytes, given->xseed, given->xseedLength);
    if (rc != kOk) return rc;
    copy->xseed = static_cast<const uint8_t *>(bytes);
  }
  return PushInfo(object, type, copy);
}

// ------------------------------------------------------------ handler

struct RandomHandler {
  // Must stay first: AsRandomHandler casts a pointer to the head into one to the whole handler.
  AlgorithmHandler head;
  MethodSlot slot;
};

RandomHandler *AsRandomHandler(AlgorithmHandler *handler) { return reinterpret_cast<RandomHandler *>(handler); }

void HandlerRelease(AlgorithmHandler *handler) { SecureBufferRelease(&AsRandomHandler(handler)->slot.context); }

// The direction has no meaning for a generator but has to match the one in RandomMethod, which is
// also kDirectionDecrypt.
int32_t HandlerInit(AlgorithmHandler *handler, MethodChooser chooser, void *pollContext) {
  return ResolveMethod(handler, &AsRandomHandler(handler)->slot, kDirectionDecrypt, nullptr, nullptr, chooser,
                       pollContext);
}

// Null until a method has been bound, which HandlerSeed and HandlerGenerate report as not
// initialised.
const RandomMethodTable *BoundTable(AlgorithmHandler *handler) {
  return static_cast<const RandomMethodTable *>(AsRandomHandler(handler)->slot.boundTable);
}

int32_t HandlerSeed(AlgorithmHandler *handler, const uint8_t *data, uint32_t length, void *pollContext) {
  const RandomMethodTable *table = BoundTable(handler);
  if (!table) return kErrRandomNotInitialised;
  // A null pointer is accepted when length is 0.
  if (!data && length) return kErrNullData;
  int32_t rc = table->seed(AsRandomHandler(handler)->slot.context.block, data, length, pollContext);
  // Methods have their own codes, so a failure is translated before it leaves the handler.
  return rc == kOk ? kOk : TranslateMethodCode(rc);
}

int32_t HandlerGenerate(AlgorithmHandler *handler, uint8_t *out, uint32_t length, void *pollContext) {
  const RandomMethodTable *table = BoundTable(handler);
  if (!table) return kErrRandomNotInitialised;
  if (!out && length) return kErrNullData;
  int32_t rc = table->generate(AsRandomHandler(handler)->slot.context.block, out, length, pollContext);
  return rc == kOk ? kOk : TranslateMethodCode(rc);
}

const RandomHandlerOps kHandlerOps = {HandlerRelease, HandlerInit, HandlerSeed, HandlerGenerate};

AlgorithmHandler *MakeRandomHandler(const AlgorithmInfoType *type, AlgorithmObject *object) {
  void *info = nullptr;
  // Without the info there is nothing to build from. Null therefore means either that or no
  // memory.
  if (FindInfo(object, &info, type) != kOk) return nullptr;
  auto *h = static_cast<RandomHandler *>(MemAlloc(sizeof(RandomHandler)));
  if (!h) return nullptr;
  *h = RandomHandler{};
  h->head.release = RandomFamilyRelease;
  h->head.owner = &object->owner;
  h->head.operations = &kHandlerOps;
  h->slot.servedType = type;
  // Borrowed from the object, not copied, so the handler must not outlive the object's info.
  h->slot.parameters = info;
  h->slot.tryFunction = RandomSlotTry;
  return &h->head;
}

const InfoTypeOps kRandomTypeOps = {SetRandomInfo, MakeRandomHandler, DeriveInfoRefused};

} // namespace

// The address of this record is the identity of the type: RandomMethod names it and the handler
// keeps it as servedType.
const AlgorithmInfoType RandomInfoTypeRecord = {&kRandomTypeOps};

int32_t RandomInfoType(const AlgorithmInfoType **out) {
  *out = &RandomInfoTypeRecord;
  return kOk;
}

int32_t RandomInit(RandomState *state, const RandomParams *parameters) {
  // Modulus and XSEED are made empty before the first step that can fail, so RandomStateRelease
  // can be run on a half-built state.
  MpInit(&state->modulus);
  state->xseed = nullptr;
  state->xseedLength = 0;
  if (parameters) {
    if (parameters->modulusLength > 0) {
      int32_t rc = MpFromBytes(parameters->modulus, parameters->modulusLength, &state->modulus);
      if (rc != kOk) return MpMapError(rc);
    }
    if (parameters->xseedLength > 0) {
      // A private copy is needed because RandomGenerate overwrites the XSEED as it works.
      state->xseed = static_cast<uint8_t *>(MemAlloc(parameters->xseedLength));
      if (!state->xseed) return kMethodNoMemory;
      MemCopy(state->xseed, parameters->xseed, parameters->xseedLength);
      state->xseedLength = parameters->xseedLength;
    }
  }
  // The key pointer now points into the state itself, so an initialised state must not be moved or
  // copied byte by byte.
  RngStateInit(&state->seed, kRngBlockLength, state->seed.areas[0]);
  Sha1Init(&state->hash);
  state->seed.hash = &kHashOps;
  return kOk;
}

int32_t RandomGenerate(RandomState *state, uint8_t *out, uint32_t length) {
  RngSeedPart *seed = &state->seed;
  // Seed material collected since the last call is hashed into the key once; clearing the flag
  // also tells RngSeedMix that the seed was consumed.
  if (seed->newSeed) {
    seed->newSeed = 0;
    seed->reserved = 0;
    seed->hash->final(seed, seed->key);
  }
  if (length == 0) return kOk;
  uint8_t *xval = seed->key;
  uint32_t b = kRngBlockLength;
  if (state->xseed) {
    // Only the first 20 bytes take the key. xval then points at the stored XSEED, so AdvanceValue
    // updates that copy and leaves the key alone.
    for (uint32_t i = 0; i < kRngBlockLength; ++i) state->xseed[i] ^= seed->key[i];
    xval = state->xseed;
    b = state->xseedLength;
  }
  uint8_t x[kRngBlockLength];
  int32_t rc = kOk;
  for (uint32_t done = 0; done < length && rc == kOk;) {
    rc = RngG(&state->hash, nullptr, xval, b, x);
    if (rc != kOk) break;
    // For length 50 the rounds take 20, 20 and 10 bytes.
    uint32_t take = length - done < kRngBlockLength ? length - done : kRngBlockLength;
    MemCopy(out + done, x, take);
    done += take;
    // Also done after the last, shortened block and with all 20 bytes of x, so the next call
    // continues from a new value.
    AdvanceValue(xval, b, x);
  }
  MemWipe(x, sizeof x);
  // The whole output is treated as one integer and reduced in place, not block by block.
  if (rc == kOk && state->modulus.length > 0) rc = ReduceIntoRange(&state->modulus, out, length);
  return rc;
}

// Frees what the state points to but not the state; SecureBufferRelease wipes and frees the block
// itself afterwards.
void RandomStateRelease(void *block) {
  auto *state = static_cast<RandomState *>(block);
  MpFree(&state->modulus);
  if (state->xseed) MemWipeFree(state->xseed, state->xseedLength);
  state->xseed = nullptr;
  state->xseedLength = 0;
}

const RandomMethodTable RandomMethodTableSha1 = {ContextSize, MethodInit, MethodSeed, MethodGenerate,
                                                 InstallRelease};
const AlgorithmMethod RandomMethod = {&RandomInfoTypeRecord, kDirectionDecrypt, nullptr, &RandomMethodTableSha1};
// The list ends with a null pointer.
const AlgorithmMethod *const RandomChooser[] = {&RandomMethod, nullptr};

int32_t RandomObjectSeedFromSystem(AlgorithmObject *object, void *pollContext) {
  uint8_t bytes[kSystemSeedBytes];
  // This is the code returned when the system source reports failure.
  int32_t rc = kErrMethodFailed;
  if (SystemFunction036(bytes, kSystemSeedBytes)) rc = RandomObjectSeed(object, bytes, kSystemSeedBytes, pollContext);
  // Runs on both paths, so the seed does not stay on the stack.
  MemWipe(bytes, sizeof bytes);
  return rc;
}

int32_t RandomObjectMake(AlgorithmObject **out, const RandomParams *parameters, void *pollContext) {
  AlgorithmObject *object = nullptr;
  int32_t rc = AlgNew(&object);
  // The order is fixed: the handler is built from the info, and seeding is refused until
  // RandomObjectInit has bound a method.
  if (rc == kOk) rc = AlgSetInfo(object, RandomInfoType, parameters);
  if (rc == kOk) rc = RandomObjectInit(object, RandomChooser, pollContext);
  if (rc == kOk) rc = RandomObjectSeedFromSystem(object, pollContext);
  if (rc != kOk) AlgFree(&object);
  *out = object;
  return rc;
}

} // namespace qxcrypto

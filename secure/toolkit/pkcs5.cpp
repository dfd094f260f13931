// PBKDF2, the PBES2 and PBMAC1 info types and their handlers.
#include "pkcs5.h"

#include "api.h"
#include "codes.h"
#include "digest.h"
#include "hmac.h"
#include "memory.h"
#include "padded_cbc.h"
#include "sha1.h"

namespace qxcrypto {
namespace {

// Derives a key from a password with PBKDF2 over HMAC-SHA1 and hands it to an inner cipher (PBES2)
// or MAC (PBMAC1) object. Setting the info checks a parameter record and stores it in the
// algorithm object's pool; a handler made from that object keeps only a pointer to the stored
// record. An init drops the previous inner objects, derives the key and builds a new inner object,
// to which updates and finals are forwarded, so these are refused while no inner object exists.
// The constant is the room for one PRF output, the 20 bytes of HMAC-SHA1.
constexpr uint32_t kPrfRoom = 20;

// ------------------------------------------------------------ set info

int32_t PbeSetInfoImpl(const AlgorithmInfoType *type, AlgorithmObject *object, const void *parameter) {
  auto *given = static_cast<const Pbes2Params *>(parameter);
  // An empty salt may come with a null pointer; a non-zero length may not.
  if (!given || (given->saltLength && !given->salt)) return kErrBadInfo;
  void *block = nullptr;
  int32_t rc = PoolAllocCopy(&object->pool, &block, given, sizeof(Pbes2Params));
  if (rc != kOk) return rc;
  auto *stored = static_cast<Pbes2Params *>(block);
  // The copied record still points to the caller's salt, so the salt gets its own copy in the pool
  // and the pointer is replaced.
  rc = PoolAllocCopy(&object->pool, &block, given->salt, given->saltLength);
  if (rc != kOk) return rc;
  stored->salt = static_cast<const uint8_t *>(block);

  // The PRF: HMAC over SHA-1, nothing else.
  const AlgorithmInfoType *prfType = nullptr;
  if (!given->prfType || given->prfType(&prfType) != kOk || !prfType) return kErrBadInfo;
  // The parameter goes in through the given type's own operation and is looked up again as plain
  // HMAC info. Any type that leaves such info on the object will therefore do, whether plain or
  // encoded.
  rc = prfType->ops->setInfo(prfType, object, given->prfParameter);
  if (rc != kOk) return rc;
  void *hmacInfo = nullptr;
  if (FindInfo(object, &hmacInfo, &HmacInfoTypeRecord) != kOk || !hmacInfo) return kErrBadInfo;
  const AlgorithmInfoType *digestType = nullptr;
  auto *hmac = static_cast<const HmacParams *>(hmacInfo);
  if (!hmac->digestType || hmac->digestType(&digestType) != kOk || digestType != &Sha1DigestInfoType)
    return kErrBadInfo;
  // From here on the record names the plain HMAC type whatever type was given, and its parameter
  // points to the info held by the object. EncodeParams compares prfType with exactly this
  // function.
  stored->prfType = HmacInfoType;
  stored->prfParameter = hmacInfo;

  // The scheme, kept in its own type's form.
  const AlgorithmInfoType *schemeType = nullptr;
  if (!given->schemeType || given->schemeType(&schemeType) != kOk || !schemeType) return kErrBadInfo;
  rc = schemeType->ops->setInfo(schemeType, object, given->schemeParameter);
  if (rc != kOk) return rc;
  void *schemeInfo = nullptr;
  // Reading the info back under the same type yields a parameter that matches schemeType, which
  // stays as given. MakeInner can then pass the pair to AlgSetInfo unchanged.
  rc = ObtainInfo(object, &schemeInfo, schemeType);
  if (rc != kOk) return rc;
  stored->schemeParameter = schemeInfo;
  // The push comes last, when the pointers in the record have been replaced; a failure above
  // leaves no new record under this type.
  return PushInfo(object, type, stored);
}

// ------------------------------------------------------------ handlers

// Derives the key into a fresh key object; the PRF object is consumed.
int32_t DeriveKey(const Pbes2Params *params, AlgorithmObject **prf, KeyObject *password, MethodChooser chooser,
                  KeyObject **derived, void *pollContext) {
  // The PRF object is created in the caller's slot, so if a step fails before the hand-over the
  // handler still holds it and its release frees it. The derived key object likewise stays with
  // the caller, which frees it on success and failure.
  int32_t rc = AlgNew(prf);
  if (rc == kOk) rc = AlgSetInfo(*prf, params->prfType, params->prfParameter);
  if (rc != kOk) return rc;
  rc = KeyNew(derived);
  if (rc != kOk) return rc;
  // Pbkdf2Derive destroys the object it is given, even on failure. The slot is cleared first so
  // that the handler's release does not free it a second time.
  AlgorithmObject *consumed = *prf;
  *prf = nullptr;
  return Pbkdf2Derive(params, consumed, password, chooser, *derived, pollContext);
}

// A fresh inner object with the stored scheme.
int32_t MakeInner(const Pbes2Params *params, AlgorithmObject **inner) {
  int32_t rc = AlgNew(inner);
  if (rc != kOk) return rc;
  return AlgSetInfo(*inner, params->schemeType, params->schemeParameter);
}

// The casts rely on head being the first member of both handler structures, because MakePbeHandler
// gives out the address of head.
Pbes2Handler *AsPbes2(AlgorithmHandler *handler) { return reinterpret_cast<Pbes2Handler *>(handler); }
Pbmac1Handler *AsPbmac1(AlgorithmHandler *handler) { return reinterpret_cast<Pbmac1Handler *>(handler); }

// Frees the inner objects but not params, which lies in the pool of the algorithm object. The init
// functions call this too, so it must leave the handler usable.
void Pbes2Release(AlgorithmHandler *handler) {
  Pbes2Handler *h = AsPbes2(handler);
  AlgFree(&h->cipher);
  AlgFree(&h->prf);
}

// The block size is that of the inner cipher, so it can be asked for only once an init has created
// that object.
int32_t Pbes2BlockSize(AlgorithmHandler *handler, uint32_t *out) {
  Pbes2Handler *h = AsPbes2(handler);
  if (!h->cipher) return kErrNotInitialised;
  return RoutedCipherBlockSize(h->cipher, out);
}

// The key object passed in is the password: it keys the PRF, while the cipher is keyed with the
// derived bytes. The same chooser serves both steps and so must offer the digest method as well as
// the cipher's.
int32_t Pbes2Init(uint32_t direction, AlgorithmHandler *handler, KeyObject *password, MethodChooser chooser,
                  void *pollContext) {
  Pbes2Handler *h = AsPbes2(handler);
  // A repeated init starts over: the former cipher object goes before the new slots are filled.
  Pbes2Release(handler);
  KeyObject *derived = nullptr;
  int32_t rc = DeriveKey(h->params, &h->prf, password, chooser, &derived, pollContext);
  if (rc == kOk) rc = MakeInner(h->params, &h->cipher);
  if (rc == kOk) {
    rc = direction == kDirectionEncrypt ? AlgEncryptInit(h->cipher, derived, chooser, pollContext)
                                        : AlgDecryptInit(h->cipher, derived, chooser, pollContext);
  }
  // Reached on every path, so the derived key object does not outlive the init, whether or not the
  // cipher accepted it.
  KeyFree(&derived);
  return rc;
}

int32_t Pbes2EncryptInit(AlgorithmHandler *handler, KeyObject *key, MethodChooser chooser, void *pollContext) {
  return Pbes2Init(kDirectionEncrypt, handler, key, chooser, pollContext);
}
int32_t Pbes2DecryptInit(AlgorithmHandler *handler, KeyObject *key, MethodChooser chooser, void *pollContext) {
  return Pbes2Init(kDirectionDecrypt, handler, key, chooser, pollContext);
}

int32_t Pbes2Update(uint32_t direction, AlgorithmHandler *handler, uint8_t *out, uint32_t *outLength,
                    uint32_t outSize, const uint8_t *in, uint32_t inLength, AlgorithmObject *aux, void *pollContext) {
  Pbes2Handler *h = AsPbes2(handler);
  if (!h->cipher) return kErrNotInitialised;
  return RoutedCipherUpdate(h->cipher, direction, out, outLength, outSize, in, inLength, aux, pollContext);
}

int32_t Pbes2EncryptUpdate(AlgorithmHandler *handler, uint8_t *out, uint32_t *outLength, uint32_t outSize,
                           const uint8_t *in, uint32_t inLength, AlgorithmObject *aux, void *pollContext) {
  return Pbes2Update(kDirectionEncrypt, handler, out, outLength, outSize, in, inLength, aux, pollContext);
}
int32_t Pbes2DecryptUpdate(AlgorithmHandler *handler, uint8_t *out, uint32_t *outLength, uint32_t outSize,
                           const uint8_t *in, uint32_t inLength, AlgorithmObject *aux, void *pollContext) {
  return Pbes2Update(kDirectionDecrypt, handler, out, outLength, outSize, in, inLength, aux, pollContext);
}

int32_t Pbes2Final(uint32_t direction, AlgorithmHandler *handler, uint8_t *out, uint32_t *outLength,
                   uint32_t outSize, AlgorithmObject *aux, void *pollContext) {
  Pbes2Handler *h = AsPbes2(handler);
  if (!h->cipher) return kErrNotInitialised;
  return RoutedCipherFinal(h->cipher, direction, out, outLength, outSize, aux, pollContext);
}

int32_t Pbes2EncryptFinal(AlgorithmHandler *handler, uint8_t *out, uint32_t *outLength, uint32_t outSize,
                          AlgorithmObject *aux, void *pollContext) {
  return Pbes2Final(kDirectionEncrypt, handler, out, outLength, outSize, aux, pollContext);
}
int32_t Pbes2DecryptFinal(AlgorithmHandler *handler, uint8_t *out, uint32_t *outLength, uint32_t outSize,
                          AlgorithmObject *aux, void *pollContext) {
  return Pbes2Final(kDirectionDecrypt, handler, out, outLength, outSize, aux, pollContext);
}

// The entries are positional, and the encrypt and decrypt functions of each pair have the same
// signature, so swapping two of them would still compile.
const CipherHandlerOps kPbes2Ops = {Pbes2Release,       Pbes2BlockSize,     Pbes2EncryptInit,  Pbes2DecryptInit,
                                    Pbes2EncryptUpdate, Pbes2DecryptUpdate, Pbes2EncryptFinal, Pbes2DecryptFinal};

void Pbmac1Release(AlgorithmHandler *handler) {
  Pbmac1Handler *h = AsPbmac1(handler);
  AlgFree(&h->mac);
  AlgFree(&h->prf);
}

// Works like Pbes2Init but has no direction: the derived key goes to AlgDigestInit, which keys the
// inner MAC object.
int32_t Pbmac1Init(AlgorithmHandler *handler, KeyObject *password, MethodChooser chooser, void *pollContext) {
  Pbmac1Handler *h = AsPbmac1(handler);
  Pbmac1Release(handler);
  KeyObject *derived = nullptr;
  int32_t rc = DeriveKey(h->params, &h->prf, password, chooser, &derived, pollContext);
  if (rc == kOk) rc = MakeInner(h->params, &h->mac);
  if (rc == kOk) rc = AlgDigestInit(h->mac, derived, chooser, pollContext);
  KeyFree(&derived);
  return rc;
}

int32_t Pbmac1Update(AlgorithmHandler *handler, const uint8_t *data, uint32_t length, void *pollContext) {
  Pbmac1Handler *h = AsPbmac1(handler);
  if (!h->mac) return kErrNotInitialised;
  return RoutedDigestUpdate(h->mac, data, length, pollContext);
}

int32_t Pbmac1Final(AlgorithmHandler *handler, uint8_t *out, uint32_t *outLength, uint32_t outSize,
                    void *pollContext) {
  Pbmac1Handler *h = AsPbmac1(handler);
  if (!h->mac) return kErrNotInitialised;
  return RoutedDigestFinal(h->mac, out, outLength, outSize, pollContext);
}

const DigestHandlerOps kPbmac1Ops = {Pbmac1Release, Pbmac1Init, Pbmac1Update, Pbmac1Final};

// Shared by both handler types. It returns null when the object holds no record under the type or
// when memory runs out. The handler refers to the stored record without copying it, so the
// algorithm object must outlive the handler. The operations pointer is untyped, so the table
// passed must belong to the same family as the release entry.
template <typename Handler>
AlgorithmHandler *MakePbeHandler(const AlgorithmInfoType *type, AlgorithmObject *object,
                                 HandlerReleaseEntry family, const void *operations) {
  void *stored = nullptr;
  if (FindInfo(object, &stored, type) != kOk || !stored) return nullptr;
  auto *h = static_cast<Handler *>(MemAlloc(sizeof(Handler)));
  if (!h) return nullptr;
  *h = Handler{};
  h->head.release = family;
  h->head.owner = &object->owner;
  h->head.operations = operations;
  h->params = static_cast<const Pbes2Params *>(stored);
  return &h->head;
}

AlgorithmHandler *MakePbes2Handler(const AlgorithmInfoType *type, AlgorithmObject *object) {
  return MakePbeHandler<Pbes2Handler>(type, object, CipherFamilyRelease, &kPbes2Ops);
}
AlgorithmHandler *MakePbmac1Handler(const AlgorithmInfoType *type, AlgorithmObject *object) {
  return MakePbeHandler<Pbmac1Handler>(type, object, DigestFamilyRelease, &kPbmac1Ops);
}

// Both types check and store their record in the same way; only the handler they create differs.
const InfoTypeOps kPbes2TypeOps = {PbeSetInfoImpl, MakePbes2Handler, DeriveInfoRefused};
const InfoTypeOps kPbmac1TypeOps = {PbeSetInfoImpl, MakePbmac1Handler, DeriveInfoRefused};

// One PBKDF2 block: T = U1 xor ... xor Uc with U1 = PRF(salt || counter).
int32_t DeriveBlock(const Pbes2Params *record, AlgorithmObject *prf, KeyObject *password, MethodChooser chooser,
                    const uint8_t counter[4], uint8_t u[kPrfRoom], uint8_t t[kPrfRoom], uint32_t *length,
                    void *pollContext) {
  // A count of 0 is treated as 1, since the first PRF run below is made in any case.
  uint32_t iterations = record->iterationCount ? record->iterationCount : 1;
  int32_t rc = AlgDigestInit(prf, password, chooser, pollContext);
  // An empty salt is skipped, leaving the four counter bytes as the whole first message.
  if (rc == kOk && record->saltLength) rc = AlgDigestUpdate(prf, record->salt, record->saltLength, pollContext);
  if (rc == kOk) rc = AlgDigestUpdate(prf, counter, 4, pollContext);
  if (rc == kOk) rc = AlgDigestFinal(prf, u, length, kPrfRoom, pollContext);
  if (rc != kOk) return rc;
  MemCopy(t, u, *length);
  // Starts at 1 because U1 is already in t: a count of 3 makes two more runs, giving U1 xor U2 xor
  // U3. Each run keys the same PRF object with the password again and replaces u with the PRF of
  // its former content.
  for (uint32_t k = 1; k < iterations; ++k) {
    uint32_t n = 0;
    rc = AlgDigestInit(prf, password, chooser, pollContext);
    if (rc == kOk) rc = AlgDigestUpdate(prf, u, *length, pollContext);
    if (rc == kOk) rc = AlgDigestFinal(prf, u, &n, kPrfRoom, pollContext);
    if (rc != kOk) return rc;
    for (uint32_t i = 0; i < n; ++i) t[i] ^= u[i];
  }
  return kOk;
}

} // namespace

// Gives the decoder of the encoded forms access to the same checks and copies as a directly set
// record.
int32_t PbeSetInfo(const AlgorithmInfoType *type, AlgorithmObject *object, const void *record) {
  return PbeSetInfoImpl(type, object, record);
}

int32_t Pbkdf2Derive(const Pbes2Params *record, AlgorithmObject *prf, KeyObject *password, MethodChooser chooser,
                     KeyObject *derived, void *pollContext) {
  // The block counter is a big-endian 32-bit number and begins at 1, as PBKDF2 requires.
  uint8_t u[kPrfRoom] = {}, t[kPrfRoom] = {}, counter[4] = {0, 0, 0, 1};
  int32_t rc = kOk;
  auto *key = static_cast<uint8_t *>(MemAlloc(record->keyLength));
  if (!key) rc = kErrNoMemory;
  for (uint32_t done = 0; rc == kOk && done < record->keyLength;) {
    uint32_t length = 0;
    rc = DeriveBlock(record, prf, password, chooser, counter, u, t, &length, pollContext);
    if (rc != kOk) break;
    // Without this check an empty PRF output would leave done unchanged and the loop would never
    // end.
    if (length == 0) {
      rc = kErrMethodFailed;
      break;
    }
    // The last block may be cut short. For a 32-byte key the first block gives 20 bytes and the
    // second only its first 12.
    uint32_t take = record->keyLength - done < length ? record->keyLength - done : length;
    MemCopy(key + done, t, take);
    done += take;
    // Adds one with carry from the last byte: 00 00 00 FF becomes 00 00 01 00. The loop goes on to
    // the next higher byte only while the byte just raised wrapped to 0, so its body is empty.
    for (int i = 3; i >= 0 && ++counter[i] == 0; --i) {
    }
  }
  if (rc == kOk) {
    ByteItem item{key, record->keyLength};
    rc = KeySetInfo(derived, KeyItemInfoType, &item);
  }
  // The buffer is wiped on failure too, since it may already hold finished blocks of the key.
  if (key) MemWipeFree(key, record->keyLength);
  MemWipe(u, sizeof u);
  MemWipe(t, sizeof t);
  MemWipe(counter, sizeof counter);
  // This frees through the local copy of the pointer, so the caller's own pointer is not cleared;
  // DeriveKey drops its pointer beforehand.
  AlgFree(&prf);
  return rc;
}

const AlgorithmInfoType Pbes2InfoTypeRecord = {&kPbes2TypeOps};
const AlgorithmInfoType Pbmac1InfoTypeRecord = {&kPbmac1TypeOps};

int32_t Pbes2InfoType(const AlgorithmInfoType **out) {
  *out = &Pbes2InfoTypeRecord;
  return kOk;
}

int32_t Pbmac1InfoType(const AlgorithmInfoType **out) {
  *out = &Pbmac1InfoTypeRecord;
  return kOk;
}

// Sha1Method stands beside the ciphers because Pbes2Init uses one chooser for the key derivation
// and the inner cipher. Each cipher has separate methods for the two directions. The array is
// declared without a size, so the null entry marks its end.
const AlgorithmMethod *const PasswordCipherChooser[] = {
    &Sha1Method,
    &TripleDesCbcEncryptMethod,
    &TripleDesCbcDecryptMethod,
    &AesCbc128EncryptMethod,
    &AesCbc128DecryptMethod,
    &AesCbc256EncryptMethod,
    &AesCbc256DecryptMethod,
    nullptr,
};

const AlgorithmMethod *const PasswordMacChooser[] = {&Sha1Method, nullptr};

} // namespace qxcrypto

// AES-CBC and Triple-DES-CBC info types, padded handlers, key forms and
// methods.
#include "padded_cbc.h"

#include <cstring>

#include "aes.h"
#include "codes.h"
#include "des.h"
#include "memory.h"

namespace qxcrypto {
namespace {

// ------------------------------------------------------------ padded handlers

template <uint32_t N>
PaddedCipher<N> *AsPadded(AlgorithmHandler *handler) {
  // MakePadded128 and MakePadded64 hand out the address of base.base.head, so casting back is
  // right only while head lies at the very start of the record.
  return reinterpret_cast<PaddedCipher<N> *>(handler);
}

template <uint32_t N>
int32_t PaddedEncryptInit(AlgorithmHandler *handler, KeyObject *key, MethodChooser chooser, void *pollContext) {
  // A message dropped before its final leaves a count behind; without this reset the next message
  // on the same handler would get a pad of the wrong length.
  AsPadded<N>(handler)->padCount = 0;
  return CipherIvEncryptInit<N>(handler, key, chooser, pollContext);
}

// The count moves only with input the update took: an update refused for a
// short output area can be repeated.
template <uint32_t N>
int32_t PaddedEncryptUpdate(AlgorithmHandler *handler, uint8_t *out, uint32_t *outLength, uint32_t outSize,
                            const uint8_t *in, uint32_t inLength, AlgorithmObject *aux, void *pollContext) {
  const int32_t rc = CipherUpdate(handler, out, outLength, outSize, in, inLength, aux, pollContext);
  if (rc == kOk) {
    PaddedCipher<N> *h = AsPadded<N>(handler);
    // Only the position within a block matters: with N = 16, a count of 10 and 25 more bytes give
    // 35 % 16 = 3. The 64-bit sum cannot wrap.
    h->padCount = static_cast<uint32_t>((uint64_t{h->padCount} + inLength) % N);
  }
  return rc;
}

// Finishes by encrypting the pad as if it were ordinary data and then closing the underlying
// cipher, so the last block leaves through CipherUpdate and not through the final.
template <uint32_t N>
int32_t PaddedEncryptFinal(AlgorithmHandler *handler, uint8_t *out, uint32_t *outLength, uint32_t outSize,
                           AlgorithmObject *aux, void *pollContext) {
  PaddedCipher<N> *h = AsPadded<N>(handler);
  // padCount is below N, so p runs from 1 to N. With N = 16, a count of 3 gives 13 bytes of value
  // 13, and a count of 0 gives a whole block of 16s, so that the decrypting side always finds a
  // pad to remove.
  const uint32_t p = N - h->padCount;
  uint8_t pad[N];
  std::memset(pad, static_cast<int>(p), sizeof pad);
  // Calling CipherUpdate directly leaves padCount alone, so when the update is refused for a short
  // output area the same pad can be built again on a repeated call.
  int32_t rc = CipherUpdate(handler, out, outLength, outSize, pad, p, aux, pollContext);
  if (rc != kOk) return rc;
  uint32_t none = 0;
  // The message is now a whole number of blocks, so the final has no bytes to deliver and gets no
  // output area. *outLength keeps the count the update wrote.
  rc = CipherIvFinal<N>(handler, nullptr, &none, 0, aux, pollContext);
  h->padCount = 0;
  return rc;
}

// Finds how many bytes remain once the pad is removed, without changing the data. For N = 8 and 16
// bytes ending in 3, the last three bytes must all be 3 and the result is 13.
template <uint32_t N>
int32_t CheckedPlainLength(const uint8_t *data, uint32_t length, uint32_t *plainLength) {
  // This also keeps the pointer below inside the buffer, since it needs at least N bytes. An empty
  // result is refused too, because a padded message has at least one block.
  if (length != N && length != 2 * N) return kErrNotWholeBlocks;
  const uint8_t *last = data + length - N;
  const uint8_t pad = last[N - 1];
  // A value above N would make N - pad wrap in the loop below, and 0 is a value that
  // PaddedEncryptFinal does not write.
  if (pad == 0 || pad > N) return kErrBadData;
  for (uint32_t i = N - pad; i < N; ++i) {
    if (last[i] != pad) return kErrBadData;
  }
  *plainLength = length - pad;
  return kOk;
}

// The plaintext length is known only after the pad has been checked, so the last blocks are
// decrypted into a local buffer and just the bytes before the pad are copied out.
template <uint32_t N>
int32_t PaddedDecryptFinal(AlgorithmHandler *handler, uint8_t *out, uint32_t *outLength, uint32_t outSize,
                           AlgorithmObject *aux, void *pollContext) {
  *outLength = 0;
  uint8_t local[2 * N];
  uint32_t produced = 0;
  int32_t rc = CipherIvFinal<N>(handler, local, &produced, sizeof local, aux, pollContext);
  uint32_t plain = 0;
  // The pad is examined only if the underlying final succeeded; otherwise its error is returned
  // and *outLength stays 0.
  if (rc == kOk) rc = CheckedPlainLength<N>(local, produced, &plain);
  if (rc == kOk) {
    *outLength = plain;
    // *outLength already holds the size needed, at most 2 * N - 1, so the caller learns it along
    // with the error. A message that was all pad gives 0, and out is then not touched.
    if (outSize < plain) {
      rc = kErrOutputTooSmall;
    } else if (plain != 0) {
      std::memcpy(out, local, plain);
    }
  }
  // Reached on success and on every error, since local may hold decrypted bytes in each case.
  MemWipe(local, sizeof local);
  return rc;
}

template <uint32_t N>
constexpr CipherHandlerOps PaddedOps() {
  // The initialisers are positional, with encrypt before decrypt in each pair. Decryption needs
  // special handling only at the end: its init and update are the unpadded ones, because padCount
  // is used for encryption alone.
  return CipherHandlerOps{CipherRelease,          CipherBlockSize,      PaddedEncryptInit<N>,
                          CipherIvDecryptInit<N>, PaddedEncryptUpdate<N>, CipherUpdate,
                          PaddedEncryptFinal<N>,  PaddedDecryptFinal<N>};
}

// ------------------------------------------------------------ info types

template <uint32_t N, uint32_t StateBit>
int32_t IvInfoSet(const AlgorithmInfoType *type, AlgorithmObject *object, const void *parameter) {
  // The vector is mandatory, and a missing one is refused before the object is changed.
  if (!parameter) return kErrBadInfo;
  void *copy = nullptr;
  // Exactly N bytes are read and no length is passed in, so the caller must supply at least that
  // many. The object keeps its own copy in its pool.
  const int32_t rc = PoolAllocCopy(&object->pool, &copy, parameter, N);
  if (rc != kOk) return rc;
  object->state |= StateBit;
  return PushInfo(object, type, copy);
}

// Types are recognised by address. Whatever is not listed falls through to Triple-DES, so a new
// padded AES type needs its own line here or it would be served by the wrong cipher.
const AlgorithmInfoType *UnpaddedFor(const AlgorithmInfoType *padded) {
  if (padded == &AesCbcPad128Type) return &AesCbc128Type;
  if (padded == &AesCbcPad192Type) return &AesCbc192Type;
  if (padded == &AesCbcPad256Type) return &AesCbc256Type;
  if (padded == &AesCbcPadAnyType) return &AesCbcAnyType;
  return &TripleDesCbcType;
}

// Unpadded types serve themselves; a new vector replaces their parameters.
AlgorithmHandler *MakeUnpadded128(const AlgorithmInfoType *type, AlgorithmObject *object) {
  void *iv = nullptr;
  // Looks for the vector stored under this very type; an object that has none gets no handler.
  if (FindInfo(object, &iv, type) != kOk) return nullptr;
  CipherHandler128 *h = CipherHandler128Create(nullptr, &object->owner, type, iv, kParameterFormIv, type);
  // The test comes before the member access, because forming the address of a member through a
  // null pointer is undefined.
  return h ? &h->base.head : nullptr;
}

// The 8-byte block counterpart, for Triple-DES, with the vector stored by Iv8InfoSet.
AlgorithmHandler *MakeUnpadded64(const AlgorithmInfoType *type, AlgorithmObject *object) {
  void *iv = nullptr;
  if (FindInfo(object, &iv, type) != kOk) return nullptr;
  CipherHandler64 *h = CipherHandler64Create(nullptr, &object->owner, type, iv, kParameterFormIv, type);
  return h ? &h->base.head : nullptr;
}

// The handler serves the unpadded type but keeps the padded one for its parameters. The methods
// below are declared for unpadded types only: AesCbcPad192Type is therefore carried out by the
// AesCbc192Type methods, while the vector still belongs to the padded entry.
AlgorithmHandler *MakePadded128(const AlgorithmInfoType *type, AlgorithmObject *object) {
  void *iv = nullptr;
  if (FindInfo(object, &iv, type) != kOk) return nullptr;
  PaddedCipher128 *h =
      PaddedCipher128Create(nullptr, &object->owner, UnpaddedFor(type), iv, kParameterFormIv, type);
  return h ? &h->base.base.head : nullptr;
}

AlgorithmHandler *MakePadded64(const AlgorithmInfoType *type, AlgorithmObject *object) {
  void *iv = nullptr;
  if (FindInfo(object, &iv, type) != kOk) return nullptr;
  // UnpaddedFor reaches its fallback here, which is the Triple-DES type wanted.
  PaddedCipher64 *h = PaddedCipher64Create(nullptr, &object->owner, UnpaddedFor(type), iv, kParameterFormIv, type);
  return h ? &h->base.base.head : nullptr;
}

// One table serves all AES key sizes, since the vector length and the maker do not depend on the
// key. A set function and a maker in one row must agree on the block size.
const InfoTypeOps kAesUnpaddedOps = {Iv16InfoSet, MakeUnpadded128, DeriveInfoRefused};
const InfoTypeOps kAesPaddedOps = {Iv16InfoSet, MakePadded128, DeriveInfoRefused};
const InfoTypeOps kDesUnpaddedOps = {Iv8InfoSet, MakeUnpadded64, DeriveInfoRefused};
const InfoTypeOps kDesPaddedOps = {Iv8InfoSet, MakePadded64, DeriveInfoRefused};

// ------------------------------------------------------------ key forms

template <uint32_t N>
int32_t SetKeyBytes(KeyObject *key, const void *parameter) {
  // Stores the key in two forms, as a ByteItem with its length and as bare bytes under the table
  // for N, so that methods asking for either form can find it.
  if (!parameter) return kErrBadInfo;
  void *copy = nullptr;
  int32_t rc = PoolAllocCopy(&key->pool, &copy, parameter, N);
  if (rc != kOk) return rc;
  void *item = nullptr;
  // The item has to live in the key's pool because the info list keeps a pointer to it after this
  // function returns. Both allocations precede the first push, so if one fails here the list is
  // unchanged.
  rc = PoolAlloc(&key->pool, &item, sizeof(ByteItem));
  if (rc != kOk) return rc;
  *static_cast<ByteItem *>(item) = ByteItem{static_cast<uint8_t *>(copy), N};
  rc = PushInfo(&key->pool, &key->info, &KeyItemTable, item);
  if (rc != kOk) return rc;
  const KeyInfoTypeTable *table = N == 16 ? &KeyBytes16Table : N == 24 ? &KeyBytes24Table : &KeyBytes32Table;
  // The same copy is pushed again, so the item and the bare form share one set of bytes and
  // neither may be changed alone.
  return PushInfo(&key->pool, &key->info, table, copy);
}

// Gets the bare form from a key that has, or can supply, a ByteItem. The result points at the
// item's own bytes and must not outlive them.
template <uint32_t N>
int32_t DeriveKeyBytes(void **out, KeyObject *key) {
  void *found = nullptr;
  const int32_t rc = ObtainKeyInfo(key, &found, &KeyItemTable);
  if (rc != kOk) return rc;
  const auto *item = static_cast<const ByteItem *>(found);
  // The length must match exactly: a 32-byte key asked for its 24-byte form is refused, not
  // shortened.
  if (!item || item->length != N) return kErrKeyFormUnavailable;
  *out = item->data;
  return kOk;
}

// ------------------------------------------------------------ methods

// What differs between the AES and the Triple-DES methods.
struct AesCipher {
  using Context = AesCbcContext;
  static constexpr uint32_t kBlock = 16;
  // Expands the key for the method's direction and then starts the chaining state. The type of
  // keyData depends on the variant: bare bytes for the fixed sizes, a ByteItem for variant 10.
  static int32_t SetUp(Context *c, const void *keyData, const AlgorithmMethod *method, const uint8_t *iv,
                       int32_t mode) {
    const uint32_t variant = static_cast<const CipherMethodTable *>(method->table)->variant;
    const uint8_t *key = static_cast<const uint8_t *>(keyData);
    // Variants 11, 12 and 13 give 16, 24 and 32 bytes. For 10 the unsigned arithmetic wraps round
    // to 8, which the branch below replaces.
    uint32_t length = 16 + 8 * (variant - 11);
    // The AesCbcAny methods name KeyItemTable as their key form, so the length comes with the key.
    // Reading the item as bare bytes would use its pointer as key material.
    if (variant == 10) {
      const auto *item = static_cast<const ByteItem *>(keyData);
      key = item->data;
      length = item->length;
    }
    const int32_t rc = AesSetKey(&c->key, key, length, method->direction == kDirectionEncrypt ? 0 : 1);
    // A refused key leaves the chaining state unset, so the context must not be used after this
    // error.
    if (rc != kMethodOk) return rc;
    AesCbcInit(c, iv, mode);
    return kMethodOk;
  }
  static int32_t EncryptUpdate(Context *c, uint8_t *out, uint32_t *outLength, uint32_t outSize, const uint8_t *in,
                               uint32_t inLength) {
    // The chaining code receives the block function as an argument. It must fit the direction
    // chosen in SetUp, as the expanded key in the context serves that direction.
    return AesCbcEncryptUpdate(c, &c->key, c->key.encryptBlock, out, outLength, outSize, in, inLength);
  }
  static int32_t DecryptUpdate(Context *c, uint8_t *out, uint32_t *outLength, uint32_t outSize, const uint8_t *in,
                               uint32_t inLength) {
    return AesCbcDecryptUpdate(c, &c->key, c->key.decryptBlock, out, outLength, outSize, in, inLength);
  }
  static int32_t EncryptFinal(Context *c) { return AesCbcEncryptFinal(c); }
  static int32_t DecryptFinal(Context *c, uint8_t *out, uint32_t *outLength, uint32_t outSize) {
    return AesCbcDecryptFinal(c, &c->key, c->key.decryptBlock, out, outLength, outSize);
  }
};

struct TripleDesCipher {
  using Context = TripleDesCbcContext;
  static constexpr uint32_t kBlock = 8;
  // No length is checked here: 24 bytes are expected, which the KeyBytes24Table named by both
  // Triple-DES methods provides.
  static int32_t SetUp(Context *c, const void *keyData, const AlgorithmMethod *method, const uint8_t *iv,
                       int32_t mode) {
    const auto *key = static_cast<const uint8_t *>(keyData);
    // TripleDesBlock is the block function for both directions, so the schedules alone decide
    // whether it encrypts or decrypts.
    if (method->direction == kDirectionEncrypt) {
      TripleDesEncryptSchedules(&c->schedules, key);
    } else {
      TripleDesDecryptSchedules(&c->schedules, key);
    }
    DesCbcInit(c, iv, mode);
    return kMethodOk;
  }
  static int32_t EncryptUpdate(Context *c, uint8_t *out, uint32_t *outLength, uint32_t outSize, const uint8_t *in,
                               uint32_t inLength) {
    return DesCbcEncryptUpdate(c, &c->schedules, TripleDesBlock, out, outLength, outSize, in, inLength);
  }
  static int32_t DecryptUpdate(Context *c, uint8_t *out, uint32_t *outLength, uint32_t outSize, const uint8_t *in,
                               uint32_t inLength) {
    return DesCbcDecryptUpdate(c, &c->schedules, TripleDesBlock, out, outLength, outSize, in, inLength);
  }
  static int32_t EncryptFinal(Context *c) { return DesCbcEncryptFinal(c); }
  static int32_t DecryptFinal(Context *c, uint8_t *out, uint32_t *outLength, uint32_t outSize) {
    return DesCbcDecryptFinal(c, &c->schedules, TripleDesBlock, out, outLength, outSize);
  }
};

// Adapts a cipher description to the untyped function signatures of a method table. C must provide
// Context, kBlock, SetUp and the four update and final functions; calls to them are bound at
// compile time.
template <class C>
struct CbcMethod {
  using Context = typename C::Context;
  static Context *Ctx(void *context) { return static_cast<Context *>(context); }

  static int32_t ContextSize(uint32_t *out, const void *, const void *, const AlgorithmMethod *, OwnerArea *) {
    // An internal record; with 8-byte pointers the AES context is larger
    // than that of the 32-bit build.
    *out = sizeof(Context);
    return kMethodOk;
  }
  static int32_t Init(void *context, const void *keyData, const void *parameters, const void *extra,
                      const AlgorithmMethod *method, OwnerArea *, void *) {
    // parameters is the initialisation vector, which CBC cannot start without.
    if (!keyData || !parameters) return kMethodBadParameters;
    // extra is optional and, when given, points at one int32_t; without it the mode is 0.
    const int32_t mode = extra ? *static_cast<const int32_t *>(extra) : 0;
    return C::SetUp(Ctx(context), keyData, method, static_cast<const uint8_t *>(parameters), mode);
  }
  static int32_t EncryptUpdate(void *context, uint8_t *out, uint32_t *outLength, uint32_t outSize,
                               const uint8_t *in, uint32_t inLength, AlgorithmObject *, void *) {
    return C::EncryptUpdate(Ctx(context), out, outLength, outSize, in, inLength);
  }
  static int32_t DecryptUpdate(void *context, uint8_t *out, uint32_t *outLength, uint32_t outSize,
                               const uint8_t *in, uint32_t inLength, AlgorithmObject *, void *) {
    return C::DecryptUpdate(Ctx(context), out, outLength, outSize, in, inLength);
  }
  // Encryption yields no bytes at the end, so the output area is ignored. PaddedEncryptFinal
  // depends on this when it passes a null pointer and size 0.
  static int32_t EncryptFinal(void *context, uint8_t *, uint32_t *outLength, uint32_t, AlgorithmObject *,
                              void *) {
    *outLength = 0;
    return C::EncryptFinal(Ctx(context));
  }
  static int32_t DecryptFinal(void *context, uint8_t *out, uint32_t *outLength, uint32_t outSize,
                              AlgorithmObject *, void *) {
    return C::DecryptFinal(Ctx(context), out, outLength, outSize);
  }
  static int32_t OutputBound(uint32_t *out, uint32_t length) {
    // Rounds up to whole blocks: with 16-byte blocks 17 gives 32, and 0 stays 0. The sum is 64
    // bits wide because 0xFFFFFFF1 rounds up to 2^32, which is then refused instead of wrapping to
    // 0.
    const uint64_t whole = (uint64_t{length} + C::kBlock - 1) / C::kBlock * C::kBlock;
    if (whole > UINT32_MAX) return kMethodOutputTooSmall;
    *out = static_cast<uint32_t>(whole);
    return kMethodOk;
  }
  static int32_t BlockSize(const void *, uint32_t *out) {
    *out = C::kBlock;
    return kMethodOk;
  }
  // The encrypt flag picks the update and final functions, while Init takes the direction from the
  // AlgorithmMethod. Both must agree, or a schedule for one direction would be run by the code of
  // the other.
  static constexpr CipherMethodTable Table(bool encrypt, uint32_t variant) {
    return CipherMethodTable{ContextSize,
                             Init,
                             encrypt ? EncryptUpdate : DecryptUpdate,
                             encrypt ? EncryptFinal : DecryptFinal,
                             OutputBound,
                             BlockSize,
                             nullptr,
                             variant};
  }
};

using AesMethod = CbcMethod<AesCipher>;
using DesMethod = CbcMethod<TripleDesCipher>;

// The last argument is the variant AesCipher::SetUp reads: 10 takes the key length from the key,
// the others fix it.
constexpr CipherMethodTable kAesAnyEncrypt = AesMethod::Table(true, 10);
constexpr CipherMethodTable kAesAnyDecrypt = AesMethod::Table(false, 10);
constexpr CipherMethodTable kAes128Encrypt = AesMethod::Table(true, 11);
constexpr CipherMethodTable kAes128Decrypt = AesMethod::Table(false, 11);
constexpr CipherMethodTable kAes192Encrypt = AesMethod::Table(true, 12);
constexpr CipherMethodTable kAes192Decrypt = AesMethod::Table(false, 12);
constexpr CipherMethodTable kAes256Encrypt = AesMethod::Table(true, 13);
constexpr CipherMethodTable kAes256Decrypt = AesMethod::Table(false, 13);
// The Triple-DES set-up does not read the variant.
constexpr CipherMethodTable kDesEncrypt = DesMethod::Table(true, 0);
constexpr CipherMethodTable kDesDecrypt = DesMethod::Table(false, 0);

}  // namespace

const CipherHandlerOps PaddedCipher128Ops = PaddedOps<16>();
const CipherHandlerOps PaddedCipher64Ops = PaddedOps<8>();

namespace {

// Sets up the ordinary cipher handler inside the record and then turns it into a padded one by
// replacing its operations. With a null record it allocates one, and null is returned only if that
// fails.
template <uint32_t N>
PaddedCipher<N> *PaddedCreate(PaddedCipher<N> *record, OwnerArea *owner, const AlgorithmInfoType *servedType,
                              const void *parameters, int32_t parameterForm, const AlgorithmInfoType *parameterType,
                              const CipherHandlerOps *ops, int32_t paddingMode) {
  if (!record) {
    record = static_cast<PaddedCipher<N> *>(MemAlloc(sizeof(PaddedCipher<N>)));
    if (!record) return nullptr;
    // Only a record allocated here is cleared; one supplied by the caller is used with the
    // contents it has.
    std::memset(record, 0, sizeof *record);
  }
  // The branch has to be decided at compile time, because the two creators take different record
  // types and the one not chosen would not compile.
  if constexpr (N == 16) {
    CipherHandler128Create(&record->base, owner, servedType, parameters, parameterForm, parameterType);
  } else {
    CipherHandler64Create(&record->base, owner, servedType, parameters, parameterForm, parameterType);
  }
  // This must follow the creator, which prepares the same head for the unpadded handlers.
  record->base.base.head.operations = ops;
  record->base.base.paddingMode = paddingMode;
  // Needed for a caller's record, which may hold the count of earlier use.
  record->padCount = 0;
  return record;
}

}  // namespace

PaddedCipher128 *PaddedCipher128Create(PaddedCipher128 *record, OwnerArea *owner,
                                       const AlgorithmInfoType *servedType, const void *parameters,
                                       int32_t parameterForm, const AlgorithmInfoType *parameterType) {
  return PaddedCreate<16>(record, owner, servedType, parameters, parameterForm, parameterType, &PaddedCipher128Ops,
                          3);
}

PaddedCipher64 *PaddedCipher64Create(PaddedCipher64 *record, OwnerArea *owner, const AlgorithmInfoType *servedType,
                                     const void *parameters, int32_t parameterForm,
                                     const AlgorithmInfoType *parameterType) {
  return PaddedCreate<8>(record, owner, servedType, parameters, parameterForm, parameterType, &PaddedCipher64Ops, 1);
}

// A named instance of the template for the tables above. The state bit differs from that of the
// 8-byte form, so the object shows which length of vector it was given.
int32_t Iv16InfoSet(const AlgorithmInfoType *type, AlgorithmObject *object, const void *parameter) {
  return IvInfoSet<16, kStateIv16>(type, object, parameter);
}

int32_t Iv8InfoSet(const AlgorithmInfoType *type, AlgorithmObject *object, const void *parameter) {
  return IvInfoSet<8, kStateIv8>(type, object, parameter);
}

// The AES types have equal contents and are told apart by address alone, so a copy of one would
// not be recognised by UnpaddedFor. They must remain separate objects.
const AlgorithmInfoType AesCbcAnyType = {&kAesUnpaddedOps};
const AlgorithmInfoType AesCbc128Type = {&kAesUnpaddedOps};
const AlgorithmInfoType AesCbc192Type = {&kAesUnpaddedOps};
const AlgorithmInfoType AesCbc256Type = {&kAesUnpaddedOps};
const AlgorithmInfoType TripleDesCbcType = {&kDesUnpaddedOps};
const AlgorithmInfoType AesCbcPadAnyType = {&kAesPaddedOps};
const AlgorithmInfoType AesCbcPad128Type = {&kAesPaddedOps};
const AlgorithmInfoType AesCbcPad192Type = {&kAesPaddedOps};
const AlgorithmInfoType AesCbcPad256Type = {&kAesPaddedOps};
const AlgorithmInfoType TripleDesCbcPadType = {&kDesPaddedOps};

namespace {
int32_t HandOut(const AlgorithmInfoType **out, const AlgorithmInfoType *type) {
  *out = type;
  return 0;
}
}  // namespace

int32_t AesCbc128InfoType(const AlgorithmInfoType **out) { return HandOut(out, &AesCbc128Type); }
int32_t AesCbcPad128InfoType(const AlgorithmInfoType **out) { return HandOut(out, &AesCbcPad128Type); }
int32_t AesCbcPad192InfoType(const AlgorithmInfoType **out) { return HandOut(out, &AesCbcPad192Type); }
int32_t AesCbcPad256InfoType(const AlgorithmInfoType **out) { return HandOut(out, &AesCbcPad256Type); }
int32_t TripleDesCbcPadInfoType(const AlgorithmInfoType **out) { return HandOut(out, &TripleDesCbcPadType); }

// Both functions of a row must use the same N, since SetKeyBytes files its bytes under the table
// of that size.
const KeyInfoTypeTable KeyBytes16Table = {SetKeyBytes<16>, DeriveKeyBytes<16>};
const KeyInfoTypeTable KeyBytes24Table = {SetKeyBytes<24>, DeriveKeyBytes<24>};
const KeyInfoTypeTable KeyBytes32Table = {SetKeyBytes<32>, DeriveKeyBytes<32>};

// The key form getters return 1 where the cipher type getters return 0; neither kind has a failure
// path.
int32_t KeyBytes16InfoType(const KeyInfoTypeTable **out) {
  *out = &KeyBytes16Table;
  return 1;
}
int32_t KeyBytes24InfoType(const KeyInfoTypeTable **out) {
  *out = &KeyBytes24Table;
  return 1;
}
int32_t KeyBytes32InfoType(const KeyInfoTypeTable **out) {
  *out = &KeyBytes32Table;
  return 1;
}

// The fields of a method depend on each other: KeyItemTable delivers a ByteItem, and only variant
// 10 expects one. Pairing it with a fixed-size table would make SetUp misread the key.
const AlgorithmMethod AesCbcAnyEncryptMethod = {&AesCbcAnyType, kDirectionEncrypt, &KeyItemTable, &kAesAnyEncrypt};
const AlgorithmMethod AesCbcAnyDecryptMethod = {&AesCbcAnyType, kDirectionDecrypt, &KeyItemTable, &kAesAnyDecrypt};
// For fixed sizes the key form and the variant must name the same length, here 16 bytes and
// variant 11, because SetUp receives bare bytes with no length to check.
const AlgorithmMethod AesCbc128EncryptMethod = {&AesCbc128Type, kDirectionEncrypt, &KeyBytes16Table,
                                                &kAes128Encrypt};
const AlgorithmMethod AesCbc128DecryptMethod = {&AesCbc128Type, kDirectionDecrypt, &KeyBytes16Table,
                                                &kAes128Decrypt};
const AlgorithmMethod AesCbc192EncryptMethod = {&AesCbc192Type, kDirectionEncrypt, &KeyBytes24Table,
                                                &kAes192Encrypt};
const AlgorithmMethod AesCbc192DecryptMethod = {&AesCbc192Type, kDirectionDecrypt, &KeyBytes24Table,
                                                &kAes192Decrypt};
const AlgorithmMethod AesCbc256EncryptMethod = {&AesCbc256Type, kDirectionEncrypt, &KeyBytes32Table,
                                                &kAes256Encrypt};
const AlgorithmMethod AesCbc256DecryptMethod = {&AesCbc256Type, kDirectionDecrypt, &KeyBytes32Table,
                                                &kAes256Decrypt};
// The 24 bytes are three DES keys of 8 bytes each, so the key form is shared with AES-192 although
// the ciphers have nothing else in common.
const AlgorithmMethod TripleDesCbcEncryptMethod = {&TripleDesCbcType, kDirectionEncrypt, &KeyBytes24Table,
                                                   &kDesEncrypt};
const AlgorithmMethod TripleDesCbcDecryptMethod = {&TripleDesCbcType, kDirectionDecrypt, &KeyBytes24Table,
                                                   &kDesDecrypt};

}  // namespace qxcrypto

// The toolkit's data-driven framework: info types, the per-object info stack,
// algorithm methods and choosers, handler families and method resolution,
// and the algorithm and key objects they act on.
#pragma once
#include <cstdint>

#include "pools.h"

namespace qxcrypto {

struct AlgorithmObject;
struct KeyObject;
struct AlgorithmHandler;
struct AlgorithmInfoType;
struct AlgorithmMethod;
struct MethodSlot;

// ---------------------------------------------------------------- info types

// Operations of an info type, in slot order.
struct InfoTypeOps {
  // Validates the parameter, copies what it keeps into the object's pool and
  // pushes (type, copy); may push derived entries and set late-info bits.
  int32_t (*setInfo)(const AlgorithmInfoType *type, AlgorithmObject *object, const void *parameter);
  // Builds the object's handler, NULL when it cannot. NULL: a data-only type.
  AlgorithmHandler *(*makeHandler)(const AlgorithmInfoType *type, AlgorithmObject *object);
  // Produces this type's info from other info of the object; most refuse (0x21D).
  int32_t (*deriveInfo)(const AlgorithmInfoType *type, void **out, AlgorithmObject *object);
};

// An info type is a constant record whose identity is its address. All forms
// begin with the operations pointer.
struct AlgorithmInfoType {
  const InfoTypeOps *ops;
};

// Yields an info type's record; returns 0.
using InfoTypeFunction = int32_t (*)(const AlgorithmInfoType **out);

// A pointer and a length: parameter and info data of byte-string types, and
// the generic key item.
struct ByteItem {
  uint8_t *data;
  uint32_t length;
};

struct EncodedInfoType;

// Converts an encoded type's parameters element to the plain type's info
// (decode: {NULL, 0} when the identifier has none) and back (encode: a heap
// block the caller frees).
struct ParamCodec {
  int32_t (*decode)(const EncodedInfoType *type, AlgorithmObject *object, const ByteItem *parameters);
  int32_t (*encode)(const EncodedInfoType *type, ByteItem *out, AlgorithmObject *object);
};

// Encoded form: an algorithm given as a DER AlgorithmIdentifier. Seven
// 32-bit words with 32-bit pointers; larger here.
struct EncodedInfoType : AlgorithmInfoType {
  const void *reserved[2];               // NULL
  const uint8_t *identifier;             // OBJECT IDENTIFIER contents octets
  uint32_t identifierLength;
  const ParamCodec *codec;
  const AlgorithmInfoType *plainType;    // whose info the parameters become
};

// Digest form: operations, then the transfer of a digest's running state.
struct DigestInfoType : AlgorithmInfoType {
  // Makes an item {8-byte identifier, context bytes} kept in the object's pool.
  int32_t (*exportState)(AlgorithmObject *object, ByteItem *out);
  // Attaches the digest, starts it with chooser and loads the context bytes.
  int32_t (*importState)(AlgorithmObject *object, const ByteItem *item,
                         const AlgorithmMethod *const *chooser, void *pollContext);
};

// ------------------------------------------------------------ key info types

// Forms of key material, reached through a function that stores the table and
// returns the key kind (1 for every key info type of the library).
struct KeyInfoTypeTable {
  int32_t (*setKeyInfo)(KeyObject *key, const void *parameter);
  int32_t (*deriveKeyInfo)(void **out, KeyObject *key);
};
using KeyInfoTypeFunction = int32_t (*)(const KeyInfoTypeTable **out);

// The generic key item: every key enters in this form (parameter and info
// data are a ByteItem); it cannot be derived (0x21E).
int32_t KeyItemInfoType(const KeyInfoTypeTable **out);
extern const KeyInfoTypeTable KeyItemTable;

// ---------------------------------------------------------------- info stack

// One info stack entry: 8 bytes with 32-bit pointers, 16 here.
struct InfoEntry {
  const void *type;  // an AlgorithmInfoType or a KeyInfoTypeTable
  void *data;        // may be NULL
};

struct InfoStack {
  uint32_t count;
  InfoEntry *entries;  // a pool block, grown one entry at a time
};

// ------------------------------------------------------------ methods

// Constant record naming one implementation. 16 bytes with 32-bit pointers.
struct AlgorithmMethod {
  const AlgorithmInfoType *servedType;
  uint32_t direction;                  // 1 encrypt, 0 decrypt, digests, MACs, random
  const KeyInfoTypeTable *keyInfoType; // NULL: no key
  const void *table;                   // function table of the method's family
};

// NULL-terminated list of methods; the first fitting one wins.
using MethodChooser = const AlgorithmMethod *const *;

inline constexpr uint32_t kDirectionDecrypt = 0;
inline constexpr uint32_t kDirectionEncrypt = 1;

// Method table of digests and the HMAC's inner digest.
struct DigestMethodTable {
  int32_t (*contextSize)(uint32_t *out, const void *parameters, const AlgorithmMethod *method, void *ownerArea);
  int32_t (*init)(void *context, const void *parameters, const AlgorithmMethod *method, void *ownerArea,
                  void *pollContext);
  int32_t (*update)(void *context, const uint8_t *data, uint32_t length, void *pollContext);
  int32_t (*final)(void *context, uint8_t *out, uint32_t *outLength, uint32_t outSize, void *pollContext);
  int32_t (*outputSize)(uint32_t *out);
};

// Method table of random generators: slot 4 installs the release function
// of the method's context in its buffer.
struct RandomMethodTable {
  int32_t (*contextSize)(uint32_t *out, const void *parameters, const AlgorithmMethod *method, void *ownerArea);
  int32_t (*init)(void *context, const void *parameters, const AlgorithmMethod *method, void *ownerArea,
                  void *pollContext);
  int32_t (*seed)(void *context, const uint8_t *data, uint32_t length, void *pollContext);
  int32_t (*generate)(void *context, uint8_t *out, uint32_t length, void *pollContext);
  void (*releaseHook)(SecureBuffer *context);
};

// ------------------------------------------------------------ handlers

// The reserved area of an algorithm object, passed unchanged to every method.
struct OwnerArea {
  SecureBuffer buffer;
};

using HandlerReleaseEntry = void (*)(AlgorithmHandler *handler);

// Head of every handler.
struct AlgorithmHandler {
  HandlerReleaseEntry release;  // the framework's entry of the handler's family
  OwnerArea *owner;
  MethodSlot *boundSlot;        // NULL until an init bound a method
  const void *operations;       // the family's operations table
};

// Binds one candidate method into a slot (sizes and initialises its context).
using SlotTryFunction = int32_t (*)(MethodSlot *slot, const void *keyData, const void *extra,
                                    const AlgorithmMethod *method, OwnerArea *owner, void *pollContext);

struct MethodSlot {
  const void *boundTable;               // set by a successful resolution
  const AlgorithmInfoType *servedType;  // methods are matched against it
  const void *parameters;               // info data handed to the method
  SlotTryFunction tryFunction;
  SecureBuffer context;
};

// Operations of the digest and MAC family.
struct DigestHandlerOps {
  void (*release)(AlgorithmHandler *handler);
  int32_t (*init)(AlgorithmHandler *handler, KeyObject *key, MethodChooser chooser, void *pollContext);
  int32_t (*update)(AlgorithmHandler *handler, const uint8_t *data, uint32_t length, void *pollContext);
  int32_t (*final)(AlgorithmHandler *handler, uint8_t *out, uint32_t *outLength, uint32_t outSize,
                   void *pollContext);
};

// Operations of the cipher family. aux is the optional second algorithm object.
struct CipherHandlerOps {
  void (*release)(AlgorithmHandler *handler);
  int32_t (*blockSize)(AlgorithmHandler *handler, uint32_t *out);
  int32_t (*encryptInit)(AlgorithmHandler *handler, KeyObject *key, MethodChooser chooser, void *pollContext);
  int32_t (*decryptInit)(AlgorithmHandler *handler, KeyObject *key, MethodChooser chooser, void *pollContext);
  int32_t (*encryptUpdate)(AlgorithmHandler *handler, uint8_t *out, uint32_t *outLength, uint32_t outSize,
                           const uint8_t *in, uint32_t inLength, AlgorithmObject *aux, void *pollContext);
  int32_t (*decryptUpdate)(AlgorithmHandler *handler, uint8_t *out, uint32_t *outLength, uint32_t outSize,
                           const uint8_t *in, uint32_t inLength, AlgorithmObject *aux, void *pollContext);
  int32_t (*encryptFinal)(AlgorithmHandler *handler, uint8_t *out, uint32_t *outLength, uint32_t outSize,
                          AlgorithmObject *aux, void *pollContext);
  int32_t (*decryptFinal)(AlgorithmHandler *handler, uint8_t *out, uint32_t *outLength, uint32_t outSize,
                          AlgorithmObject *aux, void *pollContext);
};

// Operations of the random family.
struct RandomHandlerOps {
  void (*release)(AlgorithmHandler *handler);
  int32_t (*init)(AlgorithmHandler *handler, MethodChooser chooser, void *pollContext);
  int32_t (*seed)(AlgorithmHandler *handler, const uint8_t *data, uint32_t length, void *pollContext);
  int32_t (*generate)(AlgorithmHandler *handler, uint8_t *out, uint32_t length, void *pollContext);
};

// The framework's release entries, one per family: a handler is recognised as
// one of the family a call needs by its entry. Each calls slot 0 of the
// handler's operations.
void DigestFamilyRelease(AlgorithmHandler *handler);
void CipherFamilyRelease(AlgorithmHandler *handler);
void RandomFamilyRelease(AlgorithmHandler *handler);

// Head and slot of the digest handler; HMAC builds on it.
struct DigestHandler {
  AlgorithmHandler head;
  MethodSlot slot;
};

// Fills record (allocated when NULL; NULL result when that fails) as a
// digest handler serving digestType with the given parameters.
DigestHandler *DigestHandlerCreate(DigestHandler *record, OwnerArea *owner, const AlgorithmInfoType *digestType,
                                   const void *parameters);

// Try function of digests and HMAC: sizes the context, resizes the buffer,
// initialises the method.
int32_t DigestSlotTry(MethodSlot *slot, const void *keyData, const void *extra, const AlgorithmMethod *method,
                      OwnerArea *owner, void *pollContext);
// Try function of random generators: as the digest one, with the method's
// release hook between sizing and init.
int32_t RandomSlotTry(MethodSlot *slot, const void *keyData, const void *extra, const AlgorithmMethod *method,
                      OwnerArea *owner, void *pollContext);

// ------------------------------------------------------------ objects

// State word bits.
inline constexpr uint32_t kStateInitialised = 0x01;
inline constexpr uint32_t kStateIv8 = 0x02;          // admits the 8-byte IV update
inline constexpr uint32_t kStateAttachment = 0x04;   // admits the data attachment
inline constexpr uint32_t kStateIvHook = 0x08;       // admits the hook IV update
inline constexpr uint32_t kStateIv16 = 0x10;         // admits the 16-byte IV update
inline constexpr uint32_t kStateDirectDigestMask = 0x0000FF00;
inline constexpr uint32_t kStateDirectDigest = 0x00000D00;
inline constexpr uint32_t kAlgorithmTag = 0x14000000;
inline constexpr uint32_t kAlgorithmTagMask = 0xFF000000;

struct AlgorithmObject {
  ObjectPool pool;
  InfoStack info;
  OwnerArea owner;
  AlgorithmHandler *handler;
  uint32_t state;          // tag 0x14 in bits 24-31 and the bits above
  AlgorithmObject *self;   // NULL once freed
};

inline constexpr uint32_t kKeyTag = 0x150000;
inline constexpr uint32_t kKeyTagMask = 0xFF0000;
inline constexpr uint32_t kKeyKindMask = 0xFF;

struct KeyObject {
  ObjectPool pool;
  InfoStack info;
  uint32_t tag;            // tag 0x15 in bits 16-23, key kind in bits 0-7
  KeyObject *self;
};

// ------------------------------------------------------------ operations

// Info stack primitives; types are compared by address.
int32_t FindInfo(const InfoStack *stack, void **out, const void *type);
int32_t PushInfo(ObjectPool *pool, InfoStack *stack, const void *type, void *data);
inline int32_t FindInfo(AlgorithmObject *object, void **out, const void *type) {
  return FindInfo(&object->info, out, type);
}
inline int32_t PushInfo(AlgorithmObject *object, const void *type, void *data) {
  return PushInfo(&object->pool, &object->info, type, data);
}

// Releases the pool and empties the info stack.
void ObjectReset(AlgorithmObject *object);

int32_t AttachInfo(AlgorithmObject *object, const AlgorithmInfoType *type, const void *parameter);
int32_t ObtainInfo(AlgorithmObject *object, void **out, const AlgorithmInfoType *type);
int32_t ObtainKeyInfo(KeyObject *key, void **out, const KeyInfoTypeTable *table);
int32_t AttachKeyInfo(KeyObject *key, KeyInfoTypeFunction typeFunction, const void *parameter);

// Binds the first fitting method of chooser into slot.
int32_t ResolveMethod(AlgorithmHandler *handler, MethodSlot *slot, uint32_t direction, KeyObject *key,
                      const void *extra, MethodChooser chooser, void *pollContext);

// Generic operations of info types that carry no parameters.
int32_t SetInfoNoParameters(const AlgorithmInfoType *type, AlgorithmObject *object, const void *parameter);
int32_t DeriveInfoRefused(const AlgorithmInfoType *type, void **out, AlgorithmObject *object);

// Late info types: accepted after other info only while their state bit is set.
extern const AlgorithmInfoType IvUpdate8InfoType;     // parameter: 8 bytes
extern const AlgorithmInfoType IvUpdate16InfoType;    // parameter: 16 bytes
extern const AlgorithmInfoType IvHookUpdateInfoType;  // parameter: the hook's item
extern const AlgorithmInfoType DataAttachmentInfoType;
// The key under which a hook record {stored record, hook} is pushed.
extern const AlgorithmInfoType IvHookKeyInfoType;

struct IvHookRecord {
  void *stored;
  int32_t (*hook)(AlgorithmHandler *handler, void *stored, const void *item);
};

// Makes a new vector wait in the object's cipher handler (8 or 16 bytes).
// Provided by the block-cipher handlers.
int32_t CipherHandlerQueueIv(AlgorithmObject *object, const uint8_t *iv, uint32_t length);

// Handler checks and routed calls (the API layer validates the objects first).
int32_t RoutedDigestInit(AlgorithmObject *object, KeyObject *key, MethodChooser chooser, void *pollContext);
int32_t RoutedDigestUpdate(AlgorithmObject *object, const uint8_t *data, uint32_t length, void *pollContext);
int32_t RoutedDigestFinal(AlgorithmObject *object, uint8_t *out, uint32_t *outLength, uint32_t outSize,
                          void *pollContext);
int32_t RoutedCipherInit(AlgorithmObject *object, uint32_t direction, KeyObject *key, MethodChooser chooser,
                         void *pollContext);
int32_t RoutedCipherUpdate(AlgorithmObject *object, uint32_t direction, uint8_t *out, uint32_t *outLength,
                           uint32_t outSize, const uint8_t *in, uint32_t inLength, AlgorithmObject *aux,
                           void *pollContext);
int32_t RoutedCipherFinal(AlgorithmObject *object, uint32_t direction, uint8_t *out, uint32_t *outLength,
                          uint32_t outSize, AlgorithmObject *aux, void *pollContext);
int32_t RoutedCipherBlockSize(AlgorithmObject *object, uint32_t *out);

// Random objects: 0x21B for an invalid object, 0x21A before a successful init.
int32_t RandomObjectInit(AlgorithmObject *object, MethodChooser chooser, void *pollContext);
int32_t RandomObjectSeed(AlgorithmObject *object, const uint8_t *data, uint32_t length, void *pollContext);
int32_t RandomObjectGenerate(AlgorithmObject *object, uint8_t *out, uint32_t length, void *pollContext);

} // namespace qxcrypto

/*
 * Encrypts a stream under a password and puts a DER header before it and a trailer with a MAC
 * behind it. The calls go in order: a password, Init, Update as often as needed, Final,
 * WriteTrailer. Init draws a new MAC key, and the MAC then takes in the header and the ciphertext
 * in the order they are handed out. The trailer carries the MAC and its key, encrypted under the
 * same password by a second cipher. The outputs share the buffer from Reserve, so each must be
 * used up before the next call.
 */
#include "data_encrypter.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>

#include "allocation.h"
#include "der_nodes.h"

namespace qxsec {
namespace {

// Constant runs of the header and trailer: tag, length and content.
const BYTE kOidEncryptedData[] = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x06};
const BYTE kOidData[] = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};
const BYTE kOidAuthData[] = {0x06, 0x0B, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x10, 0x01, 0x02};
const BYTE kVersion0[] = {0x02, 0x01, 0x00};
const BYTE kEncapsulatedData[] = {0x30, 0x0B, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};
// The start of a PBES2 AlgorithmIdentifier up to its parameters' content.
const BYTE kPbes2Oid[] = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x05, 0x0D};
// Offset of the parameters' content: 2 bytes of outer tag and length, the 11 of kPbes2Oid, 2 of
// inner tag and length.
constexpr DWORD kPbes2ParamsContent = 15;

constexpr BYTE kTagSequence = 0x30;
constexpr BYTE kTagSet = 0x31;
constexpr BYTE kTagOctetString = 0x04;
constexpr BYTE kTagContext0 = 0x80;
constexpr BYTE kTagContext3 = 0x83;

// Trace steps.
enum Step {
  // The first five belong to NewContentCipher, which WriteTrailer calls too, so they can show up
  // in front of kStepRecipient.
  kStepAlgorithm = 1,
  kStepCipherMade,
  kStepSalt,
  kStepIv,
  kStepSetParams,
  kStepMacFinal = 11,
  kStepMacParams,
  kStepRecipient,
  kStepRecipientInit,
  kStepRecipientUpdate,
  kStepRecipientFinal,
  kStepRecipientParams,
  kStepRecipientCut,
  kStepTrailerTree,
};

void Trace(int step, INT rc) { std::fprintf(stderr, "%s\t%d\terror ret = %d\n", "DataEncrypter", step, rc); }
// For failures that came without a return code.
void Trace(int step) { std::fprintf(stderr, "%s\t%d\terror\n", "DataEncrypter", step); }

// The length is taken from the array's type, so it cannot drift from the bytes.
template <size_t N> DerNode *Borrowed(const BYTE (&bytes)[N]) {
  return Made(new (std::nothrow) DerBytes(bytes, DWORD(N), false));
}

DerNode *Copied(const BYTE *bytes, DWORD count) {
  DerBytes *node = Made(new (std::nothrow) DerBytes(bytes, count, true));
  // A node that is not valid becomes null here, so List and Element have only null to look for.
  if (node && !node->Valid()) {
    delete node;
    return nullptr;
  }
  return node;
}

// A list of the given nodes; null (every node destroyed) when one is missing.
DerNode *List(std::initializer_list<DerNode *> nodes) {
  bool complete = true;
  // The caller's nested calls have all run by now, so one missing node must not leak the others.
  for (DerNode *n : nodes) complete = complete && n;
  DerList *list = complete ? Made(new (std::nothrow) DerList(DWORD(nodes.size()))) : nullptr;
  // Checked before a node is handed over, so that the loop below either gives all nodes to the
  // list or deletes them all.
  if (list && list->Count() != nodes.size()) {
    delete list;
    list = nullptr;
  }
  DWORD i = 0;
  for (DerNode *n : nodes) {
    if (list) list->SetChild(n, i++);
    else delete n;
  }
  return list;
}

// Tag and content; null (content destroyed) without memory.
DerNode *Element(BYTE tag, DerNode *content) {
  // Passes a failure upwards: one missing leaf makes every element around it null, and the caller
  // needs to test only the root.
  if (!content) return nullptr;
  DerElement *e = Made(new (std::nothrow) DerElement);
  if (!e || e->Count() != 3) {
    delete e;
    delete content;
    return nullptr;
  }
  if (!e->SetTag(tag)) {
    delete e;
    delete content;
    return nullptr;
  }
  if (!e->SetContent(content)) {  // content destroyed
    delete e;
    return nullptr;
  }
  return e;
}

// Empty parameters count as a failure, so that no empty element gets into the tree.
bool ParamBytes(ByteParam &param, const BYTE **bytes, DWORD *count) {
  param.Get(bytes, count);
  return *bytes != nullptr && *count > 0;
}

} // namespace

// A constructor has no return code, so a lack of memory is kept in noMemory_ and reported by Init.
DataEncrypter::DataEncrypter() {
  factory_ = Made(new (std::nothrow) CryptoFactory);
  if (factory_) {
    // A source missing for lack of memory is told from one the system refused.
    const DWORD before = GetLastError();
    SetLastError(ERROR_SUCCESS);
    random_ = factory_->CreateRandom();
    noMemory_ = !random_ && GetLastError() == ERROR_NOT_ENOUGH_MEMORY;
    // Without a memory failure the caller finds its last error as it was before.
    if (!noMemory_) SetLastError(before);
  }
  macKeyBytes_ = Made(new (std::nothrow) BYTE[kMacKeyLength]);
  noMemory_ = noMemory_ || !factory_ || !macKeyBytes_;
}

DataEncrypter::~DataEncrypter() {
  // Ciphers, keys and the random source go before the factory that made them.
  DropStream();
  DropPasswords();
  delete random_;
  delete factory_;
  if (macKeyBytes_) {
    // Wipes the key before its memory is given back; unlike a plain memset, this call is not
    // optimised away.
    SecureZeroMemory(macKeyBytes_, kMacKeyLength);
    delete[] macKeyBytes_;
  }
}

// The null pointers also serve as state: Update, Final and WriteTrailer refuse to work on them
// until the next Init.
void DataEncrypter::DropStream() {
  delete contentCipher_;
  contentCipher_ = nullptr;
  delete mac_;
  mac_ = nullptr;
  delete macKey_;
  macKey_ = nullptr;
}

void DataEncrypter::DropPasswords() {
  delete contentPassword_;
  contentPassword_ = nullptr;
  delete recipientPassword_;
  recipientPassword_ = nullptr;
}

// Makes two key objects from the same bytes, one for the content and one for the MAC key in the
// trailer. The old passwords are gone even if the new one is refused, and a failure halfway leaves
// neither. An empty password may come with a null pointer.
INT DataEncrypter::SetPasswordBytes(const BYTE *bytes, DWORD count) {
  DropPasswords();
  if (!factory_ || (!bytes && count)) return -1;
  contentPassword_ = factory_->CreateKey(1);
  recipientPassword_ = factory_->CreateKey(1);
  INT rc = contentPassword_ && recipientPassword_ ? 0 : -1;
  if (rc == 0) rc = contentPassword_->SetKey(bytes, count);
  if (rc == 0) rc = recipientPassword_->SetKey(bytes, count);
  if (rc != 0) DropPasswords();
  return rc;
}

// Null drops the old password as well. The terminating zero is not part of the key: "abc" gives 3
// bytes.
INT DataEncrypter::SetPassword(const char *text) {
  if (!text) {
    DropPasswords();
    return -1;
  }
  return SetPasswordBytes(reinterpret_cast<const BYTE *>(text), DWORD(std::strlen(text)));
}

INT DataEncrypter::Seed(const BYTE *bytes, DWORD count) { return random_ ? random_->Seed(bytes, count) : -1; }

// Makes a cipher for algorithm_, not yet given its key; the caller owns it. Each call draws its
// own salt and IV, so the content and the trailer's MAC key do not share them though the password
// is the same. The salt is as long as the key: for AES-256, 32 bytes of salt and 16 of IV.
AlgorithmWrapper *DataEncrypter::NewContentCipher() {
  DWORD keyLength = 0, ivLength = 0;
  switch (algorithm_) {
    case kTypeTripleDes: keyLength = 24, ivLength = 8; break;
    case kTypeAes128: keyLength = 16, ivLength = 16; break;
    case kTypeAes256: keyLength = 32, ivLength = 16; break;
    default: Trace(kStepAlgorithm); return nullptr;
  }
  if (!factory_ || !random_) return nullptr;
  AlgorithmWrapper *cipher = factory_->Create(algorithm_, kModeEncrypt);
  if (!cipher) {
    Trace(kStepCipherMade);
    return nullptr;
  }
  // Sized for the largest case above, the 32-byte key and the 16-byte IV.
  BYTE salt[32], iv[16];
  PbeParam pbe;
  INT rc = random_->Generate(salt, keyLength);
  if (rc != 0) Trace(kStepSalt, rc);
  // From here on the first failure skips the remaining steps and has traced its own number, and
  // the cipher is deleted at the end.
  if (rc == 0) {
    pbe.SetSalt(salt, keyLength);
    pbe.SetIterations(kStreamIterations);
    pbe.SetKeyLength(keyLength);
    rc = random_->Generate(iv, ivLength);
    if (rc != 0) Trace(kStepIv, rc);
  }
  if (rc == 0) {
    IvParam *ivParam = Made(new (std::nothrow) IvParam);
    if (ivParam) {
      ivParam->Set(iv, ivLength);
      pbe.SetIv(ivParam);
      rc = cipher->SetParams(&pbe);
    } else {
      rc = -1;
    }
    if (rc != 0) Trace(kStepSetParams, rc);
  }
  if (rc != 0) {
    delete cipher;
    return nullptr;
  }
  return cipher;
}

INT DataEncrypter::Init(BYTE **out, DWORD *count) {
  *out = nullptr;
  *count = 0;
  // Comes before the checks, so a refused Init also ends the stream before it.
  DropStream();
  // The memory may have run out long ago in the constructor, and other calls have changed the last
  // error since.
  if (!Valid() && noMemory_) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  if (!contentPassword_ || !recipientPassword_ || !Valid()) return -1;
  contentCipher_ = NewContentCipher();
  INT rc = contentCipher_ ? contentCipher_->Init(contentPassword_) : -1;
  if (rc == 0) rc = random_->Generate(macKeyBytes_, kMacKeyLength);
  if (rc == 0) {
    macKey_ = factory_->CreateKey(1);
    rc = macKey_ ? macKey_->SetKey(macKeyBytes_, kMacKeyLength) : -1;
  }
  if (rc == 0) {
    mac_ = factory_->Create(kTypeHmacSha1, kModeDigest);
    rc = mac_ ? mac_->SetParams(nullptr) : -1;
  }
  // The MAC has to be running before the header is written, as the header is the first thing it
  // covers.
  if (rc == 0) rc = mac_->Init(macKey_);
  if (rc == 0) rc = WriteHeader(out, count);
  // Null output: the MAC only takes the bytes in.
  if (rc == 0) rc = mac_->Update(nullptr, nullptr, 0, *out, *count);
  if (rc != 0) {
    // Nothing of a half-made stream stays usable.
    DropStream();
    *out = nullptr;
    *count = 0;
  }
  return rc;
}

INT DataEncrypter::Update(const BYTE *data, DWORD count, BYTE **out, DWORD *outCount) {
  *out = nullptr;
  *outCount = 0;
  if (!contentCipher_ || !mac_ || !random_) return -1;
  if (count == 0) return 0;
  // Keeps count + 16 within 32 bits: the largest count let through, 0xFFFFFFEF, gives 0xFFFFFFFF.
  if (!data || count > UINT32_MAX - 16) return -1;
  // Room for the input and one more block of up to 16 bytes, since a block cipher can give out
  // bytes held back from an earlier call.
  BYTE *buffer = Reserve(count + 16);
  if (!buffer) return -1;
  DWORD n = 0;
  INT rc = contentCipher_->Update(buffer, &n, count + 16, data, count);
  // The MAC covers the ciphertext, not the data passed in, and must see each piece once and in
  // order.
  if (rc == 0 && n) rc = mac_->Update(nullptr, nullptr, 0, buffer, n);
  // On failure out stays null and the count 0, whatever the buffer holds by then.
  if (rc != 0) return rc;
  *out = buffer;
  *outCount = n;
  return 0;
}

INT DataEncrypter::Final(BYTE **out, DWORD *count) {
  *out = nullptr;
  *count = 0;
  if (!contentCipher_ || !mac_) return -1;
  // Enough for one last block, 8 bytes with Triple DES or 16 with AES.
  BYTE *buffer = Reserve(16);
  if (!buffer) return -1;
  DWORD n = 0;
  INT rc = contentCipher_->Final(buffer, &n, 16);
  // The last ciphertext must reach the MAC before WriteTrailer finishes it.
  if (rc == 0 && n) rc = mac_->Update(nullptr, nullptr, 0, buffer, n);
  if (rc != 0) return rc;
  *out = buffer;
  *count = n;
  return 0;
}

// Does not touch the MAC; Init feeds it the result. The algorithm bytes come from the cipher
// itself, so the header names the salt and IV in use.
INT DataEncrypter::WriteHeader(BYTE **out, DWORD *count) {
  *out = nullptr;
  *count = 0;
  if (!contentCipher_) return -1;
  ByteParam params;
  INT rc = contentCipher_->GetParams(&params);
  const BYTE *bytes = nullptr;
  DWORD length = 0;
  if (rc != 0) return rc;
  if (!ParamBytes(params, &bytes, &length)) return -1;
  // SEQUENCE { id-encryptedData, [0] { version, SEQUENCE { id-data, PBES2 } } }
  DerNode *root = Element(
      kTagSequence,
      List({Borrowed(kOidEncryptedData),
            Element(kTagContext0, List({Borrowed(kVersion0),
                                        Element(kTagSequence, List({Borrowed(kOidData), Copied(bytes, length)}))}))}));
  if (!root) return -1;
  DWORD total = root->Length();
  BYTE *buffer = Reserve(total);
  DWORD written = buffer ? root->WriteTo(buffer, total) : 0;
  // Deleted before the check, so that both ways out free the tree. A written size other than the
  // computed one counts as a failure.
  delete root;
  if (!buffer || written != total) return -1;
  *out = buffer;
  *count = total;
  return 0;
}

INT DataEncrypter::WriteTrailer(BYTE **out, DWORD *count) {
  *out = nullptr;
  *count = 0;
  if (!mac_ || !recipientPassword_) return -1;
  BYTE mac[20];
  DWORD macLength = 0;
  // Ends the MAC, so the trailer belongs after Final and is written once for each Init.
  INT rc = mac_->Final(mac, &macLength, sizeof mac);
  if (rc != 0) {
    Trace(kStepMacFinal, rc);
    return rc;
  }
  ByteParam macParams;
  const BYTE *macAlg = nullptr;
  DWORD macAlgLength = 0;
  rc = mac_->GetParams(&macParams);
  if (rc != 0) {
    Trace(kStepMacParams, rc);
    return rc;
  }
  if (!ParamBytes(macParams, &macAlg, &macAlgLength)) {
    Trace(kStepMacParams);
    return -1;
  }

  // The MAC key encrypted under the recipient key with a fresh salt and IV.
  AlgorithmWrapper *recipient = NewContentCipher();
  if (!recipient) {
    Trace(kStepRecipient);
    return -1;
  }
  BYTE encrypted[48];
  DWORD n1 = 0, n2 = 0;
  rc = recipient->Init(recipientPassword_);
  if (rc != 0) Trace(kStepRecipientInit, rc);
  if (rc == 0) {
    rc = recipient->Update(encrypted, &n1, sizeof encrypted, macKeyBytes_, kMacKeyLength);
    if (rc != 0) Trace(kStepRecipientUpdate, rc);
  }
  if (rc == 0) {
    // Continues behind the n1 bytes of Update; the encrypted key is n1 + n2 bytes long.
    rc = recipient->Final(encrypted + n1, &n2, DWORD(sizeof encrypted - n1));
    if (rc != 0) Trace(kStepRecipientFinal, rc);
  }
  // keyDerivationAlgorithm [0] and keyEncryptionAlgorithm: the content of the
  // recipient's PBES2-params, its first tag made context-specific.
  ByteParam recipientParams;
  const BYTE *pbes2 = nullptr;
  DWORD pbes2Length = 0;
  if (rc == 0) {
    rc = recipient->GetParams(&recipientParams);
    if (rc != 0) Trace(kStepRecipientParams, rc);
  }
  BYTE cut[128];
  DWORD cutLength = 0;
  if (rc == 0) {
    // The length tests come first because the later ones read up to index 15. Both DER lengths are
    // compared as single bytes. With 95 bytes in all, index 1 must hold 93 and index 14 must hold
    // 80, and the 80 bytes from offset 15 are cut out.
    bool shaped = ParamBytes(recipientParams, &pbes2, &pbes2Length) && pbes2Length > kPbes2ParamsContent &&
                  pbes2Length - kPbes2ParamsContent <= sizeof cut && pbes2[0] == kTagSequence &&
                  pbes2[1] == pbes2Length - 2 && std::memcmp(pbes2 + 2, kPbes2Oid, sizeof kPbes2Oid) == 0 &&
                  pbes2[13] == kTagSequence && pbes2[14] == pbes2Length - kPbes2ParamsContent &&
                  pbes2[kPbes2ParamsContent] == kTagSequence;
    if (shaped) {
      cutLength = pbes2Length - kPbes2ParamsContent;
      std::memcpy(cut, pbes2 + kPbes2ParamsContent, cutLength);
      // One tag byte replaces another, so the length behind it still holds.
      cut[0] = kTagContext0;
    } else {
      Trace(kStepRecipientCut);
      rc = -1;
    }
  }
  // What the trailer needs is in encrypted and cut by now, so success and failure can both free
  // the cipher here.
  delete recipient;
  if (rc != 0) return rc;

  // SEQUENCE { id-ct-authData, [0] { version, SET { [3] { version, kdf, kea,
  // OCTET STRING encryptedKey } }, macAlgorithm, encapContentInfo, OCTET STRING mac } }
  DerNode *recipientInfo = Element(
      kTagContext3, List({Borrowed(kVersion0), Copied(cut, cutLength),
                          Element(kTagOctetString, Copied(encrypted, n1 + n2))}));
  // A null recipientInfo needs no test of its own: Element passes it on, List destroys the other
  // nodes, and root comes out null.
  DerNode *root = Element(
      kTagSequence,
      List({Borrowed(kOidAuthData),
            Element(kTagContext0, List({Borrowed(kVersion0), Element(kTagSet, recipientInfo),
                                        Copied(macAlg, macAlgLength), Borrowed(kEncapsulatedData),
                                        Element(kTagOctetString, Copied(mac, macLength))}))}));
  if (!root) {
    Trace(kStepTrailerTree);
    return -1;
  }
  DWORD total = root->Length();
  BYTE *buffer = Reserve(total);
  DWORD written = buffer ? root->WriteTo(buffer, total) : 0;
  delete root;
  if (!buffer || written != total) {
    Trace(kStepTrailerTree);
    return -1;
  }
  *out = buffer;
  *count = total;
  return 0;
}

} // namespace qxsec

// CryptoAPI of a full RSA provider: per-user key containers holding an
// exchange and a signature key pair, RC2 session keys in CBC mode with PKCS #5
// padding, key blobs, and random numbers.
//
// A container is a private file of the user's profile, sealed under the
// user's data-protection master key. A simple key blob carries the session key
// wrapped (AES-256 key wrap with padding) under a key derived from the
// container's exchange private key, so only that container opens it; the blob
// stays small enough for the records that keep it.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "paths.h"
#include "security.h"
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/rc2.h>
#include <openssl/sha.h>
#include <unistd.h>

namespace plat {
namespace {

// Used when the upper 16 bits of CryptGenKey's flags, which carry the key length, are zero; the
// RC2 default below works the same way.
constexpr DWORD kDefaultRsaBits = 2048;
constexpr DWORD kDefaultRc2Bits = 128;
constexpr DWORD kRc2Block = 8;

// Lets a parsed key be freed on each early return without a cleanup path.
struct PkeyFree {
  void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// A stored key pair: its private key as DER and whether it may be exported.
struct Pair {
  // An empty vector means "no pair of this kind"; loading, storing and the container's present
  // flag all rely on that.
  Bytes der;
  bool exportable = false;
  // Wipes the private key wherever a Pair goes out of scope, so error returns need no cleanup of
  // their own.
  ~Pair() { OPENSSL_cleanse(der.data(), der.size()); }
};

// State behind an HCRYPTPROV. Both the handle table and every Key made from it hold a shared
// reference, so it can outlive its handle.
struct Provider {
  bool verifyContext = false;
  bool machine = false;
  std::string file;      // container file ("" for a verification context)
  // Held around LoadPair and StorePair. A verification context has no container file and so no
  // ContainerLock; this mutex is all that guards its ephemeral pairs.
  std::mutex lock;
  Pair ephemeral[2];     // pairs of a verification context, by kind - 1
};

// One type serves session keys and RSA pairs; kind tells them apart, and the calls check it before
// using secret. A pair key holds its own copy of the DER, so replacing the stored pair does not
// change handles already given out.
struct Key {
  std::shared_ptr<Provider> provider;
  ALG_ID alg = 0;
  DWORD kind = 0;        // AT_KEYEXCHANGE / AT_SIGNATURE for a pair, 0 for a session key
  bool exportable = false;
  Bytes secret;          // session key bytes, or the pair's private key DER
  // Set to the secret's length in bits for a session key; stays 0 for a pair.
  DWORD effectiveBits = 0;
  // A final encrypt or decrypt copies this back into chain, so the next message starts afresh.
  BYTE iv[kRc2Block] = {};
  BYTE chain[kRc2Block] = {}; // CBC state between calls until the final one
  // Guards chain, which each encrypt or decrypt call advances; two threads using one handle take
  // turns per call.
  std::mutex lock;
  // Runs when the last reference goes, which may be after CryptDestroyKey if another call is still
  // using the key.
  ~Key() { OPENSSL_cleanse(secret.data(), secret.size()); }
};

// Guards both handle tables. Lookups copy the shared_ptr out under it, so an object stays alive
// for a running call even if its handle is removed meanwhile. It is taken last, after any provider
// lock; keep that order to avoid deadlock.
std::mutex g_handles;
std::map<HCRYPTPROV, std::shared_ptr<Provider>> &Providers() {
  static std::map<HCRYPTPROV, std::shared_ptr<Provider>> m;
  return m;
}
std::map<HCRYPTKEY, std::shared_ptr<Key>> &Keys() {
  static std::map<HCRYPTKEY, std::shared_ptr<Key>> m;
  return m;
}

// Sets the last error itself when the handle is unknown, so callers just return FALSE.
std::shared_ptr<Provider> ProviderOf(HCRYPTPROV h) {
  std::lock_guard<std::mutex> g(g_handles);
  auto it = Providers().find(h);
  if (it != Providers().end()) return it->second;
  SetLastError(NTE_BAD_UID);
  return nullptr;
}

// Like ProviderOf, but reports NTE_BAD_KEY; a zero handle ends up here too, as it is never in the
// table.
std::shared_ptr<Key> KeyOf(HCRYPTKEY h) {
  std::lock_guard<std::mutex> g(g_handles);
  auto it = Keys().find(h);
  if (it != Keys().end()) return it->second;
  SetLastError(NTE_BAD_KEY);
  return nullptr;
}

HCRYPTKEY NewKeyHandle(std::shared_ptr<Key> key) {
  std::lock_guard<std::mutex> g(g_handles);
  // The handle is the object's address, unique for as long as the table keeps the object alive. It
  // must be read before the pointer is moved into the table.
  auto h = HCRYPTKEY(key.get());
  Keys()[h] = std::move(key);
  return h;
}


// ---- Container files -------------------------------------------------------
// Sealed content: "QXKC", DWORD version 1, then per key spec (exchange,
// signature) DWORD flags (bit 0 present, bit 1 exportable), DWORD length, DER.

constexpr BYTE kContainerMagic[4] = {'Q', 'X', 'K', 'C'};

// Turns a container name into a file path: fold case, convert to UTF-8, hash with SHA-256, and use
// the first 16 digest bytes as 32 hex digits. Names of any length or characters thus give a
// fixed-length file name. Changing any step would lose track of existing containers.
bool ContainerPath(const std::u16string &name, bool machine, std::string &file) {
  std::string folder;
  if (machine) {
    if (!PrivateFolder(u"C:\\ProgramData\\Microsoft\\Crypto\\RSA\\MachineKeys", folder)) return false;
  } else {
    PlatIdentity id;
    PlatGetIdentity(&id);
    if (!PrivateUserFolder(u"AppData\\Roaming\\Microsoft\\Crypto\\RSA\\" + SidText(UserSidOf(id).data()), folder))
      return false;
  }
  // Container names compare without case; the file is named by a digest.
  std::u16string folded;
  // Only ASCII letters are folded: "Key" and "KEY" share a file, while names differing in the case
  // of an accented letter do not.
  for (char16_t c : name) folded.push_back(c >= u'a' && c <= u'z' ? char16_t(c - 32) : c);
  std::string utf8 = ToUtf8(folded);
  BYTE digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const BYTE *>(utf8.data()), utf8.size(), digest);
  static const char hex[] = "0123456789abcdef";
  file = folder + "/";
  for (int i = 0; i < 16; ++i) {
    // High nibble first: byte 0x3F becomes "3f".
    file += hex[digest[i] >> 4];
    file += hex[digest[i] & 15];
  }
  return true;
}

// Serialises reading and writing of container files between threads and
// processes. A lock file of another user (who made the folder) is waited for
// a bounded time only; then the container is not touched.
class ContainerLock {
public:
  // The process-wide mutex is taken before the lock file is opened. guard_ is also destroyed after
  // the destructor body, so the file lock is released while the mutex is still held.
  explicit ContainerLock(const std::string &file) : guard_(Mutex()) {
    // O_NOFOLLOW refuses a symbolic link in place of the lock file, and O_CLOEXEC keeps the
    // descriptor, and with it the lock, out of programs started by exec.
    fd_ = open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ >= 0 && !LockExclusive(fd_)) busy_ = GetLastError() == ERROR_SHARING_VIOLATION;
  }
  ~ContainerLock() {
    if (fd_ >= 0) close(fd_); // releases the lock
  }
  // Another holds the lock past the wait's bound.
  bool busy() const { return busy_; }

private:
  // One mutex serves all containers and is not recursive, so a thread must never hold two
  // ContainerLocks at once.
  static std::mutex &Mutex() {
    static std::mutex m;
    return m;
  }
  std::lock_guard<std::mutex> guard_;
  int fd_ = -1;
  bool busy_ = false;
};

// Reads a container's pairs; false when it is missing or cannot be opened.
bool ReadContainer(const Provider &p, Pair pairs[2]) {
  // The caller holds the ContainerLock. On false, pairs may be partly filled and must not be used.
  Bytes sealed, plain;
  if (!ReadWholeFile(p.file, sealed)) return false;
  if (OpenSealed(sealed.data(), sealed.size(), nullptr, 0, plain, nullptr) != ERROR_SUCCESS) return false;
  // The size test comes first so that the magic and version are read within bounds.
  bool ok = plain.size() >= 8 && std::memcmp(plain.data(), kContainerMagic, 4) == 0 && GetDword(&plain[4]) == 1;
  size_t at = 8;
  for (int i = 0; ok && i < 2; ++i) {
    // The offset never passes the end, so the subtraction cannot wrap, and comparing the remainder
    // with len avoids overflow for a huge stored length. A container without pairs is 24 bytes:
    // the offset goes 8, 16, then 24, and both entries pass with length 0.
    ok = plain.size() - at >= 8;
    if (!ok) break;
    DWORD flags = GetDword(&plain[at]), len = GetDword(&plain[at + 4]);
    at += 8;
    ok = plain.size() - at >= len;
    if (!ok) break;
    pairs[i].der.assign(plain.begin() + long(at), plain.begin() + long(at + len));
    pairs[i].exportable = (flags & 2) != 0;
    // Without the present bit any stored bytes are dropped, keeping "empty means absent" true.
    if (!(flags & 1)) pairs[i].der.clear();
    at += len;
  }
  // Parse failures leave the loop by break instead of returning, so the decrypted content is wiped
  // in those cases too.
  OPENSSL_cleanse(plain.data(), plain.size());
  return ok;
}

// Always writes both entries, so a caller changing one pair must first read the other. The caller
// holds the ContainerLock.
bool WriteContainer(const Provider &p, const Pair pairs[2], bool exclusive) {
  Bytes plain(kContainerMagic, kContainerMagic + 4), sealed;
  PutDword(plain, 1);
  for (int i = 0; i < 2; ++i) {
    // An exportable pair gets flags 3, a non-exportable one 1, and an absent one normally 0 with
    // length 0.
    PutDword(plain, (pairs[i].der.empty() ? 0 : 1) | (pairs[i].exportable ? 2 : 0));
    PutDword(plain, DWORD(pairs[i].der.size()));
    plain.insert(plain.end(), pairs[i].der.begin(), pairs[i].der.end());
  }
  DWORD e = SealData(plain.data(), plain.size(), nullptr, 0, u"", p.machine, sealed);
  OPENSSL_cleanse(plain.data(), plain.size());
  return e == ERROR_SUCCESS && WritePrivateFile(p.file, sealed, exclusive);
}

// ---- Keys -------------------------------------------------------------------

Pkey PairKey(const Bytes &der) {
  // d2i advances the pointer it is given, so it works on a local copy. Bytes that do not parse
  // give an empty Pkey, which callers test.
  const BYTE *p = der.data();
  return Pkey(d2i_AutoPrivateKey(nullptr, &p, long(der.size())));
}

bool GenerateRsa(DWORD bits, Bytes &der) {
  EVP_PKEY *raw = EVP_RSA_gen(bits);
  if (!raw) return false;
  Pkey key(raw);
  // The first call only measures the encoding; the second writes it and must report the same
  // length.
  int n = i2d_PrivateKey(key.get(), nullptr);
  if (n <= 0) return false;
  der.resize(size_t(n));
  BYTE *p = der.data();
  return i2d_PrivateKey(key.get(), &p) == n;
}

// Key-wrapping key of an exchange pair.
void WrappingKey(const Bytes &pairDer, BYTE out[32]) {
  // HMAC-SHA-256 over this fixed label, keyed with the pair's DER bytes. The label and the exact
  // DER are both part of the result: altering either leaves existing simple blobs impossible to
  // unwrap. The terminating zero is not hashed.
  static const char label[] = "QX simple key blob wrapping";
  unsigned len = 32;
  HMAC(EVP_sha256(), pairDer.data(), int(pairDer.size()), reinterpret_cast<const BYTE *>(label), sizeof label - 1,
       out, &len);
}

// AES-256 key wrap with padding (RFC 5649).
bool Wrap(bool wrap, const BYTE kek[32], const BYTE *in, size_t n, Bytes &out) {
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  if (!ctx) return false;
  // OpenSSL refuses wrap ciphers through the EVP interface unless this flag is set before
  // initialisation.
  EVP_CIPHER_CTX_set_flags(ctx, EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
  // Wrapping adds at most 7 bytes of padding and an 8-byte block, so n + 16 is always enough; the
  // buffer is cut to the real length on success.
  out.assign(n + 16, 0);
  int len = 0, fin = 0;
  // Unwrapping checks the integrity value built into the format, so a wrong wrapping key makes
  // this fail instead of yielding a wrong secret.
  bool ok = EVP_CipherInit_ex(ctx, EVP_aes_256_wrap_pad(), nullptr, kek, nullptr, wrap) == 1 &&
            EVP_CipherUpdate(ctx, out.data(), &len, in, int(n)) == 1 && len >= 0 &&
            EVP_CipherFinal_ex(ctx, out.data() + len, &fin) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (ok) out.resize(size_t(len + fin));
  return ok;
}

// Rounds up to whole 8-byte blocks and adds one: 16 bytes give 24, and 5 give 16. It must match
// what Wrap produces, since CryptExportKey answers size queries from it.
size_t WrappedSize(size_t n) { return (n + 7) / 8 * 8 + 8; }

std::shared_ptr<Key> NewSessionKey(std::shared_ptr<Provider> p, const BYTE *bytes, size_t n, bool exportable) {
  auto k = std::make_shared<Key>();
  k->provider = std::move(p);
  k->alg = CALG_RC2;
  k->exportable = exportable;
  k->secret.assign(bytes, bytes + n);
  k->effectiveBits = DWORD(n * 8);
  return k;
}

std::shared_ptr<Key> NewPairKey(std::shared_ptr<Provider> p, DWORD kind, const Pair &pair) {
  auto k = std::make_shared<Key>();
  k->provider = std::move(p);
  k->kind = kind;
  k->alg = kind == AT_KEYEXCHANGE ? CALG_RSA_KEYX : CALG_RSA_SIGN;
  k->exportable = pair.exportable;
  k->secret = pair.der;
  return k;
}

// The provider's stored pair of a kind (AT_KEYEXCHANGE or AT_SIGNATURE): 0, or
// the error (NTE_NO_KEY when there is none).
DWORD LoadPair(Provider &p, DWORD kind, Pair &out) {
  // The caller holds p.lock and passes 1 or 2 as kind, which indexes the arrays as 0 or 1.
  if (p.verifyContext) {
    out.der = p.ephemeral[kind - 1].der;
    out.exportable = p.ephemeral[kind - 1].exportable;
    return out.der.empty() ? DWORD(NTE_NO_KEY) : 0;
  }
  ContainerLock lock(p.file);
  if (lock.busy()) return ERROR_SHARING_VIOLATION;
  Pair pairs[2];
  // A container that cannot be read or parsed is reported like one without the pair.
  if (!ReadContainer(p, pairs)) return DWORD(NTE_NO_KEY);
  out.der = pairs[kind - 1].der;
  out.exportable = pairs[kind - 1].exportable;
  return out.der.empty() ? DWORD(NTE_NO_KEY) : 0;
}

// 0, or the error (NTE_BAD_KEYSET when the container cannot be written).
DWORD StorePair(Provider &p, DWORD kind, const Pair &pair) {
  if (p.verifyContext) {
    p.ephemeral[kind - 1].der = pair.der;
    p.ephemeral[kind - 1].exportable = pair.exportable;
    return 0;
  }
  ContainerLock lock(p.file);
  if (lock.busy()) return ERROR_SHARING_VIOLATION;
  // Read, change one entry and write back under a single ContainerLock, so the other kind's pair
  // survives and concurrent updates are not lost.
  Pair pairs[2];
  if (!ReadContainer(p, pairs)) return DWORD(NTE_BAD_KEYSET);
  pairs[kind - 1].der = pair.der;
  pairs[kind - 1].exportable = pair.exportable;
  return WriteContainer(p, pairs, false) ? 0 : DWORD(NTE_BAD_KEYSET);
}

void Rc2Cbc(Key &k, BYTE *data, size_t n, bool encrypt) {
  RC2_KEY schedule;
  // Key length in bytes and effective length in bits are separate RC2 parameters; both affect the
  // schedule, so both must match for decryption.
  RC2_set_key(&schedule, int(k.secret.size()), k.secret.data(), int(k.effectiveBits));
  // Works in place and leaves the last ciphertext block in k.chain for the next call. The caller
  // holds k.lock and passes a multiple of 8 bytes.
  RC2_cbc_encrypt(data, data, long(n), &schedule, k.chain, encrypt ? RC2_ENCRYPT : RC2_DECRYPT);
  OPENSSL_cleanse(&schedule, sizeof schedule);
}

bool ProviderNameKnown(std::u16string_view name) {
  // The name only has to be one of these; it is not stored, and all three give the same behaviour.
  for (const char16_t *known : {MS_DEF_PROV_W, MS_ENHANCED_PROV_W, MS_STRONG_PROV_W})
    if (FoldEqual(known, name)) return true;
  return false;
}

// Copies a result with the size protocol of the key calls.
BOOL CopyOut(const Bytes &data, BYTE *out, DWORD *len) {
  // The capacity is read before *len is overwritten. *len then holds the needed size in every
  // outcome: size query, ERROR_MORE_DATA and success.
  DWORD capacity = *len;
  *len = DWORD(data.size());
  if (!out) return TRUE;
  if (capacity < data.size()) return Fail(ERROR_MORE_DATA);
  std::memcpy(out, data.data(), data.size());
  return TRUE;
}

} // namespace
} // namespace plat

using namespace plat;

extern "C" {

BOOL WINAPI CryptAcquireContextW(HCRYPTPROV *phProv, LPCWSTR container, LPCWSTR providerName, DWORD type,
                                 DWORD flags) try {
  PLAT_API_CALL;
  if (!phProv) return Fail(ERROR_INVALID_PARAMETER);
  *phProv = 0;
  if (type != PROV_RSA_FULL) return Fail(NTE_PROV_TYPE_NOT_DEF);
  if (providerName && *providerName && !ProviderNameKnown(providerName)) return Fail(NTE_KEYSET_NOT_DEF);
  const DWORD known = CRYPT_VERIFYCONTEXT | CRYPT_NEWKEYSET | CRYPT_DELETEKEYSET | CRYPT_MACHINE_KEYSET | CRYPT_SILENT;
  if (flags & ~known) return Fail(NTE_BAD_FLAGS);
  // CRYPT_VERIFYCONTEXT is a mask of several bits, so all of them must be set, not just one.
  bool verify = (flags & CRYPT_VERIFYCONTEXT) == CRYPT_VERIFYCONTEXT;
  // A verification context has no file to create or delete.
  if (verify && (flags & (CRYPT_NEWKEYSET | CRYPT_DELETEKEYSET))) return Fail(NTE_BAD_FLAGS);
  if ((flags & CRYPT_NEWKEYSET) && (flags & CRYPT_DELETEKEYSET)) return Fail(NTE_BAD_FLAGS);

  auto p = std::make_shared<Provider>();
  p->verifyContext = verify;
  p->machine = (flags & CRYPT_MACHINE_KEYSET) != 0;
  if (!verify) {
    // The default container is named after the user.
    std::u16string name(View(container));
    if (name.empty()) {
      PlatIdentity id;
      PlatGetIdentity(&id);
      name = FromUtf8(id.userName ? id.userName : "");
    }
    if (!ContainerPath(name, p->machine, p->file)) return Fail(NTE_BAD_KEYSET);
    // Held from the existence test to the end of the block, so creating, deleting or opening
    // cannot interleave with another thread's work on a container.
    ContainerLock lock(p->file);
    if (lock.busy()) return Fail(ERROR_SHARING_VIOLATION);
    Pair pairs[2];
    // Existence is tested apart from readability: a container that cannot be unsealed still blocks
    // CRYPT_NEWKEYSET with NTE_EXISTS, and can still be deleted.
    bool exists = access(p->file.c_str(), F_OK) == 0;
    if (flags & CRYPT_DELETEKEYSET) {
      if (!exists) return Fail(NTE_BAD_KEYSET);
      if (unlink(p->file.c_str()) != 0) return Fail(NTE_PERM);
      // Deletion succeeds without producing a context; *phProv stays 0.
      return TRUE;
    }
    if (flags & CRYPT_NEWKEYSET) {
      if (exists) return Fail(NTE_EXISTS);
      // A new container starts with no pairs, so CryptGetUserKey gives NTE_NO_KEY until
      // CryptGenKey stores one.
      if (!WriteContainer(*p, pairs, true)) return Fail(errno == EEXIST ? NTE_EXISTS : NTE_FAIL);
    } else if (!exists || !ReadContainer(*p, pairs)) {
      return Fail(NTE_BAD_KEYSET);
    }
  }
  // The ContainerLock went out of scope with the block above, so it is never held together with
  // g_handles.
  std::lock_guard<std::mutex> g(g_handles);
  *phProv = HCRYPTPROV(p.get());
  Providers()[*phProv] = std::move(p);
  return TRUE;
} PLAT_OUT_OF_MEMORY(FALSE)

BOOL WINAPI CryptAcquireContextA(HCRYPTPROV *phProv, LPCSTR container, LPCSTR providerName, DWORD type, DWORD flags) try {
  PLAT_API_CALL;
  std::u16string c = WideFromAnsi(container), n = WideFromAnsi(providerName);
  // Null arguments are passed on as null, not as pointers to empty strings.
  return CryptAcquireContextW(phProv, container ? c.c_str() : nullptr, providerName ? n.c_str() : nullptr, type,
                              flags);
} PLAT_OUT_OF_MEMORY(FALSE)

BOOL WINAPI CryptReleaseContext(HCRYPTPROV hProv, DWORD flags) try {
  PLAT_API_CALL;
  if (flags) return Fail(NTE_BAD_FLAGS);
  std::lock_guard<std::mutex> g(g_handles);
  // Keys made from the context keep what they need of it.
  if (!Providers().erase(hProv)) return Fail(NTE_BAD_UID);
  return TRUE;
} PLAT_OUT_OF_MEMORY(FALSE)

BOOL WINAPI CryptGenRandom(HCRYPTPROV hProv, DWORD n, BYTE *buffer) try {
  PLAT_API_CALL;
  // The handle is only checked for validity; the bytes do not depend on the provider.
  if (!ProviderOf(hProv)) return FALSE;
  if (n && !buffer) return Fail(ERROR_INVALID_PARAMETER);
  // The system's random source, so its test pattern and failure apply here too.
  if (!SystemFunction036(buffer, n)) return Fail(NTE_FAIL);
  return TRUE;
} PLAT_OUT_OF_MEMORY(FALSE)

BOOL WINAPI CryptGenKey(HCRYPTPROV hProv, ALG_ID alg, DWORD flags, HCRYPTKEY *phKey) try {
  PLAT_API_CALL;
  auto p = ProviderOf(hProv);
  if (!p) return FALSE;
  if (!phKey) return Fail(ERROR_INVALID_PARAMETER);
  // Flags 0x04000001 ask for 0x0400 = 1024 bits and an exportable key.
  DWORD bits = flags >> 16;
  // Only CRYPT_EXPORTABLE has an effect here; the other three are accepted and ignored.
  if ((flags & 0xFFFF) & ~DWORD(CRYPT_EXPORTABLE | CRYPT_USER_PROTECTED | CRYPT_CREATE_SALT | CRYPT_NO_SALT))
    return Fail(NTE_BAD_FLAGS);
  bool exportable = (flags & CRYPT_EXPORTABLE) != 0;
  if (alg == CALG_RC2) {
    if (!bits) bits = kDefaultRc2Bits;
    // Whole bytes from 5 to 16, which fits the buffer below and matches the lengths CryptImportKey
    // accepts.
    if (bits < 40 || bits > 128 || bits % 8) return Fail(NTE_BAD_FLAGS);
    BYTE bytes[16];
    if (RAND_bytes(bytes, int(bits / 8)) != 1) return Fail(NTE_FAIL);
    *phKey = NewKeyHandle(NewSessionKey(p, bytes, bits / 8, exportable));
    OPENSSL_cleanse(bytes, sizeof bytes);
    return TRUE;
  }
  // Either the key spec or the algorithm identifier may name the pair.
  DWORD kind = alg == AT_KEYEXCHANGE || alg == CALG_RSA_KEYX ? AT_KEYEXCHANGE
               : alg == AT_SIGNATURE || alg == CALG_RSA_SIGN ? AT_SIGNATURE
                                                             : 0;
  if (!kind) return Fail(NTE_BAD_ALGID);
  if (!bits) bits = kDefaultRsaBits;
  if (bits < 1024 || bits > 4096 || bits % 8) return Fail(NTE_BAD_FLAGS);
  Pair pair;
  pair.exportable = exportable;
  // Generation is slow and touches no shared state, so it runs before the provider lock is taken.
  if (!GenerateRsa(bits, pair.der)) return Fail(NTE_FAIL);
  std::lock_guard<std::mutex> g(p->lock);
  // Replaces any earlier pair of this kind, and no handle is made if storing fails. After a new
  // exchange pair, older simple blobs open only through a handle that still holds the old pair.
  if (DWORD err = StorePair(*p, kind, pair)) return Fail(err);
  *phKey = NewKeyHandle(NewPairKey(p, kind, pair));
  return TRUE;
} PLAT_OUT_OF_MEMORY(FALSE)

BOOL WINAPI CryptGetUserKey(HCRYPTPROV hProv, DWORD dwKeySpec, HCRYPTKEY *phKey) try {
  PLAT_API_CALL;
  auto p = ProviderOf(hProv);
  if (!p) return FALSE;
  if (!phKey) return Fail(ERROR_INVALID_PARAMETER);
  // LoadPair uses the kind as an array index, so nothing but these two values may pass.
  if (dwKeySpec != AT_KEYEXCHANGE && dwKeySpec != AT_SIGNATURE) return Fail(NTE_BAD_KEY);
  Pair pair;
  std::lock_guard<std::mutex> g(p->lock);
  if (DWORD err = LoadPair(*p, dwKeySpec, pair)) return Fail(err);
  *phKey = NewKeyHandle(NewPairKey(p, dwKeySpec, pair));
  return TRUE;
} PLAT_OUT_OF_MEMORY(FALSE)

BOOL WINAPI CryptDestroyKey(HCRYPTKEY hKey) try {
  PLAT_API_CALL;
  std::lock_guard<std::mutex> g(g_handles);
  if (!Keys().erase(hKey)) return Fail(NTE_BAD_KEY);
  return TRUE;
} PLAT_OUT_OF_MEMORY(FALSE)

BOOL WINAPI CryptExportKey(HCRYPTKEY hKey, HCRYPTKEY hExpKey, DWORD type, DWORD flags, BYTE *out, DWORD *len) try {
  PLAT_API_CALL;
  auto k = KeyOf(hKey);
  if (!k) return FALSE;
  if (!len) return Fail(ERROR_INVALID_PARAMETER);
  if (flags) return Fail(NTE_BAD_FLAGS);
  Bytes blob;
  BLOBHEADER header{BYTE(type), CUR_BLOB_VERSION, 0, k->alg};
  // Writes the 8-byte header; run only once the checks for the blob type have passed.
  auto putHeader = [&] {
    blob.resize(sizeof header);
    std::memcpy(blob.data(), &header, sizeof header);
  };
  switch (type) {
    case SIMPLEBLOB:
    case PLAINTEXTKEYBLOB: {
      if (k->kind) return Fail(NTE_BAD_TYPE);
      // Applies to wrapped blobs as well as plaintext ones, so a key imported without
      // CRYPT_EXPORTABLE cannot be exported again in either form.
      if (!k->exportable) return Fail(NTE_BAD_KEY_STATE);
      putHeader();
      if (type == PLAINTEXTKEYBLOB) {
        if (hExpKey) return Fail(NTE_BAD_KEY);
        // The layout is header, length, key bytes: 8 + 4 + 16 = 28 bytes for a 128-bit key.
        PutDword(blob, DWORD(k->secret.size()));
        blob.insert(blob.end(), k->secret.begin(), k->secret.end());
        break;
      }
      auto exchange = KeyOf(hExpKey);
      if (!exchange) return FALSE;
      if (exchange->kind != AT_KEYEXCHANGE) return Fail(NTE_BAD_KEY);
      // CryptImportKey checks this field before unwrapping. With a 16-byte key the blob is 8 + 4 +
      // 24 = 36 bytes.
      PutDword(blob, CALG_RSA_KEYX);
      if (!out) {
        // Size query only.
        blob.resize(blob.size() + WrappedSize(k->secret.size()));
        break;
      }
      BYTE kek[32];
      WrappingKey(exchange->secret, kek);
      Bytes wrapped;
      bool ok = Wrap(true, kek, k->secret.data(), k->secret.size(), wrapped);
      // Wiped before the result is tested, so failure leaves no copy either.
      OPENSSL_cleanse(kek, sizeof kek);
      if (!ok) return Fail(NTE_FAIL);
      blob.insert(blob.end(), wrapped.begin(), wrapped.end());
      break;
    }
    case PUBLICKEYBLOB: {
      if (!k->kind) return Fail(NTE_BAD_KEY);
      if (hExpKey) return Fail(NTE_BAD_KEY);
      Pkey pkey = PairKey(k->secret);
      BIGNUM *n = nullptr, *e = nullptr;
      if (!pkey || EVP_PKEY_get_bn_param(pkey.get(), OSSL_PKEY_PARAM_RSA_N, &n) != 1 ||
          EVP_PKEY_get_bn_param(pkey.get(), OSSL_PKEY_PARAM_RSA_E, &e) != 1) {
        // n may already be allocated when reading e fails; BN_free ignores null.
        BN_free(n);
        BN_free(e);
        return Fail(NTE_FAIL);
      }
      // RSAPUBKEY: "RSA1", bit length, public exponent; then the modulus,
      // least significant byte first.
      putHeader();
      // A 2048-bit modulus takes 256 bytes, giving a blob of 8 + 12 + 256 = 276 bytes.
      DWORD bits = DWORD(BN_num_bits(n)), bytes = (bits + 7) / 8;
      PutDword(blob, 0x31415352);
      PutDword(blob, bits);
      PutDword(blob, DWORD(BN_get_word(e)));
      size_t at = blob.size();
      blob.resize(at + bytes);
      BN_bn2lebinpad(n, blob.data() + at, int(bytes));
      BN_free(n);
      BN_free(e);
      break;
    }
    default: return Fail(NTE_BAD_TYPE);
  }
  BOOL ok = CopyOut(blob, out, len);
  // A plaintext blob contains the key itself, so the buffer is wiped whether or not the copy
  // succeeded.
  OPENSSL_cleanse(blob.data(), blob.size());
  return ok;
} PLAT_OUT_OF_MEMORY(FALSE)

BOOL WINAPI CryptImportKey(HCRYPTPROV hProv, const BYTE *data, DWORD n, HCRYPTKEY hPubKey, DWORD flags,
                           HCRYPTKEY *phKey) try {
  PLAT_API_CALL;
  auto p = ProviderOf(hProv);
  if (!p) return FALSE;
  if (!data || !phKey) return Fail(ERROR_INVALID_PARAMETER);
  if (flags & ~DWORD(CRYPT_EXPORTABLE)) return Fail(NTE_BAD_FLAGS);
  // Guarantees that the header and the DWORD after it can be read, and that bodyLen below cannot
  // wrap.
  if (n < sizeof(BLOBHEADER) + 4) return Fail(NTE_BAD_DATA);
  BLOBHEADER header;
  std::memcpy(&header, data, sizeof header);
  if (header.bVersion != CUR_BLOB_VERSION) return Fail(NTE_BAD_VER);
  if (header.bType != SIMPLEBLOB && header.bType != PLAINTEXTKEYBLOB) return Fail(NTE_BAD_TYPE);
  if (header.aiKeyAlg != CALG_RC2) return Fail(NTE_BAD_ALGID);
  bool exportable = (flags & CRYPT_EXPORTABLE) != 0;
  const BYTE *body = data + sizeof header + 4;
  size_t bodyLen = n - sizeof header - 4;
  if (header.bType == PLAINTEXTKEYBLOB) {
    DWORD keyLen = GetDword(data + sizeof header);
    // The stated length must cover the body exactly: a 28-byte blob has a 16-byte body and must
    // say 16. Trailing bytes are refused.
    if (keyLen < 5 || keyLen > 16 || keyLen != bodyLen) return Fail(NTE_BAD_DATA);
    *phKey = NewKeyHandle(NewSessionKey(p, body, keyLen, exportable));
    return TRUE;
  }
  if (GetDword(data + sizeof header) != CALG_RSA_KEYX) return Fail(NTE_BAD_ALGID);
  Bytes exchangeDer;
  // The wrapping key comes from the given exchange handle, or from the provider's current exchange
  // pair when none is given.
  if (hPubKey) {
    auto exchange = KeyOf(hPubKey);
    if (!exchange) return FALSE;
    if (exchange->kind != AT_KEYEXCHANGE) return Fail(NTE_BAD_KEY);
    exchangeDer = exchange->secret;
  } else {
    Pair pair;
    std::lock_guard<std::mutex> g(p->lock);
    if (DWORD err = LoadPair(*p, AT_KEYEXCHANGE, pair)) return Fail(err);
    exchangeDer = pair.der;
  }
  BYTE kek[32];
  WrappingKey(exchangeDer, kek);
  OPENSSL_cleanse(exchangeDer.data(), exchangeDer.size());
  Bytes key;
  // The shortest wrapped key is 16 bytes and all are multiples of 8, so other lengths are refused
  // without trying. A 24-byte body unwraps to 16 bytes for a 128-bit key.
  bool ok = bodyLen >= 16 && bodyLen % 8 == 0 && Wrap(false, kek, body, bodyLen, key);
  OPENSSL_cleanse(kek, sizeof kek);
  // Another container's blob does not unwrap.
  if (!ok || key.size() < 5 || key.size() > 16) {
    OPENSSL_cleanse(key.data(), key.size());
    return Fail(NTE_BAD_DATA);
  }
  *phKey = NewKeyHandle(NewSessionKey(p, key.data(), key.size(), exportable));
  OPENSSL_cleanse(key.data(), key.size());
  return TRUE;
} PLAT_OUT_OF_MEMORY(FALSE)

BOOL WINAPI CryptEncrypt(HCRYPTKEY hKey, HCRYPTHASH hHash, BOOL final, DWORD flags, BYTE *data, DWORD *len,
                         DWORD capacity) try {
  PLAT_API_CALL;
  auto k = KeyOf(hKey);
  if (!k) return FALSE;
  if (hHash) return Fail(NTE_BAD_HASH);
  if (flags) return Fail(NTE_BAD_FLAGS);
  if (!len) return Fail(ERROR_INVALID_PARAMETER);
  if (k->kind) return Fail(NTE_BAD_KEY);
  DWORD n = *len;
  // The chain carries whole blocks only, so just the final call may bring a partial one.
  if (!final && n % kRc2Block) return Fail(NTE_BAD_DATA);
  // Keeps the rounding below within a DWORD: the largest n let through, 0xFFFFFFF7, gives
  // 0xFFFFFFF8.
  if (n > 0xFFFFFFFFu - kRc2Block) return Fail(NTE_BAD_LEN);
  // The final call always adds 1 to 8 bytes of padding: 0 and 5 become 8, and 8 becomes 16.
  DWORD out = final ? (n / kRc2Block + 1) * kRc2Block : n;
  *len = out;
  // *len already holds the needed size, here and when the room is too small.
  if (!data) return TRUE; // size query
  // Too little room: the data is left as it was.
  if (capacity < out) return Fail(ERROR_MORE_DATA);
  // Each padding byte holds the padding's length: 5 bytes of data get three bytes of value 3, and
  // 8 bytes get eight of value 8.
  if (final) std::memset(data + n, BYTE(out - n), out - n);
  std::lock_guard<std::mutex> g(k->lock);
  Rc2Cbc(*k, data, out, true);
  if (final) std::memcpy(k->chain, k->iv, sizeof k->chain);
  return TRUE;
} PLAT_OUT_OF_MEMORY(FALSE)

BOOL WINAPI CryptDecrypt(HCRYPTKEY hKey, HCRYPTHASH hHash, BOOL final, DWORD flags, BYTE *data, DWORD *len) try {
  PLAT_API_CALL;
  auto k = KeyOf(hKey);
  if (!k) return FALSE;
  if (hHash) return Fail(NTE_BAD_HASH);
  if (flags) return Fail(NTE_BAD_FLAGS);
  if (!len || (*len && !data)) return Fail(ERROR_INVALID_PARAMETER);
  if (k->kind) return Fail(NTE_BAD_KEY);
  DWORD n = *len;
  // Padding makes even an empty message one block long, so a final call with no data is malformed;
  // the check also keeps data[n - 1] below in bounds.
  if (n % kRc2Block || (final && n == 0)) return Fail(NTE_BAD_DATA);
  std::lock_guard<std::mutex> g(k->lock);
  // Decrypts in place, so the buffer has changed even if the padding check then fails; *len keeps
  // its old value in that case.
  Rc2Cbc(*k, data, n, false);
  if (!final) return TRUE;
  // Reset before the padding is checked, so a bad message does not disturb the next one.
  std::memcpy(k->chain, k->iv, sizeof k->chain);
  BYTE pad = data[n - 1];
  bool ok = pad >= 1 && pad <= kRc2Block;
  // Compares the last pad bytes, going backwards. A block ending in 3, 3, 3 passes and leaves 8 -
  // 3 = 5 bytes.
  for (DWORD i = 0; ok && i < pad; ++i) ok = data[n - 1 - i] == pad;
  if (!ok) return Fail(NTE_BAD_DATA);
  *len = n - pad;
  return TRUE;
} PLAT_OUT_OF_MEMORY(FALSE)

BOOL WINAPI CryptGetKeyParam(HCRYPTKEY hKey, DWORD param, BYTE *data, DWORD *len, DWORD flags) try {
  PLAT_API_CALL;
  auto k = KeyOf(hKey);
  if (!k) return FALSE;
  if (!len) return Fail(ERROR_INVALID_PARAMETER);
  if (flags) return Fail(NTE_BAD_FLAGS);
  Bytes value;
  DWORD bits = 0;
  if (k->kind) {
    Pkey pkey = PairKey(k->secret);
    // A pair that does not parse reports 0 bits instead of failing the call.
    bits = pkey ? DWORD(EVP_PKEY_get_bits(pkey.get())) : 0;
  }
  switch (param) {
    case KP_ALGID: PutDword(value, k->alg); break;
    case KP_KEYLEN: PutDword(value, k->kind ? bits : DWORD(k->secret.size() * 8)); break;
    case KP_BLOCKLEN: PutDword(value, k->kind ? bits : kRc2Block * 8); break;
    // The two values differ only in bit 0x04, the export permission.
    case KP_PERMISSIONS: PutDword(value, k->exportable ? 0x3F : 0x3B); break;
    case KP_EFFECTIVE_KEYLEN:
    case KP_IV:
    case KP_MODE:
    case KP_PADDING:
      // These parameters describe the block cipher and have no meaning for an RSA pair.
      if (k->kind) return Fail(NTE_BAD_TYPE);
      if (param == KP_EFFECTIVE_KEYLEN) PutDword(value, k->effectiveBits);
      if (param == KP_IV) value.assign(k->iv, k->iv + sizeof k->iv);
      if (param == KP_MODE) PutDword(value, CRYPT_MODE_CBC);
      if (param == KP_PADDING) PutDword(value, PKCS5_PADDING);
      break;
    default: return Fail(NTE_BAD_TYPE);
  }
  // Same size protocol as CryptExportKey: null data asks for the length only.
  return CopyOut(value, data, len);
} PLAT_OUT_OF_MEMORY(FALSE)

} // extern "C"

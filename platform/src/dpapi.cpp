// Data protection: data sealed with AES-256-GCM under a master key of the
// user (or of the machine), kept in a private file of the user's profile in the
// machine root and made on first use.
#include "security.h"
#include <atomic>
#include <cstring>
#include <mutex>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

namespace plat {
namespace {

// Sealed data layout (all numbers little-endian):
//   0  DWORD version (1)            4  16 bytes format tag
//   20 16 bytes master key id       36 DWORD flags (CRYPTPROTECT_LOCAL_MACHINE)
//   40 DWORD description bytes d    44 description (UTF-16 with its NUL)
//   44+d 16 bytes salt, 12 bytes nonce, DWORD ciphertext length c,
//   then c bytes of ciphertext and the 16-byte tag.
// Everything before the ciphertext is authenticated with it.
constexpr DWORD kVersion = 1;
constexpr BYTE kFormatTag[16] = {0x51, 0x58, 0x44, 0x50, 0x9e, 0x1c, 0x47, 0x0b,
                                 0xa3, 0x52, 0x6d, 0xf0, 0x81, 0x2b, 0xc4, 0x17};
constexpr size_t kKeyBytes = 32, kIdBytes = 16, kSaltBytes = 16, kNonceBytes = 12, kTagBytes = 16;
constexpr BYTE kMasterMagic[4] = {'Q', 'X', 'M', 'K'};

struct MasterKey {
  BYTE id[kIdBytes];
  BYTE key[kKeyBytes];
  ~MasterKey() { OPENSSL_cleanse(key, sizeof key); }
};

std::mutex g_masterLock;
std::atomic<DWORD> g_protectFailure{0};
ResetHook g_resetProtectFailure([] { g_protectFailure = 0; });

std::string HexId(const BYTE *id) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < kIdBytes; ++i) {
    s += digits[id[i] >> 4];
    s += digits[id[i] & 15];
    if (i == 3 || i == 5 || i == 7 || i == 9) s += '-';
  }
  return s;
}

// The folder of the user's (or the machine's) master keys.
bool MasterFolder(bool machine, std::string &host) {
  if (machine) return PrivateFolder(u"C:\\Windows\\System32\\Microsoft\\Protect\\S-1-5-18\\User", host);
  PlatIdentity id;
  PlatGetIdentity(&id);
  return PrivateUserFolder(u"AppData\\Roaming\\Microsoft\\Protect\\" + SidText(UserSidOf(id).data()), host);
}

bool LoadMasterKey(const std::string &folder, const BYTE *id, MasterKey &out) {
  Bytes raw;
  if (!ReadWholeFile(folder + "/" + HexId(id), raw)) return false;
  bool ok = raw.size() == 4 + 4 + kIdBytes + kKeyBytes && std::memcmp(raw.data(), kMasterMagic, 4) == 0 &&
            std::memcmp(raw.data() + 8, id, kIdBytes) == 0;
  if (ok) {
    std::memcpy(out.id, id, kIdBytes);
    std::memcpy(out.key, raw.data() + 8 + kIdBytes, kKeyBytes);
  }
  OPENSSL_cleanse(raw.data(), raw.size());
  return ok;
}

// The preferred master key, made when there is none yet. Another process may
// make one at the same time: the first "Preferred" file written wins.
DWORD PreferredMasterKey(bool machine, MasterKey &out) {
  std::lock_guard<std::mutex> g(g_masterLock);
  std::string folder;
  if (!MasterFolder(machine, folder)) return GetLastError();
  std::string preferred = folder + "/Preferred";
  for (int attempt = 0; attempt < 2; ++attempt) {
    Bytes id;
    if (ReadWholeFile(preferred, id)) {
      if (id.size() == kIdBytes && LoadMasterKey(folder, id.data(), out)) return ERROR_SUCCESS;
      return NTE_BAD_KEY_STATE;
    }
    MasterKey fresh;
    if (RAND_bytes(fresh.id, kIdBytes) != 1 || RAND_bytes(fresh.key, kKeyBytes) != 1) return NTE_FAIL;
    Bytes file(kMasterMagic, kMasterMagic + 4);
    PutDword(file, kVersion);
    Append(file, fresh.id, kIdBytes);
    Append(file, fresh.key, kKeyBytes);
    bool written = WritePrivateFile(folder + "/" + HexId(fresh.id), file, true);
    OPENSSL_cleanse(file.data(), file.size());
    if (!written) return ERROR_ACCESS_DENIED;
    if (WritePrivateFile(preferred, Bytes(fresh.id, fresh.id + kIdBytes), true)) {
      out = fresh;
      return ERROR_SUCCESS;
    }
    // Someone else's preferred key won; use it.
  }
  return NTE_BAD_KEY_STATE;
}

// Key of one sealed blob: HMAC-SHA-256 under the master key of the salt and
// the digest of the caller's entropy.
void BlobKey(const MasterKey &master, const BYTE *salt, const BYTE *entropy, size_t entropyLen, BYTE out[32]) {
  BYTE digest[SHA256_DIGEST_LENGTH];
  SHA256(entropy, entropyLen, digest);
  BYTE input[4 + kSaltBytes + sizeof digest];
  std::memcpy(input, "QXDP", 4);
  std::memcpy(input + 4, salt, kSaltBytes);
  std::memcpy(input + 4 + kSaltBytes, digest, sizeof digest);
  unsigned len = 32;
  HMAC(EVP_sha256(), master.key, int(kKeyBytes), input, sizeof input, out, &len);
}

bool Gcm(bool encrypt, const BYTE key[32], const BYTE *nonce, const Bytes &aad, const BYTE *in, size_t n, BYTE *out,
         BYTE *tag) {
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  if (!ctx) return false;
  int len = 0;
  bool ok = EVP_CipherInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, int(kNonceBytes), nullptr) == 1 &&
            EVP_CipherInit_ex(ctx, nullptr, nullptr, key, nonce, encrypt) == 1 &&
            EVP_CipherUpdate(ctx, nullptr, &len, aad.data(), int(aad.size())) == 1 &&
            (n == 0 || EVP_CipherUpdate(ctx, out, &len, in, int(n)) == 1);
  if (ok && !encrypt) ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, int(kTagBytes), tag) == 1;
  ok = ok && EVP_CipherFinal_ex(ctx, out + (n ? len : 0), &len) == 1;
  if (ok && encrypt) ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, int(kTagBytes), tag) == 1;
  EVP_CIPHER_CTX_free(ctx);
  return ok;
}


} // namespace

DWORD SealData(const BYTE *plain, size_t plainLen, const BYTE *entropy, size_t entropyLen,
               const std::u16string &description, bool machine, Bytes &blob) {
  if (plainLen > 0x7FFF0000u || description.size() > 0x10000) return ERROR_INVALID_PARAMETER;
  MasterKey master;
  if (DWORD e = PreferredMasterKey(machine, master)) return e;
  BYTE salt[kSaltBytes], nonce[kNonceBytes], key[32], tag[kTagBytes];
  if (RAND_bytes(salt, sizeof salt) != 1 || RAND_bytes(nonce, sizeof nonce) != 1) return NTE_FAIL;
  blob.clear();
  PutDword(blob, kVersion);
  Append(blob, kFormatTag, sizeof kFormatTag);
  Append(blob, master.id, kIdBytes);
  PutDword(blob, machine ? CRYPTPROTECT_LOCAL_MACHINE : 0);
  DWORD descBytes = DWORD((description.size() + 1) * sizeof(char16_t));
  PutDword(blob, descBytes);
  for (char16_t c : description) blob.insert(blob.end(), {BYTE(c), BYTE(c >> 8)});
  blob.insert(blob.end(), {0, 0});
  blob.insert(blob.end(), salt, salt + sizeof salt);
  blob.insert(blob.end(), nonce, nonce + sizeof nonce);
  PutDword(blob, DWORD(plainLen));
  Bytes aad = blob;
  size_t at = blob.size();
  blob.resize(at + plainLen + kTagBytes);
  BlobKey(master, salt, entropy, entropyLen, key);
  bool ok = Gcm(true, key, nonce, aad, plain, plainLen, blob.data() + at, tag);
  OPENSSL_cleanse(key, sizeof key);
  if (!ok) return NTE_FAIL;
  std::memcpy(blob.data() + at + plainLen, tag, kTagBytes);
  return ERROR_SUCCESS;
}

DWORD OpenSealed(const BYTE *blob, size_t n, const BYTE *entropy, size_t entropyLen, Bytes &plain,
                 std::u16string *description) {
  constexpr size_t kFixed = 44;
  if (!blob || n < kFixed || GetDword(blob) != kVersion || std::memcmp(blob + 4, kFormatTag, 16) != 0)
    return ERROR_INVALID_DATA;
  DWORD flags = GetDword(blob + 36), descBytes = GetDword(blob + 40);
  if ((flags & ~DWORD(CRYPTPROTECT_LOCAL_MACHINE)) || descBytes < 2 || descBytes % 2 ||
      descBytes > n - kFixed || n - kFixed - descBytes < kSaltBytes + kNonceBytes + 4 + kTagBytes)
    return ERROR_INVALID_DATA;
  const BYTE *salt = blob + kFixed + descBytes, *nonce = salt + kSaltBytes;
  DWORD cipherLen = GetDword(nonce + kNonceBytes);
  size_t head = kFixed + descBytes + kSaltBytes + kNonceBytes + 4;
  if (size_t(cipherLen) + kTagBytes != n - head) return ERROR_INVALID_DATA;
  MasterKey master;
  {
    std::lock_guard<std::mutex> g(g_masterLock);
    std::string folder;
    if (!MasterFolder(flags & CRYPTPROTECT_LOCAL_MACHINE, folder)) return GetLastError();
    // A key this user does not have: another user's or another machine's data.
    if (!LoadMasterKey(folder, blob + 20, master)) return NTE_BAD_KEY_STATE;
  }
  BYTE key[32], tag[kTagBytes];
  std::memcpy(tag, blob + head + cipherLen, kTagBytes);
  BlobKey(master, salt, entropy, entropyLen, key);
  Bytes out(cipherLen);
  bool ok = Gcm(false, key, nonce, Bytes(blob, blob + head), blob + head, cipherLen, out.data(), tag);
  OPENSSL_cleanse(key, sizeof key);
  if (!ok) {
    OPENSSL_cleanse(out.data(), out.size());
    return ERROR_INVALID_DATA;
  }
  if (description) {
    description->clear();
    for (size_t i = 0; i + 2 < descBytes; i += 2)
      description->push_back(char16_t(blob[kFixed + i] | blob[kFixed + i + 1] << 8));
  }
  plain.swap(out);
  return ERROR_SUCCESS;
}

} // namespace plat

using namespace plat;

namespace {

// Hands a result to the caller in a local-heap block.
bool ToLocal(const void *data, size_t n, BYTE **out) {
  auto *p = static_cast<BYTE *>(LocalAlloc(LMEM_FIXED, n ? n : 1));
  if (!p) return false;
  if (n) std::memcpy(p, data, n);
  *out = p;
  return true;
}

bool ValidBlob(const DATA_BLOB *b) { return !b || b->cbData == 0 || b->pbData; }

} // namespace

extern "C" void PlatSetProtectDataFailure(DWORD error) { plat::g_protectFailure = error; }

extern "C" {

BOOL WINAPI CryptProtectData(DATA_BLOB *in, LPCWSTR description, DATA_BLOB *entropy, PVOID,
                             CRYPTPROTECT_PROMPTSTRUCT *, DWORD flags, DATA_BLOB *out) try {
  PLAT_API_CALL;
  if (!in || !out || !ValidBlob(in) || !ValidBlob(entropy)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (DWORD failure = g_protectFailure) {
    SetLastError(failure);
    return FALSE;
  }
  Bytes blob;
  DWORD e = SealData(in->pbData, in->cbData, entropy ? entropy->pbData : nullptr, entropy ? entropy->cbData : 0,
                     std::u16string(View(description)), (flags & CRYPTPROTECT_LOCAL_MACHINE) != 0, blob);
  if (e) {
    SetLastError(e);
    return FALSE;
  }
  BYTE *p = nullptr;
  if (!ToLocal(blob.data(), blob.size(), &p)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  out->pbData = p;
  out->cbData = DWORD(blob.size());
  return TRUE;
} PLAT_OUT_OF_MEMORY(FALSE)

BOOL WINAPI CryptUnprotectData(DATA_BLOB *in, LPWSTR *descriptionOut, DATA_BLOB *entropy, PVOID,
                               CRYPTPROTECT_PROMPTSTRUCT *, DWORD, DATA_BLOB *out) try {
  PLAT_API_CALL;
  if (!in || !out || !ValidBlob(in) || !ValidBlob(entropy)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Bytes plain;
  std::u16string description;
  DWORD e = OpenSealed(in->pbData, in->cbData, entropy ? entropy->pbData : nullptr, entropy ? entropy->cbData : 0,
                       plain, &description);
  if (e) {
    SetLastError(e);
    return FALSE;
  }
  BYTE *data = nullptr, *text = nullptr;
  bool ok = ToLocal(plain.data(), plain.size(), &data);
  if (ok && descriptionOut)
    ok = ToLocal(description.c_str(), (description.size() + 1) * sizeof(char16_t), &text);
  if (!ok) {
    if (data) {
      OPENSSL_cleanse(data, plain.size());
      LocalFree(data);
    }
    OPENSSL_cleanse(plain.data(), plain.size());
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  out->pbData = data;
  out->cbData = DWORD(plain.size());
  OPENSSL_cleanse(plain.data(), plain.size());
  if (descriptionOut) *descriptionOut = reinterpret_cast<LPWSTR>(text);
  return TRUE;
} PLAT_OUT_OF_MEMORY(FALSE)

} // extern "C"

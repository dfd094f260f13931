/*
 * Encrypts a password into a blob and back with the key pair of the user's default key container.
 * Each blob has a session key of its own, stored in front of the ciphertext and itself encrypted
 * with the container's exchange key, so decrypting needs the same container. The layout is a
 * four-byte length of the key blob, the key blob, then the ciphertext. Both directions take the
 * output's capacity in *length and replace it with the size used only on success.
 */
#include "stored_password.h"

#include <cstring>

namespace qxsec {
namespace {

constexpr DWORD kLengthField = 4;

// A provider context of the user's default container, released on leaving.
struct Provider {
  HCRYPTPROV handle = 0;
  ~Provider() {
    if (handle) CryptReleaseContext(handle, 0);
  }
  // Creates the container only when the error says it does not exist; other errors are failures.
  // The handle is zeroed on failure so that the destructor releases nothing.
  bool Acquire(bool create) {
    if (CryptAcquireContextA(&handle, nullptr, nullptr, PROV_RSA_FULL, 0)) return true;
    handle = 0;
    if (!create || GetLastError() != DWORD(NTE_BAD_KEYSET)) return false;
    if (CryptAcquireContextA(&handle, nullptr, nullptr, PROV_RSA_FULL, CRYPT_NEWKEYSET)) return true;
    handle = 0;
    return false;
  }
};

struct Key {
  HCRYPTKEY handle = 0;
  ~Key() { Release(); }
  void Release() {
    if (handle) CryptDestroyKey(handle);
    handle = 0;
  }
};

// The container's key pair of a kind, generated when it has none.
bool UserKey(HCRYPTPROV provider, DWORD pairKind, Key &key) {
  if (CryptGetUserKey(provider, pairKind, &key.handle)) return true;
  key.handle = 0;
  if (GetLastError() != DWORD(NTE_NO_KEY)) return false;
  if (CryptGenKey(provider, pairKind, 0, &key.handle)) return true;
  key.handle = 0;
  return false;
}

// Lowest byte first, as UnprotectPassword reads it: 76 becomes 4C 00 00 00.
void PutLength(BYTE *at, DWORD n) {
  at[0] = BYTE(n);
  at[1] = BYTE(n >> 8);
  at[2] = BYTE(n >> 16);
  at[3] = BYTE(n >> 24);
}

} // namespace

bool ProtectPassword(const BYTE *password, DWORD count, BYTE *blob, DWORD *length) {
  if (!length || (!password && count)) return false;
  // Declared before the keys and so destroyed after them, as key handles must go before their
  // provider context.
  Provider provider;
  if (!provider.Acquire(true)) return false;
  {
    Key signature;
    if (!UserKey(provider.handle, AT_SIGNATURE, signature)) return false;
  }
  Key exchange, session;
  if (!UserKey(provider.handle, AT_KEYEXCHANGE, exchange)) return false;
  if (!CryptGenKey(provider.handle, CALG_RC2, CRYPT_EXPORTABLE, &session.handle)) {
    session.handle = 0;
    return false;
  }
  DWORD n = 0;
  // This call only asks for the size of the key blob; the one below fills it.
  if (!CryptExportKey(session.handle, exchange.handle, SIMPLEBLOB, 0, nullptr, &n)) return false;
  BYTE *keyBlob = static_cast<BYTE *>(HeapAlloc(GetProcessHeap(), 0, n ? n : 1));
  if (!keyBlob) return false;
  bool ok = CryptExportKey(session.handle, exchange.handle, SIMPLEBLOB, 0, keyBlob, &n);
  exchange.Release();
  // Each subtraction is guarded by the test before it: a capacity of 100 and a key blob of 76
  // leave 20 bytes for the password.
  DWORD capacity = *length;
  // The length field, the key blob and the password must fit before anything is written.
  ok = ok && blob && capacity >= kLengthField && n <= capacity - kLengthField &&
       count <= capacity - kLengthField - n;
  if (ok) {
    PutLength(blob, n);
    std::memcpy(blob + kLengthField, keyBlob, n);
    BYTE *text = blob + kLengthField + n;
    if (count) std::memcpy(text, password, count);
    DWORD cipherLength = count;
    // Encrypts in place, and padding lengthens the text to whole 8-byte blocks, so 8 bytes become
    // 16. The last argument is the room left in the blob; if the padded text exceeds it, the call
    // fails.
    if (CryptEncrypt(session.handle, 0, TRUE, 0, text, &cipherLength, capacity - kLengthField - n)) {
      *length = kLengthField + n + cipherLength;
    } else {
      // No clear password stays behind.
      SecureZeroMemory(blob, kLengthField + n + count);
      ok = false;
    }
  }
  HeapFree(GetProcessHeap(), 0, keyBlob);
  return ok;
}

bool UnprotectPassword(const BYTE *blob, DWORD blobLength, BYTE *password, DWORD *length) {
  if (!blob || !length || blobLength < kLengthField) return false;
  // Decryption works in place and the caller's blob is constant, so it runs on a copy.
  BYTE *copy = static_cast<BYTE *>(HeapAlloc(GetProcessHeap(), 0, blobLength));
  if (!copy) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  std::memcpy(copy, blob, blobLength);
  bool ok = false;
  {
    Provider provider;
    Key session;
    DWORD n = DWORD(copy[0]) | DWORD(copy[1]) << 8 | DWORD(copy[2]) << 16 | DWORD(copy[3]) << 24;
    // No container is created here, since a new one would lack the private key that the import
    // needs. The stored length is tested against the blob before it is used as an offset.
    if (provider.Acquire(false) && n <= blobLength - kLengthField &&
        CryptImportKey(provider.handle, copy + kLengthField, n, 0, 0, &session.handle)) {
      DWORD textLength = blobLength - kLengthField - n;
      // The size is known only after decryption; if the caller's buffer is too small, nothing is
      // copied and *length stays unchanged.
      if (CryptDecrypt(session.handle, 0, TRUE, 0, copy + kLengthField + n, &textLength) &&
          textLength <= *length && (password || textLength == 0)) {
        if (textLength) std::memcpy(password, copy + kLengthField + n, textLength);
        *length = textLength;
        ok = true;
      }
    } else {
      session.handle = 0;
    }
  }
  // The copy held the password in clear.
  SecureZeroMemory(copy, blobLength);
  HeapFree(GetProcessHeap(), 0, copy);
  return ok;
}

} // namespace qxsec

// Fuzz target of what callers hand the encryption library: the setting
// record (a whole record or one cut after its password field) with the job
// bytes it encrypts, and the stored-password blob with the key blob inside
// it, which is also imported as it stands. The first byte of an input picks
// the record's size and the entry; the next 36 bytes are the record, the rest
// the job bytes or the blob.
#include <cstring>
#include <memory>
#include "fuzz_support.h"
#include "qxsecdat.h"

extern "C" {
void *CreateEncryption(void);
INT InitEncryption(void *handle, CryptoSetting *setting, BYTE **out, DWORD *count);
INT InitEncryptionEx(void *handle, CryptoSetting *setting, DWORD passwordLength, BYTE **out, DWORD *count);
INT UpdateEncryption(void *handle, const BYTE *data, DWORD count, BYTE **out, DWORD *outCount);
INT EndEncryption(void *handle, BYTE **out, DWORD *count);
INT DeleteEncryption(void *handle);
BOOL EncryptPassword(const BYTE *password, DWORD count, BYTE *blob, DWORD *length);
BOOL DecryptPassword(const BYTE *blob, DWORD length, BYTE *password, DWORD *passwordLength);
}

namespace {

volatile unsigned gSink;

void Touch(const BYTE *p, DWORD n) {
  unsigned sum = 0;
  for (DWORD i = 0; i < n; ++i) sum += p[i];
  gSink = sum;
}

// The user's key container with both key pairs, made once.
HCRYPTPROV Provider() {
  static HCRYPTPROV provider = [] {
    qxfuzz::Root();
    BYTE blob[512];
    DWORD length = sizeof blob;
    EncryptPassword(reinterpret_cast<const BYTE *>("seed"), 4, blob, &length);
    HCRYPTPROV p = 0;
    CryptAcquireContextW(&p, nullptr, nullptr, PROV_RSA_FULL, 0);
    return p;
  }();
  return provider;
}

void Stream(uint8_t choice, CryptoSetting *setting, const std::string &job) {
  void *handle = CreateEncryption();
  if (!handle) return;
  BYTE *out = nullptr;
  DWORD count = 0;
  INT rc = choice & 2 ? InitEncryptionEx(handle, setting, (choice >> 3) & 0x1F, &out, &count)
                      : InitEncryption(handle, setting, &out, &count);
  if (rc == 0) {
    Touch(out, count);
    // The job bytes in pieces of a size the input picks.
    const size_t piece = size_t(choice >> 4) * 7 + 1;
    for (size_t at = 0; at < job.size(); at += piece) {
      DWORD n = DWORD(std::min(piece, job.size() - at));
      if (UpdateEncryption(handle, reinterpret_cast<const BYTE *>(job.data()) + at, n, &out, &count) != 0) break;
      Touch(out, count);
    }
    if (EndEncryption(handle, &out, &count) == 0) Touch(out, count);
  }
  DeleteEncryption(handle);
}

void Blob(uint8_t choice, const std::string &blob) {
  const auto *bytes = reinterpret_cast<const BYTE *>(blob.data());
  BYTE password[32];
  DWORD length = (choice >> 3) & 0x1F;
  DecryptPassword(bytes, DWORD(blob.size()), password, &length);
  HCRYPTKEY exchange = 0;
  CryptGetUserKey(Provider(), AT_KEYEXCHANGE, &exchange);
  HCRYPTKEY key = 0;
  if (CryptImportKey(Provider(), bytes, DWORD(blob.size()), choice & 2 ? exchange : 0, 0, &key)) {
    BYTE text[64] = "sixteen bytes...";
    DWORD n = 16;
    CryptEncrypt(key, 0, TRUE, 0, text, &n, sizeof text);
    CryptDestroyKey(key);
  }
  if (exchange) CryptDestroyKey(exchange);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 1 << 14) return 0;
  Provider();
  qxfuzz::Reader in(data, size);
  const uint8_t choice = in.Byte();
  std::string record = in.Take(sizeof(CryptoSetting));
  record.resize(sizeof(CryptoSetting), '\0');
  const std::string rest = in.Rest();
  if (choice & 1) {
    Blob(choice, record + rest);
    return 0;
  }
  // A record cut after its password field holds 24 bytes and nothing more.
  const size_t held = choice & 4 ? offsetof(CryptoSetting, AskPassword) : sizeof(CryptoSetting);
  std::unique_ptr<uint8_t[]> copy(new uint8_t[held]);
  std::memcpy(copy.get(), record.data(), held);
  Stream(choice, reinterpret_cast<CryptoSetting *>(copy.get()), rest);
  return 0;
}

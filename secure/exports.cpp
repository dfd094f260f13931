// The library's exports, by their plain names.
#include "winapi.h"
#include "qx_system.h"

#include <cstring>
#include <new>

#include "allocation.h"
#include "embedded_data.h"
#include "job_encryptor.h"
#include "qxsecdat.h"
#include "resource_library.h"
#include "setting_dialogs.h"
#include "stored_password.h"

using qxsec::JobEncryptor;

namespace {

// The password field of a setting record.
constexpr DWORD kPasswordField = sizeof(CryptoSetting::Password);

// Algorithm and mode must be set before Init, which encrypts the mode into the first block. Only
// the fields up to the password are used for a stream, so a record cut after that field is enough.
INT StartStream(JobEncryptor *job, const CryptoSetting *setting, BYTE **out, DWORD *count) {
  job->SetAlgorithm(INT(setting->Algorithm));
  job->SetMode(INT(setting->Mode));
  return job->Init(out, count);
}

} // namespace

// Windows calls this under the loader lock, so work that loads libraries or waits for threads does
// not belong here.
QX_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) qxsec::SetLibraryModule(instance);
  return TRUE;
}

// The handle is the JobEncryptor pointer itself, and the other exports cast it straight back to
// that type. A job that lacks one of its parts is deleted here, so callers get a complete job or
// null.
QX_EXPORT void *CreateEncryption(void) {
  JobEncryptor *job = qxsec::Made(new (std::nothrow) JobEncryptor);
  if (job && !job->Valid()) {
    delete job;
    job = nullptr;
  }
  return job;
}

QX_EXPORT INT InitEncryption(void *handle, CryptoSetting *setting, BYTE **out, DWORD *count) {
  if (!handle) return QXSEC_NO_HANDLE;
  if (!setting || !out || !count) return QXSEC_FAILED;
  auto *job = static_cast<JobEncryptor *>(handle);
  // The password ends inside its field; one that does not is refused.
  const char *password = setting->Password;
  // The search is bounded by the field, so a missing terminator cannot lead it into the fields
  // behind. "abc" gives length 3, an empty password 0.
  const void *end = std::memchr(password, 0, kPasswordField);
  if (!end) return QXSEC_FAILED;
  DWORD length = DWORD(static_cast<const char *>(end) - password);
  job->SetPasswordBytes(reinterpret_cast<const BYTE *>(password), length);
  return StartStream(job, setting, out, count);
}

QX_EXPORT INT InitEncryptionEx(void *handle, CryptoSetting *setting, DWORD passwordLength, BYTE **out,
                               DWORD *count) {
  if (!handle) return QXSEC_NO_HANDLE;
  if (!setting || !out || !count) return QXSEC_FAILED;
  // A length equal to the field is allowed: here the password may fill it without a terminator,
  // and zero bytes inside the length count as part of it.
  if (passwordLength > kPasswordField) return QXSEC_FAILED;
  auto *job = static_cast<JobEncryptor *>(handle);
  job->SetPasswordBytes(reinterpret_cast<const BYTE *>(setting->Password), passwordLength);
  return StartStream(job, setting, out, count);
}

QX_EXPORT INT UpdateEncryption(void *handle, const BYTE *data, DWORD count, BYTE **out, DWORD *outCount) {
  if (!handle) return QXSEC_NO_HANDLE;
  if (!out || !outCount) return QXSEC_FAILED;
  return static_cast<JobEncryptor *>(handle)->Update(data, count, out, outCount);
}

QX_EXPORT INT EndEncryption(void *handle, BYTE **out, DWORD *count) {
  if (!handle) return QXSEC_NO_HANDLE;
  if (!out || !count) return QXSEC_FAILED;
  return static_cast<JobEncryptor *>(handle)->Final(out, count);
}

// Returns 1 when a job was deleted and 0 for a null handle, unlike the stream calls, where 0 is
// success. Output handed out earlier must be used before this call.
QX_EXPORT INT DeleteEncryption(void *handle) {
  if (!handle) return 0;
  delete static_cast<JobEncryptor *>(handle);
  return 1;
}

QX_EXPORT INT GetDefaultSetting(CryptoSetting *setting, INT kind) {
  // An unknown kind changes nothing in the record.
  if (!setting || (kind != QXSEC_DEFAULTS_CIPHER && kind != QXSEC_DEFAULTS_ALL)) return 0;
  setting->Algorithm = QXSEC_ALG_AES128;
  setting->Mode = 1;
  std::memset(setting->Password, 0, sizeof setting->Password);
  // The cipher kind stops before these fields, so their values are kept and a record cut after the
  // password can be passed.
  if (kind == QXSEC_DEFAULTS_ALL) {
    setting->AskPassword = 0;
    setting->KeepingTime = QXSEC_DEFAULT_KEEPING_TIME;
    setting->UiFlags = 0;
  }
  return 1;
}

QX_EXPORT INT DispCryptoUI(HWND owner, CryptoSetting *setting) {
  if (!setting) return -1;
  // Overwrites whatever flags the record held, so it needs a whole record, not a cut one.
  setting->UiFlags = 0;
  return qxsec::ShowSettingDialog(owner, setting);
}

QX_EXPORT INT DispCryptoUIEx(HWND owner, CryptoSetting *setting, DWORD flags) {
  if (!setting) return -1;
  setting->UiFlags = flags;
  return qxsec::ShowSettingDialog(owner, setting);
}

QX_EXPORT void DispPasswordUI(char *password) { qxsec::ShowPasswordDialog(password); }

QX_EXPORT BOOL EncryptPassword(const BYTE *password, DWORD count, BYTE *blob, DWORD *length) {
  return qxsec::ProtectPassword(password, count, blob, length) ? 1 : 0;
}

QX_EXPORT BOOL DecryptPassword(const BYTE *blob, DWORD length, BYTE *password, DWORD *passwordLength) {
  if (!passwordLength) return 0;
  // Taken first because the call replaces *passwordLength with the password's length.
  DWORD capacity = *passwordLength;
  if (!qxsec::UnprotectPassword(blob, length, password, passwordLength)) return 0;
  // Terminated only if there is room: 5 bytes in a buffer of 16 get a zero at index 5, while 16
  // bytes get none. Callers must go by the length.
  if (password && *passwordLength < capacity) password[*passwordLength] = 0;
  return 1;
}

// Callers find the function by this exact spelling, so it must not be changed.
QX_EXPORT BOOL EncryptEmbededData(DWORD reserved, const BYTE *record, DWORD recordLength, const BYTE *key,
                                  DWORD keyLength, BYTE *out, DWORD *outLength, BYTE *digest, DWORD *digestLength) {
  return qxsec::EncryptEmbeddedRecord(reserved, record, recordLength, key, keyLength, out, outLength, digest,
                                      digestLength)
             ? 1
             : 0;
}

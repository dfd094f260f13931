// Stand-in for the job-accounting library. ReadJobAccountID answers the
// account kept in the registry key SOFTWARE\Varnoth\qxlogext of
// HKEY_LOCAL_MACHINE: "AccountId" (REG_DWORD, read as signed) and "UserId" (REG_SZ).
// The user id's bytes fill the 256-byte field, NUL-terminated only when
// shorter, as a library may leave it. No UserId value: FALSE. Each call
// adds one to "Reads" (REG_DWORD), so tests see when it was asked. A read
// that fails for lack of memory answers FALSE with that last error.
#include "winapi.h"
#include "qx_system.h"
#include "jobinfo_api.h"

#include <cstring>

QX_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

QX_EXPORT BOOL ReadJobAccountID(LPCSTR printerName, DWORD, JobAccountRecord *record) {
  if (!printerName || !record) return FALSE;
  HKEY key = nullptr;
  LSTATUS rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Varnoth\\qxlogext", 0, KEY_READ | KEY_WRITE, &key);
  if (rc != ERROR_SUCCESS) {
    SetLastError(DWORD(rc));
    return FALSE;
  }
  DWORD reads = 0, type = 0, size = sizeof reads;
  if (RegQueryValueExA(key, "Reads", nullptr, &type, reinterpret_cast<BYTE *>(&reads), &size) != ERROR_SUCCESS)
    reads = 0;
  ++reads;
  RegSetValueExA(key, "Reads", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&reads), sizeof reads);
  DWORD account = 0, accountType = 0;
  size = sizeof account;
  LSTATUS accountRc =
      RegQueryValueExA(key, "AccountId", nullptr, &accountType, reinterpret_cast<BYTE *>(&account), &size);
  if (accountRc != ERROR_SUCCESS || accountType != REG_DWORD) account = 0;
  char user[1024] = {};
  size = sizeof user - 1;
  rc = RegQueryValueExA(key, "UserId", nullptr, &type, reinterpret_cast<BYTE *>(user), &size);
  RegCloseKey(key);
  if (accountRc == ERROR_NOT_ENOUGH_MEMORY) rc = accountRc;
  if (rc != ERROR_SUCCESS || type != REG_SZ) {
    SetLastError(DWORD(rc));
    return FALSE;
  }
  size_t n = std::strlen(user);
  std::memset(record->UserId, 0, sizeof record->UserId);
  std::memcpy(record->UserId, user, n < sizeof record->UserId ? n : sizeof record->UserId);
  record->AccountId = INT(account);
  return TRUE;
}

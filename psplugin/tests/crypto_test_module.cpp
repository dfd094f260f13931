// A module standing under the encryption library's name in the plug-in's
// tests: DispCryptoUIEx answers from the registry key
// SOFTWARE\Varnoth\qxcryptotest of HKEY_LOCAL_MACHINE ("Answer", REG_DWORD,
// default 0, returned; on 1 "Password" (REG_SZ) and "Algorithm", "Mode",
// "KeepingTime", "AskPassword" (REG_DWORD) when present go into the record),
// counts "Calls" and keeps "LastFlags" and "LastPassword" (the password it
// was given). EncryptPassword and DecryptPassword are those of the library
// itself (QXSECDAT.DLL of the driver folder); "FailEncrypt" (REG_DWORD) makes
// EncryptPassword fail.
#include "../../outside/scripted_key.h"
#include "qx_system.h"
#include "qxsecdat.h"
#include <cstring>

namespace {

const char kKey[] = "SOFTWARE\\Varnoth\\qxcryptotest";

FARPROC Library(const char *name) {
  static HMODULE library = LoadLibraryW(TEXT("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXSECDAT.DLL"));
  return library ? GetProcAddress(library, name) : nullptr;
}

} // namespace

QX_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

QX_EXPORT INT DispCryptoUIEx(HWND, CryptoSetting *setting, DWORD flags) {
  HKEY key = OpenScriptKey(kKey);
  CountScriptCall(key, "Calls");
  RegSetValueExA(key, "LastFlags", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&flags), sizeof flags);
  RegSetValueExA(key, "LastPassword", 0, REG_SZ, reinterpret_cast<const BYTE *>(setting->Password),
                 DWORD(strnlen(setting->Password, 15) + 1));
  INT answer = INT(ReadScriptDword(key, "Answer", 0));
  if (answer == 1) {
    char password[16] = {};
    DWORD size = sizeof password - 1, type = 0;
    if (RegQueryValueExA(key, "Password", nullptr, &type, reinterpret_cast<BYTE *>(password), &size) == ERROR_SUCCESS)
      memcpy(setting->Password, password, sizeof password);
    setting->Algorithm = ReadScriptDword(key, "Algorithm", setting->Algorithm);
    setting->Mode = ReadScriptDword(key, "Mode", setting->Mode);
    setting->KeepingTime = ReadScriptDword(key, "KeepingTime", setting->KeepingTime);
    setting->AskPassword = BOOL(ReadScriptDword(key, "AskPassword", DWORD(setting->AskPassword)));
  }
  RegCloseKey(key);
  return answer;
}

QX_EXPORT BOOL EncryptPassword(const BYTE *password, DWORD count, BYTE *blob, DWORD *length) {
  HKEY key = OpenScriptKey(kKey);
  bool fail = ReadScriptDword(key, "FailEncrypt", 0) != 0;
  RegCloseKey(key);
  auto fn = reinterpret_cast<PFN_EncryptPassword>(reinterpret_cast<void *>(Library("EncryptPassword")));
  return !fail && fn ? fn(password, count, blob, length) : 0;
}

QX_EXPORT BOOL DecryptPassword(const BYTE *blob, DWORD length, BYTE *password, DWORD *passwordLength) {
  auto fn = reinterpret_cast<PFN_DecryptPassword>(reinterpret_cast<void *>(Library("DecryptPassword")));
  return fn ? fn(blob, length, password, passwordLength) : 0;
}

// Stand-in for the user-authentication settings library. Its setting block
// is 4 bytes, then two zero-terminated byte strings at offsets 4 and 261.
// Answers come from the registry key SOFTWARE\Varnoth\qxuasetup of
// HKEY_LOCAL_MACHINE:
//   "Result" (REG_DWORD, default 0): the answer of QEUA_DispUserAuthUI
//     (nonzero: the block changed; the dialog then writes "edited" as the
//     account);
//   "DefaultCalls" and "DialogCalls" count the calls; "LastCall" holds the
//     last call's arguments ("default" or "dialog", the capability path, the
//     printer name and the account found in the block).
#include "winapi.h"
#include "qx_system.h"
#include "../scripted_key.h"

#include <cstring>
#include <string>

namespace {

constexpr int kAccountAt = 4, kPasswordAt = 261;

void Note(const char *counter, const std::string &call) {
  HKEY key = OpenScriptKey("SOFTWARE\\Varnoth\\qxuasetup");
  if (!key) return;
  CountScriptCall(key, counter);
  RegSetValueExA(key, "LastCall", 0, REG_SZ, reinterpret_cast<const BYTE *>(call.c_str()), DWORD(call.size() + 1));
  RegCloseKey(key);
}

std::string Account(const BYTE *block) {
  return block ? std::string(reinterpret_cast<const char *>(block + kAccountAt), strnlen(reinterpret_cast<const char *>(block + kAccountAt), 256)) : "";
}

} // namespace

QX_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

QX_EXPORT INT WINAPI QEUA_GetDefaultSetting(LPCSTR capPath, LPCSTR printerName, BYTE *block) {
  if (block) {
    std::memcpy(block + kAccountAt, "guest", 6);
    std::memcpy(block + kPasswordAt, "-", 2);
  }
  Note("DefaultCalls", std::string("default|") + (capPath ? capPath : "") + "|" + (printerName ? printerName : "") +
                           "|" + Account(block));
  return 1;
}

QX_EXPORT INT WINAPI QEUA_DispUserAuthUI(HWND, LPCSTR capPath, LPCSTR printerName, BYTE *block) {
  Note("DialogCalls", std::string("dialog|") + (capPath ? capPath : "") + "|" + (printerName ? printerName : "") +
                          "|" + Account(block));
  HKEY key = OpenScriptKey("SOFTWARE\\Varnoth\\qxuasetup");
  const DWORD result = ReadScriptDword(key, "Result", 0);
  if (key) RegCloseKey(key);
  if (result && block) std::memcpy(block + kAccountAt, "edited", 7);
  return INT(result);
}

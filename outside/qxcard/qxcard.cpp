// Stand-in for the smart-card library. QueryCardDriver answers from the
// registry key SOFTWARE\Varnoth\qxcard of HKEY_LOCAL_MACHINE:
//   "CardDriver" (REG_DWORD, default 0): nonzero when a card driver is present.
// Each call adds one to "Calls" and writes its two arguments, separated by a
// '|', to "LastCall".
#include "../scripted_key.h"
#include "qx_system.h"
#include <string>

QX_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

QX_EXPORT BOOL QueryCardDriver(const char *driverName, const char *capabilityFile) {
  HKEY key = OpenScriptKey("SOFTWARE\\Varnoth\\qxcard");
  CountScriptCall(key, "Calls");
  std::string call = std::string(driverName ? driverName : "") + "|" + (capabilityFile ? capabilityFile : "");
  if (key) RegSetValueExA(key, "LastCall", 0, REG_SZ, reinterpret_cast<const BYTE *>(call.c_str()), DWORD(call.size() + 1));
  BOOL present = ReadScriptDword(key, "CardDriver", 0) ? TRUE : FALSE;
  if (key) RegCloseKey(key);
  return present;
}

// Stand-in for the print-controller authentication library. The packet it
// makes is "AUTH:" followed by the user, the domain, the mode, the flag and
// the password bytes in hexadecimal, separated by ':' (the real library
// encrypts; tests read the stand-in's packet back). Its answer comes from
// "Result" (REG_DWORD, default 0) of the registry key
// SOFTWARE\Varnoth\qxuauth of HKEY_LOCAL_MACHINE; "Freed" counts the packets
// given back.
#include "outside_job_libraries.h"
#include "../scripted_key.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include "qx_system.h"

QX_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

QX_EXPORT INT WINAPI AUTH_packAndEncrypt(LPCSTR user, LPCSTR password, LPCSTR domain, INT mode, INT flag,
                                         char **packet) {
  if (!packet) return 1;
  HKEY key = OpenScriptKey("SOFTWARE\\Varnoth\\qxuauth");
  INT result = INT(ReadScriptDword(key, "Result", 0));
  if (key) RegCloseKey(key);
  std::string text = std::string("AUTH:") + (user ? user : "") + ":" + (domain ? domain : "") + ":" +
                     std::to_string(mode) + ":" + std::to_string(flag) + ":";
  for (const char *p = password; p && *p; ++p) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", unsigned(BYTE(*p)));
    text += hex;
  }
  *packet = static_cast<char *>(std::malloc(text.size() + 1));
  if (*packet) std::memcpy(*packet, text.c_str(), text.size() + 1);
  return result;
}

QX_EXPORT void WINAPI AUTH_freeBuffer(char **packet) {
  if (!packet) return;
  std::free(*packet);
  *packet = nullptr;
  HKEY key = OpenScriptKey("SOFTWARE\\Varnoth\\qxuauth");
  CountScriptCall(key, "Freed");
  if (key) RegCloseKey(key);
}

// Stand-in for the id-encryption library. QEEncryptDataUni (mode 1) takes
// UTF-16 text, encodes it as UTF-8, XORs each byte with the key's bytes in
// turn and writes the result as upper-case hexadecimal ASCII, two digits a
// byte, NUL-terminated. The key is the REG_SZ value "Key" under
// HKEY_LOCAL_MACHINE\SOFTWARE\Varnoth\qxidcrypt (none: bytes unchanged).
// Reversible: hex-decode, XOR with the key again, decode UTF-8.
#include "winapi.h"
#include "qx_system.h"

#include <string>

QX_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

QX_EXPORT BOOL QEEncryptDataUni(DWORD mode, LPCWSTR text, DWORD length, char *out, DWORD *capacity) {
  if (mode != 1 || !text || !out || !capacity) return FALSE;
  int bytes = length ? WideCharToMultiByte(CP_UTF8, 0, text, int(length), nullptr, 0, nullptr, nullptr) : 0;
  if (length && bytes <= 0) return FALSE;
  std::string plain(size_t(bytes), '\0');
  if (bytes) WideCharToMultiByte(CP_UTF8, 0, text, int(length), plain.data(), bytes, nullptr, nullptr);
  if (DWORD(plain.size()) * 2 + 1 > *capacity) return FALSE;
  char key[128] = {};
  HKEY reg = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Varnoth\\qxidcrypt", 0, KEY_READ, &reg) == ERROR_SUCCESS) {
    DWORD type = 0, size = sizeof key - 1;
    if (RegQueryValueExA(reg, "Key", nullptr, &type, reinterpret_cast<BYTE *>(key), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
      key[0] = 0;
    RegCloseKey(reg);
  }
  std::string k = key;
  static const char digits[] = "0123456789ABCDEF";
  size_t o = 0;
  for (size_t i = 0; i < plain.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(plain[i]);
    if (!k.empty()) b ^= static_cast<unsigned char>(k[i % k.size()]);
    out[o++] = digits[b >> 4];
    out[o++] = digits[b & 15];
  }
  out[o] = 0;
  return TRUE;
}

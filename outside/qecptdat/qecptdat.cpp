// Stand-in for the profile-decryption library. An encrypted profile is
//   "QXPRF1" | FNV-1a 32-bit hash of the plain text, little-endian | body
// where body[i] = plain[i] XOR key[i mod key length]. QEDecryptFile checks
// the mark, undoes the XOR with the key it is given, checks the hash (so a
// wrong key fails) and writes the plain text over the target file, which
// keeps the file and its protection. Nonzero on success. Each call adds one
// to "Calls" (REG_DWORD) under HKEY_LOCAL_MACHINE\SOFTWARE\Varnoth\qecptdat,
// so tests see when a profile was read.
#include "winapi.h"
#include "qx_system.h"

#include <cstring>
#include <vector>

namespace {

bool ReadAll(LPCSTR path, std::vector<BYTE> &bytes) {
  HANDLE f = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  BYTE chunk[4096];
  DWORD n = 0;
  while ((ok = ReadFile(f, chunk, sizeof chunk, &n, nullptr) != FALSE) && n) bytes.insert(bytes.end(), chunk, chunk + n);
  CloseHandle(f);
  return ok;
}

DWORD Fnv1a(const BYTE *p, size_t n) {
  DWORD h = 2166136261u;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

void CountCall() {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, TEXT("SOFTWARE\\Varnoth\\qecptdat"), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                      &key, nullptr) != ERROR_SUCCESS)
    return;
  DWORD calls = 0, type = 0, size = sizeof calls;
  if (RegQueryValueExA(key, "Calls", nullptr, &type, reinterpret_cast<BYTE *>(&calls), &size) != ERROR_SUCCESS) calls = 0;
  ++calls;
  RegSetValueExA(key, "Calls", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&calls), sizeof calls);
  RegCloseKey(key);
}

} // namespace

QX_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

QX_EXPORT BOOL QEDecryptFile(LPCSTR source, LPCSTR target, LPCSTR key) {
  CountCall();
  if (!source || !target || !key || !*key) return FALSE;
  std::vector<BYTE> in;
  if (!ReadAll(source, in) || in.size() < 10 || std::memcmp(in.data(), "QXPRF1", 6) != 0) return FALSE;
  size_t keyLength = std::strlen(key);
  std::vector<BYTE> plain(in.begin() + 10, in.end());
  for (size_t i = 0; i < plain.size(); ++i) plain[i] ^= BYTE(key[i % keyLength]);
  DWORD hash = DWORD(in[6]) | DWORD(in[7]) << 8 | DWORD(in[8]) << 16 | DWORD(in[9]) << 24;
  if (Fnv1a(plain.data(), plain.size()) != hash) return FALSE;
  HANDLE f = CreateFileA(target, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return FALSE;
  DWORD written = 0;
  BOOL ok = plain.empty() || (WriteFile(f, plain.data(), DWORD(plain.size()), &written, nullptr) && written == plain.size());
  CloseHandle(f);
  return ok;
}

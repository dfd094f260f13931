// Binding of the encryption library for one operation: loaded from the
// driver folder by the capability key CryptoDll, freed with the object.
#pragma once
#include "winapi.h"

namespace psui {

class CCiperSet {
public:
  explicit CCiperSet(HANDLE printer);
  ~CCiperSet();
  CCiperSet(const CCiperSet &) = delete;
  CCiperSet &operator=(const CCiperSet &) = delete;
  // The library's DecryptPassword; 0 with a message when it lacks one.
  BOOL DecryptPassword(const BYTE *blob, DWORD blobLength, BYTE *password, DWORD *passwordLength);
  FARPROC Entry(const char *name) const { return m_hModule ? GetProcAddress(m_hModule, name) : nullptr; }
  HMODULE m_hModule = nullptr;
};

} // namespace psui

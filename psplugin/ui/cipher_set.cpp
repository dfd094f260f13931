// The encryption library bound for one operation.
#include "cipher_set.h"
#include "plugin_files.h"
#include "qxsecdat.h"

namespace psui {

// Loads the library named by the printer's "CryptoDll" capability for the object's lifetime and
// forwards password decryption to it; if any step fails, construction still succeeds, with no
// module loaded.
CCiperSet::CCiperSet(HANDLE printer) {
  WCHAR name[522] = {};
  if (!GetCapabilityString(printer, TEXT("CryptoDll"), name, 522) || !*name) return;
  WCHAR path[260] = {};
  DWORD size = sizeof path;
  if (!BuildDriverFilePath(path, &size, name)) return;
  m_hModule = LoadLibraryW(path);
}

CCiperSet::~CCiperSet() {
  if (m_hModule) FreeLibrary(m_hModule);
}

// A missing entry point brings up a message box and returns FALSE, leaving both output parameters
// untouched.
BOOL CCiperSet::DecryptPassword(const BYTE *blob, DWORD blobLength, BYTE *password, DWORD *passwordLength) {
  auto fn = reinterpret_cast<PFN_DecryptPassword>(reinterpret_cast<void *>(Entry("DecryptPassword")));
  if (!fn) {
    MessageBoxW(nullptr, TEXT("CCiperSet::DecryptPassword() : pfnDecryptPassword is NULL"), nullptr, MB_OK);
    return FALSE;
  }
  return fn(blob, blobLength, password, passwordLength);
}

} // namespace psui

// Process attach and detach of QXPT_UI.
#include "library.h"
#include "model_data.h"

namespace qxpt {

void LibraryAttach(HINSTANCE instance) {
  InitializeCriticalSection(&g_libLock);
  g_instance = instance;
  g_stringModule = instance;
  g_dialogModule = instance;
  g_paperRowCount = kPaperTableRows;
  BuildIniPath(g_iniPath, kPathChars);
  WritePrivateProfileStringW(nullptr, nullptr, nullptr, g_iniPath); // flush the profile cache
}

void LibraryDetach() {
  DeleteCriticalSection(&g_libLock);
}

} // namespace qxpt

// A module whose initialisation fails.
#include "winapi.h"

QX_EXPORT int InitFailMarker() { return 1; }

QX_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) { return reason == DLL_PROCESS_ATTACH ? FALSE : TRUE; }

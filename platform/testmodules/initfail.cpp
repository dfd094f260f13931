// A module whose initialisation fails.
#include "winapi.h"

extern "C" DECLSPEC_EXPORT int InitFailMarker() { return 1; }

extern "C" DECLSPEC_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) { return reason == DLL_PROCESS_ATTACH ? FALSE : TRUE; }

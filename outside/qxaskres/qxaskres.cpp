// Stand-in for the support library: a module of resources only.
#include "qx_system.h"

QX_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

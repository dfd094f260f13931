// The printer font data module carries resources only: the resident-font
// directory, the font metrics and the font alias list.
#include "winapi.h"
#include "qx_system.h"

QX_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

// Thread-local last error.
#include "internal.h"

namespace {
// Each thread starts at 0 and sees only codes it set itself.
thread_local DWORD g_lastError = 0;
}

extern "C" {
DWORD WINAPI GetLastError(void) { return g_lastError; }
void WINAPI SetLastError(DWORD code) { g_lastError = code; }
}

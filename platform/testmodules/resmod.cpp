// A module with exports and resources that the loader and resource tests
// place in a machine root and load by name.
#include "winapi.h"

#include <new>

namespace {
DWORD g_log[8];
int g_logCount = 0;
HINSTANCE g_instance = nullptr;
void (*g_hook)(HINSTANCE, DWORD) = nullptr;
} // namespace

// DllMain calls seen before the caller could set a hook.
extern "C" DECLSPEC_EXPORT int ResModLog(DWORD *reasons, int capacity, HINSTANCE *instance) {
  int n = g_logCount < capacity ? g_logCount : capacity;
  for (int i = 0; i < n; ++i) reasons[i] = g_log[i];
  *instance = g_instance;
  return g_logCount;
}

// Called from DllMain for every later notification (process detach).
extern "C" DECLSPEC_EXPORT void ResModSetHook(void (*hook)(HINSTANCE, DWORD)) { g_hook = hook; }

extern "C" DECLSPEC_EXPORT int ResModAdd(int a, int b) { return a + b; }

// A nothrow new, a nothrow new[] and a throwing new made from inside the
// module; bit 0 set when the first came back null, bit 1 for the second.
// The blocks are kept in sight so the compiler keeps the allocations.
void *volatile g_blocks[3];
extern "C" DECLSPEC_EXPORT int ResModNothrowNew() {
  int *one = new (std::nothrow) int(7);
  char *many = new (std::nothrow) char[64];
  long *thrown = new long(1);
  g_blocks[0] = one;
  g_blocks[1] = many;
  g_blocks[2] = thrown;
  const int failed = (one ? 0 : 1) | (many ? 0 : 2);
  delete one;
  delete[] many;
  delete thrown;
  return failed;
}

extern "C" DECLSPEC_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (g_logCount < 8) g_log[g_logCount++] = reason;
  g_instance = instance;
  if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
  if (g_hook) g_hook(instance, reason);
  return TRUE;
}

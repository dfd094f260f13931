// Modules of the system folder, loaded by their full path, and how a module
// that did not load is told apart from one that is not there.
#pragma once
#include "winapi.h"

namespace qxpt {

// Whether the call that just failed ran out of memory (its last error). A
// module that could not be loaded for lack of memory fails the work that
// needed it; a missing or unusable file switches its feature off.
inline bool OutOfMemory() { return GetLastError() == ERROR_NOT_ENOUGH_MEMORY; }

// A file name alone: no folder, drive or step out of the folder it is put in.
BOOL IsPlainFileName(LPCWSTR name);

// Loads the module of that plain file name from the system folder by its full
// path, so that no folder a user may write (the program's, the current one,
// those on PATH) is searched for it. Null for a name that is not plain, or
// when the module cannot be loaded.
HMODULE LoadSystemModule(LPCWSTR name);

} // namespace qxpt

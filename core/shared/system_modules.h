// Modules of the system folder, loaded by their full path.
#pragma once
#include "winapi.h"

namespace qxpt {

// A file name alone: no folder, drive or step out of the folder it is put in.
BOOL IsPlainFileName(LPCWSTR name);

// Loads the module of that plain file name from the system folder by its full
// path, so that no folder a user may write (the program's, the current one,
// those on PATH) is searched for it. Null for a name that is not plain, or
// when the module cannot be loaded.
HMODULE LoadSystemModule(LPCWSTR name);

} // namespace qxpt

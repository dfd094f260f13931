// The library's C++ allocations: a nothrow new that came back empty leaves
// ERROR_NOT_ENOUGH_MEMORY as the thread's last error, as a failed heap
// allocation does, so that the export that fails for it is reported as
// having run out of memory.
#pragma once
#include "winapi.h"

namespace qxsec {

template <class T> T *Made(T *made) {
  if (!made) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return made;
}

} // namespace qxsec

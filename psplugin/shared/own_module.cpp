// The module the plug-in's code is linked into.
#include "class_factory.h"

namespace psshared {

// Asked every time: a module freed and loaded again gets a new handle while
// its code may stay mapped with its statics, so a kept handle would go stale.
HMODULE OwnModule() {
  HMODULE m = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&OwnModule), &m);
  return m;
}

} // namespace psshared

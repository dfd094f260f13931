// The module the plug-in's code is linked into.
#include "class_factory.h"

namespace psshared {

HMODULE OwnModule() {
  static HMODULE self = [] {
    HMODULE m = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&OwnModule), &m);
    return m;
  }();
  return self;
}

} // namespace psshared

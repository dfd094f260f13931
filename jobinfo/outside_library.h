// An outside library loaded by its driver-folder path for one use.
#pragma once
#include "winapi.h"
#include "out_of_memory.h"

#include <string>

namespace qxji {

// A library that is named but could not be loaded for lack of memory fails
// the request rather than go on as if it were not installed.
template <class Fn> class OutsideProc {
public:
  OutsideProc(const std::string &path, LPCSTR name) {
    if (path.empty()) return;
    module_ = LoadLibraryA(path.c_str());
    if (!module_) ThrowIfOutOfMemory();
    else fn_ = reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(module_, name)));
  }
  OutsideProc(const OutsideProc &) = delete;
  OutsideProc &operator=(const OutsideProc &) = delete;
  ~OutsideProc() {
    if (module_) FreeLibrary(module_);
  }
  explicit operator bool() const { return fn_ != nullptr; }
  // Calls the export (which must be there); a zero answer that it gave for
  // lack of memory fails the request rather than stand for "no".
  template <class... Args> auto operator()(Args... args) const {
    SetLastError(ERROR_SUCCESS);
    auto answer = fn_(args...);
    if (!answer) ThrowIfOutOfMemory();
    return answer;
  }

private:
  HMODULE module_ = nullptr;
  Fn fn_ = nullptr;
};

} // namespace qxji

// An outside library loaded by its driver-folder path for one use.
#pragma once
#include "winapi.h"
#include "system_modules.h"

#include <string>

namespace qxji {

template <class Fn> class OutsideProc {
public:
  OutsideProc(const std::string &path, LPCSTR name) {
    if (path.empty()) return;
    module_ = LoadLibraryA(path.c_str());
    noMemory_ = !module_ && qxpt::OutOfMemory();
    if (module_) fn_ = reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(module_, name)));
  }
  OutsideProc(const OutsideProc &) = delete;
  OutsideProc &operator=(const OutsideProc &) = delete;
  ~OutsideProc() {
    if (module_) FreeLibrary(module_);
  }
  Fn get() const { return fn_; }
  explicit operator bool() const { return fn_ != nullptr; }
  // The library is named but could not be loaded for lack of memory: the
  // request fails rather than go on as if it were not installed.
  bool NoMemory() const { return noMemory_; }

private:
  HMODULE module_ = nullptr;
  Fn fn_ = nullptr;
  bool noMemory_ = false;
};

} // namespace qxji

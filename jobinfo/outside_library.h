// An outside library loaded by its driver-folder path for one use.
#pragma once
#include "winapi.h"

#include <string>

namespace qxji {

template <class Fn> class OutsideProc {
public:
  OutsideProc(const std::string &path, LPCSTR name) {
    if (path.empty()) return;
    module_ = LoadLibraryA(path.c_str());
    if (module_) fn_ = reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(module_, name)));
  }
  OutsideProc(const OutsideProc &) = delete;
  OutsideProc &operator=(const OutsideProc &) = delete;
  ~OutsideProc() {
    if (module_) FreeLibrary(module_);
  }
  Fn get() const { return fn_; }
  explicit operator bool() const { return fn_ != nullptr; }

private:
  HMODULE module_ = nullptr;
  Fn fn_ = nullptr;
};

} // namespace qxji

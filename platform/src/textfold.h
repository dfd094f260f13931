// Names compared without case, and ANSI arguments of the A forms of the
// profile and registry functions.
#pragma once
#include "nls.h"
#include "paths.h"
#include <string>
#include <string_view>

namespace plat {

// Upper-case form (FoldChar) of a name, for lookups without case.
std::u16string Fold(std::u16string_view s);

// An ANSI argument of an A form as UTF-16; NULL stays NULL.
struct WideArg {
  std::u16string s;
  bool null;
  explicit WideArg(LPCSTR a) : s(a ? MbToWide(a) : std::u16string()), null(!a) {}
  LPCWSTR get() const { return null ? nullptr : s.c_str(); }
};

} // namespace plat

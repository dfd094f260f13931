// Case folding for names compared without case, and ANSI <-> UTF-16 for the
// A forms of the profile and registry functions.
#pragma once
#include "paths.h"
#include <string>
#include <string_view>

// Until the code-page functions land in winnls.h.
extern "C" {
WINBASEAPI UINT WINAPI GetACP(void);
WINBASEAPI int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCCH lpMultiByteStr, int cbMultiByte,
                                          LPWSTR lpWideCharStr, int cchWideChar);
WINBASEAPI int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWCH lpWideCharStr, int cchWideChar,
                                          LPSTR lpMultiByteStr, int cbMultiByte, LPCCH lpDefaultChar,
                                          LPBOOL lpUsedDefaultChar);
}

namespace plat {

// Upper-case form (FoldChar) of a name, for lookups without case.
std::u16string Fold(std::u16string_view s);

// Text in the ANSI code page (GetACP) to UTF-16 and back; embedded NULs are
// converted too.
std::u16string AnsiToWide(std::string_view s);
std::string WideToAnsi(std::u16string_view s);

// An ANSI argument of an A form as UTF-16; NULL stays NULL.
struct WideArg {
  std::u16string s;
  bool null;
  explicit WideArg(LPCSTR a) : s(a ? AnsiToWide(a) : std::u16string()), null(!a) {}
  LPCWSTR get() const { return null ? nullptr : s.c_str(); }
};

} // namespace plat

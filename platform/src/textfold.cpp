// String case folding and ANSI conversions shared by the profile and registry code.
#include "textfold.h"

namespace plat {

std::u16string Fold(std::u16string_view s) {
  std::u16string out(s);
  for (auto &c : out) c = FoldChar(c);
  return out;
}

std::u16string AnsiToWide(std::string_view s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(0 /*CP_ACP*/, 0, s.data(), int(s.size()), nullptr, 0);
  if (n <= 0) return {};
  std::u16string out(size_t(n), u'\0');
  MultiByteToWideChar(0, 0, s.data(), int(s.size()), out.data(), n);
  return out;
}

std::string WideToAnsi(std::u16string_view s) {
  if (s.empty()) return {};
  int n = WideCharToMultiByte(0 /*CP_ACP*/, 0, s.data(), int(s.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(0, 0, s.data(), int(s.size()), out.data(), n, nullptr, nullptr);
  return out;
}

} // namespace plat

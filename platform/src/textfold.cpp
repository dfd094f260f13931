// String case folding for the profile and registry code.
#include "textfold.h"

namespace plat {

std::u16string Fold(std::u16string_view s) {
  std::u16string out(s);
  for (auto &c : out) c = FoldChar(c);
  return out;
}

} // namespace plat

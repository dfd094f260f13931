// Command lines split into arguments by the Windows rules.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace plat {
// The program name (to the closing quote or the first blank) and the
// arguments after it.
std::vector<std::u16string> SplitCommandLine(std::u16string_view s);
} // namespace plat

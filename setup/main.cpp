// Entry of the installer program: the one application object and the
// command line after the program's name.
#include "setup_app.h"
#include <string>

CSetupApp theApp;

int main(int argc, char **argv) {
  // The arguments arrive as UTF-8; the program sees them as one wide line.
  std::basic_string<WCHAR> line = TEXT("setup");
  for (int i = 1; i < argc; ++i) {
    line += TEXT(" ");
    INT n = MultiByteToWideChar(CP_UTF8, 0, argv[i], -1, nullptr, 0);
    std::basic_string<WCHAR> arg(size_t(n > 0 ? n : 1), 0);
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, argv[i], -1, arg.data(), n);
    arg.resize(arg.size() - 1);
    if (arg.empty() || arg.find(TEXT(' ')) != arg.npos) arg = TEXT("\"") + arg + TEXT("\"");
    line += arg;
  }
  return AfxWinMain(GetModuleHandleW(nullptr), nullptr, AfxSkipProgramName(line.data()), SW_SHOWNORMAL);
}

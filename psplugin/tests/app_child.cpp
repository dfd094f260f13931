// The printing application for the hand-off tests, in a process of its own:
//   send <printer> <job id> <mapping> <major> <minor>
// runs the plug-in's DocumentEvent(STARTDOCPOST) for the job as Windows
// <major>.<minor>, sets byte 0 of the named mapping to '1', and keeps the
// objects it made until the test sets byte 1. Its version resource names it.
#include "application_name.h"
#include "platform_control.h"
#include "printoem.h"
#include <cstdlib>
#include <string>

namespace {

std::basic_string<WCHAR> Wide(const char *s) {
  std::basic_string<WCHAR> out;
  while (*s) out += WCHAR(static_cast<unsigned char>(*s++));
  return out;
}

} // namespace

// The program ends while the platform still holds handles.
extern "C" const char *__asan_default_options() { return "detect_leaks=0"; }

int main(int argc, char **argv) {
  if (argc != 7 || std::string(argv[1]) != "send") return 99;
  PlatSetWindowsVersion(DWORD(std::atoi(argv[5])), DWORD(std::atoi(argv[6])), 2600, nullptr);
  std::basic_string<WCHAR> printerName = Wide(argv[2]), event = Wide(argv[4]);
  HANDLE printer = nullptr;
  if (!OpenPrinterW(printerName.data(), &printer, nullptr)) return 10;
  DWORD job = DWORD(std::strtoul(argv[3], nullptr, 10));
  INT result = 0;
  if (psui::HandleDocumentEvent(printer, DOCUMENTEVENT_STARTDOCPOST, sizeof job, &job, 0, nullptr, &result) != S_OK)
    return 11;
  HANDLE flags = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, event.c_str());
  auto *flag = flags ? static_cast<volatile char *>(MapViewOfFile(flags, FILE_MAP_ALL_ACCESS, 0, 0, 2)) : nullptr;
  if (!flag) return 12;
  flag[0] = '1';
  while (flag[1] != '1') Sleep(5);
  UnmapViewOfFile(const_cast<char *>(flag));
  CloseHandle(flags);
  psui::CloseHandoffObjects();
  ClosePrinter(printer);
  return 0;
}

// Helper program stand-in started with the command line "0 "<name>" "<pipe>"":
// writes the name and its terminating zero as one message (at most 122 bytes)
// into the pipe the rendering side serves, waiting up to ten seconds for it
// to appear. Each start appends its arguments, one per line and an empty line
// after them, to the file beside the program named like it plus ".args", for
// tests. Exit codes: 0 sent, 1 bad command line, 2 no pipe, 3 write failed.
#include "winapi.h"
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr DWORD kNameChars = 60;
constexpr DWORD kPatienceMs = 10000;
constexpr DWORD kRetryMs = 50;

std::basic_string<WCHAR> Wide(const char *utf8) {
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  if (n <= 0) return {};
  std::vector<WCHAR> buf(size_t(n), 0);
  MultiByteToWideChar(CP_UTF8, 0, utf8, -1, buf.data(), n);
  return buf.data();
}

void Record(int argc, char **argv) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 8);
  if (n <= 0) return;
  std::string path(self, size_t(n));
  if (FILE *f = std::fopen((path + ".args").c_str(), "ab")) {
    for (int i = 0; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
    std::fprintf(f, "\n");
    std::fclose(f);
  }
}

// Opens the pipe for writing, waiting while it is missing or busy.
HANDLE OpenPipe(LPCWSTR pipe) {
  for (DWORD waited = 0;; waited += kRetryMs) {
    HANDLE h = CreateFileW(pipe, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) return h;
    DWORD error = GetLastError();
    if ((error != ERROR_FILE_NOT_FOUND && error != ERROR_PIPE_BUSY) || waited >= kPatienceMs) return nullptr;
    if (error == ERROR_PIPE_BUSY) WaitNamedPipeW(pipe, kRetryMs);
    else Sleep(kRetryMs);
  }
}

} // namespace

// The program may end while the platform still holds handles.
extern "C" const char *__asan_default_options() { return "detect_leaks=0"; }

int main(int argc, char **argv) {
  Record(argc, argv);
  // The arguments as the command-line rules split them: "0", the name, the pipe.
  if (argc != 3 || std::string(argv[0]) != "0") return 1;
  std::basic_string<WCHAR> name = Wide(argv[1]).substr(0, kNameChars);
  std::basic_string<WCHAR> pipe = Wide(argv[2]);
  HANDLE h = OpenPipe(pipe.c_str());
  if (!h) return 2;
  DWORD written = 0;
  DWORD bytes = DWORD((name.size() + 1) * sizeof(WCHAR));
  BOOL ok = WriteFile(h, name.c_str(), bytes, &written, nullptr);
  CloseHandle(h);
  return ok && written == bytes ? 0 : 3;
}

// Child program for the process tests: does one thing named by its first
// argument and ends with an exit code the test checks.
#include "winapi.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

std::u16string Wide(const char *s) {
  std::u16string out;
  while (*s) out += char16_t(static_cast<unsigned char>(*s++));
  return out;
}

// Tells the parent through the named mapping "<name>.flag" that step n is done.
void Flag(const char *name, char n) {
  HANDLE m = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, Wide((std::string(name) + ".flag").c_str()).c_str());
  if (!m) std::exit(90);
  char *p = static_cast<char *>(MapViewOfFile(m, FILE_MAP_WRITE, 0, 0, 0));
  if (!p) std::exit(91);
  p[0] = n;
  UnmapViewOfFile(p);
  CloseHandle(m);
}

} // namespace

// The program ends on purpose with handles still open.
extern "C" const char *__asan_default_options() { return "detect_leaks=0"; }

int main(int argc, char **argv) {
  std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "exit" && argc > 2) return std::atoi(argv[2]);
  if (cmd == "args" && argc > 2) { // writes the arguments after the output file, one a line
    FILE *f = std::fopen(argv[2], "wb");
    for (int i = 3; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
    std::fclose(f);
    return 0;
  }
  if (cmd == "cwd" && argc > 2) { // writes the host working folder
    char buf[4096];
    FILE *f = std::fopen(argv[2], "wb");
    std::fprintf(f, "%s", getcwd(buf, sizeof buf));
    std::fclose(f);
    return 0;
  }
  if (cmd == "mapping" && argc > 2) { // reads the parent's text, answers at offset 100
    HANDLE m = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, Wide(argv[2]).c_str());
    if (!m) return 10;
    char *p = static_cast<char *>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (!p) return 11;
    if (std::strcmp(p, "from parent") != 0) return 12;
    std::strcpy(p + 100, "from child");
    UnmapViewOfFile(p);
    CloseHandle(m);
    return 0;
  }
  if ((cmd == "hold" || cmd == "hold-and-wait") && argc > 2) { // owns the mutex and ends without releasing it
    HANDLE m = OpenMutexW(SYNCHRONIZE, FALSE, Wide(argv[2]).c_str());
    if (!m) return 20;
    if (WaitForSingleObject(m, INFINITE) != WAIT_OBJECT_0) return 21;
    if (cmd == "hold") return 5;
    Flag(argv[2], '1');
    for (;;) pause();
  }
  if (cmd == "leave" && argc > 3) { // makes or opens an owned mutex and a mapping, writes into the mapping,
                                     // says "ready" and ends without closing them when its input ends
    HANDLE m = CreateMutexW(nullptr, TRUE, Wide(argv[2]).c_str());
    HANDLE f = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, Wide(argv[3]).c_str());
    char *p = f ? static_cast<char *>(MapViewOfFile(f, FILE_MAP_WRITE, 0, 0, 0)) : nullptr;
    if (!m || !p) return 40;
    std::strcpy(p, "from child");
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    while (std::fgetc(stdin) != EOF) {
    }
    return 0;
  }
  if (cmd == "pipe-write" && argc > 3) { // writes one message into the pipe
    std::u16string name = Wide(argv[2]);
    HANDLE p = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (p == INVALID_HANDLE_VALUE) return 30;
    DWORD n = 0;
    if (!WriteFile(p, argv[3], DWORD(std::strlen(argv[3])), &n, nullptr)) return 31;
    CloseHandle(p);
    return 0;
  }
  if (cmd == "message-box") { // a question no one answers; ends with the answer taken
    return MessageBoxW(nullptr, Wide("Replace the file?\r\nIt was changed.").c_str(), Wide("Child title").c_str(),
                       MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
  }
  return 99;
}

// The command record of the fixture programs.
#include "record.h"
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// A host path inside the root as a Windows path on drive C:.
std::string WindowsPath(const std::string &root, const std::string &host) {
  // With root /m, /m/Bin/a.exe becomes C:\Bin\a.exe; a path that does not begin with root comes
  // back unchanged.
  if (host.compare(0, root.size(), root) != 0) return host;
  std::string out = "C:";
  for (char ch : host.substr(root.size())) out += ch == '/' ? '\\' : ch;
  // The root itself leaves a bare "C:", which Windows reads as the drive's current folder, so it
  // becomes "C:\".
  if (out == "C:") out += '\\';
  return out;
}

} // namespace

bool AppendCommandRecord(int argc, char **argv) {
  const char *env = std::getenv("QX_MACHINE_ROOT");
  if (!env) return false;
  char buf[PATH_MAX];
  // Links are resolved because /proc/self/exe and getcwd give resolved paths, which WindowsPath
  // compares with root by prefix.
  std::string root = realpath(env, buf) ? buf : env;
  std::string line = argc > 0 ? argv[0] : "";
  for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
  std::string exe;
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  // readlink adds no terminating zero, so its count sets the length.
  if (n > 0) exe.assign(buf, size_t(n));
  std::string cwd = getcwd(buf, sizeof buf) ? buf : "";
  FILE *log = std::fopen((root + "/CommandLog.txt").c_str(), "ab");
  if (!log) return false;
  std::fprintf(log, "%s\t%s\t%s\n", WindowsPath(root, exe).c_str(), line.c_str(), WindowsPath(root, cwd).c_str());
  // Buffered text may reach the file only here, so a failed close counts as a failed record.
  return std::fclose(log) == 0;
}

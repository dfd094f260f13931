// Stands for a program that the installer starts (itself restarted, a tool,
// the document viewer): appends one line to "CommandLog.txt" at the top of
// the machine root (QX_MACHINE_ROOT) and ends with exit code 0. The line holds,
// separated by tabs: the program's Windows path, its command line (the
// arguments as started, joined by blanks after the program name, which is
// empty when the caller gave only an application name and a line beginning
// with a blank) and its working folder as a Windows path.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// A host path inside the root as a Windows path on drive C:.
std::string WindowsPath(const std::string &root, const std::string &host) {
  if (host.compare(0, root.size(), root) != 0) return host;
  std::string rest = host.substr(root.size());
  std::string out = "C:";
  for (char ch : rest) out += ch == '/' ? '\\' : ch;
  if (out == "C:") out += '\\';
  return out;
}

} // namespace

int main(int argc, char **argv) {
  const char *env = std::getenv("QX_MACHINE_ROOT");
  if (!env) return 2;
  char buf[PATH_MAX];
  std::string root = realpath(env, buf) ? buf : env;
  std::string line = argc > 0 ? argv[0] : "";
  for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
  std::string exe;
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) exe.assign(buf, size_t(n));
  std::string cwd = getcwd(buf, sizeof buf) ? buf : "";
  FILE *log = std::fopen((root + "/CommandLog.txt").c_str(), "ab");
  if (!log) return 3;
  std::fprintf(log, "%s\t%s\t%s\n", WindowsPath(root, exe).c_str(), line.c_str(), WindowsPath(root, cwd).c_str());
  std::fclose(log);
  return 0;
}

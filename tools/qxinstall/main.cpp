// qxinstall: makes or updates a machine root with the package installed.
//   qxinstall --root DIR [--build DIR] [--source DIR]
// --build defaults to the build folder this program was built in, --source
// to the source folder it was built from; --root to $QX_MACHINE_ROOT. A
// root folder of another host user's is refused, and so is a folder that is
// neither empty nor a machine root.
#include "install.h"
#include "root_owner.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

int main(int argc, char **argv) {
  qxinstall::Options opt;
  if (const char *env = std::getenv("QX_MACHINE_ROOT")) opt.root = env;
  std::error_code ec;
  opt.build = std::filesystem::canonical("/proc/self/exe", ec).parent_path().parent_path().string();
  opt.source = QX_SOURCE_DIR;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    std::string *target = a == "--root" ? &opt.root : a == "--build" ? &opt.build : a == "--source" ? &opt.source : nullptr;
    if (!target || i + 1 >= argc) {
      std::fprintf(stderr, "usage: qxinstall --root DIR [--build DIR] [--source DIR]\n");
      return 2;
    }
    *target = argv[++i];
  }
  if (opt.root.empty()) {
    std::fprintf(stderr, "qxinstall: no machine root (--root DIR or QX_MACHINE_ROOT)\n");
    return 2;
  }
  // Another user's root, and a folder that holds anything but a machine
  // root, are refused before anything is written; the root is made private
  // to the caller, or taken as her folder, before anything goes into it,
  // where the platform's walk found it (a link at its name followed once).
  std::filesystem::path place;
  if (!qxinstall::JudgeRoot("qxinstall", qxinstall::RootPath(opt.root), place)) return 1;
  opt.root = place.string();
  if (!qxinstall::IsEmptyOrMachineRoot(opt.root)) {
    std::fprintf(stderr, "qxinstall: %s is not a machine root; give an empty or new folder\n", opt.root.c_str());
    return 2;
  }
  if (!qxinstall::MakeRoot("qxinstall", opt.root)) return 1;
  std::string out;
  int failures = qxinstall::Install(opt, out);
  std::fputs(out.c_str(), stdout);
  std::printf("%s: %s\n", failures ? "failed" : "installed", opt.root.c_str());
  return failures ? 1 : 0;
}

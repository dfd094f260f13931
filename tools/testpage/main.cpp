// qxtestpage: the main job. Makes a machine root with the package installed
// and prints the built-in test page on a printer of the fixture family
// through a printer DC; the printer's file port writes the job to a file.
//   qxtestpage [--root DIR] [--printer NAME] [--pages N] [--time] [--build DIR] [--source DIR]
// --root defaults to a folder "demo-root" beside the build folder's bin/.
// --time reports the CPU time of the print (installation not counted), per
// page, and the process's peak resident memory. The cost of a page beyond
// the first is the difference of two runs over their page counts, e.g.
// (t(1000) - t(100)) / 900.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>

#include "install.h"
#include "platform_control.h"
#include "test_page.h"

namespace fs = std::filesystem;

int main(int argc, char **argv) {
  qxinstall::Options opt;
  std::error_code ec;
  fs::path build = fs::canonical("/proc/self/exe", ec).parent_path().parent_path();
  opt.build = build.string();
  opt.source = QX_SOURCE_DIR;
  opt.root = (build / "demo-root").string();
  std::u16string printer = qxtestpage::kDefaultPrinter;
  int pages = 1;
  bool time = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--time") {
      time = true;
      continue;
    }
    if (i + 1 >= argc) a.clear();
    if (a == "--root") opt.root = argv[++i];
    else if (a == "--build") opt.build = argv[++i];
    else if (a == "--source") opt.source = argv[++i];
    else if (a == "--printer") {
      std::string name = argv[++i];
      printer.assign(name.begin(), name.end());
    } else if (a == "--pages") pages = std::atoi(argv[++i]);
    else {
      std::fprintf(stderr, "usage: qxtestpage [--root DIR] [--printer NAME] [--pages N] [--time] [--build DIR] [--source DIR]\n");
      return 2;
    }
  }
  if (pages < 1) pages = 1;
  opt.root = fs::absolute(opt.root).string();
  // A fresh root each run, so the output file holds this job alone. Only a
  // folder that is empty or holds a machine root is emptied.
  if (fs::exists(opt.root, ec) && !fs::is_empty(opt.root, ec) && !fs::is_directory(fs::path(opt.root) / "Windows", ec)) {
    std::fprintf(stderr, "qxtestpage: %s is not a machine root; give an empty or new folder\n", opt.root.c_str());
    return 2;
  }
  fs::remove_all(opt.root, ec);
  std::string log;
  if (int failures = qxinstall::Install(opt, log)) {
    std::fputs(log.c_str(), stderr);
    std::fprintf(stderr, "qxtestpage: installing into %s failed (%d errors)\n", opt.root.c_str(), failures);
    return 1;
  }
  std::string printed;
  auto cpuMs = [] { // this process and the helpers it waited for
    double ms = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
      rusage ru{};
      getrusage(who, &ru);
      ms += double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
    }
    return ms;
  };
  double startMs = cpuMs();
  unsigned failed = qxtestpage::PrintTestPage(printer, pages, printed);
  double printMs = cpuMs() - startMs;
  if (failed) {
    std::fputs(printed.c_str(), stderr);
    std::fprintf(stderr, "qxtestpage: the test page was not printed\n");
    return 1;
  }
  char host[4096];
  if (!PlatHostPath(qxinstall::PrinterOutputFile(printer).c_str(), host, sizeof host)) {
    std::fprintf(stderr, "qxtestpage: the printer's output file has no place in the root\n");
    return 1;
  }
  std::string name(printer.begin(), printer.end());
  std::printf("Printed the test page (%d page%s) on \"%s\".\nOutput file: %s\n", pages, pages == 1 ? "" : "s",
              name.c_str(), host);
  if (time) {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("CPU time: %.1f ms for %d page%s, %.3f ms per page; peak memory: %ld KiB\n", printMs, pages,
                pages == 1 ? "" : "s", printMs / pages, ru.ru_maxrss);
  }
  return 0;
}

// qxtestpage: the main job. Makes a machine root with the package installed
// and prints the built-in test page on a printer of the fixture family
// through a printer DC; the printer's file port writes the job to a file.
// --root defaults to a folder "demo-root" beside the build folder's bin/.
// --time reports the CPU time of the print (installation not counted), per
// page, and the process's peak resident memory. The cost of a page beyond
// the first is the difference of two runs over their page counts, e.g.
// (t(1000) - t(100)) / 900.
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "install.h"
#include "root_owner.h"
#include "platform_control.h"
#include "test_page.h"

namespace fs = std::filesystem;

namespace {

const char kUsage[] =
    "usage: qxtestpage [--pages N] [--layout NAME] [--duplex SIDE] [--printer NAME] [--list-printers] [--time] [--root DIR] [--build DIR] [--source DIR]\n"
    "  --pages N         pages to print, 1 to 10000 (default 1)\n"
    "  --layout NAME     1up, 2up, 4up, 6up, 8up, 9up, 16up, booklet, poster2, poster4 or poster9 (PCL printers;\n"
    "                    default: the printer's setting; the PostScript printer prints 1up only);\n"
    "                    a poster page goes to the driver once per sheet, as the print processor replays it\n"
    "  --duplex SIDE     none, long or short (default: the printer's setting; a booklet is always long)\n"
    "  --printer NAME    a printer of the family (default \"Varnoth QX-C3500 PCL\"); --list-printers names them\n"
    "  --root DIR        machine root, made anew for the job (default: demo-root beside the build's bin/);\n"
    "                    a run that is refused leaves an earlier root as it was; one that a stopped run\n"
    "                    left aside is put back first; a second run on the same root waits for the first;\n"
    "                    a root of another host user's is refused; a link of yours at its name (or a\n"
    "                    chain of links of yours or root's) is followed, the root made anew where it\n"
    "                    leads; the root's lock, .<name>.lock, is then made beside that folder, so\n"
    "                    the folder holding it must be writable for you\n"
    "  --time            report the print's CPU time per page and the peak memory\n";
constexpr int kMaxPages = 10000;

std::string Utf8(const std::u16string &w) {
  std::string out;
  for (char16_t c : w) out += c < 0x80 ? char(c) : '?';
  return out;
}

// Whole decimal numbers from 1 to kMaxPages; anything else is refused.
bool ParsePages(const std::string &text, int &pages) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 1 || value > kMaxPages) return false;
  pages = value;
  return true;
}

// The printers of the installed root.
std::vector<std::u16string> InstalledPrinters() {
  std::vector<std::u16string> names;
  DWORD needed = 0, count = 0;
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 1, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed);
  if (needed && EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 1, buffer.data(), needed, &needed, &count)) {
    auto *info = reinterpret_cast<PRINTER_INFO_1W *>(buffer.data());
    for (DWORD i = 0; i < count; ++i) names.push_back(info[i].pName);
  }
  return names;
}

bool IsPostScriptModel(const std::u16string &printer) {
  for (const qxinstall::PsModel &m : qxinstall::kPsModels)
    if (printer == m.name) return true;
  return false;
}

// ".<name><suffix>", beside the root.
fs::path Beside(const fs::path &root, const char *suffix) {
  std::string name = ".";
  name += root.filename().string();
  name += suffix;
  return root.parent_path() / name;
}

void Report(const char *what, const fs::path &path, const std::error_code &ec) {
  const std::string reason = ec.message();
  std::fprintf(stderr, "qxtestpage: %s%s: %s\n", what, path.c_str(), reason.c_str());
}

// What a stopped run may have left beside the root is the caller's, or
// absent; false, after one line naming what is another user's.
bool CallerOwnsLeftovers(const fs::path &root) {
  return qxinstall::CallerMayUse("qxtestpage", "the earlier machine root a stopped run left in",
                                 Beside(root, ".earlier")) &&
         qxinstall::CallerMayUse("qxtestpage", "the machine root a stopped run was removing in",
                                 Beside(root, ".dropped"));
}

// The root, judged where the first look found it, is still there and the
// caller's, and so are the leftovers beside it; false after one line.
bool RootStillTheCallers(const fs::path &root) {
  fs::path place;
  if (!qxinstall::JudgeRoot("qxtestpage", root, place)) return false;
  if (place != root) {
    std::fprintf(stderr, "qxtestpage: the machine root %s was replaced by a link while the run took it; give it again\n",
                 root.c_str());
    return false;
  }
  return CallerOwnsLeftovers(root);
}

// What at the lock file's name keeps the run from using it: anything but a
// regular file of the caller's. Empty when it is one.
std::string InTheWay(const struct stat &st) {
  if (S_ISLNK(st.st_mode)) return "a symbolic link";
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  if (!S_ISREG(st.st_mode)) return "a device";
  if (st.st_uid != geteuid()) return "a file of " + qxinstall::HostUserText(st.st_uid);
  return {};
}

// A run holds its machine root for its whole length: an exclusive lock on
// ".<root>.lock" beside it, since the root itself is replaced. A second run
// waits for the first, saying so once. The holder removes the file as it
// ends; a run that waited on a file since removed locks the one now there.
// The root's parent folder may be one anyone can write: only a regular file
// of the caller's, mode 0600 so that no other user can hold it, is locked
// and waited for; a link, a FIFO, another user's file or anything else at
// the name ends the run at once, naming it.
class RootLock {
public:
  RootLock() = default;
  RootLock(const RootLock &) = delete;
  RootLock &operator=(const RootLock &) = delete;
  ~RootLock() {
    if (fd_ < 0) return;
    if (StillThere()) unlink(path_.c_str());
    close(fd_); // ends the lock
  }

  // False, after saying why, when the lock cannot be had.
  bool Take(const fs::path &root) {
    path_ = Beside(root, ".lock");
    // Missing folders above the root are made 0755, each checked as made.
    if (!qxinstall::MakeFoldersAbove("qxtestpage", root)) return false;
    bool told = false;
    for (;;) {
      // Never through a link, never waiting for a FIFO's writer.
      fd_ = open(path_.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
      struct stat st;
      if (fd_ < 0) {
        // Say what is there (a link, another user's file where the host
        // refuses opening it) rather than the bare error.
        const int error = errno;
        if (lstat(path_.c_str(), &st) == 0 && !InTheWay(st).empty()) return Refuse(InTheWay(st));
        errno = error;
        return Fail("cannot open the machine root's lock file ");
      }
      if (fstat(fd_, &st) != 0) return Fail("cannot open the machine root's lock file ");
      if (!InTheWay(st).empty()) return Refuse(InTheWay(st));
      if ((st.st_mode & 0777) != 0600) fchmod(fd_, 0600);
      if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) return Fail("cannot lock ");
        if (!told)
          std::fprintf(stderr, "qxtestpage: another run is using the machine root %s; waiting for it to end\n",
                       root.c_str());
        told = true;
        while (flock(fd_, LOCK_EX) != 0)
          if (errno != EINTR) return Fail("cannot lock ");
      }
      if (StillThere()) return true;
      close(fd_);
      fd_ = -1;
    }
  }

private:
  bool StillThere() const {
    struct stat mine, now;
    return fstat(fd_, &mine) == 0 && lstat(path_.c_str(), &now) == 0 && mine.st_ino == now.st_ino &&
           mine.st_dev == now.st_dev;
  }
  bool Fail(const char *what) {
    Report(what, path_, std::error_code(errno, std::generic_category()));
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    return false;
  }
  bool Refuse(const std::string &what) {
    std::fprintf(stderr, "qxtestpage: cannot lock the machine root through %s: it is %s\n", path_.c_str(),
                 what.c_str());
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    return false;
  }

  fs::path path_;
  int fd_ = -1;
};

// An earlier machine root kept aside while a new one is installed in its
// place: put back (the new one removed) unless dropped once the job is
// accepted. While it waits aside, ".<root>.earlier" beside the root holds it
// whole; a root being dropped is first renamed ".<root>.dropped".
class EarlierRoot {
public:
  explicit EarlierRoot(const fs::path &root)
      : root_(root), aside_(Beside(root, ".earlier")), dropped_(Beside(root, ".dropped")) {}
  EarlierRoot(const EarlierRoot &) = delete;
  EarlierRoot &operator=(const EarlierRoot &) = delete;
  ~EarlierRoot() {
    if (!keep_) return;
    std::error_code ec;
    // Only a root this run made is removed: what another user put at its
    // name meanwhile stays, and so does the earlier root, aside.
    if (made_) fs::remove_all(root_, ec);
    if (ec) Report("cannot remove the new machine root ", root_, ec);
    if (moved_) PutBack(aside_, root_);
  }

  // A run that was stopped before it put back or dropped the earlier root
  // left it aside: it goes back in its place, over the root that run was
  // installing. False, after saying why, when it cannot; nothing is removed
  // then but a root that was being dropped. Called under the root's lock, so
  // what is found aside is never a live run's.
  static bool RecoverStoppedRun(const fs::path &root) {
    const fs::path aside = Beside(root, ".earlier"), dropped = Beside(root, ".dropped");
    std::error_code ec;
    // Only folders of the caller's are moved or removed, each as it was
    // found in one look: what else stands at these names came after the run
    // judged them, and a name found empty is left to whoever takes it.
    bool droppedThere = false, asideThere = false, rootThere = false;
    if (!OwnFolderOrNothing(dropped, droppedThere) || !OwnFolderOrNothing(aside, asideThere) ||
        !OwnFolderOrNothing(root, rootThere))
      return false;
    if (droppedThere) fs::remove_all(dropped, ec);
    if (ec) {
      Report("cannot remove the earlier machine root in ", dropped, ec);
      return false;
    }
    if (!asideThere) return true;
    if (!qxinstall::IsEmptyOrMachineRoot(root)) {
      std::fprintf(stderr, "qxtestpage: a stopped run left the earlier machine root in %s; %s is not a machine root, "
                   "so it stays there\n", aside.c_str(), root.c_str());
      return false;
    }
    if (rootThere) fs::remove_all(root, ec);
    if (ec) {
      Report("cannot remove the machine root a stopped run was installing in ", root, ec);
      std::fprintf(stderr, "qxtestpage: the earlier machine root stays in %s\n", aside.c_str());
      return false;
    }
    if (!PutBack(aside, root)) return false;
    std::fprintf(stderr, "qxtestpage: put back the earlier machine root in %s, which a stopped run had moved aside\n",
                 root.c_str());
    return true;
  }

  // False, after saying why, when the earlier root cannot be moved.
  bool MoveAside() {
    std::error_code ec;
    bool there = false;
    if (!OwnFolderOrNothing(root_, there)) {
      keep_ = false;
      return false;
    }
    if (!there) return true;
    MoveTo(root_, aside_, ec);
    if (ec) {
      Report("cannot move the earlier machine root ", root_, ec);
      keep_ = false;
      return false;
    }
    moved_ = true;
    return true;
  }
  // The new root made in the earlier one's place, private to the caller;
  // false, after saying why, when what stands at its name is not hers.
  bool MakeNew() {
    made_ = qxinstall::MakeRoot("qxtestpage", root_);
    return made_;
  }
  // The new root stays; the earlier one is removed. An earlier root that
  // cannot be renamed for removal is never removed where it waits, so that a
  // stop cannot leave it partly removed there: false, after saying why, and
  // the run ends as one that is refused.
  bool Drop() {
    std::error_code ec;
    if (moved_) {
      MoveTo(aside_, dropped_, ec);
      if (ec) {
        Report("cannot remove the earlier machine root ", aside_, ec);
        return false;
      }
      // The new root stays either way; what could not go is named.
      fs::remove_all(dropped_, ec);
      if (ec) Report("cannot remove the earlier machine root in ", dropped_, ec);
    }
    keep_ = false;
    return true;
  }

private:
  // True when nothing is at `path`, or a folder of the caller's (not a
  // link), which `there` tells; false, after one line, for anything else,
  // which the run leaves alone: it came after the run judged the name.
  // Nobody else can rename a folder of the caller's in a folder judged.
  static bool OwnFolderOrNothing(const fs::path &path, bool &there) {
    struct stat st;
    there = false;
    if (lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return true;
      Report("cannot look at ", path, std::error_code(errno, std::generic_category()));
      return false;
    }
    there = S_ISDIR(st.st_mode) && st.st_uid == geteuid();
    if (there) return true;
    std::fprintf(stderr, "qxtestpage: %s changed while the run took the machine root; it stays as it is: run again\n",
                 path.c_str());
    return false;
  }
  // Renames a folder of the caller's to a name nothing stands at: what
  // someone else put there meanwhile is never replaced (EEXIST).
  // A host whose filter refuses the call (EPERM) gets no rename that could
  // replace: the reason says so.
  static void MoveTo(const fs::path &from, const fs::path &to, std::error_code &ec) {
    bool refused = false;
    const int error = qxinstall::RenameToFreeName(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), &refused);
    if (!error) ec.clear();
    else ec = std::error_code(error, refused ? NoReplaceRefused() : std::generic_category());
  }
  static const std::error_category &NoReplaceRefused() {
    static const struct : std::error_category {
      const char *name() const noexcept override { return "rename"; }
      std::string message(int e) const override {
        return "the host refused the rename that never replaces a name taken meanwhile (renameat2 with "
               "RENAME_NOREPLACE: " +
               std::generic_category().message(e) + "), and no other is safe; move or remove it yourself, or " +
               "give another folder with --root DIR";
      }
    } category;
    return category;
  }
  // The earlier root from aside back in its place; where it cannot go back
  // it stays aside, and the message says where.
  static bool PutBack(const fs::path &aside, const fs::path &root) {
    std::error_code ec;
    MoveTo(aside, root, ec);
    if (ec) Report("the earlier machine root stays in ", aside, ec);
    return !ec;
  }

  fs::path root_, aside_, dropped_;
  bool moved_ = false, made_ = false, keep_ = true;
};

// CPU time of this process and of the helpers it waited for, in ms.
double CpuMs() {
  double ms = 0;
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage ru{};
    getrusage(who, &ru);
    ms += double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
  }
  return ms;
}

} // namespace

int main(int argc, char **argv) {
  qxinstall::Options opt;
  std::error_code ec;
  fs::path build = fs::canonical("/proc/self/exe", ec).parent_path().parent_path();
  opt.build = build.string();
  opt.source = QX_SOURCE_DIR;
  opt.root = (build / "demo-root").string();
  std::u16string printer = qxtestpage::kDefaultPrinter;
  int pages = 1;
  qxtestpage::Layout layout;
  bool listPrinters = false, time = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--list-printers") {
      listPrinters = true;
      continue;
    }
    if (a == "--time") {
      time = true;
      continue;
    }
    const bool takesValue = a == "--root" || a == "--build" || a == "--source" || a == "--printer" || a == "--pages" ||
                            a == "--layout" || a == "--duplex";
    if (!takesValue || i + 1 >= argc) {
      std::fprintf(stderr, takesValue ? "qxtestpage: %s needs a value\n%s" : "qxtestpage: unknown option %s\n%s",
                   a.c_str(), kUsage);
      return 2;
    }
    std::string value = argv[++i];
    if (a == "--root") opt.root = value;
    else if (a == "--build") opt.build = value;
    else if (a == "--source") opt.source = value;
    else if (a == "--printer") printer.assign(value.begin(), value.end());
    else if (a == "--layout") {
      if (!qxtestpage::ParseLayout(value, layout)) {
        std::fprintf(stderr, "qxtestpage: unknown layout \"%s\"\n%s", value.c_str(), kUsage);
        return 2;
      }
    } else if (a == "--duplex") {
      if (!qxtestpage::ParseDuplex(value, layout)) {
        std::fprintf(stderr, "qxtestpage: --duplex takes none, long or short, not \"%s\"\n", value.c_str());
        return 2;
      }
    } else if (!ParsePages(value, pages)) {
      std::fprintf(stderr, "qxtestpage: --pages takes a whole number from 1 to %d, not \"%s\"\n", kMaxPages,
                   value.c_str());
      return 2;
    }
  }
  // The PostScript driver lays out one page a sheet: no N-up, booklet or
  // poster.
  if (IsPostScriptModel(printer) && layout.named && (layout.nupChoice || layout.booklet || layout.posterSheets)) {
    std::fprintf(stderr,
                 "qxtestpage: \"%s\" prints one page a sheet; --layout other than 1up is for the PCL printers\n",
                 Utf8(printer).c_str());
    return 2;
  }
  // Another user's root ends the run before it locks, moves or makes
  // anything, and so do folders above it that others may rename in and a
  // chain of links at its name that holds another user's link: the platform
  // judges the name as given, following the chain once. The run then acts
  // only where that walk found the root, by the path of real folders it
  // judged: with the caller's own link at the root's name, the root is made
  // anew where the link leads, with its lock and what a stopped run leaves
  // beside that folder, and the link stays as it is.
  fs::path root;
  if (!qxinstall::JudgeRoot("qxtestpage", qxinstall::RootPath(opt.root), root)) return 1;
  opt.root = root.string();
  // So do another user's leftovers beside it.
  if (!CallerOwnsLeftovers(root)) return 1;
  // A fresh root each run, so the output file holds this job alone. Only a
  // folder that is empty or holds a machine root is replaced.
  if (fs::exists(root, ec) && !fs::is_directory(root, ec)) {
    std::fprintf(stderr, "qxtestpage: %s is not a folder; give an empty or new folder\n", opt.root.c_str());
    return 2;
  }
  // The root is this run's until it ends.
  RootLock lock;
  // Checked again under the lock: another user may have put something
  // beside the root meanwhile.
  if (!lock.Take(root) || !RootStillTheCallers(root)) return 1;
  if (!EarlierRoot::RecoverStoppedRun(root)) return 1;
  if (!qxinstall::IsEmptyOrMachineRoot(root)) {
    std::fprintf(stderr, "qxtestpage: %s is not a machine root; give an empty or new folder\n", opt.root.c_str());
    return 2;
  }
  // The earlier root waits beside the new one until the job is accepted, and
  // comes back when the run ends without printing.
  EarlierRoot earlier(root);
  if (!earlier.MoveAside() || !earlier.MakeNew()) return 1;
  std::string log;
  if (int failures = qxinstall::Install(opt, log)) {
    std::fputs(log.c_str(), stderr);
    std::fprintf(stderr, "qxtestpage: installing into %s failed (%d errors)\n", opt.root.c_str(), failures);
    return 1;
  }
  const std::vector<std::u16string> printers = InstalledPrinters();
  if (listPrinters) {
    for (const std::u16string &name : printers) std::printf("%s\n", Utf8(name).c_str());
    return 0;
  }
  bool known = false;
  for (const std::u16string &name : printers) known = known || name == printer;
  if (!known) {
    std::fprintf(stderr, "qxtestpage: \"%s\" is not a printer of the family; the printers are:\n",
                 Utf8(printer).c_str());
    for (const std::u16string &name : printers) std::fprintf(stderr, "  %s\n", Utf8(name).c_str());
    return 2;
  }
  if (!earlier.Drop()) return 1;
  // Progress on one updating line, only where a person watches.
  qxtestpage::Progress progress;
  if (isatty(STDERR_FILENO)) {
    progress = [](int done, int total) {
      std::fprintf(stderr, "\rprinted %d of %d page%s", done, total, total == 1 ? "" : "s");
      if (done == total) std::fputc('\n', stderr);
    };
  }
  std::string printed;
  const double startMs = CpuMs();
  const unsigned failed = qxtestpage::PrintTestPage(printer, pages, printed, progress, layout);
  const double printMs = CpuMs() - startMs;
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
  const uintmax_t size = fs::file_size(host, ec);
  std::printf("Printed the test page (%d page%s) on \"%s\"%s.\nOutput file: %s (%ju bytes)\n", pages,
              pages == 1 ? "" : "s", Utf8(printer).c_str(),
              IsPostScriptModel(printer) ? " (PostScript: tools/render-ps.sh FILE renders its pages)" : "", host,
              ec ? uintmax_t(0) : size);
  if (time) {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("CPU time: %.1f ms for %d page%s, %.3f ms per page; peak memory: %ld KiB\n", printMs, pages,
                pages == 1 ? "" : "s", printMs / pages, ru.ru_maxrss);
  }
  return 0;
}

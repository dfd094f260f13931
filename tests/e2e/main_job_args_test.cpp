// The main job's command line, run as the program a person runs.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <grp.h>
#include <iostream>
#include <iterator>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <memory>
#include <poll.h>
#include <pwd.h>
#include <set>
#include <sstream>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

#include "child_processes.h"
#include "ghostscript.h"
#include "machine_root.h"
#include "other_users.h"
#include "run_program.h"
#include "stream_decoder.h"

namespace fs = std::filesystem;

namespace {

class MainJobArgsTest : public ::testing::Test {
protected:
  qxtest::ProgramRun Run(std::vector<std::string> args) {
    return qxtest::RunProgram(QX_QXTESTPAGE_EXE, args);
  }
  qxtest::ScratchFolder scratch_{"qxmainjob"};
  const fs::path dir_ = scratch_.path();
};

struct BadPages {
  const char *name;
  const char *value;
};

TEST_F(MainJobArgsTest, PageCountsThatAreNotWholeNumbersInRangeAreRefusedBeforeAnythingIsInstalled) {
  const fs::path root = dir_ / "root";
  for (const BadPages &c : std::initializer_list<BadPages>{{"zero", "0"},
                                                           {"negative", "-5"},
                                                           {"letters", "abc"},
                                                           {"trailing letters", "3x"},
                                                           {"above the limit", "10001"},
                                                           {"overflowing", "99999999999"},
                                                           {"empty", ""}}) {
    SCOPED_TRACE(c.name);
    qxtest::ProgramRun r = Run({"--root", root.string(), "--pages", c.value});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("--pages takes a whole number from 1 to 10000"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(root));
  }
  qxtest::ProgramRun missing = Run({"--root", root.string(), "--pages"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("--pages needs a value"), std::string::npos) << missing.err;
}

TEST_F(MainJobArgsTest, UnknownLayoutsAndDuplexSidesAreRefusedBeforeAnythingIsInstalled) {
  const fs::path root = dir_ / "root";
  struct Bad {
    std::vector<std::string> args;
    const char *message;
  };
  for (const Bad &c :
       {Bad{{"--layout", "3up"}, "unknown layout \"3up\""}, Bad{{"--layout", ""}, "unknown layout \"\""},
        Bad{{"--layout", "poster16"}, "unknown layout \"poster16\""},
        Bad{{"--duplex", "both"}, "--duplex takes none, long or short, not \"both\""},
        Bad{{"--printer", "Varnoth QX-C3500 PS", "--layout", "2up"},
            "\"Varnoth QX-C3500 PS\" prints one page a sheet; --layout other than 1up is for the PCL printers"}}) {
    std::vector<std::string> args = {"--root", root.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(args.back());
    qxtest::ProgramRun r = Run(args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(root));
  }
}

std::string ReadFile(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The PCL job: two pages 2-up on one sheet, duplex on the long edge
// (Esc&l1S).
void CheckPclJob(const fs::path &job, const fs::path &) {
  const std::vector<qxdecode::Item> items = qxdecode::Decode(ReadFile(job));
  EXPECT_EQ(qxdecode::CountFormFeeds(items), 1u);
  std::vector<long long> duplex;
  for (const qxdecode::PclCommand &c : qxdecode::PclCommands(items))
    if (c.prefix() == "&l" && c.letter == 'S') duplex.push_back(c.integer());
  EXPECT_EQ(duplex, std::vector<long long>{1});
}

// tools/render-ps.sh on FILE, the pictures going to FOLDER when one is
// given, the stream decoder `decoder`, with `path` for PATH when not empty.
qxtest::ProgramRun RenderPs(const fs::path &file, const fs::path &folder = {},
                            const std::string &decoder = QX_QXDECODE_EXE, const std::string &path = {}) {
  std::vector<std::string> args = {"QXDECODE=" + decoder, "QXFOLDER=" QX_QXFOLDER_EXE, "bash",
                                    qxtest::SourceDir() + "/tools/render-ps.sh", "-r", "20", file.string()};
  if (!path.empty()) args.insert(args.begin(), "PATH=" + path);
  if (!folder.empty()) args.push_back(folder.string());
  return qxtest::RunProgram("/usr/bin/env", args);
}

// The pictures of two pages, each named in the run's output and holding
// more ink than `inkShare` of its pixels (the test page's share by
// default), and no third.
void ExpectTwoPagesDrawn(const fs::path &folder, const std::string &name, const qxtest::ProgramRun &r,
                         double inkShare = 0.05) {
  for (int page = 1; page <= 2; ++page) {
    SCOPED_TRACE(page);
    const fs::path png = folder / (name + "-" + std::to_string(page) + ".png");
    EXPECT_NE(r.out.find("Page " + std::to_string(page) + ": " + png.string() + "\n"), std::string::npos) << r.out;
    qxtest::GhostscriptRun::Page picture;
    ASSERT_TRUE(qxtest::ReadPng(png.string(), picture));
    size_t ink = 0;
    for (unsigned v : picture.pixels) ink += v != 0xFFFFFFu;
    EXPECT_GT(ink, picture.pixels.size() * inkShare);
  }
  EXPECT_FALSE(fs::exists(folder / (name + "-3.png")));
}

std::set<std::string> FileNames(const fs::path &folder) {
  std::set<std::string> names;
  for (const fs::directory_entry &e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// The PostScript job, its body deflated by the monitor, as a person looks at
// it: tools/render-ps.sh has Ghostscript draw every page, each with the test
// page's ink, duplex on the long edge.
void CheckPostScriptJob(const fs::path &job, const fs::path &scratch) {
  EXPECT_NE(ReadFile(job).find("@PJL QELSETFILTER"), std::string::npos);
  const fs::path pictures = scratch / "pictures";
  qxtest::ProgramRun r = RenderPs(job, pictures);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string postscript = ReadFile(pictures / "Varnoth QX-C3500 PS.ps");
  EXPECT_EQ(postscript.rfind("%!PS-Adobe-3.0\n", 0), 0u) << postscript.substr(0, 200);
  EXPECT_NE(postscript.find("%%BeginFeature: *Duplex DuplexNoTumble\n"), std::string::npos);
  ExpectTwoPagesDrawn(pictures, "Varnoth QX-C3500 PS", r);

  // A job named <name>.ps is read, never written over: the program goes
  // beside it under another name. Pages of an earlier run go; other files
  // that only look like them stay.
  const fs::path named = scratch / "job.ps";
  fs::copy_file(job, named);
  std::ofstream(scratch / "job-3.png") << "an earlier run's third page";
  std::ofstream(scratch / "job-1-notes.png") << "not a page";
  r = RenderPs(named);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(ReadFile(named), ReadFile(job));
  EXPECT_EQ(ReadFile(scratch / "job-program.ps"), postscript);
  EXPECT_NE(r.out.find("PostScript: " + (scratch / "job-program.ps").string() + "\n"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(scratch / "job-2.png"));
  EXPECT_FALSE(fs::exists(scratch / "job-3.png"));
  EXPECT_EQ(ReadFile(scratch / "job-1-notes.png"), "not a page");

  // Plain PostScript, such as the program written above, is drawn as it is:
  // its pages and nothing else are written. Anything else that is not a
  // PostScript printer job is refused, saying what FILE must be, and leaves
  // the folder as it was.
  struct Input {
    const char *name;
    std::string bytes;
    bool drawn;
  };
  for (const Input &c : {Input{"program.ps", postscript, true},
                         Input{"pcl.prn", "\x1b%-12345X@PJL ENTER LANGUAGE=PCL\r\n\x1b" "E\f\x1b%-12345X", false},
                         Input{"text.ps", "not a job\n", false},
                         Input{"empty.prn", "", false}}) {
    SCOPED_TRACE(c.name);
    const fs::path folder = scratch / "inputs" / c.name;
    fs::create_directories(folder);
    const fs::path file = folder / c.name;
    std::ofstream(file, std::ios::binary) << c.bytes;
    r = RenderPs(file);
    EXPECT_EQ(ReadFile(file), c.bytes);
    const std::string stem = file.stem().string();
    if (c.drawn) {
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_EQ(r.out.find("PostScript:"), std::string::npos) << r.out;
      ExpectTwoPagesDrawn(folder, stem, r);
      EXPECT_EQ(FileNames(folder), (std::set<std::string>{c.name, stem + "-1.png", stem + "-2.png"}));
    } else {
      EXPECT_EQ(r.status, 1) << r.out << r.err;
      EXPECT_NE(r.err.find("render-ps: " + file.string() + " is not a PostScript printer job: FILE must be"),
                std::string::npos)
          << r.err;
      EXPECT_EQ(FileNames(folder), std::set<std::string>{c.name});
      // A folder given for the pictures is not made for an input refused.
      EXPECT_EQ(RenderPs(file, folder / "pictures").status, 1);
      EXPECT_FALSE(fs::exists(folder / "pictures"));
    }
  }
}

// The options reach the job on a printer of each driver, and the command
// ends by naming the output file.
TEST_F(MainJobArgsTest, OptionsReachTheJobOfEachDriver) {
  struct Case {
    const char *printer;
    std::vector<std::string> args;
    void (*check)(const fs::path &job, const fs::path &scratch);
  };
  for (const Case &c : {Case{"Varnoth QX-C3500 PCL", {"--layout", "2up"}, CheckPclJob},
                        Case{"Varnoth QX-C3500 PS", {}, CheckPostScriptJob}}) {
    SCOPED_TRACE(c.printer);
    const fs::path root = dir_ / c.printer;
    std::vector<std::string> args = {"--root", root.string(), "--printer", c.printer, "--pages", "2", "--duplex", "long"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    qxtest::ProgramRun r = Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path job = root / "PrinterOutput" / (std::string(c.printer) + ".prn");
    const std::string named = "Output file: " + job.string() + " (";
    EXPECT_NE(r.out.find(named), std::string::npos) << r.out;
    EXPECT_EQ(r.out.back(), '\n');
    EXPECT_EQ(r.out.rfind("\n", r.out.size() - 2) + 1, r.out.find(named)) << "not the last line: " << r.out;
    c.check(job, dir_ / (std::string(c.printer) + " scratch"));
  }
}

// A file at the root's name is not a folder; below a file a root cannot be
// made, and the line names where the file stands, as the folder tool does
// for a folder to write in. The file is kept.
TEST_F(MainJobArgsTest, AFileAtOrAboveTheRootsNameIsNamedAndKept) {
  const fs::path file = dir_ / "not-a-folder";
  std::ofstream(file) << "kept";
  qxtest::ProgramRun at = Run({"--root", file.string()});
  EXPECT_EQ(at.status, 2);
  EXPECT_NE(at.err.find("is not a folder"), std::string::npos) << at.err;
  const std::string inTheWay = file.string() + " is in the way, a file where a folder must be";
  qxtest::ProgramRun below = Run({"--root", (file / "root").string()});
  EXPECT_EQ(below.status, 1);
  EXPECT_EQ(below.err, "qxtestpage: the machine root " + (file / "root").string() + " cannot be made: " + inTheWay +
                           "; give another folder with --root DIR\n");
  for (const char *verb : {"look", "make"}) {
    qxtest::ProgramRun folder = qxtest::RunProgram(QX_QXFOLDER_EXE, {verb, (file / "a" / "b").string()});
    EXPECT_EQ(folder.status, 1) << verb;
    EXPECT_EQ(folder.out, std::string("error", 6) + inTheWay + std::string(1, '\0')) << verb;
  }
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
}

// Both runs install the package to learn the printers; neither touches the
// machine root of an earlier run, whose output file stays as it was.
TEST_F(MainJobArgsTest, AnUnknownPrinterIsNamedWithThePrintersOfTheFamilyWhichTheListOptionPrints) {
  const fs::path root = dir_ / "earlier";
  const fs::path earlierJob = root / "PrinterOutput" / "Varnoth QX-C3500 PCL.prn";
  fs::create_directories(root / "Windows");
  fs::create_directories(earlierJob.parent_path());
  std::ofstream(earlierJob, std::ios::binary) << "the earlier job";
  auto rootAsItWas = [&] {
    EXPECT_EQ(ReadFile(earlierJob), "the earlier job");
    size_t entries = 0;
    for (auto it = fs::recursive_directory_iterator(dir_); it != fs::recursive_directory_iterator(); ++it) ++entries;
    EXPECT_EQ(entries, 4u) << "the earlier root, its two folders and the job, and nothing beside";
  };

  qxtest::ProgramRun list = Run({"--root", root.string(), "--list-printers"});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out, "Varnoth QX-C3500 PCL\nVarnoth QX-C3500 PS\nVarnoth QX-J5100 PCL\nVarnoth QX-R2200 PCL\n");
  rootAsItWas();

  qxtest::ProgramRun unknown = Run({"--root", root.string(), "--printer", "Varnoth QX-0000"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("\"Varnoth QX-0000\" is not a printer of the family"), std::string::npos) << unknown.err;
  // Every listed printer is offered.
  size_t from = 0;
  for (size_t end; (end = list.out.find('\n', from)) != std::string::npos; from = end + 1)
    EXPECT_NE(unknown.err.find("  " + list.out.substr(from, end - from) + "\n"), std::string::npos) << unknown.err;
  rootAsItWas();
}

// A run stopped while it installed left the earlier root aside, beside the
// root it was making; one stopped while it removed an earlier root it had
// replaced left that one as ".<root>.dropped". The next run puts the earlier
// root back, whole, and removes only the other.
TEST_F(MainJobArgsTest, AnEarlierRootThatAStoppedRunLeftAsideIsPutBack) {
  const fs::path root = dir_ / "root", aside = dir_ / ".root.earlier", dropped = dir_ / ".root.dropped";
  const fs::path job = fs::path("PrinterOutput") / "Varnoth QX-C3500 PCL.prn";
  auto leaveAside = [&] {
    fs::create_directories(aside / "Windows");
    fs::create_directories((aside / job).parent_path());
    std::ofstream(aside / job, std::ios::binary) << "the earlier job";
  };
  leaveAside();
  fs::create_directories(root / "Windows" / "System32");
  std::ofstream(root / "Windows" / "System32" / "QXPT_UI.DLL") << "half written";
  fs::create_directories(dropped / "Windows");
  qxtest::ProgramRun run = Run({"--root", root.string(), "--list-printers"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("put back the earlier machine root in " + root.string()), std::string::npos) << run.err;
  EXPECT_EQ(ReadFile(root / job), "the earlier job");
  EXPECT_FALSE(fs::exists(aside));
  EXPECT_FALSE(fs::exists(dropped));
  fs::remove_all(root);
  // Beside a folder that is not a machine root, it stays where it is.
  leaveAside();
  fs::create_directories(root);
  std::ofstream(root / "notes.txt") << "the user's";
  qxtest::ProgramRun r = Run({"--root", root.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("a stopped run left the earlier machine root in " + aside.string()), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(aside / job), "the earlier job");
  EXPECT_EQ(ReadFile(root / "notes.txt"), "the user's");
}

size_t Occurrences(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A PostScript printer job of two pages, as a file port writes it.
const char kTwoPageJob[] = "\x1b%-12345X@PJL JOB\r\n@PJL ENTER LANGUAGE=POSTSCRIPT\r\n%!PS\n"
                           "/Helvetica findfont 40 scalefont setfont\n"
                           "20 20 moveto (1) show showpage\n20 20 moveto (2) show showpage\n"
                           "\x1b%-12345X@PJL EOJ\r\n\x1b%-12345X";

// The state of an entry, to see it was not written: a hash of a file's
// bytes, a link's target, and what lstat says.
std::string FileState(const fs::path &path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return "missing";
  const std::string what = S_ISREG(st.st_mode)  ? std::to_string(std::hash<std::string>()(ReadFile(path)))
                           : S_ISLNK(st.st_mode) ? fs::read_symlink(path).string()
                                                 : "";
  return what + " "+ std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + " " +
         std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

// Pictures drawn in a folder anyone may write while another user keeps
// putting links at their names, and at the program's, to a file of root's
// alone: nothing is written through a link; each run either ends well, its
// files regular files of its own, or ends with one line.
TEST_F(MainJobArgsTest, RenderPsWritesNothingThroughLinksOthersPlantAtItsNames) {
  if (geteuid() != 0) GTEST_SKIP() << "runs another host user beside the render, which needs root";
  const fs::path job = dir_ / "job.prn", shared = dir_ / "shared", secret = dir_ / "secret";
  fs::permissions(dir_, fs::perms(0755));
  std::ofstream(job, std::ios::binary) << kTwoPageJob;
  std::ofstream(secret) << "root's alone";
  fs::permissions(secret, fs::perms(0600));
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms(01777));
  const std::string secretBefore = FileState(secret);
  qxtest::LinkPlanter planter(shared, {"job-1.png", "job-2.png", "job-3.png", "job.ps"}, secret);
  ASSERT_TRUE(planter.planting());
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const qxtest::ProgramRun r = RenderPs(job, shared);
    EXPECT_EQ(FileState(secret), secretBefore);
    if (r.status == 0) {
      for (const char *name : {"job.ps", "job-1.png", "job-2.png"}) {
        struct stat st;
        ASSERT_EQ(lstat((shared / name).c_str(), &st), 0) << name;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
        EXPECT_EQ(st.st_uid, geteuid()) << name;
      }
    } else {
      EXPECT_EQ(r.status, 1) << r.out << r.err;
      EXPECT_EQ(Occurrences(r.err, "\n"), 1u) << r.err;
    }
  }
}

using qxtest::UserText;

// A name the run may not replace or remove (a folder, another user's entry
// in a folder anyone may write) ends it with one line naming what is there;
// nothing at that name changes, what the run placed before it came to that
// name is taken back, and the run's scratch folder is gone.
TEST_F(MainJobArgsTest, RenderPsEndsWithOneLineOnANameItMayNotReplace) {
  const fs::path job = dir_ / "job.prn", out = dir_ / "out";
  std::ofstream(job, std::ios::binary) << kTwoPageJob;
  const bool asRoot = geteuid() == 0;
  if (asRoot) fs::permissions(dir_, fs::perms(0755));
  const std::string folderOfMine = "a folder of " + UserText(geteuid());
  const std::string rootsLink = "a symbolic link of user root (uid 0): Operation not permitted";
  struct Case {
    const char *name;
    bool needsRoot; // the run is user 65534's in a folder anyone may write
    const char *at;
    std::function<void(const fs::path &)> plant;
    std::string said;
  };
  auto folder = [](const fs::path &p) { fs::create_directory(p); };
  auto link = [&](const fs::path &p) { fs::create_symlink(dir_ / "secret", p); };
  const Case cases[] = {
      {"a folder at a page's name", false, "job-2.png", folder, "cannot write %s, " + folderOfMine},
      {"a folder at an earlier page's name", false, "job-3.png", folder,
       "cannot remove %s, " + folderOfMine + ": Is a directory"},
      {"root's link at a page's name", true, "job-1.png", link, "cannot write %s, " + rootsLink},
      {"root's link at the program's name", true, "job.ps", link, "cannot write %s, " + rootsLink},
  };
  for (const Case &c : cases) {
    if (c.needsRoot && !asRoot) continue;
    SCOPED_TRACE(c.name);
    fs::create_directory(out);
    if (asRoot) fs::permissions(out, fs::perms(01777));
    const fs::path at = out / c.at;
    c.plant(at);
    const std::string before = FileState(at);
    const qxtest::ProgramRun r =
        qxtest::RunProgramAs(c.needsRoot ? qxtest::kNobody : geteuid(), "/usr/bin/env",
                             {"QXDECODE=" QX_QXDECODE_EXE, "QXFOLDER=" QX_QXFOLDER_EXE, "bash", qxtest::SourceDir() + "/tools/render-ps.sh", "-r",
                              "20", job.string(), out.string()});
    std::string said = c.said;
    said.replace(said.find("%s"), 2, at.string());
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.err, "render-ps: " + said + "\n");
    EXPECT_EQ(FileState(at), before);
    EXPECT_EQ(FileNames(out), std::set<std::string>{c.at});
    fs::remove_all(out);
  }
}

// In a folder anyone may write, a run removes the earlier pages that are
// its user's and leaves another user's: root's run leaves user 65534's
// job-7.png, hers root's, and each draws its pages.
TEST_F(MainJobArgsTest, RenderPsRemovesOnlyTheCallersOwnEarlierPages) {
  if (geteuid() != 0) GTEST_SKIP() << "gives an earlier page to another host user, which needs root";
  fs::permissions(dir_, fs::perms(0755));
  const fs::path job = dir_ / "job.prn";
  std::ofstream(job, std::ios::binary) << kTwoPageJob;
  fs::permissions(job, fs::perms(0644));
  const struct {
    uid_t caller, other;
  } cases[] = {{0, qxtest::kNobody}, {qxtest::kNobody, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE("the run of " + UserText(c.caller));
    const fs::path out = dir_ / ("out-" + std::to_string(c.caller));
    fs::create_directory(out);
    fs::permissions(out, fs::perms(01777));
    for (const auto &[name, owner] : {std::pair{"job-5.png", c.caller}, std::pair{"job-7.png", c.other}}) {
      std::ofstream(out / name) << "an earlier page";
      ASSERT_EQ(chown((out / name).c_str(), owner, owner), 0);
    }
    const std::string others = FileState(out / "job-7.png");
    const qxtest::ProgramRun r =
        qxtest::RunProgramAs(c.caller, "/usr/bin/env",
                             {"QXDECODE=" QX_QXDECODE_EXE, "QXFOLDER=" QX_QXFOLDER_EXE, "bash", qxtest::SourceDir() + "/tools/render-ps.sh", "-r",
                              "20", job.string(), out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    ExpectTwoPagesDrawn(out, "job", r, /*inkShare=*/0);
    EXPECT_FALSE(fs::exists(out / "job-5.png"));
    EXPECT_EQ(FileState(out / "job-7.png"), others);
  }
}

// render-ps's line for the output folder `out` at or below `named`, as the
// folder or link stands now, refused for ACL entry `aclEntry` and the users
// of the group `groupText` names (qxtest::GroupText) when given.
std::string RenderPsRefusal(const fs::path &out, const fs::path &named, const std::string &aclEntry = "",
                            const std::string &groupText = "") {
  struct stat st {};
  lstat(named.c_str(), &st);
  char mode[8];
  snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
  return "render-ps: the output folder " + out.string() + " lies at or below " + named.string() + " (owner " +
         UserText(st.st_uid) + ", mode " + mode + (aclEntry.empty() ? "" : ", ACL entry " + aclEntry) +
         (groupText.empty() ? "" : ", " + groupText) +
         "), where users other than you and root may rename what it holds; give another FOLDER as the second "
         "argument, below folders only you and root can change, or make that folder so (owned by you or root, no "
         "write for group or others, none for other users in its ACL)\n";
}

// render-ps draws only where nobody but the caller and root can rename what
// it writes: in an output folder kept so, below folders kept so, reached
// through no link of another user's. There (the caller's own folder, one
// with the sticky bit, missing folders it makes 0755 whatever the umask)
// the pages are drawn; any other output folder, folder above it or link
// ends the run with one line naming it, nothing made, written or removed.
TEST_F(MainJobArgsTest, RenderPsDrawsOnlyWhereNobodyElseCanRenameWhatItWrites) {
  const fs::path job = dir_ / "job.prn";
  std::ofstream(job, std::ios::binary) << kTwoPageJob;
  struct Case {
    std::string name;
    std::function<void(const fs::path &at)> make; // makes the case in the empty folder `at`
    std::string out;                              // the output folder, in `at`
    std::string named;                            // in `at`: what the refusal names; empty: the pages are drawn
    std::string aclEntry = "";                    // the ACL entry the refusal names
    std::string groupText = "";                   // the group the refusal names
  };
  std::vector<Case> cases;
  for (const qxtest::FolderAboveCase &c : qxtest::FoldersAboveCases())
    cases.push_back({std::string("the output folder ") + c.name,
                     [c](const fs::path &at) { qxtest::MakeFolderAbove(at / "out", c); }, "out", c.usable ? "" : "out",
                     c.aclEntry, c.groupText});
  cases.push_back({"missing folders, below the caller's", [](const fs::path &) {}, "made/out", ""});
  cases.push_back({"a missing folder below a 0777 folder of the caller's",
                   [](const fs::path &at) {
                     fs::create_directory(at / "open");
                     fs::permissions(at / "open", fs::perms(0777));
                   },
                   "open/out", "open"});
  if (geteuid() == 0)
    cases.push_back({"user 65534's link in a 1777 folder to a folder of root's holding an earlier page",
                     [](const fs::path &at) {
                       fs::create_directories(at / "roots");
                       std::ofstream(at / "roots" / "job-3.png") << "an earlier run's third page";
                       fs::create_directory(at / "shared");
                       fs::permissions(at / "shared", fs::perms(01777));
                       fs::create_symlink(at / "roots", at / "shared" / "out");
                       ASSERT_EQ(lchown((at / "shared" / "out").c_str(), qxtest::kNobody, qxtest::kNobody), 0);
                     },
                     "shared/out", "shared/out"});
  int index = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path at = dir_ / ("case" + std::to_string(++index)), out = at / c.out;
    fs::create_directory(at);
    c.make(at);
    const std::map<std::string, std::string> before = qxtest::TreeState(at);
    const mode_t umaskBefore = umask(077);
    const qxtest::ProgramRun r = RenderPs(job, out);
    umask(umaskBefore);
    if (c.named.empty()) {
      ASSERT_EQ(r.status, 0) << r.err;
      ExpectTwoPagesDrawn(out, "job", r, /*inkShare=*/0);
      for (fs::path p = out; p != at; p = p.parent_path())
        if (!before.count(p.lexically_relative(at).string())) {
          struct stat st;
          ASSERT_EQ(lstat(p.c_str(), &st), 0);
          EXPECT_EQ(st.st_mode & 07777, 0755u) << p;
        }
    } else {
      EXPECT_EQ(r.status, 1) << r.out;
      EXPECT_EQ(r.err, RenderPsRefusal(out, at / c.named, c.aclEntry, c.groupText));
      EXPECT_EQ(qxtest::TreeState(at), before);
    }
  }
}

// Root renders into a 2775 folder of a group another user belongs to, while
// she waits to exchange every new folder there (the run's scratch folder)
// with one of hers holding links to files of root's alone and a dangling
// link: the folder is refused with one line before anything is made in it,
// so nothing of root's is written through her links.
TEST_F(MainJobArgsTest, RenderPsRefusesAFolderWhereAGroupOfOthersCouldSwapItsScratchFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "runs another host user in a group of root's folder, which needs root";
  const passwd *nobody = getpwuid(qxtest::kNobody);
  if (!nobody) GTEST_SKIP() << "the host has no user " << qxtest::kNobody << " to share the folder's group";
  fs::permissions(dir_, fs::perms(0755));
  const fs::path job = dir_ / "job.prn", team = dir_ / "team", hers = team / ".hers", made = dir_ / "made";
  const fs::path secrets[] = {dir_ / "secret-1", dir_ / "secret-2"};
  std::ofstream(job, std::ios::binary) << kTwoPageJob;
  std::string before[2];
  for (int i = 0; i < 2; ++i) {
    std::ofstream(secrets[i]) << "root's alone";
    fs::permissions(secrets[i], fs::perms(0600));
    before[i] = FileState(secrets[i]);
  }
  ASSERT_EQ(mkdir(team.c_str(), 0700), 0);
  ASSERT_EQ(chown(team.c_str(), 0, nobody->pw_gid), 0);
  ASSERT_EQ(chmod(team.c_str(), 02775), 0);
  qxtest::EntryWatcher swapper(
      team, IN_CREATE,
      [&] {
        return mkdir(hers.c_str(), 0755) == 0 && symlink(secrets[0].c_str(), (hers / "program.ps").c_str()) == 0 &&
               symlink(secrets[1].c_str(), (hers / "page-1.png").c_str()) == 0 &&
               symlink(made.c_str(), (hers / "page-2.png").c_str()) == 0;
      },
      [&](const char *name, uint32_t mask) {
        if ((mask & IN_ISDIR) && hers.filename() != name)
          renameat2(AT_FDCWD, (team / name).c_str(), AT_FDCWD, hers.c_str(), RENAME_EXCHANGE);
      });
  ASSERT_TRUE(swapper.watching());
  const qxtest::ProgramRun r = RenderPs(job, team);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(r.err, RenderPsRefusal(team, team, "", qxtest::GroupText(nobody->pw_gid)));
  for (int i = 0; i < 2; ++i) EXPECT_EQ(FileState(secrets[i]), before[i]) << secrets[i];
  EXPECT_FALSE(fs::exists(fs::symlink_status(made)));
}

// A missing output folder's folders are looked at as they are made, before
// anything is made or written in them: here another user makes the missing
// parent, in a folder anyone may write, after the first look (the stand-in
// decoder the run starts in between has her do it), and the run ends with
// one line naming her folder, nothing made or written in it.
TEST_F(MainJobArgsTest, RenderPsLooksAgainAtTheOutputFolderOnceMade) {
  if (geteuid() != 0) GTEST_SKIP() << "has another host user make a folder in the run's way, which needs root";
  fs::permissions(dir_, fs::perms(0755));
  const fs::path job = dir_ / "job.prn", shared = dir_ / "shared", hers = shared / "made", out = hers / "out";
  const fs::path decoder = dir_ / "decoder";
  std::ofstream(job, std::ios::binary) << kTwoPageJob;
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms(01777));
  const std::string nobody = std::to_string(qxtest::kNobody);
  std::ofstream(decoder) << "#!/bin/sh\nsetpriv --reuid=" << nobody << " --regid=" << nobody
                         << " --clear-groups mkdir -m 0777 '" << hers.string() << "' || exit 3\nexec '"
                         << QX_QXDECODE_EXE << "' \"$@\"\n";
  fs::permissions(decoder, fs::perms(0755));
  const qxtest::ProgramRun r = RenderPs(job, out, decoder.string());
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(r.err, RenderPsRefusal(out, hers));
  EXPECT_TRUE(fs::is_empty(hers));
}

// Gives folder `path` a default ACL whose entry for user kNobody lets her
// write (its mask too), so that what is made in it inherits that entry;
// false when the file system refuses it.
bool SetDefaultAclForNobody(const fs::path &path) {
  struct Entry {
    uint16_t tag, perm;
    uint32_t id;
  };
  constexpr uint32_t kUnset = 0xFFFFFFFFu;
  const Entry entries[] = {{0x01, 7, kUnset}, {0x02, 7, qxtest::kNobody}, {0x04, 5, kUnset}, {0x10, 7, kUnset},
                           {0x20, 5, kUnset}};
  std::string value(4, '\0');
  value[0] = 2; // version, little-endian
  for (const Entry &e : entries) value.append(reinterpret_cast<const char *>(&e), sizeof e);
  return setxattr(path.c_str(), "system.posix_acl_default", value.data(), value.size(), 0) == 0;
}

// A stand-in for the program `tool` in folder `bin`, put first in a run's
// PATH: the shell script `body` runs in its place, the real `tool` found
// through the rest of PATH.
void StandIn(const fs::path &bin, const std::string &tool, const std::string &body) {
  fs::create_directories(bin);
  std::ofstream(bin / tool) << "#!/bin/sh\nPATH=${PATH#*:}\n" << body;
  fs::permissions(bin / tool, fs::perms(0755));
}

// A shell command run as user kNobody.
std::string AsNobody(const std::string &command) {
  const std::string nobody = std::to_string(qxtest::kNobody);
  return "setpriv --reuid=" + nobody + " --regid=" + nobody + " --clear-groups " + command;
}

std::string Quoted(const fs::path &path) { return "'" + path.string() + "'"; }

// Root renders into PUB/a/out, PUB a folder anyone may write. At the moment
// the run's walk is about to make `a` (the folder tool's test hook stops it
// there), another user puts at that name her folder (0777), her link to a
// third user's empty folder, or her link to a folder of root's alone: every
// name is judged before anything is made in or through it, so the run ends
// with one line naming what she put there, the folders her links lead to
// stay as they were, and nothing of root's is left in PUB. Left alone, the
// same run makes `a` and `out` 0755 and draws.
TEST_F(MainJobArgsTest, RenderPsJudgesEveryNameBeforeItMakesInOrThroughIt) {
  if (geteuid() != 0) GTEST_SKIP() << "has another host user put things in the run's way, which needs root";
  fs::permissions(dir_, fs::perms(0755));
  const fs::path job = dir_ / "job.prn", pub = dir_ / "pub", a = pub / "a", out = a / "out";
  const fs::path third = dir_ / "third", roots = dir_ / "roots", hook = dir_ / "hook";
  std::ofstream(job, std::ios::binary) << kTwoPageJob;
  fs::create_directory(pub);
  fs::permissions(pub, fs::perms(01777));
  fs::create_directory(third);
  ASSERT_EQ(chown(third.c_str(), 4242, 4242), 0);
  fs::create_directory(roots);
  fs::permissions(roots, fs::perms(0700));
  const struct {
    const char *name;
    std::string put; // run as user nobody at `a`
  } cases[] = {{"her folder", "mkdir -m 0777 " + Quoted(a)},
               {"her link to a third user's folder", "ln -s " + Quoted(third) + " " + Quoted(a)},
               {"her link to a folder of root's alone", "ln -s " + Quoted(roots) + " " + Quoted(a)},
               {"nothing", ""}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(hook) << "#!/bin/sh\n[ \"$1\" != " << Quoted(a) << " ] || "
                        << (c.put.empty() ? std::string("true") : AsNobody(c.put)) << "\n";
    fs::permissions(hook, fs::perms(0755));
    const std::map<std::string, std::string> thirdBefore = qxtest::TreeState(third), rootsBefore =
                                                                                         qxtest::TreeState(roots);
    const qxtest::ProgramRun r = qxtest::RunProgram(
        "/usr/bin/env", {"QXDECODE=" QX_QXDECODE_EXE, "QXFOLDER=" QX_QXFOLDER_EXE, "QXFOLDER_TEST_HOOK=" + hook.string(),
                         "bash", qxtest::SourceDir() + "/tools/render-ps.sh", "-r", "20", job.string(), out.string()});
    EXPECT_EQ(qxtest::TreeState(third), thirdBefore);
    EXPECT_EQ(qxtest::TreeState(roots), rootsBefore);
    struct stat st {};
    ASSERT_EQ(lstat(a.c_str(), &st), 0);
    if (c.put.empty()) {
      ASSERT_EQ(r.status, 0) << r.err;
      ExpectTwoPagesDrawn(out, "job", r, /*inkShare=*/0);
      for (const fs::path &made : {a, out}) {
        ASSERT_EQ(lstat(made.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode) && st.st_uid == 0 && (st.st_mode & 07777) == 0755) << made;
      }
    } else {
      EXPECT_EQ(r.status, 1) << r.out;
      EXPECT_EQ(r.err, RenderPsRefusal(out, a));
      EXPECT_EQ(st.st_uid, qxtest::kNobody);
      EXPECT_EQ(FileNames(pub), std::set<std::string>{"a"});
      if (S_ISDIR(st.st_mode)) {
        EXPECT_TRUE(fs::is_empty(a));
      }
    }
    fs::remove_all(a);
  }
}

// The folders a run made are removed again however it ends without pages:
// Ghostscript failing, the run interrupted (INT, as Ctrl-C sends it to the
// run and its Ghostscript) or stopped (TERM, HUP); each only while it is
// still the folder the run made (one the caller puts in its place stays).
// An output folder whose name ends with a newline is taken as given: the
// pages go there, and nothing is made at the name without it.
TEST_F(MainJobArgsTest, RenderPsRemovesWhatItMadeHoweverItEndsWithoutPagesAndTakesTheFolderAsGiven) {
  const fs::path job = dir_ / "job.prn", own = dir_ / "own", made = own / "made", bin = dir_ / "bin";
  std::ofstream(job, std::ios::binary) << kTwoPageJob;
  fs::create_directory(own);
  // Sends a signal to the run's shells (not the test's own shell that
  // started it), as a terminal sends Ctrl-C to the whole foreground group,
  // then ends without drawing.
  const std::string signalRun = "a=$PPID\nwhile [ \"$a\" -gt 1 ]; do\n"
                                "  [ \"$(cat /proc/$a/comm)\" != bash ] || ! tr '\\0' ' ' </proc/$a/cmdline |\n"
                                "    grep -q 'render-ps[.]sh' || kill -$1 \"$a\"\n"
                                "  a=$(awk '{print $4}' /proc/$a/stat)\ndone\nexit 0\n";
  const struct {
    const char *name;
    std::string gs;
    int status;
    bool replaced; // the caller puts another folder at `made` first
  } cases[] = {{"Ghostscript failing", "exit 1\n", 1, false},
               {"Ctrl-C", "set -- INT\n" + signalRun, 130, false},
               {"TERM", "set -- TERM\n" + signalRun, 143, false},
               {"HUP", "set -- HUP\n" + signalRun, 129, false},
               {"Ghostscript failing once the made folder was replaced",
                "mv " + Quoted(made) + " " + Quoted(own / "aside") + " && mkdir " + Quoted(made) + "\nexit 1\n", 1,
                true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    StandIn(bin, "gs", c.gs);
    const qxtest::ProgramRun r = RenderPs(job, made / "out", QX_QXDECODE_EXE, bin.string() + ":" + getenv("PATH"));
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    if (c.replaced) {
      EXPECT_TRUE(fs::is_directory(made)) << "the caller's own folder was removed";
      EXPECT_TRUE(fs::is_empty(own / "aside" / "out"));
    } else {
      EXPECT_EQ(FileNames(own), std::set<std::string>{}) << "a folder the run made was left";
    }
    fs::remove_all(made);
    fs::remove_all(own / "aside");
  }
  const fs::path newline = own / "pictures\n";
  const qxtest::ProgramRun r = RenderPs(job, newline);
  ASSERT_EQ(r.status, 0) << r.err;
  ExpectTwoPagesDrawn(newline, "job", r, /*inkShare=*/0);
  EXPECT_EQ(FileNames(own), std::set<std::string>{"pictures\n"});
}

// A run stopped while the folder tool makes the output folder's missing
// folders removes those made so far: the tool's test hook, as the second
// of two is about to be made, sends INT to the run's shell and its tool (as
// Ctrl-C sends it to the whole foreground group: the tool removes what it
// made and dies of it), or TERM to the run's shell alone (which acts on it
// once the tool has made both). The tool alone, sent HUP there, has named
// the first folder as made, removes it and dies of that signal.
TEST_F(MainJobArgsTest, RenderPsRemovesWhatItMadeWhenStoppedDuringTheMake) {
  const fs::path job = dir_ / "job.prn", own = dir_ / "own", first = own / "made", out = first / "out";
  const fs::path hook = dir_ / "hook";
  std::ofstream(job, std::ios::binary) << kTwoPageJob;
  fs::create_directory(own);
  auto hookSends = [&](const std::string &command) {
    std::ofstream(hook) << "#!/bin/sh\n[ \"$1\" != " << Quoted(out) << " ] || " << command << "\n";
    fs::permissions(hook, fs::perms(0755));
  };
  // The hook's parent is the tool, and the tool's the run's shell.
  const std::string tool = "$PPID", shell = "\"$(awk '{print $4}' /proc/$PPID/stat)\"";
  const struct {
    const char *name;
    std::string send;
    int status;
  } cases[] = {{"Ctrl-C", "kill -INT " + tool + " " + shell, 130}, {"TERM to the shell alone", "kill -TERM " + shell, 143}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    hookSends(c.send);
    const qxtest::ProgramRun r = qxtest::RunProgram(
        "/usr/bin/env", {"QXDECODE=" QX_QXDECODE_EXE, "QXFOLDER=" QX_QXFOLDER_EXE, "QXFOLDER_TEST_HOOK=" + hook.string(),
                         "bash", qxtest::SourceDir() + "/tools/render-ps.sh", "-r", "20", job.string(), out.string()});
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_EQ(FileNames(own), std::set<std::string>{}) << "a folder the run made was left";
    fs::remove_all(first);
  }

  hookSends("kill -HUP " + tool);
  std::vector<std::string> env = {"QXFOLDER_TEST_HOOK=" + hook.string()};
  for (char **e = environ; *e; ++e) env.push_back(*e);
  std::vector<char *> envp;
  for (std::string &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const fs::path said = dir_ / "said";
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int fd = open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0 && dup2(fd, 1) >= 0) execle(QX_QXFOLDER_EXE, "qxfolder", "make", out.c_str(), nullptr, envp.data());
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) << status;
  EXPECT_EQ(ReadFile(said).rfind(std::string("made", 5) + first.string() + std::string(1, '\0'), 0), 0u)
      << ReadFile(said);
  EXPECT_EQ(FileNames(own), std::set<std::string>{}) << "a folder the tool made was left";
}

// A shell command that sends INT to its own process group, as Ctrl-C on a
// terminal sends it to the whole foreground group.
const char kCtrlC[] = "read -r _ _ _ _ group _ </proc/$$/stat\nkill -INT -\"$group\"\n";

// A run stopped by Ctrl-C (INT to its process group, of its own here) while
// it places the pages of a three-page program, as page 2 is about to go in
// (the folder tool's test hook sends it), into folders it makes or into a
// folder holding an earlier run's four pages, ends once the pages are in
// place: the whole output, the earlier page 4 removed, status 130. Stopped
// so while its cleanup removes its scratch folder (a stand-in rm sends it),
// it removes it all the same and ends as it was ending. Either way nothing
// of the run's is left: no scratch folder, no temporary file.
TEST_F(MainJobArgsTest, RenderPsStoppedWhilePlacingOrCleaningUpLeavesItsWholeOutputAndNothingElse) {
  const fs::path job = dir_ / "job.ps", own = dir_ / "own", earlier = dir_ / "earlier", tmp = dir_ / "tmp";
  const fs::path bin = dir_ / "bin", hook = dir_ / "hook";
  std::ofstream(job) << "%!\nshowpage\nshowpage\nshowpage\n";
  fs::create_directory(tmp);
  std::ofstream(hook) << "#!/bin/sh\n[ \"$1\" != ./job-2.png ] || {\n" << kCtrlC << "}\n";
  fs::permissions(hook, fs::perms(0755));
  StandIn(bin, "rm", std::string("case $* in *.render-ps.*)\n") + kCtrlC + ";;\nesac\nexec rm \"$@\"\n");
  const struct {
    const char *name;
    bool made, placing; // into folders it makes; stopped while placing (else while cleaning up)
    int status;
  } cases[] = {{"placing into folders it makes", true, true, 130},
               {"placing over an earlier run's pages", false, true, 130},
               {"cleaning up over an earlier run's pages", false, false, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = c.made ? own / "made" / "out" : earlier;
    fs::create_directories(c.made ? own : earlier);
    if (!c.made)
      for (int page = 1; page <= 4; ++page) std::ofstream(earlier / ("job-" + std::to_string(page) + ".png")) << "earlier";
    std::vector<std::string> env = {"TMPDIR=" + tmp.string(), "QXDECODE=" QX_QXDECODE_EXE, "QXFOLDER=" QX_QXFOLDER_EXE};
    if (c.placing) env.push_back("QXFOLDER_TEST_HOOK=" + hook.string());
    else env.push_back("PATH=" + bin.string() + ":" + getenv("PATH"));
    env.insert(env.end(), {"setsid", "-w", "bash", qxtest::SourceDir() + "/tools/render-ps.sh", "-r", "20",
                           job.string(), out.string()});
    const qxtest::ProgramRun r = qxtest::RunProgram("/usr/bin/env", env);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_EQ(FileNames(out), (std::set<std::string>{"job-1.png", "job-2.png", "job-3.png"}));
    for (const std::string &name : FileNames(out))
      EXPECT_EQ(ReadFile(out / name).rfind("\x89PNG", 0), 0u) << name << " is not a page this run drew";
    EXPECT_EQ(FileNames(tmp), std::set<std::string>{}) << "a temporary file was left";
    fs::remove_all(own);
    fs::remove_all(earlier);
  }
}

// Root's run into a folder anyone may write keeps user 65534's file at a
// page's name, as her run keeps root's: one there before the run, or one
// she puts there between the run's look at the name and its rename (the
// folder tool's test hook). The run ends with one line naming the file and
// its owner, and the folder holds what it held: what the run placed before
// is taken back.
TEST_F(MainJobArgsTest, RootsRenderPsKeepsAnotherUsersFileAtAPagesName) {
  if (geteuid() != 0) GTEST_SKIP() << "gives a file to another host user, which needs root";
  fs::permissions(dir_, fs::perms(0755));
  const fs::path job = dir_ / "job.prn", out = dir_ / "pub", hers = out / "job-2.png", hook = dir_ / "hook";
  std::ofstream(job, std::ios::binary) << kTwoPageJob;
  const std::string put = AsNobody("sh -c \"set -C; echo hers >" + Quoted(hers) + "\"");
  for (const bool meanwhile : {false, true}) {
    SCOPED_TRACE(meanwhile ? "put there meanwhile" : "there before the run");
    fs::create_directory(out);
    fs::permissions(out, fs::perms(01777));
    if (!meanwhile) {
      ASSERT_EQ(std::system(put.c_str()), 0);
    }
    std::ofstream(hook) << "#!/bin/sh\n[ \"$1\" != ./job-2.png ] || " << (meanwhile ? put : "true") << "\n";
    fs::permissions(hook, fs::perms(0755));
    const qxtest::ProgramRun r = qxtest::RunProgram(
        "/usr/bin/env", {"QXDECODE=" QX_QXDECODE_EXE, "QXFOLDER=" QX_QXFOLDER_EXE, "QXFOLDER_TEST_HOOK=" + hook.string(),
                         "bash", qxtest::SourceDir() + "/tools/render-ps.sh", "-r", "20", job.string(), out.string()});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.err, "render-ps: cannot write " + hers.string() + ", a file of " + UserText(qxtest::kNobody) +
                         ": Operation not permitted\n");
    EXPECT_TRUE(ReadFile(hers) == "hers\n") << "her file was replaced";
    EXPECT_EQ(FileNames(out), std::set<std::string>{"job-2.png"});
    fs::remove_all(out);
  }
}

// The output folder's path is taken with "." and ".." by name, before
// anything is looked at or made: OWN/miss/../out is OWN/out, and nothing is
// made at OWN/miss. Where another user's link comes and goes at `miss` (in
// a folder anyone may write, stand-ins for mkdir and mktemp putting it there
// for each and the first taking it away again), nothing is written where it
// leads.
TEST_F(MainJobArgsTest, RenderPsTakesDotDotInTheOutputFolderByName) {
  const fs::path job = dir_ / "job.prn", own = dir_ / "own";
  std::ofstream(job, std::ios::binary) << kTwoPageJob;
  fs::create_directory(own);
  qxtest::ProgramRun r = RenderPs(job, own / "miss" / ".." / "out");
  ASSERT_EQ(r.status, 0) << r.err;
  ExpectTwoPagesDrawn(own / "out", "job", r, /*inkShare=*/0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(own / "miss")));

  if (geteuid() != 0) GTEST_SKIP() << "the rest puts another host user's link in the way, which needs root";
  fs::permissions(dir_, fs::perms(0755));
  const fs::path pub = dir_ / "pub", hers = dir_ / "hers", bin = dir_ / "bin";
  fs::create_directory(pub);
  fs::permissions(pub, fs::perms(01777));
  fs::create_directories(hers / "inner");
  for (const fs::path &p : {hers, hers / "inner"}) ASSERT_EQ(chown(p.c_str(), qxtest::kNobody, qxtest::kNobody), 0);
  const std::map<std::string, std::string> hersBefore = qxtest::TreeState(hers);
  const std::string plant = AsNobody("ln -sfn " + Quoted(hers / "inner") + " " + Quoted(pub / "miss"));
  StandIn(bin, "mkdir", plant + "\nmkdir \"$@\"\nstatus=$?\n" + AsNobody("rm -f " + Quoted(pub / "miss")) +
                            "\nexit $status\n");
  StandIn(bin, "mktemp", "[ \"$1\" != -d ] || " + plant + "\nexec mktemp \"$@\"\n");
  r = RenderPs(job, pub / "miss" / ".." / "out", QX_QXDECODE_EXE, bin.string() + ":" + getenv("PATH"));
  EXPECT_EQ(qxtest::TreeState(hers), hersBefore);
  ASSERT_EQ(r.status, 0) << r.err;
  ExpectTwoPagesDrawn(pub / "out", "job", r, /*inkShare=*/0);
}

// Where the job cannot be read, or the output folder cannot be written in,
// the run ends with its own line naming it (as user nobody when the test
// runs as root, whom nothing stops). A link named `x` in the output folder
// is one of its entries, not on the way to it. Folders made below a folder
// whose default ACL gives another user write are made 0755, so that the
// mask keeps her to reading them: they are kept, and the pages drawn.
TEST_F(MainJobArgsTest, RenderPsSaysWhatStandsInTheWayOfTheJobOrTheFolderInItsOwnLine) {
  const uid_t runner = geteuid() == 0 ? qxtest::kNobody : geteuid();
  fs::permissions(dir_, fs::perms(0755));
  const fs::path job = dir_ / "job.prn", locked = dir_ / "locked", unwritable = dir_ / "unwritable";
  std::ofstream(job, std::ios::binary) << kTwoPageJob;
  fs::permissions(job, fs::perms(0644));
  fs::create_directory(locked);
  fs::copy_file(job, locked / "job.prn");
  fs::permissions(locked, fs::perms(0600)); // nobody but root may look up a name in it
  fs::create_directory(unwritable);
  fs::permissions(unwritable, fs::perms(0555));
  struct Case {
    const char *name;
    fs::path job, out;
    std::string said;
  };
  const Case cases[] = {
      {"a job in a folder the user may not search", locked / "job.prn", dir_ / "pictures",
       "render-ps: cannot read the job " + (locked / "job.prn").string() +
           ": Permission denied; give a job you can read\n"},
      {"an output folder the user may not write in", job, unwritable,
       "render-ps: cannot write in the output folder " + unwritable.string() +
           ": Permission denied; give another FOLDER as the second argument, one you can write in\n"},
      {"an output folder the user may not search", job, locked,
       "render-ps: cannot write in the output folder " + locked.string() +
           ": Permission denied; give another FOLDER as the second argument, one you can write in\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::map<std::string, std::string> before = qxtest::TreeState(dir_);
    const qxtest::ProgramRun r =
        qxtest::RunProgramAs(runner, "/usr/bin/env",
                             {"QXDECODE=" QX_QXDECODE_EXE, "QXFOLDER=" QX_QXFOLDER_EXE, "bash", qxtest::SourceDir() + "/tools/render-ps.sh", "-r",
                              "20", c.job.string(), c.out.string()});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.err, c.said);
    EXPECT_EQ(qxtest::TreeState(dir_), before);
  }
  fs::permissions(locked, fs::perms(0755)); // so that a test run by an ordinary user can remove it

  const fs::path out = dir_ / "out", open = dir_ / "open";
  fs::create_directories(out);
  fs::create_directory(open);
  fs::permissions(open, fs::perms(0777));
  fs::create_symlink(open / "inner", out / "x");
  qxtest::ProgramRun r = RenderPs(job, out);
  ASSERT_EQ(r.status, 0) << r.err;
  ExpectTwoPagesDrawn(out, "job", r, /*inkShare=*/0);

  if (!qxtest::AclsKept()) GTEST_SKIP() << "the temporary folder's file system keeps no ACLs";
  const fs::path inherited = dir_ / "inherited";
  fs::create_directory(inherited);
  ASSERT_TRUE(SetDefaultAclForNobody(inherited));
  const mode_t umaskBefore = umask(0);
  r = RenderPs(job, inherited / "made" / "out");
  umask(umaskBefore);
  ASSERT_EQ(r.status, 0) << r.err;
  ExpectTwoPagesDrawn(inherited / "made" / "out", "job", r, /*inkShare=*/0);
  for (const fs::path &p : {inherited / "made", inherited / "made" / "out"}) {
    struct stat st;
    ASSERT_EQ(lstat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u) << p;
  }
}

// An output folder of the caller's that she may write and search but not
// read (0300) is held all the same: the pages are drawn there, an earlier
// page it cannot list ends nothing, and its scratch folder is gone (as user
// nobody when the test runs as root, whom no mode stops).
TEST_F(MainJobArgsTest, RenderPsDrawsInAFolderItMayWriteAndSearchButNotRead) {
  const uid_t runner = geteuid() == 0 ? qxtest::kNobody : geteuid();
  fs::permissions(dir_, fs::perms(0755));
  const fs::path job = dir_ / "job.prn", out = dir_ / "out";
  std::ofstream(job, std::ios::binary) << kTwoPageJob;
  fs::permissions(job, fs::perms(0644));
  fs::create_directory(out);
  std::ofstream(out / "job-5.png") << "an earlier page";
  if (runner != geteuid()) {
    for (const fs::path &p : {out, out / "job-5.png"}) ASSERT_EQ(chown(p.c_str(), runner, runner), 0);
  }
  fs::permissions(out, fs::perms(0300));
  const qxtest::ProgramRun r =
      qxtest::RunProgramAs(runner, "/usr/bin/env",
                           {"QXDECODE=" QX_QXDECODE_EXE, "QXFOLDER=" QX_QXFOLDER_EXE, "bash",
                            qxtest::SourceDir() + "/tools/render-ps.sh", "-r", "20", job.string(), out.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  ExpectTwoPagesDrawn(out, "job", r, /*inkShare=*/0);
  EXPECT_NE(r.out.find("PostScript: " + (out / "job.ps").string() + "\n"), std::string::npos) << r.out;
  fs::permissions(out, fs::perms(0700));
  for (const std::string &name : FileNames(out)) EXPECT_NE(name.rfind(".render-ps", 0), 0u) << name;
}

// Waits, 30 seconds at most, until `n` processes have been seen waiting for
// a flock lock on the file of status `file`, which the caller holds, and
// answers how many were. /proc/locks names the file by device and inode
// (another file system's file may have the same inode number), and, read
// in pieces while other locks come and go, may show a line twice or miss
// it: each read's waiters count, each process once.
size_t AwaitLockWaiters(const struct stat &file, size_t n) {
  char device[32];
  std::snprintf(device, sizeof device, "%02x:%02x:", major(file.st_dev), minor(file.st_dev));
  const std::string name = device + std::to_string(file.st_ino);
  std::set<std::string> waiters;
  for (int i = 0; i < 3000 && waiters.size() < n; ++i) {
    if (i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
      // "N: -> FLOCK ADVISORY WRITE PID MAJ:MIN:INODE START END"
      std::istringstream words(line);
      std::vector<std::string> w{std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
      if (w.size() > 6 && w[1] == "->" && w[2] == "FLOCK" && w[6] == name) waiters.insert(w[5]);
    }
  }
  return waiters.size();
}

// Two runs on one root started together, a stopped run's leftovers beside
// it: the root is one run's at a time. Both wait here for the lock a test
// holds, saying so once; the first to have it puts the earlier root back,
// and the last leaves its job alone in the output file and nothing beside
// the root.
TEST_F(MainJobArgsTest, TwoRunsOnOneRootTakeItInTurn) {
  const fs::path root = dir_ / "root", lock = dir_ / ".root.lock";
  const fs::path job = root / "PrinterOutput" / "Varnoth QX-C3500 PCL.prn";
  fs::create_directories(dir_ / ".root.earlier" / "Windows");
  fs::create_directories(root / "Windows");
  const int fd = open(lock.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  struct stat st;
  ASSERT_EQ(fstat(fd, &st), 0);
  std::future<qxtest::ProgramRun> runs[2];
  for (auto &run : runs) run = std::async(std::launch::async, [&] { return Run({"--root", root.string()}); });
  EXPECT_EQ(AwaitLockWaiters(st, 2), 2u);
  close(fd);
  std::string errors;
  for (auto &run : runs) {
    const qxtest::ProgramRun r = run.get();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Occurrences(r.err, "another run is using the machine root " + root.string() + "; waiting for it to end\n"),
              1u)
        << r.err;
    EXPECT_NE(r.out.find("Output file: " + job.string()), std::string::npos) << r.out;
    errors += r.err;
  }
  EXPECT_EQ(Occurrences(errors, "put back the earlier machine root in " + root.string()), 1u) << errors;
  size_t jobs = 0;
  for (const qxdecode::Item &i : qxdecode::Decode(ReadFile(job)))
    jobs += i.kind == qxdecode::Item::Pjl && i.pjl.rfind("@PJL JOB NAME = ", 0) == 0;
  EXPECT_EQ(jobs, 1u);
  EXPECT_EQ(FileNames(dir_), std::set<std::string>{"root"});
}

// A copy of the tools that build in build/ (tools/demo.sh, render-ps.sh,
// gallery.sh) in a checkout of its own, `tree` under `dir`, with stand-ins:
// tools/install-deps.sh does nothing, and the cmake first on PATH logs the
// start and end of each step (with its parent's process id) to `log`,
// `stepSeconds` apart, and leaves in build/bin a qxtestpage, a qxdecode and
// the gallery's programs, each of which prints "printed".
struct DemoTree {
  explicit DemoTree(const fs::path &dir, const std::string &stepSeconds = "0")
      : top(dir / "tree"), log(dir / "cmake.log"), path(dir / "path") {
    fs::create_directories(top / "tools");
    fs::create_directories(path);
    for (const char *script : {"demo.sh", "render-ps.sh", "gallery.sh", "folder-rule.sh", "build-lock.sh"})
      fs::copy_file(qxtest::SourceDir() + "/tools/" + script, top / "tools" / script);
    std::ofstream(top / "tools" / "install-deps.sh") << "exit 0\n";
    const std::string bin = (top / "build" / "bin").string();
    std::ofstream(path / "cmake") << "#!/bin/sh\necho \"start $PPID\" >> '" << log.string() << "'\nsleep "
                                  << stepSeconds << "\n"
                                  << "[ -e '" << bin << "'/qxfolder ] || { mkdir -p '" << bin << "' && cp '"
                                  << QX_QXFOLDER_EXE << "' '" << bin << "'/qxfolder; }\n"
                                  << "for p in qxtestpage qxdecode qxgallery_pcl qxgallery_ps qxgallery_setup; do\n"
                                     "  [ -e '" << bin << "'/$p ] && continue\n"
                                     "  mkdir -p '" << bin << "' && t='" << bin << "'/.$p.$$ &&\n"
                                     "  printf '#!/bin/sh\\necho printed\\n' > $t && chmod 755 $t &&\n"
                                     "  mv $t '" << bin << "'/$p\n"
                                     "done\n"
                                  << "echo \"end $PPID\" >> '" << log.string() << "'\n";
    fs::permissions(path / "cmake", fs::perms(0755));
  }
  // The arguments of /usr/bin/env that run tools/`script` (the demo by
  // default) with `args`, the programs render-ps takes from the environment
  // left to build/bin.
  // The checkout is reached through `through` when given (a link to it).
  std::vector<std::string> Command(const std::vector<std::string> &args = {},
                                   const std::string &script = "demo.sh", const fs::path &through = {}) const {
    std::vector<std::string> command = {"-u", "QXDECODE", "-u", "QXFOLDER",
                                        "PATH=" + path.string() + ":" + std::getenv("PATH"), "bash",
                                        ((through.empty() ? top : through) / "tools" / script).string()};
    command.insert(command.end(), args.begin(), args.end());
    return command;
  }
  qxtest::ProgramRun Run(const std::vector<std::string> &args = {}, int timeLimitSeconds = 0) const {
    return qxtest::RunProgramAs(geteuid(), "/usr/bin/env", Command(args), timeLimitSeconds);
  }
  // Holds the build lock (a 0600 file made in build/) as another run would:
  // `fd` to close to let it go, `lock` the lock file's status.
  void HoldBuildLock(int &fd, struct stat &lock) const {
    fs::create_directories(top / "build");
    fd = open((top / "build" / ".demo-build.lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fchmod(fd, 0600), 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    ASSERT_EQ(fstat(fd, &lock), 0);
  }
  const fs::path top, log, path;
};

// Two demo runs at once on one checkout take turns at the build as well:
// both wait here for the build lock a test holds, each saying so once, and
// the build steps (a stand-in cmake that logs its start and end) of one run
// never overlap the other's.
TEST_F(MainJobArgsTest, TwoDemoRunsTakeTurnsAtTheBuild) {
  const DemoTree demo(dir_, "0.2");
  int fd = -1;
  struct stat lock {};
  ASSERT_NO_FATAL_FAILURE(demo.HoldBuildLock(fd, lock));
  std::future<qxtest::ProgramRun> runs[2];
  for (auto &run : runs) run = std::async(std::launch::async, [&] { return demo.Run(); });
  EXPECT_EQ(AwaitLockWaiters(lock, 2), 2u);
  close(fd);
  for (auto &run : runs) {
    const qxtest::ProgramRun r = run.get();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "printed\n");
    EXPECT_EQ(Occurrences(r.err, "demo.sh: another run is building in build/; waiting for it to end\n"), 1u) << r.err;
  }
  // Configure and build of one run, then of the other: each step ends
  // before the next starts, and a run's two steps follow each other.
  std::istringstream lines(ReadFile(demo.log));
  std::vector<std::string> steps;
  for (std::string line; std::getline(lines, line);) steps.push_back(line);
  ASSERT_EQ(steps.size(), 8u) << ReadFile(demo.log);
  for (size_t i = 0; i < steps.size(); i += 2) {
    EXPECT_EQ(steps[i].substr(0, 6), "start ") << ReadFile(demo.log);
    EXPECT_EQ(steps[i + 1], "end " + steps[i].substr(6)) << ReadFile(demo.log);
  }
  EXPECT_EQ(steps[0], steps[2]);
  EXPECT_EQ(steps[4], steps[6]);
}

// The build lock is a 0600 file of the caller's alone: anything else at its
// name (a FIFO, a link, a file another user holds, or could have opened to
// hold) ends the demo at once naming it, before it builds; none makes it
// wait.
TEST_F(MainJobArgsTest, WhatIsInTheWayOfTheBuildLockEndsTheDemo) {
  const bool asRoot = geteuid() == 0;
  // Another user reaches the lock to hold it.
  if (asRoot) fs::permissions(dir_, fs::perms(0755));
  const DemoTree demo(dir_);
  const fs::path build = demo.top / "build", lock = build / ".demo-build.lock", target = dir_ / "target";
  fs::create_directory(build);
  for (const fs::path &p : {demo.top, build}) fs::permissions(p, fs::perms(0755));
  auto fileOfMine = [&] {
    std::ofstream(target) << "";
    fs::permissions(target, fs::perms(0600));
  };
  // A lock file of `owner`'s with mode `mode`, held by another user (the
  // test's own when not run as root).
  std::unique_ptr<qxtest::LockHolder> holder;
  auto heldFile = [&](uid_t owner, mode_t mode) {
    return [&, owner, mode] {
      const int fd = open(lock.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(fchmod(fd, mode), 0);
      ASSERT_EQ(fchown(fd, owner, owner), 0);
      close(fd);
      holder = std::make_unique<qxtest::LockHolder>(lock.string(), 20000);
      ASSERT_TRUE(holder->held());
    };
  };
  struct Case {
    const char *name;
    bool needsRoot;
    const char *said;
    std::function<void()> plant;
  };
  const Case cases[] = {
      {"a FIFO", false, "a FIFO", [&] { ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0); }},
      {"a link to a file of the caller's", false, "a symbolic link",
       [&] {
         fileOfMine();
         fs::create_symlink(target, lock);
       }},
      {"a second name of a file of the caller's", false, "a file of yours with 2 names, not one",
       [&] {
         fileOfMine();
         fs::create_hard_link(target, lock);
       }},
      {"the caller's file left open to all by an earlier demo, held by another user", false,
       "a file of yours with mode 0644, not 0600; remove it", heldFile(geteuid(), 0644)},
      {"user 65534's file, held by her", true, "a file of user nobody (uid 65534)", heldFile(qxtest::kNobody, 0600)},
  };
  for (const Case &c : cases) {
    if (c.needsRoot && !asRoot) continue;
    SCOPED_TRACE(c.name);
    c.plant();
    const std::map<std::string, std::string> before = qxtest::TreeState(dir_);
    const qxtest::ProgramRun r = demo.Run({}, /*timeLimitSeconds=*/10);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "demo.sh: cannot lock the build through " + lock.string() + ": it is " + c.said + "\n");
    EXPECT_EQ(qxtest::TreeState(dir_), before) << "nothing built";
    holder.reset();
    fs::remove(lock);
    fs::remove(target);
  }
}

// The other tools that build in build/ take the demo's build lock too:
// render-ps building the stream decoder it lacks, and the gallery, each
// wait for the lock a test holds, saying so once, and start their build
// steps (the stand-in cmake) only once it is let go, render-ps saying then
// that it builds.
TEST_F(MainJobArgsTest, RenderPsAndTheGalleryWaitForTheBuildLock) {
  const fs::path job = dir_ / "job.prn";
  std::ofstream(job) << "a job";
  struct Case {
    const char *script, *program;
    std::vector<std::string> args;
    std::string building; // the line that says it builds
  };
  const Case cases[] = {{"render-ps.sh", "render-ps", {job.string(), (dir_ / "pictures").string()},
                         "render-ps: building the stream decoder and the folder tool in build/ first (the first build "
                         "takes minutes)\n"},
                        {"gallery.sh", "gallery.sh", {}, ""}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.script);
    const DemoTree tree(dir_ / c.script);
    // Ghostscript's stand-in draws one page.
    std::ofstream(tree.path / "gs") << "#!/bin/sh\n: > page-1.png\n";
    fs::permissions(tree.path / "gs", fs::perms(0755));
    int fd = -1;
    struct stat lock {};
    ASSERT_NO_FATAL_FAILURE(tree.HoldBuildLock(fd, lock));
    std::future<qxtest::ProgramRun> run = std::async(
        std::launch::async, [&] { return qxtest::RunProgram("/usr/bin/env", tree.Command(c.args, c.script)); });
    EXPECT_EQ(AwaitLockWaiters(lock, 1), 1u);
    EXPECT_FALSE(fs::exists(tree.log)) << "a build step ran while the lock was held";
    close(fd);
    const qxtest::ProgramRun r = run.get();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, std::string(c.program) + ": another run is building in build/; waiting for it to end\n" + c.building);
    EXPECT_EQ(Occurrences(ReadFile(tree.log), "end "), 2u) << ReadFile(tree.log);
  }
}

// The line for a checkout `top` of user `owner`'s that user `caller` may
// not build in, `program` starting it: root is told to run the tool as the
// owner, anyone else how to clone a copy into ~/`clone`.
std::string OtherCheckoutLine(const std::string &program, const std::string &top, uid_t owner, uid_t caller,
                              const std::string &clone = "qx") {
  const std::string line = program + ": the checkout " + top + " belongs to " + UserText(owner) +
                           "; only its owner can build in it; ";
  if (caller == 0) return line + "run it as that user, after bash tools/install-deps.sh as root\n";
  return line + "use a copy of your own, as README.md shows: git config --global --add safe.directory " + top +
         "/.git; git clone " + top + " ~/" + clone + "\n";
}

// Every tool that builds in build/ runs only in a checkout of its caller's
// own: in another user's it ends with one line naming the checkout, its
// owner and the way on, before it installs, builds or makes anything, and
// before the demo's line for the owner's machine root at build/demo-root or
// the build lock's. So it goes for root's runs in user 65534's checkout
// (told to run it as her, install-deps.sh as root) and for hers in root's
// (told to clone a copy, into ~/qx, or ~/qx2 when she has a ~/qx already,
// ~/qx3 when she has both), the demo's with its own root and with --root
// naming a new root in a folder of the caller's.
TEST_F(MainJobArgsTest, ACheckoutOfAnotherUsersIsNamedBeforeAnythingIsInstalledOrBuilt) {
  if (geteuid() != 0) GTEST_SKIP() << "gives a checkout to another host user, which needs root";
  fs::permissions(dir_, fs::perms(0755));
  const fs::path job = dir_ / "job.prn";
  std::ofstream(job) << "a job";
  fs::permissions(job, fs::perms(0644));
  for (const auto &[owner, caller] : {std::pair{qxtest::kNobody, uid_t(0)}, std::pair{uid_t(0), qxtest::kNobody}}) {
    SCOPED_TRACE("the checkout of " + UserText(owner) + ", run by " + UserText(caller));
    const fs::path dir = dir_ / std::to_string(owner), own = dir_ / ("own" + std::to_string(caller));
    const DemoTree tree(dir);
    std::ofstream(tree.path / "gs") << "#!/bin/sh\n: > page-1.png\n";
    fs::permissions(tree.path / "gs", fs::perms(0755));
    fs::create_directories(tree.top / "build");
    qxtest::MakeRootOf(tree.top / "build" / "demo-root", owner);
    for (const fs::path &p : fs::recursive_directory_iterator(dir)) ASSERT_EQ(lchown(p.c_str(), owner, owner), 0);
    ASSERT_EQ(lchown(dir.c_str(), owner, owner), 0);
    fs::create_directory(own);
    fs::permissions(own, fs::perms(0755));
    ASSERT_EQ(lchown(own.c_str(), caller, caller), 0);
    const std::string top = fs::canonical(tree.top).string();
    // The caller's home, with ~/qx and then ~/qx2 taken for the later runs.
    const fs::path home = dir_ / ("home" + std::to_string(caller));
    fs::create_directory(home);
    ASSERT_EQ(lchown(home.c_str(), caller, caller), 0);
    const struct {
      const char *script, *program;
      std::vector<std::string> args;
    } runs[] = {{"demo.sh", "demo.sh", {}},
                {"demo.sh", "demo.sh", {"--root", (own / "root").string()}},
                {"gallery.sh", "gallery.sh", {}},
                {"render-ps.sh", "render-ps", {job.string(), (own / "pictures").string()}}};
    for (const char *taken : {"", "qx", "qx2"}) {
      if (*taken) fs::create_directory(home / taken);
      const std::string clone = *taken == 0 ? "qx" : std::string(taken) == "qx" ? "qx2" : "qx3";
      for (const auto &run : runs) {
        SCOPED_TRACE(std::string(run.script) + (run.args.empty() ? "" : " " + run.args[0]) + ", ~/" + taken +
                     " taken");
        const std::map<std::string, std::string> before = qxtest::TreeState(dir_);
        std::vector<std::string> command = tree.Command(run.args, run.script);
        command.insert(command.begin() + 4, "HOME=" + home.string());
        const qxtest::ProgramRun r = qxtest::RunProgramAs(caller, "/usr/bin/env", command);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, OtherCheckoutLine(run.program, top, owner, caller, clone));
        EXPECT_EQ(qxtest::TreeState(dir_), before) << "nothing installed, built or made";
      }
    }
  }
}

// A checkout is judged by its real folder, not by the link it is reached
// through: user 65534's checkout reached through root's link in a 0755
// folder of root's ends root's demo (its root in her checkout or in a new
// folder of root's) with the line naming her checkout by its real folder,
// before anything is installed, built or made, while her own
// run of the demo through that link goes on and prints.
TEST_F(MainJobArgsTest, ACheckoutIsJudgedByItsRealFolderNotTheLinkItIsReachedThrough) {
  if (geteuid() != 0) GTEST_SKIP() << "gives a checkout to another host user, which needs root";
  const uid_t her = qxtest::kNobody;
  fs::permissions(dir_, fs::perms(0755));
  const fs::path hers = dir_ / "hers", link = dir_ / "checkout";
  fs::create_directory(hers);
  const DemoTree tree(hers);
  // Her folders are hers alone whatever the umask: her group holds others.
  for (const fs::path &p : fs::recursive_directory_iterator(hers)) {
    if (fs::is_directory(fs::symlink_status(p))) fs::permissions(p, fs::perms::group_write, fs::perm_options::remove);
    ASSERT_EQ(lchown(p.c_str(), her, her), 0);
  }
  fs::permissions(hers, fs::perms(0755));
  ASSERT_EQ(lchown(hers.c_str(), her, her), 0);
  fs::create_symlink(tree.top, link);
  const std::string top = fs::canonical(tree.top).string();
  // Root's runs: with the root in her checkout, and in a new folder of root's.
  const fs::path mine = dir_ / "mine";
  fs::create_directory(mine);
  for (const std::vector<std::string> &args : {std::vector<std::string>{}, {"--root", (mine / "root").string()}}) {
    SCOPED_TRACE("root's run" + (args.empty() ? "" : " with --root " + args[1]));
    const std::map<std::string, std::string> before = qxtest::TreeState(dir_);
    const qxtest::ProgramRun r = qxtest::RunProgramAs(0, "/usr/bin/env", tree.Command(args, "demo.sh", link));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, OtherCheckoutLine("demo.sh", top, her, 0));
    EXPECT_EQ(qxtest::TreeState(dir_), before) << "nothing installed, built or made";
  }
  {
    SCOPED_TRACE("her run");
    const qxtest::ProgramRun r = qxtest::RunProgramAs(her, "/usr/bin/env", tree.Command({}, "demo.sh", link));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "printed\n");
    EXPECT_EQ(Occurrences(ReadFile(tree.log), "end "), 2u) << ReadFile(tree.log);
  }
}

// A root below a folder where users other than the caller and root may
// rename what it holds (another user's, one others may write without the
// sticky bit, one a group of others may write, one whose ACL lets another
// user or such a group write; on the way through links too) or through
// another user's link ends the demo with one line before it installs,
// builds or makes anything; below folders only the caller and root can
// change (an ACL that lets another user only read changes nothing), or at
// the caller's link to a folder of hers, it goes on, making build/ 0755 and
// its lock 0600 whatever the umask.
TEST_F(MainJobArgsTest, ARootBelowAFolderOthersMayRenameInIsRefused) {
  const bool asRoot = geteuid() == 0;
  const DemoTree demo(dir_);
  enum Way { kIn, kThroughLink, kLinkIsRoot };
  struct Case {
    std::string name;
    qxtest::FolderAboveCase folder; // the folder the root is made in, or the root itself (kLinkIsRoot)
    Way way;
    uid_t linkOwner;      // of the link, for kThroughLink and kLinkIsRoot
    const char *refused;  // "folder", "link" or nullptr: what is named, or the demo goes on
  };
  const uid_t me = geteuid();
  const qxtest::FolderAboveCase open{"", 0777, qxtest::kCaller, qxtest::kCaller, false},
      closed{"", 0755, qxtest::kCaller, qxtest::kCaller, true};
  std::vector<Case> cases;
  for (const qxtest::FolderAboveCase &c : qxtest::FoldersAboveCases())
    cases.push_back({c.name, c, kIn, me, c.usable ? nullptr : "folder"});
  cases.push_back({"a link of the caller's to a 0777 folder", open, kThroughLink, me, "folder"});
  if (asRoot) cases.push_back({"a link of user 65534's to a 0755 folder", closed, kThroughLink, qxtest::kNobody, "link"});
  cases.push_back({"a link of the caller's to a 0755 folder", closed, kThroughLink, me, nullptr});
  cases.push_back({"the root a link of the caller's to her empty folder", closed, kLinkIsRoot, me, nullptr});
  int index = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir_ / ("folder" + std::to_string(++index)), link = dir_ / ("link" + std::to_string(index));
    qxtest::MakeFolderAbove(folder, c.folder);
    fs::path root = folder / "root";
    if (c.way != kIn) {
      fs::create_symlink(folder.filename(), link);
      ASSERT_EQ(lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
      root = c.way == kLinkIsRoot ? link : link / "root";
    }
    const std::map<std::string, std::string> before = qxtest::TreeState(dir_);
    const mode_t umaskBefore = umask(077);
    const qxtest::ProgramRun r = demo.Run({"--root", root.string()});
    umask(umaskBefore);
    if (c.refused) {
      const fs::path named = std::string(c.refused) == "link" ? link : folder;
      struct stat st;
      ASSERT_EQ(lstat(named.c_str(), &st), 0);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, qxtest::FolderAboveRefusal("demo.sh", root.string(), named.string(), UserText(st.st_uid),
                                                  st.st_mode & 07777, named == folder ? c.folder.aclEntry : "",
                                                  named == folder ? c.folder.groupText : ""));
      EXPECT_EQ(qxtest::TreeState(dir_), before) << "nothing installed, built or made";
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, "printed\n");
      struct stat st;
      ASSERT_EQ(lstat((demo.top / "build").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0755u);
      ASSERT_EQ(lstat((demo.top / "build" / ".demo-build.lock").c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(st.st_mode & 07777, 0600u);
      EXPECT_EQ(st.st_uid, me);
      fs::remove_all(demo.top / "build");
      fs::remove(demo.log);
      if (c.way == kLinkIsRoot) {
        EXPECT_EQ(fs::read_symlink(link), folder.filename());
        EXPECT_TRUE(fs::is_empty(folder));
      }
    }
  }
}

// Root's demo on an ordinary user's root in her home (a 0755 folder of
// hers), or at her link in a folder anyone may write, is told whose the root
// is before the folders above it are looked at (the folder rule would name
// her home, inviting root to take it); nothing changes.
TEST_F(MainJobArgsTest, TheDemoNamesTheOwnerOfAnotherUsersRootBeforeTheFoldersAboveIt) {
  if (geteuid() != 0) GTEST_SKIP() << "gives a root and a link to another host user, which needs root";
  const DemoTree demo(dir_);
  const fs::path home = dir_ / "home", shared = dir_ / "shared", mine = dir_ / "mine";
  fs::create_directory(home);
  fs::permissions(home, fs::perms(0755));
  ASSERT_EQ(chown(home.c_str(), qxtest::kNobody, qxtest::kNobody), 0);
  qxtest::MakeRootOf(home / "root", qxtest::kNobody);
  fs::create_directory(mine);
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms(01777));
  fs::create_symlink(mine, shared / "root");
  ASSERT_EQ(lchown((shared / "root").c_str(), qxtest::kNobody, qxtest::kNobody), 0);
  for (const fs::path &root : {home / "root", shared / "root"}) {
    SCOPED_TRACE(root);
    const std::map<std::string, std::string> before = qxtest::TreeState(dir_);
    const qxtest::ProgramRun r = demo.Run({"--root", root.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, qxtest::OwnerRefusal("demo.sh", root.string(), UserText(qxtest::kNobody)));
    EXPECT_EQ(qxtest::TreeState(dir_), before);
  }
}

// An ordinary user's demo in a user namespace of her own (unshare -r), in a
// checkout of hers below folders where it works on the host: there the
// host's root shows as the overflow uid, which counts as root's, so / and
// the other folders of root's above it keep the demo going.
TEST_F(MainJobArgsTest, TheDemoWorksForAnOrdinaryUserInAUserNamespaceOfHerOwn) {
  const uid_t user = qxtest::OtherUser();
  const fs::path hers = dir_ / "hers";
  fs::create_directory(hers);
  const DemoTree demo(hers);
  if (user != geteuid()) {
    fs::permissions(dir_, fs::perms(0755));
    ASSERT_EQ(lchown(hers.c_str(), user, user), 0);
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(hers))
      ASSERT_EQ(lchown(e.path().c_str(), user, user), 0) << e.path();
  }
  const qxtest::ProgramRun probe = qxtest::RunProgramAs(user, "/usr/bin/unshare", {"-r", "true"});
  if (probe.status != 0) GTEST_SKIP() << "this host gives an ordinary user no user namespace: " << probe.err;
  std::vector<std::string> command = {"-r", "/usr/bin/env"};
  for (const std::string &arg : demo.Command()) command.push_back(arg);
  const qxtest::ProgramRun r = qxtest::RunProgramAs(user, "/usr/bin/unshare", command);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "printed\n");
}

// A leftover of a stopped run that this run may not remove (here the run's
// own, which it may not change) is named, and the run ends before installing
// anything.
TEST_F(MainJobArgsTest, ALeftoverThatCannotBeRemovedIsNamed) {
  const fs::path root = dir_ / "root", dropped = dir_ / ".root.dropped";
  fs::create_directories(dropped / "Windows");
  std::ofstream(dropped / "Windows" / "WIN.INI") << "the user's";
  // As root, the run is user 65534's, in a folder it may write, on her own
  // leftover: root's permissions would not keep root from removing it.
  const uid_t user = geteuid() == 0 ? qxtest::kNobody : geteuid();
  if (user != geteuid()) {
    fs::permissions(dir_, fs::perms(01777));
    for (const fs::path &p : {dropped, dropped / "Windows", dropped / "Windows" / "WIN.INI"})
      ASSERT_EQ(lchown(p.c_str(), user, user), 0);
  }
  fs::permissions(dropped / "Windows", fs::perms(0555));
  const qxtest::ProgramRun r = qxtest::RunProgramAs(user, QX_QXTESTPAGE_EXE, {"--root", root.string()});
  fs::permissions(dropped / "Windows", fs::perms(0755));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("cannot remove the earlier machine root in " + dropped.string() +
                       ": Permission denied"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(ReadFile(dropped / "Windows" / "WIN.INI"), "the user's");
  EXPECT_FALSE(fs::exists(root));
}

// A host whose filter refuses the rename which never replaces a name
// (renameat2, "not permitted") gets no other rename: the run says what it
// could not move and why, and the earlier root stays as it was.
TEST_F(MainJobArgsTest, AnEarlierRootTheHostWillNotRenameSafelyIsNamedAndKept) {
#if defined(__x86_64__)
  constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
  GTEST_SKIP() << "no seccomp filter written for this processor";
  constexpr unsigned kArch = 0;
#endif
  const fs::path root = dir_ / "root";
  qxtest::MakeRootOf(root, geteuid());
  const std::map<std::string, std::string> before = qxtest::TreeState(root);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // renameat2 answers EPERM; every other call goes through.
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | unsigned(EPERM)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog filter{sizeof program / sizeof *program, program};
    dup2(out[1], 2);
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0)
      _exit(99);
    execl(QX_QXTESTPAGE_EXE, QX_QXTESTPAGE_EXE, "--root", root.c_str(), (char *)nullptr);
    _exit(98);
  }
  close(out[1]);
  std::string err;
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) err.append(buffer, size_t(n));
  close(out[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << err;
  EXPECT_NE(err.find("qxtestpage: cannot move the earlier machine root " + root.string() +
                     ": the host refused the rename that never replaces a name taken meanwhile (renameat2 with "
                     "RENAME_NOREPLACE: Operation not permitted), and no other is safe; move or remove it yourself, "
                     "or give another folder with --root DIR\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(qxtest::TreeState(root), before);
  EXPECT_FALSE(fs::exists(dir_ / ".root.earlier"));
}

// Another host user's root ends the run, and the demo that runs it, before
// they lock, move or make anything: the demo before it installs or builds.
TEST_F(MainJobArgsTest, AnotherUsersRootIsRefusedBeforeAnythingChanges) {
  if (geteuid() != 0) GTEST_SKIP() << "runs as another host user, which needs root";
  qxtest::ExpectOtherUsersRootsRefused(dir_, "qxtestpage", [](const qxtest::OtherUsersRoot &c, const std::string &root) {
    return qxtest::RunProgramAs(c.caller, QX_QXTESTPAGE_EXE, {"--root", root, "--pages", "2"});
  });
  // The demo alone in a copy of the tree, the caller's: had it gone on, it
  // would have failed at once for want of tools/install-deps.sh there.
  qxtest::ScratchFolder tree("qxdemo");
  fs::create_directories(fs::path(tree.path()) / "tools");
  for (const char *script : {"demo.sh", "folder-rule.sh", "build-lock.sh"})
    fs::copy_file(qxtest::SourceDir() + "/tools/" + script, tree.path() + "/tools/" + script);
  for (const char *folder : {"", "/tools"}) fs::permissions(tree.path() + folder, fs::perms(0755));
  qxtest::ExpectOtherUsersRootsRefused(dir_, "demo.sh", [&](const qxtest::OtherUsersRoot &c, const std::string &root) {
    EXPECT_EQ(lchown(tree.path().c_str(), c.caller, c.caller), 0);
    return qxtest::RunProgramAs(c.caller, "/bin/bash", {tree.path() + "/tools/demo.sh", "--root", root});
  });
}

// A new root in a folder anyone may write, made under umask 000 while
// another user lies in wait to put a folder of hers into it: the run either
// prints with every entry of the root the caller's or is refused with one
// line.
TEST_F(MainJobArgsTest, ANewRootIsTheCallersFromTheMomentItIsMade) {
  if (geteuid() != 0) GTEST_SKIP() << "runs another host user beside the main job, which needs root";
  fs::permissions(dir_, fs::perms(01777));
  const fs::path root = dir_ / "root";
  qxtest::WindowsPlanter planter(dir_, "root");
  ASSERT_TRUE(planter.watching());
  const mode_t umaskBefore = umask(0);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    qxtest::ExpectRootWholeOrRefused(Run({"--root", root.string()}), root);
    fs::remove_all(root);
  }
  umask(umaskBefore);
}

// What a stopped run of another user's left beside the root is not used:
// the run ends naming it, before it locks or moves anything.
TEST_F(MainJobArgsTest, AnotherUsersLeftoverBesideTheRootIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "runs as another host user, which needs root";
  fs::permissions(dir_, fs::perms(01777));
  const fs::path root = dir_ / "root";
  struct Leftover {
    const char *name, *what;
  };
  for (const Leftover &l : {Leftover{".root.earlier", "the earlier machine root a stopped run left in "},
                            Leftover{".root.dropped", "the machine root a stopped run was removing in "}}) {
    for (const qxtest::OtherUsersRoot &c : qxtest::OtherUsersRoots()) {
      if (c.loosened) continue;
      SCOPED_TRACE(std::string(l.name) + ", " + c.name);
      qxtest::MakeRootOf(root, c.caller);
      qxtest::MakeRootOf(dir_ / l.name, c.owner);
      const std::map<std::string, std::string> before = qxtest::TreeState(dir_);
      const qxtest::ProgramRun r = qxtest::RunProgramAs(c.caller, QX_QXTESTPAGE_EXE, {"--root", root.string()});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "qxtestpage: " + std::string(l.what) + (dir_ / l.name).string() + " belongs to " +
                           c.ownerText + "; only its owner can use it; give a folder of your own with --root DIR\n");
      EXPECT_EQ(qxtest::TreeState(dir_), before);
      fs::remove_all(root);
      fs::remove_all(dir_ / l.name);
    }
  }
}

// Only a regular file of the run's own user is locked beside the root, in a
// folder anyone may write: anything else at the lock's name ends the run at
// once, naming it, where it would hang (a FIFO, another user's file that
// user holds) or lock through a link.
TEST_F(MainJobArgsTest, WhatIsInTheWayOfTheRootsLockEndsTheRun) {
  const fs::path root = dir_ / "root", lock = dir_ / ".root.lock", target = dir_ / "target";
  const bool asRoot = geteuid() == 0;
  if (asRoot) fs::permissions(dir_, fs::perms(01777));
  struct Case {
    const char *name;
    bool needsRoot;
    uid_t caller;
    const char *said;
    std::function<void()> plant;
  };
  // A lock file of `owner`'s with mode `mode`, held by this test.
  int held = -1;
  auto heldFile = [&](uid_t owner, mode_t mode) {
    return [&held, &lock, owner, mode] {
      held = open(lock.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
      ASSERT_GE(held, 0);
      ASSERT_EQ(fchmod(held, mode), 0);
      ASSERT_EQ(fchown(held, owner, owner), 0);
      ASSERT_EQ(flock(held, LOCK_EX), 0);
    };
  };
  const Case cases[] = {
      {"a FIFO", false, geteuid(), "a FIFO", [&] { ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0); }},
      {"a link to a file of the run's own", false, geteuid(), "a symbolic link",
       [&] {
         std::ofstream(target) << "";
         fs::create_symlink(target, lock);
       }},
      {"user 65534's file, root's run", true, 0, "a file of user nobody (uid 65534)", heldFile(qxtest::kNobody, 0644)},
      {"root's file open to all, user 65534's run", true, qxtest::kNobody, "a file of user root (uid 0)",
       heldFile(0, 0644)},
      {"root's file closed to others, user 65534's run", true, qxtest::kNobody, "a file of user root (uid 0)",
       heldFile(0, 0600)},
  };
  for (const Case &c : cases) {
    if (c.needsRoot && !asRoot) continue;
    SCOPED_TRACE(c.name);
    c.plant();
    const std::map<std::string, std::string> before = qxtest::TreeState(dir_);
    const qxtest::ProgramRun r =
        qxtest::RunProgramAs(c.caller, QX_QXTESTPAGE_EXE, {"--root", root.string()}, /*timeLimitSeconds=*/20);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "qxtestpage: cannot lock the machine root through " + lock.string() + ": it is " + c.said + "\n");
    EXPECT_EQ(qxtest::TreeState(dir_), before);
    if (held >= 0) close(held);
    held = -1;
    fs::remove(lock);
    fs::remove(target);
  }
}

} // namespace

// Missing folders above a new root are made 0755 whatever the umask, the
// lock's folder among them, so that the rule they must pass holds for the
// next run too.
TEST_F(MainJobArgsTest, MissingFoldersAboveANewRootAre0755WhateverTheUmask) {
  const fs::path root = dir_ / "a" / "b" / "c" / "root";
  const mode_t umaskBefore = umask(0);
  const qxtest::ProgramRun r = Run({"--root", root.string()});
  umask(umaskBefore);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_regular_file(root / "PrinterOutput" / "Varnoth QX-C3500 PCL.prn"));
  for (const fs::path &folder : {dir_ / "a", dir_ / "a" / "b", dir_ / "a" / "b" / "c"}) {
    struct stat st{};
    ASSERT_EQ(lstat(folder.c_str(), &st), 0) << folder;
    EXPECT_EQ(st.st_mode & 07777, 0755u) << folder;
  }
}

// The caller's own link at the root's name is followed, run after run: the
// root is made anew where it leads, its lock beside that folder, and the
// link stays as it was.
TEST_F(MainJobArgsTest, TheCallersLinkAtTheRootsNameIsFollowedAndKept) {
  const fs::path link = dir_ / "link", target = dir_ / "folders" / "target";
  fs::create_directories(target);
  fs::create_symlink(target, link);
  struct stat before{};
  ASSERT_EQ(lstat(link.c_str(), &before), 0);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const qxtest::ProgramRun r = Run({"--root", link.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Output file: " + (target / "PrinterOutput" / "Varnoth QX-C3500 PCL.prn").string()),
              std::string::npos)
        << r.out;
    struct stat now{};
    ASSERT_EQ(lstat(link.c_str(), &now), 0);
    EXPECT_TRUE(S_ISLNK(now.st_mode));
    EXPECT_EQ(now.st_ino, before.st_ino);
    EXPECT_EQ(fs::read_symlink(link), target);
    EXPECT_TRUE(fs::is_regular_file(target / "PrinterOutput" / "Varnoth QX-C3500 PCL.prn"));
    EXPECT_EQ(FileNames(target.parent_path()), std::set<std::string>{"target"});
  }
}

// A root below a folder others may rename in ends the run with one line
// naming that folder, before it locks, moves or makes anything.
TEST_F(MainJobArgsTest, ARootBelowAFolderOthersMayRenameInIsRefusedBeforeAnythingChanges) {
  qxtest::ExpectRootsBelowFoldersOthersRenameInRefused(dir_, "qxtestpage", [](const std::string &root) {
    return qxtest::RunProgram(QX_QXTESTPAGE_EXE, {"--root", root});
  });
}

// Root's runs at its own link whose chain goes through user 65534's link in
// a folder anyone may write, and at its link to her folder: qxtestpage and
// the demo end with the owner's line, the root named where the caller's
// links lead (her link, her folder) and then the link, before anything is
// made or changed, in her folder or in the caller's folder her link leads to.
TEST_F(MainJobArgsTest, AChainOfLinksAtTheRootsNameThroughAnotherUsersLinkIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "gives a link and a folder to another host user, which needs root";
  const DemoTree demo(dir_);
  const fs::path shared = dir_ / "shared", mine = dir_ / "mine", hersLink = shared / "hers",
                 hersFolder = dir_ / "hersfolder", chain = dir_ / "chain", toHers = dir_ / "tohers";
  fs::create_directories(mine / "Windows");
  std::ofstream(mine / "Windows" / "WIN.INI") << "[windows]\n";
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms(01777));
  fs::create_directory(hersFolder);
  ASSERT_EQ(chown(hersFolder.c_str(), qxtest::kNobody, qxtest::kNobody), 0);
  fs::create_symlink(mine, hersLink);
  ASSERT_EQ(lchown(hersLink.c_str(), qxtest::kNobody, qxtest::kNobody), 0);
  fs::create_symlink(hersLink, chain);
  fs::create_symlink(hersFolder, toHers);
  const struct {
    fs::path link, leadsTo;
  } cases[] = {{chain, hersLink}, {toHers, hersFolder}};
  for (const auto &c : cases) {
    const std::string rootText = c.leadsTo.string() + " (where your link " + c.link.string() + " leads)";
    for (const char *program : {"qxtestpage", "demo.sh"}) {
      SCOPED_TRACE(std::string(program) + ", " + c.link.string());
      const std::map<std::string, std::string> before = qxtest::TreeState(dir_);
      const qxtest::ProgramRun r = std::string(program) == "demo.sh" ? demo.Run({"--root", c.link.string()})
                                                                     : Run({"--root", c.link.string()});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, qxtest::OwnerRefusal(program, rootText, UserText(qxtest::kNobody)));
      EXPECT_EQ(qxtest::TreeState(dir_), before);
    }
  }
}

// User 65534's runs of qxtestpage and of the demo on chains of links at the
// root's name that pass through links of root's reach the same answer: her
// link through two links of root's (in a 0755 folder of root's, the second
// named relatively) to a folder of hers is used; through root's link to root's folder, or on to a
// third user's link, the owner's line names that owner (the demo's line
// names the first thing on the way that is neither her link nor root's,
// then her link); through root's link in a 0777 folder of root's, the
// folder's line names that folder; root's own link at the root's name is
// root's. Nothing is made or changed where a run is refused.
TEST_F(MainJobArgsTest, ChainsThroughRootsLinksAreJudgedAlikeByTheDemoAndQxtestpage) {
  if (geteuid() != 0) GTEST_SKIP() << "needs links of root's in a chain of another host user's, which needs root";
  const uid_t her = qxtest::kNobody, third = 4242;
  fs::permissions(dir_, fs::perms(0755));
  const fs::path hers = dir_ / "hers", roots = dir_ / "roots", open = dir_ / "open", rootsFolder = dir_ / "rootsfolder";
  for (const fs::path &p : {hers, roots, open, rootsFolder}) {
    fs::create_directory(p);
    fs::permissions(p, fs::perms(p == open ? 0777 : 0755));
  }
  ASSERT_EQ(chown(hers.c_str(), her, her), 0);
  const fs::path demoDir = dir_ / "demo";
  fs::create_directory(demoDir);
  const DemoTree demo(demoDir);
  for (const fs::path &p : fs::recursive_directory_iterator(demoDir)) ASSERT_EQ(lchown(p.c_str(), her, her), 0);
  ASSERT_EQ(chown(demoDir.c_str(), her, her), 0);
  // A link at `at` to `to` of user `owner`'s; a folder of hers at `at`.
  auto link = [](const fs::path &to, const fs::path &at, uid_t owner) {
    fs::create_symlink(to, at);
    ASSERT_EQ(lchown(at.c_str(), owner, owner), 0);
  };
  auto folderOfHers = [her](const fs::path &at) {
    fs::create_directory(at);
    fs::permissions(at, fs::perms(0755));
    ASSERT_EQ(chown(at.c_str(), her, her), 0);
  };
  enum Answer { kUsed, kOwner, kFolder };
  struct Case {
    const char *name;
    fs::path root;
    Answer answer;
    fs::path named; // kUsed: the folder used; kOwner: what the demo names; kFolder: the folder named
    uid_t owner;    // kOwner: whose
  };
  const Case cases[] = {
      {"her link through two links of root's to her folder", hers / "l2", kUsed, hers / "f2", her},
      {"her link to root's link to root's folder", hers / "l3", kOwner, rootsFolder, 0},
      {"her link to root's link to a third user's link to her folder", hers / "l4", kOwner, roots / "t4", third},
      {"her link to root's link in a 0777 folder of root's to her folder", hers / "l5", kFolder, open, 0},
      {"root's link at the root's name to her folder", roots / "r6", kOwner, roots / "r6", 0},
  };
  for (const char *f : {"f2", "f4", "f5", "f6"}) folderOfHers(hers / f);
  link(roots / "r2", hers / "l2", her);
  link("r2b", roots / "r2", 0);
  link(hers / "f2", roots / "r2b", 0);
  link(roots / "r3", hers / "l3", her);
  link(rootsFolder, roots / "r3", 0);
  link(roots / "r4", hers / "l4", her);
  link(roots / "t4", roots / "r4", 0);
  link(hers / "f4", roots / "t4", third);
  link(open / "r5", hers / "l5", her);
  link(hers / "f5", open / "r5", 0);
  link(hers / "f6", roots / "r6", 0);
  for (const Case &c : cases) {
    for (const char *program : {"qxtestpage", "demo.sh"}) {
      SCOPED_TRACE(std::string(program) + ", " + c.name);
      const bool isDemo = std::string(program) == "demo.sh";
      const std::map<std::string, std::string> before = qxtest::TreeState(dir_);
      const qxtest::ProgramRun r =
          isDemo ? qxtest::RunProgramAs(her, "/usr/bin/env", demo.Command({"--root", c.root.string()}))
                 : qxtest::RunProgramAs(her, QX_QXTESTPAGE_EXE, {"--root", c.root.string()});
      if (c.answer == kUsed) {
        EXPECT_EQ(r.status, 0) << r.err;
        if (isDemo) EXPECT_EQ(r.out, "printed\n");
        else EXPECT_NE(r.out.find("Output file: " + (c.named / "PrinterOutput" / "Varnoth QX-C3500 PCL.prn").string()),
                       std::string::npos)
            << r.out;
        continue;
      }
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(qxtest::TreeState(dir_), before);
      if (c.answer == kFolder) {
        EXPECT_EQ(r.err, qxtest::FolderAboveRefusal(program, c.root.string(), c.named.string(), UserText(0), 0777));
      } else {
        const std::string text =
            c.named == c.root ? c.root.string() : c.named.string() + " (where your link " + c.root.string() + " leads)";
        EXPECT_EQ(r.err, qxtest::OwnerRefusal(program, text, UserText(c.owner)));
      }
    }
  }
}

// A root 80 folders deep is made and printed on; a loop of links at the
// root's name ends the run with one line naming the root and the loop.
TEST_F(MainJobArgsTest, ADeepRootWorksAndALoopOfLinksAtItsNameIsNamed) {
  fs::path deep = dir_ / "deep";
  for (int i = 0; i < 80; ++i) deep /= "d";
  qxtest::ProgramRun r = Run({"--root", deep.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_regular_file(deep / "PrinterOutput" / "Varnoth QX-C3500 PCL.prn"));
  const fs::path loop = dir_ / "loop";
  fs::create_symlink(loop, loop);
  const std::map<std::string, std::string> before = qxtest::TreeState(dir_);
  r = Run({"--root", loop.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "qxtestpage: the machine root " + loop.string() +
                       " is reached through a loop of links (or more than 40 links); give a folder of your own "
                       "with --root DIR\n");
  EXPECT_EQ(qxtest::TreeState(dir_), before);
}

// A loop of links at the root's name, or above it, a file where a folder
// above the root must be, and a file at the root's name (or where the
// caller's link there leads, which is named where it is) end the demo as
// they end qxtestpage, with the same line and status, before the demo
// installs or builds anything; nothing is made.
TEST_F(MainJobArgsTest, TheDemoEndsALoopOfLinksOrAFileOnTheWayAsQxtestpageDoesBeforeItBuilds) {
  const DemoTree demo(dir_ / "demo");
  const fs::path loop = dir_ / "loop", file = dir_ / "file", link = dir_ / "tofile";
  fs::create_symlink(loop, loop);
  std::ofstream(file) << "kept";
  fs::create_symlink("file", link);
  const std::string loopLine = " is reached through a loop of links (or more than 40 links); give a folder of your own "
                               "with --root DIR\n",
                    fileLine = " cannot be made: " + file.string() +
                               " is in the way, a file where a folder must be; give another folder with --root DIR\n",
                    notAFolder = fs::canonical(file).string() + " is not a folder; give an empty or new folder\n";
  const struct {
    fs::path root;
    std::string err; // after "PROGRAM: "
    int status;
  } cases[] = {{loop, "the machine root " + loop.string() + loopLine, 1},
               {loop / "a" / "root", "the machine root " + (loop / "a" / "root").string() + loopLine, 1},
               {file / "a" / "root", "the machine root " + (file / "a" / "root").string() + fileLine, 1},
               {file, notAFolder, 2},
               {link, notAFolder, 2}};
  for (const auto &c : cases) {
    for (const char *program : {"qxtestpage", "demo.sh"}) {
      SCOPED_TRACE(std::string(program) + ", " + c.root.string());
      const std::map<std::string, std::string> before = qxtest::TreeState(dir_);
      const qxtest::ProgramRun r = std::string(program) == "demo.sh" ? demo.Run({"--root", c.root.string()})
                                                                     : Run({"--root", c.root.string()});
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, std::string(program) + ": " + c.err);
      EXPECT_EQ(qxtest::TreeState(dir_), before) << "nothing installed, built or made";
    }
  }
}

// A root path is taken as the platform takes it, its ".." by name: with
// afile a file, F/afile/../rZ is F/rZ, which qxtestpage makes and the demo
// goes on to.
TEST_F(MainJobArgsTest, TheDemoTakesARootThroughAFileAsQxtestpageDoesBeforeItBuilds) {
  const DemoTree demo(dir_ / "demo");
  const fs::path folder = dir_ / "F", file = folder / "afile";
  fs::create_directory(folder);
  std::ofstream(file) << "kept";
  const std::string dotDot = (file / ".." / "rZ").string();
  {
    SCOPED_TRACE("demo.sh, " + dotDot);
    const qxtest::ProgramRun r = demo.Run({"--root", dotDot});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "printed\n");
  }
  {
    SCOPED_TRACE("qxtestpage, " + dotDot);
    const qxtest::ProgramRun r = Run({"--root", dotDot});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_regular_file(folder / "rZ" / "PrinterOutput" / "Varnoth QX-C3500 PCL.prn"));
    EXPECT_EQ(ReadFile(file), "kept");
  }
}

// Below each folder of the cases that keeps a root usable (among them, for
// a run as root, a folder of a group holding another user whose ACL gives
// the caller alone write, its mode showing 0775), qxtestpage makes the root
// and prints.
TEST_F(MainJobArgsTest, ARootBelowAFolderOnlyTheCallerAndRootCanChangeIsUsed) {
  int index = 0;
  for (const qxtest::FolderAboveCase &c : qxtest::FoldersAboveCases()) {
    if (!c.usable) continue;
    SCOPED_TRACE(c.name);
    const fs::path above = dir_ / ("above" + std::to_string(++index)), root = above / "root";
    qxtest::MakeFolderAbove(above, c);
    const qxtest::ProgramRun r = Run({"--root", root.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_regular_file(root / "PrinterOutput" / "Varnoth QX-C3500 PCL.prn"));
  }
}

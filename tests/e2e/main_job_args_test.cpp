// The main job's command line, run as the program a person runs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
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

// tools/render-ps.sh on FILE, the pictures going to FOLDER when one is given.
qxtest::ProgramRun RenderPs(const fs::path &file, const fs::path &folder = {}) {
  std::vector<std::string> args = {"QXDECODE=" QX_QXDECODE_EXE, "bash", qxtest::SourceDir() + "/tools/render-ps.sh",
                                    "-r", "20", file.string()};
  if (!folder.empty()) args.push_back(folder.string());
  return qxtest::RunProgram("/usr/bin/env", args);
}

// The pictures of the test page's two pages, each named in the run's output
// and holding the page's ink, and no third.
void ExpectTwoPagesDrawn(const fs::path &folder, const std::string &name, const qxtest::ProgramRun &r) {
  for (int page = 1; page <= 2; ++page) {
    SCOPED_TRACE(page);
    const fs::path png = folder / (name + "-" + std::to_string(page) + ".png");
    EXPECT_NE(r.out.find("Page " + std::to_string(page) + ": " + png.string() + "\n"), std::string::npos) << r.out;
    qxtest::GhostscriptRun::Page picture;
    ASSERT_TRUE(qxtest::ReadPng(png.string(), picture));
    size_t ink = 0;
    for (unsigned v : picture.pixels) ink += v != 0xFFFFFFu;
    EXPECT_GT(ink, picture.pixels.size() / 20);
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

TEST_F(MainJobArgsTest, ARootThatIsAFileIsRefusedAndKept) {
  const fs::path file = dir_ / "not-a-folder";
  std::ofstream(file) << "";
  qxtest::ProgramRun r = Run({"--root", file.string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("is not a folder"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_regular_file(file));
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

// Processes waiting for a flock lock on the file with this inode.
size_t LockWaiters(ino_t inode) {
  std::ifstream locks("/proc/locks");
  const std::string mark = ":" + std::to_string(inode) + " ";
  size_t n = 0;
  for (std::string line; std::getline(locks, line);)
    n += line.find("-> FLOCK") != std::string::npos && line.find(mark) != std::string::npos;
  return n;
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
  for (int i = 0; i < 3000 && LockWaiters(st.st_ino) < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(LockWaiters(st.st_ino), 2u);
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

// Two demo runs at once on one checkout take turns at the build as well:
// both wait here for the build lock a test holds, each saying so once, and
// the build steps (a stand-in cmake that logs its start and end) of one run
// never overlap the other's.
TEST_F(MainJobArgsTest, TwoDemoRunsTakeTurnsAtTheBuild) {
  const fs::path tree = dir_ / "tree", log = dir_ / "cmake.log";
  fs::create_directories(tree / "tools");
  fs::create_directories(tree / "build" / "bin");
  fs::create_directories(dir_ / "path");
  fs::copy_file(qxtest::SourceDir() + "/tools/demo.sh", tree / "tools" / "demo.sh");
  std::ofstream(tree / "tools" / "install-deps.sh") << "exit 0\n";
  std::ofstream(dir_ / "path" / "cmake") << "#!/bin/sh\necho \"start $PPID\" >> '" << log.string()
                                        << "'\nsleep 0.2\necho \"end $PPID\" >> '" << log.string() << "'\n";
  std::ofstream(tree / "build" / "bin" / "qxtestpage") << "#!/bin/sh\necho printed\n";
  fs::permissions(dir_ / "path" / "cmake", fs::perms(0755));
  fs::permissions(tree / "build" / "bin" / "qxtestpage", fs::perms(0755));
  const fs::path lock = tree / "build" / ".demo-build.lock";
  const int fd = open(lock.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  struct stat st;
  ASSERT_EQ(fstat(fd, &st), 0);
  const std::string path = "PATH=" + (dir_ / "path").string() + ":" + std::getenv("PATH");
  std::future<qxtest::ProgramRun> runs[2];
  for (auto &run : runs)
    run = std::async(std::launch::async, [&] {
      return qxtest::RunProgram("/usr/bin/env", {path, "bash", (tree / "tools" / "demo.sh").string()});
    });
  for (int i = 0; i < 3000 && LockWaiters(st.st_ino) < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(LockWaiters(st.st_ino), 2u);
  close(fd);
  for (auto &run : runs) {
    const qxtest::ProgramRun r = run.get();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "printed\n");
    EXPECT_EQ(Occurrences(r.err, "demo.sh: another run is building in build/; waiting for it to end\n"), 1u) << r.err;
  }
  // Configure and build of one run, then of the other: each step ends
  // before the next starts, and a run's two steps follow each other.
  std::istringstream lines(ReadFile(log));
  std::vector<std::string> steps;
  for (std::string line; std::getline(lines, line);) steps.push_back(line);
  ASSERT_EQ(steps.size(), 8u) << ReadFile(log);
  for (size_t i = 0; i < steps.size(); i += 2) {
    EXPECT_EQ(steps[i].substr(0, 6), "start ") << ReadFile(log);
    EXPECT_EQ(steps[i + 1], "end " + steps[i].substr(6)) << ReadFile(log);
  }
  EXPECT_EQ(steps[0], steps[2]);
  EXPECT_EQ(steps[4], steps[6]);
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

// Another host user's root ends the run, and the demo that runs it, before
// they lock, move or make anything: the demo before it installs or builds.
TEST_F(MainJobArgsTest, AnotherUsersRootIsRefusedBeforeAnythingChanges) {
  if (geteuid() != 0) GTEST_SKIP() << "runs as another host user, which needs root";
  qxtest::ExpectOtherUsersRootsRefused(dir_, "qxtestpage", [](const qxtest::OtherUsersRoot &c, const std::string &root) {
    return qxtest::RunProgramAs(c.caller, QX_QXTESTPAGE_EXE, {"--root", root, "--pages", "2"});
  });
  // The demo alone in a copy of the tree: had it gone on, it would have
  // failed at once for want of tools/install-deps.sh there.
  qxtest::ScratchFolder tree("qxdemo");
  fs::create_directories(fs::path(tree.path()) / "tools");
  fs::copy_file(qxtest::SourceDir() + "/tools/demo.sh", tree.path() + "/tools/demo.sh");
  for (const char *folder : {"", "/tools"}) fs::permissions(tree.path() + folder, fs::perms(0755));
  qxtest::ExpectOtherUsersRootsRefused(dir_, "demo.sh", [&](const qxtest::OtherUsersRoot &c, const std::string &root) {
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
                           c.ownerText + "; only its owner can use it\n");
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

// A root below a folder others may rename in ends the run with one line
// naming that folder, before it locks, moves or makes anything.
TEST_F(MainJobArgsTest, ARootBelowAFolderOthersMayRenameInIsRefusedBeforeAnythingChanges) {
  qxtest::ExpectRootsBelowFoldersOthersRenameInRefused(dir_, "qxtestpage", [](const std::string &root) {
    return qxtest::RunProgram(QX_QXTESTPAGE_EXE, {"--root", root});
  });
}

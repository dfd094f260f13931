// The installer run as a command on a fresh machine root, with a test driver
// UI library in place of the real one and a stand-in graphics driver.
#include "machine_root.h"
#include "other_users.h"
#include "test_printer.h"
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr char16_t kModel[] = u"Varnoth QX-C3500 PCL";
const std::u16string kFolder = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\";

class InstallerTest : public qxtest::MachineRootTest {
protected:
  void SetUp() override {
    MachineRootTest::SetUp();
    build_ = root().path() + "-build";
    fs::create_directories(build_ + "/lib");
    fs::copy_file(QX_SPOOLDRV_FILE, build_ + "/lib/QXPT_UI.so");
    std::ofstream(build_ + "/lib/QXPT_UM.so") << "graphics driver stand-in";
    std::ofstream(build_ + "/lib/QXPT_F00.so") << "font data stand-in";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(build_, ec);
    MachineRootTest::TearDown();
  }
  // Runs the installer command, by default into the fixture's root; its
  // output is returned, its status kept.
  std::string Install(const std::string &into = "") {
    std::string log = build_ + "/install.log";
    std::string cmd = std::string("'") + QXINSTALL_EXE + "' --root '" + (into.empty() ? root().path() : into) +
                      "' --build '" + build_ +
                      "' --source '" + qxtest::SourceDir() + "' > '" + log + "' 2>&1";
    status_ = std::system(cmd.c_str());
    std::ifstream in(log);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::vector<BYTE> Driver3(HANDLE h) {
    DWORD need = 0;
    GetPrinterDriverW(h, nullptr, 3, nullptr, 0, &need);
    std::vector<BYTE> buf(need);
    EXPECT_TRUE(GetPrinterDriverW(h, nullptr, 3, buf.data(), need, &need)) << GetLastError();
    return buf;
  }
  // An empty page printed on the printer: what its port's file holds then.
  std::string PrintPage(const char16_t *printer) {
    HDC dc = CreateDCW(u"WINSPOOL", printer, nullptr, nullptr);
    EXPECT_NE(dc, nullptr);
    if (!dc) return {};
    DOCINFOW di{sizeof(DOCINFOW), u"page", nullptr, nullptr, 0};
    EXPECT_GT(StartDocW(dc, &di), 0);
    StartPage(dc);
    EndPage(dc);
    EXPECT_GT(EndDoc(dc), 0);
    DeleteDC(dc);
    std::string file;
    for (const char16_t *c = printer; *c; ++c) file += char(*c);
    return root().readFile("PrinterOutput/" + file + ".prn");
  }
  std::string build_;
  int status_ = -1;
};

TEST_F(InstallerTest, InstallsTheDriverOfEveryModelWithItsFilesAndPrinters) {
  std::string out = Install();
  ASSERT_EQ(status_, 0) << out;
  // Rows whose file is not built are skipped with a line saying so.
  EXPECT_NE(out.find("skip C:\\Windows\\System32\\qxlmon64.dll: qxlmon64 is not built"), std::string::npos) << out;
  EXPECT_NE(out.find("skip monitor QX Language Monitor"), std::string::npos) << out;
  EXPECT_NE(out.find("placed C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXPT_UI.DLL"), std::string::npos) << out;

  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kModel), &h, nullptr)) << out;
  auto buf = Driver3(h);
  auto *d = reinterpret_cast<DRIVER_INFO_3W *>(buf.data());
  EXPECT_EQ(std::u16string(d->pName), kModel);
  EXPECT_EQ(std::u16string(d->pDriverPath), kFolder + u"QXPT_UM.DLL");
  EXPECT_EQ(std::u16string(d->pDataFile), kFolder + u"QXPT_F00.DLL");
  EXPECT_EQ(std::u16string(d->pConfigFile), kFolder + u"QXPT_UI.DLL");
  EXPECT_EQ(d->pMonitorName, nullptr);
  std::set<std::u16string> deps;
  for (LPCWSTR s = d->pDependentFiles; s && *s; s += std::char_traits<char16_t>::length(s) + 1) deps.insert(s);
  for (const char16_t *f : {u"QXPT.DAT", u"QXPT.CAP", u"QXPAPER.INI", u"QXFACT.INI", u"QXC3500.INI", u"QXR2200.INI"})
    EXPECT_TRUE(deps.count(kFolder + f)) << std::string(f, f + std::char_traits<char16_t>::length(f));
  EXPECT_FALSE(deps.count(kFolder + u"QXPT_UI.DLL"));
  for (auto &f : deps) EXPECT_NE(GetFileAttributesW(f.c_str()), INVALID_FILE_ATTRIBUTES);

  // The driver's DrvPrinterEvent ran when the printer was added.
  DWORD event = 0, type = 0, need = 0;
  EXPECT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"TestEvent"), &type, reinterpret_cast<LPBYTE>(&event), 4, &need),
            DWORD(ERROR_SUCCESS));
  EXPECT_EQ(event, DWORD(PRINTER_EVENT_INITIALIZE));

  // One printer per model of the fixture family, each on its own port.
  DWORD count = 0;
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &need, &count);
  std::vector<BYTE> pb(need);
  ASSERT_TRUE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, pb.data(), need, &need, &count));
  EXPECT_EQ(count, 3u);
  std::set<std::u16string> ports;
  for (DWORD i = 0; i < count; ++i) ports.insert(reinterpret_cast<PRINTER_INFO_2W *>(pb.data())[i].pPortName);
  EXPECT_EQ(ports.size(), count);

  // A job to the installed printer comes out in its port's file.
  DOC_INFO_1W doc{const_cast<LPWSTR>(u"page"), nullptr, const_cast<LPWSTR>(u"RAW")};
  ASSERT_NE(StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
  DWORD written = 0;
  ASSERT_TRUE(WritePrinter(h, const_cast<char *>("\x1b%-12345X@PJL\r\n"), 15, &written));
  ASSERT_TRUE(EndDocPrinter(h));
  EXPECT_EQ(root().readFile("PrinterOutput/Varnoth QX-C3500 PCL.prn"), "\x1b%-12345X@PJL\r\n");
  ClosePrinter(h);

  // The installation medium's own files beside SETUP.EXE.
  EXPECT_NE(GetFileAttributesW(u"C:\\QXSetup\\setup.ini"), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(GetFileAttributesW(u"C:\\QXSetup\\Doc\\Manual.pdf"), INVALID_FILE_ATTRIBUTES);

  // qxzlib.dll is the system's zlib.
  HMODULE z = LoadLibraryW(u"qxzlib.dll");
  ASSERT_NE(z, nullptr);
  EXPECT_NE(GetProcAddress(z, "deflateInit_"), nullptr);
  EXPECT_NE(GetProcAddress(z, "deflateEnd"), nullptr);
  auto version = reinterpret_cast<const char *(*)()>(reinterpret_cast<void *>(GetProcAddress(z, "zlibVersion")));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version()[0], '1');
  FreeLibrary(z);
}

TEST_F(InstallerTest, RunningAgainUpdatesAndKeepsThePrintersData) {
  ASSERT_EQ((Install(), status_), 0);
  qxtest::BecomeAdministrator();  // to change the printer's data
  HANDLE h = nullptr;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kModel), &h, &all));
  DWORD v = 7;
  ASSERT_EQ(SetPrinterDataW(h, const_cast<LPWSTR>(u"DeviceOption"), REG_DWORD, reinterpret_cast<LPBYTE>(&v), 4),
            DWORD(ERROR_SUCCESS));
  ClosePrinter(h);
  std::string out = Install();
  ASSERT_EQ(status_, 0) << out;
  EXPECT_NE(out.find("(updated)"), std::string::npos) << out;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kModel), &h, nullptr));
  DWORD got = 0, type, need;
  EXPECT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"DeviceOption"), &type, reinterpret_cast<LPBYTE>(&got), 4, &need),
            DWORD(ERROR_SUCCESS));
  EXPECT_EQ(got, 7u);
  ClosePrinter(h);
}

TEST_F(InstallerTest, TheRootAndItsSystemFoldersAreWritableByTheirOwnerOnlyWhateverTheUmask) {
  // Under umask 002, into a root the installer makes and over one an earlier
  // install left with group-writable folders: the root, every folder down to
  // the driver folder and the other folders it makes are 0755, the root 0700.
  const std::vector<std::string> folders = {
      "", "Windows", "Windows/System32", "Windows/System32/spool", "Windows/System32/spool/drivers",
      "Windows/System32/spool/drivers/x64", "Windows/System32/spool/drivers/x64/3", "Windows/System32/spool/PRINTERS",
      "Windows/Temp", "ProgramData", "Program Files", "Users", "PrinterOutput", "QXSetup", "QXSetup/Doc"};
  auto mode = [](const fs::path &p) { return unsigned(fs::status(p).permissions() & fs::perms::mask); };
  struct Case {
    const char *what;
    bool again;  // over a root installed before, its folders then made 0775
  } cases[] = {{"a fresh root", false}, {"over a group-writable root", true}};
  const mode_t umaskBefore = umask(002);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string into = build_ + "/root";
    fs::remove_all(into);
    if (c.again) {
      ASSERT_EQ((Install(into), status_), 0);
      for (const std::string &f : folders) fs::permissions(fs::path(into) / f, fs::perms(0775));
    }
    std::string out = Install(into);
    ASSERT_EQ(status_, 0) << out;
    // The root folder is its owner's alone; the system folders inside it are
    // writable by their owner only.
    for (const std::string &f : folders)
      EXPECT_EQ(mode(fs::path(into) / f), f.empty() ? 0700u : 0755u) << "C:/" << f;
  }
  umask(umaskBefore);
}

TEST_F(InstallerTest, PostScriptModelsGetAPrinterOnTheHostModules) {
  // Without the host's modules the PostScript printers are left out.
  std::string out = Install();
  ASSERT_EQ(status_, 0) << out;
  EXPECT_NE(out.find("skip PostScript printers: PSHOSTUI.DLL is not installed"), std::string::npos) << out;
  fs::copy_file(QX_PSHOSTUI_FILE, build_ + "/lib/pshostui.so");
  fs::copy_file(QX_PSHOSTGR_FILE, build_ + "/lib/pshostgr.so");
  out = Install();
  ASSERT_EQ(status_, 0) << out;
  const char16_t kPs[] = u"Varnoth QX-C3500 PS";
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPs), &h, nullptr)) << out;
  auto buf = Driver3(h);
  auto *d = reinterpret_cast<DRIVER_INFO_3W *>(buf.data());
  EXPECT_EQ(std::u16string(d->pDriverPath), kFolder + u"PSHOSTGR.DLL");
  EXPECT_EQ(std::u16string(d->pConfigFile), kFolder + u"PSHOSTUI.DLL");
  EXPECT_EQ(std::u16string(d->pDataFile), kFolder + u"QXPS3500.PPD");
  std::set<std::u16string> deps;
  for (LPCWSTR s = d->pDependentFiles; s && *s; s += std::char_traits<char16_t>::length(s) + 1) deps.insert(s);
  EXPECT_TRUE(deps.count(kFolder + u"QXPS3500.INI"));
  EXPECT_TRUE(deps.count(kFolder + u"QXPT.CAP"));
  EXPECT_TRUE(deps.count(kFolder + u"QXPROCJP.PS"));  // the printer-side procedures
  EXPECT_FALSE(deps.count(kFolder + u"QXC3500.INI"));  // the PCL models' files stay theirs
  // The host's printer event at the printer's addition kept its installed options.
  BYTE fk[256];
  DWORD type = 0, need = 0;
  EXPECT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"FeatureKeyword"), &type, fk, sizeof fk, &need), DWORD(ERROR_SUCCESS));
  ClosePrinter(h);
  // A page printed on it comes out as PostScript in its port's file.
  std::string prn = PrintPage(kPs);
  EXPECT_EQ(prn.rfind("%!PS-Adobe-3.0\n", 0), 0u) << prn.substr(0, 80);
  EXPECT_NE(prn.find("%%EOF"), std::string::npos);
}

TEST_F(InstallerTest, AGroupWritableBuildInstallsPluginsOnlyAdministratorsMayChange) {
  // A build made under umask 002: its modules are group-writable. Installed
  // once, then again over a root whose driver folder users were let write
  // and whose rendering plug-in a user came to own: the files and the folder
  // are administrators' again, and both plug-ins load for the page.
  for (auto [from, to] : {std::pair{QX_PSHOSTUI_FILE, "pshostui"}, {QX_PSHOSTGR_FILE, "pshostgr"},
                          {QXU_U027_FILE, "Qxu_u027"}, {QXU_P027_FILE, "Qxu_p027"}})
    fs::copy_file(from, build_ + "/lib/" + to + ".so");
  for (auto &e : fs::directory_iterator(build_ + "/lib")) fs::permissions(e.path(), fs::perms(0775));
  std::string out = Install();
  ASSERT_EQ(status_, 0) << out;
  const std::string folder = root().host("Windows/System32/spool/drivers/x64/3");
  fs::permissions(folder, fs::perms(0775));
  {
    PSID user = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(u"S-1-5-21-1004336348-1177238915-682003330-1013", &user));
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
    TOKEN_PRIVILEGES tp{1, {{{0, 0}, SE_PRIVILEGE_ENABLED}}};
    ASSERT_TRUE(LookupPrivilegeValueW(nullptr, u"SeRestorePrivilege", &tp.Privileges[0].Luid));
    PlatIdentity id;
    PlatGetIdentity(&id);
    id.isAdministrator = TRUE;
    PlatSetIdentity(&id);
    ASSERT_TRUE(AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr));
    std::u16string plugin = kFolder + u"QXU_P027.DLL";
    EXPECT_EQ(SetNamedSecurityInfoW(plugin.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, user, nullptr, nullptr,
                                    nullptr),
              DWORD(ERROR_SUCCESS));
    CloseHandle(token);
    LocalFree(user);
  }
  out = Install();
  ASSERT_EQ(status_, 0) << out;
  auto mode = [](const std::string &host) { return unsigned(fs::status(host).permissions() & fs::perms::mask); };
  EXPECT_EQ(mode(folder), 0755u);
  for (const char *file : {"PSHOSTUI.DLL", "PSHOSTGR.DLL", "QXU_U027.DLL", "QXU_P027.DLL"})
    EXPECT_EQ(mode(folder + "/" + file), 0755u) << file;
  EXPECT_EQ(mode(folder + "/QXPS3500.PPD"), 0644u);
  const char16_t kPs[] = u"Varnoth QX-C3500 PS";
  // The user-interface plug-in's section is in the DEVMODE; the rendering
  // plug-in's PJL header leads the job.
  EXPECT_GT(DocumentPropertiesW(nullptr, nullptr, const_cast<LPWSTR>(kPs), nullptr, nullptr, 0), 220 + 256);
  std::string prn = PrintPage(kPs);
  EXPECT_EQ(prn.rfind("\x1b%-12345X@PJL", 0), 0u) << prn.substr(0, 80);
  EXPECT_NE(prn.find("%!PS-Adobe-3.0"), std::string::npos);
}

TEST_F(InstallerTest, WithoutTheGraphicsDriverNoPrinterIsAdded) {
  fs::remove(build_ + "/lib/QXPT_UM.so");
  std::string out = Install();
  EXPECT_EQ(status_, 0) << out;
  EXPECT_NE(out.find("skip C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXPT_UM.DLL: QXPT_UM is not built"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("skip drivers and printers: QXPT_UM.DLL is not installed"), std::string::npos) << out;
  DWORD need = 0, count = 5;
  EXPECT_TRUE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &need, &count));
  EXPECT_EQ(count, 0u);
}

// Another host user's root is refused before anything is written there or
// beside it, whatever its modes.
TEST_F(InstallerTest, AnotherUsersRootIsRefusedBeforeAnythingIsWritten) {
  if (geteuid() != 0) GTEST_SKIP() << "runs as another host user, which needs root";
  qxtest::ScratchFolder folder("qxinstall-other");
  qxtest::ExpectOtherUsersRootsRefused(folder.path(), "qxinstall", [&](const qxtest::OtherUsersRoot &c,
                                                                       const std::string &root) {
    qxtest::ProgramRun r = qxtest::RunProgramAs(
        c.caller, QXINSTALL_EXE, {"--root", root, "--build", build_, "--source", qxtest::SourceDir()});
    EXPECT_EQ(r.out, "");
    return r;
  });
}

} // namespace

namespace {

// A new root in a folder anyone may write, made under umask 000 while another
// user lies in wait to put a folder of hers into it: the install either ends
// with every entry of the root the caller's or is refused with one line.
TEST_F(InstallerTest, ANewRootIsTheCallersFromTheMomentItIsMade) {
  if (geteuid() != 0) GTEST_SKIP() << "runs another host user beside the installer, which needs root";
  qxtest::SharedScratchFolder folder("qxinstall-shared");
  const fs::path root = fs::path(folder.path()) / "root";
  qxtest::WindowsPlanter planter(folder.path(), "root");
  ASSERT_TRUE(planter.watching());
  const mode_t umaskBefore = umask(0);
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const qxtest::ProgramRun r = qxtest::RunProgram(
        QXINSTALL_EXE, {"--root", root.string(), "--build", build_, "--source", qxtest::SourceDir()});
    qxtest::ExpectRootWholeOrRefused(r, root);
    fs::remove_all(root);
  }
  umask(umaskBefore);
}

// A link at the root's name is taken only when it and the folder it leads
// to are the caller's; another user's link to a folder of the caller's is
// refused with one line, the folder left as it was.
TEST_F(InstallerTest, ALinkAtTheRootsNameIsTakenOnlyWhenItAndItsFolderAreTheCallers) {
  qxtest::SharedScratchFolder folder("qxinstall-shared");
  const fs::path target = fs::path(folder.path()) / "target", link = fs::path(folder.path()) / "link";
  for (const bool mine : {true, false}) {
    SCOPED_TRACE(mine ? "the caller's link" : "another user's link");
    if (!mine && geteuid() != 0) continue; // giving a link away needs root
    fs::remove_all(target);
    fs::remove(link);
    fs::create_directories(target);
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    if (!mine) {
      ASSERT_EQ(lchown(link.c_str(), qxtest::AnotherHostUser(), qxtest::AnotherHostUser()), 0);
    }
    const auto before = qxtest::TreeState(target);
    const qxtest::ProgramRun r = qxtest::RunProgram(
        QXINSTALL_EXE, {"--root", link.string(), "--build", build_, "--source", qxtest::SourceDir()});
    if (mine) {
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_TRUE(fs::is_directory(target / "Windows" / "System32")) << r.out;
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, qxtest::OwnerRefusal("qxinstall", link.string(), "user nobody (uid 65534)"));
      EXPECT_EQ(qxtest::TreeState(target), before);
    }
  }
}

// The caller's link at the root's name that leads on through another
// user's link in a folder anyone may write, to a folder of the caller's, is
// refused with the owner's line naming that link; a loop of links at the
// root's name with a line naming the loop; nothing is made or changed. A
// root 80 folders deep is installed into.
TEST_F(InstallerTest, AChainThroughAnotherUsersLinkOrALoopIsRefusedAndADeepRootIsUsed) {
  qxtest::ScratchFolder folder("qxinstall-chain");
  const fs::path top = folder.path(), shared = top / "shared", mine = top / "mine", loop = top / "loop";
  fs::create_directories(mine);
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms(01777));
  fs::create_symlink(loop, loop);
  struct Case {
    fs::path root;
    std::string err;
  };
  std::vector<Case> cases = {{loop, "qxinstall: the machine root " + loop.string() +
                                        " is reached through a loop of links (or more than 40 links); give a "
                                        "folder of your own with --root DIR\n"}};
  if (geteuid() == 0) {
    const fs::path hers = shared / "hers", chain = top / "chain";
    fs::create_symlink(mine, hers);
    ASSERT_EQ(lchown(hers.c_str(), qxtest::AnotherHostUser(), qxtest::AnotherHostUser()), 0);
    fs::create_symlink(hers, chain);
    cases.push_back({chain, qxtest::OwnerRefusal("qxinstall", hers.string() + " (where your link " + chain.string() +
                                                                  " leads)",
                                                 qxtest::UserText(qxtest::AnotherHostUser()))});
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.root);
    const auto before = qxtest::TreeState(top);
    const qxtest::ProgramRun r = qxtest::RunProgram(
        QXINSTALL_EXE, {"--root", c.root.string(), "--build", build_, "--source", qxtest::SourceDir()});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(qxtest::TreeState(top), before);
  }
  fs::path deep = top / "deep";
  for (int i = 0; i < 80; ++i) deep /= "d";
  const qxtest::ProgramRun r =
      qxtest::RunProgram(QXINSTALL_EXE, {"--root", deep.string(), "--build", build_, "--source", qxtest::SourceDir()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_directory(deep / "Windows" / "System32")) << r.out;
}

// A root below a folder others may rename in is refused with one line
// naming that folder, nothing made or changed.
TEST_F(InstallerTest, ARootBelowAFolderOthersMayRenameInIsRefusedAndNothingChanges) {
  qxtest::ScratchFolder folder("qxinstall-above");
  qxtest::ExpectRootsBelowFoldersOthersRenameInRefused(folder.path(), "qxinstall", [&](const std::string &root) {
    return qxtest::RunProgram(QXINSTALL_EXE, {"--root", root, "--build", build_, "--source", qxtest::SourceDir()});
  });
}

// A root named through a missing folder and back up ("miss/..") is taken as
// the platform takes it, the name without them: below a folder others may
// rename in (user nobody's, or for an ordinary user her own 0777 folder) it
// is refused with the folder's line, nothing made there or on the way.
TEST_F(InstallerTest, ARootNamedThroughAMissingFolderAndUpIsJudgedWhereItLeads) {
  qxtest::ScratchFolder folder("qxinstall-up");
  const fs::path safe = fs::path(folder.path()) / "safe", hers = fs::path(folder.path()) / "hers";
  fs::create_directories(safe);
  fs::create_directories(hers);
  const uid_t owner = geteuid() == 0 ? qxtest::AnotherHostUser() : geteuid();
  ASSERT_EQ(chmod(hers.c_str(), owner == geteuid() ? 0777 : 0755), 0);
  ASSERT_EQ(lchown(hers.c_str(), owner, owner), 0);
  const auto before = qxtest::TreeState(folder.path());
  const std::string given = (safe / "miss" / ".." / ".." / "hers" / "in").string();
  const qxtest::ProgramRun r =
      qxtest::RunProgram(QXINSTALL_EXE, {"--root", given, "--build", build_, "--source", qxtest::SourceDir()});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(r.err, qxtest::FolderAboveRefusal("qxinstall", (hers / "in").string(), hers.string(),
                                              qxtest::UserText(owner), owner == geteuid() ? 0777 : 0755));
  EXPECT_EQ(qxtest::TreeState(folder.path()), before);
}

// A folder that holds anything but a machine root is not installed into:
// refused with one line, left as it was.
TEST_F(InstallerTest, AFolderThatIsNotAMachineRootIsRefusedAndKept) {
  qxtest::ScratchFolder folder("qxinstall-notroot");
  std::ofstream(fs::path(folder.path()) / "notes.txt") << "the user's own file";
  const auto before = qxtest::TreeState(folder.path());
  const qxtest::ProgramRun r = qxtest::RunProgram(
      QXINSTALL_EXE, {"--root", folder.path(), "--build", build_, "--source", qxtest::SourceDir()});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "qxinstall: " + folder.path() + " is not a machine root; give an empty or new folder\n");
  EXPECT_EQ(qxtest::TreeState(folder.path()), before);
}

} // namespace

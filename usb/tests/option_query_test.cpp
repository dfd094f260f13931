// ReadPrinterOptionUSB on a machine root made by the installer: the library
// loaded from the system folder by name as its callers load it, printers
// moved to USB ports with fake printers of the USB printing class behind them.
#include "install.h"
#include "machine_root.h"
#include "test_printer.h"
#include "usb_fake.h"
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using qxtest::UsbLog;
using qxtest::UsbReceived;
using PFN_ReadPrinterOptionUSB = BOOL(WINAPI *)(LPCSTR);
using WString = std::basic_string<WCHAR>;

const char kC3500[] = "Varnoth QX-C3500 PCL";
const char kR2200[] = "Varnoth QX-R2200 PCL";
const std::string kUel = "\x1B%-12345X";
const std::string kFixedLines = "@PJL INFO QELPUNCHUNIT\r\n@PJL QELEACHINFO MEMORY\r\n"
                                "@PJL DINQUIRE QELJOBLIMITATIONMODE\r\n";
const std::string kFullQuery = kUel +
                               "@PJL DINQUIRE INTRAY3SIZE\r\n@PJL DINQUIRE INTRAY5SIZE\r\n"
                               "@PJL DINQUIRE INTRAY6SIZE\r\n@PJL DINQUIRE INTRAY7SIZE\r\n"
                               "@PJL DINQUIRE INTRAY4SIZE\r\n@PJL INFO QELREVISION\r\n"
                               "@PJL QELEACHINFO OUTBIN\r\n@PJL INFO FILESYS\r\n" +
                               kFixedLines + kUel;
// The section of a printer that answered every query with every option.
const std::string kAllOptions = "Installed=255|PunchType=3|RAM=256MB|JobLimitationMode=0|";

WString Wide(const std::string &s) { return WString(s.begin(), s.end()); }

HANDLE OpenFull(const char *printer) {
  PRINTER_DEFAULTSA full{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE h = nullptr;
  return OpenPrinterA(const_cast<LPSTR>(printer), &h, &full) ? h : nullptr;
}

class OptionQueryTest : public qxtest::MachineRootTest {
protected:
  void SetUp() override {
    MachineRootTest::SetUp();
    PlatIdentity id{};
    PlatGetIdentity(&id);
    id.isAdministrator = TRUE;
    PlatSetIdentity(&id);
    std::string log;
    ASSERT_EQ(qxinstall::Install({root().path(), qxtest::BuildDir(), qxtest::SourceDir()}, log), 0) << log;
    PlatSetProgramPath(TEXT("C:\\QXApp\\options.exe"));
    std::filesystem::create_directories(root().host("QXApp"));
    c3500_ = MoveToUsb(kC3500, 1);
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
    MachineRootTest::TearDown();
  }

  // A fake printer "USB<nnn>" and the printer moved to that port.
  DWORD MoveToUsb(const char *printer, DWORD portNumber) {
    DWORD id = qxtest::AddUsbClassPrinter(TEXT("USB"), portNumber);
    EXPECT_NE(id, 0u);
    char port[16];
    std::snprintf(port, sizeof port, "USB%03u", portNumber);
    EXPECT_TRUE(PlatAddDevicePort(Wide(port).c_str(), nullptr));
    SetPort(printer, port);
    return id;
  }
  static void SetPort(const char *printer, const char *port) {
    HANDLE h = OpenFull(printer);
    ASSERT_NE(h, nullptr);
    DWORD need = 0;
    GetPrinterA(h, 2, nullptr, 0, &need);
    std::vector<BYTE> buf(need);
    ASSERT_TRUE(GetPrinterA(h, 2, buf.data(), need, &need));
    auto *p = reinterpret_cast<PRINTER_INFO_2A *>(buf.data());
    p->pPortName = const_cast<LPSTR>(port);
    EXPECT_TRUE(SetPrinterA(h, 2, buf.data(), 0)) << GetLastError();
    ClosePrinter(h);
  }
  static DWORD Status(const char *printer) {
    HANDLE h = OpenFull(printer);
    DWORD need = 0;
    GetPrinterA(h, 2, nullptr, 0, &need);
    std::vector<BYTE> buf(need);
    GetPrinterA(h, 2, buf.data(), need, &need);
    ClosePrinter(h);
    return reinterpret_cast<PRINTER_INFO_2A *>(buf.data())->Status;
  }

  // The library as the callers bind it: system folder, fixed name, export by name.
  PFN_ReadPrinterOptionUSB Bind() {
    WCHAR system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    module_ = LoadLibraryW((WString(system) + TEXT("\\QXUSBEXT.DLL")).c_str());
    EXPECT_NE(module_, nullptr);
    auto fn = module_ ? reinterpret_cast<PFN_ReadPrinterOptionUSB>(
                            reinterpret_cast<void *>(GetProcAddress(module_, "ReadPrinterOptionUSB")))
                      : nullptr;
    EXPECT_NE(fn, nullptr);
    return fn;
  }
  BOOL Query(const char *printer) {
    if (!read_) read_ = Bind();
    return read_ ? read_(printer) : FALSE;
  }

  static std::string DataFile() {
    char folder[MAX_PATH];
    SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, 0, folder);
    return std::string(folder) + "\\QXUSBEXT.DAT";
  }
  // A section's keys, each followed by "|"; the section names likewise.
  static std::string Section(const char *name) {
    char buf[4096] = {};
    DWORD n = GetPrivateProfileSectionA(name, buf, sizeof buf, DataFile().c_str());
    std::string s(buf, n);
    for (char &c : s)
      if (!c) c = '|';
    return s;
  }
  static std::string Sections() {
    char buf[4096] = {};
    DWORD n = GetPrivateProfileSectionNamesA(buf, sizeof buf, DataFile().c_str());
    std::string s(buf, n);
    for (char &c : s)
      if (!c) c = '|';
    return s;
  }
  // The port's claim section, held open by the test so that its value
  // outlives the call.
  struct HeldClaim {
    HANDLE mapping;
    DWORD *value;
    explicit HeldClaim(const char *port, DWORD initial = 0) {
      mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4,
                                   (std::string("XUAC_SHEARD_MEM_") + port).c_str());
      value = static_cast<DWORD *>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 4));
      *value = initial;
    }
    ~HeldClaim() {
      UnmapViewOfFile(value);
      CloseHandle(mapping);
    }
    HeldClaim(const HeldClaim &) = delete;
    HeldClaim &operator=(const HeldClaim &) = delete;
  };
  // The installed capability file's model section of the QX-C3500.
  static std::string CapabilityFile() {
    return "C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXPT.CAP";
  }

  DWORD c3500_ = 0;
  HMODULE module_ = nullptr;
  PFN_ReadPrinterOptionUSB read_ = nullptr;
};

TEST_F(OptionQueryTest, QueriesThePrinterAndWritesItsSection) {
  HeldClaim claim("USB001");
  EXPECT_NE(Query(kC3500), FALSE);
  EXPECT_EQ(UsbReceived(c3500_), kFullQuery);
  EXPECT_EQ(Sections(), std::string(kC3500) + "|");
  EXPECT_EQ(Section(kC3500), kAllOptions);
  EXPECT_EQ(*claim.value, 0u);
  EXPECT_NE(UsbLog(c3500_).find("close "), std::string::npos) << "the port is closed";
  // The capability file names this file for the plug-in's read.
  char name[64] = {};
  GetPrivateProfileStringA("QXC3500", "USBExtDAT", "", name, sizeof name, CapabilityFile().c_str());
  EXPECT_EQ(lstrcmpiA(name, "QXUSBEXT.DAT"), 0) << name;
}

TEST_F(OptionQueryTest, MaskFromUSBAutoConfigOfTheModelSection) {
  struct Case {
    const char *value; // nullptr: key removed
    std::string query;
    const char *installed;
  } cases[] = {
      {"6", kUel + "@PJL DINQUIRE INTRAY5SIZE\r\n@PJL DINQUIRE INTRAY6SIZE\r\n" + kFixedLines + kUel, "6"},
      {"262", kUel + "@PJL DINQUIRE INTRAY5SIZE\r\n@PJL DINQUIRE INTRAY6SIZE\r\n" + kFixedLines + kUel, "6"},
      {"Default", kFullQuery, "255"},
      {nullptr, kFullQuery, "255"},
  };
  DWORD before = 0;
  for (const Case &c : cases) {
    WritePrivateProfileStringA("QXC3500", "USBAutoConfig", c.value, CapabilityFile().c_str());
    EXPECT_NE(Query(kC3500), FALSE) << (c.value ? c.value : "absent");
    std::string received = UsbReceived(c3500_);
    EXPECT_EQ(received.substr(before), c.query) << (c.value ? c.value : "absent");
    before = DWORD(received.size());
    EXPECT_EQ(Section(kC3500).substr(0, Section(kC3500).find('|')), std::string("Installed=") + c.installed);
  }
}

// Submits a job that stays in the queue of a paused printer.
void HeldJob(const char *printer) {
  HANDLE h = OpenFull(printer);
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(SetPrinterA(h, 0, nullptr, PRINTER_CONTROL_PAUSE));
  DOC_INFO_1W doc{const_cast<LPWSTR>(TEXT("held")), nullptr, const_cast<LPWSTR>(TEXT("RAW"))};
  ASSERT_NE(StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
  DWORD w = 0;
  WritePrinter(h, const_cast<char *>("data"), 4, &w);
  EndDocPrinter(h);
  ClosePrinter(h);
}

TEST_F(OptionQueryTest, OutcomesWithoutAQuery) {
  const std::string marker = "[Earlier]\r\nInstalled=1\r\n";
  auto writeMarker = [&] {
    HANDLE f = CreateFileA(DataFile().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD w = 0;
    WriteFile(f, marker.data(), DWORD(marker.size()), &w, nullptr);
    CloseHandle(f);
  };

  // The port claimed by another process: nothing sent, the file untouched.
  writeMarker();
  HeldClaim claim("USB001", 1);
  EXPECT_EQ(Query(kC3500), FALSE);
  EXPECT_EQ(UsbReceived(c3500_), "");
  EXPECT_EQ(Sections(), "Earlier|");
  EXPECT_EQ(*claim.value, 1u);
  *claim.value = 0;

  // Another queue on the port holds a job: every queue as before.
  SetPort(kR2200, "USB001");
  HeldJob(kR2200);
  const char *idle = "Varnoth QX-J5100 PCL";
  SetPort(idle, "USB001");
  DWORD c3500Status = Status(kC3500), r2200Status = Status(kR2200), idleStatus = Status(idle);
  EXPECT_EQ(Query(kC3500), FALSE);
  EXPECT_EQ(UsbReceived(c3500_), "");
  EXPECT_EQ(Sections(), "Earlier|");
  EXPECT_EQ(Status(kC3500), c3500Status);
  EXPECT_EQ(Status(kR2200), r2200Status);
  EXPECT_EQ(Status(idle), idleStatus);
  EXPECT_EQ(*claim.value, 0u);

  // An unknown printer: no queue paused, its section with the empty answers.
  EXPECT_EQ(Query("Nobody"), FALSE);
  EXPECT_EQ(Section("Nobody"), "Installed=0|");
  EXPECT_EQ(Status(idle), idleStatus);
  EXPECT_EQ(UsbReceived(c3500_), "");
}

// The DACL of a kernel object as (identifier text, rights) in order.
using Dacl = std::vector<std::pair<std::string, DWORD>>;
Dacl DaclOf(HANDLE h) {
  Dacl out;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!h || GetSecurityInfo(h, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr, &sd) !=
                ERROR_SUCCESS)
    return out;
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    ACCESS_ALLOWED_ACE *ace = nullptr;
    LPWSTR text = nullptr;
    if (!GetAce(dacl, i, reinterpret_cast<LPVOID *>(&ace)) || !ConvertSidToStringSidW(&ace->SidStart, &text)) continue;
    WString t = text;
    out.push_back({std::string(t.begin(), t.end()), ace->Mask});
    LocalFree(text);
  }
  LocalFree(sd);
  return out;
}

// The claim objects as another thread meets them in the middle of a call.
struct ClaimSeen {
  Dacl section, mutex;
};
DWORD WINAPI LookAtTheClaim(LPVOID param) {
  Sleep(250);  // the call has sent its query and waits for the replies
  auto *seen = static_cast<ClaimSeen *>(param);
  HANDLE section = OpenFileMappingA(FILE_MAP_READ, FALSE, "XUAC_SHEARD_MEM_USB001");
  HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, "XUAC_SHEARD__MUTEX_USB001");
  seen->section = DaclOf(section);
  seen->mutex = DaclOf(mutex);
  for (HANDLE h : {section, mutex})
    if (h) CloseHandle(h);
  return 0;
}

// Holds the port's claim mutex for 100 seconds.
DWORD WINAPI HoldTheClaimMutex(LPVOID) {
  HANDLE mutex = CreateMutexA(nullptr, TRUE, "XUAC_SHEARD__MUTEX_USB001");
  Sleep(100000);
  ReleaseMutex(mutex);
  CloseHandle(mutex);
  return 0;
}

TEST_F(OptionQueryTest, ClaimObjectsBelongToTheSystemTheAdministratorsAndTheUser) {
  const std::string user = qxtest::CurrentUserSid();
  ClaimSeen seen;
  HANDLE looker = CreateThread(nullptr, 0, LookAtTheClaim, &seen, 0, nullptr);
  EXPECT_NE(Query(kC3500), FALSE);
  WaitForSingleObject(looker, INFINITE);
  CloseHandle(looker);
  // Nobody else, Everyone (S-1-1-0) included, has any right to them.
  EXPECT_EQ(seen.section, (Dacl{{"S-1-5-18", FILE_MAP_ALL_ACCESS}, {"S-1-5-32-544", FILE_MAP_ALL_ACCESS},
                                {user, FILE_MAP_ALL_ACCESS}}));
  EXPECT_EQ(seen.mutex, (Dacl{{"S-1-5-18", MUTEX_ALL_ACCESS}, {"S-1-5-32-544", MUTEX_ALL_ACCESS},
                              {user, MUTEX_ALL_ACCESS}}));
}

TEST_F(OptionQueryTest, AClaimMutexHeldElsewhereEndsTheCallAfterTwoSeconds) {
  HANDLE holder = CreateThread(nullptr, 0, HoldTheClaimMutex, nullptr, 0, nullptr);
  Sleep(10);  // it holds the mutex
  const ULONGLONG start = GetTickCount64();
  EXPECT_EQ(Query(kC3500), FALSE);
  EXPECT_EQ(GetTickCount64() - start, 2000u);
  EXPECT_EQ(UsbReceived(c3500_), "");
  EXPECT_EQ(Sections(), "");
  WaitForSingleObject(holder, INFINITE);
  CloseHandle(holder);
  // The port was not left claimed: the next call queries.
  EXPECT_NE(Query(kC3500), FALSE);
  EXPECT_EQ(Section(kC3500), kAllOptions);
}

TEST_F(OptionQueryTest, OnlyTheQueuesPausedByTheCallAreResumed) {
  const char *running = "Varnoth QX-J5100 PCL";
  SetPort(running, "USB001");
  SetPort(kR2200, "USB001");
  HANDLE h = OpenFull(kR2200);
  ASSERT_TRUE(SetPrinterA(h, 0, nullptr, PRINTER_CONTROL_PAUSE));
  ClosePrinter(h);
  EXPECT_NE(Query(kC3500), FALSE);
  EXPECT_EQ(Section(kC3500), kAllOptions);
  EXPECT_FALSE(Status(running) & PRINTER_STATUS_PAUSED);
  EXPECT_TRUE(Status(kR2200) & PRINTER_STATUS_PAUSED) << "paused before the call, so left paused";
  EXPECT_FALSE(Status(kC3500) & PRINTER_STATUS_PAUSED) << "the printer itself is not paused";
}

TEST_F(OptionQueryTest, RepliesThatFailOrComeInPieces) {
  std::string flood(11000, '#');
  struct Case {
    const char *what;
    void (*faults)(PlatUsbFaults &, PlatUsbTiming &, const std::string &flood);
    BOOL result;
    std::string section;
    ULONGLONG minMs, maxMs;
  } cases[] = {
      {"silence", [](PlatUsbFaults &f, PlatUsbTiming &, const std::string &) { f.silent = TRUE; }, FALSE,
       "Installed=0|", 45500, 46000},
      {"short reads and garbage",
       [](PlatUsbFaults &f, PlatUsbTiming &, const std::string &) {
         f.maxReadBytes = 5;
         f.garbage = "\r\n#noise@PJL\r\n";
       },
       TRUE, kAllOptions, 500, 20000},
      {"disconnect mid-reply",
       [](PlatUsbFaults &f, PlatUsbTiming &t, const std::string &) {
         f.disconnectAtTick = GetTickCount64() + 1000;
         t.replyDelayMs = 2000;
       },
       FALSE, "Installed=0|", 500, 3000},
      {"flooded with garbage",
       [](PlatUsbFaults &f, PlatUsbTiming &, const std::string &flood) { f.garbage = flood.c_str(); }, FALSE,
       "Installed=0|", 500, 2000},
  };
  HeldClaim claim("USB001");
  for (Case &c : cases) {
    PlatUsbFaults faults{};
    PlatUsbTiming timing{};
    c.faults(faults, timing, flood);
    PlatUsbSetFaults(c3500_, &faults);
    PlatUsbSetTiming(c3500_, &timing);
    ULONGLONG start = GetTickCount64();
    EXPECT_EQ(Query(kC3500) != FALSE, c.result != FALSE) << c.what;
    ULONGLONG took = GetTickCount64() - start;
    EXPECT_GE(took, c.minMs) << c.what;
    EXPECT_LT(took, c.maxMs) << c.what;
    EXPECT_EQ(Section(kC3500), c.section) << c.what;
    EXPECT_EQ(*claim.value, 0u) << c.what;
    PlatUsbReconnect(c3500_);
  }
}

TEST_F(OptionQueryTest, TheAccessLibraryComesFromBesideTheLibraryNotTheProgramFolder) {
  std::filesystem::copy_file(QXUACPLANTED_FILE, root().host("QXApp/QXEXTUAC.DLL"));
  // A bare name would find the planted one first.
  HMODULE planted = LoadLibraryW(TEXT("QXEXTUAC.DLL"));
  ASSERT_NE(planted, nullptr);
  auto io = reinterpret_cast<LONG(WINAPI *)(DWORD, LPVOID, ULONG_PTR *)>(
      reinterpret_cast<void *>(GetProcAddress(planted, "USB_IO_IF")));
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io(7, nullptr, nullptr), -999);
  FreeLibrary(planted);
  EXPECT_NE(Query(kC3500), FALSE);
  EXPECT_EQ(Section(kC3500), kAllOptions);
}

TEST_F(OptionQueryTest, WithoutTheAccessLibraryTheEmptyAnswersAreWritten) {
  PlatSetModuleMissing(TEXT("QXEXTUAC.DLL"), TRUE);
  EXPECT_EQ(Query(kC3500), FALSE);
  EXPECT_EQ(Section(kC3500), "Installed=0|");
  EXPECT_EQ(UsbReceived(c3500_), "");
  PlatSetModuleMissing(TEXT("QXEXTUAC.DLL"), FALSE);
}

struct Caller {
  PFN_ReadPrinterOptionUSB read;
  const char *printer;
  BOOL result;
};

DWORD WINAPI CallFromThread(LPVOID p) {
  auto *c = static_cast<Caller *>(p);
  c->result = c->read(c->printer);
  return 0;
}

TEST_F(OptionQueryTest, CallsForTwoPrintersStartEmptyAndDoNotMix) {
  DWORD r2200 = MoveToUsb(kR2200, 2);
  for (const char *line : {"@PJL DINQUIRE INTRAY3SIZE", "@PJL DINQUIRE INTRAY4SIZE", "@PJL DINQUIRE INTRAY5SIZE",
                           "@PJL DINQUIRE INTRAY6SIZE", "@PJL DINQUIRE INTRAY7SIZE", "@PJL INFO QELREVISION",
                           "@PJL QELEACHINFO OUTBIN", "@PJL INFO FILESYS", "@PJL INFO QELPUNCHUNIT",
                           "@PJL QELEACHINFO MEMORY", "@PJL DINQUIRE QELJOBLIMITATIONMODE"})
    PlatUsbSetPjlReply(r2200, line, nullptr); // "?" to everything
  EXPECT_NE(Query(kC3500), FALSE);
  EXPECT_NE(Query(kR2200), FALSE);
  EXPECT_EQ(Sections(), std::string(kR2200) + "|");
  EXPECT_EQ(Section(kR2200), "Installed=0|");

  // Two threads at once: each printer gets one whole query of its own.
  Caller a{read_, kC3500, FALSE}, b{read_, kR2200, FALSE};
  HANDLE threads[2] = {CreateThread(nullptr, 0, CallFromThread, &a, 0, nullptr),
                       CreateThread(nullptr, 0, CallFromThread, &b, 0, nullptr)};
  EXPECT_EQ(WaitForMultipleObjects(2, threads, TRUE, INFINITE), WAIT_OBJECT_0);
  for (HANDLE t : threads) CloseHandle(t);
  EXPECT_NE(a.result, FALSE);
  EXPECT_NE(b.result, FALSE);
  EXPECT_EQ(UsbReceived(c3500_), kFullQuery + kFullQuery);
  EXPECT_EQ(UsbReceived(r2200), kFullQuery + kFullQuery);
  std::string sections = Sections();
  EXPECT_TRUE(sections == std::string(kC3500) + "|" || sections == std::string(kR2200) + "|") << sections;
  EXPECT_EQ(Section(sections == std::string(kC3500) + "|" ? kC3500 : kR2200),
            sections == std::string(kC3500) + "|" ? kAllOptions : "Installed=0|");
}

} // namespace

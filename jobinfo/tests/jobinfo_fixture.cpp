/*
 * Sets up, for each test, a machine root where the job-information library runs from the driver
 * folder, and supplies the helpers that feed it. SetUp places the libraries and binds the exports;
 * a test then writes capability or profile files, adds the printer and starts jobs before calling
 * in. AddPrinter stores the handle that StartJob and SetJobTexts use, so it must come first. Type2
 * and Type4 build requests for that same printer, and the registry helpers write the settings kept
 * under HKEY_LOCAL_MACHINE.
 */
#include "jobinfo_fixture.h"
#include "test_printer.h"

#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace qxjitest {

void JobInfoTest::SetUp() {
  MachineRootTest::SetUp();
  qxtest::SetJobIdentityAndClock();
  PlaceInDriverFolder(QX_YRJOBINF_FILE, "qxjobinf.dll");
  PlaceInDriverFolder(QX_QXLOGEXT_FILE, "qxlogext.dll");
  PlaceInDriverFolder(QX_QXGETIP_FILE, "qxgetip.dll");
  PlaceInDriverFolder(QX_QXIDCRYPT_FILE, "qxidcrypt.dll");
  // Names the folder that kDriverDir names below the root, so the copy placed above is the one
  // loaded.
  library = LoadLibraryW(TEXT("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\qxjobinf.dll"));
  ASSERT_NE(library, nullptr) << GetLastError();
  auto bind = [&](const char *name) { return reinterpret_cast<void *>(GetProcAddress(library, name)); };
  getJobInfoCmd = reinterpret_cast<PFN_GetJobInfoCmd>(bind("GetJobInfoCmd"));
  getJobInfoAccessCtrlCmd = reinterpret_cast<PFN_GetJobInfoAccessCtrlCmd>(bind("GetJobInfoAccessCtrlCmd"));
  getPrintingApplication = reinterpret_cast<PFN_GetPrintingApplication>(bind("GetPrintingApplication"));
  ASSERT_NE(getJobInfoCmd, nullptr);
}

// Either handle is null when set-up stopped early or no printer was added; the machine root goes
// last, after everything opened on it.
void JobInfoTest::TearDown() {
  if (printer) ClosePrinter(printer);
  if (library) FreeLibrary(library);
  MachineRootTest::TearDown();
}

void JobInfoTest::PlaceInDriverFolder(const char *built, const std::string &name) {
  // kDriverDir must stay relative: joined to an absolute path, fs::path would drop the root.
  qxtest::PlaceSystemFile(built, (fs::path(root().path()) / kDriverDir / name).string());
}

// Stores the key WriteProfile uses by default, so the two agree unless a test passes another key.
void JobInfoTest::InstallProfileDecryption() {
  PlaceInDriverFolder(QX_QECPTDAT_FILE, "qecptdat.dll");
  SetRegString(u"SOFTWARE\\Varnoth\\yrjobinf", "ProfileKey", kProfileKey);
}

// The profile-decryption stand-in's documented format, made here on its own.
void JobInfoTest::WriteProfile(const std::string &plain, const std::string &key) {
  // FNV-1a hash of the plain text, wrapping at 32 bits.
  uint32_t h = 2166136261u;
  for (unsigned char c : plain) h = (h ^ c) * 16777619u;
  std::string out = "QXPRF1";
  // Lowest byte first on any host: 0x11223344 is written as 44 33 22 11.
  for (int i = 0; i < 4; ++i) out += char((h >> (8 * i)) & 0xff);
  // XOR with the key repeated: with 14 characters, byte 14 meets key[0] again. An empty key is
  // allowed only with empty text, because of the modulo.
  for (size_t i = 0; i < plain.size(); ++i) out += char(plain[i] ^ key[i % key.size()]);
  root().writeFile(std::string(kDriverDir) + "QXPROF.DAT", out);
}

int JobInfoTest::TempProfiles() {
  char folder[MAX_PATH];
  EXPECT_GT(GetTempPathA(MAX_PATH, folder), 0u);
  // Widening byte by byte is right only for an ASCII folder name.
  std::u16string wide(folder, folder + strlen(folder));
  char host[4096];
  EXPECT_TRUE(PlatHostPath(wide.c_str(), host, sizeof host));
  int n = 0;
  for (auto &e : fs::directory_iterator(host))
    if (e.path().filename().string().rfind("prf", 0) == 0) ++n;
  return n;
}

void JobInfoTest::WriteCap(const std::string &modelKeys, const std::string &file) {
  root().writeFile(std::string(kDriverDir) + file,
                   "[Capability]\r\n" + std::string(kDriverA) + "=MODEL\r\n\r\n[MODEL]\r\n" + modelKeys);
}

void JobInfoTest::AddPrinter(const std::u16string &dependents, const char16_t *port) {
  // Only this port is created here; a test must add any other port before the call.
  if (std::u16string(port) == u"FILE1:") {
    ASSERT_TRUE(PlatAddFilePort(u"FILE1:", u"C:\\out\\file1.prn"));
  }
  qxtest::TestPrinter t;
  t.printerName = u"QX Job Printer";
  t.driverName = u"QX Job Driver";
  t.driverPath = u"QXJIUM.DLL";
  t.dataFile = u"QXJI.DAT";
  t.configFile = u"QXJIUI.DLL";
  t.dependentFiles = dependents;
  t.port = port;
  printer = qxtest::AddTestPrinter(root(), t);
  ASSERT_NE(printer, nullptr);
  // Paused, so that jobs stay in the queue while the test asks about them.
  ASSERT_TRUE(SetPrinterW(printer, 0, nullptr, PRINTER_CONTROL_PAUSE));
}

DWORD JobInfoTest::StartJob(const char16_t *document) {
  DOC_INFO_1W doc{};
  doc.pDocName = const_cast<LPWSTR>(document);
  doc.pDatatype = const_cast<LPWSTR>(u"RAW");
  DWORD id = StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc));
  // EXPECT, since ASSERT cannot leave a function that returns a value; the caller then gets 0.
  EXPECT_NE(id, 0u) << GetLastError();
  return id;
}

void JobInfoTest::SetJobTexts(DWORD job, const char16_t *document, const char16_t *user) {
  // The zeroed Position means unspecified, so the job keeps its place in the queue.
  JOB_INFO_1W j{};
  j.pDocument = const_cast<LPWSTR>(document);
  j.pUserName = const_cast<LPWSTR>(user);
  ASSERT_TRUE(SetJobW(printer, job, 1, reinterpret_cast<LPBYTE>(&j), 0)) << GetLastError();
}

DWORD JobInfoTest::Call(INT type, JobInfoParam *request, std::string &text, DWORD *firstSize) {
  DWORD size = 0;
  DWORD rc = getJobInfoCmd(type, request, nullptr, &size);
  if (firstSize) *firstSize = size;
  if (rc != JIR_MORE_DATA) return rc;
  text.assign(size, '\0');
  rc = getJobInfoCmd(type, request, text.data(), &size);
  if (rc == JIR_OK) {
    // On success size is the length without the terminating zero: a 100-character text has its
    // zero at text[100], and the resize cuts there.
    EXPECT_EQ(text[size], '\0');
    text.resize(size);
  }
  return rc;
}

// The request keeps the application pointer itself, so the string must outlive the request.
JobInfoParam Type2(DWORD job, DWORD flags, const char *application, INT multiPage) {
  JobInfoParam p{};
  p.Type2.PrinterName = kPrinterA;
  p.Type2.JobId = job;
  p.Type2.MultiPage = multiPage;
  p.Type2.ApplicationName = application;
  p.Type2.Flags = flags;
  return p;
}

JobInfoParam Type4(DWORD job, DWORD accessFlags, const char *account, const char *password) {
  JobInfoParam p{};
  p.Type4.PrinterName = kPrinterA;
  p.Type4.JobId = job;
  p.Type4.MultiPage = 1;
  p.Type4.ApplicationName = "Editor";
  p.Type4.AccessFlags = accessFlags;
  p.Type4.Account = account;
  p.Type4.Password = password;
  p.Type4.Flags = JIF_NO_COMPUTERNAME | JIF_NO_USERNAME | JIF_NO_PORTNAME | JIF_NO_RECEPTIONTIME |
                  JIF_NO_DOCUMENTNAME | JIF_NO_MULTIPAGE | JIF_NO_APPLICATIONNAME;
  return p;
}

void SetRegString(const char16_t *path, const char *name, const char *value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value), DWORD(strlen(value) + 1));
  RegCloseKey(key);
}

void SetAccount(INT accountId, const char *userId) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, TEXT("SOFTWARE\\Varnoth\\qxlogext"), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  DWORD v = DWORD(accountId);
  RegSetValueExA(key, "AccountId", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&v), sizeof v);
  // Without a userId, one stored by an earlier call stays in place.
  if (userId)
    RegSetValueExA(key, "UserId", 0, REG_SZ, reinterpret_cast<const BYTE *>(userId), DWORD(strlen(userId) + 1));
  RegCloseKey(key);
}

DWORD RegDword(const char *keyPath, const char *name) {
  DWORD v = 0, size = sizeof v, type = 0;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  // A failed query may leave v undefined, hence the reset; a stored 0 and a missing value look the
  // same.
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE *>(&v), &size) != ERROR_SUCCESS) v = 0;
  RegCloseKey(key);
  return v;
}

DWORD AccountReads() { return RegDword("SOFTWARE\\Varnoth\\qxlogext", "Reads"); }

} // namespace qxjitest

// The fixture PostScript printer for the rendering plug-in's tests.
#include "render_fixture.h"
#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace psrendertest {

const WCHAR kPrinter[] = TEXT("Varnoth QX-C3500 PS");
// Relative to the machine root. The trailing slash is needed because DriverFile appends a bare
// file name to it.
const char kDriverFolder[] = "Windows/System32/spool/drivers/x64/3/";

std::string InfoLine(const std::string &item) { return "@PJL QELAUXJOBINFO DATA=\"" + item + "\"\r\n"; }

std::string JobInfoLines(const std::string &document, int multiPage, const std::string &application) {
  return InfoLine("ComputerName=PC01") + InfoLine("UserName=alice") + InfoLine("PortName=PSR:") +
         InfoLine("ReceptionTime=09:00:00 2026/01/05") + InfoLine("DocumentName=" + document) +
         InfoLine("MultiPage=" + std::to_string(multiPage)) + InfoLine("ApplicationName=" + application);
}

void RenderHostTest::SetUp() {
  MachineRootTest::SetUp();
  qxtest::SetJobIdentityAndClock();
  fs::path dir = root().host(kDriverFolder);
  fs::create_directories(dir);
  // Each pair is the built file and the name it gets in the driver folder. These names must match
  // the ones AddPrinter registers for the driver.
  for (auto [from, to] : {std::pair{QX_PSHOSTUI_FILE, "PSHOSTUI.DLL"}, {QX_PSHOSTGR_FILE, "PSHOSTGR.DLL"},
                          {QXU_U027_FILE, "QXU_U027.DLL"}, {QXU_P027_FILE, "QXU_P027.DLL"},
                          {QX_YRJOBINF_FILE, "YRJOBINF.DLL"}, {QX_PS_PPD_FILE, "QXPS3500.PPD"}})
    qxtest::PlaceSystemFile(from, (dir / to).string());
  for (const char *f : {"QXPS3500.INI", "QXPT.CAP", "QXCMMNAT.DAT", "QXCMMVIV.DAT", "QXCMMDGC.DAT", "QXCMMSRG.DAT",
                        "QXCMMLGT.DAT", "QXPROCJP.PS", "QXOVLYJP.PS", "QXOVPRJP.PS"})
    qxtest::PlaceSystemFile(std::string(QX_SOURCE_DIR "/data/") + f, (dir / f).string());
  // Parsed from the same file that was just placed as QXPS3500.PPD, so the indexes Set looks up in
  // ppd belong to the installed printer description.
  std::ifstream ppdFile(QX_PS_PPD_FILE, std::ios::binary);
  ASSERT_TRUE(pshost::ParsePpd(std::string(std::istreambuf_iterator<char>(ppdFile), {}), ppd));
  qxtest::BecomeAdministrator();
  AddPrinter(kPrinter, TEXT("PSR:"));
}

void RenderHostTest::TearDown() {
  // Collected failures and pending steps have to be read before Reset.
  for (const std::string &f : platui::TakeFailures()) ADD_FAILURE() << f;
  EXPECT_EQ(platui::PendingSteps(), 0u);
  platui::Reset();
  MachineRootTest::TearDown();
}

void RenderHostTest::AddPrinter(const WCHAR *name, const WCHAR *port, DWORD attributes) {
  PlatTestPort behaviour{};
  ASSERT_TRUE(PlatAddTestPort(port, &behaviour));
  qxtest::TestPrinter t;
  t.printerName = name;
  t.driverName = kPrinter;
  t.driverPath = TEXT("PSHOSTGR.DLL");
  t.configFile = TEXT("PSHOSTUI.DLL");
  t.dataFile = TEXT("QXPS3500.PPD");
  // A list of names each ended by a null. It is built as a string object because a plain literal
  // would be cut at the first null; the last WCHAR(0) plus the string's own terminator gives the
  // double null that closes the list.
  t.dependentFiles = std::basic_string<WCHAR>(TEXT("QXPS3500.INI")) + WCHAR(0) + TEXT("QXPT.CAP") + WCHAR(0) +
                     TEXT("QXU_U027.DLL") + WCHAR(0) + TEXT("QXU_P027.DLL") + WCHAR(0) + TEXT("YRJOBINF.DLL") +
                     WCHAR(0);
  t.port = port;
  HANDLE h = qxtest::AddTestPrinter(root(), t);
  ASSERT_NE(h, nullptr);
  // Attributes are added by reading the level 2 information, changing it and writing it back. The
  // strings it points to lie in buf as well, so buf must live until SetPrinterW returns.
  if (attributes) {
    DWORD need = 0;
    GetPrinterW(h, 2, nullptr, 0, &need);
    std::vector<BYTE> buf(need);
    ASSERT_TRUE(GetPrinterW(h, 2, buf.data(), need, &need));
    auto *pi = reinterpret_cast<PRINTER_INFO_2W *>(buf.data());
    pi->Attributes |= attributes;
    if (attributes & PRINTER_ATTRIBUTE_SHARED) pi->pShareName = const_cast<LPWSTR>(TEXT("QXSHARE"));
    ASSERT_TRUE(SetPrinterW(h, 2, buf.data(), 0)) << GetLastError();
  }
  ClosePrinter(h);
}

std::vector<BYTE> RenderHostTest::DevMode(const WCHAR *printer) {
  LONG size = DocumentPropertiesW(nullptr, nullptr, const_cast<LPWSTR>(printer), nullptr, nullptr, 0);
  // A failed size query still leaves one byte, so the failure shows up in the checks below.
  std::vector<BYTE> out(size_t(size > 0 ? size : 1));
  EXPECT_EQ(DocumentPropertiesW(nullptr, nullptr, const_cast<LPWSTR>(printer), reinterpret_cast<DEVMODEW *>(out.data()),
                                nullptr, DM_OUT_BUFFER),
            IDOK);
  // The layout Set and Section rely on: 220 bytes of public DEVMODEW, 256 bytes of host part, then
  // the plug-in's private part.
  EXPECT_GE(out.size(), 220u + 256u + kPrivateDevModeSize);
  return out;
}

void RenderHostTest::Set(std::vector<BYTE> &dm, const char *feature, const char *option) {
  int fi = ppd.Index(feature);
  ASSERT_GE(fi, 0) << feature;
  int oi = ppd.features[size_t(fi)].Find(option);
  ASSERT_GE(oi, 0) << option;
  // The host part keeps one byte per PPD feature from offset 380, holding the index of the chosen
  // option. Feature 5 with option 2 sets dm[385] to 2. Feature indexes above 95 would run into the
  // plug-in's section at 476.
  dm[220 + 160 + size_t(fi)] = BYTE(oi);
}

// The reference points into dm's own storage, so writes change the DEVMODE directly and resizing
// the vector invalidates it.
OemPrivateDevMode &RenderHostTest::Section(std::vector<BYTE> &dm) {
  return *reinterpret_cast<OemPrivateDevMode *>(dm.data() + 220 + 256);
}

bool RenderHostTest::Print(const std::vector<BYTE> &dm, const WCHAR *document, int pages,
                           const std::function<void(HDC)> &draw, const WCHAR *printer) {
  HDC dc = CreateDCW(TEXT("WINSPOOL"), printer, nullptr, reinterpret_cast<const DEVMODEW *>(dm.data()));
  EXPECT_NE(dc, nullptr);
  if (!dc) return false;
  DOCINFOW di{sizeof(DOCINFOW), document, nullptr, nullptr, 0};
  bool ok = StartDocW(dc, &di) > 0;
  for (int i = 0; ok && i < pages; ++i) {
    ok = StartPage(dc) > 0;
    if (ok && draw) draw(dc);
    ok = ok && EndPage(dc) > 0;
  }
  // EndDoc stands before ok so that it runs even after a page has failed; an earlier failure still
  // makes the result false.
  ok = EndDoc(dc) > 0 && ok;
  DeleteDC(dc);
  return ok;
}

// Data builds up over the jobs of a test, so a caller interested in one job notes the size
// beforehand and takes the rest.
std::string RenderHostTest::Port(const WCHAR *port) {
  DWORD n = PlatGetTestPortData(port, nullptr, 0);
  std::string s(n, '\0');
  PlatGetTestPortData(port, reinterpret_cast<BYTE *>(s.data()), n);
  return s;
}

void RenderHostTest::DriverFile(const std::string &name, const std::string &bytes) {
  root().writeFile(kDriverFolder + name, bytes);
}

// Reads the source copy, not the one in the driver folder, in binary so it can be compared byte
// for byte. A file that cannot be opened gives an empty string.
std::string RenderHostTest::DataFile(const std::string &name) {
  std::ifstream f(std::string(QX_SOURCE_DIR "/data/") + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void RenderHostTest::IniKey(const WCHAR *section, const WCHAR *key, const WCHAR *value) {
  ASSERT_TRUE(WritePrivateProfileStringW(section, key, value,
                                         TEXT("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXPS3500.INI")));
}

} // namespace psrendertest

#include "renderer_fixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "entries.h"
#include "library.h"
#include "renderer_model.h"
#include "test_printer.h"

namespace qxpt {
int LoadModelData(LPCWSTR model, SHORT *stamps, BOOL force);
}

namespace qxtest {

namespace {
std::string ReadHost(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
} // namespace

void RendererTest::SetUp() {
  MachineRootTest::SetUp();
  BecomeAdministrator();
  for (const char *f : {"QXPT.DAT", "QXPAPER.INI", "QXFACT.INI", "QXC3500.INI", "QXC3500C.INI", "QXR2200.INI",
                        "QXJ5100.INI"})
    root().writeFile(std::string(kDriverDir) + "/" + f, ReadHost(std::string(QX_DATA_DIR) + "/" + f));
  root().writeFile(std::string(kDriverDir) + "/QXHTONE.DLL", ReadHost(QX_HTONE_FILE));
  root().writeFile(std::string(kDriverDir) + "/QXPT_UM.DLL", ReadHost(QX_QXPT_UM_FILE));
  root().writeFile(std::string(kDriverDir) + "/QXPT_F00.DLL", ReadHost(QX_QXPT_F00_FILE));
  std::filesystem::create_directories(root().host("ProgramData/QXPT"));
  ASSERT_TRUE(PlatAddFilePort(TEXT("FILE1:"), TEXT("C:\\out\\file1.prn")));
  PlatSetProgramPath(TEXT("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\render_tests.exe"));
  qxpt::LibraryAttach(GetModuleHandleW(nullptr));
  attached_ = true;
  SetRendererModule(GetModuleHandleW(nullptr));
  SetRendererDriverPath(TEXT("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXPT_UM.DLL"));
}

void RendererTest::TearDown() {
  for (auto &p : printers_) ClosePrinter(p.second);
  printers_.clear();
  FreeRendererModelCache();
  if (attached_) qxpt::LibraryDetach();
  attached_ = false;
  MachineRootTest::TearDown();
}

void RendererTest::AppendDriverFile(const std::string &name, const std::string &text) {
  std::string path = std::string(kDriverDir) + "/" + name;
  root().writeFile(path, ReadHost(root().host(path)) + text);
}

void RendererTest::InsertInSection(const std::string &name, const std::string &section, const std::string &lines) {
  std::string path = std::string(kDriverDir) + "/" + name;
  std::string text = ReadHost(root().host(path));
  size_t at = text.find("[" + section + "]");
  ASSERT_NE(at, std::string::npos) << section;
  at = text.find('\n', at);
  ASSERT_NE(at, std::string::npos) << section;
  text.insert(at + 1, lines);
  root().writeFile(path, text);
}

void RendererTest::WriteCaches(const WCHAR *model) { qxpt::LoadModelData(model, nullptr, TRUE); }

std::string RendererTest::CachePath(const std::string &base) { return root().host("ProgramData/QXPT/" + base); }

HANDLE RendererTest::Printer(const WCHAR *model) {
  for (auto &p : printers_)
    if (p.first == model) return p.second;
  std::basic_string<WCHAR> name = TEXT("Printer of ");
  name += model;
  TestPrinter t;
  t.printerName = name.c_str();
  t.driverName = model;
  t.dataFile = TEXT("QXPT_F00.DLL");
  HANDLE h = AddTestPrinter(root(), t);
  printers_.push_back({model, h});
  return h;
}

PDEV *RendererTest::Enable(const WCHAR *model, DEVMODEW *devMode, GDIINFO *gdi, DEVINFO *info) {
  GDIINFO g{};
  DEVINFO d{};
  HSURF patterns[3] = {HSURF(1), HSURF(2), HSURF(3)};
  WCHAR device[] = TEXT("Printer");
  DHPDEV dhpdev = DrvEnablePDEV(devMode, device, 3, patterns, sizeof g, reinterpret_cast<ULONG *>(gdi ? gdi : &g),
                                sizeof d, info ? info : &d, reinterpret_cast<HDEV>(0x10), device, Printer(model));
  if (dhpdev) {
    EXPECT_EQ(patterns[0], nullptr);
  }
  return reinterpret_cast<PDEV *>(dhpdev);
}

void RendererTest::Disable(PDEV *pdev) { DrvDisablePDEV(reinterpret_cast<DHPDEV>(pdev)); }

qxpt::DriverDevMode RendererTest::DefaultRecord(const WCHAR *model) {
  qxpt::DriverDevMode dm{};
  RefreshRendererModelCache(model);
  EXPECT_TRUE(BuildRendererDevMode(&dm, model, Printer(model)));
  return dm;
}

} // namespace qxtest

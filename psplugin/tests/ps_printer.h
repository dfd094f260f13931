// The PostScript printer of the fixture family that the plug-in's tests add:
// the plug-in's files and the driver host in the driver folder, a test port.
#pragma once
#include "machine_root.h"
#include "platform_ui.h"
#include "sheet_context.h"
#include "test_printer.h"
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <gtest/gtest.h>
#include <vector>

namespace pstest {

constexpr char kFolder[] = "Windows/System32/spool/drivers/x64/3/";
inline const WCHAR kPrinter[] = TEXT("Varnoth QX-C3500 PS");

// Copies the plug-in INI, capability file, PPD, driver-version file, plug-in,
// encryption library, smart-card and support libraries and host into the
// driver folder (created) and adds the port "PSU:".
inline void InstallPsFiles(const std::filesystem::path &dir) {
  namespace fs = std::filesystem;
  fs::create_directories(dir);
  for (auto [from, to] : {std::pair{QX_SOURCE_DIR "/data/QXPS3500.INI", "QXPS3500.INI"},
                          {QX_SOURCE_DIR "/data/QXWMFONT.INI", "QXWMFONT.INI"}, {QX_SOURCE_DIR "/data/QXPT.CAP", "QXPT.CAP"},
                          {QXSECDAT_FILE, "QXSECDAT.DLL"}, {QXU_U027_FILE, "QXU_U027.DLL"},
                          {QX_PSHOSTUI_FILE, "PSHOSTUI.DLL"}, {QX_PS_PPD_FILE, "QXPS3500.PPD"},
                          {QX_SOURCE_DIR "/data/QXPS3500.VER", "QXPS3500.VER"}, {QX_QXCARD_FILE, "QXCARD.DLL"},
                          {QX_QXASKRES_FILE, "QXASKRES.DLL"}})
    qxtest::PlaceSystemFile(from, (dir / to).string());
  qxtest::BecomeAdministrator();
  PlatTestPort port{};
  EXPECT_TRUE(PlatAddTestPort(TEXT("PSU:"), &port));
}

// The printer on the host with the plug-in among its dependent files.
inline qxtest::TestPrinter PsPrinter(const WCHAR *name = kPrinter) {
  qxtest::TestPrinter t;
  t.port = TEXT("PSU:");
  t.printerName = name;
  t.driverName = name;
  t.driverPath = TEXT("PSHOSTGR.DLL");
  t.configFile = TEXT("PSHOSTUI.DLL");
  t.dataFile = TEXT("QXPS3500.PPD");
  t.dependentFiles = std::basic_string<WCHAR>(TEXT("QXPS3500.INI")) + WCHAR(0) + TEXT("QXPT.CAP") + WCHAR(0) +
                     TEXT("QXU_U027.DLL") + WCHAR(0) + TEXT("QXSECDAT.DLL") + WCHAR(0) + TEXT("QXPS3500.VER") + WCHAR(0);
  return t;
}

// Opens the printer's document sheet, from the DEVMODE `in` when it is not
// empty; `first` gets the sheet on the driver's page, before the plug-in's
// pages are made; `body` gets the sheet and the plug-in's context (kept by
// the Job Options page in its window's data). OK or Cancel closes it.
// Returns the sheet's DEVMODE.
inline std::vector<BYTE> RunDocumentSheetFrom(const std::vector<BYTE> &in, const std::function<void(HWND)> &first,
                                              const std::function<void(HWND, psui::DocumentSheetContext &)> &body,
                                              bool ok = false, HANDLE printer = nullptr, const WCHAR *name = kPrinter) {
  LONG size = DocumentPropertiesW(nullptr, printer, const_cast<LPWSTR>(name), nullptr, nullptr, 0);
  EXPECT_GT(size, 0);
  std::vector<BYTE> out(size_t(size > 0 ? size : 1));
  platui::OnDialog([&](HWND sheet) {
    if (first) first(sheet);
    EXPECT_TRUE(platui::SelectTab(sheet, 1));
    HWND page = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
    auto *c = reinterpret_cast<psui::DocumentSheetContext *>(GetWindowLongPtrW(page, DWLP_USER));
    if (!c) c = reinterpret_cast<psui::DocumentSheetContext *>(GetWindowLongPtrW(page, GWLP_USERDATA));
    EXPECT_NE(c, nullptr);
    if (c) {
      EXPECT_EQ(c->psParam ? c->psParam->cbSize : 0u, sizeof(OEMUIPSPARAM));
      body(sheet, *c);
    }
    platui::Press(sheet, ok ? IDOK : IDCANCEL);
  });
  auto *dmIn = in.empty() ? nullptr : reinterpret_cast<DEVMODEW *>(const_cast<BYTE *>(in.data()));
  DocumentPropertiesW(nullptr, printer, const_cast<LPWSTR>(name), reinterpret_cast<DEVMODEW *>(out.data()), dmIn,
                      DM_PROMPT | DM_OUT_BUFFER | (dmIn ? DM_IN_BUFFER : 0));
  return out;
}

inline std::vector<BYTE> RunDocumentSheet(const std::function<void(HWND, psui::DocumentSheetContext &)> &body,
                                          bool ok = false, HANDLE printer = nullptr, const WCHAR *name = kPrinter) {
  return RunDocumentSheetFrom({}, nullptr, body, ok, printer, name);
}

// The installed options the printer keeps (its FeatureKeyword data).
inline void SetInstalled(const std::vector<std::pair<std::string, std::string>> &options,
                         const WCHAR *name = kPrinter) {
  std::string data;
  for (auto &[keyword, option] : options) data += keyword + '\0' + option + '\0' + '\n';
  data += std::string(2, '\0');
  HANDLE h = nullptr;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(name), &h, &all));
  EXPECT_EQ(SetPrinterDataW(h, const_cast<LPWSTR>(TEXT("FeatureKeyword")), REG_BINARY,
                            reinterpret_cast<BYTE *>(data.data()), DWORD(data.size())),
            DWORD(ERROR_SUCCESS));
  ClosePrinter(h);
}

// The option index of a PPD feature in the host's part of a DEVMODE (-1:
// no such feature), the PPD read from `ppdPath`.
inline int FeatureOption(const std::filesystem::path &ppdPath, const std::vector<BYTE> &dm,
                         const std::string &keyword) {
  std::ifstream in(ppdPath, std::ios::binary);
  std::string ppd(std::istreambuf_iterator<char>(in), {});
  size_t at = ppd.find("*OpenUI *" + keyword + "/");
  if (at == std::string::npos || dm.size() < 220 + 256) return -1;
  int index = 0;
  for (size_t p = ppd.find("*OpenUI *"); p < at; p = ppd.find("*OpenUI *", p + 1)) ++index;
  return dm[220 + 160 + size_t(index)];
}

// The driver's current option of a PPD feature, asked through the helper
// procedures the sheet's context holds.
inline std::string DriverSetting(psui::DocumentSheetContext &c, const char *feature) {
  char buf[64] = {};
  DWORD needed = 0;
  POEMCUIPPARAM p = c.cuipParam;
  if (!p || !p->poemuiobj->pOemUIProcs->DrvGetDriverSetting(p->poemuiobj, feature, buf, sizeof buf, &needed, nullptr))
    return "(none)";
  return buf;
}

// A machine root with the PostScript printer's files and the driver host
// loaded; AddPrinter adds the printer once.
class PsHostTest : public qxtest::MachineRootTest {
protected:
  HMODULE host = nullptr;
  std::filesystem::path dir;
  bool added = false;

  void SetUp() override {
    MachineRootTest::SetUp();
    dir = root().host(kFolder);
    InstallPsFiles(dir);
    host = LoadLibraryW(TEXT("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\PSHOSTUI.DLL"));
    ASSERT_NE(host, nullptr);
  }
  void TearDown() override {
    if (host) FreeLibrary(host);
    platui::Reset();
    MachineRootTest::TearDown();
  }
  void AddPrinter() {
    if (added) return;
    added = true;
    HANDLE h = qxtest::AddTestPrinter(root(), PsPrinter());
    ASSERT_NE(h, nullptr);
    ClosePrinter(h);
  }
};

} // namespace pstest

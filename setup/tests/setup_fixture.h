// Test fixture of the installer: a fresh machine root in which the running
// program is C:\QXSetup\SETUP.EXE, an application object, and helpers that
// write setup.ini and place the language libraries.
#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include "afxwin.h"
#include "machine_root.h"
#include "platform_control.h"
#include "platform_ui.h"
#include "setup_config.h"

namespace setuptest {

class TestApp : public CWinApp {};

class SetupTest : public qxtest::MachineRootTest {
protected:
  void SetUp() override {
    MachineRootTest::SetUp();
    PlatSetProgramPath(TEXT("C:\\QXSetup\\SETUP.EXE"));
    std::filesystem::create_directories(root().host("QXSetup/Bin"));
    app = std::make_unique<TestApp>();
  }
  void TearDown() override {
    app.reset();
    FreeLoaded();
    MachineRootTest::TearDown();
  }
  void FreeLoaded() {
    for (HMODULE h : loaded) FreeLibrary(h);
    loaded.clear();
  }
  // Writes setup.ini (bytes as given) and points the configuration at it.
  void WriteIni(const std::string &text) {
    root().writeFile("QXSetup/setup.ini", text);
    ASSERT_TRUE(config.LocateIni());
  }
  // Places a language library of the build under Bin with the name given.
  void PlaceLibrary(const char *built, const std::string &name) {
    std::filesystem::copy_file(built, root().host("QXSetup/Bin/" + name),
                               std::filesystem::copy_options::overwrite_existing);
  }
  // data/setup and the pictures made at build time beside SETUP.EXE, the
  // language libraries in Bin.
#ifdef QX_SETUP_MEDIUM
  void PlaceMedium() {
    namespace fs = std::filesystem;
    for (const fs::path &from : {fs::path(qxtest::SourceDir()) / "data" / "setup", fs::path(QX_SETUP_MEDIUM)})
      fs::copy(from, root().host("QXSetup"), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    PlaceLibrary(QX_SETUPENU_FILE, "setupENU.dll");
    PlaceLibrary(QX_SETUPDEU_FILE, "setupDEU.dll");
  }
#endif
  // The library of the current language, loaded as start-up loads it.
  HINSTANCE LoadLanguage() {
    HINSTANCE h = LoadLanguageLibrary(config.m_strLanguage);
    if (h) loaded.push_back(h);
    return h;
  }
  // Chooses ENU with the English library loaded.
  void UseEnglish() {
    if (!std::filesystem::exists(root().host("QXSetup/setup.ini"))) WriteIni("");
    PlaceLibrary(QX_SETUPENU_FILE, "setupENU.dll");
    config.ChooseLanguage(TEXT("ENU"));
    ASSERT_NE(LoadLanguage(), nullptr);
  }

  std::unique_ptr<TestApp> app;
  CSetupConfig config;
  std::vector<HMODULE> loaded;
};

inline std::u16string Str(const CString &s) { return std::u16string(s.GetString()); }

// A pixel of a window as last painted.
inline COLORREF Pixel(HWND h, int x, int y) {
  HDC dc = GetDC(h);
  COLORREF c = GetPixel(dc, x, y);
  ReleaseDC(h, dc);
  return c;
}

// Whether some pixel of the window's client rectangle r (as last painted)
// has the colour.
inline bool HasColour(HWND h, const RECT &r, COLORREF colour) {
  HDC dc = GetDC(h);
  bool found = false;
  for (int y = r.top; y < r.bottom && !found; ++y)
    for (int x = r.left; x < r.right && !found; ++x) found = GetPixel(dc, x, y) == colour;
  ReleaseDC(h, dc);
  return found;
}

} // namespace setuptest

// Fixture of the user-interface tests: the core fixture's machine root with
// the test resource module in the driver folder, and a sheet record built
// in memory for the model under test.
#pragma once
#include <memory>
#include <string>
#include <vector>
#include "core_fixture.h"
#include "sheet_state.h"

namespace qxtest {

// A control painted as its WM_PAINT body draws it, into a memory DC of its
// client size filled with the face colour first.
struct ControlPicture {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  std::string record;  // the DC record of the paint
  ~ControlPicture();
  COLORREF At(int x, int y) const { return GetPixel(dc, x, y); }
  bool Has(const std::string &text) const { return record.find(text) != std::string::npos; }
  size_t Count(const std::string &text) const;
};
// A non-empty name also keeps the picture as gallery/<name>.png in the
// working folder for a person to look at.
std::unique_ptr<ControlPicture> PaintControl(HWND control, void (*paint)(HWND, HDC), const std::string &name = "");

// A window saved with platui::SavePng and read back: rows of pixels; empty
// when the file cannot be read.
std::vector<std::vector<COLORREF>> ReadPngPixels(const std::string &path);

// Item data of a combo in item order; picking the item whose data is value
// as a user would (false when there is none).
std::vector<LPARAM> ComboData(HWND dialog, INT combo);
bool PickComboData(HWND dialog, INT combo, LPARAM value);
// A window painted whole (platui::SavePng) and read back from the PNG file.
struct Snapshot {
  std::vector<std::vector<COLORREF>> pixels;
  COLORREF At(int x, int y) const { return pixels.at(size_t(y)).at(size_t(x)); }
};
Snapshot SnapshotWindow(HWND window, const std::string &hostPath);
// Pixel (x, y) of a control of the window in its snapshot.
COLORREF ControlPixel(const Snapshot &shot, HWND window, HWND control, int x, int y);

class UiTest : public CoreTest {
public:
  static int changes_;

protected:
  void SetUp() override;
  void TearDown() override;
  // A zero-filled sheet whose working DEVMODE names the model (loaded into
  // the model cache), with the test module as its string and dialog module.
  qxpt::SheetState *MakeSheet(const WCHAR *model = kModelA);
  // A printer of the model whose driver has the capability file of the
  // driver folder named (installed from data/ when it is QXPT.CAP).
  HANDLE AddPrinter(const WCHAR *model, const std::string &capFile = "QXPT.CAP");
  // Writes a whole QXPT.INI section (lines "key=value") in place of the old one.
  void WriteIniSection(const WCHAR *section, const std::string &lines);
  // A value of QXPT.INI.
  std::string IniValue(const WCHAR *section, const WCHAR *key);
  // The key names of a QXPT.INI section, in file order, joined by '|'.
  std::string IniKeys(const WCHAR *section);
  // A dialog of the test module that counts in changes_ the PSM_CHANGED
  // messages its owned dialogs send it (as a property sheet hears of changes).
  HWND OpenChangeCounter();
  // Installs the English string and dialog modules in the driver folder and
  // loads them into englishStrings_ and englishDialogs_ (once per test).
  void LoadEnglishModules();
  // The English modules loaded, the library's window classes registered and
  // a sheet of the model with those modules, at its defaults, portrait (a
  // later call makes a new sheet in the place of the last).
  qxpt::SheetState *MakeEnglishSheet(const WCHAR *model = kModelA);
  HMODULE testModule_ = nullptr;
  HMODULE englishStrings_ = nullptr, englishDialogs_ = nullptr;
  HANDLE printer_ = nullptr;
  std::unique_ptr<qxpt::SheetState> sheet_;
};

} // namespace qxtest

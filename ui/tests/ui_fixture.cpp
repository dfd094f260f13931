/*
 * Builds the surroundings of a user-interface test and reads back what was painted. SetUp loads
 * the resource module from the driver folder, MakeSheet fills a sheet in memory, and TearDown
 * releases both along with the printer and the English modules. Pictures come back in two ways: a
 * control painted into a memory DC together with its drawing record, or a whole window saved as
 * PNG and decoded to pixels. The INI helpers work on the file named by g_iniPath.
 */
#include "ui_fixture.h"
#include <png.h>
#include <cstdio>
#include <filesystem>
#include "platform_control.h"
#include "library.h"
#include "model_data.h"
#include "model_record_queries.h"
#include "platform_ui.h"
#include "restore_defaults.h"
#include "sheet_pages.h"
#include "test_printer.h"

namespace qxtest {

// The old bitmap goes back into the DC first, because a bitmap cannot be deleted while it is
// selected.
ControlPicture::~ControlPicture() {
  if (dc) {
    SelectObject(dc, old);
    DeleteDC(dc);
  }
  if (bitmap) DeleteObject(bitmap);
}

// The search resumes one character after each hit, so overlapping matches count: "aa" occurs twice
// in "aaa".
size_t ControlPicture::Count(const std::string &text) const {
  size_t n = 0;
  for (size_t at = record.find(text); at != std::string::npos; at = record.find(text, at + 1)) ++n;
  return n;
}

std::unique_ptr<ControlPicture> PaintControl(HWND control, void (*paint)(HWND, HDC), const std::string &name) {
  RECT r{};
  GetClientRect(control, &r);
  auto p = std::make_unique<ControlPicture>();
  HDC screen = GetDC(nullptr);
  p->dc = CreateCompatibleDC(screen);
  // Made from the screen DC, since a new memory DC holds a monochrome bitmap and would give a
  // monochrome one.
  p->bitmap = CreateCompatibleBitmap(screen, r.right, r.bottom);
  ReleaseDC(nullptr, screen);
  p->old = SelectObject(p->dc, p->bitmap);
  FillRect(p->dc, &r, GetSysColorBrush(COLOR_BTNFACE));
  // Recording starts after the background fill, so the record holds only what paint draws.
  PlatRecordDC(p->dc, TRUE);
  paint(control, p->dc);
  // The first call has no buffer and returns the size needed; the second fills the text.
  std::string buffer(PlatGetDCRecord(p->dc, nullptr, 0), '\0');
  PlatGetDCRecord(p->dc, buffer.data(), DWORD(buffer.size()));
  // Copying through c_str() cuts the text at its terminator, so no trailing zero stays in the
  // record.
  p->record = buffer.c_str();
  PlatRecordDC(p->dc, FALSE);
  if (!name.empty()) {
    std::filesystem::create_directories("gallery");
    PlatSaveSnapshotPng(p->dc, ("gallery/" + name + ".png").c_str());
  }
  return p;
}

std::vector<std::vector<COLORREF>> ReadPngPixels(const std::string &path) {
  std::vector<std::vector<COLORREF>> pixels;
  FILE *fp = std::fopen(path.c_str(), "rb");
  if (!fp) return pixels;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, fp);
  // Pixels are read as three bytes each, so the file must be 8-bit RGB, or RGBA whose alpha is
  // stripped here.
  png_read_png(png, info, PNG_TRANSFORM_STRIP_ALPHA, nullptr);
  // The rows belong to the png structure, so they are copied out before it is destroyed.
  png_bytepp rows = png_get_rows(png, info);
  for (png_uint_32 y = 0; y < png_get_image_height(png, info); ++y) {
    pixels.emplace_back();
    for (png_uint_32 x = 0; x < png_get_image_width(png, info); ++x)
      pixels.back().push_back(RGB(rows[y][3 * x], rows[y][3 * x + 1], rows[y][3 * x + 2]));
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(fp);
  return pixels;
}

std::vector<LPARAM> ComboData(HWND dialog, INT combo) {
  std::vector<LPARAM> out;
  HWND c = GetDlgItem(dialog, combo);
  for (LRESULT i = 0, n = SendMessageW(c, CB_GETCOUNT, 0, 0); i < n; ++i)
    out.push_back(SendMessageW(c, CB_GETITEMDATA, WPARAM(i), 0));
  return out;
}

// If several items carry the value, the first is picked.
bool PickComboData(HWND dialog, INT combo, LPARAM value) {
  std::vector<LPARAM> data = ComboData(dialog, combo);
  for (size_t i = 0; i < data.size(); ++i)
    if (data[i] == value) return platui::Select(GetDlgItem(dialog, combo), INT(i));
  return false;
}

// If saving fails the snapshot stays empty, and reading a pixel from it then throws out_of_range.
Snapshot SnapshotWindow(HWND window, const std::string &hostPath) {
  Snapshot shot;
  if (platui::SavePng(window, hostPath)) shot.pixels = ReadPngPixels(hostPath);
  return shot;
}

// The snapshot starts at the window's outer corner. With the window at (100, 50) and the control
// at (120, 90), pixel (2, 3) of the control is (22, 43) in the snapshot.
COLORREF ControlPixel(const Snapshot &shot, HWND window, HWND control, int x, int y) {
  RECT w{}, c{};
  GetWindowRect(window, &w);
  GetWindowRect(control, &c);
  return shot.At(c.left - w.left + x, c.top - w.top + y);
}

// Static because the dialog procedure is a plain callback without a fixture object;
// OpenChangeCounter sets it back to zero.
int UiTest::changes_ = 0;

namespace {
INT_PTR CALLBACK ChangeCounterProc(HWND, UINT message, WPARAM, LPARAM) {
  if (message == PSM_CHANGED) ++UiTest::changes_;
  return message == WM_INITDIALOG;
}
} // namespace

HWND UiTest::OpenChangeCounter() {
  changes_ = 0;
  return platui::OpenDialog(testModule_, MAKEINTRESOURCEW(100), ChangeCounterProc, 0);
}

// The core fixture comes first, because the module is installed into the machine root it prepares.
void UiTest::SetUp() {
  CoreTest::SetUp();
  InstallFile(QX_UITESTMOD_FILE, "QXUITEST.DLL");
  testModule_ = LoadLibraryW(TEXT("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXUITEST.DLL"));
  ASSERT_NE(testModule_, nullptr);
}

// The windows go first, while the sheet and modules they use still exist. The watermark list is
// cleared before the sheet that holds it is freed. The null checks cover tests that never made a
// sheet or a printer.
void UiTest::TearDown() {
  platui::Reset();
  if (sheet_) qxpt::NodeListClear(sheet_->watermarks);
  sheet_.reset();
  if (englishStrings_) FreeLibrary(englishStrings_);
  if (englishDialogs_) FreeLibrary(englishDialogs_);
  if (testModule_) FreeLibrary(testModule_);
  if (printer_) ClosePrinter(printer_);
  CoreTest::TearDown();
}

void UiTest::LoadEnglishModules() {
  if (englishStrings_ && englishDialogs_) return;  // copying over a loaded module would break it
  InstallFile(QX_QXPTSENU_FILE, "QXPTSENU.DLL");
  InstallFile(QX_QXPTRENU_FILE, "QXPTRENU.DLL");
  englishStrings_ = LoadLibraryW(TEXT("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXPTSENU.DLL"));
  englishDialogs_ = LoadLibraryW(TEXT("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXPTRENU.DLL"));
  ASSERT_NE(englishStrings_, nullptr);
  ASSERT_NE(englishDialogs_, nullptr);
}

// The modules are set before the defaults are restored, and the orientation after, so that the
// defaults cannot replace portrait.
qxpt::SheetState *UiTest::MakeEnglishSheet(const WCHAR *model) {
  LoadEnglishModules();
  EXPECT_TRUE(qxpt::RegisterControlClasses(GetModuleHandleW(nullptr), nullptr));
  qxpt::SheetState *s = MakeSheet(model);
  s->stringModule = englishStrings_;
  s->dialogModule = englishDialogs_;
  qxpt::RestoreDefaults(s);
  s->devMode->pub.dmOrientation = DMORIENT_PORTRAIT;
  return s;
}

// The fixture keeps the returned handle and closes it in TearDown, so the caller must not. There
// is room for one handle, so call this once per test. A capability file other than QXPT.CAP must
// be put in place by the test.
HANDLE UiTest::AddPrinter(const WCHAR *model, const std::string &capFile) {
  if (capFile == "QXPT.CAP") InstallData("QXPT.CAP");
  BecomeAdministrator();
  EXPECT_TRUE(PlatAddFilePort(TEXT("FILE1:"), TEXT("C:\\out\\file1.prn")));
  TestPrinter t;
  t.printerName = TEXT("UI Printer");
  t.driverName = model;
  t.dependentFiles = W(capFile);
  printer_ = AddTestPrinter(root(), t);
  return printer_;
}

// The model data is loaded first, because GetModelRecord is asked for the record at the end. A new
// call frees the last sheet, and pointers to it become invalid.
qxpt::SheetState *UiTest::MakeSheet(const WCHAR *model) {
  qxpt::LoadModelData(model, nullptr, FALSE);
  sheet_.reset(new qxpt::SheetState{});
  qxpt::SheetState *s = sheet_.get();
  // These pointers lead into the sheet itself, so it must not be copied or moved; the heap object
  // keeps its address.
  s->devMode = &s->workingDevMode;
  s->devModePrivate = &s->workingDevMode.priv;
  s->watermarks = &s->watermarkList.list;
  s->substitutions = &s->substitutionList.list;
  s->overlays = &s->overlayList.list;
  s->stringModule = testModule_;
  s->dialogModule = testModule_;
  s->ownModule = GetModuleHandleW(nullptr);
  s->editable = 1;
  s->valid = 1;
  qxpt::CopyText(s->devModePrivate->modelName, 32, model);
  // Without a record for the model, s->model stays zero-filled.
  if (const qxpt::ModelRecord *record = qxpt::GetModelRecord(model)) s->model = *record;
  return s;
}

void UiTest::WriteIniSection(const WCHAR *section, const std::string &lines) {
  // A null key deletes the whole section.
  WritePrivateProfileStringW(section, nullptr, nullptr, qxpt::g_iniPath);
  std::basic_string<WCHAR> block = W(lines);
  // The section call expects lines ended by zeros and one more zero at the end: "A=1\nB=2" becomes
  // A=1, zero, B=2, zero, zero.
  for (auto &c : block)
    if (c == '\n') c = 0;
  block += WCHAR(0);
  block += WCHAR(0);
  WritePrivateProfileSectionW(section, block.c_str(), qxpt::g_iniPath);
}

// A missing key and an empty value both give an empty string, and values are cut at 511
// characters.
std::string UiTest::IniValue(const WCHAR *section, const WCHAR *key) {
  WCHAR value[512];
  GetPrivateProfileStringW(section, key, TEXT(""), value, 512, qxpt::g_iniPath);
  return Narrow(value);
}

std::string UiTest::IniKeys(const WCHAR *section) {
  WCHAR keys[4096];
  // With a null key the call returns the names one after another, each ended by a zero, and an
  // empty name ends the list. Keys A and B come out as "A|B".
  GetPrivateProfileStringW(section, nullptr, TEXT(""), keys, 4096, qxpt::g_iniPath);
  std::string out;
  for (const WCHAR *k = keys; *k; k += lstrlenW(k) + 1) out += (out.empty() ? "" : "|") + Narrow(k);
  return out;
}

} // namespace qxtest

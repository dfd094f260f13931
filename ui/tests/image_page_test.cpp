// The Image page in a property sheet over a sheet record, driven as a user
// would: the colour-mode choice both ways, short-menu and monochrome models,
// colour density, the colour dialogs and the colour-sample utility.
#include <gtest/gtest.h>
#include <filesystem>
#include <functional>
#include <string>
#include "color_dialogs.h"
#include "image_page.h"
#include "model_data.h"
#include "page_framework.h"
#include "platform_ui.h"
#include "sheet_pages.h"
#include "test_printer.h"
#include "ui_fixture.h"

namespace {

using namespace qxpt;
using qxtest::Narrow;

bool Visible(HWND dialog, INT id) { return IsWindowVisible(GetDlgItem(dialog, id)) != FALSE; }
// Unlike visibility, this reads the control's own state, so it does not depend on whether the
// sheet around the page is enabled.
bool Enabled(HWND dialog, INT id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }

// Returns the first checked radio of 386 to 390, or 0 if none is checked, so a page without a
// choice fails the comparisons instead of passing for one of them.
INT CheckedRadio(HWND page) {
  for (INT id = 386; id <= 390; ++id)
    if (IsDlgButtonChecked(page, id) == BST_CHECKED) return id;
  return 0;
}

// Tests prepare a sheet record, show it with OpenPage and end with CloseSheet. A capability file
// has to be set up before Sheet is called, because the printer is copied into the record there.
// One window is tracked at a time, so a page is closed before the next opens.
class ImagePageTest : public qxtest::UiTest {
protected:
  void SetUp() override {
    UiTest::SetUp();
    LoadEnglishModules();
    ASSERT_TRUE(RegisterControlClasses(GetModuleHandleW(nullptr), nullptr));
  }
  void TearDown() override {
    // The link font is not tied to one page, so it is released here, once the test is over and
    // before the base class cleans up.
    DestroyLinkFont();
    UiTest::TearDown();
  }
  SheetState *Sheet(const WCHAR *model = qxtest::kModelA) {
    SheetState *s = MakeSheet(model);
    s->stringModule = englishStrings_;
    s->dialogModule = englishDialogs_;
    s->printer = printer_;
    // The public colour field and the driver's own switch are set together so that the record
    // starts out consistent. Tests for grey scale change only the switch and let the page bring
    // dmColor into line.
    s->devMode->pub.dmColor = DMCOLOR_COLOR;
    s->devModePrivate->colourPrintingOn = 1;
    return s;
  }
  // The page shown in a sheet of its own.
  HWND OpenPage(SheetState *s) {
    PROPSHEETPAGEW psp{};
    psp.dwSize = sizeof psp;
    psp.hInstance = englishDialogs_;
    psp.pszTemplate = MAKEINTRESOURCEW(kImagePageTemplate);
    psp.pfnDlgProc = ImageDlgProc;
    // The page procedure gets a pointer to the page structure in WM_INITDIALOG, and the sheet
    // record travels in its lParam member.
    psp.lParam = reinterpret_cast<LPARAM>(s);
    sheetWindow_ = platui::OpenSheet({CreatePropertySheetPageW(&psp)}, TEXT("Preferences"), nullptr, PSH_HASHELP);
    EXPECT_NE(sheetWindow_, nullptr);
    HWND page = PropSheet_GetCurrentPageHwnd(sheetWindow_);
    EXPECT_NE(page, nullptr);
    return page;
  }
  // A property sheet enables its Apply button once a page reports a change, so the button's state
  // tells whether the page did so.
  bool SheetChanged() { return IsWindowEnabled(GetDlgItem(sheetWindow_, IDC_PS_APPLYNOW)) != FALSE; }
  void CloseSheet() {
    if (sheetWindow_) DestroyWindow(sheetWindow_);
    sheetWindow_ = nullptr;
  }
  // A capability file of one model section with the given lines.
  void UseCapFile(const std::string &lines) {
    WriteDriverFile("TEST.CAP", "[Capability]\nVarnoth QX-C3500 PCL=SEC\n\n[SEC]\n" + lines);
    // The printer is added once. Later calls only rewrite the file it uses, which lets one test go
    // through several capability files.
    if (!printer_) AddPrinter(qxtest::kModelA, "TEST.CAP");
  }
  HWND sheetWindow_ = nullptr;
};

// Opening the page already tidies the record. Mode 0 is grey scale whatever the other fields say,
// manual 0 is radio 386, and methods 0, 1 and 2 select 389, 387 and 388. An unknown method such as
// 7 falls back to 386 and is reset to 0.
TEST_F(ImagePageTest, SettingsShowTheirChoiceAndTakeItsForm) {
  struct Case {
    SHORT mode, manual, method;
    INT radio;
    SHORT manualAfter, methodAfter, adjustAfter;
    SHORT dmColor;
  } cases[] = {
      {0, 1, 1, 390, 1, 0, 2, DMCOLOR_MONOCHROME}, {1, 0, 1, 386, 0, 0, 0, DMCOLOR_COLOR},
      {1, 1, 0, 389, 1, 0, 2, DMCOLOR_COLOR},      {1, 1, 1, 387, 1, 1, 1, DMCOLOR_COLOR},
      {1, 1, 2, 388, 1, 2, 1, DMCOLOR_COLOR},      {1, 1, 7, 386, 0, 0, 0, DMCOLOR_COLOR},
  };
  for (const Case &c : cases) {
    SheetState *s = Sheet();
    DevModePrivate *p = s->devModePrivate;
    p->colourPrintingOn = c.mode;
    p->monochromeKind = c.manual;
    p->colourTabMode = c.method;
    // 5 is none of the expected results, so the value found afterwards must have been written
    // while the page was opening.
    p->colourAdjustmentKind = 5;
    HWND page = OpenPage(s);
    const std::string what = std::to_string(c.mode) + "," + std::to_string(c.manual) + "," + std::to_string(c.method);
    EXPECT_EQ(CheckedRadio(page), c.radio) << what;
    EXPECT_EQ(p->monochromeKind, c.manualAfter) << what;
    EXPECT_EQ(p->colourTabMode, c.methodAfter) << what;
    EXPECT_EQ(p->colourAdjustmentKind, c.adjustAfter) << what;
    EXPECT_EQ(s->devMode->pub.dmColor, c.dmColor) << what;
    // Each of the three buttons belongs to one radio: 394 to 390, 391 to 387 and 392 to 388. With
    // the other choices all three are disabled.
    EXPECT_EQ(Enabled(page, 394), c.radio == 390) << what;
    EXPECT_EQ(Enabled(page, 391), c.radio == 387) << what;
    EXPECT_EQ(Enabled(page, 392), c.radio == 388) << what;
    CloseSheet();
  }
}

// For radio 388 the matching choice decides the adjustment: 3 gives 2 and 1 gives 1. Clicking 390
// resets the method to 0 but leaves the kept copy at 2, so the earlier colour choice is not lost.
TEST_F(ImagePageTest, ChoicesWriteTheirRows) {
  struct Case {
    SHORT methodBefore, adjustBefore, gproMode;
    INT click;
    SHORT adjustAfter, methodAfter, savedManual, savedMethod, matching;
  } cases[] = {
      {0, 3, 0, 387, 3, 1, 1, 1, 1}, // office colour keeps a custom setting
      {0, 2, 0, 387, 1, 1, 1, 1, 1}, // and sets 1 otherwise
      {0, 2, 3, 388, 2, 2, 1, 2, 1},
      {0, 2, 1, 388, 1, 2, 1, 2, 1},
      {2, 1, 1, 390, 2, 0, 1, 2, 0}, // grey scale keeps the saved fields of colour matching
      {1, 1, 0, 386, 0, 0, 0, 0, 1},
  };
  for (const Case &c : cases) {
    SheetState *s = Sheet();
    DevModePrivate *p = s->devModePrivate;
    p->monochromeKind = 1;
    p->colourTabMode = c.methodBefore;
    p->colourMatchingChoices[0] = BYTE(c.gproMode);
    HWND page = OpenPage(s);
    // Set after opening, because the opening writes this field itself and would replace the
    // starting value the case needs.
    p->colourAdjustmentKind = c.adjustBefore;
    EXPECT_FALSE(SheetChanged());
    EXPECT_TRUE(platui::ClickId(page, c.click));
    const std::string what = std::to_string(c.click) + " from " + std::to_string(c.adjustBefore);
    EXPECT_EQ(CheckedRadio(page), c.click) << what;
    EXPECT_EQ(p->colourAdjustmentKind, c.adjustAfter) << what;
    EXPECT_EQ(p->colourTabMode, c.methodAfter) << what;
    EXPECT_EQ(p->monochromeKindKept, c.savedManual) << what;
    EXPECT_EQ(p->colourTabModeKept, c.savedMethod) << what;
    EXPECT_EQ(p->one684, c.matching) << what;
    EXPECT_EQ(p->driverSettingChoice, 1) << what;
    EXPECT_TRUE(SheetChanged()) << what;
    CloseSheet();
  }
}

TEST_F(ImagePageTest, PicturesActAsTheirRadiosAndShowTheirBitmaps) {
  // Each picture 400-404 is a plain colour of its own.
  const COLORREF colours[5] = {RGB(200, 30, 30), RGB(30, 170, 30), RGB(30, 30, 200), RGB(230, 210, 20),
                               RGB(128, 128, 128)};
  SheetState *s = Sheet();
  HWND page = OpenPage(s);
  // The pixel in the middle of each picture control tells which bitmap it shows, since every
  // bitmap has a single colour of its own.
  qxtest::Snapshot shot = qxtest::SnapshotWindow(page, root().host("image.png"));
  ASSERT_FALSE(shot.pixels.empty());
  for (int i = 0; i < 5; ++i) {
    HWND picture = GetDlgItem(page, 381 + i);
    RECT r{};
    GetClientRect(picture, &r);
    EXPECT_EQ(qxtest::ControlPixel(shot, page, picture, r.right / 2, r.bottom / 2), colours[i]) << 381 + i;
  }
  // Picture and radio ids lie 5 apart, so picture 385 must act as radio 390, grey scale.
  platui::ClickId(page, 385);
  EXPECT_EQ(CheckedRadio(page), 390);
  EXPECT_EQ(s->devModePrivate->colourPrintingOn, 0);
  CloseSheet();

  // Short menu: four choices, grey scale on radio 389, pictures 400, 402, 403, 404.
  s = Sheet(qxtest::kModelC);
  // Confirms that this model has the short menu; the shifted radios and pictures below would make
  // no sense otherwise.
  ASSERT_NE(s->model.flags & kFlagShortMenu, 0u);
  s->devModePrivate->colourPrintingOn = 0;
  page = OpenPage(s);
  EXPECT_EQ(CheckedRadio(page), 389);
  EXPECT_FALSE(Visible(page, 390));
  EXPECT_FALSE(Visible(page, 392));
  EXPECT_FALSE(Visible(page, 394));
  EXPECT_FALSE(Visible(page, 395));
  EXPECT_FALSE(Enabled(page, 380));
  shot = qxtest::SnapshotWindow(page, root().host("short.png"));
  ASSERT_FALSE(shot.pixels.empty());
  // Indexes into the colours above. The second bitmap is left out, so picture 382 shows the third
  // colour and the following ones move up by one.
  const int shortPictures[4] = {0, 2, 3, 4};
  for (int i = 0; i < 4; ++i) {
    HWND picture = GetDlgItem(page, 381 + i);
    RECT r{};
    GetClientRect(picture, &r);
    EXPECT_EQ(qxtest::ControlPixel(shot, page, picture, r.right / 2, r.bottom / 2), colours[shortPictures[i]])
        << 381 + i;
  }
  platui::ClickId(page, 388); // no colour matching on short-menu models
  EXPECT_EQ(s->devModePrivate->colourPrintingOn, 1);
  EXPECT_EQ(s->devModePrivate->one684, 0);
  EXPECT_EQ(s->devModePrivate->colourAdjustmentKind, 2);
  CloseSheet();
}

// Colour cannot be reached on such a model by any way in: the four colour radios are disabled, and
// a click on a picture must respect its radio's state.
TEST_F(ImagePageTest, MonochromeModelsOfferGreyScaleOnly) {
  SheetState *s = Sheet();
  s->model.flags |= kFlagMonochrome;
  s->devModePrivate->colourPrintingOn = 0;
  HWND page = OpenPage(s);
  for (INT id = 386; id <= 389; ++id) EXPECT_FALSE(Enabled(page, id)) << id;
  EXPECT_TRUE(Enabled(page, 390));
  platui::ClickId(page, 381); // the picture of a disabled choice does nothing
  EXPECT_EQ(CheckedRadio(page), 390);
  EXPECT_EQ(s->devModePrivate->colourPrintingOn, 0);
  CloseSheet();
}

// The first file has no OfficeMode line and the second sets it to 0; both must hide check box 317.
// Every radio is clicked because a change of colour mode updates the controls and could bring the
// box back.
TEST_F(ImagePageTest, ColourDensityFollowsTheCapabilityFile) {
  for (const char *lines : {"JobInfoDll=yrjobinf.dll\n", "OfficeMode=0\n"}) {
    UseCapFile(lines);
    SheetState *s = Sheet();
    s->devModePrivate->monochromeKind = 0;
    HWND page = OpenPage(s);
    for (INT radio : {386, 387, 388, 389, 390}) {
      platui::ClickId(page, radio);
      EXPECT_FALSE(Visible(page, 317)) << lines << radio;
    }
    CloseSheet();
  }
}

TEST_F(ImagePageTest, ColourDensityConflictCancelled) {
  AddPrinter(qxtest::kModelA); // OfficeMode 1
  SheetState *s = Sheet();
  s->devModePrivate->monochromeKind = 0;
  s->devModePrivate->superColourSetting = 1;
  s->devModePrivate->colourDensity = 0;
  HWND page = OpenPage(s);
  ASSERT_TRUE(Visible(page, 317));
  ASSERT_TRUE(Enabled(page, 317));
  bool asked = false;
  // Queued before the click, which does not return until the conflict dialog has been closed. The
  // flag records that the dialog really appeared.
  platui::OnDialog([&](HWND conflict) {
    asked = true;
    platui::Press(conflict, IDCANCEL);
  });
  platui::ClickId(page, 317);
  EXPECT_TRUE(asked);
  // Cancel takes back both the check mark and the stored value, while the sheet still counts as
  // changed and the change reason stays set.
  EXPECT_EQ(IsDlgButtonChecked(page, 317), UINT(BST_UNCHECKED));
  EXPECT_EQ(s->devModePrivate->colourDensity, 0);
  EXPECT_EQ(s->ChangeReason, 15);
  EXPECT_TRUE(SheetChanged());

  // Without super colour there is no conflict.
  s->devModePrivate->superColourSetting = 0;
  platui::ClickId(page, 317);
  EXPECT_EQ(IsDlgButtonChecked(page, 317), UINT(BST_CHECKED));
  EXPECT_EQ(s->devModePrivate->colourDensity, 1);
  CloseSheet();
}

// The same slider move is made twice, once cancelled and once confirmed, so the only difference is
// the button. Position 70 is stored as darkness 20, so the record does not hold the raw slider
// position.
TEST_F(ImagePageTest, ColourDialogsChangeTheSheetOnlyWhenConfirmed) {
  SheetState *s = Sheet();
  // Grey scale is chosen because button 394, which opens the dialog, is enabled only with radio
  // 390.
  s->devModePrivate->colourPrintingOn = 0;
  s->devModePrivate->darkness = 0;
  HWND page = OpenPage(s);
  platui::OnDialog([](HWND d) {
    platui::MoveTrackbar(GetDlgItem(d, 2610), 70);
    platui::Press(d, IDCANCEL);
  });
  platui::ClickId(page, 394);
  EXPECT_EQ(s->devModePrivate->darkness, 0);
  platui::OnDialog([](HWND d) {
    platui::MoveTrackbar(GetDlgItem(d, 2610), 70);
    platui::Press(d, IDOK);
  });
  platui::ClickId(page, 394);
  EXPECT_EQ(s->devModePrivate->darkness, 20);
  EXPECT_TRUE(SheetChanged());
  CloseSheet();
}

// The cases vary the registry key, its Install value and the program file separately. Success
// means one shell call and no message; every failure ends in exactly one warning box owned by the
// page.
TEST_F(ImagePageTest, ColourSampleUtilityStartsByItsFullPath) {
  constexpr WCHAR kKey[] = TEXT("SOFTWARE\\Varnoth\\Tintlet");
  struct Case {
    const char *what;
    bool key;
    const WCHAR *install;  // null: no value
    bool program;          // Tintlet.exe in the Install folder
    bool started;
  } cases[] = {
      {"installed", true, TEXT("C:\\Tintlet"), true, true},
      {"folder with backslash", true, TEXT("C:\\Tintlet\\"), true, true},
      {"only in the current folder", true, TEXT("C:\\Tintlet"), false, false},
      {"no key", false, nullptr, false, false},
      {"no Install value", true, nullptr, false, false},
      {"empty Install value", true, TEXT(""), false, false},
  };
  UseCapFile("TintletRegPath=SOFTWARE\\Varnoth\\Tintlet\n");
  WCHAR current[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, current);
  std::string currentFolder = Narrow(current);
  // The drive prefix of three characters, such as C:/, is cut off below, so the path must be
  // longer than that.
  ASSERT_GT(currentFolder.size(), 3u);
  for (char &ch : currentFolder)
    if (ch == '\\') ch = '/';
  auto installProgram = [&](const std::string &relative) {
    InstallFileAt("/bin/true", relative);
    std::filesystem::permissions(root().host(relative), std::filesystem::perms::owner_all);
  };
  // Puts a program of the same name into the current folder and leaves it there for all cases. A
  // start by bare name would find it, and the third case would then wrongly succeed.
  installProgram(currentFolder.substr(3) + "/Tintlet.exe");
  for (const Case &c : cases) {
    // Removes the key and the program left by the previous case, so each case has only what it
    // sets up itself.
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kKey);
    DeleteFileW(TEXT("C:\\Tintlet\\Tintlet.exe"));
    if (c.key) {
      HKEY key = nullptr;
      ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                ERROR_SUCCESS);
      // The size is in bytes and includes the terminating null: the ten characters of C:\Tintlet
      // give 11 * 2 = 22. An empty Install value is still written, as a lone null, and so differs
      // from having no value.
      if (c.install)
        RegSetValueExW(key, TEXT("Install"), 0, REG_SZ, reinterpret_cast<const BYTE *>(c.install),
                       DWORD((lstrlenW(c.install) + 1) * sizeof(WCHAR)));
      RegCloseKey(key);
    }
    if (c.program) installProgram("Tintlet/Tintlet.exe");
    HWND page = OpenPage(Sheet());
    // The button depends on the path in the capability file, not on the registry, so it is enabled
    // even where the start is going to fail.
    ASSERT_TRUE(Enabled(page, 380)) << c.what;
    // Both logs run on through all cases; these counts mark where the entries of this click begin.
    const size_t callsBefore = platui::ShellCalls().size(), boxesBefore = platui::MessageBoxes().size();
    if (!c.started) platui::OnMessageBox(IDOK);
    platui::ClickId(page, 380);
    std::vector<platui::ShellCall> calls(platui::ShellCalls().begin() + long(callsBefore), platui::ShellCalls().end());
    std::vector<platui::MessageBoxCall> boxes(platui::MessageBoxes().begin() + long(boxesBefore),
                                              platui::MessageBoxes().end());
    // A program that is missing from its folder still leads to a shell call, which then fails.
    // Without a usable Install value there is no path to build, so the shell must not be called.
    if (c.started || (c.key && c.install && c.install[0])) {
      ASSERT_EQ(calls.size(), 1u) << c.what;
      EXPECT_EQ(calls[0].operation, u"open") << c.what;
      // Both spellings of the folder give the same file path, so a trailing backslash is not
      // doubled. The working directory, in contrast, is passed on exactly as it was stored.
      EXPECT_EQ(calls[0].file, u"C:\\Tintlet\\Tintlet.exe") << c.what;
      EXPECT_EQ(calls[0].directory, std::u16string(c.install)) << c.what;
      EXPECT_EQ(calls[0].window, page) << c.what;
    } else {
      EXPECT_TRUE(calls.empty()) << c.what;
    }
    if (c.started) {
      EXPECT_TRUE(boxes.empty()) << c.what;
    } else {
      ASSERT_EQ(boxes.size(), 1u) << c.what;
      EXPECT_EQ(Narrow(reinterpret_cast<const WCHAR *>(boxes[0].text.c_str())),
                "The colour sample utility could not be started.")
          << c.what;
      EXPECT_TRUE(boxes[0].caption.empty()) << c.what;
      EXPECT_EQ(boxes[0].type, UINT(MB_ICONWARNING)) << c.what;
      EXPECT_EQ(boxes[0].owner, page) << c.what;
    }
    CloseSheet();
  }
}

TEST_F(ImagePageTest, NoTintletPathDisablesItsButton) {
  UseCapFile("OfficeMode=1\n");
  HWND page = OpenPage(Sheet());
  EXPECT_FALSE(Enabled(page, 380));
  // Changing the colour mode refreshes the buttons of the page, and this must not enable the
  // utility button again.
  platui::ClickId(page, 387);
  EXPECT_FALSE(Enabled(page, 380));
  CloseSheet();
}

// Loads the built library from the driver folder and looks the dialog procedures up by name, so a
// misspelt, decorated or dropped export shows here and not first in a running print dialog.
TEST_F(ImagePageTest, LibraryExportsThePageAndTheColourDialogs) {
  InstallFile(QX_QXPT_UI_FILE, "QXPT_UI.DLL");
  HMODULE library = LoadLibraryW(TEXT("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXPT_UI.DLL"));
  ASSERT_NE(library, nullptr);
  for (const char *name : {"ImageDlgProc", "GrayScaleDlgProc", "OfficeDlgProc", "FontDlgProc"})
    EXPECT_NE(GetProcAddress(library, name), nullptr) << name;
  FreeLibrary(library);
}

} // namespace

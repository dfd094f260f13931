// The Overlay and Define Overlays dialogs, the Color page and its detail
// dialogs on a PostScript printer's document sheet (driver host), with the
// overlay sections of the plug-in INI and the colour-settings file.
#include "color_page.h"
#include "context_help.h"
#include "dialog_utilities.h"
#include "ghostscript.h"
#include "machine_root.h"
#include "overlay_records.h"
#include "platform_ui.h"
#include "plugin_files.h"
#include "plugin_object.h"
#include "private_devmode.h"
#include "ps_printer.h"
#include "sheet_context.h"
#include "test_printer.h"
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using pstest::kFolder;
using Context = psui::DocumentSheetContext;
using String = std::basic_string<WCHAR>;

std::string ReadText(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The INI file's sections by name, each with its lines as written.
std::map<std::string, std::string> Sections(const std::string &text) {
  std::map<std::string, std::string> out;
  std::istringstream in(text);
  std::string line, current;
  while (std::getline(in, line)) {
    // Files with CR LF ends leave the CR on the line; without this the bodies would carry it into
    // every comparison.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      // For "[OverlaySetting]" the closing bracket is at 15, so 14 characters from position 1 give
      // the name.
      current = line.substr(1, line.find(']') - 1);
      // Makes the entry even if the section has no lines, so count() tells whether a section
      // exists at all. Lines before the first header belong to no section and are left out.
      out[current];
    } else if (!current.empty()) {
      out[current] += line + "\n";
    }
  }
  return out;
}

// Each 16-bit unit is cut to one char, which is enough for the ASCII texts these tests compare.
std::string Narrow(const String &w) { return std::string(w.begin(), w.end()); }

std::string ItemText(HWND dialog, INT id) { return Narrow(String(platui::Text(GetDlgItem(dialog, id)).c_str())); }

// The buffer starts empty, so a row or column that does not exist gives an empty string.
std::string ListText(HWND dialog, INT list, INT row, INT column) {
  WCHAR text[300] = {};
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = text;
  item.cchTextMax = 300;
  SendDlgItemMessageW(dialog, list, LVM_GETITEMTEXTW, WPARAM(row), reinterpret_cast<LPARAM>(&item));
  return Narrow(text);
}

INT Rows(HWND dialog, INT list) { return INT(SendDlgItemMessageW(dialog, list, LVM_GETITEMCOUNT, 0, 0)); }
// A missing control counts as disabled here and as invisible in Visible, since Windows returns
// FALSE for a null window. Tests that care whether a control exists use GetDlgItem directly.
bool Enabled(HWND dialog, INT id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }
bool Visible(HWND dialog, INT id) { return IsWindowVisible(GetDlgItem(dialog, id)) != FALSE; }
bool Checked(HWND dialog, INT id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

// Searches every message box recorded so far and not just the latest, so counts add up over the
// steps of a test.
size_t MessagesWith(const char *fragment) {
  size_t n = 0;
  for (const auto &m : platui::MessageBoxes())
    if (Narrow(String(m.text.begin(), m.text.end())).find(fragment) != std::string::npos) ++n;
  return n;
}

class PsOverlayColor : public pstest::PsHostTest {
protected:
  void SetUp() override {
    PsHostTest::SetUp();
    qxtest::PlaceSystemFile(QX_SOURCE_DIR "/data/QXCCM.INI", (dir / "QXCCM.INI").string());
    // This right is shared by the whole process. TearDown takes it back so that it does not carry
    // over into other tests.
    psui::Process().rightsToChangePrinterData = TRUE;
  }
  void TearDown() override {
    psui::Process().rightsToChangePrinterData = FALSE;
    PsHostTest::TearDown();
  }
  // The document sheet with the plug-in files found for this process too.
  void Sheet(const std::function<void(HWND, Context &)> &body, bool ok = false) {
    AddPrinter();
    pstest::RunDocumentSheet(
        [&](HWND sheet, Context &c) {
          std::basic_string<WCHAR> ini;
          psui::FindPluginFiles(c.cuipParam->hPrinter, ini);
          body(sheet, c);
        },
        ok);
  }
  static INT_PTR Open(HWND owner, Context &c, WORD id, DLGPROC proc, std::function<void(HWND)> step) {
    // The step must be registered before DialogBoxParamW, which returns only after the dialog has
    // closed. The step therefore has to press a button that closes it, and that button's result is
    // what the caller gets.
    platui::OnDialog(std::move(step));
    return DialogBoxParamW(psui::PluginModule(), MAKEINTRESOURCEW(id), owner, proc, reinterpret_cast<LPARAM>(&c));
  }
  static INT_PTR OpenOverlay(HWND owner, Context &c, std::function<void(HWND)> step) {
    return Open(owner, c, 109, psui::OverlayListDlgProc, std::move(step));
  }
  fs::path IniPath() const { return dir / "QXPS3500.INI"; }
  // Committed definitions named name0, name1, ... each with one form.
  static void Define(const Context &c, int count) {
    // Writes straight to the committed sections, past the dialogs, so it must run before the
    // overlay dialog is opened. Definition i lies in "Overlay_Info i", counted from 0, and
    // Overlay_Num says how many there are.
    WCHAR text[64], section[64];
    wsprintfW(text, TEXT("%d"), count);
    WritePrivateProfileStringW(TEXT("OverlaySetting"), TEXT("Overlay_Num"), text, c.pluginIni);
    for (int i = 0; i < count; ++i) {
      wsprintfW(section, TEXT("Overlay_Info %d"), i);
      wsprintfW(text, TEXT("name%d"), i);
      WritePrivateProfileStringW(section, TEXT("Overlay_Name"), text, c.pluginIni);
      WritePrivateProfileStringW(section, TEXT("Form_Num"), TEXT("1"), c.pluginIni);
      WritePrivateProfileStringW(section, TEXT("Form_Name 0"), TEXT("FORM"), c.pluginIni);
      // Page mode 1 is shown as "First Page" in the list of definitions.
      WritePrivateProfileStringW(section, TEXT("PageMode"), TEXT("1"), c.pluginIni);
    }
  }
  static void SetOverlayIds(Context &c, std::vector<WORD> ids) {
    OemPrivateDevMode *dm = psui::SheetPrivateDevMode(c);
    ASSERT_NE(dm, nullptr);
    // Always fills all four slots, so ids needs at least four entries; 255 marks a slot that is
    // not used.
    for (size_t i = 0; i < 4; ++i) dm->OverlayIds[i] = ids[i];
  }
  static std::vector<WORD> OverlayIds(Context &c) {
    OemPrivateDevMode *dm = psui::SheetPrivateDevMode(c);
    // An empty result never equals the four values a test expects, so a missing section shows up
    // as a failure.
    if (!dm) return {};
    return {dm->OverlayIds[0], dm->OverlayIds[1], dm->OverlayIds[2], dm->OverlayIds[3]};
  }
};

// ---- Overlay dialog ----

TEST_F(PsOverlayColor, AddNeedsRoomForEverySelectedOverlay) {
  Sheet([&](HWND sheet, Context &c) {
    Define(c, 5);
    // Three of the four slots are taken, which leaves room for exactly one more overlay.
    SetOverlayIds(c, {0, 1, 2, 255});
    EXPECT_EQ(OpenOverlay(sheet, c, [](HWND d) {
                EXPECT_EQ(Rows(d, 1052), 3);
                EXPECT_EQ(Rows(d, 1057), 5);
                EXPECT_EQ(ListText(d, 1057, 0, 0), "name0");
                EXPECT_EQ(ListText(d, 1057, 0, 1), "First Page");
                EXPECT_EQ(ItemText(d, 1053), "(MAX 4)");
                EXPECT_EQ(ItemText(d, 1058), "(MAX 32)");
                // Row 3 is not active yet, and 3 + 1 = 4 just fits. Adding row 4 to the selection
                // makes it 5, and the Add button goes off.
                platui::ClickItem(GetDlgItem(d, 1057), 3);
                EXPECT_TRUE(Enabled(d, 1054));
                platui::ClickItem(GetDlgItem(d, 1057), 4, false, true);
                EXPECT_FALSE(Enabled(d, 1054));  // 3 active + 2 selected
                EXPECT_FALSE(Enabled(d, 1060));  // Edit wants exactly one
                EXPECT_TRUE(Enabled(d, 1061));
                platui::ClickItem(GetDlgItem(d, 1057), 1);
                EXPECT_FALSE(Enabled(d, 1054));  // already active
                platui::ClickItem(GetDlgItem(d, 1057), 4);
                platui::Press(d, 1054);
                EXPECT_EQ(Rows(d, 1052), 4);
                platui::Press(d, IDOK);
              }),
              IDOK);
    // Each slot holds the index of a definition, so adding name4 puts 4 into the last slot.
    EXPECT_EQ(OverlayIds(c), (std::vector<WORD>{0, 1, 2, 4}));
    EXPECT_EQ(c.overlayStage, 1u);
    // The directory exists only while the dialog is open. Tests that look into it have to do so
    // from within the step.
    EXPECT_EQ(c.overlayDirectory, nullptr);
  });
}

// The active list stores positions, so deleting a definition must shift the ones behind it. With
// {3, 1} active, deleting 1 drops that entry and turns 3 into 2, because name3 moves from the
// fourth to the third place.
TEST_F(PsOverlayColor, DeletingADefinitionRenumbersTheActiveList) {
  Sheet([&](HWND sheet, Context &c) {
    Define(c, 4);
    SetOverlayIds(c, {3, 1, 255, 255});
    OpenOverlay(sheet, c, [](HWND d) {
      platui::ClickItem(GetDlgItem(d, 1057), 1);
      platui::Press(d, 1061);
      EXPECT_EQ(Rows(d, 1057), 3);
      ASSERT_EQ(Rows(d, 1052), 1);
      EXPECT_EQ(ListText(d, 1052, 0, 0), "name3");
      platui::Press(d, IDOK);
    });
    EXPECT_EQ(OverlayIds(c), (std::vector<WORD>{2, 255, 255, 255}));
    auto s = Sections(ReadText(IniPath()));
    // OK writes only the _Sv sections. There name2 and name3 have each moved down by one, while
    // the committed count is still 4.
    EXPECT_NE(s["OverlaySetting_Sv"].find("Overlay_Num=3"), std::string::npos);
    EXPECT_NE(s["Overlay_Info_Sv 1"].find("Overlay_Name=name2"), std::string::npos);
    EXPECT_NE(s["Overlay_Info_Sv 2"].find("Overlay_Name=name3"), std::string::npos);
    EXPECT_NE(s["OverlaySetting"].find("Overlay_Num=4"), std::string::npos);  // committed untouched
  });
}

TEST_F(PsOverlayColor, ActiveListFromTheDevmodeKeepsOnlyDefinedOverlays) {
  // With one definition only index 0 exists, so the 1 in the first case is dropped; the 30 in the
  // second case lies beyond three definitions and leaves the list empty.
  struct Case {
    int defined;
    std::vector<WORD> ids;
    std::vector<std::string> active;
  } cases[] = {
      {1, {0, 1, 255, 255}, {"name0"}},
      {3, {30, 255, 255, 255}, {}},
      {3, {2, 0, 255, 1}, {"name2", "name0"}},  // the list ends at the first 255
  };
  // The printer is added once and each case opens its own sheet on it.
  AddPrinter();
  for (const Case &k : cases) {
    pstest::RunDocumentSheet([&](HWND sheet, Context &c) {
      Define(c, k.defined);
      SetOverlayIds(c, k.ids);
      OpenOverlay(sheet, c, [&](HWND d) {
        EXPECT_EQ(Rows(d, 1052), INT(k.active.size())) << k.defined;
        // The loop also stops at the real number of rows, as a shorter list has already failed the
        // count above.
        for (size_t i = 0; i < k.active.size() && INT(i) < Rows(d, 1052); ++i)
          EXPECT_EQ(ListText(d, 1052, INT(i), 0), k.active[i]);
        platui::Press(d, IDCANCEL);
      });
    });
  }
}

// Each value has its own limit: page modes 9 and -3 both become 0, a form count of 7 becomes 3,
// and a history count of 99 becomes 10.
TEST_F(PsOverlayColor, OutOfRangeSectionValuesAreCut) {
  Sheet([&](HWND sheet, Context &c) {
    Define(c, 2);
    WritePrivateProfileStringW(TEXT("Overlay_Info 0"), TEXT("PageMode"), TEXT("9"), c.pluginIni);
    WritePrivateProfileStringW(TEXT("Overlay_Info 1"), TEXT("PageMode"), TEXT("-3"), c.pluginIni);
    WritePrivateProfileStringW(TEXT("Overlay_Info 1"), TEXT("Form_Num"), TEXT("7"), c.pluginIni);
    WritePrivateProfileStringW(TEXT("OverlaySetting"), TEXT("History_Num"), TEXT("99"), c.pluginIni);
    OpenOverlay(sheet, c, [&](HWND d) {
      // Asserted because the next line reads through this pointer.
      ASSERT_NE(c.overlayDirectory, nullptr);
      EXPECT_EQ(c.overlayDirectory->historyCount, 10);
      EXPECT_EQ(c.overlays[0]->pageMode, 0);
      EXPECT_EQ(c.overlays[1]->pageMode, 0);
      EXPECT_EQ(c.overlays[1]->formCount, 3);
      EXPECT_EQ(ListText(d, 1057, 0, 1), "All Pages");
      platui::Press(d, IDCANCEL);
    });
  });
}

TEST_F(PsOverlayColor, StagedSectionsReachTheCommittedOnesOnlyAtApply) {
  std::string before;
  // Adds an overlay through two nested dialogs. The inner step is registered first, since pressing
  // 1059 runs the whole Define Overlays dialog before it returns; the OK after that closes the
  // outer dialog and stages the result.
  auto newOverlay = [](HWND d, const char16_t *name) {
    platui::OnDialog([name](HWND f) {
      SetDlgItemTextW(f, 1101, name);
      // The form name typed here becomes part of the overlay only when 1110 is pressed; OK refuses
      // a record without forms.
      SetWindowTextW(GetDlgItem(f, 1109), u"FORM1");
      platui::Press(f, 1110);
      platui::Press(f, IDOK);
    });
    platui::Press(d, 1059);
    platui::Press(d, IDOK);
  };
  Sheet([&](HWND sheet, Context &c) {
    Define(c, 1);
    // Taken after Define and before any dialog, so it holds just the committed state that must not
    // change.
    before = ReadText(IniPath());
    OpenOverlay(sheet, c, [&](HWND d) { newOverlay(d, u"First"); });
    OpenOverlay(sheet, c, [&](HWND d) {
      EXPECT_EQ(Rows(d, 1057), 2);  // read from the staged sections
      newOverlay(d, u"Second");
    });
    EXPECT_EQ(c.overlayStage, 1u);
    // Opening and cancelling keeps the stage.
    OpenOverlay(sheet, c, [](HWND d) { platui::Press(d, IDCANCEL); });
    EXPECT_EQ(c.overlayStage, 1u);
  });
  auto was = Sections(before), now = Sections(ReadText(IniPath()));
  // Every section without _Sv must still have the same lines. A section that has vanished shows as
  // an empty body and fails as well.
  for (const auto &[name, body] : was)
    if (name.find("_Sv") == std::string::npos) {
      EXPECT_EQ(now[name], body) << name;
    }
  EXPECT_NE(now["OverlaySetting_Sv"].find("Overlay_Num=3"), std::string::npos);
  EXPECT_NE(now["Overlay_Info_Sv 2"].find("Overlay_Name=Second"), std::string::npos);
  EXPECT_NE(now["Overlay_Info_Sv 2"].find("Form_Name 0=FORM1"), std::string::npos);
  // Uses count and not the index operator, which would create the very section whose absence is
  // being tested.
  EXPECT_EQ(now.count("Overlay_Info 2"), 0u);
  EXPECT_NE(now["OverlaySetting_Sv"].find("History 0=FORM1"), std::string::npos);

  // The sheet's Apply commits them when the user may change printer data
  // (the plug-in's test write goes through a handle with full access).
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE admin = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(pstest::kPrinter), &admin, &all));
  // Unlike the sheets before, this one ends with OK and uses the handle with full access, which is
  // what allows the staged sections to be committed.
  pstest::RunDocumentSheet(
      [&](HWND sheet, Context &c) {
        OpenOverlay(sheet, c, [&](HWND d) { newOverlay(d, u"Third"); });
      },
      true, admin);
  ClosePrinter(admin);
  now = Sections(ReadText(IniPath()));
  // This sheet starts from the one committed definition, not from First and Second, which the
  // earlier sheet left staged. So 1 + 1 = 2, and Third is found at index 1.
  EXPECT_NE(now["OverlaySetting"].find("Overlay_Num=2"), std::string::npos);
  EXPECT_NE(now["Overlay_Info 1"].find("Overlay_Name=Third"), std::string::npos);
}

TEST_F(PsOverlayColor, WithoutTheRightDefinitionsCannotChange) {
  psui::Process().rightsToChangePrinterData = FALSE;
  Sheet([&](HWND sheet, Context &c) {
    Define(c, 2);
    std::string before = ReadText(IniPath());
    OpenOverlay(sheet, c, [](HWND d) {
      // The buttons that change definitions are gone, not just disabled. Choosing among the
      // existing overlays still works, as the steps below show.
      for (INT id : {1059, 1060, 1061}) EXPECT_EQ(GetDlgItem(d, id), nullptr) << id;
      EXPECT_EQ(SendDlgItemMessageW(d, 1050, CB_GETCOUNT, 0, 0), 3);  // every mode
      platui::ClickItem(GetDlgItem(d, 1057), 1);
      platui::Press(d, 1054);
      platui::Press(d, IDOK);
    });
    EXPECT_EQ(OverlayIds(c), (std::vector<WORD>{1, 255, 255, 255}));
    // Compares the entire file, so even a staged section would fail the test: without the right
    // nothing at all may be written.
    EXPECT_EQ(ReadText(IniPath()), before);
  });
}

TEST_F(PsOverlayColor, CreateOverlayModeWarnsOncePerChoice) {
  // The right is taken away first, because only then does the list offer the third mode, which is
  // the one that warns.
  psui::Process().rightsToChangePrinterData = FALSE;
  Sheet([&](HWND sheet, Context &c) {
    OpenOverlay(sheet, c, [](HWND d) {
      platui::OnMessageBox(IDOK, [](const platui::MessageBoxCall &m) {
        EXPECT_EQ(Narrow(String(m.caption.begin(), m.caption.end())), "Information");
        EXPECT_EQ(m.type & MB_ICONMASK, UINT(MB_ICONINFORMATION));
      });
      platui::Select(GetDlgItem(d, 1050), 2);
      // Going back to mode 1 in between makes the second choice of mode 2 a new one. Two messages
      // in total mean one for each choice of mode 2 and none for mode 1.
      platui::Select(GetDlgItem(d, 1050), 1);
      platui::OnMessageBox(IDOK);
      platui::Select(GetDlgItem(d, 1050), 2);
      platui::Press(d, IDOK);
    });
    EXPECT_EQ(MessagesWith("\"Create Overlay\" is chosen"), 2u);
    EXPECT_EQ(c.value[psui::kSlotOverlay], 2u);
  });
  // With the right the last mode is not offered.
  psui::Process().rightsToChangePrinterData = TRUE;
  pstest::RunDocumentSheet([&](HWND sheet, Context &c) {
    OpenOverlay(sheet, c, [](HWND d) {
      EXPECT_EQ(SendDlgItemMessageW(d, 1050, CB_GETCOUNT, 0, 0), 2);
      platui::Press(d, IDCANCEL);
    });
  });
}

// ---- Define Overlays dialog ----

TEST(PsOverlayFilters, PageListKeepsNumbersRangesAndCommas) {
  // kept is the text after filtering and removed the number of characters dropped. In "1-2-3" the
  // second hyphen goes and the digits join to "1-23"; "12345" loses its fifth digit, "01" its
  // leading zero. The filter looks only at form, so the backward range "9999-1" stays.
  struct Case {
    const char16_t *typed;
    const char *kept;
    int removed;
  } cases[] = {
      {u"1,3,5-12", "1,3,5-12", 0}, {u"01", "1", 1},        {u"12345", "1234", 1}, {u"1-2-3", "1-23", 1},
      {u",1", "1", 1},              {u"1a2", "12", 1},      {u"-", "", 1},         {u"9999-1,2", "9999-1,2", 0},
      {u"1,,2", "1,2", 1},          {u"1-2,3-4", "1-2,3-4", 0},
  };
  for (const Case &k : cases) {
    WCHAR out[300] = {};
    EXPECT_EQ(psui::FilterPageList(reinterpret_cast<LPCWSTR>(k.typed), out), k.removed) << k.kept;
    EXPECT_EQ(Narrow(out), k.kept);
  }
  WCHAR out[80] = {};
  // Of the 19 characters six stay: A, b, c, x, ~ and !. The space, the slash, the accented letter,
  // the percent sign and all the brackets and the backslash make up the 13 removed.
  EXPECT_EQ(psui::FilterFormName(TEXT("A b/c\u00e9%(x)<>[\\]{}~!"), out), 13);
  EXPECT_EQ(Narrow(out), "Abcx~!");
}

class PsDefineOverlays : public PsOverlayColor {
protected:
  // Runs the Define Overlays dialog on a new record of the sheet.
  void Define(const std::function<void(HWND, Context &)> &body, int defined = 0, int history = 0) {
    Sheet([&](HWND sheet, Context &c) {
      PsOverlayColor::Define(c, defined);
      WCHAR key[32], name[32], count[8];
      wsprintfW(count, TEXT("%d"), history);
      WritePrivateProfileStringW(TEXT("OverlaySetting"), TEXT("History_Num"), count, c.pluginIni);
      // Names the history entries H0, H1 and so on, with H0 as the most recent, so the order can
      // be read directly from the names.
      for (int i = 0; i < history; ++i) {
        wsprintfW(key, TEXT("History %d"), i);
        wsprintfW(name, TEXT("H%d"), i);
        WritePrivateProfileStringW(TEXT("OverlaySetting"), key, name, c.pluginIni);
      }
      OpenOverlay(sheet, c, [&](HWND d) {
        // The outer step registers the inner one and then presses 1059, which runs body on the
        // Define Overlays dialog. The body has to close that dialog itself. The outer Cancel then
        // drops the record, whatever body did with it.
        platui::OnDialog([&](HWND f) { body(f, c); });
        platui::Press(d, 1059);
        platui::Press(d, IDCANCEL);
      });
    });
  }
};

TEST_F(PsDefineOverlays, TypedPagesFilteredWithOneBeepAndModeFollows) {
  Define([](HWND f, Context &) {
    EXPECT_EQ(ItemText(f, 1101), "New Overlay");
    EXPECT_EQ(ItemText(f, 1103), "All Pages");
    HWND pages = GetDlgItem(f, 1105);
    size_t beeps = platui::Beeps().size();
    // The letter is never allowed, and the 0 is refused because no page number may start with it,
    // also not after a hyphen. What is left has four characters, which the four backspaces below
    // take away again.
    platui::Type(pages, u"1,a3-0");
    EXPECT_EQ(ItemText(f, 1105), "1,3-");
    EXPECT_EQ(platui::Beeps().size(), beeps + 2);  // the letter and the leading zero, one beep each
    EXPECT_EQ(ItemText(f, 1103), "Custom");
    for (int i = 0; i < 4; ++i) platui::Type(pages, u"\b");
    EXPECT_EQ(ItemText(f, 1105), "");
    // The mode follows the text in both directions: an empty page list turns Custom back into All
    // Pages.
    EXPECT_EQ(ItemText(f, 1103), "All Pages");
    platui::Press(f, IDCANCEL);
  });
}

TEST_F(PsDefineOverlays, FormNamesAreFilteredAndAtMostThree) {
  Define([](HWND f, Context &c) {
    HWND combo = GetDlgItem(f, 1109);
    size_t beeps = platui::Beeps().size();
    SetWindowTextW(combo, TEXT("A b/c\u00e9"));
    EXPECT_EQ(ItemText(f, 1109), "Abc");
    // The space, the slash and the accented letter go in a single change of the text, so there is
    // one beep and not three.
    EXPECT_EQ(platui::Beeps().size(), beeps + 1);
    EXPECT_TRUE(Enabled(f, 1110));
    for (const WCHAR *name : {TEXT("F1"), TEXT("F2"), TEXT("F3")}) {
      SetWindowTextW(combo, name);
      platui::Press(f, 1110);
    }
    // Now the overlay is full. F4 is a new name and F2 a known one, but neither can be added.
    EXPECT_EQ(c.overlays[c.overlayEditNumber]->formCount, 3);
    SetWindowTextW(combo, TEXT("F4"));
    EXPECT_FALSE(Enabled(f, 1110));
    SetWindowTextW(combo, TEXT("F2"));
    EXPECT_FALSE(Enabled(f, 1110));  // listed already
    // Delete the second form: the later one moves up.
    platui::Select(GetDlgItem(f, 1113), 1);
    // Selecting a listed form copies its name into the edit field, where Delete and Rename work on
    // it.
    EXPECT_EQ(ItemText(f, 1109), "F2");
    platui::Press(f, 1114);
    EXPECT_EQ(Narrow(c.overlays[c.overlayEditNumber]->forms[1]), "F3");
    EXPECT_EQ(c.overlays[c.overlayEditNumber]->formCount, 2);
    // Rename the first.
    platui::Select(GetDlgItem(f, 1113), 0);
    // The field gets the focus before its text is set, as it would when a user types the new name.
    platui::Focus(combo);
    SetWindowTextW(combo, TEXT("G1"));
    EXPECT_TRUE(Enabled(f, 1111));
    platui::Press(f, 1111);
    EXPECT_EQ(Narrow(c.overlays[c.overlayEditNumber]->forms[0]), "G1");
    platui::Press(f, IDOK);
  });
}

TEST_F(PsDefineOverlays, HistoryMovesAUsedNameToTheTopAndDropsTheOldest) {
  Define(
      [](HWND f, Context &c) {
        // H2 is in the history already, so it moves from the last place to the first and the count
        // stays 3: H0, H1, H2 becomes H2, H0, H1.
        SetWindowTextW(GetDlgItem(f, 1109), TEXT("H2"));
        platui::Press(f, 1110);
        const psui::OverlayDirectory &d = *c.overlayDirectory;
        EXPECT_EQ(d.historyCount, 3);
        EXPECT_EQ(Narrow(d.history[0]) + Narrow(d.history[1]) + Narrow(d.history[2]), "H2H0H1");
        platui::Press(f, IDCANCEL);
      },
      0, 3);
  Define(
      [](HWND f, Context &c) {
        // The history is full with H0 to H9. The new name takes the first place, the others move
        // down by one, and the combo box must show the same ten entries.
        SetWindowTextW(GetDlgItem(f, 1109), TEXT("NEW"));
        platui::Press(f, 1110);
        const psui::OverlayDirectory &d = *c.overlayDirectory;
        EXPECT_EQ(d.historyCount, 10);
        EXPECT_EQ(Narrow(d.history[0]), "NEW");
        EXPECT_EQ(Narrow(d.history[9]), "H8");  // H9 dropped
        EXPECT_EQ(SendDlgItemMessageW(f, 1109, CB_GETCOUNT, 0, 0), 10);
        platui::Press(f, IDCANCEL);
      },
      0, 10);
}

TEST_F(PsDefineOverlays, OkChecksNameAndForms) {
  Define(
      [](HWND f, Context &) {
        // Each expected message gets its own answer before the button is pressed. None is
        // registered before the last OK, which should succeed without one.
        platui::OnMessageBox(IDOK);
        platui::Press(f, IDOK);  // no forms
        EXPECT_EQ(MessagesWith("Input form name"), 1u);
        platui::OnMessageBox(IDOK);
        // Define made name0 and name1, so this name is taken. The name is checked before the
        // forms, and the first complaint ends the check.
        SetDlgItemTextW(f, 1101, TEXT("name1"));
        platui::Press(f, IDOK);  // a name of another overlay, no forms: one message
        EXPECT_EQ(MessagesWith("same name"), 1u);
        EXPECT_EQ(MessagesWith("Input form name"), 1u);
        platui::OnMessageBox(IDOK);
        SetDlgItemTextW(f, 1101, TEXT(""));
        platui::Press(f, IDOK);
        EXPECT_EQ(MessagesWith("Input the overlay's name."), 1u);
        SetDlgItemTextW(f, 1101, TEXT("Mine"));
        SetWindowTextW(GetDlgItem(f, 1109), TEXT("F"));
        platui::Press(f, 1110);
        platui::Select(GetDlgItem(f, 1103), 4);  // custom without pages becomes all pages
        platui::Press(f, IDOK);
      },
      2);
  // Three refused attempts gave three messages, so the final OK gave none, even with Custom chosen
  // and no pages entered.
  EXPECT_EQ(platui::MessageBoxes().size(), 3u);
}

// ---- Color page ----

HWND ColorPage(HWND sheet) {
  // EXPECT and not ASSERT, because ASSERT can be used only in functions that return void.
  EXPECT_TRUE(platui::SelectTab(sheet, 2));
  return reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
}

TEST_F(PsOverlayColor, GrayScaleTakesTonerSaveAndDefaultChoosesNoMatching) {
  Sheet([&](HWND sheet, Context &c) {
    HWND page = ColorPage(sheet);
    ASSERT_EQ(page, c.colorPage);
    EXPECT_TRUE(Checked(page, 1605));
    EXPECT_FALSE(Enabled(page, 1610));
    // Toner save is switched on first, so that choosing grey scale has something to clear.
    platui::ClickId(page, 1506);
    EXPECT_EQ(c.value[psui::kSlotOutputMode], 1u);
    platui::ClickId(page, 1609);
    EXPECT_FALSE(Checked(page, 1506));
    EXPECT_FALSE(Enabled(page, 1506));
    EXPECT_EQ(c.value[psui::kSlotOutputMode], 0u);
    // Leaving grey scale enables toner save again but does not restore the earlier tick.
    platui::ClickId(page, 1605);
    EXPECT_TRUE(Enabled(page, 1506));
    EXPECT_FALSE(Checked(page, 1506));
    platui::ClickId(page, 1601);  // a picture chooses its mode
    EXPECT_TRUE(Checked(page, 1606));
    EXPECT_TRUE(Enabled(page, 1610));
    EXPECT_FALSE(Enabled(page, 1616));
    // Starts from the mode chosen through the picture, so a change to 1608 can come only from the
    // Default button.
    platui::Press(page, 10000);
    EXPECT_TRUE(Checked(page, 1608));
    EXPECT_EQ(c.value[psui::kSlotControl], 3u);
    EXPECT_EQ(ItemText(page, 1392), "http://printers.varnoth.example/qx-c3500ps");
  });
}

TEST(PsColorHex, PairsOfDigitsBecomeBytes) {
  // Digits are read in pairs, in either case. "0A1b2C3" gives three bytes and the single 3 at the
  // end is dropped. In "0G12" the pair 0G still yields a 0x00 and reading goes on, but "G1" yields
  // nothing.
  struct Case {
    const WCHAR *text;
    std::vector<BYTE> bytes;
  } cases[] = {
      {TEXT("0A1b2C3"), {0x0A, 0x1B, 0x2C}}, {TEXT("0G12"), {0x00, 0x12}}, {TEXT("G1"), {}},
      {TEXT(""), {}},                        {TEXT("f"), {}},              {TEXT("FFFF"), {0xFF, 0xFF}},
  };
  for (const Case &k : cases) {
    BYTE out[8] = {};
    DWORD n = psui::HexTextToBytes(k.text, out, 8);
    EXPECT_EQ(std::vector<BYTE>(out, out + n), k.bytes);
  }
  BYTE small[2] = {};
  // Six digits would make three bytes. The size of the buffer limits the result to two.
  EXPECT_EQ(psui::HexTextToBytes(TEXT("010203"), small, 2), 2u);
}

TEST_F(PsOverlayColor, UserSettingStoresItsAppearanceDataWhenThePageIsLeft) {
  Sheet([&](HWND sheet, Context &c) {
    ColorPage(sheet);
    OemPrivateDevMode *dm = psui::SheetPrivateDevMode(c);
    ASSERT_NE(dm, nullptr);
    // An arbitrary mark, which has to be back at 0 after the page is left.
    dm->reserved80 = 7;
    // Put together from 0x10000 for a user setting, 0x100 for the [Gamma] group and 3 for the
    // entry in it. The entry number selects CCMNT3 in the settings file.
    c.colorSetting = 0x10103;  // user setting 3 of [Gamma]
    EXPECT_TRUE(platui::SelectTab(sheet, 1));  // the Color page is left
    EXPECT_EQ(dm->reserved80, 0);
    EXPECT_EQ(dm->ColorSetting, 0x10103u);
    // CCMNT3=00112233445566778899AABBCCDDEEFF7: the last half byte is dropped.
    std::vector<BYTE> nt = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                            0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    ASSERT_EQ(dm->AppearanceNTLength, nt.size());
    EXPECT_EQ(std::vector<BYTE>(dm->AppearanceNTData, dm->AppearanceNTData + nt.size()), nt);
    WORD nvLength = 0;
    // Copied as bytes from the field's offset, so nothing is assumed about its alignment.
    std::memcpy(&nvLength, reinterpret_cast<BYTE *>(dm) + offsetof(OemPrivateDevMode, AppearanceNVLength), 2);
    ASSERT_EQ(nvLength, 4);
    EXPECT_EQ(std::vector<BYTE>(dm->AppearanceNVData, dm->AppearanceNVData + 4),
              (std::vector<BYTE>{0xFF, 0xEE, 0xDD, 0xCC}));
    // Without the user bit the blocks stay as they are.
    dm->AppearanceNTLength = 99;
    // The same entry without 0x10000. The length of 99 set above is a mark that would be
    // overwritten if the data were stored again.
    c.colorSetting = 0x103;
    // Storing happens on leaving the Color page, so the test has to go back to it before it can
    // leave it a second time.
    ColorPage(sheet);
    EXPECT_TRUE(platui::SelectTab(sheet, 1));
    EXPECT_EQ(dm->AppearanceNTLength, 99);
    EXPECT_EQ(dm->ColorSetting, 0x103u);
  });
}

TEST_F(PsOverlayColor, ColourSampleUtilityFromTheRegistry) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, TEXT("SOFTWARE\\Varnoth\\Color Tintlet"), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The size is in bytes and includes the terminating null, hence the + 1 before the
  // multiplication by the size of a WCHAR.
  auto setFolder = [key](const String &folder) {
    RegSetValueExW(key, TEXT("install"), 0, REG_SZ, reinterpret_cast<const BYTE *>(folder.c_str()),
                   DWORD((folder.size() + 1) * sizeof(WCHAR)));
  };
  setFolder(TEXT("C:\\Tools\\Tintlet"));
  Sheet([&](HWND sheet, Context &) {
    HWND page = ColorPage(sheet);
    platui::Press(page, 1614);
    ASSERT_FALSE(platui::ShellCalls().empty());
    EXPECT_EQ(Narrow(String(platui::ShellCalls().back().file.c_str())), "C:\\Tools\\Tintlet\\tintlet.exe");
    EXPECT_EQ(Narrow(String(platui::ShellCalls().back().operation.c_str())), "open");
    // A folder that fills the path buffer leaves no room for the program.
    setFolder(String(1023, WCHAR('x')));
    // Taken before the second press, since the call from the first one is still in the list and
    // the count must simply not grow.
    size_t shells = platui::ShellCalls().size();
    platui::OnMessageBox(IDOK, [](const platui::MessageBoxCall &m) {
      EXPECT_EQ(Narrow(String(m.caption.begin(), m.caption.end())), "error");
      EXPECT_EQ(m.type & MB_ICONMASK, UINT(MB_ICONWARNING));
    });
    platui::Press(page, 1614);
    EXPECT_EQ(MessagesWith("A Color Tintlet printing utility is required"), 1u);
    EXPECT_EQ(platui::ShellCalls().size(), shells);
  });
  RegCloseKey(key);
}

TEST_F(PsOverlayColor, WithoutTintletRegPathTheButtonIsAbsent) {
  std::string cap = ReadText(dir / "QXPT.CAP");
  size_t at = cap.find("TintletRegPath=");
  ASSERT_NE(at, std::string::npos);
  // The length runs up to and including the newline, so the whole line goes and no empty one stays
  // behind.
  cap.erase(at, cap.find('\n', at) + 1 - at);
  std::ofstream(dir / "QXPT.CAP", std::ios::binary | std::ios::trunc) << cap;
  Sheet([&](HWND sheet, Context &) {
    HWND page = ColorPage(sheet);
    EXPECT_EQ(GetDlgItem(page, 1614), nullptr);
    // Another button of the page is still there, so the missing 1614 is not the result of a page
    // that failed to build.
    EXPECT_NE(GetDlgItem(page, 1215), nullptr);
  });
}

TEST_F(PsOverlayColor, ModePicturesKeyOutMagenta) {
  std::string png = (dir / "color.png").string();
  Sheet([&](HWND sheet, Context &) {
    HWND page = ColorPage(sheet);
    ASSERT_TRUE(platui::SavePng(page, png));
    qxtest::GhostscriptRun::Page shot;
    ASSERT_TRUE(qxtest::ReadPng(png, shot));
    // Written as 0xRRGGBB, the form that At returns. The first is the plain green block of picture
    // 1600.
    const unsigned colours[5] = {0x00A000, 0x0000C8, 0xC87800, 0xC80000, 0x808080};
    for (INT i = 0; i < 5; ++i) {
      RECT rc{};
      GetWindowRect(GetDlgItem(page, 1600 + i), &rc);
      MapWindowPoints(nullptr, page, reinterpret_cast<POINT *>(&rc), 2);
      EXPECT_EQ(shot.At(rc.left + 10, rc.top + 8), colours[i]) << i;  // inside the block
      // One pixel in from the corner the bitmap is magenta, 0xFF00FF. Any other colour there means
      // that the background was drawn in its place.
      unsigned corner = shot.At(rc.left + 1, rc.top + 1);              // keyed-out border
      EXPECT_NE(corner, 0xFF00FFu) << i;
    }
  });
}

// ---- detail dialogs ----

TEST_F(PsOverlayColor, GraphicsProShowsWhatTheMethodUses) {
  Sheet([&](HWND sheet, Context &c) {
    DWORD before[psui::kSlotCount];
    // A copy of all item values, so that Cancel can be checked against every one of them and not
    // just those touched here.
    std::memcpy(before, c.value, sizeof before);
    Open(sheet, c, 119, psui::GraphicsProDetailsDlgProc, [](HWND d) {
      EXPECT_TRUE(Visible(d, 1680));
      EXPECT_FALSE(Visible(d, 1691));
      // With this method none of the profile and rendering controls apply, so all of them must
      // vanish, including those that the other two methods show.
      platui::ClickId(d, 1653);
      for (INT id : {1658, 1662, 1664, 1660, 1667, 1676, 1677, 1680, 1684, 1691, 1695, 1696, 1697, 1698})
        EXPECT_FALSE(Visible(d, id)) << id;
      platui::ClickId(d, 1652);
      EXPECT_TRUE(Visible(d, 1691));
      EXPECT_FALSE(Visible(d, 1680));
      platui::ClickId(d, 1651);
      // Within the first method, choosing the link profile enables its list 1684 and disables both
      // the printer profile list and preserve black, which stay visible.
      platui::ClickId(d, 1682);
      EXPECT_TRUE(Enabled(d, 1684));
      EXPECT_FALSE(Enabled(d, 1680));
      EXPECT_FALSE(Enabled(d, 1677));
      EXPECT_TRUE(Visible(d, 1698));
      platui::Press(d, IDCANCEL);
    });
    EXPECT_EQ(std::memcmp(before, c.value, sizeof before), 0);
    // Both items are moved off 0, so the check after Default and OK shows a real reset.
    c.value[psui::kSlotColorIcms] = 1;
    c.value[psui::kSlotPureBlack] = 1;
    Open(sheet, c, 119, psui::GraphicsProDetailsDlgProc, [](HWND d) {
      EXPECT_FALSE(Checked(d, 1676));
      platui::Press(d, 10000);
      EXPECT_EQ(SendDlgItemMessageW(d, 1660, TBM_GETPOS, 0, 0), 2);
      EXPECT_TRUE(Checked(d, 1651));
      platui::Press(d, IDOK);
    });
    for (DWORD slot : {psui::kSlotColorIcms, psui::kSlotCmykProfile, psui::kSlotRgbProfile, psui::kSlotPureBlack,
                       psui::kSlotPreserveBlack, psui::kSlotOutProfile, psui::kSlotColorRenderDict})
      EXPECT_EQ(c.value[slot], 0u) << slot;
    // The only one of these items whose default is not 0; it equals the trackbar position 2 seen
    // in the dialog.
    EXPECT_EQ(c.value[psui::kSlotColorMatch], 2u);
  });
}

std::vector<std::string> ComboTexts(HWND dialog, INT id) {
  std::vector<std::string> out;
  INT n = INT(SendDlgItemMessageW(dialog, id, CB_GETCOUNT, 0, 0));
  for (INT i = 0; i < n; ++i) {
    // CB_GETLBTEXT takes no buffer size, so 80 characters must be enough for the longest entry of
    // the lists read here.
    WCHAR text[80] = {};
    SendDlgItemMessageW(dialog, id, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
    out.push_back(Narrow(text));
  }
  return out;
}
LRESULT ComboSelection(HWND dialog, INT id) { return SendDlgItemMessageW(dialog, id, CB_GETCURSEL, 0, 0); }

// The lists of Graphics Pro and Others show the driver's options with its
// selections; what is chosen there reaches the driver's items when the
// Color page is left.
TEST_F(PsOverlayColor, DetailListsShowTheDriversOptionsAndTheChoicesReachItsItems) {
  Sheet([&](HWND sheet, Context &c) {
    // The page has to be opened first, since the choices are carried to the driver when it is
    // left.
    ColorPage(sheet);
    Open(sheet, c, 119, psui::GraphicsProDetailsDlgProc, [](HWND d) {
      const std::pair<INT, std::vector<std::string>> lists[] = {
          {1658, {"sRGB", "Wide Gamut RGB", "Scanner RGB"}},
          {1680, {"SWOP Coated", "Euroscale Coated", "Japan Color Coated"}},
          {1684, {"SWOP Link", "Euroscale Link"}},
          {1691, {"SWOP", "Euroscale", "Japan Color", "Newspaper"}},
          {1662, {"Auto", "Normal", "Photographic", "Presentation"}},
          {1664, {"Perceptual", "Saturation", "Colorimetric"}},
          {1667, {"Auto", "Glossy-Composite", "Matte-K toner"}},
      };
      for (auto &[id, texts] : lists) {
        EXPECT_EQ(ComboTexts(d, id), texts) << id;
        EXPECT_EQ(ComboSelection(d, id), 0) << id;  // the PPD's defaults
      }
      EXPECT_TRUE(Checked(d, 1651));
      EXPECT_TRUE(Checked(d, 1676));  // pure black: selection 0
      EXPECT_TRUE(Checked(d, 1677));  // preserve black: selection 0
      EXPECT_EQ(SendDlgItemMessageW(d, 1660, TBM_GETPOS, 0, 0), 2);
      EXPECT_FALSE(Enabled(d, 1664));  // intent only with a chosen printer profile
      // Choosing "Normal" in place of "Auto" gives a definite printer profile, and only then does
      // the intent list become usable.
      platui::Select(GetDlgItem(d, 1662), 1);
      EXPECT_TRUE(Enabled(d, 1664));
      platui::ClickId(d, 1682);
      platui::Select(GetDlgItem(d, 1684), 1);
      platui::Select(GetDlgItem(d, 1658), 2);
      platui::Select(GetDlgItem(d, 1667), 2);
      platui::MoveTrackbar(GetDlgItem(d, 1660), 1);
      platui::ClickId(d, 1676);
      platui::Press(d, IDOK);
    });
    Open(sheet, c, 200, psui::ColorOthersDlgProc, [](HWND d) {
      EXPECT_EQ(ComboTexts(d, 1304), (std::vector<std::string>{"Auto", "CMYK"}));
      EXPECT_TRUE(Visible(d, 1305));
      EXPECT_TRUE(Checked(d, 1305));  // optimised grey halftones: selection 0
      platui::ClickId(d, 1305);
      platui::Select(GetDlgItem(d, 1304), 1);
      platui::Press(d, IDOK);
    });
    EXPECT_TRUE(platui::SelectTab(sheet, 1));  // the Color page is left
    // Each pair follows from a step above: index 2 of 1658 is "Scanner RGB" and gives ScannerRGB,
    // trackbar position 1 gives Normal, the cleared box 1676 gives Off. Preserve black was not
    // touched and keeps On. The names are the option keywords and not the texts shown in the
    // lists.
    const std::pair<const char *, const char *> settings[] = {
        {"QEOutProfile", "Normal"},    {"QECMYKProfile", "Link"},    {"QECMYKLinkProfile", "EuroscaleLink"},
        {"QERGBProfile", "ScannerRGB"}, {"QEBlackSubGra", "Matte"},   {"QEColorMatch", "Normal"},
        {"QEPureBlack", "Off"},        {"QEPreserveBlack", "On"},    {"QEScreenObo", "Off"},
        {"QESeparationorder", "CMYK"}, {"QEColorICMS", "ICC"},
    };
    for (auto &[feature, option] : settings) EXPECT_EQ(pstest::DriverSetting(c, feature), option) << feature;
  });
}

TEST_F(PsOverlayColor, OfficeColorUserSettingsFromTheColourSettingsFile) {
  Sheet([&](HWND sheet, Context &c) {
    DWORD before[psui::kSlotCount];
    std::memcpy(before, c.value, sizeof before);
    // Collects each entry with its item data. That number is what ends up in colorSetting, so both
    // text and number have to be right.
    auto entries = [](HWND d) {
      std::vector<std::pair<std::string, DWORD>> out;
      INT n = INT(SendDlgItemMessageW(d, 1268, CB_GETCOUNT, 0, 0));
      for (INT i = 0; i < n; ++i) {
        WCHAR text[80] = {};
        SendDlgItemMessageW(d, 1268, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
        out.emplace_back(Narrow(text), DWORD(SendDlgItemMessageW(d, 1268, CB_GETITEMDATA, WPARAM(i), 0)));
      }
      return out;
    };
    Open(sheet, c, 118, psui::OfficeColorDetailsDlgProc, [&](HWND d) {
      EXPECT_EQ(entries(d), (std::vector<std::pair<std::string, DWORD>>{
                                {"Vivid", 1}, {"Natural", 2}, {"Gamma 1.8", 0x101}}));
      EXPECT_TRUE(Enabled(d, 1266));
      EXPECT_FALSE(Enabled(d, 1268));
      // Switches from the driver's own list 1266 to the user settings in 1268, so exactly one of
      // the two lists is enabled at a time.
      platui::ClickId(d, 1267);
      EXPECT_TRUE(Checked(d, 1267));
      EXPECT_FALSE(Enabled(d, 1266));
      EXPECT_TRUE(Enabled(d, 1268));
      platui::ClickId(d, 1255);
      platui::Press(d, IDCANCEL);
    });
    EXPECT_EQ(std::memcmp(before, c.value, sizeof before), 0);
    // The user setting is kept outside the value array, so the comparison of that array does not
    // cover it and it is checked separately.
    EXPECT_EQ(c.colorSetting, 0u);
    Open(sheet, c, 118, psui::OfficeColorDetailsDlgProc, [&](HWND d) {
      platui::ClickId(d, 1267);
      platui::Select(GetDlgItem(d, 1268), 2);
      platui::ClickId(d, 1256);
      platui::Press(d, IDOK);
    });
    // Index 2 is "Gamma 1.8" with item data 0x101, and the user setting adds 0x10000: together
    // 0x10101.
    EXPECT_EQ(c.colorSetting, 0x10101u);
    EXPECT_EQ(c.value[psui::kSlotBlackSubstitution], 2u);
  });
}

TEST_F(PsOverlayColor, OthersSavesOnlyTheItemsTheDriverHas) {
  Sheet([&](HWND sheet, Context &c) {
    // Makes the driver look as if it had no such item. The 5 is a mark that OK would overwrite if
    // it saved the hidden control all the same.
    c.item[psui::kSlotOverPrint] = psui::kNoItem;
    c.value[psui::kSlotOverPrint] = 5;
    ASSERT_TRUE(psui::HasSlot(c, psui::kSlotAlwaysPrintHalftone));
    DWORD before[psui::kSlotCount];
    std::memcpy(before, c.value, sizeof before);
    Open(sheet, c, 200, psui::ColorOthersDlgProc, [](HWND d) {
      EXPECT_FALSE(Visible(d, 1302));
      platui::ClickId(d, 1301);
      platui::Press(d, IDCANCEL);
    });
    EXPECT_EQ(std::memcmp(before, c.value, sizeof before), 0);
    Open(sheet, c, 200, psui::ColorOthersDlgProc, [](HWND d) {
      EXPECT_TRUE(Checked(d, 1301));  // selection 0
      platui::ClickId(d, 1301);
      platui::Press(d, IDOK);
    });
    // The box works the other way round from its selection: ticked is 0, so clearing it stores 1.
    EXPECT_EQ(c.value[psui::kSlotAlwaysPrintHalftone], 1u);
    EXPECT_EQ(c.value[psui::kSlotOverPrint], 5u);
  });
}

} // namespace

namespace {

TEST_F(PsOverlayColor, JobOptionsOverlayButtonOpensTheDialog) {
  Sheet([&](HWND sheet, Context &c) {
    Define(c, 2);
    HWND page = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
    ASSERT_EQ(page, c.jobOptionsPage);
    // Registered before the button is pressed, because the dialog runs to its end inside Press.
    // The results are then visible in the context, just as when a test opens the dialog itself.
    platui::OnDialog([](HWND d) {
      EXPECT_EQ(Rows(d, 1057), 2);
      platui::ClickItem(GetDlgItem(d, 1057), 1);
      platui::Press(d, 1054);
      platui::Press(d, IDOK);
    });
    platui::Press(page, 1536);
    EXPECT_EQ(OverlayIds(c), (std::vector<WORD>{1, 255, 255, 255}));
    EXPECT_EQ(c.overlayStage, 1u);
  });
}

TEST_F(PsOverlayColor, ColorPageLinkOpensOnlyWebAddresses) {
  struct Case {
    const char *link;
    bool opened;
  } cases[] = {{"https://printers.varnoth.example/c", true}, {"file://C:/Windows/notepad.exe", false},
               {"calc.exe", false}};
  std::string cap = ReadText(dir / "QXPT.CAP");
  size_t at = cap.find("TabLinkName=http://printers.varnoth.example/qx-c3500ps");
  ASSERT_NE(at, std::string::npos);
  size_t end = cap.find('\n', at);
  // Leaves a CR out of the replaced part, so the line keeps its original ending.
  if (cap[end - 1] == '\r') --end;
  AddPrinter();
  for (const Case &k : cases) {
    // Every case starts from the untouched text, so at and end stay valid however long the
    // previous link was.
    std::string text = cap;
    text.replace(at, end - at, std::string("TabLinkName=") + k.link);
    std::ofstream(dir / "QXPT.CAP", std::ios::binary | std::ios::trunc) << text;
    pstest::RunDocumentSheet([&](HWND sheet, Context &) {
      HWND page = ColorPage(sheet);
      EXPECT_EQ(ItemText(page, 1392), k.link);
      size_t before = platui::ShellCalls().size();
      platui::ClickId(page, 1392);
      // The link text is always shown as written; only the web address may add a call. The list
      // grows from case to case, so the count is compared with the one just before the click.
      ASSERT_EQ(platui::ShellCalls().size(), before + (k.opened ? 1 : 0)) << k.link;
      if (k.opened) {
        EXPECT_EQ(Narrow(String(platui::ShellCalls().back().file.c_str())), k.link);
      }
    });
  }
}

} // namespace

namespace {

TEST_F(PsOverlayColor, WithoutPermissionTheOverlayControlsStayDisabled) {
  Sheet([&](HWND sheet, Context &c) {
    Define(c, 2);
    // The flag is added only after the sheet is open, so it affects just the dialog opened here,
    // and the old flags are put back before the sheet closes.
    DWORD flags = c.cuipParam->dwFlags;
    c.cuipParam->dwFlags |= DM_NOPERMISSION;
    OpenOverlay(sheet, c, [](HWND d) {
      // The right to change printer data is present in this test, so 1059 to 1061 exist and are
      // disabled by the flag alone.
      for (INT id : {1050, 1052, 1054, 1055, 1057, 1059, 1060, 1061}) EXPECT_FALSE(Enabled(d, id)) << id;
      EXPECT_EQ(Rows(d, 1057), 2);  // still shown
      platui::Press(d, IDCANCEL);
    });
    c.cuipParam->dwFlags = flags;
  });
}

} // namespace

// The TrueType font dialog over a printer-font table of the test's own
// (names, flags and default faces chosen to show each rule), with test-font
// aliases as installed families.
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>
#include "font_dialog.h"
#include "font_substitutions.h"
#include "lang_modules.h"
#include "platform_control.h"
#include "platform_ui.h"
#include "sheet_pages.h"
#include "ui_fixture.h"

namespace {

using namespace qxpt;
using qxtest::Narrow;

// IsWindowVisible also looks at the parent windows, so this can be true only while the dialog
// itself is shown.
bool Visible(HWND dialog, INT id) { return IsWindowVisible(GetDlgItem(dialog, id)) != FALSE; }
bool Enabled(HWND dialog, INT id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }

// The sheet points at a font table owned by the fixture, and substitutions name a font by its
// index in it. The indexes are 0 Prop, 1 Fixed, 2 Hidden, 3 Mincho and 4 Same; hidden fonts count
// too, which is why Mincho is 3.
class FontDialogTest : public qxtest::UiTest {
protected:
  void SetUp() override {
    UiTest::SetUp();
    LoadEnglishModules();
    ASSERT_TRUE(RegisterControlClasses(GetModuleHandleW(nullptr), nullptr));
    PlatAddTestFontAlias(TEXT("QX Gothic"), SHIFTJIS_CHARSET);
    PlatAddTestFontAlias(TEXT("@QX Gothic"), SHIFTJIS_CHARSET);
    PlatAddTestFontAlias(TEXT("QX Default Face"), ANSI_CHARSET);
    PlatAddTestFontAlias(TEXT("QX Same"), ANSI_CHARSET);
    CopyText(defaultRow_.faceName, 64, TEXT("QX Default Face"));
    // Each row shows one rule. Without 0x800 a font is not offered, as with QX Hidden. Bit 0x100
    // separates Prop from Fixed for warning 3701, code page 932 suits the Shift-JIS family without
    // warning 3700, and the row pointer supplies a default face.
    const struct {
      LPCWSTR name;
      DWORD attributes;
      WORD codePage;
      const void *row;
    } fonts[] = {{TEXT("QX Prop"), 0x900, 0, &defaultRow_},
                 {TEXT("QX Fixed"), 0x800, 0, nullptr},
                 {TEXT("QX Hidden"), 0x100, 0, nullptr},
                 {TEXT("QX Mincho"), 0x800, 932, nullptr},
                 {TEXT("QX Same"), 0x900, 0, nullptr}};
    for (const auto &f : fonts) {
      FontDirectoryRecord r{};
      r.faceName = f.name;
      r.attributes = f.attributes;
      r.codePage = f.codePage;
      r.fontRow = f.row;
      records_.push_back(r);
    }
    table_.count = INT(records_.size());
    // Taken only after the last push_back, because a growing vector moves its records and would
    // leave this pointer dangling.
    table_.records = records_.data();
    s_ = MakeSheet();
    s_->stringModule = englishStrings_;
    s_->dialogModule = englishDialogs_;
    s_->fontList = &table_;
    s_->model.flags |= kFlagFontSubstitution;
    s_->devMode->pub.dmTTOption = DMTT_DOWNLOAD;
    s_->devModePrivate->truetypeFontSubstitutionActive = 1;
    s_->devModePrivate->outputModeChoiceModel = 2;
    GetSubstitutionSection(s_->devModePrivate->modelName, section_, 128);
    // A null key name deletes the whole section, so substitutions saved by an earlier test cannot
    // reach the load below. The list then holds just the default face of the first font.
    WritePrivateProfileStringW(section_, nullptr, nullptr, g_iniPath);
    LoadFontSubstitutions(&table_, s_->substitutions, s_->devModePrivate->modelName);
  }
  void TearDown() override {
    // The list's nodes are released before the base class takes the sheet down. The null check
    // covers a SetUp that stopped before the sheet was made.
    if (sheet_) NodeListClear(sheet_->substitutions);
    UiTest::TearDown();
  }
  // The step is queued first because the dialog is modal and this call returns only when it ends.
  // A step must therefore finish by pressing OK or Cancel, whose id becomes the result.
  INT_PTR Run(std::function<void(HWND)> step) {
    platui::OnDialog(step);
    return LangDialogBox(GetModuleHandleW(nullptr), englishDialogs_, kFontDialogTemplate, nullptr, FontDlgProc,
                         reinterpret_cast<LPARAM>(s_));
  }
  // The records of the list as "face=index|...".
  std::string Records() {
    std::string out;
    if (NodeListBeginWalk(s_->substitutions))
      while (BYTE *p = NodeListNext(s_->substitutions)) {
        // A node is raw bytes that hold one SubstitutionItem, the size the list is initialised
        // with. An index of -1 marks a family that was explicitly set to no substitution.
        const auto *item = reinterpret_cast<const SubstitutionItem *>(p);
        out += (out.empty() ? "" : "|") + Narrow(item->face) + "=" + std::to_string(item->printerFont);
      }
    return out;
  }
  // Starting at -1 searches the whole list. A missing text gives LB_ERR, which is negative, so
  // callers test the sign. The match covers the entire text, so "QX Gothic" does not find "@QX
  // Gothic".
  INT Find(HWND d, INT list, LPCWSTR text) {
    return INT(SendDlgItemMessageW(d, list, LB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>(text)));
  }
  void SelectFamily(HWND d, LPCWSTR family) {
    const INT i = Find(d, 1622, family);
    ASSERT_GE(i, 0) << Narrow(family);
    platui::Select(GetDlgItem(d, 1622), i);
  }
  // Chooses a printer font (null: the no-substitution item), answering the
  // warnings expected; returns the string ids of the warnings shown.
  std::vector<UINT> Choose(HWND d, LPCWSTR font, size_t expected) {
    // The message box log keeps growing, so only entries past this mark belong to the choice made
    // here. The answers are queued before the selection because each warning blocks until it is
    // closed.
    const size_t before = platui::MessageBoxes().size();
    for (size_t i = 0; i < expected; ++i) platui::OnMessageBox(IDOK);
    platui::Select(GetDlgItem(d, 1624), font ? Find(d, 1624, font) : 0);
    std::vector<UINT> ids;
    for (size_t i = before; i < platui::MessageBoxes().size(); ++i) {
      const std::string text = Narrow(reinterpret_cast<const WCHAR *>(platui::MessageBoxes()[i].text.c_str()));
      // A text that is neither warning becomes 0, so an unexpected box makes the comparison fail
      // instead of being overlooked.
      ids.push_back(text == "Text 3700" ? 3700 : text == "Text 3701" ? 3701 : 0);
    }
    return ids;
  }
  DefaultSubstitutionRow defaultRow_{};
  std::vector<FontDirectoryRecord> records_;
  ResidentFontList table_{};
  SheetState *s_ = nullptr;
  WCHAR section_[128] = {};
};

// The cases build on each other: every records string is the whole list after that step. DejaVu
// Sans goes from font 0 to 1 in place, QX Gothic is added behind it, and removing DejaVu Sans
// leaves the others in order.
TEST_F(FontDialogTest, ChoosingPrinterFontsWarnsAndUpdatesTheList) {
  EXPECT_EQ(Records(), "QX Default Face=0");
  struct Case {
    LPCWSTR family;
    LPCWSTR font;  // null: string 3600
    std::vector<UINT> warnings;
    const char *records;
  } cases[] = {
      {TEXT("DejaVu Sans"), TEXT("QX Prop"), {}, "QX Default Face=0|DejaVu Sans=0"},
      {TEXT("DejaVu Sans"), TEXT("QX Fixed"), {3701}, "QX Default Face=0|DejaVu Sans=1"},
      {TEXT("QX Gothic"), TEXT("QX Prop"), {3700, 3701}, "QX Default Face=0|DejaVu Sans=1|QX Gothic=0"},
      {TEXT("QX Gothic"), TEXT("QX Mincho"), {}, "QX Default Face=0|DejaVu Sans=1|QX Gothic=3"},
      {TEXT("DejaVu Sans"), nullptr, {}, "QX Default Face=0|QX Gothic=3"},         // removed
      {TEXT("QX Default Face"), nullptr, {}, "QX Default Face=-1|QX Gothic=3"},  // replaced by default: kept
      {TEXT("DejaVu Sans Mono"), nullptr, {}, "QX Default Face=-1|QX Gothic=3"}, // nothing to remove
  };
  Run([&](HWND d) {
    EXPECT_LT(Find(d, 1622, TEXT("@QX Gothic")), 0);
    EXPECT_GE(Find(d, 1622, TEXT("QX Gothic")), 0);
    EXPECT_LT(Find(d, 1624, TEXT("QX Hidden")), 0);
    EXPECT_EQ(SendDlgItemMessageW(d, 1624, LB_GETCOUNT, 0, 0), 5); // 3600 and four targets
    for (const Case &c : cases) {
      const std::string what = Narrow(c.family) + " / " + (c.font ? Narrow(c.font) : "3600");
      SelectFamily(d, c.family);
      EXPECT_EQ(Choose(d, c.font, c.warnings.size()), c.warnings) << what;
      EXPECT_EQ(Records(), c.records) << what;
    }
    // QX Gothic still has font 3, so selecting the family must move the selection in the
    // printer-font list to QX Mincho.
    SelectFamily(d, TEXT("QX Gothic")); // shows its record
    EXPECT_EQ(SendDlgItemMessageW(d, 1624, LB_GETCURSEL, 0, 0), Find(d, 1624, TEXT("QX Mincho")));
    platui::Press(d, IDOK);
  });
  // After OK the index must also be in the ini file, stored as decimal text under the family name.
  WCHAR value[16] = {};
  GetPrivateProfileStringW(section_, TEXT("QX Gothic"), TEXT(""), value, 16, g_iniPath);
  EXPECT_EQ(Narrow(value), "3");
}

TEST_F(FontDialogTest, SameNameFontsAreMappedOnce) {
  // Drops the default substitution loaded by SetUp, so the records seen later come from the button
  // alone. The list has to be initialised again with its item size before it can take new nodes.
  NodeListClear(s_->substitutions);
  NodeListInit(s_->substitutions, sizeof(SubstitutionItem));
  Run([&](HWND d) {
    std::string text, caption;
    // Both strings are filled by reference while the click below is still waiting in the message
    // box, so they are ready when it returns.
    platui::OnMessageBox(IDOK, [&](const platui::MessageBoxCall &c) {
      text = Narrow(reinterpret_cast<const WCHAR *>(c.text.c_str()));
      caption = Narrow(reinterpret_cast<const WCHAR *>(c.caption.c_str()));
      EXPECT_EQ(c.type, UINT(MB_ICONINFORMATION));
    });
    platui::ClickId(d, 2740);
    EXPECT_EQ(text, "QX Same");
    EXPECT_EQ(caption, "Font Substitutions");
    EXPECT_EQ(Records(), "QX Same=4");
    WCHAR value[16] = {};
    GetPrivateProfileStringW(section_, TEXT("QX Same"), TEXT(""), value, 16, g_iniPath); // saved at once
    EXPECT_EQ(Narrow(value), "4");
    // A second click finds the font already mapped and must stay silent, so the count of boxes may
    // not change.
    const size_t boxes = platui::MessageBoxes().size();
    platui::ClickId(d, 2740);
    EXPECT_EQ(platui::MessageBoxes().size(), boxes);
    platui::Press(d, IDCANCEL);
  });
}

// Edits reach the sheet while the dialog is still open, as the checks inside the step show. Cancel
// therefore has to undo them: the options return to their old values and the list is read again
// from the ini file.
TEST_F(FontDialogTest, CancelReloadsTheListAndPutsTheOptionsBack) {
  WritePrivateProfileStringW(section_, TEXT("QX Gothic"), TEXT("3"), g_iniPath);
  // Index 9999 lies far outside the five-record table, so the entry is not taken over and the
  // family shows item 0, no substitution.
  WritePrivateProfileStringW(section_, TEXT("DejaVu Sans"), TEXT("9999"), g_iniPath); // no such font
  LoadFontSubstitutions(&table_, s_->substitutions, s_->devModePrivate->modelName);
  EXPECT_EQ(Run([&](HWND d) {
              SelectFamily(d, TEXT("DejaVu Sans"));
              EXPECT_EQ(SendDlgItemMessageW(d, 1624, LB_GETCURSEL, 0, 0), 0);
              SelectFamily(d, TEXT("QX Gothic"));
              Choose(d, TEXT("QX Prop"), 2);
              SelectFamily(d, TEXT("DejaVu Sans Mono"));
              Choose(d, TEXT("QX Fixed"), 0);
              platui::ClickId(d, 1611);
              EXPECT_EQ(s_->devMode->pub.dmTTOption, DMTT_DOWNLOAD_OUTLINE);
              platui::ClickId(d, 1613);
              EXPECT_EQ(s_->devModePrivate->truetypeFontSubstitutionActive, 0);
              EXPECT_FALSE(Enabled(d, 1622));
              platui::Press(d, IDCANCEL);
            }),
            IDCANCEL);
  EXPECT_EQ(s_->devMode->pub.dmTTOption, DMTT_DOWNLOAD);
  EXPECT_EQ(s_->devModePrivate->truetypeFontSubstitutionActive, 1);
  const std::string records = Records();
  // QX Gothic was changed to font 0 in the dialog and must be back at 3, while the family added
  // there must be gone. The text is searched and not compared whole, because the default face may
  // be in the list too.
  EXPECT_NE(records.find("QX Gothic=3"), std::string::npos) << records;
  EXPECT_EQ(records.find("DejaVu Sans Mono"), std::string::npos) << records;
}

// Three sheets that narrow the dialog. Output mode 3 disables the controls but leaves them in
// place, whereas a missing capability or a missing font table hides the substitution group.
TEST_F(FontDialogTest, OutputModeCapabilityAndMissingTable) {
  s_->devModePrivate->outputModeChoiceModel = 3;
  Run([&](HWND d) {
    for (INT id : {1611, 1612, 1613, 1622, 1624}) EXPECT_FALSE(Enabled(d, id)) << id;
    platui::Press(d, IDCANCEL);
  });

  // Without the capability the substitution group goes; the radios work.
  s_->devModePrivate->outputModeChoiceModel = 2;
  s_->model.flags &= ~DWORD(kFlagFontSubstitution);
  Run([&](HWND d) {
    for (INT id : {1613, 1620, 1621, 1622, 1623, 1624}) EXPECT_FALSE(Visible(d, id)) << id;
    EXPECT_TRUE(platui::ClickId(d, 1611));
    platui::Press(d, IDOK);
  });
  EXPECT_EQ(s_->devMode->pub.dmTTOption, DMTT_DOWNLOAD_OUTLINE);

  // A model without a printer-font table: the download choice only.
  s_->model.flags |= kFlagFontSubstitution;
  s_->fontList = nullptr;
  Run([&](HWND d) {
    for (INT id : {1613, 1620, 1621, 1622, 1623, 1624}) EXPECT_FALSE(Visible(d, id)) << id;
    const size_t boxes = platui::MessageBoxes().size();
    platui::ClickId(d, 2740);
    EXPECT_EQ(platui::MessageBoxes().size(), boxes);
    // The previous run left the outline option behind, so the change to DMTT_DOWNLOAD checked
    // below is a real one.
    EXPECT_TRUE(platui::ClickId(d, 1612));
    platui::Press(d, IDOK);
  });
  EXPECT_EQ(s_->devMode->pub.dmTTOption, DMTT_DOWNLOAD);
}

} // namespace

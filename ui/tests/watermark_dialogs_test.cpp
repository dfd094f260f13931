// The watermark list and edit dialogs, opened from the dialog modules and
// driven as a user would, and what they feed the preview control.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include "lang_modules.h"
#include "model_data.h"
#include "platform_control.h"
#include "platform_ui.h"
#include "sheet_pages.h"
#include "ui_fixture.h"
#include "watermark_dialogs.h"
#include "watermark_preview.h"

namespace {

using namespace qxpt;
using qxtest::Narrow;

constexpr WCHAR kSection[] = TEXT("Watermark");
// The keys are deliberately not in numeric order, since the list shows them in file order. A line
// begins with size, angle, colour, x offset, y offset and weight. After the text come the base
// position, the trim choice and the job-information bits.
const char kThree[] = "W0000100=72,45,12632256,10,-20,700,1,0,Arial,,CONFIDENTIAL,,,3,2,0\n"
                      "W0000007=96,-30,255,0,-200,400,0,128,Times New Roman,,DRAFT,,,7,0,0\n"
                      "W0000050=50,0,0,0,0,400,0,0,Arial,,COPY,,,1,1,0\n";

std::string TextOf(HWND dialog, INT id) {
  return Narrow(reinterpret_cast<const WCHAR *>(platui::Text(GetDlgItem(dialog, id)).c_str()));
}

std::string ListItem(HWND dialog, INT index) {
  // Zeroed, so that an index without an item gives an empty string.
  WCHAR text[128] = {};
  SendDlgItemMessageW(dialog, kWmList, LB_GETTEXT, WPARAM(index), reinterpret_cast<LPARAM>(text));
  return Narrow(text);
}

// The text is typed and not just set, so that it passes the dialog's keystroke checks. An empty
// text leaves the field cleared.
void Retype(HWND dialog, INT id, const std::string &text) {
  HWND edit = GetDlgItem(dialog, id);
  SetWindowTextW(edit, TEXT(""));
  platui::Type(edit, std::u16string(text.begin(), text.end()));
}

// A test loads a section with Load, names the current watermark with Choose, and opens the list or
// the edit dialog with a step to run inside it. Results are checked in three places: the private
// DEVMODE, the list of entries in memory, and the INI section.
class WatermarkDialogsTest : public qxtest::UiTest {
protected:
  void SetUp() override {
    UiTest::SetUp();
    LoadEnglishModules();
    ASSERT_TRUE(RegisterControlClasses(GetModuleHandleW(nullptr), englishDialogs_));
    // The edit dialog is also opened from the test module, so the classes of that module have to
    // be registered too.
    ASSERT_TRUE(RegisterControlClasses(GetModuleHandleW(nullptr), testModule_));
    s_ = MakeSheet();
    s_->stringModule = englishStrings_;
    s_->dialogModule = englishDialogs_;
    s_->workingDevMode.pub.dmPaperSize = 256;
    // Tenths of a millimetre. The preview tests derive their page of 595 x 841 points from these
    // two values.
    s_->workingDevMode.pub.dmPaperWidth = 2100;
    s_->workingDevMode.pub.dmPaperLength = 2970;
    s_->workingDevMode.pub.dmOrientation = DMORIENT_PORTRAIT;
    Load(kThree);
  }
  void TearDown() override {
    // Lifts the limit even when a test stopped before doing so itself, and does it before the base
    // class tears down.
    PlatSetMemoryLimit(0);
    UiTest::TearDown();
  }
  // Writing the section alone would leave the entries in memory unchanged, so they are loaded
  // again at once. The ASSERT ends just this function, and the calling test runs on.
  void Load(const std::string &section) {
    WriteIniSection(kSection, section);
    ASSERT_EQ(LoadWatermarks(s_), 0);
  }
  // The DEVMODE names a watermark as the sheet would have it.
  void Choose(const WCHAR *key) {
    CopyText(s_->devModePrivate->watermarkName, 20, key);
    // An empty key stands for no watermark and clears the flag word. Any other key sets bit 0.
    s_->devModePrivate->watermarkFlagWord = key[0] ? 1 : 0;
  }
  INT_PTR RunList(std::function<void(HWND)> step) {
    platui::OnDialog(step);
    return LangDialogBox(GetModuleHandleW(nullptr), englishDialogs_, kWatermarkListTemplate, nullptr, WatermarkDlg,
                         reinterpret_cast<LPARAM>(s_));
  }
  // Opens the edit dialog directly on the current watermark, without the list dialog around it.
  // The module decides which kind of slider the template has.
  INT_PTR RunEdit(HMODULE dialogs, std::function<void(HWND)> step) {
    platui::OnDialog(step);
    return LangDialogBox(GetModuleHandleW(nullptr), dialogs, kWatermarkEditTemplate, nullptr, WatermarkEditDlgProc,
                         reinterpret_cast<LPARAM>(s_));
  }
  // Raw fields of the private DEVMODE at their documented offsets.
  const BYTE *Priv() const { return reinterpret_cast<const BYTE *>(s_->devModePrivate); }
  INT I16(int offset) const {
    SHORT v;
    // Copied bytewise, since an arbitrary offset gives no guarantee of alignment.
    std::memcpy(&v, Priv() + offset, 2);
    return v;
  }
  UINT U16(int offset) const { return WORD(I16(offset)); }
  INT I32(int offset) const {
    INT v;
    std::memcpy(&v, Priv() + offset, 4);
    return v;
  }
  std::string Str(int offset, int chars) const {
    // The string adds its own terminator after the chars units, so a field filled to its end is
    // still read safely.
    std::basic_string<WCHAR> s(chars, 0);
    std::memcpy(s.data(), Priv() + offset, size_t(chars) * 2);
    return Narrow(s.c_str());
  }
  // The none entry counts as well: three watermarks in the section give 4.
  INT NodeCount() const { return s_->watermarks->count; }
  SheetState *s_ = nullptr;
};

// Each case starts from the same three watermarks with a chosen key. Afterwards the key and flags
// in the DEVMODE, the keys in the section and the number of entries in memory have to agree.
TEST_F(WatermarkDialogsTest, ListDialogChoosesAndKeepsWatermarks) {
  struct Case {
    const char *name;
    const WCHAR *openKey;
    std::function<void(HWND)> step;
    INT_PTR result;
    const char *keyAfter;  // WatermarkKey afterwards
    UINT flagsAfter;       // WatermarkFlags afterwards
    const char *sectionKeys;
  } cases[] = {
      {"unknown key opens on the none entry", TEXT("W9999999"),
       [](HWND d) {
         // A key that is not in the list selects the none entry. The DEVMODE loses the unknown key
         // even though the dialog is cancelled.
         EXPECT_EQ(SendDlgItemMessageW(d, kWmList, LB_GETCURSEL, 0, 0), 0);
         EXPECT_EQ(SendDlgItemMessageW(d, kWmList, LB_GETCOUNT, 0, 0), 4);
         EXPECT_EQ(ListItem(d, 0), "(no key)");
         EXPECT_EQ(ListItem(d, 2), "DRAFT");
         EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, kWmDelete)));
         EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, kWmEdit)));
         platui::Press(d, IDCANCEL);
       },
       IDCANCEL, "", 0, "W0000100|W0000007|W0000050"},
      {"New then Cancel makes the highlighted item current again", TEXT("W0000100"),
       [](HWND d) {
         EXPECT_EQ(SendDlgItemMessageW(d, kWmList, LB_GETCURSEL, 0, 0), 1);
         // Registered before the click on New, which returns when the edit dialog has closed.
         platui::OnDialog([](HWND e) {
           EXPECT_EQ(TextOf(e, kWmText), "");
           EXPECT_FALSE(IsWindowEnabled(GetDlgItem(e, IDOK)));
           platui::Press(e, IDCANCEL);
         });
         platui::ClickId(d, kWmNew);
         EXPECT_EQ(SendDlgItemMessageW(d, kWmList, LB_GETCURSEL, 0, 0), 1);
         platui::Press(d, IDOK);
       },
       IDOK, "W0000100", 1, "W0000100|W0000007|W0000050"},
      {"Delete then Cancel brings the watermark back", TEXT("W0000007"),
       [this](HWND d) {
         platui::OnMessageBox(IDYES);
         platui::ClickId(d, kWmDelete);
         EXPECT_EQ(SendDlgItemMessageW(d, kWmList, LB_GETCOUNT, 0, 0), 3);
         // The entry leaves the list in memory at once, 4 going to 3, while the section is left
         // alone until OK. Cancel therefore has to bring the entry back.
         EXPECT_EQ(NodeCount(), 3);
         EXPECT_EQ(U16(252) & 1, 0u);
         platui::Press(d, IDCANCEL);
       },
       IDCANCEL, "W0000007", 1, "W0000100|W0000007|W0000050"},
      {"Delete then OK removes it from the section", TEXT("W0000007"),
       [](HWND d) {
         platui::OnMessageBox(IDYES);
         platui::ClickId(d, kWmDelete);
         platui::Press(d, IDOK);
       },
       IDOK, "", 0, "W0000100|W0000050"},
      {"first page only toggles bit 1", TEXT("W0000050"),
       [](HWND d) {
         // Bit 1 is added to the bit 0 of a chosen watermark, which gives the 3 expected below.
         platui::ClickId(d, kWmFirstPage);
         EXPECT_EQ(IsDlgButtonChecked(d, kWmFirstPage), UINT(BST_CHECKED));
         platui::Press(d, IDOK);
       },
       IDOK, "W0000050", 3, "W0000100|W0000007|W0000050"},
  };
  for (const Case &c : cases) {
    Load(kThree);
    Choose(c.openKey);
    EXPECT_EQ(RunList(c.step), c.result) << c.name;
    EXPECT_EQ(Str(254, 20), c.keyAfter) << c.name;
    EXPECT_EQ(U16(252), c.flagsAfter) << c.name;
    EXPECT_EQ(IniKeys(kSection), c.sectionKeys) << c.name;
    // One more key than there are bars, plus the none entry: "W0000100|W0000050" has one bar and
    // gives 3.
    EXPECT_EQ(NodeCount(), 1 + INT(std::count(c.sectionKeys, c.sectionKeys + strlen(c.sectionKeys), '|')) + 1)
        << c.name;
  }
}

TEST_F(WatermarkDialogsTest, SelectingAnItemWritesTheRecordIntoTheDevMode) {
  Choose(TEXT(""));
  RunList([](HWND d) {
    // Item 0 is the none entry, so item 2 is the second line of the section, W0000007.
    platui::Select(GetDlgItem(d, kWmList), 2);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, kWmDelete)));
    platui::Press(d, IDOK);
  });
  // The fields are read at fixed offsets and not through member names, so a shift in the
  // structure's layout would show here.
  EXPECT_EQ(U16(252), 1u);
  EXPECT_EQ(Str(254, 20), "W0000007");
  EXPECT_EQ(Str(294, 64), "DRAFT");
  EXPECT_EQ(Str(422, 32), "Times New Roman");
  EXPECT_EQ(U16(550), 96u);
  EXPECT_EQ(I16(552), -30);
  EXPECT_EQ(I32(556), 255);
  EXPECT_EQ(I16(560), 0);
  EXPECT_EQ(I16(562), -200);
  EXPECT_EQ(U16(564), 0u);
  EXPECT_EQ(I32(568), 400);
  EXPECT_EQ(U16(572), 128u);
  EXPECT_EQ(I16(1496), 7);
  EXPECT_EQ(I16(1498), 0);
  EXPECT_EQ(U16(2268), 0u);

  // Item 0 clears bit 0 and copies the none entry.
  RunList([](HWND d) {
    // Choosing none also has to blank the key and the text, or the DEVMODE would still carry the
    // watermark chosen before.
    platui::Select(GetDlgItem(d, kWmList), 0);
    platui::Press(d, IDOK);
  });
  EXPECT_EQ(U16(252), 0u);
  EXPECT_EQ(Str(254, 20), "");
  EXPECT_EQ(Str(294, 64), "");
}

TEST_F(WatermarkDialogsTest, EditedAndNewWatermarksReachTheSection) {
  Choose(TEXT("W0000100"));
  EXPECT_EQ(RunList([](HWND d) {
              platui::OnDialog([](HWND e) {
                EXPECT_EQ(TextOf(e, kWmText), "CONFIDENTIAL");
                Retype(e, kWmText, "SECRET");
                Retype(e, kWmSizeEdit, "100");
                platui::Press(e, IDOK);
              });
              platui::ClickId(d, kWmEdit);
              // The list shows the new text as soon as the edit dialog is accepted, before the
              // list dialog's own OK.
              EXPECT_EQ(ListItem(d, 1), "SECRET");
              platui::OnDialog([](HWND e) {
                Retype(e, kWmText, "HELLO");
                platui::Press(e, IDOK);
              });
              platui::ClickId(d, kWmNew);
              // The new entry is appended after items 0 to 3 and becomes the selected one.
              EXPECT_EQ(SendDlgItemMessageW(d, kWmList, LB_GETCURSEL, 0, 0), 4);
              EXPECT_EQ(ListItem(d, 4), "HELLO");
              platui::Press(d, IDOK);
            }),
            IDOK);
  // H + E + L + L + O = 372.
  EXPECT_EQ(IniKeys(kSection), "W0000100|W0000007|W0000050|W0000372");
  // The key stays with the watermark although its text changed. Of the other fields just the size
  // differs, 72 having become 100.
  EXPECT_EQ(IniValue(kSection, TEXT("W0000100")), "100,45,12632256,10,-20,700,1,0,Arial,,SECRET,,,3,2,0");
  EXPECT_EQ(Str(254, 20), "W0000372");
  EXPECT_EQ(Str(294, 64), "HELLO");

  // A double click on an item edits it.
  RunList([](HWND d) {
    platui::OnDialog([](HWND e) {
      EXPECT_EQ(TextOf(e, kWmText), "DRAFT");
      platui::Press(e, IDCANCEL);
    });
    platui::DoubleClick(GetDlgItem(d, kWmList), 2);
    platui::Press(d, IDCANCEL);
  });
}

TEST_F(WatermarkDialogsTest, RestoreReloadsTheListOnTheNoneEntry) {
  Choose(TEXT("W0000100"));
  RunList([this](HWND d) {
    // The section changed behind the dialog: the reload reads it again, with
    // the factory watermarks of the fixture's data file (W0000001, W0000002)
    // that the restore puts ahead of the user's.
    WriteIniSection(kSection, "W0000007=96,-30,255,0,-200,400,0,128,Times New Roman,,DRAFT,,,7,0,0\n");
    platui::ClickId(d, 20);
    // Two factory watermarks, the one left in the section and the none entry make 4. The user's
    // DRAFT is therefore the last item, 3.
    EXPECT_EQ(SendDlgItemMessageW(d, kWmList, LB_GETCOUNT, 0, 0), 4);
    EXPECT_EQ(ListItem(d, 3), "DRAFT");
    EXPECT_EQ(SendDlgItemMessageW(d, kWmList, LB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(U16(252) & 1, 0u);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, kWmDelete)));
    platui::Press(d, IDOK);
  });
  EXPECT_EQ(IniKeys(kSection), "W0000001|W0000002|W0000007");
}

TEST_F(WatermarkDialogsTest, NewIsRefusedWithSeventeenEntries) {
  // Turns on the built-in job-information entry. The defaults are looked up by model name and not
  // held by the sheet, so the test resets the field at its end.
  FindModelDefaults(s_->devModePrivate->modelName)->UDJobInfo = 1;
  std::string section;
  // 10 + i runs from 11 to 26, so the number has two digits throughout and each key keeps its
  // eight characters.
  for (int i = 1; i <= 16; ++i) section += "W00000" + std::to_string(10 + i) + "=72,0,0,0,0,400,0,0,Arial,,T,,,3,0,0\n";
  Load(section);
  // Sixteen from the section, the job-information entry and the none entry. Without the none entry
  // that is the seventeen at which New is refused.
  ASSERT_EQ(NodeCount(), 18);
  Choose(TEXT("W0000012"));
  std::string shown;
  RunList([&](HWND d) {
    // The built-in job-information entry cannot be deleted without the library.
    platui::Select(GetDlgItem(d, kWmList), 1);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, kWmDelete)));
    // Items 0 and 1 are the none and the job-information entry, so item 3 is W0000012. It has to
    // be still selected after the refusal.
    platui::Select(GetDlgItem(d, kWmList), 3);
    platui::OnMessageBox(IDOK, [&](const platui::MessageBoxCall &c) {
      shown = Narrow(reinterpret_cast<const WCHAR *>(c.text.c_str()));
      EXPECT_EQ(c.type, UINT(MB_ICONWARNING));
    });
    platui::ClickId(d, kWmNew);
    EXPECT_EQ(SendDlgItemMessageW(d, kWmList, LB_GETCURSEL, 0, 0), 3);
    platui::Press(d, IDCANCEL);
  });
  EXPECT_EQ(shown, "No more watermarks can be added.");
  EXPECT_EQ(NodeCount(), 18);
  FindModelDefaults(s_->devModePrivate->modelName)->UDJobInfo = 0;
}

TEST_F(WatermarkDialogsTest, FailedNewLeavesListAndItemsInStep) {
  Choose(TEXT("W0000007"));
  RunList([this](HWND d) {
    platui::OnDialog([](HWND e) {
      Retype(e, kWmText, "NEW");
      // Set from inside the edit dialog, after it has opened, so that the allocation for the new
      // entry fails and not the opening of the dialog.
      PlatSetMemoryLimit(400); // a 504-byte node cannot be had
      platui::Press(e, IDOK);
    });
    platui::ClickId(d, kWmNew);
    PlatSetMemoryLimit(0);
    // A list item without an entry would shift each later index, so the number of items has to
    // equal the number of entries.
    EXPECT_EQ(SendDlgItemMessageW(d, kWmList, LB_GETCOUNT, 0, 0), NodeCount());
    // The failed New has to fall back to W0000007, which is item 2, and the DEVMODE has to go on
    // naming it.
    EXPECT_EQ(SendDlgItemMessageW(d, kWmList, LB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(Str(254, 20), "W0000007");
    // Items still name their entries: selecting item 3 gives entry 3.
    platui::Select(GetDlgItem(d, kWmList), 3);
    EXPECT_EQ(Str(294, 64), "COPY");
    platui::Press(d, IDCANCEL);
  });
}

// Runs each edit-dialog test twice, with trackbars and spin buttons from the English module and
// with scroll bars from the test module. The two helpers hide the difference, so a test step is
// written once.
class WatermarkEditTest : public WatermarkDialogsTest, public ::testing::WithParamInterface<bool> {
protected:
  bool Trackbars() const { return GetParam(); }
  HMODULE Module() const { return Trackbars() ? englishDialogs_ : testModule_; }
  // One step of a spin button of either kind.
  void SpinStep(HWND dialog, INT id, bool up) {
    HWND spin = GetDlgItem(dialog, id);
    if (Trackbars()) platui::Spin(spin, up);
    else platui::Scroll(spin, up ? SB_LINEUP : SB_LINEDOWN);
  }
  void MoveSlider(HWND dialog, INT id, INT position) {
    HWND slider = GetDlgItem(dialog, id);
    if (Trackbars()) {
      platui::MoveTrackbar(slider, position);
    } else {
      // The position is set one short, and a line-down step then moves it to the target: for 200
      // it is set to 199, for -300 to -301. Setting the position alone would send the dialog no
      // scroll message.
      SetScrollPos(slider, SB_CTL, position - 1, FALSE);
      platui::Scroll(slider, SB_LINEDOWN);
    }
  }
};

// Each case opens the edit dialog on W0000100, runs its step and presses OK. The check then looks
// at the record in memory, so it sees what the dialog stored as well as what it showed.
TEST_P(WatermarkEditTest, KeystrokesClicksAndTheRecord) {
  struct Case {
    const char *name;
    std::function<void(HWND)> step;
    std::function<void(const WatermarkRecord &)> check;
  } cases[] = {
      {"a comma beeps and keeps the text",
       [](HWND e) {
         // The recorded beeps add up over the cases, so the test compares with the count taken
         // before the key.
         const size_t beeps = platui::Beeps().size();
         platui::Type(GetDlgItem(e, kWmText), u",");
         EXPECT_EQ(platui::Beeps().size(), beeps + 1);
         EXPECT_EQ(TextOf(e, kWmText), "CONFIDENTIAL");
       },
       [](const WatermarkRecord &r) { EXPECT_EQ(Narrow(r.text), "CONFIDENTIAL"); }},
      {"the 64th character is refused",
       [](HWND e) {
         // 63 characters and the terminator fill a text field of 64.
         Retype(e, kWmText, std::string(63, 'x'));
         platui::Type(GetDlgItem(e, kWmText), u"y");
         EXPECT_EQ(TextOf(e, kWmText), std::string(63, 'x'));
       },
       [](const WatermarkRecord &r) { EXPECT_EQ(Narrow(r.text), std::string(63, 'x')); }},
      {"an empty text disables OK",
       [](HWND e) {
         EXPECT_TRUE(IsWindowEnabled(GetDlgItem(e, IDOK)));
         Retype(e, kWmText, "");
         EXPECT_FALSE(IsWindowEnabled(GetDlgItem(e, IDOK)));
         platui::Type(GetDlgItem(e, kWmText), u"A");
         EXPECT_TRUE(IsWindowEnabled(GetDlgItem(e, IDOK)));
       },
       [](const WatermarkRecord &r) { EXPECT_EQ(Narrow(r.text), "A"); }},
      {"tiled zeroes the offsets and disables them",
       [](HWND e) {
         // Base position 7 is the tiled one. The record starts with offsets 10 and -20, so the
         // zeros show a real reset.
         platui::Select(GetDlgItem(e, kWmBasePosition), 7);
         EXPECT_EQ(TextOf(e, kWmXEdit), "0");
         EXPECT_EQ(TextOf(e, kWmYEdit), "0");
         EXPECT_FALSE(IsWindowEnabled(GetDlgItem(e, kWmXEdit)));
         EXPECT_FALSE(IsWindowEnabled(GetDlgItem(e, kWmYSpin)));
         EXPECT_FALSE(IsWindowEnabled(GetDlgItem(e, kWmTrimFirst)));
       },
       [](const WatermarkRecord &r) {
         EXPECT_EQ(r.basePosition, 7);
         EXPECT_EQ(r.xOffset, 0);
         EXPECT_EQ(r.yOffset, 0);
       }},
      {"a font at 1000 points comes back as 600",
       [](HWND e) {
         platui::OnChooseFont([](CHOOSEFONTW *cf) {
           EXPECT_EQ(cf->Flags, DWORD(CF_SCREENFONTS | CF_PRINTERFONTS | CF_INITTOLOGFONTSTRUCT | CF_TTONLY));
           EXPECT_EQ(Narrow(cf->lpLogFont->lfFaceName), "Arial");
           lstrcpynW(cf->lpLogFont->lfFaceName, TEXT("DejaVu Sans"), 32);
           cf->lpLogFont->lfWeight = 700;
           // iPointSize is in tenths of a point, so 10000 means 1000 points. The dialog limits
           // this to its largest size, 600.
           cf->iPointSize = 10000;
           return TRUE;
         });
         platui::ClickId(e, kWmFont);
         EXPECT_EQ(TextOf(e, kWmSizeEdit), "600");
       },
       [](const WatermarkRecord &r) {
         EXPECT_EQ(r.size, 600);
         EXPECT_EQ(Narrow(r.face), "DejaVu Sans");
         EXPECT_EQ(r.weight, 700);
       }},
      {"spinning wraps at both ends",
       [this](HWND e) {
         // The size runs from 1 to 600 and the angle from -180 to 180. One step past an end
         // arrives at the other end.
         Retype(e, kWmSizeEdit, "600");
         SpinStep(e, kWmSizeSpin, true);
         EXPECT_EQ(TextOf(e, kWmSizeEdit), "1");
         Retype(e, kWmAngleEdit, "-180");
         SpinStep(e, kWmAngleSpin, false);
         EXPECT_EQ(TextOf(e, kWmAngleEdit), "180");
         // An ordinary step for comparison: the record's x offset goes from 10 to 11.
         SpinStep(e, kWmXSpin, true);
         EXPECT_EQ(TextOf(e, kWmXEdit), "11");
       },
       [](const WatermarkRecord &r) {
         EXPECT_EQ(r.size, 1);
         EXPECT_EQ(r.angle, 180);
         EXPECT_EQ(r.xOffset, 11);
       }},
      {"a slider move writes its edit",
       [this](HWND e) {
         MoveSlider(e, kWmSizeSlider, 200);
         EXPECT_EQ(TextOf(e, kWmSizeEdit), "200");
         MoveSlider(e, kWmYSlider, -300);
         EXPECT_EQ(TextOf(e, kWmYEdit), "-300");
         EXPECT_EQ(IsDlgButtonChecked(e, kWmOffset), UINT(BST_CHECKED));
       },
       [](const WatermarkRecord &r) {
         EXPECT_EQ(r.size, 200);
         EXPECT_EQ(r.yOffset, -300);
       }},
  };
  for (const Case &c : cases) {
    Load(kThree);
    Choose(TEXT("W0000100"));
    const INT_PTR result = RunEdit(Module(), [&](HWND e) {
      EXPECT_TRUE(IsWindowVisible(GetDlgItem(e, kWmTrimFirst))) << c.name;
      // The record's trim choice is 2, so the third button of the group is checked.
      EXPECT_EQ(IsDlgButtonChecked(e, kWmTrimFirst + 2), UINT(BST_CHECKED)) << c.name;
      c.step(e);
      platui::Press(e, IDOK);
    });
    EXPECT_EQ(result, IDOK) << c.name;
    // The checks have no case name of their own, so the trace adds it to their failure messages.
    SCOPED_TRACE(c.name);
    c.check(*CurrentWatermark(s_));
  }
}

TEST_P(WatermarkEditTest, LastJobInformationItemStaysOn) {
  FindModelDefaults(s_->devModePrivate->modelName)->UDJobInfo = 1;
  // 4097 is 0x1001: bit 0, the first item, and bit 12. One item is on at the start.
  Load("W0000200=50,0,0,0,0,400,0,0,Arial,,JOB,,,3,0,4097\n");
  Choose(TEXT("W0000200"));
  RunEdit(Module(), [](HWND e) {
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(e, kWmJobInfoFirst)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(e, kWmTrimFirst)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(e, kWmText)));
    // Clicking the one item that is on has to leave it on, since at least one has to remain. Once
    // the third item is on as well, the first can be switched off.
    platui::ClickId(e, kWmJobInfoFirst);
    EXPECT_EQ(IsDlgButtonChecked(e, kWmJobInfoFirst), UINT(BST_CHECKED));
    platui::ClickId(e, kWmJobInfoFirst + 2);
    platui::ClickId(e, kWmJobInfoFirst);
    EXPECT_EQ(IsDlgButtonChecked(e, kWmJobInfoFirst), UINT(BST_UNCHECKED));
    platui::Press(e, IDCANCEL);
  });
  // From 0x1001 the clicks lead through 0x1005 to 0x1004. The dialog was closed with Cancel, yet
  // the record holds the last state, because the clicks reach it directly.
  EXPECT_EQ(CurrentWatermark(s_)->jobInfo, 0x1004);
  FindModelDefaults(s_->devModePrivate->modelName)->UDJobInfo = 0;
}

INSTANTIATE_TEST_SUITE_P(SliderKinds, WatermarkEditTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &p) {
                           return std::string(p.param ? "Trackbars" : "ScrollBars");
                         });

TEST_F(WatermarkDialogsTest, CancelledColourDialogStillSavesCustomColours) {
  WriteIniSection(TEXT("Custom Colors"), "");
  Choose(TEXT("W0000100"));
  RunEdit(englishDialogs_, [](HWND e) {
    platui::OnChooseColor([](CHOOSECOLORW *cc) {
      EXPECT_EQ(cc->rgbResult, 12632256u);
      cc->lpCustColors[3] = RGB(1, 2, 3);
      cc->rgbResult = RGB(9, 9, 9);
      // FALSE means that the colour dialog was cancelled. The new rgbResult must then be ignored,
      // while the changed custom colour is saved all the same.
      return FALSE;
    });
    platui::ClickId(e, kWmColor);
    platui::Press(e, IDOK);
  });
  EXPECT_EQ(IniValue(TEXT("Custom Colors"), TEXT("Color3")), "1,2,3");
  EXPECT_EQ(CurrentWatermark(s_)->colour, 12632256u);
}

// ---- the preview feed ----

struct Sent {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  // A copy taken while the message is handled, since lParam points to the sender's text, which may
  // be gone afterwards.
  std::string text;
};
// A global, because the window procedure has no way to reach the test object. SetUp clears it for
// each test.
std::vector<Sent> g_sent;
WNDPROC g_previewProc = nullptr;

// Stands in front of the preview control's own procedure. It records the preview messages and
// passes each message on, so the control behaves as usual.
LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Relies on the message numbers lying in one run from WPM_SETPAPERSIZE to WPM_SETTRIM. A message
  // added outside it would go unrecorded.
  if (message >= WPM_SETPAPERSIZE && message <= WPM_SETTRIM) {
    Sent s{message, wParam, lParam, ""};
    if (message == WPM_SETTEXT) s.text = Narrow(reinterpret_cast<const WCHAR *>(lParam));
    g_sent.push_back(s);
  }
  return CallWindowProcW(g_previewProc, window, message, wParam, lParam);
}

// Keeps the list dialog open without a modal loop and puts RecordingProc in front of its preview
// control. The tests call the feeding functions directly and then read the recorded messages.
class WatermarkPreviewFeedTest : public WatermarkDialogsTest {
protected:
  void SetUp() override {
    WatermarkDialogsTest::SetUp();
    Choose(TEXT("W0000007"));
    dialog_ = platui::OpenDialog(englishDialogs_, MAKEINTRESOURCEW(kWatermarkListTemplate), WatermarkDlg,
                                 reinterpret_cast<LPARAM>(s_));
    ASSERT_NE(dialog_, nullptr);
    g_previewProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(GetDlgItem(dialog_, kWmPreview), GWLP_WNDPROC,
                                                                 reinterpret_cast<LONG_PTR>(RecordingProc)));
    // Drops anything recorded while the dialog was being set up, so a test sees just what its own
    // calls send.
    g_sent.clear();
  }
  const Sent *Last(UINT message) const {
    // Searches from the end, so the latest message of that kind is found. The pointer leads into
    // g_sent and is void once the vector grows or is cleared.
    for (auto it = g_sent.rbegin(); it != g_sent.rend(); ++it)
      if (it->message == message) return &*it;
    return nullptr;
  }
  // Page size sent for the DEVMODE's paper.
  std::pair<INT, INT> Page() {
    g_sent.clear();
    SendWatermarkToPreview(dialog_, s_, *CurrentWatermark(s_));
    const Sent *s = Last(WPM_SETPAPERSIZE);
    // An impossible size, so that a missing message shows as a failed comparison and not as a null
    // dereference.
    if (!s) return {-1, -1};
    EXPECT_EQ(s->wParam, 1u);
    return {LOWORD(s->lParam), HIWORD(s->lParam)};
  }
  HWND dialog_ = nullptr;
};

TEST_F(WatermarkPreviewFeedTest, MessagesInOrderWithThePageAsItLies) {
  SendWatermarkToPreview(dialog_, s_, *CurrentWatermark(s_));
  std::vector<UINT> order;
  for (const Sent &s : g_sent) order.push_back(s.message);
  // The order is part of what is checked. SendWatermarkToPreview sends each of these messages
  // once, and the paper, its margins and the edge offset come last.
  EXPECT_EQ(order, (std::vector<UINT>{WPM_SETOFFSET, WPM_SETSIZE, WPM_SETTEXT, WPM_SETCOLOR, WPM_SETBASEPOS, WPM_SETTRIM,
                                      WPM_SETANGLE, WPM_SETFONT, WPM_SETPAPERSIZE, WPM_SETMARGINS,
                                      WPM_SETEDGEOFFSET}));
  EXPECT_EQ(Last(WPM_SETANGLE)->lParam, 330); // -30 degrees
  // x is in the low word and y in the high word. The cast to WORD keeps the sign of -200 from
  // spreading into the other bits.
  EXPECT_EQ(Last(WPM_SETOFFSET)->lParam, LPARAM(DWORD(WORD(SHORT(-200))) << 16));
  EXPECT_EQ(Last(WPM_SETTEXT)->text, "DRAFT");

  // Points, rounded down: 2100 x 72 / 254 is 595.3, and 2970 x 72 / 254 is 841.9.
  EXPECT_EQ(Page(), std::make_pair(595, 841));
  s_->workingDevMode.pub.dmOrientation = DMORIENT_LANDSCAPE;
  EXPECT_EQ(Page(), std::make_pair(841, 595));

  // A paper the model does not list is shown as the model's default paper.
  s_->workingDevMode.pub.dmOrientation = DMORIENT_PORTRAIT;
  s_->workingDevMode.pub.dmPaperSize = 9999;
  const PaperRow &def = g_paperTable[s_->model.paper.rows[s_->model.paper.defaultIndex]];
  // The table gives sizes at 300 per inch, hence the factor 72 / 300 to points.
  EXPECT_EQ(Page(), std::make_pair(def.width * 72 / 300, def.length * 72 / 300));
}

TEST_F(WatermarkPreviewFeedTest, JobInformationText) {
  // A copy, so the changes below do not touch the entry in the list.
  WatermarkRecord r = *CurrentWatermark(s_);
  r.jobInfo = 0x1003;
  struct Case {
    HMODULE strings;
    BYTE charSet;
    // One bit for each item: 0x0003 names the user and the document, 0x000C the date and the time.
    // With character set 128 the first pair gives a different, shorter text.
    WORD items;
    std::string text;
  } cases[] = {
      {englishStrings_, 128, 0x0003, "User Document"},
      {englishStrings_, 0, 0x0003, "User name Document name"},
      {englishStrings_, 0, 0x000C, "Printing date Printing time"},
      // Forty-character items: cut at 63, never inside a surrogate pair.
      {testModule_, 0, 0x0003, "User name item of forty characters ..... Document item of forty"},
  };
  for (const Case &c : cases) {
    // The item texts come from the sheet's string module, so changing it switches between ordinary
    // and forty-character items.
    s_->stringModule = c.strings;
    r.charSet = c.charSet;
    r.jobInfo = c.items;
    g_sent.clear();
    ComposeJobInfoPreviewText(dialog_, s_, r);
    ASSERT_NE(Last(WPM_SETTEXT), nullptr);
    EXPECT_EQ(Last(WPM_SETTEXT)->text, c.text);
    EXPECT_EQ(Last(WPM_SETTEXT)->wParam, 1u);
  }
  EXPECT_EQ(Last(WPM_SETTEXT)->text.size(), 63u);
  WCHAR text[64];
  // Bits 0 and 3. Their joined text has a surrogate pair just where the cut at 63 falls, so it
  // ends one unit earlier, at 62.
  r.jobInfo = 0x0009;
  JobInfoPreviewText(s_, r, text, 64);
  EXPECT_EQ(lstrlenW(text), 62); // the pair at 63 and 64 does not fit
  EXPECT_EQ(text[61], WCHAR('h'));
}

} // namespace

// The Watermark dialog, its list in the plug-in INI, the editor, the Font
// dialog, the custom colours and the preview, driven on a PS printer's
// document sheet through the driver host.
#include "dialog_utilities.h"
#include "ghostscript.h"  // ReadPng
#include "machine_root.h"
#include "platform_control.h"
#include "platform_ui.h"
#include "private_devmode.h"
#include "ps_printer.h"
#include "sheet_context.h"
#include "test_printer.h"
#include "watermark.h"
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using pstest::kFolder;
using psui::WatermarkEntry;
using WString = std::basic_string<WCHAR>;
// The plug-in INI of the test printer. It is both input and output here: tests write watermark and
// colour keys before a sheet opens and read the same keys back afterwards.
const WCHAR kIni[] = TEXT("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXPS3500.INI");

WString Text(HWND dialog, INT id) {
  WCHAR b[256] = {};
  GetDlgItemTextW(dialog, id, b, 256);
  return b;
}
// The default "(none)" lets a test tell a key that was not written from one written with an empty
// value.
WString Profile(LPCWSTR section, LPCWSTR key, LPCWSTR ini = kIni) {
  WCHAR b[1024] = {};
  GetPrivateProfileStringW(section, key, TEXT("(none)"), b, 1024, ini);
  return b;
}
// Reads a value at a byte offset of the private section. Checking by offset pins the stored layout
// itself, which a struct access would not, and memcpy keeps the read valid at any alignment.
template <typename T> T At(const BYTE *section, size_t offset) {
  T v;
  std::memcpy(&v, section + offset, sizeof v);
  return v;
}

// Runs the dialogs as scripts: a test queues a callback for the next dialog, then triggers it.
// Modal dialogs do not return until they close, so the callback must be queued first and has to
// end its dialog with OK or Cancel.
class PsWatermark : public pstest::PsHostTest {
protected:
  void SetUp() override {
    PsHostTest::SetUp();
    AddPrinter();
    // The custom colours live outside the sheet context, so values from one test would show up in
    // the next unless they are put back to grey here.
    for (int i = 0; i < 16; ++i) psui::CustomColors()[i] = RGB(192, 192, 192);
  }
  void TearDown() override {
    // A step still pending means that a dialog or message box the test expected did not appear.
    // Failures collected while dialogs were being driven are turned into test failures here.
    EXPECT_EQ(platui::PendingSteps(), 0u);
    for (const std::string &f : platui::TakeFailures()) ADD_FAILURE() << f;
    PsHostTest::TearDown();
  }
  static void WriteKey(LPCWSTR key, LPCWSTR value) { WritePrivateProfileStringW(TEXT("Watermark"), key, value, kIni); }
  // The Watermark dialog on the sheet's context; `body` drives it. The list
  // is kept in the context (the sheet's Apply or Cancel frees it).
  static INT_PTR RunList(HWND sheet, psui::DocumentSheetContext &c, const std::function<void(HWND)> &body) {
    platui::OnDialog(body);
    return DialogBoxParamW(psui::PluginModule(), MAKEINTRESOURCEW(psui::kWatermarkListTemplate), sheet,
                           psui::WatermarkListDlgProc, reinterpret_cast<LPARAM>(&c));
  }
  // Inside a running dialog: the next dialog that `open` shows is driven by `body`.
  static void Nested(HWND dialog, INT button, const std::function<void(HWND)> &body) {
    // Queued before the press, since the press itself opens the inner dialog and comes back only
    // once `body` has closed it.
    platui::OnDialog(body);
    EXPECT_TRUE(platui::Press(dialog, button));
  }
  // What the Job Options page does when the sheet is cancelled.
  static void Release(psui::DocumentSheetContext &c) {
    psui::FreeWatermarkList(c);
    // Clearing the flag along with the list keeps the context from claiming a list that has just
    // been freed.
    c.watermarkListLoaded = FALSE;
  }
  static std::vector<WString> ListTexts(HWND dialog, INT id) {
    std::vector<WString> out;
    for (LRESULT i = 0, n = SendDlgItemMessageW(dialog, id, LB_GETCOUNT, 0, 0); i < n; ++i) {
      WCHAR b[256] = {};
      SendDlgItemMessageW(dialog, id, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(b));
      out.push_back(b);
    }
    return out;
  }
};

// ---- store ----------------------------------------------------------------

TEST_F(PsWatermark, ValuesRoundTripEscapedAndOutOfRangeNumbersAreBroughtIntoRange) {
  WatermarkEntry e{};
  e.size = 36;
  e.angle = -30;
  e.x = -5;
  e.color = RGB(1, 2, 3);
  std::memcpy(e.text, TEXT("a,b;c\\d"), 8 * sizeof(WCHAR));
  std::memcpy(e.face, TEXT("Courier"), 8 * sizeof(WCHAR));
  e.weight = 700;
  e.position = 6;
  e.trim = 2;
  WString value = psui::FormatWatermarkValue(e);
  EXPECT_EQ(value, WString(TEXT("36,0,-30,-5,0,197121,a\\,b\\;c\\\\d,Courier,700,0,0,6,2,0,0,0")));
  WatermarkEntry back{};
  psui::ParseWatermarkValue(value.data(), back);
  EXPECT_EQ(WString(back.text), WString(TEXT("a,b;c\\d")));
  EXPECT_EQ(WString(back.face), WString(TEXT("Courier")));
  EXPECT_EQ(back.color, RGB(1, 2, 3));
  EXPECT_EQ(back.angle, -30);
  EXPECT_EQ(back.weight, 700u);
  EXPECT_EQ(back.trim, 2);

  struct Case {
    const WCHAR *value;
    DWORD size;
    SHORT angle;
    LONG x, y;
    WORD position, trim, background;
  } cases[] = {
      {TEXT("0,0,500,0,0,0,T,F,400,0,0,12,9,0,0,0"), 1, 180, 0, 0, 3, 0, 0},
      {TEXT("900,0,-181,-5000,1001,0,T,F,400,0,0,7,4,5,0,0"), 600, -180, -1000, 1000, 3, 0, 1},
      {TEXT("0x48,0,-45,12,-12,0,T,F,400,0,0,6,3,1,1,0"), 72, -45, 12, -12, 6, 3, 1},
  };
  // Size is held to 1 to 600, the angle to 180 either way, X and Y to 1000 either way. A position
  // above 6 does not go to the nearest limit but becomes 3, a trim above 3 becomes 0, and a
  // non-zero background becomes 1. The last row shows that hexadecimal is read too: 0x48 is 72.
  for (const Case &k : cases) {
    // The parser takes a writable buffer, so it gets a copy and the literals of the table stay out
    // of its reach.
    WString v = k.value;
    WatermarkEntry r{};
    psui::ParseWatermarkValue(v.data(), r);
    EXPECT_EQ(r.size, k.size) << r.size;
    EXPECT_EQ(r.angle, k.angle);
    EXPECT_EQ(r.x, k.x);
    EXPECT_EQ(r.y, k.y);
    EXPECT_EQ(r.position, k.position);
    EXPECT_EQ(r.trim, k.trim);
    EXPECT_EQ(r.background, k.background);
  }
  // A text longer than 128 characters and a face longer than 32 are cut.
  WString longValue = TEXT("72,0,0,0,0,0,") + WString(200, 'x') + TEXT(",") + WString(40, 'f') + TEXT(",400,0,0,3,0,0,0,0");
  WatermarkEntry r{};
  psui::ParseWatermarkValue(longValue.data(), r);
  EXPECT_EQ(WString(r.text), WString(128, 'x'));
  EXPECT_EQ(WString(r.face), WString(32, 'f'));
  EXPECT_EQ(r.weight, 400u);
}

// Reading ends at XTMK003, so WTMK004 is not listed although its name fits. Two entries remain,
// and the stored index 5 lies beyond them; the dialog then falls back to "None" at index 0, where
// there is nothing to edit or delete.
TEST_F(PsWatermark, ListStopsAtAKeyNotBeginningWithWAndAnIndexPastTheCountSelectsNone) {
  WriteKey(TEXT("WTMK001"), TEXT("72,0,45,0,0,0,First\\, one,Courier,400,0,0,3,0,0,0,0"));
  WriteKey(TEXT("WTMK002"), TEXT("72,0,45,0,0,0,Second,Courier,400,0,0,3,0,0,0,0"));
  WriteKey(TEXT("XTMK003"), TEXT("72,0,45,0,0,0,Third,Courier,400,0,0,3,0,0,0,0"));
  WriteKey(TEXT("WTMK004"), TEXT("72,0,45,0,0,0,Fourth,Courier,400,0,0,3,0,0,0,0"));
  pstest::RunDocumentSheet([&](HWND sheet, psui::DocumentSheetContext &c) {
    psui::SheetPrivateDevMode(c)->WatermarkIndex = 5;
    RunList(sheet, c, [&](HWND d) {
      EXPECT_EQ(ListTexts(d, psui::kWmList),
                (std::vector<WString>{TEXT("None"), TEXT("First, one"), TEXT("Second")}));
      EXPECT_EQ(SendDlgItemMessageW(d, psui::kWmList, LB_GETCURSEL, 0, 0), 0);
      EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, psui::kWmEdit)));
      EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, psui::kWmDelete)));
      platui::Press(d, IDCANCEL);
    });
    EXPECT_EQ(c.watermarkCount, 2u);
    // This has to come after the dialog has closed, because the list stays in the context and the
    // count is still read from it just above.
    Release(c);
  });
}

// ---- list editing -----------------------------------------------------------

TEST_F(PsWatermark, CancelRestoresTheListAndTheEditorCancelLeavesIt) {
  for (const WCHAR *k : {TEXT("WTMK001"), TEXT("WTMK002"), TEXT("WTMK003")})
    WriteKey(k, (WString(TEXT("72,0,45,0,0,0,")) + k + TEXT(",Courier,400,0,0,3,0,0,0,0")).c_str());
  pstest::RunDocumentSheet([&](HWND sheet, psui::DocumentSheetContext &c) {
    psui::SheetPrivateDevMode(c)->WatermarkIndex = 2;
    const std::vector<WString> all{TEXT("None"), TEXT("WTMK001"), TEXT("WTMK002"), TEXT("WTMK003")};
    EXPECT_EQ(RunList(sheet, c, [&](HWND d) {
      EXPECT_EQ(SendDlgItemMessageW(d, psui::kWmList, LB_GETCURSEL, 0, 0), 2);
      // New, then Cancel in the editor: count and selection stay.
      Nested(d, psui::kWmNew, [&](HWND editor) {
        EXPECT_EQ(Text(editor, psui::kWmText), WString());
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(editor, IDOK)));
        platui::Press(editor, IDCANCEL);
      });
      EXPECT_EQ(c.watermarkCount, 3u);
      EXPECT_EQ(c.watermarkSelection, 2u);
      EXPECT_EQ(ListTexts(d, psui::kWmList), all);
      // Delete two, add one.
      for (int i = 0; i < 2; ++i) {
        platui::Select(GetDlgItem(d, psui::kWmList), 1);
        platui::Press(d, psui::kWmDelete);
      }
      Nested(d, psui::kWmNew, [&](HWND editor) {
        platui::Type(GetDlgItem(editor, psui::kWmText), u"Fresh");
        platui::Press(editor, IDOK);
      });
      EXPECT_EQ(ListTexts(d, psui::kWmList), (std::vector<WString>{TEXT("None"), TEXT("WTMK003"), TEXT("Fresh")}));
      // The new entry is selected after OK: "None" is 0, WTMK003 is 1 and Fresh is 2. That equals
      // the old selection by number, so the texts are what shows the change.
      EXPECT_EQ(c.watermarkSelection, 2u);
      platui::Press(d, IDCANCEL);
    }), 0);
    EXPECT_EQ(c.watermarkCount, 3u);
    EXPECT_EQ(c.watermarkSelection, 2u);
    RunList(sheet, c, [&](HWND d) {
      EXPECT_EQ(ListTexts(d, psui::kWmList), all);
      EXPECT_EQ(SendDlgItemMessageW(d, psui::kWmList, LB_GETCURSEL, 0, 0), 2);
      platui::Press(d, IDCANCEL);
    });
    Release(c);
  });
}

// The limit is 16 watermarks, which makes 17 list lines with "None". New must then show the
// warning instead of the editor and leave the count alone.
TEST_F(PsWatermark, ASeventeenthWatermarkIsRefused) {
  for (int i = 1; i <= 16; ++i) {
    const std::string n = std::to_string(i);
    // The number is not padded, so the tenth key is WTMK0010. That does no harm here, since the
    // list asks only for a leading W.
    WString key = TEXT("WTMK00") + WString(n.begin(), n.end());
    WriteKey(key.c_str(), TEXT("72,0,45,0,0,0,Mark,Courier,400,0,0,3,0,0,0,0"));
  }
  pstest::RunDocumentSheet([&](HWND sheet, psui::DocumentSheetContext &c) {
    RunList(sheet, c, [&](HWND d) {
      EXPECT_EQ(SendDlgItemMessageW(d, psui::kWmList, LB_GETCOUNT, 0, 0), 17);
      platui::OnMessageBox(IDOK, [](const platui::MessageBoxCall &m) {
        EXPECT_EQ(m.text, u"The number of registration is over the restriction which is 16 pieces.");
        EXPECT_EQ(m.caption, u"Warning");
        EXPECT_EQ(m.type & MB_ICONMASK, UINT(MB_ICONWARNING));
      });
      platui::Press(d, psui::kWmNew);
      EXPECT_EQ(platui::MessageBoxes().size(), 1u);
      EXPECT_EQ(c.watermarkCount, 16u);
      platui::Press(d, IDCANCEL);
    });
    Release(c);
  });
}

// Through the Job Options page's Watermark button: OK stores the chosen
// watermark in the private section; the INI is written at the sheet's Apply
// and not when the sheet is cancelled.
TEST_F(PsWatermark, OkStoresEveryAttributeInTheSectionAndTheIniChangesOnlyAtApply) {
  const WString old = TEXT("72,0,45,0,0,0,Old,Courier,400,0,0,3,0,0,0,0");
  WriteKey(TEXT("WTMK001"), old.c_str());
  // The same script runs twice, first with the sheet cancelled and then with it applied, so the
  // two results differ only in how the sheet ended. The check at its end runs after the dialog's
  // OK but before the sheet closes and shows that OK alone does not touch the INI.
  auto addOne = [&](HWND sheet, psui::DocumentSheetContext &) {
    HWND page = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
    Nested(page, 1535, [&](HWND d) {
      Nested(d, psui::kWmNew, [&](HWND e) {
        platui::Type(GetDlgItem(e, psui::kWmText), u"Top, secret");
        // The scroll message carries the position in its high word. The cast to WORD keeps the
        // bits of -30, and the receiver has to read them as a signed 16-bit number to get the
        // angle back.
        SendMessageW(e, WM_HSCROLL, MAKEWPARAM(SB_THUMBTRACK, WORD(-30)),
                     reinterpret_cast<LPARAM>(GetDlgItem(e, psui::kWmAngleBar)));
        SendMessageW(e, WM_HSCROLL, MAKEWPARAM(SB_THUMBTRACK, 120),
                     reinterpret_cast<LPARAM>(GetDlgItem(e, psui::kWmSizeBar)));
        platui::Click(GetDlgItem(e, psui::kWmTrimNone + 3));
        // The position is chosen before X and Y are typed, because choosing one sets both offsets
        // back to 0. In the other order -15 and 40 would be lost.
        platui::Select(GetDlgItem(e, psui::kWmPosition), 5);
        SetDlgItemTextW(e, psui::kWmX, TEXT("-15"));
        SetDlgItemTextW(e, psui::kWmY, TEXT("40"));
        platui::OnChooseColor([](CHOOSECOLORW *cc) {
          cc->rgbResult = RGB(255, 128, 0);
          return TRUE;
        });
        platui::Press(e, psui::kWmColorButton);
        platui::Press(e, IDOK);
      });
      platui::Click(GetDlgItem(d, psui::kWmFirstPage));
      platui::Click(GetDlgItem(d, psui::kWmBackground));
      EXPECT_EQ(IsDlgButtonChecked(d, psui::kWmFirstPage), UINT(BST_CHECKED));
      platui::Press(d, IDOK);
    });
    EXPECT_EQ(Profile(TEXT("Watermark"), TEXT("WTMK002")), WString(TEXT("(none)")));
  };
  pstest::RunDocumentSheet(addOne, false);
  EXPECT_EQ(Profile(TEXT("Watermark"), TEXT("WTMK002")), WString(TEXT("(none)")));
  std::vector<BYTE> dm = pstest::RunDocumentSheet(addOne, true);
  EXPECT_EQ(Profile(TEXT("Watermark"), TEXT("WTMK001")), old);
  // The colour RGB(255, 128, 0) is stored as 255 + 128 * 256 = 33023, and the comma of the text is
  // escaped. In the private section the same text stands unescaped, as the last check shows.
  EXPECT_EQ(Profile(TEXT("Watermark"), TEXT("WTMK002")),
            WString(TEXT("120,0,-30,-15,40,33023,Top\\, secret,Helvetica,0,0,0,5,3,1,1,0")));
  // Makes sure the reads below stay inside the returned bytes: the furthest one starts at offset
  // 2570 of the section and is given 1026 bytes, or 513 two-byte characters. The test stops here
  // if the DEVMODE is shorter.
  ASSERT_GE(dm.size(), 220u + 256u + 2570u + 1026u);
  const BYTE *s = dm.data() + 220 + 256;
  EXPECT_EQ(At<DWORD>(s, 68), 2u);     // index
  EXPECT_EQ(At<DWORD>(s, 608), 120u);  // size
  EXPECT_EQ(At<DWORD>(s, 612), 0u);    // printer font
  EXPECT_EQ(At<SHORT>(s, 616), -30);
  EXPECT_EQ(At<LONG>(s, 620), -15);
  EXPECT_EQ(At<LONG>(s, 624), 40);
  EXPECT_EQ(At<DWORD>(s, 628), DWORD(RGB(255, 128, 0)));
  EXPECT_EQ(WString(reinterpret_cast<const WCHAR *>(s + 894)), WString(TEXT("Helvetica")));
  EXPECT_EQ(At<DWORD>(s, 960), 0u);  // weight of the template
  EXPECT_EQ(At<WORD>(s, 966), 5);    // position
  EXPECT_EQ(At<WORD>(s, 968), 3);    // trim
  EXPECT_EQ(At<WORD>(s, 970), 1);    // background
  EXPECT_EQ(s[972], 1);              // first page only
  // The colour is also kept as text, with components from 0 to 1: 128 / 255 is 0.502 and prints as
  // 0.50. The text has 14 characters; the explicit length of 16 brings the two zero bytes behind
  // it into the comparison.
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(s + 976), 16), std::string("1.00 0.50 0.00\0\0", 16));
  EXPECT_EQ(WString(reinterpret_cast<const WCHAR *>(s + 2570)), WString(TEXT("Top, secret")));
}

// ---- editor, Font dialog, custom colours ------------------------------------

TEST_F(PsWatermark, FaceAndStyleCodeAreResolvedFromTheFontLine) {
  struct Case {
    INT font, style;  // list entries of the Font dialog
    const WCHAR *face;
    WORD code;
  } cases[] = {
      {0, 3, TEXT("Helvetica-BoldOblique"), 5},
      {1, 1, TEXT("Times-Italic"), 5},
      {2, 2, TEXT("Courier-Bold"), 0},
      {3, 2, TEXT("HeiseiMin-W3-90ms-RKSJ-H"), 2},
      {3, 1, TEXT("HeiseiMin-W3-90ms-RKSJ-H"), 1},
  };
  pstest::RunDocumentSheet([&](HWND sheet, psui::DocumentSheetContext &c) {
    RunList(sheet, c, [&](HWND d) {
      for (const Case &k : cases) {
        Nested(d, psui::kWmNew, [&](HWND e) {
          platui::Type(GetDlgItem(e, psui::kWmText), u"M");
          Nested(e, psui::kWmFontButton, [&](HWND f) {
            EXPECT_EQ(SendDlgItemMessageW(f, psui::kWfFontList, LB_GETCOUNT, 0, 0), 4);
            platui::Select(GetDlgItem(f, psui::kWfFontList), k.font);
            platui::Select(GetDlgItem(f, psui::kWfStyleList), k.style);
            platui::Press(f, IDOK);
          });
          platui::Press(e, IDOK);
        });
        // Looked at after the editor's OK, when the working entry is the one just accepted. The
        // outer Cancel afterwards throws away the five entries this loop adds.
        EXPECT_EQ(WString(c.watermarkWorking->face), WString(k.face)) << k.font << "/" << k.style;
        EXPECT_EQ(c.watermarkWorking->styleCode, k.code) << k.font << "/" << k.style;
      }
      platui::Press(d, IDCANCEL);
    });
    Release(c);
  });
}

TEST_F(PsWatermark, EditorFieldsScrollBarsPositionsAndFontSize) {
  pstest::RunDocumentSheet([&](HWND sheet, psui::DocumentSheetContext &c) {
    RunList(sheet, c, [&](HWND d) {
      Nested(d, psui::kWmNew, [&](HWND e) {
        HWND angleBar = GetDlgItem(e, psui::kWmAngleBar);
        // Starts 5 above the lower limit, so a page step to the left would overshoot; the angle
        // has to stop at -180 in the bar, the field and the entry alike.
        SendMessageW(e, WM_HSCROLL, MAKEWPARAM(SB_THUMBTRACK, WORD(-175)), reinterpret_cast<LPARAM>(angleBar));
        platui::Scroll(angleBar, SB_PAGELEFT);
        EXPECT_EQ(GetScrollPos(angleBar, SB_CTL), -180);
        EXPECT_EQ(Text(e, psui::kWmAngle), WString(TEXT("-180")));
        EXPECT_EQ(c.watermarkWorking->angle, -180);
        // A position clears X and Y.
        SetDlgItemTextW(e, psui::kWmX, TEXT("25"));
        SetDlgItemTextW(e, psui::kWmY, TEXT("-7"));
        // Setting the field's text is enough to update the entry, with no button pressed. The
        // values must be non-zero here, or the clearing by the position below would prove nothing.
        EXPECT_EQ(c.watermarkWorking->x, 25);
        platui::Select(GetDlgItem(e, psui::kWmPosition), 0);
        EXPECT_EQ(Text(e, psui::kWmX), WString(TEXT("0")));
        EXPECT_EQ(Text(e, psui::kWmY), WString(TEXT("0")));
        EXPECT_EQ(c.watermarkWorking->x, 0);
        EXPECT_EQ(c.watermarkWorking->y, 0);
        EXPECT_EQ(c.watermarkWorking->position, 0);
        // 700 typed into the Font dialog's size gives 600 and no size entry.
        Nested(e, psui::kWmFontButton, [&](HWND f) {
          EXPECT_EQ(SendDlgItemMessageW(f, psui::kWfSizeList, LB_GETCURSEL, 0, 0), 15);  // 72
          // The old 72 is removed first so that the typed digits stand alone. While 700 is in the
          // field no list size matches and the selection is -1; the limit of 600 is applied by the
          // time OK has closed the dialog, and the editor's field and scroll bar then follow.
          SetDlgItemTextW(f, psui::kWfSizeEdit, TEXT(""));
          platui::Type(GetDlgItem(f, psui::kWfSizeEdit), u"700");
          EXPECT_EQ(SendDlgItemMessageW(f, psui::kWfSizeList, LB_GETCURSEL, 0, 0), -1);
          platui::Press(f, IDOK);
        });
        EXPECT_EQ(c.watermarkWorking->size, 600u);
        EXPECT_EQ(Text(e, psui::kWmSize), WString(TEXT("600")));
        EXPECT_EQ(GetScrollPos(GetDlgItem(e, psui::kWmSizeBar), SB_CTL), 600);
        platui::Press(e, IDCANCEL);
      });
      platui::Press(d, IDCANCEL);
    });
    Release(c);
  });
}

// Color0 is taken as written, Color1 has its 300 lowered to 255, and the keys that are absent stay
// grey. Writing back covers the whole set, so Color14 appears in the INI although nobody set it,
// and Color1 is stored with its corrected value.
TEST_F(PsWatermark, CustomColoursComeFromTheirSectionWithinRangeAndAreWrittenBack) {
  WritePrivateProfileStringW(TEXT("Custom Color"), TEXT("Color0"), TEXT("10,20,30"), kIni);
  WritePrivateProfileStringW(TEXT("Custom Color"), TEXT("Color1"), TEXT("300,0,5"), kIni);
  pstest::RunDocumentSheet([&](HWND sheet, psui::DocumentSheetContext &c) {
    RunList(sheet, c, [&](HWND d) {
      Nested(d, psui::kWmNew, [&](HWND e) {
        platui::OnChooseColor([](CHOOSECOLORW *cc) {
          EXPECT_EQ(cc->Flags & (CC_FULLOPEN | CC_RGBINIT), DWORD(CC_FULLOPEN | CC_RGBINIT));
          EXPECT_EQ(cc->rgbResult, RGB(192, 192, 192));
          EXPECT_EQ(cc->lpCustColors[0], RGB(10, 20, 30));
          EXPECT_EQ(cc->lpCustColors[1], RGB(255, 0, 5));
          for (int i = 2; i < 16; ++i) EXPECT_EQ(cc->lpCustColors[i], RGB(192, 192, 192)) << i;
          // The custom colour is changed but the dialog then reports Cancel. The watermark must
          // keep its grey, while the changed custom colour is kept and reaches the INI as Color15.
          cc->lpCustColors[15] = RGB(1, 2, 3);
          return FALSE;
        });
        platui::Press(e, psui::kWmColorButton);
        EXPECT_EQ(c.watermarkWorking->color, RGB(192, 192, 192));
        platui::Press(e, IDCANCEL);
      });
      platui::Press(d, IDCANCEL);
    });
    Release(c);
  });
  EXPECT_EQ(Profile(TEXT("Custom Color"), TEXT("Color1")), WString(TEXT("255,0,5")));
  EXPECT_EQ(Profile(TEXT("Custom Color"), TEXT("Color14")), WString(TEXT("192,192,192")));
  EXPECT_EQ(Profile(TEXT("Custom Color"), TEXT("Color15")), WString(TEXT("1,2,3")));
}

// ---- preview ----------------------------------------------------------------

constexpr COLORREF kInk = RGB(200, 0, 0);

// The page inside the preview control in pixels, without its outline: left and top are the first
// inner pixels, left + pw and top + ph already lie on the border. s is the scale that also
// converts font sizes.
struct Geometry {
  INT left, top, pw, ph, s;
};

// The page of the preview worked out from the control's client size.
Geometry PageOf(HWND control, INT paperW, INT paperH) {
  RECT r{};
  GetClientRect(control, &r);
  const INT w = r.right - 1, h = r.bottom - 1;
  const INT s = (paperW > paperH ? paperW : paperH) * 28 / ((w < h ? w : h) - 16);
  const INT pw = paperW * 28 / s, ph = paperH * 28 / s;
  return Geometry{(w - pw) / 2, (h - ph) / 2, pw, ph, s};
}

class PsWatermarkPreview : public PsWatermark {
protected:
  void SetUp() override {
    PsWatermark::SetUp();
    PlatAddTestFont();
    // One printer font drawn with the fixed test font: every glyph a box of
    // its whole cell, half as wide as high.
    std::ofstream(dir / "QXWMFONT.INI", std::ios::binary)
        << "[PrinterFont]\r\nDefaultNo=1\r\n1=Fix,Fix-I,Fix-B,Fix-BI,QX Test Fixed\r\n"
        << "2=Sans,Sans-I,Sans-B,Sans-BI,DejaVu Sans\r\n";
  }
  void TearDown() override {
    // The colour depth is a setting of the platform and not of the printer, so the palette test
    // would pass its 8 bits on to later tests without this.
    PlatSetScreenBitsPerPixel(32);
    PsWatermark::TearDown();
  }
  struct Shot {
    qxtest::GhostscriptRun::Page page;
    INT ox = 0, oy = 0;  // the control's place in the picture
    // The picture holds red in the high byte and COLORREF holds it in the low one, so the channels
    // are swapped here and the tests can compare with RGB().
    COLORREF At(INT x, INT y) const {
      unsigned v = page.At(ox + x, oy + y);
      return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    }
  };
  Shot Snap(HWND dialog, const std::string &name) {
    Shot shot;
    const std::string path = root().host("") + "/" + name + ".png";
    EXPECT_TRUE(platui::SavePng(dialog, path));
    EXPECT_TRUE(qxtest::ReadPng(path, shot.page));
    RECT w{}, c{};
    GetWindowRect(dialog, &w);
    GetWindowRect(GetDlgItem(dialog, psui::kWmPreview), &c);
    // The picture shows the whole dialog window, so control coordinates are shifted by the
    // distance between the two window corners.
    shot.ox = c.left - w.left;
    shot.oy = c.top - w.top;
    return shot;
  }
  // The Watermark dialog showing one entry; `check` looks at it.
  void Preview(const WCHAR *form, SHORT orientation, const WCHAR *value,
               const std::function<void(HWND, psui::DocumentSheetContext &)> &check) {
    WriteKey(TEXT("WTMK001"), value);
    pstest::RunDocumentSheet([&](HWND sheet, psui::DocumentSheetContext &c) {
      // Form, orientation and index are put into the sheet's data before the list dialog opens, so
      // that it comes up with the wanted paper and with WTMK001 already selected.
      DEVMODEW *dm = c.cuipParam->pPublicDM;
      lstrcpynW(dm->dmFormName, form, CCHFORMNAME);
      dm->dmOrientation = orientation;
      psui::SheetPrivateDevMode(c)->WatermarkIndex = 1;
      RunList(sheet, c, [&](HWND d) {
        check(d, c);
        platui::Press(d, IDCANCEL);
      });
      Release(c);
    });
  }
  // Looks only at the inside of the page, so the outline, the shadow and the rest of the dialog
  // cannot add to the count.
  static INT Count(const Shot &shot, const Geometry &g, COLORREF colour) {
    INT n = 0;
    for (INT y = g.top; y < g.top + g.ph; ++y)
      for (INT x = g.left; x < g.left + g.pw; ++x) n += shot.At(x, y) == colour;
    return n;
  }
};

// Landscape swaps the sides of A4, an unknown form name falls back to A4, and Letter counts as 215
// by 279 whole millimetres. The probes sit at the middle of each side: a black line directly
// outside the page, and one more black pixel on the right and at the bottom for the shadow.
TEST_F(PsWatermarkPreview, PageOutlineFollowsFormAndOrientation) {
  struct Case {
    const WCHAR *form;
    SHORT orientation;
    INT paperW, paperH;
  } cases[] = {
      {TEXT("A4"), DMORIENT_LANDSCAPE, 2970, 2100},
      {TEXT("Zzz unknown"), DMORIENT_PORTRAIT, 2100, 2970},
      {TEXT("Letter"), DMORIENT_PORTRAIT, 2150, 2790},
  };
  for (const Case &k : cases) {
    Preview(k.form, k.orientation, TEXT("200,0,0,0,0,200,AB,Fix,400,0,0,3,0,0,0,0"),
            [&](HWND d, psui::DocumentSheetContext &) {
              const Geometry g = PageOf(GetDlgItem(d, psui::kWmPreview), k.paperW, k.paperH);
              const Shot shot = Snap(d, "outline");
              const INT midY = g.top + g.ph / 2, midX = g.left + g.pw / 2;
              EXPECT_EQ(shot.At(g.left - 1, midY), RGB(0, 0, 0));
              EXPECT_EQ(shot.At(g.left, midY + 3), RGB(255, 255, 255));
              EXPECT_EQ(shot.At(g.left + g.pw, midY), RGB(0, 0, 0));
              EXPECT_EQ(shot.At(g.left + g.pw + 1, midY), RGB(0, 0, 0));  // shadow
              EXPECT_EQ(shot.At(midX, g.top - 1), RGB(0, 0, 0));
              EXPECT_EQ(shot.At(midX, g.top + g.ph), RGB(0, 0, 0));
              EXPECT_EQ(shot.At(midX, g.top + g.ph + 1), RGB(0, 0, 0));
              EXPECT_EQ(shot.At(g.left + 3, g.top + 3), RGB(255, 255, 255));
              // The proportion of the paper.
              EXPECT_NEAR(double(g.pw) / g.ph, double(k.paperW) / k.paperH, 0.02);
            });
  }
}

// Compares drawn pixels with positions calculated from the page geometry: plain text, a frame at
// size 0, a rotated text and a circle. The glyphs of the test font fill their cells, which turns
// the text into a solid block with predictable edges.
TEST_F(PsWatermarkPreview, CentredTextFramesAndAngles) {
  // Angle 0, no trim, centre: the ink box ("AB", a cell of cy x cy) centred on the page.
  Preview(TEXT("A4"), DMORIENT_PORTRAIT, TEXT("300,0,0,0,0,200,AB,Fix,400,0,0,3,0,0,0,0"),
          [&](HWND d, psui::DocumentSheetContext &) {
            const Geometry g = PageOf(GetDlgItem(d, psui::kWmPreview), 2100, 2970);
            // This is 300 * 100 / s rounded to the nearest whole number. With s = 454 it is 60454
            // / 908 = 66, and two glyphs of half that height make the block 66 wide as well.
            const INT cy = (g.s + 300 * 200) / (2 * g.s), cx = cy;  // two glyphs of half the height
            // The text area is the page less 2 pixels on each side, and the block is centred in
            // it. On a page of 129 by 183 at 35, 8 with a block of 66, x is 35 + 2 + 62 - 33 = 66
            // and y is 8 + 2 + 89 - 33 = 66.
            const INT x = g.left + 2 + (g.pw - 4) / 2 - cx / 2, y = g.top + 2 + (g.ph - 4) / 2 - cy / 2;
            const Shot shot = Snap(d, "centre");
            EXPECT_EQ(shot.At(x + 1, y + 1), kInk);
            EXPECT_EQ(shot.At(x + cx - 2, y + cy - 2), kInk);
            EXPECT_EQ(shot.At(x - 2, y + cy / 2), RGB(255, 255, 255));
            EXPECT_EQ(shot.At(x + cx + 1, y + cy / 2), RGB(255, 255, 255));
            EXPECT_EQ(shot.At(x + cx / 2, y - 2), RGB(255, 255, 255));
            EXPECT_EQ(shot.At(x + cx / 2, y + cy + 1), RGB(255, 255, 255));
          });
  // Size 0: a frame and no text; without a frame nothing in the ink.
  Preview(TEXT("A4"), DMORIENT_PORTRAIT, TEXT("0,1,0,0,0,200,WWWWWWWWWWWWWWWWWWWWWWWW,Sans,400,0,0,3,2,0,0,0"),
          [&](HWND d, psui::DocumentSheetContext &c) {
            // Size 0 cannot come from the INI, where reading raises it to 1, so it is set in the
            // working entry once the dialog is open. With trim 2 the frame still shows in the ink
            // colour; with trim 0 no such pixel may remain.
            c.watermarkWorking->size = 0;
            const Geometry g = PageOf(GetDlgItem(d, psui::kWmPreview), 2100, 2970);
            EXPECT_GT(Count(Snap(d, "size0-frame"), g, kInk), 0);
            c.watermarkWorking->trim = 0;
            EXPECT_EQ(Count(Snap(d, "size0"), g, kInk), 0);
          });
  // Angle -135: d = 45 and the origin at (cx cos 45, 0) of the rotated box,
  // so the ink stays inside the box centred on the page and covers its middle.
  Preview(TEXT("A4"), DMORIENT_PORTRAIT, TEXT("300,0,-135,0,0,200,AB,Fix,400,0,0,3,0,0,0,0"),
          [&](HWND d, psui::DocumentSheetContext &) {
            const Geometry g = PageOf(GetDlgItem(d, psui::kWmPreview), 2100, 2970);
            const INT cy = (g.s + 300 * 200) / (2 * g.s), cx = cy;
            // The box around a block turned by 45 degrees, with 0.7071 for both sine and cosine. A
            // block of 66 by 66 gives 132 * 7071 / 10000 = 93, and the height is the same because
            // the block is square.
            const INT bw = (cx * 7071 + cy * 7071) / 10000, bh = bw;
            const INT x = g.left + 2 + (g.pw - 4) / 2 - bw / 2, y = g.top + 2 + (g.ph - 4) / 2 - bh / 2;
            const Shot shot = Snap(d, "angle-135");
            EXPECT_EQ(shot.At(x + bw / 2, y + bh / 2), kInk);
            INT inside = 0, outside = 0;
            for (INT py = g.top; py < g.top + g.ph; ++py)
              for (INT px = g.left; px < g.left + g.pw; ++px) {
                if (shot.At(px, py) != kInk) continue;
                (px >= x - 2 && px <= x + bw + 2 && py >= y - 2 && py <= y + bh + 2 ? inside : outside)++;
              }
            // Turning does not change the area, so about cx * cy pixels are expected; asking for
            // half leaves room for rough edges. Together with no ink outside the box this catches
            // a wrong origin as well as a missing text.
            EXPECT_GT(inside, cx * cy / 2);
            EXPECT_EQ(outside, 0);
          });
  // A circle in the watermark colour around the centred text.
  Preview(TEXT("A4"), DMORIENT_PORTRAIT, TEXT("300,0,0,0,0,200,AB,Fix,400,0,0,3,1,0,0,0"),
          [&](HWND d, psui::DocumentSheetContext &) {
            const Geometry g = PageOf(GetDlgItem(d, psui::kWmPreview), 2100, 2970);
            const INT cy = (g.s + 300 * 200) / (2 * g.s), cx = cy;
            // Whole-number square root of the block's diagonal. For 66 by 66 the sum is 8712 and
            // the root 93, and the circle's diameter is a tenth larger, 93 * 11 / 10 = 102, so the
            // corners of the text stay inside.
            INT root = 0;
            while ((root + 1) * (root + 1) <= cx * cx + cy * cy) ++root;
            const INT circle = root * 11 / 10;
            const INT x = g.left + 2 + (g.pw - 4) / 2 - circle / 2, y = g.top + 2 + (g.ph - 4) / 2 - circle / 2;
            const Shot shot = Snap(d, "circle");
            const INT midX = x + circle / 2, midY = y + circle / 2;
            EXPECT_EQ(shot.At(midX, y - 2), kInk);            // top of the circle
            EXPECT_EQ(shot.At(midX, y + circle + 1), kInk);   // bottom
            EXPECT_EQ(shot.At(x - 2, midY), kInk);            // left
            EXPECT_EQ(shot.At(midX, y + 2), RGB(255, 255, 255));
            EXPECT_EQ(shot.At(midX, midY), kInk);             // the text inside
          });
}

// On a palette display without the colour, the text is drawn through a
// palette entry reserved for it and shows the exact colour.
TEST_F(PsWatermarkPreview, PaletteDisplayGetsTheColourThroughAReservedEntry) {
  PlatSetScreenBitsPerPixel(8);
  Preview(TEXT("A4"), DMORIENT_PORTRAIT, TEXT("300,0,0,0,0,461769,AB,Fix,400,0,0,3,0,0,0,0"),
          [&](HWND d, psui::DocumentSheetContext &) {
            // The control's WM_DRAWITEM with a DC of the 8-bit screen.
            HWND control = GetDlgItem(d, psui::kWmPreview);
            RECT r{};
            GetClientRect(control, &r);
            HDC screen = GetDC(nullptr);
            HDC dc = CreateCompatibleDC(screen);
            // Made from the screen and not from the memory DC, which starts out with a monochrome
            // bitmap and would give one of that kind.
            HBITMAP bitmap = CreateCompatibleBitmap(screen, r.right, r.bottom);
            ReleaseDC(nullptr, screen);
            HGDIOBJ old = SelectObject(dc, bitmap);
            // These two checks guard the test itself: without a palette device, or with the colour
            // already available, the exact pixel below would appear even without a reserved entry.
            EXPECT_TRUE(GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE);
            EXPECT_NE(GetNearestColor(dc, RGB(201, 11, 7)), RGB(201, 11, 7));
            DRAWITEMSTRUCT item{};
            item.CtlType = ODT_STATIC;
            item.CtlID = psui::kWmPreview;
            item.hwndItem = control;
            item.hDC = dc;
            item.rcItem = r;
            // Sent to the dialog by hand, as the owner of the control, so that the drawing goes
            // into the 8-bit DC prepared here instead of the window's own.
            SendMessageW(d, WM_DRAWITEM, psui::kWmPreview, reinterpret_cast<LPARAM>(&item));
            const Geometry g = PageOf(control, 2100, 2970);
            EXPECT_EQ(GetPixel(dc, g.left + g.pw / 2, g.top + g.ph / 2), RGB(201, 11, 7));
            EXPECT_EQ(GetPixel(dc, g.left - 1, g.top + g.ph / 2), RGB(0, 0, 0));
            // A bitmap still selected into a DC cannot be deleted, so the old one goes back in
            // before the clean-up.
            SelectObject(dc, old);
            DeleteObject(bitmap);
            DeleteDC(dc);
          });
}

} // namespace

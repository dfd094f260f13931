// The page layout dialog, the custom tiling dialog and the custom N-up grid,
// opened from the English dialog module and driven as a user would.
#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include "lang_modules.h"
#include "model_record_queries.h"
#include "page_layout_dialog.h"
#include "platform_ui.h"
#include "restore_defaults.h"
#include "setup_lists.h"
#include "sheet_pages.h"
#include "ui_fixture.h"

namespace {

using namespace qxpt;
using qxtest::Narrow;

// The string returned by platui::Text is a temporary that lives until the end of the full
// expression, so the pointer into it is valid while Narrow copies the text.
std::string TextOf(HWND dialog, INT id) {
  return Narrow(reinterpret_cast<const WCHAR *>(platui::Text(GetDlgItem(dialog, id)).c_str()));
}

// Types character by character, so the dialog handles each text on the way: "12.5" passes through
// "1", "12" and "12.". Clearing the edit is a change of its own too. The widening from char is
// meant for plain ASCII.
void Retype(HWND dialog, INT id, const std::string &text) {
  HWND edit = GetDlgItem(dialog, id);
  platui::Focus(edit);
  SetWindowTextW(edit, TEXT(""));
  platui::Type(edit, std::u16string(text.begin(), text.end()));
}

std::string Title(HWND dialog) { return Narrow(reinterpret_cast<const WCHAR *>(platui::Text(dialog).c_str())); }


// Without a selection CB_GETCURSEL gives -1, and the item data of that index is CB_ERR, so the
// result is -1 rather than the data of some item.
LPARAM SelectedData(HWND dialog, INT combo) {
  HWND c = GetDlgItem(dialog, combo);
  return SendMessageW(c, CB_GETITEMDATA, WPARAM(SendMessageW(c, CB_GETCURSEL, 0, 0)), 0);
}


// IsWindowVisible also asks the parent windows, so a control counts as shown only while its dialog
// is visible.
bool Shown(HWND dialog, INT id) { return IsWindowVisible(GetDlgItem(dialog, id)) != FALSE; }
bool Enabled(HWND dialog, INT id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }

class PageLayoutTest : public qxtest::UiTest {
protected:
  // Each test starts in simplex from a new sheet record. p_ points into that record and is only a
  // shorter way to its private settings.
  void SetUp() override {
    UiTest::SetUp();
    s_ = MakeEnglishSheet();
    s_->devMode->pub.dmDuplex = DMDUP_SIMPLEX;
    p_ = s_->devModePrivate;
  }
  // The step is registered first, because the dialog is modal and runs it from within
  // LangDialogBox. The step has to end the dialog with OK or Cancel; the button's id then comes
  // back as the result.
  INT_PTR Run(UINT templateId, DLGPROC proc, std::function<void(HWND)> step) {
    platui::OnDialog(step);
    return LangDialogBox(GetModuleHandleW(nullptr), englishDialogs_, templateId, nullptr, proc,
                         reinterpret_cast<LPARAM>(s_));
  }
  INT_PTR RunLayout(std::function<void(HWND)> step) { return Run(kPageLayoutTemplate, PageLayoutDlgProc, step); }
  // Expected labels are loaded from the same string module the dialog uses, so the checks compare
  // string ids rather than wording.
  std::string Text(UINT id) {
    WCHAR t[256];
    LoadStringW(englishStrings_, id, t, 256);
    return Narrow(t);
  }
  // Presses OK expecting the range error of the field.
  void ExpectRangeError(HWND dialog, UINT name, const std::string &bounds, INT focus, const std::string &what) {
    // Filled by the handler while OK is being pressed. It stays empty if no box appears, and the
    // comparison below then fails.
    std::string text;
    platui::OnMessageBox(IDOK, [&](const platui::MessageBoxCall &c) {
      text = Narrow(reinterpret_cast<const WCHAR *>(c.text.c_str()));
      EXPECT_EQ(c.type, UINT(MB_ICONWARNING)) << what;
      EXPECT_EQ(Narrow(reinterpret_cast<const WCHAR *>(c.caption.c_str())), Text(3801)) << what;
    });
    platui::Press(dialog, IDOK);
    EXPECT_EQ(text, Text(name) + " must be between " + bounds + ".") << what;
    // A refused OK must leave the dialog open with the focus on the field at fault, so the caller
    // can go on typing in it.
    EXPECT_EQ(GetFocus(), GetDlgItem(dialog, focus)) << what;
    EXPECT_TRUE(IsWindow(dialog)) << what;
  }
  SheetState *s_ = nullptr;
  DevModePrivate *p_ = nullptr;
};

TEST_F(PageLayoutTest, NupChoicesSetGridAndOrderControls) {
  struct Case {
    INT pages, first, second;
  } cases[] = {{1, 1, 1}, {2, 1, 2}, {4, 2, 2}, {6, 2, 3}, {8, 2, 4}, {9, 3, 3}, {16, 4, 4}};
  p_->pageLayoutMode = 0;
  // One value holds both orders, portrait in the low half and landscape in the high half.
  p_->nupPageOrder = 0x20002;  // portrait 2, landscape 2
  for (INT item = 0; item < 7; ++item) {
    const Case &c = cases[item];
    // Open on another choice so that each pick is a change.
    p_->nupChoice = item == 2 ? 3 : 2;
    EXPECT_EQ(RunLayout([&](HWND d) {
                ASSERT_TRUE(platui::Select(GetDlgItem(d, kNupCombo), item));
                EXPECT_EQ(Enabled(d, kBorderCombo), item != 0) << item;
                EXPECT_EQ(Shown(d, kPortraitOrderCombo), item != 0) << item;
                EXPECT_EQ(Shown(d, kLandscapeOrderCombo), item != 0) << item;
                // Two pages allow fewer orders: 1 and 4 in portrait, and just 2 in landscape,
                // whose combo is disabled for lack of a choice. The stored portrait order 2 is not
                // on offer here, so 1 is selected.
                if (item == 1) {
                  EXPECT_EQ(qxtest::ComboData(d, kPortraitOrderCombo), (std::vector<LPARAM>{1, 4}));
                  EXPECT_EQ(qxtest::ComboData(d, kLandscapeOrderCombo), (std::vector<LPARAM>{2}));
                  EXPECT_FALSE(Enabled(d, kLandscapeOrderCombo));
                  EXPECT_EQ(SelectedData(d, kPortraitOrderCombo), 1);  // bits 0-1 not both clear
                } else if (item > 1) {
                  EXPECT_EQ(qxtest::ComboData(d, kPortraitOrderCombo), (std::vector<LPARAM>{1, 2, 4, 8}));
                  EXPECT_EQ(qxtest::ComboData(d, kLandscapeOrderCombo), (std::vector<LPARAM>{1, 2, 4, 8}));
                  EXPECT_TRUE(Enabled(d, kLandscapeOrderCombo));
                  // Only the landscape order is compared, since the portrait one was replaced when
                  // the two-page item was picked.
                  EXPECT_EQ(SelectedData(d, kLandscapeOrderCombo), 2);
                }
                platui::Press(d, IDOK);
              }),
              IDOK);
    EXPECT_EQ(p_->pagesPerSheet, c.pages) << item;
    EXPECT_EQ(p_->nupGridFirst, c.first) << item;
    EXPECT_EQ(p_->nupGridSecond, c.second) << item;
    EXPECT_EQ(p_->nupChoice, item);
  }

  // Orders: the portrait value in the low half, the landscape one in the high half.
  p_->nupChoice = 2;
  RunLayout([&](HWND d) {
    ASSERT_TRUE(qxtest::PickComboData(d, kPortraitOrderCombo, 8));
    ASSERT_TRUE(qxtest::PickComboData(d, kLandscapeOrderCombo, 4));
    platui::Press(d, IDOK);
  });
  // Landscape 4 in the high half and portrait 8 in the low half give 0x40008.
  EXPECT_EQ(p_->nupPageOrder, 0x40008u);
}

TEST_F(PageLayoutTest, BindingSignatureAndPosterChoices) {
  // Binding items of the normal layout, from a prior edge 3 with binding on.
  struct Binding {
    LPARAM item;
    // Bit 0x10 marks the binding as on and the low bits hold the edge, so item 2 gives 16 + 2 =
    // 18. Item 0 only clears the bit and keeps the former edge, which leaves 3.
    SHORT area;
  } bindings[] = {{0, 3}, {1, 17}, {2, 18}, {3, 19}, {4, 20}};
  for (const Binding &b : bindings) {
    p_->pageLayoutMode = 0;
    p_->nupChoice = 0;
    // Item 3 starts from edge 2, as starting from edge 3 would make its pick no change at all.
    p_->bindingEdgeWordNup = b.item == 3 ? 0x12 : 0x13;
    RunLayout([&](HWND d) {
      ASSERT_TRUE(qxtest::PickComboData(d, kBindingCombo, b.item)) << b.item;
      EXPECT_EQ(Enabled(d, kBindingMarginEdit), b.item != 0) << b.item;
      platui::Press(d, IDOK);
    });
    EXPECT_EQ(p_->bindingEdgeWordNup, b.area) << b.item;
    EXPECT_EQ(p_->bindingEdgeUse, b.area) << b.item;
  }

  // Booklet: the binding check, the signature items with and without two-up.
  p_->pageLayoutMode = 1;
  p_->bookletNupFlags = 0;
  p_->bindingEdgeWordBooklets = 0;
  RunLayout([&](HWND d) {
    EXPECT_FALSE(Shown(d, kNupCombo));
    EXPECT_TRUE(Shown(d, kSignatureCombo));
    EXPECT_EQ(Title(d), Text(4601));
    EXPECT_FALSE(Enabled(d, kBindingMarginEdit));
    platui::ClickId(d, kBookletBindingCheck);
    // Read while the dialog is still open: the booklet choices are stored as they are made and not
    // only on OK. The value 16 is the binding bit without an edge.
    EXPECT_EQ(p_->bindingEdgeWordBooklets, 16);
    EXPECT_EQ(p_->bindingEdgeUse, 16);
    EXPECT_TRUE(Enabled(d, kBindingMarginEdit));
    // Position 0 is stored as -1, the others as their own position. Ending on 4 leaves a selection
    // other than the first for the two-up step, which must keep it.
    for (INT item : {3, 0, 4}) {
      platui::Select(GetDlgItem(d, kSignatureCombo), item);
      EXPECT_EQ(p_->bookletSignature, item == 0 ? -1 : item);
    }
    WCHAR text[64];
    SendDlgItemMessageW(d, kSignatureCombo, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(text));
    EXPECT_EQ(Narrow(text), Text(4900));
    platui::ClickId(d, kTwoUpCheck);
    EXPECT_EQ(p_->bookletNupFlags, 0x20u);
    // The two-up check fills the signature list anew with other texts, so item 0 now reads string
    // 4905 instead of 4900, while the selected data has to stay 4.
    SendDlgItemMessageW(d, kSignatureCombo, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(text));
    EXPECT_EQ(Narrow(text), Text(4905));
    EXPECT_EQ(SelectedData(d, kSignatureCombo), 4);  // reselected
    platui::Select(GetDlgItem(d, kSignatureCombo), 0);
    EXPECT_EQ(p_->bookletSignature, -1);
    platui::ClickId(d, kBookletBindingCheck);
    EXPECT_EQ(p_->bindingEdgeWordBooklets, 0);
    platui::Press(d, IDOK);
  });

  // Poster choices.
  struct Poster {
    // Item and resulting sheet count; the custom item 3 stands for -1. Item 0 comes last because
    // the dialog opens on it, so picking it first would change nothing.
    INT item, enlarge;
  } posters[] = {{1, 4}, {2, 9}, {3, -1}, {0, 2}};
  p_->pageLayoutMode = 2;
  p_->posterEnlargement = 0;
  RunLayout([&](HWND d) {
    EXPECT_FALSE(Shown(d, 120));
    EXPECT_TRUE(Shown(d, 2742));
    EXPECT_FALSE(Shown(d, kBindingMarginEdit));
    for (const Poster &c : posters) {
      ASSERT_TRUE(platui::Select(GetDlgItem(d, kPosterCombo), c.item));
      EXPECT_EQ(p_->posterEnlargement, c.item);
      EXPECT_EQ(p_->posterSheetCount, c.enlarge);
      // The button for the custom tiling is usable only while the custom item is selected.
      EXPECT_EQ(Enabled(d, kCustomTilingButton), c.item == 3);
    }
    platui::Press(d, IDOK);
  });
}

// Each layout gets its own set of edits, all stored while the dialog is open. Cancel then has to
// bring back the start of the private settings and the binding words byte for byte.
TEST_F(PageLayoutTest, CancelRestoresLayoutBlockAndBindingWords) {
  p_->bindingEdgeWordNup = 0x11;
  p_->bindingEdgeUse = 0x11;
  // Values that the tiling step does not choose, so that its 3 by 4 is a visible change.
  p_->customTilingColumns = p_->customTilingRows = 1;
  std::function<void(HWND)> changes[] = {
      [&](HWND d) {  // normal layout
        platui::Select(GetDlgItem(d, kNupCombo), 5);
        qxtest::PickComboData(d, kBorderCombo, 2);
        qxtest::PickComboData(d, kPortraitOrderCombo, 4);
        Retype(d, kBindingMarginEdit, "12.5");
        EXPECT_EQ(p_->bindingWidthNupNormal, 125);
        // Comes last, because without a binding the margin edit is disabled and the 12.5 could not
        // be typed.
        qxtest::PickComboData(d, kBindingCombo, 0);
      },
      [&](HWND d) {  // booklet
        platui::Select(GetDlgItem(d, kSignatureCombo), 2);
        platui::ClickId(d, kTwoUpCheck);
        platui::ClickId(d, kBookletBindingCheck);
        platui::ClickId(d, 745);
      },
      [&](HWND d) {  // poster with an accepted custom tiling
        platui::Select(GetDlgItem(d, kPosterCombo), 3);
        // Registered from within the running step, so that it meets the tiling dialog the button
        // opens next. Both combos count from one: position 2 is 3 columns and position 3 is 4
        // rows.
        platui::OnDialog([&](HWND t) {
          platui::Select(GetDlgItem(t, 822), 2);
          platui::Select(GetDlgItem(t, 824), 3);
          platui::Press(t, IDOK);
        });
        platui::ClickId(d, kCustomTilingButton);
        // The inner dialog was accepted, so the tiling is stored by now. Cancelling the outer
        // dialog must undo it all the same.
        EXPECT_EQ(p_->customTilingColumns, 3);
        EXPECT_EQ(p_->customTilingRows, 4);
        platui::ClickId(d, kRegistMarksCheck);
        platui::ClickId(d, kOverlapCheck);
        Retype(d, kOverlapEdit, "5.0");
        EXPECT_EQ(p_->overlapWidth, 50);
      },
  };
  for (INT layout = 0; layout < 3; ++layout) {
    p_->pageLayoutMode = layout;
    p_->posterFlags = 0;
    // The words in use are those of the layout.
    p_->bindingEdgeUse = layout == 1 ? p_->bindingEdgeWordBooklets : p_->bindingEdgeWordNup;
    p_->bindingWidthUse = layout == 1 ? p_->bindingWidthBooklets : p_->bindingWidthNupNormal;
    BYTE before[200];
    WORD words[6];
    std::memcpy(before, p_, 200);
    // Six words in a row from bindingEdgeUse on, 12 bytes. They are saved on their own beside the
    // first 200 bytes of the record.
    std::memcpy(words, &p_->bindingEdgeUse, 12);
    EXPECT_EQ(RunLayout([&](HWND d) {
                changes[layout](d);
                // Nonzero as soon as either block differs. It shows that the edits took hold;
                // otherwise the comparison after Cancel would pass without anything having been
                // restored.
                EXPECT_NE(std::memcmp(before, p_, 200) | std::memcmp(words, &p_->bindingEdgeUse, 12), 0);
                platui::Press(d, IDCANCEL);
              }),
              IDCANCEL);
    EXPECT_EQ(std::memcmp(before, p_, 200), 0) << layout;
    EXPECT_EQ(std::memcmp(words, &p_->bindingEdgeUse, 12), 0) << layout;
  }
}

// What is typed and what is stored may differ: the record takes a value within the limits at once,
// while the edit keeps the typed text. OK judges the text, so 35.0 is refused although 300 is
// stored.
TEST_F(PageLayoutTest, LengthsInMillimetresAndInches) {
  p_->pageLayoutMode = 0;
  p_->bindingEdgeWordNup = 0x11;
  p_->bindingWidthNupNormal = 0;
  RunLayout([&](HWND d) {
    EXPECT_EQ(TextOf(d, 752), "mm");
    Retype(d, kBindingMarginEdit, "35.0");
    EXPECT_EQ(p_->bindingWidthNupNormal, 300);  // clamped while typing
    EXPECT_EQ(TextOf(d, kBindingMarginEdit), "35.0");
    ExpectRangeError(d, 4302, "0.0 and 30.0", kBindingMarginEdit, "35.0");
    Retype(d, kBindingMarginEdit, "1a5");
    EXPECT_EQ(p_->bindingWidthNupNormal, 10);  // "1" was stored, "1a" and "1a5" are not
    ExpectRangeError(d, 4302, "0.0 and 30.0", kBindingMarginEdit, "1a5");
    Retype(d, kBindingMarginEdit, "20.0");
    platui::Press(d, IDOK);
  });
  // The 20.0 millimetres accepted last, in tenths.
  EXPECT_EQ(p_->bindingWidthNupNormal, 200);

  p_->pageLayoutMode = 2;
  p_->posterFlags = 8;
  RunLayout([&](HWND d) {
    Retype(d, kOverlapEdit, "20.1");
    EXPECT_EQ(p_->overlapWidth, 200);
    ExpectRangeError(d, 4316, "0.0 and 20.0", kOverlapEdit, "20.1");
    Retype(d, kOverlapEdit, "1a5");
    ExpectRangeError(d, 4316, "0.0 and 20.0", kOverlapEdit, "1a5 overlap");
    // The edit still holds "1a5", which OK would refuse again, so the dialog can only be left by
    // Cancel.
    platui::Press(d, IDCANCEL);
  });

  // Inches: the spin steps one hundredth and wraps at 0.00 and 1.18.
  s_->measure = 1;
  p_->pageLayoutMode = 0;
  p_->bindingWidthNupNormal = 0;
  RunLayout([&](HWND d) {
    EXPECT_EQ(TextOf(d, 752), "inch");
    EXPECT_EQ(TextOf(d, kBindingMarginEdit), "0.00");
    platui::Spin(GetDlgItem(d, kBindingMarginSpin), false);
    EXPECT_EQ(TextOf(d, kBindingMarginEdit), "1.18");
    // 1.18 inch is 29.97 mm, and the nearest tenth gives 300, the full limit in millimetres.
    EXPECT_EQ(p_->bindingWidthNupNormal, 300);
    platui::Spin(GetDlgItem(d, kBindingMarginSpin), true);
    EXPECT_EQ(TextOf(d, kBindingMarginEdit), "0.00");
    platui::Spin(GetDlgItem(d, kBindingMarginSpin), true);
    EXPECT_EQ(TextOf(d, kBindingMarginEdit), "0.01");
    // 0.01 inch is 0.254 mm, or 2.54 tenths, stored rounded as 3.
    EXPECT_EQ(p_->bindingWidthNupNormal, 3);
    Retype(d, kBindingMarginEdit, "1.19");
    ExpectRangeError(d, 4302, "0.00 and 1.18", kBindingMarginEdit, "1.19 inch");
    platui::Press(d, IDCANCEL);
  });
}

TEST_F(PageLayoutTest, DirectPrinterTurnsBookletToNormal) {
  s_->printer = AddPrinter(qxtest::kModelA);
  DWORD needed = 0;
  // The first call only asks for the size. The strings of PRINTER_INFO_2W lie in the same buffer
  // as the structure, so the buffer has to live until SetPrinterW has read it.
  GetPrinterW(printer_, 2, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed);
  ASSERT_TRUE(GetPrinterW(printer_, 2, buffer.data(), needed, &needed));
  reinterpret_cast<PRINTER_INFO_2W *>(buffer.data())->Attributes |= PRINTER_ATTRIBUTE_DIRECT;
  ASSERT_TRUE(SetPrinterW(printer_, 2, buffer.data(), 0));
  p_->pageLayoutMode = 1;
  RunLayout([&](HWND d) {
    EXPECT_TRUE(Shown(d, kNupCombo));
    EXPECT_FALSE(Shown(d, kSignatureCombo));
    EXPECT_EQ(Title(d), Text(4600));
    platui::Press(d, IDCANCEL);
  });
  // The booklet is given up for the normal layout when the dialog opens, and Cancel does not bring
  // it back. No message box tells the user about it.
  EXPECT_EQ(p_->pageLayoutMode, 0);
  EXPECT_TRUE(platui::MessageBoxes().empty());
}

TEST_F(PageLayoutTest, RegistrationColourKeptWhenTheColourDialogIsCancelled) {
  p_->pageLayoutMode = 2;
  p_->posterFlags = 4;
  p_->registrationColour = RGB(1, 2, 3);
  RunLayout([&](HWND d) {
    platui::OnChooseColor([](CHOOSECOLORW *cc) {
      EXPECT_EQ(cc->rgbResult, RGB(1, 2, 3));
      EXPECT_NE(cc->lpCustColors, nullptr);
      // Changed although the dialog is then cancelled, so the check below shows that the result is
      // taken only when the return value is true.
      cc->rgbResult = RGB(200, 0, 0);
      return FALSE;
    });
    platui::ClickId(d, kRegistColorButton);
    EXPECT_EQ(p_->registrationColour, RGB(1, 2, 3));
    platui::OnChooseColor([](CHOOSECOLORW *cc) {
      // Written into the caller's array, which has to outlast this one colour dialog for the next
      // one to show the same entry.
      cc->lpCustColors[0] = RGB(9, 9, 9);
      cc->rgbResult = RGB(0, 0, 250);
      return TRUE;
    });
    platui::ClickId(d, kRegistColorButton);
    EXPECT_EQ(p_->registrationColour, RGB(0, 0, 250));
    // The custom colours are kept for the next colour dialog.
    platui::OnChooseColor([](CHOOSECOLORW *cc) {
      EXPECT_EQ(cc->lpCustColors[0], RGB(9, 9, 9));
      return FALSE;
    });
    platui::ClickId(d, kRegistColorButton);
    platui::Press(d, IDOK);
  });
}

// The dialog painted through the platform's GDI and read back from PNG.
struct Snapshot {
  std::vector<std::vector<COLORREF>> pixels;
  // Rows come first, then columns. A point outside the picture gives CLR_INVALID, which matches no
  // drawn colour, so a wrong coordinate fails a check instead of reading past the rows. Negative
  // values are tested before the cast to size_t would make them huge.
  COLORREF At(int x, int y) const {
    if (y < 0 || size_t(y) >= pixels.size() || x < 0 || size_t(x) >= pixels[size_t(y)].size()) return CLR_INVALID;
    return pixels[size_t(y)][size_t(x)];
  }
};

TEST_F(PageLayoutTest, OwnerDrawnBorderAndOrderItems) {
  p_->pageLayoutMode = 0;
  p_->nupChoice = 2;
  p_->pagesPerSheet = 4;
  p_->nupGridFirst = p_->nupGridSecond = 2;
  p_->pageBorderKind = 2;
  p_->nupPageOrder = 0x10001;
  // Opened without a modal loop, so the test itself can paint the window to a picture and destroy
  // it at the end.
  HWND d = platui::OpenDialog(englishDialogs_, MAKEINTRESOURCEW(kPageLayoutTemplate), PageLayoutDlgProc,
                              reinterpret_cast<LPARAM>(s_));
  ASSERT_NE(d, nullptr);
  // A combo with the focus would draw its item highlighted, and the ink and paper colours compared
  // below would not be found.
  SetFocus(GetDlgItem(d, IDOK));
  const std::string path = root().host("layout.png");
  ASSERT_TRUE(platui::SavePng(d, path));
  const Snapshot shot{qxtest::ReadPngPixels(path)};
  const COLORREF ink = GetSysColor(COLOR_WINDOWTEXT), paper = GetSysColor(COLOR_WINDOW);
  RECT window{};
  GetWindowRect(d, &window);
  // A pixel of a combo's item, at (x, y) of the item rectangle.
  struct Item {
    LONG x0, y0, w, h;
  };
  // The positions are relative to the window's corner, as in the picture. A combo with a client
  // area of 100 by 20 has an item of 100 - 19 - 3 = 78 by 20 - 4 = 16.
  auto itemOf = [&](INT combo) {
    RECT c{}, client{};
    GetWindowRect(GetDlgItem(d, combo), &c);
    GetClientRect(GetDlgItem(d, combo), &client);
    // The field's item rectangle: 3 and 2 inside, left of the drop arrow.
    return Item{c.left - window.left + 3, c.top - window.top + 2, client.right - 19 - 3, client.bottom - 4};
  };
  auto at = [&](const Item &i, LONG x, LONG y) { return shot.At(i.x0 + x, i.y0 + y); };
  // Border style 2: a dashed line along the middle row, from 4 inside each edge.
  const Item border = itemOf(kBorderCombo);
  const LONG mid = border.h / 2;
  int inkCount = 0, gapCount = 0;
  // Both counts are needed: a solid line would leave no gaps, and a missing line would leave no
  // ink.
  for (LONG x = 4; x < border.w - 4; ++x) (at(border, x, mid) == ink ? inkCount : gapCount)++;
  EXPECT_EQ(at(border, 4, mid), ink);
  EXPECT_GT(inkCount, 0);
  EXPECT_GT(gapCount, 0);
  EXPECT_EQ(at(border, 2, mid), paper);
  EXPECT_EQ(at(border, 4, mid - 2), paper);
  // Order 1: a Z in the box (8, h/4) to (w - 8, h - h/4).
  const Item order = itemOf(kPortraitOrderCombo);
  // For an item of 78 by 16 the box runs from (8, 4) to (70, 12), and the middle column is 39.
  const LONG left = 8, top = order.h / 4, right = order.w - 8, bottom = order.h - order.h / 4;
  const LONG cx = (left + right) / 2;
  EXPECT_EQ(at(order, cx, top), ink);     // top stroke
  EXPECT_EQ(at(order, cx, bottom), ink);  // bottom stroke
  bool diagonal = false;                  // the diagonal crosses the middle column
  // The diagonal meets the middle column at a height that depends on rounding, so the rows
  // strictly between the two strokes are searched.
  for (LONG y = top + 1; y < bottom; ++y) diagonal = diagonal || at(order, cx, y) == ink;
  EXPECT_TRUE(diagonal);
  EXPECT_EQ(at(order, cx, top - 1), paper);
  DestroyWindow(d);
}

TEST_F(PageLayoutTest, CustomTilingStoresAtOnceAndCancelRestores) {
  p_->customTilingColumns = 2;
  p_->customTilingRows = 2;
  p_->posterFlags = 2;  // portrait tiles, manual
  p_->posterSheetCount = -1;
  EXPECT_EQ(Run(kCustomTilingTemplate, CustomTilingDlgProc, [&](HWND t) {
              EXPECT_EQ(Title(t), Text(10600));
              EXPECT_EQ(SelectedData(t, 822), 1);
              platui::Select(GetDlgItem(t, 822), 2);
              platui::Select(GetDlgItem(t, 824), 1);
              // Position 2 stands for 3 columns and position 1 for 2 rows, and both are stored
              // before the dialog is closed.
              EXPECT_EQ(p_->customTilingColumns, 3);
              EXPECT_EQ(p_->customTilingRows, 2);
              platui::ClickId(t, 813);
              // Control 813 clears bit 2 of the flags, which stands for portrait tiles.
              EXPECT_EQ(p_->posterFlags, 0u);
              platui::ClickId(t, 811);
              EXPECT_FALSE(Enabled(t, 812));
              EXPECT_FALSE(Enabled(t, 813));
              // The expected side is worked out by the same function for the settings as they are
              // now, so the check follows the sheet and the tiling instead of a fixed answer.
              const int chosen = ChooseNupOrientation(s_->devMode, &s_->model);
              EXPECT_EQ(IsDlgButtonChecked(t, chosen == 1 ? 812 : 813), UINT(BST_CHECKED));
              EXPECT_EQ((p_->posterFlags & 2) != 0, chosen == 1);
              platui::Press(t, IDCANCEL);
            }),
            IDCANCEL);
  EXPECT_EQ(p_->customTilingColumns, 2);
  EXPECT_EQ(p_->customTilingRows, 2);
  // Three choices have touched the flags since the start, and Cancel must bring back the first
  // value and not the one before the last click.
  EXPECT_EQ(p_->posterFlags, 2u);
}

TEST_F(PageLayoutTest, CustomNupGridFromTheLibrary) {
  InstallFile(QX_QXPT_UI_FILE, "QXPT_UI.DLL");
  HMODULE library = LoadLibraryW(TEXT("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXPT_UI.DLL"));
  ASSERT_NE(library, nullptr);
  auto proc = reinterpret_cast<DLGPROC>(reinterpret_cast<void *>(GetProcAddress(library, "DialogDm_POSCustom")));
  ASSERT_NE(proc, nullptr);
  // Keeps the page count equal to the product of the grid, so a case starts from settings that
  // agree with each other.
  auto set = [&](INT first, INT second, DWORD order) {
    p_->nupGridFirst = first, p_->nupGridSecond = second, p_->pagesPerSheet = first * second, p_->nupPageOrder = order;
  };
  struct Case {
    // Texts to type and the grid expected from them. Rows 4 with columns 2 end as 4 by 4, so 16
    // pages. A 0, a 33, an empty field and a letter each end as 1.
    const char *rows, *columns;
    INT first, second, pages;
  } cases[] = {{"4", "2", 4, 4, 16}, {"0", "3", 1, 3, 3}, {"33", "2", 1, 2, 2}, {"", "x", 1, 1, 1}};
  for (const Case &c : cases) {
    set(2, 2, 0x40002);
    EXPECT_EQ(Run(kCustomNupTemplate, proc, [&](HWND g) {
                EXPECT_EQ(TextOf(g, 2778), "2");
                EXPECT_EQ(SendDlgItemMessageW(g, 2785, CB_GETCURSEL, 0, 0), 1);
                // An order is one bit and the combos list them by rising bit: portrait 2 is
                // position 1, landscape 4 is position 2. Picking positions 3 and 0 later stores 8
                // and 1, together 0x10008.
                EXPECT_EQ(SendDlgItemMessageW(g, 2787, CB_GETCURSEL, 0, 0), 2);
                Retype(g, 2778, c.rows);
                Retype(g, 2781, c.columns);
                platui::Select(GetDlgItem(g, 2785), 3);
                platui::Select(GetDlgItem(g, 2787), 0);
                EXPECT_EQ(p_->nupPageOrder, 0x40002u);  // nothing before OK
                platui::Press(g, IDOK);
              }),
              IDOK);
    EXPECT_EQ(p_->nupGridFirst, c.first) << c.rows;
    EXPECT_EQ(p_->nupGridSecond, c.second) << c.rows;
    EXPECT_EQ(p_->pagesPerSheet, c.pages) << c.rows;
    EXPECT_EQ(p_->nupPageOrder, 0x10008u) << c.rows;
  }
  // Spins wrap at 32 and 1; Cancel changes nothing.
  set(32, 32, 0);
  Run(kCustomNupTemplate, proc, [&](HWND g) {
    // An order of 0 has no bit set, and the first item is selected for it.
    EXPECT_EQ(SendDlgItemMessageW(g, 2787, CB_GETCURSEL, 0, 0), 0);
    platui::Spin(GetDlgItem(g, 2779), true);
    EXPECT_EQ(TextOf(g, 2778), "1");
    platui::Spin(GetDlgItem(g, 2779), false);
    EXPECT_EQ(TextOf(g, 2778), "32");
    Retype(g, 2781, "1");
    platui::Spin(GetDlgItem(g, 2782), false);
    EXPECT_EQ(TextOf(g, 2781), "32");
    Retype(g, 2778, "3");
    platui::Press(g, IDCANCEL);
  });
  EXPECT_EQ(p_->nupGridFirst, 32);
  EXPECT_EQ(p_->pagesPerSheet, 1024);
  // Freed only after the last dialog has closed, because the dialog procedure lies in this
  // library.
  FreeLibrary(library);
}

} // namespace

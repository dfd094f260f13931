// The page framework: the page protocol in a property sheet, input filters
// typed into a real dialog, guarded changes with the conflict dialog,
// combo fillers, spin rows and the summary texts.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "model_data.h"
#include "model_record_queries.h"
#include "bitmap_control.h"
#include "page_framework.h"
#include "sheet_pages.h"
#include "platform_ui.h"
#include "ui_fixture.h"

namespace {

using namespace qxpt;
using qxtest::Narrow;

// Holds at most 511 characters and the terminator, so a longer control text would reach the
// comparison cut off.
std::string TextOf(HWND window) {
  WCHAR text[512];
  GetWindowTextW(window, text, 512);
  return Narrow(text);
}

// ---- a page built on the framework -------------------------------------------

const CaptionPair kCaptions[] = {{1020, 4400}, {9999, 3801}, {-1, 0}};
// Pairs of control id and help context, ended by id 0. A control without a pair, such as 1002 or
// 1003, must show no help at all, and the tests count on that.
const HelpPair kHelp[] = {{1001, 7101}, {1010, 7110}, {0, 0}};
// Control ids ended by 0. Control 1002 is left out on purpose of the list, so the read-only test
// can check that an unlisted control stays enabled.
const INT kEditable[] = {1001, 1010, 0};

// The page refuses to be left while edit 1001 is empty.
INT RefuseEmptyNumber(HWND page) { return GetWindowTextLengthW(GetDlgItem(page, 1001)) ? 0 : 1001; }

// InitPage ties the sheet record to the page while WM_INITDIALOG is handled; the later messages
// get it back through PageSheet. For a property sheet page, lParam of that message is the
// PROPSHEETPAGEW, whose own lParam carries the record put there by OpenTestSheet.
INT_PTR CALLBACK TestPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  case WM_INITDIALOG:
    InitPage(page, lParam, kCaptions);
    return FALSE;
  // The disabling is repeated on each activation rather than done once at init, because a control
  // may have been enabled again in the meantime. The read-only test does just that with 1001.
  case WM_CHILDACTIVATE:
    DisableWhenReadOnly(page, PageSheet(page), kEditable);
    return FALSE;
  case WM_NOTIFY: {
    // Kept apart from the result, so that r is passed on only when the framework says it dealt
    // with the notification, whatever value r has.
    bool handled = false;
    INT_PTR r = HandlePageNotify(page, reinterpret_cast<const NMHDR *>(lParam), kHelpSetupPage, RefuseEmptyNumber, &handled);
    return handled ? r : FALSE;
  }
  case WM_HELP:
  case WM_CONTEXTMENU:
    return ShowControlHelp(page, message, wParam, lParam, kHelp);
  }
  return FALSE;
}

// ---- a dialog of filtered edits and a guarded combo ---------------------------

WCHAR g_savedNumber[kFilterTextChars], g_savedSigned[kFilterTextChars], g_savedText[kFilterTextChars];
// Read anew at each notification from edit 1003, so a test can switch the filter kind between
// cases without reopening the dialog.
INT g_textKind = kTextFilterNoComma;

// Here lParam of WM_INITDIALOG is the sheet record itself, as OpenFilters passes it, and not a
// PROPSHEETPAGEW as in TestPageProc. It must be tied to the dialog before a combo change asks
// PageSheet for it.
INT_PTR CALLBACK FilterDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    InitSubDialog(dialog, reinterpret_cast<SheetState *>(lParam), nullptr);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  const INT code = HIWORD(wParam);
  switch (LOWORD(wParam)) {
  // After the id come the value for an empty field, the lowest and the highest value; the last
  // argument admits a sign. For 1001 that means 1 when left empty, 1 to 500, no sign; for 1002 it
  // is 0 when empty, -100 to 100, signed.
  case 1001: FilterNumericEdit(dialog, code, 1001, 1, 1, 500, g_savedNumber, FALSE); break;
  case 1002: FilterNumericEdit(dialog, code, 1002, 0, -100, 100, g_savedSigned, TRUE); break;
  // Characters from the space to z are let through, five at most, and an empty field becomes
  // "none". The character { comes directly after z, which makes it the nearest one to be refused.
  case 1003: FilterTextEdit(dialog, code, 1003, TEXT("none"), ' ', 'z', 5, g_savedText, kFilterTextChars, g_textKind); break;
  case 1010:
    // A combo also sends WM_COMMAND when it drops down or gets the focus. Only a new selection may
    // start the guard.
    if (code == CBN_SELCHANGE) {
      SheetState *sheet = PageSheet(dialog);
      INT media = 0;
      // The picked code arrives in media, and the record is written only when the answer is 1. A
      // refused change therefore leaves mediaTypeCode as it was. The follow-up call comes after
      // the write, so that it works on the new settings.
      if (GuardComboChange(dialog, sheet, 1010, kChangeMedia, sheet->devModePrivate->mediaTypeCode, &media) == 1) {
        sheet->devModePrivate->mediaTypeCode = SHORT(media);
        AfterAcceptedChange(dialog, sheet);
      }
    }
    break;
  }
  return TRUE;
}

class PageFrameworkTest : public qxtest::UiTest {
protected:
  // The files have to be installed before LoadLibraryW can find them. A failed ASSERT here skips
  // the test body, but TearDown still runs, which is why it checks both handles for null.
  void SetUp() override {
    UiTest::SetUp();
    InstallFile(QX_QXPTSENU_FILE, "QXPTSENU.DLL");
    InstallFile(QX_QXPTRENU_FILE, "QXPTRENU.DLL");
    strings_ = LoadLibraryW(TEXT("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXPTSENU.DLL"));
    dialogs_ = LoadLibraryW(TEXT("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXPTRENU.DLL"));
    ASSERT_NE(strings_, nullptr);
    ASSERT_NE(dialogs_, nullptr);
    // Creating a dialog fails when its template names a window class that is not registered, so
    // the classes are registered before a test can open one.
    ASSERT_TRUE(RegisterControlClasses(GetModuleHandleW(nullptr), nullptr));
  }
  // The platform state and the link font are dropped first, then the modules, and the base fixture
  // is torn down last, as it was set up first.
  void TearDown() override {
    platui::Reset();
    DestroyLinkFont();
    if (strings_) FreeLibrary(strings_);
    if (dialogs_) FreeLibrary(dialogs_);
    UiTest::TearDown();
  }
  // The record gets the fixture's own module handles. TearDown frees them, so the record must not
  // be used for texts or dialogs after the test.
  SheetState *LanguageSheet() {
    SheetState *s = MakeSheet();
    s->stringModule = strings_;
    s->dialogModule = dialogs_;
    return s;
  }
  // EXPECT_NE is used because the ASSERT macros return without a value and cannot stand in a
  // function that returns one. Callers that cannot go on with a null dialog assert it themselves.
  HWND OpenFilters(SheetState *s) {
    HWND d = platui::OpenDialog(testModule_, MAKEINTRESOURCEW(200), FilterDlgProc, reinterpret_cast<LPARAM>(s));
    EXPECT_NE(d, nullptr);
    return d;
  }
  // A property sheet with one page of the framework over the sheet record.
  HWND OpenTestSheet(SheetState *s) {
    // With dwFlags left at zero, the template is looked up by pszTemplate in hInstance instead of
    // being read from memory.
    PROPSHEETPAGEW psp{};
    psp.dwSize = sizeof psp;
    psp.hInstance = testModule_;
    psp.pszTemplate = MAKEINTRESOURCEW(200);
    psp.pfnDlgProc = TestPageProc;
    psp.lParam = reinterpret_cast<LPARAM>(s);
    return platui::OpenSheet({CreatePropertySheetPageW(&psp)}, TEXT("Preferences"), nullptr, PSH_HASHELP);
  }
  HMODULE strings_ = nullptr, dialogs_ = nullptr;
};

// The steps build on each other: edit 1001 is still empty at the first OK, which must be refused,
// and is filled before the second, which must close the matter. The help steps come first, while
// no other shell call has been recorded.
TEST_F(PageFrameworkTest, PageProtocolInAPropertySheet) {
  SheetState *s = LanguageSheet();
  // Set in the working settings before the sheet opens. The 4 found later in committedDevMode
  // comes from here; the "3" typed into edit 1001 only satisfies RefuseEmptyNumber.
  s->devMode->pub.dmCopies = 4;
  HWND sheet = OpenTestSheet(s);
  ASSERT_NE(sheet, nullptr);
  HWND page = PropSheet_GetCurrentPageHwnd(sheet);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(PageSheet(page), s);
  // The sheet's font taken and applied, captions from the string module.
  EXPECT_EQ(s->dialogFont, reinterpret_cast<HFONT>(SendMessageW(sheet, WM_GETFONT, 0, 0)));
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(GetDlgItem(page, 1001), WM_GETFONT, 0, 0)), s->dialogFont);
  EXPECT_EQ(TextOf(GetDlgItem(page, 1020)), "Cover");
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, 1001)));

  // Help: the page context through PSN_HELP, pop-ups from the table.
  platui::Press(sheet, IDHELP);
  platui::Help(GetDlgItem(page, 1010));
  platui::Help(GetDlgItem(page, 1003)); // not in the table: nothing shown
  const auto &calls = platui::ShellCalls();
  // One call for the sheet's Help button and one for control 1010. Had control 1003 shown
  // anything, there would be a third.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].api, "HtmlHelpW");
  EXPECT_EQ(calls[0].data, kHelpSetupPage);
  EXPECT_EQ(calls[1].data, 7110u);
  EXPECT_EQ(Narrow(reinterpret_cast<const WCHAR *>(calls[1].file.c_str())), ">popup");
  EXPECT_EQ(calls[1].command, UINT(HH_HELP_CONTEXT));

  // A change reported by the page enables the sheet's Apply button.
  HWND apply = GetDlgItem(sheet, IDC_PS_APPLYNOW);
  ASSERT_NE(apply, nullptr);
  // Checked before the notification as well, since the enabled state afterwards proves nothing if
  // the button started out enabled.
  EXPECT_FALSE(IsWindowEnabled(apply));
  NotifySheetChanged(page);
  EXPECT_TRUE(IsWindowEnabled(apply));

  // A field the page refuses keeps the sheet open with the focus on it.
  platui::Press(sheet, IDOK);
  // RefuseEmptyNumber returned 1001. The nonzero value both refuses the page and names the control
  // that is to get the focus.
  EXPECT_EQ(PropSheet_GetCurrentPageHwnd(sheet), page);
  EXPECT_EQ(GetFocus(), GetDlgItem(page, 1001));
  EXPECT_FALSE(s->sheetFlags & kSheetApplied);
  // Applying commits the working settings and marks the sheet applied.
  SetDlgItemTextW(page, 1001, TEXT("3"));
  platui::Press(sheet, IDOK);
  EXPECT_TRUE(s->sheetFlags & kSheetApplied);
  EXPECT_EQ(s->committedDevMode.pub.dmCopies, 4);
}

TEST_F(PageFrameworkTest, ReadOnlySheetDisablesTheEditableControls) {
  SheetState *s = LanguageSheet();
  // Cleared before the sheet opens, because the first activation of the page already looks at it.
  s->editable = 0;
  HWND sheet = OpenTestSheet(s);
  HWND page = PropSheet_GetCurrentPageHwnd(sheet);
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, 1001)));
  // Shown again, the page disables them again.
  EnableWindow(GetDlgItem(page, 1001), TRUE);
  // Sent by hand in place of switching pages, so TestPageProc runs its disabling step again on the
  // edit enabled just above.
  SendMessageW(page, WM_CHILDACTIVATE, 0, 0);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, 1001)));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, 1010)));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, 1002)));
  // Help still works.
  platui::Help(GetDlgItem(page, 1002));
  platui::ContextMenu(GetDlgItem(page, 1002));
  EXPECT_EQ(platui::ShellCalls().size(), 0u); // not in the table
  // A help message without a HELPINFO must be passed over; the count of one further down would
  // show a call made for it.
  SendMessageW(page, WM_HELP, 0, 0);
  // Built by hand for control 1001, which is disabled at this point. Its help must still be found:
  // the table turns 1001 into context 7101.
  HELPINFO info{sizeof(HELPINFO), HELPINFO_WINDOW, 1001, GetDlgItem(page, 1001), 0, {0, 0}};
  SendMessageW(page, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
  ASSERT_EQ(platui::ShellCalls().size(), 1u);
  EXPECT_EQ(platui::ShellCalls()[0].data, 7101u);
}

// Each row types into a live edit and compares the final text and the number of beeps. A refused
// character beeps, while a value moved to its limit does not: "999" ends as 500 without a beep,
// and "abcdefg" keeps five letters and beeps twice.
TEST_F(PageFrameworkTest, FilterKeystrokes) {
  SheetState *s = LanguageSheet();
  HWND d = OpenFilters(s);
  ASSERT_NE(d, nullptr);
  struct Case {
    INT control;
    INT kind;
    const char *start; // text set before typing, caret at its start
    const char *typed;
    const char *result;
    size_t beeps;
  } cases[] = {
      {1001, 0, "", "12", "12", 0},
      {1001, 0, "", "0", "1", 0},    // a lone 0 is accepted, then raised to the minimum
      {1001, 0, "", "7a", "7", 1},   // not a digit
      {1001, 0, "", "999", "500", 0},
      {1001, 0, "5", "0", "5", 1},   // 0 in the first position of a longer text
      {1001, 0, "", "-3", "3", 1},   // unsigned field: no sign
      {1002, 0, "", "-5", "-5", 0},
      {1002, 0, "", "5-", "5", 1},   // a sign only first
      {1002, 0, "", "--5", "-5", 1}, // a sign not followed by a sign
      {1002, 0, "5", "+", "+5", 0},
      {1002, 0, "", "-200", "-100", 0},
      {1003, kTextFilterNoComma, "", "ab,c", "abc", 1},
      {1003, kTextFilterNoComma, "", "abcdefg", "abcde", 2},
      {1003, kTextFilterNoQuote, "", "a\"b,", "ab,", 1},
      {1003, kTextFilterNoQuote, "", "x{y", "xy", 1}, // above the highest character
  };
  for (const Case &c : cases) {
    // Set before the start text, because SetWindowTextW on an edit raises a change notification
    // too and the filter already runs on it.
    g_textKind = c.kind;
    HWND edit = GetDlgItem(d, c.control);
    platui::Focus(edit);
    SetWindowTextW(edit, qxtest::W(c.start).c_str());
    // With the caret in front, a 0 typed into "5" would make "05" and is refused, while a + makes
    // "+5" and is kept.
    SendMessageW(edit, EM_SETSEL, 0, 0);
    // Taken after the start text is in place, so that only beeps caused by the typing are counted
    // and not those of earlier rows.
    size_t before = platui::Beeps().size();
    std::u16string typed;
    for (const char *p = c.typed; *p; ++p) typed += char16_t(*p);
    platui::Type(edit, typed);
    EXPECT_EQ(TextOf(edit), c.result) << c.control << " typed " << c.typed;
    EXPECT_EQ(platui::Beeps().size() - before, c.beeps) << c.control << " typed " << c.typed;
  }
  // Leaving an empty field puts its value for empty back.
  HWND number = GetDlgItem(d, 1001);
  // The field needs the focus before it can lose it. Emptying the text alone does not bring the
  // value back; moving on to 1003 does.
  platui::Focus(number);
  SetWindowTextW(number, TEXT(""));
  platui::Focus(GetDlgItem(d, 1003));
  EXPECT_EQ(TextOf(number), "1");
  // Edit 1003 got the focus in the step before, so emptying it now and returning to the number
  // field is a real leaving of 1003.
  SetWindowTextW(GetDlgItem(d, 1003), TEXT(""));
  platui::Focus(number);
  EXPECT_EQ(TextOf(GetDlgItem(d, 1003)), "none");
}

// A paper of the model with which media code 6 conflicts in the check.
INT EnvelopePaper(const SheetState *s) {
  // Walks the paper rows in the model's order and takes the first of the five ids. A result of 0
  // means the model has none of them, and the caller stops the test on it.
  for (int row = 0; row < s->model.paper.count; ++row) {
    int id = GetPaperIdOfRow(&s->model, row);
    if (id == 20 || id == 27 || id == 28 || id == 37 || id == 19) return id;
  }
  return 0;
}

TEST_F(PageFrameworkTest, RefusedChangeIsRolledBack) {
  SheetState *s = LanguageSheet();
  INT envelope = EnvelopePaper(s);
  ASSERT_NE(envelope, 0);
  s->devMode->pub.dmPaperSize = SHORT(envelope);
  // Tray 1, simplex, output bin 1: plain paper fits the envelope, media 6 does not.
  s->devMode->pub.dmDefaultSource = 1;
  s->devMode->pub.dmDuplex = 1;
  s->devModePrivate->outputBin = 1;
  s->devModePrivate->mediaTypeCode = 0;
  s->devModePrivate->driverSettingChoice = 0;
  HWND d = OpenFilters(s);
  HWND combo = GetDlgItem(d, 1010);
  // The labels are all alike and the third item has position 2 but code 6, so the code must come
  // from the item data. The data is set at the index CB_ADDSTRING returned, which need not be the
  // last one in a sorted combo.
  for (INT code : {0, 1, 6}) {
    LRESULT item = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(TEXT("media")));
    SendMessageW(combo, CB_SETITEMDATA, WPARAM(item), code);
  }
  // CB_SETCURSEL sends no CBN_SELCHANGE, so this sets the starting point without running the
  // guard.
  SendMessageW(combo, CB_SETCURSEL, 0, 0);

  // A change without conflict is kept without a dialog.
  platui::Select(combo, 1);
  EXPECT_EQ(s->devModePrivate->mediaTypeCode, 1);
  // The new code is in the high word and the kind of change in the low word. It is expected to
  // name the attempted change even when that is refused, as with code 6 below.
  EXPECT_EQ(s->ChangeReason, (1 << 16) | kChangeMedia);
  EXPECT_EQ(s->devModePrivate->driverSettingChoice, 1); // the current-settings item

  // The user cancels the conflict dialog: the combo shows the old value again.
  int shown = 0;
  // Registered before the selection, because the conflict dialog is modal and opens and closes
  // within the Select call.
  platui::OnDialog([&](HWND conflict) {
    ++shown;
    platui::Press(conflict, IDCANCEL);
  });
  platui::Select(combo, 2);
  // Without this count, a change dropped silently and without a dialog would pass the checks that
  // follow.
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(s->devModePrivate->mediaTypeCode, 1);
  EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(s->ChangeReason, (6 << 16) | kChangeMedia);
  EXPECT_EQ(s->ConflictWord1 & 0x2, 0x2u); // media against paper

  // Accepted, the change is written.
  platui::OnDialog([](HWND conflict) { platui::Press(conflict, IDOK); });
  // The same item can be picked again as a change only because the refusal moved the selection
  // back to item 1.
  platui::Select(combo, 2);
  EXPECT_EQ(s->devModePrivate->mediaTypeCode, 6);
  EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 2);
}

TEST_F(PageFrameworkTest, ComboFillers) {
  SheetState *s = LanguageSheet();
  HWND d = OpenFilters(s);
  HWND combo = GetDlgItem(d, 1010);
  // The value 30 stands in the table twice, and the later position, 2, is the one expected to be
  // selected. The value 1 is no entry but selects position 1, and 7 is neither an entry nor a
  // position, so nothing is selected.
  const INT values[3] = {30, 40, 30};
  struct Case {
    const INT *table;
    INT value;
    LRESULT selected;
  } cases[] = {{values, 40, 1}, {values, 30, 2}, {values, 1, 1}, {values, 7, -1}, {nullptr, 2, 2}};
  for (const Case &c : cases) {
    // The first and last string ids are both included, so 7010 to 7012 give three items. The count
    // stays at three in each round, which shows that the items of the round before are removed.
    FillComboWithValues(d, 1010, 7010, 7012, c.table, c.value, testModule_);
    EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), c.selected) << c.value;
  }
  EXPECT_EQ(SendMessageW(combo, CB_GETITEMDATA, 2, 0), 0); // no table: no data
  FillComboWithValues(d, 1010, 7010, 7012, values, 40, testModule_);
  EXPECT_EQ(SendMessageW(combo, CB_GETITEMDATA, 2, 0), 30);
  WCHAR text[64];
  SendMessageW(combo, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(text));
  EXPECT_EQ(Narrow(text), "Beta");

  // FillComboWithStrings takes its texts from the sheet's string module, so the record is pointed
  // at the module that has string 7010.
  s->stringModule = testModule_;
  EXPECT_EQ(FillComboWithStrings(d, s, 1010, 3, 7010, 2), 2);
  // Position 9 lies outside the three items, and the first one is expected to be selected instead.
  EXPECT_EQ(FillComboWithStrings(d, s, 1010, 3, 7010, 9), 0);
  EXPECT_EQ(SendMessageW(combo, CB_GETITEMDATA, 1, 0), 1);
}

TEST_F(PageFrameworkTest, SpinRowsStepAndWrap) {
  SheetState *s = LanguageSheet();
  HWND d = OpenFilters(s);
  HWND spin = CreateWindowExW(0, TEXT("msctls_updown32"), TEXT(""), WS_CHILD | WS_VISIBLE, 0, 0, 10, 20, d,
                              reinterpret_cast<HMENU>(INT_PTR(1100)), nullptr, nullptr);
  HWND bar = CreateWindowExW(0, TEXT("scrollbar"), TEXT(""), WS_CHILD | WS_VISIBLE | SBS_VERT, 20, 0, 10, 20, d,
                             reinterpret_cast<HMENU>(INT_PTR(1101)), nullptr, nullptr);
  ASSERT_NE(spin, nullptr);
  ASSERT_NE(bar, nullptr);
  // The first row steps a whole number from -5 to 5 in edit 1002. The second steps a length in
  // edit 1003 whose limits are in tenths of a millimetre, so 300 is shown as 30.0.
  const SpinRow rows[2] = {{1100, 1002, -5, 5, TRUE, FALSE}, {1101, 1003, 0, 300, FALSE, TRUE}};
  InitSpinRows(d, rows, 2);
  // Started at 9, a value that is not expected, so that the checks fail if the range is not read.
  INT lowest = 9, highest = 9;
  GetScrollRange(bar, SB_CTL, &lowest, &highest);
  EXPECT_EQ(lowest, 0);
  EXPECT_EQ(highest, 1);
  // The position counts only with SB_THUMBPOSITION, where 0 steps up and -1 steps down.
  // SB_THUMBTRACK leaves the text alone. A step past either limit goes to the other one: 5 up
  // gives -5, and 0 down gives 30.0.
  struct Case {
    HWND sender;
    INT edit;
    const char *start;
    INT code, position;
    const char *result;
  } cases[] = {
      {spin, 1002, "4", SB_LINEUP, 0, "5"},   {spin, 1002, "5", SB_LINEUP, 0, "-5"},
      {spin, 1002, "-5", SB_LINEDOWN, 0, "5"}, {spin, 1002, "0", SB_THUMBPOSITION, 0, "1"},
      {spin, 1002, "0", SB_THUMBPOSITION, -1, "-1"}, {spin, 1002, "2", SB_THUMBTRACK, 0, "2"},
      {bar, 1003, "29.9", SB_PAGEUP, 0, "30.0"}, {bar, 1003, "30", SB_LINEUP, 0, "0.0"},
      {bar, 1003, "0", SB_LINEDOWN, 0, "30.0"},
  };
  for (const Case &c : cases) {
    SetDlgItemTextW(d, c.edit, qxtest::W(c.start).c_str());
    // True even for the row that changes nothing: the result says that the sender belongs to a
    // spin row, not that the text moved. An edit as sender gives false at the end of the test.
    EXPECT_TRUE(StepSpinRow(d, s, rows, 2, c.sender, c.code, c.position));
    EXPECT_EQ(TextOf(GetDlgItem(d, c.edit)), c.result) << c.start << " code " << c.code;
  }
  // In inches the length row shows 0.01 inch: 300 x 0.1 mm is 1.18 in.
  s->measure = 1;
  SetDlgItemTextW(d, 1003, TEXT("1.18"));
  StepSpinRow(d, s, rows, 2, bar, SB_LINEUP, 0);
  EXPECT_EQ(TextOf(GetDlgItem(d, 1003)), "0.00");
  StepSpinRow(d, s, rows, 2, bar, SB_LINEDOWN, 0);
  EXPECT_EQ(TextOf(GetDlgItem(d, 1003)), "1.18");
  EXPECT_FALSE(StepSpinRow(d, s, rows, 2, GetDlgItem(d, 1001), SB_LINEUP, 0));
}

// The blocks share one record, and each changes only a few fields, so a later expectation also
// depends on what the earlier blocks left set.
TEST_F(PageFrameworkTest, SummaryTexts) {
  SheetState *s = LanguageSheet();
  HWND d = OpenFilters(s);
  DEVMODEW &dm = s->devMode->pub;
  DevModePrivate *p = s->devModePrivate;
  dm.dmPaperSize = 9; // A4
  dm.dmPaperWidth = 2100;
  dm.dmPaperLength = 2970;
  dm.dmDefaultSource = 259;
  p->fitToPaperFlags = 0;
  p->coverPagePrinting = 0;
  UpdatePaperSummary(d, s);
  EXPECT_EQ(TextOf(GetDlgItem(d, 31)), "A4");

  p->fitToPaperFlags = 1;
  p->fitToPaperOutput = 1; // Letter 215.9 x 279.4 mm
  // The ratios are 2159 / 2100 = 1.03 in width and 2794 / 2970 = 0.94 in length. The smaller one
  // counts, as the page has to fit both ways, which gives 94%.
  p->fitToPaperWidth = 2159;
  p->fitToPaperLength = 2794;
  UpdatePaperSummary(d, s);
  EXPECT_EQ(TextOf(GetDlgItem(d, 31)), "A4 (210 x 297 mm) -> Letter (8.5 x 11 in) ( 94% ) ");
  // Only the measures change, not the output paper. The text goes on naming Letter with its own
  // size, so name and size follow the paper id while the percentage follows these fields.
  p->fitToPaperWidth = 2100; // 1:1
  p->fitToPaperLength = 2970;
  UpdatePaperSummary(d, s);
  EXPECT_EQ(TextOf(GetDlgItem(d, 31)), "A4 (210 x 297 mm) -> Letter (8.5 x 11 in) ( 100% ) ");
  dm.dmPaperLength = 0; // no ratio from a zero length
  UpdatePaperSummary(d, s);
  EXPECT_EQ(TextOf(GetDlgItem(d, 31)), "A4 (210 x 297 mm) -> Letter (8.5 x 11 in) ( 100% ) ");

  UpdateSourceSummary(d, s);
  EXPECT_EQ(TextOf(GetDlgItem(d, 33)), "");
  p->coverPagePrinting = 1;
  p->binIdCoverPage = 513;
  UpdateSourceSummary(d, s);
  EXPECT_EQ(TextOf(GetDlgItem(d, 33)), "Cover : Thick 1");
  p->binIdCoverPage = 259;
  UpdateSourceSummary(d, s);
  EXPECT_EQ(TextOf(GetDlgItem(d, 33)), "Cover : Tray 2");

  // The colour switch decides which name is shown: with it on, kind 98 gives the vivid colour
  // text, and with it off the same kind gives grey scale.
  p->colourPrintingOn = 1;
  p->monochromeKind = 98;
  p->printQualityShown = 1200;
  UpdateSettingsSummary(d, s, kSummaryColor);
  EXPECT_EQ(TextOf(GetDlgItem(d, 32)), "Colour: Colour (vivid)");
  p->colourPrintingOn = 0;
  UpdateSettingsSummary(d, s, kSummaryColor | kSummaryPaper);
  std::string text = TextOf(GetDlgItem(d, 32));
  // Compared only up to the media line, whose own text is not checked here. The fit is still on,
  // yet this summary carries no percentage.
  EXPECT_EQ(text.substr(0, text.find("\r\nMedia: ")),
            "Paper: A4 (210 x 297 mm) -> Letter (8.5 x 11 in)\r\nSource: Tray 2");
  EXPECT_NE(text.find("\r\nColour: Grey scale"), std::string::npos);
  EXPECT_EQ(text.find("Quality: "), std::string::npos);
  // Every source the summary names has a name of its own.
  for (auto [source, name] : std::initializer_list<std::pair<short, std::string>>{
           {4, "Manual Feed"}, {258, "Manual Feed"}, {7, "Auto Select"}, {260, "Tray 3"}, {15, "Tray 1"}}) {
    // Codes 4 and 258 share one name. The line break in the searched text makes sure the source
    // starts a line of its own.
    dm.dmDefaultSource = source;
    UpdateSettingsSummary(d, s, kSummaryPaper);
    EXPECT_NE(TextOf(GetDlgItem(d, 32)).find("\r\nSource: " + name), std::string::npos)
        << source << ": " << TextOf(GetDlgItem(d, 32));
  }
}

TEST_F(PageFrameworkTest, ModelWebLink) {
  SheetState *s = LanguageSheet();
  s->printer = AddPrinter(qxtest::kModelA);
  ASSERT_NE(s->printer, nullptr);
  HWND d = OpenFilters(s);
  HWND picture = GetDlgItem(d, 60), text = GetDlgItem(d, 70);
  // Hidden beforehand, so that finding it visible later shows that RefreshModelLink brought it up.
  ShowWindow(picture, SW_HIDE);
  RefreshModelLink(d, s);
  EXPECT_EQ(TextOf(text), "QX-C3500 support");
  EXPECT_TRUE(IsWindowVisible(text) && IsWindowEnabled(text));
  EXPECT_TRUE(IsWindowVisible(picture));
  EXPECT_EQ(SendMessageW(picture, BMM_GETLATCH, 0, 0), 1);
  EXPECT_NE(SendMessageW(picture, BMM_GETBITMAP, 0, 0), 0); // picture 330 of the dialog module
  // The link text in the underlined blue link font on no background.
  HDC dc = GetDC(text);
  EXPECT_EQ(HandleLinkColor(d, dc, text), static_cast<HBRUSH>(GetStockObject(NULL_BRUSH)));
  EXPECT_EQ(GetTextColor(dc), RGB(0, 0, 255));
  LOGFONTW font{};
  // Read before the DC is released, since a common DC loses its font and colours on release.
  GetObjectW(GetCurrentObject(dc, OBJ_FONT), sizeof font, &font);
  EXPECT_EQ(Narrow(font.lfFaceName), "Verdana");
  EXPECT_TRUE(font.lfUnderline);
  EXPECT_EQ(font.lfWeight, 400);
  ReleaseDC(text, dc);
  // For a control that is not the link, the null result comes without any use of the DC, so none
  // is needed here.
  EXPECT_EQ(HandleLinkColor(d, nullptr, GetDlgItem(d, 31)), nullptr);
  EXPECT_TRUE(HandleLinkCursor(d, s, picture));
  EXPECT_FALSE(HandleLinkCursor(d, s, GetDlgItem(d, 31)));

  EXPECT_TRUE(OpenModelLink(d, s, 60));
  EXPECT_TRUE(OpenModelLink(d, s, 70));
  ASSERT_EQ(platui::ShellCalls().size(), 2u);
  EXPECT_EQ(platui::ShellCalls()[0].api, "ShellExecuteW");
  EXPECT_EQ(Narrow(reinterpret_cast<const WCHAR *>(platui::ShellCalls()[0].file.c_str())),
            "http://printers.varnoth.example/qx-c3500");
  EXPECT_EQ(platui::ShellCalls()[0].show, SW_SHOWNORMAL);

  // A model without a link: the text is hidden and clicks do nothing.
  CopyText(s->devModePrivate->modelName, 32, qxtest::kModelB);
  RefreshModelLink(d, s);
  EXPECT_FALSE(IsWindowVisible(text));
  EXPECT_FALSE(IsWindowEnabled(text));
  EXPECT_TRUE(IsWindowVisible(picture));
  EXPECT_FALSE(OpenModelLink(d, s, 60));
  EXPECT_FALSE(HandleLinkCursor(d, s, picture));
  EXPECT_EQ(platui::ShellCalls().size(), 2u);
}

TEST_F(PageFrameworkTest, LongPaperWithoutCollationIsCut) {
  SheetState *s = LanguageSheet();
  // Without this, a model that does not count 278 as long paper would make the expected cuts fail
  // for an unrelated reason.
  ASSERT_EQ(IsLongPaper(&s->model, 278), 1);
  DefaultSettings *defaults = FindModelDefaults(s->devModePrivate->modelName);
  DevModePrivate *p = s->devModePrivate;
  struct Case {
    SHORT cutDisabled, paper;
    WORD detailFlags;
    SHORT collate, dmCollate, cut;
  } cases[] = {
      {1, 278, 0, 0, 1, 1},    // driver collation off
      {1, 278, 0, 1, 0, 0},    // driver collation on
      {1, 278, 0x10, 1, 0, 1}, // the application's collation decides: off
      {1, 278, 0x10, 0, 1, 0},
      {0, 278, 0, 0, 0, 0},    // the model cuts only on request
      {1, 9, 0, 0, 0, 0},      // not a long paper
  };
  for (const Case &c : cases) {
    // Written through the pointer into the model's defaults, so the value stays for the next
    // round, and each row has to set its own.
    defaults->UDSLP_Cut_Disabled = c.cutDisabled;
    s->devMode->pub.dmPaperSize = c.paper;
    // Bit 0x10 chooses which collation counts: clear takes the driver's, set takes dmCollate. The
    // first four rows give the two opposite values, so reading the wrong one turns the result
    // round.
    p->detailFlags = c.detailFlags;
    p->collateDriver = c.collate;
    s->devMode->pub.dmCollate = c.dmCollate;
    p->keptLongPaperCut = 0;
    ApplyLongPaperCollation(s);
    EXPECT_EQ(p->keptLongPaperCut, c.cut) << c.cutDisabled << " " << c.paper << " " << c.detailFlags;
  }
}

TEST_F(PageFrameworkTest, NumberRangeErrorAndNupPortrait) {
  SheetState *s = LanguageSheet();
  // Registered ahead of the call, because the box is modal. The mask 0xF0 leaves only the icon
  // bits of the type.
  platui::OnMessageBox(IDOK, [](const platui::MessageBoxCall &c) {
    EXPECT_EQ(Narrow(reinterpret_cast<const WCHAR *>(c.text.c_str())), "Cover must be between 1 and 999.");
    EXPECT_EQ(Narrow(reinterpret_cast<const WCHAR *>(c.caption.c_str())), "Printer Driver");
    EXPECT_EQ(c.type & 0xF0, UINT(MB_ICONWARNING));
  });
  ShowNumberRangeError(nullptr, strings_, 4400, 999);
  // Without the format string: the built-in one and no name.
  platui::OnMessageBox(IDOK, [](const platui::MessageBoxCall &c) {
    EXPECT_EQ(Narrow(reinterpret_cast<const WCHAR *>(c.text.c_str())), "Number Error\n 1 -- 32767");
  });
  // The test module has neither the format nor the name, so the text falls back to the built-in
  // one, with the upper limit 32767 filled in.
  ShowNumberRangeError(nullptr, testModule_, 4400, 32767);
  EXPECT_EQ(platui::MessageBoxes().size(), 2u);

  // A grid with equal sides keeps the orientation of the page, and one with unequal sides turns
  // it: portrait with 1 by 2 is landscape, landscape with 3 by 2 is portrait.
  struct Case {
    SHORT orientation;
    INT first, second, portrait;
  } cases[] = {{1, 1, 1, 1}, {1, 2, 1, 0}, {2, 2, 2, 0}, {2, 3, 2, 1}, {1, 4, 4, 1}};
  for (const Case &c : cases) {
    s->devMode->pub.dmOrientation = c.orientation;
    s->devModePrivate->nupGridFirst = c.first;
    s->devModePrivate->nupGridSecond = c.second;
    EXPECT_EQ(IsNupSheetPortrait(s), c.portrait) << c.orientation << " " << c.first << "x" << c.second;
  }
}

} // namespace

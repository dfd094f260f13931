// Defined overlays in QXPT.INI, the overlay dialog and the definition
// dialog, driven as a user would.
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>
#include "lang_modules.h"
#include "number_text.h"
#include "overlay_dialogs.h"
#include "platform_ui.h"
#include "sheet_pages.h"
#include "ui_fixture.h"

namespace {

using namespace qxpt;
using qxtest::Narrow;

constexpr WCHAR kSection[] = TEXT("Defined Overlay");

// The string returned by platui::Text lives until the end of the full expression, so the pointer
// from c_str() stays valid while Narrow reads it.
std::string TextOf(HWND dialog, INT id) {
  return Narrow(reinterpret_cast<const WCHAR *>(platui::Text(GetDlgItem(dialog, id)).c_str()));
}

// Clears the edit directly, then types the new text through platui::Type. Each char becomes one
// UTF-16 unit, so the text has to be ASCII. An empty text just leaves the field empty.
void Retype(HWND dialog, INT id, const std::string &text) {
  HWND edit = GetDlgItem(dialog, id);
  SetWindowTextW(edit, TEXT(""));
  platui::Type(edit, std::u16string(text.begin(), text.end()));
}

// Both dialogs run against the one sheet in s_. A test fills its overlay list with Load, runs a
// dialog, then reads the result from the list, the job's four ids or the INI section.
class OverlayTest : public qxtest::UiTest {
protected:
  void SetUp() override {
    UiTest::SetUp();
    LoadEnglishModules();
    // A failed ASSERT returns from SetUp before s_ is assigned, which is why TearDown tests s_ for
    // null.
    ASSERT_TRUE(RegisterControlClasses(GetModuleHandleW(nullptr), englishDialogs_));
    s_ = MakeSheet();
    s_->stringModule = englishStrings_;
    s_->dialogModule = englishDialogs_;
  }
  void TearDown() override {
    if (s_) NodeListClear(s_->overlays);
    UiTest::TearDown();
  }
  // Replaces the stored definitions through the INI section, so the list under test comes from the
  // real reader. A failed ASSERT leaves only this helper; the calling test runs on.
  void Load(const std::string &section) {
    WriteIniSection(kSection, section);
    ASSERT_EQ(LoadDefinedOverlays(s_), 0);
  }
  std::vector<OverlayRecord> List() {
    std::vector<OverlayRecord> out;
    for (HGLOBAL n = s_->overlays->first; n;) {
      auto *r = static_cast<OverlayRecord *>(GlobalLock(n));
      // The record is copied while its block is locked, and the step to the next node uses the
      // copy's handle, since r must not be used after GlobalUnlock.
      out.push_back(*r);
      GlobalUnlock(n);
      n = out.back().next;
    }
    return out;
  }
  std::vector<DWORD> JobIds() const {
    const DWORD *ids = s_->devModePrivate->idsSelectedOverlays;
    return {ids[0], ids[1], ids[2], ids[3]};
  }
  // Pads the list with zeros to the four slots, 0 being a free slot: {4, 1} is stored as 4, 1, 0,
  // 0. Without the padding, ids from an earlier case would stay behind.
  void SetJob(std::vector<DWORD> ids) {
    ids.resize(4, 0);
    for (int i = 0; i < 4; ++i) s_->devModePrivate->idsSelectedOverlays[i] = ids[size_t(i)];
  }
  // The step is registered before the dialog opens because the dialog call returns only once the
  // dialog has ended. Each step therefore has to close its dialog itself, with IDOK or IDCANCEL.
  INT_PTR RunOverlay(std::function<void(HWND)> step) {
    platui::OnDialog(step);
    return LangDialogBox(GetModuleHandleW(nullptr), englishDialogs_, kOverlayTemplate, nullptr, OverlayDlgProc,
                         reinterpret_cast<LPARAM>(s_));
  }
  // Selects the rows of a list view as a user would (Ctrl for the later ones).
  static void Pick(HWND dialog, INT list, std::initializer_list<INT> rows) {
    bool first = true;
    for (INT row : rows) {
      // The third argument asks for a double click. The fourth is Ctrl, left off for the first row
      // so that this click starts a new selection instead of extending an old one.
      platui::ClickItem(GetDlgItem(dialog, list), row, false, !first);
      first = false;
    }
  }
  std::string Message() const {
    const auto &boxes = platui::MessageBoxes();
    return boxes.empty() ? "" : Narrow(reinterpret_cast<const WCHAR *>(boxes.back().text.c_str()));
  }
  // Takes the expected text from the same string module the sheet uses, so the tests name messages
  // by id and don't repeat their wording.
  std::string Text(UINT id) const {
    WCHAR t[256];
    LoadStringW(englishStrings_, id, t, 256);
    return Narrow(t);
  }
  SheetState *s_ = nullptr;
};

// Eight lines go in and four overlays come out. Id 3 is dropped because it has two bits set, 01
// because its value 1 is already taken, word because it is no number, and 4294967296 because it is
// 2^32 and doesn't fit a DWORD.
TEST_F(OverlayTest, SectionIsReadWithSoundIdsAndWrittenInListOrder) {
  const std::string longName(70, 'n');
  Load("2147483648=Top!1,2!0!\n"
       "3=Three!5!0!\n"
       "1=First!7!9!\n"
       "01=Again!8!0!\n"
       "word=Word!1!0!\n"
       "4294967296=Big!1!0!\n"
       "4=" + longName + "!3!1!\n"
       "8=NoPages!12!4\n");
  std::vector<OverlayRecord> list = List();
  ASSERT_EQ(list.size(), 4u);
  // The highest bit is a valid id, and it stays first because the list follows the order of the
  // section, not the size of the ids.
  EXPECT_EQ(list[0].Id, 0x80000000u);
  EXPECT_EQ(Narrow(list[0].Forms), "1,2");
  EXPECT_EQ(list[1].Id, 1u);
  EXPECT_EQ(Narrow(list[1].Name), "First");
  EXPECT_EQ(list[1].PageRule, 0u); // rule 9 is no rule
  EXPECT_EQ(list[2].Id, 4u);
  EXPECT_EQ(Narrow(list[2].Name), longName.substr(0, 63));
  EXPECT_EQ(list[2].PageRule, 1u);
  EXPECT_EQ(list[3].Id, 8u);
  EXPECT_EQ(list[3].PageRule, 4u);
  EXPECT_EQ(Narrow(list[3].Pages), "");

  SaveDefinedOverlays(s_);
  EXPECT_EQ(IniKeys(kSection), "2147483648|1|4|8");
  EXPECT_EQ(IniValue(kSection, TEXT("2147483648")), "Top!1,2!0!");
  // The unknown rule 9 was read as 0, so saving writes 0. Likewise entry 8, read without its last
  // separator, is written back with one.
  EXPECT_EQ(IniValue(kSection, TEXT("1")), "First!7!0!");
  EXPECT_EQ(IniValue(kSection, TEXT("8")), "NoPages!12!4!");
}

TEST_F(OverlayTest, SavedValueReadsBackAsTheJobsOverlayEntry) {
  Load("16=Form!3,5!4!2,4-6\n1=Every!9!2!\n");
  // Saving first means the job's reader below parses what SaveDefinedOverlays wrote, not the text
  // given to Load.
  SaveDefinedOverlays(s_);
  OverlayEntry entry{};
  ASSERT_EQ(ReadOverlayDefinition(&entry, 16, kSection), 1);
  EXPECT_EQ(entry.forms[0], 3);
  EXPECT_EQ(entry.forms[1], 5);
  // -1 marks the first form slot that isn't used.
  EXPECT_EQ(entry.forms[2], -1);
  EXPECT_EQ(entry.pageMode, 4);
  std::vector<int> pages;
  // The map holds one bit per page: the byte is page / 8 and the bit is page % 8, so page 6 is bit
  // 6 of byte 0 and page 10 would be bit 2 of byte 1.
  for (int page = 1; page < 1000; ++page)
    if (entry.pageMap[page / 8] & (1 << (page % 8))) pages.push_back(page);
  EXPECT_EQ(pages, (std::vector<int>{2, 4, 5, 6}));
  // The same entry is reused on purpose: form 9 and mode 2 have to replace the values left by
  // overlay 16.
  ASSERT_EQ(ReadOverlayDefinition(&entry, 1, kSection), 1);
  EXPECT_EQ(entry.forms[0], 9);
  EXPECT_EQ(entry.pageMode, 2);
}

TEST_F(OverlayTest, OverlayDialogChoosesTheJobsOverlays) {
  // Rows 0 to 4 of the full list hold the ids 1, 2, 4, 8 and 16, so a row number in the steps
  // below stands for 1 << row.
  const std::string five = "1=A!1!0!\n2=B!2!0!\n4=C!3!1!\n8=D!4!4!1-3\n16=E!5!0!\n";
  struct Case {
    const char *name;
    std::vector<DWORD> before;
    std::function<void(HWND)> step;
    INT_PTR result;
    std::vector<DWORD> after;
    UINT message;  // 0: none
  } cases[] = {
      {"adds two in their order", {},
       [](HWND d) {
         // Row 3 is clicked before row 1, yet the job gets 2, 8: overlays are added in list order,
         // not click order.
         Pick(d, kOvAllList, {3, 1});
         platui::ClickId(d, kOvAdd);
         EXPECT_EQ(SendDlgItemMessageW(d, kOvJobList, LVM_GETITEMCOUNT, 0, 0), 2);
         platui::Press(d, IDOK);
       },
       IDOK, {2, 8, 0, 0}, 0},
      {"a fifth overlay is refused", {1, 2, 4, 8},
       [](HWND d) {
         Pick(d, kOvAllList, {4});
         // The answer is set up before the click because the message box opens inside the click
         // and has to be answered there.
         platui::OnMessageBox(IDOK);
         platui::ClickId(d, kOvAdd);
         platui::Press(d, IDOK);
       },
       IDOK, {1, 2, 4, 8}, 8713},
      {"two at once with three chosen are refused", {1, 2, 4},
       [](HWND d) {
         // One slot is still free, but two rows are selected. The addition is refused as a whole,
         // so the job keeps 1, 2, 4 and doesn't take id 8 alone.
         Pick(d, kOvAllList, {3, 4});
         platui::OnMessageBox(IDOK);
         platui::ClickId(d, kOvAdd);
         platui::Press(d, IDOK);
       },
       IDOK, {1, 2, 4, 0}, 8713},
      {"removing the first of three", {4, 1, 16},
       [](HWND d) {
         // Row 0 of the job's list is id 4, as that list keeps the job's own order. The remaining
         // ids move up to leave no gap.
         Pick(d, kOvJobList, {0});
         platui::ClickId(d, kOvRemove);
         platui::Press(d, IDOK);
       },
       IDOK, {1, 16, 0, 0}, 0},
      {"test print needs exactly one definition", {1},
       [](HWND d) {
         Pick(d, kOvAllList, {0, 2});
         platui::OnMessageBox(IDOK);
         platui::ClickId(d, kOvTestPrint);
         platui::Press(d, IDOK);
       },
       IDOK, {1, 0, 0, 0}, 8716},
      {"Cancel puts the opening list back", {4, 1},
       [](HWND d) {
         // Empties the job's list and also clicks the check box, so Cancel has both the ids and
         // overlayMode to restore.
         Pick(d, kOvJobList, {0, 1});
         platui::ClickId(d, kOvRemove);
         platui::ClickId(d, kOvOnCheck);
         platui::Press(d, IDCANCEL);
       },
       IDCANCEL, {4, 1, 0, 0}, 0},
      {"Cancel after deleting a chosen overlay does not bring it back", {4, 1, 2},
       [](HWND d) {
         // This handler is for the definition dialog, which opens on top when kOvDefine is
         // clicked, so it must be in place before that click. Cancel then restores 4, 1, 2 without
         // the deleted 4, giving 1, 2.
         platui::OnDialog([](HWND e) {
           platui::ClickItem(GetDlgItem(e, kOdList), 2); // C, id 4
           platui::OnMessageBox(IDYES);
           platui::ClickId(e, kOdDelete);
           platui::Press(e, IDOK);
         });
         platui::ClickId(d, kOvDefine);
         platui::Press(d, IDCANCEL);
       },
       IDCANCEL, {1, 2, 0, 0}, 8715},
  };
  for (const Case &c : cases) {
    platui::Reset();
    Load(five);
    SetJob(c.before);
    s_->devModePrivate->overlayMode = 1;
    // Counting from here lets a case that expects no message prove that none appeared, whatever
    // the log held before.
    const size_t boxes = platui::MessageBoxes().size();
    EXPECT_EQ(RunOverlay(c.step), c.result) << c.name;
    EXPECT_EQ(JobIds(), c.after) << c.name;
    EXPECT_EQ(s_->devModePrivate->overlayMode, 1) << c.name;
    if (c.message) {
      EXPECT_EQ(platui::MessageBoxes().size(), boxes + 1) << c.name;
      EXPECT_EQ(Message(), Text(c.message)) << c.name;
    } else {
      EXPECT_EQ(platui::MessageBoxes().size(), boxes) << c.name;
    }
  }
}

class OverlayDefineTest : public OverlayTest {
protected:
  // Opens the definition dialog directly, without the overlay dialog beneath it.
  INT_PTR RunDefine(std::function<void(HWND)> step) {
    platui::OnDialog(step);
    return LangDialogBox(GetModuleHandleW(nullptr), englishDialogs_, kOverlayDefineTemplate, nullptr,
                         OverlayDefineDlgProc, reinterpret_cast<LPARAM>(s_));
  }
};

TEST_F(OverlayDefineTest, FieldsAreValidatedInOrder) {
  // The refused rows each break one rule, roughly in the order the fields are checked. The last
  // two rows are accepted and show the limits and the clean-up: 32767 is the highest form, and
  // pages 7,1-3,2 are sorted and merged into 1-3,7.
  struct Case {
    const char *name, *forms, *pages;
    INT rule;  // -1: leave the combo alone
    UINT message;
    INT focus;
    // Null in the refused rows, where the branch that reads them isn't taken.
    const char *formsAfter, *pagesAfter;
  } cases[] = {
      {"", "1", "", -1, 8701, kOdName, nullptr, nullptr},
      {"A!B", "1", "", -1, 8702, kOdName, nullptr, nullptr},
      {"A", "", "", -1, 8704, kOdForms, nullptr, nullptr},
      {"A", "1;2", "", -1, 8705, kOdForms, nullptr, nullptr},
      {"A", "32768", "", -1, 8706, kOdForms, nullptr, nullptr},
      {"A", "1,2,3,4", "", -1, 8707, kOdForms, nullptr, nullptr},
      {"A", " , ,", "", -1, 8708, kOdForms, nullptr, nullptr},
      {"A", "1", "1-2-3", -1, 8710, kOdPages, nullptr, nullptr},
      {"A", "1", "1000", -1, 8711, kOdPages, nullptr, nullptr},
      {"A", "1", "", 4, 8712, kOdPages, nullptr, nullptr},
      {"A", "1, 2 ,3", "", -1, 0, 0, "1,2,3", ""},
      {"A", "32767", "7,1-3,2", -1, 0, 0, "32767", "1-3,7"},
  };
  for (const Case &c : cases) {
    platui::Reset();
    Load("");
    // Id 0 names no overlay, so the dialog doesn't open on one left over from the previous row.
    CurrentOverlay(s_)->Id = 0;
    std::string what = std::string(c.name) + " / " + c.forms + " / " + c.pages;
    RunDefine([&](HWND e) {
      Retype(e, kOdName, c.name);
      Retype(e, kOdForms, c.forms);
      Retype(e, kOdPages, c.pages);
      // Typing pages alone moves the rule combo to item 4, so a user needn't pick it. The row with
      // rule 4 and no pages therefore has to select it by hand.
      if (c.pages[0]) {
        EXPECT_EQ(SendDlgItemMessageW(e, kOdRule, CB_GETCURSEL, 0, 0), 4) << what;
      }
      if (c.rule >= 0) platui::Select(GetDlgItem(e, kOdRule), c.rule);
      if (c.message) {
        // The checks run while the box is open, inside the click below, so the references captured
        // here are still alive.
        platui::OnMessageBox(IDOK, [&](const platui::MessageBoxCall &m) {
          EXPECT_EQ(Narrow(reinterpret_cast<const WCHAR *>(m.text.c_str())), Text(c.message)) << what;
          EXPECT_EQ(m.type, UINT(MB_ICONWARNING)) << what;
        });
        platui::ClickId(e, kOdAdd);
        EXPECT_EQ(GetFocus(), GetDlgItem(e, c.focus)) << what;
        EXPECT_EQ(SendDlgItemMessageW(e, kOdList, LVM_GETITEMCOUNT, 0, 0), 0) << what;
      } else {
        platui::ClickId(e, kOdAdd);
        EXPECT_EQ(TextOf(e, kOdForms), c.formsAfter) << what;
        EXPECT_EQ(TextOf(e, kOdPages), c.pagesAfter) << what;
        EXPECT_EQ(SendDlgItemMessageW(e, kOdList, LVM_GETITEMCOUNT, 0, 0), 1) << what;
      }
      platui::Press(e, IDOK);
    });
    if (c.message) {
      EXPECT_EQ(IniKeys(kSection), "") << what;
    } else {
      // The first definition in an empty list gets id 1. The last row, for example, is stored as
      // A!32767!4!1-3,7, and the row without pages as A!1,2,3!0!.
      EXPECT_EQ(IniValue(kSection, TEXT("1")),
                std::string("A!") + c.formsAfter + (c.pagesAfter[0] ? "!4!" : "!0!") + c.pagesAfter)
          << what;
    }
  }
}

TEST_F(OverlayDefineTest, IdsLimitDeleteAndDoubleClick) {
  Load("1=A!1!0!\n2=B!2!0!\n4=C!3!0!\n");
  // Puts overlay B, id 2, into the job so that deleting it counts as deleting a used overlay.
  SetJob({2});
  CurrentOverlay(s_)->Id = 0;
  RunDefine([&](HWND e) {
    // Deleting a used overlay asks first; No keeps it.
    platui::ClickItem(GetDlgItem(e, kOdList), 1);
    EXPECT_EQ(TextOf(e, kOdName), "B");
    platui::OnMessageBox(IDNO);
    platui::ClickId(e, kOdDelete);
    EXPECT_EQ(SendDlgItemMessageW(e, kOdList, LVM_GETITEMCOUNT, 0, 0), 3);
    platui::ClickItem(GetDlgItem(e, kOdList), 1);
    platui::OnMessageBox(IDYES);
    platui::ClickId(e, kOdDelete);
    EXPECT_EQ(Message(), Text(8715));
    EXPECT_EQ(SendDlgItemMessageW(e, kOdList, LVM_GETITEMCOUNT, 0, 0), 2);
    // Deleting the definition also takes its id out of the job, which would otherwise refer to an
    // overlay that no longer exists.
    EXPECT_EQ(JobIds(), (std::vector<DWORD>{0, 0, 0, 0}));
    // The next definition takes the lowest free bit.
    Retype(e, kOdName, "New");
    Retype(e, kOdForms, "9");
    platui::ClickId(e, kOdAdd);
    platui::Press(e, IDOK);
  });
  // Ids 1 and 4 are in use, so the new overlay gets the freed 2, but it goes to the end of the
  // list.
  EXPECT_EQ(IniKeys(kSection), "1|4|2");
  EXPECT_EQ(IniValue(kSection, TEXT("2")), "New!9!0!");

  // The 33rd definition is refused.
  std::string full;
  // Fills every id from 1 to 2147483648, one for each bit of a DWORD. The 1ull matters because
  // shifting a plain int by 31 would give a negative number.
  for (int bit = 0; bit < 32; ++bit) full += std::to_string(1ull << bit) + "=O" + std::to_string(bit) + "!1!0!\n";
  Load(full);
  ASSERT_EQ(List().size(), 32u);
  RunDefine([&](HWND e) {
    Retype(e, kOdName, "Extra");
    Retype(e, kOdForms, "1");
    platui::OnMessageBox(IDOK);
    platui::ClickId(e, kOdAdd);
    EXPECT_EQ(Message(), Text(8714));
    platui::Press(e, IDOK);
  });
  EXPECT_EQ(List().size(), 32u);

  // A double click in the overlay dialog opens the definition with that overlay.
  Load("1=A!1!0!\n2=B!2,3!4!5\n");
  RunOverlay([](HWND d) {
    // Registered before the double click, which opens the inner dialog; that one has to be closed
    // before the outer OK is pressed.
    platui::OnDialog([](HWND e) {
      EXPECT_EQ(TextOf(e, kOdName), "B");
      EXPECT_EQ(TextOf(e, kOdForms), "2,3");
      EXPECT_EQ(TextOf(e, kOdPages), "5");
      EXPECT_EQ(SendDlgItemMessageW(e, kOdList, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED), 1);
      platui::Press(e, IDOK);
    });
    platui::ClickItem(GetDlgItem(d, kOvAllList), 1, true);
    platui::Press(d, IDOK);
  });
}

TEST_F(OverlayDefineTest, UnappliedEditsAreAskedAboutOnClosing) {
  for (INT answer : {IDYES, IDNO}) {
    // Loaded again for each answer because Yes rewrites the section, and the No pass must start
    // from the old definition.
    Load("1=A!1!0!\n");
    *CurrentOverlay(s_) = List()[0]; // as a double click in the overlay dialog leaves it
    RunDefine([&](HWND e) {
      EXPECT_EQ(TextOf(e, kOdName), "A");
      EXPECT_TRUE(IsWindowEnabled(GetDlgItem(e, kOdDelete)));
      // Modify stays disabled until a field differs from the stored overlay, whereas Delete only
      // needs a current one.
      EXPECT_FALSE(IsWindowEnabled(GetDlgItem(e, kOdModify)));
      Retype(e, kOdName, "Renamed");
      Retype(e, kOdPages, "2");
      EXPECT_TRUE(IsWindowEnabled(GetDlgItem(e, kOdModify)));
      platui::OnMessageBox(answer);
      platui::Press(e, IDOK);
    });
    EXPECT_EQ(Message(), Text(4313));
    // Yes applies all pending edits, including rule 4, which came from typing the page. No leaves
    // the stored line unchanged.
    EXPECT_EQ(IniValue(kSection, TEXT("1")), answer == IDYES ? "Renamed!1!4!2" : "A!1!0!");
  }
}

} // namespace

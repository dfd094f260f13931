// The user paper and long-paper editors driven from the paper feed options
// dialog, their commits to QXPT.INI, and the paper feed dialog's own checks.
#include <gtest/gtest.h>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>
#include "lang_modules.h"
#include "model_data.h"
#include "platform_control.h"
#include "model_record_queries.h"
#include "page_framework.h"
#include "paper_feed_dialog.h"
#include "platform_ui.h"
#include "restore_defaults.h"
#include "setup_lists.h"
#include "sheet_pages.h"
#include "ui_fixture.h"
#include "user_paper_edits.h"

namespace {

using namespace qxpt;
using qxtest::Narrow;

// Empties the edit and then types the text, so the dialog sees keystrokes and not just a replaced
// text. Each char is widened on its own to one UTF-16 unit, so the text has to be plain ASCII.
void Retype(HWND dialog, INT id, const std::string &text) {
  HWND edit = GetDlgItem(dialog, id);
  SetWindowTextW(edit, TEXT(""));
  platui::Type(edit, std::u16string(text.begin(), text.end()));
}

// Each test writes a section with StartSection, drives the nested dialogs through RunEditor, and
// reads the result back from the INI file with Section or IniValue. The dialogs are modal, so
// every step is registered as a callback before the click that opens its dialog.
class UserPapersTest : public qxtest::UiTest {
protected:
  void SetUp() override {
    UiTest::SetUp();
    s_ = MakeEnglishSheet();
    p_ = s_->devModePrivate;
    // The number of user papers the editor may list. Tests lower it to 1 to hide an entry, or
    // raise it to 300 so that the list does not fill up.
    p_->maximumNumberCustomSizes = 32;
    ModelCacheEntry *entry = FindModelEntry(p_->modelName);
    // A failed ASSERT leaves SetUp here, before the loop would dereference a null entry.
    ASSERT_NE(entry, nullptr);
    // The limits compare directly with the values in the section, whatever the field names say.
    // Wide at 3500 exceeds the maximum width of 3000 and is not listed, while Card at 1000 x 1500
    // fits.
    for (SizeLimitRecord &l : entry->sizeLimits) l.minWidthMm = 762, l.maxWidthMm = 3000, l.minLengthMm = 1270, l.maxLengthMm = 4500;
  }
  // The pending lists are reached through functions that take no sheet, so they outlive a single
  // test. Edits left behind would show up in the next test's editor.
  void TearDown() override {
    FreePendingEdits(PendingUserPapers());
    FreePendingEdits(PendingLongPapers());
    UiTest::TearDown();
  }
  std::string Text(UINT id) {
    WCHAR t[256];
    LoadStringW(englishStrings_, id, t, 256);
    return Narrow(t);
  }
  // The section as "key=value" lines joined by '|', in file order.
  std::string Section(const WCHAR *section) {
    // Zeroed, so that an empty section gives an empty first string and the loop below ends at
    // once.
    WCHAR block[8192] = {};
    GetPrivateProfileSectionW(section, block, 8192, g_iniPath);
    std::string out;
    // The block is a run of null-terminated lines closed by an empty one. Adding 1 to the length
    // steps over each terminator.
    for (const WCHAR *k = block; *k; k += lstrlenW(k) + 1) out += (out.empty() ? "" : "|") + Narrow(k);
    return out;
  }
  // Writes the section straight to the file and then reloads both caches, whichever section was
  // written. Without the reload the editor would work from the entries of the previous case.
  void StartSection(const WCHAR *section, const std::string &lines) {
    WriteIniSection(section, lines);
    ReloadUserPaperCache();
    ReloadUserLongPaperCache();
  }
  // Opens the paper feed dialog, runs the editor step in the editor of 650
  // (or 651) and ends the paper feed dialog with `end`.
  INT_PTR RunEditor(std::function<void(HWND)> step, bool longList = false, INT end = IDOK,
                    std::function<void(HWND)> after = nullptr) {
    // The outer callback is registered before RunFeed opens the dialog. The editor's step is
    // registered inside it, just before the click, so that the next dialog to open is the editor.
    platui::OnDialog([&](HWND feed) {
      platui::OnDialog(step);
      platui::ClickId(feed, longList ? 651 : 650);
      // The click returns when the editor has closed, so this step sees the state after the
      // editor's commit but before the paper feed dialog is ended.
      if (after) after(feed);
      platui::Press(feed, end);
    });
    return RunFeed();
  }
  // Opens the paper feed dialog on s_ and returns the id it ended with. A dialog step has to be
  // registered beforehand, because the call does not return until the dialog closes.
  INT_PTR RunFeed() {
    const INT_PTR r = LangDialogBox(GetModuleHandleW(nullptr), englishDialogs_, kPaperFeedTemplate, nullptr,
                                    PaperFeedDlgProc, reinterpret_cast<LPARAM>(s_));
    // Failures collected by the UI layer while the dialog ran become test failures here. Taking
    // them also keeps them out of the next run's report.
    for (const std::string &f : platui::TakeFailures()) ADD_FAILURE() << f;
    return r;
  }
  // The first word of the label of the model's first paper.
  std::string ModelWord() {
    WCHAR label[128] = {};
    GetPaperRowLabel(&s_->model, 0, label, sizeof label, 0, 0, 0, englishStrings_);
    std::string word = Narrow(label);
    // Without a blank, find gives npos and the whole label is returned.
    return word.substr(0, word.find(' '));
  }
  SheetState *s_ = nullptr;
  // Points into s_, so a write through p_ changes the settings that the dialogs work on.
  DevModePrivate *p_ = nullptr;
};

// Fills in name, width and length in the editor and clicks its add button. A refusal opens a
// message box, so a test that expects one has to queue the answer before calling this. The new
// paper stays pending until the editor's OK.
void Add(HWND d, const std::string &name, const std::string &width, const std::string &length) {
  Retype(d, 2012, name);
  Retype(d, 2014, width);
  Retype(d, 2016, length);
  platui::ClickId(d, 2050);
}

// Takes a position in the list, not a paper id. The answer to the confirmation is queued before
// the click, because the click does not return while the box is open.
void Delete(HWND d, INT index) {
  platui::Select(GetDlgItem(d, 2010), index);
  platui::OnMessageBox(IDYES);
  platui::ClickId(d, 2052);
}

constexpr WCHAR kPaperSection[] = TEXT("UserDefPaper");
constexpr WCHAR kLongSection[] = TEXT("UserDefLong");

// Runs each case from a known section through the editor and compares the whole section
// afterwards, including the order of the keys. A new PaperNNN key stands after UpdateNo because it
// is appended, while existing keys keep their place.
TEST_F(UserPapersTest, EditorRunsFromFileToFile) {
  // Wide lies outside the size limits set in SetUp, so the editor lists Card and Memo as items 0
  // and 1. Wide still has to survive each commit.
  const std::string three =
      "numDefine=3\nPaperEntry=357,358,359,\nPaper357=Wide,3500,4000,0,0\nPaper358=Card,1000,1500,0,0\n"
      "Paper359=Memo,1200,1800,0,1\nUpdateNo=4";
  const std::string word = ModelWord();
  std::string upper = word;
  // Turns A to Z into small letters, so despite its name the variable holds the word in lower
  // case.
  for (char &c : upper) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  // If the word had no capital letter, both adds in the case below would use the same name and the
  // comparison by case would go untested.
  ASSERT_NE(upper, word);
  struct Case {
    const char *what;
    std::string start;
    std::function<void(HWND)> edit;
    // String ids of the expected message boxes, in order. Their number also sets how many answers
    // are queued.
    std::vector<UINT> messages;
    std::string after;  // "" : the start unchanged
  } cases[] = {
      {"outside entry kept after the listed ones", three,
       [](HWND d) {
         // Two of three entries are listed. On commit the listed ids come first, then the new one,
         // then the unlisted one: 358,359,360,357.
         EXPECT_EQ(SendDlgItemMessageW(d, 2010, LB_GETCOUNT, 0, 0), 2);
         Add(d, "Note", "100.0", "200.0");
       },
       {},
       "numDefine=4|PaperEntry=358,359,360,357,|Paper357=Wide,3500,4000,0,0|Paper358=Card,1000,1500,0,0|"
       "Paper359=Memo,1200,1800,0,1|UpdateNo=5|Paper360=Note,1000,2000,0,0"},
      {"deleted and added again under a new id",
       "numDefine=1\nPaperEntry=357,\nPaper357=Card,1000,1500,0,0\nUpdateNo=1",
       [](HWND d) {
         // The deleted id is not reused within the same commit. Paper357 stays as a key with an
         // empty value and the new Card gets 358.
         Delete(d, 0);
         Add(d, "Card", "110.0", "150.0");
       },
       {},
       "numDefine=1|PaperEntry=358,|Paper357=|UpdateNo=2|Paper358=Card,1100,1500,0,0"},
      {"a comma is refused", three, [](HWND d) { Add(d, "A,B", "100.0", "200.0"); }, {1907}, "numDefine=3|PaperEntry=358,359,357,|Paper357=Wide,3500,4000,0,0|Paper358=Card,1000,1500,0,0|Paper359=Memo,1200,1800,0,1|UpdateNo=5"},
      {"a model paper's word is refused, in other case accepted", three,
       [&](HWND d) {
         // The first add is refused with 1908. The second differs from it only in case and is
         // accepted, so the comparison is case-sensitive.
         Add(d, word, "100.0", "200.0");
         Add(d, upper, "100.0", "200.0");
       },
       {1908},
       "numDefine=4|PaperEntry=358,359,360,357,|Paper357=Wide,3500,4000,0,0|Paper358=Card,1000,1500,0,0|"
       "Paper359=Memo,1200,1800,0,1|UpdateNo=5|Paper360=" + upper + ",1000,2000,0,0"},
      {"a change with the name touched but equal", three,
       [](HWND d) {
         platui::Select(GetDlgItem(d, 2010), 0);
         // Typing the same name again marks it as touched. The duplicate check must not take the
         // entry for a clash with itself, so just the length changes, from 1500 to 1600.
         Retype(d, 2012, "Card");
         Retype(d, 2016, "160.0");
         platui::ClickId(d, 2051);
       },
       {},
       "numDefine=3|PaperEntry=358,359,357,|Paper357=Wide,3500,4000,0,0|Paper358=Card,1000,1600,0,0|"
       "Paper359=Memo,1200,1800,0,1|UpdateNo=5"},
      {"a name of another entry is refused", three, [](HWND d) { Add(d, "Memo", "100.0", "200.0"); }, {1908},
       "numDefine=3|PaperEntry=358,359,357,|Paper357=Wide,3500,4000,0,0|Paper358=Card,1000,1500,0,0|"
       "Paper359=Memo,1200,1800,0,1|UpdateNo=5"},
      {"two adds past the highest id",
       "numDefine=2\nPaperEntry=357,612,\nPaper357=Card,1000,1500,0,0\nPaper612=Last,1000,1500,0,0\nUpdateNo=9",
       [](HWND d) {
         // With 612 in use the search does not go on to 613 but takes the lowest free ids, 358 and
         // then 359.
         Add(d, "One", "100.0", "200.0");
         Add(d, "Two", "100.0", "200.0");
       },
       {},
       "numDefine=4|PaperEntry=357,612,358,359,|Paper357=Card,1000,1500,0,0|Paper612=Last,1000,1500,0,0|"
       "UpdateNo=10|Paper358=One,1000,2000,0,0|Paper359=Two,1000,2000,0,0"},
  };
  for (const Case &c : cases) {
    StartSection(kPaperSection, c.start);
    std::vector<std::string> shown;
    EXPECT_EQ(RunEditor([&](HWND d) {
                // The answers are queued before the edit runs. A box that fails to appear leaves
                // shown shorter than messages.
                for (size_t i = 0; i < c.messages.size(); ++i)
                  platui::OnMessageBox(IDOK, [&](const platui::MessageBoxCall &m) {
                    shown.push_back(Narrow(reinterpret_cast<const WCHAR *>(m.text.c_str())));
                  });
                c.edit(d);
                platui::Press(d, IDOK);
              }),
              IDOK)
        << c.what;
    // An ASSERT, because the next loop uses the index of shown on messages and the two must be
    // equally long.
    ASSERT_EQ(shown.size(), c.messages.size()) << c.what;
    for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i], Text(c.messages[i])) << c.what;
    EXPECT_EQ(Section(kPaperSection), c.after) << c.what;
  }

  // Cancel of the editor leaves the file as it was.
  StartSection(kPaperSection, three);
  // Read back instead of compared with the start text, since Section joins the lines with bars and
  // not with line breaks.
  const std::string before = Section(kPaperSection);
  RunEditor([](HWND d) {
    Add(d, "Note", "100.0", "200.0");
    // Item 0 is Card, so both an add and a delete are pending when Cancel drops them.
    Delete(d, 0);
    platui::Press(d, IDCANCEL);
  });
  EXPECT_EQ(Section(kPaperSection), before);
}

// A commit has to merge with the file as it is at the moment of OK, not with what the editor read
// when it opened. The private-profile calls inside the steps play the other process.
TEST_F(UserPapersTest, CommitKeepsWhatAnotherProcessWrote) {
  StartSection(kPaperSection, "numDefine=2\nPaperEntry=357,358,\nPaper357=Card,1000,1500,0,0\n"
                              "Paper358=Memo,1200,1800,0,0\nUpdateNo=3");
  p_->maximumNumberCustomSizes = 1;  // only Card is listed
  RunEditor([&](HWND d) {
    EXPECT_EQ(SendDlgItemMessageW(d, 2010, LB_GETCOUNT, 0, 0), 1);
    // Nothing is selected first, so the change relies on the editor opening with Card as the
    // current entry. Name and width keep the values shown.
    Retype(d, 2016, "170.0");
    platui::ClickId(d, 2051);
    // Meanwhile another process commits a paper of its own.
    WritePrivateProfileStringW(kPaperSection, TEXT("Paper359"), TEXT("Other,1300,1900,0,0"), g_iniPath);
    // These writes go past the cache while the editor is still open, so the commit learns of them
    // only by reading the file again.
    WritePrivateProfileStringW(kPaperSection, TEXT("PaperEntry"), TEXT("357,358,359,"), g_iniPath);
    WritePrivateProfileStringW(kPaperSection, TEXT("numDefine"), TEXT("3"), g_iniPath);
    WritePrivateProfileStringW(kPaperSection, TEXT("UpdateNo"), TEXT("4"), g_iniPath);
    platui::Press(d, IDOK);
  });
  // Card carries the edit, Memo survives although it was not listed, and Other is kept. UpdateNo
  // counts on from the other process's 4 to 5, not from the 3 read at the start.
  EXPECT_EQ(Section(kPaperSection), "numDefine=3|PaperEntry=357,358,359,|Paper357=Card,1000,1700,0,0|"
                                    "Paper358=Memo,1200,1800,0,0|UpdateNo=5|Paper359=Other,1300,1900,0,0");

  // A new paper takes an id the file does not hold.
  p_->maximumNumberCustomSizes = 32;
  StartSection(kPaperSection, "numDefine=1\nPaperEntry=357,\nPaper357=Card,1000,1500,0,0\nUpdateNo=1");
  RunEditor([&](HWND d) {
    // At this moment 358 is still free. The other process takes it before OK, so the id has to be
    // chosen at commit time and Mine becomes 359.
    Add(d, "Mine", "100.0", "200.0");
    WritePrivateProfileStringW(kPaperSection, TEXT("Paper358"), TEXT("Theirs,1300,1900,0,0"), g_iniPath);
    WritePrivateProfileStringW(kPaperSection, TEXT("PaperEntry"), TEXT("357,358,"), g_iniPath);
    WritePrivateProfileStringW(kPaperSection, TEXT("numDefine"), TEXT("2"), g_iniPath);
    WritePrivateProfileStringW(kPaperSection, TEXT("UpdateNo"), TEXT("2"), g_iniPath);
    platui::Press(d, IDOK);
  });
  EXPECT_EQ(IniValue(kPaperSection, TEXT("Paper358")), "Theirs,1300,1900,0,0");
  EXPECT_EQ(IniValue(kPaperSection, TEXT("Paper359")), "Mine,1000,2000,0,0");
  // 358 was unknown to the editor, so it goes behind the listed and new ids, as an entry outside
  // the limits does.
  EXPECT_EQ(IniValue(kPaperSection, TEXT("PaperEntry")), "357,359,358,");
  EXPECT_EQ(IniValue(kPaperSection, TEXT("UpdateNo")), "3");
  // The cache follows the file.
  EXPECT_EQ(QueryUserPapers(&s_->model, 1, nullptr, 0, nullptr), 3);
}

// Ids 357 to 612 are 256 values, and here all of them are taken. An add is accepted in the editor,
// and the lack of an id shows only when OK commits.
TEST_F(UserPapersTest, NoFreeIdLeavesTheNewPaperOut) {
  std::string lines = "numDefine=256\nPaperEntry=";
  for (int id = 357; id <= 612; ++id) lines += std::to_string(id) + ",";
  // Each line brings its own leading line break, because the PaperEntry line built above ends
  // without one.
  for (int id = 357; id <= 612; ++id) lines += "\nPaper" + std::to_string(id) + "=P" + std::to_string(id) + ",1000,1500,0,0";
  StartSection(kPaperSection, lines + "\nUpdateNo=2");
  p_->maximumNumberCustomSizes = 300;  // every entry listed, the list not full
  std::vector<std::string> shown;
  RunEditor([&](HWND d) {
    Add(d, "New", "100.0", "200.0");
    Add(d, "Newer", "100.0", "200.0");
    // Queued after both adds, since the message is expected from OK and not from the add button.
    platui::OnMessageBox(IDOK, [&](const platui::MessageBoxCall &m) {
      shown.push_back(Narrow(reinterpret_cast<const WCHAR *>(m.text.c_str())));
    });
    platui::Press(d, IDOK);
  });
  EXPECT_EQ(shown, std::vector<std::string>{Text(1916)});  // once for both
  EXPECT_EQ(IniValue(kPaperSection, TEXT("numDefine")), "256");
  EXPECT_EQ(IniValue(kPaperSection, TEXT("Paper357")), "P357,1000,1500,0,0");
  // The commit still takes place and raises UpdateNo from 2 to 3, though neither new paper is in
  // it.
  EXPECT_EQ(IniValue(kPaperSection, TEXT("UpdateNo")), "3");
}

// The job uses the paper that the editor deletes. If the commit cannot reach the file, the job
// must not be moved to another paper.
TEST_F(UserPapersTest, UnwritableFileLeavesTheJobsPaper) {
  StartSection(kPaperSection, "numDefine=1\nPaperEntry=357,\nPaper357=Card,1000,1500,0,0\nUpdateNo=1");
  s_->devMode->pub.dmPaperSize = 357;
  char hostPath[1024] = {};
  // g_iniPath is a Windows path, and std::filesystem needs the path of the same file on the host.
  ASSERT_TRUE(PlatHostPath(g_iniPath, hostPath, 1024));
  const std::string ini = hostPath;
  ASSERT_TRUE(std::filesystem::exists(ini));
  RunEditor([&](HWND d) {
    Delete(d, 0);
    Add(d, "Note", "100.0", "200.0");
    // The file cannot be written from here on.
    std::filesystem::rename(ini, ini + ".away");
    // A directory of the same name makes both reading and writing the INI fail. The real file has
    // been moved aside first, so its content stays intact for the last check.
    std::filesystem::create_directory(ini);
    platui::Press(d, IDOK);
  });
  // The directory has to go before the file can take its name back. remove succeeds only while the
  // directory is empty.
  std::filesystem::remove(ini);
  std::filesystem::rename(ini + ".away", ini);
  // Nothing was committed: the cache holds what the file held, the job keeps its paper.
  EXPECT_EQ(QueryUserPapers(&s_->model, 1, nullptr, 0, nullptr), 0);  // the file could not be read either
  EXPECT_EQ(s_->devMode->pub.dmPaperSize, 357);
  EXPECT_EQ(Section(kPaperSection), "numDefine=1|PaperEntry=357,|Paper357=Card,1000,1500,0,0|UpdateNo=1");
}

TEST_F(UserPapersTest, DeletedJobPaperFallsBackToTheDefault) {
  StartSection(kPaperSection, "numDefine=2\nPaperEntry=357,358,\nPaper357=Card,1000,1500,0,0\n"
                              "Paper358=Memo,1200,1800,1,0\nUpdateNo=1");
  s_->devMode->pub.dmPaperSize = 357;
  // The deleted id is named in two places, as the job's paper and as the output paper of fit to
  // paper. Both have to be cleared of it.
  p_->fitToPaperOutput = 357;
  // The expected id and size come from the model's default row and are read before the editor
  // runs.
  const INT defaultId = GetPaperIdOfRow(&s_->model, s_->model.paper.defaultIndex);
  SHORT width = 0, length = 0;
  GetPaperRowSize(&s_->model, s_->model.paper.defaultIndex, &width, &length);
  RunEditor([](HWND d) {
    Delete(d, 0);
    platui::Press(d, IDOK);
  }, false, IDCANCEL, [&](HWND) {
    // Checked while the paper feed dialog is still open: the fallback follows from the editor's OK
    // and does not wait for the outer dialog to be accepted.
    EXPECT_EQ(s_->devMode->pub.dmPaperSize, defaultId);
    EXPECT_EQ(s_->devMode->pub.dmPaperWidth, width);
    EXPECT_EQ(s_->devMode->pub.dmPaperLength, length);
  });
  // Cancel of the paper feed dialog: the committed list stays, no field names the deleted id.
  EXPECT_EQ(IniValue(kPaperSection, TEXT("PaperEntry")), "358,");
  EXPECT_EQ(s_->devMode->pub.dmPaperSize, defaultId);
  EXPECT_NE(p_->fitToPaperOutput, 357);

  // A job on a user paper that stays gets its size and envelope flag.
  s_->devMode->pub.dmPaperSize = 358;
  // No edit is made. OK alone copies Memo's entry 1200,1800,1,0 to the job: the width, the length,
  // and the third number as the envelope flag.
  RunEditor([](HWND d) { platui::Press(d, IDOK); }, false, IDOK);
  EXPECT_EQ(s_->devMode->pub.dmPaperWidth, 1200);
  EXPECT_EQ(s_->devMode->pub.dmPaperLength, 1800);
  EXPECT_EQ(p_->customSizeEnvelope, 1);
}

TEST_F(UserPapersTest, LongPaperEditor) {
  // Needed for the cases below, which enter a length of 12.7 with a width of 210.0.
  s_->model.flags |= kFlagWideUserDefinePaper;  // lengths below the width
  StartSection(kLongSection, "");
  // Values of a long paper as the table of the section gives them.
  struct Case {
    const char *what;
    bool inch;
    // Texts as typed, in millimetres or inches according to inch. The smallest length is the same
    // in both units: 0.500 inch is 12.7 mm.
    const char *width, *length, *start, *cut;
    UINT message;
  } cases[] = {
      {"smallest length", false, "210.0", "12.7", "0.0", "25.4", 0},
      {"below the smallest length", false, "210.0", "12.6", "0.0", "25.4", 1906},
      {"smallest length in inches", true, "8.270", "0.500", "0.000", "1.000", 0},
      {"below it in inches", true, "8.270", "0.499", "0.000", "1.000", 1906},
      {"negative start in inches", true, "8.270", "11.000", "-1.000", "1.000", 0},
      {"cut too long", true, "8.270", "11.000", "0.000", "55.000", 11954},
      {"cut at the limit", true, "8.270", "11.000", "0.000", "54.600", 0},
  };
  for (const Case &c : cases) {
    // Emptied for each case, so an accepted paper gets the first id, 617, every time.
    StartSection(kLongSection, "");
    std::string shown;
    RunEditor([&](HWND d) {
      // An answer is queued just for the cases that expect a message.
      if (c.message)
        platui::OnMessageBox(IDOK, [&](const platui::MessageBoxCall &m) {
          shown = Narrow(reinterpret_cast<const WCHAR *>(m.text.c_str()));
        });
      // The unit is chosen before the numbers are typed, so that they are taken in that unit.
      platui::ClickId(d, c.inch ? 3152 : 3151);
      Retype(d, 3112, "Roll");
      Retype(d, 3121, c.width);
      Retype(d, 3124, c.length);
      Retype(d, 3171, c.start);
      Retype(d, 3174, c.cut);
      platui::ClickId(d, 3180);
      platui::Press(d, IDOK);
    }, true);
    EXPECT_EQ(shown, c.message ? Text(c.message) : "") << c.what;
    // A refused paper leaves no entry behind, even though the editor is then closed with OK.
    EXPECT_EQ(IniValue(kLongSection, TEXT("PaperEntry")), c.message ? "" : "617,") << c.what;
  }
  // The negative start of -1.000 inch: Start -600, StartInch -1000; cut 54.6 inches: 32760.
  StartSection(kLongSection, "");
  RunEditor([&](HWND d) {
    platui::ClickId(d, 3152);
    Retype(d, 3112, "Roll");
    Retype(d, 3121, "8.270");
    Retype(d, 3124, "11.000");
    Retype(d, 3171, "-1.000");
    Retype(d, 3174, "54.600");
    Retype(d, 3177, "0.000");
    platui::ClickId(d, 3180);
    platui::Press(d, IDOK);
  }, true);
  UserLongPaperEntry e{};
  // An ASSERT, because after a failed query the zeroed entry would make each check below fail
  // without showing why.
  ASSERT_NE(QueryUserLongPapers(&s_->model, 7, reinterpret_cast<WORD *>(&e), 617), -1);
  // Lengths are kept twice, in 1/600 inch and in 1/1000 inch: -1.000 gives -600 and -1000, and
  // 54.600 gives 32760 and 54600. A cut of 55.000 would be 33000, past the 32767 of a signed
  // 16-bit value.
  EXPECT_EQ(e.value8, -600);
  EXPECT_EQ(e.value11, -1000);
  EXPECT_EQ(e.value9, 32760);
  EXPECT_EQ(e.value12, 54600);
  EXPECT_EQ(WORD(e.widthInch), 8270);
  // Tenths of a millimetre, rounded: 8.270 x 25.4 is 210.058 mm, which gives 2101.
  EXPECT_EQ(e.width, 2101);
  EXPECT_EQ(e.unitFlag, 1);
  EXPECT_EQ(IniValue(kLongSection, TEXT("UpdateNo")), "1");

  // The 33rd long paper is refused with 1916.
  std::string lines = "numDefine=32\nPaperEntry=";
  // Ids 617 to 648, which makes 32 entries and a full list.
  for (int id = 617; id < 649; ++id) lines += std::to_string(id) + ",";
  for (int id = 617; id < 649; ++id)
    lines += "\nPaper" + std::to_string(id) + "=L" + std::to_string(id) + ",2100,3000,0,0,0,0,1,0,600,0,0,1000,0,8268,11811,0";
  StartSection(kLongSection, lines + "\nUpdateNo=7");
  std::string shown;
  RunEditor([&](HWND d) {
    platui::OnMessageBox(IDOK, [&](const platui::MessageBoxCall &m) {
      shown = Narrow(reinterpret_cast<const WCHAR *>(m.text.c_str()));
    });
    EXPECT_EQ(SendDlgItemMessageW(d, 3110, LB_GETCOUNT, 0, 0), 32);
    // Just the name is new. The other fields keep the values of the entry shown, so the full list
    // is the one reason to refuse.
    Retype(d, 3112, "More");
    platui::ClickId(d, 3180);
    platui::Press(d, IDOK);
  }, true);
  EXPECT_EQ(shown, Text(1916));
  EXPECT_EQ(IniValue(kLongSection, TEXT("numDefine")), "32");
  // OK commits even after the refusal, so UpdateNo goes from 7 to 8 while numDefine stays at 32.
  EXPECT_EQ(IniValue(kLongSection, TEXT("UpdateNo")), "8");
}

// A paper of the model with which media code 6 conflicts.
INT EnvelopePaper(const SheetState *s) {
  // Returns the first match in the model's row order. A result of 0 means that the model lists
  // none of these ids, which the caller rules out with an ASSERT.
  for (int row = 0; row < s->model.paper.count; ++row) {
    int id = GetPaperIdOfRow(&s->model, row);
    if (id == 20 || id == 27 || id == 28 || id == 37 || id == 19) return id;
  }
  return 0;
}

// A change that would conflict opens a further dialog. Cancel there has to undo both the setting
// and the check box, and OK lets the change stand. The last two parts cover the visibility of a
// control and the envelope bit.
TEST_F(UserPapersTest, PaperFeedGuardedChanges) {
  const INT envelope = EnvelopePaper(s_);
  ASSERT_NE(envelope, 0);
  s_->devMode->pub.dmDefaultSource = 1;
  s_->devMode->pub.dmDuplex = 1;
  p_->outputBin = 1;
  struct Case {
    const char *what;
    std::function<void()> prepare;
    INT control;
    INT conflictAnswer;  // 0: no conflict dialog expected
    std::function<void(HWND)> expect;
  } cases[] = {
      {"fit to paper refused",
       [&] {
         s_->devMode->pub.dmPaperSize = DMPAPER_A4;
         p_->mediaTypeCode = 6;
         p_->fitToPaperFlags = 0;
         // The job itself is on A4. The conflict with media code 6 arises when the check makes the
         // envelope the output paper.
         p_->fitToPaperOutput = envelope;
       },
       611, IDCANCEL,
       [&](HWND d) {
         EXPECT_EQ(p_->fitToPaperFlags & 1, 0u);
         EXPECT_EQ(IsDlgButtonChecked(d, 611), UINT(BST_UNCHECKED));
       }},
      {"cover sheet on refused",
       [&] {
         s_->devMode->pub.dmPaperSize = SHORT(envelope);
         p_->mediaTypeCode = 0;
         p_->coverPagePrinting = 0;
         p_->coverPaperMediaType = 6;
       },
       621, IDCANCEL,
       [&](HWND d) {
         EXPECT_EQ(p_->coverPagePrinting, 0);
         EXPECT_EQ(IsDlgButtonChecked(d, 621), UINT(BST_UNCHECKED));
       }},
      {"cover sheet on accepted",
       [&] {
         s_->devMode->pub.dmPaperSize = SHORT(envelope);
         // mediaTypeCode is not set here and relies on the 0 that the case before put there.
         p_->coverPagePrinting = 0;
         p_->coverPaperMediaType = 6;
       },
       621, IDOK, [&](HWND d) { EXPECT_EQ(IsDlgButtonChecked(d, 621), UINT(BST_CHECKED)); }},
      {"cover sheet off never checked",
       [&] {
         s_->devMode->pub.dmPaperSize = SHORT(envelope);
         p_->coverPagePrinting = 1;
         // The same paper and media as in the conflicting cases, but switching the cover sheet off
         // must not ask.
         p_->coverPaperMediaType = 6;
       },
       621, 0,
       [&](HWND d) {
         EXPECT_EQ(p_->coverPagePrinting, 0);
         EXPECT_FALSE(IsWindowVisible(GetDlgItem(d, 623)));
       }},
  };
  for (const Case &c : cases) {
    c.prepare();
    int conflicts = 0;
    platui::OnDialog([&](HWND feed) {
      // With 0 no answer is registered, and the counter has to stay at 0.
      if (c.conflictAnswer)
        platui::OnDialog([&](HWND conflict) {
          ++conflicts;
          platui::Press(conflict, c.conflictAnswer);
        });
      platui::ClickId(feed, c.control);
      c.expect(feed);
      // Each case ends with Cancel, whatever the conflict dialog answered.
      platui::Press(feed, IDCANCEL);
    });
    RunFeed();
    EXPECT_EQ(conflicts, c.conflictAnswer ? 1 : 0) << c.what;
  }

  // Long-edge feed only on A3 models without the short menu.
  const DWORD flags = s_->model.flags;
  // Covers an A3 model, a model without A3, and an A3 model with the short menu. The expected
  // visibility is worked out from each value, so it holds whatever the model's other flags are.
  for (DWORD f : {flags | kFlagA3Printer, flags & ~DWORD(kFlagA3Printer), flags | kFlagA3Printer | kFlagShortMenu}) {
    s_->model.flags = f;
    platui::OnDialog([&](HWND feed) {
      const bool shown = (f & kFlagA3Printer) && !(f & kFlagShortMenu);
      EXPECT_EQ(IsWindowVisible(GetDlgItem(feed, 642)) != FALSE, shown) << f;
      platui::Press(feed, IDCANCEL);
    });
    RunFeed();
  }
  s_->model.flags = flags;

  // IDOK: the output paper's envelope flag in bit 4.
  p_->mediaTypeCode = 0;
  s_->devMode->pub.dmPaperSize = DMPAPER_A4;
  // The model lists an envelope-kind paper (73) as well.
  const INT postcard = 73;
  for (int row = 0; row < kPaperTableRows; ++row)
    if (g_paperTable[row].paperId == postcard) s_->model.paper.rows[s_->model.paper.count++] = row;
  ASSERT_TRUE(IsEnvelopePaper(&s_->model, postcard, 0));
  ASSERT_GE(FindPaperRow(&s_->model, postcard), 0);
  for (INT output : {postcard, INT(DMPAPER_A4)}) {
    // Set back to bit 0 alone for each output paper, so that bit 4 can come from nothing but the
    // dialog's OK.
    p_->fitToPaperFlags = 1;
    p_->fitToPaperOutput = output;
    platui::OnDialog([&](HWND feed) {
      EXPECT_TRUE(SelectComboData(GetDlgItem(feed, 613), output)) << output;
      platui::Press(feed, IDOK);
    });
    EXPECT_EQ(RunFeed(), IDOK);
    EXPECT_EQ(p_->fitToPaperOutput, output);
    EXPECT_EQ((p_->fitToPaperFlags & 0x10) != 0, output == postcard) << output;
  }
}

TEST_F(UserPapersTest, LibraryExportsTheUserPaperDialog) {
  InstallFile(QX_QXPT_UI_FILE, "QXPT_UI.DLL");
  HMODULE library = LoadLibraryW(TEXT("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXPT_UI.DLL"));
  ASSERT_NE(library, nullptr);
  // GetProcAddress compares names exactly, so the function has to be exported undecorated under
  // this spelling.
  EXPECT_NE(GetProcAddress(library, "DialogDm_UdefPaper"), nullptr);
  FreeLibrary(library);
}

} // namespace

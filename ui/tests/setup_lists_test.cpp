// The Setup page's lists on a host dialog of the test module, and the
// saved-setting selector over a real QXPT.INI and set files.
#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>
#include "library.h"
#include "model_data.h"
#include "model_record_queries.h"
#include "page_framework.h"
#include "platform_control.h"
#include "platform_ui.h"
#include "restore_defaults.h"
#include "setting_selector.h"
#include "setting_sets.h"
#include "setup_lists.h"
#include "ui_fixture.h"

namespace {

using namespace qxpt;
using qxtest::Narrow;

INT_PTR CALLBACK HostProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // The sheet travels through the dialog's init parameter. InitSubDialog ties it to the window,
    // and PageSheet gets it back from there when a command arrives.
    InitSubDialog(dialog, reinterpret_cast<SheetState *>(lParam), nullptr);
    return TRUE;
  }
  if (message == WM_COMMAND) {
    bool handled = false;
    HandleSettingSetCommand(dialog, PageSheet(dialog), wParam, &handled);
    // Reports whether the command was taken, not the handler's own result. Tests that need that
    // result call HandleSettingSetCommand directly.
    return handled;
  }
  return FALSE;
}

class SetupListsTest : public qxtest::UiTest {
protected:
  void SetUp() override {
    UiTest::SetUp();
    LoadEnglishModules();
  }
  SheetState *Sheet(const WCHAR *model = qxtest::kModelA) {
    SheetState *s = MakeSheet(model);
    s->stringModule = englishStrings_;
    s->dialogModule = englishDialogs_;
    // Portrait with one page per sheet is the base state; the duplex rules depend on both values,
    // so tests that vary them start from a known point.
    s->devMode->pub.dmOrientation = DMORIENT_PORTRAIT;
    s->devModePrivate->pagesPerSheet = 1;
    return s;
  }
  HWND Host(SheetState *s) {
    HWND d = platui::OpenDialog(testModule_, MAKEINTRESOURCEW(300), HostProc, reinterpret_cast<LPARAM>(s));
    // EXPECT and not ASSERT, because a gtest ASSERT can't be used in a function that returns a
    // value.
    EXPECT_NE(d, nullptr);
    return d;
  }
  // Returns the item data in list order, so an index in the result is also an item position and
  // can be compared with what the Fill functions return.
  static std::vector<LPARAM> Data(HWND dialog, INT combo) {
    std::vector<LPARAM> out;
    HWND c = GetDlgItem(dialog, combo);
    for (LRESULT i = 0, n = SendMessageW(c, CB_GETCOUNT, 0, 0); i < n; ++i)
      out.push_back(SendMessageW(c, CB_GETITEMDATA, WPARAM(i), 0));
    return out;
  }
  static std::string ItemText(HWND dialog, INT combo, INT item) {
    // The zeroed buffer turns a failed CB_GETLBTEXT into an empty string.
    WCHAR text[256] = {};
    SendDlgItemMessageW(dialog, combo, CB_GETLBTEXT, WPARAM(item), reinterpret_cast<LPARAM>(text));
    return Narrow(text);
  }
  // Source ids of combo 114 or 623 in item order.
  static std::vector<INT> SourceIds(HWND dialog, const SheetState *s, INT combo) {
    std::vector<INT> ids;
    // The item data of a source combo is an index into the model's source list, not a source id,
    // so it has to be translated through the model.
    for (LPARAM d : Data(dialog, combo)) ids.push_back(GetSourceIdAt(&s->model, INT(d)));
    return ids;
  }
  static bool Has(const std::vector<INT> &v, INT x) { return std::find(v.begin(), v.end(), x) != v.end(); }
};

// A paper row of the model without the finisher's capability bits, or -1.
INT RowWithoutFinisherBits(const SheetState *s) {
  // Skips the default row as well. The tests need a paper whose repair can be seen, and replacing
  // the default paper by itself would change nothing.
  for (INT row = 0; row < s->model.paper.count; ++row)
    if (!(GetPaperCapability(&s->model, row) & 0xE000) && row != s->model.paper.defaultIndex) return row;
  return -1;
}

TEST_F(SetupListsTest, FinisherLeavesPapersOutAndRepairsTheStoredOne) {
  SheetState *s = Sheet();
  HWND d = Host(s);
  const INT row = RowWithoutFinisherBits(s);
  ASSERT_GE(row, 0);
  const INT paper = GetPaperIdOfRow(&s->model, row), defaultRow = s->model.paper.defaultIndex;
  const INT defaultPaper = GetPaperIdOfRow(&s->model, defaultRow);
  SHORT width = 0, length = 0;
  GetPaperRowSize(&s->model, defaultRow, &width, &length);

  // Without the finisher the paper is offered and stays.
  DEVMODEW &dm = s->devMode->pub;
  dm.dmPaperSize = SHORT(paper);
  // The length and width bits are set on purpose: the repair further down must clear them and
  // leave DM_PAPERSIZE alone.
  dm.dmFields = DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH;
  // The return value is the position of the selected item; its item data is the paper id.
  INT at = FillPaperCombo(d, s);
  EXPECT_EQ(Data(d, kPaperCombo)[size_t(at)], paper);
  EXPECT_EQ(dm.dmPaperSize, paper);

  // This finisher bit is what makes the paper without capability bits unavailable. The same paper
  // is stored as output paper too, so both lists have something to repair.
  s->model.finisherType |= SHORT(0x8000);
  s->devModePrivate->fitToPaperOutput = paper;
  at = FillPaperCombo(d, s);
  const auto papers = Data(d, kPaperCombo);
  EXPECT_EQ(std::count(papers.begin(), papers.end(), paper), 0);
  // The repair is written back into the DEVMODE: id and size now come from the default row, so the
  // stored paper and the selected item agree.
  EXPECT_EQ(dm.dmPaperSize, defaultPaper);
  EXPECT_EQ(dm.dmPaperWidth, width);
  EXPECT_EQ(dm.dmPaperLength, length);
  EXPECT_EQ(dm.dmFields, DWORD(DM_PAPERSIZE));
  EXPECT_EQ(papers[size_t(at)], defaultPaper);

  // Runs after the paper list was repaired, because the output items are labelled with the current
  // paper.
  at = FillOutputPaperCombo(d, s);
  const auto outputs = Data(d, kOutputPaperCombo);
  EXPECT_EQ(std::count(outputs.begin(), outputs.end(), paper), 0);
  EXPECT_EQ(s->devModePrivate->fitToPaperOutput, defaultPaper);
  EXPECT_EQ(s->devModePrivate->fitToPaperWidth, width);
  EXPECT_EQ(outputs[size_t(at)], defaultPaper);
  // Every output item names the current paper first.
  EXPECT_NE(ItemText(d, kOutputPaperCombo, 0).find(" -> "), std::string::npos);

  // An unknown paper is repaired too.
  dm.dmPaperSize = 9999;
  FillPaperCombo(d, s);
  // An id that belongs to no row takes the same way out as a paper left out by the finisher.
  EXPECT_EQ(dm.dmPaperSize, defaultPaper);
}

TEST_F(SetupListsTest, SourcesFollowTheInstalledTraysAndThePaper) {
  SheetState *s = Sheet();
  HWND d = Host(s);
  // Every source of the family table and every paper type, 528 among them.
  ModelRecord &m = s->model;
  m.sourceCount = 8;
  // Sources and paper types are stored as table rows, so the identity mapping offers the whole
  // range and any gap in the combo comes from the filter under test.
  for (int i = 0; i < 8; ++i) m.sources[i] = i;
  m.paperTypeCount = 15;
  for (int i = 0; i < 15; ++i) m.paperTypes[i] = i;
  // The short menu flag would suppress source 528 and hide the effect of the paper checked further
  // down.
  m.flags &= ~DWORD(kFlagShortMenu);
  DevModePrivate *p = s->devModePrivate;
  s->devMode->pub.dmPaperSize = 9;
  s->devMode->pub.dmDefaultSource = 260;

  // With this option word 259 and 260 are offered and 258, 261 and 262 are not. 528 is missing as
  // well, here because of paper 9.
  p->sourceOption = 0x0002;
  INT at = FillSourceCombo(d, s, kJobSources);
  std::vector<INT> ids = SourceIds(d, s, kSourceCombo);
  EXPECT_EQ(ids[0], 7);
  EXPECT_TRUE(Has(ids, 259) && Has(ids, 260) && Has(ids, 1) && Has(ids, 4));
  EXPECT_FALSE(Has(ids, 261) || Has(ids, 262) || Has(ids, 258) || Has(ids, 528));
  EXPECT_EQ(ids[size_t(at)], 260);

  // Adding bit 0x0100 to the same word brings in 258.
  p->sourceOption = 0x0102;
  FillSourceCombo(d, s, kJobSources);
  EXPECT_TRUE(Has(SourceIds(d, s, kSourceCombo), 258));

  // Source 528 depends on the paper: 256 and 357 allow it, 9 and 355 do not. The cover list is
  // filled for the same papers and must leave out 528 and 7 for each of them.
  struct { INT paper; bool offered; } cases[] = {{256, true}, {357, true}, {9, false}, {355, false}};
  for (const auto &c : cases) {
    s->devMode->pub.dmPaperSize = SHORT(c.paper);
    FillSourceCombo(d, s, kJobSources);
    EXPECT_EQ(Has(SourceIds(d, s, kSourceCombo), 528), c.offered) << c.paper;
    FillSourceCombo(d, s, kCoverSources);
    ids = SourceIds(d, s, kCoverSourceCombo);
    EXPECT_FALSE(Has(ids, 528) || Has(ids, 7)) << c.paper;
  }
  // ShortMenu without Japan never offers it.
  s->devMode->pub.dmPaperSize = 256;
  // Paper 256 was offered 528 in the loop above, so its absence now comes from the flags.
  m.flags |= kFlagShortMenu;
  m.flags &= ~DWORD(kFlagJapan);
  FillSourceCombo(d, s, kJobSources);
  EXPECT_FALSE(Has(SourceIds(d, s, kSourceCombo), 528));

  // Selection by source id walks the item data, whatever was left out.
  p->sourceOption = 0x0001;
  FillSourceCombo(d, s, kJobSources);
  const INT item = SelectSourceItem(d, s, 4);
  // Because sources are left out, an item position can't be used as a model index. The check goes
  // from position to item data to source id.
  EXPECT_EQ(GetSourceIdAt(&m, INT(Data(d, kSourceCombo)[size_t(item)])), 4);
  EXPECT_EQ(SendDlgItemMessageW(d, kSourceCombo, CB_GETCURSEL, 0, 0), item);
  // Asking for 262 under this option ends on item 0.
  EXPECT_EQ(SelectSourceItem(d, s, 262), 0);
}

TEST_F(SetupListsTest, DuplexAndBindingLeaveOutWhatTheFinishingForbids) {
  SheetState *s = Sheet();
  HWND d = Host(s);
  DEVMODEW &dm = s->devMode->pub;
  DevModePrivate *p = s->devModePrivate;
  auto data = [&](INT combo) {
    std::vector<INT> v;
    for (LPARAM x : Data(d, combo)) v.push_back(INT(x));
    return v;
  };

  // Booklet with short-edge duplex: no binding and booklet binding only.
  p->pageLayoutMode = 1;
  dm.dmDuplex = DMDUP_HORIZONTAL;
  p->bindingEdgeUse = 0x10;
  // Returns a position and not a binding value: booklet binding has data 5 but is the second of
  // two items, hence 1.
  EXPECT_EQ(FillBindingCombo(d, s), 1);
  EXPECT_EQ(data(kBindingCombo), (std::vector<INT>{0, 5}));
  // Normal layout, long edge, edge 3 bound: items 0, 1, 3.
  p->pageLayoutMode = 0;
  dm.dmDuplex = DMDUP_VERTICAL;
  p->bindingEdgeUse = 0x13;
  // The low digit of 0x13 is the edge and 0x10 marks it as bound. Edge 3 is the third item of {0,
  // 1, 3}, hence position 2.
  EXPECT_EQ(FillBindingCombo(d, s), 2);
  EXPECT_EQ(data(kBindingCombo), (std::vector<INT>{0, 1, 3}));

  // The item data are the DMDUP values: 1 simplex, 2 long edge, 3 short edge. The field position
  // is the expected return value, duplexAfter what must be left in dmDuplex when the stored choice
  // was not offered.
  struct Case {
    DWORD finishing;
    INT orientation, pages, duplex;
    std::vector<INT> items;
    INT position, duplexAfter;
  } cases[] = {
      {0, DMORIENT_PORTRAIT, 1, DMDUP_HORIZONTAL, {1, 2, 3}, 2, DMDUP_HORIZONTAL},
      // Stapling on an upright sheet: no short edge; short edge becomes long edge.
      {0x200, DMORIENT_PORTRAIT, 1, DMDUP_HORIZONTAL, {1, 2}, 1, DMDUP_VERTICAL},
      {0x200, DMORIENT_PORTRAIT, 1, DMDUP_SIMPLEX, {1, 2}, 0, DMDUP_SIMPLEX},
      // Two pages per portrait sheet lie sideways: no long edge.
      {0x200, DMORIENT_PORTRAIT, 2, DMDUP_HORIZONTAL, {1, 3}, 1, DMDUP_HORIZONTAL},
      {0x100, DMORIENT_PORTRAIT, 1, DMDUP_VERTICAL, {1, 3}, 1, DMDUP_HORIZONTAL},
      {0x100000, DMORIENT_LANDSCAPE, 1, DMDUP_HORIZONTAL, {1, 2}, 1, DMDUP_VERTICAL},
  };
  for (const Case &c : cases) {
    // The four inputs are set anew in each round, since FillDuplexCombo may have changed dmDuplex
    // in the round before.
    p->finishingWord = c.finishing;
    dm.dmOrientation = SHORT(c.orientation);
    p->pagesPerSheet = c.pages;
    dm.dmDuplex = SHORT(c.duplex);
    // Traced for 0x200, portrait, one page, short edge: value 3 is not in {1, 2}, so dmDuplex
    // becomes 2, which sits at position 1.
    EXPECT_EQ(FillDuplexCombo(d, s), c.position) << c.finishing << " " << c.pages;
    EXPECT_EQ(data(kDuplexCombo), c.items) << c.finishing << " " << c.pages;
    EXPECT_EQ(dm.dmDuplex, c.duplexAfter) << c.finishing << " " << c.pages;
  }

  // Finishing words by the finisher type.
  s->model.finisherType = 0x8008;
  // Replaces the finishing word left by the last duplex case. 0x140000 is the fifth entry of the
  // expected list, hence position 4.
  p->finishingWord = 0x140000;
  EXPECT_EQ(FillFinishingCombo(d, s), 4);
  EXPECT_EQ(data(kFinishingCombo), (std::vector<INT>{0, 1, 0x240001, 0x240000, 0x140000}));
}

TEST_F(SetupListsTest, CustomMediaTypeOnlyWhenTheIniAsks) {
  SheetState *s = Sheet();
  HWND d = Host(s);
  ModelRecord &m = s->model;
  // The model's second media type becomes the custom one (code 18).
  ModelCacheEntry *entry = FindModelEntry(s->devModePrivate->modelName);
  // The second media type must exist and must not be the default, or turning it into the custom
  // one would disturb the fallback checked at the end.
  ASSERT_TRUE(entry && m.mediaTypeCount > 2 && m.defaultMediaType != 1);
  // The code is changed in the model's cache entry, not in the sheet's record; m.mediaTypes[1]
  // gives the row there.
  entry->mediaTypes[m.mediaTypes[1]].mediaCode = 18;
  auto offered = [&] {
    std::set<INT> codes;
    // Two steps lead from an item to its code: the item data indexes s->MediaRows, and the value
    // there indexes the model's media types.
    for (LPARAM x : Data(d, kMediaCombo)) codes.insert(GetMediaTypeCodeAt(&m, s->MediaRows[x]));
    return codes.count(18) != 0;
  };
  // The section exists but lacks the key, so the presence of the section alone must not bring in
  // the custom type.
  WriteIniSection(TEXT("MediaTypeCustom"), "Other=1");
  BuildMediaRows(s);
  FillMediaTypeCombo(d, s, 0);
  EXPECT_FALSE(offered());
  WriteIniSection(TEXT("MediaTypeCustom"), "ShowCustomMediaType=1");
  // The rows are rebuilt after the ini changes and before the combo is filled, because the item
  // data refer to positions in these rows.
  BuildMediaRows(s);
  s->devModePrivate->mediaTypeCode = 18;
  const INT at = FillMediaTypeCombo(d, s, 0);
  EXPECT_TRUE(offered());
  EXPECT_EQ(GetMediaTypeCodeAt(&m, s->MediaRows[Data(d, kMediaCombo)[size_t(at)]]), 18);
  // The list holds 32 rows whatever count the model record claims.
  const SHORT count = m.mediaTypeCount;
  // A count of 40 exceeds the 32 rows the sheet can hold, so the build has to stop at the limit.
  // The true count is put back and the rows rebuilt before the default is checked.
  m.mediaTypeCount = 40;
  BuildMediaRows(s);
  EXPECT_LE(s->MediaRowCount, 32);
  m.mediaTypeCount = count;
  BuildMediaRows(s);
  // An unknown code selects the default media row.
  s->devModePrivate->mediaTypeCode = 999;
  EXPECT_EQ(FillMediaTypeCombo(d, s, 0), s->MediaDefaultItem);
  // MediaDefaultItem is a position in the rows, while defaultMediaType is an index into the
  // model's list, so the two are compared through MediaRows.
  EXPECT_EQ(s->MediaRows[s->MediaDefaultItem], m.defaultMediaType);
}

TEST_F(SetupListsTest, WarningsOfEnvelopeModeAndDirectPrinters) {
  SheetState *s = Sheet();
  AddPrinter(qxtest::kModelA);
  ASSERT_NE(printer_, nullptr);
  s->printer = printer_;
  HWND d = Host(s);
  std::vector<std::string> texts;
  // Shared by the message boxes of this test. It collects the texts in order and checks the icon
  // and that a caption is present.
  auto record = [&](const platui::MessageBoxCall &c) {
    texts.push_back(Narrow(reinterpret_cast<const WCHAR *>(c.text.c_str())));
    EXPECT_EQ(c.type, UINT(MB_ICONWARNING));
    EXPECT_FALSE(c.caption.empty());
  };
  auto text = [&](UINT id) {
    WCHAR t[256];
    LoadStringW(englishStrings_, id, t, 256);
    return Narrow(t);
  };

  // The low word is 1 and the high word 9. The expected text is 4121, so a nonzero high word must
  // not hide the reason in the low word; reason 2 gives 4122.
  s->ChangeReason = MAKELONG(1, 9);
  // The answer is scripted before the call, because the call doesn't return until its message box
  // is closed.
  platui::OnMessageBox(IDOK, record);
  EXPECT_EQ(CheckEnvModePaper(d, s, 0), 0);
  s->ChangeReason = 2;
  platui::OnMessageBox(IDOK, record);
  EXPECT_EQ(CheckEnvModePaper(d, s, 0), 0);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], text(4121));
  EXPECT_EQ(texts[1], text(4122));

  // No message box is scripted here: an ordinary printer gives 0 without a warning.
  EXPECT_EQ(IsDirectOrRawPrinter(d, s), 0);
  DWORD needed = 0;
  // The first call gets the needed size, the second the data. The whole level 2 record is read so
  // that SetPrinterW can write it back with one attribute added.
  GetPrinterW(printer_, 2, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed);
  ASSERT_TRUE(GetPrinterW(printer_, 2, buffer.data(), needed, &needed));
  auto *info = reinterpret_cast<PRINTER_INFO_2W *>(buffer.data());
  info->Attributes |= PRINTER_ATTRIBUTE_RAW_ONLY;
  ASSERT_TRUE(SetPrinterW(printer_, 2, buffer.data(), 0));
  platui::OnMessageBox(IDOK, record);
  EXPECT_EQ(IsDirectOrRawPrinter(d, s), 1);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[2], text(4117));
  // A printer that cannot be read counts as neither.
  PlatFailSpoolCall("GetPrinterW", 1, ERROR_ACCESS_DENIED);
  EXPECT_EQ(IsDirectOrRawPrinter(d, s), 0);
  // Still three boxes: a printer that can't be read gives 0 without a warning of its own.
  EXPECT_EQ(platui::MessageBoxes().size(), 3u);
}

// ---- the saved-setting selector ------------------------------------------------

class SettingSelectorTest : public SetupListsTest {
protected:
  // The section name comes from the same function the selector uses, so these tests read and write
  // the ini section that belongs to the current sheet.
  std::string Section() {
    WCHAR section[192];
    EXPECT_TRUE(GetSettingSetSection(sheet_.get(), section, 192));
    return Narrow(section);
  }
  std::string Value(const char *key) { return IniValue(qxtest::W(Section()).c_str(), qxtest::W(key).c_str()); }
  // Save with the name dialog answered by typing the name and pressing OK;
  // after is scripted once the dialog is.
  void SaveAs(HWND host, const std::string &name, bool paperFlag, std::function<void()> after = nullptr) {
    // The dialog's answers are stored first, since the click at the end opens the name dialog and
    // comes back after it has closed.
    platui::OnDialog([=](HWND dialog) {
      // A click inverts the check box, so it is clicked when its state differs from the wanted one
      // and left alone otherwise.
      if (paperFlag != (IsDlgButtonChecked(dialog, kSettingPaperCheck) == BST_CHECKED))
        platui::ClickId(dialog, kSettingPaperCheck);
      platui::Type(platui::Item(dialog, kSettingNameEdit), std::u16string(name.begin(), name.end()));
      platui::Press(dialog, IDOK);
    });
    // A message box expected after the name dialog is scripted here, so that the script has the
    // order in which the windows appear.
    if (after) after();
    platui::ClickId(host, kSettingSaveButton);
  }
  std::string Text(UINT id) {
    WCHAR t[256];
    LoadStringW(englishStrings_, id, t, 256);
    return Narrow(t);
  }
  INT Selected(HWND host) { return INT(SendDlgItemMessageW(host, kSettingSetComboId, CB_GETCURSEL, 0, 0)); }
  INT Count(HWND host) { return INT(SendDlgItemMessageW(host, kSettingSetComboId, CB_GETCOUNT, 0, 0)); }
};

TEST_F(SettingSelectorTest, NameDialogChecksTheNameInOrder) {
  SheetState *s = Sheet();
  HWND host = Host(s);
  FillSettingSetCombo(host, s);
  SaveAs(host, "Office", false);
  // Two fixed items, the defaults and the current settings, come before the saved sets, so one
  // saved set makes three.
  ASSERT_EQ(Count(host), 3);

  std::vector<std::string> messages;
  // 31 characters is the longest name accepted and 32 the shortest one refused.
  const std::string name31(31, 'n'), name32(32, 'n');
  platui::OnDialog([&](HWND dialog) {
    EXPECT_EQ(Narrow(reinterpret_cast<const WCHAR *>(platui::Text(dialog).c_str())), Text(10304));
    HWND edit = platui::Item(dialog, kSettingNameEdit);
    struct { std::string typed; UINT message; } refused[] = {
        {"Office", 10302}, {name32, 10300}, {" \t ", 10303}};
    for (const auto &r : refused) {
      // The refused text stays in the open dialog, so the field is emptied before the next name is
      // typed.
      SetWindowTextW(edit, TEXT(""));
      platui::Type(edit, std::u16string(r.typed.begin(), r.typed.end()));
      platui::OnMessageBox(IDOK, [&, r](const platui::MessageBoxCall &c) {
        EXPECT_EQ(Narrow(reinterpret_cast<const WCHAR *>(c.text.c_str())), Text(r.message)) << r.typed;
        EXPECT_TRUE(c.caption.empty());
        messages.push_back(r.typed);
      });
      platui::Press(dialog, IDOK);
      // A refusal must leave the dialog open for another try.
      EXPECT_TRUE(IsWindow(dialog));
    }
    SetWindowTextW(edit, TEXT(""));
    // 35 characters are typed, two blanks or tabs on either side of 31. Acceptance shows that the
    // name is trimmed before its length is judged.
    platui::Type(edit, u" \t" + std::u16string(name31.begin(), name31.end()) + u"\t ");
    platui::Press(dialog, IDOK);
  });
  platui::ClickId(host, kSettingSaveButton);
  EXPECT_EQ(messages.size(), 3u);
  ASSERT_EQ(Count(host), 4);
  EXPECT_EQ(ItemText(host, kSettingSetComboId, 3), name31);
  // The fixed items hold numbers 1 and 2 and "Office" has 3, so this set gets FILE4.
  EXPECT_EQ(Value("FILE4"), name31);
  // The comparison is exact: another letter case is another name.
  SaveAs(host, "OFFICE", false);
  EXPECT_EQ(Count(host), 5);
  // numDefine counts the two fixed entries too: 2 + 3 saved sets = 5. The new set is last and
  // selected, at position 4.
  EXPECT_EQ(Value("numDefine"), "5");
  EXPECT_EQ(Selected(host), 4);
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(host, kSettingDeleteButton)));
}

TEST_F(SettingSelectorTest, FullListRefusesToSave) {
  SheetState *s = Sheet();
  // Builds a list of 16 entries, the two fixed ones and 14 sets. Entry holds their numbers in list
  // order, with a comma after each number including the last.
  std::string lines = "FILE1=Defaults\nFILE2=Current\n";
  std::string entry = "1,2,";
  for (int n = 3; n <= 16; ++n) {
    lines += "FILE" + std::to_string(n) + "=Set " + std::to_string(n) + "\n";
    entry += std::to_string(n) + ",";
  }
  lines += "Entry=" + entry + "\nnumDefine=16\n";
  // Written before the combo is filled, because the list is taken from the ini at that point.
  WriteIniSection(qxtest::W(Section()).c_str(), lines);
  HWND host = Host(s);
  FillSettingSetCombo(host, s);
  ASSERT_EQ(Count(host), 16);
  platui::OnMessageBox(IDOK, [&](const platui::MessageBoxCall &c) {
    EXPECT_EQ(Narrow(reinterpret_cast<const WCHAR *>(c.text.c_str())), Text(10301));
    EXPECT_TRUE(c.caption.empty());
  });
  platui::ClickId(host, kSettingSaveButton); // no name dialog is scripted: none may open
  // One box and an unchanged count: the limit is checked before a name is asked for.
  EXPECT_EQ(platui::MessageBoxes().size(), 1u);
  EXPECT_EQ(Count(host), 16);
  EXPECT_TRUE(platui::TakeFailures().empty());
}

TEST_F(SettingSelectorTest, PaperFlagDecidesWhetherASetKeepsThePaper) {
  SheetState *s = Sheet();
  HWND host = Host(s);
  FillSettingSetCombo(host, s);
  DEVMODEW &dm = s->devMode->pub;
  ModelCacheEntry *entry = FindModelEntry(s->devModePrivate->modelName);
  ASSERT_NE(entry, nullptr);
  // Both sets are saved with paperA. Switching to paperB before choosing a set then shows whether
  // the set brought its own paper back.
  const INT paperA = GetPaperIdOfRow(&s->model, 0), paperB = GetPaperIdOfRow(&s->model, 1);
  dm.dmPaperSize = SHORT(paperA);
  SaveAs(host, "No paper", false);
  SaveAs(host, "With paper", true);
  ASSERT_EQ(Count(host), 4);

  // Without the flag the working paper, source and media stay and the set
  // stays selected.
  dm.dmPaperSize = SHORT(paperB);
  // Source and media also get values that differ from the saved ones, so a set that restored them
  // by mistake would be noticed.
  dm.dmDefaultSource = 259;
  s->devModePrivate->mediaTypeCode = 77;
  platui::Select(GetDlgItem(host, kSettingSetComboId), 2);
  EXPECT_EQ(s->devModePrivate->driverSettingChoice, 2);
  EXPECT_EQ(dm.dmPaperSize, paperB);
  EXPECT_EQ(dm.dmDefaultSource, 259);
  EXPECT_EQ(s->devModePrivate->mediaTypeCode, 77);
  EXPECT_EQ(ShouldSelectCurrentSetting(s), 0);
  // The set holds no paper, so a different working paper doesn't contradict it and the selection
  // stays.
  AfterAcceptedChange(host, s);
  EXPECT_EQ(Selected(host), 2);

  // With it the set's paper comes back and a paper change selects item 1.
  platui::Select(GetDlgItem(host, kSettingSetComboId), 3);
  EXPECT_EQ(dm.dmPaperSize, paperA);
  dm.dmPaperSize = SHORT(paperB);
  AfterAcceptedChange(host, s);
  // This set includes the paper, so after the change it no longer describes the working settings,
  // and the selection moves to the current-settings item.
  EXPECT_EQ(Selected(host), 1);
  EXPECT_EQ(s->devModePrivate->driverSettingChoice, 1);

  // The defaults item restores the model's paper and asks for a refresh;
  // the current-settings item changes nothing.
  SendDlgItemMessageW(host, kSettingSetComboId, CB_SETCURSEL, 0, 0);
  bool handled = false;
  // CB_SETCURSEL sends no CBN_SELCHANGE, so the handler is called by hand. That also gives access
  // to its result: 1 asks for a refresh, 0 means nothing changed.
  EXPECT_EQ(HandleSettingSetCommand(host, s, MAKEWPARAM(kSettingSetComboId, CBN_SELCHANGE), &handled), 1);
  EXPECT_TRUE(handled);
  EXPECT_EQ(dm.dmPaperSize, DefaultPaperOf(&s->model));
  dm.dmPaperSize = SHORT(paperB);
  SendDlgItemMessageW(host, kSettingSetComboId, CB_SETCURSEL, 1, 0);
  EXPECT_EQ(HandleSettingSetCommand(host, s, MAKEWPARAM(kSettingSetComboId, CBN_SELCHANGE), &handled), 0);
  EXPECT_EQ(dm.dmPaperSize, paperB);
  // Item 1 is one of the fixed entries and can't be deleted, so the button is disabled.
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(host, kSettingDeleteButton)));
}

TEST_F(SettingSelectorTest, DeleteFreesTheNumberAndFailedSaveLeavesNothing) {
  SheetState *s = Sheet();
  HWND host = Host(s);
  FillSettingSetCombo(host, s);
  SaveAs(host, "First", false);
  SaveAs(host, "Second", false);
  ASSERT_EQ(Value("Entry"), "1,2,3,4,");

  // Item 2 is "First", the set with number 3.
  platui::Select(GetDlgItem(host, kSettingSetComboId), 2);
  platui::OnMessageBox(IDYES);
  platui::ClickId(host, kSettingDeleteButton);
  EXPECT_EQ(Selected(host), 1);
  EXPECT_EQ(Count(host), 3);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(host, kSettingDeleteButton)));
  // The Delete button is disabled after the deletion. A disabled window gets no keyboard input, so
  // the focus has to move on to Save.
  EXPECT_EQ(GetFocus(), GetDlgItem(host, kSettingSaveButton));
  EXPECT_EQ(Value("Entry"), "1,2,4,");
  // Counts the two fixed entries and "Second".
  EXPECT_EQ(s->devModePrivate->numberSavedDriverSettings, 3);
  SaveAs(host, "Third", false);
  EXPECT_EQ(Value("FILE3"), "Third");
  // The new set takes the freed number 3 but goes to the end of the list. A set's number is
  // therefore not its position.
  EXPECT_EQ(Value("Entry"), "1,2,4,3,");

  // The set-file folder cannot be made: nothing new in QXPT.INI.
  WCHAR appData[MAX_PATH];
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, appData), S_OK);
  std::basic_string<WCHAR> folder = std::basic_string<WCHAR>(appData) + TEXT("\\QXPT");
  WCHAR saved[MAX_PATH];
  ASSERT_TRUE(GetSettingSetFilePath(s, 3, saved, MAX_PATH));
  ASSERT_TRUE(DeleteFileW(saved));
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + TEXT("\\*")).c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      // Skips the "." and ".." entries, along with other names that begin with a dot.
      if (found.cFileName[0] != '.') DeleteFileW((folder + TEXT("\\") + found.cFileName).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  // RemoveDirectoryW works on an empty folder, which is why the set files are deleted first.
  ASSERT_TRUE(RemoveDirectoryW(folder.c_str()));
  // An ordinary file now has the folder's name, so the folder can't be created and no set file can
  // be written below it.
  HANDLE blocker = CreateFileW(folder.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(blocker, INVALID_HANDLE_VALUE);
  CloseHandle(blocker);
  // The state before the failed save is kept in full: key names, entry list and count, plus the
  // number of items shown.
  const std::string keys = IniKeys(qxtest::W(Section()).c_str());
  const std::string entryBefore = Value("Entry"), countBefore = Value("numDefine");
  const INT items = Count(host);
  WCHAR warning[256];
  // This text comes from the test program's own module and not from the language module used for
  // the other messages.
  LoadStringW(GetModuleHandleW(nullptr), kIdsSettingSetNotWritten, warning, 256);
  SaveAs(host, "Lost", false, [&] {
    platui::OnMessageBox(IDOK, [&](const platui::MessageBoxCall &c) {
      EXPECT_EQ(Narrow(reinterpret_cast<const WCHAR *>(c.text.c_str())), Narrow(warning));
      EXPECT_EQ(c.type, UINT(MB_ICONWARNING));
    });
  });
  // The deletion's question and this warning make two.
  EXPECT_EQ(platui::MessageBoxes().size(), 2u);
  EXPECT_EQ(Value("Entry"), entryBefore);
  EXPECT_EQ(Value("numDefine"), countBefore);
  auto split = [](const std::string &v) {
    std::set<std::string> out;
    size_t start = 0;
    // Cuts the key list at each bar; the rest after the last bar is added below. "a|b" gives a and
    // then b. Comparing sets makes the order of the keys irrelevant.
    for (size_t bar; (bar = v.find('|', start)) != std::string::npos; start = bar + 1) out.insert(v.substr(start, bar - start));
    out.insert(v.substr(start));
    return out;
  };
  EXPECT_EQ(split(IniKeys(qxtest::W(Section()).c_str())), split(keys));
  EXPECT_EQ(Count(host), items);
  // After the failure the current-settings item is selected, not the set that was saved last.
  EXPECT_EQ(Selected(host), 1);
  // The two fixed entries, "Second" and "Third"; the lost set is not counted.
  EXPECT_EQ(s->devModePrivate->numberSavedDriverSettings, 4);
}

} // namespace

// The Job Options page's finishing rules and the JOB PIN dialog over a
// context whose driver answers its feature settings from a table.
#include "dialog_utilities.h"
#include "job_options.h"
#include "platform_control.h"
#include "machine_root.h"
#include "platform_ui.h"
#include "plugin_object.h"
#include "private_devmode.h"
#include "ps_printer.h"
#include "sheet_context.h"
#include "test_printer.h"
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// Keyword to option text, such as "PageSize" to "A4". FakeSetting answers out of this table, so a
// test has to fill it before it calls a rule. It outlives a single FakeSheet, which is why the
// PsFinishing fixture empties it after each test.
std::map<std::string, std::string> g_features;

// Stands in for the driver's setting query. A keyword missing from the table fails, and so does a
// buffer without room for the terminator: "Type2" needs 6 bytes. On failure neither out nor needed
// is touched, so a caller can't learn the size from a failed call.
BOOL APIENTRY FakeSetting(PVOID, PCSTR feature, PVOID out, DWORD size, PDWORD needed, PDWORD) {
  auto it = g_features.find(feature);
  if (it == g_features.end() || it->second.size() + 1 > size) return FALSE;
  memcpy(out, it->second.c_str(), it->second.size() + 1);
  if (needed) *needed = DWORD(it->second.size() + 1);
  return TRUE;
}

// A sheet context with a public DEVMODE carrying the driver's layout byte,
// the plug-in's private section and the driver's orientation item.
struct FakeSheet {
  // The members below point at each other: obj at procs, param at obj, section and orientation,
  // and c at param. A copied FakeSheet would still point into the one it was copied from, so build
  // one in place and hand it on by reference.
  OEMUIPROCS procs{FakeSetting, nullptr};
  OEMUIOBJ obj{sizeof(OEMUIOBJ), &procs};
  // 220 bytes of public DEVMODE followed by 256 bytes of driver data, the same sizes the
  // constructor writes to dmSize and dmDriverExtra. All three have to change together.
  std::vector<BYTE> devmode = std::vector<BYTE>(220 + 256, 0);
  OemPrivateDevMode section{};
  OPTITEM orientation{};
  OEMCUIPPARAM param{};
  psui::DocumentSheetContext c{};

  FakeSheet() {
    auto *dm = reinterpret_cast<DEVMODEW *>(devmode.data());
    dm->dmSize = 220;
    dm->dmDriverExtra = 256;
    dm->dmOrientation = DMORIENT_PORTRAIT;
    dm->dmPaperSize = DMPAPER_A4;
    param.cbSize = sizeof param;
    param.poemuiobj = &obj;
    param.pPublicDM = dm;
    param.pOEMDM = &section;
    param.pDrvOptItems = &orientation;
    param.cDrvOptItems = 1;
    c.cuipParam = &param;
    // Every slot starts out without an item; only the ones the finishing rules work with are then
    // given index 0. As cDrvOptItems is 1, that is the only index in range, so these slots all
    // share the orientation item. Results are therefore read from c.value and not from the items.
    for (DWORD &i : c.item) i = psui::kNoItem;
    for (DWORD slot : {psui::kSlotOutputBin, psui::kSlotBindPosition, psui::kSlotStaple, psui::kSlotPunch,
                       psui::kSlotOrientation})
      c.item[slot] = 0;
  }
  DEVMODEW *Public() { return reinterpret_cast<DEVMODEW *>(devmode.data()); }
  // Offset 356 is byte 136 of the driver's data, after the 220 public bytes. The rules read the
  // pages-per-sheet layout there.
  void Layout(BYTE l) { devmode[356] = l; }
};

class PsFinishing : public ::testing::Test {
protected:
  void TearDown() override { g_features.clear(); }
};

// Each row gives the selections before and after one call of ApplyFinishingRules. The paper name
// comes from the PageSize feature, while dmPaperSize stays A4 in every row and only serves to
// detect a change of paper.
TEST_F(PsFinishing, RulesByPaperLayoutDuplexAndPunchUnit) {
  struct Row {
    const char *name;
    const char *paper, *duplex, *punchUnit;
    BYTE layout;
    DWORD orientation;        // the orientation item's selection
    bool paperChanged;        // FinishingPaperSize differs from dmPaperSize
    DWORD bind, staple, punch;             // before
    DWORD bindAfter, stapleAfter, punchAfter;
  } rows[] = {
      {"same paper and layout keep", "Letter", "DuplexNoTumble", "Type2", 0, 0, false, 3, 1, 1, 3, 1, 1},
      {"paper changed resets", "Letter", "DuplexNoTumble", "Type2", 0, 0, true, 3, 1, 1, 2, 0, 0},
      {"A4 without duplex: 4 becomes 2", "A4", "None", "None", 0, 0, false, 4, 1, 0, 2, 1, 0},
      {"B5 with L 6 and F 6: 4", "B5", "DuplexNoTumble", "None", 6, 0, false, 1, 1, 1, 4, 0, 0},
      {"B5 with L 6, landscape: 2", "B5", "DuplexNoTumble", "None", 6, 1, false, 1, 1, 1, 2, 0, 0},
      {"Executive, punch type 2 keeps", "Executive", "DuplexNoTumble", "Type2", 0, 0, false, 1, 1, 1, 1, 1, 1},
      {"Executive, punch type 1 clears", "Executive", "DuplexNoTumble", "Type1", 0, 0, false, 1, 1, 1, 1, 1, 0},
      {"Tabloid portrait, L 0: D 6, 3 becomes 0", "Tabloid", "DuplexNoTumble", "Type3", 0, 0, false, 3, 1, 1, 0, 1, 0},
      {"Legal landscape, L 3: D 2", "Legal", "DuplexNoTumble", "Type1", 3, 0, false, 4, 1, 1, 0, 1, 1},
      {"other paper: D 0", "Postcard", "DuplexNoTumble", "Type2", 0, 0, false, 1, 2, 1, 2, 0, 0},
  };
  // A fresh sheet per row keeps selections and the private section from carrying over; g_features
  // is replaced as a whole for the same reason.
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    FakeSheet s;
    g_features = {{"PageSize", r.paper}, {"Duplex", r.duplex}, {"QEPunchUnit", r.punchUnit}};
    s.Layout(r.layout);
    // The row's name decides the DEVMODE orientation, so renaming a row can change what it tests.
    // This is separate from the orientation item: the Legal row is landscape here although its
    // item selection stays 0.
    if (std::string(r.name).find("landscape") != std::string::npos) s.Public()->dmOrientation = DMORIENT_LANDSCAPE;
    s.orientation.Sel = LONG(r.orientation);
    // In the B5 landscape row the item says 1 while this recorded value says 0. The signature
    // expected below holds 0x80, so the rule has to read the item's current selection, not the
    // value taken earlier.
    s.c.value[psui::kSlotOrientation] = 0;  // taken before the item changed
    DWORD t = psui::GetPunchUnitType(s.c);
    // The signature packs the layout, the orientation selection and the punch unit type into one
    // byte. For B5 with layout 6 and selection 1 the first two parts give 0x06 | 0x80 = 0x86.
    // Storing the matching byte beforehand means that only the row's paper flag can cause a reset.
    BYTE f = BYTE(r.layout | (r.orientation == 1 ? 0x80 : 0) | (r.orientation == 2 ? 0x40 : 0) | (t << 3));
    // DMPAPER_LETTER + 40 is 41, which can't equal the A4 number 9 held in dmPaperSize, so the
    // rule sees another paper than the one the finishing was chosen for.
    s.section.FinishingPaperSize = r.paperChanged ? DMPAPER_LETTER + 40 : DWORD(s.Public()->dmPaperSize);
    s.section.FinishingLayout = f;
    s.c.value[psui::kSlotBindPosition] = r.bind;
    s.c.value[psui::kSlotStaple] = r.staple;
    s.c.value[psui::kSlotPunch] = r.punch;
    // The rule changes c.value and the private section in place, so the checks below look at the
    // same objects that were set up above.
    psui::ApplyFinishingRules(nullptr, s.c);
    EXPECT_EQ(s.c.value[psui::kSlotBindPosition], r.bindAfter);
    EXPECT_EQ(s.c.value[psui::kSlotStaple], r.stapleAfter);
    EXPECT_EQ(s.c.value[psui::kSlotPunch], r.punchAfter);
    // Paper and signature have to be current after the call, whether or not there was a reset;
    // otherwise the next call would see the same change again and discard what the user has picked
    // since.
    EXPECT_EQ(s.section.FinishingPaperSize, DWORD(s.Public()->dmPaperSize));
    EXPECT_EQ(s.section.FinishingLayout, f);
  }
  // A changed layout signature resets as a changed paper does.
  FakeSheet s;
  // The stored paper matches dmPaperSize here, so the signature alone differs: 0 is stored, and
  // punch unit type 2 makes it 2 << 3 = 16. The literal also pins down GetPunchUnitType, which the
  // rows above use to work out their own expectation.
  g_features = {{"PageSize", "Letter"}, {"Duplex", "DuplexNoTumble"}, {"QEPunchUnit", "Type2"}};
  s.section.FinishingPaperSize = DMPAPER_A4;
  s.section.FinishingLayout = 0;
  s.c.value[psui::kSlotBindPosition] = 3;
  s.c.value[psui::kSlotStaple] = 1;
  psui::ApplyFinishingRules(nullptr, s.c);
  EXPECT_EQ(s.section.FinishingLayout, 2 << 3);
  EXPECT_EQ(s.c.value[psui::kSlotBindPosition], 2u);
  EXPECT_EQ(s.c.value[psui::kSlotStaple], 0u);
}

// The first two rows differ only in the binding: with punch unit type 1 on upright A4, position 2
// can be punched and position 1 can't. Without a punch unit the same position 2 is refused.
TEST_F(PsFinishing, PunchPossibleForA4ByOrientationLayoutAndBinding) {
  struct Row {
    const char *punchUnit;
    BYTE layout;
    bool portrait;
    DWORD bind;
    bool possible;
  } rows[] = {
      {"Type1", 0, true, 2, true},  {"Type1", 0, true, 1, false}, {"Type1", 0, false, 0, true},
      {"Type3", 1, true, 0, true},  {"Type3", 3, true, 2, false}, {"Type2", 0, true, 0, true},
      {"Type1", 6, true, 2, false}, {"None", 0, true, 2, false},
  };
  for (const Row &r : rows) {
    FakeSheet s;
    g_features = {{"PageSize", "A4"}, {"QEPunchUnit", r.punchUnit}};
    s.Layout(r.layout);
    // Orientation comes from the DEVMODE in this test; the orientation item keeps selection 0 in
    // the landscape row too.
    s.Public()->dmOrientation = SHORT(r.portrait ? DMORIENT_PORTRAIT : DMORIENT_LANDSCAPE);
    s.c.value[psui::kSlotBindPosition] = r.bind;
    EXPECT_EQ(psui::IsPunchPossible(s.c) != 0, r.possible)
        << r.punchUnit << " L " << int(r.layout) << " portrait " << r.portrait << " b " << r.bind;
  }
}

// With a finisher, bin 1 falls back to 0 while 2 and 3 stay. Without one it is the reverse: 1
// stays, and 2 and 3 fall back to 0.
TEST_F(PsFinishing, OutputBinByFinisher) {
  struct Row {
    const char *finisher;
    DWORD bin, after;
  } rows[] = {{"True", 1, 0}, {"True", 2, 2}, {"True", 3, 3}, {"False", 1, 1}, {"False", 2, 0}, {"False", 3, 0}};
  for (const Row &r : rows) {
    FakeSheet s;
    g_features = {{"QEFinisher", r.finisher}};
    s.c.value[psui::kSlotOutputBin] = r.bin;
    psui::ApplyOutputBinRule(s.c);
    EXPECT_EQ(s.c.value[psui::kSlotOutputBin], r.after) << r.finisher << " " << r.bin;
  }
}

// ---- the rules through the PostScript driver host ----

// The user picks paper, pages per sheet, orientation and duplex on the
// driver's page; the Job Options page, made afterwards, brings the finishing
// selections in line, and OK takes them into the driver's items.
class PsFinishingHost : public pstest::PsHostTest {
protected:
  // Punch unit type 2 accounts for the 0x10 (2 << 3) found in every FinishingLayout expected
  // below. Installing another type here would change all of those values.
  void SetUp() override {
    PsHostTest::SetUp();
    PlatSetWindowsVersion(5, 1, 2600, TEXT("Service Pack 3"));
    AddPrinter();
    pstest::SetInstalled({{"QEFinisher", "True"}, {"QEPunchUnit", "Type2"}, {"QEOptionDuplex", "True"}});
  }
  int Feature(const std::vector<BYTE> &dm, const char *keyword) {
    return pstest::FeatureOption(dir / "QXPS3500.PPD", dm, keyword);
  }
  // The plug-in's section follows the 220 public and 256 driver bytes. A DEVMODE too short to hold
  // it yields a zeroed section, so the comparison fails instead of reading past the end.
  static OemPrivateDevMode Section(const std::vector<BYTE> &dm) {
    OemPrivateDevMode s{};
    if (dm.size() >= 220 + 256 + sizeof s) memcpy(&s, dm.data() + 220 + 256, sizeof s);
    return s;
  }
};

// Picks the option shown as `option` of the driver's item `name`.
void PickItem(HWND sheet, const std::u16string &name, const std::u16string &option) {
  // The items belong to the page now in front, so the driver's own page has to be the current one
  // when this runs.
  HWND page = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
  for (const platui::PageItem &i : platui::PageItems(page)) {
    if (i.name != name) continue;
    for (size_t o = 0; o < i.options.size(); ++o)
      if (i.options[o] == option) {
        // The option's position in the item's list is its selection number, so o is passed on
        // directly. The search stops at the first item that has both the name and the option.
        EXPECT_TRUE(platui::SelectItemOption(page, i.index, LONG(o))) << std::string(name.begin(), name.end());
        return;
      }
  }
  // A nonfatal failure: the caller carries on, so the row also reports the values that came out
  // without the pick.
  ADD_FAILURE() << "no option " << std::string(option.begin(), option.end()) << " of "
                << std::string(name.begin(), name.end());
}

TEST_F(PsFinishingHost, PaperLayoutOrientationAndDuplexFromTheDriversPage) {
  // Finishing chosen on A4, one page per sheet, portrait, one-sided: binding
  // 3, staple and punch on, which the rules keep there.
  std::vector<BYTE> start = pstest::RunDocumentSheet(
      [](HWND, psui::DocumentSheetContext &c) {
        c.value[psui::kSlotBindPosition] = 3;
        c.value[psui::kSlotStaple] = 1;
        c.value[psui::kSlotPunch] = 1;
      },
      true);
  // These are assertions because every row starts from this DEVMODE. If the finishing weren't
  // stored in it, a row expecting 0 would pass without any rule having worked.
  ASSERT_EQ(Feature(start, "QEBindPosition"), 3);
  ASSERT_EQ(Feature(start, "QEStaple"), 1);
  ASSERT_EQ(Feature(start, "QEPunch"), 1);
  EXPECT_EQ(Section(start).FinishingPaperSize, DWORD(DMPAPER_A4));
  EXPECT_EQ(Section(start).FinishingLayout, 2 << 3);  // punch unit type 2
  // The layout column can be added up by hand: booklet gives 6 | 0x10 = 0x16, two pages per sheet
  // 1 | 0x10 = 0x11, and landscape 0x80 | 0x10 = 0x90.
  struct Row {
    const char *name;
    std::vector<std::pair<std::u16string, std::u16string>> picks;
    DWORD paper;  // dmPaperSize
    BYTE layout;  // FinishingLayout: the layout byte, orientation and punch unit
    DWORD bind, staple, punch;
  } rows[] = {
      {"nothing changed", {}, DMPAPER_A4, 0x10, 3, 1, 1},
      {"Letter resets", {{u"Paper Size", u"Letter"}}, 1, 0x10, 2, 0, 0},
      {"booklet, two-sided: centre binding, no punch",
       {{u"Pages per Sheet", u"Booklet"}, {u"Duplex", u"Long Edge"}}, DMPAPER_A4, 0x16, 4, 0, 0},
      {"Legal, portrait: left or right binding only", {{u"Paper Size", u"Legal"}}, 5, 0x10, 0, 0, 0},
      {"Legal, two pages per sheet turn the sheet",
       {{u"Paper Size", u"Legal"}, {u"Pages per Sheet", u"2"}}, 5, 0x11, 2, 0, 0},
      {"Legal, landscape", {{u"Paper Size", u"Legal"}, {u"Orientation", u"Landscape"}}, 5, 0x90, 2, 0, 0},
      {"Legal 13: the driver's own form", {{u"Paper Size", u"Legal 13"}}, 256 + 1 + 10, 0x10, 0, 0, 0},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    // The first callback makes the picks on the driver's page and the second looks at the context
    // of the Job Options page made after them. Each row starts again from the same start, so the
    // order of the rows doesn't matter.
    std::vector<BYTE> dm = pstest::RunDocumentSheetFrom(
        start,
        [&](HWND sheet) {
          for (auto &[item, option] : r.picks) PickItem(sheet, item, option);
        },
        [&](HWND, psui::DocumentSheetContext &c) {
          EXPECT_EQ(c.value[psui::kSlotBindPosition], r.bind);
          EXPECT_EQ(c.value[psui::kSlotStaple], r.staple);
          EXPECT_EQ(c.value[psui::kSlotPunch], r.punch);
        },
        true);
    // The same result is checked in three places: the context above, the plug-in's section, and
    // the PostScript features read back from the DEVMODE. A selection that stays in the context
    // and never reaches the driver's items fails in the last of them.
    EXPECT_EQ(DWORD(reinterpret_cast<DEVMODEW *>(dm.data())->dmPaperSize), r.paper);
    EXPECT_EQ(Section(dm).FinishingPaperSize, r.paper);
    EXPECT_EQ(Section(dm).FinishingLayout, r.layout);
    EXPECT_EQ(Feature(dm, "QEBindPosition"), int(r.bind));
    EXPECT_EQ(Feature(dm, "QEStaple"), int(r.staple));
    EXPECT_EQ(Feature(dm, "QEPunch"), int(r.punch));
  }
}

// ---- JOB PIN ----

class PsJobPin : public qxtest::MachineRootTest {
protected:
  void SetUp() override {
    MachineRootTest::SetUp();
    // The dialogs run in this process: Windows XP, whatever was probed before.
    PlatSetWindowsVersion(5, 1, 2600, TEXT("Service Pack 3"));
    // The version answer is cached for the whole process, so it is filled in by hand here.
    // TearDown clears probed again so that this answer isn't taken over by later tests.
    psui::Process().probed = true;
    psui::Process().isVistaOrLater = FALSE;
  }
  void TearDown() override {
    psui::Process().probed = false;
    platui::Reset();
    MachineRootTest::TearDown();
  }
  // Runs the dialog with the script's steps; returns its result.
  INT_PTR RunPin(FakeSheet &s, const std::function<void(HWND)> &steps, std::u16string *message = nullptr) {
    // The script has to be registered first because DialogBoxParamW returns only once the dialog
    // has closed. For the same reason the steps must end in a button that closes it.
    platui::OnDialog(steps);
    // Answers the message box with OK and copies its text out while the dialog is still running,
    // so a step can check the text right after the press that caused it.
    if (message) platui::OnMessageBox(IDOK, [message](const platui::MessageBoxCall &m) { *message = m.text; });
    return DialogBoxParamW(psui::PluginModule(), MAKEINTRESOURCEW(202), nullptr, psui::JobNamePinDlgProc,
                           reinterpret_cast<LPARAM>(&s.c));
  }
};

// A password of three digits is refused, and an empty job name is accepted only when the request
// box is checked.
TEST_F(PsJobPin, StoresOnlyAValidNameAndPassword) {
  PlatSetWindowsVersion(5, 1, 2600, TEXT("Service Pack 3"));
  struct Row {
    const char *name;
    std::u16string jobName, password;
    bool ask;
    const char16_t *error;  // nullptr: stored
  } rows[] = {
      {"three digits", u"report", u"123", false, u"Password is invalid"},
      {"no name, box unchecked", u"", u"1234", false, u"Job name is invalid"},
      {"no name, box checked", u"", u"1234", true, nullptr},
      {"name and four digits", u"report", u"4321", false, nullptr},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    FakeSheet s;
    // A known earlier name shows whether a refused entry left the section alone. The count of 17
    // includes the terminator, leaving room for 16 characters.
    lstrcpynW(s.section.JobName, TEXT("old"), 17);
    std::u16string shown;
    INT_PTR result = RunPin(s, [&](HWND d) {
      SetDlgItemTextW(d, 1006, reinterpret_cast<LPCWSTR>(r.jobName.c_str()));
      SetDlgItemTextW(d, 1008, reinterpret_cast<LPCWSTR>(r.password.c_str()));
      CheckDlgButton(d, 1007, r.ask ? BST_CHECKED : BST_UNCHECKED);
      // A refused entry leaves the dialog open, so the script itself has to cancel it in the error
      // rows; an accepted one closes it with this press.
      platui::Press(d, IDOK);
      if (r.error) {
        EXPECT_EQ(shown, r.error);
        platui::Press(d, IDCANCEL);
      }
    }, r.error ? &shown : nullptr);
    if (r.error) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(s.section.JobName)), u"old");
    } else {
      EXPECT_EQ(result, IDOK);
      EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(s.section.JobName)), r.jobName);
      EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(s.section.JobPassword)), r.password);
      EXPECT_EQ(s.section.AskJobName, r.ask ? 1u : 0u);
    }
  }
}

TEST_F(PsJobPin, TypedQuoteAndLettersAreRemovedWithABeep) {
  FakeSheet s;
  RunPin(s, [&](HWND d) {
    HWND name = platui::Item(d, 1006), pin = platui::Item(d, 1008);
    // Beeps are compared with the count at this point, so earlier ones don't matter. Each text
    // typed below holds one unwanted character and adds exactly one.
    size_t beeps = platui::Beeps().size();
    EXPECT_TRUE(platui::Type(name, u"ab\"c"));
    EXPECT_EQ(platui::Text(name), u"abc");
    EXPECT_EQ(platui::Beeps().size(), beeps + 1);
    DWORD start = 0, end = 0;
    // Removing the quote rewrites the text, which could send the caret back to the start. It has
    // to stand at 3, behind "abc", for typing to go on in the right place.
    SendMessageW(name, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(end, 3u);
    EXPECT_TRUE(platui::Type(pin, u"1x2"));
    EXPECT_EQ(platui::Text(pin), u"12");
    EXPECT_EQ(platui::Beeps().size(), beeps + 2);
    platui::Press(d, IDCANCEL);
  });
}

TEST_F(PsJobPin, SharedPrinterUnchecksAndDisablesTheRequestBox) {
  PlatSetWindowsVersion(5, 1, 2600, TEXT("Service Pack 3"));
  pstest::InstallPsFiles(root().host(pstest::kFolder));
  HANDLE printer = qxtest::AddTestPrinter(root(), pstest::PsPrinter());
  ASSERT_NE(printer, nullptr);
  DWORD need = 0;
  // The first call is only meant to fail and report the size needed; the second fills a buffer of
  // that size.
  GetPrinterW(printer, 2, nullptr, 0, &need);
  std::vector<BYTE> buf(need);
  ASSERT_TRUE(GetPrinterW(printer, 2, buf.data(), need, &need));
  auto *info = reinterpret_cast<PRINTER_INFO_2W *>(buf.data());
  for (bool shared : {false, true}) {
    // Both rounds edit the same buffer, so the bit is set or cleared explicitly and the printer's
    // other settings go back as they were read.
    info->Attributes = shared ? (info->Attributes | PRINTER_ATTRIBUTE_SHARED) : (info->Attributes & ~DWORD(PRINTER_ATTRIBUTE_SHARED));
    if (shared && !info->pShareName) info->pShareName = const_cast<LPWSTR>(TEXT("QXPS"));
    ASSERT_TRUE(SetPrinterW(printer, 2, buf.data(), 0));
    FakeSheet s;
    s.param.hPrinter = printer;
    // The stored request is on in both rounds, so an unchecked box in the second can only come
    // from the printer being shared.
    s.section.AskJobName = 1;
    RunPin(s, [&](HWND d) {
      EXPECT_EQ(IsDlgButtonChecked(d, 1007), shared ? BST_UNCHECKED : BST_CHECKED) << shared;
      EXPECT_EQ(IsWindowEnabled(GetDlgItem(d, 1007)) != 0, !shared);
      platui::Press(d, IDCANCEL);
    });
  }
  ClosePrinter(printer);
}

} // namespace

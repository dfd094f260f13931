// The plug-in's part of the document properties, driven through the
// PostScript driver host: the driver's items taken over (slots, hide flags,
// help, paper filter), the pages added, the item callback and the write-back
// of the pages' selections, read from the host's record of item updates.
#include "list_rows.h"
#include "machine_root.h"
#include "platform_ui.h"
#include "plugin_object.h"
#include "private_devmode.h"
#include "ps_printer.h"
#include "sheet_context.h"
#include "test_printer.h"
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

using pstest::kFolder;
using pstest::kPrinter;

// Binary mode keeps the CRLF line ends, so text read here and written back in binary changes only
// where a test edits it. A file that cannot be opened gives an empty string, not an error.
std::string ReadText(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The PPD with one feature's block taken out.
std::string WithoutFeature(const std::string &ppd, const std::string &keyword) {
  // The slash closes the keyword, so a shorter keyword does not match a longer one that begins
  // with it. The search for the close starts at the opening; a missing opening is npos and makes
  // that search fail too, and the PPD comes back unchanged.
  size_t open = ppd.find("*OpenUI *" + keyword + "/");
  size_t end = ppd.find("*CloseUI: *" + keyword, open);
  if (open == std::string::npos || end == std::string::npos) return ppd;
  // The cut runs through the newline of the closing line, so no half line stays behind. If that
  // line ends the text without a newline, nothing follows the cut.
  end = ppd.find('\n', end);
  return ppd.substr(0, open) + (end == std::string::npos ? std::string() : ppd.substr(end + 1));
}

// The host logs each item update as a text line such as "QEStaple=1 mode=1 refused", in the order
// made. Tests empty that log, call ApplyPageSettings and read it back, so what they check is what
// reached the driver, not what the pages hold.
class PsDocumentItems : public pstest::PsHostTest {
protected:
  // Asks for lines by rising index until the host returns FALSE. Without the export the result is
  // empty, which makes every Position lookup -1.
  std::vector<std::string> Record() {
    std::vector<std::string> out;
    auto fn = reinterpret_cast<BOOL (*)(UINT, char *, DWORD)>(
        reinterpret_cast<void *>(GetProcAddress(host, "PsHostUpdateRecord")));
    char line[256];
    for (UINT i = 0; fn && fn(i, line, sizeof line); ++i) out.push_back(line);
    return out;
  }
  void ClearRecord() {
    // The same export empties the record when it is called with a null buffer of size 0.
    auto fn = reinterpret_cast<BOOL (*)(UINT, char *, DWORD)>(
        reinterpret_cast<void *>(GetProcAddress(host, "PsHostUpdateRecord")));
    if (fn) fn(0, nullptr, 0);
  }
  // The body runs while the sheet is open, so the context and window handles it gets must not be
  // kept after it returns. Tests that check the returned DEVMODE bytes pass ok as true.
  std::vector<BYTE> RunSheet(const std::function<void(HWND, psui::DocumentSheetContext &)> &body, bool ok = false,
                             HANDLE printer = nullptr) {
    return pstest::RunDocumentSheet(body, ok, printer);
  }
  // Items without user data or without a keyword give an empty string, so a scan over all the
  // driver's items can compare them without a null check.
  static std::string Keyword(const OPTITEM &item) {
    auto *u = reinterpret_cast<USERDATA *>(item.UserData);
    return u && u->pKeyWordName ? u->pKeyWordName : "";
  }
  // Searching backwards from position 0 matches at the start of a line and nowhere else. Callers
  // end the prefix with "=" where numbers could overlap: "item2=" does not match "item25=" or
  // "item26=".
  static int Position(const std::vector<std::string> &record, const std::string &prefix) {
    for (size_t i = 0; i < record.size(); ++i)
      if (record[i].rfind(prefix, 0) == 0) return int(i);
    return -1;
  }
};

TEST_F(PsDocumentItems, FixturePpdItemsGoToTheirSlotsHiddenOrWithHelp) {
  AddPrinter();
  RunSheet([&](HWND sheet, psui::DocumentSheetContext &c) {
    HWND tabs = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0));
    EXPECT_EQ(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0), 4);  // items, Job Options, Color, support
    POEMCUIPPARAM p = c.cuipParam;
    ASSERT_NE(p, nullptr);
    EXPECT_NE(c.propertySheet, nullptr);
    EXPECT_NE(c.sheetFunction, nullptr);
    EXPECT_NE(std::basic_string<WCHAR>(c.pluginIni).find(TEXT("QXPS3500.INI")), std::basic_string<WCHAR>::npos);
    struct Expect {
      const char *keyword;
      DWORD slot, help;
    } keywords[] = {
        {"QEControl", 11, 0},    {"QESeparationorder", 12, 0}, {"QEColorRenderStyle", 18, 0},
        {"QEOutputMode", 25, 802}, {"QEJob_Type", 28, 0},      {"QECollate", 30, 807},
        {"OutputBin", 31, 808},  {"QEStaple", 32, 822},        {"QEDrumClean", 34, 1203},
        {"QEHDDSpool", 35, 1204}, {"QEOverlay", 38, 0},        {"QEPunch", 41, 823},
        {"QEBindPosition", 42, 824}, {"QEColorMatch", 65, 0},  {"QEResolution", 67, 0},
        {"QETrapping", 76, 0},   {"QEColorICMS", 56, 0},       {"QECMYKProfile", 57, 0},
        {"QERGBProfile", 58, 0}, {"QECMYKInputProfile", 59, 0}, {"QECMYKLinkProfile", 60, 0},
        {"QEOutProfile", 61, 0}, {"QESimProfile", 62, 0},      {"QEPureBlack", 63, 0},
        {"QEPreserveBlack", 64, 0}, {"QEBlackSubGra", 69, 0},  {"QEScreenObo", 72, 0},
    };
    // A slot holds an index into pDrvOptItems, so it must be compared with kNoItem before it is
    // used. The failing ASSERT leaves just the lambda; the sheet still closes and the code after
    // RunSheet still runs.
    for (const Expect &e : keywords) {
      SCOPED_TRACE(e.keyword);
      ASSERT_NE(c.item[e.slot], psui::kNoItem);
      const OPTITEM &item = p->pDrvOptItems[c.item[e.slot]];
      EXPECT_EQ(Keyword(item), e.keyword);
      EXPECT_TRUE(item.Flags & OPTIF_HIDE);
      // The Job Options page's set-up brings the finishing selections in line.
      if (e.slot != 31 && e.slot != 32 && e.slot != 41 && e.slot != 42) {
        EXPECT_EQ(c.value[e.slot], DWORD(item.Sel));
      }
      EXPECT_EQ(item.HelpIndex, e.help);
      // The help file is reached through the item's extension, which counts only when the flag is
      // set along with the pointer, so both are checked.
      if (e.help) {
        ASSERT_NE(item.pOIExt, nullptr);
        EXPECT_TRUE(item.Flags & OPTIF_HAS_POIEXT);
        EXPECT_EQ(std::basic_string<WCHAR>(item.pOIExt->pHelpFile),
                  TEXT("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXPS3500.HLP"));
      }
    }
    EXPECT_EQ(p->pDrvOptItems[c.item[32]].UserItemID, 200);
    // Features the fixture lacks keep their slots empty.
    for (DWORD slot : {20u, 37u}) EXPECT_EQ(c.item[slot], psui::kNoItem) << slot;
    // Standard items by DEVMODE id; only some are hidden.
    struct Std {
      BYTE dmPub;
      DWORD slot;
      bool hidden;
    } standard[] = {{DMPUB_ORIENTATION, 26, false}, {DMPUB_SCALE, 33, true}, {DMPUB_COPIES_COLLATE, 29, true},
                    {DMPUB_PRINTQUALITY, 23, true},  {DMPUB_COLOR, 10, false}, {DMPUB_DUPLEX, 43, false},
                    {DMPUB_NUP, 40, false}};
    for (const Std &s : standard) {
      ASSERT_NE(c.item[s.slot], psui::kNoItem) << s.slot;
      const OPTITEM &item = p->pDrvOptItems[c.item[s.slot]];
      EXPECT_EQ(item.DMPubID, s.dmPub);
      EXPECT_EQ(bool(item.Flags & OPTIF_HIDE), s.hidden) << s.slot;
    }
    // The output-option item (item id 25) and the mirror item (string 423).
    ASSERT_NE(c.item[45], psui::kNoItem);
    const OPTITEM &output = p->pDrvOptItems[c.item[45]];
    EXPECT_EQ(reinterpret_cast<USERDATA *>(output.UserData)->dwItemID, 25u);
    // UserItemID is one byte wide, so the item's index is narrowed the same way before the
    // comparison.
    EXPECT_EQ(output.UserItemID, BYTE(c.item[45]));
    EXPECT_FALSE(output.Flags & OPTIF_HIDE);
    ASSERT_NE(c.item[36], psui::kNoItem);
    // The name is a string resource number carried in a pointer. It can be compared but must not
    // be read as text.
    EXPECT_EQ(p->pDrvOptItems[c.item[36]].pName, MAKEINTRESOURCEW(423));
    EXPECT_TRUE(p->pDrvOptItems[c.item[36]].Flags & OPTIF_HIDE);
    // Visible items with the plug-in's help.
    const std::pair<const char *, DWORD> help[] = {
        {"QEMediaType", 413}, {"QEManualFeed", 603}, {"TraySwitch", 601}, {"QEPageSizeCheck", 602}, {"QEEnvRotate", 2201}};
    // These items are looked up by keyword over the whole driver list instead of through a slot. A
    // keyword that is not there leaves the pointer null, hence the ASSERT before its fields are
    // read.
    for (auto [kw, index] : help) {
      const OPTITEM *found = nullptr;
      for (DWORD i = 0; i < p->cDrvOptItems; ++i)
        if (Keyword(p->pDrvOptItems[i]) == kw) found = &p->pDrvOptItems[i];
      ASSERT_NE(found, nullptr) << kw;
      EXPECT_EQ(found->HelpIndex, index) << kw;
      EXPECT_FALSE(found->Flags & OPTIF_HIDE) << kw;
    }
    // The model's Compression 1104 (0x450) has no bit 0: no compression slot.
    EXPECT_EQ(c.item[psui::kSlotCompression], psui::kNoItem);
    EXPECT_FALSE(c.newerDriver);
    // The item page shows none of the hidden items.
    EXPECT_TRUE(platui::SelectTab(sheet, 0));
    // The message returns the window of whichever page is current, so the tab has to be selected
    // first.
    HWND page = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
    std::vector<std::u16string> names;
    for (auto &i : platui::PageItems(page)) names.push_back(i.name);
    // Whole names are compared: "Color Control" must be gone while plain "Color" stays. The
    // failure label is the first three characters, narrowed.
    for (const char16_t *gone : {u"Color Control", u"Job Type", u"Staple", u"Scaling", u"Copy Count", u"Print Quality"})
      EXPECT_EQ(std::count(names.begin(), names.end(), gone), 0) << std::string(gone, gone + 3);
    for (const char16_t *shown : {u"Orientation", u"Pages per Sheet", u"Paper Type Check", u"Color"})
      EXPECT_EQ(std::count(names.begin(), names.end(), shown), 1);
    // What the page's window lists: the items left visible, in the driver's
    // order, with their selections.
    EXPECT_EQ(qxtest::ListRows(qxtest::ItemList(page)),
              (std::vector<std::u16string>{
                  u"Orientation: Portrait", u"Paper Source: Automatically Select", u"Color: Color", u"Duplex: Off",
                  u"TrueType Font: Substitute with Device Font", u"Paper Size: A4",
                  u"Image Color Management: ICM Disabled", u"ICM Intent: Pictures", u"Media Type: Plain Paper",
                  u"Halftoning: Auto Select", u"Pages per Sheet: 1", u"PostScript Output Option: Optimize for Speed",
                  u"Paper Type Check: Auto", u"Manual Feed Check: Off", u"Tray Switch: On", u"Paper Size Check: On",
                  u"Rotate Envelope: Off"}));
  });
  // The test write of printer data: refused through the host's own handle
  // (use access), made through a caller's handle with full access.
  DWORD type = 0, need = 0, value = 0;
  // Returns the status of reading the value; whether it exists is what matters, not its content.
  auto probe = [&](HANDLE h) {
    return GetPrinterDataW(h, const_cast<LPWSTR>(TEXT("W_TEST")), &type, reinterpret_cast<LPBYTE>(&value),
                           sizeof value, &need);
  };
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &h, nullptr));
  // This has to come before the run with the full-access handle. The sheet opened above has
  // already tried its write, and the value must still be absent.
  EXPECT_EQ(probe(h), DWORD(ERROR_FILE_NOT_FOUND));
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE admin = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &admin, &all));
  // The body is empty because opening the sheet is enough to cause the write. The plain handle
  // then finds the value.
  RunSheet([](HWND, psui::DocumentSheetContext &) {}, false, admin);
  EXPECT_EQ(probe(h), DWORD(ERROR_SUCCESS));
  ClosePrinter(admin);
  ClosePrinter(h);
}

TEST_F(PsDocumentItems, APpdWithoutAFeatureLeavesItsSlotEmptyAndUnwritten) {
  std::string ppd = ReadText(dir / "QXPS3500.PPD");
  std::ofstream(dir / "QXPS3500.PPD", std::ios::binary | std::ios::trunc) << WithoutFeature(ppd, "QEControl");
  // A model with job compression gets the compression slot.
  std::string cap = ReadText(dir / "QXPT.CAP");
  // Both strings are 16 characters long. 1104 is 0x450 and 1105 is 0x451, so the change sets bit
  // 0, the one that brings the compression slot. If the fixture's text changes, find gives npos
  // and replace throws.
  cap.replace(cap.find("Compression=1104"), 16, "Compression=1105");
  std::ofstream(dir / "QXPT.CAP", std::ios::binary | std::ios::trunc) << cap;
  AddPrinter();
  RunSheet([&](HWND, psui::DocumentSheetContext &c) {
    EXPECT_EQ(c.item[psui::kSlotControl], psui::kNoItem);
    // Index 0 is a real place in the item list, so an empty slot is recognised by kNoItem and not
    // by zero.
    EXPECT_EQ(c.item[psui::kSlotCompression], 0u);
    // A value is put into the empty slot to show that the write-back goes by the slot's item, not
    // by its value.
    c.value[psui::kSlotControl] = 2;
    ClearRecord();
    psui::ApplyPageSettings(c);
    std::vector<std::string> record = Record();
    EXPECT_EQ(Position(record, "QEControl="), -1);
    // Finding another feature proves the write-back ran; otherwise an empty record would satisfy
    // the check before it.
    EXPECT_GE(Position(record, "QESeparationorder="), 0);
  });
}

TEST_F(PsDocumentItems, HiddenPaperNamesAreExactAndAtMostTwelve) {
  // The leading line break ends a last line that may lack one. Counting from A6, n12 is the
  // twelfth name and Letter the thirteenth, so Letter falls past the limit. "a4" tests case and
  // "B5" tests a mere prefix of "B5 (JIS)".
  std::ofstream(dir / "QXPS3500.INI", std::ios::app)
      << "\r\n[Plg_Feature]\r\nHidePaperName=A6,B5 (JIS),a4,B5,n5,n6,n7,n8,n9,n10,n11,n12,Letter\r\n";
  AddPrinter();
  RunSheet([&](HWND sheet, psui::DocumentSheetContext &) {
    EXPECT_TRUE(platui::SelectTab(sheet, 0));
    HWND page = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
    std::vector<std::u16string> options;
    for (auto &i : platui::PageItems(page))
      if (i.name == u"Paper Size") options = i.options;
    // An empty list would pass the zero counts below without showing anything.
    ASSERT_FALSE(options.empty());
    EXPECT_EQ(std::count(options.begin(), options.end(), u"A6"), 0);
    EXPECT_EQ(std::count(options.begin(), options.end(), u"B5 (JIS)"), 0);
    // Other case, a name's prefix and a thirteenth name hide nothing.
    for (const char16_t *kept : {u"A4", u"Letter", u"A5", u"B4 (JIS)"})
      EXPECT_EQ(std::count(options.begin(), options.end(), kept), 1);
    // The total catches a paper that vanished without being named in the checks above.
    EXPECT_EQ(options.size(), 10u);
  });
}

TEST_F(PsDocumentItems, WriteBackOrderAndRefusedChanges) {
  AddPrinter();
  RunSheet([&](HWND, psui::DocumentSheetContext &c) {
    // Staple, punch: the output bin after them when both are 0, else before.
    struct Case {
      DWORD staple, punch;
      bool binFirst;
    } cases[] = {{0, 0, false}, {1, 0, true}, {0, 1, true}, {2, 1, true}};
    for (const Case &k : cases) {
      SCOPED_TRACE(testing::Message() << k.staple << "/" << k.punch);
      c.value[psui::kSlotStaple] = k.staple;
      c.value[psui::kSlotPunch] = k.punch;
      // Emptied in each round, so the positions below belong to this case alone.
      ClearRecord();
      psui::ApplyPageSettings(c);
      std::vector<std::string> r = Record();
      int bin = Position(r, "OutputBin="), staple = Position(r, "QEStaple="), punch = Position(r, "QEPunch=");
      // A missing line is -1 and would look like the earliest one, so presence is settled before
      // the order is compared.
      ASSERT_TRUE(bin >= 0 && staple >= 0 && punch >= 0);
      EXPECT_LT(staple, punch);
      // The bin stands before both or after both, never between. For 0/1 the order is bin, staple,
      // punch; for 0/0 it is staple, punch, bin.
      EXPECT_EQ(bin < staple, k.binFirst);
      EXPECT_EQ(bin > punch, !k.binFirst);
      // Without a finisher or punch unit the driver refuses: the page's value
      // is the item's previous selection again.
      EXPECT_EQ(c.value[psui::kSlotStaple], 0u);
      EXPECT_EQ(c.value[psui::kSlotPunch], 0u);
      if (k.staple) {
        // The record keeps the value that was attempted, even though the slot has already gone
        // back to 0.
        EXPECT_EQ(r[size_t(staple)], "QEStaple=" + std::to_string(k.staple) + " mode=1 refused");
      }
    }
    // Every slot is written in the driver's dependency order.
    ClearRecord();
    // The refusals left staple and punch at 0, so this run follows the 0/0 order, which is why
    // OutputBin stands after QEPunch in the list.
    psui::ApplyPageSettings(c);
    std::vector<std::string> r = Record();
    std::vector<std::string> order = {
        "QEControl=",   "QESeparationorder=", "QEOverPrint=",      "QEProcessMode=", "QEBlackSubstitution=",
        "QEAlwaysPrnHT=", "QEColorRenderStyle=", "QEColorRenderDict=", "QETargetColor=", "QETone=",
        "item5=",       "QEOutputMode=",     "item2=",         "QEJob_Type=",
        "item3=",       "QECollate=",         "item26=",           "QEHDDSpool=",    "QEDrumClean=",
        "QEHairLine=",  "QEStaple=",          "QEPunch=",          "OutputBin=",     "QEBindPosition=",
        "QEBlackSubGra=", "QEColorICMS=",     "QECMYKProfile=",    "QERGBProfile=",  "QECMYKInputProfile=",
        "QECMYKLinkProfile=", "QEOutProfile=", "QESimProfile=",    "QEPureBlack=",   "QEPreserveBlack=",
        "QEColorMatch=", "QEResolution=",     "QEImageSmoothing=", "QEScreenObo=",   "QETrapping=",
        "QEOverlay="};
    int last = -1;
    // Starting from -1 makes a missing entry fail as well, since its position is not greater than
    // -1.
    for (const std::string &o : order) {
      int at = Position(r, o);
      EXPECT_GT(at, last) << o;
      last = at;
    }
    EXPECT_EQ(Position(r, "item25="), -1);  // the output option only with overlay value 2
    // With each expected line found at a rising position, an equal count rules out further or
    // repeated writes.
    EXPECT_EQ(r.size(), order.size());
    EXPECT_EQ(Position(r, "QEHalftoneMode="), -1);  // kept, never written back
  });
}

TEST_F(PsDocumentItems, OverlayValueTwoAlsoSetsTheOutputOption) {
  AddPrinter();
  std::vector<BYTE> dm = RunSheet(
      [&](HWND, psui::DocumentSheetContext &c) {
        c.value[psui::kSlotOverlay] = 2;
        ClearRecord();
        psui::ApplyPageSettings(c);
        std::vector<std::string> r = Record();
        int overlay = Position(r, "QEOverlay=2"), output = Position(r, "item25=2 mode=1 ok");
        EXPECT_GE(overlay, 0);
        // The output option must follow the overlay directly and, by the next check, end the
        // record.
        EXPECT_EQ(output, overlay + 1);
        EXPECT_EQ(int(r.size()), output + 1);
      },
      true);
  // The public DEVMODEW takes 220 bytes, so this is byte 124 of the driver's part behind it.
  EXPECT_EQ(dm[344], 2);  // the driver's output option
}

TEST_F(PsDocumentItems, ApplyTakesPagesPerSheetAndOrientationIntoTheSection) {
  AddPrinter();
  std::vector<BYTE> dm = RunSheet(
      [&](HWND sheet, psui::DocumentSheetContext &) {
        EXPECT_TRUE(platui::SelectTab(sheet, 0));
        HWND page = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
        for (auto &i : platui::PageItems(page)) {
          if (i.name == u"Orientation") {
            EXPECT_TRUE(platui::SelectItemOption(page, i.index, 1));
          }
          if (i.name == u"Pages per Sheet") {
            EXPECT_TRUE(platui::SelectItemOption(page, i.index, 2));
          }
        }
      },
      true);
  // The plug-in's section is expected at 476, after 220 public bytes and 256 of the driver's. The
  // length is checked before the cast reads there.
  ASSERT_GE(dm.size(), 220u + 256u + sizeof(OemPrivateDevMode));
  auto *section = reinterpret_cast<OemPrivateDevMode *>(dm.data() + 220 + 256);
  // The codes equal the option indexes picked on the page: 2 for pages per sheet, 1 for
  // orientation.
  EXPECT_EQ(section->NupCode, 2);
  EXPECT_EQ(section->OrientationCode, 1);
  EXPECT_EQ(section->UiValue, 0);
}

TEST_F(PsDocumentItems, SupportPageOnlyFromAPlainLibraryBesideTheIni) {
  qxtest::PlaceSystemFile(QX_ASKMOD_FILE, (dir / "QXASK.DLL").string());
  AddPrinter();
  std::string original = ReadText(dir / "QXPT.CAP");
  // Without the fixture's own support keys.
  for (const char *key : {"AskQelURL=", "AskQelRES="}) {
    // The count reaches through the newline. Without one, npos + 1 wraps to 0 and 0 - at becomes a
    // huge count, so for a key past the start erase runs to the end of the text.
    size_t at = original.find(key);
    if (at != std::string::npos) original.erase(at, original.find('\n', at) + 1 - at);
  }
  // The first form leads back to the folder named 3, so the refusal is about the path in the name
  // and not about an absent file.
  for (const char *library : {"..\\3\\QXASK.DLL", "QXASK.DLL"}) {
    std::string cap = original;
    // Each round starts from the stripped text, so the first library's keys do not remain in the
    // second round's file.
    cap += std::string("AskQelURL=http://support.example/\r\nAskQelRES=") + library + "\r\n";
    std::ofstream(dir / "QXPT.CAP", std::ios::binary | std::ios::trunc) << cap;
    bool plain = std::string(library) == "QXASK.DLL";
    RunSheet([&](HWND sheet, psui::DocumentSheetContext &c) {
      HWND tabs = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0));
      EXPECT_EQ(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0), plain ? 4 : 3) << library;
      EXPECT_EQ(c.supportPage != nullptr, plain);
      if (plain) {
        // The support page is the last of four tabs, index 3.
        EXPECT_TRUE(platui::SelectTab(sheet, 3));
        HWND page = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
        // The page window must carry this very context object, not a copy, for its procedure to
        // work on the sheet's state.
        EXPECT_EQ(reinterpret_cast<psui::DocumentSheetContext *>(GetWindowLongPtrW(page, DWLP_USER)), &c);
        EXPECT_NE(GetDlgItem(page, 1001), nullptr);
      }
    });
  }
}

TEST_F(PsDocumentItems, CommonUIPropRefusesOtherModesAndPrintersWithoutThePluginIni) {
  auto *obj = new psui::UiPluginObject;
  OEMCUIPPARAM p{};
  p.cbSize = sizeof p;
  // Cleared first so that an error code left by an earlier call cannot pass for the one expected.
  SetLastError(0);
  EXPECT_EQ(obj->CommonUIProp(3, &p), E_FAIL);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  // A printer whose driver names no plug-in INI.
  qxtest::TestPrinter t = pstest::PsPrinter(TEXT("No INI"));
  // The list is a multi-string: the added zero and the string's own terminator form the double
  // zero that ends it.
  t.dependentFiles = std::basic_string<WCHAR>(TEXT("QXPT.CAP")) + WCHAR(0);
  HANDLE h = qxtest::AddTestPrinter(root(), t);
  ASSERT_NE(h, nullptr);
  p.hPrinter = h;
  EXPECT_EQ(obj->CommonUIProp(OEMCUIP_DOCPROP, &p), E_FAIL);
  // The structure started zeroed, so a null callback shows that the refusal came before one was
  // installed.
  EXPECT_EQ(p.OEMCUIPCallback, nullptr);
  ClosePrinter(h);
  // The object is reference counted, so it is given up through Release and not deleted.
  obj->Release();
}

} // namespace

// A whole PCL job: an application prints through a printer DC of the
// fixture family (the user-interface library's document events and the
// renderer's entries, as GDI calls them); the spooler writes the job to the
// printer's file port, where the test decodes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "installed_root.h"
#include "stream_decoder.h"

namespace {

using qxdecode::Item;

class PrintJobTest : public qxe2e::InstalledRootTest {
protected:
  void SetUp() override {
    InstalledRootTest::SetUp();
    printer_ = qxtestpage::kDefaultPrinter;
  }
  std::string Output() {
    std::u16string file = qxinstall::PrinterOutputFile(printer_);
    std::string relative = "PrinterOutput/" + std::string(printer_.begin(), printer_.end()) + ".prn";
    EXPECT_NE(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);
    return root().readFile(relative);
  }
  // The first item at or after `from` that matches, or items.size().
  template <class Match> static size_t Find(const std::vector<Item> &items, size_t from, Match match) {
    for (size_t i = from; i < items.size(); ++i)
      if (match(items[i])) return i;
    return items.size();
  }
  static bool IsFormFeed(const Item &item) {
    return item.kind == Item::Text && std::count(item.text.begin(), item.text.end(), 0x0C) > 0;
  }
  static bool IsPcl(const Item &item, const std::string &prefix, char letter) {
    return item.kind == Item::Pcl && item.pcl.prefix() == prefix && item.pcl.letter == letter;
  }
  static bool IsReset(const Item &item) { return item.kind == Item::Pcl && item.pcl.parameterized == 0 && item.pcl.letter == 'E'; }
  static bool IsPjl(const Item &item, const std::string &line) { return item.kind == Item::Pjl && item.pjl == line; }

  std::u16string printer_;
};

TEST_F(PrintJobTest, ThreePagesComeOutAsOneWholePclJob) {
  std::string log;
  ASSERT_EQ(qxtestpage::PrintTestPage(printer_, 3, log), 0u) << log;
  // The job left the queue.
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(printer_.data(), &h, nullptr));
  DWORD need = 0, count = 9;
  EnumJobsW(h, 0, 10, 1, nullptr, 0, &need, &count);
  EXPECT_EQ(count, 0u);
  ClosePrinter(h);

  std::string out = Output();
  ASSERT_FALSE(out.empty());
  std::vector<Item> items = qxdecode::Decode(out);
  const std::string dump = qxdecode::Describe(items);
  // Header: UEL, the PJL job, then PCL.
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items.front().kind, Item::Uel) << dump;
  size_t job = Find(items, 0, [](const Item &i) { return i.kind == Item::Pjl && i.pjl.rfind("@PJL JOB NAME = ", 0) == 0; });
  size_t enter = Find(items, 0, [](const Item &i) { return IsPjl(i, "@PJL ENTER LANGUAGE=PCL"); });
  ASSERT_LT(job, enter) << dump;
  ASSERT_LT(enter, items.size()) << dump;
  // The first page's set-up chooses the orientation; every page's set-up
  // ends with the HP-GL/2 scaling points of its picture frame, and the form
  // feed of its sheet follows.
  EXPECT_LT(Find(items, enter, [](const Item &i) { return IsPcl(i, "&l", 'O'); }), Find(items, enter, IsFormFeed))
      << dump;
  size_t at = enter;
  for (int page = 1; page <= 3; ++page) {
    size_t setup = Find(items, at, [](const Item &i) {
      return i.kind == Item::Hpgl && i.hpgl.mnemonic == "IP" && i.hpgl.params.size() == 4 &&
             i.hpgl.params[2] == "1016" && i.hpgl.params[3] == "1016";
    });
    size_t feed = Find(items, at, IsFormFeed);
    ASSERT_LT(setup, feed) << "page " << page << "\n" << dump;
    ASSERT_LT(feed, items.size()) << "page " << page << "\n" << dump;
    at = feed + 1;
  }
  EXPECT_EQ(Find(items, at, IsFormFeed), items.size()) << dump;
  // Trailer: printer reset, UEL, the PJL job end, UEL last.
  size_t reset = Find(items, at, IsReset);
  size_t uel = Find(items, reset, [](const Item &i) { return i.kind == Item::Uel; });
  size_t eoj = Find(items, uel, [](const Item &i) { return IsPjl(i, "@PJL EOJ NAME = \"End \""); });
  EXPECT_LT(reset, uel) << dump;
  EXPECT_LT(uel, eoj) << dump;
  EXPECT_LT(eoj, items.size()) << dump;
  EXPECT_EQ(items.back().kind, Item::Uel) << dump;
}

TEST_F(PrintJobTest, ACancelledPageEndsWithAPrinterResetAndTheJobStillGetsItsTrailer) {
  std::string log;
  HDC dc = qxtestpage::CreatePrinterDC(printer_, log);
  ASSERT_NE(dc, nullptr) << log;
  DOCINFOW doc{sizeof(DOCINFOW), u"Cancelled", nullptr, nullptr, 0};
  ASSERT_GT(StartDocW(dc, &doc), 0);
  ASSERT_GT(StartPage(dc), 0);
  // The engine asks the spooler about the job at the page end; this answer
  // makes the job look cancelled to the driver while its writes still work.
  PlatFailSpoolCall("GetJobW", 1, ERROR_INVALID_PARAMETER);
  EXPECT_LE(EndPage(dc), 0);
  PlatFailSpoolCall("GetJobW", 0, 0);
  EXPECT_GT(EndDoc(dc), 0);
  DeleteDC(dc);

  std::vector<Item> items = qxdecode::Decode(Output());
  const std::string dump = qxdecode::Describe(items);
  size_t reset = Find(items, 0, IsReset);
  ASSERT_LT(reset, items.size()) << dump;
  // The header's own reset comes after "ENTER LANGUAGE"; the cancel's comes
  // after the page's set-up.
  size_t enter = Find(items, 0, [](const Item &i) { return IsPjl(i, "@PJL ENTER LANGUAGE=PCL"); });
  if (enter == items.size()) {
    // No header in this build: the reset is all the page wrote.
    EXPECT_EQ(items.size(), 1u) << dump;
    return;
  }
  size_t setup = Find(items, enter, [](const Item &i) { return IsPcl(i, "&l", 'O'); });
  size_t cancel = Find(items, setup, IsReset);
  size_t eoj = Find(items, cancel, [](const Item &i) { return IsPjl(i, "@PJL EOJ NAME = \"End \""); });
  EXPECT_LT(cancel, eoj) << dump;
  EXPECT_LT(eoj, items.size()) << dump;
  EXPECT_EQ(items.back().kind, Item::Uel) << dump;
}

TEST_F(PrintJobTest, TestPageDrawsLinesShapesPatternsImagesAndText) {
  std::string log;
  ASSERT_EQ(qxtestpage::PrintTestPage(printer_, 1, log), 0u) << log;
  std::vector<Item> items = qxdecode::Decode(Output());
  const std::string dump = qxdecode::Describe(items);
  auto count = [&](auto match) { return std::count_if(items.begin(), items.end(), match); };
  auto hpgl = [](const char *mnemonic) {
    return [mnemonic](const Item &i) { return i.kind == Item::Hpgl && i.hpgl.mnemonic == mnemonic; };
  };
  // Lines and the curve are stroked paths; the shapes are polygons filled
  // and edged.
  EXPECT_GT(count(hpgl("PE")), 0) << dump;
  EXPECT_GT(count(hpgl("FP")) + count(hpgl("EP")), 0) << dump;
  // The hatch brush is downloaded as a PCL pattern and selected.
  size_t pattern = Find(items, 0, [](const Item &i) { return IsPcl(i, "*c", 'G'); });
  ASSERT_LT(pattern, items.size()) << dump;
  EXPECT_LT(Find(items, pattern, [](const Item &i) { return IsPcl(i, "*c", 'W'); }), items.size()) << dump;
  // The colour and the one-bit image are raster areas with rows.
  EXPECT_GE(count([](const Item &i) { return IsPcl(i, "*r", 'A'); }), 2) << dump;
  EXPECT_GE(count([](const Item &i) { return IsPcl(i, "*b", 'W'); }), 2) << dump;
  // The texts reach the printer as labels in its resident faces, placed
  // character by character (a blank is a move, not a label).
  std::string labels;
  for (const Item &i : items)
    if (i.kind == Item::Hpgl && i.hpgl.mnemonic == "LB") labels.append(i.hpgl.label.begin(), i.hpgl.label.end());
  for (const char *text : {"CGTimes17pt:thequickbrownfox", "Courieritalic11pt", "LetterGothic8pt", "Arotatedline"})
    EXPECT_NE(labels.find(text), std::string::npos) << text << "\n" << labels;
}

// The test page with TrueType text downloaded as outline fonts (DEVMODE
// asking for TrueType as outlines) or as bitmap fonts (the default).
TEST_F(PrintJobTest, TrueTypeTextOfTheTestPageIsDownloadedAsSoftFonts) {
  // dmTTOption 4 (TrueType as outlines) and 2 (as bitmaps).
  for (SHORT option : {SHORT(4), SHORT(2)}) {
    SCOPED_TRACE(option);
    std::string log;
    HDC dc = qxtestpage::CreatePrinterDC(printer_, log, [option](std::vector<BYTE> &dm) {
      auto *pub = reinterpret_cast<DEVMODEW *>(dm.data());
      pub->dmTTOption = option;
      pub->dmFields |= DM_TTOPTION;
    });
    ASSERT_NE(dc, nullptr) << log;
    DOCINFOW doc{sizeof(DOCINFOW), u"TrueType", nullptr, nullptr, 0};
    ASSERT_GT(StartDocW(dc, &doc), 0);
    ASSERT_GT(StartPage(dc), 0);
    qxtestpage::DrawTestPage(dc);
    ASSERT_GT(EndPage(dc), 0);
    ASSERT_GT(EndDoc(dc), 0);
    DeleteDC(dc);

    std::vector<Item> items = qxdecode::Decode(Output());
    std::vector<qxdecode::SoftFontDownload> fonts = qxdecode::ExtractSoftFonts(items);
    std::vector<std::string> names;
    for (const auto &f : fonts) names.push_back(f.header.fontName);
    for (const char *face : {"DejaVu Sans", "Liberation Serif", "Liberation Sans"})
      EXPECT_NE(std::find(names.begin(), names.end(), face), names.end()) << face;
    const bool outline = option == 4;
    size_t components = 0;
    for (const auto &f : fonts) {
      EXPECT_EQ(f.header.format, outline ? 15u : 20u) << f.header.fontName;
      for (const auto &c : f.characters) components += c.code == 65535;
    }
    // The accented letters of DejaVu and Liberation are composite glyphs.
    if (outline) {
      EXPECT_GE(components, 4u);
    }
    std::string labels;
    for (const Item &i : items)
      if (i.kind == Item::Hpgl && i.hpgl.mnemonic == "LB") labels.append(i.hpgl.label.begin(), i.hpgl.label.end());
    // Outline fonts print no blanks; bitmap fonts print them as glyphs.
    for (const char *text : {"DejaVu Sans: caf\xE9 \xE0 la cr\xE8me", "Liberation Serif: na\xEFve r\xE9sum\xE9",
                             "Liberation Sans bold: \xC9t\xE9"}) {
      std::string expected = text;
      if (outline) expected.erase(std::remove(expected.begin(), expected.end(), ' '), expected.end());
      EXPECT_NE(labels.find(expected), std::string::npos) << expected << "\n" << labels;
    }
    std::filesystem::remove(root().host("PrinterOutput/" + std::string(printer_.begin(), printer_.end()) + ".prn"));
  }
}

} // namespace

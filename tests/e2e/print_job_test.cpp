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
#include "test_printer.h"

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

  // The test page with the DEVMODE's dmTTOption set.
  void PrintWithTrueTypeOption(SHORT option) {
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
  }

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

// Each label of a job with the pen position it starts at and the text
// direction in force (the DI parameters as written; empty for none).
struct PlacedLabel {
  std::string text;
  double x = 0, y = 0;
  std::vector<std::string> direction;
};
std::vector<PlacedLabel> PlacedLabels(const std::vector<Item> &items) {
  std::vector<PlacedLabel> out;
  double x = 0, y = 0;
  std::vector<std::string> direction;
  for (const Item &i : items) {
    if (i.kind != Item::Hpgl) continue;
    const qxdecode::HpglCommand &c = i.hpgl;
    if ((c.mnemonic == "PU" || c.mnemonic == "PA" || c.mnemonic == "PD") && c.params.size() >= 2) {
      x = c.param(c.params.size() - 2);
      y = c.param(c.params.size() - 1);
    } else if (c.mnemonic == "DI") {
      direction = c.params;
    } else if (c.mnemonic == "LB") {
      out.push_back(PlacedLabel{std::string(c.label.begin(), c.label.end()), x, y, direction});
    }
  }
  return out;
}

// The labels that spell text one after the other (blanks left out when
// they print nothing), or none.
std::vector<PlacedLabel> LabelsSpelling(const std::vector<PlacedLabel> &labels, const std::string &text) {
  for (size_t i = 0; i < labels.size(); ++i) {
    std::string spelt;
    size_t j = i;
    while (j < labels.size() && spelt.size() < text.size() && text.compare(spelt.size(), labels[j].text.size(), labels[j].text) == 0)
      spelt += labels[j++].text;
    if (spelt == text) return std::vector<PlacedLabel>(labels.begin() + long(i), labels.begin() + long(j));
  }
  return {};
}

// The test page's turned lines: the resident face's line runs upward under
// a text direction of 90 degrees; the TrueType line at 45 degrees goes as
// turned glyph bitmaps placed along its baseline.
TEST_F(PrintJobTest, TurnedLinesOfTheTestPageRunAlongTheirBaselines) {
  std::string log;
  ASSERT_EQ(qxtestpage::PrintTestPage(printer_, 1, log), 0u) << log;
  std::vector<Item> items = qxdecode::Decode(Output());
  std::vector<PlacedLabel> labels = PlacedLabels(items);
  std::vector<PlacedLabel> up = LabelsSpelling(labels, "Arotatedline");
  ASSERT_EQ(up.size(), 12u);
  for (size_t i = 0; i < up.size(); ++i) {
    EXPECT_EQ(up[i].direction, (std::vector<std::string>{"0", "1"})) << up[i].text;
    EXPECT_EQ(up[i].x, up[0].x) << up[i].text;
    if (i) {
      EXPECT_GT(up[i].y, up[i - 1].y) << up[i].text;
    }
  }
  // Bitmap glyphs are turned already: no direction, positions on the diagonal.
  std::vector<PlacedLabel> slant = LabelsSpelling(labels, "Turned TrueType");
  ASSERT_EQ(slant.size(), 15u);
  for (size_t i = 1; i < slant.size(); ++i) {
    EXPECT_TRUE(slant[i].direction.empty()) << slant[i].text;
    double dx = slant[i].x - slant[i - 1].x, dy = slant[i].y - slant[i - 1].y;
    EXPECT_GT(dx, 0) << slant[i].text;
    EXPECT_NEAR(dx, dy, 2) << slant[i].text;
  }
}

// With TrueType as outlines, the 45-degree line goes as a bitmap soft font of
// turned glyphs unless the printer turns characters itself (printer data
// "CharRotate"): then as the outline font under a slanted text direction.
TEST_F(PrintJobTest, TurnedTrueTypeLineFollowsCharRotate) {
  for (DWORD charRotate : {DWORD(0), DWORD(1)}) {
    SCOPED_TRACE(charRotate);
    qxtest::BecomeAdministrator();
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterW(printer_.data(), &h, &all));
    ASSERT_EQ(SetPrinterDataW(h, const_cast<LPWSTR>(u"CharRotate"), REG_DWORD, reinterpret_cast<LPBYTE>(&charRotate),
                              sizeof charRotate),
              DWORD(ERROR_SUCCESS));
    ClosePrinter(h);
    ASSERT_NO_FATAL_FAILURE(PrintWithTrueTypeOption(4));

    std::vector<Item> items = qxdecode::Decode(Output());
    size_t bitmapFonts = 0;
    for (const auto &f : qxdecode::ExtractSoftFonts(items)) bitmapFonts += f.header.format == 20;
    std::vector<PlacedLabel> labels = PlacedLabels(items);
    std::vector<PlacedLabel> slant = LabelsSpelling(labels, charRotate ? "TurnedTrueType" : "Turned TrueType");
    ASSERT_FALSE(slant.empty()) << charRotate;
    if (charRotate == 0) {
      EXPECT_EQ(bitmapFonts, 1u);
      for (const auto &l : slant) EXPECT_TRUE(l.direction.empty()) << l.text;
    } else {
      EXPECT_EQ(bitmapFonts, 0u);
      for (const auto &l : slant) {
        ASSERT_EQ(l.direction.size(), 2u) << l.text;
        double run = std::stod(l.direction[0]), rise = std::stod(l.direction[1]);
        EXPECT_GT(run, 0) << l.text;
        EXPECT_NEAR(run, rise, 1e-3) << l.text;
        EXPECT_NE(l.direction[0].find('.'), std::string::npos) << l.direction[0];
      }
    }
    std::filesystem::remove(root().host("PrinterOutput/" + std::string(printer_.begin(), printer_.end()) + ".prn"));
  }
}

// The test page with TrueType text downloaded as outline fonts (DEVMODE
// asking for TrueType as outlines) or as bitmap fonts (the default).
TEST_F(PrintJobTest, TrueTypeTextOfTheTestPageIsDownloadedAsSoftFonts) {
  // dmTTOption 4 (TrueType as outlines) and 2 (as bitmaps).
  for (SHORT option : {SHORT(4), SHORT(2)}) {
    SCOPED_TRACE(option);
    ASSERT_NO_FATAL_FAILURE(PrintWithTrueTypeOption(option));

    std::vector<Item> items = qxdecode::Decode(Output());
    std::vector<qxdecode::SoftFontDownload> fonts = qxdecode::ExtractSoftFonts(items);
    std::vector<std::string> names;
    for (const auto &f : fonts) names.push_back(f.header.fontName);
    for (const char *face : {"DejaVu Sans", "Liberation Serif", "Liberation Sans"})
      EXPECT_NE(std::find(names.begin(), names.end(), face), names.end()) << face;
    const bool outline = option == 4;
    size_t components = 0;
    size_t turned = 0;  // the 45-degree line's font: turned bitmaps in either case
    for (const auto &f : fonts) {
      if (outline && f.header.format == 20 && turned++ == 0) continue;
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

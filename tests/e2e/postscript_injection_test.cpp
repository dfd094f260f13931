// The rendering plug-in's injections on the installed PostScript printer: a
// two-page job with a watermark and an overlay goes through the spooler to
// the file port, and Ghostscript renders its PostScript with the printer's
// procedure files the plug-in copied in.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ghostscript.h"
#include "installed_root.h"
#include "postscript_body.h"
#include "private_devmode.h"
#include "ps_ppd.h"
#include "ps_watermark.h"

namespace {

const WCHAR kPs[] = TEXT("Varnoth QX-C3500 PS");
const char kIni[] = "C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXPS3500.INI";

class PostScriptInjectionTest : public qxe2e::InstalledRootTest {
protected:
  // The printer's DEVMODE with the overlay in use and a red watermark of
  // upright bars at the centre (position 3).
  std::vector<BYTE> JobDevMode(BYTE firstPageOnly) {
    LONG size = DocumentPropertiesW(nullptr, nullptr, const_cast<LPWSTR>(kPs), nullptr, nullptr, 0);
    std::vector<BYTE> dm(size_t(size > 0 ? size : 1));
    EXPECT_EQ(DocumentPropertiesW(nullptr, nullptr, const_cast<LPWSTR>(kPs), reinterpret_cast<DEVMODEW *>(dm.data()),
                                  nullptr, DM_OUT_BUFFER),
              IDOK);
    if (dm.size() < 220 + 256 + kPrivateDevModeSize) {
      ADD_FAILURE() << "no plug-in section";
      return dm;
    }
    std::ifstream ppdFile(qxtest::SourceDir() + "/data/QXPS3500.PPD", std::ios::binary);
    pshost::Ppd ppd;
    EXPECT_TRUE(pshost::ParsePpd(std::string(std::istreambuf_iterator<char>(ppdFile), {}), ppd));
    int fi = ppd.Index("QEOverlay");
    EXPECT_GE(fi, 0);
    if (fi >= 0) dm[220 + 160 + size_t(fi)] = BYTE(ppd.features[size_t(fi)].Find("Use"));
    auto &s = *reinterpret_cast<OemPrivateDevMode *>(dm.data() + 220 + 256);
    qxtest::SetCentreWatermark(s, firstPageOnly);
    s.OverlayIds[0] = 0;
    return dm;
  }

  // Prints two empty pages; the PostScript that reached the port.
  std::string PrintTwoPages(const std::vector<BYTE> &dm) {
    std::string relative = "PrinterOutput/Varnoth QX-C3500 PS.prn";
    std::filesystem::remove(root().host(relative));
    HDC dc = CreateDCW(TEXT("WINSPOOL"), kPs, nullptr, reinterpret_cast<const DEVMODEW *>(dm.data()));
    EXPECT_NE(dc, nullptr);
    if (!dc) return {};
    DOCINFOW di{sizeof(DOCINFOW), TEXT("watermark"), nullptr, nullptr, 0};
    EXPECT_GT(StartDocW(dc, &di), 0);
    for (int page = 0; page < 2; ++page) {
      EXPECT_GT(StartPage(dc), 0);
      EXPECT_GT(EndPage(dc), 0);
    }
    EXPECT_GT(EndDoc(dc), 0);
    DeleteDC(dc);
    std::string why, body = qxe2e::PostScriptBody(root().readFile(relative), &why);
    EXPECT_NE(body, "") << why;
    return body;
  }
};

TEST_F(PostScriptInjectionTest, WatermarkAndOverlayReachThePrinter) {
  std::u16string ini(kIni, kIni + sizeof kIni - 1);
  ASSERT_TRUE(WritePrivateProfileStringW(TEXT("Overlay_Info 0"), TEXT("Form_Num"), TEXT("2"), ini.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringW(TEXT("Overlay_Info 0"), TEXT("Form_Name 0"), TEXT("LOGO"), ini.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringW(TEXT("Overlay_Info 0"), TEXT("Form_Name 1"), TEXT("A4 (x) def"), ini.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringW(TEXT("Overlay_Info 0"), TEXT("PageMode"), TEXT("1"), ini.c_str()));
  for (BYTE firstOnly : {0, 1}) {
    std::string ps = PrintTwoPages(JobDevMode(firstOnly));
    ASSERT_EQ(ps.rfind("%!PS-Adobe-3.0\n", 0), 0u) << ps.substr(0, 80);
    // The printer's procedures came in with the prolog, the form list with
    // the set-up.
    EXPECT_NE(ps.find("%%Title: DriverOps"), std::string::npos);
    EXPECT_NE(ps.find("/@QEFormDict 4 dict"), std::string::npos);
    EXPECT_NE(ps.find("\t\t\t/FormList [ /LOGO /A4xdef]\r\n\t\t\t/PageFlag 1\r\n"), std::string::npos);
    // After the job the printer holds the overlay and the stack is empty.
    std::string probe = "\nuserdict /@QEFormDict get begin FormNames length 2 ne {QEcheckfailed} if end\n";
    qxtest::GhostscriptRun gs = qxtest::RunGhostscript(ps + probe, 20);
    ASSERT_EQ(gs.status, 0) << gs.output;
    EXPECT_EQ(gs.error, "");
    EXPECT_EQ(gs.stackDepth, 0);
    ASSERT_EQ(gs.pages.size(), 2u);
    for (size_t page = 0; page < 2; ++page) {
      const auto &p = gs.pages[page];
      size_t red = 0;
      for (int y = p.height / 2 - 10; y < p.height / 2 + 10; ++y)
        for (int x = p.width / 4; x < p.width * 3 / 4; ++x) red += p.At(x, y) == 0xFF0000u;
      EXPECT_EQ(red > 20, page == 0 || !firstOnly) << "first page only " << int(firstOnly) << ", page " << page + 1;
      EXPECT_EQ(p.At(2, 2), 0xFFFFFFu);
      EXPECT_EQ(p.At(p.width - 3, p.height - 3), 0xFFFFFFu);
    }
  }
}

} // namespace

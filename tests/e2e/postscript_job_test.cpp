// The main job on the PostScript model: the installed package's PostScript
// printer (the driver host's modules with the user-interface plug-in) prints
// the test page, and Ghostscript renders what reached the port.
#include <gtest/gtest.h>

#include <string>

#include "ghostscript.h"
#include "installed_root.h"
#include "postscript_body.h"

namespace {

const std::u16string kPs = u"Varnoth QX-C3500 PS";

class PostScriptJobTest : public qxe2e::InstalledRootTest {};

TEST_F(PostScriptJobTest, TheTestPageRendersInGhostscript) {
  std::string log;
  ASSERT_EQ(qxtestpage::PrintTestPage(kPs, 1, log), 0u) << log;
  // The rendering plug-in puts a PJL header before the PostScript.
  std::string why, out = qxe2e::PostScriptBody(root().readFile("PrinterOutput/Varnoth QX-C3500 PS.prn"), &why);
  ASSERT_NE(out, "") << why;
  ASSERT_EQ(out.rfind("%!PS-Adobe-3.0\n", 0), 0u) << out.substr(0, 80);
  EXPECT_NE(out.find("%%Pages: 1"), std::string::npos);
  qxtest::GhostscriptRun gs = qxtest::RunGhostscript(out, 20);
  ASSERT_EQ(gs.status, 0) << gs.output;
  EXPECT_EQ(gs.stackDepth, 0);
  ASSERT_EQ(gs.pages.size(), 1u);
  // The page carries the test page's ink: colour where its shapes are.
  for (const auto &page : gs.pages) {
    size_t ink = 0, colour = 0;
    for (unsigned v : page.pixels) {
      ink += v != 0xFFFFFFu;
      unsigned r = v >> 16, g = v >> 8 & 0xFF, b = v & 0xFF;
      colour += (r > g + 60 || g > r + 60 || b > r + 60);
    }
    EXPECT_GT(ink, page.pixels.size() / 20);
    EXPECT_GT(colour, page.pixels.size() / 40);
  }
}

} // namespace

// The gallery command on one page of each deliverable: the pictures are
// written, listed with their titles, and show a window rather than a blank.
#include <gtest/gtest.h>
#include <fstream>
#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include "ghostscript.h"
#include "machine_root.h"
#include "run_program.h"

namespace {

bool Dark(unsigned rgb) { return ((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF) < 3 * 64; }

TEST(GalleryCommand, DrawsOnePageOfEachDeliverable) {
  qxtest::ScratchFolder out("qxgallery");
  qxtest::ProgramRun run = qxtest::RunProgram(
      "bash", {qxtest::SourceDir() + "/tools/gallery.sh", "--build-dir", qxtest::BuildDir(), "--out", out.path(),
               "--only", "PclGallery.DeviceSheet:PsGallery.DeviceSheet:SetupGallery.Pages"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  std::ifstream in(out.path() + "/index.html");
  std::stringstream html;
  html << in.rdbuf();
  const struct {
    const char *stem, *title;
    bool rows;  // text rows down the middle of the window (the item page's list)
  } shots[] = {{"pcl_device_1", "Printer Properties: ", false},
               {"ps_device_1", "Printer Properties: ", true},
               {"setup_1_language", "Language page", false},
               {"setup_5_menu", "Menu page", false}};
  for (const auto &s : shots) {
    SCOPED_TRACE(s.stem);
    EXPECT_NE(html.str().find(std::string("<img src=\"") + s.stem + ".png\""), std::string::npos);
    EXPECT_NE(html.str().find(std::string("<figcaption>") + s.title), std::string::npos);
    qxtest::GhostscriptRun::Page page;
    ASSERT_TRUE(qxtest::ReadPng(out.path() + "/" + s.stem + ".png", page));
    EXPECT_GE(page.width, 200);
    EXPECT_GE(page.height, 150);
    // A window with its frame, controls and text: several colours, none
    // covering nearly all of it, and dark ink (text, frames) drawn.
    std::map<unsigned, size_t> colours;
    size_t dark = 0;
    for (unsigned p : page.pixels) {
      ++colours[p];
      dark += Dark(p);
    }
    EXPECT_GE(colours.size(), 4u);
    size_t most = 0;
    for (const auto &c : colours) most = std::max(most, c.second);
    EXPECT_LT(most, page.pixels.size() * 95 / 100);
    EXPECT_GE(dark, 300u);
    if (s.rows) {
      // Lines with ink in the middle of the window, left of centre: the
      // rows' text, where an empty page is plain.
      size_t inked = 0;
      for (int y = page.height / 4; y < page.height * 3 / 4; ++y) {
        bool ink = false;
        for (int x = page.width / 10; x < page.width / 2 && !ink; ++x) ink = Dark(page.At(x, y));
        inked += ink;
      }
      EXPECT_GE(inked, size_t(page.height) / 6);
    }
  }
  EXPECT_NE(run.out.find("gallery: 7 pictures"), std::string::npos) << run.out;

  // A later run of a part keeps the other pictures and lists each picture
  // there once; one removed by hand leaves the index.
  std::filesystem::remove(out.path() + "/ps_device_1.png");
  run = qxtest::RunProgram("bash", {qxtest::SourceDir() + "/tools/gallery.sh", "--build-dir", qxtest::BuildDir(),
                                    "--out", out.path(), "--only", "SetupGallery.Pages"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("gallery: 6 pictures"), std::string::npos) << run.out;
  std::ifstream again(out.path() + "/index.html");
  std::stringstream index;
  index << again.rdbuf();
  EXPECT_NE(index.str().find("<img src=\"pcl_device_1.png\""), std::string::npos) << index.str();
  EXPECT_EQ(index.str().find("ps_device_1.png"), std::string::npos) << index.str();
  const std::string setup = "<img src=\"setup_5_menu.png\"";
  EXPECT_NE(index.str().find(setup), std::string::npos);
  EXPECT_EQ(index.str().find(setup), index.str().rfind(setup));
  EXPECT_LT(index.str().find("pcl_device_1.png"), index.str().find(setup));
}

} // namespace

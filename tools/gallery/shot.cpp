/*
 * Saves pictures of open windows and lists them in an index. Shoot does the writing for the other
 * two functions. ShootNextDialog defers it to a queued step, so it must be called before the
 * dialog opens, while ShootPages needs a sheet that is already open.
 */
#include "shot.h"
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace gallery {

void Shoot(HWND window, const std::string &group, const std::string &stem, const std::string &title) {
  const char *folder = std::getenv("QX_GALLERY_DIR");
  // A failed ASSERT leaves only this function, so a calling step still goes on to close its
  // window.
  ASSERT_TRUE(folder && *folder) << "QX_GALLERY_DIR names no folder";
  std::filesystem::create_directories(folder);
  const std::string png = std::string(folder) + "/" + stem + ".png";
  ASSERT_TRUE(platui::SavePng(window, png)) << "cannot write " << png;
  // Appended, since many tests add to one index, and reached only once the picture is saved.
  std::ofstream(std::string(folder) + "/index.tsv", std::ios::app) << group << '\t' << stem << '\t' << title << '\n';
}

void ShootNextDialog(const std::string &group, const std::string &stem, const std::string &title, INT close) {
  // Captured by copy, because the step runs after this function has returned.
  platui::OnDialog([=](HWND dialog) {
    Shoot(dialog, group, stem, title);
    platui::Press(dialog, close);
  });
}

void ShootPages(HWND sheet, const std::string &group, const std::string &stem, const std::string &titlePrefix) {
  HWND tabs = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0));
  ASSERT_NE(tabs, nullptr);
  const INT count = INT(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0));
  ASSERT_GT(count, 0);
  for (INT i = 0; i < count; ++i) {
    EXPECT_TRUE(platui::SelectTab(sheet, i));
    WCHAR text[128] = {};
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = 128;
    SendMessageW(tabs, TCM_GETITEMW, WPARAM(i), reinterpret_cast<LPARAM>(&item));
    std::string name;
    // Keeps the index plain ASCII: a tab named "Qualité" is listed as "Qualit?".
    for (const WCHAR *c = text; *c; ++c) name += *c < 0x80 ? char(*c) : '?';
    Shoot(sheet, group, stem + "_" + std::to_string(i + 1), titlePrefix + name);
  }
}

} // namespace gallery

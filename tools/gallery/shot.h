// The window gallery: each picture is a test of its deliverable's fixture
// that opens one page or dialog in its first state and writes it as a PNG
// file into the folder named by QX_GALLERY_DIR, with a line of the index.
#pragma once
#include <gtest/gtest.h>
#include <cstdio>
#include <functional>
#include <string>
#include "platform_control.h"
#include "platform_ui.h"

namespace gallery {

// Paints the window whole and writes it as <stem>.png into the gallery
// folder; adds "group<TAB>stem<TAB>title" to its index.tsv. A test failure
// when the folder is not set or the picture cannot be written.
void Shoot(HWND window, const std::string &group, const std::string &stem, const std::string &title);

// The next modal dialog or property sheet is shot as it opens, then closed
// with `close` (IDCANCEL unless given).
void ShootNextDialog(const std::string &group, const std::string &stem, const std::string &title,
                     INT close = IDCANCEL);

// Each page of a property sheet, selected in turn: stem_<n> for tab n,
// titled "<title prefix><tab title>".
void ShootPages(HWND sheet, const std::string &group, const std::string &stem, const std::string &titlePrefix);

// A fixture of the tests turned into the gallery's: labels in real fonts
// (the test font drawn with a real family), and what the windows asked of
// a user who is not there (message boxes no step answered) reported as
// notes rather than failures.
template <class Fixture>
class Gallery : public Fixture {
protected:
  void SetUp() override {
    Fixture::SetUp();
    PlatShowTestFontReal(TRUE);
  }
  void TearDown() override {
    for (const std::string &f : platui::TakeFailures()) std::fprintf(stderr, "note: %s\n", f.c_str());
    Fixture::TearDown();
  }
};

} // namespace gallery

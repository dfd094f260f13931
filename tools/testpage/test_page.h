// The built-in test page, printed the way an application prints: the
// printer's DEVMODE from DocumentPropertiesW, a printer DC, a document of
// pages through StartDocW, StartPage, EndPage and EndDoc.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "winapi.h"

namespace qxtestpage {

// The fixture model whose printer the main job prints on.
extern const char16_t kDefaultPrinter[];

// A printer DC with the DEVMODE the driver gives an application, changed by
// edit when given (as an application changes fields before CreateDCW); NULL
// after writing what failed to log.
using DevModeEdit = std::function<void(std::vector<BYTE> &devmode)>;
HDC CreatePrinterDC(const std::u16string &printer, std::string &log, const DevModeEdit &edit = {});

// Draws the test page on a started page: lines and a curve, filled shapes in
// solid colours and a hatch, a clipped fill, a colour and a one-bit image, and
// text in the printer's resident faces with a rotated line, and text in
// TrueType faces (DejaVu Sans, Liberation) downloaded as soft fonts, one
// line of them turned by 45 degrees.
void DrawTestPage(HDC dc);

// How the pages are laid on the sheets: N-up (2, 4, 6, 8, 9 or 16 pages a
// sheet side), a booklet, or a poster of 2, 4 or 9 sheets; and duplex.
struct Layout {
  bool named = false;    // a layout was asked for; else the printer's settings stay
  int nupChoice = 0;     // 0 one page a side, 1-6: 2, 4, 6, 8, 9, 16 pages
  bool booklet = false;
  int posterSheets = 0;  // 0 no poster, else 2, 4 or 9
  SHORT duplex = 0;      // 0 the printer's default, else DMDUP_SIMPLEX, _VERTICAL (long edge), _HORIZONTAL (short)
};
// Names of --layout ("1up", "2up", "4up", "6up", "8up", "9up", "16up",
// "booklet", "poster2", "poster4", "poster9") and of --duplex ("none",
// "long", "short"); false for any other name.
bool ParseLayout(const std::string &name, Layout &layout);
bool ParseDuplex(const std::string &name, Layout &layout);
// The DEVMODE change an application makes for the layout.
DevModeEdit LayoutEdit(const Layout &layout);
// Times the driver receives each page: once per poster sheet (what the print
// processor's replay of a poster page gives the driver), else once.
int SheetsPerPage(const Layout &layout);

// Prints the test page `pages` times as one document on the printer of the
// current machine root, with the layout, telling progress (when given) after
// each page. Returns 0, or the failing call's last error after writing what
// failed to log.
using Progress = std::function<void(int done, int total)>;
unsigned PrintTestPage(const std::u16string &printer, int pages, std::string &log, const Progress &progress = {},
                       const Layout &layout = {});

} // namespace qxtestpage

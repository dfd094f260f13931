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

// Prints the test page `pages` times as one document on the printer of the
// current machine root, telling progress (when given) after each page.
// Returns 0, or the failing call's last error after writing what failed to log.
using Progress = std::function<void(int done, int total)>;
unsigned PrintTestPage(const std::u16string &printer, int pages, std::string &log, const Progress &progress = {});

} // namespace qxtestpage

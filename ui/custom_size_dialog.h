// The custom paper size dialog (templates 1900 and 1901): width and length
// of a custom paper in millimetres or inches, and on 1901 whether it is an
// envelope. The Setup page passes a FreeSizeRequest and copies it back on IDOK.
#pragma once
#include "sheet_state.h"
#include "qx_system.h"

namespace qxpt {

// Internal record (never stored): the sheet pointer is 8 bytes here.
struct FreeSizeRequest {
  SHORT Width;     // 0.1 mm; out on IDOK
  SHORT Length;    // 0.1 mm; out on IDOK
  SHORT Envelope;  // 1 envelope; out on IDOK (template 1901 only)
  SHORT Unit;      // 0 millimetres, 1 inches; rewritten at every unit switch
  SheetState *Sheet;
};
static_assert(offsetof(FreeSizeRequest, Unit) == 6 && offsetof(FreeSizeRequest, Sheet) == 8);

constexpr INT kCustomSizeTemplate = 1900, kCustomSizeEnvelopeTemplate = 1901;

// Writes the model's custom-size limits into statics firstId (largest
// length), +1 (smallest length), +2 (largest width), +3 (smallest width):
// 0.1 mm with one decimal, or 0.01 inch with two when inch is nonzero.
void ShowSizeLimits(HWND window, INT firstId, INT inch, const SheetState *sheet);

} // namespace qxpt

// Dialog procedure of the custom paper size dialog; lParam of WM_INITDIALOG
// is the FreeSizeRequest.
QX_EXPORT INT_PTR CALLBACK DialogDm_FreeSize(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The bitmap control (window class QELBITMAP_CTL): a bitmap of a resource
// module with an optional caption, magenta as the transparent colour, an
// optional push-button behaviour and a colour-adjusted palette for previews.
#pragma once
#include "winapi.h"
#include "qx_system.h"

namespace qxpt {

// Private messages.
constexpr UINT BMM_SETBITMAP = 0x401;      // wParam module (0: lParam is a bitmap handle), lParam id
constexpr UINT BMM_GETBITMAP = 0x402;
constexpr UINT BMM_SETLATCH = 0x403;       // wParam latched, lParam nonzero repaints
constexpr UINT BMM_GETLATCH = 0x404;
constexpr UINT BMM_IDENTIFY = 0x405;
constexpr UINT BMM_SETINERT = 0x407;       // wParam inert, lParam nonzero repaints
constexpr UINT BMM_SETCOLORADJUST = 0x408; // lParam ColorAdjustSettings *

// Styles (low word of the window style).
constexpr DWORD BMS_TOP = 0x0001, BMS_VCENTER = 0x0002, BMS_BOTTOM = 0x0003;
constexpr DWORD BMS_LEFT = 0x0004, BMS_HCENTER = 0x0008, BMS_RIGHT = 0x000C;
constexpr DWORD BMS_TEXTABOVE = 0x0010, BMS_TEXTVCENTER = 0x0020, BMS_TEXTBELOW = 0x0030;
constexpr DWORD BMS_TEXTLEFT = 0x0040, BMS_TEXTHCENTER = 0x0080, BMS_TEXTRIGHT = 0x00C0;
constexpr DWORD BMS_PUSHBUTTON = 0x0100;
constexpr DWORD BMS_FACE = 0x0200;
constexpr DWORD BMS_FRAME = 0x0400;
constexpr DWORD BMS_FOCUSRECT = 0x0800;
constexpr DWORD BMS_INVERTLATCHED = 0x2000;
constexpr DWORD BMS_COLORADJUST = 0x4000;
constexpr DWORD BMS_NOTRANSPARENT = 0x8000;

// What the click notification carries in lParam instead of the window.
constexpr LPARAM kBitmapClickParam = 2;

struct ColorAdjustSettings {
  SHORT BrightnessRed, BrightnessGreen, BrightnessBlue; // -255..255 when used
  SHORT ContrastRed, ContrastGreen, ContrastBlue;       // -128..128 when used
  SHORT Saturation;                                     // added to the saturation percentage
};
static_assert(sizeof(ColorAdjustSettings) == 14);

// A channel x becomes (Mul x + Add) / 100.
struct ColorAdjustParams {
  SHORT MulRed, AddRed, MulGreen, AddGreen, MulBlue, AddBlue, Saturation;
};
static_assert(sizeof(ColorAdjustParams) == 14);

void ContrastToLinear(INT contrast, INT brightness, SHORT *mul, SHORT *add);
ColorAdjustParams BuildAdjustParams(const ColorAdjustSettings &settings);
// Hue 0..359, saturation 0..100 %, value 0..255.
void RgbToHsv(INT r, INT g, INT b, INT *hue, INT *saturation, INT *value);
void HsvToRgb(INT hue, INT saturation, INT value, INT *r, INT *g, INT *b);
// Adjusts count colour-table entries of source into target (the fourth
// byte of each entry is copied unchanged).
void AdjustPaletteColors(const RGBQUAD *source, RGBQUAD *target, int count, const ColorAdjustParams &params);

// Colour-table entries a packed DIB carries before its bits, masks
// included; -1 when the header is not one we can read.
int DibTableEntries(const BITMAPINFOHEADER *header);
// A bitmap resource, loaded only when its header, colour table and bits lie
// within the resource (RLE pictures refused); null otherwise. size, when
// given, receives the resource's size.
HGLOBAL LoadCheckedBitmap(HMODULE module, UINT id, DWORD *size);

} // namespace qxpt

// Window procedure of the class, exported by QXPT_UI.
QX_EXPORT LRESULT CALLBACK MemBmpWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

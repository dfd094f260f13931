// The bitmap control: layout, double-buffered painting with magenta as the
// transparent colour, the push-button states and the colour-adjusted palette.
#include "bitmap_control.h"
#include <cstring>
#include "library.h"

#ifndef TME_LEAVE
// These declarations stand in when the SDK headers in use do not supply them. The field order and
// sizes must match what the system's mouse-tracking call expects, and cbSize tells that call how
// large the structure is.
#define TME_LEAVE 0x00000002
typedef struct tagTRACKMOUSEEVENT {
  DWORD cbSize;
  DWORD dwFlags;
  HWND hwndTrack;
  DWORD dwHoverTime;
} TRACKMOUSEEVENT, *LPTRACKMOUSEEVENT;
#endif

namespace qxpt {

// ---- colour adjustment ------------------------------------------------------

void ContrastToLinear(INT k, INT b, SHORT *mul, SHORT *add) {
  // The results are in hundredths: Channel computes (mul * x + add) / 100. Contrast pivots on the
  // level 128, and k = 0 gives mul 100, add 0, which leaves a channel unchanged.
  k = k < -128 ? -128 : k > 128 ? 128 : k;
  b = b < -255 ? -255 : b > 255 ? 255 : b;
  SHORT m, a;
  // Negative contrast squeezes the range towards 128. For k = -64 and b = 0, mul is 50 and add is
  // 6400, so 0 becomes 64 and 255 becomes 191.
  if (k < 0) {
    m = SHORT((k + 128) * 100 / 128);
    a = SHORT(-100 * k);
  } else if (k == 128) {
    // Full contrast gets its own case because the formula below would divide by zero. Without
    // brightness, each input becomes 128.
    m = 0;
    a = 12800;
  } else {
    // Positive contrast steepens the line around 128. For k = 64, mul is 200 and add is -12800, so
    // 128 stays 128 while 64 drops to 0.
    m = SHORT(12800 / (128 - k));
    a = SHORT(-(m * k));
  }
  *mul = m;
  *add = SHORT(a + 100 * b);
}

ColorAdjustParams BuildAdjustParams(const ColorAdjustSettings &s) {
  ColorAdjustParams p{};
  ContrastToLinear(s.ContrastRed, s.BrightnessRed, &p.MulRed, &p.AddRed);
  ContrastToLinear(s.ContrastGreen, s.BrightnessGreen, &p.MulGreen, &p.AddGreen);
  ContrastToLinear(s.ContrastBlue, s.BrightnessBlue, &p.MulBlue, &p.AddBlue);
  // Saturation is passed on unclamped; AdjustPaletteColors limits the sum after adding it to each
  // colour's own saturation.
  p.Saturation = s.Saturation;
  return p;
}

// Takes channels of 0 to 255 and yields hue 0 to 359, saturation 0 to 100 and value 0 to 255, all
// in truncating integer arithmetic.
void RgbToHsv(INT r, INT g, INT b, INT *hue, INT *saturation, INT *value) {
  INT max = r > g ? r : g;
  max = b > max ? b : max;
  INT min = r < g ? r : g;
  min = b < min ? b : min;
  *value = max;
  // Black and greys have no hue, and leaving here also keeps max and d from being zero in the
  // divisions below.
  if (max == 0 || max == min) {
    *saturation = 0;
    *hue = 0;
    return;
  }
  INT d = max - min;
  *saturation = d * 100 / max;
  INT h = 0;
  // The offsets 360, 480 and 600 keep the hue from going negative before the single wrap below.
  // For (255, 0, 128) the red case gives -30 + 360 = 330. When two channels tie for the maximum,
  // both formulas reach the same hue, so the later assignment does no harm.
  if (r == max) h = (g - b) * 60 / d + 360;
  if (g == max) h = (b - r) * 60 / d + 480;
  if (b == max) h = (r - g) * 60 / d + 600;
  if (h >= 360) h -= 360;
  *hue = h;
}

// Inverse of RgbToHsv on the same ranges. Truncation makes the round trip slightly lossy: hue 330,
// saturation 100, value 255 comes back as (255, 0, 127), although the blue it was derived from was
// 128.
void HsvToRgb(INT h, INT s, INT v, INT *r, INT *g, INT *b) {
  if (h == 360) h = 0;
  INT sector = h / 60;
  // f is the position inside the 60-degree sector in hundredths. Hue 330 lies in sector 5 with f =
  // 550 - 500 = 50.
  INT f = h * 100 / 60 - 100 * sector;
  INT p = (100 - s) * v / 100;
  INT q = (100 - f * s / 100) * v / 100;
  INT t = (100 - (100 - f) * s / 100) * v / 100;
  switch (sector) {
  case 0: *r = v, *g = t, *b = p; break;
  case 1: *r = q, *g = v, *b = p; break;
  case 2: *r = p, *g = v, *b = t; break;
  case 3: *r = p, *g = q, *b = v; break;
  case 4: *r = t, *g = p, *b = v; break;
  default: *r = v, *g = p, *b = q; break;
  }
}

namespace {

// Clamps before narrowing to BYTE, because a plain cast would wrap. With mul 200 and add -12800,
// an input of 250 gives 372 and is stored as 255.
BYTE Channel(INT mul, INT add, INT x) {
  INT v = (mul * x + add) / 100;
  return BYTE(v < 0 ? 0 : v > 255 ? 255 : v);
}

} // namespace

// Saturation is applied first, then contrast and brightness for each channel. Each entry is read
// into locals before it is written, so source and target may be the same table.
void AdjustPaletteColors(const RGBQUAD *source, RGBQUAD *target, int count, const ColorAdjustParams &params) {
  for (int i = 0; i < count; ++i) {
    INT r = source[i].rgbRed, g = source[i].rgbGreen, b = source[i].rgbBlue;
    // Skipping the HSV round trip when there is nothing to change avoids its rounding losses.
    if (params.Saturation != 0) {
      INT h, s, v;
      RgbToHsv(r, g, b, &h, &s, &v);
      INT s2 = s + params.Saturation;
      if (s2 > 100) s2 = 100;
      // With no saturation left the colour becomes a grey at its own brightest channel, and the
      // hue no longer matters.
      if (s2 <= 0) r = g = b = v;
      else HsvToRgb(h, s2, v, &r, &g, &b);
    }
    target[i].rgbReserved = source[i].rgbReserved;
    target[i].rgbRed = Channel(params.MulRed, params.AddRed, r);
    target[i].rgbGreen = Channel(params.MulGreen, params.AddGreen, g);
    target[i].rgbBlue = Channel(params.MulBlue, params.AddBlue, b);
  }
}

// ---- checked packed DIBs -------------------------------------------------------

// Colour-table entries a packed DIB carries before its bits, masks included;
// -1 when the header is not one we can read.
int DibTableEntries(const BITMAPINFOHEADER *h) {
  // A negative height is accepted since it marks a top-down bitmap, but the width must be
  // positive. Larger header versions pass because biSize is tested only as a minimum.
  if (h->biSize < sizeof(BITMAPINFOHEADER) || h->biWidth <= 0 || h->biHeight == 0 || h->biPlanes != 1) return -1;
  int bits = h->biBitCount;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return -1;
  DWORD used = h->biClrUsed;
  // Zero means a full table, and an excessive count is cut down to full. An 8-bit image with 0
  // gives 256 entries; a 4-bit image claiming 200 gives 16.
  if (bits <= 8 && (used == 0 || used > (1u << bits))) used = 1u << bits;
  // Above 8 bits a table is optional; the cap also keeps the conversion to int below in range.
  if (bits > 8 && used > 256) return -1;
  // With the basic header, the three bit-field masks follow it as separate DWORDs and are counted
  // as entries. Larger headers hold the masks inside biSize, so counting them again would misplace
  // the bits.
  int masks = h->biCompression == BI_BITFIELDS && h->biSize == sizeof(BITMAPINFOHEADER) ? 3 : 0;
  return int(used) + masks;
}

// Returns a handle whose header, table and pixels have been measured against the resource size, or
// null. The caller owns the handle, which ReleasePicture later gives back through FreeResource.
HGLOBAL LoadCheckedBitmap(HMODULE module, UINT id, DWORD *size) {
  HRSRC found = module ? FindResourceW(module, MAKEINTRESOURCEW(id), RT_BITMAP) : nullptr;
  if (!found) return nullptr;
  DWORD bytes = SizeofResource(module, found);
  HGLOBAL loaded = LoadResource(module, found);
  if (!loaded) return nullptr;
  const auto *h = static_cast<const BITMAPINFOHEADER *>(LockResource(loaded));
  // The size test must precede DibTableEntries, which reads header fields without knowing how many
  // bytes exist.
  bool good = h && bytes >= sizeof(BITMAPINFOHEADER);
  if (good) {
    int entries = DibTableEntries(h);
    // Rows are padded to whole DWORDs: 5 pixels at 24 bits are 120 bits, giving (120 + 31) / 32 *
    // 4 = 16 bytes. The 64-bit arithmetic keeps large dimensions from wrapping and passing the
    // size test. A bad width yields a meaningless stride here, but entries is then -1 and rejects
    // the bitmap.
    ULONGLONG stride = (ULONGLONG(h->biWidth) * h->biBitCount + 31) / 32 * 4;
    // The height is widened before it is negated, because the lowest 32-bit value has no positive
    // counterpart in 32 bits.
    ULONGLONG rows = ULONGLONG(h->biHeight < 0 ? -LONGLONG(h->biHeight) : h->biHeight);
    // Run-length compressed images are refused because their data size does not follow from stride
    // times rows.
    good = entries >= 0 && h->biCompression != BI_RLE8 && h->biCompression != BI_RLE4 &&
           ULONGLONG(h->biSize) + ULONGLONG(entries) * 4 + stride * rows <= bytes;
  }
  if (!good) {
    FreeResource(loaded);
    return nullptr;
  }
  if (size) *size = bytes;
  return loaded;
}

namespace {

// ---- state ------------------------------------------------------------------

struct BitmapControlState {
  HANDLE Picture;      // resource memory with a module, else a bitmap handle
  // Cached window style. WM_CREATE sets it and each WM_PAINT refreshes it; layout and the other
  // handlers use the cached value.
  DWORD Style;
  INT Latched;
  INT Inert;
  INT Focused;
  // Pressed is the look and follows the pointer in and out of HitRect during a drag. ButtonDown
  // records that the press began on this control and stays set while the pointer is outside.
  INT Pressed;
  INT ButtonDown;
  // The picture box after clipping to the client area. The caption is not part of it, so clicks on
  // the caption alone do not count.
  RECT HitRect;
  // First picture pixel to draw, non-zero when a placed picture overflows the top or left margin.
  INT SourceX, SourceY;
  INT PictureX, PictureY, PictureHeight, PictureWidth;
  RECT FaceRect;
  RECT FrameRect;
  RECT CaptionClip;
  RECT FocusRect;
  INT CaptionX, CaptionY;
  HMODULE Module;
  LPARAM ResourceId;
  HPALETTE Palette;
  // Read only while BuildAdjustedPalette runs, so these settings must be in place before
  // BMM_SETBITMAP to affect the picture that it loads.
  ColorAdjustSettings Adjust;
  HTHEME Theme;
  INT Hot;
  DWORD PictureBytes;  // size of the resource
};

// Includes the terminating null, so at most 63 characters are measured and drawn.
constexpr int kCaptionChars = 64;
constexpr COLORREF kTransparent = RGB(255, 0, 255);

using OpenThemeFn = HTHEME(WINAPI *)(HWND, LPCWSTR);
using CloseThemeFn = HRESULT(WINAPI *)(HTHEME);
using DrawThemeFn = HRESULT(WINAPI *)(HTHEME, HDC, INT, INT, LPCRECT, LPCRECT);
using TrackMouseFn = BOOL(WINAPI *)(LPTRACKMOUSEEVENT);

// A bound entry point as the function type it has.
template <class Fn> Fn Entry(ThemeEntry which) {
  // A null entry stays null through both casts, which is why callers test the result before
  // calling it.
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetThemeEntry(which)));
}

HTHEME OpenButtonTheme(HWND window) {
  auto open = Entry<OpenThemeFn>(kThemeOpen);
  return open ? open(window, TEXT("Button")) : nullptr;
}

void CloseTheme(HTHEME theme) {
  auto close = Entry<CloseThemeFn>(kThemeClose);
  if (theme && close) close(theme);
}

// The packed DIB of the picture when it is a checked resource, else null.
const BITMAPINFOHEADER *ResourceHeader(const BitmapControlState *s) {
  // Without a module, Picture is a GDI bitmap handle and not memory that can be locked, so both
  // fields decide here.
  if (!s->Module || !s->Picture) return nullptr;
  return static_cast<const BITMAPINFOHEADER *>(LockResource(s->Picture));
}

SIZE PictureSize(const BitmapControlState *s) {
  if (const BITMAPINFOHEADER *h = ResourceHeader(s))
    return SIZE{h->biWidth, h->biHeight < 0 ? -h->biHeight : h->biHeight};
  BITMAP bm{};
  if (!s->Module && s->Picture && GetObjectW(s->Picture, sizeof bm, &bm)) return SIZE{bm.bmWidth, bm.bmHeight};
  // With no usable picture a small nominal size keeps the layout arithmetic going.
  return SIZE{2, 2};
}

// Module decides how Picture is freed, so this must run before Module is replaced, as
// BMM_SETBITMAP does. It deletes plain bitmap handles too: whoever passes one to the control gives
// up ownership.
void ReleasePicture(BitmapControlState *s) {
  if (s->Picture) {
    if (s->Module) FreeResource(s->Picture);
    else DeleteObject(s->Picture);
  }
  if (s->Palette) DeleteObject(s->Palette);
  s->Picture = nullptr;
  s->Palette = nullptr;
  s->PictureBytes = 0;
}

// ---- palette ------------------------------------------------------------------

void BuildAdjustedPalette(BitmapControlState *s) {
  const BITMAPINFOHEADER *h = ResourceHeader(s);
  if (!h) {
    FreeResource(s->Picture);
    s->Picture = nullptr;
    return;
  }
  // Bitmaps of more than 8 bits per pixel are drawn from their pixels
  // alone; a table they may carry is not read as a palette.
  if (h->biBitCount > 8) return;
  const int full = 1 << h->biBitCount;
  // The clamping leaves n no larger than the table size DibTableEntries accounted for when the
  // resource was loaded, so the copy below stays within the measured bytes.
  int n = h->biClrUsed & 0xFFFF ? int(h->biClrUsed & 0xFFFF) : full;
  if (n > full) n = full;
  const auto *table = reinterpret_cast<const RGBQUAD *>(reinterpret_cast<const BYTE *>(h) + h->biSize);
  auto *work = static_cast<RGBQUAD *>(LocalAlloc(LPTR, sizeof(RGBQUAD) * size_t(n)));
  if (!work) return;
  std::memcpy(work, table, sizeof(RGBQUAD) * size_t(n));
  // The adjusted colours go into the work copy; the resource's own table is left untouched.
  if (s->Style & BMS_COLORADJUST) AdjustPaletteColors(table, work, n, BuildAdjustParams(s->Adjust));
  auto *lp = static_cast<LOGPALETTE *>(LocalAlloc(LPTR, sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * size_t(n)));
  if (lp) {
    lp->palVersion = 0x300;
    lp->palNumEntries = WORD(n);
    for (int i = 0; i < n; ++i)
      lp->palPalEntry[i] = PALETTEENTRY{work[i].rgbRed, work[i].rgbGreen, work[i].rgbBlue, 0};
    // If this or an allocation fails, Palette stays null and ResourceBitmap draws with the table
    // in the resource.
    s->Palette = CreatePalette(lp);
    LocalFree(lp);
  }
  LocalFree(work);
}

// Loads the resource and keeps it only when its header and bits lie
// within the resource.
void LoadPictureResource(BitmapControlState *s) {
  DWORD bytes = 0;
  HGLOBAL loaded = LoadCheckedBitmap(s->Module, LOWORD(s->ResourceId), &bytes);
  // Picture is already null here because ReleasePicture ran first, so a rejected resource leaves
  // the control without a picture and PaintBitmapControl skips that step.
  if (!loaded) return;
  s->Picture = loaded;
  s->PictureBytes = bytes;
  BuildAdjustedPalette(s);
}

// ---- layout -------------------------------------------------------------------

int Margin(DWORD style) { return (style & BMS_FACE ? 2 : 0) + (style & BMS_FRAME ? 1 : 0); }

// The control uses its parent's font. A null reply means the parent uses the system font, and the
// DC then keeps the font it already has.
HFONT ParentFont(HWND window) {
  return reinterpret_cast<HFONT>(SendMessageW(GetParent(window), WM_GETFONT, 0, 0));
}

// Places a box of extent e and a caption of extent te on one axis.
// placement 0 fill, 1 near, 2 centre, 3 far; caption 0 none, 1 before, 2 centred, 3 after.
void PlaceAxis(int lo, int hi, int m, int e, int placement, int caption, int te, int *boxLo, int *boxHi, int *capLo,
               int *capHi) {
  // Here m is the margin kept free at each end. Near, far and fill measure from zero, which suits
  // the client rectangle passed in. An extent larger than the room gives a box that sticks out;
  // LayoutBitmapControl clips it afterwards.
  switch (placement) {
  case 0: *boxLo = m, *boxHi = hi - m; break;
  case 1: *boxLo = m, *boxHi = m + e; break;
  case 2: *boxLo = (hi - lo - e) / 2, *boxHi = *boxLo + e; break;
  default: *boxHi = hi - m, *boxLo = *boxHi - e; break;
  }
  *capLo = *capHi = 0;
  if (caption == 1) {
    // A near box must make way for a caption before it. With m = 2, e = 16 and te = 40 the caption
    // takes 2 to 42 and the box moves to 43 to 59, leaving a one-pixel gap.
    if (placement == 1) {
      *boxLo += te + 1;
      *boxHi += te + 1;
      *capLo = m;
    } else {
      *capLo = *boxLo - te - 1;
    }
    *capHi = *capLo + te;
  } else if (caption == 2) {
    *capLo = *boxLo + (*boxHi - te - *boxLo) / 2;
    *capHi = *capLo + te;
  } else if (caption == 3) {
    // The mirror case: a far box moves back for a caption after it. With hi = 100, m = 2, e = 16
    // and te = 40, the caption takes 58 to 98 and the box 41 to 57.
    if (placement == 3) {
      *capHi = hi - m;
      *capLo = *capHi - te;
      *boxLo -= te + 1;
      *boxHi -= te + 1;
    } else {
      *capLo = *boxHi + 1;
      *capHi = *capLo + te;
    }
  }
}

// Derives the rectangles and offsets that painting and hit testing rely on from the style, client
// size, picture size and caption. It must run again after the picture changes, since PaintPicture
// uses the cached box.
void LayoutBitmapControl(HWND window, BitmapControlState *s) {
  RECT client{};
  GetClientRect(window, &client);
  const DWORD style = s->Style;
  const int m = Margin(style);
  SIZE size = PictureSize(s);

  SIZE text{0, 0};
  if (style & 0xF0) {
    WCHAR caption[kCaptionChars];
    int length = GetWindowTextW(window, caption, kCaptionChars);
    if (HDC dc = GetDC(window)) {
      HGDIOBJ old = SelectObject(dc, ParentFont(window));
      GetTextExtentPoint32W(dc, caption, length, &text);
      SelectObject(dc, old);
      ReleaseDC(window, dc);
    }
  }
  RECT box{}, cap{};
  // The low style byte holds four two-bit fields: vertical and horizontal picture placement, then
  // vertical and horizontal caption placement. For example, 0x9A centres the picture on both axes
  // and puts the caption above it, centred horizontally.
  PlaceAxis(client.top, client.bottom, m, size.cy, int(style & 3), int(style >> 4 & 3), text.cy, reinterpret_cast<int *>(&box.top),
            reinterpret_cast<int *>(&box.bottom), reinterpret_cast<int *>(&cap.top), reinterpret_cast<int *>(&cap.bottom));
  PlaceAxis(client.left, client.right, m, size.cx, int(style >> 2 & 3), int(style >> 6 & 3), text.cx,
            reinterpret_cast<int *>(&box.left), reinterpret_cast<int *>(&box.right), reinterpret_cast<int *>(&cap.left),
            reinterpret_cast<int *>(&cap.right));

  s->SourceX = s->SourceY = 0;
  const bool placed = (style & 0x000F) != 0;
  // Clipping the near side must also advance the source, or the wrong part would show. A centred
  // picture 100 high in a client 60 high with margin 2 starts at -20, so SourceY becomes 22 and
  // the box runs from 2 to 58.
  if (box.top < m) {
    if (placed) s->SourceY = m - box.top;
    box.top = m;
  }
  if (box.bottom > client.bottom - m) box.bottom = client.bottom - m;
  if (box.left < m) {
    if (placed) s->SourceX = m - box.left;
    box.left = m;
  }
  if (box.right > client.right - m) box.right = client.right - m;

  s->HitRect = box;
  s->PictureX = box.left;
  s->PictureY = box.top;
  s->PictureWidth = box.right - box.left;
  s->PictureHeight = box.bottom - box.top;
  SetRectEmpty(&s->FaceRect);
  SetRectEmpty(&s->FrameRect);
  SetRectEmpty(&s->FocusRect);
  if (style & BMS_FACE) {
    s->FaceRect = box;
    InflateRect(&s->FaceRect, 2, 2);
  }
  // Inflating by the whole margin puts the frame outside the face: 3 pixels out with both styles,
  // 1 pixel with the frame alone.
  if (style & BMS_FRAME) {
    s->FrameRect = box;
    InflateRect(&s->FrameRect, m, m);
  }
  if (style & BMS_FOCUSRECT) {
    s->FocusRect = box;
    InflateRect(&s->FocusRect, -1, -1);
  }
  s->CaptionX = cap.left;
  s->CaptionY = cap.top;
  // The caption may extend beyond the client area or into the border, so drawing is limited to the
  // part inside the margins.
  RECT inner = client;
  InflateRect(&inner, -m, -m);
  if (!IntersectRect(&s->CaptionClip, &cap, &inner)) SetRectEmpty(&s->CaptionClip);
}

// ---- painting -----------------------------------------------------------------

void Line(HDC dc, COLORREF colour, int x0, int y0, int x1, int y1, int x2, int y2) {
  HPEN pen = CreatePen(PS_SOLID, 1, colour);
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
  LineTo(dc, x2, y2);
  // The pen must be deselected before it can be deleted.
  SelectObject(dc, old);
  DeleteObject(pen);
}

// Top-left and bottom-right edges of a rectangle.
void Edges(HDC dc, const RECT &r, COLORREF topLeft, COLORREF bottomRight) {
  // LineTo leaves out its end point, so the lines aim one pixel past the last one wanted: r.right
  // here and r.top - 1 below.
  Line(dc, topLeft, r.left, r.bottom - 1, r.left, r.top, r.right, r.top);
  Line(dc, bottomRight, r.left, r.bottom - 1, r.right - 1, r.bottom - 1, r.right - 1, r.top - 1);
}

void PaintClassicFace(HDC dc, const BitmapControlState *s) {
  const COLORREF face = GetSysColor(COLOR_BTNFACE), light = GetSysColor(COLOR_BTNHIGHLIGHT),
                 shadow = GetSysColor(COLOR_BTNSHADOW), frame = GetSysColor(COLOR_WINDOWFRAME);
  static const WORD kChecker[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
  HBITMAP pattern = CreateBitmap(8, 8, 1, 1, kChecker);
  HBRUSH brush = pattern ? CreatePatternBrush(pattern) : nullptr;
  if (brush) {
    // A monochrome pattern brush takes the text colour for 0 bits and the background colour for 1
    // bits. Unlatched, both are the face colour and the checker vanishes; latched, it becomes a
    // dither of face and highlight.
    COLORREF oldText = SetTextColor(dc, face);
    COLORREF oldBk = SetBkColor(dc, s->Latched ? light : face);
    FillRect(dc, &s->FaceRect, brush);
    SetTextColor(dc, oldText);
    SetBkColor(dc, oldBk);
    DeleteObject(brush);
  }
  // Deleting a pattern brush does not delete its bitmap, so that is done separately.
  if (pattern) DeleteObject(pattern);

  RECT outer = s->FaceRect, inner = s->FaceRect;
  InflateRect(&inner, -1, -1);
  const bool sunken = s->Latched || s->Pressed;
  if (s->Style & BMS_FRAME) {
    if (sunken) {
      Line(dc, shadow, outer.left, outer.bottom - 1, outer.left, outer.top, outer.right, outer.top);
    } else {
      Edges(dc, outer, light, shadow);
      Line(dc, shadow, inner.left, inner.bottom - 1, inner.right - 1, inner.bottom - 1, inner.right - 1, inner.top - 1);
    }
  } else if (sunken) {
    Edges(dc, outer, shadow, light);
    Edges(dc, inner, frame, face);
  } else {
    Edges(dc, outer, face, frame);
    Edges(dc, inner, light, shadow);
  }
}

void PaintThemedFace(HDC dc, const BitmapControlState *s) {
  auto draw = Entry<DrawThemeFn>(kThemeBackground);
  if (!draw) return;
  // The values are the theme's push-button states: 1 normal, 2 hot, 3 pressed, 4 disabled. The
  // order matters: a press wins over hover, and hover wins over the latch, so a latched button
  // looks pressed only while it is not hot.
  int state = 1;
  if (s->Pressed) state = 3;
  else if (s->Hot && !s->Inert) state = 2;
  else if (s->Inert) state = s->Latched ? 3 : 4;
  else state = s->Latched ? 3 : 1;
  draw(s->Theme, dc, 1 /* BP_PUSHBUTTON */, state, &s->FaceRect, nullptr);
}

// A device bitmap of the resource, its colour table replaced by the palette.
HBITMAP ResourceBitmap(HDC dc, const BitmapControlState *s) {
  const BITMAPINFOHEADER *h = ResourceHeader(s);
  if (!h) return nullptr;
  auto *copy = static_cast<BYTE *>(LocalAlloc(LMEM_FIXED, s->PictureBytes));
  if (!copy) return nullptr;
  std::memcpy(copy, h, s->PictureBytes);
  auto *info = reinterpret_cast<BITMAPINFO *>(copy);
  if (s->Palette) {
    int n = GetPaletteEntries(s->Palette, 0, 0, nullptr);
    auto *table = reinterpret_cast<RGBQUAD *>(copy + info->bmiHeader.biSize);
    for (int i = 0; i < n; ++i) {
      PALETTEENTRY e{};
      GetPaletteEntries(s->Palette, UINT(i), 1, &e);
      table[i] = RGBQUAD{e.peBlue, e.peGreen, e.peRed, table[i].rgbReserved};
    }
  }
  // The pixels start after the header, table and any masks. An 8-bit image with a 40-byte header
  // and 256 colours has them at 40 + 1024 = 1064.
  const BYTE *bits = copy + info->bmiHeader.biSize + size_t(DibTableEntries(&info->bmiHeader)) * 4;
  HBITMAP bitmap = CreateDIBitmap(dc, &info->bmiHeader, CBM_INIT, bits, info, DIB_RGB_COLORS);
  LocalFree(copy);
  return bitmap;
}

void PaintPicture(HDC mem, HDC screen, const BitmapControlState *s) {
  HBITMAP owned = s->Module ? ResourceBitmap(screen, s) : nullptr;
  HBITMAP picture = s->Module ? owned : static_cast<HBITMAP>(s->Picture);
  if (!picture) return;
  BITMAP bm{};
  GetObjectW(picture, sizeof bm, &bm);
  // A one-bit picture serves as its own mask, so the mask and colour surfaces below are made only
  // for colour pictures.
  const bool mono = bm.bmPlanes == 1 && bm.bmBitsPixel == 1;
  const int w = bm.bmWidth, h = bm.bmHeight;

  HDC picDC = CreateCompatibleDC(screen);
  HGDIOBJ oldPic = SelectObject(picDC, picture);
  HDC maskDC = nullptr, colorDC = nullptr;
  HBITMAP mask = nullptr, colour = nullptr;
  HGDIOBJ oldMask = nullptr, oldColour = nullptr;
  if (!mono) {
    mask = CreateBitmap(w, h, 1, 1, nullptr);
    colour = CreateCompatibleBitmap(screen, w, h);
    maskDC = CreateCompatibleDC(screen);
    colorDC = CreateCompatibleDC(screen);
    oldMask = SelectObject(maskDC, mask);
    oldColour = SelectObject(colorDC, colour);
    // A blit from colour to monochrome writes 1 where the source equals its background colour and
    // 0 elsewhere. The mask therefore holds 1 for magenta pixels and 0 for the picture.
    SetBkColor(picDC, kTransparent);
    BitBlt(maskDC, 0, 0, w, h, picDC, 0, 0, SRCCOPY);
    BitBlt(colorDC, 0, 0, w, h, picDC, 0, 0, SRCCOPY);
    SetBkColor(colorDC, RGB(255, 255, 255));
    SetTextColor(colorDC, RGB(0, 0, 0));
    // Blitting the mask to a colour surface turns its 1 bits white and its 0 bits black. OR-ing
    // that in makes the transparent pixels white and leaves the others as they were, which the
    // SRCAND step below depends on.
    BitBlt(colorDC, 0, 0, w, h, maskDC, 0, 0, SRCPAINT);
    // For the inert look the mask is rebuilt with white as the background colour, so white parts
    // of the picture drop out of the silhouette along with the transparent ones.
    if (s->Inert) BitBlt(maskDC, 0, 0, w, h, colorDC, 0, 0, SRCCOPY);
  }
  HDC shape = mono ? picDC : maskDC;

  RECT box{s->PictureX, s->PictureY, s->PictureX + s->PictureWidth, s->PictureY + s->PictureHeight};
  RECT shifted = box;
  // A pushed picture moves one pixel right and down. Trimming the far edges by one keeps it inside
  // the original box.
  if ((s->Style & BMS_PUSHBUTTON) && (s->Latched || s->Pressed)) {
    OffsetRect(&shifted, 1, 1);
    shifted.right -= 1;
    shifted.bottom -= 1;
  }
  SetBkColor(mem, RGB(255, 255, 255));
  SetTextColor(mem, RGB(0, 0, 0));
  constexpr DWORD kPaintWhereBlack = 0xB8074A; // P where S is 0, D where S is 1
  // The inert picture is an embossed silhouette: the highlight goes first, one pixel down and
  // right, and the grey shape covers all but its edge. Swapping the two would put the highlight on
  // top.
  if (s->Inert) {
    HBRUSH light = CreateSolidBrush(GetSysColor(COLOR_BTNHIGHLIGHT));
    HGDIOBJ oldBrush = SelectObject(mem, light);
    BitBlt(mem, box.left + 1, box.top + 1, s->PictureWidth - 1, s->PictureHeight - 1, shape, s->SourceX, s->SourceY,
           kPaintWhereBlack);
    HBRUSH grey = CreateSolidBrush(GetSysColor(COLOR_GRAYTEXT));
    SelectObject(mem, grey);
    BitBlt(mem, box.left, box.top, s->PictureWidth, s->PictureHeight, shape, s->SourceX, s->SourceY, kPaintWhereBlack);
    SelectObject(mem, oldBrush);
    DeleteObject(light);
    DeleteObject(grey);
  } else if (!mono && !(s->Style & BMS_NOTRANSPARENT)) {
    const int sw = shifted.right - shifted.left, sh = shifted.bottom - shifted.top;
    // MERGEPAINT turns the destination white where the mask is 0 and leaves it alone where the
    // mask is 1. SRCAND then puts the picture into the white area, while the white transparent
    // pixels preserve the background.
    BitBlt(mem, shifted.left, shifted.top, sw, sh, maskDC, s->SourceX, s->SourceY, MERGEPAINT);
    BitBlt(mem, shifted.left, shifted.top, sw, sh, colorDC, s->SourceX, s->SourceY, SRCAND);
  } else {
    BitBlt(mem, shifted.left, shifted.top, shifted.right - shifted.left, shifted.bottom - shifted.top, picDC,
           s->SourceX, s->SourceY, SRCCOPY);
  }
  if ((s->Style & BMS_FOCUSRECT) && !s->Inert && s->Focused) DrawFocusRect(mem, &s->FocusRect);
  if ((s->Style & BMS_INVERTLATCHED) && s->Latched)
    BitBlt(mem, box.left, box.top, s->PictureWidth, s->PictureHeight, shape, s->SourceX, s->SourceY, 0x990066);

  // The original objects go back first, because a bitmap still selected into a DC cannot be
  // deleted.
  if (maskDC) {
    SelectObject(maskDC, oldMask);
    SelectObject(colorDC, oldColour);
    DeleteDC(maskDC);
    DeleteDC(colorDC);
    DeleteObject(mask);
    DeleteObject(colour);
  }
  SelectObject(picDC, oldPic);
  DeleteDC(picDC);
  // Only the bitmap built from the resource is temporary. A handle held in Picture belongs to the
  // state and must survive painting.
  if (owned) DeleteObject(owned);
}

void PaintCaption(HWND window, HDC mem, const BitmapControlState *s) {
  WCHAR caption[kCaptionChars];
  int length = GetWindowTextW(window, caption, kCaptionChars);
  HGDIOBJ old = SelectObject(mem, ParentFont(window));
  SetTextColor(mem, RGB(0, 0, 0));
  SetBkColor(mem, RGB(255, 255, 255));
  // The background mode set by PaintBitmapControl is opaque, so the text gets a white backing, cut
  // to CaptionClip.
  ExtTextOutW(mem, s->CaptionX, s->CaptionY, ETO_CLIPPED, &s->CaptionClip, caption, UINT(length), nullptr);
  SelectObject(mem, old);
}

void PaintBitmapControl(HWND window, HDC dc, const BitmapControlState *s) {
  RECT client{};
  GetClientRect(window, &client);
  HDC mem = CreateCompatibleDC(dc);
  HBITMAP surface = CreateCompatibleBitmap(dc, client.right, client.bottom);
  if (!mem || !surface) {
    if (mem) DeleteDC(mem);
    if (surface) DeleteObject(surface);
    return;
  }
  HGDIOBJ oldSurface = SelectObject(mem, surface);
  // The off-screen surface starts with what is already on screen, so transparent areas show the
  // background beneath. That background must therefore be erased or repainted by the parent before
  // a redraw.
  BitBlt(mem, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
  SetBkMode(mem, OPAQUE);

  if (s->Theme && IsThemeBound()) PaintThemedFace(mem, s);
  else if (s->Style & BMS_FACE) PaintClassicFace(mem, s);
  if (s->Style & BMS_FRAME) {
    HBRUSH frame = CreateSolidBrush(GetSysColor(COLOR_WINDOWFRAME));
    FrameRect(mem, &s->FrameRect, frame);
    DeleteObject(frame);
  }
  HPALETTE oldPalette = nullptr;
  // The palette is selected before the picture is drawn, and into the target before the final
  // copy, so both DCs map colours alike.
  if (s->Palette) {
    oldPalette = SelectPalette(mem, s->Palette, FALSE);
    RealizePalette(mem);
  }
  if (s->Picture) {
    PaintPicture(mem, dc, s);
    if (s->Style & 0x30) PaintCaption(window, mem, s);
  }
  HPALETTE oldTarget = nullptr;
  if (s->Palette) {
    oldTarget = SelectPalette(dc, s->Palette, FALSE);
    RealizePalette(dc);
  }
  BitBlt(dc, 0, 0, client.right, client.bottom, mem, 0, 0, SRCCOPY);
  // The palette must leave both DCs, since ReleasePicture may later delete it.
  if (s->Palette) {
    SelectPalette(dc, oldTarget, FALSE);
    SelectPalette(mem, oldPalette, FALSE);
  }
  SelectObject(mem, oldSurface);
  DeleteObject(surface);
  DeleteDC(mem);
}

// Invalidates the parent's area under the control and repaints it at once.
void RepaintUnder(HWND window, BOOL erase) {
  HWND parent = GetParent(window);
  RECT r{};
  GetWindowRect(window, &r);
  // A null source window means screen coordinates; the two points of the rectangle are converted
  // to the parent's client area.
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT *>(&r), 2);
  RedrawWindow(parent, &r, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW | (erase ? RDW_ERASE : 0));
}

void InvalidateBitmapControl(HWND window, const BitmapControlState *s) {
  // A control with a face covers its own background and can simply be invalidated. Without one,
  // the parent has to redraw beneath it first, or the old picture would be copied back from the
  // screen. Either way the repaint happens before this returns.
  if (s->Style & BMS_FACE) {
    RECT face = s->FaceRect;
    InflateRect(&face, -1, -1);
    InvalidateRect(window, s->Theme ? &face : nullptr, TRUE);
    UpdateWindow(window);
  } else {
    RepaintUnder(window, TRUE);
  }
}

void SendClick(HWND window) {
  SendMessageW(GetParent(window), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(window), 0), kBitmapClickParam);
}

// The coordinates are extracted as signed values, since a captured mouse can report positions left
// of or above the client area.
bool Inside(const RECT &r, LPARAM lParam) { return PtInRect(&r, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}); }

// Handles a message with the locked state; false: default processing.
bool HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, BitmapControlState *s, LRESULT *result) {
  const bool button = (s->Style & BMS_PUSHBUTTON) != 0;
  switch (message) {
  case WM_CREATE:
    s->Style = DWORD(reinterpret_cast<const CREATESTRUCTW *>(lParam)->style);
    LayoutBitmapControl(window, s);
    if (IsThemeBound()) s->Theme = OpenButtonTheme(window);
    return true;
  case WM_PAINT: {
    // Style bits may have changed since the last message, so they are read afresh. The layout is
    // not recomputed here.
    s->Style = DWORD(GetWindowLongW(window, GWL_STYLE));
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    if (dc) PaintBitmapControl(window, dc, s);
    EndPaint(window, &ps);
    return true;
  }
  case BMM_SETBITMAP:
    // The old picture is freed while Module still describes it; only then may the new module be
    // stored.
    ReleasePicture(s);
    s->Module = reinterpret_cast<HMODULE>(wParam);
    s->ResourceId = lParam;
    if (s->Module) LoadPictureResource(s);
    else s->Picture = reinterpret_cast<HANDLE>(lParam);
    LayoutBitmapControl(window, s);
    InvalidateBitmapControl(window, s);
    return true;
  case BMM_GETBITMAP:
    *result = reinterpret_cast<LRESULT>(s->Picture);
    return true;
  case BMM_SETLATCH:
  case BMM_SETINERT:
    (message == BMM_SETLATCH ? s->Latched : s->Inert) = INT(wParam);
    // The sender decides through lParam whether to repaint now, so several changes can be made
    // with one redraw.
    if (lParam) InvalidateBitmapControl(window, s);
    return true;
  case BMM_GETLATCH:
    *result = s->Latched;
    return true;
  case BMM_IDENTIFY:
    *result = 1;
    return true;
  case BMM_SETCOLORADJUST:
    if (lParam) std::memcpy(&s->Adjust, reinterpret_cast<const void *>(lParam), sizeof s->Adjust);
    InvalidateBitmapControl(window, s);
    return true;
  case WM_SETFOCUS:
    if (button && !s->Inert) {
      s->Focused = 1;
      RepaintUnder(window, FALSE);
    }
    return true;
  case WM_KILLFOCUS:
    if (button && !s->Inert) {
      s->Focused = 0;
      if (s->Style & BMS_FOCUSRECT) InvalidateBitmapControl(window, s);
    }
    // Cleared even for an inert control, so that a button release arriving after the focus is lost
    // cannot complete a click.
    s->Pressed = s->ButtonDown = 0;
    return true;
  case WM_LBUTTONDOWN:
    if (button && !s->Inert && Inside(s->HitRect, lParam)) {
      // The flags are set before SetFocus because WM_SETFOCUS repaints at once and should already
      // show the pressed look.
      s->Focused = s->ButtonDown = s->Pressed = 1;
      if (GetFocus() == window) InvalidateBitmapControl(window, s);
      else SetFocus(window);
      // Capture keeps move and release messages coming here when the pointer leaves the window.
      SetCapture(window);
    }
    return true;
  case WM_MOUSEMOVE: {
    // The old values are kept so that only a real change of look causes a repaint.
    const INT pressed = s->Pressed, hot = s->Hot;
    if (button && s->ButtonDown && s->Focused && !s->Inert) s->Pressed = Inside(s->HitRect, lParam) ? 1 : 0;
    auto track = Entry<TrackMouseFn>(kTrackMouse);
    if (button && !s->Hot && !s->Inert && track) {
      // A leave request yields one WM_MOUSELEAVE and then expires. Hot stops further requests
      // until that message clears it.
      TRACKMOUSEEVENT request{sizeof(TRACKMOUSEEVENT), TME_LEAVE, window, 0};
      track(&request);
      s->Hot = 1;
    }
    if (pressed != s->Pressed || hot != s->Hot) InvalidateBitmapControl(window, s);
    return true;
  }
  case WM_LBUTTONUP:
    if ((button || s->Focused) && !s->Inert) {
      ReleaseCapture();
      // A click needs a press that began here and a release inside HitRect. It is sent before
      // Pressed is cleared, so the button still counts as pressed while the parent handles the
      // command.
      if (Inside(s->HitRect, lParam) && s->Focused && s->ButtonDown) SendClick(window);
      s->Pressed = 0;
      InvalidateBitmapControl(window, s);
    }
    s->ButtonDown = 0;
    return true;
  case WM_KEYUP:
    // The space bar clicks on release, so holding it down does not repeat the command.
    if (button && !s->Inert && wParam == VK_SPACE) {
      SendClick(window);
      InvalidateBitmapControl(window, s);
    }
    return true;
  case WM_MOUSELEAVE:
    s->Hot = 0;
    InvalidateBitmapControl(window, s);
    return true;
  case WM_QUERYNEWPALETTE: {
    *result = 0;
    if (!s->Palette) return true;
    HDC dc = GetDC(window);
    if (!dc) return true;
    HPALETTE old = SelectPalette(dc, s->Palette, FALSE);
    UINT realised = RealizePalette(dc);
    SelectPalette(dc, old, FALSE);
    ReleaseDC(window, dc);
    // A non-zero count means that system palette entries changed, so the picture must be drawn
    // again with the new mapping.
    if (realised) InvalidateRect(window, nullptr, TRUE);
    *result = LRESULT(realised);
    return true;
  }
  case WM_THEMECHANGED: {
    if (!IsThemeBound()) return false;
    HTHEME old = s->Theme;
    CloseTheme(old);
    s->Theme = OpenButtonTheme(window);
    // A new layout is made only if there was no theme before or there is none now.
    if (!old || !s->Theme) LayoutBitmapControl(window, s);
    *result = 0;
    return true;
  }
  default:
    return false;
  }
}

} // namespace

} // namespace qxpt

using namespace qxpt;

LRESULT CALLBACK MemBmpWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    // GHND zeroes the block, so each handle starts null and each flag off. The window class must
    // reserve extra bytes for one pointer at offset 0, where the handle is kept. Returning FALSE
    // on failure cancels the window's creation.
    HGLOBAL block = GlobalAlloc(GHND, sizeof(BitmapControlState));
    if (!block) return FALSE;
    SetWindowLongPtrW(window, 0, reinterpret_cast<LONG_PTR>(block));
    return DefWindowProcW(window, message, wParam, lParam);
  }
  auto block = reinterpret_cast<HGLOBAL>(GetWindowLongPtrW(window, 0));
  // The last message a window receives, so the state is freed here. The slot is cleared so that
  // nothing can reach the freed block through it.
  if (message == WM_NCDESTROY) {
    if (auto *s = block ? static_cast<BitmapControlState *>(GlobalLock(block)) : nullptr) {
      ReleasePicture(s);
      CloseTheme(s->Theme);
      GlobalUnlock(block);
    }
    if (block) GlobalFree(block);
    SetWindowLongPtrW(window, 0, 0);
    return DefWindowProcW(window, message, wParam, lParam);
  }
  // Handlers cause nested calls, such as WM_PAINT from UpdateWindow or WM_SETFOCUS from SetFocus.
  // The lock is counted, so each call pairs its own lock and unlock while the block stays in place
  // for the outer one.
  auto *s = block ? static_cast<BitmapControlState *>(GlobalLock(block)) : nullptr;
  // Messages that arrive before WM_NCCREATE has stored a block get default processing.
  if (!s) return DefWindowProcW(window, message, wParam, lParam);
  LRESULT result = 0;
  bool handled = HandleMessage(window, message, wParam, lParam, s, &result);
  GlobalUnlock(block);
  return handled ? result : DefWindowProcW(window, message, wParam, lParam);
}

// Device contexts: creation, object selection, attributes, coordinate
// mapping, saved states, device capabilities, clipping and palettes.
#include "gdi_internal.h"
#include <cmath>
#include <cstring>

namespace plat::gdi {
namespace {
// Read only by ScreenCaps, whose result is copied into a DC at creation. A change therefore leaves
// the caps of existing DCs as they are, and of memory DCs made compatible with them.
int g_screenBpp = 32;
ResetHook g_resetScreen([] { g_screenBpp = 32; });

// The remaining fields keep the defaults of Caps. Only a depth of 8 or less makes this a palette
// device.
Caps ScreenCaps() {
  Caps c;
  c.bitsPixel = g_screenBpp;
  c.palette = g_screenBpp <= 8;
  c.sizePalette = c.palette ? 256 : 0;
  return c;
}

// Gives a new state its default objects as shared references. It sets no bitmap:
// CreateCompatibleDC adds one itself, while a surface DC draws on its surface.
void InitState(DCState &s) {
  s.pen = std::static_pointer_cast<Pen>(Lookup(GetStockObject(BLACK_PEN)));
  s.brush = std::static_pointer_cast<Brush>(Lookup(GetStockObject(WHITE_BRUSH)));
  s.font = std::static_pointer_cast<Font>(Lookup(GetStockObject(SYSTEM_FONT)));
  s.palette = DefaultPalette();
}

// Clears the mark only if it names this DC, so a bitmap that is by now selected in another DC
// keeps its owner.
void Deselect(DC &dc, const BitmapPtr &b) {
  if (b && b->selectedIn == &dc) b->selectedIn = nullptr;
}

// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
LONG Round(double v) { return (LONG)std::lround(v); }

// Makes both axes scale alike by shrinking the viewport extent of the axis with the larger scale,
// keeping the signs. Window 100x100 with viewport 200x-50 has scales 2 and 0.5, so the viewport
// becomes 50x-50. The result replaces the stored extent, and must be worked out again whenever
// either extent changes.
void FixIsotropic(DCState &s) {
  if (s.mapMode != MM_ISOTROPIC || s.wExt.cx == 0 || s.wExt.cy == 0) return;
  double sx = std::abs(double(s.vExt.cx) / s.wExt.cx), sy = std::abs(double(s.vExt.cy) / s.wExt.cy);
  double k = std::min(sx, sy);
  s.vExt.cx = (s.vExt.cx < 0 ? -1 : 1) * Round(k * std::abs(s.wExt.cx));
  s.vExt.cy = (s.vExt.cy < 0 ? -1 : 1) * Round(k * std::abs(s.wExt.cy));
}

// Sets one DC attribute and returns the one before (err for a bad DC).
template <class T> T Exchange(HDC hdc, T DCState::*field, T v, T err) {
  auto dc = DCFrom(hdc);
  if (!dc) return err;
  T old = dc->st.*field;
  dc->st.*field = v;
  return old;
}
template <class T> T Read(HDC hdc, T DCState::*field, T err) {
  auto dc = DCFrom(hdc);
  return dc ? dc->st.*field : err;
}

// One bitmap, made on first use and shared by the display DCs from CreateDCW, so what is drawn
// through one can be read through another. It is 32 bits deep whatever depth g_screenBpp reports.
BitmapPtr ScreenSurface() {
  static BitmapPtr screen = [] {
    auto b = MakeBitmap(1280, 1024, 32, false);
    return b;
  }();
  return screen;
}
} // namespace

// The usual way from handle to DC. The returned reference keeps the DC alive during the call, and
// the error code is set here, so callers need only return their own failure value.
DCPtr DCFrom(HDC hdc) {
  auto d = LookupAs<DC>(hdc, OBJ_DC);
  if (!d) SetLastError(ERROR_INVALID_HANDLE);
  return d;
}

// Makes a DC that draws on a part of a shared surface. `origin` is the surface pixel of device
// point 0,0, and `visible` is given relative to that origin. The type OBJ_DC makes SelectObject
// refuse bitmaps for it.
HDC MakeSurfaceDC(BitmapPtr surface, POINT origin, const RECT &visible, const Caps &caps) {
  auto dc = std::make_shared<DC>();
  dc->type = OBJ_DC;
  dc->caps = caps;
  InitState(dc->st);
  dc->surface = std::move(surface);
  dc->origin = origin;
  dc->visible = Rgn::FromRect(visible.left, visible.top, visible.right, visible.bottom);
  return (HDC)Register(dc);
}

// Moves or resizes the view of an existing DC without touching its state. A clip region the
// application selected stays as it is and, being relative to the origin, moves along.
void SetSurfaceDCView(HDC hdc, POINT origin, const RECT &visible) {
  if (auto dc = DCFrom(hdc)) {
    dc->origin = origin;
    dc->visible = Rgn::FromRect(visible.left, visible.top, visible.right, visible.bottom);
  }
}

POINT ToDevice(const DCState &s, int x, int y) {
  PointF p = ToDeviceF(s, x, y);
  return POINT{Round(p.x), Round(p.y)};
}

// Subtracts the window origin, scales by viewport over window extent, then adds the viewport
// origin. With window origin 100, extents 1000 and 500 and viewport origin 10, x 300 gives 200 *
// 500 / 1000 + 10 = 110. The window extents must not be 0 outside MM_TEXT, which ignores the
// extents.
PointF ToDeviceF(const DCState &s, double x, double y) {
  if (s.mapMode == MM_TEXT) return PointF{x - s.wOrg.x + s.vOrg.x, y - s.wOrg.y + s.vOrg.y};
  return PointF{(x - s.wOrg.x) * s.vExt.cx / double(s.wExt.cx) + s.vOrg.x,
                (y - s.wOrg.y) * s.vExt.cy / double(s.wExt.cy) + s.vOrg.y};
}

// Inverse of ToDevice, but not exact once pixels were rounded: with window extent 1000, viewport
// extent 500 and origins 0, logical 301 maps to pixel 151, which maps back to 302.
POINT ToLogical(const DCState &s, int x, int y) {
  if (s.mapMode == MM_TEXT) return POINT{x - s.vOrg.x + s.wOrg.x, y - s.vOrg.y + s.wOrg.y};
  return POINT{Round((x - s.vOrg.x) * double(s.wExt.cx) / s.vExt.cx) + s.wOrg.x,
               Round((y - s.vOrg.y) * double(s.wExt.cy) / s.vExt.cy) + s.wOrg.y};
}

// Scales a length, not a position: origins play no part and a flipped axis does not change the
// sign of v.
double ScaleX(const DCState &s, double v) {
  return s.mapMode == MM_TEXT ? v : v * std::abs(double(s.vExt.cx) / s.wExt.cx);
}
double ScaleY(const DCState &s, double v) {
  return s.mapMode == MM_TEXT ? v : v * std::abs(double(s.vExt.cy) / s.wExt.cy);
}

// Sorts the mapped corners, because an axis that runs the other way swaps top and bottom, or left
// and right.
RECT ToDeviceRect(const DCState &s, int l, int t, int r, int b) {
  POINT a = ToDevice(s, l, t), c = ToDevice(s, r, b);
  return RECT{std::min(a.x, c.x), std::min(a.y, c.y), std::max(a.x, c.x), std::max(a.y, c.y)};
}

// Works out where drawing may go, in device coordinates relative to the DC's origin. On a surface
// that is the visible region cut to the surface: origin 100,50 on 1280x1024 gives bounds from
// -100,-50 to 1180,974. A memory DC starts from its whole bitmap. The selected clip can only
// narrow this. Without a target the canvas comes back with a null bm.
Canvas MakeCanvas(DC &dc) {
  Canvas c;
  c.bm = dc.Target();
  if (!c.bm) return c;
  if (dc.surface) {
    c.org = dc.origin;
    Rgn bounds = Rgn::FromRect(-dc.origin.x, -dc.origin.y, c.bm->width - dc.origin.x, c.bm->height - dc.origin.y);
    c.clip = dc.visible ? Rgn::Combine(*dc.visible, bounds, RGN_AND) : bounds;
  } else {
    c.clip = Rgn::FromRect(0, 0, c.bm->width, c.bm->height);
  }
  if (dc.st.clip) c.clip = Rgn::Combine(c.clip, *dc.st.clip, RGN_AND);
  return c;
}

COLORREF ResolveColor(const DC &dc, COLORREF c) {
  // A high byte of 1 marks a PALETTEINDEX colour, so 0x01000003 is entry 3 of the selected
  // palette; an index past the end takes entry 0. Other colours just lose their high byte, which
  // turns a PALETTERGB value into its plain RGB.
  if ((c >> 24) == 1) {
    WORD i = WORD(c & 0xFFFF);
    auto &pal = dc.st.palette ? dc.st.palette->entries : DefaultPalette()->entries;
    if (i < pal.size()) return RGB(pal[i].peRed, pal[i].peGreen, pal[i].peBlue);
    return RGB(pal[0].peRed, pal[0].peGreen, pal[0].peBlue);
  }
  return c & 0xFFFFFF;
}

} // namespace plat::gdi

using namespace plat::gdi;

extern "C" {

// Reduces the depth to the two cases kept here: 1 or 4 becomes 8, while 16 or 24 becomes 32.
void PlatSetScreenBitsPerPixel(INT bitsPerPixel) { g_screenBpp = bitsPerPixel <= 8 ? 8 : 32; }

// Makes a memory DC with the caps of the given DC, or those of the screen for null. The stock
// bitmap gives it something to draw on until the caller selects a bitmap of its own.
HDC WINAPI CreateCompatibleDC(HDC hdc) {
  auto dc = std::make_shared<DC>();
  if (hdc) {
    auto ref = DCFrom(hdc);
    if (!ref) return nullptr;
    dc->caps = ref->caps;
  } else {
    dc->caps = ScreenCaps();
  }
  InitState(dc->st);
  dc->st.bitmap = StockBitmap();
  return (HDC)Register(dc);
}

HDC WINAPI CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR port, const DEVMODEW *devmode) {
  (void)device; (void)port; (void)devmode;
  // A null driver name becomes an empty string, which is not DISPLAY and so takes the printer
  // path.
  std::u16string d = plat::View(driver).data() ? std::u16string(plat::View(driver)) : std::u16string();
  // Upper-cases ASCII letters only, which is enough to match "display" in any case.
  for (auto &ch : d) if (ch >= u'a' && ch <= u'z') ch = char16_t(ch - 32);
  if (d != u"DISPLAY") return CreatePrinterDC(driver, device, devmode, false);
  Caps caps = ScreenCaps();
  return MakeSurfaceDC(ScreenSurface(), POINT{0, 0}, RECT{0, 0, caps.horzRes, caps.vertRes}, caps);
}

// For the display an information context is an ordinary DC. For a printer the last argument is the
// only difference from CreateDCW.
HDC WINAPI CreateICW(LPCWSTR driver, LPCWSTR device, LPCWSTR port, const DEVMODEW *devmode) {
  std::u16string d = plat::View(driver).data() ? std::u16string(plat::View(driver)) : std::u16string();
  for (auto &ch : d) if (ch >= u'a' && ch <= u'z') ch = char16_t(ch - 32);
  if (d != u"DISPLAY") return CreatePrinterDC(driver, device, devmode, true);
  return CreateDCW(driver, device, port, devmode);
}

BOOL WINAPI DeleteDC(HDC hdc) {
  auto dc = DCFrom(hdc);
  if (!dc) return FALSE;
  // The sink is told first, while the handle can still be looked up.
  if (dc->sink) dc->sink->Deleting(hdc);
  // Bitmaps refer to their DC by a bare pointer. It has to be cleared before the DC goes, or
  // SelectObject would go on refusing the bitmap for other DCs.
  Deselect(*dc, dc->st.bitmap);
  for (auto &s : dc->saved) Deselect(*dc, s.bitmap);
  Unregister(hdc);
  return TRUE;
}

// Replaces the current object of the same kind and returns the previous one as its handle. The
// state holds a shared reference to what is selected. Regions differ: they are copied, and the
// result is a complexity code.
HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ obj) {
  auto dc = DCFrom(hdc);
  auto o = Lookup(obj);
  if (!dc || !o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  DCState &s = dc->st;
  switch (o->type) {
  case OBJ_PEN: {
    HGDIOBJ old = s.pen.get();
    s.pen = std::static_pointer_cast<Pen>(o);
    return old;
  }
  case OBJ_BRUSH: {
    HGDIOBJ old = s.brush.get();
    s.brush = std::static_pointer_cast<Brush>(o);
    return old;
  }
  case OBJ_FONT: {
    HGDIOBJ old = s.font.get();
    s.font = std::static_pointer_cast<Font>(o);
    const LOGFONTW &lf = s.font->lf;
    dc->Record(Fmt("SelectObject(font \"%s\" height %d escapement %d orientation %d weight %d)",
                   plat::ToUtf8(std::u16string_view(lf.lfFaceName)).c_str(), lf.lfHeight, lf.lfEscapement,
                   lf.lfOrientation, lf.lfWeight));
    return old;
  }
  case OBJ_BITMAP: {
    auto b = std::static_pointer_cast<Bitmap>(o);
    if (dc->type != OBJ_MEMDC) return nullptr;
    // A bitmap can be in one DC at a time, though selecting it again into the same DC is allowed.
    // Stock bitmaps are exempt and are never marked below.
    if (b->selectedIn && b->selectedIn != dc.get() && !b->stock) return nullptr;
    HGDIOBJ old = s.bitmap.get();
    // Release before marking: if `b` is already the current bitmap, the other order would wipe the
    // mark just set.
    Deselect(*dc, s.bitmap);
    s.bitmap = b;
    if (!b->stock) b->selectedIn = dc.get();
    // The clip applied to the previous bitmap, so it is dropped and the new one starts out
    // drawable as a whole.
    s.clip.reset();
    dc->Record(Fmt("SelectObject(bitmap %dx%d)", b->width, b->height));
    return old;
  }
  case OBJ_REGION:
    return (HGDIOBJ)(INT_PTR)SelectClipRgn(hdc, (HRGN)obj);
  default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
  }
}

HGDIOBJ WINAPI GetCurrentObject(HDC hdc, UINT type) {
  auto dc = DCFrom(hdc);
  if (!dc) return nullptr;
  switch (type) {
  case OBJ_PEN: return dc->st.pen.get();
  case OBJ_BRUSH: return dc->st.brush.get();
  case OBJ_FONT: return dc->st.font.get();
  case OBJ_PAL: return dc->st.palette.get();
  case OBJ_BITMAP: return dc->st.bitmap.get();
  default: return nullptr;
  }
}

// Defines a setter and getter for one attribute. `check` is an expression on the new value `v`; if
// it fails, the attribute stays unchanged and the setter returns 0. For the modes 0 is no valid
// value and so means failure, but for the character extra it is also an ordinary setting.
#define DC_ATTR(getter, setter, type, field, check)                \
  type WINAPI setter(HDC hdc, type v) {                            \
    auto dc = DCFrom(hdc);                                         \
    if (!dc || !(check)) return 0;                                 \
    type old = (type)dc->st.field;                                 \
    dc->st.field = v;                                              \
    return old;                                                    \
  }                                                                \
  type WINAPI getter(HDC hdc) {                                    \
    auto dc = DCFrom(hdc);                                         \
    return dc ? (type)dc->st.field : 0;                            \
  }
DC_ATTR(GetBkMode, SetBkMode, INT, bkMode, v == TRANSPARENT || v == OPAQUE)
DC_ATTR(GetROP2, SetROP2, INT, rop2, v >= R2_BLACK && v <= R2_WHITE)
DC_ATTR(GetPolyFillMode, SetPolyFillMode, INT, polyFill, v == ALTERNATE || v == WINDING)
DC_ATTR(GetStretchBltMode, SetStretchBltMode, INT, stretch, v >= BLACKONWHITE && v <= HALFTONE)
DC_ATTR(GetTextCharacterExtra, SetTextCharacterExtra, INT, charExtra, true)
#undef DC_ATTR

COLORREF WINAPI SetBkColor(HDC hdc, COLORREF c) { return Exchange(hdc, &DCState::bk, c, CLR_INVALID); }
// Black and left alignment are both 0, so the colour and alignment functions report a bad DC with
// CLR_INVALID or GDI_ERROR instead.
COLORREF WINAPI GetBkColor(HDC hdc) { return Read(hdc, &DCState::bk, CLR_INVALID); }
COLORREF WINAPI SetTextColor(HDC hdc, COLORREF c) { return Exchange(hdc, &DCState::text, c, CLR_INVALID); }
COLORREF WINAPI GetTextColor(HDC hdc) { return Read(hdc, &DCState::text, CLR_INVALID); }
UINT WINAPI SetTextAlign(HDC hdc, UINT align) { return Exchange(hdc, &DCState::align, align, GDI_ERROR); }
UINT WINAPI GetTextAlign(HDC hdc) { return Read(hdc, &DCState::align, GDI_ERROR); }
COLORREF WINAPI SetDCBrushColor(HDC hdc, COLORREF c) { return Exchange(hdc, &DCState::dcBrush, c, CLR_INVALID); }
COLORREF WINAPI SetDCPenColor(HDC hdc, COLORREF c) { return Exchange(hdc, &DCState::dcPen, c, CLR_INVALID); }
BOOL WINAPI SetBrushOrgEx(HDC hdc, INT x, INT y, LPPOINT old) {
  auto dc = DCFrom(hdc);
  if (!dc) return FALSE;
  if (old) *old = dc->st.brushOrg;
  dc->st.brushOrg = POINT{x, y};
  return TRUE;
}
BOOL WINAPI GetBrushOrgEx(HDC hdc, LPPOINT org) {
  auto dc = DCFrom(hdc);
  if (!dc || !org) return FALSE;
  *org = dc->st.brushOrg;
  return TRUE;
}

// Switches the mode and sets the extents that belong to it; the origins are kept. Returns the
// previous mode, or 0 if the DC or mode is invalid.
INT WINAPI SetMapMode(HDC hdc, INT mode) {
  auto dc = DCFrom(hdc);
  if (!dc || mode < MM_TEXT || mode > MM_ANISOTROPIC) return 0;
  DCState &s = dc->st;
  INT old = s.mapMode;
  s.mapMode = mode;
  int lx = dc->caps.logPixelsX, ly = dc->caps.logPixelsY;
  // One inch is `unitsPerInch` logical units and as many pixels as the device has per inch. At 96
  // per inch, 254 units of MM_LOMETRIC cover 96 pixels. The negative y extent makes y grow
  // upwards.
  auto metric = [&](int unitsPerInch) {
    s.wExt = SIZE{unitsPerInch, unitsPerInch};
    s.vExt = SIZE{lx, -ly};
  };
  switch (mode) {
  case MM_TEXT: s.wExt = s.vExt = SIZE{1, 1}; break;
  case MM_LOMETRIC: metric(254); break;
  case MM_HIMETRIC: metric(2540); break;
  case MM_LOENGLISH: metric(100); break;
  case MM_HIENGLISH: metric(1000); break;
  case MM_TWIPS: metric(1440); break;
  case MM_ISOTROPIC:
    // Coming from MM_ANISOTROPIC, the application's own extents are kept and only evened out;
    // otherwise the mode starts from tenths of a millimetre.
    if (old != MM_ANISOTROPIC) metric(254);
    FixIsotropic(s);
    break;
  default:
    // MM_ANISOTROPIC takes over the extents of the previous mode, so the scale does not jump until
    // the application sets new ones.
    if (old == MM_TEXT) s.wExt = s.vExt = SIZE{1, 1};
    break;
  }
  return old;
}
INT WINAPI GetMapMode(HDC hdc) {
  auto dc = DCFrom(hdc);
  return dc ? dc->st.mapMode : 0;
}

// Defines set, get and offset functions for one origin. The old value is stored before the change
// and only if asked for. Window origins are in logical units and viewport origins in device units,
// so neither is converted.
#define ORG_FN(setter, getter, offsetter, field)                              \
  BOOL WINAPI setter(HDC hdc, INT x, INT y, LPPOINT old) {                   \
    auto dc = DCFrom(hdc);                                                   \
    if (!dc) return FALSE;                                                   \
    if (old) *old = dc->st.field;                                            \
    dc->st.field = POINT{x, y};                                              \
    return TRUE;                                                             \
  }                                                                          \
  BOOL WINAPI getter(HDC hdc, LPPOINT pt) {                                  \
    auto dc = DCFrom(hdc);                                                   \
    if (!dc || !pt) return FALSE;                                            \
    *pt = dc->st.field;                                                      \
    return TRUE;                                                             \
  }                                                                          \
  BOOL WINAPI offsetter(HDC hdc, INT dx, INT dy, LPPOINT old) {              \
    auto dc = DCFrom(hdc);                                                   \
    if (!dc) return FALSE;                                                   \
    if (old) *old = dc->st.field;                                            \
    dc->st.field.x += dx;                                                    \
    dc->st.field.y += dy;                                                    \
    return TRUE;                                                             \
  }
ORG_FN(SetWindowOrgEx, GetWindowOrgEx, OffsetWindowOrgEx, wOrg)
ORG_FN(SetViewportOrgEx, GetViewportOrgEx, OffsetViewportOrgEx, vOrg)
#undef ORG_FN

BOOL WINAPI SetWindowExtEx(HDC hdc, INT x, INT y, LPSIZE old) {
  auto dc = DCFrom(hdc);
  if (!dc) return FALSE;
  if (old) *old = dc->st.wExt;
  // Modes with a fixed scale ignore new extents, yet the call succeeds and still reports the old
  // ones.
  if (dc->st.mapMode != MM_ISOTROPIC && dc->st.mapMode != MM_ANISOTROPIC) return TRUE;
  // A zero window extent would make ToDeviceF divide by zero.
  if (x == 0 || y == 0) return FALSE;
  dc->st.wExt = SIZE{x, y};
  FixIsotropic(dc->st);
  return TRUE;
}
// In MM_ISOTROPIC the stored extent can differ from the one passed: 200x50 over a 100x100 window
// reads back as 50x50, and a later SetWindowExtEx starts from that reduced value.
BOOL WINAPI SetViewportExtEx(HDC hdc, INT x, INT y, LPSIZE old) {
  auto dc = DCFrom(hdc);
  if (!dc) return FALSE;
  if (old) *old = dc->st.vExt;
  if (dc->st.mapMode != MM_ISOTROPIC && dc->st.mapMode != MM_ANISOTROPIC) return TRUE;
  if (x == 0 || y == 0) return FALSE;
  dc->st.vExt = SIZE{x, y};
  FixIsotropic(dc->st);
  return TRUE;
}
BOOL WINAPI GetWindowExtEx(HDC hdc, LPSIZE size) {
  auto dc = DCFrom(hdc);
  if (!dc || !size) return FALSE;
  *size = dc->st.wExt;
  return TRUE;
}
BOOL WINAPI GetViewportExtEx(HDC hdc, LPSIZE size) {
  auto dc = DCFrom(hdc);
  if (!dc || !size) return FALSE;
  *size = dc->st.vExt;
  return TRUE;
}
BOOL WINAPI LPtoDP(HDC hdc, LPPOINT pts, INT count) {
  auto dc = DCFrom(hdc);
  // A null array is accepted only together with a count of 0.
  if (!dc || (!pts && count)) return FALSE;
  for (INT i = 0; i < count; ++i) pts[i] = ToDevice(dc->st, pts[i].x, pts[i].y);
  return TRUE;
}
BOOL WINAPI DPtoLP(HDC hdc, LPPOINT pts, INT count) {
  auto dc = DCFrom(hdc);
  if (!dc || (!pts && count)) return FALSE;
  for (INT i = 0; i < count; ++i) pts[i] = ToLogical(dc->st, pts[i].x, pts[i].y);
  return TRUE;
}
BOOL WINAPI MoveToEx(HDC hdc, INT x, INT y, LPPOINT old) {
  auto dc = DCFrom(hdc);
  if (!dc) return FALSE;
  if (old) *old = dc->st.cur;
  dc->st.cur = POINT{x, y};
  // Inside a path a move starts a new figure. Its point is stored already mapped and unrounded, so
  // later changes of the mapping do not shift it.
  if (dc->inPath) dc->path.push_back(PathFigure{{ToDeviceF(dc->st, x, y)}, false});
  dc->Record(Fmt("MoveToEx(%d,%d)", x, y));
  return TRUE;
}
BOOL WINAPI GetCurrentPositionEx(HDC hdc, LPPOINT pt) {
  auto dc = DCFrom(hdc);
  if (!dc || !pt) return FALSE;
  *pt = dc->st.cur;
  return TRUE;
}

// Pushes a copy of the state and returns its level, counted from 1. Surface, origin and visible
// region are not part of the state, so RestoreDC does not bring them back.
INT WINAPI SaveDC(HDC hdc) {
  auto dc = DCFrom(hdc);
  if (!dc) return 0;
  dc->saved.push_back(dc->st);
  return (INT)dc->saved.size();
}

BOOL WINAPI RestoreDC(HDC hdc, INT level) {
  auto dc = DCFrom(hdc);
  if (!dc) return FALSE;
  INT n = (INT)dc->saved.size();
  // Negative levels count back from the newest: with three saved states, -1 is level 3 and -3 is
  // level 1. Level 0 is refused.
  INT target = level < 0 ? n + level + 1 : level;
  if (target < 1 || target > n) return FALSE;
  // This reference keeps the outgoing bitmap alive until its mark has been cleared below.
  BitmapPtr before = dc->st.bitmap;
  dc->st = dc->saved[size_t(target - 1)];
  // Drops the restored level and those saved after it, which is why the state is copied out first.
  dc->saved.resize(size_t(target - 1));
  // The copy changed the bitmap without going through SelectObject, so the ownership marks are
  // moved here.
  if (before != dc->st.bitmap) {
    Deselect(*dc, before);
    if (dc->st.bitmap && !dc->st.bitmap->stock) dc->st.bitmap->selectedIn = dc.get();
  }
  return TRUE;
}

INT WINAPI GetDeviceCaps(HDC hdc, INT index) {
  auto dc = DCFrom(hdc);
  if (!dc) return 0;
  const Caps &c = dc->caps;
  switch (index) {
  case DRIVERVERSION: return 0x4000;
  case TECHNOLOGY: return c.technology;
  // Physical size in millimetres, derived from pixels and resolution: 1280 pixels at 96 per inch
  // give 338.67, reported as 339.
  case HORZSIZE: return (INT)std::lround(c.horzRes * 25.4 / c.logPixelsX);
  case VERTSIZE: return (INT)std::lround(c.vertRes * 25.4 / c.logPixelsY);
  case HORZRES: return c.horzRes;
  case VERTRES: return c.vertRes;
  case DESKTOPHORZRES: return c.horzRes;
  case DESKTOPVERTRES: return c.vertRes;
  case BITSPIXEL: return c.bitsPixel;
  case PLANES: return 1;
  case NUMBRUSHES: case NUMPENS: return -1;
  case NUMFONTS: return 0;
  case NUMCOLORS: return c.bitsPixel <= 8 ? 20 : -1;
  case CURVECAPS: case LINECAPS: case POLYGONALCAPS: return 0xFF;
  case TEXTCAPS: return 0x7800;
  case CLIPCAPS: return 1;
  // The palette flag follows the same field as SIZEPALETTE, NUMRESERVED and COLORRES, so the
  // answers agree with each other. Banding and scaling are reported for raster printers only.
  case RASTERCAPS: {
    INT rc = RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_BIGFONT | RC_STRETCHBLT | RC_STRETCHDIB |
             RC_FLOODFILL;
    if (c.palette) rc |= RC_PALETTE;
    if (c.technology == DT_RASPRINTER) rc |= RC_BANDING | RC_SCALING;
    return rc;
  }
  case ASPECTX: case ASPECTY: return 36;
  case ASPECTXY: return 51;
  case LOGPIXELSX: return c.logPixelsX;
  case LOGPIXELSY: return c.logPixelsY;
  case SIZEPALETTE: return c.sizePalette;
  case NUMRESERVED: return c.palette ? 20 : 0;
  case COLORRES: return c.palette ? 18 : 24;
  case PHYSICALWIDTH: return c.physWidth;
  case PHYSICALHEIGHT: return c.physHeight;
  case PHYSICALOFFSETX: return c.physOffX;
  case PHYSICALOFFSETY: return c.physOffY;
  case VREFRESH: return c.technology == DT_RASDISPLAY ? 60 : 0;
  default: return 0;
  }
}

// ---- clipping ----------------------------------------------------------------
INT WINAPI ExtSelectClipRgn(HDC hdc, HRGN rgn, INT mode) {
  auto dc = DCFrom(hdc);
  if (!dc) return ERROR;
  // A null region is valid only with RGN_COPY, where it removes the clip.
  if (!rgn) {
    if (mode != RGN_COPY) return ERROR;
    dc->st.clip.reset();
  } else {
    auto r = LookupAs<Region>(rgn, OBJ_REGION);
    if (!r || mode < RGN_AND || mode > RGN_COPY) return ERROR;
    Canvas all = MakeCanvas(*dc);
    // With no clip selected yet, the modes that combine start from the whole drawable area. The
    // region is taken as device coordinates and copied, so later changes to the caller's region
    // have no effect on the DC.
    Rgn cur = dc->st.clip ? *dc->st.clip : all.clip;
    dc->st.clip = mode == RGN_COPY ? r->rgn : Rgn::Combine(cur, r->rgn, mode);
  }
  dc->Record("SelectClipRgn");
  // Describes the area that can really be drawn on, after the visible region and the target's
  // bounds, not just the region passed in.
  return MakeCanvas(*dc).clip.Complexity();
}

INT WINAPI SelectClipRgn(HDC hdc, HRGN rgn) { return ExtSelectClipRgn(hdc, rgn, RGN_COPY); }

INT WINAPI GetClipBox(HDC hdc, LPRECT rect) {
  auto dc = DCFrom(hdc);
  if (!dc || !rect) return ERROR;
  Canvas c = MakeCanvas(*dc);
  RECT b = c.clip.Box();
  // The box is converted back to logical units and sorted, since a flipped axis would put the
  // bottom above the top.
  POINT a = ToLogical(dc->st, b.left, b.top), z = ToLogical(dc->st, b.right, b.bottom);
  *rect = RECT{std::min(a.x, z.x), std::min(a.y, z.y), std::max(a.x, z.x), std::max(a.y, z.y)};
  return c.clip.Complexity();
}

// Copies only the clip the application selected, in device coordinates. Returns 1 if there is one,
// 0 if not, with `rgn` left as it was, and -1 for a bad handle.
INT WINAPI GetClipRgn(HDC hdc, HRGN rgn) {
  auto dc = DCFrom(hdc);
  auto r = LookupAs<Region>(rgn, OBJ_REGION);
  if (!dc || !r) return -1;
  if (!dc->st.clip) return 0;
  r->rgn = *dc->st.clip;
  return 1;
}

INT WINAPI IntersectClipRect(HDC hdc, INT left, INT top, INT right, INT bottom) {
  auto dc = DCFrom(hdc);
  if (!dc) return ERROR;
  RECT d = ToDeviceRect(dc->st, left, top, right, bottom);
  // With no clip selected, the present drawable area is the starting point and becomes part of the
  // stored clip. SetSurfaceDCView does not widen it again.
  Rgn cur = dc->st.clip ? *dc->st.clip : MakeCanvas(*dc).clip;
  dc->st.clip = Rgn::Combine(cur, Rgn::FromRect(d.left, d.top, d.right, d.bottom), RGN_AND);
  return MakeCanvas(*dc).clip.Complexity();
}

INT WINAPI ExcludeClipRect(HDC hdc, INT left, INT top, INT right, INT bottom) {
  auto dc = DCFrom(hdc);
  if (!dc) return ERROR;
  RECT d = ToDeviceRect(dc->st, left, top, right, bottom);
  Rgn cur = dc->st.clip ? *dc->st.clip : MakeCanvas(*dc).clip;
  // Cutting out a rectangle needs a region to cut from, hence the drawable area as a fallback for
  // a missing clip.
  dc->st.clip = Rgn::Combine(cur, Rgn::FromRect(d.left, d.top, d.right, d.bottom), RGN_DIFF);
  return MakeCanvas(*dc).clip.Complexity();
}

INT WINAPI OffsetClipRgn(HDC hdc, INT x, INT y) {
  auto dc = DCFrom(hdc);
  if (!dc) return ERROR;
  // The offsets are distances, so they are scaled without the origins. If no clip is selected,
  // nothing moves.
  if (dc->st.clip) dc->st.clip->Offset((INT)std::lround(ScaleX(dc->st, x)), (INT)std::lround(ScaleY(dc->st, y)));
  return MakeCanvas(*dc).clip.Complexity();
}

BOOL WINAPI PtVisible(HDC hdc, INT x, INT y) {
  auto dc = DCFrom(hdc);
  // -1 is not FALSE, so a caller that only tests for non-zero takes a bad DC for a visible point.
  if (!dc) return -1;
  POINT p = ToDevice(dc->st, x, y);
  return MakeCanvas(*dc).clip.Contains(p.x, p.y);
}

// ---- palettes ----------------------------------------------------------------
HPALETTE WINAPI SelectPalette(HDC hdc, HPALETTE palette, BOOL forceBackground) {
  (void)forceBackground;
  auto dc = DCFrom(hdc);
  auto p = LookupAs<Palette>(palette, OBJ_PAL);
  if (!dc || !p) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  HPALETTE old = (HPALETTE)dc->st.palette.get();
  // ResolveColor looks the palette up at each use, so PALETTEINDEX colours already stored in the
  // DC follow the new palette as well.
  dc->st.palette = p;
  return old;
}

UINT WINAPI RealizePalette(HDC hdc) {
  auto dc = DCFrom(hdc);
  if (!dc) return GDI_ERROR;
  // Only a palette device has a system palette to map entries into.
  if (!dc->caps.palette || !dc->st.palette || dc->st.palette->stock) return 0;
  // Reports the whole palette each time; no note is kept of an earlier call.
  return (UINT)dc->st.palette->entries.size();
}

COLORREF WINAPI GetNearestColor(HDC hdc, COLORREF color) {
  auto dc = DCFrom(hdc);
  if (!dc) return CLR_INVALID;
  COLORREF c = ResolveColor(*dc, color);
  Bitmap *t = dc->Target();
  // On a bitmap of 8 bits or less the answer is a round trip: to the pixel value the bitmap would
  // store, and back to that pixel's colour.
  if (t && t->bpp <= 8) return t->ToColor(t->FromColor(c));
  if (dc->caps.palette) {
    // A palette device offers the default colours plus those of the selected palette. They are
    // joined in a copy, so the shared default palette is not changed.
    std::vector<PALETTEENTRY> all = DefaultPalette()->entries;
    if (dc->st.palette) all.insert(all.end(), dc->st.palette->entries.begin(), dc->st.palette->entries.end());
    auto &e = all[NearestIndex(all, c)];
    return RGB(e.peRed, e.peGreen, e.peBlue);
  }
  return c;
}

// Reads from the default 8-bit colours, not from the palette selected in the DC. A null `entries`
// asks for the total count. Otherwise the range is cut at the end: with 256 colours, start 250 and
// count 10 return 6.
UINT WINAPI GetSystemPaletteEntries(HDC hdc, UINT start, UINT count, LPPALETTEENTRY entries) {
  auto dc = DCFrom(hdc);
  if (!dc || !dc->caps.palette) return 0;
  auto colors = DefaultColors(8);
  if (!entries) return (UINT)colors.size();
  if (start >= colors.size()) return 0;
  UINT n = std::min<UINT>(count, UINT(colors.size()) - start);
  for (UINT i = 0; i < n; ++i) {
    auto &q = colors[start + i];
    entries[i] = PALETTEENTRY{q.rgbRed, q.rgbGreen, q.rgbBlue, 0};
  }
  return n;
}

} // extern "C"

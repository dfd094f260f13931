// Graphics engine for printer drivers: surfaces, palettes and the engine
// objects handed to a driver (each public record is the first member of the
// engine's own object), the loaded driver with its PDEV, and the software
// drawing behind the Eng services.
#pragma once
#include "gdi_internal.h"
#include "winddi.h"
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace plat::eng {

using gdi::PointF;
using gdi::Rgn;

// ---- live object registry: tells the engine's own objects from records a
// driver built itself (a driver may hand the engine a CLIPOBJ of its own).
void Track(const void *obj, int kind);
void Untrack(const void *obj);
bool Tracked(const void *obj, int kind);
enum Kind { kSurface = 1, kPalette, kClip, kPath, kBrush, kXlate, kXform, kFont, kStr, kDevice };

// ---- palettes ------------------------------------------------------------------
struct Palette {
  ULONG mode = PAL_RGB;
  std::vector<ULONG> entries;  // PAL_INDEXED: 0x00BBGGRR (PALETTEENTRY order)
  ULONG masks[3] = {0, 0, 0};  // PAL_BITFIELDS: red, green, blue
  ULONG Index(COLORREF c) const;
  COLORREF Color(ULONG index) const;
  bool SameFormat(const Palette &o) const;
};
Palette *PaletteFrom(HPALETTE h);
// The palette of a surface of the given format when nothing else says:
// 1 bit black/white, 4/8 bit the default colours, 16 bit 5-5-5, 24/32 bit BGR.
const Palette &DefaultPaletteFor(ULONG format);

// ---- devices -------------------------------------------------------------------
// A printer graphics driver loaded from the machine root and its PDEV.
struct Device {
  HMODULE module = nullptr;
  DRVENABLEDATA ded{};
  PFN fns[INDEX_DrvLAST + 1] = {};
  DHPDEV dhpdev = nullptr;
  GDIINFO gdi{};
  DEVINFO info{};
  HSURF hsurf = nullptr;         // from DrvEnableSurface
  std::function<bool()> aborted;  // EngCheckAbort

  template <class F> F Fn(ULONG index) const {
    return index <= INDEX_DrvLAST ? reinterpret_cast<F>(reinterpret_cast<void *>(fns[index])) : nullptr;
  }
  const Palette &Pal() const;
  ~Device();
};
// Loads the driver by its Windows path and runs DrvEnableDriver. Null with the
// last error set when the module or its DrvEnableDriver is missing or fails.
std::unique_ptr<Device> LoadDriver(LPCWSTR path);
// A second device on the already loaded driver of d (a PDEV made by a reset):
// the library is held once more and DrvEnableDriver is not called again.
std::unique_ptr<Device> ShareDriver(const Device &d, LPCWSTR path);
// DrvEnablePDEV and DrvCompletePDEV; FALSE when the driver gives no PDEV.
bool EnablePdev(Device &d, DEVMODEW *dm, LPCWSTR deviceName, HANDLE printer);
// DrvEnableSurface; FALSE when the driver gives no surface.
bool EnableSurface(Device &d);
void DisableSurfaceAndPdev(Device &d);
Device *DeviceFrom(HDEV h);
inline HDEV HdevOf(Device *d) { return reinterpret_cast<HDEV>(d); }

// ---- surfaces ------------------------------------------------------------------
struct Surface {
  SURFOBJ so{};
  std::vector<uint8_t> own;  // bits the engine allocated
  FLONG hooks = 0;
  Device *dev = nullptr;
  bool banding = false;
  const Palette *pal = nullptr;  // null: the device's or the format's default
  Palette ownPal;                // for bitmaps the engine makes for a DC's bitmaps
  const Palette &Pal() const;
  ~Surface();
};
Surface *SurfaceFrom(HSURF h);
Surface *SurfaceOf(SURFOBJ *so);  // the engine's surface behind a SURFOBJ, or null
// A bitmap surface of the engine (top-down, zeroed). Owned by the caller.
std::unique_ptr<Surface> MakeBitmapSurface(LONG width, LONG height, ULONG format, const Palette *pal);
int BitsPerPixel(ULONG format);

// Pixel access in a bitmap surface's own format.
struct Pixels {
  uint8_t *scan0 = nullptr;
  LONG delta = 0;
  int w = 0, h = 0, bpp = 0;
  bool Init(const SURFOBJ *so);
  uint32_t Get(int x, int y) const;
  void Set(int x, int y, uint32_t v);
  uint32_t Mask() const { return bpp >= 24 ? 0xFFFFFFu : (1u << bpp) - 1; }
};

// ---- clip objects ---------------------------------------------------------------
struct Clip {
  CLIPOBJ co{};
  Rgn rgn;  // DC_RECT and DC_COMPLEX: the visible part
  std::vector<RECTL> list;
  size_t pos = 0;
  Clip();
  ~Clip();
};
// A clip object for a region (device coordinates); null rgn gives DC_TRIVIAL
// with bounds of the surface size.
std::unique_ptr<Clip> MakeClip(const Rgn *rgn, SIZEL surface);
// Where a call may draw: the clip's area within the surface; full when pco is
// null or trivial. Works on clip records a driver built itself too.
Rgn ClipArea(const CLIPOBJ *pco, SIZEL surface);

// ---- path objects ---------------------------------------------------------------
// A device coordinate as 28.4 fixed point, rounded to the nearest sixteenth.
inline FIX ToFix(double v) { return FIX(std::lround(v * 16)); }
struct Figure {
  POINTFIX start{};
  struct Seg { bool bezier; POINTFIX p[3]; };
  std::vector<Seg> segs;
  bool closed = false;
};
struct Path {
  PATHOBJ po{};
  std::vector<Figure> figs;
  struct Rec { FLONG flags; std::vector<POINTFIX> pts; };
  std::vector<Rec> recs;
  size_t pos = 0;
  bool ellipse = false;
  Path();
  ~Path();
  void Finish();  // builds records, fl and cCurves from figs
};
Path *PathOf(PATHOBJ *ppo);
// The figures as device-space polylines (Beziers flattened); each figure's
// polyline, and whether it is closed.
std::vector<std::vector<PointF>> Flatten(const Path &p, std::vector<bool> *closed = nullptr);
// Reads any PATHOBJ the engine made through its public enumeration.
std::vector<std::vector<PointF>> FlattenAny(PATHOBJ *ppo, std::vector<bool> *closed = nullptr);
void OffsetPath(Path &p, LONG dx, LONG dy);  // whole pixels

// ---- brushes ---------------------------------------------------------------------
struct Brush {
  BRUSHOBJ bo{};
  Device *dev = nullptr;
  SURFOBJ *target = nullptr;       // for DrvRealizeBrush
  COLORREF rgb = 0;                // solid colour as RGB
  ULONG hatch = 0;                 // HS_* or HS_DDI_MAX for a pattern
  std::unique_ptr<Surface> pattern, mask;
  std::unique_ptr<struct Xlate> patXlate;
  std::vector<uint8_t> rbrush;     // BRUSHOBJ_pvAllocRbrush
  bool realizeTried = false;
  // Tests: a realize function called instead of a device's, with its objects.
  struct TestRealization {
    BOOL(APIENTRY *realize)(BRUSHOBJ *, SURFOBJ *, SURFOBJ *, SURFOBJ *, XLATEOBJ *, ULONG);
    SURFOBJ *pattern, *mask;
    XLATEOBJ *xlate;
  } test{};
  // The pattern in the target's format for the engine's own drawing, and where
  // the background mix applies (mono patterns and hatches: index 1).
  int pw = 0, ph = 0;
  std::vector<uint32_t> pat;
  std::vector<uint8_t> back;
  Brush();
  ~Brush();
  bool Value(int x, int y, POINTL org, uint32_t &v, bool &background) const;
};
#define HS_DDI_MAX 6
// A solid brush of colour rgb for a surface whose pixels mean pal.
std::unique_ptr<Brush> MakeSolidBrush(COLORREF rgb, const Palette &pal);
// A pattern brush from a bitmap (the engine copies it); mono patterns take
// fg for index 0 and bg for index 1. Hatches are pattern brushes with hatch < 6.
std::unique_ptr<Brush> MakePatternBrush(const gdi::Bitmap &bm, COLORREF fg, COLORREF bg, const Palette &pal);
std::unique_ptr<Brush> MakeHatchBrush(ULONG hatch, COLORREF fg, COLORREF bg, const Palette &pal);

// ---- colour translation -----------------------------------------------------------
struct Xlate {
  XLATEOBJ xo{};
  Palette src, dst;
  std::vector<ULONG> table;
  Xlate();
  ~Xlate();
  ULONG Map(ULONG v) const;
};
std::unique_ptr<Xlate> MakeXlate(const Palette &src, const Palette &dst);

// ---- transforms ---------------------------------------------------------------------
struct Xform {
  XFORMOBJ xo{};
  double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
  Xform();
  ~Xform();
};
std::unique_ptr<Xform> MakeXform(double m11, double m12, double m21, double m22, double dx, double dy);

// ---- software drawing into bitmap surfaces ---------------------------------------
// The region of a set of pixels, by row.
Rgn RgnOfPixels(const std::map<int, std::set<int>> &rows);
// Pixels a stroke covers: one-pixel lines for cosmetic pens, the pen's width
// around the path for geometric ones.
Rgn StrokeRgn(PATHOBJ *ppo, XFORMOBJ *pxo, LINEATTRS *la);
// ROP2 of a mix byte as the ternary operation with the brush as pattern.
uint8_t MixToRop3(ULONG mix);
// Paints area (clipped to pco and the surface) with the brush under the mix.
bool PaintArea(SURFOBJ *pso, const Rgn &area, CLIPOBJ *pco, BRUSHOBJ *pbo, POINTL *org, MIX mix);

} // namespace plat::eng

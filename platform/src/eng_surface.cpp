// Graphics engine: the registry of engine objects, palettes, surfaces and
// their pixels, and the surface services of the engine.
#include "eng_internal.h"
#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <mutex>

namespace plat::eng {

namespace {
// Keeps a locked map from object address to kind, and builds on it the palettes and surfaces a
// driver reaches by handle. A handle is the object's own address, so the services check it in the
// map before casting and refuse one that is missing or of another kind. Palettes convert between
// RGB colours and pixel values, and a surface finds its palette through its own pointer, its
// device or its format. Pixels then reads and writes bitmap rows in the surface's format. Surfaces
// leave the map in their destructor, while palettes are removed by EngDeletePalette.
std::mutex &RegistryMutex() {
  static std::mutex m;
  return m;
}
std::map<const void *, int> &Registry() {
  // Never freed, so destructors that run at program exit still find a map to remove themselves
  // from.
  static auto *r = new std::map<const void *, int>;
  return *r;
}
std::atomic<ULONG> g_uniq{1};
} // namespace

void Track(const void *obj, int kind) {
  std::lock_guard<std::mutex> l(RegistryMutex());
  Registry()[obj] = kind;
}
void Untrack(const void *obj) {
  std::lock_guard<std::mutex> l(RegistryMutex());
  Registry().erase(obj);
}
// The kind has to match too, so a palette handle passed as a surface is refused. The object itself
// is not read, which allows a test of pointers from elsewhere.
bool Tracked(const void *obj, int kind) {
  if (!obj) return false;
  std::lock_guard<std::mutex> l(RegistryMutex());
  auto it = Registry().find(obj);
  return it != Registry().end() && it->second == kind;
}

// ---- palettes ------------------------------------------------------------------
namespace {
int Shift(ULONG m) { return m ? std::countr_zero(m) : 0; }
int Width(ULONG m) { return std::popcount(m); }
// Fits an 8-bit channel into a mask. For 0x7C00 (five bits from bit 10), 255 >> 3 is 31, and 31 <<
// 10 is 0x7C00. An empty mask gives 0.
ULONG ToField(ULONG c8, ULONG mask) {
  int w = Width(mask);
  if (!w) return 0;
  ULONG v = w >= 8 ? c8 << (w - 8) : c8 >> (8 - w);
  return (v << Shift(mask)) & mask;
}
ULONG FromField(ULONG v, ULONG mask) {
  int w = Width(mask);
  if (!w) return 0;
  ULONG f = (v & mask) >> Shift(mask);
  if (w >= 8) return f >> (w - 8);
  // Scales so that a full field becomes 255: in five bits 31 gives 255 and 16 gives 131. A plain
  // shift would turn white into 248.
  return f * 255 / ((1u << w) - 1);
}
} // namespace

ULONG Palette::Index(COLORREF c) const {
  ULONG r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
  switch (mode) {
  case PAL_RGB: return c & 0xFFFFFF;
  case PAL_BGR: return (r << 16) | (g << 8) | b;
  case PAL_BITFIELDS: return ToField(r, masks[0]) | ToField(g, masks[1]) | ToField(b, masks[2]);
  default: {
    std::vector<PALETTEENTRY> pe;
    pe.reserve(entries.size());
    for (ULONG e : entries) pe.push_back(PALETTEENTRY{BYTE(e), BYTE(e >> 8), BYTE(e >> 16), 0});
    // An exact match wins over the nearest search, and among duplicate entries the lowest index is
    // taken.
    for (size_t i = 0; i < entries.size(); ++i)
      if ((entries[i] & 0xFFFFFF) == (c & 0xFFFFFF)) return ULONG(i);
    return gdi::NearestIndex(pe, c);
  }
  }
}

COLORREF Palette::Color(ULONG v) const {
  switch (mode) {
  case PAL_RGB: return v & 0xFFFFFF;
  case PAL_BGR: return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
  case PAL_BITFIELDS: return RGB(FromField(v, masks[0]), FromField(v, masks[1]), FromField(v, masks[2]));
  // An index past the end reads as black.
  default: return v < entries.size() ? entries[v] & 0xFFFFFF : 0;
  }
}

// Pixels can be copied without translation when this is true. Indexed palettes need the same
// entries in the same order, since equal indices must mean equal colours.
bool Palette::SameFormat(const Palette &o) const {
  if (mode != o.mode) return false;
  if (mode == PAL_BITFIELDS) return std::equal(masks, masks + 3, o.masks);
  if (mode == PAL_INDEXED) return entries == o.entries;
  return true;
}

Palette *PaletteFrom(HPALETTE h) {
  return Tracked(h, kPalette) ? reinterpret_cast<Palette *>(h) : nullptr;
}

const Palette &DefaultPaletteFor(ULONG format) {
  static const Palette *pals[7] = {};
  static std::once_flag once;
  // Built once under call_once and never freed, so the returned references stay valid and threads
  // may share them.
  std::call_once(once, [] {
    auto indexed = [](int bpp) {
      auto *p = new Palette;
      p->mode = PAL_INDEXED;
      for (auto &q : gdi::DefaultColors(bpp)) p->entries.push_back(RGB(q.rgbRed, q.rgbGreen, q.rgbBlue));
      return p;
    };
    pals[BMF_1BPP] = indexed(1);
    pals[BMF_4BPP] = indexed(4);
    pals[BMF_8BPP] = indexed(8);
    auto *p16 = new Palette;
    p16->mode = PAL_BITFIELDS;
    p16->masks[0] = 0x7C00;
    p16->masks[1] = 0x03E0;
    p16->masks[2] = 0x001F;
    pals[BMF_16BPP] = p16;
    auto *bgr = new Palette;
    bgr->mode = PAL_BGR;
    pals[BMF_24BPP] = pals[BMF_32BPP] = bgr;
    // Slot 0 serves formats outside the 1 to 32 bit range.
    pals[0] = bgr;
  });
  return *pals[format >= BMF_1BPP && format <= BMF_32BPP ? format : 0];
}

const Palette &Device::Pal() const {
  // A missing or deleted default palette is not in the registry, so the driver's dither format
  // decides instead.
  if (Palette *p = PaletteFrom(info.hpalDefault)) return *p;
  return DefaultPaletteFor(info.iDitherFormat);
}

// ---- surfaces ------------------------------------------------------------------
int BitsPerPixel(ULONG format) {
  switch (format) {
  case BMF_1BPP: return 1;
  case BMF_4BPP: return 4;
  case BMF_8BPP: return 8;
  case BMF_16BPP: return 16;
  case BMF_24BPP: return 24;
  case BMF_32BPP: return 32;
  default: return 0;
  }
}

const Palette &Surface::Pal() const {
  if (pal) return *pal;
  // A surface of the device's own format speaks the device's palette.
  if (dev && (so.iBitmapFormat == dev->info.iDitherFormat || so.iType == STYPE_DEVICE)) return dev->Pal();
  return DefaultPaletteFor(so.iBitmapFormat);
}

Surface::~Surface() { Untrack(this); }

Surface *SurfaceFrom(HSURF h) { return Tracked(h, kSurface) ? reinterpret_cast<Surface *>(h) : nullptr; }
Surface *SurfaceOf(SURFOBJ *so) { return Tracked(so, kSurface) ? reinterpret_cast<Surface *>(so) : nullptr; }

namespace {
// Makes a bitmap surface over the caller's bits, or over zeroed memory of its own when bits is
// null. Returns null for an unknown format, a side outside 1 to 65536, a stride too short for a
// row, or more than 2 GiB.
std::unique_ptr<Surface> NewSurface(SIZEL size, LONG stride, ULONG format, FLONG fl, PVOID bits) {
  int bpp = BitsPerPixel(format);
  if (!bpp || size.cx <= 0 || size.cy <= 0 || size.cx > 65536 || size.cy > 65536) return nullptr;
  LONG minStride = LONG((int64_t(size.cx) * bpp + 7) / 8);
  // A zero stride means rows padded to 32 bits: 10 pixels at 1 bit need 2 bytes but take 4.
  if (stride == 0) stride = LONG(((int64_t(size.cx) * bpp + 31) / 32) * 4);
  if (stride < minStride) return nullptr;
  auto s = std::make_unique<Surface>();
  uint64_t bytes = uint64_t(stride) * uint64_t(size.cy);
  if (bytes > (uint64_t(1) << 31)) return nullptr;
  if (!bits) {
    s->own.assign(size_t(bytes), 0);
    bits = s->own.data();
  }
  SURFOBJ &so = s->so;
  so.hsurf = reinterpret_cast<HSURF>(s.get());
  so.sizlBitmap = size;
  so.cjBits = ULONG(bytes);
  so.pvBits = bits;
  so.iBitmapFormat = format;
  so.iType = STYPE_BITMAP;
  so.iUniq = g_uniq++;
  if (fl & BMF_TOPDOWN) {
    so.pvScan0 = bits;
    so.lDelta = stride;
  } else {
    // Bottom-up bitmaps start at the last row in memory and step backwards, so row y is at pvScan0
    // + y * lDelta in both orders.
    so.pvScan0 = static_cast<uint8_t *>(bits) + size_t(stride) * size_t(size.cy - 1);
    so.lDelta = -stride;
  }
  so.fjBitmap = USHORT(fl & (BMF_TOPDOWN | BMF_DONTCACHE | BMF_USERMEM));
  Track(s.get(), kSurface);
  return s;
}
} // namespace

std::unique_ptr<Surface> MakeBitmapSurface(LONG width, LONG height, ULONG format, const Palette *pal) {
  auto s = NewSurface(SIZEL{width, height}, 0, format, BMF_TOPDOWN, nullptr);
  if (s && pal) {
    // The surface takes a copy, since callers may pass a palette that ends with their own
    // function, as the brush code does.
    s->ownPal = *pal;
    s->pal = &s->ownPal;
  }
  return s;
}

// Returns false for a surface without reachable bits or with an unknown format; Get and Set may be
// used only after it succeeded.
bool Pixels::Init(const SURFOBJ *so) {
  if (!so || !so->pvScan0 || so->iType == STYPE_DEVICE) return false;
  bpp = BitsPerPixel(so->iBitmapFormat);
  if (!bpp) return false;
  scan0 = static_cast<uint8_t *>(so->pvScan0);
  delta = so->lDelta;
  w = so->sizlBitmap.cx;
  h = so->sizlBitmap.cy;
  return true;
}

// Widening y first keeps the row offset from overflowing 32 bits. The row is not checked here, so
// y must lie within 0 to h - 1.
uint32_t Pixels::Get(int x, int y) const { return gdi::RowPixel(scan0 + ptrdiff_t(y) * delta, bpp, x); }
void Pixels::Set(int x, int y, uint32_t v) { gdi::SetRowPixel(scan0 + ptrdiff_t(y) * delta, bpp, x, v); }

} // namespace plat::eng

using namespace plat::eng;

extern "C" {

HSURF APIENTRY EngCreateDeviceSurface(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat) {
  if (sizl.cx <= 0 || sizl.cy <= 0 || !BitsPerPixel(iFormatCompat)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The surface has no bits, so Pixels::Init refuses it and engine drawing through Pixels does not
  // reach it.
  auto *s = new Surface;
  s->so.dhsurf = dhsurf;
  s->so.hsurf = reinterpret_cast<HSURF>(s);
  s->so.sizlBitmap = sizl;
  s->so.iBitmapFormat = iFormatCompat;
  s->so.iType = STYPE_DEVICE;
  s->so.iUniq = g_uniq++;
  Track(s, kSurface);
  return s->so.hsurf;
}

HBITMAP APIENTRY EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl, PVOID pvBits) {
  if (lWidth < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto s = NewSurface(sizl, lWidth, iFormat, fl, pvBits);
  if (!s) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Ownership passes to the handle; EngDeleteSurface ends it. Bits supplied by the caller are not
  // freed with the surface.
  return reinterpret_cast<HBITMAP>(s.release());
}

BOOL APIENTRY EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks) {
  Surface *s = SurfaceFrom(hsurf);
  Device *d = DeviceFrom(hdev);
  if (!s || !d) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // From here on the surface can take its palette from the device, and EngCheckAbort can find the
  // device through it.
  s->dev = d;
  s->hooks = flHooks & HOOK_FLAGS;
  s->so.hdev = hdev;
  s->so.dhpdev = d->dhpdev;
  return TRUE;
}

// Locking keeps no count: it returns the record inside the surface, valid until the surface is
// deleted, and unlocking has nothing to undo.
SURFOBJ *APIENTRY EngLockSurface(HSURF hsurf) {
  Surface *s = SurfaceFrom(hsurf);
  if (!s) SetLastError(ERROR_INVALID_HANDLE);
  return s ? &s->so : nullptr;
}

void APIENTRY EngUnlockSurface(SURFOBJ *) {}

BOOL APIENTRY EngDeleteSurface(HSURF hsurf) {
  Surface *s = SurfaceFrom(hsurf);
  if (!s) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The destructor takes the surface out of the registry, so a second delete with the same handle
  // fails the lookup above.
  delete s;
  return TRUE;
}

BOOL APIENTRY EngMarkBandingSurface(HSURF hsurf) {
  Surface *s = SurfaceFrom(hsurf);
  if (!s || s->so.iType != STYPE_BITMAP) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  s->banding = true;
  return TRUE;
}

BOOL APIENTRY EngEraseSurface(SURFOBJ *pso, RECTL *prcl, ULONG iColor) {
  Pixels px;
  if (!px.Init(pso)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  RECTL r = prcl ? *prcl : RECTL{0, 0, px.w, px.h};
  // The rectangle is cut to the bitmap. One that lies outside or is empty paints nothing and still
  // succeeds.
  LONG l = std::max<LONG>(r.left, 0), t = std::max<LONG>(r.top, 0);
  LONG rr = std::min<LONG>(r.right, px.w), b = std::min<LONG>(r.bottom, px.h);
  for (LONG y = t; y < b; ++y)
    for (LONG x = l; x < rr; ++x) px.Set(x, y, iColor & px.Mask());
  return TRUE;
}

HPALETTE APIENTRY EngCreatePalette(ULONG iMode, ULONG cColors, ULONG *pulColors, FLONG flRed, FLONG flGreen,
                                   FLONG flBlue) {
  auto *p = new Palette;
  p->mode = iMode;
  switch (iMode) {
  case PAL_INDEXED:
    // Indexed palettes need 1 to 65536 colours, which are copied, so the driver may free its array
    // afterwards.
    if (!cColors || !pulColors || cColors > 65536) {
      delete p;
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    p->entries.assign(pulColors, pulColors + cColors);
    break;
  case PAL_BITFIELDS:
    p->masks[0] = flRed;
    p->masks[1] = flGreen;
    p->masks[2] = flBlue;
    break;
  case PAL_RGB:
  case PAL_BGR: break;
  default:
    delete p;
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Registered last, so the failing branches above can simply delete the palette.
  Track(p, kPalette);
  return reinterpret_cast<HPALETTE>(p);
}

BOOL APIENTRY EngDeletePalette(HPALETTE hpal) {
  Palette *p = PaletteFrom(hpal);
  if (!p) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Removed before the delete: afterwards another thread could get and register the same address,
  // and its entry would be erased.
  Untrack(p);
  delete p;
  return TRUE;
}

BOOL APIENTRY EngCheckAbort(SURFOBJ *pso) {
  Device *d = pso ? DeviceFrom(pso->hdev) : nullptr;
  if (!d) {
    // The surface's own link is the second try, for a record whose hdev does not lead to a device.
    if (Surface *s = SurfaceOf(pso)) d = s->dev;
  }
  // An empty aborted function means no abort; calling it would throw.
  return d && d->aborted && d->aborted() ? TRUE : FALSE;
}

} // extern "C"

// GDI object table, stock objects, pens, brushes, palettes, GetObjectW and
// DeleteObject.
#include "gdi_internal.h"
#include <cstdarg>
#include <cstring>
#include <unordered_map>

namespace plat::gdi {
namespace {
// The table outlives every static object: a DC a program leaves open at exit
// is not torn down after the driver modules' own globals are gone.
std::unordered_map<void *, ObjPtr> &Table() {
  // Built on the first call and reached through a pointer that is never deleted, so no destructor
  // runs for the map or for entries still in it.
  static auto *t = new std::unordered_map<void *, ObjPtr>;
  return *t;
}
} // namespace

// Recursive, so a thread already holding the lock can call Lookup, Register or Unregister again
// without deadlocking. Like the table, it is never destroyed.
std::recursive_mutex &Mutex() {
  static auto *m = new std::recursive_mutex;
  return *m;
}

// The text is built in a fixed buffer, so a result longer than 511 characters is cut there.
std::string Fmt(const char *fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

// The table keeps a shared reference, so the object lives at least until Unregister, even if the
// creator drops its own pointer. The address is read before the move because obj is null
// afterwards.
HGDIOBJ Register(ObjPtr obj) {
  std::lock_guard<std::recursive_mutex> g(Mutex());
  void *h = obj.get();
  Table()[h] = std::move(obj);
  return h;
}

// The handle is only used as a search key and is not dereferenced, so a stale or foreign value
// gives null. The returned shared pointer keeps the object alive after the lock is released, even
// if another thread unregisters it.
ObjPtr Lookup(HGDIOBJ h, DWORD type) {
  std::lock_guard<std::recursive_mutex> g(Mutex());
  auto it = Table().find(h);
  if (it == Table().end()) return nullptr;
  DWORD t = it->second->type;
  // A request for OBJ_DC also accepts a memory DC, but a request for OBJ_MEMDC does not accept an
  // OBJ_DC.
  if (type != 0 && t != type && !(type == OBJ_DC && t == OBJ_MEMDC)) return nullptr;
  return it->second;
}

// Walks the whole table. An object already unregistered is not counted, even while a DC still
// holds a reference to it.
size_t LiveObjectCount() {
  std::lock_guard<std::recursive_mutex> g(Mutex());
  size_t n = 0;
  for (auto &e : Table())
    if (!e.second->stock) ++n;
  return n;
}

void Unregister(HGDIOBJ h) {
  ObjPtr keep;  // destroyed outside the lock
  // Must stay declared after keep: locals are destroyed in reverse order, so the lock is released
  // before keep drops what may be the last reference.
  std::lock_guard<std::recursive_mutex> g(Mutex());
  auto it = Table().find(h);
  if (it != Table().end()) {
    keep = it->second;
    Table().erase(it);
  }
}

// Compares red, green and blue only and ignores the entry flags. In the default palette RGB(64, 0,
// 0) is equally far (4096) from entries 0 and 1 and yields 0. An empty list also yields 0.
UINT NearestIndex(const std::vector<PALETTEENTRY> &entries, COLORREF c) {
  return NearestOf(entries.size(), [&](size_t i) { return RGB(entries[i].peRed, entries[i].peGreen, entries[i].peBlue); },
                   c);
}

namespace {
// The twenty static colours of the default palette.
const BYTE kSystemColors[20][3] = {
    {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
    {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
    {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
    {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};

// The stock objects, indexed by their GetStockObject number. The constructor fills the slots, then
// marks and registers whatever is there; a number with no object keeps a null slot.
struct Stock {
  ObjPtr objs[20];
  Stock() {
    auto brush = [](COLORREF c, UINT style = BS_SOLID) {
      auto b = std::make_shared<Brush>();
      b->style = style;
      b->color = c;
      return b;
    };
    auto pen = [](COLORREF c, UINT style = PS_SOLID) {
      auto p = std::make_shared<Pen>();
      p->style = style;
      p->color = c;
      return p;
    };
    objs[WHITE_BRUSH] = brush(RGB(255, 255, 255));
    objs[LTGRAY_BRUSH] = brush(RGB(192, 192, 192));
    objs[GRAY_BRUSH] = brush(RGB(128, 128, 128));
    objs[DKGRAY_BRUSH] = brush(RGB(64, 64, 64));
    objs[BLACK_BRUSH] = brush(RGB(0, 0, 0));
    objs[NULL_BRUSH] = brush(0, BS_NULL);
    objs[WHITE_PEN] = pen(RGB(255, 255, 255));
    objs[BLACK_PEN] = pen(RGB(0, 0, 0));
    objs[NULL_PEN] = pen(0, PS_NULL);
    // The white stored here is what GetObjectW reports; the dcBrush flag marks the brush as taking
    // its drawing colour from the DC.
    auto dcb = brush(RGB(255, 255, 255));
    dcb->dcBrush = true;
    objs[DC_BRUSH] = dcb;
    auto dcp = pen(0);
    dcp->dcPen = true;
    objs[DC_PEN] = dcp;
    auto pal = std::make_shared<Palette>();
    for (auto &c : kSystemColors) pal->entries.push_back(PALETTEENTRY{c[0], c[1], c[2], 0});
    objs[DEFAULT_PALETTE] = pal;
    for (int i : {OEM_FIXED_FONT, ANSI_FIXED_FONT, ANSI_VAR_FONT, SYSTEM_FONT, DEVICE_DEFAULT_FONT,
                  SYSTEM_FIXED_FONT, DEFAULT_GUI_FONT})
      objs[i] = StockFont(i);
    for (auto &o : objs)
      if (o) {
        // Set before the object enters the table, so LiveObjectCount never counts it and
        // DeleteObject leaves it alone.
        o->stock = true;
        Register(o);
      }
  }
};
// Built on first use, so no stock object is in the handle table before then. The table's own
// references keep the objects alive after this static is destroyed at exit.
Stock &Stocks() {
  static Stock s;
  return s;
}

// Copies pixel by pixel through Get and Set because the copy is top-down while the source may be
// bottom-up with another row layout. If the bitmap cannot be made, b.pattern stays null and the
// caller must check it.
void AddPatternCopy(Brush &b, const Bitmap &src) {
  auto copy = MakeBitmap(src.width, src.height, src.bpp, src.dib);
  if (!copy) return;
  copy->colors = src.colors;
  for (int y = 0; y < src.height; ++y)
    for (int x = 0; x < src.width; ++x) copy->Set(x, y, src.Get(x, y));
  b.pattern = copy;
}
} // namespace

// This is the shared stock object, not a copy; SetPaletteEntries refuses to change it.
std::shared_ptr<Palette> DefaultPalette() {
  return std::static_pointer_cast<Palette>(Stocks().objs[DEFAULT_PALETTE]);
}

} // namespace plat::gdi

using namespace plat::gdi;

extern "C" {

HGDIOBJ WINAPI GetStockObject(INT index) {
  // The range test must come first, as it guards the array index. An empty slot also returns null.
  if (index < 0 || index >= 20 || !Stocks().objs[index]) return nullptr;
  return Stocks().objs[index].get();
}

DWORD WINAPI GetObjectType(HGDIOBJ obj) {
  auto o = Lookup(obj);
  if (!o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return o->type;
}

// Only the style bits are kept, so PS_GEOMETRIC | PS_DASH becomes PS_DASH. Styles above
// PS_INSIDEFRAME are refused, and a negative width becomes 0.
HPEN WINAPI CreatePen(INT style, INT width, COLORREF color) {
  if ((style & PS_STYLE_MASK) > PS_INSIDEFRAME) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto p = std::make_shared<Pen>();
  p->style = style & PS_STYLE_MASK;
  p->width = width < 0 ? 0 : width;
  p->color = color;
  return (HPEN)Register(p);
}

HPEN WINAPI CreatePenIndirect(const LOGPEN *lp) {
  if (!lp) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreatePen(lp->lopnStyle, lp->lopnWidth.x, lp->lopnColor);
}

HBRUSH WINAPI CreateSolidBrush(COLORREF color) {
  auto b = std::make_shared<Brush>();
  b->color = color;
  return (HBRUSH)Register(b);
}

HBRUSH WINAPI CreateHatchBrush(INT hatch, COLORREF color) {
  // The accepted range matches the six rows of kHatch.
  if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto b = std::make_shared<Brush>();
  b->style = BS_HATCHED;
  b->color = color;
  b->hatch = hatch;
  return (HBRUSH)Register(b);
}

HBRUSH WINAPI CreatePatternBrush(HBITMAP bitmap) {
  auto bm = LookupAs<Bitmap>(bitmap, OBJ_BITMAP);
  if (!bm) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto b = std::make_shared<Brush>();
  b->style = BS_PATTERN;
  // Kept so that GetObjectW can report the handle. Drawing data comes from the copy, so the bitmap
  // may be changed or deleted afterwards.
  b->hatch = (ULONG_PTR)bitmap;
  AddPatternCopy(*b, *bm);
  if (!b->pattern) return nullptr;
  return (HBRUSH)Register(b);
}

HBRUSH WINAPI CreateDIBPatternBrushPt(const void *packedDib, UINT usage) {
  if (!packedDib) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Null bits mean that the pixels follow the colour table. The result is already a new bitmap, so
  // no further copy is made for the brush.
  auto bm = BitmapFromPackedDib((const BITMAPINFO *)packedDib, nullptr, usage, DefaultPalette().get());
  if (!bm) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto b = std::make_shared<Brush>();
  b->style = BS_DIBPATTERN;
  b->pattern = bm;
  return (HBRUSH)Register(b);
}

HBRUSH WINAPI CreateBrushIndirect(const LOGBRUSH *lb) {
  if (!lb) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  switch (lb->lbStyle) {
  case BS_SOLID: return CreateSolidBrush(lb->lbColor);
  // Hands out the shared stock brush instead of a new one; deleting it succeeds and has no effect.
  case BS_NULL: return (HBRUSH)GetStockObject(NULL_BRUSH);
  case BS_HATCHED: return CreateHatchBrush((INT)lb->lbHatch, lb->lbColor);
  case BS_PATTERN: return CreatePatternBrush((HBITMAP)lb->lbHatch);
  case BS_DIBPATTERN: return CreateDIBPatternBrushPt((const void *)lb->lbHatch, lb->lbColor);
  default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
  }
}

HPALETTE WINAPI CreatePalette(const LOGPALETTE *lp) {
  // Refusing zero entries means a palette made here has an entry for any index NearestIndex
  // returns.
  if (!lp || lp->palVersion != 0x300 || lp->palNumEntries == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto p = std::make_shared<Palette>();
  p->entries.assign(lp->palPalEntry, lp->palPalEntry + lp->palNumEntries);
  return (HPALETTE)Register(p);
}

UINT WINAPI GetPaletteEntries(HPALETTE palette, UINT start, UINT count, LPPALETTEENTRY entries) {
  auto p = LookupAs<Palette>(palette, OBJ_PAL);
  if (!p) return 0;
  UINT n = (UINT)p->entries.size();
  // Without a buffer this is a size query: start and count are ignored and the total is returned.
  if (!entries) return n;
  if (start >= n) return 0;
  // The check on start above keeps this unsigned subtraction from wrapping. With 20 entries, start
  // 18 and count 10 give 2.
  UINT c = std::min(count, n - start);
  std::memcpy(entries, p->entries.data() + start, c * sizeof(PALETTEENTRY));
  return c;
}

UINT WINAPI SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY *entries) {
  auto p = LookupAs<Palette>(palette, OBJ_PAL);
  // Stock palettes are read-only because DefaultPalette shares them with other users.
  if (!p || !entries || p->stock) return 0;
  UINT n = (UINT)p->entries.size();
  if (start >= n) return 0;
  UINT c = std::min(count, n - start);
  std::memcpy(p->entries.data() + start, entries, c * sizeof(PALETTEENTRY));
  return c;
}

UINT WINAPI GetNearestPaletteIndex(HPALETTE palette, COLORREF color) {
  auto p = LookupAs<Palette>(palette, OBJ_PAL);
  // Failure cannot be 0, which is a valid index.
  if (!p) return CLR_INVALID;
  return NearestIndex(p->entries, color & 0xFFFFFF);
}

HPALETTE WINAPI CreateHalftonePalette(HDC) {
  // LOGPALETTE already contains one entry, so there is room for 257; the cube and the static
  // colours use 216 + 20 = 236.
  std::vector<BYTE> buf(sizeof(LOGPALETTE) + 256 * sizeof(PALETTEENTRY));
  auto *lp = reinterpret_cast<LOGPALETTE *>(buf.data());
  lp->palVersion = 0x300;
  lp->palNumEntries = 0;
  // 6 x 6 x 6 colour cube plus the static colours.
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        lp->palPalEntry[lp->palNumEntries++] = PALETTEENTRY{BYTE(r * 51), BYTE(g * 51), BYTE(b * 51), 0};
  // These start at index 216. Some repeat cube colours: black is at both 0 and 216, and a
  // nearest-colour search returns 0.
  for (auto &c : kSystemColors) lp->palPalEntry[lp->palNumEntries++] = PALETTEENTRY{c[0], c[1], c[2], 0};
  return CreatePalette(lp);
}

INT WINAPI GetObjectW(HGDIOBJ obj, INT cb, LPVOID buffer) {
  auto o = Lookup(obj);
  if (!o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // Shared copy-out rule: a null buffer asks for the size, and a short buffer gets nothing unless
  // partial is set, as it is for fonts, where the leading cb bytes are copied.
  auto give = [&](const void *data, INT size, bool partial) -> INT {
    if (!buffer) return size;
    if (cb < size && !partial) return 0;
    INT n = std::min(cb, size);
    if (n <= 0) return 0;
    std::memcpy(buffer, data, n);
    return n;
  };
  switch (o->type) {
  case OBJ_PEN: {
    auto &p = static_cast<Pen &>(*o);
    LOGPEN lp{p.style, {p.width, 0}, p.color};
    return give(&lp, sizeof lp, false);
  }
  case OBJ_BRUSH: {
    auto &b = static_cast<Brush &>(*o);
    LOGBRUSH lb{b.style, b.color, b.hatch};
    return give(&lb, sizeof lb, false);
  }
  case OBJ_FONT: {
    auto &f = static_cast<Font &>(*o);
    return give(&f.lf, sizeof f.lf, true);
  }
  case OBJ_PAL: {
    // A palette reports only its entry count, as a WORD; the colours come from GetPaletteEntries.
    WORD n = (WORD)static_cast<Palette &>(*o).entries.size();
    return give(&n, sizeof n, false);
  }
  case OBJ_BITMAP: {
    auto &b = static_cast<Bitmap &>(*o);
    DIBSECTION ds{};
    ds.dsBm.bmType = 0;
    ds.dsBm.bmWidth = b.width;
    ds.dsBm.bmHeight = b.height;
    // Rows of a device-dependent bitmap are reported as word aligned: 17 pixels at 1 bit give (17
    // + 15) / 16 * 2 = 4 bytes.
    ds.dsBm.bmWidthBytes = b.dib ? b.stride : ((b.width * b.bpp + 15) / 16) * 2;
    ds.dsBm.bmPlanes = 1;
    ds.dsBm.bmBitsPixel = (WORD)b.bpp;
    // Points straight into the bitmap's storage, so it is valid only while the bitmap lives.
    ds.dsBm.bmBits = b.dib ? b.storage.data() : nullptr;
    if (b.dib) {
      ds.dsBmih.biSize = sizeof(BITMAPINFOHEADER);
      ds.dsBmih.biWidth = b.width;
      // A negative height is how a DIB header marks top-down rows.
      ds.dsBmih.biHeight = b.topDown ? -b.height : b.height;
      ds.dsBmih.biPlanes = 1;
      ds.dsBmih.biBitCount = (WORD)b.bpp;
      ds.dsBmih.biCompression = b.compression;
      ds.dsBmih.biSizeImage = (DWORD)(b.stride * b.height);
      ds.dsBmih.biClrUsed = (DWORD)b.colors.size();
      std::memcpy(ds.dsBitfields, b.masks, sizeof ds.dsBitfields);
      if (!buffer) return sizeof(DIBSECTION);
      // A buffer too small for a DIBSECTION falls through and receives just the BITMAP part, if
      // that fits.
      if (cb >= (INT)sizeof(DIBSECTION)) return give(&ds, sizeof ds, false);
    }
    return give(&ds.dsBm, sizeof(BITMAP), false);
  }
  default: SetLastError(ERROR_INVALID_HANDLE); return 0;
  }
}

BOOL WINAPI DeleteObject(HGDIOBJ obj) {
  auto o = Lookup(obj);
  if (!o || o->type == OBJ_DC || o->type == OBJ_MEMDC) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (o->stock) return TRUE;
  // A bitmap must be taken out of its DC first; pens, brushes, fonts and
  // palettes still selected stay usable there until they are replaced.
  if (o->type == OBJ_BITMAP && static_cast<Bitmap &>(*o).selectedIn) return FALSE;
  // The handle stops resolving at once, but o still holds a reference, so the object is destroyed
  // on return at the earliest.
  Unregister(obj);
  return TRUE;
}

BOOL WINAPI GdiFlush(void) { return TRUE; }

} // extern "C"

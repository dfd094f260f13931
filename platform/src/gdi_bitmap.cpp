// Bitmaps and DIB sections: pixel formats, creation, conversion to and from
// device-independent bits.
#include "gdi_internal.h"
#include <cstring>

namespace plat::gdi {

// Holds pixels in bitmaps of 1 to 32 bits and moves them between device-dependent and
// device-independent forms. Row helpers read and write raw pixel values; Bitmap::ToColor and
// FromColor give those values meaning through a colour table or 16-bit layout, and conversions
// between formats pass through a COLORREF. MakeBitmap allocates zeroed storage, and the exported
// functions fill in colours, masks and bits before Register turns the object into a handle. DIB
// rows are padded to four bytes as computed here, device bitmap rows to two, so code copying rows
// must know which it has.
int DibStride(int width, int bpp) { return ((width * bpp + 31) / 32) * 4; }

// Returns the raw value, not a colour. Within a byte the leftmost pixel has the highest bits: at 1
// bpp, x = 10 is byte 1, shifted right by 5. The fourth byte of a 32 bpp pixel is ignored.
uint32_t RowPixel(const uint8_t *r, int bpp, int x) {
  switch (bpp) {
  case 1: return (r[x >> 3] >> (7 - (x & 7))) & 1;
  case 4: return (x & 1) ? (r[x >> 1] & 0x0F) : (r[x >> 1] >> 4);
  case 8: return r[x];
  case 16: return uint32_t(r[2 * x]) | (uint32_t(r[2 * x + 1]) << 8);
  case 24: return uint32_t(r[3 * x]) | (uint32_t(r[3 * x + 1]) << 8) | (uint32_t(r[3 * x + 2]) << 16);
  default: return uint32_t(r[4 * x]) | (uint32_t(r[4 * x + 1]) << 8) | (uint32_t(r[4 * x + 2]) << 16);
  }
}

// Below 8 bpp the byte is shared with neighbouring pixels, so it is read, changed and written
// back. At 32 bpp the fourth byte is set to zero.
void SetRowPixel(uint8_t *r, int bpp, int x, uint32_t v) {
  switch (bpp) {
  case 1: {
    uint8_t bit = uint8_t(0x80 >> (x & 7));
    if (v & 1) r[x >> 3] |= bit;
    else r[x >> 3] &= uint8_t(~bit);
    break;
  }
  case 4:
    if (x & 1) r[x >> 1] = uint8_t((r[x >> 1] & 0xF0) | (v & 0x0F));
    else r[x >> 1] = uint8_t((r[x >> 1] & 0x0F) | ((v & 0x0F) << 4));
    break;
  case 8: r[x] = uint8_t(v); break;
  case 16: r[2 * x] = uint8_t(v); r[2 * x + 1] = uint8_t(v >> 8); break;
  case 24: r[3 * x] = uint8_t(v); r[3 * x + 1] = uint8_t(v >> 8); r[3 * x + 2] = uint8_t(v >> 16); break;
  default:
    r[4 * x] = uint8_t(v); r[4 * x + 1] = uint8_t(v >> 8); r[4 * x + 2] = uint8_t(v >> 16); r[4 * x + 3] = 0;
    break;
  }
}

// Neither this nor Set checks x and y; callers keep them inside the bitmap.
uint32_t Bitmap::Get(int x, int y) const { return RowPixel(Row(y), bpp, x); }
void Bitmap::Set(int x, int y, uint32_t v) { SetRowPixel(Row(y), bpp, x, v); }

// 32 bpp shares the 24-bit mask, because RowPixel doesn't return the fourth byte.
uint32_t Bitmap::ValueMask() const {
  switch (bpp) {
  case 1: return 1;
  case 4: return 0x0F;
  case 8: return 0xFF;
  case 16: return 0xFFFF;
  default: return 0xFFFFFF;
  }
}

namespace {
// The green mask alone tells the layouts apart: 0x07E0 is six bits wide. Other 16 bpp bitmaps are
// treated as 5-5-5.
bool Is565(const Bitmap &b) { return b.compression == BI_BITFIELDS && b.masks[1] == 0x07E0; }
} // namespace

COLORREF Bitmap::ToColor(uint32_t v) const {
  if (bpp <= 8) {
    // An index past the table reads as black.
    if (v >= colors.size()) return 0;
    const RGBQUAD &q = colors[v];
    return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
  }
  if (bpp == 16) {
    uint32_t r, g, b;
    // The top bits are repeated in the low ones so that full intensity stays full: 31 becomes 248
    // | 7 = 255, and 63 becomes 252 | 3 = 255.
    if (Is565(*this)) { r = (v >> 11) & 31; g = (v >> 5) & 63; b = v & 31; g = (g << 2) | (g >> 4); }
    else { r = (v >> 10) & 31; g = (v >> 5) & 31; b = v & 31; g = (g << 3) | (g >> 2); }
    return RGB((r << 3) | (r >> 2), g, (b << 3) | (b >> 2));
  }
  // Pixel values have red in the high byte, whereas COLORREF has it in the low one, so the
  // channels are swapped.
  return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

// Reverse of ToColor, with loss: colour tables give the nearest entry, and 16 bpp drops low bits.
// Pure red becomes 0xF800 in 5-6-5 and 0x7C00 in 5-5-5.
uint32_t Bitmap::FromColor(COLORREF c) const {
  if (bpp <= 8) {
    // Without copying the table: this runs once per pixel of a blit.
    return NearestOf(colors.size(), [this](size_t i) { return RGB(colors[i].rgbRed, colors[i].rgbGreen, colors[i].rgbBlue); },
                     c);
  }
  uint32_t r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
  if (bpp == 16) {
    if (Is565(*this)) return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
    return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
  }
  return (r << 16) | (g << 8) | b;
}

// Depths above 8 have no colour table and get an empty vector.
std::vector<RGBQUAD> DefaultColors(int bpp) {
  std::vector<RGBQUAD> c;
  if (bpp == 1) {
    c = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  } else if (bpp == 4) {
    static const BYTE v[16][3] = {{0, 0, 0},     {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                  {0, 0, 128},   {128, 0, 128}, {0, 128, 128}, {128, 128, 128},
                                  {192, 192, 192}, {255, 0, 0}, {0, 255, 0},   {255, 255, 0},
                                  {0, 0, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    // The table is written red first, but RGBQUAD stores blue first, hence the reversed indices.
    for (auto &e : v) c.push_back(RGBQUAD{e[2], e[1], e[0], 0});
  } else if (bpp == 8) {
    auto pal = DefaultPalette();
    for (int i = 0; i < 256; ++i) {
      // The static colours at both ends, a grey ramp between.
      if (i < 10) c.push_back({pal->entries[i].peBlue, pal->entries[i].peGreen, pal->entries[i].peRed, 0});
      else if (i >= 246) {
        // Maps 246..255 to palette entries 10..19, so the default palette must have at least 20.
        auto &e = pal->entries[i - 236];
        c.push_back({e.peBlue, e.peGreen, e.peRed, 0});
      } else c.push_back({BYTE(i), BYTE(i), BYTE(i), 0});
    }
  }
  return c;
}

// Returns null for a bad size or depth. The new bitmap has no handle until the caller registers
// it, so a failure after this point just lets the pointer go.
BitmapPtr MakeBitmap(int width, int height, int bpp, bool dib, bool topDown) {
  if (width <= 0 || height <= 0 || width > 65536 || height > 65536) return nullptr;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return nullptr;
  auto b = std::make_shared<Bitmap>();
  b->width = width;
  b->height = height;
  b->bpp = bpp;
  b->dib = dib;
  b->topDown = topDown;
  // Three pixels at 24 bpp are 72 bits: a DIB row takes 12 bytes, a device row 10.
  b->stride = dib ? DibStride(width, bpp) : ((width * bpp + 15) / 16) * 2;
  size_t bytes = size_t(b->stride) * size_t(height);
  // Sides of 65536 pass the test above, but at 32 bpp would need 16 GiB; storage is limited to 1
  // GiB.
  if (bytes > (size_t(1) << 30)) return nullptr;
  b->storage.assign(bytes, 0);
  b->colors = DefaultColors(bpp);
  return b;
}

// One shared 1x1 monochrome bitmap. The static pointer keeps it alive, which is why callers can
// hand out its raw address as a handle.
BitmapPtr StockBitmap() {
  static BitmapPtr stock = [] {
    auto b = MakeBitmap(1, 1, 1, false);
    b->stock = true;
    Register(b);
    return b;
  }();
  return stock;
}

namespace {
constexpr size_t kNoLimit = SIZE_MAX;

// Reads nothing at or past bmi + limit; kNoLimit trusts the caller's buffers.
BitmapPtr ReadPackedDib(const BITMAPINFO *bmi, const void *bits, UINT usage, const Palette *pal, size_t limit) {
  if (!bmi || limit < sizeof(BITMAPINFOHEADER)) return nullptr;
  const BITMAPINFOHEADER &h = bmi->bmiHeader;
  // biSize is used below as an offset to the tables, so it must cover the basic header and stay
  // inside the limit.
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > limit) return nullptr;
  int bpp = h.biBitCount;
  if (h.biCompression != BI_RGB && !(h.biCompression == BI_BITFIELDS && (bpp == 16 || bpp == 32))) return nullptr;
  // INT32_MIN has no positive counterpart and would overflow when negated on the next line.
  if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN) return nullptr;
  int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  // Bits claimed beyond the buffer are refused before a bitmap is made for them.
  if (limit != kNoLimit && bpp > 0 && bpp <= 32 && h.biWidth <= 65536 && height <= 65536 &&
      uint64_t(DibStride(h.biWidth, bpp)) * uint64_t(height) > limit - h.biSize)
    return nullptr;
  auto b = MakeBitmap(h.biWidth, height, bpp, true, h.biHeight < 0);
  if (!b) return nullptr;
  b->compression = h.biCompression;
  const uint8_t *p = reinterpret_cast<const uint8_t *>(bmi) + h.biSize;
  // Moves in step with p and stays at or below limit, so that limit - used can't wrap around.
  size_t used = h.biSize;
  if (h.biCompression == BI_BITFIELDS) {
    if (limit - used < 12) return nullptr;
    // With the basic 40-byte header the three masks follow it and push the colour table back;
    // larger headers have them inside, at offset 40.
    if (h.biSize == sizeof(BITMAPINFOHEADER)) {
      std::memcpy(b->masks, p, 12);
      p += 12;
      used += 12;
    } else {
      std::memcpy(b->masks, reinterpret_cast<const uint8_t *>(bmi) + 40, 12);
    }
  }
  if (bpp <= 8) {
    size_t n = h.biClrUsed ? h.biClrUsed : (size_t(1) << bpp);
    // A count larger than the depth can index is cut to the full table size.
    if (n > (size_t(1) << bpp)) n = size_t(1) << bpp;
    size_t entry = usage == DIB_PAL_COLORS ? 2 : 4;
    if (limit - used < n * entry) return nullptr;
    // The table gets its full size even when fewer colours are stored, so each pixel value has an
    // entry: at 8 bpp with 16 colours, the other 240 are black.
    b->colors.assign(size_t(1) << bpp, RGBQUAD{0, 0, 0, 0});
    for (size_t i = 0; i < n; ++i) {
      if (usage == DIB_PAL_COLORS) {
        WORD idx;
        // Copied bytewise, since a packed DIB need not be aligned in memory.
        std::memcpy(&idx, p + 2 * i, 2);
        PALETTEENTRY e{0, 0, 0, 0};
        // Without a palette, or with an index outside it, the entry stays black.
        if (pal && idx < pal->entries.size()) e = pal->entries[idx];
        b->colors[i] = RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0};
      } else {
        std::memcpy(&b->colors[i], p + 4 * i, 4);
        b->colors[i].rgbReserved = 0;
      }
    }
    p += n * entry;
    used += n * entry;
  }
  const uint8_t *src = bits ? static_cast<const uint8_t *>(bits) : p;
  // Pixels that follow the tables must fit in what is left of the block. Bits passed separately
  // carry no size, so the caller answers for those.
  if (!bits && limit - used < b->storage.size()) return nullptr;
  // One copy is enough because storage has the same row padding and row order as the source.
  std::memcpy(b->storage.data(), src, b->storage.size());
  return b;
}
} // namespace

BitmapPtr BitmapFromPackedDib(const BITMAPINFO *bmi, const void *bits, UINT usage, const Palette *pal) {
  return ReadPackedDib(bmi, bits, usage, pal, kNoLimit);
}

// For a block whose size is known: header, tables and pixels must all lie within size bytes.
BitmapPtr BitmapFromPackedDibWithin(const BITMAPINFO *bmi, size_t size, UINT usage, const Palette *pal) {
  return ReadPackedDib(bmi, nullptr, usage, pal, size);
}

namespace {
// Copy with colour conversion into a bitmap of another format.
void ConvertInto(const Bitmap &src, Bitmap &dst) {
  // Raw values may be copied when they mean the same on both sides, which is exact and skips the
  // colour search. Up to 8 bpp that needs equal tables, at 16 bpp the same layout.
  bool same = src.bpp == dst.bpp && (src.bpp > 8 || src.colors.size() == dst.colors.size());
  // Three bytes are compared, leaving out rgbReserved, which has no part in the colour.
  if (same && src.bpp <= 8)
    for (size_t i = 0; i < src.colors.size(); ++i)
      if (std::memcmp(&src.colors[i], &dst.colors[i], 3) != 0) same = false;
  if (same && src.bpp == 16 && Is565(src) != Is565(dst)) same = false;
  for (int y = 0; y < dst.height && y < src.height; ++y)
    for (int x = 0; x < dst.width && x < src.width; ++x) {
      uint32_t v = src.Get(x, y);
      dst.Set(x, y, same ? v : dst.FromColor(src.ToColor(v)));
    }
}

// Header plus masks and colour table of a packed DIB.
size_t HeaderBytes(const BITMAPINFO *bmi, UINT usage) {
  // Must follow the same layout as ReadPackedDib. A 4 bpp header without biClrUsed takes 40 + 16 *
  // 4 = 104 bytes, or 72 with palette indices.
  const BITMAPINFOHEADER &h = bmi->bmiHeader;
  size_t n = h.biSize;
  if (h.biCompression == BI_BITFIELDS && h.biSize == sizeof(BITMAPINFOHEADER)) n += 12;
  if (h.biBitCount <= 8) {
    size_t colors = h.biClrUsed ? std::min<size_t>(h.biClrUsed, size_t(1) << h.biBitCount) : (size_t(1) << h.biBitCount);
    n += colors * (usage == DIB_PAL_COLORS ? 2 : 4);
  }
  return n;
}

std::shared_ptr<Palette> DCPalette(HDC hdc) {
  // Falls back to the default palette when the handle gives no DC or the DC has no palette
  // selected, so callers need no null check for those cases.
  if (auto dc = DCFrom(hdc); dc && dc->st.palette) return dc->st.palette;
  return DefaultPalette();
}
} // namespace

} // namespace plat::gdi

using namespace plat::gdi;

extern "C" {

HBITMAP WINAPI CreateBitmap(INT width, INT height, UINT planes, UINT bitsPerPixel, const void *bits) {
  // An empty size is not an error: it yields the shared stock bitmap.
  if (width == 0 || height == 0) return (HBITMAP)StockBitmap().get();
  if (planes != 1 || width < 0 || height < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Rounds odd depths up to the next supported one: 3 becomes 4, 15 becomes 16. Values above 32
  // also land on 32 here and are refused just below.
  int bpp = bitsPerPixel <= 1 ? 1 : bitsPerPixel <= 4 ? 4 : bitsPerPixel <= 8 ? 8 : bitsPerPixel <= 16 ? 16
          : bitsPerPixel <= 24 ? 24 : 32;
  if (bitsPerPixel > 32) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto b = MakeBitmap(width, height, bpp, false);
  if (!b) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // The caller's rows must be padded to two bytes, as the bitmap's own are, and cover the full
  // height.
  if (bits) std::memcpy(b->storage.data(), bits, b->storage.size());
  return (HBITMAP)Register(b);
}

HBITMAP WINAPI CreateBitmapIndirect(const BITMAP *bm) {
  if (!bm) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // bmWidthBytes is not passed on, so the rows are taken to have the two-byte padding that
  // CreateBitmap expects.
  return CreateBitmap(bm->bmWidth, bm->bmHeight, bm->bmPlanes, bm->bmBitsPixel, bm->bmBits);
}

HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, INT width, INT height) {
  auto dc = DCFrom(hdc);
  if (!dc) return nullptr;
  if (width == 0 || height == 0) return (HBITMAP)StockBitmap().get();
  if (width < 0 || height < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The format follows the bitmap the DC draws on; the device's depth is used when there is none.
  Bitmap *t = dc->Target();
  int bpp = t ? t->bpp : dc->caps.bitsPixel;
  auto b = MakeBitmap(width, height, bpp, false);
  if (!b) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Taking over the colours, and the masks below, makes raw pixel values mean the same in both
  // bitmaps.
  if (t && bpp <= 8) b->colors = t->colors;
  if (t && bpp == 16) {
    b->compression = t->compression;
    std::memcpy(b->masks, t->masks, sizeof b->masks);
  }
  return (HBITMAP)Register(b);
}

HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO *bmi, UINT usage, void **bits, HANDLE section,
                                DWORD offset) {
  (void)offset;
  // Cleared first, so that a failure below doesn't leave the caller with an old pointer.
  if (bits) *bits = nullptr;
  if (section) {
    // Sections backed by a file mapping are not supported here.
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!bmi || bmi->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  BITMAPINFOHEADER h = bmi->bmiHeader;
  if (h.biCompression != BI_RGB && h.biCompression != BI_BITFIELDS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Build from the header and colour table only; the bits start zeroed.
  auto pal = DCPalette(hdc);
  int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  auto b = MakeBitmap(h.biWidth, height, h.biBitCount, true, h.biHeight < 0);
  if (!b || h.biWidth <= 0 || h.biHeight == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const uint8_t *p = reinterpret_cast<const uint8_t *>(bmi) + h.biSize;
  b->compression = h.biCompression;
  if (h.biCompression == BI_BITFIELDS) {
    if (h.biBitCount != 16 && h.biBitCount != 32) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    std::memcpy(b->masks, h.biSize == sizeof(BITMAPINFOHEADER) ? p : reinterpret_cast<const uint8_t *>(bmi) + 40, 12);
  } else if (h.biBitCount == 16) {
    // A 16 bpp section without masks of its own is 5-5-5, and the masks are filled in to match.
    b->masks[0] = 0x7C00; b->masks[1] = 0x03E0; b->masks[2] = 0x001F;
  }
  if (h.biBitCount <= 8) {
    // No buffer size is known here, so the caller must supply as many entries as biClrUsed or the
    // depth calls for.
    size_t n = h.biClrUsed ? std::min<size_t>(h.biClrUsed, size_t(1) << h.biBitCount) : (size_t(1) << h.biBitCount);
    b->colors.assign(size_t(1) << h.biBitCount, RGBQUAD{0, 0, 0, 0});
    for (size_t i = 0; i < n; ++i) {
      if (usage == DIB_PAL_COLORS) {
        WORD idx;
        std::memcpy(&idx, p + 2 * i, 2);
        PALETTEENTRY e = idx < pal->entries.size() ? pal->entries[idx] : PALETTEENTRY{0, 0, 0, 0};
        b->colors[i] = RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0};
      } else {
        std::memcpy(&b->colors[i], p + 4 * i, 4);
        b->colors[i].rgbReserved = 0;
      }
    }
  }
  // The caller draws straight into this memory, so storage must not be resized or replaced while
  // the bitmap exists.
  if (bits) *bits = b->storage.data();
  return (HBITMAP)Register(b);
}

HBITMAP WINAPI CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER *header, DWORD init, const void *bits,
                              const BITMAPINFO *bmi, UINT usage) {
  if (!header) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  LONG h = header->biHeight < 0 ? -header->biHeight : header->biHeight;
  // The header gives just the size. The format comes from the DC, or is monochrome without one; a
  // zero size gives the stock bitmap.
  HBITMAP hbm = hdc ? CreateCompatibleBitmap(hdc, header->biWidth, h) : CreateBitmap(header->biWidth, h, 1, 1, nullptr);
  if (hbm && (init & CBM_INIT) && bits && bmi) SetDIBits(hdc, hbm, 0, (UINT)h, bits, bmi, usage);
  return hbm;
}

INT WINAPI SetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, const void *bits, const BITMAPINFO *bmi,
                     UINT usage) {
  auto dst = LookupAs<Bitmap>(bitmap, OBJ_BITMAP);
  if (!dst || !bits || !bmi || bmi->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  LONG fullH = bmi->bmiHeader.biHeight < 0 ? -bmi->bmiHeader.biHeight : bmi->bmiHeader.biHeight;
  // fullH is the height stated in the header, not that of the target bitmap.
  if (start >= (UINT)fullH) return 0;
  lines = std::min<UINT>(lines, UINT(fullH) - start);
  // Read just the given scan lines as their own DIB.
  std::vector<uint8_t> hdr(reinterpret_cast<const uint8_t *>(bmi),
                           reinterpret_cast<const uint8_t *>(bmi) + HeaderBytes(bmi, usage));
  auto *h = reinterpret_cast<BITMAPINFO *>(hdr.data());
  // The copied header claims just the lines supplied, so the reader takes no more pixel rows than
  // the caller passed. The sign is kept because it gives the row order.
  h->bmiHeader.biHeight = bmi->bmiHeader.biHeight < 0 ? -LONG(lines) : LONG(lines);
  // The palette pointer is borrowed from a temporary that lives until the end of this statement;
  // it must not be kept longer.
  auto src = BitmapFromPackedDib(h, bits, usage, DCPalette(hdc).get());
  if (!src) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  bool bottomUp = bmi->bmiHeader.biHeight > 0;
  for (UINT s = 0; s < lines; ++s) {
    // Scan line numbers count from the bottom for bottom-up DIBs.
    UINT scan = start + s;
    int dy = bottomUp ? fullH - 1 - (LONG)scan : (LONG)scan;
    int sy = bottomUp ? (LONG)lines - 1 - (LONG)s : (LONG)s;
    // Lines outside the bitmap are skipped but still counted in the result.
    if (dy < 0 || dy >= dst->height) continue;
    for (int x = 0; x < dst->width && x < src->width; ++x) dst->Set(x, dy, dst->FromColor(src->ToColor(src->Get(x, sy))));
  }
  return (INT)lines;
}

INT WINAPI GetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO bmi, UINT usage) {
  (void)hdc;
  auto src = LookupAs<Bitmap>(bitmap, OBJ_BITMAP);
  if (!src || !bmi || bmi->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  BITMAPINFOHEADER &h = bmi->bmiHeader;
  // No buffer and a zero bit count ask for the bitmap's format: the header is filled in and
  // nothing else is written.
  if (!bits && h.biBitCount == 0) {
    h.biWidth = src->width;
    h.biHeight = src->height;
    h.biPlanes = 1;
    h.biBitCount = (WORD)src->bpp;
    h.biCompression = src->bpp == 16 && src->compression == BI_BITFIELDS ? BI_BITFIELDS : BI_RGB;
    h.biSizeImage = (DWORD)(DibStride(src->width, src->bpp) * src->height);
    h.biClrUsed = 0;
    return src->height;
  }
  int bpp = h.biBitCount;
  // Converts the whole picture at the bitmap's own size, whatever biWidth says. The sign of
  // biHeight chooses the row order of the result.
  auto out = MakeBitmap(src->width, src->height, bpp, true, h.biHeight < 0);
  if (!out || (h.biCompression != BI_RGB && h.biCompression != BI_BITFIELDS)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // At equal depth the bitmap's own colours are kept so that ConvertInto can copy indices
  // unchanged; otherwise the default table stays.
  if (bpp <= 8 && src->bpp == bpp) out->colors = src->colors;
  if (bpp <= 8) {
    if (usage == DIB_PAL_COLORS) {
      auto *idx = reinterpret_cast<WORD *>(bmi->bmiColors);
      // The table given back is the identity, index i for entry i. In both forms the caller needs
      // room for the full table of the depth.
      for (size_t i = 0; i < out->colors.size(); ++i) idx[i] = (WORD)i;
    } else {
      std::memcpy(bmi->bmiColors, out->colors.data(), out->colors.size() * sizeof(RGBQUAD));
    }
  }
  h.biSizeImage = (DWORD)out->storage.size();
  // Without a buffer the caller still gets the image size and colour table.
  if (!bits) return src->height;
  ConvertInto(*src, *out);
  if (start >= (UINT)src->height) return 0;
  lines = std::min<UINT>(lines, UINT(src->height) - start);
  // Scan lines are numbered in the order they are stored.
  for (UINT s = 0; s < lines; ++s)
    std::memcpy(static_cast<uint8_t *>(bits) + size_t(s) * out->stride,
                out->storage.data() + size_t(start + s) * out->stride, out->stride);
  return (INT)lines;
}

LONG WINAPI GetBitmapBits(HBITMAP bitmap, LONG cb, LPVOID bits) {
  auto b = LookupAs<Bitmap>(bitmap, OBJ_BITMAP);
  if (!b) return 0;
  // This interface uses two-byte row padding even for a DIB section, whose rows may be wider, so
  // rows are copied one by one.
  LONG wb = ((b->width * b->bpp + 15) / 16) * 2;
  LONG total = wb * b->height;
  if (!bits) return total;
  LONG n = std::min(cb, total);
  for (LONG off = 0; off < n; off += wb) {
    int y = off / wb;
    // The last row may be partial: with 10-byte rows and room for 25, the copies are 10, 10 and 5
    // bytes.
    std::memcpy(static_cast<uint8_t *>(bits) + off, b->Row(y), std::min(wb, n - off));
  }
  return n;
}

LONG WINAPI SetBitmapBits(HBITMAP bitmap, DWORD cb, const void *bits) {
  auto b = LookupAs<Bitmap>(bitmap, OBJ_BITMAP);
  if (!b || !bits) return 0;
  // Same two-byte row layout as GetBitmapBits, so what that returned can be written back
  // unchanged.
  LONG wb = ((b->width * b->bpp + 15) / 16) * 2;
  LONG n = std::min<LONG>((LONG)cb, wb * b->height);
  for (LONG off = 0; off < n; off += wb)
    std::memcpy(b->Row(off / wb), static_cast<const uint8_t *>(bits) + off, std::min(wb, n - off));
  return n;
}

UINT WINAPI GetDIBColorTable(HDC hdc, UINT start, UINT count, RGBQUAD *colors) {
  auto dc = DCFrom(hdc);
  if (!dc || !dc->st.bitmap || !dc->st.bitmap->dib || dc->st.bitmap->bpp > 8 || !colors) return 0;
  auto &c = dc->st.bitmap->colors;
  if (start >= c.size()) return 0;
  // start is below the size here, so the subtraction can't wrap: start 250 and count 20 in a table
  // of 256 give 6 entries.
  UINT n = std::min<UINT>(count, UINT(c.size()) - start);
  std::memcpy(colors, c.data() + start, n * sizeof(RGBQUAD));
  return n;
}

UINT WINAPI SetDIBColorTable(HDC hdc, UINT start, UINT count, const RGBQUAD *colors) {
  auto dc = DCFrom(hdc);
  if (!dc || !dc->st.bitmap || !dc->st.bitmap->dib || dc->st.bitmap->bpp > 8 || !colors) return 0;
  auto &c = dc->st.bitmap->colors;
  if (start >= c.size()) return 0;
  UINT n = std::min<UINT>(count, UINT(c.size()) - start);
  // Pixels hold indices and are not touched, yet those using the changed entries have new colours
  // from now on.
  std::memcpy(c.data() + start, colors, n * sizeof(RGBQUAD));
  return n;
}

} // extern "C"

// Bitmap resources come from the module loader; until it is part of the
// library the reference stays unresolved and LoadBitmapW finds nothing.
namespace plat {
const void *FindPackedDib(HINSTANCE module, LPCWSTR name, DWORD *size) __attribute__((weak));
}

extern "C" HBITMAP WINAPI LoadBitmapW(HINSTANCE instance, LPCWSTR name) try {
  PLAT_API_CALL;
  DWORD size = 0;
  // A null instance names the system's own bitmaps, which are not provided.
  if (!plat::FindPackedDib || !instance) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  const void *packed = plat::FindPackedDib(instance, name, &size);
  if (!packed) return nullptr;
  // Passing the resource's size keeps a damaged header from leading the reader past its end.
  auto dib = BitmapFromPackedDibWithin(static_cast<const BITMAPINFO *>(packed), size, DIB_RGB_COLORS, nullptr);
  if (!dib) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  // A device bitmap: monochrome pictures stay monochrome, others take the
  // screen's format.
  HDC screen = CreateCompatibleDC(nullptr);
  int bpp = dib->bpp == 1 ? 1 : GetDeviceCaps(screen, BITSPIXEL);
  // The memory DC was needed just to ask for the screen's depth.
  DeleteDC(screen);
  auto b = MakeBitmap(dib->width, dib->height, bpp, false);
  if (!b) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (bpp <= 8 && bpp != 1) b->colors = DefaultColors(bpp);
  // Each pixel goes through a COLORREF, since the resource's table and the new bitmap's need not
  // agree. A monochrome picture ends up with the nearer of black and white.
  for (int y = 0; y < b->height; ++y)
    for (int x = 0; x < b->width; ++x) b->Set(x, y, b->FromColor(dib->ToColor(dib->Get(x, y))));
  return (HBITMAP)Register(b);
} PLAT_OUT_OF_MEMORY(HBITMAP(nullptr))

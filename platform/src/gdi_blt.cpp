// Block transfers: BitBlt, StretchBlt, PatBlt, MaskBlt and the DIB-to-device
// calls.
#include "gdi_internal.h"
#include <algorithm>
#include <cstring>

using namespace plat::gdi;

namespace {
// Device rectangle as a corner plus signed extents. A negative w or h means the mapping flips that
// axis, and the sign is passed on to RasterOp.
struct DevRect { int x, y, w, h; };

// Maps both corners and subtracts, instead of scaling w and h, so two rectangles that touch in
// logical units share the same rounded edge in pixels. In MM_LOMETRIC at 96 pixels per inch, y 0
// and h 254 give a device h of -96.
DevRect MapRect(const DCState &s, int x, int y, int w, int h) {
  POINT a = ToDevice(s, x, y), b = ToDevice(s, x + w, y + h);
  return DevRect{a.x, a.y, b.x - a.x, b.y - a.y};
}

// Fills `out` from a source DC. `out.bm` is a bare pointer into what the DC draws on, so `keep`
// holds the DC and must outlive the RasterOp call. A DC on a shared surface adds its origin to
// reach surface pixels; a memory DC's bitmap starts at 0,0.
bool MakeSource(HDC src, int x, int y, int w, int h, BltSource &out, DCPtr &keep) {
  keep = DCFrom(src);
  if (!keep || !keep->Target()) return false;
  DevRect r = MapRect(keep->st, x, y, w, h);
  POINT org = keep->surface ? keep->origin : POINT{0, 0};
  out.bm = keep->Target();
  out.x = r.x + org.x;
  out.y = r.y + org.y;
  out.w = r.w;
  out.h = r.h;
  out.bk = ResolveColor(*keep, keep->st.bk);
  return true;
}
// The source of a transfer whose operation reads one; false for a bad source DC.
bool SourceFor(DWORD rop, HDC src, int x, int y, int w, int h, BltSource &out, DCPtr &keep, bool &needSrc) {
  // A ROP4 carries its background operation in the top byte, and the shift moves that byte to
  // where a ROP3 has its code. For 0xCCF00021 the foreground (F0) needs no source, but the shifted
  // value 0x00CCF000 (CC) does.
  needSrc = RopUsesSource(rop) || RopUsesSource(rop >> 8);
  // When neither operation reads a source, `src` is not looked at and may be null; `out` and
  // `keep` then stay unfilled.
  if (needSrc && !MakeSource(src, x, y, w, h, out, keep)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return true;
}

// StretchDIBits of the DIB `read` gives (null: refused) from what it is given.
template <class Read>
INT StretchDib(HDC hdc, INT xDest, INT yDest, INT wDest, INT hDest, INT xSrc, INT ySrc, INT wSrc, INT hSrc,
               DWORD rop, Read read) {
  auto dc = DCFrom(hdc);
  if (!dc) return 0;
  dc->Record(Fmt("StretchDIBits(%d,%d,%d,%d <- %d,%d,%d,%d rop %06X)", xDest, yDest, wDest, hDest, xSrc, ySrc,
                 wSrc, hSrc, rop & 0xFFFFFF));
  // The reader gets the DC's selected palette, against which a colour table of palette indices can
  // be resolved.
  BitmapPtr b = read(dc->st.palette.get());
  if (!b) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  BltSource s;
  s.bm = b.get();
  // Only y depends on the row order. In a bottom-up DIB of 100 rows, ySrc 10 and hSrc 20 give s.y
  // 70, counted from the top.
  s.x = xSrc;
  // Bottom-up DIBs count the source y from their last (lowest) row.
  s.y = b->topDown ? ySrc : b->height - ySrc - hSrc;
  s.w = wSrc;
  s.h = hSrc;
  s.bk = ResolveColor(*dc, dc->st.bk);
  DevRect d = MapRect(dc->st, xDest, yDest, wDest, hDest);
  if (!RasterOp(*dc, d.x, d.y, d.w, d.h, &s, nullptr, 0, 0, rop)) return 0;
  // Success is reported as the number of source rows, not destination rows; a negative hSrc still
  // gives a positive count.
  return std::abs(hSrc);
}

} // namespace

namespace plat::gdi {
// Same path as StretchDIBits, but header, colour table and pixels lie in one block whose size goes
// to the reader along with the pointer.
INT StretchPackedDibWithin(HDC hdc, INT xDest, INT yDest, INT wDest, INT hDest, INT xSrc, INT ySrc, INT wSrc,
                           INT hSrc, const BITMAPINFO *packed, size_t size, DWORD rop) {
  return StretchDib(hdc, xDest, yDest, wDest, hDest, xSrc, ySrc, wSrc, hSrc, rop, [&](const Palette *pal) {
    return BitmapFromPackedDibWithin(packed, size, DIB_RGB_COLORS, pal);
  });
}
} // namespace plat::gdi

extern "C" {

// Each rectangle goes through its own DC's mapping, so the stretch RasterOp performs follows from
// the two device sizes and not from the logical ones.
BOOL WINAPI StretchBlt(HDC dst, INT x, INT y, INT w, INT h, HDC src, INT xSrc, INT ySrc, INT wSrc, INT hSrc,
                       DWORD rop) {
  auto dc = DCFrom(dst);
  if (!dc) return FALSE;
  dc->Record(Fmt("StretchBlt(%d,%d,%d,%d <- %d,%d,%d,%d rop %06X)", x, y, w, h, xSrc, ySrc, wSrc, hSrc, rop & 0xFFFFFF));
  BltSource s;
  DCPtr keep;
  bool needSrc;
  if (!SourceFor(rop, src, xSrc, ySrc, wSrc, hSrc, s, keep, needSrc)) return FALSE;
  DevRect d = MapRect(dc->st, x, y, w, h);
  return RasterOp(*dc, d.x, d.y, d.w, d.h, needSrc ? &s : nullptr, nullptr, 0, 0, rop);
}

BOOL WINAPI BitBlt(HDC dst, INT x, INT y, INT w, INT h, HDC src, INT xSrc, INT ySrc, DWORD rop) {
  auto dc = DCFrom(dst);
  if (!dc) return FALSE;
  dc->Record(Fmt("BitBlt(%d,%d,%d,%d <- %d,%d rop %06X)", x, y, w, h, xSrc, ySrc, rop & 0xFFFFFF));
  BltSource s;
  DCPtr keep;
  bool needSrc;
  if (!SourceFor(rop, src, xSrc, ySrc, w, h, s, keep, needSrc)) return FALSE;
  DevRect d = MapRect(dc->st, x, y, w, h);
  // The source position still comes from the source DC's mapping; only the size is replaced.
  if (needSrc) {
    // BitBlt never stretches: the source takes the destination's device size.
    s.w = d.w;
    s.h = d.h;
  }
  return RasterOp(*dc, d.x, d.y, d.w, d.h, needSrc ? &s : nullptr, nullptr, 0, 0, rop);
}

BOOL WINAPI PatBlt(HDC hdc, INT x, INT y, INT w, INT h, DWORD rop) {
  auto dc = DCFrom(hdc);
  if (!dc) return FALSE;
  // There is no source DC to read here, so an operation such as SRCCOPY is refused before anything
  // is recorded or drawn.
  if (RopUsesSource(rop)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  dc->Record(Fmt("PatBlt(%d,%d,%d,%d rop %06X)", x, y, w, h, rop & 0xFFFFFF));
  DevRect d = MapRect(dc->st, x, y, w, h);
  return RasterOp(*dc, d.x, d.y, d.w, d.h, nullptr, nullptr, 0, 0, rop);
}

BOOL WINAPI MaskBlt(HDC dst, INT x, INT y, INT w, INT h, HDC src, INT xSrc, INT ySrc, HBITMAP mask, INT xMask,
                    INT yMask, DWORD rop) {
  // Without a mask there is no background area, so the top byte with the background operation is
  // cut off and the foreground one applies everywhere.
  if (!mask) return BitBlt(dst, x, y, w, h, src, xSrc, ySrc, rop & 0xFFFFFF);
  auto dc = DCFrom(dst);
  auto m = LookupAs<Bitmap>(mask, OBJ_BITMAP);
  if (!dc || !m || m->bpp != 1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  dc->Record(Fmt("MaskBlt(%d,%d,%d,%d <- %d,%d rop %08X)", x, y, w, h, xSrc, ySrc, rop));
  BltSource s;
  DCPtr keep;
  bool needSrc;
  if (!SourceFor(rop, src, xSrc, ySrc, w, h, s, keep, needSrc)) return FALSE;
  DevRect d = MapRect(dc->st, x, y, w, h);
  s.w = d.w;
  s.h = d.h;
  // xMask and yMask are passed on unmapped, as pixels of the mask bitmap.
  return RasterOp(*dc, d.x, d.y, d.w, d.h, needSrc ? &s : nullptr, m.get(), xMask, yMask, rop);
}

INT WINAPI StretchDIBits(HDC hdc, INT xDest, INT yDest, INT wDest, INT hDest, INT xSrc, INT ySrc, INT wSrc,
                         INT hSrc, const void *bits, const BITMAPINFO *bmi, UINT usage, DWORD rop) {
  return StretchDib(hdc, xDest, yDest, wDest, hDest, xSrc, ySrc, wSrc, hSrc, rop, [&](const Palette *pal) {
    // Null bits yield a null bitmap, which StretchDib turns into ERROR_INVALID_PARAMETER and a
    // result of 0.
    return bits ? BitmapFromPackedDib(bmi, bits, usage, pal) : nullptr;
  });
}

INT WINAPI SetDIBitsToDevice(HDC hdc, INT xDest, INT yDest, DWORD w, DWORD h, INT xSrc, INT ySrc, UINT startScan,
                             UINT lines, const void *bits, const BITMAPINFO *bmi, UINT usage) {
  auto dc = DCFrom(hdc);
  if (!dc || !bits || !bmi || bmi->bmiHeader.biSize < sizeof(BITMAPINFOHEADER) || lines == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  dc->Record(Fmt("SetDIBitsToDevice(%d,%d,%u,%u <- %d,%d)", xDest, yDest, w, h, xSrc, ySrc));
  bool topDown = bmi->bmiHeader.biHeight < 0;
  // Read the given scan lines as a DIB of their own.
  BITMAPINFOHEADER hdr = bmi->bmiHeader;
  // Room for the largest case: the 40-byte header, three colour masks and 256 four-byte colours.
  std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 12 + 256 * 4, 0);
  size_t extra = 0;
  if (hdr.biCompression == BI_BITFIELDS) extra += 12;
  if (hdr.biBitCount <= 8) {
    // biClrUsed 0 stands for a full table, and larger counts are capped at it. A 4-bit DIB has up
    // to 16 entries: 64 bytes of colours, or 32 bytes of palette indices.
    size_t n = hdr.biClrUsed ? std::min<size_t>(hdr.biClrUsed, size_t(1) << hdr.biBitCount) : (size_t(1) << hdr.biBitCount);
    extra += n * (usage == DIB_PAL_COLORS ? 2 : 4);
  }
  hdr.biSize = sizeof(BITMAPINFOHEADER);
  hdr.biHeight = topDown ? -LONG(lines) : LONG(lines);
  std::memcpy(info.data(), &hdr, sizeof hdr);
  std::memcpy(info.data() + sizeof hdr, reinterpret_cast<const uint8_t *>(bmi) + bmi->bmiHeader.biSize, extra);
  auto chunk = BitmapFromPackedDib(reinterpret_cast<BITMAPINFO *>(info.data()), bits, usage, dc->st.palette.get());
  if (!chunk) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Scan lines wanted, numbered as stored, and those at hand.
  long k0 = std::max<long>(ySrc, startScan), k1 = std::min<long>(long(ySrc) + long(h), long(startScan) + long(lines));
  if (k1 <= k0) return 0;
  BltSource s;
  s.bm = chunk.get();
  s.x = xSrc;
  s.w = (INT)w;
  s.h = (INT)(k1 - k0);
  s.bk = ResolveColor(*dc, dc->st.bk);
  long destTop;
  if (topDown) {
    s.y = (INT)(k0 - startScan);
    destTop = yDest + (k0 - ySrc);
  } else {
    s.y = (INT)(long(startScan) + long(lines) - k1);
    destTop = yDest + (long(ySrc) + long(h) - k1);
  }
  // Only the corner is mapped. Width and height stay in pixels, so the image keeps its size in
  // every mapping mode.
  POINT d = ToDevice(dc->st, xDest, (INT)destTop);
  if (!RasterOp(*dc, d.x, d.y, (INT)w, s.h, &s, nullptr, 0, 0, SRCCOPY)) return 0;
  return (INT)(k1 - k0);
}

} // extern "C"

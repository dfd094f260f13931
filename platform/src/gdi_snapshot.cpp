// PNG snapshots of DCs and bitmaps, and the record of calls made on a DC.
#include "gdi_internal.h"
#include <cstdio>
#include <cstring>
#include <png.h>

using namespace plat::gdi;

namespace {
// Writes the area of a bitmap as 8-bit RGB; nothing here changes after setjmp.
bool WritePng(FILE *fp, const Bitmap &bm, const RECT area) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // A libpng error in a later call jumps back to this test with a nonzero value, so failed
  // creation and failed writing share one cleanup.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, fp);
  const int w = area.right - area.left, h = area.bottom - area.top;
  png_set_IHDR(png, info, (png_uint_32)w, (png_uint_32)h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(size_t(w) * 3);
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) {
      COLORREF c = bm.ToColor(bm.Get(x, y));
      // The row starts at area.left, not at bitmap column 0: with area.left 10, pixel 12 goes to
      // byte 6.
      png_byte *p = &row[size_t(x - area.left) * 3];
      p[0] = GetRValue(c);
      p[1] = GetGValue(c);
      p[2] = GetBValue(c);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}
} // namespace

extern "C" {

BOOL PlatSaveSnapshotPng(HGDIOBJ dcOrBitmap, const char *hostPath) {
  if (!hostPath) return FALSE;
  Bitmap *bm = nullptr;
  RECT area{};
  // These two keep the bitmap or DC alive while the raw pointer bm is in use.
  BitmapPtr keepBm;
  DCPtr keepDc;
  if (auto o = Lookup(dcOrBitmap, OBJ_BITMAP)) {
    keepBm = std::static_pointer_cast<Bitmap>(o);
    bm = keepBm.get();
    area = RECT{0, 0, bm->width, bm->height};
  } else if ((keepDc = DCFrom((HDC)dcOrBitmap))) {
    Canvas c = MakeCanvas(*keepDc);
    if (!c.ok()) return FALSE;
    bm = c.bm;
    // A window's DC: its visible part of the surface.
    RECT b = keepDc->surface ? (keepDc->visible ? keepDc->visible->Box() : RECT{0, 0, bm->width, bm->height})
                             : RECT{0, 0, bm->width, bm->height};
    // Adding the canvas origin turns DC coordinates into bitmap pixels. A box from 0 to 50 with
    // origin -10 becomes -10 to 40, and the clamps below cut it to 0 to 40.
    area = RECT{b.left + c.org.x, b.top + c.org.y, b.right + c.org.x, b.bottom + c.org.y};
    area.left = std::max<LONG>(area.left, 0);
    area.top = std::max<LONG>(area.top, 0);
    area.right = std::min<LONG>(area.right, bm->width);
    area.bottom = std::min<LONG>(area.bottom, bm->height);
  }
  // Checked before fopen, so an empty area does not truncate a file that already exists.
  if (!bm || area.right <= area.left || area.bottom <= area.top) return FALSE;
  FILE *fp = std::fopen(hostPath, "wb");
  if (!fp) return FALSE;
  bool ok = WritePng(fp, *bm, area);
  // fclose comes first in the expression so that the file is closed even after a failed write; an
  // error while flushing also gives FALSE.
  return (std::fclose(fp) == 0) && ok;
}

void PlatRecordDC(HDC hdc, BOOL on) {
  if (auto dc = DCFrom(hdc)) {
    dc->recording = on != FALSE;
    // Switching off keeps the lines, so they can still be read afterwards; switching on starts
    // from an empty record.
    if (on) dc->record.clear();
  }
}

DWORD PlatGetDCRecord(HDC hdc, char *buffer, DWORD cch) {
  auto dc = DCFrom(hdc);
  if (!dc) return 0;
  std::string all;
  for (auto &l : dc->record) all += l + "\n";
  // The size returned here includes the terminator, the one returned after a copy does not. For 10
  // characters, cch 10 writes nothing and returns 11, while cch 11 copies and returns 10.
  if (!buffer || cch <= all.size()) return DWORD(all.size() + 1);
  std::memcpy(buffer, all.c_str(), all.size() + 1);
  return DWORD(all.size());
}

} // extern "C"

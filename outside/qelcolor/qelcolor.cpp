// Stand-in for the colour library. InitDitherMode answers the work-area size
// when called without one and prepares the work area when given one.
// MakeDDBitmap separates a source row into cyan, magenta and yellow planes
// by an 8 x 8 ordered dither: a colorant's level (255 minus its channel, or
// 255 minus the grey value in grey mode) lays a dot where it exceeds the
// cell's threshold (2 .. 254), so full colours are solid and white is empty.
// The dither row advances with every row separated since the work area was
// prepared. MakeDitherPatternTable and ExtractBlackPlane are exported for
// callers that use them and do nothing here. A test hook keeps the source
// rows the library was given.
#include <cstring>
#include <vector>

#include "color_library.h"
#include "qx_system.h"

namespace {

constexpr DWORD kWorkMagic = 0x524C4F43;  // "COLR"

struct WorkArea {
  DWORD magic;
  WORD colourMode;
  WORD planes;
  DWORD row;  // rows separated so far
  BYTE thresholds[8][8];
};

// Bayer matrix of order 8.
constexpr BYTE kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21}};

// Source rows kept while recording, each of g_rowBytes bytes.
bool g_recording = false;
std::vector<BYTE> g_rows;
DWORD g_rowBytes = 0;

bool ValidParameters(const DitherParameters *p) {
  return p && p->size == sizeof(DitherParameters) && (p->colourMode == 1 || p->colourMode == 8) && p->planes == 3;
}

// Red, green and blue of pixel x of a source row.
bool ReadPixel(const BYTE *row, DWORD x, DWORD bpp, BYTE rgb[3]) {
  switch (bpp) {
  case 32:
  case 24: {
    const BYTE *p = row + SIZE_T(x) * (bpp / 8);
    rgb[0] = p[2], rgb[1] = p[1], rgb[2] = p[0];
    return true;
  }
  case 16: {
    const WORD v = WORD(row[2 * x] | row[2 * x + 1] << 8);  // x RRRRR GGGGG BBBBB
    rgb[0] = BYTE(((v >> 10) & 0x1F) * 255 / 31);
    rgb[1] = BYTE(((v >> 5) & 0x1F) * 255 / 31);
    rgb[2] = BYTE((v & 0x1F) * 255 / 31);
    return true;
  }
  case 8: rgb[0] = rgb[1] = rgb[2] = row[x]; return true;
  case 4: rgb[0] = rgb[1] = rgb[2] = BYTE(((row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF) * 17); return true;
  case 1: rgb[0] = rgb[1] = rgb[2] = (row[x / 8] & (0x80 >> (x % 8))) ? 255 : 0; return true;
  default: return false;
  }
}

} // namespace

QX_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

QX_EXPORT DWORD WINAPI InitDitherMode(void *work, const DitherParameters *parameters) {
  if (!ValidParameters(parameters)) return 0;
  if (work) {
    WorkArea *w = static_cast<WorkArea *>(work);
    w->magic = kWorkMagic;
    w->colourMode = parameters->colourMode;
    w->planes = parameters->planes;
    w->row = 0;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) w->thresholds[y][x] = BYTE(kBayer[y][x] * 4 + 2);
  }
  return sizeof(WorkArea);
}

QX_EXPORT BOOL WINAPI MakeDDBitmap(BYTE *third, BYTE *second, BYTE *first, DWORD, DWORD, DWORD, const BYTE *source,
                                   DWORD, DWORD width, DWORD bitsPerPixel, DWORD, DWORD, void *work) {
  WorkArea *w = static_cast<WorkArea *>(work);
  if (!w || w->magic != kWorkMagic || !third || !second || !first || !source) return FALSE;
  const SIZE_T planeBytes = (SIZE_T(width) + 7) / 8;
  BYTE *planes[3] = {first, second, third};  // cyan, magenta, yellow
  for (BYTE *plane : planes) std::memset(plane, 0, planeBytes);
  if (g_recording) {
    g_rowBytes = DWORD((SIZE_T(width) * bitsPerPixel + 7) / 8);
    g_rows.insert(g_rows.end(), source, source + g_rowBytes);
  }
  const BYTE *thresholds = w->thresholds[w->row % 8];
  ++w->row;
  for (DWORD x = 0; x < width; ++x) {
    BYTE rgb[3];
    if (!ReadPixel(source, x, bitsPerPixel, rgb)) return FALSE;
    if (w->colourMode == 8) rgb[0] = rgb[1] = rgb[2] = BYTE((77 * rgb[0] + 151 * rgb[1] + 28 * rgb[2]) >> 8);
    const BYTE threshold = thresholds[x % 8];
    for (int k = 0; k < 3; ++k)
      if (255 - rgb[k] > threshold) planes[k][x / 8] |= BYTE(0x80 >> (x % 8));
  }
  return TRUE;
}

QX_EXPORT BOOL WINAPI MakeDitherPatternTable(void *, const void *, void *) { return FALSE; }

#ifndef QELCOLOR_WITHOUT_BLACK_PLANE
QX_EXPORT BOOL WINAPI ExtractBlackPlane(BYTE *, BYTE *, BYTE *, BYTE *, DWORD, void *) { return FALSE; }
#endif

// Test hooks: recording on clears what was kept; the kept rows, their size
// and count.
QX_EXPORT void WINAPI QxColorRecordRows(BOOL on) {
  g_recording = on != FALSE;
  g_rows.clear();
  g_rowBytes = 0;
}
QX_EXPORT const BYTE *WINAPI QxColorRecordedRows(DWORD *rowBytes, DWORD *rows) {
  *rowBytes = g_rowBytes;
  *rows = g_rowBytes ? DWORD(g_rows.size() / g_rowBytes) : 0;
  return g_rows.data();
}

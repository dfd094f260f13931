// Raster-mode sheet assembly, page borders and the colour library.
#include "raster_bands.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "page_placement.h"
#include "renderer.h"

namespace {

// Border pattern: lengths in pixels, on and off in turn from an on length;
// no lengths is a solid line.
struct BorderPattern {
  INT count;
  INT lengths[6];
};

BorderPattern PatternOf(const PDEV *pdev) {
  const INT dpi = pdev->resolution;
  // The mask makes each length a multiple of 8 pixels, which DrawBorderRow relies on because it
  // tests the pattern once per byte. At 600 dpi the dash is 104, the gap 64 and the dot 32.
  const INT dash = (dpi / 6 + 4) & 0xF8, gap = (dpi / 10 + 4) & 0xF8, dot = (dpi / 21 + 4) & 0xF8;
  switch (pdev->devmode.priv.pageBorderKind) {
  case 2: return {2, {dash, gap}};
  case 3: return {2, {dot, gap}};
  case 4: return {4, {dash, gap, dot, gap}};
  case 5: return {6, {dash, gap, dot, gap, dot, gap}};
  default: return {0, {}};
  }
}

// Reduces the position to one period, then walks the lengths; even entries are on. With lengths
// 104 and 64, position 110 leaves 6 in the second entry, so it is off.
bool PatternOn(const BorderPattern &p, INT position) {
  INT period = 0;
  for (INT i = 0; i < p.count; ++i) period += p.lengths[i];
  if (period <= 0) return true;
  position %= period;
  // The remainder of a negative position is negative in C++, so it is brought back into the
  // period.
  if (position < 0) position += period;
  for (INT i = 0; i < p.count; ++i) {
    if (position < p.lengths[i]) return i % 2 == 0;
    position -= p.lengths[i];
  }
  return true;
}

// Rows are packed without padding and y is not checked here, so callers must cut it to the band
// first.
BYTE *BandRow(PDEV *pdev, LONG y) { return pdev->bandMemory + SIZE_T(y) * SIZE_T(pdev->band.width) * 3; }

// Cells in band coordinates: across and down, one page each.
void SheetGrid(const PDEV *pdev, INT *across, INT *down) {
  const auto &p = pdev->devmode.priv;
  // A grid count of zero or less is taken as one cell.
  const INT cols = std::max(p.nupGridFirst, 1), rows = std::max(p.nupGridSecond, 1);
  *across = pdev->landscape ? rows : cols;
  *down = pdev->landscape ? cols : rows;
}

template <class T> void FreeBlock(T *&block) {
  if (block) GlobalFree(block);
  block = nullptr;
}

template <class Proc> bool Resolve(HMODULE module, const char *name, Proc *out) {
  *out = reinterpret_cast<Proc>(reinterpret_cast<void *>(GetProcAddress(module, name)));
  return *out != nullptr;
}

} // namespace

void MoveNupCell(PDEV *pdev, POINTL target, POINTL first) {
  const BandGeometry &band = pdev->band;
  if (!pdev->bandMemory) return;
  for (LONG i = 0; i < band.pageHeight; ++i) {
    const LONG from = first.y + i, to = target.y + i;
    if (from < 0 || to < 0 || from >= band.height || to >= band.height) continue;
    // The pixels of the row that lie inside the band on both sides.
    const LONG left = std::max<LONG>({0, -first.x, -target.x});
    // Both limits are offsets within the page, so one pair cuts source and target alike: a
    // target.x of -10 makes left 10.
    const LONG right = std::min<LONG>({band.pageWidth, band.width - first.x, band.width - target.x});
    if (left >= right) continue;
    BYTE *source = BandRow(pdev, from) + SIZE_T(first.x + left) * 3;
    BYTE *dest = BandRow(pdev, to) + SIZE_T(target.x + left) * 3;
    std::memmove(dest, source, SIZE_T(right - left) * 3);
    std::memset(source, 0xFF, SIZE_T(right - left) * 3);
  }
}

BOOL ClearNupRect(PDEV *pdev, const RECTL &rect) {
  const BandGeometry &band = pdev->band;
  if (!pdev->bandMemory) return TRUE;
  const LONG left = std::max<LONG>(rect.left, 0), right = std::min<LONG>(rect.right, band.width);
  const LONG top = std::max<LONG>(rect.top, 0), bottom = std::min<LONG>(rect.bottom, band.height);
  // The left < right test keeps an empty or fully clipped rectangle from turning a negative width
  // into a huge SIZE_T.
  for (LONG y = top; y < bottom && left < right; ++y)
    std::memset(BandRow(pdev, y) + SIZE_T(left) * 3, 0xFF, SIZE_T(right - left) * 3);
  return TRUE;
}

// RasterSendPage moves each page but the last of a full sheet out of cell 0. With four cells,
// cells 0 to 3 then hold pages 4, 1, 2, 3, and last = 3 turns them into 1, 2, 3, 4.
void RotateNupCells(PDEV *pdev, INT last) {
  const BandGeometry &band = pdev->band;
  if (!pdev->bandMemory || last <= 0) return;
  std::vector<POINTL> cells(SIZE_T(last) + 1);
  for (INT k = 0; k <= last; ++k) GetNupCellOrigin(pdev, k, &cells[SIZE_T(k)].x, &cells[SIZE_T(k)].y);
  // The row copies below do no clipping, so one cell outside the band leaves the whole sheet
  // unturned.
  for (const POINTL &c : cells)
    if (c.x < 0 || c.y < 0 || c.x + band.pageWidth > band.width || c.y + band.pageHeight > band.height) return;
  const SIZE_T rowBytes = SIZE_T(band.pageWidth) * 3;
  std::vector<BYTE> keep(rowBytes);
  for (LONG i = 0; i < band.pageHeight; ++i) {
    auto at = [&](INT k) { return BandRow(pdev, cells[SIZE_T(k)].y + i) + SIZE_T(cells[SIZE_T(k)].x) * 3; };
    // Cell 0's row is saved before it is overwritten; k must then rise, so that each row is read
    // before its own cell is replaced.
    std::memcpy(keep.data(), at(0), rowBytes);
    for (INT k = 0; k < last; ++k) std::memcpy(at(k), at(k + 1), rowBytes);
    std::memcpy(at(last), keep.data(), rowBytes);
  }
}

void DrawBorderRow(PDEV *pdev, BYTE *row) {
  const BorderPattern pattern = PatternOf(pdev);
  for (DWORD b = 0; b < pdev->raster.planeBytes; ++b)
    if (PatternOn(pattern, INT(b) * 8)) row[b] = 0xFF;
}

void DrawBorderColumn(PDEV *pdev, BYTE *first, INT count, INT position, INT shift) {
  const BorderPattern pattern = PatternOf(pdev);
  // The position counts sheet rows, not rows of this group, so the dashes run on from one group of
  // eight to the next.
  for (INT k = 0; k < count; ++k)
    if (PatternOn(pattern, position + k)) first[SIZE_T(k) * pdev->raster.planeBytes] |= BYTE(0x80 >> shift);
}

void DrawNupCellBorders(PDEV *pdev, BYTE *rows, INT firstRow, INT count) {
  const DWORD rowBytes = pdev->raster.planeBytes;
  if (!rowBytes) return;
  INT across = 1, down = 1;
  SheetGrid(pdev, &across, &down);
  const INT pitch = pdev->band.pageWidth, vertical = pdev->band.pageHeight;
  // One row stands for the whole group when looking for a horizontal border: the first, or the
  // eighth when this order bit is set. With cells 3200 rows high, two down, and the bit set,
  // firstRow 6392 gives 6399, the sheet's last row.
  const INT e = firstRow + ((pdev->devmode.priv.bandOrderWord & 2) ? 7 : 0);
  bool line = vertical > 0 && e == vertical * down - 1;
  for (INT i = 0; i < down && !line; ++i) line = e == i * vertical;
  // Every row of a matching group is drawn, so the line is count rows thick.
  if (line)
    for (INT r = 0; r < count; ++r) DrawBorderRow(pdev, rows + SIZE_T(r) * rowBytes);
  for (INT j = 0; j < across; ++j) {
    // The left edge of a cell snaps down to a byte boundary: a pitch of 2404 puts the second
    // cell's line at byte 300, pixel 2400.
    const DWORD byte = DWORD(j * pitch / 8);
    if (byte < rowBytes) DrawBorderColumn(pdev, rows + byte, count, firstRow, 0);
  }
  DrawBorderColumn(pdev, rows + rowBytes - 1, count, firstRow, 7);
}

BOOL LoadColorLibrary(PDEV *pdev) {
  // Drops an earlier library and work area first, so loading again does not leak them.
  ReleaseColorLibrary(pdev);
  ColorLibrary &c = pdev->raster.color;
  c.module = LoadBesideModule(RendererModule(), TEXT("QELCOLOR.DLL"));
  if (!c.module) return FALSE;
  // The module stays loaded until the document ends, also without its exports.
  if (!Resolve(c.module, "InitDitherMode", &c.initDitherMode) ||
      !Resolve(c.module, "MakeDitherPatternTable", &c.makeDitherPatternTable) ||
      !Resolve(c.module, "MakeDDBitmap", &c.makeDDBitmap) ||
      !Resolve(c.module, "ExtractBlackPlane", &c.extractBlackPlane))
    return FALSE;
  return InitColorDither(pdev);
}

BOOL InitColorDither(PDEV *pdev) {
  ColorLibrary &c = pdev->raster.color;
  if (!c.initDitherMode) return FALSE;
  c.parameters = DitherParameters{};
  c.parameters.size = sizeof(DitherParameters);
  c.parameters.colourMode = pdev->devmode.priv.colourPrintingOn == 1 ? 1 : 8;
  c.parameters.resolution = WORD(pdev->resolution);
  c.parameters.planes = 3;
  FreeBlock(c.work);
  // The call without a buffer returns the size needed; the second call, with the same parameters,
  // prepares the allocated block that SendBandRows later hands to makeDDBitmap.
  c.workSize = c.initDitherMode(nullptr, &c.parameters);
  if (!c.workSize) return FALSE;
  c.work = GlobalAlloc(GPTR, c.workSize);
  if (!c.work) return FALSE;
  c.initDitherMode(c.work, &c.parameters);
  return TRUE;
}

void ReleaseColorLibrary(PDEV *pdev) {
  ColorLibrary &c = pdev->raster.color;
  FreeBlock(c.work);
  if (c.module) FreeLibrary(c.module);
  // The export pointers must go with the module, since they point into its code; SendBand refuses
  // to run while makeDDBitmap is null.
  c = ColorLibrary{};
}

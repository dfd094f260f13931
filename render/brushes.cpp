// Realized brushes and their download as PCL user-defined patterns.
#include "brushes.h"

#include <cstring>

#include "bitmap_pixels.h"
#include "command_layer.h"
#include "palettes.h"
#include "pcl_writer.h"
#include "renderer.h"

namespace {

constexpr DWORD kBrushIdLimit = 0x80000000;
constexpr DWORD kFirstBrushId = 256;
constexpr ULONGLONG kLargestRealization = 1ull << 28;

// Rows are rounded up to whole DWORDs: 10 pixels at 24 bits are 240 bits, which take 8 DWORDs or
// 32 bytes.
DWORD RowBytes(LONGLONG pixels, int bpp) { return DWORD((pixels * bpp + 31) / 32 * 4); }

// Bits of a stored pattern pixel: 16- and 32-bit pixels are kept as 24.
int StoredBits(ULONG format) {
  const int bits = FormatBits(format);
  return bits >= 16 ? 24 : bits;
}

// The 1- and 4-bit cases OR their bits in, so the destination has to be zero beforehand;
// DoRealizeBrush clears the whole block before Replicate runs.
void WriteValue(BYTE *line, LONG x, int bpp, ULONG v) {
  switch (bpp) {
  case 1:
    if (v & 1) line[x >> 3] |= BYTE(0x80 >> (x & 7));
    break;
  case 4: line[x >> 1] |= BYTE((v & 0xF) << ((x & 1) ? 0 : 4)); break;
  case 8: line[x] = BYTE(v); break;
  default:
    line[3 * x] = BYTE(v), line[3 * x + 1] = BYTE(v >> 8), line[3 * x + 2] = BYTE(v >> 16);
    break;
  }
}

// Copies a surface's rows top-down with every pixel repeated n times across
// and every row n times down; 16- and 32-bit pixels become R, G, B bytes.
void Replicate(const SURFOBJ *from, XLATEOBJ *xlate, int n, DWORD rowBytes, BYTE *to) {
  const int sourceBits = FormatBits(from->iBitmapFormat);
  const int storedBits = StoredBits(from->iBitmapFormat);
  const LONG width = from->sizlBitmap.cx, height = from->sizlBitmap.cy;
  for (LONG y = 0; y < height; ++y) {
    const BYTE *line = static_cast<const BYTE *>(from->pvScan0) + LONGLONG(y) * from->lDelta;
    BYTE *out = to + SIZE_T(y) * n * rowBytes;
    for (LONG x = 0; x < width; ++x) {
      ULONG v = ReadBitmapPixel(line, x, sourceBits);
      // Direct-colour pixels are translated here because the stored palette serves indexed pixels.
      // Smaller formats keep their index, and PatternColour looks it up later.
      if (sourceBits == 16 || sourceBits == 32) v = XLATEOBJ_iXlate(xlate, v);
      for (int k = 0; k < n; ++k) WriteValue(out, x * n + k, storedBits, v);
    }
    for (int k = 1; k < n; ++k) std::memcpy(out + SIZE_T(k) * rowBytes, out, rowBytes);
  }
}

// Colour of a stored pattern pixel, through the palette when it has one.
INT PatternColour(const RealizedBrush *rb, LONG x, LONG y) {
  // Values at or above paletteCount are returned as they are, so a brush realized without a colour
  // table yields its raw pixel values.
  const int bpp = StoredBits(rb->patternFormat);
  ULONG v = ReadBitmapPixel(rb->Bits() + SIZE_T(y) * rb->patternRowBytes, x, bpp);
  if (v < rb->paletteCount) v = rb->Palette()[v];
  return INT(v);
}

bool MaskBit(const RealizedBrush *rb, LONG x, LONG y) {
  // Pixels beyond the mask count as set, so a mask smaller than the pattern masks nothing outside
  // its own area.
  if (x >= rb->maskWidth || y >= rb->maskHeight) return true;
  return ReadBitmapPixel(rb->MaskBits() + SIZE_T(y) * rb->maskRowBytes, x, 1) != 0;
}

} // namespace

// All sizes are worked out first, then one block is allocated and filled as header, pattern rows,
// palette, mask rows. Each failure returns 0, and nothing is written to the block before the size
// check has passed.
ULONG_PTR DoRealizeBrush(BRUSHOBJ *brush, SURFOBJ *target, SURFOBJ *pattern, SURFOBJ *mask, XLATEOBJ *xlate,
                         ULONG hatch, ULONG) {
  PDEV *pdev = target && target->iType == STYPE_DEVICE ? PdevFrom(reinterpret_cast<DHPDEV>(target->dhsurf)) : nullptr;
  int n = 1;
  // Only non-hatch patterns are enlarged, by a factor of 2 to 4. Any other patternSize, or a
  // target without a PDEV, leaves n at 1.
  if (pattern && hatch >= 6 && pdev && !(pdev->devmode.priv.lowResFlag & 1)) {
    SHORT size = pdev->devmode.priv.patternSize;
    if (size >= 2 && size <= 4) n = size;
  }
  int bpp = 0;
  LONG width = 0, height = 0, maskWidth = 0, maskHeight = 0;
  if (pattern) {
    bpp = StoredBits(pattern->iBitmapFormat);
    if (!bpp || pattern->sizlBitmap.cx < 0 || pattern->sizlBitmap.cy < 0) return 0;
    width = pattern->sizlBitmap.cx, height = pattern->sizlBitmap.cy;
  }
  if (mask) {
    if (mask->iBitmapFormat != BMF_1BPP || mask->sizlBitmap.cx < 0 || mask->sizlBitmap.cy < 0) return 0;
    maskWidth = mask->sizlBitmap.cx, maskHeight = mask->sizlBitmap.cy;
  }
  const DWORD rowBytes = pattern ? RowBytes(LONGLONG(width) * n, bpp) : 0;
  const DWORD maskRowBytes = mask ? RowBytes(LONGLONG(maskWidth) * n, 1) : 0;
  const DWORD paletteCount = xlate && (xlate->flXlate & XO_TABLE) ? xlate->cEntries : 0;
  // An 8 x 8 one-bit pattern with n = 2 has 16-pixel rows of 4 bytes and 16 such rows, so 64
  // bytes.
  const ULONGLONG patternBytes = ULONGLONG(rowBytes) * height * n;
  const ULONGLONG maskBytes = ULONGLONG(maskRowBytes) * maskHeight * n;
  const ULONGLONG total = sizeof(RealizedBrush) + patternBytes + ULONGLONG(paletteCount) * 4 + maskBytes;
  if (total > kLargestRealization) return 0;
  auto *rb = static_cast<RealizedBrush *>(BRUSHOBJ_pvAllocRbrush(brush, ULONG(total)));
  if (!rb) return 0;
  std::memset(rb, 0, SIZE_T(total));

  rb->brush = brush;
  rb->target = target;
  rb->pattern = pattern;
  rb->mask = mask;
  rb->hatch = hatch;
  if (pdev && pattern) {
    rb->brushId = pdev->nextBrushId++;
    // When the ids wrap, the cached id is cleared as well; otherwise a brush given a reused id
    // could be taken for the pattern already in the printer.
    if (pdev->nextBrushId >= kBrushIdLimit) {
      pdev->nextBrushId = kFirstBrushId;
      pdev->commands.patternBrushId = 0;
    }
  }
  rb->patternRowBytes = rowBytes;
  rb->patternWidth = width * n;
  rb->patternHeight = height * n;
  rb->patternFormat = pattern ? (bpp == 24 ? ULONG(BMF_24BPP) : pattern->iBitmapFormat) : 0;
  rb->bitmapFlags = pattern ? ULONG(pattern->fjBitmap | BMF_TOPDOWN) : 0;
  rb->maskRowBytes = maskRowBytes;
  rb->maskWidth = maskWidth * n;
  rb->maskHeight = maskHeight * n;
  rb->paletteCount = paletteCount;
  rb->paletteOffset = DWORD(sizeof(RealizedBrush) + patternBytes);
  rb->maskOffset = DWORD(rb->paletteOffset + paletteCount * 4);

  DWORD *palette = reinterpret_cast<DWORD *>(reinterpret_cast<BYTE *>(rb) + rb->paletteOffset);
  // The translation is applied now and its result stored, so later readers of the palette need no
  // XLATEOBJ.
  for (DWORD i = 0; i < paletteCount; ++i) palette[i] = XLATEOBJ_iXlate(xlate, i);
  if (mask) Replicate(mask, nullptr, n, maskRowBytes, reinterpret_cast<BYTE *>(rb) + rb->maskOffset);
  if (pattern) Replicate(pattern, xlate, n, rowBytes, reinterpret_cast<BYTE *>(rb + 1));
  return reinterpret_cast<ULONG_PTR>(rb);
}

RealizedBrush *BrushRealization(BRUSHOBJ *brush) {
  if (!brush) return nullptr;
  void *rb = brush->pvRbrush;
  // An iSolidColor of 0xFFFFFFFF marks a brush that is not solid; only then is GDI asked to
  // realize it. The result can still be NULL when the realization fails.
  if (!rb && brush->iSolidColor == 0xFFFFFFFF) rb = BRUSHOBJ_pvGetRbrush(brush);
  return static_cast<RealizedBrush *>(rb);
}

bool IsOversizedPattern(const RealizedBrush *brush) {
  // The test uses 3 bytes per pixel whatever the stored format: 104 x 104 gives 32,448 and passes,
  // 105 x 105 gives 33,075 and is oversized.
  return brush && brush->pattern && LONGLONG(brush->patternWidth) * brush->patternHeight * 3 > kPatternPieceBytes;
}

// The search stops at the first pixel that differs from pixel (0, 0), so a pattern with more
// colours reports just that pair. A single-colour pattern leaves its colour in out[0] and returns
// FALSE.
BOOL FindTwoColors(const RealizedBrush *brush, INT out[2]) {
  out[0] = out[1] = -1;
  if (!brush->pattern || brush->patternWidth <= 0 || brush->patternHeight <= 0) return FALSE;
  const INT first = PatternColour(brush, 0, 0);
  out[0] = first;
  for (LONG y = 0; y < brush->patternHeight; ++y)
    for (LONG x = 0; x < brush->patternWidth; ++x) {
      INT v = PatternColour(brush, x, y);
      if (v == first) continue;
      out[0] = v > first ? v : first;
      out[1] = v > first ? first : v;
      return TRUE;
    }
  return FALSE;
}

// Euclid's algorithm leaves the greatest common divisor in x, and dividing before multiplying
// keeps the intermediate values small: 8 and 12 give 4, then 2 * 3 * 4 = 24. The arguments must
// not both be 0.
DWORD LeastCommonMultiple(DWORD a, DWORD b) {
  DWORD x = a, y = b;
  while (y) {
    DWORD r = x % y;
    x = y;
    y = r;
  }
  return a / x * (b / x) * x;
}

BOOL SelectPatternId(PDEV *pdev, INT id) {
  SetHpglMode(pdev, 0);
  return PclNumber(pdev, "\x1b*c", 'g', id, TRUE);
}

BOOL WritePatternData(PDEV *pdev, const RealizedBrush *brush, BYTE *bits, INT width, INT height, DWORD bytes,
                      INT continuation) {
  if (brush && brush->hatch < 6 && pdev->resolution != 300) {
    // At 1200 dpi the halving repeats until both sides are at most 8, so 32 x 32 becomes 16 x 16
    // and then 8 x 8. Other resolutions stop after one step.
    while ((width > 8 || height > 8) && width > 1 && height > 1) {
      INT rowBytes = 0;
      HalvePattern(width, bits, 0, height, &rowBytes);
      width /= 2;
      height /= 2;
      bytes = DWORD(rowBytes) * DWORD(height);
      if (pdev->resolution != 1200) break;
    }
  }
  SetHpglMode(pdev, 0);
  // Forgetting the fill type makes the next SetFillType send FT again even with the same
  // arguments, so the fill refers to the new pattern data.
  pdev->commands.fillType = -1;
  PclNumber(pdev, "\x1b*c", 'w', INT(bytes + 12), TRUE);
  // Height and width go out high byte first: a height of 520 is sent as 2, 8.
  const BYTE header[12] = {21, BYTE(continuation), 1, 0, BYTE(height >> 8), BYTE(height), BYTE(width >> 8),
                           BYTE(width), 300 >> 8, 300 & 0xFF, 300 >> 8, 300 & 0xFF};
  SpoolRaw(pdev, header, sizeof header);
  return bytes ? SpoolRaw(pdev, bits, bytes) : TRUE;
}

BOOL DownloadBrushPattern(PDEV *pdev, const RealizedBrush *brush, BOOL useMask, BOOL twoColour) {
  CommandState &c = pdev->commands;
  INT d, s;  // the larger and the smaller colour
  INT found[2];
  const bool maskPair = twoColour && brush->patternFormat == BMF_1BPP && brush->mask && brush->paletteCount >= 2;
  bool twoFound;
  if (maskPair) {
    INT p0 = INT(brush->Palette()[0]), p1 = INT(brush->Palette()[1]);
    d = p0 > p1 ? p0 : p1;
    s = p0 > p1 ? p1 : p0;
    twoFound = d != s;
  } else {
    twoFound = FindTwoColors(brush, found) != FALSE;
    d = found[0];
    s = found[1];
  }
  INT pen0 = d, pen1 = s;
  bool same = false;
  if (maskPair) {
    INT second = INT(brush->Palette()[1]);
    // Just palette entry 1 keeps its colour and the other pen becomes white. With entries white
    // and black, pen 0 is white and pen 1 black, which matches the bits below, where 1 stands for
    // the smaller colour.
    bool secondSmaller = second <= INT(brush->Palette()[0]);
    pen0 = secondSmaller ? 0xFFFFFF : second;
    pen1 = secondSmaller ? second : 0xFFFFFF;
  }
  if (twoColour) same = d == s;
  // The pens are set before the cache test because a cache hit vouches for the pattern bits alone.
  SetPenColour(pdev, DWORD(pen0), 0);
  SetPenColour(pdev, DWORD(pen1), 1);

  const bool forced = c.forceResend != 0;
  // A standard hatch is recognised by its index and both colours, any other pattern by its brush
  // id.
  const bool hatchCached = brush->hatch < 6 && INT(brush->hatch) == c.patternHatch && d == c.patternColours[0] &&
                           s == c.patternColours[1];
  // A brush realized without a PDEV has no id of its own to compare.
  const bool brushCached = brush->hatch >= 6 && brush->brushId != 0 && brush->brushId == c.patternBrushId;
  if (!forced && (hatchCached || brushCached)) return TRUE;
  c.patternBrushId = brush->brushId;
  c.patternHatch = INT(brush->hatch);
  c.patternColours[0] = d;
  c.patternColours[1] = s;
  c.pclPattern = -1;
  SetHpglMode(pdev, 0);

  const LONG pw = brush->patternWidth, ph = brush->patternHeight;
  if (pw <= 0 || ph <= 0) return TRUE;
  // The row is widened until it ends on a byte boundary while the pattern still repeats without a
  // seam: 12 pixels become 24, two copies in 3 bytes.
  const DWORD width = LeastCommonMultiple(8, DWORD(pw));
  const DWORD bytes = DWORD((ULONGLONG(width) * DWORD(ph) + 7) / 8);
  BYTE *bits = static_cast<BYTE *>(GlobalAlloc(GPTR, bytes));
  if (!bits) return FALSE;
  const bool masked = useMask && brush->mask;
  for (DWORD y = 0; y < DWORD(ph); ++y)
    for (DWORD x = 0; x < width; ++x) {
      const LONG px = LONG(x % DWORD(pw)), py = LONG(y);
      const INT e = PatternColour(brush, px, py);
      bool bit;
      // A set bit selects pen 1, the smaller colour. When two colours were found the mask makes no
      // difference here; with a single colour it supplies the shape, as a pixel whose mask bit is
      // clear gets a 1.
      if (masked && !MaskBit(brush, px, py)) bit = !(e >= d && twoFound);
      else bit = e < d || (same && d >= e);
      if (bit) bits[(y * width + x) / 8] |= BYTE(0x80 >> ((y * width + x) % 8));
    }

  SelectPatternId(pdev, kUserPatternId);
  BOOL ok = TRUE;
  if (bytes > kPatternPieceBytes) {
    // 70,000 bytes go out as 32,755, 32,755 and 4,490. Each piece repeats the header with the full
    // height, and those after the first carry the continuation flag. A failed piece does not stop
    // the later ones, but the result stays FALSE.
    for (DWORD offset = 0; offset < bytes; offset += kPatternPieceBytes) {
      DWORD piece = bytes - offset < kPatternPieceBytes ? bytes - offset : kPatternPieceBytes;
      ok = WritePatternData(pdev, brush, bits + offset, INT(width), INT(ph), piece, offset ? 1 : 0) && ok;
    }
  } else {
    ok = WritePatternData(pdev, brush, bits, INT(width), INT(ph), bytes, 0);
  }
  GlobalFree(bits);
  return ok;
}

// The engine's queries about the device fonts: metrics, glyph sets and
// kerning pairs, glyph data, maximum extents, advance widths, glyph mode.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "renderer.h"
#include "text_output.h"

namespace {

// Record face - 1 of the directory list, or null for a face out of range.
FontDirectoryRecord *DirectoryFace(PDEV *pdev, ULONG face) {
  // Faces are one-based, so 0 has to be refused before the subtraction.
  if (!pdev || face < 1 || face > pdev->text.directoryCount || !pdev->text.directoryList) return nullptr;
  return &pdev->text.directoryList[face - 1];
}

// Width array entries the metrics hold (the array ends at the PostScript name).
DWORD WidthCount(const FontMetricsHeader *m) {
  DWORD end = std::min(m->psNameOffset, m->size);
  return end > offsetof(FontMetricsHeader, widths) ? (end - offsetof(FontMetricsHeader, widths)) / sizeof(WORD) : 0;
}

// A fixed-size face's em in pixels from its style bits, or 0 when it has none.
LONG FixedSizeEm(DWORD style, LONG y) {
  // Multiplying before dividing keeps the precision. At 600 dpi the results are 258, 520, 850, 100
  // and 70 pixels, in the order of the tests; the first bit that is set wins.
  if (style & FONT_STYLE_EM_31_72) return y * 31 / 72;
  if (style & FONT_STYLE_EM_625_720) return y * 625 / 720;
  if (style & FONT_STYLE_EM_102_72) return y * 102 / 72;
  if (style & FONT_STYLE_FIXED_12POINT) return y * 12 / 72;
  if (style & FONT_STYLE_FIXED_8_5POINT) return y * 85 / 720;
  return 0;
}

// The metrics of a fixed-size face rescaled to its em in pixels.
void ScaleFixedSizeMetrics(IFIMETRICS *ifi, DWORD style, LONG y, LONG e) {
  // The divisor is a whole number: an em of 100 pixels gives 10, and one of 258 gives 3. The em
  // must not be zero, which DrvQueryFont makes sure of before calling.
  LONG d = 1000 / e;
  if (d < 1) d = 1;  // an em above 1000 pixels keeps the font units
  ifi->fwdUnitsPerEm = FWORD(e);
  for (FWORD *v : {&ifi->fwdWinAscender, &ifi->fwdWinDescender, &ifi->fwdMacAscender, &ifi->fwdMacDescender,
                   &ifi->fwdTypoAscender, &ifi->fwdTypoDescender, &ifi->fwdUnderscorePosition,
                   &ifi->fwdStrikeoutPosition})
    *v = FWORD(*v / d);
  ifi->rclFontBox.left /= d;
  ifi->rclFontBox.right /= d;
  // Widths also follow the resolution relative to 600 dpi. At 1200 dpi with an em of 200 pixels
  // the divisor is 5, so a width of 600 becomes 600 / 5 * 1200 / 600 = 240.
  ifi->fwdAveCharWidth = FWORD(ifi->fwdAveCharWidth / d * y / 600);
  ifi->fwdMaxCharInc = FWORD(ifi->fwdMaxCharInc / d * y / 600);
  ifi->fwdCapHeight = FWORD(ifi->fwdCapHeight / 600 * y / 600);
  ifi->fwdXHeight = FWORD(ifi->fwdXHeight / 600 * y / 600);
  ifi->rclFontBox.top /= 600;
  ifi->rclFontBox.bottom /= 600;
  // This is an assignment, so every flag the metrics had before is dropped.
  ifi->flInfo = FM_INFO_TECH_BITMAP | FM_INFO_INTEGER_WIDTH;
  if (style & FONT_STYLE_FIXED_12POINT) ifi->fwdLowestPPEm = FWORD(ifi->fwdLowestPPEm * 12 / 72);
}

// The length of a point of font units after the transform, 28.4.
LONG TransformedLength(XFORMOBJ *xform, LONG x, LONG y) {
  POINTL p = TransformPoint(xform, XF_LTOFX, x, y);
  return VectorLength(p.x, p.y);
}

// Length of (0, v) transformed, rounded, negative when v is.
FIX SignedInkExtent(XFORMOBJ *xform, LONG v) {
  LONG length = RoundFix(TransformedLength(xform, 0, v));
  return v < 0 ? -length : length;
}

LONG GlyphAndBitmap(PDEV *pdev, FONTOBJ *font, const FontMetricsHeader *metrics, const IFIMETRICS *ifi,
                    XFORMOBJ *xform, HGLYPH glyph, GLYPHDATA *data) {
  if (!data) return 0;
  LONG w = GetDeviceGlyphWidth(pdev, font, metrics, glyph);
  data->fxInkBottom = SignedInkExtent(xform, ifi->rclFontBox.bottom);
  data->fxInkTop = SignedInkExtent(xform, ifi->rclFontBox.top);
  // Transforming 4096 units instead of one keeps 12 more bits of precision, which the shifts by 12
  // take out again. At 0.1 pixel per unit the length is about 6553, and a width of 500 gives 799,
  // just under 50 pixels in 28.4.
  POINTL unit = TransformPoint(xform, XF_LTOFX, 4096, 0);
  LONGLONG g = VectorLength(unit.x, unit.y);
  data->hg = glyph;
  data->fxA = 0;
  // The glyph has no left bearing and its ink is taken to fill the whole advance width.
  data->fxD = data->fxAB = RoundFix(LONG((g * w) >> 12));
  // ptqD is 28.36 fixed point, so the rounded 28.4 value moves up by 32 bits.
  data->ptqD.x.QuadPart = LONGLONG(RoundFix(LONG((LONGLONG(unit.x) * w) >> 12))) << 32;
  data->ptqD.y.QuadPart = LONGLONG(RoundFix(LONG((LONGLONG(unit.y) * w) >> 12))) << 32;
  return 0;
}

LONG MaxExtents(PDEV *pdev, const IFIMETRICS *ifi, XFORMOBJ *xform, PVOID out, ULONG size) {
  // A call without a buffer asks for the size needed; a buffer that is too small is an error.
  if (!out) return sizeof(FD_DEVICEMETRICS);
  if (size < sizeof(FD_DEVICEMETRICS)) return LONG(FD_ERROR);
  FD_DEVICEMETRICS m{};
  POINTL base = TransformPoint(xform, XF_LTOFX, 1000, 0);
  LONG l = VectorLength(base.x, base.y);
  // A transform that collapses the vector leaves the zeros set above and avoids a division by
  // zero.
  if (l) m.pteBase = POINTE{FLOATL(base.x) / FLOATL(l), FLOATL(base.y) / FLOATL(l)};
  // Device y grows downwards, so -1000 points up from the baseline. The length of this vector is
  // the em height in 28.4.
  POINTL side = TransformPoint(xform, XF_LTOFX, 0, -1000);
  LONG sideLength = VectorLength(side.x, side.y);
  if (sideLength) m.pteSide = POINTE{FLOATL(side.x) / FLOATL(sideLength), FLOATL(side.y) / FLOATL(sideLength)};

  const INT dpi = pdev->resolution > 0 ? pdev->resolution : 600;
  // The shift turns 28.4 into whole pixels. A 12-point font at 600 dpi gives 100 pixels, which
  // converts back to 12 points.
  const INT h = std::abs(sideLength >> 4);
  const INT points = MulDiv(h, 72, dpi);
  INT leading;
  // The family bits are tested one at a time, so a family value of 0x30 has both bits set and
  // takes this first branch.
  if (ifi->jWinPitchAndFamily & 0x10) leading = 2;
  else if (ifi->jWinPitchAndFamily & 0x20) leading = points <= 12 ? 2 : points == 13 ? 3 : 4;
  else leading = MulDiv(points, 196, 1000);
  const bool fixedPitch = ifi->jWinPitchAndFamily & 0x01;
  const bool dbcsFixed = ifi->flInfo & FM_INFO_DBCS_FIXED_PITCH;
  // This is how far the font box exceeds the 1000-unit em, in pixels: a box 1100 units high at an
  // em of 100 pixels gives 10. With 2 points of leading, 17 pixels at 600 dpi, the external
  // leading is (17 - 10) * 16 = 112 in 28.4.
  INT extent = std::max(0, MulDiv(ifi->rclFontBox.top - ifi->rclFontBox.bottom - 1000, h, 1000));
  if (fixedPitch || dbcsFixed) {
    m.lNonLinearExtLeading = std::max(0, (MulDiv(leading, dpi, 72) - extent) * 16);
    m.lNonLinearIntLeading = 0;
  }
  POINTL maxInc = TransformPoint(xform, XF_LTOL, ifi->fwdMaxCharInc, 0);
  m.cxMax = ULONG(VectorLength(maxInc.x, maxInc.y));
  m.lD = (ifi->flInfo & FM_INFO_CONSTANT_WIDTH) ? LONG(m.cxMax) : 0;
  m.fxMaxAscender = RoundFix(TransformedLength(xform, 0, ifi->rclFontBox.top));
  LONG bottom = ifi->rclFontBox.bottom, descent = std::abs(bottom);
  // With a negative bottom the first two terms cancel and leave 1000 - top, so ascender and
  // descender together make up one em. A top of 800 gives a descent of 200 whatever the bottom is.
  if (fixedPitch && !dbcsFixed) descent = std::max(LONG(0), std::abs(bottom) + bottom - ifi->rclFontBox.top + 1000);
  m.fxMaxDescender = RoundFix(TransformedLength(xform, 0, descent));
  // Font units grow upwards and device units downwards, hence the minus sign: a position of -100
  // becomes 100 below the baseline.
  m.ptlUnderline1 = TransformPoint(xform, XF_LTOL, 0, -ifi->fwdUnderscorePosition);
  m.ptlStrikeout = TransformPoint(xform, XF_LTOL, 0, -ifi->fwdStrikeoutPosition);
  m.ptlULThickness = m.ptlSOThickness = TransformPoint(xform, XF_LTOL, 0, ifi->fwdUnderscoreSize);
  std::memcpy(out, &m, sizeof m);
  return sizeof(FD_DEVICEMETRICS);
}

} // namespace

LONG VectorLength(LONG x, LONG y) {
  // Widening comes before the absolute value because the smallest LONG has no positive
  // counterpart. Each side is then at most 2^31, so the sum of the squares fits in 64 bits.
  ULONGLONG a = ULONGLONG(std::llabs(LONGLONG(x))), b = ULONGLONG(std::llabs(LONGLONG(y)));
  if (a == 0) return LONG(std::min<ULONGLONG>(b, 0x7FFFFFFF));
  if (b == 0) return LONG(std::min<ULONGLONG>(a, 0x7FFFFFFF));
  if (a < b) std::swap(a, b);
  // The smallest r >= a with r^2 >= a^2 + b^2.
  const ULONGLONG target = a * a + b * b;
  // The floating-point root is only an estimate; the two loops below correct it to the exact
  // integer. Lengths round up: (3, 4) gives 5 and (1, 1) gives 2.
  ULONGLONG r = ULONGLONG(std::sqrt(static_cast<long double>(target)));
  if (r < a) r = a;
  while (r > a && (r - 1) * (r - 1) >= target) --r;
  while (r * r < target) ++r;
  return LONG(std::min<ULONGLONG>(r, 0x7FFFFFFF));
}

POINTL TransformPoint(XFORMOBJ *xform, ULONG mode, LONG x, LONG y) {
  POINTL in{x, y}, out{0, 0};
  // A failed transform looks like the origin, so callers see a length of zero and not an error.
  if (!XFORMOBJ_bApplyXform(xform, mode, 1, &in, &out)) return POINTL{0, 0};
  return out;
}

LONG GetDeviceGlyphWidth(PDEV *pdev, FONTOBJ *font, const FontMetricsHeader *metrics, ULONG code) {
  if (!metrics) return 0;
  LONG w;
  if (code <= 255) {
    w = metrics->widths[code];
  } else if (const IFIMETRICS *ifi = reinterpret_cast<const IFIMETRICS *>(reinterpret_cast<const BYTE *>(metrics) +
                                                                           metrics->ifiMetricsOffset);
             ifi->flInfo & FM_INFO_DBCS_FIXED_PITCH) {
    // These fonts use one width for all codes above 255, and the return also skips the fixed-size
    // scaling below.
    return ifi->fwdMaxCharInc;
  } else {
    // Shift-JIS codes index 189 trail bytes per lead byte.
    ULONG trail = code & 0xFF, k = 0;
    // The unused lead bytes between 0x9F and 0xE0 are closed up: 0x9FFC gives 30 * 189 + 188 =
    // 5858, and 0xE040 follows with 31 * 189 = 5859. Codes outside the pattern keep index 0.
    if (code >= 0x8140 && code <= 0xFCFC && !(code >= 0x9FFD && code <= 0xE03F) && trail >= 0x40 && trail <= 0xFC)
      k = ((code - (code <= 0x9FFC ? 0x8100 : 0xC100)) >> 8) * 189 + trail - 0x40;
    const WORD *widths = metrics->widths;
    // Double-byte widths follow the 256 single-byte ones. An index beyond the array gives a width
    // of 0.
    w = 256 + k < WidthCount(metrics) ? widths[256 + k] : 0;
  }
  const FontDirectoryRecord *own = font ? DirectoryFace(pdev, font->iFace) : nullptr;
  // A fixed-size face has its width turned into a value for the resolution: 500 at 1200 dpi
  // becomes 100.
  if (own && (own->style & FONT_STYLE_FIXED_SIZE)) w = w * pdev->devmode.pub.dmYResolution / 6000;
  return w;
}

PIFIMETRICS APIENTRY DrvQueryFont(DHPDEV dhpdev, ULONG_PTR, ULONG face, ULONG_PTR *id) {
  if (id) *id = 0;
  PDEV *pdev = PdevFrom(dhpdev);
  FontDirectoryRecord *record = DirectoryFace(pdev, face);
  IFIMETRICS *ifi = RecordIfiMetrics(record);
  if (!ifi) return nullptr;
  // The list's copy is rescaled once; later queries see the scaled values.
  BYTE &scaled = pdev->deviceFonts->metricsScaled[face - 1];
  // The flag is set even when the face has no fixed size. Without it, each query would divide the
  // already scaled values again, because the scaling works in place on the list's own metrics.
  if (!scaled) {
    LONG y = SHORT(pdev->devmode.pub.dmYResolution);
    LONG e = FixedSizeEm(record->style, y);
    if (e > 0) ScaleFixedSizeMetrics(ifi, record->style, y, e);
    scaled = 1;
  }
  if (pdev->devmode.priv.fontAliasingDisabled) ifi->flInfo &= ~ULONG(FM_INFO_FAMILY_EQUIV);
  return ifi;
}

PVOID APIENTRY DrvQueryFontTree(DHPDEV dhpdev, ULONG_PTR, ULONG face, ULONG mode, ULONG_PTR *id) {
  if (id) *id = 0;
  PDEV *pdev = PdevFrom(dhpdev);
  FontDirectoryRecord *record = DirectoryFace(pdev, face);
  auto *metrics = static_cast<BYTE *>(record ? record->metrics : nullptr);
  if (!metrics) return nullptr;
  if (mode == QFT_KERNPAIRS) {
    // The returned pointer leads into the record's own metrics block, so it is good only as long
    // as that block is. Null means that the font has no kerning pairs.
    const auto *head = reinterpret_cast<const FontMetricsHeader *>(metrics);
    return head->kernPairCount ? metrics + head->kernTableOffset : nullptr;
  }
  if (mode == QFT_GLYPHSET) return GetGlyphSet(pdev, face);
  return nullptr;
}

LONG APIENTRY DrvQueryFontData(DHPDEV dhpdev, FONTOBJ *font, ULONG mode, HGLYPH glyph, GLYPHDATA *data, PVOID out,
                               ULONG size) {
  PDEV *pdev = PdevFrom(dhpdev);
  if (!pdev || !font || (mode != QFD_GLYPHANDBITMAP && mode != QFD_MAXEXTENTS)) return LONG(FD_ERROR);
  FontDirectoryRecord *record = DirectoryFace(pdev, font->iFace);
  const IFIMETRICS *ifi = RecordIfiMetrics(record);
  if (!ifi) return LONG(FD_ERROR);
  XFORMOBJ *xform = FONTOBJ_pxoGetXform(font);
  if (!xform) return LONG(FD_ERROR);
  // The transform is also left in the PDEV's text state, so this query changes more than its
  // output.
  XFORMOBJ_iGetXform(xform, &pdev->text.fontTransform);
  if (mode == QFD_GLYPHANDBITMAP) return GlyphAndBitmap(pdev, font, RecordMetrics(record), ifi, xform, glyph, data);
  return MaxExtents(pdev, ifi, xform, out, size);
}

BOOL APIENTRY DrvQueryAdvanceWidths(DHPDEV dhpdev, FONTOBJ *font, ULONG mode, HGLYPH *glyphs, PVOID widths,
                                    ULONG count) {
  PDEV *pdev = PdevFrom(dhpdev);
  if (!pdev || (mode != QAW_GETWIDTHS && mode != QAW_GETEASYWIDTHS)) return FALSE;
  // An empty request succeeds before the pointers are checked, so they may be null in that case.
  if (count == 0) return TRUE;
  if (!font || !glyphs || !widths) return FALSE;
  const FontMetricsHeader *metrics = nullptr;
  if (font->flFontType & TRUETYPE_FONTTYPE) {
    // A TrueType font measured by the printer face that replaces it.
    if (!pdev->text.directoryCount || !pdev->devmode.priv.truetypeFontSubstitutionActive) return FALSE;
    // FindSubstituteFace reads the font from text.currentIfi and not from its argument, so this
    // has to come first.
    pdev->text.currentIfi = FONTOBJ_pifi(font);
    LONG face = -1;
    if (FindSubstituteFace(pdev, font, &face, nullptr) < 0) return FALSE;
    // The face found is a one-based index into the active list, whereas a device font's own iFace
    // indexes the directory list.
    metrics = RecordMetrics(&pdev->text.activeList[face - 1]);
  } else {
    metrics = RecordMetrics(DirectoryFace(pdev, font->iFace));
  }
  if (!metrics) return FALSE;
  XFORMOBJ *xform = FONTOBJ_pxoGetXform(font);
  if (!xform) return FALSE;
  XFORMOBJ_iGetXform(xform, &pdev->text.fontTransform);
  // The length of 4096 units is held in 64 bits so that its product with a glyph width cannot
  // overflow before the shift.
  LONGLONG c = TransformedLength(xform, 4096, 0);
  auto *out = static_cast<USHORT *>(widths);
  for (ULONG i = 0; i < count; ++i)
    out[i] = USHORT(RoundFix(LONG((c * GetDeviceGlyphWidth(pdev, font, metrics, glyphs[i])) >> 12)));
  return TRUE;
}

ULONG APIENTRY DrvGetGlyphMode(DHPDEV dhpdev, FONTOBJ *font) {
  PDEV *pdev = PdevFrom(dhpdev);
  if (!pdev || !font) return FO_GLYPHBITS;
  bool handles = (pdev->devmode.priv.overprint & 1) || pdev->devmode.pub.dmPrintQuality == kQualityHigh;
  // Handles are returned only when one of the two settings asks for them and the low four type
  // bits are clear. A TrueType font has type bit 4 set, so it gets glyph bits.
  return handles && !(font->flFontType & 0xF) ? FO_HGLYPHS : FO_GLYPHBITS;
}

// Code pages, PCL symbol sets, font sizes, character adjustments and the
// label font of a printer face; the test of transforms labels can follow.
#include <cstring>

#include "command_layer.h"
#include "text_output.h"

namespace {

// Maps Windows code pages to character sets and these to PCL symbol sets, measures fonts through
// their FONTOBJ transform, and gathers the results into the face that SelectDeviceFont passes on
// for selection. The measuring functions store the transform in the PDEV's text state and read
// currentIfi and the active face list from there, so both must be set for the current string
// first. Face numbers count from one. TransformNeedsBitmap uses the same stored transform to tell
// whether labels can follow the font's direction and proportions.
struct CharSetRow {
  UINT codePage;
  UINT charSet;
};
constexpr CharSetRow kCodePageCharSets[] = {{1252, 0},   {932, 128},  {949, 129},  {1361, 130}, {936, 134},
                                            {950, 136},  {1255, 177}, {1256, 178}, {1253, 161}, {1254, 162},
                                            {1257, 186}, {1250, 238}, {1251, 204}, {874, 222}};

// The text holds a PCL symbol set name with its terminator, and the value is the same name as a
// number: 32 times the digits plus the letter's place in the alphabet. 19U gives 19 * 32 + 21 =
// 629.
struct SymbolSetRow {
  UINT charSet;
  char text[4];
  WORD value;
};
constexpr SymbolSetRow kSymbolSets[] = {{238, "9E", 293},  {204, "9R", 306},  {0, "19U", 629},  {162, "5T", 180},
                                        {186, "19L", 620}, {128, "19K", 619}, {134, "18C", 579}, {129, "19U", 629},
                                        {178, "19U", 629}, {136, "19U", 629}};
constexpr WORD kSymbolSet9U = 309;
constexpr WORD kSymbolSet19K = 619;

// Null is an ordinary result: code page 1255, for one, has character set 177, which has no row
// here.
const SymbolSetRow *SymbolSetOf(UINT charSet) {
  for (const SymbolSetRow &row : kSymbolSets)
    if (row.charSet == charSet) return &row;
  return nullptr;
}

// The FONTOBJ's transform, kept as the PDEV's font transform.
XFORMOBJ *KeepTransform(PDEV *pdev, FONTOBJ *font) {
  XFORMOBJ *xform = font ? FONTOBJ_pxoGetXform(font) : nullptr;
  // Without a transform the PDEV keeps the one of an earlier font; the null result tells the
  // caller that nothing was refreshed.
  if (xform) XFORMOBJ_iGetXform(xform, &pdev->text.fontTransform);
  return xform;
}

// Rounds to the nearest thousandth with eight extra bits: 1.0 gives (256000 + 128) >> 8 = 1000,
// and noise such as 0.0004 gives 0, so exact comparisons with zero work.
INT Thousandths(FLOATL e) { return (INT(e * 256000.0f) + 128) >> 8; }

INT Abs(INT v) { return v < 0 ? -v : v; }

} // namespace

// A null out just asks whether the page is known. On failure out is left untouched.
BOOL CodePageToCharSet(UINT codePage, CodePageCharSet *out) {
  for (const CharSetRow &row : kCodePageCharSets)
    if (row.codePage == codePage) {
      if (out) *out = {row.charSet, row.codePage};
      return TRUE;
    }
  return FALSE;
}

WORD GetTextSymbolSet(STROBJ *str, PDEV *pdev) {
  UINT codePage = str ? STROBJ_dwGetCodePage(str) : 0;
  if (codePage == 0) {
    if (pdev->commands.twoByteText) return kSymbolSet19K;
    codePage = GetACP();
    // A missing string code page on a 1252 system gives 9U, whereas a string that names 1252
    // itself goes through the tables to 19U.
    if (codePage == 1252) return kSymbolSet9U;
  }
  CodePageCharSet found;
  if (!CodePageToCharSet(codePage, &found)) {
    pdev->text.stringCodePage = 1252;
    return kSymbolSet9U;
  }
  // The page is recorded even if its character set has no symbol set row; only the returned value
  // then falls back to 9U.
  pdev->text.stringCodePage = found.codePage;
  const SymbolSetRow *row = SymbolSetOf(found.charSet);
  return row ? row->value : kSymbolSet9U;
}

// On failure out keeps its contents, so the caller must fill it with a usable name first.
void GetSymbolSetText(STROBJ *str, char out[4], PDEV *) {
  CodePageCharSet found;
  if (!str || !CodePageToCharSet(STROBJ_dwGetCodePage(str), &found)) return;
  if (const SymbolSetRow *row = SymbolSetOf(found.charSet)) std::memcpy(out, row->text, 4);
}

INT GetFontPointSize(PDEV *pdev, FONTOBJ *font, XFORML *transform) {
  DeviceTextState &t = pdev->text;
  XFORMOBJ *xform = KeepTransform(pdev, font);
  if (transform) *transform = t.fontTransform;
  const IFIMETRICS *ifi = t.currentIfi;
  t.unitsPerEm = ifi ? ifi->fwdUnitsPerEm : 1000;
  t.fontBoxWidth = ifi ? ifi->rclFontBox.right - ifi->rclFontBox.left : 1000;
  if (!xform) return 0;
  POINTL em = TransformPoint(xform, XF_LTOFX, 0, t.unitsPerEm);
  INT dpi = pdev->resolution > 0 ? pdev->resolution : 600;
  // The result is in 1/256 point. XF_LTOFX yields sixteenths of a pixel, and the factor 16 makes
  // them 256ths: an em of 100 pixels at 600 dpi gives 1600 * 16 * 72 / 600 = 3072, which is 12
  // points.
  INT size = MulDiv(VectorLength(em.x, em.y) * 16, 72, dpi);
  // The scale is in thousandths: at 500, the 3072 of a 12 point font becomes 1536.
  if ((pdev->devmode.priv.detailFlags & 1) && pdev->scale != 1000) size = MulDiv(size, pdev->scale, 1000);
  return size;
}

INT GetFontPixelHeight(PDEV *pdev, FONTOBJ *font, LONG value) {
  XFORMOBJ *xform = KeepTransform(pdev, font);
  if (!xform) return 0;
  POINTL p = TransformPoint(xform, XF_LTOFX, 0, value);
  // Dropping four bits turns sixteenths into whole pixels, rounding down.
  return VectorLength(p.x, p.y) >> 4;
}

BOOL GetCharAdjustment(PDEV *pdev, FONTOBJ *font, DWORD face, WORD code, CharAdjustment *out) {
  const DeviceTextState &t = pdev->text;
  if (face < 1 || face > t.activeCount || !t.activeList) return FALSE;
  const FontDirectoryRecord &record = t.activeList[face - 1];
  if (!record.adjustTableEntries || !record.adjustTableOffset) return FALSE;
  const auto *table = reinterpret_cast<const FontAdjustEntry *>(ULONG_PTR(record.adjustTableOffset));
  // The binary search relies on table entries in ascending order of code.
  LONG low = 0, high = LONG(record.adjustTableEntries) - 1;
  while (low <= high) {
    LONG mid = (low + high) / 2;
    if (table[mid].code == code) {
      XFORMOBJ *xform = font ? FONTOBJ_pxoGetXform(font) : nullptr;
      // Sixteen font units measured in sixteenths of a pixel give 256 times the pixels per unit,
      // which the shift by 8 removes. At half a pixel per unit c is 128, and a dx of 600 becomes
      // 300. Without a transform c is 0 and so are both adjustments, yet the lookup still
      // succeeds.
      POINTL unit = xform ? TransformPoint(xform, XF_LTOFX, 0, 16) : POINTL{0, 0};
      LONG c = VectorLength(unit.x, unit.y);
      *out = {code, SHORT((c * table[mid].dx) >> 8), SHORT((c * table[mid].dy) >> 8)};
      return TRUE;
    }
    if (table[mid].code < code) low = mid + 1;
    else high = mid - 1;
  }
  return FALSE;
}

BOOL SelectDeviceFont(PDEV *pdev, FONTOBJ *font, STROBJ *str, const DeviceTextRequest &request) {
  const DeviceTextState &t = pdev->text;
  if (request.face < 1 || request.face > t.activeCount || !t.activeList) return FALSE;
  const FontDirectoryRecord &record = t.activeList[request.face - 1];
  DeviceFontFace face{};
  std::memcpy(face.symbolSet, record.symbolSet, sizeof face.symbolSet);
  // 19U is replaced by the symbol set of the string's own code page; if that has none, 19U stays.
  if (std::memcmp(face.symbolSet, "19U", 4) == 0) GetSymbolSetText(str, face.symbolSet, pdev);
  face.attributes = record.attributes;
  face.style = record.style;
  face.typeface = record.pclTypeface;
  face.italicRequest = request.italicRequest;
  face.boldRequest = request.boldRequest;
  if (!(record.attributes & FONT_ATTR_FIXED_BITMAP_STYLE) && !(record.style & FONT_STYLE_HEIGHT_64_797))
    face.pointSize = GetFontPointSize(pdev, font, nullptr);
  // A fixed-pitch face is chosen by its width. A device font takes that of the space from its
  // adjustment table, or else the width of its font box; other fonts use their average character
  // width.
  if (!(record.attributes & FONT_ATTR_PROPORTIONAL)) {
    const bool device = font && (font->flFontType & DEVICE_FONTTYPE);
    CharAdjustment space;
    const IFIMETRICS *ifi = t.currentIfi;
    if (device && GetCharAdjustment(pdev, font, request.face, ' ', &space)) face.widthPixels = space.dx;
    else if (ifi)
      face.widthPixels = GetFontPixelHeight(pdev, font, device ? ifi->rclFontBox.right - ifi->rclFontBox.left
                                                               : ifi->fwdAveCharWidth);
  }
  return SelectDeviceFontFace(pdev, face);
}

// TRUE means that labels cannot reproduce the matrix.
BOOL ClassifyTextTransform(FLOATL e11, FLOATL e12, FLOATL e21, FLOATL e22) {
  const INT m11 = Thousandths(e11), m12 = Thousandths(e12), m21 = Thousandths(e21), m22 = Thousandths(e22);
  if (m11 && m12 && m21 && m22) return TRUE;
  // Quarter turns. Opposite, equal terms are a pure rotation; equal signs mean mirroring;
  // otherwise the two scales may differ by a tenth of the smaller, so 1100 against 1000 still
  // passes and 1101 does not.
  if (m11 == 0 && m22 == 0) {
    if (m12 == -m21) return FALSE;
    bool sameSign = (m12 > 0 && m21 > 0) || (m12 < 0 && m21 < 0);
    INT larger = Abs(m12) > Abs(m21) ? Abs(m12) : Abs(m21), smaller = Abs(m12) > Abs(m21) ? Abs(m21) : Abs(m12);
    return sameSign || larger - smaller > smaller / 10;
  }
  if (m12 || m21) return FALSE;
  if (m11 == m22) return FALSE;
  // The comparison is signed, so a mirrored pair such as 1000 and -1000 differs by 2000, far over
  // the limit, and needs bitmaps.
  INT larger = m11 > m22 ? m11 : m22, smaller = m11 > m22 ? m22 : m11;
  return larger - smaller > smaller / 10;
}

BOOL TransformNeedsBitmap(PDEV *pdev, FONTOBJ *font) {
  if (!KeepTransform(pdev, font)) return FALSE;
  // Outlines of a downloaded font turn to any direction on such a printer.
  if (pdev->commands.outlineString && pdev->printerData.charRotate) return FALSE;
  const XFORML &x = pdev->text.fontTransform;
  return ClassifyTextTransform(x.eM11, x.eM12, x.eM21, x.eM22);
}

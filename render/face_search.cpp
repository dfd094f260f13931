// The printer face that prints a TrueType font: its row of the substitution
// table, then the face of the family with the font's style.
#include "text_output.h"

namespace {

constexpr DWORD kBoldAttributes = FONT_ATTR_ANY_BOLD;  // demi-bold, bold, extra-bold

bool IsDoubleByteCharSet(BYTE charSet) {
  return charSet == SHIFTJIS_CHARSET || charSet == HANGUL_CHARSET || charSet == GB2312_CHARSET ||
         charSet == CHINESEBIG5_CHARSET;
}

// A name of the IFIMETRICS, or null when its offset lies outside the block.
const WCHAR *IfiName(const IFIMETRICS *ifi, PTRDIFF offset) {
  // Offsets count from the start of the IFIMETRICS, so zero cannot be a name. The test makes sure
  // that the first character lies inside the block.
  if (offset <= 0 || ULONG(offset) + sizeof(WCHAR) > ifi->cjThis) return nullptr;
  return reinterpret_cast<const WCHAR *>(reinterpret_cast<const BYTE *>(ifi) + offset);
}

bool SameName(const WCHAR *rowName, const WCHAR *name) {
  WCHAR row[33];
  // Cutting the row's name to 32 characters plus a terminator allows for a field filled to its
  // end. The comparison is case-sensitive, and a font name longer than 32 characters cannot match.
  lstrcpynW(row, rowName, 33);
  return lstrcmpW(row, name) == 0;
}

bool InActiveList(const PDEV *pdev, LONG index) {
  return index >= 0 && DWORD(index) < pdev->text.activeCount && pdev->text.activeList;
}

} // namespace

LONG PickStyledFace(PDEV *pdev, LONG start, FONTOBJ *font) {
  const DeviceTextState &t = pdev->text;
  const USHORT s = t.currentIfi ? t.currentIfi->fsSelection : 0;
  const bool bold = s & FM_SEL_BOLD, italic = s & FM_SEL_ITALIC;
  if (bold || italic) {
    // The scan begins at the start record itself and takes the first fit, so the order of the list
    // decides. A font that is only bold accepts a record that is bold and italic.
    for (DWORD i = DWORD(start); i < t.activeCount; ++i) {
      const FontDirectoryRecord &r = t.activeList[i];
      bool isBold = r.attributes & kBoldAttributes, isItalic = r.style & FONT_STYLE_ITALIC;
      if ((bold && italic && isBold && isItalic) || (bold && !italic && isBold) || (!bold && italic && isItalic))
        return LONG(i) + 1;
    }
  }
  // Without a styled record, a font whose bold or italic the engine simulates is refused; any
  // other falls back to the start record. Results are one-based, record 0 being face 1.
  if (font && (font->flFontType & (FO_SIM_ITALIC | FO_SIM_BOLD))) return -1;
  return start + 1;
}

// Returns -1 for no substitute, 1 for a face found, and 2 for a double-byte face marked
// FONT_ATTR_DBCS_SUBSTITUTE. The caller must first set text.currentIfi to this font's metrics, as
// DrvQueryAdvanceWidths does.
INT FindSubstituteFace(PDEV *pdev, FONTOBJ *font, LONG *face, STROBJ *str) {
  *face = -1;
  const DeviceTextState &t = pdev->text;
  const IFIMETRICS *ifi = t.currentIfi;
  if (!ifi || (str && (str->flAccel & SO_GLYPHINDEX_TEXTOUT))) return -1;
  const auto *rows = static_cast<const qxpt::FontSubstitutionEntry *>(pdev->fontSubstitutions);
  if (!rows) return -1;
  const bool doubleByte = IsDoubleByteCharSet(ifi->jWinCharSet) || (ifi->flInfo & FM_INFO_DBCS_FIXED_PITCH);
  const WCHAR *name = IfiName(ifi, doubleByte ? ifi->dpwszFaceName : ifi->dpwszFamilyName);
  if (!name) return -1;

  const qxpt::FontSubstitutionEntry *match = nullptr;
  for (DWORD i = 0; i < pdev->fontSubstitutionRows && !match; ++i) {
    const qxpt::FontSubstitutionEntry &row = rows[i];
    if (row.printerFace == -1) continue;
    if (name[0] == '@') {
      // A vertical face prints in the vertical variant of the row's record.
      if (!SameName(row.faceName, name + 1)) continue;
      // The top bit is masked off here, so 0x80000005 means record 5. Below, a row with that bit
      // set counts as negative and is refused.
      LONG record = row.printerFace & 0x7FFFFFFF;
      if (!InActiveList(pdev, record)) return -1;
      LONG vertical = LONG(t.activeList[record].verticalVariant);
      // Zero means that there is no vertical variant, so record 0 can never serve as one.
      if (vertical == 0 || !InActiveList(pdev, vertical) ||
          (t.activeList[vertical].attributes & FONT_ATTR_NOT_SUBSTITUTE))
        return -1;
      *face = vertical + 1;
      return 1;
    }
    if (SameName(row.faceName, name)) match = &row;
  }
  if (!match || !InActiveList(pdev, match->printerFace)) return -1;
  const FontDirectoryRecord &r = t.activeList[match->printerFace];
  if (r.attributes & FONT_ATTR_NOT_SUBSTITUTE) return -1;
  // Double-byte fonts take the row's record as it is; the search by style is for the others only.
  if (doubleByte) {
    *face = match->printerFace + 1;
    return (r.attributes & FONT_ATTR_DBCS_SUBSTITUTE) ? 2 : 1;
  }
  LONG styled = PickStyledFace(pdev, match->printerFace, font);
  if (styled < 0) return -1;
  *face = styled;
  return 1;
}

// DrvTextOut of a vector page: each string goes out as HP-GL/2 labels in a
// printer face where one can print it, else as a downloaded soft font or as
// bitmaps. In raster mode the engine draws text into the band.
#include <algorithm>
#include <iterator>

#include "command_layer.h"
#include "palettes.h"
#include "renderer.h"
#include "text_output.h"
#include "vector_paint.h"

namespace {

// Prints the strings of a vector page, trying a printer face first, then a downloaded soft font,
// then bitmaps. DoTextOut counts the glyphs, allocates one mark byte for each, picks the face list
// and hands over to DeviceFontText or straight to the download path. DeviceFontText settles on a
// face, paints the opaque rectangle, sets the colour and has WriteDeviceLabels write the
// characters. Marks record what is already printed, so a fallback can finish a string that a face
// could print only in part. The current face, font metrics and clip state live in the PDEV's text
// state, which makes the order of these steps matter.
bool IsDoubleByteCodePage(DWORD codePage) {
  return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950;
}

// The 27 characters code page 1252 places at 0x80-0x9F.
bool IsWindows1252Extra(WCHAR c) {
  static const WCHAR kExtras[] = {0x20AC, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030,
                                  0x0160, 0x2039, 0x0152, 0x017D, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                  0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x017E, 0x0178};
  return std::find(std::begin(kExtras), std::end(kExtras), c) != std::end(kExtras);
}

ULONG GlyphCount(STROBJ *str) {
  // With pgp set, all glyph positions are at hand; otherwise they come in batches that have to be
  // added up.
  if (str->pgp) return str->cGlyphs;
  ULONG total = 0, count = 0;
  GLYPHPOS *glyphs = nullptr;
  STROBJ_vEnumStart(str);
  BOOL more;
  do {
    more = STROBJ_bEnum(str, &count, &glyphs);
    total += count;
  } while (more);
  // The enumeration is rewound, or whoever draws the string next would start after its last batch.
  STROBJ_vEnumStart(str);
  return total;
}

// The printer codes of one character in the current face; 0 bytes when the
// face cannot print it.
struct LabelCode {
  BYTE bytes[2];
  DWORD length;
  DWORD code;
  // Width used by the printable-area test: 1000 for two-byte characters and 500 for single bytes,
  // until an adjustment entry of a device font replaces it.
  LONG widthUnit;
};

LabelCode ConvertCharacter(PDEV *pdev, WCHAR c, STROBJ *str, FONTOBJ *font, INT substitution) {
  LabelCode out{};
  const FontDirectoryRecord &record = *pdev->text.currentRecord;
  const WCHAR one[1] = {c};
  if (IsDoubleByteCodePage(record.codePage)) {
    char bytes[2];
    int n = WideCharToMultiByte(GetACP(), 0, one, 1, bytes, 2, nullptr, nullptr);
    // At substitution 2 the face is not used for single-byte characters; the space, being below
    // 0x21, still passes.
    if (n == 1 && substitution == 2 && BYTE(bytes[0]) >= 0x21) return out;
    // Characters of the private use area have no agreed meaning, so their two-byte codes are
    // refused and the result stays empty.
    if (n == 2 && !(c >= 0xE000 && c <= 0xF8FF)) {
      out = {{BYTE(bytes[0]), BYTE(bytes[1])}, 2, DWORD(BYTE(bytes[0])) << 8 | BYTE(bytes[1]), 1000};
      return out;
    }
    if (n != 1) return out;
    out.bytes[0] = BYTE(bytes[0]);
  } else {
    UINT codePage = str ? STROBJ_dwGetCodePage(str) : 0;
    if (codePage == 0) codePage = 1252;
    // Symbol fonts keep their glyphs at U+F020 to U+F0FF, and CP_SYMBOL maps these to the low
    // byte: U+F041 gives 0x41.
    if (c >= 0xF020 && c <= 0xF0FF) codePage = CP_SYMBOL;
    // Conversion could otherwise replace a character by a similar-looking one. U+20AC passes
    // because 1252 has it at 0x80; U+0100 is turned away here.
    if (c > 0xFF && codePage != CP_SYMBOL && !IsWindows1252Extra(c)) return out;
    char byte;
    if (WideCharToMultiByte(codePage, 0, one, 1, &byte, 1, nullptr, nullptr) != 1) return out;
    out.bytes[0] = BYTE(byte);
  }
  const BYTE b = out.bytes[0];
  const bool device = font->flFontType & DEVICE_FONTTYPE;
  // Three refusals: a Latin-1 character that does not convert to its own value, a question mark
  // that only stands in for a failed conversion, and, for fonts that are not device fonts, control
  // bytes and 0x7F.
  if ((c < 0xA0 || c > 0xFF || c == b) && (c == '?' || b != '?') && (device || (b >= 0x20 && b != 0x7F))) {
    out.length = 1;
    out.code = b;
    out.widthUnit = 500;
  }
  return out;
}

// The label at a position, n times one dot apart for overstruck faces.
void WriteLabelAt(PDEV *pdev, FONTOBJ *font, POINTL at, const LabelCode &code, INT repeats) {
  // The pen is placed again for each repeat, because writing a label moves it on.
  for (INT i = 0; i < repeats; ++i) {
    PenUp(pdev, at.x + i, at.y);
    SetTextDirection(pdev, font, TRUE);
    WriteLabel(pdev, code.bytes, code.length, nullptr);
  }
}

void OverstrikeLabel(PDEV *pdev, FONTOBJ *font, POINTL at, const LabelCode &code) {
  const LONG width = LONG(pdev->printableArea[1]), height = LONG(pdev->printableArea[0]);
  // A character that would leave the printable area is dropped, and the caller still counts it as
  // handled, so no fallback draws it.
  if (at.x < 0 || at.x + code.widthUnit > width || at.y < 0 || at.y > height) return;
  WriteLabelAt(pdev, font, at, code, OverstrikeCount(pdev));
}

BOOL DownloadOrBitmaps(PDEV *pdev, SURFOBJ *so, STROBJ *str, FONTOBJ *font, CLIPOBJ *clip, RECTL *extra,
                       RECTL *opaque, BRUSHOBJ *fore, BRUSHOBJ *back, POINTL *brushOrigin, MIX mix, BYTE *marks,
                       bool asBitmaps) {
  SHORT &option = pdev->devmode.pub.dmTTOption;
  const SHORT saved = option;
  // The download path reads its choice from the devmode, so the option is changed for this one
  // call and put back before the result is looked at. An early return in between would leave the
  // job in bitmap mode.
  if (asBitmaps) option = kTrueTypeAsBitmaps;
  BOOL done = TrueTypeDownloadText(so, str, font, clip, extra, opaque, fore, back, brushOrigin, mix, marks);
  option = saved;
  return done ? TRUE : BitmapTextFallback(so, str, font, clip, extra, opaque, fore, back, brushOrigin, mix, marks);
}

} // namespace

ROP4 MixRop(MIX mix) {
  // The background rop goes in the high byte of the ROP4 and the foreground rop in the low one.
  // Mixes run from 1 to 16, and the mask folds 16 onto entry 0.
  return ROP4(PatternRopTable[(mix >> 8) & 15]) << 8 | PatternRopTable[mix & 15];
}

RECTL ExtraUnion(const RECTL *extra) {
  // The first rectangle is taken unseen, so the list must hold at least one before the all-zero
  // rectangle that ends it.
  RECTL u = *extra;
  for (const RECTL *r = extra + 1; r->left || r->top || r->right || r->bottom; ++r) {
    u.left = std::min(u.left, r->left);
    u.top = std::min(u.top, r->top);
    u.right = std::max(u.right, r->right);
    u.bottom = std::max(u.bottom, r->bottom);
  }
  return u;
}

ULONG TextBrushColour(const BRUSHOBJ *fore) {
  const ULONG colour = fore ? fore->iSolidColor : 0;
  // 0xFFFFFFFF marks a brush without a solid colour; its text is printed black, as with no brush
  // at all.
  return colour == 0xFFFFFFFF ? 0 : colour;
}

// The flag lasts for one string: PrepareDeviceFont turns it into merge control 168 instead of 184
// and clears it.
void NoteBlackTextMerge(PDEV *pdev, ULONG colour) {
  if (colour == 0 && ((pdev->devmode.priv.overprint & 1) || pdev->devmode.pub.dmPrintQuality == kQualityHigh))
    pdev->flags |= kPdevMergeAlternative;
}

INT OverstrikeCount(PDEV *pdev) {
  // pointSize is in 1/256 point. For 12 points this gives (12 - 1) / 5 + 2 = 4 strikes, which
  // become 2 at 300 dpi and 8 at 1200, so that the thickening stays about the same on paper.
  INT n = ((pdev->text.pointSize >> 8) - 1) / 5 + 2;
  if (pdev->devmode.pub.dmYResolution == 300) n = std::max(2, n / 2);
  else if (pdev->devmode.pub.dmYResolution == 1200) n *= 2;
  return n;
}

// Returns the one-based alias face, or -1 with the printer's directory active. Either way
// activeList and activeCount are set, and later face numbers index that list. currentIfi has to be
// set before the call.
INT SelectAliasList(PDEV *pdev) {
  DeviceTextState &t = pdev->text;
  const IFIMETRICS *ifi = t.currentIfi;
  // The face name is a byte offset into the metrics, so it is checked against their size before it
  // is read.
  if (pdev->devmode.pub.dmTTOption == kTrueTypeDownloadOutline && t.aliasCount && ifi && ifi->dpwszFaceName > 0 &&
      ULONG(ifi->dpwszFaceName) < ifi->cjThis) {
    const WCHAR *face = reinterpret_cast<const WCHAR *>(reinterpret_cast<const BYTE *>(ifi) + ifi->dpwszFaceName);
    for (DWORD i = 0; i < t.aliasCount; ++i)
      if (lstrcmpW(t.aliasList[i].faceName, face) == 0) {
        t.activeList = t.aliasList;
        t.activeCount = t.aliasCount;
        return INT(i) + 1;
      }
  }
  t.activeList = t.directoryList;
  t.activeCount = t.directoryCount;
  return -1;
}

BOOL TextInsideClip(STROBJ *str, CLIPOBJ *clip, PDEV *pdev) {
  const SHORT dpi = pdev->devmode.pub.dmYResolution;
  // Slack in pixels that grows with the resolution, 4 at 300 dpi and 16 at 1200, so a string
  // barely over the edge does not cost a clip window.
  const LONG b = dpi == 1200 ? 16 : dpi == 300 ? 4 : 8;
  if (str->pgp) {
    bool spaces = true;
    // A string of nothing but spaces leaves no ink, so it counts as inside whatever the clip is.
    for (ULONG i = 0; i < str->cGlyphs && spaces; ++i) spaces = str->pwszOrg && str->pwszOrg[i] == ' ';
    if (str->cGlyphs == 0 || (spaces && str->pwszOrg)) return TRUE;
  }
  if (!clip || clip->iDComplexity == DC_TRIVIAL) return TRUE;
  const RECTL &r = str->rclBkGround, &c = clip->rclBounds;
  return r.left >= c.left - b && r.top >= c.top - b && r.right <= c.right + b && r.bottom <= c.bottom + b;
}

BOOL SetTextColour(PDEV *pdev, ULONG colour) {
  return SetSolidPenColours(pdev, colour, TRUE) && SelectPclPattern(pdev, 0);
}

BOOL PrepareDeviceFont(PDEV *pdev, FONTOBJ *font, STROBJ *, DeviceTextRequest *request) {
  DeviceTextState &t = pdev->text;
  t.pointSize = GetFontPointSize(pdev, font, nullptr);
  // Being the same font lets a label request go on with the record already chosen when the face is
  // not in the active list.
  const bool same = t.lastKnown && font->iUniq == t.lastUniq && request->substituted == t.lastSubstituted;
  const bool inList = request->face >= 1 && request->face <= t.activeCount && t.activeList;
  if (request->label) {
    // The record follows the face even when the font is the last one: the
    // active list may have changed between the alias list and the directory.
    if (inList) t.currentRecord = &t.activeList[request->face - 1];
    else if (!(same && t.currentRecord)) return FALSE;
  }
  request->select = 1;
  if (inList && t.currentRecord) {
    SetMergeControl(pdev, (pdev->flags & kPdevMergeAlternative) ? 168 : 184);
    pdev->flags &= ~kPdevMergeAlternative;
    SetHpglMode(pdev, 0);
    // Two-byte faces clear the select request that was set above.
    if (IsDoubleByteCodePage(t.currentRecord->codePage)) request->select = 0;
  }
  t.lastUniq = font->iUniq;
  t.lastSubstituted = request->substituted;
  t.lastKnown = TRUE;
  return TRUE;
}

DWORD PlainDeviceText(PDEV *pdev, DWORD count, const WCHAR *text) {
  const bool bracket = pdev->text.currentRecord->style & FONT_STYLE_PLAIN_TEXT_BRACKET;
  if (bracket) {
    char length[16];
    // The announced length is one more than the text because of the closing @: five characters
    // announce 6. Each character must therefore write exactly one byte.
    FormatText(length, sizeof length, "%d", INT(count + 1));
    PclEscape(pdev, "/b", 'W', length, TRUE);
  }
  DWORD written;
  for (DWORD i = 0; i < count; ++i) {
    WCHAR c = text[i] == 0xA0 ? WCHAR(' ') : text[i];
    // The preset question mark is what goes out if the conversion yields nothing, which keeps the
    // byte count right.
    char byte = '?';
    WideCharToMultiByte(1252, 0, &c, 1, &byte, 1, nullptr, nullptr);
    SpoolWrite(pdev, &byte, 1, &written);
  }
  if (bracket) SpoolWrite(pdev, "@", 1, &written);
  return count;
}

// Returns how many glyphs are dealt with. A result below count tells the caller that some
// characters are neither printed nor marked.
DWORD WriteDeviceLabels(PDEV *pdev, DWORD count, const WCHAR *text, const DeviceTextRequest &request,
                        GLYPHPOS *glyphs, FONTOBJ *font, STROBJ *str, CLIPOBJ *clip, INT substitution,
                        DWORD batchOffset, BYTE *marks) {
  DeviceTextState &t = pdev->text;
  const FontDirectoryRecord &record = *t.currentRecord;
  if (!text || !glyphs) return 0;
  if (record.style & FONT_STYLE_PLAIN_TEXT) {
    DWORD done = PlainDeviceText(pdev, count, text);
    for (DWORD i = 0; marks && i < done; ++i) marks[batchOffset + i] = 1;
    return done;
  }
  // Zero means no window has been settled for this batch. DeviceFontText settles the first one
  // when the string is clipped; the reset at the end makes later batches test again.
  if (t.softClipForText == 0) {
    if (!TextInsideClip(str, clip, pdev)) {
      t.softClipForText = 1;
      SetSoftClipWindow(pdev, clip);
    } else {
      SetSoftClipWindow(pdev, nullptr);
    }
  }
  const bool doubleByte = IsDoubleByteCodePage(record.codePage);
  pdev->commands.twoByteText = doubleByte ? 1 : 0;
  // Bit 0 stands for two-byte labels and bit 1 for the record's flag, so a double-byte face with
  // the flag set gives LM3. The last mode is remembered to avoid sending it again.
  INT mode = (doubleByte ? 1 : 0) + (record.labelModeFlag == 1 ? 2 : 0);
  SetHpglMode(pdev, 1);
  if (mode != pdev->commands.labelMode) {
    HpglPrintf(pdev, "LM%d;", mode);
    pdev->commands.labelMode = mode;
  }
  // A substitute that cannot be selected gives the whole batch to the fallback; a real device font
  // carries on regardless.
  if (!SelectDeviceFont(pdev, font, str, request) && request.substituted) return 0;

  const bool horizontal = str->flAccel & SO_HORIZONTAL;
  const bool overstrike = (request.boldRequest && (record.style & FONT_STYLE_OVERSTRIKE_BOLD_SIM)) ||
                          (record.style & FONT_STYLE_OVERSTRIKE_ALWAYS);
  DWORD handled = 0;
  for (DWORD i = 0; i < count; ++i) {
    // A glyph an earlier path printed counts as handled.
    if (marks && marks[batchOffset + i]) {
      ++handled;
      continue;
    }
    POINTL at = glyphs[i].ptl;
    // A fixed increment makes the first position the only one that counts: from x 100 with an
    // increment of 50, the third glyph lands at 200.
    if (str->ulCharInc) {
      at = glyphs[0].ptl;
      (horizontal ? at.x : at.y) += LONG(i * str->ulCharInc);
    }
    LabelCode code = ConvertCharacter(pdev, text[i], str, font, substitution);
    // Left unmarked and uncounted, so the fallback can pick up this character.
    if (!code.length) continue;

    LONG offset = 0;
    CharAdjustment adjustment;
    if (request.correction && GetCharAdjustment(pdev, font, request.adjustmentFace, WORD(code.code), &adjustment)) {
      const LONG box = t.fontBoxWidth;
      const LONG dx = adjustment.dx * box / 1000;
      if (font->flFontType & DEVICE_FONTTYPE) {
        code.widthUnit = adjustment.dx;
      } else {
        HGLYPH glyph = glyphs[i].hg;
        GLYPHDATA *data = nullptr;
        // fxD is in sixteenths of a pixel; a glyph whose data cannot be had counts as having no
        // advance.
        LONG advance = FONTOBJ_cGetGlyphs(font, FO_GLYPHBITS, 1, &glyph, reinterpret_cast<PVOID *>(&data)) && data
                           ? data->fxD >> 4
                           : 0;
        // Centred in the TrueType advance; the face's own entry is the one
        // looked up, so its height correction cancels out.
        offset = (record.attributes & FONT_ATTR_TRUETYPE_COMPATIBLE) ? 0 : (advance - dx) / 2;
      }
    }
    (horizontal ? at.x : at.y) += offset;

    // A lone space needs no label when struck once, as the next character is placed absolutely; it
    // is still marked and counted.
    if (overstrike) OverstrikeLabel(pdev, font, at, code);
    else if (!(code.length == 1 && code.bytes[0] == ' ')) WriteLabelAt(pdev, font, at, code, 1);
    if (marks) marks[batchOffset + i] = 1;
    ++handled;
  }
  t.softClipForText = 0;
  return handled;
}

BOOL DeviceFontText(SURFOBJ *so, STROBJ *str, FONTOBJ *font, CLIPOBJ *clip, RECTL *extra, RECTL *opaque,
                    BRUSHOBJ *fore, BRUSHOBJ *back, POINTL *brushOrigin, MIX mix, LONG aliasFace, BYTE *marks) {
  if (!so || !str || !font) return FALSE;
  PDEV *pdev = PdevFrom(so->dhpdev);
  if (!pdev || !JobWritesWhole(pdev)) return FALSE;
  DeviceTextState &t = pdev->text;
  const bool device = font->flFontType & DEVICE_FONTTYPE;
  // Besides refusing unknown faces, this check guards the index iFace - 1 into activeList further
  // down.
  if (device && (font->iFace < 1 || font->iFace > t.activeCount)) return FALSE;

  DeviceTextRequest request{};
  INT substitution = 0;
  if (aliasFace <= 0) {
    if (!device) {
      LONG face = -1;
      if ((font->flFontType & TRUETYPE_FONTTYPE) && t.directoryCount &&
          pdev->devmode.priv.truetypeFontSubstitutionActive)
        substitution = FindSubstituteFace(pdev, font, &face, str);
      // Without a substitute face the string is downloaded as the devmode asks; with one whose
      // labels cannot follow the transform it is forced to bitmaps.
      if (substitution <= 0)
        return DownloadOrBitmaps(pdev, so, str, font, clip, extra, opaque, fore, back, brushOrigin, mix, marks,
                                 false);
      if (TransformNeedsBitmap(pdev, font))
        return DownloadOrBitmaps(pdev, so, str, font, clip, extra, opaque, fore, back, brushOrigin, mix, marks,
                                 true);
      request.face = DWORD(face);
      request.substituted = 1;
    } else {
      request.face = font->iFace;
    }
  } else {
    if (TransformNeedsBitmap(pdev, font))
      return BitmapTextFallback(so, str, font, clip, extra, opaque, fore, back, brushOrigin, mix, nullptr);
    request.face = DWORD(aliasFace);
    request.substituted = 1;
  }
  request.accelerators = str->flAccel;
  request.label = 1;
  request.italicRequest = (font->flFontType & FO_SIM_ITALIC) ? 1 : 0;
  request.boldRequest = (font->flFontType & FO_SIM_BOLD) ? 1 : 0;
  // Positions are corrected for every substitute or alias face, but for a device font only when
  // its record asks for it.
  request.correction =
      !device || (t.activeList[font->iFace - 1].attributes & FONT_ATTR_PROPORTIONAL_PLACEMENT) ? 1 : 0;
  request.adjustmentFace = request.face;

  // The background must go down before the first label, since painting it later would cover the
  // text.
  if (opaque && !VectorBitBlt(so, nullptr, nullptr, clip, clip, nullptr, opaque, nullptr, nullptr, back, brushOrigin,
                              MixRop(mix)))
    return FALSE;
  const ULONG colour = TextBrushColour(fore);
  NoteBlackTextMerge(pdev, colour);
  if (!SetTextColour(pdev, colour)) return FALSE;

  if (!PrepareDeviceFont(pdev, font, str, &request))
    return DownloadOrBitmaps(pdev, so, str, font, clip, extra, opaque, fore, back, brushOrigin, mix, marks, true);
  if (TextInsideClip(str, clip, pdev)) {
    t.softClipForText = 0;
    SetSoftClipWindow(pdev, nullptr);
  } else {
    t.softClipForText = 1;
    SetSoftClipWindow(pdev, clip);
  }

  bool complete = true;
  if (str->pgp) {
    complete = WriteDeviceLabels(pdev, str->cGlyphs, str->pwszOrg, request, str->pgp, font, str, clip, substitution,
                                 0, marks) >= str->cGlyphs;
  } else {
    STROBJ_vEnumStart(str);
    DWORD offset = 0;
    BOOL more;
    bool shortBatch = false;
    do {
      ULONG count = 0;
      GLYPHPOS *glyphs = nullptr;
      more = STROBJ_bEnum(str, &count, &glyphs);
      // In a do-while loop, continue jumps to the condition, so an empty last batch still ends the
      // loop.
      if (!count || !glyphs) continue;
      // Each batch numbers its glyphs from zero, so offset finds its characters in the whole
      // string and its marks in the shared array.
      const WCHAR *text = str->pwszOrg ? str->pwszOrg + offset : nullptr;
      if (WriteDeviceLabels(pdev, count, text, request, glyphs, font, str, clip, substitution, offset, marks) < count)
        shortBatch = true;
      offset += count;
    } while (more);
    // Characters a real device font cannot show are not printed at all.
    complete = !(shortBatch && request.substituted);
  }
  // The opaque rectangle is not passed on: it is already painted, and a second pass would wipe out
  // the labels just written. The marks tell the fallback which glyphs those are.
  if (!complete)
    return DownloadOrBitmaps(pdev, so, str, font, clip, nullptr, nullptr, fore, back, brushOrigin, mix, marks, true);
  return FillTextLines(so, clip, extra, fore, brushOrigin, mix);
}

BOOL FillTextLines(SURFOBJ *so, CLIPOBJ *clip, RECTL *extra, BRUSHOBJ *fore, POINTL *brushOrigin, MIX mix) {
  if (!extra) return TRUE;
  RECTL line = ExtraUnion(extra);
  return VectorBitBlt(so, nullptr, nullptr, clip, clip, nullptr, &line, nullptr, nullptr, fore, brushOrigin,
                      MixRop(mix));
}

BOOL DoTextOut(SURFOBJ *so, STROBJ *str, FONTOBJ *font, CLIPOBJ *clip, RECTL *extra, RECTL *opaque, BRUSHOBJ *fore,
               BRUSHOBJ *back, POINTL *brushOrigin, MIX mix) {
  PDEV *pdev = so ? PdevFrom(so->dhpdev) : nullptr;
  if (!pdev || !str) return FALSE;
  // The band is drawn by the engine; no PCL goes between its rows.
  if (IsRasterPdev(pdev)) return EngTextOut(so, str, font, clip, extra, opaque, fore, back, brushOrigin, mix);
  if (so->iType != STYPE_DEVICE) return FALSE;
  if (pdev->palettes.activePalette != 5 && pdev->palettes.activePalette != 6) SelectPclPalette(pdev, 6);
  pdev->commands.drawOrientation = GetPageOrientation(pdev, INT(pdev->pageCounter) + 1);

  CodePageCharSet system;
  const UINT symbolSets[] = {238, 204, 0, 162, 186, 128, 134, 129, 178, 136};
  // A system code page without a symbol set, such as 1255 with character set 177, sends the whole
  // string out as bitmaps, before any marks exist.
  if (!CodePageToCharSet(GetACP(), &system) ||
      std::find(std::begin(symbolSets), std::end(symbolSets), system.charSet) == std::end(symbolSets))
    return BitmapTextFallback(so, str, font, clip, extra, opaque, fore, back, brushOrigin, mix, nullptr);

  const ULONG glyphs = GlyphCount(str);
  // GPTR zeroes the block, so every glyph starts as not printed. An empty string still asks for
  // one byte, which leaves null to mean a failed allocation.
  auto *marks = static_cast<BYTE *>(GlobalAlloc(GPTR, glyphs ? glyphs : 1));
  if (!marks) return FALSE;
  // Must come before SelectAliasList, which reads the face name from these metrics.
  pdev->text.currentIfi = font ? FONTOBJ_pifi(font) : nullptr;
  const INT aliasFace = SelectAliasList(pdev);
  const bool watermark = pdev->flags & kPdevWatermarkDrawing;
  const bool device = font && (font->flFontType & DEVICE_FONTTYPE);
  // Watermarks, glyph-index strings and strings that forbid it are kept away from substitute
  // faces; glyph indices are not characters that could be converted to printer codes.
  const bool substitutable = !watermark && pdev->devmode.priv.truetypeFontSubstitutionActive &&
                             !(str->flAccel & (SO_DO_NOT_SUBSTITUTE_DEVICE_FONT | SO_GLYPHINDEX_TEXTOUT));
  BOOL result;
  if (aliasFace > 0 && !watermark) {
    // The alias face prints the string once.
    result = DeviceFontText(so, str, font, clip, extra, opaque, fore, back, brushOrigin, mix, aliasFace, marks);
  } else if (device || substitutable) {
    result = DeviceFontText(so, str, font, clip, extra, opaque, fore, back, brushOrigin, mix, aliasFace, marks);
  } else {
    result = TrueTypeDownloadText(so, str, font, clip, extra, opaque, fore, back, brushOrigin, mix, marks);
    if (!result) result = BitmapTextFallback(so, str, font, clip, extra, opaque, fore, back, brushOrigin, mix, marks);
  }
  // All three branches meet here to release the marks; a return added inside one of them would
  // leak the block.
  GlobalFree(marks);
  return result;
}

// Strings printed in downloaded soft fonts: the font found or downloaded,
// each character downloaded once per font and printed as an HP-GL/2 label.
#include <algorithm>

#include "command_layer.h"
#include "pcl_writer.h"
#include "renderer.h"
#include "soft_fonts.h"
#include "vector_paint.h"

namespace {

bool DoubleByteCharSet(UINT charSet) { return charSet == 128 || charSet == 129 || charSet == 134 || charSet == 136; }

// Evidence is taken in order: the fixed-pitch double-byte flag, then the metrics' character set
// list, then jWinCharSet. A list that names no double-byte set settles the answer as false, so
// jWinCharSet counts only when there is no usable list.
bool DoubleByteFont(const IFIMETRICS *ifi) {
  if (!ifi) return false;
  if (ifi->flInfo & FM_INFO_DBCS_FIXED_PITCH) return true;
  // dpCharSets is a byte offset from the start of the metrics, so it must be positive and lie
  // inside cjThis before it is followed.
  if (ifi->dpCharSets > 0 && ULONG(ifi->dpCharSets) < ifi->cjThis) {
    const BYTE *sets = reinterpret_cast<const BYTE *>(ifi) + ifi->dpCharSets;
    // At most 16 entries are read, and fewer when the metrics end sooner: with cjThis 200 and
    // dpCharSets 190 the loop sees 10 bytes. DEFAULT_CHARSET ends the list early.
    const ULONG room = std::min<ULONG>(16, ifi->cjThis - ULONG(ifi->dpCharSets));
    for (ULONG i = 0; i < room && sets[i] != DEFAULT_CHARSET; ++i)
      if (DoubleByteCharSet(sets[i])) return true;
    return false;
  }
  return DoubleByteCharSet(ifi->jWinCharSet);
}

// The printer code of one character: its bytes (0 when it cannot be sent)
// and the code as a number.
struct SoftFontCode {
  BYTE bytes[2];
  DWORD length;
  DWORD code;
};

// Glyph-index strings get a code computed from the glyph handle; other strings go through a code
// page and back. A length of 0 tells PrintCharacter that the character cannot be sent.
SoftFontCode CodeOf(PDEV *pdev, STROBJ *str, HGLYPH glyph, WCHAR c) {
  SoftFontCode out{};
  const bool doubleByte = pdev->commands.twoByteText != 0;
  BYTE bytes[2] = {};
  int n = 0;
  if (str->flAccel & SO_GLYPHINDEX_TEXTOUT) {
    // Adding 32 to a handle of 0xFFE0 or more would leave the 16 bits a code has.
    if (glyph >= 0xFFE0) return out;
    DWORD u = glyph + 32;
    if (doubleByte) {
      out = {{BYTE(u >> 8), BYTE(u)}, 2, u};
    } else {
      // Codes above 255 are folded into 0xE0-0xFF, so glyphs can share one: handle 300 gives 332
      // (0x14C) and is sent as 0xEC. CodeEntry then sees another glyph under that code and the
      // character is downloaded again.
      if (u > 255) u = (u & 0x1F) | 0xE0;
      out = {{BYTE(u), 0}, 1, u};
    }
    return out;
  }
  UINT codePage = CP_ACP;
  if (!doubleByte) {
    codePage = STROBJ_dwGetCodePage(str);
    if (codePage == 0) codePage = 1252;
    // The symbol code page maps U+F020-U+F0FF straight to bytes 0x20-0xFF, so U+F041 becomes 0x41.
    if (c >= 0xF020 && c <= 0xF0FF) codePage = CP_SYMBOL;
  }
  n = WideCharToMultiByte(codePage, 0, &c, 1, reinterpret_cast<char *>(bytes), doubleByte ? 2 : 1, nullptr, nullptr);
  WCHAR back = 0;
  // WideCharToMultiByte may substitute a similar or default character. Converting back and
  // comparing rejects these, so no wrong character is printed.
  if (n < 1 || n > 2 || MultiByteToWideChar(codePage, 0, reinterpret_cast<const char *>(bytes), n, &back, 1) != 1 ||
      back != c)
    return out;
  if (n == 2) return {{bytes[0], bytes[1]}, 2, DWORD(bytes[0]) << 8 | bytes[1]};
  // Control codes are sent as '?', which also keeps 0, the mark of a free list entry, from
  // becoming a code.
  const BYTE b = bytes[0] < 0x20 ? BYTE('?') : bytes[0];
  return {{b, 0}, 1, b};
}

// Removes entry i of the node's code list, keeping the used entries together.
void ForgetCode(DownloadedFont *node, DWORD i) {
  // The last used entry moves into the hole, because CodeEntry stops at the first 0 and would miss
  // anything behind a gap: removing entry 0 of {65, 66, 67} leaves {67, 66}. When i is itself the
  // last entry, it is just cleared.
  DWORD last = i;
  while (last + 1 < node->codeCapacity && node->codes[last + 1]) ++last;
  node->codes[i] = node->codes[last];
  node->glyphs[i] = node->glyphs[last];
  node->codes[last] = 0;
  node->glyphs[last] = 0;
}

// The entry of code in the node's list for glyph: *known when it is there
// with that glyph already. -1 when the list cannot grow.
LONG CodeEntry(DownloadedFont *node, DWORD code, HGLYPH glyph, bool *known) {
  *known = false;
  DWORD i = 0;
  for (; i < node->codeCapacity && node->codes[i]; ++i)
    if (node->codes[i] == code) break;
  if (i < node->codeCapacity && node->codes[i] == code) {
    *known = node->glyphs[i] == glyph;
  } else if (i == node->codeCapacity) {
    // GPTR zeroes the new arrays, so the entries behind the copied ones are free. The old arrays
    // are released only once both allocations have succeeded; on failure the node keeps its list
    // unchanged.
    const DWORD capacity = node->codeCapacity + kCodeListGrowth;
    auto *codes = static_cast<WORD *>(GlobalAlloc(GPTR, capacity * sizeof(WORD)));
    auto *glyphs = static_cast<HGLYPH *>(GlobalAlloc(GPTR, capacity * sizeof(HGLYPH)));
    if (!codes || !glyphs) {
      if (codes) GlobalFree(codes);
      if (glyphs) GlobalFree(glyphs);
      return -1;
    }
    std::copy_n(node->codes, node->codeCapacity, codes);
    std::copy_n(node->glyphs, node->codeCapacity, glyphs);
    GlobalFree(node->codes);
    GlobalFree(node->glyphs);
    node->codes = codes;
    node->glyphs = glyphs;
    node->codeCapacity = capacity;
  }
  // The entry is made before the download, and a code held by another glyph is taken over.
  // PrintCharacter must call ForgetCode when the download fails, or the next use would print a
  // character the printer lacks.
  node->codes[i] = WORD(code);
  node->glyphs[i] = glyph;
  return LONG(i);
}

// A label of the font at a point: outline fonts turn with the font's
// transform, bitmap fonts with the page.
void WriteGlyphLabel(PDEV *pdev, FONTOBJ *font, const DownloadedFont *node, POINTL at, const SoftFontCode &code) {
  // The position comes first, then the direction, then the label. A bitmap font's angle is put
  // back after each label, while an outline font's direction stays for the next character and is
  // cleared at the end of the string.
  PenUp(pdev, at.x, at.y);
  if (node->outline) SetTextDirection(pdev, font, FALSE);
  else SetTextAngle(pdev, pdev->placement.pageRotation);
  WriteLabel(pdev, code.bytes, code.length, nullptr);
  if (!node->outline) SetTextAngle(pdev, pdev->placement.sheetRotationBase);
}

// DI without parameters returns to the default direction. Run and rise both 0 stand for that
// default, so nothing is written when it is already in force.
void ClearDirection(PDEV *pdev) {
  CommandState &c = pdev->commands;
  if (!c.diRun && !c.diRise) return;
  HpglPrintf(pdev, "DI;");
  c.diRun = c.diRise = 0;
}

// Downloads the character when the font does not hold it yet and prints it.
// Result: the character was printed, it was left out (a space without
// outline: the string still counts), or it failed.
enum class CharacterResult { Printed, Skipped, Failed };

CharacterResult PrintCharacter(PDEV *pdev, DownloadedFont *node, FONTOBJ *font, STROBJ *str, const GLYPHPOS &gp,
                               WCHAR c, POINTL at) {
  const bool glyphIndexText = str->flAccel & SO_GLYPHINDEX_TEXTOUT;
  SoftFontCode code = CodeOf(pdev, str, gp.hg, c);
  if (!code.length) return CharacterResult::Failed;
  bool known = false;
  // A result of -1 leaves known false: the character is still downloaded and printed, but not
  // remembered, so its next use downloads it again.
  LONG entry = CodeEntry(node, code.code, gp.hg, &known);
  if (!known) {
    // The character download applies to the current font id, so the node's id is selected first.
    SelectFontId(pdev, node->slot);
    GlyphDownload sent;
    if (node->outline) {
      const LONG glyph = GlyphIndexForCode(node->file, node->verticalPairs, node->pairCount, code.code,
                                           glyphIndexText ? gp.hg : c, glyphIndexText);
      sent = DownloadOutlineGlyph(pdev, node, glyph, code.code);
    } else {
      sent = DownloadBitmapGlyph(pdev, font, gp.hg, code.code);
    }
    if (sent != GlyphDownload::Sent) {
      if (entry >= 0) ForgetCode(node, DWORD(entry));
      // A blank without outline is no failure, except in the one face that
      // needs its blanks.
      const bool blank = (code.length == 1 && code.code == 0x20) || (code.length == 2 && code.code == 0x8140);
      const bool explanner = lstrcmpW(IfiFaceName(FONTOBJ_pifi(font)), TEXT("EXPLANNER")) == 0;
      if (sent == GlyphDownload::Empty && blank && !explanner && !glyphIndexText) return CharacterResult::Skipped;
      return CharacterResult::Failed;
    }
  }
  WriteGlyphLabel(pdev, font, node, (font->flFontType & FO_SIM_BOLD) ? gp.ptl : at, code);
  return CharacterResult::Printed;
}

} // namespace

// The font is looked up before it is created because the lookup also frees an id when they are
// used up. Label mode and font selection follow, then the characters, and a temporary font is
// deleted last.
INT DownloadedFontText(PDEV *pdev, FONTOBJ *font, STROBJ *str, BYTE *marks) {
  SoftFontState &s = pdev->softFonts;
  CommandState &c = pdev->commands;
  BOOL failed = FALSE;
  DownloadedFont *node = FindDownloadedFont(pdev, font, &failed);
  if (failed) return 0;
  if (!node) {
    node = CreateDownloadedFont(pdev, font);
    if (!node) return 0;
    SelectFontId(pdev, node->slot);
    if (!WriteSoftFontHeader(pdev, node, font, str)) {
      // The printer has no such font: its id stays free.
      if (node->slot < kSoftFontSlots) s.slotMask &= ~(1u << node->slot);
      s.deleteAfterString = 0;
      DeleteDownloadedFont(pdev, node->fontIdentity);
      return 0;
    }
  }
  if (!node->outline) ClearDirection(pdev);
  const bool vertical = IfiFaceName(FONTOBJ_pifi(font))[0] == '@';
  // Two-byte text adds 1 and an "@" face adds 2, so a vertical double-byte font gets LM3. The
  // command is written only when the mode changes.
  const INT mode = (c.twoByteText ? 1 : 0) + (vertical ? 2 : 0);
  if (mode != c.labelMode) {
    HpglPrintf(pdev, "LM%d;", mode);
    c.labelMode = mode;
  }
  const INT symbolSet = GetTextSymbolSet(str, pdev);
  if (node->outline) SelectScaledDownloadedFont(pdev, font, symbolSet, node->slot);
  else SelectDownloadedFont(pdev, symbolSet, node->slot);

  INT result = 1;
  POINTL at{};
  bool first = true;
  // index runs on across batches, since marks and pwszOrg cover the whole string while glyphs
  // restarts with each batch.
  ULONG index = 0;
  auto batch = [&](ULONG count, GLYPHPOS *glyphs) {
    for (ULONG i = 0; i < count; ++i, ++index) {
      if (first || !str->ulCharInc) at = glyphs[i].ptl;
      first = false;
      // A character already marked is not printed again, but the position below still moves past
      // it.
      if (!(marks && marks[index])) {
        const WCHAR ch = str->pwszOrg ? str->pwszOrg[index] : WCHAR(glyphs[i].hg);
        switch (PrintCharacter(pdev, node, font, str, glyphs[i], ch, at)) {
        case CharacterResult::Printed:
          if (marks) marks[index] = 1;
          break;
        case CharacterResult::Skipped: break;
        // One failed character does not stop the loop; the rest are still printed and marked, and
        // only the result turns 0.
        case CharacterResult::Failed: result = 0; break;
        }
      }
      // With a fixed increment the position is counted from the first glyph: start 100 and
      // increment 40 give 100, 140, 180, or 100, 60, 20 for a reversed string.
      if (str->ulCharInc) {
        const LONG step = (str->flAccel & SO_REVERSED) ? -LONG(str->ulCharInc) : LONG(str->ulCharInc);
        ((str->flAccel & SO_HORIZONTAL) ? at.x : at.y) += step;
      }
    }
  };
  if (str->pgp) {
    batch(str->cGlyphs, str->pgp);
  } else {
    STROBJ_vEnumStart(str);
    BOOL more;
    do {
      ULONG count = 0;
      GLYPHPOS *glyphs = nullptr;
      more = STROBJ_bEnum(str, &count, &glyphs);
      if (count && glyphs) batch(count, glyphs);
    } while (more);
  }
  pdev->text.softClipForText = 0;
  if (node->outline) ClearDirection(pdev);
  if (s.deleteAfterString) {
    s.deleteAfterString = 0;
    // The PCL delete command needs HP-GL/2 mode to be left first. node is freed two lines below
    // and must not be used afterwards.
    SetHpglMode(pdev, 0);
    PclNumber(pdev, "\x1b*c", 'f', 2, TRUE);
    DeleteDownloadedFont(pdev, node->fontIdentity);
  }
  return result;
}

// Point size and the two-byte flag must be set before DownloadedFontText runs, because the font
// header, the character codes and the label mode are derived from them.
INT DownloadAndPrintText(PDEV *pdev, FONTOBJ *font, STROBJ *str, BYTE *marks) {
  pdev->text.currentIfi = FONTOBJ_pifi(font);
  pdev->text.pointSize = GetFontPointSize(pdev, font, nullptr);
  // Scaled fonts are selected at the string's size.
  pdev->commands.labelHeight = pdev->text.pointSize;
  pdev->commands.twoByteText = DoubleByteFont(pdev->text.currentIfi) ? 1 : 0;
  return DownloadedFontText(pdev, font, str, marks);
}

BOOL TrueTypeDownloadText(SURFOBJ *so, STROBJ *str, FONTOBJ *font, CLIPOBJ *clip, RECTL *extra, RECTL *opaque,
                          BRUSHOBJ *fore, BRUSHOBJ *back, POINTL *brushOrigin, MIX mix, BYTE *marks) {
  if (!so || !str || !font || !fore) return FALSE;
  PDEV *pdev = PdevFrom(so->dhpdev);
  if (!pdev || (pdev->flags & kPdevWatermarkDrawing) || !JobWritesWhole(pdev)) return FALSE;
  CommandState &c = pdev->commands;
  const DEVMODEW &pub = pdev->devmode.pub;
  const bool perMille = (pdev->devmode.priv.detailFlags & 1) && pdev->scale != 1000;
  INT outline = 0;
  if (pub.dmTTOption == kTrueTypeDownloadOutline) {
    if (!(font->flFontType & TRUETYPE_FONTTYPE)) return FALSE;
    // Strings of glyph indices are sent as bitmaps even when outlines are chosen, unless the
    // scaling below forces an outline.
    outline = (str->flAccel & SO_GLYPHINDEX_TEXTOUT) ? 0 : 1;
  }
  if (perMille) outline = 1;
  c.outlineString = outline;
  if (outline && TransformNeedsBitmap(pdev, font)) {
    // Scaled output has no bitmap fallback, so a transform that needs one ends the attempt before
    // anything is painted.
    if (perMille) return FALSE;
    c.outlineString = 0;
  }
  // The background goes down before the text, which would otherwise be covered.
  if (opaque && back &&
      !VectorBitBlt(so, nullptr, nullptr, clip, clip, nullptr, opaque, nullptr, nullptr, back, brushOrigin,
                    MixRop(mix)))
    return FALSE;
  DeviceTextState &t = pdev->text;
  if (!t.softClipForText) {
    if (!TextInsideClip(str, clip, pdev)) {
      t.softClipForText = 1;
      SetSoftClipWindow(pdev, clip);
    } else {
      SetSoftClipWindow(pdev, nullptr);
    }
  }
  ULONG colour = fore->iSolidColor;
  // 0xFFFFFFFF means the brush has no solid colour; such text is printed in black.
  if (colour == 0xFFFFFFFF) {
    SetMergeControl(pdev, 184);
    colour = 0;
  } else {
    const bool dark = colour == 0 && ((pdev->devmode.priv.overprint & 1) || pub.dmPrintQuality == kQualityHigh);
    SetMergeControl(pdev, dark ? 168 : 184);
  }
  if (!SetTextColour(pdev, colour)) return FALSE;
  if (!DownloadAndPrintText(pdev, font, str, marks)) {
    c.symbolBitWritten = 0;
    return FALSE;
  }
  t.lastKnown = FALSE;
  // The extra rectangles are filled only when every character succeeded; after a failure the
  // function has already returned FALSE.
  return FillTextLines(so, clip, extra, fore, brushOrigin, mix);
}

// HP-GL/2 label fonts (SB, SD, FI), label text (LB) and text direction (DI).
#include <cstring>

#include "command_layer.h"
#include "pcl_writer.h"

namespace {

// Fills the cache slot of an SD parameter that the command leaves out, so that selections sending
// different parameters do not compare equal.
constexpr INT kNotSent = 0xFFFF;
constexpr BYTE kLabelTerminator = 0x03;
constexpr BYTE kEscape = 0x1B;

CommandState &Cmd(PDEV *pdev) { return pdev->commands; }

// SB1 goes out once and is then skipped until ResetLabelFontState clears the flag.
void WriteSymbolBit(PDEV *pdev) {
  if (Cmd(pdev).symbolBitWritten) return;
  HpglPrintf(pdev, "SB1;");
  Cmd(pdev).symbolBitWritten = 1;
}

// Compares the seven SD values with the cache and takes them; true when
// they differ.
bool TakeSd(PDEV *pdev, const INT (&values)[7]) {
  if (std::memcmp(Cmd(pdev).sd, values, sizeof values) == 0) return false;
  std::memcpy(Cmd(pdev).sd, values, sizeof values);
  return true;
}

// Converts to units of 1/256, cutting toward zero: 0.5 becomes 128, and anything smaller than
// 1/256 in size becomes 0.
INT Fixed(float value) { return static_cast<INT>(value * 256.0f); }

// Bytes that would end a label early: the terminator and Esc.
bool EndsLabel(BYTE b) { return b == kLabelTerminator || b == kEscape; }

} // namespace

// The digits form a number that is multiplied by 32, and the last character adds its code minus
// 64. "9R" gives 9 * 32 + 18 = 306. At most four characters are read, so the text needs no
// terminator after the fourth.
INT SymbolSetNumber(const char *symbolSet) {
  size_t length = strnlen(symbolSet, 4);
  if (length == 0) return 0;
  INT number = 0;
  for (size_t i = 0; i + 1 < length; ++i)
    if (symbolSet[i] >= '0' && symbolSet[i] <= '9') number = number * 10 + (symbolSet[i] - '0');
  return number * 32 + (static_cast<unsigned char>(symbolSet[length - 1]) - 64);
}

// Clears the SB flag as well as the SD values, so the next selection writes SB1 again;
// CallOverlays relies on this after running macros.
void ResetLabelFontState(PDEV *pdev) {
  Cmd(pdev).symbolBitWritten = 0;
  std::memset(Cmd(pdev).sd, 0, sizeof Cmd(pdev).sd);
}

// The selections below store 0 or 1 in the spacing slot, so a cache full of kNotSent matches none
// of them and the next one is sent. The SB flag is kept.
void ForgetLabelFontSelection(PDEV *pdev) {
  for (INT &value : Cmd(pdev).sd) value = kNotSent;
}

BOOL SelectDeviceFontFace(PDEV *pdev, const DeviceFontFace &face) {
  INT symbolSet = SymbolSetNumber(face.symbolSet);
  INT spacing = (face.attributes & 0x80) ? 1 : 0;
  INT posture = 0, weight = 0;
  if (face.style & 0x200) posture = 1;
  else if (face.style & 0x4000) posture = 4;
  else if (face.style & 0x8000) posture = 5;
  // Searched in order, so the first matching bit wins: attributes 0x410 give weight 3, not -3.
  static const struct { DWORD bit; INT weight; } kWeights[] = {
      {0x400, 3}, {0x1000, 4}, {0x40, 5}, {0x20, 2}, {0x2000, 1}, {0x10, -3}};
  for (const auto &w : kWeights)
    if (face.attributes & w.bit) {
      weight = w.weight;
      break;
    }
  // For two-byte text the posture and weight found above are dropped; each is set only when it is
  // both requested and permitted by its style bit.
  if (Cmd(pdev).twoByteText) {
    posture = face.italicRequest && (face.style & 0x40000) ? 1 : 0;
    weight = face.boldRequest && (face.style & 0x80000) ? 3 : 0;
  }
  INT typeface = static_cast<INT>(face.typeface);
  bool fixedSize = (face.attributes & 0x200) && (face.style & 0x60);
  WriteSymbolBit(pdev);
  if (fixedSize) {
    // Pitch and height are in 1/256 units: 2560 and 3072 are 10 and 12, while 4267 and 2176 are
    // about 16.67 and 8.5.
    INT pitch = (face.style & 0x20) ? 2560 : 4267;
    INT height = (face.style & 0x20) ? 3072 : 2176;
    if (TakeSd(pdev, {symbolSet, spacing, pitch, height, posture, weight, typeface}))
      HpglPrintf(pdev, "SD1,%d,2,%d,3,%f,4,%f,5,%d,6,%d,7,%d;", symbolSet, spacing, pitch, height, posture, weight,
                 typeface);
  } else {
    INT height = (face.style & 0x10) ? 16588 : face.pointSize;
    // With spacing 1 the height is sent and the pitch left out; with spacing 0 it is the other way
    // round.
    if (spacing) {
      if (TakeSd(pdev, {symbolSet, spacing, kNotSent, height, posture, weight, typeface}))
        HpglPrintf(pdev, "SD1,%d,2,%d,4,%f,5,%d,6,%d,7,%d;", symbolSet, spacing, height, posture, weight, typeface);
    } else {
      // The 64-bit product keeps the per-mille scaling from overflowing, and a width that scales
      // to 0 becomes 1 because it divides next. A width of 50 at scale 1000 and resolution 600
      // gives 600 * 256 / 50 = 3072, or 12 characters per inch.
      INT w = static_cast<INT>(static_cast<LONGLONG>(face.widthPixels) * pdev->scale / 1000);
      if (w == 0) w = 1;
      INT pitch = pdev->resolution * 256 / w;
      if (TakeSd(pdev, {symbolSet, 0, pitch, kNotSent, posture, weight, typeface}))
        HpglPrintf(pdev, "SD1,%d,2,%d,3,%f,5,%d,6,%d,7,%d;", symbolSet, 0, pitch, posture, weight, typeface);
    }
  }
  // The SD command has been handled by now; FALSE only reports symbol set 306 with a typeface
  // other than 4099 or 4101.
  return !(symbolSet == 306 && typeface != 4099 && typeface != 4101);
}

BOOL SelectDownloadedFont(PDEV *pdev, INT symbolSet, INT fontId) {
  WriteSymbolBit(pdev);
  // A font already in force writes nothing and counts as success.
  if (!TakeSd(pdev, {symbolSet, 1, kNotSent, kNotSent, kNotSent, kNotSent, fontId})) return TRUE;
  HpglPrintf(pdev, "SD1,%d,2,%d,7,%d;", symbolSet, 1, fontId);
  return HpglPrintf(pdev, "FI%d;", fontId);
}

// Height comes from labelHeight, which must be set before the call. It is part of the cached
// values, so a new height alone sends SD, FI and the second SD again. A null font means no
// simulated italic or bold.
BOOL SelectScaledDownloadedFont(PDEV *pdev, FONTOBJ *font, INT symbolSet, INT fontId) {
  WriteSymbolBit(pdev);
  INT height = Cmd(pdev).labelHeight;
  INT posture = font && (font->flFontType & FO_SIM_ITALIC) ? 1 : 0;
  INT weight = font && (font->flFontType & FO_SIM_BOLD) ? 3 : 0;
  if (!TakeSd(pdev, {symbolSet, 1, kNotSent, height, posture, weight, fontId})) return TRUE;
  HpglPrintf(pdev, "SD1,%d,2,%d,7,%d;", symbolSet, 1, fontId);
  HpglPrintf(pdev, "FI%d;", fontId);
  return HpglPrintf(pdev, "SD4,%f,5,%d,6,%d;", height, posture, weight);
}

// The count returned covers the padding and the terminator but not "LB": two bytes of text give 3
// in single-byte mode and 4 in two-byte mode.
BOOL WriteLabel(PDEV *pdev, const BYTE *text, DWORD count, DWORD *outCount) {
  HpglPrintf(pdev, "LB");
  DWORD written = 0, textBytes = 0;
  BYTE chunk[256];
  DWORD used = 0;
  auto put = [&](BYTE b) {
    chunk[used++] = b;
    ++textBytes;
    if (used == sizeof chunk) {
      SpoolWrite(pdev, chunk, used, &written);
      used = 0;
    }
  };
  if (Cmd(pdev).twoByteText) {
    for (DWORD i = 0; i < count; i += 2) {
      // A byte without a partner goes as 0x00 and the byte, so that the
      // terminator stays aligned.
      BYTE high = i + 1 < count ? text[i] : 0;
      BYTE low = i + 1 < count ? text[i + 1] : text[i];
      // In two-byte mode the terminator is the pair 00 03, so only pairs with a zero high byte
      // need replacing.
      if (high == 0 && EndsLabel(low)) low = ' ';
      put(high);
      put(low);
    }
    put(0);
  } else {
    for (DWORD i = 0; i < count; ++i) put(EndsLabel(text[i]) ? ' ' : text[i]);
  }
  put(kLabelTerminator);
  SpoolWrite(pdev, chunk, used, &written);
  if (outCount) *outCount = textBytes;
  return TRUE;
}

BOOL SetTextDirection(PDEV *pdev, FONTOBJ *font, BOOL request) {
  CommandState &c = Cmd(pdev);
  // Nothing to do while no direction was asked for and none is in force; the font is not even
  // looked at.
  if (!request && !c.outlineString && (c.diRequest == 0 || c.diRequest == -1)) {
    c.diRequest = 0;
    return TRUE;
  }
  XFORMOBJ *xo = font ? FONTOBJ_pxoGetXform(font) : nullptr;
  if (!xo) return FALSE;
  XFORML xf{};
  XFORMOBJ_iGetXform(xo, &xf);
  c.fontTransform[0] = xf.eM11;
  c.fontTransform[1] = xf.eM12;
  c.fontTransform[2] = xf.eM21;
  c.fontTransform[3] = xf.eM22;

  bool vertical = false;
  if (IFIMETRICS *ifi = FONTOBJ_pifi(font)) {
    const WCHAR *face = reinterpret_cast<const WCHAR *>(reinterpret_cast<const BYTE *>(ifi) + ifi->dpwszFaceName);
    // A face name starting with "@" marks a vertical font in Windows. It counts as vertical here
    // only when the page orientation and the drawing orientation cross.
    if (ifi->dpwszFaceName && face[0] == 0x40) {
      BYTE code = pdev->placement.currentOrientationCode;
      INT drawn = c.drawOrientation;
      vertical = ((code == 0 || code == 2) && drawn == 1) || (code == 3 && (drawn == 0 || drawn == 2));
    }
  }
  INT rise = Fixed(xf.eM21), run = Fixed(xf.eM11);
  if ((request || c.outlineString) && (pdev->nupState & 1)) {
    if (pdev->placement.pageRotation == 90) rise = Fixed(xf.eM11);
    else if (pdev->placement.pageRotation == 270) rise = -Fixed(xf.eM11);
    run = vertical ? Fixed(xf.eM12) : Fixed(xf.eM21);
  } else if (vertical) {
    run = Fixed(xf.eM12);
  }
  // On an axis only the sign matters, so the length is dropped: (256, 0) becomes (0, 0) and writes
  // "DI;", while (-256, 0) becomes (-1, 0). This lets text of different sizes share one cached
  // direction.
  if (rise == 0) run = run < 0 ? -1 : 0;
  else if (run == 0) rise = rise < 0 ? -1 : 1;

  if (run == c.diRun && rise == c.diRise) {
    c.diRequest = request;
    return TRUE;
  }
  c.diRequest = request;
  c.diRun = run;
  c.diRise = rise;
  if (run == 0 && rise == 0) return HpglPrintf(pdev, "DI;");
  if (run == 0 || rise == 0) return HpglPrintf(pdev, "DI%d,%d;", run, rise);
  if (request || (c.outlineString && pdev->printerData.charRotate)) return HpglPrintf(pdev, "DI%f,%f;", run, rise);
  // A slanted direction that may not be sent falls back to upright, and the cache must record what
  // the printer was told, not the slant stored above.
  c.diRun = c.diRise = 0;
  return HpglPrintf(pdev, "DI;");
}

// The angle is taken relative to the current rotation: 90 degrees at rotation 270 gives 180 and
// writes "DI-1,0;". Only one turn is subtracted, and a result other than 90, 180 or 270 writes
// "DI;". The cache is updated so that SetTextDirection compares against the right state.
BOOL SetTextAngle(PDEV *pdev, INT degrees) {
  CommandState &c = Cmd(pdev);
  INT current = c.rotation < 0 ? 0 : c.rotation;
  INT a = degrees + 360 - current;
  if (a >= 360) a -= 360;
  INT run = 0, rise = 0;
  if (a == 90) rise = 1;
  else if (a == 180) run = -1;
  else if (a == 270) rise = -1;
  c.diRun = run;
  c.diRise = rise;
  if (run == 0 && rise == 0) return HpglPrintf(pdev, "DI;");
  return HpglPrintf(pdev, "DI%d,%d;", run, rise);
}

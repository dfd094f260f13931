/*
 * Turns drawing requests into HP-GL/2 and PCL commands and remembers in pdev->commands what the
 * printer was last told, so that many setters send nothing when the value has not changed. Device
 * points pass through the page mapping first; HP-GL/2 output then flips y, because its axis runs
 * upwards, while PCL keeps it downwards. PCL functions leave HP-GL/2 mode before they write. A
 * raster is opened by StartRaster, collects its rows in pdev->block and is finished by EndRaster.
 * Code that changes printer state by another route must also update or invalidate the cached
 * value, or the next setter may wrongly stay silent.
 */
#include "command_layer.h"

#include <cstring>

#include "page_placement.h"
#include "palettes.h"
#include "pcl_writer.h"

namespace {

// No join or cap that SetLineAttributes sends has these values, so the first comparison after a
// reset fails and the LA command goes out.
constexpr INT kUnknownJoin = 8192;
constexpr INT kUnknownCap = 512;
constexpr DWORD kDetailPerMille = 0x1;
constexpr DWORD kDetailThinLines = 0x8;
constexpr DWORD kDetailPixelPackBits = 0x80;

CommandState &Cmd(PDEV *pdev) { return pdev->commands; }
bool Forced(PDEV *pdev) { return pdev->commands.forceResend != 0; }

// Height of the page in user space: the width when the page is turned.
LONG Extent(PDEV *pdev) {
  const PlacementState &p = pdev->placement;
  return p.sheetRotated ? p.pageExtent.cx : p.pageExtent.cy;
}

POINTL Mapped(PDEV *pdev, LONG x, LONG y) {
  MapPagePoint(pdev, &x, &y);
  return {x, y};
}

// Copies the bit pattern instead of converting the value, so that geometric widths share the DWORD
// penWidth with cosmetic ones; penWidthKind tells them apart.
INT FloatBits(FLOATL f) {
  INT bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

} // namespace

void FreeCommandCaches(PDEV *pdev) {
  if (pdev->commands.styleCopy) LocalFree(pdev->commands.styleCopy);
  pdev->commands.styleCopy = nullptr;
  pdev->commands.styleCopyCount = 0;
}

void ResetCommandCaches(PDEV *pdev) {
  // The style copy has to be freed before the memset, which would otherwise lose its pointer.
  // forceResend is carried across the reset.
  FreeCommandCaches(pdev);
  INT force = pdev->commands.forceResend;
  std::memset(&pdev->commands, 0, sizeof pdev->commands);
  CommandState &c = pdev->commands;
  c.forceResend = force;
  c.lineJoin = kUnknownJoin;
  c.lineCap = kUnknownCap;
  // For these fields 0 is a real setting, so -1 stands for unknown and makes the first request go
  // out.
  c.pclPattern = c.sourceTransparency = c.patternTransparency = -1;
  c.rasterHeight = c.rasterWidth = -1;
  c.rotation = -1;
  c.fontId = -1;
  c.labelHeight = 2560;
  c.labelMode = 4095;
  // Pretends that a clip window is in force, so the first SetSoftClipWindow without a rectangle
  // sends the page window.
  c.softClipWindowSet = 1;
  c.bezierFirstPending = 1;
  c.patternHatch = 6;
  ResetPaletteCaches(pdev);
  pdev->palettes.imagePalette = 0;
}

BOOL InitHpgl(PDEV *pdev) {
  // Pen 0 is made white and pen 1 black; DownloadBrushPattern later redefines both pens for its
  // two colours.
  HpglPrintf(pdev, "INPC0,255,255,255PC1,0,0,0SP1PP1SB1LO21WU0PW0.05TR0");
  SetLineType(pdev, 0, 0, 0);
  return SetHpglMode(pdev, 0);
}

// The result is in 1/256 millimetre, the integer form the callers pass for %f. A width of 6 at 600
// dpi is 0.254 mm and gives 65.
INT PenWidthToMillimetres(PDEV *pdev, double width) {
  double m = width * 25.4;
  if (Priv(pdev).detailFlags & kDetailPerMille) m = m * pdev->scale / 1000.0;
  INT result = pdev->resolution > 0 ? static_cast<INT>(m / pdev->resolution * 256.0) : 0;
  // The thin-line floor of 13 is about 0.05 mm. It applies after scaling, so a reduced page does
  // not make lines thinner than that.
  if ((Priv(pdev).detailFlags & kDetailThinLines) && result < 13) result = 13;
  return result;
}

BOOL SetLineType(PDEV *pdev, SHORT type, INT patternLength, SHORT mode) {
  CommandState &c = Cmd(pdev);
  if (!Forced(pdev) && c.lineType == type && c.linePatternLength == patternLength && c.lineTypeMode == mode)
    return TRUE;
  c.lineType = type;
  c.linePatternLength = patternLength;
  c.lineTypeMode = mode;
  if (type != 0) return HpglPrintf(pdev, "LT%d,%f,%d;", INT(type), patternLength, INT(mode));
  return HpglPrintf(pdev, "LT;");
}

BOOL SetLineAttributes(PDEV *pdev, LINEATTRS *la) {
  SetHpglMode(pdev, 1);
  CommandState &c = Cmd(pdev);
  if (!la) {
    HpglPrintf(pdev, "LA1,4,2,1,3,10PW0.262");
    SetLineType(pdev, 0, 0, 0);
    // The defaults bypass the comparisons below, so the caches are marked unknown and the next
    // real attributes are sent in full.
    c.lineCap = kUnknownCap;
    c.lineJoin = kUnknownJoin;
    c.penWidthKind = 0;
    return TRUE;
  }
  if (la->fl & LA_GEOMETRIC) {
    INT cap = la->iEndCap == ENDCAP_ROUND ? 4 : la->iEndCap == ENDCAP_SQUARE ? 2 : 1;
    INT join = la->iJoin == JOIN_ROUND ? 4 : la->iJoin == JOIN_BEVEL ? 5 : 1;
    // This writes to the caller's structure: a miter limit below 1 stays raised to 1 after the
    // call.
    if (la->eMiterLimit < 1.0f) la->eMiterLimit = 1.0f;
    // One LA command carries all three values, so a change in one of them restates the others too.
    if (cap != c.lineCap || join != c.lineJoin || la->eMiterLimit != c.miterLimit) {
      HpglPrintf(pdev, "LA1,%d,2,%d,3,%f", cap, join, static_cast<INT>(la->eMiterLimit * 256.0f));
      c.lineCap = cap;
      c.lineJoin = join;
      c.miterLimit = la->eMiterLimit;
    }
    // A zero width means the thinnest line and is sent as one unit.
    FLOATL width = la->elWidth.e == 0.0f ? 1.0f : la->elWidth.e;
    DWORD bits = static_cast<DWORD>(FloatBits(width));
    if (c.penWidthKind != 1 || c.penWidth != bits) {
      c.penWidthKind = 1;
      c.penWidth = bits;
      HpglPrintf(pdev, "PW%f", PenWidthToMillimetres(pdev, width));
    }
    // Styled geometric lines are refused with FALSE, although cap, join and width have already
    // been sent and cached by then.
    if (la->cstyle != 0 || la->elStyleState.e != 0.0f) return FALSE;
    return SetLineType(pdev, 0, 0, 0);
  }
  LONG width = la->elWidth.l == 0 ? 1 : la->elWidth.l;
  if (c.penWidthKind != 2 || c.penWidth != static_cast<DWORD>(width)) {
    c.penWidthKind = 2;
    c.penWidth = static_cast<DWORD>(width);
    HpglPrintf(pdev, "PW%f", PenWidthToMillimetres(pdev, width));
  }
  if (la->fl & LA_ALTERNATE) {
    HpglPrintf(pdev, "UL1,1,1;");
    return SetLineType(pdev, 1, 256, 1);
  }
  if (la->cstyle == 0 || !la->pstyle) return SetLineType(pdev, 0, 0, 0);
  // The copy is allocated before UL is sent, so running out of memory does not leave half a style
  // definition in the stream.
  LONG *copy = static_cast<LONG *>(LocalAlloc(LMEM_FIXED, la->cstyle * sizeof(LONG)));
  if (!copy) return FALSE;
  // One style unit is 1/25 inch in pixels, 24 at 600 dpi.
  INT unit = pdev->resolution / 25;
  LONGLONG sum = 0;
  HpglPrintf(pdev, "UL1");
  for (ULONG i = 0; i < la->cstyle; ++i) {
    INT gap = la->pstyle[i].l * unit;
    HpglPrintf(pdev, ",%d", gap);
    sum += gap;
    copy[i] = la->pstyle[i].l;
  }
  HpglPrintf(pdev, ";");
  // The total length in whole millimetres, times 256. Style 3, 1 at 600 dpi gives gaps of 72 and
  // 24, a sum of 96, then 406 hundredths, 4 mm and finally 1024.
  INT length = pdev->resolution > 0 ? static_cast<INT>(sum * 2540 / pdev->resolution / 100 * 256) : 0;
  // A styled line always restates its line type.
  c.lineType = -1;
  SetLineType(pdev, 1, length, 1);
  // The old copy is released only now, and the cache takes ownership of the new one until the next
  // style or reset.
  FreeCommandCaches(pdev);
  c.styleCopy = copy;
  c.styleCopyCount = la->cstyle;
  return TRUE;
}

BOOL BeginPolygon(PDEV *pdev) { return HpglPrintf(pdev, "PM0"); }
BOOL ClosePolygon(PDEV *pdev) { return HpglPrintf(pdev, "PM2"); }

BOOL SetFillType(PDEV *pdev, INT type, INT option1, INT option2) {
  CommandState &c = Cmd(pdev);
  // The options are compared for every type, even for 0 and 1, whose commands do not carry them.
  if (!Forced(pdev) && c.fillType == type && c.fillOption1 == option1 && c.fillOption2 == option2) return TRUE;
  c.fillType = type;
  c.fillOption1 = option1;
  c.fillOption2 = option2;
  if (type == 0) return HpglPrintf(pdev, "FT;");
  if (type == 1) return HpglPrintf(pdev, "FT%d", type);
  if (type == 3 || type == 4) return HpglPrintf(pdev, "FT%d,%d,%d", type, option1, option2);
  return HpglPrintf(pdev, "FT%d,%d", type, option1);
}

BOOL FillPolygon(PDEV *pdev, BOOL winding) { return HpglPrintf(pdev, "FP%d", winding ? 1 : 0); }

BOOL SetScreenedVectors(PDEV *pdev, INT type, INT option) {
  CommandState &c = Cmd(pdev);
  if (!Forced(pdev) && c.screenedType == type && c.screenedOption == option) return TRUE;
  c.screenedType = type;
  c.screenedOption = option;
  if (type != 0) return HpglPrintf(pdev, "SV%d,%d", type, option);
  return HpglPrintf(pdev, "SV;");
}

BOOL RelativeRectangle(PDEV *pdev, INT dx, INT dy) { return HpglPrintf(pdev, "RR%d,%d", dx, dy); }

BOOL DrawRectangle(PDEV *pdev, const RECTL *rect) {
  PenUp(pdev, rect->left, rect->top);
  POINTL a = Mapped(pdev, rect->left, rect->top);
  POINTL b = Mapped(pdev, rect->right, rect->bottom);
  // RR is relative to the pen, hence the PU to the top left corner first. With an unscaled,
  // unturned mapping, (10,20)-(110,70) gives RR100,-50, the height being negative because y runs
  // upwards.
  return RelativeRectangle(pdev, b.x - a.x, a.y - b.y);
}

POINTL UserPoint(PDEV *pdev, LONG x, LONG y) {
  const PlacementState &p = pdev->placement;
  POINTL m = Mapped(pdev, x + p.shiftCompensation.x, y + p.shiftCompensation.y);
  // The mapped y is subtracted from the page height: with no offsets and a height of 6600, y = 100
  // becomes 6500.
  return {m.x + p.pageOffset.x + p.hpglOrigin.x, p.hpglOrigin.y - p.pageOffset.y + (Extent(pdev) - m.y)};
}

BOOL PenUp(PDEV *pdev, LONG x, LONG y) {
  POINTL u = UserPoint(pdev, x, y);
  // The position is kept in unmapped device coordinates, because EncodeRelativePoint maps both
  // ends itself.
  Cmd(pdev).penPosition = {x, y};
  return HpglPrintf(pdev, "PU%d,%d", u.x, u.y);
}

BOOL SetAnchorCorner(PDEV *pdev, INT y) { return HpglPrintf(pdev, "AC%d,%d", 0, y); }

BOOL SetHpglRotation(PDEV *pdev, INT degrees) {
  if (degrees >= 360) degrees -= 360;
  if (Cmd(pdev).rotation == degrees) return TRUE;
  Cmd(pdev).rotation = degrees;
  return HpglPrintf(pdev, "RO%d", degrees);
}

BOOL SetMergeControl(PDEV *pdev, INT rop3) {
  // Watermark drawing overrides the requested operation before the comparison, so the cache holds
  // what was really sent.
  if (pdev->flags & kPdevWatermarkDrawing) rop3 = (pdev->flags & kPdevFrameDrawing) ? 160 : 168;
  if (Cmd(pdev).mergeControl == rop3) return TRUE;
  Cmd(pdev).mergeControl = rop3;
  return HpglPrintf(pdev, "MC1,%d", rop3);
}

BOOL AppendBezierPoints(PDEV *pdev, const POINTL points[3]) {
  POINTL u[3];
  for (int i = 0; i < 3; ++i) u[i] = UserPoint(pdev, points[i].x, points[i].y);
  // BZ takes absolute coordinates, but the end point is recorded so that a PE run can continue
  // from it.
  Cmd(pdev).penPosition = points[2];
  const char *format = Cmd(pdev).bezierFirstPending ? "%d,%d,%d,%d,%d,%d" : ",%d,%d,%d,%d,%d,%d";
  Cmd(pdev).bezierFirstPending = 0;
  return HpglPrintf(pdev, format, u[0].x, u[0].y, u[1].x, u[1].y, u[2].x, u[2].y);
}

INT EncodePeNumber(INT v, char out[8]) {
  // The sign goes into the lowest bit and the magnitude above it; 64-bit arithmetic lets even the
  // smallest INT be negated. So 100 becomes 200 and -3 becomes 7.
  unsigned long long b = v < 0 ? (0ULL - static_cast<unsigned long long>(static_cast<LONGLONG>(v))) * 2 + 1
                               : static_cast<unsigned long long>(v) * 2;
  INT n = 0;
  while (b >= 64) {
    // Base-64 digits go out lowest first, and the offset 191 marks the last one: 200 is 3 * 64 +
    // 8, sent as bytes 71 and 194. At most six digits are needed, so eight chars leave room for
    // the terminator.
    out[n++] = static_cast<char>(b % 64 + 63);
    b >>= 6;
  }
  out[n++] = static_cast<char>(b + 191);
  out[n] = '\0';
  return n;
}

BOOL EncodeRelativePoint(PDEV *pdev, POINTL point) {
  // Both ends are mapped before subtracting, so rounding in the mapping does not build up along a
  // path. The y difference is taken in flipped coordinates.
  POINTL from = Mapped(pdev, Cmd(pdev).penPosition.x, Cmd(pdev).penPosition.y);
  POINTL to = Mapped(pdev, point.x, point.y);
  Cmd(pdev).penPosition = point;
  LONG e = Extent(pdev);
  char text[16];
  INT length = EncodePeNumber(to.x - from.x, text);
  length += EncodePeNumber((e - to.y) - (e - from.y), text + length);
  SetHpglMode(pdev, 1);
  DWORD written;
  // The encoded bytes are written raw, since they can lie above 127 and need no formatting.
  return SpoolWrite(pdev, text, static_cast<DWORD>(length), &written);
}

BOOL SetClipWindow(PDEV *pdev, const RECTL *rect) {
  const PlacementState &p = pdev->placement;
  POINTL a = Mapped(pdev, rect->left + p.shiftCompensation.x, rect->top + p.shiftCompensation.y);
  POINTL b = Mapped(pdev, rect->right + p.shiftCompensation.x, rect->bottom + p.shiftCompensation.y);
  LONG e = Extent(pdev);
  LONG x0 = p.pageOffset.x + p.hpglOrigin.x;
  // Records that the page window has been replaced, so a later SetSoftClipWindow without a
  // rectangle restores it.
  Cmd(pdev).softClipWindowSet = 1;
  // IW wants the lower left corner first. With y flipped, the rectangle's bottom supplies the
  // first y and its top the second.
  return HpglPrintf(pdev, "IW%d,%d,%d,%d", x0 + a.x, e + p.hpglOrigin.y - b.y - p.pageOffset.y, x0 + b.x,
                    e + p.hpglOrigin.y - a.y - p.pageOffset.y);
}

BOOL SetSoftClipWindow(PDEV *pdev, CLIPOBJ *clip) {
  if (clip && clip->iDComplexity == DC_RECT) return SetClipWindow(pdev, &clip->rclBounds);
  // The page window is already in force, so nothing is sent until another window replaces it.
  if (!Cmd(pdev).softClipWindowSet) return TRUE;
  Cmd(pdev).softClipWindowSet = 0;
  const PlacementState &p = pdev->placement;
  if (pdev->devmode.pub.dmDuplex == DMDUP_SIMPLEX) {
    WORD flags = pdev->devmode.priv.detailFlags;
    // The scaling flag is lifted only while the page corners are mapped and has to be put back
    // before returning, as it belongs to the job's settings.
    pdev->devmode.priv.detailFlags = static_cast<WORD>(flags & ~kDetailPerMille);
    POINTL a = Mapped(pdev, p.pageWindowOrigin.x + p.shiftCompensation.x, p.pageWindowOrigin.y + p.shiftCompensation.y);
    POINTL b = Mapped(pdev, p.pageExtent.cx + p.shiftCompensation.x, p.pageExtent.cy + p.shiftCompensation.y);
    pdev->devmode.priv.detailFlags = flags;
    LONG e = Extent(pdev);
    return HpglPrintf(pdev, "IW%d,%d,%d,%d", a.x, e - b.y, b.x, e - a.y);
  }
  INT width = static_cast<INT>(pdev->savedPrintableArea[1]), height = static_cast<INT>(pdev->savedPrintableArea[0]);
  bool portrait = pdev->devmode.pub.dmOrientation == DMORIENT_PORTRAIT;
  if (pdev->nupState & 1) {
    // An N-up sheet: its whole printable area as the sheet lies.
    width = static_cast<INT>(pdev->printableArea[1]);
    height = static_cast<INT>(pdev->printableArea[0]);
    portrait = !pdev->landscape;
  }
  if (portrait) return HpglPrintf(pdev, "IW0,0,%d,%d", width, height);
  // A landscape page exchanges the two sides of the printable area.
  return HpglPrintf(pdev, "IW0,0,%d,%d", height, width);
}

BOOL SetScalingPoints(PDEV *pdev, INT p1x, INT p1y, INT p2x, INT p2y) {
  return HpglPrintf(pdev, "IP%d,%d,%d,%d;", p1x, p1y, p2x, p2y);
}

BOOL SetHpglScale(PDEV *pdev, INT xMax, INT yMax) {
  CommandState &c = Cmd(pdev);
  if (!Forced(pdev) && c.scaleX == xMax && c.scaleY == yMax) return TRUE;
  c.scaleX = xMax;
  c.scaleY = yMax;
  return HpglPrintf(pdev, "SC0,%d,0,%d;", xMax, yMax);
}

BOOL SetTransparency(PDEV *pdev, BOOL on) { return HpglPrintf(pdev, on ? "TR" : "TR0"); }

// ---- PCL ------------------------------------------------------------------------------

BOOL MovePclCursor(PDEV *pdev, POINTL point) {
  Cmd(pdev).penPosition = point;
  const PlacementState &p = pdev->placement;
  POINTL m = Mapped(pdev, point.x + p.turnedShift.x, point.y + p.turnedShift.y);
  LONG x = m.x + p.logicalPageOrigin.x + p.pageOffset.x;
  LONG y = m.y + p.logicalPageOrigin.y + p.pageOffset.y;
  SetHpglMode(pdev, 0);
  // Negative positions are clamped to 0 because PCL reads a signed cursor value as a relative
  // move. X leaves the escape sequence open and Y completes it.
  PclNumber(pdev, "\x1b*p", 'x', x < 0 ? 0 : x, FALSE);
  return PclNumber(pdev, "\x1b*p", 'y', y < 0 ? 0 : y, TRUE);
}

BOOL SetPrintDirection(PDEV *pdev, INT degrees) {
  if (degrees >= 360) degrees -= 360;
  if (!Forced(pdev) && Cmd(pdev).printDirection == degrees) return TRUE;
  Cmd(pdev).printDirection = degrees;
  SetHpglMode(pdev, 0);
  return PclNumber(pdev, "\x1b&a", 'p', degrees, TRUE);
}

BOOL StartRaster(PDEV *pdev, INT height, INT width, INT mode, INT bitsPerPixel) {
  // The direction is set before the raster begins; EndRaster later turns it back to the side's own
  // rotation.
  SetPrintDirection(pdev, pdev->placement.pageRotation);
  CommandState &c = Cmd(pdev);
  SetHpglMode(pdev, 0);
  if (c.rasterHeight != height) {
    c.rasterHeight = height;
    PclNumber(pdev, "\x1b*r", 't', height, FALSE);
  }
  if (c.rasterWidth != width) {
    c.rasterWidth = width;
    PclNumber(pdev, "\x1b*r", 's', width, FALSE);
  }
  // Height and width are sent only when they change, but this start command goes out for each
  // raster and completes the sequence they opened.
  PclNumber(pdev, "\x1b*r", 'a', mode, TRUE);
  bool pixelRuns = (Priv(pdev).detailFlags & kDetailPixelPackBits) && bitsPerPixel >= 16 && bitsPerPixel <= 32;
  return PclNumber(pdev, pixelRuns ? "\x1b/b" : "\x1b*b", 'm', 5, TRUE);
}

BOOL FlushDuplicateRows(PDEV *pdev) {
  CommandState &c = Cmd(pdev);
  // FALSE means that no repeats were pending, not that something failed.
  if (c.repeatRows == 0) return FALSE;
  BufferRecord &b = pdev->block;
  if (b.base) {
    // In compression method 5 a command byte of 5 repeats the previous row, followed by the count
    // high byte first: 300 repeats are 5, 1, 44. The block must still have three free bytes.
    b.cursor[0] = 5;
    b.cursor[1] = static_cast<BYTE>(c.repeatRows >> 8);
    b.cursor[2] = static_cast<BYTE>(c.repeatRows);
    b.cursor += 3;
    b.count += 3;
  }
  c.repeatRows = 0;
  return TRUE;
}

BOOL FlushImageBlock(PDEV *pdev) {
  SetHpglMode(pdev, 0);
  BufferRecord &b = pdev->block;
  // The byte count has to match the data that follows exactly, as the printer takes that many
  // bytes as raster data. An empty block still sends a count of 0.
  PclNumber(pdev, "\x1b*b", 'w', static_cast<INT>(b.count), TRUE);
  DWORD written;
  if (b.count) SpoolWrite(pdev, b.base, b.count, &written);
  b.cursor = b.base;
  b.count = 0;
  return JobWritesWhole(pdev);
}

BOOL EndRaster(PDEV *pdev) {
  // Pending repeats go into the block before it is written; after the flush they would miss this
  // raster.
  FlushDuplicateRows(pdev);
  FlushImageBlock(pdev);
  PclEscape(pdev, "\x1b*r", 'c', nullptr, TRUE);
  return SetPrintDirection(pdev, pdev->placement.sideRotation);
}

BOOL SelectPclPattern(PDEV *pdev, INT pattern) {
  if (!Forced(pdev) && Cmd(pdev).pclPattern == pattern) return TRUE;
  Cmd(pdev).pclPattern = pattern;
  SetHpglMode(pdev, 0);
  return PclNumber(pdev, "\x1b*v", 't', pattern, TRUE);
}

BOOL SetSourceOpaque(PDEV *pdev) {
  if (!Forced(pdev) && Cmd(pdev).sourceTransparency == 0) return TRUE;
  // The cached 0 stands for opaque, although the command's own value for it is 1; a reset stores
  // -1 for unknown.
  Cmd(pdev).sourceTransparency = 0;
  SetHpglMode(pdev, 0);
  return PclNumber(pdev, "\x1b*v", 'n', 1, TRUE);
}

BOOL SetPatternOpaque(PDEV *pdev) {
  if (!Forced(pdev) && Cmd(pdev).patternTransparency == 0) return TRUE;
  Cmd(pdev).patternTransparency = 0;
  SetHpglMode(pdev, 0);
  return PclNumber(pdev, "\x1b*v", 'o', 1, TRUE);
}

BOOL SelectFontId(PDEV *pdev, INT id) {
  // Here FALSE says that the font was already selected and nothing was sent, unlike the other
  // setters, which return TRUE in that case.
  if (!Forced(pdev) && Cmd(pdev).fontId == id) return FALSE;
  Cmd(pdev).fontId = id;
  SetHpglMode(pdev, 0);
  return PclNumber(pdev, "\x1b*c", 'd', id, TRUE);
}

INT FormatTenths(INT value, char *out, size_t capacity) {
  // Division truncates towards zero, so -25 splits into -2 and -5; the digit loses its sign and
  // the text becomes -2.5.
  INT whole = value / 10, digit = value % 10;
  if (digit < 0) digit = -digit;
  // -0.5 keeps its sign although its whole part is 0.
  return FormatText(out, capacity, value < 0 && whole == 0 ? "-%d.%d" : "%d.%d", whole, digit);
}

BOOL SetDestinationSize(PDEV *pdev, INT height, INT width) {
  CommandState &c = Cmd(pdev);
  // Both comparisons are made before either cache field is overwritten, because the height command
  // needs to know whether a width will follow and complete the sequence.
  bool newHeight = c.destinationHeight != height, newWidth = c.destinationWidth != width;
  if (!newHeight && !newWidth) return TRUE;
  SetHpglMode(pdev, 0);
  char text[24];
  if (newHeight) {
    c.destinationHeight = height;
    FormatTenths(height, text, sizeof text);
    PclEscape(pdev, "\x1b*t", 'v', text, !newWidth);
  }
  if (newWidth) {
    c.destinationWidth = width;
    FormatTenths(width, text, sizeof text);
    PclEscape(pdev, "\x1b*t", 'h', text, TRUE);
  }
  return TRUE;
}

BOOL SelectMediaType(PDEV *pdev, const char *name) {
  SetHpglMode(pdev, 0);
  DWORD length = static_cast<DWORD>(std::strlen(name));
  // The count includes the letter d written ahead of the name, so a name of 5 characters announces
  // 6 bytes.
  PclNumber(pdev, "\x1b&n", 'w', static_cast<INT>(length + 1), TRUE);
  DWORD written;
  SpoolWrite(pdev, "d", 1, &written);
  // An empty name counts as success whatever the zero-length write returns.
  return SpoolWrite(pdev, name, length, &written) || length == 0;
}

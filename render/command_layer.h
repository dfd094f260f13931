// The PCL and HP-GL/2 command layer: stateful commands written only when
// their value changes (or while force re-send is set), and device points
// turned into HP-GL/2 user units and PCL cursor positions. Every operation
// takes the PDEV first; HP-GL/2 operations switch to HP-GL/2 and PCL
// operations to PCL before writing.
#pragma once
#include "spool_buffer.h"

// Start state of the command caches (at PDEV creation and each job header).
// Force re-send is kept: it lasts from StartDoc to the first page's set-up.
void ResetCommandCaches(PDEV *pdev);
// Frees what the command caches own (the style copy).
void FreeCommandCaches(PDEV *pdev);

// "IN..." start of HP-GL/2 state; ends in PCL.
BOOL InitHpgl(PDEV *pdev);

// HP-GL/2 state and drawing.
BOOL SetLineAttributes(PDEV *pdev, LINEATTRS *attributes);
INT PenWidthToMillimetres(PDEV *pdev, double width);  // 24.8
BOOL BeginPolygon(PDEV *pdev);
BOOL ClosePolygon(PDEV *pdev);
BOOL SetFillType(PDEV *pdev, INT type, INT option1, INT option2);
BOOL FillPolygon(PDEV *pdev, BOOL winding);
BOOL SetScreenedVectors(PDEV *pdev, INT type, INT option);
BOOL SetLineType(PDEV *pdev, SHORT type, INT patternLength, SHORT mode);
BOOL RelativeRectangle(PDEV *pdev, INT dx, INT dy);
BOOL DrawRectangle(PDEV *pdev, const RECTL *rect);
BOOL PenUp(PDEV *pdev, LONG x, LONG y);
BOOL SetAnchorCorner(PDEV *pdev, INT y);
BOOL SetHpglRotation(PDEV *pdev, INT degrees);
BOOL SetMergeControl(PDEV *pdev, INT rop3);
BOOL AppendBezierPoints(PDEV *pdev, const POINTL points[3]);
BOOL EncodeRelativePoint(PDEV *pdev, POINTL point);
BOOL SetClipWindow(PDEV *pdev, const RECTL *rect);
BOOL SetSoftClipWindow(PDEV *pdev, CLIPOBJ *clip);
BOOL SetScalingPoints(PDEV *pdev, INT p1x, INT p1y, INT p2x, INT p2y);
BOOL SetHpglScale(PDEV *pdev, INT xMax, INT yMax);
BOOL SetTransparency(PDEV *pdev, BOOL on);

// HP-GL/2 user point of a device point (image shift compensation added).
POINTL UserPoint(PDEV *pdev, LONG x, LONG y);
// The base-64 PE form of v, NUL-terminated; returns its length (at most 7).
INT EncodePeNumber(INT v, char out[8]);

// PCL.
BOOL MovePclCursor(PDEV *pdev, POINTL point);
BOOL StartRaster(PDEV *pdev, INT height, INT width, INT mode, INT bitsPerPixel);
BOOL EndRaster(PDEV *pdev);
BOOL SelectPclPattern(PDEV *pdev, INT pattern);
BOOL SetSourceOpaque(PDEV *pdev);
BOOL SetPatternOpaque(PDEV *pdev);
// Sends the block buffer as one transfer and empties it; FALSE, with the
// error of the write that was lost, once the job lost a spool write.
BOOL FlushImageBlock(PDEV *pdev);
BOOL FlushDuplicateRows(PDEV *pdev);
BOOL SetPrintDirection(PDEV *pdev, INT degrees);
BOOL SelectFontId(PDEV *pdev, INT id);
BOOL SetDestinationSize(PDEV *pdev, INT height, INT width);
BOOL SelectMediaType(PDEV *pdev, const char *name);
// value / 10 with one decimal ("720.5"); returns the length.
INT FormatTenths(INT value, char *out, size_t capacity);

// Label fonts. The values of a resident face that the device-font selection
// needs, taken from its directory record and the font being drawn.
struct DeviceFontFace {
  char symbolSet[4];   // as in the record, or the string's own for "19U"
  DWORD attributes;    // record attribute bits
  DWORD style;         // record style bits
  DWORD typeface;      // PCL typeface number
  INT pointSize;       // 24.8 height of the font being drawn
  INT widthPixels;     // w: character width in pixels (before the scale)
  BOOL italicRequest, boldRequest;  // two-byte text
};
// Number of a PCL symbol-set text: "19U" gives 629, "9R" 306.
INT SymbolSetNumber(const char *symbolSet);
// "SB1;" once, then SD; FALSE for 9R on a face other than 4099 and 4101.
BOOL SelectDeviceFontFace(PDEV *pdev, const DeviceFontFace &face);
BOOL SelectDownloadedFont(PDEV *pdev, INT symbolSet, INT fontId);
BOOL SelectScaledDownloadedFont(PDEV *pdev, FONTOBJ *font, INT symbolSet, INT fontId);
// Clears "SB1;" and the SD cache.
void ResetLabelFontState(PDEV *pdev);
// Every SD value unknown (0xFFFF): the next label selects its font again.
void ForgetLabelFontSelection(PDEV *pdev);
BOOL WriteLabel(PDEV *pdev, const BYTE *text, DWORD count, DWORD *outCount);
BOOL SetTextDirection(PDEV *pdev, FONTOBJ *font, BOOL request);
BOOL SetTextAngle(PDEV *pdev, INT degrees);

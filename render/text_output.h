// Text output of a vector page: HP-GL/2 labels in the printer's resident
// faces (device fonts, TrueType faces substituted by printer faces, the alias
// list), downloaded soft fonts and bitmaps, and the code-page, symbol-set and
// font-size services of the label font selection.
#pragma once
#include "device_fonts.h"
#include "font_substitution_entry.h"

// dmTTOption values the text path reads (DMTT_BITMAP 1, DMTT_DOWNLOAD 2,
// DMTT_SUBDEV 3, DMTT_DOWNLOAD_OUTLINE 4) and the one it sets for a
// download that must not send outlines.
inline constexpr SHORT kTrueTypeAsBitmap = 1;
inline constexpr SHORT kTrueTypeDownloadOutline = 4;
inline constexpr SHORT kTrueTypeAsBitmaps = 5;

// The request of one string printed in a printer face.
struct DeviceTextRequest {
  DWORD accelerators;    // the string's flAccel
  DWORD face;            // 1-based face of the active list
  DWORD substituted;     // face from the substitution table or the alias list
  DWORD label;           // the string goes out as labels
  DWORD select;          // 1 single-byte face, 0 double-byte
  DWORD italicRequest;   // FO_SIM_ITALIC
  DWORD boldRequest;     // FO_SIM_BOLD
  DWORD correction;      // glyph positions get the width correction
  DWORD adjustmentFace;  // face whose adjustment table is consulted
};

struct CharAdjustment {
  WORD code;
  SHORT dx;
  SHORT dy;
};

// Code page -> Windows character set (and the code page itself).
struct CodePageCharSet {
  UINT charSet;
  UINT codePage;
};
BOOL CodePageToCharSet(UINT codePage, CodePageCharSet *out);

// The PCL symbol-set value of a string's code page; sets the PDEV's string
// code page. GetSymbolSetText writes the text form ("9R") into out (4 bytes)
// and leaves it unchanged when the code page has none.
WORD GetTextSymbolSet(STROBJ *str, PDEV *pdev);
void GetSymbolSetText(STROBJ *str, char out[4], PDEV *pdev);

// Point size x 256 of the font (its transform kept in the PDEV, and in
// transform when given).
INT GetFontPointSize(PDEV *pdev, FONTOBJ *font, XFORML *transform);
// Device pixels of a length in font units.
INT GetFontPixelHeight(PDEV *pdev, FONTOBJ *font, LONG value);
// The adjustment of code in the table of active-list face (1-based).
BOOL GetCharAdjustment(PDEV *pdev, FONTOBJ *font, DWORD face, WORD code, CharAdjustment *out);

// The printer face (1-based, active list) that replaces the font through the
// substitution table: 1 found, 2 found for a double-byte face that takes
// no single-byte codes, -1 none (*face -1).
INT FindSubstituteFace(PDEV *pdev, FONTOBJ *font, LONG *face, STROBJ *str);
// The face of the family starting at record start (0-based) with the
// current font's bold and italic style; -1 when the simulated style has none.
LONG PickStyledFace(PDEV *pdev, LONG start, FONTOBJ *font);

// Selects the label font of the request's face ("SB1;", SD); FALSE for the
// 9R symbol set on a face that is neither Courier nor CG Times.
BOOL SelectDeviceFont(PDEV *pdev, FONTOBJ *font, STROBJ *str, const DeviceTextRequest &request);

// Labels cannot reproduce the font's transform.
BOOL TransformNeedsBitmap(PDEV *pdev, FONTOBJ *font);
// The same test on the transform's elements.
BOOL ClassifyTextTransform(FLOATL m11, FLOATL m12, FLOATL m21, FLOATL m22);

// The ROP4 of a text mix (foreground and background ROP2).
ROP4 MixRop(MIX mix);
// The union of the underline and strike-out rectangles, ended by an empty one.
RECTL ExtraUnion(const RECTL *extra);

// The rest of the text path, below DoTextOut.
INT SelectAliasList(PDEV *pdev);
BOOL DeviceFontText(SURFOBJ *so, STROBJ *str, FONTOBJ *font, CLIPOBJ *clip, RECTL *extra, RECTL *opaque,
                    BRUSHOBJ *fore, BRUSHOBJ *back, POINTL *brushOrigin, MIX mix, LONG aliasFace, BYTE *marks);
BOOL PrepareDeviceFont(PDEV *pdev, FONTOBJ *font, STROBJ *str, DeviceTextRequest *request);
BOOL TextInsideClip(STROBJ *str, CLIPOBJ *clip, PDEV *pdev);
BOOL SetTextColour(PDEV *pdev, ULONG colour);
// The underline and strike-out rectangles of a string (a list ended by an
// all-zero rectangle) filled as one, their union, with the foreground brush;
// TRUE without a list.
BOOL FillTextLines(SURFOBJ *so, CLIPOBJ *clip, RECTL *extra, BRUSHOBJ *fore, POINTL *brushOrigin, MIX mix);
// The solid colour of the text brush; 0 without a brush and for a pattern.
ULONG TextBrushColour(const BRUSHOBJ *fore);
// Black text under the overprint setting or high quality makes the next
// label merge control the alternative one.
void NoteBlackTextMerge(PDEV *pdev, ULONG colour);
DWORD WriteDeviceLabels(PDEV *pdev, DWORD count, const WCHAR *text, const DeviceTextRequest &request,
                        GLYPHPOS *glyphs, FONTOBJ *font, STROBJ *str, CLIPOBJ *clip, INT substitution,
                        DWORD batchOffset, BYTE *marks);
// Repeats of an overstruck label.
INT OverstrikeCount(PDEV *pdev);
DWORD PlainDeviceText(PDEV *pdev, DWORD count, const WCHAR *text);

// Downloaded soft fonts and bitmap text; each skips the glyphs whose mark is
// set and sets the marks of the glyphs it prints (marks may be null).
BOOL TrueTypeDownloadText(SURFOBJ *so, STROBJ *str, FONTOBJ *font, CLIPOBJ *clip, RECTL *extra, RECTL *opaque,
                          BRUSHOBJ *fore, BRUSHOBJ *back, POINTL *brushOrigin, MIX mix, BYTE *marks);
BOOL BitmapTextFallback(SURFOBJ *so, STROBJ *str, FONTOBJ *font, CLIPOBJ *clip, RECTL *extra, RECTL *opaque,
                        BRUSHOBJ *fore, BRUSHOBJ *back, POINTL *brushOrigin, MIX mix, BYTE *marks);

// GDI: device contexts, bitmaps, pens, brushes, fonts, palettes, regions,
// paths, raster operations and text; plus the USER drawing helpers that sit
// on top of them (FillRect, DrawTextW, rectangle arithmetic, system colours).
#pragma once
#include "wintypes.h"
#include "winerror.h"
#ifndef ERROR_CAN_NOT_COMPLETE
// The guard lets a definition in winerror.h win; this one only fills the gap, so including both
// headers never redefines the code.
#define ERROR_CAN_NOT_COMPLETE 1003L
#endif

// ---- records ---------------------------------------------------------------
typedef struct tagRGBQUAD { BYTE rgbBlue, rgbGreen, rgbRed, rgbReserved; } RGBQUAD, *LPRGBQUAD;
// DIB header that callers exchange with files and other code byte for byte. Set biSize to 40
// before use, since readers tell header variants apart by it. A positive biHeight means rows run
// bottom-up, a negative one top-down. Rows are padded to 4 bytes: 10 pixels at 24 bits give (240 +
// 31) / 32 = 8 DWORDs, so 32 bytes rather than 30.
typedef struct tagBITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
} BITMAPINFOHEADER, *PBITMAPINFOHEADER, *LPBITMAPINFOHEADER;
// bmiColors is a variable-length tail declared with one entry, so sizeof (44) is enough for one
// colour only. A full 8-bit table needs 40 + 256 * 4 = 1064 bytes, which the caller must allocate.
typedef struct tagBITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
} BITMAPINFO, *PBITMAPINFO, *LPBITMAPINFO;
#pragma pack(push, 2)
// The 2-byte packing puts bfSize at offset 2 and keeps the record at 14 bytes, as BMP files store
// it. With natural alignment bfSize would move to 4 and the size would grow to 16, so every field
// after bfType would be read from the wrong place.
typedef struct tagBITMAPFILEHEADER {
  WORD bfType;
  DWORD bfSize;
  WORD bfReserved1;
  WORD bfReserved2;
  DWORD bfOffBits;
} BITMAPFILEHEADER, *PBITMAPFILEHEADER, *LPBITMAPFILEHEADER;
#pragma pack(pop)
// The two WORDs end at offset 20, and 4 bytes of padding follow so that the 8-byte bmBits pointer
// starts at 24. Code that builds this record by hand must keep that gap.
typedef struct tagBITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
} BITMAP, *PBITMAP, *LPBITMAP;
// dsBm comes first, so a buffer filled with this record can also be read as a plain BITMAP. The
// three masks end at offset 84, and 4 bytes of padding bring the handle to 88.
typedef struct tagDIBSECTION {
  BITMAP dsBm;
  BITMAPINFOHEADER dsBmih;
  DWORD dsBitfields[3];
  HANDLE dshSection;
  DWORD dsOffset;
} DIBSECTION, *PDIBSECTION, *LPDIBSECTION;
// lopnWidth is a whole POINT although a pen has a single width: x carries it and y is ignored.
// Dropping y would shift lopnColor away from offset 12.
typedef struct tagLOGPEN { UINT lopnStyle; POINT lopnWidth; COLORREF lopnColor; } LOGPEN, *PLOGPEN, *LPLOGPEN;
// lbStyle decides how the other two members are read. lbHatch holds an HS_ index for BS_HATCHED
// but a bitmap handle for BS_PATTERN, which is why it is pointer-sized.
typedef struct tagLOGBRUSH { UINT lbStyle; COLORREF lbColor; ULONG_PTR lbHatch; } LOGBRUSH, *PLOGBRUSH, *LPLOGBRUSH;
// The limit counts the terminating null, so a face name has at most 31 characters.
#define LF_FACESIZE 32
#define LF_FULLFACESIZE 64
// Five LONGs (20 bytes), eight BYTEs and 32 two-byte characters make 92. A 4-byte WCHAR would make
// it 156 and trip the assertion below. A negative lfHeight asks for the character height, a
// positive one for the cell height including internal leading: 10 points at 96 dpi is -(10 * 96 /
// 72), so about -13.
typedef struct tagLOGFONTW {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  WCHAR lfFaceName[LF_FACESIZE];
} LOGFONTW, *PLOGFONTW, *LPLOGFONTW;
typedef LOGFONTW LOGFONT, *PLOGFONT, *LPLOGFONT;
// tmHeight is tmAscent plus tmDescent; external leading is not part of it and must be added for
// line spacing. The five BYTEs end at offset 57, so three padding bytes round the size up to 60.
typedef struct tagTEXTMETRICW {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  WCHAR tmFirstChar;
  WCHAR tmLastChar;
  WCHAR tmDefaultChar;
  WCHAR tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
} TEXTMETRICW, *PTEXTMETRICW, *LPTEXTMETRICW;
typedef TEXTMETRICW TEXTMETRIC, *LPTEXTMETRIC;
// The members up to tmCharSet repeat TEXTMETRICW in the same order, so a pointer to this record
// can be read as that one. ntmFlags lands at 60, just past the padded end of the shared part.
// Change one record and the other must follow.
typedef struct tagNEWTEXTMETRICW {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  WCHAR tmFirstChar;
  WCHAR tmLastChar;
  WCHAR tmDefaultChar;
  WCHAR tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
  DWORD ntmFlags;
  UINT ntmSizeEM;
  UINT ntmCellHeight;
  UINT ntmAvgWidth;
} NEWTEXTMETRICW, *LPNEWTEXTMETRICW;
typedef struct tagFONTSIGNATURE { DWORD fsUsb[4]; DWORD fsCsb[2]; } FONTSIGNATURE, *LPFONTSIGNATURE;
// The font signature follows the 76-byte metrics directly, giving 100 bytes. Font enumeration
// supplies this longer form for TrueType fonts, so check the font type before casting a
// TEXTMETRICW pointer to it.
typedef struct tagNEWTEXTMETRICEXW { NEWTEXTMETRICW ntmTm; FONTSIGNATURE ntmFontSig; } NEWTEXTMETRICEXW;
// elfLogFont must stay first: enumeration callbacks get a LOGFONTW pointer and cast it to this
// type to reach the full name and style.
typedef struct tagENUMLOGFONTW {
  LOGFONTW elfLogFont;
  WCHAR elfFullName[LF_FULLFACESIZE];
  WCHAR elfStyle[LF_FACESIZE];
} ENUMLOGFONTW, *LPENUMLOGFONTW;
// Same prefix as ENUMLOGFONTW with the script name appended at offset 284, so code that knows only
// the shorter record still reads this one correctly.
typedef struct tagENUMLOGFONTEXW {
  LOGFONTW elfLogFont;
  WCHAR elfFullName[LF_FULLFACESIZE];
  WCHAR elfStyle[LF_FACESIZE];
  WCHAR elfScript[LF_FACESIZE];
} ENUMLOGFONTEXW, *LPENUMLOGFONTEXW;
// Red comes first here, while RGBQUAD starts with blue. Copying a colour table from one type to
// the other as raw bytes swaps red and blue, so convert member by member.
typedef struct tagPALETTEENTRY { BYTE peRed, peGreen, peBlue, peFlags; } PALETTEENTRY, *PPALETTEENTRY, *LPPALETTEENTRY;
// Another one-entry tail: palNumEntries tells how many entries really follow. A 256-colour palette
// takes 4 + 256 * 4 = 1028 bytes, not sizeof (8).
typedef struct tagLOGPALETTE {
  WORD palVersion;
  WORD palNumEntries;
  PALETTEENTRY palPalEntry[1];
} LOGPALETTE, *PLOGPALETTE, *LPLOGPALETTE;
// The caller sets lStructSize, points the wanted arrays at its own storage and puts their capacity
// in nGlyphs, which comes back as the number of glyphs produced. An array pointer left null means
// that result is not wanted.
typedef struct tagGCP_RESULTSW {
  DWORD lStructSize;
  LPWSTR lpOutString;
  UINT *lpOrder;
  INT *lpDx;
  INT *lpCaretPos;
  LPSTR lpClass;
  LPWSTR lpGlyphs;
  UINT nGlyphs;
  INT nMaxFit;
} GCP_RESULTSW, *LPGCP_RESULTSW;
typedef struct _RGNDATAHEADER { DWORD dwSize; DWORD iType; DWORD nCount; DWORD nRgnSize; RECT rcBound; } RGNDATAHEADER;
// Buffer holds rdh.nCount RECTs starting at offset 32, so three rectangles need 32 + 3 * 16 = 80
// bytes. Work from the header size, because sizeof(RGNDATA) also counts the placeholder char and
// its padding.
typedef struct _RGNDATA { RGNDATAHEADER rdh; char Buffer[1]; } RGNDATA, *PRGNDATA, *LPRGNDATA;
// cbSize must be filled in before the call. uiLengthDrawn is the one output: the number of
// characters DrawTextExW processed, from which a caller can continue on the next page or column.
typedef struct tagDRAWTEXTPARAMS {
  UINT cbSize;
  INT iTabLength;
  INT iLeftMargin;
  INT iRightMargin;
  UINT uiLengthDrawn;
} DRAWTEXTPARAMS, *LPDRAWTEXTPARAMS;

// These checks pin the binary layout at compile time. If LONG became 8 bytes wide, as a plain long
// is on many 64-bit Unix systems, biBitCount would leave offset 14 and the build would stop here
// instead of bitmaps being misread at run time.
static_assert(sizeof(BITMAPINFOHEADER) == 40 && offsetof(BITMAPINFOHEADER, biBitCount) == 14 &&
              offsetof(BITMAPINFOHEADER, biCompression) == 16 && offsetof(BITMAPINFOHEADER, biClrUsed) == 32);
static_assert(sizeof(BITMAPFILEHEADER) == 14 && offsetof(BITMAPFILEHEADER, bfSize) == 2 &&
              offsetof(BITMAPFILEHEADER, bfOffBits) == 10);
static_assert(sizeof(RGBQUAD) == 4 && sizeof(BITMAPINFO) == 44 && sizeof(PALETTEENTRY) == 4);
static_assert(sizeof(BITMAP) == 32 && offsetof(BITMAP, bmPlanes) == 16 && offsetof(BITMAP, bmBits) == 24);
// The gaps in these numbers are alignment: 72 + 12 = 84 is rounded up to 88 for the handle, and
// 100 up to 104 for the whole record.
static_assert(sizeof(DIBSECTION) == 104 && offsetof(DIBSECTION, dsBmih) == 32 &&
              offsetof(DIBSECTION, dsBitfields) == 72 && offsetof(DIBSECTION, dshSection) == 88 &&
              offsetof(DIBSECTION, dsOffset) == 96);
static_assert(sizeof(LOGPEN) == 16 && offsetof(LOGPEN, lopnColor) == 12);
static_assert(sizeof(LOGBRUSH) == 16 && offsetof(LOGBRUSH, lbHatch) == 8);
static_assert(sizeof(LOGFONTW) == 92 && offsetof(LOGFONTW, lfWeight) == 16 && offsetof(LOGFONTW, lfItalic) == 20 &&
              offsetof(LOGFONTW, lfCharSet) == 23 && offsetof(LOGFONTW, lfQuality) == 26 &&
              offsetof(LOGFONTW, lfPitchAndFamily) == 27 && offsetof(LOGFONTW, lfFaceName) == 28);
static_assert(sizeof(TEXTMETRICW) == 60 && offsetof(TEXTMETRICW, tmFirstChar) == 44 &&
              offsetof(TEXTMETRICW, tmItalic) == 52 && offsetof(TEXTMETRICW, tmPitchAndFamily) == 55 &&
              offsetof(TEXTMETRICW, tmCharSet) == 56);
static_assert(sizeof(NEWTEXTMETRICW) == 76 && offsetof(NEWTEXTMETRICW, ntmFlags) == 60 && sizeof(NEWTEXTMETRICEXW) == 100);
static_assert(sizeof(ENUMLOGFONTW) == 284 && sizeof(ENUMLOGFONTEXW) == 348 &&
              offsetof(ENUMLOGFONTEXW, elfFullName) == 92 && offsetof(ENUMLOGFONTEXW, elfScript) == 284);
static_assert(sizeof(LOGPALETTE) == 8 && offsetof(LOGPALETTE, palPalEntry) == 4);
// Pointer members make this 64 bytes here (36 with 32-bit pointers).
static_assert(sizeof(GCP_RESULTSW) == 64 && offsetof(GCP_RESULTSW, lpGlyphs) == 48 && offsetof(GCP_RESULTSW, nGlyphs) == 56);
static_assert(sizeof(RGNDATAHEADER) == 32 && offsetof(RGNDATAHEADER, rcBound) == 16);

// ---- constants -------------------------------------------------------------
#define GDI_ERROR 0xFFFFFFFFu
// Going through LONG_PTR widens -1 to pointer size first, so all 64 bits are set. SelectObject
// returns this value when selecting a region fails but null when another kind of object fails, so
// a null test alone misses the region case.
#define HGDI_ERROR ((HANDLE)(LONG_PTR)-1)
// An RGB colour has a zero top byte, so this value cannot be mistaken for a real pixel, not even
// white (0x00FFFFFF). GetPixel returns it for points outside the clipping region.
#define CLR_INVALID 0xFFFFFFFFu
// The top byte of a COLORREF selects its meaning: 1 marks a palette index, 2 a colour to be
// matched in the palette. The WORD cast drops higher bits so they cannot disturb that marker:
// PALETTEINDEX(0x10005) gives 0x01000005.
#define PALETTEINDEX(i) ((COLORREF)(0x01000000 | (DWORD)(WORD)(i)))
#define PALETTERGB(r, g, b) (0x02000000 | RGB(r, g, b))

#define BI_RGB 0
#define BI_RLE8 1
#define BI_RLE4 2
// With a 40-byte header, three DWORD colour masks follow it, where the colour table would
// otherwise start. Pixel data in a packed DIB therefore begins 12 bytes later.
#define BI_BITFIELDS 3
#define DIB_RGB_COLORS 0
// The colour table then holds 16-bit indexes into the palette of the DC instead of RGBQUADs. A
// 256-entry table shrinks from 1024 to 512 bytes, so the usage argument must match the data
// passed.
#define DIB_PAL_COLORS 1
// Passed as the init argument of CreateDIBitmap. Without it the bitmap is created but its pixels
// are not filled from the bits argument.
#define CBM_INIT 4

// Numbering starts at 1 because GetObjectType returns 0 for an invalid handle.
#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_METADC 4
#define OBJ_PAL 5
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_REGION 8
#define OBJ_METAFILE 9
#define OBJ_MEMDC 10
#define OBJ_EXTPEN 11
#define OBJ_ENHMETADC 12
#define OBJ_ENHMETAFILE 13

// Indexes for GetStockObject. The objects belong to the system, so callers need not delete them.
// The value 9 is not assigned.
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define OEM_FIXED_FONT 10
#define ANSI_FIXED_FONT 11
#define ANSI_VAR_FONT 12
#define SYSTEM_FONT 13
#define DEVICE_DEFAULT_FONT 14
#define DEFAULT_PALETTE 15
#define SYSTEM_FIXED_FONT 16
#define DEFAULT_GUI_FONT 17
// This brush and DC_PEN take their colour from the DC, set with SetDCBrushColor and SetDCPenColor.
// That allows many colours without creating and deleting an object for each.
#define DC_BRUSH 18
#define DC_PEN 19

#define PS_SOLID 0
// The dashed and dotted styles work in CreatePen only for a width of 1 or less; a wider pen is
// drawn solid.
#define PS_DASH 1
#define PS_DOT 2
#define PS_DASHDOT 3
#define PS_DASHDOTDOT 4
#define PS_NULL 5
#define PS_INSIDEFRAME 6
#define PS_STYLE_MASK 0x0000000F

#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW BS_NULL
#define BS_HATCHED 2
#define BS_PATTERN 3
#define BS_DIBPATTERN 5
#define HS_HORIZONTAL 0
#define HS_VERTICAL 1
#define HS_FDIAGONAL 2
#define HS_BDIAGONAL 3
#define HS_CROSS 4
#define HS_DIAGCROSS 5

// Each code minus one is a truth table of four bits, indexed by pen * 2 + destination. R2_COPYPEN
// is 13, and 12 is binary 1100: set exactly where the pen bit is 1. R2_XORPEN is 7, and 6 is
// binary 0110: set where the two differ.
#define R2_BLACK 1
#define R2_NOTMERGEPEN 2
#define R2_MASKNOTPEN 3
#define R2_NOTCOPYPEN 4
#define R2_MASKPENNOT 5
#define R2_NOT 6
#define R2_XORPEN 7
#define R2_NOTMASKPEN 8
#define R2_MASKPEN 9
#define R2_NOTXORPEN 10
#define R2_NOP 11
#define R2_MERGENOTPEN 12
#define R2_COPYPEN 13
#define R2_MERGEPENNOT 14
#define R2_MERGEPEN 15
#define R2_WHITE 16

// Bits 16 to 23 are the truth table over pattern (0xF0), source (0xCC) and destination (0xAA).
// SRCAND is 0xCC & 0xAA = 0x88, SRCINVERT is 0xCC ^ 0xAA = 0x66 and PATINVERT is 0xF0 ^ 0xAA =
// 0x5A. The low word belongs to the code as well, so pass the whole constant.
#define SRCCOPY 0x00CC0020u
#define SRCPAINT 0x00EE0086u
#define SRCAND 0x008800C6u
#define SRCINVERT 0x00660046u
#define SRCERASE 0x00440328u
#define NOTSRCCOPY 0x00330008u
#define NOTSRCERASE 0x001100A6u
#define MERGECOPY 0x00C000CAu
#define MERGEPAINT 0x00BB0226u
#define PATCOPY 0x00F00021u
#define PATPAINT 0x00FB0A09u
#define PATINVERT 0x005A0049u
#define DSTINVERT 0x00550009u
#define BLACKNESS 0x00000042u
#define WHITENESS 0x00FF0062u
// This and CAPTUREBLT are flags above the truth-table byte, to be ORed into an operation. SRCCOPY
// | CAPTUREBLT is 0x40CC0020, so code comparing an operation with SRCCOPY must mask the flags off
// first.
#define NOMIRRORBITMAP 0x80000000u
#define CAPTUREBLT 0x40000000u
// Moves the truth table of back into the top byte and keeps fore whole. MAKEROP4(SRCCOPY, PATCOPY)
// shifts 0x00F00021 to 0xF0002100, masks it to 0xF0000000 and yields 0xF0CC0020. MaskBlt applies
// fore where the mask bit is 1 and back where it is 0.
#define MAKEROP4(fore, back) ((DWORD)((((back) << 8) & 0xFF000000) | (fore)))

// Background, fill and stretch modes are separate families that reuse the same small numbers, so
// the compiler cannot catch a value given to the wrong setter. None is 0, because the setters
// return the previous mode and use 0 for failure.
#define TRANSPARENT 1
#define OPAQUE 2
#define ALTERNATE 1
#define WINDING 2
#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
// Averages source pixels when shrinking. Selecting it misaligns the brush origin, so SetBrushOrgEx
// has to be called after SetStretchBltMode.
#define HALFTONE 4
#define STRETCH_ANDSCANS BLACKONWHITE
#define STRETCH_ORSCANS WHITEONBLACK
#define STRETCH_DELETESCANS COLORONCOLOR
#define STRETCH_HALFTONE HALFTONE

// One unit is one pixel and y grows downward. In the fixed metric, English and twips modes y grows
// upward, so a drawing moved between them needs its y values negated.
#define MM_TEXT 1
#define MM_LOMETRIC 2
#define MM_HIMETRIC 3
#define MM_LOENGLISH 4
#define MM_HIENGLISH 5
#define MM_TWIPS 6
// Only this mode and MM_ANISOTROPIC honour caller-set extents. Here the viewport extent is
// adjusted to keep both axes at the same scale, so set the window extent before the viewport
// extent.
#define MM_ISOTROPIC 7
#define MM_ANISOTROPIC 8

// The zero-valued flags are defaults and cannot be tested with &. TA_CENTER (6) contains the
// TA_RIGHT bit (2), and TA_BASELINE (24) contains TA_BOTTOM (8), so mask first and compare after:
// (align & TA_CENTER) == TA_RIGHT.
#define TA_NOUPDATECP 0
#define TA_UPDATECP 1
#define TA_LEFT 0
#define TA_RIGHT 2
#define TA_CENTER 6
#define TA_TOP 0
#define TA_BOTTOM 8
#define TA_BASELINE 24
#define TA_RTLREADING 256

#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004
// The text argument then holds glyph indexes, such as those from GetGlyphIndicesW, and they mean
// something only in the font they were obtained from.
#define ETO_GLYPH_INDEX 0x0010
#define ETO_RTLREADING 0x0080
#define ETO_IGNORELANGUAGE 0x1000
// The dx array then holds a horizontal and a vertical advance for each character, so it needs
// twice as many entries as the count.
#define ETO_PDY 0x2000

#define GCP_DBCS 0x0001
#define GCP_REORDER 0x0002
#define GCP_USEKERNING 0x0008
#define GCP_GLYPHSHAPE 0x0010
#define GCP_LIGATE 0x0020
#define GCP_DIACRITIC 0x0100
#define GCP_KASHIDA 0x0400
#define GCP_JUSTIFY 0x00010000
#define GCP_MAXEXTENT 0x00100000

// Region calls return one of these four codes. NULLREGION is a success with an empty result, so a
// nonzero return does not mean that anything is left to draw.
#define ERROR 0
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3
#define RGN_ERROR ERROR
#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
// Keeps the part of the first source outside the second, so here the order of the sources matters.
// RGN_COPY uses the first source and ignores the second.
#define RGN_DIFF 4
#define RGN_COPY 5
#define RDH_RECTANGLES 1

#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_EXTRALIGHT 200
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_REGULAR 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_BOLD 700
#define FW_EXTRABOLD 800
#define FW_HEAVY 900
// This is 0 and DEFAULT_CHARSET is 1, so a zeroed LOGFONTW asks for the ANSI set rather than the
// default. To enumerate every character set, lfCharSet must be set to DEFAULT_CHARSET explicitly.
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define SYMBOL_CHARSET 2
#define MAC_CHARSET 77
#define SHIFTJIS_CHARSET 128
#define HANGEUL_CHARSET 129
#define HANGUL_CHARSET 129
#define JOHAB_CHARSET 130
#define GB2312_CHARSET 134
#define CHINESEBIG5_CHARSET 136
#define GREEK_CHARSET 161
#define TURKISH_CHARSET 162
#define VIETNAMESE_CHARSET 163
#define HEBREW_CHARSET 177
#define ARABIC_CHARSET 178
#define BALTIC_CHARSET 186
#define RUSSIAN_CHARSET 204
#define THAI_CHARSET 222
#define EASTEUROPE_CHARSET 238
#define OEM_CHARSET 255
#define OUT_DEFAULT_PRECIS 0
#define OUT_STRING_PRECIS 1
#define OUT_CHARACTER_PRECIS 2
#define OUT_STROKE_PRECIS 3
#define OUT_TT_PRECIS 4
#define OUT_DEVICE_PRECIS 5
#define OUT_RASTER_PRECIS 6
#define OUT_TT_ONLY_PRECIS 7
#define OUT_OUTLINE_PRECIS 8
#define CLIP_DEFAULT_PRECIS 0
#define CLIP_CHARACTER_PRECIS 1
#define CLIP_STROKE_PRECIS 2
#define DEFAULT_QUALITY 0
#define DRAFT_QUALITY 1
#define PROOF_QUALITY 2
#define NONANTIALIASED_QUALITY 3
#define ANTIALIASED_QUALITY 4
#define CLEARTYPE_QUALITY 5
// The pitch sits in the low bits and the FF_ family in the high four, and both are ORed into
// lfPitchAndFamily: VARIABLE_PITCH | FF_SWISS is 0x22.
#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
#define FF_DONTCARE 0x00
#define FF_ROMAN 0x10
#define FF_SWISS 0x20
#define FF_MODERN 0x30
#define FF_SCRIPT 0x40
#define FF_DECORATIVE 0x50
// The sense is the reverse of the name: in tmPitchAndFamily this bit is set for a variable-pitch
// font and clear for a fixed-pitch one.
#define TMPF_FIXED_PITCH 0x01
#define TMPF_VECTOR 0x02
#define TMPF_TRUETYPE 0x04
#define TMPF_DEVICE 0x08
#define RASTER_FONTTYPE 0x0001
#define DEVICE_FONTTYPE 0x0002
#define TRUETYPE_FONTTYPE 0x0004
#define NTM_ITALIC 0x00000001
#define NTM_BOLD 0x00000020
#define NTM_REGULAR 0x00000040
// Flags for AddFontResourceExW. RemoveFontResourceExW must be given the same flags, or it does not
// find the font to remove.
#define FR_PRIVATE 0x10
#define FR_NOT_ENUM 0x20

#define DRIVERVERSION 0
#define TECHNOLOGY 2
#define HORZSIZE 4
#define VERTSIZE 6
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMBRUSHES 16
#define NUMPENS 18
#define NUMFONTS 22
#define NUMCOLORS 24
#define CURVECAPS 28
#define LINECAPS 30
#define POLYGONALCAPS 32
#define TEXTCAPS 34
#define CLIPCAPS 36
#define RASTERCAPS 38
#define ASPECTX 40
#define ASPECTY 42
#define ASPECTXY 44
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define SIZEPALETTE 104
#define NUMRESERVED 106
#define COLORRES 108
#define PHYSICALWIDTH 110
#define PHYSICALHEIGHT 111
#define PHYSICALOFFSETX 112
#define PHYSICALOFFSETY 113
#define SCALINGFACTORX 114
#define SCALINGFACTORY 115
#define VREFRESH 116
// The vertical size has the lower index here, the other way round from HORZRES and VERTRES, which
// is easy to miss when both are read in sequence.
#define DESKTOPVERTRES 117
#define DESKTOPHORZRES 118
#define BLTALIGNMENT 119
#define SHADEBLENDCAPS 120
// These four are answers to the TECHNOLOGY query. They share a prefix and values with the
// DrawTextW formats below (DT_RASPRINTER and DT_RIGHT are both 2) but have nothing to do with
// them.
#define DT_PLOTTER 0
#define DT_RASDISPLAY 1
#define DT_RASPRINTER 2
#define DT_RASCAMERA 3
// The RC_ values are bits in the answer to RASTERCAPS. Test RC_PALETTE before relying on
// SIZEPALETTE, NUMRESERVED or COLORRES, which have meaning only on palette devices.
#define RC_BITBLT 0x0001
#define RC_BANDING 0x0002
#define RC_SCALING 0x0004
#define RC_BITMAP64 0x0008
#define RC_DI_BITMAP 0x0080
#define RC_PALETTE 0x0100
#define RC_DIBTODEV 0x0200
#define RC_BIGFONT 0x0400
#define RC_STRETCHBLT 0x0800
#define RC_FLOODFILL 0x1000
#define RC_STRETCHDIB 0x2000

#define PC_RESERVED 0x01
#define PC_EXPLICIT 0x02
#define PC_NOCOLLAPSE 0x04

// DrawTextW formats.
#define DT_TOP 0x00000000
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
// Vertical centring and DT_BOTTOM take effect only together with DT_SINGLELINE; multi-line text
// stays at the top.
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
#define DT_SINGLELINE 0x00000020
#define DT_EXPANDTABS 0x00000040
// Bits 8 to 15 of the format then carry the tab width, which are the bits of DT_NOCLIP through
// DT_END_ELLIPSIS. A width of 4 is 4 << 8 = 0x400, the same bit as DT_CALCRECT, so those flags
// cannot be combined with this one.
#define DT_TABSTOP 0x00000080
#define DT_NOCLIP 0x00000100
#define DT_EXTERNALLEADING 0x00000200
// Measures instead of drawing: the rectangle is resized to fit the text. Pass a copy if the
// original rectangle is still needed.
#define DT_CALCRECT 0x00000400
#define DT_NOPREFIX 0x00000800
#define DT_INTERNAL 0x00001000
#define DT_EDITCONTROL 0x00002000
#define DT_PATH_ELLIPSIS 0x00004000
#define DT_END_ELLIPSIS 0x00008000
// Writes the shortened text back when an ellipsis flag applies, so the buffer must be writable,
// with room for a few extra characters, even though DrawTextW declares it const.
#define DT_MODIFYSTRING 0x00010000
#define DT_RTLREADING 0x00020000
#define DT_WORD_ELLIPSIS 0x00040000
#define DT_HIDEPREFIX 0x00100000
#define DT_PREFIXONLY 0x00200000

// System colours (GetSysColor, GetSysColorBrush, FillRect with index + 1).
#define COLOR_SCROLLBAR 0
// Being 0, this index cast straight to an HBRUSH would equal a null handle, hence the index + 1
// convention: the window colour is passed to FillRect as 5 + 1 = 6. GetSysColor and
// GetSysColorBrush take the plain index.
#define COLOR_BACKGROUND 1
#define COLOR_ACTIVECAPTION 2
#define COLOR_INACTIVECAPTION 3
#define COLOR_MENU 4
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENUTEXT 7
#define COLOR_WINDOWTEXT 8
#define COLOR_CAPTIONTEXT 9
#define COLOR_ACTIVEBORDER 10
#define COLOR_INACTIVEBORDER 11
#define COLOR_APPWORKSPACE 12
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_BTNSHADOW 16
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_INACTIVECAPTIONTEXT 19
#define COLOR_BTNHIGHLIGHT 20
#define COLOR_3DDKSHADOW 21
#define COLOR_3DLIGHT 22
#define COLOR_INFOTEXT 23
#define COLOR_INFOBK 24
// The value 25 is skipped, so a loop over all indexes must allow for one without a name.
#define COLOR_HOTLIGHT 26
#define COLOR_GRADIENTACTIVECAPTION 27
#define COLOR_GRADIENTINACTIVECAPTION 28
#define COLOR_MENUHILIGHT 29
#define COLOR_MENUBAR 30
#define COLOR_DESKTOP COLOR_BACKGROUND
#define COLOR_3DFACE COLOR_BTNFACE
#define COLOR_3DSHADOW COLOR_BTNSHADOW
#define COLOR_3DHIGHLIGHT COLOR_BTNHIGHLIGHT
#define COLOR_3DHILIGHT COLOR_BTNHIGHLIGHT
#define COLOR_BTNHILIGHT COLOR_BTNHIGHLIGHT

// Called once per font. Returning zero stops the enumeration and nonzero continues it. The DWORD
// carries the *_FONTTYPE bits, and TRUETYPE_FONTTYPE tells whether the metrics pointer really
// leads to the longer NEWTEXTMETRIC record.
typedef int(CALLBACK *FONTENUMPROCW)(const LOGFONTW *, const TEXTMETRICW *, DWORD, LPARAM);
typedef FONTENUMPROCW FONTENUMPROC;

#ifdef __cplusplus
extern "C" {
#endif
// Device contexts.
WINBASEAPI HDC WINAPI CreateCompatibleDC(HDC hdc);
// The last parameter uses the struct tag because the DEVMODEW typedef comes only further down. A
// DC made here or by CreateICW is released with DeleteDC.
WINBASEAPI HDC WINAPI CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR port, const struct _devicemodeW *devmode);
WINBASEAPI HDC WINAPI CreateICW(LPCWSTR driver, LPCWSTR device, LPCWSTR port, const struct _devicemodeW *devmode);
WINBASEAPI BOOL WINAPI DeleteDC(HDC hdc);
WINBASEAPI INT WINAPI SaveDC(HDC hdc);
// A positive level is the number SaveDC returned; a negative one is relative, so -1 undoes the
// latest save. Restoring an older level discards every save made after it.
WINBASEAPI BOOL WINAPI RestoreDC(HDC hdc, INT savedDC);
WINBASEAPI INT WINAPI GetDeviceCaps(HDC hdc, INT index);
// Returns the object that was selected before. Keep it and select it back before deleting the new
// one or the DC. Regions are the exception: the DC takes a copy and the result is a region code,
// not a handle. A bitmap can be selected into only one DC at a time.
WINBASEAPI HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ obj);
// A pen or brush still selected into a DC cannot be deleted, so restore the old object first.
// Deleting a pattern brush leaves its bitmap alone, and that must be deleted separately.
WINBASEAPI BOOL WINAPI DeleteObject(HGDIOBJ obj);
// With a null buffer it returns the number of bytes needed. For a DIB section the size decides the
// answer: 32 bytes give just the BITMAP, 104 the whole DIBSECTION.
WINBASEAPI INT WINAPI GetObjectW(HGDIOBJ obj, INT cb, LPVOID buffer);
WINBASEAPI DWORD WINAPI GetObjectType(HGDIOBJ obj);
WINBASEAPI HGDIOBJ WINAPI GetStockObject(INT index);
WINBASEAPI HGDIOBJ WINAPI GetCurrentObject(HDC hdc, UINT type);
// GDI may batch drawing calls. Call this before reading or writing the pixels of a DIB section
// directly, or pending drawing can land after the access.
WINBASEAPI BOOL WINAPI GdiFlush(void);

// Attributes.
WINBASEAPI COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color);
WINBASEAPI COLORREF WINAPI GetBkColor(HDC hdc);
WINBASEAPI COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color);
WINBASEAPI COLORREF WINAPI GetTextColor(HDC hdc);
WINBASEAPI INT WINAPI SetBkMode(HDC hdc, INT mode);
WINBASEAPI INT WINAPI GetBkMode(HDC hdc);
WINBASEAPI INT WINAPI SetROP2(HDC hdc, INT rop2);
WINBASEAPI INT WINAPI GetROP2(HDC hdc);
WINBASEAPI INT WINAPI SetPolyFillMode(HDC hdc, INT mode);
WINBASEAPI INT WINAPI GetPolyFillMode(HDC hdc);
WINBASEAPI INT WINAPI SetStretchBltMode(HDC hdc, INT mode);
WINBASEAPI INT WINAPI GetStretchBltMode(HDC hdc);
WINBASEAPI UINT WINAPI SetTextAlign(HDC hdc, UINT align);
WINBASEAPI UINT WINAPI GetTextAlign(HDC hdc);
WINBASEAPI COLORREF WINAPI SetDCBrushColor(HDC hdc, COLORREF color);
WINBASEAPI COLORREF WINAPI SetDCPenColor(HDC hdc, COLORREF color);
WINBASEAPI BOOL WINAPI SetBrushOrgEx(HDC hdc, INT x, INT y, LPPOINT old);
WINBASEAPI BOOL WINAPI GetBrushOrgEx(HDC hdc, LPPOINT org);

// Coordinates.
WINBASEAPI INT WINAPI SetMapMode(HDC hdc, INT mode);
WINBASEAPI INT WINAPI GetMapMode(HDC hdc);
// A point is mapped as (logical - window origin) * viewport extent / window extent + viewport
// origin. With equal extents, window origin 10 and viewport origin 100, logical 25 becomes 15 +
// 100 = 115. The two origins therefore move the picture in opposite directions.
WINBASEAPI BOOL WINAPI SetWindowOrgEx(HDC hdc, INT x, INT y, LPPOINT old);
WINBASEAPI BOOL WINAPI GetWindowOrgEx(HDC hdc, LPPOINT pt);
WINBASEAPI BOOL WINAPI SetViewportOrgEx(HDC hdc, INT x, INT y, LPPOINT old);
WINBASEAPI BOOL WINAPI GetViewportOrgEx(HDC hdc, LPPOINT pt);
WINBASEAPI BOOL WINAPI OffsetWindowOrgEx(HDC hdc, INT dx, INT dy, LPPOINT old);
WINBASEAPI BOOL WINAPI OffsetViewportOrgEx(HDC hdc, INT dx, INT dy, LPPOINT old);
WINBASEAPI BOOL WINAPI SetWindowExtEx(HDC hdc, INT x, INT y, LPSIZE old);
WINBASEAPI BOOL WINAPI GetWindowExtEx(HDC hdc, LPSIZE size);
WINBASEAPI BOOL WINAPI SetViewportExtEx(HDC hdc, INT x, INT y, LPSIZE old);
WINBASEAPI BOOL WINAPI GetViewportExtEx(HDC hdc, LPSIZE size);
// Converts the array in place, so the logical values are lost unless they were copied.
WINBASEAPI BOOL WINAPI LPtoDP(HDC hdc, LPPOINT pts, INT count);
WINBASEAPI BOOL WINAPI DPtoLP(HDC hdc, LPPOINT pts, INT count);
WINBASEAPI BOOL WINAPI MoveToEx(HDC hdc, INT x, INT y, LPPOINT old);
WINBASEAPI BOOL WINAPI GetCurrentPositionEx(HDC hdc, LPPOINT pt);

// Bitmaps.
WINBASEAPI HBITMAP WINAPI CreateBitmap(INT width, INT height, UINT planes, UINT bitsPerPixel, const void *bits);
WINBASEAPI HBITMAP WINAPI CreateBitmapIndirect(const BITMAP *bm);
// Pass the screen or window DC, not a fresh memory DC: that one still holds its initial 1 by 1
// monochrome bitmap, and the result would be monochrome too.
WINBASEAPI HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, INT width, INT height);
// The pixel pointer returned through bits belongs to the bitmap and dies with DeleteObject. If the
// caller supplies a file-mapping handle instead, offset must be a multiple of 4 and closing the
// handle remains the caller's job.
WINBASEAPI HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO *bmi, UINT usage, void **bits, HANDLE section,
                                           DWORD offset);
WINBASEAPI HBITMAP WINAPI CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER *header, DWORD init, const void *bits,
                                         const BITMAPINFO *bmi, UINT usage);
WINBASEAPI INT WINAPI SetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, const void *bits,
                                const BITMAPINFO *bmi, UINT usage);
// Usually called twice: first with null bits to have the header filled in, then with a buffer of
// biSizeImage bytes. The first call may report BI_BITFIELDS and write three masks after the
// header, which needs 40 + 12 = 52 bytes, more than a bare BITMAPINFO. The bitmap must not be
// selected into a DC.
WINBASEAPI INT WINAPI GetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO bmi,
                                UINT usage);
WINBASEAPI LONG WINAPI GetBitmapBits(HBITMAP bitmap, LONG cb, LPVOID bits);
WINBASEAPI LONG WINAPI SetBitmapBits(HBITMAP bitmap, DWORD cb, const void *bits);
WINBASEAPI INT WINAPI SetDIBitsToDevice(HDC hdc, INT xDest, INT yDest, DWORD w, DWORD h, INT xSrc, INT ySrc,
                                        UINT startScan, UINT lines, const void *bits, const BITMAPINFO *bmi,
                                        UINT usage);
WINBASEAPI INT WINAPI StretchDIBits(HDC hdc, INT xDest, INT yDest, INT wDest, INT hDest, INT xSrc, INT ySrc,
                                    INT wSrc, INT hSrc, const void *bits, const BITMAPINFO *bmi, UINT usage,
                                    DWORD rop);
WINBASEAPI UINT WINAPI GetDIBColorTable(HDC hdc, UINT start, UINT count, RGBQUAD *colors);
WINBASEAPI UINT WINAPI SetDIBColorTable(HDC hdc, UINT start, UINT count, const RGBQUAD *colors);
WINBASEAPI HBITMAP WINAPI LoadBitmapW(HINSTANCE instance, LPCWSTR name);
WINBASEAPI COLORREF WINAPI GetPixel(HDC hdc, INT x, INT y);
WINBASEAPI COLORREF WINAPI SetPixel(HDC hdc, INT x, INT y, COLORREF color);
// Reports only success, whereas SetPixel returns the colour actually set, which may be an
// approximation of the one asked for.
WINBASEAPI BOOL WINAPI SetPixelV(HDC hdc, INT x, INT y, COLORREF color);

// Pens and brushes.
WINBASEAPI HPEN WINAPI CreatePen(INT style, INT width, COLORREF color);
WINBASEAPI HPEN WINAPI CreatePenIndirect(const LOGPEN *pen);
WINBASEAPI HBRUSH WINAPI CreateSolidBrush(COLORREF color);
WINBASEAPI HBRUSH WINAPI CreateHatchBrush(INT hatch, COLORREF color);
WINBASEAPI HBRUSH WINAPI CreatePatternBrush(HBITMAP bitmap);
WINBASEAPI HBRUSH WINAPI CreateDIBPatternBrushPt(const void *packedDib, UINT usage);
WINBASEAPI HBRUSH WINAPI CreateBrushIndirect(const LOGBRUSH *brush);

// Palettes.
WINBASEAPI HPALETTE WINAPI CreatePalette(const LOGPALETTE *palette);
WINBASEAPI HPALETTE WINAPI SelectPalette(HDC hdc, HPALETTE palette, BOOL forceBackground);
// Maps the logical palette chosen by SelectPalette to the device, so the order is select, realize,
// draw. It returns the number of entries remapped, or GDI_ERROR.
WINBASEAPI UINT WINAPI RealizePalette(HDC hdc);
WINBASEAPI COLORREF WINAPI GetNearestColor(HDC hdc, COLORREF color);
WINBASEAPI UINT WINAPI GetNearestPaletteIndex(HPALETTE palette, COLORREF color);
WINBASEAPI UINT WINAPI GetPaletteEntries(HPALETTE palette, UINT start, UINT count, LPPALETTEENTRY entries);
WINBASEAPI UINT WINAPI SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY *entries);
WINBASEAPI UINT WINAPI GetSystemPaletteEntries(HDC hdc, UINT start, UINT count, LPPALETTEENTRY entries);
WINBASEAPI HPALETTE WINAPI CreateHalftonePalette(HDC hdc);

// Regions and clipping.
WINBASEAPI HRGN WINAPI CreateRectRgn(INT left, INT top, INT right, INT bottom);
WINBASEAPI HRGN WINAPI CreateRectRgnIndirect(const RECT *rect);
WINBASEAPI HRGN WINAPI CreateEllipticRgn(INT left, INT top, INT right, INT bottom);
WINBASEAPI HRGN WINAPI CreateRoundRectRgn(INT left, INT top, INT right, INT bottom, INT w, INT h);
WINBASEAPI HRGN WINAPI CreatePolygonRgn(const POINT *pts, INT count, INT fillMode);
WINBASEAPI HRGN WINAPI CreatePolyPolygonRgn(const POINT *pts, const INT *counts, INT polygons, INT fillMode);
// dest must already be a valid region, since its contents are replaced rather than created. It may
// be one of the sources.
WINBASEAPI INT WINAPI CombineRgn(HRGN dest, HRGN src1, HRGN src2, INT mode);
WINBASEAPI BOOL WINAPI SetRectRgn(HRGN rgn, INT left, INT top, INT right, INT bottom);
WINBASEAPI INT WINAPI OffsetRgn(HRGN rgn, INT x, INT y);
WINBASEAPI INT WINAPI GetRgnBox(HRGN rgn, LPRECT rect);
WINBASEAPI BOOL WINAPI PtInRegion(HRGN rgn, INT x, INT y);
WINBASEAPI BOOL WINAPI RectInRegion(HRGN rgn, const RECT *rect);
WINBASEAPI BOOL WINAPI EqualRgn(HRGN a, HRGN b);
// With a null data pointer it returns the size to allocate; a second call fills the buffer.
WINBASEAPI DWORD WINAPI GetRegionData(HRGN rgn, DWORD count, LPRGNDATA data);
WINBASEAPI BOOL WINAPI PaintRgn(HDC hdc, HRGN rgn);
WINBASEAPI BOOL WINAPI FillRgn(HDC hdc, HRGN rgn, HBRUSH brush);
WINBASEAPI BOOL WINAPI FrameRgn(HDC hdc, HRGN rgn, HBRUSH brush, INT w, INT h);
WINBASEAPI BOOL WINAPI InvertRgn(HDC hdc, HRGN rgn);
// Works on a copy, so the caller still owns rgn and may delete it at once. A null region removes
// the clipping. Coordinates are in device units, not logical ones.
WINBASEAPI INT WINAPI SelectClipRgn(HDC hdc, HRGN rgn);
WINBASEAPI INT WINAPI ExtSelectClipRgn(HDC hdc, HRGN rgn, INT mode);
WINBASEAPI INT WINAPI GetClipBox(HDC hdc, LPRECT rect);
// Answers 1 when a clipping region was copied into rgn, 0 when there is none and -1 on error, not
// with the region codes its neighbours use. rgn must exist beforehand.
WINBASEAPI INT WINAPI GetClipRgn(HDC hdc, HRGN rgn);
WINBASEAPI INT WINAPI IntersectClipRect(HDC hdc, INT left, INT top, INT right, INT bottom);
WINBASEAPI INT WINAPI ExcludeClipRect(HDC hdc, INT left, INT top, INT right, INT bottom);
WINBASEAPI INT WINAPI OffsetClipRgn(HDC hdc, INT x, INT y);
WINBASEAPI BOOL WINAPI PtVisible(HDC hdc, INT x, INT y);

// Lines and shapes.
WINBASEAPI BOOL WINAPI LineTo(HDC hdc, INT x, INT y);
WINBASEAPI BOOL WINAPI Polyline(HDC hdc, const POINT *pts, INT count);
WINBASEAPI BOOL WINAPI PolylineTo(HDC hdc, const POINT *pts, DWORD count);
WINBASEAPI BOOL WINAPI Polygon(HDC hdc, const POINT *pts, INT count);
WINBASEAPI BOOL WINAPI PolyPolygon(HDC hdc, const POINT *pts, const INT *counts, INT polygons);
// Needs a start point plus three points per curve, so two curves take 7. PolyBezierTo starts at
// the current position and takes 6.
WINBASEAPI BOOL WINAPI PolyBezier(HDC hdc, const POINT *pts, DWORD count);
WINBASEAPI BOOL WINAPI PolyBezierTo(HDC hdc, const POINT *pts, DWORD count);
WINBASEAPI BOOL WINAPI Rectangle(HDC hdc, INT left, INT top, INT right, INT bottom);
WINBASEAPI BOOL WINAPI Ellipse(HDC hdc, INT left, INT top, INT right, INT bottom);
WINBASEAPI BOOL WINAPI RoundRect(HDC hdc, INT left, INT top, INT right, INT bottom, INT w, INT h);

// Paths.
WINBASEAPI BOOL WINAPI BeginPath(HDC hdc);
WINBASEAPI BOOL WINAPI EndPath(HDC hdc);
WINBASEAPI BOOL WINAPI AbortPath(HDC hdc);
WINBASEAPI BOOL WINAPI CloseFigure(HDC hdc);
WINBASEAPI BOOL WINAPI FillPath(HDC hdc);
WINBASEAPI BOOL WINAPI StrokePath(HDC hdc);
// Filling or stroking consumes the path, so calling FillPath and then StrokePath leaves nothing
// for the second call. Use this one to get both.
WINBASEAPI BOOL WINAPI StrokeAndFillPath(HDC hdc);
WINBASEAPI HRGN WINAPI PathToRegion(HDC hdc);

// Raster operations.
WINBASEAPI BOOL WINAPI BitBlt(HDC dst, INT x, INT y, INT w, INT h, HDC src, INT xSrc, INT ySrc, DWORD rop);
WINBASEAPI BOOL WINAPI StretchBlt(HDC dst, INT x, INT y, INT w, INT h, HDC src, INT xSrc, INT ySrc, INT wSrc,
                                  INT hSrc, DWORD rop);
// No source DC is given, so only operations that do not involve the source work, such as PATCOPY,
// PATINVERT, DSTINVERT, BLACKNESS and WHITENESS.
WINBASEAPI BOOL WINAPI PatBlt(HDC hdc, INT x, INT y, INT w, INT h, DWORD rop);
WINBASEAPI BOOL WINAPI MaskBlt(HDC dst, INT x, INT y, INT w, INT h, HDC src, INT xSrc, INT ySrc, HBITMAP mask,
                               INT xMask, INT yMask, DWORD rop);

// Fonts and text.
WINBASEAPI HFONT WINAPI CreateFontIndirectW(const LOGFONTW *font);
WINBASEAPI HFONT WINAPI CreateFontW(INT height, INT width, INT escapement, INT orientation, INT weight, DWORD italic,
                                    DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                                    DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCWSTR face);
WINBASEAPI BOOL WINAPI GetTextMetricsW(HDC hdc, LPTEXTMETRICW tm);
WINBASEAPI INT WINAPI GetTextFaceW(HDC hdc, INT count, LPWSTR face);
WINBASEAPI BOOL WINAPI GetTextExtentPoint32W(HDC hdc, LPCWSTR text, INT count, LPSIZE size);
WINBASEAPI BOOL WINAPI GetTextExtentPointW(HDC hdc, LPCWSTR text, INT count, LPSIZE size);
// dx receives running totals, not single widths. For characters 5, 6 and 7 wide and a limit of 12,
// the totals start 5, 11 and the third would reach 18, so fit is 2.
WINBASEAPI BOOL WINAPI GetTextExtentExPointW(HDC hdc, LPCWSTR text, INT count, INT maxExtent, LPINT fit,
                                             LPINT dx, LPSIZE size);
WINBASEAPI BOOL WINAPI GetCharWidth32W(HDC hdc, UINT first, UINT last, LPINT widths);
WINBASEAPI DWORD WINAPI GetCharacterPlacementW(HDC hdc, LPCWSTR text, INT count, INT maxExtent,
                                               LPGCP_RESULTSW results, DWORD flags);
WINBASEAPI DWORD WINAPI GetGlyphIndicesW(HDC hdc, LPCWSTR text, INT count, LPWORD indices, DWORD flags);
WINBASEAPI BOOL WINAPI TextOutW(HDC hdc, INT x, INT y, LPCWSTR text, INT count);
// dx here holds the advance of each character, so totals from GetTextExtentExPointW must be turned
// into differences first. With ETO_OPAQUE and a count of 0 it just fills the rectangle with the
// background colour.
WINBASEAPI BOOL WINAPI ExtTextOutW(HDC hdc, INT x, INT y, UINT options, const RECT *rect, LPCWSTR text, UINT count,
                                   const INT *dx);
WINBASEAPI INT WINAPI EnumFontFamiliesExW(HDC hdc, LPLOGFONTW font, FONTENUMPROCW proc, LPARAM lParam, DWORD flags);
WINBASEAPI INT WINAPI EnumFontFamiliesW(HDC hdc, LPCWSTR family, FONTENUMPROCW proc, LPARAM lParam);
WINBASEAPI INT WINAPI AddFontResourceExW(LPCWSTR path, DWORD flags, PVOID reserved);
WINBASEAPI BOOL WINAPI RemoveFontResourceExW(LPCWSTR path, DWORD flags, PVOID reserved);
WINBASEAPI INT WINAPI SetTextCharacterExtra(HDC hdc, INT extra);
WINBASEAPI INT WINAPI GetTextCharacterExtra(HDC hdc);

// USER drawing helpers.
WINBASEAPI INT WINAPI FillRect(HDC hdc, const RECT *rect, HBRUSH brush);
WINBASEAPI INT WINAPI FrameRect(HDC hdc, const RECT *rect, HBRUSH brush);
WINBASEAPI BOOL WINAPI InvertRect(HDC hdc, const RECT *rect);
// Draws by XOR, so a second call with the same rectangle erases it. The calls must be kept in
// pairs.
WINBASEAPI BOOL WINAPI DrawFocusRect(HDC hdc, const RECT *rect);
WINBASEAPI INT WINAPI DrawTextW(HDC hdc, LPCWSTR text, INT count, LPRECT rect, UINT format);
WINBASEAPI INT WINAPI DrawTextExW(HDC hdc, LPWSTR text, INT count, LPRECT rect, UINT format, LPDRAWTEXTPARAMS params);
WINBASEAPI DWORD WINAPI GetSysColor(INT index);
// The brush is owned by the system and must not be deleted.
WINBASEAPI HBRUSH WINAPI GetSysColorBrush(INT index);
WINBASEAPI BOOL WINAPI SetRect(LPRECT rect, INT left, INT top, INT right, INT bottom);
WINBASEAPI BOOL WINAPI SetRectEmpty(LPRECT rect);
WINBASEAPI BOOL WINAPI CopyRect(LPRECT dst, const RECT *src);
WINBASEAPI BOOL WINAPI OffsetRect(LPRECT rect, INT dx, INT dy);
WINBASEAPI BOOL WINAPI InflateRect(LPRECT rect, INT dx, INT dy);
// Returns FALSE and empties dst when there is no overlap. Right and bottom edges are exclusive, so
// a rectangle ending at x = 10 does not intersect one starting there.
WINBASEAPI BOOL WINAPI IntersectRect(LPRECT dst, const RECT *a, const RECT *b);
WINBASEAPI BOOL WINAPI UnionRect(LPRECT dst, const RECT *a, const RECT *b);
WINBASEAPI BOOL WINAPI EqualRect(const RECT *a, const RECT *b);
WINBASEAPI BOOL WINAPI IsRectEmpty(const RECT *rect);
// Left and top edges count as inside, right and bottom do not, so a point on the border of two
// adjoining rectangles belongs to exactly one.
WINBASEAPI BOOL WINAPI PtInRect(const RECT *rect, POINT pt);
#ifdef __cplusplus
}
#endif

// These aliases are plain text substitution and apply to any identifier in the including source. A
// C++ method called GetObject or DrawText is renamed too, so its declaration and all callers must
// see this header alike, or the names stop matching.
#define CreateFontIndirect CreateFontIndirectW
#define CreateFont CreateFontW
#define CreateDC CreateDCW
#define GetObject GetObjectW
#define GetTextMetrics GetTextMetricsW
#define GetTextExtentPoint32 GetTextExtentPoint32W
#define GetTextExtentPoint GetTextExtentPointW
#define GetCharacterPlacement GetCharacterPlacementW
#define TextOut TextOutW
#define ExtTextOut ExtTextOutW
#define DrawText DrawTextW
#define EnumFontFamilies EnumFontFamiliesW
#define EnumFontFamiliesEx EnumFontFamiliesExW
#define LoadBitmap LoadBitmapW
#define GetTextFace GetTextFaceW

// Device modes (printer settings) as on Windows x64.
#define CCHDEVICENAME 32
#define CCHFORMNAME 32
#define DM_SPECVERSION 0x0401
// dmFields bits.
#define DM_ORIENTATION 0x00000001L
#define DM_PAPERSIZE 0x00000002L
#define DM_PAPERLENGTH 0x00000004L
#define DM_PAPERWIDTH 0x00000008L
#define DM_SCALE 0x00000010L
#define DM_POSITION 0x00000020L
#define DM_NUP 0x00000040L
#define DM_DISPLAYORIENTATION 0x00000080L
#define DM_COPIES 0x00000100L
#define DM_DEFAULTSOURCE 0x00000200L
#define DM_PRINTQUALITY 0x00000400L
#define DM_COLOR 0x00000800L
#define DM_DUPLEX 0x00001000L
#define DM_YRESOLUTION 0x00002000L
#define DM_TTOPTION 0x00004000L
#define DM_COLLATE 0x00008000L
#define DM_FORMNAME 0x00010000L
#define DM_LOGPIXELS 0x00020000L
#define DM_BITSPERPEL 0x00040000L
#define DM_PELSWIDTH 0x00080000L
#define DM_PELSHEIGHT 0x00100000L
#define DM_DISPLAYFLAGS 0x00200000L
#define DM_DISPLAYFREQUENCY 0x00400000L
#define DM_ICMMETHOD 0x00800000L
#define DM_ICMINTENT 0x01000000L
#define DM_MEDIATYPE 0x02000000L
#define DM_DITHERTYPE 0x04000000L
// dmDuplex values.
#define DMDUP_SIMPLEX 1
#define DMDUP_VERTICAL 2
#define DMDUP_HORIZONTAL 3
// dmColor, dmCollate, dmTTOption, dmMediaType, dmDefaultSource and dmPaperSize values.
#define DMCOLOR_MONOCHROME 1
#define DMCOLOR_COLOR 2
#define DMCOLLATE_FALSE 0
#define DMCOLLATE_TRUE 1
#define DMTT_BITMAP 1
#define DMTT_DOWNLOAD 2
#define DMTT_SUBDEV 3
#define DMTT_DOWNLOAD_OUTLINE 4
#define DMMEDIA_STANDARD 1
#define DMMEDIA_TRANSPARENCY 2
#define DMMEDIA_GLOSSY 3
#define DMBIN_AUTO 7
#define DMBIN_FORMSOURCE 15
#define DMPAPER_LETTER 1
#define DMPAPER_A4 9
// DocumentProperties modes.
#define DM_UPDATE 1
#define DM_COPY 2
#define DM_PROMPT 4
#define DM_MODIFY 8
#define DM_IN_BUFFER DM_MODIFY
#define DM_IN_PROMPT DM_PROMPT
#define DM_OUT_BUFFER DM_COPY
#define DM_OUT_DEFAULT DM_UPDATE
// dmOrientation and dmDuplex values.
#define DMORIENT_PORTRAIT 1
#define DMORIENT_LANDSCAPE 2
// These repeat the DMDUP_ definitions above. Identical redefinition is allowed, but changing a
// value in one place only makes the two conflict.
#define DMDUP_SIMPLEX 1
#define DMDUP_VERTICAL 2
#define DMDUP_HORIZONTAL 3

// The 220 public bytes may be followed by dmDriverExtra bytes of private driver data. Allocate and
// copy dmSize + dmDriverExtra bytes; assigning the struct copies only the public part and loses
// the driver's settings.
typedef struct _devicemodeW {
  WCHAR dmDeviceName[CCHDEVICENAME];
  WORD dmSpecVersion;
  WORD dmDriverVersion;
  WORD dmSize;
  WORD dmDriverExtra;
  DWORD dmFields;
  // The printer and display members share 16 bytes: eight SHORTs against a POINTL and two DWORDs.
  // Writing dmDisplayOrientation at offset 84 therefore overwrites dmScale and dmCopies.
  union {
    struct {
      SHORT dmOrientation;
      SHORT dmPaperSize;
      // Lengths are in tenths of a millimetre, so A4 is 2970 by 2100. A SHORT ends at 32767, which
      // limits a page to about 3.27 metres.
      SHORT dmPaperLength;
      SHORT dmPaperWidth;
      SHORT dmScale;
      SHORT dmCopies;
      SHORT dmDefaultSource;
      // A positive value is a resolution in dots per inch; negative values stand for
      // device-independent quality levels, so check the sign before calculating with it.
      SHORT dmPrintQuality;
    };
    struct {
      POINTL dmPosition;
      DWORD dmDisplayOrientation;
      DWORD dmDisplayFixedOutput;
    };
  };
  SHORT dmColor;
  SHORT dmDuplex;
  SHORT dmYResolution;
  SHORT dmTTOption;
  SHORT dmCollate;
  WCHAR dmFormName[CCHFORMNAME];
  WORD dmLogPixels;
  DWORD dmBitsPerPel;
  DWORD dmPelsWidth;
  DWORD dmPelsHeight;
  union {
    DWORD dmDisplayFlags;
    DWORD dmNup;
  };
  DWORD dmDisplayFrequency;
  DWORD dmICMMethod;
  DWORD dmICMIntent;
  DWORD dmMediaType;
  DWORD dmDitherType;
  DWORD dmReserved1;
  DWORD dmReserved2;
  DWORD dmPanningWidth;
  DWORD dmPanningHeight;
} DEVMODEW, *PDEVMODEW, *NPDEVMODEW, *LPDEVMODEW;

// Differs from DEVMODEW only in its two names, which take 32 bytes each instead of 64, so it is 64
// bytes shorter and dmFields sits at 40 instead of 72. Convert between the two member by member,
// never by casting.
typedef struct _devicemodeA {
  BYTE dmDeviceName[CCHDEVICENAME];
  WORD dmSpecVersion;
  WORD dmDriverVersion;
  WORD dmSize;
  WORD dmDriverExtra;
  DWORD dmFields;
  union {
    struct {
      SHORT dmOrientation;
      SHORT dmPaperSize;
      SHORT dmPaperLength;
      SHORT dmPaperWidth;
      SHORT dmScale;
      SHORT dmCopies;
      SHORT dmDefaultSource;
      SHORT dmPrintQuality;
    };
    struct {
      POINTL dmPosition;
      DWORD dmDisplayOrientation;
      DWORD dmDisplayFixedOutput;
    };
  };
  SHORT dmColor;
  SHORT dmDuplex;
  SHORT dmYResolution;
  SHORT dmTTOption;
  SHORT dmCollate;
  BYTE dmFormName[CCHFORMNAME];
  WORD dmLogPixels;
  DWORD dmBitsPerPel;
  DWORD dmPelsWidth;
  DWORD dmPelsHeight;
  union {
    DWORD dmDisplayFlags;
    DWORD dmNup;
  };
  DWORD dmDisplayFrequency;
  DWORD dmICMMethod;
  DWORD dmICMIntent;
  DWORD dmMediaType;
  DWORD dmDitherType;
  DWORD dmReserved1;
  DWORD dmReserved2;
  DWORD dmPanningWidth;
  DWORD dmPanningHeight;
} DEVMODEA, *PDEVMODEA, *NPDEVMODEA, *LPDEVMODEA;

// Both arms of the union are checked, so dmPosition and dmOrientation must share offset 76. The
// list catches a changed member width or order before a driver is handed a record it would
// misread.
static_assert(sizeof(DEVMODEW) == 220 && offsetof(DEVMODEW, dmSpecVersion) == 64 &&
              offsetof(DEVMODEW, dmDriverVersion) == 66 && offsetof(DEVMODEW, dmSize) == 68 &&
              offsetof(DEVMODEW, dmDriverExtra) == 70 && offsetof(DEVMODEW, dmFields) == 72 &&
              offsetof(DEVMODEW, dmOrientation) == 76 && offsetof(DEVMODEW, dmPaperSize) == 78 &&
              offsetof(DEVMODEW, dmPaperLength) == 80 && offsetof(DEVMODEW, dmPaperWidth) == 82 &&
              offsetof(DEVMODEW, dmScale) == 84 && offsetof(DEVMODEW, dmCopies) == 86 &&
              offsetof(DEVMODEW, dmDefaultSource) == 88 && offsetof(DEVMODEW, dmPrintQuality) == 90 &&
              offsetof(DEVMODEW, dmPosition) == 76 && offsetof(DEVMODEW, dmDisplayOrientation) == 84 &&
              offsetof(DEVMODEW, dmDisplayFixedOutput) == 88 && offsetof(DEVMODEW, dmColor) == 92 &&
              offsetof(DEVMODEW, dmDuplex) == 94 && offsetof(DEVMODEW, dmYResolution) == 96 &&
              offsetof(DEVMODEW, dmTTOption) == 98 && offsetof(DEVMODEW, dmCollate) == 100 &&
              offsetof(DEVMODEW, dmFormName) == 102 && offsetof(DEVMODEW, dmLogPixels) == 166 &&
              offsetof(DEVMODEW, dmBitsPerPel) == 168 && offsetof(DEVMODEW, dmPelsWidth) == 172 &&
              offsetof(DEVMODEW, dmPelsHeight) == 176 && offsetof(DEVMODEW, dmDisplayFlags) == 180 &&
              offsetof(DEVMODEW, dmNup) == 180 && offsetof(DEVMODEW, dmDisplayFrequency) == 184 &&
              offsetof(DEVMODEW, dmICMMethod) == 188 && offsetof(DEVMODEW, dmICMIntent) == 192 &&
              offsetof(DEVMODEW, dmMediaType) == 196 && offsetof(DEVMODEW, dmDitherType) == 200 &&
              offsetof(DEVMODEW, dmReserved1) == 204 && offsetof(DEVMODEW, dmReserved2) == 208 &&
              offsetof(DEVMODEW, dmPanningWidth) == 212 && offsetof(DEVMODEW, dmPanningHeight) == 216);
static_assert(sizeof(DEVMODEA) == 156 && offsetof(DEVMODEA, dmSize) == 36 && offsetof(DEVMODEA, dmDriverExtra) == 38 &&
              offsetof(DEVMODEA, dmFields) == 40 && offsetof(DEVMODEA, dmColor) == 60 &&
              offsetof(DEVMODEA, dmFormName) == 70 && offsetof(DEVMODEA, dmLogPixels) == 102 &&
              offsetof(DEVMODEA, dmBitsPerPel) == 104 && offsetof(DEVMODEA, dmPanningHeight) == 152);

// Device-capability indexes of DeviceCapabilitiesW and DrvDeviceCapabilities.
#define DC_FIELDS 1
#define DC_PAPERS 2
#define DC_PAPERSIZE 3
#define DC_MINEXTENT 4
#define DC_MAXEXTENT 5
#define DC_BINS 6
#define DC_DUPLEX 7
#define DC_SIZE 8
#define DC_EXTRA 9
#define DC_VERSION 10
#define DC_DRIVER 11
#define DC_BINNAMES 12
#define DC_ENUMRESOLUTIONS 13
#define DC_FILEDEPENDENCIES 14
#define DC_TRUETYPE 15
// Each name fills a fixed field of 64 characters, so five papers need a buffer of 320 WCHARs. A
// name that uses the whole field has no terminator.
#define DC_PAPERNAMES 16
#define DC_ORIENTATION 17
#define DC_COPIES 18
#define DC_BINADJUST 19
#define DC_EMF_COMPLIANT 20
#define DC_DATATYPE_PRODUCED 21
#define DC_COLLATE 22
#define DC_MANUFACTURER 23
#define DC_MODEL 24
#define DC_PERSONALITY 25
#define DC_PRINTRATE 26
#define DC_PRINTRATEUNIT 27
#define DC_PRINTERMEM 28
#define DC_MEDIAREADY 29
#define DC_STAPLE 30
#define DC_PRINTRATEPPM 31
#define DC_COLORDEVICE 32
#define DC_NUP 33
#ifndef DM_NOPERMISSION
#define DM_NOPERMISSION 0x20
#endif
// The answer to DC_TRUETYPE is a set of bits, while dmTTOption holds a single number. DMTT value n
// corresponds to bit 1 << (n - 1): DMTT_SUBDEV is 3 and its bit is 4.
#define DCTT_BITMAP 0x00000001
#define DCTT_DOWNLOAD 0x00000002
#define DCTT_SUBDEV 0x00000004
#define DCTT_DOWNLOAD_OUTLINE 0x00000008

#ifdef __cplusplus
extern "C" {
#endif
// Asks the printer's driver (DrvDeviceCapabilities); -1 when the printer or
// its driver cannot be reached.
WINBASEAPI INT WINAPI DeviceCapabilitiesW(LPCWSTR pDevice, LPCWSTR pPort, WORD fwCapability, LPWSTR pOutput,
                                          const DEVMODEW *pDevMode);
#ifdef __cplusplus
}
#endif
#define DeviceCapabilities DeviceCapabilitiesW

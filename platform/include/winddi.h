// Device driver interface of the graphics engine: the records a printer
// graphics driver exchanges with the engine (x64 layouts), the driver entry
// indexes, and the engine services (Eng*, CLIPOBJ_*, PATHOBJ_*, BRUSHOBJ_*,
// XLATEOBJ_*, XFORMOBJ_*, FONTOBJ_*, STROBJ_*).
#pragma once
#include "wintypes.h"
#include "wingdi.h"

#ifdef __cplusplus
#include <cstddef>
#endif


typedef ULONG FLONG;
// Stays 32 bits wide on x64, unlike a window or surface handle, so arrays of glyph handles step by
// 4 bytes.
typedef ULONG HGLYPH, *PHGLYPH;
// Signed 28.4 fixed point, 16 units to the pixel: 2.5 pixels is 40 and -0.5 is -8.
typedef LONG FIX, *PFIX;
// Signed 16-bit measure in the font's design units; divide by fwdUnitsPerEm to scale it.
typedef SHORT FWORD;
// A 32-bit byte offset even on x64; don't swap it for ptrdiff_t, which would double the offset
// fields in IFIMETRICS.
typedef LONG PTRDIFF;
typedef FLOAT FLOATL;
// A plain float here, so ordinary arithmetic applies to it.
typedef FLOAT FLOATOBJ, *PFLOATOBJ;
// Two ternary raster operations in one value: the low byte applies where the mask is 1, the next
// byte where it is 0. 0xCCCC copies the source everywhere; 0xAACC copies it under the mask and
// leaves the rest of the destination alone.
typedef ULONG ROP4;
// Two binary raster operations: the low byte for the foreground, the next byte for the background.
typedef ULONG MIX;
typedef ULONG IDENT;
typedef ULONG_PTR HFF;
typedef ULONG_PTR HFC;
// An entry of the driver table; void (*)() so that any entry converts to it.
typedef void (APIENTRY *PFN)();

// HSURF and HDEV belong to the engine. DHSURF and DHPDEV are the driver's own values, which the
// engine stores and hands back without interpreting them.
DECLARE_HANDLE(HSURF);
DECLARE_HANDLE(DHSURF);
DECLARE_HANDLE(DHPDEV);
DECLARE_HANDLE(HDEV);
DECLARE_HANDLE(HDRVOBJ);

#define HGLYPH_INVALID ((HGLYPH)-1)

// Both coordinates are 28.4, so (24, -8) is the point (1.5, -0.5).
typedef struct _POINTFIX { FIX x; FIX y; } POINTFIX, *PPOINTFIX;
typedef struct _POINTE { FLOATL x; FLOATL y; } POINTE, *PPOINTE;
// Coordinates in 28.36 fixed point, with 36 fraction bits, for advances that must not gather
// rounding error along a line.
typedef struct _POINTQF { LARGE_INTEGER x; LARGE_INTEGER y; } POINTQF, *PPOINTQF;
// Carries no tag; in LINEATTRS the LA_GEOMETRIC flag tells whether e or l is the valid member.
typedef union _FLOAT_LONG { FLOATL e; LONG l; } FLOAT_LONG, *PFLOAT_LONG;

// ---- driver entry table ------------------------------------------------------
typedef struct _DRVFN { ULONG iFunc; PFN pfn; } DRVFN, *PDRVFN;
// Filled in by DrvEnableDriver. The engine gets its entry points from this table, so pdrvfn has to
// point at storage that outlives the call, usually a static array.
typedef struct tagDRVENABLEDATA {
  ULONG iDriverVersion;
  // Number of records in pdrvfn, not the highest index used.
  ULONG c;
  DRVFN *pdrvfn;
} DRVENABLEDATA, *PDRVENABLEDATA;

// The values grow with the interface version, so a driver can compare them with < and >=.
#define DDI_DRIVER_VERSION_NT4 0x00020000
#define DDI_DRIVER_VERSION_NT5 0x00030000
#define DDI_DRIVER_VERSION_NT5_01 0x00030100

// The indexes have gaps (9, 21, 36 and 39, for example), so an entry is found by the iFunc in its
// DRVFN and not by its position in the table.
#define INDEX_DrvEnablePDEV 0
#define INDEX_DrvCompletePDEV 1
#define INDEX_DrvDisablePDEV 2
#define INDEX_DrvEnableSurface 3
#define INDEX_DrvDisableSurface 4
#define INDEX_DrvAssertMode 5
#define INDEX_DrvOffset 6
#define INDEX_DrvResetPDEV 7
#define INDEX_DrvDisableDriver 8
#define INDEX_DrvCreateDeviceBitmap 10
#define INDEX_DrvDeleteDeviceBitmap 11
#define INDEX_DrvRealizeBrush 12
#define INDEX_DrvDitherColor 13
#define INDEX_DrvStrokePath 14
#define INDEX_DrvFillPath 15
#define INDEX_DrvStrokeAndFillPath 16
#define INDEX_DrvPaint 17
#define INDEX_DrvBitBlt 18
#define INDEX_DrvCopyBits 19
#define INDEX_DrvStretchBlt 20
#define INDEX_DrvSetPalette 22
#define INDEX_DrvTextOut 23
#define INDEX_DrvEscape 24
#define INDEX_DrvDrawEscape 25
#define INDEX_DrvQueryFont 26
#define INDEX_DrvQueryFontTree 27
#define INDEX_DrvQueryFontData 28
#define INDEX_DrvSetPointerShape 29
#define INDEX_DrvMovePointer 30
#define INDEX_DrvLineTo 31
#define INDEX_DrvSendPage 32
#define INDEX_DrvStartPage 33
#define INDEX_DrvEndDoc 34
#define INDEX_DrvStartDoc 35
#define INDEX_DrvGetGlyphMode 37
#define INDEX_DrvSynchronize 38
#define INDEX_DrvSaveScreenBits 40
#define INDEX_DrvGetModes 41
#define INDEX_DrvFree 42
#define INDEX_DrvDestroyFont 43
#define INDEX_DrvQueryFontCaps 44
#define INDEX_DrvLoadFontFile 45
#define INDEX_DrvUnloadFontFile 46
#define INDEX_DrvFontManagement 47
#define INDEX_DrvQueryTrueTypeTable 48
#define INDEX_DrvQueryTrueTypeOutline 49
#define INDEX_DrvGetTrueTypeFile 50
#define INDEX_DrvQueryFontFile 51
#define INDEX_DrvMovePanning 52
#define INDEX_DrvQueryAdvanceWidths 53
#define INDEX_DrvSetPixelFormat 54
#define INDEX_DrvDescribePixelFormat 55
#define INDEX_DrvSwapBuffers 56
#define INDEX_DrvStartBanding 57
#define INDEX_DrvNextBand 58
#define INDEX_DrvIcmCreateColorTransform 64
#define INDEX_DrvIcmDeleteColorTransform 65
#define INDEX_DrvGradientFill 68
#define INDEX_DrvStretchBltROP 69
#define INDEX_DrvPlgBlt 70
#define INDEX_DrvAlphaBlend 71
#define INDEX_DrvTransparentBlt 74
#define INDEX_DrvQueryDeviceSupport 76
// Lies well above the highest entry listed here, 76, so an array of this many slots can be indexed
// directly by those iFunc values.
#define INDEX_DrvLAST 100

// ---- device information --------------------------------------------------------
typedef struct _CIECHROMA { LONG x; LONG y; LONG Y; } CIECHROMA;
// Chromaticities and gammas are integers scaled by 10000: x = 0.67 is stored as 6700 and a gamma
// of 2.0 as 20000. Seven chromaticities of 12 bytes and nine LONGs make up the 120 bytes.
typedef struct _COLORINFO {
  CIECHROMA Red, Green, Blue, Cyan, Magenta, Yellow, AlignmentWhite;
  LONG RedGamma, GreenGamma, BlueGamma;
  LONG MagentaInCyanDye, YellowInCyanDye, CyanInMagentaDye;
  LONG YellowInMagentaDye, CyanInYellowDye, MagentaInYellowDye;
} COLORINFO, *PCOLORINFO;

// Filled in by DrvEnablePDEV. The engine passes its buffer size along, so a driver must not write
// past that size even if its own structure is longer.
typedef struct _GDIINFO {
  ULONG ulVersion;
  ULONG ulTechnology;
  ULONG ulHorzSize;
  ULONG ulVertSize;
  ULONG ulHorzRes;
  ULONG ulVertRes;
  // Colour depth is cBitsPixel times cPlanes, so neither is enough alone on a planar device.
  ULONG cBitsPixel;
  ULONG cPlanes;
  ULONG ulNumColors;
  ULONG flRaster;
  // Device dots per inch, which scale point sizes to pixels: at 600 a 12-point font has an em of
  // 12 * 600 / 72 = 100 pixels.
  ULONG ulLogPixelsX;
  ULONG ulLogPixelsY;
  ULONG flTextCaps;
  ULONG ulDACRed;
  ULONG ulDACGreen;
  ULONG ulDACBlue;
  ULONG ulAspectX;
  ULONG ulAspectY;
  // The diagonal of the two aspect values, sqrt(x*x + y*y): 36 and 36 give about 51.
  ULONG ulAspectXY;
  // Stepping one pixel along an axis advances a cosmetic line's style by that axis's step over
  // denStyleStep: with 1 and 3, one style unit spans three pixels. Unequal steps keep dashes even
  // when the resolutions differ.
  LONG xStyleStep;
  LONG yStyleStep;
  LONG denStyleStep;
  // Offset in device units from the sheet's corner to the printable area; szlPhysSize is the whole
  // sheet, so it can exceed ulHorzRes by ulVertRes.
  POINTL ptlPhysOffset;
  SIZEL szlPhysSize;
  ULONG ulNumPalReg;
  COLORINFO ciDevice;
  ULONG ulDevicePelsDPI;
  ULONG ulPrimaryOrder;
  ULONG ulHTPatternSize;
  ULONG ulHTOutputFormat;
  ULONG flHTFlags;
  ULONG ulVRefresh;
  ULONG ulBltAlignment;
  ULONG ulPanningHorzRes;
  ULONG ulPanningVertRes;
  ULONG xPanningAlignment;
  ULONG yPanningAlignment;
  ULONG cxHTPat;
  ULONG cyHTPat;
  // The three patterns are read when ulHTPatternSize is HT_PATSIZE_USER; each is cxHTPat by
  // cyHTPat bytes, one threshold per byte.
  LPBYTE pHTPatA;
  LPBYTE pHTPatB;
  LPBYTE pHTPatC;
  ULONG flShadeBlend;
  ULONG ulPhysicalPixelCharacteristics;
  ULONG ulPhysicalPixelGamma;
} GDIINFO, *PGDIINFO;

// Second record filled in by DrvEnablePDEV. Each LOGFONTW takes 92 bytes, which puts the three
// fonts at 4, 96 and 188 and cFonts at 280.
typedef struct tagDEVINFO {
  FLONG flGraphicsCaps;
  LOGFONTW lfDefaultFont;
  LOGFONTW lfAnsiVarFont;
  LOGFONTW lfAnsiFixFont;
  // Number of device fonts; -1 tells the engine to ask the driver for the count later, which saves
  // enumerating them at start.
  ULONG cFonts;
  // A BMF_ code for the brushes the driver dithers, not a number of bits.
  ULONG iDitherFormat;
  USHORT cxDither;
  USHORT cyDither;
  // Made by the driver with EngCreatePalette and still the driver's to delete, normally in
  // DrvDisablePDEV.
  HPALETTE hpalDefault;
  FLONG flGraphicsCaps2;
} DEVINFO, *PDEVINFO;

// The GCAPS_ bits are promises by the driver: the engine passes on what they cover and simplifies
// or simulates the rest, so set a bit only with code behind it.
#define GCAPS_BEZIERS 0x00000001
#define GCAPS_GEOMETRICWIDE 0x00000002
#define GCAPS_ALTERNATEFILL 0x00000004
#define GCAPS_WINDINGFILL 0x00000008
#define GCAPS_HALFTONE 0x00000010
#define GCAPS_COLOR_DITHER 0x00000020
#define GCAPS_HORIZSTRIKE 0x00000040
#define GCAPS_VERTSTRIKE 0x00000080
#define GCAPS_OPAQUERECT 0x00000100
#define GCAPS_VECTORFONT 0x00000200
#define GCAPS_MONO_DITHER 0x00000400
#define GCAPS_ASYNCCHANGE 0x00000800
#define GCAPS_ASYNCMOVE 0x00001000
#define GCAPS_DONTJOURNAL 0x00002000
#define GCAPS_DIRECTDRAW 0x00004000
#define GCAPS_ARBRUSHOPAQUE 0x00008000
#define GCAPS_PANNING 0x00010000
#define GCAPS_HIGHRESTEXT 0x00040000
#define GCAPS_PALMANAGED 0x00080000
#define GCAPS_DITHERONREALIZE 0x00200000
#define GCAPS_NO64BITMEMACCESS 0x00400000
#define GCAPS_FORCEDITHER 0x00800000
#define GCAPS_GRAY16 0x01000000
#define GCAPS_ICM 0x02000000
#define GCAPS_CMYKCOLOR 0x04000000
#define GCAPS_LAYERED 0x08000000
#define GCAPS_ARBRUSHTEXT 0x10000000
#define GCAPS_SCREENPRECISION 0x20000000
#define GCAPS_FONT_RASTERIZER 0x40000000
#define GCAPS_NUP 0x80000000

// ---- surfaces ----------------------------------------------------------------
typedef struct _SURFOBJ {
  // The driver's value from EngCreateDeviceSurface, by which a drawing entry can find its own
  // surface data.
  DHSURF dhsurf;
  HSURF hsurf;
  DHPDEV dhpdev;
  HDEV hdev;
  SIZEL sizlBitmap;
  ULONG cjBits;
  PVOID pvBits;
  // Address of the top scan line, so row y starts at pvScan0 + y * lDelta. In a bottom-up bitmap
  // of 10 rows of 40 bytes, pvScan0 is pvBits + 360 and lDelta is -40. Starting from pvBits
  // instead would turn such an image upside down.
  PVOID pvScan0;
  LONG lDelta;
  // Changes with the surface's contents, so a driver can use it as a cache key; 0 means the
  // surface shouldn't be cached.
  ULONG iUniq;
  ULONG iBitmapFormat;
  // Check this before touching pvBits or pvScan0: an STYPE_DEVICE surface has no pixels the engine
  // or driver can address through them.
  USHORT iType;
  USHORT fjBitmap;
} SURFOBJ, *PSURFOBJ;

#define STYPE_BITMAP 0
#define STYPE_DEVICE 1
#define STYPE_DEVBITMAP 3

// The BMF_ values are format codes, not depths: 24 bits per pixel is 5. They are compared whole,
// while the flags from BMF_TOPDOWN on combine as bits in fjBitmap.
#define BMF_1BPP 1
#define BMF_4BPP 2
#define BMF_8BPP 3
#define BMF_16BPP 4
#define BMF_24BPP 5
#define BMF_32BPP 6
#define BMF_4RLE 7
#define BMF_8RLE 8
#define BMF_JPEG 9
#define BMF_PNG 10

#define BMF_TOPDOWN 0x0001
#define BMF_NOZEROINIT 0x0002
#define BMF_DONTCACHE 0x0004
#define BMF_USERMEM 0x0008
#define BMF_KMSECTION 0x0010
#define BMF_NOTSYSMEM 0x0020
#define BMF_WINDOW_BLT 0x0040

// The HOOK_ bits go to EngAssociateSurface. A hooked call reaches the driver's entry; an unhooked
// one is drawn by the engine itself, which works only on a surface whose bits it manages.
#define HOOK_BITBLT 0x00000001
#define HOOK_STRETCHBLT 0x00000002
#define HOOK_PLGBLT 0x00000004
#define HOOK_TEXTOUT 0x00000008
#define HOOK_PAINT 0x00000010
#define HOOK_STROKEPATH 0x00000020
#define HOOK_FILLPATH 0x00000040
#define HOOK_STROKEANDFILLPATH 0x00000080
#define HOOK_LINETO 0x00000100
#define HOOK_COPYBITS 0x00000400
#define HOOK_MOVEPANNING 0x00000800
#define HOOK_SYNCHRONIZE 0x00001000
#define HOOK_STRETCHBLTROP 0x00002000
// Not the plain OR of the bits above: it leaves out HOOK_MOVEPANNING (0x800) and adds 0x38000, so
// don't rebuild it from them.
#define HOOK_FLAGS 0x0003B5FF

// ---- clipping --------------------------------------------------------------------
typedef struct _CLIPOBJ {
  ULONG iUniq;
  // Bounds the clip region whatever its complexity; it is the whole region when iDComplexity is
  // DC_RECT.
  RECTL rclBounds;
  // Decides how to clip: DC_TRIVIAL needs no clipping, DC_RECT needs only rclBounds, and
  // DC_COMPLEX needs the rectangles from CLIPOBJ_cEnumStart and CLIPOBJ_bEnum.
  BYTE iDComplexity;
  BYTE iFComplexity;
  BYTE iMode;
  BYTE fjOptions;
} CLIPOBJ, *PCLIPOBJ;

// Variable-length batch filled by CLIPOBJ_bEnum; arcl[1] is just the first element. Room for 20
// rectangles takes 4 + 20 * 16 = 324 bytes, and that size is what cj must state.
typedef struct _ENUMRECTS {
  ULONG c;
  RECTL arcl[1];
} ENUMRECTS;

#define DC_TRIVIAL 0
#define DC_RECT 1
#define DC_COMPLEX 3
#define FC_RECT 1
#define FC_RECT4 2
#define FC_COMPLEX 3
#define TC_RECTANGLES 0
#define TC_PATHOBJ 2
#define OC_BANK_CLIP 1
#define CT_RECTANGLES 0L
// Bit 0 means leftwards and bit 1 upwards, so CD_LEFTUP is 3. The order matters when a surface is
// copied onto itself: a wrong one overwrites source pixels before they are read. CD_ANY leaves the
// order to the engine.
#define CD_RIGHTDOWN 0x00000000
#define CD_LEFTDOWN 0x00000001
#define CD_RIGHTUP 0x00000002
#define CD_LEFTUP 0x00000003
#define CD_ANY 0x00000004
#define CD_LEFTWARDS 0x00000001
#define CD_UPWARDS 0x00000002

// ---- paths --------------------------------------------------------------------------
typedef struct _PATHOBJ {
  FLONG fl;
  // Counts the lines and curves in the path, not its points.
  ULONG cCurves;
} PATHOBJ, *PPATHOBJ;

// One batch from PATHOBJ_bEnum. The points belong to the engine, so copy them if they're needed
// after the enumeration moves on.
typedef struct _PATHDATA {
  FLONG flags;
  ULONG count;
  POINTFIX *pptfx;
} PATHDATA, *PPATHDATA;

#define PO_BEZIERS 0x00000001
#define PO_ELLIPSE 0x00000002
#define PO_ALL_INTEGERS 0x00000004
#define PO_ENUM_AS_INTEGERS 0x00000008

// Marks the first point as the start of a subpath rather than the end of a segment. With
// PD_BEZIERS and a count of 4, that is one start point and one curve of three points; without
// PD_BEZIERS it is three lines.
#define PD_BEGINSUBPATH 0x00000001
#define PD_ENDSUBPATH 0x00000002
#define PD_RESETSTYLE 0x00000004
// Asks for a line back to the subpath's first point, drawn as a join and not as two end caps.
#define PD_CLOSEFIGURE 0x00000008
#define PD_BEZIERS 0x00000010
#define PD_ALL (PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_RESETSTYLE | PD_CLOSEFIGURE | PD_BEZIERS)

typedef struct _LINEATTRS {
  FLONG fl;
  ULONG iJoin;
  ULONG iEndCap;
  // For a geometric line a float width in world units, read from e; for a cosmetic line a pixel
  // width, read from l. Reading the wrong member gives nonsense: 1.0f read as a LONG is
  // 0x3F800000.
  FLOAT_LONG elWidth;
  FLOATL eMiterLimit;
  // Number of entries in pstyle; 0 with a null pstyle is a solid line.
  ULONG cstyle;
  PFLOAT_LONG pstyle;
  // Position within the dash pattern where the line starts; it is carried from one line to the
  // next so that dashes run on across segments.
  FLOAT_LONG elStyleState;
} LINEATTRS, *PLINEATTRS;

#define LA_GEOMETRIC 0x00000001
#define LA_ALTERNATE 0x00000002
// The first pstyle entry is a gap instead of a dash, which swaps the roles of the entries after it
// too.
#define LA_STARTGAP 0x00000004
#define LA_STYLED 0x00000008
#define JOIN_ROUND 0L
#define JOIN_BEVEL 1L
#define JOIN_MITER 2L
#define ENDCAP_ROUND 0L
#define ENDCAP_SQUARE 1L
#define ENDCAP_BUTT 2L

// Even-odd filling: a point is inside when a ray from it crosses the outline an odd number of
// times, so a nested shape leaves a hole. Winding mode counts the direction of the crossings
// instead.
#define FP_ALTERNATEMODE 1L
#define FP_WINDINGMODE 2L

// ---- brushes, colour translation, transforms -----------------------------------------
typedef struct _BRUSHOBJ {
  // Colour index of a solid brush, already in the target's format. 0xFFFFFFFF means the brush
  // isn't solid and the driver must get its realization through BRUSHOBJ_pvGetRbrush.
  ULONG iSolidColor;
  // The driver's realized form of the brush, null until there is one; prefer BRUSHOBJ_pvGetRbrush,
  // which creates it on demand.
  PVOID pvRbrush;
  FLONG flColorType;
} BRUSHOBJ, *PBRUSHOBJ;

#define BR_DEVICE_ICM 0x01
#define BR_HOST_ICM 0x02
#define BR_CMYKCOLOR 0x04
#define BR_ORIGCOLOR 0x08

// Maps source colour indexes to destination ones. Drawing entries may get a null XLATEOBJ, which
// means that no translation is needed, so test the pointer first.
typedef struct _XLATEOBJ {
  ULONG iUniq;
  FLONG flXlate;
  USHORT iSrcType;
  USHORT iDstType;
  ULONG cEntries;
  // Lookup table of cEntries values, usable directly when flXlate has XO_TABLE; otherwise go
  // through XLATEOBJ_iXlate.
  ULONG *pulXlate;
} XLATEOBJ, *PXLATEOBJ;

// Indexes pass through unchanged, so the pixels can be copied without a lookup.
#define XO_TRIVIAL 0x00000001
#define XO_TABLE 0x00000002
#define XO_TO_MONO 0x00000004
#define XO_FROM_CMYK 0x00000008
#define XO_DEVICE_ICM 0x00000010
#define XO_HOST_ICM 0x00000020
// From here the values are selectors for the iPal argument of XLATEOBJ_cGetPalette, not flags;
// they overlap the bits above and must not be mixed with them.
#define XO_SRCPALETTE 1
#define XO_DESTPALETTE 2
#define XO_DESTDCPALETTE 3
#define XO_SRCBITFIELDS 4
#define XO_DESTBITFIELDS 5

#define PAL_INDEXED 0x00000001
#define PAL_BITFIELDS 0x00000002
#define PAL_RGB 0x00000004
#define PAL_BGR 0x00000008
#define PAL_CMYK 0x00000010

// Opaque to the driver: the matrix is read with XFORMOBJ_iGetXform or applied with
// XFORMOBJ_bApplyXform.
typedef struct _XFORMOBJ { ULONG ulReserved; } XFORMOBJ, *PXFORMOBJ;
// Row-vector convention: x' = x*eM11 + y*eM21 + eDx and y' = x*eM12 + y*eM22 + eDy. Swapping eM12
// and eM21 reverses the rotation.
typedef struct _XFORML { FLOATL eM11, eM12, eM21, eM22, eDx, eDy; } XFORML, *PXFORML;
typedef struct _FLOATOBJ_XFORM { FLOATOBJ eM11, eM12, eM21, eM22, eDx, eDy; } FLOATOBJ_XFORM, *PFLOATOBJ_XFORM;
typedef struct _FD_XFORM { FLOATL eXX, eXY, eYX, eYY; } FD_XFORM, *PFD_XFORM;

// Result of XFORMOBJ_iGetXform, ordered from simplest to most general, so "at most a scale" can be
// tested as <= GX_SCALE.
#define GX_IDENTITY 0L
#define GX_OFFSET 1L
#define GX_SCALE 2L
#define GX_GENERAL 3L
#define XF_LTOL 0L
#define XF_INV_LTOL 1L
// The two FX modes mix formats: XF_LTOFX turns integer points into 28.4 ones, and XF_INV_FXTOL
// takes 28.4 points back to integers.
#define XF_LTOFX 2L
#define XF_INV_FXTOL 3L

// ---- fonts and strings ----------------------------------------------------------------
typedef struct _FONTOBJ {
  // Identifies this realization of the font, so a driver can key its downloaded glyphs by it.
  ULONG iUniq;
  // For a device font the driver's own font number; for an engine font it isn't an index the
  // driver assigned.
  ULONG iFace;
  ULONG cxMax;
  FLONG flFontType;
  ULONG_PTR iTTUniq;
  ULONG_PTR iFile;
  SIZE sizLogResPpi;
  ULONG ulStyleSize;
  // Free for the driver that draws with the font, while pvProducer belongs to the driver that
  // supplies it; keeping to one's own field stops the two from overwriting each other.
  PVOID pvConsumer;
  PVOID pvProducer;
} FONTOBJ, *PFONTOBJ;

#define FO_TYPE_RASTER RASTER_FONTTYPE
#define FO_TYPE_DEVICE DEVICE_FONTTYPE
#define FO_TYPE_TRUETYPE TRUETYPE_FONTTYPE
#define FO_TYPE_OPENTYPE 0x8
#define FO_SIM_BOLD 0x00002000
#define FO_SIM_ITALIC 0x00004000
#define FO_EM_HEIGHT 0x00008000
#define FO_GRAY16 0x00010000
#define FO_NOGRAY16 0x00020000
#define FO_NOHINTS 0x00040000
#define FO_NO_CHOICE 0x00080000
#define FO_CFF 0x00100000
#define FO_POSTSCRIPT 0x00200000
#define FO_MULTIPLEMASTER 0x00400000
#define FO_VERT_FACE 0x00800000
#define FO_DBCS_FONT 0x01000000
#define FO_NOCLEARTYPE 0x02000000
#define FO_CLEARTYPE_X 0x10000000
#define FO_CLEARTYPE_Y 0x20000000

// The three FO_ values here choose what FONTOBJ_cGetGlyphs returns: handles, bitmaps or outlines.
// They are modes, not bits of flFontType.
#define FO_HGLYPHS 0L
#define FO_GLYPHBITS 1L
#define FO_PATHOBJ 2L

// Variable-length: pixels start at offset 16, though sizeof is 20 through padding. A 10 by 12
// monochrome glyph has 2-byte rows, so it needs 16 + 24 = 40 bytes.
typedef struct _GLYPHBITS {
  // Offset from the glyph's origin on the baseline to the bitmap's top left corner; a y below 0
  // puts the top above the baseline.
  POINTL ptlOrigin;
  SIZEL sizlBitmap;
  BYTE aj[1];
} GLYPHBITS;

// Has no tag, so the reader must know from the mode it asked for whether the glyph is a bitmap or
// a path.
typedef union _GLYPHDEF {
  GLYPHBITS *pgb;
  PATHOBJ *ppo;
} GLYPHDEF;

typedef struct _GLYPHPOS {
  HGLYPH hg;
  GLYPHDEF *pgdf;
  // Position of the glyph origin in device pixels; add the bitmap's ptlOrigin to find where its
  // corner goes.
  POINTL ptl;
} GLYPHPOS, *PGLYPHPOS;

typedef struct _GLYPHDATA {
  GLYPHDEF gdf;
  HGLYPH hg;
  // Advance width in 28.4, so an advance of 7.5 pixels is 120; ptqD holds the same advance as a
  // vector with more fraction bits.
  FIX fxD;
  FIX fxA;
  FIX fxAB;
  FIX fxInkTop;
  FIX fxInkBottom;
  RECTL rclInk;
  POINTQF ptqD;
} GLYPHDATA;

typedef struct _STROBJ {
  ULONG cGlyphs;
  FLONG flAccel;
  // Nonzero for a fixed advance: only the first glyph position is then filled in, and glyph n lies
  // n * ulCharInc further along the writing direction. Zero means that each position is given.
  ULONG ulCharInc;
  RECTL rclBkGround;
  // Null when the positions aren't ready as one array; fetch them in batches with STROBJ_bEnum
  // then.
  GLYPHPOS *pgp;
  // The original Unicode text, useful for device fonts; with SO_GLYPHINDEX_TEXTOUT the string was
  // given as glyph indexes instead.
  LPWSTR pwszOrg;
} STROBJ, *PSTROBJ;

#define SO_FLAG_DEFAULT_PLACEMENT 0x00000001
#define SO_HORIZONTAL 0x00000002
#define SO_VERTICAL 0x00000004
#define SO_REVERSED 0x00000008
#define SO_ZERO_BEARINGS 0x00000010
#define SO_CHAR_INC_EQUAL_BM_BASE 0x00000020
#define SO_MAXEXT_EQUAL_BM_SIDE 0x00000040
#define SO_DO_NOT_SUBSTITUTE_DEVICE_FONT 0x00000080
#define SO_GLYPHINDEX_TEXTOUT 0x00000100
#define SO_ESC_NOT_ORIENT 0x00000200
#define SO_DXDY 0x00000400
#define SO_CHARACTER_EXTRA 0x00000800
#define SO_BREAK_EXTRA 0x00001000

// Ten single-byte classes in the same order as in a TrueType OS/2 table, so the bytes can be
// copied across as they are.
typedef struct _PANOSE {
  BYTE bFamilyType, bSerifStyle, bWeight, bProportion, bContrast;
  BYTE bStrokeVariation, bArmStyle, bLetterform, bMidline, bXHeight;
} PANOSE, *LPPANOSE;

// One relocatable block: names, character sets and simulations follow the fixed part and are
// reached by byte offset from its start. That is why they are offsets and not pointers, and why
// cjThis counts the trailing data as well.
typedef struct _IFIMETRICS {
  ULONG cjThis;
  ULONG cjIfiExtra;
  // The name is at (PWSTR)((BYTE *)pifi + dpwszFamilyName); adding the offset to a typed pointer
  // would scale it wrongly.
  PTRDIFF dpwszFamilyName;
  PTRDIFF dpwszStyleName;
  PTRDIFF dpwszFaceName;
  PTRDIFF dpwszUniqueName;
  PTRDIFF dpFontSim;
  LONG lEmbedId;
  LONG lItalicAngle;
  LONG lCharBias;
  PTRDIFF dpCharSets;
  BYTE jWinCharSet;
  BYTE jWinPitchAndFamily;
  USHORT usWinWeight;
  ULONG flInfo;
  USHORT fsSelection;
  USHORT fsType;
  // Design units per em, the divisor for the other fwd fields: an ascender of 1638 with 2048 units
  // per em is about 80 pixels at a 100-pixel em.
  FWORD fwdUnitsPerEm;
  FWORD fwdLowestPPEm;
  FWORD fwdWinAscender;
  // Positive below the baseline, whereas fwdTypoDescender is normally negative there, so the two
  // can't be swapped without a sign change.
  FWORD fwdWinDescender;
  FWORD fwdMacAscender;
  FWORD fwdMacDescender;
  FWORD fwdMacLineGap;
  FWORD fwdTypoAscender;
  FWORD fwdTypoDescender;
  FWORD fwdTypoLineGap;
  FWORD fwdAveCharWidth;
  FWORD fwdMaxCharInc;
  FWORD fwdCapHeight;
  FWORD fwdXHeight;
  FWORD fwdSubscriptXSize;
  FWORD fwdSubscriptYSize;
  FWORD fwdSubscriptXOffset;
  FWORD fwdSubscriptYOffset;
  FWORD fwdSuperscriptXSize;
  FWORD fwdSuperscriptYSize;
  FWORD fwdSuperscriptXOffset;
  FWORD fwdSuperscriptYOffset;
  FWORD fwdUnderscoreSize;
  FWORD fwdUnderscorePosition;
  FWORD fwdStrikeoutSize;
  FWORD fwdStrikeoutPosition;
  // The ch fields are in the font's ANSI character set and the wc fields are their Unicode
  // counterparts; neither set replaces the other.
  BYTE chFirstChar;
  BYTE chLastChar;
  BYTE chDefaultChar;
  BYTE chBreakChar;
  WCHAR wcFirstChar;
  WCHAR wcLastChar;
  WCHAR wcDefaultChar;
  WCHAR wcBreakChar;
  POINTL ptlBaseline;
  POINTL ptlAspect;
  POINTL ptlCaret;
  RECTL rclFontBox;
  BYTE achVendId[4];
  // Number of pairs the driver returns for QFT_KERNPAIRS.
  ULONG cKerningPairs;
  ULONG ulPanoseCulture;
  PANOSE panose;
  PVOID Align;  // present in the 64-bit layout only
} IFIMETRICS, *PIFIMETRICS;

#define FM_INFO_TECH_TRUETYPE 0x00000001
#define FM_INFO_TECH_BITMAP 0x00000002
#define FM_INFO_TECH_STROKE 0x00000004
#define FM_INFO_TECH_OUTLINE_NOT_TRUETYPE 0x00000008
#define FM_INFO_ARB_XFORMS 0x00000010
#define FM_INFO_1BPP 0x00000020
#define FM_INFO_4BPP 0x00000040
#define FM_INFO_8BPP 0x00000080
#define FM_INFO_16BPP 0x00000100
#define FM_INFO_24BPP 0x00000200
#define FM_INFO_32BPP 0x00000400
#define FM_INFO_INTEGER_WIDTH 0x00000800
#define FM_INFO_CONSTANT_WIDTH 0x00001000
#define FM_INFO_NOT_CONTIGUOUS 0x00002000
#define FM_INFO_TECH_MM 0x00004000
#define FM_INFO_RETURNS_OUTLINES 0x00008000
#define FM_INFO_RETURNS_STROKES 0x00010000
#define FM_INFO_RETURNS_BITMAPS 0x00020000
#define FM_INFO_DSIG 0x00040000
#define FM_INFO_RIGHT_HANDED 0x00080000
#define FM_INFO_INTEGRAL_SCALING 0x00100000
#define FM_INFO_90DEGREE_ROTATIONS 0x00200000
#define FM_INFO_OPTICALLY_FIXED_PITCH 0x00400000
#define FM_INFO_DO_NOT_ENUMERATE 0x00800000
#define FM_INFO_ISOTROPIC_SCALING_ONLY 0x01000000
#define FM_INFO_ANISOTROPIC_SCALING_ONLY 0x02000000
#define FM_INFO_TECH_CFF 0x04000000
#define FM_INFO_FAMILY_EQUIV 0x08000000
#define FM_INFO_DBCS_FIXED_PITCH 0x10000000
#define FM_INFO_NONNEGATIVE_AC 0x20000000
#define FM_INFO_IGNORE_TC_RA_ABLE 0x40000000
#define FM_INFO_TECH_TYPE1 0x80000000

#define FM_SEL_ITALIC 0x0001
#define FM_SEL_UNDERSCORE 0x0002
#define FM_SEL_NEGATIVE 0x0004
#define FM_SEL_OUTLINED 0x0008
#define FM_SEL_STRIKEOUT 0x0010
#define FM_SEL_BOLD 0x0020
#define FM_SEL_REGULAR 0x0040

// Covers the cGlyphs consecutive characters from wcLow. With wcLow 0x41, character 0x43 takes
// phg[2]; with a null phg the character code itself serves as the handle.
typedef struct _WCRUN {
  WCHAR wcLow;
  USHORT cGlyphs;
  HGLYPH *phg;
} WCRUN, *PWCRUN;

// Lists the characters a font supports as runs. The fixed part is 16 bytes and each run adds 16,
// so three runs need 64 bytes before the handle arrays they point to.
typedef struct _FD_GLYPHSET {
  ULONG cjThis;
  FLONG flAccel;
  ULONG cGlyphsSupported;
  ULONG cRuns;
  WCRUN awcrun[1];
} FD_GLYPHSET, *PFD_GLYPHSET;

#define GS_UNICODE_HANDLES 0x00000001
#define GS_8BIT_HANDLES 0x00000002
#define GS_16BIT_HANDLES 0x00000004

typedef struct _FD_DEVICEMETRICS {
  FLONG flRealizedType;
  // Unit vector along the baseline; pteSide is the one towards the ascent. Rotated text is laid
  // out with both, so they must agree with the font's transform.
  POINTE pteBase;
  POINTE pteSide;
  // Constant advance in pixels for a fixed-pitch font, 0 when the widths vary.
  LONG lD;
  // In 28.4, unlike the neighbouring pixel counts such as cxMax.
  FIX fxMaxAscender;
  FIX fxMaxDescender;
  POINTL ptlUnderline1;
  POINTL ptlStrikeout;
  POINTL ptlULThickness;
  POINTL ptlSOThickness;
  ULONG cxMax;
  ULONG cyMax;
  ULONG cjGlyphMax;
  FD_XFORM fdxQuantized;
  LONG lNonLinearExtLeading;
  LONG lNonLinearIntLeading;
  LONG lNonLinearMaxCharWidth;
  LONG lNonLinearAvgCharWidth;
  LONG lMinA;
  LONG lMinC;
  LONG lMinD;
  LONG alReserved[1];
} FD_DEVICEMETRICS, *PFD_DEVICEMETRICS;

// The kerning array ends with an all-zero record, so allocate one more than cKerningPairs.
typedef struct _FD_KERNINGPAIR {
  WCHAR wcFirst;
  WCHAR wcSecond;
  FWORD fwdKern;
} FD_KERNINGPAIR;

// Three separate mode sets with overlapping numbers follow: QFT_ for DrvQueryFontTree, QFD_ for
// DrvQueryFontData and QAW_ for DrvQueryAdvanceWidths.
#define QFT_LIGATURES 1L
#define QFT_KERNPAIRS 2L
#define QFT_GLYPHSET 3L
#define QFD_GLYPHANDBITMAP 1L
#define QFD_GLYPHANDOUTLINE 2L
#define QFD_MAXEXTENTS 3L
#define QFD_TT_GLYPHANDBITMAP 4L
#define QFD_TT_GRAY1_BITMAP 5L
#define QAW_GETWIDTHS 0
#define QAW_GETEASYWIDTHS 1
// Reads as -1 through the LONG that DrvQueryFontData returns, so compare with the cast value and
// not with < 0 on an unsigned copy.
#define FD_ERROR 0xFFFFFFFF
#define DDI_ERROR 0xFFFFFFFF

// ---- document and escape support ------------------------------------------------------
#define ED_ABORTDOC 0x00000001
// Answers of DrvDitherColor: use the nearest solid colour, use the pattern the driver wrote, or
// let the engine halftone.
#define DCR_SOLID 0
#define DCR_DRIVER 1
#define DCR_HALFTONE 2
// Modes of DrvDitherColor.
#define DM_DEFAULT 0x00000001
#define DM_MONOCHROME 0x00000002

// Driver information queries.
#define DRVQUERY_USERMODE 0x00000001
// Takes a query code, a buffer, its size and where to put the size needed. DRVQUERY_USERMODE lets
// the spooler learn whether the driver runs in user mode.
typedef BOOL (APIENTRY *PFN_DrvQueryDriverInfo)(DWORD, PVOID, DWORD, PDWORD);

// Halftone description of GDIINFO.
#define PRIMARY_ORDER_ABC 0
#define PRIMARY_ORDER_CBA 4
#define HT_PATSIZE_6x6_M 5
#define HT_PATSIZE_8x8_M 7
#define HT_PATSIZE_12x12_M 11
#define HT_PATSIZE_16x16_M 15
#define HT_PATSIZE_SUPERCELL_M 17
#define HT_PATSIZE_USER 18
#define HT_FORMAT_24BPP 6
#define HT_FLAG_HAS_BLACK_DYE 0x00000002

// Set caSize to 24. Gammas are scaled by 10000, so 10000 leaves a colour unchanged; the four
// signed fields run from -100 to 100 with 0 as neutral.
typedef struct tagCOLORADJUSTMENT {
  WORD caSize;
  WORD caFlags;
  WORD caIlluminantIndex;
  WORD caRedGamma;
  WORD caGreenGamma;
  WORD caBlueGamma;
  WORD caReferenceBlack;
  WORD caReferenceWhite;
  SHORT caContrast;
  SHORT caBrightness;
  SHORT caColorfulness;
  SHORT caRedGreenTint;
} COLORADJUSTMENT, *PCOLORADJUSTMENT, *LPCOLORADJUSTMENT;

// ---- driver entries, as the engine calls them -------------------------------------------
typedef BOOL (APIENTRY *PFN_DrvEnableDriver)(ULONG, ULONG, DRVENABLEDATA *);
// Fills the GDIINFO and DEVINFO within the sizes passed before each of them and returns the
// driver's device handle, null on failure. DrvCompletePDEV then supplies the engine's HDEV, and
// only after that comes DrvEnableSurface. Teardown runs in reverse: surface, device, driver.
typedef DHPDEV (APIENTRY *PFN_DrvEnablePDEV)(DEVMODEW *, LPWSTR, ULONG, HSURF *, ULONG, GDIINFO *, ULONG, DEVINFO *,
                                             HDEV, LPWSTR, HANDLE);
typedef void (APIENTRY *PFN_DrvCompletePDEV)(DHPDEV, HDEV);
typedef void (APIENTRY *PFN_DrvDisablePDEV)(DHPDEV);
// Old device first, new one second: the driver carries over state, such as downloaded fonts, when
// a document changes its mode between pages.
typedef BOOL (APIENTRY *PFN_DrvResetPDEV)(DHPDEV, DHPDEV);
typedef HSURF (APIENTRY *PFN_DrvEnableSurface)(DHPDEV);
typedef void (APIENTRY *PFN_DrvDisableSurface)(DHPDEV);
typedef void (APIENTRY *PFN_DrvDisableDriver)(void);
typedef BOOL (APIENTRY *PFN_DrvStartDoc)(SURFOBJ *, LPWSTR, DWORD);
// The flags hold ED_ABORTDOC when the job was cancelled, in which case the driver should still
// clean up.
typedef BOOL (APIENTRY *PFN_DrvEndDoc)(SURFOBJ *, FLONG);
typedef BOOL (APIENTRY *PFN_DrvStartPage)(SURFOBJ *);
typedef BOOL (APIENTRY *PFN_DrvSendPage)(SURFOBJ *);
// The driver writes the first band's origin to the point. DrvNextBand then sends the finished band
// and writes the next origin, or (-1, -1) once the page is done.
typedef BOOL (APIENTRY *PFN_DrvStartBanding)(SURFOBJ *, POINTL *);
typedef BOOL (APIENTRY *PFN_DrvNextBand)(SURFOBJ *, POINTL *);
// Source and mask surfaces may be null when the ROP4 doesn't use them, so derive what is needed
// from the ROP4 before dereferencing either.
typedef BOOL (APIENTRY *PFN_DrvBitBlt)(SURFOBJ *, SURFOBJ *, SURFOBJ *, CLIPOBJ *, XLATEOBJ *, RECTL *, POINTL *,
                                       POINTL *, BRUSHOBJ *, POINTL *, ROP4);
typedef BOOL (APIENTRY *PFN_DrvCopyBits)(SURFOBJ *, SURFOBJ *, CLIPOBJ *, XLATEOBJ *, RECTL *, POINTL *);
typedef BOOL (APIENTRY *PFN_DrvStretchBlt)(SURFOBJ *, SURFOBJ *, SURFOBJ *, CLIPOBJ *, XLATEOBJ *, COLORADJUSTMENT *,
                                           POINTL *, RECTL *, RECTL *, POINTL *, ULONG);
typedef BOOL (APIENTRY *PFN_DrvStretchBltROP)(SURFOBJ *, SURFOBJ *, SURFOBJ *, CLIPOBJ *, XLATEOBJ *, COLORADJUSTMENT *,
                                              POINTL *, RECTL *, RECTL *, POINTL *, ULONG, BRUSHOBJ *, DWORD);
typedef BOOL (APIENTRY *PFN_DrvStrokePath)(SURFOBJ *, PATHOBJ *, CLIPOBJ *, XFORMOBJ *, BRUSHOBJ *, POINTL *,
                                           LINEATTRS *, MIX);
// The last argument is FP_ALTERNATEMODE or FP_WINDINGMODE.
typedef BOOL (APIENTRY *PFN_DrvFillPath)(SURFOBJ *, PATHOBJ *, CLIPOBJ *, BRUSHOBJ *, POINTL *, MIX, FLONG);
typedef BOOL (APIENTRY *PFN_DrvStrokeAndFillPath)(SURFOBJ *, PATHOBJ *, CLIPOBJ *, XFORMOBJ *, BRUSHOBJ *,
                                                  LINEATTRS *, BRUSHOBJ *, POINTL *, MIX, FLONG);
typedef BOOL (APIENTRY *PFN_DrvPaint)(SURFOBJ *, CLIPOBJ *, BRUSHOBJ *, POINTL *, MIX);
// The first rectangle argument lists extra boxes such as underlines, drawn in the text colour; the
// second is the opaque background and is null for transparent text.
typedef BOOL (APIENTRY *PFN_DrvTextOut)(SURFOBJ *, STROBJ *, FONTOBJ *, CLIPOBJ *, RECTL *, RECTL *, BRUSHOBJ *,
                                        BRUSHOBJ *, POINTL *, MIX);
// Runs inside BRUSHOBJ_pvGetRbrush: the driver allocates with BRUSHOBJ_pvAllocRbrush, fills that
// memory in and returns TRUE.
typedef BOOL (APIENTRY *PFN_DrvRealizeBrush)(BRUSHOBJ *, SURFOBJ *, SURFOBJ *, SURFOBJ *, XLATEOBJ *, ULONG);
typedef ULONG (APIENTRY *PFN_DrvDitherColor)(DHPDEV, ULONG, ULONG, ULONG *);
typedef ULONG (APIENTRY *PFN_DrvEscape)(SURFOBJ *, ULONG, ULONG, PVOID, ULONG, PVOID);
typedef ULONG (APIENTRY *PFN_DrvDrawEscape)(SURFOBJ *, ULONG, CLIPOBJ *, RECTL *, ULONG, PVOID);
typedef PIFIMETRICS (APIENTRY *PFN_DrvQueryFont)(DHPDEV, ULONG_PTR, ULONG, ULONG_PTR *);
typedef PVOID (APIENTRY *PFN_DrvQueryFontTree)(DHPDEV, ULONG_PTR, ULONG, ULONG, ULONG_PTR *);
// With a null buffer it returns the size needed, so the engine can ask first and fetch second;
// FD_ERROR signals failure.
typedef LONG (APIENTRY *PFN_DrvQueryFontData)(DHPDEV, FONTOBJ *, ULONG, HGLYPH, GLYPHDATA *, PVOID, ULONG);
typedef BOOL (APIENTRY *PFN_DrvQueryAdvanceWidths)(DHPDEV, FONTOBJ *, ULONG, HGLYPH *, PVOID, ULONG);
typedef ULONG (APIENTRY *PFN_DrvGetGlyphMode)(DHPDEV, FONTOBJ *);

// Entries a PostScript plug-in hooks besides the ones above.
typedef struct _TRIVERTEX {
  LONG x;
  LONG y;
  // Colours use the full 16 bits, so an 8-bit 0x80 is stored as 0x8000.
  USHORT Red;
  USHORT Green;
  USHORT Blue;
  USHORT Alpha;
} TRIVERTEX, *PTRIVERTEX;
typedef struct _BLENDFUNCTION {
  BYTE BlendOp;
  BYTE BlendFlags;
  // 255 leaves the source's own opacity alone and 0 makes it fully transparent.
  BYTE SourceConstantAlpha;
  BYTE AlphaFormat;
} BLENDFUNCTION, *PBLENDFUNCTION;
typedef struct _BLENDOBJ {
  BLENDFUNCTION BlendFunction;
} BLENDOBJ, *PBLENDOBJ;
// The three POINTFIX corners define a parallelogram; the fourth follows as B + C - A.
typedef BOOL (APIENTRY *PFN_DrvPlgBlt)(SURFOBJ *, SURFOBJ *, SURFOBJ *, CLIPOBJ *, XLATEOBJ *, COLORADJUSTMENT *,
                                       POINTL *, POINTFIX *, RECTL *, POINTL *, ULONG);
typedef BOOL (APIENTRY *PFN_DrvTransparentBlt)(SURFOBJ *, SURFOBJ *, CLIPOBJ *, XLATEOBJ *, RECTL *, RECTL *, ULONG,
                                               ULONG);
typedef BOOL (APIENTRY *PFN_DrvAlphaBlend)(SURFOBJ *, SURFOBJ *, CLIPOBJ *, XLATEOBJ *, RECTL *, RECTL *, BLENDOBJ *);
// The PVOID is a mesh of vertex indexes, pairs for rectangles and triples for triangles, chosen by
// the last argument.
typedef BOOL (APIENTRY *PFN_DrvGradientFill)(SURFOBJ *, CLIPOBJ *, XLATEOBJ *, TRIVERTEX *, ULONG, PVOID, ULONG,
                                             RECTL *, POINTL *, ULONG);
typedef ULONG (APIENTRY *PFN_DrvFontManagement)(SURFOBJ *, FONTOBJ *, ULONG, ULONG, PVOID, ULONG, PVOID);
typedef HANDLE (APIENTRY *PFN_DrvIcmCreateColorTransform)(DHPDEV, PVOID, PVOID, ULONG, PVOID, ULONG, PVOID, ULONG,
                                                          DWORD);
typedef BOOL (APIENTRY *PFN_DrvIcmDeleteColorTransform)(DHPDEV, HANDLE);
typedef BOOL (APIENTRY *PFN_DrvQueryDeviceSupport)(SURFOBJ *, XLATEOBJ *, XFORMOBJ *, ULONG, ULONG, PVOID, ULONG,
                                                   PVOID);

// ---- engine services -----------------------------------------------------------------------
#ifdef __cplusplus
extern "C" {
#endif
// Makes a surface with no bits the engine can draw on, so the driver has to hook the calls it
// needs; iFormatCompat names the matching BMF_ format.
WINBASEAPI HSURF APIENTRY EngCreateDeviceSurface(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat);
// lWidth is the row length in bytes, rounded up to 4: 10 pixels at 24 bits take 30 bytes, so pass
// 32. A null pvBits makes the engine allocate the memory.
WINBASEAPI HBITMAP APIENTRY EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl, PVOID pvBits);
// Ties the surface to its device and hooks; do this in DrvEnableSurface before returning the
// handle.
WINBASEAPI BOOL APIENTRY EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks);
// Pair each successful lock with EngUnlockSurface, and unlock before EngDeleteSurface.
WINBASEAPI SURFOBJ *APIENTRY EngLockSurface(HSURF hsurf);
WINBASEAPI void APIENTRY EngUnlockSurface(SURFOBJ *pso);
WINBASEAPI BOOL APIENTRY EngDeleteSurface(HSURF hsurf);
WINBASEAPI BOOL APIENTRY EngMarkBandingSurface(HSURF hsurf);
WINBASEAPI BOOL APIENTRY EngEraseSurface(SURFOBJ *pso, RECTL *prcl, ULONG iColor);
// PAL_INDEXED uses cColors and pulColors, PAL_BITFIELDS uses the three masks instead.
WINBASEAPI HPALETTE APIENTRY EngCreatePalette(ULONG iMode, ULONG cColors, ULONG *pulColors, FLONG flRed,
                                              FLONG flGreen, FLONG flBlue);
WINBASEAPI BOOL APIENTRY EngDeletePalette(HPALETTE hpal);
// The glyph set is allocated by the engine; free it with EngFreeMem.
WINBASEAPI FD_GLYPHSET *APIENTRY EngComputeGlyphSet(INT nCodePage, INT nFirstChar, INT cChars);
WINBASEAPI void APIENTRY EngFreeMem(PVOID pv);
// TRUE means the job is being cancelled, so long rendering loops should poll it and stop.
WINBASEAPI BOOL APIENTRY EngCheckAbort(SURFOBJ *pso);
WINBASEAPI void APIENTRY EngDeletePath(PATHOBJ *ppo);

// A driver that hooks a call can pass cases it doesn't handle to the matching Eng function with
// the same arguments, provided the target is a bitmap the engine can draw on.
WINBASEAPI BOOL APIENTRY EngBitBlt(SURFOBJ *psoTrg, SURFOBJ *psoSrc, SURFOBJ *psoMask, CLIPOBJ *pco, XLATEOBJ *pxlo,
                                   RECTL *prclTrg, POINTL *pptlSrc, POINTL *pptlMask, BRUSHOBJ *pbo,
                                   POINTL *pptlBrush, ROP4 rop4);
WINBASEAPI BOOL APIENTRY EngCopyBits(SURFOBJ *psoDest, SURFOBJ *psoSrc, CLIPOBJ *pco, XLATEOBJ *pxlo,
                                     RECTL *prclDest, POINTL *pptlSrc);
WINBASEAPI BOOL APIENTRY EngStretchBlt(SURFOBJ *psoDest, SURFOBJ *psoSrc, SURFOBJ *psoMask, CLIPOBJ *pco,
                                       XLATEOBJ *pxlo, COLORADJUSTMENT *pca, POINTL *pptlHTOrg, RECTL *prclDest,
                                       RECTL *prclSrc, POINTL *pptlMask, ULONG iMode);
WINBASEAPI BOOL APIENTRY EngStretchBltROP(SURFOBJ *psoDest, SURFOBJ *psoSrc, SURFOBJ *psoMask, CLIPOBJ *pco,
                                          XLATEOBJ *pxlo, COLORADJUSTMENT *pca, POINTL *pptlHTOrg, RECTL *prclDest,
                                          RECTL *prclSrc, POINTL *pptlMask, ULONG iMode, BRUSHOBJ *pbo, DWORD rop4);
WINBASEAPI BOOL APIENTRY EngStrokePath(SURFOBJ *pso, PATHOBJ *ppo, CLIPOBJ *pco, XFORMOBJ *pxo, BRUSHOBJ *pbo,
                                       POINTL *pptlBrushOrg, LINEATTRS *plineattrs, MIX mix);
WINBASEAPI BOOL APIENTRY EngFillPath(SURFOBJ *pso, PATHOBJ *ppo, CLIPOBJ *pco, BRUSHOBJ *pbo, POINTL *pptlBrushOrg,
                                     MIX mix, FLONG flOptions);
WINBASEAPI BOOL APIENTRY EngStrokeAndFillPath(SURFOBJ *pso, PATHOBJ *ppo, CLIPOBJ *pco, XFORMOBJ *pxo,
                                              BRUSHOBJ *pboStroke, LINEATTRS *plineattrs, BRUSHOBJ *pboFill,
                                              POINTL *pptlBrushOrg, MIX mixFill, FLONG flOptions);
WINBASEAPI BOOL APIENTRY EngPaint(SURFOBJ *pso, CLIPOBJ *pco, BRUSHOBJ *pbo, POINTL *pptlBrushOrg, MIX mix);
WINBASEAPI BOOL APIENTRY EngTextOut(SURFOBJ *pso, STROBJ *pstro, FONTOBJ *pfo, CLIPOBJ *pco, RECTL *prclExtra,
                                    RECTL *prclOpaque, BRUSHOBJ *pboFore, BRUSHOBJ *pboOpaque, POINTL *pptlOrg,
                                    MIX mix);

// Starts the enumeration over and returns the number of rectangles, or 0xFFFFFFFF when there are
// more than cLimit.
WINBASEAPI ULONG APIENTRY CLIPOBJ_cEnumStart(CLIPOBJ *pco, BOOL bAll, ULONG iType, ULONG iDirection, ULONG cLimit);
// TRUE means that more batches follow. The batch that comes with FALSE still holds data, so
// process it before leaving the loop.
WINBASEAPI BOOL APIENTRY CLIPOBJ_bEnum(CLIPOBJ *pco, ULONG cj, ULONG *pul);
// The returned path is the caller's to release with EngDeletePath.
WINBASEAPI PATHOBJ *APIENTRY CLIPOBJ_ppoGetPath(CLIPOBJ *pco);
WINBASEAPI void APIENTRY PATHOBJ_vEnumStart(PATHOBJ *ppo);
// As with clip rectangles, the call that returns FALSE can still deliver a last batch; call
// PATHOBJ_vEnumStart first to walk the path again.
WINBASEAPI BOOL APIENTRY PATHOBJ_bEnum(PATHOBJ *ppo, PATHDATA *ppd);
// Returns the cached realization or triggers DrvRealizeBrush to make one; null means that this
// failed.
WINBASEAPI PVOID APIENTRY BRUSHOBJ_pvGetRbrush(BRUSHOBJ *pbo);
WINBASEAPI PVOID APIENTRY BRUSHOBJ_pvAllocRbrush(BRUSHOBJ *pbo, ULONG cj);
WINBASEAPI ULONG APIENTRY BRUSHOBJ_ulGetBrushColor(BRUSHOBJ *pbo);
WINBASEAPI ULONG APIENTRY XLATEOBJ_iXlate(XLATEOBJ *pxlo, ULONG iColor);
WINBASEAPI ULONG APIENTRY XLATEOBJ_cGetPalette(XLATEOBJ *pxlo, ULONG iPal, ULONG cPal, ULONG *pPal);
WINBASEAPI ULONG APIENTRY XFORMOBJ_iGetXform(XFORMOBJ *pxo, XFORML *pxform);
// Input and output are POINTL or POINTFIX arrays of cPoints, depending on iMode; the void pointers
// hide a mismatch from the compiler.
WINBASEAPI BOOL APIENTRY XFORMOBJ_bApplyXform(XFORMOBJ *pxo, ULONG iMode, ULONG cPoints, PVOID pvIn, PVOID pvOut);
WINBASEAPI IFIMETRICS *APIENTRY FONTOBJ_pifi(FONTOBJ *pfo);
WINBASEAPI XFORMOBJ *APIENTRY FONTOBJ_pxoGetXform(FONTOBJ *pfo);
WINBASEAPI ULONG APIENTRY FONTOBJ_cGetGlyphs(FONTOBJ *pfo, ULONG iMode, ULONG cGlyph, HGLYPH *phg, PVOID *ppvGlyph);
WINBASEAPI ULONG APIENTRY FONTOBJ_cGetAllGlyphHandles(FONTOBJ *pfo, HGLYPH *phg);
// The file image belongs to the engine: read it but don't free it.
WINBASEAPI PVOID APIENTRY FONTOBJ_pvTrueTypeFontFile(FONTOBJ *pfo, ULONG *pcjFile);
WINBASEAPI void APIENTRY STROBJ_vEnumStart(STROBJ *pstro);
// Hands out a pointer to the engine's glyph positions, and TRUE again means that more follow after
// this batch.
WINBASEAPI BOOL APIENTRY STROBJ_bEnum(STROBJ *pstro, ULONG *pc, PGLYPHPOS *ppgpos);
WINBASEAPI DWORD APIENTRY STROBJ_dwGetCodePage(STROBJ *pstro);
#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
// Four bytes of padding follow iFunc on x64, which a table built as raw bytes must include.
static_assert(sizeof(DRVFN) == 16 && offsetof(DRVFN, pfn) == 8);
static_assert(sizeof(DRVENABLEDATA) == 16 && offsetof(DRVENABLEDATA, c) == 4 && offsetof(DRVENABLEDATA, pdrvfn) == 8);
static_assert(sizeof(COLORINFO) == 120);
// Starting at 108, COLORINFO ends at 228, where ulDevicePelsDPI begins. The last field ends at 316
// and the pointers' 8-byte alignment rounds the size to 320.
static_assert(sizeof(GDIINFO) == 320 && offsetof(GDIINFO, ulLogPixelsX) == 40 && offsetof(GDIINFO, flTextCaps) == 48 &&
              offsetof(GDIINFO, ptlPhysOffset) == 88 && offsetof(GDIINFO, szlPhysSize) == 96 &&
              offsetof(GDIINFO, ulNumPalReg) == 104 && offsetof(GDIINFO, ciDevice) == 108 &&
              offsetof(GDIINFO, ulDevicePelsDPI) == 228 && offsetof(GDIINFO, ulHTOutputFormat) == 240 &&
              offsetof(GDIINFO, cxHTPat) == 272 && offsetof(GDIINFO, pHTPatA) == 280 &&
              offsetof(GDIINFO, flShadeBlend) == 304 && offsetof(GDIINFO, ulPhysicalPixelGamma) == 312);
static_assert(sizeof(DEVINFO) == 312 && offsetof(DEVINFO, lfDefaultFont) == 4 && offsetof(DEVINFO, lfAnsiVarFont) == 96 &&
              offsetof(DEVINFO, lfAnsiFixFont) == 188 && offsetof(DEVINFO, cFonts) == 280 &&
              offsetof(DEVINFO, iDitherFormat) == 284 && offsetof(DEVINFO, cxDither) == 288 &&
              offsetof(DEVINFO, cyDither) == 290 && offsetof(DEVINFO, hpalDefault) == 296 &&
              offsetof(DEVINFO, flGraphicsCaps2) == 304);
static_assert(sizeof(SURFOBJ) == 80 && offsetof(SURFOBJ, hsurf) == 8 && offsetof(SURFOBJ, dhpdev) == 16 &&
              offsetof(SURFOBJ, hdev) == 24 && offsetof(SURFOBJ, sizlBitmap) == 32 && offsetof(SURFOBJ, cjBits) == 40 &&
              offsetof(SURFOBJ, pvBits) == 48 && offsetof(SURFOBJ, pvScan0) == 56 && offsetof(SURFOBJ, lDelta) == 64 &&
              offsetof(SURFOBJ, iUniq) == 68 && offsetof(SURFOBJ, iBitmapFormat) == 72 &&
              offsetof(SURFOBJ, iType) == 76 && offsetof(SURFOBJ, fjBitmap) == 78);
static_assert(sizeof(CLIPOBJ) == 24 && offsetof(CLIPOBJ, rclBounds) == 4 && offsetof(CLIPOBJ, iDComplexity) == 20 &&
              offsetof(CLIPOBJ, iFComplexity) == 21 && offsetof(CLIPOBJ, iMode) == 22 && offsetof(CLIPOBJ, fjOptions) == 23);
static_assert(sizeof(ENUMRECTS) == 20 && offsetof(ENUMRECTS, arcl) == 4);
static_assert(sizeof(PATHOBJ) == 8 && offsetof(PATHOBJ, cCurves) == 4);
static_assert(sizeof(PATHDATA) == 16 && offsetof(PATHDATA, count) == 4 && offsetof(PATHDATA, pptfx) == 8);
static_assert(sizeof(LINEATTRS) == 40 && offsetof(LINEATTRS, iJoin) == 4 && offsetof(LINEATTRS, iEndCap) == 8 &&
              offsetof(LINEATTRS, elWidth) == 12 && offsetof(LINEATTRS, eMiterLimit) == 16 &&
              offsetof(LINEATTRS, cstyle) == 20 && offsetof(LINEATTRS, pstyle) == 24 &&
              offsetof(LINEATTRS, elStyleState) == 32);
static_assert(sizeof(BRUSHOBJ) == 24 && offsetof(BRUSHOBJ, pvRbrush) == 8 && offsetof(BRUSHOBJ, flColorType) == 16);
static_assert(sizeof(XLATEOBJ) == 24 && offsetof(XLATEOBJ, flXlate) == 4 && offsetof(XLATEOBJ, iSrcType) == 8 &&
              offsetof(XLATEOBJ, iDstType) == 10 && offsetof(XLATEOBJ, cEntries) == 12 &&
              offsetof(XLATEOBJ, pulXlate) == 16);
static_assert(sizeof(XFORMOBJ) == 4 && sizeof(XFORML) == 24 && sizeof(FLOATOBJ_XFORM) == 24 && sizeof(FD_XFORM) == 16);
static_assert(sizeof(FONTOBJ) == 64 && offsetof(FONTOBJ, iFace) == 4 && offsetof(FONTOBJ, cxMax) == 8 &&
              offsetof(FONTOBJ, flFontType) == 12 && offsetof(FONTOBJ, iTTUniq) == 16 && offsetof(FONTOBJ, iFile) == 24 &&
              offsetof(FONTOBJ, sizLogResPpi) == 32 && offsetof(FONTOBJ, ulStyleSize) == 40 &&
              offsetof(FONTOBJ, pvConsumer) == 48 && offsetof(FONTOBJ, pvProducer) == 56);
static_assert(sizeof(GLYPHBITS) == 20 && offsetof(GLYPHBITS, sizlBitmap) == 8 && offsetof(GLYPHBITS, aj) == 16);
static_assert(sizeof(GLYPHPOS) == 24 && offsetof(GLYPHPOS, pgdf) == 8 && offsetof(GLYPHPOS, ptl) == 16);
static_assert(sizeof(GLYPHDATA) == 64 && offsetof(GLYPHDATA, hg) == 8 && offsetof(GLYPHDATA, fxD) == 12 &&
              offsetof(GLYPHDATA, fxA) == 16 && offsetof(GLYPHDATA, fxAB) == 20 && offsetof(GLYPHDATA, fxInkTop) == 24 &&
              offsetof(GLYPHDATA, fxInkBottom) == 28 && offsetof(GLYPHDATA, rclInk) == 32 &&
              offsetof(GLYPHDATA, ptqD) == 48);
static_assert(sizeof(STROBJ) == 48 && offsetof(STROBJ, flAccel) == 4 && offsetof(STROBJ, ulCharInc) == 8 &&
              offsetof(STROBJ, rclBkGround) == 12 && offsetof(STROBJ, pgp) == 32 && offsetof(STROBJ, pwszOrg) == 40);
static_assert(sizeof(PANOSE) == 10);
// Checks nearly each offset because drivers store this block ready-made in font resources, where a
// shifted field would be misread without a compile error. PANOSE ends at 182, so Align lands at
// 184.
static_assert(sizeof(IFIMETRICS) == 192 && offsetof(IFIMETRICS, dpwszFamilyName) == 8 &&
              offsetof(IFIMETRICS, dpwszStyleName) == 12 && offsetof(IFIMETRICS, dpwszFaceName) == 16 &&
              offsetof(IFIMETRICS, dpwszUniqueName) == 20 && offsetof(IFIMETRICS, dpFontSim) == 24 &&
              offsetof(IFIMETRICS, lEmbedId) == 28 && offsetof(IFIMETRICS, lItalicAngle) == 32 &&
              offsetof(IFIMETRICS, lCharBias) == 36 && offsetof(IFIMETRICS, dpCharSets) == 40 &&
              offsetof(IFIMETRICS, jWinCharSet) == 44 && offsetof(IFIMETRICS, jWinPitchAndFamily) == 45 &&
              offsetof(IFIMETRICS, usWinWeight) == 46 && offsetof(IFIMETRICS, flInfo) == 48 &&
              offsetof(IFIMETRICS, fsSelection) == 52 && offsetof(IFIMETRICS, fsType) == 54 &&
              offsetof(IFIMETRICS, fwdUnitsPerEm) == 56 && offsetof(IFIMETRICS, fwdLowestPPEm) == 58 &&
              offsetof(IFIMETRICS, fwdWinAscender) == 60 && offsetof(IFIMETRICS, fwdWinDescender) == 62 &&
              offsetof(IFIMETRICS, fwdMacAscender) == 64 && offsetof(IFIMETRICS, fwdMacDescender) == 66 &&
              offsetof(IFIMETRICS, fwdMacLineGap) == 68 && offsetof(IFIMETRICS, fwdTypoAscender) == 70 &&
              offsetof(IFIMETRICS, fwdTypoDescender) == 72 && offsetof(IFIMETRICS, fwdTypoLineGap) == 74 &&
              offsetof(IFIMETRICS, fwdAveCharWidth) == 76 && offsetof(IFIMETRICS, fwdMaxCharInc) == 78 &&
              offsetof(IFIMETRICS, fwdCapHeight) == 80 && offsetof(IFIMETRICS, fwdXHeight) == 82 &&
              offsetof(IFIMETRICS, fwdSubscriptXSize) == 84 && offsetof(IFIMETRICS, fwdSuperscriptYOffset) == 98 &&
              offsetof(IFIMETRICS, fwdUnderscoreSize) == 100 && offsetof(IFIMETRICS, fwdUnderscorePosition) == 102 &&
              offsetof(IFIMETRICS, fwdStrikeoutSize) == 104 && offsetof(IFIMETRICS, fwdStrikeoutPosition) == 106 &&
              offsetof(IFIMETRICS, chFirstChar) == 108 && offsetof(IFIMETRICS, wcFirstChar) == 112 &&
              offsetof(IFIMETRICS, wcBreakChar) == 118 && offsetof(IFIMETRICS, ptlBaseline) == 120 &&
              offsetof(IFIMETRICS, ptlAspect) == 128 && offsetof(IFIMETRICS, ptlCaret) == 136 &&
              offsetof(IFIMETRICS, rclFontBox) == 144 && offsetof(IFIMETRICS, achVendId) == 160 &&
              offsetof(IFIMETRICS, cKerningPairs) == 164 && offsetof(IFIMETRICS, ulPanoseCulture) == 168 &&
              offsetof(IFIMETRICS, panose) == 172 && offsetof(IFIMETRICS, Align) == 184);
static_assert(sizeof(WCRUN) == 16 && offsetof(WCRUN, cGlyphs) == 2 && offsetof(WCRUN, phg) == 8);
static_assert(sizeof(FD_GLYPHSET) == 32 && offsetof(FD_GLYPHSET, flAccel) == 4 &&
              offsetof(FD_GLYPHSET, cGlyphsSupported) == 8 && offsetof(FD_GLYPHSET, cRuns) == 12 &&
              offsetof(FD_GLYPHSET, awcrun) == 16);
// Holds only 4-byte members and structures of them, so there is no padding and 124 stands without
// rounding to 8.
static_assert(sizeof(FD_DEVICEMETRICS) == 124 && offsetof(FD_DEVICEMETRICS, pteBase) == 4 &&
              offsetof(FD_DEVICEMETRICS, pteSide) == 12 && offsetof(FD_DEVICEMETRICS, lD) == 20 &&
              offsetof(FD_DEVICEMETRICS, fxMaxAscender) == 24 && offsetof(FD_DEVICEMETRICS, fxMaxDescender) == 28 &&
              offsetof(FD_DEVICEMETRICS, ptlUnderline1) == 32 && offsetof(FD_DEVICEMETRICS, ptlStrikeout) == 40 &&
              offsetof(FD_DEVICEMETRICS, ptlULThickness) == 48 && offsetof(FD_DEVICEMETRICS, ptlSOThickness) == 56 &&
              offsetof(FD_DEVICEMETRICS, cxMax) == 64 && offsetof(FD_DEVICEMETRICS, cyMax) == 68 &&
              offsetof(FD_DEVICEMETRICS, cjGlyphMax) == 72 && offsetof(FD_DEVICEMETRICS, fdxQuantized) == 76 &&
              offsetof(FD_DEVICEMETRICS, lNonLinearExtLeading) == 92 && offsetof(FD_DEVICEMETRICS, lMinA) == 108 &&
              offsetof(FD_DEVICEMETRICS, lMinD) == 116 && offsetof(FD_DEVICEMETRICS, alReserved) == 120);
static_assert(sizeof(FD_KERNINGPAIR) == 6 && offsetof(FD_KERNINGPAIR, wcSecond) == 2 &&
              offsetof(FD_KERNINGPAIR, fwdKern) == 4);
static_assert(sizeof(COLORADJUSTMENT) == 24);
static_assert(sizeof(TRIVERTEX) == 16 && offsetof(TRIVERTEX, Red) == 8 && offsetof(TRIVERTEX, Alpha) == 14);
static_assert(sizeof(BLENDOBJ) == 4);
#endif

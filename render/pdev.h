// The rendering library's record of one printer device context. Fields are
// grouped by the code that owns them; the engine never sees the layout.
#pragma once
#include "winapi.h"
#include "winddi.h"
#include "driver_devmode.h"
#include "model_records.h"
#include "overlay_entry.h"
#include "color_library.h"

// Buffer record: the spool buffer and the block buffer.
struct BufferRecord {
  BYTE *base;
  BYTE *cursor;
  DWORD count;
};

inline constexpr DWORD kPdevSignature = 0x4F4B4444;  // "QEDD"
inline constexpr DWORD kSpoolBufferSize = 4096;

// PDEV flag bits.
inline constexpr DWORD kPdevJobOpen = 0x1;
inline constexpr DWORD kPdevAbort = 0x2;
// ---- PDEV and surfaces: flag bits, job flags and owned records ----
inline constexpr DWORD kPdevHeaderWritten = 0x4;    // the job needs its trailer
inline constexpr DWORD kPdevFromReset = 0x8;
inline constexpr DWORD kPdevBanding = 0x10;         // the band surface is a banding surface
inline constexpr DWORD kPdevFirstBandPending = 0x20;
inline constexpr DWORD kPdevWatermarkDrawing = 0x80;
inline constexpr DWORD kPdevBandKept = 0x100;       // band memory handed over by a reset
inline constexpr DWORD kPdevSheetRotationKnown = 0x400;
inline constexpr DWORD kPdevNewPaper = 0x800;
inline constexpr DWORD kPdevQualityChanged = 0x1000;
inline constexpr DWORD kPdevFrameDrawing = 0x2000;
inline constexpr DWORD kPdevMergeAlternative = 0x40000;  // the next text merge control is 168
inline constexpr DWORD kJobFirstPagePending = 0x20000;

// N-up state bits.
inline constexpr DWORD kNupOn = 0x1;
inline constexpr DWORD kNupTurned = 0x2;            // rows differ from columns
inline constexpr DWORD kNupFirstLandscape = 0x4;

// The geometry fields of the current paper's row, in 1/300 inch.
struct PaperDescription {
  SHORT paperId;
  SHORT shortNameId;
  SHORT rowFlags;
  INT value136;
  SHORT width;
  SHORT length;
  SHORT portrait[4];  // printable width, printable length, left margin, top margin
  SHORT portraitCount;
  BYTE portraitBytes[8];
  SHORT landscape[4];
  SHORT landscapeCount;
  BYTE landscapeBytes[8];
};

// Band bookkeeping of the raster surface.
struct BandGeometry {
  INT areaWidth, areaHeight;    // band area (page, or whole N-up sheet)
  INT width, height;            // one band
  INT count;                    // bands tried, 1..8
  INT originX, originY;         // band origin offsets
  INT pageOriginX, pageOriginY; // page origin offsets
  INT pageWidth, pageHeight;    // page size in pixels (the drawable area)
  INT surfaceWidth, surfaceHeight;
  INT rowCount;                 // rows of one raster group when not banding
  INT reserved[2];
};

struct ThresholdMatrix {
  DWORD width;
  DWORD height;
  BYTE *levels;  // width x height levels 1..255, row by row
};

// Printer data read when the PDEV is enabled.
struct RendererPrinterData {
  DWORD banding;
  DWORD division;
  DWORD fallDownType;
  DWORD speed;
  DWORD charRotate;
};

// Geometry of a poster and the paper's built-in offsets, in pixels.
struct PosterGeometry {
  DWORD state;        // bit 0: sheets run across the turned page
  INT overlap;        // overlap in pixels
  INT totalWidth;
  INT totalHeight;
};

// Command-layer state (language and escape combining).
struct CommandState {
  INT languageMode;  // 0 PCL, 1 HP-GL/2
  INT forceResend;
  // Last value of each stateful command; see ResetCommandCaches for the
  // values that stand for "unknown".
  INT mergeControl;
  INT lineJoin, lineCap;
  DWORD penWidth;      // float bits (geometric) or integer (cosmetic)
  BYTE penWidthKind;   // 0 none sent, 1 geometric, 2 cosmetic
  FLOATL miterLimit;
  LONG *styleCopy;     // last cosmetic style array
  ULONG styleCopyCount;
  SHORT lineType;
  INT linePatternLength;  // 24.8
  SHORT lineTypeMode;
  POINTL penPosition;  // device pixels, before shift and mapping
  INT softClipWindowSet;
  INT pclPattern;
  INT sourceTransparency, patternTransparency;  // -1 unknown, 0 opaque written
  INT rasterHeight, rasterWidth;
  INT destinationHeight, destinationWidth;      // tenths of decipoints
  INT scaleX, scaleY;
  INT screenedType, screenedOption;
  INT fillType, fillOption1, fillOption2;
  INT printDirection, rotation;
  INT fontId;
  INT repeatRows;
  // Label fonts: "SB1;" written, the last SD values (symbol set, spacing,
  // pitch, height, posture, weight, typeface), the last DI.
  INT symbolBitWritten;
  INT sd[7];
  INT diRun, diRise, diRequest;
  FLOATL fontTransform[4];  // eM11, eM12, eM21, eM22 of the last text direction
  INT labelHeight;          // 24.8, current height of scaled downloaded fonts
  INT labelMode;            // 4095 unknown
  INT twoByteText;          // the job's text is two-byte
  INT outlineString;        // the current string is drawn as outlines
  INT drawOrientation;      // orientation of the page being drawn (0-3)
  INT bezierFirstPending;   // the next BZ coordinates start the command
  DWORD pathState;          // kPathPolygon, kPathInBz, kPathInPe
  // Pattern cache: the last downloaded brush id, its hatch (6 none) and colours.
  DWORD patternBrushId;
  INT patternHatch;
  INT patternColours[2];
  INT rectRotation, rectRotationRestore;  // RO around rectangle fills of blits
  INT paletteFormat;  // palette set up for raster rows: 7 three-plane CMY, 0 none
};

// Path state bits of the HP-GL/2 path writers.
inline constexpr DWORD kPathPolygon = 0x1;  // polygon mode requested ("PM0" after the first pen-up)
inline constexpr DWORD kPathInBz = 0x2;     // the last command written is BZ
inline constexpr DWORD kPathInPe = 0x4;     // a PE command is open and needs its ';'

// PCL palettes: eight palettes of 256 cached entries (0x00BBGGRR,
// 0xFFFFFFFF unknown).
struct PaletteState {
  DWORD entries[8][256];
  INT activePalette;   // -1 none
  INT foreground;      // colour of entry 1 when Esc*v1S was written, -1 unknown
  INT imagePalette;    // an 8-bit image palette was programmed
};

// Page placement and the geometry of the HP-GL/2 coordinate space; pixels
// unless stated.
struct PlacementState {
  INT bindingState;       // 1-4: edge carrying the binding margin on a front page
  INT savedBindingState;  // at the first page of the current N-up sheet
  SHORT bindingMargin;
  INT bindingOffset;
  POINTL pageOrigin;
  POINTL hpglOrigin;
  POINTL frameOrigin;     // where the picture frame in force is anchored
  INT paperOffsetUpright, paperOffsetTurned;
  INT nupOrderValue;      // 1, 2, 4, 8
  INT nupOrderKind;       // 1 portrait, 2 landscape
  BYTE currentOrientationCode, firstOrientationCode;  // bit 7 once sent
  INT pageRotation, sheetRotationBase, sideRotation;  // degrees
  INT sheetRotated;       // the page is turned on the sheet
  SIZEL pageSize;
  POINTL cellOrigin;
  SIZEL cellSize;
  SIZEL sheetLimits;
  POINTL imageShift, turnedShift, shiftCompensation, shiftOverflow;
  DWORD posterState;      // bit 0: tiles turned against the page
  POINTL pageOffset;
  POINTL pageWindowOrigin;
  SIZEL pageExtent;
  POINTL logicalPageOrigin;
  INT bookletOffsetFirst, bookletOffsetOther;  // beside the binding
  INT overlap;            // poster overlap
  INT continuationCount;  // long paper: parts already printed of the page
  INT pageParity;         // toggled at each page start: odd and even pages
};

// ---- Raster rows and images: the row encoder and the image path ----
struct RowEncoderState {
  DWORD seedRowLength;  // the seed row is cleared over this after a block flush
  BYTE *scratchRow;     // PackBits output; at least one row long
};
struct ImageRasterState {
  RECTL box;                 // image box of the current blit, source pixels
  LONG destinationWidth;     // destination size remembered for the current blit
  LONG destinationHeight;
  SURFOBJ processed;         // processed-image cache: the result's description,
  RECTL processedBox;        // the image box it covers,
  BYTE *processedBits;       // and its bits
  BYTE *rows[2];             // row buffers and PackBits output of the image
  BYTE *scratch;             // path, grown to the widest row
  DWORD rowCapacity;
};

// ---- Raster jobs: bands of a page and the colour library ----
struct ColorLibrary {
  HMODULE module;
  InitDitherModeProc initDitherMode;
  FARPROC makeDitherPatternTable;  // exported, never called
  MakeDDBitmapProc makeDDBitmap;
  FARPROC extractBlackPlane;       // exported, never called
  DWORD workSize;
  void *work;                      // the dither work area
  DitherParameters parameters;
};
struct RasterJobState {
  DWORD rowsDone;     // band position: rows of the page already sent, in 8-row groups
  DWORD rowsPending;  // rows of the current band, in 8-row groups
  POINTL bandOrigin;
  DWORD planeBytes;   // one colour plane of a band row
  BYTE *borderRows;   // 8 one-bit rows of the sheet: the N-up page borders
  BYTE *scratch;      // PackBits output of one plane
  ColorLibrary color;
};

// ---- Private escapes: job items kept for the vector job header ----
// A payload kept from an escape: a zero-filled GlobalAlloc block owned by the
// PDEV and its size as the escape keeps it: the bytes received, two more for
// the text payloads and the access code (their terminating zero bytes).
struct KeptPayload {
  BYTE *data;
  DWORD size;
};
struct JobItems {
  KeptPayload documentName;      // ANSI, DRVESC_SETDOCUMENTNAME
  KeptPayload portName;          // ANSI, DRVESC_SETPORTNAME
  KeptPayload hostAddress;       // ANSI, DRVESC_SETHOSTADDRESS
  KeptPayload macAddress;        // ANSI, DRVESC_SETMACADDRESS
  KeptPayload appName;           // ANSI, DRVESC_SETAPPNAME
  KeptPayload submitTime;        // ANSI, DRVESC_SETSUBMITTIME
  KeptPayload accessMode;        // ANSI, DRVESC_SETACCESSMODE
  KeptPayload accessCode;        // 20-byte encoded code, DRVESC_SETACCESSCODE
  KeptPayload accessControl;     // PJL block, DRVESC_SETACCESSCONTROL
  KeptPayload jobInfoCommand;    // PJL block, DRVESC_SETJOBINFOCMD
  KeptPayload userAuthTag;       // DRVESC_SETUSERAUTHTAG
  KeptPayload userAuthName;      // DRVESC_SETUSERAUTHNAME
  KeptPayload valCodeList;       // value-code list file, DRVESC_SETVALCODELIST
  KeptPayload valCodeCustom[4];  // ANSI, DRVESC_SETVALCODECUSTOM0..3
  KeptPayload valCodeFillData;   // DRVESC_SETVALCODEFILLDATA
  KeptPayload auxData;           // DRVESC_SETAUXDATA
  OSVERSIONINFOA osVersion;      // DRVESC_SETOSVERSION; zero when none was received
  WORD paperValue;               // DRVESC_SETPAPERVALUE: the paper's inch flag
};

// ---- Vector page set-up: caches of the job ----
struct PageSetupState {
  INT currentSource;        // last Esc&l#H value, -1 unknown
  INT currentMediaType;     // media type code last selected, -1 unknown
  INT orientationSent;      // this sheet's orientation escape is valid
  INT previousOrientation;  // dmOrientation of the previous page
  INT finishingEdge;        // bits 0-1 from the job header's finishing lines
  INT longPaperDirection;   // print direction of a long paper page, degrees
};

// ---- Blits: what one vector blit leaves for the next ----
struct BlitState {
  ROP4 lastRop;              // ROP4 of the last vector BitBlt
  POINTL lastInvertOrigin;   // target top-left of the last SRCINVERT BitBlt
  INT engineFallback;        // an engine call after the merge control is running
};

// ---- Printer-resident fonts and text output ----
struct FontDirectoryRecord;
struct DeviceTextState {
  FontDirectoryRecord *directoryList;  // records of the device-font list
  FontDirectoryRecord *aliasList;
  FontDirectoryRecord *activeList;     // the list face indexes refer to
  DWORD activeCount;
  DWORD directoryCount;
  DWORD aliasCount;
  DWORD trueTypeCompatibleCount;       // directory records kept for substitution only
  XFORML fontTransform;                // of the font of the last query
  IFIMETRICS *currentIfi;              // of the string being printed
  FontDirectoryRecord *currentRecord;  // selected for labels
  INT pointSize;                       // 24.8
  INT unitsPerEm;
  INT fontBoxWidth;
  ULONG lastUniq;                      // face identity of the last prepared font
  DWORD lastSubstituted;
  BOOL lastKnown;
  DWORD stringCodePage;
  INT softClipForText;
};

// ---- TrueType soft fonts: the fonts downloaded in this job ----
struct DownloadedFont;
struct SoftFontState {
  DownloadedFont *head;        // in order of creation
  DWORD slotMask;              // bit n: font id n in use
  DWORD deleteAfterString;     // the font of the current string is temporary (id 32)
};

// ---- Bitmap text: the text bitmap of the current text call ----
struct TextBitmapState {
  HBITMAP bitmap;    // top-down, 1 bpp, the device surface's size; a 1 bit is ink
  SURFOBJ *surface;  // the bitmap, locked while it exists
  BYTE *bits;        // its zeroed rows, owned by the PDEV
};

struct PDEV {
  HANDLE engineDevice;
  HANDLE surface;
  DWORD signature1;
  HANDLE printer;
  // ---- PDEV and surfaces: device, DEVMODE, model and paper ----
  HMODULE selfModule;            // this library loaded again (vector mode)
  SHORT qualityCode;             // -1 unless the print quality is a slot
  HPALETTE palette;
  PaperDescription paper;        // upright
  PaperDescription turnedPaper;  // printable size and margins exchanged
  PaperDescription savedPaper;   // the upright values as found, before turning
  SHORT printablePaperId;
  INT printableWidthMm;          // 0.01 mm
  INT printableLengthMm;
  DWORD signature2;
  DWORD flags;
  // ---- PDEV and surfaces: job, band and page state ----
  SURFOBJ *bandSurface;
  LPWSTR documentName;
  char *jobName;
  DWORD jobNameSize;
  BYTE *bandMemory;
  BandGeometry band;
  DWORD jobSheetCount;
  BYTE *rowBuffers[4];
  DWORD jobFlags;
  const BYTE *ditherBlock;       // halftone block in the model cache
  ThresholdMatrix threshold;
  WCHAR defaultFont[33];
  DWORD defaultFontBytes;
  RendererPrinterData printerData;
  DWORD copies;
  DWORD deviceFontCount;         // device fonts offered to GDI
  struct DeviceFontList *deviceFonts;
  void *fontSubstitutions;
  DWORD fontSubstitutionRows;
  LPWSTR outputFile;
  DWORD outputFileSize;
  BYTE *caucpnt;
  DWORD caucpntSize;
  BYTE *caucpnv;
  DWORD caucpnvSize;
  DWORD a3Printer;
  DWORD true1200;
  DWORD japan;
  DWORD envMode;
  DWORD envelopeTurned;
  INT physicalPageWidth;
  INT physicalPageHeight;
  DWORD nextBrushId;
  HMODULE imageLibrary;
  void *imageEntry;
  void *imageWork;
  DWORD pagesOnLongPaperSheet;
  BYTE *scratch;                 // 4-byte scratch block
  PosterGeometry poster;
  INT paperOffsetX, paperOffsetY;   // built-in paper offsets, pixels
  // DEVMODE printable size less the paper row's (long and custom paper), 1/300 inch.
  INT longPaperDeltaWidth, longPaperDeltaLength;
  INT unscaledWidth, unscaledHeight;              // drawable area without the engine's scaling
  INT sheetWidth, sheetHeight;                    // N-up sheet, pixels
  INT bindingOffset;
  INT bookletOffsetX, bookletOffsetY;
  BufferRecord spool;
  BufferRecord block;
  CommandState commands;
  char escapePrefix[8];  // last PCL escape prefix written, NUL-terminated
  DWORD lastEscapeFinal;

  // Fields of the PDEV proper that the command layer and page placement read.
  qxpt::DriverDevMode devmode;
  qxpt::ModelRecord *model;  // this PDEV's own copy of the cached record (modelRecord)
  // The model's record as the cache held it when the PDEV was made, with the
  // finisher bit of this PDEV's DEVMODE: the cached record every job shares
  // is not changed by one job's options.
  qxpt::ModelRecord modelRecord;
  SHORT resolution;
  SHORT paperRowFlags;     // flags of the current paper row
  DWORD pageCounter;       // sheets sent in this job
  DWORD landscape;         // the page (after N-up turning) is landscape
  DWORD sheetPosition;     // pages placed on the current sheet
  DWORD nupState;          // bit 0 N-up, bit 1 sheet turned, bit 2 first page landscape
  INT firstPageOrientation;
  DWORD printableArea[2];  // height, width in device pixels, paper upright
  DWORD savedPrintableArea[2];
  SHORT scale;             // per mille
  DWORD longPaperJob;
  DWORD overlayCount;
  qxpt::OverlayEntry overlays[4];

  PaletteState palettes;
  PlacementState placement;
  // Private escapes and the vector page set-up.
  JobItems jobItems;
  PageSetupState pageSetup;
  // Raster rows and images.
  RowEncoderState rowEncoder;
  ImageRasterState image;
  // Blits of vector pages.
  BlitState blits;
  // The job id kept by the first StartDoc.
  DWORD jobId;
  // Printer-resident fonts and text output.
  DeviceTextState text;
  // Raster jobs.
  RasterJobState raster;
  // TrueType fonts downloaded as PCL soft fonts.
  SoftFontState softFonts;
  // Bitmap text.
  TextBitmapState textBitmap;
  // Last error of the spool write that aborted the job.
  DWORD abortError;
};

// The PDEV's DEVMODE copy, public and private parts.
inline const qxpt::DevModePrivate &Priv(const PDEV *pdev) { return pdev->devmode.priv; }
inline const DEVMODEW &Pub(const PDEV *pdev) { return pdev->devmode.pub; }

// A PDEV is valid when both signatures are in place.
inline BOOL IsValidPdev(const PDEV *pdev) {
  return pdev && pdev->signature1 == kPdevSignature && pdev->signature2 == kPdevSignature;
}

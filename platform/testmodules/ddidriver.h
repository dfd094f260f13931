// Settings and call log of the recording test printer driver (qxddidrv).
#pragma once
#include "winddi.h"

struct TestDrvConfig {
  bool vector = false;       // device surface (the driver draws) or a 24-bit bitmap
  FLONG hooks = 0;           // HOOK_* the surface is associated with
  LONG width = 200, height = 120;
  LONG bands = 1;            // raster: bands per page; more than 1 marks a banding surface
  FLONG gcaps = GCAPS_BEZIERS | GCAPS_ALTERNATEFILL | GCAPS_WINDINGFILL | GCAPS_GEOMETRICWIDE;
  ULONGLONG refuse = 0;      // bit per INDEX_Drv*: the entry answers FALSE (DrvEndDoc, DrvSendPage: ERROR_DISK_FULL)
  ULONG fonts = 0;           // device fonts offered in DEVINFO
  bool failPdev = false;
  ULONG devmodeFlags = 0;    // answer of the private escape 11038
  ULONG stampWord = 0;       // answer of the private escape 11045 when it has an output
};

// Exports of the driver: the configuration for the next PDEV, and the log of
// every DDI call, one line each.
using TestDrvConfigureFn = void (*)(const TestDrvConfig *);
using TestDrvLogFn = const char *(*)();
using TestDrvClearFn = void (*)();
// Every DrvEscape of a private code (from 10000), one line each:
// "<code> <input bytes in hex>" (input size bytes; "-" for none). The
// driver answers 11023 with the job id of DrvStartDoc, 11037 with 1 while a
// job is open, 11038 and 11045 (with an output) from the configuration.
using TestDrvEscapesFn = const char *(*)();
// The DEVMODE the last DrvEnablePDEV received (dmSize + dmDriverExtra bytes).
using TestDrvLastDevmodeFn = const BYTE *(*)(DWORD *size);
// The shadow bitmap of the vector device surface (what the page shows).
using TestDrvShadowFn = SURFOBJ *(*)();

// The user-interface library of the test driver (qxddiui): what its
// DrvDocumentEvent does besides logging each event.
struct TestUiConfig {
  int failEvent = 0;              // the event (DOCUMENTEVENT_*) answered -1
  DWORD failError = 0;            // the last error it leaves (0: none)
  int resetAt = 0;                // ResetDCW(hdc, its DEVMODE) once from inside this event
  int abortAt = 0;                // AbortDoc(hdc) from inside this event
  bool drawAtEndPage = false;     // a rectangle and a private escape from inside ENDPAGE
  const WCHAR *rename = nullptr;  // STARTDOC renames the document; STARTDOCPOST puts the name back
  bool giveDevmode = true;        // CREATEDCPRE and RESETDCPRE answer a DEVMODE of the library
};
using TestUiConfigureFn = void (*)(const TestUiConfig *);
// Where the library's log lines go (the driver's TestDrvNote, so that one
// log holds both libraries' calls in order).
using TestUiSinkFn = void (*)(void (*)(const char *));
using TestDrvNoteFn = void (*)(const char *);

// What the last DrvTextOut received, read while its objects lived.
struct TestDrvText {
  ULONG glyphs = 0;
  FLONG accel = 0;           // the string's flAccel
  FLONG fontType = 0;
  ULONG xformKind = 0;       // XFORMOBJ_iGetXform of the font's transform
  XFORML xform{};
  POINTL first{}, last{};    // first and last glyph positions
  RECTL box{};               // the string's rclBkGround
  bool opaque = false;       // a prclOpaque came
  RECTL opaqueRect{};
  // TrueType: the first glyph's bits and outline, the face's glyph count and
  // IFIMETRICS.
  BYTE bits[8192]{};         // GLYPHBITS, whole
  ULONG bitsSize = 0;
  POINTFIX outline[1024]{};  // the outline's points, figure after figure
  ULONG outlinePoints = 0;
  ULONG allGlyphs = 0;
  POINTL ifiBaseline{};
  FWORD ifiUnitsPerEm = 0;
};
using TestDrvLastTextFn = const TestDrvText *(*)();

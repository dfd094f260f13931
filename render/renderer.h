// Internal interfaces of the rendering library shared between its files.
#pragma once
#include "entry_guard.h"
#include "page_placement.h"
#include "renderer_model.h"
#include "pdev.h"

// Output mode of a PDEV: 0 vector, any other value raster.
inline bool IsRasterPdev(const PDEV *pdev) { return pdev->devmode.priv.outputMode != 0; }

// ---- PDEV (pdev.cpp) ----
PDEV *DoEnablePDEV(DEVMODEW *devMode, LPWSTR deviceName, ULONG patternCount, HSURF *patterns, ULONG gdiInfoSize,
                   ULONG *gdiInfo, ULONG devInfoSize, DEVINFO *devInfo, HDEV hdev, LPWSTR device, HANDLE printer);
BOOL InitPdev(PDEV *pdev, const DEVMODEW *devMode, LPCWSTR model);
void FreePdev(PDEV *pdev);
void FreeDownloadedFonts(PDEV *pdev);
void DisablePdevBody(PDEV *pdev);
// Frees the job buffers and document name a job left behind.
void FreeJobBuffers(PDEV *pdev);
// The PDEV of an entry's dhpdev, or NULL when either signature is wrong.
PDEV *PdevFrom(DHPDEV dhpdev);
// Process-wide glyph set of code points 0..255, built by DrvEnableDriver.
FD_GLYPHSET *DefaultGlyphSet();
// The module handle DllMain received, and the OS version record it filled.
HMODULE RendererModule();
void SetRendererModule(HMODULE module);
// A library from the folder of a module (the renderer's own: its driver
// folder) and from nowhere else; none when it cannot be loaded there.
HMODULE LoadBesideModule(HMODULE self, LPCWSTR fileName);
const OSVERSIONINFOW &RendererOsVersion();
// Runs an entry's body under the exception guard: a caught exception is
// reported under the event source "QXPT_UM" and the failure result returned.
template <class Result, class Body> Result RunRendererGuarded(WORD category, SHORT id, Result failure, Body body) {
  return qxpt::RunGuardedFrom(TEXT("QXPT_UM"), RendererModule(), category, id, failure, body);
}

// ---- surfaces and resets (surfaces.cpp) ----
HSURF VectorEnableSurface(PDEV *pdev);
HSURF RasterEnableSurface(PDEV *pdev);
// The band memory, shrinking the band over up to 8 tries; FALSE without memory.
BOOL AllocateBandMemory(PDEV *pdev);
void RasterDisableSurface(PDEV *pdev);
void VectorDisableSurface(PDEV *pdev);
BOOL VectorResetPDEV(PDEV *oldPdev, PDEV *newPdev);
BOOL RasterResetPDEV(PDEV *oldPdev, PDEV *newPdev);

// ---- page geometry and device capabilities (geometry.cpp) ----
BOOL SetupPageGeometry(PDEV *pdev);
void TurnPageGeometry(PDEV *pdev);
void FillGdiInfo(PDEV *pdev, GDIINFO *gdi, const PaperDescription *paper, BOOL scaled);
void FillRasterGdiInfo(PDEV *pdev, ULONG size, ULONG *buffer);
void FillVectorGdiInfo(PDEV *pdev, ULONG size, ULONG *buffer);
BOOL FillRasterDevInfo(PDEV *pdev, ULONG size, DEVINFO *buffer);
BOOL FillVectorDevInfo(PDEV *pdev, ULONG size, DEVINFO *buffer);

// ---- halftone (halftone.cpp) ----
BOOL PrepareThresholdMatrix(PDEV *pdev);
BOOL MapThresholdMatrix(int a, int b, const BYTE *curve, const SIZEL *sourceSize, const BYTE *source,
                        const SIZEL *targetSize, BYTE *target, int reverse, int orientation);
ULONG DitherColorBody(PDEV *pdev, ULONG mode, ULONG rgb, ULONG *pattern);
INT HalvePattern(INT width, BYTE *pattern, INT unused, INT height, INT *newRowBytes);
void FreeThresholdMatrix(PDEV *pdev);

// ---- printer data (printer_data.cpp) ----
void ReadRendererPrinterData(PDEV *pdev);

// ---- private escapes (escapes.cpp) ----
// Frees every payload the escapes kept.
void FreeEscapePayloads(PDEV *pdev);
// A reset hands the job items of a vector job to the new PDEV.
void MoveEscapePayloads(PDEV *from, PDEV *to);

// ---- bitmap text (bitmap_text.cpp) ----
// Unlocks and deletes the text bitmap of bitmap text and frees its memory.
BOOL FreeTextBitmap(PDEV *pdev);

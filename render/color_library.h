// The colour library QELCOLOR.DLL as raster mode calls it: the exports'
// signatures and the parameter block of its dither set-up.
#pragma once
#include "winapi.h"

// Parameter block of InitDitherMode, filled by the renderer.
struct DitherParameters {
  WORD size;        // bytes of this block
  WORD colourMode;  // 1 colour, 8 grey
  WORD resolution;  // dots per inch
  WORD planes;      // 3: cyan, magenta, yellow
  WORD reserved[10];
};
static_assert(sizeof(DitherParameters) == 28);

// NULL work area: the work-area size in bytes; else prepares the work area.
typedef DWORD(WINAPI *InitDitherModeProc)(void *work, const DitherParameters *parameters);
// Separates one source row into three 1-bit planes, most significant bit
// first; a set bit lays the plane's colorant. The planes are passed third
// (yellow), second (magenta), first (cyan).
typedef BOOL(WINAPI *MakeDDBitmapProc)(BYTE *third, BYTE *second, BYTE *first, DWORD, DWORD, DWORD,
                                        const BYTE *source, DWORD, DWORD width, DWORD bitsPerPixel, DWORD, DWORD,
                                        void *work);

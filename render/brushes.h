// Realized brushes and PCL user-defined patterns: a GDI brush's pattern,
// mask and palette kept with the BRUSHOBJ, and their download as pattern 256
// drawn with two pen colours.
#pragma once
#include "pdev.h"

// The realization of a brush: a header and, in one block behind it, the
// pattern rows, the palette (0x00BBGGRR) and the mask rows. The surface
// pointers only tell whether a pattern and a mask were given; they are not
// valid after the realization.
struct RealizedBrush {
  BRUSHOBJ *brush;
  SURFOBJ *target;
  SURFOBJ *pattern;
  SURFOBJ *mask;
  ULONG hatch;           // below 6 a standard hatch
  DWORD brushId;         // 0 without a PDEV or without a pattern
  DWORD patternRowBytes; // 32-bit aligned, replicated width
  LONG patternWidth;     // pixels after replication
  LONG patternHeight;
  ULONG patternFormat;   // BMF_1BPP, BMF_4BPP, BMF_8BPP or BMF_24BPP
  ULONG bitmapFlags;     // the pattern's fjBitmap with BMF_TOPDOWN
  DWORD maskRowBytes;
  LONG maskWidth, maskHeight;  // pixels after replication
  DWORD paletteCount;
  DWORD paletteOffset;   // from the start of the record
  DWORD maskOffset;

  const BYTE *Bits() const { return reinterpret_cast<const BYTE *>(this + 1); }
  const DWORD *Palette() const {
    return reinterpret_cast<const DWORD *>(reinterpret_cast<const BYTE *>(this) + paletteOffset);
  }
  const BYTE *MaskBits() const { return reinterpret_cast<const BYTE *>(this) + maskOffset; }
  // Pattern, width and height all present.
  bool HasPattern() const { return pattern && patternWidth && patternHeight; }
};

inline constexpr DWORD kPatternPieceBytes = 32755;
inline constexpr INT kUserPatternId = 256;

// A brush's realization stored with the BRUSHOBJ; 0 on failure.
ULONG_PTR DoRealizeBrush(BRUSHOBJ *brush, SURFOBJ *target, SURFOBJ *pattern, SURFOBJ *mask, XLATEOBJ *xlate,
                         ULONG hatch, ULONG mode);
// The realization of a brush, realized on demand for a pattern brush; NULL
// for a solid brush without one.
RealizedBrush *BrushRealization(BRUSHOBJ *brush);
// A pattern too large for an HP-GL/2 fill (more than 32,755 bytes at 3 bytes
// per pixel).
bool IsOversizedPattern(const RealizedBrush *brush);
// TRUE when the pattern has two distinct colours: out[0] the larger, out[1]
// the smaller (-1 when there is only one).
BOOL FindTwoColors(const RealizedBrush *brush, INT out[2]);
// Pen colours and, unless the cache has it, the pattern as pattern 256.
BOOL DownloadBrushPattern(PDEV *pdev, const RealizedBrush *brush, BOOL useMask, BOOL twoColour);
// Esc*c<n + 12>W with the format-21 header and n bytes of a one-bit pattern;
// hatch patterns are halved first above 300 dpi.
BOOL WritePatternData(PDEV *pdev, const RealizedBrush *brush, BYTE *bits, INT width, INT height, DWORD bytes,
                      INT continuation);
BOOL SelectPatternId(PDEV *pdev, INT id);
DWORD LeastCommonMultiple(DWORD a, DWORD b);

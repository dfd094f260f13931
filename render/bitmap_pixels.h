// Pixels of engine bitmaps: bits per pixel of a bitmap format and one pixel's
// value read from a row.
#pragma once
#include "pdev.h"

// 1, 4, 8, 16, 24 or 32; 0 for any other format.
inline int FormatBits(ULONG format) {
  switch (format) {
  case BMF_1BPP: return 1;
  case BMF_4BPP: return 4;
  case BMF_8BPP: return 8;
  case BMF_16BPP: return 16;
  case BMF_24BPP: return 24;
  case BMF_32BPP: return 32;
  default: return 0;
  }
}

// Pixel x of a row (high bit or nibble first; multi-byte pixels low byte
// first).
inline ULONG ReadBitmapPixel(const BYTE *line, LONG x, int bpp) {
  switch (bpp) {
  case 1: return (line[x >> 3] >> (7 - (x & 7))) & 1;
  case 4: return (line[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF;
  case 8: return line[x];
  case 16: return line[2 * x] | ULONG(line[2 * x + 1]) << 8;
  case 24: return line[3 * x] | ULONG(line[3 * x + 1]) << 8 | ULONG(line[3 * x + 2]) << 16;
  default: return line[4 * x] | ULONG(line[4 * x + 1]) << 8 | ULONG(line[4 * x + 2]) << 16 | ULONG(line[4 * x + 3]) << 24;
  }
}

// n (1 to 8) pixels of a 1-bpp row of lineBytes bytes from pixel x (x >= 0)
// on, the first in the highest of the n low bits; pixels past the row's end
// read as 0.
inline BYTE ReadBitRun(const BYTE *line, SIZE_T lineBytes, LONGLONG x, int n) {
  const SIZE_T at = SIZE_T(x >> 3);
  const UINT window = (at < lineBytes ? UINT(line[at]) << 8 : 0u) | (at + 1 < lineBytes ? line[at + 1] : 0u);
  return BYTE((window >> (16 - (x & 7) - n)) & ((1u << n) - 1));
}

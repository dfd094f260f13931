// PCL raster rows as items of compression method 5 (adaptive): the PackBits,
// PackBits-on-pixels and delta-row encoders, and the row encoder that keeps
// the shortest of them in the PDEV's block buffer.
#pragma once
#include "pdev.h"

// Items of the block buffer: {method, length or count high byte, low byte}.
inline constexpr BYTE kRowUnencoded = 0;
inline constexpr BYTE kRowPackBits = 2;
inline constexpr BYTE kRowDelta = 3;
inline constexpr BYTE kRowRepeat = 5;
inline constexpr DWORD kRowItemHeader = 3;
// The block goes out as one transfer once it holds more than this.
inline constexpr DWORD kBlockFlushThreshold = 15360;

// TIFF PackBits of n bytes into output (room for n bytes); the output length,
// or -1 when it would not be shorter than n. A row ending in a literal gets
// the two bytes 0xFF 0x00 behind it.
INT PackBitsEncode(DWORD length, const BYTE *data, BYTE *output);
// The same on 3-byte pixels: counts count pixels, every pixel is written as
// its 3 bytes. A length that is not a whole number of pixels gives -1.
INT PackBitsEncodePixels(DWORD length, const BYTE *data, BYTE *output);
// Delta row (method 3) of row against seed into output (room for n - 1
// bytes); 0 when the row equals the seed, -1 when the output would reach
// n - 1 bytes.
INT DeltaRowEncode(DWORD length, const BYTE *row, const BYTE *seed, BYTE *output);

// Appends row (1 or more bytes) to the block buffer as the shortest item, or
// counts it as a repeat when it equals seed. A block past the flush threshold
// is sent first and seed is then cleared over the seed-row length, so the row
// is encoded against zeros. The caller makes row the next seed. plane is not
// used; bitsPerPixel of the source chooses PackBits on pixels for 16-32 bits
// when the detail flags ask for TIFF runs. FALSE, with the last error of the
// lost write, when the block sent first did not reach the spooler (the row is
// then not added). The block buffer must have room for
// kBlockFlushThreshold + 2 x kRowItemHeader + length bytes.
BOOL EncodeAdaptiveRow(const BYTE *row, DWORD length, BYTE *seed, PDEV *pdev, BOOL plane, INT bitsPerPixel);

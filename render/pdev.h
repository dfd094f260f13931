// The rendering library's record of one printer device context. Fields are
// grouped by the code that owns them; the engine never sees the layout.
#pragma once
#include "winapi.h"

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

// Command-layer state (language and escape combining).
struct CommandState {
  INT languageMode;  // 0 PCL, 1 HP-GL/2
  INT forceResend;
};

struct PDEV {
  HANDLE engineDevice;
  HANDLE surface;
  DWORD signature1;
  HANDLE printer;
  DWORD signature2;
  DWORD flags;
  BufferRecord spool;
  BufferRecord block;
  CommandState commands;
  char escapePrefix[8];  // last PCL escape prefix written, NUL-terminated
  DWORD lastEscapeFinal;
};

// A PDEV is valid when both signatures are in place.
inline BOOL IsValidPdev(const PDEV *pdev) {
  return pdev && pdev->signature1 == kPdevSignature && pdev->signature2 == kPdevSignature;
}

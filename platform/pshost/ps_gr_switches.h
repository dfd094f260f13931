// Test controls of the PostScript driver host's graphics module, exported by
// it and looked up by tests with GetProcAddress.
#pragma once
#include "winapi.h"

namespace pshost {
struct Switches2 {
  DWORD flushSize = 4096;        // 0: each piece at once; n: pieces joined and cut at n bytes
  BOOL recordPluginWrites = FALSE;  // keep every byte handed to the plug-in's WritePrinter
};
} // namespace pshost

// PsHostGrConfigure(flushSize, record): sets the switches.
typedef void (*PsHostGrConfigureFn)(DWORD flushSize, BOOL recordPluginWrites);
// PsHostGrCoreLog(): the entries the core ran since the last clear, one name a line.
typedef const char *(*PsHostGrCoreLogFn)();
typedef void (*PsHostGrClearFn)();
// PsHostGrPluginBytes(size): the bytes handed to the plug-in's WritePrinter.
typedef const BYTE *(*PsHostGrPluginBytesFn)(DWORD *size);
// PsHostGrPieces(count): the sizes of the flushes of the last PDEV.
typedef const DWORD *(*PsHostGrPiecesFn)(DWORD *count);

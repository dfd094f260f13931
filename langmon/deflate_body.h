// Deflated job body: after the filter announcement the rest of the job is
// cut into input blocks, each compressed on its own into one zlib stream
// and framed as a block-stream chunk; the end chunk and a UEL close it.
#pragma once
#include "job_state.h"
#include "zlib_api.h"

namespace qxlmon {

inline constexpr DWORD kDefaultLevel = 6;
inline constexpr DWORD kDefaultBlockSize = 64; // units of 1024 bytes
inline constexpr DWORD kMaxBlockSize = 64;     // a stored block stays within a chunk's payload limit
inline constexpr WORD kBlockStored = 0x0000;
inline constexpr WORD kBlockDeflated = 0x0001;
inline constexpr WORD kBlockEnd = 0x0001;

struct DeflateState {
  INT level;
  INT blockSize;
  INT mode;
  BYTE *inStart, *inEnd, *inFill;
  BYTE *outStart, *outEnd, *outWriteEnd, *outRead;
  HMODULE zlib;
  PFN_deflateInit_ deflateInit;
  PFN_deflate deflate;
  PFN_deflateEnd deflateEnd;
};

// The compression comment's text after "@PJL COMMENT" and its blanks: true
// when the job now has a DeflateState with zlib bound.
bool ParseFlateOptions(PortJob *job, const BYTE *text, DWORD length);
bool AllocateBlockBuffers(DeflateState *state);
void DeflateBlock(DeflateState *state);
BodyPass FeedBlock(PortState *port, PortJob *job, const BYTE *bytes, DWORD count);
// Writes the last block, the end block and the UEL; false when they could
// not all go (the job is being deleted or the port stopped taking bytes).
bool FinishBody(PortState *port, PortJob *job);
void FreeDeflateState(PortJob *job);

} // namespace qxlmon

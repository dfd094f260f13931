// Deflated job body: input blocks, one zlib stream per block, framed blocks
// written through the port, and the end of the body.
#include "deflate_body.h"
#include "block_stream.h"
#include "monitor.h"
#include "pjl_text.h"
#include "port_io.h"
#include "system_modules.h"
#include <algorithm>
#include <cstring>

namespace qxlmon {

namespace {

// Bytes built but not yet taken by the port; 0 for an empty block.
DWORD Pending(const DeflateState *s) { return DWORD(s->outWriteEnd - s->outRead); }

void EmptyOutput(DeflateState *s) { s->outWriteEnd = s->outRead = s->outStart; }

// Writes what the output block still holds; true when all of it went.
bool WritePendingBlock(PortState *port, DeflateState *s, bool *failed) {
  *failed = false;
  if (!Pending(s)) return true;
  DWORD wrote = 0;
  *failed = !WriteToPort(port, s->outRead, Pending(s), &wrote);
  // Applied even when the write failed, so bytes the port did take are not sent twice.
  s->outRead += wrote;
  if (Pending(s)) return false;
  EmptyOutput(s);
  return true;
}

// Writes the output block until it is empty; false when the job is being
// deleted or the port took nothing for the job's retry limit.
bool DrainOutput(PortState *port, PortJob *job) {
  // The flag is not looked at: a failed write is retried after a pause like a short one.
  bool failed = false;
  while (!WritePendingBlock(port, job->deflate, &failed)) {
    if (JobDeleting(job) || RetryLimitPassed(port)) return false;
    Sleep(kRetryPauseMs);
  }
  return true;
}

} // namespace

// The new state is built aside and replaces the job's only once zlib is bound, so a failure leaves
// job->deflate as it was. The block buffers are still missing afterwards; AllocateBlockBuffers
// must follow.
bool ParseFlateOptions(PortJob *job, const BYTE *text, DWORD length) {
  if (!StartsWith(text, length, "COMPRESSION:FLATE")) return false;
  size_t at = SkipBlanks(text, length, 17);
  auto *state = static_cast<DeflateState *>(HeapZeroAlloc(sizeof(DeflateState)));
  if (!state) return false;
  state->zlib = qxpt::LoadSystemModule(TEXT("qxzlib.dll"));
  if (state->zlib) {
    state->deflateInit = reinterpret_cast<PFN_deflateInit_>(reinterpret_cast<void *>(GetProcAddress(state->zlib, "deflateInit_")));
    state->deflate = reinterpret_cast<PFN_deflate>(reinterpret_cast<void *>(GetProcAddress(state->zlib, "deflate")));
    state->deflateEnd = reinterpret_cast<PFN_deflateEnd>(reinterpret_cast<void *>(GetProcAddress(state->zlib, "deflateEnd")));
  }
  // Relies on the zeroed allocation: without the library all three pointers are still null.
  if (!state->deflateInit || !state->deflate || !state->deflateEnd) {
    if (state->zlib) FreeLibrary(state->zlib);
    HeapRelease(state);
    return false;
  }
  state->mode = 1;
  state->level = kDefaultLevel;
  state->blockSize = kDefaultBlockSize;
  // Options may come in any order, and unknown bytes are stepped over singly. "LEVEL:0
  // BLOCKSIZE:128" leaves the level at 6, as 0 is out of range, and cuts the size to 64.
  while (at < length) {
    if (length - at >= 7 && StartsWith(text + at, length - at, "LEVEL:")) {
      at += 6;
      DWORD level = ReadDecimal(text, length, at);
      if (level >= 1 && level <= 9) state->level = INT(level);
    } else if (length - at >= 10 && StartsWith(text + at, length - at, "BLOCKSIZE:")) {
      at += 10;
      DWORD size = ReadDecimal(text, length, at);
      if (size) state->blockSize = INT(std::min(size, kMaxBlockSize));
    } else {
      ++at;
    }
    at = SkipBlanks(text, length, at);
  }
  FreeDeflateState(job);
  job->deflate = state;
  return true;
}

// Needs a blockSize of 1 to 64, as ParseFlateOptions leaves it. The input block is a chunk header
// shorter than blockSize * 1024, so a stored block with its header still fits that size.
bool AllocateBlockBuffers(DeflateState *s) {
  DWORD bytes = DWORD(s->blockSize) * 1024;
  s->inStart = static_cast<BYTE *>(HeapZeroAlloc(bytes - qxblock::kChunkHeaderSize));
  if (!s->inStart) return false;
  // The 17 extra bytes give FinishBody room to append the end chunk and the UEL behind the last
  // block.
  s->outStart = static_cast<BYTE *>(HeapZeroAlloc(bytes + 17));
  if (!s->outStart) {
    HeapRelease(s->inStart);
    // Cleared so that FreeDeflateState does not release it again.
    s->inStart = nullptr;
    return false;
  }
  s->inEnd = s->inStart + bytes - qxblock::kChunkHeaderSize;
  s->inFill = s->inStart;
  s->outEnd = s->outStart + bytes + 17;
  EmptyOutput(s);
  return true;
}

// Overwrites the output block, so that must have been drained first; resetting inFill is left to
// the caller.
void DeflateBlock(DeflateState *s) {
  DWORD n = DWORD(s->inFill - s->inStart);
  BYTE *payload = s->outStart + qxblock::kChunkHeaderSize;
  ZStream stream{};
  INT init = s->deflateInit(&stream, s->level, kZlibVersion, INT(sizeof stream));
  INT result = -1, end = -1;
  if (init == kZOk) {
    stream.next_in = s->inStart;
    stream.avail_in = n;
    stream.next_out = payload;
    // Output is limited to the input's size: if 1000 bytes do not fit into 1000 deflated, the
    // stream cannot end and the block is stored instead.
    stream.avail_out = n;
    result = s->deflate(&stream, kZFinish);
    end = s->deflateEnd(&stream);
  }
  DWORD type = kBlockDeflated, length = DWORD(stream.total_out);
  if (init != kZOk || result != kZStreamEnd || end != kZOk || length > n) {
    type = kBlockStored;
    length = n;
    std::memcpy(payload, s->inStart, n);
  }
  qxblock::WriteChunkHeader(type, length, s->outStart);
  s->outWriteEnd = payload + length;
  s->outRead = s->outStart;
}

BodyPass FeedBlock(PortState *port, PortJob *job, const BYTE *bytes, DWORD count) {
  DeflateState *s = job->deflate;
  bool failed = false;
  // A block the port has not taken yet goes first; while it is not all gone
  // nothing more is taken.
  if (!WritePendingBlock(port, s, &failed)) return {0, true, failed};
  DWORD room = DWORD(s->inEnd - s->inFill);
  // Strictly less: input that exactly fills the block is sent at once, so there is room for at
  // least one byte on the next call.
  if (count < room) {
    std::memcpy(s->inFill, bytes, count);
    s->inFill += count;
    return {count, false, false};
  }
  // Takes only what fits; the caller must offer the remaining count - room bytes again.
  std::memcpy(s->inFill, bytes, room);
  s->inFill = s->inEnd;
  DeflateBlock(s);
  s->inFill = s->inStart;
  // The block is owed to the port now; what it does not take waits.
  bool all = WritePendingBlock(port, s, &failed);
  // A failure is not reported here because the input was taken; the next call meets it when it
  // retries the pending block.
  return {room, !all, false};
}

bool FinishBody(PortState *port, PortJob *job) {
  DeflateState *s = job->deflate;
  if (!s || !s->outStart) return true;
  // Must come before DeflateBlock, which builds at the start of the same buffer.
  if (!DrainOutput(port, job)) return false;
  if (s->inFill > s->inStart) {
    DeflateBlock(s);
    s->inFill = s->inStart;
  }
  // The type value equals that of a deflated block; the zero length sets the end chunk apart.
  qxblock::WriteChunkHeader(kBlockEnd, 0, s->outWriteEnd);
  s->outWriteEnd += qxblock::kChunkHeaderSize;
  std::memcpy(s->outWriteEnd, kUel, sizeof kUel);
  s->outWriteEnd += sizeof kUel;
  return DrainOutput(port, job);
}

// Clears job->deflate, so a second call does nothing.
void FreeDeflateState(PortJob *job) {
  DeflateState *s = job->deflate;
  if (!s) return;
  HeapRelease(s->inStart);
  HeapRelease(s->outStart);
  if (s->zlib) FreeLibrary(s->zlib);
  HeapRelease(s);
  job->deflate = nullptr;
}

} // namespace qxlmon

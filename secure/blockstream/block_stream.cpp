/*
 * Frames bytes into chunks inside one growable buffer. Write leaves room for a header at the front
 * of a chunk, copies payload behind it and fills the header in once the chunk is full; Flush does
 * so for a shorter last one. Both hand out a pointer into the buffer, not a copy, and the next
 * call moves the unfinished rest to the front over what was handed out.
 */
#include "block_stream.h"

#include <cstdint>
#include <cstring>

namespace qxblock {

INT WriteChunkHeader(DWORD type, DWORD length, BYTE *destination) {
  if (!destination) return -1;
  destination[0] = 0x00;
  destination[1] = BYTE(kChunkHeaderSize);
  destination[2] = BYTE(type >> 8);
  destination[3] = BYTE(type);
  destination[4] = BYTE(length >> 24);
  destination[5] = BYTE(length >> 16);
  destination[6] = BYTE(length >> 8);
  destination[7] = BYTE(length);
  return 0;
}

StreamStage::~StreamStage() {
  if (buffer_) HeapFree(GetProcessHeap(), 0, buffer_);
}

BYTE *StreamStage::Reserve(DWORD n) {
  if (n == 0) n = 1;
  if (buffer_ && capacity_ >= n) return buffer_;
  uint64_t size = n;
  if (buffer_) {
    size = capacity_;
    while (size < n) size *= 2;
    // Doubling can pass 32 bits, which capacity_ could not hold; the exact request then has to do.
    if (size > UINT32_MAX) size = n;
  }
  BYTE *grown = static_cast<BYTE *>(HeapAlloc(GetProcessHeap(), 0, SIZE_T(size)));
  if (!grown) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (buffer_) {
    std::memcpy(grown, buffer_, capacity_);
    HeapFree(GetProcessHeap(), 0, buffer_);
  }
  buffer_ = grown;
  capacity_ = DWORD(size);
  return buffer_;
}

void ChunkWriter::DropHandedOut() {
  if (handedOut_ == 0) return;
  if (filled_) std::memmove(buffer_, buffer_ + handedOut_, filled_);
  handedOut_ = 0;
}

INT ChunkWriter::Start(BYTE **out, DWORD *count) {
  filled_ = 0;
  handedOut_ = 0;
  *out = buffer_;
  *count = 0;
  return Reserve(maxPayload_ + 16) ? 0 : -1;
}

INT ChunkWriter::Write(const BYTE *data, DWORD length, BYTE **out, DWORD *count) {
  DropHandedOut();
  INT rc = 0;
  DWORD pos = 0;  // start of the chunk being filled
  while (length > 0) {
    uint64_t end64 = uint64_t(pos) + kChunkHeaderSize + maxPayload_;
    if (end64 > UINT32_MAX || !Reserve(DWORD(end64))) {
      rc = -1;
      break;
    }
    DWORD end = DWORD(end64);
    // Header room is taken only when a byte arrives, so input ending on a chunk boundary leaves
    // nothing for Flush.
    if (filled_ == pos) filled_ = pos + kChunkHeaderSize;
    DWORD take = end - filled_ < length ? end - filled_ : length;
    std::memcpy(buffer_ + filled_, data, take);
    filled_ += take;
    data += take;
    length -= take;
    if (filled_ == end) {
      WriteChunkHeader(chunkType_, maxPayload_, buffer_ + pos);
      pos = end;
      handedOut_ = filled_;
    }
  }
  *out = buffer_;
  *count = handedOut_;
  // From here filled_ counts only the rest, which still lies at offset handedOut_ until
  // DropHandedOut moves it.
  filled_ -= handedOut_;
  return rc;
}

INT ChunkWriter::Flush(BYTE **out, DWORD *count) {
  DropHandedOut();
  if (filled_ > 0) {
    WriteChunkHeader(chunkType_, filled_ - kChunkHeaderSize, buffer_);
    handedOut_ = filled_;
  }
  *out = buffer_;
  *count = handedOut_;
  filled_ -= handedOut_;
  return 0;
}

void ChunkWriter::SetMaxPayload(DWORD n) {
  maxPayload_ = n > kMaxChunkPayload ? kMaxChunkPayload : n == 0 ? 1 : n;
}

} // namespace qxblock

// Block stream: job data framed in chunks of an 8-byte header (00 08, a
// big-endian 16-bit type, a big-endian 32-bit payload length) and the
// payload, ended by a chunk of type 1 and length 0. The encryption library
// writes its encrypted job this way and the language monitor its deflated
// body; both share the frame and the helpers here.
#pragma once
#include "winapi.h"

namespace qxblock {

inline constexpr DWORD kChunkHeaderSize = 8;
// Payload limit of a chunk: a full chunk with its header is 65536 bytes.
inline constexpr DWORD kMaxChunkPayload = 0xFFF8;

// Chunk types of the encrypted job.
inline constexpr WORD kChunkEncryptedContent = 0x0080;
inline constexpr WORD kChunkAuthTrailer = 0x0081;
inline constexpr WORD kChunkEnd = 0x0001;

// Writes the 8 header bytes at destination; -1 for a null destination.
INT WriteChunkHeader(DWORD type, DWORD length, BYTE *destination);

// Base of the writer and of the stages that feed it: one growable output
// buffer, empty at first.
class StreamStage {
public:
  StreamStage() = default;
  StreamStage(const StreamStage &) = delete;
  StreamStage &operator=(const StreamStage &) = delete;
  virtual ~StreamStage();

  // The buffer grown to hold at least n bytes (0 counts as 1), its content
  // kept; null with ERROR_NOT_ENOUGH_MEMORY when it cannot grow (the old
  // buffer then stays).
  virtual BYTE *Reserve(DWORD n);

protected:
  BYTE *buffer_ = nullptr;
  DWORD capacity_ = 0;
};

// Frames bytes into chunks of one type. Completed chunks are handed out as
// the start of the buffer and a count, valid until the next call.
class ChunkWriter : public StreamStage {
public:
  ChunkWriter() = default;
  ~ChunkWriter() override = default;

  // Begins a run; hands out nothing.
  virtual INT Start(BYTE **out, DWORD *count);
  // Appends data and hands out the chunks it completes; -1 when the buffer
  // cannot grow (the chunks completed before that are still handed out).
  virtual INT Write(const BYTE *data, DWORD length, BYTE **out, DWORD *count);
  // Closes the unfinished chunk with its actual length and hands it out.
  virtual INT Flush(BYTE **out, DWORD *count);
  virtual DWORD GetMaxPayload() const { return maxPayload_; }
  // Values above the limit are taken as the limit, 0 as 1.
  virtual void SetMaxPayload(DWORD n);
  virtual DWORD GetType() const { return chunkType_; }
  virtual void SetType(DWORD type) { chunkType_ = type; }

private:
  void DropHandedOut();

  DWORD maxPayload_ = kMaxChunkPayload;
  DWORD filled_ = 0;     // bytes not handed out yet: the unfinished chunk, header room included
  DWORD handedOut_ = 0;  // bytes at the front that the previous call handed out
  DWORD chunkType_ = 0;
};

} // namespace qxblock

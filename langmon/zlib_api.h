// The part of the zlib 1.1.4 interface the monitor calls. zlib declares its
// counters as C "unsigned long" (uLong), whatever width that has where the
// library is built, so the stream record follows the C types.
#pragma once
#include "winapi.h"

namespace qxlmon {

typedef unsigned long ZULong;

struct ZStream {
  const BYTE *next_in;
  UINT avail_in;
  ZULong total_in;
  BYTE *next_out;
  UINT avail_out;
  ZULong total_out;
  const char *msg;
  void *state;
  void *zalloc; // null: zlib's own allocators
  void *zfree;
  void *opaque;
  INT data_type;
  ZULong adler;
  ZULong reserved;
};
// 112 bytes where unsigned long has 64 bits, 88 where it has 32.
inline constexpr bool kWideULong = sizeof(ZULong) == 8;
static_assert(sizeof(ZStream) == (kWideULong ? 112 : 88) && offsetof(ZStream, avail_in) == 8 &&
              offsetof(ZStream, total_in) == (kWideULong ? 16 : 12) && offsetof(ZStream, next_out) == (kWideULong ? 24 : 16) &&
              offsetof(ZStream, avail_out) == (kWideULong ? 32 : 24) && offsetof(ZStream, total_out) == (kWideULong ? 40 : 28) &&
              offsetof(ZStream, msg) == (kWideULong ? 48 : 32) && offsetof(ZStream, zalloc) == (kWideULong ? 64 : 48) &&
              offsetof(ZStream, data_type) == (kWideULong ? 88 : 72) && offsetof(ZStream, adler) == (kWideULong ? 96 : 76) &&
              offsetof(ZStream, reserved) == (kWideULong ? 104 : 80));

inline constexpr INT kZFinish = 4;
inline constexpr INT kZOk = 0;
inline constexpr INT kZStreamEnd = 1;
inline constexpr char kZlibVersion[] = "1.1.4";

typedef INT (*PFN_deflateInit_)(ZStream *stream, INT level, const char *version, INT streamSize);
typedef INT (*PFN_deflate)(ZStream *stream, INT flush);
typedef INT (*PFN_deflateEnd)(ZStream *stream);

} // namespace qxlmon

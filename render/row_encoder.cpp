// PCL raster row encoders and the adaptive (method 5) row items.
#include "row_encoder.h"

#include <algorithm>
#include <cstring>

#include "command_layer.h"

namespace {

// Detail flag: PackBits on 3-byte pixels for 16-32-bit sources.
constexpr WORD kDetailTiffRuns = 0x80;

// PackBits output: a count byte is reserved ahead of the bytes it counts.
// The encoding gives up as soon as the write position reaches the limit, so
// nothing is ever written at or past it.
class PackBitsOutput {
public:
  PackBitsOutput(BYTE *out, DWORD limit) : out_(out), limit_(limit) {}
  bool Start() { return Advance(); }  // position 0 is the first count byte
  bool Open() {
    count_ = position_;
    return Advance();
  }
  bool Put(BYTE b) {
    out_[position_] = b;
    return Advance();
  }
  void SetCount(INT c) { out_[count_] = static_cast<BYTE>(c); }
  DWORD Length() const { return position_; }

private:
  bool Advance() { return ++position_ < limit_; }
  BYTE *out_;
  DWORD limit_;
  DWORD count_ = 0;
  DWORD position_ = 0;
};

// PackBits on units of `unit` bytes; literal and repeat counts count units.
INT PackBitsUnits(const BYTE *data, DWORD units, DWORD unit, DWORD limit, BYTE *output) {
  PackBitsOutput out(output, limit);
  if (!out.Start()) return -1;
  auto putUnit = [&](const BYTE *p) {
    for (DWORD k = 0; k < unit; ++k)
      if (!out.Put(p[k])) return false;
    return true;
  };
  const BYTE *run = data;  // first unit of the current run
  DWORD r = 1;             // run length
  DWORD literal = 0;       // units copied behind the open count byte
  auto closeLiteral = [&] {
    out.SetCount(static_cast<INT>(literal) - 1);
    literal = 0;
    return out.Open();
  };
  auto repeat = [&](DWORD count) {
    out.SetCount(1 - static_cast<INT>(count));
    return putUnit(run);
  };

  for (DWORD i = 1; i < units; ++i) {
    const BYTE *p = data + i * unit;
    if (std::memcmp(p, run, unit) == 0) {
      ++r;
    } else {
      if (r >= 3 || (r == 2 && literal == 0)) {
        if (literal > 0 && !closeLiteral()) return -1;
        if (!repeat(r) || !out.Open()) return -1;
      } else {
        for (DWORD k = 0; k < r; ++k)
          if (!putUnit(run)) return -1;
        literal += r;
      }
      run = p;
      r = 1;
    }
    if (literal + r > 128) {
      if (literal > 0) {
        if (!closeLiteral()) return -1;
      } else {
        if (!repeat(128) || !out.Open()) return -1;
        r = 1;
      }
    }
  }

  if (r >= 2) {
    if (literal > 0 && !closeLiteral()) return -1;
    if (!repeat(r)) return -1;
  } else {
    out.SetCount(static_cast<INT>(literal));
    if (!putUnit(run) || !out.Put(0xFF) || !out.Put(0x00)) return -1;
  }
  return static_cast<INT>(out.Length());
}

} // namespace

INT PackBitsEncode(DWORD length, const BYTE *data, BYTE *output) {
  if (length == 0) return -1;
  return PackBitsUnits(data, length, 1, length, output);
}

INT PackBitsEncodePixels(DWORD length, const BYTE *data, BYTE *output) {
  // A partial pixel would be left out of the encoded row.
  if (length < 3 || length % 3) return -1;
  return PackBitsUnits(data, length / 3, 3, length, output);
}

INT DeltaRowEncode(DWORD length, const BYTE *row, const BYTE *seed, BYTE *output) {
  if (length == 0) return 0;
  const DWORD limit = length - 1;
  DWORD written = 0;
  // The output must stay below n - 1 bytes.
  auto put = [&](BYTE b) {
    if (written + 1 >= limit) return false;
    output[written++] = b;
    return true;
  };
  DWORD after = 0;  // position just after the last written group
  DWORD start = 0, count = 0;
  auto writeGroup = [&](bool last) {
    DWORD offset = start - after;
    if (last && offset >= 1024) return false;
    if (!put(static_cast<BYTE>(((count - 1) << 5) | std::min<DWORD>(offset, 31)))) return false;
    if (offset >= 31) {
      DWORD rest = offset - 31;
      for (; rest >= 255; rest -= 255)
        if (!put(255)) return false;
      if (!put(static_cast<BYTE>(rest))) return false;
    }
    for (DWORD k = 0; k < count; ++k)
      if (!put(row[start + k])) return false;
    after = start + count;
    count = 0;
    return true;
  };

  for (DWORD j = 0; j < length; ++j) {
    if (row[j] == seed[j]) {
      if (count && !writeGroup(false)) return -1;
      continue;
    }
    if (count == 8 && !writeGroup(false)) return -1;
    if (count == 0) start = j;
    ++count;
  }
  if (count && !writeGroup(true)) return -1;
  return static_cast<INT>(written);
}

BOOL EncodeAdaptiveRow(const BYTE *row, DWORD length, BYTE *seed, PDEV *pdev, BOOL, INT bitsPerPixel) {
  if (std::memcmp(seed, row, length) == 0) {
    ++pdev->commands.repeatRows;
    return TRUE;
  }
  FlushDuplicateRows(pdev);
  BufferRecord &block = pdev->block;
  if (block.count > kBlockFlushThreshold) {
    // A block the spooler did not take ends the rows: the job is lost.
    if (!FlushImageBlock(pdev)) return FALSE;
    // The printer starts each block from a zero seed row.
    std::memset(seed, 0, std::max(pdev->rowEncoder.seedRowLength, length));
  }
  BYTE *scratch = pdev->rowEncoder.scratchRow;
  const bool pixelRuns = (pdev->devmode.priv.detailFlags & kDetailTiffRuns) && bitsPerPixel >= 16 && bitsPerPixel <= 32;
  const DWORD packed = DWORD(pixelRuns ? PackBitsEncodePixels(length, row, scratch) : PackBitsEncode(length, row, scratch));
  BYTE *data = block.cursor + kRowItemHeader;
  const DWORD delta = DWORD(DeltaRowEncode(length, row, seed, data));
  // -1 compares above every length.
  BYTE method;
  DWORD size;
  if (length <= packed && length <= delta) {
    method = kRowUnencoded, size = length;
    std::memcpy(data, row, length);
  } else if (delta < packed) {
    method = kRowDelta, size = delta;
  } else {
    method = kRowPackBits, size = packed;
    std::memcpy(data, scratch, packed);
  }
  block.cursor[0] = method;
  block.cursor[1] = BYTE(size >> 8);
  block.cursor[2] = BYTE(size);
  block.cursor += size + kRowItemHeader;
  block.count += size + kRowItemHeader;
  return TRUE;
}

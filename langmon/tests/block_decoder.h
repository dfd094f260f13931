// Test-only reader of the monitor's deflated body, written apart from the
// monitor's framing code: block headers, zlib's own inflate per block, the
// end block and the UEL.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qxlmontest {

struct Block {
  uint16_t type;
  std::string payload; // as framed
  std::string input;   // what it stands for: stored bytes, or the inflated stream
};

struct DecodedBody {
  std::vector<Block> blocks; // data blocks, without the end block
  bool endBlock = false;     // 00 08 00 01 00 00 00 00 followed by the UEL ends the bytes
  std::string body;          // stored payloads and inflated streams, joined
  std::string error;         // why the bytes are not a well-formed body
};

// The blocks from the start of bytes up to and with the end block; end is
// the offset just after the end block (0 when none was read).
DecodedBody DecodeBlocks(const std::string &bytes, size_t &end);
// The monitor's body: the blocks, and after the end block the UEL alone.
DecodedBody DecodeBody(const std::string &bytes);

} // namespace qxlmontest

#include "block_decoder.h"
#include <zlib.h>

namespace qxlmontest {

DecodedBody DecodeBody(const std::string &bytes) {
  size_t end = 0;
  DecodedBody d = DecodeBlocks(bytes, end);
  if (d.endBlock && d.error.empty() && bytes.substr(end) != "\x1B%-12345X") d.error = "no UEL alone after the end block";
  return d;
}

DecodedBody DecodeBlocks(const std::string &bytes, size_t &end) {
  DecodedBody d;
  end = 0;
  auto u8 = [&](size_t at) { return unsigned(static_cast<unsigned char>(bytes[at])); };
  size_t at = 0;
  while (true) {
    if (at + 8 > bytes.size()) {
      d.error = "truncated block header at " + std::to_string(at);
      return d;
    }
    if (u8(at) != 0x00 || u8(at + 1) != 0x08) {
      d.error = "bad header size at " + std::to_string(at);
      return d;
    }
    uint16_t type = uint16_t(u8(at + 2) << 8 | u8(at + 3));
    uint32_t length = uint32_t(u8(at + 4) << 24 | u8(at + 5) << 16 | u8(at + 6) << 8 | u8(at + 7));
    at += 8;
    if (type == 1 && length == 0) {
      d.endBlock = true;
      end = at;
      return d;
    }
    if (at + length > bytes.size()) {
      d.error = "truncated payload at " + std::to_string(at);
      return d;
    }
    Block b{type, bytes.substr(at, length), {}};
    at += length;
    if (type == 0) {
      b.input = b.payload;
      d.body += b.payload;
    } else if (type == 1) {
      // One complete zlib stream; inflate it until its end.
      z_stream s{};
      inflateInit(&s);
      s.next_in = reinterpret_cast<Bytef *>(b.payload.data());
      s.avail_in = uInt(b.payload.size());
      std::string out;
      int r;
      do {
        char chunk[65536];
        s.next_out = reinterpret_cast<Bytef *>(chunk);
        s.avail_out = sizeof chunk;
        r = inflate(&s, Z_NO_FLUSH);
        out.append(chunk, sizeof chunk - s.avail_out);
      } while (r == Z_OK);
      bool whole = r == Z_STREAM_END && s.avail_in == 0;
      inflateEnd(&s);
      if (!whole) {
        d.error = "block " + std::to_string(d.blocks.size()) + " is not one complete zlib stream";
        return d;
      }
      b.input = out;
      d.body += out;
    } else {
      d.error = "unknown block type " + std::to_string(type);
      return d;
    }
    d.blocks.push_back(b);
  }
}

} // namespace qxlmontest

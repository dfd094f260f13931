// qxglyphsets: writes the resource script of the renderer's glyph sets, one
// type-260 resource for each double-byte code page its printer fonts use.
//
//   qxglyphsets OUTPUT.qxrc
//
// A glyph set covers U+0020-U+007E and every further character up to U+FFFF
// that the code page encodes and decodes back to itself (iconv); a
// character's handle is its code, a double-byte code as lead x 256 + trail.
// Layout (little-endian): u32 16 + 8 x runs, u32 0, u32 characters, u32 runs,
// runs of {u16 first character, u16 count, u32 0}, then one u32 handle per
// character in run order.
#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

struct GlyphSetSource {
  int id;
  const char *codePage;
};
constexpr GlyphSetSource kSources[] = {{6, "CP932"}, {7, "CP936"}, {9, "CP950"}, {10, "CP949"}};

// The code of one character, or -1 when the code page has none that decodes
// back to it.
long RoundTripCode(iconv_t encode, iconv_t decode, char16_t c) {
  iconv(encode, nullptr, nullptr, nullptr, nullptr);
  unsigned char bytes[8];
  char *in = reinterpret_cast<char *>(&c);
  char *out = reinterpret_cast<char *>(bytes);
  size_t inLeft = sizeof c, outLeft = sizeof bytes;
  if (iconv(encode, &in, &inLeft, &out, &outLeft) == size_t(-1)) return -1;
  size_t n = sizeof bytes - outLeft;
  if (n != 1 && n != 2) return -1;
  iconv(decode, nullptr, nullptr, nullptr, nullptr);
  char16_t back[4];
  in = reinterpret_cast<char *>(bytes);
  out = reinterpret_cast<char *>(back);
  inLeft = n;
  outLeft = sizeof back;
  if (iconv(decode, &in, &inLeft, &out, &outLeft) == size_t(-1)) return -1;
  if (sizeof back - outLeft != sizeof(char16_t) || back[0] != c) return -1;
  return n == 1 ? long(bytes[0]) : long(bytes[0]) << 8 | bytes[1];
}

void PutU16(std::vector<uint8_t> &out, unsigned v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void PutU32(std::vector<uint8_t> &out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

bool BuildGlyphSet(const char *codePage, std::vector<uint8_t> &out) {
  iconv_t encode = iconv_open(codePage, "UTF-16LE");
  iconv_t decode = iconv_open("UTF-16LE", codePage);
  if (encode == iconv_t(-1) || decode == iconv_t(-1)) {
    std::cerr << "qxglyphsets: iconv has no " << codePage << "\n";
    return false;
  }
  struct Run {
    unsigned first, count;
  };
  std::vector<Run> runs;
  std::vector<uint32_t> handles;
  for (unsigned c = 0x20; c <= 0xFFFF; ++c) {
    if (c == 0x7F || (c >= 0xD800 && c <= 0xF8FF)) continue;  // surrogates and private use
    long code = RoundTripCode(encode, decode, char16_t(c));
    if (code < 0) continue;
    if (!runs.empty() && runs.back().first + runs.back().count == c && runs.back().count < 0xFFFF) ++runs.back().count;
    else runs.push_back({c, 1});
    handles.push_back(uint32_t(code));
  }
  iconv_close(encode);
  iconv_close(decode);
  out.clear();
  PutU32(out, uint32_t(16 + 8 * runs.size()));
  PutU32(out, 0);
  PutU32(out, uint32_t(handles.size()));
  PutU32(out, uint32_t(runs.size()));
  for (const Run &r : runs) {
    PutU16(out, r.first);
    PutU16(out, r.count);
    PutU32(out, 0);
  }
  for (uint32_t h : handles) PutU32(out, h);
  return true;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::cerr << "usage: qxglyphsets OUTPUT.qxrc\n";
    return 2;
  }
  std::string script =
      "// Glyph sets of the rendering library's double-byte printer fonts.\n"
      "// Written by qxglyphsets at build time; do not edit.\n"
      "language 0x0409\n";
  static const char kHex[] = "0123456789abcdef";
  for (const GlyphSetSource &s : kSources) {
    std::vector<uint8_t> data;
    if (!BuildGlyphSet(s.codePage, data)) return 1;
    script += "// " + std::string(s.codePage) + "\ndata 260 " + std::to_string(s.id) + " hex \"";
    for (uint8_t b : data) {
      script += kHex[b >> 4];
      script += kHex[b & 15];
    }
    script += "\"\n";
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << script;
  if (!out.flush()) {
    std::cerr << "qxglyphsets: cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}

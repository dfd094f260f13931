// PCL soft fonts: font headers and character descriptors.
#include "stream_decoder.h"

namespace qxdecode {

namespace {

// Big-endian. The bounds check in at() does not raise a DecodeError, so the parsers below test
// lengths before they read.
unsigned Be16(const Bytes &b, size_t at) { return unsigned(b.at(at)) << 8 | b.at(at + 1); }
// The cast to 16 bits restores the sign: FF FE reads as -2.
int SignedBe16(const Bytes &b, size_t at) { return static_cast<int16_t>(Be16(b, at)); }
unsigned long Be32(const Bytes &b, size_t at) { return (unsigned long)Be16(b, at) << 16 | Be16(b, at + 2); }

// Zero marks an unknown format, which ParseSoftFontHeader turns into an error.
unsigned MinimumDescriptor(unsigned format) {
  switch (format) {
  case 0: return 64;
  case 15: return 72;
  case 16: return 72;
  case 20: return 68;
  default: return 0;
  }
}

// Class 2: per row group a repeat count, then alternating white and black runs
// that fill the row.
std::vector<Bytes> DecodeCompressedGlyph(const Bytes &data, size_t at, unsigned width, unsigned height) {
  const size_t rowBytes = (width + 7) / 8;
  std::vector<Bytes> rows;
  while (rows.size() < height) {
    if (at >= data.size()) throw DecodeError(at, "compressed glyph ends before its last row");
    // The repeat count gives the extra copies of the row. For a width of 10, 01 03 04 03 means 3
    // white, 4 black and 3 white pixels, the bytes 1E 00, stored twice.
    unsigned repeat = data[at++];
    Bytes row(rowBytes, 0);
    unsigned x = 0;
    bool black = false;
    // No end mark closes a row: once the runs add up to the width, the next byte is the repeat
    // count of the next group. A row that begins black opens with a white run of 0.
    while (x < width) {
      if (at >= data.size()) throw DecodeError(at, "compressed glyph row cut short");
      unsigned run = data[at++];
      // Keeps the bit writes below inside the row.
      if (x + run > width) throw DecodeError(at - 1, "glyph run past the row's end");
      if (black)
        for (unsigned k = 0; k < run; ++k) row[(x + k) / 8] |= uint8_t(0x80 >> ((x + k) % 8));
      x += run;
      black = !black;
    }
    for (unsigned k = 0; k <= repeat; ++k) {
      if (rows.size() >= height) throw DecodeError(at, "glyph row repeated past its height");
      rows.push_back(row);
    }
  }
  // The glyph must use up its data exactly, so a wrong width or height tends to show here or in
  // the checks above.
  if (at != data.size()) throw DecodeError(at, "bytes after the last glyph row");
  return rows;
}

} // namespace

// Reads the descriptor fields from fixed places in the first 64 bytes, which the size check
// guarantees, then the segments for the formats that have them. A header that breaks a length or
// checksum rule is refused as a whole.
SoftFontHeader ParseSoftFontHeader(const Bytes &p) {
  SoftFontHeader h;
  if (p.size() < 64) throw DecodeError(p.size(), "font header shorter than 64 bytes");
  h.raw = p;
  h.descriptorSize = Be16(p, 0);
  h.format = p[2];
  h.fontType = p[3];
  unsigned minimum = MinimumDescriptor(h.format);
  if (!minimum) throw DecodeError(2, "unknown font header format " + std::to_string(h.format));
  if (h.descriptorSize < minimum || h.descriptorSize > p.size())
    throw DecodeError(0, "descriptor size " + std::to_string(h.descriptorSize) + " does not fit format " +
                             std::to_string(h.format));
  h.orientation = p[12];
  h.spacing = p[13];
  h.symbolSet = Be16(p, 14);
  h.pitch = Be16(p, 16);
  h.height = Be16(p, 18);
  h.styleLsb = p[23];
  h.strokeWeight = p[24];
  // Unlike the 16-bit fields around it, the typeface has its low byte first: 05 40 reads as
  // 0x4005.
  h.typeface = p[25] | unsigned(p[26]) << 8;
  h.serifStyle = p[27];
  h.firstCode = Be16(p, 36);
  h.lastCode = Be16(p, 38);
  h.pitchExtended = p[40];
  h.heightExtended = p[41];
  // The name has at most 16 characters and ends early at a zero byte.
  for (size_t i = 48; i < 64 && p[i]; ++i) h.fontName += static_cast<char>(p[i]);

  if (h.format == 0 || h.format == 20) {
    if (p.size() != h.descriptorSize) throw DecodeError(h.descriptorSize, "bytes after a bitmap font descriptor");
    return h;
  }
  // Segmented formats: segments, the null segment, a reserved byte and the
  // checksum over bytes 64 on.
  const bool longSizes = h.format == 16;
  size_t at = h.descriptorSize;
  for (;;) {
    // Two bytes of id, then a size of four bytes in format 16 and two in the others.
    size_t headerBytes = longSizes ? 6 : 4;
    if (at + headerBytes > p.size()) throw DecodeError(at, "segment header runs past the font header");
    unsigned id = Be16(p, at);
    unsigned long size = longSizes ? Be32(p, at + 2) : Be16(p, at + 2);
    at += headerBytes;
    // The check above leaves at no greater than p.size(), so the subtraction cannot wrap, whereas
    // at + size might where size_t is 32 bits wide.
    if (size > p.size() - at) throw DecodeError(at, "segment runs past the font header");
    FontSegment segment;
    // The id becomes two characters, so 0x4754 is stored as GT. The null segment, 0xFFFF, gets no
    // id but is still added to the list, as its last entry.
    if (id != 0xFFFF) {
      segment.id = {static_cast<char>(id >> 8), static_cast<char>(id & 0xFF)};
    } else if (size != 0) {
      throw DecodeError(at, "null segment with data");
    }
    segment.data.assign(p.begin() + at, p.begin() + at + size);
    at += size;
    h.segments.push_back(std::move(segment));
    if (id == 0xFFFF) break;
  }
  if (p.size() != at + 2) throw DecodeError(at, "font header does not end with the reserved and checksum bytes");
  // The sum includes the checksum byte itself and must come to a multiple of 256. If the other
  // bytes add up to 0x1F0, the checksum has to be 0x10.
  unsigned sum = 0;
  for (size_t i = 64; i < p.size(); ++i) sum += p[i];
  if (sum % 256) throw DecodeError(p.size() - 1, "font header checksum is wrong");
  return h;
}

// Takes the blocks of one character in stream order: the first carries the descriptor, later ones
// only more bitmap data. Format 15 must fit in a single block.
SoftFontCharacter ParseSoftFontCharacter(const std::vector<Bytes> &blocks) {
  if (blocks.empty()) throw DecodeError(0, "character without data");
  const Bytes &first = blocks[0];
  if (first.size() < 4) throw DecodeError(first.size(), "character descriptor cut short");
  SoftFontCharacter ch;
  ch.format = first[0];
  if (first[1] != 0) throw DecodeError(1, "character starts with a continuation block");
  if (ch.format == 15) {
    if (blocks.size() != 1) throw DecodeError(0, "TrueType character in several blocks");
    if (first[2] != 2) throw DecodeError(2, "TrueType character descriptor size is not 2");
    ch.charClass = first[3];
    if (first.size() < 10) throw DecodeError(first.size(), "TrueType character cut short");
    unsigned size = Be16(first, 4);
    // The size counts its own two bytes, the glyph index and the glyph data, but not the four
    // bytes before it or the two after the data. A block of 20 bytes has size 14, which leaves 10
    // bytes of glyph data.
    if (size + 6 != first.size()) throw DecodeError(4, "character data size does not match the block");
    ch.glyphIndex = Be16(first, 6);
    ch.glyphData.assign(first.begin() + 8, first.end() - 2);
    if (first[first.size() - 2] != 0) throw DecodeError(first.size() - 2, "reserved byte is not 0");
    unsigned sum = 0;
    for (size_t i = 4; i < first.size(); ++i) sum += first[i];
    if (sum % 256) throw DecodeError(first.size() - 1, "character checksum is wrong");
    return ch;
  }
  if (ch.format != 4) throw DecodeError(0, "unknown character format " + std::to_string(ch.format));
  unsigned descriptor = first[2];
  // The descriptor size counts from byte 2, so 14 is the least that reaches the last field read,
  // deltaX in bytes 14 and 15.
  if (descriptor < 14 || first.size() < 2 + descriptor) throw DecodeError(2, "bitmap character descriptor cut short");
  ch.charClass = first[3];
  ch.leftOffset = SignedBe16(first, 6);
  ch.topOffset = SignedBe16(first, 8);
  ch.width = Be16(first, 10);
  ch.height = Be16(first, 12);
  ch.deltaX = SignedBe16(first, 14);
  Bytes data(first.begin() + 2 + descriptor, first.end());
  for (size_t b = 1; b < blocks.size(); ++b) {
    const Bytes &more = blocks[b];
    if (more.size() < 2 || more[0] != 4 || more[1] != 1)
      throw DecodeError(0, "block " + std::to_string(b) + " is not a continuation");
    // Drops the two header bytes of a continuation, so that the bitmap runs on without a gap; a
    // row may be split between blocks.
    data.insert(data.end(), more.begin() + 2, more.end());
  }
  // Rows are padded to whole bytes: a glyph 10 pixels wide and 3 high needs 2 * 3 = 6 bytes in
  // class 1.
  const size_t rowBytes = (ch.width + 7) / 8;
  switch (ch.charClass) {
  case 0:
    if (!data.empty()) throw DecodeError(0, "empty glyph with data");
    break;
  case 1:
    if (data.size() != rowBytes * ch.height) throw DecodeError(0, "glyph data does not match its size");
    for (unsigned y = 0; y < ch.height; ++y)
      ch.rows.emplace_back(data.begin() + y * rowBytes, data.begin() + (y + 1) * rowBytes);
    break;
  case 2:
    ch.rows = DecodeCompressedGlyph(data, 0, ch.width, ch.height);
    break;
  default:
    throw DecodeError(3, "unknown character class " + std::to_string(ch.charClass));
  }
  return ch;
}

// Follows the current font id and character code through the PCL commands and files each character
// under its font. A character may span several blocks, so its data is gathered in blocks and
// parsed only when a PCL command other than a continuation arrives, or the items end.
std::vector<SoftFontDownload> ExtractSoftFonts(const std::vector<Item> &items) {
  std::vector<SoftFontDownload> fonts;
  long long fontId = -1, code = -1;
  std::vector<Bytes> blocks;
  // Searches from the newest download back, since an id can be used again after a deletion or a
  // new header. The pointer is good only until the next font is added to the vector.
  auto fontFor = [&](long long id) -> SoftFontDownload * {
    for (auto it = fonts.rbegin(); it != fonts.rend(); ++it)
      if (it->fontId == id && !it->deleted) return &*it;
    return nullptr;
  };
  auto finishCharacter = [&](size_t offset) {
    if (blocks.empty()) return;
    SoftFontDownload *font = fontFor(fontId);
    if (!font) throw DecodeError(offset, "character for font id " + std::to_string(fontId) + " without a header");
    font->characters.push_back({code, ParseSoftFontCharacter(blocks)});
    blocks.clear();
  };
  for (const Item &item : items) {
    if (item.kind != Item::Pcl) continue;
    const PclCommand &c = item.pcl;
    const std::string prefix = c.prefix();
    bool continuation = prefix == "(s" && c.letter == 'W' && c.data.size() >= 2 && c.data[1] == 1;
    // Must run before the branches below change fontId or code, or the finished character would be
    // filed under the values meant for the next one.
    if (!continuation) finishCharacter(item.offset);
    if (prefix == "*c" && c.letter == 'D') {
      fontId = c.integer();
    } else if (prefix == "*c" && c.letter == 'E') {
      code = c.integer();
    } else if (prefix == "*c" && c.letter == 'F' && c.integer() == 2) {
      // Only marks the font: it stays in the result with its characters, but fontFor no longer
      // finds it. Deleting an unknown id does nothing.
      if (SoftFontDownload *font = fontFor(fontId)) font->deleted = true;
    } else if (prefix == ")s" && c.letter == 'W') {
      SoftFontDownload font;
      font.fontId = fontId;
      font.header = ParseSoftFontHeader(c.data);
      fonts.push_back(std::move(font));
    } else if (prefix == "(s" && c.letter == 'W') {
      if (!continuation && code < 0) throw DecodeError(item.offset, "character data without a character code");
      if (continuation && blocks.empty()) throw DecodeError(item.offset, "continuation block without a character");
      blocks.push_back(c.data);
    }
  }
  // Completes a character that no further PCL command followed; with no item to point at, an error
  // for a missing font header reports offset 0.
  finishCharacter(0);
  return fonts;
}

} // namespace qxdecode

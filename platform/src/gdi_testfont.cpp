// The fixed-metric test font "QX Test Fixed": a TrueType font built in memory
// whose every printable ASCII glyph is a box filling its whole cell, so that
// text geometry can be worked out by hand. 1000 units per em, ascent 800,
// descent 200, advance 500; the space is empty.
#include "gdi_font.h"

namespace {
// Appends numbers in big-endian order, as TrueType tables need; the wider writes are split into
// narrower ones, so u16(0x1234) adds 0x12 and then 0x34.
struct Writer {
  std::vector<uint8_t> b;
  void u8(unsigned v) { b.push_back(uint8_t(v)); }
  void u16(unsigned v) { u8(v >> 8); u8(v); }
  // Negative values go out as two's complement: -200 becomes 0xFF38.
  void s16(int v) { u16(unsigned(uint16_t(int16_t(v)))); }
  void u32(uint32_t v) { u16(v >> 16); u16(v & 0xFFFF); }
  void pad4() { while (b.size() % 4) u8(0); }
};

// 96 glyphs: index 0 is .notdef, 1 is the space, and a character code c has glyph c - 31, so the
// last one is 95.
constexpr int kFirst = 0x20, kLast = 0x7E, kGlyphs = kLast - kFirst + 2;  // .notdef + ASCII

std::vector<uint8_t> Head() {
  Writer w;
  w.u32(0x00010000); w.u32(0x00010000); w.u32(0); w.u32(0x5F0F3CF5);
  w.u16(0x000B); w.u16(1000);
  for (int i = 0; i < 4; ++i) w.u32(0);  // created, modified
  w.s16(0); w.s16(-200); w.s16(500); w.s16(800);
  // The next to last value picks the short loca format, which is why GlyfLoca stores offsets
  // divided by two.
  w.u16(0); w.u16(8); w.s16(2); w.s16(0); w.s16(0);
  return w.b;
}
std::vector<uint8_t> Hhea() {
  Writer w;
  w.u32(0x00010000); w.s16(800); w.s16(-200); w.s16(0); w.u16(500);
  w.s16(0); w.s16(0); w.s16(500); w.s16(1); w.s16(0); w.s16(0);
  for (int i = 0; i < 4; ++i) w.s16(0);
  // The count of metrics equals the glyph count, so Hmtx must write a full advance and bearing
  // pair per glyph.
  w.s16(0); w.u16(kGlyphs);
  return w.b;
}
std::vector<uint8_t> Maxp() {
  Writer w;
  // The limits of 4 points and 1 contour must cover the box drawn in GlyfLoca.
  w.u32(0x00010000); w.u16(kGlyphs); w.u16(4); w.u16(1); w.u16(0); w.u16(0); w.u16(2);
  for (int i = 0; i < 8; ++i) w.u16(0);
  return w.b;
}
std::vector<uint8_t> Os2() {
  Writer w;
  w.u16(1); w.s16(500); w.u16(400); w.u16(5); w.u16(0);
  for (int i = 0; i < 10; ++i) w.s16(i % 2 ? 100 : 200);  // sub/superscript and strikeout sizes
  w.s16(0);
  const uint8_t panose[10] = {2, 0, 5, 9, 0, 0, 0, 0, 0, 0};  // proportion 9: monospaced
  for (uint8_t p : panose) w.u8(p);
  w.u32(1); w.u32(0); w.u32(0); w.u32(0);
  for (char c : std::string("QXTF")) w.u8(uint8_t(c));
  w.u16(0x40); w.u16(kFirst); w.u16(kLast);
  // The first descent is signed and the last one is a positive distance, so both describe 200
  // units below the baseline.
  w.s16(800); w.s16(-200); w.s16(0); w.u16(800); w.u16(200);
  w.u32(1); w.u32(0);
  return w.b;
}
std::vector<uint8_t> Hmtx() {
  Writer w;
  for (int i = 0; i < kGlyphs; ++i) { w.u16(500); w.s16(0); }
  return w.b;
}
std::vector<uint8_t> Cmap() {
  Writer w;
  w.u16(0); w.u16(1); w.u16(3); w.u16(1); w.u32(12);
  // A format 4 subtable of 32 bytes with two segments: the ASCII range and the closing 0xFFFF
  // segment the format requires.
  w.u16(4); w.u16(32); w.u16(0); w.u16(4); w.u16(4); w.u16(1); w.u16(0);
  w.u16(kLast); w.u16(0xFFFF); w.u16(0);
  w.u16(kFirst); w.u16(0xFFFF);
  // The delta is added to the character code modulo 65536: 'A' is 65 - 31 = glyph 34, and 0xFFFF +
  // 1 wraps to glyph 0.
  w.s16(1 - kFirst); w.s16(1);
  w.u16(0); w.u16(0);
  return w.b;
}
void GlyfLoca(std::vector<uint8_t> &glyf, std::vector<uint8_t> &loca) {
  Writer g, l;
  for (int i = 0; i < kGlyphs; ++i) {
    // A box takes 34 bytes, padded to 36, so the stored offsets run 0, 18, 18, 36. The padding
    // keeps the sizes even, which the halving needs.
    l.u16(unsigned(g.b.size() / 2));
    // No data is added, so the space and the next glyph share an offset; a length of zero means an
    // empty glyph.
    if (i == 1) continue;  // space
    g.s16(1); g.s16(0); g.s16(-200); g.s16(500); g.s16(800);
    g.u16(3); g.u16(0);
    // Flag 1 marks a point on the curve whose x and y deltas are both 16-bit.
    for (int k = 0; k < 4; ++k) g.u8(0x01);
    // Coordinates are deltas from the previous point, all x before all y, giving (0,-200),
    // (0,800), (500,800), (500,-200).
    g.s16(0); g.s16(0); g.s16(500); g.s16(0);
    g.s16(-200); g.s16(1000); g.s16(0); g.s16(-1000);
    while (g.b.size() % 4) g.u8(0);
  }
  // One entry past the last glyph, since a glyph's length is the difference of two neighbouring
  // offsets.
  l.u16(unsigned(g.b.size() / 2));
  glyf = g.b;
  loca = l.b;
}
std::vector<uint8_t> Name() {
  const std::u16string strs[] = {u"QX Test Fixed", u"Regular", u"QX Test Fixed", u"QXTestFixed"};
  const int ids[] = {1, 2, 4, 6};
  Writer w, s;
  w.u16(0); w.u16(4); w.u16(6 + 4 * 12);
  for (int i = 0; i < 4; ++i) {
    // Length and offset are in bytes, and the offset counts from the string storage, which begins
    // at 6 + 4 * 12 = 54.
    w.u16(3); w.u16(1); w.u16(0x409); w.u16(ids[i]); w.u16(unsigned(strs[i].size() * 2)); w.u16(unsigned(s.b.size()));
    for (char16_t c : strs[i]) s.u16(c);
  }
  w.b.insert(w.b.end(), s.b.begin(), s.b.end());
  return w.b;
}
std::vector<uint8_t> Post() {
  Writer w;
  w.u32(0x00030000); w.u32(0); w.s16(-100); w.s16(50); w.u32(1);
  for (int i = 0; i < 4; ++i) w.u32(0);
  return w.b;
}

uint32_t Checksum(const std::vector<uint8_t> &t) {
  uint32_t sum = 0;
  for (size_t i = 0; i < t.size(); i += 4) {
    uint32_t v = 0;
    // Bytes past the end count as zero, so the sum equals that of the padded table: 1, 2, 3 gives
    // 0x01020300.
    for (size_t k = 0; k < 4; ++k) v = (v << 8) | (i + k < t.size() ? t[i + k] : 0);
    sum += v;
  }
  return sum;
}

std::vector<uint8_t> BuildFont() {
  std::vector<uint8_t> glyf, loca;
  GlyfLoca(glyf, loca);
  // The directory must be sorted by tag in byte order, so the capitals of OS/2 come first.
  const std::pair<const char *, std::vector<uint8_t>> tables[] = {
      {"OS/2", Os2()}, {"cmap", Cmap()}, {"glyf", glyf}, {"head", Head()}, {"hhea", Hhea()},
      {"hmtx", Hmtx()}, {"loca", loca}, {"maxp", Maxp()}, {"name", Name()}, {"post", Post()}};
  const unsigned n = 10;
  Writer w;
  // Search values for 10 tables: the largest power of two not above 10 is 8, so 8 * 16 = 128, log2
  // of 8 is 3, and 160 - 128 = 32.
  w.u32(0x00010000); w.u16(n); w.u16(128); w.u16(3); w.u16(n * 16 - 128);
  uint32_t offset = 12 + 16 * n;
  for (auto &t : tables) {
    for (int k = 0; k < 4; ++k) w.u8(uint8_t(t.first[k]));
    w.u32(Checksum(t.second)); w.u32(offset); w.u32(uint32_t(t.second.size()));
    // Must round up just as pad4 does below, or later offsets would miss their tables; a 54-byte
    // table moves the offset by 56.
    offset += uint32_t((t.second.size() + 3) / 4 * 4);
  }
  for (auto &t : tables) {
    w.b.insert(w.b.end(), t.second.begin(), t.second.end());
    w.pad4();
  }
  return w.b;
}
} // namespace

namespace {
std::shared_ptr<std::vector<uint8_t>> TestFontData() {
  // Built on the first call and then shared, so the address stays the same for the comparison in
  // TestFontShownReal.
  static auto data = std::make_shared<std::vector<uint8_t>>(BuildFont());
  return data;
}
} // namespace

namespace {
bool g_shownReal = false;
plat::ResetHook g_shownRealReset([] { g_shownReal = false; });
} // namespace

bool plat::gdi::TestFontShownReal(const std::vector<uint8_t> *data) {
  // Compares addresses, not contents: an equal copy of the font data does not match.
  return g_shownReal && data == TestFontData().get();
}

extern "C" void PlatShowTestFontReal(BOOL on) { g_shownReal = on != FALSE; }

extern "C" void PlatAddTestFont(void) { plat::gdi::AddPrivateFont(u"QX Test Fixed", TestFontData(), false, false); }

extern "C" void PlatAddTestFontAlias(LPCWSTR face, BYTE charSet) {
  if (face && *face) plat::gdi::AddPrivateFont(face, TestFontData(), false, false, charSet);
}

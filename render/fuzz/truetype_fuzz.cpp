// Fuzz target of the TrueType reader of the soft-font path: an input is a
// font file as an application hands it over (a single font or a collection),
// read for its tables, the glyph-table segment, cmap look-ups, vertical
// pairs and the outlines of its glyphs, composites included. Every piece the
// reader gives back must lie inside the file.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#include "truetype_tables.h"

namespace {

void Inside(const TrueTypeFont &font, DWORD offset, DWORD length) {
  if (offset > font.size || font.size - offset < length) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 1 << 20) return 0;
  std::unique_ptr<BYTE[]> file(new BYTE[size ? size : 1]);
  std::memcpy(file.get(), data, size);
  for (const WCHAR *face : {TEXT("Fuzz Sans"), TEXT("@MS Gothic")}) {
    TrueTypeFont font{};
    if (!OpenTrueTypeFont(file.get(), DWORD(size), face, &font)) continue;
    DWORD count = 0;
    if (GetTrueTypeTableCount(font, &count))
      for (DWORD i = 0; i < count && i < 64; ++i) {
        TrueTypeTable t{};
        if (GetTrueTypeTableEntry(font, i, &t)) (void)t;
      }
    for (const char *tag : {"cmap", "glyf", "loca", "head", "hhea", "hmtx", "maxp", "name", "GSUB", "mort"}) {
      TrueTypeTable t{};
      char text[5];
      std::memcpy(text, tag, 5);
      if (FindTrueTypeTable(font, TrueTypeTag(text), &t) > 0) Inside(font, t.offset, t.length);
    }
    std::vector<BYTE> segment;
    BuildGlyphTableSegment(font, &segment);
    MatchCollectionFont(font, face);
    TrueTypeTable cmap{};
    if (FindTrueTypeTable(font, TrueTypeTag("cmap"), &cmap) > 0)
      for (DWORD code : {0u, 0x20u, 0x41u, 0x3042u, 0xFFFFu}) LookupCmapFormat4(font, cmap, cmap.offset + 12, code);
    std::vector<VerticalGlyphPair> pairs;
    BuildVerticalGlyphPairs(font, &pairs);
    for (DWORD c : {0x20u, 0x41u, 0x3001u, 0x30FCu})
      for (BOOL glyphIndexText : {FALSE, TRUE})
        GlyphIndexForCode(font, pairs.data(), DWORD(pairs.size()), c, c, glyphIndexText);
    for (WORD glyph = 0; glyph < 16; ++glyph) {
      std::vector<OutlineGlyphData> outline;
      if (CollectOutlineGlyph(font, glyph, &outline) == OutlineGlyphResult::Found)
        for (const OutlineGlyphData &g : outline) Inside(font, g.offset, g.length);
    }
  }
  return 0;
}

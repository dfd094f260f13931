// Reading the TrueType font file the engine hands over. The file comes from
// the application: every read is checked against the font's size, and a
// read outside it (or a table that lies about its place) fails the request.
#pragma once
#include <vector>

#include "winapi.h"

// One font of a file: data starts at the font's offset table (for a
// collection, the member's), size runs to the end of the file. The table
// offsets of the directory count from the start of the file; memberOffset
// is subtracted from them.
struct TrueTypeFont {
  const BYTE *data;
  DWORD size;
  DWORD memberOffset;
};

// A table's place relative to TrueTypeFont::data.
struct TrueTypeTable {
  DWORD tag;
  DWORD checksum;
  DWORD offset;
  DWORD length;
};

inline constexpr DWORD TrueTypeTag(const char (&text)[5]) {
  return DWORD(BYTE(text[0])) << 24 | DWORD(BYTE(text[1])) << 16 | DWORD(BYTE(text[2])) << 8 | BYTE(text[3]);
}

// Big-endian reads inside [0, size); FALSE when the value does not lie
// wholly inside.
BOOL ReadFontWord(const BYTE *data, DWORD size, ULONGLONG at, WORD *value);
BOOL ReadFontDword(const BYTE *data, DWORD size, ULONGLONG at, DWORD *value);

// The table of the directory entry `index` (0-based); FALSE when the
// directory or the table lies outside the font.
BOOL GetTrueTypeTableEntry(const TrueTypeFont &font, DWORD index, TrueTypeTable *table);
// Number of directory entries; FALSE when the directory does not fit.
BOOL GetTrueTypeTableCount(const TrueTypeFont &font, DWORD *count);
// Finds a table by tag, walking the whole directory (it need not be sorted).
// Result: 1 found, 0 absent, -1 the directory or the table lies outside
// the font.
INT FindTrueTypeTable(const TrueTypeFont &font, DWORD tag, TrueTypeTable *table);

// The font of a file: a single font, or the first member of a collection
// ("ttcf") whose name matches the face; FALSE when none does or the file's
// headers lie outside it.
BOOL OpenTrueTypeFont(const BYTE *file, DWORD size, const WCHAR *face, TrueTypeFont *out);
// A collection member's Japanese family name (platform 3, language 0x0411,
// name 1) against the face name without its leading "@"; TRUE without such
// a name. Result -1 when the name table lies outside the font.
INT MatchCollectionFont(const TrueTypeFont &font, const WCHAR *face);

// The GT segment: a TrueType font of the tables a printer needs (cvt, fpgm,
// head, hhea, hmtx, maxp, prep) behind a "gdir" entry. FALSE when a table
// lies outside the font or the font has no table directory.
BOOL BuildGlyphTableSegment(const TrueTypeFont &font, std::vector<BYTE> *segment);

// Glyph of a cmap format-4 subtable at `subtable` (offset in the font) for
// code: 0 when no segment holds it, -1 when the subtable lies outside
// the cmap table.
LONG LookupCmapFormat4(const TrueTypeFont &font, const TrueTypeTable &cmap, DWORD subtable, DWORD code);

// (horizontal glyph, vertical glyph) pairs sorted by horizontal glyph.
struct VerticalGlyphPair {
  WORD horizontal;
  WORD vertical;
};
// Glyph for the printer code u and the character c through the font's
// cmap, replaced by its vertical form when pairs are given; glyph-index text
// uses c itself. -1 when a table lies outside the font.
LONG GlyphIndexForCode(const TrueTypeFont &font, const VerticalGlyphPair *pairs, DWORD pairCount, DWORD u,
                       DWORD c, BOOL glyphIndexText);
// The vertical glyph pairs of a double-byte "@" face from its GSUB table
// (the first subtable of the first lookup, single substitution format 2) or,
// without GSUB, its mort table. Result 1 built, 0 neither table, -1 the
// tables lie outside the font.
INT BuildVerticalGlyphPairs(const TrueTypeFont &font, std::vector<VerticalGlyphPair> *pairs);

// One glyph's outline data in the font's glyf table.
struct OutlineGlyphData {
  WORD glyph;
  DWORD offset;  // in the font
  DWORD length;
};
// Composite glyphs are followed this deep at most.
inline constexpr DWORD kMaxComponentDepth = 16;
enum class OutlineGlyphResult { Found, Empty, Bad };
// The data of glyph and, after it, of every component of a composite glyph
// (components of components likewise, depth first). Empty: the glyph has no
// outline data (a space). Bad: a table, the loca entry or a component record
// lies outside the font, a glyph number is out of range, the composition is
// deeper than kMaxComponentDepth or refers back to a glyph on its own path.
OutlineGlyphResult CollectOutlineGlyph(const TrueTypeFont &font, WORD glyph, std::vector<OutlineGlyphData> *out);

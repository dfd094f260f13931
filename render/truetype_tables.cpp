// The TrueType tables a soft-font download reads: the table directory (of a
// single font or a collection member), name, cmap, head/maxp/loca/glyf and
// GSUB/mort. Every read is checked against the font's size.
#include "truetype_tables.h"

#include <algorithm>

namespace {

// Packed high byte first (0x74746366), so it compares directly with a tag that ReadFontDword
// returns.
constexpr DWORD kCollectionTag = TrueTypeTag("ttcf");
// Pieces of one outline glyph (itself and all components) at most; a font
// whose components fan out further is refused rather than followed.
constexpr size_t kMaxOutlinePieces = 512;

// Reads of one font: the offsets count from TrueTypeFont::data.
struct FontReader {
  const TrueTypeFont &font;
  bool Word(ULONGLONG at, WORD *v) const { return ReadFontWord(font.data, font.size, at, v); }
  bool Dword(ULONGLONG at, DWORD *v) const { return ReadFontDword(font.data, font.size, at, v); }
};

// Reads bounded by one table: a read outside it fails even when it would
// stay inside the font.
struct TableReader {
  const TrueTypeFont &font;
  const TrueTypeTable &table;
  bool Word(ULONGLONG at, WORD *v) const {
    // The offset counts from the table's start. Because ULONGLONG holds the sum, a large
    // table.offset plus at cannot wrap round to a small, seemingly valid place.
    return at + 2 <= table.length && ReadFontWord(font.data, font.size, ULONGLONG(table.offset) + at, v);
  }
  bool Dword(ULONGLONG at, DWORD *v) const {
    return at + 4 <= table.length && ReadFontDword(font.data, font.size, ULONGLONG(table.offset) + at, v);
  }
};

// A directory entry as stored: its offset still counts from the start of the file, and nothing has
// been checked until ResolveTable converts it.
struct RawTableRecord {
  DWORD tag, checksum, offset, length;
};

BOOL ReadTableRecord(const TrueTypeFont &font, DWORD index, RawTableRecord *r) {
  FontReader f{font};
  // Entries of 16 bytes follow the 12-byte offset table, so entry 3 starts at 60.
  const ULONGLONG at = 12 + 16ULL * index;
  return f.Dword(at, &r->tag) && f.Dword(at + 4, &r->checksum) && f.Dword(at + 8, &r->offset) &&
         f.Dword(at + 12, &r->length);
}

// The record's table relative to the font's data; FALSE when it lies outside.
BOOL ResolveTable(const TrueTypeFont &font, const RawTableRecord &r, TrueTypeTable *table) {
  // The subtraction below is unsigned, so a table in front of the member has to be refused first.
  // With the member at 1000, a record offset of 5000 becomes 4000.
  if (r.offset < font.memberOffset) return FALSE;
  const ULONGLONG offset = ULONGLONG(r.offset) - font.memberOffset;
  // Comparing the length with the room left, instead of adding it to the offset, keeps a huge
  // length from overflowing the test. A zero-length table right at the end of the font passes.
  if (offset > font.size || ULONGLONG(r.length) > font.size - offset) return FALSE;
  *table = {r.tag, r.checksum, DWORD(offset), r.length};
  return TRUE;
}

// The caller must have sized out already; this overwrites bytes and never grows the vector.
void PutWord(std::vector<BYTE> &out, size_t at, WORD v) {
  out[at] = BYTE(v >> 8);
  out[at + 1] = BYTE(v);
}
void PutDword(std::vector<BYTE> &out, size_t at, DWORD v) {
  PutWord(out, at, WORD(v >> 16));
  PutWord(out, at + 2, WORD(v));
}

// Expects v of at least 1 and far below 2^31, where p * 2 would wrap. BuildGlyphTableSegment
// passes at most 128.
DWORD LargestPowerOfTwoNotAbove(DWORD v) {
  DWORD p = 1;
  while (p * 2 <= v) p *= 2;
  return p;
}

// Glyph data of one glyph from loca; Empty for a glyph without outline.
struct OutlineTables {
  TrueTypeTable loca, glyf;
  // Copied from head; LocateGlyph takes every nonzero value as long.
  WORD locaFormat;  // 0 short, 1 long
  WORD glyphCount;
};

// A glyph's data runs from its own loca entry to the next one, so loca needs one entry more than
// there are glyphs. The resulting offset counts from the font's data, not from glyf.
OutlineGlyphResult LocateGlyph(const TrueTypeFont &font, const OutlineTables &t, WORD glyph, OutlineGlyphData *out) {
  if (glyph >= t.glyphCount) return OutlineGlyphResult::Bad;
  TableReader loca{font, t.loca};
  DWORD start = 0, end = 0;
  if (t.locaFormat == 0) {
    WORD a, b;
    if (!loca.Word(2ULL * glyph, &a) || !loca.Word(2ULL * glyph + 2, &b)) return OutlineGlyphResult::Bad;
    // Short entries store half the offset. For glyph 5 the words at 10 and 12 are read; values 100
    // and 130 give bytes 200 to 260 of glyf, a length of 60.
    start = DWORD(a) * 2;
    end = DWORD(b) * 2;
  } else {
    if (!loca.Dword(4ULL * glyph, &start) || !loca.Dword(4ULL * glyph + 4, &end)) return OutlineGlyphResult::Bad;
  }
  // Rejecting start > end here keeps the unsigned length end - start from wrapping.
  if (start > end || end > t.glyf.length) return OutlineGlyphResult::Bad;
  *out = {glyph, t.glyf.offset + start, end - start};
  return end == start ? OutlineGlyphResult::Empty : OutlineGlyphResult::Found;
}

// Depth-first walk of a glyph and its components; path holds the glyphs
// from the top glyph down to this one.
OutlineGlyphResult WalkOutlineGlyph(const TrueTypeFont &font, const OutlineTables &t, WORD glyph,
                                    std::vector<WORD> &path, std::vector<OutlineGlyphData> *out) {
  // Only glyphs on the current path count as a cycle, so a component used twice side by side is
  // accepted and stored twice. The path is empty for the top glyph, which allows 16 levels of
  // components below it.
  if (path.size() > kMaxComponentDepth || std::find(path.begin(), path.end(), glyph) != path.end() ||
      out->size() >= kMaxOutlinePieces)
    return OutlineGlyphResult::Bad;
  OutlineGlyphData data;
  OutlineGlyphResult found = LocateGlyph(font, t, glyph, &data);
  if (found != OutlineGlyphResult::Found) return found;
  // The glyph header: number of contours and the bounding box.
  TrueTypeTable g{0, 0, data.offset, data.length};
  TableReader r{font, g};
  WORD contours;
  // Without the full 10-byte header the component records, which start at byte 10, could not be
  // located.
  if (data.length < 10 || !r.Word(0, &contours)) return OutlineGlyphResult::Bad;
  out->push_back(data);
  // A negative contour count marks a composite glyph; a simple one ends the walk here, its data
  // already stored.
  if (SHORT(contours) >= 0) return OutlineGlyphResult::Found;
  // The glyph stays on the path while its components are walked and is removed only on success. A
  // Bad result leaves it there, which does no harm since Bad ends the whole walk.
  path.push_back(glyph);
  ULONGLONG at = 10;
  for (;;) {
    WORD flags, component;
    if (!r.Word(at, &flags) || !r.Word(at + 2, &component)) return OutlineGlyphResult::Bad;
    // A component without outline (an empty glyph) adds nothing.
    if (WalkOutlineGlyph(font, t, component, path, out) == OutlineGlyphResult::Bad) return OutlineGlyphResult::Bad;
    // Each record is two words, then the arguments and an optional transform whose size depends on
    // the flags. Flags 0x0029 mean word arguments, one scale and more to come: 4 + 4 + 2 = 10
    // bytes to the next record.
    at += 4 + ((flags & 0x0001) ? 4 : 2);  // ARG_1_AND_2_ARE_WORDS
    if (flags & 0x0008) at += 2;          // WE_HAVE_A_SCALE
    if (flags & 0x0040) at += 4;          // WE_HAVE_AN_X_AND_Y_SCALE
    if (flags & 0x0080) at += 8;          // WE_HAVE_A_TWO_BY_TWO
    if (!(flags & 0x0020)) break;         // MORE_COMPONENTS
  }
  path.pop_back();
  return OutlineGlyphResult::Found;
}

// The coverage glyph of each index below count, as pairs with the
// substitutes; FALSE when the coverage table lies outside the GSUB table.
BOOL PairCoverage(const TableReader &gsub, DWORD coverage, DWORD substitutes, WORD count,
                  std::vector<VerticalGlyphPair> *pairs) {
  WORD format, entries;
  if (!gsub.Word(coverage, &format) || !gsub.Word(coverage + 2ULL, &entries)) return FALSE;
  // The coverage index selects the substitute: index 3 reads the word 6 bytes into the substitute
  // array.
  auto add = [&](WORD index, WORD glyph) {
    WORD vertical;
    if (!gsub.Word(substitutes + 2ULL * index, &vertical)) return false;
    pairs->push_back({glyph, vertical});
    return true;
  };
  if (format == 1) {
    for (WORD i = 0; i < entries && i < count; ++i) {
      WORD glyph;
      if (!gsub.Word(coverage + 4ULL + 2ULL * i, &glyph) || !add(i, glyph)) return FALSE;
    }
    return TRUE;
  }
  if (format != 2) return TRUE;
  // The size test relies on pairs being empty on entry, which BuildVerticalGlyphPairs ensures. It
  // stops overlapping ranges from producing more pairs than there are substitutes.
  for (WORD i = 0; i < entries && pairs->size() < count; ++i) {
    WORD start, end, first;
    const ULONGLONG range = coverage + 4ULL + 6ULL * i;
    if (!gsub.Word(range, &start) || !gsub.Word(range + 2, &end) || !gsub.Word(range + 4, &first)) return FALSE;
    // A range maps glyph g to index first + (g - start): with start 100 and first 7, glyph 102
    // takes substitute 9. The DWORD counter lets the loop end when end is 0xFFFF, where a WORD
    // would wrap to 0.
    for (DWORD g = start; g <= end && first + (g - start) < count && pairs->size() < count; ++g)
      if (!add(WORD(first + (g - start)), WORD(g))) return FALSE;
  }
  return TRUE;
}

// Follows offsets from the header to the lookup list, its first lookup and that lookup's first
// subtable, each relative to the structure that holds it. Returns 0 for a layout it does not
// handle and -1 for a read outside the table.
INT PairsFromGsub(const TrueTypeFont &font, const TrueTypeTable &table, std::vector<VerticalGlyphPair> *pairs) {
  TableReader gsub{font, table};
  WORD lookupList, lookupCount, lookup, type, subtableCount, subtable, format, coverage, count;
  if (!gsub.Word(8, &lookupList) || !gsub.Word(lookupList, &lookupCount)) return -1;
  if (lookupCount == 0) return 0;
  if (!gsub.Word(lookupList + 2ULL, &lookup) || !gsub.Word(ULONGLONG(lookupList) + lookup, &type) ||
      !gsub.Word(ULONGLONG(lookupList) + lookup + 4, &subtableCount))
    return -1;
  if (type != 1 || subtableCount == 0) return 0;
  const ULONGLONG lookupAt = ULONGLONG(lookupList) + lookup;
  if (!gsub.Word(lookupAt + 6, &subtable)) return -1;
  const ULONGLONG at = lookupAt + subtable;
  if (!gsub.Word(at, &format) || !gsub.Word(at + 2, &coverage) || !gsub.Word(at + 4, &count)) return -1;
  if (format != 2) return 0;
  if (at + coverage > 0xFFFFFFFFULL) return -1;
  if (!PairCoverage(gsub, DWORD(at + coverage), DWORD(at + 6), count, pairs)) return -1;
  // This closing pair keeps its place at the end through the stable sort, as no glyph number is
  // higher. A lookup that hits it returns 0xFFFF unchanged.
  pairs->push_back({0xFFFF, 0xFFFF});
  return 1;
}

INT PairsFromMort(const TrueTypeFont &font, const TrueTypeTable &table, std::vector<VerticalGlyphPair> *pairs) {
  TableReader mort{font, table};
  WORD count;
  if (!mort.Word(68, &count)) return -1;
  for (DWORD i = 0; i < count; ++i) {
    WORD horizontal, vertical;
    // Pairs of two words start at byte 76, so pair 3 is read at 88 and 90.
    if (!mort.Word(76 + 4ULL * i, &horizontal) || !mort.Word(78 + 4ULL * i, &vertical)) return -1;
    pairs->push_back({horizontal, vertical});
  }
  return 1;
}

} // namespace

BOOL ReadFontWord(const BYTE *data, DWORD size, ULONGLONG at, WORD *value) {
  // The test at > size must come first, or size - at would wrap and let the read through.
  if (!data || at > size || size - at < 2) return FALSE;
  *value = WORD(data[at] << 8 | data[at + 1]);
  return TRUE;
}

BOOL ReadFontDword(const BYTE *data, DWORD size, ULONGLONG at, DWORD *value) {
  WORD high, low;
  if (!ReadFontWord(data, size, at, &high) || !ReadFontWord(data, size, at + 2, &low)) return FALSE;
  *value = DWORD(high) << 16 | low;
  return TRUE;
}

BOOL GetTrueTypeTableCount(const TrueTypeFont &font, DWORD *count) {
  WORD n;
  // Requires the whole directory to fit, not just the count: 10 tables need 172 bytes.
  if (!FontReader{font}.Word(4, &n) || 12ULL + 16ULL * n > font.size) return FALSE;
  *count = n;
  return TRUE;
}

BOOL GetTrueTypeTableEntry(const TrueTypeFont &font, DWORD index, TrueTypeTable *table) {
  RawTableRecord r;
  return ReadTableRecord(font, index, &r) && ResolveTable(font, r, table);
}

INT FindTrueTypeTable(const TrueTypeFont &font, DWORD tag, TrueTypeTable *table) {
  DWORD count;
  if (!GetTrueTypeTableCount(font, &count)) return -1;
  for (DWORD i = 0; i < count; ++i) {
    RawTableRecord r;
    if (!ReadTableRecord(font, i, &r)) return -1;
    // The first entry with the tag decides. If its table lies outside the font the answer is -1,
    // and later entries with the same tag are not tried.
    if (r.tag == tag) return ResolveTable(font, r, table) ? 1 : -1;
  }
  return 0;
}

INT MatchCollectionFont(const TrueTypeFont &font, const WCHAR *face) {
  TrueTypeTable table;
  INT found = FindTrueTypeTable(font, TrueTypeTag("name"), &table);
  // A member without a name table cannot be told apart by name and counts as a match.
  if (found <= 0) return found == 0 ? 1 : -1;
  TableReader name{font, table};
  WORD count, strings;
  if (!name.Word(2, &count) || !name.Word(4, &strings)) return -1;
  for (DWORD i = 0; i < count; ++i) {
    const ULONGLONG at = 6 + 12ULL * i;
    WORD platform, language, id, length, offset;
    if (!name.Word(at, &platform) || !name.Word(at + 4, &language) || !name.Word(at + 6, &id) ||
        !name.Word(at + 8, &length) || !name.Word(at + 10, &offset))
      return -1;
    if (platform != 3 || language != 0x0411 || id != 1) continue;
    // Advancing face inside the loop is harmless, because this record always ends the function.
    if (face && face[0] == '@') ++face;
    // The comparison stops at the end of the shorter string, so a name that begins with the other
    // matches. A null face matches too.
    for (DWORD k = 0; face && k < length / 2U && face[k]; ++k) {
      WORD c;
      if (!name.Word(ULONGLONG(strings) + offset + 2ULL * k, &c)) return -1;
      if (c != face[k]) return 0;
    }
    return 1;
  }
  return 1;
}

BOOL OpenTrueTypeFont(const BYTE *file, DWORD size, const WCHAR *face, TrueTypeFont *out) {
  DWORD tag, count;
  if (!ReadFontDword(file, size, 0, &tag)) return FALSE;
  if (tag != kCollectionTag) {
    *out = {file, size, 0};
    return GetTrueTypeTableCount(*out, &count);
  }
  DWORD fonts;
  if (!ReadFontDword(file, size, 8, &fonts)) return FALSE;
  // Members are tried in file order, and a damaged one ahead of the match fails the whole request
  // instead of being skipped.
  for (DWORD i = 0; i < fonts; ++i) {
    DWORD offset;
    if (!ReadFontDword(file, size, 12 + 4ULL * i, &offset) || offset >= size) return FALSE;
    TrueTypeFont member{file + offset, size - offset, offset};
    if (!GetTrueTypeTableCount(member, &count)) return FALSE;
    INT match = MatchCollectionFont(member, face);
    if (match < 0) return FALSE;
    if (match) {
      *out = member;
      return TRUE;
    }
  }
  return FALSE;
}

// Works in two passes: it first collects the wanted tables and computes the total size, then fills
// the zeroed buffer with header, directory and data. A wanted table the font lacks is simply left
// out; the segment is written only once all reads have succeeded.
BOOL BuildGlyphTableSegment(const TrueTypeFont &font, std::vector<BYTE> *segment) {
  static const DWORD kPrinterTables[] = {TrueTypeTag("cvt "), TrueTypeTag("fpgm"), TrueTypeTag("head"),
                                         TrueTypeTag("hhea"), TrueTypeTag("hmtx"), TrueTypeTag("maxp"),
                                         TrueTypeTag("prep")};
  DWORD count, version;
  if (!GetTrueTypeTableCount(font, &count) || !FontReader{font}.Dword(0, &version)) return FALSE;
  std::vector<TrueTypeTable> tables;
  for (DWORD i = 0; i < count; ++i) {
    RawTableRecord r;
    if (!ReadTableRecord(font, i, &r)) return FALSE;
    const bool wanted = std::find(std::begin(kPrinterTables), std::end(kPrinterTables), r.tag) !=
                        std::end(kPrinterTables);
    // Only the first of several entries with the same tag is taken, which limits the directory to
    // seven tables plus gdir.
    const bool taken = std::any_of(tables.begin(), tables.end(), [&](const TrueTypeTable &t) { return t.tag == r.tag; });
    if (!wanted || taken) continue;
    TrueTypeTable t;
    if (!ResolveTable(font, r, &t)) return FALSE;
    tables.push_back(t);
  }
  const DWORD t = DWORD(tables.size()) + 1;
  // The search fields follow from the entry count. For t = 6, searchRange is 64, entrySelector 2
  // and the remainder 96 - 64 = 32.
  const DWORD searchRange = LargestPowerOfTwoNotAbove(t * 16);
  DWORD entrySelector = 0;
  for (DWORD p = LargestPowerOfTwoNotAbove(t); p > 1; p /= 2) ++entrySelector;
  size_t size = 12 + 16 * size_t(t);
  // Each table is padded to a multiple of four, so 54 bytes take up 56. The copy loop must advance
  // data by the same rounding, or it would run past the buffer.
  for (const TrueTypeTable &table : tables) size += (size_t(table.length) + 3) & ~size_t(3);
  segment->assign(size, 0);
  PutDword(*segment, 0, version);
  PutWord(*segment, 4, WORD(t));
  PutWord(*segment, 6, WORD(searchRange));
  PutWord(*segment, 8, WORD(entrySelector));
  PutWord(*segment, 10, WORD(t * 16 - searchRange));
  // Only the tag is written; checksum, offset and length of this entry stay zero from the assign.
  // The real tables' records therefore start at 28.
  PutDword(*segment, 12, TrueTypeTag("gdir"));
  size_t record = 28, data = 12 + 16 * size_t(t);
  for (const TrueTypeTable &table : tables) {
    PutDword(*segment, record, table.tag);
    PutDword(*segment, record + 4, table.checksum);
    PutDword(*segment, record + 8, DWORD(data));
    // The record keeps the unpadded length; the padding shows only in the next table's offset.
    PutDword(*segment, record + 12, table.length);
    std::copy_n(font.data + table.offset, table.length, segment->begin() + std::ptrdiff_t(data));
    record += 16;
    data += (size_t(table.length) + 3) & ~size_t(3);
  }
  return TRUE;
}

// The subtable offset counts from the start of the cmap table, as the reader adds the table's own
// place. A subtable of another format gives 0, as if the code had no glyph.
LONG LookupCmapFormat4(const TrueTypeFont &font, const TrueTypeTable &cmap, DWORD subtable, DWORD code) {
  TableReader r{font, cmap};
  WORD format, segmentsX2;
  if (!r.Word(subtable, &format)) return -1;
  if (format != 4) return 0;
  if (!r.Word(subtable + 6ULL, &segmentsX2)) return -1;
  const ULONGLONG segments = segmentsX2 / 2;
  // Four parallel arrays, with one unused word between ends and starts. With three segments and
  // subtable 0 they begin at 14, 22, 28 and 34.
  const ULONGLONG ends = subtable + 14ULL, starts = ends + 2 * segments + 2, deltas = starts + 2 * segments,
                  ranges = deltas + 2 * segments;
  for (ULONGLONG i = 0; i < segments; ++i) {
    WORD start, end;
    if (!r.Word(starts + 2 * i, &start) || !r.Word(ends + 2 * i, &end)) return -1;
    if (code < start || code > end) continue;
    WORD delta, rangeOffset;
    if (!r.Word(deltas + 2 * i, &delta) || !r.Word(ranges + 2 * i, &rangeOffset)) return -1;
    // The sum is taken modulo 65536, so a delta can act as a negative number: code 0x41 with delta
    // 0xFFE3 gives glyph 0x24.
    if (rangeOffset == 0) return LONG((code + delta) & 0xFFFF);
    WORD glyph;
    // rangeOffset counts from the position of its own word in the ranges array, hence the slot's
    // address in the sum.
    if (!r.Word(ranges + 2 * i + rangeOffset + 2ULL * (code - start), &glyph)) return -1;
    // Glyph 0 means missing and must stay 0; adding the delta would turn it into some other glyph.
    return glyph ? LONG((glyph + delta) & 0xFFFF) : 0;
  }
  return 0;
}

LONG GlyphIndexForCode(const TrueTypeFont &font, const VerticalGlyphPair *pairs, DWORD pairCount, DWORD u,
                       DWORD c, BOOL glyphIndexText) {
  LONG glyph = 0;
  TrueTypeTable cmap;
  // Glyph-index text never opens cmap: found stays 0, the table count stays 0, and the loop below
  // is skipped with cmap unset.
  INT found = glyphIndexText ? 0 : FindTrueTypeTable(font, TrueTypeTag("cmap"), &cmap);
  if (found < 0) return -1;
  if (glyphIndexText) glyph = c;
  TableReader r{font, cmap};
  WORD tables = 0;
  if (found && !r.Word(2, &tables)) return -1;
  // The first usable record in directory order wins, even if its lookup yields 0. The format word
  // is read before the platform is checked, so any record visited with an unreadable subtable
  // fails the call.
  for (DWORD i = 0; i < tables; ++i) {
    WORD platform, encoding, format;
    DWORD offset;
    if (!r.Word(4 + 8ULL * i, &platform) || !r.Word(6 + 8ULL * i, &encoding) || !r.Dword(8 + 8ULL * i, &offset) ||
        !r.Word(offset, &format))
      return -1;
    if (platform == 1 && encoding == 0 && format == 0) {
      // Three characters of the Macintosh Roman table that Windows places
      // elsewhere.
      BYTE mac = c == 0x0131 ? 245 : c == 0x02C7 ? 255 : c == 0x02DA ? 251 : 0;
      if (!mac) continue;
      WORD pair;  // the byte array of format 0 starts at 6
      // The word is read one byte early and its low byte used. For mac 255 that covers bytes 260
      // and 261, the last of the table; starting at the wanted byte would read past it.
      if (!r.Word(offset + 6ULL + mac - 1, &pair)) return -1;
      glyph = pair & 0xFF;
      break;
    }
    if (platform != 3) continue;
    if (encoding == 1) {
      // This encoding is looked up by the character c, while the two below use the printer code u.
      glyph = c <= 0xFFFF ? LookupCmapFormat4(font, cmap, offset, c) : 0;
    } else if (encoding == 2) {
      glyph = LookupCmapFormat4(font, cmap, offset, u);
    } else if (encoding == 0) {
      WORD firstEnd = 0;
      if (format == 4 && !r.Word(offset + 14ULL, &firstEnd)) return -1;
      // A first segment ending at 0xF000 or above shows that the font keeps its codes in that
      // range, so u = 0x41 is looked up as 0xF041.
      glyph = LookupCmapFormat4(font, cmap, offset, firstEnd >= 0xF000 ? u + 0xF000 : u);
    } else {
      continue;
    }
    break;
  }
  // The binary search needs the pairs sorted by horizontal glyph, as BuildVerticalGlyphPairs
  // leaves them. Missing glyphs and the error value -1 pass through untouched.
  if (glyph > 0 && pairs && pairCount) {
    const VerticalGlyphPair *end = pairs + pairCount;
    auto at = std::lower_bound(pairs, end, WORD(glyph), [](const VerticalGlyphPair &p, WORD g) { return p.horizontal < g; });
    if (at != end && at->horizontal == glyph) glyph = at->vertical;
  }
  return glyph;
}

INT BuildVerticalGlyphPairs(const TrueTypeFont &font, std::vector<VerticalGlyphPair> *pairs) {
  pairs->clear();
  TrueTypeTable table;
  INT gsub = FindTrueTypeTable(font, TrueTypeTag("GSUB"), &table);
  INT result = 0;
  if (gsub < 0) return -1;
  if (gsub) {
    // A GSUB table rules out mort, even when its first lookup is of a kind that yields no pairs.
    result = PairsFromGsub(font, table, pairs);
  } else {
    INT mort = FindTrueTypeTable(font, TrueTypeTag("mort"), &table);
    if (mort < 0) return -1;
    if (mort) result = PairsFromMort(font, table, pairs);
  }
  if (result <= 0) {
    // A failed read may have left some pairs behind; callers get either a complete list or an
    // empty one.
    pairs->clear();
    return result;
  }
  // Stability keeps duplicates in table order, so the search in GlyphIndexForCode finds the first
  // one listed.
  std::stable_sort(pairs->begin(), pairs->end(),
                   [](const VerticalGlyphPair &a, const VerticalGlyphPair &b) { return a.horizontal < b.horizontal; });
  return 1;
}

OutlineGlyphResult CollectOutlineGlyph(const TrueTypeFont &font, WORD glyph, std::vector<OutlineGlyphData> *out) {
  out->clear();
  OutlineTables t{};
  TrueTypeTable head, maxp;
  // An absent table counts as Bad just like a damaged one, so a font without glyf outlines is
  // refused here.
  if (FindTrueTypeTable(font, TrueTypeTag("head"), &head) <= 0 ||
      FindTrueTypeTable(font, TrueTypeTag("maxp"), &maxp) <= 0 ||
      FindTrueTypeTable(font, TrueTypeTag("loca"), &t.loca) <= 0 ||
      FindTrueTypeTable(font, TrueTypeTag("glyf"), &t.glyf) <= 0)
    return OutlineGlyphResult::Bad;
  if (!TableReader{font, head}.Word(50, &t.locaFormat) || !TableReader{font, maxp}.Word(4, &t.glyphCount))
    return OutlineGlyphResult::Bad;
  std::vector<WORD> path;
  OutlineGlyphResult result = WalkOutlineGlyph(font, t, glyph, path, out);
  // Drops the pieces stored before a component turned out Bad, so out holds data only when the
  // result is Found.
  if (result != OutlineGlyphResult::Found) out->clear();
  return result;
}

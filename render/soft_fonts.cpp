// The downloaded-font list of a PDEV, the soft-font headers and the
// character downloads (TrueType outlines and engine bitmaps).
#include "soft_fonts.h"

#include <algorithm>
#include <cstring>

#include "command_layer.h"
#include "pcl_writer.h"
#include "renderer.h"

namespace {

constexpr DWORD kAllSlots = 0xFFFFFFFF;
constexpr DWORD kMaxPclBlock = 32767;          // bytes of one Esc(s#W or Esc)s#W
// These are the 8 head and 2 tail bytes that WriteGlyphData puts around the glyph data.
constexpr DWORD kOutlineCharacterBytes = 10;    // descriptor, size, glyph index, reserved, checksum
constexpr DWORD kBitmapDescriptorBytes = 16;
constexpr BYTE kCompositeSegmentData[8] = {0x00, 0x00, 0x00, 0x02, 0x1F, 0x00, 0x0F, 0x03};

template <class T> void FreeBlock(T *&block) {
  if (block) GlobalFree(block);
  block = nullptr;
}

// The node owns its two code arrays and the vertical pairs, and any of them may still be null. The
// font data in file comes from the engine and is not freed here.
void FreeNode(DownloadedFont *node) {
  FreeBlock(node->codes);
  FreeBlock(node->glyphs);
  FreeBlock(node->verticalPairs);
  GlobalFree(node);
}

// PCL numbers are big-endian: 300 is stored as 0x01 0x2C. Only the low 16 bits are kept, so -3
// becomes 0xFF 0xFD.
void PutWord(BYTE *at, DWORD v) {
  at[0] = BYTE(v >> 8);
  at[1] = BYTE(v);
}

// The byte that makes the sum of bytes [from, end) and itself a multiple of 256.
BYTE Checksum(const BYTE *from, const BYTE *end) {
  DWORD sum = 0;
  while (from < end) sum += *from++;
  // A sum of 0x1FE gives 2; a sum that is already a multiple of 256 gives 256, which the cast
  // turns into 0.
  return BYTE(256 - (sum & 0xFF));
}

bool DoubleByte(PDEV *pdev) { return pdev->commands.twoByteText != 0; }

bool VerticalFace(FONTOBJ *font) { return IfiFaceName(FONTOBJ_pifi(font))[0] == '@'; }

BOOL WriteCharacterCode(PDEV *pdev, DWORD code) { return PclNumber(pdev, "\x1b*c", 'e', INT(code), TRUE); }

BOOL WriteBlock(PDEV *pdev, const char *prefix, const BYTE *bytes, DWORD length) {
  PclNumber(pdev, prefix, 'w', INT(length), TRUE);
  SpoolRaw(pdev, bytes, length);
  // The two writes are not checked one by one; the state of the job's output is asked once after
  // both.
  return JobWritesWhole(pdev);
}

// Outline font header: bytes 64-71, the CE, GT and null segments, the
// reserved byte and the checksum.
BOOL BuildOutlineHeader(PDEV *pdev, DownloadedFont *node, FONTOBJ *font, std::vector<BYTE> &header) {
  std::vector<BYTE> gt;
  if (!BuildGlyphTableSegment(node->file, &gt)) return FALSE;
  const bool longSizes = DoubleByte(pdev);
  // A segment size must fit its field, the whole header one block.
  const size_t sizeBytes = longSizes ? 4 : 2;
  // The size is worked out before anything is built: a single-byte font needs 72 + 12 + 8 + 2 = 94
  // bytes besides the GT data, a double-byte font 100 because its three segment sizes are 4 bytes
  // long.
  const size_t total = 72 + 3 * (2 + sizeBytes) + sizeof kCompositeSegmentData + gt.size() + 2;
  if ((!longSizes && gt.size() > 0xFFFF) || total > kMaxPclBlock) return FALSE;
  if (longSizes && VerticalFace(font)) {
    std::vector<VerticalGlyphPair> pairs;
    // A negative result is a failure, while an empty list is valid and leaves verticalPairs null
    // with a count of 0.
    if (BuildVerticalGlyphPairs(node->file, &pairs) < 0) return FALSE;
    if (!pairs.empty()) {
      node->verticalPairs =
          static_cast<VerticalGlyphPair *>(GlobalAlloc(GPTR, pairs.size() * sizeof(VerticalGlyphPair)));
      if (!node->verticalPairs) return FALSE;
      // The node owns this copy from here on; if the header fails later, it is released with the
      // node.
      std::copy(pairs.begin(), pairs.end(), node->verticalPairs);
      node->pairCount = DWORD(pairs.size());
    }
  }
  const IFIMETRICS *ifi = FONTOBJ_pifi(font);
  BYTE *h = header.data();
  if (ifi) {
    PutWord(h + 64, WORD(ifi->fwdUnitsPerEm));
    // The underline is given by its centre: position -150 and thickness 50 give -125, stored as
    // 0xFF83.
    PutWord(h + 66, WORD(ifi->fwdUnderscorePosition + ifi->fwdUnderscoreSize / 2));
    PutWord(h + 68, WORD(ifi->fwdUnderscoreSize));
  }
  h[70] = 1;
  // The caller's buffer has 90 bytes; cutting it to 72 makes the first segment start right behind
  // the fixed part. h must not be used once segments are appended, as the vector may move.
  header.resize(72);
  auto segment = [&](const char *id, const BYTE *data, size_t size) {
    header.push_back(BYTE(id[0]));
    header.push_back(BYTE(id[1]));
    // The size is written high byte first: 8 becomes 00 08 in a two-byte field and 00 00 00 08 in
    // a four-byte one.
    for (size_t i = sizeBytes; i-- > 0;) header.push_back(BYTE(size >> (8 * i)));
    header.insert(header.end(), data, data + size);
  };
  segment("CE", kCompositeSegmentData, sizeof kCompositeSegmentData);
  segment("GT", gt.data(), gt.size());
  segment("\xFF\xFF", nullptr, 0);
  header.push_back(0);
  // The sum covers byte 64 up to the reserved byte, so it must be the last one appended.
  header.push_back(Checksum(header.data() + 64, header.data() + header.size()));
  return TRUE;
}

} // namespace

// The result points into the metrics and lives only as long as they do. An offset outside the
// metrics gives the static empty name, so callers can test the first character without a null
// check.
const WCHAR *IfiFaceName(const IFIMETRICS *ifi) {
  static const WCHAR kNone[1] = {0};
  if (!ifi || ifi->dpwszFaceName <= 0 || ULONG(ifi->dpwszFaceName) >= ifi->cjThis) return kNone;
  return reinterpret_cast<const WCHAR *>(reinterpret_cast<const BYTE *>(ifi) + ifi->dpwszFaceName);
}

// Only the driver's records are dropped; no delete command is sent to the printer.
void FreeDownloadedFonts(PDEV *pdev) {
  SoftFontState &s = pdev->softFonts;
  while (DownloadedFont *node = s.head) {
    s.head = node->next;
    FreeNode(node);
  }
  // The records are gone: their ids are free for the fonts that follow.
  s.slotMask = 0;
  s.deleteAfterString = 0;
}

void DeleteDownloadedFont(PDEV *pdev, ULONG fontIdentity) {
  // Walking the links instead of the nodes lets the head be unlinked like any other entry. The
  // search ends at the first match.
  for (DownloadedFont **link = &pdev->softFonts.head; *link; link = &(*link)->next) {
    DownloadedFont *node = *link;
    if (node->fontIdentity != fontIdentity) continue;
    *link = node->next;
    FreeNode(node);
    break;
  }
  // The cached font state is reset even when no node matched, so the next string does not rely on
  // a font that may be gone.
  pdev->commands.fontId = -1;
  pdev->text.lastKnown = FALSE;
  pdev->text.unitsPerEm = 0;
  pdev->text.fontBoxWidth = 0;
  ResetLabelFontState(pdev);
  // No label mode of 0-3 equals 4095, so the next downloaded-font string writes LM again.
  pdev->commands.labelMode = 4095;
}

DownloadedFont *FindDownloadedFont(PDEV *pdev, FONTOBJ *font, BOOL *failed) {
  SoftFontState &s = pdev->softFonts;
  *failed = FALSE;
  const bool outline = pdev->commands.outlineString != 0;
  DownloadedFont *least = nullptr;
  for (DownloadedFont *node = s.head; node; node = node->next) {
    // An outline font also matches through its file identity, so one download can serve several
    // FONTOBJs of the same TrueType file.
    if (node->fontIdentity == font->iUniq || (outline && node->outline && node->fileIdentity == font->iTTUniq)) {
      ++node->useCount;
      if (node->outline) {
        // The font data of an earlier FONTOBJ may be gone.
        ULONG size = 0;
        const BYTE *file = static_cast<const BYTE *>(FONTOBJ_pvTrueTypeFontFile(font, &size));
        if (!file || !OpenTrueTypeFont(file, size, IfiFaceName(FONTOBJ_pifi(font)), &node->file)) {
          *failed = TRUE;
          return nullptr;
        }
      }
      return node;
    }
    // The strict comparison keeps the earlier node on equal counts, and new nodes are appended at
    // the end.
    if (!least || node->useCount < least->useCount) least = node;
  }
  if (s.slotMask == kAllSlots && least) {
    // The slot is copied because DeleteDownloadedFont frees the node. With slot 5 the mask becomes
    // 0xFFFFFFDF, and CreateDownloadedFont then finds that id free.
    const WORD slot = least->slot;
    s.slotMask = kAllSlots & ~(1u << slot);
    SetHpglMode(pdev, 0);
    SelectFontId(pdev, slot);
    PclNumber(pdev, "\x1b*c", 'f', 2, TRUE);
    DeleteDownloadedFont(pdev, least->fontIdentity);
  }
  return nullptr;
}

DownloadedFont *CreateDownloadedFont(PDEV *pdev, FONTOBJ *font) {
  SoftFontState &s = pdev->softFonts;
  auto *node = static_cast<DownloadedFont *>(GlobalAlloc(GPTR, sizeof(DownloadedFont)));
  if (!node) return nullptr;
  node->fontIdentity = font->iUniq;
  node->fileIdentity = font->iTTUniq;
  node->outline = pdev->commands.outlineString ? 1 : 0;
  // The head start of 10 keeps an outline font longer: a bitmap font must be reused more than 10
  // times before a never reused outline font is deleted ahead of it.
  node->useCount = node->outline ? 10 : 0;
  bool ok = true;
  if (node->outline) {
    ULONG size = 0;
    const BYTE *file = static_cast<const BYTE *>(FONTOBJ_pvTrueTypeFontFile(font, &size));
    ok = file && OpenTrueTypeFont(file, size, IfiFaceName(FONTOBJ_pifi(font)), &node->file);
  }
  node->codeCapacity = kCodeListGrowth;
  node->codes = static_cast<WORD *>(GlobalAlloc(GPTR, kCodeListGrowth * sizeof(WORD)));
  node->glyphs = static_cast<HGLYPH *>(GlobalAlloc(GPTR, kCodeListGrowth * sizeof(HGLYPH)));
  // Failures are handled before an id is taken or the node linked, so freeing the node undoes
  // everything.
  if (!ok || !node->codes || !node->glyphs) {
    FreeNode(node);
    return nullptr;
  }
  node->slot = kTemporarySoftFont;
  for (WORD i = 0; i < kSoftFontSlots; ++i)
    if (!(s.slotMask & (1u << i))) {
      node->slot = i;
      s.slotMask |= 1u << i;
      break;
    }
  // With no free id the font gets 32, and the flag makes DownloadedFontText delete it after the
  // string.
  if (node->slot == kTemporarySoftFont) s.deleteAfterString = 1;
  DownloadedFont **link = &s.head;
  while (*link) link = &(*link)->next;
  *link = node;
  return node;
}

void FillSoftFontHeader(PDEV *pdev, const DownloadedFont *node, FONTOBJ *font, STROBJ *str, BYTE h[72]) {
  std::memset(h, 0, 72);
  const bool doubleByte = DoubleByte(pdev);
  const DWORD dpi = DWORD(pdev->devmode.pub.dmYResolution);
  PutWord(h, node->outline || doubleByte ? 72 : 68);
  h[2] = doubleByte ? 16 : node->outline ? 15 : 20;
  h[3] = doubleByte ? 3 : 2;
  h[13] = 1;
  PutWord(h + 14, GetTextSymbolSet(str, pdev));
  if (!node->outline) {
    if (str->ulCharInc) PutWord(h + 16, 4 * dpi / str->ulCharInc);
    // The product is formed in 64 bits so it cannot overflow. Its lowest 8 bits go to byte 41 and
    // the rest to bytes 18-19: 0x19080 is stored as 0x0190 and 0x80.
    const LONGLONG height = LONGLONG(pdev->text.pointSize) * dpi * 4 / 72;
    PutWord(h + 18, DWORD(height >> 8));
    h[41] = BYTE(height);
  }
  h[25] = BYTE(node->slot);
  h[26] = BYTE(node->slot >> 8);
  h[27] = doubleByte ? 128 : 0;
  PutWord(h + 38, !node->outline && !doubleByte ? 0x00FF : 0xFFFF);
  // The zeroed array pads a short name; the 16 bytes are copied without a terminator.
  char name[17] = {};
  const WCHAR *face = IfiFaceName(FONTOBJ_pifi(font));
  WideCharToMultiByte(CP_ACP, 0, face, lstrlenW(face), name, 16, nullptr, nullptr);
  std::memcpy(h + 48, name, 16);
}

BOOL WriteSoftFontHeader(PDEV *pdev, DownloadedFont *node, FONTOBJ *font, STROBJ *str) {
  // 90 bytes hold the longest fixed layout, the double-byte bitmap header. The single-byte bitmap
  // header is cut to 68, and the outline header is cut to 72 and then extended.
  std::vector<BYTE> header(90, 0);
  FillSoftFontHeader(pdev, node, font, str, header.data());
  BYTE *h = header.data();
  const DWORD dpi = DWORD(pdev->devmode.pub.dmYResolution);
  if (node->outline) {
    // Returning before WriteBlock means the printer has received nothing.
    if (!BuildOutlineHeader(pdev, node, font, header)) return FALSE;
  } else if (DoubleByte(pdev)) {
    h[70] = 254;
    // The BR segment has a 4-byte size at 74-77 and both resolutions at 78-81. The null segment
    // takes 82-87, byte 88 is reserved and byte 89 holds the checksum.
    h[72] = 'B';
    h[73] = 'R';
    h[77] = 4;
    PutWord(h + 78, dpi);
    PutWord(h + 80, dpi);
    h[82] = h[83] = 0xFF;
    h[89] = Checksum(h + 64, h + 89);
  } else {
    PutWord(h + 64, dpi);
    PutWord(h + 66, dpi);
    header.resize(68);
  }
  return WriteBlock(pdev, "\x1b)s", header.data(), DWORD(header.size()));
}

BOOL WriteGlyphData(PDEV *pdev, WORD glyph, const BYTE *data, DWORD length) {
  // The size counts itself, the glyph index and the data. For 100 data bytes it is 104 and the
  // command announces 110: 8 head, 100 data and 2 tail bytes.
  const DWORD size = length + 4;
  BYTE head[8] = {15, 0, 2, 15};
  PutWord(head + 4, size);
  PutWord(head + 6, glyph);
  DWORD sum = 0;
  // The first four descriptor bytes are outside the checksum, which starts at the size field.
  for (DWORD i = 4; i < sizeof head; ++i) sum += head[i];
  for (DWORD i = 0; i < length; ++i) sum += data[i];
  const BYTE tail[2] = {0, BYTE(256 - (sum & 0xFF))};
  PclNumber(pdev, "\x1b(s", 'w', INT(size + 6), TRUE);
  SpoolRaw(pdev, head, sizeof head);
  SpoolRaw(pdev, data, length);
  SpoolRaw(pdev, tail, sizeof tail);
  return JobWritesWhole(pdev);
}

GlyphDownload DownloadOutlineGlyph(PDEV *pdev, DownloadedFont *node, LONG glyph, DWORD code) {
  // The index is checked while still a LONG, since the cast to WORD below would turn a bad value
  // into a valid one.
  if (glyph < 0 || glyph > 0xFFFF) return GlyphDownload::Bad;
  std::vector<OutlineGlyphData> pieces;
  switch (CollectOutlineGlyph(node->file, WORD(glyph), &pieces)) {
  case OutlineGlyphResult::Empty: return GlyphDownload::Empty;
  case OutlineGlyphResult::Bad: return GlyphDownload::Bad;
  case OutlineGlyphResult::Found: break;
  }
  // Every piece is checked before the first is written, so an oversized component cannot leave a
  // composite glyph half sent.
  for (const OutlineGlyphData &piece : pieces)
    if (piece.length + kOutlineCharacterBytes > kMaxPclBlock) return GlyphDownload::Bad;
  for (size_t i = 0; i < pieces.size(); ++i) {
    WriteCharacterCode(pdev, i ? kComponentCode : code);
    // Offsets refer to the font data in node->file, which must have been opened for the current
    // string.
    if (!WriteGlyphData(pdev, pieces[i].glyph, node->file.data + pieces[i].offset, pieces[i].length))
      return GlyphDownload::Bad;
  }
  return GlyphDownload::Sent;
}

// Each group of equal rows becomes a repeat count followed by run lengths that alternate between
// white and black. The result never exceeds capacity, and length is set only on success.
BOOL CompressGlyphBitmap(const BYTE *rows, LONG cx, LONG cy, BYTE *out, DWORD capacity, DWORD *length) {
  const size_t rowBytes = size_t(cx + 7) >> 3;
  DWORD n = 0;
  auto put = [&](DWORD v) {
    if (n >= capacity) return false;
    out[n++] = BYTE(v);
    return true;
  };
  auto ink = [&](const BYTE *row, LONG x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; };
  for (LONG y = 0; y < cy;) {
    const BYTE *row = rows + size_t(y) * rowBytes;
    DWORD repeat = 0;
    // The count must fit one byte, so a row stands for at most 256 rows: itself and 255 repeats.
    while (repeat < 255 && y + LONG(repeat) + 1 < cy &&
           std::memcmp(row, rows + size_t(y + LONG(repeat) + 1) * rowBytes, rowBytes) == 0)
      ++repeat;
    if (!put(repeat)) return FALSE;
    int colour = 0;  // runs start white
    for (LONG x = 0; x < cx;) {
      DWORD run = 0;
      // The pixels 00111000 give the runs 2, 3, 3. A row starting with black first gets a white
      // run of 0.
      while (x < cx && ink(row, x) == colour) {
        ++run;
        ++x;
      }
      // A longer run is split by an empty run of the other colour: 300 is written as 255, 0, 45.
      while (run > 255) {
        if (!put(255) || !put(0)) return FALSE;
        run -= 255;
      }
      if (!put(run)) return FALSE;
      colour ^= 1;
    }
    y += LONG(repeat) + 1;
  }
  *length = n;
  return TRUE;
}

GlyphDownload DownloadBitmapGlyph(PDEV *pdev, FONTOBJ *font, HGLYPH glyph, DWORD code) {
  GLYPHDATA *data = nullptr;
  if (!FONTOBJ_cGetGlyphs(font, FO_GLYPHBITS, 1, &glyph, reinterpret_cast<PVOID *>(&data)) || !data ||
      !data->gdf.pgb)
    return GlyphDownload::Empty;
  const GLYPHBITS *bits = data->gdf.pgb;
  const LONG cx = bits->sizlBitmap.cx, cy = bits->sizlBitmap.cy;
  // The limits let both sizes fit their 16-bit fields and keep raw * 8 within a DWORD.
  if (cx < 0 || cy < 0 || cx > 0x7FFF || cy > 0x7FFF) return GlyphDownload::Bad;
  const DWORD raw = DWORD((cx + 7) >> 3) * DWORD(cy);
  std::vector<BYTE> block(kBitmapDescriptorBytes + std::max<size_t>(raw * 8, 1));
  BYTE *d = block.data();
  DWORD length = 0;
  BYTE charClass = 0;
  // A bitmap without pixels is still sent, as class 0 with the 16 descriptor bytes alone, so the
  // character exists in the printer.
  if (raw) {
    charClass = 2;
    // A finely alternating row can outgrow the buffer: one byte 0xAA needs 10 bytes (repeat count,
    // empty white run, 8 runs) against room for 8. The rows are then sent uncoded as class 1.
    if (!CompressGlyphBitmap(bits->aj, cx, cy, d + kBitmapDescriptorBytes, raw * 8, &length)) {
      charClass = 1;
      std::memcpy(d + kBitmapDescriptorBytes, bits->aj, raw);
      length = raw;
    }
  }
  d[0] = 4;
  d[2] = 14;
  d[3] = charClass;
  PutWord(d + 6, DWORD(bits->ptlOrigin.x));
  // The engine's y axis points down and the printer's offset up, hence the sign change: -20
  // becomes 20.
  PutWord(d + 8, DWORD(-bits->ptlOrigin.y));
  PutWord(d + 10, DWORD(cx));
  PutWord(d + 12, DWORD(cy));
  WriteCharacterCode(pdev, code);
  // Blocks of at most 32767 bytes; continuation blocks start with {4, 1}.
  DWORD total = kBitmapDescriptorBytes + length, first = std::min(total, kMaxPclBlock);
  if (!WriteBlock(pdev, "\x1b(s", d, first)) return GlyphDownload::Bad;
  for (DWORD at = first; at < total;) {
    // The two continuation bytes count towards the block limit. A total of 40000 goes out as 32767
    // bytes, then 7233 more announced as 7235.
    const DWORD part = std::min(total - at, kMaxPclBlock - 2);
    const BYTE continuation[2] = {4, 1};
    PclNumber(pdev, "\x1b(s", 'w', INT(part + 2), TRUE);
    SpoolRaw(pdev, continuation, 2);
    SpoolRaw(pdev, d + at, part);
    if (!JobWritesWhole(pdev)) return GlyphDownload::Bad;
    at += part;
  }
  return GlyphDownload::Sent;
}

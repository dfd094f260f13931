// TrueType fonts downloaded as PCL soft fonts: outline fonts (header format
// 15, or 16 for double-byte text, with the font's tables in a GT segment)
// and bitmap fonts (format 20, or 16 with a BR segment) of glyphs rendered
// by the engine; up to 32 per job, the least used deleted for a 33rd.
#pragma once
#include <vector>

#include "pdev.h"
#include "text_output.h"
#include "truetype_tables.h"

inline constexpr WORD kSoftFontSlots = 32;       // font ids 0-31
inline constexpr WORD kTemporarySoftFont = 32;   // id of a font deleted after its string
inline constexpr DWORD kCodeListGrowth = 100;
inline constexpr WORD kComponentCode = 65535;    // character code of composite components

// One downloaded font; GlobalAlloc'ed, in the PDEV's list.
struct DownloadedFont {
  ULONG fontIdentity;        // FONTOBJ iUniq
  ULONG_PTR fileIdentity;    // FONTOBJ iTTUniq
  TrueTypeFont file;         // outline fonts: the font's data (refreshed at each use)
  VerticalGlyphPair *verticalPairs;  // "@" faces of double-byte text, or null
  DWORD pairCount;
  DWORD codeCapacity;
  WORD *codes;               // codes already downloaded, 0 = free entry
  HGLYPH *glyphs;            // glyph handle of each downloaded code
  DownloadedFont *next;
  WORD slot;                 // font id 0-31, 32 temporary
  DWORD outline;             // 1 outline font, 0 bitmap font
  DWORD useCount;            // 10 (outline) or 0 (bitmap) at creation, + 1 per reuse
};

// The font of the FONTOBJ among the downloaded ones (use count raised, font
// data refreshed), or null. Without a match and with every id taken, the
// least-used font (the oldest on a tie) is deleted in the printer and in the
// list. *failed is set when a matched outline font's file cannot be read.
DownloadedFont *FindDownloadedFont(PDEV *pdev, FONTOBJ *font, BOOL *failed);
// A new node at the end of the list with the lowest free id (32 and the
// delete-after-string flag when none is free); null on failure.
DownloadedFont *CreateDownloadedFont(PDEV *pdev, FONTOBJ *font);
// Unlinks and frees the node of that font identity; the label font caches
// start again.
void DeleteDownloadedFont(PDEV *pdev, ULONG fontIdentity);
// The font header (Esc)s#W and its bytes) of the node; FALSE when the header
// cannot be built (nothing is written then) or a write failed.
BOOL WriteSoftFontHeader(PDEV *pdev, DownloadedFont *node, FONTOBJ *font, STROBJ *str);
// Bytes 0-63 of the header.
void FillSoftFontHeader(PDEV *pdev, const DownloadedFont *node, FONTOBJ *font, STROBJ *str, BYTE header[72]);

// Result of one character download. Empty: the glyph has nothing to send
// (nothing is written); Bad: the font's data cannot be trusted (nothing is
// written) or a write failed.
enum class GlyphDownload { Sent, Empty, Bad };
// Esc*c<code>E and the outline of glyph, then each component of a composite
// glyph after Esc*c65535E.
GlyphDownload DownloadOutlineGlyph(PDEV *pdev, DownloadedFont *node, LONG glyph, DWORD code);
// Esc*c<code>E and the engine's bitmap of the glyph handle.
GlyphDownload DownloadBitmapGlyph(PDEV *pdev, FONTOBJ *font, HGLYPH glyph, DWORD code);
// Class-2 coding of a glyph bitmap (rows of (cx + 7) >> 3 bytes) into out;
// FALSE when the coding would not fit capacity bytes.
BOOL CompressGlyphBitmap(const BYTE *rows, LONG cx, LONG cy, BYTE *out, DWORD capacity, DWORD *length);
// One outline character descriptor with its glyph data.
BOOL WriteGlyphData(PDEV *pdev, WORD glyph, const BYTE *data, DWORD length);

// The face name of the metrics, or an empty name.
const WCHAR *IfiFaceName(const IFIMETRICS *ifi);

// The text of a string in a downloaded font: 1 when every character was
// printed, else 0.
INT DownloadedFontText(PDEV *pdev, FONTOBJ *font, STROBJ *str, BYTE *marks);
INT DownloadAndPrintText(PDEV *pdev, FONTOBJ *font, STROBJ *str, BYTE *marks);

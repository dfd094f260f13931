// Realised fonts: a FreeType face at a pixel size with the metrics GDI reports.
#pragma once
#include "gdi_internal.h"
#include <ft2build.h>
#include FT_FREETYPE_H

namespace plat::gdi {

struct FontInst {
  LOGFONTW lf{};
  FT_Face ft = nullptr;
  std::u16string face;        // the name reported (as asked for when it is an alias)
  double emPx = 0, upem = 1000, xScale = 1;
  BYTE pitchFamily = 0, charSet = 0;
  DWORD fontType = TRUETYPE_FONTTYPE;
  TEXTMETRICW metrics{};      // device pixels
};

// The face and size for a logical font at a device height and width (the
// LOGFONT rules: negative = character height, positive = cell height).
bool ResolveFont(const LOGFONTW &lf, double devHeight, double devWidth, FontInst &out);
UINT GlyphIndex(const FontInst &f, uint32_t ch);
int GlyphAdvance(const FontInst &f, UINT glyph);  // whole device pixels
std::vector<UINT> GlyphsOf(const FontInst &f, const WCHAR *text, size_t n, bool alreadyGlyphs);
std::recursive_mutex &FontMutex();

struct EnumEntry {
  std::u16string face;
  BYTE pitchFamily, charSet;
  DWORD fontType;
};
std::vector<EnumEntry> EnumerableFamilies();
bool SameFaceName(const std::u16string &a, const std::u16string &b);
// A font held in memory under a family name (the fixed-metric test font),
// enumerated with the character set given.
void AddPrivateFont(const std::u16string &family, std::shared_ptr<std::vector<uint8_t>> data, bool bold, bool italic,
                    BYTE charSet = ANSI_CHARSET);

} // namespace plat::gdi

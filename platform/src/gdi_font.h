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

// A line of text in device space (y down): where its baseline starts and the
// unit vectors along the baseline and down across it.
struct TextFrame {
  PointF base{0, 0}, dir{1, 0}, down{0, 1};
  PointF At(double along, double across) const {
    return PointF{base.x + along * dir.x + across * down.x, base.y + along * dir.y + across * down.y};
  }
  bool Horizontal() const { return dir.x == 1 && dir.y == 0; }
};
// Cosine and sine of an angle in tenths of a degree, exact at right angles.
void TextAngle(LONG tenths, double &cosA, double &sinA);
// The frame of a line `width` long at the reference point, turned by the
// escapement, with the text alignment applied along and across it.
TextFrame PlaceText(UINT align, LONG escapement, double width, double ascent, double descent, PointF ref);
// The device box that encloses the line's cells.
RECT FrameBox(const TextFrame &f, double width, double ascent, double descent);
// The corners of the line's cells when the line lies off the axes, else none.
std::vector<PointF> FrameCell(const TextFrame &f, double width, double ascent, double descent);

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
// Whether a private font's data is the test font's and is to be drawn with
// a real family instead (PlatShowTestFontReal).
bool TestFontShownReal(const std::vector<uint8_t> *data);

} // namespace plat::gdi

// Font and string objects of the platform's graphics engine for the text
// tests: TrueType fonts realised from real font files, and device fonts of
// the renderer with the metrics its DrvQueryFont gave, as a printer DC makes
// them.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "eng_font.h"

namespace qxtest {

using EngFont = std::unique_ptr<plat::eng::Font>;
using EngStr = std::unique_ptr<plat::eng::Str>;

// A TrueType font of emPixels at dpi; bold and italic as a LOGFONT asks.
inline EngFont TrueTypeFont(const std::u16string &face, double emPixels, bool bold = false, bool italic = false,
                            LONG dpi = 600) {
  LOGFONTW lf{};
  lf.lfHeight = -LONG(emPixels);
  lf.lfWeight = bold ? 700 : 400;
  lf.lfItalic = italic ? 1 : 0;
  face.copy(lf.lfFaceName, std::min<size_t>(face.size(), 31));
  return plat::eng::MakeTrueTypeFont(lf, -emPixels, 0, SIZE{dpi, dpi});
}

// Device face (1-based) of the renderer with its metrics, emPixels high.
inline EngFont DeviceFont(ULONG face, IFIMETRICS *ifi, double emPixels, LONG dpi = 600) {
  EngFont f = TrueTypeFont(u"DejaVu Sans", emPixels, false, false, dpi);
  if (!f) return f;
  f->devIfi = ifi;
  f->fo.iFace = face;
  f->fo.flFontType = DEVICE_FONTTYPE;
  double s = emPixels / (ifi && ifi->fwdUnitsPerEm > 0 ? ifi->fwdUnitsPerEm : 1000);
  f->xf = plat::eng::MakeXform(s, 0, 0, s, 0, 0);
  return f;
}

// Replaces the font's transform (notional to device).
inline void SetTransform(plat::eng::Font &font, double m11, double m12, double m21, double m22) {
  font.xf = plat::eng::MakeXform(m11, m12, m21, m22, 0, 0);
}

// A horizontal string of text, one glyph a character, the glyphs advance
// pixels apart from origin; handles are the characters themselves.
inline EngStr TextString(plat::eng::Font &font, const std::u16string &text, POINTL origin, LONG advance,
                         DWORD codePage = 1252) {
  std::vector<HGLYPH> glyphs;
  std::vector<POINTL> pos;
  for (size_t i = 0; i < text.size(); ++i) {
    glyphs.push_back(HGLYPH(text[i]));
    pos.push_back(POINTL{origin.x + LONG(i) * advance, origin.y});
  }
  RECTL box{origin.x, origin.y - 2 * advance, origin.x + LONG(text.size()) * advance, origin.y + advance};
  EngStr s = plat::eng::MakeStr(font, glyphs, pos, text, SO_HORIZONTAL, box);
  s->codePage = codePage;
  return s;
}

} // namespace qxtest

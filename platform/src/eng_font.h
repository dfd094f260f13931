// Graphics engine font and string objects.
#pragma once
#include "eng_internal.h"
#include "gdi_font.h"
#include <map>
#include <string>

namespace plat::eng {

struct Font {
  FONTOBJ fo{};
  gdi::FontInst inst;              // TrueType: the FreeType face and size
  std::vector<uint8_t> ifi;        // IFIMETRICS and its names
  std::unique_ptr<Xform> xf;       // notional to device
  std::vector<uint8_t> file;       // the font file, read on first request
  double cosA = 1, sinA = 0;       // the turn of the baseline, counter-clockwise on the page
  struct Cached { std::vector<uint8_t> buf; FT_Vector advance{0, 0}; };
  std::map<HGLYPH, Cached> bits;   // GLYPHBITS by glyph index
  std::unique_ptr<Path> outline;   // the last outline handed out
  GLYPHDATA gd{};
  Device *dev = nullptr;           // device font: the driver and its metrics
  IFIMETRICS *devIfi = nullptr;
  Font();
  ~Font();
  bool Load(HGLYPH hg, FT_Int32 flags);  // at the font's size, FontMutex held
  GLYPHBITS *Bits(HGLYPH hg, GLYPHDATA *gd);
  PATHOBJ *Outline(HGLYPH hg, GLYPHDATA *gd);
};
Font *FontOf(FONTOBJ *pfo);
// A TrueType font for a logical font at a device height and width (the
// LOGFONT rules), for a device of the given resolution, turned by the
// font's escapement.
std::unique_ptr<Font> MakeTrueTypeFont(const LOGFONTW &lf, double height, double width, SIZE dpi);
// Device font iFace of the driver, with the metrics DrvQueryFont gave,
// turned by an escapement in tenths of a degree.
std::unique_ptr<Font> MakeDeviceFont(Device &d, ULONG face, IFIMETRICS *ifi, double emHeight, LONG escapement = 0);

struct Str {
  STROBJ so{};
  std::vector<GLYPHPOS> gp;
  std::vector<GLYPHDEF> defs;
  std::u16string text;
  size_t pos = 0;
  DWORD codePage = 0;
  Str();
  ~Str();
};
// A string of glyphs at device positions (their baseline origins).
std::unique_ptr<Str> MakeStr(Font &font, const std::vector<HGLYPH> &glyphs, const std::vector<POINTL> &pos,
                             const std::u16string &text, FLONG accel, RECTL box);

} // namespace plat::eng

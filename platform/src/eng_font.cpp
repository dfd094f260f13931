// Graphics engine fonts and strings: FONTOBJs of TrueType faces (real font
// files through FreeType) and of a driver's device fonts, their metrics,
// transforms, glyph bitmaps and outlines; STROBJs; EngTextOut; glyph sets.
#include "eng_internal.h"
#include "eng_font.h"
#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

namespace plat::eng {

namespace {
// Atomic, so fonts made on different threads get different numbers. Counting starts at 1, which
// keeps 0 free until the counter wraps.
std::atomic<ULONG> g_fontUniq{1};

// The field gets a byte offset from the start of the buffer, not a pointer, so it stays right when
// the buffer grows and moves. The terminating zero is copied too: a four-letter name takes 10
// bytes.
void PutName(std::vector<uint8_t> &buf, PTRDIFF &field, const std::u16string &s) {
  field = PTRDIFF(buf.size());
  const uint8_t *p = reinterpret_cast<const uint8_t *>(s.c_str());
  buf.insert(buf.end(), p, p + (s.size() + 1) * sizeof(char16_t));
}

// bold and italic describe the face itself, not what the caller asked for; simulated styles are
// reported in flFontType instead. A face without an OS/2 table falls back to FreeType's general
// metrics field by field.
std::vector<uint8_t> BuildIfi(const gdi::FontInst &fi, bool bold, bool italic) {
  FT_Face f = fi.ft;
  IFIMETRICS m{};
  auto *os2 = static_cast<TT_OS2 *>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
  m.jWinCharSet = fi.charSet;
  m.jWinPitchAndFamily = fi.pitchFamily;
  m.usWinWeight = USHORT(os2 ? os2->usWeightClass : (bold ? FW_BOLD : FW_NORMAL));
  m.flInfo = FM_INFO_TECH_TRUETYPE | FM_INFO_ARB_XFORMS | FM_INFO_RETURNS_OUTLINES | FM_INFO_RETURNS_BITMAPS |
             FM_INFO_1BPP | FM_INFO_RIGHT_HANDED | FM_INFO_NONNEGATIVE_AC;
  if (FT_IS_FIXED_WIDTH(f)) m.flInfo |= FM_INFO_CONSTANT_WIDTH | FM_INFO_OPTICALLY_FIXED_PITCH;
  m.fsSelection = USHORT((italic ? FM_SEL_ITALIC : 0) | (bold ? FM_SEL_BOLD : 0) | (!bold && !italic ? FM_SEL_REGULAR : 0));
  m.fsType = USHORT(os2 ? os2->fsType : 0);
  m.fwdUnitsPerEm = FWORD(f->units_per_EM);
  m.fwdLowestPPEm = 8;
  m.fwdWinAscender = FWORD(os2 ? os2->usWinAscent : f->ascender);
  // FreeType gives the descender as a negative number below the baseline, while the Win descent is
  // positive, hence the minus in the fallback.
  m.fwdWinDescender = FWORD(os2 ? os2->usWinDescent : -f->descender);
  m.fwdMacAscender = FWORD(f->ascender);
  m.fwdMacDescender = FWORD(f->descender);
  // The line height less the ascender and the depth below the baseline: height 2500, ascender 1900
  // and descender -500 leave a gap of 100.
  m.fwdMacLineGap = FWORD(f->height - f->ascender + f->descender);
  m.fwdTypoAscender = FWORD(os2 ? os2->sTypoAscender : f->ascender);
  m.fwdTypoDescender = FWORD(os2 ? os2->sTypoDescender : f->descender);
  m.fwdTypoLineGap = FWORD(os2 ? os2->sTypoLineGap : 0);
  m.fwdAveCharWidth = FWORD(os2 ? os2->xAvgCharWidth : f->max_advance_width / 2);
  m.fwdMaxCharInc = FWORD(f->max_advance_width);
  // The cap height and x-height exist in the OS/2 table only from version 2 on; an older table
  // leaves both at 0.
  m.fwdCapHeight = FWORD(os2 && os2->version >= 2 ? os2->sCapHeight : 0);
  m.fwdXHeight = FWORD(os2 && os2->version >= 2 ? os2->sxHeight : 0);
  if (os2) {
    m.fwdSubscriptXSize = os2->ySubscriptXSize;
    m.fwdSubscriptYSize = os2->ySubscriptYSize;
    m.fwdSubscriptXOffset = os2->ySubscriptXOffset;
    m.fwdSubscriptYOffset = os2->ySubscriptYOffset;
    m.fwdSuperscriptXSize = os2->ySuperscriptXSize;
    m.fwdSuperscriptYSize = os2->ySuperscriptYSize;
    m.fwdSuperscriptXOffset = os2->ySuperscriptXOffset;
    m.fwdSuperscriptYOffset = os2->ySuperscriptYOffset;
    m.fwdStrikeoutSize = os2->yStrikeoutSize;
    m.fwdStrikeoutPosition = os2->yStrikeoutPosition;
    std::memcpy(m.achVendId, os2->achVendID, 4);
    std::memcpy(&m.panose, os2->panose, sizeof m.panose);
  }
  m.fwdUnderscoreSize = FWORD(f->underline_thickness);
  m.fwdUnderscorePosition = FWORD(f->underline_position);
  m.chFirstChar = 0x20;
  m.chLastChar = 0xFF;
  m.chDefaultChar = 0x1F;
  m.chBreakChar = 0x20;
  m.wcFirstChar = 0x20;
  m.wcLastChar = 0xFFFF;
  m.wcDefaultChar = 0x20;
  m.wcBreakChar = 0x20;
  m.ptlBaseline = POINTL{1, 0};
  m.ptlAspect = POINTL{1, 1};
  m.ptlCaret = POINTL{0, 1};
  // These are font units with y up, so the top of the box is yMax, the larger number.
  m.rclFontBox = RECTL{LONG(f->bbox.xMin), LONG(f->bbox.yMax), LONG(f->bbox.xMax), LONG(f->bbox.yMin)};
  // Room for the structure is taken first, so that the names land behind it and their offsets
  // count from its start.
  std::vector<uint8_t> buf(sizeof(IFIMETRICS));
  std::u16string family = FromUtf8(f->family_name ? f->family_name : "");
  std::u16string style = FromUtf8(f->style_name ? f->style_name : "");
  PutName(buf, m.dpwszFamilyName, fi.face);
  PutName(buf, m.dpwszStyleName, style);
  PutName(buf, m.dpwszFaceName, fi.face);
  PutName(buf, m.dpwszUniqueName, family + u" " + style);
  // Pads the block to a multiple of 8 bytes, for example 203 to 208. cjThis must be read after
  // this step to include the padding.
  buf.resize((buf.size() + 7) & ~size_t(7));
  m.cjThis = ULONG(buf.size());
  // The structure is copied in last because PutName and the size above are still filling m until
  // here.
  std::memcpy(buf.data(), &m, sizeof m);
  return buf;
}

// Glyph outlines into a path: FreeType's 26.6 units, y up, become 28.4 device
// units, y down, relative to the glyph origin.
struct PathSink {
  Path *p;
  // The current point. FreeType's callbacks pass only where a segment goes, and SinkConic needs
  // where it starts, so each callback must update this.
  POINTFIX last{};
  // From 64ths to 16ths of a pixel, with y flipped: (640, 320), which is 10 right and 5 up,
  // becomes (160, -80).
  static POINTFIX Fx(const FT_Vector *v) { return POINTFIX{FIX(v->x / 4), FIX(-v->y / 4)}; }
};
// Called at the start of each contour. Glyph contours are implicitly closed, so the figure is
// marked closed here and no closing segment follows. Returning 0 lets FreeType go on; any other
// value would stop the walk.
int SinkMove(const FT_Vector *to, void *u) {
  auto *s = static_cast<PathSink *>(u);
  Figure f;
  f.start = s->last = PathSink::Fx(to);
  f.closed = true;
  s->p->figs.push_back(f);
  return 0;
}
int SinkLine(const FT_Vector *to, void *u) {
  auto *s = static_cast<PathSink *>(u);
  s->last = PathSink::Fx(to);
  // back() relies on FreeType announcing every contour with a move before its first segment.
  s->p->figs.back().segs.push_back(Figure::Seg{false, {s->last}});
  return 0;
}
int SinkConic(const FT_Vector *c, const FT_Vector *to, void *u) {
  auto *s = static_cast<PathSink *>(u);
  POINTFIX p0 = s->last, q = PathSink::Fx(c), p3 = PathSink::Fx(to);
  // The quadratic curve as the cubic it is.
  POINTFIX p1{p0.x + 2 * (q.x - p0.x) / 3, p0.y + 2 * (q.y - p0.y) / 3};
  // Each cubic control point lies two thirds of the way from its end point to the quadratic one.
  // With x of 0, 30 and 60 for start, control and end, p1 gets 20 and p2 gets 60 + 2 * (30 - 60) /
  // 3 = 40.
  POINTFIX p2{p3.x + 2 * (q.x - p3.x) / 3, p3.y + 2 * (q.y - p3.y) / 3};
  s->p->figs.back().segs.push_back(Figure::Seg{true, {p1, p2, p3}});
  s->last = p3;
  return 0;
}
int SinkCubic(const FT_Vector *c1, const FT_Vector *c2, const FT_Vector *to, void *u) {
  auto *s = static_cast<PathSink *>(u);
  s->last = PathSink::Fx(to);
  s->p->figs.back().segs.push_back(Figure::Seg{true, {PathSink::Fx(c1), PathSink::Fx(c2), s->last}});
  return 0;
}

// The advance of a glyph (FreeType's 26.6 vector, y up): its length along
// the baseline in 28.4, the vector in device space in 32.32.
void SetAdvance(GLYPHDATA &gd, FT_Vector v) {
  // The vector is already turned with the baseline, so its length, not its x, is the advance. A
  // vector of (0, 640) gives 160, the same 10 pixels as (640, 0).
  gd.fxD = gd.fxAB = FIX(std::lround(std::hypot(double(v.x), double(v.y)) / 4.0));
  // Going from 6 to 32 fraction bits is a factor of 2 to the 26th. A multiplication is used
  // because the components of a turned advance can be negative.
  gd.ptqD.x.QuadPart = LONGLONG(v.x) * (LONGLONG(1) << 26);
  gd.ptqD.y.QuadPart = -LONGLONG(v.y) * (LONGLONG(1) << 26);
}

// Charsets not listed, the ANSI one among them, fall to 1252.
DWORD CodePageOfCharset(BYTE cs) {
  switch (cs) {
  case SHIFTJIS_CHARSET: return 932;
  case HANGUL_CHARSET: return 949;
  case GB2312_CHARSET: return 936;
  case CHINESEBIG5_CHARSET: return 950;
  case SYMBOL_CHARSET: return 42;
  case EASTEUROPE_CHARSET: return 1250;
  case RUSSIAN_CHARSET: return 1251;
  case GREEK_CHARSET: return 1253;
  case TURKISH_CHARSET: return 1254;
  case HEBREW_CHARSET: return 1255;
  case ARABIC_CHARSET: return 1256;
  case BALTIC_CHARSET: return 1257;
  case THAI_CHARSET: return 874;
  default: return 1252;
  }
}
} // namespace

// Fonts and strings register their address for as long as they live. The entry points below check
// that register before they cast a pointer coming from a driver.
Font::Font() { Track(this, kFont); }
Font::~Font() { Untrack(this); }
Str::Str() { Track(this, kStr); }
Str::~Str() { Untrack(this); }
// The cast relies on the FONTOBJ sitting at the very start of Font. An address not registered as a
// font gives null.
Font *FontOf(FONTOBJ *pfo) { return Tracked(pfo, kFont) ? reinterpret_cast<Font *>(pfo) : nullptr; }

// Notional space (x along the baseline, y down) to device space (y down):
// the scales, then the turn of the baseline.
static std::unique_ptr<Xform> TurnedXform(Font &f, LONG escapement, double sx, double sy) {
  // Stores the cosine and sine in the font as well, where Load picks them up for the glyphs, so
  // the transform reported to drivers and the rendered glyphs share one angle. For a quarter turn
  // (cosine 0, sine 1) the baseline runs straight up the device, towards negative y.
  plat::gdi::TextAngle(escapement, f.cosA, f.sinA);
  double c = f.cosA, s = f.sinA;
  return MakeXform(sx * c, -sx * s, sy * s, sy * c, 0, 0);
}

std::unique_ptr<Font> MakeTrueTypeFont(const LOGFONTW &lf, double height, double width, SIZE dpi) {
  auto f = std::make_unique<Font>();
  if (!gdi::ResolveFont(lf, height, width, f->inst) || !f->inst.ft) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  FT_Face face = f->inst.ft;
  bool wantBold = lf.lfWeight >= 600, wantItalic = lf.lfItalic != 0;
  bool isBold = face->style_flags & FT_STYLE_FLAG_BOLD, isItalic = face->style_flags & FT_STYLE_FLAG_ITALIC;
  f->fo.iUniq = g_fontUniq++;
  // A simulation flag is set only for a style that is wanted but missing in the face: weight 700
  // on a regular face sets FO_SIM_BOLD, on a bold face it does not.
  f->fo.flFontType = TRUETYPE_FONTTYPE | (wantBold && !isBold ? FO_SIM_BOLD : 0) |
                     (wantItalic && !isItalic ? FO_SIM_ITALIC : 0) | FO_EM_HEIGHT;
  // The face's address serves as identity, so two font objects on the same face share this value
  // while their iUniq differ.
  f->fo.iTTUniq = reinterpret_cast<ULONG_PTR>(face);
  f->fo.iFile = reinterpret_cast<ULONG_PTR>(face);
  f->fo.cxMax = ULONG(std::max<LONG>(0, f->inst.metrics.tmMaxCharWidth));
  f->fo.sizLogResPpi = dpi;
  // Pixels to points: an em of 16 pixels at 96 dpi is 12. The test avoids dividing by a zero
  // resolution.
  f->fo.ulStyleSize = dpi.cy > 0 ? ULONG(std::lround(f->inst.emPx * 72 / dpi.cy)) : 0;
  f->ifi = BuildIfi(f->inst, isBold, isItalic);
  // Pixels per font unit: 16 pixels over 2048 units is 1/128. The extra width factor applies only
  // along the baseline.
  double s = f->inst.emPx / f->inst.upem;
  f->xf = TurnedXform(*f, lf.lfEscapement, s * f->inst.xScale, s);
  return f;
}

// No FreeType face is set here; metrics come from the driver's ifi. Both the device and ifi are
// kept as plain pointers, so they must outlive the font.
std::unique_ptr<Font> MakeDeviceFont(Device &d, ULONG face, IFIMETRICS *ifi, double emHeight, LONG escapement) {
  auto f = std::make_unique<Font>();
  f->dev = &d;
  f->devIfi = ifi;
  f->fo.iUniq = g_fontUniq++;
  f->fo.iFace = face;
  f->fo.flFontType = DEVICE_FONTTYPE;
  f->fo.sizLogResPpi = SIZE{LONG(d.gdi.ulLogPixelsX), LONG(d.gdi.ulLogPixelsY)};
  // Without usable metrics an em of 1000 units is assumed, which keeps the division below valid.
  double upem = ifi && ifi->fwdUnitsPerEm > 0 ? ifi->fwdUnitsPerEm : 1000;
  double s = emHeight / upem;
  f->fo.ulStyleSize = d.gdi.ulLogPixelsY ? ULONG(std::lround(emHeight * 72 / d.gdi.ulLogPixelsY)) : 0;
  f->fo.cxMax = ifi ? ULONG(std::lround(ifi->fwdMaxCharInc * s)) : 0;
  f->xf = TurnedXform(*f, escapement, s, s);
  return f;
}

// Leaves the glyph in the face's single slot, where the next load overwrites it. The caller must
// hold FontMutex from before this call until it has finished reading the slot, as Bits and Outline
// do, because size and transform are state of the face.
bool Font::Load(HGLYPH hg, FT_Int32 flags) {
  FT_Face face = inst.ft;
  // FreeType's space has y up: the turn is counter-clockwise there too.
  FT_Matrix m{FT_Fixed(std::lround(cosA * inst.xScale * 65536)), FT_Fixed(std::lround(-sinA * 65536)),
              FT_Fixed(std::lround(sinA * inst.xScale * 65536)), FT_Fixed(std::lround(cosA * 65536))};
  // At 72 dpi a point is a pixel, so 16 pixels go in as 1024. Width 0 means the same as the
  // height; the horizontal stretch is in the matrix instead.
  FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(inst.emPx * 64)), 72, 72);
  FT_Set_Transform(face, &m, nullptr);
  bool ok = FT_Load_Glyph(face, hg, flags) == 0;
  // The transform stays on the face until changed, so it is taken off even after a failed load;
  // otherwise other users of the face would get turned glyphs.
  FT_Set_Transform(face, nullptr, nullptr);
  return ok;
}

// Renders a glyph on first request and keeps it, so later calls return the same bits. The result
// belongs to the font and must not be freed. Null means there is no FreeType face or the glyph
// failed to render; failures are not cached and are tried again.
GLYPHBITS *Font::Bits(HGLYPH hg, GLYPHDATA *gd) {
  if (!inst.ft) return nullptr;
  auto it = bits.find(hg);
  if (it == bits.end()) {
    std::lock_guard<std::recursive_mutex> g(plat::gdi::FontMutex());
    FT_Face face = inst.ft;
    if (!Load(hg, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO) || FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO) != 0)
      return nullptr;
    const FT_Bitmap &bm = face->glyph->bitmap;
    LONG w = LONG(bm.width), h = LONG(bm.rows);
    // bitmap_top counts rows up from the baseline, the origin counts down: a top of 12 becomes
    // -12.
    LONG ox = face->glyph->bitmap_left, oy = -face->glyph->bitmap_top;
    if (w == 0 || h == 0) w = h = 1;  // a blank glyph is one clear pixel
    // Rows are padded to whole bytes only, so 10 pixels take 2 bytes. FreeType's own rows may be
    // longer, which is why the copy below goes row by row and takes the shorter length.
    size_t row = size_t((w + 7) / 8);
    Cached c;
    c.buf.assign(offsetof(GLYPHBITS, aj) + row * size_t(h) + 4, 0);
    auto *gb = reinterpret_cast<GLYPHBITS *>(c.buf.data());
    gb->ptlOrigin = POINTL{ox, oy};
    gb->sizlBitmap = SIZEL{w, h};
    for (unsigned y = 0; y < bm.rows; ++y) {
      // A negative pitch means the bottom row is stored first: with 5 rows, row 0 is then read
      // from stored row 4.
      const unsigned char *src = bm.buffer + (bm.pitch >= 0 ? y * unsigned(bm.pitch) : (bm.rows - 1 - y) * unsigned(-bm.pitch));
      std::memcpy(gb->aj + y * row, src, std::min<size_t>(row, size_t(std::abs(bm.pitch))));
    }
    // Kept with the bits, since the slot holds this glyph only until the next load.
    c.advance = face->glyph->advance;
    it = bits.emplace(hg, std::move(c)).first;
  }
  auto *gb = reinterpret_cast<GLYPHBITS *>(it->second.buf.data());
  if (gd) {
    *gd = GLYPHDATA{};
    gd->gdf.pgb = gb;
    gd->hg = hg;
    SetAdvance(*gd, it->second.advance);
    // Whole pixels to 28.4: an origin y of -12 gives 192.
    gd->fxInkTop = -gb->ptlOrigin.y * 16;
    gd->fxInkBottom = (gb->sizlBitmap.cy + gb->ptlOrigin.y) * 16;
    gd->rclInk = RECTL{gb->ptlOrigin.x, gb->ptlOrigin.y, gb->ptlOrigin.x + gb->sizlBitmap.cx,
                       gb->ptlOrigin.y + gb->sizlBitmap.cy};
  }
  return gb;
}

// Unlike Bits, this keeps one path per font, not one per glyph.
PATHOBJ *Font::Outline(HGLYPH hg, GLYPHDATA *gd) {
  if (!inst.ft) return nullptr;
  std::lock_guard<std::recursive_mutex> g(plat::gdi::FontMutex());
  FT_Face face = inst.ft;
  // Glyphs that are not outlines, such as pure bitmaps, have no path to give and return null.
  if (!Load(hg, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
    return nullptr;
  // This frees the path of the previous call, so a pointer returned earlier ends here.
  outline = std::make_unique<Path>();
  PathSink sink{outline.get()};
  FT_Outline_Funcs fn{SinkMove, SinkLine, SinkConic, SinkCubic, 0, 0};
  FT_Outline_Decompose(&face->glyph->outline, &fn, &sink);
  outline->Finish();
  if (gd) {
    *gd = GLYPHDATA{};
    gd->gdf.ppo = &outline->po;
    gd->hg = hg;
    SetAdvance(*gd, face->glyph->advance);
  }
  return &outline->po;
}

std::unique_ptr<Str> MakeStr(Font &font, const std::vector<HGLYPH> &glyphs, const std::vector<POINTL> &pos,
                             const std::u16string &text, FLONG accel, RECTL box) {
  auto s = std::make_unique<Str>();
  s->text = text;
  s->gp.resize(glyphs.size());
  // Both arrays get their full size before any address is taken. Growing defs later would leave
  // the pgdf pointers dangling.
  s->defs.resize(glyphs.size());
  for (size_t i = 0; i < glyphs.size(); ++i) {
    s->gp[i].hg = glyphs[i];
    s->gp[i].ptl = i < pos.size() ? pos[i] : POINTL{0, 0};
    // When the font has no bitmap to give, as with device fonts, pgdf stays null and EngTextOut
    // asks the font again by handle.
    if (GLYPHBITS *gb = font.Bits(glyphs[i], nullptr)) {
      s->defs[i].pgb = gb;
      s->gp[i].pgdf = &s->defs[i];
    }
  }
  s->so.cGlyphs = ULONG(glyphs.size());
  s->so.flAccel = accel;
  s->so.rclBkGround = box;
  // pgp and pwszOrg point into the Str's own storage and are valid only as long as it lives and
  // its vectors stay unchanged.
  s->so.pgp = s->gp.empty() ? nullptr : s->gp.data();
  s->so.pwszOrg = s->text.empty() ? nullptr : s->text.data();
  s->codePage = font.inst.ft ? CodePageOfCharset(font.inst.charSet)
                             : (font.devIfi ? CodePageOfCharset(font.devIfi->jWinCharSet) : 1252);
  return s;
}

} // namespace plat::eng

using namespace plat::eng;

extern "C" {

IFIMETRICS *APIENTRY FONTOBJ_pifi(FONTOBJ *pfo) {
  Font *f = FontOf(pfo);
  if (!f) return nullptr;
  // A device font answers with the driver's own structure, a TrueType font with the block from
  // BuildIfi. Either way the caller does not own it.
  if (f->devIfi) return f->devIfi;
  return f->ifi.empty() ? nullptr : reinterpret_cast<IFIMETRICS *>(f->ifi.data());
}

XFORMOBJ *APIENTRY FONTOBJ_pxoGetXform(FONTOBJ *pfo) {
  Font *f = FontOf(pfo);
  return f && f->xf ? &f->xf->xo : nullptr;
}

ULONG APIENTRY FONTOBJ_cGetGlyphs(FONTOBJ *pfo, ULONG iMode, ULONG cGlyph, HGLYPH *phg, PVOID *ppvGlyph) {
  Font *f = FontOf(pfo);
  if (!f || !phg || !ppvGlyph || cGlyph == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // One glyph per call; the answer stays valid while the font object lives
  // (outlines: until the next outline request).
  if (iMode == FO_GLYPHBITS) {
    if (!f->Bits(phg[0], &f->gd)) return 0;
  } else if (iMode == FO_PATHOBJ) {
    if (!f->Outline(phg[0], &f->gd)) return 0;
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  *ppvGlyph = &f->gd;
  // Even when cGlyph is 5 only phg[0] is answered, so callers must go by the returned count. The
  // data sits in the font's one gd, which the next successful call fills anew.
  return 1;
}

// Handles of a TrueType face are its glyph indices, 0 to n - 1, the same numbers Load hands to
// FreeType. With a null phg only the count is returned, so a caller can size its array first.
ULONG APIENTRY FONTOBJ_cGetAllGlyphHandles(FONTOBJ *pfo, HGLYPH *phg) {
  Font *f = FontOf(pfo);
  if (!f || !f->inst.ft) return 0;
  ULONG n = ULONG(f->inst.ft->num_glyphs);
  if (phg)
    for (ULONG i = 0; i < n; ++i) phg[i] = i;
  return n;
}

// The file is read once and kept in the font; the pointer stays good until the font is destroyed.
// The size is zeroed up front so that every failure reports 0.
PVOID APIENTRY FONTOBJ_pvTrueTypeFontFile(FONTOBJ *pfo, ULONG *pcjFile) {
  Font *f = FontOf(pfo);
  if (pcjFile) *pcjFile = 0;
  if (!f || !f->inst.ft) return nullptr;
  if (f->file.empty()) {
    std::lock_guard<std::recursive_mutex> g(plat::gdi::FontMutex());
    FT_ULong len = 0;
    // Tag 0 asks for the whole font file.
    if (FT_Load_Sfnt_Table(f->inst.ft, 0, 0, nullptr, &len) != 0 || len == 0) return nullptr;
    f->file.resize(len);
    if (FT_Load_Sfnt_Table(f->inst.ft, 0, 0, f->file.data(), &len) != 0) {
      // Without this the next call would take the half-read buffer for the file and return it.
      f->file.clear();
      return nullptr;
    }
  }
  if (pcjFile) *pcjFile = ULONG(f->file.size());
  return f->file.data();
}

void APIENTRY STROBJ_vEnumStart(STROBJ *pstro) {
  if (Tracked(pstro, kStr)) reinterpret_cast<Str *>(pstro)->pos = 0;
}

BOOL APIENTRY STROBJ_bEnum(STROBJ *pstro, ULONG *pc, PGLYPHPOS *ppgpos) {
  if (!Tracked(pstro, kStr) || !pc || !ppgpos) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Str *s = reinterpret_cast<Str *>(pstro);
  // Every glyph in one batch.
  *pc = ULONG(s->gp.size() - s->pos);
  *ppgpos = *pc ? s->gp.data() + s->pos : nullptr;
  // The whole string is now used up: for 5 glyphs the first call gives 5, and another without
  // STROBJ_vEnumStart gives 0 and a null pointer. FALSE means that no further batch follows, not
  // that this one is empty.
  s->pos = s->gp.size();
  return FALSE;
}

DWORD APIENTRY STROBJ_dwGetCodePage(STROBJ *pstro) {
  return Tracked(pstro, kStr) ? reinterpret_cast<Str *>(pstro)->codePage : 0;
}

BOOL APIENTRY EngTextOut(SURFOBJ *pso, STROBJ *pstro, FONTOBJ *pfo, CLIPOBJ *pco, RECTL *prclExtra,
                         RECTL *prclOpaque, BRUSHOBJ *pboFore, BRUSHOBJ *pboOpaque, POINTL *pptlOrg, MIX mix) {
  if (!pso || !pstro) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The background goes first, so that the text lands on top of it. It is always copied; mix
  // applies to the ink only.
  if (prclOpaque && pboOpaque) {
    const RECTL &r = *prclOpaque;
    if (!PaintArea(pso, Rgn::FromRect(r.left, r.top, r.right, r.bottom), pco, pboOpaque, pptlOrg, R2_COPYPEN))
      return FALSE;
  }
  Font *f = FontOf(pfo);
  // Rows by y, each a set of x. Overlapping glyphs merge here, so each pixel is painted once,
  // which matters for mixes such as XOR where a second pass would undo the first.
  std::map<int, std::set<int>> pixels;
  ULONG count = 0;
  GLYPHPOS *gp = nullptr;
  STROBJ_vEnumStart(pstro);
  BOOL more;
  do {
    more = STROBJ_bEnum(pstro, &count, &gp);
    // A string object that is not one of the engine's Strs is refused by the enumeration; its
    // glyph array is then read directly, in one pass.
    if (!gp && pstro->pgp) {
      gp = pstro->pgp;
      count = pstro->cGlyphs;
      more = FALSE;
    }
    for (ULONG i = 0; i < count && gp; ++i) {
      // Bits attached to the glyph win; otherwise they come from the font by handle. A glyph with
      // neither is skipped and the rest still drawn.
      GLYPHBITS *gb = gp[i].pgdf ? gp[i].pgdf->pgb : (f ? f->Bits(gp[i].hg, nullptr) : nullptr);
      if (!gb) continue;
      LONG x0 = gp[i].ptl.x + gb->ptlOrigin.x, y0 = gp[i].ptl.y + gb->ptlOrigin.y;
      // Must match the byte-padded rows that Bits writes. The leftmost pixel is the highest bit,
      // so x = 10 is bit 5 of the row's second byte.
      size_t row = size_t((gb->sizlBitmap.cx + 7) / 8);
      for (LONG y = 0; y < gb->sizlBitmap.cy; ++y)
        for (LONG x = 0; x < gb->sizlBitmap.cx; ++x)
          if ((gb->aj[size_t(y) * row + size_t(x >> 3)] >> (7 - (x & 7))) & 1) pixels[y0 + y].insert(x0 + x);
    }
  } while (more);
  Rgn ink = RgnOfPixels(pixels);
  // The list ends at an all-zero rectangle, which the caller must supply. These rectangles join
  // the ink and are painted with it in one go.
  for (RECTL *r = prclExtra; r && (r->left || r->top || r->right || r->bottom); ++r)
    ink = Rgn::Combine(ink, Rgn::FromRect(r->left, r->top, r->right, r->bottom), RGN_OR);
  // Nothing to paint counts as success, for example a string of blanks.
  if (ink.Empty() || !pboFore) return TRUE;
  // The low byte of the mix is the foreground operation: 0x0D0D gives 0x0D. Zero there means a
  // plain copy.
  return PaintArea(pso, ink, pco, pboFore, pptlOrg, (mix & 0xFF) ? (mix & 0xFF) : R2_COPYPEN) ? TRUE : FALSE;
}

// Engine memory handed to a driver (EngComputeGlyphSet) is the C heap's.
void APIENTRY EngFreeMem(PVOID pv) { free(pv); }

// Returns one block holding the header, the runs and then the handles, which the caller releases
// with EngFreeMem. Each handle is the character code itself.
FD_GLYPHSET *APIENTRY EngComputeGlyphSet(INT nCodePage, INT nFirstChar, INT cChars) {
  if (cChars <= 0 || cChars > 65536 || nFirstChar < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Code page 0 maps each code to the character of the same number.
  std::vector<std::pair<WCHAR, HGLYPH>> map;
  for (INT i = 0; i < cChars; ++i) {
    INT code = nFirstChar + i;
    WCHAR wc = WCHAR(code);
    if (nCodePage != 0) {
      // Each code is converted as a single byte, so the range ends at 255.
      if (code > 255) break;
      char b = char(code);
      if (MultiByteToWideChar(UINT(nCodePage), 0, &b, 1, &wc, 1) != 1) {
        plat::ThrowIfOutOfMemory(); // not a code without a character
        continue;
      }
    }
    map.emplace_back(wc, HGLYPH(code));
  }
  // Pairs sort by character, then by handle. When two codes give the same character, the lower
  // code comes first and is the one unique keeps.
  std::sort(map.begin(), map.end());
  map.erase(std::unique(map.begin(), map.end(), [](auto &a, auto &b) { return a.first == b.first; }), map.end());
  std::vector<std::pair<size_t, size_t>> runs;  // first index, count
  for (size_t i = 0; i < map.size(); ++i) {
    // A run continues only while characters are consecutive: 0x20, 0x21, 0x22, 0x30 give runs (0,
    // 3) and (3, 1). Its length stops at 65535 because cGlyphs is a USHORT.
    if (!runs.empty() && map[i].first == map[i - 1].first + 1 && runs.back().second < 65535) ++runs.back().second;
    else runs.emplace_back(i, 1);
  }
  // At least one run is counted, so that even an empty set has a complete structure.
  size_t head = offsetof(FD_GLYPHSET, awcrun) + std::max<size_t>(runs.size(), 1) * sizeof(WCRUN);
  size_t total = head + map.size() * sizeof(HGLYPH);
  // It must come from the C heap, because EngFreeMem releases it with free.
  auto *gs = static_cast<FD_GLYPHSET *>(calloc(1, total));
  if (!gs) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  gs->cjThis = ULONG(total);
  gs->flAccel = GS_8BIT_HANDLES;
  gs->cGlyphsSupported = ULONG(map.size());
  gs->cRuns = ULONG(runs.size());
  auto *handles = reinterpret_cast<HGLYPH *>(reinterpret_cast<uint8_t *>(gs) + head);
  for (size_t i = 0; i < map.size(); ++i) handles[i] = map[i].second;
  for (size_t r = 0; r < runs.size(); ++r) {
    gs->awcrun[r].wcLow = map[runs[r].first].first;
    gs->awcrun[r].cGlyphs = USHORT(runs[r].second);
    // These are addresses inside the same block, so a copy of the block would still point into the
    // original.
    gs->awcrun[r].phg = handles + runs[r].first;
  }
  return gs;
}

} // extern "C"

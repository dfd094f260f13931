// Fonts: logical fonts, face names mapped to installed fonts through
// fontconfig, FreeType faces and the metrics GDI reports for them.
#include "gdi_font.h"
#include <cmath>
#include <cstring>
#include <fontconfig/fontconfig.h>
#include <map>
#include "leak_check.h"
#include FT_TRUETYPE_TABLES_H
#include FT_ADVANCES_H

namespace plat::gdi {
namespace {

// Names applications ask for, the metric-compatible family that stands in for
// each, and how the name is reported.
struct Alias {
  const char16_t *name;
  const char *family;
  BYTE pitchFamily;  // FIXED_PITCH or VARIABLE_PITCH | FF_*
  BYTE charSet;
  DWORD fontType;
  bool enumerate;
};
const Alias kAliases[] = {
    {u"Arial", "Liberation Sans", VARIABLE_PITCH | FF_SWISS, ANSI_CHARSET, TRUETYPE_FONTTYPE, true},
    {u"Times New Roman", "Liberation Serif", VARIABLE_PITCH | FF_ROMAN, ANSI_CHARSET, TRUETYPE_FONTTYPE, true},
    {u"Courier New", "Liberation Mono", FIXED_PITCH | FF_MODERN, ANSI_CHARSET, TRUETYPE_FONTTYPE, true},
    {u"Verdana", "DejaVu Sans", VARIABLE_PITCH | FF_SWISS, ANSI_CHARSET, TRUETYPE_FONTTYPE, true},
    {u"Tahoma", "DejaVu Sans", VARIABLE_PITCH | FF_SWISS, ANSI_CHARSET, TRUETYPE_FONTTYPE, true},
    {u"Microsoft Sans Serif", "Liberation Sans", VARIABLE_PITCH | FF_SWISS, ANSI_CHARSET, TRUETYPE_FONTTYPE, true},
    {u"Symbol", "DejaVu Sans", VARIABLE_PITCH | FF_DECORATIVE, SYMBOL_CHARSET, TRUETYPE_FONTTYPE, true},
    {u"Wingdings", "DejaVu Sans", VARIABLE_PITCH | FF_DECORATIVE, SYMBOL_CHARSET, TRUETYPE_FONTTYPE, true},
    {u"MS Sans Serif", "Liberation Sans", VARIABLE_PITCH | FF_SWISS, ANSI_CHARSET, RASTER_FONTTYPE, true},
    {u"MS Shell Dlg", "Liberation Sans", VARIABLE_PITCH | FF_SWISS, ANSI_CHARSET, TRUETYPE_FONTTYPE, false},
    {u"MS Shell Dlg 2", "DejaVu Sans", VARIABLE_PITCH | FF_SWISS, ANSI_CHARSET, TRUETYPE_FONTTYPE, false},
    {u"System", "DejaVu Sans", VARIABLE_PITCH | FF_SWISS, ANSI_CHARSET, RASTER_FONTTYPE, false},
    {u"Courier", "Liberation Mono", FIXED_PITCH | FF_MODERN, ANSI_CHARSET, TRUETYPE_FONTTYPE, false},
    {u"Helvetica", "Liberation Sans", VARIABLE_PITCH | FF_SWISS, ANSI_CHARSET, TRUETYPE_FONTTYPE, false},
    {u"Times", "Liberation Serif", VARIABLE_PITCH | FF_ROMAN, ANSI_CHARSET, TRUETYPE_FONTTYPE, false},
    {u"CG Times", "Liberation Serif", VARIABLE_PITCH | FF_ROMAN, ANSI_CHARSET, TRUETYPE_FONTTYPE, false},
    {u"Letter Gothic", "Liberation Mono", FIXED_PITCH | FF_MODERN, ANSI_CHARSET, TRUETYPE_FONTTYPE, false},
};
// Real families offered by name as well.
const char *const kFamilies[] = {"DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono",
                                 "Liberation Sans", "Liberation Serif", "Liberation Mono"};

bool SameName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'a' && x <= u'z') x = char16_t(x - 32);
    if (y >= u'a' && y <= u'z') y = char16_t(y - 32);
    if (x != y) return false;
  }
  return true;
}

struct Private {
  std::u16string family;
  std::string path;                   // host file, or empty for memory fonts
  std::shared_ptr<std::vector<uint8_t>> data;
  bool bold = false, italic = false;
  std::u16string source;              // the path given to AddFontResourceExW
  BYTE charSet = ANSI_CHARSET;        // what the family enumeration reports
};

struct Engine {
  std::recursive_mutex mu;
  FT_Library lib = nullptr;
  std::map<std::string, FT_Face> faces;  // by file and index, or memory key
  std::vector<Private> privates;
  Engine() {
    FT_Init_FreeType(&lib);
    // fontconfig loses a few blocks while it parses its configuration, once a
    // process: the leak checker passes over its start-up.
#if defined(QX_LEAK_CHECKER)
    __lsan::ScopedDisabler fontconfigStart;
#endif
    FcInit();
  }
};
Engine &Eng() {
  static Engine *e = new Engine;  // faces live for the process
  return *e;
}

FT_Face OpenFace(const std::string &path, int index) {
  Engine &e = Eng();
  std::string key = path + "#" + std::to_string(index);
  auto it = e.faces.find(key);
  if (it != e.faces.end()) return it->second;
  FT_Face f = nullptr;
  if (FT_New_Face(e.lib, path.c_str(), index, &f) != 0) return nullptr;
  e.faces[key] = f;
  return f;
}

FT_Face OpenPrivate(const Private &p) {
  Engine &e = Eng();
  std::string key = p.path.empty() ? "mem:" + ToUtf8(p.family) + (p.bold ? "B" : "") + (p.italic ? "I" : "") : p.path + "#0";
  auto it = e.faces.find(key);
  if (it != e.faces.end()) return it->second;
  FT_Face f = nullptr;
  FT_Error err = p.path.empty() ? FT_New_Memory_Face(e.lib, p.data->data(), (FT_Long)p.data->size(), 0, &f)
                                : FT_New_Face(e.lib, p.path.c_str(), 0, &f);
  if (err) return nullptr;
  e.faces[key] = f;
  return f;
}

// Matches a family through fontconfig; the file and the family found.
bool MatchFamilyUncached(const std::string &family, bool bold, bool italic, std::string &file, int &index,
                         std::string &found) {
  FcPattern *pat = FcPatternCreate();
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8 *>(family.c_str()));
  FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult res;
  FcPattern *m = FcFontMatch(nullptr, pat, &res);
  FcPatternDestroy(pat);
  if (!m) return false;
  FcChar8 *f = nullptr, *fam = nullptr;
  bool ok = FcPatternGetString(m, FC_FILE, 0, &f) == FcResultMatch;
  if (ok) {
    file = reinterpret_cast<const char *>(f);
    if (FcPatternGetInteger(m, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
    if (FcPatternGetString(m, FC_FAMILY, 0, &fam) == FcResultMatch) found = reinterpret_cast<const char *>(fam);
  }
  FcPatternDestroy(m);
  return ok;
}

// The same, remembered: the host's font set does not change while the
// process runs, and a match costs far more than drawing a line of text.
bool MatchFamily(const std::string &family, bool bold, bool italic, std::string &file, int &index, std::string &found) {
  struct Match {
    bool ok;
    std::string file, found;
    int index;
  };
  static std::mutex mu;
  static std::map<std::string, Match> matches;
  std::string key = family + (bold ? "\nB" : "\nR") + (italic ? "I" : "R");
  std::lock_guard<std::mutex> g(mu);
  auto it = matches.find(key);
  if (it == matches.end()) {
    Match m{false, {}, {}, 0};
    m.ok = MatchFamilyUncached(family, bold, italic, m.file, m.index, m.found);
    it = matches.emplace(key, std::move(m)).first;
  }
  if (it->second.ok) {
    file = it->second.file;
    index = it->second.index;
    found = it->second.found;
  }
  return it->second.ok;
}

LONG Px(double units, double scale) { return (LONG)std::lround(units * scale); }

} // namespace

std::shared_ptr<Font> StockFont(int index) {
  auto f = std::make_shared<Font>();
  LOGFONTW &lf = f->lf;
  lf.lfHeight = 16;
  lf.lfWeight = index == SYSTEM_FONT ? FW_BOLD : FW_NORMAL;
  lf.lfCharSet = ANSI_CHARSET;
  bool fixed = index == OEM_FIXED_FONT || index == ANSI_FIXED_FONT || index == SYSTEM_FIXED_FONT;
  lf.lfPitchAndFamily = fixed ? (FIXED_PITCH | FF_MODERN) : (VARIABLE_PITCH | FF_SWISS);
  const char16_t *face = fixed ? u"Courier New" : index == DEFAULT_GUI_FONT ? u"MS Shell Dlg" : u"System";
  if (index == DEFAULT_GUI_FONT) lf.lfHeight = -11;
  for (int i = 0; face[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = face[i];
  return f;
}

std::recursive_mutex &FontMutex() { return Eng().mu; }

void AddPrivateFont(const std::u16string &family, std::shared_ptr<std::vector<uint8_t>> data, bool bold, bool italic,
                    BYTE charSet) {
  std::lock_guard<std::recursive_mutex> g(FontMutex());
  for (auto &p : Eng().privates)
    if (SameName(p.family, family) && p.bold == bold && p.italic == italic) return;
  Private p;
  p.family = family;
  p.data = std::move(data);
  p.bold = bold;
  p.italic = italic;
  p.charSet = charSet;
  Eng().privates.push_back(std::move(p));
}

int AddFontFile(const std::string &hostPath, const std::u16string &source) {
  std::lock_guard<std::recursive_mutex> g(FontMutex());
  FT_Face f = nullptr;
  int added = 0;
  for (FT_Long i = 0; FT_New_Face(Eng().lib, hostPath.c_str(), i, &f) == 0; ++i) {
    Private p;
    p.family = FromUtf8(f->family_name ? f->family_name : "");
    p.path = hostPath;
    p.bold = (f->style_flags & FT_STYLE_FLAG_BOLD) != 0;
    p.italic = (f->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    p.source = source;
    long faces = f->num_faces;
    FT_Done_Face(f);
    Eng().privates.push_back(std::move(p));
    ++added;
    if (i + 1 >= faces) break;
  }
  return added;
}

bool RemoveFontFile(const std::u16string &source) {
  std::lock_guard<std::recursive_mutex> g(FontMutex());
  auto &v = Eng().privates;
  size_t before = v.size();
  v.erase(std::remove_if(v.begin(), v.end(), [&](const Private &p) { return !p.source.empty() && SameName(p.source, source); }),
          v.end());
  return v.size() != before;
}

bool ResolveFont(const LOGFONTW &lf, double devHeight, double devWidth, FontInst &out) {
  std::lock_guard<std::recursive_mutex> g(FontMutex());
  std::u16string req(lf.lfFaceName, std::find(lf.lfFaceName, lf.lfFaceName + LF_FACESIZE, u'\0'));
  bool bold = lf.lfWeight >= 600, italic = lf.lfItalic != 0;
  out = FontInst{};
  out.lf = lf;
  out.pitchFamily = VARIABLE_PITCH | FF_SWISS;
  out.charSet = lf.lfCharSet == DEFAULT_CHARSET ? ANSI_CHARSET : lf.lfCharSet;
  FT_Face face = nullptr;
  // Private fonts first, by family and style.
  const Private *best = nullptr;
  for (auto &p : Eng().privates)
    if (SameName(p.family, req) && (!best || (p.bold == bold && p.italic == italic))) best = &p;
  if (best && TestFontShownReal(best->data.get())) {
    best = nullptr;
    req = u"DejaVu Sans";
  }
  if (best) {
    face = OpenPrivate(*best);
    out.face = best->family;
  }
  if (!face) {
    std::string family;
    if (req.empty()) {
      BYTE fam = lf.lfPitchAndFamily & 0xF0;
      req = (lf.lfPitchAndFamily & 3) == FIXED_PITCH || fam == FF_MODERN ? u"Courier New" : fam == FF_ROMAN ? u"Times New Roman" : u"Arial";
    }
    out.face = req;
    for (auto &a : kAliases)
      if (SameName(a.name, req)) {
        family = a.family;
        out.face = a.name;
        out.pitchFamily = a.pitchFamily;
        out.fontType = a.fontType;
        if (a.charSet == SYMBOL_CHARSET) out.charSet = SYMBOL_CHARSET;
      }
    if (family.empty()) family = ToUtf8(req);
    std::string file, found;
    int index = 0;
    if (!MatchFamily(family, bold, italic, file, index, found)) return false;
    face = OpenFace(file, index);
    if (!face) return false;
    bool known = false;
    for (auto &a : kAliases) known = known || SameName(a.name, out.face);
    // A name no font answers to reports the family that stands in for it.
    if (!known && !SameName(FromUtf8(found), req)) out.face = FromUtf8(found);
    if (!known && FT_IS_FIXED_WIDTH(face)) out.pitchFamily = FIXED_PITCH | FF_MODERN;
  } else if (FT_IS_FIXED_WIDTH(face)) {
    out.pitchFamily = FIXED_PITCH | FF_MODERN;
  }
  out.ft = face;
  double upem = face->units_per_EM ? face->units_per_EM : 1000;
  auto *os2 = static_cast<TT_OS2 *>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  auto *hhea = static_cast<TT_HoriHeader *>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
  double asc = os2 ? os2->usWinAscent : face->ascender;
  double desc = os2 ? os2->usWinDescent : -face->descender;
  double cellHeight = devHeight == 0 ? 16 : std::abs(devHeight);
  double em = devHeight < 0 ? -devHeight : cellHeight * upem / (asc + desc);
  if (em < 1) em = 1;
  double s = em / upem;
  out.emPx = em;
  out.metrics.tmAscent = Px(asc, s);
  out.metrics.tmDescent = Px(desc, s);
  out.metrics.tmHeight = out.metrics.tmAscent + out.metrics.tmDescent;
  out.metrics.tmInternalLeading = std::max<LONG>(0, out.metrics.tmHeight - (LONG)std::lround(em));
  double lineGap = hhea ? hhea->Line_Gap - ((asc + desc) - (hhea->Ascender - hhea->Descender)) : 0;
  out.metrics.tmExternalLeading = std::max<LONG>(0, Px(lineGap, s));
  double avg = os2 && os2->xAvgCharWidth ? os2->xAvgCharWidth : face->max_advance_width / 2.0;
  out.xScale = 1;
  if (devWidth > 0 && avg > 0) out.xScale = std::abs(devWidth) / (avg * s);
  out.metrics.tmAveCharWidth = Px(avg, s * out.xScale);
  out.metrics.tmMaxCharWidth = Px(face->bbox.xMax - face->bbox.xMin, s * out.xScale);
  out.metrics.tmWeight = lf.lfWeight ? lf.lfWeight : (os2 ? os2->usWeightClass : FW_NORMAL);
  out.metrics.tmOverhang = 0;
  out.metrics.tmDigitizedAspectX = out.metrics.tmDigitizedAspectY = 96;
  out.metrics.tmFirstChar = os2 ? std::max<WCHAR>(0x20, os2->usFirstCharIndex) : 0x20;
  out.metrics.tmLastChar = os2 ? os2->usLastCharIndex : 0xFFFC;
  out.metrics.tmDefaultChar = 0x1F < out.metrics.tmFirstChar ? out.metrics.tmFirstChar : 0x1F;
  out.metrics.tmBreakChar = 0x20;
  out.metrics.tmItalic = lf.lfItalic ? 1 : 0;
  out.metrics.tmUnderlined = lf.lfUnderline ? 1 : 0;
  out.metrics.tmStruckOut = lf.lfStrikeOut ? 1 : 0;
  BYTE tmpf = (out.pitchFamily & 0xF0);
  if ((out.pitchFamily & 3) != FIXED_PITCH) tmpf |= TMPF_FIXED_PITCH;  // the bit means variable pitch
  if (out.fontType == TRUETYPE_FONTTYPE) tmpf |= TMPF_TRUETYPE | TMPF_VECTOR;
  out.metrics.tmPitchAndFamily = tmpf;
  out.metrics.tmCharSet = out.charSet;
  out.upem = upem;
  FT_Set_Char_Size(face, 0, (FT_F26Dot6)std::lround(em * 64), 72, 72);
  return true;
}

UINT GlyphIndex(const FontInst &f, uint32_t ch) {
  UINT g = FT_Get_Char_Index(f.ft, ch);
  if (!g && f.charSet == SYMBOL_CHARSET && ch < 0x100) g = FT_Get_Char_Index(f.ft, 0xF000 + ch);
  return g;
}

int GlyphAdvance(const FontInst &f, UINT glyph) {
  std::lock_guard<std::recursive_mutex> g(FontMutex());
  FT_Set_Char_Size(f.ft, 0, (FT_F26Dot6)std::lround(f.emPx * 64), 72, 72);
  FT_Fixed adv = 0;
  if (FT_Get_Advance(f.ft, glyph, FT_LOAD_NO_HINTING, &adv) != 0) return 0;
  return (int)std::lround(double(adv) / 65536.0 * f.xScale);
}

std::vector<UINT> GlyphsOf(const FontInst &f, const WCHAR *text, size_t n, bool alreadyGlyphs) {
  std::vector<UINT> out;
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = text[i];
    if (alreadyGlyphs) {
      out.push_back(c);
      continue;
    }
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    out.push_back(GlyphIndex(f, c));
  }
  return out;
}

std::vector<EnumEntry> EnumerableFamilies() {
  std::lock_guard<std::recursive_mutex> g(FontMutex());
  std::vector<EnumEntry> out;
  for (auto &a : kAliases)
    if (a.enumerate) out.push_back(EnumEntry{a.name, a.pitchFamily, a.charSet, a.fontType});
  for (auto *fam : kFamilies) {
    std::string file, found;
    int idx;
    if (MatchFamily(fam, false, false, file, idx, found) && found == fam) {
      BYTE pf = std::string(fam).find("Mono") != std::string::npos ? (FIXED_PITCH | FF_MODERN)
                : std::string(fam).find("Serif") != std::string::npos ? (VARIABLE_PITCH | FF_ROMAN)
                                                                      : (VARIABLE_PITCH | FF_SWISS);
      out.push_back(EnumEntry{FromUtf8(fam), pf, ANSI_CHARSET, TRUETYPE_FONTTYPE});
    }
  }
  for (auto &p : Eng().privates) {
    bool seen = false;
    for (auto &e : out) seen = seen || SameName(e.face, p.family);
    if (seen) continue;
    FT_Face f = OpenPrivate(p);
    BYTE pf = f && FT_IS_FIXED_WIDTH(f) ? (FIXED_PITCH | FF_MODERN) : (VARIABLE_PITCH | FF_SWISS);
    out.push_back(EnumEntry{p.family, pf, p.charSet, TRUETYPE_FONTTYPE});
  }
  return out;
}

bool SameFaceName(const std::u16string &a, const std::u16string &b) { return SameName(a, b); }

} // namespace plat::gdi

using namespace plat::gdi;

extern "C" {

HFONT WINAPI CreateFontIndirectW(const LOGFONTW *lf) {
  if (!lf) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto f = std::make_shared<Font>();
  f->lf = *lf;
  f->lf.lfFaceName[LF_FACESIZE - 1] = 0;
  return (HFONT)Register(f);
}

HFONT WINAPI CreateFontW(INT height, INT width, INT escapement, INT orientation, INT weight, DWORD italic,
                         DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                         DWORD quality, DWORD pitchAndFamily, LPCWSTR face) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  lf.lfItalic = (BYTE)italic;
  lf.lfUnderline = (BYTE)underline;
  lf.lfStrikeOut = (BYTE)strikeOut;
  lf.lfCharSet = (BYTE)charSet;
  lf.lfOutPrecision = (BYTE)outPrecision;
  lf.lfClipPrecision = (BYTE)clipPrecision;
  lf.lfQuality = (BYTE)quality;
  lf.lfPitchAndFamily = (BYTE)pitchAndFamily;
  for (int i = 0; face && face[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = face[i];
  return CreateFontIndirectW(&lf);
}

INT WINAPI AddFontResourceExW(LPCWSTR path, DWORD flags, PVOID reserved) {
  (void)flags; (void)reserved;
  char host[4096];
  if (!path || !PlatHostPath(path, host, sizeof host)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int n = AddFontFile(host, std::u16string(path));
  if (!n) SetLastError(ERROR_FILE_NOT_FOUND);
  return n;
}

BOOL WINAPI RemoveFontResourceExW(LPCWSTR path, DWORD flags, PVOID reserved) {
  (void)flags; (void)reserved;
  return path && RemoveFontFile(std::u16string(path));
}

} // extern "C"

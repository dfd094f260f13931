#!/usr/bin/python3
"""Writes fontdata/QXPT_F00.qxrc, the resources of the printer font data module.

    /usr/bin/python3 fontdata/generate_fonts.py [OUTPUT]

The module carries three kinds of resources that describe the printer's
resident fonts: the font directory (type 272, id 1), one font-metrics
resource per font (type 258) and the font alias list (type 373, id 2). The
directory follows fixed rules (table FACES below). The widths and metrics of
each font are measured from metric-compatible fonts of Debian packages:

  fonts-urw-base35    the 35 PostScript faces (same widths as the printer's)
  fonts-liberation2   Arial and Times New Roman faces (same widths)

Faces with no free metric-compatible font are approximated from the nearest
design there is; the reasoning is written beside each one in FACES. The output
is committed, so building the module needs none of these packages; run this
again only to change the data. Needs python3-fonttools (Debian).
"""

import math
import os
import struct
import sys

from fontTools.pens.boundsPen import BoundsPen
from fontTools.ttLib import TTFont

URW = "/usr/share/fonts/opentype/urw-base35/"
URW_AFM = "/usr/share/fonts/type1/urw-base35/"
LIBERATION = "/usr/share/fonts/truetype/liberation2/"

# ---------------------------------------------------------------------------
# Metric sources.
#   urw(NAME)             the URW OpenType font NAME.otf
#   lib(NAME)             the Liberation TrueType font NAME.ttf
#   symbol(NAME)          URW symbol font, codes by its own built-in encoding
#                         (read from its AFM file)
#   scaled(SRC, X, WHY)   SRC with every advance multiplied by X
#   fixed(W, SRC, WHY)    every code advances W; vertical metrics from SRC
# ---------------------------------------------------------------------------


def urw(name):
    return {"kind": "font", "file": URW + name + ".otf"}


def lib(name):
    return {"kind": "font", "file": LIBERATION + name + ".ttf"}


def symbol(name):
    return {"kind": "symbol", "file": URW + name + ".otf", "afm": URW_AFM + name + ".afm"}


def scaled(src, factor, why):
    return dict(src, xscale=factor, why=why)


def fixed(width, src, why):
    return dict(src, fixed=width, why=why)


# Coronet and Marigold are calligraphic scripts like Zapf Chancery, the only
# script face with a free metric twin; Coronet sets a little narrower.
CORONET = scaled(urw("Z003-MediumItalic"), 0.90, "calligraphic script narrower than Zapf Chancery")
MARIGOLD = scaled(urw("Z003-MediumItalic"), 0.95, "calligraphic script close to Zapf Chancery")
# Clarendon Condensed is a bold slab-serif in the Century mould, condensed to
# about four fifths of the width of Century Schoolbook Bold.
CLARENDON = scaled(urw("C059-Bold"), 0.80, "condensed bold Century-style slab serif")
# Antique Olive is a wide humanist sans: Helvetica widths, 4% wider.
WHY_OLIVE = "humanist sans slightly wider than Helvetica"
# Garamond is an old-style roman, narrower than Palatino.
WHY_GARAMOND = "old-style roman about 8% narrower than Palatino"
# CG Times is the Times design of the PCL font set: the same widths as Times.
WHY_CGTIMES = "the Times design of the PCL font set"
# CG Omega is a flared sans of Optima's kind, a little narrower than Helvetica.
WHY_OMEGA = "flared sans about 4% narrower than Helvetica"
# Albertus is a glyphic display face with Helvetica Bold's proportions; the
# extra bold sets wider.
WHY_ALBERTUS = "glyphic display face with bold-sans proportions"
# Univers is a neo-grotesque with Helvetica's widths; Univers Condensed has
# Helvetica Narrow's.
WHY_UNIVERS = "neo-grotesque with Helvetica's proportions"
WHY_UNIVERS_COND = "condensed neo-grotesque with Helvetica Narrow's proportions"
# Fixed-pitch faces: an advance of 600/1000 em is 10 pitch at 12 points (OCR-A,
# OCR-B) or 12 pitch at 10 points (Letter Gothic). The PCL Courier advances
# 602; Line Printer is 16.67 pitch at 8.5 points, 0.06 inch in 8.5 points:
# 508 units.
WHY_FIXED = "fixed pitch"
# Wingdings has no free metric twin: its pictographs take the widths of the
# Zapf Dingbats pictographs at the same codes.
WINGDINGS = dict(symbol("D050000L"), why="pictograph font addressed by code like Zapf Dingbats")

MONO = "NimbusMonoPS-"

# ---------------------------------------------------------------------------
# The 85 fonts in directory order: face name, family key, PostScript name,
# metric source.
# ---------------------------------------------------------------------------
FACES = [
    ("AvantGarde Demi", "avantgarde", "AvantGarde-Demi", urw("URWGothic-Demi")),
    ("AvantGarde", "avantgarde", "AvantGarde-Book", urw("URWGothic-Book")),
    ("Bookman", "bookman", "Bookman-Light", urw("URWBookman-Light")),
    ("Bookman Italic", "bookman", "Bookman-LightItalic", urw("URWBookman-LightItalic")),
    ("Bookman Demi", "bookman", "Bookman-Demi", urw("URWBookman-Demi")),
    ("Bookman Demi Italic", "bookman", "Bookman-DemiItalic", urw("URWBookman-DemiItalic")),
    ("AvantGarde Oblique", "avantgarde", "AvantGarde-BookOblique", urw("URWGothic-BookOblique")),
    ("AvantGarde Demi Oblique", "avantgarde", "AvantGarde-DemiOblique", urw("URWGothic-DemiOblique")),
    ("Helvetica-Narrow", "helvnarrow", "Helvetica-Narrow", urw("NimbusSansNarrow-Regular")),
    ("Helvetica-Narrow Oblique", "helvnarrow", "Helvetica-Narrow-Oblique", urw("NimbusSansNarrow-Oblique")),
    ("Helvetica-Narrow Bold", "helvnarrow", "Helvetica-Narrow-Bold", urw("NimbusSansNarrow-Bold")),
    ("Helvetica-Narrow Bold Oblique", "helvnarrow", "Helvetica-Narrow-BoldOblique",
     urw("NimbusSansNarrow-BoldOblique")),
    ("NewCenturySchlbk", "century", "NewCenturySchlbk-Roman", urw("C059-Roman")),
    ("NewCenturySchlbk Italic", "century", "NewCenturySchlbk-Italic", urw("C059-Italic")),
    ("NewCenturySchlbk Bold", "century", "NewCenturySchlbk-Bold", urw("C059-Bold")),
    ("NewCenturySchlbk Bold Italic", "century", "NewCenturySchlbk-BoldItalic", urw("C059-BdIta")),
    ("Palatino", "palatino", "Palatino-Roman", urw("P052-Roman")),
    ("Palatino Italic", "palatino", "Palatino-Italic", urw("P052-Italic")),
    ("Palatino Bold", "palatino", "Palatino-Bold", urw("P052-Bold")),
    ("Palatino Bold Italic", "palatino", "Palatino-BoldItalic", urw("P052-BoldItalic")),
    ("ZapfChancery", "zapfchancery", "ZapfChancery-MediumItalic", urw("Z003-MediumItalic")),
    ("CourierPS", "courierps", "Courier", urw(MONO + "Regular")),
    ("CourierPS Oblique", "courierps", "Courier-Oblique", urw(MONO + "Italic")),
    ("CourierPS Bold", "courierps", "Courier-Bold", urw(MONO + "Bold")),
    ("CourierPS Bold Oblique", "courierps", "Courier-BoldOblique", urw(MONO + "BoldItalic")),
    ("Helvetica", "helvetica", "Helvetica", urw("NimbusSans-Regular")),
    ("Helvetica Oblique", "helvetica", "Helvetica-Oblique", urw("NimbusSans-Italic")),
    ("Helvetica Bold", "helvetica", "Helvetica-Bold", urw("NimbusSans-Bold")),
    ("Helvetica Bold Oblique", "helvetica", "Helvetica-BoldOblique", urw("NimbusSans-BoldItalic")),
    ("Times", "times", "Times-Roman", urw("NimbusRoman-Regular")),
    ("Times Italic", "times", "Times-Italic", urw("NimbusRoman-Italic")),
    ("Times Bold", "times", "Times-Bold", urw("NimbusRoman-Bold")),
    ("Times Bold Italic", "times", "Times-BoldItalic", urw("NimbusRoman-BoldItalic")),
    ("Coronet", "coronet", "Coronet", CORONET),
    ("Clarendon Condensed", "clarendon", "Clarendon-Condensed-Bold", CLARENDON),
    ("Antique Olive", "olive", "AntiqueOlive-Roman", scaled(urw("NimbusSans-Regular"), 1.04, WHY_OLIVE)),
    ("Antique Olive Italic", "olive", "AntiqueOlive-Italic", scaled(urw("NimbusSans-Italic"), 1.04, WHY_OLIVE)),
    ("Antique Olive Bold", "olive", "AntiqueOlive-Bold", scaled(urw("NimbusSans-Bold"), 1.04, WHY_OLIVE)),
    # The printer makes this face by overstriking the italic, so it keeps the
    # italic's widths.
    ("Antiqe Olvive Bold Italic", "olive", "AntiqueOlive-BoldItalic",
     scaled(urw("NimbusSans-Italic"), 1.04, WHY_OLIVE)),
    ("Garamond", "garamond", "Garamond-Antiqua", scaled(urw("P052-Roman"), 0.92, WHY_GARAMOND)),
    ("Garamond Kursiv", "garamond", "Garamond-Kursiv", scaled(urw("P052-Italic"), 0.92, WHY_GARAMOND)),
    ("Garamond Halbfett", "garamond", "Garamond-Halbfett", scaled(urw("P052-Bold"), 0.92, WHY_GARAMOND)),
    ("Garamond Kursiv Halbfett", "garamond", "Garamond-KursivHalbfett",
     scaled(urw("P052-BoldItalic"), 0.92, WHY_GARAMOND)),
    ("CG Times", "cgtimes", "CGTimes", scaled(urw("NimbusRoman-Regular"), 1.0, WHY_CGTIMES)),
    ("CG Times Italic", "cgtimes", "CGTimes-Italic", scaled(urw("NimbusRoman-Italic"), 1.0, WHY_CGTIMES)),
    ("CG Times Bold", "cgtimes", "CGTimes-Bold", scaled(urw("NimbusRoman-Bold"), 1.0, WHY_CGTIMES)),
    ("CG Times Bold Italic", "cgtimes", "CGTimes-BoldItalic",
     scaled(urw("NimbusRoman-BoldItalic"), 1.0, WHY_CGTIMES)),
    ("CG Omega", "omega", "CGOmega", scaled(urw("NimbusSans-Regular"), 0.96, WHY_OMEGA)),
    ("CG Omega Italic", "omega", "CGOmega-Italic", scaled(urw("NimbusSans-Italic"), 0.96, WHY_OMEGA)),
    ("CG Omega Bold", "omega", "CGOmega-Bold", scaled(urw("NimbusSans-Bold"), 0.96, WHY_OMEGA)),
    ("CG Omega Bold Italic", "omega", "CGOmega-BoldItalic", scaled(urw("NimbusSans-BoldItalic"), 0.96, WHY_OMEGA)),
    ("Albertus Medium", "albertus", "Albertus-Medium", scaled(urw("NimbusSans-Bold"), 1.0, WHY_ALBERTUS)),
    ("Albertus Extra Bold", "albertus", "Albertus-ExtraBold", scaled(urw("NimbusSans-Bold"), 1.08, WHY_ALBERTUS)),
    ("Letter Gothic", "lettergothic", "LetterGothic", fixed(600, urw(MONO + "Regular"), WHY_FIXED)),
    ("Letter Gothic Italic", "lettergothic", "LetterGothic-Italic", fixed(600, urw(MONO + "Italic"), WHY_FIXED)),
    ("Letter Gothic Bold", "lettergothic", "LetterGothic-Bold", fixed(600, urw(MONO + "Bold"), WHY_FIXED)),
    # Made by overstriking the italic, like Antique Olive's bold italic.
    ("Letter Gothic Bold Italic", "lettergothic", "LetterGothic-BoldItalic",
     fixed(600, urw(MONO + "Italic"), WHY_FIXED)),
    ("Courier", "courier", "CourierHP", fixed(602, urw(MONO + "Regular"), WHY_FIXED)),
    ("Courier Italic", "courier", "CourierHP-Italic", fixed(602, urw(MONO + "Italic"), WHY_FIXED)),
    ("Courier Bold", "courier", "CourierHP-Bold", fixed(602, urw(MONO + "Bold"), WHY_FIXED)),
    ("Courier Bold Italic", "courier", "CourierHP-BoldItalic", fixed(602, urw(MONO + "BoldItalic"), WHY_FIXED)),
    ("Univers", "univers", "Univers-Medium", scaled(urw("NimbusSans-Regular"), 1.0, WHY_UNIVERS)),
    ("Univers Italic", "univers", "Univers-MediumItalic", scaled(urw("NimbusSans-Italic"), 1.0, WHY_UNIVERS)),
    ("Univers Bold", "univers", "Univers-Bold", scaled(urw("NimbusSans-Bold"), 1.0, WHY_UNIVERS)),
    ("Univers Bold Italic", "univers", "Univers-BoldItalic", scaled(urw("NimbusSans-BoldItalic"), 1.0, WHY_UNIVERS)),
    ("Univers Condensed", "universcond", "Univers-CondensedMedium",
     scaled(urw("NimbusSansNarrow-Regular"), 1.0, WHY_UNIVERS_COND)),
    ("Univers Condensed Bold", "universcond", "Univers-CondensedBold",
     scaled(urw("NimbusSansNarrow-Bold"), 1.0, WHY_UNIVERS_COND)),
    ("Univers Condensed Italic", "universcond", "Univers-CondensedMediumItalic",
     scaled(urw("NimbusSansNarrow-Oblique"), 1.0, WHY_UNIVERS_COND)),
    ("Univers Condensed Bold Italic", "universcond", "Univers-CondensedBoldItalic",
     scaled(urw("NimbusSansNarrow-BoldOblique"), 1.0, WHY_UNIVERS_COND)),
    ("Marigold", "marigold", "Marigold", MARIGOLD),
    ("OCR-A", "ocra", "OCR-A", fixed(600, urw(MONO + "Regular"), WHY_FIXED)),
    ("OCR-B", "ocrb", "OCR-B", fixed(600, urw(MONO + "Regular"), WHY_FIXED)),
    ("Line Printer", "lineprinter", "LinePrinter", fixed(508, urw(MONO + "Regular"), WHY_FIXED)),
    ("ZapfDingbats", "zapfdingbats", "ZapfDingbats", symbol("D050000L")),
    ("SymbolPS", "symbolps", "Symbol", symbol("StandardSymbolsPS")),
    ("Wingdings", "wingdings", "Wingdings-Regular", WINGDINGS),
    # The TrueType Symbol has the PostScript Symbol's widths.
    ("Symbol", "symbol", "SymbolMT", symbol("StandardSymbolsPS")),
    ("Times New", "timesnew", "TimesNewRomanPSMT", lib("LiberationSerif-Regular")),
    ("Times New Italic", "timesnew", "TimesNewRomanPS-ItalicMT", lib("LiberationSerif-Italic")),
    ("Times New Bold", "timesnew", "TimesNewRomanPS-BoldMT", lib("LiberationSerif-Bold")),
    ("Times New Bold Italic", "timesnew", "TimesNewRomanPS-BoldItalicMT", lib("LiberationSerif-BoldItalic")),
    ("Arial", "arial", "ArialMT", lib("LiberationSans-Regular")),
    ("Arial Italic", "arial", "Arial-ItalicMT", lib("LiberationSans-Italic")),
    ("Arial Bold", "arial", "Arial-BoldMT", lib("LiberationSans-Bold")),
    ("Arial Bold Italic", "arial", "Arial-BoldItalicMT", lib("LiberationSans-BoldItalic")),
]
assert len(FACES) == 85

# Families: PCL typeface number, symbol set, pitch-and-family byte, family
# names (more than one: the faces GDI may take as equivalent), PANOSE of the
# upright regular face (the weight byte follows each face).
FAMILIES = {
    "avantgarde": (24607, "19U", 0x22, ["AvantGarde", "ITC Avant Garde Gothic", "Century Gothic", "ITC Avant Garde"],
                   (2, 11, 5, 2, 2, 2, 3, 2, 2, 4)),
    "bookman": (24623, "19U", 0x12, ["Bookman", "ITC Bookman", "Bookman Old Style"], (2, 5, 5, 4, 3, 2, 4, 2, 2, 4)),
    "helvnarrow": (24580, "19U", 0x22, ["Helvetica-Narrow", "Arial Narrow"], (2, 11, 5, 6, 2, 2, 2, 2, 2, 4)),
    "century": (24703, "19U", 0x12, ["NewCenturySchlbk", "New Century Schoolbook", "Century Schoolbook"],
                (2, 4, 6, 4, 5, 5, 5, 2, 3, 4)),
    "palatino": (24591, "19U", 0x12, ["Palatino", "Palatino Linotype", "Book Antiqua"], (2, 4, 5, 2, 5, 5, 5, 3, 3, 4)),
    "zapfchancery": (45099, "19U", 0x42, ["ZapfChancery", "ITC Zapf Chancery", "Monotype Corsiva"],
                     (3, 1, 1, 1, 1, 2, 1, 1, 1, 1)),
    "courierps": (24579, "19U", 0x31, ["CourierPS"], (2, 7, 3, 9, 2, 2, 5, 2, 4, 4)),
    "helvetica": (24580, "19U", 0x22, ["Helvetica"], (2, 11, 6, 4, 2, 2, 2, 2, 2, 4)),
    "times": (25093, "19U", 0x12, ["Times"], (2, 2, 6, 3, 5, 4, 5, 2, 3, 4)),
    "coronet": (4116, "19U", 0x42, ["Coronet"], (3, 1, 1, 1, 1, 2, 1, 1, 1, 1)),
    "clarendon": (4140, "19U", 0x12, ["Clarendon Condensed"], (2, 4, 8, 6, 5, 5, 5, 2, 3, 4)),
    "olive": (4168, "19U", 0x22, ["Antique Olive"], (2, 11, 6, 3, 2, 2, 2, 2, 2, 4)),
    "garamond": (4197, "19U", 0x12, ["Garamond"], (2, 2, 4, 4, 3, 3, 1, 1, 8, 3)),
    "cgtimes": (4101, "19U", 0x12, ["CG Times"], (2, 2, 6, 3, 5, 4, 5, 2, 3, 4)),
    "omega": (4113, "19U", 0x22, ["CG Omega"], (2, 11, 5, 2, 2, 2, 2, 2, 2, 4)),
    "albertus": (4362, "19U", 0x22, ["Albertus"], (2, 14, 6, 2, 3, 3, 8, 2, 2, 4)),
    "lettergothic": (4102, "19U", 0x21, ["Letter Gothic"], (2, 11, 5, 9, 2, 2, 2, 2, 2, 4)),
    "courier": (4099, "19U", 0x31, ["Courier"], (2, 7, 3, 9, 2, 2, 5, 2, 4, 4)),
    "univers": (4148, "19U", 0x22, ["Univers"], (2, 11, 6, 3, 2, 2, 2, 2, 2, 4)),
    "universcond": (4148, "19U", 0x22, ["Univers Condensed"], (2, 11, 6, 6, 2, 2, 2, 2, 2, 4)),
    "marigold": (4297, "19U", 0x42, ["Marigold"], (3, 1, 1, 1, 1, 2, 1, 1, 1, 1)),
    "ocra": (104, "0O", 0x31, ["OCR-A"], (2, 1, 5, 9, 0, 0, 0, 0, 0, 0)),
    "ocrb": (110, "1O", 0x31, ["OCR-B"], (2, 1, 5, 9, 0, 0, 0, 0, 0, 0)),
    "lineprinter": (0, "19U", 0x31, ["Line Printer"], (2, 1, 5, 9, 0, 0, 0, 0, 0, 0)),
    "zapfdingbats": (45101, "14L", 0x52, ["ZapfDingbats"], (5, 2, 1, 2, 1, 2, 1, 1, 1, 1)),
    "symbolps": (45358, "19M", 0x52, ["SymbolPS"], (5, 5, 1, 2, 1, 7, 6, 2, 5, 7)),
    "wingdings": (31402, "579L", 0x52, ["Wingdings"], (5, 0, 0, 0, 0, 0, 0, 0, 0, 0)),
    "symbol": (16686, "19M", 0x52, ["Symbol"], (5, 5, 1, 2, 1, 7, 6, 2, 5, 7)),
    "timesnew": (16901, "19U", 0x12, ["Times New"], (2, 2, 6, 3, 5, 4, 5, 2, 3, 4)),
    "arial": (16602, "19U", 0x22, ["Arial"], (2, 11, 6, 4, 2, 2, 2, 2, 2, 4)),
}
SYMBOL_FAMILIES = {"zapfdingbats", "symbolps", "wingdings", "symbol"}
FIXED_FAMILIES = {"courierps", "lettergothic", "courier", "ocra", "ocrb", "lineprinter"}

# ---------------------------------------------------------------------------
# Directory columns by rule.
# ---------------------------------------------------------------------------


def metrics_id(i):
    special = {35: 38, 36: 39, 37: 37, 38: 74, 56: 73, 73: 85, 74: 84, 75: 83}
    if i in special:
        return special[i]
    if i <= 34:
        return i + 2
    if 39 <= i <= 55:
        return i + 1
    if 57 <= i <= 72:
        return i
    return i + 10


ATTRIBUTE_GROUPS = [
    (0x980, [1, 8, 12, 16, 20, 25, 29, 33, 35, 39, 43, 47, 61, 65, 69, 73, 74]),
    (0x180, [6, 9, 13, 17, 26, 30, 36, 38, 40, 44, 48, 62, 67]),
    (0x580, [10, 11, 14, 15, 18, 19, 27, 28, 31, 32, 37, 41, 42, 45, 46, 49, 50, 63, 64, 66, 68]),
    (0x1A0, [0, 4, 5, 7]),
    (0x990, [2]),
    (0x190, [3]),
    (0x800, [21, 53, 57]),
    (0x000, [22, 54, 56, 58]),
    (0x400, [23, 24, 55, 59, 60]),
    (0xD80, [34]),
    (0x2980, [51]),
    (0x1980, [52]),
    (0xA00, [70, 71, 72]),
    (0x4980, [75, 76, 77, 81]),
    (0x4180, [78, 82]),
    (0x4580, [79, 80, 83, 84]),
]

STYLE_GROUPS = [
    (0x200, [3, 5, 6, 7, 13, 15, 17, 19, 22, 24, 26, 28, 30, 32, 36, 40, 42, 44, 46, 48, 50, 54, 58, 60,
             62, 64, 78, 80, 82, 84]),
    (0x4000, [8, 10, 65, 66]),
    (0x8000, [9, 11, 67, 68]),
    (0x1200, [33]),
    (0x1000, [69]),
    (0x2200, [38, 56]),
    (0x1020, [70, 71]),
    (0x1040, [72]),
]


def by_rule(groups):
    table = {}
    for value, records in groups:
        for r in records:
            assert r not in table, r
            table[r] = value
    return table


ATTRIBUTES = by_rule(ATTRIBUTE_GROUPS)
assert sorted(ATTRIBUTES) == list(range(85))
STYLES = by_rule(STYLE_GROUPS)

ATTR_BOLD = 0x400 | 0x20 | 0x1000
STYLE_ITALIC = 0x200 | 0x8000
STYLE_OVERSTRUCK_BOLD = 0x2000
ATTR_LIGHT = 0x10

# ---------------------------------------------------------------------------
# Reading a source font.
# ---------------------------------------------------------------------------


def read_afm_codes(path):
    """Code -> advance of the built-in encoding of an AFM file."""
    codes = {}
    with open(path, encoding="latin-1") as f:
        for line in f:
            if not line.startswith("C "):
                continue
            fields = dict(p.strip().split(" ", 1) for p in line.split(";") if p.strip())
            code = int(fields["C"])
            if code >= 0:
                codes[code] = int(fields["WX"])
    return codes


class Source:
    def __init__(self, facedef):
        font = TTFont(facedef["file"])
        self.units = font["head"].unitsPerEm
        os2, post, head, hhea = font["OS/2"], font["post"], font["head"], font["hhea"]
        s = self.s
        self.win_ascent, self.win_descent = s(os2.usWinAscent), s(os2.usWinDescent)
        self.mac = (s(hhea.ascent), s(hhea.descent), s(hhea.lineGap))
        self.typo = (s(os2.sTypoAscender), s(os2.sTypoDescender), s(os2.sTypoLineGap))
        self.avg = s(os2.xAvgCharWidth)
        self.cap, self.xheight = s(os2.sCapHeight), s(os2.sxHeight)
        self.sub = tuple(s(v) for v in (os2.ySubscriptXSize, os2.ySubscriptYSize,
                                         os2.ySubscriptXOffset, os2.ySubscriptYOffset))
        self.sup = tuple(s(v) for v in (os2.ySuperscriptXSize, os2.ySuperscriptYSize,
                                         os2.ySuperscriptXOffset, os2.ySuperscriptYOffset))
        self.underline = (s(post.underlineThickness), s(post.underlinePosition))
        self.strikeout = (s(os2.yStrikeoutSize), s(os2.yStrikeoutPosition))
        self.box = (s(head.xMin), s(head.yMax), s(head.xMax), s(head.yMin))
        self.italic_angle = half_up(post.italicAngle * 10)
        cmap = font.getBestCmap()
        glyphs = font.getGlyphSet()

        def extent(char, top):
            name = cmap.get(ord(char))
            if name is None:
                return 0
            pen = BoundsPen(glyphs)
            glyphs[name].draw(pen)
            if pen.bounds is None:
                return 0
            return s(pen.bounds[3] if top else -pen.bounds[1])

        self.lower_ascent = extent("d", True)
        self.lower_descent = extent("p", False)

        hmtx = font["hmtx"]
        if facedef["kind"] == "symbol":
            # Symbol fonts are addressed by their own encoding.
            by_code = read_afm_codes(facedef["afm"])
            self.widths = [by_code.get(c) for c in range(256)]
        else:
            # Text fonts are addressed by Windows code page 1252.
            self.widths = []
            for c in range(256):
                try:
                    ch = bytes([c]).decode("cp1252")
                except UnicodeDecodeError:
                    ch = None
                name = cmap.get(ord(ch)) if ch is not None and c >= 32 and c != 127 else None
                self.widths.append(s(hmtx[name][0]) if name else None)

    def s(self, v):
        return v if self.units == 1000 else half_up(v * 1000 / self.units)


_sources = {}


def source_of(facedef):
    key = facedef["file"]
    if key not in _sources:
        _sources[key] = Source(facedef)
    return _sources[key]


# ---------------------------------------------------------------------------
# Building the resources.
# ---------------------------------------------------------------------------

FM_INFO_FAMILY_EQUIV = 0x08000000
FLINFO_OUTLINE = 0x00082038
FLINFO_FIXED = 0x00483038


def half_up(v):
    """Nearest integer, halves away from zero as the readers' C code rounds."""
    return int(math.floor(v + 0.5)) if v >= 0 else -int(math.floor(-v + 0.5))


def utf16z(text):
    return text.encode("utf-16-le") + b"\0\0"


def pad4(data):
    return data + b"\0" * (-len(data) % 4)


def widths_of(index):
    facedef = FACES[index][3]
    src = source_of(facedef)
    if "fixed" in facedef:
        return [facedef["fixed"]] * 256
    raw = src.widths
    space = raw[32]
    factor = facedef.get("xscale", 1.0)
    return [half_up((w if w is not None else space) * factor) for w in raw]


def font_metrics(index):
    name, family, psname, facedef = FACES[index]
    typeface, symset, pitch_family, family_names, panose = FAMILIES[family]
    src = source_of(facedef)
    widths = widths_of(index)
    attributes, style = ATTRIBUTES[index], STYLES.get(index, 0)
    italic = bool(style & STYLE_ITALIC)
    bold = bool(attributes & ATTR_BOLD) or bool(style & STYLE_OVERSTRUCK_BOLD)
    light = bool(attributes & ATTR_LIGHT)
    xscale = facedef.get("xscale", 1.0)
    italic_angle = src.italic_angle if italic else 0

    weight = 700 if bold else 250 if light else 400
    panose = list(panose)
    if panose[0] == 2:  # Latin text: weight byte of the face
        panose[2] = 8 if bold else 3 if light else 5
        if family in FIXED_FAMILIES:
            panose[3] = 9

    # EXTTEXTMETRIC: 26 signed 16-bit fields.
    ul_width, ul_pos = src.underline
    ul_offset = -ul_pos
    etm = [
        0, 240, 0, 1000, 3, 1000, 1000,  # size, point size, orientation, master height, scales, units
        src.cap, src.xheight, src.lower_ascent, src.lower_descent,
        italic_angle,
        -src.sup[3], src.sub[3], src.sup[1], src.sub[1],
        ul_offset, ul_width,
        max(1, ul_offset - ul_width), ul_offset + ul_width, max(1, ul_width // 2), max(1, ul_width // 2),
        src.strikeout[1], src.strikeout[0],
        0, 0,  # kerning pairs, kerning tracks
    ]
    assert len(etm) == 26

    header_size = 28
    body = struct.pack("<26h", *etm) + struct.pack("<256H", *widths)
    ps_offset = header_size + len(body)
    assert ps_offset == 0x250
    ps = psname.encode("ascii") + b"\0"
    ifi_offset = (ps_offset + len(ps) + 3) & ~3

    # IFIMETRICS: 184 bytes of fixed fields, then names and simulations.
    family_block = b"".join(utf16z(n) for n in family_names)
    if len(family_names) > 1:
        family_block += b"\0\0"  # the list ends with an empty name
    style_at = 184 + len(family_block)
    tail = pad4(family_block + b"\0\0")
    fontsim_at = 184 + len(tail) if not (bold and italic) else 0

    avg = half_up(src.avg * xscale)
    maxinc = max(widths)
    caret = (1, 2) if italic else (0, 1)
    fs_selection = (0x1 if italic else 0) | (0x20 if bold else 0)
    bweight = panose[2]

    def fontdiff(sim_bold, sim_italic):
        sel = fs_selection | (0x20 if sim_bold else 0) | (0x1 if sim_italic else 0)
        widen = 20 if sim_bold and not bold else 0  # emboldening widens glyphs by about 2% of the em
        return struct.pack("<4BHHIhh2i", 0, 0, 0, 8 if sim_bold else bweight, 700 if sim_bold else weight,
                           0, sel, avg + widen, maxinc + widen, *((1, 2) if sim_italic else caret))

    if fontsim_at:
        sims = [fontdiff(True, False), fontdiff(False, True), fontdiff(True, True)]
        if bold or italic:
            sims = [None, None, fontdiff(True, True)]
        offsets, blob, at = [], b"", 12
        for sim in sims:
            if sim is None:
                offsets.append(0)
            else:
                offsets.append(at)
                blob += sim
                at += len(sim)
        tail += struct.pack("<3i", *offsets) + blob

    if family in FIXED_FAMILIES:
        fl_info = FLINFO_FIXED
    else:
        fl_info = FLINFO_OUTLINE
    if len(family_names) > 1:
        fl_info |= FM_INFO_FAMILY_EQUIV

    cj_this = 184 + len(tail)
    box = src.box
    box = (half_up(box[0] * xscale), box[1], half_up(box[2] * xscale), box[3])
    charset = 2 if family in SYMBOL_FAMILIES else 0
    ifi = struct.pack(
        "<IIiiiiiiiiiBBHIHH",
        cj_this, 0, 184, style_at, 184, style_at, fontsim_at, 0, italic_angle, 0, 0,
        charset, pitch_family, weight, fl_info, fs_selection, 0x2)
    ifi += struct.pack(
        "<26h",
        1000, 3, src.win_ascent, src.win_descent, src.mac[0], src.mac[1], src.mac[2],
        src.typo[0], src.typo[1], src.typo[2], avg, maxinc, src.cap, src.xheight,
        half_up(src.sub[0] * xscale), src.sub[1], half_up(src.sub[2] * xscale), src.sub[3],
        half_up(src.sup[0] * xscale), src.sup[1], half_up(src.sup[2] * xscale), src.sup[3],
        ul_width, ul_pos, src.strikeout[0], src.strikeout[1])
    ifi += struct.pack("<4B4H", 32, 255, 149, 32, 0, 0x2122, 0x2022, 32)
    ifi += struct.pack("<2i2i2i4i", 1, 0, 300, 300, *caret, *box)
    ifi += b"Unkn" + struct.pack("<II", 0, 0) + bytes(panose) + b"\0\0"
    assert len(ifi) == 184, len(ifi)

    total = ifi_offset + len(ifi) + len(tail)
    header = struct.pack("<7I", 0x00010000, total, ps_offset, ifi_offset, 0, 0, 0)
    data = header + body + ps
    data += b"\0" * (ifi_offset - len(data)) + ifi + tail
    assert len(data) == total
    return data


def directory(records):
    """A FontDirectory from (face name, record fields) pairs."""
    n = len(records)
    names = b""
    out = b""
    for face, fields in records:
        name_offset = 72 * n + len(names)
        names += utf16z(face)
        symset = fields["symset"].encode("ascii")
        out += struct.pack("<QHHHHII", name_offset, 0, 0, fields["metrics"], 0, 0, fields["attributes"])
        out += struct.pack("<QQQII", 0, 0, 0, 0, fields["style"])
        out += struct.pack("<II", fields.get("vertical", 0) & 0xFFFFFFFF, fields["typeface"])
        out += symset + b"\0" * (4 - len(symset)) + struct.pack("<I", 0)
    body = out + names
    return struct.pack("<II", n, len(body)) + body


def font_directory():
    records = []
    for i, (face, family, _ps, _spec) in enumerate(FACES):
        typeface, symset = FAMILIES[family][0], FAMILIES[family][1]
        records.append((face, {"metrics": metrics_id(i), "attributes": ATTRIBUTES[i], "style": STYLES.get(i, 0),
                               "typeface": typeface, "symset": symset}))
    return directory(records)


def alias_list():
    return directory([("Dummy", {"metrics": 255, "attributes": 0x1FF, "style": 0, "vertical": 0xFFFFFFFF,
                                 "typeface": 99999, "symset": "FFF"})])


def hexline(data):
    return data.hex()


def main():
    out_path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                                  "QXPT_F00.qxrc")
    fontdir = font_directory()
    assert len(fontdir) == 8868, len(fontdir)
    aliases = alias_list()
    assert len(aliases) == 92, len(aliases)
    lines = [
        "// Resources of the printer font data module: the resident-font directory,",
        "// one metrics resource per font and the font alias list.",
        "// Written by fontdata/generate_fonts.py; change that and run it again.",
        "",
        "language 0x0409",
        "version",
        "  fileversion 1 0 0 0",
        "  productversion 1 0 0 0",
        "  flagsmask 0x3F",
        "  os 0x40004",
        "  filetype 2",
        "  filesubtype 0",
        "  strings 0x0409 1200",
        "    \"FileDescription\" \"Printer font data\"",
        "    \"FileVersion\" \"1.0.0\"",
        "    \"InternalName\" \"QXPT_F00\"",
        "    \"OriginalFilename\" \"QXPT_F00.DLL\"",
        "    \"ProductVersion\" \"1.0.0\"",
        "  end",
        "  translation 0x0409 1200",
        "end",
        "",
        "// Font directory: " + str(len(FACES)) + " resident fonts.",
        "data 272 1 hex \"" + hexline(fontdir) + "\"",
        "",
        "// Font alias list.",
        "data 373 2 hex \"" + hexline(aliases) + "\"",
        "",
    ]
    for i, (face, _family, psname, _spec) in enumerate(FACES):
        lines.append("// " + str(i) + " " + face + " (" + psname + ")")
        lines.append("data 258 " + str(metrics_id(i)) + " hex \"" + hexline(font_metrics(i)) + "\"")
    with open(out_path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()

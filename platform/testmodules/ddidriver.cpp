// A printer graphics driver for engine tests: it records every DDI call it
// receives, draws raster pages through the engine's Eng services, keeps a
// shadow bitmap behind its vector device surface, and refuses the entries a
// test asks it to.
#include "ddidriver.h"
#include "winapi.h"
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Hands the engine the entry table g_fns through DrvEnableDriver; the calls then run from PDEV to
// surface to document, pages and drawing. MyEnablePDEV copies g_cfg into a new Pdev, and later
// entries reach that Pdev through the handle or the surface's dhpdev. The drawing entries log
// their arguments first, then ask Refused, and then pass the work to the matching Eng service. A
// test calls TestDrvConfigure before the PDEV is made and afterwards reads the log, escapes, text
// and DEVMODE that these globals collect.
TestDrvConfig g_cfg;
std::string g_log;
std::string g_escapes;
std::vector<BYTE> g_lastDevmode;  // the DEVMODE of the last DrvEnablePDEV, whole
// Overwritten by each DrvTextOut, so a test sees the last text call and not a history.
TestDrvText g_text;

void Log(const std::string &line) {
  g_log += line;
  g_log += '\n';
}

// Four 32-bit numbers of up to 11 characters, five punctuation marks and the terminator need 50
// bytes, so 64 hold any rectangle.
std::string Rect(const RECTL *r) {
  if (!r) return "-";
  char b[64];
  snprintf(b, sizeof b, "(%d,%d,%d,%d)", r->left, r->top, r->right, r->bottom);
  return b;
}

struct Pdev {
  HDEV hdev = nullptr;
  HPALETTE pal = nullptr;
  TestDrvConfig cfg;
  HSURF surface = nullptr;
  SURFOBJ *so = nullptr;       // locked band bitmap (raster)
  // The band bitmap draws straight into this memory, so the vector must not be resized while that
  // bitmap exists. The same holds for shadowBits.
  std::vector<BYTE> band;
  HBITMAP shadowBm = nullptr;  // vector: what the page shows
  SURFOBJ *shadow = nullptr;
  std::vector<BYTE> shadowBits;
  // Height of one band, and the page row where the current band begins.
  LONG bandH = 0, bandY = 0;
  HANDLE printer = nullptr;
  DWORD job = 0;               // from DrvStartDoc: the job output goes to
};

// Job bytes through the spooler, once the engine has given a job.
void Out(Pdev *p, const std::string &bytes) {
  // Callers need not check for a job: without a Pdev, or while job is 0, the bytes are dropped.
  if (!p || !p->job) return;
  DWORD done = 0;
  WritePrinter(p->printer, const_cast<char *>(bytes.data()), DWORD(bytes.size()), &done);
}
// The PDEV enabled last, for TestDrvShadow. Disabling it leaves null here, even when an older PDEV
// is still alive.
Pdev *g_last = nullptr;

// A null surface gives a null Pdev, which Refused and Out both accept.
Pdev *Of(SURFOBJ *so) { return so ? reinterpret_cast<Pdev *>(so->dhpdev) : nullptr; }
// Bit n of refuse stands for the DDI entry with index n: a value of 5 has bits 0 and 2 set and
// refuses those two entries. Indexes from 64 up and calls without a Pdev are never refused.
bool Refused(Pdev *p, ULONG index) { return p && index < 64 && (p->cfg.refuse >> index) & 1; }

// A sum over the band's pixels that tells drawings apart.
unsigned long BandSum(Pdev *p) {
  // The multiplication makes the order of bytes count: 1, 2 gives 33 while 2, 1 gives 63. Overflow
  // just wraps, as the sum is unsigned.
  unsigned long sum = 0;
  for (size_t i = 0; i < p->band.size(); ++i) sum = sum * 31 + p->band[i];
  return sum;
}

DHPDEV APIENTRY MyEnablePDEV(DEVMODEW *dm, LPWSTR, ULONG cPat, HSURF *, ULONG cjGdi, GDIINFO *gdi, ULONG cjDev,
                           DEVINFO *dev, HDEV hdev, LPWSTR, HANDLE printer) {
  char b[160];
  std::string dmName = "null";
  if (dm) {
    dmName.clear();
    // A device name that fills all 32 units has no terminator, hence the bound besides the zero
    // test.
    for (int i = 0; i < 32 && dm->dmDeviceName[i]; ++i) dmName += char(dm->dmDeviceName[i]);
  }
  snprintf(b, sizeof b, "DrvEnablePDEV dm=%s patterns=%u gdi=%u dev=%u printer=%s", dmName.c_str(), cPat, cjGdi,
           cjDev, printer ? "yes" : "null");
  Log(b);
  g_lastDevmode.clear();
  // The driver's private data lies directly behind the public part, so both sizes together give
  // the whole block. A null DEVMODE leaves the copy empty.
  if (dm) g_lastDevmode.assign(reinterpret_cast<BYTE *>(dm), reinterpret_cast<BYTE *>(dm) + dm->dmSize + dm->dmDriverExtra);
  // Checked before anything is allocated, so a failure has nothing to undo. Both structures are
  // assigned whole below and therefore need their full room.
  if (g_cfg.failPdev || cjGdi < sizeof(GDIINFO) || cjDev < sizeof(DEVINFO)) return nullptr;
  auto *p = new Pdev;
  // A copy, so a later TestDrvConfigure does not change a PDEV already enabled. The exceptions are
  // the two escapes that read g_cfg directly.
  p->cfg = g_cfg;
  p->hdev = hdev;
  p->printer = printer;
  *gdi = GDIINFO{};
  gdi->ulVersion = 0x5000;
  gdi->ulTechnology = 2;  // raster printer
  gdi->ulHorzRes = ULONG(p->cfg.width);
  gdi->ulVertRes = ULONG(p->cfg.height);
  gdi->ulHorzSize = 17;
  gdi->ulVertSize = 10;
  gdi->cBitsPixel = 24;
  gdi->cPlanes = 1;
  gdi->ulLogPixelsX = gdi->ulLogPixelsY = 300;
  gdi->ptlPhysOffset = POINTL{25, 30};
  // The sheet is larger than the printable area by the offset on both sides: 2 * 25 across and 2 *
  // 30 down.
  gdi->szlPhysSize = SIZEL{p->cfg.width + 50, p->cfg.height + 60};
  gdi->ulAspectX = gdi->ulAspectY = 300;
  // The diagonal of the two aspects: the square root of 300 * 300 + 300 * 300 is about 424.
  gdi->ulAspectXY = 424;
  *dev = DEVINFO{};
  dev->flGraphicsCaps = p->cfg.gcaps;
  dev->cFonts = p->cfg.fonts;
  dev->iDitherFormat = BMF_24BPP;
  // Owned by the PDEV and deleted in MyDisablePDEV.
  p->pal = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
  dev->hpalDefault = p->pal;
  g_last = p;
  return reinterpret_cast<DHPDEV>(p);
}

void APIENTRY MyCompletePDEV(DHPDEV, HDEV) { Log("DrvCompletePDEV"); }

void APIENTRY MyDisablePDEV(DHPDEV d) {
  Log("DrvDisablePDEV");
  auto *p = reinterpret_cast<Pdev *>(d);
  EngDeletePalette(p->pal);
  // Cleared before the delete, so that TestDrvShadow cannot follow a pointer to a freed Pdev.
  if (g_last == p) g_last = nullptr;
  delete p;
}

BOOL APIENTRY MyResetPDEV(DHPDEV from, DHPDEV to) {
  Log("DrvResetPDEV");
  // The job goes on in the new PDEV.
  reinterpret_cast<Pdev *>(to)->job = reinterpret_cast<Pdev *>(from)->job;
  // The job has been carried over by now even when the reset is refused.
  return !Refused(reinterpret_cast<Pdev *>(from), INDEX_DrvResetPDEV);
}

// Makes one of two surfaces. A vector PDEV returns a device surface without pixels and keeps a
// page-sized shadow bitmap for the drawing; a raster PDEV returns a bitmap that holds one band, or
// the whole page when there is a single band.
HSURF APIENTRY MyEnableSurface(DHPDEV d) {
  auto *p = reinterpret_cast<Pdev *>(d);
  Log("DrvEnableSurface");
  SIZEL page{p->cfg.width, p->cfg.height};
  if (p->cfg.vector) {
    p->surface = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(p), page, BMF_24BPP);
    EngAssociateSurface(p->surface, p->hdev, p->cfg.hooks);
    // White, three bytes per pixel and no padding between rows: a page 100 pixels wide takes 300
    // bytes a row, which must agree with the row length given to EngCreateBitmap.
    p->shadowBits.assign(size_t(page.cx) * 3 * size_t(page.cy), 0xFF);
    p->shadowBm = EngCreateBitmap(page, page.cx * 3, BMF_24BPP, BMF_TOPDOWN, p->shadowBits.data());
    // No hooks here: what the engine draws into the shadow must not be sent back to this driver's
    // entries.
    EngAssociateSurface(reinterpret_cast<HSURF>(p->shadowBm), p->hdev, 0);
    p->shadow = EngLockSurface(reinterpret_cast<HSURF>(p->shadowBm));
    // Lets Of find the Pdev from the shadow as well as from the page surface.
    p->shadow->dhpdev = d;
    return p->surface;
  }
  LONG bands = p->cfg.bands < 1 ? 1 : p->cfg.bands;
  // Rounded up so that the bands cover the page: 100 rows in 3 bands give (100 + 2) / 3 = 34, and
  // 3 * 34 = 102 rows.
  p->bandH = (page.cy + bands - 1) / bands;
  SIZEL band{page.cx, p->bandH};
  p->band.assign(size_t(page.cx) * 3 * size_t(p->bandH), 0xFF);
  HBITMAP bm = EngCreateBitmap(band, page.cx * 3, BMF_24BPP, BMF_TOPDOWN, p->band.data());
  p->surface = reinterpret_cast<HSURF>(bm);
  EngAssociateSurface(p->surface, p->hdev, p->cfg.hooks);
  p->so = EngLockSurface(p->surface);
  p->so->dhpdev = d;
  // Marks the surface so that the engine plays the page once per band, through DrvStartBanding and
  // DrvNextBand.
  if (bands > 1) EngMarkBandingSurface(p->surface);
  return p->surface;
}

// Locks are released before the surfaces are deleted. The pixel vectors stay in the Pdev until
// MyDisablePDEV, so they outlive the bitmaps that use them.
void APIENTRY MyDisableSurface(DHPDEV d) {
  auto *p = reinterpret_cast<Pdev *>(d);
  Log("DrvDisableSurface");
  if (p->so) EngUnlockSurface(p->so);
  if (p->shadow) EngUnlockSurface(p->shadow);
  if (p->shadowBm) EngDeleteSurface(reinterpret_cast<HSURF>(p->shadowBm));
  EngDeleteSurface(p->surface);
  p->so = p->shadow = nullptr;
  p->surface = nullptr;
}

BOOL APIENTRY MyStartDoc(SURFOBJ *so, LPWSTR name, DWORD job) {
  std::string n;
  for (LPWSTR c = name; c && *c; ++c) n += char(*c);
  Log("DrvStartDoc " + n + " job=" + std::to_string(job));
  if (Refused(Of(so), INDEX_DrvStartDoc)) return FALSE;
  if (Pdev *p = Of(so)) {
    // After a PDEV reset the job is already set. The new number is taken, but the start line is
    // not written a second time.
    bool first = !p->job;
    p->job = job;
    if (first) Out(p, "start " + n + "\n");
  }
  return TRUE;
}
BOOL APIENTRY MyEndDoc(SURFOBJ *so, FLONG fl) {
  Log("DrvEndDoc " + std::to_string(fl));
  // An abort is never refused. A refused normal end leaves the job set, so output can still reach
  // it.
  if (!(fl & ED_ABORTDOC) && Refused(Of(so), INDEX_DrvEndDoc)) {
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
  }
  if (Pdev *p = Of(so)) {
    // Written before job is cleared, because Out drops everything once it is 0.
    if (!(fl & ED_ABORTDOC)) Out(p, "end\n");
    p->job = 0;
  }
  return TRUE;
}
BOOL APIENTRY MyStartPage(SURFOBJ *so) {
  Log("DrvStartPage");
  return !Refused(Of(so), INDEX_DrvStartPage);
}
BOOL APIENTRY MySendPage(SURFOBJ *so) {
  // The abort state is only recorded; the page is sent either way.
  Log(EngCheckAbort(so) ? "DrvSendPage aborted" : "DrvSendPage");
  if (Refused(Of(so), INDEX_DrvSendPage)) {
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
  }
  Out(Of(so), "page\n");
  return TRUE;
}

BOOL APIENTRY MyStartBanding(SURFOBJ *so, POINTL *org) {
  Pdev *p = Of(so);
  p->bandY = 0;
  *org = POINTL{0, 0};
  Log("DrvStartBanding");
  return TRUE;
}

BOOL APIENTRY MyNextBand(SURFOBJ *so, POINTL *org) {
  Pdev *p = Of(so);
  char b[96];
  // The sum is taken before the band is erased below, so it describes the drawing just finished at
  // bandY.
  snprintf(b, sizeof b, "DrvNextBand y=%d sum=%lu", p->bandY, BandSum(p));
  Log(b);
  p->bandY += p->bandH;
  // With 100 rows and bands of 34, bandY goes 0, 34, 68 and then 102, which is past the page: the
  // origin (-1,-1) tells the engine that no band is left, and the page is written out.
  if (p->bandY >= p->cfg.height) {
    *org = POINTL{-1, -1};
    Out(p, "page\n");
  } else {
    *org = POINTL{0, p->bandY};
  }
  RECTL all{0, 0, so->sizlBitmap.cx, so->sizlBitmap.cy};
  // Also done after the last band, so the next page starts on white.
  return EngEraseSurface(so, &all, 0xFFFFFF);
}

BOOL APIENTRY MyBitBlt(SURFOBJ *t, SURFOBJ *s, SURFOBJ *m, CLIPOBJ *c, XLATEOBJ *x, RECTL *r, POINTL *ps, POINTL *pm,
                     BRUSHOBJ *b, POINTL *pb, ROP4 rop) {
  char line[160];
  // The low 16 bits of a ROP4 hold its two ROP3 codes. A clip of -1 means that no clip object came
  // with the call.
  snprintf(line, sizeof line, "DrvBitBlt %s rop=%04X src=%s clip=%d", Rect(r).c_str(), rop & 0xFFFF, s ? "yes" : "no",
           c ? c->iDComplexity : -1);
  Log(line);
  if (Refused(Of(t), INDEX_DrvBitBlt)) return FALSE;
  Pdev *p = Of(t);
  // The vector device surface has no pixels of its own, so the drawing goes to the shadow. The
  // entries below swap their target in the same way.
  if (p && p->cfg.vector) return EngBitBlt(p->shadow, s, m, c, x, r, ps, pm, b, pb, rop);
  return EngBitBlt(t, s, m, c, x, r, ps, pm, b, pb, rop);
}

BOOL APIENTRY MyCopyBits(SURFOBJ *t, SURFOBJ *s, CLIPOBJ *c, XLATEOBJ *x, RECTL *r, POINTL *ps) {
  Log("DrvCopyBits " + Rect(r) + (t->iType == STYPE_DEVICE ? " to device" : "") +
      (s->iType == STYPE_DEVICE ? " from device" : ""));
  // Either side may be the device surface. The Pdev comes from the target if that is the device,
  // otherwise from the source, so copying from the page back into a bitmap reads the shadow.
  Pdev *p = t->iType == STYPE_DEVICE ? Of(t) : reinterpret_cast<Pdev *>(s->dhpdev);
  if (Refused(p, INDEX_DrvCopyBits)) return FALSE;
  SURFOBJ *tt = t->iType == STYPE_DEVICE && p ? p->shadow : t;
  SURFOBJ *ss = s->iType == STYPE_DEVICE && p ? p->shadow : s;
  return EngCopyBits(tt, ss, c, x, r, ps);
}

BOOL APIENTRY MyStretchBlt(SURFOBJ *t, SURFOBJ *s, SURFOBJ *m, CLIPOBJ *c, XLATEOBJ *x, COLORADJUSTMENT *ca,
                         POINTL *ht, RECTL *rd, RECTL *rs, POINTL *pm, ULONG mode) {
  Log("DrvStretchBlt " + Rect(rd) + " from " + Rect(rs) + " mode=" + std::to_string(mode));
  if (Refused(Of(t), INDEX_DrvStretchBlt)) return FALSE;
  Pdev *p = Of(t);
  return EngStretchBlt(p && p->cfg.vector ? p->shadow : t, s, m, c, x, ca, ht, rd, rs, pm, mode);
}

BOOL APIENTRY MyStretchBltROP(SURFOBJ *t, SURFOBJ *s, SURFOBJ *m, CLIPOBJ *c, XLATEOBJ *x, COLORADJUSTMENT *ca,
                            POINTL *ht, RECTL *rd, RECTL *rs, POINTL *pm, ULONG mode, BRUSHOBJ *b, DWORD rop) {
  char line[64];
  snprintf(line, sizeof line, " rop=%04X", rop & 0xFFFF);
  Log("DrvStretchBltROP " + Rect(rd) + line);
  if (Refused(Of(t), INDEX_DrvStretchBltROP)) return FALSE;
  Pdev *p = Of(t);
  return EngStretchBltROP(p && p->cfg.vector ? p->shadow : t, s, m, c, x, ca, ht, rd, rs, pm, mode, b, rop);
}

// Gives one " [flags:count]" per path record, flags in hex, so a test can compare the shape of a
// path without its points.
std::string PathText(PATHOBJ *po) {
  std::string out;
  PATHDATA pd;
  PATHOBJ_vEnumStart(po);
  BOOL more;
  do {
    // The enumeration returns FALSE together with the last record, so the record is used before
    // the result is tested.
    more = PATHOBJ_bEnum(po, &pd);
    char b[32];
    snprintf(b, sizeof b, " [%X:%u]", pd.flags, pd.count);
    out += b;
  } while (more);
  return out;
}

BOOL APIENTRY MyStrokePath(SURFOBJ *t, PATHOBJ *po, CLIPOBJ *c, XFORMOBJ *x, BRUSHOBJ *b, POINTL *pb, LINEATTRS *la,
                         MIX mix) {
  char line[96];
  // A brush that is not a solid colour carries 0xFFFFFFFF here and prints as eight digits; a
  // missing brush prints as 000000.
  snprintf(line, sizeof line, "DrvStrokePath mix=%04X color=%06X", mix & 0xFFFF, b ? b->iSolidColor : 0);
  Log(line + PathText(po));
  if (Refused(Of(t), INDEX_DrvStrokePath)) return FALSE;
  Pdev *p = Of(t);
  return EngStrokePath(p && p->cfg.vector ? p->shadow : t, po, c, x, b, pb, la, mix);
}

BOOL APIENTRY MyFillPath(SURFOBJ *t, PATHOBJ *po, CLIPOBJ *c, BRUSHOBJ *b, POINTL *pb, MIX mix, FLONG fl) {
  char line[96];
  snprintf(line, sizeof line, "DrvFillPath mix=%04X mode=%u color=%06X", mix & 0xFFFF, fl, b ? b->iSolidColor : 0);
  Log(line + PathText(po));
  if (Refused(Of(t), INDEX_DrvFillPath)) return FALSE;
  Pdev *p = Of(t);
  return EngFillPath(p && p->cfg.vector ? p->shadow : t, po, c, b, pb, mix, fl);
}

BOOL APIENTRY MyStrokeAndFillPath(SURFOBJ *t, PATHOBJ *po, CLIPOBJ *c, XFORMOBJ *x, BRUSHOBJ *bs, LINEATTRS *la,
                                BRUSHOBJ *bf, POINTL *pb, MIX mix, FLONG fl) {
  Log("DrvStrokeAndFillPath" + PathText(po));
  if (Refused(Of(t), INDEX_DrvStrokeAndFillPath)) return FALSE;
  Pdev *p = Of(t);
  return EngStrokeAndFillPath(p && p->cfg.vector ? p->shadow : t, po, c, x, bs, la, bf, pb, mix, fl);
}

BOOL APIENTRY MyPaint(SURFOBJ *t, CLIPOBJ *c, BRUSHOBJ *b, POINTL *pb, MIX mix) {
  char line[96];
  snprintf(line, sizeof line, "DrvPaint mix=%04X clip=%d %s", mix & 0xFFFF, c ? c->iDComplexity : -1,
           c ? Rect(&c->rclBounds).c_str() : "-");
  Log(line);
  if (Refused(Of(t), INDEX_DrvPaint)) return FALSE;
  Pdev *p = Of(t);
  return EngPaint(p && p->cfg.vector ? p->shadow : t, c, b, pb, mix);
}

// Copies what a test may want to see, because the engine's text and font objects are good only
// during the call. Fields that do not apply keep the zero state of the reset.
void KeepText(STROBJ *str, FONTOBJ *fo, RECTL *opaque) {
  g_text = TestDrvText{};
  if (!str || !fo) return;
  g_text.glyphs = str->cGlyphs;
  g_text.accel = str->flAccel;
  g_text.fontType = fo->flFontType;
  g_text.box = str->rclBkGround;
  g_text.opaque = opaque != nullptr;
  if (opaque) g_text.opaqueRect = *opaque;
  if (str->pgp && str->cGlyphs) {
    g_text.first = str->pgp[0].ptl;
    g_text.last = str->pgp[str->cGlyphs - 1].ptl;
  }
  g_text.xformKind = XFORMOBJ_iGetXform(FONTOBJ_pxoGetXform(fo), &g_text.xform);
  // Glyph bits and outline are fetched for TrueType fonts only, and just for the first glyph.
  if (!(fo->flFontType & TRUETYPE_FONTTYPE) || !str->pgp || !str->cGlyphs) return;
  HGLYPH hg = str->pgp[0].hg;
  GLYPHDATA *gd = nullptr;
  if (FONTOBJ_cGetGlyphs(fo, FO_GLYPHBITS, 1, &hg, reinterpret_cast<PVOID *>(&gd)) == 1 && gd && gd->gdf.pgb) {
    const GLYPHBITS *gb = gd->gdf.pgb;
    // Header plus one-bit rows rounded up to whole bytes: 10 by 12 pixels take (10 + 7) / 8 = 2
    // bytes a row, 24 in all.
    size_t size = offsetof(GLYPHBITS, aj) + size_t((gb->sizlBitmap.cx + 7) / 8) * size_t(gb->sizlBitmap.cy);
    // A glyph too large for the record is left out whole, and bitsSize stays 0.
    if (size <= sizeof g_text.bits) {
      memcpy(g_text.bits, gb, size);
      g_text.bitsSize = ULONG(size);
    }
  }
  if (FONTOBJ_cGetGlyphs(fo, FO_PATHOBJ, 1, &hg, reinterpret_cast<PVOID *>(&gd)) == 1 && gd && gd->gdf.ppo) {
    PATHOBJ_vEnumStart(gd->gdf.ppo);
    PATHDATA pd{};
    BOOL more;
    do {
      more = PATHOBJ_bEnum(gd->gdf.ppo, &pd);
      // Points past 1024 are dropped, while the enumeration still runs to its end.
      for (ULONG i = 0; i < pd.count && g_text.outlinePoints < 1024; ++i)
        g_text.outline[g_text.outlinePoints++] = pd.pptfx[i];
    } while (more);
  }
  // With a null buffer the call only counts the glyphs.
  g_text.allGlyphs = FONTOBJ_cGetAllGlyphHandles(fo, nullptr);
  if (IFIMETRICS *ifi = FONTOBJ_pifi(fo)) {
    g_text.ifiBaseline = ifi->ptlBaseline;
    g_text.ifiUnitsPerEm = ifi->fwdUnitsPerEm;
  }
}

BOOL APIENTRY MyTextOut(SURFOBJ *t, STROBJ *str, FONTOBJ *fo, CLIPOBJ *c, RECTL *extra, RECTL *opaque, BRUSHOBJ *fore,
                      BRUSHOBJ *back, POINTL *org, MIX mix) {
  char line[128];
  snprintf(line, sizeof line, "DrvTextOut glyphs=%u type=%X face=%u", str ? str->cGlyphs : 0, fo ? fo->flFontType : 0,
           fo ? fo->iFace : 0);
  if (str && str->pgp && str->cGlyphs) {
    char at[48];
    snprintf(at, sizeof at, " at=%d,%d", str->pgp[0].ptl.x, str->pgp[0].ptl.y);
    if (fo && fo->flFontType == DEVICE_FONTTYPE && str->cGlyphs > 1)
      snprintf(at + strlen(at), sizeof at - strlen(at), ",%d hg=%u", str->pgp[1].ptl.x, str->pgp[0].hg);
    // The last argument is the room left in the line, less one byte for the terminator.
    strncat(line, at, sizeof line - strlen(line) - 1);
  }
  Log(line);
  // Kept before the refusal test, so a refused call leaves its text behind too.
  KeepText(str, fo, opaque);
  if (Refused(Of(t), INDEX_DrvTextOut)) return FALSE;
  if (fo && fo->flFontType == DEVICE_FONTTYPE) return TRUE;  // the printer draws its own fonts
  Pdev *p = Of(t);
  return EngTextOut(p && p->cfg.vector ? p->shadow : t, str, fo, c, extra, opaque, fore, back, org, mix);
}

BOOL APIENTRY MyRealizeBrush(BRUSHOBJ *bo, SURFOBJ *, SURFOBJ *pat, SURFOBJ *, XLATEOBJ *x, ULONG hatch) {
  char line[96];
  snprintf(line, sizeof line, "DrvRealizeBrush hatch=%X pattern=%dx%d", hatch, pat ? pat->sizlBitmap.cx : 0,
           pat ? pat->sizlBitmap.cy : 0);
  Log(line);
  // Two ULONGs. The memory belongs to the brush realization, so the driver does not free it.
  auto *mem = static_cast<ULONG *>(BRUSHOBJ_pvAllocRbrush(bo, 8));
  if (!mem) return FALSE;
  mem[0] = 0x52425348;  // marks the driver's realization
  mem[1] = x ? XLATEOBJ_iXlate(x, 0) : 0;
  return TRUE;
}

ULONG APIENTRY MyEscape(SURFOBJ *so, ULONG code, ULONG cjIn, PVOID in, ULONG cjOut, PVOID out) {
  char line[96];
  snprintf(line, sizeof line, "DrvEscape %u in=%u out=%u", code, cjIn, cjOut);
  Log(line);
  if (code == QUERYESCSUPPORT) {
    DWORD asked = 0;
    // Copied bytewise, as the input need not be aligned. Input under four bytes leaves the code 0,
    // which is reported as unsupported.
    if (in && cjIn >= 4) memcpy(&asked, in, 4);
    return asked == PASSTHROUGH || asked == SETCOPYCOUNT || asked >= 10000 ? 1 : 0;
  }
  if (code >= 10000) {
    static const char kHex[] = "0123456789abcdef";
    std::string bytes;
    for (ULONG i = 0; in && i < cjIn; ++i) {
      BYTE b = static_cast<const BYTE *>(in)[i];
      bytes += kHex[b >> 4];
      bytes += kHex[b & 15];
    }
    // One line per call, such as "10001 1fa0" for the bytes 0x1F and 0xA0; "-" stands for no
    // input.
    g_escapes += std::to_string(code) + " " + (bytes.empty() ? "-" : bytes) + "\n";
    Pdev *p = Of(so);
    switch (code) {
    case 11023:
      if (!out || cjOut < 4 || !p) return 0;
      memcpy(out, &p->job, 4);
      return 1;
    case 11037: return p && p->job ? 1 : 0;
    // Taken from g_cfg and not from the PDEV's copy, so a test can change the answer while the
    // PDEV is alive.
    case 11038: return g_cfg.devmodeFlags;
    case 11045: return out && cjOut ? g_cfg.stampWord : 1;
    default: return 1;
    }
  }
  if (code == PASSTHROUGH) {
    // A count word, then the bytes for the printer.
    WORD n = 0;
    if (!in || cjIn < 2) return 0;
    memcpy(&n, in, 2);
    // The count may not exceed the bytes behind it: 5 bytes of input hold at most 3, so a count of
    // 4 is an error.
    if (n > cjIn - 2) return ULONG(-1);
    Out(Of(so), std::string(static_cast<const char *>(in) + 2, n));
    return n;
  }
  return 1;
}

// Device fonts "QX Device 1" .. n: 1000 units to the em, every character
// 600 units wide, codes 32 to 126 as glyph handles.
struct DeviceFace {
  // Must stay the first member: the name offsets count from the start of the metrics and reach
  // into family.
  IFIMETRICS ifi;
  WCHAR family[16];
};
// Static, because the pointer from MyQueryFont is used after the call returns. A new query for the
// same face fills its entry again.
DeviceFace g_faces[4];
FD_GLYPHSET *g_glyphs = nullptr;

PIFIMETRICS APIENTRY MyQueryFont(DHPDEV d, ULONG_PTR, ULONG face, ULONG_PTR *id) {
  Log("DrvQueryFont face=" + std::to_string(face));
  auto *p = reinterpret_cast<Pdev *>(d);
  if (id) *id = 0;
  // Faces count from 1. The limit of 4 is the size of g_faces, whatever number of fonts is
  // configured.
  if (!p || face < 1 || face > p->cfg.fonts || face > 4) return nullptr;
  DeviceFace &f = g_faces[face - 1];
  f = DeviceFace{};
  std::string name = "QX Device " + std::to_string(face);
  for (size_t i = 0; i < name.size(); ++i) f.family[i] = WCHAR(name[i]);
  // Covers the name behind the metrics as well, so that the whole block counts as one.
  f.ifi.cjThis = sizeof f;
  f.ifi.dpwszFamilyName = PTRDIFF(offsetof(DeviceFace, family));
  f.ifi.dpwszFaceName = f.ifi.dpwszFamilyName;
  f.ifi.fwdUnitsPerEm = 1000;
  f.ifi.fwdWinAscender = 800;
  f.ifi.fwdWinDescender = 200;
  f.ifi.fwdAveCharWidth = f.ifi.fwdMaxCharInc = 600;
  f.ifi.wcFirstChar = 32;
  f.ifi.wcLastChar = 126;
  f.ifi.wcDefaultChar = '?';
  f.ifi.flInfo = FM_INFO_CONSTANT_WIDTH;
  return &f.ifi;
}

PVOID APIENTRY MyQueryFontTree(DHPDEV, ULONG_PTR, ULONG face, ULONG mode, ULONG_PTR *id) {
  Log("DrvQueryFontTree face=" + std::to_string(face) + " mode=" + std::to_string(mode));
  if (id) *id = 0;
  if (mode != QFT_GLYPHSET) return nullptr;
  // Built on the first query and shared by all faces: 95 characters from 32 on end at 126, the
  // last character MyQueryFont reports.
  if (!g_glyphs) g_glyphs = EngComputeGlyphSet(0, 32, 95);
  return g_glyphs;
}

// Widths in 12.4 device units: 600 font units through the font's transform.
BOOL APIENTRY MyQueryAdvanceWidths(DHPDEV, FONTOBJ *fo, ULONG mode, HGLYPH *hg, PVOID widths, ULONG n) {
  Log("DrvQueryAdvanceWidths mode=" + std::to_string(mode) + " glyphs=" + std::to_string(n) +
      (n ? " first=" + std::to_string(hg[0]) : ""));
  POINTL v{600, 0};
  POINTFIX out{};
  // The result is fixed point with four fraction bits: at 50 device units to the em, 600 font
  // units are 30 device units, or 480. A font turned by 90 degrees has the 480 in y, and hypot
  // still gives 480.
  if (!XFORMOBJ_bApplyXform(FONTOBJ_pxoGetXform(fo), XF_LTOFX, 1, &v, &out)) return FALSE;
  // The length of the advance, whichever way the font is turned.
  double len = std::hypot(double(out.x), double(out.y));
  for (ULONG i = 0; i < n; ++i) static_cast<USHORT *>(widths)[i] = USHORT(std::lround(len));
  return TRUE;
}

ULONG APIENTRY MyGetGlyphMode(DHPDEV, FONTOBJ *fo) {
  Log("DrvGetGlyphMode face=" + std::to_string(fo ? fo->iFace : 0));
  // The engine needs to keep glyph handles only, since the device draws these fonts itself.
  return FO_HGLYPHS;
}

ULONG APIENTRY MyDitherColor(DHPDEV, ULONG mode, ULONG rgb, ULONG *) {
  char line[64];
  snprintf(line, sizeof line, "DrvDitherColor %u %06X", mode, rgb);
  Log(line);
  // Asks the engine for a solid colour, so the dither output is left unwritten.
  return DCR_SOLID;
}

// An entry without a row here is unknown to the engine, so a new My function takes effect only
// once it is listed.
DRVFN g_fns[] = {
    {INDEX_DrvEnablePDEV, (PFN)MyEnablePDEV},
    {INDEX_DrvCompletePDEV, (PFN)MyCompletePDEV},
    {INDEX_DrvDisablePDEV, (PFN)MyDisablePDEV},
    {INDEX_DrvResetPDEV, (PFN)MyResetPDEV},
    {INDEX_DrvEnableSurface, (PFN)MyEnableSurface},
    {INDEX_DrvDisableSurface, (PFN)MyDisableSurface},
    {INDEX_DrvStartDoc, (PFN)MyStartDoc},
    {INDEX_DrvEndDoc, (PFN)MyEndDoc},
    {INDEX_DrvStartPage, (PFN)MyStartPage},
    {INDEX_DrvSendPage, (PFN)MySendPage},
    {INDEX_DrvStartBanding, (PFN)MyStartBanding},
    {INDEX_DrvNextBand, (PFN)MyNextBand},
    {INDEX_DrvBitBlt, (PFN)MyBitBlt},
    {INDEX_DrvCopyBits, (PFN)MyCopyBits},
    {INDEX_DrvStretchBlt, (PFN)MyStretchBlt},
    {INDEX_DrvStretchBltROP, (PFN)MyStretchBltROP},
    {INDEX_DrvStrokePath, (PFN)MyStrokePath},
    {INDEX_DrvFillPath, (PFN)MyFillPath},
    {INDEX_DrvStrokeAndFillPath, (PFN)MyStrokeAndFillPath},
    {INDEX_DrvPaint, (PFN)MyPaint},
    {INDEX_DrvTextOut, (PFN)MyTextOut},
    {INDEX_DrvRealizeBrush, (PFN)MyRealizeBrush},
    {INDEX_DrvEscape, (PFN)MyEscape},
    {INDEX_DrvDitherColor, (PFN)MyDitherColor},
    {INDEX_DrvQueryFont, (PFN)MyQueryFont},
    {INDEX_DrvQueryFontTree, (PFN)MyQueryFontTree},
    {INDEX_DrvQueryAdvanceWidths, (PFN)MyQueryAdvanceWidths},
    {INDEX_DrvGetGlyphMode, (PFN)MyGetGlyphMode},
};

} // namespace

extern "C" DECLSPEC_EXPORT BOOL APIENTRY DrvEnableDriver(ULONG version, ULONG cj, DRVENABLEDATA *ded) {
  Log("DrvEnableDriver " + std::to_string(version));
  // The size is tested before the first write to the caller's structure.
  if (version < DDI_DRIVER_VERSION_NT4 || cj < sizeof(DRVENABLEDATA)) return FALSE;
  ded->iDriverVersion = DDI_DRIVER_VERSION_NT4;
  ded->c = sizeof g_fns / sizeof g_fns[0];
  ded->pdrvfn = g_fns;
  return TRUE;
}

extern "C" DECLSPEC_EXPORT void APIENTRY DrvDisableDriver() {
  Log("DrvDisableDriver");
  // The glyph set was allocated by the engine and goes back through EngFreeMem. The null
  // afterwards lets a driver enabled again build a new one.
  if (g_glyphs) EngFreeMem(g_glyphs);
  g_glyphs = nullptr;
}

// Null restores the defaults.
extern "C" DECLSPEC_EXPORT void TestDrvConfigure(const TestDrvConfig *cfg) { g_cfg = cfg ? *cfg : TestDrvConfig{}; }
// The pointer holds only until the next logged call or TestDrvClear, as the string may move.
extern "C" DECLSPEC_EXPORT const char *TestDrvLog() { return g_log.c_str(); }
// The configuration, the last text and the last DEVMODE are kept.
extern "C" DECLSPEC_EXPORT void TestDrvClear() {
  g_log.clear();
  g_escapes.clear();
}
extern "C" DECLSPEC_EXPORT const TestDrvText *TestDrvLastText() { return &g_text; }
extern "C" DECLSPEC_EXPORT const char *TestDrvEscapes() { return g_escapes.c_str(); }
extern "C" DECLSPEC_EXPORT const BYTE *TestDrvLastDevmode(DWORD *size) {
  if (size) *size = DWORD(g_lastDevmode.size());
  return g_lastDevmode.data();
}
extern "C" DECLSPEC_EXPORT void TestDrvNote(const char *line) { Log(line); }
// Null without a live PDEV, for a raster PDEV, and outside the time its surface is enabled.
extern "C" DECLSPEC_EXPORT SURFOBJ *TestDrvShadow() { return g_last ? g_last->shadow : nullptr; }

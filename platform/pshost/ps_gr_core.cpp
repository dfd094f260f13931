// The core's document structure: the stream start (header comments,
// defaults, prolog with the host's procedure set, set-up with the selected
// features' PPD code), each page's set-up and end, the trailer, the
// plug-in's injection points between them, the pass-through escapes, and
// the entries the core has nothing to do for.
#include "ps_gr.h"
#include <algorithm>
#include <cstring>

namespace pshost {
namespace {


// Text from outside (the document name) inside a comment line: printable
// ASCII only, so it cannot end the comment.
std::string CommentText(const std::u16string &t) {
  std::string s;
  for (char16_t ch : t) s += ch >= 0x20 && ch < 0x7F ? char(ch) : '?';
  return s.substr(0, 200);
}

const char kProcSet[] =
    "%%BeginResource: procset QXHostOps 1.0 0\n"
    "/QXHostOps 40 dict def\n"
    "QXHostOps begin\n"
    "/m /moveto load def /l /lineto load def /c /curveto load def /h /closepath load def /n /newpath load def\n"
    "/rg /setrgbcolor load def /w /setlinewidth load def /j /setlinejoin load def /J /setlinecap load def\n"
    "/f /fill load def /f* /eofill load def /S /stroke load def /W /clip load def /W* /eoclip load def\n"
    "/q /gsave load def /Q /grestore load def\n"
    "/re {4 2 roll moveto 1 index 0 rlineto 0 exch rlineto neg 0 rlineto closepath} bind def\n"
    "end\n"
    "%%EndResource\n";

// A PPD feature's code in a guard that leaves the stack as it was found
// whether or not the device knows it.
std::string Feature(const PpdFeature &f, const PpdOption &o) {
  return "[{\n%%BeginFeature: *" + f.keyword + " " + o.keyword + "\n" + o.code + "\n%%EndFeature\n} stopped cleartomark\n";
}

bool Media(const PpdFeature &f) { return f.keyword == "PageSize" || f.keyword == "PageRegion"; }

const PpdOption *Selected(Pdev &p, int fi) {
  const PpdFeature &f = p.ctx->ppd.features[size_t(fi)];
  int oi = f.Find(p.ctx->Selection(fi));
  return oi < 0 ? nullptr : &f.options[size_t(oi)];
}

void StartStream(Pdev &p) {
  p.streamStarted = true;
  p.pages = 0;
  p.pageOutput = true;
  bool eps = p.Eps();
  std::string w = Num(p.landscape ? p.paperH : p.paperW), h = Num(p.landscape ? p.paperW : p.paperH);
  p.Inject(PSINJECT_BEGINSTREAM);
  p.Write(eps ? "%!PS-Adobe-3.0 EPSF-3.0\n" : "%!PS-Adobe-3.0\n");
  p.Inject(PSINJECT_PSADOBE);
  p.Write("%%Title: " + CommentText(p.docName) + "\n%%Creator: PostScript driver host\n%%LanguageLevel: 2\n");
  p.Write(eps ? "%%Pages: 1\n" : "%%Pages: (atend)\n");
  p.Inject(PSINJECT_PAGESATEND);
  p.Write("%%DocumentNeededResources: (atend)\n");
  p.Inject(PSINJECT_DOCNEEDEDRES);
  p.Write("%%DocumentSuppliedResources: procset QXHostOps 1.0 0\n");
  p.Inject(PSINJECT_DOCSUPPLIEDRES);
  p.Write("%%PageOrder: Ascend\n");
  p.Inject(PSINJECT_PAGEORDER);
  p.Write(p.landscape ? "%%Orientation: Landscape\n" : "%%Orientation: Portrait\n");
  p.Inject(PSINJECT_ORIENTATION);
  p.Write("%%BoundingBox: 0 0 " + Num(p.paperW) + " " + Num(p.paperH) + "\n");
  p.Inject(PSINJECT_BOUNDINGBOX);
  p.Write("%%DocumentProcessColors: (atend)\n");
  p.Inject(PSINJECT_DOCUMENTPROCESSCOLORS);
  p.Inject(PSINJECT_COMMENTS);
  p.Write("%%EndComments\n%%BeginDefaults\n");
  p.Inject(PSINJECT_BEGINDEFAULTS);
  p.Write("%%PageBoundingBox: 0 0 " + w + " " + h + "\n");
  p.Inject(PSINJECT_ENDDEFAULTS);
  p.Write("%%EndDefaults\n%%BeginProlog\n");
  p.Inject(PSINJECT_BEGINPROLOG);
  p.Write(kProcSet);
  p.Inject(PSINJECT_ENDPROLOG);
  p.Write("%%EndProlog\n%%BeginSetup\n");
  p.Inject(PSINJECT_BEGINSETUP);
  if (!eps) {
    // The selected options in order-dependency order (installable ones and
    // the media, which each page sets, excepted).
    std::vector<int> order;
    const Ppd &ppd = p.ctx->ppd;
    for (size_t i = 0; i < ppd.features.size(); ++i)
      if (!ppd.features[i].installable && !Media(ppd.features[i])) order.push_back(int(i));
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return ppd.features[size_t(a)].order < ppd.features[size_t(b)].order; });
    for (int fi : order)
      if (const PpdOption *o = Selected(p, fi); o && !o->code.empty()) p.Write(Feature(ppd.features[size_t(fi)], *o));
  }
  p.Inject(PSINJECT_ENDSETUP);
  p.Write("%%EndSetup\n");
}

} // namespace

BOOL APIENTRY CoreStartDoc(SURFOBJ *so, LPWSTR name, DWORD job) {
  CoreLog("DrvStartDoc");
  Pdev *p = PdevOf(so);
  if (!p) return FALSE;
  // Nothing is written yet: the stream starts with the first page.
  if (p->job != job || !p->streamStarted) p->docName = name ? name : u"";
  if (p->job != job) p->ClearFailure();
  p->job = job;
  return TRUE;
}

BOOL APIENTRY CoreStartPage(SURFOBJ *so) {
  CoreLog("DrvStartPage");
  Pdev *p = PdevOf(so);
  if (!p) return FALSE;
  // A job that lost a write starts no more pages.
  if (!p->Outcome()) return FALSE;
  if (!p->streamStarted) StartStream(*p);
  ++p->pages;
  p->inPage = true;
  bool eps = p->Eps();
  if (eps && p->pages > 1) p->pageOutput = false;  // one EPSF page
  std::string n = std::to_string(p->pages);
  p->Inject(PSINJECT_PAGENUMBER);
  if (p->pageOutput) p->Write("%%Page: " + n + " " + n + "\n");
  p->Inject(PSINJECT_PAGEBBOX);
  p->Inject(PSINJECT_PLATECOLOR);
  p->Inject(PSINJECT_ENDPAGECOMMENTS);
  if (p->pageOutput) p->Write("%%EndPageComments\n%%BeginPageSetup\n");
  p->Inject(PSINJECT_BEGINPAGESETUP);
  if (p->pageOutput) {
    std::string s;
    DEVMODEW *dm = p->ctx->Public();
    if (!eps) {
      int fi = p->ctx->ppd.Index("PageSize");
      if (const PpdOption *o = fi >= 0 ? Selected(*p, fi) : nullptr; o && !o->code.empty())
        s += Feature(p->ctx->ppd.features[size_t(fi)], *o);
      s += "userdict /#copies " + std::to_string(dm->dmCopies > 0 ? dm->dmCopies : 1) + " put\n";
    }
    s += "/pagesave save def\n";
    p->Write(s);
    p->Inject(PSINJECT_VMSAVE);
    // Device pixels, y down, onto the paper; landscape turned a quarter.
    double k = 72.0 / p->dpi * (dm->dmScale > 0 ? dm->dmScale : 100) / 100.0;
    s = "QXHostOps begin\n";
    if (!p->landscape)
      s += "0 " + Num(p->paperH) + " translate " + Num(k, 5) + " " + Num(-k, 5) + " scale\n";
    else if (!p->ctx->Private()->dwRotated)
      s += "[0 " + Num(k, 5) + " " + Num(k, 5) + " 0 0 0] concat\n";
    else
      s += "[0 " + Num(-k, 5) + " " + Num(-k, 5) + " 0 " + Num(p->paperW) + " " + Num(p->paperH) + "] concat\n";
    p->Write(s);
  }
  p->Inject(PSINJECT_ENDPAGESETUP);
  if (p->pageOutput) p->Write("%%EndPageSetup\n");
  return p->Outcome();
}

BOOL APIENTRY CoreSendPage(SURFOBJ *so) {
  CoreLog("DrvSendPage");
  Pdev *p = PdevOf(so);
  if (!p || !p->inPage) return FALSE;
  p->inPage = false;
  if (!p->Outcome()) return FALSE;
  if (p->pageOutput) p->Write("end\n");
  p->Inject(PSINJECT_VMRESTORE);
  if (p->pageOutput) p->Write("pagesave restore\n");
  p->Inject(PSINJECT_SHOWPAGE);
  if (p->pageOutput) p->Write("showpage\n%%PageTrailer\n");
  p->Inject(PSINJECT_PAGETRAILER);
  return p->Outcome();
}

BOOL APIENTRY CoreEndDoc(SURFOBJ *so, FLONG fl) {
  CoreLog("DrvEndDoc");
  Pdev *p = PdevOf(so);
  if (!p) return FALSE;
  if (fl & ED_ABORTDOC) {
    p->out.clear();
    p->streamStarted = p->inPage = false;
    p->job = 0;
    p->ClearFailure();
    return TRUE;
  }
  // A job that lost a write gets no end: it fails with that write's error.
  if (!p->failed) {
    if (!p->streamStarted) StartStream(*p);
    p->Write("%%Trailer\n");
    p->Inject(PSINJECT_TRAILER);
    p->Write("%%Pages: " + std::to_string(p->Eps() ? 1 : p->pages) + "\n");
    p->Inject(PSINJECT_PAGES);
    p->Write("%%DocumentNeededResources:\n%%DocumentProcessColors: Cyan Magenta Yellow Black\n");
    p->Inject(PSINJECT_DOCUMENTPROCESSCOLORSATEND);
    p->Write("%%EOF\n");
    p->Inject(PSINJECT_EOF);
    p->Inject(PSINJECT_ENDSTREAM);
    // Everything reaches the spooler (or the plug-in) before the call returns.
    p->Flush(true);
  }
  BOOL ok = p->Outcome();
  p->streamStarted = p->inPage = false;
  p->job = 0;
  p->ClearFailure();
  return ok;
}

ULONG APIENTRY CoreEscape(SURFOBJ *so, ULONG esc, ULONG cjIn, PVOID in, ULONG, PVOID) {
  CoreLog("DrvEscape");
  Pdev *p = PdevOf(so);
  if (!p) return 0;
  if (esc == QUERYESCSUPPORT) {
    if (!in || cjIn < sizeof(WORD)) return 0;
    DWORD asked = 0;
    memcpy(&asked, in, cjIn >= sizeof(DWORD) ? sizeof(DWORD) : sizeof(WORD));
    return asked == PASSTHROUGH || asked == POSTSCRIPT_PASSTHROUGH ? 1 : 0;
  }
  if (esc != PASSTHROUGH && esc != POSTSCRIPT_PASSTHROUGH) return 0;
  // A count word, then the bytes: into the output as they are.
  if (!in || cjIn < sizeof(WORD) || !p->job) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return ULONG(-1);
  }
  WORD n;
  memcpy(&n, in, sizeof n);
  if (n > cjIn - sizeof(WORD)) n = WORD(cjIn - sizeof(WORD));
  if (p->pageOutput) p->Write(static_cast<const BYTE *>(in) + sizeof(WORD), n);
  return p->Outcome() ? n : ULONG(-1);
}

// ---- entries with nothing for the core to do ---------------------------------------------
BOOL APIENTRY CorePlgBlt(SURFOBJ *, SURFOBJ *, SURFOBJ *, CLIPOBJ *, XLATEOBJ *, COLORADJUSTMENT *, POINTL *,
                         POINTFIX *, RECTL *, POINTL *, ULONG) {
  CoreLog("DrvPlgBlt");
  SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}
BOOL APIENTRY CoreGradientFill(SURFOBJ *, CLIPOBJ *, XLATEOBJ *, TRIVERTEX *, ULONG, PVOID, ULONG, RECTL *, POINTL *,
                               ULONG) {
  CoreLog("DrvGradientFill");
  SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}
PIFIMETRICS APIENTRY CoreQueryFont(DHPDEV, ULONG_PTR, ULONG, ULONG_PTR *) {
  CoreLog("DrvQueryFont");
  return nullptr;  // no device fonts
}
PVOID APIENTRY CoreQueryFontTree(DHPDEV, ULONG_PTR, ULONG, ULONG, ULONG_PTR *) {
  CoreLog("DrvQueryFontTree");
  return nullptr;
}
LONG APIENTRY CoreQueryFontData(DHPDEV, FONTOBJ *, ULONG, HGLYPH, GLYPHDATA *, PVOID, ULONG) {
  CoreLog("DrvQueryFontData");
  return LONG(FD_ERROR);
}
BOOL APIENTRY CoreQueryAdvanceWidths(DHPDEV, FONTOBJ *, ULONG, HGLYPH *, PVOID, ULONG) {
  CoreLog("DrvQueryAdvanceWidths");
  return FALSE;
}
ULONG APIENTRY CoreFontManagement(SURFOBJ *, FONTOBJ *, ULONG, ULONG, PVOID, ULONG, PVOID) {
  CoreLog("DrvFontManagement");
  return 0;
}
ULONG APIENTRY CoreGetGlyphMode(DHPDEV, FONTOBJ *) {
  CoreLog("DrvGetGlyphMode");
  return FO_PATHOBJ;
}
HANDLE APIENTRY CoreIcmCreateColorTransform(DHPDEV, PVOID, PVOID, ULONG, PVOID, ULONG, PVOID, ULONG, DWORD) {
  CoreLog("DrvIcmCreateColorTransform");
  return nullptr;
}
BOOL APIENTRY CoreIcmDeleteColorTransform(DHPDEV, HANDLE) {
  CoreLog("DrvIcmDeleteColorTransform");
  return FALSE;
}
BOOL APIENTRY CoreQueryDeviceSupport(SURFOBJ *, XLATEOBJ *, XFORMOBJ *, ULONG, ULONG, PVOID, ULONG, PVOID) {
  CoreLog("DrvQueryDeviceSupport");
  return FALSE;
}

} // namespace pshost

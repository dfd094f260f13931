// The PostScript driver host's graphics side: the PDEV (its first member is
// the device object a rendering plug-in reads), the loaded rendering plug-in
// with its hooks, the output buffer and its flushes, and the core's own DDI
// entries that write PostScript.
#pragma once
#include "ps_host.h"
#include "ps_gr_switches.h"
#include <memory>
#include <string>
#include <vector>

namespace pshost {

struct Pdev;

// The core's helper handed to the rendering plug-in.
class DriverPsHelper final : public IPrintOemDriverPS {
public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE DrvGetDriverSetting(PVOID pdriverobj, PCSTR Feature, PVOID pOutput, DWORD cbSize,
                                                PDWORD pcbNeeded, PDWORD pdwOptionsReturned) override;
  HRESULT STDMETHODCALLTYPE DrvWriteSpoolBuf(PDEVOBJ pdevobj, PVOID pBuffer, DWORD cbSize, DWORD *pdwResult) override;

private:
  LONG refs_ = 1;
};

struct RenderPlugin {
  HMODULE module = nullptr;
  IPrintOemPS *ps = nullptr;
  bool v2 = false;
  bool driverEnabled = false;
  bool noMemory = false;  // the last Load failed for lack of memory
  IPrintOemPS2 *ps2() const { return v2 ? static_cast<IPrintOemPS2 *>(ps) : nullptr; }
  bool Load(const std::u16string &path, IUnknown *helper);
  void Unload();
};

struct Pdev {
  DEVOBJ devobj{};  // first member: a surface's dhpdev leads to it
  HDEV hdev = nullptr;
  HANDLE printer = nullptr;
  HSURF surface = nullptr;
  HPALETTE pal = nullptr;
  std::u16string name;
  std::unique_ptr<Context> ctx;  // PPD, installed options, the job's DEVMODE
  DriverPsHelper helper;
  RenderPlugin plugin;
  PFN hooks[INDEX_DrvLAST + 1] = {};
  std::vector<DRVFN> coreFns;
  DRVENABLEDATA coreDed{};
  // Page geometry.
  LONG dpi = 600;
  double paperW = 595, paperH = 842;  // points
  SIZEL surfaceSize{};
  bool landscape = false;
  // The job.
  std::u16string docName;
  DWORD job = 0;
  bool streamStarted = false;
  bool inPage = false;
  bool pageOutput = true;  // EPS: only the first page is drawn
  int pages = 0;
  // Output.
  std::string out;           // bytes not yet flushed
  bool pluginWrites = false; // the plug-in's WritePrinter takes every flush
  bool failed = false;       // a write of this job was lost: nothing more of it is written
  DWORD failError = 0;       // the error of that write
  std::vector<DWORD> pieces; // sizes of the flushes, for tests

  DWORD Dialect() const { return ctx ? ctx->Private()->dwDialect : 0; }
  bool Eps() const { return Dialect() == 2; }
  // Bytes into the output; none once the job has lost a write.
  void Write(const std::string &bytes);
  void Write(const void *bytes, size_t n);
  // Sends what is buffered (all of it, or whole flush-size pieces); the
  // first lost piece fails the job and drops the rest.
  bool Flush(bool all);
  // An entry's result: FALSE with the lost write's error once the job has
  // lost a write.
  BOOL Outcome() const;
  // Ends the job's failure state (a new job, or the job's end).
  void ClearFailure() { failed = false, failError = 0; }
  // The plug-in's Command at an injection point; S_FALSE is recorded.
  void Inject(DWORD point);

private:
  // One piece to the plug-in's WritePrinter or the spooler; false unless it
  // was taken whole.
  bool Send(std::string &piece);
};

Pdev *PdevOf(DHPDEV d);
Pdev *PdevOf(SURFOBJ *so);
Switches2 &GrSettings();
// A number for PostScript: at most `digits` decimals, no trailing zeros.
std::string Num(double v, int digits = 2);
void CoreLog(const char *entry);

// The core's own entries (ps_gr_core.cpp, ps_gr_draw.cpp): the plug-in's
// hooks get them in the core's DRVENABLEDATA; GDI gets each behind a
// dispatcher that prefers the plug-in's hook.
BOOL APIENTRY CoreRealizeBrush(BRUSHOBJ *, SURFOBJ *, SURFOBJ *, SURFOBJ *, XLATEOBJ *, ULONG);
BOOL APIENTRY CoreCopyBits(SURFOBJ *, SURFOBJ *, CLIPOBJ *, XLATEOBJ *, RECTL *, POINTL *);
BOOL APIENTRY CoreBitBlt(SURFOBJ *, SURFOBJ *, SURFOBJ *, CLIPOBJ *, XLATEOBJ *, RECTL *, POINTL *, POINTL *,
                         BRUSHOBJ *, POINTL *, ROP4);
BOOL APIENTRY CoreStretchBlt(SURFOBJ *, SURFOBJ *, SURFOBJ *, CLIPOBJ *, XLATEOBJ *, COLORADJUSTMENT *, POINTL *,
                             RECTL *, RECTL *, POINTL *, ULONG);
BOOL APIENTRY CoreStretchBltROP(SURFOBJ *, SURFOBJ *, SURFOBJ *, CLIPOBJ *, XLATEOBJ *, COLORADJUSTMENT *, POINTL *,
                                RECTL *, RECTL *, POINTL *, ULONG, BRUSHOBJ *, DWORD);
BOOL APIENTRY CorePlgBlt(SURFOBJ *, SURFOBJ *, SURFOBJ *, CLIPOBJ *, XLATEOBJ *, COLORADJUSTMENT *, POINTL *,
                         POINTFIX *, RECTL *, POINTL *, ULONG);
BOOL APIENTRY CoreTransparentBlt(SURFOBJ *, SURFOBJ *, CLIPOBJ *, XLATEOBJ *, RECTL *, RECTL *, ULONG, ULONG);
BOOL APIENTRY CoreAlphaBlend(SURFOBJ *, SURFOBJ *, CLIPOBJ *, XLATEOBJ *, RECTL *, RECTL *, BLENDOBJ *);
BOOL APIENTRY CoreGradientFill(SURFOBJ *, CLIPOBJ *, XLATEOBJ *, TRIVERTEX *, ULONG, PVOID, ULONG, RECTL *, POINTL *,
                               ULONG);
BOOL APIENTRY CoreTextOut(SURFOBJ *, STROBJ *, FONTOBJ *, CLIPOBJ *, RECTL *, RECTL *, BRUSHOBJ *, BRUSHOBJ *,
                          POINTL *, MIX);
BOOL APIENTRY CoreStrokePath(SURFOBJ *, PATHOBJ *, CLIPOBJ *, XFORMOBJ *, BRUSHOBJ *, POINTL *, LINEATTRS *, MIX);
BOOL APIENTRY CoreFillPath(SURFOBJ *, PATHOBJ *, CLIPOBJ *, BRUSHOBJ *, POINTL *, MIX, FLONG);
BOOL APIENTRY CoreStrokeAndFillPath(SURFOBJ *, PATHOBJ *, CLIPOBJ *, XFORMOBJ *, BRUSHOBJ *, LINEATTRS *, BRUSHOBJ *,
                                    POINTL *, MIX, FLONG);
BOOL APIENTRY CorePaint(SURFOBJ *, CLIPOBJ *, BRUSHOBJ *, POINTL *, MIX);
BOOL APIENTRY CoreStartPage(SURFOBJ *);
BOOL APIENTRY CoreSendPage(SURFOBJ *);
ULONG APIENTRY CoreEscape(SURFOBJ *, ULONG, ULONG, PVOID, ULONG, PVOID);
BOOL APIENTRY CoreStartDoc(SURFOBJ *, LPWSTR, DWORD);
BOOL APIENTRY CoreEndDoc(SURFOBJ *, FLONG);
PIFIMETRICS APIENTRY CoreQueryFont(DHPDEV, ULONG_PTR, ULONG, ULONG_PTR *);
PVOID APIENTRY CoreQueryFontTree(DHPDEV, ULONG_PTR, ULONG, ULONG, ULONG_PTR *);
LONG APIENTRY CoreQueryFontData(DHPDEV, FONTOBJ *, ULONG, HGLYPH, GLYPHDATA *, PVOID, ULONG);
BOOL APIENTRY CoreQueryAdvanceWidths(DHPDEV, FONTOBJ *, ULONG, HGLYPH *, PVOID, ULONG);
ULONG APIENTRY CoreFontManagement(SURFOBJ *, FONTOBJ *, ULONG, ULONG, PVOID, ULONG, PVOID);
ULONG APIENTRY CoreGetGlyphMode(DHPDEV, FONTOBJ *);
HANDLE APIENTRY CoreIcmCreateColorTransform(DHPDEV, PVOID, PVOID, ULONG, PVOID, ULONG, PVOID, ULONG, DWORD);
BOOL APIENTRY CoreIcmDeleteColorTransform(DHPDEV, HANDLE);
BOOL APIENTRY CoreQueryDeviceSupport(SURFOBJ *, XLATEOBJ *, XFORMOBJ *, ULONG, ULONG, PVOID, ULONG, PVOID);

#define PSHOST_CORE_ENTRIES(X)                                                                               \
  X(INDEX_DrvRealizeBrush, CoreRealizeBrush) X(INDEX_DrvCopyBits, CoreCopyBits) X(INDEX_DrvBitBlt, CoreBitBlt)     \
  X(INDEX_DrvStretchBlt, CoreStretchBlt) X(INDEX_DrvStretchBltROP, CoreStretchBltROP)                         \
  X(INDEX_DrvPlgBlt, CorePlgBlt) X(INDEX_DrvTransparentBlt, CoreTransparentBlt)                               \
  X(INDEX_DrvAlphaBlend, CoreAlphaBlend) X(INDEX_DrvGradientFill, CoreGradientFill)                           \
  X(INDEX_DrvTextOut, CoreTextOut) X(INDEX_DrvStrokePath, CoreStrokePath) X(INDEX_DrvFillPath, CoreFillPath)   \
  X(INDEX_DrvStrokeAndFillPath, CoreStrokeAndFillPath) X(INDEX_DrvPaint, CorePaint)                           \
  X(INDEX_DrvStartPage, CoreStartPage) X(INDEX_DrvSendPage, CoreSendPage) X(INDEX_DrvEscape, CoreEscape)       \
  X(INDEX_DrvStartDoc, CoreStartDoc) X(INDEX_DrvEndDoc, CoreEndDoc) X(INDEX_DrvQueryFont, CoreQueryFont)       \
  X(INDEX_DrvQueryFontTree, CoreQueryFontTree) X(INDEX_DrvQueryFontData, CoreQueryFontData)                   \
  X(INDEX_DrvQueryAdvanceWidths, CoreQueryAdvanceWidths) X(INDEX_DrvFontManagement, CoreFontManagement)       \
  X(INDEX_DrvGetGlyphMode, CoreGetGlyphMode) X(INDEX_DrvIcmCreateColorTransform, CoreIcmCreateColorTransform) \
  X(INDEX_DrvIcmDeleteColorTransform, CoreIcmDeleteColorTransform)                                            \
  X(INDEX_DrvQueryDeviceSupport, CoreQueryDeviceSupport)
std::vector<DRVFN> CoreEntries();


} // namespace pshost

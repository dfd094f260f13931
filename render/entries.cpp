// QXPT_UM entries: the three exports the engine calls by name and the table
// of 30 driver entries. Each entry finds its PDEV, checks both signatures,
// picks its body by the output mode and, for 20 of them, runs under the
// exception guard that reports to the event log.
#include "entries.h"

#include "device_fonts.h"
#include "renderer.h"
#include "qx_system.h"

namespace {

// Set once per process attach by SetRendererModule and read through RendererModule; it stays null
// until then.
HMODULE g_module = nullptr;
OSVERSIONINFOW g_osVersion;
// Created by DrvEnableDriver, lent out by DefaultGlyphSet and freed by DrvDisableDriver, so it
// belongs to the driver's enable and disable cycle and not to a single PDEV.
FD_GLYPHSET *g_glyphSet = nullptr;

// Result is deduced from the failure argument, which is why callers write DHPDEV(nullptr) or
// ULONG(0): a bare nullptr or 0 would give the guard the wrong return type. The ids 101 to 120 are
// each used by one entry, so a logged id points to a single entry; a new guarded entry needs an id
// of its own.
template <class Result, class Body> Result Guarded(WORD category, SHORT id, Result failure, Body body) {
  return RunRendererGuarded(category, id, failure, body);
}
// The guard has to return a value, so a void body is wrapped in a lambda that yields 0, and that 0
// is dropped.
template <class Body> void GuardedVoid(WORD category, SHORT id, Body body) {
  Guarded(category, id, 0, [&] {
    body();
    return 0;
  });
}

// The PDEV of a surface's dhpdev, or NULL.
PDEV *SurfacePdev(SURFOBJ *so) { return so ? PdevFrom(so->dhpdev) : nullptr; }

// Vector mode and no driver surface handle: nothing to do.
bool GatePasses(PDEV *pdev, SURFOBJ *so) { return IsRasterPdev(pdev) || so->dhsurf; }

// A null surface counts as no device surface, so callers can pass an optional source or target
// without a test of their own.
bool IsDeviceSurface(SURFOBJ *so) { return so && so->iType == STYPE_DEVICE; }

// Each row pairs the engine's index for a function with its address, so the engine finds an entry
// by index and not by position. The exports DrvEnableDriver, DrvDisableDriver and
// DrvQueryDriverInfo have no row because they are looked up by name.
const DRVFN kEntries[] = {
    {INDEX_DrvEnablePDEV, PFN(DrvEnablePDEV)},
    {INDEX_DrvResetPDEV, PFN(DrvResetPDEV)},
    {INDEX_DrvCompletePDEV, PFN(DrvCompletePDEV)},
    {INDEX_DrvDisablePDEV, PFN(DrvDisablePDEV)},
    {INDEX_DrvEnableSurface, PFN(DrvEnableSurface)},
    {INDEX_DrvDisableSurface, PFN(DrvDisableSurface)},
    {INDEX_DrvDitherColor, PFN(DrvDitherColor)},
    {INDEX_DrvStartPage, PFN(DrvStartPage)},
    {INDEX_DrvStartDoc, PFN(DrvStartDoc)},
    {INDEX_DrvSendPage, PFN(DrvSendPage)},
    {INDEX_DrvEndDoc, PFN(DrvEndDoc)},
    {INDEX_DrvStartBanding, PFN(DrvStartBanding)},
    {INDEX_DrvNextBand, PFN(DrvNextBand)},
    {INDEX_DrvBitBlt, PFN(DrvBitBlt)},
    {INDEX_DrvStretchBlt, PFN(DrvStretchBlt)},
    {INDEX_DrvStretchBltROP, PFN(DrvStretchBltROP)},
    {INDEX_DrvRealizeBrush, PFN(DrvRealizeBrush)},
    {INDEX_DrvCopyBits, PFN(DrvCopyBits)},
    {INDEX_DrvStrokePath, PFN(DrvStrokePath)},
    {INDEX_DrvFillPath, PFN(DrvFillPath)},
    {INDEX_DrvStrokeAndFillPath, PFN(DrvStrokeAndFillPath)},
    {INDEX_DrvTextOut, PFN(DrvTextOut)},
    {INDEX_DrvQueryFont, PFN(DrvQueryFont)},
    {INDEX_DrvQueryFontTree, PFN(DrvQueryFontTree)},
    {INDEX_DrvQueryFontData, PFN(DrvQueryFontData)},
    {INDEX_DrvEscape, PFN(DrvEscape)},
    {INDEX_DrvDrawEscape, PFN(DrvDrawEscape)},
    {INDEX_DrvPaint, PFN(DrvPaint)},
    {INDEX_DrvGetGlyphMode, PFN(DrvGetGlyphMode)},
    {INDEX_DrvQueryAdvanceWidths, PFN(DrvQueryAdvanceWidths)},
};
// Stops the build when a row is added or dropped without updating the count. It checks the number
// of rows only: a row listed twice in place of another would still pass.
static_assert(sizeof kEntries / sizeof kEntries[0] == 30);

// The stretch entries: an engine call when the target is no device surface;
// otherwise the body between the shifted clip and its restoration.
template <class Body, class EngCall>
BOOL StretchDispatch(SURFOBJ *target, RECTL *targetRect, CLIPOBJ *clip, bool deviceTarget, EngCall engCall,
                     Body body) {
  // The caller decides what counts as a device target, because the two stretch entries test it
  // differently. On this path the clip is still untouched.
  if (!deviceTarget) return engCall();
  PDEV *pdev = SurfacePdev(target);
  if (!pdev) return FALSE;
  RECTL save{};
  bool outside = false;
  // With null as the prepared clip this call prepares. The result may be the caller's own clip
  // with its bounds cut in place, the old bounds being kept in save, so each successful prepare
  // must be paired with the restoring call below.
  CLIPOBJ *prepared = PrepareShiftedClip(pdev, targetRect, clip, nullptr, &save, &outside);
  // Nothing was prepared, so there is nothing to restore. UnpreparedBlit turns the case into TRUE
  // when an image shift or poster tile explains it, so that a blit that falls off the sheet does
  // not fail the job.
  if (!prepared) return UnpreparedBlit(pdev, outside);
  // The result is held and not returned at once, so that the clip is restored after a failed body
  // as well as after a successful one.
  BOOL result = body(pdev, prepared);
  // Passing the prepared clip switches the same function to restoring. Without this call the
  // engine's clip would keep the cut bounds, or a newly made clip would leak.
  PrepareShiftedClip(pdev, targetRect, clip, prepared, &save);
  return result;
}

} // namespace

HMODULE RendererModule() { return g_module; }

// Loads a library from the folder that holds self, using a full path so that the file itself is
// not looked up along the search path. Null means that the path could not be built or the load
// failed; otherwise the caller holds a reference on the module.
HMODULE LoadBesideModule(HMODULE self, LPCWSTR fileName) {
  if (!self) return nullptr;
  WCHAR path[MAX_PATH];
  DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
  // GetModuleFileNameW returns the buffer size when it had to cut the path, so a length of
  // MAX_PATH means an incomplete path and is refused like a zero.
  if (!length || length >= MAX_PATH) return nullptr;
  DWORD folder = length;
  while (folder && path[folder - 1] != TEXT('\\')) --folder;
  // Folder and name must leave room for the terminating null. With MAX_PATH at 260 and a folder of
  // 7, a name of 252 characters fits (259 plus the null), while 253 is refused. A path without a
  // backslash leaves folder at 0 and is refused too.
  if (!folder || folder + DWORD(lstrlenW(fileName)) >= MAX_PATH) return nullptr;
  lstrcpyW(path + folder, fileName);
  return LoadLibraryW(path);
}
const OSVERSIONINFOW &RendererOsVersion() { return g_osVersion; }
// The set is lent, not given: callers must not free it, and it is null before DrvEnableDriver
// succeeds and after DrvDisableDriver.
FD_GLYPHSET *DefaultGlyphSet() { return g_glyphSet; }

void SetRendererModule(HMODULE module) {
  g_module = module;
  // Cleared first and then given its size, because GetVersionExW rejects a structure whose size
  // field is not set.
  g_osVersion = OSVERSIONINFOW{};
  g_osVersion.dwOSVersionInfoSize = sizeof g_osVersion;
  GetVersionExW(&g_osVersion);
}

QX_EXPORT BOOL APIENTRY DrvQueryDriverInfo(DWORD query, PVOID buffer, DWORD size, PDWORD needed) {
  if (query != DRVQUERY_USERMODE) return FALSE;
  // The size is reported before the buffer is checked, so a caller can ask with a null buffer, get
  // FALSE together with the 4 bytes needed, and call again.
  if (needed) *needed = sizeof(DWORD);
  if (!buffer || size < sizeof(DWORD)) return FALSE;
  *static_cast<DWORD *>(buffer) = TRUE;
  return TRUE;
}

QX_EXPORT BOOL APIENTRY DrvEnableDriver(ULONG engineVersion, ULONG size, DRVENABLEDATA *data) {
  // The size of 16 covers the two ULONGs and the pointer of a 64-bit DRVENABLEDATA, which are all
  // written below.
  if (engineVersion < DDI_DRIVER_VERSION_NT4 || size < 16 || !data) return FALSE;
  data->iDriverVersion = DDI_DRIVER_VERSION_NT4;
  data->c = sizeof kEntries / sizeof kEntries[0];
  // The cast only satisfies the non-const field type. The table has static storage, so the pointer
  // stays valid after this call returns.
  data->pdrvfn = const_cast<DRVFN *>(kEntries);
  // Covers 256 characters starting at 0. A set that already exists is reused, so enabling twice
  // without a disable does not leak one; if the computation fails, the entry returns FALSE and the
  // next call tries again.
  if (!g_glyphSet) g_glyphSet = EngComputeGlyphSet(0, 0, 256);
  return g_glyphSet != nullptr;
}

QX_EXPORT void APIENTRY DrvDisableDriver() {
  FreeRendererModelCache();
  FreeGlyphSets();
  if (g_glyphSet) EngFreeMem(g_glyphSet);
  // Cleared so that DefaultGlyphSet cannot hand out freed memory and a later DrvEnableDriver
  // computes a new set.
  g_glyphSet = nullptr;
}

// The PDEV pointer itself becomes the engine's handle. The engine passes it back to the later
// entries, where PdevFrom turns it into a PDEV again.
DHPDEV APIENTRY DrvEnablePDEV(DEVMODEW *devMode, LPWSTR logAddress, ULONG patternCount, HSURF *patterns,
                              ULONG gdiInfoSize, ULONG *gdiInfo, ULONG devInfoSize, DEVINFO *devInfo, HDEV hdev,
                              LPWSTR device, HANDLE printer) {
  return Guarded(1, 101, DHPDEV(nullptr), [&] {
    return reinterpret_cast<DHPDEV>(DoEnablePDEV(devMode, logAddress, patternCount, patterns, gdiInfoSize, gdiInfo,
                                                 devInfoSize, devInfo, hdev, device, printer));
  });
}

BOOL APIENTRY DrvResetPDEV(DHPDEV oldPdev, DHPDEV newPdev) {
  return Guarded(8, 103, BOOL(FALSE), [&]() -> BOOL {
    PDEV *from = PdevFrom(oldPdev), *to = PdevFrom(newPdev);
    if (!from || !to) return FALSE;
    // The old PDEV alone picks the body: a change from raster to vector goes through
    // RasterResetPDEV, so each reset body must cope with a new PDEV of the other mode.
    return IsRasterPdev(from) ? RasterResetPDEV(from, to) : VectorResetPDEV(from, to);
  });
}

void APIENTRY DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev) {
  // Keeps the engine's own handle for the device, which does not yet exist as a finished device
  // while DrvEnablePDEV runs. A handle that PdevFrom rejects is ignored.
  if (PDEV *pdev = PdevFrom(dhpdev)) pdev->engineDevice = hdev;
}

void APIENTRY DrvDisablePDEV(DHPDEV dhpdev) {
  GuardedVoid(3, 102, [&] {
    if (PDEV *pdev = PdevFrom(dhpdev)) DisablePdevBody(pdev);
  });
}

HSURF APIENTRY DrvEnableSurface(DHPDEV dhpdev) {
  return Guarded(4, 104, HSURF(nullptr), [&]() -> HSURF {
    PDEV *pdev = PdevFrom(dhpdev);
    if (!pdev) return nullptr;
    return IsRasterPdev(pdev) ? RasterEnableSurface(pdev) : VectorEnableSurface(pdev);
  });
}

void APIENTRY DrvDisableSurface(DHPDEV dhpdev) {
  GuardedVoid(5, 105, [&] {
    PDEV *pdev = PdevFrom(dhpdev);
    if (!pdev) return;
    if (IsRasterPdev(pdev)) RasterDisableSurface(pdev);
    else VectorDisableSurface(pdev);
  });
}

ULONG APIENTRY DrvDitherColor(DHPDEV dhpdev, ULONG mode, ULONG rgb, ULONG *pattern) {
  PDEV *pdev = PdevFrom(dhpdev);
  // DCR_SOLID tells the engine to use a solid colour and not to read the pattern, so it is a valid
  // answer even without a PDEV, when nothing has been written there.
  return pdev ? DitherColorBody(pdev, mode, rgb, pattern) : DCR_SOLID;
}

BOOL APIENTRY DrvStartPage(SURFOBJ *so) {
  return Guarded(34, 108, BOOL(FALSE), [&]() -> BOOL {
    PDEV *pdev = SurfacePdev(so);
    if (!pdev) return FALSE;
    // TRUE here means skipped, not failed: FALSE would make the engine treat the page as an error.
    // The same gate opens the document and page entries below, so all four agree on which surfaces
    // are passed over.
    if (!GatePasses(pdev, so)) return TRUE;
    return IsRasterPdev(pdev) ? RasterStartPage(pdev) : VectorStartPage(pdev, so);
  });
}

BOOL APIENTRY DrvStartDoc(SURFOBJ *so, LPWSTR docName, DWORD jobId) {
  return Guarded(36, 106, BOOL(FALSE), [&]() -> BOOL {
    PDEV *pdev = SurfacePdev(so);
    if (!pdev) return FALSE;
    if (!GatePasses(pdev, so)) return TRUE;
    // No mode is picked here, unlike in the other document and page entries; DoStartDoc receives
    // the PDEV for either mode.
    return DoStartDoc(pdev, docName, jobId);
  });
}

BOOL APIENTRY DrvSendPage(SURFOBJ *so) {
  return Guarded(33, 109, BOOL(FALSE), [&]() -> BOOL {
    PDEV *pdev = SurfacePdev(so);
    if (!pdev) return FALSE;
    if (!GatePasses(pdev, so)) return TRUE;
    return IsRasterPdev(pdev) ? RasterSendPage(pdev, so) : VectorSendPage(pdev, so);
  });
}

BOOL APIENTRY DrvEndDoc(SURFOBJ *so, FLONG flags) {
  return Guarded(35, 107, BOOL(FALSE), [&]() -> BOOL {
    PDEV *pdev = SurfacePdev(so);
    if (!pdev) return FALSE;
    if (!GatePasses(pdev, so)) return TRUE;
    // Runs for both modes before the document is ended, and also for an aborted one, since flags
    // is not looked at first. A surface stopped by the gate does not get here.
    ReleaseImageLibrary(pdev);
    return IsRasterPdev(pdev) ? RasterEndDoc(pdev, so, flags) : VectorEndDoc(pdev, flags);
  });
}

BOOL APIENTRY DrvStartBanding(SURFOBJ *so, POINTL *origin) {
  PDEV *pdev = SurfacePdev(so);
  if (!pdev) return FALSE;
  // Vector mode reports success and leaves origin as the caller set it.
  return IsRasterPdev(pdev) ? RasterStartBanding(pdev, so, origin) : TRUE;
}

BOOL APIENTRY DrvNextBand(SURFOBJ *so, POINTL *origin) {
  PDEV *pdev = SurfacePdev(so);
  if (!pdev) return FALSE;
  return IsRasterPdev(pdev) ? RasterNextBand(pdev, so, origin) : TRUE;
}

BOOL APIENTRY DrvBitBlt(SURFOBJ *target, SURFOBJ *source, SURFOBJ *mask, CLIPOBJ *clip, XLATEOBJ *xlate,
                        RECTL *targetRect, POINTL *sourcePoint, POINTL *maskPoint, BRUSHOBJ *brush,
                        POINTL *brushOrigin, ROP4 rop) {
  // The surfaces go on as they came, without a PDEV lookup or clip preparation at this level; both
  // are left to DoBitBlt.
  return Guarded(19, 110, BOOL(FALSE), [&] {
    return DoBitBlt(target, source, mask, clip, xlate, targetRect, sourcePoint, maskPoint, brush, brushOrigin, rop);
  });
}

BOOL APIENTRY DrvStretchBlt(SURFOBJ *target, SURFOBJ *source, SURFOBJ *mask, CLIPOBJ *clip, XLATEOBJ *xlate,
                            COLORADJUSTMENT *adjustment, POINTL *halftoneOrigin, RECTL *targetRect,
                            RECTL *sourceRect, POINTL *maskPoint, ULONG mode) {
  return Guarded(21, 112, BOOL(FALSE), [&] {
    return StretchDispatch(
        target, targetRect, clip, IsDeviceSurface(target),
        [&] {
          return EngStretchBlt(target, source, mask, clip, xlate, adjustment, halftoneOrigin, targetRect, sourceRect,
                               maskPoint, mode);
        },
        [&](PDEV *pdev, CLIPOBJ *prepared) {
          // The tiled raster body receives the caller's clip only, while the vector body receives
          // both the prepared and the original one. When the prepared clip is the caller's own,
          // both bodies see the cut bounds.
          return IsRasterPdev(pdev) ? TiledStretchBlt(pdev, target, source, mask, clip, xlate, adjustment,
                                                      halftoneOrigin, targetRect, sourceRect, maskPoint, mode)
                                    : VectorStretchBlt(pdev, target, source, mask, prepared, clip, xlate, adjustment,
                                                       halftoneOrigin, targetRect, sourceRect, maskPoint, mode);
        });
  });
}

BOOL APIENTRY DrvStretchBltROP(SURFOBJ *target, SURFOBJ *source, SURFOBJ *mask, CLIPOBJ *clip, XLATEOBJ *xlate,
                               COLORADJUSTMENT *adjustment, POINTL *halftoneOrigin, RECTL *targetRect,
                               RECTL *sourceRect, POINTL *maskPoint, ULONG mode, BRUSHOBJ *brush, DWORD rop) {
  return Guarded(70, 113, BOOL(FALSE), [&] {
    // The target's type is read without a missing-target check.
    return StretchDispatch(
        target, targetRect, clip, target->iType == STYPE_DEVICE,
        [&] {
          return EngStretchBltROP(target, source, mask, clip, xlate, adjustment, halftoneOrigin, targetRect,
                                  sourceRect, maskPoint, mode, brush, rop);
        },
        [&](PDEV *pdev, CLIPOBJ *prepared) {
          return IsRasterPdev(pdev)
                     ? TiledStretchBltROP(pdev, target, source, mask, clip, xlate, adjustment, halftoneOrigin,
                                          targetRect, sourceRect, maskPoint, mode, brush, rop)
                     : VectorStretchBltROP(pdev, target, source, mask, prepared, clip, xlate, adjustment,
                                           halftoneOrigin, targetRect, sourceRect, maskPoint, mode, brush, rop);
        });
  });
}

BOOL APIENTRY DrvRealizeBrush(BRUSHOBJ *brush, SURFOBJ *target, SURFOBJ *pattern, SURFOBJ *mask, XLATEOBJ *xlate,
                              ULONG hatch) {
  // The body returns a pointer-sized value, so it is tested against zero and not cast: on 64-bit,
  // 0x100000000 cast to BOOL would become 0 and report a failure. The last argument, mode, is
  // fixed at 0 for this entry.
  return Guarded(13, 120, BOOL(FALSE),
                 [&]() -> BOOL { return DoRealizeBrush(brush, target, pattern, mask, xlate, hatch, 0) ? TRUE : FALSE; });
}

BOOL APIENTRY DrvCopyBits(SURFOBJ *target, SURFOBJ *source, CLIPOBJ *clip, XLATEOBJ *xlate, RECTL *targetRect,
                          POINTL *sourcePoint) {
  return Guarded(20, 111, BOOL(FALSE), [&]() -> BOOL {
    PDEV *pdev = nullptr;
    // The target is looked at first and the source second, so when both are device surfaces the
    // source decides which PDEV is used.
    if (IsDeviceSurface(target)) pdev = PdevFrom(target->dhpdev);
    if (IsDeviceSurface(source)) pdev = PdevFrom(reinterpret_cast<DHPDEV>(source->dhsurf));
    // Must come before the PDEV check: with two engine bitmaps pdev is still null, and the copy
    // would fail when the engine can do it alone.
    if (!IsDeviceSurface(target) && !IsDeviceSurface(source))
      return EngCopyBits(target, source, clip, xlate, targetRect, sourcePoint);
    if (!pdev) return FALSE;
    RECTL save{};
    bool outside = false;
    // The same prepare, draw and restore sequence as in StretchDispatch, written out here because
    // that helper takes the PDEV from the target only, and here it may come from the source.
    CLIPOBJ *prepared = PrepareShiftedClip(pdev, targetRect, clip, nullptr, &save, &outside);
    if (!prepared) return UnpreparedBlit(pdev, outside);
    BOOL result = IsRasterPdev(pdev)
                      ? RasterCopyBits(pdev, target, source, prepared, clip, xlate, targetRect, sourcePoint)
                      : VectorCopyBits(pdev, target, source, prepared, clip, xlate, targetRect, sourcePoint);
    // Restores the clip whatever the copy returned, so result is kept until after this call.
    PrepareShiftedClip(pdev, targetRect, clip, prepared, &save);
    return result;
  });
}

BOOL APIENTRY DrvStrokePath(SURFOBJ *so, PATHOBJ *path, CLIPOBJ *clip, XFORMOBJ *xform, BRUSHOBJ *brush,
                            POINTL *brushOrigin, LINEATTRS *line, MIX mix) {
  return Guarded(15, 115, BOOL(FALSE), [&]() -> BOOL {
    PDEV *pdev = SurfacePdev(so);
    if (!pdev) return FALSE;
    // In raster mode the engine draws the path itself, with the arguments unchanged; in vector
    // mode the driver's own body does. The fill, stroke-and-fill and paint entries split the work
    // in the same way.
    return IsRasterPdev(pdev) ? EngStrokePath(so, path, clip, xform, brush, brushOrigin, line, mix)
                              : VectorStrokePath(pdev, so, path, clip, xform, brush, brushOrigin, line, mix);
  });
}

BOOL APIENTRY DrvFillPath(SURFOBJ *so, PATHOBJ *path, CLIPOBJ *clip, BRUSHOBJ *brush, POINTL *brushOrigin, MIX mix,
                          FLONG options) {
  return Guarded(16, 116, BOOL(FALSE), [&]() -> BOOL {
    // A winding fill under a complex clip is declined in both modes, before the PDEV is even
    // looked up. FALSE tells the engine that the driver did not handle the path, so it can break
    // the fill into simpler calls. A null clip, a rectangular one or an alternate fill goes on.
    if (clip && clip->iFComplexity == FC_COMPLEX && options == FP_WINDINGMODE) return FALSE;
    PDEV *pdev = SurfacePdev(so);
    if (!pdev) return FALSE;
    return IsRasterPdev(pdev) ? EngFillPath(so, path, clip, brush, brushOrigin, mix, options)
                              : VectorFillPath(pdev, so, path, clip, brush, brushOrigin, mix, options);
  });
}

BOOL APIENTRY DrvStrokeAndFillPath(SURFOBJ *so, PATHOBJ *path, CLIPOBJ *clip, XFORMOBJ *xform, BRUSHOBJ *stroke,
                                   LINEATTRS *line, BRUSHOBJ *fill, POINTL *brushOrigin, MIX mix, FLONG options) {
  return Guarded(17, 117, BOOL(FALSE), [&]() -> BOOL {
    PDEV *pdev = SurfacePdev(so);
    if (!pdev) return FALSE;
    return IsRasterPdev(pdev)
               ? EngStrokeAndFillPath(so, path, clip, xform, stroke, line, fill, brushOrigin, mix, options)
               : VectorStrokeAndFillPath(pdev, so, path, clip, xform, stroke, line, fill, brushOrigin, mix, options);
  });
}

BOOL APIENTRY DrvTextOut(SURFOBJ *so, STROBJ *str, FONTOBJ *font, CLIPOBJ *clip, RECTL *extra, RECTL *opaque,
                         BRUSHOBJ *fore, BRUSHOBJ *back, POINTL *brushOrigin, MIX mix) {
  return Guarded(24, 114, BOOL(FALSE),
                 [&] { return DoTextOut(so, str, font, clip, extra, opaque, fore, back, brushOrigin, mix); });
}

ULONG APIENTRY DrvEscape(SURFOBJ *so, ULONG escape, ULONG inSize, PVOID in, ULONG outSize, PVOID out) {
  // The failure value is 0, which to an escape's caller means not supported, and its cast makes
  // the guard return ULONG like DoEscape.
  return Guarded(25, 119, ULONG(0), [&] { return DoEscape(so, escape, inSize, in, outSize, out); });
}

BOOL APIENTRY DrvPaint(SURFOBJ *so, CLIPOBJ *clip, BRUSHOBJ *brush, POINTL *brushOrigin, MIX mix) {
  return Guarded(18, 118, BOOL(FALSE), [&]() -> BOOL {
    PDEV *pdev = SurfacePdev(so);
    if (!pdev) return FALSE;
    return IsRasterPdev(pdev) ? EngPaint(so, clip, brush, brushOrigin, mix)
                              : VectorPaint(pdev, so, clip, brush, brushOrigin, mix);
  });
}

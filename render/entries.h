// The driver entries of QXPT_UM's DRVFN table and the bodies they dispatch
// to. Entries are reached through the table, never by name.
#pragma once
#include "pdev.h"
#include "qx_system.h"

// The exports of QXPT_UM.
QX_EXPORT BOOL APIENTRY DrvQueryDriverInfo(DWORD query, PVOID buffer, DWORD size, PDWORD needed);
QX_EXPORT BOOL APIENTRY DrvEnableDriver(ULONG engineVersion, ULONG size, DRVENABLEDATA *data);
QX_EXPORT void APIENTRY DrvDisableDriver();

DHPDEV APIENTRY DrvEnablePDEV(DEVMODEW *devMode, LPWSTR logAddress, ULONG patternCount, HSURF *patterns,
                              ULONG gdiInfoSize, ULONG *gdiInfo, ULONG devInfoSize, DEVINFO *devInfo, HDEV hdev,
                              LPWSTR device, HANDLE printer);
BOOL APIENTRY DrvResetPDEV(DHPDEV oldPdev, DHPDEV newPdev);
void APIENTRY DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev);
void APIENTRY DrvDisablePDEV(DHPDEV dhpdev);
HSURF APIENTRY DrvEnableSurface(DHPDEV dhpdev);
void APIENTRY DrvDisableSurface(DHPDEV dhpdev);
ULONG APIENTRY DrvDitherColor(DHPDEV dhpdev, ULONG mode, ULONG rgb, ULONG *pattern);
BOOL APIENTRY DrvStartPage(SURFOBJ *so);
BOOL APIENTRY DrvStartDoc(SURFOBJ *so, LPWSTR docName, DWORD jobId);
BOOL APIENTRY DrvSendPage(SURFOBJ *so);
BOOL APIENTRY DrvEndDoc(SURFOBJ *so, FLONG flags);
BOOL APIENTRY DrvStartBanding(SURFOBJ *so, POINTL *origin);
BOOL APIENTRY DrvNextBand(SURFOBJ *so, POINTL *origin);
BOOL APIENTRY DrvBitBlt(SURFOBJ *target, SURFOBJ *source, SURFOBJ *mask, CLIPOBJ *clip, XLATEOBJ *xlate,
                        RECTL *targetRect, POINTL *sourcePoint, POINTL *maskPoint, BRUSHOBJ *brush,
                        POINTL *brushOrigin, ROP4 rop);
BOOL APIENTRY DrvStretchBlt(SURFOBJ *target, SURFOBJ *source, SURFOBJ *mask, CLIPOBJ *clip, XLATEOBJ *xlate,
                            COLORADJUSTMENT *adjustment, POINTL *halftoneOrigin, RECTL *targetRect,
                            RECTL *sourceRect, POINTL *maskPoint, ULONG mode);
BOOL APIENTRY DrvStretchBltROP(SURFOBJ *target, SURFOBJ *source, SURFOBJ *mask, CLIPOBJ *clip, XLATEOBJ *xlate,
                               COLORADJUSTMENT *adjustment, POINTL *halftoneOrigin, RECTL *targetRect,
                               RECTL *sourceRect, POINTL *maskPoint, ULONG mode, BRUSHOBJ *brush, DWORD rop);
BOOL APIENTRY DrvRealizeBrush(BRUSHOBJ *brush, SURFOBJ *target, SURFOBJ *pattern, SURFOBJ *mask, XLATEOBJ *xlate,
                              ULONG hatch);
BOOL APIENTRY DrvCopyBits(SURFOBJ *target, SURFOBJ *source, CLIPOBJ *clip, XLATEOBJ *xlate, RECTL *targetRect,
                          POINTL *sourcePoint);
BOOL APIENTRY DrvStrokePath(SURFOBJ *so, PATHOBJ *path, CLIPOBJ *clip, XFORMOBJ *xform, BRUSHOBJ *brush,
                            POINTL *brushOrigin, LINEATTRS *line, MIX mix);
BOOL APIENTRY DrvFillPath(SURFOBJ *so, PATHOBJ *path, CLIPOBJ *clip, BRUSHOBJ *brush, POINTL *brushOrigin, MIX mix,
                          FLONG options);
BOOL APIENTRY DrvStrokeAndFillPath(SURFOBJ *so, PATHOBJ *path, CLIPOBJ *clip, XFORMOBJ *xform, BRUSHOBJ *stroke,
                                   LINEATTRS *line, BRUSHOBJ *fill, POINTL *brushOrigin, MIX mix, FLONG options);
BOOL APIENTRY DrvTextOut(SURFOBJ *so, STROBJ *str, FONTOBJ *font, CLIPOBJ *clip, RECTL *extra, RECTL *opaque,
                         BRUSHOBJ *fore, BRUSHOBJ *back, POINTL *brushOrigin, MIX mix);
PIFIMETRICS APIENTRY DrvQueryFont(DHPDEV dhpdev, ULONG_PTR file, ULONG face, ULONG_PTR *id);
PVOID APIENTRY DrvQueryFontTree(DHPDEV dhpdev, ULONG_PTR file, ULONG face, ULONG mode, ULONG_PTR *id);
LONG APIENTRY DrvQueryFontData(DHPDEV dhpdev, FONTOBJ *font, ULONG mode, HGLYPH glyph, GLYPHDATA *data, PVOID out,
                               ULONG size);
ULONG APIENTRY DrvEscape(SURFOBJ *so, ULONG escape, ULONG inSize, PVOID in, ULONG outSize, PVOID out);
ULONG APIENTRY DrvDrawEscape(SURFOBJ *so, ULONG escape, CLIPOBJ *clip, RECTL *bounds, ULONG inSize, PVOID in);
BOOL APIENTRY DrvPaint(SURFOBJ *so, CLIPOBJ *clip, BRUSHOBJ *brush, POINTL *brushOrigin, MIX mix);
ULONG APIENTRY DrvGetGlyphMode(DHPDEV dhpdev, FONTOBJ *font);
BOOL APIENTRY DrvQueryAdvanceWidths(DHPDEV dhpdev, FONTOBJ *font, ULONG mode, HGLYPH *glyphs, PVOID widths,
                                    ULONG count);

// ---- bodies that the entries dispatch to ----
BOOL DoStartDoc(PDEV *pdev, LPWSTR docName, DWORD jobId);
BOOL RasterStartDoc(PDEV *pdev, LPWSTR docName);
BOOL VectorStartDoc(PDEV *pdev, LPWSTR docName);
// The job buffers of a vector job; FALSE when one cannot be allocated.
BOOL AllocVectorBuffers(PDEV *pdev);
BOOL RasterStartPage(PDEV *pdev);
BOOL VectorStartPage(PDEV *pdev, SURFOBJ *so);
BOOL RasterSendPage(PDEV *pdev, SURFOBJ *so);
BOOL VectorSendPage(PDEV *pdev, SURFOBJ *so);
void ReleaseImageLibrary(PDEV *pdev);
BOOL RasterEndDoc(PDEV *pdev, SURFOBJ *so, FLONG flags);
BOOL VectorEndDoc(PDEV *pdev, FLONG flags);
BOOL RasterStartBanding(PDEV *pdev, SURFOBJ *so, POINTL *origin);
// The band just drawn is sent; the next band's origin, (-1, -1) after the
// page's last band.
BOOL RasterNextBand(PDEV *pdev, SURFOBJ *so, POINTL *origin);
// FALSE when the job was cancelled (the abort reset is written) or sending
// the pending band failed.
BOOL CheckAbortAndSendBand(PDEV *pdev, SURFOBJ *so);
// The pending rows of the band as three colour planes, with the job, page
// and band framing before them.
BOOL SendBand(PDEV *pdev, SURFOBJ *so);
BOOL DoBitBlt(SURFOBJ *target, SURFOBJ *source, SURFOBJ *mask, CLIPOBJ *clip, XLATEOBJ *xlate, RECTL *targetRect,
              POINTL *sourcePoint, POINTL *maskPoint, BRUSHOBJ *brush, POINTL *brushOrigin, ROP4 rop);
// Prepare (prepared NULL): the clip whose bounds are cut to the shifted and
// scaled page (the caller's, its bounds kept in save, or a new rectangle clip
// of the target); NULL when nothing lands on the page. Restore (prepared
// given): frees the new clip or puts the caller's bounds back; NULL.
// outside (when given) tells a NULL that means nothing lands on the page.
CLIPOBJ *PrepareShiftedClip(PDEV *pdev, RECTL *targetRect, CLIPOBJ *clip, CLIPOBJ *prepared, RECTL *save,
                            bool *outside = nullptr);
// The result of a blit whose clip could not be prepared: done when the
// image shift is set, or when the blit lies on another tile of a poster
// than the sheet shows; else failed.
inline BOOL UnpreparedBlit(const PDEV *pdev, bool outside) {
  if (pdev->placement.imageShift.x || pdev->placement.imageShift.y) return TRUE;
  return outside && pdev->devmode.priv.pageLayoutMode == 2 ? TRUE : FALSE;
}
BOOL TiledStretchBlt(PDEV *pdev, SURFOBJ *target, SURFOBJ *source, SURFOBJ *mask, CLIPOBJ *clip, XLATEOBJ *xlate,
                     COLORADJUSTMENT *adjustment, POINTL *halftoneOrigin, RECTL *targetRect, RECTL *sourceRect,
                     POINTL *maskPoint, ULONG mode);
BOOL VectorStretchBlt(PDEV *pdev, SURFOBJ *target, SURFOBJ *source, SURFOBJ *mask, CLIPOBJ *prepared, CLIPOBJ *clip,
                      XLATEOBJ *xlate, COLORADJUSTMENT *adjustment, POINTL *halftoneOrigin, RECTL *targetRect,
                      RECTL *sourceRect, POINTL *maskPoint, ULONG mode);
BOOL TiledStretchBltROP(PDEV *pdev, SURFOBJ *target, SURFOBJ *source, SURFOBJ *mask, CLIPOBJ *clip,
                        XLATEOBJ *xlate, COLORADJUSTMENT *adjustment, POINTL *halftoneOrigin, RECTL *targetRect,
                        RECTL *sourceRect, POINTL *maskPoint, ULONG mode, BRUSHOBJ *brush, DWORD rop);
BOOL VectorStretchBltROP(PDEV *pdev, SURFOBJ *target, SURFOBJ *source, SURFOBJ *mask, CLIPOBJ *prepared,
                         CLIPOBJ *clip, XLATEOBJ *xlate, COLORADJUSTMENT *adjustment, POINTL *halftoneOrigin, RECTL *targetRect,
                         RECTL *sourceRect, POINTL *maskPoint, ULONG mode, BRUSHOBJ *brush, DWORD rop);
ULONG_PTR DoRealizeBrush(BRUSHOBJ *brush, SURFOBJ *target, SURFOBJ *pattern, SURFOBJ *mask, XLATEOBJ *xlate,
                         ULONG hatch, ULONG mode);
BOOL RasterCopyBits(PDEV *pdev, SURFOBJ *target, SURFOBJ *source, CLIPOBJ *prepared, CLIPOBJ *clip,
                    XLATEOBJ *xlate, RECTL *targetRect, POINTL *sourcePoint);
BOOL VectorCopyBits(PDEV *pdev, SURFOBJ *target, SURFOBJ *source, CLIPOBJ *prepared, CLIPOBJ *clip,
                    XLATEOBJ *xlate, RECTL *targetRect, POINTL *sourcePoint);
BOOL VectorStrokePath(PDEV *pdev, SURFOBJ *so, PATHOBJ *path, CLIPOBJ *clip, XFORMOBJ *xform, BRUSHOBJ *brush,
                      POINTL *brushOrigin, LINEATTRS *line, MIX mix);
BOOL VectorFillPath(PDEV *pdev, SURFOBJ *so, PATHOBJ *path, CLIPOBJ *clip, BRUSHOBJ *brush, POINTL *brushOrigin,
                    MIX mix, FLONG options);
BOOL VectorStrokeAndFillPath(PDEV *pdev, SURFOBJ *so, PATHOBJ *path, CLIPOBJ *clip, XFORMOBJ *xform,
                             BRUSHOBJ *stroke, LINEATTRS *line, BRUSHOBJ *fill, POINTL *brushOrigin, MIX mix,
                             FLONG options);
BOOL DoTextOut(SURFOBJ *so, STROBJ *str, FONTOBJ *font, CLIPOBJ *clip, RECTL *extra, RECTL *opaque, BRUSHOBJ *fore,
               BRUSHOBJ *back, POINTL *brushOrigin, MIX mix);
ULONG DoEscape(SURFOBJ *so, ULONG escape, ULONG inSize, PVOID in, ULONG outSize, PVOID out);
BOOL VectorPaint(PDEV *pdev, SURFOBJ *so, CLIPOBJ *clip, BRUSHOBJ *brush, POINTL *brushOrigin, MIX mix);

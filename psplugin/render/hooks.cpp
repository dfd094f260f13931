// The hooked graphics entries: found through the device object, passed on
// to the core's entry at the same position.
#include "hooks.h"
#include "job_info.h"
#include "secure_output.h"
#include <type_traits>

namespace psrender {

// Puts the plug-in between GDI and the PostScript core for a fixed set of graphics calls. Hook::Fn
// is instantiated for each row of g_hooks; it finds the RenderDevice through the call's arguments
// and passes them unchanged to the core's entry at the same position. kHookIndexes defines those
// positions, and TakeCoreEntries has to fill dev.core in that order before a hook can reach the
// core. DrvStartDoc, DrvSendPage and DrvEndDoc add work around the call, based on job state kept
// in RenderDevice.
constexpr ULONG kHookIndexes[kHookCount] = {
    INDEX_DrvRealizeBrush,      INDEX_DrvCopyBits,          INDEX_DrvBitBlt,           INDEX_DrvStretchBlt,
    INDEX_DrvStretchBltROP,     INDEX_DrvPlgBlt,            INDEX_DrvTransparentBlt,   INDEX_DrvAlphaBlend,
    INDEX_DrvGradientFill,      INDEX_DrvTextOut,           INDEX_DrvStrokePath,       INDEX_DrvFillPath,
    INDEX_DrvStrokeAndFillPath, INDEX_DrvStartPage,         INDEX_DrvSendPage,         INDEX_DrvEscape,
    INDEX_DrvStartDoc,          INDEX_DrvEndDoc,            INDEX_DrvQueryFont,        INDEX_DrvQueryFontTree,
    INDEX_DrvQueryFontData,     INDEX_DrvQueryAdvanceWidths, INDEX_DrvFontManagement,  INDEX_DrvGetGlyphMode,
    INDEX_DrvIcmCreateColorTransform, INDEX_DrvIcmDeleteColorTransform, INDEX_DrvQueryDeviceSupport,
};

namespace {

PDEVOBJ DevOf(SURFOBJ *so) { return so ? reinterpret_cast<PDEVOBJ>(so->dhpdev) : nullptr; }
PDEVOBJ DevOf(DHPDEV d) { return reinterpret_cast<PDEVOBJ>(d); }
// The device comes from the first argument, a surface or a DHPDEV, which the DevOf overloads tell
// apart; a null surface gives a null device.
template <class First, class... Rest> PDEVOBJ DevIn(First first, Rest... rest) {
  if constexpr (std::is_same_v<First, BRUSHOBJ *>)
    return DevIn(rest...);  // DrvRealizeBrush: the target surface
  else
    return DevOf(first);
}

constexpr ULONG PositionOf(ULONG index) {
  for (ULONG p = 0; p < kHookCount; ++p)
    if (kHookIndexes[p] == index) return p;
  return kHookCount;
}

template <ULONG Index, class F> struct Hook;
template <ULONG Index, class R, class... A> struct Hook<Index, R(APIENTRY *)(A...)> {
  // Worked out at compile time: INDEX_DrvCopyBits gives 1. An index missing from kHookIndexes
  // gives kHookCount, which the assertion below turns into a build error instead of a read past
  // dev.core.
  static constexpr ULONG kPosition = PositionOf(Index);
  static_assert(kPosition < kHookCount);
  static R APIENTRY Fn(A... a) {
    PDEVOBJ dev = DevIn(a...);
    RenderDevice *d = DeviceOf(dev);
    if constexpr (Index == INDEX_DrvStartDoc) {
      // The job's first DrvStartDoc gathers what its header needs.
      if (d) StartJob(dev, *d, a...);
    }
    PFN core = d ? d->core[kPosition] : nullptr;
    // Without a device or a core entry the call answers the result type's zero: FALSE for a BOOL,
    // null for a pointer.
    if (!core) return R{};
    R result = reinterpret_cast<R(APIENTRY *)(A...)>(reinterpret_cast<void *>(core))(a...);
    if constexpr (Index == INDEX_DrvSendPage) {
      // A page of a job that lost a write fails, whatever the core answered.
      if (d && d->writeFailed) {
        SetLastError(d->writeError);
        result = FALSE;
      }
    }
    // A null d has already returned at the test of core, so it can be dereferenced here.
    if constexpr (Index == INDEX_DrvEndDoc) {
      // The core has written the document's end: a secure stream ends with it.
      if (!EndJob(dev, *d, a...)) result = FALSE;
    }
    return result;
  }
  // A job that lost a write drops its secure stream unended and fails; the
  // next job on the device starts clean.
  static BOOL EndJob(PDEVOBJ dev, RenderDevice &d, SURFOBJ *, FLONG flags) {
    bool aborted = (flags & ED_ABORTDOC) != 0, lost = d.writeFailed;
    DWORD error = d.writeError;
    BOOL ok = EndSecureDocument(dev, aborted || lost);
    d.writeFailed = FALSE;
    d.writeError = 0;
    // An aborted job keeps EndSecureDocument's answer; only a job that was to finish reports the
    // lost write. The error is set last, so that nothing done here overwrites it.
    if (lost && !aborted) {
      SetLastError(error);
      return FALSE;
    }
    return ok;
  }
  static void StartJob(PDEVOBJ dev, RenderDevice &d, SURFOBJ *, LPWSTR, DWORD jobId) {
    // Inject raises the flag when a stream begins; later DrvStartDoc calls of the same job find it
    // lowered and gather nothing.
    if (!d.firstStartDoc) return;
    GatherJob(dev, d, jobId);
    d.firstStartDoc = FALSE;
  }
};

template <ULONG Index, class F> DRVFN H() {
  return DRVFN{Index, reinterpret_cast<PFN>(reinterpret_cast<void *>(&Hook<Index, F>::Fn))};
}

// Index and function type have to belong together in each row: a wrong pair could still compile,
// and the core's entry would then be called with the wrong signature.
DRVFN g_hooks[kHookCount] = {
    H<INDEX_DrvRealizeBrush, PFN_DrvRealizeBrush>(),
    H<INDEX_DrvCopyBits, PFN_DrvCopyBits>(),
    H<INDEX_DrvBitBlt, PFN_DrvBitBlt>(),
    H<INDEX_DrvStretchBlt, PFN_DrvStretchBlt>(),
    H<INDEX_DrvStretchBltROP, PFN_DrvStretchBltROP>(),
    H<INDEX_DrvPlgBlt, PFN_DrvPlgBlt>(),
    H<INDEX_DrvTransparentBlt, PFN_DrvTransparentBlt>(),
    H<INDEX_DrvAlphaBlend, PFN_DrvAlphaBlend>(),
    H<INDEX_DrvGradientFill, PFN_DrvGradientFill>(),
    H<INDEX_DrvTextOut, PFN_DrvTextOut>(),
    H<INDEX_DrvStrokePath, PFN_DrvStrokePath>(),
    H<INDEX_DrvFillPath, PFN_DrvFillPath>(),
    H<INDEX_DrvStrokeAndFillPath, PFN_DrvStrokeAndFillPath>(),
    H<INDEX_DrvStartPage, PFN_DrvStartPage>(),
    H<INDEX_DrvSendPage, PFN_DrvSendPage>(),
    H<INDEX_DrvEscape, PFN_DrvEscape>(),
    H<INDEX_DrvStartDoc, PFN_DrvStartDoc>(),
    H<INDEX_DrvEndDoc, PFN_DrvEndDoc>(),
    H<INDEX_DrvQueryFont, PFN_DrvQueryFont>(),
    H<INDEX_DrvQueryFontTree, PFN_DrvQueryFontTree>(),
    H<INDEX_DrvQueryFontData, PFN_DrvQueryFontData>(),
    H<INDEX_DrvQueryAdvanceWidths, PFN_DrvQueryAdvanceWidths>(),
    H<INDEX_DrvFontManagement, PFN_DrvFontManagement>(),
    H<INDEX_DrvGetGlyphMode, PFN_DrvGetGlyphMode>(),
    H<INDEX_DrvIcmCreateColorTransform, PFN_DrvIcmCreateColorTransform>(),
    H<INDEX_DrvIcmDeleteColorTransform, PFN_DrvIcmDeleteColorTransform>(),
    H<INDEX_DrvQueryDeviceSupport, PFN_DrvQueryDeviceSupport>(),
};

} // namespace

const DRVENABLEDATA &HookTable() {
  static const DRVENABLEDATA table{0x10000, kHookCount, g_hooks};
  return table;
}

// A null table still clears each slot, so no entry from an earlier table survives.
void TakeCoreEntries(RenderDevice &dev, const DRVENABLEDATA *core) {
  for (ULONG p = 0; p < kHookCount; ++p) {
    dev.core[p] = nullptr;
    for (ULONG i = 0; core && core->pdrvfn && i < core->c; ++i)
      if (core->pdrvfn[i].iFunc == kHookIndexes[p]) {
        dev.core[p] = core->pdrvfn[i].pfn;
        break;
      }
  }
}

} // namespace psrender

// The 27 hooked graphics entries against a recording core: each position
// reaches the core's entry with its own function index once, with the
// arguments unchanged; a missing core entry fails; the page end adds nothing.
#include "fake_driver.h"
#include "hooks.h"
#include "plugin_object.h"
#include <gtest/gtest.h>
#include <type_traits>
#include <vector>

namespace psrendertest {
namespace {

std::vector<ULONG> g_called;
SURFOBJ *g_surface = nullptr;

template <ULONG Index, class F> struct Core;
template <ULONG Index, class R, class... A> struct Core<Index, R(APIENTRY *)(A...)> {
  static R APIENTRY Fn(A... a) {
    // The fold after this keeps the surface argument, the last one if there are several. Its cast
    // is compiled for every argument type, even where the condition is false, hence
    // reinterpret_cast.
    g_called.push_back(Index);
    ((std::is_same_v<A, SURFOBJ *> ? void(g_surface = reinterpret_cast<SURFOBJ *>(a)) : void()), ...);
    // A result of 7 can't be mistaken for the 0 that a failing hook returns.
    if constexpr (std::is_same_v<R, void>)
      return;
    else
      return R(7);
  }
};

// Calls a hook with null arguments but the surface or device.
template <class F> struct Call;
template <class R, class... A> struct Call<R(APIENTRY *)(A...)> {
  // A hook finds its device either through a DHPDEV argument or through the surface's dhpdev, so
  // both have to lead to the same device object. All other arguments are null or zero.
  template <class T> static T Arg(SURFOBJ *so) {
    if constexpr (std::is_same_v<T, SURFOBJ *>)
      return so;
    else if constexpr (std::is_same_v<T, DHPDEV>)
      return so->dhpdev;
    else
      return T{};
  }
  // The table holds untyped PFN pointers; the call is only valid after casting back to the entry's
  // real signature. The C-style cast of the result takes integers as well as handles and pointers.
  static long long Run(PFN fn, SURFOBJ *so) {
    return (long long)(reinterpret_cast<R(APIENTRY *)(A...)>(reinterpret_cast<void *>(fn))(Arg<A>(so)...));
  }
};

#define PSRENDER_HOOKS(X)                                                                                          \
  X(DrvRealizeBrush) X(DrvCopyBits) X(DrvBitBlt) X(DrvStretchBlt) X(DrvStretchBltROP) X(DrvPlgBlt)                   \
  X(DrvTransparentBlt) X(DrvAlphaBlend) X(DrvGradientFill) X(DrvTextOut) X(DrvStrokePath) X(DrvFillPath)             \
  X(DrvStrokeAndFillPath) X(DrvStartPage) X(DrvSendPage) X(DrvEscape) X(DrvStartDoc) X(DrvEndDoc) X(DrvQueryFont)    \
  X(DrvQueryFontTree) X(DrvQueryFontData) X(DrvQueryAdvanceWidths) X(DrvFontManagement) X(DrvGetGlyphMode)           \
  X(DrvIcmCreateColorTransform) X(DrvIcmDeleteColorTransform) X(DrvQueryDeviceSupport)

struct Entry {
  ULONG index;
  PFN core;
  long long (*call)(PFN, SURFOBJ *);
};
const std::vector<Entry> &Entries() {
#define PSRENDER_ENTRY(name)                                                                                        \
  {INDEX_##name, reinterpret_cast<PFN>(reinterpret_cast<void *>(&Core<INDEX_##name, PFN_##name>::Fn)),             \
   &Call<PFN_##name>::Run},
  static const std::vector<Entry> e = {PSRENDER_HOOKS(PSRENDER_ENTRY)};
#undef PSRENDER_ENTRY
  return e;
}

TEST(PsRenderHooks, EveryPositionPassesOnToItsOwnCoreEntry) {
  auto *obj = new psrender::RenderPluginObject;
  DRVENABLEDATA hooks{};
  ASSERT_EQ(obj->EnableDriver(DDI_DRIVER_VERSION_NT5_01, sizeof hooks, &hooks), S_OK);
  EXPECT_EQ(hooks.iDriverVersion, 0x10000u);
  ASSERT_EQ(hooks.c, 27u);
  const ULONG order[27] = {12, 19, 18, 20, 69, 70, 74, 71, 68, 23, 14, 15, 16, 33, 32, 24, 35, 34, 26, 27, 28, 53, 47, 37,
                           64, 65, 76};
  // The core's table in another order than the hooks'.
  std::vector<DRVFN> core;
  // Reversed, so a hook that took the core's entry by position instead of by iFunc would be
  // caught: position 0 (index 12) has its core entry at position 26.
  for (auto it = Entries().rbegin(); it != Entries().rend(); ++it) core.push_back(DRVFN{it->index, it->core});
  DRVENABLEDATA coreDed{DDI_DRIVER_VERSION_NT5_01, ULONG(core.size()), core.data()};
  FakeDevice device;
  PDEVOEM data = nullptr;
  ASSERT_EQ(obj->EnablePDEV(&device.dev, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, &coreDed, &data), S_OK);
  ASSERT_NE(data, nullptr);
  // The hooks reach their state through the device object, so the data made by EnablePDEV must
  // replace the fixture's own before the first call.
  device.dev.pdevOEM = data;
  device.dev.pDrvProcs = reinterpret_cast<PDRVPROCS>(&device);  // a driver with procedures
  auto &d = *static_cast<psrender::RenderDevice *>(data);
  d.firstStartDoc = FALSE;  // the job was gathered
  SURFOBJ so{};
  so.dhpdev = reinterpret_cast<DHPDEV>(&device.dev);
  so.iType = STYPE_BITMAP;
  for (ULONG p = 0; p < 27; ++p) {
    SCOPED_TRACE(order[p]);
    EXPECT_EQ(hooks.pdrvfn[p].iFunc, order[p]);
    auto e = std::find_if(Entries().begin(), Entries().end(), [&](const Entry &x) { return x.index == order[p]; });
    ASSERT_NE(e, Entries().end());
    g_called.clear();
    g_surface = nullptr;
    long long r = e->call(hooks.pdrvfn[p].pfn, &so);
    EXPECT_EQ(g_called, std::vector<ULONG>{order[p]});
    EXPECT_EQ(r, 7);
    // Entries without a surface argument leave g_surface null.
    if (g_surface) {
      EXPECT_EQ(g_surface, &so);
    }
  }
  // A core without entries: every hook fails without calling anything.
  FakeDevice bare;
  PDEVOEM bareData = nullptr;
  // The null before the last argument stands where the first device passed its core table. The
  // hook table stays the same, so the outcome must depend on the device and not on the hooks.
  ASSERT_EQ(obj->EnablePDEV(&bare.dev, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, &bareData), S_OK);
  bare.dev.pdevOEM = bareData;
  static_cast<psrender::RenderDevice *>(bareData)->firstStartDoc = FALSE;
  SURFOBJ bareSo{};
  bareSo.dhpdev = reinterpret_cast<DHPDEV>(&bare.dev);
  g_called.clear();
  for (ULONG p = 0; p < 27; ++p) {
    auto e = std::find_if(Entries().begin(), Entries().end(), [&](const Entry &x) { return x.index == order[p]; });
    EXPECT_EQ(e->call(hooks.pdrvfn[p].pfn, &bareSo), 0) << order[p];
  }
  EXPECT_TRUE(g_called.empty());
  EXPECT_EQ(obj->DisablePDEV(&bare.dev), S_OK);
  EXPECT_EQ(obj->DisablePDEV(&device.dev), S_OK);
  EXPECT_EQ(device.dev.pdevOEM, nullptr);
  obj->Release();
}

// Both devices use the data embedded in FakeDevice rather than data from EnablePDEV, so there is
// no DisablePDEV here. The values are set on the old device alone and must turn up on the new one.
TEST(PsRenderHooks, AResetHandsTheJobToTheNewDevice) {
  auto *obj = new psrender::RenderPluginObject;
  FakeDevice oldDevice, newDevice;
  oldDevice.data.firstStartDoc = FALSE;
  oldDevice.data.job.documentName = "Plan";
  oldDevice.data.job.jobId = 12;
  oldDevice.data.pluginIni = TEXT("C:\\x.ini");
  EXPECT_EQ(obj->ResetPDEV(&oldDevice.dev, &newDevice.dev), S_OK);
  EXPECT_FALSE(newDevice.data.firstStartDoc);
  EXPECT_EQ(newDevice.data.job.documentName, "Plan");
  EXPECT_EQ(newDevice.data.job.jobId, 12u);
  EXPECT_EQ(newDevice.data.pluginIni, std::u16string(TEXT("C:\\x.ini")));
  obj->Release();
}

} // namespace
} // namespace psrendertest

// Platform clock: real or virtual.
#include "internal.h"

namespace {
std::atomic<bool> g_virtual{false};
plat::ResetHook g_reset([] { g_virtual = false; });
} // namespace

extern "C" void PlatUseVirtualClock(BOOL on) { g_virtual = on != FALSE; }

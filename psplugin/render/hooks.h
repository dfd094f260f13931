// The 27 graphics entries the rendering plug-in hooks: each passes its call
// on to the core's own entry; DrvStartDoc first gathers the job.
#pragma once
#include "render_device.h"

namespace psrender {

// The function index of each hook position, in the table's order.
extern const ULONG kHookIndexes[kHookCount];
// The hook table EnableDriver hands out.
const DRVENABLEDATA &HookTable();
// The core's entries for the hooks, from the core's table (none: the slot
// stays empty and the hook fails).
void TakeCoreEntries(RenderDevice &dev, const DRVENABLEDATA *core);

} // namespace psrender

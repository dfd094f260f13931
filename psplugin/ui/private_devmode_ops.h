// The user-interface plug-in's work on its DEVMODE section: defaults and
// the merge of a section from an application or the stored settings.
#pragma once
#include "private_devmode.h"

namespace psui {

// The fields a default sets (and a merge resets) to their defaults.
void ResetGroup(OemPrivateDevMode &dm);
// Default: header, reset group, paths, encryption defaults and the
// compression level of the printer's model.
void DefaultPrivateDevMode(HANDLE printer, OemPrivateDevMode &dm);
// Merge of in into out (OEMDM_CONVERT); stamp adds OEMDM_MERGE's header
// stamp and UiValue check. Nothing happens when either is null.
void MergePrivateDevMode(HANDLE printer, const OemPrivateDevMode *in, OemPrivateDevMode *out, bool stamp);

} // namespace psui

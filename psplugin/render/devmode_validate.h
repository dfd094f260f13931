// The rendering plug-in's checks of the private DEVMODE section it is given.
#pragma once
#include "private_devmode.h"

namespace psrender {

// Copies a section of this plug-in pair over out and puts every field back
// into its valid range; a foreign section only restamps out's header.
// Nothing happens when either is null.
void ValidateMerge(const OemPrivateDevMode *in, OemPrivateDevMode *out);

} // namespace psrender

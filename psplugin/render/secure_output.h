// The output of an encrypted secure job: every spool write of a job whose
// type is "Secure_Chip" goes through here.
#pragma once
#include "render_device.h"

namespace psrender {

// TRUE on success; written is the count reported to the core.
BOOL WriteSecure(PDEVOBJ dev, const BYTE *bytes, DWORD count, DWORD *written);

} // namespace psrender

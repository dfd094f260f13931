// The injections inside the PostScript: prolog start, set-up start and page
// set-up end.
#pragma once
#include "render_device.h"

namespace psrender {

BOOL InjectPrologStart(PDEVOBJ dev, IPrintOemDriverPS *driver);
BOOL InjectSetupStart(PDEVOBJ dev, IPrintOemDriverPS *driver);
BOOL InjectPageSetupEnd(PDEVOBJ dev, IPrintOemDriverPS *driver);

} // namespace psrender

// A module that carries only a version resource: the help program the
// operating-system probe reads.
#include "winapi.h"
#include "qx_system.h"

QX_EXPORT int VersionModuleMark() { return 1; }

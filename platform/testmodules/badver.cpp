// A module for the version-resource tests: resources only.
#include "winapi.h"

QX_EXPORT int BadVersionModule() { return 1; }

// A module for the version-resource tests: resources only.
#include "winapi.h"

extern "C" DECLSPEC_EXPORT int BadVersionModule() { return 1; }

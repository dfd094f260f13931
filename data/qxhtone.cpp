// Resource library of the halftone blocks (InitDataFile1): resources only.
#include "winapi.h"

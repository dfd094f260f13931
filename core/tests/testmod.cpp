// Resource-only module of the driver-core tests.
#include "winapi.h"

// Resource-only language library of the installer (an outside component).
#include "winapi.h"

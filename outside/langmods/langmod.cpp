// Resource-only language module of the driver (an outside component).
#include "winapi.h"

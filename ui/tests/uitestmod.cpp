// Resource-only module of the user-interface tests.
#include "winapi.h"

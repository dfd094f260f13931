// Resource-only library of the encryption library's dialogs (an outside component).
#include "winapi.h"

// code pages, MultiByteToWideChar, locales.
#pragma once
#include "wintypes.h"
#include "winerror.h"

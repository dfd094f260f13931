// global, local and heap memory.
#pragma once
#include "wintypes.h"
#include "winerror.h"

// tick counts, Sleep, system and local time, time zones.
#pragma once
#include "wintypes.h"
#include "winerror.h"

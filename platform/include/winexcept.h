// exception records and the platform exception.
#pragma once
#include "wintypes.h"
#include "winerror.h"

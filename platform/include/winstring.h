// lstr*, CharUpper/Lower, wsprintf, MulDiv.
#pragma once
#include "wintypes.h"
#include "winerror.h"

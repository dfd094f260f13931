// system information, version, identity, Winsock, NetBIOS, event log.
#pragma once
#include "wintypes.h"
#include "winerror.h"

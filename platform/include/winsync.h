// critical sections, interlocked, events, mutexes, file mappings, waits, threads, processes, module lists.
#pragma once
#include "wintypes.h"
#include "winerror.h"

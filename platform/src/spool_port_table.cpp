// The port monitor's table of a port, for tests that host a language
// monitor themselves.
#include "spool_internal.h"
#include <cstring>

extern "C" BOOL PlatGetPortMonitorTable(LPCWSTR portName, void *monitorTable, DWORD cbTable) try {
  PLAT_API_CALL;
  if (!portName || !monitorTable || cbTable < sizeof(MONITOR)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const MONITOR *m = plat::spool::PortMonitorFor(portName);
  if (!m) return FALSE;
  std::memcpy(monitorTable, m, sizeof(MONITOR));
  return TRUE;
} PLAT_OUT_OF_MEMORY(FALSE)

// Port I/O of the language monitor: the write loop over the port monitor's
// WritePort, the port's time-outs around each job and IEEE 1284 mode
// negotiation on parallel ports.
#pragma once
#include "monitor_state.h"

namespace qxlmon {

// One WriteToPort call waits this long without progress; the spooler offers
// what it did not take again.
inline constexpr DWORD kWriteCallLimitMs = 10000;
inline constexpr DWORD kRetryPauseMs = 100;
// The printer's transmission-retry time when it has none, in seconds, as
// the spooler takes it.
inline constexpr DWORD kDefaultRetrySeconds = 90;

// Writes through the port monitor until all bytes are taken or 10 seconds
// pass without progress. *written holds the bytes taken; the result is TRUE
// when all went, or some went before the stall; otherwise the port
// monitor's last result.
BOOL WriteToPort(PortState *port, const BYTE *bytes, DWORD count, DWORD *written);

// Bounds a loop that offers owed bytes to the port again (bytes the
// monitor holds and nobody offers it again): it expires once the bytes owed
// have not shrunk for the job's retry limit, the printer's transmission-retry
// time that the spooler gives the job's other bytes (and never before the
// port's write time-out).
class RetryBound {
public:
  RetryBound(const PortState *port, ULONGLONG owed);
  // Notes the bytes owed now; true when the loop must give up.
  bool Expired(ULONGLONG owed);

private:
  ULONGLONG owed_;
  ULONGLONG lastProgress_;
  ULONGLONG limit_;
};

BOOL OpenUnderlyingPort(PortState *port, LPWSTR portName);
BOOL StartUnderlyingDoc(PortState *port, LPWSTR printerName, DWORD jobId, DWORD level, LPBYTE docInfo);
BOOL EndUnderlyingDoc(PortState *port);
BOOL ReadUnderlyingPort(PortState *port, LPBYTE buffer, DWORD count, LPDWORD read);
BOOL CloseUnderlyingPort(PortState *port);

void QueryPortTimeouts(PortState *port, LPCWSTR printerName, DWORD *read, DWORD *write);
void ApplyPortTimeouts(PortState *port, DWORD read, DWORD write);
BOOL NegotiateParallelMode(PortState *port, WORD capabilityMask);
// A DWORD value of the printer's driver data; false when it cannot be read.
bool ReadPrinterDriverValue(LPCWSTR printerName, LPCWSTR valueName, DWORD *value);

} // namespace qxlmon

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

// Writes through the port monitor until all bytes are taken, 10 seconds
// pass without progress, or the job's retry limit has passed since the port
// began refusing. *written holds the bytes taken; the result is TRUE when
// all went, or some went before the stall; otherwise the port monitor's last
// result.
BOOL WriteToPort(PortState *port, const BYTE *bytes, DWORD count, DWORD *written);
// The same for the UEL behind a job cut off: it has its own 10 seconds,
// whatever the job's retry limit.
BOOL WriteAfterCut(PortState *port, const BYTE *bytes, DWORD count, DWORD *written);

// Whether the port has been refusing the job's bytes for the job's retry
// limit: the printer's transmission-retry time, after which the spooler also
// gives up the job (never less than the port's write time-out). The wait
// counts from the later of the last byte taken and the first write the port
// took nothing of since it last took all it was offered, so a pause with
// nothing to send does not count. Loops that offer the port bytes nobody
// offers the monitor again end there.
bool RetryLimitPassed(const PortState *port);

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

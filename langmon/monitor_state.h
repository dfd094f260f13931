// Records of the language monitor: one PortState per open port (its address
// is the handle the spooler holds), one PortJob per job started on a port,
// the collected output of a job's header and the process-wide port list.
#pragma once
#include "winapi.h"
#include "jobinfo_api.h"

namespace qxlmon {

inline constexpr DWORD kPortMagic = 0x4F4A;
inline constexpr DWORD kPortBusy = 0x1;

// Parse flags of a job: neither set means the job is in its body.
inline constexpr DWORD kParsing = 0x10000;      // no header line handled yet
inline constexpr DWORD kHeaderSeen = 0x10000000; // header lines handled, header not ended

inline constexpr DWORD kOutputInitialSize = 10000;
inline constexpr DWORD kCarryInitialSize = 10240;

// Output collected while a job's header is parsed; written to the port in
// one piece when the header ends.
struct OutputBuffer {
  BYTE *data;
  DWORD capacity;
  DWORD length;
};

bool OutputInit(OutputBuffer &out);
void OutputFree(OutputBuffer &out);
// Appends n bytes, growing the capacity to a multiple of itself that holds
// them; false (nothing appended) when that size cannot be had.
bool OutputAppend(OutputBuffer &out, const void *bytes, size_t n);
// Drops the last n bytes (n <= length), zero-filling them.
void OutputTruncate(OutputBuffer &out, DWORD n);
// The capacity an append of n bytes needs (the current capacity when they
// fit); 0 when it is beyond 32 bits.
size_t OutputGrownCapacity(const OutputBuffer &out, size_t n);

struct DeflateState;

struct PortJob {
  PortJob *next;
  LPWSTR printerName; // stored behind the record, in the same block
  HANDLE printer;
  DWORD jobId;
  DWORD level;
  JOB_INFO_2A *jobRecord; // none when the job could not be read
  DWORD written;          // bytes of the collected output that reached the port
  OutputBuffer output;
  DWORD spoolAllMark;
  DWORD spoolAllFlag;
  DWORD parseFlags;
  HGLOBAL carry; // unfinished tail of the data while the header is parsed
  DWORD carryCapacity;
  DWORD carryLength;
  DWORD owedPayload; // resource-write payload bytes still to copy
  JobAccountRecord account;
  DeflateState *deflate;
};

struct PortState {
  DWORD magic;
  PortState *next;
  LPWSTR portName;
  LPSTR portNameAnsi;
  DWORD flags;
  PortJob *jobs; // newest (current) first
  HANDLE portHandle;
  MONITOR portMonitor;
  DWORD writeTimeout;
  DWORD readTimeout;
  DWORD retrySeconds; // the printer's transmission-retry time, found at each StartDocPort
  ULONGLONG lastTaken; // tick of the last byte the port took for the job (the job's start before one)
  ULONGLONG refusedSince; // tick of the first write the port took nothing of since it last took all it was offered (0: none)
  OSVERSIONINFOW osVersion;
  HMODULE accountingLibrary;
  PFN_ReadJobAccountID readJobAccountId;
  HMODULE jobInfoLibrary;
  PFN_GetJobInfoCmd getJobInfoCmd;
  DWORD transferMode;
  DWORD transStartWait;
  DWORD softEcp;
  PARCLASS_NEGOTIATION_MASK defaultModes;
  PARCLASS_NEGOTIATION_MASK currentModes;
  PARCLASS_NEGOTIATION_MASK startModes;
};

// The lock of the port list and of every port's job list.
void LockPorts();
void UnlockPorts();
// The port whose handle this is, when it is open in this monitor.
PortState *FindOpenPort(HANDLE handle);

// Whether the port is a parallel port ("LPT...").
bool IsParallelPort(const PortState &port);

// Heap helpers: zero-filled blocks of the process heap.
void *HeapZeroAlloc(size_t n);
void HeapRelease(void *p);

} // namespace qxlmon

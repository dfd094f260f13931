// A language monitor for the spooler tests: it takes at most a set number
// of bytes per WritePort, hands them to the port monitor, logs every entry,
// can delete its job after some writes, wait before one (as a monitor
// whose source is slow has nothing to send) or run a test's step before one,
// and ejects the last page at the end of each job as a real monitor does.
#include "winapi.h"
#include <string>

namespace {

// Zero means no limit here and no deletion in g_deleteAfter.
DWORD g_bytesPerCall = 0;
DWORD g_deleteAfter = 0;
// Writes are counted from 1, so a position of 0 never matches and switches the pause or the hook
// off.
DWORD g_pauseAt = 0, g_pauseMs = 0;
DWORD g_hookAt = 0;
void (*g_hook)(void *) = nullptr;
void *g_hookContext = nullptr;
std::string g_log;

// One open port: LmOpenPortEx creates it and hands it out as the port handle, and LmClosePort
// deletes it. It pairs a copy of the port monitor's function table with that monitor's own handle,
// which every forwarded call must be given.
struct Port {
  MONITOR pm{};
  HANDLE inner = nullptr;
  std::u16string name, printer;
  DWORD job = 0;
  DWORD writes = 0;
};

// A null string gives an empty one, and a character outside ASCII becomes a question mark.
std::string Narrow(LPCWSTR s) {
  std::string out;
  for (; s && *s; ++s) out += char(*s < 128 ? *s : '?');
  return out;
}

void Log(const std::string &line) { g_log += line + "\n"; }

// The caller must close the handle. The printer name is set by LmStartDocPort, so this is of use
// only after a job has started.
HANDLE OpenJobPrinter(Port *p) {
  HANDLE h = nullptr;
  return OpenPrinterW(p->printer.data(), &h, nullptr) ? h : nullptr;
}

BOOL WINAPI LmOpenPortEx(LPWSTR pPortName, LPWSTR pPrinterName, PHANDLE pHandle, MONITOR *pMonitor) {
  if (!pMonitor || !pMonitor->pfnOpenPort || !pMonitor->pfnWritePort) {
    SetLastError(ERROR_INVALID_PRINT_MONITOR);
    return FALSE;
  }
  auto *p = new Port();
  p->pm = *pMonitor;
  p->name = pPortName;
  Log("OpenPortEx " + Narrow(pPortName) + " " + Narrow(pPrinterName));
  if (!p->pm.pfnOpenPort(pPortName, &p->inner)) {
    // The error is saved before the cleanup, which could overwrite it, and then set again for the
    // caller.
    DWORD e = GetLastError();
    delete p;
    SetLastError(e);
    return FALSE;
  }
  *pHandle = p;
  return TRUE;
}

BOOL WINAPI LmStartDocPort(HANDLE hPort, LPWSTR pPrinterName, DWORD JobId, DWORD Level, LPBYTE pDocInfo) {
  auto *p = static_cast<Port *>(hPort);
  p->printer = pPrinterName;
  p->job = JobId;
  // Counting restarts with each job, so the configured positions refer to writes within one job.
  p->writes = 0;
  Log("StartDocPort " + std::to_string(JobId));
  // The search is held to position 0, which makes it a test for a name that starts with LPT.
  if (p->name.rfind(TEXT("LPT"), 0) == 0 && p->pm.pfnGetPrinterDataFromPort) {
    WORD caps = 0, zero = 0;
    DWORD got = 0;
    // The lengths are in bytes although the pointers are typed as strings: 2 is the size of one
    // WORD.
    if (p->pm.pfnGetPrinterDataFromPort(p->inner, IOCTL_PAR_GET_DEVICE_CAPS, nullptr, reinterpret_cast<LPWSTR>(&zero), 2,
                                        reinterpret_cast<LPWSTR>(&caps), 2, &got)) {
      Log("caps " + std::to_string(caps));
      PARCLASS_NEGOTIATION_MASK m{};
      // ECP is asked for only when the port reports it. Otherwise the mask stays zero, and the
      // negotiation call is still made.
      if (caps & ECP_HW_IRQ) m = {ECP_HW_IRQ, ECP_HW_IRQ};
      PARCLASS_NEGOTIATION_MASK out{};
      p->pm.pfnGetPrinterDataFromPort(p->inner, IOCTL_IEEE1284_NEGOTIATE, nullptr, reinterpret_cast<LPWSTR>(&m), 4,
                                      reinterpret_cast<LPWSTR>(&out), 4, &got);
    }
    if (p->pm.pfnSetPortTimeOuts) {
      // The constants allow 200 ms for a read and 1000 ms for a write, with nothing added per
      // byte.
      COMMTIMEOUTS t{0xFFFFFFFF, 0, 200, 0, 1000};
      p->pm.pfnSetPortTimeOuts(p->inner, &t, 0);
    }
  }
  if (p->pm.pfnStartDocPort(p->inner, pPrinterName, JobId, Level, pDocInfo)) return TRUE;
  DWORD e = GetLastError();
  Log("StartDocPort failed " + std::to_string(e));
  SetLastError(e);
  return FALSE;
}

// Passes on one portion and reports its size, leaving the rest to the caller. With a limit of 100,
// a buffer of 250 bytes is taken as 100, and the other 150 must come in later calls.
BOOL WINAPI LmWritePort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten) {
  auto *p = static_cast<Port *>(hPort);
  const DWORD call = ++p->writes;
  // When both name the same write, the pause comes before the hook, and both come before any byte
  // is passed on.
  if (call == g_pauseAt) Sleep(g_pauseMs);
  if (call == g_hookAt && g_hook) g_hook(g_hookContext);
  DWORD n = g_bytesPerCall && g_bytesPerCall < cbBuf ? g_bytesPerCall : cbBuf;
  DWORD done = 0;
  // The port monitor may take less than it is offered, so the remainder is offered again. A failed
  // call that still took bytes counts as progress, while a failure with none ends the loop. The
  // cap of 1000 tries stops a port that keeps succeeding with zero bytes from holding the loop
  // forever.
  for (int tries = 0; done < n && tries < 1000; ++tries) {
    DWORD w = 0;
    if (!p->pm.pfnWritePort(p->inner, pBuffer + done, n - done, &w) && !w) break;
    done += w;
  }
  *pcbWritten = done;
  Log("WritePort " + std::to_string(cbBuf) + " took " + std::to_string(done));
  // The deletion comes after the bytes were handed down, so the chosen write itself still reaches
  // the port monitor.
  if (g_deleteAfter && call == g_deleteAfter) {
    if (HANDLE h = OpenJobPrinter(p)) {
      SetJobW(h, p->job, 0, nullptr, JOB_CONTROL_DELETE);
      ClosePrinter(h);
    }
  }
  return done ? TRUE : FALSE;
}

BOOL WINAPI LmReadPort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbRead) {
  auto *p = static_cast<Port *>(hPort);
  return p->pm.pfnReadPort ? p->pm.pfnReadPort(p->inner, pBuffer, cbBuffer, pcbRead) : FALSE;
}

BOOL WINAPI LmEndDocPort(HANDLE hPort) {
  auto *p = static_cast<Port *>(hPort);
  BOOL r = p->pm.pfnEndDocPort(p->inner);
  if (HANDLE h = OpenJobPrinter(p)) {
    BYTE buf[1024];
    DWORD need = 0;
    // The status is read before the job is told that its last page is out, so the log shows the
    // state before that step.
    if (GetJobW(h, p->job, 1, buf, sizeof buf, &need))
      Log("EndDocPort status " + std::to_string(reinterpret_cast<JOB_INFO_1W *>(buf)->Status));
    SetJobW(h, p->job, 0, nullptr, JOB_CONTROL_LAST_PAGE_EJECTED);
    ClosePrinter(h);
  }
  return r;
}

BOOL WINAPI LmClosePort(HANDLE hPort) {
  auto *p = static_cast<Port *>(hPort);
  Log("ClosePort");
  if (p->pm.pfnClosePort) p->pm.pfnClosePort(p->inner);
  delete p;
  return TRUE;
}

MONITOREX MakeTable() {
  MONITOREX m{};
  // The size is that of the inner MONITOR, not of the whole MONITOREX. Entries not set below stay
  // null.
  m.dwMonitorSize = sizeof(MONITOR);
  m.Monitor.pfnOpenPortEx = LmOpenPortEx;
  m.Monitor.pfnStartDocPort = LmStartDocPort;
  m.Monitor.pfnWritePort = LmWritePort;
  m.Monitor.pfnReadPort = LmReadPort;
  m.Monitor.pfnEndDocPort = LmEndDocPort;
  m.Monitor.pfnClosePort = LmClosePort;
  return m;
}
// The table has static storage because InitializePrintMonitor returns its address, which must
// outlive the call.
MONITOREX g_table = MakeTable();

} // namespace

extern "C" DECLSPEC_EXPORT LPMONITOREX WINAPI InitializePrintMonitor(LPWSTR pRegistryRoot) {
  if (!pRegistryRoot || !*pRegistryRoot) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Log("Init " + Narrow(pRegistryRoot));
  return &g_table;
}

// This also clears the pause, the hook and the log, so TestLmonPause and TestLmonBeforeWrite must
// be called after it.
extern "C" DECLSPEC_EXPORT void TestLmonConfigure(DWORD bytesPerCall, DWORD deleteAfterWrites) {
  g_bytesPerCall = bytesPerCall;
  g_deleteAfter = deleteAfterWrites;
  g_pauseAt = g_pauseMs = 0;
  g_hookAt = 0;
  g_hook = nullptr;
  g_log.clear();
}

// The job's atWrite-th WritePort first waits ms milliseconds.
extern "C" DECLSPEC_EXPORT void TestLmonPause(DWORD atWrite, DWORD ms) {
  g_pauseAt = atWrite;
  g_pauseMs = ms;
}

// The job's atWrite-th WritePort first runs hook(context), the test's own
// step while the play is under way.
extern "C" DECLSPEC_EXPORT void TestLmonBeforeWrite(DWORD atWrite, void (*hook)(void *), void *context) {
  g_hookAt = atWrite;
  g_hook = hook;
  g_hookContext = context;
}

// Returns the size needed with the terminator and leaves the buffer alone when it is null or too
// small. A log of only "ClosePort" and its newline needs 11.
extern "C" DECLSPEC_EXPORT DWORD TestLmonLog(char *buffer, DWORD cch) {
  DWORD need = DWORD(g_log.size() + 1);
  if (buffer && cch >= need) g_log.copy(buffer, g_log.size()), buffer[g_log.size()] = '\0';
  return need;
}

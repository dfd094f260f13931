// Per-job helpers shared by the entries: freeing a job, the job libraries,
// the carry buffer and writing what a job has collected.
#pragma once
#include "monitor_state.h"

namespace qxlmon {

// Outcome of one pass over body bytes in WritePort.
struct BodyPass {
  DWORD taken;
  bool stop;   // the WritePort call ends here
  bool failed; // the port reported failure
};

void FreeJob(PortJob *job);
// The spooler has stopped the job: its status says it is being deleted
// (also when the spooler gave up offering its bytes), or the job is gone. A
// job shown in error is still offered again and goes on.
bool JobDeleting(PortJob *job);
// Loads the job-information and job-accounting libraries for the printer
// of a job; a missing library or entry leaves that feature off.
void LoadJobLibraries(PortState *port, HANDLE printer);
void FreeJobLibraries(PortState *port);

// Appends to the carry buffer, growing it; false when it cannot grow.
bool CarryAppend(PortJob *job, const BYTE *bytes, size_t n);

// Writes the collected output from the written count on; false when the
// port took nothing more within the write time limit.
bool WritePendingOutput(PortState *port, PortJob *job);

} // namespace qxlmon

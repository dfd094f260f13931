// Per-job helpers shared by the entries: freeing a job, the job libraries,
// the carry buffer and writing what a job has collected.
#pragma once
#include "monitor_state.h"

namespace qxlmon {

void FreeJob(PortJob *job);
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

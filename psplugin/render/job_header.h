// The injections at the stream's start and end: the PJL job header and the
// PJL job end, written through the core's spool writes.
#pragma once
#include "render_device.h"

namespace psrender {

// The UEL that opens and closes PJL.
inline constexpr std::string_view kUel = "\x1b%-12345X";

// The plug-in's injection at a point of the core's stream; TRUE on success
// (points it does not use: nothing written, TRUE).
BOOL Inject(PDEVOBJ dev, DWORD point, IPrintOemDriverPS *driver);
// The PJL job header at the stream's start.
BOOL WriteJobHeader(PDEVOBJ dev, IPrintOemDriverPS *driver);
// Copies the driver-folder file named by key in [DependentFiles] of the
// plug-in INI into the stream, 1024 bytes at a time. Only a plain file name
// is used; FALSE when there is none, the file cannot be read whole or a
// write is short.
BOOL CopyDependentFile(PDEVOBJ dev, IPrintOemDriverPS *driver, LPCWSTR key);

// The job-name dialog (template 103) over the job's section; returns when
// a name was confirmed.
void AskJobName(OemPrivateDevMode &dm);

} // namespace psrender

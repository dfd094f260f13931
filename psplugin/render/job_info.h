// The job's information for the PJL header: the plug-in's data files, the
// job strings gathered at the first DrvStartDoc, and the job-information
// library's lines written at the stream start.
#pragma once
#include "render_device.h"

namespace psrender {

// Finds the plug-in INI and the capability file among the driver's
// dependent files into the device data; TRUE when either kind was seen.
BOOL FindDataFiles(PDEVOBJ dev, RenderDevice &d);
// Empties the job strings and gathers them for the job.
void GatherJobStrings(RenderDevice &d, HANDLE printer, DWORD jobId);
// Both, as the job's first DrvStartDoc does them: without data files the
// strings stay empty.
void GatherJob(PDEVOBJ dev, RenderDevice &d, DWORD jobId);
// Makes 8-bit text of the system code page safe inside a quoted PJL value:
// a double quote becomes a blank, the text ends at the first control
// character other than TAB, a lead byte without its trail byte is dropped.
void MakePjlSafe(std::string &text);
// Pages per sheet for the NupCode of the private section.
INT MultiPageFor(BYTE nupCode);
// The job-information library's lines for the job; TRUE unless writing
// them failed or memory ran out for the library's path, its load or its lines
// (the job then fails as after a lost write, with ERROR_NOT_ENOUGH_MEMORY);
// no library: nothing written, TRUE.
BOOL WriteJobInformation(PDEVOBJ dev, IPrintOemDriverPS *driver);

} // namespace psrender

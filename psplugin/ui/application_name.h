// The application-name hand-off on the application's side: the sender and
// the plug-in's document events.
#pragma once
#include "winapi.h"
#include <string>

namespace psui {

// The command line of the helper program: "0", the name and the pipe name,
// each argument quoted so that the program receives it whole.
std::basic_string<WCHAR> HelperCommandLine(const std::basic_string<WCHAR> &name, const std::basic_string<WCHAR> &pipe);
// Hands the printing application's name to the rendering side of the job.
// The local route keeps the job's objects until the job has been printed or
// has left the queue (looked at when the process sends the next name).
// False, with nothing sent, when memory ran out for loading the
// job-information library or for its naming the application.
bool SendApplicationName(HANDLE printer, DWORD jobId);
// Closes every object the local route keeps, whatever its job's state.
void CloseHandoffObjects();
// The plug-in's DocumentEvent.
HRESULT HandleDocumentEvent(HANDLE printer, INT esc, ULONG cbIn, PVOID in, ULONG cbOut, PVOID out, INT *result);

} // namespace psui

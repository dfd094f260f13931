// The library's exports, by their plain names.
#include "winapi.h"
#include "qx_system.h"

#include <new>

#include "access_control.h"
#include "builder.h"
#include "printing_application.h"
#include "jobinfo_api.h"

QX_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

QX_EXPORT DWORD GetJobInfoCmd(INT type, JobInfoParam *request, char *text, DWORD *textLength) {
  if (!request || !textLength) return JIR_NULL_ARGUMENT;
  // Type 4 is refused here; its record is meant for GetJobInfoAccessCtrlCmd.
  if (type < JOBINFO_TYPE_JOB || type > JOBINFO_TYPE_TEXTS_APP) return JIR_BAD_TYPE;
  try {
    // The empty outputs ask for the text alone: no account id is handed back and writing is not
    // refused.
    return qxji::BuildJobInfo(type, request, text, textLength, {});
  } catch (const std::bad_alloc &) {
    SetLastError(0);
    return JIR_NO_MEMORY;
  }
}

// Passes its arguments on unchecked, so AccessControlCmd has to deal with null pointers and bad
// types itself.
QX_EXPORT DWORD GetJobInfoAccessCtrlCmd(INT type, JobInfoParam *request, char *text, DWORD *textLength,
                                        char *command, DWORD *commandLength) {
  try {
    return qxji::AccessControlCmd(type, request, text, textLength, command, commandLength);
  } catch (const std::bad_alloc &) {
    SetLastError(0);
    return JIR_NO_MEMORY;
  }
}

QX_EXPORT DWORD GetPrintingApplication(INT flag, char *info, DWORD *size) {
  try {
    return qxji::PrintingApplication(flag, info, size);
  } catch (const std::bad_alloc &) {
    // Unlike the other two exports, this one leaves the last error as it is.
    return JIR_NO_MEMORY;
  }
}

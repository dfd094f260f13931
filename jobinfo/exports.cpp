// The library's exports, by their plain names.
#include "winapi.h"

#include <new>

#include "builder.h"
#include "jobinfo_api.h"

QX_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

QX_EXPORT DWORD GetJobInfoCmd(INT type, JobInfoParam *request, char *text, DWORD *textLength) {
  if (!request || !textLength) return JIR_NULL_ARGUMENT;
  if (type < JOBINFO_TYPE_JOB || type > JOBINFO_TYPE_TEXTS_APP) return JIR_BAD_TYPE;
  try {
    return qxji::BuildJobInfo(type, request, text, textLength, {});
  } catch (const std::bad_alloc &) {
    SetLastError(0);
    return JIR_NO_MEMORY;
  }
}

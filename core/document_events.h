// The document events of QXPT_UI (the body of DrvDocumentEvent): the
// settings of each printer device context, the document's name and job
// parameters, the job's information at its first page and the page-end marks.
#pragma once
#include "document_records.h"
#include "library.h"
#include "system_modules.h"

namespace qxpt {

// 1, or -1 when the event fails: the document aborted at its first page, or
// memory ran out where the device context's settings, the document's name
// or the job's information were being made (last error
// ERROR_NOT_ENOUGH_MEMORY; the call that needed them fails).
int DocumentEventBody(HANDLE hPrinter, HDC hdc, int iEsc, ULONG cbIn, PVOID pvIn, ULONG cbOut, PVOID pvOut);

// What one event call works with.
struct EventContext {
  HANDLE printer;
  HDC hdc;
  DocumentRecord *record;
  PRINTER_INFO_2W *info;
  WCHAR model[32];   // the driver's name
  SHORT stamps[6];   // current data-file versions
  bool noMemory = false;  // a step ran out of memory: the event fails
};

// The page-start work: the job's information at the first page of a
// document, the substitution table after a reset, the print-to-file path.
int PageStartWork(EventContext &ctx);

// Whether the process can show dialogs (not a service such as the spooler).
bool IsInteractiveProcess();
// ExtEscape with a payload of its own size.
int SendEscape(HDC hdc, int code, int size, const void *data);
// A file named by the capability file, loaded by its full path; null when
// the key, the file or the library is missing, or when memory ran out on the
// way (OutOfMemory() tells).
HMODULE LoadCapLibrary(HANDLE printer, LPCWSTR model, int (*path)(HANDLE, LPCWSTR, LPWSTR, int));
// An export of a module, as its function type.
template <class Fn> Fn Export(HMODULE module, const char *name) {
  return module ? reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(module, name))) : nullptr;
}
// JOB_INFO_1 or 2 of a job in a global block (GlobalFree), or null
// (OutOfMemory() tells a block that could not be had).
void *ReadJob(HANDLE printer, DWORD jobId, DWORD level);

} // namespace qxpt

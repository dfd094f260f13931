// What the first page of a document fetches for the page-end stamp: the
// job's protection block from the watermark-protection library, and the
// job-information stamp text (user, document, date and time of submission).
#include <string>
#include "capfile.h"
#include "document_events.h"
#include "print_time.h"

namespace qxpt {

namespace {

// The library's size-then-fill protocol: ask(buffer, size, &needed). A block
// the library says is smaller than the record is not trusted.
template <class Fn, class Ask>
ProtectInfo *QueryProtectInfo(HANDLE printer, LPCWSTR model, const char *entry, UINT allocFlags, Ask ask) {
  HMODULE library = LoadCapLibrary(printer, model, GetJobInfoWmkDllPath);
  bool noMemory = !library && OutOfMemory();
  ProtectInfo *block = nullptr;
  if (Fn fn = Export<Fn>(library, entry)) {
    DWORD needed = 0;
    ask(fn, nullptr, 0, &needed);
    if (needed >= sizeof(ProtectInfo)) {
      block = static_cast<ProtectInfo *>(GlobalAlloc(allocFlags, needed));
      noMemory = !block;
      DWORD again = 0;
      if (block && !ask(fn, reinterpret_cast<BYTE *>(block), needed, &again)) {
        GlobalFree(block);
        block = nullptr;
      }
    }
  }
  if (library) FreeLibrary(library);
  if (noMemory) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return block;
}

} // namespace

ProtectInfo *GetProtectInfoForJob(HANDLE printer, LPCWSTR modelName, DWORD jobId, WORD flags) {
  DWORD mode = 0;
  if (flags & 2) {
    if (!(flags & 1)) return nullptr;
    mode = 2;
  }
  return QueryProtectInfo<PFN_JobInfoWMK_GetProtecInfoW>(
      printer, modelName, "JobInfoWMK_GetProtecInfoW", GMEM_FIXED,
      [&](PFN_JobInfoWMK_GetProtecInfoW fn, BYTE *buffer, DWORD size, DWORD *needed) {
        return fn(printer, jobId, mode, buffer, size, needed);
      });
}

ProtectInfo *GetProtectInfoForJobInfo(HANDLE printer, LPCWSTR modelName, LPCWSTR printerName, JOB_INFO_1W *job) {
  return QueryProtectInfo<PFN_JobInfoWMK_GetProtecInfo2W>(
      printer, modelName, "JobInfoWMK_GetProtecInfo2W", GPTR,
      [&](PFN_JobInfoWMK_GetProtecInfo2W fn, BYTE *buffer, DWORD size, DWORD *needed) {
        return fn(job, printerName, 0, buffer, size, needed);
      });
}

void BuildJobInfoStampText(const JOB_INFO_1W *job, LPWSTR out, WORD flags) {
  constexpr size_t kMost = 63;
  if (!out) return;
  out[0] = 0;
  if (!job) return;
  SYSTEMTIME local{};
  if (!SystemTimeToTzSpecificLocalTime(nullptr, &job->Submitted, &local)) local = job->Submitted;
  std::basic_string<WCHAR> text;
  WCHAR part[32];
  if (flags & 1) {
    if (job->pUserName) text += job->pUserName;
    text += TEXT(' ');
  }
  if (flags & 2) {
    if (job->pDocument) text += job->pDocument;
    text += TEXT(' ');
  }
  if (flags & 4) {
    wsprintfW(part, TEXT("%04d/%02d/%02d "), local.wYear, local.wMonth, local.wDay);
    text += part;
  }
  if (flags & 8) {
    wsprintfW(part, TEXT("%02d:%02d:%02d "), local.wHour, local.wMinute, local.wSecond);
    text += part;
  }
  size_t n = text.size() < kMost ? text.size() : kMost;
  text.copy(out, n);
  if (n && out[n - 1] == TEXT(' ')) --n;
  out[n] = 0;
}

} // namespace qxpt

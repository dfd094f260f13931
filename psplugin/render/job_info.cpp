// Job strings and the job-information lines of the PJL header.
#include "job_info.h"
#include "driver_files.h"
#include "handoff.h"
#include "jobinfo_api.h"
#include "system_modules.h"
#include <vector>

namespace psrender {
namespace {

// Collects the strings that describe a print job and later turns them into lines for the PJL
// header. GatherJob locates the data files and fills the device's job strings; WriteJobInformation
// reads them at the stream's start, so gathering has to come first. The lines themselves come from
// a library named in the capability file, loaded for one call and released again. Without a
// library name nothing is written and the job goes on, while running out of memory marks the
// device's job as failed.
constexpr size_t kDocumentBytes = 80;
constexpr size_t kPathChars = 64;
constexpr DWORD kLibraryChars = 128;
constexpr size_t kApplicationBytes = 60;  // with its zero, 61

// The limit counts UTF-16 units, and twice as many bytes are allowed for the result: 64 units may
// become 128 bytes, so double-byte text is not cut a second time.
std::string FirstChars(LPCWSTR text, size_t chars) {
  if (!text) return {};
  String s(text);
  if (s.size() > chars) s.resize(chars);
  return ToSystemCodePage(s, s.size() * 2);
}

// The job-information lines could not be had for lack of memory: the job
// fails as after a lost write; it does not go out without them.
BOOL NoMemoryForLines(RenderDevice &d) {
  d.writeFailed = TRUE;
  d.writeError = ERROR_NOT_ENOUGH_MEMORY;
  // The device fields make later writes fail; the last error serves the current call, since
  // Command reports it to the core.
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return FALSE;
}

} // namespace

BOOL FindDataFiles(PDEVOBJ dev, RenderDevice &d) {
  return dev ? psfiles::FindDataFiles(dev->hPrinter, d.pluginIni, d.capabilityFile) : FALSE;
}

void MakePjlSafe(std::string &text) {
  size_t i = 0;
  while (i < text.size()) {
    // Taken as unsigned: with a signed char, bytes from 0x80 up would be negative and pass for
    // control characters.
    BYTE b = BYTE(text[i]);
    if (IsDBCSLeadByteEx(CP_ACP, b)) {
      if (i + 1 >= text.size() || !text[i + 1]) break;  // no trail byte
      // Both bytes are stepped over, so a trail byte is not tested as a quote or control
      // character.
      i += 2;
      continue;
    }
    if ((b < 0x20 && b != '\t') || b == 0x7F) break;
    if (b == '"') text[i] = ' ';
    ++i;
  }
  text.resize(i);
}

void GatherJobStrings(RenderDevice &d, HANDLE printer, DWORD jobId) {
  // Cleared first, so an early return below cannot leave strings of an earlier job.
  d.job = JobStrings{};
  d.job.jobId = jobId;
  DWORD need = 0;
  GetPrinterW(printer, 2, nullptr, 0, &need);
  if (!need) return;
  std::vector<BYTE> pi(need);
  if (!GetPrinterW(printer, 2, pi.data(), need, &need)) return;
  const auto *info = reinterpret_cast<const PRINTER_INFO_2W *>(pi.data());
  WCHAR library[kLibraryChars + 1] = {};
  psfiles::GetCapabilityString(printer, d.capabilityFile, TEXT("JobInfoDll"), library, kLibraryChars + 1);
  d.job.jobInfoLibrary = library;
  d.job.printerName = FirstChars(info->pPrinterName, kPathChars);
  d.job.capabilityPath = FirstChars(d.capabilityFile.c_str(), kPathChars);
  need = 0;
  GetJobW(printer, jobId, 2, nullptr, 0, &need);
  if (!need) return;
  std::vector<BYTE> job(need);
  if (!GetJobW(printer, jobId, 2, job.data(), need, &need)) return;
  const auto *ji = reinterpret_cast<const JOB_INFO_2W *>(job.data());
  if (!ji->pDocument) return;
  // The cut to 80 bytes comes first; MakePjlSafe only replaces or shortens, so the limit still
  // holds.
  d.job.documentName = ToSystemCodePage(ji->pDocument, kDocumentBytes);
  MakePjlSafe(d.job.documentName);
}

void GatherJob(PDEVOBJ dev, RenderDevice &d, DWORD jobId) {
  if (dev && FindDataFiles(dev, d)) {
    GatherJobStrings(d, dev->hPrinter, jobId);
  } else {
    d.job = JobStrings{};
    d.job.jobId = jobId;
  }
}

INT MultiPageFor(BYTE nupCode) {
  // Code 3 gives 6 pages; codes 1 and 6 both give 2; codes from 7 up count as 1.
  static const INT kPages[7] = {1, 2, 4, 6, 9, 16, 2};
  return nupCode < 7 ? kPages[nupCode] : 1;
}

BOOL WriteJobInformation(PDEVOBJ dev, IPrintOemDriverPS *driver) {
  RenderDevice *d = DeviceOf(dev);
  if (!d || d->job.jobInfoLibrary.empty()) return TRUE;
  WCHAR path[MAX_PATH] = {};
  DWORD size = sizeof path;
  HMODULE library = nullptr;
  SetLastError(ERROR_SUCCESS);
  if (psfiles::BuildDriverFilePath(path, &size, d->job.jobInfoLibrary.c_str())) library = LoadLibraryW(path);
  // Memory that ran out for the library's path or its load fails the job.
  if (!library) return qxpt::OutOfMemory() ? NoMemoryForLines(*d) : TRUE;
  BOOL ok = TRUE;
  bool noMemory = false;
  std::string application = ToSystemCodePage(psappinfo::ReceiveApplicationName(dev->hPrinter, d->job.jobId),
                                             kApplicationBytes);
  auto getJobInfo = reinterpret_cast<PFN_GetJobInfoCmd>(reinterpret_cast<void *>(GetProcAddress(library, "GetJobInfoCmd")));
  if (getJobInfo) {
    JobInfoParam request{};
    // The request holds bare pointers, so the job strings and application must live unchanged
    // through both calls.
    request.Type2.PrinterName = d->job.printerName.c_str();
    request.Type2.CapabilityFilePath = d->job.capabilityPath.c_str();
    request.Type2.JobId = d->job.jobId;
    request.Type2.MultiPage = MultiPageFor(PrivateSection(dev).NupCode);
    request.Type2.ApplicationName = application.c_str();
    request.Type2.Flags = 0;
    DWORD length = 0;
    // The first call passes no buffer and only learns the length; the second fills the text.
    DWORD answer = getJobInfo(JOBINFO_TYPE_JOB_APP, &request, nullptr, &length);
    if (answer == JIR_MORE_DATA && length) {
      std::vector<char> text(length, 0);
      answer = getJobInfo(JOBINFO_TYPE_JOB_APP, &request, text.data(), &length);
      if (answer == JIR_OK) {
        // The forced zero keeps the string_view below inside the buffer.
        text.back() = 0;
        ok = WriteSpool(driver, dev, std::string_view(text.data()));
      }
    }
    noMemory = answer == JIR_NO_MEMORY;
  }
  FreeLibrary(library);
  return noMemory ? NoMemoryForLines(*d) : ok;
}

} // namespace psrender

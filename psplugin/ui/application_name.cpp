#include "application_name.h"
#include "handoff.h"
#include "jobinfo_api.h"
#include "plugin_files.h"
#include "printoem.h"
#include "system_modules.h"
#include <cstring>
#include <mutex>
#include <vector>

namespace psui {

using psappinfo::String;

namespace {

// Quotes one argument by the command-line rules: backslashes double before a
// quote or the closing quote, quotes are escaped.
String Quote(const String &arg) {
  String out = TEXT("\"");
  size_t slashes = 0;
  for (WCHAR c : arg) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    out.append(c == '"' ? slashes * 2 + 1 : slashes, '\\');
    slashes = 0;
    out.push_back(c);
  }
  out.append(slashes * 2, '\\');
  return out + TEXT("\"");
}

// The name from the job-information library: the description, else the
// module name; empty without the library. False when memory ran out for
// loading the library or for its answer.
bool ApplicationName(HANDLE printer, String &name) {
  name.clear();
  String ini;
  if (CapabilityFile().empty()) FindPluginFiles(printer, ini);
  WCHAR dll[MAX_PATH] = {}, path[MAX_PATH] = {};
  if (!GetCapabilityString(printer, TEXT("JobInfoDLL"), dll, MAX_PATH) || !dll[0]) return true;
  DWORD size = sizeof path;
  if (!BuildDriverFilePath(path, &size, dll)) return true;
  HMODULE lib = LoadLibraryW(path);
  if (!lib) return !qxpt::OutOfMemory();
  auto get = reinterpret_cast<PFN_GetPrintingApplication>(
      reinterpret_cast<void *>(GetProcAddress(lib, "GetPrintingApplication")));
  PrintingApplicationInfo info{};
  DWORD infoSize = sizeof info;
  const DWORD answer = get ? get(0, reinterpret_cast<char *>(&info), &infoSize) : JIR_OK;
  if (get && answer == JIR_OK) {
    const char *field = info.Description[0] ? info.Description : info.Module;
    size_t len = strnlen(field, PRINTING_APP_FIELD);
    WCHAR wide[psappinfo::kNameChars + 1] = {};
    int n = MultiByteToWideChar(CP_ACP, 0, field, int(len), wide, psappinfo::kNameChars);
    name.assign(wide, n > 0 ? size_t(n) : 0);
  }
  FreeLibrary(lib);
  return answer != JIR_NO_MEMORY;
}

// What the local route keeps of a job: its objects, held until the job has
// been rendered (it has left the queue or is printed), so that a job
// despooled later still finds its name and a process that prints all day
// holds the objects of its waiting jobs only. While any are held, the
// module holds a reference to itself, so that its unloading between
// documents does not lose them.
struct KeptJob {
  String printer;
  String key;
  DWORD jobId;
  HANDLE mutex, mapping;
};

struct Keeper {
  std::mutex lock;
  std::vector<KeptJob> jobs;
  HMODULE self = nullptr;
};

Keeper &Kept() {
  static Keeper keeper;
  return keeper;
}

void Release(KeptJob &job) {
  CloseHandle(job.mutex);
  CloseHandle(job.mapping);
}

// After the list changed: the module's reference to itself follows whether
// anything is kept. The caller's own reference keeps the module loaded
// while it lets go of this one.
void HoldModuleLocked(Keeper &k) {
  if (!k.jobs.empty() && !k.self) {
    static const char kInThisModule = 0;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&kInThisModule), &k.self))
      k.self = nullptr;
  } else if (k.jobs.empty() && k.self) {
    FreeLibrary(k.self);
    k.self = nullptr;
  }
}

// The job is still waiting to be rendered: in the printer's queue and not
// printed. A job that cannot be read counts as gone.
bool StillQueued(const KeptJob &job) {
  HANDLE printer = nullptr;
  if (!OpenPrinterW(const_cast<LPWSTR>(job.printer.c_str()), &printer, nullptr)) return false;
  bool queued = false;
  DWORD needed = 0;
  GetJobW(printer, job.jobId, 1, nullptr, 0, &needed);
  if (needed >= sizeof(JOB_INFO_1W)) {
    std::vector<BYTE> buf(needed);
    if (GetJobW(printer, job.jobId, 1, buf.data(), needed, &needed)) {
      DWORD status = reinterpret_cast<const JOB_INFO_1W *>(buf.data())->Status;
      queued = !(status & (JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE | JOB_STATUS_DELETING | JOB_STATUS_DELETED));
    }
  }
  ClosePrinter(printer);
  return queued;
}

// Lets go of the objects of jobs that have been rendered, and of any held
// for the same printer and job id as a new job (the old job is gone).
void ReleaseRenderedLocked(Keeper &k, const String &key, DWORD jobId) {
  for (size_t i = 0; i < k.jobs.size();) {
    KeptJob &job = k.jobs[i];
    if ((job.key == key && job.jobId == jobId) || !StillQueued(job)) {
      Release(job);
      k.jobs.erase(k.jobs.begin() + ptrdiff_t(i));
    } else {
      ++i;
    }
  }
}

// A named object of the local route, made new: null when it cannot be had
// or when it exists already (made first by someone else, it is not used).
HANDLE CreateNew(HANDLE made) {
  if (made && GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(made);
    return nullptr;
  }
  return made;
}

// The job's mutex and mapping made new, the name in the mapping, both kept;
// false (nothing kept) when either cannot be had.
bool OfferLocked(Keeper &k, LPSECURITY_ATTRIBUTES sa, const PRINTER_INFO_2W &info, const String &key, DWORD jobId,
                 const String &name) {
  HANDLE mutex = CreateNew(CreateMutexW(sa, TRUE, psappinfo::ObjectName(TEXT("Local\\"), key, jobId, 'B').c_str()));
  if (!mutex) return false;
  HANDLE mapping = CreateNew(CreateFileMappingW(INVALID_HANDLE_VALUE, sa, PAGE_READWRITE, 0, psappinfo::kMessageBytes,
                                                psappinfo::ObjectName(TEXT("Local\\"), key, jobId, 'A').c_str()));
  void *view = mapping ? MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, psappinfo::kMessageBytes) : nullptr;
  if (!view) {
    if (mapping) CloseHandle(mapping);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    return false;
  }
  std::memcpy(view, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
  UnmapViewOfFile(view);
  ReleaseMutex(mutex);
  k.jobs.push_back(KeptJob{info.pPrinterName ? String(info.pPrinterName) : String(), key, jobId, mutex, mapping});
  return true;
}

// The local route: false when the objects cannot be had.
bool SendLocally(const PRINTER_INFO_2W &info, DWORD jobId, const String &name) {
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  GetVersionExW(&version);
  auto d = psappinfo::LocalObjectsDescriptor(version.dwMajorVersion >= 6);
  const String key = psappinfo::PrinterKey(info);
  Keeper &k = Kept();
  std::lock_guard<std::mutex> guard(k.lock);
  ReleaseRenderedLocked(k, key, jobId);
  bool sent = OfferLocked(k, d ? &d->sa : nullptr, info, key, jobId, name);
  HoldModuleLocked(k);
  return sent;
}

void SendThroughPipe(HANDLE printer, const PRINTER_INFO_2W &info, DWORD jobId, bool raw, const String &name) {
  psappinfo::SenderFacts facts;
  facts.raw = raw;
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (GetVersionExW(&version)) facts.windowsMajor = version.dwMajorVersion;
  DWORD type = 0, value = 0, needed = 0;
  facts.emfReadable = GetPrinterDataW(printer, const_cast<LPWSTR>(TEXT("EMFDespoolingSetting")), &type,
                                      reinterpret_cast<LPBYTE>(&value), sizeof value, &needed) == ERROR_SUCCESS;
  facts.emfValue = value;
  String line = HelperCommandLine(name, psappinfo::SenderPipeName(info, jobId, facts));
  String ini;
  if (!FindPluginFiles(printer, ini)) return;
  WCHAR exe[MAX_PATH] = {}, path[MAX_PATH] = {};
  if (!GetCapabilityString(printer, TEXT("COLORAPEXE"), exe, MAX_PATH) || !exe[0]) return;
  DWORD size = sizeof path;
  if (!BuildDriverFilePath(path, &size, exe)) return;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_FORCEOFFFEEDBACK;
  PROCESS_INFORMATION pi{};
  std::vector<WCHAR> buf(line.begin(), line.end());
  buf.push_back(0);
  if (CreateProcessW(path, buf.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi)) {
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
}

} // namespace

void CloseHandoffObjects() {
  Keeper &k = Kept();
  std::lock_guard<std::mutex> guard(k.lock);
  for (KeptJob &job : k.jobs) Release(job);
  k.jobs.clear();
  HoldModuleLocked(k);
}

String HelperCommandLine(const String &name, const String &pipe) {
  return TEXT("0 ") + Quote(name) + TEXT(" ") + Quote(pipe);
}

bool SendApplicationName(HANDLE printer, DWORD jobId) {
  String name;
  if (!ApplicationName(printer, name)) return false;
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  if (!needed) return true;
  std::vector<BYTE> buf(needed);
  if (!GetPrinterW(printer, 2, buf.data(), needed, &needed)) return true;
  const auto &info = *reinterpret_cast<const PRINTER_INFO_2W *>(buf.data());
  bool raw = false;
  needed = 0;
  GetJobW(printer, jobId, 2, nullptr, 0, &needed);
  if (needed) {
    std::vector<BYTE> job(needed);
    if (GetJobW(printer, jobId, 2, job.data(), needed, &needed)) {
      LPCWSTR type = reinterpret_cast<const JOB_INFO_2W *>(job.data())->pDatatype;
      raw = type && CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, type, -1, TEXT("RAW"), -1) == CSTR_EQUAL;
    }
  }
  if (!psappinfo::SenderUsesPipe(info, raw) && SendLocally(info, jobId, name)) return true;
  SendThroughPipe(printer, info, jobId, raw, name);
  return true;
}

HRESULT HandleDocumentEvent(HANDLE printer, INT esc, ULONG, PVOID in, ULONG, PVOID out, INT *result) {
  switch (esc) {
  case DOCUMENTEVENT_CREATEDCPRE:
    if (result) *result = DOCUMENTEVENT_SUCCESS;
    break;
  case DOCUMENTEVENT_QUERYFILTER:
    if (auto *filter = static_cast<PDOCEVENT_FILTER>(out)) {
      if (filter->cElementsAllocated >= 1) {
        filter->cElementsReturned = 1;
        filter->aDocEventCall[0] = DOCUMENTEVENT_STARTDOCPOST;
      } else {
        filter->cElementsNeeded = 1;
      }
    }
    if (result) *result = DOCUMENTEVENT_SUCCESS;
    break;
  case DOCUMENTEVENT_STARTDOCPOST:
    // A job whose application could not be named for lack of memory does
    // not go out with an empty name: the document fails.
    if (!SendApplicationName(printer, in ? *static_cast<DWORD *>(in) : 0) && result) {
      *result = DOCUMENTEVENT_FAILURE;
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    break;
  default:
    break;
  }
  return S_OK;
}

} // namespace psui

#include "application_name.h"
#include "handoff.h"
#include "jobinfo_api.h"
#include "plugin_files.h"
#include "printoem.h"
#include <cstring>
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

// The name from the job-information library: the description, else the module name.
String ApplicationName(HANDLE printer) {
  String ini;
  if (CapabilityFile().empty()) FindPluginFiles(printer, ini);
  WCHAR dll[MAX_PATH] = {}, path[MAX_PATH] = {};
  if (!GetCapabilityString(printer, TEXT("JobInfoDLL"), dll, MAX_PATH) || !dll[0]) return String();
  DWORD size = sizeof path;
  if (!BuildDriverFilePath(path, &size, dll)) return String();
  HMODULE lib = LoadLibraryW(path);
  if (!lib) return String();
  String name;
  auto get = reinterpret_cast<PFN_GetPrintingApplication>(
      reinterpret_cast<void *>(GetProcAddress(lib, "GetPrintingApplication")));
  PrintingApplicationInfo info{};
  DWORD infoSize = sizeof info;
  if (get && get(0, reinterpret_cast<char *>(&info), &infoSize) == 0) {
    const char *field = info.Description[0] ? info.Description : info.Module;
    size_t len = strnlen(field, PRINTING_APP_FIELD);
    WCHAR wide[psappinfo::kNameChars + 1] = {};
    int n = MultiByteToWideChar(CP_ACP, 0, field, int(len), wide, psappinfo::kNameChars);
    name.assign(wide, n > 0 ? size_t(n) : 0);
  }
  FreeLibrary(lib);
  return name;
}

std::vector<HANDLE> &Kept() {
  static std::vector<HANDLE> handles;
  return handles;
}

// The local route: false when the objects cannot be had.
bool SendLocally(const String &key, DWORD jobId, const String &name) {
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  GetVersionExW(&version);
  auto d = psappinfo::LocalObjectsDescriptor(version.dwMajorVersion >= 6);
  LPSECURITY_ATTRIBUTES sa = d ? &d->sa : nullptr;
  HANDLE mutex = CreateMutexW(sa, TRUE, psappinfo::ObjectName(TEXT("Local\\"), key, jobId, 'B').c_str());
  if (!mutex) return false;
  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, sa, PAGE_READWRITE, 0, psappinfo::kMessageBytes,
                                      psappinfo::ObjectName(TEXT("Local\\"), key, jobId, 'A').c_str());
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
  // The handles stay open: the objects live as long as this process.
  Kept().push_back(mutex);
  Kept().push_back(mapping);
  return true;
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
  for (HANDLE h : Kept()) CloseHandle(h);
  Kept().clear();
}

String HelperCommandLine(const String &name, const String &pipe) {
  return TEXT("0 ") + Quote(name) + TEXT(" ") + Quote(pipe);
}

void SendApplicationName(HANDLE printer, DWORD jobId) {
  String name = ApplicationName(printer);
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  if (!needed) return;
  std::vector<BYTE> buf(needed);
  if (!GetPrinterW(printer, 2, buf.data(), needed, &needed)) return;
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
  if (!psappinfo::SenderUsesPipe(info, raw) && SendLocally(psappinfo::PrinterKey(info), jobId, name)) return;
  SendThroughPipe(printer, info, jobId, raw, name);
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
    SendApplicationName(printer, in ? *static_cast<DWORD *>(in) : 0);
    break;
  default:
    break;
  }
  return S_OK;
}

} // namespace psui

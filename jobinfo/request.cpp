/*
 * Collects what a request needs: its fields in one common layout, the printer and driver records,
 * and the settings from a capability file's model section. SetUpRequest fixes the order, since
 * each stage feeds the next: the open printer gives the records, the records give the driver name
 * and dependent files, those lead to the model section, and its keys adjust the flags. Results
 * gather in the caller's Request, which stays partly filled when a stage fails and releases what
 * it holds on destruction. Lack of memory leaves as std::bad_alloc, other failures as result
 * codes.
 */
#include "request.h"

#include <cstring>

#include "out_of_memory.h"

namespace qxji {

// The old block is freed first, so a failed allocation leaves the owner empty rather than holding
// stale data. GPTR memory is fixed, which lets the returned handle serve directly as the pointer.
void GlobalBlock::Allocate(SIZE_T bytes) {
  Reset();
  data_ = static_cast<BYTE *>(GlobalAlloc(GPTR, bytes));
  if (!data_) throw std::bad_alloc();
}

void GlobalBlock::Reset() {
  if (data_) GlobalFree(data_);
  data_ = nullptr;
}

// The string pointers are borrowed from the record, not copied, so its strings must outlive the
// fields. The type alone decides which layout is read; an unknown one leaves the defaults.
RequestFields ReadRequest(INT type, const JobInfoParam *record) {
  RequestFields f;
  f.type = type;
  switch (type) {
  case JOBINFO_TYPE_JOB: {
    const JobInfoParam0 &r = record->Type0;
    f.printerName = r.PrinterName, f.capabilityFilePath = r.CapabilityFilePath;
    f.jobId = r.JobId, f.multiPage = r.MultiPage, f.flags = r.Flags;
    break;
  }
  case JOBINFO_TYPE_TEXTS: {
    const JobInfoParam1 &r = record->Type1;
    f.printerName = r.PrinterName, f.capabilityFilePath = r.CapabilityFilePath;
    f.documentName = r.DocumentName, f.computerName = r.ComputerName, f.userName = r.UserName;
    f.portName = r.PortName, f.multiPage = r.MultiPage, f.flags = r.Flags, f.sourceFlags = r.SourceFlags;
    break;
  }
  case JOBINFO_TYPE_JOB_APP: {
    const JobInfoParam2 &r = record->Type2;
    f.printerName = r.PrinterName, f.capabilityFilePath = r.CapabilityFilePath;
    f.jobId = r.JobId, f.multiPage = r.MultiPage, f.applicationName = r.ApplicationName, f.flags = r.Flags;
    break;
  }
  case JOBINFO_TYPE_TEXTS_APP: {
    const JobInfoParam3 &r = record->Type3;
    f.printerName = r.PrinterName, f.capabilityFilePath = r.CapabilityFilePath;
    f.documentName = r.DocumentName, f.computerName = r.ComputerName, f.userName = r.UserName;
    f.portName = r.PortName, f.multiPage = r.MultiPage, f.applicationName = r.ApplicationName;
    f.flags = r.Flags, f.sourceFlags = r.SourceFlags;
    break;
  }
  case JOBINFO_TYPE_ACCESS_CONTROL: {
    const JobInfoParam4 &r = record->Type4;
    f.printerName = r.PrinterName, f.capabilityFilePath = r.CapabilityFilePath;
    f.jobId = r.JobId, f.multiPage = r.MultiPage, f.applicationName = r.ApplicationName;
    f.accessFlags = r.AccessFlags, f.account = r.Account, f.password = r.Password, f.flags = r.Flags;
    break;
  }
  default:
    break;
  }
  return f;
}

namespace {

bool BareFileName(const std::string &name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("\\/:") == std::string::npos;
}

// A model-section string of at most maxChars characters.
std::string ReadKey(const std::string &section, LPCSTR key, LPCSTR fallback, DWORD maxChars,
                    const std::string &file) {
  // The extra byte is for the terminating zero, which the call counts in its size but not in its
  // answer. With maxChars 60, a 70-character value comes back as its first 60 characters, and a
  // shorter one loses its padding in the resize.
  std::string value(maxChars + 1, '\0');
  DWORD n = Unfailed([&] {
    return GetPrivateProfileStringA(section.c_str(), key, fallback, value.data(), maxChars + 1, file.c_str());
  });
  value.resize(n);
  return value;
}

// The model section that the file's Capability section names for driver;
// empty when there is none.
std::string ModelSection(const std::string &file, LPCSTR driver) {
  constexpr DWORD kMaxSection = 63;
  if (!driver || !*driver) return {};
  return ReadKey("Capability", driver, "", kMaxSection, file);
}

} // namespace

bool GetDriverFilePath(const std::string &name, std::string &path) {
  if (!BareFileName(name)) return false;
  char folder[kMaxDriverPath] = {};
  DWORD needed = 0;
  if (!GetPrinterDriverDirectoryA(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(folder), sizeof folder, &needed))
    return Failed(false);
  folder[sizeof folder - 1] = 0;
  path = folder;
  path += "\\3\\";
  path += name;
  return path.size() < kMaxDriverPath;
}

LPCSTR FindCapabilityFile(LPCSTR dependentFiles) {
  for (LPCSTR s = dependentFiles; s && *s; s += std::strlen(s) + 1) {
    size_t n = std::strlen(s);
    // A shorter entry can't hold the extension, and s + n - 4 would point before its start.
    if (n < 4) continue;
    if (std::strcmp(s + n - 4, ".cap") == 0 || std::strcmp(s + n - 4, ".CAP") == 0) return s;
  }
  return nullptr;
}

Request::~Request() {
  printerInfo.Reset();
  driverInfo.Reset();
  if (printer) ClosePrinter(printer);
}

LPCSTR Request::PrinterPort() const {
  const PRINTER_INFO_2A *p = PrinterRecord();
  return p && p->pPortName ? p->pPortName : "";
}

// These four results clear the last error; for any other result it stays untouched, so the caller
// can still read it.
DWORD Finish(DWORD result) {
  switch (result) {
  case JIR_MORE_DATA:
  case JIR_NO_CAPABILITY:
  case JIR_NO_DRIVER_PATH:
  case JIR_NO_CPT_DLL:
    SetLastError(0);
    break;
  default:
    break;
  }
  return result;
}

namespace {

// A spooler record read with its size query; JIR_OK or the result code.
template <class Read> DWORD ReadRecord(GlobalBlock &block, Read read) {
  DWORD needed = 0;
  // This call is expected to fail for want of a buffer; only the size it reports counts, and a
  // size of 0 means a real failure. A record that outgrows the block before the second call ends
  // in JIR_SYSTEM_CALL, not in a retry.
  read(nullptr, 0, &needed);
  if (needed == 0) return Failed<DWORD>(JIR_SYSTEM_CALL);
  block.Allocate(needed);
  if (!read(block.get(), needed, &needed)) return Failed<DWORD>(JIR_SYSTEM_CALL);
  return JIR_OK;
}

// Library or profile key turned into a driver-folder path; false when the
// path can't be made.
bool ReadLibraryKey(const std::string &section, LPCSTR key, const std::string &file, std::string &path) {
  constexpr DWORD kMaxLibraryName = 64;
  std::string name = ReadKey(section, key, "", kMaxLibraryName, file);
  path.clear();
  // An absent or empty key is a success with an empty path, which callers read as not configured;
  // false is kept for a name that gives no usable path.
  return name.empty() || GetDriverFilePath(name, path);
}

} // namespace

DWORD SetUpRequest(INT type, const JobInfoParam *record, bool needCptDll, Request &r) {
  r.in = ReadRequest(type, record);

  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExA(&version)) return Failed<DWORD>(JIR_SYSTEM_CALL);
  if (version.dwPlatformId != VER_PLATFORM_WIN32_NT) return JIR_NOT_NT;

  if (!OpenPrinterA(const_cast<LPSTR>(r.in.printerName), &r.printer, nullptr)) {
    // The destructor closes any non-null handle, so a failed open must leave none behind.
    r.printer = nullptr;
    return Failed<DWORD>(JIR_SYSTEM_CALL);
  }
  DWORD rc = ReadRecord(r.printerInfo, [&](BYTE *buf, DWORD cb, DWORD *needed) {
    return GetPrinterA(r.printer, 2, buf, cb, needed);
  });
  if (rc != JIR_OK) return rc;
  rc = ReadRecord(r.driverInfo, [&](BYTE *buf, DWORD cb, DWORD *needed) {
    return GetPrinterDriverA(r.printer, nullptr, 3, buf, cb, needed);
  });
  if (rc != JIR_OK) return rc;

  LPCSTR driver = r.PrinterRecord()->pDriverName;
  // The caller's capability file is tried first. When it has no section for this driver, the
  // driver's own dependent files are searched before the request fails.
  if (r.in.capabilityFilePath && *r.in.capabilityFilePath) {
    r.modelSection = ModelSection(r.in.capabilityFilePath, driver);
    if (!r.modelSection.empty()) r.capabilityFile = r.in.capabilityFilePath;
  }
  if (r.modelSection.empty()) {
    LPCSTR cap = FindCapabilityFile(r.driverInfo.as<DRIVER_INFO_3A>()->pDependentFiles);
    if (!cap) return JIR_NO_CAPABILITY;
    std::string file = cap;
    if (file.find('\\') == std::string::npos && !GetDriverFilePath(file, file)) return JIR_NO_DRIVER_PATH;
    r.modelSection = ModelSection(file, driver);
    if (r.modelSection.empty()) return JIR_NO_CAPABILITY;
    r.capabilityFile = file;
  }

  const std::string &sec = r.modelSection, &file = r.capabilityFile;
  if (!ReadLibraryKey(sec, "JobAccDLL", file, r.jobAccDll)) return JIR_NO_DRIVER_PATH;
  if (!ReadLibraryKey(sec, "GetIPDLL", file, r.getIpDll)) return JIR_NO_DRIVER_PATH;
  if (needCptDll) {
    if (!ReadLibraryKey(sec, "CPT_DLL", file, r.cptDll)) return JIR_NO_DRIVER_PATH;
    // Only a missing name is refused here; whether the library exists isn't checked.
    if (r.cptDll.empty()) return JIR_NO_CPT_DLL;
  }
  r.jobInfoEnc = ReadKey(sec, "JobInfoEnc", "", 63, file);
  if (!ReadLibraryKey(sec, "AccProfile", file, r.accProfile)) return JIR_NO_DRIVER_PATH;
  auto readFlags = [&](LPCSTR key) {
    return Unfailed([&] { return GetPrivateProfileIntA(sec.c_str(), key, INT(kUnsetFlags), file.c_str()); });
  };
  DWORD jicFlags = readFlags("JICFlags");
  DWORD jicFlagsSet = readFlags("JICFlagsSet");

  r.flags = r.in.flags;
  // JICFlagsSet is the mask of bits to replace and JICFlags holds their new values: flags 5, mask
  // 6 and values 2 give (5 & ~6) | (2 & 6) = 3. Two absent keys both read as 4096 and would turn
  // that bit on, hence the test.
  if (jicFlags != kUnsetFlags || jicFlagsSet != kUnsetFlags)
    r.flags = (r.flags & ~jicFlagsSet) | (jicFlags & jicFlagsSet);
  // Set after the merge, so that the capability file's mask can't clear it.
  if (r.jobAccDll.empty()) r.flags |= JIF_NO_JOBACCOUNT;

  if (type == JOBINFO_TYPE_TEXTS) r.pdfAppName = ReadKey(sec, "PDFAppName", "Varnoth PDF Direct Print", 60, file);
  r.postScript = (r.flags & JIF_POSTSCRIPT) != 0;
  // Like postScript, this relies on the adjusted flags and must follow the merge.
  // hasDefaultDocName tells a key that is present but empty from a default that is switched off.
  if (!(r.flags & JIF_NO_DEFAULT_DOCNAME)) {
    r.defaultDocName = ReadKey(sec, "JICDocname", "UNKNOWN JOB", 80, file);
    r.hasDefaultDocName = true;
  }
  return JIR_OK;
}

} // namespace qxji

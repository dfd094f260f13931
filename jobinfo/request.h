// Request set-up shared by the exports: the request record read by type, the
// printer and driver records, the capability file's model section and the
// adjusted flags.
#pragma once
#include "winapi.h"
#include "jobinfo_api.h"

#include <string>

namespace qxji {

// Zero-filled block of the global heap, freed with its owner.
class GlobalBlock {
public:
  GlobalBlock() = default;
  GlobalBlock(const GlobalBlock &) = delete;
  GlobalBlock &operator=(const GlobalBlock &) = delete;
  ~GlobalBlock() { Reset(); }
  // Replaces the block with a new one of bytes; std::bad_alloc when it
  // can't be had.
  void Allocate(SIZE_T bytes);
  void Reset();
  BYTE *get() const { return data_; }
  template <class T> T *as() const { return reinterpret_cast<T *>(data_); }

private:
  BYTE *data_ = nullptr;
};

// A kernel handle (process, token) closed with its owner.
struct OwnedHandle {
  HANDLE h = nullptr;
  OwnedHandle() = default;
  OwnedHandle(const OwnedHandle &) = delete;
  OwnedHandle &operator=(const OwnedHandle &) = delete;
  ~OwnedHandle() {
    if (h) CloseHandle(h);
  }
};

// The fields of a request record, whatever its layout.
struct RequestFields {
  INT type = 0;
  LPCSTR printerName = nullptr;
  LPCSTR capabilityFilePath = nullptr;
  DWORD jobId = 0;
  INT multiPage = 0;
  LPCSTR applicationName = nullptr;  // types 2, 3, 4
  LPCSTR documentName = nullptr;     // types 1, 3
  LPCSTR computerName = nullptr;
  LPCSTR userName = nullptr;
  LPCSTR portName = nullptr;
  DWORD flags = 0;
  DWORD sourceFlags = 0;  // types 1, 3
  DWORD accessFlags = 0;  // type 4
  LPCSTR account = nullptr;
  LPCSTR password = nullptr;
  bool HasJob() const { return type == JOBINFO_TYPE_JOB || type == JOBINFO_TYPE_JOB_APP; }
};

// Reads the record of a request type 0 to 4 (the type must be valid).
RequestFields ReadRequest(INT type, const JobInfoParam *record);

inline constexpr DWORD kMaxDriverPath = 260;
inline constexpr DWORD kUnsetFlags = 4096;

// Full path of a library or profile named in the capability file: the driver
// folder of the current environment, "\3\", the name. Only bare file names
// are taken. Fails when the driver folder can't be had or the path is too
// long; std::bad_alloc when the folder could not be had for lack of memory.
bool GetDriverFilePath(const std::string &name, std::string &path);

// First entry of a dependent-file list (NUL-separated, ended by an empty one)
// whose name ends in ".cap" or ".CAP"; nullptr when there is none.
LPCSTR FindCapabilityFile(LPCSTR dependentFiles);

// Everything the set-up opens and reads; released with the object.
struct Request {
  RequestFields in;
  HANDLE printer = nullptr;
  GlobalBlock printerInfo;  // PRINTER_INFO_2A
  GlobalBlock driverInfo;   // DRIVER_INFO_3A
  std::string capabilityFile;
  std::string modelSection;
  // Model-section keys; library and profile names as driver-folder paths.
  std::string jobAccDll, getIpDll, cptDll, accProfile;
  std::string jobInfoEnc;
  DWORD flags = 0;  // adjusted
  bool postScript = false;
  std::string pdfAppName;     // type 1
  std::string defaultDocName;  // empty when Flags bit 8 is set
  bool hasDefaultDocName = false;

  Request() = default;
  Request(const Request &) = delete;
  Request &operator=(const Request &) = delete;
  ~Request();
  const PRINTER_INFO_2A *PrinterRecord() const { return printerInfo.as<PRINTER_INFO_2A>(); }
  // The printer's port name ("" when none).
  LPCSTR PrinterPort() const;
};

// Runs the set-up in order; JIR_OK or the result code, std::bad_alloc for
// lack of memory. needCptDll: the request asks for an encrypted account id.
DWORD SetUpRequest(INT type, const JobInfoParam *record, bool needCptDll, Request &request);

// Sets the last error to 0 for the results that ask for it.
DWORD Finish(DWORD result);

} // namespace qxji

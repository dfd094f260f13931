// The rendering plug-in's data per device (the core's device object carries
// it as pdevOEM): the core's entries behind the hooks and the job's state,
// and the helpers every injection uses to read settings and write output.
#pragma once
#include "winapi.h"
#include "printoem.h"
#include "private_devmode.h"
#include <memory>
#include <string>
#include <string_view>

namespace psrender {

using String = std::basic_string<WCHAR>;

constexpr ULONG kHookCount = 27;

// What the job header needs of the job, gathered at its first DrvStartDoc.
struct JobStrings {
  DWORD jobId = 0;
  std::string documentName;    // system code page, PJL-safe, at most 80 bytes
  std::string printerName;     // system code page, first 64 characters
  std::string capabilityPath;  // system code page, first 64 characters
  String jobInfoLibrary;       // JobInfoDll of the model section
};

// The encrypted stream of a secure job (secure_output.cpp).
struct SecureStream;
struct SecureStreamDeleter {
  void operator()(SecureStream *s) const;
};

struct RenderDevice {
  PFN core[kHookCount] = {};   // the core's entry for each hook position
  BOOL firstStartDoc = TRUE;   // the next DrvStartDoc gathers the job
  String pluginIni;            // the plug-in INI among the dependent files
  String capabilityFile;       // the capability file among them
  JobStrings job;
  std::unique_ptr<SecureStream, SecureStreamDeleter> secure;
  // A write of the job was lost (or a part of it could not be made): every
  // later write of the job fails without writing, and its page and document
  // ends fail with that error.
  BOOL writeFailed = FALSE;
  DWORD writeError = 0;
};

// The device data of a device object, or null.
RenderDevice *DeviceOf(PDEVOBJ dev);
// The plug-in's section of the job's DEVMODE; a default section when the
// device object carries none.
const OemPrivateDevMode &PrivateSection(PDEVOBJ dev);
OemPrivateDevMode *MutablePrivateSection(PDEVOBJ dev);

// A feature setting of the job (64-byte buffer) as text; empty when the
// driver does not answer.
std::string DriverSetting(IPrintOemDriverPS *driver, PDEVOBJ dev, const char *feature);
// The output dialect is EPS (predefined setting 2 has the value 2).
bool IsEpsDialect(IPrintOemDriverPS *driver, PDEVOBJ dev);
// Writes through the core; TRUE when it took every byte. Nothing to write
// is success.
BOOL WriteSpool(IPrintOemDriverPS *driver, PDEVOBJ dev, const void *bytes, DWORD size);
BOOL WriteSpool(IPrintOemDriverPS *driver, PDEVOBJ dev, std::string_view text);
// Hands bytes to the spooler's WritePrinter until it has taken all of them:
// a spooler may take fewer than offered, and the rest is offered again. A
// failed call, or one that takes nothing (ERROR_WRITE_FAULT), fails.
// written: the bytes taken.
BOOL SpoolWhole(HANDLE printer, const void *bytes, DWORD size, DWORD *written);

// UTF-16 text in the system code page, cut to at most maxBytes bytes
// without splitting a double-byte character.
std::string ToSystemCodePage(const String &text, size_t maxBytes);

// The plug-in's own module (resources and dialogs).
HMODULE PluginModule();

} // namespace psrender

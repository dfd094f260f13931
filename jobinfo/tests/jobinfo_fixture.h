// A machine root with the fixture driver, a printer on a paused file port,
// the capability file and the outside stand-ins in the driver folder, and
// the job-information library loaded from there as callers load it.
#pragma once
#include "machine_root.h"
#include "jobinfo_api.h"

#include <string>

namespace qxjitest {

inline constexpr char kPrinterA[] = "QX Job Printer";
inline constexpr char kDriverA[] = "QX Job Driver";
inline constexpr char kDriverDir[] = "Windows/System32/spool/drivers/x64/3/";
inline constexpr char kProfileKey[] = "Pr0fileKey2026";  // 14 letters and digits

class JobInfoTest : public qxtest::MachineRootTest {
protected:
  void SetUp() override;
  void TearDown() override;

  // Writes the capability file (driver folder) mapping the driver to section
  // MODEL with the given key lines ("Key=value\n...").
  void WriteCap(const std::string &modelKeys, const std::string &file = "QXJI.CAP");
  // Adds the driver with the dependent files given (NUL-separated names in
  // the driver folder) and the printer on port.
  void AddPrinter(const std::u16string &dependents = u"QXJI.CAP", const char16_t *port = u"FILE1:");
  // Starts a job (left spooling) with the document name; its id.
  DWORD StartJob(const char16_t *document);
  void SetJobTexts(DWORD job, const char16_t *document, const char16_t *user);
  // Places a built file in the driver folder under name.
  void PlaceInDriverFolder(const char *built, const std::string &name);
  // The profile-decryption library in the driver folder and the key setting.
  void InstallProfileDecryption();
  // Writes the access profile QXPROF.DAT (driver folder), encrypted with key.
  void WriteProfile(const std::string &plain, const std::string &key = kProfileKey);
  // Files with the prefix "prf" in the user's temporary folder.
  int TempProfiles();

  // The two calls of the size protocol; the result of the last call made.
  DWORD Call(INT type, JobInfoParam *request, std::string &text, DWORD *firstSize = nullptr);

  PFN_GetJobInfoCmd getJobInfoCmd = nullptr;
  PFN_GetJobInfoAccessCtrlCmd getJobInfoAccessCtrlCmd = nullptr;
  PFN_GetPrintingApplication getPrintingApplication = nullptr;
  HMODULE library = nullptr;
  HANDLE printer = nullptr;
};

// A type-2 request for the fixture printer.
JobInfoParam Type2(DWORD job, DWORD flags = 0, const char *application = "Editor", INT multiPage = 2);
// A type-4 request for the fixture printer, every item switched off.
JobInfoParam Type4(DWORD job, DWORD accessFlags, const char *account = "", const char *password = "");

// Job-accounting stand-in settings (NULL user: none) and its count of reads.
void SetAccount(INT accountId, const char *userId);
DWORD AccountReads();
// A REG_DWORD value under HKEY_LOCAL_MACHINE (0 when missing).
DWORD RegDword(const char *keyPath, const char *name);
void SetRegString(const char16_t *path, const char *name, const char *value);

} // namespace qxjitest

// What the driver-core fuzz targets share: the fixture printer family
// installed once in the process's machine root, the library attached.
#pragma once
#include <string>
#include "fuzz_support.h"
#include "library.h"

namespace qxfuzz {

inline constexpr char kDriverDir[] = "Windows/System32/spool/drivers/x64/3/";
inline constexpr WCHAR kModelA[] = TEXT("Varnoth QX-C3500 PCL");
inline constexpr WCHAR kModelB[] = TEXT("Varnoth QX-R2200 PCL");
inline constexpr WCHAR kModelC[] = TEXT("Varnoth QX-J5100 PCL");
extern const WCHAR *const kModels[3];

// Installs the family (data files, capability file, halftone and font data
// modules), loads the three models and attaches the library; once.
void SetUpCore();
// The text of a file of data/ as installed.
const std::string &DataFile(const std::string &name);
// Writes a file of the driver folder.
void WriteDriverFile(const std::string &name, const std::string &bytes);
// Detaches and attaches the library again, as a new process would.
void Reattach();
// Loads a model and builds and checks its default DEVMODE from what loaded.
void LoadAndUseModel(const WCHAR *model);
// Removes the cache files of ProgramData\QXPT.
void RemoveCacheFiles();
// Writes QXPT.INI in place, as a user's editor would.
void WriteQxptIni(const std::string &bytes);

} // namespace qxfuzz

#include "core_fuzz_support.h"
#include <filesystem>
#include <map>
#include <memory>
#include "devmode.h"
#include "model_data.h"
#include "model_record_queries.h"

namespace fs = std::filesystem;

namespace qxfuzz {

const WCHAR *const kModels[3] = {kModelA, kModelB, kModelC};

namespace {

void RegisterDependentFiles(const WCHAR *model) {
  std::basic_string<WCHAR> path =
      TEXT("System\\CurrentControlSet\\Control\\Print\\Environments\\Windows x64\\Drivers\\Version-3\\");
  path += model;
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return;
  const WCHAR files[] = TEXT("QXPT.CAP\0");
  RegSetValueExW(key, TEXT("Dependent Files"), 0, REG_MULTI_SZ, reinterpret_cast<const BYTE *>(files), sizeof files);
  RegCloseKey(key);
}

} // namespace

const std::string &DataFile(const std::string &name) {
  static std::map<std::string, std::string> files;
  auto it = files.find(name);
  if (it == files.end()) it = files.emplace(name, ReadHost(std::string(QX_DATA_DIR) + "/" + name)).first;
  return it->second;
}

void WriteDriverFile(const std::string &name, const std::string &bytes) {
  Root().writeFile(kDriverDir + name, bytes);
}

void SetUpCore() {
  static bool done = [] {
    Root();
    for (const char *f : {"QXPT.DAT", "QXPAPER.INI", "QXFACT.INI", "QXC3500.INI", "QXC3500C.INI", "QXR2200.INI",
                          "QXJ5100.INI", "QXPT.CAP"})
      WriteDriverFile(f, DataFile(f));
    WriteDriverFile("QXHTONE.DLL", ReadHost(QX_HTONE_FILE));
    WriteDriverFile("QXPT_F00.DLL", ReadHost(QX_FONTDATA_FILE));
    fs::create_directories(Root().host("ProgramData/QXPT"));
    PlatSetProgramPath(TEXT("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\core_fuzz.exe"));
    PlatSetUserLocale(0x0409);
    qxpt::LibraryAttach(GetModuleHandleW(nullptr));
    for (const WCHAR *model : kModels) {
      RegisterDependentFiles(model);
      qxpt::LoadModelData(model, nullptr, FALSE);
    }
    KeepModulesLoaded();
    return true;
  }();
  (void)done;
}

void Reattach() {
  qxpt::LibraryDetach();
  qxpt::LibraryAttach(GetModuleHandleW(nullptr));
}

void LoadAndUseModel(const WCHAR *model) {
  qxpt::LoadModelData(model, nullptr, FALSE);
  if (qxpt::ModelRecord *record = qxpt::GetModelRecord(model)) {
    auto dm = std::make_unique<qxpt::DriverDevMode>();
    qxpt::FillDefaultDevMode(dm.get(), record, TEXT("Office Printer"), model);
    qxpt::ValidateDevModeOptions(dm.get(), &dm->priv);
  }
}

void RemoveCacheFiles() {
  std::error_code ec;
  for (auto &e : fs::directory_iterator(Root().host("ProgramData/QXPT"), ec))
    if (e.path().extension() == ".cah") fs::remove(e.path(), ec);
}

void WriteQxptIni(const std::string &bytes) {
  HANDLE f = CreateFileW(qxpt::g_iniPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(f, bytes.data(), DWORD(bytes.size()), &written, nullptr);
  CloseHandle(f);
}

} // namespace qxfuzz

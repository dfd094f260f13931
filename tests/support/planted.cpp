/*
 * Prepares folders a user can write as the current folder and on PATH, copies the planted module
 * below a machine root, and reads back the log that its loads leave there.
 */
#include "planted.h"
#include <filesystem>

namespace fs = std::filesystem;

namespace qxtest {

void UseUserSearchFolders(const MachineRoot &root) {
  for (const char *folder : {kUserCurrentFolder, kUserPathFolder}) fs::create_directories(root.host(folder));
  ASSERT_TRUE(SetCurrentDirectoryW(TEXT("C:\\Users\\Public\\Downloads")));
  WCHAR path[4096] = {};
  DWORD n = GetEnvironmentVariableW(TEXT("PATH"), path, 4096);
  // A PATH too long for the buffer returns the size it needs, so the test stops here instead of
  // setting a cut value.
  ASSERT_LT(n, 4096u);
  std::basic_string<WCHAR> value = path;
  ASSERT_TRUE(SetEnvironmentVariableW(TEXT("PATH"), (value + TEXT(";C:\\Users\\Public\\Tools")).c_str()));
}

std::string PlantedModuleFile() { return QX_PLANTED_FILE; }

void PlantModule(const MachineRoot &root, const std::string &relative) {
  fs::path to = root.host(relative);
  fs::create_directories(to.parent_path());
  fs::copy_file(PlantedModuleFile(), to, fs::copy_options::overwrite_existing);
}

std::string PlantedLoads(const MachineRoot &root) {
  // Read before the probe loads, so the probe's line is not returned, and writing this text back
  // below removes it from the log.
  const std::string loads = root.readFile("planted.log");
  PlantModule(root, "Users/Public/Probe/probe.dll");
  HMODULE probe = LoadLibraryW(TEXT("C:\\Users\\Public\\Probe\\probe.dll"));
  EXPECT_NE(probe, nullptr) << "the planted module does not load by its full path";
  if (probe) FreeLibrary(probe);
  EXPECT_EQ(root.readFile("planted.log"), loads + "C:\\Users\\Public\\Probe\\probe.dll\n")
      << "a planted module loaded on purpose is not logged";
  root.writeFile("planted.log", loads);
  return loads;
}

} // namespace qxtest

#include "planted.h"
#include <filesystem>

namespace fs = std::filesystem;

namespace qxtest {

void UseUserSearchFolders(const MachineRoot &root) {
  for (const char *folder : {kUserCurrentFolder, kUserPathFolder}) fs::create_directories(root.host(folder));
  ASSERT_TRUE(SetCurrentDirectoryW(TEXT("C:\\Users\\Public\\Downloads")));
  WCHAR path[4096] = {};
  DWORD n = GetEnvironmentVariableW(TEXT("PATH"), path, 4096);
  ASSERT_LT(n, 4096u);
  std::basic_string<WCHAR> value = path;
  ASSERT_TRUE(SetEnvironmentVariableW(TEXT("PATH"), (value + TEXT(";C:\\Users\\Public\\Tools")).c_str()));
}

void PlantModule(const MachineRoot &root, const std::string &relative) {
  fs::path to = root.host(relative);
  fs::create_directories(to.parent_path());
  fs::copy_file(QX_PLANTED_FILE, to, fs::copy_options::overwrite_existing);
}

std::string PlantedLoads(const MachineRoot &root) { return root.readFile("planted.log"); }

} // namespace qxtest

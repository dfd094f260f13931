/*
 * Prepares a separate Windows machine for each test. SetUp puts the data files and a built DLL
 * into the driver folder, creates the ProgramData folder, sets the program path and then attaches
 * the library, so that attaching finds everything in place. The install helpers all end in a write
 * below the machine root, and Reattach repeats the attach on the same files and registry. TearDown
 * detaches before the base class tears down.
 */
#include "core_fixture.h"
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qxtest {

std::basic_string<WCHAR> W(const std::string &s) {
  std::basic_string<WCHAR> out;
  for (unsigned char c : s) out += WCHAR(c);
  return out;
}

// A null pointer gives an empty string, and a character from 0x80 up becomes '?'.
std::string Narrow(const WCHAR *s) {
  std::string out;
  for (; s && *s; ++s) out += char(*s < 0x80 ? *s : '?');
  return out;
}

void CoreTest::SetUp() {
  MachineRootTest::SetUp();
  for (const char *f : {"QXPT.DAT", "QXPAPER.INI", "QXFACT.INI", "QXC3500.INI", "QXC3500C.INI", "QXR2200.INI",
                        "QXJ5100.INI"})
    InstallData(f);
  InstallFile(QX_HTONE_FILE, "QXHTONE.DLL");
  std::filesystem::create_directories(root().host("ProgramData/QXPT"));
  PlatSetProgramPath(TEXT("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\core_tests.exe"));
  qxpt::LibraryAttach(GetModuleHandleW(nullptr));
  attached_ = true;
}

void CoreTest::TearDown() {
  // If SetUp ended early, there is nothing to detach.
  if (attached_) qxpt::LibraryDetach();
  attached_ = false;
  MachineRootTest::TearDown();
}

void CoreTest::Reattach() {
  qxpt::LibraryDetach();
  qxpt::LibraryAttach(GetModuleHandleW(nullptr));
}

void CoreTest::RegisterDependentFiles(const WCHAR *model, const std::string &files) {
  std::basic_string<WCHAR> path =
      TEXT("System\\CurrentControlSet\\Control\\Print\\Environments\\Windows x64\\Drivers\\Version-3\\");
  path += model;
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  std::basic_string<WCHAR> list = W(files);
  list += WCHAR(0);
  // c_str() adds one more zero, which the +1 counts: "QXPT.CAP" is sent as 10 characters, its 8
  // and the two zeros that end a multi-string.
  RegSetValueExW(key, TEXT("Dependent Files"), 0, REG_MULTI_SZ, reinterpret_cast<const BYTE *>(list.c_str()),
                 DWORD((list.size() + 1) * sizeof(WCHAR)));
  RegCloseKey(key);
}

void CoreTest::InstallData(const std::string &name) { InstallFile(std::string(QX_DATA_DIR) + "/" + name, name); }

void CoreTest::InstallFile(const std::string &hostPath, const std::string &windowsName) {
  InstallFileAt(hostPath, DriverFile(windowsName));
}

void CoreTest::InstallFileAt(const std::string &hostPath, const std::string &relative) {
  std::ifstream in(hostPath, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  root().writeFile(relative, ss.str());
}

void CoreTest::WriteDriverFile(const std::string &name, const std::string &text) {
  root().writeFile(DriverFile(name), text);
}

} // namespace qxtest

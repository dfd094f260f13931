// The network extension stand-in answers as its registry script says and
// writes its option data file anew on each successful read.
#include <gtest/gtest.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "machine_root.h"
#include "network_extension.h"
#include "test_printer.h"

using namespace qxpt;
using namespace std::string_literals;

namespace {

// Fixture for tests that run the built library inside a machine root: SetUp makes a file port, a
// printer on that port and the registry key through which a test scripts the answers and reads
// back what the library noted. A test calls Load first, since Export looks names up in the module
// it loaded, then changes values with SetDword and SetMulti between calls. The handles start as
// null, so TearDown can release just what was obtained, even when a failed assertion ended SetUp
// early.
class NetextStandInTest : public qxtest::MachineRootTest {
protected:
  void SetUp() override {
    MachineRootTest::SetUp();
    qxtest::BecomeAdministrator();
    ASSERT_TRUE(PlatAddFilePort(TEXT("IP_10.0.0.5"), TEXT("C:\\out\\net.prn")));
    qxtest::TestPrinter t;
    t.printerName = TEXT("Net Printer");
    t.port = TEXT("IP_10.0.0.5");
    printer_ = qxtest::AddTestPrinter(root(), t);
    ASSERT_NE(printer_, nullptr);
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Varnoth\\qxnetext", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key_, nullptr),
              LONG(ERROR_SUCCESS));
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
    if (key_) RegCloseKey(key_);
    if (printer_) ClosePrinter(printer_);
    MachineRootTest::TearDown();
  }
  // Copies the built file byte for byte into the root's system directory, then loads it by its
  // Windows path. Binary mode keeps the bytes unchanged.
  void Load(const std::string &built) {
    std::ifstream in(built, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    root().writeFile("Windows/System32/QXNETEXT.DLL", bytes.str());
    module_ = LoadLibraryW(TEXT("C:\\Windows\\System32\\QXNETEXT.DLL"));
    ASSERT_NE(module_, nullptr);
  }
  // Gives null when the module has no such export. The caller chooses the pointer type and nothing
  // checks it against the function, so the two must agree.
  template <class F> F Export(const char *name) { return reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(module_, name))); }
  void SetDword(const char *name, DWORD value) {
    RegSetValueExA(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof value);
  }
  // The two added NULs end the last entry and then the list. The argument needs the s suffix, or
  // the text would stop at its first inner NUL.
  void SetMulti(const char *name, const std::string &nulSeparated) {
    std::string data = nulSeparated + std::string(2, '\0');
    RegSetValueExA(key_, name, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE *>(data.data()), DWORD(data.size()));
  }
  // A missing value reads as ~0u, so it cannot be mistaken for a stored 0.
  DWORD Dword(const char *name) {
    DWORD v = 0, size = sizeof v;
    return RegQueryValueExA(key_, name, nullptr, nullptr, reinterpret_cast<BYTE *>(&v), &size) == ERROR_SUCCESS ? v
                                                                                                                : ~0u;
  }
  HANDLE printer_ = nullptr;
  HKEY key_ = nullptr;
  HMODULE module_ = nullptr;
};

TEST_F(NetextStandInTest, ServesScriptedPortsAndWritesTheDataFile) {
  Load(QX_QXNETEXT_FILE);
  auto valid = Export<PFN_IsValidPort>("IsValidPort");
  auto capable = Export<PFN_GetNetextCapability>("GetNetextCapability");
  auto readFlag = Export<PFN_ReadPrinterOptionFlag32>("ReadPrinterOptionFlag32");
  auto read = Export<PFN_ReadPrinterOption32>("ReadPrinterOption32");
  auto fileName = Export<PFN_GetDataFileName>("GetDataFileName");
  ASSERT_TRUE(valid && capable && readFlag && read && fileName);

  // No ports scripted: nothing served, nothing read.
  EXPECT_FALSE(valid("Net Printer"));
  EXPECT_FALSE(capable("Net Printer"));
  EXPECT_EQ(readFlag("Net Printer", nullptr, 0, 0, 0xA00000), 0);

  // The printer's port stands second and in lower case, so a match must search the whole list and
  // ignore letter case.
  SetMulti("Ports", "LPT9:\0ip_10.0.0.5"s);
  SetDword("Installed", 0x4F);
  SetDword("PunchType", 3);
  // The last entry has no '=', and the key list below expects it to be left out.
  SetMulti("Keys", "Random Access Memory=256\0Trays=A,B,C\0broken"s);
  EXPECT_TRUE(valid("Net Printer"));
  EXPECT_FALSE(valid("No Such Printer"));
  EXPECT_TRUE(capable("Net Printer"));
  EXPECT_EQ(readFlag("Net Printer", nullptr, 0, 0, 0xA00000), 1);
  EXPECT_EQ(Dword("LastFlags"), 0xA00000u);
  // Two counts: the refused call made before any port was scripted is counted as well.
  EXPECT_EQ(Dword("ReadPrinterOptionFlag32"), 2u);

  char path[260];
  ASSERT_TRUE(fileName("Net Printer", path, sizeof path));
  char keys[512] = {};
  // A null key name asks for the names of all keys in the section, each ended by a NUL.
  DWORD n = GetPrivateProfileStringA("Net Printer", nullptr, "", keys, sizeof keys, path);
  std::vector<std::string> names;
  // Each step skips a name and its NUL: "Installed" has 9 characters, so the next name starts 10
  // further on.
  for (DWORD at = 0; at < n && keys[at]; at += DWORD(names.back().size() + 1)) names.emplace_back(keys + at);
  EXPECT_EQ(names, (std::vector<std::string>{"Tavro Network Extension", "Installed", "PunchType",
                                             "Random Access Memory", "Trays"}));
  EXPECT_EQ(GetPrivateProfileIntA("Net Printer", "Installed", -1, path), 0x4F);
  EXPECT_EQ(GetPrivateProfileIntA("Net Printer", "PunchType", -1, path), 3);

  // A read answered 0 keeps the file; a successful one writes it anew.
  RegDeleteValueA(key_, "PunchType");
  SetDword("ReadResult", 0);
  EXPECT_EQ(read("Net Printer", nullptr, 0, 0), 0);
  // PunchType is already gone from the registry, so the 3 can only come from the file left by the
  // earlier read.
  EXPECT_EQ(GetPrivateProfileIntA("Net Printer", "PunchType", -1, path), 3);
  SetDword("ReadResult", 1);
  EXPECT_EQ(read("Net Printer", nullptr, 0, 0), 1);
  // The default -1 shows that the file was rebuilt, not merged with its old keys.
  EXPECT_EQ(GetPrivateProfileIntA("Net Printer", "PunchType", -1, path), -1);

  // Not capable: no read.
  SetDword("Capability", 0);
  EXPECT_FALSE(capable("Net Printer"));
  // ReadResult is still 1 here, so the 0 comes from Capability alone.
  EXPECT_EQ(read("Net Printer", nullptr, 0, 0), 0);

  // A buffer too small for the path is refused and left empty.
  char small[4] = "xyz";
  EXPECT_FALSE(fileName("Net Printer", small, sizeof small));
  EXPECT_EQ(small[0], '\0');
}

// This build lacks one export but still offers the capability query, so a caller can meet a
// library where only IsValidPort is null.
TEST_F(NetextStandInTest, BuildWithoutIsValidPort) {
  Load(QX_QXNETEXT_NOPORT_FILE);
  EXPECT_EQ(GetProcAddress(module_, "IsValidPort"), nullptr);
  EXPECT_NE(GetProcAddress(module_, "GetNetextCapability"), nullptr);
}

} // namespace

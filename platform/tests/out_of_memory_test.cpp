// Calls that hold a descriptor, a handle or a transaction while they allocate
// with the C++ library, each of its allocations failed in turn: the call
// fails with ERROR_NOT_ENOUGH_MEMORY or succeeds, and holds nothing after.
#include "failing_new.h"
#include "machine_root.h"
#include <filesystem>
#include <functional>
#include <string>

namespace {

// Descriptors open in this process.
size_t OpenDescriptors() {
  size_t n = 0;
  for (const auto &e : std::filesystem::directory_iterator("/proc/self/fd")) n += e.path().empty() ? 0 : 1;
  return n;
}

class OutOfMemoryTest : public qxtest::MachineRootTest {};

TEST_F(OutOfMemoryTest, CallsHoldingResourcesFailWholeAndReleaseThem) {
  root().writeFile("ProgramData/Q/a.dat", "a");
  root().writeFile("ProgramData/Q/b.dat", "b");
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Q", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // Each call answers whether it succeeded, undoing what it made, and the
  // last error it left on failure.
  struct Case {
    const char *name;
    std::function<bool(DWORD &error)> call;
  } cases[] = {
      {"CreateFileW",
       [](DWORD &error) {
         HANDLE h = CreateFileW(u"C:\\ProgramData\\Q\\a.dat", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                0, nullptr);
         error = GetLastError();
         return h != INVALID_HANDLE_VALUE && CloseHandle(h);
       }},
      {"FindFirstFileW",
       [](DWORD &error) {
         WIN32_FIND_DATAW data;
         HANDLE h = FindFirstFileW(u"C:\\ProgramData\\Q\\*.dat", &data);
         error = GetLastError();
         return h != INVALID_HANDLE_VALUE && FindClose(h);
       }},
      {"GetPrivateProfileStringW",
       [](DWORD &error) {
         WCHAR buf[8] = {u'x'};
         SetLastError(0);
         DWORD n = GetPrivateProfileStringW(u"S", u"K", u"dflt", buf, 8, u"C:\\ProgramData\\Q\\a.dat");
         error = GetLastError();
         return n == 4;
       }},
      {"RegSetValueExW",
       [key](DWORD &error) {
         DWORD v = 7;
         error = DWORD(RegSetValueExW(key, u"V", 0, REG_DWORD, reinterpret_cast<BYTE *>(&v), sizeof v));
         return error == ERROR_SUCCESS;
       }},
  };
  for (const Case &c : cases) {
    const size_t descriptors = OpenDescriptors();
    for (size_t n = 1;; ++n) {
      SCOPED_TRACE(std::string(c.name) + ": allocation " + std::to_string(n));
      ASSERT_LT(n, 1000u);
      bool ok, failed;
      DWORD error = 0;
      {
        qxtest::FailingNew fail(n);
        ok = c.call(error);
        failed = fail.failed();
      }
      if (!ok) {
        EXPECT_EQ(error, DWORD(ERROR_NOT_ENOUGH_MEMORY));
      }
      EXPECT_EQ(OpenDescriptors(), descriptors);
      // Nothing is left held: the call runs unfailed.
      ASSERT_TRUE(c.call(error)) << error;
      if (!failed) {
        EXPECT_TRUE(ok);
        EXPECT_GT(n, 1u); // the call allocates: the points before were failed
        break;
      }
    }
  }
  RegCloseKey(key);
}

} // namespace

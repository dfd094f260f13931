// Test fixture of QXEXTUAC: the library loaded from a machine root as its
// caller loads it, driven through USB_IO_IF against fake USB printers.
#pragma once
#include "machine_root.h"
#include "usb_fake.h"
#include "uac.h"
#include "usb_io_if.h"
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace uactest {

using qxuac::UsbDeviceRecord;

using qxtest::UsbLog;
using qxtest::UsbReceived;

inline size_t Count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

inline std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char('A' + (i * 7 + i / 251) % 26);
  return s;
}

template <class... T> std::vector<ULONG_PTR> Args(T... v) { return {ULONG_PTR(v)...}; }

class UsbAccessTest : public qxtest::MachineRootTest {
protected:
  void SetUp() override {
    MachineRootTest::SetUp();
    std::filesystem::copy_file(QXEXTUAC_FILE, std::filesystem::path(root().path()) / "Windows/System32/QXEXTUAC.DLL");
    module_ = LoadLibraryW(TEXT("C:\\Windows\\System32\\QXEXTUAC.DLL"));
    ASSERT_NE(module_, nullptr);
    io_ = reinterpret_cast<PFN_USB_IO_IF>(reinterpret_cast<void *>(GetProcAddress(module_, "USB_IO_IF")));
    ASSERT_NE(io_, nullptr);
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
    MachineRootTest::TearDown();
  }

  static DWORD AddClass(const WCHAR *base, DWORD portNumber, std::vector<BYTE> hubs = {}, DWORD port = 1,
                        DWORD hcd = 0) {
    DWORD id = qxtest::AddUsbClassPrinter(base, portNumber, std::move(hubs), port, hcd);
    EXPECT_NE(id, 0u);
    return id;
  }

  // A printer of the vendor driver named `name` with its configuration descriptor.
  static DWORD AddVendor(const WCHAR *name, const std::vector<BYTE> *config = nullptr) {
    DWORD id = qxtest::AddUsbVendorPrinter(name);
    EXPECT_NE(id, 0u);
    if (config) {
      const BYTE device[18] = {18, 1, 0x00, 0x02, 0, 0, 0, 64, 0x34, 0x12, 0x02, 0x00, 0x00, 0x01, 1, 2, 3, 1};
      EXPECT_TRUE(PlatUsbSetDescriptors(id, device, sizeof device, config->data(), DWORD(config->size())));
    }
    return id;
  }

  LONG Call(DWORD command, LPVOID handle, std::vector<ULONG_PTR> args) { return io_(command, handle, args.data()); }
  LONG Open(const char *port, HGLOBAL *h, const char *settings = nullptr, ULONG_PTR mode = 1) {
    *h = reinterpret_cast<HGLOBAL>(ULONG_PTR(0x1234));
    return Call(1, h, Args(settings, port, mode));
  }
  HGLOBAL OpenOk(const char *port, const char *settings = nullptr) {
    HGLOBAL h = nullptr;
    EXPECT_EQ(Open(port, &h, settings), 0) << port;
    EXPECT_NE(h, nullptr);
    return h;
  }
  LONG Write(HGLOBAL h, const std::string &data, DWORD *count, DWORD timeout = 0) {
    return Call(3, h, Args(data.data(), data.size(), count, timeout));
  }
  LONG Read(HGLOBAL h, std::string &out, DWORD size, DWORD timeout) {
    out.assign(size, '\0');
    DWORD n = 0xFFFF;
    LONG r = Call(4, h, Args(out.data(), size, &n, timeout));
    out.resize(n);
    return r;
  }
  LONG Collect(HGLOBAL h, DWORD *done, DWORD *count) { return Call(6, h, Args(done, count)); }

  // Values kept in the handle's record.
  static UsbDeviceRecord Record(HGLOBAL h) {
    auto *rec = static_cast<UsbDeviceRecord *>(GlobalLock(h));
    UsbDeviceRecord copy{};
    if (rec) {
      std::memcpy(static_cast<void *>(&copy), rec, sizeof copy);
      GlobalUnlock(h);
    }
    return copy;
  }

  static void SetSettings(const char *owner, std::vector<std::pair<const char *, DWORD>> values) {
    std::string path = std::string("Software\\Varnoth\\") + owner + "\\QXUSBACC\\1.0\\Settings";
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    for (auto &v : values)
      RegSetValueExA(key, v.first, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&v.second), sizeof v.second);
    RegCloseKey(key);
  }

  static void SetPrinterDriver(const char *printer, const char *driver) {
    std::string path = std::string("System\\CurrentControlSet\\Control\\Print\\Printers\\") + printer;
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, "Printer Driver", 0, REG_SZ, reinterpret_cast<const BYTE *>(driver), DWORD(strlen(driver) + 1));
    RegCloseKey(key);
  }

  // Writes taken at `bytesPerMs`; status reads answer `busyStatus` from `busyAfterMs` on.
  static void SlowThenBusy(DWORD id, DWORD bytesPerMs, ULONGLONG busyAfterMs, BYTE busyStatus) {
    PlatUsbTiming rate{0, bytesPerMs, 0};
    PlatUsbSetTiming(id, &rate);
    PlatUsbFaults busy{};
    busy.busyFromTick = GetTickCount64() + busyAfterMs;
    busy.busyStatus = busyStatus;
    PlatUsbSetFaults(id, &busy);
  }

  HMODULE module_ = nullptr;
  PFN_USB_IO_IF io_ = nullptr;
};

inline HGLOBAL Block(const std::string &data) {
  HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, data.size());
  std::memcpy(GlobalLock(g), data.data(), data.size());
  GlobalUnlock(g);
  return g;
}

} // namespace uactest

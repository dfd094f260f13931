// Device namespace and fake USB printers: SetupAPI enumeration, the I/O
// controls of both personalities and of the hubs, overlapped transfers on the
// virtual clock, the PJL responder, faults and the USB Monitor port.
#include "machine_root.h"
#include "usb_fake.h"
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string LogOf(DWORD id) { return qxtest::UsbLog(id); }
std::string Received(DWORD id) { return qxtest::UsbReceived(id); }

// Fixture for the fake printers. It switches to the virtual clock, so Sleep and waits move the
// tick count by exact amounts and the tests can compare ticks for equality.
class UsbDeviceTest : public qxtest::MachineRootTest {
protected:
  void SetUp() override {
    MachineRootTest::SetUp();
    PlatUseVirtualClock(TRUE);
  }
  // Adds a class printer behind the given chain of hub ports and returns its id; 0 means failure.
  // It uses EXPECT because ASSERT can only stand in a function returning void.
  static DWORD AddClass(const WCHAR *base, DWORD portNumber, std::vector<BYTE> hubs = {}, DWORD port = 1,
                        DWORD hcd = 0) {
    DWORD id = qxtest::AddUsbClassPrinter(base, portNumber, std::move(hubs), port, hcd);
    EXPECT_NE(id, 0u);
    return id;
  }
  static DWORD AddVendor(const WCHAR *name, BOOL reversed = FALSE) {
    DWORD id = qxtest::AddUsbVendorPrinter(name, reversed);
    EXPECT_NE(id, 0u);
    return id;
  }
  // Paths of the present printing-class interfaces, in enumeration order.
  static std::vector<std::u16string> Interfaces() {
    // Walks the set by index until the enumerator fails, and fetches each path in two calls: the
    // first gives the size, the second fills a buffer of that size.
    std::vector<std::u16string> out;
    HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_USBPRINT, nullptr, nullptr,
                                        DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    EXPECT_NE(set, INVALID_HANDLE_VALUE);
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_USBPRINT, i, &data); ++i) {
      DWORD need = 0;
      SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &need, nullptr);
      std::vector<BYTE> buf(need);
      auto *detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(buf.data());
      // cbSize is the size of the fixed structure, not of the buffer; the buffer's size goes in as
      // the separate argument need.
      detail->cbSize = sizeof *detail;
      EXPECT_TRUE(SetupDiGetDeviceInterfaceDetailW(set, &data, detail, need, nullptr, nullptr));
      out.push_back(detail->DevicePath);
    }
    // Read before the set is destroyed, because another call could replace the error. The loop
    // must have ended by running out of items, not through some other failure.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_ITEMS));
    SetupDiDestroyDeviceInfoList(set);
    return out;
  }
  static HANDLE Open(const std::u16string &path, bool overlapped = true) {
    return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, overlapped ? FILE_FLAG_OVERLAPPED : 0, nullptr);
  }
  // Opens the nth present class printer for overlapped use. EXPECT does not stop the function, so
  // the index is tested again before it is used.
  static HANDLE OpenClass(DWORD nth = 0) {
    std::vector<std::u16string> all = Interfaces();
    EXPECT_GT(all.size(), nth);
    return all.size() > nth ? Open(all[nth]) : INVALID_HANDLE_VALUE;
  }
  // Writes the whole string and returns once it is done, whether the device took it at once or
  // left it pending. A failed ASSERT here leaves only this helper, not the calling test.
  static void Write(HANDLE h, const std::string &s) {
    OVERLAPPED ov{};
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD n = 0;
    if (!WriteFile(h, s.data(), DWORD(s.size()), &n, &ov)) {
      ASSERT_EQ(GetLastError(), DWORD(ERROR_IO_PENDING));
      ASSERT_TRUE(GetOverlappedResult(h, &ov, &n, TRUE));
    }
    EXPECT_EQ(n, s.size());
    CloseHandle(ov.hEvent);
  }
  // Reads what is there now (overlapped reads that complete at once).
  static std::string ReadReady(HANDLE h, DWORD chunk = 4096) {
    std::string all;
    for (;;) {
      std::string buf(chunk, '\0');
      OVERLAPPED ov{};
      DWORD n = 0;
      // A read that goes pending means nothing more is ready. It must be cancelled before
      // returning, since it still refers to buf and ov. CancelIo ends this thread's other
      // transfers on h too, so none may be pending when ReadReady is called.
      if (!ReadFile(h, buf.data(), chunk, &n, &ov)) {
        EXPECT_EQ(GetLastError(), DWORD(ERROR_IO_PENDING));
        CancelIo(h);
        return all;
      }
      // A read may return less than chunk, so only the n bytes delivered are added.
      all.append(buf, 0, n);
    }
  }
  // Sends one control and trims out to the bytes returned, or to none on failure, leaving the
  // error for the caller to read. in and out must be different vectors, because out is overwritten
  // before the call.
  static BOOL Control(HANDLE h, DWORD code, const std::vector<BYTE> &in, std::vector<BYTE> &out, DWORD outSize) {
    // The 0xEE filler makes a reply byte that is counted but never written show up in the
    // comparison.
    out.assign(outSize, 0xEE);
    DWORD n = 0;
    BOOL ok = DeviceIoControl(h, code, const_cast<BYTE *>(in.data()), DWORD(in.size()), out.data(), outSize, &n,
                              nullptr);
    out.resize(ok ? n : 0);
    return ok;
  }
  // One I/O control and what it must answer: the reply bytes, or the error.
  struct ControlCase {
    DWORD code;
    std::vector<BYTE> in;
    DWORD outSize;
    // 0 means the control must succeed; reply is compared only then.
    DWORD error;
    std::vector<BYTE> reply;
  };
  // Compares success first, then either the error or the exact reply, length included. The code is
  // added in hex to tell table rows apart on a failure.
  static void Check(HANDLE h, const ControlCase &c) {
    std::vector<BYTE> out;
    BOOL ok = Control(h, c.code, c.in, out, c.outSize);
    EXPECT_EQ(ok, c.error == 0) << std::hex << c.code << " " << c.outSize;
    if (!ok) {
      EXPECT_EQ(GetLastError(), c.error) << std::hex << c.code;
    } else {
      EXPECT_EQ(out, c.reply) << std::hex << c.code;
    }
  }
};

// The ESC %-12345X sequence that frames PJL jobs. The hex escape ends at '%', which is not a hex
// digit.
const std::string kUel = "\x1B%-12345X";

TEST_F(UsbDeviceTest, EnumerationListsPresentClassPrintersInOrderWithKeysAndDriverKeys) {
  DWORD a = AddClass(TEXT("USB"), 1);
  // A vendor printer between the two class printers: it must not appear in the list, which
  // therefore holds two paths and not three.
  AddVendor(TEXT("QXVENDOR"));
  DWORD b = AddClass(nullptr, 7);
  std::vector<std::u16string> paths = Interfaces();
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0].substr(0, 4), u"\\\\?\\");
  EXPECT_NE(paths[0], paths[1]);

  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_USBPRINT, nullptr, nullptr,
                                      DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  SP_DEVICE_INTERFACE_DATA data{};
  data.cbSize = sizeof data;
  // What each printer's interface key must hold, in the order the printers were added. The second
  // was added with a null base name, so its key has no "Base Name" value.
  struct Expect {
    bool hasBase;
    DWORD port;
  } expect[] = {{true, 1}, {false, 7}};
  for (DWORD i = 0; i < 2; ++i) {
    ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_USBPRINT, i, &data));
    HKEY key = SetupDiOpenDeviceInterfaceRegKey(set, &data, 0, KEY_READ);
    ASSERT_NE(key, static_cast<HKEY>(INVALID_HANDLE_VALUE));
    WCHAR base[32] = {};
    DWORD cb = sizeof base, type = 0, port = 0;
    LSTATUS rc = RegQueryValueExW(key, TEXT("Base Name"), nullptr, &type, reinterpret_cast<BYTE *>(base), &cb);
    EXPECT_EQ(rc == ERROR_SUCCESS, expect[i].hasBase) << i;
    if (expect[i].hasBase) {
      EXPECT_EQ(std::u16string(base), u"USB");
    }
    // cb is both input and output: the query before may have changed it to the size of the name,
    // so it is set to the size of the number.
    cb = sizeof port;
    EXPECT_EQ(RegQueryValueExW(key, TEXT("Port Number"), nullptr, &type, reinterpret_cast<BYTE *>(&port), &cb),
              ERROR_SUCCESS);
    EXPECT_EQ(port, expect[i].port);
    RegCloseKey(key);
  }
  // The driver key through the device record of the detail call, two-call.
  SP_DEVINFO_DATA dev{};
  dev.cbSize = sizeof dev;
  ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_USBPRINT, 0, &data));
  DWORD need = 0;
  // The sizing call fails as intended but still reports the size in need.
  EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &need, &dev));
  std::vector<BYTE> buf(need);
  auto *detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(buf.data());
  detail->cbSize = sizeof *detail;
  ASSERT_TRUE(SetupDiGetDeviceInterfaceDetailW(set, &data, detail, need, nullptr, &dev));
  DWORD type = 0;
  EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyW(set, &dev, SPDRP_DRIVER, &type, nullptr, 0, &need));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  // need counts bytes, so it is divided to get the number of characters.
  std::vector<WCHAR> driver(need / sizeof(WCHAR));
  ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyW(set, &dev, SPDRP_DRIVER, &type, reinterpret_cast<BYTE *>(driver.data()),
                                                need, nullptr));
  EXPECT_EQ(type, DWORD(REG_SZ));
  // 39 characters are the GUID of 36, its two braces and the backslash; the rest of the key is
  // left unchecked.
  EXPECT_EQ(std::u16string(driver.data()).substr(0, 39), u"{36fc9e60-c465-11cf-8056-444553540000}\\");
  SetupDiDestroyDeviceInfoList(set);
  // The handle is dead after the first destroy, so a second one must fail.
  EXPECT_FALSE(SetupDiDestroyDeviceInfoList(set));

  // A disconnected printer leaves the list and returns on reconnect.
  ASSERT_TRUE(PlatUsbDisconnect(a, 0));
  // Only the second printer is left. After the reconnect the whole list must match again, with the
  // same paths in the same order.
  EXPECT_EQ(Interfaces(), std::vector<std::u16string>{paths[1]});
  ASSERT_TRUE(PlatUsbReconnect(a));
  EXPECT_EQ(Interfaces(), paths);
  (void)b;
}

TEST_F(UsbDeviceTest, DetailSizeProtocol) {
  AddClass(TEXT("USB"), 1);
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_USBPRINT, nullptr, nullptr,
                                      DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  SP_DEVICE_INTERFACE_DATA data{};
  // One byte off is enough for the enumerator to refuse the record; the error differs from the one
  // for running out of items.
  data.cbSize = sizeof data - 1;
  EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_USBPRINT, 0, &data));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_USER_BUFFER));
  data.cbSize = sizeof data;
  ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_USBPRINT, 0, &data));
  EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_USBPRINT, 1, &data));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_ITEMS));

  DWORD need = 0;
  ASSERT_FALSE(SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &need, nullptr));
  std::u16string path = Interfaces()[0];
  // The size is a 4-byte cbSize followed by the path and its NUL at two bytes a character.
  EXPECT_EQ(need, 4 + (path.size() + 1) * 2);
  std::vector<BYTE> buf(need + 8);
  auto *detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(buf.data());
  // Rows of the detail call. A null buffer is accepted only with size 0, cbSize must be 8, and one
  // byte less than need is too short. The successful row stands last because the path it leaves in
  // the buffer is checked after the loop.
  struct Case {
    bool nullDetail;
    DWORD cbSize, size, error;
  } cases[] = {
      {true, 8, 0, ERROR_INSUFFICIENT_BUFFER},   {true, 8, 16, ERROR_INVALID_USER_BUFFER},
      {false, 6, need, ERROR_INVALID_USER_BUFFER}, {false, 8, need - 1, ERROR_INSUFFICIENT_BUFFER},
      {false, 8, need, 0},
  };
  for (const Case &c : cases) {
    // 6 is the structure without its padding (a DWORD and one WCHAR); the call wants the padded 8.
    detail->cbSize = c.cbSize;
    DWORD required = 0;
    BOOL ok = SetupDiGetDeviceInterfaceDetailW(set, &data, c.nullDetail ? nullptr : detail, c.size, &required, nullptr);
    EXPECT_EQ(ok, c.error == 0) << c.cbSize << " " << c.size;
    if (!ok) {
      EXPECT_EQ(GetLastError(), c.error) << c.cbSize << " " << c.size;
    }
    // The needed size is reported in all five rows, including the ones refused for a wrong
    // argument.
    EXPECT_EQ(required, need);
  }
  // Has to be checked before the ANSI part, which writes into the same buffer.
  EXPECT_EQ(std::u16string(detail->DevicePath), path);
  // The ANSI form needs one byte a character.
  auto *detailA = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(buf.data());
  detailA->cbSize = sizeof *detailA;
  ASSERT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &need, nullptr));
  EXPECT_EQ(need, 4 + path.size() + 1);
  ASSERT_TRUE(SetupDiGetDeviceInterfaceDetailA(set, &data, detailA, need, nullptr, nullptr));
  EXPECT_EQ(std::string(detailA->DevicePath).size(), path.size());
  SetupDiDestroyDeviceInfoList(set);
}

TEST_F(UsbDeviceTest, NamesCompareWithoutCaseAndUnservedNamesAreNotFound) {
  AddVendor(TEXT("QxDev"));
  DWORD cls = AddClass(TEXT("USB"), 1);
  std::u16string path = Interfaces()[0];
  // Lowers only the letters A to Z, giving a path that differs from the listed one in case alone.
  for (auto &c : path) c = (c >= u'A' && c <= u'Z') ? char16_t(c - u'A' + u'a') : c;
  HANDLE h = Open(path);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  // Three kinds of names in changed case: a vendor device, one of its pipes and a host controller.
  for (const char16_t *name : {u"\\\\.\\qxdev", u"\\\\.\\QXDEV\\pipe01", u"\\\\.\\hcd0"}) {
    h = Open(name, false);
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << std::string(name, name + 12).c_str();
    CloseHandle(h);
  }
  // An unknown device, a pipe past 01, a second host controller and a pipe number with one digit
  // all give the same error.
  for (const char16_t *name : {u"\\\\.\\NOBODY", u"\\\\.\\QXDEV\\PIPE02", u"\\\\.\\HCD1", u"\\\\.\\QXDEV\\PIPE1"}) {
    EXPECT_EQ(Open(name, false), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  }
  EXPECT_NE(LogOf(cls).find("open "), std::string::npos);
  EXPECT_NE(LogOf(cls).find("close "), std::string::npos);
}

TEST_F(UsbDeviceTest, ClassControlsAnswerWithTheirSizesAndErrors) {
  DWORD id = AddClass(TEXT("USB"), 1);
  std::string text = "MFG:Acme;MDL:Q1;";
  // A device ID starts with a two-byte length, high byte first, that counts itself: 16 characters
  // of text plus 2 make 18.
  std::vector<BYTE> raw = {0, BYTE(text.size() + 2)};
  raw.insert(raw.end(), text.begin(), text.end());
  ASSERT_TRUE(PlatUsbSetDeviceId(id, raw.data(), DWORD(raw.size())));
  ASSERT_TRUE(PlatUsbSetStatus(id, 0x18));
  HANDLE h = OpenClass();
  // Request block for the vendor GET control. Its first reply byte turns nonzero once reply bytes
  // are waiting, as the PJL responder test shows; here nothing has been written, so four zeros are
  // expected.
  const std::vector<BYTE> waiting = {0, 0, 0, 0, 0, 0, 1};
  // The device ID comes back without its two length bytes, so 16 bytes are returned and room for
  // 15 is too small. 0x220024 is a vendor control that the class personality does not know.
  const ControlCase cases[] = {
      {IOCTL_USBPRINT_GET_LPT_STATUS, {}, 4, 0, {0x18}},
      {IOCTL_USBPRINT_GET_LPT_STATUS, {}, 0, ERROR_INSUFFICIENT_BUFFER, {}},
      {IOCTL_USBPRINT_VENDOR_GET_COMMAND, waiting, 4, 0, {0, 0, 0, 0}},
      {IOCTL_USBPRINT_VENDOR_GET_COMMAND, waiting, 3, ERROR_INSUFFICIENT_BUFFER, {}},
      {IOCTL_USBPRINT_SOFT_RESET, {}, 0, 0, {}},
      {IOCTL_PAR_QUERY_DEVICE_ID, {}, 256, 0, std::vector<BYTE>(text.begin(), text.end())},
      {IOCTL_PAR_QUERY_DEVICE_ID, {}, DWORD(text.size() - 1), ERROR_INSUFFICIENT_BUFFER, {}},
      {0x220024, {}, 4, ERROR_INVALID_FUNCTION, {}},
  };
  for (const ControlCase &c : cases) Check(h, c);
  // A lying length is cut at what there is.
  std::vector<BYTE> lying = {0x01, 0x00, 'A', 'B'};
  // The length bytes claim 256, but only 4 bytes exist, so the reply is the 2 that follow them.
  ASSERT_TRUE(PlatUsbSetDeviceId(id, lying.data(), 4));
  std::vector<BYTE> out;
  ASSERT_TRUE(Control(h, IOCTL_PAR_QUERY_DEVICE_ID, {}, out, 64));
  EXPECT_EQ(out, (std::vector<BYTE>{'A', 'B'}));
  // The vendor SET block reaches the log as sent; a failing control gives its error.
  ASSERT_TRUE(Control(h, IOCTL_USBPRINT_VENDOR_SET_COMMAND, {0x01, 0x02, 0xAB}, out, 0));
  EXPECT_NE(LogOf(id).find("vendor set 0102AB\n"), std::string::npos);
  PlatUsbFaults f{};
  // The fault names one control code, so the status query fails with the chosen error while the
  // vendor GET below still reaches its own check.
  f.failControl = IOCTL_USBPRINT_GET_LPT_STATUS;
  f.failControlError = ERROR_NOT_READY;
  ASSERT_TRUE(PlatUsbSetFaults(id, &f));
  EXPECT_FALSE(Control(h, IOCTL_USBPRINT_GET_LPT_STATUS, {}, out, 4));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_READY));
  // The log gives the code, both sizes and the result; 21 is ERROR_NOT_READY.
  EXPECT_NE(LogOf(id).find("control 0x00220030 in 0 out 4 -> error 21"), std::string::npos);
  // Overlapped controls complete at once and fill the OVERLAPPED.
  OVERLAPPED ov{};
  ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  BYTE status = 0;
  DWORD n = 0;
  // One byte of room for a four-byte answer. The control fails at once, yet it counts as
  // completed: the event is set and GetOverlappedResult returns the same error.
  ASSERT_TRUE(DeviceIoControl(h, IOCTL_USBPRINT_VENDOR_GET_COMMAND, const_cast<BYTE *>(waiting.data()), 7, &status,
                              1, nullptr, &ov) == FALSE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_TRUE(HasOverlappedIoCompleted(&ov));
  EXPECT_EQ(WaitForSingleObject(ov.hEvent, 0), DWORD(WAIT_OBJECT_0));
  EXPECT_FALSE(GetOverlappedResult(h, &ov, &n, FALSE));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  CloseHandle(ov.hEvent);
  CloseHandle(h);
}

TEST_F(UsbDeviceTest, VendorControlsAndPipes) {
  DWORD id = AddVendor(TEXT("QXVEND"));
  // The length 0x0A covers its own two bytes and the eight characters after them. The vendor
  // control returns this block whole, where the class control strips the length.
  std::vector<BYTE> raw = {0x00, 0x0A, 'M', 'F', 'G', ':', 'Q', 'X', ';', ';'};
  ASSERT_TRUE(PlatUsbSetDeviceId(id, raw.data(), DWORD(raw.size())));
  ASSERT_TRUE(PlatUsbSetStatus(id, 0x08));
  std::vector<BYTE> reply = {9, 8, 7};
  ASSERT_TRUE(PlatUsbSetVendorReply(id, reply.data(), 3));
  HANDLE dev = Open(u"\\\\.\\QXVEND", false);
  ASSERT_NE(dev, INVALID_HANDLE_VALUE);
  std::vector<BYTE> block(16, 0);
  // Three scattered nonzero bytes, so that the log line checked later proves the order as well as
  // the content: 24 appears as 18 in hex.
  block[0] = 24;
  block[4] = 2;
  block[9] = 0x41;
  std::vector<BYTE> config(32);
  std::vector<BYTE> out;
  // Reads the default configuration descriptor with room to spare. The 32 bytes become the
  // reference for the row that asks for only the first 9.
  ASSERT_TRUE(Control(dev, 0x220018, {}, out, 265));
  config = out;
  EXPECT_EQ(config.size(), 32u);
  // Short buffers fare differently: 0x220018 cuts its answer to the room given, while 0x220014
  // with 0 bytes and 0x22001C with 17 are refused. The timeout is four bytes, low byte first, so
  // E8 03 00 00 is 1000 and two bytes are invalid.
  const ControlCase cases[] = {
      {0x220000, {}, 0, 0, {}},
      {0x22000C, {}, 256, 0, raw},
      {0x220010, {}, 0, 0, {}},
      {0x220014, {}, 1, 0, {0x08}},
      {0x220014, {}, 0, ERROR_INSUFFICIENT_BUFFER, {}},
      {0x220018, {}, 9, 0, std::vector<BYTE>(config.begin(), config.begin() + 9)},
      {0x22001C, {}, 17, ERROR_INSUFFICIENT_BUFFER, {}},
      {0x220020, {0xE8, 0x03, 0, 0}, 0, 0, {}},
      {0x220020, {0xE8, 0x03}, 0, ERROR_INVALID_PARAMETER, {}},
      {0x220024, {}, 1, 0, {0}},
      {0x220028, block, 256, 0, {}},
      {0x220028, {1, 2, 3, 4, 5, 6, 7}, 256, ERROR_INVALID_PARAMETER, {}},
      {0x22002C, block, 16, 0, reply},
      {IOCTL_USBPRINT_GET_LPT_STATUS, {}, 4, ERROR_INVALID_FUNCTION, {}},
  };
  for (const ControlCase &c : cases) Check(dev, c);
  ASSERT_TRUE(Control(dev, 0x22001C, {}, out, 18));
  EXPECT_EQ(out.size(), 18u);
  // The first byte of a device descriptor is its own length.
  EXPECT_EQ(out[0], 18);
  EXPECT_NE(LogOf(id).find("vendor set 18000000020000000041000000000000\n"), std::string::npos);
  EXPECT_NE(LogOf(id).find("timeout 1000\n"), std::string::npos);

  // Pipe 00 is the bulk OUT endpoint, pipe 01 the bulk IN one.
  HANDLE out0 = Open(u"\\\\.\\QXVEND\\PIPE00"), in1 = Open(u"\\\\.\\QXVEND\\PIPE01");
  ASSERT_NE(out0, INVALID_HANDLE_VALUE);
  ASSERT_NE(in1, INVALID_HANDLE_VALUE);
  Write(out0, "data");
  OVERLAPPED ov{};
  DWORD n;
  char buf[8];
  // Transfers against a pipe's direction fail at once with an error of their own and never go
  // pending.
  EXPECT_FALSE(WriteFile(in1, "x", 1, &n, &ov));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_FUNCTION));
  EXPECT_FALSE(ReadFile(out0, buf, 8, &n, &ov));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_FUNCTION));
  EXPECT_EQ(Received(id), "data");
  // The abort function ends a pending pipe read.
  ASSERT_FALSE(ReadFile(in1, buf, 8, &n, &ov));
  ASSERT_EQ(GetLastError(), DWORD(ERROR_IO_PENDING));
  // Sent on the device handle, yet it ends the read started on the pipe handle.
  ASSERT_TRUE(Control(dev, 0x220000, {}, out, 0));
  EXPECT_FALSE(GetOverlappedResult(in1, &ov, &n, TRUE));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_OPERATION_ABORTED));
  CloseHandle(out0);
  CloseHandle(in1);
  CloseHandle(dev);

  // Without endpoints in the descriptor the pipes follow pipesReversed.
  DWORD rev = AddVendor(TEXT("QXREV"), TRUE);
  // Clears both descriptors, so the order can come only from the reversed flag: pipe 01 now takes
  // writes and pipe 00 refuses them.
  ASSERT_TRUE(PlatUsbSetDescriptors(rev, nullptr, 0, nullptr, 0));
  HANDLE p1 = Open(u"\\\\.\\QXREV\\PIPE01"), p0 = Open(u"\\\\.\\QXREV\\PIPE00");
  Write(p1, "rev");
  EXPECT_FALSE(WriteFile(p0, "x", 1, &n, &ov));
  EXPECT_EQ(Received(rev), "rev");
  CloseHandle(p0);
  CloseHandle(p1);
}

// Walks the USB tree from a host controller to the port whose driver key
// matches, as a caller looking for descriptors does; the ports on the way.
bool FindPort(const std::u16string &hubName, const std::u16string &driverKey, std::vector<DWORD> &path,
              std::u16string &hubFound) {
  HANDLE hub = CreateFileW((u"\\\\.\\" + hubName).c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
  if (hub == INVALID_HANDLE_VALUE) return false;
  USB_NODE_INFORMATION info{};
  DWORD n = 0;
  bool found = false;
  if (DeviceIoControl(hub, IOCTL_USB_GET_NODE_INFORMATION, &info, sizeof info, &info, sizeof info, &n, nullptr)) {
    // Hub ports count from 1. The loop stops at the first match, so the path of that match is not
    // disturbed by later ports.
    for (DWORD port = 1; port <= info.u.HubInformation.HubDescriptor.bNumberOfPorts && !found; ++port) {
      // Leaves room for eight pipe records after the fixed part. One buffer serves as input and
      // output: the port number goes in, the connection data comes back.
      std::vector<BYTE> buf(sizeof(USB_NODE_CONNECTION_INFORMATION) + 8 * sizeof(USB_PIPE_INFO));
      auto *ci = reinterpret_cast<USB_NODE_CONNECTION_INFORMATION *>(buf.data());
      ci->ConnectionIndex = port;
      if (!DeviceIoControl(hub, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, ci, DWORD(buf.size()), ci,
                           DWORD(buf.size()), &n, nullptr) ||
          ci->ConnectionStatus != DeviceConnected)
        continue;
      // The port is added before its device is looked at, so a nested hub extends the path from
      // here.
      path.push_back(port);
      if (ci->DeviceIsHub) {
        std::vector<BYTE> name(512);
        auto *nn = reinterpret_cast<USB_NODE_CONNECTION_NAME *>(name.data());
        // A hub port gives the name of the next hub, which the recursive call opens in its turn;
        // this level's handle stays open meanwhile.
        nn->ConnectionIndex = port;
        if (DeviceIoControl(hub, IOCTL_USB_GET_NODE_CONNECTION_NAME, nn, DWORD(name.size()), nn, DWORD(name.size()),
                            &n, nullptr))
          found = FindPort(nn->NodeName, driverKey, path, hubFound);
      } else {
        std::vector<BYTE> name(512);
        auto *dk = reinterpret_cast<USB_NODE_CONNECTION_DRIVERKEY_NAME *>(name.data());
        dk->ConnectionIndex = port;
        if (DeviceIoControl(hub, IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, dk, DWORD(name.size()), dk,
                            DWORD(name.size()), &n, nullptr) &&
            std::u16string(dk->DriverKeyName) == driverKey) {
          // Keeps the hub that holds the device, since later descriptor requests go to that hub
          // with the last port number of the path.
          found = true;
          hubFound = hubName;
        }
      }
      // Removes a port that led nowhere. A failed walk thus leaves path as it was on entry, and a
      // successful one leaves exactly the ports passed.
      if (!found) path.pop_back();
    }
  }
  CloseHandle(hub);
  return found;
}

TEST_F(UsbDeviceTest, HubWalkFindsAPrinterBehindNestedHubsAndReadsItsDescriptors) {
  // A second printer straight on root port 1 makes the walk pass a device whose key does not
  // match.
  AddClass(TEXT("USB"), 1, {}, 1);
  PlatUsbPrinter p{};
  p.personality = PLAT_USB_CLASS;
  p.baseName = TEXT("USB");
  p.portNumber = 2;
  p.driverKey = TEXT("{36FC9E60-C465-11CF-8056-444553540000}\\0042");
  // Root port 2 leads to a hub, port 3 of that to another, and the printer sits on port 6 there,
  // so the walk must return 2, 3, 6.
  BYTE hubs[] = {2, 3};
  p.hubPorts = hubs;
  p.hubDepth = 2;
  p.port = 6;
  DWORD id = PlatAddUsbPrinter(&p);
  ASSERT_NE(id, 0u);
  std::vector<BYTE> device = {18, 1, 0x10, 0x02, 0, 0, 0, 64, 0x9A, 0x04, 0x22, 0x11, 0, 1, 1, 2, 3, 1};
  std::vector<BYTE> config(32);
  // The rising values show up any shift in the copied bytes. The first four are then set to a
  // valid header: length 9, type 2 and a total length of 32, low byte first.
  for (size_t i = 0; i < config.size(); ++i) config[i] = BYTE(i);
  config[0] = 9;
  config[1] = 2;
  config[2] = 32;
  config[3] = 0;
  ASSERT_TRUE(PlatUsbSetDescriptors(id, device.data(), 18, config.data(), 32));

  HANDLE hcd = CreateFileW(u"\\\\.\\HCD0", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(hcd, INVALID_HANDLE_VALUE);
  // The root hub name also takes two calls, but here the short first one succeeds and gives the
  // full size in ActualLength.
  USB_ROOT_HUB_NAME small{};
  DWORD n = 0;
  ASSERT_TRUE(DeviceIoControl(hcd, IOCTL_USB_GET_ROOT_HUB_NAME, nullptr, 0, &small, sizeof small, &n, nullptr));
  std::vector<BYTE> buf(small.ActualLength);
  ASSERT_TRUE(DeviceIoControl(hcd, IOCTL_USB_GET_ROOT_HUB_NAME, nullptr, 0, buf.data(), DWORD(buf.size()), &n, nullptr));
  EXPECT_EQ(n, small.ActualLength);
  std::u16string root = reinterpret_cast<USB_ROOT_HUB_NAME *>(buf.data())->RootHubName;
  CloseHandle(hcd);

  std::vector<DWORD> path;
  std::u16string hubName;
  // The driver key compares without case.
  std::u16string key = u"{36fc9e60-c465-11cf-8056-444553540000}\\0042";
  // FindPort compares keys exactly, so both spellings are tried and either may match. The second
  // walk can reuse path because a failed one leaves it empty.
  ASSERT_TRUE(FindPort(root, key, path, hubName) ||
              FindPort(root, u"{36FC9E60-C465-11CF-8056-444553540000}\\0042", path, hubName));
  EXPECT_EQ(path, (std::vector<DWORD>{2, 3, 6}));

  HANDLE hub = CreateFileW((u"\\\\.\\" + hubName).c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           0, nullptr);
  ASSERT_NE(hub, INVALID_HANDLE_VALUE);
  USB_NODE_CONNECTION_INFORMATION ci{};
  ci.ConnectionIndex = 6;
  ASSERT_TRUE(DeviceIoControl(hub, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, &ci, sizeof ci, &ci, sizeof ci, &n,
                              nullptr));
  EXPECT_EQ(std::memcmp(&ci.DeviceDescriptor, device.data(), 18), 0);
  // The buffer has room for the fixed part alone, and that is all the call reports.
  EXPECT_EQ(n, sizeof ci);
  // Configuration descriptor through the hub: 9 bytes first, then whole.
  for (USHORT want : {USHORT(9), USHORT(64)}) {
    // The request header and the descriptor share one buffer: the header goes in, and the
    // descriptor comes back right behind it.
    std::vector<BYTE> req(sizeof(USB_DESCRIPTOR_REQUEST) + want);
    auto *r = reinterpret_cast<USB_DESCRIPTOR_REQUEST *>(req.data());
    r->ConnectionIndex = 6;
    // The high byte of wValue is the descriptor type, the low byte its index, here 0.
    r->SetupPacket.wValue = USB_CONFIGURATION_DESCRIPTOR_TYPE << 8;
    r->SetupPacket.wLength = want;
    ASSERT_TRUE(DeviceIoControl(hub, IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, req.data(), DWORD(req.size()),
                                req.data(), DWORD(req.size()), &n, nullptr));
    // The answer ends at the shorter of the request and the descriptor: 9 gives 9 bytes, 64 gives
    // 32.
    DWORD got = std::min<DWORD>(want, 32);
    EXPECT_EQ(n, sizeof(USB_DESCRIPTOR_REQUEST) + got);
    EXPECT_EQ(std::memcmp(req.data() + sizeof(USB_DESCRIPTOR_REQUEST), config.data(), got), 0);
  }
  // An empty port and an index past the ports.
  ci.ConnectionIndex = 1;
  // An empty port is a successful query with its own status, while a number past the hub's ports
  // makes the call fail.
  ASSERT_TRUE(DeviceIoControl(hub, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, &ci, sizeof ci, &ci, sizeof ci, &n,
                              nullptr));
  EXPECT_EQ(int(ci.ConnectionStatus), int(NoDeviceConnected));
  ci.ConnectionIndex = 99;
  EXPECT_FALSE(DeviceIoControl(hub, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, &ci, sizeof ci, &ci, sizeof ci, &n,
                               nullptr));
  CloseHandle(hub);
}

TEST_F(UsbDeviceTest, PendingReadStaysPendingUntilCancelled) {
  DWORD id = AddClass(TEXT("USB"), 1);
  HANDLE h = OpenClass();
  OVERLAPPED ov{};
  // Created signalled, so the time-out seen after ReadFile proves that starting the read reset it.
  ov.hEvent = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  char buf[16];
  DWORD n = 99;
  ASSERT_FALSE(ReadFile(h, buf, sizeof buf, &n, &ov));
  ASSERT_EQ(GetLastError(), DWORD(ERROR_IO_PENDING));
  EXPECT_EQ(WaitForSingleObject(ov.hEvent, 0), DWORD(WAIT_TIMEOUT)); // reset at the start
  // A second of virtual time passes without an end to the read: no time-out applies by itself.
  Sleep(1000);
  EXPECT_FALSE(HasOverlappedIoCompleted(&ov));
  // Asked without waiting, a pending transfer gives ERROR_IO_INCOMPLETE, which must stay distinct
  // from the abort error after the cancel.
  EXPECT_FALSE(GetOverlappedResult(h, &ov, &n, FALSE));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_IO_INCOMPLETE));
  ASSERT_TRUE(CancelIo(h));
  EXPECT_FALSE(GetOverlappedResult(h, &ov, &n, TRUE));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_OPERATION_ABORTED));
  EXPECT_EQ(n, 0u);
  // The log shows the ended read before the cancel that caused it; 995 is ERROR_OPERATION_ABORTED.
  EXPECT_NE(LogOf(id).find("read 16 -> 0 error 995\ncancel 1\n"), std::string::npos);
  // An overlapped handle refuses transfers without an OVERLAPPED.
  EXPECT_FALSE(ReadFile(h, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  CloseHandle(ov.hEvent);
  CloseHandle(h);
}

TEST_F(UsbDeviceTest, ReplyDueAfterItsDelayCompletesReadsAtThatTick) {
  DWORD id = AddClass(TEXT("USB"), 1);
  // The first value delays a reply by 300 ms after the query; the zeros leave the writes without a
  // rate limit.
  PlatUsbTiming t{300, 0, 0};
  ASSERT_TRUE(PlatUsbSetTiming(id, &t));
  ASSERT_TRUE(PlatUsbSetPjlReply(id, "@PJL INFO ID", "\"QX\"\r\n"));
  HANDLE h = OpenClass();
  // A reply repeats the command line, adds the configured text and ends with a form feed.
  std::string expected = "@PJL INFO ID\r\n\"QX\"\r\n\f";

  // Polled with Sleep(1).
  Write(h, "@PJL INFO ID\r\n");
  // Taken after the write has completed. That write costs no virtual time, so the reply is due
  // exactly 300 ticks from here.
  ULONGLONG t0 = GetTickCount64();
  OVERLAPPED ov{};
  std::string buf(64, '\0');
  DWORD n = 0;
  ASSERT_FALSE(ReadFile(h, buf.data(), 64, &n, &ov));
  while (!HasOverlappedIoCompleted(&ov)) Sleep(1);
  EXPECT_EQ(GetTickCount64() - t0, 300u);
  ASSERT_TRUE(GetOverlappedResult(h, &ov, &n, FALSE));
  EXPECT_EQ(buf.substr(0, n), expected);

  // A thread waiting on the event without a time-out gets it at the same tick.
  struct Ctx {
    HANDLE h;
    OVERLAPPED ov{};
    std::string buf = std::string(64, '\0');
    ULONGLONG tick = 0;
    DWORD n = 0;
  } ctx;
  // ctx lives on this stack frame and holds the thread's OVERLAPPED and buffer, so the wait for
  // the thread below must come before it goes out of scope.
  ctx.h = h;
  ctx.ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  Write(h, "@PJL INFO ID\r\n");
  t0 = GetTickCount64();
  HANDLE th = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        auto *c = static_cast<Ctx *>(p);
        // The wait is needed only if the read did not finish at once. It has no time-out, so only
        // the completion of the read can wake the thread.
        if (!ReadFile(c->h, c->buf.data(), 64, &c->n, &c->ov)) WaitForSingleObject(c->ov.hEvent, INFINITE);
        c->tick = GetTickCount64();
        GetOverlappedResult(c->h, &c->ov, &c->n, FALSE);
        return 0;
      },
      &ctx, 0, nullptr);
  // Both threads now wait and neither sleeps, so the clock itself has to move on to the due tick.
  // The difference of exactly 300 shows that it neither overshoots nor stops.
  WaitForSingleObject(th, INFINITE);
  CloseHandle(th);
  EXPECT_EQ(ctx.tick - t0, 300u);
  EXPECT_EQ(ctx.buf.substr(0, ctx.n), expected);
  CloseHandle(ctx.ov.hEvent);
  CloseHandle(h);
}

TEST_F(UsbDeviceTest, RateLimitedWritesShowProgressStallAndCancel) {
  DWORD id = AddClass(TEXT("USB"), 1);
  // The second value is the rate in bytes per millisecond: 1000 bytes take 100 ms.
  PlatUsbTiming t{0, 10, 0};
  ASSERT_TRUE(PlatUsbSetTiming(id, &t));
  HANDLE h = OpenClass();
  std::string data(1000, 'x');
  OVERLAPPED ov{};
  ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD n = 0;
  ULONGLONG t0 = GetTickCount64();
  ASSERT_FALSE(WriteFile(h, data.data(), 1000, &n, &ov));
  ASSERT_EQ(GetLastError(), DWORD(ERROR_IO_PENDING));
  Sleep(30);
  // InternalHigh shows the progress of a pending write: 30 ms at 10 bytes each is 300.
  EXPECT_EQ(ov.InternalHigh, 300u);
  EXPECT_FALSE(HasOverlappedIoCompleted(&ov));
  // Waits out the remaining 70 ms, which brings the total to 100.
  ASSERT_TRUE(GetOverlappedResult(h, &ov, &n, TRUE));
  EXPECT_EQ(n, 1000u);
  EXPECT_EQ(GetTickCount64() - t0, 100u);

  // A stall after 1250 bytes in all: the write stays pending until cancelled.
  t.stallAfterBytes = 1250;
  ASSERT_TRUE(PlatUsbSetTiming(id, &t));
  ASSERT_FALSE(WriteFile(h, data.data(), 1000, &n, &ov));
  // 250 bytes need only 25 ms, so after 500 the write is held by the stall and not by the rate.
  Sleep(500);
  EXPECT_EQ(ov.InternalHigh, 250u);
  EXPECT_FALSE(HasOverlappedIoCompleted(&ov));
  ASSERT_TRUE(CancelIo(h));
  EXPECT_FALSE(GetOverlappedResult(h, &ov, &n, FALSE));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_OPERATION_ABORTED));
  // A cancelled write still reports the bytes the device took, and these remain in the received
  // data.
  EXPECT_EQ(n, 250u);
  EXPECT_EQ(Received(id).size(), 1250u);
  EXPECT_NE(LogOf(id).find("write 1000 -> 1000\n"), std::string::npos);
  EXPECT_NE(LogOf(id).find("write 1000 -> 250 error 995\n"), std::string::npos);

  // Status reads busy while a write is pending, and from a set tick on.
  PlatUsbFaults f{};
  f.busyWhileWriting = TRUE;
  f.busyStatus = 0x10;
  ASSERT_TRUE(PlatUsbSetFaults(id, &f));
  // 0 turns the stall off. The total already stands at 1250, so the next write could not finish
  // with the limit in place.
  t.stallAfterBytes = 0;
  ASSERT_TRUE(PlatUsbSetTiming(id, &t));
  std::vector<BYTE> out;
  // 100 bytes take 10 ms, which leaves the write pending while the status is read.
  ASSERT_FALSE(WriteFile(h, data.data(), 100, &n, &ov));
  ASSERT_TRUE(Control(h, IOCTL_USBPRINT_GET_LPT_STATUS, {}, out, 1));
  EXPECT_EQ(out, std::vector<BYTE>{0x10});
  ASSERT_TRUE(GetOverlappedResult(h, &ov, &n, TRUE));
  ASSERT_TRUE(Control(h, IOCTL_USBPRINT_GET_LPT_STATUS, {}, out, 1));
  // With the write done the status returns to its default, 0x18.
  EXPECT_EQ(out, std::vector<BYTE>{0x18});
  f.busyWhileWriting = FALSE;
  // busyStatus is still 0x10 in f, so only the trigger changes. At 49 ms the old status must hold,
  // and 1 ms later the busy one.
  f.busyFromTick = GetTickCount64() + 50;
  ASSERT_TRUE(PlatUsbSetFaults(id, &f));
  Sleep(49);
  ASSERT_TRUE(Control(h, IOCTL_USBPRINT_GET_LPT_STATUS, {}, out, 1));
  EXPECT_EQ(out, std::vector<BYTE>{0x18});
  Sleep(1);
  ASSERT_TRUE(Control(h, IOCTL_USBPRINT_GET_LPT_STATUS, {}, out, 1));
  EXPECT_EQ(out, std::vector<BYTE>{0x10});
  CloseHandle(ov.hEvent);
  CloseHandle(h);
}

TEST_F(UsbDeviceTest, PjlResponderAnswersQueriesSplitOverWrites) {
  DWORD id = AddClass(TEXT("USB"), 1);
  ASSERT_TRUE(PlatUsbSetPjlReply(id, "@PJL DINQUIRE INTRAY3SIZE", "A4\r\n"));
  HANDLE h = OpenClass();
  std::string query = kUel + "@PJL DINQUIRE INTRAY3SIZE\r\n@PJL INFO QELPUNCHUNIT\r\n@PJL INFO NOSUCHTHING\r\n" + kUel;
  // The first 20 bytes are the 9 of kUel and "@PJL DINQUI", so the cut falls inside a command
  // word.
  Write(h, query.substr(0, 20));
  std::vector<BYTE> out;
  ASSERT_TRUE(Control(h, IOCTL_USBPRINT_VENDOR_GET_COMMAND, {0, 0, 0, 0, 0, 0, 1}, out, 4));
  EXPECT_EQ(out[0], 0); // nothing complete yet
  Write(h, query.substr(20));
  ASSERT_TRUE(Control(h, IOCTL_USBPRINT_VENDOR_GET_COMMAND, {0, 0, 0, 0, 0, 0, 1}, out, 4));
  EXPECT_NE(out[0], 0);
  // Three sources of answers: the text set above, a built-in value, and "?" for an unknown
  // variable. They come in query order, each with its own echo and form feed, and kUel gets no
  // reply.
  EXPECT_EQ(ReadReady(h), "@PJL DINQUIRE INTRAY3SIZE\r\nA4\r\n\f"
                          "@PJL INFO QELPUNCHUNIT\r\nFOURHOLE\r\n\f"
                          "@PJL INFO NOSUCHTHING\r\n?\r\n\f");
  // The received data keeps the raw bytes, kUel included, joined over both writes.
  EXPECT_EQ(Received(id), query);
  CloseHandle(h);
}

TEST_F(UsbDeviceTest, ShortReadsGarbageMissingEchoesAndSilence) {
  DWORD id = AddClass(TEXT("USB"), 1);
  PlatUsbFaults f{};
  // Caps each read at 5 bytes whatever the caller asks for, so a reply has to be put together from
  // several reads.
  f.maxReadBytes = 5;
  f.garbage = "##";
  f.dropEcho = TRUE;
  ASSERT_TRUE(PlatUsbSetFaults(id, &f));
  HANDLE h = OpenClass();
  Write(h, "@PJL INFO QELPUNCHUNIT\r\n@PJL DINQUIRE QELJOBLIMITATIONMODE\r\n");
  std::string buf(64, '\0');
  OVERLAPPED ov{};
  DWORD n = 0;
  ASSERT_TRUE(ReadFile(h, buf.data(), 64, &n, &ov));
  EXPECT_EQ(n, 5u);
  // The first read gives "##FOU" and ReadReady collects the rest. The garbage stands before each
  // reply, and without the echo only value and form feed follow.
  EXPECT_EQ(buf.substr(0, n) + ReadReady(h), "##FOURHOLE\r\n\f##OFF\r\n\f");

  // Replies queued by hand become readable at their own times.
  BYTE a[] = {'a'}, b[] = {'b'};
  // Queued in reverse: b comes first with a delay of 150 ms, then a with none. Due time and not
  // queue order decides, and bytes queued by hand carry no garbage.
  ASSERT_TRUE(PlatUsbQueueReply(id, b, 1, 150));
  ASSERT_TRUE(PlatUsbQueueReply(id, a, 1, 0));
  EXPECT_EQ(ReadReady(h), "a");
  Sleep(150);
  EXPECT_EQ(ReadReady(h), "b");

  // Starts from an empty record, so the read limit, garbage and missing echo do not carry over
  // into the silent case.
  f = PlatUsbFaults{};
  f.silent = TRUE;
  ASSERT_TRUE(PlatUsbSetFaults(id, &f));
  // The write itself still succeeds; only the answer is missing, even after a second.
  Write(h, "@PJL INFO QELPUNCHUNIT\r\n");
  Sleep(1000);
  std::vector<BYTE> out;
  ASSERT_TRUE(Control(h, IOCTL_USBPRINT_VENDOR_GET_COMMAND, {0, 0, 0, 0, 0, 0, 1}, out, 4));
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(ReadReady(h), "");
  CloseHandle(h);
}

TEST_F(UsbDeviceTest, DisconnectMidReadFailsHandlesUntilReconnectAndReopen) {
  DWORD id = AddClass(TEXT("USB"), 1);
  std::u16string path = Interfaces()[0];
  PlatUsbFaults f{};
  // Ticks are absolute, so the delay is added to the current count. The device goes at 50 and
  // returns 100 ms later.
  f.disconnectAtTick = GetTickCount64() + 50;
  f.disconnectError = ERROR_GEN_FAILURE;
  f.reconnectAfterMs = 100;
  ASSERT_TRUE(PlatUsbSetFaults(id, &f));
  HANDLE h = Open(path);
  OVERLAPPED ov{};
  ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  char buf[8];
  DWORD n = 0;
  ULONGLONG t0 = GetTickCount64();
  ASSERT_FALSE(ReadFile(h, buf, 8, &n, &ov));
  // The infinite wait ends at the disconnect tick, because losing the device completes the pending
  // read with the chosen error.
  ASSERT_EQ(WaitForSingleObject(ov.hEvent, INFINITE), DWORD(WAIT_OBJECT_0));
  EXPECT_EQ(GetTickCount64() - t0, 50u);
  EXPECT_FALSE(GetOverlappedResult(h, &ov, &n, FALSE));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_GEN_FAILURE));
  std::vector<BYTE> out;
  EXPECT_FALSE(Control(h, IOCTL_USBPRINT_GET_LPT_STATUS, {}, out, 1));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_GEN_FAILURE));
  // While the device is away its path is neither listed nor openable, and opening gives "not
  // found" instead of the disconnect error.
  EXPECT_TRUE(Interfaces().empty());
  EXPECT_EQ(Open(path), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));

  Sleep(100);
  // The path is the same as before, so a caller can reopen the printer by the name it stored.
  EXPECT_EQ(Interfaces(), std::vector<std::u16string>{path});
  HANDLE again = Open(path);
  ASSERT_NE(again, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(Control(again, IOCTL_USBPRINT_GET_LPT_STATUS, {}, out, 1));
  EXPECT_FALSE(Control(h, IOCTL_USBPRINT_GET_LPT_STATUS, {}, out, 1)); // the old handle stays dead
  CloseHandle(h);

  // Disconnect after a number of bytes written, with the default error.
  f = PlatUsbFaults{};
  // No disconnectError is set, so the default applies. Of the 32 bytes 10 arrive, then the write
  // fails at once and does not go pending; InternalHigh still reports the 10.
  f.disconnectAfterBytes = 10;
  ASSERT_TRUE(PlatUsbSetFaults(id, &f));
  std::string data(32, 'z');
  ASSERT_FALSE(WriteFile(again, data.data(), 32, &n, &ov));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_DEVICE_NOT_CONNECTED));
  EXPECT_EQ(ov.InternalHigh, 10u);
  EXPECT_EQ(Received(id).size(), 10u);
  CloseHandle(again);
  CloseHandle(ov.hEvent);
}

} // namespace

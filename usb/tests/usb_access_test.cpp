// QXEXTUAC loaded from a machine root as its caller loads it, driven through
// USB_IO_IF against fake printers of the USB printing class.
#include "uac_fixture.h"

using namespace uactest;
using qxuac::UsbDeviceRecord;

namespace {

TEST_F(UsbAccessTest, CommandTableArgumentsAndClosedHandles) {
  DWORD id = AddClass(TEXT("usb"), 3);
  auto *junk = reinterpret_cast<LPVOID>(ULONG_PTR(0xDEAD0));
  for (DWORD command : {7u, 8u, 0u, 9999u}) EXPECT_EQ(Call(command, junk, Args(0, 0, 0, 0, 0)), 0) << command;

  HGLOBAL h;
  EXPECT_EQ(Open("usb003", &h, nullptr, 2), -130);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(Open(nullptr, &h), -101);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(Call(1, nullptr, Args(0, "usb003", 1)), -101);
  EXPECT_EQ(Open("USB003", &h), -101) << "the interface is named usb003, in that case";
  EXPECT_EQ(Open("usb004", &h), -101);
  EXPECT_EQ(Open("LPT1:", &h), -101) << "the vendor driver has no LPT1";

  h = OpenOk("usb003");
  UsbDeviceRecord rec = Record(h);
  EXPECT_EQ(rec.kind, DWORD(qxuac::kKindClass));
  EXPECT_EQ(rec.status, 0x18);
  EXPECT_NE(rec.mutex, nullptr);
  EXPECT_EQ(Call(9, h, {}), 0);
  EXPECT_EQ(Call(11, h, {}), 0);
  BYTE request[7] = {1, 2, 3, 4, 5, 6, 7};
  std::vector<ULONG_PTR> own = Args(request, sizeof request);
  std::string before = UsbLog(id);
  EXPECT_EQ(Call(3000, h, Args(5, own.data())), 1);
  EXPECT_EQ(UsbLog(id), before) << "request 5 sends nothing";
  EXPECT_EQ(Call(3000, h, Args(100, own.data())), 1);
  EXPECT_NE(UsbLog(id).find("vendor set 01020304050607"), std::string::npos);
  BYTE vendorReply[3] = {9, 8, 7};
  PlatUsbSetVendorReply(id, vendorReply, 3);
  BYTE reply[16] = {};
  DWORD replyLength = 0;
  own = Args(request, sizeof request, reply, sizeof reply, &replyLength);
  EXPECT_EQ(Call(3000, h, Args(101, own.data())), 1);
  EXPECT_EQ(replyLength, 3u);
  EXPECT_EQ(reply[2], 7);
  EXPECT_EQ(Call(3000, h, Args(1, nullptr)), 0) << "stop without a write";
  DWORD done = 0, count = 0;
  EXPECT_EQ(Collect(h, &done, &count), -103) << "no asynchronous write to report";
  DWORD written = 0;
  EXPECT_EQ(Write(h, "x", nullptr), -101);

  EXPECT_EQ(Call(2, h, {}), 0);
  EXPECT_NE(UsbLog(id).find("close"), std::string::npos);
  std::string buf(8, '\0');
  BYTE status = 0;
  DWORD length = 0;
  std::vector<std::vector<ULONG_PTR>> argsOf = {
      {}, Args("x", 1, &written, 0), Args(buf.data(), 8, &length, 0), Args(nullptr, 0, 0, 1000), Args(&done, &count),
      {}, Args(buf.data(), 8, &length, 0), {0}, Args(&status, 0), Args(buf.data(), 8, &length, 0, 0),
      Args(100, own.data())};
  DWORD commands[] = {2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 3000};
  for (size_t i = 0; i < std::size(commands); ++i)
    EXPECT_EQ(Call(commands[i], h, argsOf[i]), -103) << commands[i];
  EXPECT_EQ(Call(9, nullptr, {}), -103);
}

TEST_F(UsbAccessTest, TuningComesFromTheDriversKeyTheCommonKeyOrTheBuiltInSet) {
  AddClass(TEXT("USB"), 1);
  SetPrinterDriver("Office", "Varnoth QX Driver");
  struct Case {
    const char *what;
    DWORD major, minor;
    const char *commonOrDriver; // key made before the open (nullptr: none)
    std::vector<std::pair<const char *, DWORD>> values;
    const char *settingsName;
    DWORD blockSize, readInterval, writeRetry;
  } cases[] = {
      {"no key on XP", 5, 1, nullptr, {}, nullptr, 0x20000, 1000, 1000},
      {"no key on 6.1", 6, 1, nullptr, {}, nullptr, 4096, 1000, 1000},
      {"common key without a block size on XP", 5, 1, "Common", {{"ReadIntervalTimeout", 777}}, nullptr, 4096, 777,
       1000},
      {"a settings name that is no printer", 5, 1, "Common", {{"TransferBlockSize", 64}}, "Nobody", 0x20000, 1000,
       1000},
      {"printer without a key for its driver", 6, 1, "Common", {{"TransferBlockSize", 64}}, "Office", 4096, 1000,
       1000},
      {"the printer's driver key", 6, 1, "Varnoth QX Driver", {{"TransferBlockSize", 512}, {"WriteRetryTimeout", 9000}},
       "Office", 512, 1000, 9000},
  };
  for (const Case &c : cases) {
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Varnoth\\Common\\QXUSBACC\\1.0\\Settings");
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Varnoth\\Varnoth QX Driver\\QXUSBACC\\1.0\\Settings");
    PlatSetWindowsVersion(c.major, c.minor, 2600, nullptr);
    if (c.commonOrDriver) SetSettings(c.commonOrDriver, c.values);
    HGLOBAL h = OpenOk("USB001", c.settingsName);
    UsbDeviceRecord rec = Record(h);
    EXPECT_EQ(rec.transferBlockSize, c.blockSize) << c.what;
    EXPECT_EQ(rec.readIntervalTimeout, c.readInterval) << c.what;
    EXPECT_EQ(rec.writeRetryTimeout, c.writeRetry) << c.what;
    EXPECT_EQ(rec.readRetryTimeout, 5000u) << c.what;
    EXPECT_EQ(rec.busyCheck, 1u) << c.what;
    EXPECT_EQ(rec.isXp, c.major == 5 && c.minor == 1) << c.what;
    EXPECT_EQ(rec.platformId, DWORD(VER_PLATFORM_WIN32_NT)) << c.what;
    EXPECT_EQ(Call(2, h, {}), 0);
  }
}

TEST_F(UsbAccessTest, WriteSendsChunksAndStopsOnNotReadyStallOrBusy) {
  DWORD id = AddClass(nullptr, 1);
  HGLOBAL h = OpenOk("USB001");
  std::string data = Pattern(10000);
  DWORD count = 0;
  EXPECT_EQ(Write(h, data, &count), 0);
  EXPECT_EQ(count, 10000u);
  EXPECT_EQ(UsbReceived(id), data);
  EXPECT_EQ(Count(UsbLog(id), "write 4096 -> 4096"), 2u);
  EXPECT_EQ(Count(UsbLog(id), "write 1808 -> 1808"), 1u);

  // Not ready before the write: nothing goes out.
  PlatUsbSetStatus(id, 0x08);
  EXPECT_EQ(Write(h, "abc", &count), -135);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(UsbReceived(id).size(), 10000u);
  PlatUsbSetStatus(id, 0x18);

  // Stall after 10,000 bytes in all: the third chunk stops making progress.
  PlatUsbTiming stall{0, 0, 20000};
  PlatUsbSetTiming(id, &stall);
  ULONGLONG start = GetTickCount64();
  EXPECT_EQ(Write(h, Pattern(20000), &count, 3000), -132);
  ULONGLONG took = GetTickCount64() - start;
  EXPECT_EQ(count, 10000u);
  EXPECT_GE(took, 3000u);
  EXPECT_LT(took, 3100u);
  EXPECT_NE(UsbLog(id).find("cancel 1"), std::string::npos);

  // Busy in the middle of a slow chunk: the waiting stops at the next status read.
  SlowThenBusy(id, 1, 1000, 0x10);
  size_t before = UsbReceived(id).size();
  start = GetTickCount64();
  EXPECT_EQ(Write(h, Pattern(4000), &count, 30000), -132);
  took = GetTickCount64() - start;
  EXPECT_GE(took, 1000u);
  EXPECT_LT(took, 1320u);
  EXPECT_GE(count, 1000u);
  EXPECT_LT(count, 1320u);
  EXPECT_EQ(UsbReceived(id).size() - before, count);
  EXPECT_EQ(Record(h).status, 0x10);
  EXPECT_EQ(Call(2, h, {}), 0);
}

TEST_F(UsbAccessTest, BusyCheckZeroRefusesWrites) {
  AddClass(TEXT("USB"), 1);
  SetSettings("Common", {{"BusyCheck", 0}});
  HGLOBAL h = OpenOk("USB001");
  DWORD count = 5;
  EXPECT_EQ(Write(h, "abc", &count), -133);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(Call(2, h, {}), 0);
}

TEST_F(UsbAccessTest, ReadPassesTimeOutsAndFailures) {
  DWORD id = AddClass(TEXT("USB"), 1);
  SetSettings("Common", {{"TransferBlockSize", 16}});
  HGLOBAL h = OpenOk("USB001");
  std::string got;

  // Time-out 0 without data: one pass, success, nothing read.
  ULONGLONG start = GetTickCount64();
  EXPECT_EQ(Read(h, got, 100, 0), 0);
  EXPECT_EQ(got, "");
  EXPECT_LT(GetTickCount64() - start, 20u);
  EXPECT_EQ(Count(UsbLog(id), "vendor get 00000000000001"), 1u);

  // A reply in chunks of the block size, 150 ms apart, ending with a short
  // one, from a printer that does not answer the data-waiting question.
  PlatUsbFaults noQuestion{};
  noQuestion.failControl = IOCTL_USBPRINT_VENDOR_GET_COMMAND;
  PlatUsbSetFaults(id, &noQuestion);
  std::string reply = Pattern(53);
  for (int i = 0; i < 4; ++i) {
    std::string part = reply.substr(size_t(i) * 16, 16);
    PlatUsbQueueReply(id, reinterpret_cast<const BYTE *>(part.data()), DWORD(part.size()), DWORD(i) * 150);
  }
  EXPECT_EQ(Read(h, got, 100, 1000), 0);
  EXPECT_EQ(got, reply);

  // Reads that fail with access denied: one reopen, then -160.
  PlatUsbFaults denied{};
  denied.failReadError = ERROR_ACCESS_DENIED;
  PlatUsbSetFaults(id, &denied);
  PlatUsbQueueReply(id, reinterpret_cast<const BYTE *>("late"), 4, 0);
  std::string log = UsbLog(id);
  EXPECT_EQ(Read(h, got, 100, 1000), -160);
  std::string added = UsbLog(id).substr(log.size());
  EXPECT_EQ(Count(added, "read 16 -> 0 error 5"), 2u) << added;
  EXPECT_EQ(Count(added, "open "), 1u) << added;
  PlatUsbSetFaults(id, nullptr);
  EXPECT_EQ(Call(2, h, {}), 0);
}

struct Disconnector {
  DWORD id;
  DWORD afterMs;
};

DWORD WINAPI DisconnectLater(LPVOID p) {
  auto *d = static_cast<Disconnector *>(p);
  Sleep(d->afterMs);
  PlatUsbDisconnect(d->id, 0);
  return 0;
}

TEST_F(UsbAccessTest, ReadAfterLosingTheDeviceReopensAndRepeatsOnce) {
  DWORD id = AddClass(TEXT("USB"), 1);
  HGLOBAL h = OpenOk("USB001");
  PlatUsbFaults noQuestion{};
  noQuestion.failControl = IOCTL_USBPRINT_VENDOR_GET_COMMAND; // reads start without asking
  PlatUsbSetFaults(id, &noQuestion);

  // Lost and back before the read: the old handle fails, the new one reads.
  PlatUsbDisconnect(id, 0);
  PlatUsbReconnect(id);
  PlatUsbQueueReply(id, reinterpret_cast<const BYTE *>("@PJL ECHO\r\n"), 11, 100);
  std::string got;
  EXPECT_EQ(Read(h, got, 100, 2000), 0);
  EXPECT_EQ(got, "@PJL ECHO\r\n");
  std::string log = UsbLog(id);
  EXPECT_EQ(Count(log, "open "), 2u) << log;

  // Lost mid-read for good: one search for it, then the Windows error.
  Disconnector d{id, 100};
  HANDLE t = CreateThread(nullptr, 0, DisconnectLater, &d, 0, nullptr);
  ULONGLONG start = GetTickCount64();
  EXPECT_EQ(Read(h, got, 100, 2000), LONG(ERROR_DEVICE_NOT_CONNECTED));
  EXPECT_EQ(GetTickCount64() - start, 100u);
  WaitForSingleObject(t, INFINITE);
  CloseHandle(t);
  log = UsbLog(id).substr(log.size());
  EXPECT_EQ(Count(log, "read 100 -> 0 error 1167"), 1u) << log;
  EXPECT_EQ(Count(log, "open "), 0u) << log;
  EXPECT_EQ(Call(2, h, {}), 0);
}

TEST_F(UsbAccessTest, DeviceIdRetriesUntilTextOrTimeOut) {
  DWORD id = AddClass(TEXT("USB"), 1);
  HGLOBAL h = OpenOk("USB001");
  std::string text = "MFG:Varnoth;MDL:QX;";
  std::vector<BYTE> raw = {0, BYTE(text.size() + 2)};
  raw.insert(raw.end(), text.begin(), text.end());
  PlatUsbSetDeviceId(id, raw.data(), DWORD(raw.size()));
  char buf[64] = {};
  DWORD length = 0;
  EXPECT_EQ(Call(10, h, Args(buf, sizeof buf, &length, 3000)), 0);
  EXPECT_EQ(std::string(buf, length), text);

  // An empty ID: tries until the time-out, 500 ms apart, length untouched.
  const BYTE empty[2] = {0, 2};
  PlatUsbSetDeviceId(id, empty, 2);
  length = 77;
  ULONGLONG start = GetTickCount64();
  EXPECT_EQ(Call(10, h, Args(buf, sizeof buf, &length, 3000)), 0);
  EXPECT_EQ(length, 77u);
  EXPECT_EQ(GetTickCount64() - start, 3000u);
  EXPECT_EQ(Count(UsbLog(id), "control 0x0016000C"), 8u);

  PlatUsbFaults fail{};
  fail.failControl = IOCTL_PAR_QUERY_DEVICE_ID;
  PlatUsbSetFaults(id, &fail);
  EXPECT_EQ(Call(10, h, Args(buf, sizeof buf, &length, 3000)), -170);
  EXPECT_EQ(Call(2, h, {}), 0);
}

TEST_F(UsbAccessTest, DescriptorsThroughNestedHubs) {
  AddClass(TEXT("USB"), 2, {}, 1);
  DWORD id = AddClass(TEXT("USB"), 1, {2, 3}, 4, 1);
  const std::vector<BYTE> device = {18, 1, 0x10, 0x01, 0, 0, 0, 8, 0x99, 0x88, 0x77, 0x66, 0x01, 0x02, 1, 2, 0, 1};
  const std::vector<BYTE> config = {9, 2, 32, 0, 1, 1, 0, 0xC0, 1, 9, 4, 0, 0, 2, 7, 1, 2, 0,
                                    7, 5, 0x01, 2, 0x40, 0, 0, 7, 5, 0x82, 2, 0x40, 0, 0};
  ASSERT_TRUE(PlatUsbSetDescriptors(id, device.data(), DWORD(device.size()), config.data(), DWORD(config.size())));
  HGLOBAL h = OpenOk("USB001");
  struct Case {
    const char *what;
    DWORD kind, size;
    LONG result;
    DWORD length;
    std::vector<BYTE> bytes;
  } cases[] = {
      {"device descriptor", 0, 64, 0, 18, device},
      {"device descriptor into 17 bytes", 0, 17, ERROR_INSUFFICIENT_BUFFER, 18, {}},
      {"whole configuration", 1, 64, 0, 32, config},
      {"configuration into 9 bytes", 1, 9, 0, 9, {config.begin(), config.begin() + 9}},
      {"configuration into 20 bytes", 1, 20, 0, 9, {config.begin(), config.begin() + 9}},
      {"configuration into 8 bytes", 1, 8, ERROR_INSUFFICIENT_BUFFER, 32, {}},
  };
  for (const Case &c : cases) {
    std::vector<BYTE> buf(c.size, 0xEE);
    DWORD length = 0;
    EXPECT_EQ(Call(13, h, Args(buf.data(), c.size, &length, 0, c.kind)), c.result) << c.what;
    EXPECT_EQ(length, c.length) << c.what;
    if (!c.bytes.empty()) {
      EXPECT_EQ(std::vector<BYTE>(buf.begin(), buf.begin() + long(c.bytes.size())), c.bytes) << c.what;
      if (c.size > c.bytes.size()) {
        EXPECT_EQ(buf[c.bytes.size()], 0xEE) << c.what;
      }
    }
  }

  // A total length beyond the bytes the device has: only the bytes that came.
  std::vector<BYTE> cut(config.begin(), config.begin() + 20);
  cut[2] = 0xFF;
  cut[3] = 0x00;
  PlatUsbSetDescriptors(id, device.data(), DWORD(device.size()), cut.data(), DWORD(cut.size()));
  std::vector<BYTE> buf(300, 0xEE);
  DWORD length = 0;
  EXPECT_EQ(Call(13, h, Args(buf.data(), 300, &length, 0, 1)), 0);
  EXPECT_EQ(length, 20u);
  EXPECT_EQ(std::vector<BYTE>(buf.begin(), buf.begin() + 20), cut);
  EXPECT_EQ(buf[20], 0xEE);
  // A total of 0.
  cut[2] = 0;
  PlatUsbSetDescriptors(id, device.data(), DWORD(device.size()), cut.data(), DWORD(cut.size()));
  EXPECT_EQ(Call(13, h, Args(buf.data(), 300, &length, 0, 1)), LONG(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(Call(2, h, {}), 0);
}


TEST_F(UsbAccessTest, AsynchronousWriteReportsProgressAndIsCollectedOnce) {
  DWORD id = AddClass(TEXT("USB"), 1);
  HGLOBAL h = OpenOk("USB001");
  std::string data = Pattern(1 << 20);
  HGLOBAL block = Block("head" + data);
  PlatUsbTiming rate{0, 1000, 0};
  PlatUsbSetTiming(id, &rate);

  EXPECT_EQ(Call(5, h, Args(block, 5, data.size(), 1000)), -101) << "a range beyond the block";
  EXPECT_EQ(Call(5, h, Args(block, ULONG_PTR(-1), 16, 1000)), -101);
  EXPECT_EQ(UsbReceived(id), "");
  EXPECT_EQ(Call(5, h, Args(block, 4, data.size(), 1000)), 0);
  DWORD done = 9, count = 0, last = 0;
  int polls = 0;
  for (;; ++polls) {
    LONG r = Collect(h, &done, &count);
    EXPECT_GE(count, last);
    last = count;
    if (done) {
      EXPECT_EQ(r, 0);
      break;
    }
    EXPECT_EQ(r, 0);
    // Status answers the kept byte; a read returns at once without asking.
    BYTE status = 0;
    EXPECT_EQ(Call(12, h, Args(&status, 0)), 0);
    EXPECT_EQ(status, 0x18);
    std::string got;
    EXPECT_EQ(Read(h, got, 10, 5000), 0);
    EXPECT_EQ(got, "");
    EXPECT_EQ(Count(UsbLog(id), "vendor get"), 0u);
    Sleep(200);
  }
  EXPECT_GE(polls, 4);
  EXPECT_EQ(count, data.size());
  EXPECT_EQ(UsbReceived(id), data);
  EXPECT_EQ(Collect(h, &done, &count), -103) << "collected once";

  // A stop request waits until the running write has ended.
  EXPECT_EQ(Call(5, h, Args(block, 4, 200000, 1000)), 0);
  EXPECT_EQ(Call(3000, h, Args(1, nullptr)), 0);
  EXPECT_EQ(Collect(h, &done, &count), 0);
  EXPECT_EQ(done, 1u);
  EXPECT_EQ(count, 200000u);
  EXPECT_EQ(Call(2, h, {}), 0);
  GlobalFree(block);
}

TEST_F(UsbAccessTest, AsynchronousWriteBusyResultComesAtCollection) {
  DWORD id = AddClass(TEXT("USB"), 1);
  HGLOBAL h = OpenOk("USB001");
  HGLOBAL block = Block(Pattern(100000));
  SlowThenBusy(id, 100, 500, 0x08);
  EXPECT_EQ(Call(5, h, Args(block, 0, 100000, 1000)), 0);
  DWORD done = 0, count = 0;
  LONG r;
  do {
    Sleep(100);
    r = Collect(h, &done, &count);
  } while (r == 0 && !done);
  EXPECT_EQ(r, -133);
  EXPECT_EQ(done, 1u);
  EXPECT_GE(count, 50000u);
  EXPECT_LT(count, 70000u);
  EXPECT_EQ(Call(2, h, {}), 0);
  GlobalFree(block);
}

struct Worker {
  PFN_USB_IO_IF io;
  HGLOBAL handle;
  DWORD printer;
  int failures;
};

DWORD WINAPI ReadLoop(LPVOID p) {
  auto *w = static_cast<Worker *>(p);
  for (int i = 0; i < 20; ++i) {
    PlatUsbQueueReply(w->printer, reinterpret_cast<const BYTE *>("ok\r\n"), 4, 30);
    char buf[16];
    DWORD n = 0;
    std::vector<ULONG_PTR> args = Args(buf, sizeof buf, &n, 500);
    if (w->io(4, w->handle, args.data()) != 0 || n != 4) ++w->failures;
  }
  return 0;
}

DWORD WINAPI AsyncLoop(LPVOID p) {
  auto *w = static_cast<Worker *>(p);
  HGLOBAL block = Block(Pattern(3000));
  for (int i = 0; i < 20; ++i) {
    std::vector<ULONG_PTR> start = Args(block, 0, 3000, 1000);
    if (w->io(5, w->handle, start.data()) != 0) ++w->failures;
    DWORD done = 0, count = 0;
    std::vector<ULONG_PTR> collect = Args(&done, &count);
    LONG r;
    while ((r = w->io(6, w->handle, collect.data())) == 0 && !done) Sleep(7);
    if (r != 0 || count != 3000) ++w->failures;
  }
  GlobalFree(block);
  return 0;
}

TEST_F(UsbAccessTest, TwoHandlesOnTwoThreadsReadAndCollectTogether) {
  DWORD a = AddClass(TEXT("USB"), 1);
  DWORD b = AddClass(TEXT("USB"), 2);
  PlatUsbTiming rate{0, 100, 0};
  PlatUsbSetTiming(b, &rate);
  Worker reader{io_, OpenOk("USB001"), a, 0};
  Worker writer{io_, OpenOk("USB002"), b, 0};
  HANDLE threads[2] = {CreateThread(nullptr, 0, ReadLoop, &reader, 0, nullptr),
                       CreateThread(nullptr, 0, AsyncLoop, &writer, 0, nullptr)};
  EXPECT_EQ(WaitForMultipleObjects(2, threads, TRUE, INFINITE), WAIT_OBJECT_0);
  for (HANDLE t : threads) CloseHandle(t);
  EXPECT_EQ(reader.failures, 0);
  EXPECT_EQ(writer.failures, 0);
  EXPECT_EQ(UsbReceived(b).size(), 60000u);
  EXPECT_EQ(Call(2, reader.handle, {}), 0);
  EXPECT_EQ(Call(2, writer.handle, {}), 0);
}

} // namespace

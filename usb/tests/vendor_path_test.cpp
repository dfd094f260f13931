// QXEXTUAC against fake printers of the vendor kernel driver: pipe choice,
// device ID, writes, asynchronous writes, vendor requests and reads.
#include "uac_fixture.h"

using namespace uactest;

namespace {

// Configuration descriptor: one interface with the given endpoints
// (address, attributes), seven bytes each.
std::vector<BYTE> Config(std::vector<std::pair<BYTE, BYTE>> endpoints) {
  std::vector<BYTE> d = {9, 2, 0, 0, 1, 1, 0, 0xC0, 1, 9, 4, 0, 0, BYTE(endpoints.size()), 7, 1, 2, 0};
  for (auto &e : endpoints) d.insert(d.end(), {7, 5, e.first, e.second, 0x40, 0, 0});
  d[2] = BYTE(d.size());
  return d;
}

const std::vector<BYTE> kOutIn = Config({{0x01, 2}, {0x82, 2}});

std::basic_string<WCHAR> Text(LPCWSTR s) { return s ? std::basic_string<WCHAR>(s) : std::basic_string<WCHAR>(); }

class VendorPathTest : public UsbAccessTest {
protected:
  // The pipe names the open chose.
  static std::pair<std::basic_string<WCHAR>, std::basic_string<WCHAR>> Pipes(HGLOBAL h) {
    auto *rec = static_cast<UsbDeviceRecord *>(GlobalLock(h));
    auto names = std::make_pair(Text(rec->writePipeName), Text(rec->readPipeName));
    GlobalUnlock(h);
    return names;
  }
};

TEST_F(VendorPathTest, PipesFromTheEndpointsOrPipeDirection) {
  std::vector<BYTE> zeroLength = kOutIn;
  zeroLength[18] = 0;
  std::vector<BYTE> overlong = {9, 2, 0xFF, 0xFF, 1, 1, 0, 0xC0, 1, 9, 4, 0, 0, 2, 7, 1, 2, 0, 7, 5};
  std::vector<BYTE> cutEndpoint = Config({});
  cutEndpoint.insert(cutEndpoint.end(), {5, 5, 0x01, 2, 0x40});
  struct Case {
    const char *what;
    std::vector<BYTE> config;
    bool unreadable;
    DWORD pipeDirection;
    const WCHAR *write, *read;
  } cases[] = {
      {"OUT then IN", kOutIn, false, 0, TEXT("\\\\.\\QXV\\PIPE00"), TEXT("\\\\.\\QXV\\PIPE01")},
      {"IN then OUT", Config({{0x81, 2}, {0x02, 2}}), false, 0, TEXT("\\\\.\\QXV\\PIPE01"),
       TEXT("\\\\.\\QXV\\PIPE00")},
      {"interrupt before the bulk pair", Config({{0x83, 3}, {0x82, 2}, {0x01, 2}}), false, 1,
       TEXT("\\\\.\\QXV\\PIPE02"), TEXT("\\\\.\\QXV\\PIPE01")},
      {"unreadable, direction 1", kOutIn, true, 1, TEXT("\\\\.\\QXV\\PIPE01"), TEXT("\\\\.\\QXV\\PIPE00")},
      {"no bulk OUT", Config({{0x01, 3}, {0x82, 2}}), false, 0, TEXT("\\\\.\\QXV\\PIPE00"),
       TEXT("\\\\.\\QXV\\PIPE01")},
      {"bLength 0", zeroLength, false, 0, TEXT("\\\\.\\QXV\\PIPE00"), TEXT("\\\\.\\QXV\\PIPE01")},
      {"total 0xFFFF over 20 bytes", overlong, false, 1, TEXT("\\\\.\\QXV\\PIPE01"), TEXT("\\\\.\\QXV\\PIPE00")},
      {"endpoint cut to 5 bytes", cutEndpoint, false, 0, TEXT("\\\\.\\QXV\\PIPE00"), TEXT("\\\\.\\QXV\\PIPE01")},
  };
  for (const Case &c : cases) {
    PlatResetState();
    PlatUseVirtualClock(TRUE);
    SetSettings("Common", {{"PipeDirection", c.pipeDirection}});
    DWORD id = AddVendor(TEXT("QXV"), &c.config);
    if (c.unreadable) {
      PlatUsbFaults f{};
      f.failControl = 0x220018;
      PlatUsbSetFaults(id, &f);
    }
    HGLOBAL h = OpenOk("QXV");
    auto pipes = Pipes(h);
    EXPECT_EQ(pipes.first, std::basic_string<WCHAR>(c.write)) << c.what;
    EXPECT_EQ(pipes.second, std::basic_string<WCHAR>(c.read)) << c.what;
    EXPECT_EQ(Record(h).kind, DWORD(qxuac::kKindVendor)) << c.what;
    EXPECT_EQ(Call(2, h, {}), 0) << c.what;
  }
}

TEST_F(VendorPathTest, OpenTakesThePortWithoutItsColonAndSetsUpTheDevice) {
  DWORD id = AddVendor(TEXT("LPT2"), &kOutIn);
  HGLOBAL h;
  EXPECT_EQ(Open("LPT2:", &h, nullptr, 2), -130);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(Open("LPT3:", &h), -101);
  h = OpenOk("LPT2:");
  std::string log = UsbLog(id);
  EXPECT_EQ(log.find("open LPT2\ncontrol 0x00220018 in 0 out 265 -> 32\nopen LPT2\\PIPE00\nopen LPT2\\PIPE01\n"), 0u)
      << log;
  EXPECT_NE(log.find("timeout 1000\ncontrol 0x00220020 in 4 out 0 -> 0\ncontrol 0x00220014 in 0 out 1 -> 1"),
            std::string::npos)
      << log;
  UsbDeviceRecord rec = Record(h);
  EXPECT_EQ(rec.transferBlockSize, 0x80000u);
  EXPECT_EQ(rec.readIntervalTimeout, 200u);
  EXPECT_EQ(rec.status, 0x18);
  EXPECT_NE(rec.mutex, nullptr);

  BYTE status = 0;
  PlatUsbSetStatus(id, 0x38);
  EXPECT_EQ(Call(12, h, Args(&status, 700)), 0);
  EXPECT_EQ(status, 0x38);
  EXPECT_NE(UsbLog(id).find("timeout 700"), std::string::npos);
  EXPECT_EQ(Call(11, h, Args(300)), 0);
  PlatUsbFaults fail{};
  fail.failControl = 0x220014;
  PlatUsbSetFaults(id, &fail);
  EXPECT_EQ(Call(12, h, Args(&status, 700)), -172);
  EXPECT_EQ(Call(2, h, {}), 0);

  // A device whose write pipe cannot be opened: everything closed again.
  PlatUsbSetFaults(id, nullptr);
  std::vector<BYTE> onlyIn = Config({{0x81, 2}});
  PlatUsbSetDescriptors(id, nullptr, 0, onlyIn.data(), DWORD(onlyIn.size()));
  SetSettings("Common", {{"PipeDirection", 1}});
  log = UsbLog(id);
  EXPECT_EQ(Open("LPT2", &h), -130);
  EXPECT_EQ(h, nullptr);
  std::string added = UsbLog(id).substr(log.size());
  EXPECT_EQ(Count(added, "open "), Count(added, "close ")) << added;
}

TEST_F(VendorPathTest, DeviceIdLengthCountsItselfAndStaysInsideTheBuffer) {
  DWORD id = AddVendor(TEXT("QXV"), &kOutIn);
  HGLOBAL h = OpenOk("QXV");
  struct Case {
    const char *what;
    std::vector<BYTE> raw;
    DWORD size;
    std::string text;
  } cases[] = {
      {"00 0A and eight characters", {0, 0x0A, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}, 64, "ABCDEFGH"},
      {"00 01", {0, 1}, 64, ""},
      {"FF FF over ten bytes", {0xFF, 0xFF, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}, 64, "ABCDEFGH"},
      {"a buffer smaller than L", {0, 0x0A, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}, 6, "ABCD"},
  };
  for (const Case &c : cases) {
    PlatUsbSetDeviceId(id, c.raw.data(), DWORD(c.raw.size()));
    std::vector<BYTE> buf(c.size, 0xEE);
    DWORD length = 99;
    EXPECT_EQ(Call(10, h, Args(buf.data(), c.size, &length, 2000)), 0) << c.what;
    EXPECT_EQ(length, c.text.size()) << c.what;
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + long(c.text.size())), c.text) << c.what;
    EXPECT_EQ(buf[c.text.size()], 0) << c.what;
  }
  EXPECT_NE(UsbLog(id).find("timeout 1000\ncontrol 0x00220020 in 4 out 0 -> 0\ncontrol 0x0022000C"), std::string::npos);
  PlatUsbFaults fail{};
  fail.failControl = 0x22000C;
  PlatUsbSetFaults(id, &fail);
  BYTE buf[16];
  DWORD length = 0;
  EXPECT_EQ(Call(10, h, Args(buf, sizeof buf, &length, 2000)), -170);
  EXPECT_EQ(Call(2, h, {}), 0);
}

TEST_F(VendorPathTest, DescriptorsFromTheDriver) {
  AddVendor(TEXT("QXV"), &kOutIn);
  HGLOBAL h = OpenOk("QXV");
  struct Case {
    DWORD kind, size;
    LONG result;
    DWORD length;
  } cases[] = {{0, 64, 0, 18},  {0, 17, ERROR_INSUFFICIENT_BUFFER, 18}, {1, 64, 0, 32},
               {1, 9, 0, 9},    {1, 8, ERROR_INSUFFICIENT_BUFFER, 32}};
  for (const Case &c : cases) {
    std::vector<BYTE> buf(c.size, 0xEE);
    DWORD length = 0;
    EXPECT_EQ(Call(13, h, Args(buf.data(), c.size, &length, 0, c.kind)), c.result) << c.kind << " " << c.size;
    EXPECT_EQ(length, c.length) << c.kind << " " << c.size;
    if (c.kind == 1 && c.result == 0) {
      EXPECT_EQ(std::vector<BYTE>(buf.begin(), buf.begin() + c.length),
                std::vector<BYTE>(kOutIn.begin(), kOutIn.begin() + c.length));
    }
  }
  EXPECT_EQ(Call(2, h, {}), 0);
}

TEST_F(VendorPathTest, WriteChunksNotReadyAndAStalledPipe) {
  DWORD id = AddVendor(TEXT("QXV"), &kOutIn);
  SetSettings("Common", {{"TransferBlockSize", 1000}});
  HGLOBAL h = OpenOk("QXV");
  std::string data = Pattern(2500);
  DWORD count = 0;
  EXPECT_EQ(Write(h, data, &count), 0);
  EXPECT_EQ(count, 2500u);
  EXPECT_EQ(UsbReceived(id), data);
  std::string log = UsbLog(id);
  EXPECT_EQ(Count(log, "write 1000 -> 1000"), 2u);
  EXPECT_EQ(Count(log, "write 500 -> 500"), 1u);
  EXPECT_EQ(Count(log, "control 0x00220014"), 4u) << "a status read before each chunk, one at open";

  PlatUsbSetStatus(id, 0x08);
  EXPECT_EQ(Write(h, "abc", &count), -135);
  PlatUsbSetStatus(id, 0x18);

  // A pipe that stops taking bytes: 5000 ms at least, then the pipe is aborted.
  PlatUsbTiming stall{0, 0, 3000};
  PlatUsbSetTiming(id, &stall);
  ULONGLONG start = GetTickCount64();
  EXPECT_EQ(Write(h, Pattern(2000), &count, 100), -132);
  ULONGLONG took = GetTickCount64() - start;
  EXPECT_EQ(count, 500u);
  EXPECT_GE(took, 5000u);
  EXPECT_LT(took, 5100u);
  EXPECT_NE(UsbLog(id).find("abort 1"), std::string::npos);
  EXPECT_EQ(Call(2, h, {}), 0);
}

TEST_F(VendorPathTest, AsynchronousWriteInChunksStallsAndBusy) {
  DWORD id = AddVendor(TEXT("QXV"), &kOutIn);
  SetSettings("Common", {{"TransferBlockSize", 65536}});
  HGLOBAL h = OpenOk("QXV");
  std::string data = Pattern(300000);
  HGLOBAL block = Block(data);
  PlatUsbTiming rate{0, 1000, 0};
  PlatUsbSetTiming(id, &rate);
  EXPECT_EQ(Call(5, h, Args(block, 0, data.size(), 1000)), 0);
  DWORD done = 0, count = 0;
  LONG r;
  while ((r = Collect(h, &done, &count)) == 0 && !done) Sleep(50);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(count, data.size());
  EXPECT_EQ(UsbReceived(id), data);
  EXPECT_EQ(Count(UsbLog(id), "write 65536 -> 65536"), 4u);

  struct Case {
    const char *what;
    DWORD bytesPerMs, stallAfter;
    ULONGLONG busyAfterMs;
    LONG result;
    ULONGLONG minMs, maxMs;
  } cases[] = {
      {"stops taking bytes", 1000, DWORD(data.size()) + 100000, 0, -151, 2100, 2200},
      {"status turns busy", 500, 0, 250, -133, 250, 320},
  };
  for (const Case &c : cases) {
    PlatUsbTiming t{0, c.bytesPerMs, c.stallAfter};
    PlatUsbSetTiming(id, &t);
    PlatUsbFaults f{};
    if (c.busyAfterMs) {
      f.busyFromTick = GetTickCount64() + c.busyAfterMs;
      f.busyStatus = 0x28;
    }
    PlatUsbSetFaults(id, &f);
    ULONGLONG start = GetTickCount64();
    EXPECT_EQ(Call(5, h, Args(block, 0, data.size(), 2000)), 0) << c.what;
    while ((r = Collect(h, &done, &count)) == 0 && !done) Sleep(10);
    ULONGLONG took = GetTickCount64() - start;
    EXPECT_EQ(r, c.result) << c.what;
    EXPECT_GE(took, c.minMs) << c.what;
    EXPECT_LT(took, c.maxMs) << c.what;
  }
  EXPECT_EQ(Call(2, h, {}), 0);
  GlobalFree(block);
}

TEST_F(VendorPathTest, VendorRequestsTakeTheSixteenByteBlock) {
  DWORD id = AddVendor(TEXT("QXV"), &kOutIn);
  HGLOBAL h = OpenOk("QXV");
  const BYTE request[7] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
  // 24 as 16 bits, 2 as 32 bits at byte 4, request bytes 0, 2, 4, 6 at 9, 10, 12, 14.
  const std::string block = "18000000" "02000000" "00113300" "55007700";
  std::vector<ULONG_PTR> own = Args(request, 7);
  EXPECT_EQ(Call(3000, h, Args(100, own.data())), 1);
  EXPECT_NE(UsbLog(id).find("vendor set " + block + "\ncontrol 0x00220028 in 16 out 256 -> 0"), std::string::npos)
      << UsbLog(id);
  const BYTE answer[5] = {1, 2, 3, 4, 5};
  PlatUsbSetVendorReply(id, answer, 5);
  BYTE reply[8] = {};
  DWORD length = 0;
  own = Args(request, 7, reply, sizeof reply, &length);
  EXPECT_EQ(Call(3000, h, Args(101, own.data())), 1);
  EXPECT_NE(UsbLog(id).find("vendor get " + block), std::string::npos);
  EXPECT_EQ(length, 5u);
  EXPECT_EQ(reply[4], 5);

  std::string before = UsbLog(id);
  own = Args(request, 5, reply, sizeof reply, &length);
  EXPECT_EQ(Call(3000, h, Args(101, own.data())), 0) << "shorter than 7 bytes";
  EXPECT_EQ(Call(3000, h, Args(100, own.data())), 0);
  EXPECT_EQ(Call(3000, h, Args(1, own.data())), 1) << "no stop request on this path";
  EXPECT_EQ(Call(3000, h, Args(5, own.data())), 1);
  EXPECT_EQ(UsbLog(id), before);
  EXPECT_EQ(Call(2, h, {}), 0);
}

TEST_F(VendorPathTest, PjlQueryWrittenAndItsReplyReadBackInShortReads) {
  DWORD id = AddVendor(TEXT("QXV"), &kOutIn);
  HGLOBAL h = OpenOk("QXV");
  PlatUsbFaults shortReads{};
  shortReads.maxReadBytes = 7;
  PlatUsbSetFaults(id, &shortReads);
  const std::string uel = "\x1B%-12345X";
  DWORD count = 0;
  EXPECT_EQ(Write(h, uel + "@PJL INFO FILESYS\r\n" + uel, &count), 0);
  std::string all, got;
  for (int i = 0; i < 40 && all.find('\f') == std::string::npos; ++i) {
    EXPECT_EQ(Read(h, got, 256, 0), 0);
    all += got;
    if (got.empty()) Sleep(100);
  }
  EXPECT_EQ(all, "@PJL INFO FILESYS\r\n\"HDD0\" 40000000000\r\n\f");
  EXPECT_NE(UsbLog(id).find("read 256 -> 7"), std::string::npos);

  // A read cut by its time-out aborts the pipe rather than cancelling.
  PlatUsbFaults noQuestion{};
  noQuestion.failControl = 0x220024;
  PlatUsbSetFaults(id, &noQuestion);
  std::string log = UsbLog(id);
  ULONGLONG start = GetTickCount64();
  EXPECT_EQ(Read(h, got, 256, 300), 0);
  EXPECT_EQ(got, "");
  EXPECT_LT(GetTickCount64() - start, 320u);
  std::string added = UsbLog(id).substr(log.size());
  EXPECT_NE(added.find("abort 1"), std::string::npos) << added;
  EXPECT_EQ(added.find("cancel"), std::string::npos) << added;
  EXPECT_EQ(Call(2, h, {}), 0);
}

// Every allocation of an open, a write, an asynchronous write and a close
// fails in turn, on both paths: a call that fails leaves nothing open and
// no handle; a write reported done delivered all of its bytes.
TEST_F(VendorPathTest, EachAllocationFailingLeavesNothingOpenOnEitherPath) {
  const DWORD vendorId = AddVendor(TEXT("LPT2"), &kOutIn);
  const DWORD classId = AddClass(TEXT("USB"), 1);
  const std::string data = Pattern(5000);
  HGLOBAL block = Block(data);
  for (const auto &[port, id] : {std::pair{"LPT2:", vendorId}, std::pair{"USB001", classId}}) {
    int opened = 0, refused = 0;
    for (DWORD nth = 1;; ++nth) {
      SCOPED_TRACE(testing::Message() << port << " allocation " << nth);
      const std::string log = UsbLog(id);
      PlatFailAllocation(nth);
      HGLOBAL h;
      const LONG open = Open(port, &h);
      if (open == 0) {
        ++opened;
        std::string received = UsbReceived(id);
        DWORD count = 0;
        if (Write(h, data, &count) == 0) {
          EXPECT_EQ(count, data.size());
          EXPECT_EQ(UsbReceived(id).substr(received.size()), data);
        }
        received = UsbReceived(id);
        const LONG started = Call(5, h, Args(block, 0, data.size(), 1000));
        EXPECT_TRUE(started == 0 || started == qxuac::kNoMemory) << started;
        DWORD done = 0;
        for (int poll = 0; started == 0 && !done && poll < 100; ++poll) {
          EXPECT_EQ(Collect(h, &done, &count), 0);
          if (!done) Sleep(50);
        }
        if (started == 0) {
          EXPECT_EQ(done, 1u);
          EXPECT_EQ(count, data.size());
          EXPECT_EQ(UsbReceived(id).substr(received.size()), data);
        }
        EXPECT_EQ(Call(2, h, {}), 0);
      } else {
        ++refused;
        EXPECT_EQ(h, nullptr) << open;
      }
      const DWORD made = PlatAllocationCount();
      PlatFailAllocation(0);
      const std::string added = UsbLog(id).substr(log.size());
      EXPECT_EQ(Count(added, "open "), Count(added, "close ")) << added;
      if (made < nth || HasFailure()) break;
    }
    EXPECT_GT(opened, 0);
    EXPECT_GT(refused, 0);
  }
  GlobalFree(block);
}

} // namespace

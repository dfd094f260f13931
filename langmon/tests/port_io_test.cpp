// Port I/O: the write loop's time limit and retries on the virtual clock,
// the port time-outs and IEEE 1284 negotiation on parallel ports.
#include "monitor_fixture.h"
#include "port_io.h"

using namespace qxlmontest;

namespace {

// Gives the port tests a started job and two ways to look at the result: the monitor's own state
// behind the handle, and the port's log reduced to the lines that matter for negotiation. Start
// leaves ending and closing to the test.
class PortIoTest : public MonitorTest {
protected:
  // Opens the port and starts the queued job on it.
  HANDLE Start(const std::u16string &port) {
    DWORD id = QueueJob();
    HANDLE h = OpenPort(port);
    std::u16string printer = kPrinter, doc = u"d";
    DOC_INFO_1W info{doc.data(), nullptr, nullptr};
    EXPECT_TRUE(qxlmon::StartDocPort(h, printer.data(), id, 1, reinterpret_cast<LPBYTE>(&info))) << GetLastError();
    return h;
  }
  // The handle from OpenPort is the address of the monitor's state, so the cast holds only for
  // handles that came from there.
  static qxlmon::PortState *State(HANDLE h) { return static_cast<qxlmon::PortState *>(h); }
  // The job's controls and port calls from the log, without the writes and
  // the control of the port's opening.
  static std::string Controls(const std::string &log) {
    std::string out;
    size_t at = 0;
    while (at < log.size()) {
      size_t end = log.find('\n', at);
      std::string line = log.substr(at, end - at);
      // A match at position 0 means the line starts with that name. 0x160028 is the control sent
      // on opening, which is left out so that the result begins with the job's own calls.
      if ((line.rfind("GetPrinterDataFromPort", 0) == 0 && line.find("0x160028") == std::string::npos) || line.rfind("SetPortTimeOuts", 0) == 0 ||
          line.rfind("StartDocPort", 0) == 0 || line.rfind("EndDocPort", 0) == 0)
        out += line + "\n";
      // Each log line has to end in a newline, because the next search starts just behind it.
      at = end + 1;
    }
    return out;
  }
};

TEST_F(PortIoTest, PortTakingOneBytePerCallCompletes) {
  PlatTestPort trickle{};
  // The single WritePort below needs 3000 calls to the port. It must carry on as long as bytes
  // move and report the full count.
  trickle.bytesPerCall = 1;
  AddPrinter(u"TEST1:", &trickle);
  std::string job = Pattern(3000, 5);
  HANDLE h = Start(u"TEST1:");
  DWORD n = 0;
  EXPECT_TRUE(qxlmon::WritePort(h, reinterpret_cast<LPBYTE>(job.data()), DWORD(job.size()), &n));
  EXPECT_EQ(n, job.size());
  EXPECT_TRUE(qxlmon::EndDocPort(h));
  EXPECT_TRUE(qxlmon::ClosePort(h));
  EXPECT_EQ(PortData(u"TEST1:"), job);
}

TEST_F(PortIoTest, StalledPortEndsTheWriteAfterTenSecondsWithoutProgress) {
  PlatTestPort stalled{};
  // The stall lasts an hour of the virtual clock, far beyond the write loop's limit of ten
  // seconds, so the limit alone ends the call.
  stalled.stallUntilTick = GetTickCount64() + 3600000;
  AddPrinter(u"TEST1:", &stalled);
  HANDLE h = Start(u"TEST1:");
  BYTE data[100] = {};

  // WriteToPort gives the port monitor's own last answer: TRUE with nothing.
  DWORD n = 99;
  // The count starts at 99, so the 0 expected below has to be written by the call itself.
  ULONGLONG before = GetTickCount64();
  EXPECT_TRUE(qxlmon::WriteToPort(State(h), data, sizeof data, &n));
  EXPECT_EQ(n, 0u);
  EXPECT_GE(GetTickCount64() - before, 10000u);
  EXPECT_LT(GetTickCount64() - before, 10200u);

  // The monitor's WritePort reports that nothing of its bytes was taken.
  before = GetTickCount64();
  // The same stall now counts as a failure: WriteToPort passes on the port's TRUE with a count of
  // 0, while WritePort turns it into FALSE with ERROR_TIMEOUT.
  EXPECT_FALSE(qxlmon::WritePort(h, data, sizeof data, &n));
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_TIMEOUT));
  EXPECT_GE(GetTickCount64() - before, 10000u);
  EXPECT_TRUE(qxlmon::ClosePort(h));
}

TEST_F(PortIoTest, FailingPortIsRetriedEveryHundredMilliseconds) {
  PlatTestPort flaky{};
  // Calls count from 1, so the first three fail and the fourth takes all 10 bytes. Three waits of
  // 100 ms give at least 300 ms, and the bound of 400 rules out a fourth wait. The 29 in the log
  // is ERROR_WRITE_FAULT.
  flaky.failFrom = 1;
  flaky.failCount = 3;
  flaky.failError = ERROR_WRITE_FAULT;
  AddPrinter(u"TEST1:", &flaky);
  HANDLE h = Start(u"TEST1:");
  BYTE data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  DWORD n = 0;
  ULONGLONG before = GetTickCount64();
  EXPECT_TRUE(qxlmon::WriteToPort(State(h), data, sizeof data, &n));
  EXPECT_EQ(n, 10u);
  EXPECT_GE(GetTickCount64() - before, 300u);
  EXPECT_LT(GetTickCount64() - before, 400u);
  EXPECT_NE(PortLog(u"TEST1:").find("WritePort 10 -> 0 failed 29\nWritePort 10 -> 0 failed 29\n"
                                    "WritePort 10 -> 0 failed 29\nWritePort 10 -> 10\n"),
            std::string::npos);
  EXPECT_TRUE(qxlmon::ClosePort(h));
}

TEST_F(PortIoTest, PortFailingAfterSomeBytesGivesThePartialCount) {
  PlatTestPort partial{};
  // The first call takes 40 bytes and the calls after it fail. WritePort keeps trying the other 60
  // until the time limit, then succeeds with 40, so the caller learns how far it got.
  partial.bytesPerCall = 40;
  partial.failFrom = 2;
  partial.failCount = 0xFFFFFFFF;
  partial.failError = ERROR_WRITE_FAULT;
  AddPrinter(u"TEST1:", &partial);
  HANDLE h = Start(u"TEST1:");
  BYTE data[100] = {};
  DWORD n = 0;
  ULONGLONG before = GetTickCount64();
  EXPECT_TRUE(qxlmon::WritePort(h, data, sizeof data, &n));
  EXPECT_EQ(n, 40u);
  EXPECT_GE(GetTickCount64() - before, 10000u);
  // Nothing more goes: the port's failure is the answer.
  DWORD w = 0;
  // With no byte taken there is no partial result to report, and the port's own error comes
  // through instead of a time-out.
  EXPECT_FALSE(qxlmon::WriteToPort(State(h), data, 60, &w));
  EXPECT_EQ(w, 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_WRITE_FAULT));
  // Offers the rest from where the partial write stopped, as a caller would; this time nothing is
  // taken and the call fails.
  EXPECT_FALSE(qxlmon::WritePort(h, data + 40, 60, &n));
  EXPECT_EQ(n, 0u);
  EXPECT_TRUE(qxlmon::ClosePort(h));
}

TEST_F(PortIoTest, TimeOutsComeFromTheRetryTimeOutOnOtherPorts) {
  AddPrinter(u"TEST1:");
  struct Case {
    DWORD retry;
    const char *line;
  } cases[] = {
      {90, "SetPortTimeOuts 4294967295 0 200 0 1000\n"},
      {45000, "SetPortTimeOuts 4294967295 0 200 0 45000\n"},
      {0, "SetPortTimeOuts 4294967295 0 200 0 1000\n"},
  };
  // The five numbers follow COMMTIMEOUTS: read interval, read multiplier and constant, write
  // multiplier and constant. Only the last depends on the retry time-out, with 1000 as its floor:
  // 90 and 0 both give 1000, while 45000 passes unchanged.
  for (const Case &c : cases) {
    SetRetryTimeout(c.retry);
    // Adding the port again empties it. Two of the cases expect the same line, so a leftover one
    // could hide a failure.
    ASSERT_TRUE(PlatAddTestPort(u"TEST1:", nullptr));
    HANDLE h = Start(u"TEST1:");
    EXPECT_EQ(State(h)->writeTimeout, std::max<DWORD>(c.retry, 1000));
    EXPECT_EQ(State(h)->readTimeout, 200u);
    EXPECT_TRUE(qxlmon::EndDocPort(h));
    EXPECT_TRUE(qxlmon::ClosePort(h));
    std::string log = PortLog(u"TEST1:");
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
    // A port that is not parallel must not be sent device controls at all.
    EXPECT_EQ(log.find("GetPrinterDataFromPort"), std::string::npos) << log;
  }
}

TEST_F(PortIoTest, ParallelPortTimeOutsComeFromTheSerialControl) {
  AddPrinter(u"LPT1:");
  // Set well above the 1000 floor, so a write time-out taken from the printer can be told from the
  // minimum.
  SetRetryTimeout(45000);
  struct Case {
    DWORD read, write;
    DWORD failing;
    const char *line;
  } cases[] = {
      {300, 5000, 0, "SetPortTimeOuts 4294967295 0 300 0 5000\n"},
      {700, 0, 0, "SetPortTimeOuts 4294967295 0 700 0 45000\n"},
      {50, 0, 0, "SetPortTimeOuts 4294967295 0 200 0 45000\n"},
      {300, 5000, IOCTL_SERIAL_GET_TIMEOUTS, "SetPortTimeOuts 4294967295 0 200 0 45000\n"},
  };
  // The port's own values win when they are usable: 300 and 5000 are kept. A write value of 0
  // falls back to the printer's 45000, and a read value of 50 is raised to 200. When the control
  // fails, both fallbacks apply, giving 200 and 45000.
  for (const Case &c : cases) {
    ASSERT_TRUE(PlatAddTestPort(u"LPT1:", nullptr));
    PlatTestParallel lpt{0, NIBBLE, CENTRONICS, c.read, c.write, {c.failing}};
    ASSERT_TRUE(PlatSetTestPortParallel(u"LPT1:", &lpt));
    HANDLE h = Start(u"LPT1:");
    EXPECT_TRUE(qxlmon::EndDocPort(h));
    EXPECT_TRUE(qxlmon::ClosePort(h));
    std::string log = PortLog(u"LPT1:");
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
  }
}

// One row of the negotiation table: what the port can do, the printer's settings, a control code
// that is made to fail (0 for none), and the exact calls expected.
struct NegotiationCase {
  const char *name;
  WORD caps;
  DWORD transferMode; // 0: not set
  DWORD softEcp;
  DWORD failing;
  const char *controls; // controls from StartDocPort to the end of the job
};

class NegotiationTest : public PortIoTest, public ::testing::WithParamInterface<NegotiationCase> {};

TEST_P(NegotiationTest, ModeIsNegotiatedForTheJobAndRestoredAfterIt) {
  const NegotiationCase &c = GetParam();
  AddPrinter(u"LPT1:");
  // Zero leaves the value unwritten, so the monitor meets a printer without that setting rather
  // than one set to 0.
  if (c.transferMode) SetPrinterValue(u"TransferMode", c.transferMode);
  if (c.softEcp) SetPrinterValue(u"SoftEcp", c.softEcp);
  PlatTestParallel lpt{c.caps, NIBBLE, CENTRONICS, 0, 0, {c.failing}};
  ASSERT_TRUE(PlatSetTestPortParallel(u"LPT1:", &lpt));
  HANDLE h = Start(u"LPT1:");
  EXPECT_TRUE(qxlmon::EndDocPort(h));
  EXPECT_TRUE(qxlmon::ClosePort(h));
  std::string log = PortLog(u"LPT1:");
  // Controls drops the opening control, so its place right after OpenPort is checked here.
  EXPECT_EQ(log.rfind("OpenPort LPT1:\nGetPrinterDataFromPort 0x160028\n", 0), 0u) << log;
  // The whole text is compared, so order counts as well: the mode is set before StartDocPort and
  // put back before EndDocPort.
  EXPECT_EQ(Controls(log), c.controls) << log;
}

// 0x160014 reads the current mode, 0x160024 the capabilities, 0x1B0020 the time-outs, and 0x160018
// negotiates a read/write mask. Hardware ECP with interrupt (0200) goes before hardware ECP
// without it (0100), and that before software ECP, which needs SoftEcp. With software ECP not
// allowed, nothing is negotiated before the job. Another transfer mode or unreadable capabilities
// select the start mode, 0004/0001. The job ends with that mode in every row, even where the
// current mode could not be read.
INSTANTIATE_TEST_SUITE_P(
    Cases, NegotiationTest,
    ::testing::Values(
        NegotiationCase{"HardwareEcpWithInterrupt", ECP_HW_IRQ | ECP_HW_NOIRQ, 0, 0, 0,
                        "GetPrinterDataFromPort 0x160014\nGetPrinterDataFromPort 0x160024\n"
                        "GetPrinterDataFromPort 0x160018 0200/0200\n"
                        "StartDocPort QX Monitor Printer 1 1\nGetPrinterDataFromPort 0x1B0020\n"
                        "SetPortTimeOuts 4294967295 0 200 0 1000\n"
                        "GetPrinterDataFromPort 0x160018 0004/0001\nEndDocPort\n"},
        NegotiationCase{"HardwareEcpWithoutInterrupt", ECP_HW_NOIRQ | ECP_SW, 0, 1, 0,
                        "GetPrinterDataFromPort 0x160014\nGetPrinterDataFromPort 0x160024\n"
                        "GetPrinterDataFromPort 0x160018 0100/0100\n"
                        "StartDocPort QX Monitor Printer 1 1\nGetPrinterDataFromPort 0x1B0020\n"
                        "SetPortTimeOuts 4294967295 0 200 0 1000\n"
                        "GetPrinterDataFromPort 0x160018 0004/0001\nEndDocPort\n"},
        NegotiationCase{"SoftwareEcpNotAllowed", ECP_SW, 0, 0, 0,
                        "GetPrinterDataFromPort 0x160014\nGetPrinterDataFromPort 0x160024\n"
                        "StartDocPort QX Monitor Printer 1 1\nGetPrinterDataFromPort 0x1B0020\n"
                        "SetPortTimeOuts 4294967295 0 200 0 1000\n"
                        "GetPrinterDataFromPort 0x160018 0004/0001\nEndDocPort\n"},
        NegotiationCase{"OtherTransferModeKeepsTheStartMode", ECP_HW_IRQ, 1, 0, 0,
                        "GetPrinterDataFromPort 0x160014\nGetPrinterDataFromPort 0x160018 0004/0001\n"
                        "StartDocPort QX Monitor Printer 1 1\nGetPrinterDataFromPort 0x1B0020\n"
                        "SetPortTimeOuts 4294967295 0 200 0 1000\n"
                        "GetPrinterDataFromPort 0x160018 0004/0001\nEndDocPort\n"},
        NegotiationCase{"CapabilitiesUnreadable", ECP_HW_IRQ, 0, 0, IOCTL_PAR_GET_DEVICE_CAPS,
                        "GetPrinterDataFromPort 0x160014\nGetPrinterDataFromPort 0x160024 failed\n"
                        "GetPrinterDataFromPort 0x160018 0004/0001\n"
                        "StartDocPort QX Monitor Printer 1 1\nGetPrinterDataFromPort 0x1B0020\n"
                        "SetPortTimeOuts 4294967295 0 200 0 1000\n"
                        "GetPrinterDataFromPort 0x160018 0004/0001\nEndDocPort\n"},
        NegotiationCase{"ModeUnreadableFallsBackToTheDefaults", ECP_HW_IRQ, 0, 0, IOCTL_IEEE1284_GET_MODE,
                        "GetPrinterDataFromPort 0x160014 failed\nGetPrinterDataFromPort 0x160024\n"
                        "GetPrinterDataFromPort 0x160018 0200/0200\n"
                        "StartDocPort QX Monitor Printer 1 1\nGetPrinterDataFromPort 0x1B0020\n"
                        "SetPortTimeOuts 4294967295 0 200 0 1000\n"
                        "GetPrinterDataFromPort 0x160018 0004/0001\nEndDocPort\n"}),
    [](const ::testing::TestParamInfo<NegotiationCase> &i) { return std::string(i.param.name); });

TEST_F(PortIoTest, SoftwareEcpWaitsBeforeTheFirstByte) {
  AddPrinter(u"LPT1:");
  SetPrinterValue(u"SoftEcp", 1);
  // The wait falls inside StartDocPort, so the time is taken around Start, before a byte is
  // written. The mask 0400 shows that software ECP was chosen, as the port offers nothing better.
  SetPrinterValue(u"TransStartWait", 500);
  PlatTestParallel lpt{ECP_SW, NIBBLE, CENTRONICS, 0, 0, {}};
  ASSERT_TRUE(PlatSetTestPortParallel(u"LPT1:", &lpt));
  ULONGLONG before = GetTickCount64();
  HANDLE h = Start(u"LPT1:");
  EXPECT_GE(GetTickCount64() - before, 500u);
  EXPECT_NE(PortLog(u"LPT1:").find("GetPrinterDataFromPort 0x160018 0400/0400\n"), std::string::npos);
  EXPECT_TRUE(qxlmon::ClosePort(h));
}

TEST_F(PortIoTest, OlderSystemsTakeNibbleAndCentronicsAsDefaults) {
  // The version has to be set before the port is opened, because the default modes are settled
  // there.
  PlatSetWindowsVersion(4, 0, 1381, u"Service Pack 6");
  AddPrinter(u"LPT1:");
  // The port would name ECP as its default for both directions. Finding NIBBLE and CENTRONICS in
  // the state, and no 0x160028 in the log, shows that the port was not asked.
  PlatTestParallel lpt{0, ECP_HW_IRQ, ECP_HW_IRQ, 0, 0, {}};
  ASSERT_TRUE(PlatSetTestPortParallel(u"LPT1:", &lpt));
  HANDLE h = OpenPort(u"LPT1:");
  EXPECT_EQ(State(h)->defaultModes.usReadMask, NIBBLE);
  EXPECT_EQ(State(h)->defaultModes.usWriteMask, CENTRONICS);
  EXPECT_EQ(PortLog(u"LPT1:").find("0x160028"), std::string::npos);
  EXPECT_TRUE(qxlmon::ClosePort(h));
}

} // namespace

// Event log records written by ReportEvent.
#include "event_log.h"
#include "failing_new.h"
#include "machine_root.h"
#include "platform_host.h"
#include <cerrno>
#include <cstring>

namespace {

class EventLogTest : public qxtest::MachineRootTest {
protected:
  void SetUp() override {
    qxtest::MachineRootTest::SetUp();
    PlatIdentity id{};
    id.userName = "alice";
    id.computerName = "WS01";
    PlatSetIdentity(&id);
    SYSTEMTIME t{2026, 3, 0, 14, 10, 20, 30, 456};
    PlatSetSystemTime(&t);
  }
};

TEST_F(EventLogTest, ReportsAppendReadableRecords) {
  HANDLE src = RegisterEventSourceW(nullptr, u"QXPT_UI");
  ASSERT_NE(src, nullptr);
  LPCWSTR text[] = {u"CODE 0xC0000005 / DLL C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXPT_UI.DLL /ID 1"};
  ASSERT_TRUE(ReportEventW(src, EVENTLOG_ERROR_TYPE, 1006, 0xC0000005, nullptr, 1, 0, text, nullptr));
  LPCWSTR two[] = {u"line one\r\nline two 100%", u"\u65e5\u672c"};
  BYTE raw[] = {0x01, 0xAB};
  ASSERT_TRUE(ReportEventW(src, EVENTLOG_WARNING_TYPE, 3, 42, nullptr, 2, sizeof raw, two, raw));
  EXPECT_TRUE(DeregisterEventSource(src));
  HANDLE um = RegisterEventSourceA(nullptr, "QXPT_UM");
  LPCSTR ansi[] = {"renderer"};
  ASSERT_TRUE(ReportEventA(um, EVENTLOG_INFORMATION_TYPE, 0, 7, nullptr, 1, 0, ansi, nullptr));
  EXPECT_TRUE(DeregisterEventSource(um));

  auto records = qxtest::ReadEventLog(root());
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].source, "QXPT_UI");
  EXPECT_EQ(records[0].type, "Error");
  EXPECT_EQ(records[0].category, 1006u);
  EXPECT_EQ(records[0].eventId, 0xC0000005u);
  EXPECT_EQ(records[0].computer, "WS01");
  EXPECT_EQ(records[0].time, "2026-03-14 10:20:30.456 UTC");
  ASSERT_EQ(records[0].strings.size(), 1u);
  EXPECT_EQ(records[0].strings[0],
            "CODE 0xC0000005 / DLL C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXPT_UI.DLL /ID 1");
  EXPECT_EQ(records[1].type, "Warning");
  ASSERT_EQ(records[1].strings.size(), 2u);
  EXPECT_EQ(records[1].strings[0], "line one\r\nline two 100%");
  EXPECT_EQ(records[1].strings[1], "\xe6\x97\xa5\xe6\x9c\xac");
  EXPECT_EQ(records[1].data, (std::vector<uint8_t>{0x01, 0xAB}));
  EXPECT_EQ(records[2].source, "QXPT_UM");
  EXPECT_EQ(records[2].type, "Information");
  EXPECT_EQ(records[2].strings, std::vector<std::string>{"renderer"});

  // The file itself is plain text a person can read.
  std::string file = root().readFile("Windows/System32/winevt/Logs/Application.log");
  EXPECT_NE(file.find("Source: QXPT_UI\nType: Error\nCategory: 1006\nEvent ID: 3221225477\n"), std::string::npos);
  EXPECT_NE(file.find("String 1: line one%0D%0Aline two 100%25\n"), std::string::npos);
}

TEST_F(EventLogTest, BadArgumentsAreRefused) {
  EXPECT_EQ(RegisterEventSourceW(nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(RegisterEventSourceW(u"\\\\otherhost", u"QXPT_UI"), nullptr);
  HANDLE local = RegisterEventSourceW(u"\\\\ws01", u"QXPT_UI");
  ASSERT_NE(local, nullptr);
  EXPECT_FALSE(ReportEventW(local, 0x40, 0, 1, nullptr, 0, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(ReportEventW(local, EVENTLOG_ERROR_TYPE, 0, 1, nullptr, 1, 0, nullptr, nullptr));
  EXPECT_TRUE(DeregisterEventSource(local));
  EXPECT_FALSE(ReportEventW(local, EVENTLOG_ERROR_TYPE, 0, 1, nullptr, 0, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(DeregisterEventSource(local));
  EXPECT_TRUE(qxtest::ReadEventLog(root()).empty());
}

// A log whose disk fills part-way through a record: the report fails with
// ERROR_WRITE_FAULT and leaves the log byte for byte as it was, so that the
// next record, once there is room, starts clean and the log reads back
// record by record. A record that just fits is written.
TEST_F(EventLogTest, ARecordThatDidNotFitIsCutBackOffTheLog) {
  HANDLE src = RegisterEventSourceW(nullptr, u"QXPT_UI");
  ASSERT_NE(src, nullptr);
  auto report = [&](const char16_t *text) {
    LPCWSTR strings[] = {text};
    return ReportEventW(src, EVENTLOG_WARNING_TYPE, 2, 9, nullptr, 1, 0, strings, nullptr);
  };
  auto log = [&] { return root().readFile("Windows/System32/winevt/Logs/Application.log"); };
  ASSERT_TRUE(report(u"kept"));
  const size_t record = log().size(); // each record below is as long
  std::vector<std::string> texts{"kept"};
  for (size_t room : {size_t(0), size_t(1), size_t(60), record - 1, record}) {
    SCOPED_TRACE(testing::Message() << "room for " << room << " of " << record << " bytes");
    const std::string before = log();
    PlatLimitEventLogRoom(room, ENOSPC);
    SetLastError(0);
    const BOOL written = report(u"lost");
    const DWORD error = GetLastError();
    PlatLimitEventLogRoom(0, 0);
    if (room < record) {
      EXPECT_FALSE(written);
      EXPECT_EQ(error, DWORD(ERROR_WRITE_FAULT));
      EXPECT_TRUE(log() == before) << log().size() << " bytes, not " << before.size();
    } else {
      EXPECT_TRUE(written) << error;
      texts.push_back("lost");
    }
    ASSERT_TRUE(report(u"next"));
    texts.push_back("next");
  }
  auto records = qxtest::ReadEventLog(root());
  ASSERT_EQ(records.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(records[i].strings, std::vector<std::string>{texts[i]});
    EXPECT_EQ(records[i].source, "QXPT_UI");
    EXPECT_EQ(records[i].eventId, 9u);
  }
  EXPECT_EQ(log().size(), texts.size() * record);
  EXPECT_TRUE(DeregisterEventSource(src));
}

// A report once per file, each C++ allocation failed in turn: the call
// answers ERROR_NOT_ENOUGH_MEMORY having written nothing, or TRUE having
// written the event; the next call answers TRUE, and in the end each file has
// its one event.
TEST_F(EventLogTest, ReportOncePerFileWritesOneEventOrNone) {
  std::vector<std::string> files;
  size_t events = 0;
  for (size_t n = 1;; ++n) {
    SCOPED_TRACE(n);
    ASSERT_LT(n, 500u);
    // A file not reported before, its name longer than a string's inline room.
    files.push_back("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\plug-in " + std::to_string(n) + ".dll");
    const std::u16string file(files.back().begin(), files.back().end());
    LPCWSTR strings[] = {file.c_str()};
    auto report = [&] { return PlatReportOncePerFile(file.c_str(), u"PSHOST", EVENTLOG_WARNING_TYPE, 7, 1, strings); };
    BOOL ok;
    DWORD error;
    bool failed;
    {
      qxtest::FailingNew fail(n);
      SetLastError(0);
      ok = report();
      error = GetLastError();
      failed = fail.failed();
    }
    if (ok) ++events;
    EXPECT_EQ(qxtest::ReadEventLog(root()).size(), events);
    if (!ok) {
      EXPECT_EQ(error, DWORD(ERROR_NOT_ENOUGH_MEMORY));
      ++events;
    }
    EXPECT_TRUE(report());
    if (!failed) {
      EXPECT_TRUE(ok);
      EXPECT_GT(n, 1u); // the call allocates: the points before were failed
      break;
    }
  }
  auto records = qxtest::ReadEventLog(root());
  ASSERT_EQ(records.size(), files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(records[i].strings, std::vector<std::string>{files[i]});
  }
}

} // namespace

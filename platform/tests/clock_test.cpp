/*
 * Checks the platform's clock and its time conversions. The fixture tests read time, let it pass
 * by waiting, sleeping or advancing the clock, and compare the differences exactly, which works
 * because virtual time moves only by known amounts; one test switches to the real clock and so
 * uses only lower bounds. The conversion tests need no fixture, as they work on values they pass
 * in. Two small helpers build a SYSTEMTIME from its parts and join the halves of a FILETIME into
 * one number.
 */
#include <gtest/gtest.h>
#include "machine_root.h"
#include <cstring>

namespace {

class Clock : public qxtest::MachineRootTest {};

// Nothing is checked here, so impossible dates can be built on purpose. The day of the week stays
// 0, and tests that care about it set it themselves.
SYSTEMTIME St(WORD y, WORD mo, WORD d, WORD h = 0, WORD mi = 0, WORD s = 0, WORD ms = 0) {
  SYSTEMTIME st{};
  st.wYear = y;
  st.wMonth = mo;
  st.wDay = d;
  st.wHour = h;
  st.wMinute = mi;
  st.wSecond = s;
  st.wMilliseconds = ms;
  return st;
}

ULONGLONG Ft(const FILETIME &f) { return (ULONGLONG(f.dwHighDateTime) << 32) | f.dwLowDateTime; }

TEST_F(Clock, VirtualWaitOf45SecondsReturnsAtOnce) {
  HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD before = GetTickCount();
  // Nothing signals the event, so the wait can end only by its time-out, which moves the virtual
  // clock on by the full 45000 ms.
  EXPECT_EQ(WaitForSingleObject(ev, 45000), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(GetTickCount() - before, 45000u);
  Sleep(1500);
  // The total runs on from the first reading: 45000 + 1500 = 46500.
  EXPECT_EQ(GetTickCount64() - before, 46500u);
  Sleep(0); // a yield still lets a millisecond pass
  EXPECT_EQ(GetTickCount() - before, 46501u);
  PlatAdvanceClock(99);
  EXPECT_EQ(GetTickCount() - before, 46600u);
  CloseHandle(ev);
}

TEST_F(Clock, PollingWithSleepZeroReachesItsTimeOut) {
  DWORD start = GetTickCount();
  int spins = 0;
  // Only the sleep moves the clock here. At one millisecond for each Sleep(0), the limit of 250
  // takes exactly 250 rounds, and without that step the loop would not end.
  while (GetTickCount() - start < 250) {
    Sleep(0);
    ++spins;
  }
  EXPECT_EQ(spins, 250);
}

TEST_F(Clock, VirtualStartAndSetTime) {
  SYSTEMTIME st;
  GetSystemTime(&st);
  EXPECT_EQ(st.wYear, 2026);
  EXPECT_EQ(st.wMonth, 1);
  EXPECT_EQ(st.wDay, 5);
  EXPECT_EQ(st.wDayOfWeek, 1); // Monday
  EXPECT_EQ(st.wHour, 9);
  EXPECT_EQ(st.wMinute, 0);
  // 2026-01-05 09:00 UTC: 13,412,077,200 seconds after 1601-01-01.
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  EXPECT_EQ(Ft(ft), 134120772000000000ULL);

  // Two seconds from 23:59:58.500 cross midnight, so the day must become 2 while the 500 ms are
  // kept.
  SYSTEMTIME set = St(2030, 7, 1, 23, 59, 58, 500);
  PlatSetSystemTime(&set);
  Sleep(2000);
  GetSystemTime(&st);
  EXPECT_EQ(st.wYear, 2030);
  EXPECT_EQ(st.wMonth, 7);
  EXPECT_EQ(st.wDay, 2);
  EXPECT_EQ(st.wHour, 0);
  EXPECT_EQ(st.wSecond, 0);
  EXPECT_EQ(st.wMilliseconds, 500);
}

TEST_F(Clock, RealClockMoves) {
  PlatUseVirtualClock(FALSE);
  ULONGLONG t0 = GetTickCount64();
  Sleep(20);
  ULONGLONG t1 = GetTickCount64();
  // One millisecond of slack is allowed below the 20 asked for. There is no upper bound, as a busy
  // host may sleep longer.
  EXPECT_GE(t1 - t0, 19u);
  SYSTEMTIME st;
  GetSystemTime(&st);
  EXPECT_GE(st.wYear, 2024);
  LARGE_INTEGER f, c0, c1;
  ASSERT_TRUE(QueryPerformanceFrequency(&f));
  // Ten million counts a second make one count 100 ns, the same unit as FILETIME.
  EXPECT_EQ(f.QuadPart, 10000000);
  QueryPerformanceCounter(&c0);
  QueryPerformanceCounter(&c1);
  // Two readings in a row may fall within one count, so equal values pass.
  EXPECT_GE(c1.QuadPart, c0.QuadPart);
}

// FILETIME values written by hand: 100-ns units since 1601-01-01 UTC.
struct TimeCase {
  SYSTEMTIME st;
  ULONGLONG ft;
  // Counted from Sunday as 0. It is compared only on the way back, where the conversion has to
  // work it out.
  WORD dayOfWeek;
};

TEST(TimeConversion, SystemTimeAndFileTimeTable) {
  const TimeCase cases[] = {
      {St(1601, 1, 1), 0, 1},                                     // a Monday
      {St(1970, 1, 1), 116444736000000000ULL, 4},                 // Thursday
      {St(2000, 2, 29, 12, 0, 0, 1), 125962992000010000ULL, 2},   // leap day, Tuesday
      {St(1900, 3, 1), 94405824000000000ULL, 4},                  // 1900 is no leap year
      {St(30827, 12, 31, 23, 59, 59, 999), 0x7FFF35F4F06C58F0ULL, 5},
  };
  for (const auto &c : cases) {
    FILETIME ft;
    ASSERT_TRUE(SystemTimeToFileTime(&c.st, &ft)) << c.st.wYear;
    EXPECT_EQ(Ft(ft), c.ft) << c.st.wYear;
    SYSTEMTIME back;
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
    SYSTEMTIME want = c.st;
    want.wDayOfWeek = c.dayOfWeek;
    // SYSTEMTIME is eight WORDs without padding, so comparing the bytes compares every field.
    EXPECT_EQ(std::memcmp(&back, &want, sizeof want), 0) << c.st.wYear;
  }
}

TEST(TimeConversion, InvalidValuesRefused) {
  // Each entry breaks a single limit: the years 1601 to 30827, the months, the length of the month
  // (2023 is no leap year), then hour, minute, second and millisecond one past their highest
  // value.
  const SYSTEMTIME bad[] = {
      St(1600, 12, 31),    St(30828, 1, 1),         St(2023, 2, 29),         St(2024, 13, 1),
      St(2024, 0, 1),      St(2024, 4, 31),         St(2024, 1, 0),          St(2024, 1, 1, 24),
      St(2024, 1, 1, 0, 60), St(2024, 1, 1, 0, 0, 60), St(2024, 1, 1, 0, 0, 0, 1000),
  };
  for (const auto &st : bad) {
    FILETIME ft{};
    SetLastError(0);
    EXPECT_FALSE(SystemTimeToFileTime(&st, &ft)) << st.wYear << "-" << st.wMonth << "-" << st.wDay;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  SYSTEMTIME ok = St(2024, 2, 29);
  // That day was a Thursday, which is 4, so the 6 is wrong on purpose.
  ok.wDayOfWeek = 6; // ignored
  FILETIME ft;
  EXPECT_TRUE(SystemTimeToFileTime(&ok, &ft));
  // The low half comes first in the initializer, so this sets the top bit of the 64-bit value,
  // beyond what the conversion accepts.
  FILETIME huge{0, 0x80000000u};
  SYSTEMTIME st;
  EXPECT_FALSE(FileTimeToSystemTime(&huge, &st));
}

TEST(TimeConversion, CompareFileTime) {
  // The low halves are ordered against the high ones: a is the smaller although its low half 5
  // exceeds 4, so the high half must decide.
  FILETIME a{5, 1}, b{4, 2}, c{5, 1};
  EXPECT_EQ(CompareFileTime(&a, &b), -1);
  EXPECT_EQ(CompareFileTime(&b, &a), 1);
  EXPECT_EQ(CompareFileTime(&a, &c), 0);
}

TEST_F(Clock, TimeZoneSettingDrivesLocalTime) {
  TIME_ZONE_INFORMATION tz;
  EXPECT_EQ(GetTimeZoneInformation(&tz), static_cast<DWORD>(TIME_ZONE_ID_UNKNOWN));
  EXPECT_EQ(tz.Bias, 0);

  // The bias is in minutes and is what must be added to local time to get UTC. -540 therefore puts
  // local time nine hours ahead, and 09:00 becomes 18:00.
  PlatSetTimeZone(-540, u"Tokyo Standard Time");
  EXPECT_EQ(GetTimeZoneInformation(&tz), static_cast<DWORD>(TIME_ZONE_ID_UNKNOWN));
  EXPECT_EQ(tz.Bias, -540);
  EXPECT_EQ(std::u16string(tz.StandardName), u"Tokyo Standard Time");
  SYSTEMTIME local;
  GetLocalTime(&local);
  EXPECT_EQ(local.wHour, 18); // 09:00 UTC
  EXPECT_EQ(local.wDay, 5);

  PlatSetTimeZone(300, u"Eastern Standard Time");
  GetLocalTime(&local);
  EXPECT_EQ(local.wHour, 4);
  FILETIME utc{}, loc{}, back{};
  GetSystemTimeAsFileTime(&utc);
  ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &loc));
  // 300 minutes are 18,000 seconds, or 180,000,000,000 units of 100 ns.
  EXPECT_EQ(Ft(utc) - Ft(loc), 300ULL * 60 * 10000000);
  ASSERT_TRUE(LocalFileTimeToFileTime(&loc, &back));
  EXPECT_EQ(Ft(back), Ft(utc));

  PlatResetState();
  EXPECT_EQ(GetTimeZoneInformation(&tz), static_cast<DWORD>(TIME_ZONE_ID_UNKNOWN));
  EXPECT_EQ(tz.Bias, 0);
}

// A zone with daylight saving: standard time from the last Sunday of October
// 03:00, daylight time from the last Sunday of March 02:00 (bias -60, -60).
TEST(TimeConversion, TzSpecificLocalTimeFollowsDaylightRules) {
  TIME_ZONE_INFORMATION tz{};
  tz.Bias = -60;
  // With year 0 the date is a yearly rule: month 10, the weekday set below, and 5 for its last
  // occurrence in the month rather than the fifth day.
  tz.StandardDate = St(0, 10, 5, 3);
  tz.StandardDate.wDayOfWeek = 0;
  tz.DaylightDate = St(0, 3, 5, 2);
  tz.DaylightDate.wDayOfWeek = 0;
  tz.DaylightBias = -60;
  // Local time is UTC plus 1 hour in winter and plus 2 in summer. Both changes fall at 01:00 UTC,
  // as 02:00 standard and 03:00 daylight time are that same hour. In October the hour 2 therefore
  // comes twice, once on each side of the change.
  struct {
    SYSTEMTIME utc;
    WORD hour, day;
  } cases[] = {
      {St(2024, 1, 15, 12), 13, 15},
      {St(2024, 7, 15, 12), 14, 15},
      {St(2024, 3, 31, 0, 59), 1, 31}, // just before the change to daylight time
      {St(2024, 3, 31, 1, 0), 3, 31},  // 02:00 local standard becomes 03:00
      {St(2024, 10, 27, 0, 59), 2, 27},
      {St(2024, 10, 27, 1, 0), 2, 27}, // 03:00 daylight falls back to 02:00
      {St(2024, 12, 31, 23, 30), 0, 1},
  };
  for (const auto &c : cases) {
    SYSTEMTIME local;
    ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(&tz, &c.utc, &local));
    EXPECT_EQ(local.wHour, c.hour) << c.utc.wMonth << "/" << c.utc.wDay << " " << c.utc.wHour;
    EXPECT_EQ(local.wDay, c.day) << c.utc.wMonth << "/" << c.utc.wDay;
  }
  SYSTEMTIME bad = St(2024, 2, 30), out;
  EXPECT_FALSE(SystemTimeToTzSpecificLocalTime(&tz, &bad, &out));
}

} // namespace

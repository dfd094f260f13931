// Platform clock (real or virtual), calendar conversions and the time zone.
#include "internal.h"
#include <cstring>
#include <mutex>
#include <time.h>

namespace {

// Serves the time functions of the Windows API from the host's clocks or from a simulated clock
// that moves only when told to. The readers choose the source by g_virtual; simulated time is a
// start instant plus g_elapsedMs, so tick count, wall clock and performance counter advance
// together. Calendar dates pass through day counts relative to 1970 and become FILETIME values
// held in 64-bit integers. Local time comes from subtracting the bias of the zone kept under
// g_zoneLock, with daylight saving worked out from the zone's two transition rules.
constexpr ULONGLONG kTicksPerMs = 10000;                 // FILETIME units per millisecond
constexpr ULONGLONG kUnixEpoch = 116444736000000000ULL;  // 1970-01-01 as FILETIME
constexpr ULONGLONG kVirtualBootTick = 3600000;          // virtual machine has been up an hour
// 2026-01-05 09:00:00 UTC
constexpr ULONGLONG kDefaultVirtualStart = kUnixEpoch + 1767603600ULL * 10000000ULL;

std::atomic<bool> g_virtual{false};
std::atomic<ULONGLONG> g_elapsedMs{0};                  // virtual time since the virtual start
std::atomic<ULONGLONG> g_virtualStart{kDefaultVirtualStart}; // FILETIME at elapsed 0
std::atomic<LONGLONG> g_realOffset{0};                  // added to the host's wall clock

std::mutex g_zoneLock;
TIME_ZONE_INFORMATION g_zone;

void SetZone(LONG bias, std::u16string_view name) {
  std::lock_guard<std::mutex> g(g_zoneLock);
  // Clearing everything also sets both transition months to 0, which BiasAt takes as a zone
  // without daylight saving.
  std::memset(&g_zone, 0, sizeof g_zone);
  g_zone.Bias = bias;
  // The name fields hold 32 units, so stopping at 31 keeps a zero from the memset as the
  // terminator.
  size_t n = std::min<size_t>(name.size(), 31);
  std::memcpy(g_zone.StandardName, name.data(), n * sizeof(WCHAR));
  std::memcpy(g_zone.DaylightName, name.data(), n * sizeof(WCHAR));
}

void Reset() {
  g_virtual = false;
  g_elapsedMs = 0;
  g_virtualStart = kDefaultVirtualStart;
  g_realOffset = 0;
  SetZone(0, u"Coordinated Universal Time");
}
plat::ResetHook g_reset(Reset);
// Runs Reset once during static initialization; without it the zone would have empty names until a
// later reset.
const bool g_init = (Reset(), true);

ULONGLONG HostNs(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return ULONGLONG(ts.tv_sec) * 1000000000ULL + ULONGLONG(ts.tv_nsec);
}

// Days since 1970-01-01 of a proleptic Gregorian date.
LONGLONG DaysFromCivil(LONGLONG y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day at the end of the year; January and
  // February belong to the year before.
  y -= m <= 2;
  LONGLONG era = (y >= 0 ? y : y - 399) / 400;
  unsigned yoe = unsigned(y - era * 400);
  // Day within the March-based year. For 1970-01-01, y is 1969, era 4 and yoe 369; doy is 306, doe
  // is 135080, and 4 * 146097 + 135080 - 719468 gives 0.
  unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + LONGLONG(doe) - 719468;
}

void CivilFromDays(LONGLONG z, int &y, unsigned &m, unsigned &d) {
  // The inverse of DaysFromCivil: shifts the origin to 0000-03-01, then splits off 400-year eras
  // of 146097 days, the year, and the month counted from March.
  z += 719468;
  LONGLONG era = (z >= 0 ? z : z - 146096) / 146097;
  unsigned doe = unsigned(z - era * 146097);
  // The corrections take out the leap days passed so far, so that the last day of a leap year does
  // not fall into the next year.
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  LONGLONG yy = LONGLONG(yoe) + era * 400;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = int(yy + (m <= 2));
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
unsigned DaysInMonth(int y, unsigned m) {
  static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// Day of week (0 = Sunday) of days since 1970-01-01 (a Thursday).
unsigned Weekday(LONGLONG days) { return unsigned(((days % 7 + 7) % 7 + 4) % 7); }

constexpr LONGLONG kDays1601 = -134774; // 1601-01-01 relative to 1970-01-01

bool ToFileTime(const SYSTEMTIME &st, ULONGLONG &ft) {
  // The month is checked before DaysInMonth uses it as an index. wDayOfWeek is not looked at, so
  // callers may pass any value there.
  if (st.wYear < 1601 || st.wYear > 30827 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 ||
      st.wDay > DaysInMonth(st.wYear, st.wMonth) || st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59 ||
      st.wMilliseconds > 999)
    return false;
  LONGLONG days = DaysFromCivil(st.wYear, st.wMonth, st.wDay) - kDays1601;
  ULONGLONG ms = ((ULONGLONG(days) * 24 + st.wHour) * 60 + st.wMinute) * 60000ULL + st.wSecond * 1000ULL +
                 st.wMilliseconds;
  ft = ms * kTicksPerMs;
  return true;
}

bool FromFileTime(ULONGLONG ft, SYSTEMTIME &st) {
  // Values with the top bit set are refused, the same limit that Shift applies to its results.
  if (ft >> 63) return false;
  // Ticks below a millisecond are dropped, so converting to SYSTEMTIME and back can yield a
  // slightly smaller FILETIME.
  ULONGLONG ms = ft / kTicksPerMs;
  LONGLONG days = LONGLONG(ms / 86400000ULL) + kDays1601;
  ULONGLONG rest = ms % 86400000ULL;
  int y;
  unsigned m, d;
  CivilFromDays(days, y, m, d);
  st.wYear = WORD(y);
  st.wMonth = WORD(m);
  st.wDay = WORD(d);
  st.wDayOfWeek = WORD(Weekday(days));
  st.wHour = WORD(rest / 3600000);
  st.wMinute = WORD(rest / 60000 % 60);
  st.wSecond = WORD(rest / 1000 % 60);
  st.wMilliseconds = WORD(rest % 1000);
  return true;
}

ULONGLONG Get(const FILETIME &f) { return (ULONGLONG(f.dwHighDateTime) << 32) | f.dwLowDateTime; }
void Put(ULONGLONG v, FILETIME &f) {
  f.dwLowDateTime = DWORD(v);
  f.dwHighDateTime = DWORD(v >> 32);
}

constexpr LONGLONG kTicksPerMinute = 60LL * 10000000LL;

// Shifts a FILETIME by minutes; false when the result leaves the valid range.
bool Shift(ULONGLONG ft, LONGLONG minutes, ULONGLONG &out) {
  LONGLONG delta = minutes * kTicksPerMinute;
  // Checked first because the unsigned sum below would wrap around to a huge value instead of
  // going below zero.
  if (delta < 0 && ULONGLONG(-delta) > ft) return false;
  out = ft + ULONGLONG(delta);
  return !(out >> 63);
}

// Local time at which a zone's transition rule fires in the given year, as
// a FILETIME (false when the rule does not apply to that year).
bool TransitionTime(const SYSTEMTIME &rule, int year, ULONGLONG &ft) {
  if (rule.wMonth < 1 || rule.wMonth > 12) return false;
  SYSTEMTIME st = rule;
  if (rule.wYear != 0) {
    if (rule.wYear != year) return false;
  } else {
    // wDay is the occurrence (1-5, 5 = last) of wDayOfWeek in the month.
    if (rule.wDay < 1 || rule.wDay > 5 || rule.wDayOfWeek > 6) return false;
    st.wYear = WORD(year);
    LONGLONG first = DaysFromCivil(year, rule.wMonth, 1);
    // First matching weekday of the month, then whole weeks on. For the last Sunday of October
    // 2026, the 1st is a Thursday (4), so day is 4, then 4 + 28 = 32, and the loop steps back to
    // 25.
    unsigned day = 1 + (rule.wDayOfWeek + 7 - Weekday(first)) % 7;
    day += 7 * (rule.wDay - 1);
    while (day > DaysInMonth(year, rule.wMonth)) day -= 7;
    st.wDay = WORD(day);
  }
  st.wDayOfWeek = 0;
  return ToFileTime(st, ft);
}

// Bias in minutes (UTC = local + bias) in effect at a UTC instant.
LONG BiasAt(const TIME_ZONE_INFORMATION &tz, ULONGLONG utc, bool *daylight) {
  *daylight = false;
  // Without both rules there is no switching, and StandardBias is left out as well.
  if (tz.StandardDate.wMonth == 0 || tz.DaylightDate.wMonth == 0) return tz.Bias;
  SYSTEMTIME approx;
  ULONGLONG local;
  // The rules are stated in local time, so the year is taken from approximate local time; around
  // New Year it can differ from the UTC year.
  if (!Shift(utc, -tz.Bias, local) || !FromFileTime(local, approx)) return tz.Bias + tz.StandardBias;
  ULONGLONG start, end, startUtc, endUtc;
  // Each transition is read on the clock in force just before it: the start on standard time, the
  // end on daylight time. With biases 300, 0 and -60, a 02:00 start is 07:00 UTC and a 02:00 end
  // is 06:00 UTC. Where the start falls later in the year than the end, as in the southern
  // hemisphere, daylight time spans New Year.
  if (!TransitionTime(tz.DaylightDate, approx.wYear, start) || !TransitionTime(tz.StandardDate, approx.wYear, end) ||
      !Shift(start, tz.Bias + tz.StandardBias, startUtc) || !Shift(end, tz.Bias + tz.DaylightBias, endUtc))
    return tz.Bias + tz.StandardBias;
  *daylight = startUtc < endUtc ? (utc >= startUtc && utc < endUtc) : (utc >= startUtc || utc < endUtc);
  return tz.Bias + (*daylight ? tz.DaylightBias : tz.StandardBias);
}

TIME_ZONE_INFORMATION CurrentZone() {
  std::lock_guard<std::mutex> g(g_zoneLock);
  return g_zone;
}

} // namespace

namespace plat {

bool ClockIsVirtual() { return g_virtual.load(); }

ULONGLONG ClockTickMs() {
  if (g_virtual) return kVirtualBootTick + g_elapsedMs.load();
  return HostNs(CLOCK_BOOTTIME) / 1000000ULL;
}

ULONGLONG ClockFileTime() {
  if (g_virtual) return g_virtualStart.load() + g_elapsedMs.load() * kTicksPerMs;
  return kUnixEpoch + HostNs(CLOCK_REALTIME) / 100 + ULONGLONG(g_realOffset.load());
}

void ClockAdvanceToTick(ULONGLONG tick) {
  // Ticks before the virtual boot would make the subtraction below wrap around.
  if (tick < kVirtualBootTick) return;
  ULONGLONG target = tick - kVirtualBootTick;
  ULONGLONG cur = g_elapsedMs.load();
  // A failed exchange reloads cur, so the loop ends once another thread has moved the clock to the
  // target or past it; time is never set back here.
  while (cur < target && !g_elapsedMs.compare_exchange_weak(cur, target)) {
  }
}

void ClockAdvanceMs(ULONGLONG ms) { g_elapsedMs.fetch_add(ms); }

} // namespace plat

extern "C" {

void PlatUseVirtualClock(BOOL on) {
  // The elapsed time is kept, so switching the virtual clock off and on again does not restart it.
  g_virtual = on != FALSE;
  plat::SetClockController(on != FALSE);
}

void PlatAdvanceClock(ULONGLONG milliseconds) {
  // Time moves first, so that device work and woken waiters that read the clock see the new value.
  plat::ClockAdvanceMs(milliseconds);
  plat::DevicesRunDue();
  plat::WakeWaiters();
}

void PlatSetSystemTime(const SYSTEMTIME *utc) {
  ULONGLONG ft;
  if (!utc || !ToFileTime(*utc, ft)) return;
  // The elapsed time is taken off so that the virtual clock reads exactly ft now. Both clocks are
  // set, whichever is active, and tick counts are unaffected.
  g_virtualStart = ft - g_elapsedMs.load() * kTicksPerMs;
  g_realOffset = LONGLONG(ft) - LONGLONG(kUnixEpoch + HostNs(CLOCK_REALTIME) / 100);
}

void PlatSetTimeZone(LONG biasMinutes, LPCWSTR standardName) { SetZone(biasMinutes, plat::View(standardName)); }

// The cut to 32 bits makes the count wrap to 0 after 2^32 ms, about 49.7 days.
DWORD WINAPI GetTickCount(void) { return DWORD(plat::ClockTickMs()); }
ULONGLONG WINAPI GetTickCount64(void) { return plat::ClockTickMs(); }

void WINAPI GetSystemTimeAsFileTime(LPFILETIME ft) {
  if (ft) Put(plat::ClockFileTime(), *ft);
}

void WINAPI GetSystemTime(LPSYSTEMTIME st) {
  if (st) FromFileTime(plat::ClockFileTime(), *st);
}

void WINAPI GetLocalTime(LPSYSTEMTIME st) {
  if (!st) return;
  FILETIME utc, local;
  GetSystemTimeAsFileTime(&utc);
  FileTimeToLocalFileTime(&utc, &local);
  FromFileTime(Get(local), *st);
}

BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME *st, LPFILETIME ft) {
  ULONGLONG v;
  if (!st || !ft || !ToFileTime(*st, v)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Put(v, *ft);
  return TRUE;
}

BOOL WINAPI FileTimeToSystemTime(const FILETIME *ft, LPSYSTEMTIME st) {
  if (!ft || !st || !FromFileTime(Get(*ft), *st)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI FileTimeToLocalFileTime(const FILETIME *in, LPFILETIME out) {
  ULONGLONG v;
  bool daylight;
  // Uses the bias in effect now, not at the time being converted: a July time converted in January
  // gets the winter bias. SystemTimeToTzSpecificLocalTime uses the bias of the given instant
  // instead.
  if (!in || !out || !Shift(Get(*in), -BiasAt(CurrentZone(), plat::ClockFileTime(), &daylight), v)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Put(v, *out);
  return TRUE;
}

BOOL WINAPI LocalFileTimeToFileTime(const FILETIME *in, LPFILETIME out) {
  ULONGLONG v;
  bool daylight;
  if (!in || !out || !Shift(Get(*in), BiasAt(CurrentZone(), plat::ClockFileTime(), &daylight), v)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Put(v, *out);
  return TRUE;
}

BOOL WINAPI SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION *tzi, const SYSTEMTIME *utc,
                                            LPSYSTEMTIME local) {
  TIME_ZONE_INFORMATION tz = tzi ? *tzi : CurrentZone();
  ULONGLONG ft, out;
  bool daylight;
  if (!utc || !local || !ToFileTime(*utc, ft) || !Shift(ft, -BiasAt(tz, ft, &daylight), out) ||
      !FromFileTime(out, *local)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

DWORD WINAPI GetTimeZoneInformation(LPTIME_ZONE_INFORMATION tzi) {
  if (!tzi) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return TIME_ZONE_ID_INVALID;
  }
  *tzi = CurrentZone();
  if (tzi->StandardDate.wMonth == 0 || tzi->DaylightDate.wMonth == 0) return TIME_ZONE_ID_UNKNOWN;
  bool daylight;
  BiasAt(*tzi, plat::ClockFileTime(), &daylight);
  return daylight ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}

LONG WINAPI CompareFileTime(const FILETIME *a, const FILETIME *b) {
  ULONGLONG x = Get(*a), y = Get(*b);
  return x < y ? -1 : x > y ? 1 : 0;
}

BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER *f) {
  if (!f) return FALSE;
  // Ten million counts a second, so one count is 100 ns, the unit of both branches in
  // QueryPerformanceCounter.
  f->QuadPart = 10000000;
  return TRUE;
}

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER *c) {
  if (!c) return FALSE;
  if (g_virtual) c->QuadPart = LONGLONG((kVirtualBootTick + g_elapsedMs.load()) * kTicksPerMs);
  else c->QuadPart = LONGLONG(HostNs(CLOCK_MONOTONIC) / 100);
  return TRUE;
}

} // extern "C"

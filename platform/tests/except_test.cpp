#include <gtest/gtest.h>
#include "winapi.h"
#include "platform_control.h"
#include <cstring>

namespace {

// What a guarded entry does: catch the platform exception and keep a copy of
// its record for the report.
bool Guarded(void (*body)(), EXCEPTION_RECORD &copy) {
  try {
    body();
  } catch (PlatException &e) {
    EXCEPTION_POINTERS ptrs = e.Pointers();
    copy = *ptrs.ExceptionRecord;
    return true;
  }
  return false;
}

TEST(Exceptions, PlatRaiseExceptionCarriesCodeAndAddress) {
  EXCEPTION_RECORD rec{};
  ASSERT_TRUE(Guarded([] { PlatRaiseException(EXCEPTION_ACCESS_VIOLATION, 0x7FF612345678ULL); }, rec));
  EXPECT_EQ(rec.ExceptionCode, 0xC0000005u);
  EXPECT_EQ(rec.ExceptionAddress, reinterpret_cast<PVOID>(0x7FF612345678ULL));
  EXPECT_EQ(rec.ExceptionFlags, static_cast<DWORD>(EXCEPTION_NONCONTINUABLE));
  EXPECT_EQ(rec.ExceptionRecord, nullptr);
  EXPECT_EQ(rec.NumberParameters, 0u);
  // The record is the documented 152 bytes: the code leads, the address at 16.
  BYTE raw[sizeof rec];
  std::memcpy(raw, &rec, sizeof rec);
  EXPECT_EQ(sizeof raw, 152u);
  EXPECT_EQ(raw[0], 0x05);
  EXPECT_EQ(raw[3], 0xC0);
  EXPECT_EQ(raw[16], 0x78);
  EXPECT_EQ(raw[21], 0x7F);
}

TEST(Exceptions, RaiseExceptionKeepsAtMostFifteenArguments) {
  EXCEPTION_RECORD rec{};
  ASSERT_TRUE(Guarded(
      [] {
        ULONG_PTR args[20];
        for (int i = 0; i < 20; ++i) args[i] = 100 + i;
        RaiseException(0xE0000001u, EXCEPTION_NONCONTINUABLE, 20, args);
      },
      rec));
  EXPECT_EQ(rec.ExceptionCode, 0xE0000001u);
  EXPECT_EQ(rec.NumberParameters, 15u);
  EXPECT_EQ(rec.ExceptionInformation[14], 114u);
  EXPECT_NE(rec.ExceptionAddress, nullptr); // where it was raised
  // Anything else falls through to a catch-all.
  bool other = false;
  try {
    EXCEPTION_RECORD unused;
    Guarded([] { throw 3; }, unused);
  } catch (...) {
    other = true;
  }
  EXPECT_TRUE(other);
}

} // namespace

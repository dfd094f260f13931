/*
 * Checks the last-error value, the refusal of unknown handles and the conversion between UTF-16
 * and UTF-8.
 */
#include <gtest/gtest.h>
#include "internal.h"
#include <thread>

TEST(LastError, IsPerThread) {
  SetLastError(ERROR_ACCESS_DENIED);
  DWORD other = 0;
  // The join makes the other thread finish before its result is read.
  std::thread([&] { SetLastError(7); other = GetLastError(); }).join();
  EXPECT_EQ(other, 7u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(Handles, UnknownHandleIsRefused) {
  int dummy = 0;
  SetLastError(0);
  EXPECT_FALSE(CloseHandle(&dummy));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
}

TEST(Utf, RoundTripsSurrogatePairs) {
  // U+1F600 takes two UTF-16 units but one four-byte UTF-8 sequence.
  std::u16string s = u"A\u00e9\u65e5\U0001F600";
  EXPECT_EQ(plat::ToUtf8(s), "A\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80");
  EXPECT_EQ(plat::FromUtf8(plat::ToUtf8(s)), s);
}

/*
 * Tests the system random source in its three modes: host bytes, a fixed repeating pattern and
 * forced failure. The mode is process-wide state set through the Plat calls, so the fixture resets
 * it after each test.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform_control.h"
#include "winapi.h"

namespace {

class RandomSource : public ::testing::Test {
protected:
  // Without this, a pattern or forced failure would carry over into the next test.
  void TearDown() override { PlatResetState(); }
};

TEST_F(RandomSource, HostBytesDifferBetweenRequests) {
  std::vector<BYTE> a(32), b(32);
  ASSERT_TRUE(RtlGenRandom(a.data(), ULONG(a.size())));
  ASSERT_TRUE(SystemFunction036(b.data(), ULONG(b.size())));
  EXPECT_NE(a, b);
  EXPECT_TRUE(SystemFunction036(nullptr, 0));
}

TEST_F(RandomSource, PatternContinuesAcrossRequestsAndResets) {
  const BYTE pattern[3] = {1, 2, 3};
  PlatSetRandomPattern(pattern, 3);
  std::vector<BYTE> a(4), b(3);
  ASSERT_TRUE(SystemFunction036(a.data(), 4));
  ASSERT_TRUE(SystemFunction036(b.data(), 3));
  // Four bytes use up 1, 2, 3 and wrap to 1, so the next request starts at 2.
  EXPECT_EQ(a, (std::vector<BYTE>{1, 2, 3, 1}));
  EXPECT_EQ(b, (std::vector<BYTE>{2, 3, 1}));
  PlatResetState();
  std::vector<BYTE> c(16, 0);
  ASSERT_TRUE(SystemFunction036(c.data(), 16));
  // Sixteen random bytes are all zero with a chance of only 1 in 2^128.
  EXPECT_NE(c, std::vector<BYTE>(16, 0));
}

TEST_F(RandomSource, FailureIsReported) {
  PlatSetRandomFailure(TRUE);
  BYTE b[8];
  SetLastError(0);
  EXPECT_FALSE(SystemFunction036(b, 8));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
  EXPECT_FALSE(SystemFunction036(nullptr, 4));
}

} // namespace

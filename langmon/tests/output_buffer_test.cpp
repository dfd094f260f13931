// Collected output: growth to a multiple of the capacity, sizes beyond 32
// bits and failed allocations refused with the contents kept, truncation.
#include "machine_root.h"
#include "monitor_state.h"
#include <string>

namespace {

class OutputBufferTest : public qxtest::MachineRootTest {
protected:
  void TearDown() override {
    // Runs after failed assertions too, so the buffer is released before the base class tears
    // down.
    qxlmon::OutputFree(out_);
    MachineRootTest::TearDown();
  }
  qxlmon::OutputBuffer out_{};
};

TEST_F(OutputBufferTest, GrowsToTheNextMultipleOfItsCapacity) {
  ASSERT_TRUE(qxlmon::OutputInit(out_));
  EXPECT_EQ(out_.capacity, 10000u);
  // 9999 bytes and then 1 fill the 10000 exactly; only a sum above the capacity makes the buffer
  // grow.
  std::string a(9999, 'a');
  ASSERT_TRUE(qxlmon::OutputAppend(out_, a.data(), a.size()));
  EXPECT_EQ(out_.capacity, 10000u);
  ASSERT_TRUE(qxlmon::OutputAppend(out_, "b", 1));
  EXPECT_EQ(out_.capacity, 10000u);
  // 10000 + 25000 bytes: 10000 x (35000 / 10000 + 1).
  std::string c(25000, 'c');
  ASSERT_TRUE(qxlmon::OutputAppend(out_, c.data(), c.size()));
  EXPECT_EQ(out_.capacity, 40000u);
  EXPECT_EQ(out_.length, 35000u);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(out_.data), out_.length), a + "b" + c);
  for (DWORD i = out_.length; i < out_.capacity; ++i) ASSERT_EQ(out_.data[i], 0) << i;

  // The argument is the number of bytes to drop, not the new length: 35000 - 25000 leaves 10000.
  // The dropped range must read as zero again.
  qxlmon::OutputTruncate(out_, 25000);
  EXPECT_EQ(out_.length, 10000u);
  EXPECT_EQ(out_.data[10000], 0);
  EXPECT_EQ(out_.data[34999], 0);
}

TEST_F(OutputBufferTest, SizesBeyondThirtyTwoBitsAndFailedAllocationsKeepTheContents) {
  ASSERT_TRUE(qxlmon::OutputInit(out_));
  ASSERT_TRUE(qxlmon::OutputAppend(out_, "keep", 4));
  // A capacity that would not fit in 32 bits is refused, not wrapped.
  EXPECT_EQ(qxlmon::OutputGrownCapacity(out_, 0xFFFFFFF0u), 0u);
  // The low 32 bits of this size are zero, so a narrowed size would pass for an empty append.
  EXPECT_EQ(qxlmon::OutputGrownCapacity(out_, size_t(1) << 33), 0u);
  EXPECT_FALSE(qxlmon::OutputAppend(out_, out_.data, size_t(1) << 33));
  EXPECT_EQ(out_.length, 4u);

  // 60004 bytes need a capacity of 10000 x (60004 / 10000 + 1) = 70000, which is over this limit.
  PlatSetMemoryLimit(50000);
  std::string big(60000, 'x');
  EXPECT_FALSE(qxlmon::OutputAppend(out_, big.data(), big.size()));
  PlatSetMemoryLimit(0);
  EXPECT_EQ(out_.length, 4u);
  EXPECT_EQ(out_.capacity, 10000u);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(out_.data), 4), "keep");
}

} // namespace

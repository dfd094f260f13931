/*
 * Feeds made-up CPUID answers to the processor classification through an injected probe and
 * compares the resulting class and feature word. The tests fill the global fake, FakeProbe serves
 * it leaf by leaf, and the fixture installs that probe before a test and removes it afterwards.
 * CpuIdentify is expected to follow the fake on each call, while CpuClass and CpuHasFeatures work
 * from a kept result. The last test runs on the real processor.
 */
#include <gtest/gtest.h>

#include "processor.h"

using namespace qxcrypto;

namespace {

// What the injected probe answers.
struct FakeCpu {
  uint32_t eflags;       // 3, 4 or 5
  uint32_t maxLeaf;
  uint32_t vendorEdx;    // "enti" for AMD
  uint32_t leaf1Eax;
  uint32_t leaf1Edx;
  uint32_t maxExtLeaf;
  uint32_t ext1Edx;
};

FakeCpu fake;
int probeCalls = 0;

// Leaf 0xFFFFFFFF is not a real CPUID leaf: it returns the processor generation and leaves the
// registers untouched. Other leaves return their own number, with unset registers zeroed. EBX and
// ECX stay zero, so the vendor must be told from EDX alone.
uint32_t FakeProbe(uint32_t leaf, uint32_t out[4]) {
  ++probeCalls;
  if (leaf == 0xFFFFFFFFu) return fake.eflags;
  out[0] = out[1] = out[2] = out[3] = 0;
  switch (leaf) {
    case 0: out[0] = fake.maxLeaf; out[3] = fake.vendorEdx; break;
    case 1: out[0] = fake.leaf1Eax; out[3] = fake.leaf1Edx; break;
    case 0x80000000u: out[0] = fake.maxExtLeaf; break;
    case 0x80000001u: out[3] = fake.ext1Edx; break;
  }
  return leaf;
}

constexpr uint32_t kAmd = 0x69746E65u;    // "enti"
constexpr uint32_t kIntel = 0x49656E69u;  // "ineI"
constexpr uint32_t kAllLeaf1 = (1u << 23) | (1u << 25) | (1u << 26) | (1u << 4) | (1u << 15);

// Builds the leaf 1 EAX value. The extended part is added for family 15: Family(15, 1) is
// 0x00100F00, meaning family 16.
uint32_t Family(uint32_t family, uint32_t extended) { return (extended << 20) | (family << 8); }

class CpuIdTest : public ::testing::Test {
protected:
  void SetUp() override { CpuSetProbe(FakeProbe); }
  void TearDown() override { CpuSetProbe(nullptr); }
};

TEST_F(CpuIdTest, ClassificationTable) {
  struct Case {
    const char *name;
    FakeCpu cpu;
    uint32_t cls;
    uint32_t features;
  };
  // The low byte of the feature word normally repeats the class, with flags above it: AMD 15 gives
  // 0x28 + 0x100 (MMX) + 0x1000 (3DNow) = 0x1128. Unlisted families report class 3 but leave that
  // byte zero, hence 0x100 and 0x1000. "AMD 5 no ext leaf" sets bit 31, which must be ignored
  // because the highest extended leaf is too low.
  const Case cases[] = {
      {"AC fixed", {3, 0, 0, 0, 0, 0, 0}, 3, 3},
      {"no CPUID", {4, 0, 0, 0, 0, 0, 0}, 4, 4},
      {"highest leaf 0", {5, 0, kIntel, 0, 0, 0, 0}, 4, 4},
      {"Intel 6 all", {5, 1, kIntel, Family(6, 0), kAllLeaf1, 0, 0}, 6, 0xC706},
      {"Intel 5", {5, 1, kIntel, Family(5, 0), 0, 0, 0}, 5, 5},
      {"Intel 4", {5, 1, kIntel, Family(4, 0), 0, 0, 0}, 4, 4},
      {"Intel 7", {5, 1, kIntel, Family(7, 0), 0, 0, 0}, 0x31, 0x31},
      {"Intel 15", {5, 1, kIntel, Family(15, 0), 1u << 26, 0, 0}, 7, 0x407},
      {"Intel 15 ext 1", {5, 1, kIntel, Family(15, 1), 0, 0, 0}, 0x32, 0x32},
      {"Intel unlisted", {5, 1, kIntel, Family(9, 0), 1u << 23, 0, 0}, 3, 0x100},
      {"AMD 15 3DNow", {5, 1, kAmd, Family(15, 0), 1u << 23, 0x80000001u, 1u << 31}, 0x28, 0x1128},
      {"AMD 6 exts", {5, 1, kAmd, Family(6, 0), 0, 0x80000001u, (1u << 22) | (1u << 30)}, 0x17, 0x2817},
      {"AMD 5 no ext leaf", {5, 1, kAmd, Family(5, 0), 0, 0x80000000u, 1u << 31}, 0x16, 0x16},
      {"AMD 4", {5, 1, kAmd, Family(4, 0), 0, 0, 0}, 4, 4},
      {"AMD 16", {5, 1, kAmd, Family(15, 1), 0, 0x80000001u, 1u << 31}, 3, 0x1000},
      {"other vendor 6", {5, 1, 0x12345678u, Family(6, 0), 0, 0, 0}, 6, 6},
  };
  for (const Case &c : cases) {
    fake = c.cpu;
    // A junk start value exposes a path that returns a class without writing the features.
    uint32_t features = 0xDEADBEEF;
    EXPECT_EQ(CpuIdentify(&features), c.cls) << c.name;
    EXPECT_EQ(features, c.features) << c.name;
    EXPECT_EQ(CpuIdentify(nullptr), c.cls) << c.name;
  }
}

TEST_F(CpuIdTest, ClassifiedOnceAndFeatureTest) {
  fake = {5, 1, kIntel, Family(6, 0), (1u << 23) | (1u << 25), 0, 0};
  // Setting the probe again, after the fake is filled, discards any class already kept, so the
  // next query has to probe.
  CpuSetProbe(FakeProbe);
  probeCalls = 0;
  EXPECT_EQ(CpuClass(), 6u);
  int afterFirst = probeCalls;
  EXPECT_GT(afterFirst, 0);
  EXPECT_EQ(CpuClass(), 6u);
  // An empty request is satisfied by any processor.
  EXPECT_EQ(CpuHasFeatures(0), 1);
  EXPECT_EQ(CpuHasFeatures(CpuFeatureMmx | CpuFeatureSse), 1);
  EXPECT_EQ(CpuHasFeatures(CpuFeatureSse2), 0);
  EXPECT_EQ(probeCalls, afterFirst);
}

TEST(CpuIdReal, RealProcessorGivesAConsistentClass) {
  CpuSetProbe(nullptr);
  uint32_t features = 0;
  uint32_t cls = CpuIdentify(&features);
  EXPECT_EQ(CpuClass(), cls);
#if defined(__x86_64__)
  uint32_t regs[4];
  EXPECT_EQ(CpuProbe(0xFFFFFFFFu, regs), 5u);  // every x86-64 has CPUID
  EXPECT_EQ(CpuProbe(0, regs), 0u);
  EXPECT_GE(regs[0], 1u);
  // x86-64 always has MMX, SSE, SSE2, TSC and CMOV.
  EXPECT_EQ(CpuHasFeatures(CpuFeatureMmx | CpuFeatureSse | CpuFeatureSse2 | CpuFeatureTsc | CpuFeatureCmov), 1);
  EXPECT_NE(CpuReadTimeStamp(), 0u);
  CpuClearMmxState();
#endif
}

} // namespace

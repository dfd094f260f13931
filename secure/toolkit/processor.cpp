// Processor identification through CPUID, cached once per process.
#include "processor.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define QX_CPU_X86 1
#else
#define QX_CPU_X86 0
#endif

namespace qxcrypto {
namespace {

// Not passed to CPUID: CpuProbe intercepts this value and runs the EFLAGS test instead.
constexpr uint32_t kEflagsLeaf = 0xFFFFFFFFu;
constexpr uint32_t kAmdVendorEdx = 0x69746E65u;  // "enti" of "AuthenticAMD"

// Process-wide state. Written without a lock: classifying twice stores the
// same values.
int32_t detectionPending = 1;
uint32_t classCode = 0;
uint32_t featureWord = 0;
// CpuIdentify asks only through this pointer, so a substitute probe can present any processor.
CpuProbeFunction activeProbe = CpuProbe;

#if QX_CPU_X86
// EFLAGS test: toggles AC (bit 18) and ID (bit 21) and sees which stick.
uint32_t EflagsTest() {
  constexpr uint64_t kAc = 1u << 18, kId = 1u << 21;
  uint64_t original = __builtin_ia32_readeflags_u64();
  __builtin_ia32_writeeflags_u64(original ^ (kAc | kId));
  uint64_t changed = __builtin_ia32_readeflags_u64();
  // Restored before the result is judged, so the toggled AC bit does not stay set for the code
  // that follows.
  __builtin_ia32_writeeflags_u64(original);
  // The order matters: a processor that cannot toggle AC is the oldest class, and one that toggles
  // AC but not ID has no CPUID instruction.
  if (((changed ^ original) & kAc) == 0) return CpuClassBase;
  if (((changed ^ original) & kId) == 0) return CpuClass486;
  // CpuIdentify compares the answer only with 3 and 4; 5 simply lets it go on to CPUID.
  return 5;
}
#endif

} // namespace

uint32_t CpuProbe(uint32_t leaf, uint32_t out[4]) {
#if QX_CPU_X86
  if (leaf == kEflagsLeaf) return EflagsTest();
  __cpuid(leaf, out[0], out[1], out[2], out[3]);
  return leaf;
#else
  // No such instruction here: report a processor that cannot toggle AC, so
  // every caller takes its portable form.
  (void)out;
  (void)leaf;
  return CpuClassBase;
#endif
}

uint32_t CpuIdentify(uint32_t *flags) {
  uint32_t cls = CpuClassBase;
  uint32_t features = 0;
  uint32_t regs[4] = {0, 0, 0, 0};
  uint32_t r = activeProbe(kEflagsLeaf, regs);
  if (r == CpuClassBase || r == CpuClass486) {
    // The feature word is then the bare class code; feature bits start at 0x100, so none is set.
    cls = features = r;
  } else if (activeProbe(0, regs), regs[0] < 1) {
    // CPUID exists but its highest leaf is 0, so leaf 1 cannot be asked for family or features.
    cls = features = CpuClass486;
  } else {
    bool amd = regs[3] == kAmdVendorEdx;
    uint32_t leaf1[4] = {0, 0, 0, 0};
    activeProbe(1, leaf1);
    uint32_t edx = leaf1[3];
    if (edx & (1u << 23)) features |= CpuFeatureMmx;
    if (edx & (1u << 25)) features |= CpuFeatureSse;
    if (edx & (1u << 26)) features |= CpuFeatureSse2;
    if (edx & (1u << 4)) features |= CpuFeatureTsc;
    if (edx & (1u << 15)) features |= CpuFeatureCmov;
    // Extended family goes above the four base bits: base 15 with extended 1 gives 0x1F = 31,
    // while base 6 with extended 0 stays 6.
    uint32_t family = (((leaf1[0] >> 20) & 0xFF) << 4) | ((leaf1[0] >> 8) & 0xF);
    if (amd) {
      switch (family) {
        case 4: cls = CpuClass486; break;
        case 5: cls = CpuClassAmdFamily5; break;
        case 6: cls = CpuClassAmdFamily6; break;
        case 15: cls = CpuClassAmdFamily15; break;
        default: cls = 0; break;
      }
      // For an unlisted family the low byte of the feature word stays 0 although the class
      // returned is 3; the feature bits found are kept.
      if (cls != 0) features |= cls;
      else cls = CpuClassBase;
      uint32_t ext[4] = {0, 0, 0, 0};
      activeProbe(0x80000000u, ext);
      // Leaf 0x80000000 answers with the highest extended leaf, which must reach 0x80000001 before
      // that one is read.
      if (ext[0] >= 0x80000001u) {
        activeProbe(0x80000001u, ext);
        if (ext[3] & (1u << 22)) features |= CpuFeatureAmdMmxExt;
        if (ext[3] & (1u << 31)) features |= CpuFeature3dNow;
        if (ext[3] & (1u << 30)) features |= CpuFeature3dNowExt;
      }
    } else {
      // Codes do not rise with the family: 15 maps to 7, but 7 maps to 0x31.
      switch (family) {
        case 4: cls = CpuClass486; break;
        case 5: cls = CpuClassIntelFamily5; break;
        case 6: cls = CpuClassIntelFamily6; break;
        case 7: cls = CpuClassIntelFamily7; break;
        case 15: cls = CpuClassIntelFamily15; break;
        case 31: cls = CpuClassIntelFamily31; break;
        default: cls = 0; break;
      }
      if (cls != 0) features |= cls;
      else cls = CpuClassBase;
    }
  }
  if (flags) *flags = features;
  return cls;
}

int CpuHasFeatures(uint32_t mask) {
  if (detectionPending) {
    classCode = CpuIdentify(&featureWord);
    detectionPending = 0;
  }
  // This tests bits, not equality: a low byte of 7 also satisfies a mask of 5 or 6, and a mask of
  // 0 gives 1.
  return (featureWord & mask) == mask ? 1 : 0;
}

uint32_t CpuClass() {
  // The empty mask is used only to trigger the classification.
  CpuHasFeatures(0);
  return classCode;
}

void CpuClearMmxState() {
#if QX_CPU_X86
  _mm_empty();
#endif
}

uint64_t CpuReadTimeStamp() {
#if QX_CPU_X86
  return __rdtsc();
#else
  return 0;
#endif
}

CpuProbeFunction CpuSetProbe(CpuProbeFunction probe) {
  CpuProbeFunction previous = activeProbe;
  activeProbe = probe ? probe : CpuProbe;
  // Without this, answers cached from the previous probe would go on being returned.
  detectionPending = 1;
  classCode = 0;
  featureWord = 0;
  return previous;
}

} // namespace qxcrypto

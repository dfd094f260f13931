// Processor identification: one class code and one feature word per process,
// from which the SHA-1 and AES code choose their forms.
#pragma once
#include <cstdint>

namespace qxcrypto {

// Class codes.
inline constexpr uint32_t CpuClassBase = 3;
inline constexpr uint32_t CpuClass486 = 4;
inline constexpr uint32_t CpuClassIntelFamily5 = 5;
inline constexpr uint32_t CpuClassIntelFamily6 = 6;
inline constexpr uint32_t CpuClassIntelFamily15 = 7;
inline constexpr uint32_t CpuClassIntelFamily7 = 0x31;
inline constexpr uint32_t CpuClassIntelFamily31 = 0x32;
inline constexpr uint32_t CpuClassAmdFamily5 = 0x16;
inline constexpr uint32_t CpuClassAmdFamily6 = 0x17;
inline constexpr uint32_t CpuClassAmdFamily15 = 0x28;

// Feature word bits (the low byte carries the class code, see CpuIdentify).
inline constexpr uint32_t CpuFeatureMmx = 0x100;
inline constexpr uint32_t CpuFeatureSse = 0x200;
inline constexpr uint32_t CpuFeatureSse2 = 0x400;
inline constexpr uint32_t CpuFeatureAmdMmxExt = 0x800;
inline constexpr uint32_t CpuFeature3dNow = 0x1000;
inline constexpr uint32_t CpuFeature3dNowExt = 0x2000;
inline constexpr uint32_t CpuFeatureTsc = 0x4000;
inline constexpr uint32_t CpuFeatureCmov = 0x8000;

// The probe: leaf 0xFFFFFFFF answers 3, 4 or 5 from the EFLAGS test and leaves
// out untouched; any other leaf runs CPUID, stores EAX, EBX, ECX, EDX into
// out[0..3] and returns the leaf.
using CpuProbeFunction = uint32_t (*)(uint32_t leaf, uint32_t out[4]);
uint32_t CpuProbe(uint32_t leaf, uint32_t out[4]);

// Classifies the processor through the installed probe; stores the feature
// word when flags is not NULL and returns the class code.
uint32_t CpuIdentify(uint32_t *flags);

// Classifies on first use, then 1 when every bit of mask is in the feature word.
int CpuHasFeatures(uint32_t mask);

// Classifies on first use and returns the class code.
uint32_t CpuClass();

// Leaves the MMX state empty (EMMS); nothing elsewhere on other machines.
void CpuClearMmxState();

// The processor's time-stamp counter; 0 where there is none.
uint64_t CpuReadTimeStamp();

// Tests: installs another probe (NULL: the real one), marks the classification
// pending again and returns the probe that was installed.
CpuProbeFunction CpuSetProbe(CpuProbeFunction probe);

} // namespace qxcrypto

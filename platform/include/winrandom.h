// The system's cryptographic random source (RtlGenRandom of advapi32).
#pragma once
#include "wintypes.h"

#ifdef __cplusplus
extern "C" {
#endif
// Fills the buffer with cryptographically random bytes; FALSE on failure.
BOOLEAN WINAPI SystemFunction036(PVOID RandomBuffer, ULONG RandomBufferLength);
#ifdef __cplusplus
}
#endif
#define RtlGenRandom SystemFunction036

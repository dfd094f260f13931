// Whether the build runs under AddressSanitizer's leak checker: GCC says so
// with __SANITIZE_ADDRESS__, clang with __has_feature(address_sanitizer).
#pragma once
#if defined(__SANITIZE_ADDRESS__)
#define QX_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QX_LEAK_CHECKER 1
#endif
#endif
#if defined(QX_LEAK_CHECKER)
#include <sanitizer/lsan_interface.h>
#endif

// What the deliverables take from their system besides its API: the mark of
// a function exported by name, and whether an exception raised by
// RaiseException reaches C++ handlers.
#pragma once
#include "winapi.h"

#ifdef _WIN32
#define QX_EXPORT extern "C" __declspec(dllexport)
// A raised exception is a structured exception there; C++ handlers do not see
// it, as they do not see hardware faults on either system.
#define QX_RAISED_EXCEPTIONS_ARE_CPP 0
#else
#define QX_EXPORT extern "C" __attribute__((visibility("default")))
// The platform raises exceptions as C++ exceptions of type PlatException.
#define QX_RAISED_EXCEPTIONS_ARE_CPP 1
#endif

// Raising platform exceptions.
#include "internal.h"
#include <algorithm>
#include <cstring>

extern "C" {

void WINAPI RaiseException(DWORD code, DWORD flags, DWORD count, const ULONG_PTR *args) {
  EXCEPTION_RECORD rec;
  std::memset(&rec, 0, sizeof rec);
  rec.ExceptionCode = code;
  rec.ExceptionFlags = flags & EXCEPTION_NONCONTINUABLE;
  rec.ExceptionAddress = __builtin_return_address(0);
  if (args) {
    rec.NumberParameters = std::min<DWORD>(count, EXCEPTION_MAXIMUM_PARAMETERS);
    std::copy(args, args + rec.NumberParameters, rec.ExceptionInformation);
  }
  throw PlatException(rec);
}

void PlatRaiseException(DWORD code, ULONG_PTR address) {
  EXCEPTION_RECORD rec;
  std::memset(&rec, 0, sizeof rec);
  rec.ExceptionCode = code;
  rec.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
  rec.ExceptionAddress = reinterpret_cast<PVOID>(address);
  throw PlatException(rec);
}

} // extern "C"

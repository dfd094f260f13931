// Guarded entries of the driver's libraries: an exception inside an entry's
// body is reported to the event log under the library's event source and the
// entry returns its failure result.
//
// The guard catches C++ exceptions, among them the platform's raised
// exceptions (PlatException, as RaiseException throws them); hardware faults
// such as access violations are not turned into exceptions on this platform
// and are not caught.
#pragma once
#include "qx_system.h"

#include <new>

namespace qxpt {

// Reports a caught exception under the event source; module is the
// reporting library, named in the report when the faulting address lies in
// no loaded module. Returns the result of DeregisterEventSource, or 0 when no
// source could be registered.
BOOL ReportExceptionFrom(LPCWSTR source, HMODULE module, WORD category, const EXCEPTION_RECORD *record, SHORT id);

// Exception code given to a C++ exception that carries no record.
constexpr DWORD kCppExceptionCode = 0xE06D7363;

// Reports a C++ exception that carries no record; a report that fails
// itself (memory may have run out) is given up.
void ReportCppExceptionFrom(LPCWSTR source, HMODULE module, WORD category, SHORT id) noexcept;

// Runs the body; a caught exception is reported and the failure returned. Out
// of memory (std::bad_alloc) leaves ERROR_NOT_ENOUGH_MEMORY as the last error,
// so that a caller tells a failure for memory from any other.
template <class Result, class Body>
Result RunGuardedFrom(LPCWSTR source, HMODULE module, WORD category, SHORT id, Result failure, Body body) {
  try {
    return body();
#if QX_RAISED_EXCEPTIONS_ARE_CPP
  } catch (PlatException &e) {
    EXCEPTION_RECORD copy = *e.Record();
    ReportExceptionFrom(source, module, category, &copy, id);
#endif
  } catch (const std::bad_alloc &) {
    ReportCppExceptionFrom(source, module, category, id);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  } catch (...) {
    ReportCppExceptionFrom(source, module, category, id);
  }
  return failure;
}

} // namespace qxpt

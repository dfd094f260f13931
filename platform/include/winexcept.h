// exception records and the platform exception.
#pragma once
#include "wintypes.h"
#include "winerror.h"

#ifndef STATUS_NO_MEMORY
// Guarded because another header may already define the same status code.
#define STATUS_NO_MEMORY ((DWORD)0xC0000017L)
#endif
#define EXCEPTION_ACCESS_VIOLATION ((DWORD)0xC0000005L)
// The top two bits give the severity: a leading 8 marks a warning, a leading C an error.
#define EXCEPTION_DATATYPE_MISALIGNMENT ((DWORD)0x80000002L)
#define EXCEPTION_BREAKPOINT ((DWORD)0x80000003L)
#define EXCEPTION_SINGLE_STEP ((DWORD)0x80000004L)
#define EXCEPTION_GUARD_PAGE ((DWORD)0x80000001L)
#define EXCEPTION_IN_PAGE_ERROR ((DWORD)0xC0000006L)
#define EXCEPTION_INVALID_HANDLE ((DWORD)0xC0000008L)
#define EXCEPTION_ILLEGAL_INSTRUCTION ((DWORD)0xC000001DL)
#define EXCEPTION_NONCONTINUABLE_EXCEPTION ((DWORD)0xC0000025L)
#define EXCEPTION_INVALID_DISPOSITION ((DWORD)0xC0000026L)
#define EXCEPTION_ARRAY_BOUNDS_EXCEEDED ((DWORD)0xC000008CL)
#define EXCEPTION_FLT_DENORMAL_OPERAND ((DWORD)0xC000008DL)
#define EXCEPTION_FLT_DIVIDE_BY_ZERO ((DWORD)0xC000008EL)
#define EXCEPTION_FLT_INEXACT_RESULT ((DWORD)0xC000008FL)
#define EXCEPTION_FLT_INVALID_OPERATION ((DWORD)0xC0000090L)
#define EXCEPTION_FLT_OVERFLOW ((DWORD)0xC0000091L)
#define EXCEPTION_FLT_STACK_CHECK ((DWORD)0xC0000092L)
#define EXCEPTION_FLT_UNDERFLOW ((DWORD)0xC0000093L)
#define EXCEPTION_INT_DIVIDE_BY_ZERO ((DWORD)0xC0000094L)
#define EXCEPTION_INT_OVERFLOW ((DWORD)0xC0000095L)
#define EXCEPTION_PRIV_INSTRUCTION ((DWORD)0xC0000096L)
#define EXCEPTION_STACK_OVERFLOW ((DWORD)0xC00000FDL)

// Set in ExceptionFlags when execution can't resume after the exception.
#define EXCEPTION_NONCONTINUABLE 0x1
#define EXCEPTION_MAXIMUM_PARAMETERS 15
// Results of an exception filter.
#define EXCEPTION_EXECUTE_HANDLER 1
#define EXCEPTION_CONTINUE_SEARCH 0
#define EXCEPTION_CONTINUE_EXECUTION (-1)

// Says what was raised and where. ExceptionRecord can link to a further record, so a plain copy of
// this structure still shares that link.
typedef struct _EXCEPTION_RECORD {
  DWORD ExceptionCode;
  DWORD ExceptionFlags;
  struct _EXCEPTION_RECORD *ExceptionRecord;
  PVOID ExceptionAddress;
  // Only this many leading entries of ExceptionInformation are meaningful.
  DWORD NumberParameters;
  // The meaning depends on the code. For an access violation, entry 0 tells a read (0) from a
  // write (1) and entry 1 is the address touched.
  ULONG_PTR ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS];
} EXCEPTION_RECORD, *PEXCEPTION_RECORD;
// The fields before the array take 28 bytes, padded to 32, and 15 slots of 8 bytes add 120, which
// makes 152.
static_assert(sizeof(EXCEPTION_RECORD) == 152);
static_assert(offsetof(EXCEPTION_RECORD, ExceptionCode) == 0 && offsetof(EXCEPTION_RECORD, ExceptionFlags) == 4 &&
              offsetof(EXCEPTION_RECORD, ExceptionRecord) == 8 && offsetof(EXCEPTION_RECORD, ExceptionAddress) == 16 &&
              offsetof(EXCEPTION_RECORD, NumberParameters) == 24 &&
              offsetof(EXCEPTION_RECORD, ExceptionInformation) == 32);

// The processor context is opaque here: no caller reads it.
typedef struct _CONTEXT CONTEXT, *PCONTEXT;

// Only borrows the two records, so it is usable no longer than they are. ContextRecord is null
// when it comes from PlatException::Pointers, so check it before use.
typedef struct _EXCEPTION_POINTERS {
  PEXCEPTION_RECORD ExceptionRecord;
  PCONTEXT ContextRecord;
} EXCEPTION_POINTERS, *PEXCEPTION_POINTERS, *LPEXCEPTION_POINTERS;
static_assert(sizeof(EXCEPTION_POINTERS) == 16 && offsetof(EXCEPTION_POINTERS, ContextRecord) == 8);

#ifdef __cplusplus
extern "C" {
#endif
// Throws a PlatException whose record carries the code, flags and arguments
// (at most EXCEPTION_MAXIMUM_PARAMETERS) and the caller's address.
WINBASEAPI void WINAPI RaiseException(DWORD dwExceptionCode, DWORD dwExceptionFlags, DWORD nNumberOfArguments,
                                      const ULONG_PTR *lpArguments);
#ifdef __cplusplus
}

#include <exception>

// A raised platform exception. Guarded entries catch it by reference and read
// its record as an exception filter would.
class PlatException : public std::exception {
public:
  // Copies the record so that it outlives the frame that raised it, then cuts the link to a nested
  // record, which is not copied and could be left dangling.
  explicit PlatException(const EXCEPTION_RECORD &record) : record_(record) { record_.ExceptionRecord = nullptr; }
  const EXCEPTION_RECORD &Record() const { return record_; }
  // Points into this exception object, so it must not be kept after the handler ends. Changes made
  // through it show in Code() and Address().
  PEXCEPTION_RECORD Record() { return &record_; }
  DWORD Code() const { return record_.ExceptionCode; }
  PVOID Address() const { return record_.ExceptionAddress; }
  // Pointers as an exception filter receives them (no processor context).
  EXCEPTION_POINTERS Pointers() { return EXCEPTION_POINTERS{&record_, nullptr}; }
  // The same text for every code, so log Code() to tell exceptions apart.
  const char *what() const noexcept override { return "platform exception"; }

private:
  EXCEPTION_RECORD record_;
};
#endif

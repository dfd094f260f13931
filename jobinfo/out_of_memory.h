// How the library meets a lack of memory. A platform call that failed with
// ERROR_NOT_ENOUGH_MEMORY (a load included: qxpt::OutOfMemory) and an
// allocation of the library's own both throw std::bad_alloc, which every
// export answers with JIR_NO_MEMORY, so that memory that ran out is never
// taken for an absent printer, key, file, library or job. What a request
// holds is released by destructors on the way out.
#pragma once
#include "winapi.h"
#include "system_modules.h"

#include <new>

namespace qxji {

// After a platform call that failed: a failure for memory fails the request.
inline void ThrowIfOutOfMemory() {
  if (qxpt::OutOfMemory()) throw std::bad_alloc();
}

// After a platform call that failed: `answer` when it failed for another
// reason than memory.
template <class T> T Failed(T answer) {
  ThrowIfOutOfMemory();
  return answer;
}

// The same for a call that answers its error (the registry's).
inline void ThrowIfOutOfMemory(LSTATUS status) {
  if (status == ERROR_NOT_ENOUGH_MEMORY) throw std::bad_alloc();
}

// A call whose answer can't tell a failure from a value (a profile read
// gives its default, 0 or an empty text): made with the last error cleared
// and checked after.
template <class Call> auto Unfailed(Call &&call) {
  SetLastError(ERROR_SUCCESS);
  auto answer = call();
  ThrowIfOutOfMemory();
  return answer;
}

} // namespace qxji

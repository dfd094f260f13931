// Failing the C++ library's allocations one by one in a test. The test
// program's own `operator new(size_t)` (the throwing form, which the standard
// containers and strings use) counts the calls of the thread that armed it and
// throws std::bad_alloc at the chosen one; unarmed, and on every other thread,
// it takes the memory from malloc, and the program's operator delete (plain,
// sized and nothrow) gives it back with free. The array and aligned forms are
// left to the runtime; the nothrow forms of platform/nothrow take their
// memory from this operator, so they count here too.
#pragma once
#include <cstddef>

namespace qxtest {

// Arms the calling thread for the scope's lifetime: the nth call from now
// (1-based) throws; 0 only counts.
class FailingNew {
public:
  explicit FailingNew(std::size_t nth);
  ~FailingNew();
  FailingNew(const FailingNew &) = delete;
  FailingNew &operator=(const FailingNew &) = delete;
  // Calls counted so far, the failed one included.
  std::size_t calls() const;
  // Whether the chosen call came and was failed.
  bool failed() const;
};

} // namespace qxtest

// The nothrow forms of operator new for every program that links the
// platform, so that the allocation-failure switch (PlatFailAllocation)
// reaches `new (std::nothrow)` and `new[] (std::nothrow)` wherever they are
// made: in the program, in the platform, or in a module it loaded.
//
// Why in the program and not in libplatform.so: a sanitized build links the
// sanitizer's runtime as the program's first shared library, and that
// runtime defines these operators too; a definition in a later library
// would never be reached. Symbols are looked up in the program first, then
// in its libraries in load order, and modules loaded later (dlopen) bind
// to the same definition, so one definition here serves the whole process.
// The program exports it (--export-dynamic-symbol, platform/CMakeLists.txt)
// so that the lookup from a module finds it.
//
// Memory comes from the throwing operators, whatever runtime provides them:
// a block from `new (std::nothrow)` is freed by plain `delete`, and the
// sanitizer's check that new goes with delete and new[] with delete[] stays
// true. Throwing `new` itself is left alone.
#include <cstddef>
#include <new>

#include "platform_control.h"

void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
  if (PlatFailNothrowNew()) return nullptr;
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}

void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
  if (PlatFailNothrowNew()) return nullptr;
  try {
    return ::operator new[](size);
  } catch (...) {
    return nullptr;
  }
}

#include "failing_new.h"
#include <cstdlib>
#include <new>

// The throwing operator new and every delete that frees its memory are one
// pair over malloc and free, whichever runtime would otherwise provide them:
// a sanitizer linked into the program (clang's) or loaded as its first
// library (gcc's) checks that memory goes back the way it came, and only
// the program's own definitions are sure to be the ones every module binds
// to. The array and aligned forms stay the runtime's, with their deletes.

namespace {

thread_local bool t_armed = false;
thread_local std::size_t t_failAt = 0, t_calls = 0;
thread_local bool t_failed = false;

} // namespace

void *operator new(std::size_t size) {
  if (t_armed && ++t_calls == t_failAt) {
    t_failed = true;
    throw std::bad_alloc();
  }
  for (;;) {
    if (void *p = std::malloc(size ? size : 1)) return p;
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }

namespace qxtest {

FailingNew::FailingNew(std::size_t nth) {
  t_failAt = nth;
  t_calls = 0;
  t_failed = false;
  t_armed = true;
}

FailingNew::~FailingNew() { t_armed = false; }

std::size_t FailingNew::calls() const { return t_calls; }

bool FailingNew::failed() const { return t_failed; }

} // namespace qxtest

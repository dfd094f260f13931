#include "failing_new.h"
#include <dlfcn.h>
#include <new>

namespace {

thread_local bool t_armed = false;
thread_local std::size_t t_failAt = 0, t_calls = 0;
thread_local bool t_failed = false;

using NewFn = void *(*)(std::size_t);

NewFn Next() {
  static const NewFn next = reinterpret_cast<NewFn>(dlsym(RTLD_NEXT, "_Znwm"));
  return next;
}

} // namespace

void *operator new(std::size_t size) {
  if (t_armed && ++t_calls == t_failAt) {
    t_failed = true;
    throw std::bad_alloc();
  }
  return Next()(size);
}

namespace qxtest {

FailingNew::FailingNew(std::size_t nth) {
  Next();
  t_failAt = nth;
  t_calls = 0;
  t_failed = false;
  t_armed = true;
}

FailingNew::~FailingNew() { t_armed = false; }

std::size_t FailingNew::calls() const { return t_calls; }

bool FailingNew::failed() const { return t_failed; }

} // namespace qxtest

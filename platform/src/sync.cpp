// Waits on the platform clock, critical sections, events and threads.
//
// On the virtual clock nothing waits for time to pass: a wait with a time-out
// sleeps only while some thread made by CreateThread is still running (it
// may signal). When every such thread is blocked in a wait, the clock jumps
// to the earliest time-out of all waiters, so time moves in order and a
// 45-second time-out takes no real time.
#include "internal.h"
#include "paths.h"
#include <algorithm>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <optional>
#include <vector>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>
#include <sys/syscall.h>

namespace plat {
namespace {

std::condition_variable g_cv;

struct Waiter {
  ULONGLONG deadline; // virtual tick; UINT64_MAX for none
  bool polled;
  bool pending = false; // the state changed since this waiter last looked
};
std::list<Waiter *> g_waiters;

// Threads whose progress the virtual clock waits for: those of CreateThread
// and the thread that switched the virtual clock on (the test's own).
// g_running counts those of them not blocked in a wait. Trivially
// destructible, so it stays usable while a thread's other locals go.
struct ThreadState {
  bool counted;
  int blocked;
};
thread_local ThreadState t_state{false, 0};
ThreadState *g_controller = nullptr;
int g_running = 0;

constexpr ULONGLONG kNever = ~0ULL;
constexpr auto kPollSlice = std::chrono::milliseconds(2);

void Count(ThreadState &st, bool on) {
  if (st.counted == on) return;
  st.counted = on;
  if (st.blocked == 0) g_running += on ? 1 : -1;
  if (!on) g_cv.notify_all();
}

void Block() {
  if (t_state.blocked++ == 0 && t_state.counted) {
    --g_running;
    g_cv.notify_all();
  }
}
void Unblock() {
  if (--t_state.blocked == 0 && t_state.counted) ++g_running;
}

// With the lock held: moves the virtual clock to the earliest time-out or
// device event when nothing else can happen first, and lets the devices
// catch up (without the lock). True when it moved.
bool TryAdvance(Waiter *self, std::unique_lock<std::mutex> &lk) {
  if (g_running > 0) return false;
  Waiter *first = nullptr;
  for (Waiter *w : g_waiters) {
    if (w != self && w->pending) return false; // someone has yet to look at the last change
    if (!first || w->deadline < first->deadline) first = w;
  }
  ULONGLONG now = ClockTickMs();
  ULONGLONG device = DevicesNextDue();
  ULONGLONG target;
  if (device != kNever && (!first || device <= first->deadline)) {
    target = device;
  } else {
    if (!first || first->deadline == kNever || first->polled) return false;
    if (first->deadline <= now) return false;
    target = first->deadline;
  }
  ClockAdvanceToTick(target);
  lk.unlock();
  DevicesRunDue();
  lk.lock();
  SignalledLocked();
  return true;
}

// With the lock held: takes the objects if the wait is satisfied.
std::optional<DWORD> TryTakeAll(KObject *const *objs, DWORD n, bool all) {
  if (!all) {
    for (DWORD i = 0; i < n; ++i) {
      KObject::Take t = objs[i]->TryTake();
      if (t == KObject::Take::Taken) return WAIT_OBJECT_0 + i;
      if (t == KObject::Take::Abandoned) return WAIT_ABANDONED_0 + i;
    }
    return std::nullopt;
  }
  if (n == 0) return std::nullopt;
  std::vector<KObject::Take> taken;
  for (DWORD i = 0; i < n; ++i) {
    KObject::Take t = objs[i]->TryTake();
    if (t == KObject::Take::NotReady) {
      while (i-- > 0) objs[i]->Untake(taken[i]);
      return std::nullopt;
    }
    taken.push_back(t);
  }
  for (DWORD i = 0; i < n; ++i)
    if (taken[i] == KObject::Take::Abandoned) return WAIT_ABANDONED_0 + i;
  return WAIT_OBJECT_0;
}

} // namespace

std::mutex &WaitLock() {
  static std::mutex m;
  return m;
}

void SignalledLocked() {
  for (Waiter *w : g_waiters) w->pending = true;
  g_cv.notify_all();
}

void WakeWaiters() {
  std::lock_guard<std::mutex> g(WaitLock());
  SignalledLocked();
}

void SetClockController(bool on) {
  std::lock_guard<std::mutex> g(WaitLock());
  if (g_controller && (!on || g_controller != &t_state)) Count(*g_controller, false);
  g_controller = on ? &t_state : nullptr;
  if (on) Count(t_state, true);
  SignalledLocked();
}
ResetHook g_resetController([] { SetClockController(false); });

BlockedScope::BlockedScope() {
  std::lock_guard<std::mutex> g(WaitLock());
  Block();
}
BlockedScope::~BlockedScope() {
  std::lock_guard<std::mutex> g(WaitLock());
  Unblock();
}

DWORD WaitFor(KObject *const *objs, DWORD n, bool all, DWORD timeoutMs) {
  bool polled = false;
  for (DWORD i = 0; i < n; ++i) polled |= objs[i]->Polled();
  std::unique_lock<std::mutex> lk(WaitLock());
  if (auto r = TryTakeAll(objs, n, all)) return *r;
  if (timeoutMs == 0) return WAIT_TIMEOUT;
  bool finite = timeoutMs != INFINITE;
  auto realDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(finite ? timeoutMs : 0);

  if (!ClockIsVirtual()) {
    Block();
    DWORD result = WAIT_TIMEOUT;
    for (;;) {
      if (auto r = TryTakeAll(objs, n, all)) {
        result = *r;
        break;
      }
      auto now = std::chrono::steady_clock::now();
      if (finite && now >= realDeadline) break;
      auto until = finite ? realDeadline : now + std::chrono::hours(24);
      if (polled) until = std::min(until, now + kPollSlice);
      ULONGLONG device = DevicesNextDue();
      if (device != kNever) {
        ULONGLONG tick = ClockTickMs();
        if (device <= tick) {
          lk.unlock();
          DevicesRunDue();
          lk.lock();
          continue;
        }
        until = std::min(until, now + std::chrono::milliseconds(device - tick));
      }
      g_cv.wait_until(lk, until);
    }
    Unblock();
    return result;
  }

  Waiter self{finite ? ClockTickMs() + timeoutMs : kNever, polled};
  g_waiters.push_back(&self);
  Block();
  DWORD result = WAIT_TIMEOUT;
  for (;;) {
    self.pending = false;
    if (auto r = TryTakeAll(objs, n, all)) {
      result = *r;
      break;
    }
    if (ClockTickMs() >= self.deadline) break;
    if (TryAdvance(&self, lk)) continue;
    if (polled) {
      // Another process may signal: the time-out runs in real time, and
      // then the virtual clock catches up.
      if (finite && std::chrono::steady_clock::now() >= realDeadline) {
        ClockAdvanceToTick(self.deadline);
        SignalledLocked();
        break;
      }
      g_cv.wait_for(lk, kPollSlice);
    } else {
      g_cv.wait(lk);
    }
  }
  g_waiters.remove(&self);
  Unblock();
  lk.unlock();
  DevicesRunDue();
  return result;
}

} // namespace plat

namespace {

DWORD ThreadId() { return DWORD(syscall(SYS_gettid)); }

// ---- critical sections ----------------------------------------------------

} // namespace

// The section's lock lives behind its DebugInfo pointer.
struct _RTL_CRITICAL_SECTION_DEBUG {
  std::mutex m;
};

namespace {

using CsLock = _RTL_CRITICAL_SECTION_DEBUG;

CsLock *Impl(LPCRITICAL_SECTION cs) {
  auto *p = static_cast<CsLock *>(__atomic_load_n(&cs->DebugInfo, __ATOMIC_ACQUIRE));
  if (p) return p;
  // A zero-filled section is usable as if initialised.
  auto *fresh = new CsLock;
  CsLock *expected = nullptr;
  if (__atomic_compare_exchange_n(&cs->DebugInfo, &expected, fresh, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
    return fresh;
  delete fresh;
  return static_cast<CsLock *>(expected);
}

HANDLE Owner(LPCRITICAL_SECTION cs) { return __atomic_load_n(&cs->OwningThread, __ATOMIC_ACQUIRE); }
HANDLE Self() { return reinterpret_cast<HANDLE>(ULONG_PTR(ThreadId())); }

void Acquired(LPCRITICAL_SECTION cs) {
  __atomic_store_n(&cs->OwningThread, Self(), __ATOMIC_RELEASE);
  cs->RecursionCount = 1;
}

// ---- events -----------------------------------------------------------------

struct Event : plat::KObject {
  bool manual;
  bool signalled;
  std::u16string name;
  Event(bool m, bool s) : manual(m), signalled(s) {}
  const char *Kind() const override { return "event"; }
  bool Waitable() const override { return true; }
  Take TryTake() override {
    if (!signalled) return Take::NotReady;
    if (!manual) signalled = false;
    return Take::Taken;
  }
  void Untake(Take) override {
    if (!manual) signalled = true;
  }
  void OnLastClose() override;
};

// Named events of this process.
std::mutex g_eventNamesLock;
std::vector<Event *> &EventNames() {
  static std::vector<Event *> v;
  return v;
}

void Event::OnLastClose() {
  if (name.empty()) return;
  std::lock_guard<std::mutex> g(g_eventNamesLock);
  auto &v = EventNames();
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

// A named event found by name gains a reference, unless its last handle is
// just closing.
Event *FindEvent(std::u16string_view name) {
  for (Event *e : EventNames()) {
    if (e->name != name) continue;
    int refs = e->refs.load();
    while (refs > 0 && !e->refs.compare_exchange_weak(refs, refs + 1)) {
    }
    if (refs > 0) return e;
  }
  return nullptr;
}

BOOL SetEventState(HANDLE h, bool signalled) {
  Event *e = plat::FromHandleAs<Event>(h);
  if (!e) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> g(plat::WaitLock());
  e->signalled = signalled;
  if (signalled) plat::SignalledLocked();
  return TRUE;
}

// ---- threads ------------------------------------------------------------------

struct Thread : plat::KObject {
  LPTHREAD_START_ROUTINE start = nullptr;
  LPVOID param = nullptr;
  DWORD tid = 0;
  bool finished = false;
  bool suspended = false;
  DWORD exitCode = STILL_ACTIVE;
  bool joined = false;
  pthread_t pt{};
  const char *Kind() const override { return "thread"; }
  bool Waitable() const override { return true; }
  // Signalled once the thread is really gone, so that the mutexes it held
  // are seen as abandoned; it is on its way out once finished is set.
  Take TryTake() override {
    if (!finished) return Take::NotReady;
    if (!joined) joined = pthread_join(pt, nullptr) == 0;
    return Take::Taken;
  }
  ~Thread() override {
    if (!joined) pthread_detach(pt);
  }
};

std::condition_variable g_resumeCv;
thread_local Thread *t_self = nullptr;

void Finish(Thread *t, DWORD code) {
  {
    std::lock_guard<std::mutex> g(plat::WaitLock());
    t->exitCode = code;
    t->finished = true;
    plat::Count(plat::t_state, false);
    plat::SignalledLocked();
  }
  plat::Release(t);
}

void *ThreadMain(void *arg) {
  auto *t = static_cast<Thread *>(arg);
  t_self = t;
  {
    std::unique_lock<std::mutex> lk(plat::WaitLock());
    t->tid = ThreadId();
    plat::t_state.counted = true; // counted by CreateThread already
    g_resumeCv.notify_all();
    if (t->suspended) {
      plat::Block();
      g_resumeCv.wait(lk, [t] { return !t->suspended; });
      plat::Unblock();
    }
  }
  DWORD code = t->start(t->param);
  t_self = nullptr;
  Finish(t, code);
  return nullptr;
}

// ExitThread ends the thread through pthread_exit; the exit code is kept by
// this key's destructor.
struct ExitCleanup {
  ~ExitCleanup() {
    if (t_self) {
      Thread *t = t_self;
      t_self = nullptr;
      Finish(t, pendingCode);
    }
  }
  DWORD pendingCode = 0;
};
thread_local ExitCleanup t_exit;

} // namespace

extern "C" {

// ---- critical sections ------------------------------------------------------

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION cs) {
  std::memset(cs, 0, sizeof *cs);
  cs->LockCount = -1;
  cs->DebugInfo = new CsLock;
}

BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD spin) {
  InitializeCriticalSection(cs);
  cs->SpinCount = spin;
  return TRUE;
}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION cs) {
  CsLock *l = Impl(cs);
  if (Owner(cs) == Self()) {
    ++cs->RecursionCount;
    return;
  }
  if (!l->m.try_lock()) {
    plat::BlockedScope blocked;
    l->m.lock();
  }
  Acquired(cs);
}

BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
  CsLock *l = Impl(cs);
  if (Owner(cs) == Self()) {
    ++cs->RecursionCount;
    return TRUE;
  }
  if (!l->m.try_lock()) return FALSE;
  Acquired(cs);
  return TRUE;
}

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION cs) {
  // Leaving a section this thread does not own is ignored.
  if (Owner(cs) != Self() || cs->RecursionCount <= 0) return;
  if (--cs->RecursionCount > 0) return;
  __atomic_store_n(&cs->OwningThread, HANDLE(nullptr), __ATOMIC_RELEASE);
  Impl(cs)->m.unlock();
}

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION cs) {
  delete static_cast<CsLock *>(cs->DebugInfo);
  std::memset(cs, 0, sizeof *cs);
}

// ---- events -----------------------------------------------------------------

HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manual, BOOL initial, LPCWSTR name) try {
  PLAT_API_CALL;
  const std::u16string_view n = plat::View(name);
  std::lock_guard<std::mutex> g(g_eventNamesLock);
  if (!n.empty()) {
    if (Event *e = FindEvent(n)) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return e;
    }
  }
  // What can fail comes first: an event is listed under its name only once
  // its handle is made.
  auto e = std::make_unique<Event>(manual != FALSE, initial != FALSE);
  e->name = n;
  auto &names = EventNames();
  if (!n.empty() && names.size() == names.capacity()) names.reserve(names.size() * 2 + 4);
  HANDLE h = plat::MakeHandle(e.get());
  if (!n.empty()) names.push_back(e.get());
  e.release();
  SetLastError(ERROR_SUCCESS);
  return h;
} PLAT_OUT_OF_MEMORY(HANDLE(nullptr))

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES sa, BOOL manual, BOOL initial, LPCSTR name) try {
  PLAT_API_CALL;
  if (!name) return CreateEventW(sa, manual, initial, nullptr);
  return CreateEventW(sa, manual, initial, plat::WideFromAnsi(name).c_str());
} PLAT_OUT_OF_MEMORY(HANDLE(nullptr))

HANDLE WINAPI OpenEventW(DWORD, BOOL, LPCWSTR name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard<std::mutex> g(g_eventNamesLock);
  Event *e = FindEvent(name);
  if (!e) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  return e;
}

HANDLE WINAPI OpenEventA(DWORD access, BOOL inherit, LPCSTR name) try {
  PLAT_API_CALL;
  if (!name) return OpenEventW(access, inherit, nullptr);
  return OpenEventW(access, inherit, plat::WideFromAnsi(name).c_str());
} PLAT_OUT_OF_MEMORY(HANDLE(nullptr))

BOOL WINAPI SetEvent(HANDLE h) { return SetEventState(h, true); }
BOOL WINAPI ResetEvent(HANDLE h) { return SetEventState(h, false); }

// ---- waits ------------------------------------------------------------------

DWORD WINAPI WaitForMultipleObjects(DWORD n, const HANDLE *handles, BOOL all, DWORD ms) {
  if (n == 0 || n > MAXIMUM_WAIT_OBJECTS || !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<plat::KObject *> objs;
  for (DWORD i = 0; i < n; ++i) {
    plat::KObject *o = plat::FromHandle(handles[i]);
    if (!o || !o->Waitable()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    objs.push_back(o);
  }
  for (plat::KObject *o : objs) plat::AddRef(o);
  DWORD r = plat::WaitFor(objs.data(), n, all != FALSE, ms);
  for (plat::KObject *o : objs) plat::Release(o);
  return r;
}

DWORD WINAPI WaitForSingleObject(HANDLE h, DWORD ms) { return WaitForMultipleObjects(1, &h, FALSE, ms); }
DWORD WINAPI WaitForSingleObjectEx(HANDLE h, DWORD ms, BOOL) { return WaitForSingleObject(h, ms); }

void WINAPI Sleep(DWORD ms) {
  if (ms == 0) {
    // A thread that yields still lets a little time pass on the virtual
    // clock, so that polling loops reach their time-outs.
    if (plat::ClockIsVirtual()) {
      plat::ClockAdvanceMs(1);
      plat::DevicesRunDue();
      plat::WakeWaiters();
    }
    sched_yield();
    return;
  }
  plat::WaitFor(nullptr, 0, false, ms);
}

DWORD WINAPI SleepEx(DWORD ms, BOOL) {
  Sleep(ms);
  return 0;
}

// ---- threads ----------------------------------------------------------------

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stack, LPTHREAD_START_ROUTINE start, LPVOID param,
                           DWORD flags, LPDWORD tidOut) {
  if (!start) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto *t = new Thread;
  t->start = start;
  t->param = param;
  t->suspended = flags & CREATE_SUSPENDED;
  plat::AddRef(t); // the running thread's own reference
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (stack) pthread_attr_setstacksize(&attr, std::max<SIZE_T>(stack, 1 << 20));
  {
    std::unique_lock<std::mutex> lk(plat::WaitLock());
    ++plat::g_running;
    if (pthread_create(&t->pt, &attr, ThreadMain, t) != 0) {
      --plat::g_running;
      lk.unlock();
      pthread_attr_destroy(&attr);
      t->joined = true; // never started
      delete t;
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    g_resumeCv.wait(lk, [t] { return t->tid != 0; });
  }
  pthread_attr_destroy(&attr);
  if (tidOut) *tidOut = t->tid;
  return plat::MakeHandle(t);
}

DWORD WINAPI ResumeThread(HANDLE h) {
  Thread *t = plat::FromHandleAs<Thread>(h);
  if (!t) {
    SetLastError(ERROR_INVALID_HANDLE);
    return DWORD(-1);
  }
  std::lock_guard<std::mutex> g(plat::WaitLock());
  DWORD previous = t->suspended ? 1 : 0;
  t->suspended = false;
  g_resumeCv.notify_all();
  return previous;
}

BOOL WINAPI GetExitCodeThread(HANDLE h, LPDWORD code) {
  Thread *t = plat::FromHandleAs<Thread>(h);
  if (!t || !code) {
    SetLastError(t ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> g(plat::WaitLock());
  *code = t->exitCode;
  return TRUE;
}

void WINAPI ExitThread(DWORD code) {
  if (t_self) t_exit.pendingCode = code;
  pthread_exit(nullptr);
}

DWORD WINAPI GetCurrentThreadId(void) { return ThreadId(); }

DWORD WINAPI GetThreadId(HANDLE h) {
  if (h == GetCurrentThread()) return ThreadId();
  Thread *t = plat::FromHandleAs<Thread>(h);
  if (!t) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return t->tid;
}

HANDLE WINAPI GetCurrentThread(void) { return reinterpret_cast<HANDLE>(LONG_PTR(-2)); }
DWORD WINAPI GetCurrentProcessId(void) { return DWORD(getpid()); }
HANDLE WINAPI GetCurrentProcess(void) { return reinterpret_cast<HANDLE>(LONG_PTR(-1)); }

} // extern "C"

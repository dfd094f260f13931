/*
 * Runs the Win32 synchronization and thread calls against real worker routines and checks their
 * return values, last errors and effect on the clock. Workers get a pointer to a structure, a
 * critical section or an event handle through their LPVOID argument and report back through
 * events, shared fields or their exit code. Since such arguments can live on the test's stack, a
 * test waits for its thread before it returns. Time is virtual: waits and sleeps move GetTickCount
 * by exact amounts, so elapsed times are compared for equality.
 */
#include <gtest/gtest.h>
#include "machine_root.h"
#include "failing_new.h"
#include <atomic>
#include <functional>

namespace {

class Sync : public qxtest::MachineRootTest {};

// Increment and decrement return the new value, while the exchange forms return the old one. v
// goes 5, 6, 5, 9, 12 and ends at 1.
TEST(Interlocked, ReturnsDocumentedValues) {
  LONG v = 5;
  EXPECT_EQ(InterlockedIncrement(&v), 6);
  EXPECT_EQ(InterlockedDecrement(&v), 5);
  EXPECT_EQ(InterlockedExchange(&v, 9), 5);
  EXPECT_EQ(InterlockedExchangeAdd(&v, 3), 9);
  EXPECT_EQ(v, 12);
  // The comparand is the last argument. The old value is returned either way, so a caller learns
  // of success by comparing it with the comparand.
  EXPECT_EQ(InterlockedCompareExchange(&v, 1, 11), 12); // no match: unchanged
  EXPECT_EQ(v, 12);
  EXPECT_EQ(InterlockedCompareExchange(&v, 1, 12), 12);
  EXPECT_EQ(v, 1);
  int a = 0, b = 0;
  PVOID p = &a;
  EXPECT_EQ(InterlockedExchangePointer(&p, &b), &a);
  EXPECT_EQ(InterlockedCompareExchangePointer(&p, &a, &a), &b);
  EXPECT_EQ(p, &b);
  EXPECT_EQ(InterlockedCompareExchangePointer(&p, &a, &b), &b);
  EXPECT_EQ(p, &a);
}

struct Shared {
  CRITICAL_SECTION cs;
  // Not atomic; cs must be held to read or write it.
  long counter = 0;
  LONG atomicCounter = 0;
};

// Adds 20000 to both counters. The guarded one is read and written in separate steps, so that a
// lock which let two threads in could lose updates and leave the total short.
DWORD WINAPI Hammer(LPVOID arg) {
  auto *s = static_cast<Shared *>(arg);
  for (int i = 0; i < 20000; ++i) {
    EnterCriticalSection(&s->cs);
    EnterCriticalSection(&s->cs); // recursive
    long v = s->counter;
    s->counter = v + 1;
    // Each enter needs its own leave; with only one, the section would stay owned and the other
    // threads would wait forever.
    LeaveCriticalSection(&s->cs);
    LeaveCriticalSection(&s->cs);
    InterlockedIncrement(&s->atomicCounter);
  }
  return 7;
}

TEST_F(Sync, CriticalSectionExcludesAndRecurses) {
  Shared s;
  InitializeCriticalSection(&s.cs);
  HANDLE t[4];
  // All four threads share one Shared, so the section must be initialized before the first starts
  // and deleted only after the last has ended. Four times 20000 gives the expected 80000.
  for (auto &h : t) h = CreateThread(nullptr, 0, Hammer, &s, 0, nullptr);
  EXPECT_EQ(WaitForMultipleObjects(4, t, TRUE, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(s.counter, 80000);
  EXPECT_EQ(s.atomicCounter, 80000);
  for (auto h : t) {
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(h, &code));
    EXPECT_EQ(code, 7u);
    CloseHandle(h);
  }
  DeleteCriticalSection(&s.cs);
}

// Turns the outcome of a single attempt into the exit code: 1 if it entered, 0 if not.
DWORD WINAPI TryFromOtherThread(LPVOID arg) {
  return TryEnterCriticalSection(static_cast<CRITICAL_SECTION *>(arg)) ? 1 : 0;
}

TEST_F(Sync, TryEnterFailsWhileAnotherThreadOwns) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EXPECT_TRUE(TryEnterCriticalSection(&cs));
  // The owner may enter again, so ownership is now two deep and takes two leaves to give up before
  // the second thread can succeed.
  EXPECT_TRUE(TryEnterCriticalSection(&cs));
  HANDLE t = CreateThread(nullptr, 0, TryFromOtherThread, &cs, 0, nullptr);
  WaitForSingleObject(t, INFINITE);
  // Starts at a value the thread never returns, so a code that was not stored would be noticed.
  DWORD code = 9;
  GetExitCodeThread(t, &code);
  EXPECT_EQ(code, 0u);
  CloseHandle(t);
  LeaveCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  t = CreateThread(nullptr, 0, TryFromOtherThread, &cs, 0, nullptr);
  WaitForSingleObject(t, INFINITE);
  GetExitCodeThread(t, &code);
  EXPECT_EQ(code, 1u); // it entered and ended without leaving
  CloseHandle(t);
  DeleteCriticalSection(&cs);
}

struct Relay {
  HANDLE go;
  HANDLE done;
  // Written before done is set, so it may be read once a wait on done has succeeded.
  DWORD wokeAt = 0;
};

// Blocks until go is set, notes the time and then sets done. An exit code of 1 means the first
// wait failed.
DWORD WINAPI WaitThenSignal(LPVOID arg) {
  auto *r = static_cast<Relay *>(arg);
  if (WaitForSingleObject(r->go, INFINITE) != WAIT_OBJECT_0) return 1;
  r->wokeAt = GetTickCount();
  SetEvent(r->done);
  return 0;
}

TEST_F(Sync, EventWakesAWaitingThread) {
  // go is auto-reset and done is manual-reset; both start unset.
  Relay r{CreateEventW(nullptr, FALSE, FALSE, nullptr), CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  HANDLE t = CreateThread(nullptr, 0, WaitThenSignal, &r, 0, nullptr);
  EXPECT_EQ(WaitForSingleObject(t, 10), static_cast<DWORD>(WAIT_TIMEOUT)); // still waiting
  // Read after the timed-out wait, so that the 10 ms spent there are not counted.
  DWORD before = GetTickCount();
  EXPECT_TRUE(SetEvent(r.go));
  EXPECT_EQ(WaitForSingleObject(r.done, 60000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(r.wokeAt, before); // no virtual time passed
  EXPECT_EQ(WaitForSingleObject(t, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
  // The auto-reset event was consumed by the thread; the manual one stays set.
  EXPECT_EQ(WaitForSingleObject(r.go, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(WaitForSingleObject(r.done, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(WaitForSingleObject(r.done, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_TRUE(ResetEvent(r.done));
  EXPECT_EQ(WaitForSingleObject(r.done, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  for (HANDLE h : {r.go, r.done, t}) CloseHandle(h);
}

// Sleeps three times 1000 ms and then sets the event it was given.
DWORD WINAPI SleepyWorker(LPVOID arg) {
  for (int i = 0; i < 3; ++i) Sleep(1000);
  SetEvent(static_cast<HANDLE>(arg));
  return 0;
}

TEST_F(Sync, VirtualTimeMovesInOrderAcrossThreads) {
  HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD before = GetTickCount();
  HANDLE t = CreateThread(nullptr, 0, SleepyWorker, ev, 0, nullptr);
  // The worker's sleeps end first, so the wait is satisfied after 3 s, not 45.
  EXPECT_EQ(WaitForSingleObject(ev, 45000), static_cast<DWORD>(WAIT_OBJECT_0));
  // An exact 3000 means that neither the thread's start nor the switches between threads added any
  // time.
  EXPECT_EQ(GetTickCount() - before, 3000u);
  WaitForSingleObject(t, INFINITE);
  CloseHandle(t);
  CloseHandle(ev);
}

TEST_F(Sync, WaitAnyAndWaitAll) {
  HANDLE a = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  // b is auto-reset and starts set, a starts unset, so a wait for both cannot be met yet.
  HANDLE b = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  HANDLE both[] = {a, b};
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 100), static_cast<DWORD>(WAIT_TIMEOUT));
  // A wait for all that cannot finish takes nothing.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), static_cast<DWORD>(WAIT_OBJECT_0 + 1));
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  SetEvent(a);
  SetEvent(b);
  // Success takes both events at once, which is why the next wait finds neither set.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  SetEvent(a);
  SetEvent(b);
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), static_cast<DWORD>(WAIT_OBJECT_0)); // lowest index

  SetLastError(0);
  // The second entry is the address of a local array and not a handle; one bad entry fails the
  // whole call.
  HANDLE bad[] = {a, &both};
  EXPECT_EQ(WaitForMultipleObjects(2, bad, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(WaitForMultipleObjects(0, both, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  CloseHandle(a);
  CloseHandle(b);
}

TEST_F(Sync, NamedEvents) {
  SetLastError(0);
  HANDLE a = CreateEventW(nullptr, TRUE, FALSE, u"Local\\QxTestEvent");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  // The name exists already, so this call returns another handle to the same event and its own
  // arguments, auto-reset and set, have no effect.
  HANDLE b = CreateEventW(nullptr, FALSE, TRUE, u"Local\\QxTestEvent");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(WaitForSingleObject(a, 0), static_cast<DWORD>(WAIT_TIMEOUT)); // existing state kept
  HANDLE c = OpenEventW(EVENT_ALL_ACCESS, FALSE, u"Local\\QxTestEvent");
  ASSERT_NE(c, nullptr);
  SetEvent(c);
  // Set through c and seen through a: the handles share one state.
  EXPECT_EQ(WaitForSingleObject(a, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  CloseHandle(a);
  CloseHandle(b);
  CloseHandle(c);
  SetLastError(0);
  // The name lasts only as long as a handle to the event is open. All three are closed, so it can
  // no longer be found.
  EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, u"Local\\QxTestEvent"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// Each C++ allocation of CreateEventW failed in turn, the event unnamed and
// named (in both forms): the call answers NULL with ERROR_NOT_ENOUGH_MEMORY
// and leaves nothing, or answers a working event. Either way the same call
// then makes a fresh, working event, and no handle is left.
TEST_F(Sync, CreateEventOutOfMemoryLeavesNothing) {
  // Names longer than a string's inline buffer, so that they allocate.
  struct Case {
    const char *name;
    std::function<HANDLE()> create;
  } cases[] = {
      {"unnamed", [] { return CreateEventW(nullptr, TRUE, FALSE, nullptr); }},
      {"named", [] { return CreateEventW(nullptr, TRUE, FALSE, u"Local\\QxEventOutOfMemory"); }},
      {"ANSI named", [] { return CreateEventA(nullptr, FALSE, FALSE, "Local\\QxEventOutOfMemoryAnsi"); }},
  };
  // Checks a full cycle and leaves the event unset. The explicit reset is needed for manual-reset
  // events; an auto-reset one was already cleared by the wait.
  auto works = [](HANDLE e) {
    return SetEvent(e) && WaitForSingleObject(e, 0) == WAIT_OBJECT_0 && ResetEvent(e) &&
           WaitForSingleObject(e, 0) == WAIT_TIMEOUT;
  };
  auto handles = [] {
    DWORD n = 0;
    EXPECT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &n));
    return n;
  };
  // Taken once before any case runs, so a handle lost in any round shows up as a higher count from
  // then on.
  const DWORD before = handles();
  for (const Case &c : cases) {
    // Each round fails a later allocation of the same call. The loop ends with the first round in
    // which no failure was met, because n has then passed the last allocation.
    for (size_t n = 1;; ++n) {
      SCOPED_TRACE(std::string(c.name) + ": allocation " + std::to_string(n));
      // Keeps the loop from running on forever if failures never stop being reported.
      ASSERT_LT(n, 100u);
      HANDLE e;
      DWORD error;
      bool failed;
      {
        // The inner block limits the failures to the call being tested. The trace text is built
        // before it and the checks come after it, as both may allocate. Error and outcome are
        // copied out at once, before other calls can change the last error.
        qxtest::FailingNew fail(n);
        e = c.create();
        error = GetLastError();
        failed = fail.failed();
      }
      // A handle is acceptable even if an allocation failed, as long as the event works and no
      // error is set.
      if (e) {
        EXPECT_EQ(error, DWORD(ERROR_SUCCESS));
        EXPECT_TRUE(works(e));
        EXPECT_TRUE(CloseHandle(e));
      } else {
        EXPECT_EQ(error, DWORD(ERROR_NOT_ENOUGH_MEMORY));
      }
      HANDLE fresh = c.create();
      ASSERT_NE(fresh, nullptr) << GetLastError();
      // For the named cases this also shows that the failed call left no event behind, since a
      // leftover name would give ERROR_ALREADY_EXISTS.
      EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
      EXPECT_TRUE(works(fresh));
      EXPECT_TRUE(CloseHandle(fresh));
      EXPECT_EQ(handles(), before);
      if (!failed) {
        EXPECT_NE(e, nullptr);
        EXPECT_GT(n, 1u); // the call allocates: the points before were failed
        break;
      }
    }
  }
}

// ExitThread does not return, so the exit code is 42 and never 1.
DWORD WINAPI ExitEarly(LPVOID) {
  ExitThread(42);
  return 1;
}

DWORD WINAPI ReturnId(LPVOID) { return GetCurrentThreadId(); }

TEST_F(Sync, ThreadsExitCodesAndIds) {
  DWORD tid = 0;
  // Starting suspended ensures that the thread cannot have ended before STILL_ACTIVE is checked.
  HANDLE t = CreateThread(nullptr, 0, ReturnId, nullptr, CREATE_SUSPENDED, &tid);
  ASSERT_NE(t, nullptr);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_EQ(WaitForSingleObject(t, 500), static_cast<DWORD>(WAIT_TIMEOUT)); // suspended
  // ResumeThread returns the suspend count from before the call; 1 means that this call lets the
  // thread run.
  EXPECT_EQ(ResumeThread(t), 1u);
  EXPECT_EQ(WaitForSingleObject(t, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  // ReturnId hands back its own id as exit code, so the id seen inside the thread is matched with
  // the one CreateThread stored.
  EXPECT_EQ(code, tid);
  EXPECT_EQ(GetThreadId(t), tid);
  EXPECT_NE(tid, GetCurrentThreadId());
  CloseHandle(t);

  t = CreateThread(nullptr, 0, ExitEarly, nullptr, 0, nullptr);
  EXPECT_EQ(WaitForSingleObject(t, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 42u);
  CloseHandle(t);
  EXPECT_EQ(GetThreadId(GetCurrentThread()), GetCurrentThreadId());
}

} // namespace

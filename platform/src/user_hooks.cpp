// Message-filter hooks of a thread: CallMsgFilterW hands a message of a
// modal loop to the newest WH_MSGFILTER hook, which passes it on with
// CallNextHookEx.
#include "user_internal.h"
#include <algorithm>

namespace plat::user {
namespace {

struct Hook {
  HHOOK handle;
  INT type;
  HOOKPROC proc;
  unsigned long thread;
};

// Oldest first. Hooks outlive the window manager's reset: a class library
// installs its filter once per thread.
std::vector<Hook> &Hooks() {
  static std::vector<Hook> *hooks = new std::vector<Hook>;
  return *hooks;
}

unsigned long ThisThread() { return (unsigned long)pthread_self(); }

// The hook of the same thread and type installed before `after` (the newest
// when after is null).
bool Older(HHOOK after, INT type, Hook *out) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto &v = Hooks();
  size_t end = v.size();
  if (after) {
    auto it = std::find_if(v.begin(), v.end(), [&](const Hook &h) { return h.handle == after; });
    if (it == v.end()) return false;
    end = size_t(it - v.begin());
  }
  for (size_t i = end; i-- > 0;) {
    if (v[i].type == type && v[i].thread == ThisThread()) {
      *out = v[i];
      return true;
    }
  }
  return false;
}

} // namespace
} // namespace plat::user

using namespace plat::user;

extern "C" {

HHOOK WINAPI SetWindowsHookExW(INT type, HOOKPROC proc, HINSTANCE, DWORD thread) {
  if (type != WH_MSGFILTER || !proc || (thread && thread != GetCurrentThreadId())) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  static uintptr_t next = 0x4000;
  std::lock_guard<std::recursive_mutex> g(Lock());
  HHOOK h = (HHOOK)(next += 4);
  Hooks().push_back(Hook{h, type, proc, ThisThread()});
  return h;
}

BOOL WINAPI UnhookWindowsHookEx(HHOOK hook) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto &v = Hooks();
  auto it = std::find_if(v.begin(), v.end(), [&](const Hook &h) { return h.handle == hook; });
  if (it == v.end()) {
    SetLastError(ERROR_INVALID_HOOK_HANDLE);
    return FALSE;
  }
  v.erase(it);
  return TRUE;
}

LRESULT WINAPI CallNextHookEx(HHOOK hook, INT code, WPARAM wp, LPARAM lp) {
  Hook next{};
  INT type = WH_MSGFILTER;
  if (!hook || !Older(hook, type, &next)) return 0;
  return next.proc(code, wp, lp);
}

BOOL WINAPI CallMsgFilterW(LPMSG msg, INT code) {
  Hook first{};
  if (!msg || !Older(nullptr, WH_MSGFILTER, &first)) return FALSE;
  return first.proc(code, 0, (LPARAM)msg) != 0;
}

} // extern "C"

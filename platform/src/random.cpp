// The cryptographic random source over the host's getrandom, with a
// deterministic pattern and a failure switch for tests.
#include "internal.h"

#include <cerrno>
#include <mutex>
#include <vector>

#include <sys/random.h>

namespace {

// Requests go through SystemFunction036, which tries the failure switch first, then the pattern,
// then the host; g_lock guards the state these share.
std::mutex g_lock;
std::vector<BYTE> g_pattern;
size_t g_position = 0;
bool g_fail = false;

plat::ResetHook g_reset([] {
  std::lock_guard<std::mutex> g(g_lock);
  g_pattern.clear();
  g_position = 0;
  g_fail = false;
});

// Loops because getrandom may return fewer bytes than asked; on failure the buffer may be partly
// filled.
bool HostRandom(BYTE *out, size_t count) {
  while (count) {
    ssize_t n = getrandom(out, count, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out += n;
    count -= size_t(n);
  }
  return true;
}

} // namespace

extern "C" {

BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG length) {
  if (!buffer && length) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto *out = static_cast<BYTE *>(buffer);
  {
    std::lock_guard<std::mutex> g(g_lock);
    if (g_fail) {
      SetLastError(ERROR_GEN_FAILURE);
      return FALSE;
    }
    if (!g_pattern.empty()) {
      for (ULONG i = 0; i < length; ++i) {
        out[i] = g_pattern[g_position];
        // The position carries over between calls: with a 3-byte pattern, a 5-byte request takes
        // indexes 0, 1, 2, 0, 1 and the next starts at 2.
        g_position = (g_position + 1) % g_pattern.size();
      }
      return TRUE;
    }
  }
  // Reached with g_lock released, so a slow host read holds up no other caller.
  if (!HostRandom(out, length)) {
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
  }
  return TRUE;
}

void PlatSetRandomPattern(const BYTE *pattern, DWORD count) {
  std::lock_guard<std::mutex> g(g_lock);
  // A null pattern or zero count empties it, which returns requests to the host source.
  g_pattern.assign(pattern, pattern + (pattern ? count : 0));
  g_position = 0;
}

void PlatSetRandomFailure(BOOL fail) {
  std::lock_guard<std::mutex> g(g_lock);
  g_fail = fail != FALSE;
}

} // extern "C"

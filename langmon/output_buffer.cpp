// Collected output, the process heap helpers and the port list's lock.
#include "monitor_state.h"
#include <cstring>

namespace qxlmon {

void *HeapZeroAlloc(size_t n) { return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, n ? n : 1); }

void HeapRelease(void *p) {
  if (p) HeapFree(GetProcessHeap(), 0, p);
}

bool OutputInit(OutputBuffer &out) {
  out.data = static_cast<BYTE *>(HeapZeroAlloc(kOutputInitialSize));
  out.capacity = out.data ? kOutputInitialSize : 0;
  out.length = 0;
  return out.data != nullptr;
}

void OutputFree(OutputBuffer &out) {
  HeapRelease(out.data);
  out = OutputBuffer{};
}

size_t OutputGrownCapacity(const OutputBuffer &out, size_t n) {
  size_t capacity = out.capacity ? out.capacity : kOutputInitialSize;
  size_t needed = size_t(out.length) + n;
  if (out.data && needed <= out.capacity) return out.capacity;
  size_t grown = capacity * (needed / capacity + 1);
  return grown > 0xFFFFFFFFu ? 0 : grown;
}

bool OutputAppend(OutputBuffer &out, const void *bytes, size_t n) {
  if (n == 0) return true;
  size_t capacity = OutputGrownCapacity(out, n);
  if (!capacity) return false;
  if (capacity != out.capacity || !out.data) {
    BYTE *grown = static_cast<BYTE *>(out.data ? HeapReAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, out.data, capacity)
                                                : HeapZeroAlloc(capacity));
    if (!grown) return false;
    out.data = grown;
    out.capacity = DWORD(capacity);
  }
  std::memcpy(out.data + out.length, bytes, n);
  out.length += DWORD(n);
  return true;
}

void OutputTruncate(OutputBuffer &out, DWORD n) {
  if (n > out.length) n = out.length;
  out.length -= n;
  if (n) std::memset(out.data + out.length, 0, n);
}

} // namespace qxlmon

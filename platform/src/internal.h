// Shared internals of the platform library.
#pragma once
#include "winapi.h"
#include "platform_control.h"
#include <atomic>
#include <string>
#include <string_view>

namespace plat {

// A per-test setting registers how it is put back to its default;
// PlatResetState runs every hook.
struct ResetHook {
  explicit ResetHook(void (*fn)());
};

// UTF-16 <-> UTF-8 for host paths and messages.
std::string ToUtf8(std::u16string_view s);
std::u16string FromUtf8(std::string_view s);
inline std::u16string_view View(LPCWSTR s) { return s ? std::u16string_view(s) : std::u16string_view(); }

// Kernel objects behind HANDLE values. A handle is a pointer to a KObject;
// CloseHandle drops one reference.
struct KObject {
  static constexpr uint32_t kMagic = 0x4B4F424Au;
  uint32_t magic = kMagic;
  std::atomic<int> refs{1};
  virtual ~KObject();
  virtual const char *Kind() const = 0;
  // Called when the last handle closes, before deletion.
  virtual void OnLastClose() {}
};
HANDLE MakeHandle(KObject *obj);
// The object behind a handle or nullptr (last error ERROR_INVALID_HANDLE).
KObject *FromHandle(HANDLE h);
template <class T> T *FromHandleAs(HANDLE h) { return dynamic_cast<T *>(FromHandle(h)); }
void AddRef(KObject *obj);
void Release(KObject *obj);

} // namespace plat

// Machine root storage, reset hooks, UTF helpers and the kernel-object table.
#include "internal.h"
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <vector>

namespace plat {
// Makes the root independent of later changes of the working directory. Null or empty gives an
// empty string; if the path cannot be made absolute, the text is kept as given.
std::string AbsoluteRoot(const char *given) {
  if (!given || !*given) return {};
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(given, ec);
  return ec ? std::string(given) : p.lexically_normal().string();
}
namespace {
std::mutex &Lock() { static std::mutex m; return m; }
std::vector<void (*)()> &Hooks() { static std::vector<void (*)()> h; return h; }
// The environment is read once, on first use; afterwards only PlatSetMachineRoot changes the root.
std::string &Root() {
  static std::string root = AbsoluteRoot(std::getenv("QX_MACHINE_ROOT"));
  return root;
}
// The handle table outlives every static object: a program's globals may
// close their handles after main has returned.
std::set<KObject *> &Live() { static auto *s = new std::set<KObject *>; return *s; }
std::mutex &ObjLock() { static auto *m = new std::mutex; return *m; }
} // namespace

// Runs while globals are constructed, so Lock and Hooks are function statics that exist on first
// use, whatever the order of the files.
ResetHook::ResetHook(void (*fn)()) {
  std::lock_guard<std::mutex> g(Lock());
  Hooks().push_back(fn);
}

std::string ToUtf8(std::u16string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t c = s[i];
    // A surrogate pair becomes one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
    // 0x1F600, which takes four bytes.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    if (c < 0x80) out += char(c);
    else if (c < 0x800) { out += char(0xC0 | (c >> 6)); out += char(0x80 | (c & 0x3F)); }
    else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12)); out += char(0x80 | ((c >> 6) & 0x3F)); out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18)); out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F)); out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string FromUtf8(std::string_view s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char b = s[i];
    uint32_t c; int n;
    if (b < 0x80) { c = b; n = 1; }
    else if ((b & 0xE0) == 0xC0) { c = b & 0x1F; n = 2; }
    else if ((b & 0xF0) == 0xE0) { c = b & 0x0F; n = 3; }
    else if ((b & 0xF8) == 0xF0) { c = b & 0x07; n = 4; }
    else { out += u'\uFFFD'; ++i; continue; }
    // A sequence cut off by the end of the text gives one U+FFFD and ends the conversion.
    if (i + n > s.size()) { out += u'\uFFFD'; break; }
    for (int k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += n;
    if (c >= 0x10000) {
      c -= 0x10000;
      out += char16_t(0xD800 + (c >> 10));
      out += char16_t(0xDC00 + (c & 0x3FF));
    } else {
      out += char16_t(c);
    }
  }
  return out;
}

KObject::~KObject() { magic = 0; }

HANDLE MakeHandle(KObject *obj) {
  std::lock_guard<std::mutex> g(ObjLock());
  Live().insert(obj);
  return obj;
}

void TakeBackHandle(KObject *obj) {
  std::lock_guard<std::mutex> g(ObjLock());
  Live().erase(obj);
}

// Only the pointer's value is looked up, so a stale handle is refused without touching freed
// memory. No reference is added.
KObject *FromHandle(HANDLE h) {
  std::lock_guard<std::mutex> g(ObjLock());
  auto *obj = static_cast<KObject *>(h);
  if (!h || h == INVALID_HANDLE_VALUE || !Live().count(obj)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return obj;
}

void AddRef(KObject *obj) { obj->refs.fetch_add(1); }

DWORD ReferenceCount() {
  std::lock_guard<std::mutex> g(ObjLock());
  DWORD n = 0;
  for (KObject *obj : Live()) n += DWORD(obj->refs.load());
  return n;
}

void Release(KObject *obj) {
  if (obj->refs.fetch_sub(1) == 1) {
    {
      // The object leaves the table first, so its handle is no longer found during OnLastClose.
      // ObjLock is released before that call, as it is not recursive and closing another handle
      // there would take it again.
      std::lock_guard<std::mutex> g(ObjLock());
      Live().erase(obj);
    }
    obj->OnLastClose();
    delete obj;
  }
}

} // namespace plat

extern "C" {

void PlatSetMachineRoot(const char *hostPath) {
  std::lock_guard<std::mutex> g(plat::Lock());
  plat::Root() = plat::AbsoluteRoot(hostPath);
}

// The pointer holds until the root is next set.
const char *PlatGetMachineRoot(void) { return plat::Root().c_str(); }

void PlatResetState(void) {
  std::vector<void (*)()> hooks;
  {
    std::lock_guard<std::mutex> g(plat::Lock());
    // Hooks run from a copy with the lock free, so a hook may itself call PlatSetMachineRoot.
    hooks = plat::Hooks();
  }
  for (auto fn : hooks) fn();
}

BOOL WINAPI CloseHandle(HANDLE h) {
  plat::KObject *obj = plat::FromHandle(h);
  if (!obj) return FALSE;
  plat::Release(obj);
  return TRUE;
}

} // extern "C"

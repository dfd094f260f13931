// Version information: the RT_VERSION resource of a module or module file and
// the VerQueryValue walk through its VS_VERSIONINFO tree.
#include "module_internal.h"
#include "paths.h"
#include <cstring>
#include <mutex>
#include <set>

namespace plat {
namespace {

// GetFileVersionInfoSize asks for room behind the resource, as the system
// does for the ANSI copies of VerQueryValueA; the copies are kept by the
// platform instead (KeptAnsiText), so the room is never read or written.
constexpr DWORD kAnsiRoomExtra = 4;

WORD Word(const uint8_t *p) {
  WORD v;
  std::memcpy(&v, p, 2);
  return v;
}
uint32_t Align4(uint32_t v) { return (v + 3) & ~3u; }

// Copies the version resource of a file; false with the last error set.
bool ReadVersionResource(LPCWSTR fileName, std::vector<uint8_t> &out) {
  HMODULE h = OpenResourceModule(fileName);
  if (!h) {
    if (GetLastError() == ERROR_MOD_NOT_FOUND) SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  AtScopeEnd release([h] { FreeLibrary(h); });
  std::lock_guard<std::recursive_mutex> g(LoaderLock());
  Module *m = ModuleFromHandle(h);
  const ResEntry *e = m ? FindResourceEntry(m, RT_VERSION, MAKEINTRESOURCEW(VS_VERSION_INFO)) : nullptr;
  if (e && e->size >= 6) {
    out.assign(e->data, e->data + e->size);
    return true;
  }
  if (e || GetLastError() == ERROR_RESOURCE_DATA_NOT_FOUND) SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
  return false;
}

// The ANSI texts VerQueryValueA hands out. The call is not told the size of
// the caller's block, so it neither reads past the block's root nor writes
// into it: the texts are kept by the platform for the life of the process,
// each distinct text once, and a pointer stays valid from any thread however
// many blocks are queried. Their room is capped; past the cap a new text
// fails the call as out of memory.
constexpr size_t kAnsiTextRoom = size_t(1) << 20;
constexpr size_t kAnsiTextEntryCost = 64; // the set's node and string besides the text

const char *KeptAnsiText(std::string &&text) {
  static std::mutex lock;
  static auto *texts = new std::set<std::string, std::less<>>; // never freed: handed-out texts outlive exit handlers
  static size_t used = 0;
  std::lock_guard<std::mutex> g(lock);
  if (auto it = texts->find(text); it != texts->end()) return it->c_str();
  const size_t cost = text.size() + 1 + kAnsiTextEntryCost;
  if (kAnsiTextRoom - used < cost) throw std::bad_alloc();
  const char *kept = texts->insert(std::move(text)).first->c_str();
  used += cost;
  return kept;
}

DWORD SizeFor(const std::vector<uint8_t> &res) { return DWORD(Align4(uint32_t(res.size())) * 2 + kAnsiRoomExtra); }

BOOL CopyOut(const std::vector<uint8_t> &res, DWORD dwLen, LPVOID lpData) {
  if (!lpData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto *dst = static_cast<uint8_t *>(lpData);
  uint32_t n = uint32_t(std::min<size_t>(res.size(), dwLen));
  std::memcpy(dst, res.data(), n);
  if (n >= 2 && Word(res.data()) > res.size()) {
    // A root that claims more than the resource holds is not walked: the
    // copy's root claims nothing.
    std::memset(dst, 0, 2);
  } else if (n < res.size()) {
    // A cut copy claims only what it holds, so a later walk stays inside.
    WORD cut = WORD(n & ~3u);
    if (n >= 2) std::memcpy(dst, &cut, 2);
  }
  return TRUE;
}

struct Node {
  const uint8_t *base = nullptr;
  WORD length = 0;
  WORD valueLength = 0;
  WORD type = 0;
  std::u16string key;
  const uint8_t *value = nullptr;
  uint32_t valueBytes = 0;
  uint32_t childrenOffset = 0; // from base
};

// Reads the node at `p` whose room is `room` bytes; false when malformed.
bool ReadNode(const uint8_t *p, uint32_t room, Node &n) {
  if (room < 6) return false;
  n.base = p;
  n.length = Word(p);
  n.valueLength = Word(p + 2);
  n.type = Word(p + 4);
  if (n.length < 6 || n.length > room) return false;
  uint32_t off = 6;
  n.key.clear();
  for (;;) {
    if (off + 2 > n.length) return false;
    char16_t c = char16_t(Word(p + off));
    off += 2;
    if (!c) break;
    n.key += c;
  }
  off = Align4(off);
  n.valueBytes = n.type == 1 ? uint32_t(n.valueLength) * 2 : n.valueLength;
  if (off > n.length || n.length - off < n.valueBytes) {
    // Some writers leave no value room when the length is zero.
    if (n.valueBytes != 0) return false;
  }
  n.value = p + std::min<uint32_t>(off, n.length);
  n.childrenOffset = std::min<uint32_t>(Align4(off + n.valueBytes), n.length);
  return true;
}

// Walks "\\A\\B" from the root; the node found, or false.
bool Walk(LPCVOID pBlock, std::u16string_view path, Node &found) {
  auto *root = static_cast<const uint8_t *>(pBlock);
  if (!root || !ReadNode(root, Word(root), found)) return false;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find(u'\\', i);
    if (j == std::u16string_view::npos) j = path.size();
    std::u16string part = UpperName(path.substr(i, j - i));
    i = j + 1;
    if (part.empty()) continue;
    Node parent = found;
    uint32_t off = parent.childrenOffset;
    bool hit = false;
    while (off + 6 <= parent.length) {
      Node child;
      if (!ReadNode(parent.base + off, parent.length - off, child)) return false;
      if (UpperName(child.key) == part) {
        found = child;
        hit = true;
        break;
      }
      off = Align4(off + child.length);
    }
    if (!hit) return false;
  }
  return true;
}

} // namespace
} // namespace plat

using namespace plat;

extern "C" {

DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR lptstrFilename, LPDWORD lpdwHandle) try {
  PLAT_API_CALL;
  if (lpdwHandle) *lpdwHandle = 0;
  std::vector<uint8_t> res;
  if (!ReadVersionResource(lptstrFilename, res)) return 0;
  return SizeFor(res);
} PLAT_OUT_OF_MEMORY(DWORD(0))

DWORD WINAPI GetFileVersionInfoSizeA(LPCSTR lptstrFilename, LPDWORD lpdwHandle) try {
  PLAT_API_CALL;
  std::u16string w = WideFromAnsi(lptstrFilename);
  return GetFileVersionInfoSizeW(lptstrFilename ? w.c_str() : nullptr, lpdwHandle);
} PLAT_OUT_OF_MEMORY(DWORD(0))

BOOL WINAPI GetFileVersionInfoW(LPCWSTR lptstrFilename, DWORD, DWORD dwLen, LPVOID lpData) try {
  PLAT_API_CALL;
  std::vector<uint8_t> res;
  if (!ReadVersionResource(lptstrFilename, res)) return FALSE;
  return CopyOut(res, dwLen, lpData);
} PLAT_OUT_OF_MEMORY(FALSE)

BOOL WINAPI GetFileVersionInfoA(LPCSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData) try {
  PLAT_API_CALL;
  std::u16string w = WideFromAnsi(lptstrFilename);
  return GetFileVersionInfoW(lptstrFilename ? w.c_str() : nullptr, dwHandle, dwLen, lpData);
} PLAT_OUT_OF_MEMORY(FALSE)

BOOL WINAPI VerQueryValueW(LPCVOID pBlock, LPCWSTR lpSubBlock, LPVOID *lplpBuffer, PUINT puLen) try {
  PLAT_API_CALL;
  if (puLen) *puLen = 0;
  Node n;
  if (!lpSubBlock || !lplpBuffer || !Walk(pBlock, lpSubBlock, n)) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
  }
  *lplpBuffer = const_cast<uint8_t *>(n.value);
  if (puLen) *puLen = n.valueLength;
  return TRUE;
} PLAT_OUT_OF_MEMORY(FALSE)

BOOL WINAPI VerQueryValueA(LPCVOID pBlock, LPCSTR lpSubBlock, LPVOID *lplpBuffer, PUINT puLen) try {
  PLAT_API_CALL;
  if (puLen) *puLen = 0;
  if (!lpSubBlock) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string path = WideFromAnsi(lpSubBlock);
  Node n;
  if (!lplpBuffer || !Walk(pBlock, path, n)) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
  }
  if (n.type != 1) {
    *lplpBuffer = const_cast<uint8_t *>(n.value);
    if (puLen) *puLen = n.valueLength;
    return TRUE;
  }
  // Text values come back in the ANSI code page, in storage of the platform.
  std::u16string wide(n.valueLength, u'\0');
  std::memcpy(wide.data(), n.value, size_t(n.valueLength) * 2);
  while (!wide.empty() && wide.back() == 0) wide.pop_back();
  std::string ansi = AnsiFromWide(wide);
  const UINT length = UINT(ansi.size() + 1);
  *lplpBuffer = const_cast<char *>(KeptAnsiText(std::move(ansi)));
  if (puLen) *puLen = length;
  return TRUE;
} PLAT_OUT_OF_MEMORY(FALSE)

} // extern "C"

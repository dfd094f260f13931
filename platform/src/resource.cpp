// Resources of modules: the compiled table read back, lookup by type, name
// and language, enumeration, string tables, icons and bitmaps.
#include "module_internal.h"
#include "paths.h"
#include "rsrc_format.h"
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

namespace plat {
namespace {

// Copies through memcpy so that p may have any alignment. It checks no bounds, so each caller
// proves that sizeof(T) bytes remain before the call.
template <class T> T ReadAt(const uint8_t *p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Decodes an id or name field of an entry.
bool DecodeName(const uint8_t *blob, uint32_t total, uint32_t field, uint32_t &id, std::u16string &name) {
  if (!(field & qxrsrc::kNameFlag)) {
    if (field == 0 || field > 0xFFFF) return false;
    id = field;
    return true;
  }
  uint32_t off = field & ~qxrsrc::kNameFlag;
  if (off > total || total - off < 2) return false;
  uint16_t len = ReadAt<uint16_t>(blob + off);
  // Subtracting and dividing on the side already known to be in range avoids overflow. With total
  // 100 and off 90, 8 bytes follow the length, so 4 units fit and a length of 5 is refused.
  if (len == 0 || (total - off - 2) / 2 < len) return false;
  name.resize(len);
  std::memcpy(name.data(), blob + off + 2, size_t(len) * 2);
  // Stored names are uppercased here and looked-up names in KeyOf, which lets the matchers compare
  // them with a plain ==.
  name = UpperName(name);
  return true;
}

// Sort key of the table order: named before integer, names by text, ids by
// value, then language.
auto OrderKey(const ResEntry &e) {
  return std::make_tuple(e.typeId != 0, e.typeName, e.typeId, e.nameId != 0, e.name, e.nameId, e.lang);
}

// Matches a type or name argument (integer resource, "#123" or a name).
struct Key {
  uint32_t id = 0;
  std::u16string name;
  bool valid = true;
};
Key KeyOf(LPCWSTR arg) {
  Key k;
  if (IS_INTRESOURCE(arg)) {
    // A null argument also counts as an integer resource, giving id 0 and an invalid key.
    k.id = LOWORD(reinterpret_cast<ULONG_PTR>(arg));
    k.valid = k.id != 0;
    return k;
  }
  std::u16string_view s(arg);
  if (s.size() > 1 && s[0] == u'#') {
    // "#123" is the integer id 123; anything else after '#' is a name.
    uint32_t v = 0;
    bool digits = true;
    for (char16_t c : s.substr(1)) {
      // Testing v before the multiplication keeps it from overflowing: v is at most 65535 when
      // multiplied, so it cannot pass 655359. A non-digit, as in "#12a", turns the whole text into
      // a name, '#' included.
      if (c < u'0' || c > u'9' || v > 0xFFFF) {
        digits = false;
        break;
      }
      v = v * 10 + (c - u'0');
    }
    if (digits) {
      k.id = v;
      k.valid = v != 0 && v <= 0xFFFF;
      return k;
    }
  }
  k.name = UpperName(s);
  k.valid = !k.name.empty();
  return k;
}
// An entry with a nonzero typeId was stored as an integer, so a text key can match only entries
// whose typeId is 0.
bool TypeMatches(const ResEntry &e, const Key &k) { return k.id ? e.typeId == k.id : (e.typeId == 0 && e.typeName == k.name); }
bool NameMatches(const ResEntry &e, const Key &k) { return k.id ? e.nameId == k.id : (e.nameId == 0 && e.name == k.name); }

// Languages tried for a resource, best first.
std::vector<uint16_t> LanguagePreference() {
  LANGID t = LANGIDFROMLCID(GetThreadLocale());
  return {t,
          LANGID(MAKELANGID(PRIMARYLANGID(t), SUBLANG_NEUTRAL)),
          LANGID(MAKELANGID(PRIMARYLANGID(t), SUBLANG_DEFAULT)),
          LANGID(MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL)),
          LANGID(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)),
          LANGID(MAKELANGID(LANG_ENGLISH, SUBLANG_NEUTRAL))};
}

// All entries of a type and name, or nullptr/empty with the error set.
std::vector<const ResEntry *> Candidates(Module *m, LPCWSTR type, LPCWSTR name) {
  std::vector<const ResEntry *> out;
  if (m->res.entries.empty()) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return out;
  }
  Key tk = KeyOf(type), nk = KeyOf(name);
  bool typeSeen = false;
  if (tk.valid && nk.valid) {
    for (const ResEntry &e : m->res.entries) {
      if (!TypeMatches(e, tk)) continue;
      typeSeen = true;
      if (NameMatches(e, nk)) out.push_back(&e);
    }
  }
  if (out.empty()) SetLastError(typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
  return out;
}

// An HRSRC is the address of a ResEntry. It is only compared with the bounds of this module's
// array, not dereferenced, so a handle that belongs to another module yields nullptr.
const ResEntry *EntryOf(Module *m, HRSRC h) {
  auto *e = reinterpret_cast<const ResEntry *>(h);
  auto &v = m->res.entries;
  if (v.empty() || e < v.data() || e >= v.data() + v.size()) return nullptr;
  return e;
}

// The module holding a resource handle: the one named, else any loaded one.
const ResEntry *ResolveResource(HMODULE hModule, HRSRC hResInfo) {
  if (!hResInfo) return nullptr;
  if (Module *m = ModuleFromHandle(hModule))
    if (const ResEntry *e = EntryOf(m, hResInfo)) return e;
  // Falls back to the other modules, so a valid handle still resolves when it is passed with the
  // wrong module.
  for (HMODULE h : LoadedModules())
    if (Module *m = ModuleFromHandle(h))
      if (const ResEntry *e = EntryOf(m, hResInfo)) return e;
  return nullptr;
}

// Icons and cursors handed out by LoadIconW/LoadCursorW: one for each stock
// id, kept for the process, and one for each image of a loaded module, kept
// until the module is unloaded (the image stays in the module). Handles are
// serial numbers, never reused and never the address of an object, so the
// handle of an unloaded module's image finds nothing.
struct IconEntry {
  const Module *module = nullptr; // nullptr for a stock one
  bool cursor = false;
  WORD stockId = 0;
  const ResEntry *image = nullptr;
};
// The two maps mirror each other: each handle in byImage has its record in byHandle. Stock ones
// have a null image and a nonzero stockId, module ones an image and stockId 0, so their keys
// cannot collide.
struct IconCache {
  uintptr_t lastSerial = 0x100;
  std::map<uintptr_t, IconEntry> byHandle;
  std::map<std::tuple<const ResEntry *, bool, WORD>, uintptr_t> byImage;
};
IconCache &Icons() {
  static IconCache cache;
  return cache;
}

// Call under LoaderLock.
HICON IconHandle(const Module *module, bool cursor, WORD stockId, const ResEntry *image) {
  IconCache &icons = Icons();
  auto [at, added] = icons.byImage.try_emplace({image, cursor, stockId}, 0);
  if (added) {
    try {
      // The first serial is 0x101, giving 0x101 * 4 + 3 = 0x407. The two low bits are set in every
      // handle.
      const uintptr_t handle = (icons.lastSerial + 1) << 2 | 3;
      icons.byHandle.emplace(handle, IconEntry{module, cursor, stockId, image});
      // The serial advances only after the record is stored. If emplace throws, the catch block
      // removes the placeholder 0 from byImage; otherwise a later call would find it and return a
      // null handle.
      ++icons.lastSerial;
      at->second = handle;
    } catch (...) {
      icons.byImage.erase(at);
      throw;
    }
  }
  return reinterpret_cast<HICON>(at->second);
}

// Stock ids are tried first, and only without an instance. Otherwise the group resource is found
// by name, one of its entries is picked, and the image with that entry's id is looked up as a
// second resource.
HICON LoadIconOrCursor(HINSTANCE hInstance, LPCWSTR name, bool cursor) {
  std::lock_guard<std::recursive_mutex> g(LoaderLock());
  if (!hInstance) {
    WORD id = IS_INTRESOURCE(name) ? LOWORD(reinterpret_cast<ULONG_PTR>(name)) : 0;
    bool known = cursor ? ((id >= 32512 && id <= 32516) || (id >= 32640 && id <= 32651))
                        : (id >= 32512 && id <= 32518);
    if (known) return IconHandle(nullptr, cursor, id, nullptr);
  }
  Module *m = ModuleFromHandle(hInstance);
  if (!m) return nullptr;
  const ResEntry *group = FindResourceEntry(m, MAKEINTRESOURCEW(cursor ? 12 : 14), name);
  if (!group) return nullptr;
  // A group directory: 6-byte header, then 14-byte entries naming the images.
  if (group->size < sizeof(GRPICONDIR) + sizeof(GRPICONDIRENTRY)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  WORD count = ReadAt<WORD>(group->data + 4);
  const uint8_t *best = nullptr;
  // The size test bounds the walk as well as the stored count. A group of 34 bytes holds (34 - 6)
  // / 14 = 2 entries, so a count of 5 still reads just two.
  for (WORD i = 0; i < count && sizeof(GRPICONDIR) + (i + 1u) * sizeof(GRPICONDIRENTRY) <= group->size; ++i) {
    const uint8_t *ent = group->data + sizeof(GRPICONDIR) + i * sizeof(GRPICONDIRENTRY);
    // The first entry whose leading byte is 32 wins; without one, the first entry is kept. Leading
    // bytes 16, 48, 32, 32 select the third.
    if (!best || (ent[0] == 32 && best[0] != 32)) best = ent;
  }
  if (!best) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  WORD imageId = ReadAt<WORD>(best + offsetof(GRPICONDIRENTRY, nId));
  const ResEntry *image = FindResourceEntry(m, MAKEINTRESOURCEW(cursor ? 1 : 3), MAKEINTRESOURCEW(imageId));
  if (!image) return nullptr;
  // The handle is keyed by the chosen image, not the group, so two groups that lead to the same
  // image share one handle.
  return IconHandle(m, cursor, 0, image);
}

// Calls `each` with every distinct type of a module (type == nullptr) or
// every distinct name of one type, in table order.
template <class Fn>
BOOL EnumIds(HMODULE hModule, const LPCWSTR *type, DWORD errorWhenNone, bool noCallback, Fn each) {
  // Ids and names are copied under the lock and the callbacks run after it is released, so a
  // callback can load or free modules without disturbing this loop.
  std::vector<std::pair<uint32_t, std::u16string>> ids;
  {
    std::lock_guard<std::recursive_mutex> g(LoaderLock());
    Module *m = ModuleFromHandle(hModule);
    if (!m) return FALSE;
    Key tk = type ? KeyOf(*type) : Key{};
    for (const ResEntry &e : m->res.entries) {
      // An invalid type key matches nothing, which leaves the list empty and ends in
      // errorWhenNone.
      if (type && !(tk.valid && TypeMatches(e, tk))) continue;
      auto id = type ? std::make_pair(e.nameId, e.name) : std::make_pair(e.typeId, e.typeName);
      // Comparing with the last item alone is enough because Parse sorted the table: one name in
      // three languages is three neighbouring entries and is listed once.
      if (ids.empty() || ids.back() != id) ids.push_back(id);
    }
  }
  if (noCallback) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (ids.empty()) {
    SetLastError(errorWhenNone);
    return FALSE;
  }
  for (auto &[id, name] : ids) {
    // The callback takes a writable pointer, so it gets a buffer of its own, valid only during
    // that call.
    std::u16string copy = name;
    if (!each(id ? MAKEINTRESOURCEW(id) : copy.data())) {
      SetLastError(ERROR_RESOURCE_ENUM_USER_STOP);
      return FALSE;
    }
  }
  return TRUE;
}

} // namespace

// Entries are built in a local vector and moved in at the end, so a failed parse leaves the table
// empty, not half filled. Each e.data points into blob, which must outlive the table. Parsing
// again invalidates the ResEntry addresses handed out as HRSRC.
bool ResTable::Parse(const uint8_t *blob, size_t size) {
  entries.clear();
  // Data blocks sit on 8-byte boundaries so that records in them (a
  // BITMAPINFO, a dialog template) are read at aligned addresses.
  if (!blob || size < sizeof(qxrsrc::Header) || reinterpret_cast<uintptr_t>(blob) % 8) return false;
  auto h = ReadAt<qxrsrc::Header>(blob);
  // Dividing the remaining space by the entry size, instead of multiplying entryCount, cannot
  // overflow. From here on totalSize, already known to fit in size, is the limit for all offsets.
  if (h.magic != qxrsrc::kMagic || h.version != qxrsrc::kVersion || h.totalSize > size ||
      h.totalSize < sizeof(qxrsrc::Header) || h.entriesOffset > h.totalSize ||
      (h.totalSize - h.entriesOffset) / sizeof(qxrsrc::Entry) < h.entryCount)
    return false;
  const uint32_t total = h.totalSize;
  std::vector<ResEntry> out;
  out.reserve(h.entryCount);
  for (uint32_t i = 0; i < h.entryCount; ++i) {
    auto raw = ReadAt<qxrsrc::Entry>(blob + h.entriesOffset + i * sizeof(qxrsrc::Entry));
    ResEntry e;
    if (!DecodeName(blob, total, raw.type, e.typeId, e.typeName) || !DecodeName(blob, total, raw.name, e.nameId, e.name) ||
        raw.dataOffset > total || total - raw.dataOffset < raw.dataSize || raw.dataOffset % 8)
      return false;
    e.lang = raw.lang;
    e.data = blob + raw.dataOffset;
    e.size = raw.dataSize;
    out.push_back(std::move(e));
  }
  // The stable sort keeps entries with equal type, name and language in file order, so the earlier
  // one is found first.
  std::stable_sort(out.begin(), out.end(), [](const ResEntry &a, const ResEntry &b) { return OrderKey(a) < OrderKey(b); });
  entries = std::move(out);
  return true;
}

// Call under LoaderLock. When no preferred language exists, the first candidate is returned, which
// has the lowest language id: for a 0x0411 thread and entries in 0x0407 and 0x040C, that is
// 0x0407.
const ResEntry *FindResourceEntry(Module *m, LPCWSTR type, LPCWSTR name) {
  std::vector<const ResEntry *> all = Candidates(m, type, name);
  if (all.empty()) return nullptr;
  for (uint16_t lang : LanguagePreference())
    for (const ResEntry *e : all)
      if (e->lang == lang) return e;
  return all.front();
}

// The image bytes are copied under the lock, so info stays usable after the module is unloaded. A
// stock handle gives an empty image and its stockId.
bool IconFromHandle(HICON h, IconInfo &info) {
  std::lock_guard<std::recursive_mutex> g(LoaderLock());
  auto it = Icons().byHandle.find(reinterpret_cast<uintptr_t>(h));
  if (it == Icons().byHandle.end()) return false;
  const IconEntry &e = it->second;
  info.cursor = e.cursor;
  info.stockId = e.stockId;
  if (e.image) info.image.assign(e.image->data, e.image->data + e.image->size);
  else info.image.clear();
  return true;
}

// Takes no lock itself, so the caller must hold LoaderLock. Run it when the module goes away:
// byImage is keyed by entry address, and a later table at the same address would otherwise pick up
// the old handle. Stock records have a null module, so m must not be null.
void ForgetModuleIcons(const Module *m) noexcept {
  IconCache &icons = Icons();
  for (auto it = icons.byHandle.begin(); it != icons.byHandle.end();) {
    if (it->second.module == m) {
      // This erase comes first because its key is read from the record that the next line
      // destroys.
      icons.byImage.erase({it->second.image, it->second.cursor, it->second.stockId});
      it = icons.byHandle.erase(it);
    } else {
      ++it;
    }
  }
}

// The result points into the module's own resource data: do not free it, and do not use it after
// the module is unloaded. On failure *size is 0.
const void *FindPackedDib(HINSTANCE module, LPCWSTR name, DWORD *size) {
  std::lock_guard<std::recursive_mutex> g(LoaderLock());
  if (size) *size = 0;
  Module *m = ModuleFromHandle(module);
  if (!m) return nullptr;
  const ResEntry *e = FindResourceEntry(m, RT_BITMAP, name);
  if (!e) return nullptr;
  if (size) *size = e->size;
  return e->data;
}

} // namespace plat

using namespace plat;

extern "C" {

// The name comes before the type here, the reverse of FindResourceExW and FindResourceEntry. The
// const_cast only fits the entry's address into the handle type; the entry stays read-only.
HRSRC WINAPI FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType) try {
  PLAT_API_CALL;
  std::lock_guard<std::recursive_mutex> g(LoaderLock());
  Module *m = ModuleFromHandle(hModule);
  if (!m) return nullptr;
  return reinterpret_cast<HRSRC>(const_cast<ResEntry *>(FindResourceEntry(m, lpType, lpName)));
} PLAT_OUT_OF_MEMORY(HRSRC(nullptr))

HRSRC WINAPI FindResourceExW(HMODULE hModule, LPCWSTR lpType, LPCWSTR lpName, WORD wLanguage) try {
  PLAT_API_CALL;
  std::lock_guard<std::recursive_mutex> g(LoaderLock());
  Module *m = ModuleFromHandle(hModule);
  if (!m) return nullptr;
  // The neutral language asks for the best match by preference. Any other language must match
  // exactly, with no fallback.
  if (wLanguage == MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL))
    return reinterpret_cast<HRSRC>(const_cast<ResEntry *>(FindResourceEntry(m, lpType, lpName)));
  for (const ResEntry *e : Candidates(m, lpType, lpName))
    if (e->lang == wLanguage) return reinterpret_cast<HRSRC>(const_cast<ResEntry *>(e));
  if (GetLastError() != ERROR_RESOURCE_TYPE_NOT_FOUND && GetLastError() != ERROR_RESOURCE_NAME_NOT_FOUND &&
      GetLastError() != ERROR_RESOURCE_DATA_NOT_FOUND)
    SetLastError(ERROR_RESOURCE_LANG_NOT_FOUND);
  return nullptr;
} PLAT_OUT_OF_MEMORY(HRSRC(nullptr))

HGLOBAL WINAPI LoadResource(HMODULE hModule, HRSRC hResInfo) try {
  PLAT_API_CALL;
  std::lock_guard<std::recursive_mutex> g(LoaderLock());
  const ResEntry *e = ResolveResource(hModule, hResInfo);
  if (!e) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  // Nothing is copied: the HGLOBAL is the address of the data inside the module, which is why
  // LockResource can return it unchanged.
  return const_cast<uint8_t *>(e->data);
} PLAT_OUT_OF_MEMORY(HGLOBAL(nullptr))

LPVOID WINAPI LockResource(HGLOBAL hResData) { return hResData; }

// LoadResource allocates nothing, so there is nothing to release.
BOOL WINAPI FreeResource(HGLOBAL) { return FALSE; }

// Parse accepts entries without data, so 0 can also be the true size; only the failing path sets
// an error here.
DWORD WINAPI SizeofResource(HMODULE hModule, HRSRC hResInfo) try {
  PLAT_API_CALL;
  std::lock_guard<std::recursive_mutex> g(LoaderLock());
  const ResEntry *e = ResolveResource(hModule, hResInfo);
  if (!e) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return e->size;
} PLAT_OUT_OF_MEMORY(DWORD(0))

BOOL WINAPI EnumResourceTypesW(HMODULE hModule, ENUMRESTYPEPROCW lpEnumFunc, LONG_PTR lParam) {
  return EnumIds(hModule, nullptr, ERROR_RESOURCE_DATA_NOT_FOUND, !lpEnumFunc,
                 [&](LPWSTR type) { return lpEnumFunc(hModule, type, lParam); });
}

BOOL WINAPI EnumResourceNamesW(HMODULE hModule, LPCWSTR lpType, ENUMRESNAMEPROCW lpEnumFunc, LONG_PTR lParam) {
  return EnumIds(hModule, &lpType, ERROR_RESOURCE_TYPE_NOT_FOUND, !lpEnumFunc,
                 [&](LPWSTR name) { return lpEnumFunc(hModule, lpType, name, lParam); });
}

BOOL WINAPI EnumResourceLanguagesW(HMODULE hModule, LPCWSTR lpType, LPCWSTR lpName, ENUMRESLANGPROCW lpEnumFunc,
                                   LONG_PTR lParam) {
  // Languages are copied first so that the callbacks run without the loader lock. They arrive in
  // ascending order, as the table is sorted.
  std::vector<WORD> langs;
  {
    std::lock_guard<std::recursive_mutex> g(LoaderLock());
    Module *m = ModuleFromHandle(hModule);
    if (!m) return FALSE;
    for (const ResEntry *e : Candidates(m, lpType, lpName)) langs.push_back(e->lang);
  }
  if (langs.empty()) return FALSE; // the lookup set the error
  // Checked after the lookup, so a missing type or name is reported before a null callback.
  if (!lpEnumFunc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  for (WORD lang : langs) {
    if (!lpEnumFunc(hModule, lpType, lpName, lang, lParam)) {
      SetLastError(ERROR_RESOURCE_ENUM_USER_STOP);
      return FALSE;
    }
  }
  return TRUE;
}

// Strings are stored in blocks of sixteen, numbered from 1. For uID 1000 the block is 1000 / 16 +
// 1 = 63 and the slot is 1000 & 15 = 8. An id above 0xFFFF has no block and fails like a missing
// string.
int WINAPI LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax) try {
  PLAT_API_CALL;
  if (!lpBuffer || cchBufferMax < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (cchBufferMax > 0) lpBuffer[0] = 0; // empty however the call fails
  const uint8_t *text = nullptr;
  WORD len = 0;
  {
    std::lock_guard<std::recursive_mutex> g(LoaderLock());
    Module *m = ModuleFromHandle(hInstance);
    const ResEntry *block =
        m && uID <= 0xFFFF ? FindResourceEntry(m, RT_STRING, MAKEINTRESOURCEW((uID >> 4) + 1)) : nullptr;
    if (block) {
      // Sixteen counted strings; walk to the one asked for.
      uint32_t off = 0;
      // Strings vary in length, so a slot is reached only by stepping over those before it. Both
      // checks keep off within block->size, so the unsigned subtraction cannot wrap; a truncated
      // block ends the walk with text still null.
      for (UINT i = 0; i <= (uID & 15); ++i) {
        if (block->size - off < 2) {
          len = 0;
          break;
        }
        len = ReadAt<WORD>(block->data + off);
        if ((block->size - off - 2) / 2 < len) {
          len = 0;
          break;
        }
        if (i == (uID & 15)) text = block->data + off + 2;
        off += 2 + 2u * len;
      }
    }
  }
  // An empty slot has length 0 and is treated as a missing string.
  if (!text || len == 0) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  if (cchBufferMax == 0) {
    // The caller receives a read-only pointer to the text (not NUL-ended).
    LPCWSTR ro = reinterpret_cast<LPCWSTR>(text);
    // In this mode lpBuffer is really the address of a pointer variable, so it must have room for
    // a pointer, not for characters.
    std::memcpy(lpBuffer, &ro, sizeof ro);
    return len;
  }
  // One place is kept for the terminator: a 10-unit string with cchBufferMax 5 copies 4 units and
  // returns 4.
  int n = std::min<int>(len, cchBufferMax - 1);
  std::memcpy(lpBuffer, text, size_t(n) * 2);
  lpBuffer[n] = 0;
  return n;
} PLAT_OUT_OF_MEMORY(0)

int WINAPI LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax) try {
  PLAT_API_CALL;
  if (!lpBuffer || cchBufferMax <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  lpBuffer[0] = 0; // empty however the call fails
  LPCWSTR text = nullptr;
  // A size of 0 makes LoadStringW store a pointer to the full text in `text`, so no temporary wide
  // buffer is needed and the length is exact. The text has no terminator, hence the explicit
  // length in the conversion.
  int len = LoadStringW(hInstance, uID, reinterpret_cast<LPWSTR>(&text), 0);
  if (len <= 0) return 0;
  std::string ansi = AnsiFromWide(std::u16string_view(text, size_t(len)));
  // The limit applies to the converted bytes, whose number can differ from the count of UTF-16
  // units.
  size_t n = std::min(ansi.size(), size_t(cchBufferMax - 1));
  std::memcpy(lpBuffer, ansi.data(), n);
  lpBuffer[n] = 0;
  return int(n);
} PLAT_OUT_OF_MEMORY(0)

HICON WINAPI LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName) try {
  PLAT_API_CALL;
  return LoadIconOrCursor(hInstance, lpIconName, false);
} PLAT_OUT_OF_MEMORY(HICON(nullptr))

HCURSOR WINAPI LoadCursorW(HINSTANCE hInstance, LPCWSTR lpCursorName) try {
  PLAT_API_CALL;
  // Cursors share the icon handle table, so the cast changes only the type; IconFromHandle tells
  // them apart by the cursor flag.
  return reinterpret_cast<HCURSOR>(LoadIconOrCursor(hInstance, lpCursorName, true));
} PLAT_OUT_OF_MEMORY(HCURSOR(nullptr))

} // extern "C"

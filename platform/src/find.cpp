// File searches: FindFirstFile/FindNextFile/FindClose with '*' and '?'.
#include "files.h"
#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <memory>

namespace plat {
namespace {

struct FindObject : KObject {
  std::string dir;                 // host folder searched
  std::vector<std::string> names;  // host names that matched, in order
  size_t next = 0;
  const char *Kind() const override { return "Find"; }
};

// Search-pattern match as the file system does it: a name without a dot also
// matches as if it ended in ".", so "*.*" finds every name and "*." finds
// names without an extension.
bool MatchesSearch(std::u16string_view pattern, const std::u16string &name) {
  if (WildcardMatch(pattern, name)) return true;
  return name.find(u'.') == std::u16string::npos && WildcardMatch(pattern, name + u".");
}

std::u16string SortKey(const std::u16string &s) {
  std::u16string k = s;
  for (auto &c : k) c = FoldChar(c);
  return k;
}

// Fills the record of the next entry that still exists and answers the
// position after it, or npos at the end. The search moves on only when the
// caller has what it answers, so a step that runs out of memory loses no entry.
size_t FillNext(const FindObject *f, WIN32_FIND_DATAW *d) {
  for (size_t at = f->next; at < f->names.size(); ++at) {
    const std::string &name = f->names[at];
    std::string host = f->dir + "/" + name;
    struct stat st;
    if (stat(host.c_str(), &st) != 0) continue;
    std::memset(d, 0, sizeof *d);
    d->dwFileAttributes = AttributesOf(host, st);
    TimesOf(host, st, &d->ftCreationTime, &d->ftLastAccessTime, &d->ftLastWriteTime);
    ULONGLONG size = S_ISDIR(st.st_mode) ? 0 : ULONGLONG(st.st_size);
    d->nFileSizeHigh = DWORD(size >> 32);
    d->nFileSizeLow = DWORD(size);
    std::u16string w = FromUtf8(name);
    size_t n = std::min<size_t>(w.size(), MAX_PATH - 1);
    std::memcpy(d->cFileName, w.data(), n * sizeof(WCHAR));
    return at + 1;
  }
  return std::string::npos;
}

void ToAnsi(const WIN32_FIND_DATAW &w, WIN32_FIND_DATAA *a) {
  std::memcpy(a, &w, offsetof(WIN32_FIND_DATAW, cFileName));
  std::string name = AnsiFromWide(w.cFileName);
  size_t n = std::min<size_t>(name.size(), MAX_PATH - 1);
  std::memset(a->cFileName, 0, sizeof a->cFileName);
  std::memset(a->cAlternateFileName, 0, sizeof a->cAlternateFileName);
  std::memcpy(a->cFileName, name.data(), n);
}

FindObject *FindOf(HANDLE h) {
  auto *f = FromHandleAs<FindObject>(h);
  if (!f) SetLastError(ERROR_INVALID_HANDLE);
  return f;
}

// A search step: `answer` puts the entry's record into the caller's form,
// and the search moves past the entry only when that is done.
template <class D, class F> BOOL Step(HANDLE h, D *data, F answer) {
  FindObject *f = FindOf(h);
  if (!f) return FALSE;
  if (!data) { SetLastError(ERROR_INVALID_PARAMETER); return FALSE; }
  WIN32_FIND_DATAW w;
  size_t after = FillNext(f, &w);
  if (after == std::string::npos) { SetLastError(ERROR_NO_MORE_FILES); return FALSE; }
  answer(w, data);
  f->next = after;
  return TRUE;
}

} // namespace
} // namespace plat

using namespace plat;

extern "C" {

HANDLE WINAPI FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW data) try {
  PLAT_API_CALL;
  if (!data) { SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE; }
  ResolvedPath r;
  if (!ResolvePathOrFail(lpFileName, r, kResolveWildcardLast)) return INVALID_HANDLE_VALUE;
  if (r.parts.empty()) { SetLastError(ERROR_FILE_NOT_FOUND); return INVALID_HANDLE_VALUE; }
  std::u16string pattern = r.parts.back();
  std::string dir = r.host.substr(0, r.host.rfind('/'));
  UniqueDir d(opendir(dir.c_str()));
  if (!d) { SetLastError(ERROR_PATH_NOT_FOUND); return INVALID_HANDLE_VALUE; }
  std::vector<std::pair<std::u16string, std::string>> found;
  bool atRoot = r.parts.size() == 1;
  while (dirent *e = readdir(d.get())) {
    std::string name = e->d_name;
    if (atRoot && (name == "." || name == "..")) continue;
    std::u16string w = FromUtf8(name);
    if (MatchesSearch(pattern, w)) found.emplace_back(SortKey(w), name);
  }
  d.reset();
  std::sort(found.begin(), found.end());
  auto f = std::make_unique<FindObject>();
  f->dir = dir;
  for (auto &e : found) f->names.push_back(e.second);
  f->next = FillNext(f.get(), data);
  if (f->next == std::string::npos) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE h = MakeHandle(f.get());
  f.release();
  SetLastError(NO_ERROR);
  return h;
} PLAT_OUT_OF_MEMORY(INVALID_HANDLE_VALUE)

BOOL WINAPI FindNextFileW(HANDLE h, LPWIN32_FIND_DATAW data) try {
  PLAT_API_CALL;
  return Step(h, data, [](const WIN32_FIND_DATAW &w, WIN32_FIND_DATAW *d) { *d = w; });
} PLAT_OUT_OF_MEMORY(FALSE)

BOOL WINAPI FindClose(HANDLE h) {
  FindObject *f = FindOf(h);
  if (!f) return FALSE;
  Release(f);
  return TRUE;
}

HANDLE WINAPI FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA data) try {
  PLAT_API_CALL;
  if (!lpFileName || !data) { SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE; }
  std::u16string name = WideFromAnsi(lpFileName);
  WIN32_FIND_DATAW w;
  HANDLE h = FindFirstFileW(name.c_str(), &w);
  if (h == INVALID_HANDLE_VALUE) return h;
  try {
    ToAnsi(w, data);
  } catch (const std::bad_alloc &) {
    FindClose(h);
    throw;
  }
  return h;
} PLAT_OUT_OF_MEMORY(INVALID_HANDLE_VALUE)

BOOL WINAPI FindNextFileA(HANDLE h, LPWIN32_FIND_DATAA data) try {
  PLAT_API_CALL;
  return Step(h, data, ToAnsi);
} PLAT_OUT_OF_MEMORY(FALSE)

} // extern "C"

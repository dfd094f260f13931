// Shell path helpers working on MAX_PATH buffers.
#include "paths.h"
#include <cstring>
#include <vector>

namespace {

bool IsSep(WCHAR c) { return c == u'\\' || c == u'/'; }

size_t Len(LPCWSTR s) { return plat::View(s).size(); }

// Looks only at the colon, so "C:foo" without a separator counts as well.
bool HasDrive(std::u16string_view s) { return s.size() >= 2 && s[1] == u':'; }

// Drops "." and resolves ".." lexically, keeping the root part.
std::u16string Canonicalize(std::u16string_view s) {
  size_t rootLen = 0;
  // The root takes one separator after a drive ("C:\") and up to two without one ("\" or "\\");
  // ".." cannot remove it.
  if (HasDrive(s)) rootLen = 2;
  while (rootLen < s.size() && IsSep(s[rootLen]) && rootLen < (HasDrive(s) ? 3u : 2u)) ++rootLen;
  std::u16string root(s.substr(0, rootLen));
  std::vector<std::u16string> parts;
  size_t i = rootLen;
  // Running to i == s.size() yields a last empty component after a trailing separator, which is
  // kept: "C:\a\" stays "C:\a\". Empty ones in the middle are dropped. "C:\a\.\b\..\c" becomes
  // "C:\a\c".
  while (i <= s.size()) {
    size_t j = i;
    while (j < s.size() && !IsSep(s[j])) ++j;
    std::u16string c(s.substr(i, j - i));
    if (c == u"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (c != u"." && !(c.empty() && j < s.size())) {
      parts.push_back(c);
    }
    i = j + 1;
  }
  std::u16string out = root;
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += u'\\';
    out += parts[k];
  }
  if (out.empty()) out = u"\\";
  return out;
}

// dest must hold MAX_PATH (260) units, so at most 259 plus the terminator fit; longer text is
// refused before anything is written.
bool Store(LPWSTR dest, const std::u16string &s) {
  if (s.size() >= MAX_PATH) return false;
  std::memcpy(dest, s.c_str(), (s.size() + 1) * sizeof(WCHAR));
  return true;
}

// A separator at the very end starts no name: "C:\dir\a.txt" gives 7, "C:\dir\" gives 3 and
// "C:foo" gives 2.
size_t FileNameStart(std::u16string_view s) {
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i)
    if ((IsSep(s[i]) || s[i] == u':') && i + 1 < s.size() && !IsSep(s[i + 1])) start = i + 1;
  return start;
}

} // namespace

extern "C" {

BOOL WINAPI PathFileExistsW(LPCWSTR pszPath) {
  if (!pszPath) return FALSE;
  plat::ResolvedPath r;
  DWORD error = 0;
  return plat::ResolvePath(plat::View(pszPath), r, error) && plat::HostExists(r.host);
}

BOOL WINAPI PathFileExistsA(LPCSTR pszPath) {
  if (!pszPath) return FALSE;
  std::u16string w = plat::WideFromAnsi(pszPath);
  return PathFileExistsW(w.c_str());
}

BOOL WINAPI PathIsDirectoryW(LPCWSTR pszPath) {
  if (!pszPath) return FALSE;
  plat::ResolvedPath r;
  DWORD error = 0;
  // The conditional applies to the whole && expression, so success is FILE_ATTRIBUTE_DIRECTORY,
  // not TRUE; test it against zero.
  return plat::ResolvePath(plat::View(pszPath), r, error) && plat::HostIsDir(r.host) ? FILE_ATTRIBUTE_DIRECTORY : FALSE;
}

LPWSTR WINAPI PathCombineW(LPWSTR pszDest, LPCWSTR pszDir, LPCWSTR pszFile) {
  if (!pszDest) return nullptr;
  std::u16string_view dir = plat::View(pszDir), file = plat::View(pszFile);
  if (!pszDir && !pszFile) { pszDest[0] = 0; return nullptr; }
  // The result is built apart from the arguments, so pszDest may be the same buffer as pszDir.
  std::u16string joined;
  if (file.empty()) {
    joined = dir;
  } else if (dir.empty() || HasDrive(file) || (file.size() >= 2 && IsSep(file[0]) && IsSep(file[1]))) {
    // A name with a drive or two leading separators replaces the folder.
    joined = file;
  } else if (IsSep(file[0])) {
    // Rooted name: the root of the folder's drive.
    joined = HasDrive(dir) ? std::u16string(dir.substr(0, 2)) + std::u16string(file) : std::u16string(file);
  } else {
    joined = dir;
    if (!IsSep(joined.back())) joined += u'\\';
    joined += file;
  }
  if (!Store(pszDest, Canonicalize(joined))) { pszDest[0] = 0; return nullptr; }
  return pszDest;
}

BOOL WINAPI PathAppendW(LPWSTR pszPath, LPCWSTR pszMore) {
  if (!pszPath || !pszMore) return FALSE;
  // Drops a single leading separator, which PathCombineW would take as rooted: "C:\dir" and "\x"
  // give "C:\dir\x". Two leading separators stay, and such a name replaces the path.
  std::u16string_view more = plat::View(pszMore);
  while (!more.empty() && IsSep(more[0]) && !(more.size() >= 2 && IsSep(more[1]))) more.remove_prefix(1);
  std::u16string more16(more);
  // PathCombineW empties its destination on failure; the separate buffer leaves pszPath as it was.
  WCHAR out[MAX_PATH];
  if (!PathCombineW(out, pszPath, more16.c_str())) return FALSE;
  std::memcpy(pszPath, out, (Len(out) + 1) * sizeof(WCHAR));
  return TRUE;
}

// Returns a pointer to the terminator, where the caller can go on appending. The longest path that
// can still grow has 258 units.
LPWSTR WINAPI PathAddBackslashW(LPWSTR pszPath) {
  if (!pszPath) return nullptr;
  size_t n = Len(pszPath);
  if (n > 0 && IsSep(pszPath[n - 1])) return pszPath + n;
  if (n + 1 >= MAX_PATH) return nullptr;
  pszPath[n] = u'\\';
  pszPath[n + 1] = 0;
  return pszPath + n + 1;
}

BOOL WINAPI PathRemoveFileSpecW(LPWSTR pszPath) {
  if (!pszPath) return FALSE;
  std::u16string_view s = plat::View(pszPath);
  size_t cut = std::u16string_view::npos;
  for (size_t i = 0; i < s.size(); ++i)
    if (IsSep(s[i])) cut = i;
  size_t rootEnd = HasDrive(s) ? 2 : 0;
  if (cut == std::u16string_view::npos) {
    // No separator: "C:foo" is cut to "C:" and "foo" to nothing, while a bare "C:" is left alone.
    if (s.size() > rootEnd) { pszPath[rootEnd] = 0; return TRUE; }
    return FALSE;
  }
  // Keep the backslash of a root ("C:\", "\").
  size_t keep = (cut == rootEnd) ? cut + 1 : cut;
  // "C:\a" is cut to "C:\", but "C:\" itself has nothing to remove.
  if (keep >= s.size()) return FALSE;
  pszPath[keep] = 0;
  return TRUE;
}

LPWSTR WINAPI PathFindFileNameW(LPCWSTR pszPath) {
  if (!pszPath) return nullptr;
  return const_cast<LPWSTR>(pszPath) + FileNameStart(plat::View(pszPath));
}

// Takes the last dot after the last separator or space, so "x.tar.gz" gives ".gz" and "a.b\c"
// none. Without an extension the result points at the terminator, so the two functions below can
// write there directly.
LPWSTR WINAPI PathFindExtensionW(LPCWSTR pszPath) {
  if (!pszPath) return nullptr;
  std::u16string_view s = plat::View(pszPath);
  size_t dot = std::u16string_view::npos;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == u'.') dot = i;
    else if (IsSep(s[i]) || s[i] == u' ') dot = std::u16string_view::npos;
  }
  return const_cast<LPWSTR>(pszPath) + (dot == std::u16string_view::npos ? s.size() : dot);
}

void WINAPI PathRemoveExtensionW(LPWSTR pszPath) {
  if (pszPath) *PathFindExtensionW(pszPath) = 0;
}

BOOL WINAPI PathRenameExtensionW(LPWSTR pszPath, LPCWSTR pszExt) {
  if (!pszPath || !pszExt) return FALSE;
  LPWSTR ext = PathFindExtensionW(pszPath);
  // pszExt is copied as given, so it brings its own dot: "a.txt" with ".md" keeps 1 unit, adds 3
  // and becomes "a.md".
  size_t keep = size_t(ext - pszPath), add = Len(pszExt);
  if (keep + add >= MAX_PATH) return FALSE;
  std::memcpy(ext, pszExt, (add + 1) * sizeof(WCHAR));
  return TRUE;
}

void WINAPI PathStripPathW(LPWSTR pszPath) {
  if (!pszPath) return;
  LPWSTR name = PathFindFileNameW(pszPath);
  // The name lies inside the same buffer, so the ranges can overlap and memmove is required.
  if (name != pszPath) std::memmove(pszPath, name, (Len(name) + 1) * sizeof(WCHAR));
}

BOOL WINAPI PathIsRelativeW(LPCWSTR pszPath) {
  std::u16string_view s = plat::View(pszPath);
  // "C:foo" and "\x" both count as not relative.
  return !(HasDrive(s) || (!s.empty() && IsSep(s[0])));
}

BOOL WINAPI PathMatchSpecW(LPCWSTR pszFile, LPCWSTR pszSpec) {
  if (!pszFile || !pszSpec) return FALSE;
  std::u16string_view spec = plat::View(pszSpec), file = plat::View(pszFile);
  // Several patterns separated by ';', blanks before each one ignored.
  size_t i = 0;
  while (i <= spec.size()) {
    size_t j = spec.find(u';', i);
    if (j == std::u16string_view::npos) j = spec.size();
    std::u16string_view p = spec.substr(i, j - i);
    while (!p.empty() && p[0] == u' ') p.remove_prefix(1);
    // "*.*" is handled apart so that it also matches names without a dot. Empty patterns, as after
    // a trailing ';', match nothing.
    if (!p.empty() && (p == u"*.*" || plat::WildcardMatch(p, file))) return TRUE;
    i = j + 1;
  }
  return FALSE;
}

BOOL WINAPI PathMatchSpecA(LPCSTR pszFile, LPCSTR pszSpec) {
  if (!pszFile || !pszSpec) return FALSE;
  std::u16string f = plat::WideFromAnsi(pszFile), s = plat::WideFromAnsi(pszSpec);
  return PathMatchSpecW(f.c_str(), s.c_str());
}

} // extern "C"

// Class library base: run-time classes and the string class.
#include "internal.h"
#include "afxwin.h"
#include <cstring>

// Provides run-time class checks along a chain of base-class records, and a wide string kept in a
// standard string. Substring and edit calls clamp or reject indexes out of range instead of
// throwing, and a null text mostly counts as empty. Code that writes through GetBuffer must call
// ReleaseBuffer afterwards, which sets the real length again.
const CRuntimeClass CObject::classCObject = {"CObject", INT(sizeof(CObject)), 0xFFFF, nullptr};
const CRuntimeClass *CObject::GetRuntimeClass() const { return &classCObject; }

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass *base) const {
  // Classes are compared by the address of their record, and a class counts as derived from
  // itself.
  for (const CRuntimeClass *c = this; c; c = c->m_pBaseClass)
    if (c == base) return TRUE;
  return FALSE;
}

BOOL CObject::IsKindOf(const CRuntimeClass *cls) const { return GetRuntimeClass()->IsDerivedFrom(cls); }

extern "C" WCHAR *WINAPI _wcsdup(const WCHAR *s) {
  if (!s) return nullptr;
  size_t n = 0;
  while (s[n]) ++n;
  // Comes from malloc, so the caller releases it with free.
  auto *p = static_cast<WCHAR *>(std::malloc((n + 1) * sizeof(WCHAR)));
  if (p) std::memcpy(p, s, (n + 1) * sizeof(WCHAR));
  return p;
}

INT CString::Compare(LPCWSTR s) const {
  std::basic_string_view<WCHAR> other = s ? s : TEXT("");
  INT c = std::basic_string_view<WCHAR>(m_s).compare(other);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

INT CString::CompareNoCase(LPCWSTR s) const {
  INT c = lstrcmpiW(m_s.c_str(), s ? s : TEXT(""));
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

CString CString::Left(INT count) const {
  count = std::clamp(count, 0, GetLength());
  return CString(m_s.substr(0, size_t(count)));
}

CString CString::Right(INT count) const {
  count = std::clamp(count, 0, GetLength());
  return CString(m_s.substr(m_s.size() - size_t(count)));
}

CString CString::Mid(INT first) const { return Mid(first, GetLength()); }

CString CString::Mid(INT first, INT count) const {
  first = std::clamp(first, 0, GetLength());
  // Clamped after first: on "abcdef", Mid(4, 10) has two characters left and gives "ef".
  count = std::clamp(count, 0, GetLength() - first);
  return CString(m_s.substr(size_t(first), size_t(count)));
}

INT CString::Find(WCHAR ch, INT start) const {
  if (start < 0 || start >= GetLength()) return -1;
  size_t i = m_s.find(ch, size_t(start));
  return i == std::basic_string<WCHAR>::npos ? -1 : INT(i);
}

INT CString::Find(LPCWSTR sub, INT start) const {
  // A start equal to the length is allowed here, unlike in the character search, so an empty text
  // can match at the end.
  if (!sub || start < 0 || start > GetLength()) return -1;
  size_t i = m_s.find(sub, size_t(start));
  return i == std::basic_string<WCHAR>::npos ? -1 : INT(i);
}

INT CString::ReverseFind(WCHAR ch) const {
  size_t i = m_s.rfind(ch);
  return i == std::basic_string<WCHAR>::npos ? -1 : INT(i);
}

CString &CString::MakeUpper() {
  if (!m_s.empty()) CharUpperBuffW(m_s.data(), DWORD(m_s.size()));
  return *this;
}

CString &CString::MakeLower() {
  if (!m_s.empty()) CharLowerBuffW(m_s.data(), DWORD(m_s.size()));
  return *this;
}

namespace {
bool IsBlank(WCHAR c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f'; }
} // namespace

CString &CString::TrimLeft() {
  size_t i = 0;
  while (i < m_s.size() && IsBlank(m_s[i])) ++i;
  m_s.erase(0, i);
  return *this;
}

CString &CString::TrimRight() {
  size_t n = m_s.size();
  while (n && IsBlank(m_s[n - 1])) --n;
  m_s.resize(n);
  return *this;
}

INT CString::Replace(LPCWSTR oldText, LPCWSTR newText) {
  if (!oldText || !*oldText) return 0;
  std::basic_string<WCHAR> from = oldText, to = newText ? newText : TEXT("");
  INT count = 0;
  // The search goes on behind the inserted text, so a replacement that contains the old text
  // cannot loop: "a" to "aa" turns "aba" into "aabaa" with a count of 2.
  for (size_t i = m_s.find(from); i != std::basic_string<WCHAR>::npos; i = m_s.find(from, i + to.size())) {
    m_s.replace(i, from.size(), to);
    ++count;
  }
  return count;
}

INT CString::Delete(INT index, INT count) {
  if (index >= 0 && index < GetLength() && count > 0) m_s.erase(size_t(index), size_t(count));
  return GetLength();
}

INT CString::Insert(INT index, LPCWSTR s) {
  index = std::clamp(index, 0, GetLength());
  if (s) m_s.insert(size_t(index), s);
  return GetLength();
}

// The new text is complete before it is assigned, so an argument may point into this string's own
// text.
void CString::FormatV(LPCWSTR format, va_list args) { m_s = plat::FormatWide(format, args); }

void CString::Format(LPCWSTR format, ...) {
  va_list ap;
  va_start(ap, format);
  FormatV(format, ap);
  va_end(ap);
}

void CString::Format(UINT formatId, ...) {
  CString format;
  // A missing resource leaves the format empty.
  format.LoadString(formatId);
  va_list ap;
  va_start(ap, formatId);
  FormatV(format, ap);
  va_end(ap);
}

BOOL CString::LoadString(UINT id) {
  // LoadStringW with no buffer size answers the resource's own text.
  LPCWSTR text = nullptr;
  INT n = LoadStringW(AfxGetResourceHandle(), id, reinterpret_cast<LPWSTR>(&text), 0);
  if (n <= 0 || !text) {
    m_s.clear();
    return FALSE;
  }
  // Resource strings need not end in a zero, so the length must come from n.
  m_s.assign(text, size_t(n));
  return TRUE;
}

LPWSTR CString::GetBuffer(INT minLength) {
  // Grows the string but does not shrink it. The pointer holds until the string is next changed.
  if (minLength > GetLength()) m_s.resize(size_t(minLength));
  return m_s.data();
}

LPWSTR CString::GetBufferSetLength(INT length) {
  m_s.resize(size_t(length < 0 ? 0 : length));
  return m_s.data();
}

void CString::ReleaseBuffer(INT newLength) {
  if (newLength < 0) {
    // A negative length means the writer ended the text with a zero: after GetBuffer(100) and five
    // characters written, the string is cut to 5.
    size_t n = 0;
    while (n < m_s.size() && m_s[n]) ++n;
    m_s.resize(n);
  } else {
    // Can shorten the text but not extend it.
    m_s.resize(std::min(size_t(newLength), m_s.size()));
  }
}

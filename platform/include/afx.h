// Class library base: objects with run-time class names, the string of
// WCHAR, string arrays and the geometry classes.
#pragma once
#include "winapi.h"
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

// A copy of a string in memory from malloc (freed with free).
WINBASEAPI WCHAR *WINAPI _wcsdup(const WCHAR *s);
#define _tcsdup _wcsdup

class CObject;

// One record describes one class, and m_pBaseClass links it to the record of its base. The order
// of the fields matters: IMPLEMENT_DYNAMIC fills them by position.
struct CRuntimeClass {
  LPCSTR m_lpszClassName;
  INT m_nObjectSize;
  UINT m_wSchema;
  const CRuntimeClass *m_pBaseClass;
  BOOL IsDerivedFrom(const CRuntimeClass *base) const;
};

// The protected constructor allows objects of derived classes only, and the virtual destructor
// lets them be deleted through a CObject pointer.
class CObject {
public:
  static const CRuntimeClass classCObject;
  // A class that does not use DECLARE_DYNAMIC inherits its base's answer; a CStringArray, for
  // example, reports the record of CObject.
  virtual const CRuntimeClass *GetRuntimeClass() const;
  virtual ~CObject() = default;
  BOOL IsKindOf(const CRuntimeClass *cls) const;

protected:
  CObject() = default;
};

// Pastes the class name into the member name: RUNTIME_CLASS(CObject) becomes
// &CObject::classCObject.
#define RUNTIME_CLASS(cls) (&cls::class##cls)
// Leaves the access at public, so members declared after it need their own private or protected.
// It already ends in a semicolon.
#define DECLARE_DYNAMIC(cls)                     \
public:                                          \
  static const CRuntimeClass class##cls;         \
  const CRuntimeClass *GetRuntimeClass() const override;
// Belongs in one source file per class, since it defines the static record. The base must have a
// record of its own, or the expansion does not compile.
#define IMPLEMENT_DYNAMIC(cls, base)                                                         \
  const CRuntimeClass cls::class##cls = {#cls, INT(sizeof(cls)), 0xFFFF, RUNTIME_CLASS(base)}; \
  const CRuntimeClass *cls::GetRuntimeClass() const { return RUNTIME_CLASS(cls); }

// ---- CString ---------------------------------------------------------------
class CString {
public:
  CString() = default;
  CString(const CString &) = default;
  CString(CString &&) = default;
  // Null becomes the empty string here and in the other methods that test their pointer, because
  // the standard string must not be built from null.
  CString(LPCWSTR s) : m_s(s ? s : TEXT("")) {}
  // Takes exactly n characters without looking for a terminator, so s must hold that many and NULs
  // among them are kept. A negative n gives an empty string.
  CString(LPCWSTR s, INT n) : m_s(s ? std::basic_string<WCHAR>(s, size_t(n < 0 ? 0 : n)) : std::basic_string<WCHAR>()) {}
  // CString('-', 3) gives "---"; a negative repeat gives an empty string.
  CString(WCHAR ch, INT repeat = 1) : m_s(size_t(repeat < 0 ? 0 : repeat), ch) {}
  CString &operator=(const CString &) = default;
  CString &operator=(CString &&) = default;
  CString &operator=(LPCWSTR s) {
    m_s = s ? s : TEXT("");
    return *this;
  }
  CString &operator=(WCHAR ch) {
    m_s.assign(1, ch);
    return *this;
  }

  // The pointer refers to this object's own memory and is good only until the string is changed or
  // destroyed.
  operator LPCWSTR() const { return m_s.c_str(); }
  // For places where no conversion happens by itself, such as the variable arguments of Format,
  // which need the pointer and not the object.
  LPCWSTR GetString() const { return m_s.c_str(); }
  // Counts WCHAR units without the terminator; a NUL inside the string counts too.
  INT GetLength() const { return INT(m_s.size()); }
  BOOL IsEmpty() const { return m_s.empty(); }
  void Empty() { m_s.clear(); }
  // An index outside the string throws std::out_of_range. That includes the length itself, and
  // negative numbers, which turn into huge unsigned ones. The operator below and SetAt behave the
  // same.
  WCHAR GetAt(INT i) const { return m_s.at(size_t(i)); }
  WCHAR operator[](INT i) const { return m_s.at(size_t(i)); }
  void SetAt(INT i, WCHAR ch) { m_s.at(size_t(i)) = ch; }

  CString &operator+=(const CString &s) {
    m_s += s.m_s;
    return *this;
  }
  CString &operator+=(LPCWSTR s) {
    if (s) m_s += s;
    return *this;
  }
  CString &operator+=(WCHAR ch) {
    m_s += ch;
    return *this;
  }
  friend CString operator+(const CString &a, const CString &b) { return CString(a.m_s + b.m_s); }
  friend CString operator+(const CString &a, LPCWSTR b) { return CString(a.m_s + (b ? b : TEXT(""))); }
  friend CString operator+(LPCWSTR a, const CString &b) {
    return CString(std::basic_string<WCHAR>(a ? a : TEXT("")) + b.m_s);
  }
  friend CString operator+(const CString &a, WCHAR b) { return CString(a.m_s + b); }
  friend CString operator+(WCHAR a, const CString &b) { return CString(std::basic_string<WCHAR>(1, a) + b.m_s); }

  // Ordinal comparison, and without letter case as the system compares.
  INT Compare(LPCWSTR s) const;
  INT CompareNoCase(LPCWSTR s) const;
  // Compares the whole contents, including anything after an inner NUL. The overloads with a
  // pointer on either side are needed because a CString also converts to a pointer: without them
  // this operator and the built-in pointer comparison would fit equally well and the call would be
  // ambiguous.
  friend bool operator==(const CString &a, const CString &b) { return a.m_s == b.m_s; }
  friend bool operator==(const CString &a, LPCWSTR b) { return a.Compare(b) == 0; }
  friend bool operator==(LPCWSTR a, const CString &b) { return b.Compare(a) == 0; }
  friend bool operator!=(const CString &a, const CString &b) { return !(a == b); }
  friend bool operator!=(const CString &a, LPCWSTR b) { return !(a == b); }
  friend bool operator!=(LPCWSTR a, const CString &b) { return !(b == a); }
  // Orders by character code, so "B" comes before "a" in sorted containers.
  friend bool operator<(const CString &a, const CString &b) { return a.m_s < b.m_s; }

  // Parts: counts and positions outside the string are brought inside it.
  CString Left(INT count) const;
  CString Right(INT count) const;
  CString Mid(INT first) const;
  CString Mid(INT first, INT count) const;
  // Positions of a character or text, -1 when absent.
  INT Find(WCHAR ch, INT start = 0) const;
  INT Find(LPCWSTR sub, INT start = 0) const;
  INT ReverseFind(WCHAR ch) const;
  CString &MakeUpper();
  CString &MakeLower();
  CString &TrimLeft();
  CString &TrimRight();
  // Works in place and returns the same object, so calls can be chained.
  CString &Trim() { return TrimRight().TrimLeft(); }
  INT Replace(LPCWSTR oldText, LPCWSTR newText);
  INT Delete(INT index, INT count = 1);
  INT Insert(INT index, LPCWSTR s);

  // printf-style formatting (the C runtime's conversions; %s takes wide text).
  void Format(LPCWSTR format, ...);
  void Format(UINT formatId, ...);
  void FormatV(LPCWSTR format, va_list args);
  // A string of the resource module (AfxGetResourceHandle); FALSE and empty
  // when it has none of that number.
  BOOL LoadString(UINT id);

  // Direct access: a buffer of at least minLength characters (plus the
  // terminator); ReleaseBuffer ends the string at newLength, or at the first
  // NUL when newLength is -1.
  LPWSTR GetBuffer(INT minLength = 0);
  LPWSTR GetBufferSetLength(INT length);
  // The default suits a callee that wrote NUL-ended text; pass the length when the text may
  // contain NULs.
  void ReleaseBuffer(INT newLength = -1);

private:
  // Private, so code outside builds a CString from pointers and characters, not from a standard
  // string.
  explicit CString(std::basic_string<WCHAR> s) : m_s(std::move(s)) {}
  std::basic_string<WCHAR> m_s;
};

// Holds its strings by value: adding copies the text, and the items go away with the array.
// References to items become invalid when the array has to grow, and GetAt, ElementAt and SetAt
// throw on an index outside it.
class CStringArray : public CObject {
public:
  INT GetSize() const { return INT(m_items.size()); }
  INT GetCount() const { return INT(m_items.size()); }
  // -1 for an empty array, so a loop up to and including this index does not run.
  INT GetUpperBound() const { return INT(m_items.size()) - 1; }
  BOOL IsEmpty() const { return m_items.empty(); }
  // Growing adds empty strings at the end, shrinking drops the last items, and a negative size
  // empties the array.
  void SetSize(INT n) { m_items.resize(size_t(n < 0 ? 0 : n)); }
  const CString &GetAt(INT i) const { return m_items.at(size_t(i)); }
  CString &ElementAt(INT i) { return m_items.at(size_t(i)); }
  void SetAt(INT i, LPCWSTR s) { m_items.at(size_t(i)) = s; }
  const CString &operator[](INT i) const { return GetAt(i); }
  CString &operator[](INT i) { return ElementAt(i); }
  // Returns the index of the new item, 0 for the first one. Null is stored as an empty string.
  INT Add(LPCWSTR s) {
    m_items.emplace_back(s);
    return INT(m_items.size()) - 1;
  }
  INT Add(const CString &s) {
    m_items.push_back(s);
    return INT(m_items.size()) - 1;
  }
  // The position is brought into range and no gap is filled: with 3 items, index 10 inserts at 3,
  // the end, and a negative index inserts at the front.
  void InsertAt(INT i, LPCWSTR s) { m_items.insert(m_items.begin() + (i < 0 ? 0 : std::min(i, GetSize())), CString(s)); }
  void RemoveAt(INT i, INT count = 1) {
    if (i < 0 || count <= 0 || i >= GetSize()) return;
    // The end is cut to the size: with 5 items, RemoveAt(3, 10) erases items 3 and 4.
    m_items.erase(m_items.begin() + i, m_items.begin() + std::min(i + count, GetSize()));
  }
  void RemoveAll() { m_items.clear(); }

private:
  std::vector<CString> m_items;
};

// ---- geometry ---------------------------------------------------------------
class CSize : public SIZE {
public:
  CSize() : SIZE{0, 0} {}
  CSize(INT x, INT y) : SIZE{x, y} {}
  CSize(SIZE s) : SIZE(s) {}
  bool operator==(SIZE s) const { return cx == s.cx && cy == s.cy; }
  bool operator!=(SIZE s) const { return !(*this == s); }
};

// Adds no data to POINT, which is what lets CRect hand out its corners as CPoint references.
class CPoint : public POINT {
public:
  CPoint() : POINT{0, 0} {}
  CPoint(INT x0, INT y0) : POINT{x0, y0} {}
  CPoint(POINT p) : POINT(p) {}
  // A point packed in a message's LPARAM (x low, y high, signed).
  explicit CPoint(LPARAM packed) : POINT{INT(SHORT(LOWORD(packed))), INT(SHORT(HIWORD(packed)))} {}
  void Offset(INT dx, INT dy) {
    x += dx;
    y += dy;
  }
  bool operator==(POINT p) const { return x == p.x && y == p.y; }
  bool operator!=(POINT p) const { return !(*this == p); }
  CPoint operator+(SIZE s) const { return CPoint(x + s.cx, y + s.cy); }
  CPoint operator-(SIZE s) const { return CPoint(x - s.cx, y - s.cy); }
  // The distance between two points is a size: (10, 8) minus (3, 2) gives 7 by 6.
  CSize operator-(POINT p) const { return CSize(x - p.x, y - p.y); }
  operator LPPOINT() { return this; }
};

// The right and bottom edges lie just outside the area. Nothing keeps the edges in order, so a
// rectangle can be reversed until NormalizeRect is called.
class CRect : public RECT {
public:
  CRect() : RECT{0, 0, 0, 0} {}
  CRect(INT l, INT t, INT r, INT b) : RECT{l, t, r, b} {}
  CRect(const RECT &r) : RECT(r) {}
  // Reads through the pointer at once, so it must not be null; CopyRect and EqualRect have the
  // same need.
  CRect(LPCRECT r) : RECT(*r) {}
  // Turns a size into a far corner: point (10, 20) with size 30 by 40 gives right 40 and bottom
  // 60.
  CRect(POINT p, SIZE s) : RECT{p.x, p.y, p.x + s.cx, p.y + s.cy} {}
  CRect(POINT tl, POINT br) : RECT{tl.x, tl.y, br.x, br.y} {}
  INT Width() const { return right - left; }
  INT Height() const { return bottom - top; }
  CSize Size() const { return CSize(Width(), Height()); }
  // Views left and top as one point, relying on their lying side by side like x and y; BottomRight
  // does the same with right and bottom. Writing through the reference moves that corner, while
  // the const forms return copies.
  CPoint &TopLeft() { return *reinterpret_cast<CPoint *>(&left); }
  CPoint &BottomRight() { return *reinterpret_cast<CPoint *>(&right); }
  CPoint TopLeft() const { return CPoint(left, top); }
  CPoint BottomRight() const { return CPoint(right, bottom); }
  // Integer division rounds toward zero: edges 0 and 5 give 2, edges -5 and 0 give -2.
  CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }
  operator LPRECT() { return this; }
  operator LPCRECT() const { return this; }
  // True for a reversed rectangle as well. One at 5, 5, 5, 5 is empty but not null, since
  // IsRectNull wants four zeros.
  BOOL IsRectEmpty() const { return right <= left || bottom <= top; }
  BOOL IsRectNull() const { return !left && !top && !right && !bottom; }
  // Left and top count as inside, right and bottom do not, so rectangles that touch never share a
  // point.
  BOOL PtInRect(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  void SetRect(INT l, INT t, INT r, INT b) { *this = CRect(l, t, r, b); }
  void SetRectEmpty() { *this = CRect(); }
  void CopyRect(LPCRECT r) { *this = CRect(r); }
  BOOL EqualRect(LPCRECT r) const { return left == r->left && top == r->top && right == r->right && bottom == r->bottom; }
  void OffsetRect(INT dx, INT dy) {
    left += dx, right += dx, top += dy, bottom += dy;
  }
  void OffsetRect(POINT p) { OffsetRect(p.x, p.y); }
  void OffsetRect(SIZE s) { OffsetRect(s.cx, s.cy); }
  // Each side moves by the full amount, so the width grows by twice dx: 10 wide with dx 2 becomes
  // 14.
  void InflateRect(INT dx, INT dy) {
    left -= dx, right += dx, top -= dy, bottom += dy;
  }
  void InflateRect(INT l, INT t, INT r, INT b) {
    left -= l, top -= t, right += r, bottom += b;
  }
  // Taking off more than there is leaves a reversed rectangle: edges 0 and 10 with dx 6 become 6
  // and 4.
  void DeflateRect(INT dx, INT dy) { InflateRect(-dx, -dy); }
  void DeflateRect(INT l, INT t, INT r, INT b) { InflateRect(-l, -t, -r, -b); }
  // Needed before PtInRect when the corners may come in either order, as in a drag up and to the
  // left; a reversed rectangle contains no point.
  void NormalizeRect() {
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
  }
  // The leading :: picks the system function; without it the name would find this member instead.
  BOOL IntersectRect(LPCRECT a, LPCRECT b) { return ::IntersectRect(this, a, b); }
  BOOL UnionRect(LPCRECT a, LPCRECT b) { return ::UnionRect(this, a, b); }
  bool operator==(const RECT &r) const { return EqualRect(&r); }
  bool operator!=(const RECT &r) const { return !EqualRect(&r); }
};

// Class library drawing: drawing objects and device contexts over GDI, with
// temporary wrappers for handles no object owns.
#include "internal.h"
#include "afxwin.h"
#include <map>
#include <memory>
#include <mutex>

// Pairs GDI handles with C++ objects, so code can go from a raw handle to an object and back.
// Attach records an object as the owner of its handle; FromHandle answers that owner, or else a
// cached temporary wrapper. The select calls of CDC pass the previously selected handle through
// FromHandle, so a caller can keep the answer and select it back later. The paint, client and
// window contexts attach in their constructors and must detach before the CDC destructor runs. One
// recursive lock guards the maps.
IMPLEMENT_DYNAMIC(CGdiObject, CObject)
IMPLEMENT_DYNAMIC(CDC, CObject)

namespace {

// Recursive because CGdiObject::Attach holds it while DeleteObject calls Detach, which locks
// again.
std::recursive_mutex &MapLock() {
  static std::recursive_mutex m;
  return m;
}

// Objects attached to handles, and temporary wrappers of other handles.
std::map<HGDIOBJ, CGdiObject *> &GdiOwners() {
  // Allocated once and not freed, so destructors of static objects can still use the map at exit.
  static auto *m = new std::map<HGDIOBJ, CGdiObject *>;
  return *m;
}
struct GdiTemp {
  DWORD type;  // object type when wrapped (a handle may come back as another kind)
  std::unique_ptr<CGdiObject> object;
};
std::map<HGDIOBJ, GdiTemp> &GdiTemps() {
  static auto *m = new std::map<HGDIOBJ, GdiTemp>;
  return *m;
}
std::map<HDC, CDC *> &DcOwners() {
  static auto *m = new std::map<HDC, CDC *>;
  return *m;
}
std::map<HDC, std::unique_ptr<CDC>> &DcTemps() {
  static auto *m = new std::map<HDC, std::unique_ptr<CDC>>;
  return *m;
}

// A wrapper of the object's own kind, so callers may treat it as a font,
// bitmap, brush or pen.
std::unique_ptr<CGdiObject> MakeWrapper(HGDIOBJ h) {
  // The kind matters because the typed CDC::SelectObject overloads downcast the wrapper; kinds
  // without a case get a plain CGdiObject.
  switch (GetObjectType(h)) {
  case OBJ_BITMAP: return std::make_unique<CBitmap>();
  case OBJ_FONT: return std::make_unique<CFont>();
  case OBJ_BRUSH: return std::make_unique<CBrush>();
  case OBJ_PEN: return std::make_unique<CPen>();
  case OBJ_REGION: return std::make_unique<CRgn>();
  }
  return std::make_unique<CGdiObject>();
}

} // namespace

// ---- drawing objects -----------------------------------------------------------
BOOL CGdiObject::Attach(HGDIOBJ h) {
  if (!h) return FALSE;
  std::lock_guard<std::recursive_mutex> g(MapLock());
  // A null handle was refused above, so a failed creation leaves the object's present handle
  // alone; a valid one replaces and deletes it.
  if (m_hObject) DeleteObject();
  m_hObject = h;
  GdiOwners()[h] = this;
  auto t = GdiTemps().find(h);
  if (t != GdiTemps().end()) {
    // The wrapper must hold no handle when it is destroyed, as the handle now has an owner.
    // Pointers FromHandle gave out for it end here.
    t->second.object->m_hObject = nullptr;
    GdiTemps().erase(t);
  }
  return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
  std::lock_guard<std::recursive_mutex> g(MapLock());
  HGDIOBJ h = m_hObject;
  if (h) {
    auto it = GdiOwners().find(h);
    // Another object may have attached the same handle since, as with a stock object, and taken
    // over the entry; then it stays.
    if (it != GdiOwners().end() && it->second == this) GdiOwners().erase(it);
  }
  m_hObject = nullptr;
  return h;
}

BOOL CGdiObject::DeleteObject() {
  // Detached first, so the map has no entry left when GDI frees the value and may hand it out
  // again.
  HGDIOBJ h = Detach();
  return h ? ::DeleteObject(h) : FALSE;
}

BOOL CGdiObject::CreateStockObject(INT index) { return Attach(::GetStockObject(index)); }

CGdiObject *CGdiObject::FromHandle(HGDIOBJ h) {
  if (!h) return nullptr;
  std::lock_guard<std::recursive_mutex> g(MapLock());
  auto o = GdiOwners().find(h);
  if (o != GdiOwners().end()) return o->second;
  auto &temps = GdiTemps();
  DWORD type = GetObjectType(h);
  auto t = temps.find(h);
  // A handle wrapped as a font whose value now names a bitmap fails the type test and gets a new
  // wrapper below.
  if (t != temps.end() && t->second.type == type) return t->second.object.get();
  if (t != temps.end()) {
    t->second.object->m_hObject = nullptr;
    temps.erase(t);
  }
  std::unique_ptr<CGdiObject> w = MakeWrapper(h);
  w->m_hObject = h;  // not through Attach: a wrapper never owns its handle
  CGdiObject *raw = w.get();
  temps[h] = GdiTemp{type, std::move(w)};
  return raw;
}

BOOL CBitmap::LoadBitmap(LPCWSTR name) { return Attach(::LoadBitmapW(AfxGetResourceHandle(), name)); }

BOOL CBitmap::CreateCompatibleBitmap(CDC *dc, INT width, INT height) {
  return Attach(::CreateCompatibleBitmap(dc ? dc->m_hDC : nullptr, width, height));
}

BOOL CFont::CreatePointFont(INT pointSize, LPCWSTR face, CDC *dc) {
  LOGFONTW lf{};
  HDC screen = dc ? dc->m_hDC : ::GetDC(nullptr);
  // The size is in tenths of a point, hence 720 = 72 * 10. At 96 dpi a size of 120 (12 points)
  // gives 120 * 96 / 720 = 16, so lfHeight is -16; the minus sign asks for character height rather
  // than cell height.
  lf.lfHeight = -MulDiv(pointSize, ::GetDeviceCaps(screen, LOGPIXELSY), 720);
  if (!dc) ::ReleaseDC(nullptr, screen);
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  lstrcpynW(lf.lfFaceName, face ? face : TEXT(""), LF_FACESIZE);
  return CreateFontIndirect(&lf);
}

// Keeps one wrapper per menu handle for the life of the process, so repeated calls answer the same
// pointer.
CMenu *CMenu::FromHandle(HMENU h) {
  if (!h) return nullptr;
  static auto *menus = new std::map<HMENU, std::unique_ptr<CMenu>>;
  std::lock_guard<std::recursive_mutex> g(MapLock());
  auto &m = (*menus)[h];
  if (!m) {
    m = std::make_unique<CMenu>();
    m->m_hMenu = h;
  }
  return m.get();
}

// ---- device contexts ----------------------------------------------------------------
CDC::~CDC() {
  // Derived contexts that were borrowed from a window have detached by now, so DeleteDC does not
  // touch them.
  if (m_hDC) DeleteDC();
}

// Call it on an object without a context: the handles are simply overwritten.
BOOL CDC::Attach(HDC dc) {
  if (!dc) return FALSE;
  std::lock_guard<std::recursive_mutex> g(MapLock());
  m_hDC = m_hAttribDC = dc;
  DcOwners()[dc] = this;
  auto t = DcTemps().find(dc);
  if (t != DcTemps().end()) {
    // Without this the wrapper's destructor would delete the very context being attached.
    t->second->m_hDC = t->second->m_hAttribDC = nullptr;
    DcTemps().erase(t);
  }
  return TRUE;
}

HDC CDC::Detach() {
  std::lock_guard<std::recursive_mutex> g(MapLock());
  HDC dc = m_hDC;
  if (dc) {
    auto it = DcOwners().find(dc);
    if (it != DcOwners().end() && it->second == this) DcOwners().erase(it);
  }
  m_hDC = m_hAttribDC = nullptr;
  return dc;
}

BOOL CDC::CreateCompatibleDC(CDC *dc) { return Attach(::CreateCompatibleDC(dc ? dc->m_hDC : nullptr)); }

BOOL CDC::DeleteDC() {
  HDC dc = Detach();
  return dc ? ::DeleteDC(dc) : FALSE;
}

CDC *CDC::FromHandle(HDC dc) {
  if (!dc) return nullptr;
  std::lock_guard<std::recursive_mutex> g(MapLock());
  auto o = DcOwners().find(dc);
  if (o != DcOwners().end()) return o->second;
  auto &w = DcTemps()[dc];
  if (!w) {
    w = std::make_unique<CDC>();
    w->m_hDC = w->m_hAttribDC = dc;
  }
  return w.get();
}

// Answers the object selected before, or null when there is nothing to select or GDI refuses.
CGdiObject *CDC::SelectObject(CGdiObject *object) {
  if (!object || !object->m_hObject) return nullptr;
  return CGdiObject::FromHandle(::SelectObject(m_hDC, object->m_hObject));
}
// The cast to CGdiObject picks the general overload; without it the call would recurse into
// itself.
CPen *CDC::SelectObject(CPen *pen) { return static_cast<CPen *>(SelectObject(static_cast<CGdiObject *>(pen))); }
CBrush *CDC::SelectObject(CBrush *brush) {
  return static_cast<CBrush *>(SelectObject(static_cast<CGdiObject *>(brush)));
}
CFont *CDC::SelectObject(CFont *font) { return static_cast<CFont *>(SelectObject(static_cast<CGdiObject *>(font))); }
CBitmap *CDC::SelectObject(CBitmap *bitmap) {
  return static_cast<CBitmap *>(SelectObject(static_cast<CGdiObject *>(bitmap)));
}

CGdiObject *CDC::SelectStockObject(INT index) {
  HGDIOBJ stock = ::GetStockObject(index);
  return stock ? CGdiObject::FromHandle(::SelectObject(m_hDC, stock)) : nullptr;
}

BOOL CDC::BitBlt(INT x, INT y, INT w, INT h, CDC *src, INT xSrc, INT ySrc, DWORD rop) {
  return ::BitBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, xSrc, ySrc, rop);
}

BOOL CDC::StretchBlt(INT x, INT y, INT w, INT h, CDC *src, INT xSrc, INT ySrc, INT wSrc, INT hSrc, DWORD rop) {
  return ::StretchBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, xSrc, ySrc, wSrc, hSrc, rop);
}

// Draws an empty text with an opaque background, which fills the rectangle without creating a
// brush. The context keeps the new background color.
void CDC::FillSolidRect(LPCRECT r, COLORREF color) {
  ::SetBkColor(m_hDC, color);
  ::ExtTextOutW(m_hDC, 0, 0, ETO_OPAQUE, r, nullptr, 0, nullptr);
}

void CDC::FillSolidRect(INT x, INT y, INT cx, INT cy, COLORREF color) {
  RECT r{x, y, x + cx, y + cy};
  FillSolidRect(&r, color);
}

void CDC::Draw3dRect(LPCRECT r, COLORREF topLeft, COLORREF bottomRight) {
  INT x = r->left, y = r->top, cx = r->right - r->left, cy = r->bottom - r->top;
  // The top and left strips stop one pixel short, so both shared corners take the bottomRight
  // color. For a 10 by 10 rectangle at 0,0 the top covers x 0 to 8 and the right column is x 9.
  FillSolidRect(x, y, cx - 1, 1, topLeft);
  FillSolidRect(x, y, 1, cy - 1, topLeft);
  FillSolidRect(x + cx - 1, y, 1, cy, bottomRight);
  FillSolidRect(x, y + cy - 1, cx, 1, bottomRight);
}

CPoint CDC::MoveTo(INT x, INT y) {
  POINT old{};
  ::MoveToEx(m_hDC, x, y, &old);
  return CPoint(old);
}

CSize CDC::GetTextExtent(LPCWSTR text, INT count) const {
  SIZE s{};
  ::GetTextExtentPoint32W(m_hAttribDC, text, count, &s);
  return CSize(s);
}

CPoint CDC::SetWindowOrg(INT x, INT y) {
  POINT old{};
  ::SetWindowOrgEx(m_hDC, x, y, &old);
  return CPoint(old);
}

CPaintDC::CPaintDC(CWnd *wnd) : m_hWnd(wnd->m_hWnd) { Attach(::BeginPaint(m_hWnd, &m_ps)); }
CPaintDC::~CPaintDC() {
  // Detaching first leaves the CDC destructor nothing to delete; EndPaint needs the m_ps that
  // BeginPaint filled.
  Detach();
  ::EndPaint(m_hWnd, &m_ps);
}

CClientDC::CClientDC(CWnd *wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) { Attach(::GetDC(m_hWnd)); }
// Detach supplies the handle to release and clears it for the CDC destructor.
CClientDC::~CClientDC() { ::ReleaseDC(m_hWnd, Detach()); }

CWindowDC::CWindowDC(CWnd *wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) { Attach(::GetWindowDC(m_hWnd)); }
CWindowDC::~CWindowDC() { ::ReleaseDC(m_hWnd, Detach()); }

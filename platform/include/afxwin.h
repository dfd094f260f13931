// Class library for dialog programs on the window manager: the application,
// windows with message maps, dialogs with data exchange, the standard
// controls, and device contexts with their drawing objects.
#pragma once
#include "afx.h"
// The message crackers of windowsx.h name a macro like CWnd's member.
#ifdef SubclassWindow
#undef SubclassWindow
#endif

// The message map types and drawing classes below mention these classes before they are defined,
// so until each definition they can be used as pointer types but not dereferenced.
class CWnd;
class CDC;
class CMenu;
class CScrollBar;

// ---- message maps -------------------------------------------------------------
// How a map entry's handler is called (its signature).
enum AfxSig : UINT {
  // Marks the end of an entry table. END_MESSAGE_MAP writes it with a null pfn, so a search must
  // test for it before calling anything.
  AfxSig_end = 0,
  AfxSig_vv,       // void ()                           WM_PAINT, WM_DESTROY, commands
  AfxSig_bD,       // BOOL (CDC *)                      WM_ERASEBKGND
  AfxSig_vw,       // void (UINT_PTR)                   WM_TIMER
  AfxSig_bWww,     // BOOL (CWnd *, UINT, UINT)         WM_SETCURSOR
  AfxSig_vbw,      // void (BOOL, UINT)                 WM_SHOWWINDOW
  AfxSig_vwl,      // void (UINT, LPARAM)               WM_SYSCOMMAND
  AfxSig_hv,       // HCURSOR ()                        WM_QUERYDRAGICON
  AfxSig_hDWw,     // HBRUSH (CDC *, CWnd *, UINT)      WM_CTLCOLOR*
  AfxSig_vwp,      // void (UINT, CPoint)               mouse buttons and moves
  AfxSig_bwsp,     // BOOL (UINT, short, CPoint)        WM_MOUSEWHEEL
  AfxSig_vwwW,     // void (UINT, UINT, CScrollBar *)   WM_VSCROLL
  AfxSig_lwl,      // LRESULT (WPARAM, LPARAM)          ON_MESSAGE
};

// A common storage type for handlers, not their real type. Calling through it without first
// casting back to the signature named by nSig passes the wrong arguments.
typedef void (CWnd::*AFX_PMSG)();

// One row of a class's message map. Rows for plain window messages leave nCode, nID and nLastID at
// 0; ON_CONTROL is the macro that fills them.
struct AFX_MSGMAP_ENTRY {
  UINT nMessage;  // window message
  UINT nCode;     // notification code (WM_COMMAND)
  UINT nID;       // control or command id (WM_COMMAND)
  // End of the id range that starts at nID. ON_CONTROL writes the same id into both, so its row
  // covers a single control.
  UINT nLastID;
  // Has to name the same signature as the type in the entry's AFX_HANDLER, because it is what
  // selects the type pfn is cast back to.
  UINT nSig;      // AfxSig
  AFX_PMSG pfn;
};

// Links one class's rows to those of its base. The base is reached through a function because its
// map is a static local that exists once that function has run, so no order of start-up between
// source files matters.
struct AFX_MSGMAP {
  const AFX_MSGMAP *(*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY *lpEntries;
};

// Goes inside a class derived from CWnd, since GetMessageMap is an override. It leaves the access
// level at protected, so members declared after it need their own access label.
#define DECLARE_MESSAGE_MAP()                   \
protected:                                      \
  static const AFX_MSGMAP *GetThisMessageMap(); \
  const AFX_MSGMAP *GetMessageMap() const override;

// Opens GetThisMessageMap in the middle of its array; the entry macros supply the rows and
// END_MESSAGE_MAP must close it. ThisClass is the name AFX_HANDLER looks handlers up in, so
// entries compile just between the two macros. Being a member function, it can also take the
// address of protected handlers.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                     \
  const AFX_MSGMAP *theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const AFX_MSGMAP *theClass::GetThisMessageMap() {                                \
    typedef theClass ThisClass;                                                    \
    typedef baseClass TheBaseClass;                                                \
    static const AFX_MSGMAP_ENTRY _messageEntries[] = {
// The entry macros end in a comma, so the closing row fits after them and also makes a map without
// entries valid. Both the rows and messageMap are static, so the pointer returned stays good for
// the whole run.
#define END_MESSAGE_MAP()                                                                  \
  {0, 0, 0, 0, AfxSig_end, nullptr}                                                        \
  }                                                                                        \
  ;                                                                                        \
  static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
  return &messageMap;                                                                      \
  }

// A handler of any signature is stored as AFX_PMSG and turned back into its
// own type (nSig) before it is called.
template <class To, class From> To AfxPmsgCast(From f) {
  // Member pointers can differ in size with the class they point into. A mismatch would cut off
  // part of the pointer, so it stops the build instead.
  static_assert(sizeof(From) == sizeof(To));
  // The braces fill the first member, from; reading to gives the same bytes under the other type.
  // The result is fit for calling once it is back in its original type.
  union {
    From from;
    To to;
  } u{f};
  return u.to;
}
// The static_cast makes the compiler check that fn has the signature given by type, and picks the
// right one of several overloads. It does not compare type with the AfxSig value in the row, so
// those two must be kept in step by hand.
#define AFX_HANDLER(sig, type, fn) AfxPmsgCast<AFX_PMSG>(static_cast<type>(&ThisClass::fn))
// The handler name is fixed. If the class has no OnPaint of its own, the lookup finds the one
// inherited from a base, in the end CWnd's, which passes the message on.
#define ON_WM_PAINT() {WM_PAINT, 0, 0, 0, AfxSig_vv, AFX_HANDLER(vv, void (CWnd::*)(), OnPaint)},
#define ON_WM_DESTROY() {WM_DESTROY, 0, 0, 0, AfxSig_vv, AFX_HANDLER(vv, void (CWnd::*)(), OnDestroy)},
#define ON_WM_ERASEBKGND() {WM_ERASEBKGND, 0, 0, 0, AfxSig_bD, AFX_HANDLER(bD, BOOL (CWnd::*)(CDC *), OnEraseBkgnd)},
#define ON_WM_TIMER() {WM_TIMER, 0, 0, 0, AfxSig_vw, AFX_HANDLER(vw, void (CWnd::*)(UINT_PTR), OnTimer)},
#define ON_WM_SETCURSOR() \
  {WM_SETCURSOR, 0, 0, 0, AfxSig_bWww, AFX_HANDLER(bWww, BOOL (CWnd::*)(CWnd *, UINT, UINT), OnSetCursor)},
#define ON_WM_SHOWWINDOW() \
  {WM_SHOWWINDOW, 0, 0, 0, AfxSig_vbw, AFX_HANDLER(vbw, void (CWnd::*)(BOOL, UINT), OnShowWindow)},
#define ON_WM_SYSCOMMAND() \
  {WM_SYSCOMMAND, 0, 0, 0, AfxSig_vwl, AFX_HANDLER(vwl, void (CWnd::*)(UINT, LPARAM), OnSysCommand)},
#define ON_WM_QUERYDRAGICON() \
  {WM_QUERYDRAGICON, 0, 0, 0, AfxSig_hv, AFX_HANDLER(hv, HCURSOR (CWnd::*)(), OnQueryDragIcon)},
// One entry for every WM_CTLCOLOR* message; nCtlColor tells which (CTLCOLOR_*).
#define ON_WM_CTLCOLOR() \
  {WM_CTLCOLORMSGBOX, 0, 0, 0, AfxSig_hDWw, AFX_HANDLER(hDWw, HBRUSH (CWnd::*)(CDC *, CWnd *, UINT), OnCtlColor)},
#define ON_WM_MOUSEMOVE() \
  {WM_MOUSEMOVE, 0, 0, 0, AfxSig_vwp, AFX_HANDLER(vwp, void (CWnd::*)(UINT, CPoint), OnMouseMove)},
#define ON_WM_LBUTTONDOWN() \
  {WM_LBUTTONDOWN, 0, 0, 0, AfxSig_vwp, AFX_HANDLER(vwp, void (CWnd::*)(UINT, CPoint), OnLButtonDown)},
#define ON_WM_LBUTTONUP() \
  {WM_LBUTTONUP, 0, 0, 0, AfxSig_vwp, AFX_HANDLER(vwp, void (CWnd::*)(UINT, CPoint), OnLButtonUp)},
// The wheel distance is a signed short: one notch towards the user is -120, which would read as
// 65416 if taken as an unsigned 16-bit number.
#define ON_WM_MOUSEWHEEL() \
  {WM_MOUSEWHEEL, 0, 0, 0, AfxSig_bwsp, AFX_HANDLER(bwsp, BOOL (CWnd::*)(UINT, short, CPoint), OnMouseWheel)},
#define ON_WM_VSCROLL() \
  {WM_VSCROLL, 0, 0, 0, AfxSig_vwwW, AFX_HANDLER(vwwW, void (CWnd::*)(UINT, UINT, CScrollBar *), OnVScroll)},
// For messages without a macro of their own. The handler gets wParam and lParam undecoded and its
// LRESULT type leaves room for a full answer.
#define ON_MESSAGE(message, fn) \
  {UINT(message), 0, 0, 0, AfxSig_lwl, AFX_HANDLER(lwl, LRESULT (CWnd::*)(WPARAM, LPARAM), fn)},
// The handler takes no arguments, so one function used for several ids cannot tell from its call
// which control sent the notification.
#define ON_CONTROL(code, id, fn) {WM_COMMAND, UINT(code), UINT(id), UINT(id), AfxSig_vv, AFX_HANDLER(vv, void (CWnd::*)(), fn)},
// A menu command arrives with notification code 0, which is also the value of BN_CLICKED.
// ON_COMMAND(5, f) and ON_BN_CLICKED(5, f) therefore make the same row, and a button and a menu
// item with one id share a handler.
#define ON_COMMAND(id, fn) ON_CONTROL(0, id, fn)
#define ON_BN_CLICKED(id, fn) ON_CONTROL(BN_CLICKED, id, fn)
#define ON_CBN_SELENDOK(id, fn) ON_CONTROL(CBN_SELENDOK, id, fn)
#define ON_LBN_SELCHANGE(id, fn) ON_CONTROL(LBN_SELCHANGE, id, fn)

// nCtlColor of OnCtlColor.
#define CTLCOLOR_MSGBOX 0
// The values follow the order of the WM_CTLCOLOR* messages, so message minus WM_CTLCOLORMSGBOX
// gives nCtlColor: for WM_CTLCOLORSTATIC, 0x0138 - 0x0132 = 6, CTLCOLOR_STATIC.
#define CTLCOLOR_EDIT 1
#define CTLCOLOR_LISTBOX 2
#define CTLCOLOR_BTN 3
#define CTLCOLOR_DLG 4
#define CTLCOLOR_SCROLLBAR 5
#define CTLCOLOR_STATIC 6

// ---- drawing objects ------------------------------------------------------------
class CGdiObject : public CObject {
  DECLARE_DYNAMIC(CGdiObject)
public:
  // Null while the object holds nothing. It is public and the wrappers read it directly, so
  // assigning to it by hand bypasses Attach and DeleteObject.
  HGDIOBJ m_hObject = nullptr;
  CGdiObject() = default;
  // A copy would hold the same handle, and both destructors would then delete it.
  CGdiObject(const CGdiObject &) = delete;
  CGdiObject &operator=(const CGdiObject &) = delete;
  // The handle goes with the object, so a local pen or brush ends with its scope. GDI cannot
  // delete a pen or brush that is still selected into a device context: select the former one back
  // first.
  ~CGdiObject() override { DeleteObject(); }
  operator HGDIOBJ() const { return m_hObject; }
  HGDIOBJ GetSafeHandle() const { return m_hObject; }
  // The Create functions of the derived classes hand the GDI result straight to this, including
  // the null of a failed call, and return its answer as their own.
  BOOL Attach(HGDIOBJ h);
  HGDIOBJ Detach();
  BOOL DeleteObject();
  BOOL CreateStockObject(INT index);
  // Answers the number of bytes stored, 0 on failure. The size must suit the kind of object, as in
  // GetBitmap and GetLogFont.
  INT GetObject(INT size, LPVOID buffer) const { return ::GetObjectW(m_hObject, size, buffer); }
  // A temporary object for a handle the caller does not own (lives until the
  // handle is wrapped again or the program ends; never deletes the handle).
  static CGdiObject *FromHandle(HGDIOBJ h);
};

class CPen : public CGdiObject {
public:
  CPen() = default;
  // The answer of CreatePen is dropped here because a constructor returns nothing. Where failure
  // matters, construct empty and call CreatePen, or look at the handle afterwards.
  CPen(INT style, INT width, COLORREF color) { CreatePen(style, width, color); }
  // Gives the handle its specific type, so the object can be passed where the system wants an HPEN
  // and not just an HGDIOBJ.
  operator HPEN() const { return (HPEN)m_hObject; }
  BOOL CreatePen(INT style, INT width, COLORREF color) { return Attach(::CreatePen(style, width, color)); }
};

class CBitmap : public CGdiObject {
public:
  operator HBITMAP() const { return (HBITMAP)m_hObject; }
  // From the resource module.
  BOOL LoadBitmap(UINT id) { return LoadBitmap(MAKEINTRESOURCEW(id)); }
  BOOL LoadBitmap(LPCWSTR name);
  BOOL CreateCompatibleBitmap(CDC *dc, INT width, INT height);
  BOOL CreateBitmap(INT width, INT height, UINT planes, UINT bits, const void *data) {
    return Attach(::CreateBitmap(width, height, planes, bits, data));
  }
  INT GetBitmap(BITMAP *bm) const { return ::GetObjectW(m_hObject, sizeof(BITMAP), bm); }
  // The cast is unchecked: the caller must know that h is a bitmap. It relies on CBitmap adding no
  // data to CGdiObject; a field added here would be missing from an object created as a plain
  // CGdiObject. The same holds for the brush and font versions.
  static CBitmap *FromHandle(HBITMAP h) { return static_cast<CBitmap *>(CGdiObject::FromHandle(h)); }
};

class CBrush : public CGdiObject {
public:
  CBrush() = default;
  // Explicit, so a plain colour number passed where a brush is expected does not quietly create
  // one.
  explicit CBrush(COLORREF color) { CreateSolidBrush(color); }
  explicit CBrush(CBitmap *bitmap) { CreatePatternBrush(bitmap); }
  operator HBRUSH() const { return (HBRUSH)m_hObject; }
  BOOL CreateSolidBrush(COLORREF color) { return Attach(::CreateSolidBrush(color)); }
  // A null bitmap answers FALSE before its handle is read.
  BOOL CreatePatternBrush(CBitmap *bitmap) { return bitmap && Attach(::CreatePatternBrush((HBITMAP)bitmap->m_hObject)); }
  static CBrush *FromHandle(HBRUSH h) { return static_cast<CBrush *>(CGdiObject::FromHandle(h)); }
};

class CFont : public CGdiObject {
public:
  operator HFONT() const { return (HFONT)m_hObject; }
  BOOL CreateFontIndirect(const LOGFONTW *lf) { return Attach(::CreateFontIndirectW(lf)); }
  // A negative height asks for that character height, a positive one for the cell height, which
  // includes the internal leading, so the same number gives different sizes by sign.
  BOOL CreateFont(INT height, INT width, INT escapement, INT orientation, INT weight, BYTE italic, BYTE underline,
                  BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision, BYTE quality,
                  BYTE pitchAndFamily, LPCWSTR face) {
    return Attach(::CreateFontW(height, width, escapement, orientation, weight, italic, underline, strikeOut, charSet,
                                outPrecision, clipPrecision, quality, pitchAndFamily, face));
  }
  // Height in tenths of a point on the screen.
  BOOL CreatePointFont(INT pointSize, LPCWSTR face, CDC *dc = nullptr);
  INT GetLogFont(LOGFONTW *lf) const { return ::GetObjectW(m_hObject, sizeof(LOGFONTW), lf); }
  static CFont *FromHandle(HFONT h) { return static_cast<CFont *>(CGdiObject::FromHandle(h)); }
};

class CRgn : public CGdiObject {
public:
  operator HRGN() const { return (HRGN)m_hObject; }
  // The right and bottom edges lie outside the region: (0, 0, 10, 10) covers pixels 0 to 9 in both
  // directions.
  BOOL CreateRectRgn(INT l, INT t, INT r, INT b) { return Attach(::CreateRectRgn(l, t, r, b)); }
};

// ---- device contexts ----------------------------------------------------------
class CDC : public CObject {
  DECLARE_DYNAMIC(CDC)
public:
  // The inline calls below both draw and query through this handle, without checking it for null.
  HDC m_hDC = nullptr;
  HDC m_hAttribDC = nullptr;
  CDC() = default;
  // Two objects with one device context would both give it back at the end of their lives.
  CDC(const CDC &) = delete;
  CDC &operator=(const CDC &) = delete;
  ~CDC() override;
  operator HDC() const { return m_hDC; }
  HDC GetSafeHdc() const { return m_hDC; }
  BOOL Attach(HDC dc);
  HDC Detach();
  BOOL CreateCompatibleDC(CDC *dc);
  BOOL DeleteDC();
  static CDC *FromHandle(HDC dc);

  // SelectObject answers the object selected before, as a temporary wrapper.
  CPen *SelectObject(CPen *pen);
  CBrush *SelectObject(CBrush *brush);
  CFont *SelectObject(CFont *font);
  CBitmap *SelectObject(CBitmap *bitmap);
  // Chosen by the static type of the pointer. A CRgn * ends up here, as there is no overload for
  // regions.
  CGdiObject *SelectObject(CGdiObject *object);
  CGdiObject *SelectStockObject(INT index);

  BOOL BitBlt(INT x, INT y, INT w, INT h, CDC *src, INT xSrc, INT ySrc, DWORD rop);
  BOOL StretchBlt(INT x, INT y, INT w, INT h, CDC *src, INT xSrc, INT ySrc, INT wSrc, INT hSrc, DWORD rop);
  // Fills with a colour through the background colour, which it leaves set.
  void FillSolidRect(LPCRECT r, COLORREF color);
  void FillSolidRect(INT x, INT y, INT cx, INT cy, COLORREF color);
  // A null brush object is passed on as a null handle instead of being dereferenced. The right and
  // bottom edges of r are not painted.
  void FillRect(LPCRECT r, CBrush *brush) { ::FillRect(m_hDC, r, brush ? (HBRUSH)brush->m_hObject : nullptr); }
  // Draws the border with the brush, one logical unit wide; the selected pen plays no part.
  void FrameRect(LPCRECT r, CBrush *brush) { ::FrameRect(m_hDC, r, brush ? (HBRUSH)brush->m_hObject : nullptr); }
  void Draw3dRect(LPCRECT r, COLORREF topLeft, COLORREF bottomRight);
  // Takes edges, not a size, and leaves out the right and bottom ones: (10, 10, 30, 20) gives a
  // box 20 wide and 10 high with the usual thin pen. It draws with the selected pen and fills with
  // the selected brush.
  BOOL Rectangle(INT l, INT t, INT r, INT b) { return ::Rectangle(m_hDC, l, t, r, b); }
  BOOL Rectangle(LPCRECT r) { return ::Rectangle(m_hDC, r->left, r->top, r->right, r->bottom); }
  CPoint MoveTo(INT x, INT y);
  // The end point itself is not drawn: from (0, 0), LineTo(5, 0) sets pixels 0 to 4. The current
  // position still moves to the end point.
  BOOL LineTo(INT x, INT y) { return ::LineTo(m_hDC, x, y); }
  // A count of -1 means the text ends at its null character. With DT_CALCRECT nothing is drawn and
  // r is changed to the size needed, so pass a copy if the original is used later.
  INT DrawText(LPCWSTR text, INT count, LPRECT r, UINT format) { return ::DrawTextW(m_hDC, text, count, r, format); }
  INT DrawText(const CString &text, LPRECT r, UINT format) { return DrawText(text, text.GetLength(), r, format); }
  // count has to be the real length; the -1 that DrawText accepts is not meant for this call.
  BOOL TextOut(INT x, INT y, LPCWSTR text, INT count) { return ::TextOutW(m_hDC, x, y, text, count); }
  BOOL TextOut(INT x, INT y, const CString &text) { return TextOut(x, y, text, text.GetLength()); }
  CSize GetTextExtent(LPCWSTR text, INT count) const;
  CSize GetTextExtent(const CString &text) const { return GetTextExtent(text, text.GetLength()); }
  BOOL GetTextMetrics(LPTEXTMETRICW tm) const { return ::GetTextMetricsW(m_hDC, tm); }
  // Answers the former colour, to be set back after drawing, or CLR_INVALID on failure. SetBkColor
  // works the same way.
  COLORREF SetTextColor(COLORREF c) { return ::SetTextColor(m_hDC, c); }
  COLORREF GetTextColor() const { return ::GetTextColor(m_hDC); }
  COLORREF SetBkColor(COLORREF c) { return ::SetBkColor(m_hDC, c); }
  COLORREF GetBkColor() const { return ::GetBkColor(m_hDC); }
  // TRANSPARENT leaves what is behind the text visible; OPAQUE fills its cells with the background
  // colour first.
  INT SetBkMode(INT mode) { return ::SetBkMode(m_hDC, mode); }
  INT GetBkMode() const { return ::GetBkMode(m_hDC); }
  INT GetDeviceCaps(INT index) const { return ::GetDeviceCaps(m_hDC, index); }
  // Answers the kind of region, not a BOOL: NULLREGION means that nothing is visible, so drawing
  // can be skipped.
  INT GetClipBox(LPRECT r) const { return ::GetClipBox(m_hDC, r); }
  CPoint SetWindowOrg(INT x, INT y);
  CPoint SetWindowOrg(POINT p) { return SetWindowOrg(p.x, p.y); }
  COLORREF GetPixel(INT x, INT y) const { return ::GetPixel(m_hDC, x, y); }
  // Answers the level saved, 0 on failure. Keep it for RestoreDC.
  INT SaveDC() { return ::SaveDC(m_hDC); }
  // Restoring a level drops the ones saved after it: with levels 1 and 2 saved, RestoreDC(1)
  // discards both. A negative number counts back from the current state, so -1 undoes the latest
  // SaveDC.
  BOOL RestoreDC(INT saved) { return ::RestoreDC(m_hDC, saved); }
  BOOL DrawIcon(INT x, INT y, HICON icon) { return ::DrawIcon(m_hDC, x, y, icon); }
};

class CPaintDC : public CDC {
public:
  explicit CPaintDC(CWnd *wnd);
  ~CPaintDC() override;
  // BeginPaint fills this structure and EndPaint needs it again, so it lives as long as the
  // object. Its rcPaint is the area to be redrawn.
  PAINTSTRUCT m_ps{};

protected:
  HWND m_hWnd;
};

class CClientDC : public CDC {
public:
  explicit CClientDC(CWnd *wnd);
  ~CClientDC() override;

protected:
  // Releasing a window's device context takes the window as well as the context. A plain handle is
  // kept, so this field does not depend on the CWnd object staying alive.
  HWND m_hWnd;
};

class CWindowDC : public CDC {
public:
  explicit CWindowDC(CWnd *wnd);
  ~CWindowDC() override;

protected:
  HWND m_hWnd;
};

// Has no destructor of its own, so dropping the object leaves the menu behind m_hMenu in place.
class CMenu : public CObject {
public:
  HMENU m_hMenu = nullptr;
  operator HMENU() const { return m_hMenu; }
  // With the defaults, AppendMenu(MF_SEPARATOR) is enough for a separator, which uses neither id
  // nor text.
  BOOL AppendMenu(UINT flags, UINT_PTR id = 0, LPCWSTR item = nullptr) { return ::AppendMenuW(m_hMenu, flags, id, item); }
  // flags decides how position is read: a command id with MF_BYCOMMAND, an index from 0 with
  // MF_BYPOSITION. Deleting by index moves the later items down by one, so delete several from the
  // end.
  BOOL DeleteMenu(UINT position, UINT flags) { return ::DeleteMenu(m_hMenu, position, flags); }
  static CMenu *FromHandle(HMENU h);
};

// ---- command targets and windows ---------------------------------------------
class CCmdTarget : public CObject {
  DECLARE_DYNAMIC(CCmdTarget)
};

class CWnd : public CCmdTarget {
  DECLARE_DYNAMIC(CWnd)
public:
  // Null until a window is created or attached. The inline calls below pass it on unchecked, and
  // null has a meaning of its own for some of them: InvalidateRect then redraws all windows, and
  // PostMessage posts to the calling thread's queue.
  HWND m_hWnd = nullptr;
  CWnd() = default;
  // A copy would claim the same window, and the first destructor to run would destroy it for both.
  CWnd(const CWnd &) = delete;
  CWnd &operator=(const CWnd &) = delete;
  // Destroys a window still attached.
  ~CWnd() override;
  operator HWND() const { return m_hWnd; }
  HWND GetSafeHwnd() const { return m_hWnd; }

  // Handle map: the object attached to a window (FromHandlePermanent), or a
  // temporary one for a window no object owns (FromHandle; null for null).
  static CWnd *FromHandle(HWND h);
  static CWnd *FromHandlePermanent(HWND h);
  BOOL Attach(HWND h);
  // Call this before the object ends if the window should live on, because the destructor destroys
  // what is still attached.
  HWND Detach();
  // Routes a window's messages through this object's message map; its own
  // procedure handles what the map does not.
  BOOL SubclassWindow(HWND h);
  BOOL SubclassDlgItem(UINT id, CWnd *parent);
  HWND UnsubclassWindow();

  virtual BOOL Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT &rect, CWnd *parent, UINT id,
                      LPVOID param = nullptr);
  // For a child window, idOrMenu carries the control id cast to HMENU; for other windows it is a
  // menu handle.
  virtual BOOL CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, INT x, INT y, INT cx,
                        INT cy, HWND parent, HMENU idOrMenu, LPVOID param = nullptr);
  BOOL CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT &rect, CWnd *parent,
                UINT id, LPVOID param = nullptr);
  virtual BOOL DestroyWindow();

  // Message handling.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT *result);
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  // A control's own answer to a message its parent got about it
  // (WM_DRAWITEM, WM_MEASUREITEM): TRUE when handled.
  virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT *result);
  virtual BOOL PreTranslateMessage(MSG *msg);
  virtual void PreSubclassWindow();
  virtual void PostNcDestroy();
  // The current message to the window's own procedure.
  LRESULT Default();
  // PreTranslateMessage of the window of msg and its parents up to the
  // top-level window that holds it: TRUE when one of them took it.
  static BOOL WalkPreTranslateTree(HWND stop, MSG *msg);

  // Window calls.
  DWORD GetStyle() const { return DWORD(::GetWindowLongW(m_hWnd, GWL_STYLE)); }
  DWORD GetExStyle() const { return DWORD(::GetWindowLongW(m_hWnd, GWL_EXSTYLE)); }
  BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
  BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT flags = 0);
  BOOL SetWindowPos(const CWnd *after, INT x, INT y, INT cx, INT cy, UINT flags);
  void MoveWindow(INT x, INT y, INT w, INT h, BOOL repaint = TRUE) { ::MoveWindow(m_hWnd, x, y, w, h, repaint); }
  void MoveWindow(LPCRECT r, BOOL repaint = TRUE) {
    // Turns edges into a size: {10, 20, 110, 70} becomes position (10, 20), width 100 and height
    // 50.
    MoveWindow(r->left, r->top, r->right - r->left, r->bottom - r->top, repaint);
  }
  // Centres on the owner (else the parent, else the screen's work area).
  void CenterWindow(CWnd *alternateOwner = nullptr);
  // The answer tells whether the window was visible before, not whether the call succeeded.
  BOOL ShowWindow(INT cmd) { return ::ShowWindow(m_hWnd, cmd); }
  BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
  // The answer is nonzero when the window was disabled before the call, so it is no sign of
  // success.
  BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
  BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
  BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
  CWnd *SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
  // The focus window belongs to the calling thread's queue; the result is null when the focus is
  // in another program.
  static CWnd *GetFocus() { return FromHandle(::GetFocus()); }
  BOOL SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }
  void BringWindowToTop() { ::BringWindowToTop(m_hWnd); }
  void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
  void InvalidateRect(LPCRECT r, BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, r, erase); }
  // Sends WM_PAINT at once, past the message queue, and does nothing when no part of the window is
  // invalid.
  void UpdateWindow() { ::UpdateWindow(m_hWnd); }
  BOOL RedrawWindow(LPCRECT r = nullptr, CRgn *rgn = nullptr,
                    UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE) {
    // When a region is given the system ignores r. The default flags erase and repaint before the
    // call returns.
    return ::RedrawWindow(m_hWnd, r, rgn ? (HRGN)rgn->m_hObject : nullptr, flags);
  }
  // Without proc the ticks arrive as WM_TIMER, for ON_WM_TIMER. Setting an id already in use on
  // this window replaces that timer rather than adding one.
  UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc = nullptr) { return ::SetTimer(m_hWnd, id, elapse, proc); }
  // WM_TIMER messages already in the queue are not removed, so a handler may still run once after
  // this.
  BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
  void SetWindowText(LPCWSTR s) { ::SetWindowTextW(m_hWnd, s); }
  // max counts the terminating null: with max 4, "Hello" is cut to "Hel" and the answer is 3.
  INT GetWindowText(LPWSTR buf, INT max) const { return ::GetWindowTextW(m_hWnd, buf, max); }
  void GetWindowText(CString &s) const;
  // May be larger than the real length, so use it to size a buffer and take the exact count from
  // GetWindowText.
  INT GetWindowTextLength() const { return ::GetWindowTextLengthW(m_hWnd); }
  // The control keeps using the handle without owning it, so the font must outlive the control or
  // be replaced first. A null font selects the system font.
  void SetFont(CFont *font, BOOL redraw = TRUE) {
    SendMessage(WM_SETFONT, (WPARAM)(font ? font->m_hObject : nullptr), redraw);
  }
  CFont *GetFont() const;
  // Answers the former icon. The window does not take over the new one, so it must stay valid
  // while in use.
  HICON SetIcon(HICON icon, BOOL big) { return (HICON)SendMessage(WM_SETICON, big ? ICON_BIG : ICON_SMALL, (LPARAM)icon); }
  // With revert TRUE the system discards the window's changed menu and answers null, so use FALSE
  // to get a menu to edit.
  CMenu *GetSystemMenu(BOOL revert) const { return CMenu::FromHandle(::GetSystemMenu(m_hWnd, revert)); }
  // Null when there is no such control. For a control without an object of its own the result is a
  // temporary wrapper, so fetch it again rather than storing the pointer.
  CWnd *GetDlgItem(INT id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }
  INT GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
  void SetDlgItemText(INT id, LPCWSTR s) { ::SetDlgItemTextW(m_hWnd, id, s); }
  INT GetDlgItemText(INT id, CString &s) const;
  void CheckDlgButton(INT id, UINT check) { ::CheckDlgButton(m_hWnd, id, check); }
  // Can also answer BST_INDETERMINATE (2) for a three-state box, so compare with BST_CHECKED
  // rather than testing for nonzero.
  UINT IsDlgButtonChecked(INT id) const { return ::IsDlgButtonChecked(m_hWnd, id); }
  // For a top-level window with an owner this gives the owner, not null.
  CWnd *GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
  CWnd *GetOwner() const { return FromHandle(::GetWindow(m_hWnd, GW_OWNER)); }
  // Follows parents but not owners: from a control in an owned dialog it stops at the dialog.
  CWnd *GetTopLevelParent() const { return FromHandle(::GetAncestor(m_hWnd, GA_ROOT)); }
  // left and top come back as 0, so right and bottom are the width and height.
  void GetClientRect(LPRECT r) const { ::GetClientRect(m_hWnd, r); }
  void GetWindowRect(LPRECT r) const { ::GetWindowRect(m_hWnd, r); }
  void ScreenToClient(LPPOINT p) const { ::ScreenToClient(m_hWnd, p); }
  // A RECT is laid out as two points, hence the count of 2. Mapping both in one call also keeps
  // left and right in order for windows with a mirrored layout.
  void ScreenToClient(LPRECT r) const { ::MapWindowPoints(nullptr, m_hWnd, (LPPOINT)r, 2); }
  void ClientToScreen(LPPOINT p) const { ::ClientToScreen(m_hWnd, p); }
  void ClientToScreen(LPRECT r) const { ::MapWindowPoints(m_hWnd, nullptr, (LPPOINT)r, 2); }
  // Returns after the receiver has handled the message, so pointers to local data may be passed.
  LRESULT SendMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0) const { return ::SendMessageW(m_hWnd, msg, wp, lp); }
  // Returns at once. Data that the parameters point to must still exist when the message is
  // handled later.
  BOOL PostMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0) const { return ::PostMessageW(m_hWnd, msg, wp, lp); }
  CDC *GetDC();
  INT ReleaseDC(CDC *dc);
  CWnd *SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }
  static CWnd *GetCapture() { return FromHandle(::GetCapture()); }
  INT MessageBox(LPCWSTR text, LPCWSTR caption = nullptr, UINT type = MB_OK) {
    return ::MessageBoxW(m_hWnd, text, caption, type);
  }

protected:
  // Virtual, so a search starts with the rows of the object's real class. Written out by hand
  // because DECLARE_MESSAGE_MAP adds override, and there is nothing to override in the base of
  // CWnd.
  virtual const AFX_MSGMAP *GetMessageMap() const;
  // The map of exactly this class, which a derived class's map names as its base.
  static const AFX_MSGMAP *GetThisMessageMap();

  // Default handlers: each passes the message to the window's own procedure.
  void OnPaint() { Default(); }
  void OnDestroy() { Default(); }
  // The arguments are unnamed because Default works on the current message. An override that
  // changes its arguments before calling this one does not change what the window's own procedure
  // sees.
  BOOL OnEraseBkgnd(CDC *) { return BOOL(Default()); }
  // The handlers here are not virtual: a derived class's own OnTimer gets messages through an
  // ON_WM_TIMER row in its map, not by having the same name.
  void OnTimer(UINT_PTR) { Default(); }
  BOOL OnSetCursor(CWnd *, UINT, UINT) { return BOOL(Default()); }
  void OnShowWindow(BOOL, UINT) { Default(); }
  void OnSysCommand(UINT, LPARAM) { Default(); }
  HCURSOR OnQueryDragIcon() { return (HCURSOR)Default(); }
  // The control paints its background with the brush returned and does not delete it, so an
  // override must return one that outlives the call, such as a member.
  HBRUSH OnCtlColor(CDC *, CWnd *, UINT) { return (HBRUSH)Default(); }
  void OnMouseMove(UINT, CPoint) { Default(); }
  void OnLButtonDown(UINT, CPoint) { Default(); }
  void OnLButtonUp(UINT, CPoint) { Default(); }
  BOOL OnMouseWheel(UINT, short, CPoint) { return BOOL(Default()); }
  void OnVScroll(UINT, UINT, CScrollBar *) { Default(); }

  WNDPROC m_pfnSuper = nullptr;  // the window's own procedure

  // Lets the window procedure, a free function, use the protected members.
  friend LRESULT CALLBACK AfxWndProc(HWND, UINT, WPARAM, LPARAM);
};

// Adds nothing to CWnd; it gives OnVScroll a distinct type for its control argument.
class CScrollBar : public CWnd {};

// Window procedure of the class library: routes to the attached object.
LRESULT CALLBACK AfxWndProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
// A window class of its own name for the styles, cursor, background and
// icon given, with the class library's procedure (registered once).
LPCWSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor = nullptr, HBRUSH background = nullptr,
                            HICON icon = nullptr);

// ---- dialogs ------------------------------------------------------------------------
class CDataExchange {
public:
  CDataExchange(CWnd *dlg, BOOL save) : m_bSaveAndValidate(save), m_pDlgWnd(dlg) {}
  // FALSE means members to controls, so one DoDataExchange body serves both directions.
  BOOL m_bSaveAndValidate;  // TRUE: controls to members
  CWnd *m_pDlgWnd;
  HWND PrepareCtrl(INT id);
  HWND PrepareEditCtrl(INT id) { return PrepareCtrl(id); }
};

// value is a reference because the same call either fills it or reads it, as dx directs.
void DDX_Text(CDataExchange *dx, INT id, CString &value);
void DDX_Text(CDataExchange *dx, INT id, INT &value);
// An INT rather than a BOOL leaves room for the third state of a check box.
void DDX_Check(CDataExchange *dx, INT id, INT &value);
void DDX_Control(CDataExchange *dx, INT id, CWnd &control);

class CDialog : public CWnd {
  DECLARE_DYNAMIC(CDialog)
public:
  CDialog() = default;
  explicit CDialog(UINT templateId, CWnd *parent = nullptr);
  explicit CDialog(LPCWSTR templateName, CWnd *parent = nullptr);
  // Modal run from the template in the resource module: the answer of
  // EndDialog, -1 when the dialog could not be made.
  virtual INT_PTR DoModal();
  // Modeless (a child when the template says so).
  using CWnd::Create;
  // Declaring Create in this class would hide the versions of CWnd, which the using line above
  // brings back.
  BOOL Create(UINT templateId, CWnd *parent = nullptr);
  BOOL Create(LPCWSTR templateName, CWnd *parent = nullptr);
  // Meant for a modal dialog. The system closes it after the current handler returns, so code
  // after this call still runs. A result of -1 cannot be told from DoModal's failure answer.
  void EndDialog(INT result) { ::EndDialog(m_hWnd, result); }
  BOOL UpdateData(BOOL save = TRUE);
  virtual BOOL OnInitDialog();
  // A null control takes the keyboard focus away from the window that has it.
  void GotoDlgCtrl(CWnd *ctl) { ::SetFocus(ctl ? ctl->m_hWnd : nullptr); }

  BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT *result) override;

protected:
  virtual void OnOK();
  virtual void OnCancel();
  // Empty, so a dialog without bound members need not override it. An override runs for loading
  // and for saving; steps meant for one direction must test m_bSaveAndValidate.
  virtual void DoDataExchange(CDataExchange *) {}
  // Public in CWnd but protected here, so outside code reaches it through a CWnd pointer.
  BOOL PreTranslateMessage(MSG *msg) override;

  // A resource name may be an integer id packed into the pointer, so test it with IS_INTRESOURCE
  // before reading it as text.
  LPCWSTR m_lpszTemplateName = nullptr;
  UINT m_nIDHelp = 0;
  CWnd *m_pParentWnd = nullptr;

  DECLARE_MESSAGE_MAP()

private:
  HWND OwnerWindow() const;
};

// ---- controls ----------------------------------------------------------------------
// Owner-drawn controls draw through DrawItem (and size items through
// MeasureItem) when their parent gets the message about them.
class CButton : public CWnd {
  DECLARE_DYNAMIC(CButton)
public:
  using CWnd::Create;
  BOOL Create(LPCWSTR caption, DWORD style, const RECT &rect, CWnd *parent, UINT id) {
    // The qualified call goes straight to CWnd's version, so an override of that Create in a
    // derived class is not used. The other controls do the same.
    return CWnd::Create(TEXT("BUTTON"), caption, style, rect, parent, id);
  }
  // A mix of bits, to be tested with masks: a checked button with the focus gives BST_CHECKED +
  // BST_FOCUS = 1 + 8 = 9.
  UINT GetState() const { return UINT(SendMessage(BM_GETSTATE)); }
  // Changes the pressed look without clicking, so the parent gets no BN_CLICKED.
  void SetState(BOOL highlight) { SendMessage(BM_SETSTATE, highlight); }
  INT GetCheck() const { return INT(SendMessage(BM_GETCHECK)); }
  void SetCheck(INT check) { SendMessage(BM_SETCHECK, WPARAM(check)); }
  // The low 16 bits hold the button's own styles and the high ones the WS_ styles: 0x5001000B
  // gives 0x000B, BS_OWNERDRAW.
  UINT GetButtonStyle() const { return UINT(GetStyle() & 0xFFFF); }
  void SetButtonStyle(UINT style, BOOL redraw = TRUE) { SendMessage(BM_SETSTYLE, style, redraw); }
  // Answers the former bitmap. The button does not own the new one, so the caller keeps it alive
  // and deletes it after use.
  HBITMAP SetBitmap(HBITMAP bitmap) { return (HBITMAP)SendMessage(BM_SETIMAGE, IMAGE_BITMAP, (LPARAM)bitmap); }
  virtual void DrawItem(LPDRAWITEMSTRUCT) {}
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT *result) override;
};

class CStatic : public CWnd {
  DECLARE_DYNAMIC(CStatic)
public:
  using CWnd::Create;
  // Controls made with the default id share it, so GetDlgItem cannot tell them apart; give an id
  // to one that must be found later.
  BOOL Create(LPCWSTR text, DWORD style, const RECT &rect, CWnd *parent, UINT id = 0xFFFF) {
    return CWnd::Create(TEXT("STATIC"), text, style, rect, parent, id);
  }
  HBITMAP SetBitmap(HBITMAP bitmap) { return (HBITMAP)SendMessage(STM_SETIMAGE, IMAGE_BITMAP, (LPARAM)bitmap); }
  HBITMAP GetBitmap() const { return (HBITMAP)SendMessage(STM_GETIMAGE, IMAGE_BITMAP); }
  // Hides CWnd::SetIcon, which sets a window's title icon with another message; this one sets the
  // picture shown in the control.
  HICON SetIcon(HICON icon) { return (HICON)SendMessage(STM_SETICON, (WPARAM)icon); }
  virtual void DrawItem(LPDRAWITEMSTRUCT) {}
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT *result) override;
};

class CEdit : public CWnd {
  DECLARE_DYNAMIC(CEdit)
public:
  // The message wants characters in wParam and lines in lParam, the reverse of the argument order
  // here. Both are relative, and a negative number of lines scrolls up.
  void LineScroll(INT lines, INT chars = 0) { SendMessage(EM_LINESCROLL, WPARAM(chars), LPARAM(lines)); }
  // Counts lines as displayed, including wrapped ones, and is at least 1 even for empty text.
  INT GetLineCount() const { return INT(SendMessage(EM_GETLINECOUNT)); }
  INT GetFirstVisibleLine() const { return INT(SendMessage(EM_GETFIRSTVISIBLELINE)); }
  // (0, -1) selects the whole text and a start of -1 removes the selection.
  void SetSel(INT start, INT end, BOOL noScroll = FALSE) {
    SendMessage(EM_SETSEL, WPARAM(start), LPARAM(end));
    // Selecting does not scroll by itself; without this message the caret may stay out of view.
    if (!noScroll) SendMessage(EM_SCROLLCARET);
  }
  void SetReadOnly(BOOL readOnly = TRUE) { SendMessage(EM_SETREADONLY, readOnly); }
  // Limits what the user can enter, not what SetWindowText stores. 0 stands for the control's
  // largest limit.
  void LimitText(INT chars = 0) { SendMessage(EM_LIMITTEXT, WPARAM(chars)); }
};

class CListBox : public CWnd {
  DECLARE_DYNAMIC(CListBox)
public:
  using CWnd::Create;
  BOOL Create(DWORD style, const RECT &rect, CWnd *parent, UINT id) {
    return CWnd::Create(TEXT("LISTBOX"), nullptr, style, rect, parent, id);
  }
  // Answers the new index, or a negative LB_ERR or LB_ERRSPACE. In a sorted list the item may land
  // anywhere, so use this index for SetItemData rather than the count.
  INT AddString(LPCWSTR s) { return INT(SendMessage(LB_ADDSTRING, 0, (LPARAM)s)); }
  // Index -1 appends. The item goes where told even in a sorted list.
  INT InsertString(INT index, LPCWSTR s) { return INT(SendMessage(LB_INSERTSTRING, WPARAM(index), (LPARAM)s)); }
  // Answers how many items remain. Later items move down by one, so delete several from the
  // highest index down.
  INT DeleteString(UINT index) { return INT(SendMessage(LB_DELETESTRING, index)); }
  void ResetContent() { SendMessage(LB_RESETCONTENT); }
  INT GetCount() const { return INT(SendMessage(LB_GETCOUNT)); }
  INT GetCurSel() const { return INT(SendMessage(LB_GETCURSEL)); }
  // -1 clears the selection, and the answer is then LB_ERR although nothing failed. The parent
  // gets no LBN_SELCHANGE for a change made this way.
  INT SetCurSel(INT index) { return INT(SendMessage(LB_SETCURSEL, WPARAM(index))); }
  INT GetTopIndex() const { return INT(SendMessage(LB_GETTOPINDEX)); }
  INT SetTopIndex(INT index) { return INT(SendMessage(LB_SETTOPINDEX, WPARAM(index))); }
  // A failure answers LB_ERR (-1), which looks the same as a stored value of -1.
  DWORD_PTR GetItemData(INT index) const { return DWORD_PTR(SendMessage(LB_GETITEMDATA, WPARAM(index))); }
  INT SetItemData(INT index, DWORD_PTR data) { return INT(SendMessage(LB_SETITEMDATA, WPARAM(index), LPARAM(data))); }
  INT GetItemRect(INT index, LPRECT r) const { return INT(SendMessage(LB_GETITEMRECT, WPARAM(index), (LPARAM)r)); }
  INT GetItemHeight(INT index) const { return INT(SendMessage(LB_GETITEMHEIGHT, WPARAM(index))); }
  INT SetItemHeight(INT index, UINT height) {
    // The height travels in the low word. The index counts for lists with variable item heights;
    // for others it must be 0.
    return INT(SendMessage(LB_SETITEMHEIGHT, WPARAM(index), MAKELPARAM(height, 0)));
  }
  INT GetTextLen(INT index) const { return INT(SendMessage(LB_GETTEXTLEN, WPARAM(index))); }
  // The message carries no buffer size, so buf must hold GetTextLen(index) + 1 characters: 4 for
  // "abc".
  INT GetText(INT index, LPWSTR buf) const { return INT(SendMessage(LB_GETTEXT, WPARAM(index), (LPARAM)buf)); }
  void GetText(INT index, CString &s) const;
  // The nearest item to a client point; outside is TRUE when the point is
  // outside the client area or below the last item.
  UINT ItemFromPoint(CPoint pt, BOOL &outside) const;
  // itemID is -1 when an empty list is drawn for its focus, so test it before asking for the
  // item's text or data.
  virtual void DrawItem(LPDRAWITEMSTRUCT) {}
  // For fixed item heights the parent gets WM_MEASUREITEM while the list is being created, before
  // a later SubclassWindow can route it here. Such a list can be sized with SetItemHeight.
  virtual void MeasureItem(LPMEASUREITEMSTRUCT) {}
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT *result) override;
};

class CComboBox : public CWnd {
  DECLARE_DYNAMIC(CComboBox)
public:
  INT AddString(LPCWSTR s) { return INT(SendMessage(CB_ADDSTRING, 0, (LPARAM)s)); }
  INT InsertString(INT index, LPCWSTR s) { return INT(SendMessage(CB_INSERTSTRING, WPARAM(index), (LPARAM)s)); }
  INT DeleteString(UINT index) { return INT(SendMessage(CB_DELETESTRING, index)); }
  void ResetContent() { SendMessage(CB_RESETCONTENT); }
  INT GetCount() const { return INT(SendMessage(CB_GETCOUNT)); }
  // -1 when nothing is selected, which includes text the user typed into the edit part.
  INT GetCurSel() const { return INT(SendMessage(CB_GETCURSEL)); }
  INT SetCurSel(INT index) { return INT(SendMessage(CB_SETCURSEL, WPARAM(index))); }
  DWORD_PTR GetItemData(INT index) const { return DWORD_PTR(SendMessage(CB_GETITEMDATA, WPARAM(index))); }
  INT SetItemData(INT index, DWORD_PTR data) { return INT(SendMessage(CB_SETITEMDATA, WPARAM(index), LPARAM(data))); }
  void GetLBText(INT index, CString &s) const;
  // itemID is -1 when the box has no item to show, so check it before reading item data.
  virtual void DrawItem(LPDRAWITEMSTRUCT) {}
  virtual void MeasureItem(LPMEASUREITEMSTRUCT) {}
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT *result) override;
};

// ---- the application ---------------------------------------------------------------
class CCommandLineInfo : public CObject {
public:
  // Starts at FileNew, so that is the command unless something changes it while arguments are
  // parsed.
  enum { FileNew, FileOpen, FilePrint, FilePrintTo, FileDDE, AppUnregister, FileNothing = -1 } m_nShellCommand = FileNew;
  BOOL m_bShowSplash = TRUE;
  CString m_strFileName;
  // One argument: a switch ("/" or "-" first) arrives without that character
  // and flagged; last is TRUE for the last argument.
  virtual void ParseParam(LPCWSTR param, BOOL flag, BOOL last);
};

class CWinThread : public CCmdTarget {
public:
  CWnd *m_pMainWnd = nullptr;
  // An application must override this and answer TRUE, or its message loop is not started.
  virtual BOOL InitInstance() { return FALSE; }
  virtual INT ExitInstance() { return 0; }
  virtual INT Run();
  virtual BOOL PreTranslateMessage(MSG *msg);
};

class CWinApp : public CWinThread {
public:
  explicit CWinApp(LPCWSTR appName = nullptr);
  ~CWinApp() override;

  LPCWSTR m_pszAppName = nullptr;
  // The INI file of the profile functions; owned by the application and
  // freed with free(): replace it with a copy from _tcsdup.
  LPCWSTR m_pszProfileName = nullptr;
  LPCWSTR m_pszExeName = nullptr;
  HINSTANCE m_hInstance = nullptr;
  LPWSTR m_lpCmdLine = nullptr;
  INT m_nCmdShow = SW_SHOWNORMAL;

  CString GetProfileString(LPCWSTR section, LPCWSTR entry, LPCWSTR defaultValue = nullptr);
  // Unsigned, so a default of -1 comes back as 4294967295; cast the answer to INT before
  // comparing.
  UINT GetProfileInt(LPCWSTR section, LPCWSTR entry, INT defaultValue);
  BOOL WriteProfileString(LPCWSTR section, LPCWSTR entry, LPCWSTR value);
  // Splits m_lpCmdLine as the C runtime does and hands each argument to info.
  void ParseCommandLine(CCommandLineInfo &info);
  // The id is packed into the pointer itself (128 becomes the pointer value 128), so both forms
  // share one lookup by name.
  HCURSOR LoadCursor(UINT id) const { return LoadCursor(MAKEINTRESOURCEW(id)); }
  HCURSOR LoadCursor(LPCWSTR name) const;
  // A null instance selects the system's own cursors, such as IDC_WAIT. They are shared and must
  // not be destroyed.
  HCURSOR LoadStandardCursor(LPCWSTR name) const { return ::LoadCursorW(nullptr, name); }
  HICON LoadIcon(UINT id) const { return LoadIcon(MAKEINTRESOURCEW(id)); }
  HICON LoadIcon(LPCWSTR name) const;
  HICON LoadStandardIcon(LPCWSTR name) const { return ::LoadIconW(nullptr, name); }
  // Like the next call, changes nothing; the TRUE lets start-up code that tests the answer carry
  // on.
  BOOL Enable3dControlsStatic() { return TRUE; }
  BOOL Enable3dControls() { return TRUE; }
};

CWinApp *AfxGetApp();
CWnd *AfxGetMainWnd();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
// Bitmaps and dialog templates come from the resource module, so set this before loading them.
void AfxSetResourceHandle(HINSTANCE resources);
void AfxEnableControlContainer();
INT AfxMessageBox(LPCWSTR text, UINT type = MB_OK, UINT helpId = 0);
// Takes the id of a text instead of the text. A literal 0 as first argument fits both overloads
// equally and does not compile; write UINT(0) or a typed null pointer.
INT AfxMessageBox(UINT textId, UINT type = MB_OK, UINT helpId = UINT(-1));
// The program entry: runs the one application object (InitInstance, then
// Run when it answered TRUE, ExitInstance) with the command line after the
// program name.
INT AfxWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR cmdLine, INT cmdShow);
// The arguments of a whole command line after the program's name (quoted,
// possibly empty, or up to the first blank), as a program's start-up code
// hands them to its entry.
LPWSTR AfxSkipProgramName(LPWSTR commandLine);

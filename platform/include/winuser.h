// Windows user interface: window classes and windows, messages and queues,
// painting, dialogs from templates, the standard controls, message boxes,
// help and shell calls.
#pragma once
#include "wintypes.h"
#include "wingdi.h"
#include <stddef.h>

typedef LRESULT(CALLBACK *WNDPROC)(HWND, UINT, WPARAM, LPARAM);
// Returns whether the message was handled, not its result. The result goes through DWLP_MSGRESULT,
// except for a few messages such as WM_CTLCOLORDLG, whose brush is returned directly.
typedef INT_PTR(CALLBACK *DLGPROC)(HWND, UINT, WPARAM, LPARAM);
// Receives the window, WM_TIMER, the timer id and the tick count, in that order.
typedef void(CALLBACK *TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);
// Returning FALSE stops the enumeration, so a callback that forgets to return TRUE sees one window
// only.
typedef BOOL(CALLBACK *WNDENUMPROC)(HWND, LPARAM);

// Describes a class for RegisterClassW. Four bytes of padding follow style, because the procedure
// pointer must start at offset 8.
typedef struct tagWNDCLASSW {
  UINT style;
  WNDPROC lpfnWndProc;
  INT cbClsExtra;
  // Extra bytes kept for each window, reached through GetWindowLongPtrW with offsets from 0. A
  // class that uses DefDlgProcW needs at least DLGWINDOWEXTRA here.
  INT cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  // Either a brush or a system colour index plus one cast to HBRUSH; the plus one keeps colour 0
  // apart from null. With null, the window must paint its own background.
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
} WNDCLASSW, *PWNDCLASSW, *LPWNDCLASSW;

// cbSize must hold sizeof the structure. It takes the four bytes that are padding in WNDCLASSW, so
// lpfnWndProc to lpszClassName have the same offsets in both and only hIconSm, at 72, is added.
typedef struct tagWNDCLASSEXW {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  INT cbClsExtra;
  INT cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
  HICON hIconSm;
} WNDCLASSEXW, *PWNDCLASSEXW, *LPWNDCLASSEXW;

// What WM_NCCREATE and WM_CREATE receive through lParam. The order is almost the reverse of
// CreateWindowExW's parameters, with cy before cx and y before x, so fill or read it by name.
typedef struct tagCREATESTRUCTW {
  // The lpParam of CreateWindowExW, passed through untouched. A window procedure commonly picks up
  // its object here and stores it under GWLP_USERDATA.
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  INT cy;
  INT cx;
  INT y;
  INT x;
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
} CREATESTRUCTW, *LPCREATESTRUCTW;

// One queue entry. time is at 32 and pt at 36, so the fields end at 44 and padding rounds the size
// to 48.
typedef struct tagMSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  // The cursor in screen coordinates when the message was posted, which may differ from where it
  // is now.
  POINT pt;
} MSG, *PMSG, *LPMSG;

// Filled by BeginPaint and handed back unchanged to EndPaint. The reserved bytes end at 68 and the
// size is rounded to 72 for the HDC's alignment.
typedef struct tagPAINTSTRUCT {
  HDC hdc;
  // Nonzero if the background still has to be erased, which happens when WM_ERASEBKGND was
  // answered with 0.
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
} PAINTSTRUCT, *PPAINTSTRUCT, *LPPAINTSTRUCT;

// Passed with WM_WINDOWPOSCHANGING, whose handler may change it to alter the move, and with
// WM_WINDOWPOSCHANGED, which reports what was done.
typedef struct tagWINDOWPOS {
  HWND hwnd;
  HWND hwndInsertAfter;
  INT x;
  INT y;
  INT cx;
  INT cy;
  // SWP_ bits. Check SWP_NOMOVE and SWP_NOSIZE first, since the coordinates or sizes they cover
  // carry no new values.
  UINT flags;
} WINDOWPOS, *LPWINDOWPOS, *PWINDOWPOS;

// The common head of WM_NOTIFY data. Larger structures begin with it, so a handler reads code
// first and only then casts lParam to the full type.
typedef struct tagNMHDR {
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
} NMHDR, *LPNMHDR;

// Sent with WM_HELP. iContextType decides how to read the rest: with HELPINFO_WINDOW, iCtrlId is a
// control id and hItemHandle a window; with HELPINFO_MENUITEM they are a menu item's id and its
// menu.
typedef struct tagHELPINFO {
  UINT cbSize;
  INT iContextType;
  INT iCtrlId;
  HANDLE hItemHandle;
  DWORD_PTR dwContextId;
  POINT MousePos;
} HELPINFO, *LPHELPINFO;

// Describes one item for an owner-drawn control. Five UINTs fill 20 bytes and four of padding put
// hwndItem at 24.
typedef struct tagDRAWITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  // May be (UINT)-1 when a list or combo box is empty and only the focus is to be drawn, so check
  // it before using it as an index.
  UINT itemID;
  // Why the drawing is needed (ODA_ bits), while itemState tells how the item must look afterwards
  // (ODS_ bits).
  UINT itemAction;
  UINT itemState;
  HWND hwndItem;
  HDC hDC;
  RECT rcItem;
  ULONG_PTR itemData;
} DRAWITEMSTRUCT, *PDRAWITEMSTRUCT, *LPDRAWITEMSTRUCT;

// Goes both ways: the control supplies the ids and the owner writes itemHeight, and for menus
// itemWidth. It has no window handle, so the control has to be found by CtlID.
typedef struct tagMEASUREITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  UINT itemWidth;
  UINT itemHeight;
  ULONG_PTR itemData;
} MEASUREITEMSTRUCT, *PMEASUREITEMSTRUCT, *LPMEASUREITEMSTRUCT;

// Tells the owner that an item is going away, the point at which to free whatever its itemData
// refers to.
typedef struct tagDELETEITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  HWND hwndItem;
  ULONG_PTR itemData;
} DELETEITEMSTRUCT, *PDELETEITEMSTRUCT, *LPDELETEITEMSTRUCT;

// The caller sets cbSize to 28 and names in fMask the fields it passes or wants; the others are
// ignored on a set and left alone on a get.
typedef struct tagSCROLLINFO {
  UINT cbSize;
  UINT fMask;
  INT nMin;
  INT nMax;
  // The page size also limits the position, whose largest value is nMax - nPage + 1: with a range
  // of 0 to 99 and a page of 10 the thumb stops at 90.
  UINT nPage;
  INT nPos;
  // The live thumb position during a drag. It can be read but not set.
  INT nTrackPos;
} SCROLLINFO, *LPSCROLLINFO;
typedef const SCROLLINFO *LPCSCROLLINFO;

// Dialog templates in memory. DLGTEMPLATE/DLGITEMTEMPLATE are the old fixed
// heads (2-byte packed); DLGTEMPLATEEX and DLGITEMTEMPLATEEX are the heads of
// the extended layout, followed by variable-length fields (menu, class,
// title, font; per item class, title, creation data), items on 4-byte
// boundaries.
#pragma pack(push, 2)
typedef struct {
  // The 2-byte packing removes the tail padding: the fields end at 18, and the menu, class and
  // title data follow at once. Normal alignment would give 20 and misplace the data after it.
  DWORD style;
  DWORD dwExtendedStyle;
  // How many item heads follow. A count larger than the data makes a reader run past the template.
  WORD cdit;
  SHORT x;
  SHORT y;
  SHORT cx;
  SHORT cy;
} DLGTEMPLATE, *LPDLGTEMPLATEW;
typedef const DLGTEMPLATE *LPCDLGTEMPLATEW;
typedef struct {
  // Has the same start as DLGTEMPLATE but no count, so x is at 8 here and at 10 there.
  DWORD style;
  DWORD dwExtendedStyle;
  SHORT x;
  SHORT y;
  SHORT cx;
  SHORT cy;
  WORD id;
} DLGITEMTEMPLATE, *PDLGITEMTEMPLATEW;
typedef struct {
  // This WORD and the next lie where the old template has its style. A signature of 0xFFFF marks
  // the extended layout, so look there before choosing a head type.
  WORD dlgVer;
  WORD signature;
  DWORD helpID;
  // The extended style comes before the style, the other way round from DLGTEMPLATE, so the two
  // heads can't be filled by the same copy.
  DWORD exStyle;
  DWORD style;
  // The item count is at 16 and the coordinates start at 18. The head ends at 26, where normal
  // alignment would round it to 28.
  WORD cDlgItems;
  SHORT x;
  SHORT y;
  SHORT cx;
  SHORT cy;
} DLGTEMPLATEEX_HEAD;
typedef struct {
  // The item head takes 12 + 8 + 4 = 24 bytes, and its variable fields follow directly.
  DWORD helpID;
  DWORD exStyle;
  DWORD style;
  SHORT x;
  SHORT y;
  SHORT cx;
  SHORT cy;
  // A full DWORD, unlike the WORD id of DLGITEMTEMPLATE, so a control id of -1 is stored as
  // 0xFFFFFFFF here and as 0xFFFF there.
  DWORD id;
} DLGITEMTEMPLATEEX_HEAD;
#pragma pack(pop)
typedef LPCDLGTEMPLATEW LPCDLGTEMPLATE;

#ifdef __cplusplus
// Moving, resizing or adding a field stops the build here instead of shifting data between
// separately built parts.
static_assert(sizeof(WNDCLASSW) == 72 && offsetof(WNDCLASSW, lpfnWndProc) == 8 && offsetof(WNDCLASSW, hInstance) == 24 &&
              offsetof(WNDCLASSW, lpszClassName) == 64);
static_assert(sizeof(WNDCLASSEXW) == 80 && offsetof(WNDCLASSEXW, lpszClassName) == 64 &&
              offsetof(WNDCLASSEXW, hIconSm) == 72);
static_assert(sizeof(CREATESTRUCTW) == 80 && offsetof(CREATESTRUCTW, cy) == 32 && offsetof(CREATESTRUCTW, style) == 48 &&
              offsetof(CREATESTRUCTW, lpszName) == 56 && offsetof(CREATESTRUCTW, dwExStyle) == 72);
static_assert(sizeof(MSG) == 48 && offsetof(MSG, time) == 32 && offsetof(MSG, pt) == 36);
static_assert(sizeof(PAINTSTRUCT) == 72 && offsetof(PAINTSTRUCT, rcPaint) == 12 && offsetof(PAINTSTRUCT, rgbReserved) == 36);
static_assert(sizeof(NMHDR) == 24 && offsetof(NMHDR, idFrom) == 8 && offsetof(NMHDR, code) == 16);
static_assert(sizeof(HELPINFO) == 40 && offsetof(HELPINFO, hItemHandle) == 16 && offsetof(HELPINFO, dwContextId) == 24 &&
              offsetof(HELPINFO, MousePos) == 32);
static_assert(sizeof(DRAWITEMSTRUCT) == 64 && offsetof(DRAWITEMSTRUCT, hwndItem) == 24 && offsetof(DRAWITEMSTRUCT, hDC) == 32 &&
              offsetof(DRAWITEMSTRUCT, rcItem) == 40 && offsetof(DRAWITEMSTRUCT, itemData) == 56);
static_assert(sizeof(MEASUREITEMSTRUCT) == 32 && offsetof(MEASUREITEMSTRUCT, itemData) == 24);
static_assert(sizeof(WINDOWPOS) == 40 && offsetof(WINDOWPOS, x) == 16 && offsetof(WINDOWPOS, flags) == 32);
static_assert(sizeof(SCROLLINFO) == 28 && offsetof(SCROLLINFO, nPos) == 20);
// This size and the next two depend on the 2-byte packing above; under default alignment the
// checks would fail.
static_assert(sizeof(DLGTEMPLATE) == 18 && offsetof(DLGTEMPLATE, cdit) == 8 && offsetof(DLGTEMPLATE, cy) == 16);
static_assert(sizeof(DLGITEMTEMPLATE) == 18 && offsetof(DLGITEMTEMPLATE, id) == 16);
static_assert(sizeof(DLGTEMPLATEEX_HEAD) == 26 && offsetof(DLGTEMPLATEEX_HEAD, helpID) == 4 &&
              offsetof(DLGTEMPLATEEX_HEAD, exStyle) == 8 && offsetof(DLGTEMPLATEEX_HEAD, style) == 12 &&
              offsetof(DLGTEMPLATEEX_HEAD, cDlgItems) == 16 && offsetof(DLGTEMPLATEEX_HEAD, x) == 18 &&
              offsetof(DLGTEMPLATEEX_HEAD, cy) == 24);
static_assert(sizeof(DLGITEMTEMPLATEEX_HEAD) == 24 && offsetof(DLGITEMTEMPLATEEX_HEAD, style) == 8 &&
              offsetof(DLGITEMTEMPLATEEX_HEAD, x) == 12 && offsetof(DLGITEMTEMPLATEEX_HEAD, id) == 20);
#endif

// Window styles.
#define WS_OVERLAPPED 0x00000000L
// The two top bits choose the kind of window. WS_OVERLAPPED is 0, so test for it by finding both
// bits clear, not with &.
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
// Equal to WS_BORDER | WS_DLGFRAME. A plain & is also nonzero for a window with just a border, so
// test (style & WS_CAPTION) == WS_CAPTION.
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
// Shares its bit with WS_MINIMIZEBOX, as WS_TABSTOP does with WS_MAXIMIZEBOX. Read them as group
// and tab stop on a control and as caption buttons on a framed window.
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_CHILDWINDOW WS_CHILD
// Comes to 0x00CF0000. Visibility is not included, so the window stays hidden until WS_VISIBLE is
// added or ShowWindow is called.
#define WS_OVERLAPPEDWINDOW (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)
// The WS_EX_ bits belong in dwExStyle. Their numbers overlap those of other styles, so putting one
// in dwStyle compiles and quietly means something else.
#define WS_EX_DLGMODALFRAME 0x00000001L
#define WS_EX_NOPARENTNOTIFY 0x00000004L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_ACCEPTFILES 0x00000010L
#define WS_EX_TRANSPARENT 0x00000020L
#define WS_EX_TOOLWINDOW 0x00000080L
#define WS_EX_WINDOWEDGE 0x00000100L
#define WS_EX_CLIENTEDGE 0x00000200L
#define WS_EX_CONTEXTHELP 0x00000400L
#define WS_EX_RIGHT 0x00001000L
// Lets the dialog manager step into this window's children when moving with Tab, as nested dialogs
// need.
#define WS_EX_CONTROLPARENT 0x00010000L
#define WS_EX_STATICEDGE 0x00020000L
#define WS_EX_APPWINDOW 0x00040000L

// Class styles.
#define CS_VREDRAW 0x0001
// Repaints the whole window when its width changes, and CS_VREDRAW when its height does. Without
// them just the uncovered area becomes invalid, which leaves centred content in the wrong place.
#define CS_HREDRAW 0x0002
// Without this style the second click arrives as another WM_LBUTTONDOWN and WM_LBUTTONDBLCLK isn't
// sent.
#define CS_DBLCLKS 0x0008
#define CS_OWNDC 0x0020
#define CS_CLASSDC 0x0040
#define CS_PARENTDC 0x0080
#define CS_NOCLOSE 0x0200
#define CS_SAVEBITS 0x0800
#define CS_GLOBALCLASS 0x4000

// The smallest INT, -2147483648, so it can't be mistaken for a real coordinate. The cast matters,
// because the bare constant is unsigned.
#define CW_USEDEFAULT ((INT)0x80000000)

// Messages.
#define WM_NULL 0x0000
// The numbers don't follow the order of arrival: WM_NCCREATE (0x0081) comes before this message,
// and WM_NCDESTROY (0x0082) after WM_DESTROY. Free per-window data in WM_NCDESTROY, since messages
// can still arrive in between.
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETREDRAW 0x000B
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
// Produced while the window has an invalid area and nothing else is waiting. A handler that
// doesn't validate the area, normally through BeginPaint, gets the message again without end.
#define WM_PAINT 0x000F
// A request, not a fact: DefWindowProcW answers it by destroying the window, so a handler can keep
// the window open by not passing it on.
#define WM_CLOSE 0x0010
// Ends the message loop by making GetMessageW return 0. It belongs to the thread, not to a window,
// so no window procedure sees it through DispatchMessageW.
#define WM_QUIT 0x0012
// A nonzero answer says the background is done; 0 leaves fErase set in the PAINTSTRUCT.
#define WM_ERASEBKGND 0x0014
#define WM_SYSCOLORCHANGE 0x0015
#define WM_SHOWWINDOW 0x0018
#define WM_SETTINGCHANGE 0x001A
#define WM_DEVMODECHANGE 0x001B
#define WM_ACTIVATEAPP 0x001C
#define WM_CANCELMODE 0x001F
#define WM_SETCURSOR 0x0020
#define WM_MOUSEACTIVATE 0x0021
#define WM_CHILDACTIVATE 0x0022
#define WM_GETMINMAXINFO 0x0024
#define WM_DRAWITEM 0x002B
#define WM_MEASUREITEM 0x002C
#define WM_DELETEITEM 0x002D
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_QUERYDRAGICON 0x0037
#define WM_ICONERASEBKGND 0x0027
#define WM_COMPAREITEM 0x0039
#define WM_WINDOWPOSCHANGING 0x0046
// DefWindowProcW turns this into WM_SIZE and WM_MOVE, so a handler that doesn't pass it on won't
// see those two.
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_NOTIFY 0x004E
#define WM_HELP 0x0053
#define WM_CONTEXTMENU 0x007B
#define WM_STYLECHANGING 0x007C
#define WM_STYLECHANGED 0x007D
#define WM_GETICON 0x007F
#define WM_SETICON 0x0080
// Values for the wParam of WM_GETICON and WM_SETICON, not messages themselves.
#define ICON_SMALL 0
#define ICON_BIG 1
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_NCCALCSIZE 0x0083
#define WM_NCHITTEST 0x0084
#define WM_NCPAINT 0x0085
#define WM_NCACTIVATE 0x0086
#define WM_GETDLGCODE 0x0087
// Reports a key, not a character. TranslateMessage posts the WM_CHAR, so a loop that leaves it out
// gets no typed text.
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
// Comes after the controls exist and before the dialog is shown. Returning TRUE lets the dialog
// manager set the first focus; return FALSE after calling SetFocus yourself.
#define WM_INITDIALOG 0x0110
// The low word of wParam is the id and the high word the notification code. lParam is the
// control's window, or 0 for a menu or accelerator.
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
#define WM_INITMENUPOPUP 0x0117
// The WM_CTLCOLOR messages run without gaps from 0x0132 to 0x0138, so a range test covers them.
// The answer is a brush that stays the handler's to free.
#define WM_CTLCOLORMSGBOX 0x0132
#define WM_CTLCOLOREDIT 0x0133
#define WM_CTLCOLORLISTBOX 0x0134
#define WM_CTLCOLORBTN 0x0135
#define WM_CTLCOLORDLG 0x0136
#define WM_CTLCOLORSCROLLBAR 0x0137
#define WM_CTLCOLORSTATIC 0x0138
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_MOUSEWHEEL 0x020A
// One notch of the wheel. Fine-grained wheels send less, so add up the deltas and act on each full
// 120 instead of dividing every message by it.
#define WHEEL_DELTA 120
// The SHORT cast keeps the sign: a high word of 0xFF88 gives -120, a turn towards the user, where
// HIWORD alone would give 65416.
#define GET_WHEEL_DELTA_WPARAM(wParam) ((SHORT)HIWORD(wParam))
#define GET_KEYSTATE_WPARAM(wParam) (LOWORD(wParam))
// Hooks and message-filter codes.
#define WH_MSGFILTER (-1)
// The MSGF_ values tell a WH_MSGFILTER hook which kind of modal loop is passing the message; they
// are the nCode of CallMsgFilterW.
#define MSGF_DIALOGBOX 0
#define MSGF_MESSAGEBOX 1
#define MSGF_MENU 2
#define MSGF_SCROLLBAR 5
// MsgWaitForMultipleObjects wake masks.
#define QS_KEY 0x0001
#define QS_MOUSEMOVE 0x0002
#define QS_MOUSEBUTTON 0x0004
#define QS_POSTMESSAGE 0x0008
#define QS_TIMER 0x0010
#define QS_PAINT 0x0020
#define QS_SENDMESSAGE 0x0040
#define QS_HOTKEY 0x0080
#define QS_MOUSE (QS_MOUSEMOVE | QS_MOUSEBUTTON)
#define QS_INPUT (QS_MOUSE | QS_KEY)
// Comes to 0xBF. It leaves out QS_SENDMESSAGE (0x40), so a wait with this mask isn't reported for
// a message sent from another thread; QS_ALLINPUT (0xFF) adds that bit.
#define QS_ALLEVENTS (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY)
#define QS_ALLINPUT (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY | QS_SENDMESSAGE)
#define WM_PARENTNOTIFY 0x0210
#define WM_ENTERIDLE 0x0121
#define WM_CAPTURECHANGED 0x0215
#define WM_MOUSELEAVE 0x02A3
#define WM_QUERYNEWPALETTE 0x030F
#define WM_PALETTECHANGED 0x0311
#define WM_THEMECHANGED 0x031A
#define WM_PRINTCLIENT 0x0318
// Start of the numbers private to a window class. Dialogs already use WM_USER + 0 to + 2
// (DM_GETDEFID and the two after it), so messages sent to a dialog are better taken from WM_APP
// up.
#define WM_USER 0x0400
#define WM_APP 0x8000

// WM_ACTIVATE, WM_SIZE, WM_SHOWWINDOW, WM_SETCURSOR details.
#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2
#define SIZE_RESTORED 0
#define HTERROR (-2)
// Makes the system go on to the window underneath in the same thread. It and HTERROR are negative,
// so keep hit-test results signed.
#define HTTRANSPARENT (-1)
#define HTNOWHERE 0
#define HTCLIENT 1
#define HTCAPTION 2
#define HTHSCROLL 6
#define HTVSCROLL 7
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008

// WM_SYSCOMMAND codes.
#define SC_SIZE 0xF000
// The system uses the low four bits of wParam itself, so mask before comparing: 0xF012 & 0xFFF0 is
// 0xF010, SC_MOVE.
#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_CLOSE 0xF060
#define SC_RESTORE 0xF120

// WM_HELP context types.
#define HELPINFO_WINDOW 0x0001
#define HELPINFO_MENUITEM 0x0002

// WM_GETDLGCODE answers.
#define DLGC_WANTARROWS 0x0001
#define DLGC_WANTTAB 0x0002
// The same bit as DLGC_WANTMESSAGE. A control can therefore answer for one message at a time by
// looking at the MSG passed in lParam.
#define DLGC_WANTALLKEYS 0x0004
#define DLGC_WANTMESSAGE 0x0004
// Makes the dialog manager select the whole text when Tab moves into the control; an edit control
// without it keeps its caret position.
#define DLGC_HASSETSEL 0x0008
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_RADIOBUTTON 0x0040
#define DLGC_WANTCHARS 0x0080
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000

// Owner-draw records.
#define ODT_MENU 1
#define ODT_LISTBOX 2
#define ODT_COMBOBOX 3
#define ODT_BUTTON 4
#define ODT_STATIC 5
// ODA_ values are bits, so test them with &. Redrawing the item fully for any of them is simple
// and correct.
#define ODA_DRAWENTIRE 0x0001
#define ODA_SELECT 0x0002
#define ODA_FOCUS 0x0004
#define ODS_SELECTED 0x0001
#define ODS_GRAYED 0x0002
#define ODS_DISABLED 0x0004
#define ODS_CHECKED 0x0008
#define ODS_FOCUS 0x0010
#define ODS_DEFAULT 0x0020
// Set when the item is drawn in the selection field of a combo box instead of its list, where the
// row's size can differ.
#define ODS_COMBOBOXEDIT 0x1000

// ShowWindow.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
// SW_NORMAL repeats SW_SHOWNORMAL, and SW_MAXIMIZE below repeats SW_SHOWMAXIMIZED, so a switch
// can't have a case for both. The codes are plain numbers, not bits.
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
// Shows the window without taking activation, so the user's keyboard input stays where it is.
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

// SetWindowPos.
#define SWP_NOSIZE 0x0001
// The SWP_NO bits name what to leave alone, so passing 0 moves, resizes, reorders and activates
// the window all at once.
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
// Needed after changing frame styles with SetWindowLongPtrW: it makes the window recompute its
// client area with WM_NCCALCSIZE even if the size stays the same.
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define SWP_NOCOPYBITS 0x0100
#define SWP_NOOWNERZORDER 0x0200
#define SWP_NOSENDCHANGING 0x0400
#define HWND_TOP ((HWND)0)
// HWND_BOTTOM, HWND_TOPMOST and HWND_NOTOPMOST are position codes for hWndInsertAfter, not
// windows. HWND_TOP has the same value, 0, as HWND_DESKTOP; the parameter it is passed to decides
// the meaning.
#define HWND_BOTTOM ((HWND)1)
#define HWND_TOPMOST ((HWND)-1)
#define HWND_NOTOPMOST ((HWND)-2)
#define HWND_DESKTOP ((HWND)0)
// As the parent of CreateWindowExW it makes a window for messages only, which isn't shown,
// enumerated or reached by broadcasts.
#define HWND_MESSAGE ((HWND)-3)
#define HWND_BROADCAST ((HWND)0xffff)

// Window data.
#define GWL_WNDPROC (-4)
#define GWL_HINSTANCE (-6)
#define GWL_HWNDPARENT (-8)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWL_USERDATA (-21)
#define GWL_ID (-12)
// The GWLP_ indexes equal the GWL_ ones, so the difference lies in the function: GetWindowLongPtrW
// carries 64 bits, while GetWindowLongW would cut a procedure or pointer to 32.
#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_HWNDPARENT (-8)
#define GWLP_USERDATA (-21)
#define GWLP_ID (-12)
// Unlike the negative indexes, these are byte offsets into the window's extra bytes. Each slot
// holds 8 bytes, giving 0, 8 and 16, with the last ending at 24.
#define DWLP_MSGRESULT 0
#define DWLP_DLGPROC 8
#define DWLP_USER 16
// The least cbWndExtra for a class built on DefDlgProcW. A class's own data must start at this
// offset or later, or it overwrites dialog state.
#define DLGWINDOWEXTRA 30
#define GCLP_HBRBACKGROUND (-10)
#define GCLP_HCURSOR (-12)
#define GCLP_HICON (-14)
#define GCLP_WNDPROC (-24)
#define GCL_STYLE (-26)
#define GCL_CBWNDEXTRA (-18)

// GetWindow.
#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5
// Codes for GetAncestor, not for GetWindow, although the numbers overlap. GA_PARENT gives the real
// parent, where GetParent may give an owner.
#define GA_PARENT 1
#define GA_ROOT 2
#define GA_ROOTOWNER 3

// RedrawWindow.
#define RDW_INVALIDATE 0x0001
// Many RDW_ flags come in opposite pairs, such as RDW_INVALIDATE with RDW_VALIDATE and RDW_ERASE
// with RDW_NOERASE. A call should name one of a pair at most.
#define RDW_INTERNALPAINT 0x0002
#define RDW_ERASE 0x0004
#define RDW_VALIDATE 0x0008
#define RDW_NOINTERNALPAINT 0x0010
#define RDW_NOERASE 0x0020
#define RDW_NOCHILDREN 0x0040
#define RDW_ALLCHILDREN 0x0080
#define RDW_UPDATENOW 0x0100
#define RDW_ERASENOW 0x0200
#define RDW_FRAME 0x0400
#define RDW_NOFRAME 0x0800

// PeekMessage.
#define PM_NOREMOVE 0x0000
// PM_NOREMOVE is 0, so leaving this out keeps the message queued and the next peek returns it
// again.
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

// Virtual keys.
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
// The Alt key; nothing to do with menu windows.
#define VK_MENU 0x12
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_F1 0x70

// System metrics and parameters.
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
// Another name for SM_CXDLGFRAME, with the same index 7. SM_CXSIZEFRAME and SM_CXFRAME share 32 in
// the same way.
#define SM_CXFIXEDFRAME 7
#define SM_CYFIXEDFRAME 8
#define SM_CYVSCROLL 20
#define SM_CXHSCROLL 21
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXCURSOR 13
#define SM_CYCURSOR 14
#define SM_CYMENU 15
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17
#define SM_CXFRAME 32
#define SM_CYFRAME 33
#define SM_CXSIZEFRAME 32
#define SM_CYSIZEFRAME 33
#define SM_CXEDGE 45
#define SM_CYEDGE 46
#define SM_CXSMICON 49
#define SM_CYSMICON 50
#define SM_CXMENUCHECK 71
#define SM_CYMENUCHECK 72
#define SM_REMOTESESSION 0x1000
#define SPI_GETNONCLIENTMETRICS 0x0029
#define SPI_GETICONTITLELOGFONT 0x001F
#define SPI_GETWORKAREA 0x0030
#define SPI_GETWHEELSCROLLLINES 0x0068
#define SPIF_UPDATEINIFILE 0x0001
// Tells other windows about the change through WM_SETTINGCHANGE. It and SPIF_UPDATEINIFILE matter
// when setting a value, not when reading one.
#define SPIF_SENDCHANGE 0x0002

// Set cbSize before asking through SPI_GETNONCLIENTMETRICS. Each LOGFONTW takes 92 bytes: the
// caption font spans 24 to 116, two INTs follow, and the small caption font starts at 124.
typedef struct tagNONCLIENTMETRICSW {
  UINT cbSize;
  INT iBorderWidth;
  INT iScrollWidth;
  INT iScrollHeight;
  INT iCaptionWidth;
  INT iCaptionHeight;
  LOGFONTW lfCaptionFont;
  INT iSmCaptionWidth;
  INT iSmCaptionHeight;
  LOGFONTW lfSmCaptionFont;
  INT iMenuWidth;
  INT iMenuHeight;
  LOGFONTW lfMenuFont;
  LOGFONTW lfStatusFont;
  LOGFONTW lfMessageFont;
  // The last four bytes, from 500 to 504. A cbSize of 500 describes the layout without this field,
  // so don't read it then.
  INT iPaddedBorderWidth;
} NONCLIENTMETRICSW, *LPNONCLIENTMETRICSW;
#ifdef __cplusplus
static_assert(sizeof(NONCLIENTMETRICSW) == 504 && offsetof(NONCLIENTMETRICSW, lfCaptionFont) == 24 &&
              offsetof(NONCLIENTMETRICSW, lfMessageFont) == 408 && offsetof(NONCLIENTMETRICSW, iPaddedBorderWidth) == 500);
#endif

// Dialog styles and the dialog manager.
#define DS_ABSALIGN 0x01L
#define DS_SYSMODAL 0x02L
#define DS_3DLOOK 0x04L
#define DS_FIXEDSYS 0x08L
#define DS_NOFAILCREATE 0x10L
#define DS_LOCALEDIT 0x20L
// Says that font fields follow the title in the template. Setting or clearing it without adding or
// removing those fields makes a reader take the item data from the wrong place.
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_NOIDLEMSG 0x100L
#define DS_SETFOREGROUND 0x200L
// Lets a dialog act as a child inside another dialog, with its controls joining the outer one's
// Tab order.
#define DS_CONTROL 0x0400L
#define DS_CENTER 0x0800L
#define DS_CENTERMOUSE 0x1000L
#define DS_CONTEXTHELP 0x2000L
// Both bits together (0x48) ask for the shell font; DS_SETFONT alone uses the font named in the
// template.
#define DS_SHELLFONT (DS_SETFONT | DS_FIXEDSYS)
#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
#define DM_REPOSITION (WM_USER + 2)
// The high word of the DM_GETDEFID answer when a default button exists, with its id in the low
// word. Check it first, since an answer of 0 means there is none.
#define DC_HASDEFID 0x534B
#define WC_DIALOG MAKEINTATOM(0x8002)
// Puts a class atom in the low word of a pointer, as MAKEINTRESOURCEW does for ids. Such a value
// must be passed on and not read as a string.
#define MAKEINTATOM(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))

// Dialog box command ids.
#define IDOK 1
// Also what the dialog manager sends for Esc and for the close box, even if the dialog has no such
// button, so a dialog procedure should handle it.
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDCLOSE 8
#define IDHELP 9
#define IDTRYAGAIN 10
#define IDCONTINUE 11
#define IDTIMEOUT 32000

// Message boxes.
#define MB_OK 0x00000000L
// The button sets are numbers in the low four bits, not flags. Mask first: for 0x24, & MB_TYPEMASK
// gives 4 (MB_YESNO) and & MB_ICONMASK gives 0x20 (MB_ICONQUESTION).
#define MB_OKCANCEL 0x00000001L
#define MB_ABORTRETRYIGNORE 0x00000002L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
#define MB_CANCELTRYCONTINUE 0x00000006L
#define MB_ICONHAND 0x00000010L
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONASTERISK 0x00000040L
// An alias with the same value as MB_ICONEXCLAMATION. The names that follow repeat others too, so
// a switch over icons needs one name for each value.
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_DEFBUTTON1 0x00000000L
// Counts buttons by position, not by id: with MB_YESNO it makes No the default.
#define MB_DEFBUTTON2 0x00000100L
#define MB_DEFBUTTON3 0x00000200L
#define MB_APPLMODAL 0x00000000L
#define MB_SYSTEMMODAL 0x00001000L
#define MB_TASKMODAL 0x00002000L
#define MB_HELP 0x00004000L
#define MB_SETFOREGROUND 0x00010000L
#define MB_TOPMOST 0x00040000L
#define MB_TYPEMASK 0x0000000FL
#define MB_ICONMASK 0x000000F0L

// Buttons.
#define BS_PUSHBUTTON 0x00000000L
#define BS_DEFPUSHBUTTON 0x00000001L
#define BS_CHECKBOX 0x00000002L
#define BS_AUTOCHECKBOX 0x00000003L
#define BS_RADIOBUTTON 0x00000004L
#define BS_3STATE 0x00000005L
#define BS_AUTO3STATE 0x00000006L
#define BS_GROUPBOX 0x00000007L
#define BS_USERBUTTON 0x00000008L
#define BS_AUTORADIOBUTTON 0x00000009L
#define BS_PUSHBOX 0x0000000AL
#define BS_OWNERDRAW 0x0000000BL
// Isolates the button kind, a number from 0 to 11. Without the mask BS_AUTOCHECKBOX (3) would also
// match tests for BS_DEFPUSHBUTTON (1) and BS_CHECKBOX (2).
#define BS_TYPEMASK 0x0000000FL
#define BS_LEFTTEXT 0x00000020L
#define BS_ICON 0x00000040L
#define BS_BITMAP 0x00000080L
#define BS_LEFT 0x00000100L
#define BS_RIGHT 0x00000200L
// Both BS_LEFT and BS_RIGHT, as BS_VCENTER is both BS_TOP and BS_BOTTOM. Compare the two bits as a
// pair, or centred text is taken for left-aligned.
#define BS_CENTER 0x00000300L
#define BS_TOP 0x00000400L
#define BS_BOTTOM 0x00000800L
#define BS_VCENTER 0x00000C00L
#define BS_MULTILINE 0x00002000L
// Needed for the focus notifications BN_SETFOCUS and BN_KILLFOCUS; BN_CLICKED is sent without it.
#define BS_NOTIFY 0x00004000L
#define BS_FLAT 0x00008000L
#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BM_GETSTATE 0x00F2
#define BM_SETSTATE 0x00F3
#define BM_SETSTYLE 0x00F4
#define BM_CLICK 0x00F5
#define BM_GETIMAGE 0x00F6
#define BM_SETIMAGE 0x00F7
#define BST_UNCHECKED 0x0000
#define BST_CHECKED 0x0001
#define BST_INDETERMINATE 0x0002
// This bit and BST_FOCUS appear only in the BM_GETSTATE answer, on top of the check state, so mask
// with 3 before comparing that answer with BST_CHECKED.
#define BST_PUSHED 0x0004
#define BST_FOCUS 0x0008
// The code is 0, the same high word a menu command has. Look at lParam to tell a button from a
// menu item.
#define BN_CLICKED 0
#define BN_PAINT 1
#define BN_DISABLE 4
#define BN_DOUBLECLICKED 5
#define BN_SETFOCUS 6
#define BN_KILLFOCUS 7

// Edit controls.
#define ES_LEFT 0x0000L
#define ES_CENTER 0x0001L
#define ES_RIGHT 0x0002L
#define ES_MULTILINE 0x0004L
#define ES_UPPERCASE 0x0008L
#define ES_LOWERCASE 0x0010L
#define ES_PASSWORD 0x0020L
#define ES_AUTOVSCROLL 0x0040L
#define ES_AUTOHSCROLL 0x0080L
#define ES_NOHIDESEL 0x0100L
#define ES_READONLY 0x0800L
// Lets Enter start a new line in a multiline edit inside a dialog; otherwise Enter presses the
// default button.
#define ES_WANTRETURN 0x1000L
#define ES_NUMBER 0x2000L
#define EM_GETSEL 0x00B0
// Takes a start and an end, the end not being included: 0 and -1 select everything, and -1 as the
// start removes the selection.
#define EM_SETSEL 0x00B1
#define EM_GETRECT 0x00B2
#define EM_SCROLL 0x00B5
#define EM_LINESCROLL 0x00B6
#define EM_SCROLLCARET 0x00B7
#define EM_GETMODIFY 0x00B8
#define EM_SETMODIFY 0x00B9
#define EM_GETLINECOUNT 0x00BA
#define EM_GETFIRSTVISIBLELINE 0x00CE
#define EM_REPLACESEL 0x00C2
// The caller writes the buffer's capacity into its first WORD before sending. The copied line gets
// no terminating null, so use the returned length.
#define EM_GETLINE 0x00C4
// Limits what the user can type or paste, not text set by the program, so the content may still be
// longer than the limit.
#define EM_LIMITTEXT 0x00C5
#define EM_SETLIMITTEXT EM_LIMITTEXT
#define EM_CANUNDO 0x00C6
#define EM_UNDO 0x00C7
#define EM_SETPASSWORDCHAR 0x00CC
#define EM_SETREADONLY 0x00CF
#define EM_GETLIMITTEXT 0x00D5
#define EN_SETFOCUS 0x0100
#define EN_KILLFOCUS 0x0200
// Sent after the new text is drawn, while EN_UPDATE comes before that. Changing the text inside
// the handler sends it again, so guard against recursion.
#define EN_CHANGE 0x0300
#define EN_UPDATE 0x0400
#define EN_ERRSPACE 0x0500
#define EN_MAXTEXT 0x0501
#define EN_HSCROLL 0x0601
#define EN_VSCROLL 0x0602

// Static controls.
#define SS_LEFT 0x00000000L
#define SS_CENTER 0x00000001L
#define SS_RIGHT 0x00000002L
#define SS_ICON 0x00000003L
#define SS_BLACKRECT 0x00000004L
#define SS_GRAYRECT 0x00000005L
#define SS_WHITERECT 0x00000006L
#define SS_BLACKFRAME 0x00000007L
#define SS_GRAYFRAME 0x00000008L
#define SS_WHITEFRAME 0x00000009L
#define SS_SIMPLE 0x0000000BL
#define SS_LEFTNOWORDWRAP 0x0000000CL
#define SS_OWNERDRAW 0x0000000DL
#define SS_BITMAP 0x0000000EL
#define SS_ETCHEDHORZ 0x00000010L
#define SS_ETCHEDVERT 0x00000011L
#define SS_ETCHEDFRAME 0x00000012L
// Five bits rather than the buttons' four, because the etched kinds reach 0x12. A four-bit mask
// would turn SS_ETCHEDVERT (0x11) into SS_CENTER (1).
#define SS_TYPEMASK 0x0000001FL
// Shows & as it is. Without it the character disappears and underlines the next one, which spoils
// file names and other outside text.
#define SS_NOPREFIX 0x00000080L
// Without this style a static control doesn't send STN_CLICKED or STN_DBLCLK.
#define SS_NOTIFY 0x00000100L
#define SS_CENTERIMAGE 0x00000200L
#define SS_SUNKEN 0x00001000L
#define STM_SETICON 0x0170
#define STM_GETICON 0x0171
#define STM_SETIMAGE 0x0172
#define STM_GETIMAGE 0x0173
#define STN_CLICKED 0
#define STN_DBLCLK 1
#define IMAGE_BITMAP 0
#define IMAGE_ICON 1
#define IMAGE_CURSOR 2

// Combo boxes.
#define CBS_SIMPLE 0x0001L
#define CBS_DROPDOWN 0x0002L
// Has the bits of both CBS_SIMPLE and CBS_DROPDOWN (1 | 2 = 3), so compare style & 3 as a number.
#define CBS_DROPDOWNLIST 0x0003L
#define CBS_OWNERDRAWFIXED 0x0010L
#define CBS_OWNERDRAWVARIABLE 0x0020L
#define CBS_AUTOHSCROLL 0x0040L
#define CBS_SORT 0x0100L
// Matters for owner-drawn boxes: without it the control keeps the lParam of CB_ADDSTRING as the
// item's data, not a copy of a string.
#define CBS_HASSTRINGS 0x0200L
#define CBS_NOINTEGRALHEIGHT 0x0400L
#define CB_GETEDITSEL 0x0140
#define CB_LIMITTEXT 0x0141
#define CB_SETEDITSEL 0x0142
#define CB_ADDSTRING 0x0143
#define CB_DELETESTRING 0x0144
#define CB_GETCOUNT 0x0146
#define CB_GETCURSEL 0x0147
// Copies without a limit, so size the buffer first with CB_GETLBTEXTLEN and add one for the null.
#define CB_GETLBTEXT 0x0148
#define CB_GETLBTEXTLEN 0x0149
#define CB_INSERTSTRING 0x014A
#define CB_RESETCONTENT 0x014B
// Matches any item that begins with the text, ignoring case; CB_FINDSTRINGEXACT needs the whole
// string. The search starts after the given index, so -1 covers the list from the top.
#define CB_FINDSTRING 0x014C
#define CB_SELECTSTRING 0x014D
// Doesn't send CBN_SELCHANGE, so code that relies on that handler must run it itself. An index of
// -1 clears the selection and answers CB_ERR even though it worked.
#define CB_SETCURSEL 0x014E
#define CB_SHOWDROPDOWN 0x014F
#define CB_GETITEMDATA 0x0150
#define CB_SETITEMDATA 0x0151
#define CB_SETITEMHEIGHT 0x0153
#define CB_GETITEMHEIGHT 0x0154
#define CB_GETDROPPEDSTATE 0x0157
#define CB_FINDSTRINGEXACT 0x0158
#define CB_ERR (-1)
#define CB_ERRSPACE (-2)
// Notification codes travel in 16 bits, so this arrives as 0xFFFF in HIWORD(wParam). Cast it to
// SHORT before comparing.
#define CBN_ERRSPACE (-1)
#define CBN_SELCHANGE 1
#define CBN_DBLCLK 2
#define CBN_SETFOCUS 3
#define CBN_KILLFOCUS 4
#define CBN_EDITCHANGE 5
#define CBN_EDITUPDATE 6
#define CBN_DROPDOWN 7
#define CBN_CLOSEUP 8
#define CBN_SELENDOK 9
// The user left the list without accepting. CBN_SELCHANGE may already have come while browsing, so
// lasting changes belong in CBN_SELENDOK.
#define CBN_SELENDCANCEL 10

// List boxes.
#define LBS_NOTIFY 0x0001L
#define LBS_SORT 0x0002L
#define LBS_NOREDRAW 0x0004L
#define LBS_MULTIPLESEL 0x0008L
#define LBS_OWNERDRAWFIXED 0x0010L
#define LBS_OWNERDRAWVARIABLE 0x0020L
#define LBS_HASSTRINGS 0x0040L
#define LBS_USETABSTOPS 0x0080L
#define LBS_NOINTEGRALHEIGHT 0x0100L
#define LBS_EXTENDEDSEL 0x0800L
#define LBS_NOSEL 0x4000L
// Mixes list box bits with general window styles and comes to 0x00A00003. It sorts the items, so
// the index returned by LB_ADDSTRING may not be the last one.
#define LBS_STANDARD (LBS_NOTIFY | LBS_SORT | WS_VSCROLL | WS_BORDER)
#define LB_ADDSTRING 0x0180
#define LB_INSERTSTRING 0x0181
#define LB_DELETESTRING 0x0182
#define LB_RESETCONTENT 0x0184
#define LB_SETSEL 0x0185
#define LB_SETCURSEL 0x0186
#define LB_GETSEL 0x0187
// Means the selected item in a single-selection box only. With LBS_MULTIPLESEL or LBS_EXTENDEDSEL
// it gives the item with the focus, so use LB_GETSELCOUNT and LB_GETSELITEMS there.
#define LB_GETCURSEL 0x0188
#define LB_GETTEXT 0x0189
#define LB_GETTEXTLEN 0x018A
#define LB_GETCOUNT 0x018B
#define LB_SELECTSTRING 0x018C
#define LB_GETTOPINDEX 0x018E
#define LB_FINDSTRING 0x018F
#define LB_GETSELCOUNT 0x0190
#define LB_GETSELITEMS 0x0191
#define LB_SETTOPINDEX 0x0197
#define LB_GETITEMRECT 0x0198
#define LB_GETITEMDATA 0x0199
#define LB_SETITEMDATA 0x019A
#define LB_SETITEMHEIGHT 0x01A0
#define LB_GETITEMHEIGHT 0x01A1
#define LB_FINDSTRINGEXACT 0x01A2
// The low word of the answer is the nearest item and the high word is nonzero if the point lies
// outside the client area, so check both before treating it as a hit.
#define LB_ITEMFROMPOINT 0x01A9
#define LB_ERR (-1)
#define LB_ERRSPACE (-2)
// Equal to LB_ERRSPACE, while the combo box's CBN_ERRSPACE is -1 and differs from CB_ERRSPACE.
// Don't share one test between the two controls.
#define LBN_ERRSPACE (-2)
#define LBN_SELCHANGE 1
#define LBN_DBLCLK 2
#define LBN_SELCANCEL 3
#define LBN_SETFOCUS 4
#define LBN_KILLFOCUS 5

// Scroll bars.
#define SBS_HORZ 0x0000L
#define SBS_VERT 0x0001L
#define SB_HORZ 0
// SB_HORZ to SB_BOTH choose a bar, while the names from SB_LINEUP on are request codes with the
// same numbers. The compiler can't catch a mix-up.
#define SB_VERT 1
#define SB_CTL 2
#define SB_BOTH 3
#define SB_LINEUP 0
#define SB_LINELEFT 0
#define SB_LINEDOWN 1
#define SB_LINERIGHT 1
#define SB_PAGEUP 2
#define SB_PAGELEFT 2
#define SB_PAGEDOWN 3
#define SB_PAGERIGHT 3
#define SB_THUMBPOSITION 4
// Arrives again and again during a drag, with the position in a 16-bit high word. For ranges above
// 65535 call GetScrollInfo with SIF_TRACKPOS instead.
#define SB_THUMBTRACK 5
#define SB_TOP 6
#define SB_LEFT 6
#define SB_BOTTOM 7
#define SB_RIGHT 7
#define SB_ENDSCROLL 8
#define SIF_RANGE 0x0001
#define SIF_PAGE 0x0002
#define SIF_POS 0x0004
#define SIF_DISABLENOSCROLL 0x0008
#define SIF_TRACKPOS 0x0010
// Comes to 0x17. It leaves out SIF_DISABLENOSCROLL, which is an instruction rather than a field:
// show the bar disabled instead of hiding it.
#define SIF_ALL (SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS)
#define SBM_SETPOS 0x00E0
#define SBM_GETPOS 0x00E1
#define SBM_SETRANGE 0x00E2
#define SBM_GETRANGE 0x00E3
#define SBM_SETSCROLLINFO 0x00E9
#define SBM_GETSCROLLINFO 0x00EA
#define ESB_ENABLE_BOTH 0x0000
#define ESB_DISABLE_BOTH 0x0003

// Edges and frame controls.
#define BDR_RAISEDOUTER 0x0001
#define BDR_SUNKENOUTER 0x0002
#define BDR_RAISEDINNER 0x0004
#define BDR_SUNKENINNER 0x0008
// Each edge style pairs an outer with an inner border: raised is 1 | 4 = 5, sunken 2 | 8 = 10,
// etched 2 | 4 = 6 and bump 1 | 8 = 9.
#define EDGE_RAISED (BDR_RAISEDOUTER | BDR_RAISEDINNER)
#define EDGE_SUNKEN (BDR_SUNKENOUTER | BDR_SUNKENINNER)
#define EDGE_ETCHED (BDR_SUNKENOUTER | BDR_RAISEDINNER)
#define EDGE_BUMP (BDR_RAISEDOUTER | BDR_SUNKENINNER)
#define BF_LEFT 0x0001
#define BF_TOP 0x0002
#define BF_RIGHT 0x0004
#define BF_BOTTOM 0x0008
#define BF_RECT (BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM)
#define BF_MIDDLE 0x0800
// Makes DrawEdge shrink the caller's rectangle to the area inside the edge, which is why its qrc
// parameter isn't const.
#define BF_ADJUST 0x2000

// Help (WinHelpW) commands.
#define HELP_CONTEXT 0x0001L
#define HELP_QUIT 0x0002L
#define HELP_INDEX 0x0003L
// The same value as HELP_INDEX, so the two can't be told apart once passed to WinHelpW.
#define HELP_CONTENTS 0x0003L
#define HELP_HELPONHELP 0x0004L
#define HELP_CONTEXTPOPUP 0x0008L
#define HELP_FINDER 0x000bL
#define HELP_CONTEXTMENU 0x000aL
#define HELP_WM_HELP 0x000cL

// Cursors set by the system.
#define OCR_NORMAL 32512

// Images.
#define LR_DEFAULTCOLOR 0x00000000
#define LR_LOADFROMFILE 0x00000010
#define LR_CREATEDIBSECTION 0x00002000
#define LR_DEFAULTSIZE 0x00000040
// Returns a shared image that the system owns, so the caller must not destroy it. Without the flag
// the caller frees what LoadImageW returns.
#define LR_SHARED 0x00008000

// MessageBeep sounds other than the MB_ICON values.

#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
// The step through DWORD stops sign extension: MAKELPARAM(0, 0x8000) is 0x80000000, where widening
// the signed MAKELONG would set the upper 32 bits too.
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
#define MAKELRESULT(l, h) ((LRESULT)(DWORD)MAKELONG(l, h))
// Keeps the sign, which matters on monitors left of or above the primary one: a low word of 0xFFFB
// gives -5, where LOWORD gives 65531.
#define GET_X_LPARAM(lp) ((int)(short)LOWORD(lp))
#define GET_Y_LPARAM(lp) ((int)(short)HIWORD(lp))
// Evaluates both arguments twice, so pass plain variables and no expressions with side effects.
#define POINTSTOPOINT(pt, pts) ((pt).x = (pts).x, (pt).y = (pts).y)

#ifdef __cplusplus
extern "C" {
#endif
// Classes.
WINBASEAPI ATOM WINAPI RegisterClassW(const WNDCLASSW *lpWndClass);
// Returns 0 on failure, including when the class name is already registered for the module.
WINBASEAPI ATOM WINAPI RegisterClassExW(const WNDCLASSEXW *lpwcx);
// Fails while a window of the class still exists, so destroy the windows first.
WINBASEAPI BOOL WINAPI UnregisterClassW(LPCWSTR lpClassName, HINSTANCE hInstance);
WINBASEAPI BOOL WINAPI GetClassInfoW(HINSTANCE hInstance, LPCWSTR lpClassName, LPWNDCLASSW lpWndClass);
WINBASEAPI BOOL WINAPI GetClassInfoExW(HINSTANCE hInstance, LPCWSTR lpszClass, LPWNDCLASSEXW lpwcx);
WINBASEAPI INT WINAPI GetClassNameW(HWND hWnd, LPWSTR lpClassName, INT nMaxCount);
WINBASEAPI ULONG_PTR WINAPI GetClassLongPtrW(HWND hWnd, INT nIndex);
// Changes the class, and with it the existing windows of that class. To alter a single window use
// SetWindowLongPtrW.
WINBASEAPI ULONG_PTR WINAPI SetClassLongPtrW(HWND hWnd, INT nIndex, LONG_PTR dwNewLong);

// Windows.
WINBASEAPI HWND WINAPI CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, INT X,
                                       INT Y, INT nWidth, INT nHeight, HWND hWndParent, HMENU hMenu,
                                       HINSTANCE hInstance, LPVOID lpParam);
// Works only on the thread that created the window. Child windows are destroyed with it, so their
// handles are invalid afterwards.
WINBASEAPI BOOL WINAPI DestroyWindow(HWND hWnd);
WINBASEAPI BOOL WINAPI IsWindow(HWND hWnd);
WINBASEAPI BOOL WINAPI IsChild(HWND hWndParent, HWND hWnd);
WINBASEAPI LRESULT WINAPI DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// Use this to reach a procedure replaced through GWLP_WNDPROC. The saved value may be an internal
// handle and not an address, so calling it directly can crash.
WINBASEAPI LRESULT WINAPI CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
WINBASEAPI LONG_PTR WINAPI GetWindowLongPtrW(HWND hWnd, INT nIndex);
// Returns the previous value, which may properly be 0. To detect a failure, clear the last error
// first and check it afterwards.
WINBASEAPI LONG_PTR WINAPI SetWindowLongPtrW(HWND hWnd, INT nIndex, LONG_PTR dwNewLong);
WINBASEAPI LONG WINAPI GetWindowLongW(HWND hWnd, INT nIndex);
WINBASEAPI LONG WINAPI SetWindowLongW(HWND hWnd, INT nIndex, LONG dwNewLong);
// For a popup this may return the owner, not a parent; GetAncestor with GA_PARENT avoids the
// ambiguity.
WINBASEAPI HWND WINAPI GetParent(HWND hWnd);
WINBASEAPI HWND WINAPI SetParent(HWND hWndChild, HWND hWndNewParent);
WINBASEAPI HWND WINAPI GetAncestor(HWND hwnd, UINT gaFlags);
WINBASEAPI HWND WINAPI GetWindow(HWND hWnd, UINT uCmd);
WINBASEAPI HWND WINAPI GetTopWindow(HWND hWnd);
WINBASEAPI HWND WINAPI GetDesktopWindow(void);
WINBASEAPI HWND WINAPI FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName);
// Visits children of children too, not just the direct ones.
WINBASEAPI BOOL WINAPI EnumChildWindows(HWND hWndParent, WNDENUMPROC lpEnumFunc, LPARAM lParam);
WINBASEAPI BOOL WINAPI EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam);
WINBASEAPI DWORD WINAPI GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId);
// Returns whether the window was visible before, not whether the call worked.
WINBASEAPI BOOL WINAPI ShowWindow(HWND hWnd, INT nCmdShow);
WINBASEAPI BOOL WINAPI IsWindowVisible(HWND hWnd);
// Returns nonzero if the window was disabled before. Re-enable a dialog's owner before destroying
// the dialog, or activation goes to some other window.
WINBASEAPI BOOL WINAPI EnableWindow(HWND hWnd, BOOL bEnable);
WINBASEAPI BOOL WINAPI IsWindowEnabled(HWND hWnd);
WINBASEAPI BOOL WINAPI IsIconic(HWND hWnd);
WINBASEAPI BOOL WINAPI IsZoomed(HWND hWnd);
WINBASEAPI HWND WINAPI SetFocus(HWND hWnd);
WINBASEAPI HWND WINAPI GetFocus(void);
WINBASEAPI HWND WINAPI GetActiveWindow(void);
WINBASEAPI HWND WINAPI SetActiveWindow(HWND hWnd);
WINBASEAPI HWND WINAPI GetForegroundWindow(void);
WINBASEAPI BOOL WINAPI SetForegroundWindow(HWND hWnd);
WINBASEAPI BOOL WINAPI BringWindowToTop(HWND hWnd);
WINBASEAPI HWND WINAPI SetCapture(HWND hWnd);
WINBASEAPI HWND WINAPI GetCapture(void);
// Pair it with SetCapture, and be ready for WM_CAPTURECHANGED, which also comes when something
// else takes the capture away.
WINBASEAPI BOOL WINAPI ReleaseCapture(void);
WINBASEAPI BOOL WINAPI SetWindowTextW(HWND hWnd, LPCWSTR lpString);
// nMaxCount includes the null and longer text is cut. Ask GetWindowTextLengthW and add one; its
// answer may be larger than the text but not smaller.
WINBASEAPI INT WINAPI GetWindowTextW(HWND hWnd, LPWSTR lpString, INT nMaxCount);
WINBASEAPI INT WINAPI GetWindowTextLengthW(HWND hWnd);
WINBASEAPI BOOL WINAPI MoveWindow(HWND hWnd, INT X, INT Y, INT nWidth, INT nHeight, BOOL bRepaint);
WINBASEAPI BOOL WINAPI SetWindowPos(HWND hWnd, HWND hWndInsertAfter, INT X, INT Y, INT cx, INT cy, UINT uFlags);
WINBASEAPI BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect);
WINBASEAPI BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect);
// Works from the inside out: put the wanted client area in the rectangle and it grows to the full
// window size. A menu that wraps to several rows isn't counted.
WINBASEAPI BOOL WINAPI AdjustWindowRectEx(LPRECT lpRect, DWORD dwStyle, BOOL bMenu, DWORD dwExStyle);
// A null window stands for the screen. A RECT can be converted as two points by casting its
// address and passing 2.
WINBASEAPI INT WINAPI MapWindowPoints(HWND hWndFrom, HWND hWndTo, LPPOINT lpPoints, UINT cPoints);
WINBASEAPI BOOL WINAPI ScreenToClient(HWND hWnd, LPPOINT lpPoint);
WINBASEAPI BOOL WINAPI ClientToScreen(HWND hWnd, LPPOINT lpPoint);
WINBASEAPI HWND WINAPI WindowFromPoint(POINT Point);
WINBASEAPI HWND WINAPI ChildWindowFromPoint(HWND hWndParent, POINT Point);
// With bRevert TRUE the window's changed menu is thrown away and null is returned, so use FALSE to
// get a handle to edit.
WINBASEAPI HMENU WINAPI GetSystemMenu(HWND hWnd, BOOL bRevert);
WINBASEAPI BOOL WINAPI DeleteMenu(HMENU hMenu, UINT uPosition, UINT uFlags);
WINBASEAPI BOOL WINAPI AppendMenuW(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem);
// Pop-up menus: string and separator items; TrackPopupMenu takes the
// script's answer (platform_ui.h) and sends the chosen command to the owner
// as WM_COMMAND (or returns it with TPM_RETURNCMD).
#define MF_STRING 0x00000000
#define MF_GRAYED 0x00000001
#define MF_DISABLED 0x00000002
#define MF_CHECKED 0x00000008
#define MF_POPUP 0x00000010
#define MF_SEPARATOR 0x00000800
#define MF_BYCOMMAND 0x00000000
// Positions shift when an item is removed, so delete from the highest position down.
#define MF_BYPOSITION 0x00000400
#define TPM_LEFTBUTTON 0x0000
#define TPM_RIGHTBUTTON 0x0002
#define TPM_LEFTALIGN 0x0000
#define TPM_NONOTIFY 0x0080
// Turns the result into the chosen id, with 0 for no choice, so don't give a menu item the id 0.
#define TPM_RETURNCMD 0x0100
// The caller owns the menu and releases it with DestroyMenu, unless it was attached to another
// menu, which then destroys it as well.
WINBASEAPI HMENU WINAPI CreatePopupMenu(void);
WINBASEAPI BOOL WINAPI DestroyMenu(HMENU hMenu);
WINBASEAPI BOOL WINAPI TrackPopupMenu(HMENU hMenu, UINT uFlags, INT x, INT y, INT nReserved, HWND hWnd,
                                      const RECT *prcRect);
WINBASEAPI INT WINAPI GetMenuItemCount(HMENU hMenu);
// Gives (UINT)-1 for an item that opens a submenu, as such an item has no command id.
WINBASEAPI UINT WINAPI GetMenuItemID(HMENU hMenu, INT nPos);
WINBASEAPI INT WINAPI GetMenuStringW(HMENU hMenu, UINT uIDItem, LPWSTR lpString, INT cchMax, UINT flags);
// Live GDI objects (GR_GDIOBJECTS) of the process; the process handle is ignored.
#define GR_GDIOBJECTS 0
#define GR_USEROBJECTS 1
WINBASEAPI DWORD WINAPI GetGuiResources(HANDLE hProcess, DWORD uiFlags);

// Messages and the queue.
WINBASEAPI LRESULT WINAPI SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// Returns before the message is handled, so wParam and lParam must not point to the caller's local
// variables; SendMessageW waits and allows that.
WINBASEAPI BOOL WINAPI PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
WINBASEAPI void WINAPI PostQuitMessage(INT nExitCode);
// Can return -1 on an error as well as 0 for WM_QUIT, so a loop should test for > 0 and not just
// for nonzero.
WINBASEAPI BOOL WINAPI GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
WINBASEAPI BOOL WINAPI PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
WINBASEAPI LRESULT WINAPI DispatchMessageW(const MSG *lpMsg);
// Call it before DispatchMessageW, so that the character message is queued right behind its key
// message.
WINBASEAPI BOOL WINAPI TranslateMessage(const MSG *lpMsg);
// Comes first in the loop for modeless dialogs. If it returns nonzero, the message is finished and
// must not be translated or dispatched again.
WINBASEAPI BOOL WINAPI IsDialogMessageW(HWND hDlg, LPMSG lpMsg);
WINBASEAPI BOOL WINAPI WaitMessage(void);
// With a null window nIDEvent doesn't name the new timer, and the returned id is the one to give
// to KillTimer. The same window and id again replaces the timer.
WINBASEAPI UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);
WINBASEAPI BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR uIDEvent);
WINBASEAPI UINT WINAPI RegisterWindowMessageW(LPCWSTR lpString);
// A negative result means the key is down, and the lowest bit is the toggle state. It reflects the
// messages read so far, where GetAsyncKeyState reports the key now.
WINBASEAPI SHORT WINAPI GetKeyState(INT nVirtKey);
WINBASEAPI SHORT WINAPI GetAsyncKeyState(INT vKey);
WINBASEAPI BOOL WINAPI GetCursorPos(LPPOINT lpPoint);
WINBASEAPI BOOL WINAPI SetCursorPos(INT X, INT Y);
WINBASEAPI DWORD WINAPI GetMessagePos(void);
WINBASEAPI LONG WINAPI GetMessageTime(void);

// Painting.
WINBASEAPI HDC WINAPI GetDC(HWND hWnd);
WINBASEAPI HDC WINAPI GetWindowDC(HWND hWnd);
// Matches GetDC and GetWindowDC. A context from BeginPaint goes back through EndPaint instead.
WINBASEAPI INT WINAPI ReleaseDC(HWND hWnd, HDC hDC);
// Validates the update area as it starts, which stops WM_PAINT from repeating. Call it only while
// handling that message and follow it with EndPaint.
WINBASEAPI HDC WINAPI BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint);
WINBASEAPI BOOL WINAPI EndPaint(HWND hWnd, const PAINTSTRUCT *lpPaint);
WINBASEAPI BOOL WINAPI InvalidateRect(HWND hWnd, const RECT *lpRect, BOOL bErase);
WINBASEAPI BOOL WINAPI InvalidateRgn(HWND hWnd, HRGN hRgn, BOOL bErase);
WINBASEAPI BOOL WINAPI ValidateRect(HWND hWnd, const RECT *lpRect);
// Sends WM_PAINT straight to the window procedure, past the queue, and does nothing if no area is
// invalid.
WINBASEAPI BOOL WINAPI UpdateWindow(HWND hWnd);
WINBASEAPI BOOL WINAPI RedrawWindow(HWND hWnd, const RECT *lprcUpdate, HRGN hrgnUpdate, UINT flags);
WINBASEAPI BOOL WINAPI GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL bErase);
WINBASEAPI BOOL WINAPI DrawEdge(HDC hdc, LPRECT qrc, UINT edge, UINT grfFlags);
WINBASEAPI BOOL WINAPI DrawIcon(HDC hDC, INT X, INT Y, HICON hIcon);
WINBASEAPI BOOL WINAPI DrawIconEx(HDC hdc, INT xLeft, INT yTop, HICON hIcon, INT cxWidth, INT cyWidth, UINT istepIfAniCur,
                                  HBRUSH hbrFlickerFreeDraw, UINT diFlags);
WINBASEAPI BOOL WINAPI DestroyIcon(HICON hIcon);
WINBASEAPI BOOL WINAPI DestroyCursor(HCURSOR hCursor);
WINBASEAPI HCURSOR WINAPI SetCursor(HCURSOR hCursor);
WINBASEAPI HCURSOR WINAPI GetCursor(void);
// Adjusts a counter and doesn't set a state: the cursor shows while the count is 0 or more, so
// each hide needs one matching show.
WINBASEAPI INT WINAPI ShowCursor(BOOL bShow);
WINBASEAPI HANDLE WINAPI LoadImageW(HINSTANCE hInst, LPCWSTR name, UINT type, INT cx, INT cy, UINT fuLoad);
WINBASEAPI BOOL WINAPI MessageBeep(UINT uType);
WINBASEAPI INT WINAPI GetSystemMetrics(INT nIndex);
WINBASEAPI BOOL WINAPI SystemParametersInfoW(UINT uiAction, UINT uiParam, PVOID pvParam, UINT fWinIni);
WINBASEAPI UINT WINAPI GetDoubleClickTime(void);

// Scroll bars of windows and controls.
WINBASEAPI INT WINAPI SetScrollPos(HWND hWnd, INT nBar, INT nPos, BOOL bRedraw);
WINBASEAPI INT WINAPI GetScrollPos(HWND hWnd, INT nBar);
WINBASEAPI BOOL WINAPI SetScrollRange(HWND hWnd, INT nBar, INT nMinPos, INT nMaxPos, BOOL bRedraw);
WINBASEAPI BOOL WINAPI GetScrollRange(HWND hWnd, INT nBar, LPINT lpMinPos, LPINT lpMaxPos);
// Returns the position after limiting it to the range, so store this value rather than the one
// passed in.
WINBASEAPI INT WINAPI SetScrollInfo(HWND hwnd, INT nBar, LPCSCROLLINFO lpsi, BOOL redraw);
WINBASEAPI BOOL WINAPI GetScrollInfo(HWND hwnd, INT nBar, LPSCROLLINFO lpsi);
WINBASEAPI BOOL WINAPI EnableScrollBar(HWND hWnd, UINT wSBflags, UINT wArrows);
WINBASEAPI BOOL WINAPI ShowScrollBar(HWND hWnd, INT wBar, BOOL bShow);

// Dialogs.
WINBASEAPI INT_PTR WINAPI DialogBoxParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent,
                                          DLGPROC lpDialogFunc, LPARAM dwInitParam);
WINBASEAPI INT_PTR WINAPI DialogBoxIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW hDialogTemplate, HWND hWndParent,
                                                  DLGPROC lpDialogFunc, LPARAM dwInitParam);
// Makes a modeless dialog and returns at once. Keys such as Tab need IsDialogMessageW in the
// caller's loop, and the dialog is closed with DestroyWindow, not EndDialog.
WINBASEAPI HWND WINAPI CreateDialogParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent,
                                          DLGPROC lpDialogFunc, LPARAM dwInitParam);
WINBASEAPI HWND WINAPI CreateDialogIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW lpTemplate, HWND hWndParent,
                                                  DLGPROC lpDialogFunc, LPARAM dwInitParam);
// Marks a modal dialog as finished; it goes away once its procedure has returned. nResult becomes
// the return value of DialogBoxParamW, so avoid -1, which there means failure.
WINBASEAPI BOOL WINAPI EndDialog(HWND hDlg, INT_PTR nResult);
WINBASEAPI LRESULT WINAPI DefDlgProcW(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam);
WINBASEAPI HWND WINAPI GetDlgItem(HWND hDlg, INT nIDDlgItem);
WINBASEAPI INT WINAPI GetDlgCtrlID(HWND hWnd);
WINBASEAPI LRESULT WINAPI SendDlgItemMessageW(HWND hDlg, INT nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam);
WINBASEAPI BOOL WINAPI SetDlgItemTextW(HWND hDlg, INT nIDDlgItem, LPCWSTR lpString);
WINBASEAPI UINT WINAPI GetDlgItemTextW(HWND hDlg, INT nIDDlgItem, LPWSTR lpString, INT cchMax);
WINBASEAPI BOOL WINAPI SetDlgItemInt(HWND hDlg, INT nIDDlgItem, UINT uValue, BOOL bSigned);
// Returns 0 both for the text "0" and for a failed conversion; lpTranslated tells the two apart.
WINBASEAPI UINT WINAPI GetDlgItemInt(HWND hDlg, INT nIDDlgItem, BOOL *lpTranslated, BOOL bSigned);
WINBASEAPI BOOL WINAPI CheckDlgButton(HWND hDlg, INT nIDButton, UINT uCheck);
WINBASEAPI UINT WINAPI IsDlgButtonChecked(HWND hDlg, INT nIDButton);
// Clears every button from the first id to the last before checking one, so the group's ids must
// be consecutive.
WINBASEAPI BOOL WINAPI CheckRadioButton(HWND hDlg, INT nIDFirstButton, INT nIDLastButton, INT nIDCheckButton);
WINBASEAPI HWND WINAPI GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL bPrevious);
WINBASEAPI HWND WINAPI GetNextDlgGroupItem(HWND hDlg, HWND hCtl, BOOL bPrevious);
// Turns dialog units into pixels, as x * base width / 4 and y * base height / 8: with a font of 8
// by 16 pixels, 50 by 14 units become 100 by 28.
WINBASEAPI BOOL WINAPI MapDialogRect(HWND hDlg, LPRECT lpRect);
WINBASEAPI LONG WINAPI GetDialogBaseUnits(void);
WINBASEAPI INT WINAPI MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType);
WINBASEAPI INT WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType);
WINBASEAPI INT WINAPI MessageBoxExW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType, WORD wLanguageId);

// Help and the shell. ShellExecuteW and FindExecutableW answer more than 32
// on success, else one of these.
#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_NOASSOC 31
WINBASEAPI BOOL WINAPI WinHelpW(HWND hWndMain, LPCWSTR lpszHelp, UINT uCommand, ULONG_PTR dwData);
// The HINSTANCE is only a carrier for a number, so cast it to INT_PTR before comparing and don't
// use it as a module.
WINBASEAPI HINSTANCE WINAPI ShellExecuteW(HWND hwnd, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters,
                                          LPCWSTR lpDirectory, INT nShowCmd);
// No size is passed for lpResult, so the buffer must hold MAX_PATH characters.
WINBASEAPI HINSTANCE WINAPI FindExecutableW(LPCWSTR lpFile, LPCWSTR lpDirectory, LPWSTR lpResult);
// Entry of the system's printer user interface library (printui.dll).
WINBASEAPI void WINAPI PrintUIEntryW(HWND hwnd, HINSTANCE hinst, LPCWSTR lpszCmdLine, INT nCmdShow);

// Message filter hooks: CallMsgFilterW hands a message of a modal loop to
// the thread's WH_MSGFILTER hooks, newest first.
typedef LRESULT(CALLBACK *HOOKPROC)(INT code, WPARAM wParam, LPARAM lParam);
WINBASEAPI HHOOK WINAPI SetWindowsHookExW(INT idHook, HOOKPROC lpfn, HINSTANCE hmod, DWORD dwThreadId);
WINBASEAPI BOOL WINAPI UnhookWindowsHookEx(HHOOK hhk);
// A hook that doesn't call this keeps the hooks installed before it from seeing the message.
WINBASEAPI LRESULT WINAPI CallNextHookEx(HHOOK hhk, INT nCode, WPARAM wParam, LPARAM lParam);
// Nonzero means a hook has handled the message, and the modal loop must then skip translating and
// dispatching it.
WINBASEAPI BOOL WINAPI CallMsgFilterW(LPMSG lpMsg, INT nCode);
// Waits for objects while watching the thread's message queue: WAIT_OBJECT_0
// + nCount when input of dwWakeMask is waiting.
WINBASEAPI DWORD WINAPI MsgWaitForMultipleObjects(DWORD nCount, const HANDLE *pHandles, BOOL fWaitAll,
                                                  DWORD dwMilliseconds, DWORD dwWakeMask);

// Input method editors: contexts are switched off and on per window.
DECLARE_HANDLE(HIMC);
// Returns the context that was attached before. Keep it when switching input off with null,
// because it is needed to switch it on again.
WINBASEAPI HIMC WINAPI ImmAssociateContext(HWND hWnd, HIMC hIMC);
WINBASEAPI HIMC WINAPI ImmGetContext(HWND hWnd);
// Matches ImmGetContext. The context returned by ImmAssociateContext isn't released this way.
WINBASEAPI BOOL WINAPI ImmReleaseContext(HWND hWnd, HIMC hIMC);
#ifdef __cplusplus
}
#endif

// HtmlHelpW commands.
#define HH_DISPLAY_TOPIC 0x0000
#define HH_HELP_FINDER 0x0000
#define HH_DISPLAY_TOC 0x0001
#define HH_DISPLAY_INDEX 0x0002
#define HH_HELP_CONTEXT 0x000F
#define HH_TP_HELP_CONTEXTMENU 0x0010
#define HH_TP_HELP_WM_HELP 0x0011
#define HH_CLOSE_ALL 0x0012
#ifdef __cplusplus
extern "C" {
#endif
WINBASEAPI HWND WINAPI HtmlHelpW(HWND hwndCaller, LPCWSTR pszFile, UINT uCommand, DWORD_PTR dwData);
#ifdef __cplusplus
}
#endif

// Visual styles: this system shows none, so every theme call answers "no theme".
#ifdef __cplusplus
extern "C" {
#endif
// A null handle means no theme, and the caller then draws with the classic functions such as
// DrawEdge. That path must be complete, since it is the one used here.
WINBASEAPI HTHEME WINAPI OpenThemeData(HWND hwnd, LPCWSTR pszClassList);
WINBASEAPI HRESULT WINAPI CloseThemeData(HTHEME hTheme);
WINBASEAPI HRESULT WINAPI DrawThemeBackground(HTHEME hTheme, HDC hdc, INT iPartId, INT iStateId, LPCRECT pRect,
                                              LPCRECT pClipRect);
WINBASEAPI HRESULT WINAPI DrawThemeParentBackground(HWND hwnd, HDC hdc, const RECT *prc);
WINBASEAPI BOOL WINAPI IsThemeActive(void);
WINBASEAPI BOOL WINAPI IsAppThemed(void);
WINBASEAPI HRESULT WINAPI EnableThemeDialogTexture(HWND hwnd, DWORD dwFlags);
WINBASEAPI HRESULT WINAPI SetWindowTheme(HWND hwnd, LPCWSTR pszSubAppName, LPCWSTR pszSubIdList);
#ifdef __cplusplus
}
#endif
#define ETDT_DISABLE 0x00000001
#define ETDT_ENABLE 0x00000002
#define ETDT_USETABTEXTURE 0x00000004
#define ETDT_ENABLETAB (ETDT_ENABLE | ETDT_USETABTEXTURE)

// The unsuffixed names are macros for the wide functions. They replace the identifier wherever it
// appears, so a class member of the same name is renamed too.
#define RegisterClass RegisterClassW
#define RegisterClassEx RegisterClassExW
#define UnregisterClass UnregisterClassW
#define GetClassInfo GetClassInfoW
#define GetClassInfoEx GetClassInfoExW
#define GetClassName GetClassNameW
#define WNDCLASS WNDCLASSW
#define WNDCLASSEX WNDCLASSEXW
#define CREATESTRUCT CREATESTRUCTW
#define LPCREATESTRUCT LPCREATESTRUCTW
#define NONCLIENTMETRICS NONCLIENTMETRICSW
#define CreateWindowEx CreateWindowExW
// There is no function of this name: it calls CreateWindowExW with an extended style of 0, so its
// address can't be taken.
#define CreateWindowW(c, n, s, x, y, w, h, p, m, i, l) CreateWindowExW(0, c, n, s, x, y, w, h, p, m, i, l)
#define CreateWindow CreateWindowW
#define DefWindowProc DefWindowProcW
#define CallWindowProc CallWindowProcW
#define GetWindowLongPtr GetWindowLongPtrW
#define SetWindowLongPtr SetWindowLongPtrW
#define GetWindowLong GetWindowLongW
#define SetWindowLong SetWindowLongW
#define GetClassLongPtr GetClassLongPtrW
#define SetClassLongPtr SetClassLongPtrW
#define FindWindow FindWindowW
#define SetWindowText SetWindowTextW
#define GetWindowText GetWindowTextW
#define GetWindowTextLength GetWindowTextLengthW
#define SendMessage SendMessageW
#define PostMessage PostMessageW
#define GetMessage GetMessageW
#define PeekMessage PeekMessageW
#define DispatchMessage DispatchMessageW
#define IsDialogMessage IsDialogMessageW
#define RegisterWindowMessage RegisterWindowMessageW
#define LoadImage LoadImageW
#define SystemParametersInfo SystemParametersInfoW
#define DialogBoxParam DialogBoxParamW
#define DialogBoxIndirectParam DialogBoxIndirectParamW
// Passes 0 as dwInitParam, which the dialog receives as lParam in WM_INITDIALOG. Use
// DialogBoxParamW to hand over data.
#define DialogBox(i, t, p, f) DialogBoxParamW(i, t, p, f, 0)
#define DialogBoxW(i, t, p, f) DialogBoxParamW(i, t, p, f, 0)
#define CreateDialogParam CreateDialogParamW
#define CreateDialogIndirectParam CreateDialogIndirectParamW
#define CreateDialog(i, t, p, f) CreateDialogParamW(i, t, p, f, 0)
#define CreateDialogW(i, t, p, f) CreateDialogParamW(i, t, p, f, 0)
#define DefDlgProc DefDlgProcW
#define SendDlgItemMessage SendDlgItemMessageW
#define SetDlgItemText SetDlgItemTextW
#define GetDlgItemText GetDlgItemTextW
#define MessageBox MessageBoxW
#define MessageBoxEx MessageBoxExW
#define WinHelp WinHelpW
#define HtmlHelp HtmlHelpW
#define ShellExecute ShellExecuteW
#define FindExecutable FindExecutableW
#define SetWindowsHookEx SetWindowsHookExW
#define CallMsgFilter CallMsgFilterW
#define AppendMenu AppendMenuW
#define GetMenuString GetMenuStringW

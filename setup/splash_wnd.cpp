// Splash window.
#include "splash_wnd.h"
#include "bmp_text_button.h"

// Shows one bitmap in a popup window until a timer ends it. ShowSplashScreen refuses while this
// flag is off or c_pSplashWnd is set; the constructor sets that pointer and the destructor clears
// it, so another splash can follow. The timer leads through HideSplashScreen to PostNcDestroy,
// which deletes the object.
BOOL CSplashWnd::c_bShowSplashWnd = FALSE;
CSplashWnd *CSplashWnd::c_pSplashWnd = nullptr;

BEGIN_MESSAGE_MAP(CSplashWnd, CWnd)
ON_WM_PAINT()
ON_WM_TIMER()
END_MESSAGE_MAP()

CSplashWnd::CSplashWnd(HBITMAP bitmap) {
  m_bitmap.Attach(bitmap);
  c_pSplashWnd = this;
}

CSplashWnd::~CSplashWnd() {
  if (c_pSplashWnd == this) c_pSplashWnd = nullptr;
}

void CSplashWnd::EnableSplashScreen(BOOL enable) { c_bShowSplashWnd = enable; }

BOOL CSplashWnd::ShowSplashScreen(UINT milliseconds, LPCWSTR bitmapPath, CWnd *parent) {
  if (!c_bShowSplashWnd || c_pSplashWnd) return FALSE;
  HBITMAP bitmap = LoadBitmapFile(bitmapPath);
  if (!bitmap) return FALSE;
  auto *splash = new CSplashWnd(bitmap);
  BITMAP bm{};
  splash->m_bitmap.GetBitmap(&bm);
  LPCWSTR cls = AfxRegisterWndClass(0, ::LoadCursorW(nullptr, IDC_ARROW), nullptr, nullptr);
  if (!cls || !splash->CreateEx(0, cls, nullptr, WS_POPUP | WS_VISIBLE, 0, 0, bm.bmWidth, bm.bmHeight,
                                parent ? parent->m_hWnd : nullptr, nullptr)) {
    delete splash;
    return FALSE;
  }
  splash->CenterWindow();
  splash->UpdateWindow();
  splash->SetTimer(1, milliseconds);
  return TRUE;
}

void CSplashWnd::HideSplashScreen() {
  // The object is deleted during this call, so no member may be used after it.
  DestroyWindow();
  if (CWnd *main = AfxGetMainWnd()) main->UpdateWindow();
}

void CSplashWnd::OnPaint() {
  CPaintDC dc(this);
  CDC memory;
  if (!memory.CreateCompatibleDC(&dc)) return;
  BITMAP bm{};
  m_bitmap.GetBitmap(&bm);
  CBitmap *old = memory.SelectObject(&m_bitmap);
  dc.BitBlt(0, 0, bm.bmWidth, bm.bmHeight, &memory, 0, 0, SRCCOPY);
  // A bitmap still selected into a device context cannot be deleted, so the old one goes back
  // first.
  memory.SelectObject(old);
}

void CSplashWnd::OnTimer(UINT_PTR) { HideSplashScreen(); }

void CSplashWnd::PostNcDestroy() { delete this; }

// A picture from a bitmap file in a borderless window centred over the
// installer for a given time; at most one at a time, and only when the
// application has enabled it for the run. The object deletes itself once its
// window is gone.
#pragma once
#include "afxwin.h"

class CSplashWnd : public CWnd {
public:
  static void EnableSplashScreen(BOOL enable = TRUE);
  // TRUE when the splash window is shown.
  static BOOL ShowSplashScreen(UINT milliseconds, LPCWSTR bitmapPath, CWnd *parent = nullptr);
  // The current splash window, or null.
  static CSplashWnd *Current() { return c_pSplashWnd; }
  // Destroys the window, then updates the application's main window.
  void HideSplashScreen();
  ~CSplashWnd() override;

protected:
  explicit CSplashWnd(HBITMAP bitmap);
  void OnPaint();
  void OnTimer(UINT_PTR id);
  void PostNcDestroy() override;
  DECLARE_MESSAGE_MAP()

private:
  CBitmap m_bitmap;
  static BOOL c_bShowSplashWnd;
  static CSplashWnd *c_pSplashWnd;
};

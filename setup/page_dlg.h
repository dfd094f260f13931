// The base of every page of the main dialog: a child dialog from its own
// template, painted with a full-page background bitmap read from a file, and
// laid out in code with the row layouts below.
#pragma once
#include "bmp_text_button.h"
#include "font_static.h"
#include "setup_config.h"
#include <vector>

// Messages the pages send to the main dialog (wParam 0).
#define WM_SETUP_LANGUAGE (WM_USER + 100)
#define WM_SETUP_LICENSE (WM_USER + 101)
#define WM_SETUP_MENU (WM_USER + 102)
#define WM_SETUP_RELAUNCH (WM_USER + 103)  // lParam 0: end; else a language code: restart in it
#define WM_SETUP_PANELHELP (WM_USER + 104)
#define WM_SETUP_MODEL (WM_USER + 105)

class CPageDlg : public CDialog {
public:
  CWnd *m_pMain = nullptr;  // the main dialog
  CSetupConfig *m_pConfig = nullptr;
  INT m_nMargin = 35;       // left edge of the pages' titles and texts
  CBitmap m_bmpBackground;

  // Loads the background from the file and creates the page hidden inside
  // main, sized to the bitmap; FALSE (no page) when the file does not load.
  BOOL AttachPage(CWnd *main, LPCWSTR bitmapPath, CSetupConfig *config);
  // Called after the background is painted, with a memory device context
  // holding the background bitmap.
  virtual void ShareBackground(CDC *) {}
  virtual UINT GetTemplateId() const = 0;

  // The pages' common set-ups: a title in white at 20 points, bold, alone
  // in rect and left-aligned; a button with the caption of a string, the
  // hand cursor and its pictures from Bin\img\ (normal, pushed).
  void SetupTitle(CFontStatic &title, const CString &text, const CRect &rect);
  void SetupButton(CBmpTextButton &button, UINT textId, LPCWSTR normal, LPCWSTR pushed, COLORREF colour = 0);
  // The shared exit: the licence counts as not accepted and the program ends.
  void ExitSetup();
  LRESULT SendToMain(UINT message, LPARAM lParam = 0);
  // The model's picture ("Bin\Device<n>.bmp", else "Bin\Device.bmp") placed
  // at 500, 180 in 280 x 280; the previous picture stays when neither loads.
  void ShowModelPicture(CStatic &picture, CBitmap &current, INT model);
  CString ImagePath(LPCWSTR file) const;

protected:
  // Enter and Esc that reach the dialog manager leave a page alone; the
  // pages run their own actions for them.
  void OnOK() override {}
  void OnCancel() override { ExitSetup(); }
  // The page's own dialog manager for Enter and Esc (the page's default
  // and cancel commands), before the main dialog's can take them.
  BOOL PreTranslateMessage(MSG *msg) override;
  BOOL OnEraseBkgnd(CDC *dc);
  DECLARE_MESSAGE_MAP()
};

// Row layouts. alignment: 1 right, 2 left, any other value centred. The
// font is reduced from the first control's size down to 8 until the row
// fits; the gap is at most 5.
void ArrangeButtons(const std::vector<CBmpTextButton *> &controls, const CRect &rect, INT alignment);
void ArrangeStatics(const std::vector<CFontStatic *> &controls, const CRect &rect, INT alignment);
// The guide's row: gap at most 4, from the left, standing on the bottom.
void ArrangeGuideButtons(const std::vector<CBmpTextButton *> &controls, const CRect &rect);

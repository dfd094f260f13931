// The base of every page of the main dialog: a child dialog from its own
// template, painted with a full-page background bitmap read from a file, and
// laid out in code with the row layouts below.
#pragma once
#include "bmp_text_button.h"
#include "font_static.h"
#include "setup_config.h"
#include <vector>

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

protected:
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

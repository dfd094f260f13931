// The guide slideshow: pages of a text and a picture from the language
// library, paged with Back and Next; and the About box with the program's
// version, legal line and the comment of setup.ini.
#pragma once
#include "bmp_text_button.h"
#include "fade_controls.h"
#include "font_static.h"

class CGuideDlg : public CDialog {
public:
  CGuideDlg(INT firstId, LPCWSTR title, CWnd *parent = nullptr);

  INT m_nFirstId;
  CString m_strTitle;
  INT m_nCount = 0;
  INT m_nIndex = -1;
  CBitmap m_bmpBackground;

  CFontStatic m_title;
  CFadeTextStatic m_text;
  CFadePicture m_picture;
  CBmpTextButton m_close, m_back, m_next;

  void OnNext();
  void OnBack();
  void UpdateGuideButtons();

protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange *dx) override;
  BOOL PreTranslateMessage(MSG *msg) override;
  void OnOK() override {}
  BOOL OnEraseBkgnd(CDC *dc);
  DECLARE_MESSAGE_MAP()
};

class CAboutDlg : public CDialog {
public:
  CAboutDlg(CWnd *parent = nullptr);
  CString m_strVersion;
  CString m_strLegal;

protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange *dx) override;
};

// The process-wide comment of setup.ini that the About box shows (set by
// the main dialog).
CString &SetupComment();

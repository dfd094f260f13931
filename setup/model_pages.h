// The model page (the printer model, when setup.ini offers more than one)
// and the panel help page (help about the printer's operator panel).
#pragma once
#include "page_dlg.h"
#include "setup_resource.h"

class CModelPage : public CPageDlg {
public:
  CFontStatic m_title, m_prompt;
  CListBox m_models;
  CStatic m_picture;
  CBmpTextButton m_back, m_next;
  UINT GetTemplateId() const override { return IDD_MODEL_PAGE; }
  void ShareBackground(CDC *dc) override;
  virtual void OnNext();
  virtual void OnBack();
  void OnExit() { ExitSetup(); }

protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange *dx) override;
  BOOL PreTranslateMessage(MSG *msg) override;
  void OnSelChange();
  void OnNextClicked() { OnNext(); }
  void OnBackClicked() { OnBack(); }
  DECLARE_MESSAGE_MAP()

private:
  CBitmap m_bmpPicture;
};

class CPanelHelpPage : public CPageDlg {
public:
  CFontStatic m_title, m_text;
  CStatic m_picture;
  CButton m_check;
  CBmpTextButton m_next, m_link;
  UINT GetTemplateId() const override { return IDD_PANEL_HELP_PAGE; }
  void ShareBackground(CDC *dc) override;
  void OnNext() { SendToMain(WM_SETUP_MENU); }
  void OnLink() { SendToMain(WM_SETUP_LANGUAGE); }
  void OnCheck();
  // Colour of the help text for a [Product] Type: black for 0, 2 and 5,
  // white for 1, 3, 4 and 6, black for any other.
  static COLORREF TextColour(INT productType);

protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange *dx) override;
  BOOL PreTranslateMessage(MSG *msg) override;
  HBRUSH OnCtlColor(CDC *dc, CWnd *wnd, UINT ctlColor);
  void OnDestroy();
  DECLARE_MESSAGE_MAP()

private:
  CBrush m_brWhite;
  CFont m_checkFont;
  CBitmap m_bmpPanel;
};

// The language page (the installer restarts itself in another language) and
// the licence page (the model's licence text, agreed before the menu).
#pragma once
#include "page_dlg.h"
#include "setup_resource.h"

class CLanguagePage : public CPageDlg {
public:
  CFontStatic m_title, m_bound;
  CComboBox m_languages;
  CBmpTextButton m_exit, m_next;
  UINT GetTemplateId() const override { return IDD_LANGUAGE_PAGE; }
  void OnNext();
  void OnExit() { ExitSetup(); }

protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange *dx) override;
  BOOL PreTranslateMessage(MSG *msg) override;
  void OnDestroy();
  DECLARE_MESSAGE_MAP()
};

class CLicensePage : public CPageDlg {
public:
  CFontStatic m_title;
  CEdit m_text;
  CBmpTextButton m_exit, m_agree, m_viewer;
  UINT GetTemplateId() const override { return IDD_LICENSE_PAGE; }
  void ShareBackground(CDC *dc) override;
  void OnAgree();
  void OnExit() { ExitSetup(); }
  void OnViewer();
  // Reads the licence file into the text box; reports a file that does not open.
  void LoadLicenseText();

protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange *dx) override;
  BOOL PreTranslateMessage(MSG *msg) override;
  void OnShowWindow(BOOL show, UINT status);
  HBRUSH OnCtlColor(CDC *dc, CWnd *wnd, UINT ctlColor);
  void OnDestroy();
  DECLARE_MESSAGE_MAP()

private:
  CBrush m_brWhite;
};

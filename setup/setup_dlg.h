// The installer's main dialog: hosts the pages, works out the run's state
// flags, chooses the first page, switches pages and restarts the program in
// another language.
#pragma once
#include "language_pages.h"
#include "menu_page.h"
#include "model_pages.h"
#include <initializer_list>

class CSetupDlg : public CDialog {
public:
  explicit CSetupDlg(CWnd *parent = nullptr);
  CSetupConfig *m_pConfig = nullptr;
  INT m_nStartArg = 0;
  HICON m_hIcon = nullptr;
  CLanguagePage m_language;
  CLicensePage m_license;
  CPanelHelpPage m_panelHelp;
  CModelPage m_model;
  CMenuPage m_menu;

  // The first page's message for the run's flags and start state; sets the
  // licence accepted where the table says so.
  UINT StartPage();

protected:
  BOOL OnInitDialog() override;
  void OnSysCommand(UINT id, LPARAM lParam);
  void OnPaint();
  HCURSOR OnQueryDragIcon();
  LRESULT OnShowLanguage(WPARAM, LPARAM);
  LRESULT OnShowLicense(WPARAM, LPARAM);
  LRESULT OnShowMenu(WPARAM, LPARAM);
  LRESULT OnShowPanelHelp(WPARAM, LPARAM);
  LRESULT OnShowModel(WPARAM, LPARAM);
  LRESULT OnRelaunch(WPARAM, LPARAM lParam);
  DECLARE_MESSAGE_MAP()

private:
  // Client area sized to target's, the pages given hidden and disabled,
  // then target shown and enabled (with the focus when focus is TRUE).
  void SwitchTo(CPageDlg &target, std::initializer_list<CPageDlg *> hide, BOOL show = TRUE, BOOL focus = TRUE);
};

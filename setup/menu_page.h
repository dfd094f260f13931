// The menu page: the current model's tabs and items in a collapsible list,
// from which the user starts the Add Printer wizard, programs, documents,
// web addresses and guides; the model's picture and name, a web link, a
// desktop-shortcut button and links back to the model and language pages.
#pragma once
#include "menu_list_box.h"
#include "page_dlg.h"
#include "setup_resource.h"

class CMenuPage : public CPageDlg {
public:
  CFontStatic m_title, m_comment;
  CStatic m_picture;
  CMenuListBox m_list;
  CBmpTextButton m_exit, m_shortcut, m_web, m_modelLink, m_languageLink;
  CString m_strRegisterUrl;  // the model's RegisterURL when the page was made

  UINT GetTemplateId() const override { return IDD_MENU_PAGE; }
  void ShareBackground(CDC *dc) override;

  // The list's colours for a [Product] Type: first, second, text (Type 0's
  // for a Type outside 0 to 6).
  struct ListColours {
    COLORREF first, second, text;
  };
  static ListColours ColoursOf(INT productType);
  void FillMenuList();

  // Menu commands.
  void RunSelection();
  void RunCommand(INT k, INT m);  // m -1: the tab's own command
  void OpenDetails(INT k, INT m, const CString &title);
  void OpenRegisterUrl();
  void CreateDesktopShortcut();

protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange *dx) override;
  BOOL PreTranslateMessage(MSG *msg) override;
  void OnShowWindow(BOOL show, UINT status);
  LRESULT OnListRun(WPARAM, LPARAM);
  void OnExit() { ExitSetup(); }
  void OnModelLink() { SendToMain(WM_SETUP_MODEL); }
  void OnLanguageLink() { SendToMain(WM_SETUP_LANGUAGE); }
  DECLARE_MESSAGE_MAP()

private:
  void SetupTitle();
  // Opens or closes the chosen heading; FALSE when the chosen line is none.
  BOOL ToggleChosenHeading();
  // Waits for a started process while dispatching the thread's messages.
  static void WaitDispatching(HANDLE process);
  CBitmap m_bmpPicture;
};

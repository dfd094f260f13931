// Model and panel help pages.
#include "model_pages.h"

namespace {
// These ids have to match the controls in the two dialog templates, because DoDataExchange binds
// the members by them. IDC_TITLE, IDC_TEXT and IDC_NEXT serve both pages.
constexpr UINT IDC_TITLE = 1001, IDC_TEXT = 1031, IDC_MODELS = 1036, IDC_PICTURE = 1026, IDC_BACK = 1005,
               IDC_NEXT = 1004, IDC_PANEL = 1035, IDC_CHECK = 1038, IDC_LINK = 1009;
// The four numbers are edges, so the row is 515 wide and 60 high; the SetWindowPos calls below
// take a width and a height instead.
const CRect kTitleRow(35, 100, 550, 160);
} // namespace

// ---- model page ------------------------------------------------------------------------------
BEGIN_MESSAGE_MAP(CModelPage, CPageDlg)
ON_BN_CLICKED(IDC_NEXT, OnNextClicked)
ON_BN_CLICKED(IDC_BACK, OnBackClicked)
ON_LBN_SELCHANGE(IDC_MODELS, OnSelChange)
END_MESSAGE_MAP()

void CModelPage::DoDataExchange(CDataExchange *dx) {
  DDX_Control(dx, IDC_TITLE, m_title);
  DDX_Control(dx, IDC_TEXT, m_prompt);
  DDX_Control(dx, IDC_MODELS, m_models);
  DDX_Control(dx, IDC_PICTURE, m_picture);
  DDX_Control(dx, IDC_BACK, m_back);
  DDX_Control(dx, IDC_NEXT, m_next);
}

BOOL CModelPage::OnInitDialog() {
  // The base call runs DoDataExchange, so the control members have no window before it.
  CPageDlg::OnInitDialog();
  CString text;
  text.LoadString(IDS_MODEL_TITLE);
  SetupTitle(m_title, text, kTitleRow);
  text.LoadString(IDS_MODEL_PROMPT);
  m_prompt.SetWindowText(text);
  m_prompt.SetupFont(m_pConfig->m_strFontFace, 10, RGB(0, 0, 0), 1);
  m_prompt.SetWindowPos(nullptr, 35, 200, 550, 160, SWP_NOZORDER | SWP_SHOWWINDOW);

  CStringArray names;
  std::vector<INT> numbers;
  m_pConfig->GetModelList(names, &numbers);
  for (INT i = 0; i < names.GetSize(); ++i) {
    INT line = m_models.AddString(names[i]);
    // The line carries the model number because GetModelList leaves out models that are not
    // offered: with only M1 and M3 offered, the second name carries 3.
    m_models.SetItemData(line, DWORD_PTR(numbers[size_t(i)]));
  }
  m_models.SetWindowPos(nullptr, 35, 220, 400, 160, SWP_NOZORDER | SWP_SHOWWINDOW);
  m_models.SetCurSel(m_models.GetTopIndex());
  // SetCurSel sends no LBN_SELCHANGE, so OnSelChange does not run for the initial line and the
  // picture has to be set here.
  ShowModelPicture(m_picture, m_bmpPicture, m_pConfig->m_nModel);

  SetupButton(m_back, IDS_BACK, TEXT("Btn_ColorBack.bmp"), TEXT("Btn_ColorBack_Selected.bmp"));
  SetupButton(m_next, IDS_NEXT, TEXT("Btn_ColorNext.bmp"), TEXT("Btn_ColorNext_Selected.bmp"));
  ArrangeButtons({&m_back, &m_next}, CRect(30, 535, 740, 580), 0);
  // Back leads to the language page, so it goes when no language can be chosen. Hiding it after
  // the layout leaves Next at the place it has beside Back.
  if (!m_pConfig->IsLanguageSelectable()) m_back.ShowWindow(SW_HIDE);
  return TRUE;
}

void CModelPage::ShareBackground(CDC *dc) {
  m_back.RefreshBackground(dc);
  m_next.RefreshBackground(dc);
}

void CModelPage::OnSelChange() {
  INT line = m_models.GetCurSel();
  if (line < 0) return;
  m_pConfig->m_nModel = INT(m_models.GetItemData(line));
  ShowModelPicture(m_picture, m_bmpPicture, m_pConfig->m_nModel);
}

void CModelPage::OnNext() {
  CSetupConfig &c = *m_pConfig;
  INT line = m_models.GetCurSel();
  // Read again here because the line selected by OnInitDialog has not passed through OnSelChange.
  if (line >= 0) c.m_nModel = INT(m_models.GetItemData(line));
  // GetPanelDown looks in the section of m_nModel, so the model must be stored first.
  c.m_bPanelHelp = c.GetPanelDown();
  // With the licence already accepted, the panel help page or the menu follows at once; otherwise
  // the licence comes first and the answer waits in m_bPanelHelp.
  if (c.m_bLicenseAccepted) SendToMain(c.m_bPanelHelp ? WM_SETUP_PANELHELP : WM_SETUP_MENU);
  else SendToMain(WM_SETUP_LICENSE);
}

void CModelPage::OnBack() {
  // 0 stands for no model chosen; GetPanelDown and GetAskUrl read it as model 1.
  m_pConfig->m_nModel = 0;
  SendToMain(WM_SETUP_LANGUAGE);
}

BOOL CModelPage::PreTranslateMessage(MSG *msg) {
  if (msg->message == WM_KEYDOWN) {
    if (msg->wParam == VK_ESCAPE) {
      OnExit();
      return TRUE;
    }
    if (msg->wParam == VK_RETURN) {
      if (msg->hwnd == m_back.m_hWnd) OnBack();
      else if (msg->hwnd == m_next.m_hWnd) OnNext();
      return TRUE;  // Enter elsewhere on the page is swallowed
    }
  }
  return CPageDlg::PreTranslateMessage(msg);
}

// ---- panel help page -------------------------------------------------------------------------
BEGIN_MESSAGE_MAP(CPanelHelpPage, CPageDlg)
ON_BN_CLICKED(IDC_NEXT, OnNext)
ON_BN_CLICKED(IDC_LINK, OnLink)
ON_BN_CLICKED(IDC_CHECK, OnCheck)
ON_WM_CTLCOLOR()
ON_WM_DESTROY()
END_MESSAGE_MAP()

COLORREF CPanelHelpPage::TextColour(INT productType) {
  switch (productType) {
  case 1:
  case 3:
  case 4:
  case 6: return RGB(255, 255, 255);
  default: return RGB(0, 0, 0);
  }
}

void CPanelHelpPage::DoDataExchange(CDataExchange *dx) {
  DDX_Control(dx, IDC_TITLE, m_title);
  DDX_Control(dx, IDC_TEXT, m_text);
  DDX_Control(dx, IDC_PANEL, m_picture);
  DDX_Control(dx, IDC_CHECK, m_check);
  DDX_Control(dx, IDC_NEXT, m_next);
  DDX_Control(dx, IDC_LINK, m_link);
}

BOOL CPanelHelpPage::OnInitDialog() {
  CPageDlg::OnInitDialog();
  // CreateSolidBrush needs an object without a handle, so a brush from an earlier initialisation
  // is released first.
  m_brWhite.DeleteObject();
  m_brWhite.CreateSolidBrush(RGB(255, 255, 255));
  CString text;
  text.LoadString(IDS_PANEL_TITLE);
  SetupTitle(m_title, text, kTitleRow);
  text.LoadString(IDS_PANEL_TEXT);
  m_text.SetWindowText(text);
  m_text.SetupFont(m_pConfig->m_strFontFace, 10, TextColour(m_pConfig->m_nProductType), 1);
  m_text.SetWindowPos(nullptr, 35, 190, 400, 400, SWP_NOZORDER | SWP_SHOWWINDOW);

  SetupButton(m_next, IDS_NEXT, TEXT("Btn_ColorNext.bmp"), TEXT("Btn_ColorNext_Selected.bmp"), RGB(0, 0, 0));
  ArrangeButtons({&m_next}, CRect(35, 450, 740, 580), 0);

  m_picture.SetWindowPos(nullptr, 435, 190, 400, 270, SWP_NOZORDER | SWP_SHOWWINDOW);
  // Attach returns FALSE for a null handle, so a picture that does not load leaves the control
  // without one. m_bmpPanel owns the bitmap while the control shows it.
  if (m_bmpPanel.Attach(LoadBitmapFile(ImagePath(TEXT("Panel.bmp"))))) m_picture.SetBitmap(HBITMAP(m_bmpPanel.m_hObject));

  text.LoadString(IDS_PANEL_CHECK);
  m_check.SetWindowText(text);
  LOGFONTW font{};
  if (CFont *own = GetFont(); own && own->m_hObject && ::GetObjectW(own->m_hObject, sizeof font, &font)) {
    // Only the face changes, so the check box keeps the size and weight of the dialog's font. A
    // longer name is cut to 31 characters and the terminator.
    lstrcpynW(font.lfFaceName, m_pConfig->m_strFontFace, LF_FACESIZE);
    m_checkFont.DeleteObject();
    // The control does not copy the font it is given, which is why the font is a member and not a
    // local.
    if (m_checkFont.CreateFontIndirect(&font)) m_check.SetFont(&m_checkFont);
  }
  m_check.SetWindowPos(nullptr, 30, 550, 250, 20, SWP_NOZORDER | SWP_SHOWWINDOW);

  if (m_pConfig->IsLanguageSelectable()) {
    SetupButton(m_link, IDS_LANGUAGE_LINK, TEXT("Btn_PageLink.bmp"), TEXT("Btn_PageLink_Selected.bmp"),
                RGB(255, 255, 255));
    ArrangeButtons({&m_link}, CRect(20, 100, 780, 160), 1);
  } else {
    m_link.ShowWindow(SW_HIDE);
    m_link.EnableWindow(FALSE);
  }
  return TRUE;
}

void CPanelHelpPage::ShareBackground(CDC *dc) {
  m_next.RefreshBackground(dc);
  if (m_link.IsWindowVisible()) m_link.RefreshBackground(dc);
}

// 1 makes GetPanelDown answer FALSE whatever setup.ini says; 0 leaves the decision to PanelDown
// there.
void CPanelHelpPage::OnCheck() { m_pConfig->m_nPanelOverride = m_check.GetCheck() == BST_CHECKED ? 1 : 0; }

BOOL CPanelHelpPage::PreTranslateMessage(MSG *msg) {
  if (msg->message == WM_KEYDOWN) {
    if (msg->wParam == VK_ESCAPE) {
      ExitSetup();
      return TRUE;
    }
    // Enter on any other control goes on to CPageDlg, whose OnOK is empty, so nothing happens.
    if (msg->wParam == VK_RETURN && msg->hwnd == m_next.m_hWnd) {
      OnNext();
      return TRUE;
    }
    if (msg->wParam == VK_RETURN && msg->hwnd == m_link.m_hWnd) {
      OnLink();
      return TRUE;
    }
  }
  return CPageDlg::PreTranslateMessage(msg);
}

HBRUSH CPanelHelpPage::OnCtlColor(CDC *dc, CWnd *wnd, UINT ctlColor) {
  if (wnd && wnd->GetDlgCtrlID() == INT(IDC_CHECK)) {
    dc->SetTextColor(RGB(0, 0, 0));
    dc->SetBkColor(RGB(255, 255, 255));
    // Windows paints with the brush after the handler has returned, so it must outlive this call.
    return HBRUSH(m_brWhite.m_hObject);
  }
  return CPageDlg::OnCtlColor(dc, wnd, ctlColor);
}

void CPanelHelpPage::OnDestroy() {
  CPageDlg::OnDestroy();
  m_brWhite.DeleteObject();
  m_checkFont.DeleteObject();
}

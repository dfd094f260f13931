// Main dialog and page switching.
#include "setup_dlg.h"
#include "guide_dlg.h"
#include "setup_app.h"
#include "splash_wnd.h"
#include "text_style.h"

namespace {
// The low four bits must be zero, because OnSysCommand masks the id with 0xFFF0 before comparing:
// 16 is 0x10, so ids 0x10 to 0x1F all match.
constexpr UINT kAboutCommand = 16;
} // namespace

// StartPage returns one of these message numbers and OnInitDialog sends it, so the first page
// takes the same route as a later switch.
BEGIN_MESSAGE_MAP(CSetupDlg, CDialog)
ON_WM_SYSCOMMAND()
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_MESSAGE(WM_SETUP_LANGUAGE, OnShowLanguage)
ON_MESSAGE(WM_SETUP_LICENSE, OnShowLicense)
ON_MESSAGE(WM_SETUP_MENU, OnShowMenu)
ON_MESSAGE(WM_SETUP_RELAUNCH, OnRelaunch)
ON_MESSAGE(WM_SETUP_PANELHELP, OnShowPanelHelp)
ON_MESSAGE(WM_SETUP_MODEL, OnShowModel)
END_MESSAGE_MAP()

CSetupDlg::CSetupDlg(CWnd *parent) : CDialog(IDD_MAIN, parent) {
  m_hIcon = ::LoadIconW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(IDR_MAINFRAME));
}

// m_pConfig must be set before the dialog is created, since it is used here without a check. The
// flags are worked out before the pages are attached and before StartPage, which chooses by them.
BOOL CSetupDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  CSetupConfig &c = *m_pConfig;
  SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, kSetupWindowMarker);

  if (CMenu *menu = GetSystemMenu(FALSE)) {
    CString about;
    about.LoadString(IDS_ABOUT_ITEM);
    if (!about.IsEmpty()) {
      menu->AppendMenu(MF_SEPARATOR);
      menu->AppendMenu(MF_STRING, kAboutCommand, about);
    }
    menu->DeleteMenu(SC_SIZE, MF_BYCOMMAND);
    menu->DeleteMenu(SC_MAXIMIZE, MF_BYCOMMAND);
    menu->DeleteMenu(SC_RESTORE, MF_BYCOMMAND);
  }
  SetIcon(m_hIcon, TRUE);
  SetIcon(m_hIcon, FALSE);

  c.m_strFontFace = c.GetFontFace();
  if (c.m_strFontFace.IsEmpty()) c.m_strFontFace = CurrentFontFace(this);
  SetupComment() = c.GetComment();

  c.m_nProductType = c.GetProductType();
  c.m_bModelChoice = c.CountModels();
  c.m_bPanelHelp = c.GetPanelDown();
  c.m_bAskShortcut = c.GetAskUrl();
  c.m_bShowLicense = c.IsLicenseShown();
  // With no licence page there is nothing to accept, so it counts as accepted, and OnRelaunch then
  // passes /N2.
  if (!c.m_bShowLicense) c.m_bLicenseAccepted = TRUE;

  CString img = c.m_strSetupDir + TEXT("Bin\\img\\");
  m_language.AttachPage(this, img + TEXT("BK_Language.bmp"), m_pConfig);
  m_license.AttachPage(this, img + TEXT("BK_Licence.bmp"), m_pConfig);
  m_model.AttachPage(this, img + TEXT("BK_Model.bmp"), m_pConfig);
  m_panelHelp.AttachPage(this, img + TEXT("BK_PD_Help.bmp"), m_pConfig);
  // Without a choice of model, an unset model becomes model 1; a number already set is kept.
  if (!c.m_bModelChoice && c.m_nModel == -1) c.m_nModel = 1;
  m_menu.AttachPage(this, img + TEXT("BK_Menu.bmp"), m_pConfig);

  // Sent, not posted: SwitchTo has given the window its final size before CenterWindow uses it.
  SendMessage(StartPage());
  CenterWindow();
  ShowWindow(SW_SHOWNORMAL);

  if (!c.IsLanguageSelectable() && m_nStartArg == 0) {
    CString splash = c.m_strSetupDir + TEXT(".\\Bin\\Splash.bmp");
    if (GetFileAttributesW(splash) != INVALID_FILE_ATTRIBUTES) CSplashWnd::ShowSplashScreen(2500, splash, this);
  }
  SetWindowText(c.GetTitle());
  return TRUE;
}

// Start state 0 can give the language page; 0 and 1 can give the licence page; other values skip
// both. A choice of model comes before the licence. For example, state 1 with no model choice and
// the licence shown gives WM_SETUP_LICENSE, while state 2 gives panel help or the menu.
UINT CSetupDlg::StartPage() {
  CSetupConfig &c = *m_pConfig;
  UINT start = UINT(m_nStartArg);  // a negative start state counts as 2 or more
  if (c.IsLanguageSelectable() && start == 0) return WM_SETUP_LANGUAGE;
  if (start <= 1) {
    if (c.m_bModelChoice) return WM_SETUP_MODEL;
    if (c.m_bShowLicense) return WM_SETUP_LICENSE;
    c.m_bLicenseAccepted = TRUE;
    return c.m_bPanelHelp ? WM_SETUP_PANELHELP : WM_SETUP_MENU;
  }
  c.m_bLicenseAccepted = TRUE;
  return c.m_bModelChoice ? WM_SETUP_MODEL : c.m_bPanelHelp ? WM_SETUP_PANELHELP : WM_SETUP_MENU;
}

void CSetupDlg::SwitchTo(CPageDlg &target, std::initializer_list<CPageDlg *> hide, BOOL show, BOOL focus) {
  if (target.m_hWnd) {
    CRect page, frame, client;
    target.GetClientRect(&page);
    GetWindowRect(&frame);
    GetClientRect(&client);
    // The difference between window and client is the frame. With a page of 800 x 600, a window of
    // 500 x 400 and a client area of 494 x 371, the new size is 806 x 629.
    SetWindowPos(nullptr, 0, 0, page.Width() + frame.Width() - client.Width(),
                 page.Height() + frame.Height() - client.Height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  for (CPageDlg *p : hide) {
    // Callers pass null for a page the run does not use.
    if (!p || !p->m_hWnd) continue;
    p->ShowWindow(SW_HIDE);
    p->EnableWindow(FALSE);
  }
  if (!show || !target.m_hWnd) return;
  target.ShowWindow(SW_SHOW);
  // Enabled before SetFocus, as a disabled window cannot take the focus.
  target.EnableWindow(TRUE);
  if (focus) target.SetFocus();
}

LRESULT CSetupDlg::OnShowLanguage(WPARAM, LPARAM) {
  CSetupConfig &c = *m_pConfig;
  SwitchTo(m_language, {&m_menu, c.m_bPanelHelp ? &m_panelHelp : nullptr, &m_license,
                        c.m_bModelChoice ? &m_model : nullptr});
  // Also restores the main window if it is minimized.
  ShowWindow(SW_SHOWNORMAL);
  return 1;
}

LRESULT CSetupDlg::OnShowLicense(WPARAM, LPARAM) {
  CSetupConfig &c = *m_pConfig;
  SwitchTo(m_license, {&m_menu, c.m_bPanelHelp ? &m_panelHelp : nullptr, &m_language,
                       c.m_bModelChoice ? &m_model : nullptr});
  return 1;
}

LRESULT CSetupDlg::OnShowMenu(WPARAM, LPARAM) {
  CSetupConfig &c = *m_pConfig;
  SwitchTo(m_menu, {&m_language, c.m_bModelChoice ? &m_model : nullptr, &m_license,
                    c.m_bPanelHelp ? &m_panelHelp : nullptr});
  return 1;
}

LRESULT CSetupDlg::OnShowPanelHelp(WPARAM, LPARAM) {
  CSetupConfig &c = *m_pConfig;
  SwitchTo(m_panelHelp, {&m_language, c.m_bModelChoice ? &m_model : nullptr, &m_license}, c.m_bPanelHelp, FALSE);
  return 1;
}

LRESULT CSetupDlg::OnShowModel(WPARAM, LPARAM) {
  CSetupConfig &c = *m_pConfig;
  SwitchTo(m_model, {&m_language, &m_license, c.m_bPanelHelp ? &m_panelHelp : nullptr, &m_menu});
  return 1;
}

// lParam points to the language code, or is 0 to just close. If the new process does not start,
// the result is 0 and this dialog stays open.
LRESULT CSetupDlg::OnRelaunch(WPARAM, LPARAM lParam) {
  if (!lParam) {
    EndDialog(1);
    return 1;
  }
  CSetupConfig &c = *m_pConfig;
  CString line;
  // For code "en", licence accepted, override 2 and a model choice this gives " /Len /N2 /P2 /M1".
  // The leading blank stands for an empty program name, so /L is parsed as the first argument.
  line.Format(TEXT(" /L%s /N%d /P%d /M%d"), reinterpret_cast<LPCWSTR>(lParam), c.m_bLicenseAccepted ? 2 : 1,
              c.m_nPanelOverride == 2 ? 2 : c.m_bPanelHelp, c.m_bModelChoice);
  WCHAR program[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write to the command line, so it gets the string's own buffer.
  BOOL started = CreateProcessW(program, line.GetBuffer(), nullptr, nullptr, TRUE, 0x4000230, nullptr, nullptr,
                                &startup, &process);
  line.ReleaseBuffer();
  if (!started) return 0;
  // Closing the handles does not end the new process.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  EndDialog(1);
  return 1;
}

void CSetupDlg::OnSysCommand(UINT id, LPARAM lParam) {
  if ((id & 0xFFF0) == kAboutCommand) {
    CAboutDlg about;
    about.DoModal();
    return;
  }
  CDialog::OnSysCommand(id, lParam);
}

void CSetupDlg::OnPaint() {
  if (!IsIconic()) {
    CDialog::OnPaint();
    return;
  }
  CPaintDC dc(this);
  SendMessage(WM_ICONERASEBKGND, WPARAM(dc.m_hDC), 0);
  CRect client;
  GetClientRect(&client);
  // Centres the icon, rounding up: a client width of 37 and an icon of 32 give x = 3.
  INT x = (client.Width() - GetSystemMetrics(SM_CXICON) + 1) / 2;
  INT y = (client.Height() - GetSystemMetrics(SM_CYICON) + 1) / 2;
  dc.DrawIcon(x, y, m_hIcon);
}

HCURSOR CSetupDlg::OnQueryDragIcon() { return HCURSOR(m_hIcon); }

// Language and licence pages.
#include "language_pages.h"
#include <vector>

namespace {
// Lets the user pick a language and accept a licence, each page moving on by a message through
// SendToMain. The language page keeps each language's code as a heap string on its combo box line,
// and OnNext compares it with the running language to go on or ask for a relaunch. The licence
// page reads its text when it is shown, and OnAgree records the acceptance that the language page
// checks if it is used again.
constexpr UINT IDC_TITLE = 1001, IDC_BOUND = 1031, IDC_LANGUAGES = 1002, IDC_EXIT = 1005, IDC_NEXT = 1004,
               IDC_LICENSE_TEXT = 1003, IDC_VIEWER = 1041;
const CRect kButtonRow(30, 535, 740, 580);
} // namespace

// ---- language page ---------------------------------------------------------------------------
BEGIN_MESSAGE_MAP(CLanguagePage, CPageDlg)
ON_BN_CLICKED(IDC_NEXT, OnNext)
ON_BN_CLICKED(IDC_EXIT, OnExit)
ON_CBN_SELENDOK(IDC_LANGUAGES, OnNext)
ON_WM_DESTROY()
END_MESSAGE_MAP()

void CLanguagePage::DoDataExchange(CDataExchange *dx) {
  DDX_Control(dx, IDC_TITLE, m_title);
  DDX_Control(dx, IDC_BOUND, m_bound);
  DDX_Control(dx, IDC_LANGUAGES, m_languages);
  DDX_Control(dx, IDC_EXIT, m_exit);
  DDX_Control(dx, IDC_NEXT, m_next);
}

BOOL CLanguagePage::OnInitDialog() {
  CPageDlg::OnInitDialog();
  CString text;
  text.LoadString(IDS_LANGUAGE_TITLE);
  SetupTitle(m_title, text, CRect(35, 465, 600, 420));

  CStringArray names, codes;
  m_pConfig->GetLanguageList(names, codes);
  // A language given on the command line takes precedence over that of the user's locale.
  CString wanted = m_pConfig->m_strCmdLanguage.IsEmpty() ? m_pConfig->GetLocaleLanguage() : m_pConfig->m_strCmdLanguage;
  text.LoadString(IDS_LANGUAGE_PROMPT);
  m_languages.AddString(text);
  m_languages.SetCurSel(0);
  BOOL chosen = FALSE;
  for (INT i = 0; i < names.GetSize(); ++i) {
    INT line = m_languages.AddString(names[i]);
    m_languages.SetItemData(line, DWORD_PTR(new CString(codes[i])));
    if (!chosen && codes[i].CompareNoCase(wanted) == 0) {
      m_languages.SetCurSel(line);
      chosen = TRUE;
    }
  }
  CRect r;
  m_languages.GetWindowRect(&r);
  m_languages.MoveWindow(0, 0, r.Width(), 540);
  m_languages.SetWindowPos(nullptr, 550, 60, 230, 14, SWP_NOZORDER | SWP_SHOWWINDOW);

  SetupButton(m_exit, IDS_EXIT, TEXT("Btn_Exit.bmp"), TEXT("Btn_Exit_Selected.bmp"));
  SetupButton(m_next, IDS_NEXT, TEXT("Btn_Next.bmp"), TEXT("Btn_Next_Selected.bmp"));
  ArrangeButtons({&m_exit, &m_next}, kButtonRow, 0);
  return TRUE;
}

// Runs for the Next button, for Enter and as soon as a language is picked in the list. The running
// language leads to the model choice if there is one, else to the licence until it is accepted,
// else to the panel help or the menu; another language asks for a relaunch.
void CLanguagePage::OnNext() {
  CSetupConfig &c = *m_pConfig;
  c.m_bPanelHelp = c.GetPanelDown();
  INT line = m_languages.GetCurSel();
  if (line <= 0) return;  // the prompt (or nothing) is chosen
  auto *code = reinterpret_cast<CString *>(m_languages.GetItemData(line));
  if (!code) return;
  if (c.IsCurrentLanguage(*code)) {
    if (c.m_bLicenseAccepted)
      SendToMain(c.m_bModelChoice ? WM_SETUP_MODEL : c.m_bPanelHelp ? WM_SETUP_PANELHELP : WM_SETUP_MENU);
    else
      SendToMain(c.m_bModelChoice ? WM_SETUP_MODEL : WM_SETUP_LICENSE);
    return;
  }
  // The LPARAM points into the string owned by the combo box line, so it is valid only until
  // OnDestroy deletes that string.
  SendToMain(WM_SETUP_RELAUNCH, LPARAM(code->GetString()));
}

BOOL CLanguagePage::PreTranslateMessage(MSG *msg) {
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN) {
    if (msg->hwnd == m_next.m_hWnd || msg->hwnd == m_languages.m_hWnd || ::IsChild(m_languages, msg->hwnd)) {
      OnNext();
      return TRUE;
    }
    if (msg->hwnd == m_exit.m_hWnd) {
      OnExit();
      return TRUE;
    }
  }
  return CPageDlg::PreTranslateMessage(msg);
}

// The codes are freed while the combo box still exists to hand out the pointers. Deleting the
// prompt's null does nothing, and the zero written back keeps OnNext from using a freed code.
void CLanguagePage::OnDestroy() {
  for (INT i = 0, n = m_languages.GetCount(); i < n; ++i) {
    delete reinterpret_cast<CString *>(m_languages.GetItemData(i));
    m_languages.SetItemData(i, 0);
  }
  CPageDlg::OnDestroy();
}

// ---- licence page ----------------------------------------------------------------------------
BEGIN_MESSAGE_MAP(CLicensePage, CPageDlg)
ON_BN_CLICKED(IDC_NEXT, OnAgree)
ON_BN_CLICKED(IDC_EXIT, OnExit)
ON_BN_CLICKED(IDC_VIEWER, OnViewer)
ON_WM_SHOWWINDOW()
ON_WM_CTLCOLOR()
ON_WM_DESTROY()
END_MESSAGE_MAP()


void CLicensePage::DoDataExchange(CDataExchange *dx) {
  DDX_Control(dx, IDC_TITLE, m_title);
  DDX_Control(dx, IDC_LICENSE_TEXT, m_text);
  DDX_Control(dx, IDC_EXIT, m_exit);
  DDX_Control(dx, IDC_NEXT, m_agree);
  DDX_Control(dx, IDC_VIEWER, m_viewer);
}

BOOL CLicensePage::OnInitDialog() {
  CPageDlg::OnInitDialog();
  // A CBrush can take a new handle only while it holds none, so one left from an earlier creation
  // goes first.
  m_brWhite.DeleteObject();
  m_brWhite.CreateSolidBrush(RGB(255, 255, 255));
  CString text;
  text.LoadString(IDS_LICENSE_TITLE);
  SetupTitle(m_title, text, CRect(35, 100, 550, 160));
  SetupButton(m_exit, IDS_LICENSE_EXIT, TEXT("Btn_ColorExit.bmp"), TEXT("Btn_ColorExit_Selected.bmp"));
  // With a viewer the text box ends at 490 to make room for its button; without one it extends to
  // 530, just above the button row at 535.
  if (!m_pConfig->GetLicViewer().IsEmpty()) {
    m_text.SetWindowPos(nullptr, 30, 190, 740, 300, SWP_NOZORDER | SWP_SHOWWINDOW);
    SetupButton(m_viewer, IDS_VIEWER_BUTTON, TEXT("Btn_ColorNext.bmp"), TEXT("Btn_ColorNext_Selected.bmp"));
    ArrangeButtons({&m_viewer}, CRect(30, 480, 740, 550), 0);
  } else {
    m_viewer.ShowWindow(SW_HIDE);
    m_text.SetWindowPos(nullptr, 30, 190, 740, 340, SWP_NOZORDER | SWP_SHOWWINDOW);
  }
  SetupButton(m_agree, IDS_LICENSE_AGREE, TEXT("Btn_ColorNext.bmp"), TEXT("Btn_ColorNext_Selected.bmp"));
  ArrangeButtons({&m_exit, &m_agree}, kButtonRow, 0);
  GotoDlgCtrl(&m_exit);
  return FALSE;
}

void CLicensePage::ShareBackground(CDC *dc) {
  for (CBmpTextButton *b : {&m_exit, &m_agree, &m_viewer})
    if (b->m_hWnd) b->RefreshBackground(dc);
}

void CLicensePage::OnShowWindow(BOOL show, UINT status) {
  CPageDlg::OnShowWindow(show, status);
  // Read at each showing rather than once in OnInitDialog, so the text follows a model chosen in
  // between.
  if (show) LoadLicenseText();
  m_exit.SetFocus();
}

void CLicensePage::LoadLicenseText() {
  CString path = m_pConfig->m_strSetupDir + m_pConfig->GetLicenseFile();
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    m_pConfig->ShowFileError(path);
    return;
  }
  DWORD size = GetFileSize(file, nullptr);
  // The extra byte holds the terminating zero. A failed size is 0xFFFFFFFF, to which adding 1
  // would wrap to 0 and leave no room for bytes[got] below; that case, like an empty file, ends as
  // an empty text.
  std::vector<char> bytes(size == INVALID_FILE_SIZE ? 1 : size + 1, 0);
  DWORD got = 0;
  if (size != INVALID_FILE_SIZE && size) ReadFile(file, bytes.data(), size, &got, nullptr);
  CloseHandle(file);
  bytes[got] = 0;
  // The bytes up to the first zero, in the ANSI code page, line ends as they stand.
  INT n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), -1, nullptr, 0);
  std::vector<WCHAR> text(size_t(n > 0 ? n : 1), 0);
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, bytes.data(), -1, text.data(), n);
  m_text.SetWindowText(text.data());
}

void CLicensePage::OnAgree() {
  m_pConfig->m_bLicenseAccepted = TRUE;
  SendToMain(m_pConfig->m_bPanelHelp ? WM_SETUP_PANELHELP : WM_SETUP_MENU);
}

void CLicensePage::OnViewer() {
  ShellExecuteW(m_hWnd, TEXT("open"), m_pConfig->m_strSetupDir + m_pConfig->GetLicViewer(), nullptr, nullptr,
                SW_SHOWNORMAL);
}

BOOL CLicensePage::PreTranslateMessage(MSG *msg) {
  if (msg->message == WM_KEYDOWN) {
    switch (msg->wParam) {
    case VK_ESCAPE: OnExit(); return TRUE;
    case VK_RETURN:
      if (msg->hwnd == m_agree.m_hWnd) {
        OnAgree();
        return TRUE;
      }
      if (msg->hwnd == m_exit.m_hWnd) {
        OnExit();
        return TRUE;
      }
      break;
    // These keys scroll the licence whichever control has the focus; they break rather than
    // return, so the base class still gets them.
    case VK_NEXT: m_text.LineScroll(5); break;
    case VK_PRIOR: m_text.LineScroll(-5); break;
    case VK_UP: m_text.LineScroll(-1); break;
    case VK_DOWN: m_text.LineScroll(1); break;
    default: break;
    }
  }
  return CPageDlg::PreTranslateMessage(msg);
}

HBRUSH CLicensePage::OnCtlColor(CDC *dc, CWnd *wnd, UINT ctlColor) {
  // Matched by id, since a read-only edit control asks for its colours as a static control does.
  // The page still owns the returned brush and has to keep it while the box paints.
  if (wnd && wnd->GetDlgCtrlID() == INT(IDC_LICENSE_TEXT)) {
    dc->SetTextColor(RGB(0, 0, 0));
    dc->SetBkColor(RGB(255, 255, 255));
    return HBRUSH(m_brWhite.m_hObject);
  }
  return CPageDlg::OnCtlColor(dc, wnd, ctlColor);
}

void CLicensePage::OnDestroy() {
  CPageDlg::OnDestroy();
  m_brWhite.DeleteObject();
}

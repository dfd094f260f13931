// Application start-up and command line.
#include "setup_app.h"
#include "setup_dlg.h"
#include "splash_wnd.h"

namespace {

// A decimal number as "%d" reads it: blanks, a sign, at least one digit; the
// field keeps its value when there is none.
void ReadDecimal(LPCWSTR text, INT &field) {
  while (*text == ' ' || *text == '\t') ++text;
  bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  if (*text < '0' || *text > '9') return;
  UINT value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) value = value * 10u + UINT(*text - '0');
  field = INT(negative ? 0u - value : value);
}

} // namespace

void CSetupCommandLineInfo::ParseParam(LPCWSTR param, BOOL flag, BOOL) {
  if (!flag || !param || !*param) return;
  WCHAR letter = param[0];
  if (letter >= 'a' && letter <= 'z') letter = WCHAR(letter - 'a' + 'A');
  LPCWSTR value = param + 1;
  INT *number = nullptr;
  switch (letter) {
  case 'L': m_strLanguageArg = value; return;
  case 'M': number = &m_nModelArg; break;
  case 'N': number = &m_nStartArg; break;
  case 'P': number = &m_nPanelArg; break;
  default: return;
  }
  ReadDecimal(value, *number);
}

BOOL CALLBACK FindFirstInstance(HWND window, LPARAM) {
  if (GetWindowLongPtrW(window, GWLP_USERDATA) == kSetupWindowMarker) {
    SetForegroundWindow(window);
    ShowWindow(window, SW_SHOWNORMAL);
  }
  return TRUE;
}

CSetupApp::~CSetupApp() {
  // The process ends with the application object: the mutex goes with it,
  // free for whoever waits on it.
  if (m_bOwnsMutex) ReleaseMutex(m_hMutex);
  if (m_hMutex) CloseHandle(m_hMutex);
}

BOOL CSetupApp::ClaimSingleInstance(INT startArg) {
  HANDLE mutex = CreateMutexW(nullptr, TRUE, SETUP_INSTANCE_MUTEX);
  DWORD error = GetLastError();
  if (m_bOwnsMutex) ReleaseMutex(m_hMutex);
  if (m_hMutex) CloseHandle(m_hMutex);
  m_hMutex = mutex;
  m_bOwnsMutex = FALSE;
  if (!mutex) return TRUE;  // no mutex to be had: nothing to keep a second instance out
  if (error != ERROR_ALREADY_EXISTS) return m_bOwnsMutex = TRUE;
  // A restarted instance waits for the one that started it to end (its
  // ownership then passes here, abandoned or released); a first start, or a
  // wait that runs out, hands over to the instance already running.
  // Looked at every 50 ms between pauses of the thread.
  if (startArg >= 1) {
    for (DWORD waited = 0;; waited += kRestartPollMs) {
      DWORD wait = WaitForSingleObject(mutex, 0);
      if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) return m_bOwnsMutex = TRUE;
      if (waited >= kRestartWaitMs) break;
      Sleep(kRestartPollMs);
    }
  }
  EnumWindows(FindFirstInstance, 0);
  return FALSE;
}

BOOL CSetupApp::InitInstance() {
  AfxEnableControlContainer();
  Enable3dControlsStatic();
  m_nDialogResult = -1;
  if (!m_config.LocateIni()) return FALSE;
  CSetupCommandLineInfo info;
  ParseCommandLine(info);
  CString code = m_config.ChooseLanguage(info.m_strLanguageArg);
  m_hLanguage = LoadLanguageLibrary(code);
  if (!m_config.CheckOs()) {
    if (m_hLanguage) FreeLibrary(m_hLanguage);
    m_hLanguage = nullptr;
    return FALSE;
  }
  CSplashWnd::EnableSplashScreen(TRUE);
  if (m_config.IsLanguageSelectable()) Sleep(1000);
  if (ClaimSingleInstance(info.m_nStartArg)) {
    CSetupDlg dlg;
    m_pMainWnd = &dlg;
    dlg.m_pConfig = &m_config;
    dlg.m_nStartArg = info.m_nStartArg;
    m_config.m_bModelChoice = info.m_nModelArg;
    m_config.m_nPanelOverride = info.m_nPanelArg == 2 ? 2 : info.m_nPanelArg == 0 ? 1 : 0;
    m_nDialogResult = dlg.DoModal();
    m_pMainWnd = nullptr;
  }
  if (m_hLanguage) {
    AfxSetResourceHandle(nullptr);
    FreeLibrary(m_hLanguage);
    m_hLanguage = nullptr;
  }
  return FALSE;
}

INT CSetupApp::ExitInstance() {
  CWinApp::ExitInstance();
  return m_nDialogResult == 1 ? 0 : 1;
}

// Class library application: the one application object, its profile
// file, the command line, the resource module and the program entry.
#include "internal.h"
#include "afxwin.h"
#include "cmdline.h"

namespace {

// Set by the CWinApp constructor and cleared by its destructor. The Afx functions below find the
// application through it, so they have to cope with null before and after its lifetime.
CWinApp *g_app = nullptr;
// Null means that no separate resource module was chosen; AfxGetResourceHandle then falls back to
// the instance handle.
HINSTANCE g_resources = nullptr;

// Goes through a string because a view need not end in a null character. The copy comes from
// malloc, so it is released with free.
LPWSTR Dup(std::u16string_view s) { return _wcsdup(std::u16string(s).c_str()); }

} // namespace

// ---- the application object -------------------------------------------------------
CWinApp::CWinApp(LPCWSTR appName) {
  g_app = this;
  m_hInstance = ::GetModuleHandleW(nullptr);
  WCHAR path[MAX_PATH] = {};
  if (!::GetModuleFileNameW(m_hInstance, path, MAX_PATH)) plat::ThrowIfOutOfMemory();
  std::u16string exe = path;
  size_t slash = exe.find_last_of(u"\\/");
  // The directory goes first, so that a dot in a folder name can't be taken for the extension.
  // C:\Tools\edit.exe gives edit, and the profile name becomes edit.INI.
  if (slash != std::u16string::npos) exe.erase(0, slash + 1);
  size_t dot = exe.rfind(u'.');
  if (dot != std::u16string::npos) exe.erase(dot);
  m_pszExeName = Dup(exe);
  m_pszAppName = Dup(appName ? std::u16string_view(appName) : std::u16string_view(exe));
  m_pszProfileName = Dup(exe + u".INI");
}

CWinApp::~CWinApp() {
  // All three names are freed here, so code that replaces one must free the old string and store
  // one allocated with malloc.
  std::free(const_cast<LPWSTR>(m_pszProfileName));
  std::free(const_cast<LPWSTR>(m_pszAppName));
  std::free(const_cast<LPWSTR>(m_pszExeName));
  // Another application object may have registered itself since; its globals must then stay.
  if (g_app == this) {
    g_app = nullptr;
    g_resources = nullptr;
  }
}

// A profile read that ran out of memory throws, as the class's own
// allocations do, rather than read as the default.
CString CWinApp::GetProfileString(LPCWSTR section, LPCWSTR entry, LPCWSTR defaultValue) {
  CString value;
  // A return of size - 1 means the value may have been cut, so the buffer doubles and the read is
  // repeated. An entry of 5000 characters returns 4095 at first, then 5000 with size 8192. The
  // growth stops at 1048576 characters, and a longer value comes back cut.
  for (DWORD size = 4096;; size *= 2) {
    // Cleared so that an error left by an earlier call isn't taken for one from this read.
    SetLastError(ERROR_SUCCESS);
    DWORD n = ::GetPrivateProfileStringW(section, entry, defaultValue ? defaultValue : TEXT(""),
                                         value.GetBufferSetLength(INT(size)), size, m_pszProfileName);
    value.ReleaseBuffer(INT(n));
    plat::ThrowIfOutOfMemory();
    if (n + 1 < size || size >= (1u << 20)) break;
  }
  return value;
}

UINT CWinApp::GetProfileInt(LPCWSTR section, LPCWSTR entry, INT defaultValue) {
  SetLastError(ERROR_SUCCESS);
  UINT value = ::GetPrivateProfileIntW(section, entry, defaultValue, m_pszProfileName);
  plat::ThrowIfOutOfMemory();
  return value;
}

BOOL CWinApp::WriteProfileString(LPCWSTR section, LPCWSTR entry, LPCWSTR value) {
  return ::WritePrivateProfileStringW(section, entry, value, m_pszProfileName);
}

void CWinApp::ParseCommandLine(CCommandLineInfo &info) {
  // The arguments follow a program name of its own.
  std::vector<std::u16string> args =
      plat::SplitCommandLine(u"p " + std::u16string(m_lpCmdLine ? std::u16string_view(m_lpCmdLine) : u""));
  // Starts at 1 to skip the made-up program name. For "/p a.txt" ParseParam gets p as a flag, then
  // a.txt as the last parameter. An empty command line makes no calls and leaves info as it was.
  for (size_t i = 1; i < args.size(); ++i) {
    const std::u16string &a = args[i];
    bool flag = !a.empty() && (a[0] == u'/' || a[0] == u'-');
    info.ParseParam(a.c_str() + (flag ? 1 : 0), flag, i + 1 == args.size());
  }
}

// Tries the chosen resource module first, then the program itself, so a module need not contain
// every cursor.
HCURSOR CWinApp::LoadCursor(LPCWSTR name) const {
  HCURSOR c = ::LoadCursorW(AfxGetResourceHandle(), name);
  return c ? c : ::LoadCursorW(m_hInstance, name);
}

HICON CWinApp::LoadIcon(LPCWSTR name) const {
  HICON i = ::LoadIconW(AfxGetResourceHandle(), name);
  return i ? i : ::LoadIconW(m_hInstance, name);
}

void CCommandLineInfo::ParseParam(LPCWSTR param, BOOL flag, BOOL last) {
  if (flag) {
    if (!lstrcmpiW(param, TEXT("p"))) m_nShellCommand = FilePrint;
    else if (!lstrcmpiW(param, TEXT("nologo"))) m_bShowSplash = FALSE;
  } else if (m_strFileName.IsEmpty()) {
    // Only the first file name is kept; further ones are ignored.
    m_strFileName = param;
  }
  // Decided at the last parameter, even if that is a flag, so "a.txt /nologo" still opens the
  // file. A print command set by /p is kept.
  if (last && m_nShellCommand == FileNew && !m_strFileName.IsEmpty()) m_nShellCommand = FileOpen;
}

BOOL CWinThread::PreTranslateMessage(MSG *msg) {
  // Messages posted to the thread have no window and so no tree to walk.
  if (!msg || !msg->hwnd) return FALSE;
  return CWnd::WalkPreTranslateTree(::GetAncestor(msg->hwnd, GA_ROOT), msg);
}

INT CWinThread::Run() {
  MSG m;
  // GetMessageW returns 0 for WM_QUIT and -1 on an error, and the comparison ends the loop for
  // both. The result is what ExitInstance returns, not the quit message's code.
  while (::GetMessageW(&m, nullptr, 0, 0) > 0) {
    if (PreTranslateMessage(&m)) continue;
    ::TranslateMessage(&m);
    ::DispatchMessageW(&m);
  }
  return ExitInstance();
}

// ---- globals --------------------------------------------------------------------------
CWinApp *AfxGetApp() { return g_app; }
CWnd *AfxGetMainWnd() { return g_app ? g_app->m_pMainWnd : nullptr; }
HINSTANCE AfxGetInstanceHandle() { return g_app ? g_app->m_hInstance : ::GetModuleHandleW(nullptr); }
HINSTANCE AfxGetResourceHandle() { return g_resources ? g_resources : AfxGetInstanceHandle(); }
void AfxSetResourceHandle(HINSTANCE resources) { g_resources = resources; }
void AfxEnableControlContainer() {}

INT AfxMessageBox(LPCWSTR text, UINT type, UINT) {
  CWnd *main = AfxGetMainWnd();
  return ::MessageBoxW(main ? main->m_hWnd : nullptr, text, g_app ? g_app->m_pszAppName : nullptr, type);
}

INT AfxMessageBox(UINT textId, UINT type, UINT helpId) {
  CString text;
  text.LoadString(textId);
  return AfxMessageBox(text, type, helpId);
}

// Returns a pointer into the same string, not a copy. A quoted name may contain blanks: "C:\a
// b\x.exe" /p f gives /p f. Without arguments, or without the closing quote, the result points at
// the terminator.
LPWSTR AfxSkipProgramName(LPWSTR commandLine) {
  if (!commandLine) return nullptr;
  LPWSTR p = commandLine;
  if (*p == u'"') {
    ++p;
    while (*p && *p != u'"') ++p;
    if (*p) ++p;
  } else {
    while (*p && *p != u' ' && *p != u'\t') ++p;
  }
  while (*p == u' ' || *p == u'\t') ++p;
  return p;
}

INT AfxWinMain(HINSTANCE instance, HINSTANCE, LPWSTR cmdLine, INT cmdShow) {
  CWinApp *app = g_app;
  // The application object must be constructed before this call, since its constructor is what
  // sets g_app.
  if (!app) return -1;
  if (instance) app->m_hInstance = instance;
  // These fields are set before InitInstance, because ParseCommandLine reads m_lpCmdLine and is
  // meant to be usable from there.
  app->m_lpCmdLine = cmdLine;
  app->m_nCmdShow = cmdShow;
  // A false result skips the message loop, but ExitInstance still runs and supplies the exit code.
  if (!app->InitInstance()) return app->ExitInstance();
  return app->Run();
}

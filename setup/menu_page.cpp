// Menu page and menu commands.
#include "menu_page.h"
#include "guide_dlg.h"
#include <string>

namespace {
constexpr UINT IDC_TITLE = 1033, IDC_PICTURE = 1026, IDC_LIST = 1032, IDC_EXIT = 1005, IDC_SHORTCUT = 1039,
               IDC_WEB = 1024, IDC_COMMENT = 1025, IDC_MODEL_LINK = 1037, IDC_LANGUAGE_LINK = 1009;
constexpr COLORREF kWebColour = RGB(0, 0, 0), kWhite = RGB(255, 255, 255);
const CRect kTitleRow(35, 100, 550, 160);

// The signature must match the export that RunCommand looks up by name in printui.dll, since the
// cast from GetProcAddress checks nothing.
typedef void(WINAPI *PrintUIEntryFn)(HWND, HINSTANCE, LPCWSTR, INT);

bool IsSeparator(WCHAR c) { return c == TEXT('\\') || c == TEXT('/'); }

// The drive ("D:") or share ("\\server\share") of the medium's folder; empty
// for any other form.
CString MediumRoot(const CString &folder) {
  const INT n = folder.GetLength();
  // The separator is required: "D:\Menu\" gives "D:", while "D:Menu" falls through to the share
  // test and ends as empty.
  if (n >= 3 && folder[1] == TEXT(':') && IsSeparator(folder[2])) return folder.Left(2);
  if (n < 3 || !IsSeparator(folder[0]) || !IsSeparator(folder[1])) return CString();
  // Each scan stops at the next separator or at the end. For "\\srv\cd\Menu\" server stops at 5
  // and share at 8, so the root is the first 8 characters, "\\srv\cd".
  INT server = 2;
  while (server < n && !IsSeparator(folder[server])) ++server;
  INT share = server + 1;
  while (share < n && !IsSeparator(folder[share])) ++share;
  // Both names must have at least one character. When no share follows the server, share stays at
  // server + 1 and the result is empty.
  return server > 2 && share > server + 1 ? folder.Left(share) : CString();
}

// Makes a command name the file of the medium it means: a name inside a
// folder is taken in the medium's folder and a rooted "\..." on the medium's
// drive, never the current ones. A full path ("X:\...", "\\server\..."), a
// web address ("http://", "https://") and an empty name stay as they are.
// FALSE for a drive-relative "X:name", which names a file in that drive's
// current folder.
BOOL TakeOnMedium(const CString &folder, CString &command) {
  const INT n = command.GetLength();
  if (n == 0) return TRUE;
  const WCHAR first = command[0];
  const bool letter = (first >= TEXT('A') && first <= TEXT('Z')) || (first >= TEXT('a') && first <= TEXT('z'));
  // "D:\a.txt" is a full path and stays as it is; "D:a.txt" and a bare "D:" give FALSE.
  if (letter && n >= 2 && command[1] == TEXT(':')) return n > 2 && IsSeparator(command[2]);
  if (IsSeparator(first)) {
    if (n >= 2 && IsSeparator(command[1])) return TRUE;
    // With folder "E:\Menu\" the command "\Docs\a.txt" becomes "E:\Docs\a.txt". Without a
    // recognisable root there is no drive to put in front, so the command is refused unchanged.
    const CString root = MediumRoot(folder);
    if (root.IsEmpty()) return FALSE;
    command = root + command;
    return TRUE;
  }
  const bool web = command.Left(7).CompareNoCase(TEXT("http://")) == 0 ||
                   command.Left(8).CompareNoCase(TEXT("https://")) == 0;
  // Plain joining: the folder has to end in a separator, or its last part would run into the file
  // name.
  if (!web) command = folder + command;
  return TRUE;
}
} // namespace

// Both list messages reach the same handler, because RunSelection works out from the selected row
// whether a tab or an item is meant.
BEGIN_MESSAGE_MAP(CMenuPage, CPageDlg)
ON_BN_CLICKED(IDC_EXIT, OnExit)
ON_BN_CLICKED(IDC_WEB, OpenRegisterUrl)
ON_BN_CLICKED(IDC_SHORTCUT, CreateDesktopShortcut)
ON_BN_CLICKED(IDC_MODEL_LINK, OnModelLink)
ON_BN_CLICKED(IDC_LANGUAGE_LINK, OnLanguageLink)
ON_MESSAGE(WM_MENULIST_RUN, OnListRun)
ON_MESSAGE(WM_MENULIST_EMPTYTAB, OnListRun)
ON_WM_SHOWWINDOW()
END_MESSAGE_MAP()

void CMenuPage::DoDataExchange(CDataExchange *dx) {
  DDX_Control(dx, IDC_TITLE, m_title);
  DDX_Control(dx, IDC_PICTURE, m_picture);
  DDX_Control(dx, IDC_LIST, m_list);
  DDX_Control(dx, IDC_EXIT, m_exit);
  DDX_Control(dx, IDC_SHORTCUT, m_shortcut);
  DDX_Control(dx, IDC_WEB, m_web);
  DDX_Control(dx, IDC_COMMENT, m_comment);
  DDX_Control(dx, IDC_MODEL_LINK, m_modelLink);
  DDX_Control(dx, IDC_LANGUAGE_LINK, m_languageLink);
}

// COLORREF holds blue, green, red from the high byte down, so 0x056EC8 is red C8, green 6E, blue
// 05. The range check comes before indexing; -1 or 7 takes the first row.
CMenuPage::ListColours CMenuPage::ColoursOf(INT productType) {
  static const ListColours kTable[] = {
      {0x056EC8, 0x5099ED, 0xFFFFFF}, {0x7F3800, 0xB3AC80, 0xFFFFFF}, {0x372588, 0x73A9A6, 0xFFFFFF},
      {0x3C7D00, 0xA9BC7F, 0xFFFFFF}, {0x2AC6FF, 0x5099ED, 0xFFFFFF}, {0x7BBFF7, 0xA4D2F9, 0x5B5B5B},
      {0x20BB81, 0xA9BC7F, 0xFFFFFF},
  };
  return productType >= 0 && productType <= 6 ? kTable[productType] : kTable[0];
}

// Runs when the page is created and again from OnShowWindow, so the title follows the config's
// current model name.
void CMenuPage::SetupTitle() { CPageDlg::SetupTitle(m_title, m_pConfig->GetModelName(), kTitleRow); }

BOOL CMenuPage::OnInitDialog() {
  CPageDlg::OnInitDialog();
  CSetupConfig &c = *m_pConfig;
  c.ReadMenu();
  SetupTitle();
  SetupButton(m_exit, IDS_EXIT, TEXT("Btn_Exit.bmp"), TEXT("Btn_Exit_Selected.bmp"));
  ArrangeButtons({&m_exit}, CRect(675, 20, 780, 60), 2);
  SetupButton(m_shortcut, IDS_SHORTCUT_BUTTON, TEXT("Btn_AskQel.bmp"), TEXT("Btn_AskQel_Selected.bmp"));
  ArrangeButtons({&m_shortcut}, CRect(675, 60, 780, 100), 2);
  m_shortcut.ShowWindow(c.m_bAskShortcut ? SW_SHOW : SW_HIDE);

  CString text;
  text.LoadString(IDS_WEB_COMMENT);
  m_comment.SetWindowText(text);
  m_comment.SetupFont(c.m_strFontFace, 9, kWebColour, 32);
  m_comment.SetWindowPos(nullptr, 505, 540, 275, 60, SWP_NOZORDER | SWP_SHOWWINDOW);
  SetupButton(m_web, IDS_WEB_LINK, TEXT("Btn_WebLink.bmp"), TEXT("Btn_WebLink_Selected.bmp"), kWebColour);
  ArrangeButtons({&m_web}, CRect(500, 500, 780, 530), 0);
  m_strRegisterUrl = c.GetRegisterUrl();
  // The comment and the link belong together: without an address both are hidden and disabled, so
  // OpenRegisterUrl has no button to start it.
  for (CWnd *w : {static_cast<CWnd *>(&m_comment), static_cast<CWnd *>(&m_web)}) {
    w->ShowWindow(m_strRegisterUrl.IsEmpty() ? SW_HIDE : SW_SHOW);
    w->EnableWindow(!m_strRegisterUrl.IsEmpty());
  }

  // Right limit for the language link, which shares its row with the model link. A model link 150
  // wide leaves 630; without one the whole row up to 780 is available. The width is measured only
  // after the model link has been arranged.
  INT edge = 780;
  if (c.m_bModelChoice) {
    SetupButton(m_modelLink, IDS_MODEL_TITLE, TEXT("Btn_PageLink.bmp"), TEXT("Btn_PageLink_Selected.bmp"), kWhite);
    ArrangeButtons({&m_modelLink}, CRect(20, 100, 780, 160), 1);
    CRect r;
    m_modelLink.GetClientRect(&r);
    edge = 780 - r.Width();
  } else {
    m_modelLink.ShowWindow(SW_HIDE);
    m_modelLink.EnableWindow(FALSE);
  }
  if (c.IsLanguageSelectable()) {
    SetupButton(m_languageLink, IDS_LANGUAGE_LINK, TEXT("Btn_PageLink.bmp"), TEXT("Btn_PageLink_Selected.bmp"),
                kWhite);
    ArrangeButtons({&m_languageLink}, CRect(20, 100, edge, 160), 1);
  } else {
    m_languageLink.ShowWindow(SW_HIDE);
    m_languageLink.EnableWindow(FALSE);
  }
  return TRUE;
}

void CMenuPage::ShareBackground(CDC *dc) {
  // The handle tests let this be called before the controls are attached to their windows.
  for (CBmpTextButton *b : {&m_modelLink, &m_languageLink, &m_web})
    if (b->m_hWnd) b->RefreshBackground(dc);
  if (m_list.m_hWnd) m_list.RefreshBackground(dc);
}

// WM_SHOWWINDOW arrives on hiding as well as on showing, and each time picture, title and list are
// rebuilt from the config. The list therefore loses its open tabs and selection here.
void CMenuPage::OnShowWindow(BOOL show, UINT status) {
  CPageDlg::OnShowWindow(show, status);
  ShowModelPicture(m_picture, m_bmpPicture, m_pConfig->m_nModel);
  SetupTitle();
  FillMenuList();
}

void CMenuPage::FillMenuList() {
  CSetupConfig &c = *m_pConfig;
  m_list.ResetContent();
  CString details, first;
  details.LoadString(IDS_DETAILS);
  // Hidden tabs are skipped before their name is read, so the loop ends only at a shown tab with
  // an empty name. IsTabShown has to accept the number after the last tab.
  for (INT k = 0;; ++k) {
    if (!c.IsTabShown(k)) continue;
    CString name = c.GetTabName(k);
    if (name.IsEmpty()) break;
    INT items = 0, excluded = 0;
    for (; !c.GetItemName(k, items).IsEmpty(); ++items)
      if (!c.IsItemShown(k, items)) ++excluded;
    // A tab whose items are all hidden is dropped, e.g. 3 of 3. A tab with no items at all stays,
    // because its heading can have a command of its own.
    if (items > 0 && excluded == items) continue;
    // The config's number k goes along with the row, since skipped tabs make list positions differ
    // from config numbers. The same holds for m with items.
    m_list.AddTab(name, DWORD(k));
    if (first.IsEmpty()) first = name;
    for (INT m = 0; m < items; ++m) {
      if (!c.IsItemShown(k, m)) continue;
      m_list.AddItem(name, c.GetItemName(k, m), 1, DWORD(m));
      // The details line carries the same number m as its item and is added directly after it;
      // RunSelection depends on both.
      if (!c.GetItemParam(k, m).IsEmpty() || c.GetItemNumber(k, m) != 0) m_list.AddItem(name, details, 0, DWORD(m));
    }
  }
  if (!first.IsEmpty()) m_list.SetTabOpen(first, TRUE);
  ListColours colours = ColoursOf(c.m_nProductType);
  m_list.SetColours(colours.first, colours.second, colours.second, 0, colours.text);
  m_list.SetFontFace(c.m_strFontFace);
  m_list.SetHandCursor(IDC_HAND_CURSOR);
  m_list.SetBitmaps(ImagePath(TEXT("Btn_Tab.bmp")), ImagePath(TEXT("Btn_Tab_Selected.bmp")),
                    ImagePath(TEXT("Btn_ColorNext.bmp")), ImagePath(TEXT("Btn_ColorNext_Selected.bmp")),
                    ImagePath(TEXT("Btn_JVX.bmp")), ImagePath(TEXT("Btn_JVX_Selected.bmp")));
}

// The result tells whether the row was a heading, not whether a tab ended up open.
// PreTranslateMessage runs the selection when it is FALSE.
BOOL CMenuPage::ToggleChosenHeading() {
  INT row = m_list.GetCurSel();
  if (row < 0 || !m_list.IsTabHeading(row)) return FALSE;
  m_list.OpenOnly(m_list.TabName(row, TRUE));
  return TRUE;
}

// Keys are taken here before the dialog's own keyboard handling can use them. Left and Right act
// on the list whichever control has the focus. Enter or Space on a heading toggles the tab,
// whereas a list message for a heading runs the tab's command through RunSelection.
BOOL CMenuPage::PreTranslateMessage(MSG *msg) {
  if (msg->message == WM_KEYDOWN) {
    HWND focus = msg->hwnd;
    switch (msg->wParam) {
    case VK_ESCAPE: OnExit(); return TRUE;
    case VK_RIGHT:
    case VK_LEFT: ToggleChosenHeading(); return TRUE;
    case VK_RETURN:
    case VK_SPACE:
      if (focus == m_exit.m_hWnd) OnExit();
      else if (focus == m_web.m_hWnd) OpenRegisterUrl();
      else if (focus == m_languageLink.m_hWnd) OnLanguageLink();
      else if (focus == m_shortcut.m_hWnd) CreateDesktopShortcut();
      else if (focus == m_list.m_hWnd) {
        if (!ToggleChosenHeading()) RunSelection();
      } else break;  // the model link and the rest: the dialog's own handling
      return TRUE;
    default: break;
    }
  }
  return CPageDlg::PreTranslateMessage(msg);
}

LRESULT CMenuPage::OnListRun(WPARAM, LPARAM) {
  RunSelection();
  return 0;
}

// ---- commands ---------------------------------------------------------------------------------
void CMenuPage::RunSelection() {
  INT row = m_list.GetCurSel();
  if (row < 0) return;
  INT k = m_list.TabNumber(row);
  // -1 selects the tab's own command in RunCommand.
  if (m_list.IsTabHeading(row)) {
    RunCommand(k, -1);
    return;
  }
  INT index = m_list.IndexInTab(row);
  INT m = m_list.ItemNumber(row, index);
  CString text, details;
  m_list.GetText(row, text);
  details.LoadString(IDS_DETAILS);
  // A details line is known only by its text, so this must be the same string resource that
  // FillMenuList added.
  if (text != details) {
    RunCommand(k, m);
    return;
  }
  // The line above a details line is its item, whose text becomes the guide's title; m already is
  // that item's number.
  OpenDetails(k, m, m_list.ItemText(m_list.TabName(row, TRUE), index - 1));
}

void CMenuPage::WaitDispatching(HANDLE process) {
  for (;;) {
    // With one handle, WAIT_OBJECT_0 means the process has ended and WAIT_OBJECT_0 + 1 that
    // messages are waiting. Dispatching them keeps the windows painting, but it also means that
    // other handlers can run before this returns.
    DWORD r = MsgWaitForMultipleObjects(1, &process, FALSE, INFINITE, QS_ALLINPUT);
    if (r != WAIT_OBJECT_0 + 1) return;  // ended, or the wait failed
    MSG msg;
    // The queue is emptied before waiting again, because messages already seen by a peek don't
    // wake the next wait.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // The quit message is posted again for the outer message loop, which would otherwise never
      // see it. The wait then ends even if the process is still running.
      if (msg.message == WM_QUIT) {
        PostQuitMessage(INT(msg.wParam));
        return;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

void CMenuPage::RunCommand(INT k, INT m) {
  CSetupConfig &c = *m_pConfig;
  // A negative m reads the tab's command and arguments, any other m those of the item.
  CString command = m < 0 ? c.GetTabCommand(k) : c.GetItemCommand(k, m);
  CString arguments = m < 0 ? c.GetTabArguments(k) : c.GetItemArguments(k, m);
  CWnd *main = m_pMain;
  if (command == TEXT("AddPrinter")) {
    // Both come from the system folder: the program's own folder (often a
    // downloads folder) is searched first for a bare name.
    WCHAR system[MAX_PATH] = {};
    UINT length = GetSystemDirectoryW(system, MAX_PATH);
    // A length of MAX_PATH or more means the buffer was too small. The margin of 16 leaves room
    // for the file name: at most 243 characters plus the 13 of "\rundll32.exe" make 256.
    if (!length || length >= MAX_PATH - 16) return;
    const CString systemFolder = CString(system) + TEXT("\\");
    if (IsWow64()) {
      HMODULE library = LoadLibraryW(systemFolder + TEXT("printui.dll"));
      auto entry = library ? reinterpret_cast<PrintUIEntryFn>(reinterpret_cast<void *>(
                                 GetProcAddress(library, "PrintUIEntryW")))
                           : nullptr;
      if (!entry) {
        if (library) FreeLibrary(library);
        return;
      }
      if (main) main->ShowWindow(SW_SHOWMINIMIZED);
      WCHAR line[8] = {};
      MultiByteToWideChar(CP_ACP, 0, "/il", -1, line, 8);
      // The call runs inside this process, so the library may be freed only after it returns.
      entry(m_hWnd, library, line, SW_SHOW);
      m_list.SetFocus();
      FreeLibrary(library);
      return;
    }
    // A writable array, because CreateProcessW may change the command line it is given.
    WCHAR line[] = TEXT("rundll32.exe shell32.dll,SHHelpShortcuts_RunDLL AddPrinter");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOW;
    PROCESS_INFORMATION process{};
    const CString program = systemFolder + TEXT("rundll32.exe");
    if (!CreateProcessW(program, line, nullptr, nullptr, TRUE, 0x230, nullptr, nullptr, &startup, &process)) {
      c.ShowFileError(line);
      return;
    }
    if (main) {
      main->ShowWindow(SW_MINIMIZE);
      // Disabled so that the page takes no input while the wizard runs. It has to be enabled again
      // before SetFocus, as a disabled window can't pass the focus to its list.
      main->EnableWindow(FALSE);
    }
    WaitDispatching(process.hProcess);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    if (main) main->EnableWindow(TRUE);
    m_list.SetFocus();
    return;
  }

  INT dot = command.ReverseFind(TEXT('.'));
  // Without a dot the whole command counts as the extension, so "README" is no exe and is opened
  // as a document.
  CString ext = dot >= 0 ? command.Mid(dot + 1) : command;
  if (ext == TEXT("pdf")) {
    CString path = c.m_strSetupDir + command;
    WCHAR program[MAX_PATH] = {};
    if (INT_PTR(FindExecutableW(path, nullptr, program)) < 32) {
      AfxMessageBox(IDS_NO_PDF_PROGRAM, MB_ICONSTOP);
      return;
    }
    command = path;
  }
  BOOL web = command.Left(7) == TEXT("http://");
  // A web address is opened by the shell even when it ends in ".exe"; only programs of the medium
  // go on to CreateProcessW.
  if (web || ext.CompareNoCase(TEXT("exe")) != 0) {
    if (web && c.GetWebDownloadMsg() && AfxMessageBox(IDS_WEB_QUESTION, MB_OKCANCEL | MB_ICONINFORMATION) != IDOK)
      return;
    // A document of the medium, never one of that name in the current folder.
    if (!web && !TakeOnMedium(c.m_strSetupDir, command)) {
      // TakeOnMedium reports failure only by its result, so the error code is set by hand before
      // the message.
      SetLastError(ERROR_FILE_NOT_FOUND);
      c.ShowFileError(command);
      return;
    }
    if (INT_PTR(ShellExecuteW(m_hWnd, TEXT("open"), command, nullptr, nullptr, SW_SHOWNORMAL)) <= 32)
      c.ShowFileError(command);
    return;
  }
  CString path = c.m_strSetupDir + command;
  // The program starts in its own folder: "D:\Menu\" with "Tools\run.exe" gives "D:\Menu\Tools".
  CString folder = path.Left(path.ReverseFind(TEXT('\\')));
  // No separate program name is passed below, so the quotes are what keeps a path with spaces in
  // one piece.
  CString line = TEXT("\"") + path + TEXT("\" ") + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOW;
  PROCESS_INFORMATION process{};
  BOOL started = CreateProcessW(nullptr, line.GetBuffer(), nullptr, nullptr, TRUE, 0x230, nullptr, folder, &startup,
                                &process);
  // Saved at once, since later calls may overwrite the thread's last error; it is put back before
  // ShowFileError.
  DWORD error = GetLastError();
  line.ReleaseBuffer();
  if (!started) {
    SetLastError(error);
    c.ShowFileError(line);
    return;
  }
  WaitDispatching(process.hProcess);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  m_list.SetFocus();
}

void CMenuPage::OpenDetails(INT k, INT m, const CString &title) {
  CSetupConfig &c = *m_pConfig;
  INT number = c.GetItemNumber(k, m);
  // A guide number takes precedence over the parameter. FillMenuList adds a details line only if
  // one of the two is set, so past this point the parameter names a file.
  if (number != 0) {
    CGuideDlg guide(number, title);
    guide.DoModal();
    return;
  }
  CString folder = ProgramFolder(), param = c.GetItemParam(k, m), file, ext = param.Right(3);
  file.Format(TEXT("%s\\%s"), folder.GetString(), param.GetString());
  ext.MakeLower();
  // A "dbd" file is handed to the demo32.exe in the program folder's Bin as its argument; other
  // files open with their registered program.
  if (ext == TEXT("dbd")) {
    CString demo;
    demo.Format(TEXT("%s\\Bin\\demo32.exe"), folder.GetString());
    ShellExecuteW(nullptr, TEXT("open"), demo, file, nullptr, SW_SHOWNORMAL);
  } else {
    ShellExecuteW(nullptr, TEXT("open"), file, nullptr, nullptr, SW_SHOWNORMAL);
  }
}

void CMenuPage::OpenRegisterUrl() {
  if (INT_PTR(ShellExecuteW(m_hWnd, TEXT("open"), m_strRegisterUrl, nullptr, nullptr, SW_SHOWNORMAL)) <= 32)
    m_pConfig->ShowFileError(m_strRegisterUrl);
}

void CMenuPage::CreateDesktopShortcut() {
  CSetupConfig &c = *m_pConfig;
  // The flag that hides the button is tested again, so nothing is written when it is off.
  if (!c.m_bAskShortcut) return;
  if (AfxMessageBox(IDS_SHORTCUT_QUESTION, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  WCHAR desktop[MAX_PATH] = {};
  if (!SHGetSpecialFolderPathW(nullptr, desktop, CSIDL_DESKTOPDIRECTORY, FALSE)) return;
  CString path = CString(desktop) + TEXT("\\AskQel.url");
  CString text = TEXT("[InternetShortcut]\r\nURL=") + c.m_strAskUrl;
  // The first call only measures, the second fills a buffer of that size. Passing the text's
  // length leaves the terminating null out of the count and so out of the file.
  INT n = WideCharToMultiByte(CP_ACP, 0, text, text.GetLength(), nullptr, 0, nullptr, nullptr);
  std::string bytes(size_t(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_ACP, 0, text, text.GetLength(), bytes.data(), n, nullptr, nullptr);
  // CREATE_ALWAYS replaces a shortcut of the same name left from an earlier click.
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

// Guide slideshow and About box.
#include "guide_dlg.h"
#include "page_dlg.h"
#include "setup_resource.h"
#include <vector>

namespace {
// Pages through a guide and fills an About box. CGuideDlg::OnInitDialog lays out the controls,
// counts the pages and calls OnNext for the first one; OnNext and OnBack then move m_nIndex, show
// that page in both text and picture, and let UpdateGuideButtons set the buttons. CAboutDlg reads
// the running program's version resource and shows it with the string from SetupComment, which has
// to be set before the box opens.
constexpr UINT IDC_GUIDE_TITLE = 1034, IDC_GUIDE_TEXT = 1029, IDC_GUIDE_PICTURE = 1030, IDC_GUIDE_BACK = 1027,
               IDC_GUIDE_NEXT = 1028;
constexpr COLORREF kGrey = 0x808080;
} // namespace

CString &SetupComment() {
  static CString comment;
  return comment;
}

BEGIN_MESSAGE_MAP(CGuideDlg, CDialog)
ON_WM_ERASEBKGND()
ON_BN_CLICKED(IDC_GUIDE_BACK, OnBack)
ON_BN_CLICKED(IDC_GUIDE_NEXT, OnNext)
END_MESSAGE_MAP()

CGuideDlg::CGuideDlg(INT firstId, LPCWSTR title, CWnd *parent)
    : CDialog(IDD_GUIDE, parent), m_nFirstId(firstId), m_strTitle(title) {}

void CGuideDlg::DoDataExchange(CDataExchange *dx) {
  DDX_Control(dx, IDC_GUIDE_TITLE, m_title);
  DDX_Control(dx, IDC_GUIDE_TEXT, m_text);
  DDX_Control(dx, IDC_GUIDE_PICTURE, m_picture);
  DDX_Control(dx, IDCANCEL, m_close);
  DDX_Control(dx, IDC_GUIDE_BACK, m_back);
  DDX_Control(dx, IDC_GUIDE_NEXT, m_next);
}

BOOL CGuideDlg::OnInitDialog() {
  // The base call runs DoDataExchange, which attaches the member controls to their windows; before
  // it, m_text, m_title and the buttons have no window to work on.
  CDialog::OnInitDialog();
  if (!m_bmpBackground.Attach(::LoadBitmapW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(17)))) return FALSE;
  BITMAP bm{};
  m_bmpBackground.GetBitmap(&bm);
  // Frame and caption are added to the bitmap's size so that the client area matches the picture.
  // The layout below reads that client area, so the resizing comes first.
  SetWindowPos(nullptr, 0, 0, bm.bmWidth + 2 * GetSystemMetrics(SM_CXDLGFRAME),
               bm.bmHeight + 2 * GetSystemMetrics(SM_CYDLGFRAME) + GetSystemMetrics(SM_CYCAPTION),
               SWP_NOMOVE | SWP_NOZORDER);
  m_text.SetTextFont(nullptr, 0, FW_NORMAL, FALSE, FALSE);
  m_title.SetWindowText(m_strTitle);
  m_title.SetupFont(nullptr, 20, RGB(255, 255, 255), 1);
  ArrangeStatics({&m_title}, CRect(20, 10, 600, 65), 0);
  struct {
    CBmpTextButton &button;
    UINT text, normal, pushed, disabled;
  } buttons[] = {{m_close, IDS_EXIT, 1, 8, 0}, {m_back, IDS_BACK, 5, 6, 7}, {m_next, IDS_NEXT, 2, 3, 4}};
  // m_close has 0 for its disabled picture, as UpdateGuideButtons disables only Back and Next.
  for (auto &b : buttons) {
    CString caption;
    caption.LoadString(b.text);
    b.button.SetWindowText(caption);
    b.button.SetupFromResources(nullptr, 9, 0, 1, IDC_HAND_CURSOR, b.normal, b.pushed, b.disabled);
  }
  CRect client;
  GetClientRect(&client);
  CRect row = client;
  row.DeflateRect(5, 5);
  ArrangeGuideButtons({&m_close, &m_back, &m_next}, row);
  // The page area between the title row and the buttons: text left,
  // picture right.
  CRect close;
  m_close.GetWindowRect(&close);
  ScreenToClient(&close);
  CRect area(client.left + 4, client.top + 60, client.right - 4, close.top - 4);
  // Two halves with a gap of 4: an area 604 wide gives 300 each, with the picture starting 304 to
  // the right of the text's left edge.
  INT half = (area.Width() - 4) / 2;
  const UINT flags = SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE;
  m_text.SetWindowPos(nullptr, area.left, area.top, half, area.Height(), flags);
  m_picture.SetWindowPos(nullptr, area.right - half, area.top, half, area.Height(), flags);
  m_nCount = 0;
  // Page texts have consecutive string ids from m_nFirstId; the first id that does not load ends
  // the count, so a gap would cut off the pages after it.
  for (CString page; page.LoadString(UINT(m_nFirstId + m_nCount));) ++m_nCount;
  // Starting at -1 lets OnNext step to page 0 and set up text, picture and buttons together.
  m_nIndex = -1;
  OnNext();
  return FALSE;  // the focus is set
}

void CGuideDlg::OnNext() {
  if (m_nIndex + 1 < m_nCount) {
    ++m_nIndex;
    m_text.ShowPage(UINT(m_nFirstId), m_nIndex);
    m_picture.ShowPicture(UINT(m_nFirstId), m_nIndex);
  }
  UpdateGuideButtons();
}

void CGuideDlg::OnBack() {
  if (m_nIndex - 1 >= 0) {
    --m_nIndex;
    m_text.ShowPage(UINT(m_nFirstId), m_nIndex);
    m_picture.ShowPicture(UINT(m_nFirstId), m_nIndex);
  }
  UpdateGuideButtons();
}

void CGuideDlg::UpdateGuideButtons() {
  auto set = [](CBmpTextButton &b, bool on) {
    b.SetCaptionColour(on ? 0 : kGrey);
    b.EnableWindow(on);
  };
  if (m_nIndex == 0) {
    set(m_back, false);
    set(m_next, true);
    GotoDlgCtrl(&m_next);
  } else if (m_nIndex == m_nCount - 1) {
    set(m_back, true);
    set(m_next, false);
    GotoDlgCtrl(&m_close);
  } else {
    set(m_back, true);
    set(m_next, true);
  }
}

BOOL CGuideDlg::PreTranslateMessage(MSG *msg) {
  // Enter is handled here for the button it was sent to, because the class's OnOK is empty and
  // does nothing for the dialog's default command.
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN) {
    if (msg->hwnd == m_next.m_hWnd) {
      OnNext();
      return TRUE;
    }
    if (msg->hwnd == m_back.m_hWnd) {
      OnBack();
      return TRUE;
    }
    if (msg->hwnd == m_close.m_hWnd) {
      EndDialog(IDCANCEL);
      return TRUE;
    }
  }
  return CDialog::PreTranslateMessage(msg);
}

BOOL CGuideDlg::OnEraseBkgnd(CDC *dc) {
  CRect client;
  GetClientRect(&client);
  DrawCentred(dc, m_bmpBackground, client);
  return TRUE;
}

// ---- About box ------------------------------------------------------------------------------
CAboutDlg::CAboutDlg(CWnd *parent) : CDialog(IDD_ABOUT, parent) {}

void CAboutDlg::DoDataExchange(CDataExchange *dx) {
  DDX_Text(dx, 100, m_strVersion);
  DDX_Text(dx, 101, m_strLegal);
}

namespace {

// For language 0x0409, code page 0x04B0 and FileVersion the key is
// \StringFileInfo\040904B0\FileVersion. The value found points into block, so it is copied to a
// CString; a missing key gives an empty string.
CString VersionString(const std::vector<BYTE> &block, WORD language, WORD codePage, LPCWSTR name) {
  CString key;
  key.Format(TEXT("\\StringFileInfo\\%04X%04X\\%s"), language, codePage, name);
  LPVOID value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), key, &value, &length) || !value) return CString();
  return CString(static_cast<LPCWSTR>(value));
}

} // namespace

BOOL CAboutDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  WCHAR path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  DWORD handle = 0, size = GetFileVersionInfoSizeW(path, &handle);
  CString version;
  if (size) {
    std::vector<BYTE> block(size);
    LPVOID translation = nullptr;
    UINT length = 0;
    if (GetFileVersionInfoW(path, 0, size, block.data()) &&
        VerQueryValueW(block.data(), TEXT("\\VarFileInfo\\Translation"), &translation, &length) && translation &&
        length >= 4) {
      const WORD *pair = static_cast<const WORD *>(translation);
      CString file = VersionString(block, pair[0], pair[1], TEXT("FileVersion"));
      // Everything from the last comma on is dropped: "1, 2, 3, 4" becomes "1, 2, 3". Without a
      // comma version stays empty.
      INT comma = file.ReverseFind(TEXT(','));
      if (comma >= 0) version = file.Left(comma);
      m_strLegal = VersionString(block, pair[0], pair[1], TEXT("LegalCopyright"));
    }
  }
  CString prefix, format;
  prefix.LoadString(IDS_VERSION_PREFIX);
  format.LoadString(IDS_VERSION_FORMAT);
  m_strVersion = FormatOneString(prefix + TEXT(" ") + format, version);
  SetDlgItemText(1040, SetupComment());
  // The base call already copied both strings to the controls while they were empty, so they are
  // sent again now.
  UpdateData(FALSE);
  return TRUE;
}

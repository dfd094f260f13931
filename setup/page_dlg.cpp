// Page base and control-row layout.
#include "page_dlg.h"
#include "setup_resource.h"
#include <functional>

BEGIN_MESSAGE_MAP(CPageDlg, CDialog)
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

BOOL CPageDlg::AttachPage(CWnd *main, LPCWSTR bitmapPath, CSetupConfig *config) {
  // Create runs OnInitDialog before it returns, and the pages read m_pConfig there, so the members
  // are set ahead of it.
  m_pConfig = config;
  m_bmpBackground.DeleteObject();
  if (!m_bmpBackground.Attach(LoadBitmapFile(bitmapPath))) return FALSE;
  m_pMain = main;
  if (!Create(GetTemplateId(), main)) return FALSE;
  if (CMenu *menu = GetSystemMenu(FALSE)) {
    menu->DeleteMenu(SC_SIZE, MF_BYCOMMAND);
    menu->DeleteMenu(SC_MAXIMIZE, MF_BYCOMMAND);
  }
  CRect client;
  if (main) main->GetClientRect(&client);
  MoveWindow(&client);
  BITMAP bm{};
  m_bmpBackground.GetBitmap(&bm);
  // SWP_NOMOVE makes the two zeros count for nothing: the page keeps its corner and takes the
  // bitmap's size. It also stays hidden here.
  SetWindowPos(nullptr, 0, 0, bm.bmWidth, bm.bmHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_HIDEWINDOW);
  return TRUE;
}

BOOL CPageDlg::PreTranslateMessage(MSG *msg) {
  // Only keys aimed at the page or at a control inside it are taken; TRUE keeps them from being
  // dispatched any further.
  if (msg->message == WM_KEYDOWN && (msg->wParam == VK_ESCAPE || msg->wParam == VK_RETURN) &&
      (msg->hwnd == m_hWnd || ::IsChild(m_hWnd, msg->hwnd))) {
    if (msg->wParam == VK_ESCAPE) OnCancel();
    else OnOK();
    return TRUE;
  }
  return CDialog::PreTranslateMessage(msg);
}

BOOL CPageDlg::OnEraseBkgnd(CDC *dc) {
  CRect client;
  GetClientRect(&client);
  DrawCentred(dc, m_bmpBackground, client, [this](CDC *memory) { ShareBackground(memory); });
  // TRUE tells Windows that the background is done, so it does not erase it again.
  return TRUE;
}

// m_strSetupDir already ends in a backslash, added by LocateIni.
CString CPageDlg::ImagePath(LPCWSTR file) const { return m_pConfig->m_strSetupDir + TEXT("Bin\\img\\") + file; }

void CPageDlg::SetupTitle(CFontStatic &title, const CString &text, const CRect &rect) {
  title.SetWindowText(text);
  title.SetupFont(m_pConfig->m_strFontFace, 20, RGB(255, 255, 255), 1);
  // The text and font are set first because the row layout measures them. A title too wide for
  // rect shrinks from 20 points towards 8.
  ArrangeStatics({&title}, rect, 2);
}

void CPageDlg::SetupButton(CBmpTextButton &button, UINT textId, LPCWSTR normal, LPCWSTR pushed, COLORREF colour) {
  CString caption;
  caption.LoadString(textId);
  button.SetWindowText(caption);
  button.SetupFromFiles(m_pConfig->m_strFontFace, 9, colour, 1, IDC_HAND_CURSOR, ImagePath(normal), ImagePath(pushed));
}

LRESULT CPageDlg::SendToMain(UINT message, LPARAM lParam) {
  // SendMessage returns only after the main dialog has handled the message; with no main dialog
  // the answer is 0.
  return m_pMain ? m_pMain->SendMessage(message, 0, lParam) : 0;
}

void CPageDlg::ExitSetup() {
  m_pConfig->m_bLicenseAccepted = FALSE;
  SendToMain(WM_SETUP_RELAUNCH, 0);
}

void CPageDlg::ShowModelPicture(CStatic &picture, CBitmap &current, INT model) {
  picture.SetWindowPos(nullptr, 500, 180, 280, 280, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  CString path;
  path.Format(TEXT("%sBin\\Device%d.bmp"), m_pConfig->m_strSetupDir.GetString(), model);
  // The file is opened only to learn whether it is there: model 3 takes Device3.bmp if that opens,
  // else Device.bmp.
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) path.Format(TEXT("%sBin\\Device.bmp"), m_pConfig->m_strSetupDir.GetString());
  else CloseHandle(file);
  HBITMAP bitmap = LoadBitmapFile(path);
  if (!bitmap) return;
  // The control gets the new bitmap before the old one is deleted, so it is not left showing a
  // deleted handle.
  picture.SetBitmap(bitmap);
  current.DeleteObject();
  current.Attach(bitmap);
  picture.Invalidate();
}

namespace {

// The family's common steps over any control with a point size and a
// measuring operation (size 0: measure at the current size).
template <class Control, class Measure>
void ArrangeRow(const std::vector<Control *> &controls, const CRect &rect, INT alignment, INT maxGap, bool guide,
                Measure measure) {
  if (controls.empty()) return;
  INT n = INT(controls.size()), width = rect.right - rect.left, total = 0, tallest = 0;
  for (INT size = controls.front()->GetPointSize();; --size) {
    total = tallest = 0;
    for (Control *c : controls) {
      CSize s = measure(c, size);
      total += s.cx;
      tallest = std::max<INT>(tallest, s.cy);
    }
    // The total has to be below the width, not equal to it. At 8 points the loop ends even if the
    // row is still too wide, and a first control of 8 or less is measured once.
    if (total < width || size <= 8) break;
  }
  // A row of n controls counts n + 1 gaps. Two buttons totalling 300 in a width of 710 leave 410 /
  // 3 = 136, so maxGap wins; a total of 750 gives -13 and the controls overlap.
  INT gap = std::min(maxGap, (width - total) / (n + 1));
  INT x, y;
  if (guide) {
    x = rect.left + gap;
    y = rect.bottom - tallest;
  } else {
    // With two buttons totalling 300, a gap of 5 and a row from 30 to 740, x is 425 for right, 35
    // for left and 227 for centred.
    if (alignment == 1) x = rect.left + width - (n + 1) * gap - total;
    else if (alignment == 2) x = rect.left + gap;
    else x = rect.left + (width - (n + 1) * gap - total) / 2;
    y = rect.top + (rect.bottom - rect.top - tallest) / 2;
  }
  for (Control *c : controls) {
    CSize s = measure(c, 0);
    c->SetWindowPos(nullptr, x, y, s.cx, s.cy, SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);
    x += s.cx + gap;
  }
}

CSize MeasureButton(CBmpTextButton *b, INT size) { return b->SizeToContent(size); }
CSize MeasureStatic(CFontStatic *s, INT size) { return s->MeasureText(size); }

} // namespace

void ArrangeButtons(const std::vector<CBmpTextButton *> &controls, const CRect &rect, INT alignment) {
  ArrangeRow(controls, rect, alignment, 5, false, MeasureButton);
}

void ArrangeStatics(const std::vector<CFontStatic *> &controls, const CRect &rect, INT alignment) {
  ArrangeRow(controls, rect, alignment, 5, false, MeasureStatic);
}

void ArrangeGuideButtons(const std::vector<CBmpTextButton *> &controls, const CRect &rect) {
  ArrangeRow(controls, rect, 0, 4, true, MeasureButton);
}

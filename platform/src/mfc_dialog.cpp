// Class library dialogs and controls: modal and modeless dialogs from the
// resource module's templates, data exchange, and the controls that draw
// their own items.
#include "internal.h"
#include "mfc_internal.h"

IMPLEMENT_DYNAMIC(CDialog, CWnd)
IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CStatic, CWnd)
IMPLEMENT_DYNAMIC(CEdit, CWnd)
IMPLEMENT_DYNAMIC(CListBox, CWnd)
IMPLEMENT_DYNAMIC(CComboBox, CWnd)

namespace {

// The dialog procedure: the dialog's first message attaches its object and
// routes every later message through the object's maps; what they leave
// reaches this procedure and then the dialog manager.
INT_PTR CALLBACK AfxDlgProc(HWND h, UINT msg, WPARAM, LPARAM) {
  // FALSE tells the dialog manager that the message wasn't handled here, so it applies its default
  // processing.
  if (CWnd::FromHandlePermanent(h)) return FALSE;
  CWnd *w = plat::mfc::AttachCreating(h);
  // Without a font the first message is WM_INITDIALOG itself.
  if (auto *d = dynamic_cast<CDialog *>(w); d && msg == WM_INITDIALOG) return d->OnInitDialog();
  return FALSE;
}

} // namespace

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT templateId, CWnd *parent) : m_lpszTemplateName(MAKEINTRESOURCEW(templateId)), m_nIDHelp(templateId), m_pParentWnd(parent) {}
// Only the pointer is kept, so the name must stay valid until the dialog is created. Unlike the
// numeric form, this one sets no help id.
CDialog::CDialog(LPCWSTR templateName, CWnd *parent) : m_lpszTemplateName(templateName), m_pParentWnd(parent) {}

// An explicit parent comes first, then the main window. A dialog that is itself the main window
// gets no owner from here, since a window can't own itself.
HWND CDialog::OwnerWindow() const {
  if (m_pParentWnd) return m_pParentWnd->m_hWnd;
  CWnd *main = AfxGetMainWnd();
  return main && main != this ? main->m_hWnd : nullptr;
}

INT_PTR CDialog::DoModal() {
  // An object stands for one window at a time, so a dialog that is already open is refused with
  // -1, as is one without a template.
  if (m_hWnd || !m_lpszTemplateName) return -1;
  CWnd *&creating = plat::mfc::Creating();
  CWnd *saved = creating;
  // Must be set before the call, because the first message arrives while the window is still being
  // created and AfxDlgProc then needs the object to attach.
  creating = this;
  INT_PTR r = ::DialogBoxParamW(AfxGetResourceHandle(), m_lpszTemplateName, OwnerWindow(), AfxDlgProc, (LPARAM)this);
  // The slot is shared by all window creation here, so the earlier value goes back. A dialog may
  // be opened while another object's creation is still under way.
  creating = saved;
  return r;
}

BOOL CDialog::Create(UINT templateId, CWnd *parent) { return Create(MAKEINTRESOURCEW(templateId), parent); }

BOOL CDialog::Create(LPCWSTR templateName, CWnd *parent) {
  if (m_hWnd) return FALSE;
  m_lpszTemplateName = templateName;
  // A null parent keeps the one given to the constructor.
  if (parent) m_pParentWnd = parent;
  CWnd *&creating = plat::mfc::Creating();
  CWnd *saved = creating;
  creating = this;
  HWND h = ::CreateDialogParamW(AfxGetResourceHandle(), templateName, OwnerWindow(), AfxDlgProc, (LPARAM)this);
  creating = saved;
  return h != nullptr;
}

// Serves dialogs whose object was attached by an earlier message, such as the font message. If
// WM_INITDIALOG comes first, AfxDlgProc calls OnInitDialog itself, so the two paths don't both run
// it.
BOOL CDialog::OnWndMsg(UINT msg, WPARAM wp, LPARAM lp, LRESULT *result) {
  if (msg == WM_INITDIALOG) {
    BOOL focus = OnInitDialog();
    // The result is the answer to the dialog manager: TRUE lets it set the focus to the default
    // control, FALSE means OnInitDialog has already placed it. The TRUE returned below only says
    // that the message was handled.
    if (result) *result = focus;
    return TRUE;
  }
  return CWnd::OnWndMsg(msg, wp, lp, result);
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  // The values are fetched before EndDialog, while the controls still exist. An override of the
  // exchange that reports failure keeps the dialog open.
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::PreTranslateMessage(MSG *msg) { return CWnd::PreTranslateMessage(msg); }

// One DoDataExchange serves both directions: TRUE copies from the controls to the members, FALSE
// from the members to the controls. The DDX functions read the direction from dx.
BOOL CDialog::UpdateData(BOOL save) {
  CDataExchange dx(this, save);
  DoDataExchange(&dx);
  return TRUE;
}

// ---- data exchange ---------------------------------------------------------------
HWND CDataExchange::PrepareCtrl(INT id) { return ::GetDlgItem(m_pDlgWnd->m_hWnd, id); }

void DDX_Text(CDataExchange *dx, INT id, CString &value) {
  HWND c = dx->PrepareCtrl(id);
  if (!c) return;
  if (dx->m_bSaveAndValidate) CWnd::FromHandle(c)->GetWindowText(value);
  else ::SetWindowTextW(c, value);
}

void DDX_Text(CDataExchange *dx, INT id, INT &value) {
  HWND c = dx->PrepareCtrl(id);
  if (!c) return;
  if (dx->m_bSaveAndValidate) {
    BOOL ok = FALSE;
    INT v = INT(::GetDlgItemInt(dx->m_pDlgWnd->m_hWnd, id, &ok, TRUE));
    // Text that isn't a number leaves the member as it was: with "abc" in the field, a value of 7
    // stays 7. The TRUE above allows a sign, so "-5" is read as -5.
    if (ok) value = v;
  } else {
    ::SetDlgItemInt(dx->m_pDlgWnd->m_hWnd, id, UINT(value), TRUE);
  }
}

// The value is the button's check state, not just a yes or no: 0 is unchecked, 1 checked and 2 the
// indeterminate state of a three-state box.
void DDX_Check(CDataExchange *dx, INT id, INT &value) {
  HWND c = dx->PrepareCtrl(id);
  if (!c) return;
  if (dx->m_bSaveAndValidate) value = INT(::SendMessageW(c, BM_GETCHECK, 0, 0));
  else ::SendMessageW(c, BM_SETCHECK, WPARAM(value), 0);
}

void DDX_Control(CDataExchange *dx, INT id, CWnd &control) {
  // Attaches the control on the first exchange, whichever its direction. Later exchanges find the
  // window handle set and must not subclass it again.
  if (!control.m_hWnd) control.SubclassDlgItem(UINT(id), dx->m_pDlgWnd);
}

// ---- controls ------------------------------------------------------------------------
BOOL CButton::OnChildNotify(UINT msg, WPARAM, LPARAM lp, LRESULT *result) {
  if (msg != WM_DRAWITEM) return FALSE;
  DrawItem((LPDRAWITEMSTRUCT)lp);
  if (result) *result = TRUE;
  return TRUE;
}

BOOL CStatic::OnChildNotify(UINT msg, WPARAM, LPARAM lp, LRESULT *result) {
  if (msg != WM_DRAWITEM) return FALSE;
  DrawItem((LPDRAWITEMSTRUCT)lp);
  if (result) *result = TRUE;
  return TRUE;
}

namespace {
// Item drawing and sizing of a list or combo box by its own class.
template <class Box> BOOL ItemsNotify(Box *box, UINT msg, LPARAM lp, LRESULT *result) {
  // Works for both box classes, as it needs only their DrawItem and MeasureItem. The size request
  // is answered by filling the structure behind lp, while result just marks the message as
  // processed.
  if (msg == WM_DRAWITEM) box->DrawItem((LPDRAWITEMSTRUCT)lp);
  else if (msg == WM_MEASUREITEM) box->MeasureItem((LPMEASUREITEMSTRUCT)lp);
  else return FALSE;
  if (result) *result = TRUE;
  return TRUE;
}
} // namespace

BOOL CListBox::OnChildNotify(UINT msg, WPARAM, LPARAM lp, LRESULT *result) { return ItemsNotify(this, msg, lp, result); }
BOOL CComboBox::OnChildNotify(UINT msg, WPARAM, LPARAM lp, LRESULT *result) { return ItemsNotify(this, msg, lp, result); }

void CListBox::GetText(INT index, CString &s) const {
  INT n = GetTextLen(index);
  // The length is negative for an index that doesn't exist; the string is then emptied, so no old
  // text remains.
  if (n < 0) {
    s.Empty();
    return;
  }
  GetText(index, s.GetBufferSetLength(n));
  // Called without a length, so it measures up to the terminator. The length reported earlier may
  // be larger than the actual text.
  s.ReleaseBuffer();
}

UINT CListBox::ItemFromPoint(CPoint pt, BOOL &outside) const {
  DWORD r = DWORD(SendMessage(LB_ITEMFROMPOINT, 0, MAKELPARAM(pt.x, pt.y)));
  // The reply packs two values: the low word is the nearest item, the high word is nonzero if the
  // point lies outside the client area. 0x00010004 means item 4, outside.
  outside = HIWORD(r) != 0;
  return LOWORD(r);
}

void CComboBox::GetLBText(INT index, CString &s) const {
  // The combo box counterpart of CListBox::GetText, with the same treatment of a bad index and the
  // same measuring at the end.
  INT n = INT(SendMessage(CB_GETLBTEXTLEN, WPARAM(index)));
  if (n < 0) {
    s.Empty();
    return;
  }
  SendMessage(CB_GETLBTEXT, WPARAM(index), (LPARAM)s.GetBufferSetLength(n));
  s.ReleaseBuffer();
}

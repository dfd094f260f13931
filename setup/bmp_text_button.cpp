// Bitmap text button.
#include "bmp_text_button.h"

// Paints an owner-drawn button in two stages: the erase handler lays down a saved copy of the
// parent's pixels, then DrawItem puts a picture and a transparent caption over it. The set-up
// methods apply the text style, load cursor and pictures, and end with SizeToContent, whose stored
// positions DrawItem uses. A caption or picture changed later therefore needs another
// SizeToContent. The background copy is taken at the first erase and kept until RefreshBackground
// replaces it.
IMPLEMENT_DYNAMIC(CBmpTextButton, CButton)

BEGIN_MESSAGE_MAP(CBmpTextButton, CButton)
ON_WM_ERASEBKGND()
ON_WM_SETCURSOR()
END_MESSAGE_MAP()

HBITMAP LoadBitmapFile(LPCWSTR path) {
  // Sizes of 0 without LR_DEFAULTSIZE keep the file's own dimensions. The handle belongs to the
  // caller; LoadPictures attaches it to a CBitmap.
  if (!path || !*path) return nullptr;
  return (HBITMAP)LoadImageW(nullptr, path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION);
}

void DrawCentred(CDC *dc, CBitmap &bitmap, const CRect &rect, const std::function<void(CDC *)> &shared) {
  CDC memory;
  if (!bitmap.m_hObject || !memory.CreateCompatibleDC(dc)) return;
  CBitmap *old = memory.SelectObject(&bitmap);
  BITMAP bm{};
  bitmap.GetBitmap(&bm);
  // Half the difference goes on each side: a 40-pixel bitmap in a 100-pixel rect starts 30 in. One
  // of 140 starts at -20 and overhangs both edges, as nothing clips it to rect.
  dc->BitBlt(rect.left + (rect.Width() - bm.bmWidth) / 2, rect.top + (rect.Height() - bm.bmHeight) / 2, bm.bmWidth,
             bm.bmHeight, &memory, 0, 0, SRCCOPY);
  // Has to run before the old bitmap goes back, while memory still holds this one.
  if (shared) shared(&memory);
  memory.SelectObject(old);
}

// ---- background copy -------------------------------------------------------------
void CBackgroundCopy::Take(CWnd *control, CDC *parentDc) {
  // m_dc and m_bitmap must be empty before they can be created again. If no copy can be started
  // below, IsTaken stays false and the next erase tries again.
  Discard();
  CRect r;
  control->GetWindowRect(&r);
  // The copy reads parentDc in the parent's client coordinates, so the screen rectangle is
  // converted. The control must have a parent.
  control->GetParent()->ScreenToClient(&r);
  if (!parentDc || !m_dc.CreateCompatibleDC(parentDc)) return;
  m_bitmap.CreateCompatibleBitmap(parentDc, r.Width(), r.Height());
  m_pOld = m_dc.SelectObject(&m_bitmap);
  m_dc.BitBlt(0, 0, r.Width(), r.Height(), parentDc, r.left, r.top, SRCCOPY);
}

void CBackgroundCopy::Discard() {
  if (m_dc.m_hDC && m_pOld) m_dc.SelectObject(m_pOld);
  m_pOld = nullptr;
  // Clears the handle that IsTaken tests, so a later erase takes a new copy.
  m_dc.DeleteDC();
  m_bitmap.DeleteObject();
}

void CBackgroundCopy::Draw(CWnd *control, CDC *dc) {
  if (!IsTaken() || !dc) return;
  CRect r;
  control->GetClientRect(&r);
  dc->BitBlt(0, 0, r.Width(), r.Height(), &m_dc, 0, 0, SRCCOPY);
}

// ---- button ----------------------------------------------------------------------------
CBmpTextButton::~CBmpTextButton() {
  if (m_hCursor) DestroyCursor(m_hCursor);
}

void CBmpTextButton::DeletePictures() {
  m_bmpNormal.DeleteObject();
  m_bmpPushed.DeleteObject();
  m_bmpSpare.DeleteObject();
  m_bmpDisabled.DeleteObject();
}

// A missing optional picture does not stop the loop: if the pushed one fails, the disabled one
// still loads and the result is FALSE. The former pictures are gone whatever the outcome.
BOOL CBmpTextButton::LoadPictures(const std::function<HBITMAP(INT)> &load, const bool asked[4]) {
  DeletePictures();
  if (!m_bmpNormal.Attach(load(0))) return FALSE;
  CBitmap *others[] = {&m_bmpPushed, &m_bmpSpare, &m_bmpDisabled};
  BOOL all = TRUE;
  // Index 0 is the normal picture, so others lags by one: i = 1 is others[0], the pushed picture.
  for (INT i = 1; i < 4; ++i)
    if (asked[i] && !others[i - 1]->Attach(load(i))) all = FALSE;
  return all;
}

BOOL CBmpTextButton::LoadBitmaps(UINT normalId, UINT pushedId, UINT spareId, UINT disabledId) {
  const UINT ids[4] = {normalId, pushedId, spareId, disabledId};
  const bool asked[4] = {true, pushedId != 0, spareId != 0, disabledId != 0};
  return LoadPictures([&](INT i) { return ::LoadBitmapW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(ids[i])); }, asked);
}

BOOL CBmpTextButton::LoadBitmapFiles(LPCWSTR normal, LPCWSTR pushed, LPCWSTR spare, LPCWSTR disabled) {
  const LPCWSTR files[4] = {normal, pushed, spare, disabled};
  const bool asked[4] = {true, pushed && *pushed, spare && *spare, disabled && *disabled};
  return LoadPictures([&](INT i) { return LoadBitmapFile(files[i]); }, asked);
}

CSize CBmpTextButton::SetupFromResources(LPCWSTR face, INT size, COLORREF colour, UINT style, UINT cursorId,
                                         UINT normalId, UINT pushedId, UINT disabledId) {
  // Style and pictures must be in place before SizeToContent, which measures both. The size is
  // only returned; resizing the window is left to the caller.
  m_style.Apply(face, size, colour, style, this, DT_NOPREFIX | DT_WORDBREAK);
  SetHandCursor(cursorId);
  LoadBitmaps(normalId, pushedId, 0, disabledId);
  return SizeToContent();
}

CSize CBmpTextButton::SetupFromFiles(LPCWSTR face, INT size, COLORREF colour, UINT style, UINT cursorId,
                                     LPCWSTR normalFile, LPCWSTR pushedFile) {
  m_style.Apply(face, size, colour, style, this, DT_NOPREFIX | DT_WORDBREAK);
  SetHandCursor(cursorId);
  LoadBitmapFiles(normalFile, pushedFile);
  return SizeToContent();
}

CSize CBmpTextButton::SizeToContent(INT size) {
  if (size) m_style.size = size;
  CString caption;
  if (m_hWnd) GetWindowText(caption);
  CSize text = m_style.Measure(caption);
  BITMAP bm{};
  if (m_bmpNormal.m_hObject) m_bmpNormal.GetBitmap(&bm);
  // The 10 spare pixels are 5 on each side of the caption. A 32x32 picture and an 80x16 text give
  // 122x32, with the picture at (0, 0) and the caption at (37, 8). Without a picture bm stays zero
  // and the caption starts at 5.
  INT width = text.cx + bm.bmWidth + 10, height = std::max<INT>(bm.bmHeight, text.cy);
  m_ptPicture = CPoint(0, (height - bm.bmHeight) / 2);
  m_ptCaption = CPoint(bm.bmWidth + 5, (height - text.cy) / 2);
  return CSize(width, height);
}

void CBmpTextButton::SetHandCursor(UINT cursorId) {
  if (m_hCursor) DestroyCursor(m_hCursor);
  m_hCursor = cursorId ? ::LoadCursorW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(cursorId)) : nullptr;
}

void CBmpTextButton::SetCaptionColour(COLORREF colour) {
  m_style.colour = colour;
  // The erase is needed because the caption is drawn transparently; without it the new colour
  // would go over the old glyphs.
  RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void CBmpTextButton::RefreshBackground(CDC *parentDc) { m_background.Take(this, parentDc); }

void CBmpTextButton::DrawItem(LPDRAWITEMSTRUCT item) {
  CDC *dc = CDC::FromHandle(item->hDC);
  CRect r(item->rcItem);
  CBitmap *picture = &m_bmpNormal;
  // Pressed or focused outranks disabled. A state whose picture is absent falls through, in the
  // end to the normal picture.
  if ((item->itemState & (ODS_SELECTED | ODS_FOCUS)) && m_bmpPushed.m_hObject) picture = &m_bmpPushed;
  else if ((item->itemState & ODS_DISABLED) && m_bmpDisabled.m_hObject) picture = &m_bmpDisabled;
  if (picture->m_hObject) {
    CDC memory;
    memory.CreateCompatibleDC(dc);
    CBitmap *old = memory.SelectObject(picture);
    // As wide and high as the item; nothing is read beyond the picture.
    BITMAP bm{};
    picture->GetBitmap(&bm);
    dc->BitBlt(m_ptPicture.x, m_ptPicture.y, std::min<INT>(r.Width(), bm.bmWidth), std::min<INT>(r.Height(), bm.bmHeight),
               &memory, 0, 0, SRCCOPY);
    memory.SelectObject(old);
  }
  CRect caption = r;
  caption.left = m_ptCaption.x;
  caption.top = m_ptCaption.y;
  CString text;
  GetWindowText(text);
  dc->SetTextColor(m_style.colour);
  dc->SetBkMode(TRANSPARENT);
  CFont font;
  if (!m_style.CreateFont(font, dc)) {
    AfxMessageBox(TEXT("Font could not be created!"));
    return;
  }
  CFont *old = dc->SelectObject(&font);
  dc->DrawText(text, &caption, m_style.format);
  // font is destroyed on return, so it must not stay selected in the caller's device context.
  dc->SelectObject(old);
}

BOOL CBmpTextButton::OnEraseBkgnd(CDC *dc) {
  if (!m_background.IsTaken()) {
    CWnd *parent = GetParent();
    if (parent) {
      CClientDC parentDc(parent);
      m_background.Take(this, &parentDc);
    }
  }
  m_background.Draw(this, dc);
  // Reports the background as erased even when no copy could be taken.
  return TRUE;
}

BOOL CBmpTextButton::OnSetCursor(CWnd *wnd, UINT hitTest, UINT message) {
  if (m_hCursor) {
    ::SetCursor(m_hCursor);
    // TRUE ends the handling, so the default cursor does not replace this one.
    return TRUE;
  }
  return CButton::OnSetCursor(wnd, hitTest, message);
}

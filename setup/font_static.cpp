// Font static.
#include "font_static.h"

// Paints the control's window text with the TextStyle that SetupFont fills in, and MeasureText
// measures the text with that same style, so SetupFont has to come first.
BEGIN_MESSAGE_MAP(CFontStatic, CStatic)
ON_WM_PAINT()
END_MESSAGE_MAP()

void CFontStatic::SetupFont(LPCWSTR face, INT size, COLORREF colour, UINT style) {
  m_style.Apply(face, size, colour, style, this, DT_NOPREFIX | DT_WORDBREAK | DT_VCENTER);
}

CSize CFontStatic::MeasureText(INT size) {
  if (size) m_style.size = size;
  m_sizeMeasured = CSize();
  CString text;
  GetWindowText(text);
  return m_style.Measure(text);
}

void CFontStatic::PreSubclassWindow() {
  // Clicks reach the parent as notifications; the size stays.
  ModifyStyle(0, SS_NOTIFY);
  CStatic::PreSubclassWindow();
}

void CFontStatic::OnPaint() {
  CPaintDC dc(this);
  CString text;
  GetWindowText(text);
  CRect client;
  GetClientRect(&client);
  dc.SetTextColor(m_style.colour);
  dc.SetBkMode(TRANSPARENT);
  CFont font;
  if (!m_style.CreateFont(font, &dc)) {
    AfxMessageBox(TEXT("Font could not be created!"));
    return;
  }
  CFont *old = dc.SelectObject(&font);
  dc.DrawText(text, &client, m_style.format);
  // The old font goes back before the local CFont is destroyed, as a font still selected in a
  // device context cannot be deleted.
  dc.SelectObject(old);
}

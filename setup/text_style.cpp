// Font and caption settings of the installer's controls.
#include "text_style.h"

CString CurrentFontFace(CWnd *control) {
  HFONT font = control && control->m_hWnd ? (HFONT)control->SendMessage(WM_GETFONT) : nullptr;
  // WM_GETFONT returns null for a control still using the system font, so that case, like a
  // missing control or window, reads the stock GUI font instead.
  if (!font) font = (HFONT)GetStockObject(DEFAULT_GUI_FONT);
  LOGFONTW lf{};
  if (!font || !GetObjectW(font, sizeof lf, &lf)) return CString();
  return CString(lf.lfFaceName);
}

BOOL CreatePointFontFor(CFont &font, CDC *dc, INT points, LONG weight, BYTE italic, BYTE underline, LPCWSTR face) {
  INT dpi = dc ? dc->GetDeviceCaps(LOGPIXELSY) : 96;
  // The negative height asks for character height without internal leading: 8 points at 96 dpi
  // gives -11.
  return font.CreateFont(-MulDiv(points, dpi, 72), 0, 0, 0, weight, italic, underline, 0, DEFAULT_CHARSET,
                         OUT_STRING_PRECIS, CLIP_CHARACTER_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, face);
}

void TextStyle::Apply(LPCWSTR newFace, INT points, COLORREF newColour, UINT style, CWnd *control, UINT baseFormat) {
  face = newFace && *newFace ? CString(newFace) : CurrentFontFace(control);
  size = points;
  colour = newColour;
  if (style & 1) weight = 700;
  if (style & 2) italic = 1;
  if (style & 4) underline = 1;
  format = baseFormat;
  // Centring also clears DT_VCENTER, so 0x834 becomes 0x831, while right alignment keeps it and
  // gives 0x836.
  if (style & 0x20) format = (baseFormat & ~UINT(DT_VCENTER)) | DT_CENTER;
  else if (style & 0x80) format = baseFormat | DT_RIGHT;
}

BOOL TextStyle::CreateFont(CFont &font, CDC *dc, INT points, LONG fontWeight) const {
  // Zero points or a negative weight selects the stored value; a weight of 0 is passed on as
  // given.
  return CreatePointFontFor(font, dc, points ? points : size, fontWeight < 0 ? weight : fontWeight, italic, underline,
                            face);
}

CSize TextStyle::Measure(const CString &text) const {
  CDC dc;
  if (!dc.CreateCompatibleDC(nullptr)) return CSize();
  CFont font;
  if (!CreateFont(font, &dc)) return CSize();
  CFont *old = dc.SelectObject(&font);
  CSize size = dc.GetTextExtent(text);
  // The font must leave the context first, because font is destroyed before dc and GDI cannot
  // delete a selected font.
  dc.SelectObject(old);
  return size;
}

// Fade-in picture and animated text.
#include "fade_controls.h"
#include "setup_config.h"
#include "text_style.h"

// Animates a picture and a text with two timer-driven static controls, and fills a value into a
// format text. The picture dissolves in through a series of mask bitmaps: the timer asks for
// repaints, and the paints move the dissolve on. The text control keeps finished and new text
// apart, paints the new part in a colour going from white to its target, and joins the two after a
// second. ShowPicture and ShowPage set the state and start the timer, so the window must exist by
// then.
CString FormatOneString(LPCWSTR format, LPCWSTR value) {
  CString out(format);
  INT at = out.Find(TEXT("%s"));
  // Plain replacement, not printf formatting: other percent signs stay as they are, and so does a
  // second %s. A null value counts as empty text.
  if (at >= 0) out = out.Left(at) + (value ? value : TEXT("")) + out.Mid(at + 2);
  return out;
}

// ---- memory device context ----------------------------------------------------------
CMemDC::CMemDC(CDC *target, const CRect &rect) : m_pTarget(target), m_rect(rect) {
  if (!CreateCompatibleDC(target)) return;
  m_bitmap.CreateCompatibleBitmap(target, rect.Width(), rect.Height());
  m_pOldBitmap = SelectObject(&m_bitmap);
  // Lets callers draw in the target's coordinates: for a rect starting at (20, 10), that point
  // lands on pixel (0, 0) of the bitmap.
  SetWindowOrg(rect.left, rect.top);
}

CMemDC::~CMemDC() {
  if (!m_hDC) return;
  // Must come before the bitmap is deselected. The target has to be alive still, so it must be
  // declared before the CMemDC.
  m_pTarget->BitBlt(m_rect.left, m_rect.top, m_rect.Width(), m_rect.Height(), this, m_rect.left, m_rect.top, SRCCOPY);
  if (m_pOldBitmap) SelectObject(m_pOldBitmap);
}

// ---- picture --------------------------------------------------------------------------------
BEGIN_MESSAGE_MAP(CFadePicture, CStatic)
ON_WM_PAINT()
ON_WM_TIMER()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CFadePicture::CFadePicture() { m_hFallback = LoadLibraryW(ProgramFolder() + TEXT("\\setupENU.dll")); }

CFadePicture::~CFadePicture() {
  if (m_hFallback) FreeLibrary(m_hFallback);
}

void CFadePicture::ShowPicture(UINT firstId, INT n) {
  m_bitmap.DeleteObject();
  // Goes down from the wanted id to the nearest one that exists: firstId 100 and n 3 try 103, 102,
  // 101, 100. Each id is looked up in the current resources, then in the fallback library, then
  // replaced by that library's bitmap 6900; the first hit ends the search.
  for (INT id = INT(firstId) + n; id >= INT(firstId); --id) {
    HBITMAP found = ::LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id));
    if (!found && m_hFallback) {
      found = ::LoadBitmapW(m_hFallback, MAKEINTRESOURCEW(id));
      if (!found) found = ::LoadBitmapW(m_hFallback, MAKEINTRESOURCEW(6900));
    }
    if (found) {
      m_bitmap.Attach(found);
      break;
    }
  }
  m_nStep = 0;
  SetTimer(kTimer, 100);
}

void CFadePicture::OnTimer(UINT_PTR id) {
  if (id == kTimer) {
    if (m_nStep >= 0 && m_nStep < 8) {
      // Only asks for a paint; OnPaint advances m_nStep. Step 0 alone erases, which whitens the
      // former picture, and the later steps paint over what is there without flicker.
      Invalidate(m_nStep == 0);
    } else if (m_nStep == 8) {
      // -1 marks the finished state, in which OnPaint copies the picture without a mask.
      m_nStep = -1;
      KillTimer(kTimer);
    }
  }
  CStatic::OnTimer(id);
}

BOOL CFadePicture::OnEraseBkgnd(CDC *dc) {
  CRect client;
  GetClientRect(&client);
  dc->FillSolidRect(&client, RGB(255, 255, 255));
  return TRUE;
}

void CFadePicture::OnPaint() {
  // Needed even when nothing is drawn: it validates the update region, without which Windows would
  // keep sending WM_PAINT.
  CPaintDC dc(this);
  if (!m_bitmap.m_hObject) {
    // No picture: white, and the dissolve still ends after eight steps.
    if (m_nStep >= 0) ++m_nStep;
    return;
  }
  BITMAP bm{};
  m_bitmap.GetBitmap(&bm);
  CRect client;
  GetClientRect(&client);
  INT x = (client.Width() - bm.bmWidth) / 2, y = (client.Height() - bm.bmHeight) / 2;
  CDC memory;
  if (!memory.CreateCompatibleDC(&dc)) return;
  CBitmap *old = memory.SelectObject(&m_bitmap);
  if (m_nStep == -1) {
    dc.BitBlt(x, y, bm.bmWidth, bm.bmHeight, &memory, 0, 0, SRCCOPY);
  } else {
    // Black mask pixels let the picture through, white ones stay white.
    CBitmap mask;
    // Steps 0 to 7 take the bitmap resources 9 to 16.
    BOOL loaded = mask.Attach(::LoadBitmapW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(9 + m_nStep)));
    // Counts even when the mask did not load, so a missing mask does not hold up the dissolve.
    ++m_nStep;
    if (loaded) {
      CBrush brush;
      brush.CreatePatternBrush(&mask);
      CBrush *oldBrush = dc.SelectObject(&brush);
      dc.BitBlt(x, y, bm.bmWidth, bm.bmHeight, &memory, 0, 0, 0x00FC008A);
      dc.SelectObject(oldBrush);
    }
  }
  memory.SelectObject(old);
}

// ---- text ------------------------------------------------------------------------------------
BEGIN_MESSAGE_MAP(CFadeTextStatic, CStatic)
ON_WM_TIMER()
ON_WM_PAINT()
END_MESSAGE_MAP()

void CFadeTextStatic::SetTextFont(LPCWSTR face, INT size, LONG weight, BOOL underline, BOOL italic) {
  CWnd *parent = GetParent();
  LOGFONTW lf{};
  HFONT font = parent ? (HFONT)parent->SendMessage(WM_GETFONT) : nullptr;
  if (font) GetObjectW(font, sizeof lf, &lf);
  m_strFace = face && *face ? CString(face) : CString(lf.lfFaceName);
  if (size == 0) {
    CClientDC dc(this);
    // A negative lfHeight is a character height in pixels, hence the minus: -12 at 96 dpi gives 9
    // points. Without a parent font it is 0, and so is the size.
    size = -MulDiv(72, lf.lfHeight, dc.GetDeviceCaps(LOGPIXELSY));
  }
  m_nSize = size;
  m_nWeight = weight;
  m_bUnderline = BYTE(underline ? 1 : 0);
  m_bItalic = BYTE(italic ? 1 : 0);
}

void CFadeTextStatic::ShowPage(UINT firstId, INT n) {
  m_strShown.Empty();
  for (INT i = 0; i < n; ++i) {
    CString page;
    page.LoadString(firstId + UINT(i));
    // A leading newline means that a page continues the one before; any other page starts afresh.
    // With "A", "\nB", "C" and n = 3, the text shown is just "C".
    if (page.IsEmpty() || page[0] != TEXT('\n')) m_strShown.Empty();
    m_strShown += page;
  }
  m_strNew.LoadString(firstId + UINT(n));
  // The newline is dropped because the new text is drawn as a block of its own below the shown
  // one; OnTimer puts it back when it joins them.
  if (!m_strNew.IsEmpty() && m_strNew[0] == TEXT('\n')) m_strNew.Delete(0);
  else m_strShown.Empty();
  m_crText = 0;
  m_nDuration = 50;
  m_nStart = GetTickCount64();
  SetTimer(kTimer, 10);
}

COLORREF CFadeTextStatic::FadeColour(COLORREF target, ULONGLONG elapsed, INT duration) {
  ULONGLONG d = elapsed / 10;
  // Counts in units of 10 ms, so a duration of 50 lasts 500 ms. A target channel of 0 after 250 ms
  // gives 255 - 25 * 255 / 50 = 128. The test below also keeps a zero duration out of the
  // division.
  if (duration <= 0 || d >= ULONGLONG(duration)) return target;
  auto channel = [&](BYTE c) { return BYTE(255 - INT(d) * (255 - c) / duration); };
  return RGB(channel(GetRValue(target)), channel(GetGValue(target)), channel(GetBValue(target)));
}

void CFadeTextStatic::OnTimer(UINT_PTR id) {
  if (id == kTimer) {
    // The fade set by ShowPage is over after 500 ms, so by now the new text has its full colour
    // and can join the shown text.
    if (GetTickCount64() - m_nStart > 1000) {
      if (!m_strShown.IsEmpty()) m_strShown += TEXT("\n");
      m_strShown += m_strNew;
      m_strNew.Empty();
      KillTimer(kTimer);
    }
    Invalidate(FALSE);
  }
  CStatic::OnTimer(id);
}

// Draws each plain or marked part as a block of its own and moves rect.top below it, so a second
// call with the same rect continues underneath.
void CFadeTextStatic::DrawMarked(CDC *dc, CString text, CRect &rect, CFont *plain, CFont *bold, COLORREF plainColour,
                                 COLORREF highlightColour) {
  const UINT format = DT_NOPREFIX | DT_WORDBREAK;
  auto draw = [&](const CString &part, CFont *font, COLORREF colour) {
    if (part.IsEmpty()) return;
    CFont *old = dc->SelectObject(font);
    dc->SetTextColor(colour);
    rect.top += dc->DrawText(part, &rect, format);
    dc->SelectObject(old);
  };
  while (!text.IsEmpty()) {
    // For "Press <Blue>Next</Blue> now", b is 6 and e is 16: the 4 characters from 12 are
    // highlighted and the loop goes on at 23. The 6 and 7 below are the tag lengths.
    INT b = text.Find(TEXT("<Blue>"));
    if (b < 0) b = text.GetLength();
    INT e = text.Find(TEXT("</Blue>"), b);
    draw(text.Left(b), plain, plainColour);
    // Reached with no tag left, when the whole rest has been drawn, or with an unclosed one, whose
    // text is not drawn.
    if (e < 0) break;
    draw(text.Mid(b + 6, e - b - 6), bold, highlightColour);
    text = text.Mid(e + 7);
  }
}

void CFadeTextStatic::OnPaint() {
  CPaintDC paint(this);
  CRect area = m_rcPaint;
  if (area.IsRectEmpty()) paint.GetClipBox(&area);
  // Declared after paint and so destroyed before it, which copies the finished buffer while the
  // paint context is still valid.
  CMemDC dc(&paint, area);
  GetClientRect(&m_rcPaint);
  dc.FillSolidRect(&m_rcPaint, RGB(255, 255, 255));
  INT dpi = dc.GetDeviceCaps(LOGPIXELSY);
  CFont plain, bold;
  BOOL fonts = plain.CreateFont(MulDiv(m_nSize, dpi, 72), 0, 0, 0, m_nWeight, m_bItalic, m_bUnderline, 0,
                                DEFAULT_CHARSET, OUT_STRING_PRECIS, CLIP_CHARACTER_PRECIS, DEFAULT_QUALITY,
                                DEFAULT_PITCH, m_strFace) &&
               bold.CreateFont(MulDiv(m_nSize + 2, dpi, 72), 0, 0, 0, FW_BOLD, m_bItalic, m_bUnderline, 0,
                               DEFAULT_CHARSET, OUT_STRING_PRECIS, CLIP_CHARACTER_PRECIS, DEFAULT_QUALITY,
                               DEFAULT_PITCH, m_strFace);
  if (fonts) {
    CRect text = m_rcPaint;
    text.right -= 1;
    dc.SetBkMode(TRANSPARENT);
    DrawMarked(&dc, m_strShown, text, &plain, &bold, m_crText, m_crHighlight);
    // Read once, so that plain and highlighted text fade in step.
    ULONGLONG elapsed = GetTickCount64() - m_nStart;
    DrawMarked(&dc, m_strNew, text, &plain, &bold, FadeColour(m_crText, elapsed, m_nDuration),
               FadeColour(m_crHighlight, elapsed, m_nDuration));
  }
}

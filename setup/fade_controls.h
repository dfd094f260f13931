// The guide's page controls: a picture that dissolves in over eight steps,
// and a text whose newest page fades in from white while earlier pages of the
// run stay above it, with passages between "<Blue>" and "</Blue>" drawn
// bold in the highlight colour.
#pragma once
#include "afxwin.h"

// A memory device context over a rectangle of a target: drawing at the
// target's coordinates lands in its bitmap, copied to the target when it
// goes.
class CMemDC : public CDC {
public:
  CMemDC(CDC *target, const CRect &rect);
  ~CMemDC() override;

private:
  CBitmap m_bitmap;
  CBitmap *m_pOldBitmap = nullptr;
  CDC *m_pTarget;
  CRect m_rect;
};

class CFadePicture : public CStatic {
public:
  static constexpr UINT_PTR kTimer = 2;
  CFadePicture();
  ~CFadePicture() override;
  // Bitmap firstId + n of the current language library, else of the English
  // fallback library, else the fallback's 6900; then lower ids. Starts the
  // dissolve.
  void ShowPicture(UINT firstId, INT n);
  INT Step() const { return m_nStep; }
  HINSTANCE FallbackLibrary() const { return m_hFallback; }

protected:
  void OnPaint();
  void OnTimer(UINT_PTR id);
  BOOL OnEraseBkgnd(CDC *dc);
  DECLARE_MESSAGE_MAP()

private:
  CBitmap m_bitmap;
  INT m_nStep = -1;
  HINSTANCE m_hFallback = nullptr;
};

class CFadeTextStatic : public CStatic {
public:
  static constexpr UINT_PTR kTimer = 500;
  // A null or empty face and a size of 0 take the parent dialog's font.
  void SetTextFont(LPCWSTR face, INT size, LONG weight, BOOL underline, BOOL italic);
  // Strings firstId .. firstId + n - 1 make the shown text; string
  // firstId + n fades in.
  void ShowPage(UINT firstId, INT n);
  // The colour on the way from white to target after elapsed milliseconds
  // of a fade of duration units of 10 ms.
  static COLORREF FadeColour(COLORREF target, ULONGLONG elapsed, INT duration);

  const CString &ShownText() const { return m_strShown; }
  const CString &NewText() const { return m_strNew; }
  const CString &Face() const { return m_strFace; }
  INT Size() const { return m_nSize; }

protected:
  void OnPaint();
  void OnTimer(UINT_PTR id);
  DECLARE_MESSAGE_MAP()

private:
  // Draws text with its marked passages, moving rect's top down.
  void DrawMarked(CDC *dc, CString text, CRect &rect, CFont *plain, CFont *bold, COLORREF plainColour,
                  COLORREF highlightColour);
  INT m_nDuration = 50;
  COLORREF m_crText = 0;
  COLORREF m_crHighlight = 0x00FF0000;
  CString m_strShown, m_strNew;
  CRect m_rcPaint;
  ULONGLONG m_nStart = 0;
  LONG m_nWeight = 400;
  BYTE m_bItalic = 0, m_bUnderline = 0;
  CString m_strFace;
  INT m_nSize = 0;
};

// A format with one "%s": only the first "%s" takes value; any other insert
// sequence is shown as it stands.
CString FormatOneString(LPCWSTR format, LPCWSTR value);

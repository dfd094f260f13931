// The push button of the installer's pages: owner-drawn, a picture at its
// left and its caption beside it, over a copy of the parent's pixels so the
// page's background shows through, with a cursor of its own.
#pragma once
#include "text_style.h"
#include <functional>

// A copy of the parent's pixels under a control, taken once and drawn at
// every erase; shared by the button and the menu list.
class CBackgroundCopy {
public:
  BOOL IsTaken() const { return m_dc.m_hDC != nullptr; }
  // Copies the rectangle of control in parent's client area from dc.
  void Take(CWnd *control, CDC *parentDc);
  void Discard();
  void Draw(CWnd *control, CDC *dc);
  ~CBackgroundCopy() { Discard(); }

private:
  CDC m_dc;
  CBitmap m_bitmap;
  CBitmap *m_pOld = nullptr;
};

class CBmpTextButton : public CButton {
  DECLARE_DYNAMIC(CBmpTextButton)
public:
  ~CBmpTextButton() override;
  // Set-ups: face (null: the button's own font face), size in points,
  // caption colour, style bits (1 bold, 2 italic, 4 underline, 0x20 centred,
  // 0x80 right), cursor of the program (0: none) and pictures; the natural
  // size of the button.
  CSize SetupFromResources(LPCWSTR face, INT size, COLORREF colour, UINT style, UINT cursorId, UINT normalId,
                           UINT pushedId = 0, UINT disabledId = 0);
  CSize SetupFromFiles(LPCWSTR face, INT size, COLORREF colour, UINT style, UINT cursorId, LPCWSTR normalFile,
                       LPCWSTR pushedFile = nullptr);
  // Replace all four pictures; TRUE only when the normal one and every other
  // one asked for (non-zero id, non-empty name) loaded.
  BOOL LoadBitmaps(UINT normalId, UINT pushedId = 0, UINT spareId = 0, UINT disabledId = 0);
  BOOL LoadBitmapFiles(LPCWSTR normal, LPCWSTR pushed = nullptr, LPCWSTR spare = nullptr, LPCWSTR disabled = nullptr);
  // Measures the caption (a size other than 0 is set first) and places
  // picture and caption; the width and height.
  CSize SizeToContent(INT size = 0);
  void SetHandCursor(UINT cursorId);
  INT GetPointSize() const { return m_style.size; }
  void SetCaptionColour(COLORREF colour);
  void RefreshBackground(CDC *parentDc);
  void DrawItem(LPDRAWITEMSTRUCT item) override;

  CPoint PicturePosition() const { return m_ptPicture; }
  CPoint CaptionPosition() const { return m_ptCaption; }
  const TextStyle &Style() const { return m_style; }

protected:
  BOOL OnEraseBkgnd(CDC *dc);
  BOOL OnSetCursor(CWnd *wnd, UINT hitTest, UINT message);
  DECLARE_MESSAGE_MAP()

private:
  void DeletePictures();
  // Normal picture first (nothing further without it), then the others
  // asked for; TRUE when all of those loaded.
  BOOL LoadPictures(const std::function<HBITMAP(INT)> &load, const bool asked[4]);
  CBitmap m_bmpNormal, m_bmpPushed, m_bmpSpare, m_bmpDisabled;
  CPoint m_ptPicture, m_ptCaption;
  CBackgroundCopy m_background;
  HCURSOR m_hCursor = nullptr;
  TextStyle m_style;
};

// A bitmap file loaded as a device-independent section; null when it does
// not load.
HBITMAP LoadBitmapFile(LPCWSTR path);
// Copies bitmap centred into rect of dc; shared, when given, is called with
// the memory device context that holds the bitmap.
void DrawCentred(CDC *dc, CBitmap &bitmap, const CRect &rect, const std::function<void(CDC *)> &shared = nullptr);

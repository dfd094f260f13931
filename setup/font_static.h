// The text label of the installer's pages: a static control that paints its
// window text itself, transparently, in a face, size, weight and colour of
// the page's choosing, and reports clicks to its parent.
#pragma once
#include "text_style.h"

class CFontStatic : public CStatic {
public:
  // Style bits: 1 bold, 2 italic, 4 underline, 0x20 centred, 0x80 right;
  // they only switch attributes on. A null face takes the control's own.
  void SetupFont(LPCWSTR face, INT size, COLORREF colour, UINT style);
  // Width and height of the window text; a size other than 0 is set first.
  CSize MeasureText(INT size = 0);
  INT GetPointSize() const { return m_style.size; }
  const TextStyle &Style() const { return m_style; }

protected:
  void PreSubclassWindow() override;
  void OnPaint();
  DECLARE_MESSAGE_MAP()

private:
  TextStyle m_style;
  CSize m_sizeMeasured;
};

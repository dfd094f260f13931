// The font and caption settings that the installer's own controls share:
// face, size in points, weight, italic, underline, colour and DrawText flags,
// set from a style word whose bits only switch attributes on.
#pragma once
#include "afxwin.h"

struct TextStyle {
  LONG weight = 400;
  BYTE italic = 0;
  BYTE underline = 0;
  CString face = TEXT("MS Sans Serif");
  COLORREF colour = 0;
  INT size = 8;  // points
  UINT format = 0x834;

  // Style bits: 1 bold, 2 italic, 4 underline, 0x20 centred, 0x80 right
  // (0x20 wins). A null or empty face takes the face of the font control
  // currently uses. format: the flags without alignment; centred adds 1,
  // right 2.
  void Apply(LPCWSTR newFace, INT points, COLORREF newColour, UINT style, CWnd *control, UINT baseFormat);
  // The font for a device context: height -MulDiv(size, vertical pixels per
  // inch, 72), default character set, string output and character clip
  // precision, default quality and pitch.
  BOOL CreateFont(CFont &font, CDC *dc, INT points = 0, LONG fontWeight = -1) const;
  // Width and height of text in the font, measured on a memory device
  // context compatible with the screen.
  CSize Measure(const CString &text) const;
};

// The font of a window's WM_GETFONT, as a face name; empty when it has none.
CString CurrentFontFace(CWnd *control);
// Creates a font as the installer's controls do: height -MulDiv(points,
// vertical pixels per inch of dc, 72).
BOOL CreatePointFontFor(CFont &font, CDC *dc, INT points, LONG weight, BYTE italic, BYTE underline, LPCWSTR face);

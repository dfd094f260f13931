#include "sheet_routines.h"

namespace qxpt {

LPWSTR CopyCommaToken(LPCWSTR text) {
  constexpr int kTokenChars = 256;
  static WCHAR token[kTokenChars + 1];
  int n = 0;
  for (; text && text[n] && text[n] != ',' && n < kTokenChars; ++n) token[n] = text[n];
  token[n] = 0;
  return token;
}

void NotifySheetChanged(HWND page) { SendMessageW(GetParent(page), PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0); }

HFONT CreateLinkFont(HWND page) {
  LOGFONTW sheetFont{};
  auto font = reinterpret_cast<HFONT>(SendMessageW(GetParent(page), WM_GETFONT, 0, 0));
  if (font) GetObjectW(font, sizeof sheetFont, &sheetFont);
  return CreateFontW(sheetFont.lfHeight, sheetFont.lfWidth, 0, 0, FW_NORMAL, FALSE, TRUE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, TEXT("Verdana"));
}

} // namespace qxpt

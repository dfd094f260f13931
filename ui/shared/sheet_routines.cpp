/*
 * Small helpers that the property-sheet pages share: they cut a text at its first comma, report a
 * change to the sheet, build a link font from the sheet's own font and test a web address. Apart
 * from the static buffer of CopyCommaToken they keep no state.
 */
#include "sheet_routines.h"

namespace qxpt {

LPWSTR CopyCommaToken(LPCWSTR text) {
  constexpr int kTokenChars = 256;
  static WCHAR token[kTokenChars + 1];
  int n = 0;
  // A null text or a leading comma gives an empty token; "12,7" gives "12".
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

BOOL IsWebAddress(LPCWSTR address) {
  auto startsWith = [address](LPCWSTR prefix) {
    const int n = lstrlenW(prefix);
    if (lstrlenW(address) < n) return false;
    for (int i = 0; i < n; ++i) {
      WCHAR c = address[i];
      if (c >= 'A' && c <= 'Z') c = WCHAR(c - 'A' + 'a');
      if (c != prefix[i]) return false;
    }
    return true;
  };
  return address && (startsWith(TEXT("http://")) || startsWith(TEXT("https://")));
}

} // namespace qxpt

// Small routines of the property-sheet pages, shared by the printing
// preferences and the PostScript user-interface plug-in.
#pragma once
#include "winapi.h"

namespace qxpt {

// The characters before the first "," (at most 256) in one process-wide
// buffer that the next call overwrites.
LPWSTR CopyCommaToken(LPCWSTR text);
// Tells the sheet (the page's parent) that the page changed: Apply enables.
void NotifySheetChanged(HWND page);
// An underlined "Verdana" of the sheet's font size for link texts; the caller
// deletes it.
HFONT CreateLinkFont(HWND page);
// Whether an address may be opened as a link: it begins with "http://" or
// "https://" in any letter case.
BOOL IsWebAddress(LPCWSTR address);

} // namespace qxpt

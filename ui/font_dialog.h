// The TrueType font dialog (template 1600), opened from the Job Options page.
#pragma once
#include "font_substitution_lists.h"
#include "qx_system.h"

namespace qxpt {

constexpr INT kFontDialogTemplate = 1600;

} // namespace qxpt

QX_EXPORT INT_PTR CALLBACK FontDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

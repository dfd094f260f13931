// Character filters of numeric and text edits, and the stepping of spin rows.
#include <string>
#include "page_framework.h"
#include "number_text.h"

namespace qxpt {
namespace {

// Filters typing in the edits of a dialog and steps the edits beside spin controls. The two
// filters take an edit's notification code: on EN_SETFOCUS and EN_CHANGE they copy the text to the
// caller's buffer, on EN_UPDATE, which comes before EN_CHANGE, they judge the character left of
// the caret and put the buffer back if it fails. That buffer must therefore outlive the single
// call. StepSpinRow relies on the ranges that InitSpinRows gave the controls.
std::basic_string<WCHAR> EditText(HWND edit) {
  std::basic_string<WCHAR> text(size_t(GetWindowTextLengthW(edit)) + 1, 0);
  text.resize(size_t(GetWindowTextW(edit, text.data(), INT(text.size()))));
  return text;
}

// Beeps, puts the last good text back and the caret where the refused
// character was.
void Refuse(HWND edit, LPCWSTR saved, DWORD end, DWORD caret) {
  MessageBeep(0xFFFFFFFF); // the simple beep
  SetWindowTextW(edit, saved);
  // With x typed after 12 the end is 3, so the caret returns to 2.
  SendMessageW(edit, EM_SETSEL, WPARAM(end - 1), LPARAM(caret - 1));
}

bool IsSign(WCHAR c) { return c == '-' || c == '+'; }

} // namespace

INT FilterNumericEdit(HWND dialog, INT code, INT control, INT whenEmpty, INT minimum, INT maximum, LPWSTR saved,
                      BOOL isSigned) {
  HWND edit = GetDlgItem(dialog, control);
  if (!edit) return code;
  // Without an input context no IME can compose text into the edit.
  ImmAssociateContext(edit, nullptr);
  switch (code) {
  case EN_SETFOCUS:
  case EN_CHANGE:
    GetWindowTextW(edit, saved, kFilterTextChars);
    break;
  case EN_KILLFOCUS:
    if (GetWindowTextLengthW(edit) == 0) SetDlgItemInt(dialog, control, UINT(whenEmpty), isSigned);
    break;
  case EN_UPDATE: {
    std::basic_string<WCHAR> text = EditText(edit);
    DWORD start = 0, end = 0;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    const DWORD caret = end;
    if (text.empty() || caret == 0 || caret > text.size()) break;
    const WCHAR c = text[caret - 1];
    // A zero passes alone or behind another character, so 0 typed before 5 is refused. A sign
    // passes at the start, unless another sign follows it.
    const bool accepted = (c >= '1' && c <= '9') || text == TEXT("0") || (c == '0' && caret > 1) ||
                          (isSigned && IsSign(c) && caret == 1 && !(text.size() > 1 && IsSign(text[1])));
    if (!accepted) {
      Refuse(edit, saved, end, caret);
      break;
    }
    if (text.size() == 1 && IsSign(text[0])) break; // a sign alone waits for its digits
    INT value = TextToInt(text.c_str());
    // The range is applied while typing: with a minimum of 10, a first digit 5 turns into 10 at
    // once.
    if (value < minimum) SetDlgItemInt(dialog, control, UINT(minimum), isSigned);
    else if (value > maximum) SetDlgItemInt(dialog, control, UINT(maximum), isSigned);
    break;
  }
  default:
    break;
  }
  return code;
}

INT FilterTextEdit(HWND dialog, INT code, INT control, LPCWSTR whenEmpty, WCHAR lowest, WCHAR highest, INT maxLength,
                   LPWSTR saved, INT savedCapacity, INT kind) {
  HWND edit = GetDlgItem(dialog, control);
  if (!edit) return code;
  switch (code) {
  case EN_SETFOCUS:
  case EN_CHANGE:
    GetWindowTextW(edit, saved, savedCapacity);
    break;
  case EN_KILLFOCUS:
    if (GetWindowTextLengthW(edit) == 0) SetWindowTextW(edit, whenEmpty);
    break;
  case EN_UPDATE: {
    std::basic_string<WCHAR> text = EditText(edit);
    DWORD start = 0, end = 0;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    // Keeps text[caret - 1] inside the text.
    const DWORD caret = end > text.size() ? DWORD(text.size()) : end;
    bool accepted = text.empty() || caret == 0;
    if (!accepted) {
      const WCHAR c = text[caret - 1];
      accepted = c >= lowest && c <= highest && !(kind == kTextFilterNoQuote && c == '"') &&
                 !(kind == kTextFilterNoComma && c == ',');
    }
    // Length counts even for a permitted character; exactly maxLength characters still pass.
    if (!accepted || INT(text.size()) > maxLength) Refuse(edit, saved, end, caret);
    break;
  }
  default:
    break;
  }
  return code;
}

// ---- spin rows ----

namespace {

bool IsUpDownClass(HWND control) {
  WCHAR name[64];
  GetClassNameW(control, name, 64);
  return lstrcmpiW(name, TEXT("msctls_updown")) == 0 || lstrcmpiW(name, TEXT("msctls_updown32")) == 0;
}

} // namespace

void InitSpinRows(HWND dialog, const SpinRow *rows, INT count) {
  for (INT i = 0; i < count; ++i) {
    HWND control = GetDlgItem(dialog, rows[i].upDown);
    if (!control) continue;
    // The low word is the upper limit: the position runs from -1 to 0 and tells a direction, not a
    // value. StepSpinRow reads 0 as up.
    if (IsUpDownClass(control)) SendMessageW(control, UDM_SETRANGE, 0, MAKELPARAM(0, -1));
    else SetScrollRange(control, SB_CTL, 0, 1, FALSE);
  }
}

// Returns FALSE when the sender belongs to no row, and TRUE for a row's control even if the code
// steps nothing.
BOOL StepSpinRow(HWND dialog, const SheetState *sheet, const SpinRow *rows, INT count, HWND sender, INT code,
                 INT position) {
  const SpinRow *row = nullptr;
  for (INT i = 0; i < count && !row; ++i)
    if (GetDlgItem(dialog, rows[i].upDown) == sender) row = &rows[i];
  if (!row) return FALSE;
  const bool inches = sheet && sheet->measure == 1;
  const int decimals = inches ? 2 : 1;
  INT value = 0, minimum = row->minimum, maximum = row->maximum;
  if (row->isLength) {
    WCHAR text[kFilterTextChars];
    GetDlgItemTextW(dialog, row->edit, text, kFilterTextChars);
    // Text that is no number steps from 0.
    if (TextToFixed(text, decimals, &value) != 0) value = 0;
    if (inches) {
      // Row limits are tenths of a millimetre; this rounds them to hundredths of an inch: 2540
      // (254.0 mm) gives 1000 (10.00 inches).
      minimum = (minimum * 100 + 127) / 254;
      maximum = (maximum * 100 + 127) / 254;
    }
  } else {
    value = INT(GetDlgItemInt(dialog, row->edit, nullptr, row->isSigned));
  }
  bool up;
  switch (code) {
  case SB_LINEUP:
  case SB_PAGEUP: up = true; break;
  case SB_LINEDOWN:
  case SB_PAGEDOWN: up = false; break;
  case SB_THUMBPOSITION: up = position == 0; break;
  default: return TRUE;
  }
  // Wraps at both ends: in a range of 1 to 99, up from 99 gives 1 and down from 1 gives 99.
  if (up) value = value >= maximum ? minimum : value + 1;
  else value = value <= minimum ? maximum : value - 1;
  if (row->isLength) {
    WCHAR text[kFilterTextChars];
    FixedToText(text, value, decimals);
    SetDlgItemTextW(dialog, row->edit, text);
  } else {
    // Written as the row reads it, so negative values stay negative.
    SetDlgItemInt(dialog, row->edit, UINT(value), row->isSigned);
  }
  return TRUE;
}

} // namespace qxpt

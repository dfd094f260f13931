/*
 * Connects dialog controls to topics of a WinHelp file. SetContextHelpStyle prepares a dialog's
 * caption, and HandleContextHelp later serves its help messages from the id and topic pairs in
 * kHelpTable. Both call ProbeSystem before they read the shared process state, which holds the
 * Windows version test, the help file and whether WinHelp can be used.
 */
#include "context_help.h"
#include "plugin_object.h"

namespace psui {

// Control ids of the pages and dialogs paired with the topics of the help
// file; a run of ids may share one topic.
const DWORD kHelpTable[] = {
    1,    3,    2,    4,    10000, 1,    1392, 839,  1500, 832,  1508, 834,  1509, 834,  1510, 834,  1511, 834,
    1512, 833,  1513, 806,  1514,  806,  1515, 806,  1518, 807,  1531, 810,  1532, 810,  1533, 810,  1534, 810,
    1535, 811,  1536, 812,  1537,  814,  1559, 830,  1558, 825,  1549, 836,  1550, 836,  1801, 1201, 1806, 1204,
    1605, 1754, 1606, 1755, 1607,  1756, 1608, 1757, 1609, 1758, 1004, 904,  1006, 901,  1008, 903,  1050, 1101,
    1401, 1001, 1450, 1051, 0,     0};

void SetContextHelpStyle(HWND dialog) {
  ProbeSystem();
  LONG_PTR style = GetWindowLongPtrW(dialog, GWL_EXSTYLE);
  style = Process().isVistaOrLater ? (style & ~LONG_PTR(WS_EX_CONTEXTHELP)) : (style | WS_EX_CONTEXTHELP);
  SetWindowLongPtrW(dialog, GWL_EXSTYLE, style);
}

BOOL HandleContextHelp(UINT msg, WPARAM wp, LPARAM lp, BOOL contextMenuOnly) {
  if (msg != WM_HELP && msg != WM_CONTEXTMENU) return FALSE;
  ProbeSystem();
  const ProcessState &p = Process();
  // The message still counts as handled when WinHelp cannot be used, so the caller's result does
  // not depend on the system.
  if (!p.winHelpUsable) return TRUE;
  const auto table = reinterpret_cast<ULONG_PTR>(kHelpTable);
  if (msg == WM_HELP && !contextMenuOnly) {
    const auto *info = reinterpret_cast<const HELPINFO *>(lp);
    if (info && info->hItemHandle != reinterpret_cast<HANDLE>(-1))
      WinHelpW(static_cast<HWND>(info->hItemHandle), p.helpFile, HELP_WM_HELP, table);
  } else if (msg == WM_CONTEXTMENU) {
    // For WM_CONTEXTMENU the window handle comes in wParam, whereas WM_HELP carries it in the
    // HELPINFO structure.
    HWND item = reinterpret_cast<HWND>(wp);
    if (item != reinterpret_cast<HWND>(-1)) WinHelpW(item, p.helpFile, HELP_CONTEXTMENU, table);
  }
  return TRUE;
}

} // namespace psui

// The finishing and finisher notices: a message after an accepted finisher
// change with a check box that keeps it from appearing again.
#include "bitmap_control.h"
#include "lang_modules.h"
#include "page_framework.h"
#include "sub_dialogs.h"

namespace qxpt {
namespace {

constexpr INT kPicture = 2411;
constexpr UINT kPictureBitmap = 294;

// Holds the data in which the two notices differ, so both dialog procedures can run through the
// one NoticeProc. The bit is this notice's mask within noticeSuppression, and captions must end
// with the pair {-1, 0} because no length travels with it.
struct Notice {
  UINT title;
  INT check;
  DWORD bit;
  const CaptionPair *captions;
};

const CaptionPair kFinishingCaptions[] = {{2401, 11601}, {2402, 11602}, {2403, 11603}, {2404, 11604},
                                          {2405, 11605}, {2406, 11606}, {2407, 11607}, {2408, 11608},
                                          {2409, 11609}, {2410, 11610}, {IDOK, 2210},  {-1, 0}};
const CaptionPair kFinisherCaptions[] = {{2431, 11801}, {2432, 11802}, {2433, 11803}, {2434, 11804}, {IDOK, 2210}, {-1, 0}};

const Notice kFinishing = {11600, 2410, kNoFinishingNotice, kFinishingCaptions};
const Notice kFinisher = {11800, 2434, kNoFinisherNotice, kFinisherCaptions};

INT_PTR NoticeProc(const Notice &n, HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto *sheet = reinterpret_cast<SheetState *>(lParam);
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    // TRUE is returned even without a sheet, but title, captions and check box are then left as
    // the template has them.
    if (!sheet) return TRUE;
    if (HWND picture = GetDlgItem(dialog, kPicture))
      SendMessageW(picture, BMM_SETBITMAP, reinterpret_cast<WPARAM>(sheet->dialogModule), kPictureBitmap);
    SetDialogTitle(dialog, sheet, n.title);
    InitSubDialog(dialog, sheet, n.captions);
    // The stored bit has the opposite sense of the box: a clear bit shows as checked, a set bit as
    // unchecked.
    const bool shown = (sheet->devModePrivate->noticeSuppression & n.bit) == 0;
    CheckDlgButton(dialog, n.check, shown ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  const INT id = LOWORD(wParam);
  // Both buttons just close. A click on the check box has already written its bit, so Cancel does
  // not take it back.
  if (id == IDOK || id == IDCANCEL) {
    EndDialog(dialog, id);
    return TRUE;
  }
  SheetState *sheet = PageSheet(dialog);
  if (id != n.check || !sheet) return FALSE;
  DWORD &flags = sheet->devModePrivate->noticeSuppression;
  // The XOR flips only this notice's bit and leaves the others in the word alone. The box is then
  // drawn from the new bit rather than from its own state, so the two cannot drift apart.
  flags ^= n.bit;
  CheckDlgButton(dialog, n.check, (flags & n.bit) ? BST_UNCHECKED : BST_CHECKED);
  return TRUE;
}

} // namespace

INT_PTR CALLBACK FinishingNoticeDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return NoticeProc(kFinishing, dialog, message, wParam, lParam);
}

INT_PTR CALLBACK FinisherNoticeDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return NoticeProc(kFinisher, dialog, message, wParam, lParam);
}

} // namespace qxpt

// The constraint checker of the property pages: a combination of paper,
// source, media, duplex, output bin, layout and finishing tested against the
// model's capability masks, summed up as the two conflict words of the
// sheet, and the conflict dialog that offers and applies the fixes.
#pragma once
#include "sheet_state.h"

namespace qxpt {

// Change-reason kinds (low word of SheetState::ChangeReason).
enum ChangeKind : int {
  kChangePaper = 1,
  kChangeSource = 2,
  kChangeMedia = 3,
  kChangeDuplex = 4,
  kChangeOutputBin = 5,
  kChangeLayout = 6,
  kChangeBinding = 9,
  kChangeStaple = 10,
  kChangePunch = 11,
  kChangePoster = 12,
  kChangeOrientation = 13,
  kChangeNormalOrNup = 14,
  kChangeColourDensity = 15,
  kChangeSuperColour = 16,
  kChangeCoverPage = 17,
  kChangeCoverSource = 18,
  kChangeCoverMedia = 19,
};

// The values a check runs on (the pages take them from the working record).
struct ConstraintInput {
  int row;        // paper-list row (PaperToModelRow)
  int source;     // bin id
  int media;      // media type code
  int duplex;     // dmDuplex, 1 simplex
  int outputBin;  // 0, 1, 17, 18
  int layout;     // 0 normal/N-up, 1 booklet, 2 poster
  int options;    // installed options, bit 0 finisher
  int binding;    // +1480, bit 1 long-edge binding
  DWORD finishing;
};

// Portrait with pages per sheet other than 2, 6, 8, or landscape with 2, 6 or 8.
bool PagesTurned(const DriverDevMode *dm);
// A short-menu model with model id 1.
bool IsIdOneShortMenu(const ModelRecord *m);

// The paper-list row a check works on: long papers as 278, the output paper
// when fit to paper is on, user papers as 256; the default row when unknown.
int PaperToModelRow(SheetState *sheet, int paperId, int outputPaperId);

// 1 when the paper's size (custom, fit-to-paper output or user paper) fits
// the cassettes; papers without such a size always fit.
bool FitsCassetteRange(SheetState *sheet, int paperId);

// Runs the checks (both passes when the cover page is on) and returns the
// two conflict words. Makes the silent changes: an output bin that cannot
// take the finishing, and the long-edge binding toggle of A3 short-menu models.
void FindConstraintConflicts(SheetState *sheet, ConstraintInput input, DWORD *word1, DWORD *word2);

// 1: no conflict, or the fixes were accepted; 2: the user cancelled (the
// page puts its previous value back).
int CheckConstraints(HWND owner, SheetState *sheet, int row, int source, int media, int duplex, int outputBin,
                     int layout, int options, int binding, DWORD finishing);
// Colour density and super colour both on conflict (W2 0x10).
int CheckOfficeModeConflict(HWND owner, SheetState *sheet, int colourDensity, int superColour);

// The conflict dialog (template 2200): its parameter is the sheet.
INT_PTR CALLBACK ConflictDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// The fixes the conflict dialog chose when it last opened.
DWORD ConflictFixWord();
// Shows the conflict dialog for the sheet's conflict words: 1 when the
// user accepted the fixes, 2 when cancelled or the dialog could not be shown.
int ShowConflictDialog(HWND owner, SheetState *sheet);

} // namespace qxpt

// The paper feed options dialog: fit to paper, cover sheet, tray switching,
// size check, multi-purpose feeder and long-edge feed, each guarded change
// checked against the model's constraints; and the user paper editors,
// whose edits are committed when an editor ends with IDOK.
#include "paper_feed_dialog.h"
#include <cstring>
#include "constraints.h"
#include "devmode.h"
#include "lang_modules.h"
#include "layout_preview.h"
#include "model_data.h"
#include "model_record_queries.h"
#include "page_framework.h"
#include "printer_queries.h"
#include "restore_defaults.h"
#include "setup_lists.h"
#include "user_paper_edits.h"

namespace qxpt {
namespace {

// Lets the user edit the feed settings of the working DEVMODE in place: handlers write its fields
// directly, and cancelling copies a snapshot back over them. The dialog procedure keeps the sheet
// in DWLP_USER, takes the snapshot with Save and only then shows the controls. Guarded changes
// pass through CheckChange; on any result but 1 the handler undoes the field where it was already
// written and makes the control show the kept value again. The paper editors work differently:
// their commits survive a cancel, which g_saved.committed records. The snapshot is one file-wide
// variable, so two of these dialogs cannot be open at once.
constexpr INT kFitCheck = 611, kCoverCheck = 621, kAutoTrayCheck = 631, kSizeCheck = 632, kManualFeedCheck = 641;
constexpr INT kUserPaperButton = 650, kLongPaperButton = 651, kPaperKindText = 2525;
constexpr INT kDefaultButton = 20, kHelpButton = 50;
// What kind of change is being tried. CheckChange puts this code in the low word of ChangeReason
// and the new value in the high word.
constexpr INT kKindPaper = 1, kKindFeed = 9, kKindCoverOn = 0x11, kKindCoverSource = 0x12, kKindCoverMedia = 0x13;

// Pairs of control id and string id; the pair starting with -1 closes the list.
const CaptionPair kCaptions[] = {{610, 4800}, {611, 4801}, {612, 5307}, {620, 4400},   {621, 4213},   {622, 2317},
                                 {624, 2306}, {630, 9701}, {631, 4002}, {632, 7808},   {640, 10900},  {641, 10901},
                                 {642, 2313}, {650, 10003}, {651, 10006}, {20, 2207}, {50, 2209},    {IDOK, 2210},
                                 {IDCANCEL, 2211}, {-1, 0}};
const HelpPair kHelp[] = {{610, 5570}, {611, 5570}, {612, 5570}, {613, 5570}, {620, 5650}, {621, 5650},
                          {622, 5040}, {623, 5040}, {624, 5050}, {625, 5050}, {630, 5590}, {631, 5590},
                          {632, 5600}, {640, 5620}, {641, 5620}, {642, 5610}, {650, 5630}, {651, 5630},
                          {20, 5020},  {50, 5640},  {0, 0}};

// What the dialog found, written back by IDCANCEL (sheet thread only).
struct FeedSaved {
  SHORT cover, coverSource, coverMedia, autoTray;
  WORD installed;
  SHORT manualFeed;
  WORD feedFlags;
  SHORT source, paper, width, length, duplex, media, outputBin;
  DWORD finishing;
  // The order is punchUnit, finishingPosition, staplePosition, punchHoles. Save and WriteBack both
  // go by position, so a change here needs both of them changed.
  BYTE finishingBytes[4];
  bool committed;  // a user paper list was committed meanwhile
};
// Filled by position in Save, so the initializer there must follow the field order of FeedSaved.
// Each Save also resets committed to false.
FeedSaved g_saved;

void Save(SheetState *sheet) {
  const DEVMODEW &dm = sheet->devMode->pub;
  const DevModePrivate *p = sheet->devModePrivate;
  // Copies the leading bytes of the private DEVMODE as a raw block. The fit-to-paper fields have
  // no copy in g_saved, so this block is their only way back.
  std::memcpy(sheet->DialogBackup, p, sizeof sheet->DialogBackup);
  g_saved = {p->coverPagePrinting, p->binIdCoverPage, p->coverPaperMediaType, p->automaticTraySelection,
             p->installedOptions, p->multiPurposeTrayManual, p->paperCheckFlags, dm.dmDefaultSource,
             dm.dmPaperSize, dm.dmPaperWidth, dm.dmPaperLength, dm.dmDuplex, p->mediaTypeCode, p->outputBin,
             p->finishingWord, {p->punchUnit, p->finishingPosition, p->staplePosition, p->punchHoles}, false};
}

void WriteBack(SheetState *sheet) {
  DEVMODEW &dm = sheet->devMode->pub;
  DevModePrivate *p = sheet->devModePrivate;
  const FeedSaved &s = g_saved;
  // The block goes back first and the named fields after it, so where the two overlap the values
  // in g_saved win.
  std::memcpy(p, sheet->DialogBackup, sizeof sheet->DialogBackup);
  p->coverPagePrinting = s.cover, p->binIdCoverPage = s.coverSource, p->coverPaperMediaType = s.coverMedia;
  p->automaticTraySelection = s.autoTray, p->installedOptions = s.installed, p->multiPurposeTrayManual = s.manualFeed;
  p->paperCheckFlags = s.feedFlags;
  dm.dmDefaultSource = s.source, dm.dmPaperSize = s.paper, dm.dmPaperWidth = s.width, dm.dmPaperLength = s.length;
  dm.dmDuplex = s.duplex;
  p->mediaTypeCode = s.media, p->outputBin = s.outputBin, p->finishingWord = s.finishing;
  p->punchUnit = s.finishingBytes[0], p->finishingPosition = s.finishingBytes[1];
  p->staplePosition = s.finishingBytes[2], p->punchHoles = s.finishingBytes[3];
}

void Check(HWND dialog, INT id, bool on) { CheckDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED); }
void Enable(HWND dialog, INT id, bool on) {
  // A template without the control is tolerated: the call then does nothing.
  if (HWND h = GetDlgItem(dialog, id)) EnableWindow(h, on);
}

// Returns the item data of the selected row, or -1 when nothing is selected. What the data means
// differs by combo: a paper id, a source row of the model or an index into MediaRows.
INT SelectedData(HWND dialog, INT combo) {
  HWND c = GetDlgItem(dialog, combo);
  const LRESULT item = SendMessageW(c, CB_GETCURSEL, 0, 0);
  return item < 0 ? -1 : INT(SendMessageW(c, CB_GETITEMDATA, WPARAM(item), 0));
}

INT CoverSourceShown(HWND dialog, SheetState *sheet) {
  const INT row = SelectedData(dialog, kCoverSourceCombo);
  // The item data is a source row, so it is translated to a source id. With no selection the
  // stored cover source stands in, so callers get a usable value either way.
  return row < 0 ? sheet->devModePrivate->binIdCoverPage : GetSourceIdAt(&sheet->model, row);
}

INT CoverMediaShown(HWND dialog, SheetState *sheet) {
  const INT item = SelectedData(dialog, kCoverMediaCombo);
  // Two lookups lead to the code: the item data indexes MediaRows, and the entry there is the
  // media row of the model. A missing table or an index outside it falls back to the stored type.
  if (item < 0 || !sheet->MediaRows || item >= sheet->MediaRowCount) return sheet->devModePrivate->coverPaperMediaType;
  return GetMediaTypeCodeAt(&sheet->model, sheet->MediaRows[item]);
}

// 1 when the change may stay.
int CheckChange(HWND dialog, SheetState *sheet, INT kind, INT value, INT source, INT media, WORD feedFlags) {
  const DriverDevMode *dm = sheet->devMode;
  const DevModePrivate *p = sheet->devModePrivate;
  // The paper comes from the DEVMODE and not from a parameter. A handler that changes the output
  // paper must therefore write fitToPaperOutput before calling and restore it when refused.
  const int row = PaperToModelRow(sheet, dm->pub.dmPaperSize, p->fitToPaperOutput);
  // Packs value and kind into one number: paper 9 with kKindPaper gives 0x00090001. Just the low
  // 16 bits of the value survive the shift.
  sheet->ChangeReason = INT(DWORD(value) << 16 | WORD(kind));
  return CheckConstraints(dialog, sheet, row, source, media, dm->pub.dmDuplex, p->outputBin, p->pageLayoutMode,
                          p->installedOptions, feedFlags, p->finishingWord);
}

bool ShowsFeedDirection(const SheetState *sheet) {
  return (sheet->model.flags & kFlagA3Printer) && !(sheet->model.flags & kFlagShortMenu);
}

void FillCoverLists(HWND dialog, SheetState *sheet) {
  // FillSourceCombo returns the index to select, which goes straight into CB_SETCURSEL.
  SendDlgItemMessageW(dialog, kCoverSourceCombo, CB_SETCURSEL, WPARAM(FillSourceCombo(dialog, sheet, kCoverSources)),
                      0);
  FillMediaTypeCombo(dialog, sheet, 1);
}

void ShowPaperKind(HWND dialog, SheetState *sheet, SHORT envelope) {
  WCHAR text[97];
  LoadLangString(sheet->stringModule, envelope ? 2101 : 2100, text, 97);
  SetDlgItemTextW(dialog, kPaperKindText, text);
}

// After a commit: the job's paper still offered (else the model's default
// with its size), the size of a user paper by orientation, preview and summary.
void AfterCommit(HWND dialog, SheetState *sheet, bool longList) {
  DEVMODEW &dm = sheet->devMode->pub;
  // Refilling comes first because it may replace dmPaperSize when the commit removed that paper;
  // the row lookup below has to see the final id.
  SendDlgItemMessageW(dialog, kPaperCombo, CB_SETCURSEL, WPARAM(FillPaperCombo(dialog, sheet)), 0);
  FillOutputPaperCombo(dialog, sheet);
  const int row = FindPaperRow(&sheet->model, dm.dmPaperSize);
  WORD size[2] = {};
  bool sized = false;
  // The lookup answers -2 for a user paper and -3 for a user long paper. The size is refreshed
  // just for the kind whose list was edited.
  if (!longList && row == -2) {
    WORD envelope = 0;
    QueryUserPapers(&sheet->model, 9, &envelope, dm.dmPaperSize, sheet->stringModule);
    // Query 9 above fetched the envelope flag, query 5 fetches width and length. A result of -1
    // leaves sized false, and the DEVMODE keeps its size.
    sized = QueryUserPapers(&sheet->model, 5, size, dm.dmPaperSize, sheet->stringModule) != -1;
    sheet->devModePrivate->customSizeEnvelope = SHORT(envelope);
    ShowPaperKind(dialog, sheet, SHORT(envelope));
  } else if (longList && row == -3) {
    sized = QueryUserLongPapers(&sheet->model, 5, size, dm.dmPaperSize) != -1;
  }
  if (sized) {
    // The list holds sizes in portrait terms, so landscape swaps them: an entry of 1000 by 2000
    // becomes width 2000 and length 1000.
    const bool portrait = dm.dmOrientation == DMORIENT_PORTRAIT;
    dm.dmPaperWidth = SHORT(portrait ? size[0] : size[1]);
    dm.dmPaperLength = SHORT(portrait ? size[1] : size[0]);
  }
  UpdateLayoutPreview(dialog, sheet);
  UpdatePaperSummary(dialog, sheet);
  if (ShouldSelectCurrentSetting(sheet) == 1) SelectCurrentSettingItem(dialog, sheet);
}

// Runs one of the two editors and commits what it left in the pending edits. The editor itself
// only collects them; the commit happens here, after it has closed with IDOK.
void RunEditor(HWND dialog, SheetState *sheet, bool longList) {
  UserPaperEdits &edits = longList ? PendingLongPapers() : PendingUserPapers();
  const INT_PTR result =
      longList ? LangDialogBox(sheet->ownModule, sheet->dialogModule, kLongPaperEditTemplate, dialog,
                               LongPaperEditDlgProc, reinterpret_cast<LPARAM>(sheet))
               : LangDialogBox(sheet->ownModule, sheet->dialogModule, kUserPaperTemplate, dialog, DialogDm_UdefPaper,
                               reinterpret_cast<LPARAM>(sheet));
  // Also catches a dialog that could not be opened, since its result is not IDOK either. The
  // pending edits are released so that they do not turn up in the next run.
  if (result != IDOK || !edits.hasResult) {
    FreePendingEdits(edits);
    return;
  }
  bool noFreeId = false;
  const int committed = longList ? CommitUserLongPapers(sheet, edits, &noFreeId)
                                 : CommitUserPapers(sheet, edits, &noFreeId);
  // Tested apart from the commit result, so the warning appears whether or not the commit went
  // through.
  if (noFreeId) {
    WCHAR text[512];
    LoadLangString(sheet->stringModule, 1916, text, 512);
    MessageBoxW(dialog, text, nullptr, MB_ICONWARNING);
  }
  if (committed != kCommitDone) return;  // the caches show the file; the job's paper stays
  // Tells OnCancel to rebuild the paper lists, because the snapshot may name a paper that this
  // commit removed.
  g_saved.committed = true;
  AfterCommit(dialog, sheet, longList);
}

void OnFit(HWND dialog, SheetState *sheet) {
  DevModePrivate *p = sheet->devModePrivate;
  // The bit is flipped before the check, because PaperToModelRow receives the sheet and should
  // find the new state there.
  p->fitToPaperFlags ^= 1;
  const bool on = (p->fitToPaperFlags & 1) != 0;
  // The paper to test is the one that would be printed on: the output paper when fitting is
  // switched on, the job's own paper when it is switched off.
  const INT value = on ? p->fitToPaperOutput : sheet->devMode->pub.dmPaperSize;
  if (CheckChange(dialog, sheet, kKindPaper, value, sheet->devMode->pub.dmDefaultSource, p->mediaTypeCode,
                  p->paperCheckFlags) == 1) {
    RefillPaperSourceMedia(dialog, sheet, kFitCheck);
    RefreshPaperFeedDialog(dialog, sheet);
  } else {
    // A second XOR restores bit 0 and leaves the others alone: 0x11 became 0x10 and is 0x11 again.
    p->fitToPaperFlags ^= 1;
  }
  // Set from the field after both outcomes, so a refused click is visibly taken back.
  Check(dialog, kFitCheck, p->fitToPaperFlags & 1);
  ShowOutputPaperCombo(dialog, sheet);
}

void OnOutputPaper(HWND dialog, SheetState *sheet) {
  DevModePrivate *p = sheet->devModePrivate;
  const INT paper = SelectedData(dialog, kOutputPaperCombo);
  if (paper < 0) return;
  const INT previous = p->fitToPaperOutput;
  // Written ahead of the check, which reads the output paper from the DEVMODE; previous brings it
  // back on refusal.
  p->fitToPaperOutput = paper;
  if (CheckChange(dialog, sheet, kKindPaper, paper, sheet->devMode->pub.dmDefaultSource, p->mediaTypeCode,
                  p->paperCheckFlags) == 1) {
    RefreshPaperFeedDialog(dialog, sheet);
    return;
  }
  p->fitToPaperOutput = previous;
  FillOutputPaperCombo(dialog, sheet);
  SelectComboData(GetDlgItem(dialog, kOutputPaperCombo), previous);
}

void OnCover(HWND dialog, SheetState *sheet) {
  DevModePrivate *p = sheet->devModePrivate;
  p->coverPagePrinting = p->coverPagePrinting ? 0 : 1;
  // The cover controls are brought up to date before their selections are read for the check
  // below.
  ShowCoverControls(dialog, sheet);
  Check(dialog, kCoverCheck, p->coverPagePrinting != 0);
  if (!p->coverPagePrinting) return;  // switching off is never refused
  const INT source = CoverSourceShown(dialog, sheet), media = CoverMediaShown(dialog, sheet);
  if (CheckChange(dialog, sheet, kKindCoverOn, source, source, media, p->paperCheckFlags) == 1) {
    RefreshPaperFeedDialog(dialog, sheet);
    return;
  }
  // Zero is the right value to return to, since this point is reached only when the click switched
  // the cover on.
  p->coverPagePrinting = 0;
  ShowCoverControls(dialog, sheet);
  Check(dialog, kCoverCheck, false);
}

void OnCoverSource(HWND dialog, SheetState *sheet) {
  DevModePrivate *p = sheet->devModePrivate;
  const INT source = CoverSourceShown(dialog, sheet), media = CoverMediaShown(dialog, sheet);
  if (CheckChange(dialog, sheet, kKindCoverSource, source, source, media, p->paperCheckFlags) == 1) {
    // Stored only after the check has passed. On refusal the field still holds the old source
    // while the list is filled again.
    p->binIdCoverPage = SHORT(source);
    RefreshPaperFeedDialog(dialog, sheet);
    return;
  }
  SendDlgItemMessageW(dialog, kCoverSourceCombo, CB_SETCURSEL, WPARAM(FillSourceCombo(dialog, sheet, kCoverSources)),
                      0);
}

void OnCoverMedia(HWND dialog, SheetState *sheet) {
  DevModePrivate *p = sheet->devModePrivate;
  INT media = CoverMediaShown(dialog, sheet);
  const INT source = CoverSourceShown(dialog, sheet);
  if (sheet->model.flags & kFlagEnvMode) {
    const int row = PaperToModelRow(sheet, sheet->devMode->pub.dmPaperSize, p->fitToPaperOutput);
    // In this mode a paper that fails the test does not end the change: media type 0 takes the
    // place of the choice, and that value is then checked and stored.
    if (!CheckEnvModePaper(dialog, sheet, row)) media = 0;
  }
  if (CheckChange(dialog, sheet, kKindCoverMedia, media, source, media, p->paperCheckFlags) == 1) {
    p->coverPaperMediaType = SHORT(media);
    RefreshPaperFeedDialog(dialog, sheet);
    return;
  }
  FillMediaTypeCombo(dialog, sheet, 1);
}

void OnFeedDirection(HWND dialog, SheetState *sheet) {
  DevModePrivate *p = sheet->devModePrivate;
  // Works on a copy with bit 2 flipped, so 1 becomes 3 and bit 0, the size check, is kept. The
  // copy reaches the check as a parameter, and a refusal leaves nothing to undo.
  const WORD flags = WORD(p->paperCheckFlags ^ 2);
  if (CheckChange(dialog, sheet, kKindFeed, flags, sheet->devMode->pub.dmDefaultSource, p->mediaTypeCode, flags) == 1)
    p->paperCheckFlags = flags;
  Check(dialog, kFeedDirectionCheck, p->paperCheckFlags & 2);
}

void OnOk(HWND dialog, SheetState *sheet) {
  DevModePrivate *p = sheet->devModePrivate;
  const ModelRecord *model = &sheet->model;
  INT output = SelectedData(dialog, kOutputPaperCombo);
  // Without a selection the output paper becomes the model's default.
  if (output < 0) output = GetPaperIdOfRow(model, model->paper.defaultIndex);
  p->fitToPaperOutput = output;
  // Both stay 0 when an id from 356 up is found in neither user list.
  SHORT width = 0, length = 0;
  if (output == 256 || output == 263 || output == 264) {
    width = p->customPaperWidth, length = p->customPaperLength;
  } else if (output >= 356) {
    // The id does not tell which list it belongs to, so both are asked. A query that returns -1
    // leaves the size alone.
    UserPaperEntry paper{};
    if (QueryUserPapers(model, 7, reinterpret_cast<WORD *>(&paper), output, sheet->stringModule) != -1)
      width = paper.width, length = paper.length;
    UserLongPaperEntry longPaper{};
    if (QueryUserLongPapers(model, 7, reinterpret_cast<WORD *>(&longPaper), output) != -1)
      width = longPaper.width, length = longPaper.length;
  } else {
    GetPaperRowSize(model, FindPaperRow(model, output), &width, &length);
  }
  p->fitToPaperWidth = width;
  p->fitToPaperLength = length;
  // Bit 0x10 records that the output paper is an envelope. It must be cleared as well as set,
  // because the flags persist from earlier choices.
  if (IsEnvelopePaper(model, output, p->reserved244)) p->fitToPaperFlags |= 0x10;
  else p->fitToPaperFlags &= ~DWORD(0x10);
  SelectSourceItem(dialog, sheet, sheet->devMode->pub.dmDefaultSource);
  FillMediaTypeCombo(dialog, sheet, 0);
  SelectCurrentSettingItem(dialog, sheet);
  // The combos are written back only if they have a selection; otherwise the stored cover values
  // stay.
  if (SelectedData(dialog, kCoverSourceCombo) >= 0) p->binIdCoverPage = SHORT(CoverSourceShown(dialog, sheet));
  if (SelectedData(dialog, kCoverMediaCombo) >= 0) p->coverPaperMediaType = SHORT(CoverMediaShown(dialog, sheet));
  EndDialog(dialog, IDOK);
}

void OnCancel(HWND dialog, SheetState *sheet) {
  // The snapshot goes back before any list is refilled, because the refill has to start from the
  // restored paper id.
  WriteBack(sheet);
  if (g_saved.committed) {
    // A paper the commit deleted is not put back: the model's default instead.
    FillPaperCombo(dialog, sheet);
    FillOutputPaperCombo(dialog, sheet);
  }
  EndDialog(dialog, IDCANCEL);
}

void OnCommand(HWND dialog, SheetState *sheet, INT id, INT code) {
  DevModePrivate *p = sheet->devModePrivate;
  const bool combo = id == kOutputPaperCombo || id == kCoverSourceCombo || id == kCoverMediaCombo;
  // Only the combos are filtered by notification code; without this, events such as dropping the
  // list down would count as a choice.
  if (combo && code != CBN_SELCHANGE) return;
  switch (id) {
  case kFitCheck: OnFit(dialog, sheet); return;
  case kOutputPaperCombo: OnOutputPaper(dialog, sheet); return;
  case kCoverCheck: OnCover(dialog, sheet); return;
  case kCoverSourceCombo: OnCoverSource(dialog, sheet); return;
  case kCoverMediaCombo: OnCoverMedia(dialog, sheet); return;
  case kAutoTrayCheck:
    // Any nonzero value counts as on and turns to 0, so the field holds 0 or 1 after a click.
    p->automaticTraySelection = p->automaticTraySelection ? 0 : 1;
    Check(dialog, id, p->automaticTraySelection != 0);
    return;
  case kSizeCheck:
    // Flips bit 0 alone; bit 2 of the same word belongs to the feed direction.
    p->paperCheckFlags ^= 1;
    Check(dialog, id, p->paperCheckFlags & 1);
    return;
  case kManualFeedCheck:
    p->multiPurposeTrayManual = p->multiPurposeTrayManual ? 0 : 1;
    Check(dialog, id, p->multiPurposeTrayManual != 0);
    return;
  case kFeedDirectionCheck: OnFeedDirection(dialog, sheet); return;
  case kDefaultButton:
    // The check runs on the current settings, before the defaults are put in; unless it returns 1
    // the group is left as it is.
    if (CheckChange(dialog, sheet, kKindPaper, sheet->devMode->pub.dmPaperSize, sheet->devMode->pub.dmDefaultSource,
                    p->mediaTypeCode, p->paperCheckFlags) == 1) {
      RestoreSourceGroup(sheet, kRestoreModelDefaults);
      RefreshPaperFeedDialog(dialog, sheet);
    }
    return;
  case kHelpButton:
    HtmlHelpW(dialog, GetDriverHelpFile(sheet->printer), HH_HELP_CONTEXT, 5530);
    return;
  case kUserPaperButton: RunEditor(dialog, sheet, false); return;
  case kLongPaperButton: RunEditor(dialog, sheet, true); return;
  case IDOK: OnOk(dialog, sheet); return;
  case IDCANCEL: OnCancel(dialog, sheet); return;
  default: return;
  }
}

} // namespace

void RefreshPaperFeedDialog(HWND dialog, SheetState *sheet) {
  DevModePrivate *p = sheet->devModePrivate;
  Check(dialog, kFitCheck, p->fitToPaperFlags & 1);
  ShowOutputPaperCombo(dialog, sheet);
  Check(dialog, kCoverCheck, p->coverPagePrinting != 0);
  ShowCoverControls(dialog, sheet);
  FillCoverLists(dialog, sheet);
  Check(dialog, kAutoTrayCheck, p->automaticTraySelection != 0);
  Check(dialog, kSizeCheck, p->paperCheckFlags & 1);
  HWND feed = GetDlgItem(dialog, kFeedDirectionCheck);
  const bool feedShown = ShowsFeedDirection(sheet);
  if (feed) {
    ShowWindow(feed, feedShown ? SW_SHOW : SW_HIDE);
    EnableWindow(feed, feedShown);
  }
  if (feedShown) Check(dialog, kFeedDirectionCheck, p->paperCheckFlags & 2);
  Check(dialog, kManualFeedCheck, p->multiPurposeTrayManual != 0);
  const bool longPaper = IsLongPaper(&sheet->model, sheet->devMode->pub.dmPaperSize) != 0;
  // Showing the dialog can change the DEVMODE here: a long paper resets the layout. That is why
  // the fit check box and output paper are shown a second time below.
  if (longPaper) ResetLayoutForLongPaper(sheet->devMode, &sheet->model);
  Check(dialog, kFitCheck, p->fitToPaperFlags & 1);
  ShowOutputPaperCombo(dialog, sheet);
  // Fitting to another paper is not offered for a long paper; choosing a normal one enables the
  // controls again on the next refresh.
  for (INT id : {kFitCheck, kOutputPaperLabel, kOutputPaperCombo}) Enable(dialog, id, !longPaper);
}

INT_PTR CALLBACK PaperFeedDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto *sheet = reinterpret_cast<SheetState *>(lParam);
    // Stored before the null test and before any control is touched, since later messages find the
    // sheet through it.
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    if (!sheet) return TRUE;
    WCHAR title[512];
    LoadLangString(sheet->stringModule, 9701, title, 512);
    SetWindowTextW(dialog, title);
    InitSubDialog(dialog, sheet, kCaptions);
    // Must come before the refresh, which may reset the layout for a long paper; a later snapshot
    // would keep the reset values and cancelling could not undo them.
    Save(sheet);
    RefreshPaperFeedDialog(dialog, sheet);
    return TRUE;
  }
  SheetState *sheet = PageSheet(dialog);
  // Messages that arrive before WM_INITDIALOG have no sheet yet and get default handling.
  if (!sheet) return FALSE;
  switch (message) {
  case WM_COMMAND:
    OnCommand(dialog, sheet, LOWORD(wParam), HIWORD(wParam));
    return TRUE;
  case WM_HELP:
  case WM_CONTEXTMENU:
    return ShowControlHelp(dialog, message, wParam, lParam, kHelp);
  default:
    return FALSE;
  }
}

} // namespace qxpt

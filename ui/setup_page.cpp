// The Setup page: paper, source (list or printer picture), media type,
// page layout, duplex and grey scale, with the paper feed, page layout,
// custom-size, long-paper and About dialogs behind its buttons and items.
// Every guarded choice is checked against the model's constraints first.
#include "setup_page.h"
#include "bitmap_control.h"
#include "constraints.h"
#include "custom_size_dialog.h"
#include "lang_modules.h"
#include "layout_preview.h"
#include "long_paper_dialog.h"
#include "model_data.h"
#include "model_record_queries.h"
#include "page_framework.h"
#include "page_layout_dialog.h"
#include "printer_queries.h"
#include "paper_feed_dialog.h"
#include "region_select.h"
#include "restore_defaults.h"
#include "setting_selector.h"
#include "setting_sets.h"
#include "setup_lists.h"
#include "sheet_pages.h"
#include "user_papers.h"

namespace qxpt {
namespace {

// The kKind values form the low word of sheet->ChangeReason, with the changed value in the high
// word. CheckWith also reads the kind to decide which working value the new one replaces.
constexpr INT kLayoutCombo = 121, kLayoutButton = 122, kPaperFeedButton = 117, kDuplexPicture = 132;
constexpr INT kDuplexHelpButton = 133, kGreyCheck = 160, kAboutButton = 442, kDefaultButton = 20;
constexpr INT kPrinterPicture = 150, kSettingCombo = 141;
constexpr INT kKindPaper = 1, kKindSource = 2, kKindMedia = 3, kKindDuplex = 4, kKindBooklet = 6, kKindPoster = 12;
constexpr INT kKindNup = 14;
constexpr SHORT kResHigh = -4, kResMedium = -3, kResLow = -2;  // DMRES_ values

// Control id and string id pairs; the -1 entry ends the table.
const CaptionPair kCaptions[] = {{110, 2300}, {111, 2319}, {113, 2317}, {115, 2306}, {117, 9700}, {120, 5300},
                                 {122, 5315}, {130, 4222}, {133, 4240}, {140, 9601}, {142, 9602}, {143, 9603},
                                 {144, 9607}, {160, 6551}, {442, 7700}, {20, 2207},  {-1, 0}};
// Control id and help context pairs, ended by {0, 0}. Several controls share one topic: label 111
// and combo 112 both lead to 5030.
const HelpPair kHelp[] = {{110, 5030}, {111, 5030}, {112, 5030}, {113, 5040}, {114, 5040}, {115, 5050}, {116, 5050},
                          {117, 5060}, {120, 5070}, {121, 5070}, {122, 5080}, {130, 5090}, {131, 5090}, {132, 5090},
                          {133, 5090}, {140, 5100}, {141, 5100}, {142, 5100}, {143, 5100}, {160, 5071}, {70, 5075},
                          {150, 5040}, {30, 5110},  {31, 5110},  {33, 5110},  {442, 5420}, {60, 5010},  {20, 5020},
                          {0, 0}};
// Controls that WM_CHILDACTIVATE hands to DisableWhenReadOnly; 0 ends the list. A new control that
// changes settings belongs here too.
const INT kReadOnly[] = {111, 112, 113, 114, 115, 116, 117, 121, 122, 131, 132, 133, 141,
                         142, 143, 160, 150, 30,  31,  20,  21,  0};

// Layout items: layout mode, N-up choice, pages per sheet, the grid's first and second dimension
// (-1: unchanged).
struct LayoutItem {
  // The index of a row in kLayouts is also the item data in combo 121 and the offset from string
  // 4600, so the three must stay in step.
  INT mode, multipage, pages, first, second;
};
// Row 5, for example, is N-up choice 3: 6 pages on a 2 by 3 grid. OnLayout handles items 1 and 2
// in a branch of their own, so it does not use the -1 values of those rows.
constexpr LayoutItem kLayouts[9] = {{0, 0, 1, 1, 1},   {1, -1, -1, -1, -1}, {2, -1, -1, -1, -1},
                                    {0, 1, 2, 1, 2},   {0, 2, 4, 2, 2},     {0, 3, 6, 2, 3},
                                    {0, 4, 8, 2, 4},   {0, 5, 9, 3, 3},     {0, 6, 16, 4, 4}};

// Bit 3 of the installed options. It decides whether layout item 1 is listed, and so shifts the
// positions of the items after it.
bool HasDuplexUnit(const SheetState *sheet) { return (sheet->devModePrivate->installedOptions & 8) != 0; }

// Gives the item data of the selected entry, or -1 when nothing is selected. Callers treat a
// negative result as "change nothing".
INT SelectedData(HWND page, INT combo) {
  HWND c = GetDlgItem(page, combo);
  const LRESULT item = SendMessageW(c, CB_GETCURSEL, 0, 0);
  return item < 0 ? -1 : INT(SendMessageW(c, CB_GETITEMDATA, WPARAM(item), 0));
}

void Select(HWND page, INT combo, INT position) { SendDlgItemMessageW(page, combo, CB_SETCURSEL, WPARAM(position), 0); }

// Runs the constraint check with the working values but the given ones.
int Check(HWND page, SheetState *sheet, INT kind, INT value, INT row, INT source, INT media, INT duplex, INT layout) {
  // Paper 256 with kind 1 gives the reason 0x01000001. The reason is set before the check runs.
  // Output bin, installed options, paper flags and finishing word come from the working copy.
  // Callers here go on with a choice on result 1; the custom-size and user-paper steps roll back
  // only on 2.
  const DevModePrivate *p = sheet->devModePrivate;
  sheet->ChangeReason = INT(DWORD(value) << 16 | WORD(kind));
  return CheckConstraints(page, sheet, row, source, media, duplex, p->outputBin, layout, p->installedOptions,
                          p->paperCheckFlags, p->finishingWord);
}

INT CurrentRow(SheetState *sheet) {
  return PaperToModelRow(sheet, sheet->devMode->pub.dmPaperSize, sheet->devModePrivate->fitToPaperOutput);
}

// Tests one new value against the working copy without storing it, so a refused choice needs no
// undo of that field. The paper row is that of the current paper, so paper changes call Check
// directly with their own row.
int CheckWith(HWND page, SheetState *sheet, INT kind, INT value) {
  const DEVMODEW &dm = sheet->devMode->pub;
  const DevModePrivate *p = sheet->devModePrivate;
  INT source = dm.dmDefaultSource, media = p->mediaTypeCode, duplex = dm.dmDuplex, layout = p->pageLayoutMode;
  if (kind == kKindSource) source = value;
  if (kind == kKindMedia) media = value;
  if (kind == kKindDuplex) duplex = value;
  // The layout kinds pass a fixed mode and ignore value for it. An N-up item such as 5 is checked
  // as mode 0, because N-up is mode 0 plus a choice, not a mode of its own.
  if (kind == kKindBooklet) layout = 1;
  if (kind == kKindPoster) layout = 2;
  if (kind == kKindNup) layout = 0;  // normal or N-up
  return Check(page, sheet, kind, value, CurrentRow(sheet), source, media, duplex, layout);
}

INT TrayCode(const SheetState *sheet) {
  const WORD option = sheet->devModePrivate->sourceOption;
  const INT source = sheet->devMode->pub.dmDefaultSource;
  // Adds 8 for source 4 or 257 unless bit 0x100 of the option is set: option 3 with source 4 gives
  // 11, with source 1 it stays 3.
  return option + ((option & 0x100) == 0 && (source == 4 || source == 257) ? 8 : 0);
}

// The regions are set before the selection, because position is an index into them. It is the same
// index as the position in combo 114.
void ShowPicture(HWND page, SheetState *sheet, INT position) {
  SetPrinterPictureRegions(page, TrayCode(sheet), sheet);
  SendDlgItemMessageW(page, kPrinterPicture, RSM_SETCURSEL, WPARAM(position), 0);
}

void AfterChange(HWND page, SheetState *sheet) {
  // Moves the settings list to the current-setting item, but only when the test returns exactly 1;
  // other results leave the selection alone.
  if (ShouldSelectCurrentSetting(sheet) == 1) SelectCurrentSettingItem(page, sheet);
}

void FillLayoutCombo(HWND page, SheetState *sheet) {
  HWND combo = GetDlgItem(page, kLayoutCombo);
  if (!combo) return;
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  const DevModePrivate *p = sheet->devModePrivate;
  INT wanted = p->pageLayoutMode;
  // N-up is stored as mode 0 with a choice from 1 to 6, while the items for it are 3 to 8, hence
  // the offset of 2: choice 3 selects item 5.
  if (wanted == 0 && p->nupChoice > 0) wanted = p->nupChoice + 2;
  // Stays 0, the normal layout, when the wanted item is not listed, as with mode 1 and no duplex
  // unit.
  INT position = 0;
  for (INT item = 0; item < 9; ++item) {
    // Leaving out item 1 moves later items up one position, so the item number is kept as item
    // data and the position is taken from CB_ADDSTRING.
    if (item == 1 && !HasDuplexUnit(sheet)) continue;
    WCHAR text[64];
    LoadLangString(sheet->stringModule, 4600 + UINT(item), text, 64);
    const LRESULT at = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    SendMessageW(combo, CB_SETITEMDATA, WPARAM(at), item);
    if (item == wanted) position = INT(at);
  }
  SendMessageW(combo, CB_SETCURSEL, WPARAM(position), 0);
}

void SetDuplexPicture(HWND page, SheetState *sheet) {
  const INT duplex = sheet->devMode->pub.dmDuplex;
  // Duplex 1, 2 and 3 show bitmaps 120, 121 and 122; zero or a negative value falls back to the
  // picture for 1.
  SendDlgItemMessageW(page, kDuplexPicture, BMM_SETBITMAP, reinterpret_cast<WPARAM>(sheet->dialogModule),
                      duplex <= 0 ? 120 : 119 + duplex);
}

// The punch-count bits of the finishing word from the punch choice.
void ApplyPunchChoice(SheetState *sheet) {
  DevModePrivate *p = sheet->devModePrivate;
  const ModelRecord *model = &sheet->model;
  INT row = FindPaperRow(model, sheet->devMode->pub.dmPaperSize);
  // A paper without a model row of its own, such as a user paper, is judged by the row of paper
  // 256.
  if (row < 0) row = FindPaperRow(model, 256);
  const INT kind = p->punchUnit & 0x1F;
  // Entry 0 means no punching; count includes it, so valid choices run from 0 to count - 1.
  DWORD choices[3] = {0, 0, 0};
  INT count;
  // Two hole patterns are offered only when the unit has bit 1 or 2 and the paper has a matching
  // capability bit. Otherwise there is a single pattern, 0x10000 or 0x40000 depending on bit 0 of
  // the unit.
  if ((kind & 6) && (GetPaperCapability(model, row) & 0xA0004)) {
    choices[1] = 0x10000, choices[2] = 0x20000, count = 3;
  } else {
    choices[1] = (kind & 1) ? 0x10000 : 0x40000, count = 2;
  }
  // A stored choice beyond the present count becomes no punching. With unit 2 and a capable paper,
  // choice 2 gives 0x20000; on a paper without the capability count is 2, so the same choice gives
  // 0.
  const DWORD choice = p->punchHoles < count ? choices[p->punchHoles] : 0;
  p->finishingWord = (p->finishingWord & ~DWORD(0x70000)) | choice;
  bool allowed = false;
  if (kind != 0 && p->pageLayoutMode != 1)
    for (INT i = 1; i < count; ++i) allowed = allowed || choices[i] == choice;
  // Without a unit, in booklet mode or with no punching chosen, the whole upper half of the
  // finishing word is cleared, not just the three punch bits.
  if (!allowed) p->finishingWord &= 0xFFFF;
}

// Long-paper rules: copies by length, quality at most kResLow.
void ApplyCopiesRule(HWND page, SheetState *sheet, INT length, INT copies) {
  // Lengths are in tenths of a millimetre, as in dmPaperLength. Short sheets need copies in steps:
  // 20 below 508, 5 below 1270, 2 below 2540, and any number from there on. At length 1000, 10
  // copies pass, but 12 bring the warning and are reset to 1.
  DEVMODEW &dm = sheet->devMode->pub;
  if (copies <= 1) return;
  const bool fits = length < 508 ? copies % 20 == 0 : length < 1270 ? copies % 5 == 0 : length < 2540 ? copies % 2 == 0 : true;
  if (fits) return;
  // Each part is loaded with a limit of 256 characters, so the joined message fits in 512.
  WCHAR text[512] = {}, more[256] = {}, caption[256];
  LoadLangString(sheet->stringModule, 11950, text, 256);
  LoadLangString(sheet->stringModule, 11958, more, 256);
  lstrcatW(text, more);
  LoadLangString(sheet->stringModule, 3801, caption, 256);
  MessageBoxW(page, text, caption, MB_ICONWARNING);
  dm.dmCopies = 1;
}

void ApplyQualityRule(HWND page, SheetState *sheet) {
  DEVMODEW &dm = sheet->devMode->pub;
  // Only the high and medium DMRES_ values are lowered. A low or draft quality, or a positive dpi
  // value, passes without a message.
  if (dm.dmPrintQuality != kResHigh && dm.dmPrintQuality != kResMedium) return;
  WCHAR text[256], caption[256];
  LoadLangString(sheet->stringModule, 11957, text, 256);
  LoadLangString(sheet->stringModule, 3801, caption, 256);
  MessageBoxW(page, text, caption, MB_ICONWARNING);
  dm.dmPrintQuality = kResLow;
  // The quality is held in the public and in the private part, and both must change together.
  sheet->devModePrivate->printQualityShown = kResLow;
}

// Bit 0x10 of detailFlags decides which of the two collate fields counts: the public dmCollate
// when set, the driver's own collateDriver when clear.
bool Collated(const SheetState *sheet) {
  const DevModePrivate *p = sheet->devModePrivate;
  return (p->detailFlags & 0x10) ? sheet->devMode->pub.dmCollate != 0 : p->collateDriver != 0;
}

void RefillPaper(HWND page, SheetState *sheet) { Select(page, kPaperCombo, FillPaperCombo(page, sheet)); }

// A custom size through the custom-size dialog; true when it was taken.
bool TakeCustomSize(HWND page, SheetState *sheet, INT paper, INT row) {
  DEVMODEW &dm = sheet->devMode->pub;
  DevModePrivate *p = sheet->devModePrivate;
  // The dialog edits this copy, so cancelling leaves the working values untouched.
  FreeSizeRequest request{p->customPaperWidth, p->customPaperLength, p->reserved244, p->unitCustomSizesShown, sheet};
  // Paper 256 gets the template with the envelope only when the model also has a row for paper
  // 264.
  const INT templateId = paper == 256 && FindPaperRow(&sheet->model, 264) != -1 ? kCustomSizeEnvelopeTemplate
                                                                                 : kCustomSizeTemplate;
  if (LangDialogBox(sheet->ownModule, sheet->dialogModule, UINT(templateId), page, DialogDm_FreeSize,
                    reinterpret_cast<LPARAM>(&request)) != IDOK)
    return false;
  const SHORT oldWidth = p->customPaperWidth, oldLength = p->customPaperLength, oldEnvelope = p->reserved244;
  const SHORT oldUnit = p->unitCustomSizesShown, oldPaper = dm.dmPaperSize;
  const SHORT oldPaperWidth = dm.dmPaperWidth, oldPaperLength = dm.dmPaperLength;
  // The new size goes into the working copy before the check, so the sheet passed to Check already
  // holds it. That is why the old values are saved first and written back, with the list filled
  // again, on result 2.
  p->customPaperWidth = request.Width, p->customPaperLength = request.Length;
  p->customSizeEnvelope = p->reserved244 = request.Envelope;
  p->unitCustomSizesShown = request.Unit;
  dm.dmPaperSize = SHORT(paper), dm.dmPaperWidth = request.Width, dm.dmPaperLength = request.Length;
  RefillPaper(page, sheet);
  if (Check(page, sheet, kKindPaper, paper, row, dm.dmDefaultSource, p->mediaTypeCode, dm.dmDuplex,
            p->pageLayoutMode) == 2) {
    p->customPaperWidth = oldWidth, p->customPaperLength = oldLength;
    p->reserved244 = oldEnvelope, p->customSizeEnvelope = oldEnvelope, p->unitCustomSizesShown = oldUnit;
    dm.dmPaperSize = oldPaper, dm.dmPaperWidth = oldPaperWidth, dm.dmPaperLength = oldPaperLength;
    RefillPaper(page, sheet);
  }
  return true;
}

void TakeLongPaper(HWND page, SheetState *sheet) {
  DEVMODEW &dm = sheet->devMode->pub;
  DevModePrivate *p = sheet->devModePrivate;
  if (LangDialogBox(sheet->ownModule, sheet->dialogModule, kLongPaperTemplate, page, LongPaperDlgProc,
                    reinterpret_cast<LPARAM>(sheet)) != IDOK)
    return;
  // The copies and quality rules run only after the dialog was confirmed, and may change both
  // values with a message. The size is then written as paper 278.
  ApplyCopiesRule(page, sheet, p->longPaperLength, dm.dmCopies);
  ApplyQualityRule(page, sheet);
  dm.dmPaperSize = 278, dm.dmPaperWidth = p->longPaperWidth, dm.dmPaperLength = p->longPaperLength;
  // The kept fields receive the values just confirmed. TakeUserLongPaper fills the same fields
  // from a stored entry, so both kinds of long paper end up described in one place.
  p->keptLongPaperCut = p->longPaperCut, p->keptPrintMode = p->longPaperPrintMode;
  p->keptAdjustmentMode = p->longPaperAdjustmentMode, p->keptStartPosition = p->longPaperStartPosition;
  p->keptCutLength = p->longPaperCutLength, p->keptMargin = p->longPaperMargin;
  p->keptLongPaperWidth = p->longPaperWidthInch, p->keptLongPaperLength = p->longPaperLengthInch;
  p->keptCutOnFly = p->cutOnFly;
  p->customSizeEnvelope = 0;
  // Bit 0 marks a long paper. OnPaper clears it for an accepted paper before branching, and only
  // the two long-paper routes set it again.
  p->longPaperFlags |= 1;
}

void TakeUserLongPaper(HWND page, SheetState *sheet, INT paper) {
  DEVMODEW &dm = sheet->devMode->pub;
  DevModePrivate *p = sheet->devModePrivate;
  UserLongPaperEntry e{};
  // On -1 the entry was not found and the size and kept values stay as they were; the rules and
  // the paper id below still apply.
  if (QueryUserLongPapers(&sheet->model, 7, reinterpret_cast<WORD *>(&e), paper) != -1) {
    dm.dmPaperWidth = e.width, dm.dmPaperLength = e.length;
    p->keptPrintMode = e.value5, p->keptAdjustmentMode = e.value6;
    p->keptStartPosition = e.value8, p->keptCutLength = e.value9, p->keptMargin = e.value10;
    p->keptLongPaperWidth = e.widthInch, p->keptLongPaperLength = e.lengthInch, p->keptCutOnFly = e.flag16;
    p->keptLongPaperCut = e.value7;
    const DefaultSettings *defaults = FindModelDefaults(p->modelName);
    // For models with this default set to 1, a job that is not collated gets cut value 1 in place
    // of the one stored with the paper.
    if (defaults && defaults->UDSLP_Cut_Disabled == 1 && !Collated(sheet)) p->keptLongPaperCut = 1;
  }
  ApplyCopiesRule(page, sheet, dm.dmPaperLength, dm.dmCopies);
  ApplyQualityRule(page, sheet);
  dm.dmPaperSize = SHORT(paper);
  p->customSizeEnvelope = 0;
  p->longPaperFlags |= 1;
}

void OnPaper(HWND page, SheetState *sheet) {
  DEVMODEW &dm = sheet->devMode->pub;
  DevModePrivate *p = sheet->devModePrivate;
  const INT paper = SelectedData(page, kPaperCombo);
  if (paper < 0) return;
  const INT row = PaperToModelRow(sheet, paper, p->fitToPaperOutput);
  sheet->ChangeReason = INT(DWORD(paper) << 16 | kKindPaper);
  // On an EnvMode model a paper that is not allowed resets the media type to 0 before the
  // constraint check, which then runs with that media type.
  if ((sheet->model.flags & kFlagEnvMode) && !CheckEnvModePaper(page, sheet, row)) p->mediaTypeCode = 0;
  const SHORT old = dm.dmPaperSize;
  // The new id is in the working copy only while the check runs. It must be put back before the
  // branches below, because they save dmPaperSize as the old paper to return to when their own
  // check refuses.
  dm.dmPaperSize = SHORT(paper);
  const int result = Check(page, sheet, kKindPaper, paper, row, dm.dmDefaultSource, p->mediaTypeCode, dm.dmDuplex,
                           p->pageLayoutMode);
  dm.dmPaperSize = old;
  if (result != 1) {
    RefillPaper(page, sheet);
  } else {
    p->longPaperFlags &= ~DWORD(1);
    // A row of 0 or more is a model paper, -2 a user paper and -3 a user long paper. The fixed ids
    // 256, 263, 264 and 278 are tested first because they open a dialog.
    const INT kind = FindPaperRow(&sheet->model, paper);
    if (paper == 256 || paper == 263 || paper == 264) {
      TakeCustomSize(page, sheet, paper, row);
    } else if (paper == 278) {
      TakeLongPaper(page, sheet);
    } else if (kind == -3) {
      TakeUserLongPaper(page, sheet, paper);
    } else if (kind == -2) {
      UserPaperEntry e{};
      const bool found = QueryUserPapers(&sheet->model, 7, reinterpret_cast<WORD *>(&e), paper, sheet->stringModule) != -1;
      const SHORT oldWidth = dm.dmPaperWidth, oldLength = dm.dmPaperLength;
      const SHORT oldEnvelope = p->customSizeEnvelope;
      // Set before the second check, together with the size, so that the check sees the user paper
      // complete.
      p->customSizeEnvelope = found && e.envelope ? 1 : 0;
      dm.dmPaperSize = SHORT(paper);
      if (found) dm.dmPaperWidth = e.width, dm.dmPaperLength = e.length;
      // Refused: the old paper with its own envelope flag (the renderer prints a
      // custom size as the envelope paper when the flag is set).
      if (Check(page, sheet, kKindPaper, paper, row, dm.dmDefaultSource, p->mediaTypeCode, dm.dmDuplex,
                p->pageLayoutMode) == 2) {
        dm.dmPaperSize = old, dm.dmPaperWidth = oldWidth, dm.dmPaperLength = oldLength;
        p->customSizeEnvelope = oldEnvelope;
      }
    } else {
      // An id with no row takes the size of the model's default paper, so width and length still
      // come from a model row.
      INT modelRow = kind >= 0 ? kind : sheet->model.paper.defaultIndex;
      SHORT width = 0, length = 0;
      GetPaperRowSize(&sheet->model, modelRow, &width, &length);
      dm.dmPaperSize = SHORT(paper), dm.dmPaperWidth = width, dm.dmPaperLength = length;
      p->customSizeEnvelope = 0;
    }
    // The refresh comes after the paper is stored, since it refills the lists from the working
    // copy. The source is then selected again by its id.
    RefreshSetupPage(page, sheet, 0);
    SelectSourceItem(page, sheet, dm.dmDefaultSource);
    FillMediaTypeCombo(page, sheet, 0);
    AfterChange(page, sheet);
  }
  // The two DEVMODE bits tell readers that the width and length fields count. They are set for
  // paper 256 and cleared for other ids. This also runs after a refused choice, and then follows
  // the paper that stayed.
  if (dm.dmPaperSize == 256) dm.dmFields |= DM_PAPERLENGTH | DM_PAPERWIDTH;
  else dm.dmFields &= ~DWORD(DM_PAPERLENGTH | DM_PAPERWIDTH);
  ApplyLongPaperLimits(page, sheet);
  FillOutputPaperCombo(page, sheet);
  NotifySheetChanged(page);
  UpdateLayoutPreview(page, sheet);
  UpdatePaperSummary(page, sheet);
  UpdateSettingsSummary(page, sheet, 6);
}

// A source chosen in combo 114 (fromPicture: region i of the picture).
void OnSource(HWND page, SheetState *sheet, bool fromPicture, INT region) {
  DEVMODEW &dm = sheet->devMode->pub;
  HWND combo = GetDlgItem(page, kSourceCombo);
  // A region of the picture has the same index as an entry of the source list, so both routes
  // continue with one position.
  INT position = fromPicture ? region : INT(SendMessageW(combo, CB_GETCURSEL, 0, 0));
  const LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
  if (position < 0 || position >= count) {
    if (fromPicture) SetFocus(combo);
    return;  // no such item: nothing changes
  }
  // The item data is a row of the model's source table, not the source id that DEVMODE stores.
  const INT source = GetSourceIdAt(&sheet->model, INT(SendMessageW(combo, CB_GETITEMDATA, WPARAM(position), 0)));
  const SHORT old = dm.dmDefaultSource;
  // A click on the tray already in use changes nothing and only moves the focus to the list.
  if (!(fromPicture && source == old)) {
    if (CheckWith(page, sheet, kKindSource, source) == 1) {
      dm.dmDefaultSource = SHORT(source);
      RefillPaperSourceMedia(page, sheet, fromPicture ? kPrinterPicture : kSourceCombo);
      RefreshSetupPage(page, sheet, 0);
      AfterChange(page, sheet);
    } else {
      // After a refusal both views return to the old source: the list is selected here and the
      // picture follows with the same position.
      position = SelectSourceItem(page, sheet, old);
    }
    ShowPicture(page, sheet, position);
    if (fromPicture) Select(page, kSourceCombo, position);
    if (dm.dmDefaultSource != old) {
      NotifySheetChanged(page);
      if (!fromPicture) UpdateLayoutPreview(page, sheet);
    }
  }
  if (fromPicture) SetFocus(combo);
}

void OnMedia(HWND page, SheetState *sheet) {
  DevModePrivate *p = sheet->devModePrivate;
  const INT item = SelectedData(page, kMediaCombo);
  // The item data is an index into MediaRows, which in turn holds the model's media row. The
  // bounds test keeps an item without a row from being read.
  if (item < 0 || !sheet->MediaRows || item >= sheet->MediaRowCount) return;
  INT media = GetMediaTypeCodeAt(&sheet->model, sheet->MediaRows[item]);
  const SHORT old = p->mediaTypeCode;
  sheet->ChangeReason = INT(DWORD(media) << 16 | kKindMedia);
  if ((sheet->model.flags & kFlagEnvMode) && !CheckEnvModePaper(page, sheet, CurrentRow(sheet)))
    p->mediaTypeCode = 0, media = 0;
  if (CheckWith(page, sheet, kKindMedia, media) == 1) {
    p->mediaTypeCode = SHORT(media);
    RefillPaperSourceMedia(page, sheet, kMediaCombo);
    RefreshSetupPage(page, sheet, 0);
    AfterChange(page, sheet);
  } else {
    const SHORT now = p->mediaTypeCode;
    p->mediaTypeCode = old;
    FillMediaTypeCombo(page, sheet, 0);
    p->mediaTypeCode = now;
  }
  NotifySheetChanged(page);
}

void OnLayout(HWND page, SheetState *sheet) {
  DevModePrivate *p = sheet->devModePrivate;
  const INT n = SelectedData(page, kLayoutCombo);
  if (n < 0 || n > 8) return;
  if (n == 1 || n == 2) {
    bool accepted = false;
    // Booklet and poster are refused on a printer that spools directly or takes RAW only, before
    // the constraints are asked. The order matters because that test shows its own warning.
    if (!IsDirectOrRawPrinter(page, sheet)) accepted = CheckWith(page, sheet, n == 1 ? kKindBooklet : kKindPoster, n) == 1;
    if (accepted) {
      if (n == 1) {
        // Booklets print on both sides, so the question about the duplex unit comes up here as it
        // does for a duplex choice.
        AskDuplexUnit(page, sheet, sheet->devMode->pub.dmDefaultSource, true);
        p->pageLayoutMode = 1;
      } else {
        p->pageLayoutMode = 2;
        // Finishing position 5 is not kept with a poster, nor below with more than one page per
        // sheet.
        if (p->finishingPosition == 5) p->finishingPosition = 0;
      }
      SelectCurrentSettingItem(page, sheet);
    } else {
      FillLayoutCombo(page, sheet);
    }
    UpdateSettingsSummary(page, sheet, 7);
  } else {
    // The grid is written before the check, so all five values are saved and restored on refusal.
    // Item 4, for example, writes 4 pages, 2 by 2; once accepted the mode becomes 0 and the choice
    // 2.
    const INT saved[5] = {p->pagesPerSheet, p->nupGridFirst, p->nupGridSecond, p->nupChoice, p->pageLayoutMode};
    const LayoutItem &l = kLayouts[n];
    p->pagesPerSheet = l.pages, p->nupGridFirst = l.first, p->nupGridSecond = l.second;
    p->nupChoice = n, p->pageLayoutMode = n;
    if (CheckWith(page, sheet, kKindNup, n) == 1) {
      SelectCurrentSettingItem(page, sheet);
      if (p->finishingPosition == 5 && p->pagesPerSheet != 1) p->finishingPosition = 0;
      p->pageLayoutMode = 0;
      p->nupChoice = l.multipage;
    } else {
      p->pagesPerSheet = saved[0], p->nupGridFirst = saved[1], p->nupGridSecond = saved[2];
      p->nupChoice = saved[3], p->pageLayoutMode = saved[4];
      FillLayoutCombo(page, sheet);
    }
  }
  // Booklet and poster hide the duplex controls; normal and N-up show them. After a refusal this
  // follows the restored mode.
  ShowDuplexControls(page, sheet, p->pageLayoutMode != 1 && p->pageLayoutMode != 2);
  RefreshSetupPage(page, sheet, 0);
  UpdateLayoutPreview(page, sheet);
  NotifySheetChanged(page);
}

void OnDuplex(HWND page, SheetState *sheet) {
  DEVMODEW &dm = sheet->devMode->pub;
  DevModePrivate *p = sheet->devModePrivate;
  const INT d = SelectedData(page, kDuplexCombo);
  if (d < 0) return;
  if (CheckWith(page, sheet, kKindDuplex, d) == 1) {
    // A duplex value of 1 is DMDUP_SIMPLEX, so only 2 and 3 lead to the question.
    AskDuplexUnit(page, sheet, dm.dmDefaultSource, d != 1);
    dm.dmDuplex = SHORT(d);
    SetDuplexPicture(page, sheet);
    // Keeps the binding edge in line with the duplex direction: long-edge duplex (2) turns edges
    // 18 and 20 into 17, short-edge duplex (3) turns 17 and 19 into 18. Simplex leaves the edge
    // alone.
    if (d == 2 && (p->bindingEdgeUse == 18 || p->bindingEdgeUse == 20)) p->bindingEdgeUse = p->bindingEdgeWordNup = 17;
    if (d == 3 && (p->bindingEdgeUse == 17 || p->bindingEdgeUse == 19)) p->bindingEdgeUse = p->bindingEdgeWordNup = 18;
    SelectCurrentSettingItem(page, sheet);
    RefreshSetupPage(page, sheet, 0);
  } else {
    Select(page, kDuplexCombo, FillDuplexCombo(page, sheet));
    UpdateSettingsSummary(page, sheet, 7);
  }
  UpdateLayoutPreview(page, sheet);
  NotifySheetChanged(page);
}

void OnGrey(HWND page, SheetState *sheet) {
  DEVMODEW &dm = sheet->devMode->pub;
  DevModePrivate *p = sheet->devModePrivate;
  // Toggles by the stored colour state, not by the check box; the refresh then sets the box from
  // that state. Returning to colour brings back the kept monochrome kind and colour tab mode.
  if (p->colourPrintingOn == 1) {
    dm.dmColor = DMCOLOR_MONOCHROME;
    p->colourPrintingOn = 0, p->monochromeKind = 1, p->colourTabMode = 0;
  } else {
    dm.dmColor = DMCOLOR_COLOR;
    p->colourPrintingOn = 1, p->monochromeKind = p->monochromeKindKept, p->colourTabMode = p->colourTabModeKept;
  }
  RefreshSetupPage(page, sheet, 0);
  SelectCurrentSettingItem(page, sheet);
  NotifySheetChanged(page);
}

void OnDefault(HWND page, SheetState *sheet) {
  const DEVMODEW &dm = sheet->devMode->pub;
  const DevModePrivate *p = sheet->devModePrivate;
  const ModelRecord *model = &sheet->model;
  const INT paper = GetPaperIdOfRow(model, model->paper.defaultIndex);
  const INT row = PaperToModelRow(sheet, paper, paper);
  // A default source of -1 means the model gives its default through the paper type table instead
  // of the source table.
  const INT source = model->defaultSource == -1 ? GetPaperTypeIdAt(model, model->defaultPaperType)
                                                : GetSourceIdAt(model, model->defaultSource);
  sheet->ChangeReason = INT(DWORD(paper) << 16 | kKindPaper);
  if (CheckConstraints(page, sheet, row, source, 0, dm.dmDuplex, p->outputBin, p->pageLayoutMode, p->installedOptions,
                       p->installedOptions, p->finishingWord) != 1)
    return;
  RestorePaperGroup(sheet, kRestoreModelDefaults);
  RefreshSetupPage(page, sheet, 0);
  if (sheet->devModePrivate->driverSettingChoice != 0) SelectCurrentSettingItem(page, sheet);
  NotifySheetChanged(page);
}

// Runs a dialog that works directly on the sheet, with the sheet as its init parameter. Callers
// act on the result only when it is IDOK.
INT_PTR SubDialog(HWND page, SheetState *sheet, UINT templateId, DLGPROC proc) {
  return LangDialogBox(sheet->ownModule, sheet->dialogModule, templateId, page, proc, reinterpret_cast<LPARAM>(sheet));
}

void OnPageLayout(HWND page, SheetState *sheet) {
  if (SubDialog(page, sheet, kPageLayoutTemplate, PageLayoutDlgProc) != IDOK) return;
  DevModePrivate *p = sheet->devModePrivate;
  if (p->pageLayoutMode == 0) {
    const INT k = p->nupChoice;
    // This is a position, not item data: choice 3 stands at position 5 with a duplex unit and at 4
    // without, where the booklet entry is missing.
    Select(page, kLayoutCombo, k == 0 ? 0 : k + (HasDuplexUnit(sheet) ? 2 : 1));
  }
  // A booklet signature other than -1 excludes stapling by bit 0 of the finishing word, so the bit
  // and the staple position are cleared together.
  if (p->bookletSignature != -1 && (p->finishingWord & 1)) {
    p->finishingWord &= ~DWORD(1);
    p->staplePosition = 0;
  }
  RefreshSetupPage(page, sheet, 0);
  UpdateLayoutPreview(page, sheet);
  SelectCurrentSettingItem(page, sheet);
  NotifySheetChanged(page);
}

void OnCommand(HWND page, SheetState *sheet, INT id, INT code, LPARAM lParam) {
  const bool combo = id == kPaperCombo || id == kSourceCombo || id == kMediaCombo || id == kLayoutCombo ||
                     id == kDuplexCombo;
  // Combos also send focus, drop-down and other notices; acting on those would run the checks and
  // their messages without a new choice.
  if (combo && code != CBN_SELCHANGE) return;
  bool handled = false;
  // The settings controls are offered the command first. A nonzero result asks for a refresh with
  // keep = 1, which leaves the settings list and its choice as the handler set them.
  if (HandleSettingSetCommand(page, sheet, MAKEWPARAM(id, code), &handled)) RefreshSetupPage(page, sheet, 1);
  if (handled) return;
  switch (id) {
  case kPaperCombo: OnPaper(page, sheet); return;
  case kSourceCombo: OnSource(page, sheet, false, 0); return;
  // For the picture, lParam carries the index of the clicked region.
  case kPrinterPicture: OnSource(page, sheet, true, INT(lParam)); return;
  case kMediaCombo: OnMedia(page, sheet); return;
  case kPaperFeedButton:
    if (SubDialog(page, sheet, kPaperFeedTemplate, PaperFeedDlgProc) == IDOK) {
      RefreshSetupPage(page, sheet, 0);
      AfterChange(page, sheet);
      NotifySheetChanged(page);
    }
    return;
  case kLayoutCombo: OnLayout(page, sheet); return;
  case kLayoutButton: OnPageLayout(page, sheet); return;
  case kDuplexCombo: OnDuplex(page, sheet); return;
  case kDuplexHelpButton: {
    // The 8 extra characters hold ">popup" and its terminator behind a path cut to kPathChars.
    WCHAR path[kPathChars + 8];
    CopyText(path, kPathChars, GetDriverHelpFile(sheet->printer));
    lstrcatW(path, TEXT(">popup"));
    HtmlHelpW(page, path, HH_HELP_CONTEXT, 5091);
    return;
  }
  case kGreyCheck: OnGrey(page, sheet); return;
  case kAboutButton: SubDialog(page, sheet, kAboutTemplate, AboutDlgProc); return;
  case kDefaultButton: OnDefault(page, sheet); return;
  default: OpenModelLink(page, sheet, id); return;
  }
}

// ---- the duplex-unit question ----

struct DuplexQuestion {
  // Lives on the stack of AskDuplexUnit while the modal dialog runs; the dialog keeps only a
  // pointer to it. The answer is 0 or 1 and is stored as printer data under valueName.
  SheetState *sheet;
  UINT textId;
  INT answer;
  LPCWSTR valueName;
};

} // namespace

// Rebuilds the page from the working copy. With keep 0 it first works out which setting is
// selected: choices above 1 load their set, and a nonzero comparison result moves the choice to 1.
// The order below matters, as later steps use what earlier ones filled.
int RefreshSetupPage(HWND page, SheetState *sheet, int keep) {
  DEVMODEW &dm = sheet->devMode->pub;
  DevModePrivate *p = sheet->devModePrivate;
  if (!keep) {
    FillSettingSetCombo(page, sheet);
    if (p->driverSettingChoice > 1) {
      if (ModelCacheEntry *entry = FindModelEntry(p->modelName)) LoadSettingSetFile(sheet, entry);
    }
    if (MatchesSelectedSettingSet(sheet) != 0) p->driverSettingChoice = 1;
    HWND combo = GetDlgItem(page, kSettingCombo);
    SendMessageW(combo, CB_SETCURSEL, WPARAM(p->driverSettingChoice), 0);
    WCHAR text[64];
    const LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, WPARAM(p->driverSettingChoice), 0);
    // CB_GETLBTEXT takes no buffer size, so the length is tested first; below 64 leaves room for
    // the terminator. An error length of -1 skips the copy, and the stored name stays.
    if (combo && length >= 0 && length < 64) {
      SendMessageW(combo, CB_GETLBTEXT, WPARAM(p->driverSettingChoice), reinterpret_cast<LPARAM>(text));
      CopyText(p->displayNameChosenDriver, 32, text);
    }
  }
  UpdateDeleteButton(page, sheet);
  ApplyLongPaperLimits(page, sheet);
  RefillPaper(page, sheet);
  const INT position = FillSourceCombo(page, sheet, kJobSources);
  Select(page, kSourceCombo, position);
  ShowPicture(page, sheet, position);
  // The rows must be built before the media list is filled, because its item data are indexes into
  // them.
  BuildMediaRows(sheet);
  FillMediaTypeCombo(page, sheet, 0);
  FillLayoutCombo(page, sheet);
  ShowDuplexControls(page, sheet, p->pageLayoutMode != 1 && p->pageLayoutMode != 2);
  Select(page, kDuplexCombo, FillDuplexCombo(page, sheet));
  SetDuplexPicture(page, sheet);
  if (HWND grey = GetDlgItem(page, kGreyCheck)) {
    const bool shown = p->monochromeSetUpPrompt != 0;
    ShowWindow(grey, shown ? SW_SHOW : SW_HIDE);
    EnableWindow(grey, shown && sheet->editable);
    if (shown) CheckDlgButton(page, kGreyCheck, p->colourPrintingOn == 0 ? BST_CHECKED : BST_UNCHECKED);
  }
  RefreshModelLink(page, sheet);
  // Paper, layout or punch unit may have changed, so the punch bits are worked out again before
  // the preview and the summaries are updated.
  ApplyPunchChoice(sheet);
  UpdateLayoutPreview(page, sheet);
  UpdatePaperSummary(page, sheet);
  UpdateSourceSummary(page, sheet);
  UpdateSettingsSummary(page, sheet, 6);
  ApplyLongPaperLimits(page, sheet);
  (void)dm;
  return 1;
}

void AskDuplexUnit(HWND page, SheetState *sheet, INT source, bool duplexWanted) {
  // The question concerns source 1 only, and only when two-sided printing is wanted.
  if (source != 1 || !duplexWanted) return;
  DWORD type = 0, value = 0, needed = 0;
  // A stored nonzero answer ends the questions. A missing value or a stored 0 lets the dialog
  // appear again the next time.
  if (GetPrinterDataW(sheet->printer, const_cast<LPWSTR>(TEXT("DuplexTray")), &type, reinterpret_cast<BYTE *>(&value),
                      sizeof value, &needed) == ERROR_SUCCESS &&
      value != 0)
    return;
  DuplexQuestion question{sheet, 4243, 0, TEXT("DuplexTray")};
  LangDialogBox(sheet->ownModule, sheet->dialogModule, kDuplexUnitTemplate, page, DuplexUnitDlgProc,
                reinterpret_cast<LPARAM>(&question));
}

INT_PTR CALLBACK DuplexUnitDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    auto *q = reinterpret_cast<DuplexQuestion *>(lParam);
    if (!q || !q->sheet) return TRUE;
    static const CaptionPair kQuestionCaptions[] = {{IDOK, 2210}, {IDCANCEL, 2211}, {-1, 0}};
    SetDialogFont(dialog, q->sheet->dialogFont);
    SetControlTexts(dialog, kQuestionCaptions, q->sheet->stringModule);
    if (GetDlgItem(dialog, 3910)) {
      WCHAR text[512];
      LoadLangString(q->sheet->stringModule, q->textId, text, 512);
      SetDlgItemTextW(dialog, 3910, text);
    }
    CheckDlgButton(dialog, 3911, q->answer ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
  }
  // Null until WM_INITDIALOG has stored the pointer, so earlier messages fall through to the
  // default handling.
  auto *q = reinterpret_cast<DuplexQuestion *>(GetWindowLongPtrW(dialog, DWLP_USER));
  if (message != WM_COMMAND || !q) return FALSE;
  switch (LOWORD(wParam)) {
  case 3911:
    // The answer is the master state and the box is set from it, so IDOK can store it without
    // reading the control.
    q->answer = q->answer ? 0 : 1;
    CheckDlgButton(dialog, 3911, q->answer ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
  case IDOK: {
    HANDLE printer = nullptr;
    // SetPrinterDataW needs administrator access to the printer, so a separate handle is opened by
    // name and closed here. If it cannot be opened, nothing is stored and the dialog still closes
    // with IDOK.
    PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (OpenPrinterW(q->sheet->PrinterName, &printer, &access) && printer) {
      DWORD value = DWORD(q->answer);
      SetPrinterDataW(printer, const_cast<LPWSTR>(q->valueName), REG_DWORD, reinterpret_cast<BYTE *>(&value),
                      sizeof value);
      ClosePrinter(printer);
    }
    EndDialog(dialog, IDOK);
    return TRUE;
  }
  case IDCANCEL:
    EndDialog(dialog, IDCANCEL);
    return TRUE;
  default:
    return FALSE;
  }
}

INT_PTR CALLBACK SetupDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    InitPage(page, lParam, kCaptions);
    return FALSE;
  }
  SheetState *sheet = PageSheet(page);
  // Messages can arrive before WM_INITDIALOG has attached the sheet.
  if (!sheet) return FALSE;
  switch (message) {
  case WM_CHILDACTIVATE:
    // Each activation refreshes the page from the working copy. Disabling comes second, because
    // the refresh shows and enables controls itself.
    RefreshSetupPage(page, sheet, 0);
    DisableWhenReadOnly(page, sheet, kReadOnly);
    return 0;
  case WM_NOTIFY: {
    bool handled = false;
    const INT_PTR r = HandlePageNotify(page, reinterpret_cast<const NMHDR *>(lParam), kHelpSetupPage, nullptr, &handled);
    return handled ? r : FALSE;
  }
  case WM_HELP:
  case WM_CONTEXTMENU:
    return ShowControlHelp(page, message, wParam, lParam, kHelp);
  case WM_SETCURSOR:
    return HandleLinkCursor(page, sheet, reinterpret_cast<HWND>(wParam));
  case WM_CTLCOLORSTATIC:
    return reinterpret_cast<INT_PTR>(HandleLinkColor(page, reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam)));
  case WM_NCPAINT:
    // Pending painting is finished first, then the picture control is asked to realize its
    // palette.
    UpdateWindow(page);
    SendDlgItemMessageW(page, kPrinterPicture, WM_QUERYNEWPALETTE, 0, 0);
    return TRUE;
  case WM_QUERYNEWPALETTE:
    return SendDlgItemMessageW(page, kPrinterPicture, WM_QUERYNEWPALETTE, 0, 0);
  case WM_COMMAND:
    OnCommand(page, sheet, LOWORD(wParam), HIWORD(wParam), lParam);
    return TRUE;
  default:
    return FALSE;
  }
}

} // namespace qxpt

// Entry with the same signature outside the namespace; it forwards its arguments unchanged.
INT_PTR CALLBACK SetupDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return qxpt::SetupDlgProc(page, message, wParam, lParam);
}

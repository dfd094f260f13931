// The finisher controls of the Job Options page. Staple, position and punch
// values come with the DEVMODE: one outside its table matches no item and
// indexes nothing.
#include "bitmap_control.h"
#include "constraints.h"
#include "job_options_page.h"
#include "lang_modules.h"
#include "layout_preview.h"
#include "library.h"
#include "model_record_queries.h"
#include "page_framework.h"
#include "setup_lists.h"
#include "sub_dialogs.h"

namespace qxpt {

// Fills the finisher combos from the DEVMODE and turns their selections back into one finishing
// word. Combo items carry masks as item data, while the DEVMODE keeps table indexes beside the
// combined word. A change handler combines the selections, sets ChangeReason and runs the
// constraint check; a result of 1 accepts the change, anything else puts saved fields back. The
// combos are then refilled from the DEVMODE, and AfterFinisherChange updates the preview and
// summary and reports the change. Filling is not mere display: the Fill functions for staple,
// position and punch can write to the DEVMODE too.
const DWORD kPositionMasks[kPositionCount] = {0x100100, 0x100020, 0x100080, 0x200410, 0x400240, 0x1000};
// Each position mask holds the bits it leaves standing in a staple mask and, in 0x700000, the edge
// bit that goes with punching. CombineFinishingMasks depends on this layout, so change the two
// tables together.
const DWORD kStapleMasks[kStapleCount] = {0, 0xF1, 0x1701};
const INT kOutputBins[kOutputBinCount] = {0, 1, 17, 18};

namespace {

// Index of mask 0x1000 in kPositionMasks; the two must stay in step.
constexpr INT kSaddlePosition = 5;
constexpr DWORD kSaddleStitch = 0x1000, kPunchBits = 0x70000, kStapleCapability = 0x20000000;
constexpr INT kGroupControls[] = {243, 245, 246, 247, 248, 249};
constexpr int kItemChars = 64;

HWND ResetCombo(HWND page, INT id) {
  HWND combo = GetDlgItem(page, id);
  if (combo) SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  return combo;
}

INT AddItem(HWND combo, const SheetState *sheet, UINT stringId, DWORD data, bool withText = true) {
  WCHAR text[kItemChars] = {};
  if (withText) LoadLangString(sheet->stringModule, stringId, text, kItemChars);
  // The data goes to the index the combo returns, which differs from the table index once items
  // are left out.
  const INT at = INT(SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
  SendMessageW(combo, CB_SETITEMDATA, WPARAM(at), LPARAM(data));
  return at;
}

void Select(HWND page, INT id, INT index) { SendDlgItemMessageW(page, id, CB_SETCURSEL, WPARAM(index), 0); }

// The item data of a combo's selection; 0 without one.
DWORD SelectedData(HWND page, INT id, INT *index = nullptr) {
  HWND combo = GetDlgItem(page, id);
  const LRESULT at = combo ? SendMessageW(combo, CB_GETCURSEL, 0, 0) : CB_ERR;
  if (index) *index = at < 0 ? -1 : INT(at);
  return at < 0 ? 0 : DWORD(SendMessageW(combo, CB_GETITEMDATA, WPARAM(at), 0));
}

int IndexOf(const DWORD *table, int count, DWORD mask) {
  for (int i = 0; i < count; ++i)
    if (table[i] == mask) return i;
  return -1;
}

INT PaperId(SheetState *sheet) {
  const DEVMODEW &dm = sheet->devMode->pub;
  return GetPaperIdOfRow(&sheet->model, PaperToModelRow(sheet, dm.dmPaperSize, sheet->devModePrivate->fitToPaperOutput));
}

// The constraint check of a finisher change with the values given.
int RunCheck(HWND page, SheetState *sheet, INT outputBin, DWORD finishing) {
  const DEVMODEW &dm = sheet->devMode->pub;
  const DevModePrivate *p = sheet->devModePrivate;
  const int row = PaperToModelRow(sheet, dm.dmPaperSize, p->fitToPaperOutput);
  // Apart from the bin and the finishing word, the settings checked are those now in the DEVMODE,
  // so other changes must be stored there before the call.
  return CheckConstraints(page, sheet, row, dm.dmDefaultSource, p->mediaTypeCode, dm.dmDuplex, outputBin,
                          p->pageLayoutMode, p->installedOptions, p->paperCheckFlags, finishing);
}

// What the finisher handlers save and may put back.
struct FinisherState {
  DWORD finishing;
  BYTE position, staple, punch;
  SHORT outputBin;
};

FinisherState Save(const DevModePrivate *p) {
  return {p->finishingWord, p->finishingPosition, p->staplePosition, p->punchHoles, p->outputBin};
}

// Puts back what a handler saved: the word, position and punch always.
void Restore(DevModePrivate *p, const FinisherState &s, bool withStaple, bool withOutputBin) {
  p->finishingWord = s.finishing;
  p->finishingPosition = s.position;
  if (withStaple) p->staplePosition = s.staple;
  p->punchHoles = s.punch;
  if (withOutputBin) p->outputBin = s.outputBin;
}

void ShowDuplexPicture(HWND page, SheetState *sheet) {
  const SHORT duplex = sheet->devMode->pub.dmDuplex;
  // Duplex 1, 2 and 3 show pictures 120, 121 and 122; 0 shows 120 as well.
  if (HWND picture = GetDlgItem(page, kDuplexPicture))
    SendMessageW(picture, BMM_SETBITMAP, reinterpret_cast<WPARAM>(sheet->dialogModule), duplex ? 120 + duplex - 1 : 120);
}

void RefillDuplex(HWND page, SheetState *sheet) {
  Select(page, kDuplexCombo, FillDuplexCombo(page, sheet));
  ShowDuplexPicture(page, sheet);
}

void RunNotice(HWND page, SheetState *sheet, UINT templateId, DLGPROC proc) {
  LangDialogBox(g_instance, sheet->dialogModule, templateId, page, proc, reinterpret_cast<LPARAM>(sheet));
}

void ShowFinisherNotice(HWND page, SheetState *sheet) {
  const DevModePrivate *p = sheet->devModePrivate;
  // The saddle position alone is not enough: without a staple the word lacks bit 0x1000 and no
  // notice appears.
  if (!(p->noticeSuppression & kNoFinisherNotice) && p->pageLayoutMode != 1 &&
      p->finishingPosition == kSaddlePosition && (p->finishingWord & kSaddleStitch))
    RunNotice(page, sheet, kFinisherNoticeTemplate, FinisherNoticeDlgProc);
}

void AfterFinisherChange(HWND page, SheetState *sheet) {
  UpdateLayoutPreview(page, sheet);
  UpdateSettingsSummary(page, sheet, kSummaryPaper | kSummaryQuality | kSummaryColor);
  NotifySheetChanged(page);
}

// Whether the sheet stands portrait.
bool Portrait(const SheetState *sheet) { return PagesTurned(sheet->devMode); }

} // namespace

DWORD PaperCapability(SheetState *sheet) {
  const DEVMODEW &dm = sheet->devMode->pub;
  return GetPaperCapability(&sheet->model, PaperToModelRow(sheet, dm.dmPaperSize, sheet->devModePrivate->fitToPaperOutput));
}

INT FillLayoutCombo(HWND page, SheetState *sheet) {
  HWND combo = ResetCombo(page, kLayoutCombo);
  if (!combo) return 0;
  const DevModePrivate *p = sheet->devModePrivate;
  INT result = 0;
  for (INT i = 0; i < 3; ++i) {
    // Without option bit 0x8 mode 1 is left out and mode 2 moves up to index 1, so the result is a
    // combo index and not a mode.
    if (i == 1 && !(p->installedOptions & 0x8)) continue;
    const INT at = AddItem(combo, sheet, 4600 + UINT(i), DWORD(i));
    if (i == p->pageLayoutMode) result = at;
  }
  Select(page, kLayoutCombo, result);
  return result;
}

INT FillOutputBinCombo(HWND page, SheetState *sheet) {
  HWND combo = ResetCombo(page, kOutputBinCombo);
  if (!combo) return 0;
  const DevModePrivate *p = sheet->devModePrivate;
  const bool finisher = (p->installedOptions & 0x1) != 0;
  INT result = 0;
  for (INT i = 0; i < kOutputBinCount; ++i) {
    // With a finisher the combo holds bins 0, 17 and 18, without one 0 and 1. OnOutputBinChange
    // counts on this order when it puts a selection back.
    if (finisher ? i == 1 : i >= 2) continue;
    const INT at = AddItem(combo, sheet, 4500 + UINT(i), DWORD(kOutputBins[i]));
    if (kOutputBins[i] == p->outputBin) result = at;
  }
  Select(page, kOutputBinCombo, result);
  return result;
}

INT FillStapleCombo(HWND page, SheetState *sheet, DWORD capability) {
  HWND combo = ResetCombo(page, kStapleCombo);
  if (!combo) return 0;
  DevModePrivate *p = sheet->devModePrivate;
  // An index outside the table must not match: its mask would be 0, which is the first item's, and
  // the field would be overwritten with 0.
  const bool known = p->staplePosition < kStapleCount;
  const DWORD current = known ? kStapleMasks[p->staplePosition] : 0;
  const bool restricted = p->pageLayoutMode == 1 || p->finishingPosition == kSaddlePosition;
  INT result = 0;
  for (INT i = 0; i < kStapleCount; ++i) {
    const DWORD mask = kStapleMasks[i];
    // When restricted, 0xF1 is dropped because it has bits in 0xF0, and 0x1701 stays only if
    // bookletSignature is -1. Item 0 is offered in either case.
    if (i > 0 && restricted && !(!(mask & 0xF0) && p->bookletSignature == -1)) continue;
    if (i > 0 && !(capability & kStapleCapability)) continue;
    const INT at = AddItem(combo, sheet, 5000 + UINT(i), mask);
    if (known && (current & 0x17F1) == mask) {
      p->staplePosition = BYTE(i);
      result = at;
    }
  }
  Select(page, kStapleCombo, result);
  return result;
}

INT FillPositionCombo(HWND page, SheetState *sheet, DWORD capability) {
  HWND combo = ResetCombo(page, kPositionCombo);
  if (!combo) return 0;
  DevModePrivate *p = sheet->devModePrivate;
  const bool known = p->finishingPosition < kPositionCount;
  const DWORD current = known ? kPositionMasks[p->finishingPosition] : 0;
  // A disabled combo gets one item showing the stored position, with no filtering by paper or
  // layout. A position outside the table gets an empty label, since there is no string for it.
  if (!IsWindowEnabled(combo)) {
    const INT at = AddItem(combo, sheet, 5051 + UINT(p->finishingPosition), current, known);
    Select(page, kPositionCombo, at);
    return at;
  }
  const INT paper = PaperId(sheet);
  const bool portrait = Portrait(sheet);
  const bool named = paper == 9 || paper == 1 || paper == 13;
  const bool idOne = IsIdOneShortMenu(&sheet->model);
  INT result = 0;
  for (INT i = 0; i < kPositionCount; ++i) {
    const DWORD mask = kPositionMasks[i];
    // Layout mode 1 leaves only the saddle mask. In the other modes that mask needs capability bit
    // 31 and a duplex setting other than 1 (one-sided).
    if (p->pageLayoutMode == 1) {
      if (!(mask & kSaddleStitch)) continue;
    } else if ((mask & kSaddleStitch) && (!(capability & 0x80000000) || sheet->devMode->pub.dmDuplex == 1)) {
      continue;
    }
    // For papers 9, 1 and 13 on an IsIdOneShortMenu model, Portrait keeps indexes 3 and 4,
    // otherwise 0, 1, 2 and 5. For other papers Portrait keeps 0, 1, 2 and 5, otherwise 3, 4 and
    // 5. Papers 9, 1 and 13 on the remaining models are not filtered here.
    if (named && idOne) {
      if (portrait == ((mask & 0x11A0) != 0)) continue;
    } else if (!named) {
      if (portrait ? !(mask & 0x11A0) : (mask & 0x1A0) != 0) continue;
    }
    const INT at = AddItem(combo, sheet, 5051 + UINT(i), mask);
    if (known && mask == current) {
      p->finishingPosition = BYTE(i);
      result = at;
    }
  }
  // If the stored position was filtered out, the first offered item is selected but
  // finishingPosition keeps its value until CombineFinishingSelections reads the combo.
  Select(page, kPositionCombo, result);
  return result;
}

INT FillPunchCombo(HWND page, SheetState *sheet, DWORD capability) {
  HWND combo = ResetCombo(page, kPunchCombo);
  if (!combo) return 0;
  DevModePrivate *p = sheet->devModePrivate;
  const BYTE unit = p->punchUnit & 0x1F;
  DWORD values[3] = {0, 0, 0};
  UINT strings[3] = {5450, 0, 0};
  int count = 1;
  // Three items need unit bits 1 or 2 and a fitting paper capability. Otherwise there are two, the
  // second being 0x10000 with unit bit 0 and 0x40000 without it.
  if ((unit & 6) && (capability & 0xA0004)) {
    values[1] = 0x10000, strings[1] = 5452;
    values[2] = 0x20000, strings[2] = 5453;
    count = 3;
  } else {
    values[1] = (unit & 1) ? 0x10000 : 0x40000, strings[1] = 5451;
    count = 2;
  }
  // punchHoles is an index into this list, so the same number can mean another mask after the unit
  // or paper changes; an index past the list counts as no punching.
  const DWORD current = p->punchHoles < count ? values[p->punchHoles] : 0;
  const int offered = (p->pageLayoutMode == 1 || unit == 0) ? 1 : count;
  INT result = -1;
  for (int i = 0; i < offered; ++i) {
    const INT at = AddItem(combo, sheet, strings[i], values[i]);
    if (result < 0 && values[i] == (current & kPunchBits)) {
      p->punchHoles = BYTE(i);
      result = at;
    }
  }
  // No punching, or a choice no longer offered, clears the upper half of the word, edge bits
  // included: 0x110021 becomes 0x21. Code that reads the word after a refill sees this.
  if (result <= 0) {
    p->finishingWord &= 0xFFFF;
    result = 0;
  }
  Select(page, kPunchCombo, result);
  return result;
}

void RefillPositionAndPunch(HWND page, SheetState *sheet, DWORD capability) {
  FillPositionCombo(page, sheet, capability);
  FillPunchCombo(page, sheet, capability);
}

// Bit 0 survives for any staple, and the edge bits come in only with a punch. Staple 0xF1 at
// position 0x100020 gives 0x21; punch 0x10000 adds 0x110000, so the word is 0x110021. With neither
// staple nor punch the result is 0, whatever the position.
DWORD CombineFinishingMasks(DWORD staple, DWORD position, DWORD punch) {
  return (staple ? staple & (position | 1) : 0) | (punch ? punch | (position & 0x700000) : 0);
}

// Returns the word without storing it, but does write the three index fields. A handler that wants
// to go back to the earlier indexes must call Save first.
DWORD CombineFinishingSelections(HWND page, SheetState *sheet) {
  DevModePrivate *p = sheet->devModePrivate;
  const DWORD staple = SelectedData(page, kStapleCombo);
  INT punchIndex = -1;
  const DWORD punch = SelectedData(page, kPunchCombo, &punchIndex);
  // The punch combo is never filtered in the middle, so its selection is the index itself. Staple
  // and position can have gaps and are looked up by mask.
  if (punchIndex >= 0) p->punchHoles = BYTE(punchIndex);
  const DWORD position = SelectedData(page, kPositionCombo);
  if (int i = IndexOf(kPositionMasks, kPositionCount, position); i >= 0) p->finishingPosition = BYTE(i);
  if (int i = IndexOf(kStapleMasks, kStapleCount, staple); i >= 0) p->staplePosition = BYTE(i);
  return CombineFinishingMasks(staple, position, punch);
}

void ShowFinishingGroup(HWND page, SheetState *sheet, BOOL enable) {
  const bool shown = (sheet->model.flags & kFlagA3Printer) && sheet->model.modelId != 3;
  for (INT id : kGroupControls) {
    HWND control = GetDlgItem(page, id);
    if (!control) continue;
    ShowWindow(control, shown ? SW_SHOW : SW_HIDE);
    EnableWindow(control, enable);
  }
}

// Needs all three: the model flag, an installed finisher (bit 0) and a paper with at least one of
// the capability bits.
BOOL FinishingGroupEnabled(const SheetState *sheet, DWORD capability) {
  return (sheet->model.flags & kFlagA3Printer) && (sheet->devModePrivate->installedOptions & 0x1) &&
         (capability & (kStapleCapability | 0x0F5F0000));
}

int CheckOutputBinChange(HWND page, SheetState *sheet, INT bin, DWORD finishing) {
  // The high word carries the new bin and the low word the kind of change: bin 17 gives 0x110000
  // combined with kChangeOutputBin.
  sheet->ChangeReason = INT(DWORD(bin) << 16 | kChangeOutputBin);
  return RunCheck(page, sheet, bin, finishing);
}

// Makes binding edge and duplex agree with the punched edge. Bit 0x200000 turns edges 18, 19 and
// 20 into 17 and duplex 3 into 2; bit 0x100000 turns 17, 19 and 20 into 18 and duplex 2 into 3.
// One-sided printing stays as it is, and so does everything when neither bit is set.
void ApplyBindingRule(HWND page, SheetState *sheet) {
  DevModePrivate *p = sheet->devModePrivate;
  DEVMODEW &dm = sheet->devMode->pub;
  const SHORT area = p->bindingEdgeUse;
  if (p->finishingWord & 0x200000) {
    if (area == 18 || area == 19 || area == 20) p->bindingEdgeUse = p->bindingEdgeWordNup = 17;
    if (dm.dmDuplex == 3) dm.dmDuplex = 2;
  } else if (p->finishingWord & 0x100000) {
    if (area == 17 || area == 19 || area == 20) p->bindingEdgeUse = p->bindingEdgeWordNup = 18;
    if (dm.dmDuplex == 2) dm.dmDuplex = 3;
  }
  RefillDuplex(page, sheet);
}

void OnOutputBinChange(HWND page, SheetState *sheet) {
  DevModePrivate *p = sheet->devModePrivate;
  const INT bin = INT(SelectedData(page, kOutputBinCombo));
  const DWORD finishing = CombineFinishingSelections(page, sheet);
  // Taken after the combining, so a refusal goes back to the indexes just read from the combos,
  // not to earlier ones.
  const FinisherState saved = Save(p);
  if (CheckOutputBinChange(page, sheet, bin, finishing) == 1) {
    const DWORD capability = PaperCapability(sheet);
    FillStapleCombo(page, sheet, capability);
    RefillPositionAndPunch(page, sheet, capability);
    p->outputBin = SHORT(bin);
    ShowFinishingGroup(page, sheet, FinishingGroupEnabled(sheet, capability));
    SelectCurrentSettingItem(page, sheet);
  } else {
    Restore(p, saved, true, true);
    // Clearing bit 0x10 turns a bin into its combo index: 17 gives 1 and 18 gives 2, while 0 and 1
    // stay.
    Select(page, kOutputBinCombo, p->outputBin & ~0x10);
  }
  AfterFinisherChange(page, sheet);
}

void OnStapleChange(HWND page, SheetState *sheet) {
  DevModePrivate *p = sheet->devModePrivate;
  // Saved before the combining, which already overwrites the index fields.
  const FinisherState saved = Save(p);
  p->finishingWord = CombineFinishingSelections(page, sheet);
  // Keeps the two suppression bits of the notices used here and clears all others.
  p->noticeSuppression &= kNoFinisherNotice | kNoFinishingNotice;
  INT index = 0;
  SelectedData(page, kStapleCombo, &index);
  sheet->ChangeReason = INT(DWORD(index) << 16 | kChangeStaple);
  const DWORD capability = PaperCapability(sheet);
  if (RunCheck(page, sheet, p->outputBin, p->finishingWord) == 1) {
    RefillPositionAndPunch(page, sheet, capability);
    SelectCurrentSettingItem(page, sheet);
    FillOutputBinCombo(page, sheet);
    FillStapleCombo(page, sheet, capability);
    FillLayoutCombo(page, sheet);
    const bool portrait = sheet->devMode->pub.dmOrientation == DMORIENT_PORTRAIT;
    CheckDlgButton(page, kPortraitRadio, portrait ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(page, kLandscapeRadio, portrait ? BST_UNCHECKED : BST_CHECKED);
    // Comes after the refills because FillPunchCombo may clear the edge bits this rule reads.
    ApplyBindingRule(page, sheet);
    ShowFinisherNotice(page, sheet);
    // Bit 0 is set exactly when a staple is selected, as CombineFinishingMasks builds the word.
    if (!(p->noticeSuppression & kNoFinishingNotice) && (p->finishingWord & 1))
      RunNotice(page, sheet, kFinishingNoticeTemplate, FinishingNoticeDlgProc);
  } else {
    Restore(p, saved, true, true);
    RefillPositionAndPunch(page, sheet, capability);
    FillStapleCombo(page, sheet, capability);
  }
  AfterFinisherChange(page, sheet);
}

void OnPositionChange(HWND page, SheetState *sheet) {
  DevModePrivate *p = sheet->devModePrivate;
  const FinisherState saved = Save(p);
  p->finishingWord = CombineFinishingSelections(page, sheet);
  // A position change is checked under the same reason as a punch change.
  sheet->ChangeReason = kChangePunch;
  const DWORD capability = PaperCapability(sheet);
  if (p->finishingPosition == kSaddlePosition) {
    // Choosing the saddle position brings its staple and bin along. 0x1001 is what staple mask
    // 0x1701 leaves at position 0x1000, and 2 is that mask's index.
    if (saved.staple != 2 && p->pageLayoutMode != 1) {
      p->finishingWord = 0x1001;
      p->staplePosition = 2;
      FillStapleCombo(page, sheet, capability);
      p->outputBin = 18;
      FillOutputBinCombo(page, sheet);
    }
    // Saddle and punching exclude each other. The word is rebuilt from the combos, so the staple
    // combo must already be refilled at this point.
    if (saved.punch != 0 || (p->finishingWord & kPunchBits)) {
      Select(page, kPunchCombo, 0);
      p->finishingWord = CombineFinishingSelections(page, sheet);
    }
    // The saddle position goes with one page per sheet, so the N-up fields are reset together with
    // the layout mode.
    if (p->pagesPerSheet != 1) {
      Select(page, kLayoutCombo, 0);
      p->pagesPerSheet = p->nupGridSecond = p->nupGridFirst = 1;
      p->nupChoice = 0;
      p->pageLayoutMode = 0;
    }
    if (p->pageLayoutMode == 2) {
      Select(page, kLayoutCombo, 0);
      p->pageLayoutMode = 0;
    }
    RefillPositionAndPunch(page, sheet, capability);
  }
  if (RunCheck(page, sheet, p->outputBin, p->finishingWord) == 1) {
    RefillPositionAndPunch(page, sheet, capability);
    // Filled again because its restriction depends on finishingPosition.
    FillStapleCombo(page, sheet, capability);
    SelectCurrentSettingItem(page, sheet);
    ApplyBindingRule(page, sheet);
    ShowFinisherNotice(page, sheet);
  } else {
    Restore(p, saved, true, false);
    RefillPositionAndPunch(page, sheet, capability);
    FillStapleCombo(page, sheet, capability);
  }
  AfterFinisherChange(page, sheet);
  SetFocus(GetDlgItem(page, kPositionCombo));
}

void OnPunchChange(HWND page, SheetState *sheet) {
  DevModePrivate *p = sheet->devModePrivate;
  const FinisherState saved = Save(p);
  p->finishingWord = CombineFinishingSelections(page, sheet);
  sheet->ChangeReason = kChangePunch;
  // Here the punch wins over the saddle: the position moves to index 3 or 0, and the old staple
  // position bits are cleared while bit 0 and the punch bits stay.
  if (p->finishingPosition == kSaddlePosition && (p->finishingWord & kPunchBits)) {
    p->finishingWord &= ~DWORD(0x17F0);
    const INT paper = PaperId(sheet);
    const bool idOne = IsIdOneShortMenu(&sheet->model);
    const bool portrait = Portrait(sheet);
    bool third;
    // The choice matches the filter in FillPositionCombo, so the new position is one that combo
    // offers. Paper 9 with IsIdOneShortMenu, for example, takes index 3 if Portrait and 0 if not.
    if ((paper == 9 || paper == 1) && !idOne) third = true;
    else if (paper == 9 || paper == 1 || paper == 13) third = portrait;
    else third = !portrait;
    p->finishingWord |= third ? 0x400 : 0x100;
    p->finishingPosition = third ? 3 : 0;
  }
  const DWORD capability = PaperCapability(sheet);
  RefillPositionAndPunch(page, sheet, capability);
  // Rebuilt after the refill so that the word gets the new position's edge bit: staple 0x1701,
  // punch 0x10000 and index 3 give 0x210401.
  p->finishingWord = CombineFinishingSelections(page, sheet);
  if (RunCheck(page, sheet, p->outputBin, p->finishingWord) == 1) {
    RefillDuplex(page, sheet);
    SelectCurrentSettingItem(page, sheet);
  } else {
    Restore(p, saved, false, true);
  }
  // Runs after acceptance and refusal alike, so the combos follow whatever the DEVMODE now holds.
  RefillPositionAndPunch(page, sheet, capability);
  FillOutputBinCombo(page, sheet);
  FillStapleCombo(page, sheet, capability);
  AfterFinisherChange(page, sheet);
  SetFocus(GetDlgItem(page, kPunchCombo));
}

} // namespace qxpt

// The page layout dialog: the N-up grid, its order and frame; booklet
// signature, direction and binding; poster size, tiling, registration marks
// and overlap; the binding margin. Every change goes into the working
// DEVMODE at once; Cancel puts back the layout block and the binding words.
#include "page_layout_dialog.h"
#include <cstring>
#include <initializer_list>
#include "lang_modules.h"
#include "layout_preview.h"
#include "number_text.h"
#include "page_framework.h"
#include "printer_queries.h"
#include "restore_defaults.h"
#include "setting_sets.h"
#include "setup_lists.h"

namespace qxpt {
namespace {

constexpr INT kDefaultButton = 21, kHelpButton = 50;
// Two labels share caption 5300; ShowLayoutGroups shows the second in poster mode and the first
// otherwise.
constexpr INT kLabelNormal = 120, kLabelPoster = 2742;
constexpr INT kBindingMarginUnit = 752, kOverlapUnit = 768;
constexpr INT kRightToLeftCheck = 745, kOption0Check = 2746, kOption4Check = 2747, kNoReduceCheck = 2682;
// The first is the typing limit set on the length edits, the second the size of the buffers that
// remember their text, terminator included.
constexpr int kLengthChars = 10, kRememberChars = 21;
// Both limits are in 0.1 mm, the unit the DEVMODE stores: 300 is 30.0 mm and 200 is 20.0 mm,
// whatever unit the dialog shows.
constexpr INT kMaxBindingMargin = 300, kMaxOverlap = 200;
constexpr UINT kIdsBindingMargin = 4302, kIdsOverlap = 4316;

// Control ids come first in each pair. The table ends with -1, unlike kHelp, which ends with 0, so
// a new row must go before that entry.
const CaptionPair kCaptions[] = {
    {710, 5316},  {120, 5300},  {2742, 5300}, {720, 5301},  {722, 2312},  {724, 5500},  {725, 5501},
    {726, 5502},  {2744, 5302}, {741, 5303},  {745, 5304},  {2747, 5305}, {2746, 5306}, {744, 5314},
    {760, 10500}, {762, 10505}, {763, 10506}, {764, 10507}, {765, 10508}, {250, 5308},  {729, 5309},
    {746, 5309},  {251, 2515},  {240, 5310},  {243, 5311},  {241, 5312},  {130, 4222},  {2748, 5313},
    {140, 9601},  {142, 9602},  {143, 9603},  {21, 2208},   {20, 2207},   {50, 2209},   {2, 2211},
    {1, 2210},    {-1, 0}};

// The second number is a help context. 5660, 5680 and 5690 are also the ones the Help button opens
// for N-up, booklet and poster.
const HelpPair kHelp[] = {
    {120, 5540},  {2742, 5540}, {121, 5540},  {710, 5080},  {720, 5660},  {721, 5660},  {722, 5660},
    {723, 5660},  {724, 5660},  {725, 5660},  {726, 5660},  {727, 5660},  {728, 5660},  {2744, 5680},
    {2745, 5680}, {741, 5680},  {742, 5680},  {745, 5680},  {744, 5680},  {746, 5680},  {743, 5680},
    {760, 5690},  {761, 5690},  {762, 5690},  {763, 5690},  {764, 5690},  {765, 5690},  {767, 5690},
    {768, 5690},  {729, 5670},  {730, 5670},  {750, 5670},  {751, 5670},  {752, 5670},  {250, 5160},
    {251, 5160},  {252, 5160},  {253, 5160},  {240, 5180},  {241, 5180},  {242, 5180},  {243, 5190},
    {245, 5190},  {130, 5090},  {131, 5090},  {132, 5090},  {30, 5110},   {20, 5020},   {50, 5640},
    {140, 5100},  {141, 5100},  {142, 5100},  {143, 5100},  {0, 0}};

// Control groups, ended by 0.
const INT kNupGroup[] = {2743, 720, 721, 722, 723, 729, 730, 724, 725, 726, 727, 728, 0};
const INT kBookletGroup[] = {740, 2744, 2745, 741, 742, 743, 744, 745, 746, 2746, 2747, 0};
const INT kPosterGroup[] = {760, 761, 762, 763, 764, 765, 766, 767, 768, 0};
// Shared by N-up and booklet mode, and hidden only for poster.
const INT kBindingGroup[] = {250, 251, 252, 253, 750, 751, 752, 0};
// A subset of kNupGroup, switched a second time by ShowNupOrder because an order makes no sense
// with one page per sheet.
const INT kOrderControls[] = {724, 725, 726, 727, 728, 0};

// N-up choices: pages, then the grid's first and second dimension.
struct NupChoice {
  INT pages, first, second;
};
// Indexed by nupChoice, so the row order is part of the stored format. Choice 3, for example,
// gives 6 pages in a grid of 2 and 3; the two dimensions multiplied give the page count in each
// row.
constexpr NupChoice kNupChoices[7] = {{1, 1, 1}, {2, 1, 2}, {4, 2, 2}, {6, 2, 3}, {8, 2, 4}, {9, 3, 3}, {16, 4, 4}};

// The row count 2 is written out at both InitSpinRows and StepSpinRow, so a new row has to be
// counted there too.
const SpinRow kSpins[] = {{kBindingMarginSpin, kBindingMarginEdit, 0, kMaxBindingMargin, FALSE, TRUE},
                          {kOverlapSpin, kOverlapEdit, 0, kMaxOverlap, FALSE, TRUE}};

// Process-wide state of the dialog, used on the property sheet's thread only.
struct PageLayoutStatics {
  // The last text seen in each length edit. OnLengthEdit compares against it to tell a real edit
  // from a notification that brings nothing new.
  WCHAR marginText[kRememberChars];
  WCHAR overlapText[kRememberChars];
  const INT *portraitOrders;   // the order tables last filled
  const INT *landscapeOrders;
  // ChooseColorW reads and writes this array, so it lives here to keep the user's custom colours
  // from one opening of the colour dialog to the next.
  COLORREF customColors[16];
  bool filling;                // the dialog itself is writing the edits
};
PageLayoutStatics g_layout;

// Order values are single bits, drawn by DrawNupOrderItem as 1 for Z, 2 for N, 4 for mirrored Z
// and 8 for mirrored N. With two pages only the direction is left, hence the shorter lists.
const INT kTwoPagePortrait[] = {1, 4}, kTwoPageLandscape[] = {2}, kFourOrders[] = {1, 2, 4, 8};

// Mode 1 is booklet and 2 is poster; any other value is handled as the normal N-up layout.
bool IsBooklet(const DevModePrivate *p) { return p->pageLayoutMode == 1; }
bool IsPoster(const DevModePrivate *p) { return p->pageLayoutMode == 2; }
bool IsTwoUp(const DevModePrivate *p) { return p->nupChoice == 1; }

// Hidden controls are disabled as well, because a control that is only hidden can still answer its
// keyboard mnemonic. Showing a group enables all of its controls, so callers must apply finer
// enabling rules after this call.
void ShowGroup(HWND dialog, const INT *controls, bool on) {
  for (const INT *c = controls; *c; ++c) {
    HWND h = GetDlgItem(dialog, *c);
    if (!h) continue;
    ShowWindow(h, on ? SW_SHOW : SW_HIDE);
    EnableWindow(h, on);
  }
}

void Enable(HWND dialog, INT control, bool on) {
  if (HWND h = GetDlgItem(dialog, control)) EnableWindow(h, on);
}

// Bit 0x10 of the edge word says that binding is on; the low four bits hold the edge and may stay
// set while binding is off. Booklets have a word of their own.
bool BindingOn(const DevModePrivate *p) {
  return ((IsBooklet(p) ? p->bindingEdgeWordBooklets : p->bindingEdgeWordNup) & 0x10) != 0;
}

void EnableBindingMargin(HWND dialog, bool on) {
  for (INT c : {kBindingMarginEdit, kBindingMarginSpin, kBindingMarginUnit}) Enable(dialog, c, on);
}

// Bit 8 of posterFlags is the overlap switch that kOverlapCheck toggles.
void EnableOverlapWidth(HWND dialog, const DevModePrivate *p) {
  const bool on = (p->posterFlags & 8) != 0;
  for (INT c : {kOverlapEdit, kOverlapSpin, kOverlapUnit}) Enable(dialog, c, on);
}

// ---- lengths ----

bool Inches(const SheetState *sheet) { return sheet->measure == 1; }

// Takes a value in 0.1 mm and writes it with its unit label, then records the same text as
// remembered so that a later focus change is not taken for an edit.
void ShowLength(HWND dialog, const SheetState *sheet, INT edit, INT unit, INT value) {
  WCHAR text[16];
  // Inches are shown in hundredths, and adding 1270, half the divisor, rounds to the nearest. For
  // 250 (25.0 mm) this gives 251270 / 2540 = 98, shown as 0.98.
  if (Inches(sheet)) FixedToText(text, (value * 1000 + 1270) / 2540, 2);
  else FixedToText(text, value, 1);
  // Setting the text makes the edit send EN_UPDATE before the call returns. The flag lets
  // OnLengthEdit ignore it; otherwise filling the dialog would count as a change by the user.
  g_layout.filling = true;
  SetDlgItemTextW(dialog, edit, text);
  SetDlgItemTextW(dialog, unit, Inches(sheet) ? TEXT("inch") : TEXT("mm"));
  g_layout.filling = false;
  CopyText(edit == kBindingMarginEdit ? g_layout.marginText : g_layout.overlapText, kRememberChars, text);
  SendDlgItemMessageW(dialog, edit, EM_LIMITTEXT, kLengthChars, 0);
}

// A length text in 0.1 mm; false when it is not a number (digits and at
// most one point). Values too large for the field read as INT32 maximum.
bool ParseLength(const SheetState *sheet, LPCWSTR text, INT *value) {
  // Counts the characters before the point, which is enough to spot a number too large to convert.
  INT digits = 0;
  for (const WCHAR *c = text; *c && *c != '.'; ++c) ++digits;
  INT shown = 0;
  if (TextToFixed(text, Inches(sheet) ? 2 : 1, &shown) != 0) return false;
  // Seven or more characters before the point become the maximum, which fails the range check in
  // Accept and is clamped in OnLengthEdit. Below that, hundredths of an inch are converted in 64
  // bits, since 99999999 * 2540 would not fit in 32. A text of 1.18 gives (118 * 2540 + 500) /
  // 1000 = 300.
  if (digits > 6) {
    *value = 0x7FFFFFFF;
    return true;
  }
  *value = Inches(sheet) ? INT((LONGLONG(shown) * 2540 + 500) / 1000) : shown;
  return true;
}

bool ReadLength(HWND dialog, const SheetState *sheet, INT edit, INT *value) {
  WCHAR text[kLengthChars + 2];
  // The count includes the terminator, so the full ten characters the edit accepts are read.
  GetDlgItemTextW(dialog, edit, text, kLengthChars + 1);
  return ParseLength(sheet, text, value);
}

// Writes the margin twice: to the word in use and to the one kept for the current mode, where
// poster shares the N-up word. Both callers limit the value to 0 to 300 first, so the cast to
// SHORT loses nothing.
void StoreBindingMargin(DevModePrivate *p, INT value) {
  p->bindingWidthUse = SHORT(value);
  if (IsBooklet(p)) p->bindingWidthBooklets = SHORT(value);
  else p->bindingWidthNupNormal = SHORT(value);
}

// EN_SETFOCUS, EN_KILLFOCUS and EN_UPDATE of the two length edits.
void OnLengthEdit(HWND dialog, SheetState *sheet, INT edit, INT code) {
  // Detaches the input method from the edit, so digits and the point arrive as plain characters
  // without a composition window.
  ImmAssociateContext(GetDlgItem(dialog, edit), nullptr);
  LPWSTR remembered = edit == kBindingMarginEdit ? g_layout.marginText : g_layout.overlapText;
  WCHAR text[kRememberChars] = {};
  GetDlgItemTextW(dialog, edit, text, kRememberChars);
  // Gaining focus only refreshes the remembered text, giving later notifications something to
  // compare with.
  if (code == EN_SETFOCUS) {
    CopyText(remembered, kRememberChars, text);
    return;
  }
  if ((code != EN_KILLFOCUS && code != EN_UPDATE) || g_layout.filling) return;
  // Leaving the field normally brings the same text as the last EN_UPDATE, and stops here instead
  // of marking the sheet changed again.
  if (lstrcmpW(text, remembered) == 0) return;
  // Remembered before parsing, so a text that is not a number is also looked at just once.
  CopyText(remembered, kRememberChars, text);
  INT value = 0;
  if (!ParseLength(sheet, text, &value)) return;  // refused at OK, never stored in part
  DevModePrivate *p = sheet->devModePrivate;
  const bool margin = edit == kBindingMarginEdit;
  const INT stored = margin ? p->bindingWidthUse : p->overlapWidth;
  const INT limit = margin ? kMaxBindingMargin : kMaxOverlap;
  // Only the stored value is clamped; the text stays as typed. Typing 45.0 mm as margin stores
  // 300, but Accept later reads 450 from the edit and refuses it.
  if (value > limit) value = limit;
  if (value < 0) value = 0;
  // Compared after clamping, so going from one excessive number to another does not count as a new
  // setting.
  if (value != stored) SelectCurrentSettingItem(dialog, sheet);
  SendMessageW(GetParent(dialog), PSM_CHANGED, reinterpret_cast<WPARAM>(dialog), 0);
  if (margin) StoreBindingMargin(p, value);
  else p->overlapWidth = value;
  UpdateLayoutPreview(dialog, sheet);
}

// ---- combos ----

// Selects the item whose data is value, else the first.
void SelectValueOrFirst(HWND dialog, INT control, INT value) {
  HWND combo = GetDlgItem(dialog, control);
  if (combo && !SelectComboData(combo, value)) SendMessageW(combo, CB_SETCURSEL, 0, 0);
}

// Returns -1 when nothing is selected; the callers in OnCommand leave the DEVMODE alone on a
// negative result.
INT SelectedData(HWND dialog, INT control) {
  HWND combo = GetDlgItem(dialog, control);
  const LRESULT item = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  return item < 0 ? -1 : INT(SendMessageW(combo, CB_GETITEMDATA, WPARAM(item), 0));
}

// nupPageOrder packs two orders: the portrait one in bits 0 to 3 and the landscape one in bits 16
// to 19. This fills both combos from it but does not write it, so an order the shorter two-page
// lists cannot show stays stored until the user picks another.
void FillNupOrderCombos(HWND dialog, SheetState *sheet) {
  const DevModePrivate *p = sheet->devModePrivate;
  const DWORD order = p->nupPageOrder;
  INT portrait, landscape;
  if (IsTwoUp(p)) {
    g_layout.portraitOrders = kTwoPagePortrait;
    g_layout.landscapeOrders = kTwoPageLandscape;
    // Folds the four orders into the two directions two pages can have. Orders 1 and 2 start at
    // the left and become 1; orders 4 and 8 start at the right and become 4.
    portrait = (order & 3) ? 1 : 4;
    landscape = 2;
    FillComboWithValues(dialog, kPortraitOrderCombo, 5600, 5601, kTwoPagePortrait, portrait, sheet->stringModule);
    FillComboWithValues(dialog, kLandscapeOrderCombo, 5700, 5700, kTwoPageLandscape, landscape, sheet->stringModule);
  } else {
    g_layout.portraitOrders = g_layout.landscapeOrders = kFourOrders;
    portrait = INT(order & 0xF);
    landscape = INT((order >> 16) & 0xF);
    FillComboWithValues(dialog, kPortraitOrderCombo, 5600, 5603, kFourOrders, portrait, sheet->stringModule);
    FillComboWithValues(dialog, kLandscapeOrderCombo, 5700, 5703, kFourOrders, landscape, sheet->stringModule);
  }
  // An order that matches no entry, such as 0, falls back to the first one on screen.
  SelectValueOrFirst(dialog, kPortraitOrderCombo, portrait);
  SelectValueOrFirst(dialog, kLandscapeOrderCombo, landscape);
}

// Border style and order controls by the N-up choice.
void ShowNupOrder(HWND dialog, SheetState *sheet) {
  const DevModePrivate *p = sheet->devModePrivate;
  const bool several = p->nupChoice != 0;
  Enable(dialog, 722, several);
  Enable(dialog, kBorderCombo, several);
  // Filled before the controls are shown, so the lists already fit the new choice.
  if (several) FillNupOrderCombos(dialog, sheet);
  ShowGroup(dialog, kOrderControls, several);
  // Two pages in landscape have a single order, so its combo and label are visible but disabled.
  // This has to follow ShowGroup, which has just enabled them.
  if (several && IsTwoUp(p)) {
    Enable(dialog, 726, false);
    Enable(dialog, kLandscapeOrderCombo, false);
  }
}

// Switches whole groups first and then narrows what is enabled from the flags. The order matters
// because ShowGroup enables everything it shows.
void ShowLayoutGroups(HWND dialog, SheetState *sheet) {
  const DevModePrivate *p = sheet->devModePrivate;
  const bool booklet = IsBooklet(p), poster = IsPoster(p), normal = !booklet && !poster;
  ShowGroup(dialog, kNupGroup, normal);
  ShowGroup(dialog, kBookletGroup, booklet);
  ShowGroup(dialog, kPosterGroup, poster);
  ShowGroup(dialog, kBindingGroup, !poster);
  if (HWND h = GetDlgItem(dialog, kLabelNormal)) ShowWindow(h, poster ? SW_HIDE : SW_SHOW);
  if (HWND h = GetDlgItem(dialog, kLabelPoster)) ShowWindow(h, poster ? SW_SHOW : SW_HIDE);
  if (normal) ShowNupOrder(dialog, sheet);
  if (poster) {
    Enable(dialog, kCustomTilingButton, p->posterEnlargement == 3);
    Enable(dialog, kRegistColorButton, (p->posterFlags & 4) != 0);
    EnableOverlapWidth(dialog, p);
  }
  if (!poster) EnableBindingMargin(dialog, BindingOn(p));
}

// Fills the binding combo, selects the entry for the current setting and returns its position,
// which InitPageLayoutDialog uses to decide whether binding is on.
INT FillBinding(HWND dialog, SheetState *sheet) {
  const INT position = FillBindingCombo(dialog, sheet);
  SendDlgItemMessageW(dialog, kBindingCombo, CB_SETCURSEL, WPARAM(position), 0);
  return position;
}

void FillSignatureCombo(HWND dialog, SheetState *sheet) {
  const DevModePrivate *p = sheet->devModePrivate;
  // Bit 0x20 of the booklet flags picks one of two sets of five texts, so the list must be
  // refilled whenever that bit changes.
  const UINT first = (p->bookletNupFlags & 0x20) ? 4905 : 4900;
  // Values outside 1 to 4 select entry 0. That includes -1, which OnCommand stores when the user
  // picks entry 0.
  const INT item = p->bookletSignature < 1 || p->bookletSignature > 4 ? 0 : p->bookletSignature;
  const INT position = FillComboWithStrings(dialog, sheet, kSignatureCombo, 5, first, item);
  SendDlgItemMessageW(dialog, kSignatureCombo, CB_SETCURSEL, WPARAM(position), 0);
}

void SetTitle(HWND dialog, const SheetState *sheet) {
  const DevModePrivate *p = sheet->devModePrivate;
  WCHAR title[256];
  LoadLangString(sheet->stringModule, IsBooklet(p) ? 4601 : IsPoster(p) ? 4602 : 4600, title, 256);
  SetWindowTextW(dialog, title);
}

// True when the printer's attributes say jobs go straight to the device or are raw only. A failed
// query counts as not direct. The info block belongs to the caller, hence GlobalFree.
bool PrintsDirect(const SheetState *sheet) {
  PRINTER_INFO_2W *info = GetPrinterInfo2(sheet->printer);
  if (!info) return false;
  const bool direct = (info->Attributes & (PRINTER_ATTRIBUTE_DIRECT | PRINTER_ATTRIBUTE_RAW_ONLY)) != 0;
  GlobalFree(info);
  return direct;
}

// Brings every control in line with the working DEVMODE; runs when the dialog opens and again
// after the Default button. It also writes to the DEVMODE: the driver name, the mode and the
// binding words in use.
void InitPageLayoutDialog(HWND dialog, SheetState *sheet) {
  DevModePrivate *p = sheet->devModePrivate;
  FillSettingSetCombo(dialog, sheet);
  if (HWND combo = GetDlgItem(dialog, 141)) {
    SendMessageW(combo, CB_SETCURSEL, WPARAM(p->driverSettingChoice), 0);
    WCHAR text[64];
    const LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, WPARAM(p->driverSettingChoice), 0);
    // The length excludes the terminator, so below 64 the text fits the buffer. An error is
    // negative and leaves the stored name as it was.
    if (length >= 0 && length < 64) {
      SendMessageW(combo, CB_GETLBTEXT, WPARAM(p->driverSettingChoice), reinterpret_cast<LPARAM>(text));
      CopyText(p->displayNameChosenDriver, 32, text);
    }
  }
  // Booklet mode is dropped for a direct or raw printer. This must come before the title and the
  // groups, which depend on the mode.
  if (IsBooklet(p) && PrintsDirect(sheet)) p->pageLayoutMode = 0;
  SetTitle(dialog, sheet);
  ShowLayoutGroups(dialog, sheet);

  const bool booklet = IsBooklet(p);
  // The "use" words are working copies of the pair for the current mode, so edge and width are
  // both copied again here.
  p->bindingEdgeUse = booklet ? p->bindingEdgeWordBooklets : p->bindingEdgeWordNup;
  const INT position = FillBinding(dialog, sheet);
  CheckDlgButton(dialog, kBookletBindingCheck, position != 0 ? BST_CHECKED : BST_UNCHECKED);

  p->bindingWidthUse = booklet ? p->bindingWidthBooklets : p->bindingWidthNupNormal;
  ShowLength(dialog, sheet, kBindingMarginEdit, kBindingMarginUnit, p->bindingWidthUse);
  EnableBindingMargin(dialog, !IsPoster(p) && position != 0);
  InitSpinRows(dialog, kSpins, 2);

  // Only the local index is brought into range, as with posterEnlargement further down; the stored
  // value is not corrected.
  const INT nup = p->nupChoice >= 0 && p->nupChoice <= 6 ? p->nupChoice : 0;
  const INT nupPosition = FillComboWithStrings(dialog, sheet, kNupCombo, 7, 5200, nup);
  SendDlgItemMessageW(dialog, kNupCombo, CB_SETCURSEL, WPARAM(nupPosition), 0);
  // Style 0 is drawn as text, 1 to 5 as line patterns. OnCommand stores the position in the list,
  // so these values must stay equal to their positions.
  static const INT kBorders[] = {0, 1, 2, 3, 4, 5};
  FillComboWithValues(dialog, kBorderCombo, 1100, 1105, kBorders, p->pageBorderKind, sheet->stringModule);
  FillNupOrderCombos(dialog, sheet);
  ShowLayoutGroups(dialog, sheet);

  FillSignatureCombo(dialog, sheet);
  CheckDlgButton(dialog, kRightToLeftCheck, (p->bookletNupFlags & 2) ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog, kOption0Check, (p->bookletNupFlags & 1) ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog, kOption4Check, (p->bookletNupFlags & 0x10) ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog, kTwoUpCheck, (p->bookletNupFlags & 0x20) ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog, kNoReduceCheck, p->rendererScaling ? BST_CHECKED : BST_UNCHECKED);

  const INT poster = p->posterEnlargement >= 0 && p->posterEnlargement <= 3 ? p->posterEnlargement : 0;
  const INT posterPosition = FillComboWithStrings(dialog, sheet, kPosterCombo, 4, 10501, poster);
  SendDlgItemMessageW(dialog, kPosterCombo, CB_SETCURSEL, WPARAM(posterPosition), 0);
  CheckDlgButton(dialog, kRegistMarksCheck, (p->posterFlags & 4) ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog, kOverlapCheck, (p->posterFlags & 8) ? BST_CHECKED : BST_UNCHECKED);
  if (IsPoster(p)) {
    Enable(dialog, kCustomTilingButton, poster == 3);
    Enable(dialog, kRegistColorButton, (p->posterFlags & 4) != 0);
    EnableOverlapWidth(dialog, p);
  }
  ShowLength(dialog, sheet, kOverlapEdit, kOverlapUnit, p->overlapWidth);

  UpdateLayoutPreview(dialog, sheet);
  UpdatePaperSummary(dialog, sheet);
  UpdateSettingsSummary(dialog, sheet, 7);
}

// The six binding words, +666 to +677.
void SaveBinding(const DevModePrivate *p, WORD *words) { std::memcpy(words, &p->bindingEdgeUse, 12); }
void RestoreBinding(DevModePrivate *p, const WORD *words) { std::memcpy(&p->bindingEdgeUse, words, 12); }
// Checks that the last of the six words starts 10 bytes after the first, so 12 bytes cover exactly
// this run. Adding or moving a member in between breaks the build instead of the copy.
static_assert(offsetof(DevModePrivate, bindingWidthBooklets) - offsetof(DevModePrivate, bindingEdgeUse) == 10);

// For changes that alter the preview picture; Mark is the same without redrawing it.
void Update(HWND dialog, SheetState *sheet) {
  UpdateLayoutPreview(dialog, sheet);
  SelectCurrentSettingItem(dialog, sheet);
  NotifySheetChanged(dialog);
}

void Mark(HWND dialog, SheetState *sheet) {
  SelectCurrentSettingItem(dialog, sheet);
  NotifySheetChanged(dialog);
}

// Flips the bit in the DEVMODE and then sets the check mark from the result, so the flag decides
// and not the button. Returns the new state, which can drive dependent controls.
bool Toggle(HWND dialog, DWORD *flags, DWORD bit, INT check) {
  *flags ^= bit;
  const bool on = (*flags & bit) != 0;
  CheckDlgButton(dialog, check, on ? BST_CHECKED : BST_UNCHECKED);
  return on;
}

// Checks the texts themselves, since OnLengthEdit may have clamped a value or skipped one it could
// not parse. Both edits must pass before either is stored; on failure the dialog stays open with
// the focus on the edit at fault.
bool Accept(HWND dialog, SheetState *sheet) {
  INT margin = 0, overlap = 0;
  if (!ReadLength(dialog, sheet, kBindingMarginEdit, &margin) || margin < 0 || margin > kMaxBindingMargin) {
    ShowRangeError(dialog, sheet, kIdsBindingMargin, kMaxBindingMargin);
    SetFocus(GetDlgItem(dialog, kBindingMarginEdit));
    return false;
  }
  if (!ReadLength(dialog, sheet, kOverlapEdit, &overlap) || overlap < 0 || overlap > kMaxOverlap) {
    ShowRangeError(dialog, sheet, kIdsOverlap, kMaxOverlap);
    SetFocus(GetDlgItem(dialog, kOverlapEdit));
    return false;
  }
  StoreBindingMargin(sheet->devModePrivate, margin);
  sheet->devModePrivate->overlapWidth = overlap;
  return true;
}

void OnCommand(HWND dialog, SheetState *sheet, INT id, INT code) {
  DevModePrivate *p = sheet->devModePrivate;
  const bool combo = id == kNupCombo || id == kBorderCombo || id == kPortraitOrderCombo ||
                     id == kLandscapeOrderCombo || id == kBindingCombo || id == kSignatureCombo || id == kPosterCombo;
  // Combos also report focus changes, dropping down and closing; only a new selection may change
  // the DEVMODE.
  if (combo && code != CBN_SELCHANGE) return;
  switch (id) {
  case IDOK:
    if (Accept(dialog, sheet)) EndDialog(dialog, IDOK);
    return;
  case IDCANCEL:
    // Changes are made directly in the working DEVMODE, so cancelling means copying back the
    // leading block and then the binding words, both saved when the dialog opened.
    std::memcpy(p, sheet->DialogBackup, sizeof sheet->DialogBackup);
    RestoreBinding(p, sheet->BindingBackup);
    EndDialog(dialog, IDCANCEL);
    return;
  case kDefaultButton:
    RestoreDefaults(sheet);
    // The controls are rebuilt from the new values, but the backups are not taken again, so Cancel
    // still returns to the values from the opening.
    InitPageLayoutDialog(dialog, sheet);
    NotifySheetChanged(dialog);
    return;
  case kHelpButton:
    HtmlHelpW(dialog, GetDriverHelpFile(sheet->printer), HH_HELP_CONTEXT,
              IsBooklet(p) ? 5680 : IsPoster(p) ? 5690 : 5660);
    return;
  case kNupCombo: {
    const INT choice = SelectedData(dialog, kNupCombo);
    // The choice indexes kNupChoices, which has seven rows.
    if (choice < 0 || choice > 6) return;
    p->nupChoice = choice;
    // Page count and grid are derived from the choice and must be written together with it.
    p->pagesPerSheet = kNupChoices[choice].pages;
    p->nupGridFirst = kNupChoices[choice].first;
    p->nupGridSecond = kNupChoices[choice].second;
    ShowNupOrder(dialog, sheet);
    FillBinding(dialog, sheet);
    Update(dialog, sheet);
    return;
  }
  case kBorderCombo: {
    const LRESULT item = SendDlgItemMessageW(dialog, kBorderCombo, CB_GETCURSEL, 0, 0);
    if (item < 0) return;
    // Stores the position of the entry, not its item data as the other combos do.
    p->pageBorderKind = INT(item);
    Mark(dialog, sheet);
    return;
  }
  case kPortraitOrderCombo: {
    const INT value = SelectedData(dialog, kPortraitOrderCombo);
    if (value < 0) return;
    // Replaces the portrait order and keeps the landscape one: 0x20001 with 4 picked becomes
    // 0x20004.
    p->nupPageOrder = (p->nupPageOrder & 0xF0000) | DWORD(value & 0xFFFF);
    Update(dialog, sheet);
    return;
  }
  case kLandscapeOrderCombo: {
    const INT value = SelectedData(dialog, kLandscapeOrderCombo);
    if (value < 0) return;
    // The reverse case: the portrait bits stay and the value moves up 16 bits, so 0x20001 with 8
    // picked becomes 0x80001.
    p->nupPageOrder = (p->nupPageOrder & 0xF) | DWORD(value) << 16;
    Update(dialog, sheet);
    return;
  }
  case kBindingCombo: {
    const INT item = SelectedData(dialog, kBindingCombo);
    if (item < 0) return;
    // The edge survives switching binding off. From 0x12, entry 0 leaves 0x02 and entry 5 then
    // turns binding back on with the same edge, 0x12. The other entries are themselves the new
    // edge, so 4 gives 0x14.
    const WORD edge = WORD(p->bindingEdgeWordNup) & 0xF;
    if (item == 0) p->bindingEdgeWordNup = SHORT(edge);
    else if (item == 5) p->bindingEdgeWordNup = SHORT(edge | 0x10);
    else p->bindingEdgeWordNup = SHORT(item | 0x10);
    EnableBindingMargin(dialog, item != 0);
    p->bindingEdgeUse = p->bindingEdgeWordNup;
    Update(dialog, sheet);
    return;
  }
  case kSignatureCombo: {
    const INT item = SelectedData(dialog, kSignatureCombo);
    if (item < 0) return;
    p->bookletSignature = item == 0 ? -1 : item;
    Update(dialog, sheet);
    return;
  }
  case kTwoUpCheck:
    Toggle(dialog, &p->bookletNupFlags, 0x20, kTwoUpCheck);
    // The toggled bit selects the set of signature texts, so the list is rebuilt after the toggle.
    FillSignatureCombo(dialog, sheet);
    Update(dialog, sheet);
    return;
  case kRightToLeftCheck:
    Toggle(dialog, &p->bookletNupFlags, 2, kRightToLeftCheck);
    Update(dialog, sheet);
    return;
  case kBookletBindingCheck: {
    // Reads the button instead of flipping a flag, so this check box has to change its own mark
    // when clicked.
    const bool on = IsDlgButtonChecked(dialog, kBookletBindingCheck) == BST_CHECKED;
    // 16 is the binding bit 0x10 with no edge bits, the one BindingOn tests.
    p->bindingEdgeWordBooklets = on ? 16 : 0;
    EnableBindingMargin(dialog, on);
    p->bindingEdgeUse = p->bindingEdgeWordBooklets;
    Update(dialog, sheet);
    return;
  }
  case kBindingMarginEdit:
  case kOverlapEdit:
    OnLengthEdit(dialog, sheet, id, code);
    return;
  case kPosterCombo: {
    const INT item = SelectedData(dialog, kPosterCombo);
    if (item < 0) return;
    p->posterEnlargement = item;
    // The sheet count follows from the size: entries 0, 1 and 2 give 2, 4 and 9 sheets. Entry 3,
    // custom tiling, stores -1 and enables the button for its dialog.
    p->posterSheetCount = item == 1 ? 4 : item == 2 ? 9 : item == 3 ? -1 : 2;
    Enable(dialog, kCustomTilingButton, item == 3);
    Update(dialog, sheet);
    return;
  }
  case kCustomTilingButton:
    if (LangDialogBox(sheet->ownModule, sheet->dialogModule, kCustomTilingTemplate, dialog, CustomTilingDlgProc,
                      reinterpret_cast<LPARAM>(sheet)) == IDOK)
      Update(dialog, sheet);
    return;
  case kRegistMarksCheck:
    // Toggle runs first and its result, the new state of the marks, enables or disables the colour
    // button.
    Enable(dialog, kRegistColorButton, Toggle(dialog, &p->posterFlags, 4, kRegistMarksCheck));
    Update(dialog, sheet);
    return;
  case kRegistColorButton: {
    CHOOSECOLORW cc{};
    cc.lStructSize = sizeof cc;
    cc.hwndOwner = dialog;
    cc.rgbResult = p->registrationColour;
    cc.lpCustColors = g_layout.customColors;
    // CC_RGBINIT makes the dialog start from the stored colour in rgbResult.
    cc.Flags = CC_RGBINIT | CC_FULLOPEN;
    if (ChooseColorW(&cc)) {
      p->registrationColour = cc.rgbResult;
      Mark(dialog, sheet);
    }
    return;
  }
  case kOverlapCheck:
    Toggle(dialog, &p->posterFlags, 8, kOverlapCheck);
    EnableOverlapWidth(dialog, p);
    Update(dialog, sheet);
    return;
  case kNoReduceCheck:
    p->rendererScaling = p->rendererScaling ? 0 : 1;
    CheckDlgButton(dialog, kNoReduceCheck, p->rendererScaling ? BST_CHECKED : BST_UNCHECKED);
    NotifySheetChanged(dialog);
    return;
  case kOption0Check:
    Toggle(dialog, &p->bookletNupFlags, 1, kOption0Check);
    Mark(dialog, sheet);
    return;
  case kOption4Check:
    Toggle(dialog, &p->bookletNupFlags, 0x10, kOption4Check);
    Mark(dialog, sheet);
    return;
  default:
    return;
  }
}

// ---- owner-drawn items ----

struct ItemColors {
  COLORREF back, fore;
};

// Selection takes precedence over the disabled state for the text colour, so the text always
// matches the highlight background.
ItemColors ColorsOf(const DRAWITEMSTRUCT &d) {
  const bool selected = (d.itemState & ODS_SELECTED) != 0;
  COLORREF fore = GetSysColor(COLOR_WINDOWTEXT);
  if (selected) fore = GetSysColor(COLOR_HIGHLIGHTTEXT);
  else if (d.itemState & ODS_DISABLED) fore = GetSysColor(COLOR_GRAYTEXT);
  return {GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW), fore};
}

void Line(HDC dc, INT x0, INT y0, INT x1, INT y1) {
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
}

void DrawBorderStyleItem(HWND dialog, const DRAWITEMSTRUCT &d, const ItemColors &colors) {
  const INT style = INT(d.itemData);
  const RECT &r = d.rcItem;
  if (style == 0) {
    WCHAR text[64] = {};
    HWND combo = GetDlgItem(dialog, kBorderCombo);
    const LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, 0, 0);
    // The text was cleared beforehand, so an entry that is too long or missing draws nothing.
    if (length >= 0 && length < 64) SendMessageW(combo, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(text));
    SetBkMode(d.hDC, OPAQUE);
    SetBkColor(d.hDC, colors.back);
    SetTextColor(d.hDC, colors.fore);
    TextOutW(d.hDC, r.left + 4, r.top + 2, text, lstrlenW(text));
    return;
  }
  static const INT kPenStyles[] = {PS_SOLID, PS_DASH, PS_DOT, PS_DASHDOT, PS_DASHDOTDOT};
  // Style 1 maps to the first pattern, and the remainder keeps a larger style within the five. The
  // width must stay 1, since CreatePen draws dashed styles only at that width.
  HPEN pen = CreatePen(kPenStyles[(style - 1) % 5], 1, colors.fore);
  HGDIOBJ old = SelectObject(d.hDC, pen);
  // With a transparent background the gaps in a dashed line show the item's fill colour.
  SetBkMode(d.hDC, TRANSPARENT);
  const INT y = (r.top + r.bottom) / 2;
  Line(d.hDC, r.left + 4, y, r.right - 4, y);
  SelectObject(d.hDC, old);
  DeleteObject(pen);
}

INT Sign(INT v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

// An arrow head at (x, y) for a stroke heading (dx, dy): two barbs going
// back along the stroke, turned 45 degrees each way.
void ArrowHead(HDC dc, INT x, INT y, INT dx, INT dy, INT size) {
  const INT bx = -dx, by = -dy;
  Line(dc, x, y, x + Sign(bx - by) * size, y + Sign(by + bx) * size);
  Line(dc, x, y, x + Sign(bx + by) * size, y + Sign(by - bx) * size);
}

// Strokes through the points, the last one ending in an arrow head.
void Glyph(HDC dc, const POINT *points, int count, INT head) {
  MoveToEx(dc, points[0].x, points[0].y, nullptr);
  for (int i = 1; i < count; ++i) LineTo(dc, points[i].x, points[i].y);
  const POINT &a = points[count - 2], &b = points[count - 1];
  ArrowHead(dc, b.x, b.y, Sign(b.x - a.x), Sign(b.y - a.y), head);
}

void DrawNupOrderItem(const SheetState *sheet, INT control, const DRAWITEMSTRUCT &d, const ItemColors &colors) {
  const RECT &r = d.rcItem;
  const INT h = r.bottom - r.top;
  // The glyph keeps 8 pixels from the sides and a quarter of the height from top and bottom; an
  // item 20 high leaves 5 above and 5 below.
  const INT left = r.left + 8, top = r.top + h / 4, right = r.right - 8, bottom = r.bottom - h / 4;
  const INT value = INT(d.itemData);
  HPEN pen = CreatePen(PS_SOLID, 1, colors.fore);
  HGDIOBJ old = SelectObject(d.hDC, pen);
  if (sheet && IsTwoUp(sheet->devModePrivate)) {
    const INT my = (top + bottom) / 2, mx = (left + right) / 2;
    if (control == kPortraitOrderCombo) {
      // Matches the folding in FillNupOrderCombos, where 4 and 8 are the orders that start at the
      // right.
      const bool toLeft = value == 4 || value == 8;
      const POINT line[2] = {{toLeft ? right : left, my}, {toLeft ? left : right, my}};
      Glyph(d.hDC, line, 2, 2);
    } else {
      const POINT line[2] = {{mx, top}, {mx, bottom}};
      Glyph(d.hDC, line, 2, 2);
    }
  } else {
    POINT p[4];
    switch (value) {
    case 2:  // N: down the left, diagonally up, down the right
      p[0] = {left, top}, p[1] = {left, bottom}, p[2] = {right, top}, p[3] = {right, bottom};
      break;
    case 4:  // mirrored Z
      p[0] = {right, top}, p[1] = {left, top}, p[2] = {right, bottom}, p[3] = {left, bottom};
      break;
    case 8:  // mirrored N
      p[0] = {right, top}, p[1] = {right, bottom}, p[2] = {left, top}, p[3] = {left, bottom};
      break;
    default:  // Z: across the top, diagonally back, across the bottom
      p[0] = {left, top}, p[1] = {right, top}, p[2] = {left, bottom}, p[3] = {right, bottom};
      break;
    }
    Glyph(d.hDC, p, 4, 3);
  }
  SelectObject(d.hDC, old);
  DeleteObject(pen);
}

BOOL OnDrawItem(HWND dialog, const SheetState *sheet, const DRAWITEMSTRUCT *d) {
  if (!d || !(d->itemAction & (ODA_DRAWENTIRE | ODA_SELECT | ODA_FOCUS))) return FALSE;
  const INT control = INT(d->CtlID);
  if (control != kBorderCombo && control != kPortraitOrderCombo && control != kLandscapeOrderCombo) return FALSE;
  // The drawing changes colours and the background mode, and the DC belongs to the control, so its
  // state is put back at the end.
  const INT saved = SaveDC(d->hDC);
  const ItemColors colors = ColorsOf(*d);
  HBRUSH back = CreateSolidBrush(colors.back);
  FillRect(d->hDC, &d->rcItem, back);
  DeleteObject(back);
  // An item id of -1 means the combo has no item to draw, so only the background and the focus
  // frame apply.
  if (d->itemID != UINT(-1)) {
    if (control == kBorderCombo) DrawBorderStyleItem(dialog, *d, colors);
    else DrawNupOrderItem(sheet, control, *d, colors);
  }
  if (d->itemState & ODS_FOCUS) DrawFocusRect(d->hDC, &d->rcItem);
  RestoreDC(d->hDC, saved);
  return TRUE;
}

} // namespace

void ShowRangeError(HWND dialog, const SheetState *sheet, UINT nameId, INT limit) {
  WCHAR lowest[16], highest[16];
  if (Inches(sheet)) {
    FixedToText(lowest, 0, 2);
    // The division truncates, so the highest value named is not above the real limit: 300 * 100 /
    // 254 = 118, shown as 1.18, and 200 gives 0.78.
    FixedToText(highest, limit * 100 / 254, 2);
  } else {
    FixedToText(lowest, 0, 1);
    FixedToText(highest, limit, 1);
  }
  ShowRangeError(dialog, sheet->stringModule, nameId, lowest, highest);
}

// Setup stores the sheet with the window, fills the controls and takes the backups; later messages
// fetch the sheet and go to OnCommand, the spin rows, the item drawing or the help. Without a
// sheet they are left to the default handling.
INT_PTR CALLBACK PageLayoutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto *sheet = reinterpret_cast<SheetState *>(lParam);
    // Stored before any control is filled, because filling them already sends WM_COMMAND to this
    // procedure.
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    if (!sheet) return TRUE;
    // The font still belongs to the parent window; only its handle is kept here.
    sheet->dialogFont = reinterpret_cast<HFONT>(SendMessageW(GetParent(dialog), WM_GETFONT, 0, 0));
    InitSubDialog(dialog, sheet, kCaptions);
    InitPageLayoutDialog(dialog, sheet);
    // Taken after the setup, so the backup holds the adjusted values, including a booklet mode
    // that was dropped. Cancel goes back to what the dialog first showed.
    std::memcpy(sheet->DialogBackup, sheet->devModePrivate, sizeof sheet->DialogBackup);
    SaveBinding(sheet->devModePrivate, sheet->BindingBackup);
    return TRUE;
  }
  SheetState *sheet = PageSheet(dialog);
  if (!sheet) return FALSE;
  switch (message) {
  case WM_COMMAND:
    OnCommand(dialog, sheet, LOWORD(wParam), HIWORD(wParam));
    return TRUE;
  case WM_VSCROLL:
    // The position in the high word is cast to SHORT so that it keeps its sign.
    StepSpinRow(dialog, sheet, kSpins, 2, reinterpret_cast<HWND>(lParam), LOWORD(wParam), SHORT(HIWORD(wParam)));
    return TRUE;
  case WM_DRAWITEM:
    return OnDrawItem(dialog, sheet, reinterpret_cast<const DRAWITEMSTRUCT *>(lParam));
  case WM_HELP:
  case WM_CONTEXTMENU:
    return ShowControlHelp(dialog, message, wParam, lParam, kHelp);
  default:
    return FALSE;
  }
}

} // namespace qxpt

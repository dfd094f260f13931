// The page protocol, guarded changes, the model's web link and the small
// helpers that every page and sub-dialog shares.
#include "page_framework.h"
#include "bitmap_control.h"
#include "capfile.h"
#include "constraints.h"
#include "lang_modules.h"
#include "model_data.h"
#include "model_record_queries.h"
#include "number_text.h"
#include "printer_queries.h"

namespace qxpt {
namespace {

// Process-wide state of the pages, used on the property sheet's thread only.
WCHAR g_helpPath[kPathChars + 8];
// Null means not created yet: RefreshModelLink makes it on demand, HandleLinkColor draws with it
// and DestroyLinkFont deletes it.
HFONT g_linkFont = nullptr;
HCURSOR g_linkCursor = nullptr;

constexpr INT kLinkPicture = 60, kLinkText = 70;
constexpr UINT kLinkBitmap = 330;
constexpr INT kSettingSetCombo = 141;

// The link's text and address from the model's capability section; true
// when both are present.
bool ReadModelLink(const SheetState *sheet, LPWSTR name, LPWSTR url) {
  // Both buffers must hold 522 characters, the size handed to ReadCapValue. They are emptied
  // first, so the closing test reads defined text whatever the lookups do.
  name[0] = url[0] = 0;
  LPCWSTR model = sheet->devModePrivate->modelName;
  ReadCapValue(sheet->printer, model, TEXT("TabLinkName"), name, 522);
  ReadCapValue(sheet->printer, model, TEXT("TabURL"), url, 522);
  return name[0] && url[0];
}

// Looks at the address alone. A model with an address but no link name still counts here, although
// ReadModelLink answers false for it.
bool HasModelUrl(const SheetState *sheet) {
  WCHAR name[522], url[522];
  ReadModelLink(sheet, name, url);
  return url[0] != 0;
}

} // namespace

// ---- the page protocol ----

SheetState *PageSheet(HWND dialog) { return reinterpret_cast<SheetState *>(GetWindowLongPtrW(dialog, DWLP_USER)); }

SheetState *InitPage(HWND page, LPARAM lParam, const CaptionPair *captions) {
  const auto *psp = reinterpret_cast<const PROPSHEETPAGEW *>(lParam);
  auto *sheet = psp ? reinterpret_cast<SheetState *>(psp->lParam) : nullptr;
  // Stored even when null, so PageSheet later answers null and handlers such as HandlePageNotify
  // can back out.
  SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<LONG_PTR>(sheet));
  if (!sheet) return nullptr;
  // Kept on the sheet because InitSubDialog takes its font from there; a page therefore has to be
  // initialised before it opens a sub-dialog.
  sheet->dialogFont = reinterpret_cast<HFONT>(SendMessageW(GetParent(page), WM_GETFONT, 0, 0));
  SetDialogFont(page, sheet->dialogFont);
  if (captions) SetControlTexts(page, captions, sheet->stringModule);
  return sheet;
}

void InitSubDialog(HWND dialog, SheetState *sheet, const CaptionPair *captions) {
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(sheet));
  if (!sheet) return;
  SetDialogFont(dialog, sheet->dialogFont);
  if (captions) SetControlTexts(dialog, captions, sheet->stringModule);
}

void SetDialogTitle(HWND dialog, const SheetState *sheet, UINT id, int chars) {
  WCHAR title[256];
  // The limit is clamped to the local buffer, so a larger chars argument cannot overrun title.
  LoadLangString(sheet->stringModule, id, title, chars < 256 ? chars : 256);
  SetWindowTextW(dialog, title);
}

INT_PTR EndSubDialog(HWND dialog, WPARAM wParam, SheetState *sheet, bool (*accept)(HWND, SheetState *)) {
  const int id = LOWORD(wParam);
  if (id != IDOK && id != IDCANCEL) return FALSE;
  // A refused OK still returns TRUE: the command is handled, but EndDialog is skipped and the
  // dialog stays open. Cancel never asks accept.
  if (id == IDOK && sheet && accept && !accept(dialog, sheet)) return TRUE;
  EndDialog(dialog, id);
  return TRUE;
}

INT_PTR HandlePageNotify(HWND page, const NMHDR *header, DWORD helpContext, INT (*validate)(HWND), bool *handled) {
  SheetState *sheet = PageSheet(page);
  *handled = false;
  if (!sheet || !header) return FALSE;
  switch (header->code) {
  case PSN_HELP:
    *handled = true;
    HtmlHelpW(header->hwndFrom, GetDriverHelpFile(sheet->printer), HH_HELP_CONTEXT, helpContext);
    return TRUE;
  case PSN_KILLACTIVE:
    // A refusal leaves before the common ending below, so the page stays active with its link font
    // intact.
    if (INT refuse = validate ? validate(page) : 0) {
      *handled = true;
      // The property sheet reads its answer from DWLP_MSGRESULT, not from the return value; TRUE
      // there keeps the page from losing activation.
      SetWindowLongPtrW(page, DWLP_MSGRESULT, TRUE);
      SetFocus(GetDlgItem(page, refuse));
      return TRUE;
    }
    break;
  case PSN_RESET:
    // Only the applied bit is cleared; the other sheet flags survive a cancel.
    sheet->sheetFlags &= WORD(~kSheetApplied);
    break;
  case PSN_APPLY:
    // A read-only sheet hands nothing back.
    if (sheet->editable) {
      sheet->sheetFlags |= kSheetApplied;
      CommitSession(sheet, 1);
    }
    break;
  default:
    return FALSE;
  }
  *handled = true;
  // Reached by an accepted PSN_KILLACTIVE, a reset and an apply. RefreshModelLink creates the font
  // again when it next runs. PSNRET_NOERROR is 0, which for PSN_KILLACTIVE also means that the
  // page may be left.
  DestroyLinkFont();
  SetWindowLongPtrW(page, DWLP_MSGRESULT, PSNRET_NOERROR);
  return TRUE;
}

BOOL ShowControlHelp(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, const HelpPair *table) {
  SheetState *sheet = PageSheet(dialog);
  INT id = 0;
  // WM_HELP carries the control in the HELPINFO behind lParam, while WM_CONTEXTMENU carries the
  // window handle in wParam.
  if (message == WM_HELP) {
    const auto *info = reinterpret_cast<const HELPINFO *>(lParam);
    id = info ? GetDlgCtrlID(static_cast<HWND>(info->hItemHandle)) : 0;
  } else {
    id = GetDlgCtrlID(reinterpret_cast<HWND>(wParam));
    if (id == kLinkPicture) return TRUE;
  }
  // The buffer has 8 characters beyond kPathChars for the suffix: ">popup" needs 6. HTML Help
  // takes the part after '>' as the name of the window to show the topic in.
  CopyText(g_helpPath, kPathChars, sheet ? GetDriverHelpFile(sheet->printer) : TEXT(""));
  lstrcatW(g_helpPath, TEXT(">popup"));
  for (const HelpPair *p = table; p && p->control != 0; ++p) {
    if (p->control != id) continue;
    HtmlHelpW(GetDesktopWindow(), g_helpPath, HH_HELP_CONTEXT, p->context);
    break;
  }
  return TRUE;
}

// Works in one direction only: on an editable sheet nothing is touched, so controls disabled for
// other reasons stay disabled. Ids without a control are skipped.
void DisableWhenReadOnly(HWND dialog, const SheetState *sheet, const INT *controls) {
  if (!sheet || sheet->editable) return;
  for (const INT *c = controls; c && *c; ++c)
    if (HWND h = GetDlgItem(dialog, *c)) EnableWindow(h, FALSE);
}

// ---- the model's web link ----

void DestroyLinkFont() {
  if (g_linkFont) DeleteObject(g_linkFont);
  // Resetting to null makes repeated calls harmless and tells RefreshModelLink to create a new
  // font.
  g_linkFont = nullptr;
}

void RefreshModelLink(HWND page, SheetState *sheet) {
  g_linkCursor = LoadCursorW(nullptr, IDC_HAND);
  if (!g_linkCursor) g_linkCursor = LoadCursorW(nullptr, IDC_ARROW);
  // An existing font is reused, so refreshing repeatedly does not leak GDI fonts.
  if (!g_linkFont) g_linkFont = CreateLinkFont(page);
  WCHAR name[522], url[522];
  // The text control needs both name and address and is otherwise hidden and disabled. The picture
  // below is shown and enabled either way.
  bool both = ReadModelLink(sheet, name, url);
  if (HWND text = GetDlgItem(page, kLinkText)) {
    SetWindowTextW(text, name);
    ShowWindow(text, both ? SW_SHOW : SW_HIDE);
    EnableWindow(text, both);
  }
  if (HWND picture = GetDlgItem(page, kLinkPicture)) {
    ShowWindow(picture, SW_SHOW);
    EnableWindow(picture, TRUE);
    SendMessageW(picture, BMM_SETLATCH, 1, 0);
    SendMessageW(picture, BMM_SETBITMAP, reinterpret_cast<WPARAM>(sheet->dialogModule), kLinkBitmap);
  }
}

BOOL OpenModelLink(HWND page, SheetState *sheet, INT control) {
  WCHAR name[522], url[522];
  ReadModelLink(sheet, name, url);
  // ShellExecuteW opens whatever its text names, programs and files included, so an address that
  // is not http or https stops here.
  if (!IsWebAddress(url)) return FALSE;
  if (control == kLinkText && !IsWindowEnabled(GetDlgItem(page, kLinkText))) return FALSE;
  if (control != kLinkText && control != kLinkPicture) return FALSE;
  ShellExecuteW(page, nullptr, url, nullptr, nullptr, SW_SHOWNORMAL);
  return TRUE;
}

BOOL HandleLinkCursor(HWND page, SheetState *sheet, HWND over) {
  INT id = GetDlgCtrlID(over);
  // The cheap tests come first: HasModelUrl reads the capability values again, and WM_SETCURSOR
  // arrives with every mouse movement.
  if ((id != kLinkPicture && id != kLinkText) || !sheet || !HasModelUrl(sheet)) return FALSE;
  SetCursor(g_linkCursor);
  // Without this result the default handling would go on and put the window's own cursor back.
  SetWindowLongPtrW(page, DWLP_MSGRESULT, TRUE);
  return TRUE;
}

HBRUSH HandleLinkColor(HWND, HDC dc, HWND control) {
  // Null leaves the control to the dialog's default colours. The brush returned for the link is a
  // stock object, so nobody has to delete it.
  if (GetDlgCtrlID(control) != kLinkText) return nullptr;
  if (g_linkFont) SelectObject(dc, g_linkFont);
  SetTextColor(dc, RGB(0, 0, 255));
  SetBkMode(dc, TRANSPARENT);
  return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
}

// ---- guarded changes ----

int CheckGuardedChange(HWND page, SheetState *sheet, INT kind, INT candidate) {
  // Works on local copies: the candidate replaces one current setting and the whole combination is
  // checked. Nothing is written to the DEVMODE, so the caller stores the value itself after an
  // answer of 1.
  const DEVMODEW &dm = sheet->devMode->pub;
  const DevModePrivate *p = sheet->devModePrivate;
  int paper = dm.dmPaperSize, source = dm.dmDefaultSource, media = p->mediaTypeCode, duplex = dm.dmDuplex;
  int layout = p->pageLayoutMode;
  switch (kind) {
  case kChangePaper: paper = candidate; break;
  case kChangeSource: source = candidate; break;
  case kChangeMedia: media = candidate; break;
  case kChangeDuplex: duplex = candidate; break;
  // For the three layout kinds the kind alone decides the mode; candidate only goes into
  // ChangeReason.
  case kChangeLayout: layout = 1; break;  // booklet
  case kChangePoster: layout = 2; break;
  case kChangeNormalOrNup: layout = 0; break;
  default: break;
  }
  // Looked up after the switch, so that a candidate paper is checked with its own row and not with
  // the current paper's.
  int row = PaperToModelRow(sheet, paper, p->fitToPaperOutput);
  // Kind in the low word, candidate in the high word: kind 2 with candidate 9 gives 0x00090002.
  // Only the low 16 bits of the candidate survive.
  sheet->ChangeReason = INT(DWORD(candidate) << 16 | WORD(kind));
  return CheckConstraints(page, sheet, row, source, media, duplex, p->outputBin, layout, p->installedOptions,
                          p->paperCheckFlags, p->finishingWord);
}

void ShowAndEnable(HWND dialog, INT id, bool on) {
  HWND control = GetDlgItem(dialog, id);
  if (!control) return;
  ShowWindow(control, on ? SW_SHOW : SW_HIDE);
  // Hiding is not enough, since a hidden control that is still enabled can answer its access key.
  EnableWindow(control, on);
}

void EnableItem(HWND dialog, INT id, bool on) {
  if (HWND control = GetDlgItem(dialog, id)) EnableWindow(control, on);
}

bool IsTrackbar(HWND control) {
  WCHAR name[64] = {};
  GetClassNameW(control, name, 64);
  return lstrcmpiW(name, TEXT("msctls_trackbar")) == 0 || lstrcmpiW(name, TEXT("msctls_trackbar32")) == 0;
}

BOOL SelectComboData(HWND combo, LPARAM value) {
  // A missing combo gives 0 and an error gives -1; in both cases the loop is skipped and the
  // answer is FALSE.
  LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    if (SendMessageW(combo, CB_GETITEMDATA, WPARAM(i), 0) != value) continue;
    SendMessageW(combo, CB_SETCURSEL, WPARAM(i), 0);
    return TRUE;
  }
  return FALSE;
}

int GuardComboChange(HWND page, SheetState *sheet, INT combo, INT kind, INT previous, INT *candidate) {
  HWND box = GetDlgItem(page, combo);
  LRESULT item = SendMessageW(box, CB_GETCURSEL, 0, 0);
  // With no item selected there is nothing to check; 0 is returned and candidate keeps its old
  // content.
  if (item < 0) return 0;
  INT value = INT(SendMessageW(box, CB_GETITEMDATA, WPARAM(item), 0));
  if (CheckGuardedChange(page, sheet, kind, value) == 1) {
    *candidate = value;
    return 1;
  }
  // previous is item data, not an index. CB_SETCURSEL sends no CBN_SELCHANGE, so rolling back does
  // not start another check.
  SelectComboData(box, previous);
  return 0;
}

void AfterAcceptedChange(HWND page, SheetState *sheet) {
  if (ShouldSelectCurrentSetting(sheet) == 1) SelectCurrentSettingItem(page, sheet);
  NotifySheetChanged(page);
}

void SelectCurrentSettingItem(HWND dialog, SheetState *sheet) {
  // Set before the combo is looked up, so the choice is recorded on pages without the selector
  // too. From then on ShouldSelectCurrentSetting answers 0.
  sheet->devModePrivate->driverSettingChoice = 1;
  HWND combo = GetDlgItem(dialog, kSettingSetCombo);
  if (!combo) return;
  SendMessageW(combo, CB_SETCURSEL, 1, 0);
  WCHAR text[64];
  LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, 1, 0);
  // CB_GETLBTEXT takes no buffer size, so the length is checked first: at most 63 characters plus
  // the terminator fit. A negative length means that item 1 does not exist.
  if (length < 0 || length >= 64) return;
  SendMessageW(combo, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(text));
  CopyText(sheet->devModePrivate->displayNameChosenDriver, 32, text);
}

int ShouldSelectCurrentSetting(SheetState *sheet) {
  SHORT item = sheet->devModePrivate->driverSettingChoice;
  // Choice 0 always moves to the current-settings item and choice 1 is already there. Any other
  // choice depends on the model's saved defaults, and a model without a cache entry counts as yes.
  if (item == 0) return 1;
  if (item == 1) return 0;
  const ModelCacheEntry *entry = FindModelEntry(sheet->devModePrivate->modelName);
  return !entry || entry->savedDefaults.UDDriverSetting_Pinfof == 1 ? 1 : 0;
}

// ---- helpers ----

INT SetControlTexts(HWND dialog, const CaptionPair *table, HMODULE module) {
  for (const CaptionPair *p = table; p && p->control != -1; ++p) {
    HWND control = GetDlgItem(dialog, p->control);
    if (!control) continue;
    WCHAR text[256];
    LoadLangString(module, UINT(p->stringId), text, 256);
    SetWindowTextW(control, text);
  }
  return -1;
}

BOOL CALLBACK SetFontEnumProc(HWND child, LPARAM font) {
  SendMessageW(child, WM_SETFONT, WPARAM(font), FALSE);
  return TRUE;
}

void SetDialogFont(HWND dialog, HFONT font) {
  SendMessageW(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  // WM_SETFONT on the dialog does not reach its controls, so each child gets it as well. The
  // controls only borrow the font; it must outlive them.
  EnumChildWindows(dialog, SetFontEnumProc, reinterpret_cast<LPARAM>(font));
}

void FillComboWithValues(HWND dialog, INT control, UINT firstId, UINT lastId, const INT *values, INT value,
                         HMODULE module) {
  HWND combo = GetDlgItem(dialog, control);
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  // Without a values table, value is itself the index to select. With one, its position replaces
  // this: values {0, 4, 8} and value 8 select index 2.
  INT position = value;
  for (UINT id = firstId; id <= lastId; ++id) {
    WCHAR text[40];
    LoadLangString(module, id, text, 40);
    LRESULT item = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    if (!values) continue;
    SendMessageW(combo, CB_SETITEMDATA, WPARAM(item), values[id - firstId]);
    // This is the offset in the table, not the index CB_ADDSTRING returned, so the combo has to
    // keep insertion order.
    if (values[id - firstId] == value) position = INT(id - firstId);
  }
  SendMessageW(combo, CB_SETCURSEL, WPARAM(position), 0);
}

INT FillComboWithStrings(HWND dialog, SheetState *sheet, INT control, INT count, UINT firstId, INT position) {
  HWND combo = GetDlgItem(dialog, control);
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  INT found = 0;
  for (INT i = 0; i < count; ++i) {
    WCHAR text[64];
    LoadLangString(sheet->stringModule, firstId + UINT(i), text, 64);
    LRESULT item = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    SendMessageW(combo, CB_SETITEMDATA, WPARAM(item), i);
    // Takes the index the combo really used, which also holds in a sorted combo. The caller makes
    // the selection; 0 is returned when position is outside the count.
    if (i == position) found = INT(item);
  }
  return found;
}

INT IsNupSheetPortrait(const SheetState *sheet) {
  const bool portrait = sheet->devMode->pub.dmOrientation == DMORIENT_PORTRAIT;
  const bool square = sheet->devModePrivate->nupGridSecond == sheet->devModePrivate->nupGridFirst;
  // A grid with unequal sides turns the sheet against the page. Portrait with 2 x 2 gives 1 and
  // with 2 x 1 gives 0; landscape gives 0 and 1.
  return portrait == square ? 1 : 0;
}

void ShowNumberRangeError(HWND owner, HMODULE strings, UINT nameId, INT maximum) {
  WCHAR highest[16];
  FixedToText(highest, maximum, 0);
  ShowRangeError(owner, strings, nameId, TEXT("1"), highest);
}

void ShowRangeError(HWND owner, HMODULE strings, UINT nameId, LPCWSTR minimum, LPCWSTR maximum) {
  WCHAR format[256], name[256] = {}, caption[256], text[768];
  // If the format cannot be loaded, the built-in one is used and name stays empty: a range of 1 to
  // 999 then reads "Number Error", a new line and "1 -- 999".
  if (LoadLangString(strings, 3804, format, 256) == 0) CopyText(format, 256, TEXT("Number Error\n %s%s -- %s"));
  else LoadLangString(strings, nameId, name, 256);
  const LPCWSTR args[3] = {name, minimum, maximum};
  FormatStrings(format, args, 3, text, 768);
  LoadLangString(strings, 3801, caption, 256);
  MessageBoxW(owner, text, caption, MB_ICONWARNING);
}

// fmt with its "%s" fields filled in order from args; any other '%' is
// kept, so a language module's text cannot ask for arguments it lacks.
void FormatStrings(LPCWSTR fmt, const LPCWSTR *args, int count, LPWSTR out, int cch) {
  // cch must be at least 1, because the terminator is always written; longer results are cut to
  // cch - 1 characters.
  int n = 0, next = 0;
  for (const WCHAR *p = fmt; *p && n < cch - 1; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      // Inserted text is copied without being scanned again, so a "%s" inside an argument stays as
      // it is.
      for (const WCHAR *a = next < count ? args[next] : TEXT(""); *a && n < cch - 1; ++a) out[n++] = *a;
      ++next;
      ++p;
      continue;
    }
    out[n++] = *p;
  }
  out[n] = 0;
}

void ApplyLongPaperCollation(SheetState *sheet) {
  DevModePrivate *p = sheet->devModePrivate;
  const DefaultSettings *defaults = FindModelDefaults(p->modelName);
  if (!defaults || defaults->UDSLP_Cut_Disabled != 1 || !IsLongPaper(&sheet->model, sheet->devMode->pub.dmPaperSize))
    return;
  // Bit 0x10 of detailFlags decides which setting counts: the public dmCollate when set, the
  // driver's own collateDriver when clear.
  const bool collated = (p->detailFlags & 0x10) ? sheet->devMode->pub.dmCollate != 0 : p->collateDriver != 0;
  // Only ever sets the flag; with collation on, the earlier value of keptLongPaperCut remains.
  if (!collated) p->keptLongPaperCut = 1;
}

} // namespace qxpt

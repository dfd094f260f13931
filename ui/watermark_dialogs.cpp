// The display operations both watermark dialogs share, and the list dialog.
#include "watermark_dialogs.h"
#include "capfile.h"
#include "lang_modules.h"
#include "model_data.h"
#include "page_framework.h"
#include "printer_queries.h"
#include "restore_defaults.h"
#include "setting_selector.h"
#include "setting_sets.h"
#include "setup_lists.h"
#include "watermark_dialogs_internal.h"
#include "watermark_preview.h"

namespace qxpt {

// ---- state and helpers shared with the edit dialog ----

SheetState *g_watermarkSheet = nullptr;

namespace {

// Refresh in progress: selection changes it causes are not user changes.
bool g_refreshing = false;
// The list dialog's pending-edit flag.
bool g_listPending = false;
// Taken at WM_INITDIALOG for IDCANCEL.
WORD g_openingFirstPage = 0;
// The key of the current record at opening. OnCancel compares it with the key current then, to
// decide whether the opening watermark has to be selected again.
WCHAR g_openingKey[64];

// The last value of each slider, so that an unchanged slider does nothing.
INT g_sliderLast[4];

} // namespace

// Columns: slider, edit, minimum, maximum, signed. The row order (size, angle, x, y) is shared
// with g_sliderLast, SetFieldOfRow and the SetSlider calls in ShowWatermarkRecord, so a row cannot
// move on its own.
const SliderRow kSliderRows[4] = {
    {kWmSizeSlider, kWmSizeEdit, 1, 600, FALSE},
    {kWmAngleSlider, kWmAngleEdit, -180, 180, TRUE},
    {kWmXSlider, kWmXEdit, -1000, 1000, TRUE},
    {kWmYSlider, kWmYEdit, -1000, 1000, TRUE},
};

// Same row order and ranges as kSliderRows. InitWatermarkControls pairs these rows by index with
// its array of values.
const SpinRow kWatermarkSpinRows[4] = {
    {kWmSizeSpin, kWmSizeEdit, 1, 600, FALSE, FALSE},
    {kWmAngleSpin, kWmAngleEdit, -180, 180, TRUE, FALSE},
    {kWmXSpin, kWmXEdit, -1000, 1000, TRUE, FALSE},
    {kWmYSpin, kWmYEdit, -1000, 1000, TRUE, FALSE},
};

// Pairs of control id and string id. The table is handed over without a length, so the {-1, 0}
// pair has to stay last.
const CaptionPair kWatermarkCaptions[] = {
    {1010, 2700},  {914, 2718},    {2716, 2704},  {1012, 2707},  {1015, 2708},  {1019, 2709},  {1018, 2705},
    {1030, 2711},  {1032, 2710},   {1033, 2714},  {1036, 2715},  {2719, 2712},  {913, 2701},   {2715, 2702},
    {915, 2719},   {910, 10406},   {916, 2716},   {140, 9601},   {142, 9602},   {143, 9603},   {21, 2208},
    {20, 2207},    {50, 2209},     {2728, 10400}, {1020, 10401}, {1021, 10402}, {1022, 10403}, {1023, 10404},
    {1024, 10405}, {1040, 12300},  {1041, 12301}, {1042, 12302}, {1043, 12303}, {1044, 12304}, {1, 2210},
    {2, 2211},     {-1, 0}};

// Disables as well as hides, since a hidden but enabled control can still be reached by its
// mnemonic. Showing also enables, so a caller that wants a visible, disabled control must disable
// it afterwards, as ShowWatermarkRecord does for tiled records.
void ShowItem(HWND dialog, INT id, bool on) {
  HWND control = GetDlgItem(dialog, id);
  if (!control) return;
  ShowWindow(control, on ? SW_SHOW : SW_HIDE);
  EnableWindow(control, on);
}

// Returns the button MessageBoxW reports, so a caller passing MB_YESNO compares with IDYES. String
// 3801 is the caption for every text.
INT AskOrWarn(HWND owner, SheetState *sheet, UINT textId, UINT type) {
  WCHAR text[512], caption[128];
  LoadLangString(sheet->stringModule, textId, text, 512);
  LoadLangString(sheet->stringModule, 3801, caption, 128);
  return MessageBoxW(owner, text, caption, type);
}

// The working record that the sliders and the edit dialog change. It is separate from the entries
// in sheet->watermarks: a change here reaches the list through StoreWatermark. Null when there is
// no sheet or no record.
WatermarkRecord *CurrentWatermark(SheetState *sheet) {
  return sheet ? reinterpret_cast<WatermarkRecord *>(sheet->watermarkList.item) : nullptr;
}

// A slider id may belong to a trackbar or to a plain scroll bar, depending on the dialog template.
// The two take different messages, so the window class decides.
bool IsTrackbar(HWND control) {
  WCHAR name[64] = {};
  GetClassNameW(control, name, 64);
  return lstrcmpiW(name, TEXT("msctls_trackbar")) == 0 || lstrcmpiW(name, TEXT("msctls_trackbar32")) == 0;
}

void SetSlider(HWND dialog, int row, INT value) {
  const SliderRow &r = kSliderRows[row];
  // Noted even when the dialog lacks the slider, so that HandleWatermarkScroll compares with the
  // value on show.
  g_sliderLast[row] = value;
  HWND slider = GetDlgItem(dialog, r.slider);
  if (!slider) return;
  if (IsTrackbar(slider)) {
    // The range goes first because a trackbar forces its position into the current range. Both
    // limits travel as signed 16-bit halves, which -1000 to 1000 fits.
    SendMessageW(slider, TBM_SETRANGE, TRUE, MAKELPARAM(r.minimum, r.maximum));
    SendMessageW(slider, TBM_SETPAGESIZE, 0, 10);
    SendMessageW(slider, TBM_SETPOS, TRUE, value);
  } else {
    SetScrollRange(slider, SB_CTL, r.minimum, r.maximum, FALSE);
    SetScrollPos(slider, SB_CTL, value, TRUE);
  }
}

// Row numbers are those of kSliderRows. The casts lose nothing for values already clamped to the
// row's range; any row other than 0 to 2 writes the y offset.
void SetFieldOfRow(WatermarkRecord &record, int row, INT value) {
  switch (row) {
  case 0: record.size = WORD(value); break;
  case 1: record.angle = SHORT(value); break;
  case 2: record.xOffset = value; break;
  default: record.yOffset = value; break;
  }
}

// Answers 0 when the dialog has no preview control, so callers need not test for one.
LRESULT SendPreview(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND preview = GetDlgItem(dialog, kWmPreview);
  return preview ? SendMessageW(preview, message, wParam, lParam) : 0;
}

// Packs two signed numbers into 16-bit halves. The WORD casts cut off the sign extension, which
// would otherwise spill from a negative low value into the high half: (-5, 10) gives 0x000AFFFB.
LPARAM PreviewPair(INT low, INT high) { return LPARAM(DWORD(WORD(low)) | DWORD(WORD(high)) << 16); }

INT WmClamp(INT v, INT lo, INT hi) { return v < lo ? lo : v > hi ? hi : v; }

// ---- walking the list ----

namespace {

// Null means the end of the list or a node that could not be locked, so a walk ends at such a
// node.
HGLOBAL NextNode(HGLOBAL node) {
  auto *r = static_cast<WatermarkRecord *>(GlobalLock(node));
  if (!r) return nullptr;
  HGLOBAL next = r->next;
  GlobalUnlock(node);
  return next;
}

// An index past the end gives null. A negative index would give the first node, so callers must
// rule out LB_ERR beforehand.
HGLOBAL NodeAt(NodeList *list, INT index) {
  HGLOBAL node = list ? list->first : nullptr;
  for (; node && index > 0; --index) node = NextNode(node);
  return node;
}

// Hands out a copy, so no lock is held while the caller shows or sends the record. On failure out
// is left as it was.
bool ReadNode(HGLOBAL node, WatermarkRecord &out) {
  auto *r = static_cast<WatermarkRecord *>(GlobalLock(node));
  if (!r) return false;
  out = *r;
  GlobalUnlock(node);
  return true;
}

// The loop stops at the first difference or at the end of a; comparing the two characters there
// settles it. For "AB" and "ABC" it compares the terminator with 'C' and answers false.
bool SameKey(LPCWSTR a, LPCWSTR b) {
  for (; *a && *a == *b; ++a, ++b) {
  }
  return *a == *b;
}

// The index of the entry whose key equals key (case-sensitive), -1 when none.
INT FindKey(NodeList *list, LPCWSTR key, HGLOBAL *found) {
  // With duplicate keys the first entry wins. found is written on a match and otherwise left
  // alone, so callers set it to null first.
  INT index = 0;
  for (HGLOBAL node = list ? list->first : nullptr; node; node = NextNode(node), ++index) {
    WatermarkRecord r;
    if (ReadNode(node, r) && SameKey(r.key, key)) {
      if (found) *found = node;
      return index;
    }
  }
  return -1;
}

// LB_INSERTSTRING does not sort, even in a sorted list box, which keeps item i equal to entry i.
// An index of -1 appends.
void AddListItem(HWND list, INT at, LPCWSTR text) {
  SendMessageW(list, LB_INSERTSTRING, WPARAM(at), reinterpret_cast<LPARAM>(text));
}

// LB_SETCURSEL sends no LBN_SELCHANGE, so code that moves the selection sends it here. The message
// runs synchronously through OnListCommand, and the record and settings are up to date on return.
void SendSelectionChange(HWND dialog) {
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(kWmList, LBN_SELCHANGE),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, kWmList)));
}

void CheckTrimRadio(HWND dialog, SHORT trim) {
  if (trim >= 0 && trim <= 3) CheckRadioButton(dialog, kWmTrimFirst, kWmTrimFirst + 3, kWmTrimFirst + trim);
}

} // namespace

// ---- shared display operations ----

void ShowWatermarkRecord(HWND dialog, WatermarkRecord &r) {
  // Repairs the caller's record in place while showing it. An out-of-range value is replaced by a
  // fixed default, not by the nearest limit: size 700 becomes 72 and angle 200 becomes 45. Callers
  // rely on this, since they then send or copy the same record.
  if (r.size == 0 || r.size > 600) r.size = 72;
  SetSlider(dialog, 0, r.size);
  if (r.angle < -180 || r.angle > 180) r.angle = 45;
  SetSlider(dialog, 1, r.angle);
  if (r.xOffset < -1000 || r.xOffset > 1000) r.xOffset = 0;
  SetSlider(dialog, 2, r.xOffset);
  if (r.yOffset < -1000 || r.yOffset > 1000) r.yOffset = 0;
  SetSlider(dialog, 3, r.yOffset);
  if (r.basePosition < 0 || r.basePosition > 7) r.basePosition = 3;
  // Trim does not apply to job-info text or to base position 7, so it is set to 0 there before the
  // general range check.
  if (r.jobInfo) r.trim = 0;
  if (r.basePosition == 7) r.trim = 0;
  if (r.trim < 0 || r.trim > 3) r.trim = 0;

  // The edits' notifications compare with the record: it holds the
  // repaired values before the fields change.
  const WatermarkRecord shown = r;
  // SetDlgItemInt raises EN_CHANGE before it returns, so a handler may run between these calls.
  // Reading from the copy keeps the remaining fields independent of anything such a handler writes
  // to r.
  SetDlgItemInt(dialog, kWmSizeEdit, shown.size, FALSE);
  SetDlgItemInt(dialog, kWmAngleEdit, UINT(INT(shown.angle)), TRUE);
  SetDlgItemInt(dialog, kWmXEdit, UINT(shown.xOffset), TRUE);
  SetDlgItemInt(dialog, kWmYEdit, UINT(shown.yOffset), TRUE);
  WCHAR text[64];
  CopyText(text, 64, shown.text);
  SetDlgItemTextW(dialog, kWmText, text);
  // One non-zero offset is enough to select the offset button; both must be 0 for the other.
  CheckRadioButton(dialog, kWmNoOffset, kWmOffset, shown.xOffset || shown.yOffset ? kWmOffset : kWmNoOffset);
  if (HWND combo = GetDlgItem(dialog, kWmBasePosition)) SelectComboData(combo, shown.basePosition);
  CheckTrimRadio(dialog, shown.trim);

  const bool jobInfo = shown.jobInfo != 0;
  if (jobInfo) EnableItem(dialog, kWmText, false);
  // The trim group and the job-info group exclude each other. ShowItem also enables what it shows,
  // so the tiled test further down must come after these loops.
  for (INT id = kWmTrimGroup; id <= kWmTrimFirst + 3; ++id) ShowItem(dialog, id, !jobInfo);
  for (INT id = kWmJobInfoGroup; id <= kWmJobInfoFirst + 3; ++id) ShowItem(dialog, id, jobInfo);
  // Each of the four low bits of jobInfo drives one box: 5 checks the first and the third.
  for (INT bit = 0; bit < 4; ++bit)
    CheckDlgButton(dialog, kWmJobInfoFirst + bit, (shown.jobInfo >> bit) & 1 ? BST_CHECKED : BST_UNCHECKED);

  const bool tiled = shown.basePosition == 7;
  for (INT id = 1033; id <= 1038; ++id) EnableItem(dialog, id, !tiled);
  // Skipped for job-info records, whose trim buttons are hidden; for those that are not tiled,
  // EnableItem would switch hidden buttons back on.
  if (!jobInfo)
    for (INT id = kWmTrimFirst; id <= kWmTrimFirst + 3; ++id) EnableItem(dialog, id, !tiled);
}

namespace {

// The page as it lies, in points.
void PreviewPaperSize(const SheetState *sheet, INT *width, INT *height) {
  // Both sources end up in points. The DEVMODE counts tenths of a millimetre, 254 to the inch:
  // 2100 * 72 / 254 gives 595. The paper table counts 300 to the inch: 2550 * 72 / 300 gives 612.
  // Integer division drops the fraction.
  const DEVMODEW &dm = sheet->devMode->pub;
  const ModelRecord &model = sheet->model;
  const INT paper = dm.dmPaperSize;
  INT row = FindPaperRow(&model, paper);
  // For these paper numbers, and for the special results -2 and -3 of FindPaperRow, the size is
  // taken from the DEVMODE itself rather than from the table.
  if (paper == 256 || paper == 263 || paper == 264 || paper == 278 || row == -2 || row == -3) {
    *width = dm.dmPaperWidth * 72 / 254;
    *height = dm.dmPaperLength * 72 / 254;
  } else {
    // A paper the model does not list falls back to the model's default row. If that leads to no
    // table row either, the size stays 0 by 0.
    if (row < 0 || row >= model.paper.count || row >= kPaperListCapacity) row = model.paper.defaultIndex;
    const INT tableRow = row >= 0 && row < kPaperListCapacity ? model.paper.rows[row] : -1;
    *width = *height = 0;
    if (tableRow >= 0 && tableRow < kPaperTableRows) {
      *width = g_paperTable[tableRow].width * 72 / 300;
      *height = g_paperTable[tableRow].length * 72 / 300;
    }
  }
  // The lengths above describe the upright sheet, so landscape swaps them.
  if (dm.dmOrientation == DMORIENT_LANDSCAPE) {
    INT t = *width;
    *width = *height;
    *height = t;
  }
}

// The unprintable margins of the sheet, in points.
void PreviewMargins(const SheetState *sheet, INT *x, INT *y) {
  const DEVMODEW &dm = sheet->devMode->pub;
  const ModelRecord &model = sheet->model;
  INT paper = dm.dmPaperSize;
  // Papers without margins of their own borrow those of another: 620 uses 278 and 400 uses 256.
  // The narrower range is tested first because its numbers also exceed 356.
  if (paper >= 617 && paper <= 655) paper = 278;
  else if (paper > 356) paper = 256;
  INT row = FindPaperRow(&model, paper);
  // Unlike in PreviewPaperSize, the negative special results get no separate treatment here and
  // take the default row as well.
  if (row < 0 || row >= model.paper.count || row >= kPaperListCapacity) row = model.paper.defaultIndex;
  const INT tableRow = row >= 0 && row < kPaperListCapacity ? model.paper.rows[row] : -1;
  *x = *y = 0;
  if (tableRow < 0 || tableRow >= kPaperTableRows) return;
  const PaperRow &p = g_paperTable[tableRow];
  // Elements 2 and 3 of the chosen array are the x and y margins in 300ths of an inch: 50 becomes
  // 12 points.
  const SHORT *pair = dm.dmOrientation == DMORIENT_PORTRAIT ? p.portrait : p.landscape;
  *x = pair[2] * 72 / 300;
  *y = pair[3] * 72 / 300;
  // The landscape pair is swapped too, to match the swapped width and height from
  // PreviewPaperSize.
  if (dm.dmOrientation == DMORIENT_LANDSCAPE) {
    INT t = *x;
    *x = *y;
    *y = t;
  }
}

} // namespace

// Expects a record whose values are already in range, so callers run ShowWatermarkRecord on it
// first. Everything is sent again on each call; nothing is compared with what the preview already
// holds.
void SendWatermarkToPreview(HWND dialog, SheetState *sheet, const WatermarkRecord &r) {
  if (!sheet) return;
  SendPreview(dialog, WPM_SETOFFSET, 0, PreviewPair(r.xOffset, r.yOffset));
  SendPreview(dialog, WPM_SETSIZE, 0, r.size);
  WCHAR text[64];
  CopyText(text, 64, r.text);
  SendPreview(dialog, WPM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
  SendPreview(dialog, WPM_SETCOLOR, 0, LPARAM(r.colour));
  SendPreview(dialog, WPM_SETBASEPOS, 0, WORD(r.basePosition));
  SendPreview(dialog, WPM_SETTRIM, 0, WORD(r.trim));
  // The preview gets the angle as a non-negative number: -45 is sent as 315.
  SendPreview(dialog, WPM_SETANGLE, 0, WORD(r.angle < 0 ? r.angle + 360 : r.angle));
  // Must follow the WPM_SETTEXT above, because the composed job-info text replaces the record's
  // own text in the preview.
  if (r.jobInfo) ComposeJobInfoPreviewText(dialog, sheet, r);

  LOGFONTW font{};
  HDC dc = GetDC(dialog);
  CopyText(font.lfFaceName, 32, r.face);
  // The enumeration callback is given the same structure, so the fields set from the record below
  // come after it and take precedence. Without a DC or a face name the font is built from the
  // record alone.
  if (dc && font.lfFaceName[0]) EnumFontFamiliesW(dc, font.lfFaceName, FontEnumCopyProc, reinterpret_cast<LPARAM>(&font));
  CopyText(font.lfFaceName, 32, r.face);
  font.lfItalic = r.italic;
  font.lfWeight = r.weight;
  font.lfCharSet = r.charSet;
  // A negative height asks for the character height without internal leading. Size 72 at 96 dpi
  // gives -96; 96 is also assumed when there is no DC.
  font.lfHeight = -MulDiv(dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96, r.size, 72);
  if (dc) ReleaseDC(dialog, dc);
  SendPreview(dialog, WPM_SETFONT, 0, reinterpret_cast<LPARAM>(&font));

  INT width = 0, height = 0;
  PreviewPaperSize(sheet, &width, &height);
  SendPreview(dialog, WPM_SETPAPERSIZE, 1, PreviewPair(width, height));
  INT mx = 0, my = 0;
  PreviewMargins(sheet, &mx, &my);
  SendPreview(dialog, WPM_SETMARGINS, 1, PreviewPair(mx, my));
  // A model without an entry in the defaults gets edge offsets of 0.
  const DefaultSettings *defaults = FindModelDefaults(sheet->devModePrivate->modelName);
  const INT ex = defaults ? defaults->UDWM_XOffset * 72 / 300 : 0;
  const INT ey = defaults ? defaults->UDWM_YOffset * 72 / 300 : 0;
  SendPreview(dialog, WPM_SETEDGEOFFSET, 1, PreviewPair(ex, ey));
}

// Joins the strings of the set jobInfo bits with single spaces. The result holds at most 63
// characters, or cch - 1 if that is less, and is terminated whenever out and cch are usable, even
// if no bit is set.
void JobInfoPreviewText(SheetState *sheet, const WatermarkRecord &r, LPWSTR out, int cch) {
  if (!out || cch <= 0) return;
  const int limit = cch - 1 < 63 ? cch - 1 : 63;
  // Two runs of four strings, chosen by character set. With charSet 0 and jobInfo 5 the strings
  // are 1711 and 1713.
  const UINT first = r.charSet >= 128 ? 1707 : 1711;
  int length = 0;
  bool full = false;
  for (int bit = 0; bit < 4 && !full; ++bit) {
    if (!((r.jobInfo >> bit) & 1)) continue;
    WCHAR item[256];
    // A string that fails to load counts as empty and is skipped before the separator is written,
    // so it leaves no double space.
    if (LoadLangString(sheet ? sheet->stringModule : nullptr, first + UINT(bit), item, 256) <= 0) item[0] = 0;
    if (!item[0]) continue;
    if (length > 0) {
      // A separator is added only if at least one more character fits after it. With a limit of
      // 63, a length of 62 ends the text here.
      if (length + 1 >= limit) break;
      out[length++] = ' ';
    }
    for (const WCHAR *c = item; *c; ++c) {
      // A surrogate pair is copied whole or not at all. Looking at c[1] stays within the string,
      // since at worst it is the terminator.
      const bool high = *c >= 0xD800 && *c <= 0xDBFF && c[1] >= 0xDC00 && c[1] <= 0xDFFF;
      const int need = high ? 2 : 1;
      if (length + need > limit) {
        full = true;
        break;
      }
      out[length++] = *c;
      if (high) out[length++] = *++c;
    }
  }
  while (length > 0 && out[length - 1] == ' ') --length;
  // length is at most cch - 1 here, so the terminator has its place.
  out[length] = 0;
}

void ComposeJobInfoPreviewText(HWND dialog, SheetState *sheet, const WatermarkRecord &r) {
  WCHAR text[64];
  JobInfoPreviewText(sheet, r, text, 64);
  SendPreview(dialog, WPM_SETTEXT, 1, reinterpret_cast<LPARAM>(text));
}

// Fills the combos before ShowWatermarkRecord, which selects in the base-position combo by item
// data, and does nothing without a current record.
void InitWatermarkControls(HWND dialog, SheetState *sheet) {
  WatermarkRecord *current = CurrentWatermark(sheet);
  if (!current) return;
  if (HWND faces = GetDlgItem(dialog, kWmFont)) {
    SendMessageW(faces, CB_RESETCONTENT, 0, 0);
    if (HDC dc = GetDC(dialog)) {
      // With a null face name the enumeration reports one font for each installed family.
      EnumFontFamiliesW(dc, nullptr, FontEnumAddProc, reinterpret_cast<LPARAM>(faces));
      ReleaseDC(dialog, dc);
    }
  }
  // Eight strings for base positions 0 to 7. The stored position has not been checked yet;
  // ShowWatermarkRecord repairs it and then selects again.
  const INT at = FillComboWithStrings(dialog, sheet, kWmBasePosition, 8, 10100, current->basePosition);
  if (HWND combo = GetDlgItem(dialog, kWmBasePosition)) SendMessageW(combo, CB_SETCURSEL, WPARAM(at), 0);
  ShowWatermarkRecord(dialog, *current);
  // The spin buttons step the edits themselves: their range comes first, so
  // that the position they are given stays inside it.
  InitSpinRows(dialog, kWatermarkSpinRows, 4);
  // Read after ShowWatermarkRecord, so these are the repaired values.
  const INT values[4] = {current->size, current->angle, current->xOffset, current->yOffset};
  for (int i = 0; i < 4; ++i) {
    HWND spin = GetDlgItem(dialog, kWatermarkSpinRows[i].upDown);
    // Only a real up-down control understands UDM_SETPOS, hence the class test. The position is a
    // signed 16-bit number in the low word.
    if (spin && IsUpDownControl(spin)) SendMessageW(spin, UDM_SETPOS, 0, MAKELPARAM(values[i], 0));
  }
  SendWatermarkToPreview(dialog, sheet, *current);
  // 63 characters plus the terminator fill the 64-character text buffers used here.
  SendDlgItemMessageW(dialog, kWmText, EM_LIMITTEXT, 63, 0);
  // The limits leave room for the longest valid entry and its sign: "-1000" needs five characters.
  SendDlgItemMessageW(dialog, kWmSizeEdit, EM_LIMITTEXT, 4, 0);
  SendDlgItemMessageW(dialog, kWmAngleEdit, EM_LIMITTEXT, 5, 0);
  SendDlgItemMessageW(dialog, kWmXEdit, EM_LIMITTEXT, 5, 0);
  SendDlgItemMessageW(dialog, kWmYEdit, EM_LIMITTEXT, 5, 0);
}

bool IsUpDownControl(HWND control) {
  WCHAR name[64] = {};
  GetClassNameW(control, name, 64);
  return lstrcmpiW(name, TEXT("msctls_updown")) == 0 || lstrcmpiW(name, TEXT("msctls_updown32")) == 0;
}

// Serves sliders and spin buttons alike and returns TRUE once a slider row has matched, even if
// its value did not change. A sender that is no slider is passed on to StepSpinRow.
BOOL HandleWatermarkScroll(HWND dialog, HWND sender, INT code, INT position) {
  SheetState *sheet = g_watermarkSheet;
  WatermarkRecord *current = CurrentWatermark(sheet);
  if (!sender || !current) return FALSE;
  const INT id = GetDlgCtrlID(sender);
  for (int row = 0; row < 4; ++row) {
    const SliderRow &r = kSliderRows[row];
    if (r.slider != id) continue;
    const bool trackbar = IsTrackbar(sender);
    INT value;
    // During a drag the position in the message is used, because a scroll bar's own position does
    // not follow the thumb until it is set. Trackbar codes have the same numbers as the SB_ codes.
    if (code == SB_THUMBTRACK) {
      value = position;
    } else if (trackbar) {
      // A trackbar has already moved itself when it notifies; a scroll bar has not, so its step is
      // worked out from its old position below.
      value = INT(SendMessageW(sender, TBM_GETPOS, 0, 0));
    } else {
      value = GetScrollPos(sender, SB_CTL);
      if (code == SB_LINEUP) value -= 1;
      else if (code == SB_LINEDOWN) value += 1;
      else if (code == SB_PAGEUP) value -= 10;
      else if (code == SB_PAGEDOWN) value += 10;
    }
    // A page step from 995 gives 1005, which becomes 1000 for an offset.
    value = WmClamp(value, r.minimum, r.maximum);
    // The closing SB_ENDSCROLL usually repeats the last value and ends here, without touching the
    // record or the edit again.
    if (value == g_sliderLast[row]) return TRUE;
    g_sliderLast[row] = value;
    // The record is written before the edit: setting the edit raises EN_CHANGE at once, and the
    // handler compares the field with the record.
    SetFieldOfRow(*current, row, value);
    if (!trackbar && code != SB_ENDSCROLL) SetScrollPos(sender, SB_CTL, value, TRUE);
    if (trackbar && code == SB_ENDSCROLL) SendMessageW(sender, TBM_SETPOS, TRUE, value);
    SetDlgItemInt(dialog, r.edit, UINT(value), r.isSigned);
    return TRUE;
  }
  return StepSpinRow(dialog, sheet, kWatermarkSpinRows, 4, sender, code, position);
}

// Moves the slider to a value that came from elsewhere. The range must have been set by SetSlider
// before. Neither call makes the slider notify, and noting the value keeps a later scroll from
// being measured against an old one.
void SliderFollows(HWND dialog, int row, INT value) {
  HWND slider = GetDlgItem(dialog, kSliderRows[row].slider);
  g_sliderLast[row] = value;
  if (!slider) return;
  if (IsTrackbar(slider)) SendMessageW(slider, TBM_SETPOS, TRUE, value);
  else SetScrollPos(slider, SB_CTL, value, TRUE);
}

// ---- list operations ----

void SelectWatermarkFromList(HWND dialog, bool fromSelection) {
  // Makes one list entry current: shows it, previews it, and copies it to the working record and
  // the private DEVMODE. With fromSelection false it takes entry 0 whatever is highlighted, which
  // is how OnNew obtains the defaults.
  SheetState *sheet = g_watermarkSheet;
  WatermarkRecord *current = CurrentWatermark(sheet);
  if (!current) return;
  INT index = 0;
  if (fromSelection) index = INT(SendDlgItemMessageW(dialog, kWmList, LB_GETCURSEL, 0, 0));
  // LB_GETCURSEL answers -1 when nothing is selected.
  if (index < 0) return;
  WatermarkRecord entry;
  const bool exists = ReadNode(NodeAt(sheet->watermarks, index), entry);
  if (exists) {
    // Repairs the local copy, so the preview, the working record and the DEVMODE get values in
    // range while the list entry keeps its own.
    ShowWatermarkRecord(dialog, entry);
    SendWatermarkToPreview(dialog, sheet, entry);
    CopyWatermarkRecord(*current, entry);
    CopyWatermarkToDevMode(sheet->devModePrivate, entry, index != 0);
  }
  if (sheet->editable) {
    EnableItem(dialog, kWmDelete, index != 0);
    EnableItem(dialog, kWmFirstPage, index != 0);
    EnableItem(dialog, kWmEdit, index != 0);
  }
  WORD &flags = sheet->devModePrivate->watermarkFlagWord;
  // Bit 1 of the flag word says that a watermark is in use. Entry 0 stands for none and clears it;
  // the other bits are kept.
  flags = WORD(index != 0 ? flags | 1 : flags & ~1);
  // A built-in job-info entry at position 1 cannot be deleted while the job-info library is
  // absent. This must follow the general enabling above, which would undo it.
  if (index == 1 && !g_jobInfoWmkLibraryPresent && exists && (entry.jobInfo & kWatermarkJobInfoBuiltIn))
    EnableItem(dialog, kWmDelete, false);
}

// Rebuilds the list box with one item per entry and highlights the one named in the DEVMODE. The
// highlight alone updates neither the other controls nor the DEVMODE, so callers send the
// selection change afterwards.
void FillWatermarkList(HWND dialog, SheetState *sheet) {
  WatermarkRecord *current = CurrentWatermark(sheet);
  if (!current) return;
  HWND list = GetDlgItem(dialog, kWmList);
  if (list) SendMessageW(list, LB_RESETCONTENT, 0, 0);
  // The working record starts as the default and is overwritten on a match, so it is valid even if
  // the named entry no longer exists.
  BuildDefaultWatermark(sheet, *current);
  const DevModePrivate *p = sheet->devModePrivate;
  WCHAR wanted[21];
  CopyText(wanted, 21, p->watermarkName);
  INT chosen = -1, index = 0;
  WCHAR noKeyText[64];
  LoadLangString(sheet->stringModule, 1702, noKeyText, 64);
  for (HGLOBAL node = sheet->watermarks ? sheet->watermarks->first : nullptr; node; node = NextNode(node), ++index) {
    WatermarkRecord r;
    // Stops instead of skipping: leaving out one entry would shift every later item away from its
    // index.
    if (!ReadNode(node, r)) break;
    WCHAR text[64];
    CopyText(text, 64, r.key[0] ? r.text : noKeyText);
    if (list) AddListItem(list, -1, text);
    // The name counts only while the in-use bit is set. This match ignores case, unlike FindKey,
    // and the first hit is kept.
    if (chosen < 0 && (p->watermarkFlagWord & 1) && CompareNoCase(r.key, wanted)) {
      CopyWatermarkRecord(*current, r);
      chosen = index;
    }
  }
  if (chosen < 0) chosen = 0;
  if (list) SendMessageW(list, LB_SETCURSEL, WPARAM(chosen), 0);
  if (sheet->editable) EnableItem(dialog, kWmDelete, chosen != 0);
}

// Brings the controls in line with the sheet without reporting a change. keepSettingCombo is true
// when the setting combo itself caused the refresh and already shows the right choice.
void RefreshWatermarkDialog(HWND dialog, SheetState *sheet, bool keepSettingCombo) {
  g_refreshing = true;
  if (!keepSettingCombo && GetDlgItem(dialog, kSettingSetComboId)) {
    FillSettingSetCombo(dialog, sheet);
    UpdateDeleteButton(dialog, sheet);
    HWND combo = GetDlgItem(dialog, kSettingSetComboId);
    const INT item = sheet->devModePrivate->driverSettingChoice;
    const LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, WPARAM(item), 0);
    // A missing item answers -1, and a name of 64 or more characters would not fit the buffer with
    // its terminator; in both cases the stored name stays.
    if (length >= 0 && length < 64) {
      WCHAR name[64];
      SendMessageW(combo, CB_GETLBTEXT, WPARAM(item), reinterpret_cast<LPARAM>(name));
      CopyText(sheet->devModePrivate->displayNameChosenDriver, 32, name);
    }
  }
  FillWatermarkList(dialog, sheet);
  // Sent, not posted, so OnListCommand runs while g_refreshing is still set and leaves the change
  // notice out.
  SendSelectionChange(dialog);
  CheckDlgButton(dialog, kWmFirstPage, sheet->devModePrivate->watermarkFlagWord & 2 ? BST_CHECKED : BST_UNCHECKED);
  if (WatermarkRecord *current = CurrentWatermark(sheet)) CheckTrimRadio(dialog, current->trim);
  g_refreshing = false;
}

// Restores the highlight and the working record by key, falling back to the default and item 0
// when the key is gone. The DEVMODE is not touched; OnCancel calls SelectWatermarkFromList
// afterwards for that.
void ReselectSavedWatermark(HWND dialog, SheetState *sheet, LPCWSTR key) {
  WatermarkRecord *current = CurrentWatermark(sheet);
  if (!current) return;
  HGLOBAL node = nullptr;
  INT index = FindKey(sheet->watermarks, key, &node);
  WatermarkRecord entry;
  if (index >= 0 && ReadNode(node, entry)) {
    CopyWatermarkRecord(*current, entry);
  } else {
    BuildDefaultWatermark(sheet, *current);
    index = 0;
  }
  SendDlgItemMessageW(dialog, kWmList, LB_SETCURSEL, WPARAM(index), 0);
}

BOOL AddWatermarkFromEdit(HWND dialog) {
  SheetState *sheet = g_watermarkSheet;
  WatermarkRecord *current = CurrentWatermark(sheet);
  if (!current) return FALSE;
  // An empty key marks the record as new. UpdateSelectedWatermark, in contrast, refuses a record
  // without a key.
  current->key[0] = 0;
  // Item i is entry i: without a stored entry no item may be added.
  if (!StoreWatermark(sheet, *current)) return FALSE;
  if (sheet->editable) EnableItem(dialog, kWmDelete, true);
  HWND list = GetDlgItem(dialog, kWmList);
  WCHAR text[64];
  CopyText(text, 64, current->text);
  // Appended at the end; the index the list box returns is then selected.
  const LRESULT at = SendMessageW(list, LB_INSERTSTRING, WPARAM(-1), reinterpret_cast<LPARAM>(text));
  SendMessageW(list, LB_SETCURSEL, WPARAM(at), 0);
  return TRUE;
}

// Writes the working record over its stored entry and renews the item's text. A record without a
// key, such as a default one, is left alone.
void UpdateSelectedWatermark(HWND dialog, SheetState *sheet) {
  WatermarkRecord *current = CurrentWatermark(sheet);
  if (!current || !current->key[0] || !StoreWatermark(sheet, *current)) return;
  HWND list = GetDlgItem(dialog, kWmList);
  const LRESULT at = SendMessageW(list, LB_GETCURSEL, 0, 0);
  if (at < 0) return;
  WCHAR text[64];
  CopyText(text, 64, current->text);
  // A list box cannot change an item's text, so the item is deleted and inserted again at the same
  // index. Deleting drops the selection, which is set again afterwards.
  SendMessageW(list, LB_DELETESTRING, WPARAM(at), 0);
  AddListItem(list, INT(at), text);
  SendMessageW(list, LB_SETCURSEL, WPARAM(at), 0);
}

// Removes the item from the list box alone; the caller takes the node out of sheet->watermarks
// first, so that items and entries match when the selection change is handled.
void RemoveSelectedListItem(HWND dialog, SheetState *sheet) {
  HWND list = GetDlgItem(dialog, kWmList);
  const LRESULT at = SendMessageW(list, LB_GETCURSEL, 0, 0);
  if (at < 0) return;
  SendMessageW(list, LB_DELETESTRING, WPARAM(at), 0);
  SendMessageW(list, LB_SETCURSEL, 0, 0);
  // With no item left there is no entry to select, so a freshly built default is shown instead.
  if (SendMessageW(list, LB_GETCOUNT, 0, 0) <= 0) {
    WatermarkRecord built;
    BuildDefaultWatermark(sheet, built);
    ShowWatermarkRecord(dialog, built);
    SendWatermarkToPreview(dialog, sheet, built);
  } else {
    SendSelectionChange(dialog);
  }
}

// Drops the entries in memory, with any unsaved change, and loads the stored ones again.
void ReloadWatermarks(HWND dialog, SheetState *sheet) {
  NodeListClear(sheet->watermarks);
  LoadWatermarks(sheet);
  FillWatermarkList(dialog, sheet);
  // Overrides the item FillWatermarkList chose. The selection change below then makes entry 0
  // current and clears the in-use bit, and since g_refreshing is not set it also counts as a user
  // change.
  SendDlgItemMessageW(dialog, kWmList, LB_SETCURSEL, 0, 0);
  CheckDlgButton(dialog, kWmFirstPage, sheet->devModePrivate->watermarkFlagWord & 2 ? BST_CHECKED : BST_UNCHECKED);
  SendSelectionChange(dialog);
}

INT_PTR HandleWatermarkNotify(HWND dialog, SheetState *sheet, const NMHDR *header, bool *pending) {
  if (!header || !sheet) return FALSE;
  switch (header->code) {
  case PSN_HELP: HtmlHelpW(header->hwndFrom, GetDriverHelpFile(sheet->printer), HH_HELP_CONTEXT, 5440); break;
  case PSN_RESET: sheet->sheetFlags &= WORD(~kSheetApplied); break;
  case PSN_APPLY:
    sheet->sheetFlags |= kSheetApplied;
    CommitSession(sheet, 1);
    break;
  case PSN_KILLACTIVE:
    // The question is asked once: the flag is cleared whatever the answer.
    AskToKeepPendingEdit(dialog, sheet, *pending);
    *pending = false;
    break;
  default:
    // Controls' notifications (an up-down's UDN_DELTAPOS) keep their default answer 0.
    return FALSE;
  }
  // A dialog procedure hands its result to the property sheet through DWLP_MSGRESULT, and TRUE
  // tells the dialog manager to use it.
  SetWindowLongPtrW(dialog, DWLP_MSGRESULT, PSNRET_NOERROR);
  return TRUE;
}

// Asks only if an edit is pending, the text is not empty and the Apply button exists and is
// enabled. On No the list entry keeps its old contents.
void AskToKeepPendingEdit(HWND dialog, SheetState *sheet, bool pending) {
  HWND apply = GetDlgItem(dialog, kWmApplyEdit);
  if (GetWindowTextLengthW(GetDlgItem(dialog, kWmText)) <= 0 || !pending || !apply || !IsWindowEnabled(apply)) return;
  if (AskOrWarn(dialog, sheet, 4313, MB_ICONWARNING | MB_YESNO) == IDYES) UpdateSelectedWatermark(dialog, sheet);
}

// Acts on the first change after the flag was cleared; later ones find it set. A record with empty
// text does not become pending.
void MarkListPending(HWND dialog, SheetState *sheet) {
  WatermarkRecord *current = CurrentWatermark(sheet);
  if (g_listPending || !current || !current->text[0]) return;
  EnableItem(dialog, kWmApplyEdit, true);
  g_listPending = true;
}

namespace {

// Pairs of control id and help context, ended by {0, 0}.
const HelpPair kListHelp[] = {{910, 5700}, {1010, 5700}, {911, 5700}, {912, 5710}, {913, 5720}, {914, 5730},
                              {915, 5740}, {916, 5750}, {20, 5020},  {50, 5640},  {0, 0}};

// Controls to disable when the sheet is read-only, ended by 0.
const INT kListReadOnly[] = {911,  914,  916, 2719, 1013, 1016, 1019, 1034, 1037, 1011, 1018, 913, 2715, 1014,
                             1017, 2721, 2722, 20,  21,   1012, 1015, 1033, 1036, 915,  141,  142, 143,  0};

void OpenHelp(HWND dialog, SheetState *sheet, DWORD context) {
  HtmlHelpW(dialog, GetDriverHelpFile(sheet->printer), HH_HELP_CONTEXT, context);
}

void InitListDialog(HWND dialog, SheetState *sheet) {
  g_watermarkSheet = sheet;
  // Kept in the window as well, so that WM_USER + 1 can point g_watermarkSheet back at this
  // dialog's sheet.
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(sheet));
  WCHAR path[kPathChars];
  // True when a path was found, is not empty and names an existing file. SelectWatermarkFromList
  // uses it to decide whether the built-in entry may be deleted.
  g_jobInfoWmkLibraryPresent = GetJobInfoWmkDllPath(sheet->printer, sheet->devModePrivate->modelName, path,
                                                    kPathChars) &&
                               path[0] && FileExists(path);
  if (HWND parent = GetParent(dialog)) {
    if (HFONT font = reinterpret_cast<HFONT>(SendMessageW(parent, WM_GETFONT, 0, 0))) sheet->dialogFont = font;
  }
  if (sheet->dialogFont) SetDialogFont(dialog, sheet->dialogFont);
  SetControlTexts(dialog, kWatermarkCaptions, sheet->stringModule);
  WCHAR title[128];
  LoadLangString(sheet->stringModule, kIdsWatermarkListTitle, title, 128);
  SetWindowTextW(dialog, title);
  g_listPending = false;
  InitWatermarkControls(dialog, sheet);
  RefreshWatermarkDialog(dialog, sheet, false);
  // Comes after the two calls above, because showing a record enables controls again.
  DisableWhenReadOnly(dialog, sheet, kListReadOnly);
  // The opening state is taken after the refresh, when the working record is the one the DEVMODE
  // names.
  g_openingFirstPage = WORD(sheet->devModePrivate->watermarkFlagWord & 2);
  CopyText(g_openingKey, 64, CurrentWatermark(sheet)->key);
}

INT_PTR RunEditDialog(HWND dialog, SheetState *sheet) {
  return LangDialogBox(g_instance, sheet->dialogModule, kWatermarkEditTemplate, dialog, WatermarkEditDlgProc,
                       reinterpret_cast<LPARAM>(sheet));
}

// Runs the edit dialog on the current record; IDOK stores it as a new entry
// or over the selected one. Either way the highlighted item is current after.
void EditCurrent(HWND dialog, SheetState *sheet, bool isNew) {
  if (RunEditDialog(dialog, sheet) == IDOK) {
    if (isNew) {
      if (CurrentWatermark(sheet)->text[0]) EnableItem(dialog, kWmApplyEdit, false);
      AddWatermarkFromEdit(dialog);
    } else {
      UpdateSelectedWatermark(dialog, sheet);
    }
    // Reads the highlighted entry back from the list, so the working record, the preview and the
    // DEVMODE agree with what was stored.
    SelectWatermarkFromList(dialog, true);
    NotifySheetChanged(dialog);
    g_listPending = true;
  } else {
    // After Cancel this overwrites whatever the edit dialog left in the working record.
    SelectWatermarkFromList(dialog, true);
  }
  SetFocus(GetDlgItem(dialog, kWmList));
}

void OnNew(HWND dialog, SheetState *sheet) {
  // A full list is refused before the edit dialog opens, so nothing typed is lost.
  if (sheet->watermarks->count >= kWatermarkListMax) {
    AskOrWarn(dialog, sheet, 3905, MB_ICONWARNING);
    return;
  }
  // The new watermark starts from the model's defaults.
  SelectWatermarkFromList(dialog, false);
  // The call above made entry 0 current and cleared the in-use bit, but left the highlight alone.
  // EditCurrent ends by selecting the highlighted item, which sets both right even after Cancel.
  EditCurrent(dialog, sheet, true);
}

void OnDelete(HWND dialog, SheetState *sheet) {
  // The short buffer just tests whether the question exists; AskOrWarn loads the full text.
  // Without the string, the entry is deleted unasked.
  WCHAR question[8];
  if (LoadLangString(sheet->stringModule, 3802, question, 8) > 0 &&
      AskOrWarn(dialog, sheet, 3802, MB_ICONWARNING | MB_YESNO) != IDYES)
    return;
  HGLOBAL node = nullptr;
  if (FindKey(sheet->watermarks, CurrentWatermark(sheet)->key, &node) >= 0) NodeListRemove(sheet->watermarks, node);
  RemoveSelectedListItem(dialog, sheet);
  NotifySheetChanged(dialog);
  SetFocus(GetDlgItem(dialog, kWmList));
  // The selection change sent during removal normally clears the flag already. This covers the
  // paths that send none, such as an emptied list.
  if (g_listPending) {
    if (CurrentWatermark(sheet)->text[0]) EnableItem(dialog, kWmApplyEdit, false);
    g_listPending = false;
  }
}

// Loads the stored list again, then restores the first-page bit and the selection from the values
// taken at opening.
void OnCancel(HWND dialog, SheetState *sheet) {
  NodeListClear(sheet->watermarks);
  LoadWatermarks(sheet);
  WORD &flags = sheet->devModePrivate->watermarkFlagWord;
  // Only bit 2 is put back: flags 1 with an opening value of 2 give 3. The in-use bit follows from
  // the selection below.
  flags = WORD((flags & ~2) | g_openingFirstPage);
  // The order matters: the refresh fills the list box from the reloaded entries, the reselection
  // finds the opening key in it, and the last call carries that entry into the DEVMODE.
  if (!SameKey(CurrentWatermark(sheet)->key, g_openingKey)) {
    RefreshWatermarkDialog(dialog, sheet, false);
    ReselectSavedWatermark(dialog, sheet, g_openingKey);
    SelectWatermarkFromList(dialog, true);
  }
  EndDialog(dialog, IDCANCEL);
}

INT_PTR OnListCommand(HWND dialog, SheetState *sheet, WPARAM wParam) {
  const INT id = LOWORD(wParam), code = HIWORD(wParam);
  switch (id) {
  case kWmList:
    if (code == LBN_SELCHANGE) {
      SelectWatermarkFromList(dialog, true);
      // A change caused by RefreshWatermarkDialog must not enable Apply for the sheet or drop a
      // pending edit.
      if (!g_refreshing) {
        EnableItem(dialog, kWmApplyEdit, false);
        g_listPending = false;
        NotifySheetChanged(dialog);
      }
    } else if (code == LBN_DBLCLK && SendDlgItemMessageW(dialog, kWmList, LB_GETCURSEL, 0, 0) > 0) {
      // Item 0 is not opened by a double click, just as its Edit button is disabled.
      EditCurrent(dialog, sheet, false);
    }
    return TRUE;
  case kWmNew: OnNew(dialog, sheet); return TRUE;
  case kWmDelete: OnDelete(dialog, sheet); return TRUE;
  case kWmEdit: EditCurrent(dialog, sheet, false); return TRUE;
  case kWmFirstPage: {
    WORD &flags = sheet->devModePrivate->watermarkFlagWord;
    // The flag is toggled and the box then set from it, so the two agree whatever the box did by
    // itself.
    flags ^= 2;
    CheckDlgButton(dialog, kWmFirstPage, flags & 2 ? BST_CHECKED : BST_UNCHECKED);
    NotifySheetChanged(dialog);
    return TRUE;
  }
  case IDOK:
    // Writes the list to storage. OnCancel relies on the stored list being unchanged until then.
    SaveWatermarks(sheet);
    EndDialog(dialog, IDOK);
    return TRUE;
  case IDCANCEL: OnCancel(dialog, sheet); return TRUE;
  case 20:
    // Both restore buttons change the settings first and then reload, so that the controls show
    // the restored state.
    RestoreWatermarkGroup(sheet, kRestoreModelDefaults);
    ReloadWatermarks(dialog, sheet);
    return TRUE;
  case 21:
    RestoreDefaults(sheet);
    ReloadWatermarks(dialog, sheet);
    return TRUE;
  case 50: OpenHelp(dialog, sheet, 5440); return TRUE;
  default: break;
  }
  bool handled = false;
  // Other setting-set commands need no refresh; a new choice in the combo can bring another
  // watermark with it.
  if (HandleSettingSetCommand(dialog, sheet, wParam, &handled) && id == kSettingSetComboId)
    RefreshWatermarkDialog(dialog, sheet, true);
  return handled ? TRUE : FALSE;
}

} // namespace

} // namespace qxpt

INT_PTR CALLBACK WatermarkDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  using namespace qxpt;
  if (message == WM_INITDIALOG) {
    auto *sheet = reinterpret_cast<SheetState *>(lParam);
    // Without a watermark list nothing is set up and g_watermarkSheet stays as it was.
    if (!sheet || !sheet->watermarks) return FALSE;
    InitListDialog(dialog, sheet);
    return FALSE;
  }
  SheetState *sheet = g_watermarkSheet;
  if (!sheet) return FALSE;
  switch (message) {
  case WM_CHILDACTIVATE:
    RefreshWatermarkDialog(dialog, sheet, false);
    EnableItem(dialog, kWmApplyEdit, false);
    // Has to be last, as the refresh enables controls that a read-only sheet keeps disabled.
    DisableWhenReadOnly(dialog, sheet, kListReadOnly);
    return TRUE;
  case WM_COMMAND: return OnListCommand(dialog, sheet, wParam);
  case WM_HSCROLL:
  case WM_VSCROLL: {
    const INT id = GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
    // Remembered before the scroll, so that a y slider message that leaves the offset as it was
    // sends no change notice.
    const INT y = CurrentWatermark(sheet)->yOffset;
    // The position is the signed high word, since most ranges start below zero: 0xFF9C is -100.
    if (!HandleWatermarkScroll(dialog, reinterpret_cast<HWND>(lParam), LOWORD(wParam), SHORT(HIWORD(wParam))))
      return FALSE;
    if (id == kWmYSlider && CurrentWatermark(sheet)->yOffset != y) NotifySheetChanged(dialog);
    MarkListPending(dialog, sheet);
    return TRUE;
  }
  case WM_NOTIFY: return HandleWatermarkNotify(dialog, sheet, reinterpret_cast<const NMHDR *>(lParam), &g_listPending);
  case WM_HELP:
  case WM_CONTEXTMENU: return ShowControlHelp(dialog, message, wParam, lParam, kListHelp);
  // Copies the state of the first-page box into bit 2 of the flag word, then offers to keep a
  // pending edit.
  case WM_USER: {
    WORD &flags = sheet->devModePrivate->watermarkFlagWord;
    flags = WORD(IsDlgButtonChecked(dialog, kWmFirstPage) == BST_CHECKED ? flags | 2 : flags & ~2);
    AskToKeepPendingEdit(dialog, sheet, g_listPending);
    return 0;
  }
  // Makes this dialog's sheet the shared one again, for the helpers that read g_watermarkSheet
  // instead of taking a sheet.
  case WM_USER + 1:
    if (auto *kept = reinterpret_cast<SheetState *>(GetWindowLongPtrW(dialog, DWLP_USER))) g_watermarkSheet = kept;
    return TRUE;
  default: return FALSE;
  }
}

// The Setup page's lists: paper, output paper, sources, media types, duplex,
// binding and finishing, the control groups they show or hide, and the
// repairs of stored values that a list no longer offers.
#include "setup_lists.h"
#include <string>
#include "devmode.h"
#include "lang_modules.h"
#include "model_data.h"
#include "model_record_queries.h"
#include "page_framework.h"
#include "printer_queries.h"
#include "user_papers.h"

namespace qxpt {
namespace {

using Text = std::basic_string<WCHAR>;

// Longest texts without the zero; buffers of these sizes are declared with one character more.
constexpr int kPaperChars = 63, kSourceChars = 39, kMediaChars = 127, kDuplexChars = 63;
constexpr int kUserLabelChars = 64;
// Ids that the source list treats specially: the automatic source is put first, and the custom
// type appears only with certain papers.
constexpr INT kAutoSource = 7, kCustomPaperType = 528;

Text Cut(Text text, int chars) {
  if (int(text.size()) > chars) text.resize(size_t(chars));
  return text;
}

Text LangText(const SheetState *sheet, UINT id, int chars) {
  WCHAR text[256];
  LoadLangString(sheet->stringModule, id, text, 256);
  return Cut(text, chars);
}

// Adds an item with its data; returns its position.
INT AddItem(HWND combo, const Text &text, LPARAM data) {
  // A failed add returns a negative value, which is passed on without setting item data; callers
  // test for it before they record a position.
  LRESULT at = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  if (at >= 0) SendMessageW(combo, CB_SETITEMDATA, WPARAM(at), data);
  return INT(at);
}

// Returns null when the dialog has no such control, so one filler can serve dialogs with different
// controls.
HWND ResetCombo(HWND dialog, INT id) {
  HWND combo = GetDlgItem(dialog, id);
  if (combo) SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  return combo;
}

bool FinisherInstalled(const SheetState *sheet) { return (sheet->model.finisherType & 0x8000) != 0; }

// Papers without any of the finisher's capability bits are left out while a
// finisher is installed.
bool ExcludedByFinisher(const SheetState *sheet, INT row) {
  return FinisherInstalled(sheet) && !(GetPaperCapability(&sheet->model, row) & 0xE000);
}

INT DefaultPaperRow(const SheetState *sheet) { return sheet->model.paper.defaultIndex; }

// A stored paper no list offers: unknown, a user paper with an id below 356,
// or one the finisher forbids. User long papers stay.
bool NeedsRepair(const SheetState *sheet, INT paperId) {
  // FindPaperRow answers with a row of the model's table or a negative code: -1 for unknown, -2
  // for a user paper, -3 for a user long paper. Only real rows can be tested against the finisher.
  const INT row = FindPaperRow(&sheet->model, paperId);
  if (row == -1) return true;
  if (row == -2) return paperId < 356;
  if (row == -3) return false;
  return ExcludedByFinisher(sheet, row);
}

// Walks a user list from its first id for at most the count it reports,
// adding the label of every entry within the model's limits.
void AddUserPapers(HWND combo, const SheetState *sheet, bool longList, INT current, INT *position) {
  const ModelRecord *model = &sheet->model;
  // Gives both user lists one call shape, so that a single walk serves them; only the ordinary
  // list also needs the string module.
  auto query = [&](int mode, WORD *out, int id) {
    return longList ? QueryUserLongPapers(model, mode, out, id)
                    : QueryUserPapers(model, mode, out, id, sheet->stringModule);
  };
  const SHORT count = query(1, nullptr, 0);
  WORD passing = 0;
  SHORT next = query(0x100 | 15, &passing, 0);
  if (count <= 0 || next == -1) return;
  INT id = next;
  // The count limits the walk even if the chain of ids never reaches the closing 0.
  for (int i = 0; i < count && id != 0; ++i) {
    WORD label[kUserLabelChars + 1] = {};
    const SHORT answer = query(3, label, id);
    // Must come before the bit test, because -1 has the high bit set too and would be taken for an
    // entry to skip.
    if (answer == -1) break;
    // The high bit marks an entry outside the limits and the other 15 bits hold the next id. An
    // answer of 0x8165 leaves this entry out and goes on with id 357.
    if (!(answer & 0x8000)) {
      label[kUserLabelChars] = 0;
      INT at = AddItem(combo, Cut(reinterpret_cast<const WCHAR *>(label), kPaperChars), id);
      if (id == current && at >= 0) *position = at;
    }
    id = answer & 0x7FFF;
  }
}

// The name of a paper as the output-paper prefix shows it.
Text PaperName(const SheetState *sheet, INT paperId) {
  // User papers are asked for their own label, and a failed query gives an empty name. An unknown
  // id falls back to the name of the default paper.
  INT row = FindPaperRow(&sheet->model, paperId);
  if (row == -2 || row == -3) {
    WORD out[kUserLabelChars + 1] = {};
    SHORT r = row == -3 ? QueryUserLongPapers(&sheet->model, 0x100 | 14, out, paperId)
                        : QueryUserPapers(&sheet->model, 0x100 | 14, out, paperId, sheet->stringModule);
    out[kUserLabelChars] = 0;
    return r == -1 ? Text() : Text(reinterpret_cast<const WCHAR *>(out));
  }
  if (row < 0) row = DefaultPaperRow(sheet);
  WCHAR text[kPaperChars + 1];
  PaperRowText(sheet, row, TRUE, text, kPaperChars + 1);
  return text;
}

INT SelectPosition(HWND dialog, INT id, INT position) {
  HWND combo = GetDlgItem(dialog, id);
  if (combo) SendMessageW(combo, CB_SETCURSEL, WPARAM(position), 0);
  return position;
}

// The physical sheet stands upright for the duplex edge.
bool DuplexSheetUpright(const SheetState *sheet) {
  // Two, six or eight pages per sheet turn the sheet against the page orientation. Portrait with 2
  // pages gives a lying sheet, landscape with 2 an upright one, and portrait with 4 stays upright.
  const INT pages = sheet->devModePrivate->pagesPerSheet;
  const bool turned = pages == 2 || pages == 6 || pages == 8;
  const bool portrait = sheet->devMode->pub.dmOrientation == DMORIENT_PORTRAIT;
  return portrait != turned;
}

} // namespace

// Repairs the stored paper before filling, so that the list and the DEVMODE agree. It returns the
// position to select but leaves the selecting to the caller.
INT FillPaperCombo(HWND dialog, SheetState *sheet) {
  DEVMODEW &dm = sheet->devMode->pub;
  const ModelRecord *model = &sheet->model;
  if (NeedsRepair(sheet, dm.dmPaperSize)) {
    const INT row = DefaultPaperRow(sheet);
    SHORT width = 0, length = 0;
    dm.dmPaperSize = SHORT(GetPaperIdOfRow(model, row));
    GetPaperRowSize(model, row, &width, &length);
    dm.dmPaperWidth = width;
    dm.dmPaperLength = length;
    // The paper is now named by its id alone, so the flags that declare an explicit width and
    // length are cleared.
    dm.dmFields &= ~DWORD(DM_PAPERLENGTH | DM_PAPERWIDTH);
  }
  HWND combo = ResetCombo(dialog, kPaperCombo);
  if (!combo) return 0;
  // Stays 0, the first item, if the stored paper turns up in none of the three lists.
  INT position = 0;
  for (INT row = 0; row < model->paper.count && row < kPaperListCapacity; ++row) {
    if (ExcludedByFinisher(sheet, row)) continue;
    WCHAR label[kPaperChars + 1];
    const INT id = PaperRowText(sheet, row, FALSE, label, kPaperChars + 1);
    if (id == 264) continue;
    Text text = label;
    // Papers with flag bit 0 get dots after the name; the cut comes after that, so the whole label
    // keeps to the limit.
    if (GetPaperRowFlags(model, row) & 1) text = Cut(text + TEXT("..."), kPaperChars);
    INT at = AddItem(combo, text, id);
    if (id == dm.dmPaperSize && at >= 0) position = at;
  }
  AddUserPapers(combo, sheet, false, dm.dmPaperSize, &position);
  AddUserPapers(combo, sheet, true, dm.dmPaperSize, &position);
  return position;
}

// Lists the papers a page can be fitted to, each labelled "page paper -> output paper". User
// papers are not offered here, so a stored one passes NeedsRepair but is replaced by the default
// at the end.
INT FillOutputPaperCombo(HWND dialog, SheetState *sheet) {
  DevModePrivate *p = sheet->devModePrivate;
  const ModelRecord *model = &sheet->model;
  const INT defaultRow = DefaultPaperRow(sheet);
  const INT defaultId = GetPaperIdOfRow(model, defaultRow);
  auto takeDefault = [&] {
    SHORT width = 0, length = 0;
    GetPaperRowSize(model, defaultRow, &width, &length);
    p->fitToPaperOutput = defaultId;
    p->fitToPaperWidth = width;
    p->fitToPaperLength = length;
  };
  if (NeedsRepair(sheet, p->fitToPaperOutput)) takeDefault();
  HWND combo = ResetCombo(dialog, kOutputPaperCombo);
  const Text prefix = PaperName(sheet, sheet->devMode->pub.dmPaperSize) + TEXT(" -> ");
  INT position = -1, defaultPosition = -1;
  for (INT row = 0, added = 0; row < model->paper.count && row < kPaperListCapacity; ++row) {
    if (ExcludedByFinisher(sheet, row)) continue;
    const INT id = GetPaperIdOfRow(model, row);
    const DWORD capability = GetPaperCapability(model, row);
    if (id == 257 || id == 258 || id == 264 || (capability & 0x200)) continue;
    if (GetPaperRowFlags(model, row) & 0x11) continue;
    // In layout mode 1, only papers with capability bit 0x100 can be the output.
    if (p->pageLayoutMode == 1 && !(capability & 0x100)) continue;
    WCHAR name[kPaperChars + 1];
    PaperRowText(sheet, row, TRUE, name, kPaperChars + 1);
    // Without a control the number of accepted rows stands in for the position, so the stored
    // value is checked in the same way.
    const INT at = combo ? AddItem(combo, Cut(prefix + name, kPaperChars), id) : added;
    ++added;
    if (at < 0) continue;
    if (id == p->fitToPaperOutput) position = at;
    if (id == defaultId) defaultPosition = at;
  }
  if (position >= 0) return position;
  // The output paper is not offered: the default paper takes its place.
  takeDefault();
  // The row count lies past the end of the list when the default was left out as well;
  // CB_SETCURSEL then leaves nothing selected.
  return defaultPosition >= 0 ? defaultPosition : model->paper.count;
}

void ShowOutputPaperCombo(HWND dialog, SheetState *sheet) {
  // The list is filled even when it is hidden below, because filling also repairs the stored
  // output paper.
  SelectPosition(dialog, kOutputPaperCombo, FillOutputPaperCombo(dialog, sheet));
  const bool show = !IsLongPaper(&sheet->model, sheet->devMode->pub.dmPaperSize);
  ShowAndEnable(dialog, kOutputPaperLabel, show);
  ShowAndEnable(dialog, kOutputPaperCombo, show);
}

// Item data below 256 is an index into the model's sources, and 256 + i stands for paper type i. A
// current source that is not offered gives position 0 and leaves the stored value alone.
INT FillSourceCombo(HWND dialog, SheetState *sheet, int kind) {
  const DevModePrivate *p = sheet->devModePrivate;
  const ModelRecord *model = &sheet->model;
  const INT current = kind == kJobSources ? sheet->devMode->pub.dmDefaultSource : p->binIdCoverPage;
  // The low byte of sourceOption is the number of trays; the high byte decides whether source 258
  // is offered.
  const INT trays = p->sourceOption & 0xFF, upper = (p->sourceOption >> 8) & 0xFF;
  HWND combo = ResetCombo(dialog, kind == kJobSources ? kSourceCombo : kCoverSourceCombo);
  if (!combo) return 0;
  INT position = 0;
  auto add = [&](INT index) {
    WCHAR name[kSourceChars + 1];
    GetSourceName(model, index, name, int(sizeof name));
    INT at = AddItem(combo, Cut(name, kSourceChars), index);
    if (GetSourceIdAt(model, index) == current && at >= 0) position = at;
  };
  const INT count = model->sourceCount < kShortListCapacity ? model->sourceCount : kShortListCapacity;
  // A separate first pass puts the automatic source at the top, wherever the model lists it; the
  // second pass skips it.
  if (kind == kJobSources)
    for (INT i = 0; i < count; ++i)
      if (GetSourceIdAt(model, i) == kAutoSource) add(i);
  for (INT i = 0; i < count; ++i) {
    const INT id = GetSourceIdAt(model, i);
    if (id == kAutoSource) continue;
    if (id == 258 && upper == 0) continue;
    // Sources 259 to 262 need 1 to 4 trays. With 2 trays, 260 is offered, while 261 needs 261 -
    // 258 = 3 and is left out.
    if (id >= 259 && id <= 262 && trays < id - 258) continue;
    add(i);
  }
  const INT paper = sheet->devMode->pub.dmPaperSize;
  // The custom type goes only with paper 256 or ids above 355, only for the job's own source, and
  // not on short-menu models without the Japan flag.
  const bool customOffered = kind == kJobSources && (paper == 256 || paper > 355) &&
                             !((model->flags & kFlagShortMenu) && !(model->flags & kFlagJapan));
  const INT types = model->paperTypeCount < kShortListCapacity ? model->paperTypeCount : kShortListCapacity;
  for (INT i = 0; i < types; ++i) {
    const INT id = GetPaperTypeIdAt(model, 256 + i);
    if (id == kCustomPaperType && !customOffered) continue;
    WCHAR name[kSourceChars + 1];
    GetPaperTypeName(model, i, name, int(sizeof name));
    INT at = AddItem(combo, Cut(name, kSourceChars), 256 + i);
    if (id == current && at >= 0) position = at;
  }
  return position;
}

INT SelectSourceItem(HWND dialog, SheetState *sheet, INT sourceId) {
  HWND combo = GetDlgItem(dialog, kSourceCombo);
  if (!combo) return 0;
  // Searches from the end, so the last of several items with the same id wins. If none matches,
  // the selection does not change and 0 is returned.
  for (INT i = INT(SendMessageW(combo, CB_GETCOUNT, 0, 0)) - 1; i >= 0; --i) {
    const INT data = INT(SendMessageW(combo, CB_GETITEMDATA, WPARAM(i), 0));
    if (GetSourceIdAt(&sheet->model, data) == sourceId) {
      SendMessageW(combo, CB_SETCURSEL, WPARAM(i), 0);
      return i;
    }
  }
  return 0;
}

// Builds the table from list position to the model's media row, leaving out code 18 unless a
// profile setting turns it on. The section and key of that setting come from the library's own
// string table.
void BuildMediaRows(SheetState *sheet) {
  WCHAR section[64] = {}, key[64] = {};
  LoadStringW(sheet->ownModule, 2058, section, 64);
  LoadStringW(sheet->ownModule, 2060, key, 64);
  if (section[0] && key[0] && GetPrivateProfileIntW(section, key, 0, g_iniPath) != 0) sheet->MediaShowFlags |= 1;
  else sheet->MediaShowFlags &= WORD(~1);
  const ModelRecord *model = &sheet->model;
  sheet->MediaRows = sheet->mediaRowTable;
  sheet->MediaDefaultItem = 0;
  WORD taken = 0;
  const INT count = model->mediaTypeCount < kMediaTypeRows ? model->mediaTypeCount : kMediaTypeRows;
  for (INT j = 0; j < count; ++j) {
    // Noted before the skip test, so a hidden default passes its position to the next row kept.
    // With rows 0, 1, 2, row 1 hidden and default 2, the table is {0, 2} and the default item is
    // 1.
    if (j == model->defaultMediaType) sheet->MediaDefaultItem = taken;
    if (GetMediaTypeCodeAt(model, j) == 18 && !(sheet->MediaShowFlags & 1)) continue;
    sheet->mediaRowTable[taken++] = SHORT(j);
  }
  sheet->MediaRowCount = taken;
}

INT FillMediaTypeCombo(HWND dialog, SheetState *sheet, int cover) {
  const DevModePrivate *p = sheet->devModePrivate;
  const ModelRecord *model = &sheet->model;
  // The table is built once per sheet; a later change of the profile setting does not show until
  // BuildMediaRows runs again.
  if (!sheet->MediaRows) BuildMediaRows(sheet);
  const INT code = cover ? p->coverPaperMediaType : p->mediaTypeCode;
  INT row = FindMediaTypeRow(model, code);
  // An unknown code falls back to the model's default row. A row that is known but hidden is not
  // found in the table, so the position stays at MediaDefaultItem.
  if (row < 0) row = model->defaultMediaType;
  INT position = sheet->MediaDefaultItem;
  for (INT i = 0; i < sheet->MediaRowCount; ++i)
    if (sheet->MediaRows[i] == row) {
      position = i;
      break;
    }
  HWND combo = ResetCombo(dialog, cover ? kCoverMediaCombo : kMediaCombo);
  if (!combo) return position;
  // The item data is the index into MediaRows, not the model's row, so a reader of the selection
  // must go through that table.
  for (INT i = 0; i < sheet->MediaRowCount; ++i)
    AddItem(combo, LangText(sheet, UINT(GetMediaTypeNameId(model, sheet->MediaRows[i])), kMediaChars), i);
  // Unlike the paper and source fillers, this one makes the selection itself.
  return INT(SendMessageW(combo, CB_SETCURSEL, WPARAM(position), 0));
}

// Brings the other lists in line after one control changed. That control's own list is left alone,
// since refilling it would disturb the choice just made.
void RefillPaperSourceMedia(HWND dialog, SheetState *sheet, INT changedControl) {
  if (changedControl != kOutputPaperCombo && changedControl != kPaperCombo) {
    // Bit 0 of fitToPaperFlags decides which of the two paper lists is refilled.
    if (sheet->devModePrivate->fitToPaperFlags & 1)
      SelectPosition(dialog, kOutputPaperCombo, FillOutputPaperCombo(dialog, sheet));
    else
      SelectPosition(dialog, kPaperCombo, FillPaperCombo(dialog, sheet));
  }
  // Control 150 is the printer picture; a change coming from it does not reselect the source here,
  // just as with the source combo itself.
  if (changedControl != kSourceCombo && changedControl != 150)
    SelectSourceItem(dialog, sheet, sheet->devMode->pub.dmDefaultSource);
  if (changedControl != kMediaCombo) FillMediaTypeCombo(dialog, sheet, 0);
}

void ShowCoverControls(HWND dialog, SheetState *sheet) {
  const bool on = sheet->devModePrivate->coverPagePrinting != 0;
  for (INT id = 622; id <= 625; ++id) ShowAndEnable(dialog, id, on);
}

void ShowFeedDirectionCheck(HWND dialog, SheetState *sheet) {
  const DEVMODEW &dm = sheet->devMode->pub;
  const DevModePrivate *p = sheet->devModePrivate;
  // With fitting on, the sheet in the tray is the output paper, so that one decides.
  const INT paper = (p->fitToPaperFlags & 1) ? p->fitToPaperOutput : dm.dmPaperSize;
  const bool on = (sheet->model.flags & kFlagA3Printer) && (dm.dmDefaultSource == 4 || dm.dmDefaultSource == 257) &&
                  (paper == 1 || paper == 9 || paper == 13);
  ShowAndEnable(dialog, kFeedDirectionCheck, on);
  CheckDlgButton(dialog, kFeedDirectionCheck, (p->paperCheckFlags & 2) ? BST_CHECKED : BST_UNCHECKED);
}

void ApplyLongPaperLimits(HWND dialog, SheetState *sheet) {
  const bool longPaper = IsLongPaper(&sheet->model, sheet->devMode->pub.dmPaperSize) != 0;
  // The layout is reset before the controls are disabled, so they do not stay locked on a layout
  // that a long paper rules out.
  if (longPaper) ResetLayoutForLongPaper(sheet->devMode, &sheet->model);
  for (INT id = 120; id <= 122; ++id) EnableItem(dialog, id, !longPaper);
  // Leaving a long paper enables duplex again only if bit 8 of the installed options reports the
  // unit.
  EnableItem(dialog, kDuplexCombo, !longPaper && (sheet->devModePrivate->installedOptions & 8));
}

void ShowDuplexControls(HWND dialog, SheetState *sheet, BOOL show) {
  const bool unit = (sheet->devModePrivate->installedOptions & 8) != 0;
  for (INT id = 130; id <= 133; ++id) {
    HWND control = GetDlgItem(dialog, id);
    if (!control) continue;
    ShowWindow(control, show ? SW_SHOW : SW_HIDE);
    // Without the duplex unit the controls can be visible but greyed; 133 keeps whatever enabled
    // state it had.
    if (id != 133) EnableWindow(control, unit);
  }
}

// Items are 0 for one-sided, 1 for the vertical and 2 for the horizontal setting. Finishing can
// rule out one of the two edges, depending on how the sheet stands, and the result is the position
// in the shortened list.
INT FillDuplexCombo(HWND dialog, SheetState *sheet) {
  DEVMODEW &dm = sheet->devMode->pub;
  const DWORD finishing = sheet->devModePrivate->finishingWord;
  INT current = dm.dmDuplex == DMDUP_VERTICAL ? 1 : dm.dmDuplex == DMDUP_HORIZONTAL ? 2 : 0;
  const bool upright = DuplexSheetUpright(sheet);
  INT forbidden = -1;
  // The finishing words with bit 0x200000 meet this test and the one with 0x100000 meets the next.
  // On an upright sheet the first rules out item 2, the second item 1.
  if (finishing & 0x600600) forbidden = upright ? 2 : 1;
  else if (finishing & 0x100100) forbidden = upright ? 1 : 2;
  INT result = current;
  if (current != 0 && current == forbidden) {
    // The other edge takes the forbidden one's place.
    dm.dmDuplex = dm.dmDuplex == DMDUP_VERTICAL ? DMDUP_HORIZONTAL : DMDUP_VERTICAL;
    // With one edge gone, the list holds one-sided at 0 and the remaining edge at 1.
    result = 1;
  } else if (forbidden >= 0 && current > forbidden) {
    // Only item 2 with item 1 forbidden gets here, and it moves up to position 1.
    result = current - 1;
  }
  HWND combo = ResetCombo(dialog, kDuplexCombo);
  for (INT item = 0; combo && item < 3; ++item)
    if (item != forbidden) AddItem(combo, LangText(sheet, 4700 + UINT(item), kDuplexChars), item + 1);
  return result;
}

INT FillBindingCombo(HWND dialog, SheetState *sheet) {
  // Chooses the text for each binding item by sheet direction: the row is the direction, the
  // column the item. The item data stays the item number; in row 3, item 1 shows string 5103.
  static const INT kPictures[4][6] = {
      {0, 1, 2, 3, 4, 5}, {0, 2, 3, 4, 1, 5}, {0, 4, 1, 2, 3, 5}, {0, 3, 4, 1, 2, 5}};
  const DevModePrivate *p = sheet->devModePrivate;
  const INT duplex = sheet->devMode->pub.dmDuplex;
  INT table;
  if (!IsNupSheetPortrait(sheet)) table = p->landscapeDirectionFlag == 1 ? 1 : 2;
  else table = p->portraitDirectionFlag ? 3 : 0;
  const bool booklet = p->pageLayoutMode == 1;
  // True means left out of the list. Duplex, booklet and finishing each add exclusions, and none
  // takes one back.
  bool left[6] = {};
  if (duplex == DMDUP_HORIZONTAL) left[1] = left[3] = true;
  if (duplex == DMDUP_VERTICAL) left[2] = left[4] = true;
  // A booklet keeps only items 0 and 5; item 5 is offered in no other layout.
  if (booklet) left[1] = left[2] = left[3] = left[4] = true;
  else left[5] = true;
  if (p->finishingWord & 0x200000) left[2] = left[3] = left[4] = true;
  else if (p->finishingWord & 0x100000) left[1] = left[3] = left[4] = true;
  // Bit 0x10 says that a binding edge is in use and the low four bits name it. With vertical
  // duplex and no finishing, items 0, 1 and 3 remain, so 0x13 means item 3 at position 2.
  INT current = !(p->bindingEdgeUse & 0x10) ? 0 : booklet ? 5 : p->bindingEdgeUse & 0xF;
  HWND combo = ResetCombo(dialog, kBindingCombo);
  INT position = 0, at = 0;
  for (INT item = 0; item < 6; ++item) {
    if (left[item]) continue;
    if (combo) AddItem(combo, LangText(sheet, 5100 + UINT(kPictures[table][item]), kDuplexChars), item);
    if (item == current) position = at;
    ++at;
  }
  return position;
}

INT FillFinishingCombo(HWND dialog, SheetState *sheet) {
  const SHORT finisher = sheet->model.finisherType;
  // The finisher bits are tested from 0x18 down, so the first match decides the word. For 0x4 the
  // list becomes 0, 1, 0x220001, 0x220000 and 0x120000.
  const DWORD v = (finisher & 0x18) ? 0x240000 : (finisher & 0x4) ? 0x220000 : 0x210000;
  const DWORD words[5] = {0, 1, v | 1, v, v - 0x100000};
  HWND combo = ResetCombo(dialog, kFinishingCombo);
  INT position = 0;
  for (INT i = 0; i < 5; ++i) {
    if (combo) AddItem(combo, LangText(sheet, 5400 + UINT(i), kDuplexChars), LPARAM(words[i]));
    // A stored word that this finisher does not offer leaves position 0, and the stored value is
    // not changed.
    if (words[i] == sheet->devModePrivate->finishingWord) position = i;
  }
  return position;
}

// Warns the user itself and returns 1 when the queue prints directly or takes raw data only. If
// the printer information cannot be read, the answer is 0 with no message.
INT IsDirectOrRawPrinter(HWND dialog, SheetState *sheet) {
  PRINTER_INFO_2W *info = GetPrinterInfo2(sheet->printer);
  if (!info) return 0;
  const bool direct = (info->Attributes & (PRINTER_ATTRIBUTE_DIRECT | PRINTER_ATTRIBUTE_RAW_ONLY)) != 0;
  // The block belongs to this function and is freed before the message box, so both outcomes
  // release it.
  GlobalFree(info);
  if (!direct) return 0;
  MessageBoxW(dialog, LangText(sheet, 4117, 255).c_str(), LangText(sheet, 3801, 255).c_str(), MB_ICONWARNING);
  return 1;
}

// Accepts four paper ids and returns 1 without a message. For any other it warns, with a text
// chosen by the low word of ChangeReason, and returns 0.
INT CheckEnvModePaper(HWND dialog, SheetState *sheet, INT paperRow) {
  const INT id = GetPaperIdOfRow(&sheet->model, paperRow);
  if (id == 73 || id == 74 || id == 91 || id == 271) return 1;
  const UINT text = LOWORD(sheet->ChangeReason) == 1 ? 4121 : 4122;
  MessageBoxW(dialog, LangText(sheet, text, 255).c_str(), LangText(sheet, 3801, 255).c_str(), MB_ICONWARNING);
  return 0;
}

void UpdateDeleteButton(HWND dialog, SheetState *sheet) {
  const INT item = sheet->devModePrivate->driverSettingChoice;
  // Selects the stored choice again, so the combo shows what the working settings hold even after
  // a command that was refused or cancelled.
  if (HWND combo = GetDlgItem(dialog, 141)) SendMessageW(combo, CB_SETCURSEL, WPARAM(item), 0);
  // Items 0 and 1 are the fixed entries and cannot be deleted.
  EnableItem(dialog, kSettingDeleteButton, item >= 2);
}

} // namespace qxpt

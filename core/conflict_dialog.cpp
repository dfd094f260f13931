// The conflict dialog (template 2200): from the sheet's conflict words and
// the kind of the change just made it chooses the fixes (the fix word),
// lists each as a row (item, current value, new value) and applies them to
// the working record in a fixed order when the user confirms. Cancel
// changes nothing.
#include <cstring>
#include <string>
#include "constraints.h"
#include "lang_modules.h"
#include "model_record_queries.h"
#include "page_framework.h"
#include "user_papers.h"

namespace qxpt {
namespace {

using WString = std::basic_string<WCHAR>;

constexpr int kPictureId = 2210;
constexpr int kMessageId = 2211;
constexpr int kListId = 2212;
constexpr int kTextChars = 128;

// The fixes chosen when the dialog opened; read on confirmation. One
// process-wide value: the sheets of a process are modal, so two conflict
// dialogs never overlap.
DWORD g_fixWord = 0;

constexpr DWORD kStapleKinds = 0x17F0;
constexpr DWORD kPunchKinds = 0x70000;
constexpr DWORD kPositionGroup = 0x700000;

bool IsStandardPaper(int p) {
  return (p >= 0 && p <= 255) || (p >= 257 && p <= 262) || (p >= 265 && p <= 277) || (p >= 279 && p <= 355);
}

struct Context {
  SheetState *sheet;
  int k;       // change-reason kind
  int reason;  // change-reason value
  DWORD w1, w2;
  DWORD f;     // finishing word
  DWORD fix = 0;

  // Finishing off as far as the change allows: stapling, then v for the rest.
  void FinishingRule(DWORD v) {
    if (k != 10 && (f & 0xFFFF)) fix |= 0x1000;
    if (k != 11 && f > 0xFFFF) fix |= v;
  }
};

bool Not(int k, int a, int b) { return k != a && k != b; }

void ChooseFromFirstWord(Context &c) {
  const DWORD w1 = c.w1, w2 = c.w2;
  const int k = c.k;
  DWORD &x = c.fix;
  const DevModePrivate *p = c.sheet->devModePrivate;
  bool booklet = p->pageLayoutMode == 1;
  if (w1 & 0x1) {
    if (k != 1 && !(w2 & 0x1)) x |= 0x1;
    if (k != 2) x |= IsStandardPaper(c.reason) && !(w2 & 0x80) ? 0x8 : 0x4;
  }
  if (w1 & 0x4) x |= (k != 1 ? 0x1 : 0) | (k != 4 ? 0x20 : 0);
  if (w1 & 0x8) x |= (k != 1 ? 0x1 : 0) | (k != 5 ? 0x40 : 0);
  if (w1 & 0x10) x |= k == 1 ? 0x80 : 0x2;
  if (w1 & 0x20) x |= (k != 2 ? 0x4 : 0) | (k != 3 ? 0x10 : 0);
  if (w1 & 0x40) x |= (k != 2 ? 0x8 : 0) | (k != 4 ? 0x20 : 0);
  if (w1 & 0x80) x |= (k != 2 ? 0x8 : 0) | (k != 5 ? 0x40 : 0);
  if (w1 & 0x100) x |= (k != 2 ? 0x8 : 0) | (k != 6 ? 0x80 : 0);
  if (w1 & 0x200) x |= (k != 3 ? 0x10 : 0) | (k != 4 ? 0x20 : 0);
  if (w1 & 0x400) x |= (k != 3 ? 0x10 : 0) | (k != 5 ? 0x40 : 0);
  if (w1 & 0x800) x |= (k != 3 ? 0x10 : 0) | (k != 6 ? 0x80 : 0);
  if (w1 & 0x2) x |= (k != 1 ? 0x1 : 0) | (k != 3 ? 0x10 : 0);
  if (w1 & 0x8000000) x |= !booklet ? 0x2000 : k == 13 ? 0x1000 : 0x80000;
  if (w1 & 0x80000000) {
    if (k == 4) x |= 0x2000;
    else x |= (k != 10 ? 0x1000 : 0) | (k != 11 ? 0x2000 : 0);
  }
  if (w1 & 0x8000) {
    if (k != 1) x |= IsIdOneShortMenu(&c.sheet->model) && booklet ? 0x100000 : 0x1;
    c.FinishingRule(0x40000);
  }
  if (w1 & 0x100000) {
    if (k != 1) x |= 0x8000;
    c.FinishingRule(0x2000);
  }
  if (w1 & 0x4000000) x |= p->staplePosition && (k != 10 || (c.f & 0x1000)) ? 0x1000 : 0x2000;
  if (w1 & 0x70000000) x |= 0x40000;
  if (w1 & 0x10000) {
    if (k != 3) x |= 0x10;
    c.FinishingRule(0x2000);
  }
  if (w1 & 0x20000) x |= (k != 9 ? 0x800 : 0) | (k != 2 && k != 10 && k != 11 ? 0x3000 : 0);
  if (w1 & 0x80000) x |= (k != 9 ? 0x800 : 0) | (k != 5 ? 0x40 : 0);
  if (w1 & 0x40000) {
    if (k != 5 && p->outputBin != 18) x |= 0x4000;
    c.FinishingRule(0x2000);
  }
  if (w1 & 0x200000) {
    if (k != 6) x |= 0x80;
    c.FinishingRule(0x2000);
  }
  if (w1 & 0x400000) x |= (k != 1 ? 0x1 : 0) | (k != 5 ? 0x400 : 0);
  if (w1 & 0x800000) x |= (k != 1 ? 0x1 : 0) | (k != 12 ? 0x80 : 0);
  if (w1 & 0x2000000) {
    if (k != 12) x |= 0x80;
    if (k != 10 && (c.f & 0xFFFF)) x |= 0x1000;
    if (k != 11 && (c.f & kPunchKinds)) x |= 0x40000;
  }
}

void ChooseFromSecondWord(Context &c) {
  const DWORD w2 = c.w2;
  const int k = c.k;
  DWORD &x = c.fix;
  if (w2 & 0x2) x |= (k != 2 ? 0x8 : 0) | (k != 10 ? 0x1000 : 0);
  if (w2 & 0x4) x |= (k != 2 ? 0x8 : 0) | (k != 11 ? 0x40000 : 0);
  if (w2 & 0x8) {
    if (k == 3) x |= ((c.f & 0xFFFF) ? 0x1000 : 0) | ((c.f & kPunchKinds) ? 0x40000 : 0);
    else x |= 0x10;
  }
  if (w2 & 0x10) x |= (k != 15 ? 0x200000 : 0) | (k != 16 ? 0x400000 : 0);
  if (w2 & 0x100) {
    if (k != 1 && !(w2 & 0x1)) x |= 0x1;
    if (Not(k, 17, 18)) x |= IsStandardPaper(c.reason) && !(w2 & 0x80) ? 0x8000000 : 0x4000000;
  }
  if (w2 & 0x400) x |= (Not(k, 17, 18) ? 0x4000000 : 0) | (Not(k, 17, 19) ? 0x20000000 : 0);
  const struct {
    DWORD bit;
    int kind;
    DWORD fix;
  } kCoverSource[] = {{0x800, 4, 0x20}, {0x1000, 5, 0x40}, {0x2000, 6, 0x80}},
    kCoverMedia[] = {{0x4000, 4, 0x20}, {0x8000, 5, 0x40}, {0x10000, 6, 0x80}};
  for (const auto &r : kCoverSource)
    if (w2 & r.bit) x |= (Not(k, 17, 18) ? 0x8000000 : 0) | (k != r.kind ? r.fix : 0);
  for (const auto &r : kCoverMedia)
    if (w2 & r.bit) x |= (Not(k, 17, 19) ? 0x20000000 : 0) | (k != r.kind ? r.fix : 0);
  if (w2 & 0x200) x |= (k != 1 ? 0x1 : 0) | (Not(k, 17, 19) ? 0x20000000 : 0);
  if (w2 & 0x20000) {
    if (Not(k, 17, 19)) x |= 0x20000000;
    c.FinishingRule(0x2000);
  }
  if (w2 & 0x80000) x |= (Not(k, 17, 18) ? 0x8000000 : 0) | (k != 10 ? 0x1000 : 0);
  if (w2 & 0x100000) x |= (Not(k, 17, 18) ? 0x8000000 : 0) | (k != 11 ? 0x40000 : 0);
  if (w2 & 0x200000) {
    if (k == 17 || k == 19) x |= ((c.f & 0xFFFF) ? 0x1000 : 0) | ((c.f & kPunchKinds) ? 0x40000 : 0);
    else x |= 0x20000000;
  }
}

// ---- the finishing-position rule ----

struct Position {
  int shown;        // string of the new position
  DWORD finishing;  // the finishing word after the fix
  int position;     // +1531 after the fix
};

DWORD WithStapleKind(DWORD f, DWORD kind) { return (f & ~kStapleKinds) | kind; }
DWORD WithGroup(DWORD f, DWORD group) { return (f & kPositionGroup) ? (f & ~kPositionGroup) | group : f; }

Position PositionRule(const SheetState *sheet) {
  const DriverDevMode *dm = sheet->devMode;
  const DevModePrivate *p = sheet->devModePrivate;
  DWORD f = p->finishingWord;
  int s = p->staplePosition;
  int pos = p->finishingPosition;
  bool turned = PagesTurned(dm);
  bool id1 = IsIdOneShortMenu(&sheet->model);
  int paper = dm->pub.dmPaperSize;
  Position r{};
  if (paper == 1 || paper == 9) {
    if ((f & 0xF0) || s == 1) r.shown = 5052;
    else if (id1 && ((f & 0x700) || s == 2)) r.shown = turned ? 5054 : 5051;
    else r.shown = 5054;
    if ((f & 0xF0) || s == 1) {
      if (turned && id1) pos = 3, f = WithStapleKind(f, 0x10);
      else pos = 1, f = WithStapleKind(f, 0x20);
    } else if (!id1) {
      pos = 3, f = WithStapleKind(f, 0x400);
    } else if ((f & 0x700) || s == 2) {
      pos = 0, f = WithStapleKind(f, 0x100);
    }
    f = WithGroup(f, pos < 3 ? 0x100000 : 0x200000);
  } else if (paper == 13) {
    r.shown = turned ? 5054 : s == 1 ? 5052 : pos ? 5051 : 5054;
    if (turned) {
      pos = 3;
      f = WithGroup(f, 0x200000);
      if (s == 1) f = WithStapleKind(f, 0x10);
      else if (s == 2) f = WithStapleKind(f, 0x400);
    } else {
      f = WithGroup(f, 0x100000);
      if (s == 1) pos = 1, f = WithStapleKind(f, 0x20);
      else if (s == 2) pos = 0, f = WithStapleKind(f, 0x100);
    }
  } else if (turned) {
    r.shown = s == 1 ? 5052 : pos ? 5051 : 5054;
    f = WithGroup(f, 0x100000);
    if (s == 1 && pos != 1 && pos != 2) pos = 1, f = WithStapleKind(f, 0x20);
    else if (s == 2 && pos != 0) pos = 0, f = WithStapleKind(f, 0x100);
  } else {
    r.shown = 5054;
    if (pos <= 2) {
      pos = 3;
      if (s == 1) f = WithGroup(WithStapleKind(f, 0x10), 0x100000);
      else if (s == 2) f = WithGroup(WithStapleKind(f, 0x400), 0x200000);
    }
  }
  r.finishing = f;
  r.position = pos;
  return r;
}

// ---- names ----

WString LangText(const SheetState *sheet, UINT id) {
  WCHAR text[kTextChars] = {};
  LoadLangString(sheet->stringModule, id, text, kTextChars);
  return text;
}

// The paper's name; joined: the form used in the "paper -> output paper" texts.
WString PaperName(const SheetState *sheet, int paper, bool joined) {
  const ModelRecord *m = &sheet->model;
  if (paper >= 357) {
    BYTE entry[sizeof(UserLongPaperEntry)] = {};
    SHORT found = paper >= 617 && paper <= 655
                      ? QueryUserLongPapers(m, 7, reinterpret_cast<WORD *>(entry), paper)
                      : QueryUserPapers(m, 7, reinterpret_cast<WORD *>(entry), paper, nullptr);
    if (found == -1) return WString();
    WCHAR name[41] = {};
    std::memcpy(name, entry + 2, 40 * sizeof(WCHAR)); // the name follows the 16-bit id
    return name;
  }
  const UINT offset = joined ? 8700 : 0;
  if (m->flags & kFlagEnvMode) {
    if (paper == 73) return LangText(sheet, 336 + offset);
    if (paper == 74) return LangText(sheet, 337 + offset);
    if (paper == 91) return LangText(sheet, 338 + offset);
    if (paper == 271) return LangText(sheet, 339 + offset);
  }
  if (IsIdOneShortMenu(m)) {
    if (paper == 9) return LangText(sheet, 346 + offset);
    if (paper == 13) return LangText(sheet, 348 + offset);
    if (paper == 1) return LangText(sheet, 347 + offset);
  }
  int row = FindPaperRow(m, paper);
  if (row >= 0 && (GetPaperRowFlags(m, row) & 1)) {
    WCHAR label[64] = {};
    const DriverDevMode *dm = sheet->devMode;
    GetPaperRowLabel(m, row, label, sizeof label, dm->priv.customPaperWidth, dm->priv.customPaperLength,
                     dm->priv.unitCustomSizesShown, sheet->stringModule);
    return label;
  }
  const PaperNameRow &names = FindPaperNameRow(paper);
  return LangText(sheet, UINT(joined ? names.longNameId : names.shortNameId));
}

// The current paper; with fit to paper the paper and its output paper.
WString CurrentPaperText(const SheetState *sheet) {
  const DriverDevMode *dm = sheet->devMode;
  if (!(dm->priv.fitToPaperFlags & 1)) return PaperName(sheet, dm->pub.dmPaperSize, false);
  return PaperName(sheet, dm->pub.dmPaperSize, true) + TEXT(" -> ") +
         PaperName(sheet, dm->priv.fitToPaperOutput, true);
}

WString SourceName(int bin) {
  for (const SourceRow &r : g_sourceTable)
    if (r.id == bin) return r.name;
  for (const PaperTypeRow &r : g_paperTypeTable)
    if (r.id == bin) return r.name;
  return WString();
}

WString MediaName(const SheetState *sheet, int code) {
  const ModelRecord *m = &sheet->model;
  return LangText(sheet, UINT(GetMediaTypeNameId(m, FindMediaTypeRow(m, code))));
}

int BinText(int bin) { return bin == 1 ? 4501 : bin == 17 ? 4502 : bin == 18 ? 4503 : 4500; }

// ---- the list ----

void AddRow(HWND list, const WString &item, const WString &current, const WString &proposed) {
  LVITEMW it{};
  it.mask = LVIF_TEXT;
  it.iItem = INT(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  it.pszText = const_cast<LPWSTR>(item.c_str());
  INT index = INT(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it)));
  if (index < 0) return;
  const WString *texts[2] = {&current, &proposed};
  for (int sub = 1; sub <= 2; ++sub) {
    LVITEMW s{};
    s.iSubItem = sub;
    s.pszText = const_cast<LPWSTR>(texts[sub - 1]->c_str());
    SendMessageW(list, LVM_SETITEMTEXTW, WPARAM(index), reinterpret_cast<LPARAM>(&s));
  }
}

void AddColumns(HWND list, const SheetState *sheet) {
  RECT rc{};
  GetClientRect(list, &rc);
  int inner = (rc.right - rc.left) - 4;
  int widths[3] = {inner * 2 / 5, inner * 3 / 10, 0};
  widths[2] = inner - widths[0] - widths[1];
  for (int i = 0; i < 3; ++i) {
    WString title = LangText(sheet, UINT(9201 + i));
    LVCOLUMNW col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    col.cx = widths[i];
    col.pszText = const_cast<LPWSTR>(title.c_str());
    col.iSubItem = i;
    SendMessageW(list, LVM_INSERTCOLUMNW, WPARAM(i), reinterpret_cast<LPARAM>(&col));
  }
}

void AddRows(HWND list, const Context &c, DWORD *fix) {
  const SheetState *sheet = c.sheet;
  const DriverDevMode *dm = sheet->devMode;
  const DevModePrivate *p = sheet->devModePrivate;
  const ModelRecord *m = &sheet->model;
  auto text = [&](UINT id) { return LangText(sheet, id); };
  DWORD x = *fix;
  bool fit = (p->fitToPaperFlags & 1) != 0;
  int defaultPaper = GetPaperIdOfRow(m, m->paper.defaultIndex);

  if (!(c.w2 & 0x1) && (x & 0x1)) {
    AddRow(list, text(9204), CurrentPaperText(sheet), PaperName(sheet, defaultPaper, false));
  } else if (!(c.w2 & 0x1) && (x & 0x2)) {
    AddRow(list, text(9204), CurrentPaperText(sheet),
           PaperName(sheet, dm->pub.dmPaperSize, true) + TEXT(" -> ") +
               PaperName(sheet, NormalizePaperId(m, p->fitToPaperOutput), true));
  } else if ((c.w2 & 0x1) && c.k != 1) {
    AddRow(list, text(9204), CurrentPaperText(sheet), text(9020));
  }
  if (x & 0x100000)
    AddRow(list, text(9204), CurrentPaperText(sheet),
           PaperName(sheet, GetPaperIdOfRow(m, m->paper.defaultIndex + 1), false));
  if (x & (0x4 | 0x8))
    AddRow(list, text(9205), SourceName(dm->pub.dmDefaultSource), SourceName((x & 0x4) ? 4 : 7));
  if (x & 0x10) AddRow(list, text(9206), MediaName(sheet, p->mediaTypeCode), MediaName(sheet, 0));
  if (x & 0x4000000) AddRow(list, text(9222), SourceName(p->binIdCoverPage), SourceName(4));
  if (x & 0x8000000) AddRow(list, text(9222), SourceName(p->binIdCoverPage), SourceName(4));
  if (x & 0x20000000) AddRow(list, text(9223), MediaName(sheet, p->coverPaperMediaType), MediaName(sheet, 0));
  if (x & 0x20) {
    int d = dm->pub.dmDuplex;
    AddRow(list, text(9207), text(d == 2 ? 4701 : d == 3 ? 4702 : 4700), text(4700));
  }
  bool finisher = (p->installedOptions & 1) != 0;
  if (x & 0x40)
    AddRow(list, text(9208), text(UINT(BinText(p->outputBin))),
           text(finisher ? (p->outputBin == 17 ? 4500 : 4502) : 4501));
  if (x & 0x4000) AddRow(list, text(9208), text(UINT(BinText(p->outputBin))), text(4503));
  if (x & 0x80) AddRow(list, text(9209), text(p->pageLayoutMode == 2 ? 4602 : 4601), text(4600));
  if (x & 0x100) AddRow(list, text(9210), text(8001), text(8000));
  if (x & 0x200) AddRow(list, text(9211), text(5901), text(5904));
  if (x & 0x400) AddRow(list, text(9208), text(UINT(BinText(p->outputBin))), text(4500));
  if (x & 0x800) {
    bool on = (p->paperCheckFlags & 2) != 0;
    AddRow(list, text(9212), text(on ? 9300 : 9301), text(on ? 9301 : 9300));
  }
  if (x & 0x1000) AddRow(list, text(9213), text(UINT(5000 + p->staplePosition)), text(5000));
  if (x & 0x40000) {
    UINT current = p->punchUnit == 6 ? ((p->finishingWord & 0x10000) ? 5452 : 5453) : 5451;
    AddRow(list, text(9214), text(current), text(5450));
  }
  if (x & 0x80000) {
    bool portrait = dm->pub.dmOrientation == 1;
    AddRow(list, text(9215), text(portrait ? 2303 : 2304), text(portrait ? 2304 : 2303));
  }
  if (x & 0x2000) {
    int current = 5051 + p->finishingPosition;
    int shown = PositionRule(sheet).shown;
    if (current == shown) x &= ~DWORD(0x2000);
    else AddRow(list, text(9217), text(UINT(current)), text(UINT(shown)));
  }
  if (x & 0x8000)
    AddRow(list, text(9204), CurrentPaperText(sheet),
           fit ? PaperName(sheet, dm->pub.dmPaperSize, true) + TEXT(" -> ") + TEXT("A3") : text(325));
  if (x & 0x200000) AddRow(list, text(9218), text(9300), text(9301));
  if (x & 0x400000) AddRow(list, text(9219), text(9300), text(9301));
  *fix = x;
}

// ---- confirmation ----

void SetPaper(SheetState *sheet, int paper) {
  DriverDevMode *dm = sheet->devMode;
  DevModePrivate *p = sheet->devModePrivate;
  SHORT w = 0, l = 0;
  GetPaperRowSize(&sheet->model, FindPaperRow(&sheet->model, paper), &w, &l);
  if (p->fitToPaperFlags & 1) {
    p->fitToPaperOutput = paper;
    p->fitToPaperWidth = w;
    p->fitToPaperLength = l;
  } else {
    dm->pub.dmPaperSize = SHORT(paper);
    dm->pub.dmPaperWidth = w;
    dm->pub.dmPaperLength = l;
  }
}

void ApplyFixes(SheetState *sheet, int kind, DWORD w2, DWORD x) {
  DriverDevMode *dm = sheet->devMode;
  DevModePrivate *p = sheet->devModePrivate;
  const ModelRecord *m = &sheet->model;
  if (x & 0x1) SetPaper(sheet, GetPaperIdOfRow(m, m->paper.defaultIndex));
  if (x & 0x100000) SetPaper(sheet, GetPaperIdOfRow(m, m->paper.defaultIndex + 1));
  if (x & 0x8000) SetPaper(sheet, 8);
  if (w2 & 0x1) {
    if ((p->fitToPaperFlags & 1) && kind != 1) p->fitToPaperFlags &= ~1u;
    if (!(p->fitToPaperFlags & 1)) {
      dm->pub.dmPaperSize = 256;
      GetPaperRowSize(m, FindPaperRow(m, 256), &dm->pub.dmPaperWidth, &dm->pub.dmPaperLength);
    }
  }
  if (x & 0x2) {
    p->fitToPaperFlags |= 1;
    int normal = NormalizePaperId(m, p->fitToPaperOutput);
    if (normal != p->fitToPaperOutput) p->fitToPaperFlags &= ~0x10u;
    p->fitToPaperOutput = normal;
  }
  if (x & 0x4) dm->pub.dmDefaultSource = 4;
  if (x & 0x8) dm->pub.dmDefaultSource = 7, p->mediaTypeCode = 0;
  if (x & 0x10) p->mediaTypeCode = 0;
  if (x & 0x20) dm->pub.dmDuplex = 1;
  if (x & 0x40) {
    if (p->installedOptions & 1) p->outputBin = p->outputBin == 17 ? 0 : 17;
    else p->outputBin = 1;
  }
  if (x & 0x4000) p->outputBin = 18;
  if (x & 0x400) p->outputBin = 0;
  if (x & 0x80) {
    p->pageLayoutMode = 0;
    p->pagesPerSheet = p->nupGridFirst = p->nupGridSecond = 1;
    p->nupChoice = 0;
    dm->pub.dmDuplex = 1;
  }
  if (x & 0x100) {
    int quality = -4;
    dm->pub.dmPrintQuality = SHORT(GetModelDefaultResolution(m) > 0 ? ResolveResolution(m, &quality) : -4);
    p->printQualityShown = -4;
  }
  if (x & 0x200) p->colourPrintingOn = 1, p->monochromeKind = 0;
  if (x & 0x800) p->paperCheckFlags ^= 2;
  if (x & 0x80000) dm->pub.dmOrientation = dm->pub.dmOrientation == 1 ? 2 : 1;
  if (x & 0x2000) {
    Position r = PositionRule(sheet);
    p->finishingWord = r.finishing;
    p->finishingPosition = BYTE(r.position);
  }
  if (x & 0x20000) p->finishingWord = (p->finishingWord & ~kPunchKinds) | 0x20000, p->punchHoles = 2;
  if (x & 0x10000) p->finishingWord = (p->finishingWord & ~kPunchKinds) | 0x10000, p->punchHoles = 1;
  if (x & 0x1000) p->finishingWord &= ~0xFFFFu, p->staplePosition = 0;
  if (x & 0x40000) p->finishingWord &= ~kPunchKinds, p->punchHoles = 0;
  if (x & 0x200000) p->colourDensity = 0;
  if (x & 0x400000) p->superColourSetting = 0;
  if (x & 0x4000000) p->binIdCoverPage = 4;
  if (x & 0x8000000) p->binIdCoverPage = 4, p->coverPaperMediaType = 0;
  if (x & 0x20000000) p->coverPaperMediaType = 0;
}

// String 9200 with the change's string in its one "%s" (nothing else of
// the module's text is taken as a format).
WString MessageText(const SheetState *sheet, int kind) {
  static const struct {
    int kind;
    UINT id;
  } kReasonTexts[] = {{1, 9204},  {2, 9205},  {3, 9206},  {4, 9207},  {5, 9208},  {6, 9209},
                      {12, 9209}, {7, 9210},  {8, 9211},  {9, 9212},  {10, 9213}, {11, 9217},
                      {13, 9215}, {15, 9218}, {16, 9219}, {17, 9221}, {18, 9222}, {19, 9223}};
  WString reason;
  for (const auto &r : kReasonTexts)
    if (r.kind == kind) reason = LangText(sheet, r.id);
  WString format = LangText(sheet, 9200);
  size_t at = format.find(TEXT("%s"));
  if (at != WString::npos) format.replace(at, 2, reason);
  return format;
}

void InitDialog(HWND dialog, SheetState *sheet) {
  SetWindowLongPtrW(dialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(sheet));
  SetWindowTextW(dialog, LangText(sheet, 3801).c_str());
  if (sheet->dialogFont) SetDialogFont(dialog, sheet->dialogFont);
  static const CaptionPair kButtons[] = {{IDOK, 2210}, {IDCANCEL, 2211}, {-1, 0}};
  SetControlTexts(dialog, kButtons, sheet->stringModule);
  if (HWND picture = GetDlgItem(dialog, kPictureId)) {
    SendMessageW(picture, 1027, 1, 0);
    SendMessageW(picture, 1025, reinterpret_cast<WPARAM>(sheet->dialogModule), 294);
  }

  Context c{sheet, sheet->ChangeReason & 0xFFFF, (sheet->ChangeReason >> 16) & 0xFFFF,
            DWORD(sheet->ConflictWord1), DWORD(sheet->ConflictWord2), sheet->devModePrivate->finishingWord};
  ChooseFromFirstWord(c);
  ChooseFromSecondWord(c);
  SetDlgItemTextW(dialog, kMessageId, MessageText(sheet, c.k).c_str());
  HWND list = GetDlgItem(dialog, kListId);
  AddColumns(list, sheet);
  DWORD fix = c.fix;
  AddRows(list, c, &fix);
  g_fixWord = fix;
}

} // namespace

DWORD ConflictFixWord() { return g_fixWord; }

INT_PTR CALLBACK ConflictDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto *sheet = reinterpret_cast<SheetState *>(lParam);
    if (!sheet) {
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    }
    InitDialog(dialog, sheet);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  auto *sheet = reinterpret_cast<SheetState *>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
  return EndSubDialog(dialog, wParam, sheet, [](HWND, SheetState *s) {
    ApplyFixes(s, s->ChangeReason & 0xFFFF, DWORD(s->ConflictWord2), g_fixWord);
    return true;
  });
}

} // namespace qxpt

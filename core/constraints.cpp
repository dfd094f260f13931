// The constraint checker: the capability words of the paper (Q) and of the
// media type (M) share one bit layout (trays, duplex, output bins, punch and
// staple permissions); each pass sums its problems as bits of two conflict
// words, the cover pass moving its own to the cover bits of the second word.
#include "constraints.h"
#include "lang_modules.h"
#include "model_record_queries.h"
#include "user_papers.h"
#include <initializer_list>

namespace qxpt {
namespace {

// Tests one combination of paper, source, media, duplex, output bin, layout and finishing against
// the model's masks and gathers the clashes as conflict bits. CheckConstraints packs the values,
// FindConstraintConflicts runs one pass, or two with a cover page, and a nonzero result opens the
// dialog. RunPass fills a Pass whose two words are shared by the check functions, so their order
// matters. The input can change on the way: finishing or a bin moved by the bin check is what the
// source check and the second pass see.
constexpr DWORD kDuplexBit = 0x100;
constexpr DWORD kOtherSourceBit = 0x80;
constexpr DWORD kManualFeedBit = 0x4;
constexpr DWORD kPunchBits = 0x0F5F0000;
constexpr DWORD kStapleBit = 0x20000000;
constexpr DWORD kFinishingPermitBit = 0x80000000;
constexpr DWORD kPunchFault = 0x10000000;

constexpr DWORD kStapleKinds = 0x17F0;
constexpr DWORD kPunchKinds = 0x70000;
constexpr DWORD kBinFinishing = 0x717F0;

constexpr DWORD Bit(int n) { return 1u << n; }

// Ids 1, 9 and 13 are Letter, A4 and B5 in the Windows paper numbering.
bool IsShortPaper(int paper) { return paper == 1 || paper == 9 || paper == 13; }
bool IsCustomPaper(int paper) { return paper == 256 || paper == 263 || paper == 264 || paper >= 356; }
bool IsOneOf(int v, std::initializer_list<int> list) {
  for (int x : list)
    if (x == v) return true;
  return false;
}

// Papers no paper-type source and no special media can take.
bool IsSpecialPaper(int paper) {
  return IsOneOf(paper, {19, 20, 27, 28, 30, 37, 43, 73, 74, 82, 91, 259}) || (paper >= 270 && paper <= 274);
}

struct Pass {
  SheetState *sheet;
  const ModelRecord *m;
  DriverDevMode *dm;
  DevModePrivate *p;
  int kind;       // change-reason kind
  int reasonValue;
  int paper;      // paper id of the row
  bool shortPaper;
  bool turned;    // the pages are turned against the sheet
  bool id1ShortMenu;
  DWORD q;        // the paper's capability word
  DWORD mm;       // the media type's tray mask
  DWORD w1 = 0;
  DWORD w2 = 0;
};

// Assigns w1 instead of adding to it, so it has to run before the other checks. Layout wins over
// duplex: the duplex setting counts only when the layout is neither booklet nor poster.
void StartWord(Pass &s, const ConstraintInput &in) {
  DWORD f = in.finishing;
  if (in.layout == 2) {
    s.w1 = IsCustomPaper(s.paper) ? 0x800000 : 0;
    if (f & 0x717F1) s.w1 |= 0x2000000;
  } else if (in.layout == 1) {
    bool r = (s.q & kDuplexBit) != 0;
    // Paper and media are reported apart: a paper without the duplex bit gives 0x10, a media type
    // without it 0x800, both together 0x810. Plain duplex below works the same way with 0x4, 0x200
    // and 0x204.
    if (s.mm & kDuplexBit) s.w1 = r ? 0 : 0x10;
    else s.w1 = r ? 0x800 : 0x810;
    if ((f & 0x17F1) && !(f & 0x1000)) s.w1 |= 0x200000;
  } else if (in.duplex == 1) {
    s.w1 = (f & 0x1000) ? 0x80000000 : 0;
  } else if (s.mm & kDuplexBit) {
    s.w1 = (s.q & kDuplexBit) ? 0 : 0x4;
  } else {
    s.w1 = (s.q & kDuplexBit) ? 0x200 : 0x204;
  }
}

void CheckStapleKinds(Pass &s, const ConstraintInput &in) {
  DWORD f = in.finishing;
  bool b5 = s.paper == 13;
  // Reports just the first failure, paper before media; the position rules run only when both
  // allow stapling.
  if (!(s.q & kStapleBit)) {
    s.w1 |= 0x8000;
  } else if (!(s.mm & kStapleBit)) {
    s.w1 |= 0x10000;
  } else if (f & 0x650) {
    if (!s.turned) {
      if (b5) s.w1 |= 0x8000000;
      else if (s.id1ShortMenu && s.shortPaper) s.w1 |= 0x4000000;
    } else if ((s.id1ShortMenu || b5) && !s.shortPaper) {
      s.w1 |= 0x4000000;
    }
  } else if (f & 0x1A0) {
    if (s.turned) {
      if (b5) s.w1 |= 0x8000000;
      else if (s.id1ShortMenu && s.shortPaper) s.w1 |= 0x4000000;
    } else if (s.id1ShortMenu && !s.shortPaper) {
      s.w1 |= 0x4000000;
    }
  } else if (f & 0x1000) {
    if (!(s.q & kFinishingPermitBit)) s.w1 |= 0x4000000;
    else if (s.id1ShortMenu && s.shortPaper) s.w1 |= in.layout == 1 ? 0x8000 : 0x80000000;
  }
}

void CheckPunchKinds(Pass &s, const ConstraintInput &in) {
  DWORD f = in.finishing;
  if (!(s.q & kPunchBits)) {
    s.w1 |= kPunchFault;
    return;
  }
  if (!(s.mm & kPunchBits)) {
    s.w2 = 0x8;
    return;
  }
  int unit = s.sheet->devModePrivate->punchUnit;
  int secondBit = -1; // checked after a short paper passed
  if (f & 0x20000) {
    // Short paper is tested with bit 22, other paper with bit 20. If that bit is missing but bit
    // 19 or 17 is set, w1 gets 0x50000000, the punch fault plus 0x40000000; otherwise the punch
    // fault alone.
    if (s.q & Bit(s.shortPaper ? 22 : 20)) {
      if (s.shortPaper) secondBit = 20;
    } else {
      s.w1 |= (s.q & Bit(s.shortPaper ? 19 : 17)) ? 0x50000000 : kPunchFault;
    }
  } else if (f & 0x40000) {
    int longBit = (unit & 8) ? 24 : 25;
    int shortBit = (unit & 8) ? 26 : 27;
    if (s.q & Bit(s.shortPaper ? shortBit : longBit)) {
      if (s.shortPaper) secondBit = longBit;
    } else {
      s.w1 |= kPunchFault;
    }
  } else if ((f & 0x10000) && (unit & 2)) {
    if (!(s.q & Bit(s.shortPaper ? 19 : 17)))
      s.w1 |= (s.q & Bit(s.shortPaper ? 22 : 20)) ? 0x30000000 : kPunchFault;
  }
  // Short paper that passed on its own bit may need the other paper's bit too. For example,
  // finishing 0x120000 on turned A4 with bit 22 set and bit 20 clear ends in a punch fault.
  if (secondBit >= 0 && !(s.q & Bit(secondBit)) &&
      ((s.turned && (f & 0x100000)) || (!s.turned && (f & 0x600000))))
    s.w1 |= kPunchFault;

  if (f & 0x600000) {
    if ((s.turned && s.id1ShortMenu && !s.shortPaper) || (!s.turned && s.shortPaper)) s.w1 |= kPunchFault;
  } else if ((f & 0x100000) && s.id1ShortMenu) {
    if ((!s.turned && !s.shortPaper) || (s.turned && s.shortPaper)) s.w1 |= kPunchFault;
  }
}

void CheckFinishing(Pass &s, const ConstraintInput &in) {
  s.w2 = 0;
  DWORD f = in.finishing;
  if (f == 0) return;
  if (f & kStapleKinds) CheckStapleKinds(s, in);
  if (f & kPunchKinds) CheckPunchKinds(s, in);

  int staple = s.p->staplePosition;
  int position = s.p->finishingPosition;
  if (staple != 0) {
    if (!(s.q & kStapleBit)) s.w1 |= 0x8000;
    if (!(s.mm & kStapleBit)) s.w1 |= 0x10000;
    if ((staple == 1 && position == 0) || (staple == 2 && (position == 1 || position == 2))) s.w1 |= 0x80000000;
  }
  // The staple bits are compared as a whole, so a word with two of them set matches neither list.
  // A change of the staple itself skips the test.
  if (s.kind != kChangeStaple && !s.shortPaper) {
    int kind = int(f & kStapleKinds);
    if ((s.turned && IsOneOf(kind, {0x10, 0x40, 0x200, 0x400})) || (!s.turned && IsOneOf(kind, {0x20, 0x80, 0x100})))
      s.w1 |= 0x8000000;
  }
  if (s.kind != kChangePunch && !s.shortPaper) {
    int g = int(f & 0x770000);
    if (!s.turned && IsOneOf(g, {0x110000, 0x120000, 0x140000})) s.w1 |= 0x8000000;
    if (s.turned && IsOneOf(g, {0x210000, 0x220000, 0x240000, 0x410000, 0x420000, 0x440000})) s.w1 |= 0x8000000;
  }
}

// A bin that cannot take the finishing: the output-bin change drops the
// finishing, any other change moves the output to bin 18. Made silently.
void MoveFinishingOut(Pass &s, ConstraintInput &in) {
  if (s.kind == kChangeOutputBin) {
    in.finishing &= ~kBinFinishing;
    s.p->finishingWord &= ~kBinFinishing;
    s.p->staplePosition = 0;
    s.p->punchHoles = 0;
  } else {
    in.outputBin = 18;
    s.p->outputBin = 18;
  }
}

void CheckOutputBin(Pass &s, ConstraintInput &in) {
  bool o = false, t = false;
  // Copied before a move can change it: when MoveFinishingOut switches to bin 18, this function
  // still ends its tests for the requested bin, while CheckSource already sees 18.
  int bin = in.outputBin;
  switch (bin) {
  case 0:
    o = s.mm & 0x2000;
    t = s.q & 0x2000;
    if (t && (in.finishing & kBinFinishing)) MoveFinishingOut(s, in);
    break;
  case 1:
    o = s.mm & 0x1000;
    t = s.q & 0x1000;
    if (t && in.finishing) MoveFinishingOut(s, in);
    break;
  case 17:
    o = s.mm & 0x4000;
    t = s.q & 0x4000;
    if (t && in.finishing) MoveFinishingOut(s, in);
    break;
  case 18:
    o = s.mm & 0x8000;
    t = s.q & 0x8000;
    // The paper allows bin 18 but the media does not. Setting o keeps the common test below from
    // turning this 0x400 into 0x400400.
    if ((s.q & 0x8000) && !(s.mm & 0x8000)) {
      s.w1 |= 0x400;
      o = true;
    }
    // When the paper can use neither bin 17 nor bin 18, 0x400000 stands in for the general 0x8,
    // which setting t suppresses. If it can use bin 17 only, t stays false and 0x8 is reported.
    if (!(s.q & 0x8000) && !(s.q & 0x4000)) {
      s.w1 |= 0x400000;
      if (!(s.mm & 0x2000)) s.w1 |= 0x400;
      o = t = true;
    }
    break;
  default:
    s.w1 |= 0x8;
    o = false;
    break;
  }
  if ((bin == 17 || bin == 18) && IsCustomPaper(s.paper)) {
    if (const DefaultSettings *d = FindModelDefaults(s.p->modelName)) {
      int w = s.dm->pub.dmPaperWidth, l = s.dm->pub.dmPaperLength;
      if (w < d->UDFinisherMinSizeX || w > d->UDFinisherMaxSizeX || l < d->UDFinisherMinSizeY ||
          l > d->UDFinisherMaxSizeY)
        s.w1 |= 0x400000;
    }
  }
  if (IsOneOf(bin, {0, 1, 17, 18}) && !t) s.w1 |= 0x8;
  if (!o) {
    if ((in.options & 1) && s.kind != kChangePaper && IsOneOf(s.paper, {266, 267, 269})) s.w1 |= 0x400400;
    else s.w1 |= 0x400;
  }
}

// The source rules; returns the source's tray bit (0: none).
DWORD CheckSource(Pass &s, const ConstraintInput &in) {
  int src = in.source;
  bool duplex = in.duplex != 1;
  bool a3 = (s.m->flags & kFlagA3Printer) != 0;
  DWORD f = in.finishing;
  // Ids 1, 4 and 7 are DMBIN_UPPER, DMBIN_MANUAL and DMBIN_AUTO; ids from 256 up are the driver's
  // own. An unlisted id returns 0, which RunPass counts as refused by both paper and media.
  switch (src) {
  case 1: case 259: case 260: case 261: case 262: {
    int paper = s.kind == kChangeSource ? s.dm->pub.dmPaperSize : s.reasonValue;
    if (!FitsCassetteRange(s.sheet, paper)) s.w1 |= 0x1;
    return src == 1 ? 0x1 : src == 259 ? 0x2 : src == 260 ? 0x10 : src == 261 ? 0x20 : 0x40;
  }
  case 4: case 257:
    if (!(s.m->flags & kFlagMPTDuplex)) {
      if (in.layout == 1) s.w1 |= 0x100;
      else if (duplex) s.w1 |= 0x40;
    }
    // Reads bits gathered so far (0x1F, 0x8000, 0x400000), so the source check must follow the
    // finishing and bin checks. Short paper gets the binding test in any case.
    if (s.shortPaper || (s.kind != kChangePaper && (s.w1 & 0x40801F))) {
      bool longEdge = (in.binding & 2) != 0;
      if (((f & 0x200001) && !longEdge) || ((f & 0x100000) && longEdge)) s.w1 |= 0x20000;
    }
    return kManualFeedBit;
  case 7:
    return kOtherSourceBit;
  case 528:
    if (s.paper != 256 && s.paper < 356) {
      s.w1 |= 0x1;
      s.w2 |= 0x1;
    }
    if (duplex) s.w1 |= 0x40;
    if (in.layout == 1) s.w1 |= 0x100;
    if (!IsOneOf(in.media, {0, 1, 2, 3, 4, 5, 7, 12, 13})) s.w1 |= 0x20;
    if (a3 && in.outputBin == 18) s.w1 |= 0x80;
    return kManualFeedBit;
  case 514: case 515: case 520:
    if (a3 && (in.outputBin == 0 || in.outputBin == 18)) s.w1 |= 0x80;
    if (f & 0xFFFF) s.w2 |= 0x2;
    if (f & kPunchKinds) s.w2 |= 0x4;
    if (duplex) s.w1 |= 0x40;
    [[fallthrough]];
  case 512: case 513: case 516: case 517: case 518: case 519: case 521: case 522: case 523: case 524: case 525:
  case 526: case 527:
    if (IsSpecialPaper(s.paper)) s.w1 |= 0x1;
    return kOtherSourceBit;
  default:
    return 0;
  }
}

// Papers 43, 82 and 271 refuse all the media let through by the first line; the second group
// refuses just 6, 9, 10 and 11. Paper 20 with media 6 gives 0x2, with media 1 nothing. Media 0 and
// 8 are not tested.
void CheckMediaAgainstPaper(Pass &s, int media) {
  if (!((media >= 1 && media <= 7) || (media >= 9 && media <= 13))) return;
  if (IsOneOf(s.paper, {43, 82, 271})) {
    s.w1 |= 0x2;
  } else if (IsOneOf(s.paper, {19, 20, 27, 28, 30, 37, 73, 74, 91, 259, 272, 273, 274}) &&
             !IsOneOf(media, {1, 2, 3, 4, 5, 7, 12, 13})) {
    s.w1 |= 0x2;
  }
}

void RunPass(Pass &s, ConstraintInput &in) {
  s.q = GetPaperCapability(s.m, in.row);
  // Sources from 512 up use the mask of media code 0, whatever media is chosen.
  int mediaCode = in.source >= 512 ? 0 : in.media;
  s.mm = GetMediaTypeTrayMask(s.m, FindMediaTypeRow(s.m, mediaCode));
  s.w1 = s.w2 = 0;
  StartWord(s, in);
  CheckFinishing(s, in);
  CheckOutputBin(s, in);
  DWORD tray = CheckSource(s, in);
  CheckMediaAgainstPaper(s, in.media);
  bool inQ = tray && (s.q & tray);
  bool inM = tray && (s.mm & tray);
  if (!inQ) s.w1 |= 0x1;
  if (!inM) s.w1 |= 0x20;
  // A paper refused by the source gets this extra mark only if it lacks the bit of the other
  // sources too.
  if (!inQ && !(s.q & kOtherSourceBit)) s.w2 |= 0x80;
}

struct BitMove {
  DWORD from, to;
};
constexpr BitMove kCoverW1[] = {{0x1, 0x100},    {0x2, 0x200},     {0x20, 0x400},    {0x40, 0x800},
                                {0x80, 0x1000},  {0x100, 0x2000},  {0x200, 0x4000},  {0x400, 0x8000},
                                {0x800, 0x10000}, {0x10000, 0x20000}, {0x1000000, 0x40000}};
constexpr BitMove kCoverW2[] = {{0x2, 0x80000}, {0x4, 0x100000}, {0x8, 0x200000}, {0x80, 0x400000}};

// A cover pass with w1 = 0x21 adds 0x100 | 0x400 = 0x500 to the second word. Bits without a table
// entry, such as 0x8 in w1, keep their place. The second loop tests b, not *w2, so a bit moved by
// the first loop is not moved again.
void AddCoverPass(const Pass &s, DWORD *w1, DWORD *w2) {
  DWORD a = s.w1, b = s.w2;
  for (const BitMove &m : kCoverW1)
    if (a & m.from) a &= ~m.from, *w2 |= m.to;
  for (const BitMove &m : kCoverW2)
    if (b & m.from) b &= ~m.from, *w2 |= m.to;
  *w1 |= a;
  *w2 |= b;
}

} // namespace

bool PagesTurned(const DriverDevMode *dm) {
  int pages = dm->priv.pagesPerSheet;
  bool nupTurns = pages == 2 || pages == 6 || pages == 8;
  return dm->pub.dmOrientation == 1 ? !nupTurns : (dm->pub.dmOrientation == 2 && nupTurns);
}

bool IsIdOneShortMenu(const ModelRecord *m) { return (m->flags & kFlagShortMenu) && m->modelId == 1; }

int PaperToModelRow(SheetState *sheet, int paper, int output) {
  const ModelRecord *m = &sheet->model;
  if (paper >= 617 && paper <= 655) paper = 278;
  // Fit to paper checks the output paper instead, except for long papers. Paper 9 with output 400
  // becomes 400 and then 256; paper 620 is already 278 and stays so. The range test is repeated
  // below for the output id.
  if ((sheet->devModePrivate->fitToPaperFlags & 1) && paper != 278) paper = output;
  if (paper >= 617 && paper <= 655) paper = 278;
  else if (paper >= 356) paper = 256;
  int row = FindPaperRow(m, paper);
  return row < 0 ? m->paper.defaultIndex : row;
}

bool FitsCassetteRange(SheetState *sheet, int paper) {
  bool custom = paper == 256 || paper == 263 || paper == 264;
  if (!custom && paper < 356) return true;
  const DevModePrivate *p = sheet->devModePrivate;
  bool fit = (p->fitToPaperFlags & 1) != 0;
  int w, l;
  if (fit) {
    w = p->fitToPaperWidth;
    l = p->fitToPaperLength;
  } else if (custom) {
    w = p->customPaperWidth;
    l = p->customPaperLength;
  } else {
    UserPaperEntry e{};
    // A user paper that cannot be looked up counts as fitting, so it raises no conflict.
    if (QueryUserPapers(&sheet->model, 7, reinterpret_cast<WORD *>(&e), paper, nullptr) == -1) return true;
    w = e.width;
    l = e.length;
  }
  if (w == 1049 && p->unitCustomSizesShown != 0) w = 1050;
  if (l == 1479 && fit) l = 1480;
  if (sheet->model.flags & kFlagA3Printer) return w >= 1000 && w <= 3280 && l >= 1480 && l <= 4572;
  return w >= 1480 && w <= 2159 && l >= 2100 && l <= 3560;
}

void FindConstraintConflicts(SheetState *sheet, ConstraintInput in, DWORD *word1, DWORD *word2) {
  *word1 = *word2 = 0;
  DriverDevMode *dm = sheet->devMode;
  DevModePrivate *p = sheet->devModePrivate;
  int cover = p->coverPagePrinting;
  // A negative cover setting switches the check off: both words stay 0 and CheckConstraints
  // reports no conflict.
  if (cover < 0) return;

  Pass s{};
  s.sheet = sheet;
  s.m = &sheet->model;
  s.dm = dm;
  s.p = p;
  s.kind = sheet->ChangeReason & 0xFFFF;
  s.reasonValue = (sheet->ChangeReason >> 16) & 0xFFFF;
  s.paper = GetPaperIdOfRow(s.m, in.row);
  s.shortPaper = IsShortPaper(s.paper);
  s.turned = PagesTurned(dm);
  s.id1ShortMenu = IsIdOneShortMenu(s.m);

  // After a cover change the input holds the cover's source and media, so the cover pass runs
  // first and the main values are loaded for the second. Otherwise the order is reversed.
  bool coverFirst = s.kind == kChangeCoverPage || s.kind == kChangeCoverSource || s.kind == kChangeCoverMedia;
  int passes = cover == 1 ? 2 : 1;
  for (int i = 0; i < passes; ++i) {
    bool coverPass = (i == 0) == coverFirst;
    if (i == 1) {
      in.source = coverFirst ? dm->pub.dmDefaultSource : p->binIdCoverPage;
      in.media = coverFirst ? p->mediaTypeCode : p->coverPaperMediaType;
    }
    RunPass(s, in);
    if (coverPass) {
      AddCoverPass(s, word1, word2);
    } else {
      *word1 |= s.w1;
      *word2 |= s.w2;
    }
  }
  // Done after both passes so that the binding flips once even if both raised 0x20000; two flips
  // would cancel out.
  if ((*word1 & 0x20000) && (s.m->flags & kFlagA3Printer) && (s.m->flags & kFlagShortMenu)) {
    p->paperCheckFlags ^= 2;
    *word1 &= ~DWORD(0x20000);
  }
}

int CheckConstraints(HWND owner, SheetState *sheet, int row, int source, int media, int duplex, int outputBin,
                     int layout, int options, int binding, DWORD finishing) {
  ConstraintInput in{row, source, media, duplex, outputBin, layout, options, binding, finishing};
  DWORD w1 = 0, w2 = 0;
  FindConstraintConflicts(sheet, in, &w1, &w2);
  // The dialog is handed only the sheet, so the words must be stored before it opens. Storing
  // zeros also clears an earlier conflict.
  sheet->ConflictWord1 = INT(w1);
  sheet->ConflictWord2 = INT(w2);
  if (w1 == 0 && w2 == 0) return 1;
  return ShowConflictDialog(owner, sheet);
}

int ShowConflictDialog(HWND owner, SheetState *sheet) {
  INT_PTR result = LangDialogBox(g_instance, sheet->dialogModule, 2200, owner, ConflictDlgProc,
                                 reinterpret_cast<LPARAM>(sheet));
  // A dialog that could not be shown fixed nothing: the page keeps its previous value.
  return result == IDOK ? 1 : 2;
}

int CheckOfficeModeConflict(HWND owner, SheetState *sheet, int colourDensity, int superColour) {
  sheet->ConflictWord1 = sheet->ConflictWord2 = 0;
  if (colourDensity != 1 || superColour != 1) return 1;
  sheet->ConflictWord2 = 0x10;
  return ShowConflictDialog(owner, sheet);
}

} // namespace qxpt

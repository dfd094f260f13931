// Merging a caller's DEVMODE into a model's default record and the checks
// that keep every field in range and printable on the model.
#include <cstring>
#include <initializer_list>
#include "devmode.h"
#include "device_options.h"
#include "devmode_rules.h"
#include "model_record_queries.h"
#include "user_papers.h"

namespace qxpt {
namespace {

const SHORT kZoomTable[6] = {100, 141, 115, 86, 81, 70};

// Public fields a record of a given dmSize carries: the end of each field
// that a dmFields bit names.
struct FieldEnd {
  DWORD bit;
  WORD end;
};
const FieldEnd kFieldEnds[] = {
    {DM_ORIENTATION, 78},   {DM_PAPERSIZE, 80},  {DM_PAPERLENGTH, 82},  {DM_PAPERWIDTH, 84},  {DM_SCALE, 86},
    {DM_COPIES, 88},        {DM_DEFAULTSOURCE, 90}, {DM_PRINTQUALITY, 92}, {DM_COLOR, 94},    {DM_DUPLEX, 96},
    {DM_YRESOLUTION, 98},   {DM_TTOPTION, 100},  {DM_COLLATE, 102},     {DM_FORMNAME, 166},   {DM_LOGPIXELS, 168},
    {DM_BITSPERPEL, 172},   {DM_PELSWIDTH, 176}, {DM_PELSHEIGHT, 180},  {DM_DISPLAYFLAGS, 184},
    {DM_DISPLAYFREQUENCY, 188}};

// The caller's record as a zeroed full-size record: the public fields within
// its dmSize and at most 3832 bytes of its private part, never more than
// dmSize + dmDriverExtra bytes of the caller's buffer.
void NormaliseInput(const DEVMODEW *in, DriverDevMode *work, DWORD *fields) {
  std::memset(work, 0, sizeof *work);
  WORD size = in->dmSize, extra = in->dmDriverExtra;
  std::memcpy(&work->pub, in, size < kDevModePublicSize ? size : kDevModePublicSize);
  std::memcpy(&work->priv, reinterpret_cast<const BYTE *>(in) + size,
              extra < kDevModePrivateSize ? extra : kDevModePrivateSize);
  DWORD f = size >= offsetof(DEVMODEW, dmFields) + sizeof(DWORD) ? work->pub.dmFields : 0;
  for (const FieldEnd &e : kFieldEnds)
    if (size < e.end) f &= ~e.bit;
  *fields = f;
}

bool SameModel(const DriverDevMode &a, const DriverDevMode &b) {
  WCHAR x[33], y[33];
  CopyText(x, 33, a.priv.modelName);
  CopyText(y, 33, b.priv.modelName);
  return lstrcmpiW(x, y) == 0;
}

bool AcceptsPrivatePart(const DEVMODEW *in, const DriverDevMode &work, const DriverDevMode &target) {
  DWORD v = GetVersion();
  DWORD major = v & 0xFF, minor = (v >> 8) & 0xFF;
  if (!(major > 3 || (major == 3 && minor >= 95))) return false;
  return in->dmSize == kDevModePublicSize && in->dmDriverExtra >= kMinAcceptedDriverExtra &&
         in->dmSpecVersion == kDevModeSpecVersion && in->dmDriverVersion == kDevModeDriverVersion &&
         SameModel(work, target);
}

// ---- print quality ----

struct Resolutions {
  const ModelRecord *m;
  bool valid(int v) const { return IsResolutionSlotValid(m, v) != 0; }
  int slotOf(int dpi) const { return FindResolutionSlot(m, dpi); }
  int dpiOf(int v) const { return ResolveResolution(m, &v); }
};

void MergePrintQuality(DriverDevMode &t, const DriverDevMode &in, const ModelRecord *m, const DefaultSettings *d) {
  Resolutions res{m};
  int mq = in.pub.dmPrintQuality;
  int n = GetModelDefaultResolution(m);
  int q = d && d->UDUiQuality >= -4 && d->UDUiQuality <= -1 ? d->UDUiQuality : -3;
  SHORT &shown = t.priv.printQualityShown;
  if (n < 0 && mq < 0) {
    int result = n;
    if (mq >= -4) {
      result = -4;
      for (int s = mq; s >= -3; --s)
        if (res.valid(s)) {
          result = s;
          break;
        }
    }
    if (m->uiResHighOnly == 1 && result == -4 && in.priv.printQualityShown != -4) result = -3;
    t.pub.dmPrintQuality = shown = SHORT(result);
  } else if (n < 0) {
    bool valid = res.valid(mq);
    int a = valid ? res.slotOf(mq) : n;
    int b = valid ? shown : n;
    if (!res.valid(b)) b = q;
    int result = b;
    if (res.dpiOf(a) != res.dpiOf(b)) result = mq == res.dpiOf(n) ? n : a;
    t.pub.dmPrintQuality = shown = SHORT(result);
  } else if (mq < 0) {
    int slot;
    if (mq >= -4) {
      slot = mq;
      while (slot > -4 && !res.valid(slot)) --slot;
      shown = SHORT(slot);
    } else {
      shown = SHORT(q);
      slot = res.slotOf(n);
    }
    t.pub.dmPrintQuality = SHORT(res.dpiOf(slot));
  } else {
    int candidate;
    if (!res.valid(mq)) {
      mq = n;
      candidate = q;
    } else {
      candidate = shown;
    }
    if (!res.valid(candidate)) candidate = q;
    if (res.dpiOf(candidate) == mq) shown = SHORT(candidate);
    else shown = SHORT(mq != n ? res.slotOf(mq) : q);
    t.pub.dmPrintQuality = SHORT(mq);
  }
}

// ---- paper ----

void SetDefaultPaper(DriverDevMode &t, const ModelRecord *m) {
  t.pub.dmPaperSize = SHORT(GetPaperIdOfRow(m, m->paper.defaultIndex));
  GetPaperRowSize(m, m->paper.defaultIndex, &t.pub.dmPaperWidth, &t.pub.dmPaperLength);
}

void LongPaperQuality(DriverDevMode &t) {
  if (t.pub.dmPrintQuality == -4 || t.pub.dmPrintQuality == -3) t.pub.dmPrintQuality = -2;
}

void MergePaper(DriverDevMode &t, const DriverDevMode &in, const ModelRecord *m) {
  DEVMODEW &pub = t.pub;
  DevModePrivate &p = t.priv;
  int paper = in.pub.dmPaperSize;
  int row = FindPaperRow(m, paper);
  if (row >= 0) {
    pub.dmPaperSize = SHORT(paper);
    if (paper == 256 || paper == 263 || paper == 264) {
      pub.dmPaperWidth = p.customPaperWidth = in.pub.dmPaperWidth;
      pub.dmPaperLength = p.customPaperLength = in.pub.dmPaperLength;
    } else if (paper == 278) {
      pub.dmPaperWidth = in.pub.dmPaperWidth;
      pub.dmPaperLength = in.pub.dmPaperLength;
      LongPaperQuality(t);
    } else {
      GetPaperRowSize(m, row, &pub.dmPaperWidth, &pub.dmPaperLength);
    }
  } else if (row == -3 || (row == -2 && paper > 355)) {
    // A paper outside the size limits is skipped by the queries and gives
    // no size: it counts as unknown.
    WORD size[2] = {};
    bool known = QueryUserPapers(m, 5, size, paper, nullptr) != -1 && size[0] && size[1];
    if (!known) {
      size[0] = size[1] = 0;
      known = QueryUserLongPapers(m, 5, size, paper) != -1 && size[0] && size[1];
      if (known) LongPaperQuality(t);
    }
    if (known) {
      pub.dmPaperSize = SHORT(paper);
      pub.dmPaperWidth = SHORT(size[0]);
      pub.dmPaperLength = SHORT(size[1]);
    } else {
      SetDefaultPaper(t, m);
    }
  } else {
    SetDefaultPaper(t, m);
  }

  if (p.pageLayoutMode == 1) {
    if (p.fitToPaperFlags & 1) {
      int normal = NormalizePaperId(m, p.fitToPaperOutput);
      if (normal != p.fitToPaperOutput) {
        p.fitToPaperOutput = normal;
        p.fitToPaperFlags &= ~0x10u;
      }
    } else {
      int normal = NormalizePaperId(m, pub.dmPaperSize);
      bool userMapped = pub.dmPaperSize > 256 && normal == 256;
      if (normal != pub.dmPaperSize && !userMapped) {
        p.fitToPaperFlags |= 1;
        p.fitToPaperOutput = NormalizePaperId(m, p.fitToPaperOutput);
      }
    }
  } else if (pub.dmDuplex != 1) {
    int printed = (p.fitToPaperFlags & 1) ? p.fitToPaperOutput : pub.dmPaperSize;
    if (printed >= 357) printed = 256;
    if (NormalizePaperId(m, printed) != printed) pub.dmDuplex = 1;
  }
}

bool WithinLimits(const SizeLimitRecord *l, int width, int length) {
  return l && !Outside(width, l->minWidthMm, l->maxWidthMm) && !Outside(length, l->minLengthMm, l->maxLengthMm);
}

void LimitPaperSize(DriverDevMode &t, const SizeLimitRecord *l) {
  if (!l) return;
  DevModePrivate &p = t.priv;
  auto clamp = [](SHORT &v, SHORT &kept, SHORT low, SHORT high) {
    if (v < low) v = kept = low;
    else if (v > high) v = kept = high;
  };
  clamp(t.pub.dmPaperWidth, p.customPaperWidth, l->minWidthMm, l->maxWidthMm);
  clamp(t.pub.dmPaperLength, p.customPaperLength, l->minLengthMm, l->maxLengthMm);
}

// ---- source and output ----


// Kept long-paper values of a long paper: the current ones for paper 278,
// the user paper's for 617-655.
struct KeptLongPaper {
  SHORT cut, printMode, adjustmentMode;
  INT start, cutLength;
  SHORT margin, widthInch, lengthInch, cutOnFly;
};

void KeepLongPaperValues(DriverDevMode &t, const DevModeModel &model) {
  const ModelRecord *m = model.record;
  const DefaultSettings *d = model.defaults;
  DevModePrivate &p = t.priv;
  int paper = t.pub.dmPaperSize;
  KeptLongPaper k{};
  if (paper == 278) {
    k = {p.longPaperCut, p.longPaperPrintMode, p.longPaperAdjustmentMode, p.longPaperStartPosition,
         p.longPaperCutLength, p.longPaperMargin, p.longPaperWidthInch, p.longPaperLengthInch, p.cutOnFly};
  } else if (paper >= 617 && paper <= 655) {
    UserLongPaperEntry e{};
    if (QueryUserLongPapers(m, 7, reinterpret_cast<WORD *>(&e), paper) == -1) return;
    k = {e.value7, e.value5, e.value6, e.value8, e.value9, e.value10, e.widthInch, e.lengthInch, e.flag16};
  } else {
    return;
  }
  int collation = (p.detailFlags & 0x10) ? t.pub.dmCollate : p.collateDriver;
  p.keptLongPaperCut = d && d->UDSLP_Cut_Disabled == 1 && collation == 0 ? 1 : k.cut;
  p.keptPrintMode = k.printMode;
  p.keptAdjustmentMode = k.adjustmentMode;
  p.keptStartPosition = k.start;
  p.keptCutLength = k.cutLength;
  p.keptMargin = k.margin;
  p.keptLongPaperWidth = k.widthInch;
  p.keptLongPaperLength = k.lengthInch;
  p.keptCutOnFly = k.cutOnFly;
}

void LoadColourBlocks(DevModePrivate &p) {
  if (p.colourPrintingOn != 0 && p.monochromeKind == 1 && p.colourAdjustmentKind == 1) {
    LoadColorTablesFromFiles(&p);
  } else if (p.colourPrintingOn != 0 && p.monochromeKind == 1 && p.colourAdjustmentKind == 3) {
    LoadColorTablesFromCcmFile(&p);
  } else {
    p.colourBlock1Length = p.colourBlock2Length = 0;
  }
}

void PrintableSize(const ModelRecord *r, int index, int orientation, SHORT *out) {
  GetPaperPrintableSize(r, index, orientation, out);
}
DWORD MediaMask(const ModelRecord *m, int code) { return GetMediaTypeTrayMask(m, FindMediaTypeRow(m, code)); }
BOOL LongPaper(const ModelRecord *m, int paperId) { return IsLongPaper(m, paperId); }

// The model queries of the UI library's cache, for the shared rules.
DevModeModel CoreDevModeModel(const ModelRecord *m, const DefaultSettings *d) {
  return {m, d, FindPaperRow, GetPaperCapability, PrintableSize, MediaMask, LongPaper, KeepLongPaperValues};
}

} // namespace

void TerminateDevModeStrings(DriverDevMode *dm) {
  DEVMODEW &pub = dm->pub;
  DevModePrivate &p = dm->priv;
  pub.dmDeviceName[CCHDEVICENAME - 1] = 0;
  pub.dmFormName[CCHFORMNAME - 1] = 0;
  auto end = [](auto &field) { field[sizeof field / sizeof field[0] - 1] = 0; };
  end(p.watermarkName);
  end(p.stampText);
  end(p.stampFontFace);
  end(p.stampFontFace2);
  end(p.modelName);
  end(p.jobNameEnteredPrint);
  end(p.jobNameSavedFirst);
  end(p.displayNameChosenDriver);
  end(p.jobInformationText1);
  end(p.jobInformationText2);
  end(p.jobInformationText3);
  end(p.jobInformationText4);
  end(p.valueCodeAccessText);
  end(p.authUserName);
  end(p.printingApplicationName);
  end(p.accountText);
  end(p.passwordText);
  p.authPassword[sizeof p.authPassword - 2] = p.authPassword[sizeof p.authPassword - 1] = 0;
}

void ResetLayoutForLongPaper(DriverDevMode *dm, const ModelRecord *m) {
  if (!dm || !m) return;
  ResetLayoutForLongPaper(*dm, CoreDevModeModel(m, FindModelDefaults(dm->priv.modelName)));
}

int ValidateDevModeOptions(DriverDevMode *dm, DevModePrivate *pp) {
  if (!dm || !pp) return 0;
  ModelRecord *m = GetModelRecord(pp->modelName);
  if (!m) return 0;
  ValidateDevModeWith(*dm, CoreDevModeModel(m, FindModelDefaults(pp->modelName)));
  return 1;
}

int MergeDevMode(DriverDevMode *target, const DEVMODEW *input) {
  if (!target || !input) return 1;
  DriverDevMode &t = *target;
  DevModePrivate &p = t.priv;
  DriverDevMode *work = static_cast<DriverDevMode *>(GlobalAlloc(GPTR, sizeof(DriverDevMode)));
  if (!work) return 0;
  const DriverDevMode &in = *work;
  DWORD f = 0;
  NormaliseInput(input, work, &f);
  TerminateDevModeStrings(work);

  if (AcceptsPrivatePart(input, in, t)) {
    WORD extra = input->dmDriverExtra < t.pub.dmDriverExtra ? input->dmDriverExtra : t.pub.dmDriverExtra;
    if (extra > kDevModePrivateSize) extra = kDevModePrivateSize;
    std::memcpy(&t.priv, &in.priv, extra);
  }
  std::memcpy(t.pub.dmFormName, in.pub.dmFormName, 32);
  t.pub.dmLogPixels = in.pub.dmLogPixels;
  t.pub.dmBitsPerPel = in.pub.dmBitsPerPel;
  t.pub.dmPelsWidth = in.pub.dmPelsWidth;
  t.pub.dmPelsHeight = in.pub.dmPelsHeight;
  t.pub.dmDisplayFlags = in.pub.dmDisplayFlags;
  t.pub.dmDisplayFrequency = in.pub.dmDisplayFrequency;
  TerminateDevModeStrings(&t);

  ModelRecord *m = GetModelRecord(p.modelName);
  if (!m) {
    GlobalFree(work);
    return 1;
  }
  const DefaultSettings *d = FindModelDefaults(p.modelName);
  const SizeLimitRecord *limits = GetPaperSizeLimits(m);

  if (Outside(p.pageLayoutMode, 0, 2)) p.pageLayoutMode = 0;
  if (p.fitToPaperFlags & ~0x13u) p.fitToPaperFlags = 0;
  if (p.installedOptions > 15) p.installedOptions &= 15;
  if (p.installedOptions & 1) m->finisherType = SHORT(m->finisherType | 0x8000);
  else m->finisherType = SHORT(m->finisherType & 0x7FFF);

  SHORT duplex = in.pub.dmDuplex;
  bool duplexValid = !Outside(duplex, 1, 3);
  if (p.installedOptions & 8) {
    t.pub.dmFields |= DM_DUPLEX;
    t.pub.dmDuplex = duplexValid ? duplex : 1;
  } else {
    t.pub.dmFields &= ~DWORD(DM_DUPLEX);
    // Manual duplex takes the caller's choice, kept to a valid one.
    t.pub.dmDuplex = p.manualDuplex && duplexValid ? duplex : 1;
  }

  if (f & DM_ORIENTATION) {
    SHORT o = in.pub.dmOrientation;
    t.pub.dmOrientation = o == 1 || o == 2 ? o : 1;
  }
  if (f & DM_COPIES) {
    SHORT n = in.pub.dmCopies;
    t.pub.dmCopies = n < 1 ? 1 : n > 999 ? 999 : n;
  }
  if (NotFlag(p.printerChosenQuality)) p.printerChosenQuality = 0;
  if (p.printerChosenQuality == 1) t.pub.dmFields &= ~DWORD(DM_PRINTQUALITY);
  else t.pub.dmFields |= DM_PRINTQUALITY;

  MergePrintQuality(t, in, m, d);
  int r = t.pub.dmPrintQuality;
  int dpi = ResolveResolution(m, &r);

  if (f & DM_BITSPERPEL) {
    t.pub.dmBitsPerPel = 1;
    if (p.printQualityShown == -4) {
      bool shortMenu = (m->flags & kFlagShortMenu) != 0;
      t.pub.dmBitsPerPel = shortMenu && (m->flags & kFlagTrue1200) ? 4 : 5;
    }
  }

  if (f & DM_PAPERSIZE) MergePaper(t, in, m);

  if (t.pub.dmPaperSize == 256) {
    t.pub.dmFields |= DM_PAPERLENGTH | DM_PAPERWIDTH;
    if ((f & (DM_PAPERLENGTH | DM_PAPERWIDTH)) && WithinLimits(limits, in.pub.dmPaperWidth, in.pub.dmPaperLength)) {
      t.pub.dmPaperWidth = in.pub.dmPaperWidth;
      t.pub.dmPaperLength = in.pub.dmPaperLength;
    }
  } else {
    t.pub.dmFields &= ~DWORD(DM_PAPERLENGTH | DM_PAPERWIDTH);
  }

  if (f & DM_DEFAULTSOURCE) {
    int s = in.pub.dmDefaultSource;
    if (FindSourceRow(m, s) < 0 && FindPaperTypeRow(m, s) < 0)
      s = s == 4 && FindSourceRow(m, 257) >= 0 ? 257 : GetModelDefaultSourceId(m);
    t.pub.dmDefaultSource = SHORT(s);
  }

  if (f & DM_SCALE) {
    SHORT s = in.pub.dmScale;
    if (s > 0) t.pub.dmScale = s > 400 ? 400 : s;
    else if (s < 0) t.pub.dmScale = 1;
    p.zoomChoice = 6;
    for (int i = 0; i < 6; ++i)
      if (kZoomTable[i] == t.pub.dmScale) {
        p.zoomChoice = SHORT(i);
        break;
      }
    t.pub.dmFields |= DM_SCALE;
  } else {
    t.pub.dmFields &= ~DWORD(DM_SCALE);
  }
  SHORT tt = in.pub.dmTTOption;
  t.pub.dmTTOption = !Outside(tt, 1, 4) ? tt : DMTT_DOWNLOAD;
  SHORT colour = in.pub.dmColor;
  if ((f & DM_COLOR) && (colour == 1 || colour == 2)) {
    t.pub.dmColor = colour;
    if (p.colourPrintingOn == 0 && colour == 2 && !(m->flags & kFlagMonochrome)) {
      p.colourPrintingOn = 1;
      p.monochromeKind = 0;
    } else if (p.colourPrintingOn == 1 && colour == 1) {
      p.colourPrintingOn = 0;
      p.monochromeKind = 1;
    }
  }
  t.pub.dmCollate = in.pub.dmCollate == 1 ? 1 : 0;
  if (NotFlag(p.collateDriver)) p.collateDriver = 0;
  if (f & DM_YRESOLUTION) t.pub.dmYResolution = in.pub.dmYResolution;

  const DevModeModel model = CoreDevModeModel(m, d);
  RepairGeneral(t, model);
  if (t.pub.dmFields & (DM_PAPERLENGTH | DM_PAPERWIDTH)) LimitPaperSize(t, limits);
  RepairLayout(t, model);
  RepairColour(p);
  LoadColourBlocks(p);
  RepairFinal(t, model, dpi);
  ValidateDevModeOptions(&t, &p);
  GlobalFree(work);
  return 1;
}

} // namespace qxpt

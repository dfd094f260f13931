// Merging a caller's DEVMODE into a model's default record and the checks
// that keep every field in range and printable on the model.
#include <cstring>
#include <initializer_list>
#include "devmode.h"
#include "device_options.h"
#include "model_record_queries.h"
#include "user_papers.h"

namespace qxpt {
namespace {

const SHORT kZoomTable[6] = {100, 141, 115, 86, 81, 70};

template <typename T> bool Outside(T v, int low, int high) { return v < low || v > high; }
template <typename T> bool NotFlag(T v) { return v != 0 && v != 1; }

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

DWORD TrayBit(int bin) {
  switch (bin) {
  case 1: return 1;
  case 4: case 257: return 4;
  case 259: return 2;
  case 260: return 16;
  case 261: return 32;
  case 262: return 64;
  }
  return 128;
}

DWORD OutputBinBit(int bin) {
  switch (bin) {
  case 0: return 0x2000;
  case 1: return 0x1000;
  case 17: return 0x4000;
  case 18: return 0x8000;
  }
  return 0;
}

DWORD MediaMask(const ModelRecord *m, int code) { return GetMediaTypeTrayMask(m, FindMediaTypeRow(m, code)); }

bool IsSource4(int bin) { return bin == 4 || bin == 257; }
bool IsLongEdgePaper(int paper) { return paper == 1 || paper == 9 || paper == 13; }

void LongEdgeBinding(DriverDevMode &t, const ModelRecord *m) {
  DevModePrivate &p = t.priv;
  int source = t.pub.dmDefaultSource, paper = t.pub.dmPaperSize;
  bool env = (m->flags & kFlagEnvMode) != 0;
  if (env) {
    p.envelopeFeed = 0;
    if ((p.paperCheckFlags & 2) && (IsSource4(source) || IsSource4(p.binIdCoverPage)) && (m->flags & kFlagA3Printer)) {
      bool custom = paper == 256 || (paper >= 356 && paper <= 533);
      if (IsLongEdgePaper(paper) || custom) p.envelopeFeed = (custom && t.pub.dmPaperLength > 3280) ? 0 : 2;
    }
  }
  if (!IsSource4(source) || !IsLongEdgePaper(paper)) return;
  WORD bit = 2;
  if (p.outputBin == 18 || (p.finishingWord & (1u << 21))) {
    p.paperCheckFlags |= bit;
    if (env) p.envelopeFeed = SHORT(p.envelopeFeed | bit);
  } else if (p.finishingWord & (1u << 20)) {
    p.paperCheckFlags &= WORD(~bit);
    if (env) p.envelopeFeed = SHORT(p.envelopeFeed & ~bit);
  }
}

// Kept long-paper values of a long paper: the current ones for paper 278,
// the user paper's for 617-655.
struct KeptLongPaper {
  SHORT cut, printMode, adjustmentMode;
  INT start, cutLength;
  SHORT margin, widthInch, lengthInch, cutOnFly;
};

void KeepLongPaperValues(DriverDevMode &t, const ModelRecord *m, const DefaultSettings *d) {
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

void RepairGeneral(DriverDevMode &t, const ModelRecord *m) {
  DevModePrivate &p = t.priv;
  if ((p.halftoneSelectionWord & 0xFF) > 3) p.halftoneSelectionWord = WORD((p.halftoneSelectionWord & 0xFF00) | 1);
  int high = p.halftoneSelectionWord >> 8;
  if (p.halftoneSelectionWord > 1535 && high != 0xFD && high != 0xFE && high != 0xFF)
    p.halftoneSelectionWord = WORD(0xFD00 | (p.halftoneSelectionWord & 0xFF));
  if (Outside(p.darkness, -50, 50)) p.darkness = 0;
  if (Outside(p.contrast, -50, 50)) p.contrast = 0;
  p.bandOrderWord &= 7;
  if (Outside(p.rasterSetting, 0, 4)) p.rasterSetting = 1;
  p.colourPrintingRequested &= 3;
  p.zero208 = 0;
  if (Outside(p.value214, 0, 2)) p.value214 = 2;

  if (Outside(p.pageBorderKind, 0, 5)) p.pageBorderKind = 1;
  if (Outside(p.value226, 0, 4)) p.value226 = 0;
  p.one228 = 1;
  if (FindPaperRow(m, 264) < 0) p.customSizeEnvelope = 0;
  if (Outside(p.rasterDensity, 0, 4)) p.rasterDensity = 2;
  p.mediaTypeCode = SHORT(p.mediaTypeCode & 0xFF);
  if (NotFlag(p.flag240)) p.flag240 = 0;
  p.sourceOption &= 0x107;
  if ((p.value242 & 0xFF) > 3) p.value242 = WORD((p.value242 & 0xFF01) | 1);
  if (p.value242 < 256 || p.value242 > 511) p.value242 &= 0xFF;
  p.zero248 = 0;
  if (Outside(p.tonerSave, 0, 2)) p.tonerSave = 0;
  if (NotFlag(p.watermarkFlagWord) && !(p.watermarkFlagWord & 2)) {
    p.watermarkFlagWord = 0;
    std::memset(p.watermarkName, 0, sizeof p.watermarkName);
  }
  if (Outside(p.value574, 0, 3)) p.value574 = 0;
  if (Outside(p.imageOffsetX, 0, 300)) p.imageOffsetX = 0;
  if (Outside(p.imageOffsetY, 0, 300)) p.imageOffsetY = 0;
  if (NotFlag(p.landscapeDirectionFlag)) p.landscapeDirectionFlag = 1;
  if (NotFlag(p.portraitDirectionFlag)) p.portraitDirectionFlag = (m->flags & kFlagReversePortrait) ? 1 : 0;
  if (Outside(p.bindingWidthUse, 0, 300)) p.bindingWidthUse = 0;
  if (Outside(p.bindingWidthNupNormal, 0, 300)) p.bindingWidthNupNormal = 0;
  if (Outside(p.bindingWidthBooklets, 0, 300)) p.bindingWidthBooklets = 0;
  p.outputMode = 0;
  if (NotFlag(p.truetypeFontSubstitutionActive))
    p.truetypeFontSubstitutionActive = (m->flags & kFlagFontSubstitution) ? 1 : 0;
}

} // namespace

void SetNupChoice(DevModePrivate *p, int choice) {
  static const INT kNup[7][3] = {{1, 1, 1}, {2, 1, 2}, {4, 2, 2}, {6, 2, 3}, {8, 2, 4}, {9, 3, 3}, {16, 4, 4}};
  if (choice < 0 || choice > 6) choice = 0;
  p->nupChoice = choice;
  p->pagesPerSheet = kNup[choice][0];
  p->nupColumns = kNup[choice][1];
  p->nupRows = kNup[choice][2];
}

namespace {

void RepairLayout(DriverDevMode &t, const ModelRecord *m) {
  DevModePrivate &p = t.priv;
  SetNupChoice(&p, p.nupChoice);
  if (p.nupPageOrder & ~0x000F000Fu) p.nupPageOrder = 0x20001;
  int paper = t.pub.dmPaperSize;
  p.longPaperFlags = (p.longPaperFlags & ~1u) | ((paper == 278 || (paper >= 617 && paper <= 655)) ? 1 : 0);
  if (Outside(p.bookletSignature, 1, 4) && p.bookletSignature != -1) p.bookletSignature = -1;
  if (p.bookletNupFlags & 0x3FFFFF08) p.bookletNupFlags = 0;

  if (Outside(p.posterEnlargement, 0, 3)) p.posterEnlargement = 0;
  static const INT kSheets[4] = {2, 4, 9, -1};
  p.posterSheetCount = kSheets[p.posterEnlargement];
  if (Outside(p.customTilingColumns, 0, 4)) p.customTilingColumns = 2;
  if (Outside(p.customTilingRows, 0, 4)) p.customTilingRows = 2;
  if (Outside(p.overlapWidth, 0, 200)) p.overlapWidth = 0; // before the direction, which reads it
  if (p.posterFlags > 15) p.posterFlags = 15;
  if (p.posterFlags & 1)
    p.posterFlags = (p.posterFlags & ~2u) | (ChooseNupOrientation(&t, m) == 1 ? 2u : 0u);
  if (p.registrationColour > 0xFFFFFF) p.registrationColour &= 0xFFFFFF;
}

void RepairColour(DevModePrivate &p) {
  if (NotFlag(p.dontJournal)) p.dontJournal = 0;
  if (NotFlag(p.colourPrintingOn)) p.colourPrintingOn = 1;
  if (NotFlag(p.trueBlackFlag)) p.trueBlackFlag = 1;
  if (Outside(p.automaticColourBlackMode, 0, 3)) p.automaticColourBlackMode = 1;
  if (NotFlag(p.colourImageSmoothing)) p.colourImageSmoothing = 0;
  if (NotFlag(p.one684)) p.one684 = 1;
  if (NotFlag(p.sendColourSampleData)) p.sendColourSampleData = 1;
  if (Outside(p.halftone, 0, 2)) p.halftone = 0;
  if (Outside(p.colourTabMode, 0, 2)) p.colourTabMode = 0;

  if (Outside(p.colourDarkness, -100, 100)) p.colourDarkness = 0;
  if (Outside(p.colourContrast, -100, 100)) p.colourContrast = 0;
  if (Outside(p.colourAdjustmentKind, 0, 3)) p.colourAdjustmentKind = 0;
  if (Outside(p.colourAdjustmentOption, 0, 5)) p.colourAdjustmentOption = 0;
  if (Outside(p.colourMatchingSettingsSection, 0, 1)) p.colourMatchingSettingsSection = 0;
  if (Outside(p.colourMatchingSettingNumber, 0, 100)) p.colourMatchingSettingNumber = 0;
  if (NotFlag(p.rendererScaling)) p.rendererScaling = 0;
  if (NotFlag(p.printFile)) p.printFile = 0;
  if (Outside(p.jobType, 0, 2)) p.jobType = 0;
  if (p.outputBin != 0 && p.outputBin != 1 && p.outputBin != 17 && p.outputBin != 18) p.outputBin = 0;
  if (p.finishingWord & 0xFF88E80Eu) p.finishingWord = 0;
  if (p.noticeSuppression > 3) p.noticeSuppression = 0;
  if (Outside(p.monochromeKind, 0, 4)) p.monochromeKind = 0;
  if (NotFlag(p.monochromeSetUpPrompt)) p.monochromeSetUpPrompt = 0;
  if (p.colourPrintingOn == 1) {
    p.monochromeKindKept = p.monochromeKind;
    p.colourTabModeKept = p.colourTabMode;
  } else {
    if (Outside(p.monochromeKindKept, 0, 4)) p.monochromeKindKept = 0;
    if (Outside(p.colourTabModeKept, 0, 2)) p.colourTabModeKept = 0;
  }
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

void RepairFinal(DriverDevMode &t, const ModelRecord *m, const DefaultSettings *d, int dpi) {
  DevModePrivate &p = t.priv;
  if (dpi > 599 || NotFlag(p.lowResFlag)) p.lowResFlag = 0;
  if (Outside(p.value234, 0, 2)) p.value234 = 1;
  if (p.printTimePrompt > 15) p.printTimePrompt &= 15;
  if (Outside(p.overlayMode, 0, 2)) p.overlayMode = 0;
  if (p.detailFlags & 0x7704) p.detailFlags = 0x8018;
  p.detailFlags &= WORD(~2u);
  UpdateCollateField(&t);
  if (Outside(p.colourProcessMode, 0, 3)) p.colourProcessMode = 0;
  if (Outside(p.imageThinOutPercentage, 33, 100)) p.imageThinOutPercentage = 100;
  if (p.blackFinishFlagWord & 0xEEC8) p.blackFinishFlagWord = (m->flags & kFlagMKK) ? 1 : 0;
  ResolveBlackFinish(&p);
  if (Outside(p.advancedNumber, 0, 999)) p.advancedNumber = 2;
  if (p.overprint > 3) p.overprint = 0;
  if (d) p.jobCompressionClass = SHORT(d->compressionLow & 0xFF);
  if (Outside(p.secondCompressionValue, 0, 9)) p.secondCompressionValue = 6;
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
  if (!dm || !m || !IsLongPaper(m, dm->pub.dmPaperSize)) return;
  DevModePrivate &p = dm->priv;
  p.pageLayoutMode = 0;
  p.fitToPaperFlags = 0;
  p.nupChoice = 0;
  p.pagesPerSheet = p.nupColumns = p.nupRows = 1;
  p.pageBorderKind = 1;
  dm->pub.dmFields &= ~DWORD(DM_SCALE);
  p.bindingEdgeWordBooklets = 0;
  p.bindingEdgeWordNup = 1;
  dm->pub.dmScale = 100;
}

int ValidateDevModeOptions(DriverDevMode *dm, DevModePrivate *pp) {
  if (!dm || !pp) return 0;
  DriverDevMode &t = *dm;
  DevModePrivate &p = *pp;
  ModelRecord *m = GetModelRecord(p.modelName);
  if (!m) return 0;
  const DefaultSettings *d = FindModelDefaults(p.modelName);

  for (SHORT *v : {&p.valueCodeOn, &p.valueCodeDelete, &p.valueCodeRegions, &p.valueCodeCustom[0],
                   &p.valueCodeCustom[1], &p.valueCodeCustom[2]})
    if (NotFlag(*v)) *v = 0;
  if (Outside(p.valueCodeDensity, 0, 16)) p.valueCodeDensity = 8;
  if (Outside(p.valueCodeOffLevel, 0, 2)) p.valueCodeOffLevel = 0;
  for (SHORT *v : {&p.valueCodeLiteDialog, &p.valueCodeAccess, &p.valueCodeDialogType, &p.printTimeConfirmed})
    if (NotFlag(*v)) *v = 0;

  if (p.cmyDensity != 0 && Outside(p.cmyDensity, 16, 18)) p.cmyDensity = 0;
  if (NotFlag(p.longPaperCut)) p.longPaperCut = 1;
  if (NotFlag(p.longPaperPrintMode)) p.longPaperPrintMode = 0;
  if (Outside(p.longPaperAdjustmentMode, 0, 2)) p.longPaperAdjustmentMode = 0;
  if (Outside(p.longPaperStartPosition, -32768, 32767)) p.longPaperStartPosition = 0;
  if (Outside(p.longPaperCutLength, 0, 32767)) p.longPaperCutLength = 0;

  if (IsLongPaper(m, t.pub.dmPaperSize)) KeepLongPaperValues(t, m, d);

  if (NotFlag(p.keptLongPaperCut)) p.keptLongPaperCut = 1;
  if (NotFlag(p.keptPrintMode)) p.keptPrintMode = 0;
  if (Outside(p.keptAdjustmentMode, 0, 2)) p.keptAdjustmentMode = 0;
  if (Outside(p.keptStartPosition, -31575, 33960)) p.keptStartPosition = 0;
  if (Outside(p.keptCutLength, 0, 32767)) p.keptCutLength = 0;
  for (SHORT *v : {&p.cutOnFly, &p.keptCutOnFly, &p.printRegionLimitOff})
    if (NotFlag(*v)) *v = 0;

  if (NotFlag(p.superColourSetting)) p.superColourSetting = 0;
  if (NotFlag(p.colourDensity)) p.colourDensity = 0;
  if (NotFlag(p.one2272)) p.one2272 = 1;
  if (Outside(p.maximumNumberCustomSizes, 32, 200)) p.maximumNumberCustomSizes = 32;
  for (SHORT *v : {&p.useWindowsLogonName, &p.authenticateGuest, &p.keepUserInformation, &p.noDnsDomain})
    if (NotFlag(*v)) *v = 0;
  p.authUserName[255] = 0;
  p.authPassword[510] = p.authPassword[511] = 0;
  if (NotFlag(p.fixedWatermark)) p.fixedWatermark = 0;
  if (d) {
    p.fontAliasingDisabled = d->UDbDisableFontAlias;
    p.patternSize = d->UDPatternSize;
  }
  if (NotFlag(p.manualDuplex)) p.manualDuplex = 0;

  ResetLayoutForLongPaper(&t, m);

  int used = (p.fitToPaperFlags & 1) ? p.fitToPaperOutput : t.pub.dmPaperSize;
  if (used >= 617 && used <= 655) used = 278;
  else if (used >= 356) used = 256;
  DWORD c = GetPaperCapability(m, FindPaperRow(m, used));
  DWORD w = MediaMask(m, p.mediaTypeCode);
  DWORD tray = TrayBit(t.pub.dmDefaultSource);
  if (!(c & tray)) {
    t.pub.dmDefaultSource = 257;
    tray = 4;
  }
  if (t.pub.dmDefaultSource != 528 && !(w & tray)) {
    p.mediaTypeCode = 0;
    w = MediaMask(m, 0);
  }

  DWORD bin = OutputBinBit(p.outputBin);
  if (!(c & bin) || !(w & bin)) {
    if (p.installedOptions & 1) p.outputBin = p.outputBin == 17 ? 0 : 17;
    else p.outputBin = 1;
  }

  if (!(p.installedOptions & 1) && p.finishingWord) {
    p.finishingWord = 0;
    p.finishingPosition = p.staplePosition = p.punchHoles = 0;
  }
  if (p.punchUnit == 0) {
    p.finishingWord &= 0xFFFF;
    p.punchHoles = 0;
  }
  if (p.finishingWord && !(p.outputBin == 18 && (c & 0x0F5F0000) && (w & 0x0F5F0000))) p.finishingWord = 0;

  LongEdgeBinding(t, m);
  return 1;
}

int MergeDevMode(DriverDevMode *target, const DEVMODEW *input) {
  if (!target || !input) return 1;
  DriverDevMode &t = *target;
  DevModePrivate &p = t.priv;
  DriverDevMode *work = static_cast<DriverDevMode *>(GlobalAlloc(GPTR, sizeof(DriverDevMode)));
  if (!work) return 1;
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

  RepairGeneral(t, m);
  if (t.pub.dmFields & (DM_PAPERLENGTH | DM_PAPERWIDTH)) LimitPaperSize(t, limits);
  RepairLayout(t, m);
  RepairColour(p);
  LoadColourBlocks(p);
  RepairFinal(t, m, d, dpi);
  ValidateDevModeOptions(&t, &p);
  GlobalFree(work);
  return 1;
}

} // namespace qxpt

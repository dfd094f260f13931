// Range repairs and coherence rules of a DriverDevMode.
#include "devmode_rules.h"
#include <cstring>
#include <initializer_list>

namespace qxpt {
namespace {

// Converts tenths of a millimetre to dots at 300 per inch: v * 300 / 254, scaled by ten so that
// adding 1270, half the divisor, rounds to the nearest dot. 2100 (210 mm) gives 6301270 / 2540 =
// 2480.
int TenthMmToDots(int v) { return (v * 3000 + 1270) / 2540; }

// Gives the source's bit in the capability masks of papers and media types. 4 and 257 share a bit,
// and a source not listed here gets 128.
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
  // An unknown bin has no bit, so the test in ValidateDevModeWith fails for it and the bin is
  // replaced.
  return 0;
}

bool IsSource4(int bin) { return bin == 4 || bin == 257; }
// Letter, A4 and B5 by their standard paper ids.
bool IsLongEdgePaper(int paper) { return paper == 1 || paper == 9 || paper == 13; }

void LongEdgeBinding(DriverDevMode &t, const ModelRecord *m) {
  DevModePrivate &p = t.priv;
  int source = t.pub.dmDefaultSource, paper = t.pub.dmPaperSize;
  bool env = (m->flags & kFlagEnvMode) != 0;
  if (env) {
    // The value is rebuilt from 0 on each run, so nothing of an earlier paper or source survives.
    // It becomes 2 just on A3 printers with the long-edge bit set and the source, or the cover's
    // source, being 4 or 257.
    p.envelopeFeed = 0;
    if ((p.paperCheckFlags & 2) && (IsSource4(source) || IsSource4(p.binIdCoverPage)) && (m->flags & kFlagA3Printer)) {
      bool custom = paper == 256 || (paper >= 356 && paper <= 533);
      // Custom papers longer than 328 mm are left out: paper 256 with length 3000 gives 2, with
      // 3300 it gives 0.
      if (IsLongEdgePaper(paper) || custom) p.envelopeFeed = (custom && t.pub.dmPaperLength > 3280) ? 0 : 2;
    }
  }
  if (!IsSource4(source) || !IsLongEdgePaper(paper)) return;
  WORD bit = 2;
  // Bin 18 or finishing bit 21 forces the long-edge bit on, whatever the user chose. Bit 20 turns
  // it off, but just when neither of the first two applies; without any of them the user's choice
  // stays.
  if (p.outputBin == 18 || (p.finishingWord & (1u << 21))) {
    p.paperCheckFlags |= bit;
    if (env) p.envelopeFeed = SHORT(p.envelopeFeed | bit);
  } else if (p.finishingWord & (1u << 20)) {
    p.paperCheckFlags &= WORD(~bit);
    if (env) p.envelopeFeed = SHORT(p.envelopeFeed & ~bit);
  }
}

} // namespace

void SetNupChoice(DevModePrivate *p, int choice) {
  // Each row holds pages per sheet and the two grid numbers, so choice 3 gives 6 pages as 2 by 3.
  // Setting all four fields together keeps them consistent; an invalid choice becomes one page.
  static const INT kNup[7][3] = {{1, 1, 1}, {2, 1, 2}, {4, 2, 2}, {6, 2, 3}, {8, 2, 4}, {9, 3, 3}, {16, 4, 4}};
  if (choice < 0 || choice > 6) choice = 0;
  p->nupChoice = choice;
  p->pagesPerSheet = kNup[choice][0];
  p->nupGridFirst = kNup[choice][1];
  p->nupGridSecond = kNup[choice][2];
}

void ResolveBlackFinishWith(DevModePrivate *p, const DefaultSettings *d) {
  // Works on a copy: the changes to f below steer the derived fields, while blackFinishFlagWord
  // itself stays as stored.
  WORD f = p->blackFinishFlagWord;
  if (p->monochromeKind == 1 && p->halftone == 2) f |= 0x100;
  // With bit 0x100 set, a low part of 1 is turned into 2: 0x101 becomes 0x102, so the finish is
  // then resolved by the last branch of the chain below.
  if ((f & 0x100) && (f & 0xF) == 1) f = WORD((f & 0xFFF2) | 2);
  p->automaticBlackFlag = 0;
  p->screenValue = SHORT((f >> 8) & 1);
  bool colour = p->colourPrintingOn == 1;
  if (colour && p->monochromeKind == 1) {
    // The low bits are tested in the order 1, 4, 2, so bit 1 wins if several are set. With none of
    // them set, trueBlackFlag keeps the value it came in with.
    if (f & 1) {
      p->trueBlackFlag = 1;
      p->blackGenerationMode = 1;
      if (p->colourTabMode == 1 && (f & 0x1000)) p->automaticBlackFlag = 1;
    } else if (f & 4) {
      p->trueBlackFlag = 0;
      p->blackGenerationMode = 3;
    } else {
      if (f & 2) p->trueBlackFlag = 1;
      p->blackGenerationMode = 0;
    }
  } else {
    // Outside colour printing with monochromeKind 1, the finish comes from the model's defaults
    // instead of the flag word. d may be null, which gives the same pair as finish 0.
    if (!d) {
      p->trueBlackFlag = 1;
      p->blackGenerationMode = 1;
    } else if (d->UDBlackFinish == 2) {
      p->trueBlackFlag = 0;
      p->blackGenerationMode = 3;
    } else if (d->UDBlackFinish == 1) {
      p->trueBlackFlag = 1;
      p->blackGenerationMode = 0;
    } else {
      p->trueBlackFlag = 1;
      p->blackGenerationMode = 1;
      if (colour && d->UDAutoColorBkMode == 1 && (f & 0x1000)) p->automaticBlackFlag = 1;
    }
  }
  if (colour && p->monochromeKind == 1 && p->colourTabMode == 2) p->trueBlackFlag = 1;
  // Applied last so that these two bits override what was chosen above; 0x10 wins over 0x20.
  if (f & 0x10) p->trueBlackFlag = 2;
  else if (f & 0x20) p->trueBlackFlag = 0;
}

int ChoosePosterOrientation(const DriverDevMode &dm, const DevModeModel &model) {
  const DevModePrivate &p = dm.priv;
  const ModelRecord *r = model.record;
  auto isUserPaper = [&](int id) {
    int row = model.findPaperRow(r, id);
    return row == -2 || row == -3;
  };
  // Without the automatic bit, the answer is simply the user's choice in bit 1.
  if (!(p.posterFlags & 1)) return (p.posterFlags & 2) ? 1 : 2;
  int paper = dm.pub.dmPaperSize;
  int orientation = dm.pub.dmOrientation;
  int w = 0, l = 0;
  // Custom and user-defined papers have no printable size in the tables, so the size comes from
  // the record and is converted to dots, the unit the other branch is used in.
  if (paper == 256 || paper == 263 || paper == 264 || paper == 278 || isUserPaper(paper)) {
    w = TenthMmToDots(dm.pub.dmPaperWidth);
    l = TenthMmToDots(dm.pub.dmPaperLength);
  } else {
    SHORT size[2];
    model.printableSize(r, model.findPaperRow(r, paper), orientation, size);
    w = size[0];
    l = size[1];
  }
  int P = orientation == 1 ? w : l;
  int Q = orientation == 1 ? l : w;
  // Unless fit to paper is on, the output sheet is the same as the page.
  int c = w, d = l;
  if (p.fitToPaperFlags & 1) {
    int out = p.fitToPaperOutput;
    if (out == 256 || out == 263 || out == 264 || paper == 278 || isUserPaper(out)) {
      c = TenthMmToDots(p.fitToPaperWidth);
      d = TenthMmToDots(p.fitToPaperLength);
    } else {
      SHORT size[2];
      model.printableSize(r, model.findPaperRow(r, out), orientation, size);
      c = size[0];
      d = size[1];
    }
  }
  // Both are divisors below, so a paper without a usable size answers 1.
  if (P <= 0 || Q <= 0) return 1;
  int g = p.customTilingColumns, h = p.customTilingRows;
  int o = TenthMmToDots(p.overlapWidth);
  auto least = [](long long x, long long y) { return x < y ? x : y; };
  // Each value is the percentage at which the page fills the tiled sheets, the smaller of both
  // directions; the second has the sheet turned. With a page and sheet of 2000 by 3000, one
  // column, two rows and no overlap, the first is min(200, 100) = 100 and the second min(133, 150)
  // = 133, so the result is 2. A tie gives 1.
  long long A = least(100LL * (h * d - (h - 1) * o) / Q, 100LL * (g * c - (g - 1) * o) / P);
  long long B = least(100LL * (h * c - (h - 1) * o) / Q, 100LL * (g * d - (g - 1) * o) / P);
  return A < B ? 2 : 1;
}

void UpdateCollateFieldWith(DriverDevMode *dm, const DefaultSettings *d) {
  // The public collate field is withdrawn when the defaults set a collate style, collateDriver is
  // 0 and detail bit 4 is on. In the other cases, including a null d, the field is announced but
  // dmCollate itself is not changed.
  if (d && d->UDCollateStyle != 0 && dm->priv.collateDriver == 0 && (dm->priv.detailFlags & 0x10)) {
    dm->pub.dmFields &= ~DWORD(DM_COLLATE);
    dm->pub.dmCollate = 0;
  } else {
    dm->pub.dmFields |= DM_COLLATE;
  }
}

void RepairGeneral(DriverDevMode &t, const DevModeModel &model) {
  DevModePrivate &p = t.priv;
  const ModelRecord *m = model.record;
  if ((p.halftoneSelectionWord & 0xFF) > 3) p.halftoneSelectionWord = WORD((p.halftoneSelectionWord & 0xFF00) | 1);
  int high = p.halftoneSelectionWord >> 8;
  // High bytes 0 to 5 and 0xFD to 0xFF are accepted. Others become 0xFD with the low byte kept:
  // 0x0702 turns into 0xFD02.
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
  if (model.findPaperRow(m, 264) < 0) p.customSizeEnvelope = 0;
  if (Outside(p.rasterDensity, 0, 4)) p.rasterDensity = 2;
  p.mediaTypeCode = SHORT(p.mediaTypeCode & 0xFF);
  if (NotFlag(p.flag240)) p.flag240 = 0;
  p.sourceOption &= 0x107;
  if ((p.value242 & 0xFF) > 3) p.value242 = WORD((p.value242 & 0xFF01) | 1);
  // 1 is the one high byte that may stay: 0x0103 is kept, while 0x0203 is reduced to 0x03.
  if (p.value242 < 256 || p.value242 > 511) p.value242 &= 0xFF;
  p.zero248 = 0;
  if (Outside(p.tonerSave, 0, 2)) p.tonerSave = 0;
  // Bit 1 is accepted besides the plain 0 and 1. On a reset the name is wiped too, so no name
  // remains without a flag.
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

void RepairLayout(DriverDevMode &t, const DevModeModel &model) {
  DevModePrivate &p = t.priv;
  SetNupChoice(&p, p.nupChoice);
  // Just the two groups of four bits at 0 and 16 are valid. One stray bit replaces the whole word
  // with the default order.
  if (p.nupPageOrder & ~0x000F000Fu) p.nupPageOrder = 0x20001;
  int paper = t.pub.dmPaperSize;
  // Bit 0 is recomputed from the paper on each run, so it can't go stale after a paper change; the
  // other bits are kept.
  p.longPaperFlags = (p.longPaperFlags & ~1u) | ((paper == 278 || (paper >= 617 && paper <= 655)) ? 1 : 0);
  if (Outside(p.bookletSignature, 1, 4) && p.bookletSignature != -1) p.bookletSignature = -1;
  if (p.bookletNupFlags & 0x3FFFFF08) p.bookletNupFlags = 0;

  if (Outside(p.posterEnlargement, 0, 3)) p.posterEnlargement = 0;
  static const INT kSheets[4] = {2, 4, 9, -1};
  // Derived from the enlargement, so it must follow the range repair above. Choice 3 gets -1
  // instead of a count.
  p.posterSheetCount = kSheets[p.posterEnlargement];
  if (Outside(p.customTilingColumns, 0, 4)) p.customTilingColumns = 2;
  if (Outside(p.customTilingRows, 0, 4)) p.customTilingRows = 2;
  if (Outside(p.overlapWidth, 0, 200)) p.overlapWidth = 0; // before the direction, which reads it
  if (p.posterFlags > 15) p.posterFlags = 15;
  // With the automatic bit set, bit 1 is a result and not a choice. It is recalculated from the
  // tiling, which is why columns, rows and overlap are repaired first.
  if (p.posterFlags & 1)
    p.posterFlags = (p.posterFlags & ~2u) | (ChoosePosterOrientation(t, model) == 1 ? 2u : 0u);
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
  // While colour is on, the kept pair follows the current choice. With colour off it is just
  // checked for range, so the last colour choice survives. The copy must come after monochromeKind
  // and colourTabMode were repaired above.
  if (p.colourPrintingOn == 1) {
    p.monochromeKindKept = p.monochromeKind;
    p.colourTabModeKept = p.colourTabMode;
  } else {
    if (Outside(p.monochromeKindKept, 0, 4)) p.monochromeKindKept = 0;
    if (Outside(p.colourTabModeKept, 0, 2)) p.colourTabModeKept = 0;
  }
}

void RepairFinal(DriverDevMode &t, const DevModeModel &model, int dpi) {
  DevModePrivate &p = t.priv;
  const DefaultSettings *d = model.defaults;
  if (dpi > 599 || NotFlag(p.lowResFlag)) p.lowResFlag = 0;
  if (Outside(p.value234, 0, 2)) p.value234 = 1;
  if (p.printTimePrompt > 15) p.printTimePrompt &= 15;
  if (Outside(p.overlayMode, 0, 2)) p.overlayMode = 0;
  // A bit that is not allowed resets the whole word to bits 3, 4 and 15. This comes before
  // UpdateCollateFieldWith, which reads bit 4.
  if (p.detailFlags & 0x7704) p.detailFlags = 0x8018;
  p.detailFlags &= WORD(~2u);
  UpdateCollateFieldWith(&t, d);
  if (Outside(p.colourProcessMode, 0, 3)) p.colourProcessMode = 0;
  if (Outside(p.imageThinOutPercentage, 33, 100)) p.imageThinOutPercentage = 100;
  // The bits allowed here are 0x1137. The word has to be valid before ResolveBlackFinishWith
  // derives the black fields from it.
  if (p.blackFinishFlagWord & 0xEEC8) p.blackFinishFlagWord = (model.record->flags & kFlagMKK) ? 1 : 0;
  ResolveBlackFinishWith(&p, d);
  if (Outside(p.advancedNumber, 0, 999)) p.advancedNumber = 2;
  if (p.overprint > 3) p.overprint = 0;
  if (d) p.jobCompressionClass = SHORT(d->compressionLow & 0xFF);
  if (Outside(p.secondCompressionValue, 0, 9)) p.secondCompressionValue = 6;
}

// Long paper is printed one page per sheet at full size, so page layout, fit to paper and scaling
// are reset together. Other papers return untouched.
void ResetLayoutForLongPaper(DriverDevMode &t, const DevModeModel &model) {
  if (!model.isLongPaper(model.record, t.pub.dmPaperSize)) return;
  DevModePrivate &p = t.priv;
  p.pageLayoutMode = 0;
  p.fitToPaperFlags = 0;
  p.nupChoice = 0;
  p.pagesPerSheet = p.nupGridFirst = p.nupGridSecond = 1;
  p.pageBorderKind = 1;
  t.pub.dmFields &= ~DWORD(DM_SCALE);
  p.bindingEdgeWordBooklets = 0;
  p.bindingEdgeWordNup = 1;
  t.pub.dmScale = 100;
}

void ValidateDevModeWith(DriverDevMode &t, const DevModeModel &model) {
  DevModePrivate &p = t.priv;
  const ModelRecord *m = model.record;
  const DefaultSettings *d = model.defaults;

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

  // The callback is optional. It runs after the long paper values were repaired and before the
  // kept ones are checked, so both sides of the exchange are in range.
  if (model.keepLongPaperValues && model.isLongPaper(m, t.pub.dmPaperSize)) model.keepLongPaperValues(t, model);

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
  // Ends both fixed buffers at their last place, so later string reads stay inside them even if
  // the record came without a terminator.
  p.authUserName[255] = 0;
  p.authPassword[510] = p.authPassword[511] = 0;
  if (NotFlag(p.fixedWatermark)) p.fixedWatermark = 0;
  if (d) {
    p.fontAliasingDisabled = d->UDbDisableFontAlias;
    p.patternSize = d->UDPatternSize;
  }
  if (NotFlag(p.manualDuplex)) p.manualDuplex = 0;

  // Must precede the capability checks: it may clear the fit to paper flag, which decides the
  // paper they are made for.
  ResetLayoutForLongPaper(t, model);

  // Capabilities are judged for the paper that is really fed, the output paper when fit to paper
  // is on. The test for 617-655 has to come first, as those ids would otherwise fall into the
  // custom range from 356.
  int used = (p.fitToPaperFlags & 1) ? p.fitToPaperOutput : t.pub.dmPaperSize;
  if (used >= 617 && used <= 655) used = 278;
  else if (used >= 356) used = 256;
  DWORD c = model.paperCapability(m, model.findPaperRow(m, used));
  DWORD w = model.mediaTrayMask(m, p.mediaTypeCode);
  DWORD tray = TrayBit(t.pub.dmDefaultSource);
  // A source the paper can't use is replaced by 257, and tray by its bit 4, so that the media
  // check below tests the new source.
  if (!(c & tray)) {
    t.pub.dmDefaultSource = 257;
    tray = 4;
  }
  // If the media type can't come from the chosen source, the media type gives way and not the
  // source. The mask is read again because the output bin check uses it too; source 528 is exempt.
  if (t.pub.dmDefaultSource != 528 && !(w & tray)) {
    p.mediaTypeCode = 0;
    w = model.mediaTrayMask(m, 0);
  }

  DWORD bin = OutputBinBit(p.outputBin);
  // The bin must be possible for both paper and media. With option bit 0 the replacement is 17, or
  // 0 if 17 itself was refused; without it the replacement is 1. The replacement is not tested
  // again.
  if (!(c & bin) || !(w & bin)) {
    if (p.installedOptions & 1) p.outputBin = p.outputBin == 17 ? 0 : 17;
    else p.outputBin = 1;
  }

  if (!(p.installedOptions & 1) && p.finishingWord) {
    p.finishingWord = 0;
    p.finishingPosition = p.staplePosition = p.punchHoles = 0;
  }
  // Without a punch unit the upper half of the finishing word is dropped, which includes bits 20
  // and 21 that LongEdgeBinding reads.
  if (p.punchUnit == 0) {
    p.finishingWord &= 0xFFFF;
    p.punchHoles = 0;
  }
  // What is left of finishing needs bin 18 and a finishing bit in both masks, so this test has to
  // follow the repair of the bin.
  if (p.finishingWord && !(p.outputBin == 18 && (c & 0x0F5F0000) && (w & 0x0F5F0000))) p.finishingWord = 0;

  // Runs last because it reads the source, output bin and finishing word, all of which may have
  // been changed above.
  LongEdgeBinding(t, m);
}

} // namespace qxpt

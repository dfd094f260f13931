// Restoring a sheet's working record group by group. D is the chosen
// DefaultSettings, M the chosen ModelRecord: the model's cached defaults
// with the sheet's model copy, or the saved set of the model's cache entry.
// A saved set without paper settings leaves paper, source, cover page,
// orientation, finishing and output bin as they are.
#include <cstring>
#include "datafile.h"
#include "devmode.h"
#include "font_substitutions.h"
#include "model_record_queries.h"
#include "restore_defaults.h"
#include "user_papers.h"

namespace qxpt {
namespace {

// Both pointers are borrowed: d and m point into the model's cache entry or the sheet itself, so
// nothing is copied here and a write through d would change the shared defaults.
struct Source {
  DefaultSettings *d;
  const ModelRecord *m;
  bool paper; // the source carries paper settings
};

// Gate for each group. It fails when the sheet or one of its two device-mode pointers is null, or
// when the model name has no cached entry, and the caller then returns before touching the record.
// Any source value other than kRestoreSavedSet is taken as the model defaults.
bool Resolve(SheetState *sheet, int source, Source *out) {
  if (!sheet || !sheet->devMode || !sheet->devModePrivate) return false;
  LPCWSTR model = sheet->devModePrivate->modelName;
  if (source == kRestoreSavedSet) {
    ModelCacheEntry *e = FindModelEntry(model);
    if (!e) return false;
    *out = {&e->savedDefaults, &e->savedRecord, e->savedDefaults.UDDriverSetting_Pinfof != 0};
  } else {
    DefaultSettings *d = FindModelDefaults(model);
    if (!d) return false;
    *out = {d, &sheet->model, true};
  }
  return true;
}

// These ids have no row or user entry to look up in RestorePaper; their size is the default width
// and length.
bool IsCustomSize(int paper) { return paper == 256 || paper == 263 || paper == 264; }
// Test this range before the plain >= 357 test. Ids 617 to 655 satisfy both, and would otherwise
// be looked up among the ordinary user papers.
bool IsUserLongPaper(int paper) { return paper >= 617 && paper <= 655; }

// The width and length bits are raised for id 256 only. For any other id they are cleared, so that
// the paper id alone names the size.
void SetPaperSizeFields(DriverDevMode *dm) {
  if (dm->pub.dmPaperSize == 256) dm->pub.dmFields |= DM_PAPERWIDTH | DM_PAPERLENGTH;
  else dm->pub.dmFields &= ~DWORD(DM_PAPERWIDTH | DM_PAPERLENGTH);
}

// Width and length start as the default size and are replaced where the kind of paper has a size
// of its own. Callers check s.paper first, because a saved set may carry no paper settings.
void RestorePaper(SheetState *sheet, const Source &s, int source) {
  DriverDevMode *dm = sheet->devMode;
  DevModePrivate *p = sheet->devModePrivate;
  const DefaultSettings *d = s.d;
  int paper = DefaultPaperOf(s.m);
  dm->pub.dmPaperSize = SHORT(paper);
  SHORT width = d->defaultPaperWidth, length = d->defaultPaperLength;
  bool customFromDefaults = true;
  if (IsCustomSize(paper)) {
    // the default size as it is
  } else if (IsUserLongPaper(paper)) {
    // A query that returns -1 leaves the default size in place, so a user paper that is no longer
    // defined still yields a size.
    UserLongPaperEntry e{};
    if (QueryUserLongPapers(s.m, 7, reinterpret_cast<WORD *>(&e), paper) != -1) width = e.width, length = e.length;
  } else if (paper >= 357) {
    UserPaperEntry e{};
    if (QueryUserPapers(s.m, 7, reinterpret_cast<WORD *>(&e), paper, nullptr) != -1) width = e.width, length = e.length;
  } else {
    // Id 278 takes the long paper size from the defaults and writes it to the private record as
    // well. Other ids below 357 get their size from the model's paper table.
    if (paper == 278) {
      width = p->longPaperWidth = d->longPaperWidth;
      length = p->longPaperLength = d->longPaperLength;
    } else {
      GetPaperRowSize(s.m, FindPaperRow(s.m, paper), &width, &length);
    }
    // For these papers the custom size follows the source: a saved set brings back its own stored
    // size, while the model defaults start the custom size at that of the chosen paper.
    customFromDefaults = source == kRestoreSavedSet;
  }
  dm->pub.dmPaperWidth = width;
  dm->pub.dmPaperLength = length;
  p->customPaperWidth = customFromDefaults ? d->defaultPaperWidth : width;
  p->customPaperLength = customFromDefaults ? d->defaultPaperLength : length;
  p->unitCustomSizesShown = d->UDDispType;
  dm->pub.dmDefaultSource = SHORT(GetModelDefaultSourceId(s.m));
  p->mediaTypeCode = SHORT(GetMediaTypeCodeAt(s.m, s.m->defaultMediaType));
}

// A count of 0, or a missing key, skips the refresh of that cache.
void ReloadUserPaperCaches() {
  if (GetPrivateProfileIntW(TEXT("UserDefPaper"), TEXT("numDefine"), 0, g_iniPath) != 0) RefreshUserPaperCache();
  if (GetPrivateProfileIntW(TEXT("UserDefLong"), TEXT("numDefine"), 0, g_iniPath) != 0) RefreshUserLongPaperCache();
}

} // namespace

int DefaultPaperOf(const ModelRecord *m) {
  // At 357 and above the stored index is already a paper id; below that it is a row number. So 400
  // comes back as 400, while 3 is turned into the id found in row 3.
  int index = m->paper.defaultIndex;
  return index >= 357 ? index : GetPaperIdOfRow(m, index);
}

// The user paper caches are reloaded first because RestorePaper queries user sizes. Without paper
// settings the sheet keeps its paper, and the rest of the group is still restored around it.
void RestorePaperGroup(SheetState *sheet, int source) {
  Source s;
  if (!Resolve(sheet, source, &s)) return;
  DriverDevMode *dm = sheet->devMode;
  DevModePrivate *p = sheet->devModePrivate;
  const DefaultSettings *d = s.d;
  ReloadUserPaperCaches();
  if (s.paper) RestorePaper(sheet, s, source);

  p->customSizeEnvelope = p->reserved244 = p->flag240 = p->reserved582 = p->printFile = 0;
  p->savedSetCarriesPaper = d->UDDriverSetting_Pinfof;
  SetPaperSizeFields(dm);

  p->pageLayoutMode = d->UDdwFinishingMode;
  // Layout mode 1 needs bit 8 of the installed options, the same bit that allows duplex further
  // down. This has to be settled before the binding values are chosen, as they depend on the mode.
  if (p->pageLayoutMode == 1 && !(p->installedOptions & 8)) p->pageLayoutMode = 0;
  SetNupChoice(p, d->UDmultipage);
  p->nupPageOrder = NupPageOrderOf(d);
  p->pageBorderKind = d->UDdwPageBorder;
  // Read back from the public record rather than from the source, so it is also right when the
  // paper was left as it was.
  int paper = dm->pub.dmPaperSize;
  p->longPaperFlags = (paper == 278 || IsUserLongPaper(paper)) ? 1 : 0;
  p->bookletSignature = d->UDdwSignature;
  p->bookletNupFlags = BookletFlagsOf(d);
  p->customSizeWorking = p->bookletPageCount = 0;

  int e = d->UDEnlarge;
  // Enlargement 1 gives 4 sheets, 2 gives 9, and 3 stores -1 in place of a count; any other value
  // gives 2.
  p->posterSheetCount = e == 1 ? 4 : e == 2 ? 9 : e == 3 ? -1 : 2;
  p->customTilingColumns = d->UDCstmX;
  p->customTilingRows = d->UDCstmY;
  p->posterFlags = PosterFlagsOf(d);
  p->registrationColour = DWORD(d->UDdwRegistColor);
  p->overlapWidth = d->UDOverlapWidth;
  p->posterEnlargement = e;
  p->reserved96 = 0;

  // Capability flags come from the sheet's own model even when a saved set is the source.
  if (sheet->model.flags & kFlagDuplex) {
    p->reserved222 = 0;
    p->value224 = 1;
  }
  // 1 is one-sided printing, forced when the option bit is missing whatever the defaults say.
  dm->pub.dmDuplex = (p->installedOptions & 8) ? d->UDdmDuplex : 1;

  p->backSideFirst = 0;
  p->bindingEdgeWordNup = d->UDBandArea_Nup;
  p->bindingEdgeWordBooklets = d->UDBandArea_BookLet;
  p->bindingWidthNupNormal = d->UDBandWidth_Nup;
  p->bindingWidthBooklets = d->UDBandWidth_BookLet;
  // Both pairs of binding values are kept in the record; only the pair that fits the layout mode
  // is copied to the fields in use.
  bool booklet = p->pageLayoutMode == 1;
  p->bindingEdgeUse = booklet ? p->bindingEdgeWordBooklets : p->bindingEdgeWordNup;
  p->bindingWidthUse = booklet ? p->bindingWidthBooklets : p->bindingWidthNupNormal;

  // The kept values used for colour were stored by RestoreColorGroup at its last restore from the
  // model defaults. In a full restore that group runs later and sets these four fields again.
  if (p->monochromeSetUpPrompt) {
    if (DerivedColourMode(d) == 2 || (sheet->model.flags & kFlagMonochrome)) {
      p->colourPrintingOn = 0;
      dm->pub.dmColor = 1;
      p->monochromeKind = 1;
      p->colourTabMode = 0;
    } else {
      p->colourPrintingOn = 1;
      dm->pub.dmColor = 2;
      p->monochromeKind = p->monochromeKindKept;
      p->colourTabMode = p->colourTabModeKept;
    }
  }
  // RestoreAllGroups runs this group again straight afterwards. It only assigns values from the
  // source, so the second pass gives the same result.
  RestoreLongPaperGroup(sheet, source);
}

void RestoreLongPaperGroup(SheetState *sheet, int source) {
  Source s;
  if (!Resolve(sheet, source, &s)) return;
  DevModePrivate *p = sheet->devModePrivate;
  const DefaultSettings *d = s.d;
  p->longPaperCut = d->UDPaperCut;
  p->cutOnFly = d->UDSLP_CutFly;
  p->longPaperWidth = d->longPaperWidth;
  p->longPaperLength = d->longPaperLength;
  p->longPaperPrintMode = d->UDSLP_PrtMode;
  p->longPaperAdjustmentMode = d->UDSLP_AdjMode;
  p->longPaperStartPosition = d->UDSLP_Start;
  p->longPaperCutLength = d->UDSLP_Cut;
  p->longPaperMargin = d->UDSLP_Margin;
  // Converts tenths of a millimetre to thousandths of an inch; adding half the divisor rounds to
  // nearest. A width of 2100 gives 21001270 / 2540 = 8268.
  p->longPaperWidthInch = SHORT((p->longPaperWidth * 10000 + 1270) / 2540);
  p->longPaperLengthInch = SHORT((p->longPaperLength * 10000 + 1270) / 2540);
  // The ratio is 10000 to 6000, so 600 becomes 1000. The product is formed in 64 bits because a
  // start position above 214748 would overflow 32 bits.
  p->startPositionInch = INT((LONGLONG(p->longPaperStartPosition) * 10000 + 3000) / 6000);
  p->cutLengthInch = INT((LONGLONG(p->longPaperCutLength) * 10000 + 3000) / 6000);
  // The same ratio in reduced form: a margin of 100 gives 1003 / 6 = 167.
  p->marginInch = SHORT((p->longPaperMargin * 10 + 3) / 6);
}

void RestoreSourceGroup(SheetState *sheet, int source) {
  Source s;
  // Unlike the other groups, this one is skipped as a whole when a saved set has no paper
  // settings.
  if (!Resolve(sheet, source, &s) || !s.paper) return;
  DriverDevMode *dm = sheet->devMode;
  DevModePrivate *p = sheet->devModePrivate;
  const DefaultSettings *d = s.d;
  p->fitToPaperOutput = d->defaultPaperId;
  p->fitToPaperFlags = d->UDfitpage ? 1 : 0;
  p->coverPagePrinting = d->UDCoverPrint;
  p->binIdCoverPage = d->coverBinId;
  p->coverPaperMediaType = d->UDCoverPrintThick;
  // Looks up the size of the fit-to paper, so fitToPaperOutput must already be set.
  GetPaperRowSize(s.m, FindPaperRow(s.m, p->fitToPaperOutput), &p->fitToPaperWidth, &p->fitToPaperLength);
  bool longEdge = (sheet->model.flags & kFlagA3Printer) && d->UDLongEdge;
  // Only the two low bits are replaced; the others survive. With both defaults on, an A3 model
  // gets 3 here and any other model gets 1.
  p->paperCheckFlags = WORD((p->paperCheckFlags & ~3u) | (longEdge ? 2 : 0) | (d->UDsizechk ? 1 : 0));
  SetPaperSizeFields(dm);
  p->automaticTraySelection = d->UDautotray ? 1 : 0;
  p->multiPurposeTrayManual = d->UDMPFisManual;
  p->interleaveTransparenciesWithSheets = d->reserved310;
  p->sourceInterleafSheets = d->reserved312;
}

// Run this after the paper group: the long paper test below reads the paper id now in the public
// record.
void RestoreQualityAndCopies(SheetState *sheet, int source) {
  Source s;
  if (!Resolve(sheet, source, &s)) return;
  DriverDevMode *dm = sheet->devMode;
  DevModePrivate *p = sheet->devModePrivate;
  const DefaultSettings *d = s.d;
  const ModelRecord *model = &sheet->model;
  dm->pub.dmPrintQuality = d->UDPrintQuality;
  p->printQualityShown = d->UDUiQuality;
  dm->pub.dmBitsPerPel = DWORD(d->UDDepth);
  p->value214 = 2;
  p->superColourSetting = d->UDSuperColor;
  p->jobType = d->UDwJobType;
  dm->pub.dmCopies = d->UDCopies;
  dm->pub.dmCollate = d->UDdmCollate;
  p->collateDriver = d->UDfCollate;
  UpdateCollateField(dm);

  if (s.paper) {
    dm->pub.dmOrientation = d->UDOrientation;
    // The two directions are stored with opposite sense: a landscape default of 0 sets its flag,
    // while a portrait default of 0 clears its flag.
    p->landscapeDirectionFlag = d->UDLandDirect == 0 ? 1 : 0;
    p->portraitDirectionFlag = d->UDPortDirect ? 1 : 0;
    p->finishingWord = DWORD(d->reserved404);
    p->noticeSuppression = DWORD(d->reserved408);
    p->outputBin = d->UDOutputBin;
  }

  p->one586 = 1;
  p->zoomChoice = -1;
  dm->pub.dmScale = d->UDdmScale;
  if (d->UDScaleField) dm->pub.dmFields |= DM_SCALE;
  else dm->pub.dmFields &= ~DWORD(DM_SCALE);
  // Long paper overrides what was just restored, so this must follow the scale and quality
  // assignments. Scaling is switched off, and qualities -4 and -3 become -2, in both the public
  // value and the one shown.
  if (IsLongPaper(model, dm->pub.dmPaperSize)) {
    dm->pub.dmFields &= ~DWORD(DM_SCALE);
    if (dm->pub.dmPrintQuality == -4 || dm->pub.dmPrintQuality == -3) dm->pub.dmPrintQuality = -2;
    if (p->printQualityShown == -4 || p->printQualityShown == -3) p->printQualityShown = -2;
  }
  // RestoreColorGroup reads the model choice later and holds the output mode at 0 when the choice
  // is 0.
  p->outputMode = p->outputModeChoiceModel = (model->flags & kFlagResidentFont) ? 0 : 1;

  // The old figure selects the page type before it is overwritten below. For example 10000 gives
  // type 1 and 20000 gives type 2; anything above 36864 falls back to 0.
  int figure = p->memoryFigurePage;
  int pageType = figure <= 4096 ? 0 : figure <= 12288 ? 1 : figure <= 20480 ? 2 : figure <= 36864 ? 3 : 0;
  p->value234 = 0;
  // ResolveResolution gets the address of a local copy, so the quality in the record cannot be
  // changed by the call.
  int quality = p->printQualityShown;
  p->memoryFigurePage = GetMemoryRequirement(model, pageType, ResolveResolution(model, &quality));
  p->value226 = p->value246;

  p->finishingPosition = d->UDfPosition;
  p->staplePosition = d->UDfStaplePos;
  p->punchHoles = d->UDfPunchHole;
  p->trapping = d->UDNTrapp;
}

// Depends on RestoreQualityAndCopies having set the print quality and the model's output mode
// choice.
void RestoreColorGroup(SheetState *sheet, int source) {
  Source s;
  if (!Resolve(sheet, source, &s)) return;
  DriverDevMode *dm = sheet->devMode;
  DevModePrivate *p = sheet->devModePrivate;
  DefaultSettings *d = s.d;
  const DWORD flags = sheet->model.flags;
  p->halftoneSelectionWord = 1;
  p->bandOrderWord = 0;
  if (p->outputModeChoiceModel == 0) p->outputMode = 0;
  int quality = dm->pub.dmPrintQuality;
  bool fine = ResolveResolution(&sheet->model, &quality) == 1200;
  // The value is doubled only in output mode 1 at a resolution of 1200; otherwise it equals
  // value246.
  p->value226 = SHORT(p->outputMode == 1 && fine ? p->value246 * 2 : p->value246);
  p->colourPrintingRequested &= WORD(~2u);
  p->halftone = d->UDhalftone;
  int b = d->UDBlackFinish;
  // The setting is remapped, not copied: 2 becomes 3, 1 becomes 0 and anything else becomes 1.
  p->blackGenerationMode = SHORT(b == 2 ? 3 : b == 1 ? 0 : 1);
  p->one684 = 1;

  SHORT c = 0;
  int t = d->UDColorTabPosition;
  bool shortMenu = (flags & kFlagShortMenu) != 0;
  DeriveColourMode(t, shortMenu, &c, &p->colourTabMode);
  // A position outside the list restores tab mode 1 (a fresh record has 0).
  if (t < 1 || t > (shortMenu ? 3 : 4)) p->colourTabMode = 1;
  StoreDerivedColourMode(d, c);
  // Derived mode 2 is recorded as kind 1; other modes keep their number.
  p->monochromeKind = c == 2 ? 1 : c;
  p->sendColourSampleData = 1;

  p->colourDensity = d->UDColorDensity;
  // A monochrome model prints without colour whatever mode was derived.
  bool off = c == 2 || (flags & kFlagMonochrome);
  dm->pub.dmColor = off ? 1 : 2;
  p->colourPrintingOn = off ? 0 : 1;
  p->tonerSave = d->UDTonerSave;
  ResolveBlackFinish(p);
  p->rasterDensity = 2;
  p->value242 = 1;
  p->colourProcessMode = d->UDColorProcessMode;
  // Only the model defaults refresh the kept pair, so a saved set does not change what
  // RestorePaperGroup falls back to.
  if (source == kRestoreModelDefaults) {
    p->monochromeKindKept = c;
    p->colourTabModeKept = p->colourTabMode;
  }
}

void RestoreColorAdjustGroup(SheetState *sheet, int source) {
  Source s;
  if (!Resolve(sheet, source, &s)) return;
  DevModePrivate *p = sheet->devModePrivate;
  const DefaultSettings *d = s.d;
  p->colourAdjustmentKind = d->UDcoloradjust;
  p->colourAdjustmentOption = d->UDcoloradjustOpt;
  p->colourImageSmoothing = d->UDColorImageSmooth;
  p->colourDarkness = d->UDColorDarkness;
  p->colourContrast = d->UDColorContrast;
  p->colourMatchingSettingsSection = p->colourMatchingSettingNumber = 0;
  // This group owns the low four bits of the word and RestoreAdvancedGroup the rest. Each clears
  // only its own part, so either can run without undoing the other.
  p->blackFinishFlagWord &= 0xFFF0;
  int b = d->UDBlackFinish;
  // Models with kFlagMKK get exactly one of the bits 4, 2 and 1; the others use a separate flag,
  // which is 0 only for setting 2.
  if (sheet->model.flags & kFlagMKK) p->blackFinishFlagWord |= WORD(b == 2 ? 4 : b == 1 ? 2 : 1);
  else p->trueBlackFlag = b == 2 ? 0 : 1;
}

void RestoreColorMatchingGroup(SheetState *sheet, int source) {
  Source s;
  if (!Resolve(sheet, source, &s)) return;
  DevModePrivate *p = sheet->devModePrivate;
  const DefaultSettings *d = s.d;
  // The order of this list is the byte layout of colourMatchingChoices, so entries must not be
  // rearranged.
  const BYTE choices[7] = {d->UDGProColorMode,  d->UDGProInRGBProf, d->UDGProInCMYKProf, d->UDGProOutProfile,
                           d->UDGProRndrIntent, d->UDGProPrecision, d->UDGProBlackMode};
  std::memcpy(p->colourMatchingChoices, choices, sizeof choices);
  p->colourMatchingBlackText = d->UDGProTxeGraBlack;
}

void RestoreAdvancedGroup(SheetState *sheet, int source) {
  Source s;
  if (!Resolve(sheet, source, &s)) return;
  DevModePrivate *p = sheet->devModePrivate;
  const DefaultSettings *d = s.d;
  p->imageThinOutPercentage = d->UDImageThinOut;
  p->detailFlags = DetailFlagsOf(d);
  if (d->UDAP_Collate) UpdateCollateField(sheet->devMode);
  // Keeps the black finish bits set by RestoreColorAdjustGroup. With every option on, a kFlagMKK
  // model then gains 0x1120, and any other model only 0x100.
  p->blackFinishFlagWord &= 0x000F;
  if (d->UDRop_MultiColor) p->blackFinishFlagWord |= 0x100;
  if (sheet->model.flags & kFlagMKK) {
    if (d->UDAlMatte) p->blackFinishFlagWord |= 0x20;
    if (d->UDPopBlkGen) p->blackFinishFlagWord |= 0x1000;
  }
  p->overprint = d->UDfOverPrint ? 1 : 0;
  p->cmyDensity = d->UDCMYDensity;
  p->printerChosenQuality = d->UDAPQuality;
  // Only the low byte is kept, so 0x0132 would be stored as 0x32.
  p->secondCompressionValue = SHORT(d->compressionHigh & 0xFF);
  p->imageOffsetX = d->UDOffsetX;
  p->imageOffsetY = d->UDOffsetY;
}

void RestoreWatermarkGroup(SheetState *sheet, int source) {
  Source s;
  if (!Resolve(sheet, source, &s)) return;
  DevModePrivate *p = sheet->devModePrivate;
  // The name and the two low flag bits are blank while the factory watermarks are merged, and
  // receive the source's values only afterwards.
  std::memset(p->watermarkName, 0, sizeof p->watermarkName);
  p->watermarkFlagWord &= WORD(~3u);
  WCHAR init3[kPathChars];
  ResolveDataFile(TEXT("Common"), TEXT("InitDataFile3"), init3, kPathChars);
  // An empty path or a count of 0 skips the merge, but the source's watermark is still restored.
  if (init3[0]) {
    int count = int(GetPrivateProfileIntW(TEXT("WatermarkList"), TEXT("numDefine"), 0, init3));
    if (count != 0) MergeFactoryWatermarks(init3, count);
  }
  p->watermarkFlagWord = WORD(s.d->reserved450);
  std::memcpy(p->watermarkName, s.d->reservedText, sizeof p->watermarkName);
  // The copy fills the whole field and may bring no terminator, so one is forced; a name holds at
  // most 19 characters.
  p->watermarkName[19] = 0;
}

void RestoreFontGroup(SheetState *sheet, int source) {
  Source s;
  if (!Resolve(sheet, source, &s)) return;
  sheet->devMode->pub.dmTTOption = s.d->UDOUTorBIT ? DMTT_DOWNLOAD : DMTT_DOWNLOAD_OUTLINE;
  sheet->devModePrivate->truetypeFontSubstitutionActive = (sheet->model.flags & kFlagFontSubstitution) ? 1 : 0;
  if (!sheet->substitutions) return;
  // The list is emptied and set up again before the defaults are appended, so repeated restores do
  // not pile up entries. Without a font list it stays empty.
  NodeListClear(sheet->substitutions);
  NodeListInit(sheet->substitutions, sizeof(SubstitutionItem));
  if (sheet->fontList) AppendDefaultSubstitutions(sheet->fontList, sheet->substitutions);
}

void RestoreValCodeGroup(SheetState *sheet, int source) {
  Source s;
  if (!Resolve(sheet, source, &s)) return;
  DevModePrivate *p = sheet->devModePrivate;
  const DefaultSettings *d = s.d;
  p->valueCodeOn = d->UDValCode;
  p->valueCodeDelete = d->UDValCode_del;
  p->valueCodeRegions = d->UDValCode_regions;
  p->valueCodeCustom[0] = d->UDValCode_custom1;
  p->valueCodeCustom[1] = d->UDValCode_custom2;
  p->valueCodeCustom[2] = d->UDValCode_custom3;
  p->valueCodeDensity = d->UDValCode_density;
}

void RestoreValCodeAccessGroup(SheetState *sheet, int source) {
  Source s;
  if (!Resolve(sheet, source, &s)) return;
  DevModePrivate *p = sheet->devModePrivate;
  // RestoreValCodeGroup sets this field from the same default, so the order of the two groups does
  // not matter for it.
  p->valueCodeDelete = s.d->UDValCode_del;
  p->valueCodeOffLevel = s.d->UDValCode_off_lev;
  // The size is that of the destination, so the default's text field must be at least as large.
  std::memcpy(p->valueCodeAccessText, s.d->UDValCode_Pass, sizeof p->valueCodeAccessText);
}

// The order matters: paper comes before quality, which tests for long paper, and quality before
// colour, which uses its results. The four fields assigned directly here belong to none of the
// groups above, so restoring a single group leaves them alone.
void RestoreAllGroups(SheetState *sheet, int source) {
  Source s;
  if (!Resolve(sheet, source, &s)) return;
  RestorePaperGroup(sheet, source);
  RestoreLongPaperGroup(sheet, source);
  RestoreSourceGroup(sheet, source);
  RestoreQualityAndCopies(sheet, source);
  RestoreColorGroup(sheet, source);
  RestoreColorAdjustGroup(sheet, source);
  RestoreColorMatchingGroup(sheet, source);
  DevModePrivate *p = sheet->devModePrivate;
  p->darkness = s.d->UDDarkness;
  p->contrast = s.d->UDContrast;
  RestoreAdvancedGroup(sheet, source);
  RestoreWatermarkGroup(sheet, source);
  RestoreFontGroup(sheet, source);
  p->overlayMode = SHORT(s.d->reserved612);
  RestoreValCodeGroup(sheet, source);
  p->valueCodeLiteDialog = s.d->UDValCode_Lite;
  RestoreValCodeAccessGroup(sheet, source);
}

void RestoreDefaults(SheetState *sheet) { RestoreAllGroups(sheet, kRestoreModelDefaults); }

// Stops at the first character that is not a digit and returns how far it got, so the caller can
// step past the item. No digits give 0 for both count and value. The value wraps at 16 bits:
// "65537" yields 1 with a count of 5.
int ParseUIntItem(LPCWSTR text, WORD *value) {
  *value = 0;
  int count = 0;
  for (; text[count] >= '0' && text[count] <= '9'; ++count) *value = WORD(*value * 10 + (text[count] - '0'));
  return count;
}

int ParseIntItem(LPCWSTR text, INT *value) {
  *value = 0;
  int count = 0;
  for (;; ++count) {
    WCHAR ch = text[count];
    // A minus sign is counted but adds no digit, wherever it stands; only one in first place makes
    // the value negative. "-12" gives -12 with a count of 3.
    if (ch == '-') continue;
    if (ch < '0' || ch > '9') break;
    *value = INT(unsigned(*value) * 10u + unsigned(ch - '0'));
  }
  // Negation is done in unsigned arithmetic, like the digit sums above, so extreme values wrap and
  // do not cause signed overflow.
  if (text[0] == '-') *value = INT(0u - unsigned(*value));
  return count;
}

} // namespace qxpt

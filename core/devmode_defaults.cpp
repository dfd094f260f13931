// A model's default DEVMODE, the default record of a printer and the model's
// keys of QXPT.DAT by number.
#include <cstring>
#include "datafile.h"
#include "devmode.h"
#include "model_record_queries.h"
#include "user_papers.h"

namespace qxpt {
namespace {

const SHORT kZoomTable[6] = {100, 141, 115, 86, 81, 70};

WORD Bit(int value, int bit) { return value ? WORD(1u << bit) : 0; }

bool SizeWithin(const SizeLimitRecord *l, int width, int length) {
  return l && width <= l->maxWidthMm && width >= l->minWidthMm && length <= l->maxLengthMm &&
         length >= l->minLengthMm;
}

void CopyFromDefaults(DriverDevMode *dm, const DefaultSettings *d) {
  DEVMODEW &pub = dm->pub;
  DevModePrivate &p = dm->priv;
  pub.dmOrientation = d->UDOrientation;
  pub.dmScale = d->UDdmScale;
  pub.dmCopies = d->UDCopies;
  pub.dmCollate = d->UDdmCollate;
  pub.dmBitsPerPel = DWORD(d->UDDepth);

  p.pagesPerSheet = p.nupGridFirst = p.nupGridSecond = 1;
  p.pageBorderKind = d->UDdwPageBorder;
  p.nupChoice = d->UDmultipage;
  p.bookletSignature = d->UDdwSignature;
  p.bookletNupFlags = BookletFlagsOf(d);
  p.fitToPaperFlags = d->UDfitpage ? 1 : 0;
  p.posterSheetCount = d->UDEnlarge == 1 ? 4 : d->UDEnlarge == 2 ? 9 : 2;
  p.customTilingColumns = d->UDCstmX;
  p.customTilingRows = d->UDCstmY;
  p.posterFlags = PosterFlagsOf(d);
  p.registrationColour = DWORD(d->UDdwRegistColor);
  p.overlapWidth = d->UDOverlapWidth;
  p.posterEnlargement = d->UDEnlarge;

  p.copiesSetDefaults = d->UDCopies;
  p.halftoneSelectionWord = 1;
  p.darkness = d->UDDarkness;
  p.rasterSetting = 1;
  p.contrast = d->UDContrast;
  p.value214 = 2;
  p.zoomChoice = -1;
  p.value226 = 1;
  p.one228 = 1;
  p.value234 = 1;
  p.rasterDensity = 2;
  p.value242 = 1;
  p.value246 = 1;
  p.tonerSave = d->UDTonerSave;
  p.watermarkFlagWord = WORD(d->reserved450);

  p.imageOffsetX = d->UDOffsetX;
  p.imageOffsetY = d->UDOffsetY;
  p.automaticTraySelection = d->UDautotray ? 1 : 0;
  p.landscapeDirectionFlag = d->UDLandDirect == 0 ? 1 : 0;
  p.one586 = 1;
  p.bindingEdgeWordNup = d->UDBandArea_Nup;
  p.bindingWidthNupNormal = d->UDBandWidth_Nup;
  p.bindingWidthBooklets = d->UDBandWidth_BookLet;
  p.colourImageSmoothing = SHORT(d->UDColorImageSmooth & 0xFF);
  p.one684 = 1;
  p.halftone = d->UDhalftone;
  p.colourAdjustmentKind = d->UDcoloradjust;
  p.colourAdjustmentOption = d->UDcoloradjustOpt;
  p.colourDarkness = d->UDColorDarkness;
  p.colourContrast = d->UDColorContrast;
  p.jobType = d->UDwJobType;
  p.outputBin = d->UDOutputBin;
  p.sourceOption = WORD(d->UDSouceOption);
  p.sendColourSampleData = 1;
  p.collateDriver = d->UDfCollate;
  p.colourProcessMode = d->UDColorProcessMode;
  p.imageThinOutPercentage = d->UDImageThinOut;
  p.portraitDirectionFlag = d->UDPortDirect ? 1 : 0;
  p.detailFlags = DetailFlagsOf(d);
  p.advancedNumber = 2;
  p.overprint = WORD(d->UDfOverPrint);
  p.finishingWord = d->UDfStaplePos ? 1 : 0;
  p.coverPagePrinting = d->UDCoverPrint;
  p.binIdCoverPage = d->coverBinId;
  p.coverPaperMediaType = d->UDCoverPrintThick;
  p.interleaveTransparenciesWithSheets = d->reserved310;
  p.sourceInterleafSheets = d->reserved312;
  p.multiPurposeTrayManual = d->UDMPFisManual;
  p.environmentWarningDisplay = d->UDEnvWarningDlg;
  p.freeResourceThresholds[0] = d->UDFreeHdd_General32;
  p.freeResourceThresholds[1] = d->UDFreeMem_General32;
  p.freeResourceThresholds[2] = d->UDFreeGdi_General32;
  p.freeResourceThresholds[3] = d->UDFreeHdd_DTP32;
  p.freeResourceThresholds[4] = d->UDFreeMem_DTP32;
  p.freeResourceThresholds[5] = d->UDFreeGdi_DTP32;
  p.savedSetCarriesPaper = d->UDDriverSetting_Pinfof;
  p.environmentCheckEnabled = d->UDEnableEnv;
  int cmy = d->UDCMYDensity;
  p.cmyDensity = SHORT(cmy == 16 || cmy == 17 || cmy == 18 ? cmy : 0);
  p.unitCustomSizesShown = d->UDDispType;
  p.printerChosenQuality = d->UDAPQuality;
  p.superColourSetting = d->UDSuperColor;
  p.one2272 = 1;
  p.colourDensity = d->UDColorDensity;
  int bk = d->UDAutoColorBkMode;
  p.automaticColourBlackMode = SHORT(bk == 0 || bk == 2 || bk == 3 ? bk : 1);
  p.patternSize = d->UDPatternSize;
  p.monochromeSetUpPrompt = d->UDMonoStupDlg;
  p.maximumNumberCustomSizes = d->UDCustomSizeMaxNum;
  p.useWindowsLogonName = d->UDUA_UseWinLogin;
  p.authenticateGuest = d->UDUA_Guest;
  p.keepUserInformation = d->UDUA_SaveUserInfo;
  p.trapping = d->UDNTrapp;
  p.printRegionLimitOff = d->UDSLP_PrtRgnOFF;
  p.fixedWatermark = d->UDFixWMK;
}

// Value codes, colour-matching choices and the finishing bytes.
void CopyOptionBlocks(DevModePrivate &p, const DefaultSettings *d) {
  p.valueCodeOn = d->UDValCode;
  p.valueCodeDelete = d->UDValCode_del;
  p.valueCodeCustom[0] = d->UDValCode_custom1;
  p.valueCodeCustom[1] = d->UDValCode_custom2;
  p.valueCodeCustom[2] = d->UDValCode_custom3;
  p.valueCodeDensity = d->UDValCode_density;
  p.valueCodeRegions = d->UDValCode_regions;
  p.valueCodeOffLevel = d->UDValCode_off_lev;
  p.valueCodeLiteDialog = d->UDValCode_Lite;
  p.valueCodeAccess = d->UDValCode_Access;
  p.valueCodeDialogType = d->UDValCode_Type;
  std::memcpy(p.valueCodeAccessText, d->UDValCode_Pass, sizeof p.valueCodeAccessText);
  p.valueCodeAccessText[15] = 0;
  p.fontAliasingDisabled = d->UDbDisableFontAlias;
  const BYTE gpro[7] = {d->UDGProColorMode,  d->UDGProInRGBProf,   d->UDGProInCMYKProf, d->UDGProOutProfile,
                        d->UDGProRndrIntent, d->UDGProPrecision,   d->UDGProBlackMode};
  std::memcpy(p.colourMatchingChoices, gpro, sizeof gpro);
  p.colourMatchingBlackText = d->UDGProTxeGraBlack;
  p.punchUnit = d->UDfPunchUnit;
  p.finishingPosition = d->UDfPosition;
  p.staplePosition = d->UDfStaplePos;
  p.punchHoles = d->UDfPunchHole;
  p.jobCompressionClass = SHORT(d->compressionLow & 0xFF);
  p.secondCompressionValue = SHORT(d->compressionHigh & 0xFF);
}

void FillLongPaper(DevModePrivate &p, const DefaultSettings *d) {
  p.longPaperCut = p.keptLongPaperCut = d->UDPaperCut;
  p.longPaperWidth = d->longPaperWidth;
  p.longPaperLength = d->longPaperLength;
  p.longPaperPrintMode = p.keptPrintMode = d->UDSLP_PrtMode;
  p.longPaperAdjustmentMode = p.keptAdjustmentMode = d->UDSLP_AdjMode;
  p.longPaperStartPosition = p.keptStartPosition = d->UDSLP_Start;
  p.longPaperCutLength = p.keptCutLength = d->UDSLP_Cut;
  p.longPaperMargin = p.keptMargin = d->UDSLP_Margin;
  p.startPositionInch = INT((LONGLONG(p.longPaperStartPosition) * 10000 + 3000) / 6000);
  p.cutLengthInch = INT((LONGLONG(p.longPaperCutLength) * 10000 + 3000) / 6000);
  p.marginInch = SHORT((p.longPaperMargin * 10 + 3) / 6);
  p.longPaperWidthInch = SHORT((p.longPaperWidth * 1000 + 127) / 254);
  p.longPaperLengthInch = SHORT((p.longPaperLength * 1000 + 127) / 254);
  p.cutOnFly = p.keptCutOnFly = d->UDSLP_CutFly;
}

void FillPaper(DriverDevMode *dm, const ModelRecord *m) {
  DEVMODEW &pub = dm->pub;
  DevModePrivate &p = dm->priv;
  int r = FindPaperRow(m, pub.dmPaperSize);
  if (r == -1) {
    r = m->paper.defaultIndex;
    pub.dmPaperSize = SHORT(GetPaperIdOfRow(m, r));
  }
  if (!SizeWithin(GetPaperSizeLimits(m), p.customPaperWidth, p.customPaperLength)) {
    GetPaperRowSize(m, m->paper.defaultIndex, &p.customPaperWidth, &p.customPaperLength);
    p.fitToPaperWidth = p.customPaperWidth;
    p.fitToPaperLength = p.customPaperLength;
  }
  int paper = pub.dmPaperSize;
  WORD size[2] = {};
  if (paper == 256 || paper == 263 || paper == 264) {
    pub.dmPaperWidth = p.customPaperWidth;
    pub.dmPaperLength = p.customPaperLength;
    pub.dmFields |= DM_PAPERWIDTH | DM_PAPERLENGTH;
  } else if (r == -2 || r == -3) {
    if (r == -2) QueryUserPapers(m, 5, size, paper, nullptr);
    else QueryUserLongPapers(m, 5, size, paper);
    pub.dmPaperWidth = SHORT(size[0]);
    pub.dmPaperLength = SHORT(size[1]);
    pub.dmFields |= DM_PAPERWIDTH | DM_PAPERLENGTH;
  } else {
    GetPaperRowSize(m, r, &pub.dmPaperWidth, &pub.dmPaperLength);
  }
}

void RepairDefaults(DriverDevMode *dm, const DefaultSettings *d) {
  DEVMODEW &pub = dm->pub;
  DevModePrivate &p = dm->priv;
  if (pub.dmCopies < 1 || pub.dmCopies > 999) pub.dmCopies = 1;
  if ((p.halftoneSelectionWord & 0xFF) > 3) p.halftoneSelectionWord = WORD((p.halftoneSelectionWord & 0xFF00) | 1);
  int high = p.halftoneSelectionWord >> 8;
  if (p.halftoneSelectionWord > 1535 && high != 0xFD && high != 0xFE && high != 0xFF)
    p.halftoneSelectionWord = WORD(0xFD00 | (p.halftoneSelectionWord & 0xFF));
  if (p.darkness < -50 || p.darkness > 50) p.darkness = 0;
  if (p.contrast < -50 || p.contrast > 50) p.contrast = 0;
  if (p.rasterSetting < 0 || p.rasterSetting > 5) p.rasterSetting = 1;
  if (p.zoomChoice < -1 || p.zoomChoice > 6) p.zoomChoice = -1;
  if (p.zoomChoice == -1) pub.dmScale = d->UDdmScale;
  else if (p.zoomChoice != 6) pub.dmScale = kZoomTable[p.zoomChoice];
  if (pub.dmScale < 1 || pub.dmScale > 400) {
    // A scale of the data files outside 1-400 would stay out of range.
    pub.dmScale = d->UDdmScale >= 1 && d->UDdmScale <= 400 ? d->UDdmScale : 100;
    p.zoomChoice = 0;
  }
  if (p.value226 < 0 || p.value226 > 4) p.value226 = p.value246 = 1;
  if (p.rasterDensity < 0 || p.rasterDensity > 4) p.rasterDensity = 2;
  p.mediaTypeCode = SHORT(p.mediaTypeCode & 0xFF);
  if (p.flag240 != 0 && p.flag240 != 1) p.flag240 = 0;
  if (p.value574 < 0 || p.value574 > 3) p.value574 = 0;
  if (p.tonerSave < 0 || p.tonerSave > 2) p.tonerSave = 0;
  p.imageOffsetX = d->UDOffsetX;
  p.imageOffsetY = d->UDOffsetY;
  if (p.value214 < 0 || p.value214 > 2) p.value214 = 2;
  p.colourPrintingRequested &= 3;
  p.zero208 = 0;
  p.one228 = 1;
  if ((p.value242 & 0xFF) > 3) p.value242 = WORD((p.value242 & 0xFF01) | 1);
  if (p.value242 < 256 || p.value242 > 511) p.value242 &= 0xFF;
}

} // namespace

void StoreDerivedColourMode(DefaultSettings *d, SHORT c) { std::memcpy(d->pad416, &c, sizeof c); }

SHORT DerivedColourMode(const DefaultSettings *d) {
  SHORT c;
  std::memcpy(&c, d->pad416, sizeof c);
  return c;
}

void DeriveColourMode(int t, bool shortMenu, SHORT *c, SHORT *tabMode) {
  *c = 0;
  *tabMode = 0;
  if (shortMenu) {
    if (t == 1) *c = 1, *tabMode = 1;
    else if (t == 2) *c = 1;
    else if (t == 3) *c = 2;
  } else {
    if (t == 1) *c = 1, *tabMode = 1;
    else if (t == 2) *c = 1, *tabMode = 2;
    else if (t == 3) *c = 1;
    else if (t == 4) *c = 2;
  }
}

DWORD BookletFlagsOf(const DefaultSettings *d) {
  return DWORD(Bit(d->UDRightToLeft, 1) | Bit(d->UD2UP, 5) | Bit(d->UDSyncOrderBooklet, 6) |
               Bit(d->UDReverseBooklet, 7));
}

DWORD PosterFlagsOf(const DefaultSettings *d) {
  return DWORD(Bit(d->UDDirectionAuto, 0) | Bit(d->UDDirectionPort, 1) | Bit(d->UDRegistMarks, 2) |
               Bit(d->UDOverlap, 3));
}

WORD DetailFlagsOf(const DefaultSettings *d) {
  return WORD(Bit(d->UDfDriverExpand, 0) | Bit(d->UDAdjLine, 3) | Bit(d->UDAP_Collate, 4) |
              Bit(d->UDMaintenanceCycle, 5) | Bit(d->UDJobSpool, 6) | Bit(d->UDTIFF, 7) | Bit(d->UDSpoolEMF, 15));
}

DWORD NupPageOrderOf(const DefaultSettings *d) {
  static const DWORD kPortraitOrder[4] = {1, 2, 4, 8};
  DWORD order = 0;
  if (d->UDmultiPort >= 0 && d->UDmultiPort <= 3) order = kPortraitOrder[d->UDmultiPort];
  if (d->UDmultiLand >= 0 && d->UDmultiLand <= 3) order += 0x10000u << d->UDmultiLand;
  return order;
}

int GetModelDefaultSourceId(const ModelRecord *m) {
  if (m->defaultSource < 0) return GetPaperTypeIdAt(m, -1);
  return GetSourceIdAt(m, m->defaultSource);
}

int FillDefaultDevMode(DriverDevMode *dm, ModelRecord *m, LPCWSTR printerName, LPCWSTR modelName) {
  DEVMODEW &pub = dm->pub;
  DevModePrivate &p = dm->priv;
  std::memset(dm, 0, sizeof *dm);
  CopyText(p.modelName, 32, modelName ? modelName : TEXT(""));
  CopyText(pub.dmDeviceName, CCHDEVICENAME, printerName ? printerName : TEXT(""));
  pub.dmSpecVersion = kDevModeSpecVersion;
  pub.dmDriverVersion = kDevModeDriverVersion;
  pub.dmSize = kDevModePublicSize;
  pub.dmDriverExtra = kDevModePrivateSize;
  if (!m) return 1;
  pub.dmPrintQuality = SHORT(GetModelDefaultResolution(m));
  pub.dmPaperSize = SHORT(GetPaperIdOfRow(m, m->paper.defaultIndex));
  p.fitToPaperOutput = pub.dmPaperSize;

  DefaultSettings *d = FindModelDefaults(p.modelName);
  DefaultSettings builtIn;
  if (!d) {
    builtIn = BuiltInDefaults();
    d = &builtIn;
  }
  const DWORD flags = m->flags;
  CopyFromDefaults(dm, d);
  CopyOptionBlocks(p, d);
  p.mediaTypeCode = SHORT(GetMediaTypeCodeAt(m, m->defaultMediaType));
  pub.dmDefaultSource = SHORT(GetModelDefaultSourceId(m));

  SHORT c = 0;
  DeriveColourMode(d->UDColorTabPosition, (flags & kFlagShortMenu) != 0, &c, &p.colourTabMode);
  StoreDerivedColourMode(d, c);

  if (d->UDfColor == 1) {
    p.colourPrintingRequested = 1;
    pub.dmColor = c == 2 ? 1 : 2;
  } else {
    p.colourPrintingRequested = 0;
    pub.dmColor = 1;
  }

  p.pageLayoutMode = d->UDdwFinishingMode;
  if (p.pageLayoutMode == 1 && !((flags & kFlagDuplex) && d->UDDuplex)) p.pageLayoutMode = 0;
  if (flags & kFlagDuplex) {
    pub.dmDuplex = d->UDdmDuplex;
    p.bindingEdgeWordBooklets = d->UDBandArea_BookLet;
  }
  bool booklet = p.pageLayoutMode == 1;
  p.bindingEdgeUse = booklet ? p.bindingEdgeWordBooklets : p.bindingEdgeWordNup;
  p.bindingWidthUse = booklet ? p.bindingWidthBooklets : p.bindingWidthNupNormal;

  p.nupPageOrder = NupPageOrderOf(d);

  int paper = pub.dmPaperSize;
  p.longPaperFlags = (paper == 278 || (paper >= 617 && paper <= 655)) ? 1 : 0;

  if (flags & kFlagResidentFont) {
    p.outputMode = 0;
    p.outputModeChoiceModel = 2;
    if (flags & kFlagMonochrome) {
      c = 2;
      StoreDerivedColourMode(d, c);
    }
    p.colourPrintingOn = c != 2 ? 1 : 0;
  } else {
    p.outputMode = 1;
    p.outputModeChoiceModel = 1;
  }
  p.monochromeKind = c != 0 ? 1 : 0;

  pub.dmTTOption = d->UDOUTorBIT ? DMTT_DOWNLOAD : DMTT_DOWNLOAD_OUTLINE;
  p.truetypeFontSubstitutionActive = (flags & kFlagFontSubstitution) ? 1 : 0;

  int b = d->UDBlackFinish;
  p.trueBlackFlag = b == 2 ? 0 : 1;
  p.blackGenerationMode = SHORT(b == 2 ? 3 : b == 1 ? 0 : 1);
  if (flags & kFlagMKK) {
    p.blackFinishFlagWord = WORD(b == 2 ? 4 : b == 1 ? 2 : 1);
    p.blackFinishFlagWord |= WORD(Bit(d->UDAlMatte, 5) | Bit(d->UDPopBlkGen, 12));
  }
  p.blackFinishFlagWord |= Bit(d->UDRop_MultiColor, 8);
  ResolveBlackFinish(&p);

  p.installedOptions = WORD(Bit(d->UDFinisher, 0) | Bit(d->UDHdd, 1) | Bit(d->UDCriptJobOnly, 2) | Bit(d->UDDuplex, 3));
  if ((GetVersion() & 0xFF) > 5) p.installedOptions &= WORD(~4u);

  p.printTimePrompt = d->UDdwJobTypeOption ? 3 : 2;
  p.paperCheckFlags = WORD(Bit(d->UDsizechk, 0) | ((flags & kFlagA3Printer) ? Bit(d->UDLongEdge, 1) : 0));
  FillLongPaper(p, d);

  pub.dmFields = 0x40F03;
  if (p.installedOptions & 8) pub.dmFields |= DM_DUPLEX;
  if (d->UDScaleField) pub.dmFields |= DM_SCALE;
  else pub.dmFields &= ~DWORD(DM_SCALE);

  if (pub.dmOrientation != 1 && pub.dmOrientation != 2) pub.dmOrientation = 1;

  int q = pub.dmPrintQuality;
  if (q < 0) {
    if (q < -4) pub.dmPrintQuality = SHORT(GetModelDefaultResolution(m));
    p.printQualityShown = pub.dmPrintQuality;
  } else if (q > 0) {
    if (q < 300 || q > 1200) pub.dmPrintQuality = SHORT(GetModelDefaultResolution(m));
    p.printQualityShown = d->UDUiQuality;
  }
  int resolved = pub.dmPrintQuality;
  int dpi = ResolveResolution(m, &resolved);
  p.memoryFigurePage = ((flags & kFlagResidentFont) ? 3316 : 3496) - (dpi == 300 ? 160 : dpi == 600 ? 320 : 480);

  FillPaper(dm, m);
  int source = pub.dmDefaultSource;
  if (FindSourceRow(m, source) < 0 && FindPaperTypeRow(m, source) < 0) pub.dmDefaultSource = SHORT(GetModelDefaultSourceId(m));

  RepairDefaults(dm, d);
  p.zero248 = 0;
  p.jobPageCount = 0;
  if (p.manualDuplex != 0 && p.manualDuplex != 1) p.manualDuplex = 0;
  p.outputBinCopy = p.outputBin;
  return 1;
}

int BuildDefaultDevMode(DriverDevMode *dm, LPCWSTR printerName, HANDLE printer) {
  DWORD needed = 0;
  GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
  if (needed < sizeof(DRIVER_INFO_2W)) return 0;
  BYTE *buffer = static_cast<BYTE *>(GlobalAlloc(GPTR, needed));
  if (!buffer) return 0;
  WCHAR model[kModelNameChars + 1] = {};
  bool ok = GetPrinterDriverW(printer, nullptr, 2, buffer, needed, &needed) != FALSE;
  const DRIVER_INFO_2W *info = reinterpret_cast<const DRIVER_INFO_2W *>(buffer);
  if (ok && info->pName) CopyText(model, kModelNameChars + 1, info->pName);
  GlobalFree(buffer);
  if (!ok || !model[0]) return 0;
  SHORT stamps[6] = {};
  // Without the model's entry the default would be almost empty.
  if (LoadModelData(model, stamps, FALSE) < 0) return 0;
  int result = FillDefaultDevMode(dm, GetModelRecord(model), printerName, model);
  DevModePrivate &p = dm->priv;
  p.verInitData2 = stamps[0];
  p.verInitData3 = stamps[1];
  p.verDefaultFile = stamps[2];
  p.verCustomFile = stamps[3];
  p.stampZero1 = p.stampZero2 = 0;
  return result;
}

int ReadDatSection(int keyNumber, LPCWSTR model, LPWSTR out, LPWSTR path, int pathCch) {
  struct DatKey {
    int number;
    LPCWSTR name;
  };
  static const DatKey kKeys[] = {
      {1, TEXT("VersionINFFile")},     {2, TEXT("CommonVerInfDLL")},   {11, TEXT("StringResDLL")},
      {12, TEXT("DialogResDLL")},      {51, TEXT("Help File")},        {52, TEXT("VZSPOOL.DLL")},
      {53, TEXT("VZPRINT.INI")},       {70, TEXT("UserDefineInfo")},   {71, TEXT("UserDefPaperInfo")},
      {72, TEXT("WatermarkInfo")},     {73, TEXT("WatermarkDir")},     {74, TEXT("MediatypeInfo")},
      {75, TEXT("CustomPrinterInfo")}, {90, TEXT("UsermodeDriverName")}, {101, TEXT("OptionInf_Tray")},
      {110, TEXT("OptionInf_Duplex")}, {111, TEXT("OptionInf_HD")},    {112, TEXT("OptionInf_Finisher")},
      {120, TEXT("OptionInf_RAM")},    {121, TEXT("OptionInf_Flash")}};
  constexpr int kOutChars = 41;
  if (out) out[0] = 0;
  if (!out || !path || pathCch <= 0) return 0;
  LPCWSTR key = nullptr;
  for (const DatKey &k : kKeys)
    if (k.number == keyNumber) key = k.name;
  if (!key) return 0;
  int cut = 0;
  for (int i = 0; i < pathCch && path[i]; ++i)
    if (path[i] == '\\') cut = i + 1;
  if (cut + 9 > pathCch) return 0;
  lstrcpyW(path + cut, TEXT("QXPT.DAT"));
  int len = 0;
  if (model && *model) len = int(GetPrivateProfileStringW(model, key, TEXT(""), out, kOutChars, path));
  if (len == 0) len = int(GetPrivateProfileStringW(TEXT("General"), key, TEXT(""), out, kOutChars, path));
  return len;
}

} // namespace qxpt

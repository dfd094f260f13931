// Saved driver settings: the per-user index in QXPT.INI (numDefine, Entry
// and one FILE<n> name per item), the set files, the snapshot of the
// working record into the model's saved-set area and the comparison of the
// working record with the selected item.
#include <algorithm>
#include <cstring>
#include <string>
#include "datafile.h"
#include "devmode.h"
#include "lang_modules.h"
#include "model_record_queries.h"
#include "restore_defaults.h"
#include "setting_sets.h"

namespace qxpt {
namespace {

using WString = std::basic_string<WCHAR>;

// A section name that doesn't fit in kSectionChars is refused by GetSettingSetSection instead of
// being cut. kEntryChars bounds each value ReadKey returns; a full Entry, "1,2," up to "16,",
// takes 39 characters, so it fits well. kNameChars counts the terminating null as well.
constexpr int kSectionChars = 192;
constexpr int kEntryChars = 128;
constexpr int kNameChars = 32;

// Exact, case-sensitive comparison. The loop stops at the first difference or at the end of a, so
// the final test is true just when both strings end together: "ab" against "abc" stops at the null
// of a, compares it with 'c' and gives false. Neither pointer may be null.
bool SameText(LPCWSTR a, LPCWSTR b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

// A missing key and an empty value both come back as an empty string, so callers can't tell them
// apart. FillSettingSetCombo relies on this to recognise a section that was not set up yet.
WString ReadKey(LPCWSTR section, LPCWSTR key) {
  WCHAR value[kEntryChars];
  GetPrivateProfileStringW(section, key, TEXT(""), value, kEntryChars, g_iniPath);
  return value;
}

// Deletes the key and writes it again.
void RewriteKey(LPCWSTR section, LPCWSTR key, LPCWSTR value) {
  // A null value makes the profile API delete the key. Between the two calls the key is absent,
  // and neither result is checked, so a failed write leaves the caller uninformed.
  WritePrivateProfileStringW(section, key, nullptr, g_iniPath);
  WritePrivateProfileStringW(section, key, value, g_iniPath);
}

// The buffer holds the longest possible result: 4 letters, up to 11 characters for an int with its
// sign, and the terminating null make exactly 16.
WString FileKey(int n) {
  WCHAR key[16];
  wsprintfW(key, TEXT("FILE%d"), n);
  return key;
}

// The item numbers of Entry in list order (at most 16).
int ReadEntry(LPCWSTR section, int *numbers) {
  // Reads "1,2,5," as 1, 2, 5: after the last comma no digit follows, which ends the loop. The
  // array must have room for kMaxSettingItems numbers. Values are neither sorted nor checked for
  // duplicates or range; a missing Entry gives a count of 0.
  WString entry = ReadKey(section, TEXT("Entry"));
  int count = 0;
  LPCWSTR p = entry.c_str();
  while (count < kMaxSettingItems) {
    WORD n = 0;
    int digits = ParseUIntItem(p, &n);
    if (digits == 0) break;
    numbers[count++] = n;
    p += digits;
    // A character other than a comma after a number ends the list, so the numbers read up to there
    // are kept and the rest of the text is ignored.
    if (*p != ',') break;
    ++p;
  }
  return count;
}

bool InEntry(const int *numbers, int count, int n) {
  for (int i = 0; i < count; ++i)
    if (numbers[i] == n) return true;
  return false;
}

// The base name of the set files: the model's DefaultFile up to its first
// '.', without any folder part.
bool GetBaseName(const SheetState *sheet, LPWSTR out, int cch) {
  // "dir\ABC.DAT" becomes "ABC". The result names both the INI section and the set files, so a
  // change to how it is built would cut users off from the sets they have already saved.
  WCHAR file[kPathChars];
  if (ReadDriverDat(sheet->devModePrivate->modelName, TEXT("DefaultFile"), file, kPathChars, FALSE) == 0) return false;
  LPCWSTR name = file;
  // The pointer moves past each separator it meets, so it ends behind the last one.
  for (LPCWSTR c = file; *c; ++c)
    if (*c == '\\' || *c == '/' || *c == ':') name = c + 1;
  CopyText(out, cch, name);
  if (LPCWSTR dot = FindCharW(out, '.')) out[dot - out] = 0;
  // A file name that starts with a dot leaves nothing before it and counts as having no base name.
  return out[0] != 0;
}

// The number of the selected set: the first number of Entry whose FILE<n>
// equals the selected name; 0 when none, -1 when Entry is empty.
int FindSelectedSet(const SheetState *sheet) {
  // -1 also covers a section that can't be named. LoadSettingSetFile depends on the difference: at
  // -1 it leaves the saved-set area as it is, while 0 makes it fall back to the model's own
  // values. The fixed items are searched too, so 1 and 2 are possible results.
  WCHAR section[kSectionChars];
  if (!GetSettingSetSection(sheet, section, kSectionChars)) return -1;
  int numbers[kMaxSettingItems];
  int count = ReadEntry(section, numbers);
  if (count == 0) return -1;
  for (int i = 0; i < count; ++i)
    if (SameText(ReadKey(section, FileKey(numbers[i]).c_str()).c_str(), sheet->devModePrivate->displayNameChosenDriver))
      return numbers[i];
  return 0;
}

// Gives the saved-set area a complete starting state by copying both structs whole. Later steps
// overwrite single fields, and whatever they don't touch keeps the model's own value.
void CopyBase(ModelCacheEntry *entry) {
  entry->savedRecord = entry->record;
  entry->savedDefaults = entry->defaults;
}

// Checks the blocks of a whole file before anything is copied: every head
// and body inside the file.
bool BlocksInside(const BYTE *file, int size) {
  // The caller must pass at least 2 bytes, since the block count is read without a size check. For
  // a normal set file the offset runs 2, then 2 + 4 + 1984 = 1990, then 1990 + 4 + 2552 = 4546,
  // which equals the size and passes.
  SHORT count;
  std::memcpy(&count, file, 2);
  if (count < 0) return false;
  int offset = 2;
  for (int i = 0; i < count; ++i) {
    // The head has to fit before its length can be read; the body is tested afterwards with that
    // length. Negative lengths are refused because they would move the offset backwards.
    if (offset + 4 > size) return false;
    SHORT length;
    std::memcpy(&length, file + offset + 2, 2);
    if (length < 0 || offset + 4 + length > size) return false;
    offset += 4 + length;
  }
  return true;
}

// Has no bounds checks of its own, so BlocksInside must have accepted the same buffer first. A
// block longer than its struct is cut to it, a shorter one overlays just the front and leaves the
// rest of the entry as it was, and an unknown type is skipped.
void CopyBlocks(const BYTE *file, ModelCacheEntry *entry) {
  SHORT count;
  std::memcpy(&count, file, 2);
  int offset = 2;
  for (int i = 0; i < count; ++i) {
    SHORT type, length;
    std::memcpy(&type, file + offset, 2);
    std::memcpy(&length, file + offset + 2, 2);
    if (type == 1) std::memcpy(&entry->savedRecord, file + offset + 4, std::min<size_t>(size_t(length), sizeof(ModelRecord)));
    else if (type == 2)
      std::memcpy(&entry->savedDefaults, file + offset + 4, std::min<size_t>(size_t(length), sizeof(DefaultSettings)));
    // Advances by the stored length and not by the number of bytes copied, so the next head is
    // found even after a block that was cut or skipped.
    offset += 4 + length;
  }
}

// Turns one of four neighbouring flag bits into its index 0-3; the lowest set bit wins and -1
// means none is set. For 0x20001, first = 0x10000 gives 1 and first = 1 gives 0.
int BitIndex(DWORD value, DWORD first) {
  for (int i = 0; i < 4; ++i)
    if (value & (first << i)) return i;
  return -1;
}

// Yields exactly 0 or 1, which lets the comparison functions set it against On() whatever nonzero
// value a saved switch holds.
SHORT Bit(DWORD value, int bit) { return SHORT((value >> bit) & 1); }
// A key the restore takes as a switch (nonzero sets the bit).
SHORT On(int key) { return key ? 1 : 0; }

// The colour state of a record: 390 off, 387-389 by colour tab mode, 386.
SHORT ColourStateOf(const DriverDevMode *dm) {
  // Colour off is tested first, so it gives 390 whatever the other two fields hold. The tab mode
  // counts just for monochromeKind 1; with another kind the state is 386 even when the tab mode is
  // 1.
  const DevModePrivate &p = dm->priv;
  if (p.colourPrintingOn == 0) return 390;
  if (p.monochromeKind != 1) return 386;
  return p.colourTabMode == 1 ? 387 : p.colourTabMode == 2 ? 388 : p.colourTabMode == 0 ? 389 : 386;
}

// Stores table rows where the working record holds ids. The tables searched are those of s itself,
// so s must already be a full copy of the model's record; SnapshotSettingSet makes it with
// CopyBase beforehand.
void SnapshotPaper(const DriverDevMode *dm, ModelRecord *s, DefaultSettings *d) {
  const DevModePrivate &p = dm->priv;
  int paper = dm->pub.dmPaperSize;
  int row = FindPaperRow(s, paper);
  // -2 and -3 mark user-defined papers, which have no row number to store, so the paper id itself
  // is kept for them. Other results are stored as they come.
  s->paper.defaultIndex = row == -2 || row == -3 ? paper : row;
  int source = dm->pub.dmDefaultSource;
  // Sources from 512 up are paper types, not trays. Source 528, for example, stores -1 as the tray
  // row and its own row in defaultPaperType; source 257 stores a tray row and leaves
  // defaultPaperType at the model's value.
  if (source >= 512) {
    s->defaultSource = -1;
    s->defaultPaperType = FindPaperTypeRow(s, source);
  } else {
    s->defaultSource = FindSourceRow(s, source);
  }
  s->defaultMediaType = FindMediaTypeRow(s, p.mediaTypeCode);
  // This switch is kept in the flags of the saved record, not in the defaults struct, so it has to
  // be cleared explicitly when off: the flags copied from the model may have it set.
  if (p.truetypeFontSubstitutionActive) s->flags |= kFlagFontSubstitution;
  else s->flags &= ~DWORD(kFlagFontSubstitution);

  d->defaultPaperWidth = p.customPaperWidth;
  d->defaultPaperLength = p.customPaperLength;
  d->UDDispType = p.unitCustomSizesShown;
  d->UDfitpage = INT(p.fitToPaperFlags);
  d->defaultPaperId = p.fitToPaperOutput;
  d->UDCoverPrint = p.coverPagePrinting;
  d->coverBinId = p.binIdCoverPage;
  d->UDCoverPrintThick = p.coverPaperMediaType;
  // Decides whether paper takes part in the comparison: MatchesSelectedSettingSet skips
  // PaperDiffers for a saved set in which this is 0.
  d->UDDriverSetting_Pinfof = p.savedSetCarriesPaper;
  d->UDOrientation = dm->pub.dmOrientation;
  d->UDPortDirect = p.portraitDirectionFlag;
  // Stored inverted: a direction flag of 0 is saved as 1, and 1 as 0. PaperDiffers undoes this by
  // comparing with 1 - landscapeDirectionFlag, so both places must change together.
  d->UDLandDirect = p.landscapeDirectionFlag == 0 ? 1 : 0;
  d->UDLongEdge = Bit(p.paperCheckFlags, 1);
  d->UDsizechk = Bit(p.paperCheckFlags, 0);
  d->UDautotray = p.automaticTraySelection;
  d->reserved310 = p.interleaveTransparenciesWithSheets;
  d->reserved312 = p.sourceInterleafSheets;
  d->UDMPFisManual = p.multiPurposeTrayManual;
}

// Flag words are split into single 0/1 fields here, and LayoutDiffers and JobDiffers test the same
// bits. A bit number changed in one place has to be changed in the other, or an unchanged record
// is reported as different.
void SnapshotLayout(const DriverDevMode *dm, DefaultSettings *d) {
  const DevModePrivate &p = dm->priv;
  d->UDCopies = dm->pub.dmCopies;
  d->UDwJobType = p.jobType;
  d->UDfCollate = p.collateDriver;
  d->UDdmCollate = dm->pub.dmCollate;
  d->UDdwJobTypeOption = INT(p.printTimePrompt & 1);
  d->UDdwFinishingMode = p.pageLayoutMode;
  d->UDmultipage = p.nupChoice;
  // The page order is saved as an index, one for each half of the word: 0x20001 stores UDmultiLand
  // 1 and UDmultiPort 0. When a half has no bit set, the -1 is not written and the model's value
  // stays.
  if (int i = BitIndex(p.nupPageOrder, 0x10000); i >= 0) d->UDmultiLand = i;
  if (int i = BitIndex(p.nupPageOrder, 1); i >= 0) d->UDmultiPort = i;
  d->UDdwPageBorder = p.pageBorderKind;
  d->UDdwSignature = p.bookletSignature;
  d->UDRightToLeft = Bit(p.bookletNupFlags, 1);
  d->UD2UP = Bit(p.bookletNupFlags, 5);
  d->UDSyncOrderBooklet = Bit(p.bookletNupFlags, 6);
  d->UDReverseBooklet = Bit(p.bookletNupFlags, 7);
  d->UDEnlarge = p.posterEnlargement;
  d->UDRegistMarks = Bit(p.posterFlags, 2);
  d->UDOverlap = Bit(p.posterFlags, 3);
  d->UDDirectionPort = Bit(p.posterFlags, 1);
  d->UDDirectionAuto = Bit(p.posterFlags, 0);
  d->UDdwRegistColor = INT(p.registrationColour);
  d->UDOverlapWidth = p.overlapWidth;
  d->UDCstmX = p.customTilingColumns;
  d->UDCstmY = p.customTilingRows;
  d->UDdmScale = dm->pub.dmScale;
  d->UDBandArea_Nup = p.bindingEdgeWordNup;
  d->UDBandArea_BookLet = p.bindingEdgeWordBooklets;
  d->UDBandWidth_Nup = p.bindingWidthNupNormal;
  d->UDBandWidth_BookLet = p.bindingWidthBooklets;
  d->UDOutputBin = p.outputBin;
  d->reserved404 = INT(p.finishingWord);
  d->reserved408 = INT(p.noticeSuppression);
  d->UDColorProcessMode = p.colourProcessMode;
  d->UDdmDuplex = dm->pub.dmDuplex;
  d->UDfPunchUnit = p.punchUnit;
  d->UDfPosition = p.finishingPosition;
  d->UDfStaplePos = p.staplePosition;
}

// The colour state is worked out once and stored in two forms: as the derived colour mode and as
// the position in the colour list, whose numbering depends on shortMenu.
void SnapshotColour(const DriverDevMode *dm, bool shortMenu, DefaultSettings *d) {
  const DevModePrivate &p = dm->priv;
  SHORT state = ColourStateOf(dm);
  StoreDerivedColourMode(d, state);
  // The short list has no entry for 388, so the later states move up: 387, 389 and 390 give 1, 2
  // and 3, and 388 falls to 0. In the full list the position is state - 386, so 389 gives 3 there.
  if (shortMenu) d->UDColorTabPosition = BYTE(state == 387 ? 1 : state == 389 ? 2 : state == 390 ? 3 : 0);
  else d->UDColorTabPosition = BYTE(state >= 387 && state <= 390 ? state - 386 : 0);
  d->UDhalftone = p.halftone;
  d->UDcoloradjust = p.colourAdjustmentKind;
  d->UDcoloradjustOpt = p.colourAdjustmentOption;
  d->UDfOverPrint = SHORT(p.overprint);
  d->UDColorImageSmooth = p.colourImageSmoothing;
  // Recovers the finish from the two values that ResolveBlackFinishWith derives from it. Pairs
  // outside these three, such as a trueBlackFlag of 2, leave UDBlackFinish at the model's value.
  if (p.trueBlackFlag == 0 && p.blackGenerationMode == 3) d->UDBlackFinish = 2;
  else if (p.trueBlackFlag == 1 && p.blackGenerationMode == 0) d->UDBlackFinish = 1;
  else if (p.trueBlackFlag == 1 && p.blackGenerationMode == 1) d->UDBlackFinish = 0;
}

// The bits taken from detailFlags and blackFinishFlagWord are the ones DetailDiffers tests, so a
// new bit needs a line in both functions.
void SnapshotDetail(const DriverDevMode *dm, DefaultSettings *d) {
  const DevModePrivate &p = dm->priv;
  d->UDImageThinOut = p.imageThinOutPercentage;
  d->UDfDriverExpand = Bit(p.detailFlags, 0);
  d->UDAdjLine = Bit(p.detailFlags, 3);
  d->UDAP_Collate = Bit(p.detailFlags, 4);
  d->UDMaintenanceCycle = Bit(p.detailFlags, 5);
  d->UDJobSpool = Bit(p.detailFlags, 6);
  d->UDTIFF = Bit(p.detailFlags, 7);
  d->UDSpoolEMF = Bit(p.detailFlags, 15);
  d->UDRop_MultiColor = Bit(p.blackFinishFlagWord, 8);
  d->UDAlMatte = Bit(p.blackFinishFlagWord, 5);
  d->UDPopBlkGen = Bit(p.blackFinishFlagWord, 12);
  // Reduces the TrueType option to a switch: downloading as soft fonts gives 1, and the other
  // options give 0.
  d->UDOUTorBIT = dm->pub.dmTTOption == DMTT_DOWNLOAD ? 1 : 0;
  d->UDOffsetX = p.imageOffsetX;
  d->UDOffsetY = p.imageOffsetY;
  // Copied as raw bytes, because the target is a byte area and not a field of the source's type.
  // Its size sets how many bytes are read, starting at manualDuplex.
  std::memcpy(d->pad2542, &p.manualDuplex, sizeof d->pad2542);
  // The unsigned flag word is stored in a signed field; DetailDiffers casts it back to WORD before
  // comparing, so a set top bit doesn't produce a false difference.
  d->reserved450 = SHORT(p.watermarkFlagWord);
  std::memcpy(d->reservedText, p.watermarkName, sizeof d->reservedText);
  d->UDDocContents = p.documentContentsOption;
  d->UDEnvWarningDlg = p.environmentWarningDisplay;
  d->UDEnableEnv = p.environmentCheckEnabled;
  d->reserved612 = p.overlayMode;
}

// Mostly plain copies, which OthersDiffer compares field by field. The colour matching choices and
// the trapping value are saved here but take no part in that comparison.
void SnapshotLevels(const DriverDevMode *dm, DefaultSettings *d) {
  const DevModePrivate &p = dm->priv;
  d->UDTonerSave = p.tonerSave;
  d->UDColorDarkness = p.colourDarkness;
  d->UDColorContrast = p.colourContrast;
  d->UDDarkness = p.darkness;
  d->UDContrast = p.contrast;
  d->UDPrintQuality = dm->pub.dmPrintQuality;
  d->UDDepth = INT(dm->pub.dmBitsPerPel);
  d->compressionHigh = p.secondCompressionValue;
  d->UDUiQuality = p.printQualityShown;
  d->UDCMYDensity = p.cmyDensity;
  d->UDAPQuality = p.printerChosenQuality;
  d->UDSuperColor = p.superColourSetting;
  d->UDColorDensity = p.colourDensity;
  d->UDbDisableFontAlias = p.fontAliasingDisabled;
  d->UDPatternSize = p.patternSize;
  d->UDPaperCut = p.longPaperCut;
  d->longPaperWidth = p.longPaperWidth;
  d->longPaperLength = p.longPaperLength;
  d->UDSLP_PrtMode = p.longPaperPrintMode;
  d->UDSLP_AdjMode = p.longPaperAdjustmentMode;
  d->UDSLP_Start = p.longPaperStartPosition;
  d->UDSLP_Cut = p.longPaperCutLength;
  d->UDSLP_Margin = p.longPaperMargin;
  d->UDSLP_CutFly = p.cutOnFly;
  // Pairs the seven colour matching choices with their separate fields by position. The order of
  // this table is the mapping, so reordering it would put choices into the wrong fields.
  BYTE *gpro[7] = {&d->UDGProColorMode,  &d->UDGProInRGBProf, &d->UDGProInCMYKProf, &d->UDGProOutProfile,
                   &d->UDGProRndrIntent, &d->UDGProPrecision, &d->UDGProBlackMode};
  for (int i = 0; i < 7; ++i) *gpro[i] = p.colourMatchingChoices[i];
  d->UDGProTxeGraBlack = p.colourMatchingBlackText;
  d->UDValCode = p.valueCodeOn;
  d->UDValCode_del = p.valueCodeDelete;
  d->UDValCode_custom1 = p.valueCodeCustom[0];
  d->UDValCode_custom2 = p.valueCodeCustom[1];
  d->UDValCode_custom3 = p.valueCodeCustom[2];
  d->UDValCode_density = p.valueCodeDensity;
  d->UDValCode_regions = p.valueCodeRegions;
  d->UDValCode_off_lev = p.valueCodeOffLevel;
  d->UDValCode_Lite = p.valueCodeLiteDialog;
  d->UDValCode_Access = p.valueCodeAccess;
  d->UDValCode_Type = p.valueCodeDialogType;
  d->UDUA_UseWinLogin = p.useWindowsLogonName;
  d->UDUA_Guest = p.authenticateGuest;
  d->UDUA_SaveUserInfo = p.keepUserInformation;
  d->UDNTrapp = p.trapping;
}

// ---- comparison ----

bool JobDiffers(const DriverDevMode *dm, const DefaultSettings *d) {
  // Compares the job fields that SnapshotLayout and SnapshotLevels store. Just bit 0 of
  // printTimePrompt counts; its other bits can change without making the set look modified.
  const DevModePrivate &p = dm->priv;
  return INT(p.printTimePrompt & 1) != On(d->UDdwJobTypeOption) || INT(dm->pub.dmBitsPerPel) != d->UDDepth ||
         dm->pub.dmCollate != d->UDdmCollate || p.collateDriver != d->UDfCollate || p.jobType != d->UDwJobType ||
         dm->pub.dmPrintQuality != d->UDPrintQuality || dm->pub.dmCopies != d->UDCopies ||
         p.printQualityShown != d->UDUiQuality;
}

bool LayoutDiffers(const DriverDevMode *dm, const DefaultSettings *d) {
  const DevModePrivate &p = dm->priv;
  // What the set asks for is first reduced to what this printer can do. Without the duplex unit
  // (option bit 3), a saved layout 1 is expected as 0 and duplex as 1, single-sided, so a set made
  // with the unit installed still matches after it is removed.
  bool duplexUnit = (p.installedOptions & 8) != 0;
  int layout = d->UDdwFinishingMode == 1 && !duplexUnit ? 0 : d->UDdwFinishingMode;
  int duplex = duplexUnit ? d->UDdmDuplex : 1;
  return p.pageLayoutMode != layout || Bit(p.bookletNupFlags, 1) != On(d->UDRightToLeft) ||
         Bit(p.bookletNupFlags, 5) != On(d->UD2UP) || Bit(p.bookletNupFlags, 6) != On(d->UDSyncOrderBooklet) ||
         Bit(p.bookletNupFlags, 7) != On(d->UDReverseBooklet) || p.bindingWidthNupNormal != d->UDBandWidth_Nup ||
         p.bindingWidthBooklets != d->UDBandWidth_BookLet || p.bindingEdgeWordBooklets != d->UDBandArea_BookLet ||
         p.bindingEdgeWordNup != d->UDBandArea_Nup || dm->pub.dmScale != d->UDdmScale ||
         p.overlapWidth != d->UDOverlapWidth || p.posterEnlargement != d->UDEnlarge ||
         Bit(p.posterFlags, 0) != On(d->UDDirectionAuto) || Bit(p.posterFlags, 1) != On(d->UDDirectionPort) ||
         Bit(p.posterFlags, 2) != On(d->UDRegistMarks) || Bit(p.posterFlags, 3) != On(d->UDOverlap) ||
         p.colourProcessMode != d->UDColorProcessMode || INT(p.registrationColour) != d->UDdwRegistColor ||
         p.customTilingRows != d->UDCstmY || p.customTilingColumns != d->UDCstmX ||
         p.bookletSignature != d->UDdwSignature || p.nupChoice != d->UDmultipage ||
         p.pageBorderKind != d->UDdwPageBorder || BitIndex(p.nupPageOrder, 1) != d->UDmultiPort ||
         BitIndex(p.nupPageOrder, 0x10000) != d->UDmultiLand || dm->pub.dmDuplex != duplex;
}

bool DetailDiffers(const DriverDevMode *dm, const DefaultSettings *d) {
  const DevModePrivate &p = dm->priv;
  // The watermark name is compared over its whole buffer, so characters behind the terminating
  // null count as well.
  return Bit(p.detailFlags, 0) != On(d->UDfDriverExpand) || Bit(p.detailFlags, 3) != On(d->UDAdjLine) ||
         Bit(p.detailFlags, 4) != On(d->UDAP_Collate) || Bit(p.detailFlags, 5) != On(d->UDMaintenanceCycle) ||
         Bit(p.detailFlags, 6) != On(d->UDJobSpool) || Bit(p.detailFlags, 7) != On(d->UDTIFF) ||
         Bit(p.detailFlags, 15) != On(d->UDSpoolEMF) || Bit(p.blackFinishFlagWord, 5) != On(d->UDAlMatte) ||
         Bit(p.blackFinishFlagWord, 8) != On(d->UDRop_MultiColor) || Bit(p.blackFinishFlagWord, 12) != On(d->UDPopBlkGen) ||
         p.colourAdjustmentKind != d->UDcoloradjust || p.colourAdjustmentOption != d->UDcoloradjustOpt ||
         p.imageOffsetY != d->UDOffsetY || p.imageOffsetX != d->UDOffsetX || p.overprint != WORD(On(d->UDfOverPrint)) ||
         p.imageThinOutPercentage != d->UDImageThinOut || p.halftone != d->UDhalftone ||
         p.watermarkFlagWord != WORD(d->reserved450) ||
         std::memcmp(p.watermarkName, d->reservedText, sizeof p.watermarkName) != 0;
}

bool OthersDiffer(const DriverDevMode *dm, const DefaultSettings *d) {
  const DevModePrivate &p = dm->priv;
  // Direct comparisons with no conversion: these values are stored unchanged by SnapshotLevels,
  // with overlayMode coming from SnapshotDetail.
  return p.overlayMode != d->reserved612 || p.cutOnFly != d->UDSLP_CutFly ||
         p.keepUserInformation != d->UDUA_SaveUserInfo || p.authenticateGuest != d->UDUA_Guest ||
         p.useWindowsLogonName != d->UDUA_UseWinLogin || p.patternSize != d->UDPatternSize ||
         p.valueCodeRegions != d->UDValCode_regions || p.valueCodeOffLevel != d->UDValCode_off_lev ||
         p.fontAliasingDisabled != d->UDbDisableFontAlias || p.colourDensity != d->UDColorDensity ||
         p.superColourSetting != d->UDSuperColor || p.valueCodeDialogType != d->UDValCode_Type ||
         p.valueCodeAccess != d->UDValCode_Access || p.valueCodeLiteDialog != d->UDValCode_Lite ||
         p.printerChosenQuality != d->UDAPQuality || p.valueCodeOn != d->UDValCode ||
         p.valueCodeDelete != d->UDValCode_del || p.valueCodeCustom[0] != d->UDValCode_custom1 ||
         p.valueCodeCustom[1] != d->UDValCode_custom2 || p.valueCodeCustom[2] != d->UDValCode_custom3 ||
         p.valueCodeDensity != d->UDValCode_density || p.longPaperMargin != d->UDSLP_Margin ||
         p.longPaperCutLength != d->UDSLP_Cut || p.longPaperStartPosition != d->UDSLP_Start ||
         p.longPaperAdjustmentMode != d->UDSLP_AdjMode || p.longPaperPrintMode != d->UDSLP_PrtMode ||
         p.longPaperLength != d->longPaperLength || p.longPaperWidth != d->longPaperWidth ||
         p.longPaperCut != d->UDPaperCut || p.cmyDensity != d->UDCMYDensity ||
         p.secondCompressionValue != d->compressionHigh || p.colourDarkness != d->UDColorDarkness ||
         p.colourContrast != d->UDColorContrast || p.tonerSave != d->UDTonerSave || p.contrast != d->UDContrast ||
         p.darkness != d->UDDarkness;
}

bool BlackFinishDiffers(const DriverDevMode *dm, const DefaultSettings *d, DWORD flags) {
  const DevModePrivate &p = dm->priv;
  // Only MKK models keep the black finish in the low bits of +842; on the
  // others they stay 0 whatever is restored.
  int low = p.blackFinishFlagWord & 0xF;
  // Puts in the low bits the finish would have, 2 for finish 1, 4 for finish 2 and otherwise 1, so
  // the test of low below can't fail on these models and the two derived fields decide.
  if (!(flags & kFlagMKK)) low = d->UDBlackFinish == 1 ? 2 : d->UDBlackFinish == 2 ? 4 : 1;
  // Bit 0x20 makes ResolveBlackFinishWith clear trueBlackFlag, so finishes 0 and 1 expect the flag
  // to be 1 just when that bit is off. Finish 2 expects 0 either way.
  bool trueBlackExpected = !(p.blackFinishFlagWord & 0x20);
  switch (d->UDBlackFinish) {
  case 1: return low != 2 || p.blackGenerationMode != 0 || (p.trueBlackFlag == 1) != trueBlackExpected;
  case 2: return p.trueBlackFlag != 0 || low != 4 || p.blackGenerationMode != 3;
  default: return low != 1 || p.blackGenerationMode != 1 || (p.trueBlackFlag == 1) != trueBlackExpected;
  }
}

bool ColourDiffers(const DriverDevMode *dm, const DefaultSettings *d, DWORD flags) {
  const DevModePrivate &p = dm->priv;
  // A monochrome model has one acceptable state, so the saved colour mode is not consulted at all.
  if (flags & kFlagMonochrome) return !(p.monochromeKind == 1 && p.colourPrintingOn == 0 && dm->pub.dmColor == 1);
  int expected = DerivedColourMode(d);
  // Besides 386-390, the mode may come as a short code: 0 for 386, 2 for 390 and 1 for colour with
  // a tab mode. Code 1 names no tab mode, so the working record's own is taken and can't cause a
  // difference by itself. Any other value reaches the default case and counts as different.
  if (expected < 386 || expected > 390) {
    if (expected == 0) expected = 386;
    else if (expected == 2) expected = 390;
    else if (expected == 1)
      expected = p.colourTabMode == 1 ? 387 : p.colourTabMode == 2 ? 388 : p.colourTabMode == 0 ? 389 : 386;
  }
  // Colour needs the driver's own switch and the public dmColor (2 is colour, 1 monochrome) to
  // agree; a record in which they disagree matches none of the states.
  bool colourOn = p.colourPrintingOn == 1 && dm->pub.dmColor == 2;
  switch (expected) {
  case 387: return !(p.colourTabMode == 1 && p.monochromeKind == 1 && colourOn);
  case 388: return !(p.colourTabMode == 2 && p.monochromeKind == 1 && colourOn);
  case 389: return !(p.colourTabMode == 0 && p.monochromeKind == 1 && colourOn);
  case 390: return !(p.monochromeKind == 1 && p.colourPrintingOn == 0 && dm->pub.dmColor == 1);
  case 386: return !(p.monochromeKind == 0 && colourOn);
  default: return true;
  }
}

bool PaperDiffers(const DriverDevMode *dm, const ModelRecord *s, const DefaultSettings *d, DWORD flags) {
  const DevModePrivate &p = dm->priv;
  int paper = dm->pub.dmPaperSize;
  // The saved record holds a row or a user paper id, so DefaultPaperOf turns it back into a paper
  // id before comparing.
  if (paper != DefaultPaperOf(s)) return true;
  // For the custom papers the id alone doesn't fix the size, so width and length must match too.
  // For other papers a different size in the record is ignored.
  if ((paper == 256 || paper == 263 || paper == 264) &&
      (dm->pub.dmPaperWidth != d->defaultPaperWidth || dm->pub.dmPaperLength != d->defaultPaperLength))
    return true;
  if ((flags & kFlagA3Printer) && Bit(p.paperCheckFlags, 1) != On(d->UDLongEdge)) return true;
  // The media type is saved as a row, so it is turned back into a code before comparing. The
  // source also goes through a lookup, since it may be stored as a tray row or as a paper type
  // row.
  return p.unitCustomSizesShown != d->UDDispType || Bit(p.paperCheckFlags, 0) != On(d->UDsizechk) ||
         p.mediaTypeCode != GetMediaTypeCodeAt(s, s->defaultMediaType) ||
         d->UDLandDirect != 1 - p.landscapeDirectionFlag || INT(p.noticeSuppression) != d->reserved408 ||
         p.multiPurposeTrayManual != d->UDMPFisManual || INT(p.finishingWord) != d->reserved404 ||
         p.sourceInterleafSheets != d->reserved312 || p.interleaveTransparenciesWithSheets != d->reserved310 ||
         p.coverPaperMediaType != d->UDCoverPrintThick || p.coverPagePrinting != d->UDCoverPrint ||
         p.portraitDirectionFlag != On(d->UDPortDirect) || p.outputBin != d->UDOutputBin ||
         p.automaticTraySelection != On(d->UDautotray) || dm->pub.dmOrientation != d->UDOrientation ||
         INT(p.fitToPaperFlags & 1) != On(d->UDfitpage) || p.fitToPaperOutput != d->defaultPaperId ||
         dm->pub.dmDefaultSource != GetModelDefaultSourceId(s);
}

} // namespace

// Null text is accepted and gives null. The loop stops at the terminating null without testing it,
// so a search for 0 finds nothing.
LPCWSTR FindCharW(LPCWSTR text, WCHAR ch) {
  if (!text) return nullptr;
  for (; *text; ++text)
    if (*text == ch) return text;
  return nullptr;
}

// The index counts WCHARs, not bytes; null text gives -1 as well.
int IndexOfCharW(LPCWSTR text, WCHAR ch) {
  LPCWSTR at = FindCharW(text, ch);
  return at ? int(at - text) : -1;
}

// For base name "ABC" and user "jo" the section is "ABC, Driver Setting File, jo". Models that
// share a DefaultFile base name therefore share one list.
bool GetSettingSetSection(const SheetState *sheet, LPWSTR out, int cch) {
  WCHAR base[kPathChars];
  if (!GetBaseName(sheet, base, kPathChars)) return false;
  WCHAR user[257] = {};
  // 257 is the longest logon name of 256 characters plus its null. If the call fails, the name is
  // left empty and the section ends in ", ", which still works as a key.
  DWORD size = 257;
  if (!GetUserNameW(user, &size)) user[0] = 0;
  WString section = WString(base) + TEXT(", Driver Setting File") + TEXT(", ") + user;
  // Refused rather than cut, because two long user names could otherwise end up in the same
  // section. The test leaves room for the terminating null.
  if (int(section.size()) >= cch) return false;
  CopyText(out, cch, section.c_str());
  return true;
}

bool GetSettingSetFilePath(const SheetState *sheet, int number, LPWSTR out, int cch) {
  WCHAR base[kPathChars];
  if (!GetBaseName(sheet, base, kPathChars)) return false;
  WCHAR folder[MAX_PATH] = {};
  // The low byte of GetVersion is the major version. From 6 (Windows Vista) on, the files go to a
  // QXPT folder under the application data; before that they lie directly in the profile folder.
  bool newer = (GetVersion() & 0xFF) > 5;
  if (FAILED(SHGetFolderPathW(nullptr, newer ? CSIDL_APPDATA : CSIDL_PROFILE, nullptr, 0, folder))) return false;
  WString path = folder;
  if (newer) {
    path += TEXT("\\QXPT");
    // The result of creating the folder is not checked here; a failure shows up later, when the
    // set file can't be opened.
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) CreateDirectoryW(path.c_str(), nullptr);
  }
  // The 16 extra characters cover the backslash, ".B", a number of up to 11 characters and the
  // null, so the longest base name still fits. Set 3 of "ABC" becomes "\ABC.B3".
  WCHAR name[kPathChars + 16];
  wsprintfW(name, TEXT("\\%s.B%d"), base, number);
  path += name;
  if (int(path.size()) >= cch) return false;
  CopyText(out, cch, path.c_str());
  return true;
}

void FillSettingSetCombo(HWND page, SheetState *sheet) {
  DevModePrivate *p = sheet->devModePrivate;
  WCHAR section[kSectionChars];
  if (!GetSettingSetSection(sheet, section, kSectionChars)) return;
  WCHAR defaultsName[kNameChars] = {}, currentName[kNameChars] = {};
  LoadLangString(sheet->stringModule, kIdsDefaultsItem, defaultsName, kNameChars);
  LoadLangString(sheet->stringModule, kIdsCurrentItem, currentName, kNameChars);
  // An empty numDefine means this user has no list yet. That key is written last, so a setup that
  // was cut short is done again the next time.
  if (ReadKey(section, TEXT("numDefine")).empty()) {
    WritePrivateProfileStringW(section, TEXT("FILE1"), defaultsName, g_iniPath);
    WritePrivateProfileStringW(section, TEXT("FILE2"), currentName, g_iniPath);
    WritePrivateProfileStringW(section, TEXT("Entry"), TEXT("1,2,"), g_iniPath);
    WritePrivateProfileStringW(section, TEXT("numDefine"), TEXT("2"), g_iniPath);
    p->driverSettingChoice = 0;
  }
  HWND combo = GetDlgItem(page, kSettingSetComboId);
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  // The two fixed items are added from the string module and not from FILE1 and FILE2, so they
  // follow the present language even when the index was written in another one.
  SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(defaultsName));
  SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(currentName));
  // Items 1 and 2 are skipped because they were added above. The others follow in the order of
  // Entry, which may differ from the order of their numbers.
  int numbers[kMaxSettingItems];
  int count = ReadEntry(section, numbers);
  for (int i = 0; i < count; ++i)
    if (numbers[i] > 2) {
      WString name = ReadKey(section, FileKey(numbers[i]).c_str());
      SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    }
  // driverSettingChoice counts from 0, so with numDefine 3 the valid choices are 0 to 2; anything
  // else falls back to the defaults item.
  p->numberSavedDriverSettings = SHORT(GetPrivateProfileIntW(section, TEXT("numDefine"), 0, g_iniPath));
  if (p->driverSettingChoice < 0 || p->driverSettingChoice > p->numberSavedDriverSettings - 1)
    p->driverSettingChoice = 0;
}

// Looks just at the numbers listed in Entry, so the name of a removed set, whose FILE<n> key stays
// in the section, doesn't block its reuse. A null name or a section that can't be built gives 0.
int SettingSetNameExists(SheetState *sheet, LPCWSTR name) {
  WCHAR section[kSectionChars];
  if (!name || !GetSettingSetSection(sheet, section, kSectionChars)) return 0;
  int numbers[kMaxSettingItems];
  int count = ReadEntry(section, numbers);
  for (int i = 0; i < count; ++i)
    if (SameText(ReadKey(section, FileKey(numbers[i]).c_str()).c_str(), name)) return 1;
  return 0;
}

void AddSettingSetEntry(SheetState *sheet) {
  WCHAR section[kSectionChars];
  if (!GetSettingSetSection(sheet, section, kSectionChars)) return;
  int numbers[kMaxSettingItems];
  int count = ReadEntry(section, numbers);
  int n = kMaxSettingItems;
  // Takes the lowest free number: "1,2,4," gives 3. Numbers of removed sets are used again, and
  // the new set then takes over the old FILE<n> key.
  for (int candidate = 1; candidate <= kMaxSettingItems; ++candidate)
    if (!InEntry(numbers, count, candidate)) {
      n = candidate;
      break;
    }
  WCHAR name[kNameChars];
  CopyText(name, kNameChars, sheet->devModePrivate->displayNameChosenDriver);
  // The name is written before the number is added to Entry, so the list doesn't point at a
  // FILE<n> key that is still to come.
  RewriteKey(section, FileKey(n).c_str(), name);
  WString entry = ReadKey(section, TEXT("Entry"));
  WCHAR number[16];
  // The number is appended with its own trailing comma. The existing text must end in one too, or
  // the digits would run together: "1,2" plus "3," would read as 1 and 23.
  wsprintfW(number, TEXT("%d,"), n);
  RewriteKey(section, TEXT("Entry"), (entry + number).c_str());
  wsprintfW(number, TEXT("%d"), INT(GetPrivateProfileIntW(section, TEXT("numDefine"), 0, g_iniPath)) + 1);
  RewriteKey(section, TEXT("numDefine"), number);
}

void RemoveSettingSetEntry(SheetState *sheet) {
  // The choice counts from 0, so 0 and 1 are the two fixed items, which can't be removed.
  if (sheet->devModePrivate->driverSettingChoice < 2) return;
  WCHAR section[kSectionChars];
  if (!GetSettingSetSection(sheet, section, kSectionChars)) return;
  int n = 0;
  for (int candidate = 1; candidate <= kMaxSettingItems && n == 0; ++candidate)
    if (SameText(ReadKey(section, FileKey(candidate).c_str()).c_str(),
                 sheet->devModePrivate->displayNameChosenDriver))
      n = candidate;
  if (n == 0) return;
  // The whole item "n," is removed, never the tail of a longer number.
  WString entry = ReadKey(section, TEXT("Entry"));
  WString out;
  bool removed = false;
  // Walks Entry item by item. Removing 3 from "1,2,13,3," copies "1,", "2," and "13," and drops
  // "3,". A last item without a comma is handled by letting it run to the end of the text.
  for (size_t start = 0; start < entry.size();) {
    size_t comma = entry.find(',', start);
    size_t end = comma == WString::npos ? entry.size() : comma;
    WString number = entry.substr(start, end - start);
    WORD value = 0;
    // The digits must fill the whole item, so text that merely begins with the number is kept.
    // After the first match the rest is copied, so a duplicate number stays.
    bool match = !removed && ParseUIntItem(number.c_str(), &value) == int(number.size()) && value == n;
    if (match) removed = true;
    else out += entry.substr(start, end - start + (comma == WString::npos ? 0 : 1));
    start = comma == WString::npos ? entry.size() : comma + 1;
  }
  // Without a listed item the count must not go down either, so Entry and numDefine are both left
  // alone.
  if (!removed) return;
  RewriteKey(section, TEXT("Entry"), out.c_str());
  WCHAR number[16];
  wsprintfW(number, TEXT("%d"), INT(GetPrivateProfileIntW(section, TEXT("numDefine"), 0, g_iniPath)) - 1);
  RewriteKey(section, TEXT("numDefine"), number);
}

int LoadSettingSetFile(SheetState *sheet, ModelCacheEntry *entry) {
  // Returns 1 when the file was loaded, but also when there is no list at all, in which case the
  // saved-set area is left untouched. 0 means no entry was given or the area was refilled from the
  // model's own values.
  if (!entry) return 0;
  int number = FindSelectedSet(sheet);
  if (number < 0) return 1;
  WCHAR path[kPathChars];
  if (number > 0 && GetSettingSetFilePath(sheet, number, path, kPathChars)) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      // One byte more than a set file: a longer file is refused too.
      auto *buffer = static_cast<BYTE *>(GlobalAlloc(GPTR, sizeof(SettingSetFile) + 1));
      DWORD read = 0;
      // The size has to match exactly and the blocks have to pass before a byte is copied, so a
      // damaged file can't leave the entry half overwritten.
      bool ok = buffer && ReadFile(file, buffer, sizeof(SettingSetFile) + 1, &read, nullptr) &&
                read == sizeof(SettingSetFile) && BlocksInside(buffer, int(read));
      CloseHandle(file);
      if (ok) CopyBlocks(buffer, entry);
      if (buffer) GlobalFree(buffer);
      if (ok) return 1;
    }
  }
  // Reached when the name isn't in the list or the file is absent or refused. The area then holds
  // the model's own values and not those of a set loaded earlier.
  CopyBase(entry);
  return 0;
}

// Writes the saved-set area as it stands and doesn't look at the working record, so
// SnapshotSettingSet must run first if the present settings are to be stored. The set also has to
// be in the index already, since its number names the file.
int SaveSettingSetFile(SheetState *sheet, ModelCacheEntry *entry) {
  if (!entry) return 0;
  int number = FindSelectedSet(sheet);
  WCHAR path[kPathChars];
  if (number <= 0 || !GetSettingSetFilePath(sheet, number, path, kPathChars)) return 0;
  auto *f = static_cast<SettingSetFile *>(GlobalAlloc(GPTR, sizeof(SettingSetFile)));
  if (!f) return 0;
  // The heads must agree with the structs, since CopyBlocks finds the second block through the
  // first length. Both lengths, 1984 and 2552, fit a signed 16-bit field.
  f->blockCount = 2;
  f->recordType = 1;
  f->recordLength = sizeof(ModelRecord);
  f->record = entry->savedRecord;
  f->defaultsType = 2;
  f->defaultsLength = sizeof(DefaultSettings);
  f->defaults = entry->savedDefaults;
  // An existing file is emptied at once, so a failed write loses the old set. A file left too
  // short is refused by the size check when it is loaded.
  HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  bool ok = file != INVALID_HANDLE_VALUE && WriteFile(file, f, sizeof *f, &written, nullptr) &&
            written == sizeof *f;
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  GlobalFree(f);
  return ok ? 1 : 0;
}

void SnapshotSettingSet(SheetState *sheet, ModelCacheEntry *entry) {
  if (!entry) return;
  // Starting from the model's values gives fields the working record has no counterpart for a
  // defined content, and keeps a second snapshot from building on an earlier one.
  CopyBase(entry);
  const DriverDevMode *dm = sheet->devMode;
  SnapshotPaper(dm, &entry->savedRecord, &entry->savedDefaults);
  SnapshotLayout(dm, &entry->savedDefaults);
  SnapshotColour(dm, (sheet->model.flags & kFlagShortMenu) != 0, &entry->savedDefaults);
  SnapshotDetail(dm, &entry->savedDefaults);
  SnapshotLevels(dm, &entry->savedDefaults);
}

void ApplySettingSet(SheetState *sheet) { RestoreAllGroups(sheet, kRestoreSavedSet); }

// The working record is checked against memory, not against the file, so for a saved set the entry
// must already hold that set.
int MatchesSelectedSettingSet(SheetState *sheet) {
  const DriverDevMode *dm = sheet->devMode;
  int item = dm->priv.driverSettingChoice;
  // The current settings item has nothing fixed to compare with, so it is reported as differing; a
  // model without an entry is treated the same way below.
  if (item == 1) return 1;
  ModelCacheEntry *entry = FindModelEntry(dm->priv.modelName);
  if (!entry) return 1;
  // Item 0 is compared with the model's own values, and items from 2 up with the saved-set area.
  const ModelRecord *s = item >= 2 ? &entry->savedRecord : &entry->record;
  const DefaultSettings *d = item >= 2 ? &entry->savedDefaults : &entry->defaults;
  DWORD flags = sheet->model.flags;
  if (JobDiffers(dm, d) || LayoutDiffers(dm, d) || DetailDiffers(dm, d) || OthersDiffer(dm, d) ||
      BlackFinishDiffers(dm, d, flags) || ColourDiffers(dm, d, flags))
    return 1;
  // Paper is left until last because a saved set may exclude it; such a set matches even if the
  // user has picked another paper since.
  if (item >= 2 && d->UDDriverSetting_Pinfof == 0) return 0;
  return PaperDiffers(dm, s, d, flags) ? 1 : 0;
}

} // namespace qxpt

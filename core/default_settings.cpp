// A model's default settings: the built-in template, then a whole DefaultFile
// pass and a whole CustomFile pass over it.
#include <cstring>
#include "datafile.h"
#include "model_data.h"

namespace qxpt {
namespace {

// Fills a model's default settings from one table of keys, where an entry ties a profile section
// and key to a byte offset, a storage kind and a starting value. BuiltInDefaults turns the
// starting values into a template once. BuildDefaultSettings copies a template into the cache
// entry, then reads the keys from one data file, with the field's present value as the fallback. A
// second call with the entry's own defaults as the template layers another file on top. Paper
// sizes and the cover bin come from the model record, which must be filled before the call.
enum Kind { kInt32, kInt16, kInt8, kTextU32, kTextU16, kTextString };

// Ties a profile key to raw bytes of DefaultSettings, so offset and kind must both agree with that
// struct's layout. A kind that is too wide spills into the next field: UDCoverPrint at 268 holds 2
// bytes, and storing it as kInt32 would also overwrite UDSource_Cover at 270.
struct SettingKey {
  LPCWSTR section;
  LPCWSTR key;
  int offset;
  // Decides the bytes copied by FieldValue and StoreField, and whether the value is read as a
  // profile integer or as text for a token parser.
  Kind kind;
  // Narrowed to the field's width when stored. It has no effect for kTextString, which StoreField
  // leaves alone.
  INT builtIn;
};

// Every default-setting key with its place in DefaultSettings and its
// built-in default (the text default of UDszFont is set apart).
const SettingKey kKeys[] = {
    {TEXT("PAPER"), TEXT("UDfitpage"), 256, kInt32, 0},
    {TEXT("PAPER"), TEXT("UDCoverPrint"), 268, kInt16, 0},
    {TEXT("PAPER"), TEXT("UDSource_Cover"), 270, kInt16, 1},
    {TEXT("PAPER"), TEXT("UDCoverPrintThick"), 274, kInt16, 0},
    {TEXT("PAPER"), TEXT("UDDriverSetting_Pinfof"), 276, kInt16, 1},
    {TEXT("ORIENTAION"), TEXT("UDOrientation"), 278, kInt16, 1},
    {TEXT("ORIENTAION"), TEXT("UDPortDirect"), 280, kInt16, 0},
    {TEXT("ORIENTAION"), TEXT("UDLandDirect"), 282, kInt16, 0},
    {TEXT("ORIENTAION"), TEXT("UDLongEdge"), 284, kInt16, 1},
    {TEXT("COPIES"), TEXT("UDCopies"), 286, kInt16, 1},
    {TEXT("COPIES"), TEXT("UDwJobType"), 288, kInt16, 0},
    {TEXT("COPIES"), TEXT("UDfCollate"), 290, kInt16, 0},
    {TEXT("REQUESTEVERY"), TEXT("UDdwJobTypeOption"), 292, kInt32, 1},
    {TEXT("OPTION"), TEXT("UDSouceOption"), 296, kInt16, 0},
    {TEXT("OPTION"), TEXT("UDautotray"), 298, kInt16, 1},
    {TEXT("OPTION"), TEXT("UDsizechk"), 300, kInt16, 1},
    {TEXT("OPTION"), TEXT("UDDuplex"), 302, kInt16, 0},
    {TEXT("OPTION"), TEXT("UDHdd"), 304, kInt16, 0},
    {TEXT("OPTION"), TEXT("UDJobSpool"), 306, kInt16, 0},
    {TEXT("OPTION"), TEXT("UDFinisher"), 308, kInt16, 0},
    {TEXT("LAYOUTTYPE"), TEXT("UDdwFinishingMode"), 316, kInt32, 0},
    {TEXT("LAYOUTTYPE"), TEXT("UDmultipage"), 320, kInt32, 0},
    {TEXT("LAYOUTTYPE"), TEXT("UDdwPageBorder"), 324, kInt32, 1},
    {TEXT("LAYOUTTYPE"), TEXT("UDmultiPort"), 328, kInt32, 0},
    {TEXT("LAYOUTTYPE"), TEXT("UDmultiLand"), 332, kInt32, 0},
    {TEXT("LAYOUTTYPE"), TEXT("UDdwSignature"), 336, kInt32, -1},
    {TEXT("LAYOUTTYPE"), TEXT("UD2UP"), 340, kInt32, 0},
    {TEXT("LAYOUTTYPE"), TEXT("UDRightToLeft"), 344, kInt32, 0},
    {TEXT("LAYOUTTYPE"), TEXT("UDSyncOrderBooklet"), 348, kInt32, 0},
    {TEXT("LAYOUTTYPE"), TEXT("UDReverseBooklet"), 352, kInt32, 0},
    {TEXT("LAYOUTTYPE"), TEXT("UDEnlarge"), 356, kInt32, 0},
    {TEXT("LAYOUTTYPE"), TEXT("UDRegistMarks"), 360, kInt32, 1},
    {TEXT("LAYOUTTYPE"), TEXT("UDdwRegistColor"), 364, kTextU32, 0xC0C0C0},
    {TEXT("LAYOUTTYPE"), TEXT("UDOverlap"), 368, kInt32, 1},
    {TEXT("LAYOUTTYPE"), TEXT("UDOverlapWidth"), 372, kInt32, 100},
    {TEXT("LAYOUTTYPE"), TEXT("UDCstmX"), 376, kInt32, 2},
    {TEXT("LAYOUTTYPE"), TEXT("UDCstmY"), 380, kInt32, 2},
    {TEXT("LAYOUTTYPE"), TEXT("UDDirectionPort"), 384, kInt32, 1},
    {TEXT("LAYOUTTYPE"), TEXT("UDDirectionAuto"), 388, kInt32, 1},
    {TEXT("ETC"), TEXT("UDdmScale"), 392, kInt16, 100},
    {TEXT("ETC"), TEXT("UDBandArea_Nup"), 394, kInt16, 0},
    {TEXT("ETC"), TEXT("UDBandArea_BookLet"), 396, kInt16, 0},
    {TEXT("ETC"), TEXT("UDBandWidth_Nup"), 398, kTextU16, 0},
    {TEXT("ETC"), TEXT("UDBandWidth_BookLet"), 400, kTextU16, 0},
    {TEXT("FINISHING"), TEXT("UDOutputBin"), 402, kInt16, 0},
    {TEXT("PROCESSMODE"), TEXT("UDColorProcessMode"), 412, kInt16, 0},
    {TEXT("DUPLEX"), TEXT("UDdmDuplex"), 414, kInt16, 1},
    {TEXT("COLORMODECOLOR"), TEXT("UDhalftone"), 418, kInt16, 0},
    {TEXT("COLORMODECOLOR"), TEXT("UDcoloradjust"), 420, kInt16, 0},
    {TEXT("COLORMODECOLOR"), TEXT("UDcoloradjustOpt"), 422, kInt16, 0},
    {TEXT("DETAILSETTING"), TEXT("UDfOverPrint"), 424, kInt16, 0},
    {TEXT("BLACKFINISH"), TEXT("UDBlackFinish"), 426, kInt16, 1},
    {TEXT("APCOLOR"), TEXT("UDfColor"), 428, kInt16, 1},
    {TEXT("RESOLUTION"), TEXT("UDPrintQuality"), 430, kInt16, 1},
    {TEXT("IMAGEQUALITY"), TEXT("UDImageThinOut"), 432, kInt16, -3},
    {TEXT("DETAILSETTING"), TEXT("UDfDriverExpand"), 434, kInt16, 100},
    {TEXT("DETAILSETTING"), TEXT("UDRop_MultiColor"), 436, kInt16, 0},
    {TEXT("DETAILSETTING"), TEXT("UDAlMatte"), 438, kInt16, 0},
    {TEXT("DETAILSETTING"), TEXT("UDSpoolEMF"), 440, kInt16, 0},
    {TEXT("DETAILSETTING"), TEXT("UDTIFF"), 442, kInt16, 0},
    {TEXT("DETAILSETTING"), TEXT("UDAdjLine"), 444, kInt16, 0},
    {TEXT("DETAILSETTING"), TEXT("UDAP_Collate"), 446, kInt16, 0},
    {TEXT("FONT"), TEXT("UDOUTorBIT"), 448, kInt16, 1},
    {TEXT("WATERMARK"), TEXT("UDwFontSize"), 492, kInt16, 72},
    {TEXT("WATERMARK"), TEXT("UDwAngle"), 494, kInt16, 45},
    {TEXT("WATERMARK"), TEXT("UDszFont"), 496, kTextString, 0},
    {TEXT("WATERMARK"), TEXT("UDlfWeight"), 560, kInt32, 400},
    {TEXT("WATERMARK"), TEXT("UDlfItalic"), 564, kInt8, 0},
    {TEXT("WATERMARK"), TEXT("UDdwColor"), 568, kTextU32, 0xC0C0C0},
    {TEXT("WATERMARK"), TEXT("UDxOffset"), 576, kInt32, 0},
    {TEXT("WATERMARK"), TEXT("UDyOffset"), 580, kInt32, 0},
    {TEXT("WATERMARK"), TEXT("UDBasePos"), 584, kInt16, 3},
    {TEXT("WATERMARK"), TEXT("UDTrim"), 586, kInt16, 0},
    {TEXT("WATERMARK"), TEXT("UDWM_XOffset"), 588, kInt16, 118},
    {TEXT("WATERMARK"), TEXT("UDWM_YOffset"), 590, kInt16, 118},
    {TEXT("PCENV"), TEXT("UDDocContents"), 592, kInt16, 0},
    {TEXT("PCENV"), TEXT("UDEnvWarningDlg"), 594, kInt16, 0},
    {TEXT("PCENV"), TEXT("UDFreeHdd_General32"), 596, kInt16, 0},
    {TEXT("PCENV"), TEXT("UDFreeMem_General32"), 598, kInt16, 0},
    {TEXT("PCENV"), TEXT("UDFreeGdi_General32"), 600, kInt16, 0},
    {TEXT("PCENV"), TEXT("UDFreeHdd_DTP32"), 602, kInt16, 0},
    {TEXT("PCENV"), TEXT("UDFreeMem_DTP32"), 604, kInt16, 0},
    {TEXT("PCENV"), TEXT("UDFreeGdi_DTP32"), 606, kInt16, 0},
    {TEXT("PCENV"), TEXT("UDEnableEnv"), 608, kInt16, 0},
    {TEXT("ETC"), TEXT("UDTonerSave"), 616, kInt16, 0},
    {TEXT("COLORMODE"), TEXT("UDColorDarkness"), 618, kInt16, 0},
    {TEXT("COLORMODE"), TEXT("UDColorContrast"), 620, kInt16, 0},
    {TEXT("COLORMODE"), TEXT("UDDarkness"), 622, kInt16, 0},
    {TEXT("COLORMODE"), TEXT("UDContrast"), 624, kInt16, 0},
    {TEXT("ORIENTAION"), TEXT("UDMPFisManual"), 626, kInt16, 0},
    {TEXT("DETAILSETTING"), TEXT("UDMaintenanceCycle"), 2372, kInt16, 0},
    {TEXT("RESOLUTION"), TEXT("UDUiQuality"), 2378, kInt16, -3},
    {TEXT("DETAILSETTING"), TEXT("UDCMYDensity"), 2380, kInt16, 0},
    {TEXT("SUPERLONGPAPER"), TEXT("UDPaperCut"), 2382, kInt16, 0},
    {TEXT("SUPERLONGPAPER"), TEXT("UDSLP_PrtMode"), 2388, kInt16, 0},
    {TEXT("SUPERLONGPAPER"), TEXT("UDSLP_AdjMode"), 2390, kInt16, 0},
    {TEXT("SUPERLONGPAPER"), TEXT("UDSLP_Start"), 2392, kInt32, 0},
    {TEXT("SUPERLONGPAPER"), TEXT("UDSLP_Cut"), 2396, kInt32, 0},
    {TEXT("SUPERLONGPAPER"), TEXT("UDSLP_Margin"), 2400, kInt16, 0},
    {TEXT("SUPERLONGPAPER"), TEXT("UDSLP_Cut_Disabled"), 2402, kInt16, 0},
    {TEXT("SUPERLONGPAPER"), TEXT("UDSLP_CutFly"), 2404, kInt16, 0},
    {TEXT("SUPERLONGPAPER"), TEXT("UDSLP_PrtRgnOFF"), 2406, kInt16, 0},
    {TEXT("COLORMATCHING"), TEXT("UDGProColorMode"), 2408, kInt8, 0},
    {TEXT("COLORMATCHING"), TEXT("UDGProInRGBProf"), 2409, kInt8, 0},
    {TEXT("COLORMATCHING"), TEXT("UDGProInCMYKProf"), 2410, kInt8, 0},
    {TEXT("COLORMATCHING"), TEXT("UDGProOutProfile"), 2411, kInt8, 0},
    {TEXT("COLORMATCHING"), TEXT("UDGProRndrIntent"), 2412, kInt8, 0},
    {TEXT("COLORMATCHING"), TEXT("UDGProPrecision"), 2413, kInt8, 0},
    {TEXT("COLORMATCHING"), TEXT("UDGProBlackMode"), 2414, kInt8, 0},
    {TEXT("FINISHING"), TEXT("UDfPunchUnit"), 2415, kInt8, 0},
    {TEXT("FINISHING"), TEXT("UDfPosition"), 2416, kInt8, 4},
    {TEXT("FINISHING"), TEXT("UDfStaplePos"), 2417, kInt8, 0},
    {TEXT("FINISHING"), TEXT("UDfPunchHole"), 2418, kInt8, 0},
    {TEXT("COLORMODE"), TEXT("UDColorTabPosition"), 2419, kInt8, 0},
    {TEXT("RESOLUTION"), TEXT("UDDepth"), 2420, kInt32, 5},
    {TEXT("COLORMODE"), TEXT("UDColorImageSmooth"), 2424, kInt16, 0},
    {TEXT("ETC"), TEXT("UDScaleField"), 2426, kInt16, 1},
    {TEXT("COLORMATCHING"), TEXT("UDGProTxeGraBlack"), 2428, kInt8, 1},
    {TEXT("USERFREESIZE"), TEXT("UDDispType"), 2430, kInt16, 0},
    {TEXT("DETAILSETTING"), TEXT("UDUseOffset"), 2432, kInt32, 0},
    {TEXT("DETAILSETTING"), TEXT("UDOffsetX"), 2436, kInt16, 0},
    {TEXT("DETAILSETTING"), TEXT("UDOffsetY"), 2438, kInt16, 0},
    {TEXT("DETAILSETTING"), TEXT("UDShowAPQuality"), 2440, kInt16, 0},
    {TEXT("DETAILSETTING"), TEXT("UDAPQuality"), 2442, kInt16, 0},
    {TEXT("OPTION"), TEXT("UDHideDuplex"), 2444, kInt16, 0},
    {TEXT("VALCODE"), TEXT("UDValCode"), 2446, kInt16, 0},
    {TEXT("VALCODE"), TEXT("UDValCode_del"), 2448, kInt16, 0},
    {TEXT("VALCODE"), TEXT("UDValCode_custom1"), 2450, kInt16, 0},
    {TEXT("VALCODE"), TEXT("UDValCode_custom2"), 2452, kInt16, 0},
    {TEXT("VALCODE"), TEXT("UDValCode_custom3"), 2454, kInt16, 0},
    {TEXT("VALCODE"), TEXT("UDValCode_density"), 2456, kInt16, 0},
    {TEXT("VALCODE"), TEXT("UDValCode_regions"), 2458, kInt16, 0},
    {TEXT("VALCODE"), TEXT("UDValCode_off_lev"), 2460, kInt16, 0},
    {TEXT("VALCODE"), TEXT("UDValCode_Lite"), 2462, kInt16, 0},
    {TEXT("VALCODE"), TEXT("UDValCode_Access"), 2464, kInt16, 0},
    {TEXT("VALCODE"), TEXT("UDValCode_Type"), 2466, kInt16, 0},
    {TEXT("VALCODE"), TEXT("UDValCode_Pass"), 2468, kTextString, 0},
    {TEXT("WATERMARK"), TEXT("UDJobInfo"), 2500, kInt16, 0},
    {TEXT("ETC"), TEXT("UDSuperColor"), 2502, kInt16, 0},
    {TEXT("COLORMODE"), TEXT("UDColorDensity"), 2504, kInt16, 0},
    {TEXT("FONT"), TEXT("UDbDisableFontAlias"), 2508, kInt32, 0},
    {TEXT("BLACKFINISH"), TEXT("UDAutoColorBkMode"), 2512, kInt16, 1},
    {TEXT("DETAILSETTING"), TEXT("UDPatternSize"), 2514, kInt16, 1},
    {TEXT("COLORMODE"), TEXT("UDMonoStupDlg"), 2516, kInt16, 0},
    {TEXT("CUSTOMSIZE"), TEXT("UDCustomSizeMaxNum"), 2518, kInt16, 32},
    {TEXT("BLACKFINISH"), TEXT("UDPopBlkGen"), 2520, kInt16, 0},
    {TEXT("COPIES"), TEXT("UDCriptJobOnly"), 2522, kInt16, 0},
    {TEXT("UserAuth"), TEXT("UDUA_UseWinLogin"), 2524, kInt16, 0},
    {TEXT("UserAuth"), TEXT("UDUA_Guest"), 2526, kInt16, 0},
    {TEXT("UserAuth"), TEXT("UDUA_SaveUserInfo"), 2528, kInt16, 0},
    {TEXT("USERFREESIZE"), TEXT("UDFinisherMinSizeX"), 2530, kInt16, 762},
    {TEXT("USERFREESIZE"), TEXT("UDFinisherMinSizeY"), 2532, kInt16, 1200},
    {TEXT("USERFREESIZE"), TEXT("UDFinisherMaxSizeX"), 2534, kInt16, 3048},
    {TEXT("USERFREESIZE"), TEXT("UDFinisherMaxSizeY"), 2536, kInt16, 12000},
    {TEXT("OPTION"), TEXT("UDHideHDD"), 2538, kInt16, 0},
    {TEXT("CUSTOMSIZE"), TEXT("UDNTrapp"), 2540, kInt16, 0},
    {TEXT("COPIES"), TEXT("UDdmCollate"), 2544, kInt16, 0},
    {TEXT("COPIES"), TEXT("UDCollateStyle"), 2546, kInt16, 0},
    {TEXT("WATERMARK"), TEXT("UDFixWMK"), 2548, kInt16, 0},
};

// Capacity in characters, terminator included, of the two text fields; other offsets give 0. It
// matches the gaps in the table: 496 to 560 is 64 bytes or 32 characters, and 2468 to 2500 is 32
// bytes or 16 characters. A new kTextString key needs its own case here, or it has no room to be
// copied into.
constexpr int kFieldChars(int offset) {
  return offset == offsetof(DefaultSettings, UDszFont) ? 32 : offset == offsetof(DefaultSettings, UDValCode_Pass) ? 16 : 0;
}

// The cast to BYTE makes the offset count bytes rather than whole DefaultSettings objects.
BYTE *At(DefaultSettings *d, int offset) { return reinterpret_cast<BYTE *>(d) + offset; }

// Gives a field's present value, which BuildDefaultSettings uses as the fallback for a key the
// file lacks. 16-bit fields go through SHORT to keep their sign: UDImageThinOut, stored as 0xFFFD,
// comes back as -3 and not 65533. memcpy avoids reading the struct through a pointer of another
// type.
INT FieldValue(const DefaultSettings *d, const SettingKey &k) {
  const BYTE *p = reinterpret_cast<const BYTE *>(d) + k.offset;
  switch (k.kind) {
  case kInt32:
  case kTextU32: {
    INT v;
    std::memcpy(&v, p, 4);
    return v;
  }
  case kInt16:
  case kTextU16: {
    SHORT v;
    std::memcpy(&v, p, 2);
    return v;
  }
  // 8-bit fields are unsigned, so they read back as 0 to 255 and a stored -1 would return as 255.
  case kInt8: return *p;
  case kTextString: return 0;
  }
  return 0;
}

// The counterpart of FieldValue. Values too large for the field lose their high bits without a
// warning: 256 in an 8-bit field becomes 0. A kTextString key matches no branch and is left
// untouched, so text has to be written with CopyText.
void StoreField(DefaultSettings *d, const SettingKey &k, INT v) {
  BYTE *p = At(d, k.offset);
  if (k.kind == kInt32 || k.kind == kTextU32) {
    std::memcpy(p, &v, 4);
  } else if (k.kind == kInt16 || k.kind == kTextU16) {
    SHORT s = SHORT(v);
    std::memcpy(p, &s, 2);
  } else if (k.kind == kInt8) {
    *p = BYTE(v);
  }
}

// Starts from zeroed memory, so fields without a table entry, and UDValCode_Pass, begin as zero.
// The font name is set after the loop because StoreField skips text keys.
DefaultSettings MakeTemplate() {
  DefaultSettings t{};
  for (const SettingKey &k : kKeys) StoreField(&t, k, k.builtIn);
  CopyText(t.UDszFont, 32, TEXT("Arial"));
  return t;
}

// A paper row's size in 0.1 mm, as (v x 2540 + 1500) / 3000.
SHORT DotsToTenthMm(int v) { return SHORT((v * 2540 + 1500) / 3000); }

// Goes from a position in the model's paper list to a row of the shared paper table. Both steps
// are checked, as the count may exceed the list's capacity and a listed row may lie outside the
// table. A negative or out-of-range index gives null, so callers can pass a lookup result straight
// in and test the pointer.
const PaperRow *RowAt(const ModelRecord &r, int index) {
  if (index < 0 || index >= r.paper.count || index >= kPaperListCapacity) return nullptr;
  int row = r.paper.rows[index];
  return row >= 0 && row < kPaperTableRows ? &g_paperTable[row] : nullptr;
}

} // namespace

// The template is built on the first call and shared from then on. It is returned as const, so a
// caller that wants to change settings must copy it, as BuildDefaultSettings does.
const DefaultSettings &BuiltInDefaults() {
  static const DefaultSettings t = MakeTemplate();
  return t;
}

// Runs one layer of defaults over tmpl. Keys present in dataFile replace the template's value and
// absent ones keep it. With UDCopies built in as 1, a first file that says 3 and a second without
// the key, the result is 3. The derived fields are worked out again on each call, so they follow
// the values of the latest layer.
void BuildDefaultSettings(ModelCacheEntry *entry, LPCWSTR model, LPCWSTR dataFile, const DefaultSettings *tmpl,
                          int pass) {
  DefaultSettings *d = &entry->defaults;
  const ModelRecord &record = entry->record;
  // On a layered pass tmpl is the entry's own defaults, which already hold the earlier result, so
  // there is nothing to copy.
  if (tmpl != d) *d = *tmpl; // also the reserved fields
  CopyText(d->modelName, 128, model);

  // Cleared first so that a model without a usable default row ends with zeros and not with the
  // template's paper.
  d->defaultPaperId = 0;
  d->defaultPaperWidth = d->defaultPaperLength = 0;
  if (const PaperRow *row = RowAt(record, record.paper.defaultIndex)) {
    // A4 (id 9) is lengthened by one dot before the conversion, which can decide the last tenth of
    // a millimetre. A row length of 3507 would convert to 2969, while 3508 gives 2970, the 297.0
    // mm of A4.
    int length = row->length + (row->paperId == 9 ? 1 : 0);
    d->defaultPaperId = row->paperId;
    d->defaultPaperWidth = DotsToTenthMm(row->width);
    d->defaultPaperLength = DotsToTenthMm(length);
  }

  for (const SettingKey &k : kKeys) {
    if (k.kind == kInt32 || k.kind == kInt16 || k.kind == kInt8) {
      // The field's present value is passed as the default, and this is what makes the layering
      // work: an absent key writes back what was there.
      StoreField(d, k, INT(ReadProfileInt(k.section, k.key, FieldValue(d, k), dataFile)));
      continue;
    }
    // The parsers take a cursor into a buffer they may edit, so each text value gets its own local
    // copy.
    WCHAR text[kPathChars];
    // An absent or empty value skips the store, so an empty UDszFont in a file keeps the font of
    // the layer below.
    if (ReadProfileString(k.section, k.key, TEXT(""), text, kPathChars, dataFile) == 0) continue;
    WCHAR *p = text;
    if (k.kind == kTextString) CopyText(reinterpret_cast<WCHAR *>(At(d, k.offset)), kFieldChars(k.offset), ParseStringToken(&p));
    else StoreField(d, k, INT(ParseUIntToken(&p)));
  }
  // Must follow the key loop, since UDSource_Cover may just have been changed by the file.
  d->coverBinId = SHORT(GetSourceIdAt(&record, d->UDSource_Cover));
  // Overrides whatever the file gave for UDwJobType; the default job type is 0 after every pass.
  d->UDwJobType = 0;
  // Keeps the low byte alone: 0x0102 becomes 2, and -1 becomes 255.
  d->UDColorImageSmooth = SHORT(d->UDColorImageSmooth & 0xFF);
  // Stored inverted: 1 becomes 0 and any other value becomes 1. This is tied to one pass number
  // because inverting on two layered passes would turn the value back when the later file lacks
  // the key.
  if (pass == 1) d->UDSpoolEMF = d->UDSpoolEMF == 1 ? 0 : 1;

  WCHAR init3[kPathChars];
  ResolveDataFile(TEXT("Common"), TEXT("InitDataFile3"), init3, kPathChars);
  // When QXPT.DAT names no InitDataFile3 the path is empty, the read falls back to 0 and no merge
  // takes place. The merge works on the factory watermark list, not on this entry, so a call can
  // have an effect beyond the settings it fills.
  int watermarks = INT(ReadProfileInt(TEXT("WatermarkList"), TEXT("numDefine"), 0, init3));
  if (watermarks != 0) MergeFactoryWatermarks(init3, watermarks);

  // The default paper's size stands in unless the model lists paper 278. This has to come after
  // the default size is computed, and it takes over the A4 correction made there.
  d->longPaperWidth = d->defaultPaperWidth;
  d->longPaperLength = d->defaultPaperLength;
  if (const PaperRow *row = RowAt(record, FindPaperRow(&record, 278))) {
    d->longPaperWidth = DotsToTenthMm(row->width);
    d->longPaperLength = DotsToTenthMm(row->length);
  }

  // Two byte values packed in one number: 0x0302 gives 2 for the low field and 3 for the high one.
  // Bits above the lowest 16 are ignored.
  DWORD compression = GetCapCompression(model);
  d->compressionLow = SHORT(compression & 0xFF);
  d->compressionHigh = SHORT((compression >> 8) & 0xFF);
}

} // namespace qxpt

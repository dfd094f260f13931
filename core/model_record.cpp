// The model record and the family-wide tables: master paper table, source
// and paper-type tables, halftone blocks and custom-size limits.
#include "datafile.h"
#include "model_data.h"

namespace qxpt {

// Turns text settings into a ModelRecord and fills tables that live beside the records.
// BuildModelRecord reads keys through the ReadModel helpers, passing built-in values along, and
// ends by choosing the paper list for the user's country. LoadPaperTable fills g_paperTable from
// numbered keys of a separate file, and LoadDitherBlock copies halftone data out of a resource
// library. Records refer to g_halftone by address, so ResolveHalftoneSlots must run again wherever
// stored addresses may no longer hold.
PaperRow g_paperTable[kPaperTableRows];
// LoadPaperTable takes this as its row limit and then stores the number of rows it found. It
// starts at full capacity because a limit of 0 would load nothing.
SHORT g_paperRowCount = kPaperTableRows;
// Dither entries number these blocks from 1, so entry 1 is g_halftone[0] and entry 3 is
// g_halftone[2].
BYTE g_halftone[3][kHalftoneBlockSize];

SourceRow g_sourceTable[kSourceRows] = {
    {7, 211, {}}, {1, 200, {}}, {259, 201, {}}, {260, 204, {}}, {261, 209, {}}, {262, 210, {}}, {258, 202, {}},
    {4, 203, {}}};
PaperTypeRow g_paperTypeTable[kPaperTypeRows] = {
    {512, 9800, {}}, {513, 9801, {}}, {514, 9802, {}}, {515, 9803, {}},  {516, 9804, {}},
    {517, 9805, {}}, {518, 9806, {}}, {519, 9807, {}}, {520, 9808, {}},  {521, 9809, {}},
    {522, 9810, {}}, {523, 9811, {}}, {526, 11534, {}}, {527, 11535, {}}, {528, 9814, {}}};
WCHAR g_unitMm[32];

namespace {

// Size of the text buffers here. GetPrivateProfileStringW cuts a longer value to 1023 characters
// and the terminator.
constexpr int kValueChars = 1024;
constexpr LPCWSTR kInfo = TEXT("PRINTERINFO");

// Searched from the top, first match wins. The first row doubles as the answer for an unknown
// paper id, so it must stay first. Id 30 is listed twice with the same names, so either row gives
// the same result.
const PaperNameRow kPaperNames[] = {
    {9, 300, 9000},   {11, 301, 9001},  {70, 302, 9002},  {13, 303, 9003},  {263, 304, 9004}, {1, 305, 9005},
    {5, 306, 9006},   {14, 307, 9007},  {7, 308, 9008},   {43, 309, 9009},  {82, 310, 9010},  {73, 311, 9011},
    {74, 312, 9012},  {91, 313, 9013},  {264, 314, 9014}, {27, 315, 9015},  {28, 316, 9016},  {20, 317, 9017},
    {37, 321, 9021},  {256, 320, 9020}, {19, 322, 9022},  {30, 323, 9023},  {266, 324, 9024}, {8, 325, 9025},
    {12, 326, 9026},  {267, 327, 9027}, {268, 328, 9028}, {3, 329, 9029},   {269, 330, 9030}, {270, 331, 9031},
    {271, 332, 9032}, {30, 323, 9023},  {272, 333, 9033}, {273, 334, 9034}, {274, 335, 9035}, {257, 354, 9054},
    {258, 355, 9055}, {259, 342, 9042}, {260, 343, 9043}, {261, 344, 9044}, {262, 345, 9045}, {275, 349, 9049},
    {276, 350, 9050}, {277, 351, 9051}, {279, 353, 9053}, {278, 352, 9052}};
static_assert(sizeof(kPaperNames) / sizeof(kPaperNames[0]) == 46);

struct FlagKey {
  DWORD bit;
  LPCWSTR key;
};
// HeiseFont is not listed because its bit depends on the system language as well as on a key;
// ReadModelFlags handles it after the loop.
const FlagKey kFlagKeys[] = {
    {kFlagTrue1200, TEXT("True1200")},
    {kFlagResidentFont, TEXT("ResidentFont")},
    {kFlagJapan, TEXT("Japan")},
    {kFlagA3Printer, TEXT("A3Printer")},
    {kFlagNoWatermark, TEXT("NoWatermark")},
    {kFlagDuplex, TEXT("Duplex")},
    {kFlagDirectRaster, TEXT("DirectRaster")},
    {kFlagEnvRotate, TEXT("EnvRotate")},
    {kFlagCollate, TEXT("Collate")},
    {kFlagFontSubstitution, TEXT("FontSubstitution")},
    {kFlagDuplexOption, TEXT("DuplexOption")},
    {kFlagFast600, TEXT("Fast600")},
    {kFlagOnlyFast600, TEXT("OnlyFast600")},
    {kFlagMonochrome, TEXT("Monochrome")},
    {kFlagReversePortrait, TEXT("ReversePortrait")},
    {kFlagMKK, TEXT("MKK")},
    {kFlagGL2, TEXT("GL2")},
    {kFlagMTPShortFeed, TEXT("MTP_ShortFeed")},
    {kFlagFinisher, TEXT("Finisher")},
    {kFlagWideUserDefinePaper, TEXT("WideUserDefinePaper")},
    {kFlagMPTDuplex, TEXT("MPT_Duplex")},
    {kFlagEnvMode, TEXT("EnvMode")},
    {kFlagShortMenu, TEXT("ShortMenu")},
    {kFlagValCode, TEXT("ValCode")},
};

// Steps over one separator, whatever character it is, but never past the terminator. A line with
// too few items therefore leaves the parser at its end instead of running out of the buffer.
void NextItem(WCHAR **p) {
  if (**p) ++*p;
}

// Reads a list key with text layering into at most capacity items.
int ReadListKey(LPCWSTR section, LPCWSTR key, LPCWSTR builtIn, LPCWSTR def, LPCWSTR custom, INT *out, int capacity,
                bool emptyGivesNone = false) {
  WCHAR text[kValueChars];
  ReadModelText(section, key, builtIn, def, custom, text, kValueChars);
  // Lets a caller treat an empty value as an empty list, decided here before the list parser sees
  // the text. BuildModelRecord asks for this for PaperType, whose built-in value is empty.
  if (emptyGivesNone && !text[0]) return 0;
  return ReadUIntList(text, out, capacity);
}

void ReadPaperBlock(PaperListBlock *block, LPCWSTR orderKey, INT orderDefault, LPCWSTR sizeKey,
                    LPCWSTR sizeDefault, LPCWSTR def, LPCWSTR custom) {
  block->defaultIndex = ReadModelInt(kInfo, orderKey, orderDefault, def, custom);
  block->count = SHORT(ReadListKey(kInfo, sizeKey, sizeDefault, def, custom, block->rows, kPaperListCapacity));
}

// The first n characters of a string item as bytes (n at most 8).
void CopyItemBytes(WCHAR **p, SHORT *count, BYTE *bytes) {
  // The count is clamped to 0..8 before it is stored, so 12 becomes 8 and -1 becomes 0. A string
  // shorter than the count leaves zeros at the end: count 5 with two characters stores 5, two
  // bytes and six zeros.
  INT n = ParseIntToken(p);
  if (n < 0) n = 0;
  if (n > 8) n = 8;
  *count = SHORT(n);
  NextItem(p);
  LPCWSTR s = ParseStringToken(p);
  for (int i = 0; i < 8; ++i) bytes[i] = 0;
  for (int i = 0; i < n && s[i]; ++i) bytes[i] = BYTE(s[i]);
}

// Reads one line of four numbers, a byte count and a string, in that order. The row number goes
// into the key format, so row 3 reads AllPaper_port3. A missing key returns before anything is
// written, so the row keeps the zeros LoadPaperTable gave it.
void ReadOrientationValues(LPCWSTR init2, LPCWSTR keyFormat, int n, SHORT *values, SHORT *count, BYTE *bytes) {
  WCHAR key[48], text[kValueChars];
  wsprintfW(key, keyFormat, n);
  if (GetPrivateProfileStringW(TEXT("AllPaper"), key, TEXT(""), text, kValueChars, init2) == 0) return;
  WCHAR *p = text;
  for (int i = 0; i < 4; ++i) {
    values[i] = SHORT(ParseIntToken(&p));
    NextItem(&p);
  }
  CopyItemBytes(&p, count, bytes);
}

// Stores a block address as two 32-bit halves: 0x00007FF612345678 becomes low 0x12345678 and high
// 0x00007FF6. An entry outside 1..3 gives address 0. The value is widened to 64 bits before the
// shift because shifting a 32-bit value by 32 is undefined.
void SetSlot(HalftoneSlot *slot, int entry) {
  ULONG_PTR address = (entry >= 1 && entry <= 3) ? reinterpret_cast<ULONG_PTR>(g_halftone[entry - 1]) : 0;
  slot->low = DWORD(address);
  slot->high = DWORD(ULONGLONG(address) >> 32);
}

void ReadDitherEntries(LPCWSTR key, LPCWSTR def, LPCWSTR custom, BYTE *entries, HalftoneSlot *slots) {
  INT items[kDitherEntries];
  int n = ReadListKey(TEXT("DITHER"), key, TEXT("3,3,2,3,3,2,3,3,2,3,3,2,3,3,2"), def, custom, items,
                      kDitherEntries);
  // Only the items read are stored; with a shorter list the remaining entries and slots keep what
  // the record held before.
  for (int i = 0; i < n; ++i) {
    entries[i] = BYTE(items[i]);
    SetSlot(&slots[i], items[i]);
  }
}

} // namespace

const PaperNameRow &FindPaperNameRow(int paperId) {
  for (const PaperNameRow &r : kPaperNames)
    if (r.paperId == paperId) return r;
  // An unknown id gets the first row's names, so callers always receive a valid reference and need
  // no failure check.
  return kPaperNames[0];
}

DWORD ReadModelFlags(LPCWSTR def, LPCWSTR custom) {
  DWORD flags = kDefaultModelFlags;
  for (const FlagKey &f : kFlagKeys) {
    int yn = ReadModelYesNo(kInfo, f.key, def, custom);
    // The answer has three states: 1 sets the bit, 0 clears it, and any other result leaves the
    // default from kDefaultModelFlags in place.
    if (yn == 1) flags |= f.bit;
    else if (yn == 0) flags &= ~f.bit;
  }
  // Done after the loop so that neither the defaults nor a key can leave these bits set. The next
  // line is the only way for the HeiseFont bit to come back.
  flags &= ~(kFlagHeiseFont | 0x100u | 0x80000u | 0x400000u);
  // The system check comes first, so the key is read only on a Japanese system.
  if (IsJapaneseSystem() && ReadModelYesNo(kInfo, TEXT("HeiseFont"), def, custom) == 1) flags |= kFlagHeiseFont;
  return flags;
}

// Replaces only the rows and the count; the list's default index stays as it was, which allows the
// sizes to be read again on their own.
int ReadPaperSizeList(PaperListBlock *list, LPCWSTR def, LPCWSTR custom) {
  list->count = SHORT(ReadListKey(kInfo, TEXT("PaperSize"),
                                  TEXT("23, 0, 1, 2,24, 3, 5, 6,26, 7, 8,27,28,22,25,9,10,11,12,13,30,15,31,16,20,"
                                       "17,18,19"),
                                  def, custom, list->rows, kPaperListCapacity));
  return list->count;
}

void BuildModelRecord(ModelRecord *r, LPCWSTR model, LPCWSTR def, LPCWSTR custom) {
  WCHAR text[kValueChars];
  WCHAR *p = nullptr;
  r->infoType = SHORT(ReadModelInt(kInfo, TEXT("InfoType"), 0, def, custom));
  CopyText(r->modelName, kModelNameChars + 1, model);
  r->flags = ReadModelFlags(def, custom);
  r->logoBitmapId = ReadModelInt(kInfo, TEXT("iLogoBmpID"), 1, def, custom);
  r->paper.defaultIndex = ReadModelInt(kInfo, TEXT("PaperOrder"), 1, def, custom);
  ReadPaperSizeList(&r->paper, def, custom);
  ReadPaperBlock(&r->paperInch, TEXT("PaperOrder_inch"), 0, TEXT("PaperSize_inch"), TEXT(""), def, custom);
  ReadPaperBlock(&r->paperMm, TEXT("PaperOrder_mm"), 0, TEXT("PaperSize_mm"), TEXT(""), def, custom);
  for (BYTE &b : r->reserved944) b = 0;

  r->defaultSource = ReadModelInt(kInfo, TEXT("SourceOrder"), 0, def, custom);
  r->sourceCount =
      SHORT(ReadListKey(kInfo, TEXT("Source"), TEXT("0,1,2,3,4,5,7"), def, custom, r->sources, kShortListCapacity));
  r->defaultPaperType = ReadModelInt(kInfo, TEXT("PaperTypeOrder"), 0, def, custom);
  r->paperTypeCount = SHORT(
      ReadListKey(kInfo, TEXT("PaperType"), TEXT(""), def, custom, r->paperTypes, kShortListCapacity, true));
  r->defaultMediaType = ReadModelInt(kInfo, TEXT("MediatypeOrder"), 0, def, custom);
  r->mediaTypeCount = SHORT(ReadListKey(kInfo, TEXT("MediaType"), TEXT("13,4,3,0,1,2,9,11,12,5,6,7,8"), def, custom,
                                        r->mediaTypes, kShortListCapacity));

  ReadDitherEntries(TEXT("UDlpgrayEntryMesh"), def, custom, r->meshEntries, r->meshSlots);
  ReadDitherEntries(TEXT("UDlpgrayEntryLine"), def, custom, r->lineEntries, r->lineSlots);

  ReadModelText(kInfo, TEXT("dwDefAvlMemory"), TEXT("3696"), def, custom, text, kValueChars);
  p = text;
  r->defAvlMemory = ParseUIntToken(&p);
  r->ppm = SHORT(ReadModelInt(kInfo, TEXT("wPPM"), 30, def, custom));
  r->modelId = SHORT(ReadModelInt(kInfo, TEXT("wModelID"), 1, def, custom));
  ReadModelText(kInfo, TEXT("wFinisherType"), TEXT("PUNCH.2____ + TRAY.___45"), def, custom, text, kValueChars);
  // The mask and number parsers take the address of p and may move it, so p is set back to the
  // buffer before each use.
  p = text;
  r->finisherType = SHORT(ParseFinisherMask(&p));
  INT quality[4] = {};
  ReadModelText(kInfo, TEXT("QualityType"), TEXT("3,2,1,0"), def, custom, text, kValueChars);
  int n = ReadIntList(text, quality, 4);
  // ReadIntList fills INTs while the record holds SHORTs, hence the temporary array. Items missing
  // from the list leave their qualityTypes element unchanged.
  for (int i = 0; i < n; ++i) r->qualityTypes[i] = SHORT(quality[i]);
  r->measure = SHORT(ReadModelInt(kInfo, TEXT("Measure"), 0, def, custom));
  ReadModelText(kInfo, TEXT("IntrayType"), TEXT("TRAY.________"), def, custom, text, kValueChars);
  p = text;
  r->intrayType = ParseIntrayMask(&p);

  // The location compares four characters, the terminator included.
  ReadModelText(kInfo, TEXT("Location"), TEXT("COM"), def, custom, text, kValueChars);
  static const LPCWSTR kLocations[] = {TEXT("COM"), TEXT("JPN"), TEXT("ENU"), TEXT("ENG"), TEXT("AOS")};
  // Unknown text keeps 0, the same value as COM. The comparison is case-sensitive and exact: ENG
  // gives 3, while ENGX differs at the fourth character and stays 0.
  r->location = 0;
  for (int i = 0; i < 5; ++i) {
    bool same = true;
    for (int k = 0; k < 4 && same; ++k) {
      same = text[k] == kLocations[i][k];
      // Stops at the end of a short value, after the comparison has taken the terminator into
      // account, so characters left over behind it are not compared.
      if (!text[k]) break;
    }
    if (same) r->location = SHORT(i);
  }
  r->uiResHighOnly = SHORT(ReadModelInt(kInfo, TEXT("UiResHighOnly"), 0, def, custom));
  // Must come last: it needs the flags and both regional lists, and it may replace the paper list
  // read from PaperSize above.
  SelectWorkingPaperList(r);
}

// A model with the Japan flag keeps the list from PaperSize. For other models the whole block,
// default index included, is overwritten by the inch or the millimetre list.
void SelectWorkingPaperList(ModelRecord *r) {
  if (r->flags & kFlagJapan) return;
  r->paper = IsLetterCountry() ? r->paperInch : r->paperMm;
}

int LoadPaperTable(LPCWSTR init2) {
  // A rebuild starts from an empty table, so no row keeps values of an
  // older version of the file.
  for (PaperRow &row : g_paperTable) row = PaperRow{};
  int limit = g_paperRowCount;
  if (limit > kPaperTableRows) limit = kPaperTableRows;
  int rows = 0;
  for (int n = 1; n <= limit; ++n) {
    WCHAR key[32], text[kValueChars];
    wsprintfW(key, TEXT("AllPaper%d"), n);
    // Rows must be numbered without gaps, as the first missing key ends the load: with AllPaper1,
    // AllPaper2 and AllPaper4 present the result is 2. A null or empty path stops at the first
    // pass, leaving a cleared table and a count of 0.
    if (!init2 || !*init2 ||
        GetPrivateProfileStringW(TEXT("AllPaper"), key, TEXT(""), text, kValueChars, init2) == 0)
      break;
    PaperRow &row = g_paperTable[n - 1];
    WCHAR *p = text;
    // The fields are taken by position, each read followed by one skipped separator, so the order
    // of these statements is the format of the line.
    row.paperId = SHORT(ParseUIntToken(&p));
    NextItem(&p);
    CopyText(row.name, 64, ParseStringToken(&p));
    NextItem(&p);
    row.flags = SHORT(ParseUIntToken(&p));
    NextItem(&p);
    row.value4 = INT(ParseUIntToken(&p));
    NextItem(&p);
    row.width = SHORT(ParseUIntToken(&p));
    NextItem(&p);
    row.length = SHORT(ParseUIntToken(&p));
    // The file supplies the sizes, but the string ids come from kPaperNames by paper id. An id
    // missing there still gets a name, that of the first row.
    const PaperNameRow &names = FindPaperNameRow(row.paperId);
    row.shortNameId = names.shortNameId;
    row.longNameId = names.longNameId;
    ReadOrientationValues(init2, TEXT("AllPaper_port%d"), n, row.portrait, &row.portraitCount, row.portraitBytes);
    ReadOrientationValues(init2, TEXT("AllPaper_land%d"), n, row.landscape, &row.landscapeCount,
                          row.landscapeBytes);
    wsprintfW(key, TEXT("AllPaper_mmSize%d"), n);
    // The exact size is an optional key of its own; both values stay 0 when it is absent.
    row.exactWidth = row.exactLength = 0;
    if (GetPrivateProfileStringW(TEXT("AllPaper"), key, TEXT(""), text, kValueChars, init2) > 0) {
      p = text;
      row.exactWidth = SHORT(ParseUIntToken(&p));
      NextItem(&p);
      row.exactLength = SHORT(ParseUIntToken(&p));
    }
    rows = n;
  }
  g_paperRowCount = SHORT(rows);
  return rows;
}

// Copies a numbered resource into one halftone block. With an empty path, a library that does not
// load or a resource that is not found, the block keeps its old contents.
void LoadDitherBlock(BYTE *block, int id, LPCWSTR libraryPath) {
  if (!libraryPath || !*libraryPath) return;
  HMODULE lib = LoadLibraryW(libraryPath);
  if (!lib) return;
  HRSRC info = FindResourceW(lib, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(263));
  HGLOBAL res = info ? LoadResource(lib, info) : nullptr;
  const BYTE *data = res ? static_cast<const BYTE *>(LockResource(res)) : nullptr;
  if (data) {
    // A short resource is copied as far as it goes; the rest of the block is cleared.
    DWORD size = SizeofResource(lib, info);
    if (size > DWORD(kHalftoneBlockSize)) size = kHalftoneBlockSize;
    for (DWORD i = 0; i < DWORD(kHalftoneBlockSize); ++i) block[i] = i < size ? data[i] : 0;
  }
  // The resource pointer refers to memory of the loaded library, so the bytes have to be copied
  // before the library is released.
  FreeLibrary(lib);
}

void ReadSizeLimits(ModelCacheEntry *entry, LPCWSTR def, LPCWSTR custom) {
  static const LPCWSTR kKeys[kSizeLimitRecords] = {TEXT("UDDPIChange_Portrait"),   TEXT("UDDPIChange_Landscape"),
                                                   TEXT("UDFreeSize_Portrait"),    TEXT("UDFreeSize_Landscape"),
                                                   TEXT("UDFinisherSize_Portrait"), TEXT("UDFinisherSize_Landscape")};
  // Row i belongs to kKeys[i] and to sizeLimits[i], so the three must keep the same order. Each
  // landscape row is its portrait row with every pair swapped. Within a row, the second pair is
  // the first times 300/254, rounded: 3280 gives 3874. The fourth pair follows from the third in
  // the same way.
  static const LPCWSTR kDefaults[kSizeLimitRecords] = {
      TEXT(" 3280,  4572,  3874,  5400,   762,  1270,   900,  1500"),
      TEXT(" 4572,  3280,  5400,  3874,  1270,   762,  1500,   900"),
      TEXT(" 3280, 12000,  3874, 14173,   762,  1270,   900,  1500"),
      TEXT("12000,  3280, 14173,  3874,  1270,   762,  1500,   900"),
      TEXT(" 2970, 12000,  3508, 14173,  1000,  1480,  1181,  1748"),
      TEXT("12000,  2970, 14173,  3508,  1480,  1000,  1748,  1181")};
  for (int i = 0; i < kSizeLimitRecords; ++i) {
    INT items[8] = {};
    int n = ReadListKey(TEXT("USERFREESIZE"), kKeys[i], kDefaults[i], def, custom, items, 8);
    // The eight values are written through one pointer, so the limits record must hold eight
    // SHORTs in a row, beginning with maxWidthMm, in the order of the text.
    SHORT *out = &entry->sizeLimits[i].maxWidthMm;
    // A list with fewer than eight items is filled up with 0, not with the built-in numbers.
    for (int k = 0; k < 8; ++k) out[k] = SHORT(k < n ? items[k] : 0);
  }
}

// Works the addresses out again from the stored entry numbers. Slot addresses hold only in the
// process and module instance that wrote them, so a record coming from elsewhere needs this before
// HalftoneSlotBlock is used.
void ResolveHalftoneSlots(ModelRecord *r) {
  for (int i = 0; i < kDitherEntries; ++i) {
    SetSlot(&r->meshSlots[i], r->meshEntries[i]);
    SetSlot(&r->lineSlots[i], r->lineEntries[i]);
  }
}

// Puts the halves written by SetSlot together again. An empty slot gives a null pointer, which the
// caller has to check.
const BYTE *HalftoneSlotBlock(const HalftoneSlot &slot) {
  return reinterpret_cast<const BYTE *>(ULONG_PTR(slot.low) | ULONG_PTR(ULONGLONG(slot.high) << 32));
}

bool IsJapaneseSystem() {
  WCHAR path[kPathChars];
  UINT len = GetSystemDirectoryW(path, kPathChars - 16);
  // A result at or above the given size means the path did not fit. The 16 characters held back
  // leave room for the file name, which needs 10 with its terminator.
  if (len == 0 || len >= UINT(kPathChars - 16)) return false;
  lstrcatW(path, TEXT("\\USER.EXE"));
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(path, &handle);
  if (size == 0) return false;
  HGLOBAL mem = GlobalAlloc(GPTR, size);
  if (!mem) return false;
  bool japanese = false;
  // GPTR memory is fixed, so the handle is itself the address of the block.
  void *block = mem;
  if (GetFileVersionInfoW(path, 0, size, block)) {
    WORD *translation = nullptr;
    UINT bytes = 0;
    if (VerQueryValueW(block, TEXT("\\VarFileInfo\\Translation"), reinterpret_cast<LPVOID *>(&translation),
                       &bytes) &&
        translation && bytes >= 4)
      japanese = translation[0] == 1041 && translation[1] == 932;
  }
  GlobalFree(mem);
  return japanese;
}

// Tells whether the user's country code is one that gets the inch list: 1 or 502 returns 1, 81
// returns 0. If the locale cannot be read or holds no digits, the answer is 0, which leads to the
// millimetre list.
int IsLetterCountry() {
  WCHAR text[16];
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, text, 16) <= 0) return 0;
  DWORD code = 0;
  if (ParseDigits(text, &code) == 0) return 0;
  static const DWORD kLetter[] = {1, 2, 51, 52, 54, 56, 57, 58, 591, 593, 595, 598};
  if (code >= 501 && code <= 507) return 1;
  for (DWORD c : kLetter)
    if (c == code) return 1;
  return 0;
}

} // namespace qxpt

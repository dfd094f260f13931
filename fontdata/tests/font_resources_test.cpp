// The printer font data module: directory, alias list and metrics as loaded
// through the resource functions, and the widths measured again with FreeType
// from the fonts they were taken from.
#include "machine_root.h"
#include "font_resources.h"
#include <ft2build.h>
#include FT_FREETYPE_H
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The stored IFIMETRICS block: offsets of the fields checked here.
enum IfiOffset : size_t {
  // Offsets count from the start of the IFIMETRICS block, so the tests add ifiMetricsOffset first.
  // The values stored at the four name fields and at kFontSim are offsets too, counted from the
  // same start.
  kCjThis = 0, kFamilyName = 8, kStyleName = 12, kFaceName = 16, kUniqueName = 20, kFontSim = 24,
  kItalicAngle = 32, kWinCharSet = 44, kPitchAndFamily = 45, kWinWeight = 46, kFlInfo = 48, kFsSelection = 52,
  kFsType = 54, kUnitsPerEm = 56, kLowestPPEm = 58, kMaxCharInc = 78, kFirstChar = 108, kWcLastChar = 114,
  kCaret = 136, kVendId = 160,
};

// The index is the record number in the font directory, and the tables below and every test use
// the same numbering. The strings are compared letter for letter with the resource, so a spelling
// may change only together with the module's data.
const char *const kFaces[85] = {
    "AvantGarde Demi", "AvantGarde", "Bookman", "Bookman Italic", "Bookman Demi", "Bookman Demi Italic",
    "AvantGarde Oblique", "AvantGarde Demi Oblique", "Helvetica-Narrow", "Helvetica-Narrow Oblique",
    "Helvetica-Narrow Bold", "Helvetica-Narrow Bold Oblique", "NewCenturySchlbk", "NewCenturySchlbk Italic",
    "NewCenturySchlbk Bold", "NewCenturySchlbk Bold Italic", "Palatino", "Palatino Italic", "Palatino Bold",
    "Palatino Bold Italic", "ZapfChancery", "CourierPS", "CourierPS Oblique", "CourierPS Bold",
    "CourierPS Bold Oblique", "Helvetica", "Helvetica Oblique", "Helvetica Bold", "Helvetica Bold Oblique", "Times",
    "Times Italic", "Times Bold", "Times Bold Italic", "Coronet", "Clarendon Condensed", "Antique Olive",
    "Antique Olive Italic", "Antique Olive Bold", "Antiqe Olvive Bold Italic", "Garamond", "Garamond Kursiv",
    "Garamond Halbfett", "Garamond Kursiv Halbfett", "CG Times", "CG Times Italic", "CG Times Bold",
    "CG Times Bold Italic", "CG Omega", "CG Omega Italic", "CG Omega Bold", "CG Omega Bold Italic",
    "Albertus Medium", "Albertus Extra Bold", "Letter Gothic", "Letter Gothic Italic", "Letter Gothic Bold",
    "Letter Gothic Bold Italic", "Courier", "Courier Italic", "Courier Bold", "Courier Bold Italic", "Univers",
    "Univers Italic", "Univers Bold", "Univers Bold Italic", "Univers Condensed", "Univers Condensed Bold",
    "Univers Condensed Italic", "Univers Condensed Bold Italic", "Marigold", "OCR-A", "OCR-B", "Line Printer",
    "ZapfDingbats", "SymbolPS", "Wingdings", "Symbol", "Times New", "Times New Italic", "Times New Bold",
    "Times New Bold Italic", "Arial", "Arial Italic", "Arial Bold", "Arial Bold Italic"};

// One attributes or style value and the directory records that carry it.
struct Group {
  DWORD value;
  std::vector<int> records;
};

// Each of the 85 records stands in exactly one group, which the directory test checks. Values
// combine FONT_ATTR bits: 0x980 is FAMILY_BASE 0x800, PROPORTIONAL_PLACEMENT 0x100 and
// PROPORTIONAL 0x80.
const std::vector<Group> kAttributes = {
    {0x980, {1, 8, 12, 16, 20, 25, 29, 33, 35, 39, 43, 47, 61, 65, 69, 73, 74}},
    {0x180, {6, 9, 13, 17, 26, 30, 36, 38, 40, 44, 48, 62, 67}},
    {0x580, {10, 11, 14, 15, 18, 19, 27, 28, 31, 32, 37, 41, 42, 45, 46, 49, 50, 63, 64, 66, 68}},
    {0x1A0, {0, 4, 5, 7}},
    {0x990, {2}},
    {0x190, {3}},
    {0x800, {21, 53, 57}},
    {0x000, {22, 54, 56, 58}},
    {0x400, {23, 24, 55, 59, 60}},
    {0xD80, {34}},
    {0x2980, {51}},
    {0x1980, {52}},
    {0xA00, {70, 71, 72}},
    {0x4980, {75, 76, 77, 81}},
    {0x4180, {78, 82}},
    {0x4580, {79, 80, 83, 84}},
};

// Style bits other than 0; italic and oblique faces by their names.
const std::vector<Group> kStyles = {
    {0x4000, {8, 10, 65, 66}}, {0x8000, {9, 11, 67, 68}}, {0x1200, {33}}, {0x1000, {69}},
    {0x2200, {38, 56}},        {0x1020, {70, 71}},        {0x1040, {72}},
};

// A run of records, first and last included, that share a PCL typeface number and a symbol set.
struct Typeface {
  int first, last;
  DWORD typeface;
  const char *symbolSet;
};
// The ranges cover 0 to 84 without gap or overlap. Keep it so: the directory test compares a
// record only inside a matching range, and a record left out would go unchecked without a failure.
const Typeface kTypefaces[] = {
    {0, 1, 24607, "19U"},  {2, 5, 24623, "19U"},   {6, 7, 24607, "19U"},  {8, 11, 24580, "19U"},
    {12, 15, 24703, "19U"}, {16, 19, 24591, "19U"}, {20, 20, 45099, "19U"}, {21, 24, 24579, "19U"},
    {25, 28, 24580, "19U"}, {29, 32, 25093, "19U"}, {33, 33, 4116, "19U"},  {34, 34, 4140, "19U"},
    {35, 38, 4168, "19U"},  {39, 42, 4197, "19U"},  {43, 46, 4101, "19U"},  {47, 50, 4113, "19U"},
    {51, 52, 4362, "19U"},  {53, 56, 4102, "19U"},  {57, 60, 4099, "19U"},  {61, 68, 4148, "19U"},
    {69, 69, 4297, "19U"},  {70, 70, 104, "0O"},    {71, 71, 110, "1O"},    {72, 72, 0, "19U"},
    {73, 73, 45101, "14L"}, {74, 74, 45358, "19M"}, {75, 75, 31402, "579L"}, {76, 76, 16686, "19M"},
    {77, 80, 16901, "19U"}, {81, 84, 16602, "19U"},
};

// Widens char by char, which is right for ASCII text only.
std::u16string Wide(const char *s) { return std::u16string(s, s + std::strlen(s)); }

// Copies the value out because an offset in a resource need not suit the alignment of T. Nothing
// is bounded here; the caller must know that offset + sizeof(T) lies within the block.
template <class T> T At(const BYTE *p, size_t offset) {
  T v;
  std::memcpy(&v, p + offset, sizeof v);
  return v;
}

// UTF-16 text at a byte offset, bounded by the end of the block.
std::u16string WideAt(const BYTE *base, size_t offset, size_t size) {
  std::u16string s;
  // Both bytes of a unit must lie inside the block: with size 10 the last unit read is at 8.
  for (size_t at = offset; at + 1 < size; at += 2) {
    char16_t c = At<char16_t>(base, at);
    if (!c) return s;
    s += c;
  }
  // Reached only when no NUL was found. The failure is non-fatal, so the text read so far is still
  // returned.
  ADD_FAILURE() << "name at " << offset << " runs past the block";
  return s;
}

// Decides the expected italic style bit for records that kStyles doesn't list. Kursiv is needed
// for the two Garamond faces with that word in their names.
bool IsItalicName(const std::string &face) {
  return face.find("Italic") != std::string::npos || face.find("Oblique") != std::string::npos ||
         face.find("Kursiv") != std::string::npos;
}

// Places the module in the test's machine root, loads it for each test and reads its resources
// through the Windows resource functions. Tests reach a font's metrics by record number through
// Record and Metrics.
class FontResourcesTest : public qxtest::MachineRootTest {
protected:
  void SetUp() override {
    MachineRootTest::SetUp();
    // The file must be in place before LoadLibraryW runs; the path is given once in host form and
    // once in Windows form.
    qxtest::PlaceSystemFile(QX_FONTDATA_MODULE, root().host("Windows/System32/spool/drivers/x64/3/QXPT_F00.DLL"));
    module_ = LoadLibraryW(TEXT("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXPT_F00.DLL"));
    ASSERT_NE(module_, nullptr) << GetLastError();
  }
  void TearDown() override {
    // TearDown also runs after a failed assertion in SetUp, when module_ is still null. The module
    // is released before the base class takes its setup down.
    if (module_) FreeLibrary(module_);
    MachineRootTest::TearDown();
  }

  // A resource's bytes, or an empty block when there is none.
  std::vector<BYTE> Resource(WORD type, WORD id) {
    HRSRC info = FindResourceW(module_, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(type));
    if (!info) return {};
    HGLOBAL data = LoadResource(module_, info);
    const BYTE *p = static_cast<const BYTE *>(LockResource(data));
    if (!p) return {};
    // The bytes are copied, so the result doesn't depend on the module staying loaded.
    return std::vector<BYTE>(p, p + SizeofResource(module_, info));
  }

  // The records of a directory resource with their face names.
  std::vector<std::pair<FontDirectoryRecord, std::u16string>> Directory(WORD type, WORD id) {
    std::vector<BYTE> r = Resource(type, id);
    EXPECT_GE(r.size(), sizeof(FontDirectoryHeader));
    // EXPECT_GE doesn't stop the function, so this return is what keeps the header read below
    // inside the block.
    if (r.size() < sizeof(FontDirectoryHeader)) return {};
    auto head = At<FontDirectoryHeader>(r.data(), 0);
    EXPECT_EQ(r.size(), head.length + sizeof head);
    EXPECT_LE(size_t(head.count) * sizeof(FontDirectoryRecord), head.length);
    std::vector<std::pair<FontDirectoryRecord, std::u16string>> out;
    // Name offsets and the length field both count from here, the first record, and not from the
    // start of the resource.
    const BYTE *base = r.data() + sizeof head;
    // Both the count and the length bound the loop, so a count too large for the data can't lead
    // to a read past the end. With length 84 a second record would need 144 bytes and is not read.
    for (DWORD i = 0; i < head.count && (i + 1) * sizeof(FontDirectoryRecord) <= head.length; ++i) {
      auto rec = At<FontDirectoryRecord>(base, i * sizeof(FontDirectoryRecord));
      EXPECT_LT(rec.faceNameOffset, head.length);
      std::u16string name = rec.faceNameOffset < head.length ? WideAt(base, rec.faceNameOffset, head.length) : u"";
      out.emplace_back(rec, name);
    }
    return out;
  }

  // Loads the directory on first use and keeps it, so the returned reference stays valid for the
  // rest of the test. at() throws for an index outside the directory, also when the directory
  // couldn't be read.
  const FontDirectoryRecord &Record(int index) {
    if (dir_.empty()) dir_ = Directory(FONTDIR_RESOURCE_TYPE, FONTDIR_RESOURCE_ID);
    return dir_.at(size_t(index)).first;
  }

  // Goes from record number to metricsId to resource. The two numbers differ: record 38, for
  // example, uses metrics id 74.
  std::vector<BYTE> Metrics(int index) { return Resource(FONTMETRICS_RESOURCE_TYPE, Record(index).metricsId); }

  HMODULE module_ = nullptr;
  std::vector<std::pair<FontDirectoryRecord, std::u16string>> dir_;
};

// Checks the raw size first, then each record against the tables above. The 8868 bytes are an
// 8-byte head, 85 records of 72 bytes (6120) and 2740 bytes of names.
TEST_F(FontResourcesTest, DirectoryHoldsTheEightyFiveFontsByTheirRules) {
  std::vector<BYTE> raw = Resource(FONTDIR_RESOURCE_TYPE, FONTDIR_RESOURCE_ID);
  ASSERT_EQ(raw.size(), 8868u);
  EXPECT_EQ(At<DWORD>(raw.data(), 0), 85u);
  EXPECT_EQ(At<DWORD>(raw.data(), 4), 8860u);
  auto dir = Directory(FONTDIR_RESOURCE_TYPE, FONTDIR_RESOURCE_ID);
  ASSERT_EQ(dir.size(), 85u);

  // Names packed one after another in record order right after the records.
  size_t expectOffset = 85 * sizeof(FontDirectoryRecord);
  // The groups are turned into lookups by record number. emplace reports false for a record
  // already present, which exposes a record listed in two attribute groups.
  std::map<int, DWORD> attributes, styles;
  for (const Group &g : kAttributes)
    for (int r : g.records) EXPECT_TRUE(attributes.emplace(r, g.value).second) << "two attribute rules for " << r;
  for (const Group &g : kStyles)
    for (int r : g.records) styles.emplace(r, g.value);
  // Together with the duplicate check this shows that the groups name 85 different records, so
  // at(i) finds each one below.
  EXPECT_EQ(attributes.size(), 85u);

  std::set<int> ids;
  int trueTypeCompatible = 0;
  for (int i = 0; i < 85; ++i) {
    const auto &[rec, name] = dir[size_t(i)];
    SCOPED_TRACE(kFaces[i]);
    EXPECT_EQ(name, Wide(kFaces[i]));
    EXPECT_EQ(rec.faceNameOffset, expectOffset);
    // The next name starts after this one's NUL. "AvantGarde Demi" has 15 characters and takes 32
    // bytes, which moves the offset from 6120 to 6152.
    expectOffset += (name.size() + 1) * 2;
    ids.insert(rec.metricsId);
    EXPECT_EQ(rec.attributes, attributes.at(i));
    // kStyles wins over the name rule. Record 33, Coronet, has the italic bit without a telling
    // name, and record 38 carries 0x2000 besides the italic bit.
    DWORD style = styles.count(i) ? styles.at(i) : IsItalicName(kFaces[i]) ? 0x200u : 0u;
    EXPECT_EQ(rec.style, style);
    if (rec.attributes & FONT_ATTR_TRUETYPE_COMPATIBLE) ++trueTypeCompatible;
    for (const Typeface &t : kTypefaces)
      if (i >= t.first && i <= t.last) {
        EXPECT_EQ(rec.pclTypeface, t.typeface);
        // strnlen is bounded by 4 because a four-character set such as "579L" fills the field and
        // leaves no NUL.
        EXPECT_EQ(std::string(rec.symbolSet, strnlen(rec.symbolSet, 4)), t.symbolSet);
        // The bytes behind the text must be zero: two of them for "0O", none for "579L".
        EXPECT_EQ(std::memcmp(rec.symbolSet + std::strlen(t.symbolSet), "\0\0\0\0", 4 - std::strlen(t.symbolSet)), 0);
      }
    // The values are joined by OR, so one comparison with 0 shows that each of them is 0.
    EXPECT_EQ(rec.glyphSetId | rec.glyphSetVariant | rec.codePage, 0);
    EXPECT_EQ(rec.labelModeFlag | rec.adjustTableEntries | rec.verticalVariant | rec.reserved, 0u);
    EXPECT_EQ(rec.readerSlot1 | rec.readerSlot2 | rec.adjustTableOffset, 0u);
  }
  // The last name ends exactly at the directory's length, so nothing follows the names.
  EXPECT_EQ(expectOffset, 8860u);
  EXPECT_EQ(trueTypeCompatible, 10);

  // The two ranges hold 73 and 12 ids, 85 in all. Equality with the collected set therefore also
  // proves that no two records share a metrics id.
  std::set<int> expectIds;
  for (int id = 2; id <= 74; ++id) expectIds.insert(id);
  for (int id = 83; id <= 94; ++id) expectIds.insert(id);
  EXPECT_EQ(ids, expectIds);
  // Metric ids that follow no simple step.
  const std::pair<int, int> special[] = {{35, 38}, {36, 39}, {37, 37}, {38, 74}, {56, 73},
                                         {73, 85}, {74, 84}, {75, 83}, {0, 2},   {34, 36},
                                         {39, 40}, {55, 56}, {57, 57}, {72, 72}, {76, 86}, {84, 94}};
  // Each pair is a record number and its metrics id, so record 56 must point to id 73.
  for (auto [record, id] : special) EXPECT_EQ(dir[size_t(record)].first.metricsId, id) << record;
}

// The alias list has the directory's layout with a single record. Its 92 bytes are the 8-byte
// head, one 72-byte record and 12 bytes for "Dummy" with its NUL, hence the length 84 and the name
// offset 72.
TEST_F(FontResourcesTest, AliasListHoldsOnlyTheDummyRecord) {
  std::vector<BYTE> raw = Resource(FONTALIAS_RESOURCE_TYPE, FONTALIAS_RESOURCE_ID);
  ASSERT_EQ(raw.size(), 92u);
  auto dir = Directory(FONTALIAS_RESOURCE_TYPE, FONTALIAS_RESOURCE_ID);
  ASSERT_EQ(dir.size(), 1u);
  const auto &[rec, name] = dir[0];
  EXPECT_EQ(At<DWORD>(raw.data(), 4), 84u);
  EXPECT_EQ(name, u"Dummy");
  EXPECT_EQ(rec.faceNameOffset, 72u);
  EXPECT_EQ(rec.metricsId, 255);
  EXPECT_EQ(rec.attributes, 0x1FFu);
  EXPECT_EQ(rec.verticalVariant, 0xFFFFFFFFu);
  EXPECT_EQ(rec.pclTypeface, 99999u);
  EXPECT_EQ(std::memcmp(rec.symbolSet, "FFF\0", 4), 0);
  // The record's metrics id 255 leads to no resource, so a reader can't load metrics for this
  // entry.
  EXPECT_EQ(FindResourceW(module_, MAKEINTRESOURCEW(255), MAKEINTRESOURCEW(FONTMETRICS_RESOURCE_TYPE)), nullptr);
}

// Walks all 85 fonts and checks the metrics against the directory record that points to them.
// PostScript names are compared only for the records listed in psNames.
TEST_F(FontResourcesTest, EveryMetricsResourceIsWellFormed) {
  const std::map<int, std::string> psNames = {
      {0, "AvantGarde-Demi"}, {21, "Courier"},          {25, "Helvetica"},       {57, "CourierHP"},
      {74, "Symbol"},         {75, "Wingdings-Regular"}, {76, "SymbolMT"},        {77, "TimesNewRomanPSMT"},
      {81, "ArialMT"},
  };
  for (int i = 0; i < 85; ++i) {
    SCOPED_TRACE(kFaces[i]);
    std::vector<BYTE> m = Metrics(i);
    // Guards the reads that follow: the fixed header takes 592 bytes and the fixed IFIMETRICS part
    // 184.
    ASSERT_GT(m.size(), sizeof(FontMetricsHeader) + FONTMETRICS_IFI_FIXED_SIZE);
    auto head = At<FontMetricsHeader>(m.data(), 0);
    EXPECT_EQ(head.version, FONTMETRICS_VERSION);
    EXPECT_EQ(head.size, m.size());
    EXPECT_EQ(head.psNameOffset, FONTMETRICS_PSNAME_OFFSET);
    EXPECT_EQ(head.kernPairCount | head.kernTableOffset | head.reserved, 0u);
    const EXTTEXTMETRIC &etm = head.etm;
    EXPECT_EQ(etm.etmSize, 0);
    EXPECT_EQ(etm.etmPointSize, 240);
    EXPECT_EQ(etm.etmMasterHeight, 1000);
    EXPECT_EQ(etm.etmMinScale, 3);
    EXPECT_EQ(etm.etmMaxScale, 1000);
    EXPECT_EQ(etm.etmMasterUnits, 1000);
    EXPECT_EQ(etm.etmKernPairs | etm.etmKernTracks, 0);
    EXPECT_GT(etm.etmCapHeight, etm.etmXHeight);
    EXPECT_GT(etm.etmXHeight, 0);

    // PostScript name, then the IFIMETRICS at the next multiple of 4.
    const char *ps = reinterpret_cast<const char *>(m.data() + head.psNameOffset);
    size_t psLen = strnlen(ps, m.size() - head.psNameOffset);
    // A NUL must come before the end of the resource; otherwise the offset computed from psLen
    // would mean nothing.
    ASSERT_LT(head.psNameOffset + psLen, m.size());
    if (psNames.count(i)) {
      EXPECT_EQ(std::string(ps, psLen), psNames.at(i));
    }
    // Adding 3 and clearing the low two bits rounds up to a multiple of 4. "Helvetica" ends with
    // its NUL at 592 + 9 + 1 = 602, so the block starts at 604; "Courier" ends at 600 and needs no
    // padding.
    EXPECT_EQ(head.ifiMetricsOffset, (head.psNameOffset + psLen + 1 + 3) & ~3u);
    ASSERT_LE(head.ifiMetricsOffset + FONTMETRICS_IFI_FIXED_SIZE, m.size());
    const BYTE *ifi = m.data() + head.ifiMetricsOffset;
    size_t ifiSize = m.size() - head.ifiMetricsOffset;
    // The IFIMETRICS block runs to the very end of the resource.
    EXPECT_EQ(At<DWORD>(ifi, kCjThis), ifiSize);
    EXPECT_EQ(At<LONG>(ifi, kFamilyName), 184);
    EXPECT_EQ(At<LONG>(ifi, kFaceName), 184);
    // Style name and unique name share one empty string, just as family and face name share the
    // text at 184, right behind the fixed part.
    LONG styleName = At<LONG>(ifi, kStyleName);
    EXPECT_EQ(At<LONG>(ifi, kUniqueName), styleName);
    EXPECT_EQ(WideAt(ifi, size_t(styleName), ifiSize), u"");
    std::u16string family = WideAt(ifi, 184, ifiSize);
    // The family of record 38 is spelled differently from the start of its face name, so the
    // prefix test used for the others can't apply.
    if (i == 38) {
      EXPECT_EQ(family, u"Antique Olive");
    } else {
      EXPECT_EQ(Wide(kFaces[i]).rfind(family, 0), 0u) << "family is the start of the face name";
    }
    EXPECT_EQ(At<WORD>(ifi, kUnitsPerEm), 1000);
    EXPECT_EQ(At<WORD>(ifi, kLowestPPEm), 3);
    EXPECT_EQ(At<WORD>(ifi, kFsType), 2);
    EXPECT_EQ(At<DWORD>(ifi, kFirstChar), 0x2095FF20u); // first 32, last 255, default 149, break 32
    EXPECT_EQ(At<WORD>(ifi, kWcLastChar), 0x2122);
    EXPECT_EQ(std::memcmp(ifi + kVendId, "Unkn", 4), 0);
    EXPECT_EQ(At<SHORT>(ifi, kMaxCharInc), *std::max_element(head.widths, head.widths + 256));

    const FontDirectoryRecord &rec = Record(i);
    // Italic and bold are derived from the directory record, so these checks tie the two resources
    // together. The condensed italic bit must count too, since records 9, 11, 67 and 68 carry it
    // without FONT_STYLE_ITALIC.
    bool italic = rec.style & (FONT_STYLE_ITALIC | FONT_STYLE_CONDENSED_ITALIC);
    // Records 38 and 56 have no bold attribute and count as bold only through the overstrike
    // style. FONT_ATTR_MEDIUM is not in the mask, so record 51 is expected at weight 400.
    bool bold = (rec.attributes & FONT_ATTR_ANY_BOLD) || (rec.style & FONT_STYLE_OVERSTRIKE_ALWAYS);
    EXPECT_EQ(At<WORD>(ifi, kFsSelection), (italic ? 1 : 0) | (bold ? 0x20 : 0));
    LONG angle = At<LONG>(ifi, kItalicAngle);
    if (italic) {
      EXPECT_LE(angle, -95);
      EXPECT_GE(angle, -165);
    } else {
      EXPECT_EQ(angle, 0);
    }
    EXPECT_EQ(etm.etmSlant, angle);
    // The caret is stored as x and then y: (0, 1) for an upright face, (1, 2) for a slanted one.
    EXPECT_EQ(At<LONG>(ifi, kCaret), italic ? 1 : 0);
    EXPECT_EQ(At<LONG>(ifi, kCaret + 4), italic ? 2 : 1);
    // Bold is tested before light. Record 0 with 0x1A0 is demibold and gets 700, record 2 with
    // 0x990 is light and gets 250.
    EXPECT_EQ(At<WORD>(ifi, kWinWeight), bold ? 700 : (rec.attributes & FONT_ATTR_LIGHT) ? 250 : 400);
    // 2 is SYMBOL_CHARSET, expected for the four symbol faces 73 to 76.
    EXPECT_EQ(At<BYTE>(ifi, kWinCharSet), i >= 73 && i <= 76 ? 2 : 0);
    // Faces already bold and italic have no simulations.
    LONG sim = At<LONG>(ifi, kFontSim);
    if (bold && italic) {
      EXPECT_EQ(sim, 0);
    } else {
      ASSERT_GT(sim, 0);
      // Twelve bytes hold the three offsets read next. They count from this simulation block and
      // not from the IFIMETRICS start, which is why sim is added to them again below.
      ASSERT_LE(size_t(sim) + 12, ifiSize);
      LONG boldSim = At<LONG>(ifi, size_t(sim)), italicSim = At<LONG>(ifi, size_t(sim) + 4);
      LONG boldItalicSim = At<LONG>(ifi, size_t(sim) + 8);
      // Only a plain face offers separate bold and italic simulations. A face that is already one
      // of the two offers just the combined one.
      EXPECT_EQ(boldSim != 0, !bold && !italic);
      EXPECT_EQ(italicSim != 0, !bold && !italic);
      ASSERT_GT(boldItalicSim, 0);
      ASSERT_LE(size_t(sim + boldItalicSim) + 24, ifiSize);
      EXPECT_EQ(At<DWORD>(ifi, size_t(sim + boldItalicSim) + 8), 0x21u); // FONTDIFF fsSelection
    }
    bool fixedPitch = (rec.attributes & FONT_ATTR_PROPORTIONAL) == 0;
    DWORD flInfo = At<DWORD>(ifi, kFlInfo);
    // Bit 0x08000000 is masked out because it isn't the same for all faces; the next test checks
    // it for record 6.
    EXPECT_EQ(flInfo & ~0x08000000u, fixedPitch ? 0x00483038u : 0x00082038u);
    if (fixedPitch) {
      // In a fixed-pitch face all 256 codes, with or without a glyph, must have the width of the
      // space.
      EXPECT_EQ(std::count(head.widths, head.widths + 256, head.widths[32]), 256);
    }
  }
}

// Pins exact values for a few faces where the general test checks only a rule, such as the full
// family list behind the first name.
TEST_F(FontResourcesTest, FamilyListsAndPitchOfChosenFaces) {
  std::vector<BYTE> m = Metrics(6); // AvantGarde Oblique
  auto head = At<FontMetricsHeader>(m.data(), 0);
  const BYTE *ifi = m.data() + head.ifiMetricsOffset;
  size_t size = m.size() - head.ifiMetricsOffset;
  EXPECT_EQ(At<DWORD>(ifi, kFlInfo), 0x08082038u);
  std::vector<std::u16string> names;
  // The names follow one another and an empty string ends the list. "AvantGarde" at 184 takes 22
  // bytes, so the next name is read at 206.
  for (size_t at = 184;;) {
    std::u16string n = WideAt(ifi, at, size);
    if (n.empty()) break;
    names.push_back(n);
    at += (n.size() + 1) * 2;
  }
  EXPECT_EQ(names, (std::vector<std::u16string>{u"AvantGarde", u"ITC Avant Garde Gothic", u"Century Gothic",
                                                 u"ITC Avant Garde"}));
  // Pairs of record and expected byte, with the family in the high half and the pitch in the low
  // half. 0x31 for CourierPS is FF_MODERN with FIXED_PITCH.
  const std::pair<int, BYTE> pitch[] = {{25, 0x22}, {29, 0x12}, {20, 0x42}, {21, 0x31}, {73, 0x52}, {81, 0x22}};
  for (auto [record, value] : pitch) {
    std::vector<BYTE> r = Metrics(record);
    auto h = At<FontMetricsHeader>(r.data(), 0);
    EXPECT_EQ(r[h.ifiMetricsOffset + kPitchAndFamily], value) << kFaces[record];
  }
  // The PCL Courier advances 602 for every code.
  auto courier = At<FontMetricsHeader>(Metrics(57).data(), 0);
  EXPECT_EQ(std::count(courier.widths, courier.widths + 256, 602), 256);
}

// Widths of the faces taken from a real font, measured again with FreeType:
// text faces by Windows code page 1252, symbol faces by their own encoding;
// codes with no glyph carry the width of the space.
struct Source {
  int record;
  std::string file;
  // True passes the code straight to the font's own encoding; false translates it through code
  // page 1252 to Unicode first.
  bool builtinEncoding;
};

const char *const kUrw = "/usr/share/fonts/opentype/urw-base35/";
const char *const kUrwType1 = "/usr/share/fonts/type1/urw-base35/";
const char *const kLiberation = "/usr/share/fonts/truetype/liberation2/";

// Builds a list of font files, measures each code's advance with FreeType and compares it with the
// stored width. The fonts must be installed under the paths above, or the test fails.
TEST_F(FontResourcesTest, WidthsMatchTheMetricFonts) {
  const std::vector<std::pair<std::string, std::vector<int>>> byFamily = {
      {"URWGothic-", {0, 1, 6, 7}},           {"URWBookman-", {2, 3, 4, 5}},
      {"NimbusSansNarrow-", {8, 9, 10, 11}},  {"C059-", {12, 13, 14, 15}},
      {"P052-", {16, 17, 18, 19}},            {"Z003-", {20}},
      {"NimbusMonoPS-", {21, 22, 23, 24}},     {"NimbusSans-", {25, 26, 27, 28}},
      {"NimbusRoman-", {29, 30, 31, 32}},      {"LiberationSerif-", {77, 78, 79, 80}},
      {"LiberationSans-", {81, 82, 83, 84}},
  };
  const std::map<int, std::string> files = {
      {0, "Demi"},         {1, "Book"},         {6, "BookOblique"},  {7, "DemiOblique"},  {2, "Light"},
      {3, "LightItalic"},  {4, "Demi"},         {5, "DemiItalic"},   {8, "Regular"},      {9, "Oblique"},
      {10, "Bold"},        {11, "BoldOblique"}, {12, "Roman"},       {13, "Italic"},      {14, "Bold"},
      {15, "BdIta"},       {16, "Roman"},       {17, "Italic"},      {18, "Bold"},        {19, "BoldItalic"},
      {20, "MediumItalic"}, {21, "Regular"},    {22, "Italic"},      {23, "Bold"},        {24, "BoldItalic"},
      {25, "Regular"},     {26, "Italic"},      {27, "Bold"},        {28, "BoldItalic"},  {29, "Regular"},
      {30, "Italic"},      {31, "Bold"},        {32, "BoldItalic"},  {77, "Regular"},     {78, "Italic"},
      {79, "Bold"},        {80, "BoldItalic"},  {81, "Regular"},     {82, "Italic"},      {83, "Bold"},
      {84, "BoldItalic"},
  };
  std::vector<Source> sources;
  for (const auto &[prefix, records] : byFamily)
    for (int r : records) {
      bool liberation = prefix.rfind("Liberation", 0) == 0;
      // Record 0 gives the URW directory, "URWGothic-", "Demi" and ".otf". files.at throws when a
      // record in byFamily has no style name.
      std::string path = std::string(liberation ? kLiberation : kUrw) + prefix + files.at(r) + (liberation ? ".ttf" : ".otf");
      sources.push_back({r, path, false});
    }
  sources.push_back({73, std::string(kUrwType1) + "D050000L.t1", true});
  sources.push_back({74, std::string(kUrwType1) + "StandardSymbolsPS.t1", true});
  sources.push_back({76, std::string(kUrwType1) + "StandardSymbolsPS.t1", true});
  // The families supply 41 records and the symbol faces 3; records 74 and 76 are both measured
  // from the same font.
  ASSERT_EQ(sources.size(), 44u);

  // Windows-1252 through the platform's code-page layer.
  char16_t unicode[256];
  for (int c = 0; c < 256; ++c) {
    char byte = char(c);
    WCHAR w = 0;
    // A byte that doesn't convert to exactly one character is kept as 0.
    unicode[c] = MultiByteToWideChar(1252, 0, &byte, 1, &w, 1) == 1 ? w : 0;
  }
  // The euro sign and the bullet show that the table really follows code page 1252 before any
  // width depends on it.
  ASSERT_EQ(unicode[0x80], 0x20AC);
  ASSERT_EQ(unicode[0x95], 0x2022);

  FT_Library ft;
  ASSERT_EQ(FT_Init_FreeType(&ft), 0);
  for (const Source &s : sources) {
    SCOPED_TRACE(std::string(kFaces[s.record]) + " from " + s.file);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(ft, s.file.c_str(), 0, &face), 0) << "the metric font is missing (fonts-urw-base35, fonts-liberation2)";
    if (s.builtinEncoding) {
      ASSERT_EQ(FT_Select_Charmap(face, FT_ENCODING_ADOBE_CUSTOM), 0);
    } else {
      ASSERT_EQ(FT_Select_Charmap(face, FT_ENCODING_UNICODE), 0);
    }
    const long units = face->units_per_EM;
    auto advance = [&](FT_ULong code) -> long {
      FT_UInt glyph = FT_Get_Char_Index(face, code);
      // -1 marks a missing glyph, so that a real advance of 0 stays distinct from it.
      if (!glyph) return -1;
      EXPECT_EQ(FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE), 0);
      long a = face->glyph->advance.x;
      // Scales font units to 1000 per em and rounds to the nearest. With 2048 units per em an
      // advance of 569 gives 570024 / 2048, which is 278.
      return (a * 1000 + units / 2) / units;
    };
    long space = advance(32);
    ASSERT_GT(space, 0);
    // At returns a copy of the header, so it remains usable after the temporary vector is gone.
    auto head = At<FontMetricsHeader>(Metrics(s.record).data(), 0);
    for (int c = 0; c < 256; ++c) {
      long a = -1;
      // Control codes below 32 and code 127 are never looked up; they are expected to carry the
      // width of the space even if the font has a glyph for them.
      if (c >= 32 && c != 127) a = advance(s.builtinEncoding ? FT_ULong(c) : FT_ULong(unicode[c]));
      EXPECT_EQ(head.widths[c], a < 0 ? space : a) << "code " << c;
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(ft);

  // Helvetica: space, exclamation mark, quotation mark.
  auto helvetica = At<FontMetricsHeader>(Metrics(25).data(), 0);
  // Literal values keep three widths fixed whatever font files are installed.
  EXPECT_EQ(helvetica.widths[32], 278);
  EXPECT_EQ(helvetica.widths[33], 278);
  EXPECT_EQ(helvetica.widths[34], 355);
}

// Reads the version back from the loaded module's own file. The ids 1, 75, 82 and 95 probed at the
// end are the direct neighbours of the two used ranges, 2 to 74 and 83 to 94.
TEST_F(FontResourcesTest, ModuleCarriesItsVersionAndNoOtherFontResources) {
  WCHAR path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(module_, path, MAX_PATH), 0u);
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(path, &handle);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, info.data()));
  VS_FIXEDFILEINFO *fixed = nullptr;
  UINT len = 0;
  // The query "\\" yields the fixed version block. fixed points into info, so info must outlive
  // its use.
  ASSERT_TRUE(VerQueryValueW(info.data(), TEXT("\\"), reinterpret_cast<LPVOID *>(&fixed), &len));
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  // Metrics ids outside the directory's have no resource.
  for (WORD id : {1, 75, 82, 95})
    EXPECT_EQ(FindResourceW(module_, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(FONTMETRICS_RESOURCE_TYPE)), nullptr) << id;
}

} // namespace

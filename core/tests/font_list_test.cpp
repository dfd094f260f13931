// The resident-font list read from the font data module's directory, and the
// name of the TrueType substitution section.
#include "core_fixture.h"
#include "font_substitutions.h"
#include "model_data.h"
#include "test_printer.h"
#include <memory>
#include <vector>

using namespace qxtest;
using qxpt::DefaultSubstitutionRow;
using qxpt::ModelCacheEntry;

namespace {

// Builds lists of resident fonts from library modules in a made-up machine root and checks them
// record by record. The fixture installs the font data library and holds an empty model entry;
// AddRow fills that entry's substitution rows, and the loader joins a record to the row whose
// printerFont matches the record's faceName. Malformed or missing modules have to give a null
// list. PrinterFontListTest reaches the same loader through a printer handle and follows the
// result into the profile section. A list obtained goes back through FreeResidentFontList once its
// data has been checked or copied out.
constexpr WCHAR kFontData[] = TEXT("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXPT_F00.DLL");

class FontListTest : public CoreTest {
protected:
  void SetUp() override {
    CoreTest::SetUp();
    InstallFile(QX_FONTDATA_FILE, "QXPT_F00.DLL");
    entry_ = std::make_unique<ModelCacheEntry>();
  }
  void TearDown() override {
    // The code page outlives a test, and the last case of the Japanese test leaves it at 932, so
    // it is put back before other tests load a list.
    PlatSetAnsiCodePage(1252);
    CoreTest::TearDown();
  }
  // Installs a directory fixture module as FONTDIR.DLL and gives its path.
  std::basic_string<WCHAR> Fixture(const std::string &name) {
    InstallFile(std::string(QX_FONTDIR_MODULES) + "/qxfontdir_" + name + ".so", "FONTDIR_" + name + ".DLL");
    return kDriverFolder + W("FONTDIR_" + name + ".DLL");
  }
  void AddRow(const char *face, const char *printerFont) {
    // Takes the next unused row and raises the count, so four calls fill rows 0 to 3. The caller
    // has to stay within the table.
    DefaultSubstitutionRow &row = entry_->substitutions[entry_->substitutionCount++];
    CopyRow(row.faceName, face);
    CopyRow(row.printerFont, printerFont);
  }
  static void CopyRow(WCHAR (&field)[64], const char *text) { qxpt::CopyText(field, 64, W(text).c_str()); }
  // Copies the names, so the result may be used after the list is freed. The list must not be
  // null.
  static std::vector<std::string> Names(const qxpt::ResidentFontList *list) {
    std::vector<std::string> names;
    for (int i = 0; i < list->count; ++i) names.push_back(Narrow(list->records[i].faceName));
    return names;
  }

  // Loaded records point straight at rows in here, so the entry has to outlive the list.
  std::unique_ptr<ModelCacheEntry> entry_;
};

TEST_F(FontListTest, ListsTheModuleFontsWithTheirDefaultRows) {
  AddRow("Arial", "helvetica");          // another letter case
  AddRow("Times New Roman", "Times");
  AddRow("Courier New", "Courier");
  AddRow("Some Face", "No Such Printer Font");
  // With the count at 32 the loader is told of 28 empty rows as well, and none of them may attach
  // to a record.
  entry_->substitutionCount = 32; // as the model cache sets it: the rows past these are empty
  qxpt::ResidentFontList *list = qxpt::LoadResidentFontListFrom(kFontData, entry_.get());
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count, 85);
  std::vector<std::string> names = Names(list);
  EXPECT_EQ(names[0], "AvantGarde Demi");
  EXPECT_EQ(names[38], "Antiqe Olvive Bold Italic");
  EXPECT_EQ(names[84], "Arial Bold Italic");
  for (int i = 0; i < 85; ++i) {
    const FontDirectoryRecord &rec = list->records[i];
    // Compares addresses, not texts: Helvetica is record 25 and must point at row 0, Times is 29
    // at row 1, Courier is 57 at row 2. Row 3 names a font the directory lacks, so no record
    // points at it.
    const void *expect = i == 25 ? &entry_->substitutions[0] : i == 29 ? &entry_->substitutions[1]
                         : i == 57 ? &entry_->substitutions[2] : nullptr;
    EXPECT_EQ(rec.fontRow, expect) << names[size_t(i)];
    EXPECT_EQ(rec.readerSlot2, 0u);
  }
  EXPECT_EQ(list->records[25].attributes, 0x980u);
  EXPECT_EQ(list->records[25].metricsId, 27);
  EXPECT_EQ(list->records[75].pclTypeface, 31402u);
  qxpt::FreeResidentFontList(list);

  // Without a model entry no record has a row.
  list = qxpt::LoadResidentFontListFrom(kFontData, nullptr);
  ASSERT_NE(list, nullptr);
  for (int i = 0; i < list->count; ++i) EXPECT_EQ(list->records[i].fontRow, nullptr);
  qxpt::FreeResidentFontList(list);
}

TEST_F(FontListTest, JapaneseFontsOnlyOnAJapaneseSystem) {
  std::basic_string<WCHAR> path = Fixture("cp932");
  qxpt::ResidentFontList *all = qxpt::LoadResidentFontListFrom(kFontData, nullptr);
  ASSERT_NE(all, nullptr);
  std::vector<std::string> allNames = Names(all);
  qxpt::FreeResidentFontList(all);

  struct Case {
    UINT acp;
    int count;
  };
  for (Case c : {Case{1252, 82}, Case{1250, 82}, Case{936, 82}, Case{932, 85}}) {
    SCOPED_TRACE(c.acp);
    PlatSetAnsiCodePage(c.acp);
    qxpt::ResidentFontList *list = qxpt::LoadResidentFontListFrom(path.c_str(), nullptr);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, c.count);
    // Outside code page 932 records 3, 40 and 84 drop out and the rest close up in order, which
    // makes 85 - 3 = 82.
    std::vector<std::string> expect;
    for (size_t i = 0; i < allNames.size(); ++i)
      if (c.acp == 932 || (i != 3 && i != 40 && i != 84)) expect.push_back(allNames[i]);
    EXPECT_EQ(Names(list), expect);
    // Record 40 carries code page 932. Without it and record 3, the former record 41 moves down
    // two places to 39, and that one has code page 0.
    EXPECT_EQ(list->records[c.acp == 932 ? 40 : 39].codePage, c.acp == 932 ? 932 : 0);
    qxpt::FreeResidentFontList(list);
  }
}

TEST_F(FontListTest, MalformedOrMissingDirectoryGivesNoList) {
  for (const char *fixture : {"oversize", "count", "nameoffset", "unended", "inrecords"}) {
    SCOPED_TRACE(fixture);
    EXPECT_EQ(qxpt::LoadResidentFontListFrom(Fixture(fixture).c_str(), entry_.get()), nullptr);
  }
  // A library without a font directory, a missing file, no name.
  EXPECT_EQ(qxpt::LoadResidentFontListFrom((std::basic_string<WCHAR>(kDriverFolder) + TEXT("QXHTONE.DLL")).c_str(),
                                           nullptr),
            nullptr);
  EXPECT_EQ(qxpt::LoadResidentFontListFrom(TEXT("C:\\Windows\\System32\\NOFONTS.DLL"), nullptr), nullptr);
  EXPECT_EQ(qxpt::LoadResidentFontListFrom(TEXT(""), nullptr), nullptr);
  EXPECT_EQ(qxpt::LoadResidentFontListFrom(nullptr, nullptr), nullptr);
  // The library is released again each time.
  EXPECT_EQ(GetModuleHandleW(TEXT("FONTDIR_OVERSIZE.DLL")), nullptr);
}

TEST_F(FontListTest, DataFileMustBeALibrary) {
  struct Case {
    const WCHAR *path;
    bool library;
  };
  // The rule is about the last three characters: they must be DLL in any letter case. A bare DLL
  // passes without a dot, LL is too short, and a blank at the end spoils the match.
  const Case cases[] = {{kFontData, true},          {TEXT("qxpt_f00.dll"), true}, {TEXT("X.Dll"), true},
                        {TEXT("DLL"), true},        {TEXT("QXPT.DAT"), false},    {TEXT("LL"), false},
                        {TEXT("QXPT_F00.DLL "), false}, {TEXT(""), false},       {nullptr, false}};
  for (const Case &c : cases) EXPECT_EQ(qxpt::IsLibraryFileName(c.path), c.library) << Narrow(c.path);
}

TEST_F(FontListTest, SectionNameIsModelCommaTrueTypeSubstitutions) {
  WCHAR section[qxpt::kSubstSectionChars];
  qxpt::GetSubstitutionSection(kModelA, section, qxpt::kSubstSectionChars);
  EXPECT_EQ(Narrow(section), "Varnoth QX-C3500 PCL,TrueType Substitutions");
  // At most 127 characters in all.
  std::basic_string<WCHAR> longModel(110, 'M');
  // The model name goes in whole and the suffix is cut: 110 characters leave 127 - 110 = 17, room
  // for the comma and 16 more. A name of 127 leaves no room even for the comma.
  qxpt::GetSubstitutionSection(longModel.c_str(), section, qxpt::kSubstSectionChars);
  EXPECT_EQ(Narrow(section), std::string(110, 'M') + ",TrueType Substit");
  std::basic_string<WCHAR> fullModel(127, 'M');
  qxpt::GetSubstitutionSection(fullModel.c_str(), section, qxpt::kSubstSectionChars);
  EXPECT_EQ(Narrow(section), std::string(127, 'M'));
}

} // namespace

namespace {

// A printer whose driver names dataFile as its data file.
class PrinterFontListTest : public FontListTest {
protected:
  HANDLE AddPrinter(const WCHAR *dataFile) {
    qxtest::BecomeAdministrator();
    EXPECT_TRUE(PlatAddFilePort(TEXT("FILE1:"), TEXT("C:\\out\\file1.prn")));
    qxtest::TestPrinter t;
    t.printerName = TEXT("Office Printer");
    t.driverName = TEXT("Varnoth QX Driver");
    t.dataFile = dataFile;
    return qxtest::AddTestPrinter(root(), t);
  }
};

TEST_F(PrinterFontListTest, DriverDataFileNamesTheFontLibrary) {
  HANDLE printer = AddPrinter(TEXT("QXPT_F00.DLL"));
  ASSERT_NE(printer, nullptr);
  WCHAR file[MAX_PATH];
  qxpt::GetDriverDataFile(printer, file, MAX_PATH);
  EXPECT_EQ(std::basic_string<WCHAR>(file), kFontData);
  qxpt::ResidentFontList *list = qxpt::LoadResidentFontList(printer, entry_.get());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->count, 85);
  qxpt::FreeResidentFontList(list);

  // A path that does not fit is no path; a failing call gives none either.
  qxpt::GetDriverDataFile(printer, file, 20);
  // The path has 52 characters. With room for 20 the buffer is emptied rather than left with a cut
  // path that could name something else.
  EXPECT_EQ(file[0], 0);
  EXPECT_TRUE(ClosePrinter(printer));
  // Puts a mark in the buffer, which is already empty, so the next check proves that the failing
  // call itself clears it.
  file[0] = 'x';
  qxpt::GetDriverDataFile(nullptr, file, MAX_PATH);
  EXPECT_EQ(file[0], 0);
  EXPECT_EQ(qxpt::LoadResidentFontList(nullptr, entry_.get()), nullptr);
}

// The default section goes in only when the driver's data file is a library.
TEST_F(PrinterFontListTest, DefaultSubstitutionsFromThePrinterDriver) {
  ASSERT_GE(qxpt::LoadModelData(kModelA, nullptr, FALSE), 0);
  const ModelCacheEntry *entry = qxpt::FindModelEntry(kModelA);
  ASSERT_NE(entry, nullptr);
  HANDLE printer = AddPrinter(TEXT("QXPT_F00.DLL"));
  ASSERT_EQ(qxpt::MakeDefaultFontSubstitutions(printer, &entry->record), 1);
  WCHAR value[16];
  GetPrivateProfileStringW(TEXT("Varnoth QX-C3500 PCL,TrueType Substitutions"), TEXT("Times New Roman"), TEXT(""),
                           value, 16, qxpt::g_iniPath);
  // 29 is the place of Times in the font directory, the printer font the model's row gives for
  // Times New Roman.
  EXPECT_EQ(Narrow(value), "29");
  ClosePrinter(printer);
}

TEST_F(PrinterFontListTest, NoDefaultSubstitutionsWithoutAFontLibrary) {
  ASSERT_GE(qxpt::LoadModelData(kModelA, nullptr, FALSE), 0);
  WriteDriverFile("QXPT.DAT", "data");
  HANDLE printer = AddPrinter(TEXT("QXPT.DAT"));
  EXPECT_EQ(qxpt::MakeDefaultFontSubstitutions(printer, &qxpt::FindModelEntry(kModelA)->record), 0);
  WCHAR keys[64];
  // A null key name asks for the names of the section's keys, so a length of 0 means nothing was
  // written there.
  EXPECT_EQ(GetPrivateProfileStringW(TEXT("Varnoth QX-C3500 PCL,TrueType Substitutions"), nullptr, TEXT(""), keys, 64,
                                     qxpt::g_iniPath),
            0u);
  ClosePrinter(printer);
}

} // namespace

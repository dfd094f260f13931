// TrueType substitutions of a model in QXPT.INI: loading, defaults, saving,
// and the default section written from the font data module.
#include "core_fixture.h"
#include "font_substitutions.h"
#include "model_data.h"
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

using namespace qxtest;
using qxpt::DefaultSubstitutionRow;
using qxpt::NodeList;
using qxpt::SubstitutionItem;

namespace {

constexpr WCHAR kFontData[] = TEXT("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXPT_F00.DLL");
constexpr WCHAR kSection[] = TEXT("Varnoth QX-C3500 PCL,TrueType Substitutions");

using Items = std::vector<std::pair<std::string, int>>;

class FontSubstitutionsTest : public CoreTest {
protected:
  void SetUp() override {
    CoreTest::SetUp();
    qxpt::NodeListInit(&items_, sizeof(SubstitutionItem));
  }
  void TearDown() override {
    qxpt::NodeListClear(&items_);
    PlatSetMemoryLimit(0);
    CoreTest::TearDown();
  }

  static Items Read(NodeList *list) {
    Items out;
    if (qxpt::NodeListBeginWalk(list))
      while (BYTE *p = qxpt::NodeListNext(list)) {
        auto *item = reinterpret_cast<SubstitutionItem *>(p);
        out.emplace_back(Narrow(item->face), item->printerFont);
      }
    return out;
  }
  void Write(const std::string &key, const std::string &value) {
    WritePrivateProfileStringW(kSection, W(key).c_str(), W(value).c_str(), qxpt::g_iniPath);
  }
  // Keys of the section in file order with their values.
  Items Section() {
    std::vector<WCHAR> keys(8192);
    GetPrivateProfileStringW(kSection, nullptr, TEXT(""), keys.data(), DWORD(keys.size()), qxpt::g_iniPath);
    Items out;
    for (const WCHAR *k = keys.data(); *k; k += lstrlenW(k) + 1) {
      WCHAR value[64];
      GetPrivateProfileStringW(kSection, k, TEXT(""), value, 64, qxpt::g_iniPath);
      out.emplace_back(Narrow(k), std::stoi(Narrow(value)));
    }
    return out;
  }
  // A hand-made list of ten fonts: bit 11 and a default row on records 1, 4,
  // 6 and 9; bit 11 alone on 0 and 7; a row alone on 2 and 5.
  qxpt::ResidentFontList *TenFonts() {
    const char *faces[] = {"Arial", "Times New Roman", "Courier New", "Tahoma", "Verdana"};
    for (int i = 0; i < 5; ++i) qxpt::CopyText(rows_[i].faceName, 64, W(faces[i]).c_str());
    for (int i = 0; i < 10; ++i) records_[i] = FontDirectoryRecord{};
    const std::pair<int, int> withRow[] = {{1, 0}, {4, 1}, {6, 2}, {9, 3}, {2, 4}, {5, 4}};
    for (auto [record, row] : withRow) records_[record].fontRow = &rows_[row];
    for (int r : {1, 4, 6, 9, 0, 7}) records_[r].attributes = 0x980;
    records_[2].attributes = records_[5].attributes = 0x180;
    list_.count = 10;
    list_.records = records_;
    return &list_;
  }

  NodeList items_;
  DefaultSubstitutionRow rows_[5] = {};
  FontDirectoryRecord records_[10];
  qxpt::ResidentFontList list_{};
};

TEST_F(FontSubstitutionsTest, EmptySectionGivesTheDefaultsInRecordOrder) {
  ASSERT_EQ(qxpt::LoadFontSubstitutions(TenFonts(), &items_, kModelA), 0);
  EXPECT_EQ(Read(&items_), (Items{{"Arial", 1}, {"Times New Roman", 4}, {"Courier New", 6}, {"Tahoma", 9}}));
  // Loading again resets the list first.
  ASSERT_EQ(qxpt::LoadFontSubstitutions(TenFonts(), &items_, kModelA), 0);
  EXPECT_EQ(items_.count, 4);
}

TEST_F(FontSubstitutionsTest, SectionKeysLoadInOrderAndNoDefaultIsAdded) {
  Write("Verdana", "12");
  Write("Bad Number", "abc");
  Write("Negative", "-3");
  Write("A Face Name Longer Than Thirty-One Characters", "7");
  ASSERT_EQ(qxpt::LoadFontSubstitutions(TenFonts(), &items_, kModelA), 0);
  // Arial and the other defaults stay out: the user's section decides.
  EXPECT_EQ(Read(&items_), (Items{{"Verdana", 12}, {"Bad Number", 0}, {"Negative", -3},
                                  {"A Face Name Longer Than Thirty-", 7}}));
  // Another model's section is another list.
  ASSERT_EQ(qxpt::LoadFontSubstitutions(TenFonts(), &items_, kModelB), 0);
  EXPECT_EQ(items_.count, 4);
  EXPECT_EQ(Read(&items_).front().first, "Arial");
}

TEST_F(FontSubstitutionsTest, AtMostNinetyThreeKeysLoad) {
  std::ostringstream ini;
  ini << "[Varnoth QX-C3500 PCL,TrueType Substitutions]\r\n";
  for (int i = 0; i < 100; ++i) ini << "Face" << i << "=" << i << "\r\n";
  root().writeFile("ProgramData/QXPT/QXPT.INI", ini.str());
  WritePrivateProfileStringW(nullptr, nullptr, nullptr, qxpt::g_iniPath); // drop the profile cache
  ASSERT_EQ(qxpt::LoadFontSubstitutions(TenFonts(), &items_, kModelA), 0);
  Items got = Read(&items_);
  ASSERT_EQ(got.size(), 93u);
  EXPECT_EQ(got.front(), (std::pair<std::string, int>{"Face0", 0}));
  EXPECT_EQ(got.back(), (std::pair<std::string, int>{"Face92", 92}));
}

TEST_F(FontSubstitutionsTest, NoFontListOrNoMemoryGivesOne) {
  ASSERT_EQ(qxpt::LoadFontSubstitutions(TenFonts(), &items_, kModelA), 0);
  EXPECT_EQ(qxpt::LoadFontSubstitutions(nullptr, &items_, kModelA), 1);
  EXPECT_EQ(items_.count, 4); // untouched
  PlatSetMemoryLimit(4096);    // the key list cannot be had
  EXPECT_EQ(qxpt::LoadFontSubstitutions(TenFonts(), &items_, kModelA), 1);
}

TEST_F(FontSubstitutionsTest, SavingWritesTheSectionAfresh) {
  Write("Old Face", "3");
  Write("Verdana", "1");
  ASSERT_EQ(qxpt::LoadFontSubstitutions(TenFonts(), &items_, kModelA), 0);
  // Remove the first item, change the second, add one.
  qxpt::NodeListRemove(&items_, items_.first);
  auto *item = static_cast<SubstitutionItem *>(GlobalLock(items_.first));
  item->printerFont = -2;
  GlobalUnlock(items_.first);
  auto *added = static_cast<SubstitutionItem *>(GlobalLock(qxpt::NodeListAppendNew(&items_)));
  qxpt::CopyText(added->face, 32, TEXT("Tahoma"));
  added->printerFont = 84;
  GlobalUnlock(items_.last);
  qxpt::SaveFontSubstitutions(&items_, kModelA);
  EXPECT_EQ(Section(), (Items{{"Verdana", -2}, {"Tahoma", 84}}));

  // Saving an empty list leaves no key.
  qxpt::NodeListClear(&items_);
  qxpt::SaveFontSubstitutions(&items_, kModelA);
  EXPECT_TRUE(Section().empty());
}

TEST_F(FontSubstitutionsTest, DefaultSectionWrittenFromTheFontDataModule) {
  InstallFile(QX_FONTDATA_FILE, "QXPT_F00.DLL");
  ASSERT_GE(qxpt::LoadModelData(kModelA, nullptr, FALSE), 0);
  const qxpt::ModelCacheEntry *entry = qxpt::FindModelEntry(kModelA);
  ASSERT_NE(entry, nullptr);
  // Rows Arial, Times New Roman, Courier New; the other 29 empty.
  ASSERT_EQ(Narrow(entry->substitutions[2].printerFont), "Courier");
  ASSERT_EQ(entry->substitutions[3].printerFont[0], 0);

  // Not a library name, or no such library: nothing written.
  EXPECT_EQ(qxpt::MakeDefaultFontSubstitutionsFrom(TEXT("C:\\Windows\\QXPT_F00.DAT"), &entry->record), 0);
  EXPECT_EQ(qxpt::MakeDefaultFontSubstitutionsFrom(TEXT(""), &entry->record), 0);
  EXPECT_EQ(qxpt::MakeDefaultFontSubstitutionsFrom(TEXT("C:\\Windows\\NOFONTS.DLL"), &entry->record), 0);
  EXPECT_TRUE(Section().empty());

  ASSERT_EQ(qxpt::MakeDefaultFontSubstitutionsFrom(kFontData, &entry->record), 1);
  // Helvetica is record 25, Times 29, Courier 57.
  EXPECT_EQ(Section(), (Items{{"Arial", 25}, {"Times New Roman", 29}, {"Courier New", 57}}));
  std::string ini = root().readFile("ProgramData/QXPT/QXPT.INI");
  EXPECT_NE(ini.find("[Varnoth QX-C3500 PCL,TrueType Substitutions]"), std::string::npos);
}

} // namespace

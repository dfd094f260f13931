// Saved driver settings: the per-user index in QXPT.INI, the set files and
// their checks, snapshot, apply and the comparison with the selected item.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "restore_defaults.h"
#include "setting_sets.h"
#include "sheet_fixture.h"

namespace {

using namespace qxpt;
using qxtest::Narrow;

// Runs the saved-settings functions against an INI index and set files on disk, and reads both
// back to judge the result. A test first fills the combo box, which creates the index, then picks
// an item and adds, removes, saves, loads or applies it. The selection is a position and a name in
// the private record; Select changes both together and leaves the combo box alone. Snapshot and
// load both work on the model's cache entry, so a snapshot has to come before the save and a load
// before the apply.
class SettingSetTest : public qxtest::SheetFixture {
protected:
  void SetUp() override {
    SheetFixture::SetUp();
    page_ = CreateWindowExW(0, TEXT("Static"), TEXT("page"), WS_POPUP, 0, 0, 300, 200, nullptr, nullptr, nullptr,
                            nullptr);
    combo_ = CreateWindowExW(0, TEXT("ComboBox"), nullptr, WS_CHILD | CBS_DROPDOWNLIST | CBS_HASSTRINGS, 0, 0, 100,
                             100, page_, reinterpret_cast<HMENU>(kSettingSetComboId), nullptr, nullptr);
    ASSERT_TRUE(combo_);
    ASSERT_TRUE(GetSettingSetSection(sheet(), section_, 192));
  }
  std::string Key(const WCHAR *key) {
    WCHAR value[128] = {};
    GetPrivateProfileStringW(section_, key, TEXT("<none>"), value, 128, g_iniPath);
    return Narrow(value);
  }
  void Write(const WCHAR *key, const WCHAR *value) { WritePrivateProfileStringW(section_, key, value, g_iniPath); }
  void Select(int item, const WCHAR *name) {
    priv().driverSettingChoice = SHORT(item);
    CopyText(priv().displayNameChosenDriver, 32, name);
  }
  std::string ComboText(int i) {
    WCHAR text[64] = {};
    SendMessageW(combo_, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
    return Narrow(text);
  }
  std::basic_string<WCHAR> SetPath(int number) {
    WCHAR path[kPathChars];
    // EXPECT and not ASSERT: a failed ASSERT returns without a value, which does not compile in a
    // function returning a string.
    EXPECT_TRUE(GetSettingSetFilePath(sheet(), number, path, kPathChars));
    return path;
  }
  // The set file's bytes through the platform (empty when it cannot be opened).
  std::vector<char> ReadSet(int number) {
    std::vector<char> bytes;
    HANDLE f = CreateFileW(SetPath(number).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return bytes;
    // The buffer is larger than the 4546 bytes of a valid set, so a file that came out too long
    // shows its real length, up to 8192 bytes.
    bytes.resize(8192);
    DWORD read = 0;
    ReadFile(f, bytes.data(), DWORD(bytes.size()), &read, nullptr);
    CloseHandle(f);
    bytes.resize(read);
    return bytes;
  }
  void WriteSet(int number, const std::vector<char> &bytes) {
    // CREATE_ALWAYS empties an existing file first. Otherwise the image that is one byte shorter
    // would leave the old last byte in place, and the file would still have the valid size.
    HANDLE f = CreateFileW(SetPath(number).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(f, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(f);
  }
  HWND page_ = nullptr;
  HWND combo_ = nullptr;
  WCHAR section_[192] = {};
};

TEST_F(SettingSetTest, FirstUseCreatesTheIndex) {
  EXPECT_NE(Narrow(section_).find(", Driver Setting File, "), std::string::npos);
  // The new index has two items, positions 0 and 1, so 5 has to fall back to 0.
  priv().driverSettingChoice = 5;
  FillSettingSetCombo(page_, sheet());
  EXPECT_EQ(Key(TEXT("FILE1")), "Defaults");
  EXPECT_EQ(Key(TEXT("FILE2")), "Current Settings");
  EXPECT_EQ(Key(TEXT("Entry")), "1,2,");
  EXPECT_EQ(Key(TEXT("numDefine")), "2");
  EXPECT_EQ(priv().driverSettingChoice, 0);
  EXPECT_EQ(priv().numberSavedDriverSettings, 2);
  EXPECT_EQ(SendMessageW(combo_, CB_GETCOUNT, 0, 0), 2);
  EXPECT_EQ(ComboText(1), "Current Settings");

  // Saved sets follow in Entry's order; a selection past the count becomes 0.
  Write(TEXT("FILE5"), TEXT("Five"));
  Write(TEXT("FILE3"), TEXT("Three"));
  // Position and number are different things: position 2 is the third number in Entry, 5, and so
  // shows FILE5. numDefine has to grow together with the list.
  Write(TEXT("Entry"), TEXT("1,2,5,3,"));
  Write(TEXT("numDefine"), TEXT("4"));
  priv().driverSettingChoice = 3;
  FillSettingSetCombo(page_, sheet());
  EXPECT_EQ(SendMessageW(combo_, CB_GETCOUNT, 0, 0), 4);
  EXPECT_EQ(ComboText(2), "Five");
  EXPECT_EQ(ComboText(3), "Three");
  EXPECT_EQ(priv().driverSettingChoice, 3);
  priv().driverSettingChoice = 4;
  FillSettingSetCombo(page_, sheet());
  EXPECT_EQ(priv().driverSettingChoice, 0);
}

TEST_F(SettingSetTest, NumbersAreReusedAndDeletingKeepsTheFile) {
  FillSettingSetCombo(page_, sheet());
  Write(TEXT("FILE3"), TEXT("Three"));
  Write(TEXT("FILE5"), TEXT("Five"));
  Write(TEXT("Entry"), TEXT("1,2,3,5,"));
  Write(TEXT("numDefine"), TEXT("4"));
  // Numbers 1, 2, 3 and 5 are taken, so the new set fills the gap and becomes 4. Its number still
  // goes to the end of Entry, so the items before it keep their positions.
  Select(4, TEXT("Four"));
  AddSettingSetEntry(sheet());
  EXPECT_EQ(Key(TEXT("FILE4")), "Four");
  EXPECT_EQ(Key(TEXT("Entry")), "1,2,3,5,4,");
  EXPECT_EQ(Key(TEXT("numDefine")), "5");
  SnapshotSettingSet(sheet(), entry());
  ASSERT_EQ(SaveSettingSetFile(sheet(), entry()), 1);
  EXPECT_EQ(ReadSet(4).size(), 4546u);

  // Names compare exactly.
  EXPECT_EQ(SettingSetNameExists(sheet(), TEXT("Four")), 1);
  EXPECT_EQ(SettingSetNameExists(sheet(), TEXT("four")), 0);
  EXPECT_EQ(SettingSetNameExists(sheet(), TEXT("Defaults")), 1);

  // Removal takes the number out of Entry and lowers numDefine. The FILE4 key and the set file
  // stay behind, yet the name no longer counts as existing.
  RemoveSettingSetEntry(sheet());
  EXPECT_EQ(Key(TEXT("Entry")), "1,2,3,5,");
  EXPECT_EQ(Key(TEXT("numDefine")), "4");
  EXPECT_EQ(Key(TEXT("FILE4")), "Four");
  EXPECT_EQ(ReadSet(4).size(), 4546u);
  EXPECT_EQ(SettingSetNameExists(sheet(), TEXT("Four")), 0);

  // A later save takes number 4 again.
  Select(4, TEXT("Another"));
  AddSettingSetEntry(sheet());
  EXPECT_EQ(Key(TEXT("FILE4")), "Another");
  EXPECT_EQ(Key(TEXT("Entry")), "1,2,3,5,4,");
}

TEST_F(SettingSetTest, RemovingANumberLeavesLongerNumbersAlone) {
  FillSettingSetCombo(page_, sheet());
  Write(TEXT("FILE1"), TEXT("Defaults"));
  Write(TEXT("FILE11"), TEXT("Eleven"));
  Write(TEXT("FILE3"), TEXT("Three"));
  Write(TEXT("Entry"), TEXT("1,2,11,3,"));
  Write(TEXT("numDefine"), TEXT("4"));
  Select(3, TEXT("Three"));
  RemoveSettingSetEntry(sheet());
  EXPECT_EQ(Key(TEXT("Entry")), "1,2,11,");
  // A name no item has changes nothing.
  Select(2, TEXT("Nobody"));
  // Position 2 is a real item here, number 11, but the name does not fit it, so the list and the
  // count stay as they are.
  RemoveSettingSetEntry(sheet());
  EXPECT_EQ(Key(TEXT("Entry")), "1,2,11,");
  EXPECT_EQ(Key(TEXT("numDefine")), "3");
}

TEST_F(SettingSetTest, FilesOfTheWrongSizeOrWithBadBlocksLoadAsDefaults) {
  FillSettingSetCombo(page_, sheet());
  Select(2, TEXT("Mine"));
  AddSettingSetEntry(sheet());
  priv().darkness = 17;
  SnapshotSettingSet(sheet(), entry());
  ASSERT_EQ(SaveSettingSetFile(sheet(), entry()), 1);
  std::vector<char> good = ReadSet(3);
  ASSERT_EQ(good.size(), 4546u);
  EXPECT_EQ(good[0], 2);
  EXPECT_EQ(good[2], 1);
  // The file is a 16-bit block count followed by blocks, each a 4-byte head and its data. The
  // first head is at 2, so the second is at 2 + 4 + 1984 = 1990 and its data ends at 1990 + 4 +
  // 2552 = 4546, the file size. The BYTE casts keep a signed char from spreading its sign over the
  // high bits.
  EXPECT_EQ(BYTE(good[4]) | BYTE(good[5]) << 8, 1984);
  EXPECT_EQ(good[1990], 2);
  EXPECT_EQ(BYTE(good[1992]) | BYTE(good[1993]) << 8, 2552);

  auto load = [&](std::vector<char> bytes) {
    WriteSet(3, bytes);
    // The marker shows whether the load wrote the field at all, on success as well as on refusal.
    entry()->savedDefaults.UDDarkness = -99;
    return LoadSettingSetFile(sheet(), entry());
  };
  EXPECT_EQ(load(good), 1);
  EXPECT_EQ(entry()->savedDefaults.UDDarkness, 17);

  std::vector<char> shorter(good.begin(), good.end() - 1);
  std::vector<char> longer = good;
  longer.push_back(0);
  std::vector<char> manyBlocks = good;
  manyBlocks[0] = 3; // a third block head would lie past the end
  std::vector<char> longBlock = good;
  // The length becomes 0x09FF = 2559, seven more than 2552, so the block would end at 4553.
  longBlock[1992] = char(0xFF); // the second block runs past the end
  longBlock[1993] = 0x09;
  std::vector<char> negative = good;
  // This is the high byte of the block count, which becomes 0x8002, a negative number in a signed
  // 16-bit field.
  negative[1] = char(0x80);
  for (const auto &bytes : {shorter, longer, manyBlocks, longBlock, negative}) {
    EXPECT_EQ(load(bytes), 0);
    // A refused file still changes the entry: the 0 comes with the model's defaults in place of
    // the marker.
    EXPECT_EQ(entry()->savedDefaults.UDDarkness, entry()->defaults.UDDarkness);
  }
  // No file at all.
  Select(2, TEXT("Unsaved"));
  entry()->savedDefaults.UDDarkness = -99;
  EXPECT_EQ(LoadSettingSetFile(sheet(), entry()), 0);
  EXPECT_EQ(entry()->savedDefaults.UDDarkness, entry()->defaults.UDDarkness);
}

TEST_F(SettingSetTest, SavedSetSelectedAgainMatches) {
  sheet()->model.flags |= kFlagMKK;
  FillSettingSetCombo(page_, sheet());
  priv().darkness = 12;
  priv().savedSetCarriesPaper = 1;
  dm().pub.dmCopies = 3;
  dm().pub.dmOrientation = 2;
  priv().outputBin = 17;
  Select(2, TEXT("Landscape copies"));
  AddSettingSetEntry(sheet());
  SnapshotSettingSet(sheet(), entry());
  ASSERT_EQ(SaveSettingSetFile(sheet(), entry()), 1);

  // Back to the defaults, then the set is selected again.
  std::memset(&entry()->savedDefaults, 0, sizeof(DefaultSettings));
  RestoreDefaults(sheet());
  Select(0, TEXT("Defaults"));
  // Zero means that the working settings equal the selected item; any other value means that they
  // differ.
  EXPECT_EQ(MatchesSelectedSettingSet(sheet()), 0);
  Select(2, TEXT("Landscape copies"));
  EXPECT_NE(MatchesSelectedSettingSet(sheet()), 0);
  ASSERT_EQ(LoadSettingSetFile(sheet(), entry()), 1);
  ApplySettingSet(sheet());
  EXPECT_EQ(dm().pub.dmCopies, 3);
  EXPECT_EQ(dm().pub.dmOrientation, 2);
  EXPECT_EQ(priv().outputBin, 17);
  EXPECT_EQ(priv().darkness, 12);
  EXPECT_EQ(MatchesSelectedSettingSet(sheet()), 0);

  dm().pub.dmCopies = 4;
  EXPECT_NE(MatchesSelectedSettingSet(sheet()), 0);
  dm().pub.dmCopies = 3;
  Select(1, TEXT("Current Settings"));
  // The settings equal the saved set again, but the "Current Settings" item still reports a
  // difference.
  EXPECT_NE(MatchesSelectedSettingSet(sheet()), 0);
}

TEST(CharSearch, StopsAtTheEnd) {
  const WCHAR text[] = TEXT("QXC3500.INI");
  EXPECT_EQ(FindCharW(text, '.'), text + 7);
  EXPECT_EQ(IndexOfCharW(text, '.'), 7);
  EXPECT_EQ(FindCharW(text, 'Z'), nullptr);
  // The terminator does not count as a character of the text: looking for 0 gives -1 and not the
  // length, 11.
  EXPECT_EQ(IndexOfCharW(text, 0), -1);
  EXPECT_EQ(IndexOfCharW(TEXT(""), '.'), -1);
}

} // namespace

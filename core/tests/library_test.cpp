// Library start-up, user-defined papers, number text, language modules,
// node lists and the guard.
#include "platform_ui.h"
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "core_fixture.h"
#include "event_log.h"
#include "failing_new.h"
#include "guard.h"
#include "lang_modules.h"
#include "model_data.h"
#include "node_list.h"
#include "number_text.h"
#include "planted.h"
#include "user_papers.h"

using namespace qxpt;
using qxtest::W;

namespace {

// Drives the driver library's common services through their public calls and checks what comes
// back. The fixture's helpers write settings to the profile or the registry, and the library reads
// them from there. Paper definitions are cached, so a test writes the entries, changes UpdateNo,
// refreshes and then queries, in that order. Tests of language modules set the locale or the
// registry language first, because loading a module consults it. Number text and node lists need
// no machine state and stand as plain tests, while the guard tests read their results from the
// event log as well.
class LibraryTest : public qxtest::CoreTest {
protected:
  void Ini(const WCHAR *section, const WCHAR *key, const char *value) {
    WritePrivateProfileStringW(section, key, value ? W(value).c_str() : nullptr, g_iniPath);
  }
  void SetLangRegistry(const WCHAR *name, DWORD value) {
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, TEXT("SOFTWARE\\Varnoth\\QXVZLG\\0.0"), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                    &key, nullptr);
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof value);
    RegCloseKey(key);
  }
  std::string LangString(HMODULE m, UINT id) {
    WCHAR text[128];
    LoadLangString(m, id, text, 128);
    return qxtest::Narrow(text);
  }
};

TEST_F(LibraryTest, IniPathByWindowsVersion) {
  EXPECT_EQ(qxtest::Narrow(g_iniPath), "C:\\ProgramData\\QXPT\\QXPT.INI");
  // Windows 5.1 keeps the settings file in the Windows folder. g_iniPath still holds the path from
  // before the version change, so the path is built afresh into a local buffer.
  PlatSetWindowsVersion(5, 1, 2600, nullptr);
  WCHAR path[kPathChars];
  BuildIniPath(path, kPathChars);
  EXPECT_TRUE(CompareNoCase(path, TEXT("C:\\Windows\\QXPT.INI")));
  EXPECT_FALSE(IsThemeBound());
}

TEST_F(LibraryTest, ThemeLibraryComesFromTheSystemFolderOnly) {
  // Beside the program (the fixture's stands in the driver folder), where a
  // bare name is looked for first.
  qxtest::PlantModule(root(), DriverFile("UxTheme.dll"));
  // The theme library is looked for during start-up, so start-up has to run again once the planted
  // copy is in place. An empty record means that copy was not loaded.
  Reattach();
  EXPECT_EQ(qxtest::PlantedLoads(root()), "");
}

TEST_F(LibraryTest, UserPaperListsAndQueries) {
  PlatSetUserLocale(0x0409);
  LoadModelData(qxtest::kModelA, nullptr, FALSE); // free-size limits 762-2159 x 1270-3556
  Ini(TEXT("UserDefPaper"), TEXT("numDefine"), "2");
  // The comma after 401 closes that id. Without it the paper would be read but not counted, as
  // PaperEntryCommaRuleAndUpdateNo shows.
  Ini(TEXT("UserDefPaper"), TEXT("PaperEntry"), "400,401,");
  Ini(TEXT("UserDefPaper"), TEXT("Paper400"), "Card,1000,1500,0,1");
  Ini(TEXT("UserDefPaper"), TEXT("Paper401"), "A very long name for a banner paper of ours,2000,2000,1,0");
  Ini(TEXT("UserDefPaper"), TEXT("UpdateNo"), "1");
  RefreshUserPaperCache();
  const ModelRecord *r = &FindModelEntry(qxtest::kModelA)->record;
  WORD out[256] = {};
  EXPECT_EQ(QueryUserPapers(r, 1, out, 0, nullptr), 2);
  EXPECT_EQ(QueryUserPapers(r, 11, out, 0, nullptr), 401);
  // Action 5 writes width and length in tenths of a millimetre and returns the id that follows, so
  // a caller can step through the papers.
  EXPECT_EQ(QueryUserPapers(r, 5, out, 400, nullptr), 401); // next id, within the limits
  EXPECT_EQ(out[0], 1000);
  EXPECT_EQ(out[1], 1500);
  std::memset(out, 0, sizeof out);
  HMODULE enu = LoadLibraryW((std::basic_string<WCHAR>(qxtest::kDriverFolder) + TEXT("QXPTSENU.DLL")).c_str());
  EXPECT_EQ(enu, nullptr); // not installed yet
  InstallFile(QX_LANG_ENU_FILE, "QXPTSENU.DLL");
  enu = LoadLibraryW((std::basic_string<WCHAR>(qxtest::kDriverFolder) + TEXT("QXPTSENU.DLL")).c_str());
  ASSERT_NE(enu, nullptr);
  QueryUserPapers(r, 4, out, 400, enu);
  // Action 4 puts the id in the first word and the text behind it. A width of 1000 tenths of a
  // millimetre is 3.937 inches, shown as 3.94.
  EXPECT_EQ(out[0], 400);
  EXPECT_EQ(qxtest::Narrow(reinterpret_cast<WCHAR *>(out + 1)), "Card 3.94 x 5.91 in");
  QueryUserPapers(r, 3, out, 401, enu);
  EXPECT_EQ(qxtest::Narrow(reinterpret_cast<WCHAR *>(out)), "A very long name for a ba 200.0 x 200.0 mm");
  FreeLibrary(enu);
  // 401 (0.1 mm 2000 x 2000) is within; a 2000-long paper on a 1200-long model is not.
  Ini(TEXT("UserDefPaper"), TEXT("Paper401"), "Long,1000,4000,0,0");
  // A length of 4000 exceeds the model's limit of 3556, while the width of 1000 lies within 762 to
  // 2159, so one bad side is enough to put a paper outside. UpdateNo has to change or the refresh
  // would keep the old 2000 x 2000.
  Ini(TEXT("UserDefPaper"), TEXT("UpdateNo"), "2");
  RefreshUserPaperCache();
  std::memset(out, 0, sizeof out);
  // The return value counts both papers although one is left out, so it is not the number of ids
  // written.
  EXPECT_EQ(QueryUserPapers(r, 2, out, 0, nullptr), 2);
  EXPECT_EQ(out[0], 400);
  EXPECT_EQ(out[1], 0); // 401 skipped
  // 0x100 added to an action takes in papers outside the model's limits; 0x200 lists just those.
  EXPECT_EQ(QueryUserPapers(r, 0x102, out, 0, nullptr), 2);
  EXPECT_EQ(out[1], 401);
  std::memset(out, 0, sizeof out);
  QueryUserPapers(r, 0x202, out, 0, nullptr);
  EXPECT_EQ(out[0], 401); // only the papers outside
  // 0x8000 in place of a next id marks the end of the papers; the cast gives the negative SHORT
  // that comes back. An undefined id gives -1.
  EXPECT_EQ(QueryUserPapers(r, 2, out, 401, nullptr), SHORT(0x8000)); // last paper, outside
  EXPECT_EQ(QueryUserPapers(r, 2, out, 999, nullptr), -1);
  EXPECT_EQ(QueryUserPapers(r, 15, out, 0, nullptr), 400);
  EXPECT_EQ(out[0], 1);
  QueryUserPapers(r, 14, out, 401, nullptr); // skipped: nothing written
  QueryUserPapers(r, 0x10E, out, 401, nullptr);
  EXPECT_EQ(qxtest::Narrow(reinterpret_cast<WCHAR *>(out)), "Long");
  // The model record's paper list does not hold user papers: -2.
  EXPECT_EQ(FindPaperRow(r, 400), -2);
  // Negative answers tell kinds apart and must not be used as a row: -1 is an id found nowhere, -2
  // a user paper and -3 a long paper, as LongPapersReadAlikeAtLoadAndRefresh shows. Id 9 is in the
  // model's own list, at row 1.
  EXPECT_EQ(FindPaperRow(r, 0), -1);
  EXPECT_EQ(FindPaperRow(r, 9), 1);
}

TEST_F(LibraryTest, PaperEntryCommaRuleAndUpdateNo) {
  Ini(TEXT("UserDefPaper"), TEXT("numDefine"), "2");
  Ini(TEXT("UserDefPaper"), TEXT("PaperEntry"), "400,401");
  Ini(TEXT("UserDefPaper"), TEXT("Paper400"), "One,1000,1500,0,0");
  Ini(TEXT("UserDefPaper"), TEXT("Paper401"), "Two,1000,1500,0,0");
  Ini(TEXT("UserDefPaper"), TEXT("UpdateNo"), "5");
  RefreshUserPaperCache();
  EXPECT_EQ(QueryUserPapers(nullptr, 1, nullptr, 0, nullptr), 1); // 401 read, not counted
  EXPECT_EQ(QueryUserPapers(nullptr, 11, nullptr, 0, nullptr), 401);
  Ini(TEXT("UserDefPaper"), TEXT("PaperEntry"), "400,401,");
  RefreshUserPaperCache(); // UpdateNo unchanged: the cache is kept
  EXPECT_EQ(QueryUserPapers(nullptr, 1, nullptr, 0, nullptr), 1);
  // The corrected list takes effect with a new UpdateNo: 5 keeps the count at 1, 6 brings it to 2.
  Ini(TEXT("UserDefPaper"), TEXT("UpdateNo"), "6");
  RefreshUserPaperCache();
  EXPECT_EQ(QueryUserPapers(nullptr, 1, nullptr, 0, nullptr), 2);
  // A numDefine far beyond any list is capped.
  Ini(TEXT("UserDefPaper"), TEXT("numDefine"), "2000000");
  Ini(TEXT("UserDefPaper"), TEXT("UpdateNo"), "7");
  RefreshUserPaperCache();
  EXPECT_EQ(QueryUserPapers(nullptr, 1, nullptr, 0, nullptr), 2);
}

TEST_F(LibraryTest, LongPapersReadAlikeAtLoadAndRefresh) {
  // The factory long paper arrives with the merge of the global tables.
  LoadModelData(qxtest::kModelA, nullptr, FALSE);
  Ini(TEXT("UserDefLong"), TEXT("UpdateNo"), "1");
  RefreshUserLongPaperCache();
  WORD out[128] = {};
  EXPECT_EQ(QueryUserLongPapers(nullptr, 1, out, 0), 1);
  EXPECT_EQ(QueryUserLongPapers(nullptr, 11, out, 0), 617);
  QueryUserLongPapers(nullptr, 7, out, 617);
  UserLongPaperEntry e;
  // Action 7 copies a whole entry into the buffer. memcpy reads it out without assuming that an
  // array of WORD is aligned for the structure.
  std::memcpy(&e, out, sizeof e);
  EXPECT_EQ(qxtest::Narrow(e.name), "Banner 700");
  EXPECT_EQ(e.width, 2100);
  EXPECT_EQ(e.length, 7000);
  EXPECT_EQ(e.value8, -50);
  EXPECT_EQ(e.value9, 1);
  EXPECT_EQ(e.value11, -30);
  // These are thousandths of an inch worked out from tenths of a millimetre: 2100 / 254 = 8.2677
  // gives 8268, and 7000 / 254 = 27.5591 gives 27559.
  EXPECT_EQ(e.widthInch, 8268);
  EXPECT_EQ(e.lengthInch, 27559);
  EXPECT_EQ(e.flag16, 0);
  QueryUserLongPapers(nullptr, 20, out, 617);
  INT v8;
  std::memcpy(&v8, out, 4);
  EXPECT_EQ(v8, -50);
  Reattach(); // library load reads the same values
  QueryUserLongPapers(nullptr, 7, out, 617);
  UserLongPaperEntry again;
  std::memcpy(&again, out, sizeof again);
  // Compares every byte, so the unused tail of the name and any padding have to be filled alike by
  // both ways of reading.
  EXPECT_EQ(0, std::memcmp(&e, &again, sizeof e));
  QueryUserLongPapers(nullptr, 3, out, 617);
  EXPECT_EQ(qxtest::Narrow(reinterpret_cast<WCHAR *>(out)), "Banner 700 210.0 x 700.0mm");
  LoadModelData(qxtest::kModelA, nullptr, FALSE);
  EXPECT_EQ(FindPaperRow(&FindModelEntry(qxtest::kModelA)->record, 617), -3);
}

TEST(NumberText, Conversions) {
  WCHAR t[32];
  EXPECT_EQ(IntToText(-305, t), 4);
  EXPECT_EQ(qxtest::Narrow(t), "-305");
  EXPECT_EQ(TextToInt(W(" -12ab").c_str()), -12);
  // v is the number without its decimal point and n says how many of its digits are decimals, so
  // 394 with 2 is 3.94. With n at 3, 1234 comes out as 1.23, the last digit dropped, whereas
  // SignedFixedToText below keeps all three.
  struct F {
    INT v;
    int n;
    const char *text;
  } fixed[] = {{2100, 1, "210.0"}, {394, 2, "3.94"}, {5, 1, "0.5"}, {100, 0, "100"}, {1234, 3, "1.23"}, {0, 0, "0"}};
  for (const F &f : fixed) {
    FixedToText(t, f.v, f.n);
    EXPECT_EQ(qxtest::Narrow(t), f.text) << f.v;
  }
  SignedFixedToText(t, -1234, 3);
  EXPECT_EQ(qxtest::Narrow(t), "-1.234");
  SignedFixedToText(t, 500, 3);
  EXPECT_EQ(qxtest::Narrow(t), "0.500");
  SignedFixedToText(t, -5, 1);
  EXPECT_EQ(qxtest::Narrow(t), "-0.5");
  // Parsed with two decimals, so 12.5 becomes 1250, and 12.345 becomes 1234 because the third
  // decimal is dropped. Bad text returns 1 and leaves the digits read so far without scaling: 1x
  // gives 1, not 100, and 1.2.3 gives 12.
  struct P {
    const char *text;
    int result;
    INT value;
  } parse[] = {{"12.5", 0, 1250}, {"12", 0, 1200}, {"12.345", 0, 1234}, {"1x", 1, 1}, {"1.2.3", 1, 12}};
  for (const P &p : parse) {
    INT v = -1;
    EXPECT_EQ(TextToFixed(W(p.text).c_str(), 2, &v), p.result) << p.text;
    EXPECT_EQ(v, p.value) << p.text;
  }
  INT v = 0;
  EXPECT_EQ(TextToSignedFixed(W("-3.5").c_str(), 1, &v), 0);
  EXPECT_EQ(v, -35);
  SHORT s = 0;
  EXPECT_EQ(TextToFixedShort(W("1.x").c_str(), 2, &s), 1);
}

TEST(NumberText, PageLists) {
  // One bit for each page: page n is bit n % 8 of byte n / 8, so page 7 is 0x80 in byte 0 and page
  // 999 is the top bit of byte 124. Faulty syntax returns -1, a page above 999 returns -2.
  BYTE map[128];
  EXPECT_EQ(ParsePageList(W("1-3-5").c_str(), map), -1);
  EXPECT_EQ(ParsePageList(W("1000").c_str(), map), -2);
  EXPECT_EQ(ParsePageList(W("1;2").c_str(), map), -1);
  ASSERT_EQ(ParsePageList(W("7-").c_str(), map), 0);
  EXPECT_EQ(map[0], 0x80);
  EXPECT_EQ(map[124], 0xFF); // pages 992-999
  EXPECT_EQ(map[125], 0);
  // A range without a start begins at page 0, so bits 0 to 3 give 0x0F.
  ASSERT_EQ(ParsePageList(W("-3").c_str(), map), 0);
  EXPECT_EQ(map[0], 0x0F);
  // A range given backwards is turned round: 7 and 2 make 0x84 in byte 0, 8 and 9 make 0x03 in
  // byte 1.
  ASSERT_EQ(ParsePageList(W("9-7, 2").c_str(), map), 0);
  EXPECT_EQ(map[0], 0x84);
  EXPECT_EQ(map[1], 0x03);
  // Rewriting sorts the pages, joins neighbours and overlaps and closes an open end at 999: 3-4
  // and 5 become 3-5.
  struct R {
    const char *in, *out;
  } rewrite[] = {{"5,3-4, 1", "1,3-5"}, {"10-12,11", "10-12"}, {"998-", "998-999"}};
  for (const R &r : rewrite) {
    WCHAR text[32];
    CopyText(text, 32, W(r.in).c_str());
    EXPECT_EQ(PageRangesToText(text, 32), 0);
    EXPECT_EQ(qxtest::Narrow(text), r.out);
  }
  // 7-999 needs five characters and a terminator, more than the four there; on failure the
  // caller's text stays as it was.
  WCHAR small[4];
  CopyText(small, 4, W("7-").c_str());
  EXPECT_EQ(PageRangesToText(small, 4), -1); // "7-999" does not fit
  EXPECT_EQ(qxtest::Narrow(small), "7-");
  EXPECT_EQ(qxtest::Narrow(CopyToken(W("name!forms").c_str(), '!')), "name");
}

// A profile text reads back as written, whatever its ends hold: a reading
// takes away blanks there, then a pair of quotes around the value.
TEST_F(LibraryTest, ProfileTextReadsBackAsWritten) {
  for (const char *text : {"plain", "", "\"q\"", "'a'", "x", "\"'x'\"", " lead", "trail\t", "\"", "'x\"",
                           "\"x\" ", "mid \"q\" dle"}) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(WriteProfileText(TEXT("Texts"), TEXT("k"), W(text).c_str(), g_iniPath));
    WCHAR back[64];
    // The default - tells a key that was not found from one written with empty text.
    GetPrivateProfileStringW(TEXT("Texts"), TEXT("k"), TEXT("-"), back, 64, g_iniPath);
    EXPECT_EQ(qxtest::Narrow(back), text);
  }
}

TEST_F(LibraryTest, WatermarkAndOverlayDefinitions) {
  // Values out of range are moved to the nearest limit instead of failing: size 0 becomes 1, angle
  // -200 becomes -180, colour -5 becomes 0 and the offsets stop at 1000 and -1000. The second
  // definition tries the upper ends, 600 for the size, 180 for the angle and 0xFFFFFF for the
  // colour.
  Ini(TEXT("Watermark"), TEXT("W0000001"), "0,-200,-5,5000,-5000,700,1,128,Arial,x,SECRET,y,9,1,2,3");
  WatermarkDefinition wm;
  ASSERT_EQ(ReadWatermarkDefinition(&wm, TEXT("W0000001")), 1);
  EXPECT_EQ(wm.fontSize, 1);
  EXPECT_EQ(wm.angle, -180);
  EXPECT_EQ(wm.colour, 0u);
  EXPECT_EQ(wm.xOffset, 1000);
  EXPECT_EQ(wm.yOffset, -1000);
  EXPECT_EQ(wm.fontWeight, 700u);
  EXPECT_EQ(wm.charSet, 128);
  EXPECT_EQ(qxtest::Narrow(wm.fontFace), "Arial");
  EXPECT_EQ(qxtest::Narrow(wm.text), "SECRET");
  EXPECT_EQ(qxtest::Narrow(wm.keyName), "W0000001");
  EXPECT_EQ(wm.value13, 9u);
  EXPECT_EQ(wm.value16, 3);
  Ini(TEXT("Watermark"), TEXT("W0000002"), "900,200,99999999");
  ReadWatermarkDefinition(&wm, TEXT("W0000002"));
  EXPECT_EQ(wm.fontSize, 600);
  EXPECT_EQ(wm.angle, 180);
  EXPECT_EQ(wm.colour, 0xFFFFFFu);
  EXPECT_EQ(ReadWatermarkDefinition(&wm, TEXT("W0000003")), 0);

  Ini(TEXT("Defined Overlay"), TEXT("12"), "Form!3,5!4!2-4");
  OverlayEntry o;
  ASSERT_EQ(ReadOverlayDefinition(&o, 12, TEXT("Defined Overlay")), 1);
  EXPECT_EQ(o.overlayId, 12u);
  EXPECT_EQ(o.forms[0], 3);
  EXPECT_EQ(o.forms[1], 5);
  EXPECT_EQ(o.forms[2], -1);
  EXPECT_EQ(o.pageMode, 4);
  // Pages 2 to 4 are bits 2, 3 and 4: 0x04 + 0x08 + 0x10 = 0x1C.
  EXPECT_EQ(o.pageMap[0], 0x1C);
  // The page list 2-4-6 is malformed, and that rejects the whole definition with the same 0 as a
  // key that does not exist.
  Ini(TEXT("Defined Overlay"), TEXT("13"), "Form!3!4!2-4-6");
  EXPECT_EQ(ReadOverlayDefinition(&o, 13, TEXT("Defined Overlay")), 0);
  EXPECT_EQ(ReadOverlayDefinition(&o, 14, TEXT("Defined Overlay")), 0);
}

TEST_F(LibraryTest, LanguageChoice) {
  InstallFile(QX_LANG_ENU_FILE, "QXPTSENU.DLL");
  InstallFile(QX_LANG_JPN_FILE, "QXPTSJPN.DLL");
  InstallFile(QX_LANG_LOC_FILE, "QXPTSLOC.DLL");
  SetLangRegistry(TEXT("LanguageID"), 1041);
  HMODULE m = LoadLangModule(TEXT("QXPTS%s.DLL"));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(LangString(m, 2014), "JPN paper size");
  // Has to come before the delete, since Windows does not remove the file of a loaded library.
  FreeLangModule(m);
  DeleteFileW((std::basic_string<WCHAR>(qxtest::kDriverFolder) + TEXT("QXPTSJPN.DLL")).c_str());
  m = LoadLangModule(TEXT("QXPTS%s.DLL"));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(LangString(m, 2014), "LOC paper size"); // before the later candidate ENU
  FreeLangModule(m);

  WCHAR path[kPathChars];
  // The buffer holds the pattern on the way in and the file found on the way out, so it has to be
  // filled anew before each search.
  CopyText(path, kPathChars, TEXT("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXPTS%s.DLL"));
  EXPECT_EQ(FindLangFile(path, kPathChars), 1); // every candidate first, then LOC
  EXPECT_EQ(qxtest::Narrow(path), "C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXPTSENU.DLL");
  DeleteFileW((std::basic_string<WCHAR>(qxtest::kDriverFolder) + TEXT("QXPTSENU.DLL")).c_str());
  CopyText(path, kPathChars, TEXT("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXPTS%s.DLL"));
  EXPECT_EQ(FindLangFile(path, kPathChars), 1);
  EXPECT_EQ(qxtest::Narrow(path), "C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXPTSLOC.DLL");
}

TEST_F(LibraryTest, CandidatesAndIdOffsets) {
  PlatSetUserLocale(3079);
  INT list[kMaxLanguageCandidates + 1];
  // Austrian German falls back to standard German, 1031, and then to English, 1033. The -1 closes
  // the list, which is why the array has one place more than the maximum.
  EXPECT_EQ(GetLanguageCandidates(list), 3);
  EXPECT_EQ(list[0], 3079);
  EXPECT_EQ(list[1], 1031);
  EXPECT_EQ(list[2], 1033);
  EXPECT_EQ(list[3], -1);
  // The offset is added to a string id: German has 7000, so 2014 is read as 9014. A language
  // without an offset gives 0.
  EXPECT_EQ(LangIdOffset(3079, TEXT("QXOFFSET.DLL")), 7000);
  EXPECT_EQ(LangIdOffset(1041, TEXT("QXOFFSET.DLL")), 1000);
  EXPECT_EQ(LangIdOffset(1050, TEXT("QXOFFSET.DLL")), 0);

  PlatSetUserLocale(1031);
  InstallFile(QX_LANG_OFFSET_FILE, "QXOFFSET.DLL");
  HMODULE m = LoadLangModule(TEXT("QXOFFSET.DLL"));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(LangString(m, 2014), "Papierformat"); // string 9014
  EXPECT_EQ(LangString(m, 17), "German seventeen");
  EXPECT_EQ(LangString(m, 99), "");
  FreeLangModule(m);

  // A registry offset for the pattern overrides the built-in table.
  HKEY key = nullptr;
  RegCreateKeyExW(HKEY_LOCAL_MACHINE, TEXT("SOFTWARE\\Varnoth\\QXVZLG\\0.0\\QXOFFSET.DLL"), 0, nullptr, 0,
                  KEY_ALL_ACCESS, nullptr, &key, nullptr);
  // A stored 0 has to count as an offset, unlike a missing value. 3079 has no value of its own
  // here and would otherwise get 7000 from the table.
  DWORD offset = 0;
  RegSetValueExW(key, TEXT("1031"), 0, REG_DWORD, reinterpret_cast<const BYTE *>(&offset), sizeof offset);
  RegCloseKey(key);
  EXPECT_EQ(LangIdOffset(3079, TEXT("QXOFFSET.DLL")), 0); // through the primary language's value
  EXPECT_EQ(LangIdOffset(1031, TEXT("QXOFFSET.DLL")), 0);
  EXPECT_EQ(LangIdOffset(1041, TEXT("QXOFFSET.DLL")), 1000);

  // Eight modules of fixed names at a time.
  std::vector<HMODULE> held;
  // Each load takes a place even for the same name, so the ninth fails while all eight are held.
  for (int i = 0; i < 8; ++i) {
    held.push_back(LoadLangModule(TEXT("QXOFFSET.DLL")));
    EXPECT_NE(held.back(), nullptr) << i;
  }
  EXPECT_EQ(LoadLangModule(TEXT("QXOFFSET.DLL")), nullptr);
  for (HMODULE h : held) FreeLangModule(h);
}

TEST_F(LibraryTest, SeveralLanguagesModule) {
  PlatSetUserLocale(1031);
  InstallFile(QX_LANG_MULTI_FILE, "QXMULTI.DLL");
  HMODULE m = LoadLangModule(TEXT("QXMULTI.DLL"));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(LangString(m, 2014), "Papierformat");
  EXPECT_EQ(LangString(m, 17), "English only"); // the 1033 candidate
  EXPECT_EQ(GetThreadLocale(), LCID(1031));
  FreeLangModule(m);
}

TEST(NodeListTest, LinksAndWalks) {
  NodeList list;
  // 24 bytes is the size of a whole node, links included; the content starts at kNodeHeader.
  NodeListInit(&list, 24);
  EXPECT_EQ(NodeListInit(nullptr, 24), nullptr);
  EXPECT_EQ(NodeListBeginWalk(&list), 1);
  EXPECT_EQ(NodeListNext(&list), nullptr); // empty: the walk ends
  EXPECT_EQ(list.cursor, nullptr);

  HGLOBAL a = NodeListAppendNew(&list);
  EXPECT_EQ(list.first, a);
  EXPECT_EQ(list.last, a);
  EXPECT_EQ(list.current, a);
  HGLOBAL b = NodeListAppendNew(&list);
  HGLOBAL c = NodeListAppendNew(&list);
  for (auto [node, value] : {std::pair{a, 1}, std::pair{b, 2}, std::pair{c, 3}}) {
    BYTE *p = static_cast<BYTE *>(GlobalLock(node));
    p[kNodeHeader] = BYTE(value);
    GlobalUnlock(node);
  }
  auto walk = [&] {
    std::vector<int> seen;
    // A walk that runs until null closes itself, which is why the lambda has no NodeListEndWalk.
    NodeListBeginWalk(&list);
    while (BYTE *p = NodeListNext(&list)) seen.push_back(p[kNodeHeader]);
    return seen;
  };
  EXPECT_EQ(walk(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(NodeListMoveToFront(&list, c), 1);
  EXPECT_EQ(walk(), (std::vector<int>{3, 1, 2}));

  // Nested walks keep their own places.
  NodeListBeginWalk(&list);
  EXPECT_EQ(NodeListNext(&list)[kNodeHeader], 3);
  // Starts an inner walk while the outer one stands on 3. The inner walk reads 3 and 1 and is
  // ended; the outer one then goes on to 1, the node after its own place, as if nothing had come
  // between.
  NodeListBeginWalk(&list);
  EXPECT_EQ(NodeListNext(&list)[kNodeHeader], 3);
  EXPECT_EQ(NodeListNext(&list)[kNodeHeader], 1);
  EXPECT_EQ(NodeListEndWalk(&list), 1);
  EXPECT_EQ(NodeListNext(&list)[kNodeHeader], 1);
  EXPECT_EQ(NodeListEndWalk(&list), 1);
  // Both walks are closed by now, so a third end finds none open and returns 0.
  EXPECT_EQ(NodeListEndWalk(&list), 0);

  NodeList other;
  NodeListInit(&other, 24);
  HGLOBAL foreign = NodeListAppendNew(&other);
  EXPECT_EQ(NodeListRemove(&list, foreign), 0);
  EXPECT_EQ(list.count, 3);
  EXPECT_EQ(NodeListRemove(&list, a), 1);
  EXPECT_EQ(walk(), (std::vector<int>{3, 2}));
  EXPECT_EQ(NodeListClear(&list), 1);
  EXPECT_EQ(list.count, 0);
  // Clearing keeps the node size, so the list can take new nodes without another NodeListInit.
  EXPECT_EQ(list.itemSize, 24);
  EXPECT_EQ(list.first, nullptr);
  EXPECT_EQ(NodeListRemove(&other, foreign), 1);
  EXPECT_EQ(other.first, nullptr);
  EXPECT_EQ(other.last, nullptr);
  EXPECT_EQ(other.current, nullptr);
  EXPECT_EQ(other.count, 0);
}

// The library's folder looked up under the entry guard with each C++
// allocation failing: the folder, or the guard's failure with
// ERROR_NOT_ENOUGH_MEMORY; never another folder, where the model data and the
// libraries the capability file names would be looked for in vain.
TEST_F(LibraryTest, DriverFolderOrAFailureForMemory) {
  // Round n makes the nth allocation fail, which tries each allocation on the way in turn. The
  // first round in which no allocation failed has gone past the last one; it must succeed and ends
  // the loop. The limit of 100 stops a loop that would not end.
  for (size_t n = 1;; ++n) {
    SCOPED_TRACE(n);
    ASSERT_LT(n, 100u);
    WCHAR folder[kPathChars] = {};
    int answer;
    DWORD error;
    bool failed;
    {
      // The inner block ends the failing allocations before the checks, whose own strings would
      // otherwise run into them. The results are therefore carried out in plain variables.
      qxtest::FailingNew fail(n);
      SetLastError(ERROR_SUCCESS);
      answer = RunGuarded(1006, SHORT(1), -1, [&] {
        GetDriverFolder(folder, kPathChars);
        return 1;
      });
      error = GetLastError();
      failed = fail.failed();
    }
    if (answer == 1) EXPECT_EQ(qxtest::Narrow(folder), qxtest::Narrow(qxtest::kDriverFolder));
    else EXPECT_EQ(error, DWORD(ERROR_NOT_ENOUGH_MEMORY));
    if (!failed) {
      EXPECT_EQ(answer, 1);
      break;
    }
  }
}

TEST_F(LibraryTest, GuardReportsAndFails) {
  int r = RunGuarded(1006, SHORT(1), -1, []() -> int {
    PlatRaiseException(EXCEPTION_ACCESS_VIOLATION, 0);
    return 5;
  });
  EXPECT_EQ(r, -1);
  EXPECT_EQ(RunGuarded(1006, SHORT(1), -1, [] { return 5; }), 5);
  auto events = qxtest::ReadEventLog(root());
  // Just one event: the run that returned 5 left no entry.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].source, "QXPT_UI");
  EXPECT_EQ(events[0].type, "Error");
  EXPECT_EQ(events[0].category, 1006u);
  EXPECT_EQ(events[0].eventId, EXCEPTION_ACCESS_VIOLATION);
  ASSERT_EQ(events[0].strings.size(), 1u);
  const std::string &text = events[0].strings[0];
  // Address 0 lies in no loaded module, and the report then names the running program.
  EXPECT_EQ(text.rfind("CODE 0xC0000005 / DLL C:\\Windows\\System32\\spool\\drivers\\x64\\3\\core_tests.exe / BASEADDR 0x", 0), 0u)
      << text;
  EXPECT_NE(text.find(" / EXCEPTIONADDR 0x0000000000000000 /ID 1"), std::string::npos) << text;

  // An address inside another loaded module names that module.
  InstallFile(QX_TESTMOD_FILE, "QXFAULT.DLL");
  HMODULE other = LoadLibraryW((std::basic_string<WCHAR>(qxtest::kDriverFolder) + TEXT("QXFAULT.DLL")).c_str());
  ASSERT_NE(other, nullptr);
  MODULEINFO info{};
  ASSERT_TRUE(GetModuleInformation(GetCurrentProcess(), other, &info, sizeof info));
  ULONG_PTR inside = ULONG_PTR(info.lpBaseOfDll) + 16;
  RunGuarded(1019, SHORT(3), -1, [inside]() -> int {
    PlatRaiseException(0xC0000094, inside);
    return 0;
  });
  events = qxtest::ReadEventLog(root());
  ASSERT_EQ(events.size(), 2u);
  char expected[128];
  std::snprintf(expected, sizeof expected, "BASEADDR 0x%016llX / EXCEPTIONADDR 0x%016llX /ID 3",
                (unsigned long long)ULONG_PTR(info.lpBaseOfDll), (unsigned long long)inside);
  EXPECT_NE(events[1].strings[0].find("\\QXFAULT.DLL / "), std::string::npos) << events[1].strings[0];
  EXPECT_NE(events[1].strings[0].find(expected), std::string::npos) << events[1].strings[0];
  EXPECT_EQ(events[1].category, 1019u);
  FreeLibrary(other);

  // A C++ exception is caught as well; out of memory tells the caller so.
  EXPECT_EQ(RunGuarded(1002, SHORT(2), -1, []() -> int { throw 1; }), -1);
  EXPECT_EQ(qxtest::ReadEventLog(root()).size(), 3u);
  // Sets a different code first, so the one read below must come from the guard.
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(RunGuarded(1006, SHORT(1), -1, []() -> int { throw std::bad_alloc(); }), -1);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_EQ(qxtest::ReadEventLog(root()).size(), 4u);
}

} // namespace

namespace {

// The built library attaches and detaches in a machine root as the spooler
// would load it.
TEST_F(LibraryTest, DeliverableLoadsAndUnloads) {
  InstallFile(QX_QXPT_UI_FILE, "QXPT_UI.DLL");
  HMODULE lib = LoadLibraryW((std::basic_string<WCHAR>(qxtest::kDriverFolder) + TEXT("QXPT_UI.DLL")).c_str());
  // A null handle would also mean that start-up refused, since FALSE from DllMain on attach makes
  // LoadLibraryW fail.
  ASSERT_NE(lib, nullptr);
  EXPECT_TRUE(FreeLibrary(lib));
}

} // namespace

namespace {

// The language modules of outside/ as the driver finds them beside it.
TEST_F(LibraryTest, OutsideLanguageModules) {
  InstallFile(QX_QXPTSENU_FILE, "QXPTSENU.DLL");
  InstallFile(QX_QXPTSDEU_FILE, "QXPTSDEU.DLL");
  InstallFile(QX_QXPTSLG_FILE, "QXPTSLG.DLL");
  InstallFile(QX_QXPTRENU_FILE, "QXPTRENU.DLL");
  PlatSetUserLocale(1031);
  HMODULE german = LoadLangModule(TEXT("QXPTS%s.DLL"));
  ASSERT_NE(german, nullptr);
  EXPECT_EQ(LangString(german, 2014), "Papierformat");
  FreeLangModule(german);
  HMODULE offsets = LoadLangModule(TEXT("QXPTSLG.DLL"));
  ASSERT_NE(offsets, nullptr);
  EXPECT_EQ(LangString(offsets, 2014), "Papierformat");
  EXPECT_EQ(LangString(offsets, 2013), "Device Options"); // no German text: the English block
  FreeLangModule(offsets);

  PlatSetUserLocale(1033);
  HMODULE strings = LoadLangModule(TEXT("QXPTS%s.DLL"));
  ASSERT_NE(strings, nullptr);
  EXPECT_EQ(LangString(strings, 305), "Letter");
  EXPECT_EQ(LangString(strings, 3801), "Printer Driver");
  FreeLangModule(strings);
  HMODULE dialogs = LoadLangModule(TEXT("QXPTR%s.DLL"));
  ASSERT_NE(dialogs, nullptr);
  LPCVOID tmpl = nullptr;
  int slot = 0;
  HGLOBAL res = FindLangDialogTemplate(dialogs, 400, &tmpl, &slot);
  ASSERT_NE(res, nullptr);
  EXPECT_EQ(slot, -1);
  WORD head[2];
  std::memcpy(head, tmpl, sizeof head);
  EXPECT_EQ(head[0], 1); // DLGTEMPLATEEX version 1
  EXPECT_EQ(head[1], 0xFFFF);
  FreeResource(res);
  // The template runs modally and gives back its EndDialog result; a missing one runs nothing.
  DLGPROC ends = [](HWND d, UINT msg, WPARAM w, LPARAM) -> INT_PTR {
    if (msg != WM_COMMAND) return msg == WM_INITDIALOG;
    // Adding 100 makes the result 102 for IDCANCEL, which cannot be taken for the bare button id
    // or for the 0 of a missing template.
    EndDialog(d, INT_PTR(LOWORD(w)) + 100);
    return TRUE;
  };
  // Has to be set before the call below, which does not return until EndDialog closes the dialog.
  platui::OnDialog([](HWND d) { platui::Press(d, IDCANCEL); });
  EXPECT_EQ(LangDialogBox(GetModuleHandleW(nullptr), dialogs, 600, nullptr, ends, 0), INT_PTR(IDCANCEL + 100));
  EXPECT_EQ(LangDialogBox(GetModuleHandleW(nullptr), dialogs, 3801, nullptr, ends, 0), 0);
  EXPECT_EQ(CheckLangDialogId(dialogs, 3800), 3800);
  // CheckLangDialogId gives the id back if the module has that dialog, otherwise 0. 3801 is a
  // string in the other module, not a dialog in this one.
  EXPECT_EQ(CheckLangDialogId(dialogs, 3801), 0);
  FreeLangModule(dialogs);
}

} // namespace

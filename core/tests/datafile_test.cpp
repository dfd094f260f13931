// Value syntax, option masks, QXPT.DAT, layering and the factory merge.
#include <gtest/gtest.h>
#include <vector>
#include "core_fixture.h"
#include "datafile.h"

using namespace qxpt;
using qxtest::W;

namespace {

// The parsers move a cursor over a writable buffer, so each text gets its own zero-terminated
// copy.
std::vector<WCHAR> Buffer(const std::string &s) {
  std::vector<WCHAR> b;
  for (unsigned char c : s) b.push_back(WCHAR(c));
  b.push_back(0);
  return b;
}

TEST(ValueSyntax, NumberItems) {
  // The minus sign counts even between digits: "1-2" collects 1 and 2 to 12 and then negates it.
  // Hexadecimal needs the 0x prefix, in either case, and letters after decimal digits add nothing,
  // so "12abc" is 12.
  struct Case {
    const char *text;
    INT value;
  } cases[] = {{"0x1F", 31}, {"0X1f", 31}, {"1-2", -12}, {"12abc", 12}, {"", 0}, {"-0x10", -16}, {" 42 ", 42}};
  for (const Case &c : cases) {
    auto b = Buffer(c.text);
    WCHAR *p = b.data();
    EXPECT_EQ(ParseIntToken(&p), c.value) << c.text;
  }
  auto b = Buffer("1-2");
  WCHAR *p = b.data();
  EXPECT_EQ(ParseUIntToken(&p), 12u); // no sign rule
}

// The count returned is the number of items stored. "3,2;9" gives 2, so the third slot keeps its
// -1, and six items offered to four slots give 4.
TEST(ValueSyntax, ListsStopAtSemicolonAndCapacity) {
  INT out[4] = {-1, -1, -1, -1};
  auto b = Buffer("3,2;9");
  EXPECT_EQ(ReadUIntList(b.data(), out, 4), 2);
  EXPECT_EQ(out[0], 3);
  EXPECT_EQ(out[1], 2);
  EXPECT_EQ(out[2], -1);
  auto c = Buffer("1,2,3,4,5,6");
  EXPECT_EQ(ReadUIntList(c.data(), out, 4), 4);
  EXPECT_EQ(out[3], 4);
  auto e = Buffer("");
  EXPECT_EQ(ReadUIntList(e.data(), out, 4), 1); // an empty text is one item of 0
  EXPECT_EQ(out[0], 0);
}

TEST(ValueSyntax, StringItems) {
  // Text before the opening quote is skipped, and without a closing quote the item runs to the end
  // of the text. Once a valid \x escape is present, just the escaped characters remain: a\x41b
  // takes the two hex digits 41 and loses a and b, giving "A". With no valid escape, as in \x4z,
  // the text is kept as written.
  struct Case {
    const char *text;
    const char *value;
  } cases[] = {{"\"ABC\"", "ABC"},
               {"\"\\x41\\x42\"", "AB"},
               {"\"a\\x41b\"", "A"},
               {"xx\"quoted\",rest", "quoted"},
               {"\"\\x4\\x42\"", "\x04" "B"},
               {"\"\\x4z\"", "\\x4z"},
               {"\"unterminated", "unterminated"},
               {"plain,text;more", "plain,text;more"}};
  for (const Case &c : cases) {
    auto b = Buffer(c.text);
    WCHAR *p = b.data();
    EXPECT_EQ(qxtest::Narrow(ParseStringToken(&p)), c.value) << c.text;
    // b.size() - 1 is the index of the terminating zero, which the cursor may reach but not pass.
    EXPECT_LE(p, b.data() + b.size() - 1) << c.text;
  }
  // The cursor stops after the closing quote, so the list goes on.
  auto b = Buffer("\"A4\",12");
  WCHAR *p = b.data();
  ParseStringToken(&p);
  EXPECT_EQ(*p, ',');
  ++p;
  EXPECT_EQ(ParseUIntToken(&p), 12u);
}

TEST(ValueSyntax, YesNo) {
  // 1 is yes, 0 is no and 2 is neither. The first letters decide, so "Yesterday" is yes and "None"
  // is no, but a single Y is too little. Blanks and an equals sign in front are skipped, while a
  // semicolon ends the value before "yes" is reached.
  struct Case {
    const char *text;
    int value;
  } cases[] = {{"yes", 1}, {"YES", 1}, {"Yesterday", 1}, {"no", 0}, {"None", 0},
               {"Y", 2},   {"N!", 2},  {"", 2},          {"; yes", 2}, {" = No", 0}};
  for (const Case &c : cases) {
    auto b = Buffer(c.text);
    WCHAR *p = b.data();
    EXPECT_EQ(ParseYesNo(&p), c.value) << c.text;
  }
}

// The result is the number of digits read, so a sign in front gives 0.
TEST(ValueSyntax, Digits) {
  DWORD v = 0;
  EXPECT_EQ(ParseDigits(W("357,").c_str(), &v), 3);
  EXPECT_EQ(v, 357u);
  EXPECT_EQ(ParseDigits(W("-5").c_str(), &v), 0);
}

TEST(OptionMasks, TrayAndOutput) {
  // A TRAY or STK part that can't be read sets a whole group: STK.X_ gives 0x3000, and a misspelt
  // TRAX or a short TRAY gives 0xFF. An EJS part that is too short gives 0xAF5F0000 and also drops
  // what was collected before it, so "TRAY.1________ + EJS2" loses the 0x1. Parts after a faulty
  // EJS are still added, as STK.U_ shows with 0xAF5F1000. A semicolon or comma ends the value.
  struct Case {
    const char *text;
    DWORD mask;
  } cases[] = {
      {"TRAY.1_3__A_D_", 0x191},
      {"STK.U_", 0x1000},
      {"STK.X_", 0x3000},
      {"FIN.UD + TRAY.12345AMDF", 0xC3FF},
      {"EJS22344L22344SD", 0xAF5F0000},
      {"EJS2____L_____SD", 0xA0010000},
      {"TRAY.1________ + EJS2", 0xAF5F0000},
      {"TRAY.12345AMD_ + STK.UD + FIN.UD + EJS22344L22344S", 0xAF5F0000},
      {"\"tray.1________\"", 0x1},
      {"TRAX.1________", 0xFF | 0x1},
      {"TRAY.1____", 0xFF | 0x1},
      {"STK.U_;FIN.UD", 0x1000},
      {"STK.U_,FIN.UD", 0x1000},
      {"EJS2____L_____SX + STK.U_", 0xAF5F1000},
      {"EJS2____X_____SD", 0xAF5F0000},
      {"", 0},
  };
  for (const Case &c : cases) {
    auto b = Buffer(c.text);
    WCHAR *p = b.data();
    EXPECT_EQ(ParseTrayMask(&p), c.mask) << c.text;
  }
  auto b = Buffer("x");
  std::vector<WCHAR> d(kDefaultTrayMaskText, kDefaultTrayMaskText + lstrlenW(kDefaultTrayMaskText) + 1);
  WCHAR *p = d.data();
  EXPECT_EQ(ParseTrayMask(&p), kAllEjsBits);
}

TEST(OptionMasks, FinisherAndInputTray) {
  // PUNCH fills the low byte and TRAY the second one: punch 2 is 0x1 and trays 4 and 5 are 0x1800,
  // together 0x1801. An unreadable PUNCH gives 3. Input trays are stricter: a wrong length or
  // letter gives 0, and TRAY itself may be in any case but its letters must be capitals, so "med"
  // yields 0.
  struct Case {
    const char *text;
    DWORD mask;
  } finisher[] = {{"PUNCH.2____ + TRAY.___45", 0x1801},
                  {"PUNCH.9____", 3},
                  {"PUNCH.22344 + TRAY.12345", 0x1F1F},
                  {"TRAY.1X___", 0x1B00},
                  {"PUNCH.2_", 3}},
    intray[] = {{"TRAY.12___M_D", 0x8023}, {"TRAY.12X", 0}, {"TRAY.________", 0},
                {"tRaY.12345MED", 0x807F}, {"TRAY.12345med", 0}, {"TRAY.12", 0}};
  for (const Case &c : finisher) {
    auto b = Buffer(c.text);
    WCHAR *p = b.data();
    EXPECT_EQ(ParseFinisherMask(&p), c.mask) << c.text;
  }
  for (const Case &c : intray) {
    auto b = Buffer(c.text);
    WCHAR *p = b.data();
    EXPECT_EQ(ParseIntrayMask(&p), c.mask) << c.text;
  }
}

class DataFileTest : public qxtest::CoreTest {};

TEST_F(DataFileTest, DriverDatAndGeneralFallback) {
  WCHAR out[600];
  EXPECT_EQ(ReadDriverDat(TEXT("Common"), TEXT("InitDataFile2"), out, 600, FALSE), 11);
  EXPECT_EQ(qxtest::Narrow(out), "QXPAPER.INI");
  ReadDriverDat(TEXT("Common"), TEXT("InitDataFile2"), out, 600, TRUE);
  EXPECT_EQ(qxtest::Narrow(out), "C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXPAPER.INI");
  // A missing key returns 0 and also empties the buffer, which still held the path.
  EXPECT_EQ(ReadDriverDat(TEXT("Common"), TEXT("Missing"), out, 600, FALSE), 0);
  EXPECT_EQ(out[0], 0);
  ResolveDataFile(qxtest::kModelB, TEXT("CustomFile"), out, 600);
  EXPECT_EQ(out[0], 0);

  ReadDriverDatGeneral(qxtest::kModelA, TEXT("StringResDLL"), out, 40);
  EXPECT_EQ(qxtest::Narrow(out), "QXPTS%s.DLL");
  ReadDriverDatGeneral(qxtest::kModelA, TEXT("Help File"), out, 40);
  EXPECT_EQ(qxtest::Narrow(out), "QXPT.CHM");

  EXPECT_EQ(ReadDataVersion(TEXT("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXC3500.INI")), 5);
  EXPECT_EQ(ReadDataVersion(TEXT("C:\\nowhere.ini")), 0);
  EXPECT_EQ(ReadDataVersion(TEXT("")), 0);
}

TEST_F(DataFileTest, LayeringTable) {
  WriteDriverFile("D.INI", "[S]\r\nI=5\r\nT=dtext\r\nY=Yes\r\n");
  WriteDriverFile("C1.INI", "[S]\r\nI=7\r\nT=ctext\r\nY=No\r\n");
  WriteDriverFile("C2.INI", "[S]\r\nOther=1\r\n");
  WriteDriverFile("C3.INI", "[S]\r\nI=\r\nT=\r\nY=\r\n");
  WriteDriverFile("C4.INI", "[S]\r\nY=Perhaps\r\n");
  auto path = [](const char *n) { return std::basic_string<WCHAR>(qxtest::kDriverFolder) + W(n); };
  std::basic_string<WCHAR> d = path("D.INI");
  // A custom value wins when its text is not empty. C2 lacks the keys and C3 has them empty, so
  // both fall back to D.INI, while "Perhaps" in C4 hides the Yes of D.INI and gives 2.
  struct Case {
    const char *custom;
    INT i;
    const char *t;
    int y;
  } cases[] = {{"C1.INI", 7, "ctext", 0}, {"C2.INI", 5, "dtext", 1}, {"C3.INI", 5, "dtext", 1},
               {"", 5, "dtext", 1},       {"C4.INI", 5, "dtext", 2}};
  for (const Case &c : cases) {
    std::basic_string<WCHAR> custom = *c.custom ? path(c.custom) : std::basic_string<WCHAR>();
    EXPECT_EQ(ReadModelInt(TEXT("S"), TEXT("I"), 9, d.c_str(), custom.c_str()), c.i) << c.custom;
    WCHAR text[64];
    ReadModelText(TEXT("S"), TEXT("T"), TEXT("builtin"), d.c_str(), custom.c_str(), text, 64);
    EXPECT_EQ(qxtest::Narrow(text), c.t) << c.custom;
    EXPECT_EQ(ReadModelYesNo(TEXT("S"), TEXT("Y"), d.c_str(), custom.c_str()), c.y) << c.custom;
  }
  // Nothing anywhere: the built-in values.
  WCHAR text[64];
  ReadModelText(TEXT("S"), TEXT("Z"), TEXT("builtin"), d.c_str(), TEXT(""), text, 64);
  EXPECT_EQ(qxtest::Narrow(text), "builtin");
  EXPECT_EQ(ReadModelInt(TEXT("S"), TEXT("Z"), 9, d.c_str(), TEXT("")), 9);
  EXPECT_EQ(ReadModelYesNo(TEXT("S"), TEXT("Z"), d.c_str(), TEXT("")), 2);
}

std::string IniValue(const WCHAR *section, const WCHAR *key) {
  WCHAR v[2048];
  GetPrivateProfileStringW(section, key, TEXT(""), v, 2048, g_iniPath);
  return qxtest::Narrow(v);
}

TEST_F(DataFileTest, FactoryPapersComeFirstEachOnce) {
  EXPECT_EQ(qxtest::Narrow(g_iniPath), "C:\\ProgramData\\QXPT\\QXPT.INI");
  WritePrivateProfileStringW(TEXT("UserDefPaper"), TEXT("numDefine"), TEXT("3"), g_iniPath);
  WritePrivateProfileStringW(TEXT("UserDefPaper"), TEXT("PaperEntry"), TEXT("400,358,401,"), g_iniPath);
  WritePrivateProfileStringW(TEXT("UserDefPaper"), TEXT("Paper358"), TEXT("Mine,1,1,0,0"), g_iniPath);
  WritePrivateProfileStringW(TEXT("UserDefPaper"), TEXT("Paper400"), TEXT("Own,900,900,0,0"), g_iniPath);
  MergeFactoryUserPapers();
  // The factory entries 357 and 358 lead, then the user's entries follow in their old order
  // without a second 358: 2 + 2 entries, so numDefine goes from 3 to 4.
  EXPECT_EQ(IniValue(TEXT("UserDefPaper"), TEXT("PaperEntry")), "357,358,400,401,");
  EXPECT_EQ(IniValue(TEXT("UserDefPaper"), TEXT("numDefine")), "4");
  EXPECT_EQ(IniValue(TEXT("UserDefPaper"), TEXT("Paper358")), "Flyer,2100,1400,0,0"); // factory definition back
  EXPECT_EQ(IniValue(TEXT("UserDefPaper"), TEXT("Paper357")), "Card,1000,1500,0,1");
  EXPECT_EQ(IniValue(TEXT("UserDefPaper"), TEXT("Paper400")), "Own,900,900,0,0");

  MergeFactoryLongPapers();
  EXPECT_EQ(IniValue(TEXT("UserDefLong"), TEXT("PaperEntry")), "617,");
  EXPECT_EQ(IniValue(TEXT("UserDefLong"), TEXT("numDefine")), "1");
  EXPECT_EQ(IniValue(TEXT("UserDefLong"), TEXT("Paper617")).substr(0, 11), "Banner 700,");
}

// numDefine decides, not PaperEntry: with 0 the paper 357 is not merged even though it is listed
// and defined.
TEST_F(DataFileTest, FactoryListWithoutEntriesLeavesIniAlone) {
  WriteDriverFile("QXFACT.INI", "[UserDefPaper]\r\nnumDefine=0\r\nPaperEntry=357,\r\nPaper357=X,1,1,0,0\r\n");
  WritePrivateProfileStringW(TEXT("UserDefPaper"), TEXT("PaperEntry"), TEXT("400,"), g_iniPath);
  MergeFactoryUserPapers();
  EXPECT_EQ(IniValue(TEXT("UserDefPaper"), TEXT("PaperEntry")), "400,");
  EXPECT_EQ(IniValue(TEXT("UserDefPaper"), TEXT("Paper357")), "");
}

TEST_F(DataFileTest, FactoryWatermarksMoveAheadOfUserOnes) {
  WritePrivateProfileStringW(TEXT("Watermark"), TEXT("W0000009"), TEXT("mine"), g_iniPath);
  WritePrivateProfileStringW(TEXT("Watermark"), TEXT("W0000002"), TEXT("old"), g_iniPath);
  std::basic_string<WCHAR> init3 = std::basic_string<WCHAR>(qxtest::kDriverFolder) + TEXT("QXFACT.INI");
  MergeFactoryWatermarks(init3.c_str(), 2);
  WCHAR keys[512];
  // A null key name returns the names of all keys of the section in file order, each with its
  // zero; n counts those characters. The user keys were written as 9 and then 2, so the result
  // also shows the new order.
  DWORD n = GetPrivateProfileStringW(TEXT("Watermark"), nullptr, TEXT(""), keys, 512, g_iniPath);
  std::string list;
  for (const WCHAR *k = keys; k < keys + n && *k; k += lstrlenW(k) + 1) list += qxtest::Narrow(k) + ";";
  EXPECT_EQ(list, "W0000001;W0000002;W0000009;");
  EXPECT_EQ(IniValue(TEXT("Watermark"), TEXT("W0000002")), "96,0,255,0,-200,400,1,0,Times New Roman,,DRAFT,,0,0,0,0");
  EXPECT_EQ(IniValue(TEXT("Watermark"), TEXT("W0000009")), "mine");
}

TEST_F(DataFileTest, ValueCodePathOnlyWhenConfigured) {
  WriteValCodePath();
  EXPECT_EQ(IniValue(TEXT("VALCODE"), TEXT("PATH")), "C:\\ProgramData\\QXPT\\valcode.csv");
  // A null key deletes the whole section, so that the path left by the first call can't answer the
  // second check.
  WritePrivateProfileStringW(TEXT("VALCODE"), nullptr, nullptr, g_iniPath);
  WriteDriverFile("QXFACT.INI", "[VERSION]\r\nVer=2\r\n");
  WriteValCodePath();
  EXPECT_EQ(IniValue(TEXT("VALCODE"), TEXT("PATH")), "");
}

} // namespace

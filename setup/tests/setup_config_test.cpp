// The setup.ini configuration model and the language library.
#include <gtest/gtest.h>
#include <vector>
#include "setup_fixture.h"

namespace setuptest {
namespace {

using Config = SetupTest;

// Entries belong together by number: L2=DEU takes its font from L2 of [Font] and its title from
// Title.L2. Language 1 has no Title.L1, so it falls back to the plain Title.
const char kTwoLanguages[] =
    "[Language]\nL1=ENU\nL2=DEU\n"
    "[Font]\nL1=Liberation Sans\nL2=DejaVu Sans\n"
    "[String]\nTitle=Printer Setup\nTitle.L2=Druckerinstallation\n";

// Every case runs the start-up order on a new configuration: locale, libraries, setup.ini,
// language choice, library load. The choice has to come before the load, because LoadLanguage
// takes the code from config.m_strLanguage.
TEST_F(Config, ChoosesTheLanguageAndItsFontTitleAndLibrary) {
  struct Case {
    const char *name;
    std::string ini;
    LCID locale;
    LPCWSTR cmd;
    std::u16string language;
    // The n of the Ln entry that matched, or 0 when none did. With 0 there is no font, and the
    // title is the plain one, or "Setup" when setup.ini gives none.
    INT number;
    std::u16string font, title, library;  // library: the file loaded, empty for none
  } cases[] = {
      {"code given", kTwoLanguages, 0x0409, TEXT("deu"), u"deu", 2, u"DejaVu Sans", u"Druckerinstallation",
       u"C:\\QXSetup\\Bin\\setupdeu.dll"},
      {"locale among the list", kTwoLanguages, 0x0407, TEXT(""), u"DEU", 2, u"DejaVu Sans", u"Druckerinstallation",
       u"C:\\QXSetup\\Bin\\setupDEU.dll"},
      {"no locale match", kTwoLanguages, 0x040C, TEXT(""), u"ENU", 1, u"Liberation Sans", u"Printer Setup",
       u"C:\\QXSetup\\Bin\\setupENU.dll"},
      {"no [Language]", "[Product]\nType=1\n", 0x0409, TEXT(""), u"", 0, u"", u"Setup",
       u"C:\\QXSetup\\Bin\\setup.dll"},
      {"code not listed", kTwoLanguages, 0x0409, TEXT("XYZ"), u"XYZ", 0, u"", u"Printer Setup", u""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PlatSetUserLocale(c.locale);
    PlaceLibrary(QX_SETUPENU_FILE, "setupENU.dll");
    PlaceLibrary(QX_SETUPDEU_FILE, "setupDEU.dll");
    PlaceLibrary(QX_SETUPENU_FILE, "setup.dll");
    // A new object, so that the language number and code of the case before cannot carry over.
    config = CSetupConfig();
    WriteIni(c.ini);
    // The code keeps the spelling of its source: "deu" from the command line stays in lower case
    // and gives setupdeu.dll, while a locale match takes "DEU" as the list writes it. The
    // comparison with the list ignores case, so both are language 2.
    EXPECT_EQ(Str(config.ChooseLanguage(c.cmd)), c.language);
    EXPECT_EQ(config.m_nLanguage, c.number);
    EXPECT_EQ(Str(config.GetFontFace()), c.font);
    EXPECT_EQ(Str(config.GetTitle()), c.title);
    HINSTANCE h = LoadLanguage();
    WCHAR path[MAX_PATH] = {};
    // For "XYZ" there is no library to load, h is null and the zeroed buffer compares equal to the
    // empty name expected.
    if (h) GetModuleFileNameW(h, path, MAX_PATH);
    EXPECT_EQ(std::u16string(path), c.library);
    // Loading the library also makes it the source of resources; when nothing is loaded, they
    // still come from the program itself.
    EXPECT_EQ(AfxGetResourceHandle(), h ? h : AfxGetInstanceHandle());
    // Must come before FreeLoaded, or the resource handle would go on naming a library that has
    // been freed.
    AfxSetResourceHandle(nullptr);
    FreeLoaded();
  }
}

TEST_F(Config, LanguageListKeepsTheKnownCodesInIniOrder) {
  PlaceLibrary(QX_SETUPDEU_FILE, "setupDEU.dll");
  WriteIni("[Language]\nL1=enu\nL2=XYZ\nL3=DEU\nL4=FIN\nL6=FRA\n");
  // The names expected below are German because they come from the loaded library, not from
  // setup.ini.
  config.ChooseLanguage(TEXT("DEU"));
  ASSERT_NE(LoadLanguage(), nullptr);
  CStringArray names, codes;
  config.GetLanguageList(names, codes);
  ASSERT_EQ(names.GetSize(), 3);  // XYZ left out; L6 after the empty L5 never read
  EXPECT_EQ(Str(names[0]), u"Englisch");
  EXPECT_EQ(Str(names[1]), u"Deutsch");
  EXPECT_EQ(Str(names[2]), u"Finnisch");  // FIN is string 1024
  // setup.ini writes "enu"; the list hands the code out in capitals.
  EXPECT_EQ(Str(codes[0]), u"ENU");
  EXPECT_EQ(Str(codes[2]), u"FIN");
  EXPECT_TRUE(config.IsCurrentLanguage(TEXT("deu")));
  // Goes by the user's locale: DEU is the language chosen here, and the answer is still ENU.
  EXPECT_EQ(Str(config.GetLocaleLanguage()), u"ENU");
}

// A command-line code reaches the library's file name only when it is 1 to
// 8 ASCII letters; any other value counts as no /L.
TEST_F(Config, CommandLineCodeCannotNameALibraryOutsideBin) {
  struct Case {
    LPCWSTR cmd;
    // cmdLanguage keeps a code only if it was accepted. A refused one leaves it empty, and
    // language then comes from the locale as if no code had been given. "EN1" fails on its digit,
    // "ENGLISHXX" on its length alone, with nine letters.
    std::u16string language, cmdLanguage, library;
  } cases[] = {
      {TEXT("enu"), u"enu", u"enu", u"C:\\QXSetup\\Bin\\setupenu.dll"},
      {TEXT("DEU"), u"DEU", u"DEU", u"C:\\QXSetup\\Bin\\setupDEU.dll"},
      {TEXT("..\\..\\x"), u"ENU", u"", u"C:\\QXSetup\\Bin\\setupENU.dll"},
      {TEXT("EN1"), u"ENU", u"", u"C:\\QXSetup\\Bin\\setupENU.dll"},
      {TEXT("ENGLISHXX"), u"ENU", u"", u"C:\\QXSetup\\Bin\\setupENU.dll"},
      {TEXT(""), u"ENU", u"", u"C:\\QXSetup\\Bin\\setupENU.dll"},
  };
  // A library planted outside Bin where "..\..\x" would point.
  root().writeFile("setupx.dll.txt", "");
  std::filesystem::copy_file(QX_SETUPDEU_FILE, root().host("setupx.dll"));
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.language.begin(), c.language.end()));
    PlaceLibrary(QX_SETUPENU_FILE, "setupENU.dll");
    PlaceLibrary(QX_SETUPDEU_FILE, "setupDEU.dll");
    config = CSetupConfig();
    WriteIni(kTwoLanguages);
    EXPECT_EQ(Str(config.ChooseLanguage(c.cmd)), c.language);
    EXPECT_EQ(Str(config.m_strCmdLanguage), c.cmdLanguage);
    HINSTANCE h = LoadLanguage();
    ASSERT_NE(h, nullptr);
    WCHAR path[MAX_PATH] = {};
    GetModuleFileNameW(h, path, MAX_PATH);
    EXPECT_EQ(std::u16string(path), c.library);
    AfxSetResourceHandle(nullptr);
    FreeLoaded();
  }
}

TEST_F(Config, MissingIniShowsTheFileErrorAndLoadsNoLibrary) {
  PlaceLibrary(QX_SETUPENU_FILE, "setupENU.dll");
  platui::OnMessageBox(IDOK, [](const platui::MessageBoxCall &m) {
    // No library yet: string 102 comes from the program's own resources.
    EXPECT_EQ(m.text.substr(0, 51), u"The file C:\\QXSetup\\setup.ini could not be opened.\n");
    // 51 is the length of the fixed first line: 9 characters before the path, 20 for the path, 21
    // after it and the line break.
    EXPECT_GT(m.text.size(), 51u);  // the system's text follows
    EXPECT_EQ(m.type & MB_ICONMASK, UINT(MB_ICONSTOP));
  });
  // Called directly, since WriteIni would create the file and insist on success.
  EXPECT_FALSE(config.LocateIni());
  // The folder is taken from the program's path, with its closing backslash, and is set even
  // though the file is missing.
  EXPECT_EQ(Str(config.m_strSetupDir), u"C:\\QXSetup\\");
  EXPECT_EQ(AfxGetResourceHandle(), AfxGetInstanceHandle());
  EXPECT_EQ(platui::MessageBoxes().size(), 1u);
}

// FormatInserts replaces %1 and %2 and nothing else. %10 stays whole instead of becoming "sys0",
// and in %%1 the first percent sign is kept while the %1 after it is replaced, which gives %sys.
TEST_F(Config, FileErrorReplacesOnlyItsTwoInserts) {
  UseEnglish();
  SetLastError(ERROR_FILE_NOT_FOUND);
  WCHAR system[512] = {};
  FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_FILE_NOT_FOUND, 0, system,
                 512, nullptr);
  // With an empty system text the comparison below would pass without showing that the text is
  // appended.
  ASSERT_NE(system[0], 0);
  platui::OnMessageBox(IDOK, [&](const platui::MessageBoxCall &m) {
    EXPECT_EQ(m.text, u"The file C:\\QXSetup\\lic.txt could not be opened.\n" + std::u16string(system));
    EXPECT_EQ(m.type & MB_ICONMASK, UINT(MB_ICONSTOP));
  });
  // Set again because the calls since the first time may have changed it. ShowFileError is given
  // just the path, so the error code has to be the thread's last error.
  SetLastError(ERROR_FILE_NOT_FOUND);
  config.ShowFileError(TEXT("C:\\QXSetup\\lic.txt"));
  // A translated text with other insert sequences shows them as written.
  EXPECT_EQ(Str(FormatInserts(TEXT("%3 %s %1 %2%10 %%1 100%"), TEXT("sys"), TEXT("path"))),
            u"%3 %s sys path%10 %sys 100%");
}

// m_nOs becomes the n of the On entry that names the running system, compared without regard to
// case ("winnt" matches). Versions 6.0 and 6.1 both count as Vista, and a 9x system with no entry
// of its own takes Win9x: 4.90 gives 8. Major version 10 is let through with 0, as no entry names
// it.
TEST_F(Config, CheckOsNamesTheRunningWindows) {
  struct Case {
    const char *name;
    DWORD platform, major, minor;
    BOOL wow64;
    INT os;  // expected m_nOs, -1: refused
  } cases[] = {
      {"WinNT", VER_PLATFORM_WIN32_NT, 4, 0, FALSE, 1},
      {"Win2k", VER_PLATFORM_WIN32_NT, 5, 0, TRUE, 2},
      {"WinXP", VER_PLATFORM_WIN32_NT, 5, 1, FALSE, 3},
      {"WinXPx64", VER_PLATFORM_WIN32_NT, 5, 2, TRUE, 4},
      {"Vista", VER_PLATFORM_WIN32_NT, 6, 1, FALSE, 5},
      {"Vistax64", VER_PLATFORM_WIN32_NT, 6, 0, TRUE, 6},
      {"major 10 passes", VER_PLATFORM_WIN32_NT, 10, 0, TRUE, 0},
      {"Win98", VER_PLATFORM_WIN32_WINDOWS, 4, 10, FALSE, 7},
      {"Win95 falls back to Win9x", VER_PLATFORM_WIN32_WINDOWS, 4, 0, FALSE, 8},
      {"WinMe unlisted", VER_PLATFORM_WIN32_WINDOWS, 4, 90, FALSE, 8},
  };
  UseEnglish();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Rewritten in place without LocateIni: UseEnglish has already pointed the configuration at
    // this path, and the values are read from the file when asked for.
    root().writeFile("QXSetup/setup.ini",
                     "[OS]\nO1=winnt\nO2=Win2k\nO3=WinXP\nO4=WinXPx64\nO5=Vista\nO6=Vistax64\nO7=Win98\nO8=Win9x\n");
    PlatSetWindowsVersion(c.major, c.minor, 2600, TEXT(""));
    PlatSetWindowsPlatform(c.platform);
    PlatSetWow64(c.wow64);
    // Cleared so that a number left by the case before cannot pass for a result; "major 10 passes"
    // expects 0 right after a case that ends with 6.
    config.m_nOs = 0;
    EXPECT_TRUE(config.CheckOs());
    EXPECT_EQ(config.m_nOs, c.os);
  }
  // Not listed: string 122 in a stop box.
  root().writeFile("QXSetup/setup.ini", "[OS]\nO1=WinXP\n");
  PlatSetWindowsVersion(6, 1, 7601, TEXT(""));
  PlatSetWindowsPlatform(VER_PLATFORM_WIN32_NT);
  PlatSetWow64(FALSE);
  platui::OnMessageBox(IDOK, [](const platui::MessageBoxCall &m) {
    EXPECT_EQ(m.text, u"This version of Windows is not supported by Setup.");
    EXPECT_EQ(m.type & MB_ICONMASK, UINT(MB_ICONSTOP));
  });
  EXPECT_FALSE(config.CheckOs());
  // -1 means refused and differs from 0, which means accepted without a matching entry.
  EXPECT_EQ(config.m_nOs, -1);
}

// A model is offered when a section for the current language exists, even an empty one and
// whatever its case ([enu.m4]). The list ends at the first missing number: M5 is absent, so M6 is
// not offered although it has a section. That leaves 1, 3 and 4.
TEST_F(Config, ModelsNeedASectionForTheLanguage) {
  UseEnglish();
  root().writeFile("QXSetup/setup.ini",
                   "[Model]\nM1=QX-A\nM2=QX-B\nM3=QX-C\nM4=QX-D\nM6=QX-F\n"
                   "[ENU.M1]\nLicense=lic1.txt\n[DEU.M2]\nLicense=x\n[Default.M2]\nLicense=y\n"
                   "[ENU.M3]\n[enu.m4]\nPanelDown=1\n[ENU.M6]\n");
  CStringArray names;
  // Positions in the list are not model numbers: names[1] is model 3, and this vector translates
  // between them.
  std::vector<INT> numbers;
  EXPECT_EQ(config.GetModelList(names, &numbers), 3);
  ASSERT_EQ(names.GetSize(), 3);
  EXPECT_EQ(Str(names[1]), u"QX-C");  // M2 has only DEU and Default sections
  EXPECT_EQ(numbers, (std::vector<INT>{1, 3, 4}));
  EXPECT_TRUE(config.IsModelOffered(3));  // present but empty
  EXPECT_FALSE(config.IsModelOffered(2));
  EXPECT_FALSE(config.IsModelOffered(5));

  struct Case {
    const char *ini;
    BOOL choice;
    // The model set afterwards: untouched (-1) when none is offered, the single one offered by its
    // own number (2, though it is first in the list), and 1 when there are several to choose from.
    INT model;
  } cases[] = {
      {"[Model]\nM1=QX-A\n[ENU.M2]\n", FALSE, -1},
      {"[Model]\nM1=QX-A\nM2=QX-B\n[ENU.M2]\n", FALSE, 2},
      {"[Model]\nM1=QX-A\nM2=QX-B\nM3=QX-C\n[ENU.M1]\n[ENU.M2]\n[ENU.M3]\n", TRUE, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ini);
    root().writeFile("QXSetup/setup.ini", c.ini);
    config.m_nModel = -1;
    EXPECT_EQ(config.CountModels(), c.choice);
    EXPECT_EQ(config.m_nModel, c.model);
  }
}

// An empty or absent value passes the look-up on to the Default section. "NA" in any case is a
// value: it ends the look-up and reads as nothing. So RegisterURL=na hides the address in Default,
// while the empty AskQel lets Default's through.
TEST_F(Config, ModelValuesLookInTheLanguageSectionThenDefault) {
  UseEnglish();
  WriteIni("[Model]\nM1=NA\nM2=QX-B\n"
           "[ENU.M1]\nLicense=lic_enu.txt\nRegisterURL=na\nPanelDown=0\nAskQel=\nWebDownloadMsg=0\n"
           "[Default.M1]\nRegisterURL=http://x\nPanelDown=1\nAskQel=http://ask\n"
           "[ENU.M2]\nWebDownloadMsg=yes\n[Default.M2]\nLicense=NA\nPanelDown=1\nAskQel=nA\n"
           "[Product]\nType=3\nNoLicense=1\nLicViewer=Doc\\lic.pdf\n[Information]\nComment=Medium\n");
  config.m_nModel = 1;
  EXPECT_EQ(Str(config.GetModelName()), u"");
  EXPECT_EQ(Str(config.GetLicenseFile()), u"lic_enu.txt");
  EXPECT_EQ(Str(config.GetRegisterUrl()), u"");  // "na" in the first section stops the look-up
  EXPECT_FALSE(config.GetPanelDown());            // 0 in the first section is taken
  EXPECT_TRUE(config.GetAskUrl());                // empty in the first: Default
  EXPECT_EQ(Str(config.m_strAskUrl), u"http://ask");
  EXPECT_FALSE(config.GetWebDownloadMsg());
  config.m_nModel = 2;
  EXPECT_EQ(Str(config.GetModelName()), u"QX-B");
  EXPECT_EQ(Str(config.GetLicenseFile()), u"");
  EXPECT_TRUE(config.GetPanelDown());  // absent in the first: Default
  EXPECT_FALSE(config.GetAskUrl());
  EXPECT_TRUE(config.GetWebDownloadMsg());
  // The override beats setup.ini, which has just answered TRUE for the same model.
  config.m_nPanelOverride = 1;
  EXPECT_FALSE(config.GetPanelDown());
  config.m_nPanelOverride = 0;
  // Model 0 (after Back) reads PanelDown, AskQel and WebDownloadMsg of model 1.
  config.m_nModel = 0;
  EXPECT_FALSE(config.GetPanelDown());
  EXPECT_TRUE(config.GetAskUrl());
  // The licence file is not borrowed from model 1, whose section does name one.
  EXPECT_EQ(Str(config.GetLicenseFile()), u"");
  EXPECT_EQ(config.GetProductType(), 3);
  EXPECT_FALSE(config.IsLicenseShown());
  EXPECT_EQ(Str(config.GetLicViewer()), u"Doc\\lic.pdf");
  EXPECT_EQ(Str(config.GetComment()), u"Medium");
  // This setup.ini has no [Language] section, and without Selectable the answer is no.
  EXPECT_FALSE(config.IsLanguageSelectable());
}

// Builds one model's section with numbered tabs: Tabs(4, 1) gives "[ENU.M4]", then "Tab1=T1".
std::string Tabs(int model, int count, const char *prefix = "T") {
  std::string s = "[ENU.M" + std::to_string(model) + "]\n";
  for (int k = 1; k <= count; ++k) s += "Tab" + std::to_string(k) + "=" + prefix + std::to_string(k) + "\n";
  return s;
}

// ReadMenu loads the menus of all models in one pass, and the getters then answer for m_nModel.
// Tabs, items and models each end at the first gap, so one missing entry cuts off everything after
// it.
TEST_F(Config, ReadMenuFollowsTheEntryRules) {
  UseEnglish();
  std::string ini =
      // Model 1: Tab3 "NA" ends the tabs; items by number, by text, excluded.
      "[ENU.M1]\nTab1=2001\nTab2=Tools;1;prog.exe;/a;77;O2\nTab3=NA\nTab4=Never\n"
      "Tab1Item1=2000;1\nTab1Item2=Manual;0;Doc\\m.pdf;;5;O12\nTab1Item3=9999\nTab1Item4=After\n"
      "Tab2Item1=Web;1;http://x;;doc.pdf\nTab2Item3=Gap\n"
      "[Default.M1]\nTab2Item2=FromDefault\n"
      // Model 2 has its tabs in Default; model 3 has none, so model 4 is never read.
      "[Default.M2]\nTab1=D1\n" +
      Tabs(4, 1);
  // Tab 1 of model 5 (never reached) and 256 items in a tab of model 2.
  ini += "[ENU.M2]\n";
  // One item more than the 255 that are read. The items stand in the ENU section while their tab
  // is in Default, as each entry is looked up on its own.
  for (int m = 1; m <= 256; ++m) ini += "Tab1Item" + std::to_string(m) + "=I" + std::to_string(m) + "\n";
  WriteIni(ini);
  // Needs the language library loaded first, because entries given by number, such as 2001, are
  // replaced by its strings here.
  config.ReadMenu();

  config.m_nModel = 1;
  // Tab and item arguments count from 0, while m_nModel and the names in setup.ini count from 1:
  // Tab1 is tab 0.
  EXPECT_EQ(Str(config.GetTabName(0)), u"Documentation");
  EXPECT_EQ(Str(config.GetTabName(1)), u"Tools");
  EXPECT_EQ(Str(config.GetTabName(2)), u"");  // NA ends the tabs
  EXPECT_EQ(Str(config.GetTabCommand(1)), u"prog.exe");
  EXPECT_EQ(Str(config.GetTabArguments(1)), u"/a");
  // "2000;1" as an item: name and parameter from string 2000's fields 0 and 4.
  EXPECT_EQ(Str(config.GetItemName(0, 0)), u"Installation guide");
  EXPECT_EQ(config.GetItemNumber(0, 0), 3000);
  EXPECT_EQ(Str(config.GetItemParam(0, 0)), u"3000");
  // Type 0: the parameter is not read.
  EXPECT_EQ(Str(config.GetItemCommand(0, 1)), u"Doc\\m.pdf");
  EXPECT_EQ(config.GetItemNumber(0, 1), 0);
  EXPECT_EQ(Str(config.GetItemParam(0, 1)), u"");
  // String 9999 is missing: the list ends there.
  EXPECT_EQ(Str(config.GetItemName(0, 2)), u"");
  EXPECT_EQ(Str(config.GetItemName(0, 3)), u"");
  EXPECT_EQ(Str(config.GetItemParam(1, 0)), u"doc.pdf");
  // The parameter text "doc.pdf" is kept as it is, but is no number and reads as 0.
  EXPECT_EQ(config.GetItemNumber(1, 0), 0);
  // Default fills the gap at Tab2Item2, so the list goes on and Tab2Item3 is still reached.
  EXPECT_EQ(Str(config.GetItemName(1, 1)), u"FromDefault");
  EXPECT_EQ(Str(config.GetItemName(1, 2)), u"Gap");

  // Exclusion looks for the text "O<n>" anywhere: O12 hides on 1 and 12.
  for (INT os : {0, 1, 2, 12}) {
    config.m_nOs = os;
    EXPECT_EQ(config.IsItemShown(0, 1), os != 1 && os != 12) << os;
    // The test runs one way: the tab excludes "O2", and system 12 looks for "O12", which is not in
    // it, so the tab stays.
    EXPECT_EQ(config.IsTabShown(1), os != 2) << os;
    EXPECT_TRUE(config.IsItemShown(0, 0));
  }

  config.m_nModel = 2;
  EXPECT_EQ(Str(config.GetTabName(0)), u"D1");
  EXPECT_EQ(Str(config.GetItemName(0, 254)), u"I255");
  EXPECT_EQ(Str(config.GetItemName(0, 255)), u"");  // item 256 is never read
  EXPECT_EQ(config.m_Items[1][0].size(), 255u);
  config.m_nModel = 4;  // after model 3 without tabs
  EXPECT_EQ(Str(config.GetTabName(0)), u"");
  // A model number with no menu behind it, here 26 and then -1, gives empty names.
  config.m_nModel = 26;
  EXPECT_EQ(Str(config.GetTabName(0)), u"");
  config.m_nModel = -1;
  EXPECT_EQ(Str(config.GetItemName(0, 0)), u"");
}

// The same string is read through two mappings, one for items and one for tabs, and fields written
// in setup.ini win over those of the string.
TEST_F(Config, EntryNamedByNumberTakesItsFieldsByTheMapping) {
  // String 2002 is "Mapped entry;1;f2.exe;f3;4;O9".
  UseEnglish();
  WriteIni("[ENU.M1]\nTab1=2002;1\nTab1Item1=2002;1\nTab1Item2=2002;0;own.exe;;;O3\nTab2=Plain\n");
  config.ReadMenu();
  config.m_nModel = 1;
  // As an item: fields 2-5 of the string stand for command, arguments,
  // parameter and exclusions.
  const MenuEntry &item = config.m_Items[0][0][0];
  EXPECT_EQ(Str(item.m_strName), u"Mapped entry");
  EXPECT_EQ(Str(item.m_strCommand), u"f2.exe");
  EXPECT_EQ(Str(item.m_strArguments), u"f3");
  EXPECT_EQ(Str(item.m_strParam), u"4");
  EXPECT_EQ(item.m_nParam, 4);
  EXPECT_EQ(Str(item.m_strExcludeOs), u"O9");
  // As a tab: fields 1-3 (the type comes from setup.ini only), and 5.
  const MenuEntry &tab = config.m_Tabs[0][0];
  EXPECT_EQ(Str(tab.m_strName), u"Mapped entry");
  EXPECT_EQ(Str(tab.m_strCommand), u"1");
  EXPECT_EQ(Str(tab.m_strArguments), u"f2.exe");
  EXPECT_EQ(Str(tab.m_strParam), u"f3");
  // The tab's parameter is "f3", which is no number.
  EXPECT_EQ(tab.m_nParam, 0);
  EXPECT_EQ(Str(tab.m_strExcludeOs), u"O9");
  // Type 0 in setup.ini takes the library's type 1; fields given stay.
  const MenuEntry &own = config.m_Items[0][0][1];
  EXPECT_EQ(Str(own.m_strCommand), u"own.exe");
  EXPECT_EQ(Str(own.m_strArguments), u"f3");
  // The entry leaves its parameter empty and gives type 0, yet gets 4: the type is filled in from
  // the string before the parameter is decided. An entry whose type stays 0 would have 0 here.
  EXPECT_EQ(own.m_nParam, 4);
  EXPECT_EQ(Str(own.m_strExcludeOs), u"O3");
  EXPECT_EQ(Str(config.GetTabName(1)), u"Plain");
}

TEST_F(Config, TabTwoHundredFiftySixIsNeverRead) {
  UseEnglish();
  WriteIni(Tabs(1, 256));
  config.ReadMenu();
  config.m_nModel = 1;
  EXPECT_EQ(Str(config.GetTabName(254)), u"T255");
  EXPECT_EQ(Str(config.GetTabName(255)), u"");
  // Checks the stored list itself, since an empty name from the getter alone would not show that
  // reading stopped at 255.
  EXPECT_EQ(config.m_Tabs[0].size(), 255u);
}

} // namespace
} // namespace setuptest

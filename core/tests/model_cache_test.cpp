// Default settings and the model cache with its two cache files.
#include <gtest/gtest.h>
#include <cstring>
#include <filesystem>
#include <thread>
#include "core_fixture.h"
#include "datafile.h"
#include "model_data.h"

using namespace qxpt;
using qxtest::W;
namespace fs = std::filesystem;

namespace {

// Checks how a model's settings are layered from built-in values, DefaultFile and CustomFile, and
// how the result is kept in memory and in two .cah files, one global and one named after the
// model's data file. Tests write data files first, load a model, then inspect the entry found
// under its name. Reattach stands in for a new process, so the next load starts from the files on
// disk. Several tests edit a data file without raising its Ver: an old value then shows that the
// cache file was used, a new one that the entry was rebuilt.
class ModelCacheTest : public qxtest::CoreTest {
protected:
  void SetUp() override {
    CoreTest::SetUp();
    // The locale decides between the inch and mm paper lists, so it is fixed to United States
    // before a test loads anything.
    PlatSetUserLocale(0x0409);
  }
  ModelCacheEntry *Load(const WCHAR *model, BOOL force = FALSE) {
    // The load result is dropped here; tests that care about it or about the version stamps call
    // LoadModelData themselves. The returned pointer is the cached entry, not a copy.
    LoadModelData(model, nullptr, force);
    return FindModelEntry(model);
  }
  // Gives a host path for the std::filesystem calls; root().readFile and writeFile take the path
  // relative to the root instead.
  std::string CacheFile(const char *name) { return root().host(std::string("ProgramData/QXPT/") + name); }
  // Registers the driver's dependent files with a capability file giving
  // model A the compression 0x102.
  void InstallCapabilityFile() {
    WriteDriverFile("QXPT.CAP", "[Capability]\r\nVarnoth QX-C3500 PCL=QXC3500\r\n[QXC3500]\r\nCompression=0x102;\r\n");
    HKEY key = nullptr;
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                              TEXT("System\\CurrentControlSet\\Control\\Print\\Environments\\Windows x64\\Drivers\\"
                                   "Version-3\\Varnoth QX-C3500 PCL"),
                              0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The literal's own terminator follows the written \0, which gives the double null that ends a
    // REG_MULTI_SZ list. sizeof counts it, so it is stored too. The name's letter case differs
    // from the file's on purpose of the lookup: QXPT.cAp has to find QXPT.CAP.
    const WCHAR files[] = TEXT("QXPT_UI.DLL\0QXPT.cAp\0");
    RegSetValueExW(key, TEXT("Dependent Files"), 0, REG_MULTI_SZ, reinterpret_cast<const BYTE *>(files), sizeof files);
    RegCloseKey(key);
  }
};

TEST_F(ModelCacheTest, BuiltInDefaultsForAModelWithoutKeys) {
  const DefaultSettings &d = Load(qxtest::kModelB)->defaults;
  EXPECT_EQ(qxtest::Narrow(d.modelName), "Varnoth QX-R2200 PCL");
  EXPECT_EQ(d.UDCopies, 1);
  EXPECT_EQ(d.UDOrientation, 1);
  EXPECT_EQ(d.UDdmDuplex, 1);
  EXPECT_EQ(d.UDdmScale, 100);
  EXPECT_EQ(d.UDPrintQuality, 1);
  EXPECT_EQ(d.UDDepth, 5);
  EXPECT_EQ(qxtest::Narrow(d.UDszFont), "Arial");
  EXPECT_EQ(d.UDwFontSize, 72);
  EXPECT_EQ(d.UDwAngle, 45);
  EXPECT_EQ(d.UDlfWeight, 400);
  EXPECT_EQ(d.UDdwColor, 0xC0C0C0);
  EXPECT_EQ(d.UDdwRegistColor, 0xC0C0C0);
  EXPECT_EQ(d.UDCustomSizeMaxNum, 32);
  EXPECT_EQ(d.UDFinisherMinSizeX, 762);
  EXPECT_EQ(d.UDFinisherMinSizeY, 1200);
  EXPECT_EQ(d.UDFinisherMaxSizeX, 3048);
  EXPECT_EQ(d.UDFinisherMaxSizeY, 12000);
  EXPECT_EQ(d.UDSpoolEMF, 1);
  EXPECT_EQ(d.UDwJobType, 0);
  EXPECT_EQ(d.UDdwSignature, -1);
  EXPECT_EQ(d.UDImageThinOut, -3);
  EXPECT_EQ(d.UDfPosition, 4);
  EXPECT_EQ(d.UDGProTxeGraBlack, 1);
  // Default paper: the built-in list's entry 1 is row 0, A4, 3507 + 1 long.
  EXPECT_EQ(d.defaultPaperId, 9);
  // Sizes are in tenths of a millimetre: 3508 dots at 300 per inch are 3508 * 254 / 300 = 2970.
  EXPECT_EQ(d.defaultPaperWidth, 2100);
  EXPECT_EQ(d.defaultPaperLength, 2970);
  EXPECT_EQ(d.longPaperWidth, 2100); // the built-in list holds row 22, paper 278
  EXPECT_EQ(d.longPaperLength, 12000);
  EXPECT_EQ(d.coverBinId, 1); // UDSource_Cover 1: source row 1, bin 1
  EXPECT_EQ(d.compressionLow, 0);
}

TEST_F(ModelCacheTest, TwoPassesOverTheTemplate) {
  // Has to come before the first load, because the compression becomes part of the defaults built
  // there.
  InstallCapabilityFile();
  const DefaultSettings &d = Load(qxtest::kModelA)->defaults;
  EXPECT_EQ(d.UDCopies, 2);             // CustomFile over DefaultFile's 1
  EXPECT_EQ(d.UDdwColor, 255);          // DefaultFile 0x0000FF; CustomFile's empty value keeps it
  EXPECT_EQ(qxtest::Narrow(d.UDszFont), "Cour"); // only the escaped characters of the item
  EXPECT_EQ(d.UDwFontSize, 60);
  EXPECT_EQ(d.UDSpoolEMF, 0);           // 1 in DefaultFile, absent from CustomFile
  EXPECT_EQ(d.UDwJobType, 0);           // 3 in the file, always stored as 0
  EXPECT_EQ(d.UDTIFF, 1);
  EXPECT_EQ(d.UDdmDuplex, 2);
  EXPECT_EQ(d.UDPrintQuality, -4);
  EXPECT_EQ(d.UDfPosition, 2);
  EXPECT_EQ(d.UDSource_Cover, 2);
  EXPECT_EQ(d.coverBinId, 259); // CustomFile sources 0,1,2,...: index 2 is source row 2
  EXPECT_EQ(d.defaultPaperId, 9); // inch list (United States), default index 1 is row 0
  EXPECT_EQ(d.defaultPaperLength, 2970);
  EXPECT_EQ(d.UDPaperCut, 1);
  EXPECT_EQ(d.longPaperWidth, 2100); // paper 278: 2480 x 14173 / 300 inch
  EXPECT_EQ(d.longPaperLength, 12000);
  // 0x102 is split into bytes: low byte 2, high byte 1.
  EXPECT_EQ(d.compressionLow, 2);
  EXPECT_EQ(d.compressionHigh, 1);

  const DefaultSettings &c = Load(qxtest::kModelC)->defaults;
  EXPECT_EQ(c.defaultPaperId, 13);
  EXPECT_EQ(c.defaultPaperWidth, 1820);
  EXPECT_EQ(c.defaultPaperLength, 2570);
  EXPECT_EQ(c.coverBinId, 1);
  EXPECT_EQ(c.UDValCode, 1);
  EXPECT_EQ(qxtest::Narrow(c.UDValCode_Pass), "1234567890ABCDE"); // cut to 15 characters
  // The capability file lists only model A, so model C gets no compression although the file is
  // installed.
  EXPECT_EQ(c.compressionLow, 0);

  // A model without paper 278: the long-paper size is the default paper's.
  WriteDriverFile("QXR2200.INI", "[PRINTERINFO]\r\nPaperSize=1,0,2\r\n");
  // The list is rows 1, 0, 2 and the default index 1 picks row 0, A4. Row 22, which holds paper
  // 278, is not in it.
  const DefaultSettings &b = Load(qxtest::kModelB)->defaults;
  EXPECT_EQ(b.defaultPaperId, 9);
  EXPECT_EQ(b.longPaperWidth, b.defaultPaperWidth);
  EXPECT_EQ(b.longPaperLength, b.defaultPaperLength);
}

TEST_F(ModelCacheTest, SpoolEmfIsInvertedByTheSecondPass) {
  // A null text means the key is absent. The result is 0 only when the value in force, custom
  // before default, is 1. The text 2 ends as 1, just like a missing key, so it does not count as
  // "on".
  struct Case {
    const char *def, *custom;
    SHORT field;
  } cases[] = {{"1", nullptr, 0}, {"0", "1", 0}, {nullptr, "1", 0}, {"1", "0", 1}, {nullptr, nullptr, 1}, {"2", nullptr, 1}};
  // BuildDefaultSettings takes full paths here, so these two files need no section in QXPT.DAT.
  std::basic_string<WCHAR> d = std::basic_string<WCHAR>(qxtest::kDriverFolder) + TEXT("SD.INI");
  std::basic_string<WCHAR> c = std::basic_string<WCHAR>(qxtest::kDriverFolder) + TEXT("SC.INI");
  for (const Case &k : cases) {
    // Both files are rewritten for each case, empty if there is no key, so no value is left over
    // from the case before.
    WriteDriverFile("SD.INI", k.def ? std::string("[DETAILSETTING]\r\nUDSpoolEMF=") + k.def + "\r\n" : "");
    WriteDriverFile("SC.INI", k.custom ? std::string("[DETAILSETTING]\r\nUDSpoolEMF=") + k.custom + "\r\n" : "");
    ModelCacheEntry *e = new ModelCacheEntry{};
    // Pass 0 starts from the built-in values. Pass 1 starts from what pass 0 left in the same
    // entry, so a key missing from the custom file keeps the earlier value. The order matters, as
    // the inversion belongs to pass 1.
    BuildDefaultSettings(e, TEXT("M"), d.c_str(), &BuiltInDefaults(), 0);
    BuildDefaultSettings(e, TEXT("M"), c.c_str(), &e->defaults, 1);
    // EXPECT does not leave the loop body on failure, so the delete below still runs.
    EXPECT_EQ(e->defaults.UDSpoolEMF, k.field) << (k.def ? k.def : "-") << "/" << (k.custom ? k.custom : "-");
    delete e;
  }
}

TEST_F(ModelCacheTest, EntryTablesMasksAndSubstitutions) {
  ModelCacheEntry *e = Load(qxtest::kModelA);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->paperTrayMasks[0], 0xAF5FF1FFu);
  EXPECT_EQ(e->paperTrayMasks[6], 0x108Du); // CustomFile's value
  EXPECT_EQ(e->paperTrayMasks[3], kAllEjsBits); // no key: the built-in mask text
  EXPECT_EQ(e->paperTrayMasks[29], kAllEjsBits);
  EXPECT_EQ(e->paperTrayMasks[30], 0u); // beyond the table's 30 rows
  EXPECT_EQ(e->mediaTypeCount, 27);
  EXPECT_EQ(e->mediaTypes[0].mediaCode, 0);
  EXPECT_EQ(e->mediaTypes[0].nameId, 1314);
  EXPECT_EQ(e->mediaTypes[0].trayMask, 0x1FFu);
  EXPECT_EQ(e->mediaTypes[1].trayMask, 0x108Du);
  // The row index and the media code are different numbers: the last of the 27 rows, index 26, has
  // code 32.
  EXPECT_EQ(e->mediaTypes[26].mediaCode, 32);
  EXPECT_EQ(e->mediaTypes[26].nameId, 1330);
  EXPECT_EQ(e->mediaTypes[26].trayMask, kAllEjsBits);
  EXPECT_EQ(e->substitutionCount, 32);
  EXPECT_EQ(qxtest::Narrow(e->substitutions[1].faceName), "Times New Roman");
  EXPECT_EQ(qxtest::Narrow(e->substitutions[1].printerFont), "Times");
  EXPECT_EQ(e->substitutions[2].value, 0);
  // Slot 3 is blank but lies within the count of 32, so code that walks the table must expect
  // empty names.
  EXPECT_EQ(e->substitutions[3].faceName[0], 0);
  EXPECT_EQ(e->sizeLimits[kLimitFreeSizePortrait].maxWidthMm, 2159);
}

TEST_F(ModelCacheTest, CacheFilesWrittenAndReadByAFreshProcess) {
  // The 7s show that the last two stamps are overwritten as well, not just the four that carry
  // versions.
  SHORT stamps[6] = {0, 0, 0, 0, 7, 7};
  EXPECT_EQ(LoadModelData(qxtest::kModelA, stamps, FALSE), 1);
  const SHORT expected[6] = {3, 2, 5, 1, 0, 0};
  EXPECT_EQ(0, std::memcmp(stamps, expected, sizeof stamps));
  // The stamps now match the loaded data, so the same call reports no change.
  EXPECT_EQ(LoadModelData(qxtest::kModelA, stamps, FALSE), 0);
  EXPECT_EQ(fs::file_size(CacheFile("QXHTONE.cah")), 13332u);
  EXPECT_EQ(fs::file_size(CacheFile("QXC3500.cah")), 18348u);
  std::string global = root().readFile("ProgramData/QXPT/QXHTONE.cah");
  // The file starts with its own size, low byte first: 0x3414 is 13332. Versions 3 and 2 follow.
  // The explicit length keeps the zero bytes, at which a plain literal would end.
  EXPECT_EQ(global.substr(0, 8), std::string("\x14\x34\x00\x00\x03\x00\x02\x00", 8));
  EXPECT_EQ(global.substr(8, 2), std::string("\x09\x00", 2)); // row 0 is A4
  EXPECT_EQ(global[11784], 8);                                // halftone block 1: 8 x 8
  std::string model = root().readFile("ProgramData/QXPT/QXC3500.cah");
  // 0x47AC is 18348, again the file size. This file carries four versions, the same as the first
  // four stamps.
  EXPECT_EQ(model.substr(0, 4), std::string("\xAC\x47\x00\x00", 4));
  EXPECT_EQ(model.substr(8, 8), std::string("\x03\x00\x02\x00\x05\x00\x01\x00", 8));
  // The record starts at byte 20 and its name two bytes later, in 16-bit characters.
  EXPECT_EQ(model.substr(4 + 16 + 2, 4), std::string("V\0a\0", 4)); // model name of the record

  // A fresh process with current files parses nothing: changes to the data
  // files that keep their versions are not seen.
  WriteDriverFile("QXC3500C.INI", "[VERSION]\r\nVer=1\r\n[PRINTERINFO]\r\nwPPM=99\r\n");
  WriteDriverFile("QXPAPER.INI", "[VERSION]\r\nVer=3\r\n[AllPaper]\r\nAllPaper1=1,\"Changed\",0,0,1,1\r\n");
  Reattach();
  ModelCacheEntry *e = Load(qxtest::kModelA);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->record.ppm, 40);
  // The edited paper file would put id 1 in row 0; id 9 shows that it was not parsed.
  EXPECT_EQ(g_paperTable[0].paperId, 9);
  EXPECT_EQ(HalftoneSlotBlock(e->record.meshSlots[1]), g_halftone[1]); // slots resolved for this process

  // A version bump of the custom file rebuilds the entry and rewrites its file.
  WriteDriverFile("QXC3500C.INI", "[VERSION]\r\nVer=2\r\n[PRINTERINFO]\r\nwPPM=99\r\n");
  SHORT old[6] = {3, 2, 5, 1, 0, 0};
  EXPECT_EQ(LoadModelData(qxtest::kModelA, old, FALSE), 1);
  // The fourth stamp follows the custom file's version, which went from 1 to 2.
  EXPECT_EQ(old[3], 2);
  EXPECT_EQ(FindModelEntry(qxtest::kModelA)->record.ppm, 99);
  Reattach();
  EXPECT_EQ(Load(qxtest::kModelA)->record.ppm, 99);
}

TEST_F(ModelCacheTest, DamagedOrForeignCacheFilesAreRebuilt) {
  Load(qxtest::kModelA);
  // Ver stays 1, so an accepted cache file would still give 40. Reading 77 below proves that the
  // damaged file was refused and the entry rebuilt.
  WriteDriverFile("QXC3500C.INI", "[VERSION]\r\nVer=1\r\n[PRINTERINFO]\r\nwPPM=77\r\n");
  std::string good = root().readFile("ProgramData/QXPT/QXC3500.cah");

  struct Case {
    // The last three cases keep the correct file length, so a check of the length alone would let
    // them through.
    const char *what;
    std::string bytes;
  } cases[] = {{"short", good.substr(0, 18347)},
               {"long", good + "x"},
               {"size field", std::string("\xAB\x47\x00\x00", 4) + good.substr(4)},
               {"count", good},
               {"model name", good}};
  // A record holds at most 32 sources, so 99 cannot be valid.
  cases[3].bytes[4 + 16 + 1080] = 99; // source count out of range
  cases[4].bytes[4 + 16 + 2] = 'X';   // another model's entry
  for (const Case &c : cases) {
    root().writeFile("ProgramData/QXPT/QXC3500.cah", c.bytes);
    Reattach();
    ModelCacheEntry *e = Load(qxtest::kModelA);
    ASSERT_NE(e, nullptr) << c.what;
    EXPECT_EQ(e->record.ppm, 77) << c.what;
    EXPECT_EQ(qxtest::Narrow(e->record.modelName), "Varnoth QX-C3500 PCL") << c.what;
    // The rebuild also replaces the damaged file with one of full size.
    EXPECT_EQ(fs::file_size(CacheFile("QXC3500.cah")), 18348u) << c.what;
  }
}

TEST_F(ModelCacheTest, ForceReusesValidFilesAndRebuildsMissingOnes) {
  Load(qxtest::kModelA);
  auto stamp = fs::last_write_time(CacheFile("QXC3500.cah"));
  WriteDriverFile("QXC3500C.INI", "[VERSION]\r\nVer=1\r\n[PRINTERINFO]\r\nwPPM=66\r\n");
  // The entry is already in memory; force makes the load go back to the files, but a valid cache
  // file still wins over the edited INI.
  EXPECT_EQ(Load(qxtest::kModelA, TRUE)->record.ppm, 40); // reloaded from the file
  // An unchanged write time shows that the file was read without being written again.
  EXPECT_EQ(fs::last_write_time(CacheFile("QXC3500.cah")), stamp);
  fs::remove(CacheFile("QXC3500.cah"));
  fs::remove(CacheFile("QXHTONE.cah"));
  EXPECT_EQ(Load(qxtest::kModelA, TRUE)->record.ppm, 66);
  EXPECT_TRUE(fs::exists(CacheFile("QXC3500.cah")));
  EXPECT_TRUE(fs::exists(CacheFile("QXHTONE.cah")));
}

TEST_F(ModelCacheTest, ModelsSharingACacheFileNameStayApart) {
  // The old text is kept in front, since the other models still need their sections.
  WriteDriverFile("QXPT.DAT", root().readFile(DriverFile("QXPT.DAT")) +
                                  "[Varnoth QX-C3500 Twin]\r\nDefaultFile=QXC3500.INI\r\n");
  // Both models use QXC3500.INI and so share QXC3500.cah. Loading the twin second leaves its data
  // in the file.
  ModelCacheEntry *a = Load(qxtest::kModelA);
  ModelCacheEntry *twin = Load(TEXT("Varnoth QX-C3500 Twin"));
  ASSERT_NE(twin, nullptr);
  EXPECT_NE(a, twin);
  EXPECT_EQ(qxtest::Narrow(twin->record.modelName), "Varnoth QX-C3500 Twin");
  EXPECT_EQ(twin->record.ppm, 35); // no custom file for the twin
  EXPECT_EQ(FindModelEntry(TEXT("varnoth qx-c3500 pcl")), a); // any letter case
  EXPECT_EQ(FindModelEntry(TEXT("Varnoth QX-C3500")), nullptr);
  // The pointer taken before the twin was loaded still leads to model A's own data.
  EXPECT_EQ(a->record.ppm, 40);
  // A fresh process: the file now holds the twin; model A is rebuilt, not taken.
  Reattach();
  EXPECT_EQ(qxtest::Narrow(Load(qxtest::kModelA)->record.modelName), "Varnoth QX-C3500 PCL");
}

TEST_F(ModelCacheTest, ReloadReadsEveryPaperRowAgain) {
  WriteDriverFile("QXPAPER.INI", "[VERSION]\r\nVer=1\r\n[AllPaper]\r\nAllPaper1=9,\"A4\",0,0,2480,3507\r\n"
                                 "AllPaper2=1,\"Letter\",0,0,2550,3300\r\n");
  Load(qxtest::kModelA);
  EXPECT_EQ(g_paperRowCount, 2);
  // There is no Reattach here: the change from Ver 1 to Ver 3 alone must trigger the reload, and
  // the row count must grow from 2 to 30 in the same process.
  InstallData("QXPAPER.INI"); // Ver 3, 30 rows
  Load(qxtest::kModelA);
  EXPECT_EQ(g_paperRowCount, 30);
  EXPECT_EQ(g_paperTable[22].paperId, 278);
}

TEST_F(ModelCacheTest, TwoThreadsLoadTwoModels) {
  std::thread a([] { LoadModelData(qxtest::kModelA, nullptr, FALSE); });
  std::thread c([] { LoadModelData(qxtest::kModelC, nullptr, FALSE); });
  // Both threads are joined before any lookup, so the checks see finished entries.
  a.join();
  c.join();
  ModelCacheEntry *ea = FindModelEntry(qxtest::kModelA);
  ModelCacheEntry *ec = FindModelEntry(qxtest::kModelC);
  ASSERT_NE(ea, nullptr);
  ASSERT_NE(ec, nullptr);
  EXPECT_EQ(ea->record.ppm, 40);
  EXPECT_EQ(ec->record.ppm, 45);
  EXPECT_EQ(ec->defaults.UDValCode, 1);
  // The defaults are handed out as a pointer into the entry, not as a copy.
  EXPECT_EQ(FindModelDefaults(qxtest::kModelC), &ec->defaults);
}

TEST_F(ModelCacheTest, CacheFileNames) {
  WCHAR name[kPathChars];
  // The cache name is the data file's name with its extension replaced by .cah.
  ASSERT_TRUE(GetCacheFileName(TEXT("Common"), TEXT("InitDataFile1"), name, kPathChars));
  EXPECT_EQ(qxtest::Narrow(name), "C:\\ProgramData\\QXPT\\QXHTONE.cah");
  // Model B has no CustomFile, so there is no name to derive.
  EXPECT_FALSE(GetCacheFileName(qxtest::kModelB, TEXT("CustomFile"), name, kPathChars));
  WriteDriverFile("QXPT.DAT", "[M]\r\nDefaultFile=NODOT\r\n");
  // A data file name without a dot has no extension to replace, and the call fails.
  EXPECT_FALSE(GetCacheFileName(TEXT("M"), TEXT("DefaultFile"), name, kPathChars));
  // On Windows 5.1 the data folder is System32 instead of ProgramData\QXPT.
  PlatSetWindowsVersion(5, 1, 2600, nullptr);
  GetDataFolder(name, kPathChars);
  EXPECT_TRUE(CompareNoCase(name, TEXT("C:\\Windows\\System32")));
}

} // namespace

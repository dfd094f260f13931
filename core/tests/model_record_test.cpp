// The model record of each fixture model, worked out by hand from data/, the
// master paper table and the halftone blocks.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "core_fixture.h"
#include "datafile.h"
#include "model_data.h"

using namespace qxpt;
using qxtest::W;

namespace {

class ModelRecordTest : public qxtest::CoreTest {
protected:
  ModelRecord Build(const WCHAR *model) {
    WCHAR def[kPathChars], custom[kPathChars];
    ResolveDataFile(model, TEXT("DefaultFile"), def, kPathChars);
    ResolveDataFile(model, TEXT("CustomFile"), custom, kPathChars);
    ModelRecord r{};
    BuildModelRecord(&r, model, def, custom);
    return r;
  }
  static std::vector<INT> Rows(const PaperListBlock &b) { return std::vector<INT>(b.rows, b.rows + b.count); }
  static std::vector<INT> List(const INT *p, int n) { return std::vector<INT>(p, p + n); }
};

TEST_F(ModelRecordTest, ColourModelWithCustomFile) {
  PlatSetUserLocale(0x0409); // United States: Letter country
  ModelRecord r = Build(qxtest::kModelA);
  EXPECT_EQ(r.infoType, 2);
  EXPECT_EQ(qxtest::Narrow(r.modelName), "Varnoth QX-C3500 PCL");
  // Built-in 0x01842C2E; Japan, A3Printer, Fast600 No; Collate No in the
  // custom file; DuplexOption and Finisher Yes; EnvRotate "Maybe" in the
  // custom file keeps the built-in No although the default file says Yes.
  EXPECT_EQ(r.flags, 0x01A41822u);
  EXPECT_EQ(r.logoBitmapId, 3);
  EXPECT_EQ(Rows(r.paperInch), (std::vector<INT>{1, 0, 2, 25, 26, 6, 9, 7, 8, 18, 15, 22}));
  EXPECT_EQ(r.paperInch.defaultIndex, 1);
  EXPECT_EQ(Rows(r.paperMm), (std::vector<INT>{0, 5, 27, 4, 1, 2, 7, 8, 6, 15, 22}));
  EXPECT_EQ(r.paperMm.defaultIndex, 0);
  EXPECT_EQ(0, std::memcmp(&r.paper, &r.paperInch, sizeof r.paper)); // Letter country, not Japan
  EXPECT_EQ(List(r.sources, r.sourceCount), (std::vector<INT>{0, 1, 2, 3, 6, 7})); // custom file
  EXPECT_EQ(r.defaultSource, 0);
  EXPECT_EQ(List(r.paperTypes, r.paperTypeCount), (std::vector<INT>{0, 1, 2, 3, 4, 5, 8, 9}));
  EXPECT_EQ(List(r.mediaTypes, r.mediaTypeCount), (std::vector<INT>{13, 4, 3, 0, 1, 2, 9, 11, 12}));
  EXPECT_EQ(r.defaultMediaType, 3);
  EXPECT_EQ(r.defAvlMemory, 0x4000u);
  EXPECT_EQ(r.ppm, 40);
  EXPECT_EQ(r.modelId, 12);
  EXPECT_EQ(r.finisherType, 0x505);
  EXPECT_EQ(r.qualityTypes[0], 3);
  EXPECT_EQ(r.qualityTypes[3], -1);
  EXPECT_EQ(r.measure, 1);
  EXPECT_EQ(r.intrayType, 0x802Fu);
  EXPECT_EQ(r.location, 2);
  const BYTE mesh[] = {1, 2, 3, 4, 0, 1};
  EXPECT_EQ(0, std::memcmp(r.meshEntries, mesh, sizeof mesh));
  EXPECT_EQ(HalftoneSlotBlock(r.meshSlots[0]), g_halftone[0]);
  EXPECT_EQ(HalftoneSlotBlock(r.meshSlots[2]), g_halftone[2]);
  EXPECT_EQ(HalftoneSlotBlock(r.meshSlots[3]), nullptr); // entry 4 selects no block
  EXPECT_EQ(HalftoneSlotBlock(r.meshSlots[5]), g_halftone[0]);
  EXPECT_EQ(r.lineEntries[2], 2);
  EXPECT_EQ(HalftoneSlotBlock(r.lineSlots[3]), nullptr);

  PlatSetUserLocale(0x0407); // Germany: the mm list
  ModelRecord g = Build(qxtest::kModelA);
  EXPECT_EQ(0, std::memcmp(&g.paper, &g.paperMm, sizeof g.paper));
}

TEST_F(ModelRecordTest, ModelWithAlmostNoKeysGetsBuiltInRecord) {
  PlatSetUserLocale(0x0409);
  ModelRecord r = Build(qxtest::kModelB);
  EXPECT_EQ(r.flags, 0x01842C2Cu); // built-in less ResidentFont
  EXPECT_EQ(r.modelId, 7);
  // Japanese layout by default: the working list is the 28-row PaperSize default.
  EXPECT_EQ(Rows(r.paper), (std::vector<INT>{23, 0, 1, 2, 24, 3, 5, 6, 26, 7, 8, 27, 28, 22,
                                            25, 9, 10, 11, 12, 13, 30, 15, 31, 16, 20, 17, 18, 19}));
  EXPECT_EQ(r.paper.defaultIndex, 1);
  EXPECT_EQ(Rows(r.paperInch), (std::vector<INT>{0}));
  EXPECT_EQ(Rows(r.paperMm), (std::vector<INT>{0}));
  EXPECT_EQ(List(r.sources, r.sourceCount), (std::vector<INT>{0, 1, 2, 3, 4, 5, 7}));
  EXPECT_EQ(r.paperTypeCount, 0);
  EXPECT_EQ(r.mediaTypeCount, 13);
  EXPECT_EQ(r.ppm, 30);
  EXPECT_EQ(r.defAvlMemory, 3696u);
  EXPECT_EQ(r.finisherType, 0x1801);
  EXPECT_EQ(r.intrayType, 0u);
  EXPECT_EQ(r.location, 0);
  EXPECT_EQ(r.logoBitmapId, 1);
  const SHORT quality[] = {3, 2, 1, 0};
  EXPECT_EQ(0, std::memcmp(r.qualityTypes, quality, sizeof quality));
  const BYTE mesh[] = {3, 3, 2, 3, 3, 2, 3, 3, 2, 3, 3, 2, 3, 3, 2, 0};
  EXPECT_EQ(0, std::memcmp(r.meshEntries, mesh, sizeof mesh));

  // A model QXPT.DAT does not know at all: the same built-in record.
  ModelRecord u = Build(TEXT("Unknown Model"));
  EXPECT_EQ(u.flags, kDefaultModelFlags);
  EXPECT_EQ(u.modelId, 1);
  EXPECT_EQ(u.paper.count, 28);
}

TEST_F(ModelRecordTest, JapanModel) {
  ModelRecord r = Build(qxtest::kModelC);
  EXPECT_EQ(r.flags, 0x0D862C2Eu); // HeiseFont stays 0: not a Japanese system
  EXPECT_EQ(r.location, 1);
  EXPECT_EQ(Rows(r.paper), (std::vector<INT>{0, 3, 4, 23, 10, 13, 11, 12, 14, 16, 17, 21, 15, 22}));
  EXPECT_EQ(r.paper.defaultIndex, 2);
  EXPECT_EQ(r.finisherType, 0x301);
  EXPECT_EQ(r.intrayType, 0x27u);
  EXPECT_EQ(r.qualityTypes[2], -1);

  // On a Japanese system (USER.EXE with translation 1041/932) HeiseFont counts.
  InstallFileAt(QX_TESTMOD_FILE, "Windows/System32/USER.EXE");
  EXPECT_TRUE(IsJapaneseSystem());
  EXPECT_EQ(Build(qxtest::kModelC).flags, 0x0D862C2Eu | kFlagHeiseFont);
}

TEST_F(ModelRecordTest, LocationComparesFourCharacters) {
  struct Case {
    const char *value;
    int code;
  } cases[] = {{"JPN", 1}, {"JPN;", 0}, {"JPNX", 0}, {"AOS", 4}, {"ENG", 3}, {"XYZ", 0}, {"jpn", 0}};
  for (const Case &c : cases) {
    WriteDriverFile("QXR2200.INI", std::string("[PRINTERINFO]\r\nLocation=") + c.value + "\r\n");
    EXPECT_EQ(Build(qxtest::kModelB).location, c.code) << c.value;
  }
}

TEST_F(ModelRecordTest, DuplexLayeringAndLongLists) {
  WriteDriverFile("QXC3500.INI", "[PRINTERINFO]\r\nDuplex=Yes\r\n");
  WriteDriverFile("QXC3500C.INI", "[PRINTERINFO]\r\nDuplex=No\r\n");
  EXPECT_EQ(Build(qxtest::kModelA).flags & kFlagDuplex, 0u);
  WriteDriverFile("QXC3500.INI", "[PRINTERINFO]\r\nDuplex=No\r\n");
  WriteDriverFile("QXC3500C.INI", "[PRINTERINFO]\r\nDuplex=Perhaps\r\n");
  EXPECT_EQ(Build(qxtest::kModelA).flags & kFlagDuplex, kFlagDuplex); // built-in bit, DefaultFile not asked

  std::string many = "[PRINTERINFO]\r\nPaperSize=";
  std::string sources = "Source=";
  for (int i = 0; i < 80; ++i) many += std::to_string(i % 30) + ",", sources += "1,";
  WriteDriverFile("QXC3500C.INI", many + "1\r\n" + sources + "1\r\n");
  ModelRecord r = Build(qxtest::kModelA); // Japan by default: the working list is PaperSize
  EXPECT_EQ(r.paper.count, 64);
  EXPECT_EQ(r.paper.rows[63], 63 % 30);
  EXPECT_EQ(r.sourceCount, 32);
}

TEST_F(ModelRecordTest, PaperTableFromInitDataFile2) {
  WCHAR init2[kPathChars];
  ResolveDataFile(TEXT("Common"), TEXT("InitDataFile2"), init2, kPathChars);
  EXPECT_EQ(LoadPaperTable(init2), 30);
  EXPECT_EQ(g_paperRowCount, 30);
  const PaperRow &a4 = g_paperTable[0];
  EXPECT_EQ(a4.paperId, 9);
  EXPECT_EQ(qxtest::Narrow(a4.name), "A4");
  EXPECT_EQ(a4.shortNameId, 300);
  EXPECT_EQ(a4.longNameId, 9000);
  EXPECT_EQ(a4.width, 2480);
  EXPECT_EQ(a4.length, 3507);
  const SHORT port[] = {2380, 3407, 50, 50};
  EXPECT_EQ(0, std::memcmp(a4.portrait, port, sizeof port));
  EXPECT_EQ(a4.portraitCount, 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(a4.portraitBytes), 3), std::string("26\0", 3));
  EXPECT_EQ(a4.landscape[0], 3407);
  EXPECT_EQ(a4.exactWidth, 0);
  const PaperRow &custom = g_paperTable[15];
  EXPECT_EQ(custom.paperId, 256);
  EXPECT_EQ(custom.flags, 1);
  EXPECT_EQ(qxtest::Narrow(custom.name), "%d x %d");
  EXPECT_EQ(custom.shortNameId, 320);
  const PaperRow &longPaper = g_paperTable[22];
  EXPECT_EQ(longPaper.paperId, 278);
  EXPECT_EQ(longPaper.flags, 16);
  EXPECT_EQ(longPaper.exactLength, 12000);
  EXPECT_EQ(longPaper.longNameId, 9052);
  const PaperRow &b4 = g_paperTable[23];
  EXPECT_EQ(b4.paperId, 12);
  EXPECT_EQ(b4.shortNameId, 326);

  // A paper id without a name row takes the first row's ids; a byte count
  // above 8 is cut; a reload after the file shrank reads from an empty table.
  WriteDriverFile("QXPAPER.INI",
                  "[AllPaper]\r\nAllPaper1=999,\"Odd\",0,0,10,20\r\nAllPaper_port1=1,2,3,4,12,\"ABCDEFGHIJKL\"\r\n");
  EXPECT_EQ(LoadPaperTable(init2), 1);
  EXPECT_EQ(g_paperTable[0].shortNameId, 300);
  EXPECT_EQ(g_paperTable[0].longNameId, 9000);
  EXPECT_EQ(g_paperTable[0].portraitCount, 8);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(g_paperTable[0].portraitBytes), 8), "ABCDEFGH");
  EXPECT_EQ(g_paperTable[1].paperId, 0);
}

TEST_F(ModelRecordTest, HalftoneBlocks) {
  BYTE block[kHalftoneBlockSize];
  std::memset(block, 0xEE, sizeof block);
  std::basic_string<WCHAR> lib = std::basic_string<WCHAR>(qxtest::kDriverFolder) + TEXT("QXHTONE.DLL");
  LoadDitherBlock(block, 1, lib.c_str());
  EXPECT_EQ(block[0], 8); // 8 x 8 matrix
  EXPECT_EQ(block[2], 8);
  EXPECT_EQ(block[4], 0);   // tone curve starts at 0
  EXPECT_EQ(block[259], 255); // and ends at 255
  LoadDitherBlock(block, 2, lib.c_str());
  EXPECT_EQ(block[0], 16);

  // A missing library or resource leaves the block as it was.
  std::memset(block, 0xEE, sizeof block);
  LoadDitherBlock(block, 7, lib.c_str());
  LoadDitherBlock(block, 1, TEXT("C:\\missing.dll"));
  EXPECT_EQ(block[0], 0xEE);

  // A short resource is read only as far as it goes.
  InstallFile(QX_TESTMOD_FILE, "SHORTHT.DLL");
  std::basic_string<WCHAR> shortLib = std::basic_string<WCHAR>(qxtest::kDriverFolder) + TEXT("SHORTHT.DLL");
  LoadDitherBlock(block, 1, shortLib.c_str());
  EXPECT_EQ(block[0], 8);
  EXPECT_EQ(block[10], 7);
  EXPECT_EQ(block[11], 0);
  EXPECT_EQ(block[515], 0);
}

TEST_F(ModelRecordTest, SizeLimits) {
  WCHAR def[kPathChars], custom[kPathChars];
  ResolveDataFile(qxtest::kModelA, TEXT("DefaultFile"), def, kPathChars);
  ResolveDataFile(qxtest::kModelA, TEXT("CustomFile"), custom, kPathChars);
  ModelCacheEntry *e = new ModelCacheEntry{};
  ReadSizeLimits(e, def, custom);
  EXPECT_EQ(e->sizeLimits[kLimitFreeSizePortrait].maxWidthMm, 2159); // from the model file
  EXPECT_EQ(e->sizeLimits[kLimitFreeSizePortrait].minLengthDots, 1500);
  EXPECT_EQ(e->sizeLimits[kLimitDpiChangePortrait].maxLengthMm, 4572); // built-in
  EXPECT_EQ(e->sizeLimits[kLimitFinisherLandscape].minWidthDots, 1748);
  delete e;
}

} // namespace

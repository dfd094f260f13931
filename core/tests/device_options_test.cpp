// Installed options of a printer in printer data and QXPT.INI, and the
// colour-matching blocks from table files and hexadecimal text.
#include <gtest/gtest.h>
#include "color_block.h"
#include "core_fixture.h"
#include "device_options.h"
#include "test_printer.h"

using namespace qxpt;
using qxtest::Narrow;

namespace {

// The section is the printer name followed by ", Device Option", so it has to match the name set
// in SetUp.
constexpr WCHAR kSection[] = TEXT("Office Colour, Device Option");

class DeviceOptionsTest : public qxtest::CoreTest {
protected:
  void SetUp() override {
    CoreTest::SetUp();
    qxtest::BecomeAdministrator();
    ASSERT_TRUE(PlatAddFilePort(TEXT("FILE1:"), TEXT("C:\\out\\file1.prn")));
    qxtest::TestPrinter t;
    t.printerName = TEXT("Office Colour");
    t.driverName = qxtest::kModelA;
    printer_ = qxtest::AddTestPrinter(root(), t);
    // A failed assertion here ends SetUp and skips the test body, but TearDown still runs, and
    // printer_ may then be null there.
    ASSERT_NE(printer_, nullptr);
    dm_ = std::make_unique<DriverDevMode>();
  }
  void TearDown() override {
    // The handle is closed while the library and the machine root still exist.
    if (printer_) ClosePrinter(printer_);
    CoreTest::TearDown();
  }
  void SetData(const WCHAR *name, DWORD value) {
    ASSERT_EQ(SetPrinterDataW(printer_, const_cast<LPWSTR>(name), REG_DWORD, reinterpret_cast<LPBYTE>(&value), 4),
              DWORD(ERROR_SUCCESS));
  }
  // long long holds 0xFFFFFFFF as a positive number, so a stored -1 can be compared as its DWORD.
  long long Data(const WCHAR *name) { return qxtest::PrinterDword(printer_, name); }
  std::string Ini(const WCHAR *key) {
    WCHAR text[64];
    GetPrivateProfileStringW(kSection, key, TEXT("(none)"), text, 64, g_iniPath);
    return Narrow(text);
  }
  void SetIni(const WCHAR *key, const WCHAR *value) { WritePrivateProfileStringW(kSection, key, value, g_iniPath); }
  // All six values in printer data.
  void SetAllData(DWORD device, DWORD source, DWORD punch) {
    SetData(TEXT("DeviceOption"), device);
    SetData(TEXT("SourceOption"), source);
    SetData(TEXT("PunchUnit"), punch);
    SetData(TEXT("EnvDocContents"), 3);
    SetData(TEXT("EnvWarningDisplay"), 4);
    SetData(TEXT("PrinterAccess"), 0x10005);
  }
  HANDLE printer_ = nullptr;
  std::unique_ptr<DriverDevMode> dm_;
};

// The printer starts with no stored options, so ApplyDeviceOptions works backwards here: it keeps
// the DEVMODE values and stores them in printer data, and the device, source and punch values in
// the INI section as well. The -1 in documentContentsOption is stored sign-extended as 0xFFFFFFFF.
TEST_F(DeviceOptionsTest, MissingValuesAreWrittenBackFromTheDevMode) {
  DevModePrivate &p = dm_->priv;
  p.installedOptions = 9;
  p.sourceOption = 2;
  p.punchUnit = 1;
  p.documentContentsOption = -1;
  p.environmentWarningDisplay = 1;
  p.valueCodeAccess = 7;
  ApplyDeviceOptions(printer_, dm_.get());
  EXPECT_EQ(p.installedOptions, 9); // nothing taken: the printer had no values
  EXPECT_EQ(Data(TEXT("DeviceOption")), 9);
  EXPECT_EQ(Data(TEXT("SourceOption")), 2);
  EXPECT_EQ(Data(TEXT("PunchUnit")), 1);
  EXPECT_EQ(Data(TEXT("EnvDocContents")), 0xFFFFFFFF);
  EXPECT_EQ(Data(TEXT("EnvWarningDisplay")), 1);
  EXPECT_EQ(Data(TEXT("PrinterAccess")), 7);
  EXPECT_EQ(Ini(TEXT("DeviceOption")), "9");
  EXPECT_EQ(Ini(TEXT("SourceOption")), "2");
  EXPECT_EQ(Ini(TEXT("PunchUnit")), "1");

}

// PrinterAccess is the one value missing, and that alone makes ApplyDeviceOptions write values
// back. Reading comes first, with the INI ahead of printer data: SourceOption is 1 in printer data
// and 4 in the INI, so 4 goes into the DEVMODE and then replaces the 1.
TEST_F(DeviceOptionsTest, ValuesTakenSoFarAreWrittenWithTheMissingOne) {
  SetData(TEXT("DeviceOption"), 9);
  SetData(TEXT("SourceOption"), 1);
  SetData(TEXT("PunchUnit"), 1);
  SetData(TEXT("EnvDocContents"), 5);
  SetData(TEXT("EnvWarningDisplay"), 6);
  SetIni(TEXT("SourceOption"), TEXT("4"));
  dm_->priv.valueCodeAccess = 33;
  ApplyDeviceOptions(printer_, dm_.get());
  EXPECT_EQ(dm_->priv.sourceOption, 4);
  EXPECT_EQ(dm_->priv.environmentWarningDisplay, 6);
  EXPECT_EQ(Data(TEXT("PrinterAccess")), 33);
  EXPECT_EQ(Data(TEXT("SourceOption")), 4); // the INI value taken, written to printer data
  EXPECT_EQ(Data(TEXT("EnvDocContents")), 5);
  EXPECT_EQ(Ini(TEXT("DeviceOption")), "9");
}

TEST_F(DeviceOptionsTest, OptionsTakenFromPrinterData) {
  // 0x1F keeps 0xF; the INI mirror has no keys yet, so printer data answers.
  SetAllData(0x1F, 0x107, 0x102);
  DEVMODEW &pub = dm_->pub;
  DevModePrivate &p = dm_->priv;
  // Bit 0 of the options stands for the finisher and bit 3 for the duplex unit. 0xF has both, so
  // the duplex, output bin, finishing and layout choices set here survive, and DM_DUPLEX is set in
  // dmFields.
  pub.dmDuplex = DMDUP_VERTICAL;
  p.outputBin = 18;
  p.finishingWord = 0x00030001;
  p.punchHoles = 2;
  p.pageLayoutMode = 1;
  ApplyDeviceOptions(printer_, dm_.get());
  EXPECT_EQ(p.installedOptions, 0xF);
  EXPECT_EQ(pub.dmFields & DM_DUPLEX, DWORD(DM_DUPLEX));
  EXPECT_EQ(pub.dmDuplex, DMDUP_VERTICAL);
  EXPECT_EQ(p.outputBin, 18);
  EXPECT_EQ(p.finishingWord, 0x00030001u);
  EXPECT_EQ(p.pageLayoutMode, 1);
  EXPECT_EQ(p.sourceOption, 0x107);
  EXPECT_EQ(p.punchUnit, 2); // the low byte
  EXPECT_EQ(p.punchHoles, 2);
  EXPECT_EQ(p.documentContentsOption, 3);
  EXPECT_EQ(p.environmentWarningDisplay, 4);
  EXPECT_EQ(p.valueCodeAccess, 5); // low 16 bits
  EXPECT_EQ(Ini(TEXT("DeviceOption")), "(none)"); // nothing was missing: nothing written
}

TEST_F(DeviceOptionsTest, NoFinisherNoDuplexNoPunchUnit) {
  SetAllData(0xF, 1, 1);
  // The INI mirror wins over printer data from Windows 6 on.
  SetIni(TEXT("DeviceOption"), TEXT("2"));
  // DeviceOption 2 has neither bit 0 nor bit 3 and overrides the 0xF in printer data. The choices
  // that need the missing units are then undone: duplex becomes simplex and loses its DM_DUPLEX
  // bit, bin 18 becomes 1, and the finishing word and positions become 0, while DM_COPIES stays.
  SetIni(TEXT("PunchUnit"), TEXT("0"));
  DEVMODEW &pub = dm_->pub;
  DevModePrivate &p = dm_->priv;
  pub.dmFields = DM_DUPLEX | DM_COPIES;
  pub.dmDuplex = DMDUP_HORIZONTAL;
  p.outputBin = 18;
  p.finishingWord = 0x00030001;
  p.finishingPosition = p.staplePosition = p.punchHoles = 3;
  p.pageLayoutMode = 1;
  ApplyDeviceOptions(printer_, dm_.get());
  EXPECT_EQ(p.installedOptions, 2);
  EXPECT_EQ(pub.dmFields, DWORD(DM_COPIES));
  EXPECT_EQ(pub.dmDuplex, DMDUP_SIMPLEX);
  EXPECT_EQ(p.pageLayoutMode, 0);
  EXPECT_EQ(p.outputBin, 1);
  EXPECT_EQ(p.finishingWord, 0u);
  EXPECT_EQ(p.finishingPosition + p.staplePosition + p.punchHoles, 0);

  // A finisher without a punch unit: only the punching half is cleared.
  SetIni(TEXT("DeviceOption"), TEXT("9"));
  // 9 is bit 0 plus bit 3, so DM_DUPLEX comes back and bin 17 stays. In 0x00030001 the high half
  // holds the punching; without a punch unit it is cleared and 1 is left.
  pub.dmFields = 0;
  p.outputBin = 17;
  p.finishingWord = 0x00030001;
  p.finishingPosition = p.staplePosition = p.punchHoles = 3;
  p.pageLayoutMode = 1;
  ApplyDeviceOptions(printer_, dm_.get());
  EXPECT_EQ(pub.dmFields, DWORD(DM_DUPLEX));
  EXPECT_EQ(p.outputBin, 17);
  EXPECT_EQ(p.pageLayoutMode, 1);
  EXPECT_EQ(p.finishingWord, 1u);
  EXPECT_EQ(p.staplePosition, 3);
  EXPECT_EQ(p.punchHoles, 0);
}

TEST_F(DeviceOptionsTest, OlderWindowsUsesPrinterDataOnly) {
  SetAllData(8, 1, 0);
  SetIni(TEXT("DeviceOption"), TEXT("1"));
  // Below version 6 the INI is ignored on reading: 8 comes from printer data although the INI says
  // 1.
  PlatSetWindowsVersion(5, 1, 2600, TEXT("Service Pack 3"));
  ApplyDeviceOptions(printer_, dm_.get());
  EXPECT_EQ(dm_->priv.installedOptions, 8);
  // 3 differs from the 8 in printer data and the 1 in the INI, so the checks show which store was
  // written. On 5.1 that is printer data alone; on 6.1 SaveDeviceOptions writes the INI as well.
  dm_->priv.installedOptions = 3;
  SaveDeviceOptions(printer_, dm_.get());
  EXPECT_EQ(Data(TEXT("DeviceOption")), 3);
  EXPECT_EQ(Ini(TEXT("DeviceOption")), "1"); // no mirror written
  PlatSetWindowsVersion(6, 1, 7601, TEXT("Service Pack 1"));
  SaveDeviceOptions(printer_, dm_.get());
  EXPECT_EQ(Ini(TEXT("DeviceOption")), "3");
}

// ---- colour-matching blocks ----

class ColorTablesTest : public qxtest::CoreTest {
protected:
  void SetUp() override {
    CoreTest::SetUp();
    // Model A's CustomFile names the tables, its DefaultFile maps words to files.
    WriteDriverFile("QXC3500C.INI", "[COLORMATCHING]\r\nVivid_NT=Vivid tone\r\nVivid_NV=natural light\r\n"
                                    "sRGB_NT=SRGB\r\nsRGB_NV=Office\r\nAuto_NT=Natural\r\nAuto_NV=Vivid\r\n"
                                    "[COLORMATCHING_FILE]\r\nVivid=QXVIVID.BIN\r\n");
    // Vivid is mapped in both files to different names, so a result of QXOTHER.BIN would mean that
    // the DefaultFile was asked first. Light, Natural and sRGB are mapped here alone and need the
    // fallback.
    WriteDriverFile("QXC3500.INI", "[COLORMATCHING]\r\nVivid_NT=none\r\n[COLORMATCHING_FILE]\r\nVivid=QXOTHER.BIN\r\n"
                                   "Light=QXLIGHT.BIN\r\nNatural=QXNAT.BIN\r\nsRGB=..\\QXPT.DAT\r\n");
    dm_ = std::make_unique<DriverDevMode>();
    CopyText(dm_->priv.modelName, 32, qxtest::kModelA);
  }
  std::unique_ptr<DriverDevMode> dm_;
};

TEST_F(ColorTablesTest, FileNamesFromTheDataFiles) {
  WCHAR first[kPathChars], second[kPathChars];
  // Choice 2 reads the Vivid keys. "Vivid tone" holds the word Vivid, which the file section maps
  // to QXVIVID.BIN. "natural light" holds both Natural and Light, and Light is the one taken.
  GetColorMatchingFileNames(qxtest::kModelA, 2, first, second, kPathChars);
  EXPECT_EQ(Narrow(first), "QXVIVID.BIN"); // CustomFile first
  EXPECT_EQ(Narrow(second), "QXLIGHT.BIN"); // the first word of the list that the text holds
  GetColorMatchingFileNames(qxtest::kModelA, 5, first, second, kPathChars);
  EXPECT_EQ(Narrow(first), ""); // a name with a folder part is no table file
  EXPECT_EQ(Narrow(second), ""); // no known word
  // A number outside the choices, here 6 and -1, returns without touching the buffers, unlike
  // model B below, where a valid number with no tables named empties them.
  lstrcpyW(first, TEXT("kept"));
  lstrcpyW(second, TEXT("kept"));
  GetColorMatchingFileNames(qxtest::kModelA, 6, first, second, kPathChars);
  GetColorMatchingFileNames(qxtest::kModelA, -1, first, second, kPathChars);
  EXPECT_EQ(Narrow(first) + Narrow(second), "keptkept");
  GetColorMatchingFileNames(qxtest::kModelB, 2, first, second, kPathChars);
  EXPECT_EQ(Narrow(first) + Narrow(second), "");
}

TEST_F(ColorTablesTest, BlocksFromFiles) {
  WriteDriverFile("QXVIVID.BIN", std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A", 10));
  WriteDriverFile("QXLIGHT.BIN", std::string(300, '\x01'));
  DevModePrivate &p = dm_->priv;
  p.colourAdjustmentOption = 2;
  // A leftover byte behind the place of the check byte; loading has to clear the rest of the
  // block, as the 0 expected at index 11 shows.
  p.colourMatchingBlock1[11] = 0xEE;
  EXPECT_EQ(LoadColorTablesFromFiles(&p), 1);
  // Ten bytes summing to 55: check byte 0x55 - 55 = 0x1E after them.
  EXPECT_EQ(p.colourBlock1Length, 10);
  EXPECT_EQ(p.colourMatchingBlock1[9], 0x0A);
  EXPECT_EQ(p.colourMatchingBlock1[10], 0x1E);
  EXPECT_EQ(p.colourMatchingBlock1[11], 0);
  EXPECT_TRUE(IsColorBlockUsable(p.colourMatchingBlock1, p.colourBlock1Length));
  // A longer file fills the whole block and carries no check byte.
  EXPECT_EQ(p.colourBlock2Length, 256);
  EXPECT_EQ(p.colourMatchingBlock2[255], 0x01);
  EXPECT_FALSE(IsColorBlockUsable(p.colourMatchingBlock2, p.colourBlock2Length));

  // A missing first file empties block 1; block 2 still follows the choice.
  DeleteFileW((std::basic_string<WCHAR>(qxtest::kDriverFolder) + TEXT("QXVIVID.BIN")).c_str());
  WriteDriverFile("QXLIGHT.BIN", "\x10\x20");
  // The result follows block 1: it is 0 here, although block 2 was loaded with 2 bytes. The check
  // byte of block 2 is 0x55 - (0x10 + 0x20) = 0x25.
  EXPECT_EQ(LoadColorTablesFromFiles(&p), 0);
  EXPECT_EQ(p.colourBlock1Length, 0);
  EXPECT_EQ(p.colourBlock2Length, 2);
  EXPECT_EQ(p.colourMatchingBlock2[2], 0x25);
  // A model name filling its field without a terminator is read no further.
  for (WCHAR &c : p.modelName) c = 'M';
  p.colourBlock1Length = p.colourBlock2Length = 5;
  EXPECT_EQ(LoadColorTablesFromFiles(&p), 0);
  EXPECT_EQ(p.colourBlock1Length + p.colourBlock2Length, 0);
}

TEST_F(ColorTablesTest, BlocksFromHexText) {
  InstallData("QXPT.CAP");
  RegisterDependentFiles(qxtest::kModelA, "QXPT.CAP");
  // Model B gets the same registration as A, so its empty result at the end does not come from a
  // missing registration.
  RegisterDependentFiles(qxtest::kModelB, "QXPT.CAP");
  // The family's own settings file: colour setting 1 has tables of 9 and 8 bytes.
  InstallData("QXCCM.INI");
  DevModePrivate &p = dm_->priv;
  p.colourMatchingSettingNumber = 1;
  EXPECT_EQ(LoadColorTablesFromCcmFile(&p), 1);
  EXPECT_EQ(p.colourBlock1Length, 9);
  EXPECT_EQ(p.colourBlock2Length, 8);
  EXPECT_EQ(p.colourMatchingBlock1[8], 0xFF);
  EXPECT_EQ(p.colourMatchingBlock1[9], 0xD9); // 0x55 - 0x47C modulo 256

  // Section 0 is [Color] and 1 is [Gamma]; the setting number ends the key, with CCMNT for block 1
  // and CCMNV for block 2. Hex digits may be in either case, but an odd count or another character
  // empties the block.
  WriteDriverFile("QXCCM.INI", "[Color]\r\nCCMNT1=0A1B\r\nCCMNV1=0a1b2C\r\nCCMNT2=0A1\r\nCCMNV2=0A1B\r\n"
                               "CCMNT3=0G\r\nCCMNV3=\r\n[Gamma]\r\nCCMNT1=FF\r\nCCMNV1=" +
                                   std::string(600, 'f') + "\r\n");
  struct Case {
    SHORT section, number;
    int result;
    SHORT length1, length2;
    BYTE check1, check2;
  } cases[] = {
      {0, 1, 1, 2, 3, 0x55 - 0x25, 0x55 - 0x51}, // 0x0A + 0x1B, 0x0A + 0x1B + 0x2C
      {0, 2, 0, 0, 2, 0, 0x55 - 0x25},           // three digits: block 1 empty
      {0, 3, 0, 0, 0, 0, 0},                     // not a digit; an empty text
      {0, 9, 0, 0, 0, 0, 0},                     // no such keys
      {1, 1, 1, 1, 256, 0x56, 0},                // gamma; 300 bytes: the first 256
  };
  for (const Case &c : cases) {
    p.colourMatchingSettingsSection = c.section;
    p.colourMatchingSettingNumber = c.number;
    p.colourBlock1Length = p.colourBlock2Length = 9;
    EXPECT_EQ(LoadColorTablesFromCcmFile(&p), c.result) << c.number;
    EXPECT_EQ(p.colourBlock1Length, c.length1) << c.number;
    EXPECT_EQ(p.colourBlock2Length, c.length2) << c.number;
    // An empty block has no check byte, and at 256 bytes the index would lie outside the block.
    if (c.length1 && c.length1 < 256) {
      EXPECT_EQ(p.colourMatchingBlock1[c.length1], c.check1) << c.number;
      EXPECT_TRUE(IsColorBlockUsable(p.colourMatchingBlock1, c.length1));
    }
    if (c.length2 && c.length2 < 256) {
      EXPECT_EQ(p.colourMatchingBlock2[c.length2], c.check2) << c.number;
    }
  }
  p.colourMatchingSettingsSection = 0;
  p.colourMatchingSettingNumber = 1;
  LoadColorTablesFromCcmFile(&p);
  EXPECT_EQ(p.colourMatchingBlock1[0], 0x0A);
  EXPECT_EQ(p.colourMatchingBlock1[1], 0x1B);
  EXPECT_EQ(p.colourMatchingBlock2[2], 0x2C);

  // Model B names no colour-matching settings file.
  CopyText(p.modelName, 32, qxtest::kModelB);
  p.colourBlock1Length = p.colourBlock2Length = 9;
  EXPECT_EQ(LoadColorTablesFromCcmFile(&p), 0);
  EXPECT_EQ(p.colourBlock1Length + p.colourBlock2Length, 0);
}

TEST(ColorBlock, UsableOnlyWithItsCheckByte) {
  BYTE block[kColorBlockSize] = {};
  const BYTE data[3] = {0x50, 0x05, 0x01};
  EXPECT_EQ(SetColorBlock(block, data, 3), 3);
  EXPECT_EQ(block[3], 0xFF); // 0x55 - 0x56 modulo 256
  EXPECT_TRUE(IsColorBlockUsable(block, 3));
  // Length 2 expects 0x55 - 0x55 = 0 at index 2, but the data byte 0x01 is there.
  EXPECT_FALSE(IsColorBlockUsable(block, 2)); // wrong length: the check fails
  EXPECT_FALSE(IsColorBlockUsable(block, 0));
  // The first 255 bytes sum to 0x155, so the check byte would be 0, which is what the last byte
  // holds; 255 is refused for its length.
  EXPECT_FALSE(IsColorBlockUsable(block, 255));
  EXPECT_FALSE(IsColorBlockUsable(block, -1));
  block[3] ^= 1;
  EXPECT_FALSE(IsColorBlockUsable(block, 3));
}

} // namespace

// The driver's DEVMODE: default records of the fixture models, the protected
// password, the QXPT.DAT keys by number and the entry that builds a printer's
// default record.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>
#include "core_fixture.h"
#include "devmode.h"
#include "devmode_test_support.h"
#include "model_record_queries.h"
#include "test_printer.h"

using namespace qxpt;
using qxtest::Narrow;

namespace {

// Expected bytes of a record: zero except for the fields put.
class Expected {
public:
  Expected() : bytes_(sizeof(DriverDevMode), 0) {}
  void Pub(int offset, int width, long long value) { Put(offset, width, value); }
  void Priv(int offset, int width, long long value) { Put(220 + offset, width, value); }
  void Text(int offset, const char *text) {
    for (int i = 0; text[i]; ++i) Put(offset + 2 * i, 2, static_cast<unsigned char>(text[i]));
  }
  const std::vector<BYTE> &bytes() const { return bytes_; }

private:
  void Put(int offset, int width, long long value) {
    for (int i = 0; i < width; ++i) bytes_[offset + i] = BYTE(static_cast<unsigned long long>(value) >> (8 * i));
  }
  std::vector<BYTE> bytes_;
};

constexpr char kLongPrinter[] = "Office colour printer on the third floor"; // 40 characters

// Worked out from the data files of data/ and the built-in defaults of the
// default settings, for a US locale and the capability file installed.
Expected GoldenDefault(int model) {
  Expected e;
  e.Text(0, std::string(kLongPrinter).substr(0, 31).c_str());
  e.Pub(64, 2, 0x401);
  e.Pub(66, 2, 0x500);
  e.Pub(68, 2, 220);
  e.Pub(70, 2, 3832);
  e.Pub(76, 2, 1);     // orientation
  e.Pub(84, 2, 100);   // scale
  e.Pub(88, 2, 7);     // source: first Source row (source table row 0)
  e.Pub(92, 2, 2);     // colour: UDfColor 1, colour tab position 0
  e.Pub(98, 2, 2);     // UDOUTorBIT 1: DMTT_DOWNLOAD
  e.Pub(168, 4, 5);    // UDDepth
  e.Priv(4, 4, 1);
  e.Priv(8, 4, 1);
  e.Priv(12, 4, 1);
  e.Priv(16, 4, 0x10001); // portrait order 0, landscape order 0
  e.Priv(20, 4, 1);
  e.Priv(32, 4, -1);
  e.Priv(68, 4, 2);       // UDEnlarge 0
  e.Priv(72, 4, 2);
  e.Priv(76, 4, 2);
  e.Priv(80, 4, 0xF);     // automatic, portrait, marks, overlap
  e.Priv(84, 4, 0xC0C0C0);
  e.Priv(88, 4, 100);
  e.Priv(200, 2, 1);
  e.Priv(206, 2, 1);
  e.Priv(210, 2, 1);
  e.Priv(214, 2, 2);
  e.Priv(220, 2, -1);
  e.Priv(226, 2, 1);
  e.Priv(228, 2, 1);
  e.Priv(234, 2, 1);
  e.Priv(236, 2, 2);
  e.Priv(242, 2, 1);
  e.Priv(246, 2, 1);
  e.Priv(580, 2, 1);
  e.Priv(584, 2, 1);
  e.Priv(586, 2, 1);
  e.Priv(592, 2, 1);      // FontSubstitution
  e.Priv(680, 2, 1);      // UDBlackFinish 1
  e.Priv(684, 2, 1);
  e.Priv(804, 4, 3);      // UDdwJobTypeOption 1
  e.Priv(830, 2, 1);
  e.Priv(836, 2, -3);     // UDImageThinOut as the defaults give it
  e.Priv(844, 2, 2);
  e.Priv(960, 2, 1);
  e.Priv(1504, 2, 2100);
  e.Priv(1529, 1, 1);
  e.Priv(2272, 2, 1);
  e.Priv(2280, 2, 1);
  e.Priv(2282, 2, 1);
  e.Priv(2290, 2, 32);
  e.Priv(3486, 2, 8268);  // 2100 x 1000 + 127, / 254
  if (model == 0) {
    // QX-C3500: inch list of a US locale, default index 1 is A4 (2480 x 3507 dots).
    e.Text(220 + 596, "Varnoth QX-C3500 PCL");
    e.Pub(72, 4, 0x41F13); // 0x40F03, duplex unit, UDScaleField
    e.Pub(78, 2, 9);
    e.Pub(80, 2, 2969);    // (3507 x 127 + 75) / 150
    e.Pub(82, 2, 2100);
    e.Pub(86, 2, 2);       // UDCopies of the custom file
    e.Pub(90, 2, -4);
    e.Pub(94, 2, 2);       // UDdmDuplex
    e.Priv(48, 4, 9);
    e.Priv(56, 2, 2100);
    e.Priv(58, 2, 2969);
    e.Priv(186, 2, 2);
    e.Priv(216, 2, 2100);
    e.Priv(218, 2, 2969);
    e.Priv(594, 2, 2);
    e.Priv(660, 4, 2996);  // 3316 less 320 (slot -4 is 600 dpi)
    e.Priv(678, 2, 1);
    e.Priv(710, 2, 9);     // finisher, duplex unit
    e.Priv(712, 2, -4);
    e.Priv(840, 2, 0x81);  // driver expansion, TIFF; EMF 1 inverted to 0
    e.Priv(866, 2, 259);   // source index 2 of "0,1,2,3,6,7"
    e.Priv(1480, 2, 1);
    e.Priv(1488, 2, 2);    // Compression 0x102
    e.Priv(1490, 2, 1);
    e.Priv(1502, 2, 1);
    e.Priv(1506, 2, 12000); // paper 278 (row 23) is in the inch list
    e.Priv(1531, 1, 2);
    e.Priv(3456, 2, 1);
    e.Priv(3488, 2, 47244);
  } else if (model == 1) {
    // QX-R2200: built-in lists (a Japan model by the built-in flags), A4 at index 1, paper 278 listed.
    e.Text(220 + 596, "Varnoth QX-R2200 PCL");
    e.Pub(72, 4, 0x40F13);
    e.Pub(78, 2, 9);
    e.Pub(80, 2, 2969);
    e.Pub(82, 2, 2100);
    e.Pub(86, 2, 1);
    e.Pub(90, 2, 600);
    e.Pub(94, 2, 1);
    e.Priv(48, 4, 9);
    e.Priv(56, 2, 2100);
    e.Priv(58, 2, 2969);
    e.Priv(186, 2, 1);
    e.Priv(216, 2, 2100);
    e.Priv(218, 2, 2969);
    e.Priv(238, 2, 19);    // media row 13 of the built-in list
    e.Priv(590, 2, 1);     // raster model
    e.Priv(594, 2, 1);
    e.Priv(660, 4, 3176);  // 3496 less 320
    e.Priv(712, 2, -3);
    e.Priv(840, 2, 0x8001);
    e.Priv(866, 2, 1);
    e.Priv(1480, 2, 3);    // size check, long edge on an A3 model
    e.Priv(1488, 2, 4);    // Compression 260
    e.Priv(1490, 2, 1);
    e.Priv(1506, 2, 12000);
    e.Priv(1531, 1, 4);
    e.Priv(3488, 2, 47244);
  } else {
    // QX-J5100: its own list, default index 2 is B5 (2150 x 3035 dots).
    e.Text(220 + 596, "Varnoth QX-J5100 PCL");
    e.Pub(72, 4, 0x40F13);
    e.Pub(78, 2, 13);
    e.Pub(80, 2, 2570);
    e.Pub(82, 2, 1820);
    e.Pub(86, 2, 1);
    e.Pub(90, 2, 600);
    e.Pub(94, 2, 1);
    e.Priv(48, 4, 13);
    e.Priv(56, 2, 1820);
    e.Priv(58, 2, 2570);
    e.Priv(186, 2, 1);
    e.Priv(216, 2, 1820);
    e.Priv(218, 2, 2570);
    e.Priv(238, 2, 19);
    e.Priv(594, 2, 2);
    e.Priv(660, 4, 2996);
    e.Priv(678, 2, 1);
    e.Priv(712, 2, -3);
    e.Priv(840, 2, 0x8001);
    e.Priv(842, 2, 2);     // MKK: black finish 1
    e.Priv(866, 2, 1);
    e.Priv(1480, 2, 3);
    e.Priv(1488, 2, 1);    // Compression "1 2"
    e.Priv(1506, 2, 12000);
    e.Priv(1531, 1, 4);
    e.Priv(2180, 2, 1);
    e.Text(220 + 2236, "1234567890ABCDE");
    e.Priv(3488, 2, 47244);
  }
  return e;
}

std::string FieldList(const std::vector<BYTE> &got, const std::vector<BYTE> &want) {
  std::string out;
  for (size_t i = 0; i < want.size(); ++i)
    if (got[i] != want[i]) {
      char line[80];
      std::snprintf(line, sizeof line, " byte %zu (+%d): got 0x%02X want 0x%02X\n", i, int(i) - 220, got[i], want[i]);
      out += line;
    }
  return out;
}

class DevModeDefaultTest : public qxtest::DevModeFixture {
protected:
  // "Office Printer" of model A on a file port, its driver with the
  // capability file the fixture registered.
  HANDLE AddPrinter() {
    qxtest::BecomeAdministrator();
    EXPECT_TRUE(PlatAddFilePort(TEXT("FILE1:"), TEXT("C:\\out\\file1.prn")));
    qxtest::TestPrinter t;
    t.printerName = TEXT("Office Printer");
    t.driverName = qxtest::kModelA;
    t.dependentFiles = TEXT("QXPT.CAP");
    return qxtest::AddTestPrinter(root(), t);
  }
};

TEST_F(DevModeDefaultTest, GoldenRecordOfEveryFixtureModel) {
  const WCHAR *models[] = {qxtest::kModelA, qxtest::kModelB, qxtest::kModelC};
  std::basic_string<WCHAR> printer = qxtest::W(kLongPrinter);
  for (int i = 0; i < 3; ++i) {
    auto dm = std::make_unique<DriverDevMode>();
    std::memset(dm.get(), 0xCC, sizeof *dm);
    ASSERT_EQ(FillDefaultDevMode(dm.get(), GetModelRecord(models[i]), printer.c_str(), models[i]), 1);
    std::vector<BYTE> got(reinterpret_cast<BYTE *>(dm.get()), reinterpret_cast<BYTE *>(dm.get()) + sizeof *dm);
    EXPECT_EQ(got, GoldenDefault(i).bytes()) << Narrow(models[i]) << "\n" << FieldList(got, GoldenDefault(i).bytes());
  }
}

TEST_F(DevModeDefaultTest, DataFileValuesAndModelFlags) {
  struct Case {
    const char *data;
    int offset; // private offset; -1 for dmFields
    int width;
    long long want;
  } cases[] = {
      // Booklet needs the Duplex flag and UDDuplex.
      {"[PRINTERINFO]\r\nDuplex=No\r\n[LAYOUTTYPE]\r\nUDdwFinishingMode=1\r\n[OPTION]\r\nUDDuplex=1\r\n", 0, 4, 0},
      {"[PRINTERINFO]\r\nDuplex=Yes\r\n[LAYOUTTYPE]\r\nUDdwFinishingMode=1\r\n[OPTION]\r\nUDDuplex=1\r\n", 0, 4, 1},
      {"[LAYOUTTYPE]\r\nUDEnlarge=3\r\n", 68, 4, 2},
      {"[LAYOUTTYPE]\r\nUDEnlarge=2\r\n", 68, 4, 9},
      {"[COLORMODE]\r\nUDColorTabPosition=2\r\n", 688, 2, 2},
      {"[PRINTERINFO]\r\nShortMenu=Yes\r\n[COLORMODE]\r\nUDColorTabPosition=2\r\n", 688, 2, 0},
      {"[PRINTERINFO]\r\nShortMenu=Yes\r\n[COLORMODE]\r\nUDColorTabPosition=3\r\n", 716, 2, 1},
      {"[DETAILSETTING]\r\nUDCMYDensity=15\r\n", 1500, 2, 0},
      {"[DETAILSETTING]\r\nUDCMYDensity=16\r\n", 1500, 2, 16},
      {"[DETAILSETTING]\r\nUDCMYDensity=18\r\n", 1500, 2, 18},
      {"[ETC]\r\nUDScaleField=0\r\n", -1, 4, 0x40F03},
      {"[ETC]\r\nUDdmScale=900\r\n", -2, 2, 100}, // a scale the data files give out of range
      {"[LAYOUTTYPE]\r\nUDmultiPort=2\r\nUDmultiLand=3\r\n", 16, 4, 0x80004},
      {"[LAYOUTTYPE]\r\nUDmultiPort=7\r\nUDmultiLand=1\r\n", 16, 4, 0x20000},
      {"[BLACKFINISH]\r\nUDBlackFinish=2\r\n", 810, 2, 3},
      {"[PRINTERINFO]\r\nMonochrome=Yes\r\n", 678, 2, 0},
      {"[COPIES]\r\nUDCopies=1000\r\n", -3, 2, 1},
  };
  int version = 10;
  for (const Case &c : cases) {
    FreeModelCache();
    WriteDriverFile("QXR2200.INI", "[VERSION]\r\nVer=" + std::to_string(++version) + "\r\n" + c.data);
    LoadModelData(qxtest::kModelB, nullptr, FALSE);
    auto dm = std::make_unique<DriverDevMode>();
    FillDefaultDevMode(dm.get(), GetModelRecord(qxtest::kModelB), TEXT("P"), qxtest::kModelB);
    long long got = 0;
    if (c.offset == -1) got = dm->pub.dmFields;
    else if (c.offset == -2) got = dm->pub.dmScale;
    else if (c.offset == -3) got = dm->pub.dmCopies;
    else if (c.width == 4) std::memcpy(&got, reinterpret_cast<BYTE *>(&dm->priv) + c.offset, 4), got = INT(got);
    else got = *reinterpret_cast<SHORT *>(reinterpret_cast<BYTE *>(&dm->priv) + c.offset);
    EXPECT_EQ(got, c.want) << c.data;
  }
}

TEST_F(DevModeDefaultTest, CustomDefaultPaperAndDerivedColourMode) {
  // Paper 256 as the default paper: the custom size is the default paper's size.
  WriteDriverFile("QXR2200.INI", "[VERSION]\r\nVer=3\r\n[PRINTERINFO]\r\nResidentFont=No\r\nPaperSize=15,0\r\n"
                                 "PaperOrder=0\r\n[COLORMODE]\r\nUDColorTabPosition=4\r\n");
  FreeModelCache();
  LoadModelData(qxtest::kModelB, nullptr, FALSE);
  auto dm = std::make_unique<DriverDevMode>();
  FillDefaultDevMode(dm.get(), GetModelRecord(qxtest::kModelB), TEXT("P"), qxtest::kModelB);
  EXPECT_EQ(dm->pub.dmPaperSize, 256);
  EXPECT_EQ(dm->pub.dmFields & (DM_PAPERWIDTH | DM_PAPERLENGTH), DWORD(DM_PAPERWIDTH | DM_PAPERLENGTH));
  EXPECT_EQ(dm->pub.dmPaperWidth, 2100); // row 16: 2480 x 3507 dots
  EXPECT_EQ(dm->pub.dmPaperLength, 2969);
  EXPECT_EQ(dm->priv.customPaperWidth, 2100);
  EXPECT_EQ(dm->priv.customPaperLength, 2969);
  // Colour tab position 4: colour mode 2 gives monochrome, kept in the defaults' word +416.
  EXPECT_EQ(dm->pub.dmColor, 1);
  const DefaultSettings *d = FindModelDefaults(qxtest::kModelB);
  SHORT c = 0;
  std::memcpy(&c, d->pad416, 2);
  EXPECT_EQ(c, 2);

  // Names are cut to 31 characters.
  std::basic_string<WCHAR> longModel(40, 'M');
  FillDefaultDevMode(dm.get(), GetModelRecord(qxtest::kModelB), longModel.c_str(), longModel.c_str());
  EXPECT_EQ(Narrow(dm->priv.modelName), std::string(31, 'M'));
  EXPECT_EQ(Narrow(dm->pub.dmDeviceName), std::string(31, 'M'));
}

TEST_F(DevModeDefaultTest, PrinterDefaultCarriesVersionStamps) {
  HANDLE printer = AddPrinter();
  ASSERT_NE(printer, nullptr);
  auto built = std::make_unique<DriverDevMode>();
  ASSERT_EQ(BuildDefaultDevMode(built.get(), TEXT("Office Printer"), printer), 1);
  auto filled = std::make_unique<DriverDevMode>();
  FillDefaultDevMode(filled.get(), GetModelRecord(qxtest::kModelA), TEXT("Office Printer"), qxtest::kModelA);
  // QXPAPER.INI 3, QXFACT.INI 2, QXC3500.INI 5, QXC3500C.INI 1.
  EXPECT_EQ(built->priv.verInitData2, 3);
  EXPECT_EQ(built->priv.verInitData3, 2);
  EXPECT_EQ(built->priv.verDefaultFile, 5);
  EXPECT_EQ(built->priv.verCustomFile, 1);
  filled->priv.verInitData2 = 3;
  filled->priv.verInitData3 = 2;
  filled->priv.verDefaultFile = 5;
  filled->priv.verCustomFile = 1;
  EXPECT_EQ(std::memcmp(built.get(), filled.get(), sizeof(DriverDevMode)), 0);
  ClosePrinter(printer);

  // Without driver information the buffer stays as it was.
  std::memset(built.get(), 0x5A, sizeof(DriverDevMode));
  EXPECT_EQ(BuildDefaultDevMode(built.get(), TEXT("Office Printer"), nullptr), 0);
  EXPECT_EQ(reinterpret_cast<BYTE *>(built.get())[100], 0x5A);
  EXPECT_EQ(reinterpret_cast<BYTE *>(built.get())[4051], 0x5A);
}

// A printer's default on its model's first use, every allocation failing in
// turn: it is built whole, or not at all (ERROR_NOT_ENOUGH_MEMORY, the buffer
// as it was), never from a model without its record.
TEST_F(DevModeDefaultTest, PrinterDefaultWithoutMemoryIsNotBuilt) {
  HANDLE printer = AddPrinter();
  ASSERT_NE(printer, nullptr);
  auto whole = std::make_unique<DriverDevMode>();
  ASSERT_EQ(BuildDefaultDevMode(whole.get(), TEXT("Office Printer"), printer), 1);
  auto built = std::make_unique<DriverDevMode>();
  int refused = 0;
  for (DWORD nth = 1;; ++nth) {
    SCOPED_TRACE(nth);
    FreeModelCache();
    std::memset(built.get(), 0x5A, sizeof(DriverDevMode));
    PlatFailAllocation(nth);
    SetLastError(ERROR_SUCCESS);
    const int result = BuildDefaultDevMode(built.get(), TEXT("Office Printer"), printer);
    const DWORD error = GetLastError(), made = PlatAllocationCount();
    PlatFailAllocation(0);
    if (result) {
      EXPECT_EQ(std::memcmp(built.get(), whole.get(), sizeof(DriverDevMode)), 0);
    } else {
      EXPECT_EQ(error, DWORD(ERROR_NOT_ENOUGH_MEMORY));
      EXPECT_EQ(reinterpret_cast<BYTE *>(built.get())[100], 0x5A);
      ++refused;
    }
    if (made < nth || HasFailure()) break;
  }
  // The driver's information and the model's entry.
  EXPECT_EQ(refused, 2);
  ClosePrinter(printer);
}

TEST_F(DevModeDefaultTest, DatKeysByNumber) {
  WriteDriverFile("QXPT.DAT", "[General]\r\nStringResDLL=QXPTS%s.DLL\r\nHelp File=QXPT.CHM\r\n"
                              "[Varnoth QX-J5100 PCL]\r\nStringResDLL=QXJS%s.DLL\r\nOptionInf_HD=" +
                                  std::string(50, 'H') + "\r\n");
  WCHAR path[80];
  lstrcpyW(path, TEXT("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXPT_UI.DLL"));
  WCHAR out[41];
  EXPECT_EQ(ReadDatSection(11, qxtest::kModelC, out, path, 80), 10);
  EXPECT_EQ(Narrow(out), "QXJS%s.DLL");
  EXPECT_EQ(Narrow(path), "C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXPT.DAT");
  EXPECT_EQ(ReadDatSection(51, qxtest::kModelC, out, path, 80), 8); // from [General]
  EXPECT_EQ(Narrow(out), "QXPT.CHM");
  EXPECT_EQ(ReadDatSection(11, nullptr, out, path, 80), 11);
  EXPECT_EQ(Narrow(out), "QXPTS%s.DLL");
  EXPECT_EQ(ReadDatSection(111, qxtest::kModelC, out, path, 80), 40); // cut to 40 characters
  EXPECT_EQ(Narrow(out), std::string(40, 'H'));
  EXPECT_EQ(ReadDatSection(13, qxtest::kModelC, out, path, 80), 0);  // unknown key number
  EXPECT_EQ(out[0], 0);
  WCHAR small[11];
  lstrcpyW(small, TEXT("C:\\A.DLL"));
  EXPECT_EQ(ReadDatSection(11, qxtest::kModelC, out, small, 11), 0); // "C:\QXPT.DAT" does not fit
  EXPECT_EQ(Narrow(small), "C:\\A.DLL");
}

class DevModePasswordTest : public qxtest::DevModeFixture {};

TEST_F(DevModePasswordTest, StoredProtectedAndReadBackByTheSameUserOnly) {
  auto dm = Default(qxtest::kModelA);
  const WCHAR *secret = TEXT("S3cret-Pass");
  ASSERT_TRUE(SetDevModePassword(&dm->priv, secret));
  // The text appears nowhere in the record, in UTF-16 or 8-bit form.
  std::string raw(reinterpret_cast<char *>(dm.get()), sizeof(DriverDevMode));
  std::string wide(reinterpret_cast<const char *>(secret), 2 * lstrlenW(secret));
  EXPECT_EQ(raw.find(wide), std::string::npos);
  EXPECT_EQ(raw.find("S3cret-Pass"), std::string::npos);
  EXPECT_EQ(dm->priv.authPassword[510], 0);
  EXPECT_EQ(dm->priv.authPassword[511], 0);
  WCHAR out[128];
  EXPECT_EQ(GetDevModePassword(&dm->priv, out, 128), 11);
  EXPECT_EQ(Narrow(out), "S3cret-Pass");
  EXPECT_EQ(GetDevModePassword(&dm->priv, out, 5), 0); // no room: nothing, not a cut text

  // A merge of the record keeps the field usable.
  auto merged = Default(qxtest::kModelA);
  MergeDevMode(merged.get(), &dm->pub);
  EXPECT_EQ(GetDevModePassword(&merged->priv, out, 128), 11);

  // Damaged data and another user's record read as empty.
  DevModePrivate damaged = dm->priv;
  damaged.authPassword[40] ^= 0x55;
  EXPECT_EQ(GetDevModePassword(&damaged, out, 128), 0);
  EXPECT_EQ(out[0], 0);
  PlatIdentity me{};
  PlatGetIdentity(&me);
  std::string domain = me.domain ? me.domain : "", computer = me.computerName ? me.computerName : "";
  PlatIdentity other{};
  other.userName = "someone-else";
  other.domain = domain.c_str();
  other.computerName = computer.c_str();
  PlatSetIdentity(&other);
  EXPECT_EQ(GetDevModePassword(&dm->priv, out, 128), 0);

  // An empty password empties the field; one too long to fit is refused
  // and the field keeps what it had.
  ASSERT_TRUE(SetDevModePassword(&dm->priv, TEXT("abc")));
  DevModePrivate before = dm->priv;
  std::basic_string<WCHAR> huge(400, 'x');
  EXPECT_FALSE(SetDevModePassword(&dm->priv, huge.c_str()));
  EXPECT_EQ(std::memcmp(before.authPassword, dm->priv.authPassword, 512), 0);
  EXPECT_TRUE(SetDevModePassword(&dm->priv, TEXT("")));
  for (BYTE b : dm->priv.authPassword) EXPECT_EQ(b, 0);
}

} // namespace

// The PostScript user-interface plug-in's object and factory, its private
// DEVMODE section (defaults and merges) and its driver-file lookups, on a
// machine root with a PostScript printer of the fixture family.
#include "cipher_set.h"
#include "machine_root.h"
#include "plugin_files.h"
#include "plugin_object.h"
#include "private_devmode.h"
#include "private_devmode_ops.h"
#include "ps_printer.h"
#include "test_printer.h"
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The same folder in two notations: kFolder is relative to the machine root's host directory and
// ends in a slash, so it can be handed to root().host() and extended by a file name. kDir is the
// path the plug-in reports through the Windows calls and has no trailing separator, which is why
// the checks append "\\NAME" to it.
constexpr char kFolder[] = "Windows/System32/spool/drivers/x64/3/";
const WCHAR kPrinter[] = TEXT("Varnoth QX-C3500 PS");
const std::basic_string<WCHAR> kDir = TEXT("C:\\Windows\\System32\\spool\\drivers\\x64\\3");

// Puts the PostScript driver files into a fresh machine root, adds a printer there and keeps an
// open handle on it for the test body. The ASSERTs in SetUp make a failed installation skip the
// body, so no test runs on a null handle.
class PsUiPlugin : public qxtest::MachineRootTest {
protected:
  HANDLE printer = nullptr;

  void SetUp() override {
    MachineRootTest::SetUp();
    pstest::InstallPsFiles(root().host(kFolder));
    qxtest::TestPrinter t = pstest::PsPrinter(kPrinter);
    HANDLE h = qxtest::AddTestPrinter(root(), t);
    ASSERT_NE(h, nullptr);
    ClosePrinter(h);
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &printer, nullptr));
  }
  void TearDown() override {
    // The handle goes first, while the machine root that serves it is still standing.
    ClosePrinter(printer);
    MachineRootTest::TearDown();
  }
  // A section as the default leaves it over a buffer of `fill` bytes.
  OemPrivateDevMode Default(BYTE fill = 0xCC) {
    OemPrivateDevMode dm;
    std::memset(&dm, fill, sizeof dm);
    psui::DefaultPrivateDevMode(printer, dm);
    return dm;
  }
};

// Wraps a text in a string object so that EXPECT_EQ compares characters; two bare pointers would
// be compared by address.
std::basic_string<WCHAR> W(const WCHAR *s) { return s; }

// Walks the class factory from lookup to unload. The factory is held through the whole test, yet
// CanUnloadNow is expected to say S_OK between the steps, so a reference to the factory does not
// count; only live plug-in objects and server locks hold the module.
TEST(PsUiPluginCom, FactoryObjectAndUnloadFollowThePublishedRules) {
  void *p = nullptr;
  EXPECT_EQ(psui::GetClassObject(CLSID_OEMRENDER, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
  IClassFactory *factory = nullptr;
  ASSERT_EQ(psui::GetClassObject(CLSID_OEMUI, IID_IClassFactory, reinterpret_cast<void **>(&factory)), S_OK);
  // The class object is a factory and not the plug-in itself, so asking it for the plug-in's
  // interface has to fail and hand out no pointer.
  EXPECT_EQ(psui::GetClassObject(CLSID_OEMUI, IID_IPrintOemUI, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  struct Case {
    const IID *iid;
    HRESULT hr;
  } cases[] = {{&IID_IUnknown, S_OK}, {&IID_IPrintOemUI, S_OK}, {&IID_IPrintOemUI2, S_OK},
               {&IID_IPrintOemPS, E_NOINTERFACE}, {&IID_IClassFactory, E_NOINTERFACE}};
  for (const Case &c : cases) {
    void *obj = nullptr;
    EXPECT_EQ(factory->CreateInstance(nullptr, *c.iid, &obj), c.hr);
    // A granted interface leaves one object alive and unloading is refused. With a refused
    // interface the object made for the query must already be gone again, so the answer is S_OK at
    // once.
    EXPECT_EQ(psui::CanUnloadNow(), c.hr == S_OK ? S_FALSE : S_OK);
    if (obj) static_cast<IUnknown *>(obj)->Release();
    EXPECT_EQ(psui::CanUnloadNow(), S_OK);
  }
  // Aggregation is refused for a non-null outer object; the factory merely serves as a handy
  // non-null pointer.
  EXPECT_EQ(factory->CreateInstance(reinterpret_cast<IUnknown *>(factory), IID_IUnknown, &p), CLASS_E_NOAGGREGATION);
  factory->LockServer(TRUE);
  EXPECT_EQ(psui::CanUnloadNow(), S_FALSE);
  factory->LockServer(FALSE);
  EXPECT_EQ(psui::CanUnloadNow(), S_OK);
  factory->Release();
}

// The GetInfo table fixes the order of the checks. Mode 4 with 3 bytes reports the short buffer
// and 4 bytes needed, while the same mode with 4 bytes gets as far as ERROR_NOT_SUPPORTED and 0
// needed. Modes 2 and 5 are turned down before the needed size is written, so it keeps its 0x55.
TEST(PsUiPluginCom, GetInfoQueryColorProfileAndHideStandardUi) {
  auto *obj = new psui::UiPluginObject;
  struct Case {
    DWORD mode, size;
    bool buffer;
    HRESULT hr;
    DWORD needed, error, value;
  } cases[] = {
      {1, 4, true, S_OK, 4, 0, kPrivateDevModeSignature},
      {3, 4, true, S_OK, 4, 0, 1},
      {1, 3, true, E_FAIL, 4, ERROR_INSUFFICIENT_BUFFER, 0xAAAAAAAA},
      {1, 4, false, E_FAIL, 4, ERROR_INSUFFICIENT_BUFFER, 0xAAAAAAAA},
      {4, 4, true, E_FAIL, 0, ERROR_NOT_SUPPORTED, 0xAAAAAAAA},
      {4, 3, true, E_FAIL, 4, ERROR_INSUFFICIENT_BUFFER, 0xAAAAAAAA},
      {2, 4, true, E_FAIL, 0x55, ERROR_INVALID_PARAMETER, 0xAAAAAAAA},
      {5, 4, true, E_FAIL, 0x55, ERROR_INVALID_PARAMETER, 0xAAAAAAAA},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " size " << c.size);
    // Both outputs start with marker values, so a row can prove that a failing call left them
    // alone; the last error is cleared because the successful rows expect it to stay 0.
    DWORD value = 0xAAAAAAAA, needed = 0x55;
    SetLastError(0);
    EXPECT_EQ(obj->GetInfo(c.mode, c.buffer ? &value : nullptr, c.size, &needed), c.hr);
    EXPECT_EQ(needed, c.needed);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(value, c.value);
  }
  DWORD value = 0;
  SetLastError(0);
  // The needed-size pointer is mandatory: without it even a valid mode with a large enough buffer
  // fails.
  EXPECT_EQ(obj->GetInfo(1, &value, 4, nullptr), E_FAIL);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

  BYTE profile[40] = {};
  // One byte below the required 32: the call fails, writes the required size back and leaves the
  // buffer untouched. With 32 it succeeds. Index 1 fails further down because there is a single
  // profile, at index 0.
  ULONG size = 31;
  FLONG flags = 0;
  EXPECT_EQ(obj->QueryColorProfile(nullptr, nullptr, nullptr, nullptr, 0, profile, &size, &flags), E_FAIL);
  EXPECT_EQ(size, 32u);
  EXPECT_EQ(profile[0], 0);
  size = 32;
  EXPECT_EQ(obj->QueryColorProfile(nullptr, nullptr, nullptr, nullptr, 0, profile, &size, &flags), S_OK);
  EXPECT_EQ(W(reinterpret_cast<WCHAR *>(profile)), W(TEXT("OEMPROFILE.icm")));
  EXPECT_EQ(flags, 2u);
  EXPECT_EQ(obj->QueryColorProfile(nullptr, nullptr, nullptr, nullptr, 1, profile, &size, &flags), E_FAIL);

  EXPECT_FALSE(obj->hideStandardUiAsked);
  // The method answers E_NOTIMPL but still records that it was asked, so the flag and not the
  // return value tells the rest of the object about the call.
  EXPECT_EQ(obj->HideStandardUI(OEMHIDESTANDARDUI_DOCPROP), E_NOTIMPL);
  EXPECT_TRUE(obj->hideStandardUiAsked);
  obj->Release();
}

// Checks the default section over a buffer of 0xCC, then once more with the encryption library
// gone. A field expected to be 0 here was really written, since it would read as 0xCC bytes
// otherwise.
TEST_F(PsUiPlugin, DefaultSectionFieldByField) {
  OemPrivateDevMode dm = Default();
  EXPECT_EQ(dm.dmExtra.dwSize, 3880u);
  EXPECT_EQ(dm.dmExtra.dwSignature, 0x32303030u);
  EXPECT_EQ(dm.dmExtra.dwVersion, 1u);
  EXPECT_EQ(dm.UiValue, 0);
  EXPECT_EQ(dm.JobName[0], 0);
  EXPECT_EQ(dm.JobPassword[0], 0);
  EXPECT_EQ(dm.AskJobName, 0u);
  EXPECT_EQ(dm.WatermarkIndex, 0u);
  for (WORD id : dm.OverlayIds) EXPECT_EQ(id, 255);
  EXPECT_EQ(dm.reserved80, 0);
  EXPECT_EQ(dm.AppearanceNTLength, 0);
  EXPECT_EQ(WORD(dm.AppearanceNVLength), 0);
  EXPECT_EQ(dm.ColorSetting, 0u);
  EXPECT_EQ(dm.reserved604, 1u);
  EXPECT_EQ(dm.NupCode, 0);
  EXPECT_EQ(dm.OrientationCode, 0);
  EXPECT_EQ(dm.FinishingPaperSize, 0u);
  EXPECT_EQ(dm.FinishingLayout, 0);
  EXPECT_EQ(dm.SavedColorMode, 3u);
  EXPECT_EQ(W(dm.PluginIniPath), kDir + TEXT("\\QXPS3500.INI"));
  EXPECT_EQ(W(dm.CapabilityPath), kDir + TEXT("\\QXPT.CAP"));
  EXPECT_EQ(W(dm.DriverDirectory), W(TEXT("C:\\Windows\\System32\\spool\\drivers\\x64")));
  EXPECT_EQ(dm.CompressionLevel, 2);  // the model's Compression 1104 = 0x450
  // The encryption library's defaults, the stored password emptied.
  EXPECT_EQ(dm.CryptoAlgorithm, 2u);
  EXPECT_EQ(dm.CryptoMode, 1u);
  EXPECT_EQ(dm.KeepingTime, 0x20000u);
  EXPECT_EQ(dm.AskPassword, 0u);
  EXPECT_EQ(dm.PasswordBlobLength, 0u);
  EXPECT_EQ(dm.PasswordBlob[0], 0);
  // Bytes no step names are left as they were.
  EXPECT_EQ(dm.reserved64[0], 0xCC);
  EXPECT_EQ(dm.WatermarkText[0], 0xCCCC);

  // Without the library the encryption fields keep what the buffer held.
  fs::remove(fs::path(root().host(kFolder)) / "QXSECDAT.DLL");
  dm = Default();
  EXPECT_EQ(dm.CryptoAlgorithm, 0xCCCCCCCCu);
  EXPECT_EQ(dm.KeepingTime, 0xCCCCCCCCu);
  EXPECT_EQ(dm.PasswordBlobLength, 0xCCCCCCCCu);
  EXPECT_EQ(dm.SavedColorMode, 3u);
}

// Sends the three DEVMODE requests through the object. Convert carries UiValue 101 over to the
// output, whereas a merge of the same input sets it back to 0, so the value does not survive a
// merge. A missing input is accepted as success, but an unknown request or a null parameter block
// fails.
TEST_F(PsUiPlugin, DevModeThroughTheObject) {
  auto *obj = new psui::UiPluginObject;
  OEMDMPARAM p{};
  p.cbSize = sizeof p;
  p.hPrinter = printer;
  EXPECT_EQ(obj->DevMode(OEMDM_SIZE, &p), S_OK);
  EXPECT_EQ(p.cbBufSize, 3880u);
  OemPrivateDevMode in = Default(), out = Default();
  in.UiValue = 101;
  p.pOEMDMIn = &in;
  p.pOEMDMOut = &out;
  EXPECT_EQ(obj->DevMode(OEMDM_CONVERT, &p), S_OK);
  EXPECT_EQ(out.UiValue, 101);
  EXPECT_EQ(obj->DevMode(OEMDM_MERGE, &p), S_OK);
  EXPECT_EQ(out.UiValue, 0);
  p.pOEMDMIn = nullptr;
  EXPECT_EQ(obj->DevMode(OEMDM_MERGE, &p), S_OK);  // nothing to merge
  SetLastError(0);
  EXPECT_EQ(obj->DevMode(5, &p), E_FAIL);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(obj->DevMode(OEMDM_SIZE, nullptr), E_FAIL);
  obj->Release();
}

TEST_F(PsUiPlugin, ThePrintersDevmodeCarriesTheSectionAndMergesAnApplicationsOne) {
  // Without buffers the call only returns the size: 220 bytes of public DEVMODEW, 256 of the
  // driver's own data and 3880 of the plug-in, 4356 together. The section therefore starts at
  // offset 476.
  LONG size = DocumentPropertiesW(nullptr, printer, const_cast<LPWSTR>(kPrinter), nullptr, nullptr, 0);
  ASSERT_EQ(size, 220 + 256 + 3880);
  std::vector<BYTE> dm(size_t(size), 0);
  ASSERT_EQ(DocumentPropertiesW(nullptr, printer, const_cast<LPWSTR>(kPrinter), reinterpret_cast<DEVMODEW *>(dm.data()),
                                nullptr, DM_OUT_BUFFER),
            IDOK);
  auto *section = reinterpret_cast<OemPrivateDevMode *>(dm.data() + 220 + 256);
  EXPECT_EQ(section->dmExtra.dwSignature, kPrivateDevModeSignature);
  EXPECT_EQ(section->SavedColorMode, 3u);
  EXPECT_EQ(section->CompressionLevel, 2);
  // An application's settings come back merged.
  std::basic_string<WCHAR> job = TEXT("Quarterly");
  // copy() writes no end character, so the name relies on a zero already following it in the
  // field.
  job.copy(section->JobName, job.size());
  section->NupCode = 3;
  std::vector<BYTE> out(dm.size(), 0);
  ASSERT_EQ(DocumentPropertiesW(nullptr, printer, const_cast<LPWSTR>(kPrinter), reinterpret_cast<DEVMODEW *>(out.data()),
                                reinterpret_cast<DEVMODEW *>(dm.data()), DM_IN_BUFFER | DM_OUT_BUFFER),
            IDOK);
  auto *merged = reinterpret_cast<OemPrivateDevMode *>(out.data() + 220 + 256);
  EXPECT_EQ(W(merged->JobName), job);
  EXPECT_EQ(merged->NupCode, 3);
}

// Three inputs go through the merge: a section with another signature, a shorter one with the
// right signature, and one whose texts have no end. `base` carries recognisable values and is
// copied to `out` before each merge, so the cases do not affect one another.
TEST_F(PsUiPlugin, MergesKeepOrResetByTheSectionsKind) {
  OemPrivateDevMode base = Default();
  std::basic_string<WCHAR> face = TEXT("Arial"), text = TEXT("DRAFT");
  face.copy(base.WatermarkFace, face.size());
  // The end has to be written by hand, because copy() adds none and the field still holds 0xCC
  // bytes behind the text.
  base.WatermarkFace[face.size()] = 0;
  text.copy(base.WatermarkText, text.size());
  base.WatermarkText[text.size()] = 0;
  base.WatermarkSize = 48;
  base.CompressionLevel = 3;
  std::basic_string<WCHAR> job = TEXT("Report");
  job.copy(base.JobName, job.size());
  base.JobName[job.size()] = 0;
  base.JobPassword[0] = '1';
  base.WatermarkIndex = 4;

  // A foreign section: the output keeps its watermark, paths and
  // compression; name, password and selection are cleared.
  OemPrivateDevMode foreign = Default(0x11), out = base;
  foreign.dmExtra.dwSignature = 0x12345678;
  psui::MergePrivateDevMode(printer, &foreign, &out, true);
  EXPECT_EQ(out.dmExtra.dwSignature, 0x32303030u);
  EXPECT_EQ(W(out.WatermarkFace), face);
  EXPECT_EQ(W(out.WatermarkText), text);
  EXPECT_EQ(out.WatermarkSize, 48u);
  EXPECT_EQ(out.CompressionLevel, 3);
  EXPECT_EQ(W(out.PluginIniPath), W(base.PluginIniPath));
  EXPECT_EQ(out.JobName[0], 0);
  EXPECT_EQ(out.JobPassword[0], 0);
  EXPECT_EQ(out.WatermarkIndex, 0u);

  // A 3000-byte section of this kind: its bytes are copied, the tail keeps
  // the reset values and the encryption defaults.
  OemPrivateDevMode shortIn;
  std::memset(&shortIn, 0x22, sizeof shortIn);
  // The header claims 3000 bytes, so offsets 0 to 2999 are taken over and byte 2999 is the last
  // 0x22. The header itself is not: size and version stay 3880 and 1 despite the 3000 and 7 given
  // here. SavedColorMode and CryptoAlgorithm are set to other values first to show that the tail
  // is reset and not merely kept.
  shortIn.dmExtra = {3000, kPrivateDevModeSignature, 7};
  out = base;
  out.SavedColorMode = 1;
  out.CryptoAlgorithm = 3;
  psui::MergePrivateDevMode(printer, &shortIn, &out, false);
  EXPECT_EQ(out.dmExtra.dwSize, 3880u);
  EXPECT_EQ(out.dmExtra.dwVersion, 1u);
  EXPECT_EQ(out.WatermarkSize, 0x22222222u);
  EXPECT_EQ(reinterpret_cast<BYTE *>(&out)[2999], 0x22);
  EXPECT_EQ(out.SavedColorMode, 3u);
  EXPECT_EQ(out.CryptoAlgorithm, 2u);
  EXPECT_EQ(out.KeepingTime, 0x20000u);

  // Texts copied without their end stop inside their fields.
  OemPrivateDevMode open = base;
  // Filling whole arrays leaves no room for an end character. The merge has to supply one in the
  // last place, which leaves 16, 32 and 15 characters; without it, reading a text would run on
  // into the next field.
  for (WCHAR &c : open.JobName) c = 'A';
  for (WCHAR &c : open.WatermarkFace) c = 'B';
  std::memset(open.WatermarkRgbText, '7', sizeof open.WatermarkRgbText);
  out = base;
  psui::MergePrivateDevMode(printer, &open, &out, true);
  EXPECT_EQ(W(out.JobName), W(TEXT("AAAAAAAAAAAAAAAA")));
  EXPECT_EQ(W(out.WatermarkFace).size(), 32u);
  EXPECT_EQ(std::string(out.WatermarkRgbText), std::string(15, '7'));
}

// The rows fit a level decided by bits 8 to 11 alone: 0x0450 has 4 there and gives level 2, while
// 0xF0FF has 0 there and gives level 0 in spite of its size. From 7 upwards the level stays at 3.
TEST(PsUiPluginFiles, CompressionLevelsFollowTheTableAndItsTop) {
  struct Level {
    UINT compression;
    WORD level;
  } levels[] = {{0x0000, 0}, {0x0100, 1}, {0x0450, 2}, {0x0700, 3}, {0x0900, 3}, {0x0A00, 3}, {0x0F00, 3}, {0xF0FF, 0}};
  for (const Level &l : levels) EXPECT_EQ(psui::CompressionLevelFor(l.compression), l.level) << l.compression;
}

// The size is in bytes and goes both ways: capacity in, length without the end out. The folder has
// 39 characters, so with a separator and the 12 of qxsecdat.dll the result is 52 characters or 104
// bytes. That fits 520 but not 100, and the second row therefore fails with only the folder
// written.
TEST_F(PsUiPlugin, DriverFilePathsJoinOnlyPlainNames) {
  const std::basic_string<WCHAR> folder = kDir;
  struct Case {
    const WCHAR *name;
    DWORD size;
    BOOL ok;
  } cases[] = {
      {TEXT("qxsecdat.dll"), 520, TRUE},   {TEXT("qxsecdat.dll"), 2 * 50, FALSE}, {TEXT("..\\x"), 520, FALSE},
      {TEXT("a\\b"), 520, FALSE},          {TEXT("a/b"), 520, FALSE},           {TEXT("c:x"), 520, FALSE},
      {TEXT(".."), 520, FALSE},            {TEXT("."), 520, FALSE},             {TEXT(""), 520, FALSE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.size);
    WCHAR path[260] = {};
    DWORD size = c.size;
    EXPECT_EQ(psui::BuildDriverFilePath(path, &size, c.name), c.ok);
    if (c.ok) {
      EXPECT_EQ(W(path), folder + TEXT("\\") + c.name);
      EXPECT_EQ(size, DWORD((folder.size() + 1 + W(c.name).size()) * sizeof(WCHAR)));
    } else {
      EXPECT_EQ(W(path), folder);  // the folder and "\3" only
    }
  }
  // The encryption library is found through it by the capability key.
  std::basic_string<WCHAR> ini;
  ASSERT_TRUE(psui::FindPluginFiles(printer, ini));
  psui::CCiperSet bound(printer);
  EXPECT_NE(bound.m_hModule, nullptr);
  WCHAR value[32] = {};
  EXPECT_EQ(psui::GetCapabilityString(printer, TEXT("CryptoDll"), value, 32), 12u);
  EXPECT_EQ(W(value), W(TEXT("qxsecdat.dll")));
  // The buffer still holds the previous answer, so this also shows that a missing key empties it
  // instead of leaving an old value behind.
  EXPECT_EQ(psui::GetCapabilityString(printer, TEXT("NoSuchKey"), value, 32), 0u);
  EXPECT_EQ(value[0], 0);
  EXPECT_EQ(psui::GetCompressionCapability(printer), 1104u);
  EXPECT_FALSE(psui::IsPrinterSharedOrNetwork(printer));
}

// The dependent files are listed in a deliberate order. QXPS3500.INI beats FIRST.INI because it
// comes later, and NOPLUGIN.ini comes later still but has no [OEMFiles] section and so does not
// count. The lower-case extension of last.cap must match as well. CapabilityFile takes no printer:
// it returns what the preceding FindPluginFiles call found.
TEST_F(PsUiPlugin, PluginFilesAreTheLastOfEachKind) {
  fs::path dir = root().host(kFolder);
  std::ofstream(dir / "FIRST.INI") << "[OEMFiles]\r\nOEMConfigFile1=QXU_U027.DLL\r\n";
  std::ofstream(dir / "NOPLUGIN.ini") << "[Other]\r\nKey=1\r\n";
  std::ofstream(dir / "FIRST.CAP") << "[Capability]\r\n";
  std::ofstream(dir / "last.cap") << "[Capability]\r\n";
  qxtest::TestPrinter t;
  t.printerName = TEXT("Two INIs");
  t.driverName = TEXT("Two INIs");
  t.driverPath = TEXT("PSHOSTGR.DLL");
  t.configFile = TEXT("PSHOSTUI.DLL");
  t.dataFile = TEXT("QXPS3500.PPD");
  t.port = TEXT("PSU:");
  for (const WCHAR *f : {TEXT("FIRST.INI"), TEXT("FIRST.CAP"), TEXT("QXPS3500.INI"), TEXT("last.cap"), TEXT("NOPLUGIN.ini")})
    t.dependentFiles += W(f) + WCHAR(0);
  HANDLE h = qxtest::AddTestPrinter(root(), t);
  ASSERT_NE(h, nullptr);
  std::basic_string<WCHAR> ini;
  EXPECT_TRUE(psui::FindPluginFiles(h, ini));
  EXPECT_EQ(ini, kDir + TEXT("\\QXPS3500.INI"));
  EXPECT_EQ(psui::CapabilityFile(), kDir + TEXT("\\last.cap"));
  ClosePrinter(h);
}

} // namespace

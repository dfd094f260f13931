// The PostScript driver host's user-interface side, driven with a recording
// plug-in: loading, the DEVMODE with the plug-in's section, items and helper
// procedures, the document and printer sheets, printer and document events.
#include "ddidriver.h"
#include "event_log.h"
#include "list_rows.h"
#include "machine_root.h"
#include "platform_ui.h"
#include "printoem.h"
#include "psuiplugin.h"
#include "test_printer.h"
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

constexpr char kFolder[] = "Windows/System32/spool/drivers/x64/3/";
const WCHAR kPrinter[] = u"QX PS Test";
// Plain ASCII only: the refusal test turns this path into a narrow string one character at a time
// and compares it with the event record.
const WCHAR kPluginPath[] = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXTSTUI.DLL";
const WCHAR kHostPath[] = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\PSHOSTUI.DLL";
const WCHAR kDrvPath[] = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXDDIDRV.DLL";

// The sink is a bare function pointer with no context argument, so the current test's log is
// reached through this pointer. It is null outside SetUp to TearDown, and lines arriving then are
// dropped.
std::vector<std::string> *g_log = nullptr;
void Sink(const char *line) {
  if (g_log) g_log->push_back(line);
}

// The cast goes through void * because GetProcAddress returns one generic function type. The
// result is not checked here, so the name must be an export of the module.
template <class F> F Proc(HMODULE m, const char *name) {
  return reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(m, name)));
}

// Each test starts with its own machine root, a printer installed on the plug-in's driver package,
// and both modules loaded. Tests then change cfg, call the spooler or GDI entry points, and
// compare what the plug-in wrote to the log.
class PsHostUi : public qxtest::MachineRootTest {
protected:
  std::vector<std::string> log;
  HMODULE plugin = nullptr, host = nullptr;
  // A change made here is followed by Configure() before the next call that should see it.
  TestPsUiConfig cfg;

  // The order counts: files first, then rights and port, then the modules with sink and
  // configuration, and the printer last, because adding it already runs the plug-in.
  void SetUp() override {
    MachineRootTest::SetUp();
    fs::path dir = root().host(kFolder);
    fs::create_directories(dir);
    // Only the first pair spells out std::pair; the list's element type is deduced from it, and
    // the bare braces after it convert to that type.
    for (auto [from, to] : {std::pair{QX_PSUIPLUGIN_FILE, "QXTSTUI.DLL"}, {QX_PSHOSTUI_FILE, "PSHOSTUI.DLL"},
                            {QX_DDIDRV_FILE, "QXDDIDRV.DLL"}, {QX_PS_PPD_FILE, "QXTEST.PPD"}})
      qxtest::PlaceSystemFile(from, (dir / to).string());
    // OEMConfigFile1 is the entry that names the user-interface plug-in; it must match the name
    // the plug-in was placed under above.
    std::ofstream(dir / "QXTEST.INI") << "[OEMFiles]\r\nOEMConfigFile1=QXTSTUI.DLL\r\nOEMDriverFile1=QXTSTPS.DLL\r\n";
    qxtest::BecomeAdministrator();
    PlatTestPort port{};
    // The printer below names this port, so it has to exist before AddTestPrinter.
    ASSERT_TRUE(PlatAddTestPort(u"PSTEST:", &port));
    // Kept loaded so the test's configuration and sink reach the instance the
    // host loads.
    plugin = LoadLibraryW(kPluginPath);
    host = LoadLibraryW(kHostPath);
    ASSERT_TRUE(plugin && host);
    // Set before the printer is added, so that the log also holds the initialise event; the
    // printer sheet test looks for it.
    g_log = &log;
    Proc<TestPsUiSinkFn>(plugin, "TestPsUiSink")(Sink);
    Configure();
    qxtest::TestPrinter t;
    t.printerName = kPrinter;
    t.driverName = u"QX PS Test Driver";
    t.driverPath = u"QXDDIDRV.DLL";
    t.configFile = u"PSHOSTUI.DLL";
    t.dataFile = u"QXTEST.PPD";
    // Each name is closed by a NUL added as a character. Written inside one literal, the
    // conversion to a string would stop at the first NUL and lose the other names.
    t.dependentFiles = std::u16string(u"QXTEST.INI") + u'\0' + u"QXTEST.PPD" + u'\0' + u"QXTSTUI.DLL" + u'\0';
    t.port = u"PSTEST:";
    HANDLE h = qxtest::AddTestPrinter(root(), t);
    ASSERT_NE(h, nullptr);
    // The handle only proves that the printer was added; tests that need one open their own.
    ClosePrinter(h);
  }
  // Undoes SetUp from the outside in: first the plug-in loses its sink, then the log pointer goes,
  // then the modules are freed, host before plug-in. The dialog state is reset last of these
  // because handlers capture locals of a test that has ended.
  void TearDown() override {
    Proc<TestPsUiSinkFn>(plugin, "TestPsUiSink")(nullptr);
    // The host is null here if the refusal test stopped before loading it again. The switch is set
    // back because the document sheet test turns it on.
    if (host) Proc<void (*)(BOOL)>(host, "PsHostConfigure")(FALSE);
    g_log = nullptr;
    if (host) FreeLibrary(host);
    FreeLibrary(plugin);
    platui::Reset();
    MachineRootTest::TearDown();
  }
  void Configure() { Proc<TestPsUiConfigureFn>(plugin, "TestPsUiConfigure")(&cfg); }
  // The reference points at state inside the plug-in module, so it is valid only while that module
  // is loaded. The plug-in also hands out this address as its user data, which the document sheet
  // test checks.
  const TestPsUiSeen &Seen() { return *Proc<TestPsUiSeenFn>(plugin, "TestPsUiSeenState")(); }

  // The log with the lines of loading and unloading taken out.
  std::vector<std::string> Calls() {
    std::vector<std::string> out;
    // rfind(prefix, 0) gives 0 when the line starts with the prefix and npos otherwise, so a line
    // is kept only if it starts with none of them. DEVMODE and GetInfo calls are dropped too, as
    // the host makes them around every operation.
    for (auto &l : log)
      if (l.rfind("DllGetClassObject", 0) && l.rfind("CreateInstance", 0) && l.rfind("PublishDriver", 0) &&
          l.rfind("GetInfo", 0) && l.rfind("Release", 0) && l.rfind("DllCanUnload", 0) && l.rfind("DevMode", 0))
        out.push_back(l);
    return out;
  }
  // Asks for the size first, then has the DEVMODE written into a buffer of that size. Without
  // input the result comes from the printer's stored settings; with input, DM_IN_BUFFER is added
  // so that the caller's settings are merged in. The mode adds flags such as DM_UPDATE.
  std::vector<BYTE> DevMode(DWORD mode, const std::vector<BYTE> &in = {}) {
    LONG size = DocumentPropertiesW(nullptr, nullptr, const_cast<LPWSTR>(kPrinter), nullptr, nullptr, 0);
    EXPECT_GT(size, 0);
    // EXPECT_GT does not stop the function, and a negative LONG turned into size_t would ask for a
    // huge vector, so a failed size query falls back to one byte.
    std::vector<BYTE> out(size_t(size > 0 ? size : 1));
    LONG r = DocumentPropertiesW(nullptr, nullptr, const_cast<LPWSTR>(kPrinter), reinterpret_cast<DEVMODEW *>(out.data()),
                                 in.empty() ? nullptr : reinterpret_cast<DEVMODEW *>(const_cast<BYTE *>(in.data())),
                                 mode | DM_OUT_BUFFER | (in.empty() ? 0 : DM_IN_BUFFER));
    EXPECT_EQ(r, IDOK);
    return out;
  }
  static HWND Page(HWND sheet) { return (HWND)SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0); }
  // Returns the item's own index, not its place in the list, so hiding another item does not shift
  // it. Hidden items are not listed and give -1, the same as an unknown name.
  static int ItemIndex(HWND page, const std::u16string &name) {
    for (auto &it : platui::PageItems(page))
      if (it.name == name) return it.index;
    return -1;
  }
};

// The plug-in's section starts at byte 476: 220 bytes of public DEVMODEW, then 256 bytes of the
// host's private data.
constexpr size_t kPrivate = 220, kSection = 220 + 256;

// The value follows the section's header of three DWORDs, so it lies at 476 + 12 = 488. It is
// copied out because the vector is only a run of bytes.
DWORD SectionValue(const std::vector<BYTE> &dm) {
  DWORD v;
  memcpy(&v, dm.data() + kSection + 12, 4);
  return v;
}

TEST_F(PsHostUi, LoadsThePluginAsPublishedAndCarriesItsSectionInTheDevmode) {
  std::vector<BYTE> dm = DevMode(0);
  auto *pub = reinterpret_cast<DEVMODEW *>(dm.data());
  EXPECT_EQ(pub->dmSize, 220);
  EXPECT_EQ(pub->dmDriverExtra, 256 + kTestSectionSize);
  // The buffer is exactly the sum of its three parts, with no padding: 220 + 256 + 64 = 540 for a
  // 64-byte section.
  EXPECT_EQ(dm.size(), 220 + 256 + kTestSectionSize);
  OEM_DMEXTRAHEADER h;
  memcpy(&h, dm.data() + kSection, sizeof h);
  EXPECT_EQ(h.dwSignature, kTestPluginSignature);
  // 7 is the plug-in's default, which later tests use to tell an untouched section from a merged
  // one.
  EXPECT_EQ(SectionValue(dm), 7u);
  DWORD dialect;
  // Byte 344 lies 124 bytes into the host's private part and holds the dialect.
  memcpy(&dialect, dm.data() + 344, 4);
  EXPECT_EQ(dialect, 0u);
  // Creation, publication and release in the published order; UI2 asked first.
  std::vector<std::string> expected = {"DllGetClassObject OEMUI", "CreateInstance UI2 ok", "PublishDriverInterface helper",
                                       "GetInfo 1"};
  // Stops the test before the slice below would run past the end of a short log.
  ASSERT_GE(log.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 4), expected);
  // 1 is the size query and 2 the request for defaults; the host needs the size before it can lay
  // out the buffer.
  EXPECT_NE(std::find(log.begin(), log.end(), "DevMode 1"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "DevMode 2"), log.end());
  ASSERT_GE(log.size(), 2u);
  // The instance does not outlive the call: its last reference goes and the module reports itself
  // free to unload before DocumentPropertiesW returns.
  EXPECT_EQ(log[log.size() - 2], "Release last");
  EXPECT_EQ(log.back(), "DllCanUnloadNow free");

  // A plug-in with only the first interface is created through it.
  log.clear();
  // The plug-in now refuses the second interface, so the host has to fall back to the first one on
  // the same factory.
  cfg.v1Only = TRUE;
  Configure();
  DevMode(0);
  EXPECT_NE(std::find(log.begin(), log.end(), "CreateInstance UI2 refused"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "CreateInstance UI ok"), log.end());
}

TEST_F(PsHostUi, IncomingSectionsReachTheMergeOnlyWhenWhole) {
  // Counts by prefix, as the rest of a merge line tells whose section came in and how large it
  // was.
  std::vector<BYTE> base = DevMode(0);
  // The printer's stored settings are merged too: count those first.
  auto mergesIn = [&]() { return std::count_if(log.begin(), log.end(), [](auto &l) { return l.rfind("DevMode 4", 0) == 0; }); };
  log.clear();
  DevMode(0);
  // Merges that happen with no input at all. They are subtracted below, so that a case counts only
  // the merge caused by its own section.
  auto stored = mergesIn();
  // With 64 bytes of section in the buffer, a size of 65 runs past the end and 11 is less than the
  // 12-byte header; both must be stopped by the host before the plug-in sees them. A foreign
  // signature is whole, so it does reach the plug-in, which keeps its default 7.
  struct Case {
    const char *what;
    DWORD signature, size, value;
    const char *merge;  // the plug-in's merge line, or nullptr: not called
    DWORD after;
  } cases[] = {
      {"same signature", kTestPluginSignature, kTestSectionSize, 9, "DevMode 4 in=ours size=64", 9},
      {"foreign", 0x12345678, kTestSectionSize, 9, "DevMode 4 in=foreign size=64", 7},
      {"size past the end", kTestPluginSignature, kTestSectionSize + 1, 9, nullptr, 7},
      {"size below a header", kTestPluginSignature, 11, 9, nullptr, 7},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<BYTE> in = base;
    OEM_DMEXTRAHEADER h{c.size, c.signature, 1};
    // Only the header and the value are overwritten; the sizes in the public part stay true, so
    // the section's own header is the one thing wrong in a bad case.
    memcpy(in.data() + kSection, &h, sizeof h);
    memcpy(in.data() + kSection + 12, &c.value, 4);
    // Cleared for each case, or merge lines from earlier cases would be counted again.
    log.clear();
    std::vector<BYTE> out = DevMode(0, in);
    auto merges = mergesIn() - stored;
    if (c.merge) {
      EXPECT_EQ(merges, 1);
      EXPECT_NE(std::find(log.begin(), log.end(), c.merge), log.end());
    } else {
      EXPECT_EQ(merges, 0);
    }
    EXPECT_EQ(SectionValue(out), c.after);
  }
}

TEST_F(PsHostUi, UpdatedDevmodeRoundTripsThroughTheSpooler) {
  std::vector<BYTE> in = DevMode(0);
  // Three places are changed, one in each part of the DEVMODE: the plug-in's section, the host's
  // private data and a public field. Each must come back.
  DWORD value = 42, dialect = 2;
  memcpy(in.data() + kSection + 12, &value, 4);
  memcpy(in.data() + 344, &dialect, 4);
  reinterpret_cast<DEVMODEW *>(in.data())->dmOrientation = DMORIENT_LANDSCAPE;
  // DM_UPDATE stores the merged settings with the printer; the returned buffer is not needed.
  DevMode(DM_UPDATE, in);
  // A later caller starts from the stored settings.
  std::vector<BYTE> again = DevMode(0);
  EXPECT_EQ(SectionValue(again), 42u);
  EXPECT_EQ(reinterpret_cast<DEVMODEW *>(again.data())->dmOrientation, DMORIENT_LANDSCAPE);
  // The low byte of the little-endian DWORD is enough for a value as small as 2.
  EXPECT_EQ(again[344], 2);
  // The spooler's conversion entry gives the driver's defaults.
  auto convert = Proc<PFN_DrvConvertDevMode>(host, "DrvConvertDevMode");
  LONG need = 0;
  // Without an output buffer the call fails on purpose and only reports the size needed, which
  // must equal what DocumentPropertiesW uses.
  EXPECT_FALSE(convert(const_cast<LPWSTR>(kPrinter), nullptr, nullptr, &need, CDM_DRIVER_DEFAULT));
  EXPECT_EQ(need, LONG(again.size()));
  std::vector<BYTE> def(static_cast<size_t>(need));
  EXPECT_TRUE(convert(const_cast<LPWSTR>(kPrinter), nullptr, reinterpret_cast<DEVMODEW *>(def.data()), &need,
                      CDM_DRIVER_DEFAULT));
  // The stored value is 42 by now, so 7 shows that the defaults do not come from the stored
  // settings.
  EXPECT_EQ(SectionValue(def), 7u);
}

TEST_F(PsHostUi, DocumentSheetFlowsInThePublishedOrder) {
  Proc<void (*)(BOOL)>(host, "PsHostConfigure")(TRUE);
  std::vector<BYTE> out = DevMode(0);
  log.clear();
  // Filled in by the dialog handler and used afterwards to build the expected callback line.
  int duplex = -1;
  std::u16string nameSeen;
  // DocumentPropertiesW is modal, so the handler is registered first and runs while the sheet is
  // open. It has to end by pressing a button, or the call would not return.
  platui::OnDialog([&](HWND sheet) {
    // Copied while the sheet is open, since the record holds only a pointer and the string need
    // not outlive the sheet.
    nameSeen = Seen().cuip.pPrinterName ? Seen().cuip.pPrinterName : u"";
    HWND page = Page(sheet);
    duplex = ItemIndex(page, u"Duplex");
    ASSERT_GE(duplex, 0);
    EXPECT_TRUE(platui::SelectItemOption(page, duplex, 1));  // long edge
    platui::Press(sheet, IDOK);
  });
  LONG r = DocumentPropertiesW(nullptr, nullptr, const_cast<LPWSTR>(kPrinter), reinterpret_cast<DEVMODEW *>(out.data()),
                               nullptr, DM_PROMPT | DM_OUT_BUFFER);
  EXPECT_EQ(r, IDOK);
  // CommonUIProp is called twice, first for the number of items and then to fill them. The
  // callbacks read: page activated (10), selection changed from 0 (0), page left (11), apply (6).
  // The sheet then gets its result, 1 for OK, before it is destroyed with reason 2.
  std::vector<std::string> expected = {
      "HideStandardUI 1",
      "CommonUIProp 1 count",
      "CommonUIProp 1 items=1",
      "DocumentPropertySheets reason=0",
      "Callback reason=10 item=-1 old=0 user=ours",
      "Callback reason=0 item=" + std::to_string(duplex) + " old=0 user=ours",
      "Callback reason=11 item=-1 old=0 user=ours",
      "Callback reason=6 item=-1 old=0 user=ours",
      "DocumentPropertySheets reason=3 result=1",
      "DocumentPropertySheets reason=2",
  };
  EXPECT_EQ(Calls(), expected);
  // OK wrote the change.
  EXPECT_EQ(reinterpret_cast<DEVMODEW *>(out.data())->dmDuplex, DMDUP_VERTICAL);
  // Both records were whole.
  const TestPsUiSeen &s = Seen();
  EXPECT_EQ(s.cuip.cbSize, sizeof(OEMCUIPPARAM));
  EXPECT_EQ(nameSeen, kPrinter);
  EXPECT_NE(s.cuip.hOEMHeap, nullptr);
  EXPECT_NE(s.cuip.hModule, nullptr);
  EXPECT_NE(s.cuip.pDrvOptItems, nullptr);
  EXPECT_EQ(s.psp.cbSize, sizeof(OEMUIPSPARAM));
  // The two records must describe one session: the same heap, the same plug-in section, and the
  // user data that the plug-in itself set.
  EXPECT_EQ(s.psp.hOEMHeap, s.cuip.hOEMHeap);
  EXPECT_EQ(s.psp.pOEMUserData, &s);
  EXPECT_EQ(s.psp.pOEMDM, s.cuip.pOEMDM);
  EXPECT_NE(s.psp.pPublicDM, nullptr);
  EXPECT_EQ(s.psp.dwFlags & DM_NOPERMISSION, 0u);

  // A caller without the right to change settings: both records say so.
  platui::OnDialog([&](HWND sheet) { platui::Press(sheet, IDCANCEL); });
  DocumentPropertiesW(nullptr, nullptr, const_cast<LPWSTR>(kPrinter), reinterpret_cast<DEVMODEW *>(out.data()), nullptr,
                      DM_PROMPT | DM_OUT_BUFFER | DM_NOPERMISSION);
  EXPECT_EQ(Seen().cuip.dwFlags & DM_NOPERMISSION, DWORD(DM_NOPERMISSION));
  EXPECT_EQ(Seen().psp.dwFlags & DM_NOPERMISSION, DWORD(DM_NOPERMISSION));
}

TEST_F(PsHostUi, ItemsHelpersAndConstraints) {
  std::vector<BYTE> out = DevMode(0);
  platui::OnDialog([&](HWND sheet) {
    const TestPsUiSeen &s = Seen();
    // The host's live record, used only while the sheet is open. Changes made through it act on
    // the open sheet, unlike those to the copy kept in cuip.
    OEMCUIPPARAM *cp = s.liveCuip;
    ASSERT_NE(cp, nullptr);
    std::vector<std::string> keywords;
    POPTITEM output = nullptr, mirror = nullptr, paper = nullptr, duplexItem = nullptr;
    // Items are told apart in three ways: by public DEVMODE id, by the item id in the host's
    // USERDATA, or by the string resource id used as a name. Only items with no public id add
    // their keyword, so paper and duplex are left out of that list.
    for (DWORD i = 0; i < cp->cDrvOptItems; ++i) {
      OPTITEM &it = cp->pDrvOptItems[i];
      // UserData is an integer that carries a pointer and may be zero, hence the tests of u below.
      auto *u = reinterpret_cast<USERDATA *>(it.UserData);
      if (it.DMPubID == DMPUB_FORMNAME) paper = &it;
      if (it.DMPubID == DMPUB_DUPLEX) duplexItem = &it;
      if (u && u->dwItemID == 25) output = &it;
      // The name here is a resource id packed into a pointer, so the pointers are compared and not
      // dereferenced.
      if (it.pName == MAKEINTRESOURCEW(423)) mirror = &it;
      if (u && u->pKeyWordName && it.DMPubID == DMPUB_NONE) keywords.push_back(u->pKeyWordName);
    }
    ASSERT_TRUE(output && mirror && paper && duplexItem);
    // One item per document feature of the PPD, each with its keyword.
    for (const char *kw : {"QEJob_Type", "QEControl", "QEColorRenderStyle", "QEOverlay", "OutputBin", "QEStaple"})
      EXPECT_EQ(std::count(keywords.begin(), keywords.end(), kw), 1) << kw;
    EXPECT_EQ(std::count(keywords.begin(), keywords.end(), "QEHDD"), 0);  // installable: printer sheet
    std::vector<BYTE> dm(reinterpret_cast<BYTE *>(cp->pPublicDM), reinterpret_cast<BYTE *>(cp->pPublicDM) + out.size());

    // The helper functions take this object as their context; it ties a call to the open sheet.
    PVOID pci = cp->poemuiobj;
    IPrintOemDriverUI *helper = s.helper;
    // The needed size counts the closing NUL: "Normal" takes 7 bytes and "Auto" 5. A 4-byte buffer
    // is therefore too small for the rendering style, yet the needed size is still reported. An
    // unknown feature reports 0.
    struct Get {
      PCSTR feature;
      DWORD size;
      HRESULT ok;
      const char *value;
      DWORD needed;
    } gets[] = {
        {"QEJob_Type", 64, S_OK, "Normal", 7},
        {"PageSize", 64, S_OK, "A4", 3},
        {"QEOptionDuplex", 64, S_OK, "True", 5},  // installable, from printer data
        {"QEColorRenderStyle", 4, E_OUTOFMEMORY, nullptr, 5},
        {"NoSuchFeature", 64, E_INVALIDARG, nullptr, 0},
    };
    for (const Get &g : gets) {
      SCOPED_TRACE(g.feature);
      char buf[64] = {};
      DWORD needed = 0, returned = 0;
      EXPECT_EQ(helper->DrvGetDriverSetting(pci, g.feature, buf, g.size, &needed, &returned), g.ok);
      EXPECT_EQ(needed, g.needed);
      if (g.value) {
        EXPECT_STREQ(buf, g.value);
      }
    }
    // Starts at 9 so that a call which succeeds without writing anything fails the check for 0.
    DWORD dialect = 9, needed = 0;
    // The feature argument is a small predefined id cast to a pointer, not the address of a
    // string.
    EXPECT_EQ(helper->DrvGetDriverSetting(pci, reinterpret_cast<PCSTR>(OEMGDS_PSDM_DIALECT), &dialect, 4, &needed,
                                          nullptr),
              S_OK);
    EXPECT_EQ(dialect, 0u);
    // The procedures of OEMUIPROCS answer alike.
    char buf[64] = {};
    // This table returns BOOL where the interface returns HRESULT; context and feature names are
    // the same.
    EXPECT_TRUE(cp->poemuiobj->pOemUIProcs->DrvGetDriverSetting(pci, "QEHDD", buf, sizeof buf, &needed, nullptr));
    EXPECT_STREQ(buf, "False");

    // A6 with long-edge duplex is constrained: refused, nothing changed.
    LONG a6 = -1;
    for (WORD k = 0; k < paper->pOptType->Count; ++k)
      if (std::u16string(paper->pOptType->pOptParam[k].pData) == u"A6") a6 = k;
    ASSERT_GE(a6, 0);
    LONG prevDuplex = duplexItem->Sel;
    // The caller changes Sel first and then reports the change along with the previous selection,
    // which is what the host can go back to if it refuses.
    duplexItem->Sel = 1;
    EXPECT_TRUE(cp->poemuiobj->pOemUIProcs->DrvUpdateUISetting(pci, duplexItem, DWORD(prevDuplex), OEMCUIP_DOCPROP));
    // Taken after the accepted duplex change, so the comparison below covers only the refused
    // paper change.
    std::vector<BYTE> before(reinterpret_cast<BYTE *>(cp->pPublicDM),
                             reinterpret_cast<BYTE *>(cp->pPublicDM) + out.size());
    LONG prevPaper = paper->Sel;
    paper->Sel = a6;
    EXPECT_FALSE(cp->poemuiobj->pOemUIProcs->DrvUpdateUISetting(pci, paper, DWORD(prevPaper), OEMCUIP_DOCPROP));
    // A refusal has to undo the caller's own write to Sel as well as leave the DEVMODE alone, or
    // the item and the settings would disagree.
    EXPECT_EQ(paper->Sel, prevPaper);
    EXPECT_EQ(0, memcmp(before.data(), cp->pPublicDM, out.size()));
    EXPECT_EQ(helper->DrvGetDriverSetting(pci, "PageSize", buf, sizeof buf, &needed, nullptr), S_OK);
    EXPECT_STREQ(buf, "A4");
    // The output option reaches the dialect.
    output->Sel = 2;
    EXPECT_EQ(helper->DrvUpdateUISetting(pci, output, 0, OEMCUIP_DOCPROP), S_OK);
    // The update is written to the live DEVMODE at once, before any button is pressed.
    EXPECT_EQ(reinterpret_cast<BYTE *>(cp->pPublicDM)[344], 2);
    platui::Press(sheet, IDCANCEL);
  });
  EXPECT_EQ(DocumentPropertiesW(nullptr, nullptr, const_cast<LPWSTR>(kPrinter), reinterpret_cast<DEVMODEW *>(out.data()),
                                nullptr, DM_PROMPT | DM_OUT_BUFFER),
            IDCANCEL);
  // The live copy held 2 when the sheet was cancelled; the caller's buffer still holds 0.
  EXPECT_EQ(out[344], 0);  // cancelled: nothing written
}

std::u16string FormName(const std::vector<BYTE> &dm) {
  return reinterpret_cast<const DEVMODEW *>(dm.data())->dmFormName;
}
SHORT PaperSize(const std::vector<BYTE> &dm) { return reinterpret_cast<const DEVMODEW *>(dm.data())->dmPaperSize; }

// The public paper fields follow the paper item: the standard DEVMODE
// numbers of standard sizes, numbers after DMPAPER_USER for the PPD's own;
// and the pages-per-sheet item sets the layout byte.
TEST_F(PsHostUi, PaperAndLayoutItemsReachThePublicFieldsAndTheLayoutByte) {
  std::vector<BYTE> out = DevMode(0);
  EXPECT_EQ(PaperSize(out), DMPAPER_A4);
  EXPECT_EQ(FormName(out), u"A4");
  // Options are found by their text and checked against number and name. Legal 13 has no standard
  // number and gets 267, which is past DMPAPER_USER (256). The last entry is the one still chosen
  // when the sheet closes.
  const struct {
    const char16_t *option;
    SHORT paper;
  } papers[] = {{u"Letter", 1},    {u"Legal", 5},       {u"Executive", 7},   {u"A3", 8},
                {u"A5", 11},       {u"A6", 70},         {u"B4 (JIS)", 12},   {u"B5 (JIS)", 13},
                {u"Tabloid", 3},   {u"Legal 13", 256 + 1 + 10}, {u"German Legal Fanfold", 41}};
  platui::OnDialog([&](HWND sheet) {
    HWND page = Page(sheet);
    // Points at the DEVMODE being edited, so each selection can be checked without closing the
    // sheet.
    DEVMODEW *live = Seen().liveCuip->pPublicDM;
    int paper = ItemIndex(page, u"Paper Size"), nup = ItemIndex(page, u"Pages per Sheet");
    ASSERT_GE(paper, 0);
    ASSERT_GE(nup, 0);
    std::vector<std::u16string> options;
    for (auto &i : platui::PageItems(page))
      if (i.index == paper) options = i.options;
    for (auto &p : papers) {
      auto at = std::find(options.begin(), options.end(), p.option);
      ASSERT_NE(at, options.end());
      EXPECT_TRUE(platui::SelectItemOption(page, paper, LONG(at - options.begin())));
      EXPECT_EQ(live->dmPaperSize, p.paper) << int(&p - papers);
      EXPECT_EQ(std::u16string(live->dmFormName), p.option);
    }
    BYTE *bytes = reinterpret_cast<BYTE *>(live);
    // The numbers are option positions, not page counts. None repeats its predecessor or the
    // initial first option, so each step is a real change; the last, 3, is what OK writes.
    for (LONG sel : {6, 1, 3}) {
      EXPECT_TRUE(platui::SelectItemOption(page, nup, sel));
      EXPECT_EQ(bytes[356], sel);
      EXPECT_EQ(bytes[228], sel);  // the pages-per-sheet selection
    }
    platui::Press(sheet, IDOK);
  });
  DocumentPropertiesW(nullptr, nullptr, const_cast<LPWSTR>(kPrinter), reinterpret_cast<DEVMODEW *>(out.data()), nullptr,
                      DM_PROMPT | DM_OUT_BUFFER);
  EXPECT_EQ(PaperSize(out), 41);
  EXPECT_EQ(out[356], 3);
}

// A caller's public paper fields choose the paper: the number first, then
// the form name; the fields then follow the choice. A paper the PPD lacks
// leaves the paper as it was.
TEST_F(PsHostUi, CallersPaperFieldsChooseThePaper) {
  std::vector<BYTE> base = DevMode(0);
  // In "number over a stale form name", 8 comes with the name A4: the number wins and the name is
  // rewritten to A3. In the unknown case neither 20 nor "Envelope #10" is in the PPD, so number 9
  // and A4 stay. Fields without their flag are ignored, whatever they hold.
  struct Case {
    const char *what;
    bool ours;           // the host's whole DEVMODE, else its public part alone
    DWORD fields;        // DM_PAPERSIZE and/or DM_FORMNAME
    SHORT paper;
    const char16_t *form;
    SHORT paperAfter;
    const char16_t *formAfter;
  } cases[] = {
      {"number, public part alone", false, DM_PAPERSIZE, 5, u"", 5, u"Legal"},
      {"number over a stale form name", true, DM_PAPERSIZE | DM_FORMNAME, 8, u"A4", 8, u"A3"},
      {"form name by its text", true, DM_FORMNAME, 1, u"Tabloid", 3, u"Tabloid"},
      {"form name by keyword", false, DM_FORMNAME, 0, u"FanFoldGermanLegal", 41, u"German Legal Fanfold"},
      {"driver's own form number", false, DM_PAPERSIZE, 256 + 1 + 10, u"", 256 + 1 + 10, u"Legal 13"},
      {"unknown number and name", true, DM_PAPERSIZE | DM_FORMNAME, 20, u"Envelope #10", 9, u"A4"},
      {"unmarked fields", true, 0, 5, u"Legal", 9, u"A4"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<BYTE> in = base;
    auto *dm = reinterpret_cast<DEVMODEW *>(in.data());
    // Both paper flags come in with the base DEVMODE, so they are cleared before the case's own
    // are set; otherwise every case would mark both.
    dm->dmFields = (dm->dmFields & ~DWORD(DM_PAPERSIZE | DM_FORMNAME)) | c.fields;
    dm->dmPaperSize = c.paper;
    // Clears the whole array, so nothing of the old name remains behind a shorter one and the copy
    // ends in a NUL.
    std::fill(std::begin(dm->dmFormName), std::end(dm->dmFormName), 0);
    std::copy(c.form, c.form + std::char_traits<char16_t>::length(c.form), dm->dmFormName);
    // Builds a DEVMODE that ends right after the form name, with no private data. Size field,
    // extra size and buffer length are all cut together, so that the header stays true to the
    // bytes passed.
    if (!c.ours) {
      dm->dmSize = WORD(offsetof(DEVMODEW, dmLogPixels));
      dm->dmDriverExtra = 0;
      in.resize(dm->dmSize);
    }
    std::vector<BYTE> out = DevMode(0, in);
    EXPECT_EQ(PaperSize(out), c.paperAfter);
    EXPECT_EQ(FormName(out), c.formAfter);
  }
}

TEST_F(PsHostUi, ItemPageOffersOnlyWhatIsShownAndHonoursTheCallback) {
  std::vector<BYTE> out = DevMode(0);
  platui::OnDialog([&](HWND sheet) {
    HWND page = Page(sheet);
    OEMCUIPPARAM *cp = Seen().liveCuip;
    int job = ItemIndex(page, u"Job Type"), control = ItemIndex(page, u"Color Control");
    ASSERT_GE(job, 0);
    ASSERT_GE(control, 0);
    // The flags are set directly on the live items, as a plug-in may do; the page must respect
    // them the next time it is read or used.
    cp->pDrvOptItems[control].Flags |= OPTIF_HIDE;
    cp->pDrvOptItems[job].pOptType->pOptParam[3].Flags |= OPTPF_HIDE;
    EXPECT_EQ(ItemIndex(page, u"Color Control"), -1);
    // The index is still valid although the item is hidden, so the refusal comes from the flag and
    // not from a failed lookup.
    EXPECT_FALSE(platui::SelectItemOption(page, control, 1));
    auto items = platui::PageItems(page);
    auto it = std::find_if(items.begin(), items.end(), [&](auto &i) { return i.index == job; });
    ASSERT_NE(it, items.end());
    EXPECT_EQ(it->options, (std::vector<std::u16string>{u"Normal", u"Secure Print", u"Store to HDD"}));
    EXPECT_FALSE(platui::SelectItemOption(page, job, 3));
    // The plug-in's own item follows the driver's, named as it gave it.
    int own = ItemIndex(page, u"Test Item");
    // Plug-in items are numbered on from the driver's, so the first one has the index
    // cDrvOptItems.
    EXPECT_EQ(own, int(cp->cDrvOptItems));
    log.clear();
    EXPECT_TRUE(platui::SelectItemOption(page, own, 1));
    EXPECT_TRUE(platui::FocusItem(page, own));
    EXPECT_FALSE(platui::PressItem(page, own));  // not a push button
    // The focus callback reports the selection current at that moment, 1, since the item was
    // changed just before. The exact comparison also shows that the refused press made no
    // callback.
    EXPECT_EQ(log, (std::vector<std::string>{"Callback reason=0 item=" + std::to_string(own) + " old=0 user=ours",
                                             "Callback reason=7 item=" + std::to_string(own) + " old=1 user=ours"}));
    // A refused apply keeps the sheet open.
    cfg.callbackAnswer = CPSUICB_ACTION_NO_APPLY_EXIT;
    Configure();
    platui::Press(sheet, IDOK);
    EXPECT_TRUE(IsWindow(sheet) && Page(sheet));
    cfg.callbackAnswer = CPSUICB_ACTION_NONE;
    Configure();
    platui::Press(sheet, IDCANCEL);
  });
  DocumentPropertiesW(nullptr, nullptr, const_cast<LPWSTR>(kPrinter), reinterpret_cast<DEVMODEW *>(out.data()), nullptr,
                      DM_PROMPT | DM_OUT_BUFFER);
  // Result 0 is the cancel; the refused OK must not have ended the sheet with result 1.
  EXPECT_NE(std::find(log.begin(), log.end(), "DocumentPropertySheets reason=3 result=0"), log.end());
}

TEST_F(PsHostUi, ItemPageListsTheItemsInOrderWithTheirValues) {
  std::vector<BYTE> out = DevMode(0);
  platui::OnDialog([&](HWND sheet) {
    HWND page = Page(sheet), list = qxtest::ItemList(page);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(IsWindowVisible(list));
    std::vector<std::u16string> rows = qxtest::ListRows(list);
    const std::vector<std::u16string> standard = {
        u"Orientation: Portrait", u"Scaling: 100 %", u"Copy Count: 1 Copies", u"Paper Source: Automatically Select",
        u"Print Quality: 600 dpi", u"Color: Color", u"Duplex: Off", u"TrueType Font: Substitute with Device Font",
        u"Paper Size: A4", u"Image Color Management: ICM Disabled", u"ICM Intent: Pictures",
        u"Media Type: Plain Paper", u"Halftoning: Auto Select", u"Pages per Sheet: 1",
        u"PostScript Output Option: Optimize for Speed", u"Mirrored Output: No"};
    // Guards the 16-row slice below and makes sure that at least one more row follows the standard
    // ones.
    ASSERT_GT(rows.size(), standard.size());
    EXPECT_EQ(std::vector<std::u16string>(rows.begin(), rows.begin() + 16), standard);
    // The PPD's features in its order, then the plug-in's item.
    EXPECT_EQ(rows[16], u"Output Bin: Standard Tray");
    EXPECT_EQ(rows[17], u"Job Type: Normal");
    EXPECT_EQ(rows[18], u"Color Control: Automatic");
    EXPECT_EQ(rows.back(), u"Test Item: Off");

    // A user's choice shows in its row; clicking a row moves the focus there.
    EXPECT_TRUE(platui::SelectItemOption(page, ItemIndex(page, u"Duplex"), 1));
    EXPECT_EQ(qxtest::ListRows(list)[6], u"Duplex: Long Edge");
    const int own = ItemIndex(page, u"Test Item");
    log.clear();
    // Selecting the row in the list box stands for a click; the page must turn it into a focus
    // callback for the item behind the row.
    ASSERT_TRUE(platui::Select(list, INT(rows.size() - 1)));
    EXPECT_EQ(log, (std::vector<std::string>{"Callback reason=7 item=" + std::to_string(own) + " old=0 user=ours"}));

    // The caller changes items and says so: hidden rows go, a disabled one
    // stays, a new selection shows; the focused row stays selected.
    OEMCUIPPARAM *cp = Seen().liveCuip;
    // Both lookups give item indexes, so hiding the first item does not disturb the second lookup.
    cp->pDrvOptItems[ItemIndex(page, u"Color Control")].Flags |= OPTIF_HIDE;
    cp->pDrvOptItems[ItemIndex(page, u"Job Type")].Flags |= OPTIF_DISABLED;
    cp->pOEMOptItems[0].Sel = 1;
    // Changing the items is not enough; this answer to a callback tells the page to read them
    // again. The focus change below triggers that callback.
    cfg.callbackAnswer = CPSUICB_ACTION_OPTIF_CHANGED;
    Configure();
    EXPECT_TRUE(platui::FocusItem(page, own));
    rows = qxtest::ListRows(list);
    EXPECT_EQ(rows[17], u"Job Type: Normal");
    // One row is gone, so the feature that followed Color Control moves up into row 18.
    EXPECT_EQ(rows[18], u"Rendering Style: Auto");
    EXPECT_EQ(std::find(rows.begin(), rows.end(), u"Color Control: Automatic"), rows.end());
    EXPECT_EQ(rows.back(), u"Test Item: On");
    // The rows were read again, so this is the last position of the shorter list: the selection
    // follows the item, not the old row number.
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), LRESULT(rows.size() - 1));
    cfg.callbackAnswer = CPSUICB_ACTION_NONE;
    Configure();
    platui::Press(sheet, IDCANCEL);
  });
  DocumentPropertiesW(nullptr, nullptr, const_cast<LPWSTR>(kPrinter), reinterpret_cast<DEVMODEW *>(out.data()), nullptr,
                      DM_PROMPT | DM_OUT_BUFFER);
}

TEST_F(PsHostUi, PrinterSheetAndPrinterEvents) {
  // Adding the printer sent the initialise event and stored the installed
  // options in the driver's form.
  EXPECT_NE(std::find(log.begin(), log.end(), "PrinterEvent 3 flags=1"), log.end());
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &h, nullptr));
  BYTE fk[256];
  DWORD type = 0, need = 0;
  ASSERT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"FeatureKeyword"), &type, fk, sizeof fk, &need), ERROR_SUCCESS);
  // Built from the returned length, because the data holds NULs between its fields.
  std::string s(reinterpret_cast<char *>(fk), need);
  // Each entry is keyword, NUL, option, NUL, newline: 5 + 1 + 5 + 1 + 1 = 13 bytes here. The
  // length is given because the literal would otherwise end at its first NUL.
  EXPECT_EQ(s.substr(0, 13), std::string("QEHDD\0False\0\n", 13));
  EXPECT_EQ(s.substr(s.size() - 2), std::string("\0\0", 2));
  // The literal is split in two because "\0256" in one piece would be read as the octal escape
  // \025 followed by 6.
  EXPECT_NE(s.find(std::string("InstalledMemory\0" "256MB\0\n", 23)), std::string::npos);
  EXPECT_EQ(qxtest::PrinterDword(h, u"FeatureKeywordSize"), LONG(need));

  log.clear();
  platui::OnDialog([&](HWND sheet) {
    HWND page = Page(sheet);
    // The group, the installable options in the PPD's order, the host's own
    // items by their string ids, the plug-in's item.
    EXPECT_EQ(qxtest::ListRows(qxtest::ItemList(page)),
              (std::vector<std::u16string>{
                  u"Installable Options", u"Hard Disk: Not Installed", u"Duplex Unit: Installed",
                  u"Optional Trays: 0 Trays", u"Printer Memory: 256 MB", u"Finisher: Not Installed",
                  u"Multi-Purpose Feeder: Installed", u"Punch Unit: None", u"Job Limitation: Not Installed",
                  u"Available PostScript Memory: No", u"Output Protocol: No", u"Send CTRL-D Before Each Job: No",
                  u"Convert Gray Text to PostScript Gray: No", u"Convert Gray Graphics to PostScript Gray: No",
                  u"Test Item: Off"}));
    int hdd = ItemIndex(page, u"Hard Disk");
    EXPECT_TRUE(platui::SelectItemOption(page, hdd, 0));  // installed
    EXPECT_EQ(qxtest::ListRows(qxtest::ItemList(page))[1], u"Hard Disk: Installed");
    platui::Press(sheet, IDOK);
  });
  auto sheets = Proc<PFN_DrvDevicePropertySheets>(host, "DrvDevicePropertySheets");
  // The permission flag for device sheets has to reach the plug-in's record as DM_NOPERMISSION,
  // checked below.
  DEVICEPROPERTYHEADER dph{sizeof dph, DPS_NOPERMISSION, h, const_cast<LPWSTR>(kPrinter)};
  DWORD result = 0;
  EXPECT_GT(CommonPropertySheetUIW(nullptr, reinterpret_cast<PFNPROPSHEETUI>(sheets), LPARAM(&dph), &result), 0);
  // The printer sheet asks for its items with mode 2, where the document sheet used 1.
  EXPECT_EQ(Calls().front(), "CommonUIProp 2 count");
  EXPECT_NE(std::find(log.begin(), log.end(), "DevicePropertySheets reason=0"), log.end());
  EXPECT_EQ(Seen().psp.dwFlags & DM_NOPERMISSION, DWORD(DM_NOPERMISSION));
  ASSERT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"FeatureKeyword"), &type, fk, sizeof fk, &need), ERROR_SUCCESS);
  // "True" is one letter shorter than "False", so the first entry is now 12 bytes.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(fk), 12), std::string("QEHDD\0True\0\n", 12));
  ClosePrinter(h);
}

TEST_F(PsHostUi, DocumentEventsPassTheFilter) {
  // Held loaded for the whole test so that its configuration is still there when CreateDCW uses
  // the driver.
  HMODULE drv = LoadLibraryW(kDrvPath);
  ASSERT_NE(drv, nullptr);
  TestDrvConfig dcfg;
  Proc<TestDrvConfigureFn>(drv, "TestDrvConfigure")(&dcfg);
  // Runs one whole job of a single page through GDI, from creating the DC to deleting it, with a
  // log of its own. The job id is handed back because the event line contains it.
  auto print = [&](int *job) {
    log.clear();
    HDC dc = CreateDCW(u"WINSPOOL", kPrinter, nullptr, nullptr);
    EXPECT_NE(dc, nullptr);
    DOCINFOW di{sizeof(DOCINFOW), u"Doc", nullptr, nullptr, 0};
    *job = StartDocW(dc, &di);
    StartPage(dc);
    EndPage(dc);
    EndDoc(dc);
    DeleteDC(dc);
  };
  int job = 0;
  // The plug-in asks for one event only, so a whole job must produce just the filter query and
  // event 13 with the job id.
  cfg.answerFilter = TRUE;
  cfg.filterCount = 1;
  cfg.filter[0] = DOCUMENTEVENT_STARTDOCPOST;
  Configure();
  print(&job);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"DocumentEvent QUERYFILTER", "DocumentEvent 13 job=" + std::to_string(job)}));
  // Unanswered: every event, the plug-in's answer returned.
  cfg.answerFilter = FALSE;
  Configure();
  print(&job);
  auto calls = Calls();
  // The filter is asked for once per DC, not before each event.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "DocumentEvent QUERYFILTER"), 1);
  for (const char *e : {"DocumentEvent 2", "DocumentEvent 5", "DocumentEvent 6", "DocumentEvent 7", "DocumentEvent 8",
                        "DocumentEvent 10"})
    EXPECT_NE(std::find(calls.begin(), calls.end(), e), calls.end()) << e;
  cfg.failEvent = DOCUMENTEVENT_STARTPAGE;
  Configure();
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &h, nullptr));
  auto event = Proc<PFN_DrvDocumentEvent>(host, "DrvDocumentEvent");
  // The host's entry point is called directly with a made-up DC handle, so the plug-in's failure
  // can be seen as the return value.
  EXPECT_EQ(event(h, HDC(0x1234), DOCUMENTEVENT_STARTPAGE, 0, nullptr, 0, nullptr), DOCUMENTEVENT_FAILURE);
  // The made-up DC also gets its delete event, as a real one does from DeleteDC.
  event(h, HDC(0x1234), DOCUMENTEVENT_DELETEDC, 0, nullptr, 0, nullptr);
  ClosePrinter(h);
  FreeLibrary(drv);
}

// A DC that is not made lets its plug-in instance go at once, while the host
// stays loaded: refused by the plug-in before it exists, or lost with the
// graphics driver's PDEV.
TEST_F(PsHostUi, ADcThatIsNotMadeReleasesItsPlugin) {
  HMODULE drv = LoadLibraryW(kDrvPath);
  ASSERT_NE(drv, nullptr);
  TestDrvConfig dcfg;
  // Counts last releases since the log was cleared; exactly one means that the instance was
  // neither kept nor released twice.
  auto released = [&] { return std::count(log.begin(), log.end(), "Release last"); };
  // First way to fail: the plug-in says no before the DC exists, so CreateDCW returns null.
  cfg.failEvent = DOCUMENTEVENT_CREATEDCPRE;
  Configure();
  log.clear();
  EXPECT_EQ(CreateDCW(u"WINSPOOL", kPrinter, nullptr, nullptr), nullptr);
  EXPECT_EQ(released(), 1);
  cfg.failEvent = 0;
  Configure();
  // Second way: the plug-in agrees but the graphics driver cannot make its PDEV. The event after
  // creation is still sent, and the instance must go all the same.
  dcfg.failPdev = true;
  Proc<TestDrvConfigureFn>(drv, "TestDrvConfigure")(&dcfg);
  log.clear();
  EXPECT_EQ(CreateDCW(u"WINSPOOL", kPrinter, nullptr, nullptr), nullptr);
  EXPECT_NE(std::find(log.begin(), log.end(), "DocumentEvent 2"), log.end());  // CREATEDCPOST
  EXPECT_EQ(released(), 1);
  FreeLibrary(drv);
}

// The interface table of a plug-in object is the published one: each slot,
// called as C code calls it, reaches the method of its place.
TEST_F(PsHostUi, SlotsKeepThePublishedOrder) {
  auto get = Proc<LPFNGETCLASSOBJECT>(plugin, "DllGetClassObject");
  IClassFactory *f = nullptr;
  ASSERT_EQ(get(CLSID_OEMUI, IID_IClassFactory, reinterpret_cast<void **>(&f)), S_OK);
  void *obj = nullptr;
  ASSERT_EQ(f->CreateInstance(nullptr, IID_IPrintOemUI2, &obj), S_OK);
  // The object no longer needs its factory once it has been created.
  f->Release();
  // A COM object begins with the pointer to its method table. Slots 0 to 2 belong to IUnknown, so
  // the plug-in's own methods start at 3.
  void **table = *static_cast<void ***>(obj);
  using Any = HRESULT (*)(void *, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR);
  log.clear();
  DWORD buf = 0, need = 0;
  OEMDMPARAM dmp{};
  dmp.cbSize = sizeof dmp;
  // One signature serves for all slots: every argument is pointer-sized, and a method ignores
  // those beyond its own. This relies on the caller cleaning up the arguments.
  reinterpret_cast<Any>(table[3])(obj, OEMGI_GETSIGNATURE, ULONG_PTR(&buf), 4, ULONG_PTR(&need), 0, 0, 0, 0);
  reinterpret_cast<Any>(table[4])(obj, OEMDM_SIZE, ULONG_PTR(&dmp), 0, 0, 0, 0, 0, 0);
  for (int slot : {9, 10, 11, 13, 14, 15, 16, 17}) reinterpret_cast<Any>(table[slot])(obj, 0, 0, 0, 0, 0, 0, 0, 0);
  // The second argument after the object is the event, 3, and the next its flags, 0; swapped
  // parameters would show in the log line.
  reinterpret_cast<Any>(table[12])(obj, 0, 3, 0, 0, 0, 0, 0, 0);
  reinterpret_cast<Any>(table[18])(obj, 1, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"GetInfo 1", "DevMode 1", "slot 9", "slot 10", "slot 11", "slot 13", "slot 14",
                                           "slot 15", "slot 16", "slot 17", "PrinterEvent 3 flags=0", "HideStandardUI 1"}));
  EXPECT_EQ(buf, kTestPluginSignature);
  EXPECT_EQ(dmp.cbBufSize, kTestSectionSize);
  static_cast<IUnknown *>(obj)->Release();
}

TEST_F(PsHostUi, ARefusedPluginIsReportedOnceInTheProcessHoweverOftenTheHostIsLoaded) {
  // The plug-in left group-writable is refused at every load of the host;
  // the host module is unloaded and loaded again between the calls. A
  // warning the log could not take is written by a later call; after it,
  // none.
  fs::permissions(root().host(std::string(kFolder) + "QXTSTUI.DLL"), fs::perms(0775));
  // The end iterator stops one short to leave out the array's NUL, which would otherwise become
  // part of the string and make every comparison fail.
  const std::string plugin(std::begin(kPluginPath), std::end(kPluginPath) - 1);
  auto warnings = [&] {
    size_t n = 0;
    for (const qxtest::EventRecord &r : qxtest::ReadEventLog(root()))
      n += r.source == "PSHOST" && !r.strings.empty() && r.strings[0] == plugin;
    return n;
  };
  // The fixture's own reference would keep the host in memory, so it is dropped; the pointer is
  // cleared to stop TearDown from using a freed module.
  ASSERT_TRUE(FreeLibrary(host));
  host = nullptr;
  const std::string logFile = root().host("Windows/System32/winevt/Logs/Application.log");
  // A directory standing at the log's path makes writing the file fail during the first call.
  fs::create_directories(logFile);  // the log cannot be written
  const size_t calls = 4;
  for (size_t i = 0; i < calls; ++i) {
    // The directory is removed before the second call, which must then write the warning that the
    // first could not.
    if (i == 1) fs::remove(logFile);
    // Confirms that each call loads the host afresh, so what it remembers about the warning cannot
    // rest on its own static data.
    ASSERT_EQ(GetModuleHandleW(kHostPath), nullptr) << "the host module stays loaded";
    EXPECT_GT(DocumentPropertiesW(nullptr, nullptr, const_cast<LPWSTR>(kPrinter), nullptr, nullptr, 0), 0);
    // During the first call the log's path is still a directory, so there is nothing to read.
    // After calls 1, 2 and 3 the count must stay at one.
    if (i > 0) {
      EXPECT_EQ(warnings(), 1u) << "call " << i;
    }
  }
  // Loaded again so that TearDown finds the host as it does after the other tests.
  host = LoadLibraryW(kHostPath);
  ASSERT_NE(host, nullptr);
}

} // namespace

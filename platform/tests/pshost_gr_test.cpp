// The PostScript driver host's graphics side, driven through printer DCs with
// a recording rendering plug-in: loading and the hooks, the injection points
// in the core's PostScript, spool writes in every flush mode, and the output
// checked with Ghostscript.
#include "event_log.h"
#include "ghostscript.h"
#include "machine_root.h"
#include "planted.h"
#include "platform_ui.h"
#include "printoem.h"
#include "ps_gr_switches.h"
#include "ps_ppd.h"
#include "psrenderplugin.h"
#include "psuiplugin.h"
#include "stream_decoder.h"
#include "test_printer.h"
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// The driver folder as a path under the test's machine root, for host file calls. kDir below is
// the same folder as the Win32 calls name it, so the two have to change together.
constexpr char kFolder[] = "Windows/System32/spool/drivers/x64/3/";
const WCHAR kPrinter[] = u"QX PS Render";
const WCHAR kPlain[] = u"QX PS Plain";  // no rendering plug-in
const WCHAR kDir[] = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\";

// The plug-ins report through plain function pointers, which cannot carry a fixture along, so the
// sinks find the running test's logs here. SetUp points them at the fixture's vectors and TearDown
// sets them back to null; the sinks drop a line while they are null.
std::vector<std::string> *g_all = nullptr, *g_render = nullptr;
void UiSink(const char *line) {
  if (g_all) g_all->push_back(line);
}
// A rendering line goes into both logs: g_all keeps the order across the two plug-ins, g_render
// lets a test compare the rendering side alone.
void RenderSink(const char *line) {
  if (g_all) g_all->push_back(line);
  if (g_render) g_render->push_back(line);
}

// Finds an export by its undecorated name. A name the module does not export gives a null pointer,
// and the callers below call the result straight away.
template <class F> F Proc(HMODULE m, const char *name) {
  return reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(m, name)));
}

// Gives the whole file unchanged, line ends included; a file that does not open gives an empty
// string.
std::string ReadFile(const fs::path &p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

std::vector<BYTE> WellKnown(WELL_KNOWN_SID_TYPE type) {
  std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
  // The size goes in as the room available and comes back as the bytes used. The cut to that size
  // matters because SetDacl appends these bytes to an entry and works out the entry's length from
  // them.
  DWORD size = DWORD(sid.size());
  EXPECT_TRUE(CreateWellKnownSid(type, nullptr, sid.data(), &size));
  sid.resize(size);
  return sid;
}

// The identifier of a user of the machine who is not an administrator.
std::vector<BYTE> UserSid() {
  PSID sid = nullptr;
  EXPECT_TRUE(ConvertStringSidToSidW(u"S-1-5-21-1004336348-1177238915-682003330-1013", &sid));
  // The identifier is copied out before LocalFree, since ConvertStringSidToSidW allocates the
  // memory it returns and the caller must free it.
  std::vector<BYTE> out(static_cast<BYTE *>(sid), static_cast<BYTE *>(sid) + GetLengthSid(sid));
  LocalFree(sid);
  return out;
}

// Sets a file's or folder's owner as an administrator restoring a backup may.
void SetOwner(const std::u16string &path, std::vector<BYTE> owner) {
  // Windows lets a caller name somebody other than itself or its groups as owner only while
  // SeRestorePrivilege is enabled, so the token is opened for changing its privileges first.
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
  TOKEN_PRIVILEGES tp{1, {{{0, 0}, SE_PRIVILEGE_ENABLED}}};
  ASSERT_TRUE(LookupPrivilegeValueW(nullptr, u"SeRestorePrivilege", &tp.Privileges[0].Luid));
  ASSERT_TRUE(AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr));
  EXPECT_EQ(SetNamedSecurityInfoW(const_cast<LPWSTR>(path.c_str()), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                  owner.data(), nullptr, nullptr, nullptr),
            DWORD(ERROR_SUCCESS));
  // The same structure with no attributes disables the privilege again, so the rest of the test
  // does not run with a right the driver host would not normally have.
  tp.Privileges[0].Attributes = 0;
  EXPECT_TRUE(AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr));
  CloseHandle(token);
}

// An allowed entry written out in its own layout: the type's mask, for
// object entries their flags and an object type, then the identifier.
struct RawAce {
  // One of the ACCESS_ALLOWED types. The two object types make SetDacl put flags and an object
  // type between the mask and the identifier.
  BYTE type;
  ACCESS_MASK mask;
  std::vector<BYTE> sid;
};

// Sets a DACL of system and administrators with full access, users with
// read and run, and `extra` after them.
void SetDacl(const std::u16string &path, const std::vector<RawAce> &extra) {
  // The three fixed entries come first, so a file given an empty `extra` has the plain access of
  // an installed driver file and a row's own entry is the one difference.
  std::vector<RawAce> aces = {{ACCESS_ALLOWED_ACE_TYPE, FILE_ALL_ACCESS, WellKnown(WinLocalSystemSid)},
                              {ACCESS_ALLOWED_ACE_TYPE, FILE_ALL_ACCESS, WellKnown(WinBuiltinAdministratorsSid)},
                              {ACCESS_ALLOWED_ACE_TYPE, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE,
                               WellKnown(WinBuiltinUsersSid)}};
  aces.insert(aces.end(), extra.begin(), extra.end());
  // Room for the ACL header is kept at the front and filled in last, because the total size and
  // the number of entries are known only after the loop.
  std::vector<BYTE> acl(sizeof(ACL));
  for (const RawAce &a : aces) {
    const bool object = a.type == ACCESS_ALLOWED_OBJECT_ACE_TYPE || a.type == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE;
    // The part common to the entry types: type, flags, a two-byte size and the four-byte mask.
    // Flags stay zero, so the entry applies to the object itself and is not inherited.
    std::vector<BYTE> ace(8);
    ace[0] = a.type;
    memcpy(&ace[4], &a.mask, 4);
    if (object) {
      // The flag says that one GUID follows. Without it a reader would take the GUID's bytes for
      // the start of the identifier.
      DWORD flags = ACE_OBJECT_TYPE_PRESENT;
      ace.insert(ace.end(), reinterpret_cast<BYTE *>(&flags), reinterpret_cast<BYTE *>(&flags) + 4);
      // The GUID's value does not matter here; it has to fill its sixteen bytes so that the
      // identifier starts at the right offset.
      ace.insert(ace.end(), sizeof(GUID), BYTE(0x5A));
    }
    ace.insert(ace.end(), a.sid.begin(), a.sid.end());
    // Entries must be a multiple of four bytes long. For the users group, whose identifier has 16
    // bytes, a plain entry comes to 8 + 16 = 24 and an object entry to 8 + 4 + 16 + 16 = 44.
    ace.resize((ace.size() + 3) & ~size_t(3));
    // Sets the low byte of the size; the high byte stays zero. That holds because even an object
    // entry with the longest identifier, 68 bytes, is 96 bytes long.
    ace[2] = BYTE(ace.size());
    acl.insert(acl.end(), ace.begin(), ace.end());
  }
  // Object entries need the DS revision. With no extra entries the size is 8 for the header, 20
  // for the system and 24 each for administrators and users, 76 in all.
  ACL header{ACL_REVISION_DS, 0, WORD(acl.size()), WORD(aces.size()), 0};
  memcpy(acl.data(), &header, sizeof header);
  ASSERT_TRUE(IsValidAcl(reinterpret_cast<PACL>(acl.data())));
  // DACL_SECURITY_INFORMATION replaces the access list alone, so an owner set earlier by SetOwner
  // stays as it was.
  EXPECT_EQ(SetNamedSecurityInfoW(const_cast<LPWSTR>(path.c_str()), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, reinterpret_cast<PACL>(acl.data()), nullptr),
            DWORD(ERROR_SUCCESS));
}

// Sets up two printers on one driver, kPrinter with a rendering plug-in and kPlain without, each
// on a port of its own. What reaches the two ports can then be compared to tell the core's output
// from the plug-in's.
class PsHostGr : public qxtest::MachineRootTest {
protected:
  // `all` gets the lines of both plug-ins in the order they happen, `rlog` the rendering plug-in's
  // alone. Tests clear them just before the calls they want to look at.
  std::vector<std::string> all, rlog;
  HMODULE ui = nullptr, render = nullptr, gr = nullptr;
  // The rendering plug-in's settings. A test changes fields here and then calls Configure() to
  // hand them over.
  TestPsRenderConfig cfg;

  // Files come first, then the ports, then the loaded modules with their sinks, and the printers
  // last, since adding a printer names the files and the port it uses.
  void SetUp() override {
    MachineRootTest::SetUp();
    fs::path dir = root().host(kFolder);
    fs::create_directories(dir);
    // One PPD is installed under two names, so both printers have the same features and differ
    // only in what their INI files name.
    for (auto [from, to] : {std::pair{QX_PSUIPLUGIN_FILE, "QXTSTUI.DLL"}, {QX_PSRENDER_FILE, "QXTSTPS.DLL"},
                            {QX_PSHOSTUI_FILE, "PSHOSTUI.DLL"}, {QX_PSHOSTGR_FILE, "PSHOSTGR.DLL"},
                            {QX_PS_PPD_FILE, "QXTEST.PPD"}, {QX_PS_PPD_FILE, "QXPLAIN.PPD"}})
      qxtest::PlaceSystemFile(from, (dir / to).string());
    // The INI beside the PPD names the plug-ins. QXTEST.INI names both; QXPLAIN.INI below has no
    // OEMDriverFile1 line, which is what leaves kPlain without a rendering plug-in.
    std::ofstream(dir / "QXTEST.INI") << "[OEMFiles]\r\nOEMConfigFile1=QXTSTUI.DLL\r\nOEMDriverFile1=QXTSTPS.DLL\r\n";
    std::ofstream(dir / "QXPLAIN.INI") << "[OEMFiles]\r\nOEMConfigFile1=QXTSTUI.DLL\r\n";
    qxtest::BecomeAdministrator();
    PlatTestPort port{};
    ASSERT_TRUE(PlatAddTestPort(u"PSR:", &port));
    ASSERT_TRUE(PlatAddTestPort(u"PSP:", &port));
    // Kept loaded so the test's configuration reaches the instances the
    // host loads.
    ui = LoadLibraryW((std::u16string(kDir) + u"QXTSTUI.DLL").c_str());
    render = LoadLibraryW((std::u16string(kDir) + u"QXTSTPS.DLL").c_str());
    gr = LoadLibraryW((std::u16string(kDir) + u"PSHOSTGR.DLL").c_str());
    ASSERT_TRUE(ui && render && gr);
    g_all = &all;
    g_render = &rlog;
    Proc<TestPsUiSinkFn>(ui, "TestPsUiSink")(UiSink);
    Proc<TestPsRenderSinkFn>(render, "TestPsRenderSink")(RenderSink);
    Configure();
    Proc<PsHostGrClearFn>(gr, "PsHostGrClear")();
    for (auto [name, base, port] : {std::tuple{kPrinter, u"QXTEST", u"PSR:"}, std::tuple{kPlain, u"QXPLAIN", u"PSP:"}}) {
      std::u16string ini = std::u16string(base) + u".INI", ppd = std::u16string(base) + u".PPD";
      qxtest::TestPrinter t;
      t.printerName = name;
      t.driverName = name;
      t.driverPath = u"PSHOSTGR.DLL";
      t.configFile = u"PSHOSTUI.DLL";
      t.dataFile = ppd.c_str();
      // The list is a run of strings, each ended by a null, with one more null after the last,
      // which the string's own terminator supplies. The nulls are added as single characters
      // because a null inside a literal would cut the literal short. QXTSTPS.DLL is listed for
      // kPlain too, but its INI does not name it.
      t.dependentFiles = ini + u'\0' + ppd + u'\0' + u"QXTSTUI.DLL" + u'\0' + u"QXTSTPS.DLL" + u'\0';
      t.port = port;
      HANDLE h = qxtest::AddTestPrinter(root(), t);
      ASSERT_NE(h, nullptr);
      ClosePrinter(h);
    }
  }
  // The sinks are taken off and the global pointers cleared while the log vectors still exist. The
  // modules are freed after the last call into their exports, and the machine root goes last.
  void TearDown() override {
    Proc<TestPsUiSinkFn>(ui, "TestPsUiSink")(nullptr);
    Proc<TestPsRenderSinkFn>(render, "TestPsRenderSink")(nullptr);
    Proc<TestPsRenderConfigureFn>(render, "TestPsRenderConfigure")(nullptr);
    // A test's Flush() must not carry over into the next one, so the size goes back to 4096 with
    // recording off.
    Proc<PsHostGrConfigureFn>(gr, "PsHostGrConfigure")(4096, FALSE);
    PlatFailSpoolCall("WritePrinter", 0, 0);
    g_all = g_render = nullptr;
    FreeLibrary(gr);
    FreeLibrary(render);
    FreeLibrary(ui);
    platui::Reset();
    MachineRootTest::TearDown();
  }
  void Configure() { Proc<TestPsRenderConfigureFn>(render, "TestPsRenderConfigure")(&cfg); }
  // Sets how many bytes the core gathers before it writes; 0 passes each piece on as it is made.
  // With `record` on, what goes through the plug-in's WritePrinter can be read back with
  // PsHostGrPluginBytes.
  void Flush(DWORD size, BOOL record = FALSE) { Proc<PsHostGrConfigureFn>(gr, "PsHostGrConfigure")(size, record); }
  // A reference to the plug-in's own record, not a copy: its contents change with later calls, so
  // a value to be compared afterwards has to be saved first.
  const TestPsRenderSeen &Seen() { return *Proc<TestPsRenderSeenFn>(render, "TestPsRenderSeenState")(); }
  std::string CoreLog() { return Proc<PsHostGrCoreLogFn>(gr, "PsHostGrCoreLog")(); }

  std::vector<BYTE> DevMode(const WCHAR *printer) {
    // Asked with no buffer, the call answers the size needed. It covers the driver's private data
    // behind the public DEVMODEW, which several tests write into by offset.
    LONG size = DocumentPropertiesW(nullptr, nullptr, const_cast<LPWSTR>(printer), nullptr, nullptr, 0);
    std::vector<BYTE> out(size_t(size > 0 ? size : 1));
    EXPECT_EQ(DocumentPropertiesW(nullptr, nullptr, const_cast<LPWSTR>(printer), reinterpret_cast<DEVMODEW *>(out.data()),
                                  nullptr, DM_OUT_BUFFER),
              IDOK);
    return out;
  }
  // Bytes the printer's port took so far.
  static std::string Port(const WCHAR *port) {
    // Asks for the length first, then fetches that many bytes. The port goes on collecting over
    // jobs, so a test that prints more than once remembers the length before a job and cuts the
    // result there.
    DWORD n = PlatGetTestPortData(port, nullptr, 0);
    std::string s(n, '\0');
    PlatGetTestPortData(port, reinterpret_cast<BYTE *>(s.data()), n);
    return s;
  }
  // A job of the given pages; each page draws with draw(dc, page).
  template <class Draw> bool Print(const WCHAR *printer, const std::vector<BYTE> &dm, int pages, Draw draw) {
    // An empty `dm` passes no DEVMODE, and the job then runs with the printer's own settings.
    HDC dc = CreateDCW(u"WINSPOOL", printer, nullptr, dm.empty() ? nullptr : reinterpret_cast<const DEVMODEW *>(dm.data()));
    EXPECT_NE(dc, nullptr);
    if (!dc) return false;
    DOCINFOW di{sizeof(DOCINFOW), u"Render Test", nullptr, nullptr, 0};
    // The GDI calls answer a positive number on success. Once one fails, `ok` stays false and no
    // later page or EndDoc is tried; the DC is deleted either way.
    bool ok = StartDocW(dc, &di) > 0;
    for (int i = 1; ok && i <= pages; ++i) {
      ok = StartPage(dc) > 0;
      if (ok) draw(dc, i);
      ok = ok && EndPage(dc) > 0;
    }
    ok = ok && EndDoc(dc) > 0;
    DeleteDC(dc);
    return ok;
  }
};

// Turns injection point numbers into the lines the rendering plug-in logs, so 100 becomes "Command
// 100".
std::vector<std::string> Commands(std::initializer_list<int> points) {
  std::vector<std::string> v;
  for (int p : points) v.push_back("Command " + std::to_string(p));
  return v;
}

void Append(std::vector<std::string> &v, const std::vector<std::string> &more) { v.insert(v.end(), more.begin(), more.end()); }

size_t Count(const std::string &s, const std::string &what) {
  size_t n = 0;
  // Moves on by one character after a match, so overlapping matches count too: "aa" is found three
  // times in "aaaa".
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

// FillRect leaves out the right and bottom edges, so the box covers l to r - 1 and t to b - 1 in
// device pixels, 600 to the inch on these printers.
void FillBox(HDC dc, int l, int t, int r, int b, COLORREF c) {
  HBRUSH br = CreateSolidBrush(c);
  RECT rc{l, t, r, b};
  FillRect(dc, &rc, br);
  DeleteObject(br);
}

// Compares the complete rendering log with a list written out by hand, so one extra, missing or
// moved call fails the test.
TEST_F(PsHostGr, ATwoPageJobReachesThePluginInThePublishedOrder) {
  std::vector<BYTE> dm = DevMode(kPrinter);
  DWORD value = 9;
  // 220 is the size of the public DEVMODEW, so the value lands in the private data, at byte 488.
  // It comes back in the expected line "DevMode 4 value=9", which shows that the job's own
  // settings reach the plug-in.
  memcpy(dm.data() + 220 + 256 + 12, &value, 4);  // the job's section
  // Fetching the DEVMODE already ran the driver's user-interface side, so the logs are emptied to
  // hold the job alone.
  all.clear();
  rlog.clear();
  ASSERT_TRUE(Print(kPrinter, dm, 2, [](HDC dc, int page) {
    if (page == 1) Rectangle(dc, 100, 100, 400, 300);
  }));
  std::vector<std::string> expected = {"DllGetClassObject OEMRENDER", "CreateInstance PS2 ok", "PublishDriverInterface helper",
                                       "GetInfo 1", "DevMode 1", "DevMode 2", "DevMode 4 value=9", "EnableDriver",
                                       "EnablePDEV", "WritePrinter query", "hook 35", "hook 33"};
  // The document's opening points arrive inside the first start page hook, not at start of
  // document. Point 4 is absent here on purpose: it belongs to the trailer and comes after hook 34
  // below.
  Append(expected, Commands({1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}));
  // The points that open a page are the same for both pages. The closing ones, 201, 105 and 103,
  // follow the send page hook, with the page's drawing hooks between the two groups.
  auto page = Commands({100, 106, 104, 107, 101, 200, 102});
  Append(expected, page);
  expected.push_back("hook 16");  // the rectangle, filled and outlined
  expected.push_back("hook 32");
  Append(expected, Commands({201, 105, 103}));
  expected.push_back("hook 33");
  // The second page draws nothing, so hook 32 follows its opening points directly.
  Append(expected, page);
  expected.push_back("hook 32");
  Append(expected, Commands({201, 105, 103}));
  expected.push_back("hook 34");
  // The trailer's points come in the order they have in the stream, not by number, and the plug-in
  // is released only after them.
  Append(expected, Commands({18, 4, 21, 19, 20}));
  Append(expected, {"DisablePDEV", "DisableDriver", "Release last", "DllCanUnloadNow free"});
  EXPECT_EQ(rlog, expected);
  // The stream starts after the application's STARTDOCPOST.
  auto post = std::find_if(all.begin(), all.end(), [](auto &l) { return l.rfind("DocumentEvent 13", 0) == 0; });
  // Uses `all`, since the document event is logged by the user-interface plug-in and the command
  // by the rendering one; `rlog` could not show their order.
  auto begin = std::find(all.begin(), all.end(), "Command 1");
  ASSERT_NE(post, all.end());
  EXPECT_LT(post - all.begin(), begin - all.begin());

  // The device object and the core's table the plug-in got.
  const TestPsRenderSeen &s = Seen();
  EXPECT_EQ(s.atEnable.dwSize, sizeof(DEVOBJ));
  EXPECT_NE(s.atEnable.hPrinter, nullptr);
  EXPECT_NE(s.atEnable.hEngine, nullptr);
  EXPECT_NE(s.atEnable.hOEM, nullptr);
  EXPECT_EQ(s.atEnable.pDrvProcs, nullptr);
  ASSERT_NE(s.atEnable.pPublicDM, nullptr);
  EXPECT_EQ(s.atEnable.pdevOEM, nullptr);  // filled in by EnablePDEV's answer
  std::vector<ULONG> core;
  // Copies at most 64 of the recorded indexes, even when the core's table reports more.
  for (ULONG i = 0; i < s.coreCount && i < 64; ++i) core.push_back(s.coreIndexes[i]);
  // These are the same 27 indexes that the hook test below calls one by one. The check is that
  // they are present; further entries in the core's table do not fail it.
  for (ULONG i : {12, 19, 18, 20, 69, 70, 74, 71, 68, 23, 14, 15, 16, 33, 32, 24, 35, 34, 26, 27, 28, 53, 47, 37, 64, 65, 76})
    EXPECT_NE(std::find(core.begin(), core.end(), i), core.end()) << i;
  // The helper answered the job's settings.
  EXPECT_EQ(s.dialect, 0u);
  EXPECT_STREQ(s.pageSize, "A4");
  // The helper was also asked with too small a buffer: it has to fail and still tell the size
  // needed, here 3 for "A4" and its terminating null.
  EXPECT_EQ(s.smallNeeded, 3u);
  EXPECT_TRUE(FAILED(s.smallResult));
}

// Calls the driver's function table directly, without GDI between, so hooks that no simple drawing
// call would reach are covered as well.
TEST_F(PsHostGr, EveryHookReachesThePluginOnceAndTheCoreOnce) {
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &h, nullptr));
  DRVENABLEDATA ded{};
  ASSERT_TRUE(Proc<PFN_DrvEnableDriver>(gr, "DrvEnableDriver")(DDI_DRIVER_VERSION_NT5_01, sizeof ded, &ded));
  // The driver lists its functions in an order of its own, so they are looked up by index.
  std::map<ULONG, PFN> table;
  for (ULONG i = 0; i < ded.c; ++i) table[ded.pdrvfn[i].iFunc] = ded.pdrvfn[i].pfn;
  GDIINFO gdi{};
  DEVINFO dev{};
  std::vector<BYTE> dm = DevMode(kPrinter);
  auto enable = reinterpret_cast<PFN_DrvEnablePDEV>(table[INDEX_DrvEnablePDEV]);
  DHPDEV pdev = enable(reinterpret_cast<DEVMODEW *>(dm.data()), const_cast<LPWSTR>(kPrinter), 0, nullptr, sizeof gdi,
                       &gdi, sizeof dev, &dev, nullptr, const_cast<LPWSTR>(kPrinter), h);
  ASSERT_NE(pdev, nullptr);
  EXPECT_EQ(gdi.ulLogPixelsX, 600u);
  // The surface carries just the device handle, which is what links a call on it to the PDEV
  // enabled above; the rest stays zero.
  SURFOBJ so{};
  so.dhpdev = pdev;
  BRUSHOBJ bo{};
  struct Hook {
    ULONG index;
    // The name the core logs when the hook has been passed on to it.
    const char *core;
    std::function<void(PFN)> call;
  };
  // `type` is a null pointer passed for its type alone: the untyped table entry is cast to it and
  // called with the remaining arguments. The hook's result is dropped, as the logs are what
  // counts.
  auto S = [&](PFN f, auto type, auto... args) { reinterpret_cast<decltype(type)>(f)(args...); };
  // Drawing and document hooks take the surface, while the font, advance width, glyph mode and
  // colour transform ones take `pdev`. The other arguments are mostly null or zero, as the test
  // follows the call and not its drawing. The end of document is called with ED_ABORTDOC.
  std::vector<Hook> hooks = {
      {12, "DrvRealizeBrush", [&](PFN f) { S(f, PFN_DrvRealizeBrush{}, &bo, &so, nullptr, nullptr, nullptr, 0u); }},
      {19, "DrvCopyBits", [&](PFN f) { S(f, PFN_DrvCopyBits{}, &so, nullptr, nullptr, nullptr, nullptr, nullptr); }},
      {18, "DrvBitBlt", [&](PFN f) { S(f, PFN_DrvBitBlt{}, &so, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0u); }},
      {20, "DrvStretchBlt", [&](PFN f) { S(f, PFN_DrvStretchBlt{}, &so, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0u); }},
      {69, "DrvStretchBltROP", [&](PFN f) { S(f, PFN_DrvStretchBltROP{}, &so, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0u, nullptr, 0u); }},
      {70, "DrvPlgBlt", [&](PFN f) { S(f, PFN_DrvPlgBlt{}, &so, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0u); }},
      {74, "DrvTransparentBlt", [&](PFN f) { S(f, PFN_DrvTransparentBlt{}, &so, nullptr, nullptr, nullptr, nullptr, nullptr, 0u, 0u); }},
      {71, "DrvAlphaBlend", [&](PFN f) { S(f, PFN_DrvAlphaBlend{}, &so, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); }},
      {68, "DrvGradientFill", [&](PFN f) { S(f, PFN_DrvGradientFill{}, &so, nullptr, nullptr, nullptr, 0u, nullptr, 0u, nullptr, nullptr, 0u); }},
      {23, "DrvTextOut", [&](PFN f) { S(f, PFN_DrvTextOut{}, &so, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0u); }},
      {14, "DrvStrokePath", [&](PFN f) { S(f, PFN_DrvStrokePath{}, &so, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0u); }},
      {15, "DrvFillPath", [&](PFN f) { S(f, PFN_DrvFillPath{}, &so, nullptr, nullptr, nullptr, nullptr, 0u, 0u); }},
      {16, "DrvStrokeAndFillPath", [&](PFN f) { S(f, PFN_DrvStrokeAndFillPath{}, &so, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0u, 0u); }},
      {33, "DrvStartPage", [&](PFN f) { S(f, PFN_DrvStartPage{}, &so); }},
      {32, "DrvSendPage", [&](PFN f) { S(f, PFN_DrvSendPage{}, &so); }},
      {24, "DrvEscape", [&](PFN f) { S(f, PFN_DrvEscape{}, &so, 0u, 0u, nullptr, 0u, nullptr); }},
      {35, "DrvStartDoc", [&](PFN f) { S(f, PFN_DrvStartDoc{}, &so, nullptr, 0u); }},
      {34, "DrvEndDoc", [&](PFN f) { S(f, PFN_DrvEndDoc{}, &so, FLONG(ED_ABORTDOC)); }},
      {26, "DrvQueryFont", [&](PFN f) { S(f, PFN_DrvQueryFont{}, pdev, ULONG_PTR(0), 1u, nullptr); }},
      {27, "DrvQueryFontTree", [&](PFN f) { S(f, PFN_DrvQueryFontTree{}, pdev, ULONG_PTR(0), 1u, 0u, nullptr); }},
      {28, "DrvQueryFontData", [&](PFN f) { S(f, PFN_DrvQueryFontData{}, pdev, nullptr, 0u, HGLYPH(0), nullptr, nullptr, 0u); }},
      {53, "DrvQueryAdvanceWidths", [&](PFN f) { S(f, PFN_DrvQueryAdvanceWidths{}, pdev, nullptr, 0u, nullptr, nullptr, 0u); }},
      {47, "DrvFontManagement", [&](PFN f) { S(f, PFN_DrvFontManagement{}, &so, nullptr, 0u, 0u, nullptr, 0u, nullptr); }},
      {37, "DrvGetGlyphMode", [&](PFN f) { S(f, PFN_DrvGetGlyphMode{}, pdev, nullptr); }},
      {64, "DrvIcmCreateColorTransform", [&](PFN f) { S(f, PFN_DrvIcmCreateColorTransform{}, pdev, nullptr, nullptr, 0u, nullptr, 0u, nullptr, 0u, 0u); }},
      {65, "DrvIcmDeleteColorTransform", [&](PFN f) { S(f, PFN_DrvIcmDeleteColorTransform{}, pdev, HANDLE(nullptr)); }},
      {76, "DrvQueryDeviceSupport", [&](PFN f) { S(f, PFN_DrvQueryDeviceSupport{}, &so, nullptr, nullptr, 0u, 0u, nullptr, 0u, nullptr); }},
  };
  // Catches an entry dropped from the list, which the loop alone would pass over in silence.
  ASSERT_EQ(hooks.size(), 27u);
  for (const Hook &k : hooks) {
    SCOPED_TRACE(k.core);
    ASSERT_TRUE(table.count(k.index));
    // Both logs are emptied before each hook, so the counts below belong to one call.
    rlog.clear();
    Proc<PsHostGrClearFn>(gr, "PsHostGrClear")();
    k.call(table[k.index]);
    std::string hook = "hook " + std::to_string(k.index);
    EXPECT_EQ(std::count(rlog.begin(), rlog.end(), hook), 1);
    // The line end is part of the search, so that "DrvStretchBlt" does not also match a
    // "DrvStretchBltROP" line.
    EXPECT_EQ(Count(CoreLog(), std::string(k.core) + "\n"), 1u);
  }
  // The PDEV was enabled by hand with this printer handle, so the test disables it itself, and
  // before closing the handle.
  reinterpret_cast<PFN_DrvDisablePDEV>(table[INDEX_DrvDisablePDEV])(pdev);
  ClosePrinter(h);
}

// ResetDC in mid-job makes a second PDEV that takes over from the first. The plug-in has to see
// both at once, and the output has to go on as one document.
TEST_F(PsHostGr, AResetBetweenPagesGivesThePluginBothDeviceObjects) {
  std::vector<BYTE> dm = DevMode(kPrinter);
  rlog.clear();
  HDC dc = CreateDCW(u"WINSPOOL", kPrinter, nullptr, reinterpret_cast<DEVMODEW *>(dm.data()));
  ASSERT_NE(dc, nullptr);
  DOCINFOW di{sizeof(DOCINFOW), u"Reset", nullptr, nullptr, 0};
  ASSERT_GT(StartDocW(dc, &di), 0);
  StartPage(dc);
  EndPage(dc);
  PDEVOBJ first = nullptr;
  auto landscape = dm;
  reinterpret_cast<DEVMODEW *>(landscape.data())->dmOrientation = DMORIENT_LANDSCAPE;
  // ResetDC answers the same DC on success, so the drawing calls after it go on using `dc`.
  ASSERT_EQ(ResetDCW(dc, reinterpret_cast<DEVMODEW *>(landscape.data())), dc);
  // The old and new device objects are compared as addresses only; the old one is not read
  // through, since its PDEV goes away after the reset.
  first = Seen().resetOld;
  EXPECT_NE(first, nullptr);
  EXPECT_NE(Seen().resetNew, nullptr);
  EXPECT_NE(Seen().resetNew, first);
  StartPage(dc);
  FillBox(dc, 0, 0, 600, 600, RGB(0, 0, 255));
  EndPage(dc);
  EXPECT_GT(EndDoc(dc), 0);
  DeleteDC(dc);
  // A second PDEV came before the reset, the first went after it.
  auto at = [&](const std::string &l, int nth) {
    // Gives the position of the nth line equal to `l`, counting from one, or -1 when there are
    // fewer.
    int n = 0;
    for (size_t i = 0; i < rlog.size(); ++i)
      if (rlog[i] == l && ++n == nth) return int(i);
    return -1;
  };
  EXPECT_LT(at("EnablePDEV", 2), at("ResetPDEV", 1));
  EXPECT_LT(at("ResetPDEV", 1), at("DisablePDEV", 1));
  // One stream with both pages, the second in landscape.
  std::string out = Port(u"PSR:");
  // One header and two pages show that the second PDEV continued the stream instead of starting
  // its own.
  EXPECT_EQ(Count(out, "%!PS-Adobe-3.0"), 1u);
  EXPECT_EQ(Count(out, "%%Page: "), 2u);
  EXPECT_NE(out.find("%%Pages: 2"), std::string::npos);
  // Landscape turns the page a quarter: the device's top left corner lies at
  // the paper's bottom left.
  qxtest::GhostscriptRun gs = qxtest::RunGhostscript(out, 36);
  EXPECT_EQ(gs.status, 0) << gs.error;
  EXPECT_EQ(gs.stackDepth, 0);
  ASSERT_EQ(gs.pages.size(), 2u);
  // At 36 dots per inch the blue 600 by 600 box is 36 pixels square. The point 9 pixels in from
  // the left and from the bottom lies inside it, and the same point from the top left is still
  // white. Page pixels read red, green, blue from the high byte, the reverse of a COLORREF.
  EXPECT_EQ(gs.pages[1].At(9, gs.pages[1].height - 10), 0x0000FFu);
  EXPECT_EQ(gs.pages[1].At(9, 9), 0xFFFFFFu);
  EXPECT_EQ(gs.pages[0].At(9, gs.pages[0].height - 10), 0xFFFFFFu);
}

// Draws the check page: a red box at one to three inches across, one to two
// down, and large text lower down.
void CheckPage(HDC dc, int) {
  FillBox(dc, 600, 600, 1800, 1200, RGB(255, 0, 0));
  LOGFONTW lf{};
  // A negative height asks for the size of the characters without internal leading: 300 pixels is
  // half an inch at 600 dpi.
  lf.lfHeight = -300;
  std::u16string face = u"DejaVu Sans";
  // The structure was zeroed, so the face name needs no terminator copied.
  std::copy(face.begin(), face.end(), lf.lfFaceName);
  HFONT f = CreateFontIndirectW(&lf);
  HGDIOBJ old = SelectObject(dc, f);
  // In the opaque mode the text would also fill its background, which would add drawing that the
  // test does not look for.
  SetBkMode(dc, TRANSPARENT);
  TextOutW(dc, 600, 3000, u"HHHH", 4);
  // The earlier font is selected back first, because GDI does not delete a font that is still
  // selected into a DC.
  SelectObject(dc, old);
  DeleteObject(f);
  HBRUSH hatch = CreateHatchBrush(HS_CROSS, RGB(0, 128, 0));
  RECT rc{600, 4800, 1800, 6000};
  FillRect(dc, &rc, hatch);
  DeleteObject(hatch);
  // A 24-bit bitmap, left yellow and right blue, stretched and copied.
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = 100;
  // A negative height makes the rows run from the top down, so y = 0 in the loop below is the top
  // row.
  bi.bmiHeader.biHeight = -100;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  void *bits = nullptr;
  HDC mem = CreateCompatibleDC(nullptr);
  HBITMAP bm = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ oldBm = SelectObject(mem, bm);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) {
      // A row takes 100 * 3 = 300 bytes, already a multiple of four, so no padding comes between
      // rows. Pixel (50, 1) starts at 300 + 150 = 450.
      BYTE *px = static_cast<BYTE *>(bits) + y * 300 + x * 3;  // blue, green, red
      px[0] = x < 50 ? 0 : 255;
      px[1] = x < 50 ? 255 : 0;
      px[2] = x < 50 ? 255 : 0;
    }
  // Twelve times as wide and six times as high as the source, so the colour change falls at 2400 +
  // 600 = 3000 across. The BitBlt after it keeps one source pixel to one device pixel.
  StretchBlt(dc, 2400, 600, 1200, 600, mem, 0, 0, 100, 100, SRCCOPY);
  BitBlt(dc, 3200, 1600, 100, 100, mem, 0, 0, SRCCOPY);
  SelectObject(mem, oldBm);
  DeleteObject(bm);
  DeleteDC(mem);
}

// Prints without a rendering plug-in, so what is looked at is the core's own PostScript. The
// points tested are those of CheckPage divided by four.
TEST_F(PsHostGr, ThePageRendersInGhostscript) {
  ASSERT_TRUE(Print(kPlain, DevMode(kPlain), 1, CheckPage));
  std::string out = Port(u"PSP:");
  ASSERT_EQ(out.rfind("%!PS-Adobe-3.0\n", 0), 0u);
  EXPECT_NE(out.find("%%Title: Render Test"), std::string::npos);
  // 150 dpi: four device pixels at 600 dpi make one image pixel.
  qxtest::GhostscriptRun gs = qxtest::RunGhostscript(out, 150);
  ASSERT_EQ(gs.status, 0) << gs.output;
  EXPECT_EQ(gs.stackDepth, 0);
  ASSERT_EQ(gs.pages.size(), 1u);
  const auto &pg = gs.pages[0];
  // A4 is 210 by 297 mm, which at 150 dpi makes 1240 by 1754 pixels.
  EXPECT_EQ(pg.width, 1240);
  EXPECT_EQ(pg.height, 1754);
  // The red box runs from 600 to 1800 across and 600 to 1200 down, so 150 to 450 and 150 to 300
  // here. This is its middle; the next point is just inside its corner, and the two after that lie
  // beyond its left and right edges.
  EXPECT_EQ(pg.At(300, 225), 0xFF0000u);
  EXPECT_EQ(pg.At(152, 152), 0xFF0000u);
  EXPECT_EQ(pg.At(145, 225), 0xFFFFFFu);
  EXPECT_EQ(pg.At(460, 225), 0xFFFFFFu);
  // The stretched bitmap (600..900 across, 150..300 down) and the copied
  // one (800..825, 400..425), each with its two halves.
  EXPECT_EQ(pg.At(650, 225), 0xFFFF00u);
  // The stretched bitmap changes colour at 750 across, the copied one at 812.5, so the points on
  // either side of those see one half each.
  EXPECT_EQ(pg.At(850, 225), 0x0000FFu);
  EXPECT_EQ(pg.At(805, 412), 0xFFFF00u);
  EXPECT_EQ(pg.At(820, 412), 0x0000FFu);
  // Ink where the text is (its line from 750 to 825 down, 150 across and
  // on), none above it.
  auto ink = [&](int x0, int y0, int x1, int y1) {
    // Counts the pixels that are not pure white, so the soft edges of letters count as ink; x1 and
    // y1 are left out.
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += pg.At(x, y) != 0xFFFFFFu;
    return n;
  };
  EXPECT_GT(ink(150, 750, 400, 830), 1000);
  EXPECT_EQ(ink(150, 650, 400, 740), 0);
  // The hatch: green lines with white between them.
  int green = 0, white = 0;
  // Stays 10 pixels inside the hatched square, which covers 150 to 450 across and 1200 to 1500
  // down, so its edges do not affect the counts.
  for (int y = 1210; y < 1490; ++y)
    for (int x = 160; x < 440; ++x) {
      unsigned v = pg.At(x, y);
      // A pixel counts as green when its green is more than 40 above its red. The hatch colour has
      // 128 against 0 and counts; white has 255 against 255 and does not.
      green += (v >> 8 & 0xFF) > (v >> 16 & 0xFF) + 40;
      white += v == 0xFFFFFFu;
    }
  EXPECT_GT(green, 5000);
  EXPECT_GT(white, 5000);
}

// The plug-in's bytes must go outside the PostScript: the beginning before the header, the end
// after the last line. Each printer prints the same page once, so the two ports can be compared
// whole.
TEST_F(PsHostGr, AJobWithAPluginDecodesToItsPjlAroundTheSamePostScript) {
  ASSERT_TRUE(Print(kPlain, DevMode(kPlain), 1, CheckPage));
  strcpy(cfg.beginStream, "\x1b%-12345X@PJL JOB NAME=\"Render Test\"\r\n@PJL ENTER LANGUAGE=POSTSCRIPT\n");
  strcpy(cfg.endStream, "\x1b%-12345X@PJL EOJ\r\n");
  Configure();
  ASSERT_TRUE(Print(kPrinter, DevMode(kPrinter), 1, CheckPage));
  std::vector<qxdecode::Item> items = qxdecode::Decode(Port(u"PSR:"));
  // The PostScript's length is taken from the decoded item itself, so this line checks the
  // sequence of items and leaves the content to the comparison below. The size test keeps items[3]
  // from being read when the decoder returned fewer than four items.
  ASSERT_EQ(qxdecode::Describe(items), "UEL\nPJL @PJL JOB NAME=\"Render Test\"\nPJL @PJL ENTER LANGUAGE=POSTSCRIPT\nPOSTSCRIPT [" +
                                           std::to_string(items.size() > 3 ? items[3].body.size() : 0) +
                                           " bytes]\nUEL\nPJL @PJL EOJ\n");
  // The plug-in adds nothing inside the PostScript here: it is the core's
  // output without a plug-in, byte for byte.
  EXPECT_EQ(std::string(items[3].body.begin(), items[3].body.end()), Port(u"PSP:"));
}

// Two pages are asked for but one must come out, as an encapsulated file holds a single page.
TEST_F(PsHostGr, EpsDialectGivesOneEncapsulatedPage) {
  std::vector<BYTE> dm = DevMode(kPrinter);
  DWORD eps = 2;
  // Byte 344 is 124 bytes past the public DEVMODEW, in the private data. The value 2 comes back as
  // the dialect the helper reports to the plug-in; the first test sees 0 there for unchanged
  // settings.
  memcpy(dm.data() + 344, &eps, 4);
  rlog.clear();
  ASSERT_TRUE(Print(kPrinter, dm, 2, CheckPage));
  EXPECT_EQ(Seen().dialect, 2u);
  std::string out = Port(u"PSR:");
  ASSERT_EQ(out.rfind("%!PS-Adobe-3.0 EPSF-3.0\n", 0), 0u);
  EXPECT_EQ(Count(out, "%%Page: "), 1u);
  EXPECT_EQ(out.find("setpagedevice"), std::string::npos);  // no device set-up
  EXPECT_EQ(out.find("%%BeginFeature"), std::string::npos);
  // The injection points are called all the same.
  for (const char *c : {"Command 1", "Command 16", "Command 102", "Command 20"})
    EXPECT_NE(std::find(rlog.begin(), rlog.end(), c), rlog.end()) << c;
  qxtest::GhostscriptRun gs = qxtest::RunGhostscript(out);
  EXPECT_EQ(gs.status, 0) << gs.error;
  EXPECT_EQ(gs.stackDepth, 0);
}

TEST_F(PsHostGr, SetUpCarriesEveryFeatureInOrderAndEveryOptionCodeRuns) {
  // The page stays empty, because the set-up written before it is what gets examined.
  ASSERT_TRUE(Print(kPlain, DevMode(kPlain), 1, [](HDC, int) {}));
  std::string out = Port(u"PSP:");
  pshost::Ppd ppd;
  ASSERT_TRUE(pshost::ParsePpd(ReadFile(QX_PS_PPD_FILE), ppd));
  // The set-up's features follow the order dependencies.
  std::string setup = out.substr(out.find("%%BeginSetup"), out.find("%%EndSetup") - out.find("%%BeginSetup"));
  // Starts below any order in use, so the first feature passes. Equal orders may follow one
  // another; a smaller one may not.
  double last = -1e9;
  int features = 0;
  for (size_t at = setup.find("%%BeginFeature: *"); at != std::string::npos; at = setup.find("%%BeginFeature: *", at + 1)) {
    // The search text is 17 characters long, so the keyword starts there and runs to the next
    // space: "%%BeginFeature: *PageSize A4" gives "PageSize".
    std::string kw = setup.substr(at + 17, setup.find(' ', at + 17) - at - 17);
    int fi = ppd.Index(kw);
    ASSERT_GE(fi, 0) << kw;
    // Installable options describe the printer's equipment and are not settings of a job, so none
    // may show up in the set-up.
    EXPECT_FALSE(ppd.features[size_t(fi)].installable) << kw;
    EXPECT_GE(ppd.features[size_t(fi)].order, last) << kw;
    last = ppd.features[size_t(fi)].order;
    ++features;
  }
  EXPECT_GT(features, 10);
  EXPECT_NE(out.find("%%BeginFeature: *PageSize A4"), std::string::npos);  // in the page set-up
  // Every option of every feature, each in the guard the core writes: no
  // error and nothing left on the stack.
  std::string all = "%!PS\n";
  for (const auto &f : ppd.features)
    for (const auto &o : f.options) {
      // An option without code has nothing to run.
      if (o.code.empty()) continue;
      std::string name = f.keyword + " " + o.keyword;
      // `stopped` leaves true when the code raised an error, which prints QXFAIL with the option's
      // name. `counttomark` then finds what lies above the mark and prints QXSTACK if it is not
      // zero, and `cleartomark` removes it all so the next option starts from an empty stack.
      all += "mark {\n" + o.code + "\n} stopped {(QXFAIL " + name + "\\n) print} if counttomark 0 ne {(QXSTACK " + name +
             "\\n) print} if cleartomark\n";
    }
  qxtest::GhostscriptRun gs = qxtest::RunGhostscript(all);
  EXPECT_EQ(gs.status, 0) << gs.error;
  EXPECT_EQ(gs.stackDepth, 0);
  EXPECT_EQ(gs.output.find("QXFAIL"), std::string::npos) << gs.output;
  EXPECT_EQ(gs.output.find("QXSTACK"), std::string::npos) << gs.output;
  std::string why;
  // The checker is tried on known input too: two numbers left over, a sum that is popped again,
  // and an undefined name. A checker that accepted everything would make the tests that rely on it
  // worthless.
  EXPECT_FALSE(qxtest::LeavesStackClean("1 2", &why));
  EXPECT_EQ(why, "depth 2");
  EXPECT_TRUE(qxtest::LeavesStackClean("1 2 add pop", &why)) << why;
  EXPECT_FALSE(qxtest::LeavesStackClean("1 nosuchname", &why));
  EXPECT_NE(why.find("/undefined"), std::string::npos);
}

TEST_F(PsHostGr, PassThroughBytesGoIntoThePageAsTheyAre) {
  ASSERT_TRUE(Print(kPlain, DevMode(kPlain), 1, [](HDC dc, int) {
    DWORD esc = POSTSCRIPT_PASSTHROUGH;
    EXPECT_GT(ExtEscape(dc, QUERYESCSUPPORT, sizeof esc, reinterpret_cast<LPCSTR>(&esc), 0, nullptr), 0);
    // The data starts with its length as a 16-bit number, low byte first: 0x0E is 14, the length
    // of the text with its line end. The literal's own null is left off, so 16 bytes go in, and
    // the answer counts the 14 after the length.
    const char data[] = "\x0E\x00% raw bytes 1\n";
    EXPECT_EQ(ExtEscape(dc, POSTSCRIPT_PASSTHROUGH, sizeof data - 1, data, 0, nullptr), 14);
    const char data2[] = "\x0E\x00% raw bytes 2\n";
    // The older Escape call takes the same layout and must give the same result.
    EXPECT_EQ(Escape(dc, PASSTHROUGH, sizeof data2 - 1, data2, nullptr), 14);
  }));
  std::string out = Port(u"PSP:");
  // Searching for both lines as one string also proves that nothing was written between them. If
  // they are missing, the position is npos, which the second comparison below refuses.
  size_t a = out.find("% raw bytes 1\n% raw bytes 2\n");
  EXPECT_GT(a, out.find("%%EndPageSetup"));
  EXPECT_LT(a, out.find("showpage"));
}

TEST_F(PsHostGr, EveryFlushModeSendsTheSameBytesInItsPieces) {
  cfg.writeMode = 1;       // the plug-in writes to the spooler itself
  cfg.reportZero = TRUE;   // and reports nothing written: S_OK is what counts
  strcpy(cfg.beginStream, "% plug-in start\n");
  strcpy(cfg.endStream, "% plug-in end\n");
  Configure();
  std::string first;
  for (DWORD mode : {0u, 1u, 7u, 4096u}) {
    SCOPED_TRACE(mode);
    Flush(mode, TRUE);
    Proc<PsHostGrClearFn>(gr, "PsHostGrClear")();
    rlog.clear();
    // The port still holds the earlier modes' jobs, so this job's bytes are those after the
    // present length.
    size_t before = Port(u"PSR:").size();
    ASSERT_TRUE(Print(kPrinter, DevMode(kPrinter), 2, [](HDC dc, int) { FillBox(dc, 600, 600, 1800, 1200, RGB(255, 0, 0)); }));
    std::string out = Port(u"PSR:").substr(before);
    ASSERT_EQ(out.rfind("% plug-in start\n%!PS-Adobe-3.0\n", 0), 0u);
    // The last 20 characters are "%%EOF" with its line end, 6, and the plug-in's closing line, 14.
    EXPECT_EQ(out.substr(out.size() - 20), "%%EOF\n% plug-in end\n");
    // The first mode's output, with nothing gathered, is what the other modes are measured
    // against.
    if (first.empty()) first = out;
    EXPECT_EQ(out, first);
    // Everything went through the plug-in's WritePrinter, which recorded it.
    DWORD n = 0;
    // PsHostGrClear above emptied the record, so it holds this job alone and can be compared with
    // the whole of `out`.
    const BYTE *rec = Proc<PsHostGrPluginBytesFn>(gr, "PsHostGrPluginBytes")(&n);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(rec), n), out);
    std::vector<size_t> pieces;
    // The size follows "WritePrinter ", 13 characters. The query line is left out as it carries no
    // number, which std::stoul would refuse with an exception.
    for (auto &l : rlog)
      if (l.rfind("WritePrinter ", 0) == 0 && l != "WritePrinter query") pieces.push_back(std::stoul(l.substr(13)));
    ASSERT_FALSE(pieces.empty());
    if (mode) {
      // The pieces before the last must be full, and the last may be shorter: with mode 7, 20
      // bytes would go out as 7, 7 and 6.
      for (size_t i = 0; i + 1 < pieces.size(); ++i) EXPECT_EQ(pieces[i], mode) << i;
      EXPECT_LE(pieces.back(), mode);
    } else {
      // Piece by piece: the plug-in's start, then the core's first line.
      ASSERT_GE(pieces.size(), 3u);
      EXPECT_EQ(pieces[0], 16u);
      EXPECT_EQ(pieces[1], 15u);
    }
  }
}

// Without a plug-in the core writes to the spooler itself: a short write is
// offered the rest again, and a lost write fails every later call of the
// job, which writes nothing more and is not printed.
TEST_F(PsHostGr, TheCoresOwnWritesOfferShortOnesAgainAndStopAtALostOne) {
  std::vector<BYTE> dm = DevMode(kPlain);
  ASSERT_TRUE(Print(kPlain, dm, 2, CheckPage));
  // One undisturbed job serves as the measure for the job with short writes and for the port's
  // contents at the end.
  const std::string whole = Port(u"PSP:");
  PlatLimitWritePrinter(TRUE, 100);
  EXPECT_TRUE(Print(kPlain, dm, 2, CheckPage));
  PlatLimitWritePrinter(FALSE, 0);
  EXPECT_EQ(Port(u"PSP:"), whole + whole);
  HDC dc = CreateDCW(u"WINSPOOL", kPlain, nullptr, reinterpret_cast<const DEVMODEW *>(dm.data()));
  ASSERT_NE(dc, nullptr);
  DOCINFOW di{sizeof(DOCINFOW), u"Lost", nullptr, nullptr, 0};
  ASSERT_GT(StartDocW(dc, &di), 0);
  ASSERT_GT(StartPage(dc), 0);
  CheckPage(dc, 1);
  // Set after the page is drawn, so that the failure meets a write made while the page is being
  // ended.
  PlatFailSpoolCall("WritePrinter", 1, ERROR_DISK_FULL);
  EXPECT_EQ(EndPage(dc), SP_ERROR);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_DISK_FULL));
  // The write failure was used up by then, so these refusals come from the job remembering it. The
  // first error code has to be kept as well, or EndDoc would report something less useful.
  EXPECT_EQ(StartPage(dc), SP_ERROR);
  EXPECT_EQ(EndDoc(dc), SP_ERROR);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_DISK_FULL));
  DeleteDC(dc);
  EXPECT_EQ(Port(u"PSP:"), whole + whole);
}

TEST_F(PsHostGr, PluginsComeOnlyFromTheDriversOwnFiles) {
  // The plug-in INI is open to users. Copies planted under the plug-ins'
  // names where users write, and a module in the driver folder that is not
  // one of the driver's files: none is loaded, whatever the INI names; the
  // printer then works on without its plug-ins.
  qxtest::UseUserSearchFolders(root());
  // Plants both plug-in names directly in the users' folder and in a subfolder, to match the full
  // path and the relative path in the rows below.
  for (const char *folder : {"Users/Public/Downloads/", "Users/Public/Downloads/sub/"})
    for (const char *file : {"QXTSTUI.DLL", "QXTSTPS.DLL"}) qxtest::PlantModule(root(), std::string(folder) + file);
  qxtest::PlantModule(root(), std::string(kFolder) + "QXSTALE.DLL");
  ASSERT_TRUE(Print(kPlain, DevMode(kPlain), 1, CheckPage));
  const std::string bare = Port(u"PSP:");  // the core's output without a rendering plug-in
  // `ui` and `render` are written into the INI as they stand, and `loads` tells whether both or
  // neither must load. QXSTALE.DLL lies in the driver folder but is not in the printer's list of
  // dependent files.
  struct Case {
    const WCHAR *ui, *render;
    bool loads;
  } cases[] = {
      {u"QXTSTUI.DLL", u"QXTSTPS.DLL", true},
      {u"C:\\Users\\Public\\Downloads\\QXTSTUI.DLL", u"C:\\Users\\Public\\Downloads\\QXTSTPS.DLL", false},
      {u"sub\\QXTSTUI.DLL", u"sub\\QXTSTPS.DLL", false},
      {u"QXSTALE.DLL", u"QXSTALE.DLL", false},
  };
  const std::u16string ini = std::u16string(kDir) + u"QXTEST.INI";
  // The settings (the user-interface side) and a page (the graphics side),
  // with or without each plug-in; a printer without its rendering plug-in
  // prints what the core alone does.
  auto printLoading = [&](bool ui, bool render) {
    // The logs are emptied before DevMode(), since the user-interface plug-in loads there already.
    // The parameters `ui` and `render` hide the fixture's module handles of the same names.
    all.clear();
    rlog.clear();
    const size_t before = Port(u"PSR:").size();
    std::vector<BYTE> dm = DevMode(kPrinter);
    EXPECT_TRUE(Print(kPrinter, dm, 1, CheckPage));
    const std::string out = Port(u"PSR:").substr(before);
    // The user-interface plug-in may be loaded several times on the way to a printed page, so it
    // is checked for at least one load; the rendering one must load exactly once for the job.
    EXPECT_EQ(std::count(all.begin(), all.end(), "DllGetClassObject OEMUI") > 0, ui);
    EXPECT_EQ(std::count(rlog.begin(), rlog.end(), "DllGetClassObject OEMRENDER"), render ? 1 : 0);
    EXPECT_EQ(Count(out, "%%Page: "), 1u);
    // With neither plug-in the job has to match the core's output exactly: refusing a plug-in must
    // not cost the page or change it.
    if (!ui && !render) {
      EXPECT_EQ(out, bare);
    }
    EXPECT_EQ(qxtest::PlantedLoads(root()), "");
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.ui, c.ui + std::char_traits<char16_t>::length(c.ui)));
    ASSERT_TRUE(WritePrivateProfileStringW(u"OEMFiles", u"OEMConfigFile1", c.ui, ini.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(u"OEMFiles", u"OEMDriverFile1", c.render, ini.c_str()));
    printLoading(c.loads, c.loads);
  }

  // Files others than administrators and the system may change are never
  // plug-ins, nor any file in a folder they may change: the INI rewritten as
  // a module image followed by its own text naming itself for both plug-ins;
  // a rendering plug-in users may write (its mode, an entry of another
  // allowed type) or a user owns; the driver folder users may change (its
  // mode, an entry, its owner). Each is put back as installed after its row.
  auto openToUsers = [&](const char *file) {
    // Adds the write bits for group and others and leaves the remaining mode bits as they are.
    fs::permissions(root().host(std::string(kFolder) + file), fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::add);
  };
  qxtest::PlantModule(root(), std::string(kFolder) + "QXTEST.INI");
  // Appended in binary after the module image, so the file is at once a loadable module and an INI
  // that names itself.
  std::ofstream(root().host(std::string(kFolder) + "QXTEST.INI"), std::ios::binary | std::ios::app)
      << "\r\n[OEMFiles]\r\nOEMConfigFile1=QXTEST.INI\r\nOEMDriverFile1=QXTEST.INI\r\n";
  openToUsers("QXTEST.INI");
  WCHAR named[64] = {};
  GetPrivateProfileStringW(u"OEMFiles", u"OEMDriverFile1", u"", named, 64, ini.c_str());
  EXPECT_EQ(std::u16string(named), u"QXTEST.INI");  // the host reads the name
  printLoading(false, false);
  // The INI has to be an ordinary one again before the rows below, as most of them expect the
  // user-interface plug-in to load still.
  root().writeFile(std::string(kFolder) + "QXTEST.INI",
                   "[OEMFiles]\r\nOEMConfigFile1=QXTSTUI.DLL\r\nOEMDriverFile1=QXTSTPS.DLL\r\n");

  const std::u16string plugin = std::u16string(kDir) + u"QXTSTPS.DLL", folder = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3";
  const std::vector<BYTE> users = WellKnown(WinBuiltinUsersSid), mallory = UserSid();
  struct Writable {
    const char *what;
    std::function<void()> make;
    // A change to the rendering plug-in's file costs that plug-in alone; a change to the folder
    // costs both, since whoever may change the folder can replace either file. In the row where
    // the added entry grants reading only, both load, so it is the rights that decide and not the
    // entry's type.
    bool ui, render;  // whether each plug-in loads
  } writable[] = {
      {"a rendering plug-in users write", [&] { openToUsers("QXTSTPS.DLL"); }, true, false},
      {"a rendering plug-in a user owns", [&] { SetOwner(plugin, mallory); }, true, false},
      {"a rendering plug-in a callback entry lets users write",
       [&] { SetDacl(plugin, {{ACCESS_ALLOWED_CALLBACK_ACE_TYPE, FILE_APPEND_DATA, users}}); }, true, false},
      {"a rendering plug-in an object entry lets users write",
       [&] { SetDacl(plugin, {{ACCESS_ALLOWED_OBJECT_ACE_TYPE, GENERIC_WRITE, users}}); }, true, false},
      {"a rendering plug-in an entry lets users read again",
       [&] { SetDacl(plugin, {{ACCESS_ALLOWED_CALLBACK_ACE_TYPE, FILE_GENERIC_READ, users}}); }, true, true},
      {"the driver folder users may add files to",
       [&] { fs::permissions(root().host(kFolder), fs::perms::group_write, fs::perm_options::add); }, false, false},
      {"the driver folder an entry lets users delete files in",
       [&] { SetDacl(folder, {{ACCESS_ALLOWED_ACE_TYPE, FILE_DELETE_CHILD, users}}); }, false, false},
      {"the driver folder a user owns", [&] { SetOwner(folder, mallory); }, false, false},
  };
  for (const Writable &w : writable) {
    SCOPED_TRACE(w.what);
    w.make();
    printLoading(w.ui, w.render);
    for (auto [from, to] : {std::pair{QX_PSUIPLUGIN_FILE, "QXTSTUI.DLL"}, {QX_PSRENDER_FILE, "QXTSTPS.DLL"}})
      qxtest::PlaceSystemFile(from, root().host(std::string(kFolder) + to));
  }
  // As installed, both load again.
  printLoading(true, true);
}

TEST_F(PsHostGr, APluginRefusedForWhatOthersMayDoIsReportedOnceInTheApplicationLog) {
  // A rendering plug-in of its own name, left group-writable as a build made
  // under umask 002 leaves it: two pages print without it, one warning says
  // which file and why.
  const std::string file = std::string(kFolder) + "QXLOGPS.DLL";
  qxtest::PlaceSystemFile(QX_PSRENDER_FILE, root().host(file));
  // Sets the whole mode instead of adding to it: owner and group may write, others may read and
  // run. The group's write bit is what must get the file refused.
  fs::permissions(root().host(file), fs::perms(0775));
  root().writeFile(std::string(kFolder) + "QXLOG.INI",
                   "[OEMFiles]\r\nOEMConfigFile1=QXTSTUI.DLL\r\nOEMDriverFile1=QXLOGPS.DLL\r\n");
  qxtest::PlaceSystemFile(QX_PS_PPD_FILE, root().host(std::string(kFolder) + "QXLOG.PPD"));
  qxtest::TestPrinter t;
  // This printer has its own driver name, INI and plug-in file, so the events it causes can be
  // told apart by path from those of the fixture's printers.
  t.printerName = t.driverName = u"QX PS Log";
  t.driverPath = u"PSHOSTGR.DLL";
  t.configFile = u"PSHOSTUI.DLL";
  t.dataFile = u"QXLOG.PPD";
  t.dependentFiles = std::u16string(u"QXLOG.INI") + u'\0' + u"QXLOG.PPD" + u'\0' + u"QXTSTUI.DLL" + u'\0' +
                     u"QXLOGPS.DLL" + u'\0';
  t.port = u"PSP:";
  HANDLE h = qxtest::AddTestPrinter(root(), t);
  ASSERT_NE(h, nullptr);
  ClosePrinter(h);
  // Prints two separate jobs without a DEVMODE. Both must succeed without the plug-in, and the
  // second must not add another warning.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(Print(u"QX PS Log", {}, 1, CheckPage));
  EXPECT_EQ(std::count(rlog.begin(), rlog.end(), "DllGetClassObject OEMRENDER"), 0);
  const std::u16string path = std::u16string(kDir) + u"QXLOGPS.DLL";
  std::vector<qxtest::EventRecord> mine;
  // Keeps the events with two strings whose first is this plug-in's path. The path is plain ASCII,
  // so copying it character by character into a narrow string loses nothing.
  for (const qxtest::EventRecord &r : qxtest::ReadEventLog(root()))
    if (r.strings.size() == 2 && r.strings[0] == std::string(path.begin(), path.end())) mine.push_back(r);
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0].source, "PSHOST");
  EXPECT_EQ(mine[0].type, "Warning");
  EXPECT_EQ(mine[0].strings[1], "the file: its access list lets others than the administrators and the system change it");
}

TEST_F(PsHostGr, APluginObjectWithoutMemoryFailsTheCallAndARefusedOneIsLeftOut) {
  // E_OUTOFMEMORY from either plug-in's class object or object (the newer
  // interface's: the older one is not asked then) fails the call that loads
  // it with ERROR_NOT_ENOUGH_MEMORY; any other refusal leaves it out.
  struct Case {
    // `render` picks the plug-in, `instance` the step that is refused: false for getting the class
    // object, true for creating the object from it.
    bool render, instance;
    HRESULT hr;
  } cases[] = {
      {false, false, E_OUTOFMEMORY}, {false, true, E_OUTOFMEMORY},         {true, false, E_OUTOFMEMORY},
      {true, true, E_OUTOFMEMORY},   {false, false, CLASS_E_CLASSNOTAVAILABLE}, {true, true, E_NOINTERFACE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.render ? "rendering" : "user-interface") + (c.instance ? " object " : " class object ") +
                 std::to_string(c.hr));
    // The nested choice below selects one of four refusal fields, two in each plug-in's settings,
    // and stores the row's code there. The other three stay at their defaults, so a single step is
    // refused in each row.
    TestPsUiConfig uiCfg;
    (c.instance ? (c.render ? cfg.instanceRefusal : uiCfg.instanceRefusal)
                : (c.render ? cfg.classRefusal : uiCfg.classRefusal)) = c.hr;
    Proc<TestPsUiConfigureFn>(ui, "TestPsUiConfigure")(&uiCfg);
    Configure();
    all.clear();
    rlog.clear();
    const bool noMemory = c.hr == E_OUTOFMEMORY;
    // Cleared first, so that the code checked afterwards must come from this call.
    SetLastError(ERROR_SUCCESS);
    LONG size = DocumentPropertiesW(nullptr, nullptr, const_cast<LPWSTR>(kPrinter), nullptr, nullptr, 0);
    // Asking for the size loads the user-interface side only. A rendering plug-in without memory
    // therefore does not show here but later, when the job runs.
    if (noMemory && !c.render) {
      EXPECT_LT(size, 0);
      EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
    } else {
      EXPECT_GT(size, 0);
    }
    HDC dc = CreateDCW(u"WINSPOOL", kPrinter, nullptr, nullptr);
    DOCINFOW di{sizeof(DOCINFOW), u"Memory", nullptr, nullptr, 0};
    bool started = dc && StartDocW(dc, &di) > 0;
    // The chain stops at the first call that fails, so the error read next belongs to that call.
    // It is read before AbortDoc and DeleteDC, which could replace it.
    bool ok = started && StartPage(dc) > 0 && EndPage(dc) > 0 && EndDoc(dc) > 0;
    DWORD error = GetLastError();
    // Only a job that was started and then failed needs aborting; after a failed CreateDC or
    // StartDoc there is none.
    if (started && !ok) AbortDoc(dc);
    if (dc) DeleteDC(dc);
    EXPECT_EQ(ok, !noMemory);
    if (noMemory) {
      EXPECT_EQ(error, DWORD(ERROR_NOT_ENOUGH_MEMORY));
    }
    // Refused objects are not asked again under the older interface.
    const char *refusedFirst = c.render ? "CreateInstance PS2 refused" : "CreateInstance UI2 refused";
    // The space at the end matters: without it "CreateInstance PS" would match the newer
    // interface's "CreateInstance PS2" lines too.
    const char *older = c.render ? "CreateInstance PS " : "CreateInstance UI ";
    if (c.instance) {
      EXPECT_GT(std::count(all.begin(), all.end(), std::string(refusedFirst)), 0);
    }
    // The older interface must be tried in one case alone: the object was refused for a reason
    // other than memory. After a refused class object there is nothing to ask, and a lack of
    // memory is not an answer about the interface.
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [&](const std::string &l) { return l.rfind(older, 0) == 0; }) > 0,
              c.instance && !noMemory);
    // Both plug-ins go back to their defaults before the next row, and the user-interface one is
    // given null because uiCfg ends with this pass of the loop.
    cfg = TestPsRenderConfig{};
    Configure();
    Proc<TestPsUiConfigureFn>(ui, "TestPsUiConfigure")(nullptr);
  }
}

TEST_F(PsHostGr, FailedWritesFailTheCallAndRefusedCommandsAreRecorded) {
  // The spooler's write fails: the page end fails.
  Flush(1);
  std::vector<BYTE> dm = DevMode(kPrinter);
  HDC dc = CreateDCW(u"WINSPOOL", kPrinter, nullptr, reinterpret_cast<DEVMODEW *>(dm.data()));
  ASSERT_NE(dc, nullptr);
  DOCINFOW di{sizeof(DOCINFOW), u"Fail", nullptr, nullptr, 0};
  ASSERT_GT(StartDocW(dc, &di), 0);
  ASSERT_GT(StartPage(dc), 0);
  // With a flush size of one, set above, the page's bytes are written as they are made, so the
  // failure shows in EndPage and not in a later flush.
  PlatFailSpoolCall("WritePrinter", 1, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_LE(EndPage(dc), 0);
  AbortDoc(dc);
  DeleteDC(dc);
  PlatFailSpoolCall("WritePrinter", 0, 0);
  // The plug-in's WritePrinter fails: the document end fails. A refused
  // Command is recorded and the job goes on.
  Flush(4096);
  // Mode 2 makes the plug-in's own WritePrinter fail, where mode 1 in the flush test lets it write
  // to the spooler.
  cfg.writeMode = 2;
  cfg.failCommand = PSINJECT_BEGINSETUP;
  Configure();
  Proc<PsHostGrClearFn>(gr, "PsHostGrClear")();
  // With 4096 bytes gathered per write the failure may come late in the job, but Print must still
  // report it.
  EXPECT_FALSE(Print(kPrinter, DevMode(kPrinter), 1, CheckPage));
  std::string core = CoreLog();
  // The refused PSINJECT_BEGINSETUP appears under its number, 16, together with the plug-in's
  // answer. DrvEndDoc in the same log shows that the job ran on to its end after that refusal.
  EXPECT_NE(core.find("Command 16 answered 1"), std::string::npos);
  EXPECT_NE(core.find("DrvEndDoc"), std::string::npos);
}

} // namespace

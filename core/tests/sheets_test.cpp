// The property-sheet and spooler entries: the no-UI DEVMODE service, the
// document and device sheets driven through the common property-sheet host,
// device capabilities, DEVMODE conversion and job attributes.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "core_fixture.h"
#include "devmode.h"
#include "device_options.h"
#include "model_record_queries.h"
#include "platform_ui.h"
#include "sheet_entries.h"
#include "test_printer.h"

namespace {

using namespace qxpt;
using qxtest::kModelA;
using qxtest::kModelB;

// Calls the driver's spooler entries on test printers and checks the answers and the records they
// write. The document entry is called in two ways: with a null info pointer it answers at once
// without a window, and through the common property-sheet host it opens a sheet that a callback
// inspects and closes. Settings flow from the model defaults through the printer's stored record
// and the caller's record to the output, and version stamps decide whether the stored one takes
// part. The tests share one printer handle, which has to be opened before the helpers that build,
// store or query settings are used.
constexpr WCHAR kPrinter[] = TEXT("Office Printer");

using Bytes = std::vector<BYTE>;

// Both views point into the vector's own storage, so they are good only until it is reallocated. A
// buffer cut below sizeof(DriverDevMode) may be read only as far as its bytes go.
DriverDevMode *AsDriver(Bytes &b) { return reinterpret_cast<DriverDevMode *>(b.data()); }
DEVMODEW *AsDevMode(Bytes &b) { return reinterpret_cast<DEVMODEW *>(b.data()); }

class SheetTest : public qxtest::CoreTest {
protected:
  void SetUp() override {
    CoreTest::SetUp();
    PlatSetUserLocale(0x0409);
    InstallData("QXPT.CAP");
    InstallFile(QX_QXPTSENU_FILE, "QXPTSENU.DLL");
    InstallFile(QX_QXPTRENU_FILE, "QXPTRENU.DLL");
    InstallFile(QX_FONTDATA_FILE, "QXPT_F00.DLL");
    qxtest::BecomeAdministrator();
    ASSERT_TRUE(PlatAddFilePort(TEXT("FILE1:"), TEXT("C:\\out\\file1.prn")));
  }
  void TearDown() override {
    platui::Reset();
    // The handle is null when no printer was added, or when a test closed it itself and cleared
    // the member. It is closed before the base class takes down the environment.
    if (printer_) ClosePrinter(printer_);
    CoreTest::TearDown();
  }
  // Makes the new printer the one that the other helpers use. The old handle is overwritten
  // without being closed, so a test that adds a second printer closes the first one itself. The
  // data file names the font library, which a ResidentFont model needs for its sheet to open.
  HANDLE AddPrinter(const WCHAR *model, const WCHAR *name = kPrinter) {
    qxtest::TestPrinter t;
    t.printerName = name;
    t.driverName = model;
    t.dataFile = TEXT("QXPT_F00.DLL");
    t.dependentFiles = TEXT("QXPT.CAP");
    printer_ = qxtest::AddTestPrinter(root(), t);
    return printer_;
  }
  // The printer's default record as the entries build it.
  Bytes Default() {
    Bytes b(sizeof(DriverDevMode));
    EXPECT_EQ(BuildDefaultDevMode(AsDriver(b), kPrinter, printer_), 1);
    return b;
  }
  SHORT DefaultCopies() {
    Bytes d = Default();
    return AsDriver(d)->pub.dmCopies;
  }
  // Level 8 sets the printer's global default DEVMODE, the record that the entries later read as
  // the stored one. The buffer's length has to agree with dmSize plus dmDriverExtra, since the
  // call is told no other size.
  void Store(Bytes b) {
    PRINTER_INFO_8W info{AsDevMode(b)};
    ASSERT_TRUE(SetPrinterW(printer_, 8, reinterpret_cast<LPBYTE>(&info), 0));
  }
  // Builds the request for one call. It keeps only pointers to the two records, so the buffers
  // have to outlive the call, and cbOut promises a full 4052-byte output even when out is null.
  DOCUMENTPROPERTYHEADER Header(DWORD mode, DEVMODEW *in, DEVMODEW *out) {
    DOCUMENTPROPERTYHEADER h{};
    h.cbSize = sizeof h;
    h.hPrinter = printer_;
    h.pszPrinterName = const_cast<LPWSTR>(kPrinter);
    h.pdmIn = in;
    h.pdmOut = out;
    h.cbOut = sizeof(DriverDevMode);
    h.fMode = mode;
    return h;
  }
  // Runs the document sheet; act sees the sheet window, the first page and
  // its SheetState and must close the sheet.
  LONG RunDocumentSheet(DOCUMENTPROPERTYHEADER &h, DWORD *answer,
                        const std::function<void(HWND, HWND, SheetState *)> &act) {
    // The callback has to be registered before the host is called, because the host returns only
    // after the sheet has closed. The sheet's state is read from the page's DWLP_USER slot; it is
    // null if the page never stored one, which is why some tests check it first.
    platui::OnDialog([&](HWND sheet) {
      HWND page = PropSheet_GetCurrentPageHwnd(sheet);
      act(sheet, page, reinterpret_cast<SheetState *>(GetWindowLongPtrW(page, DWLP_USER)));
    });
    return CommonPropertySheetUIW(nullptr, DocumentPropertySheetsBody, reinterpret_cast<LPARAM>(&h), answer);
  }
  HANDLE printer_ = nullptr;
};

// ---- the no-UI service -----------------------------------------------------

TEST_F(SheetTest, SizeQueryAndUnreadablePrinter) {
  ASSERT_NE(AddPrinter(kModelA), nullptr);
  DOCUMENTPROPERTYHEADER h = Header(0, nullptr, nullptr);
  // Cleared so that the 4052 found afterwards must have been written by the call. The size is 220
  // bytes of public record plus 3832 of driver data.
  h.cbOut = 0;
  EXPECT_EQ(DocumentPropertySheetsBody(nullptr, reinterpret_cast<LPARAM>(&h)), 4052);
  EXPECT_EQ(h.cbOut, 4052u);
  // With a mode but no output the answer is the size as well.
  h.fMode = DM_IN_BUFFER;
  EXPECT_EQ(DocumentPropertySheetsBody(nullptr, reinterpret_cast<LPARAM>(&h)), 4052);
  // Without a printer handle even the size query fails, so -1 takes the place of the size.
  h.hPrinter = nullptr;
  EXPECT_EQ(DocumentPropertySheetsBody(nullptr, reinterpret_cast<LPARAM>(&h)), -1);
  EXPECT_EQ(DocumentPropertySheetsBody(nullptr, 0), -1);
}

// On the model's first use in a process, every allocation failing in turn:
// the no-UI service answers the printer's stored settings and the device
// capabilities answer from them, or the call fails with
// ERROR_NOT_ENOUGH_MEMORY; neither takes the stored settings for stale.
TEST_F(SheetTest, FirstUseWithoutMemoryKeepsTheStoredSettingsOrFails) {
  ASSERT_NE(AddPrinter(kModelA), nullptr);
  Bytes stored = Default();
  AsDriver(stored)->pub.dmCopies = 3;
  // Flipping the flag makes the stored record differ from the model default. An answer built from
  // the defaults would then give the other angle, 90 for 270 or the reverse, and be noticed.
  AsDriver(stored)->priv.landscapeDirectionFlag ^= 1;
  Store(stored);
  const DWORD orientation = DeviceCapabilitiesBody(printer_, kPrinter, DC_ORIENTATION, nullptr, nullptr);
  ASSERT_EQ(orientation, AsDriver(stored)->priv.landscapeDirectionFlag ? 90u : 270u);
  Bytes out(sizeof(DriverDevMode));
  std::vector<std::function<bool()>> calls = {
      [&] {  // true when answered
        DOCUMENTPROPERTYHEADER h = Header(DM_COPY, nullptr, AsDevMode(out));
        if (DocumentPropertySheetsBody(nullptr, reinterpret_cast<LPARAM>(&h)) != 1) return false;
        EXPECT_EQ(AsDriver(out)->pub.dmCopies, 3);
        return true;
      },
      [&] {
        const DWORD answer = DeviceCapabilitiesBody(printer_, kPrinter, DC_ORIENTATION, nullptr, nullptr);
        // The expected angle is 90 or 270, so 0 can only mean that the call failed.
        if (answer == 0) return false;
        EXPECT_EQ(answer, orientation);
        return true;
      }};
  for (size_t call = 0; call < calls.size(); ++call) {
    // Each round fails one allocation further on. If a call makes five, rounds 1 to 5 fail one
    // each and round 6 completes with made = 5, which is less than 6 and ends the loop. A test
    // failure ends it as well, so that one fault is not reported for every round.
    for (DWORD nth = 1;; ++nth) {
      SCOPED_TRACE(testing::Message() << "call " << call << ", allocation " << nth);
      // Dropping the cache makes each round a first use again; with the model still loaded, the
      // loading allocations would not be made.
      FreeModelCache();
      PlatFailAllocation(nth);
      SetLastError(ERROR_SUCCESS);
      const bool answered = calls[call]();
      // The error and the count are taken before the failure is switched off, since that call
      // could change either of them. The error was cleared before the call, so an old code cannot
      // pass for the expected one.
      const DWORD error = GetLastError(), made = PlatAllocationCount();
      PlatFailAllocation(0);
      if (!answered) {
        EXPECT_EQ(error, DWORD(ERROR_NOT_ENOUGH_MEMORY));
      }
      if (made < nth || HasFailure()) break;
    }
  }
}

TEST_F(SheetTest, NoUiMergesStoredAndCallerRecords) {
  ASSERT_NE(AddPrinter(kModelA), nullptr);
  Bytes stored = Default();
  AsDriver(stored)->pub.dmCopies = 3;
  Store(stored);
  Bytes in = Default();
  AsDriver(in)->pub.dmCopies = 7;
  // Only the copies are marked as set, so the merge may take just that field from the caller: 7
  // replaces the stored 3.
  AsDriver(in)->pub.dmFields = DM_COPIES;
  Bytes out(sizeof(DriverDevMode));

  DOCUMENTPROPERTYHEADER h = Header(DM_COPY, nullptr, AsDevMode(out));
  EXPECT_EQ(DocumentPropertySheetsBody(nullptr, reinterpret_cast<LPARAM>(&h)), 1);
  EXPECT_EQ(AsDriver(out)->pub.dmCopies, 3);
  EXPECT_EQ(AsDriver(out)->pub.dmDriverExtra, 3832);

  Bytes before = Default();
  h = Header(DM_COPY | DM_IN_BUFFER, AsDevMode(in), AsDevMode(out));
  EXPECT_EQ(DocumentPropertySheetsBody(nullptr, reinterpret_cast<LPARAM>(&h)), 1);
  EXPECT_EQ(AsDriver(out)->pub.dmCopies, 7);
  // The default's dmFields bits survive the caller's narrower set.
  EXPECT_EQ(AsDriver(out)->pub.dmFields & AsDriver(before)->pub.dmFields, AsDriver(before)->pub.dmFields);

  // A stored record of older data files is ignored; the caller's is still merged.
  AsDriver(stored)->priv.verDefaultFile = 4;
  Store(stored);
  h = Header(DM_COPY, nullptr, AsDevMode(out));
  EXPECT_EQ(DocumentPropertySheetsBody(nullptr, reinterpret_cast<LPARAM>(&h)), 1);
  EXPECT_EQ(AsDriver(out)->pub.dmCopies, DefaultCopies());
  h = Header(DM_COPY | DM_IN_BUFFER, AsDevMode(in), AsDevMode(out));
  EXPECT_EQ(DocumentPropertySheetsBody(nullptr, reinterpret_cast<LPARAM>(&h)), 1);
  EXPECT_EQ(AsDriver(out)->pub.dmCopies, 7);
}

// A stored record too short to carry the version stamps is stale: nothing
// beyond its end is read.
TEST_F(SheetTest, ShortStoredRecordIsStale) {
  ASSERT_NE(AddPrinter(kModelA), nullptr);
  Bytes stored = Default();
  AsDriver(stored)->pub.dmCopies = 3;
  // dmDriverExtra is lowered together with the buffer, which leaves a consistent record of 220 +
  // 700 = 920 bytes instead of 4052. It still says 3 copies, so using it in spite of its length
  // would show in the output.
  AsDriver(stored)->pub.dmDriverExtra = 700;
  stored.resize(220 + 700);
  Store(stored);
  Bytes out(sizeof(DriverDevMode));
  DOCUMENTPROPERTYHEADER h = Header(DM_COPY, nullptr, AsDevMode(out));
  EXPECT_EQ(DocumentPropertySheetsBody(nullptr, reinterpret_cast<LPARAM>(&h)), 1);
  EXPECT_EQ(AsDriver(out)->pub.dmCopies, DefaultCopies());
  // The length is checked before the stamps are compared: a record that ends too early, or none at
  // all, gives 0. The full record matched against its own stamps gives 1.
  EXPECT_EQ(StampsMatch(AsDevMode(stored), &AsDriver(out)->priv.verInitData2), 0);
  EXPECT_EQ(StampsMatch(nullptr, &AsDriver(out)->priv.verInitData2), 0);
  EXPECT_EQ(StampsMatch(AsDevMode(out), &AsDriver(out)->priv.verInitData2), 1);
}

// ---- the document sheet ----------------------------------------------------

TEST_F(SheetTest, SheetIsBuiltWithItsPagesAndRecords) {
  ASSERT_NE(AddPrinter(kModelA), nullptr);
  Bytes in = Default();
  AsDriver(in)->pub.dmCopies = 7;
  Bytes out(sizeof(DriverDevMode));
  DOCUMENTPROPERTYHEADER h = Header(DM_COPY | DM_IN_BUFFER | DM_PROMPT, AsDevMode(in), AsDevMode(out));
  // 99 is neither CPSUI_OK nor CPSUI_CANCEL, so the host must have replaced it by the end.
  DWORD answer = 99;
  LONG r = RunDocumentSheet(h, &answer, [&](HWND sheet, HWND, SheetState *s) {
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(platui::Text(sheet), u"Office Printer Properties");
    HWND tabs = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0));
    EXPECT_EQ(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0), 3); // Setup, Job Options, Image
    EXPECT_EQ(s->valid, 1);
    EXPECT_EQ(s->editable, 1);
    EXPECT_EQ(s->sheetFlags, 0);
    // These pointers lead into the same SheetState object, so the state cannot be copied or moved
    // while the sheet is open; a copy would still edit the old record.
    EXPECT_EQ(s->devMode, &s->workingDevMode);
    EXPECT_EQ(s->devModePrivate, &s->workingDevMode.priv);
    // The sheet holds three records: the one being edited, the last committed one and the
    // defaults. The caller's 7 copies reach the first two, and the default record stays as the
    // model gives it.
    EXPECT_EQ(s->workingDevMode.pub.dmCopies, 7);
    EXPECT_EQ(s->committedDevMode.pub.dmCopies, 7);
    EXPECT_EQ(s->defaultDevMode.pub.dmCopies, DefaultCopies());
    EXPECT_EQ(qxtest::Narrow(s->deviceName), "Office Printer");
    EXPECT_EQ(s->printer, printer_);
    // The caller's buffers are kept by address and not copied, so they have to live until the
    // sheet has closed.
    EXPECT_EQ(s->inDevMode, AsDevMode(in));
    EXPECT_EQ(s->outDevMode, AsDevMode(out));
    EXPECT_EQ(s->mode, DM_COPY | DM_IN_BUFFER | DM_PROMPT);
    EXPECT_NE(s->stringModule, nullptr);
    EXPECT_NE(s->dialogModule, nullptr);
    EXPECT_NE(s->stringModule, s->dialogModule);
    EXPECT_EQ(qxtest::Narrow(s->model.modelName), qxtest::Narrow(kModelA));
    EXPECT_EQ(s->measure, 1);
    ASSERT_NE(s->fontList, nullptr); // a ResidentFont model
    EXPECT_GT(s->fontList->count, 0);
    EXPECT_EQ(s->substitutions, &s->substitutionList.list);
    // The entry sizes are fixed by the three list types: 88 bytes for a substitution, 504 for a
    // watermark and 728 for an overlay.
    EXPECT_EQ(s->substitutions->itemSize, 88);
    EXPECT_EQ(s->watermarks->itemSize, 504);
    EXPECT_EQ(s->overlays->itemSize, 728);
    // Font aliasing and pattern size come from the model's defaults.
    const DefaultSettings *d = FindModelDefaults(kModelA);
    EXPECT_EQ(s->workingDevMode.priv.fontAliasingDisabled, d->UDbDisableFontAlias);
    EXPECT_EQ(s->workingDevMode.priv.patternSize, d->UDPatternSize);
    platui::Press(sheet, IDCANCEL);
  });
  EXPECT_EQ(r, 0);
  EXPECT_EQ(answer, DWORD(CPSUI_CANCEL));
}

// The Image page inside the document sheet: grey scale reaches the caller;
// a cancelled colour dialog leaves the sheet unchanged.
TEST_F(SheetTest, ImagePageChoosesGreyScale) {
  ASSERT_NE(AddPrinter(kModelA), nullptr);
  Bytes out(sizeof(DriverDevMode));
  DOCUMENTPROPERTYHEADER h = Header(DM_COPY | DM_PROMPT, nullptr, AsDevMode(out));
  DWORD answer = 99;
  RunDocumentSheet(h, &answer, [&](HWND sheet, HWND, SheetState *) {
    // Tabs count from 0, so 2 is the third page, Image.
    ASSERT_TRUE(platui::SelectTab(sheet, 2));
    HWND page = PropSheet_GetCurrentPageHwnd(sheet);
    EXPECT_TRUE(platui::ClickId(page, 390));
    platui::Press(sheet, IDOK);
  });
  EXPECT_EQ(answer, DWORD(CPSUI_OK));
  EXPECT_EQ(AsDriver(out)->pub.dmColor, DMCOLOR_MONOCHROME);
  EXPECT_EQ(AsDriver(out)->priv.colourPrintingOn, 0);

  Bytes again(sizeof(DriverDevMode));
  // The grey-scale result of the first run is the input of the second, so the sheet opens with
  // grey already chosen.
  h = Header(DM_COPY | DM_IN_BUFFER | DM_PROMPT, AsDevMode(out), AsDevMode(again));
  bool opened = false;
  RunDocumentSheet(h, &answer, [&](HWND sheet, HWND, SheetState *) {
    ASSERT_TRUE(platui::SelectTab(sheet, 2));
    HWND page = PropSheet_GetCurrentPageHwnd(sheet);
    // The handler for the inner dialog is registered before the click, because the click opens the
    // dialog and returns after it has closed. The opened flag proves that the handler ran; without
    // it a click that opened nothing would pass.
    platui::OnDialog([&](HWND grey) {
      opened = true;
      platui::Press(grey, IDCANCEL);
    });
    EXPECT_TRUE(platui::ClickId(page, 394));
    // A disabled Apply button shows that the cancelled dialog did not mark the page as changed.
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(sheet, IDC_PS_APPLYNOW)));
    platui::Press(sheet, IDCANCEL);
  });
  EXPECT_TRUE(opened);
  EXPECT_EQ(answer, DWORD(CPSUI_CANCEL));
}

// Cancelling a prompted sheet hands back the merged input settings.
TEST_F(SheetTest, PromptCancelReturnsMergedInput) {
  ASSERT_NE(AddPrinter(kModelA), nullptr);
  Bytes stored = Default();
  AsDriver(stored)->pub.dmOrientation = 2;
  Store(stored);
  Bytes in = Default();
  AsDriver(in)->pub.dmCopies = 7;
  // With only DM_COPIES set, the caller's orientation is not taken, so the 2 checked below has to
  // come from the stored record while the copies come from the caller.
  AsDriver(in)->pub.dmFields = DM_COPIES;
  // The 0xEE filling makes an output that was not written fail the checks. On cancel it has to
  // hold the merged input, 7 copies, and not the edited 42.
  Bytes out(sizeof(DriverDevMode), 0xEE);
  DOCUMENTPROPERTYHEADER h = Header(DM_COPY | DM_IN_BUFFER | DM_PROMPT, AsDevMode(in), AsDevMode(out));
  DWORD answer = 99;
  RunDocumentSheet(h, &answer, [&](HWND sheet, HWND, SheetState *s) {
    s->workingDevMode.pub.dmCopies = 42; // edited, then cancelled
    platui::Press(sheet, IDCANCEL);
  });
  EXPECT_EQ(answer, DWORD(CPSUI_CANCEL));
  EXPECT_EQ(AsDriver(out)->pub.dmCopies, 7);
  EXPECT_EQ(AsDriver(out)->pub.dmOrientation, 2);
  EXPECT_EQ(AsDriver(out)->pub.dmSize, 220);
  EXPECT_EQ(AsDriver(out)->pub.dmDriverExtra, 3832);
}

TEST_F(SheetTest, ApplyCommitsTheWorkingSettings) {
  ASSERT_NE(AddPrinter(kModelA), nullptr);
  Bytes out(sizeof(DriverDevMode));
  DOCUMENTPROPERTYHEADER h = Header(DM_COPY | DM_PROMPT, nullptr, AsDevMode(out));
  DWORD answer = 99;
  RunDocumentSheet(h, &answer, [&](HWND sheet, HWND, SheetState *s) {
    // The edit goes straight into the working record, past the page controls, so this tests the
    // commit itself: OK copies the working record to the caller.
    s->workingDevMode.pub.dmCopies = 9;
    platui::Press(sheet, IDOK);
  });
  EXPECT_EQ(answer, DWORD(CPSUI_OK));
  EXPECT_EQ(AsDriver(out)->pub.dmCopies, 9);

  // A read-only sheet does not apply.
  h = Header(DM_COPY | DM_PROMPT | DM_NOPERMISSION, nullptr, AsDevMode(out));
  // DM_NOPERMISSION makes the sheet read-only. OK still closes it, but the 11 is dropped and the
  // output, which held 9 from the first run, gets the default copies.
  RunDocumentSheet(h, &answer, [&](HWND sheet, HWND, SheetState *s) {
    EXPECT_EQ(s->editable, 0);
    s->workingDevMode.pub.dmCopies = 11;
    platui::Press(sheet, IDOK);
  });
  EXPECT_EQ(AsDriver(out)->pub.dmCopies, DefaultCopies());
}

// With a stored record of older data files the sheet opens on the model
// defaults and ignores the caller's record; so does a record too short to
// carry the stamps.
TEST_F(SheetTest, StaleStoredRecordOpensTheSheetOnDefaults) {
  ASSERT_NE(AddPrinter(kModelA), nullptr);
  Bytes in = Default();
  AsDriver(in)->pub.dmCopies = 7;
  Bytes out(sizeof(DriverDevMode));
  Bytes older = Default();
  AsDriver(older)->pub.dmCopies = 3;
  // One differing stamp is enough, here that of another data file than in the no-UI test.
  AsDriver(older)->priv.verCustomFile = 9;
  Bytes shortRecord = Default();
  AsDriver(shortRecord)->pub.dmCopies = 3;
  AsDriver(shortRecord)->pub.dmDriverExtra = 800;
  shortRecord.resize(220 + 800);
  const SHORT copies = DefaultCopies();
  for (Bytes *stored : {&older, &shortRecord}) {
    Store(*stored);
    DOCUMENTPROPERTYHEADER h = Header(DM_COPY | DM_IN_BUFFER | DM_PROMPT, AsDevMode(in), AsDevMode(out));
    DWORD answer = 99;
    RunDocumentSheet(h, &answer, [&](HWND sheet, HWND, SheetState *s) {
      // Here the sheet differs from the no-UI service. With a stale stored record the service
      // still merges the caller's copies, while the sheet ignores them, so the caller's 7 appears
      // neither in its records nor in the output.
      EXPECT_EQ(s->committedDevMode.pub.dmCopies, copies);
      EXPECT_EQ(s->workingDevMode.pub.dmCopies, copies);
      platui::Press(sheet, IDCANCEL);
    });
    EXPECT_EQ(AsDriver(out)->pub.dmCopies, copies);
  }
}

// A model whose capability section names a support address and library
// gets a fourth page from that library; a name reaching outside the driver
// folder gives none.
TEST_F(SheetTest, SupportPageFromTheNamedLibrary) {
  InstallFile(QX_ASKMOD_FILE, "QXASK.DLL");
  for (const char *library : {"QXASK.DLL", "..\\QXASK.DLL"}) {
    WriteDriverFile("QXPT.CAP", std::string("[Capability]\r\nVarnoth QX-C3500 PCL=QXC3500\r\n[QXC3500]\r\n"
                                            "AskQelURL=http://support.example/\r\nAskQelRES=") +
                                    library + "\r\n");
    // The printer is added in the first pass only, after the capability file is in place. The
    // second pass changes just the file and opens a new sheet on the same printer.
    if (!printer_) {
      ASSERT_NE(AddPrinter(kModelA), nullptr);
    }
    Bytes out(sizeof(DriverDevMode));
    DOCUMENTPROPERTYHEADER h = Header(DM_COPY | DM_PROMPT, nullptr, AsDevMode(out));
    DWORD answer = 99;
    bool bare = std::string(library) == "QXASK.DLL";
    RunDocumentSheet(h, &answer, [&](HWND sheet, HWND, SheetState *s) {
      HWND tabs = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0));
      // A refused library does not fail the sheet: it opens with its usual three pages and a null
      // supportModule. Only the bare file name gives the fourth page.
      EXPECT_EQ(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0), bare ? 4 : 3) << library;
      EXPECT_EQ(s->supportModule != nullptr, bare);
      if (bare) {
        EXPECT_TRUE(platui::SelectTab(sheet, 3));
        HWND page = PropSheet_GetCurrentPageHwnd(sheet);
        // The support page gets the same SheetState as the driver's own pages, so its library
        // works on the shared state.
        EXPECT_EQ(reinterpret_cast<SheetState *>(GetWindowLongPtrW(page, DWLP_USER)), s);
        EXPECT_NE(GetDlgItem(page, 1001), nullptr);
      }
      platui::Press(sheet, IDCANCEL);
    });
    EXPECT_EQ(answer, DWORD(CPSUI_CANCEL));
  }
}

// A ResidentFont model whose driver names no font library fails the sheet.
TEST_F(SheetTest, MissingFontListFailsTheSheet) {
  qxtest::TestPrinter t;
  t.printerName = kPrinter;
  t.driverName = kModelA;
  // Built by hand because AddPrinter always names the font library as the data file. The sheet
  // cannot list its fonts then, so the host returns a negative value and the answer is a cancel,
  // with no window to close.
  t.dataFile = TEXT("QXPT.DAT");
  t.dependentFiles = TEXT("QXPT.CAP");
  printer_ = qxtest::AddTestPrinter(root(), t);
  ASSERT_NE(printer_, nullptr);
  Bytes out(sizeof(DriverDevMode));
  DOCUMENTPROPERTYHEADER h = Header(DM_COPY | DM_PROMPT, nullptr, AsDevMode(out));
  DWORD answer = 99;
  EXPECT_LT(CommonPropertySheetUIW(nullptr, DocumentPropertySheetsBody, reinterpret_cast<LPARAM>(&h), &answer), 0);
  EXPECT_EQ(answer, DWORD(CPSUI_CANCEL));
}

TEST_F(SheetTest, SheetReasons) {
  ASSERT_NE(AddPrinter(kModelA), nullptr);
  DOCUMENTPROPERTYHEADER h = Header(DM_COPY, nullptr, nullptr);
  // One info block serves all the reasons below, with only Reason changed between calls. Its
  // UserData stays 0, which tells the entry that no sheet has been built.
  PROPSHEETUI_INFO info{};
  info.cbSize = sizeof info;
  info.lParamInit = reinterpret_cast<LPARAM>(&h);
  info.Reason = PROPSHEETUI_REASON_GET_INFO_HEADER;
  PROPSHEETUI_INFO_HEADER hdr{};
  EXPECT_EQ(DocumentPropertySheetsBody(&info, reinterpret_cast<LPARAM>(&hdr)), 1);
  EXPECT_EQ(hdr.Flags, 6);
  // The title is the very pointer from the request, so the name has to stay valid as long as the
  // host uses the header.
  EXPECT_EQ(hdr.pTitle, h.pszPrinterName);
  EXPECT_EQ(hdr.IconID, 13u);
  EXPECT_EQ(hdr.hInst, g_instance);
  info.Reason = 77;
  EXPECT_EQ(DocumentPropertySheetsBody(&info, 0), -1);
  info.Reason = PROPSHEETUI_REASON_SET_RESULT;
  // The result given by the host has to be passed on to info.Result, where its caller picks it up.
  SETRESULT_INFO result{sizeof result, 0, nullptr, 5};
  EXPECT_EQ(DocumentPropertySheetsBody(&info, reinterpret_cast<LPARAM>(&result)), 1);
  EXPECT_EQ(info.Result, 5u);
  info.Reason = PROPSHEETUI_REASON_DESTROY;
  EXPECT_EQ(DocumentPropertySheetsBody(&info, 0), 1); // no sheet: nothing to free
  EXPECT_EQ(CommitSession(nullptr, 1), -1);
  auto unbuilt = std::make_unique<SheetState>();
  // A state that was never set up is refused like a null one, so a commit cannot write out empty
  // records.
  EXPECT_EQ(CommitSession(unbuilt.get(), 1), -1);
}

// ---- the device sheet ------------------------------------------------------

class DeviceSheetTest : public SheetTest {
protected:
  // The header is a local, which is enough because the host returns only after the sheet has
  // closed. The callback has to close the sheet itself.
  LONG Run(WORD flags, DWORD *answer, const std::function<void(HWND, SheetState *)> &act) {
    DEVICEPROPERTYHEADER h{sizeof h, flags, printer_, const_cast<LPWSTR>(kPrinter)};
    platui::OnDialog([&](HWND sheet) {
      HWND page = PropSheet_GetCurrentPageHwnd(sheet);
      act(sheet, reinterpret_cast<SheetState *>(GetWindowLongPtrW(page, DWLP_USER)));
    });
    return CommonPropertySheetUIW(nullptr, DevicePropertySheetsBody, reinterpret_cast<LPARAM>(&h), answer);
  }
  // Reads the value that the device sheet saves in the printer's data. A missing value gives
  // 0xFFFFFFFF, which keeps "not stored" apart from a stored 0, meaning no options.
  DWORD DeviceOption() {
    DWORD type = 0, value = 0, needed = 0;
    if (GetPrinterDataW(printer_, const_cast<LPWSTR>(TEXT("DeviceOption")), &type, reinterpret_cast<LPBYTE>(&value),
                        sizeof value, &needed) != ERROR_SUCCESS)
      return 0xFFFFFFFF;
    return value;
  }
};

TEST_F(DeviceSheetTest, DeviceSheetSavesOptions) {
  ASSERT_NE(AddPrinter(kModelA), nullptr);
  Bytes d = Default();
  // Starts from a stored 0, so the 9 found after OK must have been saved by the sheet.
  AsDriver(d)->priv.installedOptions = 0;
  SaveDeviceOptions(printer_, AsDriver(d));
  ASSERT_EQ(DeviceOption(), 0u);
  DWORD answer = 99;
  Run(0, &answer, [&](HWND sheet, SheetState *s) {
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->sheetFlags, kSheetDeviceSheet);
    EXPECT_EQ(s->devMode, &s->workingDevMode);
    EXPECT_EQ(s->committedDevMode.priv.installedOptions, 0);
    // The options are bits: 1 for the finisher and 8 for the duplex unit.
    s->workingDevMode.priv.installedOptions = 9; // finisher and duplex unit
    platui::Press(sheet, IDOK);
  });
  EXPECT_EQ(answer, DWORD(CPSUI_OK));
  EXPECT_EQ(DeviceOption(), 9u);

  // Cancelled or read-only, nothing is saved.
  Run(0, &answer, [&](HWND sheet, SheetState *s) {
    // The reopened sheet starts from the saved options, so they were read back from the printer
    // and not taken from the earlier sheet.
    EXPECT_EQ(s->committedDevMode.priv.installedOptions, 9);
    s->workingDevMode.priv.installedOptions = 2;
    platui::Press(sheet, IDCANCEL);
  });
  EXPECT_EQ(answer, DWORD(CPSUI_CANCEL));
  EXPECT_EQ(DeviceOption(), 9u);
  Run(DPS_NOPERMISSION, &answer, [&](HWND sheet, SheetState *s) {
    EXPECT_EQ(s->editable, 0);
    s->workingDevMode.priv.installedOptions = 2;
    platui::Press(sheet, IDOK);
  });
  EXPECT_EQ(DeviceOption(), 9u);
}

TEST_F(DeviceSheetTest, UnreadablePrinterAndReasons) {
  ASSERT_NE(AddPrinter(kModelA), nullptr);
  DEVICEPROPERTYHEADER h{sizeof h, 0, nullptr, const_cast<LPWSTR>(kPrinter)};
  PROPSHEETUI_INFO info{};
  info.lParamInit = reinterpret_cast<LPARAM>(&h);
  info.Reason = PROPSHEETUI_REASON_INIT;
  // Initialising without a printer handle adds no pages and gives 0, while a null info pointer
  // gives -1. Unlike the document entry, this one has no service to offer without an info block.
  EXPECT_EQ(DevicePropertySheetsBody(&info, 0), 0);
  EXPECT_EQ(DevicePropertySheetsBody(nullptr, 0), -1);
  info.Reason = PROPSHEETUI_REASON_GET_INFO_HEADER;
  PROPSHEETUI_INFO_HEADER hdr{};
  EXPECT_EQ(DevicePropertySheetsBody(&info, reinterpret_cast<LPARAM>(&hdr)), 1);
  EXPECT_EQ(hdr.IconID, 64082u);
  EXPECT_EQ(hdr.Flags, 6);
  info.Reason = 9;
  EXPECT_EQ(DevicePropertySheetsBody(&info, 0), -1);
}

// ---- device capabilities -----------------------------------------------------

class CapabilitiesTest : public SheetTest {
protected:
  DWORD Caps(WORD index, void *out = nullptr, const DEVMODEW *source = nullptr) {
    return DeviceCapabilitiesBody(printer_, kPrinter, index, out, source);
  }
  // Asks for the count first, then for the list with one marked element behind it to catch an
  // overrun. It suits only capabilities that return a list: the error answer 0xFFFFFFFF would wrap
  // n + 1 to 0 and leave no room for the marker.
  std::vector<WORD> Words(WORD index) {
    DWORD n = Caps(index);
    std::vector<WORD> out(n + 1, 0xBEEF);
    EXPECT_EQ(Caps(index, out.data()), n);
    EXPECT_EQ(out[n], 0xBEEF); // nothing written beyond the count
    out.resize(n);
    return out;
  }
  // Replaces the two option words together and takes the rest from the default record, so each
  // call sets both anew instead of adding to earlier options.
  void SetInstalled(WORD options, WORD sourceOption) {
    Bytes d = Default();
    AsDriver(d)->priv.installedOptions = options;
    AsDriver(d)->priv.sourceOption = sourceOption;
    SaveDeviceOptions(printer_, AsDriver(d));
  }
};

TEST_F(CapabilitiesTest, PapersLeaveOutPaper264) {
  // The model's lists also hold row 17 of the paper table (paper 264).
  WriteDriverFile("QXC3500C.INI", "[VERSION]\r\nVer=1\r\n[PRINTERINFO]\r\nwPPM=40\r\n"
                                  "PaperSize_inch=1,0,2,25,26,6,9,7,8,18,15,22,17\r\n"
                                  "PaperSize_mm=0,5,27,4,1,2,7,8,6,15,22,17\r\n");
  ASSERT_NE(AddPrinter(kModelA), nullptr);
  ASSERT_GT(Caps(DC_PAPERS), 0u);
  const ModelRecord *rec = GetModelRecord(kModelA);
  ASSERT_NE(rec, nullptr);
  // Makes sure the model really lists paper 264; if it did not, its absence from the answer would
  // prove nothing.
  bool listed264 = false;
  for (int i = 0; i < rec->paper.count; ++i) listed264 = listed264 || GetPaperIdOfRow(rec, i) == 264;
  ASSERT_TRUE(listed264) << "the fixture model lists paper 264";
  for (WORD finisher : {WORD(0), WORD(1)}) {
    SetInstalled(finisher, 0);
    std::vector<WORD> ids = Words(DC_PAPERS);
    ASSERT_FALSE(ids.empty());
    for (WORD id : ids) EXPECT_NE(id, 264);
    // Without a finisher every paper but 264 counts. With one, a paper also needs at least one of
    // the top three capability bits, 0xE000. Sizes and names have to give the same count as the
    // ids.
    int expected = 0;
    for (int i = 0; i < rec->paper.count; ++i)
      if (GetPaperIdOfRow(rec, i) != 264 && (!finisher || (GetPaperCapability(rec, i) & 0xE000))) ++expected;
    EXPECT_EQ(int(ids.size()), expected) << "finisher " << finisher;
    EXPECT_EQ(Caps(DC_PAPERSIZE), ids.size());
    EXPECT_EQ(Caps(DC_PAPERNAMES), ids.size());
  }
  // Sizes and names line up with the ids.
  std::vector<WORD> ids = Words(DC_PAPERS);
  std::vector<POINT> sizes(ids.size());
  Caps(DC_PAPERSIZE, sizes.data());
  // Each name takes a fixed slot of 64 characters, so name i starts at i * 64.
  std::vector<WCHAR> names(ids.size() * 64);
  Caps(DC_PAPERNAMES, names.data());
  for (size_t i = 0; i < ids.size(); ++i)
    if (ids[i] == 9) {
      // 2480 x 3507 in 1/300 inch as (v x 127 + 75) / 150.
      EXPECT_EQ(sizes[i].x, 2100);
      EXPECT_EQ(sizes[i].y, 2969);
      EXPECT_EQ(qxtest::Narrow(&names[i * 64]), "A4");
    }
}

// The user-defined papers follow the model's papers in every form.
TEST_F(CapabilitiesTest, UserPapersFollowTheModelPapers) {
  ASSERT_NE(AddPrinter(kModelA), nullptr);
  // Counted before the INI is written, so the later count shows both that the paper was added and
  // that no model paper was lost.
  DWORD before = Caps(DC_PAPERS);
  WritePrivateProfileStringW(TEXT("UserDefPaper"), TEXT("numDefine"), TEXT("1"), g_iniPath);
  WritePrivateProfileStringW(TEXT("UserDefPaper"), TEXT("PaperEntry"), TEXT("400,"), g_iniPath);
  WritePrivateProfileStringW(TEXT("UserDefPaper"), TEXT("Paper400"), TEXT("Own,1100,2200,0,0"), g_iniPath);
  WritePrivateProfileStringW(TEXT("UserDefPaper"), TEXT("UpdateNo"), TEXT("9"), g_iniPath);
  std::vector<WORD> ids = Words(DC_PAPERS);
  ASSERT_EQ(ids.size(), before + 1);
  EXPECT_EQ(ids.back(), 400);
  // One extra element in each array stays marked. The user paper comes last, so writing one entry
  // too many would hit the marker at once.
  std::vector<POINT> sizes(ids.size() + 1, POINT{-1, -1});
  EXPECT_EQ(Caps(DC_PAPERSIZE, sizes.data()), ids.size());
  EXPECT_EQ(sizes[ids.size() - 1].x, 1100);
  EXPECT_EQ(sizes[ids.size() - 1].y, 2200);
  EXPECT_EQ(sizes[ids.size()].x, -1);
  std::vector<WCHAR> names((ids.size() + 1) * 64, WCHAR('#'));
  EXPECT_EQ(Caps(DC_PAPERNAMES, names.data()), ids.size());
  EXPECT_EQ(qxtest::Narrow(&names[(ids.size() - 1) * 64]).substr(0, 4), "Own ");
  EXPECT_EQ(names[ids.size() * 64], WCHAR('#'));
}

TEST_F(CapabilitiesTest, BinsFollowTheSourceOption) {
  ASSERT_NE(AddPrinter(kModelA), nullptr);
  SetInstalled(0, 2);
  std::vector<WORD> bins = Words(DC_BINS);
  // The lambda refers to bins and not to a copy, so after the reassignment below it searches the
  // new list.
  auto has = [&](WORD id) { return std::find(bins.begin(), bins.end(), id) != bins.end(); };
  ASSERT_FALSE(bins.empty());
  EXPECT_EQ(bins[0], 7); // automatic first
  EXPECT_TRUE(has(259));
  EXPECT_TRUE(has(260));
  EXPECT_FALSE(has(261));
  EXPECT_FALSE(has(262));
  EXPECT_FALSE(has(258));
  EXPECT_EQ(Caps(DC_BINNAMES), bins.size());
  // 0x104 combines two options, 0x100 and 4. The bin 258, missing with option 2, now appears.
  SetInstalled(0, 0x104);
  bins = Words(DC_BINS);
  EXPECT_TRUE(has(258));
  EXPECT_TRUE(has(260));
}

TEST_F(CapabilitiesTest, EnumResolutions) {
  ASSERT_NE(AddPrinter(kModelA), nullptr);
  // The fixture model's default resolution is a quality slot.
  EXPECT_EQ(Caps(DC_ENUMRESOLUTIONS), 0xFFFFFFFFu);
  // The handle is closed and cleared before AddPrinter replaces it, so the first one is not lost
  // and TearDown closes only the second.
  ClosePrinter(printer_);
  printer_ = nullptr;
  WriteDriverFile("QXR2200.INI", "[VERSION]\r\nVer=1\r\n[PRINTERINFO]\r\nResidentFont=No\r\nwModelID=7\r\n"
                                 "QualityType=3,2,5,0\r\n[RESOLUTION]\r\nUDPrintQuality=600\r\n");
  ASSERT_NE(AddPrinter(kModelB, TEXT("Raster Printer")), nullptr);
  EXPECT_EQ(Caps(DC_ENUMRESOLUTIONS), 3u);
  // The count is in pairs and not in numbers: three resolutions fill 3 * 2 = 6 elements, and the
  // seventh keeps -7 if nothing is written past them.
  LONG pairs[7];
  std::fill(std::begin(pairs), std::end(pairs), -7);
  EXPECT_EQ(Caps(DC_ENUMRESOLUTIONS, pairs), 3u);
  EXPECT_EQ(std::vector<LONG>(pairs, pairs + 7), (std::vector<LONG>{300, 300, 600, 600, 1200, 1200, -7}));
  EXPECT_EQ(Caps(DC_TRUETYPE), 1u);
}

// Count queries without an output never write.
TEST_F(CapabilitiesTest, NullOutputQueries) {
  ASSERT_NE(AddPrinter(kModelA), nullptr);
  EXPECT_EQ(Caps(DC_FILEDEPENDENCIES), 0u);
  EXPECT_EQ(Caps(DC_MEDIAREADY), 1u);
  WCHAR text[16];
  std::fill(std::begin(text), std::end(text), WCHAR('x'));
  EXPECT_EQ(Caps(DC_FILEDEPENDENCIES, text), 0u);
  // Even with a count of 0 the buffer is written: it receives a terminator, so the caller reads an
  // empty list. The x filling makes that visible.
  EXPECT_EQ(text[0], 0);
  EXPECT_EQ(Caps(DC_MEDIAREADY, text), 1u);
  EXPECT_EQ(qxtest::Narrow(text), "Letter");
}

TEST_F(CapabilitiesTest, FixedAnswers) {
  ASSERT_NE(AddPrinter(kModelA), nullptr);
  // 9 sets both the finisher and the duplex bit, which the duplex and staple answers of 1 depend
  // on.
  SetInstalled(9, 0);
  struct Case {
    WORD index;
    DWORD answer;
  };
  Bytes d = Default();
  // 0xFFFFFFFF is the answer for capabilities that are not supported, including the unknown index
  // 99. DC_SIZE and DC_EXTRA add up to the record size, 220 + 3832 = 4052.
  const Case cases[] = {{DC_SIZE, 220},      {DC_EXTRA, 3832},          {DC_VERSION, 0x401},
                        {DC_DRIVER, 0x500},   {DC_DUPLEX, 1},            {DC_STAPLE, 1},
                        {DC_COPIES, 999},     {DC_TRUETYPE, 15},         {DC_COLORDEVICE, 1},
                        {DC_NUP, 0},          {DC_PRINTRATEUNIT, 1},     {DC_EMF_COMPLIANT, 1},
                        {DC_COLLATE, 1},      {DC_BINADJUST, 0xFFFFFFFF}, {DC_MANUFACTURER, 0xFFFFFFFF},
                        {DC_PRINTERMEM, 0xFFFFFFFF}, {99, 0xFFFFFFFF},
                        {DC_PRINTRATE, DWORD(GetModelRecord(kModelA)->ppm)},
                        {DC_ORIENTATION, AsDriver(d)->priv.landscapeDirectionFlag ? 90u : 270u}};
  for (const Case &c : cases) EXPECT_EQ(Caps(c.index), c.answer) << "index " << c.index;
  EXPECT_NE(Caps(DC_FIELDS) & DM_DUPLEX, 0u);
  // With no options installed, duplex and staple drop to 0 and the duplex bit leaves the field
  // mask, so an application sees the same in all three answers.
  SetInstalled(0, 0);
  EXPECT_EQ(Caps(DC_DUPLEX), 0u);
  EXPECT_EQ(Caps(DC_STAPLE), 0u);
  EXPECT_EQ(Caps(DC_FIELDS) & DM_DUPLEX, 0u);
  // No printer gives 0 here and not 0xFFFFFFFF.
  EXPECT_EQ(DeviceCapabilitiesBody(nullptr, kPrinter, DC_SIZE, nullptr, nullptr), 0u);
}

// ---- conversion and job attributes -------------------------------------------

TEST_F(SheetTest, ConvertDevMode) {
  ASSERT_NE(AddPrinter(kModelA), nullptr);
  Bytes in = Default();
  AsDriver(in)->pub.dmCopies = 5;
  lstrcpyW(AsDriver(in)->pub.dmDeviceName, TEXT("Other"));
  Bytes out = Default();
  // The stamp of the output record differs from the input's. The call still succeeds, but the 5
  // copies are not taken over.
  AsDriver(out)->priv.verDefaultFile = 4;
  LONG needed = 4052;
  // Records of different data-file versions: only the device name moves.
  EXPECT_TRUE(ConvertDevModeEntry(kPrinter, AsDevMode(in), AsDevMode(out), &needed, CDM_CONVERT));
  EXPECT_EQ(qxtest::Narrow(AsDriver(out)->pub.dmDeviceName), "Other");
  EXPECT_EQ(AsDriver(out)->pub.dmCopies, DefaultCopies());
  // Same versions: converted.
  out = Default();
  EXPECT_TRUE(ConvertDevModeEntry(kPrinter, AsDevMode(in), AsDevMode(out), &needed, CDM_CONVERT));
  EXPECT_EQ(AsDriver(out)->pub.dmCopies, 5);
  EXPECT_FALSE(ConvertDevModeEntry(kPrinter, AsDevMode(in), AsDevMode(out), nullptr, CDM_DRIVER_DEFAULT));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  // The driver default is built here.
  Bytes def(4052, 0);
  needed = 4052;
  EXPECT_TRUE(ConvertDevModeEntry(kPrinter, nullptr, AsDevMode(def), &needed, CDM_DRIVER_DEFAULT));
  EXPECT_EQ(needed, 4052);
  Bytes expected = Default();
  // The whole record has to match, so a default built here may not differ in a single byte from
  // the one the other entries build, unused bytes included.
  EXPECT_EQ(std::memcmp(def.data(), expected.data(), 4052), 0);
  // A buffer that is too small fails the call, but needed is set to the full size so that the
  // caller can try again. It is therefore 4052 at the last call, which can fail only because of
  // its mode.
  needed = 100;
  EXPECT_FALSE(ConvertDevModeEntry(kPrinter, nullptr, AsDevMode(def), &needed, CDM_DRIVER_DEFAULT));
  EXPECT_EQ(needed, 4052);
  EXPECT_FALSE(ConvertDevModeEntry(kPrinter, AsDevMode(in), AsDevMode(out), &needed, 0x40));
}

TEST_F(SheetTest, JobAttributes) {
  ASSERT_NE(AddPrinter(kModelA), nullptr);
  Bytes in = Default();
  AsDriver(in)->pub.dmCopies = 4;
  ATTRIBUTE_INFO_3 a;
  // The filling shows which fields the call writes: one left out reads 0xCCCCCCCC instead of 0.
  std::memset(&a, 0xCC, sizeof a);
  EXPECT_TRUE(QueryJobAttributesBody(printer_, AsDevMode(in), 3, reinterpret_cast<LPBYTE>(&a)));
  Bytes d = Default();
  EXPECT_EQ(a.dwJobNumberOfPagesPerSide, DWORD(AsDriver(d)->priv.pagesPerSheet));
  EXPECT_EQ(a.dwDrvNumberOfPagesPerSide, DWORD(AsDriver(d)->priv.pagesPerSheet));
  EXPECT_EQ(a.dwNupBorderFlags, 0u);
  EXPECT_EQ(a.dwJobPageOrderFlags, 0u);
  EXPECT_EQ(a.dwDrvPageOrderFlags, 0u);
  EXPECT_EQ(a.dwJobNumberOfCopies, 4u);
  // The driver's limit agrees with the 999 that DC_COPIES answers, while the job's 4 comes from
  // the caller's record.
  EXPECT_EQ(a.dwDrvNumberOfCopies, 999u);
  EXPECT_EQ(a.dwColorOptimization, 0u);
  EXPECT_EQ(a.dmPrintQuality, AsDriver(d)->pub.dmPrintQuality);
  EXPECT_EQ(a.dmYResolution, AsDriver(d)->pub.dmYResolution);
  // Level 1 writes its seven fields only.
  std::memset(&a, 0xCC, sizeof a);
  EXPECT_TRUE(QueryJobAttributesBody(printer_, AsDevMode(in), 1, reinterpret_cast<LPBYTE>(&a)));
  EXPECT_EQ(a.dwJobNumberOfCopies, 4u);
  // This is the first field beyond level 1. A caller may pass just the level 1 structure, so
  // writing here would run past its buffer.
  EXPECT_EQ(a.dwColorOptimization, 0xCCCCCCCCu);
  for (DWORD level : {0u, 4u}) EXPECT_FALSE(QueryJobAttributesBody(printer_, AsDevMode(in), level, reinterpret_cast<LPBYTE>(&a)));
  EXPECT_FALSE(QueryJobAttributesBody(printer_, nullptr, 1, reinterpret_cast<LPBYTE>(&a)));
  EXPECT_FALSE(QueryJobAttributesBody(nullptr, AsDevMode(in), 1, reinterpret_cast<LPBYTE>(&a)));
}

// ---- through the platform -------------------------------------------------------

// The built library answers DocumentPropertiesW and DeviceCapabilitiesW for a
// printer of the family.
TEST_F(SheetTest, PlatformReachesTheLibrary) {
  InstallFile(QX_QXPT_UI_FILE, "QXPT_UI.DLL");
  ASSERT_NE(AddPrinter(kModelA), nullptr);
  EXPECT_EQ(DocumentPropertiesW(nullptr, printer_, nullptr, nullptr, nullptr, 0), 4052);
  Bytes in = Default();
  AsDriver(in)->pub.dmCopies = 6;
  Bytes out(4052);
  // Registered before the call because the prompt runs inside it.
  platui::OnDialog([&](HWND sheet) { platui::Press(sheet, IDCANCEL); });
  // DocumentPropertiesW takes the output record before the input, the reverse of Header above.
  // Cancelling returns IDCANCEL but still hands back the caller's 6 copies.
  EXPECT_EQ(DocumentPropertiesW(nullptr, printer_, nullptr, AsDevMode(out), AsDevMode(in),
                                DM_IN_BUFFER | DM_OUT_BUFFER | DM_PROMPT),
            IDCANCEL);
  EXPECT_EQ(AsDriver(out)->pub.dmCopies, 6);
  EXPECT_EQ(DocumentPropertiesW(nullptr, printer_, nullptr, AsDevMode(out), AsDevMode(in),
                                DM_IN_BUFFER | DM_OUT_BUFFER),
            IDOK);
  EXPECT_EQ(AsDriver(out)->pub.dmCopies, 6);

  INT papers = DeviceCapabilitiesW(kPrinter, nullptr, DC_PAPERS, nullptr, nullptr);
  EXPECT_GT(papers, 0);
  // A failed query gives a negative number, which as a size would become huge, so it is turned
  // into an empty list.
  std::vector<WORD> ids(size_t(papers > 0 ? papers : 0));
  EXPECT_EQ(DeviceCapabilitiesW(kPrinter, nullptr, DC_PAPERS, reinterpret_cast<LPWSTR>(ids.data()), nullptr), papers);
  EXPECT_EQ(DeviceCapabilitiesW(kPrinter, nullptr, DC_MEDIAREADY, nullptr, nullptr), 1);
  EXPECT_EQ(DeviceCapabilitiesW(kPrinter, nullptr, DC_FILEDEPENDENCIES, nullptr, nullptr), 0);
  EXPECT_EQ(DeviceCapabilitiesW(kPrinter, nullptr, DC_SIZE, nullptr, nullptr), 220);
  // An unknown printer gives -1 through the platform, whereas calling the entry directly without a
  // handle gives 0.
  EXPECT_EQ(DeviceCapabilitiesW(TEXT("No Such Printer"), nullptr, DC_SIZE, nullptr, nullptr), -1);
}

} // namespace

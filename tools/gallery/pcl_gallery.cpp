// The PCL driver's windows: the document and device property sheets of an
// installed printer, page by page, and every dialog of the English dialog
// module opened as the pages and the print-time code open it.
#include "color_dialogs.h"
#include "constraints.h"
#include "custom_size_dialog.h"
#include "device_options_page.h"
#include "font_dialog.h"
#include "lang_modules.h"
#include "long_paper_dialog.h"
#include "overlay_dialogs.h"
#include "page_layout_dialog.h"
#include "paper_feed_dialog.h"
#include "print_time.h"
#include "setting_selector.h"
#include "setup_page.h"
#include "shot.h"
#include "test_printer.h"
#include "sub_dialogs.h"
#include "ui_fixture.h"
#include "user_paper_edits.h"
#include "valcode_dialogs.h"
#include "watermark_dialogs.h"
#include "winddiui.h"

namespace {

using namespace qxpt;

constexpr char kGroup[] = "PCL driver";
constexpr WCHAR kPrinter[] = TEXT("Varnoth QX-C3500 PCL");

// Googletest builds a new fixture object for each test, so the files, port and printer are set up
// again for every TEST_F below.
class PclGallery : public gallery::Gallery<qxtest::UiTest> {
protected:
  void SetUp() override {
    Gallery::SetUp();
    PlatSetUserLocale(0x0409);
    InstallFile(QX_QXPT_UI_FILE, "QXPT_UI.DLL");
    InstallFile(QX_FONTDATA_FILE, "QXPT_F00.DLL");
    sheet_ = MakeEnglishSheet();
    // The printer as the package installs it (the font module is the
    // driver's data file), with the support page the PostScript model of
    // the fixture has: its address and library in the capability file.
    InstallData("QXPT.CAP");
    InstallFile(QX_QXASKRES_FILE, "QXASKRES.DLL");
    // Both keys go into section QXC3500 of the capability file at its installed path, which is why
    // InstallData runs first. AskQelRES gives the library by bare file name, the one installed
    // just above.
    WritePrivateProfileStringW(TEXT("QXC3500"), TEXT("AskQelURL"), TEXT("http://printers.varnoth.example/support"),
                               TEXT("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXPT.CAP"));
    WritePrivateProfileStringW(TEXT("QXC3500"), TEXT("AskQelRES"), TEXT("QXASKRES.DLL"),
                               TEXT("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXPT.CAP"));
    qxtest::BecomeAdministrator();
    // A failed ASSERT here or below ends SetUp, and googletest then skips the test body, so no
    // test runs without its printer.
    ASSERT_TRUE(PlatAddFilePort(TEXT("FILE1:"), TEXT("C:\\out\\file1.prn")));
    qxtest::TestPrinter t;
    t.printerName = kPrinter;
    t.driverName = qxtest::kModelA;
    t.dataFile = TEXT("QXPT_F00.DLL");
    t.dependentFiles = TEXT("QXPT.CAP");
    printer_ = qxtest::AddTestPrinter(root(), t);
    ASSERT_NE(printer_, nullptr);
    // The sheet was made before the printer existed, so it gets the handle only now. The dialogs
    // reach the printer through this same sheet object.
    sheet_->printer = printer_;
  }
  // One of the driver's sheets through its entry in the installed library.
  void ShootSheet(const char *entry, LPARAM header, const std::string &stem, const std::string &title) {
    HMODULE ui = LoadLibraryW(TEXT("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QXPT_UI.DLL"));
    ASSERT_NE(ui, nullptr);
    // The cast passes through void * because compilers warn about a direct cast between unrelated
    // function pointer types.
    auto body = reinterpret_cast<PFNPROPSHEETUI>(reinterpret_cast<void *>(GetProcAddress(ui, entry)));
    ASSERT_NE(body, nullptr) << entry;
    // The step has to be queued before the sheet opens, since CommonPropertySheetUIW returns only
    // once the sheet is closed. For the same reason the lambda may capture the locals by
    // reference. Its Cancel is what lets the call return.
    platui::OnDialog([&](HWND sheet) {
      gallery::ShootPages(sheet, kGroup, stem, title);
      platui::Press(sheet, IDCANCEL);
    });
    DWORD answer = 0;
    CommonPropertySheetUIW(nullptr, body, header, &answer);
    // A step still pending means that no window came up to consume it. Without this check a sheet
    // that failed to open would pass the test with no picture taken.
    EXPECT_EQ(platui::PendingSteps(), 0u) << entry << " showed no sheet";
    // Unloaded only after the sheet has closed, because body and the code behind the pages live in
    // this library.
    FreeLibrary(ui);
  }
  // Set in SetUp and handed to the dialog procedures as their init parameter, either directly or
  // inside a FreeSizeRequest.
  SheetState *sheet_ = nullptr;
};

TEST_F(PclGallery, DocumentSheet) {
  std::vector<BYTE> out(8192);
  DOCUMENTPROPERTYHEADER h{};
  h.cbSize = sizeof h;
  h.hPrinter = printer_;
  // The header field is a non-const LPWSTR, hence the cast. kPrinter is a constant, so nothing may
  // write through this pointer.
  h.pszPrinterName = const_cast<LPWSTR>(kPrinter);
  h.pdmOut = reinterpret_cast<DEVMODEW *>(out.data());
  h.cbOut = DWORD(out.size());
  // DM_PROMPT asks for the user interface and DM_COPY for the result in pdmOut, whose room is
  // given by cbOut. DM_MODIFY is absent, so pdmIn can stay null.
  h.fMode = DM_COPY | DM_PROMPT;
  ShootSheet("DrvDocumentPropertySheets", reinterpret_cast<LPARAM>(&h), "pcl_document", "Printing Preferences: ");
}

TEST_F(PclGallery, DeviceSheet) {
  DEVICEPROPERTYHEADER h{};
  h.cbSize = sizeof h;
  h.hPrinter = printer_;
  h.pszPrinterName = const_cast<LPWSTR>(kPrinter);
  // The header may live on the stack because ShootSheet does not return before the sheet is
  // closed.
  ShootSheet("DrvDevicePropertySheets", reinterpret_cast<LPARAM>(&h), "pcl_device", "Printer Properties: ");
}

// The dialogs, each given the sheet of the printer at its defaults.
struct DialogShot {
  UINT templateId;
  DLGPROC proc;
  const char *title;
  // Appended to the picture's stem after the template number. Two rows with the same template and
  // no variant would write the same PNG file, the later one replacing the earlier.
  const char *variant = "";  // told apart from another procedure of the template
};
// Every procedure listed here receives a SheetState pointer as its init parameter, so one that
// expects something else needs a test of its own. Rows 1100 and 1101 share JobPinDlgProc but
// differ in template, giving pcl_dialog_1100 and pcl_dialog_1101 without a variant.
const DialogShot kDialogs[] = {
    {kPaperFeedTemplate, PaperFeedDlgProc, "Paper Feed"},
    {kPageLayoutTemplate, PageLayoutDlgProc, "Page Layout"},
    {kCustomTilingTemplate, CustomTilingDlgProc, "Custom Tiling"},
    {kCustomNupTemplate, DialogDm_POSCustom, "Custom Page Layout"},
    {kLongPaperTemplate, LongPaperDlgProc, "Long Paper"},
    {kUserPaperTemplate, DialogDm_UdefPaper, "User-Defined Paper"},
    {kLongPaperEditTemplate, LongPaperEditDlgProc, "Long Paper List"},
    {kAboutTemplate, AboutDlgProc, "About"},
    {kSettingSetNameTemplate, SettingSetNameDlgProc, "Save Settings"},
    {2200, ConflictDlgProc, "Conflicting Settings"},
    {kGrayScaleTemplate, GrayScaleDlgProc, "Grey Scale"},
    {kOfficeTemplate, OfficeDlgProc, "Office Colour", "_office"},
    {kColorMatchingTemplate, ColorMatchingDlgProc, "Colour Matching"},
    {kOfficeColorTemplate, OfficeColorDlgProc, "Office Colour Details"},
    {1100, JobPinDlgProc, "Job PIN"},
    {kWatermarkListTemplate, WatermarkDlg, "Watermark"},
    {kWatermarkEditTemplate, WatermarkEditDlgProc, "Edit Watermark"},
    {kOverlayTemplate, OverlayDlgProc, "Overlay"},
    {kOverlayDefineTemplate, OverlayDefineDlgProc, "Define Overlays"},
    {kAdvancedTemplate, AdvancedDlgProc, "Advanced"},
    {kAdvancedAltTemplate, AdvancedAltDlgProc, "Advanced (job compression)"},
    {kJobInfoTextTemplate, JobInfoTextDlgProc, "Job Information"},
    {kValCodeTemplate, ValCodeDlgProc, "Value Code"},
    {kValCodeLiteTemplate, ValCodeLiteDlgProc, "Value Code (simple)"},
    {kValCodeAccessTemplate, ValCodeAccessDlgProc, "Value Code Access"},
    {kUserPasswordTemplate, UserPasswordDlgProc, "User Password"},
    {kFontDialogTemplate, FontDlgProc, "Fonts"},
    {kFinishingNoticeTemplate, FinishingNoticeDlgProc, "Finishing Notice"},
    {kFinisherNoticeTemplate, FinisherNoticeDlgProc, "Finisher Notice"},
    {kSpoolResourceTemplate, SpoolResourceDlgProc, "Spool Resources"},
    {kDeviceValCodeTemplate, DeviceValCodeDlgProc, "Value Code (device)"},
    {1101, JobPinDlgProc, "Job Name at Print Time"},
    {3600, PrintConfirmDlgProc, "Confirm Value Code at Print Time"},
    {3700, PrintCodeDlgProc, "Enter Value Code at Print Time"},
};

TEST_F(PclGallery, Dialogs) {
  for (const DialogShot &d : kDialogs) {
    // Queued first, because the dialog is modal: the step must be waiting when it opens, to take
    // the picture and press Cancel.
    gallery::ShootNextDialog(kGroup, "pcl_dialog_" + std::to_string(d.templateId) + d.variant, d.title);
    LangDialogBox(GetModuleHandleW(nullptr), englishDialogs_, d.templateId, nullptr, d.proc,
                  reinterpret_cast<LPARAM>(sheet_));
  }
}

TEST_F(PclGallery, CustomSizeDialogs) {
  const struct {
    INT templateId;
    const char *title;
  } sizes[] = {{kCustomSizeTemplate, "Custom Paper Size"}, {kCustomSizeEnvelopeTemplate, "Custom Envelope Size"}};
  for (const auto &s : sizes) {
    // DialogDm_FreeSize takes this request, with the sheet as its last member, rather than the
    // sheet itself, which keeps these two templates out of kDialogs. It is built anew for each
    // template, so both dialogs start from the same values.
    FreeSizeRequest request{2100, 2970, 0, 0, sheet_};
    gallery::ShootNextDialog(kGroup, "pcl_dialog_" + std::to_string(s.templateId), s.title);
    LangDialogBox(GetModuleHandleW(nullptr), englishDialogs_, UINT(s.templateId), nullptr, DialogDm_FreeSize,
                  reinterpret_cast<LPARAM>(&request));
  }
}

} // namespace

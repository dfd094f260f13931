// The PostScript user-interface plug-in's windows, as the platform's
// PostScript driver shows them for the fixture's PostScript printer: the
// document and device sheets page by page, and the dialogs the pages open.
#include <fstream>
#include <iterator>
#include <vector>
#include "ps_printer.h"
#include "shot.h"
#include "winddiui.h"

namespace {

constexpr char kGroup[] = "PostScript plug-in";

// A button of a window that opens a dialog: the dialog is shot, `inside`
// (when given) runs in it, and it is cancelled.
struct Opener {
  INT button;
  std::string stem, title;
  std::function<void(HWND)> inside;
};

void Open(HWND window, const Opener &o) {
  HWND button = GetDlgItem(window, o.button);
  if (!button || !IsWindowVisible(button) || !IsWindowEnabled(button)) {
    ADD_FAILURE() << "button " << o.button << " for \"" << o.title << "\" cannot be pressed";
    return;
  }
  const size_t before = platui::PendingSteps();
  platui::OnDialog([o](HWND dialog) {
    gallery::Shoot(dialog, kGroup, o.stem, o.title);
    if (o.inside) o.inside(dialog);
    platui::Press(dialog, IDCANCEL);
  });
  platui::Click(button);
  EXPECT_EQ(platui::PendingSteps(), before) << "button " << o.button << " opened no dialog for \"" << o.title << "\"";
}

// The page of the sheet that holds the control, selected.
HWND PageWith(HWND sheet, INT control) {
  HWND tabs = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0));
  for (INT i = 0, n = INT(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0)); i < n; ++i) {
    platui::SelectTab(sheet, i);
    HWND page = PropSheet_GetCurrentPageHwnd(sheet);
    if (page && GetDlgItem(page, control)) return page;
  }
  ADD_FAILURE() << "no page holds control " << control;
  return nullptr;
}

// The printer with its hard disk installed (Secure Print and the stored
// jobs need it), opened by its administrator, who may change its data (the
// overlay definitions).
class PsGallery : public gallery::Gallery<pstest::PsHostTest> {
protected:
  void SetUp() override {
    Gallery::SetUp();
    const std::filesystem::path ppd = dir / "QXPS3500.PPD";
    std::string text;
    {
      std::ifstream in(ppd, std::ios::binary);
      text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string from = "*DefaultQEHDD: False", to = "*DefaultQEHDD: True";
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos);
    std::ofstream(ppd, std::ios::binary) << text.replace(at, from.size(), to);
    AddPrinter();
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(pstest::kPrinter), &printer_, &all));
  }
  void TearDown() override {
    if (printer_) ClosePrinter(printer_);
    Gallery::TearDown();
  }
  // The document sheet: body runs in it, which Cancel then closes.
  void RunDocumentSheet(const std::function<void(HWND)> &body) {
    LPWSTR name = const_cast<LPWSTR>(pstest::kPrinter);
    const LONG size = DocumentPropertiesW(nullptr, printer_, name, nullptr, nullptr, 0);
    ASSERT_GT(size, 0);
    std::vector<BYTE> out(static_cast<size_t>(size));
    platui::OnDialog([&](HWND sheet) {
      body(sheet);
      platui::Press(sheet, IDCANCEL);
    });
    DocumentPropertiesW(nullptr, printer_, name, reinterpret_cast<DEVMODEW *>(out.data()), nullptr,
                        DM_PROMPT | DM_OUT_BUFFER);
  }
  HANDLE printer_ = nullptr;
};

TEST_F(PsGallery, DocumentSheet) {
  RunDocumentSheet([](HWND sheet) { gallery::ShootPages(sheet, kGroup, "ps_document", "Printing Preferences: "); });
}

TEST_F(PsGallery, DeviceSheet) {
  platui::OnDialog([](HWND sheet) {
    gallery::ShootPages(sheet, kGroup, "ps_device", "Printer Properties: ");
    platui::Press(sheet, IDCANCEL);
  });
  auto sheets = reinterpret_cast<PFNPROPSHEETUI>(reinterpret_cast<void *>(GetProcAddress(host, "DrvDevicePropertySheets")));
  ASSERT_NE(sheets, nullptr);
  DEVICEPROPERTYHEADER dph{sizeof dph, 0, printer_, const_cast<LPWSTR>(pstest::kPrinter)};
  DWORD result = 0;
  CommonPropertySheetUIW(nullptr, sheets, LPARAM(&dph), &result);
}

TEST_F(PsGallery, JobOptionsDialogs) {
  RunDocumentSheet([](HWND sheet) {
    HWND page = PageWith(sheet, 1535);
    if (!page) return;
    Open(page, {1535, "ps_watermark", "Watermark", [](HWND list) {
                  Open(list, {1403, "ps_watermark_editor", "Watermark Editor", [](HWND editor) {
                                Open(editor, {1418, "ps_watermark_font", "Watermark Font", nullptr});
                              }});
                }});
    Open(page, {1536, "ps_overlay", "Overlay",
                [](HWND overlay) { Open(overlay, {1059, "ps_define_overlays", "Define Overlays", nullptr}); }});
    Open(page, {1537, "ps_advanced", "Advanced", nullptr});
    Open(page, {1559, "ps_about", "About", nullptr});
    // Secure Print asks for the job's name and PIN.
    Open(page, {1509, "ps_job_pin", "JOB PIN", nullptr});
  });
}

TEST_F(PsGallery, ColorDialogs) {
  RunDocumentSheet([](HWND sheet) {
    HWND page = PageWith(sheet, 1610);
    if (!page) return;
    Open(page, {1215, "ps_color_others", "Color: Others", nullptr});
    // Each details button belongs to its colour mode.
    platui::ClickId(page, 1606);
    Open(page, {1610, "ps_office_color", "Office Color Details", nullptr});
    platui::ClickId(page, 1607);
    Open(page, {1616, "ps_graphics_pro", "Graphics Pro Details", nullptr});
  });
}

} // namespace

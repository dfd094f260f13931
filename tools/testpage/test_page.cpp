#include "test_page.h"

#include <vector>

namespace qxtestpage {

const char16_t kDefaultPrinter[] = u"Varnoth QX-C3500 PCL";

namespace {

unsigned Failed(const char *call, std::string &log) {
  unsigned error = GetLastError();
  log += std::string(call) + " failed (error " + std::to_string(error) + ")\n";
  return error ? error : ERROR_CAN_NOT_COMPLETE;
}

// The printer's DEVMODE as the driver gives it to an application.
std::vector<BYTE> PrinterDevMode(const std::u16string &printer) {
  HANDLE h = nullptr;
  std::u16string name = printer;
  if (!OpenPrinterW(name.data(), &h, nullptr)) return {};
  std::vector<BYTE> dm;
  LONG size = DocumentPropertiesW(nullptr, h, name.data(), nullptr, nullptr, 0);
  if (size > 0) {
    dm.resize(size_t(size));
    if (DocumentPropertiesW(nullptr, h, name.data(), reinterpret_cast<DEVMODEW *>(dm.data()), nullptr,
                            DM_OUT_BUFFER) != IDOK)
      dm.clear();
  }
  ClosePrinter(h);
  return dm;
}

} // namespace

bool PrepareDriverDataFolder() {
  WCHAR folder[MAX_PATH + 8] = {};
  if (SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, folder) != S_OK) return false;
  lstrcatW(folder, u"\\QXPT");
  return CreateDirectoryW(folder, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

HDC CreatePrinterDC(const std::u16string &printer, std::string &log, const DevModeEdit &edit) {
  std::vector<BYTE> dm = PrinterDevMode(printer);
  if (dm.empty()) {
    Failed("DocumentPropertiesW", log);
    return nullptr;
  }
  if (edit) edit(dm);
  HDC dc = CreateDCW(u"WINSPOOL", printer.c_str(), nullptr, reinterpret_cast<DEVMODEW *>(dm.data()));
  if (!dc) Failed("CreateDCW", log);
  return dc;
}

unsigned PrintTestPage(const std::u16string &printer, int pages, std::string &log) {
  HDC dc = CreatePrinterDC(printer, log);
  if (!dc) return GetLastError() ? GetLastError() : ERROR_CAN_NOT_COMPLETE;
  unsigned result = 0;
  DOCINFOW doc{sizeof(DOCINFOW), u"Test page", nullptr, nullptr, 0};
  if (StartDocW(dc, &doc) <= 0) {
    result = Failed("StartDocW", log);
  } else {
    // The page is blank until the drawing and text of the vector renderer
    // are in place.
    for (int page = 0; page < pages && !result; ++page) {
      if (StartPage(dc) <= 0) result = Failed("StartPage", log);
      else if (EndPage(dc) <= 0) result = Failed("EndPage", log);
    }
    if (result) AbortDoc(dc);
    else if (EndDoc(dc) <= 0) result = Failed("EndDoc", log);
  }
  DeleteDC(dc);
  return result;
}

} // namespace qxtestpage

// Installation steps over the platform's machine root.
#include "install.h"
#include "platform_control.h"
#include "winapi.h"
#include <algorithm>
#include <dlfcn.h>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace qxinstall {
namespace {

// Encodes each UTF-16 unit by its size: below 0x80 as one byte, below 0x800 as two, the rest as
// three. U+00E9, for example, gives 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9.
std::string Utf8(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) {
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}


std::u16string Wide(std::string_view s) { return std::u16string(s.begin(), s.end()); } // ASCII names

std::string Upper(std::string s) {
  // The lambda takes an unsigned char because toupper is undefined for negative values, which a
  // plain char above 0x7F may have.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  return s;
}

// The state of one installation. The file steps go through Place, which fills driverFolderFiles;
// the driver steps turn that list into dependent files, so they must run after Files and
// DataFiles. Fail counts towards the result that Install returns, while a skip is reported with
// Line and leaves the count alone.
struct Run {
  const Options &opt;
  std::string &out;
  int failures = 0;
  std::vector<std::u16string> driverFolderFiles; // names placed in the driver folder

  void Line(const std::string &s) { out += s + "\n"; }
  void Fail(const std::string &s) {
    Line("error: " + s);
    ++failures;
  }

  // Placed as the system's installers do: writable by administrators and
  // the system only, whatever the build's modes or the umask.
  bool Place(const fs::path &src, const std::u16string &windowsPath) {
    // Only the answer matters here: the host path itself is not used, but a name that has no place
    // in the root gets its own error line before a copy is tried.
    char host[4096];
    if (!PlatHostPath(windowsPath.c_str(), host, sizeof host)) {
      Fail("no place in the root for " + Utf8(windowsPath));
      return false;
    }
    if (!PlatPlaceSystemFile(src.c_str(), windowsPath.c_str())) {
      Fail("cannot copy " + src.string() + " to " + Utf8(windowsPath) + " (" + ErrorText(GetLastError()) + ")");
      return false;
    }
    Line("placed " + Utf8(windowsPath) + " (" + src.string() + ")");
    std::u16string folder(kDriverFolder);
    // kDriverFolder ends in a backslash, so the rest is the bare file name, such as QXPT_UM.DLL.
    // Files placed elsewhere, like those under C:\QXSetup, are not recorded, nor is a file whose
    // copy failed.
    if (windowsPath.size() > folder.size() && windowsPath.compare(0, folder.size(), folder) == 0)
      driverFolderFiles.push_back(windowsPath.substr(folder.size()));
    return true;
  }

  void Files() {
    for (const FileRow &row : kFiles) {
      // A library row "QXPT_UM" is read from lib/QXPT_UM.so, a program row "setup" from bin/setup;
      // the Windows name comes from the row alone.
      fs::path src = row.from == From::Library ? fs::path(opt.build) / "lib" / (std::string(row.built) + ".so")
                                               : fs::path(opt.build) / "bin" / row.built;
      if (!fs::is_regular_file(src)) {
        Line("skip " + Utf8(row.windowsPath) + ": " + row.built + " is not built (" + src.string() + ")");
        continue;
      }
      Place(src, row.windowsPath);
    }
  }

  void DataFiles() {
    fs::path data = fs::path(opt.source) / "data";
    std::error_code ec;
    std::vector<fs::path> files;
    for (auto &e : fs::directory_iterator(data, ec))
      if (e.is_regular_file()) files.push_back(e.path());
    if (ec) {
      Line("skip data files: " + data.string() + " cannot be read");
      return;
    }
    // Directory order is unspecified; sorting keeps the report and the order of the dependent
    // files the same from run to run.
    std::sort(files.begin(), files.end());
    for (auto &f : files) {
      std::string ext = Upper(f.extension().string());
      // The table holds upper-case extensions, so "x.ini" matches ".INI". The placed file keeps
      // its own spelling.
      if (std::find(kDataExtensions.begin(), kDataExtensions.end(), ext) == kDataExtensions.end()) continue;
      Place(f, kDriverFolder + Wide(f.filename().string()));
    }
  }

  // The installation medium beside SETUP.EXE: setup.ini, licence texts and
  // documents from data/setup, the pictures made at build time.
  void Medium() {
    // Each source folder is judged by itself: if one is missing or empty, a skip line is written
    // and the other is still copied.
    for (const fs::path &from : {fs::path(opt.source) / "data" / "setup", fs::path(opt.build) / "setupmedia"}) {
      std::error_code ec;
      std::vector<fs::path> files;
      // Stepping with increment(ec) puts a read error into ec instead of throwing. An error
      // part-way ends the walk, and the check below then skips the whole folder rather than
      // placing half of it.
      for (auto it = fs::recursive_directory_iterator(from, ec); !ec && it != fs::recursive_directory_iterator();
           it.increment(ec))
        if (it->is_regular_file()) files.push_back(it->path());
      if (ec || files.empty()) {
        Line("skip installation medium files: " + from.string() + " cannot be read");
        continue;
      }
      std::sort(files.begin(), files.end());
      for (const fs::path &f : files) {
        // The path below the source folder is kept, so docs/a.txt becomes C:\QXSetup\docs\a.txt.
        std::u16string rel = Wide(fs::relative(f, from).generic_string());
        std::replace(rel.begin(), rel.end(), u'/', u'\\');
        Place(f, u"C:\\QXSetup\\" + rel);
      }
    }
  }

  // qxzlib.dll is the system's own zlib: its z_stream is the layout of the
  // system's <zlib.h>, which the language monitor is built against.
  void Zlib() {
    // The loader finds the library by its usual search. dladdr on one of its symbols then tells
    // which file was loaded, and canonical follows links to the real file; if that fails, the
    // loader's own name is used.
    void *z = dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
    Dl_info info{};
    void *sym = z ? dlsym(z, "zlibVersion") : nullptr;
    if (!sym || !dladdr(sym, &info) || !info.dli_fname) {
      Line("skip C:\\Windows\\System32\\qxzlib.dll: the system's libz.so.1 was not found");
    } else {
      std::error_code ec;
      fs::path real = fs::canonical(info.dli_fname, ec);
      Place(ec ? fs::path(info.dli_fname) : real, u"C:\\Windows\\System32\\qxzlib.dll");
    }
    // Closed only now because info.dli_fname is the loader's string and may go away with the
    // library.
    if (z) dlclose(z);
  }

  // Asks the root and not this run's list, so a file left by an earlier run counts as installed
  // too.
  bool Installed(const std::u16string &windowsPath) { return GetFileAttributesW(windowsPath.c_str()) != INVALID_FILE_ATTRIBUTES; }

  // The result decides whether the drivers name the monitor: on false they are registered with a
  // null monitor name.
  bool Monitor() {
    std::u16string dll = std::u16string(u"C:\\Windows\\System32\\") + kMonitorFile;
    if (!Installed(dll)) {
      Line("skip monitor " + Utf8(kMonitorName) + ": " + Utf8(kMonitorFile) + " is not installed");
      return false;
    }
    if (!PlatAddMonitor(kMonitorName, kMonitorFile)) {
      Fail("cannot register monitor " + Utf8(kMonitorName));
      return false;
    }
    Line("monitor " + Utf8(kMonitorName) + " (" + Utf8(kMonitorFile) + ")");
    return true;
  }

  // Adds the printer of a model on its own file port (or updates it).
  void AddPrinter(const std::u16string &model, int index) {
    std::string line;
    // The model serves as both printer name and driver name, and index 3 gives the port QXFILE3:.
    bool ok = AddFilePrinter(model, model, u"QXFILE" + Wide(std::to_string(index)) + u":", line);
    // AddFilePrinter ends its line with a newline on every path, and Line or Fail adds another.
    line.pop_back();
    if (ok) Line(line);
    else Fail(line);
  }

  // PostScript printers: the host's modules, the plug-in INI as the file
  // that names the plug-ins, the PPD as data file, everything else in the
  // driver folder as dependent files.
  void PsPrinters(bool monitor, int index) {
    // index is the last port number used by DriversAndPrinters. After four models there, the first
    // printer here gets QXFILE5:. A model that is skipped or fails to register takes no number.
    const std::u16string folder(kDriverFolder);
    for (const char16_t *required : {u"PSHOSTUI.DLL", u"PSHOSTGR.DLL"}) {
      if (!Installed(folder + required)) {
        Line("skip PostScript printers: " + Utf8(required) + " is not installed");
        return;
      }
    }
    for (const PsModel &m : kPsModels) {
      if (!Installed(folder + m.pluginIni) || !Installed(folder + m.ppd)) {
        Line("skip " + Utf8(m.name) + ": its INI or PPD is not installed");
        continue;
      }
      std::u16string deps;
      // Leaves out the two host modules and this model's PPD, which have fields of their own, and
      // the .INI files of other plug-ins, so that just this model's INI names the plug-ins. The
      // length test keeps substr from starting before the name.
      for (auto &f : driverFolderFiles)
        if (f != u"PSHOSTUI.DLL" && f != u"PSHOSTGR.DLL" && f != m.ppd && f.size() > 4 &&
            (f.substr(f.size() - 4) != u".INI" || f == m.pluginIni))
          deps += f + u'\0';
      // The second null ends the multi-string: two names are stored as A, null, B, null, null.
      deps += u'\0';
      // Local copies, because the structure wants writable strings; they must live until
      // AddPrinterDriverW returns.
      std::u16string model = m.name, ppd = m.ppd;
      DRIVER_INFO_3W d{};
      d.cVersion = 3;
      d.pName = model.data();
      d.pDriverPath = const_cast<LPWSTR>(u"PSHOSTGR.DLL");
      d.pDataFile = ppd.data();
      d.pConfigFile = const_cast<LPWSTR>(u"PSHOSTUI.DLL");
      d.pDependentFiles = deps.data();
      d.pMonitorName = monitor ? const_cast<LPWSTR>(kMonitorName) : nullptr;
      d.pDefaultDataType = const_cast<LPWSTR>(u"RAW");
      if (!AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&d))) {
        Fail("cannot register driver " + Utf8(model) + " (error " + std::to_string(GetLastError()) + ")");
        continue;
      }
      Line("driver " + Utf8(model));
      AddPrinter(model, ++index);
    }
  }

  int DriversAndPrinters(bool monitor) {
    const std::u16string folder(kDriverFolder);
    for (const char16_t *required : {u"QXPT_UM.DLL", u"QXPT_UI.DLL", u"QXPT_F00.DLL", u"QXPT.DAT"}) {
      if (!Installed(folder + required)) {
        Line("skip drivers and printers: " + Utf8(required) + " is not installed");
        // Zero lets the PostScript printers start at QXFILE1:.
        return 0;
      }
    }
    // Dependent files: everything placed in the driver folder but the three
    // main files, as a multi-string.
    std::u16string deps;
    for (auto &f : driverFolderFiles)
      if (f != u"QXPT_UM.DLL" && f != u"QXPT_UI.DLL" && f != u"QXPT_F00.DLL") deps += f + u'\0';
    deps += u'\0';
    std::u16string help = Installed(folder + u"QXPT.CHM") ? u"QXPT.CHM" : u"";
    auto models = InstalledModels();
    if (models.empty()) Line("skip printers: QXPT.DAT names no model");
    int index = 0;
    for (auto &model : models) {
      // Counted before registration, so a model that fails still uses up its number and the later
      // models keep the ports of their place in QXPT.DAT.
      ++index;
      DRIVER_INFO_3W d{};
      d.cVersion = 3;
      d.pName = model.data();
      d.pDriverPath = const_cast<LPWSTR>(u"QXPT_UM.DLL");
      d.pDataFile = const_cast<LPWSTR>(u"QXPT_F00.DLL");
      d.pConfigFile = const_cast<LPWSTR>(u"QXPT_UI.DLL");
      d.pHelpFile = help.empty() ? nullptr : help.data();
      d.pDependentFiles = deps.data();
      d.pMonitorName = monitor ? const_cast<LPWSTR>(kMonitorName) : nullptr;
      d.pDefaultDataType = const_cast<LPWSTR>(u"RAW");
      if (!AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&d))) {
        Fail("cannot register driver " + Utf8(model) + " (error " + std::to_string(GetLastError()) + ")");
        continue;
      }
      Line("driver " + Utf8(model));
      AddPrinter(model, index);
    }
    return index;
  }
};

} // namespace

std::string ErrorText(DWORD error) {
  WCHAR text[512] = {};
  // Inserts are ignored because there are no arguments to fill them. Without a system text n is 0
  // and just the number is returned.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text, 512,
                           nullptr);
  while (n && (text[n - 1] == u'\n' || text[n - 1] == u'\r' || text[n - 1] == u' ')) --n;
  return "error " + std::to_string(error) + (n ? ": " + Utf8(std::u16string_view(text, n)) : std::string());
}

std::vector<std::u16string> InstalledModels() {
  std::u16string dat = std::u16string(kDriverFolder) + u"QXPT.DAT";
  std::vector<WCHAR> buf(65536);
  DWORD n = GetPrivateProfileSectionNamesW(buf.data(), DWORD(buf.size()), dat.c_str());
  std::vector<std::u16string> models;
  // The buffer holds names that each end in a null. With "Common" and "M1" n is 10, and i goes 0,
  // 7, 10. Common and General are sections but not models. With n at 0 the list stays empty.
  for (DWORD i = 0; i < n;) {
    std::u16string name(buf.data() + i);
    i += DWORD(name.size() + 1);
    if (name.empty()) break;
    if (name != u"Common" && name != u"General") models.push_back(name);
  }
  return models;
}

bool AddFilePrinter(const std::u16string &name, const std::u16string &driver, const std::u16string &port,
                    std::string &out) {
  std::u16string file = PrinterOutputFile(name);
  // The port comes first, since the printer added or updated below refers to it by name.
  if (!PlatAddFilePort(port.c_str(), file.c_str())) {
    out += "cannot add port " + Utf8(port) + "\n";
    return false;
  }
  std::u16string printer = name, driverName = driver, portName = port;
  HANDLE h = nullptr;
  // Full access is asked for because the same handle is used to change the printer.
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  PRINTER_INFO_2W p{};
  p.pPrinterName = printer.data();
  p.pDriverName = driverName.data();
  p.pPortName = portName.data();
  if (OpenPrinterW(printer.data(), &h, &all)) {
    // Update: the printer keeps its data, settings and jobs.
    bool ok = true;
    DWORD need = 0;
    // This call with no buffer only learns the size needed.
    GetPrinterW(h, 2, nullptr, 0, &need);
    std::vector<BYTE> cur(need);
    if (GetPrinterW(h, 2, cur.data(), need, &need)) {
      auto *c = reinterpret_cast<PRINTER_INFO_2W *>(cur.data());
      // Just the driver and port are replaced in the structure read back. Its other pointers lead
      // into cur, which must stay alive until SetPrinterW returns.
      c->pDriverName = driverName.data();
      c->pPortName = portName.data();
      ok = SetPrinterW(h, 2, cur.data(), 0);
    }
    ClosePrinter(h);
    out += ok ? "printer " + Utf8(name) + " on " + Utf8(port) + " (updated)\n" : "cannot update printer " + Utf8(name) + "\n";
    return ok;
  }
  if ((h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&p))) != nullptr) {
    ClosePrinter(h);
    out += "printer " + Utf8(name) + " on " + Utf8(port) + " -> " + Utf8(file) + "\n";
    return true;
  }
  out += "cannot add printer " + Utf8(name) + " (error " + std::to_string(GetLastError()) + ")\n";
  return false;
}

int Install(const Options &options, std::string &out) {
  Run run{options, out, 0, {}};
  // Made private to the caller, or her folder already there, and checked on
  // what was made or found, as the platform checks a root.
  DWORD owner = 0;
  // Without a root nothing can be placed, so the run ends here with one failure.
  if (const DWORD error = PlatOpenRootFolder(options.root.c_str(), TRUE, &owner)) {
    run.Fail("cannot make the machine root " + options.root + " (" + ErrorText(error) + ")");
    return run.failures;
  }
  // Must precede the steps below, which name their targets by Windows paths within this root.
  PlatSetMachineRoot(options.root.c_str());
  for (const char16_t *dir : {u"C:\\Windows\\System32\\spool\\drivers\\x64\\3", u"C:\\Windows\\System32\\spool\\PRINTERS",
                              u"C:\\Windows\\Temp", u"C:\\ProgramData", u"C:\\Program Files", u"C:\\Users", u"C:\\PrinterOutput"}) {
    if (!PlatMakeSystemFolder(dir)) {
      run.Fail("cannot make the machine root " + options.root + ": " + Utf8(dir) + " (" + ErrorText(GetLastError()) +
               ")");
      return run.failures;
    }
  }
  // Set after the last early return, so that each way out of this function leaves it off again.
  PlatSetSpoolerCaller(TRUE); // the installer acts with the spooler's rights
  run.Files();
  run.DataFiles();
  run.Medium();
  run.Zlib();
  // Needs the monitor's DLL from Files, and must precede the drivers that name the monitor.
  bool monitor = run.Monitor();
  // The inner call runs first, as its result is the argument: the model drivers are registered,
  // then the PostScript ones continue its port numbers.
  run.PsPrinters(monitor, run.DriversAndPrinters(monitor));
  PlatSetSpoolerCaller(FALSE);
  return run.failures;
}

} // namespace qxinstall

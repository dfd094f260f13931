// Printer initialisation, run by the printer-initialise event in the spooler.
#include "printer_init.h"
#include "dialog_utilities.h"
#include "file_access.h"
#include "plugin_files.h"
#include "plugin_object.h"
#include "system_modules.h"
#include "text_routines.h"
#include <cstring>

namespace psui {
namespace {

using String = std::basic_string<WCHAR>;

constexpr DWORD kBinaryProtocol = 4;
constexpr UINT kUserModeDriverText = 30000;
// Counted from the end of the public part, that is from dmSize.
constexpr DWORD kOutputOptionOffset = 124;  // in the driver's private part of the DEVMODE

// Full access is asked for because the handle is used to write printer data and the default
// DEVMODE.
PRINTER_DEFAULTSW FullAccess() { return PRINTER_DEFAULTSW{nullptr, nullptr, PRINTER_ALL_ACCESS}; }

// Users may read and write the file; its read-only attribute goes.
void OpenToUsers(const String &path, bool clearReadOnly) {
  SECURITY_DESCRIPTOR sd;
  if (!InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION)) return;
  qxpt::GrantFileAccess(path.c_str(), &sd);
  if (!clearReadOnly) return;
  DWORD attributes = GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set and would pass the read-only test, so it is ruled
  // out first.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
    SetFileAttributesW(path.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
}

// The first call is expected to fail and only supplies the size. The structure's pointers lead
// into the returned buffer, so the buffer must outlive any use of them. Empty on failure.
std::vector<BYTE> PrinterInfo(HANDLE printer, DWORD level) {
  DWORD need = 0;
  GetPrinterW(printer, level, nullptr, 0, &need);
  std::vector<BYTE> buf(need);
  if (!need || !GetPrinterW(printer, level, buf.data(), need, &need)) buf.clear();
  return buf;
}

// The printer's default DEVMODE: its global one, else the one of level 2,
// else the driver's default.
std::vector<BYTE> DefaultDevMode(HANDLE printer, LPWSTR name) {
  // A DEVMODE is its public part plus the driver's private bytes, so both sizes count. The copy is
  // needed because the original sits inside info, which is reused or freed.
  auto copyOf = [](const DEVMODEW *dm) {
    const BYTE *b = reinterpret_cast<const BYTE *>(dm);
    return std::vector<BYTE>(b, b + dm->dmSize + dm->dmDriverExtra);
  };
  std::vector<BYTE> info = PrinterInfo(printer, 8);
  if (!info.empty())
    if (const DEVMODEW *dm = reinterpret_cast<PRINTER_INFO_8W *>(info.data())->pDevMode) return copyOf(dm);
  info = PrinterInfo(printer, 2);
  if (!info.empty())
    if (const DEVMODEW *dm = reinterpret_cast<PRINTER_INFO_2W *>(info.data())->pDevMode) return copyOf(dm);
  // With mode 0 the call returns the number of bytes needed, private part included.
  LONG size = DocumentPropertiesW(nullptr, printer, name, nullptr, nullptr, 0);
  if (size <= 0) return {};
  std::vector<BYTE> dm(size_t(size), 0);
  if (DocumentPropertiesW(nullptr, printer, name, reinterpret_cast<DEVMODEW *>(dm.data()), nullptr, DM_OUT_BUFFER) !=
      IDOK)
    return {};
  return dm;
}

// The model's PostScript output option into the printer's default DEVMODE.
// The DEVMODE's orientation stays as it is.
BOOL WriteOutputOption(LPWSTR name) {
  HMODULE spoolss = qxpt::LoadSystemModule(TEXT("spoolss.dll"));
  if (!spoolss) return FALSE;
  auto revert = reinterpret_cast<HANDLE(WINAPI *)(void)>(
      reinterpret_cast<void *>(GetProcAddress(spoolss, "RevertToPrinterSelf")));
  auto impersonate = reinterpret_cast<BOOL(WINAPI *)(HANDLE)>(
      reinterpret_cast<void *>(GetProcAddress(spoolss, "ImpersonatePrinterClient")));
  // Drops the impersonated client, so that the printer is opened under the spooler's own account.
  // The returned token is needed to resume impersonation, so nothing between here and that call
  // may return early.
  HANDLE token = revert ? revert() : nullptr;
  BOOL result = FALSE;
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSW all = FullAccess();
  if (OpenPrinterW(name, &printer, &all) && printer) {
    std::vector<BYTE> dm = DefaultDevMode(printer, name);
    if (!dm.empty()) {
      WCHAR text[32] = {};
      LONG option = -1;
      // Without the key, option stays -1 and the DEVMODE byte is left alone.
      if (GetCapabilityString(printer, TEXT("PSOutputOpt"), text, 32)) option = LONG(qxpt::TextToInt(text));
      auto *pub = reinterpret_cast<DEVMODEW *>(dm.data());
      size_t at = size_t(pub->dmSize) + kOutputOptionOffset;
      // The whole DWORD must lie in the private part, so dmDriverExtra has to be at least 128.
      // With a dmSize of 220 the byte written is at 344; the field's other three bytes keep their
      // values.
      if (option >= 0 && option <= 3 && pub->dmDriverExtra >= kOutputOptionOffset + sizeof(DWORD) &&
          at < dm.size())
        dm[at] = BYTE(option);
      // p8 only points into dm, which must stay alive until SetPrinterW returns. The DEVMODE is
      // stored even when no valid option was found.
      PRINTER_INFO_8W p8{pub};
      result = SetPrinterW(printer, 8, reinterpret_cast<LPBYTE>(&p8), 0);
    }
    ClosePrinter(printer);
  }
  if (token && impersonate) impersonate(token);
  FreeLibrary(spoolss);
  return result;
}

// The installed options of "\qelopt.dat" into FeatureKeyword.
void CopyInstalledOptions(LPCWSTR name) {
  // Without the file nothing is changed. When it exists, a missing key reads as 0, which turns
  // that option off, while a memory size of 0 leaves the memory entry as it is.
  WCHAR windows[MAX_PATH] = {};
  UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
  if (!n || n >= MAX_PATH) return;
  String file = String(windows) + TEXT("\\qelopt.dat");
  if (GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) return;
  InstalledOptions o{};
  o.installed = GetPrivateProfileIntW(name, TEXT("Installed"), 0, file.c_str());
  o.memory = GetPrivateProfileIntW(name, TEXT("Random Access Memory"), 0, file.c_str());
  o.hardDisk = GetPrivateProfileIntW(name, TEXT("Hard Disk"), 0, file.c_str());
  o.punchType = GetPrivateProfileIntW(name, TEXT("PunchType"), 0, file.c_str());
  o.jobLimitation = GetPrivateProfileIntW(name, TEXT("JobLimitationMode"), 0, file.c_str());
  String keyName = String(TEXT("System\\CurrentControlSet\\Control\\Print\\Printers\\")) + name +
                   TEXT("\\PrinterDriverData");
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyName.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
  // A value larger than this buffer makes the query fail and is left untouched.
  std::vector<BYTE> bytes(kFeatureKeywordMax);
  DWORD type = 0, size = DWORD(bytes.size());
  if (RegQueryValueExW(key, TEXT("FeatureKeyword"), nullptr, &type, bytes.data(), &size) == ERROR_SUCCESS) {
    // Cut to the stored length, so that unused buffer bytes are not written back as part of the
    // sequence.
    bytes.resize(size);
    ProbeSystem();
    RewriteInstalledOptions(bytes, o, Process().isVistaOrLater);
    DWORD length = DWORD(bytes.size());
    // Both values take the same length, so the size entry matches the data stored next.
    RegSetValueExW(key, TEXT("FeatureKeywordSize"), 0, REG_DWORD, reinterpret_cast<const BYTE *>(&length),
                   sizeof length);
    RegSetValueExW(key, TEXT("FeatureKeyword"), 0, REG_BINARY, bytes.data(), length);
  }
  RegCloseKey(key);
}

} // namespace

// Swaps the extension, or appends one if the file name has none. A dot in a folder name does not
// count: "C:\a.b\X" becomes "C:\a.b\X.PPD", and "C:\a.b\X.INI" gives the same.
String PpdPathFor(const String &iniPath) {
  size_t name = iniPath.find_last_of(WCHAR('\\'));
  name = name == String::npos ? 0 : name + 1;
  size_t dot = iniPath.find_last_of(WCHAR('.'));
  if (dot == String::npos || dot < name) return iniPath + TEXT(".PPD");
  return iniPath.substr(0, dot + 1) + TEXT("PPD");
}

// The highest of the four low bits decides, not how many are set: 5 (bits 4 and 1) gives 3, and 16
// gives 0.
DWORD OptionalTrays(DWORD installed) {
  if (installed & 8) return 4;
  if (installed & 4) return 3;
  if (installed & 2) return 2;
  return (installed & 1) ? 1 : 0;
}

// Walks entries of the form keyword, NUL, option, NUL, line feed, up to an empty keyword. For
// QEHDD, "False" at bytes 6 to 10 is replaced by "True" and the entries after the line feed are
// kept. FALSE means that bytes is unchanged; a keyword that is absent is not added.
BOOL RewriteFeatureKeyword(std::vector<BYTE> &bytes, const char *keyword, const std::string &option) {
  const size_t kwLen = std::strlen(keyword);
  size_t i = 0;
  while (i < bytes.size() && bytes[i]) {
    size_t nul = i;
    while (nul < bytes.size() && bytes[nul]) ++nul;
    if (nul >= bytes.size()) return FALSE;  // a keyword without its NUL ends the sequence
    size_t lf = nul + 1;
    while (lf < bytes.size() && bytes[lf] != '\n') ++lf;
    bool match = nul - i == kwLen && std::memcmp(bytes.data() + i, keyword, kwLen) == 0;
    if (!match) {
      // If no line feed was found, lf equals the size, so this steps past the end and stops the
      // loop.
      i = lf + 1;
      continue;
    }
    std::vector<BYTE> out(bytes.begin(), bytes.begin() + std::ptrdiff_t(nul + 1));
    out.insert(out.end(), option.begin(), option.end());
    out.push_back(0);
    out.push_back('\n');
    if (lf < bytes.size()) out.insert(out.end(), bytes.begin() + std::ptrdiff_t(lf + 1), bytes.end());
    // The sequence keeps its two closing NULs.
    if (out.size() < 2 || out[out.size() - 1] != 0 || out[out.size() - 2] != 0) {
      // One NUL is enough if the data already ends in one; after a bare line feed two are added.
      size_t zeros = out.empty() || out.back() != 0 ? 2 : 1;
      out.insert(out.end(), zeros, 0);
    }
    // The result was built aside, so refusing it here leaves the caller's bytes intact.
    if (out.size() > kFeatureKeywordMax) return FALSE;
    bytes = std::move(out);
    return TRUE;
  }
  return FALSE;
}

// Each call edits the sequence left by the one before, and keywords the model lacks are skipped.
// An installed value of 35 (32 + 2 + 1) gives duplex True, MPF and finisher False, and 2 trays.
void RewriteInstalledOptions(std::vector<BYTE> &bytes, const InstalledOptions &o, BOOL vistaOrLater) {
  auto truth = [](bool b) { return std::string(b ? "True" : "False"); };
  static const char *const kPunch[] = {"None", "Type1", "Type2", "Type3", "Type4"};
  RewriteFeatureKeyword(bytes, "QEOptionMPF", truth(o.installed & 16));
  RewriteFeatureKeyword(bytes, "QEOptionDuplex", truth(o.installed & 32));
  RewriteFeatureKeyword(bytes, "QEFinisher", truth(o.installed & 64));
  // Values above 4 fall back to "None" and so cannot index past the table.
  RewriteFeatureKeyword(bytes, "QEPunchUnit", kPunch[o.punchType <= 4 ? o.punchType : 0]);
  RewriteFeatureKeyword(bytes, "QEJobLimit", truth(o.jobLimitation && !vistaOrLater));
  RewriteFeatureKeyword(bytes, "QEOptionTray", std::to_string(OptionalTrays(o.installed)));
  RewriteFeatureKeyword(bytes, "QEHDD", truth(o.hardDisk));
  if (o.memory) RewriteFeatureKeyword(bytes, "InstalledMemory", std::to_string(o.memory) + "MB");
}

// Sets up the printer data first, since a failed write there ends the work with 1. The results of
// the later file, DEVMODE and registry steps do not affect the return value.
DWORD InitialisePrinter(LPWSTR name) {
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSW all = FullAccess();
  if (!OpenPrinterW(name, &printer, &all)) return 0;
  if (!printer) return 1;
  DWORD type = 0, need = 0, protocol = 0;
  // Writes only when the value is missing or different, so repeated runs leave a correct setting
  // alone.
  if (GetPrinterDataW(printer, const_cast<LPWSTR>(TEXT("Protocol")), &type, reinterpret_cast<LPBYTE>(&protocol),
                      sizeof protocol, &need) != ERROR_SUCCESS ||
      protocol != kBinaryProtocol) {
    protocol = kBinaryProtocol;
    if (SetPrinterDataW(printer, const_cast<LPWSTR>(TEXT("Protocol")), REG_DWORD,
                        reinterpret_cast<LPBYTE>(&protocol), sizeof protocol) != ERROR_SUCCESS) {
      ClosePrinter(printer);
      return 1;
    }
  }
  LPWSTR userMode = const_cast<LPWSTR>(TEXT("SPLUserModePrinterDriver"));
  need = 0;
  DWORD r = GetPrinterDataW(printer, userMode, &type, nullptr, 0, &need);
  // Only the presence of the value matters: ERROR_MORE_DATA with a size means it exists, and its
  // text is kept.
  if (r != ERROR_SUCCESS && !(r == ERROR_MORE_DATA && need)) {
    WCHAR text[256] = {};
    int n = LoadStringW(PluginModule(), kUserModeDriverText, text, 256);
    // LoadStringW does not count the terminator but REG_SZ data includes it: 10 characters give 22
    // bytes. If the string can't be loaded, just the terminator is stored.
    if (SetPrinterDataW(printer, userMode, REG_SZ, reinterpret_cast<LPBYTE>(text),
                        DWORD((n > 0 ? n + 1 : 1) * sizeof(WCHAR))) != ERROR_SUCCESS) {
      ClosePrinter(printer);
      return 1;
    }
  }
  String ini;
  // The call also returns TRUE when only a capability file was found, so the INI path is tested
  // too. It must come before the capability lookups below, which read the file it located.
  if (FindPluginFiles(printer, ini) && !ini.empty()) {
    // Only the files users' processes write are opened to them: the INI and
    // the colour-settings file. The PPD keeps its access. Only the DACL
    // changes, so no privilege is needed.
    OpenToUsers(ini, true);
    WCHAR colour[MAX_PATH] = {}, path[MAX_PATH] = {};
    // In bytes, as BuildDriverFilePath expects, not in characters.
    DWORD size = sizeof path;
    if (GetCapabilityString(printer, TEXT("CCMInfoFile"), colour, MAX_PATH) && BuildDriverFilePath(path, &size, colour))
      OpenToUsers(path, false);
    WriteOutputOption(name);
  }
  // Runs even without plug-in files, since it needs only the printer's name.
  CopyInstalledOptions(name);
  ClosePrinter(printer);
  return 0;
}

} // namespace psui

// The Advanced dialog (mirror print, job spool, maintenance cycle, fine
// lines, job compression) and the About dialog (driver and PPD versions).
#include "context_help.h"
#include "dialog_utilities.h"
#include "job_options.h"
#include "pictures.h"
#include "plugin_files.h"
#include <string>
#include <vector>

namespace psui {
namespace {

using String = std::basic_string<WCHAR>;

// Moves job options between a DocumentSheetContext and two modal dialogs. The context pointer
// arrives as the WM_INITDIALOG parameter and is kept in DWLP_USER. In the Advanced dialog, opening
// fills the controls from the context and OK writes them back to the option slots and the private
// DEVMODE; the compression level alone is tracked in the context while the user edits. An option
// without a slot loses its controls. The About dialog only displays: its texts come from the PPD,
// the printer driver and the driver's version file.
constexpr INT kMirror = 1801, kMirrorIcon = 1803, kSpool = 1806, kDrumClean = 1807, kHairLine = 1808;
constexpr INT kCompression = 1805;
constexpr WORD kIconNormal = 7001, kIconMirror = 7002;

// Null until WM_INITDIALOG has stored the pointer, since a dialog receives some messages before
// that one.
DocumentSheetContext *ContextOf(HWND dialog) {
  return reinterpret_cast<DocumentSheetContext *>(GetWindowLongPtrW(dialog, DWLP_USER));
}

void ShowMirrorIcon(HWND dialog) {
  WORD id = IsDlgButtonChecked(dialog, kMirror) == BST_CHECKED ? kIconMirror : kIconNormal;
  if (HICON icon = LoadIconW(PluginModule(), MAKEINTRESOURCEW(id)))
    SendDlgItemMessageW(dialog, kMirrorIcon, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
}

void Check(HWND dialog, INT id, bool on) { CheckDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED); }
bool Checked(HWND dialog, INT id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

// Mirror and fine lines are stored inverted: a ticked box gives 0, a clear one 1. InitAdvancedJob
// reads them with the same inversion, so the two must change together.
void StoreAdvanced(HWND dialog, DocumentSheetContext &c) {
  if (HasSlot(c, kSlotMirror)) c.value[kSlotMirror] = Checked(dialog, kMirror) ? 0 : 1;
  if (HasSlot(c, kSlotHddSpool)) c.value[kSlotHddSpool] = Checked(dialog, kSpool) ? 1 : 0;
  if (HasSlot(c, kSlotDrumClean)) c.value[kSlotDrumClean] = Checked(dialog, kDrumClean) ? 1 : 0;
  if (HasSlot(c, kSlotHairLine)) c.value[kSlotHairLine] = Checked(dialog, kHairLine) ? 0 : 1;
  // Without a compression slot the level is written as 0, so a level left in the DEVMODE from
  // before does not survive OK.
  if (OemPrivateDevMode *dm = SheetPrivateDevMode(c))
    dm->CompressionLevel = HasSlot(c, kSlotCompression) ? c.compressionLevel : 0;
}

// The lines of a text file as fgets with a 256-byte buffer gives them.
std::vector<std::string> ReadLines(const String &path) {
  std::vector<std::string> lines;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return lines;
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  // The size is tested before each read, which stops a huge file at about 4 MB; a failed read ends
  // the loop with what was read so far.
  while (text.size() < (1u << 22) && ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got)
    text.append(buffer, got);
  CloseHandle(file);
  std::string line;
  for (char ch : text) {
    line += ch;
    // 255 because fgets keeps one of its 256 bytes for the terminator. A 300-character line
    // therefore comes out as two entries, 255 characters and then 45 plus the newline.
    if (ch == '\n' || line.size() == 255) {
      lines.push_back(line);
      line.clear();
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

String Ansi(const std::string &text) {
  if (text.empty()) return {};
  // The first call only measures. The length is passed explicitly, so n counts no terminator and
  // the string gets exactly n characters.
  INT n = MultiByteToWideChar(CP_ACP, 0, text.data(), INT(text.size()), nullptr, 0);
  String out(size_t(n > 0 ? n : 0), WCHAR(0));
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, text.data(), INT(text.size()), out.data(), n);
  return out;
}

// The PPD beside the plug-in INI: the INI path with its file name's
// extension replaced by "PPD".
String PpdPath(LPCWSTR ini) {
  String path(ini);
  size_t slash = path.find_last_of(WCHAR('\\'));
  size_t dot = path.find_last_of(WCHAR('.'));
  // A dot before the last backslash belongs to a folder: "C:\v1.2\plug" becomes
  // "C:\v1.2\plug.PPD", while "C:\drv\plug.ini" becomes "C:\drv\plug.PPD".
  if (dot == String::npos || (slash != String::npos && dot < slash)) return path + TEXT(".PPD");
  return path.substr(0, dot + 1) + TEXT("PPD");
}

String DriverVersion(HANDLE printer) {
  DWORD need = 0;
  GetPrinterDriverW(printer, nullptr, 3, nullptr, 0, &need);
  if (!need) return {};
  std::vector<BYTE> buf(need);
  if (!GetPrinterDriverW(printer, nullptr, 3, buf.data(), need, &need)) return {};
  String verFile;
  // pDependentFiles is a list of null-terminated names closed by an empty one, and it points into
  // buf, which must stay alive during the walk. If several names end in ".ver", the last one is
  // used.
  for (LPCWSTR f = reinterpret_cast<DRIVER_INFO_3W *>(buf.data())->pDependentFiles; f && *f;) {
    String name(f);
    f += name.size() + 1;
    if (EndsWithNoCase(name, TEXT(".ver"))) verFile = name;
  }
  if (verFile.empty()) return {};
  WCHAR value[64] = {};
  GetPrivateProfileStringW(TEXT("Version"), TEXT("DriverVer"), TEXT(""), value, 64, verFile.c_str());
  String text(value);
  size_t comma = text.find(WCHAR(','));
  if (comma == String::npos) return {};
  String version = text.substr(comma + 1);
  size_t quote = version.find(WCHAR('"'));
  if (quote != String::npos) version.resize(quote);
  if (version.size() > 32) version.resize(32);
  return version;
}

} // namespace

void InitAdvancedJob(HWND dialog, DocumentSheetContext &c) {
  SetContextHelpStyle(dialog);
  if (!HasSlot(c, kSlotMirror)) {
    DestroyControlRange(dialog, 1800, 1803);
  } else {
    Check(dialog, kMirror, c.value[kSlotMirror] == 0);
    ShowMirrorIcon(dialog);
  }
  if (!HasSlot(c, kSlotCompression)) {
    DestroyControlRange(dialog, 1804, 1805);
  } else {
    OemPrivateDevMode *dm = SheetPrivateDevMode(c);
    // Reloading from the DEVMODE at each opening discards a level that was picked earlier and then
    // cancelled.
    c.compressionLevel = dm ? dm->CompressionLevel : 0;
    // The list index serves as the level itself, so the strings 6001 to 6004 have to stand in
    // level order, 0 to 3.
    for (UINT id = 6001; id <= 6004; ++id) {
      WCHAR text[64] = {};
      LoadStringW(PluginModule(), id, text, 64);
      SendDlgItemMessageW(dialog, kCompression, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }
    SendDlgItemMessageW(dialog, kCompression, CB_SETCURSEL, c.compressionLevel, 0);
  }
  if (!HasSlot(c, kSlotHddSpool)) {
    DestroyControlRange(dialog, kSpool, kSpool);
  } else {
    if (!HardDiskInstalled(c)) {
      // With no hard disk the slot is cleared before the box is set, so the disabled box shows
      // unticked and OK stores 0 again.
      c.value[kSlotHddSpool] = 0;
      EnableWindow(GetDlgItem(dialog, kSpool), FALSE);
    }
    Check(dialog, kSpool, c.value[kSlotHddSpool] == 1);
  }
  if (!HasSlot(c, kSlotDrumClean)) DestroyControlRange(dialog, kDrumClean, kDrumClean);
  else Check(dialog, kDrumClean, c.value[kSlotDrumClean] == 1);
  if (!HasSlot(c, kSlotHairLine)) DestroyControlRange(dialog, kHairLine, kHairLine);
  else Check(dialog, kHairLine, c.value[kSlotHairLine] == 0);
}

// Resets the controls and the tracked compression level; the option slots change only when OK
// follows. Ticks for boxes that were destroyed at opening have no effect. Fine lines default to
// ticked, which is stored as 0.
void DefaultAdvancedJob(HWND dialog, DocumentSheetContext &c) {
  if (HasSlot(c, kSlotMirror)) {
    Check(dialog, kMirror, false);
    ShowMirrorIcon(dialog);
  }
  Check(dialog, kSpool, false);
  if (HasSlot(c, kSlotCompression)) {
    HANDLE printer = SheetPrinter(c);
    c.compressionLevel = CompressionLevelFor(printer ? GetCompressionCapability(printer) : 0);
    SendDlgItemMessageW(dialog, kCompression, CB_SETCURSEL, c.compressionLevel, 0);
  }
  Check(dialog, kDrumClean, false);
  Check(dialog, kHairLine, true);
}

INT_PTR CALLBACK AdvancedJobDlgProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
  DocumentSheetContext *c = ContextOf(dialog);
  switch (msg) {
  case WM_INITDIALOG:
    SetWindowLongPtrW(dialog, DWLP_USER, lp);
    if (lp) InitAdvancedJob(dialog, *reinterpret_cast<DocumentSheetContext *>(lp));
    return TRUE;
  case WM_HELP:
  case WM_CONTEXTMENU: return HandleContextHelp(msg, wp, lp);
  case WM_COMMAND:
    if (!c) {
      // Without a context there is nothing to store, but the dialog must still close; OK then
      // returns 0, the same as Cancel.
      if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) EndDialog(dialog, 0);
      return TRUE;
    }
    switch (LOWORD(wp)) {
    case kMirror: ShowMirrorIcon(dialog); return TRUE;
    case kCompression:
      if (HIWORD(wp) == CBN_SELCHANGE)
        c->compressionLevel = WORD(SendDlgItemMessageW(dialog, kCompression, CB_GETCURSEL, 0, 0));
      return TRUE;
    case 10000: DefaultAdvancedJob(dialog, *c); return TRUE;
    case IDOK:
      StoreAdvanced(dialog, *c);
      EndDialog(dialog, IDOK);
      return TRUE;
    case IDCANCEL: EndDialog(dialog, 0); return TRUE;
    default: return FALSE;
    }
  default: return FALSE;
  }
}

void FillAboutInfo(HWND dialog, DocumentSheetContext &c) {
  SetContextHelpStyle(dialog);
  String version, notice;
  std::vector<std::string> lines = ReadLines(PpdPath(c.pluginIni));
  for (const std::string &line : lines) {
    if (line.find("FileVersion") == std::string::npos) continue;
    // For *FileVersion: "1.2" the quotes are at 14 and 18, so three characters from 15 are taken.
    // The first matching line ends the search even if it has no quoted text.
    size_t open = line.find('"');
    size_t close = open == std::string::npos ? open : line.find('"', open + 1);
    if (close != std::string::npos) version = Ansi(line.substr(open + 1, close - open - 1));
    break;
  }
  for (const std::string &line : lines) {
    if (line.find("Copyright") == std::string::npos) continue;
    size_t blank = line.find(' ');
    if (blank != std::string::npos) {
      std::string text = line.substr(blank + 1);
      size_t end = text.find_first_of("\r\n");
      if (end != std::string::npos) text.resize(end);
      notice = Ansi(text);
    }
    break;
  }
  HANDLE printer = SheetPrinter(c);
  // The temporary string lives until the end of the whole statement, so its c_str() stays valid
  // during the call.
  SetDlgItemTextW(dialog, 1568, printer ? PrinterDriverName(printer).c_str() : TEXT(""));
  SetDlgItemTextW(dialog, 1562, printer ? DriverVersion(printer).c_str() : TEXT(""));
  SetDlgItemTextW(dialog, 1563, version.c_str());
  SetDlgItemTextW(dialog, 1564, notice.c_str());
}

INT_PTR CALLBACK PluginAboutDlgProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
  case WM_INITDIALOG:
    SetWindowLongPtrW(dialog, DWLP_USER, lp);
    if (lp) FillAboutInfo(dialog, *reinterpret_cast<DocumentSheetContext *>(lp));
    return TRUE;
  case WM_HELP:
  case WM_CONTEXTMENU: return HandleContextHelp(msg, wp, lp);
  case WM_DRAWITEM:
    // For WM_DRAWITEM, wp is the control's id; other owner-drawn controls are left to the default
    // handling.
    if (wp != 1567) return FALSE;
    DrawKeyedBitmap(dialog, PluginModule(), 1567, 6056);
    return TRUE;
  case WM_COMMAND:
    if (LOWORD(wp) == IDOK) EndDialog(dialog, 1);
    else if (LOWORD(wp) == IDCANCEL) EndDialog(dialog, 0);
    return TRUE;
  default: return FALSE;
  }
}

} // namespace psui

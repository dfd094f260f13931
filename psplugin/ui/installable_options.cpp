// The printer properties' installable options.
#include "installable_options.h"
#include "dialog_utilities.h"
#include "document_items.h"
#include "network_extension.h"
#include "plugin_files.h"
#include "sheet_context.h"
#include "system_modules.h"
#include "text_routines.h"
#include <cstring>
#include <string>

namespace psui {
namespace {

using String = std::basic_string<WCHAR>;

constexpr BYTE kOwnItemId = 2;
// This id and kMemoryItemId repeat the ones kOptionTags gives QEJobLimit and InstalledMemory. They
// have to change together, and with the id list in ApplyOptionValues.
constexpr BYTE kJobLimitItemId = 11;
constexpr BYTE kMemoryItemId = 7;
constexpr UINT kOwnItemName = 8040;
constexpr DWORD kOwnItemHelp = 2210;
constexpr UINT kCollapsedGroupName = 64798;
constexpr DWORD kPushReadFlags = 0x800080;
constexpr DWORD kAutoReadFlags = 0xA00000;

// PrinterCommonUIProp finds a driver item by keyword and stamps userItem on it; from then on the
// callback and ApplyOptionValues know the item by that id alone.
struct OptionTag {
  const char *keyword;
  BYTE userItem;
  DWORD help;
};
const OptionTag kOptionTags[] = {
    {"QEHDD", 3, 2205},       {"QEOptionDuplex", 5, 2204}, {"QEOptionTray", 6, 2203}, {"InstalledMemory", 7, 2207},
    {"QEFinisher", 8, 2206},  {"QEOptionMPF", 9, 2209},    {"QEPunchUnit", 10, 2211}, {"QEJobLimit", 11, 2212},
};
// The position here is also the position in the context's item and value arrays.
const UINT kPrinterItemNames[5] = {404, 405, 440, 427, 428};

// Process-wide: Apply was pressed since the last page activation.
BOOL g_applied = FALSE;

// The first call counts the terminating zero, which the last step cuts off again: "abc" gives n =
// 4 and a string of 3. Null or a failed conversion gives an empty string.
std::string Ansi(LPCWSTR text) {
  if (!text) return {};
  int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.resize(size_t(n - 1));
  return out;
}

// Gives null when the library lacks the export, so callers test the pointer before use. F must
// match the export's real signature, as the cast checks nothing.
template <class F> F Export(HMODULE m, const char *name) {
  return reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(m, name)));
}

// The network extension named by the model's NetExtDLL, or null.
HMODULE LoadNetworkExtension(HANDLE printer) {
  WCHAR name[MAX_PATH] = {};
  if (!GetCapabilityString(printer, TEXT("NetExtDLL"), name, MAX_PATH)) return nullptr;
  // The caller owns the returned module and has to free it.
  return qxpt::LoadSystemModule(name);
}

// Reads the printer's section of the network extension's data file.
BOOL ReadNetworkDataFile(HMODULE lib, const std::string &printer, InstalledOptions &o) {
  auto dataFile = Export<qxpt::PFN_GetDataFileName>(lib, "GetDataFileName");
  char path[260] = {};
  // The library itself names the file, so it must still be loaded here. The printer name serves as
  // the section, and a missing key reads as 0.
  if (!dataFile || !dataFile(printer.c_str(), path, sizeof path) || !path[0]) return FALSE;
  path[sizeof path - 1] = 0;
  o.installed = GetPrivateProfileIntA(printer.c_str(), "Installed", 0, path);
  o.memory = GetPrivateProfileIntA(printer.c_str(), "Random Access Memory", 0, path);
  o.hardDisk = GetPrivateProfileIntA(printer.c_str(), "Hard Disk", 0, path);
  o.punchType = GetPrivateProfileIntA(printer.c_str(), "PunchType", 0, path);
  o.jobLimitation = GetPrivateProfileIntA(printer.c_str(), "JobLimitationMode", 0, path);
  return TRUE;
}

// The USB route: the USB option library from the system folder, then its data
// file in the user's application-data folder.
BOOL ReadUsbOptions(HANDLE printer, const std::string &name, InstalledOptions &o) {
  WCHAR library[MAX_PATH] = {}, data[MAX_PATH] = {};
  if (!GetCapabilityString(printer, TEXT("USBExtDLL"), library, MAX_PATH)) return FALSE;
  GetCapabilityString(printer, TEXT("USBExtDAT"), data, MAX_PATH);
  HMODULE lib = qxpt::LoadSystemModule(library);
  if (!lib) return FALSE;
  BOOL read = FALSE;
  auto readUsb = Export<BOOL(WINAPI *)(LPCSTR)>(lib, "ReadPrinterOptionUSB");
  WCHAR appData[MAX_PATH] = {};
  // The file is read only after the library reports success for this printer.
  if (readUsb && readUsb(name.c_str()) && qxpt::IsPlainFileName(data) &&
      SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, appData))) {
    String file = String(appData) + TEXT("\\") + data;
    // A character-by-character widening serves as the fallback; it is replaced when the code page
    // conversion below gives a length.
    String section(name.begin(), name.end());
    int wide = MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, nullptr, 0);
    if (wide > 0) {
      section.assign(size_t(wide), 0);
      MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, section.data(), wide);
      section.resize(size_t(wide - 1));
    }
    o.installed = GetPrivateProfileIntW(section.c_str(), TEXT("Installed"), 0, file.c_str());
    WCHAR ram[32] = {};
    GetPrivateProfileStringW(section.c_str(), TEXT("RAM"), TEXT(""), ram, 32, file.c_str());
    o.memory = DWORD(qxpt::TextToInt(ram));
    // On this route the hard disk comes from bit 128 of the installed flags, where the network
    // data file has a key of its own.
    o.hardDisk = (o.installed & 128) ? 1 : 0;
    o.punchType = GetPrivateProfileIntW(section.c_str(), TEXT("PunchType"), 0, file.c_str());
    o.jobLimitation = GetPrivateProfileIntW(section.c_str(), TEXT("JobLimitationMode"), 0, file.c_str());
    read = TRUE;
  }
  FreeLibrary(lib);
  return read;
}

String PortOf(HANDLE printer) {
  DWORD need = 0;
  // This call is expected to fail and only reports the size needed. The buffer then holds the
  // record and its strings together, so the port name is copied out before the buffer goes.
  GetPrinterW(printer, 2, nullptr, 0, &need);
  if (!need) return {};
  std::vector<BYTE> buf(need);
  if (!GetPrinterW(printer, 2, buf.data(), need, &need)) return {};
  LPCWSTR port = reinterpret_cast<PRINTER_INFO_2W *>(buf.data())->pPortName;
  return port ? String(port) : String();
}

bool IsOwnItem(POEMCUIPPARAM p, POPTITEM item) {
  // The address range is checked before the id, because an item of the driver could carry the same
  // id.
  return item && p->pOEMOptItems && p->cOEMOptItems && item >= p->pOEMOptItems &&
         item < p->pOEMOptItems + p->cOEMOptItems && item->UserItemID == kOwnItemId;
}

// Whether the network extension serves the printer's port.
BOOL PortCheck(POEMCUIPPARAM p) {
  HMODULE lib = LoadNetworkExtension(p->hPrinter);
  if (!lib) return FALSE;
  auto valid = Export<qxpt::PFN_IsValidPort>(lib, "IsValidPort");
  BOOL ok = valid && valid(Ansi(p->pPrinterName).c_str());
  FreeLibrary(lib);
  return ok ? TRUE : FALSE;
}

// The zeroed extra character ends the text. The block is on the given heap and is not freed here;
// null means no memory.
LPWSTR HeapText(HANDLE heap, LPCWSTR text) {
  size_t n = 0;
  while (text[n]) ++n;
  auto *out = static_cast<LPWSTR>(HeapAlloc(heap, HEAP_ZERO_MEMORY, (n + 1) * sizeof(WCHAR)));
  if (out) std::memcpy(out, text, n * sizeof(WCHAR));
  return out;
}

} // namespace

// Fills the values in the order ApplyOptionValues reads them. Positions 0 and 1 are inverted, so 0
// means the flag is set: installed = 112 (64 + 32 + 16) gives v[1] = 0, v[4] = 1 and v[5] = 1.
OptionValues DeriveOptionValues(const InstalledOptions &f, POEMCUIPPARAM p, BOOL vista) {
  OptionValues o{};
  o.v[0] = f.hardDisk ? 0 : 1;
  o.v[1] = (f.installed & 32) ? 0 : 1;
  o.v[2] = OptionalTrays(f.installed);
  // The first memory option whose name, less its unit (last three
  // characters), is the memory value.
  String memory;
  for (WCHAR ch : std::to_string(f.memory)) memory += ch;
  for (DWORD i = 0; p && i < p->cDrvOptItems && !o.v[3]; ++i) {
    const OPTITEM &item = p->pDrvOptItems[i];
    if (item.UserItemID != kMemoryItemId || !item.pOptType || !item.pOptType->pOptParam) continue;
    for (WORD k = 0; k < item.pOptType->Count; ++k) {
      LPCWSTR text = item.pOptType->pOptParam[k].pData;
      if (!text || IS_INTRESOURCE(text)) continue;
      String name(text);
      // Memory 512 matches an option named "512 MB", whose last three characters are cut. Without
      // a match the value stays 0, the first option.
      if (name.size() >= 3 && name.substr(0, name.size() - 3) == memory) {
        o.v[3] = k;
        break;
      }
    }
    // Only the first memory item that has options is examined.
    break;
  }
  o.v[4] = (f.installed & 64) ? 1 : 0;
  o.v[5] = (f.installed & 16) ? 1 : 0;
  // The punch unit's type selects its option (None, Type1..Type4).
  o.v[6] = f.punchType <= 4 ? f.punchType : 0;
  // 1 is also the selection PrinterItemCallback puts back when the user changes the job limit
  // item.
  o.v[7] = (f.jobLimitation == 0 || vista) ? 1 : 0;
  return o;
}

// The first call, without an array, announces one item of the plug-in's own; the second tags the
// driver's items and fills that one in.
HRESULT PrinterCommonUIProp(UiPluginObject &self, POEMCUIPPARAM p) {
  if (!p->pOEMOptItems) {
    p->cOEMOptItems = 1;
    return S_OK;
  }
  p->OEMCUIPCallback = PrinterItemCallback;
  p->pOEMUserData = &self;
  if (p->cOEMOptItems) std::memset(p->pOEMOptItems, 0, sizeof(OPTITEM) * p->cOEMOptItems);
  self.heap = p->hOEMHeap;
  if (!self.heap) return E_FAIL;
  auto *c = static_cast<PrinterPropertiesContext *>(HeapAlloc(self.heap, HEAP_ZERO_MEMORY, sizeof(PrinterPropertiesContext)));
  if (!c) return E_OUTOFMEMORY;
  self.printerContext = c;
  self.printerParam = p;
  c->cuipParam = p;
  // Index 0 is a valid item, so the zeroed array cannot stand for "not found".
  for (DWORD &s : c->item) s = kNoItem;
  POIEXT help = NewHelpExtension(self.heap);
  for (DWORD i = 0; i < p->cDrvOptItems; ++i) {
    OPTITEM &item = p->pDrvOptItems[i];
    for (DWORD k = 0; k < 5; ++k) {
      if (item.pName != MAKEINTRESOURCEW(kPrinterItemNames[k])) continue;
      c->item[k] = i;
      c->value[k] = DWORD(item.Sel);
    }
    if (item.pName == MAKEINTRESOURCEW(kCollapsedGroupName)) item.Flags |= OPTIF_COLLAPSE;
    auto *u = reinterpret_cast<USERDATA *>(item.UserData);
    if (!u || !u->pKeyWordName) continue;
    for (const OptionTag &t : kOptionTags) {
      if (std::strcmp(u->pKeyWordName, t.keyword) != 0) continue;
      // Runs before any callback can use the ids; an item without a known keyword keeps the id it
      // came with.
      item.UserItemID = t.userItem;
      item.HelpIndex = t.help;
      if (help) {
        item.pOIExt = help;
        item.Flags |= OPTIF_HAS_POIEXT;
      }
    }
  }
  if (p->cOEMOptItems) {
    // The plug-in's own item: a push button that reads the options.
    OPTITEM &own = p->pOEMOptItems[0];
    auto *param = static_cast<POPTPARAM>(HeapAlloc(self.heap, HEAP_ZERO_MEMORY, sizeof(OPTPARAM)));
    auto *type = static_cast<POPTTYPE>(HeapAlloc(self.heap, HEAP_ZERO_MEMORY, sizeof(OPTTYPE)));
    WCHAR name[128] = {};
    LoadStringW(PluginModule(), kOwnItemName, name, 128);
    LPWSTR text = HeapText(self.heap, name);
    // All three blocks are checked together before the item is filled in, so the host never sees a
    // half-built button from this code.
    if (!param || !type || !text) return E_OUTOFMEMORY;
    param->cbSize = sizeof(OPTPARAM);
    param->Style = PUSHBUTTON_TYPE_CALLBACK;
    type->cbSize = sizeof(OPTTYPE);
    type->Type = TVOT_PUSHBUTTON;
    type->Count = 1;
    type->Style = OTS_PUSH_INCL_SETUP_TITLE | OTS_PUSH_NO_DOT_DOT_DOT | OTS_PUSH_ENABLE_ALWAYS;
    type->pOptParam = param;
    own.cbSize = sizeof(OPTITEM);
    own.Level = 2;
    own.DlgPageIdx = 0;
    // OPTIF_CALLBACK makes the common UI report events on this item to PrinterItemCallback.
    own.Flags = OPTIF_CALLBACK | (help ? OPTIF_HAS_POIEXT : 0);
    own.pName = text;
    own.pOptType = type;
    own.HelpIndex = kOwnItemHelp;
    own.pOIExt = help;
    own.UserItemID = kOwnItemId;
    // Shown only when the network extension can read this printer.
    BOOL capable = FALSE;
    if (HMODULE lib = LoadNetworkExtension(p->hPrinter)) {
      auto capability = Export<qxpt::PFN_GetNetextCapability>(lib, "GetNetextCapability");
      capable = capability && capability(Ansi(p->pPrinterName).c_str());
      FreeLibrary(lib);
    }
    // Hidden instead of left out, because the count of 1 was already announced in the first call.
    if (!capable) own.Flags |= OPTIF_HIDE;
  }
  // The callback's view of the sheet: only the HideStandardUI flag.
  auto *doc = static_cast<DocumentSheetContext *>(HeapAlloc(self.heap, HEAP_ZERO_MEMORY, sizeof(DocumentSheetContext)));
  if (!doc) return E_OUTOFMEMORY;
  // The rest of this context stays zero; as cuipParam is null, SlotItem finds no item through it.
  doc->newerDriver = self.hideStandardUiAsked;
  if (self.documentContext && HeapValidate(self.heap, 0, self.documentContext)) HeapFree(self.heap, 0, self.documentContext);
  self.documentContext = doc;
  return S_OK;
}

BOOL ReadOptionsFromNetwork(POEMCUIPPARAM p, OptionValues &out) {
  HMODULE lib = LoadNetworkExtension(p->hPrinter);
  if (!lib) return FALSE;
  std::string name = Ansi(p->pPrinterName);
  InstalledOptions file{};
  auto read = Export<qxpt::PFN_ReadPrinterOptionFlag32>(lib, "ReadPrinterOptionFlag32");
  // The order matters: the data file is read only after the library has read the printer's options
  // successfully.
  BOOL ok = read && read(name.c_str(), nullptr, 0, 0, kPushReadFlags) && ReadNetworkDataFile(lib, name, file);
  FreeLibrary(lib);
  ProbeSystem();
  // out is written only on success, so the caller's values stay untouched after a failed read.
  // ProbeSystem comes before the version flag is used.
  if (ok) out = DeriveOptionValues(file, p, Process().isVistaOrLater);
  return ok;
}

BOOL ReadOptionsAutomatically(POEMCUIPPARAM p, OptionValues &out) {
  String port = PortOf(p->hPrinter);
  std::string name = Ansi(p->pPrinterName);
  InstalledOptions file{};
  BOOL ok = FALSE;
  // Setting bit 0x20 turns capital letters into small ones, so "USB001" and "usb001" both take the
  // USB route; a port name under three characters does not.
  bool usb = port.size() >= 3 && (port[0] | 0x20) == 'u' && (port[1] | 0x20) == 's' && (port[2] | 0x20) == 'b';
  if (usb) {
    ok = ReadUsbOptions(p->hPrinter, name, file);
  } else if (HMODULE lib = LoadNetworkExtension(p->hPrinter)) {
    auto valid = Export<qxpt::PFN_IsValidPort>(lib, "IsValidPort");
    auto capability = Export<qxpt::PFN_GetNetextCapability>(lib, "GetNetextCapability");
    auto read = Export<qxpt::PFN_ReadPrinterOptionFlag32>(lib, "ReadPrinterOptionFlag32");
    // Stricter than the push button: port and capability are checked first, and the read has to
    // return exactly 1, not just a non-zero value.
    ok = valid && capability && read && valid(name.c_str()) && capability(name.c_str()) &&
         read(name.c_str(), nullptr, 0, 0, kAutoReadFlags) == 1 && ReadNetworkDataFile(lib, name, file);
    FreeLibrary(lib);
  }
  ProbeSystem();
  if (ok) out = DeriveOptionValues(file, p, Process().isVistaOrLater);
  return ok;
}

LONG APIENTRY PrinterItemCallback(PCPSUICBPARAM cb, POEMCUIPPARAM p) {
  if (!cb || !p) return CPSUICB_ACTION_NONE;
  ProbeSystem();
  auto *self = static_cast<UiPluginObject *>(p->pOEMUserData);
  POPTITEM cur = cb->pCurItem;
  OptionValues values{};
  switch (cb->Reason) {
  case CPSUICB_REASON_SEL_CHANGED:
  case CPSUICB_REASON_PUSHBUTTON:
    // The push button: the common UI reports its press with its own reason.
    if (IsOwnItem(p, cur)) {
      // A failed read leaves all options as they are, yet the press is still answered as a change.
      if (ReadOptionsFromNetwork(p, values)) ApplyOptionValues(p, values.v);
      return CPSUICB_ACTION_OPTIF_CHANGED;
    }
    if (cb->Reason == CPSUICB_REASON_SEL_CHANGED && cur && cur->UserItemID == kJobLimitItemId) {
      BOOL newer = self && self->documentContext ? self->documentContext->newerDriver : FALSE;
      // Sets the job limit item back to 1 after the user's change, except when newerDriver is set
      // on a system before Vista, where the choice stands.
      if (!(newer && !Process().isVistaOrLater)) {
        for (DWORD i = 0; i < p->cDrvOptItems; ++i) {
          if (p->pDrvOptItems[i].UserItemID != kJobLimitItemId) continue;
          // A fresh variable for each item, since SetDriverItem overwrites it with the previous
          // selection if the driver refuses.
          DWORD off = 1;
          SetDriverItem(p, i, off, OEMCUIP_PRNPROP);
        }
      }
      return CPSUICB_ACTION_OPTIF_CHANGED;
    }
    return CPSUICB_ACTION_NONE;
  case CPSUICB_REASON_APPLYNOW: {
    // Makes the next page activation skip the automatic read; that activation clears the flag
    // again.
    g_applied = TRUE;
    DWORD value = p->pOEMOptItems && p->cOEMOptItems ? DWORD(p->pOEMOptItems[0].Sel) : 0;
    SetPrinterDataW(p->hPrinter, const_cast<LPWSTR>(TEXT("OEMUI_VALUE")), REG_DWORD,
                    reinterpret_cast<LPBYTE>(&value), sizeof value);
    return CPSUICB_ACTION_NONE;
  }
  case CPSUICB_REASON_OPTITEM_SETFOCUS:
    if (!IsOwnItem(p, cur)) return CPSUICB_ACTION_NONE;
    // The port is tested again each time the button gets the focus, so its state follows a port
    // changed while the sheet is open.
    if (PortCheck(p))
      cur->Flags &= ~DWORD(OPTIF_DISABLED);
    else
      cur->Flags |= OPTIF_DISABLED;
    // The changed flag and the returned action together make the common UI redraw the item.
    cur->Flags |= OPTIF_CHANGED;
    return CPSUICB_ACTION_OPTIF_CHANGED;
  case CPSUICB_REASON_SETACTIVE: {
    LONG result = CPSUICB_ACTION_NONE;
    // g_applied is tested first, so after an Apply neither port nor data file is touched.
    // Otherwise, on Vista or later, each activation reads the options again and writes them over
    // the present selections.
    if (!g_applied && Process().isVistaOrLater && ReadOptionsAutomatically(p, values)) {
      ApplyOptionValues(p, values.v);
      result = CPSUICB_ACTION_OPTIF_CHANGED;
    }
    g_applied = FALSE;
    return result;
  }
  default: return CPSUICB_ACTION_NONE;
  }
}

} // namespace psui

// The PostScript driver host's user-interface side: its DEVMODE (public part,
// the host's private part, the plug-in's section), the user-interface
// plug-in it loads, the driver items built from the PPD, and the helper
// procedures the plug-in calls back.
#pragma once
#include "ps_ppd.h"
#include "winapi.h"
#include "printoem.h"
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

// Ends the function-try-block of a driver entry point: its callers are C, so
// no exception leaves it; out of memory answers `failure` with the error set.
//   BOOL WINAPI DrvEntry(...) try { ... } PSHOST_OUT_OF_MEMORY(FALSE)
#define PSHOST_OUT_OF_MEMORY(failure)                                                                                 \
  catch (const std::bad_alloc &) {                                                                                     \
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);                                                                             \
    return failure;                                                                                                    \
  }

namespace pshost {

// A file or printer handle closed when it goes, a failed allocation included.
using ScopedHandle = std::unique_ptr<void, BOOL (WINAPI *)(HANDLE)>;

// ---- DEVMODE ---------------------------------------------------------------
// The host's private part, from byte 220 of the DEVMODE; the plug-in's
// section follows it.
struct HostPrivate {
  DWORD dwSignature;
  WORD wSize;
  WORD wOemSize;        // size of the plug-in's section after this part
  DWORD dwNup;          // pages-per-sheet item selection
  DWORD dwMirror;
  DWORD dwRotated;      // landscape turned the other way
  BYTE reserved1[104];
  DWORD dwDialect;      // output dialect: 0 speed, 1 portability, 2 EPS, 3 archive
  BYTE reserved2[8];
  BYTE bLayout;         // page layout of the sheet: the pages-per-sheet item's selection (6: booklet)
  BYTE reserved3[23];
  BYTE selections[96];  // per PPD feature (PPD order): option index
};
static_assert(sizeof(HostPrivate) == 256 && offsetof(HostPrivate, wOemSize) == 6 &&
              offsetof(HostPrivate, dwNup) == 8 && offsetof(HostPrivate, dwMirror) == 12 &&
              offsetof(HostPrivate, dwRotated) == 16 && offsetof(HostPrivate, dwDialect) == 124 &&
              offsetof(HostPrivate, bLayout) == 136 && offsetof(HostPrivate, selections) == 160);
constexpr DWORD kPublicSize = 220;
constexpr DWORD kHostSignature = 0x44485350;  // "PSHD"
constexpr WORD kDriverVersion = 0x0600;

// Settings of the host that tests switch.
struct Switches {
  BOOL newerDriver = FALSE;  // plays the driver that asks HideStandardUI
};
Switches &Settings();

// ---- the user-interface plug-in ----------------------------------------------
struct UiPlugin {
  HMODULE module = nullptr;
  IPrintOemUI *ui = nullptr;
  bool v2 = false;  // ui answers IPrintOemUI2
  DWORD signature = 0;
  bool noMemory = false;  // the last load failed for lack of memory
  IPrintOemUI2 *ui2() const { return v2 ? static_cast<IPrintOemUI2 *>(ui) : nullptr; }
  // Loads the module, creates the object and publishes the helper.
  bool Load(const std::u16string &path, IUnknown *helper);
  void Unload();
};

// Loads a plug-in module and creates its object through the class factory,
// asking the newer interface first; null (module freed) when none answers,
// with ERROR_NOT_ENOUGH_MEMORY when the module could not be loaded, or its
// class object or object made (E_OUTOFMEMORY), for lack of memory.
void *CreatePluginObject(const std::u16string &path, REFCLSID clsid, REFIID newer, REFIID older, HMODULE &module,
                         bool &isNewer);
// DllCanUnloadNow, then the module is freed.
void FreePluginModule(HMODULE &module);

struct Context;

// The driver's helper object handed to the plug-in.
class DriverUiHelper : public IPrintOemDriverUI {
public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE DrvGetDriverSetting(PVOID pci, PCSTR Feature, PVOID pOutput, DWORD cbSize,
                                                PDWORD pcbNeeded, PDWORD pdwOptionsReturned) override;
  HRESULT STDMETHODCALLTYPE DrvUpgradeRegistrySetting(HANDLE hPrinter, PCSTR pFeature, PCSTR pOption) override;
  HRESULT STDMETHODCALLTYPE DrvUpdateUISetting(PVOID pci, PVOID pOptItem, DWORD dwPreviousSelection,
                                               DWORD dwMode) override;

private:
  LONG refs_ = 1;
};

// ---- items -------------------------------------------------------------------
// Driver item ids (USERDATA.dwItemID) of the host's own items.
enum ItemId : ULONG_PTR {
  kItemOrientation = 1, kItemScale, kItemCopies, kItemSource, kItemQuality, kItemColor, kItemDuplex, kItemTTOption,
  kItemPaper, kItemIcmMethod, kItemIcmIntent, kItemMediaType, kItemDither, kItemNup = 16,
  kItemOutputOption = 25, kItemMirror = 26,
  kItemPrinterGroup = 30, kItemPrinter404, kItemPrinter405, kItemPrinter440, kItemPrinter427, kItemPrinter428,
  kItemFeature = 1000,  // + PPD feature index
};

// Storage behind an item list: the records the OPTITEMs point to.
struct ItemStore {
  std::vector<OPTITEM> items;  // capacity reserved: plug-in items are appended in place
  std::deque<OPTTYPE> types;
  std::deque<std::vector<OPTPARAM>> params;
  std::deque<USERDATA> userData;
  std::deque<std::u16string> texts;
  std::deque<std::string> keywords;
  size_t driverCount = 0;
};

// ---- one property sheet, DEVMODE operation or DC -----------------------------
struct Context {
  OEMUIOBJ uiObj{};  // first member: the plug-in's pci / poemuiobj leads here
  OEMUIPROCS procs{};
  DriverUiHelper helper;
  HANDLE printer = nullptr;
  bool ownPrinter = false;
  std::u16string name;
  std::u16string driverDir;  // local driver folder, with a trailing backslash
  std::vector<std::u16string> dependentFiles;  // full paths
  std::u16string pluginIni, pluginUi, ppdPath;
  Ppd ppd;
  bool ppdLoaded = false;
  UiPlugin plugin;
  std::vector<BYTE> devmode;                     // working DEVMODE
  std::map<std::string, std::string> installed;  // installable feature -> option
  std::map<UINT, DWORD> printerItems;             // host printer items by string id
  ItemStore store;
  OEMCUIPPARAM cuip{};
  OEMUIPSPARAM psp{};
  HANDLE heap = nullptr;
  bool document = true;
  DOCUMENTPROPERTYHEADER *dph = nullptr;
  std::u16string title;

  Context();
  ~Context();
  // Opens the printer (or takes the caller's handle), finds the plug-in INI
  // and the PPD, and loads the plug-in when there is one. FALSE with
  // ERROR_NOT_ENOUGH_MEMORY when the plug-in could not be loaded for lack of
  // memory; a missing plug-in leaves the context without one.
  bool Open(HANDLE callerHandle, LPCWSTR printerName, bool loadPlugin = true);
  // The full path of a plug-in the INI names: a plain file name, in the
  // driver folder, among the driver's dependent files, neither the INI itself
  // nor a file anyone but administrators and the system may change
  // (PluginRefusal, reported in the Application log). Empty for any other
  // name (the INI is open to users): no plug-in is loaded then; empty with
  // ERROR_NOT_ENOUGH_MEMORY when a security descriptor could not be read for
  // lack of memory.
  std::u16string PluginPath(const std::u16string &file) const;
  HostPrivate *Private() { return reinterpret_cast<HostPrivate *>(devmode.data() + kPublicSize); }
  DEVMODEW *Public() { return reinterpret_cast<DEVMODEW *>(devmode.data()); }
  BYTE *OemSection() { return devmode.data() + kPublicSize + sizeof(HostPrivate); }
  DWORD OemSize() const;
  // Current option keyword of a feature, or empty.
  std::string Selection(int feature) const;
  // Sets a feature's option unless a constraint forbids it.
  bool Select(int feature, int option);
  bool Conflicts(int feature, int option) const;
};

Context *LiveContext(PVOID pci);
// Why a plug-in file may be changed by others than administrators and the
// system: its owner or an allowed entry of its DACL granting another a write
// right, or the same of its folder (adding, deleting or renaming files in it
// included); empty when only they may. `unread` when a security descriptor
// could not be read (its error the last error): the file is refused then too.
std::u16string PluginRefusal(const std::u16string &path, bool &unread);
// The Application log's source and event of a plug-in refused because
// others may change it, reported once per file and process; its strings are
// the file and the reason.
inline constexpr char16_t kEventSource[] = u"PSHOST";
constexpr DWORD kEventPluginRefused = 1;
// The record of the plug-in's DrvUpdateUISetting calls, one line each
// ("<keyword or item id>=<selection> mode=<mode> ok|refused"); empty past the end.
std::string UpdateRecordLine(size_t i);
void ClearUpdateRecord();

// DEVMODE operations (ps_devmode.cpp).
void DefaultDevMode(Context &c);
void MergeDevMode(Context &c, const DEVMODEW *in);
// Current DEVMODE of the printer: defaults merged with its stored one.
void CurrentDevMode(Context &c);
// Public fields follow a feature selection where the driver mirrors it.
void MirrorFeature(Context &c, int feature);
// The installed options and printer items from the printer data; false when
// memory ran out reading them (last error ERROR_NOT_ENOUGH_MEMORY).
bool LoadInstalled(Context &c);
void SaveInstalled(Context &c);
// The FeatureKeyword printer-data format.
std::map<std::string, std::string> ParseFeatureKeyword(const BYTE *data, DWORD size);
std::string FormatFeatureKeyword(const std::vector<std::pair<std::string, std::string>> &entries);

// Items (ps_items.cpp).
void BuildDocumentItems(Context &c);
void BuildPrinterItems(Context &c);
// Takes an item's selection into the settings; FALSE (nothing changed) when a
// constraint forbids it.
bool ApplyItem(Context &c, OPTITEM &item);

} // namespace pshost

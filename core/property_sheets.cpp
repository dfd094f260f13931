// The document sheet (printing preferences and the no-UI DEVMODE service)
// and the device sheet (the Device Options page of the printer's
// properties): building, committing and freeing their SheetState.
#include <cstring>
#include "capfile.h"
#include "datafile.h"
#include "devmode.h"
#include "device_options.h"
#include "font_substitutions.h"
#include "lang_modules.h"
#include "model_data.h"
#include "model_record_queries.h"
#include "printer_queries.h"
#include "sheet_entries.h"
#include "sheet_pages.h"
#include "user_papers.h"

namespace qxpt {
namespace {

constexpr int kStampOffset = 852; // in the private part
constexpr UINT kDocumentIconId = 13;
constexpr UINT kDeviceIconId = 64082;

WCHAR g_helpFile[kPathChars]; // help file of the last sheet built (under g_libLock)

void PaperFix(DriverDevMode *dm) {
  DEVMODEW &p = dm->pub;
  if (p.dmPaperSize == 82 && p.dmPaperLength > p.dmPaperWidth) {
    SHORT t = p.dmPaperLength;
    p.dmPaperLength = p.dmPaperWidth;
    p.dmPaperWidth = t;
  }
}

// The stored DEVMODE is stale when it exists and does not carry the
// current version stamps.
bool StoredIsStale(const DEVMODEW *stored, const SHORT *versions) {
  return stored && !StampsMatch(stored, versions);
}

// The caller's output already is this driver's record of the same model.
bool IsOwnRecordOfModel(const DEVMODEW *out, const DriverDevMode &reference) {
  if (!out || out->dmSpecVersion != 0x401 || out->dmDriverVersion != 0x500 || out->dmSize != kDevModePublicSize ||
      out->dmDriverExtra != kDevModePrivateSize)
    return false;
  const auto *own = reinterpret_cast<const DriverDevMode *>(out);
  return std::memcmp(own->priv.modelName, reference.priv.modelName, sizeof own->priv.modelName) == 0;
}

void WriteOutput(const DriverDevMode &source, const DriverDevMode &modelReference, const DEVMODEW *input,
                 DWORD mode, DEVMODEW *output) {
  const DEVMODEW *in = input;
  if ((mode & DM_IN_BUFFER) && IsOwnRecordOfModel(output, modelReference)) in = nullptr;
  WriteOutputDevMode(&source, in, output);
}

void TakePrinterName(SheetState *s, LPCWSTR name) {
  CopyText(s->deviceName, kSheetDeviceNameChars, name);
  CopyText(s->PrinterName, 260, name);
  if (name && WideCharToMultiByte(CP_ACP, 0, name, -1, s->PrinterNameA, 260, nullptr, nullptr) == 0)
    s->PrinterNameA[0] = 0;
}

void InitLists(SheetState *s) {
  s->watermarks = &s->watermarkList.list;
  s->substitutions = &s->substitutionList.list;
  s->overlays = &s->overlayList.list;
  NodeListInit(s->watermarks, kWatermarkItemSize);
  NodeListInit(s->substitutions, kSubstitutionItemSize);
  NodeListInit(s->overlays, kOverlayItemSize);
}

int UserMeasure() {
  WCHAR text[4] = {};
  GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IMEASURE, text, 4);
  return text[0] == '1' ? 1 : 0;
}

void KeepHelpFile(HANDLE printer, LPCWSTR model) {
  WCHAR item[kPathChars] = {}, path[kPathChars];
  GetOwnModulePath(path, kPathChars);
  WCHAR help[kPathChars] = {};
  if (ReadDatSection(51, model, item, path, kPathChars) > 0 && DriverFolderFile(item, help, kPathChars) &&
      !FindLangFile(help, kPathChars))
    help[0] = 0;
  if (!help[0]) CopyText(help, kPathChars, GetDriverHelpFile(printer));
  LibLock lock;
  CopyText(g_helpFile, kPathChars, help);
}

// Steps shared by both sheets once the committed DEVMODE is made: language
// modules, help file, user papers, working copy and the model copy.
void TakeModulesAndModel(SheetState *s, LPCWSTR model) {
  s->stringModule = LoadSheetLangModule(11, model);
  HMODULE dialogs = LoadSheetLangModule(12, model);
  KeepHelpFile(s->printer, model);
  RefreshUserPaperCache();
  RefreshUserLongPaperCache();
  s->dialogModule = dialogs ? dialogs : s->stringModule;
  s->workingDevMode = s->committedDevMode;
  s->devMode = &s->workingDevMode;
  s->devModePrivate = &s->workingDevMode.priv;
  {
    LibLock lock;
    if (const ModelRecord *r = GetModelRecord(model)) s->model = *r;
  }
  if (s->workingDevMode.priv.installedOptions & 1) s->model.finisherType |= SHORT(0x8000);
  else s->model.finisherType &= SHORT(0x7FFF);
  s->measure = UserMeasure();
  if (s->stringModule) LoadNamesFrom(s->stringModule);
}

// The printer font list and substitutions of a ResidentFont model; false
// when they cannot be loaded.
bool LoadFonts(SheetState *s, LPCWSTR model) {
  if (!(s->model.flags & kFlagResidentFont)) return true;
  WCHAR dataFile[kPathChars];
  GetDriverDataFile(s->printer, dataFile, kPathChars);
  if (IsLibraryFileName(dataFile)) {
    LibLock lock;
    s->fontList = LoadResidentFontListFrom(dataFile, FindModelEntry(model));
  }
  return LoadFontSubstitutions(s->fontList, s->substitutions, model) == 0;
}

bool AddPage(SheetState *s, PROPSHEETPAGEW &page) {
  if (!s->propSheetFunction) return false;
  HPROPSHEETPAGE h = CreatePropertySheetPageW(&page);
  if (!h) return false;
  if (s->propSheetFunction(s->propSheetHandle, CPSFUNC_ADD_HPROPSHEETPAGE, reinterpret_cast<LPARAM>(h), 0)) return true;
  DestroyPropertySheetPage(h);
  return false;
}

struct PageSpec {
  UINT templateId;
  UINT titleId;
  DLGPROC procedure;
};

// Adds the pages whose templates the dialog module holds; the first page
// added carries the callback. Returns the number added.
int AddLangPages(SheetState *s, const PageSpec *specs, int count, DWORD flags, LPFNPSPCALLBACKW callback) {
  int added = 0;
  if (!s->dialogModule) return 0;
  for (int i = 0; i < count; ++i) {
    int id = CheckLangDialogId(s->dialogModule, specs[i].templateId);
    if (!id) continue;
    WCHAR title[129] = {};
    if (s->stringModule) LoadLangString(s->stringModule, specs[i].titleId, title, 129);
    PROPSHEETPAGEW page{};
    page.dwSize = sizeof page;
    page.dwFlags = flags;
    page.hInstance = s->dialogModule;
    page.pszTemplate = MAKEINTRESOURCEW(id);
    page.pszTitle = title;
    page.pfnDlgProc = specs[i].procedure;
    page.lParam = reinterpret_cast<LPARAM>(s);
    if (added == 0 && callback && s->propSheetFunction) {
      page.dwFlags |= PSP_USECALLBACK;
      page.pfnCallback = callback;
    }
    if (AddPage(s, page)) ++added;
  }
  return added;
}

void AddSupportPage(SheetState *s, LPCWSTR model) {
  WCHAR url[kPathChars], library[kPathChars];
  if (!ReadCapValue(s->printer, model, TEXT("AskQelURL"), url, kPathChars) || !url[0]) return;
  if (!GetCapFilePath(s->printer, model, TEXT("AskQelRES"), library, kPathChars)) return;
  HMODULE m = LoadLibraryW(library);
  if (!m) return;
  s->supportModule = m;
  PROPSHEETPAGEW page{};
  page.dwSize = sizeof page;
  page.dwFlags = PSP_USEHICON | PSP_HASHELP;
  page.hInstance = m;
  page.pszTemplate = MAKEINTRESOURCEW(800);
  page.hIcon = LoadIconW(m, MAKEINTRESOURCEW(1102));
  page.pfnDlgProc = AskPageDlgProc;
  page.lParam = reinterpret_cast<LPARAM>(s);
  AddPage(s, page);
}

// A zeroed sheet with the caller's printer and property-sheet interface.
SheetState *NewSheet(PPROPSHEETUI_INFO info, HANDLE printer, LPCWSTR name) {
  SheetState *s = AllocSheet();
  if (!s) return nullptr;
  TakePrinterName(s, name);
  s->printer = printer;
  s->propSheetHandle = info->hComPropSheet;
  s->propSheetFunction = info->pfnComPropSheet;
  InitLists(s);
  return s;
}

// The committed DEVMODE is made: the sheet is valid from here.
void MarkBuilt(SheetState *s) {
  s->devMode = &s->committedDevMode;
  s->devModePrivate = &s->committedDevMode.priv;
  s->valid = 1;
  s->ownModule = g_instance;
}

// Loads the sheet's lists (the document sheet's watermarks and overlays
// too); a loader may not change the model's flags. False (the sheet freed)
// when one fails.
bool LoadListsOrFree(SheetState *s, LPCWSTR model, bool documentLists) {
  DWORD flags = s->model.flags;
  bool loaded = LoadFonts(s, model);
  loaded = loaded && (!documentLists || LoadWatermarks(s) == 0);
  loaded = loaded && (!documentLists || LoadDefinedOverlays(s) == 0);
  s->model.flags = flags;
  if (!loaded) FreeSession(s);
  return loaded;
}

// Registers the pages' window classes and adds the pages the dialog module holds.
void AddPages(SheetState *s, const PageSpec *specs, int count, DWORD flags, LPFNPSPCALLBACKW callback) {
  RegisterControlClasses(g_instance, s->dialogModule);
  InitCommonControls();
  AddLangPages(s, specs, count, flags, callback);
}

LONG BuildDocumentSheet(PPROPSHEETUI_INFO info, DOCUMENTPROPERTYHEADER *dph, const PRINTER_INFO_2W *pi,
                        const SHORT *versions, LPCWSTR model) {
  const DEVMODEW *stored = pi->pDevMode;
  bool stale = StoredIsStale(stored, versions);
  SheetState *s = NewSheet(info, dph->hPrinter, dph->pszPrinterName ? dph->pszPrinterName : pi->pPrinterName);
  if (!s) return -1;
  s->inDevMode = dph->pdmIn;
  s->outDevMode = dph->pdmOut;
  s->mode = WORD(dph->fMode);

  if (!BuildDefaultDevMode(&s->defaultDevMode, s->PrinterName, s->printer)) {
    FreeSession(s);
    return -1;
  }
  s->committedDevMode = s->defaultDevMode;
  if (!stale) {
    // Without memory for a merge the sheet would show (and keep) the
    // default in place of the settings: it does not open.
    bool merged = !stored || MergeDevMode(&s->committedDevMode, stored);
    if (merged && (dph->fMode & DM_IN_BUFFER) && dph->pdmIn) merged = MergeDevMode(&s->committedDevMode, dph->pdmIn);
    if (!merged) {
      FreeSession(s);
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return -1;
    }
  }
  if ((GetVersion() & 0xFF) >= 6) AutoConfigureOptions(s->printer, model, 0, 0);
  if (!ApplyDeviceOptions(s->printer, &s->committedDevMode)) {
    FreeSession(s);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return -1;
  }
  if (const DefaultSettings *d = FindModelDefaults(model)) {
    s->committedDevMode.priv.fontAliasingDisabled = d->UDbDisableFontAlias;
    s->committedDevMode.priv.patternSize = d->UDPatternSize;
  }
  MarkBuilt(s);
  TakeModulesAndModel(s, model);
  s->editable = (dph->fMode & DM_NOPERMISSION) ? 0 : 1;
  if (!LoadListsOrFree(s, model, true)) return -1;

  static const PageSpec kPages[] = {
      {100, 2014, SetupDlgProc}, {200, 2015, JobOptionDlgProc}, {302, 2004, ImageDlgProc}};
  AddPages(s, kPages, 3, PSP_USETITLE | PSP_HASHELP, SheetPageCallback);
  AddSupportPage(s, model);

  info->UserData = reinterpret_cast<ULONG_PTR>(s);
  info->Result = 0;
  return 1;
}

// Reads the printer and brings the model data up to date; null (and no
// model) when the printer cannot be read, or when memory ran out for the
// model's entry (last error ERROR_NOT_ENOUGH_MEMORY: without the versions the
// printer's stored settings would be taken for stale).
PRINTER_INFO_2W *ReadPrinter(HANDLE printer, LPWSTR model, SHORT *versions) {
  PRINTER_INFO_2W *pi = GetPrinterInfo2(printer);
  if (!pi) return nullptr;
  ModelOfPrinter(pi, model, kModelNameChars + 1);
  SHORT stamps[6] = {};
  if (LoadModelData(model, stamps, FALSE) < 0) {
    GlobalFree(pi);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (versions) std::memcpy(versions, stamps, kStampCount * sizeof(SHORT));
  return pi;
}

void FillInfoHeader(LPARAM lParam, LPWSTR title, ULONG_PTR icon) {
  auto *hdr = reinterpret_cast<PPROPSHEETUI_INFO_HEADER>(lParam);
  hdr->Flags = PSUIHDRF_NOAPPLYNOW | PSUIHDRF_PROPTITLE;
  hdr->pTitle = title;
  hdr->hInst = g_instance;
  hdr->IconID = icon;
}

// Reason DESTROY: an applied device sheet saves its options again, the
// result goes to the property sheet, and the sheet is freed.
void DestroySheet(PPROPSHEETUI_INFO info) {
  auto *sheet = reinterpret_cast<SheetState *>(info->UserData);
  if (!sheet) return;
  WORD applied = sheet->sheetFlags & kSheetApplied;
  if (applied && (sheet->sheetFlags & kSheetDeviceSheet)) SaveDeviceOptions(sheet->printer, sheet->devMode);
  if (sheet->propSheetFunction) sheet->propSheetFunction(sheet->propSheetHandle, CPSFUNC_SET_RESULT, 0, applied);
  FreeSession(sheet);
  info->UserData = 0;
}

} // namespace

SheetState *AllocSheet() {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(SheetState));
  if (!h) return nullptr;
  auto *sheet = static_cast<SheetState *>(GlobalLock(h));
  if (!sheet) GlobalFree(h);
  return sheet;
}

void GetSheetHelpFile(LPWSTR out, int cch) {
  LibLock lock;
  CopyText(out, cch, g_helpFile);
}

int StampsMatch(const DEVMODEW *dm, const SHORT *versions) {
  if (!dm || !versions || dm->dmDriverExtra < kStampOffset + kStampCount * sizeof(SHORT)) return 0;
  SHORT stamps[kStampCount];
  std::memcpy(stamps, reinterpret_cast<const BYTE *>(dm) + dm->dmSize + kStampOffset, sizeof stamps);
  return std::memcmp(stamps, versions, sizeof stamps) == 0 ? 1 : 0;
}

HMODULE LoadSheetLangModule(int item, LPCWSTR model) {
  LPCWSTR fallback = item == 11 ? TEXT("QXPTS%s.DLL") : TEXT("QXPTR%s.DLL");
  WCHAR pattern[64] = {}, path[kPathChars];
  GetOwnModulePath(path, kPathChars);
  if (ReadDatSection(item, model, pattern, path, kPathChars) > 0)
    if (HMODULE m = LoadLangModule(pattern)) return m;
  return LoadLangModule(fallback);
}

void LoadNamesFrom(HMODULE stringModule) {
  LibLock lock;
  HMODULE saved = g_stringModule;
  g_stringModule = stringModule;
  LoadPaperNames();
  LoadSourceNames();
  LoadPaperTypeNames();
  g_stringModule = saved;
}

void ModelOfPrinter(const PRINTER_INFO_2W *info, LPWSTR out, int cch) {
  CopyText(out, cch, info ? info->pDriverName : nullptr);
}

LONG NoUiDocumentProperties(DOCUMENTPROPERTYHEADER *dph, const PRINTER_INFO_2W *pi, const SHORT *versions) {
  if (!dph->pdmOut) return LONG(dph->cbOut);
  auto d = static_cast<DriverDevMode *>(GlobalAlloc(GPTR, sizeof(DriverDevMode)));
  if (!d) return -1;
  LPCWSTR name = dph->pszPrinterName ? dph->pszPrinterName : pi->pPrinterName;
  if (!BuildDefaultDevMode(d, name, dph->hPrinter)) {
    GlobalFree(d);
    return -1;
  }
  // A merge (or the installed options) without memory would answer the
  // default as the printer's or the caller's settings: the call fails.
  const DEVMODEW *stored = pi->pDevMode;
  bool merged = !(stored && StampsMatch(stored, versions)) || MergeDevMode(d, stored);
  if (merged && !StoredIsStale(stored, versions)) PaperFix(d);
  if (merged && (dph->fMode & DM_IN_BUFFER) && dph->pdmIn) {
    DWORD fields = d->pub.dmFields;
    merged = MergeDevMode(d, dph->pdmIn);
    PaperFix(d);
    d->pub.dmFields |= fields;
  }
  if (!merged || !ApplyDeviceOptions(dph->hPrinter, d)) {
    GlobalFree(d);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return -1;
  }
  if ((dph->fMode & DM_UPDATE) && name)
    SendMessageW(HWND_BROADCAST, WM_DEVMODECHANGE, 0, reinterpret_cast<LPARAM>(name));
  if (dph->fMode & (DM_UPDATE | DM_COPY)) WriteOutput(*d, *d, dph->pdmIn, dph->fMode, dph->pdmOut);
  GlobalFree(d);
  return 1;
}

LONG DocumentPropertySheetsBody(PPROPSHEETUI_INFO info, LPARAM lParam) {
  auto *dph = reinterpret_cast<DOCUMENTPROPERTYHEADER *>(info ? info->lParamInit : lParam);
  if (!dph || dph->cbSize < sizeof(DOCUMENTPROPERTYHEADER)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  if (!info || info->Reason == PROPSHEETUI_REASON_INIT) {
    WCHAR model[kModelNameChars + 1];
    SHORT versions[kStampCount];
    PRINTER_INFO_2W *pi = ReadPrinter(dph->hPrinter, model, versions);
    if (!pi) return -1;
    LONG result;
    if (!info) {
      dph->cbOut = kDriverDevModeSize;
      result = dph->fMode == 0 ? LONG(kDriverDevModeSize) : NoUiDocumentProperties(dph, pi, versions);
    } else {
      result = BuildDocumentSheet(info, dph, pi, versions, model);
    }
    GlobalFree(pi);
    return result;
  }
  auto *sheet = reinterpret_cast<SheetState *>(info->UserData);
  switch (info->Reason) {
  case PROPSHEETUI_REASON_GET_INFO_HEADER:
    if (!lParam) return -1;
    FillInfoHeader(lParam, dph->pszPrinterName, kDocumentIconId);
    return 1;
  case PROPSHEETUI_REASON_DESTROY:
    DestroySheet(info);
    return 1;
  case PROPSHEETUI_REASON_SET_RESULT: {
    auto *result = reinterpret_cast<PSETRESULT_INFO>(lParam);
    if (!result) return -1;
    if (result->Result == CPSUI_OK) CommitSession(sheet, 0);
    info->Result = ULONG_PTR(result->Result);
    return 1;
  }
  }
  return -1;
}

int CommitSession(SheetState *s, int copyWorking) {
  if (!s || !s->valid) return -1;
  // Reporting the result below reaches the sheet's own SET_RESULT again.
  if (s->committing) return 1;
  s->committing = 1;
  if (copyWorking && s->devMode != &s->committedDevMode) s->committedDevMode = *s->devMode;
  bool applied = (s->sheetFlags & kSheetApplied) != 0;
  if ((s->mode & DM_PROMPT) && !applied) {
    s->devMode = &s->committedDevMode;
    s->devModePrivate = &s->committedDevMode.priv;
  }
  if ((s->mode & (DM_UPDATE | DM_COPY)) && s->outDevMode)
    WriteOutput(*s->devMode, s->committedDevMode, s->inDevMode, s->mode, s->outDevMode);
  if (applied) {
    if (s->sheetFlags & kSheetDeviceSheet) {
      SaveDeviceOptions(s->printer, s->devMode);
      PRINTER_INFO_7W publish{};
      publish.dwAction = DSPRINT_UPDATE;
      SetPrinterW(s->printer, 7, reinterpret_cast<LPBYTE>(&publish), 0);
    }
    if (s->propSheetFunction) s->propSheetFunction(s->propSheetHandle, CPSFUNC_SET_RESULT, 0, CPSUI_OK);
  }
  s->committing = 0;
  return 1;
}

// The pages cache no icons: the only page icon, the support page's, is a
// shared resource icon that is never destroyed.
void DestroyCachedIcons() {}

void FreeSession(SheetState *s) {
  if (!s) return;
  if (s->fontList) FreeResidentFontList(s->fontList);
  s->fontList = nullptr;
  if (s->substitutions) NodeListClear(s->substitutions);
  DestroyCachedIcons();
  if (s->dialogModule && s->dialogModule != s->stringModule) FreeLangModule(s->dialogModule);
  if (s->stringModule) FreeLangModule(s->stringModule);
  if (s->supportModule) FreeLibrary(s->supportModule);
  if (s->overlays) NodeListClear(s->overlays);
  if (s->watermarks) NodeListClear(s->watermarks);
  HGLOBAL h = GlobalHandle(s);
  GlobalUnlock(h);
  GlobalFree(h);
}

UINT CALLBACK SheetPageCallback(HWND, UINT message, LPPROPSHEETPAGEW page) {
  if (message == PSPCB_RELEASE && page) CommitSession(reinterpret_cast<SheetState *>(page->lParam), 0);
  return 1;
}

UINT CALLBACK DevicePageCallback(HWND, UINT, LPPROPSHEETPAGEW) { return 1; }

LONG DevicePropertySheetsBody(PPROPSHEETUI_INFO info, LPARAM lParam) {
  auto *dph = info ? reinterpret_cast<DEVICEPROPERTYHEADER *>(info->lParamInit) : nullptr;
  if (!dph) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  switch (info->Reason) {
  case PROPSHEETUI_REASON_INIT: {
    WCHAR model[kModelNameChars + 1];
    PRINTER_INFO_2W *pi = ReadPrinter(dph->hPrinter, model, nullptr);
    if (!pi) return 0;
    SheetState *s = NewSheet(info, dph->hPrinter, dph->pszPrinterName ? dph->pszPrinterName : pi->pPrinterName);
    GlobalFree(pi);
    if (!s) return -1;
    if (!BuildDefaultDevMode(&s->committedDevMode, s->PrinterName, s->printer)) {
      FreeSession(s);
      return -1;
    }
    ApplyDeviceOptions(s->printer, &s->committedDevMode);
    MarkBuilt(s);
    TakeModulesAndModel(s, model);
    s->editable = (dph->Flags & DPS_NOPERMISSION) ? 0 : 1;
    if (!LoadListsOrFree(s, model, false)) return -1;
    s->sheetFlags |= kSheetDeviceSheet;
    static const PageSpec kPage[] = {{400, 2013, DeviceOptionDlgProc}};
    AddPages(s, kPage, 1, PSP_USETITLE, DevicePageCallback);
    info->UserData = reinterpret_cast<ULONG_PTR>(s);
    info->Result = 0;
    return 1;
  }
  case PROPSHEETUI_REASON_GET_INFO_HEADER:
    if (!lParam) return -1;
    FillInfoHeader(lParam, dph->pszPrinterName, kDeviceIconId);
    return 1;
  case PROPSHEETUI_REASON_DESTROY:
    DestroySheet(info);
    return 1;
  case PROPSHEETUI_REASON_SET_RESULT: {
    auto *result = reinterpret_cast<PSETRESULT_INFO>(lParam);
    if (!result) return -1;
    info->Result = ULONG_PTR(result->Result);
    return 1;
  }
  }
  return -1;
}

} // namespace qxpt

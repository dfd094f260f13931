// The driver's items in the document properties: which of them the plug-in's
// pages take over (slots, hide flags, help), the paper filter, the item
// callback, the pages added to the sheet, and the write-back of the pages'
// selections into the driver's items.
#include "document_items.h"
#include "dialog_utilities.h"
#include "plugin_files.h"
#include "sheet_context.h"
#include "system_modules.h"
#include <cstring>
#include <string>

namespace psui {
namespace {

using String = std::basic_string<WCHAR>;

// One row ties the keyword found in an item's USERDATA to the slot that receives the item's index
// and selection, and to a help index. kHelpOnly reuses the type with slot 0; that 0 is not read
// there, because a match in that table only gives help.
struct KeywordSlot {
  const char *keyword;
  DWORD slot;
  DWORD help;  // 0: none
};

// PPD keywords of the items the pages present: hidden, value kept.
const KeywordSlot kKeywordSlots[] = {
    {"QEControl", kSlotControl, 0},
    {"QESeparationorder", kSlotSeparationOrder, 0},
    {"QEOverPrint", kSlotOverPrint, 0},
    {"QEProcessMode", kSlotProcessMode, 0},
    {"QEBlackSubstitution", kSlotBlackSubstitution, 0},
    {"QEAlwaysPrnHT", kSlotAlwaysPrintHalftone, 0},
    {"QEColorRenderStyle", kSlotColorRenderStyle, 0},
    {"QEColorRenderDict", kSlotColorRenderDict, 0},
    {"QETargetColor", kSlotTargetColor, 0},
    {"QETone", kSlotTone, 0},
    {"QEHalftoneMode", kSlotHalftoneMode, 0},
    {"QEOutputMode", kSlotOutputMode, 802},
    {"QEJob_Type", kSlotJobType, 0},
    {"QECollate", kSlotCollate, 807},
    {"OutputBin", kSlotOutputBin, 808},
    {"QEStaple", kSlotStaple, 822},
    {"QEDrumClean", kSlotDrumClean, 1203},
    {"QEHDDSpool", kSlotHddSpool, 1204},
    {"QEOverlay", kSlotOverlay, 0},
    {"QEPunch", kSlotPunch, 823},
    {"QEBindPosition", kSlotBindPosition, 824},
    {"QEColorICMS", kSlotColorIcms, 0},
    {"QECMYKProfile", kSlotCmykProfile, 0},
    {"QERGBProfile", kSlotRgbProfile, 0},
    {"QECMYKInputProfile", kSlotCmykInputProfile, 0},
    {"QECMYKLinkProfile", kSlotCmykLinkProfile, 0},
    {"QEOutProfile", kSlotOutProfile, 0},
    {"QESimProfile", kSlotSimProfile, 0},
    {"QEPureBlack", kSlotPureBlack, 0},
    {"QEPreserveBlack", kSlotPreserveBlack, 0},
    {"QEColorMatch", kSlotColorMatch, 0},
    {"QEResolution", kSlotResolution, 0},
    {"QEImageSmoothing", kSlotImageSmoothing, 0},
    {"QEBlackSubGra", kSlotBlackSubGray, 0},
    {"QEScreenObo", kSlotScreenObo, 0},
    {"QEHairLine", kSlotHairLine, 0},
    {"QETrapping", kSlotTrapping, 0},
};

// Items that stay visible and get the plug-in's help.
const KeywordSlot kHelpOnly[] = {
    {"QEMediaType", 0, 413},  {"QEManualFeed", 0, 603}, {"TraySwitch", 0, 601},
    {"QEPageSizeCheck", 0, 602}, {"QEEnvRotate", 0, 2201},
};

// Written to UserItemID of the staple item. It lies outside the ids 3 and 5 to 11 that
// ApplyOptionValues looks for, so the two uses of UserItemID cannot meet.
constexpr BYTE kStapleUserItem = 200;
constexpr UINT kMirrorNameId = 423;
constexpr ULONG_PTR kOutputOptionItemId = 25;
constexpr size_t kHiddenPaperNames = 12;
constexpr size_t kPaperNameChars = 259;

// Standard items by DEVMODE id: their slot and whether they are hidden.
struct PublicSlot {
  BYTE dmPub;
  DWORD slot;
  // False leaves the item visible on the driver's own page, so its selection can move on after the
  // slot was taken. Code that needs the current choice reads it through SlotItem, not from the
  // copied value.
  bool hide;
};
// Each id occurs once here, and a match ends the work on that item in MapDocumentItems, so these
// items never reach the keyword tables.
const PublicSlot kPublicSlots[] = {
    {DMPUB_ORIENTATION, kSlotOrientation, false}, {DMPUB_SCALE, kSlotScale, true},
    {DMPUB_COPIES_COLLATE, kSlotCopies, true},    {DMPUB_PRINTQUALITY, kSlotPrintQuality, true},
    {DMPUB_COLOR, kSlotColor, false},             {DMPUB_DUPLEX, kSlotDuplex, false},
    {DMPUB_NUP, kSlotPagesPerSheet, false},
};

// Stores where the item is and a copy of its selection. The copy is what ApplyPageSettings later
// writes back; it does not follow changes made to the item itself. If two items match one slot,
// the later one wins.
void TakeSlot(DocumentSheetContext &c, OPTITEM &item, DWORD index, DWORD slot, bool hide) {
  c.item[slot] = index;
  c.value[slot] = DWORD(item.Sel);
  if (hide) item.Flags |= OPTIF_HIDE;
}

// Options of the paper item named in the INI's HidePaperName list are hidden.
void FilterPaperNames(OPTITEM &paper, LPCWSTR ini) {
  if (!paper.pOptType || !paper.pOptType->pOptParam || !ini || !*ini) return;
  // 12 * 260 + 2 = 3122 characters: twelve names of 259 characters with a comma each.
  // GetPrivateProfileStringW cuts a longer list to fit.
  WCHAR list[kHiddenPaperNames * (kPaperNameChars + 1) + 2] = {};
  GetPrivateProfileStringW(TEXT("Plg_Feature"), TEXT("HidePaperName"), TEXT(""), list, DWORD(std::size(list)), ini);
  String all(list);
  size_t taken = 0, start = 0;
  // With "A4,B5" the first pass ends at 2 and moves start to 3; the second finds no comma, ends at
  // 5 and moves start to 6, past the size, which stops the loop. An empty list makes one pass with
  // an empty name.
  while (start <= all.size() && taken < kHiddenPaperNames) {
    size_t end = all.find(WCHAR(','), start);
    if (end == String::npos) end = all.size();
    String name = all.substr(start, end - start);
    start = end + 1;
    ++taken;
    // A skipped entry still counts towards the twelve. Names are compared as written, so case and
    // blanks after a comma matter.
    if (name.empty() || name.size() > kPaperNameChars) continue;
    for (WORD k = 0; k < paper.pOptType->Count; ++k) {
      OPTPARAM &o = paper.pOptType->pOptParam[k];
      // pData may be a string resource id instead of a pointer, and comparing such a value as text
      // would read an invalid address. The option is flagged, not removed, so the indexes of the
      // other options, and with them Sel, keep their meaning.
      if (o.pData && !IS_INTRESOURCE(o.pData) && name == o.pData) o.Flags |= OPTPF_HIDE;
    }
  }
}

// The item's help: its index and the plug-in's help file.
void GiveHelp(OPTITEM &item, DWORD help, POIEXT ext) {
  // Without an extension the index is still set, but the flag must stay off, since it tells the
  // common UI that pOIExt is valid. One extension is shared by every item given help in a pass.
  item.HelpIndex = help;
  if (!ext) return;
  item.pOIExt = ext;
  item.Flags |= OPTIF_HAS_POIEXT;
}

} // namespace

// Returns null without a heap or memory, and callers then go on without plug-in help. pHelpFile
// points at the process-wide path buffer, not at a copy, so StartCommonUIProp has to fill that
// buffer and a later call changes what the extension names.
POIEXT NewHelpExtension(HANDLE heap) {
  auto *ext = static_cast<POIEXT>(heap ? HeapAlloc(heap, HEAP_ZERO_MEMORY, sizeof(OIEXT)) : nullptr);
  if (!ext) return nullptr;
  ext->cbSize = sizeof(OIEXT);
  ext->hInstCaller = PluginModule();
  ext->pHelpFile = Process().helpFile;
  return ext;
}

HRESULT StartCommonUIProp(HANDLE printer, std::basic_string<WCHAR> &ini) {
  ini.clear();
  if (!FindPluginFiles(printer, ini) || ini.empty()) return E_FAIL;
  WCHAR name[MAX_PATH] = {};
  GetPrivateProfileStringW(TEXT("DependentFiles"), TEXT("HELP"), TEXT(""), name, MAX_PATH, ini.c_str());
  ProcessState &p = Process();
  DWORD size = sizeof p.helpFile;
  // Cleared first so that the path of an earlier printer does not survive if no new one is built.
  // Neither a missing HELP entry nor a failed build changes the S_OK result; only a missing INI
  // fails the start. The size passed along is in bytes.
  p.helpFile[0] = 0;
  BuildDriverFilePath(p.helpFile, &size, name);
  return S_OK;
}

// Sorts each item by DEVMODE id first, and looks at the driver's private data only for items whose
// id does not settle the matter.
void MapDocumentItems(DocumentSheetContext &c, POEMCUIPPARAM p, LPCWSTR ini) {
  // Index 0 is a real item, so a zeroed context would point every slot at the first item. The
  // marker has to be written before any slot is taken.
  for (DWORD &s : c.item) s = kNoItem;
  // This slot is not filled from a matching item: bit 0 of the capability alone sets its index to
  // 0.
  if (GetCompressionCapability(p->hPrinter) & 1) c.item[kSlotCompression] = 0;
  POIEXT help = NewHelpExtension(p->hOEMHeap);
  ProcessState &proc = Process();
  // These indexes are process-wide, so those of an earlier sheet must go before this item array is
  // scanned.
  proc.defaultSourceItem = proc.mediaTypeItem = kNoItem;
  for (DWORD i = 0; i < p->cDrvOptItems; ++i) {
    OPTITEM &item = p->pDrvOptItems[i];
    BYTE dm = item.DMPubID;
    bool mapped = false;
    for (const PublicSlot &s : kPublicSlots) {
      if (s.dmPub != dm) continue;
      TakeSlot(c, item, i, s.slot, s.hide);
      mapped = true;
    }
    if (mapped) continue;
    if (dm == DMPUB_DEFSOURCE) {
      proc.defaultSourceItem = i;
      continue;
    }
    if (dm == DMPUB_MEDIATYPE) {
      proc.mediaTypeItem = i;
      continue;
    }
    if (dm == DMPUB_FORMNAME) {
      FilterPaperNames(item, ini);
      continue;
    }
    // Only DMPUB_NONE, 14, 15 and ids from 18 up go on to the private data: 17 is skipped, 18
    // passes.
    if (dm != DMPUB_NONE && dm != 14 && dm != 15 && dm < 18) continue;
    auto *u = reinterpret_cast<USERDATA *>(item.UserData);
    if (!u) continue;
    // Found by its item id, not by keyword. Only the index is kept; the item stays visible and no
    // value is copied.
    if (u->dwItemID == kOutputOptionItemId) {
      c.item[kSlotOutputOption] = i;
      item.UserItemID = BYTE(i);
    }
    // The name is compared as a resource id, so no string is read. This has to come before the
    // keyword test, which leaves the loop for items that have none.
    if (item.pName == MAKEINTRESOURCEW(kMirrorNameId)) TakeSlot(c, item, i, kSlotMirror, true);
    if (!u->pKeyWordName) continue;
    const char *kw = u->pKeyWordName;
    for (const KeywordSlot &k : kKeywordSlots) {
      if (std::strcmp(kw, k.keyword) != 0) continue;
      TakeSlot(c, item, i, k.slot, true);
      if (k.help) GiveHelp(item, k.help, help);
      if (k.slot == kSlotStaple) item.UserItemID = kStapleUserItem;
    }
    for (const KeywordSlot &k : kHelpOnly)
      if (std::strcmp(kw, k.keyword) == 0) GiveHelp(item, k.help, help);
  }
}

// The host calls twice: with no item array it asks for the count, here 0, and the set-up runs only
// on the call that brings the array.
HRESULT DocumentCommonUIProp(UiPluginObject &self, POEMCUIPPARAM p, const std::basic_string<WCHAR> &ini) {
  if (!p->pOEMOptItems) {
    p->cOEMOptItems = 0;
    return S_OK;
  }
  p->OEMCUIPCallback = DocumentItemCallback;
  p->pOEMUserData = &self;
  if (p->cOEMOptItems) std::memset(p->pOEMOptItems, 0, sizeof(OPTITEM) * p->cOEMOptItems);
  // Whether the user may change printer data: a test write.
  DWORD tick = GetTickCount();
  // The result of the write is the answer, so the value stays behind in the printer's data when
  // the user has the right.
  Process().rightsToChangePrinterData =
      SetPrinterDataW(p->hPrinter, const_cast<LPWSTR>(TEXT("W_TEST")), REG_DWORD, reinterpret_cast<LPBYTE>(&tick),
                      sizeof tick) == ERROR_SUCCESS;
  self.heap = p->hOEMHeap;
  auto *c = static_cast<DocumentSheetContext *>(
      self.heap ? HeapAlloc(self.heap, HEAP_ZERO_MEMORY, sizeof(DocumentSheetContext)) : nullptr);
  // The new context is allocated before the old one is released, so on failure self still holds
  // the earlier one.
  if (!c) return E_OUTOFMEMORY;
  // HeapValidate tells whether the old block belongs to the present heap. A block from another
  // heap is not freed here; its pointer is just replaced.
  if (self.documentContext && HeapValidate(self.heap, 0, self.documentContext))
    HeapFree(self.heap, 0, self.documentContext);
  self.documentContext = c;
  self.documentParam = p;
  c->cuipParam = p;
  // copy writes no terminating zero; the zeroed allocation supplies it.
  ini.copy(c->pluginIni, MAX_PATH - 1);
  MapDocumentItems(*c, p, c->pluginIni);
  c->newerDriver = self.hideStandardUiAsked;
  return S_OK;
}

LONG APIENTRY DocumentItemCallback(PCPSUICBPARAM cb, POEMCUIPPARAM p) {
  if (!cb || !p) return CPSUICB_ACTION_NONE;
  auto *dm = static_cast<OemPrivateDevMode *>(p->pOEMDM);
  auto *self = static_cast<UiPluginObject *>(p->pOEMUserData);
  DocumentSheetContext *c = self ? self->documentContext : nullptr;
  auto uiValueStep = [&] {
    if (dm && p->pOEMOptItems && p->cOEMOptItems) dm->UiValue = p->pOEMOptItems[0].Sel;
  };
  switch (cb->Reason) {
  case CPSUICB_REASON_APPLYNOW:
    if (dm && c) {
      // Read from the live items, because both stay visible on the driver's pages and may differ
      // from the values copied at set-up. Without the item the stored code is left alone.
      if (POPTITEM nup = SlotItem(*c, kSlotPagesPerSheet)) dm->NupCode = BYTE(nup->Sel);
      if (POPTITEM orient = SlotItem(*c, kSlotOrientation)) dm->OrientationCode = BYTE(orient->Sel);
    }
    uiValueStep();
    break;
  case CPSUICB_REASON_SETACTIVE: Process().sheetFlags |= 1; break;
  case CPSUICB_REASON_KILLACTIVE: uiValueStep(); break;
  default: break;
  }
  return CPSUICB_ACTION_NONE;
}

// Gives null for a slot without an item, a context without host parameters or an index past the
// host's count. The pointer leads into the host's array, so writing through it changes the
// driver's item.
POPTITEM SlotItem(const DocumentSheetContext &c, DWORD slot) {
  if (!HasSlot(c, slot) || !c.cuipParam || c.item[slot] >= c.cuipParam->cDrvOptItems) return nullptr;
  return &c.cuipParam->pDrvOptItems[c.item[slot]];
}

OemPrivateDevMode *SheetPrivateDevMode(const DocumentSheetContext &c) {
  return c.cuipParam ? static_cast<OemPrivateDevMode *>(c.cuipParam->pOEMDM) : nullptr;
}

BOOL RightsToChangePrinterData() { return Process().rightsToChangePrinterData; }

// value goes both ways: it brings the wanted selection and, if the driver refuses it, comes back
// as the previous one. With kNoItem or a missing driver routine it returns 0 and leaves value
// alone, so callers may pass slots that were never filled.
BOOL SetDriverItem(POEMCUIPPARAM p, DWORD index, DWORD &value, DWORD mode) {
  if (index == kNoItem || !p || index >= p->cDrvOptItems || !p->poemuiobj || !p->poemuiobj->pOemUIProcs ||
      !p->poemuiobj->pOemUIProcs->DrvUpdateUISetting)
    return 0;
  OPTITEM &item = p->pDrvOptItems[index];
  LONG previous = item.Sel;
  DWORD hidden = item.Flags & OPTIF_HIDE;
  // The hide flag is lifted only for the driver's update call and put back afterwards; without
  // that the items the pages took over would appear in the driver's own list.
  item.Flags &= ~DWORD(OPTIF_HIDE);
  item.Sel = LONG(value);
  item.Flags |= OPTIF_CHANGED;
  BOOL ok = p->poemuiobj->pOemUIProcs->DrvUpdateUISetting(p->poemuiobj, &item, DWORD(previous), mode);
  item.Flags |= hidden;
  if (!ok) value = DWORD(previous);
  return ok;
}

void ApplyPageSettings(DocumentSheetContext &c) {
  POEMCUIPPARAM p = c.cuipParam;
  if (!p) return;
  // Passes c.value by reference, so a refused selection returns to the context as the previous
  // one.
  auto put = [&](DWORD slot) { SetDriverItem(p, c.item[slot], c.value[slot], OEMCUIP_DOCPROP); };
  for (DWORD s : {11u, 12u, 13u, 14u}) put(s);
  for (DWORD s = 16; s <= 23; ++s) put(s);
  for (DWORD s : {25u, 33u, 28u, 29u, 30u, 36u, 37u, 35u, 34u, 73u}) put(s);
  // The output bin goes after staple and punch unless one of them is set.
  if (c.value[kSlotStaple] || c.value[kSlotPunch]) {
    // Staple 1 and punch 0, for example, gives bin, staple, punch.
    for (DWORD s : {kSlotOutputBin, kSlotStaple, kSlotPunch}) put(s);
  } else {
    for (DWORD s : {kSlotStaple, kSlotPunch, kSlotOutputBin}) put(s);
  }
  put(kSlotBindPosition);
  put(kSlotBlackSubGray);
  // Relies on the slot constants from kSlotColorIcms to kSlotColorMatch being consecutive; a slot
  // inserted between them would be written here too.
  for (DWORD s = kSlotColorIcms; s <= kSlotColorMatch; ++s) put(s);
  for (DWORD s : {kSlotResolution, kSlotImageSmoothing, kSlotScreenObo, kSlotTrapping, kSlotOverlay}) put(s);
  // Tested after the overlay was written, since a refused 2 has by then been replaced by the
  // previous selection. The local variable is needed because SetDriverItem may write to its
  // argument.
  if (HasSlot(c, kSlotOverlay) && c.value[kSlotOverlay] == 2) {
    DWORD two = 2;
    SetDriverItem(p, c.item[kSlotOutputOption], two, OEMCUIP_DOCPROP);
  }
}

// Relies on the ids PrinterCommonUIProp put on the items: an item with id 8 is at position 4 of
// kIds and so gets values[4]. Items with other ids are left alone.
void ApplyOptionValues(POEMCUIPPARAM p, const DWORD values[8]) {
  if (!p || !values) return;
  // User-item id -> value position.
  static const BYTE kIds[8] = {3, 5, 6, 7, 8, 9, 10, 11};
  for (DWORD i = 0; i < p->cDrvOptItems; ++i) {
    BYTE id = p->pDrvOptItems[i].UserItemID;
    for (DWORD pos = 0; pos < 8; ++pos) {
      if (kIds[pos] != id) continue;
      DWORD v = values[pos];
      SetDriverItem(p, i, v, OEMCUIP_PRNPROP);
    }
  }
}

// DocumentCommonUIProp must have run, because the pages work on its context. Without one,
// initialisation adds nothing and reports 0, though the call still returns S_OK.
HRESULT RunDocumentPropertySheets(UiPluginObject &self, PPROPSHEETUI_INFO info, LPARAM lParam) {
  if (!info || info->Version != PROPSHEETUI_INFO_VERSION) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return E_FAIL;
  }
  switch (info->Reason) {
  case PROPSHEETUI_REASON_INIT: {
    DocumentSheetContext *c = self.documentContext;
    info->Result = 0;
    if (!c) break;
    // The handle and function must be stored before AddDocumentPages runs, since AddPage adds
    // nothing without the function; psParam supplies the printer for the support page.
    c->propertySheet = info->hComPropSheet;
    c->sheetFunction = info->pfnComPropSheet;
    c->psParam = reinterpret_cast<POEMUIPSPARAM>(info->lParamInit);
    AddDocumentPages(*c);
    info->Result = 1;
    break;
  }
  default: AnswerSheetReason(info, lParam); break;
  }
  return S_OK;
}

void AnswerSheetReason(PPROPSHEETUI_INFO info, LPARAM lParam) {
  switch (info->Reason) {
  case PROPSHEETUI_REASON_DESTROY: info->Result = 1; break;
  case PROPSHEETUI_REASON_SET_RESULT:
    // Without a record the result keeps its present value.
    if (auto *r = reinterpret_cast<SETRESULT_INFO *>(lParam)) info->Result = ULONG_PTR(r->Result);
    break;
  default: info->Result = 0; break;
  }
}

namespace {

// The context travels to the dialog procedure in lParam, so it has to live as long as the page.
// PSP_USEHICON is set only with an icon, because it makes the sheet use hIcon.
HANDLE AddPage(DocumentSheetContext &c, HINSTANCE module, UINT templateId, DLGPROC proc, HICON icon) {
  if (!c.sheetFunction) return nullptr;
  PROPSHEETPAGEW page{};
  page.dwSize = sizeof page;
  page.dwFlags = icon ? PSP_USEHICON : 0;
  page.hInstance = module;
  page.pszTemplate = MAKEINTRESOURCEW(templateId);
  page.hIcon = icon;
  page.pfnDlgProc = proc;
  page.lParam = reinterpret_cast<LPARAM>(&c);
  return reinterpret_cast<HANDLE>(c.sheetFunction(c.propertySheet, CPSFUNC_ADD_PROPSHEETPAGEW,
                                                  reinterpret_cast<LPARAM>(&page), 0));
}

// The support library: a plain file name beside the plug-in INI.
HMODULE LoadSupportLibrary(LPCWSTR ini, LPCWSTR name) {
  String file(name), folder(ini);
  if (!qxpt::IsPlainFileName(name)) return nullptr;
  size_t slash = folder.find_last_of(WCHAR('\\'));
  if (slash == String::npos) return nullptr;
  // The folder part keeps its backslash, so the name can be appended directly. A full path keeps
  // LoadLibraryW from searching its usual folders for the name.
  return LoadLibraryW((folder.substr(0, slash + 1) + file).c_str());
}

} // namespace

void AddDocumentPages(DocumentSheetContext &c) {
  AddPage(c, PluginModule(), 113, JobOptionsPageProc, nullptr);
  // Depends on MapDocumentItems having filled the slot.
  if (HasSlot(c, kSlotColor)) AddPage(c, PluginModule(), 111, ColorPageProc, nullptr);
  // The support page: both capability keys set and the library loadable.
  HANDLE printer = nullptr, own = nullptr;
  if (c.psParam && c.psParam->pPrinterName && OpenPrinterW(c.psParam->pPrinterName, &own, nullptr)) printer = own;
  // The host's handle is the fallback when the printer cannot be opened by name. Only the handle
  // opened here is closed below; the other belongs to the host.
  if (!printer && c.psParam) printer = c.psParam->hPrinter;
  WCHAR url[MAX_PATH] = {}, library[MAX_PATH] = {};
  bool wanted = printer && GetCapabilityString(printer, TEXT("AskQelURL"), url, MAX_PATH) &&
                GetCapabilityString(printer, TEXT("AskQelRES"), library, MAX_PATH);
  if (own) ClosePrinter(own);
  if (!wanted) return;
  ProcessState &p = Process();
  // Loaded once per process and kept for later sheets, as its page needs the template and icon;
  // DllMain frees it on detach.
  if (!p.supportLibrary) p.supportLibrary = LoadSupportLibrary(c.pluginIni, library);
  if (!p.supportLibrary) return;
  c.supportPage = AddPage(c, p.supportLibrary, 800, SupportPageProc, LoadIconW(p.supportLibrary, MAKEINTRESOURCEW(1102)));
}

} // namespace psui

// The per-sheet record of the plug-in's document pages and dialogs, its item
// slots, and the routines that carry the pages' selections back into the
// PostScript driver's items.
#pragma once
#include "winapi.h"
#include "printoem.h"
#include "private_devmode.h"

namespace psui {

// Working records of the dialogs, declared with them.
struct WatermarkEntry;
struct OverlayRecord;
struct OverlayDirectory;

// Item slots: the index of a driver item in the host's item array (kNoItem
// when the driver has none) and, in `value`, the working selection.
constexpr DWORD kSlotCount = 80;
constexpr DWORD kNoItem = 0xFFFF;

enum Slot : DWORD {
  kSlotColor = 10,                // colour (standard item)
  kSlotControl = 11,              // QEControl
  kSlotSeparationOrder = 12,      // QESeparationorder
  kSlotOverPrint = 13,            // QEOverPrint
  kSlotProcessMode = 14,          // QEProcessMode
  kSlotBlackSubstitution = 16,    // QEBlackSubstitution
  kSlotAlwaysPrintHalftone = 17,  // QEAlwaysPrnHT
  kSlotColorRenderStyle = 18,     // QEColorRenderStyle
  kSlotColorRenderDict = 19,      // QEColorRenderDict
  kSlotUnused20 = 20,             // no item; written back when one is set
  kSlotTargetColor = 21,          // QETargetColor
  kSlotTone = 22,                 // QETone
  kSlotPrintQuality = 23,         // print quality (standard item)
  kSlotHalftoneMode = 24,         // QEHalftoneMode
  kSlotOutputMode = 25,           // QEOutputMode
  kSlotOrientation = 26,          // orientation (standard item)
  kSlotJobType = 28,              // QEJob_Type
  kSlotCopies = 29,               // copies and collate (standard item)
  kSlotCollate = 30,              // QECollate
  kSlotOutputBin = 31,            // OutputBin
  kSlotStaple = 32,               // QEStaple
  kSlotScale = 33,                // scale (standard item)
  kSlotDrumClean = 34,            // QEDrumClean
  kSlotHddSpool = 35,             // QEHDDSpool
  kSlotMirror = 36,               // the driver's item named by its string 423
  kSlotUnused37 = 37,             // no item; written back when one is set
  kSlotOverlay = 38,              // QEOverlay
  kSlotPagesPerSheet = 40,        // pages per sheet (standard item)
  kSlotPunch = 41,                // QEPunch
  kSlotBindPosition = 42,         // QEBindPosition
  kSlotDuplex = 43,               // duplex (standard item)
  kSlotOutputOption = 45,         // the driver's item with item id 25
  kSlotCompression = 55,          // 0 when the model has job compression, else kNoItem
  kSlotColorIcms = 56,            // QEColorICMS
  kSlotCmykProfile = 57,          // QECMYKProfile
  kSlotRgbProfile = 58,           // QERGBProfile
  kSlotCmykInputProfile = 59,     // QECMYKInputProfile
  kSlotCmykLinkProfile = 60,      // QECMYKLinkProfile
  kSlotOutProfile = 61,           // QEOutProfile
  kSlotSimProfile = 62,           // QESimProfile
  kSlotPureBlack = 63,            // QEPureBlack
  kSlotPreserveBlack = 64,        // QEPreserveBlack
  kSlotColorMatch = 65,           // QEColorMatch
  kSlotResolution = 67,           // QEResolution
  kSlotImageSmoothing = 68,       // QEImageSmoothing
  kSlotBlackSubGray = 69,         // QEBlackSubGra
  kSlotScreenObo = 72,            // QEScreenObo
  kSlotHairLine = 73,             // QEHairLine
  kSlotTrapping = 76,             // QETrapping
};

constexpr DWORD kWatermarkSlots = 17;  // slot 0 (the template) and 16 entries
constexpr DWORD kOverlayRecords = 32;

// Zero-filled on the host's heap at each document CommonUIProp; lives as long
// as the property sheet. Pointers to the pages' working records are owned by
// the pages that allocate them.
struct DocumentSheetContext {
  HANDLE propertySheet;  // the common property sheet's handle (hComPropSheet)
  HWND jobOptionsPage;
  HWND colorPage;
  POEMUIPSPARAM psParam;      // the document OEMUIPSPARAM, set at page creation
  POEMCUIPPARAM cuipParam;    // the host's OEMCUIPPARAM (items, helpers, DEVMODEs)
  PFNCOMPROPSHEET sheetFunction;
  DWORD item[kSlotCount];     // driver-item index per slot, or kNoItem
  DWORD value[kSlotCount];    // working selection per slot (the value partner)
  BOOL newerDriver;           // the host asked HideStandardUI
  WCHAR pluginIni[MAX_PATH];  // the PluginIniFile
  HANDLE supportPage;         // the support page's handle

  // Job Options page.
  BOOL cardMode;
  HFONT linkFont;
  // Watermark list and editor: slot 0 is the template entry ("none"), slots
  // 1..count the list; a cancel copy of each listed entry; the working entry.
  WatermarkEntry *watermarks[kWatermarkSlots];
  WatermarkEntry *watermarkCancel[kWatermarkSlots];
  WatermarkEntry *watermarkWorking;
  DWORD watermarkCount;
  DWORD watermarkSelection;
  DWORD watermarkSavedCount;
  DWORD watermarkSavedSelection;
  BOOL watermarkListLoaded;
  BOOL watermarkFirstPageOnly;  // remembered from slot 0
  BOOL watermarkBackground;     // remembered from slot 0
  // Overlays: the directory, one record per defined overlay, the record the
  // Define Overlays dialog edits, and the staging state (1: the staged
  // sections hold this sheet's definitions).
  OverlayDirectory *overlayDirectory;
  OverlayRecord *overlays[kOverlayRecords];
  DWORD overlayEditNumber;
  DWORD overlayStage;
  // Color page and its dialogs: the working colour-setting word (the layout
  // of ColorSetting).
  DWORD colorSetting;
  // Advanced dialog: the working compression level.
  WORD compressionLevel;
};

// The driver's item of a slot, or null when the slot has none.
POPTITEM SlotItem(const DocumentSheetContext &c, DWORD slot);
// True when the user may not change the document settings.
inline bool NoPermission(const DocumentSheetContext &c) {
  return c.cuipParam && (c.cuipParam->dwFlags & DM_NOPERMISSION);
}
inline BOOL HasSlot(const DocumentSheetContext &c, DWORD slot) {
  return slot < kSlotCount && c.item[slot] != kNoItem;
}
// The plug-in's private section of the sheet's DEVMODE, or null.
OemPrivateDevMode *SheetPrivateDevMode(const DocumentSheetContext &c);

// A test write of printer data succeeded when the sheet started: the user may
// change printer data.
BOOL RightsToChangePrinterData();

// Sets a driver item's selection through the driver's DrvUpdateUISetting
// (mode 1 document, 2 printer). An index of kNoItem does nothing and returns
// 0. When the driver refuses, value gets the item's previous selection back.
// Returns the driver's answer.
BOOL SetDriverItem(POEMCUIPPARAM p, DWORD index, DWORD &value, DWORD mode);
// Writes every slot's working selection back into the driver items, in the
// driver's dependency order.
void ApplyPageSettings(DocumentSheetContext &c);
// Printer properties: the eight installable-option values into the items
// tagged with user-item ids 3, 5, 6, 7, 8, 9, 10, 11.
void ApplyOptionValues(POEMCUIPPARAM p, const DWORD values[8]);

// The document pages: page procedures and the sheet they are added to.
INT_PTR CALLBACK JobOptionsPageProc(HWND page, UINT msg, WPARAM wp, LPARAM lp);
INT_PTR CALLBACK ColorPageProc(HWND page, UINT msg, WPARAM wp, LPARAM lp);
INT_PTR CALLBACK SupportPageProc(HWND page, UINT msg, WPARAM wp, LPARAM lp);

} // namespace psui

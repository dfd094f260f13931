// The printer properties: the driver's installable-option items tagged with
// the plug-in's ids and help, the plug-in's own push button that reads the
// options from the printer (network extension), and the automatic read at
// page activation (network or USB).
#pragma once
#include "plugin_object.h"
#include "printer_init.h"

namespace psui {

// Zero-filled on the host's heap, one per printer CommonUIProp.
struct PrinterPropertiesContext {
  POEMCUIPPARAM cuipParam;
  HANDLE propertySheet;  // set by DevicePropertySheets
  LPARAM initParam;
  PFNCOMPROPSHEET sheetFunction;
  // The driver's items named by the string ids 404, 405, 440, 427, 428
  // (kNoItem when absent) and their selections.
  DWORD item[5];
  DWORD value[5];
};

// Option values, by position: 0 hard disk (0 installed), 1 duplex unit (0
// installed), 2 optional trays, 3 memory option index, 4 finisher (1
// installed), 5 multi-purpose feeder (1 installed), 6 punch unit, 7 job
// limitation (0 on, 1 off).
struct OptionValues {
  DWORD v[8];
};

// The values of the items from what an option file says; the memory option is
// looked up among the options of the item tagged 7.
OptionValues DeriveOptionValues(const InstalledOptions &file, POEMCUIPPARAM p, BOOL vistaOrLater);

HRESULT PrinterCommonUIProp(UiPluginObject &self, POEMCUIPPARAM p);
LONG APIENTRY PrinterItemCallback(PCPSUICBPARAM cb, POEMCUIPPARAM p);
// The push button's read over the network extension; FALSE when nothing was read.
BOOL ReadOptionsFromNetwork(POEMCUIPPARAM p, OptionValues &out);
// The read at page activation: over the network extension, or for a port
// whose name begins with "USB" through the USB option library.
BOOL ReadOptionsAutomatically(POEMCUIPPARAM p, OptionValues &out);

} // namespace psui

// The plug-in's part of the document properties: the driver's items taken
// over by its pages, the item callback and the pages added to the sheet.
#pragma once
#include "plugin_object.h"
#include <string>

namespace psui {

// What both CommonUIProp modes do first: find the plug-in INI (E_FAIL when
// there is none) and build the help-file path.
HRESULT StartCommonUIProp(HANDLE printer, std::basic_string<WCHAR> &ini);
// Document CommonUIProp after the common start.
HRESULT DocumentCommonUIProp(UiPluginObject &self, POEMCUIPPARAM p, const std::basic_string<WCHAR> &ini);
// One pass over the driver's items: slots, hide flags, help, paper filter.
void MapDocumentItems(DocumentSheetContext &c, POEMCUIPPARAM p, LPCWSTR ini);
LONG APIENTRY DocumentItemCallback(PCPSUICBPARAM cb, POEMCUIPPARAM p);
// Destroy (1), set result (the given record's) and other reasons (0), for
// both sheets.
void AnswerSheetReason(PPROPSHEETUI_INFO info, LPARAM lParam);
HRESULT RunDocumentPropertySheets(UiPluginObject &self, PPROPSHEETUI_INFO info, LPARAM lParam);
// Job Options, Color (with the colour item) and the support page.
void AddDocumentPages(DocumentSheetContext &c);
// An item extension on the host's heap naming the plug-in's help file.
POIEXT NewHelpExtension(HANDLE heap);

} // namespace psui

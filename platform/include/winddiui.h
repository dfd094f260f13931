// Records the spooler passes to a printer driver's device property-sheet
// entry (DrvDevicePropertySheets); the document header is in winsplp.h.
// Printing on a device context: documents, pages and escapes of a printer DC,
// and the document events GDI sends to a printer driver's user-interface
// library (its DrvDocumentEvent export).
#pragma once
#include "compstui.h"
#include "winsplp.h"
#include "wingdi.h"

// Defines the binary contract between GDI, the spooler and a printer driver's user-interface
// library: records handed over, pointer types for calling the driver's exports, and the document
// calls on a printer DC. Records travel through untyped pointers such as pvIn, so asserts pin
// their 64-bit layouts. In the event interface iEsc selects the record behind pvIn. A print job
// runs StartDocW, a StartPage and EndPage pair for a page, then EndDoc, or AbortDoc to give it up.
typedef struct _DEVICEPROPERTYHEADER {
  WORD cbSize;
  WORD Flags;
  HANDLE hPrinter;
  LPWSTR pszPrinterName;
} DEVICEPROPERTYHEADER, *PDEVICEPROPERTYHEADER;

#ifdef __cplusplus
// Two WORDs take 4 bytes and 4 bytes of padding align the handle at 8, which holds only with
// 8-byte pointers.
static_assert(sizeof(DEVICEPROPERTYHEADER) == 24 && offsetof(DEVICEPROPERTYHEADER, Flags) == 2 &&
              offsetof(DEVICEPROPERTYHEADER, hPrinter) == 8 && offsetof(DEVICEPROPERTYHEADER, pszPrinterName) == 16);
#endif

// A bit for DEVICEPROPERTYHEADER.Flags: the user may not change the printer's settings.
#define DPS_NOPERMISSION 0x0001

// DrvConvertDevMode modes.
#define CDM_CONVERT 0x01
#define CDM_CONVERT351 0x02
#define CDM_DRIVER_DEFAULT 0x04
// pcbNeeded carries the size of pdmOut in and the size required out, so a caller whose buffer was
// too small can allocate and call again.
typedef BOOL(WINAPI *PFN_DrvConvertDevMode)(LPWSTR pPrinterName, PDEVMODEW pdmIn, PDEVMODEW pdmOut, LONG *pcbNeeded,
                                            DWORD fMode);

typedef LONG(WINAPI *PFN_DrvDevicePropertySheets)(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam);

// iDevCap decides what pvOutput points to. Failure is (DWORD)-1, so a test for a value below zero
// never catches it.
typedef DWORD(WINAPI *PFN_DrvDeviceCapabilities)(HANDLE hPrinter, LPWSTR pDeviceName, WORD iDevCap, void *pvOutput,
                                                 PDEVMODEW pDevMode);

// Job attributes a driver answers in DrvQueryJobAttributes (levels 1-3).
typedef struct _ATTRIBUTE_INFO_1 {
  DWORD dwJobNumberOfPagesPerSide;
  DWORD dwDrvNumberOfPagesPerSide;
  DWORD dwNupBorderFlags;
  DWORD dwJobPageOrderFlags;
  DWORD dwDrvPageOrderFlags;
  DWORD dwJobNumberOfCopies;
  DWORD dwDrvNumberOfCopies;
} ATTRIBUTE_INFO_1, *PATTRIBUTE_INFO_1;
// Repeats the seven level 1 fields in the same order and appends one, so the first 28 bytes read
// the same at either level.
typedef struct _ATTRIBUTE_INFO_2 {
  DWORD dwJobNumberOfPagesPerSide;
  DWORD dwDrvNumberOfPagesPerSide;
  DWORD dwNupBorderFlags;
  DWORD dwJobPageOrderFlags;
  DWORD dwDrvPageOrderFlags;
  DWORD dwJobNumberOfCopies;
  DWORD dwDrvNumberOfCopies;
  DWORD dwColorOptimization;
} ATTRIBUTE_INFO_2, *PATTRIBUTE_INFO_2;
typedef struct _ATTRIBUTE_INFO_3 {
  DWORD dwJobNumberOfPagesPerSide;
  DWORD dwDrvNumberOfPagesPerSide;
  DWORD dwNupBorderFlags;
  DWORD dwJobPageOrderFlags;
  DWORD dwDrvPageOrderFlags;
  DWORD dwJobNumberOfCopies;
  DWORD dwDrvNumberOfCopies;
  DWORD dwColorOptimization;
  // Signed because a DEVMODEW print quality is either a positive resolution in dots per inch or a
  // negative quality constant.
  short dmPrintQuality;
  short dmYResolution;
} ATTRIBUTE_INFO_3, *PATTRIBUTE_INFO_3;
#ifdef __cplusplus
// A field added by a level starts where the level before ended: offset 28 for level 2 and 32 for
// level 3.
static_assert(sizeof(ATTRIBUTE_INFO_1) == 28 && offsetof(ATTRIBUTE_INFO_1, dwDrvNumberOfCopies) == 24);
static_assert(sizeof(ATTRIBUTE_INFO_2) == 32 && offsetof(ATTRIBUTE_INFO_2, dwColorOptimization) == 28);
static_assert(sizeof(ATTRIBUTE_INFO_3) == 36 && offsetof(ATTRIBUTE_INFO_3, dmPrintQuality) == 32 &&
              offsetof(ATTRIBUTE_INFO_3, dmYResolution) == 34);
#endif

#ifdef __cplusplus
#include <cstddef>
#endif

// cbSize must hold the structure size, 40 here, before StartDocW. A null lpszOutput prints to the
// device of the DC, while a file name redirects the output.
typedef struct _DOCINFOW {
  int cbSize;
  LPCWSTR lpszDocName;
  LPCWSTR lpszOutput;
  LPCWSTR lpszDatatype;
  DWORD fwType;
} DOCINFOW, *LPDOCINFOW;
typedef DOCINFOW DOCINFO;
typedef LPDOCINFOW LPDOCINFO;

#define DI_APPBANDING 0x00000001
#define DI_ROPS_READ_DESTINATION 0x00000002
#define SP_ERROR (-1)

// Escape codes.
#define NEWFRAME 1
#define ABORTDOC 2
#define NEXTBAND 3
#define SETCOLORTABLE 4
#define GETCOLORTABLE 5
#define FLUSHOUTPUT 6
#define DRAFTMODE 7
// The input is itself an escape number, and the result tells whether the driver implements it.
#define QUERYESCSUPPORT 8
#define SETABORTPROC 9
#define STARTDOC 10
#define ENDDOC 11
#define GETPHYSPAGESIZE 12
#define GETPRINTINGOFFSET 13
#define GETSCALINGFACTOR 14
#define SETCOPYCOUNT 17
// The input starts with a WORD byte count followed by the raw data: 10 data bytes make a 12-byte
// buffer.
#define PASSTHROUGH 19
#define POSTSCRIPT_PASSTHROUGH 4115

// Document events (low 16 bits of iEsc) and their answers.
#define DOCUMENTEVENT_FIRST 1
#define DOCUMENTEVENT_CREATEDCPRE 1
#define DOCUMENTEVENT_CREATEDCPOST 2
#define DOCUMENTEVENT_RESETDCPRE 3
#define DOCUMENTEVENT_RESETDCPOST 4
#define DOCUMENTEVENT_STARTDOC 5
// Shares the value 5 with DOCUMENTEVENT_STARTDOC, as the two end-document names share 8, so a
// switch can't have a case for both names.
#define DOCUMENTEVENT_STARTDOCPRE 5
#define DOCUMENTEVENT_STARTPAGE 6
#define DOCUMENTEVENT_ENDPAGE 7
#define DOCUMENTEVENT_ENDDOC 8
#define DOCUMENTEVENT_ENDDOCPRE 8
#define DOCUMENTEVENT_ABORTDOC 9
#define DOCUMENTEVENT_DELETEDC 10
#define DOCUMENTEVENT_ESCAPE 11
#define DOCUMENTEVENT_ENDDOCPOST 12
// The numbers don't follow call order: the start-document pair is 5 before and 13 after.
#define DOCUMENTEVENT_STARTDOCPOST 13
#define DOCUMENTEVENT_QUERYFILTER 14
#define DOCUMENTEVENT_LAST 15
// Lies above the event number, so mask before comparing: 0x10005 & 0xFFFF gives 5.
#define DOCUMENTEVENT_SPOOLED 0x10000

#define DOCUMENTEVENT_SUCCESS 1
#define DOCUMENTEVENT_UNSUPPORTED 0
// Nonzero like success, so compare answers with the constants instead of testing for true.
#define DOCUMENTEVENT_FAILURE (-1)

typedef struct _DOCEVENT_CREATEDCPRE {
  LPWSTR pszDriver;
  LPWSTR pszDevice;
  DEVMODEW *pdm;
  BOOL bIC;
} DOCEVENT_CREATEDCPRE, *PDCEVENT_CREATEDCPRE;

// Bundles the input half of an ExtEscape call; the output half travels in cbOut and pvOut.
typedef struct _DOCEVENT_ESCAPE {
  int iEscape;
  int cjInput;
  PVOID pvInData;
} DOCEVENT_ESCAPE, *PDOCEVENT_ESCAPE;

typedef int(WINAPI *PFN_DrvDocumentEvent)(HANDLE hPrinter, HDC hdc, int iEsc, ULONG cbIn, PVOID pvIn, ULONG cbOut,
                                          PVOID pvOut);

#ifdef __cplusplus
extern "C" {
#endif
WINBASEAPI int WINAPI StartDocW(HDC hdc, const DOCINFOW *lpdi);
WINBASEAPI int WINAPI EndDoc(HDC hdc);
WINBASEAPI int WINAPI StartPage(HDC hdc);
WINBASEAPI int WINAPI EndPage(HDC hdc);
WINBASEAPI int WINAPI AbortDoc(HDC hdc);
// Returns the DC on success and null on failure. It can't be called between StartPage and EndPage.
WINBASEAPI HDC WINAPI ResetDCW(HDC hdc, const DEVMODEW *lpdm);
// Takes no output size, unlike ExtEscape, so the caller must know how much the escape writes to
// pvOut.
WINBASEAPI int WINAPI Escape(HDC hdc, int iEscape, int cjIn, LPCSTR pvIn, LPVOID pvOut);
WINBASEAPI int WINAPI ExtEscape(HDC hdc, int iEscape, int cjInput, LPCSTR lpInData, int cjOutput, LPSTR lpOutData);
#ifdef __cplusplus
}
#endif
#define StartDoc StartDocW
#define ResetDC ResetDCW

#ifdef __cplusplus
static_assert(sizeof(DOCINFOW) == 40 && offsetof(DOCINFOW, lpszDocName) == 8 && offsetof(DOCINFOW, lpszOutput) == 16 &&
              offsetof(DOCINFOW, lpszDatatype) == 24 && offsetof(DOCINFOW, fwType) == 32);
static_assert(sizeof(DOCEVENT_CREATEDCPRE) == 32 && offsetof(DOCEVENT_CREATEDCPRE, pszDevice) == 8 &&
              offsetof(DOCEVENT_CREATEDCPRE, pdm) == 16 && offsetof(DOCEVENT_CREATEDCPRE, bIC) == 24);
static_assert(sizeof(DOCEVENT_ESCAPE) == 16 && offsetof(DOCEVENT_ESCAPE, cjInput) == 4 &&
              offsetof(DOCEVENT_ESCAPE, pvInData) == 8);
#endif

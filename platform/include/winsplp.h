// Print monitor interface of the spooler (port monitors and language
// monitors), driver events the spooler sends to a driver's UI library, and
// the I/O controls port monitors answer through GetPrinterDataFromPort.
#pragma once
#include "wintypes.h"
#include "winerror.h"
#include "wingdi.h"

// Serial/parallel port time-outs (SetPortTimeOuts, IOCTL_SERIAL_GET_TIMEOUTS).
#ifndef QX_COMMTIMEOUTS_DEFINED
#define QX_COMMTIMEOUTS_DEFINED
typedef struct _COMMTIMEOUTS {
  DWORD ReadIntervalTimeout;
  DWORD ReadTotalTimeoutMultiplier;
  DWORD ReadTotalTimeoutConstant;
  DWORD WriteTotalTimeoutMultiplier;
  DWORD WriteTotalTimeoutConstant;
} COMMTIMEOUTS, *LPCOMMTIMEOUTS;
static_assert(sizeof(COMMTIMEOUTS) == 20 && offsetof(COMMTIMEOUTS, ReadTotalTimeoutConstant) == 8 &&
              offsetof(COMMTIMEOUTS, WriteTotalTimeoutConstant) == 16);
#endif

// Port monitor table. Every slot may be NULL.
typedef struct _MONITOR {
  BOOL(WINAPI *pfnEnumPorts)(LPWSTR pName, DWORD Level, LPBYTE pPorts, DWORD cbBuf, LPDWORD pcbNeeded,
                             LPDWORD pcReturned);
  BOOL(WINAPI *pfnOpenPort)(LPWSTR pName, PHANDLE pHandle);
  BOOL(WINAPI *pfnOpenPortEx)(LPWSTR pPortName, LPWSTR pPrinterName, PHANDLE pHandle, struct _MONITOR *pMonitor);
  BOOL(WINAPI *pfnStartDocPort)(HANDLE hPort, LPWSTR pPrinterName, DWORD JobId, DWORD Level, LPBYTE pDocInfo);
  BOOL(WINAPI *pfnWritePort)(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten);
  BOOL(WINAPI *pfnReadPort)(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbRead);
  BOOL(WINAPI *pfnEndDocPort)(HANDLE hPort);
  BOOL(WINAPI *pfnClosePort)(HANDLE hPort);
  BOOL(WINAPI *pfnAddPort)(LPWSTR pName, HWND hWnd, LPWSTR pMonitorName);
  BOOL(WINAPI *pfnAddPortEx)(LPWSTR pName, DWORD Level, LPBYTE lpBuffer, LPWSTR lpMonitorName);
  BOOL(WINAPI *pfnConfigurePort)(LPWSTR pName, HWND hWnd, LPWSTR pPortName);
  BOOL(WINAPI *pfnDeletePort)(LPWSTR pName, HWND hWnd, LPWSTR pPortName);
  BOOL(WINAPI *pfnGetPrinterDataFromPort)(HANDLE hPort, DWORD ControlID, LPWSTR pValueName, LPWSTR lpInBuffer,
                                          DWORD cbInBuffer, LPWSTR lpOutBuffer, DWORD cbOutBuffer,
                                          LPDWORD lpcbReturned);
  BOOL(WINAPI *pfnSetPortTimeOuts)(HANDLE hPort, LPCOMMTIMEOUTS lpCTO, DWORD reserved);
  BOOL(WINAPI *pfnXcvOpenPort)(LPCWSTR pszObject, ACCESS_MASK GrantedAccess, PHANDLE phXcv);
  DWORD(WINAPI *pfnXcvDataPort)(HANDLE hXcv, LPCWSTR pszDataName, PBYTE pInputData, DWORD cbInputData,
                                PBYTE pOutputData, DWORD cbOutputData, PDWORD pcbOutputNeeded);
  BOOL(WINAPI *pfnXcvClosePort)(HANDLE hXcv);
} MONITOR, *LPMONITOR;

typedef struct _MONITOREX {
  DWORD dwMonitorSize; // sizeof(MONITOR)
  MONITOR Monitor;
} MONITOREX, *LPMONITOREX;

static_assert(sizeof(MONITOR) == 136 && offsetof(MONITOR, pfnOpenPort) == 8 && offsetof(MONITOR, pfnOpenPortEx) == 16 &&
              offsetof(MONITOR, pfnStartDocPort) == 24 && offsetof(MONITOR, pfnWritePort) == 32 &&
              offsetof(MONITOR, pfnReadPort) == 40 && offsetof(MONITOR, pfnEndDocPort) == 48 &&
              offsetof(MONITOR, pfnClosePort) == 56 && offsetof(MONITOR, pfnAddPort) == 64 &&
              offsetof(MONITOR, pfnAddPortEx) == 72 && offsetof(MONITOR, pfnConfigurePort) == 80 &&
              offsetof(MONITOR, pfnDeletePort) == 88 && offsetof(MONITOR, pfnGetPrinterDataFromPort) == 96 &&
              offsetof(MONITOR, pfnSetPortTimeOuts) == 104 && offsetof(MONITOR, pfnXcvOpenPort) == 112 &&
              offsetof(MONITOR, pfnXcvDataPort) == 120 && offsetof(MONITOR, pfnXcvClosePort) == 128);
static_assert(sizeof(MONITOREX) == 144 && offsetof(MONITOREX, Monitor) == 8);

// Entry a monitor library exports by name.
typedef LPMONITOREX(WINAPI *PFN_InitializePrintMonitor)(LPWSTR pRegistryRoot);

// I/O controls answered through GetPrinterDataFromPort (ControlID).
#define IOCTL_PAR_QUERY_DEVICE_ID 0x0016000C
#define IOCTL_IEEE1284_GET_MODE 0x00160014
#define IOCTL_IEEE1284_NEGOTIATE 0x00160018
#define IOCTL_PAR_GET_DEVICE_CAPS 0x00160024
#define IOCTL_PAR_GET_DEFAULT_MODES 0x00160028
#define IOCTL_SERIAL_GET_TIMEOUTS 0x001B0020
#define IOCTL_SERIAL_SET_TIMEOUTS 0x001B001C

// IEEE 1284 mode bits of the parallel port driver.
#define CENTRONICS 0x0001
#define IEEE_COMPATIBILITY 0x0002
#define NIBBLE 0x0004
#define CHANNEL_NIBBLE 0x0008
#define BYTE_BIDIR 0x0010
#define EPP_HW 0x0020
#define EPP_SW 0x0040
#define EPP_ANY 0x0060
#define BOUNDED_ECP 0x0080
#define ECP_HW_NOIRQ 0x0100
#define ECP_HW_IRQ 0x0200
#define ECP_SW 0x0400
#define ECP_ANY 0x0780

typedef struct _PARCLASS_NEGOTIATION_MASK {
  USHORT usReadMask;
  USHORT usWriteMask;
} PARCLASS_NEGOTIATION_MASK, *PPARCLASS_NEGOTIATION_MASK;
static_assert(sizeof(PARCLASS_NEGOTIATION_MASK) == 4 && offsetof(PARCLASS_NEGOTIATION_MASK, usWriteMask) == 2);

// Printer events sent to the driver UI library's DrvPrinterEvent.
#define PRINTER_EVENT_CONFIGURATION_CHANGE 0
#define PRINTER_EVENT_ADD_CONNECTION 1
#define PRINTER_EVENT_DELETE_CONNECTION 2
#define PRINTER_EVENT_INITIALIZE 3
#define PRINTER_EVENT_DELETE 4
#define PRINTER_EVENT_CACHE_REFRESH 5
#define PRINTER_EVENT_CACHE_DELETE 6
#define PRINTER_EVENT_ATTRIBUTES_CHANGED 7
#define PRINTER_EVENT_FLAG_NO_UI 0x00000001

typedef BOOL(WINAPI *PFN_DrvPrinterEvent)(LPWSTR pPrinterName, INT DriverEvent, DWORD Flags, LPARAM lParam);

// Query the spooler hands to DevQueryPrintEx before it sends a held job.
typedef struct _DEVQUERYPRINT_INFO {
  WORD cbSize;
  WORD Level;
  HANDLE hPrinter;
  DEVMODEW *pDevMode;
  LPWSTR pszErrorStr;
  DWORD cchErrorStr;
  DWORD cchNeeded;
} DEVQUERYPRINT_INFO, *PDEVQUERYPRINT_INFO;
static_assert(sizeof(DEVQUERYPRINT_INFO) == 40 && offsetof(DEVQUERYPRINT_INFO, hPrinter) == 8 &&
              offsetof(DEVQUERYPRINT_INFO, pszErrorStr) == 24 && offsetof(DEVQUERYPRINT_INFO, cchNeeded) == 36);

// Header DocumentProperties hands to the driver's DrvDocumentPropertySheets
// (its lParam when the sheet pointer is NULL).
typedef struct _DOCUMENTPROPERTYHEADER {
  WORD cbSize;
  WORD Reserved;
  HANDLE hPrinter;
  LPWSTR pszPrinterName;
  PDEVMODEW pdmIn;
  PDEVMODEW pdmOut;
  DWORD cbOut;
  DWORD fMode;
} DOCUMENTPROPERTYHEADER, *PDOCUMENTPROPERTYHEADER;
static_assert(sizeof(DOCUMENTPROPERTYHEADER) == 48 && offsetof(DOCUMENTPROPERTYHEADER, hPrinter) == 8 &&
              offsetof(DOCUMENTPROPERTYHEADER, pszPrinterName) == 16 && offsetof(DOCUMENTPROPERTYHEADER, pdmIn) == 24 &&
              offsetof(DOCUMENTPROPERTYHEADER, pdmOut) == 32 && offsetof(DOCUMENTPROPERTYHEADER, cbOut) == 40 &&
              offsetof(DOCUMENTPROPERTYHEADER, fMode) == 44);

// The sheet record itself comes with the property-sheet host; the spooler
// passes NULL for it.
struct _PROPSHEETUI_INFO;
typedef LONG(WINAPI *PFN_DrvDocumentPropertySheets)(struct _PROPSHEETUI_INFO *pPSUIInfo, LPARAM lParam);

// Stands in for the platform's umbrella header when the deliverables are
// compiled against the real Windows headers: the same API, from the headers
// the deliverables would include on Windows.
#pragma once
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <windows.h>
#include <windowsx.h>
#include <winioctl.h>
// ntddser.h takes this kernel type from wdm.h, which user-mode code lacks.
typedef LARGE_INTEGER PHYSICAL_ADDRESS, *PPHYSICAL_ADDRESS;
#include <ntddpar.h>
#include <ntddser.h>
#include <setupapi.h>
#include <usbspec.h>
#include <usbioctl.h>
#include <usbprint.h>
#include <wincrypt.h>
#include <dpapi.h>
#include <winspool.h>
#include <winsplp.h>
#include <commctrl.h>
#include <commdlg.h>
#include <uxtheme.h>
#include <shlobj.h>
#include <shellapi.h>
#define SECURITY_WIN32
#include <security.h>
#include <aclapi.h>
#include <lmcons.h>
#include <winddi.h>
#include <compstui.h>
#include <winddiui.h>
#include "ddk_extras.h"
#include <psapi.h>
#include <htmlhelp.h>
// The deliverables call the classic string functions that strsafe.h marks
// as deprecated.
#define STRSAFE_NO_DEPRECATE
#include <strsafe.h>

// Umbrella header of the Windows stand-in: every API the system calls.
#pragma once
#include "wintypes.h"
#include "winerror.h"

#ifdef __cplusplus
extern "C" {
#endif
// The value is kept per thread and later calls may overwrite it, so read it right after the call
// that failed, before any cleanup.
WINBASEAPI DWORD WINAPI GetLastError(void);
WINBASEAPI void WINAPI SetLastError(DWORD dwErrCode);
// Ends one handle, not necessarily the object: other open handles keep it alive. Objects with
// their own release call, such as a CryptoAPI provider, don't go through here.
WINBASEAPI BOOL WINAPI CloseHandle(HANDLE hObject);
#ifdef __cplusplus
}
#endif

#include "winstring.h"
#include "winnls.h"
#include "winmem.h"
#include "winatom.h"
#include "winsync.h"
#include "wintime.h"
#include "winfile.h"
#include "winioctl.h"
#include "winpipe.h"
#include "setupapi.h"
#include "usbspec.h"
#include "usbioctl.h"
#include "usbprint.h"
#include "winsys.h"
#include "winexcept.h"
#include "winrandom.h"
#include "wingdi.h"
#include "wincrypt.h"
#include "winsecurity.h"
#include "winprofile.h"
#include "winreg.h"
#include "winmodule.h"
#include "winspool.h"
#include "winsplp.h"
#include "winuser.h"
#include "commctrl.h"
#include "commdlg.h"
#include "compstui.h"
#include "winddiui.h"
#include "wincom.h"

// SetupAPI: device-interface enumeration.
#pragma once
#include "wintypes.h"
#include "winerror.h"
#include "winreg.h"

// Declares the Windows SetupAPI subset for finding devices by interface class. An HDEVINFO set
// from SetupDiGetClassDevsW is walked by SetupDiEnumDeviceInterfaces, whose record goes to a
// SetupDiGetDeviceInterfaceDetail call for the device path or to SetupDiOpenDeviceInterfaceRegKey
// for the registry key. The detail call can also fill an SP_DEVINFO_DATA, which the registry
// property calls take. Everything depends on the set, so SetupDiDestroyDeviceInfoList comes last.
typedef PVOID HDEVINFO;

// The DIGCF values are separate bits combined with OR: present interfaces of a class take
// DIGCF_PRESENT | DIGCF_DEVICEINTERFACE, which is 0x12.
#define DIGCF_DEFAULT 0x00000001
#define DIGCF_PRESENT 0x00000002
#define DIGCF_ALLCLASSES 0x00000004
#define DIGCF_PROFILE 0x00000008
#define DIGCF_DEVICEINTERFACE 0x00000010

#define SPINT_ACTIVE 0x00000001
#define SPINT_DEFAULT 0x00000002
#define SPINT_REMOVED 0x00000004

#define SPDRP_DEVICEDESC 0x00000000
#define SPDRP_HARDWAREID 0x00000001
#define SPDRP_SERVICE 0x00000004
#define SPDRP_CLASS 0x00000007
#define SPDRP_CLASSGUID 0x00000008
#define SPDRP_DRIVER 0x00000009
#define SPDRP_FRIENDLYNAME 0x0000000C

// Layouts as on x64 (natural alignment).
typedef struct _SP_DEVINFO_DATA {
  // The caller sets cbSize to sizeof(SP_DEVINFO_DATA), 32 here, before passing the record in.
  DWORD cbSize;
  GUID ClassGuid;
  DWORD DevInst;
  ULONG_PTR Reserved;
} SP_DEVINFO_DATA, *PSP_DEVINFO_DATA;

typedef struct _SP_DEVICE_INTERFACE_DATA {
  DWORD cbSize;
  GUID InterfaceClassGuid;
  // Holds SPINT_ bits, so test it with a mask rather than for equality.
  DWORD Flags;
  ULONG_PTR Reserved;
} SP_DEVICE_INTERFACE_DATA, *PSP_DEVICE_INTERFACE_DATA;

typedef struct _SP_DEVICE_INTERFACE_DETAIL_DATA_W {
  // This is the size of the fixed structure, 8, and not of the allocated buffer, whose size
  // travels separately in DeviceInterfaceDetailDataSize.
  DWORD cbSize;
  // The path runs on past this one element, so the record is allocated with the byte count the
  // detail call reports, never as a plain local variable.
  WCHAR DevicePath[1];
} SP_DEVICE_INTERFACE_DETAIL_DATA_W, *PSP_DEVICE_INTERFACE_DETAIL_DATA_W;

typedef struct _SP_DEVICE_INTERFACE_DETAIL_DATA_A {
  DWORD cbSize;
  CHAR DevicePath[1];
} SP_DEVICE_INTERFACE_DETAIL_DATA_A, *PSP_DEVICE_INTERFACE_DETAIL_DATA_A;

// The unsuffixed names mean the wide records whether or not UNICODE is defined.
typedef SP_DEVICE_INTERFACE_DETAIL_DATA_W SP_DEVICE_INTERFACE_DETAIL_DATA;
typedef PSP_DEVICE_INTERFACE_DETAIL_DATA_W PSP_DEVICE_INTERFACE_DETAIL_DATA;

// 4 bytes of cbSize, 16 of GUID and 4 of DevInst end at 24, already aligned for the 8-byte
// Reserved, which gives 32.
static_assert(sizeof(SP_DEVINFO_DATA) == 32 && offsetof(SP_DEVINFO_DATA, ClassGuid) == 4 &&
              offsetof(SP_DEVINFO_DATA, DevInst) == 20 && offsetof(SP_DEVINFO_DATA, Reserved) == 24);
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == 32 && offsetof(SP_DEVICE_INTERFACE_DATA, InterfaceClassGuid) == 4 &&
              offsetof(SP_DEVICE_INTERFACE_DATA, Flags) == 20 && offsetof(SP_DEVICE_INTERFACE_DATA, Reserved) == 24);
// 4 + 2 bytes are padded to 8 by the DWORD alignment, yet the path starts at 4. Finding the text
// with sizeof would skip its first two characters.
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) == 8 && offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) == 4);
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) == 8 && offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) == 4);

#ifdef __cplusplus
extern "C" {
#endif
WINBASEAPI HDEVINFO WINAPI SetupDiGetClassDevsW(const GUID *ClassGuid, PCWSTR Enumerator, HWND hwndParent, DWORD Flags);
// MemberIndex starts at 0 and rises by one per call until the call fails with ERROR_NO_MORE_ITEMS.
WINBASEAPI BOOL WINAPI SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                                   const GUID *InterfaceClassGuid, DWORD MemberIndex,
                                                   PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData);
// Usually called twice: first with no buffer, failing with ERROR_INSUFFICIENT_BUFFER but setting
// RequiredSize, then with a buffer of that many bytes.
WINBASEAPI BOOL WINAPI SetupDiGetDeviceInterfaceDetailW(HDEVINFO DeviceInfoSet,
                                                        PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
                                                        PSP_DEVICE_INTERFACE_DETAIL_DATA_W DeviceInterfaceDetailData,
                                                        DWORD DeviceInterfaceDetailDataSize, PDWORD RequiredSize,
                                                        PSP_DEVINFO_DATA DeviceInfoData);
WINBASEAPI BOOL WINAPI SetupDiGetDeviceInterfaceDetailA(HDEVINFO DeviceInfoSet,
                                                        PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
                                                        PSP_DEVICE_INTERFACE_DETAIL_DATA_A DeviceInterfaceDetailData,
                                                        DWORD DeviceInterfaceDetailDataSize, PDWORD RequiredSize,
                                                        PSP_DEVINFO_DATA DeviceInfoData);
// Failure is INVALID_HANDLE_VALUE, not NULL. The caller closes a returned key with RegCloseKey.
WINBASEAPI HKEY WINAPI SetupDiOpenDeviceInterfaceRegKey(HDEVINFO DeviceInfoSet,
                                                        PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData, DWORD Reserved,
                                                        REGSAM samDesired);
WINBASEAPI BOOL WINAPI SetupDiGetDeviceRegistryPropertyW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                                         DWORD Property, PDWORD PropertyRegDataType,
                                                         PBYTE PropertyBuffer, DWORD PropertyBufferSize,
                                                         PDWORD RequiredSize);
WINBASEAPI BOOL WINAPI SetupDiGetDeviceRegistryPropertyA(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                                         DWORD Property, PDWORD PropertyRegDataType,
                                                         PBYTE PropertyBuffer, DWORD PropertyBufferSize,
                                                         PDWORD RequiredSize);
WINBASEAPI BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet);
#ifdef __cplusplus
}
#endif

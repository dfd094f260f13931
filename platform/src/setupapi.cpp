// SetupAPI: device-interface lists of the USB printing class, their details,
// interface keys and the device's driver key.
#include "usb_internal.h"
#include <cstring>
#include <set>

using namespace plat;

namespace {

// {36FC9E60-C465-11CF-8056-444553540000}: the USB device setup class.
constexpr GUID kUsbClass = {0x36FC9E60, 0xC465, 0x11CF, {0x80, 0x56, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

// One printer's strings, copied when the list is built, so later changes to the printer do not
// reach a list the caller already holds.
struct Item {
  std::u16string path, keyPath, driverKey;
};

// What an HDEVINFO points to. The items are filled in before the set enters g_sets and not changed
// afterwards, so a 1-based place keeps naming the same item.
struct DeviceInfoSet {
  std::vector<Item> items;
};

// Guards g_sets, the live handles: SetupDiGetClassDevsW inserts a set,
// SetupDiDestroyDeviceInfoList erases and deletes it.
std::mutex g_setsLock;
std::set<DeviceInfoSet *> g_sets;

// A GUID is 16 bytes without padding, so comparing bytes compares values.
bool SameGuid(const GUID &a, const GUID &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// The item an interface or device record names (its Reserved field holds
// the 1-based place in the list), or nullptr with the error set.
const Item *ItemOf(HDEVINFO set, ULONG_PTR reserved) {
  std::lock_guard<std::mutex> g(g_setsLock);
  auto *s = static_cast<DeviceInfoSet *>(set);
  // Looks the pointer up by value, so an unknown or already destroyed handle is refused without
  // being dereferenced.
  if (!g_sets.count(s)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Places start at 1, so a zeroed record is refused; with two items, 1 and 2 pass and 3 fails.
  if (reserved == 0 || reserved > s->items.size()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return &s->items[reserved - 1];
}

const Item *InterfaceItem(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA data) {
  if (!data || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return ItemOf(set, data->Reserved);
}

// Fills the optional device record of a detail request.
bool FillDevice(PSP_DEVINFO_DATA dev, ULONG_PTR reserved) {
  if (!dev) return true;
  if (dev->cbSize != sizeof(SP_DEVINFO_DATA)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return false;
  }
  // Reports the setup class, not the interface class, and the interface's own place, by which
  // Property later finds the item.
  dev->ClassGuid = kUsbClass;
  dev->DevInst = DWORD(reserved);
  dev->Reserved = reserved;
  return true;
}

// The two-call size protocol of a detail record whose path takes `pathBytes`.
template <class Record> BOOL Detail(PSP_DEVICE_INTERFACE_DATA data, Record *detail, DWORD size, PDWORD required,
                                    PSP_DEVINFO_DATA dev, const void *path, DWORD pathBytes) {
  // Fixed part plus path and terminator: a wide path of 10 units takes 22 bytes, and with
  // DevicePath at offset 4 the need is 26. It is reported before the checks so that a call without
  // a buffer learns the size.
  DWORD need = DWORD(offsetof(Record, DevicePath)) + pathBytes;
  if (required) *required = need;
  if (!detail) return Fail(size ? ERROR_INVALID_USER_BUFFER : ERROR_INSUFFICIENT_BUFFER);
  // cbSize holds the fixed size of the record type; the size of the whole buffer comes in size.
  if (detail->cbSize != sizeof(Record)) return Fail(ERROR_INVALID_USER_BUFFER);
  if (size < need) return Fail(ERROR_INSUFFICIENT_BUFFER);
  // Comes before the copy so that a device record of the wrong size fails with the path buffer
  // untouched.
  if (!FillDevice(dev, data->Reserved)) return FALSE;
  std::memcpy(detail->DevicePath, path, pathBytes);
  return TRUE;
}

// Serves both character forms: convert yields the exact bytes to return, terminator included. The
// device record must come from a detail call, since its Reserved field picks the item.
template <class Out> BOOL Property(HDEVINFO set, PSP_DEVINFO_DATA dev, DWORD property, PDWORD type, PBYTE buffer,
                                   DWORD size, PDWORD required, Out convert) {
  if (!dev || dev->cbSize != sizeof(SP_DEVINFO_DATA)) return Fail(ERROR_INVALID_PARAMETER);
  const Item *item = ItemOf(set, dev->Reserved);
  if (!item) return FALSE;
  if (property != SPDRP_DRIVER) return Fail(ERROR_INVALID_DATA);
  std::string bytes = convert(item->driverKey);
  if (type) *type = REG_SZ;
  // Written even when the buffer is missing or short, so a caller can ask first and allocate
  // afterwards.
  if (required) *required = DWORD(bytes.size());
  if (!buffer || size < bytes.size()) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(buffer, bytes.data(), bytes.size());
  return TRUE;
}

} // namespace

extern "C" {

// A request that matches nothing still yields a valid, empty set, which the caller must destroy
// like any other.
HDEVINFO WINAPI SetupDiGetClassDevsW(const GUID *classGuid, PCWSTR, HWND, DWORD flags) {
  if (!classGuid && !(flags & DIGCF_ALLCLASSES)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  DevicesRunDue();
  auto *s = new DeviceInfoSet;
  // classGuid can be null here only with DIGCF_ALLCLASSES, and that flag is tested before the
  // pointer is dereferenced.
  bool usbPrint = (flags & DIGCF_DEVICEINTERFACE) &&
                  ((flags & DIGCF_ALLCLASSES) || SameGuid(*classGuid, GUID_DEVINTERFACE_USBPRINT));
  if (usbPrint) {
    std::lock_guard<std::mutex> g(usb::Lock());
    // The usb lock ends with this block, before g_setsLock is taken, so the two are not held
    // together. Without DIGCF_PRESENT, disconnected printers are listed too.
    for (auto &p : usb::Printers())
      if (p->personality == PLAT_USB_CLASS && (p->connected || !(flags & DIGCF_PRESENT)))
        s->items.push_back({p->interfacePath, p->keyPath, p->driverKey});
  }
  std::lock_guard<std::mutex> g(g_setsLock);
  g_sets.insert(s);
  SetLastError(ERROR_SUCCESS);
  return s;
}

BOOL WINAPI SetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA, const GUID *guid, DWORD index,
                                        PSP_DEVICE_INTERFACE_DATA data) {
  std::lock_guard<std::mutex> g(g_setsLock);
  auto *s = static_cast<DeviceInfoSet *>(set);
  if (!g_sets.count(s)) return Fail(ERROR_INVALID_HANDLE);
  if (!guid) return Fail(ERROR_INVALID_PARAMETER);
  if (!data || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) return Fail(ERROR_INVALID_USER_BUFFER);
  // A different class ends the enumeration just as passing the last item does, so a loop counting
  // index up from 0 stops here.
  if (!SameGuid(*guid, GUID_DEVINTERFACE_USBPRINT) || index >= s->items.size()) return Fail(ERROR_NO_MORE_ITEMS);
  data->InterfaceClassGuid = GUID_DEVINTERFACE_USBPRINT;
  data->Flags = SPINT_ACTIVE;
  data->Reserved = ULONG_PTR(index) + 1;
  return TRUE;
}

BOOL WINAPI SetupDiGetDeviceInterfaceDetailW(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA data,
                                             PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD size, PDWORD required,
                                             PSP_DEVINFO_DATA dev) {
  const Item *item = InterfaceItem(set, data);
  if (!item) return FALSE;
  std::u16string path = item->path;
  return Detail(data, detail, size, required, dev, path.c_str(), DWORD((path.size() + 1) * sizeof(WCHAR)));
}

BOOL WINAPI SetupDiGetDeviceInterfaceDetailA(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA data,
                                             PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD size, PDWORD required,
                                             PSP_DEVINFO_DATA dev) {
  const Item *item = InterfaceItem(set, data);
  if (!item) return FALSE;
  std::string path = AnsiFromWide(item->path);
  return Detail(data, detail, size, required, dev, path.c_str(), DWORD(path.size() + 1));
}

HKEY WINAPI SetupDiOpenDeviceInterfaceRegKey(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA data, DWORD, REGSAM sam) {
  const Item *item = InterfaceItem(set, data);
  if (!item) return static_cast<HKEY>(INVALID_HANDLE_VALUE);
  HKEY key;
  LSTATUS rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, item->keyPath.c_str(), 0, sam, &key);
  // RegOpenKeyExW returns its error instead of setting the last error, so it is passed on here.
  // Failure is INVALID_HANDLE_VALUE, not null.
  if (rc != ERROR_SUCCESS) {
    SetLastError(DWORD(rc));
    return static_cast<HKEY>(INVALID_HANDLE_VALUE);
  }
  return key;
}

BOOL WINAPI SetupDiGetDeviceRegistryPropertyW(HDEVINFO set, PSP_DEVINFO_DATA dev, DWORD property, PDWORD type,
                                              PBYTE buffer, DWORD size, PDWORD required) {
  return Property(set, dev, property, type, buffer, size, required, [](const std::u16string &s) {
    // The explicit length keeps zero bytes inside the UTF-16 text and its two-byte terminator: 5
    // units give 12 bytes.
    return std::string(reinterpret_cast<const char *>(s.c_str()), (s.size() + 1) * sizeof(WCHAR));
  });
}

BOOL WINAPI SetupDiGetDeviceRegistryPropertyA(HDEVINFO set, PSP_DEVINFO_DATA dev, DWORD property, PDWORD type,
                                              PBYTE buffer, DWORD size, PDWORD required) {
  return Property(set, dev, property, type, buffer, size, required, [](const std::u16string &s) {
    std::string a = AnsiFromWide(s);
    // Property copies bytes.size() bytes, which leaves out the string's implicit terminator, so
    // one is added to the contents.
    a.push_back('\0');
    return a;
  });
}

BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO set) {
  std::lock_guard<std::mutex> g(g_setsLock);
  auto *s = static_cast<DeviceInfoSet *>(set);
  // Erasing first makes a second destroy of the same handle fail instead of deleting the set
  // twice.
  if (!g_sets.erase(s)) return Fail(ERROR_INVALID_HANDLE);
  delete s;
  return TRUE;
}

} // extern "C"

// Ports whose names begin with "USB": the printer is a device interface of
// the USB printing class, found by its "Base Name" and "Port Number".
#include "uac.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace qxuac {
namespace {

using WString = std::basic_string<WCHAR>;

// Opens and drives printers through the Windows USB printing class. ClassOpen finds the interface
// whose registry values form the port name and keeps its handle, path and driver key in a global
// record, on which the status, write, device ID and reset calls then work. Calls that go through
// WithReopen look the port up again and repeat once after a device loss. ClassDescriptor goes
// another way: it searches the host controllers and hubs for the port with the record's driver key
// and asks that hub. ClassClose releases what the record owns.
constexpr DWORD kMaxHubDepth = 8;

WString RegString(HKEY key, LPCWSTR name) {
  WCHAR buf[256] = {};
  // The last character is held back from the query, so a value stored without a terminator still
  // ends in zero. A value too long for the rest makes the query fail and counts as missing.
  DWORD type = 0, cb = sizeof buf - sizeof(WCHAR);
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE *>(buf), &cb) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    return {};
  return WString(buf);
}

// The port name of one interface ("Base Name" + three digits), empty when
// it has no nonzero "Port Number".
WString InterfacePortName(HDEVINFO set, SP_DEVICE_INTERFACE_DATA &data) {
  HKEY key = SetupDiOpenDeviceInterfaceRegKey(set, &data, 0, KEY_READ);
  if (key == INVALID_HANDLE_VALUE || !key) return {};
  DWORD port = 0, type = 0, cb = sizeof port;
  bool numbered = RegQueryValueExW(key, TEXT("Port Number"), nullptr, &type, reinterpret_cast<BYTE *>(&port), &cb) ==
                      ERROR_SUCCESS &&
                  type == REG_DWORD && port != 0;
  WString base = RegString(key, TEXT("Base Name"));
  RegCloseKey(key);
  if (!numbered) return {};
  if (base.empty()) base = TEXT("USB");
  char digits[16];
  // Three digits are a minimum: port 1 gives "USB001", port 1000 gives "USB1000".
  std::snprintf(digits, sizeof digits, "%03u", port);
  for (const char *c = digits; *c; ++c) base += WCHAR(*c);
  return base;
}

// Finds the interface named `port` (exact case) and opens it.
bool FindDevice(LPCSTR port, UsbDeviceRecord &rec) {
  LPWSTR wanted = AnsiToWide(port);
  if (!wanted) return false;
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_USBPRINT, nullptr, nullptr,
                                      DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  bool found = false;
  if (set != INVALID_HANDLE_VALUE) {
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_USBPRINT, i, &data); ++i) {
      // An interface without a port number yields an empty name and is passed over here for any
      // nonempty port.
      if (InterfacePortName(set, data) != WString(wanted)) continue;
      SP_DEVINFO_DATA dev{};
      dev.cbSize = sizeof dev;
      DWORD need = 0;
      // Meant to fail: with no buffer it only reports the size needed.
      SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &need, nullptr);
      std::vector<BYTE> buf(std::max<DWORD>(need, sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) + sizeof(WCHAR));
      auto *detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(buf.data());
      // The API expects the size of the fixed structure here, not that of the whole buffer.
      detail->cbSize = sizeof *detail;
      // Once the name has matched, a failure ends the search; no other interface is tried. Leaving
      // by break still reaches the cleanup below.
      if (!SetupDiGetDeviceInterfaceDetailW(set, &data, detail, DWORD(buf.size()), nullptr, &dev)) break;
      DWORD type = 0;
      need = 0;
      SetupDiGetDeviceRegistryPropertyW(set, &dev, SPDRP_DRIVER, &type, nullptr, 0, &need);
      // One zeroed character more than needed keeps the key terminated.
      std::vector<WCHAR> key(need / sizeof(WCHAR) + 1, 0);
      if (need && !SetupDiGetDeviceRegistryPropertyW(set, &dev, SPDRP_DRIVER, &type, reinterpret_cast<BYTE *>(key.data()),
                                                     need, nullptr))
        key.assign(1, 0);
      HANDLE h = CreateFileW(detail->DevicePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
      if (h == INVALID_HANDLE_VALUE) break;
      // The record is filled only after the device has opened, so a failed search leaves it
      // untouched.
      rec.devicePath = DupW(detail->DevicePath);
      rec.driverKey = DupW(key.data());
      rec.device = h;
      found = true;
      break;
    }
    SetupDiDestroyDeviceInfoList(set);
  }
  delete[] wanted;
  return found;
}

bool StatusOnce(UsbDeviceRecord &rec, BYTE *status) {
  if (!rec.device) {
    // WithReopen judges a failure by the last error, so a path that made no system call must set
    // one itself.
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  DWORD reply = 0, n = 0;
  if (!DeviceIoControl(rec.device, IOCTL_USBPRINT_GET_LPT_STATUS, nullptr, 0, &reply, sizeof reply, &n, nullptr))
    return false;
  // A call that succeeds without returning a byte has no status to give and counts as a failure.
  if (n == 0) {
    SetLastError(ERROR_GEN_FAILURE);
    return false;
  }
  *status = BYTE(reply);
  return true;
}

// A device call repeated once after reopening when the device was lost.
template <class Fn> bool WithReopen(UsbDeviceRecord &rec, Fn fn) {
  // On failure fn must leave the reason in the last error, and it must read rec.device anew on
  // each run, since ClassReopen replaces the handle.
  if (fn()) return true;
  if (!IsDeviceLoss(GetLastError()) || !ClassReopen(rec)) return false;
  return fn();
}

WString Name(const BYTE *bytes, DWORD n, DWORD offset) {
  WString s;
  // Stops at the first zero or when fewer than two bytes are left, so a name without a terminator
  // is not read past n.
  for (DWORD at = offset; at + sizeof(WCHAR) <= n; at += sizeof(WCHAR)) {
    WCHAR c;
    std::memcpy(&c, bytes + at, sizeof c);
    if (!c) break;
    s += c;
  }
  return s;
}

// A name record of a hub control, two calls: the header for its length, then all.
WString NodeName(HANDLE node, DWORD code, ULONG index, DWORD lengthOffset, DWORD nameOffset) {
  std::vector<BYTE> buf(nameOffset + sizeof(WCHAR), 0);
  // The port number goes in through the first field of the same buffer that receives the answer.
  std::memcpy(buf.data(), &index, sizeof index);
  DWORD n = 0;
  if (!DeviceIoControl(node, code, buf.data(), DWORD(buf.size()), buf.data(), DWORD(buf.size()), &n, nullptr)) return {};
  ULONG actual = 0;
  std::memcpy(&actual, buf.data() + lengthOffset, sizeof actual);
  // The length counts the whole record in bytes, so anything up to nameOffset means no name. The
  // upper bound keeps a bad length from causing a huge allocation.
  if (actual <= nameOffset || actual > 0x10000) return {};
  buf.assign(actual, 0);
  // The assign above cleared the buffer, so the port number has to be put in again for the second
  // call.
  std::memcpy(buf.data(), &index, sizeof index);
  if (!DeviceIoControl(node, code, buf.data(), actual, buf.data(), actual, &n, nullptr)) return {};
  return Name(buf.data(), std::min<DWORD>(n, actual), nameOffset);
}

HANDLE OpenNode(const WString &name) {
  // Controller and hub names come without the device prefix: "HCD0" is opened as \\.\HCD0.
  WString path = TEXT("\\\\.\\") + name;
  return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

// The result of a successful walk. The hub handle in it is open and belongs to the caller, who
// must close it.
struct Place {
  HANDLE hub = INVALID_HANDLE_VALUE;
  ULONG port = 0;
  USB_DEVICE_DESCRIPTOR device{};
};

// Walks a hub and the hubs behind it for the port whose driver key matches.
bool WalkHub(const WString &hubName, LPCWSTR driverKey, DWORD depth, Place &place) {
  HANDLE hub = OpenNode(hubName);
  if (hub == INVALID_HANDLE_VALUE) return false;
  USB_NODE_INFORMATION info{};
  DWORD n = 0;
  if (!DeviceIoControl(hub, IOCTL_USB_GET_NODE_INFORMATION, &info, sizeof info, &info, sizeof info, &n, nullptr)) {
    CloseHandle(hub);
    return false;
  }
  DWORD ports = info.u.HubInformation.HubDescriptor.bNumberOfPorts;
  // Hub ports are numbered from 1, not 0.
  for (ULONG port = 1; port <= ports; ++port) {
    // Leaves room for 32 pipe entries behind the fixed part, as the hub appends one for each open
    // pipe.
    std::vector<BYTE> buf(sizeof(USB_NODE_CONNECTION_INFORMATION) + 32 * sizeof(USB_PIPE_INFO), 0);
    std::memcpy(buf.data(), &port, sizeof port);
    if (!DeviceIoControl(hub, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, buf.data(), DWORD(buf.size()), buf.data(),
                         DWORD(buf.size()), &n, nullptr) ||
        n < sizeof(USB_NODE_CONNECTION_INFORMATION))
      continue;
    USB_NODE_CONNECTION_INFORMATION conn;
    std::memcpy(&conn, buf.data(), sizeof conn);
    if (conn.ConnectionStatus != DeviceConnected) continue;
    if (conn.DeviceIsHub) {
      WString child = NodeName(hub, IOCTL_USB_GET_NODE_CONNECTION_NAME, port,
                               offsetof(USB_NODE_CONNECTION_NAME, ActualLength),
                               offsetof(USB_NODE_CONNECTION_NAME, NodeName));
      // The root hub has depth 0, so hubs down to depth 8 are opened, nine levels in all. A child
      // hub that cannot be opened or holds no match just lets the loop go on.
      if (!child.empty() && depth < kMaxHubDepth && WalkHub(child, driverKey, depth + 1, place)) {
        // The handle in place is that of the hub with the matching port further down, so this one
        // can be closed.
        CloseHandle(hub);
        return true;
      }
      continue;
    }
    WString key = NodeName(hub, IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, port,
                           offsetof(USB_NODE_CONNECTION_DRIVERKEY_NAME, ActualLength),
                           offsetof(USB_NODE_CONNECTION_DRIVERKEY_NAME, DriverKeyName));
    if (!key.empty() && lstrcmpiW(key.c_str(), driverKey) == 0) {
      // The handle passes to place here, which is why this exit does not close it.
      place.hub = hub;
      place.port = port;
      place.device = conn.DeviceDescriptor;
      return true;
    }
  }
  CloseHandle(hub);
  return false;
}

bool FindInTree(LPCWSTR driverKey, Place &place) {
  for (int hcd = 0; hcd <= 9; ++hcd) {
    WCHAR name[8] = {'H', 'C', 'D', WCHAR('0' + hcd), 0};
    HANDLE controller = OpenNode(name);
    // Controller numbers may have gaps, so a missing one does not end the search.
    if (controller == INVALID_HANDLE_VALUE) continue;
    USB_ROOT_HUB_NAME probe{};
    DWORD n = 0;
    WString root;
    if (DeviceIoControl(controller, IOCTL_USB_GET_ROOT_HUB_NAME, nullptr, 0, &probe, sizeof probe, &n, nullptr) &&
        probe.ActualLength > sizeof probe && probe.ActualLength <= 0x10000) {
      std::vector<BYTE> buf(probe.ActualLength, 0);
      if (DeviceIoControl(controller, IOCTL_USB_GET_ROOT_HUB_NAME, nullptr, 0, buf.data(), DWORD(buf.size()), &n,
                          nullptr))
        root = Name(buf.data(), std::min<DWORD>(n, DWORD(buf.size())), offsetof(USB_ROOT_HUB_NAME, RootHubName));
    }
    CloseHandle(controller);
    if (!root.empty() && WalkHub(root, driverKey, 0, place)) return true;
  }
  return false;
}

// A descriptor request through the hub port; the bytes that came back.
std::vector<BYTE> HubDescriptor(const Place &place, BYTE type, WORD length, DWORD *error) {
  // The request header and the descriptor share one buffer, and the answer comes back behind the
  // header.
  std::vector<BYTE> buf(sizeof(USB_DESCRIPTOR_REQUEST) + length, 0);
  USB_DESCRIPTOR_REQUEST req{};
  req.ConnectionIndex = place.port;
  req.SetupPacket.bmRequest = 0x80;
  req.SetupPacket.bRequest = 6; // GET_DESCRIPTOR
  // The high byte is the descriptor type and the low byte the index, here 0: type 2 gives 0x0200.
  req.SetupPacket.wValue = WORD(type << 8);
  req.SetupPacket.wLength = length;
  std::memcpy(buf.data(), &req, sizeof req);
  DWORD n = 0;
  if (!DeviceIoControl(place.hub, IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, buf.data(), DWORD(buf.size()),
                       buf.data(), DWORD(buf.size()), &n, nullptr)) {
    *error = GetLastError();
    return {};
  }
  *error = 0;
  n = std::min<DWORD>(n, DWORD(buf.size()));
  // An answer with no more than the header gives an empty result with error 0, so callers must
  // check the size as well as the error.
  if (n <= sizeof req) return {};
  return std::vector<BYTE>(buf.begin() + sizeof req, buf.begin() + n);
}

} // namespace

LONG ClassOpen(HGLOBAL *out, LPCSTR settingsName, LPCSTR port) {
  // The search runs on a local record, so no global block is needed for a port that does not
  // exist.
  UsbDeviceRecord found{};
  if (!FindDevice(port, found)) return kBadArgument;
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(UsbDeviceRecord));
  auto *rec = h ? static_cast<UsbDeviceRecord *>(GlobalLock(h)) : nullptr;
  if (!rec) {
    if (h) GlobalFree(h);
    CloseHandle(found.device);
    FreeText(found.devicePath);
    FreeText(found.driverKey);
    return kBadArgument;
  }
  *rec = found;
  rec->size = sizeof(UsbDeviceRecord);
  rec->kind = kKindClass;
  rec->portName = DupA(port);
  // FindDevice does not check its copies of the texts, so they are checked here together with the
  // port name.
  if (!rec->portName || !rec->devicePath || !rec->driverKey) {
    ClassClose(*rec);
    GlobalUnlock(h);
    GlobalFree(h);
    return LONG(ERROR_NOT_ENOUGH_MEMORY);
  }
  ReadTuning(settingsName, kKindClass, *rec);
  BYTE status = 0;
  // The result is ignored: a printer whose status cannot be read can still be opened.
  ClassReadStatus(*rec, &status);
  rec->mutex = OpenSharedMutex();
  GlobalUnlock(h);
  *out = h;
  return kOk;
}

bool ClassReopen(UsbDeviceRecord &rec) {
  if (rec.device) {
    CancelIo(rec.device);
    CloseHandle(rec.device);
    // If the search below fails, the record is left without a handle, and later calls can see that
    // instead of using a closed one.
    rec.device = nullptr;
  }
  // FindDevice writes new texts over these two, so the old ones are freed first. The port name
  // stays, as it is what the search goes by.
  FreeText(rec.devicePath);
  FreeText(rec.driverKey);
  return rec.portName && FindDevice(rec.portName, rec);
}

bool ClassReadStatus(UsbDeviceRecord &rec, BYTE *status) {
  if (!WithReopen(rec, [&] { return StatusOnce(rec, status); })) return false;
  KeepStatus(rec, *status);
  return true;
}

bool ClassPollStatus(UsbDeviceRecord &rec, BYTE *status) {
  // A single try: unlike ClassReadStatus, a poll does not look for a lost device again.
  if (!StatusOnce(rec, status)) return false;
  KeepStatus(rec, *status);
  return true;
}

bool ClassDataWaiting(UsbDeviceRecord &rec, bool *waiting) {
  static const BYTE kQuestion[7] = {0, 0, 0, 0, 0, 0, 1};
  BYTE reply[4] = {};
  DWORD n = 0;
  if (!rec.device || !DeviceIoControl(rec.device, IOCTL_USBPRINT_VENDOR_GET_COMMAND, const_cast<BYTE *>(kQuestion),
                                      sizeof kQuestion, reply, sizeof reply, &n, nullptr) ||
      n == 0)
    return false;
  *waiting = reply[0] != 0;
  return true;
}

LONG ClassWrite(UsbDeviceRecord &rec, const BYTE *data, DWORD n, DWORD *count, DWORD timeout) {
  if (!rec.device) return kBadHandle;
  // The longest of the three wins: a timeout of 200 with a retry timeout of 3000 gives 3000, and
  // it is never below 1000.
  DWORD t = std::max({timeout, DWORD(1000), rec.writeRetryTimeout});
  BYTE status = 0;
  // The status call may reopen the device, so it must come before the write. An unreadable status
  // is answered like a printer that is not ready.
  if (!ClassReadStatus(rec, &status) || status != kStatusReady) return kNotReady;
  return WriteAll(rec, data, n, count, t, nullptr, false);
}

LONG ClassDeviceId(UsbDeviceRecord &rec, BYTE *buf, DWORD size, DWORD *length, DWORD timeout) {
  DWORD n = 0;
  auto ask = [&] {
    return rec.device && DeviceIoControl(rec.device, IOCTL_PAR_QUERY_DEVICE_ID, nullptr, 0, buf, size, &n, nullptr);
  };
  DeviceIdResult r = RetryDeviceId(rec, timeout, ask, &n, size, 2);
  // The length is set only when an ID arrived. Other outcomes short of a failure return kOk and
  // leave it alone, so the caller should set it beforehand.
  if (r == DeviceIdResult::Got) *length = n;
  return r == DeviceIdResult::Failed ? kDeviceIdFailed : kOk;
}

LONG ClassSoftReset(UsbDeviceRecord &rec) {
  bool ok = WithReopen(rec, [&] {
    DWORD n = 0;
    return rec.device && DeviceIoControl(rec.device, IOCTL_USBPRINT_SOFT_RESET, nullptr, 0, nullptr, 0, &n, nullptr);
  });
  return ok ? kOk : kBadArgument;
}

LONG ClassDescriptor(UsbDeviceRecord &rec, BYTE *buf, DWORD size, DWORD *length, DWORD kind) {
  if (kind > 1) return LONG(ERROR_INVALID_PARAMETER);
  Place place;
  if (!rec.driverKey || !FindInTree(rec.driverKey, place)) return LONG(ERROR_DEVICE_NOT_CONNECTED);
  LONG result = kOk;
  if (kind == 0) {
    *length = sizeof(USB_DEVICE_DESCRIPTOR);
    // The length is already set at this point, so a caller with too small a buffer learns the size
    // to provide.
    if (size < sizeof(USB_DEVICE_DESCRIPTOR)) result = LONG(ERROR_INSUFFICIENT_BUFFER);
    else std::memcpy(buf, &place.device, sizeof place.device);
  } else {
    DWORD error = 0;
    // The first 9 bytes are the configuration header. Its bytes 2 and 3 hold the total length, low
    // byte first: 0x20 and 0x00 mean 32 bytes.
    std::vector<BYTE> head = HubDescriptor(place, USB_CONFIGURATION_DESCRIPTOR_TYPE, 9, &error);
    WORD total = head.size() >= 4 ? WORD(head[2] | head[3] << 8) : 0;
    if (error) {
      result = LONG(error);
    } else if (total == 0) {
      *length = 0;
      result = LONG(ERROR_INSUFFICIENT_BUFFER);
    } else if (size >= total) {
      std::vector<BYTE> whole = HubDescriptor(place, USB_CONFIGURATION_DESCRIPTOR_TYPE, total, &error);
      DWORD n = std::min<DWORD>(DWORD(whole.size()), total);
      if (error) {
        result = LONG(error);
      } else {
        if (n) std::memcpy(buf, whole.data(), n);
        *length = n;
      }
    } else if (size >= 9) {
      DWORD n = std::min<DWORD>(DWORD(head.size()), 9);
      std::memcpy(buf, head.data(), n);
      *length = n;
    } else {
      *length = total;
      result = LONG(ERROR_INSUFFICIENT_BUFFER);
    }
  }
  // FindInTree left this hub open; each branch above comes through here, so it is closed once.
  CloseHandle(place.hub);
  return result;
}

LONG ClassVendor(UsbDeviceRecord &rec, DWORD request, ULONG_PTR *args) {
  DWORD n = 0;
  if (request == 100) {
    // Requests 100 and 101 answer 1 for success and 0 for failure, unlike the LONG codes of the
    // other calls.
    if (!args) return 0;
    BYTE discard[256];
    return rec.device && DeviceIoControl(rec.device, IOCTL_USBPRINT_VENDOR_SET_COMMAND, reinterpret_cast<LPVOID>(args[0]),
                                         DWORD(args[1]), discard, sizeof discard, &n, nullptr)
               ? 1
               : 0;
  }
  if (request == 101) {
    if (!args) return 0;
    BOOL ok = rec.device && DeviceIoControl(rec.device, IOCTL_USBPRINT_VENDOR_GET_COMMAND,
                                            reinterpret_cast<LPVOID>(args[0]), DWORD(args[1]),
                                            reinterpret_cast<LPVOID>(args[2]), DWORD(args[3]), &n, nullptr);
    // The fifth argument may be zero if the caller does not want the number of bytes returned.
    if (ok && args[4]) *reinterpret_cast<DWORD *>(args[4]) = n;
    return ok ? 1 : 0;
  }
  if (request == 1) {
    AsyncStop(rec);
    return 0;
  }
  return 1;
}

// Also used by ClassOpen on a record that is only partly filled. It releases the contents;
// unlocking and freeing the block is left to the caller.
void ClassClose(UsbDeviceRecord &rec) {
  if (rec.device) {
    CloseHandle(rec.device);
    rec.device = nullptr;
  }
  FreeText(rec.devicePath);
  FreeText(rec.driverKey);
  FreeText(rec.portName);
  CloseSharedMutex(rec);
}

} // namespace qxuac

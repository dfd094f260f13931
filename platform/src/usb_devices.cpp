// The USB part of the device namespace: host controllers "\\.\HCDn", their
// hubs, the printing-class interfaces SetupAPI lists, vendor devices and
// their pipes, with the I/O controls and transfers each answers.
#include "usb_internal.h"
#include <algorithm>
#include <cstdio>
#include <cstring>

namespace plat::usb {
namespace {

// Opens USB device names as DevHandle objects and answers their controls, reads and writes from
// the entries of Printers(). OpenUsbName, registered during static initialization, sets the node
// kind by which Control dispatches. Host controllers and hubs are not stored anywhere but derived
// from the printers' positions, while interface, device and pipe handles hold a printer and go
// through Live before use. Overlapped reads and all writes become transfers; synchronous reads
// take reply bytes directly. The helpers take no lock themselves: the entry points hold Lock()
// around them.
constexpr char16_t kHubGuid[] = u"{f18a0e88-c30c-11d0-8815-00a0c906bed8}";
constexpr BYTE kDataWaitingRequest[7] = {0, 0, 0, 0, 0, 0, 1};

// Vendor driver functions (device type unknown, buffered, any access).
constexpr DWORD Vendor(DWORD fn) { return CTL_CODE(FILE_DEVICE_UNKNOWN, fn, METHOD_BUFFERED, FILE_ANY_ACCESS); }

std::u16string Decimal(DWORD v) { return FromUtf8(std::to_string(v)); }

// The name encodes the position, so OpenUsbName can find a hub by building names and comparing.
// Controller 0 with path {2, 3} gives a middle part HUB0-2-3, while an empty path means the root
// hub and gives HCD0.
std::u16string HubName(DWORD hcd, const std::vector<BYTE> &path) {
  if (path.empty()) return u"USB#ROOT_HUB#HCD" + Decimal(hcd) + u"#" + kHubGuid;
  std::u16string s = u"USB#VID_0000&PID_0001#HUB" + Decimal(hcd);
  for (BYTE b : path) s += u"-" + Decimal(b);
  return s + u"#" + kHubGuid;
}

// Two upper-case digits per byte without separators, so the bytes 0A FF become "0AFF"; the 4-byte
// buffer holds them and the terminator.
std::string Hex(const void *data, DWORD n) {
  std::string s;
  char b[4];
  for (DWORD i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02X", static_cast<const BYTE *>(data)[i]);
    s += b;
  }
  return s;
}

bool HostControllerUsed(DWORD hcd) {
  for (auto &p : Printers())
    if (p->hostController == hcd) return true;
  return false;
}

// Every hub of the tree: (host controller, ports from the root hub).
std::vector<std::pair<DWORD, std::vector<BYTE>>> Hubs() {
  std::vector<std::pair<DWORD, std::vector<BYTE>>> hubs;
  for (auto &p : Printers())
    for (size_t depth = 0; depth <= p->hubs.size(); ++depth) {
      std::pair<DWORD, std::vector<BYTE>> h{p->hostController, {p->hubs.begin(), p->hubs.begin() + depth}};
      // Printers that share hubs produce the same prefixes, and each hub is kept once.
      if (std::find(hubs.begin(), hubs.end(), h) == hubs.end()) hubs.push_back(h);
    }
  return hubs;
}

// The printer pointer is set only for Device. It is borrowed from Printers(), so it is meant for
// use while Lock() is held.
struct Child {
  enum { None, Hub, Device } kind = None;
  Printer *printer = nullptr;
};

Child ChildAt(DWORD hcd, const std::vector<BYTE> &path, DWORD port) {
  Child c;
  for (auto &p : Printers()) {
    if (p->hostController != hcd) continue;
    // A connected printer on exactly this port wins at once, even if an earlier printer has marked
    // the port as a hub.
    if (p->hubs == path && p->port == port && p->connected) return {Child::Device, p.get()};
    // A printer deeper in the tree shows that a hub sits on this port: with path {2}, a printer
    // behind {2, 3} makes port 3 a hub. Its connected flag is not looked at, so the hub stays when
    // the printer is unplugged.
    if (p->hubs.size() > path.size() && std::equal(path.begin(), path.end(), p->hubs.begin()) &&
        p->hubs[path.size()] == port)
      c.kind = Child::Hub;
  }
  return c;
}

DWORD PortCount(DWORD hcd, const std::vector<BYTE> &path) {
  // A hub has at least 4 ports, and more when a printer or a deeper hub uses a higher number, so
  // each occupied port passes the index check in HubControl.
  DWORD n = 4;
  for (auto &p : Printers()) {
    if (p->hostController != hcd) continue;
    if (p->hubs == path) n = std::max(n, p->port);
    if (p->hubs.size() > path.size() && std::equal(path.begin(), path.end(), p->hubs.begin()))
      n = std::max<DWORD>(n, p->hubs[path.size()]);
  }
  return n;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// A name record (ActualLength is the size the whole record needs), cut to
// the output; the bytes returned.
DWORD PutName(BYTE *out, DWORD nOut, DWORD nameOffset, DWORD lengthOffset, const std::u16string &name) {
  // The size counts the terminator and ignores the caller's buffer. A 3-character name at offset 8
  // needs 8 + 4 * 2 = 16 bytes, which tells the caller how much to pass next time.
  DWORD actual = nameOffset + DWORD((name.size() + 1) * sizeof(WCHAR));
  std::memcpy(out + lengthOffset, &actual, sizeof actual);
  // The caller must have checked that nOut reaches nameOffset, or this unsigned subtraction would
  // wrap. With 12 bytes and offset 8 there is room for 2 characters, and the name is cut without a
  // terminator.
  DWORD room = (nOut - nameOffset) / sizeof(WCHAR);
  DWORD n = std::min<DWORD>(room, DWORD(name.size() + 1));
  for (DWORD i = 0; i < n; ++i) {
    WCHAR c = i < name.size() ? name[i] : 0;
    std::memcpy(out + nameOffset + i * sizeof(WCHAR), &c, sizeof c);
  }
  return std::min(nOut, actual);
}

DWORD CopyBytes(const std::vector<BYTE> &src, void *out, DWORD nOut) {
  DWORD n = std::min<DWORD>(nOut, DWORD(src.size()));
  if (n) std::memcpy(out, src.data(), n);
  return n;
}

// The device ID text of a printing-class printer: as long as its 2-byte
// big-endian length says, cut at what there is.
std::vector<BYTE> IdText(const std::vector<BYTE> &raw) {
  if (raw.size() < 2) return {};
  size_t stated = size_t(raw[0]) << 8 | raw[1];
  // The stated length includes its own two bytes. The bytes 00 0A announce 8 characters; if only 6
  // follow, 6 are returned. A stated length below 2 gives an empty text.
  size_t n = std::min(stated < 2 ? 0 : stated - 2, raw.size() - 2);
  return {raw.begin() + 2, raw.begin() + 2 + long(n)};
}

BOOL HubControl(DevHandle &h, DWORD code, const BYTE *in, DWORD nIn, BYTE *out, DWORD nOut, DWORD *ret) {
  // Unknown codes are turned away before the input is read, which also leaves the default case of
  // the switch below with exactly one possible code.
  if (code != IOCTL_USB_GET_NODE_INFORMATION && code != IOCTL_USB_GET_NODE_CONNECTION_INFORMATION &&
      code != IOCTL_USB_GET_NODE_CONNECTION_NAME && code != IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME &&
      code != IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION)
    return Fail(ERROR_INVALID_FUNCTION);
  DWORD ports = PortCount(h.hostController, h.hubPath);
  // Asks about the hub itself and takes no port index, so it is answered before the input is
  // parsed.
  if (code == IOCTL_USB_GET_NODE_INFORMATION) {
    if (nOut < sizeof(USB_NODE_INFORMATION)) return Fail(ERROR_INSUFFICIENT_BUFFER);
    USB_NODE_INFORMATION info{};
    info.NodeType = UsbHub;
    info.u.HubInformation.HubDescriptor.bDescriptorLength = 9;
    info.u.HubInformation.HubDescriptor.bDescriptorType = 0x29;
    info.u.HubInformation.HubDescriptor.bNumberOfPorts = UCHAR(ports);
    std::memcpy(out, &info, sizeof info);
    *ret = sizeof info;
    return TRUE;
  }
  ULONG index = 0;
  if (nIn < sizeof index) return Fail(ERROR_INVALID_PARAMETER);
  std::memcpy(&index, in, sizeof index);
  // Ports count from 1, so index 0 is as invalid as one past the last port.
  if (index == 0 || index > ports) return Fail(ERROR_INVALID_PARAMETER);
  Child c = ChildAt(h.hostController, h.hubPath, index);
  // The path the child would have if it is a hub; the name and driver key cases build their text
  // from it.
  std::vector<BYTE> childPath = h.hubPath;
  childPath.push_back(BYTE(index));
  // An injected failure applies only where a printer sits on the port. Without a chosen error code
  // it reports ERROR_GEN_FAILURE.
  if (c.printer && c.printer->faults.failControl == code)
    return Fail(c.printer->faults.failControlError ? c.printer->faults.failControlError : ERROR_GEN_FAILURE);

  switch (code) {
  case IOCTL_USB_GET_NODE_CONNECTION_INFORMATION: {
    if (nOut < sizeof(USB_NODE_CONNECTION_INFORMATION)) return Fail(ERROR_INSUFFICIENT_BUFFER);
    USB_NODE_CONNECTION_INFORMATION info{};
    info.ConnectionIndex = index;
    info.ConnectionStatus = c.kind == Child::None ? NoDeviceConnected : DeviceConnected;
    info.DeviceIsHub = c.kind == Child::Hub;
    std::vector<Endpoint> eps;
    if (c.printer) {
      std::vector<BYTE> d = c.printer->deviceDescriptor;
      // The configured descriptor may have any length, so it is padded with zeros or cut to the
      // size of the structure before the copy.
      d.resize(sizeof info.DeviceDescriptor);
      std::memcpy(&info.DeviceDescriptor, d.data(), d.size());
      info.CurrentConfigurationValue = 1;
      info.DeviceAddress = USHORT(c.printer->id + 1);
      eps = c.printer->Endpoints();
    } else if (c.kind == Child::Hub) {
      info.DeviceDescriptor = {18, 1, 0x0200, 9, 0, 1, 64, 0, 1, 0x0100, 0, 0, 0, 1};
      info.CurrentConfigurationValue = 1;
    }
    DWORD room = DWORD((nOut - sizeof info) / sizeof(USB_PIPE_INFO));
    DWORD pipes = std::min<DWORD>(room, DWORD(eps.size()));
    // The full number of pipes is reported even when fewer records fit, so a caller with a short
    // buffer can see that some are absent.
    info.NumberOfOpenPipes = ULONG(eps.size());
    std::memcpy(out, &info, sizeof info);
    for (DWORD i = 0; i < pipes; ++i) {
      USB_PIPE_INFO pi{};
      // Endpoint addresses are numbered from 1 in list order, with 0x80 marking input: an input
      // endpoint at index 0 becomes 0x81, an output one at index 1 becomes 0x02.
      pi.EndpointDescriptor = {7, USB_ENDPOINT_DESCRIPTOR_TYPE, UCHAR((eps[i].in ? 0x80 : 0) | (i + 1)),
                               USB_ENDPOINT_TYPE_BULK, 64, 0};
      std::memcpy(out + sizeof info + i * sizeof pi, &pi, sizeof pi);
    }
    *ret = DWORD(sizeof info + pipes * sizeof(USB_PIPE_INFO));
    return TRUE;
  }
  case IOCTL_USB_GET_NODE_CONNECTION_NAME: {
    // This check also guarantees PutName a buffer that reaches the name field.
    if (nOut < sizeof(USB_NODE_CONNECTION_NAME)) return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(out, &index, sizeof index);
    *ret = PutName(out, nOut, offsetof(USB_NODE_CONNECTION_NAME, NodeName),
                   offsetof(USB_NODE_CONNECTION_NAME, ActualLength),
                   c.kind == Child::Hub ? HubName(h.hostController, childPath) : std::u16string());
    return TRUE;
  }
  case IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME: {
    if (c.kind == Child::None) return Fail(ERROR_INVALID_PARAMETER);
    if (nOut < sizeof(USB_NODE_CONNECTION_DRIVERKEY_NAME)) return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(out, &index, sizeof index);
    // A printer brings its own key. For a hub the key is made from the controller and the path, so
    // path {2, 3} on controller 0 ends in HUB0-2-3.
    std::u16string key = c.printer ? c.printer->driverKey
                                   : u"{36fc9e60-c465-11cf-8056-444553540000}\\HUB" + Decimal(h.hostController);
    if (!c.printer)
      for (BYTE b : childPath) key += u"-" + Decimal(b);
    *ret = PutName(out, nOut, offsetof(USB_NODE_CONNECTION_DRIVERKEY_NAME, DriverKeyName),
                   offsetof(USB_NODE_CONNECTION_DRIVERKEY_NAME, ActualLength), key);
    return TRUE;
  }
  default: { // IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION
    if (nIn < sizeof(USB_DESCRIPTOR_REQUEST)) return Fail(ERROR_INVALID_PARAMETER);
    if (nOut < sizeof(USB_DESCRIPTOR_REQUEST)) return Fail(ERROR_INSUFFICIENT_BUFFER);
    if (!c.printer) return Fail(ERROR_GEN_FAILURE);
    USB_DESCRIPTOR_REQUEST req;
    std::memcpy(&req, in, sizeof req);
    // The high byte of wValue is the descriptor type and the low byte its index: 0x0100 asks for
    // device descriptor 0, 0x0200 for configuration descriptor 0. Other types and indexes fail
    // below.
    BYTE type = BYTE(req.SetupPacket.wValue >> 8), which = BYTE(req.SetupPacket.wValue);
    const std::vector<BYTE> *d = nullptr;
    if (type == USB_DEVICE_DESCRIPTOR_TYPE && which == 0) d = &c.printer->deviceDescriptor;
    if (type == USB_CONFIGURATION_DESCRIPTOR_TYPE && which == 0) d = &c.printer->configDescriptor;
    if (!d) return Fail(ERROR_GEN_FAILURE);
    // The shortest of three limits applies: what was asked for, what the descriptor has, and what
    // fits behind the echoed request. The subtraction cannot wrap, as nOut was checked above.
    DWORD n = std::min<DWORD>({req.SetupPacket.wLength, DWORD(d->size()), DWORD(nOut - sizeof req)});
    std::memcpy(out, &req, sizeof req);
    if (n) std::memcpy(out + sizeof req, d->data(), n);
    *ret = DWORD(sizeof req + n);
    return TRUE;
  }
  }
}

// Answers the controls of a printing-class interface. Cases that return no data leave ret alone,
// relying on Control having set it to 0.
BOOL ClassControl(Printer &p, DWORD code, const BYTE *in, DWORD nIn, BYTE *out, DWORD nOut, DWORD *ret) {
  ULONGLONG now = ClockTickMs();
  switch (code) {
  case IOCTL_USBPRINT_GET_LPT_STATUS:
    if (nOut < 1) return Fail(ERROR_INSUFFICIENT_BUFFER);
    out[0] = p.Status(now);
    *ret = 1;
    return TRUE;
  case IOCTL_USBPRINT_SOFT_RESET:
    return TRUE;
  case IOCTL_USBPRINT_VENDOR_SET_COMMAND:
    Log(p, "vendor set " + Hex(in, nIn));
    return TRUE;
  case IOCTL_USBPRINT_VENDOR_GET_COMMAND:
    Log(p, "vendor get " + Hex(in, nIn));
    // This one request is recognised by its exact 7 bytes and answered with a 4-byte flag; any
    // other vendor request gets the configured reply.
    if (nIn == sizeof kDataWaitingRequest && std::memcmp(in, kDataWaitingRequest, nIn) == 0) {
      if (nOut < 4) return Fail(ERROR_INSUFFICIENT_BUFFER);
      std::memset(out, 0, 4);
      // A silent printer reports no waiting data even when reply bytes are ready.
      out[0] = !p.faults.silent && p.ReadyBytes(now) ? 1 : 0;
      *ret = 4;
      return TRUE;
    }
    *ret = CopyBytes(p.vendorReply, out, nOut);
    return TRUE;
  case IOCTL_PAR_QUERY_DEVICE_ID: {
    // This code returns the ID without its length prefix and refuses a buffer that is too small,
    // whereas IOCTL_USBPRINT_GET_1284_ID returns the raw bytes, prefix included, and cuts them to
    // fit.
    std::vector<BYTE> text = IdText(p.deviceId);
    if (nOut < text.size()) return Fail(ERROR_INSUFFICIENT_BUFFER);
    *ret = CopyBytes(text, out, nOut);
    // The terminator is added only when there is a spare byte, and it is not counted in ret.
    if (nOut > text.size()) out[text.size()] = 0;
    return TRUE;
  }
  case IOCTL_USBPRINT_GET_1284_ID:
    *ret = CopyBytes(p.deviceId, out, nOut);
    return TRUE;
  default:
    return Fail(ERROR_INVALID_FUNCTION);
  }
}

BOOL VendorControl(Printer &p, DWORD code, const BYTE *in, DWORD nIn, BYTE *out, DWORD nOut, DWORD *ret) {
  ULONGLONG now = ClockTickMs();
  switch (code) {
  case Vendor(0):
    // Passes no handle, unlike Cancel, which names itself. The number of transfers ended goes to
    // the log.
    Log(p, "abort " + std::to_string(EndTransfers(p, nullptr, ERROR_OPERATION_ABORTED)));
    return TRUE;
  case Vendor(3):
    *ret = CopyBytes(p.deviceId, out, nOut);
    return TRUE;
  case Vendor(4):
    return TRUE;
  case Vendor(5):
  case Vendor(9):
    if (nOut < 1) return Fail(ERROR_INSUFFICIENT_BUFFER);
    out[0] = code == Vendor(5) ? p.Status(now) : BYTE(!p.faults.silent && p.ReadyBytes(now) ? 1 : 0);
    *ret = 1;
    return TRUE;
  case Vendor(6):
    *ret = CopyBytes(p.configDescriptor, out, nOut);
    return TRUE;
  case Vendor(7):
    if (nOut < sizeof(USB_DEVICE_DESCRIPTOR)) return Fail(ERROR_INSUFFICIENT_BUFFER);
    *ret = CopyBytes(p.deviceDescriptor, out, nOut);
    return TRUE;
  case Vendor(8): {
    DWORD ms;
    if (nIn < sizeof ms) return Fail(ERROR_INVALID_PARAMETER);
    std::memcpy(&ms, in, sizeof ms);
    // The timeout is only logged here; nothing in this function stores it.
    Log(p, "timeout " + std::to_string(ms));
    return TRUE;
  }
  case Vendor(10):
  case Vendor(11):
    if (nIn != 16) return Fail(ERROR_INVALID_PARAMETER);
    Log(p, std::string(code == Vendor(10) ? "vendor set " : "vendor get ") + Hex(in, nIn));
    // The set form returns no data, so ret stays 0 for it.
    if (code == Vendor(11)) *ret = CopyBytes(p.vendorReply, out, nOut);
    return TRUE;
  default:
    return Fail(ERROR_INVALID_FUNCTION);
  }
}

// The printer behind a handle, or nullptr with the error of a lost device.
Printer *Live(DevHandle &h) {
  Printer *p = h.printer.get();
  if (!p) return nullptr;
  // The printer is advanced to the current tick before its connection is tested, so the test sees
  // its state as of now.
  Advance(*p, ClockTickMs());
  // The generation was copied when the handle was opened. If the printer's number has changed
  // since, the old handle stays dead even though a printer is connected, and the program must open
  // the device again.
  if (!p->connected || p->generation != h.generation) {
    SetLastError(p->lostError ? p->lostError : ERROR_DEVICE_NOT_CONNECTED);
    return nullptr;
  }
  return p;
}

bool PipeIsIn(const Printer &p, DWORD pipe) {
  std::vector<Endpoint> eps = p.Endpoints(); // the descriptor may have changed since the open
  if (pipe < eps.size()) return eps[pipe].in;
  // Used when the descriptor lists no such endpoint: pipe 0 is then output and pipe 1 input, or
  // the other way round when pipesReversed is set.
  return (pipe == 1) != p.pipesReversed;
}

DWORD PipeCount(const Printer &p) {
  size_t n = p.Endpoints().size();
  // With no endpoints listed, two pipes are assumed, matching the fallback in PipeIsIn.
  return DWORD(n ? n : 2);
}

// "\\.\" names (and "\\?\" interface paths) of the USB tree and its printers.
HANDLE OpenUsbName(std::u16string_view name, DWORD, DWORD, DWORD, DWORD flags) {
  // The name must have at least 4 characters, as substr throws beyond the end; the prefix is
  // dropped without being compared.
  std::u16string_view rest = name.substr(4);
  DevicesRunDue();
  std::lock_guard<std::mutex> g(Lock());
  auto h = std::make_unique<DevHandle>();
  h->name = rest;
  h->overlapped = (flags & FILE_FLAG_OVERLAPPED) != 0;
  bool found = false;
  // Only one digit is accepted, so controllers 0 to 9 can be opened, and only those that some
  // printer is attached to.
  if (rest.size() == 4 && FoldEqual(rest.substr(0, 3), u"HCD") && rest[3] >= u'0' && rest[3] <= u'9' &&
      HostControllerUsed(DWORD(rest[3] - u'0'))) {
    h->node = Node::HostController;
    h->hostController = DWORD(rest[3] - u'0');
    found = true;
  }
  for (auto &hub : Hubs())
    if (!found && FoldEqual(rest, HubName(hub.first, hub.second))) {
      h->node = Node::Hub;
      h->hostController = hub.first;
      h->hubPath = hub.second;
      found = true;
    }
  for (auto &p : Printers()) {
    // Once a name has matched, the remaining printers are skipped, so the first match in list
    // order gets the handle. A disconnected printer cannot be opened.
    if (found || !p->connected) continue;
    if (p->personality == PLAT_USB_CLASS) {
      if (!FoldEqual(rest, std::u16string_view(p->interfacePath).substr(4))) continue;
      h->node = Node::Interface;
    } else if (FoldEqual(rest, p->deviceName)) {
      h->node = Node::Device;
    } else {
      // The rest must be the device name followed by exactly 7 characters, "\PIPE" and two digits:
      // "\PIPE01" opens pipe 1. substr clamps the length, so a short name gives an empty remainder
      // and fails the test.
      std::u16string_view dev = rest.substr(0, p->deviceName.size());
      std::u16string_view pipe = rest.substr(dev.size());
      if (!FoldEqual(dev, p->deviceName) || pipe.size() != 7 || !FoldEqual(pipe.substr(0, 5), u"\\PIPE") ||
          pipe[5] < u'0' || pipe[5] > u'9' || pipe[6] < u'0' || pipe[6] > u'9')
        continue;
      DWORD n = DWORD((pipe[5] - u'0') * 10 + (pipe[6] - u'0'));
      if (n >= PipeCount(*p)) continue;
      h->node = Node::Pipe;
      h->pipe = n;
    }
    h->printer = p;
    // Live compares this copy with the printer's current generation on each later use.
    h->generation = p->generation;
    Log(*p, "open " + ToUtf8(rest));
    found = true;
  }
  if (!found) return nullptr;
  // Ownership passes from the unique_ptr to the handle table.
  return MakeHandle(h.release());
}

// The variable exists for its initializer: the comma expression registers the opener while static
// objects are being initialized.
const bool g_registered = (RegisterDeviceOpener(OpenUsbName), true);

} // namespace

void SetSignalled(DevHandle *h, bool on) {
  std::lock_guard<std::mutex> g(WaitLock());
  // The flag changes under WaitLock, and SignalledLocked is called with that lock still held, so
  // the change and its announcement are one step.
  h->signalled = on;
  if (on) SignalledLocked();
}

BOOL DevHandle::Control(DWORD code, const void *inBuf, DWORD nIn, void *outBuf, DWORD nOut, DWORD *ret) {
  *ret = 0;
  auto *in = static_cast<const BYTE *>(inBuf);
  auto *out = static_cast<BYTE *>(outBuf);
  if ((!in && nIn) || (!out && nOut)) return Fail(ERROR_INVALID_USER_BUFFER);
  std::lock_guard<std::mutex> g(Lock());
  // Controller and hub handles have no printer, so they are answered before Live and leave no log
  // entry here.
  if (node == Node::HostController) {
    if (code != IOCTL_USB_GET_ROOT_HUB_NAME) return Fail(ERROR_INVALID_FUNCTION);
    if (nOut < sizeof(USB_ROOT_HUB_NAME)) return Fail(ERROR_INSUFFICIENT_BUFFER);
    *ret = PutName(out, nOut, offsetof(USB_ROOT_HUB_NAME, RootHubName), 0, HubName(hostController, {}));
    return TRUE;
  }
  if (node == Node::Hub) return HubControl(*this, code, in, nIn, out, nOut, ret);
  Printer *p = Live(*this);
  if (!p) return FALSE;
  char head[64];
  std::snprintf(head, sizeof head, "control 0x%08X in %u out %u -> ", code, nIn, nOut);
  BOOL ok;
  // The second test keeps an unset fault, whose code is 0, from matching a control code of 0.
  if (p->faults.failControl == code && code)
    ok = Fail(p->faults.failControlError ? p->faults.failControlError : ERROR_GEN_FAILURE);
  else if (node == Node::Interface)
    ok = ClassControl(*p, code, in, nIn, out, nOut, ret);
  else if (node == Node::Device)
    ok = VendorControl(*p, code, in, nIn, out, nOut, ret);
  else
    ok = Fail(ERROR_INVALID_FUNCTION);
  // The error is saved before logging and UpdateDue and restored afterwards, so whatever those do
  // to the last error does not reach the caller.
  DWORD error = ok ? 0 : GetLastError();
  Log(*p, head + (ok ? std::to_string(*ret) : "error " + std::to_string(error)));
  UpdateDue();
  if (!ok) SetLastError(error);
  return ok;
}

BOOL DevHandle::Read(void *buf, DWORD n, DWORD *done, LPOVERLAPPED ov) {
  if (done) *done = 0;
  if (node != Node::Interface && node != Node::Pipe) return Fail(ERROR_INVALID_FUNCTION);
  // A handle opened as overlapped needs an OVERLAPPED on every call, because completion is
  // reported through it.
  if (overlapped && !ov) return Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard<std::mutex> g(Lock());
  Printer *p = Live(*this);
  if (!p) return FALSE;
  if (node == Node::Pipe && !PipeIsIn(*p, pipe)) return Fail(ERROR_INVALID_FUNCTION);
  if (!overlapped) {
    // A synchronous read takes what is there, possibly nothing.
    if (p->faults.failReadError) return Fail(p->faults.failReadError);
    // maxReadBytes shortens a single read, with 0 meaning no limit: a read of 512 with a limit of
    // 64 takes at most 64 bytes.
    size_t limit = p->faults.maxReadBytes ? std::min<size_t>(n, p->faults.maxReadBytes) : n;
    std::string got = TakeReply(*p, limit, ClockTickMs());
    std::memcpy(buf, got.data(), got.size());
    Log(*p, "read " + std::to_string(n) + " -> " + std::to_string(got.size()));
    if (done) *done = DWORD(got.size());
    UpdateDue();
    return TRUE;
  }
  Transfer t;
  t.handle = this;
  t.ov = ov;
  t.buf = static_cast<BYTE *>(buf);
  t.size = n;
  BOOL ok = StartTransfer(*p, std::move(t));
  // Success here means that the transfer finished at once, so its byte count is already in the
  // OVERLAPPED. A pending one returns FALSE and done stays 0.
  if (ok && done) *done = DWORD(ov->InternalHigh);
  return ok;
}

BOOL DevHandle::Write(const void *buf, DWORD n, DWORD *done, LPOVERLAPPED ov) {
  if (done) *done = 0;
  if (node != Node::Interface && node != Node::Pipe) return Fail(ERROR_INVALID_FUNCTION);
  if (overlapped && !ov) return Fail(ERROR_INVALID_PARAMETER);
  OVERLAPPED own{};
  HANDLE event = nullptr;
  if (!overlapped) {
    // A synchronous write runs as a transfer too, on a private OVERLAPPED and event, and is waited
    // for below.
    event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    own.hEvent = event;
    ov = &own;
  }
  BOOL ok;
  {
    // This scope ends before the wait, so Lock() is not held while the calling thread blocks in
    // GetOverlappedResult.
    std::lock_guard<std::mutex> g(Lock());
    Printer *p = Live(*this);
    if (!p) ok = FALSE;
    else if (node == Node::Pipe && PipeIsIn(*p, pipe)) ok = Fail(ERROR_INVALID_FUNCTION);
    else {
      Transfer t;
      t.handle = this;
      t.ov = ov;
      t.write = true;
      // The data is copied into the transfer, so the caller's buffer is not needed once the call
      // returns.
      t.data.assign(static_cast<const BYTE *>(buf), static_cast<const BYTE *>(buf) + n);
      t.size = n;
      ok = StartTransfer(*p, std::move(t));
    }
  }
  if (event) {
    DWORD error = GetLastError();
    // The transfer points at own, which lives on this stack, so a pending write has to be waited
    // out before returning.
    if (!ok && error == ERROR_IO_PENDING) ok = GetOverlappedResult(this, ov, done, TRUE);
    else if (done) *done = DWORD(own.InternalHigh);
    // Read again because the wait may have set a new error, and kept across CloseHandle so that
    // the write's own error is what the caller sees.
    error = GetLastError();
    CloseHandle(event);
    if (!ok) SetLastError(error);
    return ok;
  }
  if (ok && done) *done = DWORD(ov->InternalHigh);
  return ok;
}

BOOL DevHandle::Cancel() {
  if (!printer) return TRUE;
  std::lock_guard<std::mutex> g(Lock());
  // The printer is brought up to the current tick before the remaining transfers of this handle
  // are aborted, so the logged count is taken from its present state.
  Advance(*printer, ClockTickMs());
  size_t n = EndTransfers(*printer, this, ERROR_OPERATION_ABORTED);
  Log(*printer, "cancel " + std::to_string(n));
  UpdateDue();
  return TRUE;
}

void DevHandle::OnLastClose() {
  if (!printer) return;
  std::lock_guard<std::mutex> g(Lock());
  // Transfers keep a raw pointer to their handle, so those still open must be ended before this
  // object goes away.
  EndTransfers(*printer, this, ERROR_OPERATION_ABORTED);
  Log(*printer, "close " + ToUtf8(name));
  UpdateDue();
}

} // namespace plat::usb

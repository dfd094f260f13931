// Fuzz target of what a USB printer's device sends QXEXTUAC: the device and
// configuration descriptors (the vendor path picks its pipes from the
// configuration's endpoints) and the device ID, read through both paths
// with buffers of several sizes. An input's parts: four size bytes, the
// device descriptor, the configuration descriptor, the device ID as the
// device keeps it (its 2-byte length first).
#include <vector>
#include "fuzz_support.h"
#include "platform_control.h"
#include "uac.h"
#include "usb_io_if.h"

namespace {

// The library-wide lock, as the module makes it at load.
qxuac::SharedLock g_lock;

struct Printers {
  DWORD classId = 0, vendorId = 0;
};

// A printer of each path, the class one behind two hubs; made once.
const Printers &Fakes() {
  static const Printers p = [] {
    qxfuzz::Root();
    Printers out;
    const BYTE hubs[] = {2, 3};
    PlatUsbPrinter c{};
    c.personality = PLAT_USB_CLASS;
    c.baseName = TEXT("USB");
    c.portNumber = 1;
    c.hubPorts = hubs;
    c.hubDepth = 2;
    c.port = 4;
    out.classId = PlatAddUsbPrinter(&c);
    PlatUsbPrinter v{};
    v.personality = PLAT_USB_VENDOR;
    v.deviceName = TEXT("QXV");
    v.port = 2;
    out.vendorId = PlatAddUsbPrinter(&v);
    return out;
  }();
  return p;
}

LONG Call(DWORD command, LPVOID handle, std::vector<ULONG_PTR> args) {
  return qxuac::Dispatch(command, handle, args.data());
}

// Both descriptors and the device ID through an open handle, into buffers
// of exactly the sizes given.
void ReadBack(HGLOBAL h, const std::vector<DWORD> &sizes) {
  for (DWORD size : sizes) {
    for (DWORD kind = 0; kind < 2; ++kind) {
      std::vector<BYTE> buf(size ? size : 1);
      DWORD length = 0;
      Call(13, h, {ULONG_PTR(buf.data()), size, ULONG_PTR(&length), 0, kind});
    }
    std::vector<BYTE> id(size ? size : 1);
    DWORD length = 0;
    Call(10, h, {ULONG_PTR(id.data()), size, ULONG_PTR(&length), 0});
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 1 << 14) return 0;
  const Printers &p = Fakes();
  std::vector<std::string> parts = qxfuzz::SplitParts(data, size, 4);
  std::vector<DWORD> sizes = {9, 18, 265, 1024};
  for (size_t i = 0; i < parts[0].size() && i < sizes.size(); ++i) sizes[i] = DWORD(uint8_t(parts[0][i]));
  const std::string &device = parts[1], &config = parts[2], &id = parts[3];
  for (DWORD printer : {p.classId, p.vendorId}) {
    PlatUsbSetDescriptors(printer, reinterpret_cast<const BYTE *>(device.data()), DWORD(device.size()),
                          reinterpret_cast<const BYTE *>(config.data()), DWORD(config.size()));
    PlatUsbSetDeviceId(printer, reinterpret_cast<const BYTE *>(id.data()), DWORD(id.size()));
  }
  for (const char *port : {"USB001", "QXV"}) {
    HGLOBAL h = nullptr;
    ULONG_PTR open[3] = {0, ULONG_PTR(port), 1};
    if (qxuac::Dispatch(1, &h, open) != 0) continue;
    ReadBack(h, sizes);
    Call(2, h, {});
  }
  return 0;
}

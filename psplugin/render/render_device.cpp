// The device data and the helpers the injections share.
#include "render_device.h"
#include "class_factory.h"
#include <cstring>
#include <vector>

namespace psrender {

// Gives the other parts access to a device's data, the job's settings and the two ways of sending
// output. WriteSpool goes through the core's interface for injected text, whereas SpoolWhole calls
// the spooler directly. Settings come either from the private section, with a default in its
// place, or from the core by feature name. The text helper converts to the system code page within
// a byte limit.
RenderDevice *DeviceOf(PDEVOBJ dev) { return dev ? static_cast<RenderDevice *>(dev->pdevOEM) : nullptr; }

namespace {
const OemPrivateDevMode &EmptySection() {
  // Built once and shared by all callers, hence const.
  static const OemPrivateDevMode s = [] {
    OemPrivateDevMode dm{};
    dm.dmExtra.dwSize = kPrivateDevModeSize;
    dm.dmExtra.dwSignature = kPrivateDevModeSignature;
    dm.dmExtra.dwVersion = kPrivateDevModeVersion;
    for (WORD &id : dm.OverlayIds) id = kNoOverlay;
    dm.SavedColorMode = 3;
    return dm;
  }();
  return s;
}
} // namespace

OemPrivateDevMode *MutablePrivateSection(PDEVOBJ dev) {
  if (!dev || !dev->pOEMDM) return nullptr;
  auto *dm = static_cast<OemPrivateDevMode *>(dev->pOEMDM);
  // Both signature and size must match before the fields are used; the version is not compared.
  return dm->dmExtra.dwSignature == kPrivateDevModeSignature && dm->dmExtra.dwSize == kPrivateDevModeSize ? dm
                                                                                                            : nullptr;
}

const OemPrivateDevMode &PrivateSection(PDEVOBJ dev) {
  const OemPrivateDevMode *dm = MutablePrivateSection(dev);
  return dm ? *dm : EmptySection();
}

std::string DriverSetting(IPrintOemDriverPS *driver, PDEVOBJ dev, const char *feature) {
  if (!driver) return {};
  char value[64] = {};
  DWORD needed = 0, options = 0;
  if (FAILED(driver->DrvGetDriverSetting(dev, feature, value, sizeof value, &needed, &options))) return {};
  // Ends the text within the buffer, so at most 63 characters are returned.
  value[sizeof value - 1] = 0;
  return value;
}

bool IsEpsDialect(IPrintOemDriverPS *driver, PDEVOBJ dev) {
  if (!driver) return false;
  DWORD dialect = 0, needed = 0, options = 0;
  // A predefined setting is named by a number passed in place of the string pointer.
  if (FAILED(driver->DrvGetDriverSetting(dev, reinterpret_cast<PCSTR>(ULONG_PTR(OEMGDS_PSDM_DIALECT)), &dialect,
                                         sizeof dialect, &needed, &options)))
    return false;
  return dialect == 2;
}

BOOL WriteSpool(IPrintOemDriverPS *driver, PDEVOBJ dev, const void *bytes, DWORD size) {
  // Tested before the driver, so an empty write succeeds even without an interface.
  if (!size) return TRUE;
  if (!driver) return FALSE;
  DWORD taken = 0;
  HRESULT hr = driver->DrvWriteSpoolBuf(dev, const_cast<void *>(bytes), size, &taken);
  // A short write is a failure here; the rest is not offered again as in SpoolWhole.
  return SUCCEEDED(hr) && taken == size;
}

BOOL WriteSpool(IPrintOemDriverPS *driver, PDEVOBJ dev, std::string_view text) {
  return WriteSpool(driver, dev, text.data(), DWORD(text.size()));
}

BOOL SpoolWhole(HANDLE printer, const void *bytes, DWORD size, DWORD *written) {
  DWORD local = 0;
  if (!written) written = &local;
  *written = 0;
  const BYTE *from = static_cast<const BYTE *>(bytes);
  while (*written < size) {
    // Of 1000 bytes with 600 taken, the next round offers 400 from offset 600. On failure, written
    // still tells how many went out.
    DWORD left = size - *written, taken = 0;
    BOOL ok = ::WritePrinter(printer, const_cast<BYTE *>(from + *written), left, &taken);
    // Taking nothing would loop forever, and a count above left would push the total past size.
    if (!ok || taken == 0 || taken > left) {
      // A failed call keeps the spooler's own error; only a false success gets one here.
      if (ok) SetLastError(ERROR_WRITE_FAULT);
      return FALSE;
    }
    *written += taken;
  }
  return TRUE;
}

std::string ToSystemCodePage(const String &text, size_t maxBytes) {
  if (text.empty() || !maxBytes) return {};
  int need = WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
  if (need <= 0) return {};
  std::string out(size_t(need), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), out.data(), need, nullptr, nullptr);
  if (out.size() <= maxBytes) return out;
  // Cut at a character boundary.
  size_t at = 0;
  // Walks from the front, since a lead byte can be told from a trail byte only that way. With a
  // limit of 3 and two double-byte characters, it stops at 2 because 2 + 2 exceeds 3.
  while (at < out.size()) {
    size_t step = IsDBCSLeadByteEx(CP_ACP, BYTE(out[at])) && at + 1 < out.size() ? 2 : 1;
    if (at + step > maxBytes) break;
    at += step;
  }
  out.resize(at);
  return out;
}

HMODULE PluginModule() { return psshared::OwnModule(); }

} // namespace psrender

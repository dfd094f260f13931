// A stand-in for the PostScript driver's interface that the rendering
// plug-in reads settings from and writes through: settings by feature, the
// output dialect, every write kept, and writes refused on demand.
#pragma once
#include "printoem.h"
#include "render_device.h"
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace psrendertest {

class FakeDriver final : public IPrintOemDriverPS {
public:
  std::map<std::string, std::string> settings;
  DWORD dialect = 0;
  std::string written;
  std::vector<std::string> writes;
  // Writes whose text contains this are refused (nothing taken).
  std::string refuse;
  // Writes from this index on take one byte less than given.
  size_t shortFrom = SIZE_MAX;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **ppv) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPrintOemDriverPS)) {
      *ppv = this;
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE DrvGetDriverSetting(PVOID, PCSTR feature, PVOID out, DWORD cb, PDWORD needed,
                                                PDWORD returned) override {
    if (ULONG_PTR(feature) == OEMGDS_PSDM_DIALECT) {
      *needed = 4;
      if (cb < 4) return E_OUTOFMEMORY;
      std::memcpy(out, &dialect, 4);
      return S_OK;
    }
    auto it = settings.find(feature);
    if (it == settings.end()) return E_INVALIDARG;
    *needed = DWORD(it->second.size() + 1);
    if (cb < *needed) return E_OUTOFMEMORY;
    std::memcpy(out, it->second.c_str(), it->second.size() + 1);
    if (returned) *returned = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DrvWriteSpoolBuf(PDEVOBJ, PVOID buffer, DWORD size, DWORD *result) override {
    std::string piece(static_cast<const char *>(buffer), size);
    if (!refuse.empty() && piece.find(refuse) != std::string::npos) {
      *result = 0;
      return E_FAIL;
    }
    DWORD take = writes.size() >= shortFrom && size ? size - 1 : size;
    writes.push_back(piece);
    written += piece.substr(0, take);
    *result = take;
    return S_OK;
  }
};

// A device object as the core makes it, with the plug-in's device data and
// a default section.
struct FakeDevice {
  DEVOBJ dev{};
  psrender::RenderDevice data;
  OemPrivateDevMode section{};
  explicit FakeDevice(HANDLE printer = nullptr) {
    dev.dwSize = sizeof dev;
    dev.hPrinter = printer;
    dev.pdevOEM = &data;
    dev.pOEMDM = &section;
    section.dmExtra = {kPrivateDevModeSize, kPrivateDevModeSignature, kPrivateDevModeVersion};
    for (WORD &id : section.OverlayIds) id = kNoOverlay;
  }
};

} // namespace psrendertest

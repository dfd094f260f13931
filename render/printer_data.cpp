// Printer data the renderer reads when a PDEV is enabled.
#include "renderer.h"

namespace {

// A DWORD value, or the default when it is missing or not a DWORD.
DWORD ReadDword(HANDLE printer, LPCWSTR name, DWORD fallback, bool *present = nullptr) {
  DWORD type = 0, value = 0, needed = 0;
  DWORD rc = GetPrinterDataW(printer, const_cast<LPWSTR>(name), &type, reinterpret_cast<LPBYTE>(&value),
                             sizeof value, &needed);
  // GetPrinterDataW also succeeds for a value of another type that fits in four bytes, so type and
  // size are checked before value is used.
  bool ok = rc == ERROR_SUCCESS && type == REG_DWORD && needed == sizeof value;
  if (present) *present = ok;
  return ok ? value : fallback;
}

} // namespace

void ReadRendererPrinterData(PDEV *pdev) {
  HANDLE printer = pdev->printer;
  RendererPrinterData &d = pdev->printerData;
  d.banding = ReadDword(printer, TEXT("Banding"), 0);
  if (d.banding > 31) d.banding = 0;
  d.division = ReadDword(printer, TEXT("Division"), 524288);
  // Both limits are accepted; anything outside them is replaced by the default, not moved to the
  // nearer limit.
  if (d.division < 65536 || d.division > 1048576) d.division = 524288;

  // Emptied first, so a missing or rejected value leaves an empty name with a zero byte count.
  pdev->defaultFont[0] = 0;
  pdev->defaultFontBytes = 0;
  WCHAR face[33] = {};
  DWORD type = 0, needed = 0;
  DWORD rc = GetPrinterDataW(printer, const_cast<LPWSTR>(TEXT("DefaultFont")), &type, reinterpret_cast<LPBYTE>(face),
                             sizeof face, &needed);
  if (rc == ERROR_SUCCESS && type == REG_SZ && needed <= sizeof face) {
    // Registry strings may be stored without a terminator; this ends a full 33-character value
    // before lstrcpyW reads it.
    face[32] = 0;
    lstrcpyW(pdev->defaultFont, face);
    pdev->defaultFontBytes = needed;
  }

  d.fallDownType = ReadDword(printer, TEXT("FallDownType"), 0);
  d.speed = ReadDword(printer, TEXT("Speed"), 1);
  // The test is signed: 5 becomes 1, while 0 and 0xFFFFFFFF stay as they are.
  if (INT(d.speed) > 0) d.speed = 1;
  d.charRotate = ReadDword(printer, TEXT("CharRotate"), 0);
  CommandState &c = pdev->commands;
  c.diRun = c.diRise = 0;
  c.diRequest = -1;
}

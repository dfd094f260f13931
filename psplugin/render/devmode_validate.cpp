// Validation of the private DEVMODE section on the rendering side: every
// field with valid values is checked, since the job header writes the texts
// into PJL lines and the injections read the numbers as they are.
#include "devmode_validate.h"
#include <algorithm>
#include <cstring>

namespace psrender {
namespace {

template <size_t N> void EndText(WCHAR (&field)[N]) { field[N - 1] = 0; }
template <size_t N> void Clear(WCHAR (&field)[N]) { std::memset(field, 0, sizeof field); }

// At most 16 printable ASCII characters without a double quote.
bool ValidJobName(const WCHAR *s) {
  for (size_t i = 0; i < 17; ++i) {
    if (!s[i]) return true;
    if (i == 16 || s[i] < 0x20 || s[i] > 0x7E || s[i] == '"') return false;
  }
  return false;
}

// Empty or exactly four decimal digits.
bool ValidPassword(const WCHAR *s) {
  if (!s[0]) return true;
  for (size_t i = 0; i < 4; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return s[4] == 0;
}

bool ValidColorSetting(DWORD v) {
  DWORD group = (v >> 8) & 0xFF;
  return v <= 0x1FFFF && (group == 0 || group == 1) && (v & 0xFF) < 60;
}

bool ValidKeepingTime(DWORD v) { return v >= 5 && v <= 0x17FFFF && (v & 0xFFFF) < 60; }

// The watermark's attributes are printable: otherwise none is printed.
bool ValidWatermark(const OemPrivateDevMode &dm) {
  return dm.WatermarkSize >= 1 && dm.WatermarkSize <= 600 && dm.WatermarkAngle >= -180 && dm.WatermarkAngle <= 180 &&
         dm.WatermarkTrim <= 3 && dm.WatermarkBackground <= 1 && dm.WatermarkFirstPageOnly <= 1;
}

void Check(OemPrivateDevMode &dm) {
  // The job's name and password are checked whole: one without its zero is
  // invalid.
  if (!ValidJobName(dm.JobName)) Clear(dm.JobName);
  if (!ValidPassword(dm.JobPassword)) Clear(dm.JobPassword);
  EndText(dm.WatermarkFace);
  EndText(dm.WatermarkText);
  EndText(dm.DriverDirectory);
  EndText(dm.PluginIniPath);
  EndText(dm.CapabilityPath);
  dm.WatermarkRgbText[sizeof dm.WatermarkRgbText - 1] = 0;
  if (dm.AskJobName > 1) dm.AskJobName = 0;
  if (dm.WatermarkIndex > 16 || (dm.WatermarkIndex && !ValidWatermark(dm))) dm.WatermarkIndex = 0;
  for (WORD &id : dm.OverlayIds)
    if (id > kNoOverlay) id = kNoOverlay;
  if (!ValidColorSetting(dm.ColorSetting)) dm.ColorSetting = 0;
  if (dm.AppearanceNTLength > sizeof dm.AppearanceNTData) dm.AppearanceNTLength = 0;
  WORD nv;
  std::memcpy(&nv, &dm.AppearanceNVLength, sizeof nv);  // unaligned
  if (nv > sizeof dm.AppearanceNVData) {
    nv = 0;
    std::memcpy(&dm.AppearanceNVLength, &nv, sizeof nv);
  }
  if (dm.NupCode > 6) dm.NupCode = 0;
  if (dm.OrientationCode > 2) dm.OrientationCode = 0;
  if (dm.CompressionLevel > 3) dm.CompressionLevel = 0;
  if (dm.CryptoAlgorithm < 1 || dm.CryptoAlgorithm > 3) dm.CryptoAlgorithm = 2;
  if (dm.CryptoMode > 3) dm.CryptoMode = 0;
  if (!ValidKeepingTime(dm.KeepingTime)) dm.KeepingTime = 0x20000;  // two hours
  if (dm.PasswordBlobLength == 0 || dm.PasswordBlobLength > 255) {
    dm.PasswordBlobLength = 0;
    dm.PasswordBlob[0] = 0;
  }
  if (dm.AskPassword > 1) dm.AskPassword = 1;
  if (dm.SavedColorMode > 4) dm.SavedColorMode = 3;
}

} // namespace

void ValidateMerge(const OemPrivateDevMode *in, OemPrivateDevMode *out) {
  if (!in || !out) return;
  if (in->dmExtra.dwSignature == out->dmExtra.dwSignature) {
    out->UiValue = 0;
    // No more than the section holds, whatever the input's size field says.
    std::memmove(out, in, std::min<DWORD>(in->dmExtra.dwSize, kPrivateDevModeSize));
    Check(*out);
    out->dmExtra.dwSize = kPrivateDevModeSize;
  } else {
    out->dmExtra.dwSize = kPrivateDevModeSize;
    out->dmExtra.dwSignature = kPrivateDevModeSignature;
    out->UiValue = 0;
  }
  out->dmExtra.dwVersion = kPrivateDevModeVersion;
}

} // namespace psrender

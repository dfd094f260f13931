// Defaults and merging of the private DEVMODE section.
#include "private_devmode_ops.h"
#include "cipher_set.h"
#include "plugin_files.h"
#include "qxsecdat.h"
#include <algorithm>
#include <cstring>
#include <string>

namespace psui {
namespace {

// Builds the plug-in's private DEVMODE section from defaults and merges an incoming section into
// an existing one. Both paths begin with the same reset group and end with this build's size and
// version in the header. A merge copies bytes only when both signatures agree; otherwise it renews
// the header and the encryption defaults and leaves the other fields of out as they were. Stamp
// doesn't write the signature, so its callers set that themselves.
void Stamp(OemPrivateDevMode &dm) {
  dm.dmExtra.dwSize = kPrivateDevModeSize;
  dm.dmExtra.dwVersion = kPrivateDevModeVersion;
}

// The encryption library's defaults, when it is there and answers.
void EncryptionDefaults(HANDLE printer, OemPrivateDevMode &dm) {
  CCiperSet cipher(printer);
  auto fn = reinterpret_cast<PFN_GetDefaultSetting>(reinterpret_cast<void *>(cipher.Entry("GetDefaultSetting")));
  CryptoSetting cs{};
  // Nothing is written before this test, so without an answer the encryption fields keep what they
  // held.
  if (!fn || !fn(&cs, QXSEC_DEFAULTS_ALL)) return;
  dm.CryptoAlgorithm = cs.Algorithm;
  dm.CryptoMode = cs.Mode;
  dm.KeepingTime = cs.KeepingTime;
  dm.AskPassword = DWORD(cs.AskPassword);
  dm.PasswordBlobLength = 0;
  dm.PasswordBlob[0] = 0;
}

// Cuts the text to N - 1 characters to leave room for the NUL: a field of 261 takes 260.
template <size_t N> void CopyText(WCHAR (&field)[N], const std::basic_string<WCHAR> &text) {
  size_t n = std::min(text.size(), N - 1);
  text.copy(field, n);
  field[n] = 0;
}

// Every text ends inside its field, so no reader runs past it.
void EndTexts(OemPrivateDevMode &dm) {
  dm.JobName[16] = 0;
  dm.JobPassword[4] = 0;
  dm.WatermarkFace[32] = 0;
  dm.WatermarkText[512] = 0;
  dm.DriverDirectory[260] = 0;
  dm.PluginIniPath[260] = 0;
  dm.CapabilityPath[260] = 0;
  dm.WatermarkRgbText[15] = 0;
}

} // namespace

void ResetGroup(OemPrivateDevMode &dm) {
  dm.UiValue = 0;
  dm.JobName[0] = 0;
  dm.JobPassword[0] = 0;
  dm.AskJobName = 0;
  dm.WatermarkIndex = 0;
  for (WORD &id : dm.OverlayIds) id = kNoOverlay;
  dm.reserved80 = 0;
  dm.AppearanceNTLength = 0;
  dm.AppearanceNVLength = 0;
  dm.ColorSetting = 0;
  dm.reserved604 = 1;
  dm.NupCode = 0;
  dm.FinishingPaperSize = 0;
  dm.FinishingLayout = 0;
  dm.OrientationCode = 0;
  dm.SavedColorMode = 3;
}

void DefaultPrivateDevMode(HANDLE printer, OemPrivateDevMode &dm) {
  dm.dmExtra.dwSignature = kPrivateDevModeSignature;
  Stamp(dm);
  ResetGroup(dm);
  std::basic_string<WCHAR> ini;
  FindPluginFiles(printer, ini);
  CopyText(dm.PluginIniPath, ini);
  WCHAR dir[130] = {};
  DWORD need = 0;
  // The size is in bytes: 130 characters of two bytes make 260. On failure the directory becomes
  // an empty string.
  if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(dir), 260, &need)) dir[0] = 0;
  EncryptionDefaults(printer, dm);
  CopyText(dm.DriverDirectory, dir);
  CopyText(dm.CapabilityPath, CapabilityFile());
  dm.CompressionLevel = CompressionLevelFor(GetCompressionCapability(printer));
}

void MergePrivateDevMode(HANDLE printer, const OemPrivateDevMode *in, OemPrivateDevMode *out, bool stamp) {
  if (!in || !out) return;
  ResetGroup(*out);
  if (in->dmExtra.dwSignature == out->dmExtra.dwSignature) {
    // Must precede the copy: the bytes of in then win, and a shorter section leaves these defaults
    // in the fields past its end.
    EncryptionDefaults(printer, *out);
    // The host passes only whole sections; the copy still stays inside both.
    size_t n = std::min<size_t>(in->dmExtra.dwSize, kPrivateDevModeSize);
    std::memmove(out, in, n);
    // The copy also brought in's own size and version, which may differ from this layout.
    Stamp(*out);
    EndTexts(*out);
  } else {
    out->dmExtra.dwSignature = kPrivateDevModeSignature;
    Stamp(*out);
    out->reserved84 = 0;
    EncryptionDefaults(printer, *out);
  }
  if (stamp) {
    // The branch above only compared the two signatures with each other, so a matching pair may
    // still carry another value.
    out->dmExtra.dwSignature = kPrivateDevModeSignature;
    Stamp(*out);
    if (out->UiValue > 100) out->UiValue = 0;
  }
}

} // namespace psui

// The private DEVMODE section the PostScript driver keeps for this plug-in
// pair: both plug-ins read and write the same 3880 bytes.
#pragma once
#include "winapi.h"
#include "printoem.h"
#include <cstddef>

constexpr DWORD kPrivateDevModeSize = 3880;
// Stored little-endian, the bytes in memory are 30 30 30 32, which read as the text "0002".
constexpr DWORD kPrivateDevModeSignature = 0x32303030;  // "0002"
constexpr DWORD kPrivateDevModeVersion = 1;
constexpr WORD kNoOverlay = 255;

#pragma pack(push, 1)
// Handled as raw bytes, so the order and width of the fields are a fixed format. Packing to one
// byte rules out hidden padding; gaps are spelled out as reserved members named after their byte
// offset. A new field has to take its room from a reserved one, or every later field moves.
struct OemPrivateDevMode {
  // Three DWORDs, 12 bytes in all, which puts UiValue at offset 12.
  OEM_DMEXTRAHEADER dmExtra;     // dwSize, dwSignature, dwVersion
  INT UiValue;
  // Array sizes count characters, not bytes: 17 WCHARs take 34 bytes, from 16 up to 50.
  WCHAR JobName[17];
  WCHAR JobPassword[5];
  DWORD AskJobName;
  BYTE reserved64[4];
  DWORD WatermarkIndex;
  WORD OverlayIds[4];
  WORD reserved80;
  BYTE reserved82[2];
  DWORD reserved84;
  // The length is stored apart from the data and can hold values larger than the array, so it has
  // to be checked against 253 before it is used as a count.
  WORD AppearanceNTLength;
  BYTE AppearanceNTData[253];
  // The 253 bytes before it end at 90 + 253 = 343, an odd offset. Access through the member is
  // handled by the compiler, but a plain WORD pointer to it would be misaligned.
  WORD AppearanceNVLength;       // unaligned
  BYTE AppearanceNVData[255];
  DWORD ColorSetting;
  DWORD reserved604;
  DWORD WatermarkSize;
  DWORD WatermarkPrinterFont;
  SHORT WatermarkAngle;
  BYTE reserved618[2];
  LONG WatermarkX;
  LONG WatermarkY;
  DWORD WatermarkColor;
  BYTE reserved632[262];
  WCHAR WatermarkFace[33];
  DWORD WatermarkWeight;
  BYTE WatermarkItalic;
  BYTE WatermarkCharSet;
  WORD WatermarkPosition;
  WORD WatermarkTrim;
  WORD WatermarkBackground;
  BYTE WatermarkFirstPageOnly;
  BYTE reserved973;
  WORD WatermarkFontStyle;
  // Narrow characters, unlike the other text fields, so wide string functions do not fit here.
  char WatermarkRgbText[16];
  // Each of the three paths takes 261 * 2 = 522 bytes, giving the offsets 992, 1514 and 2036 and
  // ending at 2558.
  WCHAR DriverDirectory[261];
  WCHAR PluginIniPath[261];
  WCHAR CapabilityPath[261];
  WORD CompressionLevel;
  BYTE NupCode;
  BYTE reserved2561[3];
  DWORD FinishingPaperSize;
  BYTE FinishingLayout;
  BYTE OrientationCode;
  // Room for 512 characters and a terminator: 1026 bytes, from 2570 up to 3596.
  WCHAR WatermarkText[513];
  DWORD CryptoAlgorithm;
  DWORD CryptoMode;
  BYTE PasswordBlob[256];
  // As a DWORD it can exceed the 256 bytes of PasswordBlob, so the array's size remains the limit
  // for any copy.
  DWORD PasswordBlobLength;
  DWORD KeepingTime;
  DWORD AskPassword;
  DWORD SavedColorMode;
  // Fills the section up to 3876 + 4 = 3880 bytes.
  BYTE reserved3876[4];
};
#pragma pack(pop)

// Stops the build when a changed field alters the total size.
static_assert(sizeof(OemPrivateDevMode) == kPrivateDevModeSize);
// The size alone would miss changes that cancel out. Widening WatermarkIndex by four bytes and
// removing reserved84 would still give 3880, yet OverlayIds would move from 72 to 76. A new or
// split field needs its offset added here.
static_assert(offsetof(OemPrivateDevMode, UiValue) == 12 && offsetof(OemPrivateDevMode, JobName) == 16 &&
              offsetof(OemPrivateDevMode, JobPassword) == 50 && offsetof(OemPrivateDevMode, AskJobName) == 60 &&
              offsetof(OemPrivateDevMode, reserved64) == 64 && offsetof(OemPrivateDevMode, WatermarkIndex) == 68 &&
              offsetof(OemPrivateDevMode, OverlayIds) == 72 && offsetof(OemPrivateDevMode, reserved80) == 80 &&
              offsetof(OemPrivateDevMode, reserved82) == 82 && offsetof(OemPrivateDevMode, reserved84) == 84 &&
              offsetof(OemPrivateDevMode, AppearanceNTLength) == 88 &&
              offsetof(OemPrivateDevMode, AppearanceNTData) == 90 &&
              offsetof(OemPrivateDevMode, AppearanceNVLength) == 343 &&
              offsetof(OemPrivateDevMode, AppearanceNVData) == 345 && offsetof(OemPrivateDevMode, ColorSetting) == 600 &&
              offsetof(OemPrivateDevMode, reserved604) == 604 && offsetof(OemPrivateDevMode, WatermarkSize) == 608 &&
              offsetof(OemPrivateDevMode, WatermarkPrinterFont) == 612 &&
              offsetof(OemPrivateDevMode, WatermarkAngle) == 616 && offsetof(OemPrivateDevMode, reserved618) == 618 &&
              offsetof(OemPrivateDevMode, WatermarkX) == 620 && offsetof(OemPrivateDevMode, WatermarkY) == 624 &&
              offsetof(OemPrivateDevMode, WatermarkColor) == 628 && offsetof(OemPrivateDevMode, reserved632) == 632 &&
              offsetof(OemPrivateDevMode, WatermarkFace) == 894 && offsetof(OemPrivateDevMode, WatermarkWeight) == 960 &&
              offsetof(OemPrivateDevMode, WatermarkItalic) == 964 &&
              offsetof(OemPrivateDevMode, WatermarkCharSet) == 965 &&
              offsetof(OemPrivateDevMode, WatermarkPosition) == 966 && offsetof(OemPrivateDevMode, WatermarkTrim) == 968 &&
              offsetof(OemPrivateDevMode, WatermarkBackground) == 970 &&
              offsetof(OemPrivateDevMode, WatermarkFirstPageOnly) == 972 &&
              offsetof(OemPrivateDevMode, reserved973) == 973 && offsetof(OemPrivateDevMode, WatermarkFontStyle) == 974 &&
              offsetof(OemPrivateDevMode, WatermarkRgbText) == 976 &&
              offsetof(OemPrivateDevMode, DriverDirectory) == 992 && offsetof(OemPrivateDevMode, PluginIniPath) == 1514 &&
              offsetof(OemPrivateDevMode, CapabilityPath) == 2036 &&
              offsetof(OemPrivateDevMode, CompressionLevel) == 2558 && offsetof(OemPrivateDevMode, NupCode) == 2560 &&
              offsetof(OemPrivateDevMode, reserved2561) == 2561 &&
              offsetof(OemPrivateDevMode, FinishingPaperSize) == 2564 &&
              offsetof(OemPrivateDevMode, FinishingLayout) == 2568 &&
              offsetof(OemPrivateDevMode, OrientationCode) == 2569 &&
              offsetof(OemPrivateDevMode, WatermarkText) == 2570 &&
              offsetof(OemPrivateDevMode, CryptoAlgorithm) == 3596 && offsetof(OemPrivateDevMode, CryptoMode) == 3600 &&
              offsetof(OemPrivateDevMode, PasswordBlob) == 3604 &&
              offsetof(OemPrivateDevMode, PasswordBlobLength) == 3860 &&
              offsetof(OemPrivateDevMode, KeepingTime) == 3864 && offsetof(OemPrivateDevMode, AskPassword) == 3868 &&
              offsetof(OemPrivateDevMode, SavedColorMode) == 3872 && offsetof(OemPrivateDevMode, reserved3876) == 3876);

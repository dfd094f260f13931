// Private escapes between the driver's user-interface library and its
// rendering library: the ExtEscape codes, and the records exchanged through
// them whose layout both sides rely on.
#pragma once
#include <cstddef>
#include "winapi.h"

namespace qxpt {

enum PrivateEscape : int {
  DRVESC_WATERMARKBEGIN = 10000,
  DRVESC_WATERMARKEND = 10001,
  DRVESC_SETFONTSUBST = 10100,
  DRVESC_SETOSVERSION = 10200,
  DRVESC_SETJOBNAME = 11000,
  DRVESC_SETOUTPUTFILE = 11001,
  DRVESC_ADDOVERLAY = 11010,
  DRVESC_SETCAUCPNT = 11011,
  DRVESC_SETCAUCPNV = 11012,
  DRVESC_GETJOBID = 11023,
  DRVESC_SETDOCUMENTNAME = 11024,
  DRVESC_SETAUXDATA = 11029,
  DRVESC_SETPORTNAME = 11030,
  DRVESC_SETVALCODELIST = 11032,
  DRVESC_SETVALCODECUSTOM0 = 11033,
  DRVESC_SETVALCODECUSTOM1 = 11034,
  DRVESC_SETVALCODECUSTOM2 = 11035,
  DRVESC_SETVALCODECUSTOM3 = 11036,
  DRVESC_ISJOBOPEN = 11037,
  DRVESC_GETDEVMODEFLAGS = 11038,
  DRVESC_SETSUBMITTIME = 11039,
  DRVESC_SETHOSTADDRESS = 11040,
  DRVESC_SETMACADDRESS = 11041,
  DRVESC_SETACCESSMODE = 11042,
  DRVESC_SETACCESSCODE = 11043,
  DRVESC_JOBINFOSTAMP = 11045,
  DRVESC_FRAMEBEGIN = 11046,
  DRVESC_FRAMEEND = 11047,
  DRVESC_SETJOBINFOCMD = 11050,
  DRVESC_SETVALCODEFILLDATA = 11051,
  DRVESC_SETUSERAUTHTAG = 11052,
  DRVESC_SETUSERAUTHNAME = 11053,
  DRVESC_SETACCESSCONTROL = 11054,
  DRVESC_SETJOBINFOSTAMPON = 11055,
  DRVESC_SETPAPERVALUE = 11100,
  DRVESC_SETAPPNAME = 11200,
  DRVESC_GETCOLLATE = 11201,
};

// One row of the TrueType substitution table (DRVESC_SETFONTSUBST).
struct FontSubstitutionEntry {
  WCHAR face[32];    // TrueType face name, NUL-terminated
  INT printerFont;   // index of the printer font
};
static_assert(sizeof(FontSubstitutionEntry) == 68 && offsetof(FontSubstitutionEntry, printerFont) == 64);

// Output of DRVESC_JOBINFOSTAMP: the watermark and stamp settings of the
// renderer's DEVMODE copy.
struct JobInfoStampSettings {
  BYTE unused0[16];
  WORD fontSize;          // DevModePrivate +550
  WORD angle;             // +552
  DWORD colour;           // +556
  INT xOffset;            // +560, sign-extended
  INT yOffset;            // +562, sign-extended
  WCHAR watermarkText[64];  // +254
  WCHAR fontFace[32];       // +422
  WCHAR fontFace2[32];      // +486
  WCHAR stampText[64];      // +294
  DWORD weight;           // +568
  BYTE italic;            // low byte of +564
  BYTE charSet;           // low byte of +572
  BYTE unused422[70];
  WORD position;          // +1496
  WORD trim;              // +1498
  WORD stampItems;        // +2268
  BYTE unused498[6];
};
static_assert(sizeof(JobInfoStampSettings) == 504);
static_assert(offsetof(JobInfoStampSettings, fontSize) == 16 && offsetof(JobInfoStampSettings, angle) == 18 &&
              offsetof(JobInfoStampSettings, colour) == 20 && offsetof(JobInfoStampSettings, xOffset) == 24 &&
              offsetof(JobInfoStampSettings, yOffset) == 28 && offsetof(JobInfoStampSettings, watermarkText) == 32 &&
              offsetof(JobInfoStampSettings, fontFace) == 160 && offsetof(JobInfoStampSettings, fontFace2) == 224 &&
              offsetof(JobInfoStampSettings, stampText) == 288 && offsetof(JobInfoStampSettings, weight) == 416 &&
              offsetof(JobInfoStampSettings, italic) == 420 && offsetof(JobInfoStampSettings, charSet) == 421 &&
              offsetof(JobInfoStampSettings, position) == 492 && offsetof(JobInfoStampSettings, trim) == 494 &&
              offsetof(JobInfoStampSettings, stampItems) == 496);

} // namespace qxpt

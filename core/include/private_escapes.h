// The private ExtEscape codes by which the user-interface library hands each
// job's information to the rendering library, and the records they carry.
#pragma once
#include <cstddef>
#include "winapi.h"

namespace qxpt {

enum PrivateEscape : ULONG {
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
  DRVESC_RESERVED11044 = 11044,  // listed as supported, answers 0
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

// One row of the font-substitution table of DRVESC_SETFONTSUBST.
inline constexpr DWORD kFontSubstitutionEntrySize = 68;

// The stamp and watermark settings DRVESC_JOBINFOSTAMP returns from the
// renderer's copy of the DEVMODE. The reserved bytes are left as the caller
// passed them.
struct JobInfoStampSettings {
  BYTE reserved0[16];
  WORD fontSize;            // DevModePrivate +550
  WORD angle;               // +552
  DWORD colour;             // +556
  INT xOffset;              // +560, sign-extended
  INT yOffset;              // +562, sign-extended
  WCHAR watermarkText[64];  // +254
  WCHAR fontFace[32];       // +422
  WCHAR fontFace2[32];      // +486
  WCHAR stampText[64];      // +294
  DWORD weight;             // +568
  BYTE italic;              // low byte of +564
  BYTE charSet;             // low byte of +572
  BYTE reserved422[70];
  WORD position;            // +1496
  WORD frame;               // +1498
  WORD stampItems;          // +2268
  BYTE reserved498[6];
};
static_assert(sizeof(JobInfoStampSettings) == 504);
static_assert(offsetof(JobInfoStampSettings, fontSize) == 16 && offsetof(JobInfoStampSettings, angle) == 18 &&
              offsetof(JobInfoStampSettings, colour) == 20 && offsetof(JobInfoStampSettings, xOffset) == 24 &&
              offsetof(JobInfoStampSettings, yOffset) == 28 && offsetof(JobInfoStampSettings, watermarkText) == 32 &&
              offsetof(JobInfoStampSettings, fontFace) == 160 && offsetof(JobInfoStampSettings, fontFace2) == 224 &&
              offsetof(JobInfoStampSettings, stampText) == 288 && offsetof(JobInfoStampSettings, weight) == 416 &&
              offsetof(JobInfoStampSettings, italic) == 420 && offsetof(JobInfoStampSettings, charSet) == 421 &&
              offsetof(JobInfoStampSettings, reserved422) == 422 && offsetof(JobInfoStampSettings, position) == 492 &&
              offsetof(JobInfoStampSettings, frame) == 494 && offsetof(JobInfoStampSettings, stampItems) == 496);

} // namespace qxpt

// Outside libraries the document events load by the capability file's names:
// the watermark-protection library (key JobInfoWMK) with the protection block
// it fills, and the print-controller authentication library (key
// EFI_UserAuthDLL).
#pragma once
#include <cstddef>
#include "winapi.h"

namespace qxpt {

// The protection block of a job. The library reports the size it needs; the
// texts may follow the record inside the same block.
struct ProtectInfo {
  LPCWSTR stampText;   // null or empty: no stamp
  LPCWSTR fontFace;
  SHORT fontSize;      // points
  SHORT angle;         // degrees, -180..180
  SHORT weight;
  BYTE italic;
  BYTE unused23;
  BYTE charSet;
  BYTE unused25;
  SHORT density;       // percent, 0..100
  DWORD colour;        // 0x00BBGGRR
  SHORT position;      // as the watermark position (0-7)
  SHORT xOffset;       // points
  SHORT yOffset;       // points
  SHORT linePitch;     // position 7: -n times the text height, 0 the height, p points
};
static_assert(sizeof(ProtectInfo) == 40 && offsetof(ProtectInfo, fontFace) == 8 &&
              offsetof(ProtectInfo, fontSize) == 16 && offsetof(ProtectInfo, angle) == 18 &&
              offsetof(ProtectInfo, weight) == 20 && offsetof(ProtectInfo, italic) == 22 &&
              offsetof(ProtectInfo, charSet) == 24 && offsetof(ProtectInfo, density) == 26 &&
              offsetof(ProtectInfo, colour) == 28 && offsetof(ProtectInfo, position) == 32 &&
              offsetof(ProtectInfo, xOffset) == 34 && offsetof(ProtectInfo, yOffset) == 36 &&
              offsetof(ProtectInfo, linePitch) == 38);

// Watermark-protection library.
// Nonzero when the job-information stamp is on for the printer.
typedef BOOL(WINAPI *PFN_JobInfoWMK_IsJobInfoWMK_ONW)(LPCWSTR printerName);
// With a null buffer and size 0 the needed size goes to *needed (when given)
// and the answer tells whether the job is protected; with a buffer of that
// size the block is filled and the answer is nonzero, or 0 when there is none.
typedef BOOL(WINAPI *PFN_JobInfoWMK_GetProtecInfoW)(HANDLE printer, DWORD jobId, DWORD mode, BYTE *buffer,
                                                    DWORD size, DWORD *needed);
typedef BOOL(WINAPI *PFN_JobInfoWMK_GetProtecInfo2W)(const JOB_INFO_1W *job, LPCWSTR printerName, DWORD reserved,
                                                     BYTE *buffer, DWORD size, DWORD *needed);

// Print-controller authentication library: packs user, password and domain
// into a NUL-terminated packet the library allocates; 0 or 6 mean a packet
// was made. The packet goes back through AUTH_freeBuffer.
typedef INT(WINAPI *PFN_AUTH_packAndEncrypt)(LPCSTR user, LPCSTR password, LPCSTR domain, INT mode, INT flag,
                                             char **packet);
typedef void(WINAPI *PFN_AUTH_freeBuffer)(char **packet);

} // namespace qxpt

// Numbers as wide text, page lists, platform queries and the readers of
// watermark and overlay definitions.
#pragma once
#include "library.h"
#include "overlay_entry.h"
#include "text_routines.h"

namespace qxpt {

void FixedToText(LPWSTR out, INT value, int decimals);
void SignedFixedToText(LPWSTR out, INT value, int decimals);
int TextToFixed(LPCWSTR text, int decimals, INT *out);
int TextToSignedFixed(LPCWSTR text, int decimals, INT *out);
int TextToFixedShort(LPCWSTR text, int decimals, SHORT *out);
int ParsePageList(LPCWSTR text, BYTE *pageMap);
// Rewrites the text in place when the result fits in cch characters.
int PageRangesToText(LPWSTR text, int cch);
LPWSTR CopyToken(LPCWSTR text, WCHAR stop);
DWORD GetWindowsVersion();

struct WatermarkDefinition {
  WORD fontSize;
  SHORT angle;
  DWORD colour;
  INT xOffset;
  INT yOffset;
  WCHAR fontFace[64];
  WCHAR text[64];
  WCHAR keyName[20];
  DWORD fontWeight;
  BYTE italic;
  BYTE charSet;
  DWORD value13;
  SHORT value14, value15, value16;
};

int ReadWatermarkDefinition(WatermarkDefinition *wm, LPCWSTR key);
// From the job-information stamp fields of a DevModePrivate.
int WatermarkFromDevMode(WatermarkDefinition *wm, LPCWSTR key, const BYTE *devModePrivate);
int ReadOverlayDefinition(OverlayEntry *entry, DWORD overlayId, LPCWSTR section);

} // namespace qxpt

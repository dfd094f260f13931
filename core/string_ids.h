// Ids of the library's own strings (names of QXPT.INI and its sections).
#pragma once
#include "winapi.h"

namespace qxpt {

enum OwnStringId : UINT {
  kIdsWatermarkSection = 2038,
  kIdsTrueTypeSubstitutions = 2041,
  kIdsDefinedOverlay = 2044,
  kIdsCustomColors = 2045,
  kIdsIniName = 2102,
  kIdsUserDefPaper = 2103,
  kIdsNumDefine = 2105,
  kIdsPaperEntry = 2106,
  kIdsPaperFormat = 2107,
  kIdsUpdateNo = 2112,
  kIdsUserDefLong = 2130,
  kIdsLongNumDefine = 2131,
  kIdsLongPaperEntry = 2132,
  kIdsLongPaperFormat = 2133,
  kIdsLongUpdateNo = 2134,
};

// A string of the library's own table; the given text when it has none.
void OwnString(UINT id, LPCWSTR fallback, LPWSTR out, int cch);

} // namespace qxpt

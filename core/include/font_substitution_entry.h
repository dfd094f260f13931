// One row of the TrueType substitution table the driver core sends to the
// renderer (DRVESC_SETFONTSUBST): a TrueType face name and the 0-based index
// of the printer face that replaces it (-1: none).
#pragma once
#include <cstddef>

#include "winapi.h"

namespace qxpt {

inline constexpr DWORD kFontSubstitutionRowsMax = 93;

struct FontSubstitutionEntry {
  WCHAR faceName[32];  // not ended when all 32 characters are used
  INT printerFace;
};
static_assert(sizeof(FontSubstitutionEntry) == 68 && offsetof(FontSubstitutionEntry, printerFace) == 64);

} // namespace qxpt

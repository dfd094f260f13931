// The printer's resident fonts as the font data library lists them, and the
// per-model TrueType substitution section of QXPT.INI.
#pragma once
#include "library.h"
#include "font_resources.h"
#include "model_records.h"

namespace qxpt {

// Copies of the font directory's records, the face names behind them in the
// same block. In a copy faceName is the name's address and fontRow the
// model's default substitution row for the face (or null).
struct ResidentFontList {
  INT count;
  FontDirectoryRecord *records;
};
static_assert(sizeof(ResidentFontList) == 16 && offsetof(ResidentFontList, records) == 8);

constexpr int kSubstSectionChars = 128; // 127 characters and the NUL

// The data-file path of the printer's driver (the font data library); an
// empty string when the spooler does not give it or it does not fit.
void GetDriverDataFile(HANDLE printer, LPWSTR out, int cch);
// The fonts of the printer's font data library with the default rows of
// entry (may be null); null as LoadResidentFontListFrom.
ResidentFontList *LoadResidentFontList(HANDLE printer, const ModelCacheEntry *entry);

// The fonts of the font data library at dataFile (loaded by that path), with
// the default rows of entry (may be null); null when the library does not
// load or its directory is missing or malformed. Records of code page 932
// are dropped unless the ANSI code page is 932.
ResidentFontList *LoadResidentFontListFrom(LPCWSTR dataFile, const ModelCacheEntry *entry);
// Frees the list header and its records block (either may be null).
void FreeResidentFontList(ResidentFontList *list);

// True when the last three characters of path are "DLL" in any case.
bool IsLibraryFileName(LPCWSTR path);

// The model's substitution section: the model name, "," and string 2041
// ("TrueType Substitutions"), cut to 127 characters.
void GetSubstitutionSection(LPCWSTR model, LPWSTR out, int cch);

} // namespace qxpt

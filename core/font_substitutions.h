// The per-model map of TrueType faces to printer fonts, kept in QXPT.INI in
// the section named by GetSubstitutionSection.
#pragma once
#include "font_list.h"
#include "node_list.h"

namespace qxpt {

// One item of a substitution NodeList.
struct SubstitutionItem {
  BYTE link[kNodeHeader];
  WCHAR face[32];   // TrueType face, at most 31 characters
  INT printerFont;  // index of the printer font in the ResidentFontList
  BYTE reserved[4];
};
static_assert(sizeof(SubstitutionItem) == 88 && offsetof(SubstitutionItem, face) == 16 &&
              offsetof(SubstitutionItem, printerFont) == 80);

constexpr int kMaxSubstitutionKeys = 93;

// Fills items (reset to SubstitutionItem size) from the model's section: one
// item per key, at most 93; an empty section gives the model's defaults (the
// fonts of fontList with bit 11 and a default row, in list order). 0, or 1
// without a font list or when memory runs out (items made so far stay).
int LoadFontSubstitutions(const ResidentFontList *fontList, NodeList *items, LPCWSTR model);
// Appends one item for every font of fontList with bit 11 and a default
// row naming a face (that face and the font's index); 1 when memory runs out.
int AppendDefaultSubstitutions(const ResidentFontList *fontList, NodeList *items);
// Writes the model's section afresh with one key per item.
void SaveFontSubstitutions(NodeList *items, LPCWSTR model);

// Writes the model's default section from the font data library of the
// printer's driver; 1 when written, else 0.
int MakeDefaultFontSubstitutions(HANDLE printer, const ModelRecord *record);
// Writes the model's default section from the font data library at dataFile
// (which must name a library ending in "DLL"); 1 when written, else 0.
int MakeDefaultFontSubstitutionsFrom(LPCWSTR dataFile, const ModelRecord *record);

} // namespace qxpt

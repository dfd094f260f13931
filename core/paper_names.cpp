// Display names of papers, sources and paper types from the current string module.
#include "lang_modules.h"
#include "model_data.h"

namespace qxpt {

void LoadPaperNames() {
  for (PaperRow &row : g_paperTable) {
    WCHAR name[64];
    if (row.shortNameId && LoadLangString(g_stringModule, UINT(row.shortNameId), name, 64) > 0)
      CopyText(row.name, 64, name);
  }
}

void LoadSourceNames() {
  for (SourceRow &row : g_sourceTable)
    if (row.nameId) LoadLangString(g_stringModule, UINT(row.nameId), row.name, 24);
  LoadLangString(g_stringModule, 700, g_unitMm, 32);
}

void LoadPaperTypeNames() {
  for (PaperTypeRow &row : g_paperTypeTable)
    if (row.nameId) LoadLangString(g_stringModule, UINT(row.nameId), row.name, 30);
}

} // namespace qxpt

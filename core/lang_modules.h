// Language resource modules: the string and dialog modules chosen by language.
#pragma once
#include "library.h"

namespace qxpt {

constexpr int kMaxLanguageCandidates = 8; // six, 1033, end mark

int GetLanguageCandidates(INT *list);
HMODULE LoadLangModule(LPCWSTR pattern);
void FreeLangModule(HMODULE module);
int LoadLangString(HMODULE module, UINT id, LPWSTR buffer, int capacity);
// The dialog template resource (locked; the caller frees the returned handle).
HGLOBAL FindLangDialogTemplate(HMODULE module, UINT id, LPCVOID *out, int *slot);
int CheckLangDialogId(HMODULE module, UINT id);
int FindLangFile(LPWSTR path, int cch);
INT LangIdOffset(LANGID langId, LPCWSTR pattern);

} // namespace qxpt

// Interim: the font substitution dialog's list filler is not built yet;
// restoring the defaults leaves the lists as they are.
#include "font_substitution_lists.h"

namespace qxpt {

void FillFontSubstitutionLists(HWND, SheetState *, int) {}

} // namespace qxpt

// Restoring the working record of a sheet group by group, from the model's
// default settings (source 0) or from the saved set loaded into the model's
// cache entry (source 1).
#pragma once
#include "sheet_state.h"

namespace qxpt {

enum RestoreSource : int {
  kRestoreModelDefaults = 0,
  kRestoreSavedSet = 1,
};

// The paper id a model record's default row names (a saved set may keep a
// user paper id of 357 or above there).
int DefaultPaperOf(const ModelRecord *record);

void RestorePaperGroup(SheetState *sheet, int source);
void RestoreLongPaperGroup(SheetState *sheet, int source);
void RestoreSourceGroup(SheetState *sheet, int source);
void RestoreQualityAndCopies(SheetState *sheet, int source);
void RestoreColorGroup(SheetState *sheet, int source);
void RestoreColorAdjustGroup(SheetState *sheet, int source);
void RestoreColorMatchingGroup(SheetState *sheet, int source);
void RestoreAdvancedGroup(SheetState *sheet, int source);
void RestoreWatermarkGroup(SheetState *sheet, int source);
void RestoreFontGroup(SheetState *sheet, int source);
void RestoreValCodeGroup(SheetState *sheet, int source);
void RestoreValCodeAccessGroup(SheetState *sheet, int source);
// Every group, in order, from the given source.
void RestoreAllGroups(SheetState *sheet, int source);
// Every group from the model's default settings.
void RestoreDefaults(SheetState *sheet);

// Number readers of comma lists: the count of digits (unsigned, 16-bit
// arithmetic) or of digits and '-' read (signed).
int ParseUIntItem(LPCWSTR text, WORD *value);
int ParseIntItem(LPCWSTR text, INT *value);

} // namespace qxpt

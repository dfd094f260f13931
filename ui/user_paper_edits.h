// Pending edits of the user-defined paper and long-paper editors and their
// commit to QXPT.INI. An editor collects adds, changes and deletes; the
// paper feed dialog commits them when the editor ends with IDOK.
#pragma once
#include <vector>
#include "sheet_state.h"
#include "user_papers.h"
#include "qx_system.h"

namespace qxpt {

// Internal record (never stored). The edit store is a movable block: a
// header of three 32-bit counts (capacity, live slots, slots ever used),
// then capacity slots of the entry; a slot whose id is 0 is free. Entries
// added since the editor opened carry ~slot as their id.
struct UserPaperEdits {
  HGLOBAL store = nullptr;
  UINT entrySize = 0;
  std::vector<INT> deletedIds;
  std::vector<INT> resultOrder;
  bool hasResult = false;
};

// The pending edits of each editor (process-wide, sheet thread only).
UserPaperEdits &PendingUserPapers();
UserPaperEdits &PendingLongPapers();
// Empties the edits (the store is freed).
void FreePendingEdits(UserPaperEdits &edits);

// Store operations: 1 replace the slot of the entry's id (or take a free
// slot), 2 add with id ~slot, 3 free the slot of the entry's id. Returns
// the id, or 0 when no memory could be had.
constexpr int kStoreReplace = 1, kStoreAdd = 2, kStoreRemove = 3;
INT StoreEditedUserPaper(int operation, UserPaperEntry *entry);
INT StoreEditedLongPaper(int operation, UserLongPaperEntry *entry);
// Copies the slot holding id: 0, or -1 when there is none.
int FindEditedUserPaper(UserPaperEntry *out, INT id);
int FindEditedLongPaper(UserLongPaperEntry *out, INT id);

// The live slots of the store, in slot order.
std::vector<UserPaperEntry> EditedUserPapers();
std::vector<UserLongPaperEntry> EditedLongPapers();

// Whether name is the first word (up to the first blank) of the label of a
// paper of the model's list, compared exactly.
bool IsModelPaperWord(const SheetState *sheet, LPCWSTR name, INT unit);

// The editors' shared steps: the delete question (true to go on; asked only
// when the string module has its text), and IDOK, which keeps the ids of
// the list in their order as the result and ends the editor.
bool ConfirmDelete(HWND dialog, const SheetState *sheet);
// The add, change and delete buttons of an editor.
struct EditorButtons {
  INT add, change, remove;
};
void EnableEditorButtons(HWND dialog, const EditorButtons &buttons, bool add, bool change, bool remove);
// EN_CHANGE of the name edit: add for a name, change too while the list
// has entries; the name counts as changed (bit 0 of *changed).
void OnEditorNameChange(HWND dialog, INT nameEdit, const EditorButtons &buttons, INT listCount, INT *changed);
void EndEditorWithResult(HWND dialog, INT list, UserPaperEdits &edits);

// Commit results.
constexpr int kCommitNothing = 0, kCommitDone = 1, kCommitFailed = -1;
// Writes the edits to [UserDefPaper] or [UserDefLong] under a machine-wide
// mutex and rebuilds the process cache from the file. *noFreeId is set
// when a new entry was left out because every id of the range is held.
// The edits are freed whatever the result.
int CommitUserPapers(SheetState *sheet, UserPaperEdits &edits, bool *noFreeId);
int CommitUserLongPapers(SheetState *sheet, UserPaperEdits &edits, bool *noFreeId);

} // namespace qxpt

// The user-defined paper editor (template 2000); lParam of WM_INITDIALOG is the sheet.
QX_EXPORT INT_PTR CALLBACK DialogDm_UdefPaper(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

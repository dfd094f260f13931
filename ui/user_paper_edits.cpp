// The edit store of the user-paper editors and the commit of their edits to
// QXPT.INI. The commit runs under a machine-wide mutex and works from the
// section as the file holds it then, so entries other processes committed
// meanwhile, and entries the editor never listed, are kept.
#include "user_paper_edits.h"
#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include "lang_modules.h"
#include "model_record_queries.h"
#include "string_ids.h"

namespace qxpt {
namespace {

using WString = std::basic_string<WCHAR>;

// Holds pending paper edits in a movable global memory block, a header followed by equal-sized
// slots, and merges them into an INI section on commit. Both kinds of paper share this code: the
// store works on raw bytes that begin with a SHORT id, and a ListKind supplies the keys, id range
// and formatter. Editors add, replace and remove entries, then EndEditorWithResult records the row
// order and marks the result valid. Commit needs that mark; it gives new entries their final ids,
// writes the section, reloads the cache and frees the edits.
constexpr INT kInitialSlots = 32, kGrowSlots = 16;

struct StoreHeader {
  // used is a high-water mark: slots from there on have not been filled yet, while freed slots
  // below it have id 0. live counts the slots with an entry.
  INT capacity, live, used;
};

BYTE *Slot(BYTE *base, UINT entrySize, INT index) { return base + sizeof(StoreHeader) + SIZE_T(index) * entrySize; }
// Each entry type begins with its SHORT id, so the store can read it without knowing the type.
// memcpy avoids assumptions about the slot's alignment.
SHORT SlotId(const BYTE *slot) {
  SHORT id;
  std::memcpy(&id, slot, sizeof id);
  return id;
}
void SetSlotId(BYTE *slot, SHORT id) { std::memcpy(slot, &id, sizeof id); }

// The index of a free slot (growing the block when none is left), or -1.
INT FreeSlot(UserPaperEdits &edits, BYTE **base) {
  auto *h = reinterpret_cast<StoreHeader *>(*base);
  // Fresh slots are used up first, then freed ones, and only then does the block grow: with 32 of
  // 32 slots taken it grows to 48 and index 32 is returned.
  if (h->used < h->capacity) return h->used++;
  for (INT i = 0; i < h->capacity; ++i)
    if (SlotId(Slot(*base, edits.entrySize, i)) == 0) return i;
  const INT capacity = h->capacity + kGrowSlots;
  // The block must be unlocked so that GlobalReAlloc may move it. Pointers into it are then stale,
  // so the new address goes back through base. If growing fails the old block is still valid and
  // is locked again, leaving the caller a matching unlock.
  GlobalUnlock(edits.store);
  HGLOBAL grown = GlobalReAlloc(edits.store, sizeof(StoreHeader) + SIZE_T(capacity) * edits.entrySize,
                                GMEM_MOVEABLE | GMEM_ZEROINIT);
  if (grown) edits.store = grown;
  *base = static_cast<BYTE *>(GlobalLock(edits.store));
  if (!grown || !*base) return -1;
  h = reinterpret_cast<StoreHeader *>(*base);
  h->capacity = capacity;
  return h->used++;
}

// Returns the id of the entry stored or removed, or 0 when nothing was done. The block is created
// on first use, and its entry size then holds until the edits are freed.
INT StoreEdited(UserPaperEdits &edits, int operation, BYTE *entry, UINT entrySize) {
  if (!edits.store) {
    edits.entrySize = entrySize;
    // GHND zeroes the block, so the header counters start at 0 and each slot starts out as free.
    edits.store = GlobalAlloc(GHND, sizeof(StoreHeader) + SIZE_T(kInitialSlots) * entrySize);
    if (!edits.store) return 0;
    auto *h = static_cast<StoreHeader *>(GlobalLock(edits.store));
    if (!h) return 0;
    h->capacity = kInitialSlots;
    GlobalUnlock(edits.store);
  }
  auto *base = static_cast<BYTE *>(GlobalLock(edits.store));
  if (!base) return 0;
  auto header = [&base] { return reinterpret_cast<StoreHeader *>(base); };
  const SHORT id = SlotId(entry);
  INT result = 0;
  INT found = -1;
  // Id 0 marks a free slot, so it is not searched for; otherwise an entry without an id would
  // match a slot that was freed.
  for (INT i = 0; i < header()->used && found < 0; ++i)
    if (id != 0 && SlotId(Slot(base, entrySize, i)) == id) found = i;
  if (operation == kStoreRemove) {
    if (found >= 0) {
      SetSlotId(Slot(base, entrySize, found), 0);
      --header()->live;
      result = id;
    }
  } else if (operation == kStoreReplace && found >= 0) {
    std::memcpy(Slot(base, entrySize, found), entry, entrySize);
    // Replace with an id not yet in the store falls to the next branch and takes a new slot,
    // keeping its id. That is how the first change to a cached paper is recorded.
    result = id;
  } else if (operation == kStoreReplace || operation == kStoreAdd) {
    const INT slot = FreeSlot(edits, &base);
    if (slot >= 0) {
      // The temporary id is the slot's complement: slot 0 gives -1, slot 4 gives -5. It is
      // negative for each slot index, so it cannot collide with 0 or with an id from the file, and
      // it is written into the caller's entry too.
      if (operation == kStoreAdd) SetSlotId(entry, SHORT(~slot));
      std::memcpy(Slot(base, entrySize, slot), entry, entrySize);
      ++header()->live;
      result = SlotId(entry);
    }
  }
  // base is null when the block could not be locked again after growing, and then there is no lock
  // to release.
  if (base) GlobalUnlock(edits.store);
  return result;
}

// Returns 0 when the entry was copied to out and -1 otherwise, so it must not be tested like a
// bool. Id 0 is refused because it would match a freed slot.
int FindEdited(const UserPaperEdits &edits, BYTE *out, UINT entrySize, INT id) {
  if (!edits.store || id == 0) return -1;
  auto *base = static_cast<BYTE *>(GlobalLock(edits.store));
  if (!base) return -1;
  int result = -1;
  const auto *h = reinterpret_cast<const StoreHeader *>(base);
  for (INT i = 0; i < h->used && result != 0; ++i) {
    const BYTE *slot = Slot(base, entrySize, i);
    if (SlotId(slot) != id) continue;
    std::memcpy(out, slot, entrySize);
    result = 0;
  }
  GlobalUnlock(edits.store);
  return result;
}

// Returns copies, so callers may go on storing edits, which can move the block, while they walk
// the result.
template <class Entry> std::vector<Entry> LiveSlots(const UserPaperEdits &edits) {
  std::vector<Entry> out;
  if (!edits.store) return out;
  auto *base = static_cast<BYTE *>(GlobalLock(edits.store));
  if (!base) return out;
  const auto *h = reinterpret_cast<const StoreHeader *>(base);
  for (INT i = 0; i < h->used; ++i) {
    const BYTE *slot = Slot(base, sizeof(Entry), i);
    if (SlotId(slot) == 0) continue;
    out.emplace_back();
    std::memcpy(&out.back(), slot, sizeof(Entry));
  }
  GlobalUnlock(edits.store);
  return out;
}

// ---- the commit ----

struct ListKind {
  UINT sectionId, countId, entryId, formatId, updateId;
  LPCWSTR section;
  // The inclusive range from which new entries get their ids.
  INT lowest, highest;
  LPCWSTR mutexName;
  UINT entrySize;
  WString (*value)(const BYTE *entry);
  // Refreshes the cache of this kind after a commit.
  void (*reload)();
};

WString UserPaperValue(const BYTE *entry) {
  UserPaperEntry e;
  std::memcpy(&e, entry, sizeof e);
  WCHAR text[160];
  // The field order is the file format: an entry named Card of 1000 by 1480 gives
  // "Card,1000,1480,0,0" when both flags are 0.
  wsprintfW(text, TEXT("%s,%d,%d,%d,%d"), e.name, INT(e.width), INT(e.length), INT(e.envelope), INT(e.unitFlag));
  return text;
}

WString LongPaperValue(const BYTE *entry) {
  UserLongPaperEntry e;
  std::memcpy(&e, entry, sizeof e);
  WCHAR text[320];
  // The INT(WORD(...)) casts write the low 16 bits as an unsigned number, so a field holding -1 is
  // written as 65535.
  wsprintfW(text, TEXT("%s,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d"), e.name, INT(e.width), INT(e.length),
            INT(e.value3), INT(e.unitFlag), INT(e.value5), INT(e.value6), INT(e.value7), e.value8, e.value9,
            INT(WORD(e.value10)), e.value11, e.value12, INT(WORD(e.value13)), INT(WORD(e.widthInch)),
            INT(WORD(e.lengthInch)), INT(e.flag16));
  return text;
}

const ListKind kUserPapers{kIdsUserDefPaper, kIdsNumDefine, kIdsPaperEntry, kIdsPaperFormat, kIdsUpdateNo,
                           TEXT("UserDefPaper"), 357, 612, TEXT("QXPT_UserDefPaper_Commit"),
                           sizeof(UserPaperEntry), UserPaperValue, ReloadUserPaperCache};
const ListKind kLongPapers{kIdsUserDefLong, kIdsLongNumDefine, kIdsLongPaperEntry, kIdsLongPaperFormat,
                           kIdsLongUpdateNo, TEXT("UserDefLong"), 617, 655, TEXT("QXPT_UserDefLong_Commit"),
                           sizeof(UserLongPaperEntry), LongPaperValue, ReloadUserLongPaperCache};

struct SectionKeys {
  WCHAR section[64], count[64], entry[64], format[64], update[64];
};

SectionKeys KeysOf(const ListKind &kind) {
  SectionKeys k;
  OwnString(kind.sectionId, kind.section, k.section, 64);
  OwnString(kind.countId, TEXT("numDefine"), k.count, 64);
  OwnString(kind.entryId, TEXT("PaperEntry"), k.entry, 64);
  OwnString(kind.formatId, TEXT("Paper%d"), k.format, 64);
  OwnString(kind.updateId, TEXT("UpdateNo"), k.update, 64);
  return k;
}

// The format contains the %d for the id: with Paper%d, id 357 gives Paper357.
WString PaperKey(const SectionKeys &k, INT id) {
  WCHAR key[80];
  wsprintfW(key, k.format, id);
  return key;
}

// The ids the file lists (as the cache reader reads them) whose key holds a definition.
std::vector<INT> FileIds(const SectionKeys &k) {
  std::vector<INT> ids;
  // The count and the list limit each other: reading stops at whichever ends first. With a count
  // of 2, "357,358,359," yields 357 and 358.
  INT defined = INT(GetPrivateProfileIntW(k.section, k.count, 0, g_iniPath));
  defined = std::clamp(defined, 0, 1024);
  WString list(4096, 0);
  GetPrivateProfileStringW(k.section, k.entry, TEXT(""), list.data(), DWORD(list.size()), g_iniPath);
  const WCHAR *p = list.c_str();
  for (INT i = 0; i < defined; ++i) {
    INT id = 0, digits = 0;
    // Taking at most six digits keeps the id from overflowing an INT.
    for (; *p >= '0' && *p <= '9' && digits < 6; ++p, ++digits) id = id * 10 + (*p - '0');
    if (digits == 0) break;
    // Only whether the key has text matters, so a short buffer is enough. Commit clears deleted
    // papers to an empty value, and such ids are left out here; a repeated id is kept once.
    WCHAR value[8];
    if (GetPrivateProfileStringW(k.section, PaperKey(k, id).c_str(), TEXT(""), value, 8, g_iniPath) > 0 &&
        std::find(ids.begin(), ids.end(), id) == ids.end())
      ids.push_back(id);
    if (*p != ',') break;
    ++p;
  }
  return ids;
}

// Holds the named mutex for the life of the object, so each return from Commit releases it.
class MachineMutex {
public:
  // FALSE asks for no initial ownership, so creator and later openers alike acquire the mutex by
  // waiting, for up to 30 seconds. An abandoned mutex counts as owned because the wait does grant
  // it, its last holder having ended without a release.
  explicit MachineMutex(LPCWSTR name) : handle_(CreateMutexW(nullptr, FALSE, name)) {
    if (handle_) {
      const DWORD wait = WaitForSingleObject(handle_, 30000);
      owned_ = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
    }
  }
  ~MachineMutex() {
    if (owned_) ReleaseMutex(handle_);
    if (handle_) CloseHandle(handle_);
  }
  bool owned() const { return owned_; }
  MachineMutex(const MachineMutex &) = delete;
  MachineMutex &operator=(const MachineMutex &) = delete;

private:
  HANDLE handle_;
  bool owned_ = false;
};

// Consumes the edits on each path, including failure, so a caller cannot retry with the same
// edits. Entries for which no id is left are dropped and reported through noFreeId, while the
// others are still written.
int Commit(const ListKind &kind, UserPaperEdits &edits, bool *noFreeId) {
  if (noFreeId) *noFreeId = false;
  if (!edits.hasResult) {
    FreePendingEdits(edits);
    return kCommitNothing;
  }
  MachineMutex mutex(kind.mutexName);
  if (!mutex.owned()) {
    FreePendingEdits(edits);
    return kCommitFailed;
  }
  const SectionKeys k = KeysOf(kind);
  // A call with all names null flushes the system's cached copy of the INI file, so the reads that
  // follow see what other processes wrote.
  WritePrivateProfileStringW(nullptr, nullptr, nullptr, g_iniPath);  // read the file as it is now
  const std::vector<INT> fileIds = FileIds(k);
  const std::set<INT> held(fileIds.begin(), fileIds.end());
  const std::set<INT> deleted(edits.deletedIds.begin(), edits.deletedIds.end());
  const INT update = INT(GetPrivateProfileIntW(k.section, k.update, 0, g_iniPath)) + 1;

  std::set<INT> used;
  // Starting one below the range makes the first new id of an empty list equal to lowest.
  INT highest = kind.lowest - 1;
  for (INT id : fileIds) highest = std::max(highest, id);
  auto taken = [&](INT id) { return held.count(id) || used.count(id) || deleted.count(id); };
  // Goes upward from the highest id first and fills gaps only when the range is used up: with 357,
  // 358 and 360 in the file the next ids are 361 and 362, and 359 waits until 612 has been passed.
  // Ids deleted in this commit are not handed out. Returns 0 when none is left.
  auto newId = [&]() -> INT {
    for (INT id = highest + 1; id <= kind.highest; ++id)
      if (!taken(id)) return highest = id;
    for (INT id = kind.lowest; id <= kind.highest; ++id)
      if (!taken(id)) return id;
    return 0;
  };

  std::vector<INT> order;
  std::vector<std::pair<INT, WString>> writes;
  std::vector<BYTE> entry(kind.entrySize);
  // Each row is either a pending edit, written under its own id or a new one, or an untouched
  // paper, kept only if the file still holds it.
  for (INT id : edits.resultOrder) {
    INT finalId = id;
    if (FindEdited(edits, entry.data(), kind.entrySize, id) == 0) {
      if (id < 0) {
        finalId = newId();
        if (finalId == 0) {
          if (noFreeId) *noFreeId = true;
          continue;
        }
      }
      if (used.count(finalId)) continue;
      writes.emplace_back(finalId, kind.value(entry.data()));
    } else if (!held.count(id) || used.count(id)) {
      continue;  // gone from the file, or never stored
    }
    used.insert(finalId);
    order.push_back(finalId);
  }
  // Ids the file holds but the editor neither listed nor deleted go to the end, so they are not
  // lost.
  for (INT id : fileIds)
    if (!used.count(id) && !deleted.count(id)) order.push_back(id);

  // Example: rows 358 and -1, file 357, 358 and 360, with 357 deleted. The new entry gets 361, and
  // 360 is appended, giving "358,361,360," and a count of 3.
  WString entryText;
  for (INT id : order) {
    WCHAR item[16];
    wsprintfW(item, TEXT("%d,"), id);
    entryText += item;
  }
  WCHAR count[16], updateText[16];
  wsprintfW(count, TEXT("%d"), INT(order.size()));
  wsprintfW(updateText, TEXT("%d"), update);
  // The first failed write stops the rest. Definitions go before the list that names them, so the
  // new list is not written if one of them could not be; the update number follows list and count.
  bool ok = true;
  for (const auto &w : writes)
    ok = ok && WritePrivateProfileStringW(k.section, PaperKey(k, w.first).c_str(), w.second.c_str(), g_iniPath);
  ok = ok && WritePrivateProfileStringW(k.section, k.entry, entryText.c_str(), g_iniPath);
  ok = ok && WritePrivateProfileStringW(k.section, k.count, count, g_iniPath);
  ok = ok && WritePrivateProfileStringW(k.section, k.update, updateText, g_iniPath);
  // Deleted keys are emptied, not removed; FileIds treats an empty value as undefined. A key whose
  // id is in use again is left alone.
  for (INT id : edits.deletedIds)
    if (!used.count(id)) ok = ok && WritePrivateProfileStringW(k.section, PaperKey(k, id).c_str(), TEXT(""), g_iniPath);
  // Reloads even after a failed write, since part of the section may have changed, and does so
  // while the mutex is still held.
  kind.reload();
  FreePendingEdits(edits);
  return ok ? kCommitDone : kCommitFailed;
}

} // namespace

// Compares the name with the first word of each label, so a label such as "Letter 8.5 x 11" would
// block the name Letter. The match is case-sensitive, and a name that contains a blank cannot
// match.
bool IsModelPaperWord(const SheetState *sheet, LPCWSTR name, INT unit) {
  for (INT row = 0; row < sheet->model.paper.count; ++row) {
    WCHAR label[128] = {};
    GetPaperRowLabel(&sheet->model, row, label, sizeof label, 0, 0, unit, sheet->stringModule);
    WCHAR *blank = label;
    while (*blank && *blank != ' ') ++blank;
    *blank = 0;
    if (label[0] && lstrcmpW(label, name) == 0) return true;
  }
  return false;
}

bool ConfirmDelete(HWND dialog, const SheetState *sheet) {
  WCHAR question[256], caption[256];
  // If the question text cannot be loaded, the deletion goes ahead without asking.
  if (LoadLangString(sheet->stringModule, 3800, question, 256) <= 0) return true;
  LoadLangString(sheet->stringModule, 3801, caption, 256);
  return MessageBoxW(dialog, question, caption, MB_ICONWARNING | MB_YESNO) != IDNO;
}

void EnableEditorButtons(HWND dialog, const EditorButtons &buttons, bool add, bool change, bool remove) {
  EnableWindow(GetDlgItem(dialog, buttons.add), add);
  EnableWindow(GetDlgItem(dialog, buttons.change), change);
  EnableWindow(GetDlgItem(dialog, buttons.remove), remove);
}

// Runs for text set from code as well as for typing, so editors that fill the name box must reset
// the buttons and change bits afterwards. An empty name disables both Add and Change.
void OnEditorNameChange(HWND dialog, INT nameEdit, const EditorButtons &buttons, INT listCount, INT *changed) {
  const bool named = GetWindowTextLengthW(GetDlgItem(dialog, nameEdit)) > 0;
  EnableWindow(GetDlgItem(dialog, buttons.add), named);
  EnableWindow(GetDlgItem(dialog, buttons.change), named && listCount > 0);
  *changed |= 1;
}

// The rows' item data become the order in which Commit writes the papers. hasResult distinguishes
// OK from Cancel, so it is set only here, once the order is complete.
void EndEditorWithResult(HWND dialog, INT listId, UserPaperEdits &edits) {
  HWND list = GetDlgItem(dialog, listId);
  edits.resultOrder.clear();
  for (LRESULT i = 0, n = SendMessageW(list, LB_GETCOUNT, 0, 0); i < n; ++i)
    edits.resultOrder.push_back(INT(SendMessageW(list, LB_GETITEMDATA, WPARAM(i), 0)));
  edits.hasResult = true;
  EndDialog(dialog, IDOK);
}

UserPaperEdits &PendingUserPapers() {
  static UserPaperEdits edits;
  return edits;
}

UserPaperEdits &PendingLongPapers() {
  static UserPaperEdits edits;
  return edits;
}

// entrySize can stay as it is, because StoreEdited sets it again when it allocates the next block.
void FreePendingEdits(UserPaperEdits &edits) {
  if (edits.store) GlobalFree(edits.store);
  edits.store = nullptr;
  edits.deletedIds.clear();
  edits.resultOrder.clear();
  edits.hasResult = false;
}

// For an add, the entry's id is overwritten with the temporary id; callers need it for their list
// row.
INT StoreEditedUserPaper(int operation, UserPaperEntry *entry) {
  return StoreEdited(PendingUserPapers(), operation, reinterpret_cast<BYTE *>(entry), sizeof *entry);
}

INT StoreEditedLongPaper(int operation, UserLongPaperEntry *entry) {
  return StoreEdited(PendingLongPapers(), operation, reinterpret_cast<BYTE *>(entry), sizeof *entry);
}

int FindEditedUserPaper(UserPaperEntry *out, INT id) {
  return FindEdited(PendingUserPapers(), reinterpret_cast<BYTE *>(out), sizeof *out, id);
}

int FindEditedLongPaper(UserLongPaperEntry *out, INT id) {
  return FindEdited(PendingLongPapers(), reinterpret_cast<BYTE *>(out), sizeof *out, id);
}

std::vector<UserPaperEntry> EditedUserPapers() { return LiveSlots<UserPaperEntry>(PendingUserPapers()); }
std::vector<UserLongPaperEntry> EditedLongPapers() { return LiveSlots<UserLongPaperEntry>(PendingLongPapers()); }

int CommitUserPapers(SheetState *, UserPaperEdits &edits, bool *noFreeId) { return Commit(kUserPapers, edits, noFreeId); }

int CommitUserLongPapers(SheetState *, UserPaperEdits &edits, bool *noFreeId) {
  return Commit(kLongPapers, edits, noFreeId);
}

} // namespace qxpt

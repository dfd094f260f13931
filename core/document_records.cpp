// The document record table, the per-DC DEVMODE list and the rename slots.
// All three are process-wide and guarded by the library's critical section.
#include "document_records.h"
#include <cstring>

namespace qxpt {
namespace {

// A slot is free while its id is 0. Callers hold plain pointers into this array, and the DEVMODE
// matched at CREATEDCPOST lies inside it, so the array may move only while no other call is
// active.
DocumentRecord *g_records = nullptr;
DWORD g_capacity = 0;
DWORD g_used = 0;
// Highest g_used since the table last grew; FindDocumentRecord compares it with half the capacity.
DWORD g_highWater = 0;
DWORD g_nextId = 1;
// Releasing, holding and dropping change this without the lock, hence the interlocked access.
// FindDocumentRecord counts its own call first, so 1 there means that no other call is active or
// held.
LONG volatile g_activeCalls = 0;
DocumentRecord g_fallback{};

DcDevmodeNode *g_dcDevmodes = nullptr;

// A slot is free while printer is null. callerName is the pointer that stood in docInfo before the
// rename, and newName is a locked block the slot owns.
struct RenameSlot {
  HANDLE printer;
  HDC hdc;
  DOCINFOW *docInfo;
  LPCWSTR callerName;
  HGLOBAL newName;
};
RenameSlot g_renames[kRenameSlots];

// GPTR gives fixed, zeroed memory, so all slots of a new table start out free.
DocumentRecord *NewTable(DWORD capacity) {
  return static_cast<DocumentRecord *>(GlobalAlloc(GPTR, SIZE_T(capacity) * sizeof(DocumentRecord)));
}

void ClearRecord(DocumentRecord &r) { std::memset(&r, 0, sizeof r); }

// Records no device context holds any more. A record without a DC is still
// in its CREATEDCPRE while another call waits for its POST event; with no
// other call active it was abandoned.
void ReclaimRecords() {
  bool alone = g_activeCalls == 1;
  for (DWORD i = 0; i < g_capacity; ++i) {
    DocumentRecord &r = g_records[i];
    // Records bound to a device context stay, whatever their activity; ClearDocumentRecord frees
    // those.
    if (r.id == 0 || r.hdc) continue;
    if (r.activity != 0 && !alone) continue;
    ClearRecord(r);
    if (g_used) --g_used;
  }
}

// Used records keep their index in the larger table. Freeing the old one invalidates the pointers
// into it, so the caller must be the only active call. On failure the old table stays as it was.
bool GrowTable() {
  DocumentRecord *grown = NewTable(g_capacity + kDocumentTableStep);
  if (!grown) return false;
  for (DWORD i = 0; i < g_capacity; ++i)
    if (g_records[i].id) grown[i] = g_records[i];
  GlobalFree(g_records);
  g_records = grown;
  g_capacity += kDocumentTableStep;
  // A table of 256 slots grows at a mark of 128; with 512 slots the next growth needs 256.
  // Restarting at 0 means a newly taken record must raise the mark first.
  g_highWater = 0;
  return true;
}

DocumentRecord *TakeRecord() {
  for (DWORD i = 0; i < g_capacity; ++i) {
    DocumentRecord &r = g_records[i];
    if (r.id) continue;
    ++g_used;
    if (g_used > g_highWater) g_highWater = g_used;
    // ClearRecord zeroes a slot when it is freed, so only the nonzero starting values are set
    // here.
    r.targetState = -1;
    r.id = g_nextId;
    // Id 0 would mark the slot as free, so the counter skips it: after 0xFFFFFFFF comes 1.
    g_nextId = g_nextId + 1 ? g_nextId + 1 : 1;
    return &r;
  }
  return nullptr;
}

DocumentRecord *Search(HDC hdc, int event, PVOID pvIn) {
  // A CREATEDCPOST without a device context finds nothing here; its record stays unbound until
  // ReclaimRecords clears it.
  if (!hdc) return event == DOCUMENTEVENT_CREATEDCPRE ? TakeRecord() : nullptr;
  if (event == DOCUMENTEVENT_CREATEDCPOST && pvIn) {
    // pvIn points to a pointer to the DEVMODE. The address identifies the record, not the content,
    // because the record has no device context to search by yet.
    const void *devMode = *static_cast<void *const *>(pvIn);
    for (DWORD i = 0; i < g_capacity; ++i)
      if (g_records[i].id && &g_records[i].devMode == devMode) {
        g_records[i].hdc = hdc;
        return &g_records[i];
      }
    return nullptr;
  }
  for (DWORD i = 0; i < g_capacity; ++i)
    if (g_records[i].id && g_records[i].hdc == hdc) return &g_records[i];
  return nullptr;
}

} // namespace

DocumentRecord *FindDocumentRecord(HDC hdc, int event, PVOID pvIn) {
  LibLock lock;
  InterlockedIncrement(&g_activeCalls);
  if (!g_records) {
    g_records = NewTable(g_capacity + kDocumentTableStep);
    if (!g_records) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    g_capacity += kDocumentTableStep;
  }
  // Reclaiming and growing come before the search, so that the pointer returned is into the table
  // that stays.
  if (g_used > kDocumentReclaimAbove) ReclaimRecords();
  // A table that could not grow still serves the records it holds and the
  // room it has left; the failed growth leaves the caller's last error.
  if (g_activeCalls == 1 && g_highWater >= g_capacity / 2) {
    const DWORD error = GetLastError();
    if (!GrowTable()) SetLastError(error);
  }
  DocumentRecord *r = Search(hdc, event, pvIn);
  if (!r) {
    // A new device context with no room for its record.
    if (!hdc && event == DOCUMENTEVENT_CREATEDCPRE) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Opening events leave one count beyond the call's own. CREATEDCPRE takes activity from 0 to 2
  // and its release leaves 1; CREATEDCPOST goes to 0, then 1, and its release gives 0. ENDDOC
  // drops what STARTDOC and the page starts left, however many there were.
  switch (event) {
  case DOCUMENTEVENT_CREATEDCPRE:
  case DOCUMENTEVENT_RESETDCPRE:
  case DOCUMENTEVENT_STARTDOC:
  case DOCUMENTEVENT_STARTPAGE: InterlockedIncrement(&r->activity); break;
  case DOCUMENTEVENT_CREATEDCPOST:
  case DOCUMENTEVENT_RESETDCPOST: InterlockedDecrement(&r->activity); break;
  case DOCUMENTEVENT_ENDDOC: InterlockedExchange(&r->activity, 0); break;
  default: break;
  }
  InterlockedIncrement(&r->activity);
  return r;
}

void ReleaseDocumentRecord(DocumentRecord *record) {
  // A record cleared during its own event has id 0. Counting it down would leave -1 in a free
  // slot, and TakeRecord does not reset activity.
  if (record && record != &g_fallback && record->id) InterlockedDecrement(&record->activity);
  InterlockedDecrement(&g_activeCalls);
}

// While this extra count is held, FindDocumentRecord sees at least 2 and does not move the table.
void HoldActiveCall() { InterlockedIncrement(&g_activeCalls); }
void DropActiveCall() { InterlockedDecrement(&g_activeCalls); }

DocumentRecord *FallbackDocumentRecord() { return &g_fallback; }

void ClearDocumentRecord(HDC hdc) {
  // Records still waiting for CREATEDCPOST have a null hdc too and would match.
  if (!hdc) return;
  LibLock lock;
  for (DWORD i = 0; i < g_capacity; ++i)
    if (g_records[i].id && g_records[i].hdc == hdc) {
      ClearRecord(g_records[i]);
      if (g_used) --g_used;
      return;
    }
}

void FreeDocumentRecords() {
  LibLock lock;
  if (g_records) GlobalFree(g_records);
  g_records = nullptr;
  g_capacity = g_used = g_highWater = 0;
  g_nextId = 1;
  g_activeCalls = 0;
  while (g_dcDevmodes) {
    DcDevmodeNode *next = g_dcDevmodes->next;
    // The node lies inside the block it names, so next and the handle are read before the block is
    // freed.
    HGLOBAL block = g_dcDevmodes->block;
    GlobalUnlock(block);
    GlobalFree(block);
    g_dcDevmodes = next;
  }
  for (RenameSlot &s : g_renames) {
    if (s.newName) GlobalFree(s.newName);
    s = RenameSlot{};
  }
}

DocumentTableState GetDocumentTableState() {
  LibLock lock;
  return DocumentTableState{g_capacity, g_used, g_highWater, g_nextId, g_activeCalls};
}

void SetNextDocumentId(DWORD id) {
  LibLock lock;
  g_nextId = id ? id : 1;
}

// ---- DEVMODE per device context ----

DcDevmodeNode *FindDcDevmode(HDC hdc) {
  LibLock lock;
  for (DcDevmodeNode *n = g_dcDevmodes; n; n = n->next)
    if (n->hdc == hdc) return n;
  return nullptr;
}

// An existing node counts as success and keeps its DEVMODE; UpdateDcDevmode is the one that
// replaces it.
int AddDcDevmode(HDC hdc, const DriverDevMode *devMode) {
  LibLock lock;
  DcDevmodeNode **tail = &g_dcDevmodes;
  for (; *tail; tail = &(*tail)->next)
    if ((*tail)->hdc == hdc) return 1;
  // The block stays locked for the node's whole life, so the node's address holds. GHND also
  // zeroes it, which leaves next null as the end of the list.
  HGLOBAL block = GlobalAlloc(GHND, sizeof(DcDevmodeNode));
  auto *node = block ? static_cast<DcDevmodeNode *>(GlobalLock(block)) : nullptr;
  if (!node) {
    if (block) GlobalFree(block);
    return 0;
  }
  node->hdc = hdc;
  node->devMode = *devMode;
  node->block = block;
  *tail = node;
  return 1;
}

int UpdateDcDevmode(HDC hdc, const DriverDevMode *devMode) {
  LibLock lock;
  for (DcDevmodeNode *n = g_dcDevmodes; n; n = n->next)
    if (n->hdc == hdc) {
      n->devMode = *devMode;
      return 1;
    }
  return 0;
}

int RemoveDcDevmode(HDC hdc) {
  LibLock lock;
  // at points to the link leading to the node, either the head or a next field, so the first node
  // needs no special case.
  for (DcDevmodeNode **at = &g_dcDevmodes; *at; at = &(*at)->next)
    if ((*at)->hdc == hdc) {
      DcDevmodeNode *node = *at;
      *at = node->next;
      HGLOBAL block = node->block;
      GlobalUnlock(block);
      GlobalFree(block);
      return 1;
    }
  return 0;
}

// ---- document renames ----

int TakeDocumentRename(HANDLE printer, HDC hdc, DOCINFOW *docInfo, HGLOBAL newName) {
  LibLock lock;
  for (RenameSlot &s : g_renames) {
    if (s.printer) continue;
    // The caller's name is saved here before the next line overwrites it in docInfo.
    s = RenameSlot{printer, hdc, docInfo, docInfo->lpszDocName, newName};
    docInfo->lpszDocName = static_cast<LPCWSTR>(GlobalLock(newName));
    return 1;
  }
  GlobalFree(newName);
  return 0;
}

int ReleaseDocumentRename(HANDLE printer, HDC hdc, int deleting) {
  LibLock lock;
  for (RenameSlot &s : g_renames) {
    if (!s.printer || s.printer != printer || s.hdc != hdc) continue;
    // The caller's DOCINFOW is the one of the StartDoc call still in
    // progress; at DELETEDC it may be gone and is left alone.
    if (!deleting && s.docInfo) s.docInfo->lpszDocName = s.callerName;
    GlobalUnlock(s.newName);
    GlobalFree(s.newName);
    s = RenameSlot{};
    return 1;
  }
  return 0;
}

} // namespace qxpt

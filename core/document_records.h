// State the document events keep per printer device context: the document
// record table, the per-DC DEVMODE list and the document rename slots.
#pragma once
#include "driver_devmode.h"
#include "library.h"

namespace qxpt {

struct DocumentRecord {
  DWORD id;               // nonzero while in use
  LONG activity;          // changed only atomically
  HDC hdc;                // null between CREATEDCPRE and CREATEDCPOST
  DriverDevMode devMode;  // what GDI gets at CREATEDCPRE and RESETDCPRE
  INT pageCounter;        // pages ended in the document
  INT pagesStarted;       // page starts in the document
  INT printToFileDone;
  INT pagesSinceReset;    // page starts since CREATEDCPOST, RESETDCPOST or STARTDOC
  INT targetState;        // -1 while the booklet target page is to be computed
  INT targetPage;
  INT carryJobName;
  INT promptShown;
  DWORD promptFlags;      // bit 0 STARTDOCPOST seen, bit 1 prompt at STARTDOCPOST, bit 2 at RESETDCPOST
  INT promptAtResetPost;
  WCHAR documentName[256];
  INT appNameKept;        // devMode's application name is valid
};

constexpr DWORD kDocumentTableStep = 256;
constexpr DWORD kDocumentReclaimAbove = 512;
constexpr int kRenameSlots = 32;

// The record of an event's device context (taken at CREATEDCPRE, bound at
// CREATEDCPOST), or null; null with ERROR_NOT_ENOUGH_MEMORY when the table
// cannot be had or a CREATEDCPRE finds no room. Counts the call as active;
// every call ends with ReleaseDocumentRecord.
DocumentRecord *FindDocumentRecord(HDC hdc, int event, PVOID pvIn);
// Ends an event's call: the record's activity (unless it is the fallback
// record or was cleared) and the active-call counter go down by one.
void ReleaseDocumentRecord(DocumentRecord *record);
// The active-call counter once more up (a PRE event) or down (its POST).
void HoldActiveCall();
void DropActiveCall();
// The record shared by calls that have none of their own.
DocumentRecord *FallbackDocumentRecord();
// Clears the first record of hdc (DELETEDC).
void ClearDocumentRecord(HDC hdc);
// Frees the table (process detach).
void FreeDocumentRecords();

// Counters of the table, for tests.
struct DocumentTableState {
  DWORD capacity, used, highWater, nextId;
  LONG activeCalls;
};
DocumentTableState GetDocumentTableState();
// Sets the next id (tests of the wrap-around).
void SetNextDocumentId(DWORD id);

// ---- DEVMODE per device context ----
struct DcDevmodeNode {
  HDC hdc;
  DriverDevMode devMode;
  DcDevmodeNode *next;
  HGLOBAL block;
};
DcDevmodeNode *FindDcDevmode(HDC hdc);
// Appends a node of hdc unless one exists; 0 when it cannot be made.
int AddDcDevmode(HDC hdc, const DriverDevMode *devMode);
// Replaces the node's DEVMODE; 0 without a node.
int UpdateDcDevmode(HDC hdc, const DriverDevMode *devMode);
int RemoveDcDevmode(HDC hdc);

// ---- document renames (STARTDOC to STARTDOCPOST) ----
// Points the caller's DOCINFOW at newName (a global string the slot owns);
// 0 when every slot is taken (newName is then freed).
int TakeDocumentRename(HANDLE printer, HDC hdc, DOCINFOW *docInfo, HGLOBAL newName);
// Frees the slot of printer and hdc; unless deleting, the caller's DOCINFOW
// gets its own name back. 1 when a slot matched.
int ReleaseDocumentRename(HANDLE printer, HDC hdc, int deleting);

} // namespace qxpt

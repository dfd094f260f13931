// User-defined papers and long papers of QXPT.INI and their process-wide caches.
#pragma once
#include "library.h"
#include "model_records.h"

namespace qxpt {

struct UserPaperEntry {
  SHORT id;
  WCHAR name[40];
  SHORT width;    // 0.1 mm
  SHORT length;   // 0.1 mm
  SHORT envelope;
  SHORT unitFlag; // 1: shown in inches
};
static_assert(sizeof(UserPaperEntry) == 90 && offsetof(UserPaperEntry, width) == 82 &&
              offsetof(UserPaperEntry, length) == 84 && offsetof(UserPaperEntry, envelope) == 86 &&
              offsetof(UserPaperEntry, unitFlag) == 88);

struct UserLongPaperEntry {
  SHORT id;
  WCHAR name[40];
  SHORT width;  // 0.1 mm
  SHORT length; // 0.1 mm
  SHORT value3;
  SHORT unitFlag;
  SHORT value5, value6, value7;
  INT value8;
  INT value9;
  SHORT value10;
  SHORT reserved;
  INT value11;
  INT value12;
  SHORT value13;
  SHORT widthInch;  // 1/1000 inch
  SHORT lengthInch; // 1/1000 inch
  SHORT flag16;
};
static_assert(sizeof(UserLongPaperEntry) == 124);
static_assert(offsetof(UserLongPaperEntry, width) == 82 && offsetof(UserLongPaperEntry, value3) == 86 &&
              offsetof(UserLongPaperEntry, unitFlag) == 88 && offsetof(UserLongPaperEntry, value5) == 90 &&
              offsetof(UserLongPaperEntry, value8) == 96 && offsetof(UserLongPaperEntry, value9) == 100 &&
              offsetof(UserLongPaperEntry, value10) == 104 && offsetof(UserLongPaperEntry, value11) == 108 &&
              offsetof(UserLongPaperEntry, value12) == 112 && offsetof(UserLongPaperEntry, value13) == 116 &&
              offsetof(UserLongPaperEntry, widthInch) == 118 && offsetof(UserLongPaperEntry, lengthInch) == 120 &&
              offsetof(UserLongPaperEntry, flag16) == 122);

// Cache headers: highest id in use, number of papers, the UpdateNo read.
struct UserPaperCacheHeader {
  SHORT highestId;
  SHORT count;
  SHORT updateNo;
};
static_assert(sizeof(UserPaperCacheHeader) == 6);
struct UserLongPaperCacheHeader {
  SHORT highestId;
  SHORT count;
  SHORT updateNo;
  SHORT reserved;
};
static_assert(sizeof(UserLongPaperCacheHeader) == 8);

extern HGLOBAL g_userPaperCache;
extern HGLOBAL g_userLongPaperCache;

void LoadUserPaperCache();
void LoadUserLongPaperCache();
void RefreshUserPaperCache();
void RefreshUserLongPaperCache();
void FreeUserPaperCaches();
// Rebuilds a cache from QXPT.INI whatever its UpdateNo, under the library's lock.
void ReloadUserPaperCache();
void ReloadUserLongPaperCache();

// Multi-mode queries: operation in the low byte of mode, flags 0x100 (no
// size filter) and 0x200 (keep only papers outside the limits) above it.
// The buffer is in 16-bit units.
SHORT QueryUserPapers(const ModelRecord *record, int mode, WORD *out, int paperId, HMODULE stringModule);
SHORT QueryUserLongPapers(const ModelRecord *record, int mode, WORD *out, int paperId);

} // namespace qxpt

// State the whole QXPT_UI library shares: its own module, its one critical
// section, the QXPT.INI path and the current string and dialog modules.
#pragma once
#include "winapi.h"

namespace qxpt {

constexpr int kPathChars = 520;

extern HINSTANCE g_instance;        // the library's own module
extern HMODULE g_stringModule;      // current string module (own module until replaced)
extern HMODULE g_dialogModule;      // current dialog module
extern CRITICAL_SECTION g_libLock;  // model cache, user-paper caches, document tables
extern WCHAR g_iniPath[kPathChars]; // QXPT.INI

// Process attach and detach of the library (DllMain).
void LibraryAttach(HINSTANCE instance);
void LibraryDetach();
// Whether the six theme functions were bound at attach.
BOOL IsThemeBound();
// Entry points bound at attach, null without themes: kThemeOpen..kThemeEdge
// and the mouse-tracking entry (TrackMouseEvent).
enum ThemeEntry { kThemeOpen, kThemeClose, kThemeBackground, kThemeContentRect, kThemeText, kThemeEdge, kTrackMouse };
FARPROC GetThemeEntry(ThemeEntry entry);

// The running library's file path, cut to cch characters; 0 (and an empty
// path) when it has none. std::bad_alloc when the path could not be had for
// lack of memory: nothing is then taken from another folder.
DWORD GetOwnModulePath(LPWSTR path, int cch);
// Folder of the running library with its trailing backslash; the system
// folder when the library has no file name (std::bad_alloc as above).
void GetDriverFolder(LPWSTR out, int cch);

// The QXPT.INI path by Windows version: "QXPT" under the common application
// data folder above major version 5, else the Windows folder.
void BuildIniPath(LPWSTR out, int cch);

// A string of the library's own string table.
int LoadOwnString(UINT id, LPWSTR out, int cch);

// Scoped hold of the library's critical section.
class LibLock {
public:
  LibLock() { EnterCriticalSection(&g_libLock); }
  ~LibLock() { LeaveCriticalSection(&g_libLock); }
  LibLock(const LibLock &) = delete;
  LibLock &operator=(const LibLock &) = delete;
};

// Copies at most cch-1 characters and always terminates (cch > 0).
void CopyText(LPWSTR out, int cch, LPCWSTR in);
// ASCII letters folded, any other difference counts.
bool CompareNoCase(LPCWSTR a, LPCWSTR b);

} // namespace qxpt

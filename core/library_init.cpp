// Process attach and detach of QXPT_UI.
#include "document_records.h"
#include "library.h"
#include "model_data.h"
#include "system_modules.h"
#include "user_papers.h"

namespace qxpt {

namespace {

// Theme functions bound at attach; without all six the library draws
// without themes.
struct ThemeBinding {
  HMODULE user32;
  HMODULE uxtheme;
  // May be null even when themed is set, since only the six theme functions decide that flag.
  FARPROC trackMouseEvent;
  FARPROC functions[6];
  BOOL themed;
};
ThemeBinding g_theme;

// All or nothing: the loop stops at the first missing name, and then both modules are released and
// the structure zeroed, so FreeTheme finds nothing left to free.
void BindTheme() {
  g_theme = ThemeBinding{};
  g_theme.user32 = LoadLibraryW(TEXT("user32.dll"));
  g_theme.uxtheme = LoadSystemModule(TEXT("UxTheme.dll"));
  if (g_theme.user32) g_theme.trackMouseEvent = GetProcAddress(g_theme.user32, "TrackMouseEvent");
  static const char *const kNames[6] = {"OpenThemeData",       "CloseThemeData",
                                        "DrawThemeBackground", "GetThemeBackgroundContentRect",
                                        "DrawThemeText",       "DrawThemeEdge"};
  bool all = g_theme.uxtheme != nullptr;
  for (int i = 0; i < 6 && all; ++i) all = (g_theme.functions[i] = GetProcAddress(g_theme.uxtheme, kNames[i])) != nullptr;
  g_theme.themed = all;
  if (!all) {
    if (g_theme.user32) FreeLibrary(g_theme.user32);
    if (g_theme.uxtheme) FreeLibrary(g_theme.uxtheme);
    g_theme = ThemeBinding{};
  }
}

void FreeTheme() {
  if (g_theme.user32) FreeLibrary(g_theme.user32);
  if (g_theme.uxtheme) FreeLibrary(g_theme.uxtheme);
  g_theme = ThemeBinding{};
}

} // namespace

BOOL IsThemeBound() { return g_theme.themed; }

FARPROC GetThemeEntry(ThemeEntry entry) {
  if (!g_theme.themed) return nullptr;
  // The enum values 0 to 5 follow the order of kNames in BindTheme; kTrackMouse is 6, past the
  // array, and needs its own field.
  return entry == kTrackMouse ? g_theme.trackMouseEvent : g_theme.functions[entry];
}

// The lock is created before anything that could take it, and the INI path is built before the
// flush that passes it on.
void LibraryAttach(HINSTANCE instance) {
  InitializeCriticalSection(&g_libLock);
  g_instance = instance;
  g_stringModule = instance;
  g_dialogModule = instance;
  g_paperRowCount = kPaperTableRows;
  LoadPaperNames();
  BuildIniPath(g_iniPath, kPathChars);
  WritePrivateProfileStringW(nullptr, nullptr, nullptr, g_iniPath); // flush the profile cache
  LoadUserPaperCache();
  LoadUserLongPaperCache();
  BindTheme();
}

// Reverses the attach. The lock goes last; no LibLock may be taken once this has run, and every
// model entry pointer is dead.
void LibraryDetach() {
  FreeModelCache();
  FreeTheme();
  FreeDocumentRecords();
  // The user-paper caches go with the library's memory.
  FreeUserPaperCaches();
  DeleteCriticalSection(&g_libLock);
}

} // namespace qxpt

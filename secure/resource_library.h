// The resource library of the dialogs: its file name is string 10000 of the
// encryption library's own string table, and it is loaded from the folder of
// the encryption library's module file. One object loads it and frees it
// again; no handle is kept between uses.
#pragma once
#include "winapi.h"

namespace qxsec {

// The encryption library's own module, remembered by its entry point.
void SetLibraryModule(HINSTANCE module);
HINSTANCE LibraryModule();

inline constexpr UINT kResourceLibraryNameString = 10000;

class ResourceLibrary {
public:
  ResourceLibrary();
  ~ResourceLibrary();
  ResourceLibrary(const ResourceLibrary &) = delete;
  ResourceLibrary &operator=(const ResourceLibrary &) = delete;

  bool Loaded() const { return module_ != nullptr; }
  // The dialog's result; -1 without the library or without the template.
  INT_PTR ShowDialog(INT templateId, HWND owner, DLGPROC proc, LPARAM param);
  // The string's length; 0 (and an empty buffer) without the library or the string.
  INT LoadText(UINT id, LPWSTR buffer, INT chars);
  // A window with the library as its instance; null without the library.
  HWND MakeWindow(DWORD exStyle, LPCWSTR className, LPCWSTR title, DWORD style, INT x, INT y, INT cx, INT cy,
                  HWND parent, HMENU menu, LPVOID param);

private:
  HMODULE module_ = nullptr;
};

} // namespace qxsec

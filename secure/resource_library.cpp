/*
 * Finds the dialogs' resource library beside the encryption library's own module and keeps it
 * loaded for the life of one object. SetLibraryModule must run before an object is made, or the
 * object stays empty. An empty object is still usable: its methods then report failure through
 * their results.
 */
#include "resource_library.h"

namespace qxsec {
namespace {

HINSTANCE g_module = nullptr;

constexpr INT kNameChars = 64;

} // namespace

void SetLibraryModule(HINSTANCE module) { g_module = module; }

HINSTANCE LibraryModule() { return g_module; }

ResourceLibrary::ResourceLibrary() {
  WCHAR name[kNameChars] = {};
  if (!g_module || LoadStringW(g_module, kResourceLibraryNameString, name, kNameChars) <= 0) return;
  WCHAR path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(g_module, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  // Cuts the path after its last separator: C:\lib\qx.dll leaves folder at 7, where the new name
  // goes.
  DWORD folder = n;
  while (folder > 0 && path[folder - 1] != TEXT('\\') && path[folder - 1] != TEXT('/')) --folder;
  DWORD nameLength = DWORD(lstrlenW(name));
  if (folder + nameLength >= MAX_PATH) return;
  // Copies the terminator too, which cuts off the rest of a longer module name.
  for (DWORD i = 0; i <= nameLength; ++i) path[folder + i] = name[i];
  module_ = LoadLibraryW(path);
}

ResourceLibrary::~ResourceLibrary() {
  if (module_) FreeLibrary(module_);
}

INT_PTR ResourceLibrary::ShowDialog(INT templateId, HWND owner, DLGPROC proc, LPARAM param) {
  if (!module_) return -1;
  return DialogBoxParamW(module_, MAKEINTRESOURCEW(templateId), owner, proc, param);
}

INT ResourceLibrary::LoadText(UINT id, LPWSTR buffer, INT chars) {
  if (chars > 0) buffer[0] = 0;
  // A count of 0 must not reach LoadStringW, which would then store a pointer in the buffer
  // instead of text.
  if (!module_ || chars <= 0) return 0;
  INT n = LoadStringW(module_, id, buffer, chars);
  if (n <= 0) {
    buffer[0] = 0;
    return 0;
  }
  return n;
}

HWND ResourceLibrary::MakeWindow(DWORD exStyle, LPCWSTR className, LPCWSTR title, DWORD style, INT x, INT y,
                                 INT cx, INT cy, HWND parent, HMENU menu, LPVOID param) {
  if (!module_) return nullptr;
  return CreateWindowExW(exStyle, className, title, style, x, y, cx, cy, parent, menu, module_, param);
}

} // namespace qxsec

// Answers of outside stand-ins, scripted by tests in a registry key of
// HKEY_LOCAL_MACHINE.
#pragma once
#include "winapi.h"

inline HKEY OpenScriptKey(const char *path) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return nullptr;
  return key;
}

inline DWORD ReadScriptDword(HKEY key, const char *name, DWORD fallback) {
  DWORD value = fallback, type = 0, size = sizeof value;
  if (!key || RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE *>(&value), &size) != ERROR_SUCCESS ||
      type != REG_DWORD)
    value = fallback;
  return value;
}

// Adds one to a counter value.
inline void CountScriptCall(HKEY key, const char *name) {
  if (!key) return;
  DWORD count = ReadScriptDword(key, name, 0) + 1;
  RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&count), sizeof count);
}

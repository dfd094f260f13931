/*
 * Reads two settings from the registry, opening and closing the key on each call so that nothing
 * is cached. A check string that is missing or malformed gives way to the default. The data key
 * has no default, so its caller gets null instead.
 */
#include "library_settings.h"

#include <cstring>

#include "memory.h"

namespace qxsec {
namespace {

HKEY OpenSettings() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, TEXT("SOFTWARE\\Varnoth\\qxsecdat"), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return nullptr;
  return key;
}

} // namespace

void ReadCheckString(char out[kCheckStringLength]) {
  // The default goes in first, so each early return below leaves a complete string; out gets no
  // terminator.
  std::memcpy(out, kDefaultCheckString, kCheckStringLength);
  HKEY key = OpenSettings();
  if (!key) return;
  WCHAR value[kCheckStringLength + 2] = {};
  DWORD type = 0, size = sizeof value;
  LSTATUS rc = RegQueryValueExW(key, TEXT("CheckString"), nullptr, &type, reinterpret_cast<BYTE *>(value), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_SZ) return;
  // REG_SZ data may come with or without its terminator: 34 bytes make 17 characters, trimmed to
  // 16.
  DWORD chars = size / sizeof(WCHAR);
  while (chars > 0 && value[chars - 1] == 0) --chars;
  if (chars != kCheckStringLength) return;
  for (DWORD i = 0; i < kCheckStringLength; ++i)
    if (value[i] < 0x20 || value[i] > 0x7E) return;
  for (DWORD i = 0; i < kCheckStringLength; ++i) out[i] = char(value[i]);
}

BYTE *ReadEmbeddedDataKey() {
  HKEY key = OpenSettings();
  if (!key) return nullptr;
  DWORD type = 0, size = 0;
  BYTE *block = nullptr;
  if (RegQueryValueExW(key, TEXT("EmbeddedDataKey"), nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      type == REG_BINARY && size == kEmbeddedDataKeyLength) {
    block = static_cast<BYTE *>(qxcrypto::MemAlloc(kEmbeddedDataKeyLength));
    // The value may change between the two queries, so type and size are tested again.
    if (block && (RegQueryValueExW(key, TEXT("EmbeddedDataKey"), nullptr, &type, block, &size) != ERROR_SUCCESS ||
                  type != REG_BINARY || size != kEmbeddedDataKeyLength)) {
      qxcrypto::MemWipeFree(block, kEmbeddedDataKeyLength);
      block = nullptr;
    }
  }
  RegCloseKey(key);
  return block;
}

} // namespace qxsec

#include "library_settings.h"

#include <cstring>

namespace qxsec {

void ReadCheckString(char out[kCheckStringLength]) {
  std::memcpy(out, kDefaultCheckString, kCheckStringLength);
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, TEXT("SOFTWARE\\Varnoth\\qxsecdat"), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return;
  WCHAR value[kCheckStringLength + 2] = {};
  DWORD type = 0, size = sizeof value;
  LSTATUS rc = RegQueryValueExW(key, TEXT("CheckString"), nullptr, &type, reinterpret_cast<BYTE *>(value), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_SZ) return;
  DWORD chars = size / sizeof(WCHAR);
  while (chars > 0 && value[chars - 1] == 0) --chars;
  if (chars != kCheckStringLength) return;
  for (DWORD i = 0; i < kCheckStringLength; ++i)
    if (value[i] < 0x20 || value[i] > 0x7E) return;
  for (DWORD i = 0; i < kCheckStringLength; ++i) out[i] = char(value[i]);
}

} // namespace qxsec
